#pragma once

#include "models/cabinet/VelvetNoiseConvolver.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <atomic>

namespace Tavrel
{

/** Late reflections as a processor: out = dry level × in + wet level × (in convolved with a
    velvet-noise kernel), mono, with three parameters:

    | 0 "Status"    | 1   | normal processing at 0.5 and above, bypassed below |
    | 1 "Dry Level" | 1   | dry level = value                                  |
    | 2 "Wet Level" | 0.5 | wet level = value                                  |

    The kernel settings live in the convolver (getConvolver()); an owner that changes them calls its
    onParametersUpdate(). Kernel rebuilds (settings, rate, block size) allocate and must not run on
    the audio thread; the levels may be set from any thread. */
template <typename T>
class VelvetNoiseReverbProcessor : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            DryLevel = 1,
            WetLevel = 2,
            count = 3
        };
    };

    /** Builds the convolver at the rate with 16000 pulses per second, a length of trunc(0.4 × rate)
        samples and seed 1, first without and then with the 0.23 envelope, and registers the three
        parameters at their defaults (the levels already hold them). */
    VelvetNoiseReverbProcessor(String const& name, float sampleRate);
    ~VelvetNoiseReverbProcessor() override = default;

    VelvetNoiseFFTConvolver<T>& getConvolver() noexcept { return convolver; }
    VelvetNoiseFFTConvolver<T> const& getConvolver() const noexcept { return convolver; }
    float getDryLevel() const noexcept { return dryLevel.load(std::memory_order_relaxed); }
    float getWetLevel() const noexcept { return wetLevel.load(std::memory_order_relaxed); }

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onProcessMono(T* in, T* out, int n) override;
    void onParameterValueChange(int index, float value) override;

private:
    VelvetNoiseFFTConvolver<T> convolver;
    std::atomic<float> dryLevel{1.0f};
    std::atomic<float> wetLevel{0.5f};
    Vector<T> dryBuffer;
};

extern template class VelvetNoiseReverbProcessor<float>;

} // namespace Tavrel
