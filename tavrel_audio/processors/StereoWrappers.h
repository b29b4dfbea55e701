#pragma once

// One stereo processor made of two mono instances of the same model: the left instance processes the
// first channel, the right instance the second. The wrapper presents the left instance's parameters,
// metadata and modes as its own and passes every change to both instances. Parameter flags, metadata
// flags and side-chain input stay on the wrapper.
//
// The synchronised wrapper adds one mutex that serialises processing against parameter and metadata
// changes and memory resets, for models whose parameters are changed from another thread while they
// run: a change issued while a block runs waits for the block to finish. Its audio thread takes the
// mutex once per block; the other side holds it only for the two instances' setter calls.

#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_audio/processors/SampleBlocks.h"
#include "tavrel_audio/processors/TemporaryBufferHolder.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/runtime/CriticalSection.h"
#include "tavrel_core/runtime/ScopedPointer.h"

#include <algorithm>
#include <atomic>

namespace Tavrel
{

template <typename T>
class SpecializedAudioProcessorStereoWrapper : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    using Instance = ProgrammableSpecializedAudioProcessor<T>;
    using RoutingMode = AudioProcessor::RoutingMode;
    using ProcessingMode = AudioProcessor::ProcessingMode;

    /** Takes both instances. With `monoToStereoEnabled` off the wrapper refuses the mono-to-two
        routings (and its work buffer stays at 512 samples). */
    SpecializedAudioProcessorStereoWrapper(AutoPointer<Instance, ObjectAllocator> leftInstance,
                                           AutoPointer<Instance, ObjectAllocator> rightInstance,
                                           bool monoToStereoEnabled)
        : ProgrammableSpecializedAudioProcessor<T>(leftInstance->getName(), leftInstance->getNumParameters(), 2, 2,
                                                   leftInstance->getSampleRate()),
          left(leftInstance.release()),
          right(rightInstance.release()),
          monoToStereo(monoToStereoEnabled)
    {
        this->setMasterProcessingMode(left->getMasterProcessingMode(), true);
        this->setProcessingMode(left->getProcessingMode());
        this->setRoutingMode(left->getRoutingMode());
        for (int i = 0; i < left->getNumParameters(); ++i)
            this->registerParameter(i, left->getParameterName(i), left->getParameterDefaultValue(i),
                                    left->getParameterRange(i));
        for (auto const& entry : left->getMetadata())
            this->registerMetadata(entry.key, entry.value.value);
        this->reloadProgram();
    }

    ~SpecializedAudioProcessorStereoWrapper() override
    {
        delete right;
        delete left;
    }

    /** The left instance's master mode becomes the wrapper's (for an owner that changed the modes of
        the instances directly). */
    virtual void synchronizeMasterProcessingMode()
    {
        this->setMasterProcessingMode(left->getMasterProcessingMode(), true);
    }
    virtual void synchronizeProcessingMode() { this->setProcessingMode(left->getProcessingMode()); }
    virtual void synchronizeRoutingMode() { this->setRoutingMode(left->getRoutingMode()); }

    bool isRoutingModeSupported(RoutingMode::Value mode) const override
    {
        bool const monoToTwo = mode == RoutingMode::MonoToDualMono || mode == RoutingMode::MonoToStereo;
        if (monoToTwo && !monoToStereo)
            return false;
        int const inputs = this->getNumInputChannels(), outputs = this->getNumOutputChannels();
        if (inputs < 1 || outputs < 1)
            return false;
        switch (mode)
        {
            case RoutingMode::MonoToDualMono:
            case RoutingMode::MonoToStereo:
                return outputs > 1;
            case RoutingMode::Stereo:
            case RoutingMode::StereoToDualMono:
                return inputs > 1 && outputs > 1;
            case RoutingMode::Mono:
                return true;
        }
        return false;
    }

    Instance& getLeft() const noexcept { return *left; }
    Instance& getRight() const noexcept { return *right; }
    bool isMonoToStereoEnabled() const noexcept { return monoToStereo; }
    int getWorkBufferCapacity() const noexcept { return work.getCapacity(); }

protected:
    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessMonoToDualMono;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessStereo;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessStereoToDualMono;

    void onSampleRateChange(float rate) override
    {
        left->setSampleRate(rate);
        right->setSampleRate(rate);
    }

    void onBlockSizeChange(int size) override
    {
        left->setBlockSize(size);
        right->setBlockSize(size);
        if (monoToStereo)
            work.setBlockSize(size);
    }

    void onMemoryReset() override
    {
        left->resetMemory();
        right->resetMemory();
    }

    float onLatencyRequested() const override { return left->getLatency(); }

    void onBpmChange(float bpm) override
    {
        left->setBpm(bpm);
        right->setBpm(bpm);
    }

    void onMasterProcessingModeChange(ProcessingMode::Value mode) override
    {
        left->setMasterProcessingMode(mode, true);
        right->setMasterProcessingMode(mode, true);
    }

    void onProcessingModeChange(ProcessingMode::Value mode) override
    {
        left->setProcessingMode(mode);
        right->setProcessingMode(mode);
    }

    void onRoutingModeChange(RoutingMode::Value mode) override
    {
        left->setRoutingMode(mode);
        right->setRoutingMode(mode);
    }

    void onProcessMono(T* input, T* output, int n) override { left->processMono(input, output, n); }

    /** The left instance alone; its output is copied to the second channel. */
    void onProcessMonoToDualMono(T* input, T* outputLeft, T* outputRight, int n) override
    {
        left->processMono(input, outputLeft, n);
        SampleBlocks::copy(outputRight, outputLeft, n);
    }

