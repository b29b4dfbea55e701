#pragma once

// Feeds the same input to two branch processors in parallel and mixes their outputs with one gain
// per branch. When a gain is zero only the other branch runs (solo), so a branch that is not heard
// costs nothing; the switch is abrupt, and a branch that stops keeps the memory it had.
//
// The splitter does not own its branches; the owner sets both before processing and may replace one
// while the audio thread processes (one atomic store; a block reads each branch once). Processing modes,
// routing modes and side-chain input are not passed on to the branches; rate, block size, tempo and
// memory resets are.
//
// Threads: the owner changes the gains while the audio thread processes. The gains, the solo branch
// and the mixing/solo choice are atomics read once per block, so a block may see a new gain with the
// previous choice for one block, and nothing worse.

#include "tavrel_audio/processors/SampleBlocks.h"
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"

#include <algorithm>
#include <atomic>

namespace Tavrel
{

template <typename T, int N>
class SpecializedAudioProcessorSplitterMerger : public SpecializedAudioProcessor<T>
{
    static_assert(N == 2, "two branches");

public:
    using Branch = SpecializedAudioProcessor<T>;

    /** No branches yet, gains 0.5 and 0.5 (mixing), solo branch 0, four work buffers of 512
        samples. */
    SpecializedAudioProcessorSplitterMerger(int numInputChannels, int numOutputChannels, float sampleRate)
        : SpecializedAudioProcessor<T>(numInputChannels, numOutputChannels, sampleRate)
    {
        selectVariants();
    }

    ~SpecializedAudioProcessorSplitterMerger() override = default;

    /** Sets branch 0 or 1 (not owned). */
    void setProcessor(int index, Branch* branch)
    {
        if (index >= 0 && index < N)
            branches[index].store(branch, std::memory_order_release);
    }

    /** Sets the gain of branch 0 or 1, then chooses: both gains non-zero (a NaN counts as non-zero)
        mixes both branches; otherwise the branch whose gain is non-zero runs alone (when both are
        zero, the branch that ran alone last, its output multiplied by zero). Takes effect from the
        next block. */
    void setGain(int index, float gain)
    {
        if (index < 0 || index >= N)
            return;
        gains[index].store(gain, std::memory_order_relaxed);
        selectVariants();
    }

    Branch* getProcessor(int index) const
    {
        return index >= 0 && index < N ? branches[index].load(std::memory_order_acquire) : nullptr;
    }
    float getGain(int index) const
    {
        return index >= 0 && index < N ? gains[index].load(std::memory_order_relaxed) : 0.0f;
    }
    bool isSolo() const noexcept { return solo.load(std::memory_order_relaxed); }
    int getSoloBranch() const noexcept { return soloBranch.load(std::memory_order_relaxed); }
    int getWorkBufferCapacity() const noexcept { return work.getCapacity(); }

protected:
    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using SpecializedAudioProcessor<T>::onProcessMono;
    using SpecializedAudioProcessor<T>::onProcessMonoToDualMono;
    using SpecializedAudioProcessor<T>::onProcessMonoToStereo;
    using SpecializedAudioProcessor<T>::onProcessStereo;
    using SpecializedAudioProcessor<T>::onProcessStereoToDualMono;

    void onSampleRateChange(float rate) override
    {
        for (Branch* branch : branches)
            if (branch != nullptr)
                branch->setSampleRate(rate);
    }

    void onBlockSizeChange(int size) override
    {
        work.setBlockSize(size);
        for (Branch* branch : branches)
            if (branch != nullptr)
                branch->setBlockSize(size);
    }

    void onMemoryReset() override
    {
        for (Branch* branch : branches)
            if (branch != nullptr)
                branch->resetMemory();
    }

    /** Branch 0's latency, whatever the gains. */
    float onLatencyRequested() const override
    {
        Branch const* const first = branches[0].load(std::memory_order_acquire);
        return first != nullptr ? first->getLatency() : 0.0f;
    }

    void onBpmChange(float bpm) override
    {
        for (Branch* branch : branches)
            if (branch != nullptr)
                branch->setBpm(bpm);
    }

    void onProcessMono(T* input, T* output, int n) override
    {
        Block const block = readState();
        if (block.solo)
        {
            if (Branch* branch = block.branch[block.soloBranch])
                branch->processMono(input, output, n);
            else
                SampleBlocks::clear(output, n);
            scale(output, n, block.gain[block.soloBranch]);
            return;
        }
        // Mix in the work buffers, then copy: outputs may be the inputs.
        int const chunk = work.getCapacity();
        for (int offset = 0; offset < n; offset += chunk)
        {
            int const m = std::min(chunk, n - offset);
            T* const mix = work[2];
            T* const other = work[0];
            run(block.branch[0], input + offset, mix, m);
            scale(mix, m, block.gain[0]);
            run(block.branch[1], input + offset, other, m);
            accumulate(mix, other, m, block.gain[1]);
            SampleBlocks::copy(output + offset, mix, m);
        }
    }

    void onProcessMonoToDualMono(T* input, T* outputLeft, T* outputRight, int n) override
    {
        processOneToTwo(&AudioProcessor::processMonoToDualMono, input, outputLeft, outputRight, n);
    }

    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
    {
        processOneToTwo(&AudioProcessor::processMonoToStereo, input, outputLeft, outputRight, n);
    }

    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        processTwoToTwo(&AudioProcessor::processStereo, inputLeft, inputRight, outputLeft, outputRight, n);
    }

    void onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        processTwoToTwo(&AudioProcessor::processStereoToDualMono, inputLeft, inputRight, outputLeft, outputRight, n);
    }

