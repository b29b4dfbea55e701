/*
 * Runs the looper page: it lays out one strip per engine track with transport, navigation and
 * level controls around them, and carries user input to the engine. Engine state comes back
 * through a 60 Hz tick, action messages and the refresh methods, which set widgets without
 * notification so that no change echoes back as input. The engine holds the view's offset and size
 * in seconds; SizingHelper caches the pixel scale made from the size, so update() has to follow a
 * change of view size or page width. Loads and saves go through the job runner, whose busy state
 * disables the strips and shows the wait box.
 */
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"

#include "Source/FileChooserService.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/LooperTimeGrid.h"

#include <cmath>
#include <optional>

// Static, so the pages of one process share it. It starts at the user's documents folder, and both
// the load and the save chooser replace it with the parent of the file chosen.
juce::File KobalMainComponent::lastUsedFolder{juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)};

namespace
{
// Compared by text with the messages the strips broadcast, so these two have to equal the strings
// of AudioTrackComponent::Action. With a mismatch the record button would not follow a change of
// the armed tracks.
juce::String const soloChanged{"AudioTrackComponent_SoloStateChanged"};
juce::String const recordChanged{"AudioTrackComponent_RecordStateChanged"};

// Rests on the order of the PlayingState enumerators: whatever is declared before stopped counts
// as running, recording included. A state added to that enum has to go on the right side of
// stopped.
bool runs(KobalAudioProcessor const& engine)
{
    return engine.getPlayingState() < KobalAudioProcessor::PlayingState::stopped;
}

using State = KobalAudioProcessor::PlayingState;

// Limits of the time span shown, applied by setView() and the mouse wheel. The zoom slider's range
// of 1 to 120 repeats them and turns them round, so the numbers have to change together.
constexpr float minimumViewSeconds = 1.0f;
constexpr float maximumViewSeconds = 120.0f;
constexpr double scrollExtensionSeconds = 30.0;
// The longest gap between two taps that still gives a tempo: 60000 / 5000 is 12 BPM, the slowest
// tempo that can be tapped. The lower limit of 2 BPM below thus matters for typed tempos.
constexpr double tapTimeoutMilliseconds = 5000.0;
constexpr double minimumTappedBpm = 2.0;
constexpr double maximumTappedBpm = 960.0;

/** The last tap of the tap-tempo button, for every view of the process (message thread). */
std::optional<double>& lastTapMilliseconds()
{
    static std::optional<double> last;
    return last;
}

/** The value of a run of digits, stopping at limit (so that long runs cannot overflow). */
int digitsValue(juce::String const& digits, int limit)
{
    // An empty string gives 0, which the caller raises to its own minimum. Limiting after each
    // digit keeps the product small: with a limit of 32, "999" runs through 9, 32 and 32. The
    // caller has already made sure that the text holds digits and nothing else.
    int value = 0;
    for (auto c : digits)
        value = std::min(limit, value * 10 + static_cast<int>(c - '0'));
    return value;
}
} // namespace

//==================================================================================================
double KobalMainComponent::SizingHelper::getControllerWidth() const
{
    // A tenth of the page's width, but at least 256 pixels, so the column starts to grow once the
    // page is wider than 2560 pixels.
    float const tenth = 0.1f * static_cast<float>(owner->getWidth());
    return std::max(256.0, static_cast<double>(tenth));
}

int KobalMainComponent::SizingHelper::getTimelineLeft() const
{
    return static_cast<int>(marginLeft + getControllerWidth());
}

int KobalMainComponent::SizingHelper::getTrackHeight() const
{
    // The divisor has to match the number of tracks, since resized() stacks one strip per track at
    // this height. Integer division leaves up to 7 pixels free below the last strip. The
    // constructor's 600 pixels of track area give 75 per strip.
    return (owner->getHeight() - marginTop - marginBottom) / 8;
}

juce::Rectangle<int> KobalMainComponent::SizingHelper::getTimelineArea() const
{
    // In page coordinates, from the top of the time bar down to the bottom margin. The width is
    // the one cached by update(), whereas the height is read from the page at once.
    return {getTimelineLeft(), marginTop - timeBarHeight, timelineWidth,
            timeBarHeight + owner->getHeight() - marginTop - marginBottom};
}

juce::Rectangle<int> KobalMainComponent::SizingHelper::getAudioTrackControllerBounds(bool fullWidth) const
{
    // Without fullWidth, 5% of the column stays free as a gap towards the timeline: 256 - 12.8 is
    // 243.2, cut to 243. resized() takes the same share off the name and zoom controls.
    double const c = getControllerWidth();
    int const width = static_cast<int>(fullWidth ? c : c - 0.05 * c);
    return {marginLeft, 0, width, (timeBarHeight + owner->getHeight() - marginTop - marginBottom) / 8};
}

juce::Rectangle<int> KobalMainComponent::SizingHelper::getTimeBarLoopBounds() const
{
    auto const& engine = owner->processor;
    // Equal start and end mean that there is no loop, and the result is an empty rectangle.
    int const start = engine.loopStartIndex.load();
    int const end = engine.loopEndIndex.load();
    if (start == end)
        return {};
    // The x at which time 0 would lie, left of the timeline once the view is scrolled. Both loop
    // edges are measured from there as a share of the samples in view: at 44100 Hz a 20-second
    // view spans 882000 samples, so on a 1000-pixel timeline sample 441000 lies 500 pixels right
    // of the origin. The edges are not cut to the visible part, so the rectangle may reach past
    // it.
    double const originX = static_cast<double>(getTimelineLeft()) - engine.waveformViewOffsetSeconds * pixelsPerSecond;
    float const span = engine.waveformViewSizeSeconds * engine.sampleRate;
    auto const startX = static_cast<float>(originX + timelineWidth * (static_cast<float>(start) / span));
    auto const endX = static_cast<float>(originX + timelineWidth * (static_cast<float>(end) / span));
    return {static_cast<int>(startX), marginTop - timeBarHeight, static_cast<int>(endX - startX), timeBarHeight};
}

double KobalMainComponent::SizingHelper::secondsToX(double seconds) const
{
    // Not limited to the visible timeline: times outside the view give positions left or right of
    // it. The offset is read live while the scale is cached, so after a zoom update() has to run
    // first. xToSeconds() is the inverse.
    return getTimelineLeft() + (seconds - owner->processor.waveformViewOffsetSeconds) * pixelsPerSecond;
}

