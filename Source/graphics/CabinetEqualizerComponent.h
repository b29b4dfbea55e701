#pragma once

#include "Source/SarvikAudioApplication.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <array>

/** One cabinet's three-band peak equalizer (564 × 200 reference units): per band an on switch
    and frequency, gain and Q knobs, each knob with a read-out that always shows. The controls are
    bound straight to the cabinet's host parameters (cabinet 1: 956 to 964 and 975 to 977; any
    other number: cabinet 2, 965 to 973 and 978 to 980); the idle tick reads them back and dims a
    band that is off. The panel's background takes no clicks: they reach what lies beneath it.
    Message thread only. */
class CabinetEqualizerComponent : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int numBands = 3;
    static constexpr int numKnobs = 9;
    static constexpr int referenceWidth = 564;
    static constexpr int referenceHeight = 200;
    static constexpr float offAlpha = 0.4f;

    CabinetEqualizerComponent(SarvikAudioApplication& application, int cabinetNumber, juce::String const& name);

    /** The read-out of knob k (0..8: frequencies, gains, Qs of bands 1, 2, 3). */
    static Tavrel::ParameterTextToValueMapper<double> mapperOfKnob(int knob);
    /** The host parameter of knob k (0..8) and of band b's switch (0..2) for the cabinet. */
    static int knobParameter(int cabinetNumber, int knob);
    static int bandParameter(int cabinetNumber, int band);

    void paint(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;

    int getCabinetNumber() const noexcept { return cabinetNumber; }
    FilmStripIconButton& getBandPowerButton(int band) { return bandPowerButtons[static_cast<size_t>(band)]; }
    FilmStripKnob& getBandKnob(int knob) { return bandKnobs[static_cast<size_t>(knob)]; }
    KnobListeningValueLabel& getBandValueLabel(int knob) { return bandValueLabels[static_cast<size_t>(knob)]; }

private:
    /** The host value, limited to [0, 1]; 0 for one that is not finite or missing. */
    float hostValue(int index) const;
    /** Sizes the component at the current scale, draws it at `drawnAt` of that and centres what is
        drawn at (cx, cy) reference units. */
    void placeScaled(juce::Component& component, float drawnAt, int centreX, int centreY);

    SarvikAudioApplication* application;
    std::array<FilmStripIconButton, numBands> bandPowerButtons;
    std::array<FilmStripKnob, numKnobs> bandKnobs;
    std::array<KnobListeningValueLabel, numKnobs> bandValueLabels;
    int cabinetNumber;

    JUCE_DECLARE_NON_COPYABLE(CabinetEqualizerComponent)
};
