/*
 * Shows and edits one audio track as a strip: name, record, mute and solo buttons, level and pan
 * sliders, meters and a waveform lane. User input arrives in the listener callbacks and is written
 * to the AudioTrack, which holds the real state. updateUi and refreshControls carry that state
 * back into the controls without notification, so a refresh does not come round again as user
 * input. Layout measures, the button look, the selection and the repaint observer come from the
 * main component, which must therefore outlive the strip.
 */
#include "Source/integrations/kobal/graphics/AudioTrackComponent.h"

#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"

#include <cmath>

// Sent to the strip's own listeners. The solo message goes out after a click and also when the
// track itself reports a solo change.
juce::String const AudioTrackComponent::Action::SoloStateChanged{"AudioTrackComponent_SoloStateChanged"};
juce::String const AudioTrackComponent::Action::RecordStateChanged{"AudioTrackComponent_RecordStateChanged"};

namespace
{
// Dark and bright colour of each track; track 2's pair is the other way round.
char const* const darkColours[] = {"#FF2F4226", "#FF9361C2", "#FF482824", "#FF234233",
                                   "#FF453F25", "#FF2B2445", "#FF42243E", "#FF263344"};
// Both tables are indexed up to KobalAudioProcessor::numTracks, so raising that number needs a new
// entry in each of them.
char const* const brightColours[] = {"#FF6FA94A", "#FF301848", "#FFB65C51", "#FF4AA978",
                                     "#FFB9A85A", "#FF5840AE", "#FFA54A99", "#FF3E74B5"};

// Drops the leading '#' and reads the rest as hexadecimal with alpha first: "#FF2F4226" becomes
// FF2F4226, an opaque colour.
juce::Colour parseColour(char const* text)
{
    return juce::Colour::fromString(juce::String(text).substring(1));
}

// The level slider's first value and its double-click value. The constructor does not write it to
// the track, and the next refresh replaces it on the slider with the track's own level.
float constexpr defaultLevel = 0.75f;
} // namespace

// The index counts from 0. An index outside the tracks gives a transparent colour instead of
// reading past the tables.
juce::Colour AudioTrackComponent::getTrackColour(int trackIndex, bool bright)
{
    if (trackIndex < 0 || trackIndex >= KobalAudioProcessor::numTracks)
        return juce::Colours::transparentBlack;
    return parseColour((bright ? brightColours : darkColours)[trackIndex]);
}

