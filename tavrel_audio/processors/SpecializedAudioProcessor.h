#pragma once

#include "tavrel_audio/processors/AudioProcessor.h"
#include "tavrel_audio/processors/SampleBlocks.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>
#include <new>
#include <type_traits>

namespace Tavrel
{

/** A processor that computes in samples of type T (float or double) and owns one conversion
    buffer per input and per output channel, through which blocks of the other sample type pass.

    The buffers are 16-byte aligned, whole multiples of 16 bytes, zero-filled when allocated, and
    hold `capacity` samples: the power of two at or above the largest block size announced. They
    are allocated by setBlockSize() and by channel-count changes, never while a block is
    processed. The tables of buffers never shrink: lowering a channel count keeps the buffers of
    the higher channels. A failed allocation throws std::bad_alloc and leaves the buffers as they
    were. */
template <typename T>
class BaseSpecializedAudioProcessor : public AudioProcessor
{
    static_assert(std::is_same<T, float>::value || std::is_same<T, double>::value, "float or double samples");

public:
    BaseSpecializedAudioProcessor(int numInputChannels, int numOutputChannels, float sampleRate)
        : AudioProcessor(numInputChannels, numOutputChannels, sampleRate)
    {
        inputBuffers = makeTable(numInputChannels);
        allocatedInputs = std::max(numInputChannels, 0);
        try
        {
            outputBuffers = makeTable(numOutputChannels);
        }
        catch (...)
        {
            delete[] inputBuffers;
            throw;
        }
        allocatedOutputs = std::max(numOutputChannels, 0);
    }

    ~BaseSpecializedAudioProcessor() override
    {
        releaseTable(inputBuffers, allocatedInputs);
        releaseTable(outputBuffers, allocatedOutputs);
    }

    /** Sizes below 1 change nothing and call no hook. Otherwise, when the next power of two at or
        above `size` exceeds the capacity, every buffer (of every allocated channel) is replaced by
        a zero-filled one of that many samples; then the block size changes as for any component,
        so the buffers are ready before the subclass's onBlockSizeChange() runs. */
    void setBlockSize(int size) override
    {
        if (size < 1)
            return;
        int const p = nextPowerOfTwo(size);
        if (p > capacity)
            replaceAllBuffers(p);
        AudioProcessor::setBlockSize(size);
    }

    /** Samples per conversion buffer; 0 before the first block size. */
    int getConversionCapacity() const noexcept { return capacity; }
    int getNumAllocatedInputBuffers() const noexcept { return allocatedInputs; }
    int getNumAllocatedOutputBuffers() const noexcept { return allocatedOutputs; }
    /** Conversion buffer of an allocated channel (null before the first block size). */
    T* getInputConversionBuffer(int channel) const noexcept { return inputBuffers[channel]; }
    T* getOutputConversionBuffer(int channel) const noexcept { return outputBuffers[channel]; }

    /** The power of two at or above `size` (1 for sizes below 1). Throws std::bad_alloc above 2^30. */
    static int nextPowerOfTwo(int size)
    {
        if (size > (1 << 30))
            throw std::bad_alloc();
        int p = 1;
        while (p < size)
            p <<= 1;
        return p;
    }

protected:
    /** Keeps one conversion buffer per input channel. A subclass that overrides this calls it. */
    void onNumInputChannelsChange(int n) override
    {
        growTable(inputBuffers, allocatedInputs, n);
        AudioProcessor::onNumInputChannelsChange(n);
    }

    /** Keeps one conversion buffer per output channel. A subclass that overrides this calls it. */
    void onNumOutputChannelsChange(int n) override
    {
        growTable(outputBuffers, allocatedOutputs, n);
        AudioProcessor::onNumOutputChannelsChange(n);
    }

    /** Whether the buffers for a layout of that many inputs and outputs exist. */
    bool hasConversionBuffers(int numInputs, int numOutputs) const noexcept
    {
        return capacity > 0 && allocatedInputs >= numInputs && allocatedOutputs >= numOutputs;
    }

