#pragma once

#include "models/common/PendingParameterChanges.h"
#include "models/dynamics/Compressor.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/text/String.h"

#include <atomic>

namespace Tavrel
{

/** The compressor stomp box ("Comp"): one channel keyed on itself through a Compressor<double>,
    then a make-up gain. Parameters (linear ranges, both ends included):

    | 0 "Status"      | 0 … 1       | 1.0 | normal at 0.5 and above, bypassed below |
    | 1 "Threshold"   | −24 … 6 dB  | 1.0 | 6 dB                                    |
    | 2 "Ratio"       | 1 … 4       | 0.5 | 2.5:1, the core's slope is 1 / ratio    |
    | 3 "Attack"      | 1 … 20 ms   | 1.0 | 20 ms                                   |
    | 4 "Release"     | 50 … 500 ms | 1.0 | 500 ms                                  |
    | 5 "Makeup Gain" | −18 … 18 dB | 0.5 | 0 dB                                    |

    The constructor ends with a program reload, so the pedal runs on those defaults from the start.
    The make-up gain is applied to the whole block after it has been compressed.

    Threads: parameter hooks may run on any thread. They post the core's settings for the audio
    thread, which hands changed ones to the core at the start of each block (the make-up gain is an
    atomic read once a block), so a change takes effect from the next block without touching the
    envelope. Processing allocates and locks nothing. */
class SimpleCompressor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Threshold = 1,
            Ratio = 2,
            Attack = 3,
            Release = 4,
            MakeupGain = 5,
            count = 6
        };
    };

    SimpleCompressor(String const& name, float sampleRate);
    ~SimpleCompressor() override = default;

    /** The compressor core as the audio thread last configured it. */
    Compressor<double> const& getCompressor() const noexcept { return compressor; }

    /** The linear make-up gain. */
    double getMakeupGain() const noexcept { return makeupGain.load(std::memory_order_relaxed); }

protected:
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;

    void onParameterValueChange(int index, float normalisedValue) override;
    void onSampleRateChange(float sampleRate) override;
    void onProcessMono(double* in, double* out, int n) override;
    void onMemoryReset() override;

private:
    void applySettings();

    Compressor<double> compressor;
    PendingParameterChanges<Parameters::count> pending;
    std::atomic<double> makeupGain{1.0};
};

} // namespace Tavrel
