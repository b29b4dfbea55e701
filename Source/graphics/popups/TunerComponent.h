#pragma once

#include "Source/graphics/popups/BasePopupComponent.h"
#include "models/utilities/GuitarTuner.h"
#include "tavrel_core/text/String.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/widgets/Meters.h"

/** The tuner pop-up ("TunerView", 880 × 419 reference units) over the picture "TunerView.png",
    which carries its captions: the note being played, a meter with a marker that turns to its
    in-tune picture near the centre, the output mute switch, the sensitivity knob (the session
    value "TunerSensitivity", 50 % to 150 %) and the reference frequency of A4.

    The window builds it hidden and toggles it; the close button and Escape hide it. Every tick
    while it shows it polls the application's tuner once (each smoothed reading advances the
    needle's smoothing by a step) and reads the mute switch and the knob back, so changes made
    elsewhere show within a tick. The reference is set on the message thread, where the tuner
    keeps its note table. Message thread only. */
class TunerComponent : public BasePopupComponent
{
public:
    static constexpr int referenceWidth = 880;
    static constexpr int referenceHeight = 419;
    /** The reference frequency's limits (Hz). */
    static constexpr double minimumReference = 200.0;
    static constexpr double maximumReference = 600.0;
    static constexpr int meterSteps = 400;

    explicit TunerComponent(SarvikAudioApplication& application);
    ~TunerComponent() override;

    /** Shows one poll of the tuner: its state for the note, its smoothed reading for the meter. */
    void showReading(Tavrel::GuitarTuner::State const& state, double smoothedReading);

    /** The reference field's text applied as Return applies it: one number that uses the whole
        text, limited to 200 … 600 Hz; any other text changes nothing. The field then shows the
        tuner's reference (whole hertz, cut) and gives its focus back to the pop-up. */
    void applyReferenceText();

    void paint(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;
    void onVisibilityChanged() override;

    // The controls, for the tests.
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    RasterSimpleTunerMeter& getMeter() noexcept { return meter; }
    juce::Label& getNoteLabel() noexcept { return noteLabel; }
    juce::TextEditor& getReferenceField() noexcept { return referenceField; }
    FilmStripIconButton& getMuteButton() noexcept { return muteButton; }
    FilmStripKnob& getSensitivityKnob() noexcept { return sensitivityKnob; }
    KnobListeningValueLabel& getSensitivityLabel() noexcept { return sensitivityLabel; }

private:
    double storedSensitivity() const;
    void showReference();

    Tavrel::GuitarTuner& tuner;
    Tavrel::String const sensitivityKey;
    juce::Image background;
    juce::TextButton closeButton;
    RasterSimpleTunerMeter meter;
    juce::Label noteLabel;
    juce::TextEditor referenceField;
    FilmStripIconButton muteButton;
    FilmStripKnob sensitivityKnob;
    KnobListeningValueLabel sensitivityLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerComponent)
};
