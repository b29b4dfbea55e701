/*
 * Runs a two-line delay's panel, where each line has a time knob and a note-value knob in the same
 * place. The constructor builds the controls, binds them to parameters and attaches a read-out to
 * each knob. Taps, the pan slider and the mode and type buttons write parameters or metadata
 * through the base, and their handlers leave the display alone. On each idle tick onIdle reads
 * those values back and decides which knobs show, which buttons are lit and what the read-outs
 * say. Tap history and the tap clock are shared by all panels.
 */
#include "Source/graphics/modules/effects/DualDelayComponent.h"

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "models/effects/DualDelay.h"
#include "tavrel_components/parameters/ParameterBinder.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
using Panel = DualDelayComponent;
using P = Tavrel::DualDelay::Parameters;
namespace Parts = EffectPanelParts;

constexpr Sarvik::Model::Value model = Sarvik::Model::DualDelay;

// The single-precision 0.1 of the delay's modulation rate, widened.
constexpr double tenth = static_cast<double>(0.1f);

// Knobs in member order: parameter, the delay's range and curve, decimals, unit, note values,
// on the screen. TIME is the delay's 5 to 2000 ms; the filters run 1 to 24000 Hz on their
// taper (HIGH CUT shown in kHz); the modulation rate 0.1 to 10 Hz.
Panel::Readout const readoutTable[Panel::numKnobs] = {
    {P::MixA, 0.0, 100.0, Tavrel::ScaleType::Linear, 1, "%", false, false},
    {P::MixB, 0.0, 100.0, Tavrel::ScaleType::Linear, 1, "%", false, false},
    {P::FeedbackA, 0.0, 100.0, Tavrel::ScaleType::Linear, 1, "%", false, false},
    {P::FeedbackB, 0.0, 100.0, Tavrel::ScaleType::Linear, 1, "%", false, false},
    {P::DelayTimeA, Panel::shortestTimeMs, Panel::longestTimeMs, Tavrel::ScaleType::Linear, 0, "ms", false, true},
    {P::DelayTempoA, 0.0, 1.0, Tavrel::ScaleType::Linear, 0, "", true, true},
    {P::DelayTimeB, Panel::shortestTimeMs, Panel::longestTimeMs, Tavrel::ScaleType::Linear, 0, "ms", false, true},
    {P::DelayTempoB, 0.0, 1.0, Tavrel::ScaleType::Linear, 0, "", true, true},
    {P::PitchModDepth, 0.0, 100.0, Tavrel::ScaleType::Linear, 1, "%", false, false},
    {P::PitchModRate, tenth, 10.0, Tavrel::ScaleType::Linear, 1, "Hz", false, false},
    {P::HpfFrequency, 1.0, 24000.0, Tavrel::ScaleType::SlowStart, 0, "Hz", false, false},
    {P::LpfFrequency, 0.001, 24.0, Tavrel::ScaleType::SlowStart, 1, "KHz", false, false},
    {P::Offset, 0.0, 15.0, Tavrel::ScaleType::Linear, 0, "ms", false, false},
};

// A centre in the panel's reference units. In the table below timeA and tempoA share 447, 152 and
// timeB and tempoB share 793, 152, because onIdle shows only one knob of each pair.
struct Point
{
    int x, y;
};

// Knob centres in member order.
constexpr Point knobCentres[Panel::numKnobs] = {
    {447, 72},  {793, 72},  {302, 152}, {938, 152}, {447, 152}, {447, 152}, {793, 152},
    {793, 152}, {938, 232}, {793, 232}, {156, 232}, {302, 232}, {447, 232},
};

// Pop-up read-out centres in member order (the screen ones are placed with the screen).
constexpr Point popupCentres[Panel::numKnobs] = {
    {447, 28}, {793, 28},  {302, 108}, {938, 108}, {0, 0},     {0, 0},     {0, 0},
    {0, 0},    {938, 188}, {793, 188}, {156, 188}, {302, 188}, {447, 188},
};