double KobalMainComponent::SizingHelper::xToSeconds(double x) const
{
    // A page no wider than the controller column and the margins has no timeline; the guard avoids
    // dividing by zero or a negative width, and any x then means the view's left edge.
    if (timelineWidth <= 0)
        return owner->processor.waveformViewOffsetSeconds;
    return owner->processor.waveformViewOffsetSeconds + (x - getTimelineLeft()) / timelineWidth * viewSizeSeconds;
}

void KobalMainComponent::SizingHelper::update()
{
    // The width can come out negative on a very narrow page, which xToSeconds() checks for. The
    // size is copied from the engine so that scale and size belong together: 1000 pixels for 20
    // seconds make 50 pixels per second. A size of zero gives a scale of 0, which mouseWheelMove()
    // tests before it divides.
    timelineWidth = owner->getWidth() - getTimelineLeft() - marginRight;
    viewSizeSeconds = owner->processor.waveformViewSizeSeconds;
    pixelsPerSecond = viewSizeSeconds > 0.0 ? timelineWidth / viewSizeSeconds : 0.0;
}

//==================================================================================================
KobalMainComponent::Meter::Meter(KobalMainComponent& v)
    : LevelMeterComponent(KobalLookAndFeel::getThemePrimaryColour(), KobalLookAndFeel::getThemeBackgroundColourDarker(),
                          36, {}),
      view(v)
{}

void KobalMainComponent::Meter::requestRepaint(juce::Rectangle<int> area)
{
    // The observer works in page coordinates, so the meter's own area is shifted by the meter's
    // position in the page. The base class still gets the unshifted area for the actual repaint.
    if (view.repaintObserver)
        view.repaintObserver(area + getPosition());
    LevelMeterComponent::requestRepaint(area);
}

