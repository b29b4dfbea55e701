/*
 * Runs the bar of controls laid over the module views: view switches, level and gate knobs, meters
 * and two popups. On each idle tick it reads the active view, the host parameters, the stored
 * input level and the meter envelopes into the controls, without notification where a control
 * could answer. User changes leave by three ways: the output and gate knobs through their
 * parameter bindings, the input knob through sliderValueChanged into the session metadata, and the
 * switches through buttonClicked, which changes the view or turns a section on or off. The
 * switches, their parameters, positions and hover flags share the view number as index. Layout is
 * in reference units of a full page, and a hover change lays out just the switch concerned.
 */
#include "Source/graphics/FooterComponent.h"

#include "Source/core/SarvikApplicationHooks.h"
#include "Source/graphics/PanelControls.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/BinaryResources.h"

#include <cmath>

namespace
{
using Parameter = SarvikAudioApplication::Parameter;

constexpr int knobFrames = 129;
constexpr int referenceWidth = 1600;
constexpr int referenceHeight = 900;

// Layout, in reference units.
constexpr float switchDrawnAt = 0.475f;
constexpr int switchCentreY = 820;
// The switches stand 128 units apart. The gate knob at 480 is one more step to the left, so the
// six together are centred on 800, the middle of the page.
constexpr std::array<int, FooterComponent::numViews> switchCentreX{608, 736, 864, 992, 1120};
constexpr int knobCentreY = 820;
constexpr int inputKnobCentreX = 84;
// Mirrors the input knob at 84 about the page's middle, which gives 1516.
constexpr int outputKnobCentreX = referenceWidth - 84;
constexpr int gateKnobCentreX = 480;
constexpr float levelKnobDrawnAt = 0.5f;
constexpr float gateKnobDrawnAt = 0.4f;
constexpr int meterWidth = 8;
constexpr int meterHeight = 360;
// One step per reference unit of the meter's height.
constexpr int meterSteps = 360;

/** Normalised gate thresholds up to this read "OFF". */
constexpr double gateOffLimit = 1.0e-9;

// The middle of the knob reads 0.0 dB whatever the range. At 0.75 a range of 12 reads 6.0 dB and a
// range of 24 reads 12.0 dB.
Tavrel::ParameterTextToValueMapper<double> levelMapper(double range)
{
    return Tavrel::ParameterTextToValueMapper<double>(-range, range, Tavrel::ScaleType::Linear, 1, "dB");
}

/** "OFF" at the bottom; above it the threshold in force, on the gates' own −90 to 0 dB. */
Tavrel::ParameterTextToValueMapper<double> gateMapper()
{
    Tavrel::PointersArray<Tavrel::ParameterRangeSlice<double>> slices;
    // Both ends of this slice's decibel range are -90, so the whole slice stands for one value,
    // the lowest threshold.
    slices.add(new Tavrel::LabeledParameterRangeSlice<double>(0.0, gateOffLimit, false, "OFF",
                                                              Tavrel::Range<double>(-90.0, -90.0)));
    // Starts where the OFF slice stops, so the two cover 0 to 1 without a gap; the top of the knob
    // reads 0.0 dB.
    slices.add(new Tavrel::NumericParameterRangeSlice<double>(gateOffLimit, 1.0, true,
                                                              Tavrel::Range<double>(-90.0, 0.0), "dB", "%.1f"));
    return Tavrel::ParameterTextToValueMapper<double>(slices);
}

void setUpMidiLearn(MidiConfigurableControl& control, SarvikAudioApplication& application, int parameterIndex)
{
    PanelControls::setUpMidiLearn(control, &application, parameterIndex);
}
} // namespace