// The order matters to the constructor: captions below numControlCaptions get the control style,
// the rest the screen style. A new caption also needs its entry in captionCentres at the same
// position.
char const* const captionTexts[Panel::numCaptions] = {
    "MIX A",   "MIX B",    "FEEDBACK A", "FEEDBACK B", "TIME A", "TIME B", "DEPTH",           "RATE",
    "LOW CUT", "HIGH CUT", "OFFSET",     "TYPE",       "MODE",   "BPM",    "SUBDIVISION A :", "SUBDIVISION B :",
};

// Caption centres in member order.
constexpr Point captionCentres[Panel::numCaptions] = {
    {395, 72}, {845, 72},  {230, 152}, {1010, 152}, {391, 152}, {849, 152}, {994, 232}, {847, 232},
    {94, 232}, {238, 232}, {389, 232}, {620, 86},   {620, 124}, {539, 160}, {568, 228}, {568, 244},
};

constexpr float dimmed = 0.4f;

std::atomic<Panel::TapClock> tapClock{nullptr};

long long tapNow()
{
    // Read once into a local, so the pointer tested is the pointer called even if the clock is
    // replaced in between.
    Panel::TapClock const clock = tapClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : Tavrel::TapTempoCalculator::currentTimeMillis();
}

MidiLearnRequest::Data learnData(int index, float minimum, float maximum, bool tap)
{
    MidiLearnRequest::Data data;
    data.parameterIndex = index;
    data.min = minimum;
    data.max = maximum;
    data.tap = tap;
    return data;
}

Tavrel::ParameterTextToValueMapper<double> mapperOf(Panel::Readout const& r)
{
    // Note-value knobs take their text from the list of names, so the range, curve, decimals and
    // unit in their table rows are not used here.
    if (r.noteValues)
        return Tavrel::ParameterTextToValueMapper<double>(DualDelayComponent::delaySignatures);
    return Tavrel::ParameterTextToValueMapper<double>(r.minimum, r.maximum, r.curve, r.decimals, r.unit);
}

/** Pan value as the read-outs show it: the integer percent, truncated toward zero. */
int percent(float share)
{
    return static_cast<int>(share * 100.0f);
}
} // namespace

Tavrel::Array<Tavrel::String> const DualDelayComponent::delaySignatures = EffectPanelParts::noteValueNames();

DualDelayComponent::Readout const& DualDelayComponent::readoutOf(int knob)
{
    return readoutTable[knob];
}