void KobalMainComponent::Spinner::paint(juce::Graphics& g)
{
    // Leaves room for the line: a 4-pixel stroke reaches 2 pixels outside the ellipse and would
    // otherwise be cut off at the component's edge.
    auto const area = getLocalBounds().toFloat().reduced(6.0f);
    // Phases 0 to 59 share one full turn, 6 degrees apart, so at 30 ticks a second the arc goes
    // round in two seconds. The arc itself covers 108 degrees.
    float const start = juce::MathConstants<float>::twoPi * static_cast<float>(phase) / 60.0f;
    g.setColour(KobalLookAndFeel::getThemeWidgetBackgroundColour());
    g.drawEllipse(area, 4.0f);
    juce::Path arc;
    arc.addCentredArc(area.getCentreX(), area.getCentreY(), area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                      start, start + juce::MathConstants<float>::pi * 0.6f, true);
    g.setColour(KobalLookAndFeel::getThemePrimaryColour());
    g.strokePath(arc, juce::PathStrokeType(4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void KobalMainComponent::Spinner::visibilityChanged()
{
    if (isShowing())
        startTimerHz(30);
    else
        stopTimer();
}

void KobalMainComponent::Spinner::timerCallback()
{
    // isShowing() also turns false when a parent is hidden, and that does not call this
    // component's own visibilityChanged(), so the tick checks for itself and ends the timer.
    if (!isShowing())
    {
        stopTimer();
        return;
    }
    phase = (phase + 1) % 60;
    repaint();
}

KobalMainComponent::WaitBox::WaitBox()
{
    setOpaque(false);
    setInterceptsMouseClicks(true, true);
    addAndMakeVisible(spinner);
    shadower.setOwner(this);
    // Calls resized(), which centres the spinner at (150, 106).
    setSize(300, 150);
}

void KobalMainComponent::WaitBox::setMessage(juce::String const& text)
{
    message = text;
    repaint();
}

void KobalMainComponent::WaitBox::resized()
{
    spinner.setCentrePosition(getWidth() / 2, getHeight() - 44);
}

void KobalMainComponent::WaitBox::paint(juce::Graphics& g)
{
    auto const area = getLocalBounds().toFloat();
    g.setColour(KobalLookAndFeel::getThemeBackgroundColour());
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(KobalLookAndFeel::getThemeWidgetBackgroundColour());
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);
    g.setColour(KobalLookAndFeel::getThemeTextColour());
    g.setFont(juce::Font(18.0f, juce::Font::bold));
    g.drawText("Please wait", 0, 14, getWidth(), 24, juce::Justification::centred, false);
    g.setFont(15.0f);
    // The last argument lets a message too long for the box end in an ellipsis.
    g.drawText(message, 0, 44, getWidth(), 22, juce::Justification::centred, true);
}

//==================================================================================================
KobalMainComponent::KobalMainComponent(KobalAudioProcessor& engine, LooperJobRunner& jobs)
    : processor(engine),
      jobs(jobs),
      renderOptionsComponent(engine, jobs)
{
    // The helper's methods dereference owner, so it has to be set before the first call. The page
    // has no size yet; resized() updates the helper again once setSize() has run.
    sizingHelper.owner = this;
    sizingHelper.update();
    // Shared by the buttons in the table below. The icon buttons fill their icon with the
    // textColourOnId in both toggle states, so that colour is the one that decides how an icon
    // looks; the state shows in the background.
    buttonLook.setColour(juce::TextButton::buttonColourId, KobalLookAndFeel::getThemeWidgetBackgroundColour());
    buttonLook.setColour(juce::TextButton::textColourOffId, KobalLookAndFeel::getThemeTextColour());
    buttonLook.setColour(juce::TextButton::textColourOnId, KobalLookAndFeel::getThemeTextColour());

    processor.addActionListener(this);
    // The engine's messages to the user show over the window while the page lives.
    juce::Component::SafePointer<KobalMainComponent> self(this);
    // Holds a weak pointer because the engine may still call the function when the page is gone.
    // Then parent stays null and the text appears in a plain alert window. Otherwise the plug-in
    // editor is the parent, or the top-level component where there is no editor.
    processor.showMessage = [self](juce::String const& title, juce::String const& text) {
        juce::Component* parent = nullptr;
        if (self != nullptr)
        {
            parent = AlertHelper::getTopLevelAudioProcessorEditor(self.getComponent());
            if (parent == nullptr)
                parent = self->getTopLevelComponent();
        }
        if (parent == nullptr)
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, text, "Close");
        else
            AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, title, text, "Close", parent);
    };

    // Starts hidden. Children added later end up in front of it, which is why showWaitBox() brings
    // it to the front when it appears.
    addChildComponent(waitAlertWindow, 1000);

    addKeyListener(this);

    scrollBar.setRangeLimits(0.0, scrollExtensionSeconds, juce::dontSendNotification);
    // The thumb keeps this length of 1 second, since later calls move its start alone. With the
    // first limit of 30 seconds the offset can therefore reach 29 before the range has to grow.
    scrollBar.setCurrentRange(0.0, 1.0, juce::dontSendNotification);
    scrollBar.addListener(this);
    addAndMakeVisible(scrollBar);

    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
    {
        auto* strip = audioTrackComponents.add(new AudioTrackComponent(*processor.tracks[i], processor, *this));
        addAndMakeVisible(strip);
        strip->addActionListener(this);
        // The tracks belong to the engine and live on after the strips, so the destructor has to
        // take this registration back.
        processor.tracks[i]->addActionListener(strip);
    }

    auto const primary = KobalLookAndFeel::getThemePrimaryColour();
    auto const widget = KobalLookAndFeel::getThemeWidgetBackgroundColour();
    struct ButtonSetup
    {
        juce::Button* button;
        bool toggle;
        juce::KeyPress key;
        char const* tip;
    };
#if JUCE_MAC
    juce::KeyPress const rewindKey(juce::KeyPress::returnKey);
#else
    juce::KeyPress const rewindKey(juce::KeyPress::backspaceKey);
#endif
    // One row per button. The menu button's empty key press is not valid and its tip is null, so
    // the loop gives it neither a shortcut nor a tooltip. Play and Record share the space key and
    // differ by the ctrl modifier.
    ButtonSetup const setups[] = {
        {&buttonMetronome, true, juce::KeyPress('m'), "Metronome"},
        {&buttonCountIn, true, juce::KeyPress('c'), "Count-in"},
        {&buttonRewind, false, rewindKey, "Rewind"},
        {&buttonPlay, true, juce::KeyPress(juce::KeyPress::spaceKey), "Play"},
        {&buttonRecord, true, juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0), "Record"},
        {&buttonLoop, true, juce::KeyPress('l'), "Loop"},
        {&buttonTapTempo, false, juce::KeyPress('t'), "Tap Tempo"},
        {&buttonSnap, true, juce::KeyPress('s'), "Snap to grid"},
        {&buttonScissors, true, juce::KeyPress('x'), "Cut Mode"},
        {&buttonZoomIn, false, juce::KeyPress('+'), "Zoom-in"},
        {&buttonZoomOut, false, juce::KeyPress('-'), "Zoom-out"},
        {&buttonMenu, false, {}, nullptr},
    };
    for (auto const& s : setups)
    {
        s.button->setClickingTogglesState(s.toggle);
        if (s.key.isValid())
            s.button->addShortcut(s.key);
        if (s.tip != nullptr)
            s.button->setTooltip(s.tip);
        s.button->setColour(juce::TextButton::buttonOnColourId, primary.darker(0.5f));
        s.button->addListener(this);
        // A JUCE button that has the focus clicks itself on Return, so the button clicked last
        // would swallow the key that means rewind on macOS.
        s.button->setWantsKeyboardFocus(false);
        s.button->setLookAndFeel(&buttonLook);
        addAndMakeVisible(s.button);
    }
    // Replaces the colour that the loop above has just set, so it has to come after the loop.
    buttonRecord.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffff0000));
    buttonSnap.setToggleState(processor.snapEnabled, juce::dontSendNotification);
    buttonScissors.setToggleState(false, juce::dontSendNotification);

    auto setUpSlider = [this](juce::Slider& slider, juce::Slider::SliderStyle style, double low, double high,
                              double value) {
        slider.setSliderStyle(style);
        slider.setRange(low, high, 0.0);
        // An interval of 0 makes the slider continuous.
        slider.setValue(value, juce::dontSendNotification);
        // A double click goes back to the value the slider was set up with. Unlike the silent
        // setValue() above, it notifies the listener and so reaches the engine.
        slider.setDoubleClickReturnValue(true, value);
        // A drag moves the value from where it stands instead of jumping to the place clicked, so
        // a click alone changes no level.
        slider.setSliderSnapsToMousePosition(false);
        slider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider.addListener(this);
        addAndMakeVisible(slider);
    };
    // The scale is mirrored, so that moving right zooms in: 101 means 1 + 120 - 101 = 20 seconds
    // in view. refreshNavigationControls() below replaces it with the engine's own view.
    setUpSlider(sliderZoom, juce::Slider::LinearHorizontal, 1.0, 120.0, 101.0);
    setUpSlider(sliderMetronomeLevel, juce::Slider::LinearBarVertical, 0.0, 1.0, 0.75);
    sliderMetronomeLevel.setColour(juce::Slider::trackColourId, widget);
    sliderMetronomeLevel.setColour(juce::Slider::thumbColourId, primary);
    setUpSlider(sliderMasterLevel, juce::Slider::RotaryVerticalDrag, 0.0, 1.0, 0.75);
    // Radians clockwise from 12 o'clock: from 216 degrees, at the lower left, over 315 degrees to
    // the lower right. The last argument stops the knob at its ends instead of letting it wrap
    // from full to silent.
    sliderMasterLevel.setRotaryParameters(1.2f * juce::MathConstants<float>::pi, 2.95f * juce::MathConstants<float>::pi,
                                          true);

    labelBars.setText("1.1.00", juce::dontSendNotification);
    labelBars.setJustificationType(juce::Justification::centredLeft);
    labelTime.setText("0:00.000", juce::dontSendNotification);
    labelTime.setJustificationType(juce::Justification::centredLeft);
    for (auto* label : {&labelTempo, &labelTimeSignature})
    {
        label->setJustificationType(juce::Justification::centred);
        label->setEditable(true, false, false);
        label->setColour(juce::Label::backgroundColourId, widget);
    }
    labelTempo.setText("120.0", juce::dontSendNotification);
    labelTimeSignature.setText("4/4", juce::dontSendNotification);
    labelProjectName.setText(processor.projectName, juce::dontSendNotification);
    labelProjectName.setColour(juce::Label::backgroundColourId, widget);
    // The third argument throws away an unfinished edit when the label loses the focus; the tempo
    // and time signature labels above keep theirs in that case.
    labelProjectName.setEditable(true, true, true);
    for (auto* label : {&labelBars, &labelTime, &labelTempo, &labelTimeSignature, &labelProjectName})
        addAndMakeVisible(label);
    // The labels are set elsewhere without notification: these run on the user's edits only.
    labelTempo.onTextChange = [this] { tempoTextEdited(); };
    labelTimeSignature.onTextChange = [this] { timeSignatureTextEdited(); };
    labelProjectName.onTextChange = [this] { processor.projectName = labelProjectName.getText(); };

    for (auto* meter : {&levelMeterLeft, &levelMeterRight})
    {
        meter->setStyle(LevelMeterComponent::Style::Horizontal);
        meter->setInverted(true);
        meter->setBackgroundColor(widget);
        meter->setMeterColor(primary);
        addAndMakeVisible(meter);
    }

    labelMasterLevelValue.setColour(juce::Label::backgroundColourId, widget);
    labelMasterLevelValue.setEditable(false, false, false);
    labelMasterLevelValue.setJustificationType(juce::Justification::centred);
    addChildComponent(labelMasterLevelValue);
    addChildComponent(renderOptionsComponent);

    // Calls resized(), which reads and places the children, so it comes after they have been set
    // up.
    setSize(1000, sizingHelper.marginTop + sizingHelper.marginBottom + 600);
    refreshButtonsState();
    refreshTimeLabels();
    refreshNavigationControls();
    jobs.addListener(this);
    // Takes over the runner's present state by hand, so that a page opened during a job starts
    // with its strips disabled and the wait box up.
    looperJobStateChanged(jobs);
    startTimerHz(60);
    setWantsKeyboardFocus(true);
}

