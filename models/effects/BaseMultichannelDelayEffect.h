#pragma once

#include "models/effects/NoteValueTable.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_dsp/delay/DelayLine.h"

namespace Tavrel
{

/** Base of the delay effects: a processor with one delay line per channel and the parameters
    every delay shares. It turns them into a delay length in samples (both lines always get the
    same length here; a derived class may set them apart), keeps the levels for the derived
    class's processing, and tells the framework how long the delay rings after it is switched
    off, so that with "Tail Spillover" on its repeats die away instead of stopping dead. It does
    not process audio: derived classes implement the processing hooks and extend the parameter
    handling through onBaseParameterValueChange() and onDelayChanged().

    | 0 | "Status"         | 0..1             | 1.0 | on at 0.5 and above                      |
    | 1 | "Delay Time"     | min..max delay   | 0.5 | milliseconds, while BPM sync is off      |
    | 2 | "Delay Tempo"    | 0..1             | 0.5 | note value (tempo table), while sync on  |
    | 3 | "BPM Sync"       | 0..1             | 0.0 | on at 0.5 and above                      |
    | 4 | "Feedback"       | 0..1             | 0.5 |                                          |
    | 5 | "Dry Level"      | 0..1             | 1.0 |                                          |
    | 6 | "Wet Level"      | 0..1             | 0.5 |                                          |
    | 7 | "Tail Spillover" | 0..1             | 0.0 | on at 0.5 and above                      |

    A derived class passes its total parameter count and registers its own from index 8.

    Allocation: the lines are sized for the maximum "Delay Time" at construction and again at
    every rate change (the host's prepare), so delay changes within the "Delay Time" range never
    allocate. A tempo-synced delay is not limited to that range (three whole notes last 6 s at
    120 BPM) and grows the lines when it does not fit; growing clears them. */
template <typename T, int N, template <typename> class Line>
class BaseMultichannelDelayEffect : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            DelayTime = 1,
            DelayTempo = 2,
            BpmSync = 3,
            Feedback = 4,
            DryLevel = 5,
            WetLevel = 6,
            TailSpillover = 7,
            count = 8
        };
    };

    using ProcessingMode = AudioProcessor::ProcessingMode;

    static constexpr int numChannels = N;
    /** The tempo table: note lengths in whole notes (NoteValueTable). */
    static constexpr int tempoTableSize = NoteValueTable::size;
    static constexpr float const (&tempoFractions)[tempoTableSize] = NoteValueTable::fractions;
    /** The longest tail handed to the framework, milliseconds. */
    static constexpr float maximumTailMs = 120000.0f;

    /** Builds the processor (N inputs, N outputs), the lines at the rate set to the maximum
        delay, registers parameters 0 to 7 and applies every parameter's current value. */
    BaseMultichannelDelayEffect(String const& name, int parameterCount, double minimumDelayMs, double maximumDelayMs,
                                float sampleRate);
    ~BaseMultichannelDelayEffect() override;

    /** Sets every line to max(0, samples) samples, refreshes the tail length, then calls
        onDelayChanged(samples) with the argument as given. */
    virtual void setDelay(int samples);

    /** Hands the ring-out time to the framework: four delay periods for every repeat above
        −120 dB, counting the first, at most 120 s; the tail is followed by bypass, and a tail
        already running keeps its elapsed count. */
    virtual void refreshTailSpilloverLength();

    /** The tempo-table entry a normalised "Delay Tempo" value selects: trunc(21 × v), with 21
        (v = 1) taken as 20. */
    static int tempoIndex(float normalised) { return NoteValueTable::index(normalised); }

    /** The delay in samples at the current rate and tempo for a normalised "Delay Tempo" value;
        0 when not a positive int. */
    int tempoDelaySamples(float normalised) const;

    /** The delay in samples at the current rate for a normalised "Delay Time" value. */
    int timeDelaySamples(float normalised) const;

    /** The tail length that refreshTailSpilloverLength() hands over, milliseconds. */
    float computeTailSpilloverMs() const;

    Line<T> const& getDelayLine(int channel) const noexcept { return delayLines[channel]; }
    double getFeedback() const noexcept { return feedback; }
    double getWetLevel() const noexcept { return wetLevel; }
    double getDryLevel() const noexcept { return dryLevel; }
    bool isBpmSyncOn() const noexcept { return bpmSync; }
    double getMinimumDelayMs() const noexcept { return minimumDelayMs; }
    double getMaximumDelayMs() const noexcept { return maximumDelayMs; }

protected:
    void onSampleRateChange(float rate) override;
    void onMemoryReset() override;
    void onMemoryCopy(AudioComponent const& other) override;
    void onMemoryCopyForCrossfade(AudioComponent const& other) override;
    bool onMemoryCopyForCrossfadeStep(AudioComponent const& other, bool first, int samples) override;
    void onBpmChange(float bpm) override;
    void onMasterProcessingModeAboutToChange(typename ProcessingMode::Value mode, bool immediate) override;

    /** Applies the shared parameters; a derived class handles its own (index 8 on) through
        onBaseParameterValueChange() or by overriding this and calling it. */
    void onParameterValueChange(int index, float value) override;

    /** Runs first for every parameter change; returns true when it has handled the change
        completely (the base then does nothing). The base returns false. */
    virtual bool onBaseParameterValueChange(int index, float value) { return false; }

    /** Called at the end of every setDelay() with its argument. */
    virtual void onDelayChanged(int samples) {}

    /** Room in every line for the maximum "Delay Time" at the lines' current rate. */
    void reserveMaximumDelay();

    /** The tail for the first line's delay and a loop gain: four periods for every repeat the wet
        level keeps above −120 dB, at most maximumTailMs, milliseconds. */
    float tailMsForLoopGain(float gain) const;

    Line<T> delayLines[N];
    double feedback = 0.5;
    double wetLevel = 0.5;
    double dryLevel = 1.0;
    bool bpmSync = false;

private:
    double minimumDelayMs;
    double maximumDelayMs;
};

extern template class BaseMultichannelDelayEffect<double, 2, DelayLine>;

} // namespace Tavrel