// Inverts the linear time range to get the parameter value: over 5 to 2000 ms, a tap of 500 ms
// gives 495 / 1995, about 0.248. Results outside 0 to 1 are clamped, so 3000 ms gives 1 and 2 ms
// gives 0.
float DualDelayComponent::timeValueOfTap(double ms) noexcept
{
    float const v = static_cast<float>((ms - shortestTimeMs) / (longestTimeMs - shortestTimeMs));
    // NaN fails every ordered comparison, so writing the test as a negation sends it to 0 together
    // with the negative results.
    if (!(v >= 0.0f))
        return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The calculators are function-local statics, created on first use and kept from then on. Every
// panel therefore shares the tap history of a line, while lines A and B count apart. Any line
// other than lineB gets calculator A.
Tavrel::TapTempoCalculator& DualDelayComponent::tapCalculator(int line)
{
    if (line == lineB)
    {
        static Tavrel::TapTempoCalculator calculatorB(3, 3000, 2.0, 960.0);
        return calculatorB;
    }
    static Tavrel::TapTempoCalculator calculatorA(3, 3000, 2.0, 960.0);
    return calculatorA;
}

// Takes effect for all panels at the next tap; passing null restores the default clock. The
// release store pairs with the acquire load in tapNow.
void DualDelayComponent::setTapClock(TapClock clock) noexcept
{
    tapClock.store(clock, std::memory_order_release);
}

void DualDelayComponent::formatControlLabel(juce::Label& label)
{
    Parts::formatControlLabel(label);
}

void DualDelayComponent::formatScreenLabel(juce::Label& label)
{
    Parts::formatScreenLabel(label);
}

DualDelayComponent::DualDelayComponent(Tavrel::juce_ext::AudioApplicationEditor* editor)
    : SarvikModuleEditor(editor, numParameters, &Tavrel::Singleton<Tavrel::FalseParameterBinder>::getInstance()),
      background(Parts::modelImage("Background.png", model))
{
    // Every control is created before any is added or bound, because the later steps dereference
    // these pointers unchecked.
    bpmReadout = std::make_unique<juce::Label>();
    for (auto& caption : captions)
        caption = std::make_unique<juce::Label>();
    juce::Image const knobStrip = Parts::modelImage("Knob.png", model);
    for (auto& knob : knobs)
        knob = std::make_unique<FilmStripKnob>(knobStrip, Parts::knobFrames, false, juce::String());
    panSlider = std::make_unique<CenterFillSlider>(CenterFillSlider::Orientation::horizontal, 140, 6, juce::String());
    panSlider->setRange(0.0, 1.0);
    powerButton =
        std::make_unique<FilmStripToggleButton>(Parts::modelImage("ButtonPower.png", model), false, juce::String());
    for (auto& button : buttons)
        button = std::make_unique<TextButtonMidiAware>(juce::String());
    rimLamp = std::make_unique<Parts::RimLamp>(model);
    for (auto& readout : readouts)
        readout = std::make_unique<KnobListeningValueLabel>(nullptr);
    panReadoutLeft = std::make_unique<juce::Label>();
    panReadoutRight = std::make_unique<juce::Label>();
    // NaN compares unequal to every number, so the first idle tick brings each pop-up read-out up
    // to date whatever its knob's value.
    popupValues.fill(std::numeric_limits<double>::quiet_NaN());

    for (int i = 0; i < numCaptions; ++i)
    {
        juce::Label& caption = *captions[static_cast<size_t>(i)];
        caption.setText(captionTexts[i], juce::dontSendNotification);
        if (i < numControlCaptions)
            formatControlLabel(caption);
        else
            formatScreenLabel(caption);
        addAndMakeVisible(caption);
    }

    for (juce::Label* pan : {panReadoutLeft.get(), panReadoutRight.get()})
    {
        pan->setSize(48, 12);
        pan->setColour(juce::Label::textColourId, Parts::screenTextColour());
        // The label's usual inner margin does not shrink with the panel: at half size it would
        // leave no room for "L 100%".
        pan->setBorderSize(juce::BorderSize<int>(0));
    }
    panReadoutLeft->setJustificationType(juce::Justification::left);
    panReadoutRight->setJustificationType(juce::Justification::right);

    Parts::styleScreenButton(getButton(tapA), "TAP", 72, 18, false);
    Parts::styleScreenButton(getButton(tapB), "TAP", 72, 18, false);
    Parts::styleScreenButton(getButton(bpmSync), "BPM SYNC", 80, 18, true);
    Parts::styleSpilloverSwitch(getButton(spillover));
    Parts::styleScreenButton(getButton(dual), "DUAL", 72, 18, true);
    Parts::styleScreenButton(getButton(single), "SINGLE", 72, 18, true);
    Parts::styleScreenButton(getButton(analog), "ANALOG", 72, 18, true);
    Parts::styleScreenButton(getButton(digital), "DIGITAL", 72, 18, true);

    panSlider->setRailColour(juce::Colours::red.withAlpha(0.25f));
    panSlider->setFillColour(juce::Colours::red);

    addAndMakeVisible(*panReadoutLeft);
    addAndMakeVisible(*panReadoutRight);
    addAndMakeVisible(*bpmReadout);
    for (int b : {single, dual, analog, digital})
        addAndMakeVisible(getButton(b));

    // Binding order is the stacking order, bottom to top.
    for (int k : {mixB, mixA, feedbackA, feedbackB, timeA, tempoA, timeB, tempoB, depth, rate, lowCut, highCut, offset})
        addControlAndBind(&getKnob(k), readoutTable[k].parameter, true, true);
    // The slider is bound to PanB alone; panMoved writes the mirrored value to PanA, which has no
    // control of its own.
    addControlAndBind(panSlider.get(), P::PanB, true, true);
    addControlAndBind(rimLamp.get(), P::Status, true, true);
    addControlAndBind(&getButton(bpmSync), P::BpmSync, true, true);
    addControlAndBind(&getButton(spillover), P::TailSpillover, true, true);
    addControlAndBind(powerButton.get(), P::Status, true, true);

    // The TAP buttons are not bound, since a click is a moment in time and not a value; tap()
    // turns a series of clicks into one.
    addAndMakeVisible(getButton(tapA));
    addAndMakeVisible(getButton(tapB));

    for (int k : {mixA, mixB, feedbackA, timeA, tempoA, feedbackB, timeB, tempoB, depth, rate, lowCut, highCut, offset})
        addChildComponent(getReadout(k));

    for (int k : {mixA, mixB, feedbackA, feedbackB, timeA, timeB, depth, rate, lowCut, highCut, offset, tempoA, tempoB})
        getKnob(k).attachValueLabel(&getReadout(k), mapperOf(readoutTable[k]));

    bpmReadout->setSize(64, 18);
    bpmReadout->setJustificationType(juce::Justification::right);

    // These four sit on the screen permanently instead of popping up. Both pairs start visible;
    // the first idle tick hides the one that the sync setting rules out.
    for (int k : {tempoA, tempoB, timeA, timeB})
    {
        KnobListeningValueLabel& readout = getReadout(k);
        readout.alwaysVisible = true;
        readout.setVisible(true);
        readout.setSize(54, 14);
        readout.setJustificationType(juce::Justification::right);
        readout.setBorderSize(juce::BorderSize<int>(0));
    }

    // A MIDI tap is mapped over the delay's own time range, so that it sets the tapped time.
    getButton(tapA).setMidiLearn(
        this, learnData(P::DelayTimeA, static_cast<float>(shortestTimeMs), static_cast<float>(longestTimeMs), true),
        nullptr);
    getButton(tapB).setMidiLearn(
        this, learnData(P::DelayTimeB, static_cast<float>(shortestTimeMs), static_cast<float>(longestTimeMs), true),
        nullptr);
    getButton(dual).setMidiLearn(this, learnData(P::Mode, 1.0f, 1.0f, false), nullptr);
    getButton(single).setMidiLearn(this, learnData(P::Mode, 0.0f, 0.0f, false), nullptr);

    panSlider->onValueChange = [this] { panMoved(); };
    getButton(tapA).onClick = [this] { tap(lineA); };
    getButton(tapB).onClick = [this] { tap(lineB); };
    // The mode and type handlers only write; onIdle sets which button is lit and which is
    // clickable from the value it reads back.
    getButton(dual).onClick = [this] { (void)setAudioProcessorParameterValue(P::Mode, 1.0f, true); };
    getButton(single).onClick = [this] { (void)setAudioProcessorParameterValue(P::Mode, 0.0f, true); };
    getButton(analog).onClick = [this] {
        (void)setAudioProcessorMetadataValue(Tavrel::DualDelay::Metadata::Model,
                                             Tavrel::Variant(Tavrel::DualDelay::Metadata::Value::ModelAnalog), true);
    };
    getButton(digital).onClick = [this] {
        (void)setAudioProcessorMetadataValue(Tavrel::DualDelay::Metadata::Model,
                                             Tavrel::Variant(Tavrel::DualDelay::Metadata::Value::ModelDigital), true);
    };

    bpmReadout->setLookAndFeel(&DigitalMonitorLookAndFeel::getInstance());
    for (int k : {tempoA, tempoB, timeA, timeB})
        getReadout(k).setColour(juce::Label::textColourId, Parts::screenTextColour());

    getButton(tapA).setTitle("Tap Tempo A");
    getButton(tapB).setTitle("Tap Tempo B");
    getReadout(timeA).setDescription("Delay Time Milliseconds");
    getReadout(timeB).setDescription("Delay Time Milliseconds");

    setResizable(referenceWidth, referenceHeight);
}

DualDelayComponent::~DualDelayComponent()
{
    // The read-outs go first (they stop listening to their knobs); the base never deletes the
    // controls it binds. The look-and-feel singleton outlives the buttons that point at it.
    for (auto& readout : readouts)
        readout.reset();
    bpmReadout->setLookAndFeel(nullptr);
    for (auto& button : buttons)
        button->setLookAndFeel(nullptr);
}

void DualDelayComponent::paint(juce::Graphics& g)
{
    // The centred placement keeps the picture's proportions, so in a panel of another shape it is
    // fitted inside and leaves margins. Without a valid picture nothing is painted here.
    if (background.isValid())
        g.drawImage(background, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, false);
}

// Feeds the click's time to the line's calculator and stops there until it reports a rate. A rate
// of 500 ms then becomes about 0.248 through timeValueOfTap and is written to DelayTimeA or
// DelayTimeB.
void DualDelayComponent::tap(int line)
{
    Tavrel::TapTempoCalculator& calculator = tapCalculator(line);
    if (!calculator.tapAsync(tapNow()))
        return;
    double const ms = static_cast<double>(static_cast<float>(calculator.getTapRateMillis()));
    (void)setAudioProcessorParameterValue(line == lineA ? P::DelayTimeA : P::DelayTimeB, timeValueOfTap(ms), true);
}

// Keeps the lines mirrored: with the slider at 0.25, PanA is set to 0.75 and PanB to 0.25, and the
// read-outs show L 25% and 25% R. A move thus changes both lines.
void DualDelayComponent::panMoved()
{
    float const a = static_cast<float>(panSlider->getValue());
    (void)setAudioProcessorParameterValue(P::PanA, 1.0f - a, true);
    (void)setAudioProcessorParameterValue(P::PanB, a, true);
}

// Derives the display state afresh from parameters and metadata, so automation, a loaded state and
// a click all show the same way. Sync and dual mode count as on from 0.5 upwards.
void DualDelayComponent::onIdle()
{
    bool const sync = getAudioProcessorParameterValue(P::BpmSync) >= 0.5f;
    float const mode = getAudioProcessorParameterValue(P::Mode);
    Tavrel::Variant const type = getAudioProcessorMetadataValue(Tavrel::DualDelay::Metadata::Model);
    // A type that is not a string counts as not analog, so DIGITAL is lit then; one of the two is
    // lit after every tick.
    bool const isAnalog = type.isString() && type.stringValue().equals(Tavrel::DualDelay::Metadata::Value::ModelAnalog);

    // The knobs of a pair lie on the same spot, so exactly one may be visible; otherwise the upper
    // one would catch the mouse for both.
    for (int k : {timeA, timeB})
    {
        getKnob(k).setVisible(!sync);
        getReadout(k).setVisible(!sync);
    }
    for (int k : {tempoA, tempoB})
    {
        getKnob(k).setVisible(sync);
        getReadout(k).setVisible(sync);
    }
    // The base read the knobs back without notification: the screen read-outs take the values.
    for (int k : sync ? std::array<int, 2>{tempoA, tempoB} : std::array<int, 2>{timeA, timeB})
        getReadout(k).synchronizeValue();
    // A tap writes a delay time, which is not on show while the note values are, so the buttons
    // are disabled and dimmed under sync.
    for (int b : {tapA, tapB})
    {
        getButton(b).setEnabled(!sync);
        getButton(b).setAlpha(sync ? dimmed : 1.0f);
    }

    bool const isDual = mode >= 0.5f;
    getButton(dual).setEnabled(!isDual);
    getButton(dual).setToggleState(isDual, juce::dontSendNotification);
    getButton(single).setEnabled(isDual);
    getButton(single).setToggleState(!isDual, juce::dontSendNotification);

    getButton(analog).setEnabled(!isAnalog);
    getButton(analog).setToggleState(isAnalog, juce::dontSendNotification);
    getButton(digital).setEnabled(isAnalog);
    getButton(digital).setToggleState(!isAnalog, juce::dontSendNotification);

    // Single mode only dims the B knobs. They are not disabled here, so the second line's settings
    // can still be changed before switching to dual.
    for (int k : {mixB, timeB, tempoB, feedbackB})
        getKnob(k).setAlpha(isDual ? 1.0f : dimmed);

    if (auto const* instance = getModuleInstance())
    {
        if (auto const* processor = instance->getProcessor(0))
        {
            float const t = processor->getBpm();
            // The text is rebuilt only when the tempo changed, to one decimal: 120 shows as 120.0.
            // NaN differs from itself, so while the tempo is NaN the text is set on every tick.
            if (t != tempoShown || std::isnan(t) || std::isnan(tempoShown))
            {
                tempoShown = t;
                bpmReadout->setText(juce::String(t, 1), juce::dontSendNotification);
            }
        }
    }

    // Each side shows its own parameter: the left inverts PanA, the right takes PanB. They agree
    // after panMoved, but can differ when the two are automated separately.
    float const panA = getAudioProcessorParameterValue(P::PanA);
    float const panB = getAudioProcessorParameterValue(P::PanB);
    panReadoutLeft->setText("L " + juce::String(percent(1.0f - panA)) + "%", juce::dontSendNotification);
    panReadoutRight->setText(juce::String(percent(panB)) + "% R", juce::dontSendNotification);

    // A pop-up read-out shown while its knob moves by automation follows it too.
    for (int k = 0; k < numKnobs; ++k)
    {
        if (readoutTable[k].onScreen)
            continue;
        double const value = getKnob(k).getValue();
        if (value != popupValues[static_cast<size_t>(k)])
        {
            getReadout(k).synchronizeValue();
            popupValues[static_cast<size_t>(k)] = value;
        }
    }
}

void DualDelayComponent::onResize()
{
    auto* helper = getResizeHelper();
    if (helper == nullptr)
        return;

    for (int k = 0; k < numKnobs; ++k)
        Parts::placeDrawn(*this, getKnob(k), knobCentres[k].x, knobCentres[k].y, Parts::controlShare);
    Parts::placeDrawn(*this, *powerButton, 1169, 50, Parts::controlShare);
    rimLamp->placeOn(*this);

    for (int i = 0; i < numCaptions; ++i)
    {
        juce::Label& caption = *captions[static_cast<size_t>(i)];
        // Only a caption the helper has no dimensions for gets the 120 × 32 start size; setting it
        // on every layout would overwrite the size the caption has by then.
        if (helper->getDimensions(caption) == nullptr)
            caption.setSize(120, 32);
        helper->setCenter(caption, captionCentres[i].x, captionCentres[i].y);
    }

    helper->setCenter(*bpmReadout, 684, 160);
    helper->setCenter(*panReadoutLeft, 528, 60);
    helper->setCenter(*panSlider, referenceWidth / 2, 60);
    helper->setCenter(*panReadoutRight, 712, 60);
    helper->setCenter(getButton(spillover), 1009, 49);
    helper->setCenter(getButton(analog), 555, 86);
    helper->setCenter(getButton(digital), 685, 86);
    helper->setCenter(getButton(single), 555, 123);
    helper->setCenter(getButton(dual), 685, 123);
    helper->setCenter(getButton(bpmSync), 620, 160);
    helper->setCenter(getButton(tapA), 555, 195);
    helper->setCenter(getButton(tapB), 685, 195);
    // Time and note-value read-outs share a spot, as their knobs do; line B is 16 units below line
    // A, level with its SUBDIVISION caption.
    for (int k : {timeA, tempoA})
        helper->setCenter(getReadout(k), 698, 228);
    for (int k : {timeB, tempoB})
        helper->setCenter(getReadout(k), 698, 244);

    // popupCentres holds 0, 0 for the screen read-outs, so they must be skipped here or they would
    // move to the corner.
    for (int k = 0; k < numKnobs; ++k)
        if (!readoutTable[k].onScreen)
            helper->setCenterPreservingSize(getReadout(k), popupCentres[k].x, popupCentres[k].y);

    float const fontHeight = Parts::labelReferenceFontHeight;
    helper->resizeLabelFont(*bpmReadout, fontHeight);
    for (int k : {timeA, timeB, tempoA, tempoB})
        helper->resizeLabelFont(getReadout(k), fontHeight);
    helper->resizeLabelFont(*panReadoutLeft, fontHeight);
    helper->resizeLabelFont(*panReadoutRight, fontHeight);
    for (auto& caption : captions)
        helper->resizeLabelFont(*caption, fontHeight);
}

// No control here depends on the slot, so the announcement is ignored.
void DualDelayComponent::onSlotIdChanged(int) {}