AudioTrackComponent::AudioTrackComponent(AudioTrack& t, KobalAudioProcessor& e, KobalMainComponent& o)
    : audioTrack(t),
      processor(e),
      mainComponent(o),
      waveformDisplay(*this, e, t)
{
    // An opaque component promises JUCE that it covers its whole area, so the fill at the start of
    // paint() has to stay.
    setOpaque(true);
    // Clicks on the strip itself belong to the page's editing; its children take their own.
    setInterceptsMouseClicks(false, true);

    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
    {
        darkTrackColours.add(parseColour(darkColours[i]));
        brightTrackColours.add(parseColour(brightColours[i]));
    }

    nameLabel.setText(audioTrack.getName(), juce::dontSendNotification);
    nameLabel.setEditable(true, false, false); // a lost focus keeps the edit
    nameLabel.setColour(juce::Label::backgroundColourId, KobalLookAndFeel::getThemeBackgroundColour());
    nameLabel.onTextChange = [this] { audioTrack.setName(nameLabel.getText()); };
    addAndMakeVisible(nameLabel);

    struct ButtonSetup
    {
        juce::TextButton& button;
        juce::uint32 onColour;
        char const* tip;
    } const buttons[] = {
        {buttonRecordArm, 0xffff0000, "Record"},
        {buttonMute, 0xff0000ff, "Mute"},
        {buttonSolo, 0xffffff00, "Solo"},
    };
    for (auto const& b : buttons)
    {
        // JUCE flips the toggle state before it calls the listeners, so buttonClicked already
        // reads the new state.
        b.button.setClickingTogglesState(true);
        b.button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(b.onColour));
        b.button.setTooltip(b.tip);
        b.button.setWantsKeyboardFocus(false);
        // The page's button look shows a toggled button in its on-colour.
        b.button.setLookAndFeel(&mainComponent.buttonLook);
        b.button.addListener(this);
        addAndMakeVisible(b.button);
    }
    // Solo lights up in bright yellow, on which black text stays readable.
    buttonSolo.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff000000));

    for (auto* slider : {&sliderLevel, &sliderPan})
    {
        bool const level = slider == &sliderLevel;
        double const value = level ? defaultLevel : 0.0;
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        // An interval of 0 makes the slider continuous. Level runs from 0 to 1 and pan from -1
        // (left) to 1 (right), the same ranges the project reader accepts.
        slider->setRange(level ? 0.0 : -1.0, 1.0, 0.0);
        // The value is set before the listener is added and without notification, so building the
        // strip leaves the track's level and pan alone.
        slider->setValue(value, juce::dontSendNotification);
        slider->setDoubleClickReturnValue(true, value);
        // A press beside the thumb does not make the value jump; the drag moves it from where it
        // was.
        slider->setSliderSnapsToMousePosition(false);
        slider->setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        slider->addListener(this);
        addAndMakeVisible(slider);
    }

    for (auto* label : {&labelLevelValue, &labelPanValue})
    {
        label->setColour(juce::Label::backgroundColourId, KobalLookAndFeel::getThemeWidgetBackgroundColour());
        label->setEditable(false, false, false);
        label->setJustificationType(juce::Justification::centred);
        // Added hidden, and shown only while a slider is dragged. Being added after the name and
        // the buttons, the labels are drawn in front of them.
        addChildComponent(label);
    }

    addAndMakeVisible(waveformDisplay);
    for (auto* meter : {&levelMeterLeft, &levelMeterRight})
        addAndMakeVisible(meter);
}

AudioTrackComponent::~AudioTrackComponent()
{
    // The look belongs to the main component, so the buttons let go of it before they are
    // destroyed.
    for (auto* button : {&buttonRecordArm, &buttonMute, &buttonSolo})
        button->setLookAndFeel(nullptr);
}

AudioTrackComponent::Meter::Meter(AudioTrackComponent& s)
    : LevelMeterComponent(KobalLookAndFeel::getThemePrimaryColour(), KobalLookAndFeel::getThemeBackgroundColourDarker(),
                          36, {}),
      strip(s)
{}

void AudioTrackComponent::Meter::requestRepaint(juce::Rectangle<int> area)
{
    // Tells the observer, if one is set, which part of the page is about to change, in the main
    // component's coordinates, before the base class does its own repaint.
    if (strip.mainComponent.repaintObserver)
        strip.mainComponent.repaintObserver(strip.mainComponent.getLocalArea(this, area));
    LevelMeterComponent::requestRepaint(area);
}

// Does for a plain child what Meter does for itself. The area is in the child's coordinates: (0,
// 0, 10, 10) in a child that lies at (200, 50) on the page is reported as (200, 50, 10, 10).
void AudioTrackComponent::requestRepaint(juce::Component& child, juce::Rectangle<int> area)
{
    if (mainComponent.repaintObserver)
        mainComponent.repaintObserver(mainComponent.getLocalArea(&child, area));
    child.repaint(area);
}

//==================================================================================================
void AudioTrackComponent::setRecordArmed(bool armed)
{
    // Sets the button silently and then calls the handler directly, so the handler runs exactly
    // once, even when the button already had that state.
    buttonRecordArm.setToggleState(armed, juce::dontSendNotification);
    buttonClicked(&buttonRecordArm);
}

void AudioTrackComponent::buttonClicked(juce::Button* button)
{
    if (button == &buttonRecordArm)
    {
        // The track must learn the new state before updateUi runs, because updateUi copies the
        // track's state back into the button and would otherwise undo the click.
        audioTrack.setRecordingState(buttonRecordArm.getToggleState());
        updateUi();
        waveformDisplay.refreshWaveform();
        sendActionMessage(Action::RecordStateChanged);
    }
    else if (button == &buttonMute)
    {
        // Unlike record and solo, mute sends no action message.
        audioTrack.setMuteState(buttonMute.getToggleState());
    }
    else if (button == &buttonSolo)
    {
        audioTrack.setSoloState(buttonSolo.getToggleState());
        sendActionMessage(Action::SoloStateChanged);
    }
}

