#pragma once

#include "models/cabinet/RadialIR4DPosition.h"
#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_dsp/convolution/FFTConvolver.h"
#include "tavrel_dsp/memory/AlignedVector.h"

namespace Tavrel
{

/** Turns a blend request into the impulse response of one microphone position: the weighted sum of
    the 16 surrounding grid IRs, filtered by the grid's filter IR, brought to the requested rate and
    scaled by the requested gain.

    A build allocates (the filter stage, the resampler, growing buffers) and takes a few passes over
    the IR, so it belongs on a builder thread or on the thread that prepares playback, never on the
    audio thread. One thread uses a builder at a time. */
class RadialIR4DKernelBuilder : private Uncopyable
{
public:
    /** Block size of the filter stage, and the floor of its kernel length. */
    static constexpr int filterBlockSize = 64;
    /** Filter IR samples below this magnitude at its end are dropped. */
    static constexpr float filterTrimThreshold = 1e-6f;

    RadialIR4DKernelBuilder() = default;

    /** Builds the kernel of a request; it stays readable through getKernel() until the next build.

        At the grid's own rate the kernel has irLength samples. Otherwise, with r = rate / grid rate,
        it has trunc(irLength × r) + 1 samples, resampled and scaled by 1/r so that the IR keeps its
        gain. A request without a usable grid yields the 64-sample unit impulse (times the gain); a
        rate that is zero, negative or not finite, or a conversion the resampler refuses, leaves the
        blend at the grid's rate. Empty cells count as silence. */
    void build(const RadialIR4DKernelRequest& request);

    const float* getKernel() const noexcept { return kernel; }
    int getKernelLength() const noexcept { return kernelLength; }

    /** Capacity of the blend buffer (a power of two, at least the largest irLength seen); the
        resample buffer holds 16 times as much, or more after a large upsampling. Buffers only grow. */
    int getBufferCapacity() const noexcept { return bufferCapacity; }
    int getResampleCapacity() const noexcept { return resampleBuffer.size; }

    /** Samples of the grid's filter IR used by the last build (0 when it had none). */
    int getFilterKernelLength() const noexcept { return filterKernelLength; }

    /** Length of the filter kernel taken from a filter IR: trailing samples below the threshold are
        dropped, but never below 64 samples (or length, if shorter). */
    static int filterKernelLengthFor(const float* filterIR, int length) noexcept;

    /** The smallest power of two at least n (1 for n below 1). */
    static int nextPowerOfTwo(int n) noexcept;

private:
    void growBuffers(int irLength);
    void blend(const RadialIR4DKernelRequest& request);
    void filter(const RadialIR4DGrid& grid);
    bool resample(const RadialIR4DGrid& grid, float sampleRate);

    Vector<float> blendBuffer;
    Vector<float> resampleBuffer;
    int bufferCapacity = 0;
    FFTConvolver<float> filterStage;
    int filterKernelLength = 0;
    float* kernel = nullptr; // into blendBuffer or resampleBuffer
    int kernelLength = 0;
};

} // namespace Tavrel