KobalMainComponent::~KobalMainComponent()
{
    // Takes back what the constructor registered with objects that outlive the page: the runner,
    // the tracks and the engine. It has to happen while the strips still exist, since the tracks
    // hold them as listeners. Reactions already posted need nothing here, because their weak
    // pointer is null once the page is gone.
    stopTimer();
    jobs.removeListener(this);
    for (int i = 0; i < audioTrackComponents.size(); ++i)
    {
        auto* strip = audioTrackComponents[i];
        strip->removeActionListener(this);
        strip->getTrack().removeActionListener(strip);
    }
    processor.removeActionListener(this);
    // Back to the engine's own boxes.
    processor.showMessage = nullptr;
    removeKeyListener(this);
}

//==================================================================================================
void KobalMainComponent::refreshTimeLabels()
{
    // Read once, so that the time and the bars show the same position even while the audio moves
    // on.
    int const p = processor.playHeadPosition.load();
    double const sr = processor.sampleRate;
    labelTime.setText(LooperTimeGrid::formatTime(p, sr), juce::dontSendNotification);
    labelBars.setText(LooperTimeGrid::formatBars(p, sr, processor.bpm, processor.timeSignatureNumerator,
                                                 processor.timeSignatureDenominator),
                      juce::dontSendNotification);
    labelTempo.setText(juce::String(processor.bpm, 1), juce::dontSendNotification);
    labelTimeSignature.setText(juce::String(processor.timeSignatureNumerator) + "/"
                                   + juce::String(processor.timeSignatureDenominator) + " ",
                               juce::dontSendNotification);
}

void KobalMainComponent::refreshButtonsState()
{
    auto const state = processor.getPlayingState();
    buttonMetronome.setToggleState(processor.isMetronomeEnabled(), juce::dontSendNotification);
    buttonCountIn.setToggleState(processor.isCountInArmed(), juce::dontSendNotification);
    // Lit while recording too, since recording is one of the running states; the record button
    // alone tells the two apart.
    buttonPlay.setToggleState(state < KobalAudioProcessor::PlayingState::stopped, juce::dontSendNotification);
    buttonRecord.setToggleState(state == KobalAudioProcessor::PlayingState::recording, juce::dontSendNotification);
    buttonLoop.setToggleState(processor.isLoopArmed(), juce::dontSendNotification);
    buttonSnap.setToggleState(processor.snapEnabled, juce::dontSendNotification);
    buttonScissors.setToggleState(scissorsMode, juce::dontSendNotification);
    // Recording needs a target: the button is enabled once at least one track is armed and dimmed
    // to 0.4 otherwise. The strips' record message brings the code here after each change made
    // there.
    bool armed = false;
    for (auto* strip : audioTrackComponents)
        armed = armed || strip->getTrack().isRecordingArmed();
    buttonRecord.setEnabled(armed);
    buttonRecord.setAlpha(armed ? 1.0f : 0.4f);
}

void KobalMainComponent::refreshComponent()
{
    // Comes first because a loaded project can bring another view size, and what follows should
    // find the scale that belongs to it.
    sizingHelper.update();
    labelProjectName.setText(processor.projectName, juce::dontSendNotification);
    refreshButtonsState();
    sliderMetronomeLevel.setValue(processor.metronomeLevelNormalized, juce::dontSendNotification);
    sliderMasterLevel.setValue(processor.masterLevelNormalized, juce::dontSendNotification);
    refreshNavigationControls();
    for (auto* strip : audioTrackComponents)
        strip->refreshComponent();
    repaint();
}

void KobalMainComponent::requestRepaint(juce::Rectangle<int> area)
{
    // For areas in page coordinates. The observer is told before the repaint is asked for.
    if (repaintObserver)
        repaintObserver(area);
    repaint(area);
}

void KobalMainComponent::timerCallback()
{
    forgetReplacedTakes();
    bool const running = runs(processor);
    if (running)
    {
        repaintPlayHead();
        refreshTimeLabels();
    }
    for (auto* strip : audioTrackComponents)
        strip->updateUi();
    if (running)
    {
        // Stands in until the engine has a sample rate, to avoid dividing by zero.
        float const sr = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0f;
        float const head = static_cast<float>(processor.playHeadPosition.load()) / sr;
        float const offset = processor.waveformViewOffsetSeconds;
        float const size = processor.waveformViewSizeSeconds;
        // The view turns like a page. It stays still until the playhead leaves its first 95%, or
        // lies before it, and then jumps so that the head sits a tenth of the way in. With 20
        // seconds in view from 0, passing 19 moves the offset to 17. Near the start the offset is
        // held at 0.
        if (offset > head || head > offset + 0.95f * size)
        {
            float const newOffset = std::max(0.0f, head - 0.1f * size);
            processor.waveformViewOffsetSeconds = newOffset;
            scrollBar.setCurrentRangeStart(newOffset, juce::dontSendNotification);
            sizingHelper.update();
            requestRepaint(getLocalBounds());
        }
    }
    // Feeding 0 while stopped lets the meters fall instead of freezing at the last block's level.
    // Relaxed loads are enough, as no other data depends on these values.
    levelMeterLeft.setValue(running ? processor.masterMeterLevels[0].load(std::memory_order_relaxed) : 0.0f);
    levelMeterRight.setValue(running ? processor.masterMeterLevels[1].load(std::memory_order_relaxed) : 0.0f);
}

//==================================================================================================
void KobalMainComponent::post(std::function<void(KobalMainComponent&)> reaction)
{
    // Runs the reaction in a later message, after the present callback has returned. The page may
    // be deleted in between; the weak pointer is then null and the reaction is dropped.
    juce::Component::SafePointer<KobalMainComponent> self(this);
    juce::MessageManager::callAsync([self, reaction = std::move(reaction)] {
        if (self != nullptr)
            reaction(*self);
    });
}