    /** The input is kept in the work buffer for the right instance, so that the left one may process
        in place. A block longer than the work buffer is handled in pieces of its size. */
    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
    {
        int const chunk = work.getCapacity();
        T* const kept = work[0];
        for (int offset = 0; offset < n; offset += chunk)
        {
            int const m = std::min(chunk, n - offset);
            SampleBlocks::copy(kept, input + offset, m);
            left->processMono(input + offset, outputLeft + offset, m);
            right->processMono(kept, outputRight + offset, m);
        }
    }

    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        left->processMono(inputLeft, outputLeft, n);
        right->processMono(inputRight, outputRight, n);
    }

    void onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        SpecializedAudioProcessorStereoWrapper::onProcessStereo(inputLeft, inputRight, outputLeft, outputRight, n);
    }

    void onParameterValueChange(int index, float value) override
    {
        left->setParameterValue(index, value);
        right->setParameterValue(index, value);
    }

    void onParameterDefaultValueChange(int index, float value) override
    {
        left->setParameterDefaultValue(index, value);
        right->setParameterDefaultValue(index, value);
    }

    void onParameterRangeChange(int index, Range<float> const& range) override
    {
        left->setParameterRange(index, range);
        right->setParameterRange(index, range);
    }

    bool onParameterValueChangeRequested(int index, float value) const override
    {
        return left->isParameterValueChangeAllowed(index, value);
    }

    void onMetadataValueChange(String const& key, Variant const& value) override
    {
        left->setMetadataValue(key, value);
        right->setMetadataValue(key, value);
    }

    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        return left->isMetadataValueChangeAllowed(key, value);
    }

    void onCurrentParametersSetAsDefaultValue() override
    {
        left->setCurrentParametersAsDefaultValue();
        right->setCurrentParametersAsDefaultValue();
    }

private:
    Instance* left;
    Instance* right;
    TemporaryBufferHolder<T, 1> work;
    bool monoToStereo;
};

/** The stereo wrapper with one mutex held for every block, memory reset, parameter and metadata value
    change. Rate, block size, tempo, modes, defaults and ranges take no lock.

    While the owner says blocks are running (setBlocksRunning), a memory reset is only requested: the
    next block clears both instances under its own lock before it processes, so that the audio thread
    never waits for a reset run on another thread (clearing the instances is the longest thing a
    setter would hold the mutex for). Otherwise, and by default, the reset runs at once. */
template <typename T>
class SynchronizedSpecializedAudioProcessorStereoWrapper : public SpecializedAudioProcessorStereoWrapper<T>
{
public:
    using Base = SpecializedAudioProcessorStereoWrapper<T>;
    using Instance = typename Base::Instance;

    SynchronizedSpecializedAudioProcessorStereoWrapper(AutoPointer<Instance, ObjectAllocator> leftInstance,
                                                       AutoPointer<Instance, ObjectAllocator> rightInstance,
                                                       bool monoToStereoEnabled)
        : Base(std::move(leftInstance), std::move(rightInstance), monoToStereoEnabled)
    {}

    ~SynchronizedSpecializedAudioProcessorStereoWrapper() override = default;

    /** Any thread: whether blocks may run now (from prepare until the resources are released). */
    void setBlocksRunning(bool running) noexcept { blocksRunning.store(running, std::memory_order_release); }
    bool isMemoryResetPending() const noexcept { return resetPending.load(std::memory_order_acquire); }

protected:
    using Base::onProcessMono;
    using Base::onProcessMonoToDualMono;
    using Base::onProcessMonoToStereo;
    using Base::onProcessStereo;
    using Base::onProcessStereoToDualMono;

    void onMemoryReset() override
    {
        if (blocksRunning.load(std::memory_order_acquire))
        {
            resetPending.store(true, std::memory_order_release);
            return;
        }
        ScopedLock const lock(mutex);
        resetPending.store(false, std::memory_order_relaxed);
        Base::onMemoryReset();
    }

    void onProcessMono(T* input, T* output, int n) override
    {
        ScopedLock const lock(mutex);
        servePendingReset();
        Base::onProcessMono(input, output, n);
    }

    void onProcessMonoToDualMono(T* input, T* outputLeft, T* outputRight, int n) override
    {
        ScopedLock const lock(mutex);
        servePendingReset();
        Base::onProcessMonoToDualMono(input, outputLeft, outputRight, n);
    }

    void onProcessMonoToStereo(T* input, T* outputLeft, T* outputRight, int n) override
    {
        ScopedLock const lock(mutex);
        servePendingReset();
        Base::onProcessMonoToStereo(input, outputLeft, outputRight, n);
    }

    void onProcessStereo(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        ScopedLock const lock(mutex);
        servePendingReset();
        Base::onProcessStereo(inputLeft, inputRight, outputLeft, outputRight, n);
    }

    /** One lock, then the stereo processing of the plain wrapper. */
    void onProcessStereoToDualMono(T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n) override
    {
        ScopedLock const lock(mutex);
        servePendingReset();
        Base::onProcessStereo(inputLeft, inputRight, outputLeft, outputRight, n);
    }

    void onParameterValueChange(int index, float value) override
    {
        ScopedLock const lock(mutex);
        Base::onParameterValueChange(index, value);
    }

    void onMetadataValueChange(String const& key, Variant const& value) override
    {
        ScopedLock const lock(mutex);
        Base::onMetadataValueChange(key, value);
    }

private:
    /** Under the mutex, before a block: a reset requested while blocks ran. */
    void servePendingReset()
    {
        if (resetPending.load(std::memory_order_acquire) && resetPending.exchange(false, std::memory_order_acq_rel))
            Base::onMemoryReset();
    }

    CriticalSection mutex;
    std::atomic<bool> blocksRunning{false};
    std::atomic<bool> resetPending{false};
};

} // namespace Tavrel