// The order in moduleSwitches is the view number: stompbox 0, amplifier 1, cabinet 2, equalizer 3,
// effects 4. sectionParameters and switchCentreX are read with the same index, so a change of
// order must be made in all of them together.
FooterComponent::FooterComponent(SarvikAudioApplication& app, juce::String const& name)
    : AudioApplicationEditor(app, name),
      application(app),
      gateCaption({}, "GATE"),
      calibrationButton("LEARN"),
      stompboxSwitch(BinaryResources::getImage("ButtonStompModule.png"), false, {}),
      amplifierSwitch(BinaryResources::getImage("ButtonAmpModule.png"), false, {}),
      cabinetSwitch(BinaryResources::getImage("ButtonCabModule.png"), false, {}),
      equalizerSwitch(BinaryResources::getImage("ButtonEqModule.png"), false, {}),
      effectsSwitch(BinaryResources::getImage("ButtonFxModule.png"), false, {}),
      inputKnob(BinaryResources::getImage("KnobDefault.png"), knobFrames, false, {}),
      outputKnob(BinaryResources::getImage("KnobDefault.png"), knobFrames, false, {}),
      gateKnob(BinaryResources::getImage("KnobDefaultWhite.png"), knobFrames, false, {}),
      inputMeterLeft(SarvikLookAndFeelImpl::getThemePrimaryColour(),
                     SarvikLookAndFeelImpl::getThemeSecondaryColour().withBrightness(0.2f), meterSteps, {}),
      outputMeterLeft(SarvikLookAndFeelImpl::getThemePrimaryColour(),
                      SarvikLookAndFeelImpl::getThemeSecondaryColour().withBrightness(0.2f), meterSteps, {}),
      inputMeterRight(SarvikLookAndFeelImpl::getThemePrimaryColour(),
                      SarvikLookAndFeelImpl::getThemeSecondaryColour().withBrightness(0.2f), meterSteps, {}),
      outputMeterRight(SarvikLookAndFeelImpl::getThemePrimaryColour(),
                       SarvikLookAndFeelImpl::getThemeSecondaryColour().withBrightness(0.2f), meterSteps, {}),
      inputValueLabel(nullptr),
      outputValueLabel(nullptr),
      gateValueLabel(nullptr),
      inputCalibrationPopup(app),
      transposePopup(app),
      moduleSwitches{&stompboxSwitch, &amplifierSwitch, &cabinetSwitch, &equalizerSwitch, &effectsSwitch}
{
    // Only the controls take the mouse: clicks on the empty area reach the views beneath.
    setInterceptsMouseClicks(false, true);

    for (auto* s : moduleSwitches)
    {
        s->setMouseWheelSensitivity(0.0f);
        s->setBackgroundColors(juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                               SarvikLookAndFeelImpl::getDefaultCornerSize());
        // The listener hears the switch's own mouse events; false leaves out those of nested
        // children. The destructor takes it off again.
        s->addMouseListener(&hoverGrowth, false);
    }

    // A learned controller turns the section on or off through its host parameter, as a click with
    // the command key does. It does not change the view, which is what a plain click is for.
    for (int view = 0; view < numViews; ++view)
        setUpMidiLearn(getModuleSwitch(view), application, sectionParameters[static_cast<size_t>(view)]);
    setUpMidiLearn(gateKnob, application, Parameter::NoiseGateThreshold);
    setUpMidiLearn(outputKnob, application, Parameter::OutputLevel);

    gateCaption.setFont(SarvikLookAndFeelImpl::Fonts::getDefaultFont().withHeight(11.0f));
    gateCaption.setJustificationType(juce::Justification::centred);
    gateCaption.setSize(120, 16);

    // The switches and the input knob are listened to, not bound, because their changes need
    // handling here: buttonClicked decides between view and section, and sliderValueChanged stores
    // the input level. The output and gate knobs are bound to their parameters and need no code
    // for their changes.
    for (auto* s : moduleSwitches)
        addMakeVisibleAndListen(*s, -1);
    addAndMakeVisible(gateCaption);
    addMakeVisibleAndListen(inputKnob, -1);
    addMakeVisibleAndBind(outputKnob, Parameter::OutputLevel, -1);
    addMakeVisibleAndBind(gateKnob, Parameter::NoiseGateThreshold, -1);

    // The same knob travel covers ±12 dB at the input and ±24 dB at the output.
    inputKnob.attachValueLabel(&inputValueLabel, levelMapper(12.0));
    outputKnob.attachValueLabel(&outputValueLabel, levelMapper(24.0));
    gateKnob.attachValueLabel(&gateValueLabel, gateMapper());

    addMakeVisibleAndListen(calibrationButton, -1);
    // Added without being made visible, so the read-outs start hidden.
    for (auto* label : {&inputValueLabel, &outputValueLabel, &gateValueLabel})
        addChildComponent(label);
    for (auto* meter : {&inputMeterLeft, &outputMeterLeft, &inputMeterRight, &outputMeterRight})
    {
        addAndMakeVisible(meter);
        // The meters only display, so they are disabled as controls.
        meter->setEnabled(false);
        // Tells JUCE that the meter fills its whole area, so a meter repaint does not also redraw
        // what lies behind it. The meter must therefore leave no pixel unpainted.
        meter->setOpaque(true);
        meter->setSize(meterWidth, meterHeight);
    }
    // Added last, so that the popups lie in front of the controls when shown; both start hidden.
    addChildComponent(inputCalibrationPopup);
    addChildComponent(transposePopup);

    calibrationButton.setSize(48, 24);
    calibrationButton.setTitle("Input Level Listener View");
    // The switches are pictures without text, so these titles are what a screen reader has to name
    // them by.
    stompboxSwitch.setTitle("Stompboxes View");
    amplifierSwitch.setTitle("Amplifier View");
    cabinetSwitch.setTitle("Cabinet View");
    equalizerSwitch.setTitle("Equalizer View");
    effectsSwitch.setTitle("Effects View");
    inputKnob.setTitle("Input Level");

    setReferenceSize(referenceWidth, referenceHeight);
}

