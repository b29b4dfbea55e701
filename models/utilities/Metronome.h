#pragma once

#include "models/utilities/AudioPlayerMono.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"

#include <atomic>

namespace Tavrel
{

/** The click generator at the end of the signal path: adds a click to its input on every beat of
    the processor's tempo, with the accent click on the first beat of each bar of its time
    signature ("Signature" metadata, numerator "/" denominator; the denominator is the beat unit).

    Tempo, signature and level may change on any thread: they are published through atomics and
    taken over by the audio thread at the start of its next block (a tempo change, a rate change
    and a memory reset restart the bar with the accent). A beat lasts at least one sample and at
    most 2^30 samples, whatever the tempo. Blocks longer than the announced block size are
    rendered in pieces of the click buffer's size. */
class Metronome : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum Value : int
        {
            Status = 0,
            Level = 1
        };
    };

    struct Metadata
    {
        static String const Bpm;
        static String const Signature;
    };

    static constexpr int minimumBeatsPerBar = 1;
    static constexpr int maximumBeatsPerBar = 64;
    static constexpr int maximumBeatLength = 1 << 30;

    Metronome(String const& name, float sampleRate);
    ~Metronome() override = default;

    int getBeatsPerBar() const noexcept { return beatsPerBar.load(std::memory_order_relaxed); }
    int getBeatUnit() const noexcept { return beatUnit.load(std::memory_order_relaxed); }
    /** Whole samples per beat, and the fraction that the scheduler carries from beat to beat. */
    int getBeatLength() const noexcept;
    double getBeatLengthFraction() const noexcept;
    double getLevelGain() const noexcept { return levelGain.load(std::memory_order_relaxed); }

    /** Beats per bar, the separator, the beat unit ("4/4" with "/"). */
    String getSignatureAsString(String const& separator) const;

    /** The samples L of one beat (before the limits) for a rate, a beat unit and a tempo. */
    static double computeBeatLength(float sampleRate, int beatUnit, float bpm) noexcept;

    /** Audio side: n samples of clicks (no input) into buffer, scaled by the level. */
    void fillBufferWithMetronomeAudioData(double* buffer, int n) noexcept;

    AudioPlayerMono<double> const& getAccentPlayer() const noexcept { return accentPlayer; }
    AudioPlayerMono<double> const& getBeatPlayer() const noexcept { return beatPlayer; }
    int getClickBufferCapacity() const noexcept { return clickBuffer.getCapacity(); }

    void onParameterValueChange(int index, float value) override;
    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override;
    void onMetadataValueChange(String const& key, Variant const& value) override;

protected:
    void onBpmChange(float newBpm) override;
    void onSampleRateChange(float newRate) override;
    using ProgrammableSpecializedAudioProcessor<double>::onSampleRateChange;
    void onBlockSizeChange(int newSize) override;
    using ProgrammableSpecializedAudioProcessor<double>::onBlockSizeChange;
    void onMemoryReset() override;

    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;

private:
    /** Whether text reads as two numbers around exactly one "/"; their integer parts if so. */
    static bool parseSignature(String const& text, int& numerator, int& denominator);
    void publishBeatLength();
    void restartBar() noexcept;
    void takeOverSettings() noexcept;

    AudioPlayerMono<double> accentPlayer;
    AudioPlayerMono<double> beatPlayer;
    AudioPlayerMono<double>* soundingPlayer;

    // Audio side.
    int beatLength;
    double beatLengthFraction = 0.0;
    double fractionCarry = 0.0;
    int beatCount = 0;
    int samplesToNextBeat = 0;
    unsigned restartsTaken = 0;

    // Published by the setters.
    std::atomic<double> beatLengthSamples;
    std::atomic<unsigned> restartRequests{0};
    std::atomic<int> beatsPerBar{4};
    std::atomic<int> beatUnit{4};
    std::atomic<double> levelGain{1.0};

    TemporaryBufferHolder<double, 1, StandardAllocator> clickBuffer;
};

} // namespace Tavrel