void KobalMainComponent::showWaitBox(juce::String const& message)
{
    waitAlertWindow.setMessage(message);
    // Centred on each showing, because resized() moves the box while it is visible and not
    // otherwise.
    waitAlertWindow.setCentrePosition(getLocalBounds().getCentre());
    waitAlertWindow.setVisible(true);
    // The argument false leaves the keyboard focus where it is.
    waitAlertWindow.toFront(false);
}

void KobalMainComponent::hideWaitBox()
{
    waitAlertWindow.setVisible(false);
}

void KobalMainComponent::actionListenerCallback(juce::String const& message)
{
    using Action = KobalAudioProcessor::Action;
    // Strips and engine both report here. Solo and record changes need the same refresh, and a
    // message not named below is ignored.
    if (message == soloChanged || message == recordChanged)
        refreshButtonsState();
    else if (message == Action::TempoChanged)
        refreshTimeLabels();
    else if (message == Action::ProjectLoadStarted)
        post([](KobalMainComponent& view) { view.showWaitBox("Loading project..."); });
    else if (message == Action::ProjectSaveStarted)
        post([](KobalMainComponent& view) { view.showWaitBox("Saving project..."); });
    else if (message == Action::ProjectRenderStarted)
        post([](KobalMainComponent& view) { view.showWaitBox("Rendering project..."); });
    else if (message == Action::ProjectLoadEnded || message == Action::ProjectSaveEnded
             || message == Action::ProjectRenderEnded)
        post([](KobalMainComponent& view) {
            // One reaction serves the three endings. The full refresh matters after a load, when
            // the name, the levels, the view and the takes may all be different. Hiding a box that
            // is already hidden does no harm.
            view.hideWaitBox();
            view.renderOptionsComponent.setVisible(false);
            view.refreshComponent();
        });
}

void KobalMainComponent::visibilityChanged()
{
    // A component can take the keyboard focus only while it is on screen, so being visible inside
    // a hidden parent is not enough.
    if (isVisible() && isShowing())
    {
        refreshButtonsState();
        grabKeyboardFocus();
    }
}

//==================================================================================================
void KobalMainComponent::resized()
{
    auto& s = sizingHelper;
    // Has to run before any position is worked out, as the timeline's width follows from the
    // page's new width.
    s.update();
    int const width = getWidth();
    int const height = getHeight();
    int const left = s.getTimelineLeft();
    double const controller = s.getControllerWidth();

    scrollBar.setBounds(left, s.marginTop - s.timeBarHeight - 11, s.timelineWidth, 9);
    int const trackHeight = s.getTrackHeight();
    for (int i = 0; i < audioTrackComponents.size(); ++i)
        audioTrackComponents[i]->setBounds(s.marginLeft, s.marginTop + i * trackHeight,
                                           width - s.marginLeft - s.marginRight, trackHeight);

    for (auto* b : std::initializer_list<juce::Component*>{&buttonMetronome, &buttonCountIn, &buttonRewind, &buttonPlay,
                                                           &buttonRecord, &buttonLoop, &buttonTapTempo})
        b->setSize(48, 48);
    // The transport row hangs on Play's centre, in the middle of the bottom margin. Neighbours
    // stand 52 pixels apart, 48 for the button and 4 for the gap.
    juce::Point<int> const play(width / 2, height - s.marginBottom / 2);
    buttonPlay.setCentrePosition(play);
    // The wider step to Tap Tempo makes room for the tempo and time signature labels. Metronome
    // ends 288 pixels left of Play's centre and Tap Tempo begins 232 left of it, so the 48-pixel
    // labels fit between with 4 pixels on either side.
    buttonMetronome.setCentrePosition(play.x - 312, play.y);
    buttonTapTempo.setCentrePosition(play.x - 208, play.y);
    buttonCountIn.setCentrePosition(play.x - 104, play.y);
    buttonRewind.setCentrePosition(play.x - 52, play.y);
    buttonRecord.setCentrePosition(play.x + 52, play.y);
    buttonLoop.setCentrePosition(play.x + 104, play.y);

    labelBars.setBounds(buttonLoop.getRight() + 56, buttonLoop.getY(), 120, 24);
    labelTime.setBounds(labelBars.getX(), labelBars.getBottom(), 120, 24);
    labelTempo.setBounds(buttonMetronome.getRight() + 4, buttonMetronome.getY(), 48, 23);
    // Two labels of 23 pixels and a gap of 2 make up the height of a button, 48.
    labelTimeSignature.setBounds(labelTempo.getX(), labelTempo.getBottom() + 2, 48, 23);

    int const top = s.marginTop - s.timeBarHeight - 42;
    // Leaves 24 pixels for the menu button and 2 for the gap, so that the row ends with the
    // trimmed column: for a column of 256 the name is 217 wide, and 217 + 2 + 24 is 243.
    labelProjectName.setBounds(s.marginLeft, top, static_cast<int>(controller - 0.05 * controller - 24 - 2), 24);
    buttonMenu.setBounds(labelProjectName.getRight() + 2, top, 24, 24);

    renderOptionsComponent.setCentrePosition(getLocalBounds().getCentre());

    int const toolY = s.marginTop - s.timeBarHeight + 2;
    buttonSnap.setBounds(s.marginLeft, toolY, 20, 20);
    buttonScissors.setBounds(buttonSnap.getRight() + 2, toolY, 20, 20);
    // The zoom controls are placed from the trimmed column's right edge. With k = 243, zoom-out
    // covers 121 to 141 and zoom-in starts at 221, which leaves 80 pixels for the slider at any
    // column width.
    int const k = static_cast<int>(controller - 0.05 * controller);
    buttonZoomIn.setBounds(s.marginLeft + k - 22, toolY, 20, 20);
    buttonZoomOut.setBounds(s.marginLeft + k - 122, toolY, 20, 20);
    sliderZoom.setBounds(buttonZoomOut.getRight(), toolY, buttonZoomIn.getX() - buttonZoomOut.getRight(), 20);

    sliderMetronomeLevel.setBounds(buttonMetronome.getX() - 12, buttonMetronome.getY(), 8, 48);

    int const nameMiddle = labelProjectName.getY() + labelProjectName.getHeight() / 2;
    levelMeterLeft.setBounds(width - s.marginRight - 92, nameMiddle - 7, 88, 7);
    levelMeterRight.setBounds(levelMeterLeft.getX(), levelMeterLeft.getBottom() + 1, 88, 7);
    sliderMasterLevel.setSize(22, 22);
    sliderMasterLevel.setCentrePosition(levelMeterLeft.getX() - 16, nameMiddle + 1);
    labelMasterLevelValue.setSize(80, 20);
    // The read-out stands left of the knob: half its width is 40, so it ends 16 pixels before the
    // knob's centre and 5 before its edge.
    labelMasterLevelValue.setCentrePosition(sliderMasterLevel.getBounds().getCentreX() - 56,
                                            sliderMasterLevel.getBounds().getCentreY());
    if (waitAlertWindow.isVisible())
        waitAlertWindow.setCentrePosition(getLocalBounds().getCentre());
}