FooterComponent::~FooterComponent()
{
    // Taken off while switches and listener both still exist, so neither can be left with a
    // dangling pointer, whichever is destroyed first.
    for (auto* s : moduleSwitches)
        s->removeMouseListener(&hoverGrowth);
}

// Turns an envelope into a bar height of 0..1 with a curve that lifts quiet signals: 0.01 shows as
// 0.09 / 1.08, about 0.08, 0.1 as 0.9 / 1.8 = 0.5, and 1 as 9 / 9 = 1.
float FooterComponent::meterDisplayValue(float envelope, float scaling)
{
    float const x = envelope / scaling;
    // NaN, infinity, zero and negative values show an empty meter. This also covers a scaling of
    // 0, where the division gives infinity or NaN.
    if (!std::isfinite(x) || !(x > 0.0f))
        return 0.0f;
    // Anything above full scale is held at 1, which keeps the result from passing 1.
    float const level = std::fmin(x, 1.0f);
    return 9.0f * level / (8.0f * level + 1.0f);
}

// Draws nothing, so the view beneath stays visible between the controls.
void FooterComponent::paint(juce::Graphics&) {}

void FooterComponent::actionListenerCallback(juce::String const&) {}

float FooterComponent::hostParameterValue(int index) const
{
    auto const& parameters = application.getParameters();
    // An index outside the list reads as 0; without the check a null parameter would be
    // dereferenced.
    return index >= 0 && index < parameters.size() ? parameters[index]->getValue() : 0.0f;
}

void FooterComponent::sliderValueChanged(juce::Slider* slider)
{
    // The input level lives in the session metadata, not in a host parameter. onIdle reads the
    // same key back, so the knob follows a loaded session too.
    if (slider == &inputKnob)
        (void)application.setSessionMetadataValue(inputLevelKey, Tavrel::Variant(inputKnob.getValue()));
}

void FooterComponent::buttonClicked(juce::Button* button)
{
    int const view = viewOfSwitch(button);
    if (view >= 0)
    {
        // A plain click selects the view and leaves the section's state alone. With the command
        // key, which is Ctrl outside macOS, the code below flips the section and the view stays.
        if (!juce::ModifierKeys::currentModifiers.isCommandDown())
        {
            if (window != nullptr)
                window->setActiveView(view);
            repaint();
            return;
        }
        auto const& parameters = application.getParameters();
        int const index = sectionParameters[static_cast<size_t>(view)];
        if (index < 0 || index >= parameters.size())
            return;
        juce::AudioProcessorParameter* parameter = parameters[index];
        // Uses the same threshold as onIdle, so a click always reverses the state the switch
        // shows: a value at or above it goes to 0, one below it to 1.
        float const next = parameter->getValue() >= sectionOnThreshold ? 0.0f : 1.0f;
        // The host needs the change inside a gesture to record it as one complete user edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(next);
        parameter->endChangeGesture();
        return;
    }
    // Opens or closes the popup; the button's own lit state is set from the popup's visibility on
    // the next idle tick.
    if (button == &calibrationButton)
        inputCalibrationPopup.setVisible(!inputCalibrationPopup.isVisible());
}

void FooterComponent::onIdle()
{
    // Without a window the view is -1, which matches no switch, so none is lit.
    int const activeView = window != nullptr ? window->getActiveView() : -1;
    for (int view = 0; view < numViews; ++view)
    {
        FilmStripToggleButton& s = getModuleSwitch(view);
        bool const on = hostParameterValue(sectionParameters[static_cast<size_t>(view)]) >= sectionOnThreshold;
        // Two states share one switch: opacity shows whether the section is on, the toggle picture
        // whether its view is open. A section can thus be dimmed and still be the one in view.
        s.setAlpha(on ? 1.0f : switchedOffAlpha);
        s.setToggleState(view == activeView, juce::dontSendNotification);
    }

    Tavrel::Variant const& inputLevel = application.getSessionMetadataValue(inputLevelKey);
    // With no number stored the knob stays where it is instead of jumping to 0.
    if (inputLevel.isNumeric())
        inputKnob.setValue(SarvikApplicationHooks::floatOf(inputLevel), juce::dontSendNotification);
    outputKnob.setValue(hostParameterValue(Parameter::OutputLevel), juce::dontSendNotification);
    gateKnob.setValue(hostParameterValue(Parameter::NoiseGateThreshold), juce::dontSendNotification);

    // The input envelopes are divided by this factor before display; the output ones use 1, so an
    // output envelope of 1 fills the meter.
    float const inputScaling = SarvikAudioApplication::inputMeterScalingFactor;
    inputMeterLeft.setValue(
        meterDisplayValue(application.getMeterEnvelope(SarvikAudioApplication::InputMeterLeft), inputScaling));
    inputMeterRight.setValue(
        meterDisplayValue(application.getMeterEnvelope(SarvikAudioApplication::InputMeterRight), inputScaling));
    outputMeterLeft.setValue(
        meterDisplayValue(application.getMeterEnvelope(SarvikAudioApplication::OutputMeterLeft), 1.0f));
    outputMeterRight.setValue(
        meterDisplayValue(application.getMeterEnvelope(SarvikAudioApplication::OutputMeterRight), 1.0f));

    // The popup's visibility is the single record of calibration being open, so the button is
    // right however the popup was closed. Its idle work runs just while it shows.
    bool const calibrating = inputCalibrationPopup.isVisible();
    calibrationButton.setToggleState(calibrating, juce::dontSendNotification);
    if (calibrating)
        inputCalibrationPopup.idle(false);
    // Nothing while hidden, which it stays unless its owner shows it.
    transposePopup.idle(false);
}