    T* const* getInputConversionBuffers() const noexcept { return inputBuffers; }
    T* const* getOutputConversionBuffers() const noexcept { return outputBuffers; }

private:
    static T** makeTable(int n)
    {
        if (n <= 0)
            return nullptr;
        return new T*[static_cast<std::size_t>(n)]();
    }

    static void releaseTable(T** table, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            AlignedMemory::release<16>(table[i]);
        delete[] table;
    }

    /** Every buffer of both tables becomes a new zero-filled one of p samples; all or nothing. */
    void replaceAllBuffers(int p)
    {
        int const total = allocatedInputs + allocatedOutputs;
        T** fresh = makeTable(total);
        try
        {
            for (int i = 0; i < total; ++i)
                fresh[i] = AlignedMemory::allocate<T>(p);
        }
        catch (...)
        {
            releaseTable(fresh, total);
            throw;
        }
        for (int i = 0; i < allocatedInputs; ++i)
        {
            AlignedMemory::release<16>(inputBuffers[i]);
            inputBuffers[i] = fresh[i];
        }
        for (int i = 0; i < allocatedOutputs; ++i)
        {
            AlignedMemory::release<16>(outputBuffers[i]);
            outputBuffers[i] = fresh[allocatedInputs + i];
        }
        delete[] fresh;
        capacity = p;
    }

    /** Grows a table to n entries, each new one with a zero-filled buffer of the capacity. */
    void growTable(T**& table, int& allocated, int n)
    {
        if (allocated >= n)
            return;
        T** grown = makeTable(n);
        try
        {
            for (int i = allocated; i < n; ++i)
                grown[i] = AlignedMemory::allocate<T>(capacity);
        }
        catch (...)
        {
            for (int i = allocated; i < n; ++i)
                AlignedMemory::release<16>(grown[i]);
            delete[] grown;
            throw;
        }
        std::copy(table, table + allocated, grown);
        delete[] table;
        table = grown;
        allocated = n;
    }

    T** inputBuffers = nullptr;
    T** outputBuffers = nullptr;
    int capacity = 0;
    int allocatedInputs = 0;
    int allocatedOutputs = 0;
};

/** A processor of sample type T that also accepts blocks of the other sample type: their entry
    points convert each input into the conversion buffers, run this processor's own dispatch
    entry of the same layout (so the processing mode applies as for own-type calls) and convert
    the outputs back. Widening is exact and narrowing rounds to nearest, so a bypassed processor
    returns its input unchanged.

    A block longer than the conversion capacity is processed in chunks of the capacity; the
    dispatch entry is read once per call, so the whole block is rendered by one renderer. Before
    the first block size, or without the channels the layout needs, there are no buffers to work
    in and the outputs are silence. Blocks of the processor's own type do not touch the
    conversion buffers. */
template <typename T>
class SpecializedAudioProcessor : public BaseSpecializedAudioProcessor<T>
{
public:
    using Other = typename std::conditional<std::is_same<T, float>::value, double, float>::type;

    SpecializedAudioProcessor(int numInputChannels, int numOutputChannels, float sampleRate)
        : BaseSpecializedAudioProcessor<T>(numInputChannels, numOutputChannels, sampleRate)
    {}

    ~SpecializedAudioProcessor() override = default;

    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToDualMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;
    using AudioProcessor::processStereoToDualMono;

    void processMono(Other* input, Other* output, int n) override
    {
        if (!this->hasConversionBuffers(1, 1))
        {
            SampleBlocks::clear(output, n);
            return;
        }
        AudioProcessor::BlockScope const scope(*this);
        if (!scope.ready())
            return AudioProcessor::writeSilence(n, output);
        auto const entry = this->template dispatchEntries<T>().mono;
        T* const in = this->getInputConversionBuffers()[0];
        T* const out = this->getOutputConversionBuffers()[0];
        int const chunk = this->getConversionCapacity();
        int offset = 0;
        do
        {
            int const m = std::min(chunk, n - offset);
            SampleBlocks::convert(in, input + offset, m);
            (this->*entry)(in, out, m);
            SampleBlocks::convert(output + offset, out, m);
            offset += chunk;
        } while (offset < n);
    }