//==================================================================================================
void KobalMainComponent::buttonClicked(juce::Button* button)
{
    // For a toggling button JUCE has flipped the state before this call, so it is the new value.
    // The branches for Play and Record go by the engine's state instead.
    bool const on = button->getToggleState();
    if (button == &buttonMetronome)
        processor.metronomeEnabled.store(on);
    else if (button == &buttonCountIn)
    {
        processor.countInArmed = on;
        processor.refreshCountIn(true);
    }
    else if (button == &buttonRewind)
        rewind();
    else if (button == &buttonPlay)
    {
        // Play stops a running recording as well. The refresh afterwards sets the buttons to the
        // state the engine is really in, whatever the click did to the toggle.
        processor.setPlayingState(runs(processor) ? State::stopped : State::playing);
        refreshButtonsState();
    }
    else if (button == &buttonRecord)
    {
        // Ending a recording goes on playing; pressing Record while stopped or playing asks for
        // recording.
        processor.setPlayingState(processor.getPlayingState() == State::recording ? State::playing : State::recording);
        refreshButtonsState();
    }
    else if (button == &buttonLoop)
    {
        processor.loopArmed.store(on);
        // In strict mode the playhead has to stay inside the loop, so switching the loop on with
        // the head elsewhere moves it to the loop's start.
        if (processor.isLoopEnabled() && processor.isLoopStrictMode() && !processor.isPlayHeadInsideLoop())
            resetPlayHeadPositionToLoopStartIndex(true);
    }
    else if (button == &buttonTapTempo)
        tapTempo(juce::Time::getMillisecondCounterHiRes());
    else if (button == &buttonSnap)
        processor.snapEnabled = on;
    else if (button == &buttonScissors)
    {
        scissorsMode = on;
        repaint(sizingHelper.getTimelineArea());
    }
    else if (button == &buttonZoomIn || button == &buttonZoomOut)
    {
        // Zooming in means fewer seconds in view, hence the minus. The left edge stays where it
        // is, and setView() limits the result: from 3 seconds a step in would give -2 and ends at
        // 1.
        float const step = button == &buttonZoomIn ? -5.0f : 5.0f;
        setView(processor.waveformViewSizeSeconds + step, processor.waveformViewOffsetSeconds);
    }
    else if (button == &buttonMenu)
    {
        auto menu = createProjectMenu();
        menu.setLookAndFeel(&getLookAndFeel());
        auto const mouse = juce::Desktop::getMousePosition();
        // A target area without size makes the menu open at the mouse pointer.
        menu.showMenuAsync(juce::PopupMenu::Options()
                               .withTargetScreenArea({mouse.x, mouse.y, 0, 0})
                               .withMinimumWidth(128)
                               .withMaximumNumColumns(28));
    }
}

void KobalMainComponent::rewind()
{
    // Recording is left before the playhead jumps, and playback goes on from the new position. A
    // stopped engine stays stopped.
    if (processor.getPlayingState() == State::recording)
    {
        processor.setPlayingState(State::playing);
        refreshButtonsState();
    }
    // A strict loop has its own beginning: the head goes there instead of to 0, and the view moves
    // only if it has to.
    if (processor.isLoopEnabled() && processor.isLoopStrictMode())
    {
        resetPlayHeadPositionToLoopStartIndex(true);
        return;
    }
    processor.resetPlayHeadPosition();
    setView(processor.waveformViewSizeSeconds, 0.0f);
    repaint();
    refreshTimeLabels();
}

void KobalMainComponent::resetPlayHeadPositionToLoopStartIndex(bool followPlayHead)
{
    processor.resetPlayHeadPositionToLoopStartIndex();
    if (followPlayHead)
    {
        // Uses the same test as the tick for whether the head is in view, but brings it to the
        // middle: a loop start at 60 with 20 seconds in view gives an offset of 50. A negative
        // result is raised to 0 by setView(). If the head is already in view, the view stays put.
        float const sr = processor.sampleRate > 0.0f ? processor.sampleRate : 44100.0f;
        float const head = static_cast<float>(processor.playHeadPosition.load()) / sr;
        float const offset = processor.waveformViewOffsetSeconds;
        float const size = processor.waveformViewSizeSeconds;
        if (offset > head || head > offset + 0.95f * size)
            setView(size, head - 0.5f * size);
    }
    repaint();
    refreshTimeLabels();
}

void KobalMainComponent::tapTempo(double now)
{
    auto& last = lastTapMilliseconds();
    // A tap long after the last one, or before it (a clock that went back), starts a new count.
    if (last.has_value() && now >= *last && now - *last <= tapTimeoutMilliseconds)
    {
        // The last two taps alone decide, without averaging: 500 ms apart gives 60000 / 500 = 120
        // BPM. Two taps in the same instant give the highest tempo instead of a division by zero.
        double const interval = now - *last;
        double const tempo =
            interval > 0.0 ? juce::jlimit(minimumTappedBpm, maximumTappedBpm, 60000.0 / interval) : maximumTappedBpm;
        processor.setBpm(static_cast<float>(tempo));
    }
    // Stored for a first or late tap too, so the next one has something to measure from.
    last = now;
}

void KobalMainComponent::setView(float size, float offset)
{
    // Zoom, scrolling, the wheel and rewind pass through here, so callers may hand over values out
    // of range. The offset has no upper limit; refreshNavigationControls() widens the scroll range
    // to fit it.
    processor.waveformViewSizeSeconds = juce::jlimit(minimumViewSeconds, maximumViewSeconds, size);
    processor.waveformViewOffsetSeconds = std::max(0.0f, offset);
    refreshNavigationControls();
    sizingHelper.update();
    repaint();
}

