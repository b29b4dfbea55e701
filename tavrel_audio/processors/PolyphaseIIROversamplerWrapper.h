#pragma once

// A processor that runs its inner processors at a power-of-two multiple of its own sample rate: each
// block is upsampled through cascaded 2x polyphase IIR half-band stages, processed by the inner
// processors at the top rate and brought back down through the same stages.
//
// The wrapper owns its inner processors. Inner processor 0 takes the mono signal and the left
// channel, inner processor 1 the right channel; a missing one passes its channel through unchanged.
// Rate, block size, tempo, time information and memory resets reach every inner processor (rate and
// block size multiplied by the current factor). The reported latency is the stages' delay at the
// current factor plus inner processor 0's latency, both in samples of the wrapper's own rate.
//
// Threads: the stage buffers are allocated only by block-size changes (never while a block is
// processed); factor, rate, block-size and reset calls must not run concurrently with processing.
// Processing allocates nothing and locks nothing.

#include "tavrel_audio/processors/SampleBlocks.h"
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_dsp/oversampling/PolyphaseIIROversampler.h"
#include "tavrel_dsp/oversampling/PolyphaseIIRPrototype.h"

#include <memory>
#include <vector>

namespace Tavrel
{

template <typename T, InstructionSet Set = DefaultInstructionSet>
class PolyphaseIIROversamplerWrapper : public SpecializedAudioProcessor<T>
{
public:
    using Inner = SpecializedAudioProcessor<T>;
    using Oversampler = PolyphaseIIROversampler<T, Set>;

    /** Two inputs and two outputs at `sampleRate`, one 2x stage per prototype (prototype 0 next to
        the base rate), at the maximum factor, without inner processors or stage buffers. */
    PolyphaseIIROversamplerWrapper(Array<PolyphaseIIRPrototype<T>> const& prototypes, float sampleRate)
        : SpecializedAudioProcessor<T>(2, 2, sampleRate),
          oversampler(prototypes)
    {
        inner.reserve(16);
    }

    ~PolyphaseIIROversamplerWrapper() override = default;

    PolyphaseIIROversamplerWrapper(PolyphaseIIROversamplerWrapper const&) = delete;
    PolyphaseIIROversamplerWrapper& operator=(PolyphaseIIROversamplerWrapper const&) = delete;

    /** Takes ownership of `processor` and appends it to the inner list. The owner gives it the rate
        (own rate × current factor) before appending; the wrapper gives it the block size when one
        has been announced. Not while a block is processed. Returns the processor. */
    Inner* addProcessor(std::unique_ptr<Inner> processor)
    {
        Inner* const p = processor.get();
        if (p == nullptr)
            return nullptr;
        if (this->getBlockSize() > 0)
            p->setBlockSize(this->getBlockSize() * getOversamplingFactor());
        inner.push_back(std::move(processor));
        return p;
    }

    int getNumProcessors() const noexcept { return static_cast<int>(inner.size()); }
    Inner* getProcessor(int index) const noexcept
    {
        return index >= 0 && index < getNumProcessors() ? inner[static_cast<std::size_t>(index)].get() : nullptr;
    }

    /** A new factor (a power of two from 1 to the maximum) gives every inner processor the rate and
        block size times the factor and clears the stage memories; the current factor changes nothing. */
    void setOversamplingFactor(int factor)
    {
        if (!oversampler.setOversamplingFactor(factor))
            return;
        int const f = oversampler.getOversamplingFactor();
        for (auto& p : inner)
        {
            p->setSampleRate(this->getSampleRate() * static_cast<float>(f));
            if (this->getBlockSize() > 0)
                p->setBlockSize(this->getBlockSize() * f);
        }
    }

    int getOversamplingFactor() const noexcept { return oversampler.getOversamplingFactor(); }
    int getMaximumOversamplingFactor() const noexcept { return oversampler.getMaximumFactor(); }
    /** The largest block size the stage buffers hold (0 before the first block size). */
    int getAllocatedBlockSize() const noexcept { return oversampler.getAllocatedBlockSize(); }
    Oversampler& getOversampler() noexcept { return oversampler; }

protected:
    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using SpecializedAudioProcessor<T>::onProcessMono;
    using SpecializedAudioProcessor<T>::onProcessStereo;

    void onSampleRateChange(float rate) override
    {
        float const innerRate = rate * static_cast<float>(getOversamplingFactor());
        for (auto& p : inner)
            p->setSampleRate(innerRate);
    }

    void onBlockSizeChange(int size) override
    {
        oversampler.setBlockSize(size);
        for (auto& p : inner)
            p->setBlockSize(size * getOversamplingFactor());
    }

    void onMemoryReset() override
    {
        oversampler.resetMemory();
        for (auto& p : inner)
            p->resetMemory();
    }

    void onBpmChange(float bpm) override
    {
        for (auto& p : inner)
            p->setBpm(bpm);
    }

    void onTimeInfoChange(TimeInfo const* timeInfo) override
    {
        for (auto& p : inner)
            p->setTimeInfo(timeInfo);
    }

    float onLatencyRequested() const override
    {
        float latency = oversampler.getLatency();
        if (!inner.empty())
            latency += inner.front()->getLatency() / static_cast<float>(getOversamplingFactor());
        return latency;
    }

    void onProcessMono(T* input, T* output, int n) override
    {
        Channel left{getProcessor(0)};
        oversampler.processMono(input, output, n, left);
    }

    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        Channel left{getProcessor(0)};
        Channel right{getProcessor(1)};
        oversampler.processStereo(inputLeft, inputRight, outputLeft, outputRight, n, left, right);
    }

private:
    /** One channel's inner processing: the processor's mono entry (so its modes apply), or a copy
        when the channel has no processor. */
    struct Channel
    {
        Inner* processor;

        void processMono(T* in, T* out, int n)
        {
            if (processor != nullptr)
                processor->processMono(in, out, n);
            else
                SampleBlocks::copy(out, in, n);
        }
    };

    Oversampler oversampler;
    std::vector<std::unique_ptr<Inner>> inner;
};

} // namespace Tavrel