void AudioTrackComponent::sliderValueChanged(juce::Slider* slider)
{
    if (slider == &sliderLevel)
    {
        // The track is written first, because the label text is made from the track's value and
        // not from the slider's.
        audioTrack.setLevelNormalized(static_cast<float>(sliderLevel.getValue()));
        refreshValueLabelLevel();
    }
    else if (slider == &sliderPan)
    {
        audioTrack.setPan(static_cast<float>(sliderPan.getValue()));
        refreshValueLabelPan();
    }
}

void AudioTrackComponent::sliderDragStarted(juce::Slider* slider)
{
    if (slider == &sliderLevel)
    {
        // The text is renewed before the label appears, since updateUi can move the slider without
        // touching the label.
        refreshValueLabelLevel();
        labelLevelValue.setVisible(true);
    }
    else if (slider == &sliderPan)
    {
        refreshValueLabelPan();
        labelPanValue.setVisible(true);
    }
}

void AudioTrackComponent::sliderDragEnded(juce::Slider* slider)
{
    if (slider == &sliderLevel)
        labelLevelValue.setVisible(false);
    else if (slider == &sliderPan)
        labelPanValue.setVisible(false);
}

void AudioTrackComponent::refreshValueLabelLevel()
{
    // + 0.0f: the fader's 0 dB position reads 0.00, not -0.00.
    float const g = KobalAudioProcessor::GainFunction::getDbGain(audioTrack.getLevelNormalized()) + 0.0f;
    // Only a gain above 0 needs an added sign, as a negative number brings its own: 2.5 reads
    // "+2.50 dB" and 0 reads "0.00 dB".
    labelLevelValue.setText((g > 0.0f ? "+" : "") + juce::String(g, 2) + " dB", juce::dontSendNotification);
}

void AudioTrackComponent::refreshValueLabelPan()
{
    float const p = audioTrack.getPan();
    if (p == 0.0f)
    {
        labelPanValue.setText("C", juce::dontSendNotification);
        return;
    }
    // The cast cuts off the fraction and the side comes from the sign, so a pan of -0.259 reads
    // "25% L".
    auto const percent = static_cast<int>(std::abs(p) * 100.0f);
    labelPanValue.setText(juce::String(percent) + (p < 0.0f ? "% L" : "% R"), juce::dontSendNotification);
}

//==================================================================================================
void AudioTrackComponent::updateMeters()
{
    // Any state but stopped counts as running. When stopped, both meters are sent to 0 so that
    // they do not keep the last level.
    bool const runs = processor.getPlayingState() != KobalAudioProcessor::PlayingState::stopped;
    levelMeterLeft.setValue(runs ? audioTrack.getMeterLevel(0) : 0.0f);
    levelMeterRight.setValue(runs ? audioTrack.getMeterLevel(1) : 0.0f);
}

void AudioTrackComponent::updateUi()
{
    if (processor.getPlayingState() == KobalAudioProcessor::PlayingState::recording && audioTrack.isRecordingArmed())
        requestRepaint(waveformDisplay, waveformDisplay.getLocalBounds()); // the take being recorded grows
    updateMeters();

    // What changed in the engine since (automation, a project, another view) shows now; the
    // setters repaint only on a change, and a control in use keeps what the user does.
    buttonRecordArm.setToggleState(audioTrack.isRecordingArmed(), juce::dontSendNotification);
    buttonMute.setToggleState(audioTrack.isMuted(), juce::dontSendNotification);
    buttonSolo.setToggleState(audioTrack.isSoloed(), juce::dontSendNotification);
    if (!sliderLevel.isMouseButtonDown())
        sliderLevel.setValue(audioTrack.getLevelNormalized(), juce::dontSendNotification);
    if (!sliderPan.isMouseButtonDown())
        sliderPan.setValue(audioTrack.getPan(), juce::dontSendNotification);
    // Label::setText closes an open editor, so a refresh during typing would throw the user's text
    // away.
    if (!nameLabel.isBeingEdited() && nameLabel.getText() != audioTrack.getName())
        nameLabel.setText(audioTrack.getName(), juce::dontSendNotification);
}

