#pragma once

#include "Source/SarvikAudioApplication.h"
#include "Source/graphics/popups/InputLevelListenerComponent.h"
#include "Source/graphics/popups/TransposeSettingsComponent.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/widgets/Meters.h"

#include <array>

/** The controls that stay on screen whatever module view is active: the input, gate and output
    knobs with their read-outs, the four level meters at the window's edges, the input calibration
    button with its pop-up and the five module switches. It covers the whole window (1600 × 900
    reference units), paints nothing and lets clicks on its empty area through to the views
    beneath.

    A click on a module switch shows its view; with the command key (Ctrl on Linux) it switches
    the switch's section on or off instead, inside one host gesture. Every idle tick reads the
    knobs, switch states and meters back from the application, so automation, MIDI and presets
    show within one tick. Message thread only. */
class FooterComponent : public Tavrel::juce_ext::AudioApplicationEditor, public juce::ActionListener
{
public:
    /** The module views, in the order of the switches. */
    enum View : int
    {
        StompboxesView = 0,
        AmplifierView = 1,
        CabinetView = 2,
        EqualizerView = 3,
        EffectsView = 4,
        numViews = 5
    };

    /** What the footer needs of the editor window: the module view on show, and showing another. */
    class Window
    {
    public:
        virtual ~Window() = default;
        virtual int getActiveView() const = 0;
        virtual void setActiveView(int view) = 0;
    };

    /** The host parameter that switches each view's section on and off. */
    static constexpr std::array<int, numViews> sectionParameters{
        SarvikAudioApplication::Parameter::StompsStatus, SarvikAudioApplication::Parameter::AmplifierStatus,
        SarvikAudioApplication::Parameter::CabinetStatus, SarvikAudioApplication::Parameter::GEQStatus,
        SarvikAudioApplication::Parameter::EffectsStatus};

    /** A section counts as on from this value of its parameter up. */
    static constexpr float sectionOnThreshold = 0.5f;
    /** The alpha of the switch of a section that is off. */
    static constexpr float switchedOffAlpha = 0.4f;
    /** The switches' image grows by this while the mouse is over them. */
    static constexpr float switchHoverGrowth = 1.1f;

    FooterComponent(SarvikAudioApplication& application, juce::String const& name);
    ~FooterComponent() override;

    /** The window the switches show their views in; null (the default) shows none. Not owned. */
    void setWindow(Window* window) { this->window = window; }

    /** What a meter shows for an envelope: the envelope over the scaling, limited to [0, 1], on a
        curve that spreads the low levels, 9x / (8x + 1); a non-finite envelope shows nothing. */
    static float meterDisplayValue(float envelope, float scaling);

    void paint(juce::Graphics&) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void onIdle() override;
    void onResize() override;
    /** Ignores every action message. */
    void actionListenerCallback(juce::String const& message) override;

    // The controls, for the window and the tests.
    FilmStripToggleButton& getModuleSwitch(int view) { return *moduleSwitches[static_cast<size_t>(view)]; }
    FilmStripKnob& getInputKnob() { return inputKnob; }
    FilmStripKnob& getOutputKnob() { return outputKnob; }
    FilmStripKnob& getGateKnob() { return gateKnob; }
    KnobListeningValueLabel& getInputValueLabel() { return inputValueLabel; }
    KnobListeningValueLabel& getOutputValueLabel() { return outputValueLabel; }
    KnobListeningValueLabel& getGateValueLabel() { return gateValueLabel; }
    juce::Label& getGateCaption() { return gateCaption; }
    juce::TextButton& getCalibrationButton() { return calibrationButton; }
    VectorVerticalMeter& getInputMeterLeft() { return inputMeterLeft; }
    VectorVerticalMeter& getInputMeterRight() { return inputMeterRight; }
    VectorVerticalMeter& getOutputMeterLeft() { return outputMeterLeft; }
    VectorVerticalMeter& getOutputMeterRight() { return outputMeterRight; }
    InputLevelListenerComponent& getInputCalibrationPopup() { return inputCalibrationPopup; }
    TransposeSettingsComponent& getTransposePopup() { return transposePopup; }

private:
    /** Grows a switch's image while the mouse is over it. */
    struct HoverGrowth : juce::MouseListener
    {
        explicit HoverGrowth(FooterComponent& f) : footer(f) {}
        void mouseEnter(juce::MouseEvent const& e) override { footer.setSwitchHovered(e.eventComponent, true); }
        void mouseExit(juce::MouseEvent const& e) override { footer.setSwitchHovered(e.eventComponent, false); }
        FooterComponent& footer;
    };

    int viewOfSwitch(juce::Component const* component) const;
    void setSwitchHovered(juce::Component* component, bool hovered);
    void layoutSwitch(int view);
    /** Sizes the component to its reference size at the current scale, draws it at `drawnAt` of
        that (a scale about its origin) and centres what is drawn at (cx, cy) reference units. */
    void placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY);
    float hostParameterValue(int index) const;

    SarvikAudioApplication& application;
    Window* window = nullptr;
    Tavrel::String const inputLevelKey{SarvikAudioApplication::Metadata::Session::InputLevel};

    juce::Label gateCaption;
    juce::TextButton calibrationButton;
    FilmStripToggleButton stompboxSwitch;
    FilmStripToggleButton amplifierSwitch;
    FilmStripToggleButton cabinetSwitch;
    FilmStripToggleButton equalizerSwitch;
    FilmStripToggleButton effectsSwitch;
    FilmStripKnob inputKnob;
    FilmStripKnob outputKnob;
    FilmStripKnob gateKnob;
    VectorVerticalMeter inputMeterLeft;
    VectorVerticalMeter outputMeterLeft;
    VectorVerticalMeter inputMeterRight;
    VectorVerticalMeter outputMeterRight;
    KnobListeningValueLabel inputValueLabel;
    KnobListeningValueLabel outputValueLabel;
    KnobListeningValueLabel gateValueLabel;
    InputLevelListenerComponent inputCalibrationPopup;
    TransposeSettingsComponent transposePopup;

    std::array<FilmStripToggleButton*, numViews> moduleSwitches;
    std::array<bool, numViews> switchHovered{};
    HoverGrowth hoverGrowth{*this};

    JUCE_DECLARE_NON_COPYABLE(FooterComponent)
};
