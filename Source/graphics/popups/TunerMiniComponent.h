#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "models/utilities/GuitarTuner.h"
#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_gui_basics/widgets/Meters.h"

class SarvikAudioApplication;

/** The small tuner ("TunerMiniView", 72 × 104 reference units) the window can show over its
    tuner button instead of the pop-up: the note being played over a dot meter that turns green
    near the centre. Transparent apart from its children, it takes no clicks.

    The window shows it while the pop-up does not and the session value "TunerMiniVisibility" is
    true, and polls it then; each tick reads the tuner once. Message thread only. */
class TunerMiniComponent : public Tavrel::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int referenceWidth = 72;
    static constexpr int referenceHeight = 104;
    static constexpr int meterSteps = 100;

    /** Built hidden. */
    explicit TunerMiniComponent(SarvikAudioApplication& application);
    ~TunerMiniComponent() override;

    /** Shows one poll of the tuner: its state for the note, its smoothed reading for the meter. */
    void showReading(Tavrel::GuitarTuner::State const& state, double smoothedReading);

    void paint(juce::Graphics& g) override;
    void onIdle() override;
    void onResize() override;

    VectorSimpleTunerMeterV2& getMeter() noexcept { return meter; }
    juce::Label& getNoteLabel() noexcept { return noteLabel; }

private:
    Tavrel::GuitarTuner& tuner;
    VectorSimpleTunerMeterV2 meter;
    juce::Label noteLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerMiniComponent)
};