// Returns the view number, or -1 for any other component; buttonClicked relies on the -1 to go on
// to the calibration button.
int FooterComponent::viewOfSwitch(juce::Component const* component) const
{
    for (int view = 0; view < numViews; ++view)
        if (component == moduleSwitches[static_cast<size_t>(view)])
            return view;
    return -1;
}

void FooterComponent::setSwitchHovered(juce::Component* component, bool hovered)
{
    int const view = viewOfSwitch(component);
    // A repeated report of the same state stops here and costs no layout.
    if (view < 0 || switchHovered[static_cast<size_t>(view)] == hovered)
        return;
    // Stored before the layout, because layoutSwitch reads the flag to choose the size.
    switchHovered[static_cast<size_t>(view)] = hovered;
    layoutSwitch(view);
}

void FooterComponent::placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY)
{
    PanelControls::placeScaled(getResizeHelper(), component, drawnAt, centreX, centreY);
}

void FooterComponent::layoutSwitch(int view)
{
    // Growth is applied to the fixed base scale, not to the current size, so repeated hovering
    // cannot build up. The centre stays the same and the switch grows evenly around it.
    float const growth = switchHovered[static_cast<size_t>(view)] ? switchHoverGrowth : 1.0f;
    placeScaled(getModuleSwitch(view), switchDrawnAt * growth, switchCentreX[static_cast<size_t>(view)], switchCentreY);
}

void FooterComponent::onResize()
{
    ResizeHelper* helper = getResizeHelper();
    if (helper == nullptr)
        return;
    // Goes through the hover flags, so a switch under the mouse keeps its larger size when the
    // window is resized.
    for (int view = 0; view < numViews; ++view)
        layoutSwitch(view);
    placeScaled(inputKnob, levelKnobDrawnAt, inputKnobCentreX, knobCentreY);
    placeScaled(outputKnob, levelKnobDrawnAt, outputKnobCentreX, knobCentreY);
    placeScaled(gateKnob, gateKnobDrawnAt, gateKnobCentreX, knobCentreY);
    helper->setCenter(calibrationButton, 142, 820);
    helper->setCenter(gateCaption, gateKnobCentreX, 844);
    helper->resizeLabelFont(gateCaption, 12.0f);
    // The read-outs stand above their knobs: 820 - 764 = 56 units for the levels and 54 for the
    // smaller gate knob.
    helper->setCenterPreservingSize(inputValueLabel, inputKnobCentreX, 764);
    helper->setCenterPreservingSize(outputValueLabel, outputKnobCentreX, 764);
    helper->setCenterPreservingSize(gateValueLabel, gateKnobCentreX, 766);
    // Each pair of meters stands 10 units apart, which leaves a gap of 2 between bars 8 wide. The
    // output pair at 1506 and 1516 mirrors the input pair at 94 and 84. All four run from y 270 to
    // 630, centred on 450.
    helper->setCenter(inputMeterLeft, 84, referenceHeight / 2);
    helper->setCenter(inputMeterRight, 94, referenceHeight / 2);
    helper->setCenter(outputMeterLeft, 1506, referenceHeight / 2);
    helper->setCenter(outputMeterRight, 1516, referenceHeight / 2);
    // The popups are placed even while hidden, so they are in the right spot as soon as they are
    // shown.
    helper->setCenter(inputCalibrationPopup, referenceWidth / 2, referenceHeight / 2);
    helper->setCenter(transposePopup, referenceWidth / 2, referenceHeight / 2);
}