void KobalMainComponent::refreshNavigationControls()
{
    // A view further right than the scrollable time (a loaded project's) makes room for it, in the
    // steps the scroll bar grows by at its end.
    double const offset = processor.waveformViewOffsetSeconds;
    // Starts from the present limit, so the range grows and does not shrink. For an offset of 70
    // with the 1-second thumb, 30 becomes 60 and then 90.
    double limit = std::max(scrollExtensionSeconds, scrollBar.getMaximumRangeLimit());
    while (offset + scrollBar.getCurrentRangeSize() > limit)
        limit += scrollExtensionSeconds;
    if (limit != scrollBar.getMaximumRangeLimit())
        scrollBar.setRangeLimits(0.0, limit, juce::dontSendNotification);
    // Follows the new limits, since the bar would hold a start beyond the old ones back. The
    // silent update matters: a notification would lead through scrollBarMoved() and setView() back
    // here.
    scrollBar.setCurrentRangeStart(offset, juce::dontSendNotification);
    sliderZoom.setValue(sliderZoom.getMaximum() - processor.waveformViewSizeSeconds + sliderZoom.getMinimum(),
                        juce::dontSendNotification);
}

void KobalMainComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &sliderZoom)
    {
        auto const size = static_cast<float>(sliderZoom.getMinimum() + sliderZoom.getMaximum() - sliderZoom.getValue());
        setView(size, processor.waveformViewOffsetSeconds);
    }
    else if (slider == &sliderMetronomeLevel)
        processor.setMetronomeLevelNormalized(static_cast<float>(sliderMetronomeLevel.getValue()));
    else if (slider == &sliderMasterLevel)
    {
        // Set before the read-out is refreshed, which takes the level from the engine and not from
        // the slider.
        processor.setMasterLevelNormalized(static_cast<float>(sliderMasterLevel.getValue()));
        refreshValueLabelMasterLevel();
    }
}

void KobalMainComponent::sliderDragStarted(juce::Slider* slider)
{
    if (slider != &sliderMasterLevel)
        return;
    labelMasterLevelValue.setVisible(true);
    refreshValueLabelMasterLevel();
}

void KobalMainComponent::sliderDragEnded(juce::Slider* slider)
{
    if (slider == &sliderMasterLevel)
        labelMasterLevelValue.setVisible(false);
}

void KobalMainComponent::refreshValueLabelMasterLevel()
{
    // Rounded to the hundredths shown first, so that a level a rounding error off 0 dB reads
    // "0.00 dB" rather than "-0.00 dB" (and never with a sign its digits do not show).
    float const db = KobalAudioProcessor::GainFunction::getDbGain(processor.masterLevelNormalized);
    double rounded = std::round(static_cast<double>(db) * 100.0) / 100.0;
    // Negative zero compares equal to zero, so assigning 0.0 removes its sign: -0.004 dB rounds to
    // -0.0 and shows as "0.00 dB".
    if (rounded == 0.0)
        rounded = 0.0;
    labelMasterLevelValue.setText((rounded > 0.0 ? "+" : "") + juce::String(rounded, 2) + " dB",
                                  juce::dontSendNotification);
}

void KobalMainComponent::scrollBarMoved(juce::ScrollBar* bar, double newRangeStart)
{
    if (bar != &scrollBar)
        return;
    setView(processor.waveformViewSizeSeconds, static_cast<float>(newRangeStart));
    // The thumb at the right end: the scrollable time grows.
    double const end = scrollBar.getMaximumRangeLimit();
    // With a limit of 30 and a thumb of 1 second, reaching 29 raises the limit to 60, so the user
    // can go on dragging to the right. The start is read back from the bar, which setView() has
    // just set.
    if (scrollBar.getCurrentRangeStart() >= end - scrollBar.getCurrentRangeSize())
        scrollBar.setRangeLimits(0.0, end + scrollExtensionSeconds, juce::dontSendNotification);
}

void KobalMainComponent::mouseWheelMove(juce::MouseEvent const& event, juce::MouseWheelDetails const& wheel)
{
    float const size = processor.waveformViewSizeSeconds;
    float const offset = processor.waveformViewOffsetSeconds;
    // Limited here although setView() does it again: the shift below has to be worked out with the
    // size that will really apply, or the view would drift at either end of the zoom range.
    float const newSize = juce::jlimit(minimumViewSeconds, maximumViewSeconds, size - 5.0f * wheel.deltaY);
    float newOffset = offset;
    // A sideways movement scrolls, by a tenth of the view per unit, and takes precedence over
    // holding the time under the mouse. Any vertical part of the same event still zooms.
    if (wheel.deltaX != 0.0f)
        newOffset = offset - wheel.deltaX * size / 10.0f;
    else if (sizingHelper.pixelsPerSecond > 0.0)
    {
        // The time under the mouse stays put.
        int const x = event.getEventRelativeTo(this).getPosition().x;
        // Seconds from the view's left edge to the mouse. With offset 10, size 20 and the mouse 5
        // seconds in, zooming to 16 moves the offset by 5 / 20 * 4 = 1 to 11, and a quarter of the
        // new view is again second 15. Close to the start, the limit of 0 in setView() takes
        // precedence.
        auto const m = static_cast<float>((x - sizingHelper.getTimelineLeft()) / sizingHelper.pixelsPerSecond);
        newOffset = offset + (m / size) * (size - newSize);
    }
    setView(newSize, newOffset);
}

void KobalMainComponent::tempoTextEdited()
{
    juce::String const text = labelTempo.getText();
    // Text with any other character is ignored, and the refresh below puts the present tempo back.
    // An empty text passes this test, counts as 0 and ends at the lower limit of 2 BPM; "1000"
    // ends at 960.
    if (text.containsOnly("0123456789."))
    {
        double const typed = text.isEmpty() ? 0.0 : text.getDoubleValue();
        processor.setBpm(static_cast<float>(juce::jlimit(minimumTappedBpm, maximumTappedBpm, typed)));
    }
    refreshTimeLabels();
    repaint(sizingHelper.getTimelineArea());
}

void KobalMainComponent::timeSignatureTextEdited()
{
    juce::String const text = labelTimeSignature.getText();
    int const slash = text.indexOfChar('/');
    // Exactly one slash is accepted; otherwise the signature stays and the refresh below restores
    // its text.
    if (slash >= 0 && text.lastIndexOfChar('/') == slash)
    {
        // Trimming also removes the space that refreshTimeLabels() puts after the denominator,
        // which would otherwise fail the digits test.
        juce::String const parts[] = {text.substring(0, slash).trim(), text.substring(slash + 1).trim()};
        if (parts[0].containsOnly("0123456789") && parts[1].containsOnly("0123456789"))
        {
            // Both numbers are held between the engine's limits. A missing one, as in "/4", passes
            // the digits test as an empty text, counts as 0 and is raised to the minimum.
            int values[2];
            for (int i = 0; i < 2; ++i)
                values[i] = std::max(KobalAudioProcessor::minimumBeatsPerBar,
                                     digitsValue(parts[i], KobalAudioProcessor::maximumBeatsPerBar));
            processor.setTimeSignature(values[0], values[1]);
        }
    }
    refreshTimeLabels();
    repaint(sizingHelper.getTimelineArea());
}