private:
    using OneToTwo = void (AudioProcessor::*)(T*, T*, T*, int);
    using TwoToTwo = void (AudioProcessor::*)(T*, T*, T*, T*, int);

    /** The gains and the choice, as one block sees them. */
    struct Block
    {
        float gain[N];
        Branch* branch[N];
        bool solo;
        int soloBranch;
    };

    Block readState() const noexcept
    {
        Block block;
        for (int i = 0; i < N; ++i)
        {
            block.gain[i] = gains[i].load(std::memory_order_relaxed);
            block.branch[i] = branches[i].load(std::memory_order_acquire);
        }
        block.solo = solo.load(std::memory_order_relaxed);
        block.soloBranch = soloBranch.load(std::memory_order_relaxed);
        return block;
    }

    void selectVariants()
    {
        float const g0 = gains[0].load(std::memory_order_relaxed);
        float const g1 = gains[1].load(std::memory_order_relaxed);
        if (g0 != 0.0f && g1 != 0.0f)
        {
            solo.store(false, std::memory_order_relaxed);
            return;
        }
        if (g0 != 0.0f)
            soloBranch.store(0, std::memory_order_relaxed);
        else if (g1 != 0.0f)
            soloBranch.store(1, std::memory_order_relaxed);
        solo.store(true, std::memory_order_relaxed);
    }

    /** A missing branch contributes silence. */
    static void run(Branch* branch, T* input, T* output, int n)
    {
        if (branch != nullptr)
            branch->processMono(input, output, n);
        else
            SampleBlocks::clear(output, n);
    }

    static void scale(T* __restrict samples, int n, float gain) noexcept
    {
        T const g = static_cast<T>(gain);
        for (int i = 0; i < n; ++i)
            samples[i] *= g;
    }

    static void accumulate(T* __restrict mix, T const* __restrict other, int n, float gain) noexcept
    {
        T const g = static_cast<T>(gain);
        for (int i = 0; i < n; ++i)
            mix[i] += g * other[i];
    }

    void processOneToTwo(OneToTwo layout, T* input, T* outputLeft, T* outputRight, int n)
    {
        Block const block = readState();
        if (block.solo)
        {
            if (Branch* branch = block.branch[block.soloBranch])
                (branch->*layout)(input, outputLeft, outputRight, n);
            else
            {
                SampleBlocks::clear(outputLeft, n);
                SampleBlocks::clear(outputRight, n);
            }
            scale(outputLeft, n, block.gain[block.soloBranch]);
            scale(outputRight, n, block.gain[block.soloBranch]);
            return;
        }
        int const chunk = work.getCapacity();
        for (int offset = 0; offset < n; offset += chunk)
        {
            int const m = std::min(chunk, n - offset);
            T* const mixL = work[2];
            T* const mixR = work[3];
            T* const otherL = work[0];
            T* const otherR = work[1];
            if (block.branch[0] != nullptr)
                (block.branch[0]->*layout)(input + offset, mixL, mixR, m);
            else
                clearTwo(mixL, mixR, m);
            scale(mixL, m, block.gain[0]);
            scale(mixR, m, block.gain[0]);
            if (block.branch[1] != nullptr)
                (block.branch[1]->*layout)(input + offset, otherL, otherR, m);
            else
                clearTwo(otherL, otherR, m);
            accumulate(mixL, otherL, m, block.gain[1]);
            accumulate(mixR, otherR, m, block.gain[1]);
            SampleBlocks::copy(outputLeft + offset, mixL, m);
            SampleBlocks::copy(outputRight + offset, mixR, m);
        }
    }

    void processTwoToTwo(TwoToTwo layout, T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
    {
        Block const block = readState();
        if (block.solo)
        {
            if (Branch* branch = block.branch[block.soloBranch])
                (branch->*layout)(inputLeft, inputRight, outputLeft, outputRight, n);
            else
            {
                SampleBlocks::clear(outputLeft, n);
                SampleBlocks::clear(outputRight, n);
            }
            scale(outputLeft, n, block.gain[block.soloBranch]);
            scale(outputRight, n, block.gain[block.soloBranch]);
            return;
        }
        int const chunk = work.getCapacity();
        for (int offset = 0; offset < n; offset += chunk)
        {
            int const m = std::min(chunk, n - offset);
            T* const mixL = work[2];
            T* const mixR = work[3];
            T* const otherL = work[0];
            T* const otherR = work[1];
            if (block.branch[0] != nullptr)
                (block.branch[0]->*layout)(inputLeft + offset, inputRight + offset, mixL, mixR, m);
            else
                clearTwo(mixL, mixR, m);
            scale(mixL, m, block.gain[0]);
            scale(mixR, m, block.gain[0]);
            if (block.branch[1] != nullptr)
                (block.branch[1]->*layout)(inputLeft + offset, inputRight + offset, otherL, otherR, m);
            else
                clearTwo(otherL, otherR, m);
            accumulate(mixL, otherL, m, block.gain[1]);
            accumulate(mixR, otherR, m, block.gain[1]);
            SampleBlocks::copy(outputLeft + offset, mixL, m);
            SampleBlocks::copy(outputRight + offset, mixR, m);
        }
    }

    static void clearTwo(T* left, T* right, int n)
    {
        SampleBlocks::clear(left, n);
        SampleBlocks::clear(right, n);
    }

    std::atomic<Branch*> branches[N] = {{nullptr}, {nullptr}};
    std::atomic<float> gains[N] = {{0.5f}, {0.5f}};
    std::atomic<int> soloBranch{0};
    /** Buffers 0 and 1 take branch 1's output, buffers 2 and 3 branch 0's output and the mix. */
    TemporaryBufferHolder<T, 4> work;
    /** All five layouts run solo (true) or mixing (false). */
    std::atomic<bool> solo{false};
};

} // namespace Tavrel
