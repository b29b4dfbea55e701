#pragma once

#include "tavrel_core/containers/Array.h"
#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/memory/AlignedVector.h"
#include "tavrel_dsp/oversampling/PolyphaseIIR2XResampler.h"
#include "tavrel_dsp/oversampling/PolyphaseIIRDesigner.h"
#include "tavrel_dsp/oversampling/PolyphaseIIRPrototype.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Tavrel
{

/** Runs inner processing at a power-of-two multiple of the base rate through cascaded 2x polyphase
    IIR half-band stages: each block is upsampled stage by stage, handed to the inner processing at
    the top rate, and brought back down through the same stages.

    Stage d (0-based) goes from the base rate × 2^d to × 2^(d+1); with S stage prototypes the
    factor is 1, 2, 4 … up to 2^S. The object owns the stages and their buffers; the inner processing
    belongs to the caller, who passes it to every processing call as any object with
    `processMono(T* in, T* out, int n)` (processor 0 takes the mono signal and the left channel,
    processor 1 the right channel).

    Lifecycle: constructed at the maximum factor without buffers; `setBlockSize` allocates the stage
    buffers (grow only, zero-filled); `setOversamplingFactor` with a new factor and `resetMemory`
    clear the stage memories, nothing else does. Processing allocates nothing and locks nothing. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class PolyphaseIIROversampler
{
public:
    using Upsampler = PolyphaseIIR2XUpsampler<T, Set>;
    using Downsampler = PolyphaseIIR2XDownsampler<T, Set>;
    static constexpr std::size_t alignment = PolyphaseIIRDetail::bufferAlignment<Set>();

    enum Channel
    {
        left = 0,
        right = 1
    };

    /** Designs one stage per prototype, in order (prototype 0 is the stage next to the base rate).
        Keeps no reference to the array. */
    explicit PolyphaseIIROversampler(Array<PolyphaseIIRPrototype<T>> const& prototypes)
        : numStages(prototypes.size() > 0 ? prototypes.size() : 0),
          maximumFactor(1 << numStages),
          currentFactor(maximumFactor)
    {
        initFilters(prototypes);
        for (auto* buffers : {&upsampledLeft, &upsampledRight, &processedLeft, &processedRight})
            buffers->assign(static_cast<std::size_t>(numStages), nullptr);
    }

    ~PolyphaseIIROversampler()
    {
        for (auto* buffers : {&upsampledLeft, &upsampledRight, &processedLeft, &processedRight})
            for (T* buffer : *buffers)
                AlignedMemory::release<alignment>(buffer);
    }

    PolyphaseIIROversampler(PolyphaseIIROversampler const&) = delete;
    PolyphaseIIROversampler& operator=(PolyphaseIIROversampler const&) = delete;

    int getNumStages() const noexcept { return numStages; }
    int getMaximumFactor() const noexcept { return maximumFactor; }
    int getOversamplingFactor() const noexcept { return currentFactor; }
    int getAllocatedBlockSize() const noexcept { return allocatedBlockSize; }

    /** Sets the factor; a new one clears every stage's memories, the current one changes nothing.
        Returns whether the factor changed. The factor is meant to be a power of two from 1 to the
        maximum; any other value is rounded up to a power of two and kept within that range, so the
        cascade never runs past its last stage. */
    bool setOversamplingFactor(int factor)
    {
        int const valid = toValidFactor(factor);
        if (valid == currentFactor)
            return false;
        currentFactor = valid;
        resetStageMemories();
        return true;
    }

    /** Makes the stage buffers hold blocks of up to n base-rate samples (growing only, the new
        buffers zero-filled) and tells every stage its block length at its lower rate. Block sizes
        below 1 are ignored. The stage memories are kept. */
    void setBlockSize(int n)
    {
        if (n < 1)
            return;
        if (n > allocatedBlockSize)
        {
            for (int d = 0; d < numStages; ++d)
            {
                int const length = n << (d + 1);
                for (auto* buffers : {&upsampledLeft, &upsampledRight, &processedLeft, &processedRight})
                {
                    T* fresh = AlignedMemory::allocate<T, alignment>(length);
                    AlignedMemory::release<alignment>((*buffers)[static_cast<std::size_t>(d)]);
                    (*buffers)[static_cast<std::size_t>(d)] = fresh;
                }
            }
            allocatedBlockSize = n;
        }
        for (int d = 0; d < numStages; ++d)
        {
            upsamplers[static_cast<std::size_t>(d)]->setBlockSize(n << d);
            downsamplers[static_cast<std::size_t>(d)]->setBlockSize(n << d);
        }
    }

    /** Clears the memories of every stage's upsampler and downsampler. */
    void resetMemory() { resetStageMemories(); }

    /** Delay of the stages at the current factor, in base-rate samples (float arithmetic): the sum
        over the stages in use of (upsampler + downsampler latency) / 2^(d+1); 0 below factor 2. */
    float getLatency() const
    {
        float total = 0.0f;
        int d = 0;
        for (int f = currentFactor; f >= 2; f /= 2, ++d)
        {
            float const stageLatency = upsamplers[static_cast<std::size_t>(d)]->getLatency()
                                       + downsamplers[static_cast<std::size_t>(d)]->getLatency();
            total += stageLatency / static_cast<float>(2 << d);
        }
        return total;
    }

    Upsampler& getUpsampler(int stage) { return *upsamplers[static_cast<std::size_t>(stage)]; }
    Downsampler& getDownsampler(int stage) { return *downsamplers[static_cast<std::size_t>(stage)]; }

    /** Stage d's buffer of upsampled (before the inner processing, `processed` false) or processed
        samples of a channel; null until a block size was given. Holds blockSize·2^(d+1) samples. */
    T* getStageBuffer(int stage, int channel, bool processed) const
    {
        auto const& buffers = processed ? (channel == right ? processedRight : processedLeft)
                                        : (channel == right ? upsampledRight : upsampledLeft);
        return buffers[static_cast<std::size_t>(stage)];
    }

    /** One mono block through the cascade at the current factor; inner processes at the top rate.
        At factor 1 the block goes straight to inner. out may be in. */
    template <typename Inner>
    void processMono(T* in, T* out, int n, Inner& inner)
    {
        if (n <= 0)
            return;
        if (currentFactor < 2)
        {
            inner.processMono(in, out, n);
            return;
        }
        for (int done = 0; done < n;)
        {
            int const count = chunkLength(n - done);
            if (count == 0)
            {
                std::fill(out + done, out + n, T(0));
                return;
            }
            onProcessMonoOversampled(in + done, out + done, count, currentFactor, 0, inner);
            done += count;
        }
    }

    /** One stereo block: the left channel through the left memories and innerLeft, the right one
        through the right memories and innerRight. Outputs may be the inputs. */
    template <typename InnerLeft, typename InnerRight>
    void processStereo(T* inL, T* inR, T* outL, T* outR, int n, InnerLeft& innerLeft, InnerRight& innerRight)
    {
        if (n <= 0)
            return;
        if (currentFactor < 2)
        {
            innerLeft.processMono(inL, outL, n);
            innerRight.processMono(inR, outR, n);
            return;
        }
        for (int done = 0; done < n;)
        {
            int const count = chunkLength(n - done);
            if (count == 0)
            {
                std::fill(outL + done, outL + n, T(0));
                std::fill(outR + done, outR + n, T(0));
                return;
            }
            onProcessStereoOversampled(inL + done, inR + done, outL + done, outR + done, count, currentFactor, 0,
                                       innerLeft, innerRight);
            done += count;
        }
    }

    /** The mono cascade from stage `stage` on, with `factor` still to apply; n is at most the
        allocated block size × 2^stage. */
    template <typename Inner>
    void onProcessMonoOversampled(T* in, T* out, int n, int factor, int stage, Inner& inner)
    {
        if (factor < 2)
        {
            inner.processMono(in, out, n);
            return;
        }
        auto const d = static_cast<std::size_t>(stage);
        T* const up = upsampledLeft[d];
        T* const processed = processedLeft[d];

        upsamplers[d]->upsample(in, up, n, Upsampler::left);
        if (factor == 2)
            inner.processMono(up, processed, 2 * n);
        else
            onProcessMonoOversampled(up, processed, 2 * n, factor / 2, stage + 1, inner);
        downsamplers[d]->downsample(processed, out, n, Downsampler::left);
    }

    /** The stereo cascade from stage `stage` on. */
    template <typename InnerLeft, typename InnerRight>
    void onProcessStereoOversampled(T* inL, T* inR, T* outL, T* outR, int n, int factor, int stage,
                                    InnerLeft& innerLeft, InnerRight& innerRight)
    {
        if (factor < 2)
        {
            innerLeft.processMono(inL, outL, n);
            innerRight.processMono(inR, outR, n);
            return;
        }
        auto const d = static_cast<std::size_t>(stage);
        T* const upL = upsampledLeft[d];
        T* const upR = upsampledRight[d];
        T* const processedL = processedLeft[d];
        T* const processedR = processedRight[d];

        upsamplers[d]->upsample(inL, inR, upL, upR, n);
        if (factor == 2)
        {
            innerLeft.processMono(upL, processedL, 2 * n);
            innerRight.processMono(upR, processedR, 2 * n);
        }
        else
        {
            onProcessStereoOversampled(upL, upR, processedL, processedR, 2 * n, factor / 2, stage + 1, innerLeft,
                                       innerRight);
        }
        downsamplers[d]->downsample(processedL, processedR, outL, outR, n);
    }

private:
    void initFilters(Array<PolyphaseIIRPrototype<T>> const& prototypes)
    {
        for (int s = 0; s < numStages; ++s)
        {
            PolyphaseIIRPrototype<T> const& prototype = prototypes[s];
            int const n = prototype.coefficientCount >= 1 ? prototype.coefficientCount
                                                          : PolyphaseIIRDesigner::computeNumberOfCoefficients(
                                                              prototype.attenuation, prototype.transitionBand);
            std::vector<T> a(static_cast<std::size_t>(n));
            std::vector<T> b(static_cast<std::size_t>(n));
            PolyphaseIIRDesigner::computeCoefficients(n, a.data(), b.data(), prototype.transitionBand);
            upsamplers.push_back(std::make_unique<Upsampler>(a.data(), b.data(), n));
            downsamplers.push_back(std::make_unique<Downsampler>(a.data(), b.data(), n));
        }
    }

    void resetStageMemories()
    {
        for (auto& u : upsamplers)
            u->resetMemory();
        for (auto& d : downsamplers)
            d->resetMemory();
    }

    int toValidFactor(int factor) const
    {
        int valid = 1;
        while (valid < factor && valid < maximumFactor)
            valid *= 2;
        return valid;
    }

    // Blocks longer than the buffers run in pieces of the allocated length (0: no buffers yet).
    int chunkLength(int remaining) const { return std::min(remaining, allocatedBlockSize); }

    std::vector<std::unique_ptr<Upsampler>> upsamplers;
    std::vector<std::unique_ptr<Downsampler>> downsamplers;
    int numStages = 0;
    int maximumFactor = 1;
    int currentFactor = 1;
    std::vector<T*> upsampledLeft;
    std::vector<T*> upsampledRight;
    std::vector<T*> processedLeft;
    std::vector<T*> processedRight;
    int allocatedBlockSize = 0;
};

} // namespace Tavrel