// Takes over the track's state without the checks in updateUi, so it also overrides a slider being
// dragged or a name being typed.
void AudioTrackComponent::refreshControls()
{
    buttonMute.setToggleState(audioTrack.isMuted(), juce::dontSendNotification);
    buttonSolo.setToggleState(audioTrack.isSoloed(), juce::dontSendNotification);
    buttonRecordArm.setToggleState(audioTrack.isRecordingArmed(), juce::dontSendNotification);
    sliderLevel.setValue(audioTrack.getLevelNormalized(), juce::dontSendNotification);
    sliderPan.setValue(audioTrack.getPan(), juce::dontSendNotification);
    nameLabel.setText(audioTrack.getName(), juce::dontSendNotification);
}

// Brings the whole strip in line with its track: controls, waveform, and the background with its
// colour and number.
void AudioTrackComponent::refreshComponent()
{
    refreshControls();
    waveformDisplay.refreshWaveform();
    repaint();
}

void AudioTrackComponent::actionListenerCallback(juce::String const& message)
{
    // These messages come from the track. A solo change sets the button silently, so that it is
    // not written back to the track, and is then passed on as the strip's own message.
    if (message == AudioTrack::Action::AudioTakesUpdated)
        waveformDisplay.refreshWaveform();
    else if (message == AudioTrack::Action::SoloStateChanged)
    {
        buttonSolo.setToggleState(audioTrack.isSoloed(), juce::dontSendNotification);
        sendActionMessage(Action::SoloStateChanged);
    }
}

//==================================================================================================
void AudioTrackComponent::mouseDown(juce::MouseEvent const& e)
{
    // The event is converted to the parent's coordinates: (5, 10) on a strip at (0, 200) arrives
    // as (5, 210). Drag and release take the same route, so the parent can follow the whole
    // gesture.
    if (auto* parent = getParentComponent())
        parent->mouseDown(e.getEventRelativeTo(parent));
}

void AudioTrackComponent::mouseDrag(juce::MouseEvent const& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseDrag(e.getEventRelativeTo(parent));
}

void AudioTrackComponent::mouseUp(juce::MouseEvent const& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp(e.getEventRelativeTo(parent));
}

void AudioTrackComponent::resized()
{
    int const w = getWidth();
    int const h = getHeight();
    auto const& sizing = mainComponent.getSizingHelper();
    double const cw = sizing.getControllerWidth();
    auto const c = sizing.getAudioTrackControllerBounds(false);

    // The buttons are placed from the right edge of the controller area towards the left, and each
    // position depends on the one before. With the area at 0 and 200 wide, record is at 168, solo
    // at 144 and mute at 120.
    buttonRecordArm.setBounds(c.getX() + c.getWidth() - 32, 8, 20, 20);
    buttonSolo.setBounds(buttonRecordArm.getX() - 24, 8, 20, 20);
    buttonMute.setBounds(buttonSolo.getX() - 24, 8, 20, 20);
    int const muteX = buttonMute.getX();
    // The name ends 8 pixels before the mute button, 84 wide in that example; a narrow controller
    // gives width 0, never a negative one.
    nameLabel.setBounds(28, 8, muteX > 36 ? muteX - 36 : 0, 20);
    // From a height of 68 upwards the slider stays at y 40. Below that it moves up so that its 28
    // pixels end at the bottom edge: a height of 60 gives y 32.
    sliderLevel.setBounds(nameLabel.getX(), std::min(48, h - nameLabel.getHeight()) - 8, nameLabel.getWidth(),
                          nameLabel.getHeight() + 8);
    sliderPan.setBounds(muteX + 2, sliderLevel.getY(), std::max(4, buttonRecordArm.getRight() - muteX) - 4, 28);
    waveformDisplay.setBounds(static_cast<int>(cw), 0, static_cast<int>(w - cw), h);
    // The meters share the last 5% of the controller column, with a small gap between them: for a
    // width of 200 the left one starts at 190, 5 wide, and the right one at 196.
    levelMeterLeft.setBounds(static_cast<int>(cw - 0.05 * cw), 1, static_cast<int>(0.05 * cw * 0.5), h - 1);
    levelMeterRight.setBounds(levelMeterLeft.getX() + static_cast<int>(0.05 * cw * 0.5 + 1), 1,
                              levelMeterLeft.getWidth(), h - 1);
    // At a height of 53 or less the sliders are hidden, and paint() then leaves out their marks
    // too.
    bool const sliders = h > 53;
    sliderLevel.setVisible(sliders);
    sliderPan.setVisible(sliders);
    labelPanValue.setSize(buttonRecordArm.getRight() - muteX, 20);
    // Centred on solo and as wide as the three buttons together, the pan text covers them during a
    // drag; the level text covers the name in the same way.
    labelPanValue.setCentrePosition(buttonSolo.getBounds().getCentre());
    labelLevelValue.setSize(nameLabel.getWidth(), 20);
    labelLevelValue.setCentrePosition(nameLabel.getBounds().getCentre());
}