//==================================================================================================
juce::PopupMenu KobalMainComponent::createProjectMenu()
{
    // Read when the menu is built. A job may start while it is open, so the load and save choosers
    // ask again and jobs.start() has the last word. The menu runs asynchronously, hence the weak
    // pointer in its actions.
    bool const free = !jobs.isBusy();
    juce::Component::SafePointer<KobalMainComponent> self(this);
    juce::PopupMenu menu;
    menu.addItem(juce::PopupMenu::Item("Load...").setEnabled(free).setAction([self] {
        if (self != nullptr)
            self->openFileBrowserForProjectLoad();
    }));
    menu.addItem(juce::PopupMenu::Item("Save...").setEnabled(free).setAction([self] {
        if (self != nullptr)
            self->openFileBrowserForProjectSave();
    }));
    menu.addSeparator();
    menu.addItem(juce::PopupMenu::Item("Render...").setEnabled(free).setAction([self] {
        if (self != nullptr)
            self->renderOptionsComponent.setVisible(!self->renderOptionsComponent.isVisible());
    }));
    return menu;
}

void KobalMainComponent::openFileBrowserForProjectSave()
{
    if (jobs.isBusy())
        return;
    juce::Component::SafePointer<KobalMainComponent> self(this);
    FileChooserService::get().browse(
        {"Save project file...", lastUsedFolder, "*.kbp", true, false}, *this, [self](juce::File const& chosen) {
            // An empty file means that nothing was chosen.
            if (self == nullptr || chosen == juce::File())
                return;
            lastUsedFolder = chosen.getParentDirectory();
            // The load chooser shows ".kbp" files only. The chooser asked before replacing the
            // name chosen, not the one with the extension added: that one is asked here.
            juce::File const file =
                chosen.hasFileExtension("kbp") ? chosen : chosen.getSiblingFile(chosen.getFileName() + ".kbp");
            // The extension is appended, not exchanged: "song.v2" becomes "song.v2.kbp". The
            // question is skipped if the name is the one the chooser dealt with, or if there is no
            // file to lose.
            if (file == chosen || !file.exists())
            {
                self->startProjectSave(file);
                return;
            }
            AlertHelper::showOkCancelBox(
                juce::MessageBoxIconType::WarningIcon, "Save project",
                "A file named '" + file.getFileName() + "' already exists, do you wish to overwrite it?", "Overwrite",
                "Cancel", self->boxParent(), juce::ModalCallbackFunction::create([self, file](int result) {
                    if (result == 1 && self != nullptr)
                        self->startProjectSave(file);
                }));
        });
}

void KobalMainComponent::startProjectSave(juce::File const& file)
{
    juce::Component::SafePointer<KobalMainComponent> self(this);
    // The work captures a copy of the file and no pointer to the page, so it does not depend on
    // the page staying open. The completion does touch the page and checks the weak pointer first.
    bool const started = jobs.start(
        "save", [file](KobalAudioProcessor& engine) { return engine.saveProject(file); },
        [self](juce::Result const& result) {
            // The engine reports no failed save itself.
            if (result.failed() && self != nullptr)
                self->showError(result.getErrorMessage());
        });
    // The runner may have become busy since the chooser opened, for example while the overwrite
    // question was waiting. A refused start is reported here, as no completion will follow.
    if (!started)
        showError("The project was not saved: another looper operation is running.");
}

void KobalMainComponent::openFileBrowserForProjectLoad()
{
    if (jobs.isBusy())
        return;
    juce::Component::SafePointer<KobalMainComponent> self(this);
    FileChooserService::get().browse({"Load project file...", lastUsedFolder, "*.kbp", false, false}, *this,
                                     [self](juce::File const& chosen) {
                                         if (self == nullptr || chosen == juce::File())
                                             return;
                                         lastUsedFolder = chosen.getParentDirectory();
                                         self->confirmProjectLoad(chosen);
                                     });
}

void KobalMainComponent::confirmProjectLoad(juce::File const& file)
{
    // A project without changes loads at once. Otherwise the box names the file about to replace
    // the work, and only result 1, the "Discard" button, starts the load.
    if (!processor.hasProjectBeenEdited())
    {
        startProjectLoad(file);
        return;
    }
    juce::Component::SafePointer<KobalMainComponent> self(this);
    AlertHelper::showOkCancelBox(
        juce::MessageBoxIconType::WarningIcon, "Unsaved changes",
        "The looper project has changes that are not saved. Loading '" + file.getFileName() + "' discards them.",
        "Discard", "Keep", boxParent(), juce::ModalCallbackFunction::create([self, file](int result) {
            if (result == 1 && self != nullptr)
                self->startProjectLoad(file);
        }));
}

void KobalMainComponent::startProjectLoad(juce::File const& file)
{
    // A failed load shows the engine's own box; a loaded one refreshes the view on its message.
    if (!jobs.start("load", [file](KobalAudioProcessor& engine) { return engine.loadProject(file); }, {}))
        showError("The project was not loaded: another looper operation is running.");
}

void KobalMainComponent::looperJobStateChanged(LooperJobRunner& runner)
{
    // Disabling the strips keeps their controls from changing a track while a job saves, loads or
    // renders the project.
    bool const free = !runner.isBusy();
    for (auto* strip : audioTrackComponents)
        strip->setEnabled(free);
    // The engine's messages show and hide the wait box too; a page opened while a job runs has
    // missed the start, and a job that sends none still shows that the page waits.
    if (free)
        hideWaitBox();
    else
    {
        // The names are those handed to jobs.start(), such as "save" and "load" above; renaming a
        // job there without changing it here would show the general text.
        juce::String const name = runner.getRunningJobName();
        showWaitBox(name == "save"     ? "Saving project..."
                    : name == "load"   ? "Loading project..."
                    : name == "render" ? "Rendering project..."
                                       : "Working...");
    }
}

juce::Component* KobalMainComponent::boxParent()
{
    // Inside a plug-in the box belongs to the editor; without an editor around the page, its
    // top-level component takes that place.
    juce::Component* parent = AlertHelper::getTopLevelAudioProcessorEditor(this);
    return parent != nullptr ? parent : getTopLevelComponent();
}

void KobalMainComponent::showError(juce::String const& text)
{
    AlertHelper::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Error", text, "Close", boxParent());
}