    void processMonoToDualMono(Other* input, Other* outputLeft, Other* outputRight, int n) override
    {
        AudioProcessor::BlockScope const scope(*this);
        if (!scope.ready())
            return AudioProcessor::writeSilence(n, outputLeft, outputRight);
        processOneToTwo(this->template dispatchEntries<T>().monoToDualMono, input, outputLeft, outputRight, n);
    }

    void processMonoToStereo(Other* input, Other* outputLeft, Other* outputRight, int n) override
    {
        AudioProcessor::BlockScope const scope(*this);
        if (!scope.ready())
            return AudioProcessor::writeSilence(n, outputLeft, outputRight);
        processOneToTwo(this->template dispatchEntries<T>().monoToStereo, input, outputLeft, outputRight, n);
    }

    void processStereo(Other* inputLeft, Other* inputRight, Other* outputLeft, Other* outputRight, int n) override
    {
        AudioProcessor::BlockScope const scope(*this);
        if (!scope.ready())
            return AudioProcessor::writeSilence(n, outputLeft, outputRight);
        processTwoToTwo(this->template dispatchEntries<T>().stereo, inputLeft, inputRight, outputLeft, outputRight, n);
    }

    void processStereoToDualMono(Other* inputLeft, Other* inputRight, Other* outputLeft, Other* outputRight,
                                 int n) override
    {
        AudioProcessor::BlockScope const scope(*this);
        if (!scope.ready())
            return AudioProcessor::writeSilence(n, outputLeft, outputRight);
        processTwoToTwo(this->template dispatchEntries<T>().stereoToDualMono, inputLeft, inputRight, outputLeft,
                        outputRight, n);
    }

private:
    void processOneToTwo(typename AudioProcessor::DispatchEntries<T>::OneToTwo entry, Other* input, Other* outputLeft,
                         Other* outputRight, int n)
    {
        if (!this->hasConversionBuffers(1, 2))
        {
            SampleBlocks::clear(outputLeft, n);
            SampleBlocks::clear(outputRight, n);
            return;
        }
        T* const in = this->getInputConversionBuffers()[0];
        T* const outL = this->getOutputConversionBuffers()[0];
        T* const outR = this->getOutputConversionBuffers()[1];
        int const chunk = this->getConversionCapacity();
        int offset = 0;
        do
        {
            int const m = std::min(chunk, n - offset);
            SampleBlocks::convert(in, input + offset, m);
            (this->*entry)(in, outL, outR, m);
            SampleBlocks::convert(outputLeft + offset, outL, m);
            SampleBlocks::convert(outputRight + offset, outR, m);
            offset += chunk;
        } while (offset < n);
    }

    void processTwoToTwo(typename AudioProcessor::DispatchEntries<T>::TwoToTwo entry, Other* inputLeft,
                         Other* inputRight, Other* outputLeft, Other* outputRight, int n)
    {
        if (!this->hasConversionBuffers(2, 2))
        {
            SampleBlocks::clear(outputLeft, n);
            SampleBlocks::clear(outputRight, n);
            return;
        }
        T* const inL = this->getInputConversionBuffers()[0];
        T* const inR = this->getInputConversionBuffers()[1];
        T* const outL = this->getOutputConversionBuffers()[0];
        T* const outR = this->getOutputConversionBuffers()[1];
        int const chunk = this->getConversionCapacity();
        int offset = 0;
        do
        {
            int const m = std::min(chunk, n - offset);
            SampleBlocks::convert(inL, inputLeft + offset, m);
            SampleBlocks::convert(inR, inputRight + offset, m);
            (this->*entry)(inL, inR, outL, outR, m);
            SampleBlocks::convert(outputLeft + offset, outL, m);
            SampleBlocks::convert(outputRight + offset, outR, m);
            offset += chunk;
        } while (offset < n);
    }
};

extern template class BaseSpecializedAudioProcessor<float>;
extern template class BaseSpecializedAudioProcessor<double>;
extern template class SpecializedAudioProcessor<float>;
extern template class SpecializedAudioProcessor<double>;

} // namespace Tavrel
