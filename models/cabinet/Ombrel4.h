#pragma once

#include "models/cabinet/Ombrel4Core.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

namespace Tavrel
{

/** The positional cabinet: one input, two outputs, the 25 parameters of Ombrel4ParameterTable.

    Two identical cores sit in a linear crossfader of 200 ms. A microphone move (X, Y, Z or W) goes
    to the idle core, whose IR is rebuilt, and fades in while both cores run; at the end of the fade
    the cores swap roles. Every other parameter reaches both cores at once. A new grid reaches both
    cores through their lock-free hand-over without a fade; each core takes it at the start of its
    next processed block.

    Threads: parameters may be set from another thread while the audio thread processes;
    setIRHandlerAsync() is called from one non-audio thread (the cabinet loading); the late-reflection
    settings, ranges, rate and block size must come while no block is processed. */
class Ombrel4 : public ProgrammableSpecializedAudioProcessor<float>
{
public:
    using Core = Ombrel4Core;
    using IRHandler = RadialIR4DGrid;
    using Parameters = Ombrel4ParameterTable;

    static constexpr float fadeMilliseconds = 200.0f;

    /** Two cores with the same grid and rate in the crossfader (the first active), the 25 parameters,
        X, Y, Z and W crossfaded, and a program reload that applies every parameter. */
    Ombrel4(const IRHandler* grid, float sampleRate);
    ~Ombrel4() override;

    /** Publishes grid to the first core, then to the second. */
    void setIRHandlerAsync(const IRHandler* grid);

    /** Stores the settings in both cores' late reflections (first core, then second) and rebuilds their
        kernels. */
    void setLateReflectionsSettings(float lengthMs, int density, float decay, unsigned int seed);

    /** The range of a parameter, on this processor and on both cores; the crossfader keeps the range
        it copied at construction, since it passes normalised values only. */
    void setParameterRange(int index, Range<float> const& range) override;

    /** The cores in construction order (not by role) and the crossfader over them. */
    Core& getCore(int i) noexcept { return *cores[i & 1]; }
    SpecializedAudioProcessorCrossfader<float>& getCrossfader() noexcept { return crossfader; }

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onProcessMono(float* in, float* out, int n) override;
    void onProcessMonoToStereo(float* in, float* outLeft, float* outRight, int n) override;
    void onParameterValueChange(int index, float value) override;

private:
    void coalesceMoves(bool on);
    Ombrel4(AutoPointer<Core, ObjectAllocator> first, AutoPointer<Core, ObjectAllocator> second, float sampleRate);

    Core* cores[2];
    SpecializedAudioProcessorCrossfader<float> crossfader;
};

} // namespace Tavrel
