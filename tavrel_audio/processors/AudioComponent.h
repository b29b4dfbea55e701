#pragma once

#include "tavrel_core/runtime/Result.h"

namespace Tavrel
{

/** Root of everything that processes audio at a sample rate.

    Holds the sample rate and the largest block size announced by the caller, and defines how
    they change: a request hook that may refuse the change, then two notification hooks (the
    one-argument hook first, then the one that also receives the old value). It also defines the
    memory operations used on a running component: reset, copy from another instance of the same
    class, and copy in preparation for a crossfade.

    No hook runs during construction; a subclass that needs rate-dependent coefficients from the
    start computes them from the constructor's rate itself. Rate, block-size and memory
    operations must not run concurrently with processing of the same component. */
class AudioComponent
{
public:
    explicit AudioComponent(float sampleRate) noexcept : sampleRate(sampleRate) {}

    AudioComponent(AudioComponent const&) = delete;
    AudioComponent& operator=(AudioComponent const&) = delete;

    virtual ~AudioComponent() = default;

    /** Changes the rate: nothing when equal (a NaN rate always counts as a change); otherwise
        asks onSampleRateChangeRequested(), and when it succeeds stores the rate and calls
        onSampleRateChange(rate), then onSampleRateChange(oldRate, rate). A refusal is silent. */
    virtual void setSampleRate(float rate);

    /** Announces the largest number of samples a later process call will pass. Same protocol as
        setSampleRate() with the block-size hooks; every value is accepted by this class. */
    virtual void setBlockSize(int size);

    /** Clears the DSP state (delay lines, filter memories, envelopes). */
    virtual void resetMemory() { onMemoryReset(); }

    /** As resetMemory(), for an owner that knows no block runs meanwhile (a processor outside any
        chain, or with processing suspended): a component that leaves its reset to the audio
        thread's next block does it here, on the calling thread, so that block does not pay it. */
    virtual void resetMemoryWhileIdle() { resetMemory(); }

    /** resetMemory() in steps, for an owner that spreads the reset of an idle component over
        several blocks (the outgoing instance at a crossfade's end): the call with `step` 0 starts
        it, each later call (steps 1, 2, ... in order) does another part, and the call that returns
        true has completed it, leaving the component as resetMemory() would. Between the calls the
        component is not processed; parameter changes may reach it. The default resets everything
        at step 0. */
    virtual bool resetMemoryStep(int step) { return onMemoryResetStep(step); }

    /** Continues from the state of `other`, an instance of the same class. */
    virtual void copyMemory(AudioComponent const& other) { onMemoryCopy(other); }

    /** As copyMemory(), when a crossfade towards this instance starts. */
    virtual void copyMemoryForCrossfade(AudioComponent const& other) { onMemoryCopyForCrossfade(other); }

    /** copyMemoryForCrossfade() spread over several calls, one between two blocks of `other`,
        for a component with long delay memory: `other` keeps running, this one waits (no block, no
        reset, no rate change) until the copy is complete. The call with `first` starts a copy;
        each moves at most about `samples` samples of each delay line; the call that returns true
        completes it, leaving this component as copyMemoryForCrossfade(other) made then would.
        The default copies everything at the first call. */
    virtual bool copyMemoryForCrossfadeStep(AudioComponent const& other, bool first, int samples)
    {
        return onMemoryCopyForCrossfadeStep(other, first, samples);
    }

    float getSampleRate() const noexcept { return sampleRate; }

    /** The block size announced last; 0 for a new component. */
    int getBlockSize() const noexcept { return blockSize; }

protected:
    /** May refuse a rate change with a failed result; the default accepts. */
    virtual Result onSampleRateChangeRequested(float newRate);
    /** May refuse a block-size change with a failed result; the default accepts. */
    virtual Result onBlockSizeChangeRequested(int newSize);

    virtual void onSampleRateChange(float newRate) {}
    virtual void onSampleRateChange(float oldRate, float newRate) {}
    virtual void onBlockSizeChange(int newSize) {}
    virtual void onBlockSizeChange(int oldSize, int newSize) {}

    virtual void onMemoryReset() {}
    /** One step of a spread reset (see resetMemoryStep()); by default the whole reset at step 0. */
    virtual bool onMemoryResetStep(int step)
    {
        if (step == 0)
            onMemoryReset();
        return true;
    }
    /** `other` is always an instance of the overriding class. */
    virtual void onMemoryCopy(AudioComponent const& other) {}
    /** Copies as for any other memory copy unless overridden. */
    virtual void onMemoryCopyForCrossfade(AudioComponent const& other) { onMemoryCopy(other); }
    /** One step of a spread crossfade copy (see copyMemoryForCrossfadeStep()); by default the
        whole copy at the first step. */
    virtual bool onMemoryCopyForCrossfadeStep(AudioComponent const& other, bool first, int samples)
    {
        (void)samples;
        if (first)
            onMemoryCopyForCrossfade(other);
        return true;
    }

private:
    float sampleRate;
    int blockSize = 0;
};

} // namespace Tavrel