void AudioTrackComponent::paint(juce::Graphics& g)
{
    int const h = getHeight();
    g.fillAll(KobalLookAndFeel::getThemeBackgroundColourBrighter());
    g.setColour(getTrackColour(audioTrack.getIndex(), false).withAlpha(0.9f));
    g.fillRect(0, 0, 20, h);
    g.setColour(KobalLookAndFeel::getThemeBackgroundColourDarker());
    g.drawVerticalLine(20, 0.0f, static_cast<float>(h));
    g.setColour(KobalLookAndFeel::getThemeTextColourDarker());
    // Indices count from 0, but the number shown counts from 1.
    g.drawText(juce::String(audioTrack.getIndex() + 1), 0, 8, 20, 20, juce::Justification::centred, false);

    auto const marks = KobalLookAndFeel::getThemeBackgroundColourBrighter().brighter(0.25f);
    if (sliderLevel.isVisible())
    {
        auto const r = sliderLevel.getBounds();
        g.setColour(marks);
        // The mark stands at 70% of the slider's width and is drawn here, behind the slider,
        // because paint() runs before the children are drawn.
        g.drawVerticalLine(static_cast<int>(r.getX() + 0.7 * r.getWidth()), static_cast<float>(r.getY() + 3),
                           static_cast<float>(r.getBottom() - 3));
    }
    if (sliderPan.isVisible())
    {
        auto const r = sliderPan.getBounds();
        g.setColour(marks);
        g.drawVerticalLine(static_cast<int>(r.getX() + 0.5 * r.getWidth()), static_cast<float>(r.getY() + 4),
                           static_cast<float>(r.getBottom() - 4));
        g.setColour(KobalLookAndFeel::getThemeTextColourDarker());
        g.setFont(10.0f);
        // Two pixels wider than the slider on both sides, so that the letters sit at its outer
        // ends.
        auto const letters = juce::Rectangle<int>(r.getX() - 2, r.getY(), r.getWidth() + 4, r.getHeight());
        g.drawText("L", letters, juce::Justification::centredLeft, false);
        g.drawText("R", letters, juce::Justification::centredRight, false);
    }
}

void AudioTrackComponent::paintOverChildren(juce::Graphics& g)
{
    // The lane last clicked is washed slightly lighter.
    auto const* selected = mainComponent.selectedTrackComponent;
    // Compares track indices and not component pointers, so another strip showing the same track
    // is highlighted as well. With nothing selected the pointer is null and no strip is.
    bool const highlighted = selected != nullptr && selected->getTrack().getIndex() == audioTrack.getIndex();
    // Drawn after the children, so the wash also lies over the waveform and the controls; for
    // other lanes the alpha of 0 changes nothing.
    g.fillAll(juce::Colours::white.withAlpha(highlighted ? 0.035f : 0.0f));
}
