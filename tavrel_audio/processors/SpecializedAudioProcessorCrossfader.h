#pragma once

// Click-free changes of parameters that a model cannot change smoothly (delay times, voice counts,
// impulse-response positions). The crossfader owns two instances of one model, the active one that
// is heard and a standby one, and presents itself as that model: same name, parameters, metadata,
// channel counts and modes. A new value of a crossfaded parameter goes to the standby instance
// only; both instances then run side by side over one fade while the output moves from the active
// to the standby instance along a curve, and at the end of the fade they swap roles. Every other
// change goes to both instances at once. The outgoing instance is cleared in steps over the blocks
// after the swap (AudioComponent::resetMemoryStep()), so that a fade's end costs its block little;
// whatever is left of that reset is done before the instance is heard again. A fade may be set to
// start a few blocks after the block that takes its value in (setFadeStartOffset()), so that an owner
// with several crossfaders that change together puts each one's first faded block in a block of its
// own.
//
// Threads: a crossfaded value is published into a single-producer single-consumer latest-value cell
// on the thread that sets parameters and taken by the audio thread at the start of a block while no
// fade runs; a value published during a fade waits for the swap. The writer never touches the
// instances for these parameters. Other changes call the instances from the calling thread, as the
// processor framework does everywhere. Processing allocates nothing.

#include "tavrel_audio/processors/CrossfadeSupport.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_components/parameters/Curves.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace Tavrel
{

template <typename T>
class SpecializedAudioProcessorCrossfader : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    using Instance = ProgrammableSpecializedAudioProcessor<T>;
    using ParameterChange = Tavrel::ParameterChange;
    using Cell = ConcurrentObject<ParameterChange>;
    using RoutingMode = AudioProcessor::RoutingMode;
    using ProcessingMode = AudioProcessor::ProcessingMode;

    /** One crossfaded parameter: its index, fixed at set-up, and the cell its values pass through. */
    struct CrossfadedParameter
    {
        explicit CrossfadedParameter(int parameterIndex)
            : index(parameterIndex),
              cell(ParameterChange{parameterIndex, 0.0f})
        {}

        int const index;
        Cell cell;
    };

    /** Takes both instances (of the same model). The fade lasts ceil(fadeMilliseconds × rate / 1000)
        samples at the active instance's rate. */
    SpecializedAudioProcessorCrossfader(AutoPointer<Instance, ObjectAllocator> activeInstance,
                                        AutoPointer<Instance, ObjectAllocator> standbyInstance, float fadeMilliseconds,
                                        ScaleType curve)
        : ProgrammableSpecializedAudioProcessor<T>(
            activeInstance->getName(), activeInstance->getNumParameters(), activeInstance->getNumInputChannels(),
            activeInstance->getNumOutputChannels(), activeInstance->getSampleRate()),
          active(activeInstance.release()),
          standby(standbyInstance.release()),
          curveType(curve)
    {
        fadeLength = Crossfade::fadeLengthFor(fadeMilliseconds, activeRef().getSampleRate());
        fadeIncrement = Crossfade::incrementFor<T>(fadeLength);

        Instance& a = activeRef();
        this->setMasterProcessingMode(a.getMasterProcessingMode(), true);
        this->setProcessingMode(a.getProcessingMode());
        this->setRoutingMode(a.getRoutingMode());
        for (int i = 0; i < a.getNumParameters(); ++i)
            this->registerParameter(i, a.getParameterName(i), a.getParameterDefaultValue(i), a.getParameterRange(i));
        for (auto const& entry : a.getMetadata())
            this->registerMetadata(entry.key, entry.value.value);
        this->reloadProgram();
    }

    ~SpecializedAudioProcessorCrossfader() override
    {
        delete standby.load(std::memory_order_relaxed);
        delete active.load(std::memory_order_relaxed);
    }

    /** Set-up, before processing: parameter `index` from now on reaches the standby instance only,
        through a fade. Adding an index twice changes nothing. */
    void addCrossfadedParameter(int index)
    {
        if (findCell(index) == nullptr)
            cells.add(new CrossfadedParameter(index));
    }

    /** Set-up: whether the standby instance takes over the active one's running state when a fade
        starts. */
    void setCopyMemoryOnCrossfade(bool copy) { copyMemoryOnCrossfade = copy; }

    /** Set-up: whether a memory reset settles (see settle()) before it clears both instances. Off,
        a fade running at the reset starts again from its beginning; on, the reset leaves the rig
        as it would be had it always held the newest values, the same whatever faded before. */
    void setSettlesOnMemoryReset(bool settles) { settlesOnMemoryReset = settles; }
    bool isSettlingOnMemoryReset() const noexcept { return settlesOnMemoryReset; }

    /** Set-up: a fade starts `blocks` blocks after the block that takes its value in (0, the
        default: in that block). Meanwhile the active instance plays alone and the standby one,
        which already holds the new value, is not processed, so what is heard is the fade that
        would have started had the value been published that many blocks later (a value
        published during a fade is taken in after the swap, and waits the offset from there).
        The first block of a fade runs the standby instance with cold caches; an owner whose
        crossfaders all take values in the same block (a program change) gives them different
        offsets, so that no block pays for more than one of those first blocks. A memory copy on
        crossfade is made when the fade starts, after the offset. Negative counts as 0. Any thread,
        also while blocks run: a fade takes the offset that stands in the block that takes its
        value in. */
    void setFadeStartOffset(int blocks) noexcept
    {
        fadeStartOffset.store(std::max(0, blocks), std::memory_order_relaxed);
    }
    int getFadeStartOffset() const noexcept { return fadeStartOffset.load(std::memory_order_relaxed); }

    /** The active instance's answer (it changes with a swap). */
    bool isRoutingModeSupported(RoutingMode::Value mode) const override
    {
        return activeRef().isRoutingModeSupported(mode);
    }

    Instance& getActive() const noexcept { return activeRef(); }
    Instance& getStandby() const noexcept { return *standby.load(std::memory_order_acquire); }
    bool isCrossfading() const noexcept { return crossfading; }
    /** Whether the fade under way waits for its start offset to pass (see setFadeStartOffset()). */
    bool isWaitingToStartFade() const noexcept { return fadeStartWait > 0; }
    /** Whether the standby instance's reset after the last fade is still under way. */
    bool isResettingStandby() const noexcept { return standbyResetStep > 0; }
    /** Whether the fade under way still waits for the standby instance's copy of the memory. */
    bool isCopyingMemory() const noexcept { return copyingMemory; }
    bool isCopyingMemoryOnCrossfade() const noexcept { return copyMemoryOnCrossfade; }
    ScaleType getCurveType() const noexcept { return curveType; }
    std::int32_t getFadeLength() const noexcept { return fadeLength; }
    std::int32_t getFadePosition() const noexcept { return fadePosition; }
    T getFadeIncrement() const noexcept { return fadeIncrement; }
    int getStandbyBufferCapacity() const noexcept { return standbyBuffers.getCapacity(); }
    int getNumCrossfadedParameters() const noexcept { return cells.size(); }

    /** Ends any fade at its target and applies every published value to both instances at once,
        without a fade: for a memory reset, after which a fade between two silent instances would
        only delay the values. Processing thread, between blocks (it reads the cells like a block's
        start); allocates nothing. */
    void settle() noexcept
    {
        Instance& a = activeRef();
        Instance& s = getStandby();
        if (crossfading)
        {
            for (int i = 0; i < cells.size(); ++i)
            {
                int const index = cells[i]->index;
                float const v = s.getParameterValue(index);
                if (!(a.getParameterValue(index) == v))
                    a.setParameterValue(index, v);
            }
        }
        for (int i = 0; i < cells.size(); ++i)
        {
            Cell& cell = cells[i]->cell;
            if (!cell.update())
                continue;
            ParameterChange const change = cell.get();
            if (!(a.getParameterValue(change.index) == change.value))
                a.setParameterValue(change.index, change.value);
            if (!(s.getParameterValue(change.index) == change.value))
                s.setParameterValue(change.index, change.value);
        }
        crossfading = false;
        copyingMemory = false;
        fadeStartWait = 0;
        fadePosition = 0;
    }

protected:
    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessMonoToDualMono;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessStereo;
    using ProgrammableSpecializedAudioProcessor<T>::onProcessStereoToDualMono;

    /** Both instances change their rate; the fade keeps its time in milliseconds and a running fade
        starts over. */
    void onSampleRateChange(float rate) override
    {
        float const ms = Crossfade::fadeMillisecondsFor(fadeLength, activeRef().getSampleRate());
        activeRef().setSampleRate(rate);
        getStandby().setSampleRate(rate);
        fadeLength = Crossfade::fadeLengthFor(ms, rate);
        fadeIncrement = Crossfade::incrementFor<T>(fadeLength);
        fadePosition = 0;
        restartMemoryCopy = copyingMemory; // the lines were sized anew
    }

    void onBlockSizeChange(int size) override
    {
        activeRef().setBlockSize(size);
        getStandby().setBlockSize(size);
        standbyBuffers.prepare(size);
    }

    /** Clears both instances; a running fade starts over. */
    void onMemoryReset() override
    {
        if (settlesOnMemoryReset)
            settle();
        activeRef().resetMemory();
        getStandby().resetMemory();
        standbyResetStep = 0;
        fadePosition = 0;
        restartMemoryCopy = copyingMemory;
    }

    void onBpmChange(float bpm) override
    {
        activeRef().setBpm(bpm);
        getStandby().setBpm(bpm);
    }

    void onMasterProcessingModeChange(ProcessingMode::Value mode) override
    {
        activeRef().setMasterProcessingMode(mode, true);
        getStandby().setMasterProcessingMode(mode, true);
    }

    void onProcessingModeChange(ProcessingMode::Value mode) override
    {
        activeRef().setProcessingMode(mode);
        getStandby().setProcessingMode(mode);
    }

    void onRoutingModeChange(RoutingMode::Value mode) override
    {
        activeRef().setRoutingMode(mode);
        getStandby().setRoutingMode(mode);
    }

    /** A crossfaded parameter is published for the next block; any other goes to both instances. */
    void onParameterValueChange(int index, float value) override
    {
        if (Cell* cell = findCell(index))
        {
            cell->publish(ParameterChange{index, value});
            return;
        }
        activeRef().setParameterValue(index, value);
        getStandby().setParameterValue(index, value);
    }

    void onParameterDefaultValueChange(int index, float value) override
    {
        activeRef().setParameterDefaultValue(index, value);
        getStandby().setParameterDefaultValue(index, value);
    }

    void onParameterRangeChange(int index, Range<float> const& range) override
    {
        activeRef().setParameterRange(index, range);
        getStandby().setParameterRange(index, range);
    }

    void onParameterFlagsChange(int index, std::uint64_t flags) override
    {
        activeRef().setParameterFlags(index, flags);
        getStandby().setParameterFlags(index, flags);
    }

    bool onParameterValueChangeRequested(int index, float value) const override
    {
        return activeRef().isParameterValueChangeAllowed(index, value);
    }

    void onMetadataValueChange(String const& key, Variant const& value) override
    {
        activeRef().setMetadataValue(key, value);
        getStandby().setMetadataValue(key, value);
    }

    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        return activeRef().isMetadataValueChangeAllowed(key, value);
    }

    void onMetadataFlagsChange(String const& key, std::uint64_t flags) override
    {
        activeRef().setMetadataFlags(key, flags);
        getStandby().setMetadataFlags(key, flags);
    }

    void onCurrentParametersSetAsDefaultValue() override
    {
        activeRef().setCurrentParametersAsDefaultValue();
        getStandby().setCurrentParametersAsDefaultValue();
    }

    void onProcessMono(T* input, T* output, int n) override
    {
        intake(n);
        Instance& a = activeRef();
        if (!crossfading || copyingMemory || fadeStartWait > 0)
        {
            a.processMono(input, output, n);
            return;
        }
        Instance& s = getStandby();
        int const chunk = standbyBuffers.getCapacity();
        if (chunk == 0)
            a.processMono(input, output, n); // no standby buffers: the fade is not heard
        else
        {
            T t = static_cast<T>(fadePosition) * fadeIncrement;
            for (int offset = 0; offset < n; offset += chunk)
            {
                int const m = std::min(chunk, n - offset);
                s.processMono(input + offset, standbyBuffers.get(0), m);
                a.processMono(input + offset, output + offset, m);
                t = Crossfade::fillGains(standbyBuffers.gains(), m, t, fadeIncrement, curveType);
                Crossfade::mixWithGains(output + offset, standbyBuffers.get(0), standbyBuffers.gains(), m);
            }
        }
        endOfBlock(n);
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

    Instance& activeRef() const noexcept { return *active.load(std::memory_order_acquire); }

    Cell* findCell(int index) const
    {
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i]->index == index)
                return &cells[i]->cell;
        return nullptr;
    }

    /** Start of a block of n samples, while no fade runs: the latest publication of every cell; a
        value that differs from the active instance's (a NaN always does) starts a fade with the
        value set on the standby instance, which with memory copy on also takes over the active
        one's state. That copy is spread over the blocks before the fade (a step a block, the
        active instance playing alone meanwhile), so that no block pays for a long delay memory
        at once; a copy that fits one step starts the fade in this block, as one made at once. */
    void intake(int n)
    {
        if (crossfading)
        {
            if (fadeStartWait > 0)
            {
                if (--fadeStartWait == 0)
                    startFade(n);
            }
            else if (copyingMemory)
                stepMemoryCopy(n);
            return;
        }
        intakeValues();
        if (standbyResetStep > 0)
        {
            // The standby instance may be heard from this block on: its reset is completed first.
            if (crossfading)
                finishStandbyReset();
            else
                stepStandbyReset();
        }
        if (!crossfading)
            return;
        fadeStartWait = fadeStartOffset.load(std::memory_order_relaxed);
        if (fadeStartWait == 0)
            startFade(n);
    }

    /** The block in which a fade taken in starts (after its offset): with memory copy on, the
        standby instance's copy of the active one's state begins here. */
    void startFade(int n)
    {
        if (copyMemoryOnCrossfade)
        {
            copyingMemory = true;
            restartMemoryCopy = true;
            stepMemoryCopy(n);
        }
    }

    /** The published values that differ from the active instance's go to the standby one, and
        start a fade. */
    void intakeValues()
    {
        Instance& a = activeRef();
        Instance& s = getStandby();
        for (int i = 0; i < cells.size(); ++i)
        {
            Cell& cell = cells[i]->cell;
            if (!cell.update())
                continue;
            ParameterChange const change = cell.get();
            if (!(a.getParameterValue(change.index) == change.value))
            {
                s.setParameterValue(change.index, change.value);
                crossfading = true;
            }
        }
    }

    /** One step of the standby instance's reset, between two blocks that do not hear it. */
    void stepStandbyReset()
    {
        if (getStandby().resetMemoryStep(standbyResetStep))
            standbyResetStep = 0;
        else
            ++standbyResetStep;
    }

    /** The rest of the standby instance's reset at once. */
    void finishStandbyReset()
    {
        while (standbyResetStep > 0)
            stepStandbyReset();
    }

    /** Samples of each delay line that one step of a spread memory copy moves for a block of n:
        a copy of the longest lines ends within a few dozen milliseconds, for a small share of a
        block's time. */
    static int memoryCopyStepSamples(int n) noexcept { return std::max(128 * std::max(n, 1), 4096); }

    void stepMemoryCopy(int n)
    {
        bool const first = restartMemoryCopy;
        restartMemoryCopy = false;
        if (getStandby().copyMemoryForCrossfadeStep(activeRef(), first, memoryCopyStepSamples(n)))
            copyingMemory = false;
    }

    /** After a block of a fade: once the fade is complete, the active instance takes the standby's
        crossfaded values, the two swap roles and the new standby's reset starts (its first step
        here, the others in the blocks that follow). */
    void endOfBlock(int n)
    {
        fadePosition += n;
        if (fadePosition < fadeLength)
            return;
        Instance* const a = active.load(std::memory_order_relaxed);
        Instance* const s = standby.load(std::memory_order_relaxed);
        for (int i = 0; i < cells.size(); ++i)
        {
            int const index = cells[i]->index;
            float const v = s->getParameterValue(index);
            if (!(a->getParameterValue(index) == v))
                a->setParameterValue(index, v);
        }
        active.store(s, std::memory_order_release);
        standby.store(a, std::memory_order_release);
        standbyResetStep = a->resetMemoryStep(0) ? 0 : 1;
        crossfading = false;
        fadePosition = 0;
    }

    void mixTwo(T* outputLeft, T* outputRight, int m, T& t)
    {
        T* const gains = standbyBuffers.gains();
        t = Crossfade::fillGains(gains, m, t, fadeIncrement, curveType);
        Crossfade::mixWithGains(outputLeft, standbyBuffers.get(0), gains, m);
        Crossfade::mixWithGains(outputRight, standbyBuffers.get(1), gains, m);
    }

    void processOneToTwo(OneToTwo layout, T* input, T* outputLeft, T* outputRight, int n)
    {
        intake(n);
        Instance& a = activeRef();
        if (!crossfading || copyingMemory || fadeStartWait > 0)
        {
            (a.*layout)(input, outputLeft, outputRight, n);
            return;
        }
        Instance& s = getStandby();
        int const chunk = standbyBuffers.getCapacity();
        if (chunk == 0)
            (a.*layout)(input, outputLeft, outputRight, n);
        else
        {
            T t = static_cast<T>(fadePosition) * fadeIncrement;
            for (int offset = 0; offset < n; offset += chunk)
            {
                int const m = std::min(chunk, n - offset);
                (s.*layout)(input + offset, standbyBuffers.get(0), standbyBuffers.get(1), m);
                (a.*layout)(input + offset, outputLeft + offset, outputRight + offset, m);
                mixTwo(outputLeft + offset, outputRight + offset, m, t);
            }
        }
        endOfBlock(n);
    }

    void processTwoToTwo(TwoToTwo layout, T* inputLeft, T* inputRight, T* outputLeft, T* outputRight, int n)
    {
        intake(n);
        Instance& a = activeRef();
        if (!crossfading || copyingMemory || fadeStartWait > 0)
        {
            (a.*layout)(inputLeft, inputRight, outputLeft, outputRight, n);
            return;
        }
        Instance& s = getStandby();
        int const chunk = standbyBuffers.getCapacity();
        if (chunk == 0)
            (a.*layout)(inputLeft, inputRight, outputLeft, outputRight, n);
        else
        {
            T t = static_cast<T>(fadePosition) * fadeIncrement;
            for (int offset = 0; offset < n; offset += chunk)
            {
                int const m = std::min(chunk, n - offset);
                (s.*layout)(inputLeft + offset, inputRight + offset, standbyBuffers.get(0), standbyBuffers.get(1), m);
                (a.*layout)(inputLeft + offset, inputRight + offset, outputLeft + offset, outputRight + offset, m);
                mixTwo(outputLeft + offset, outputRight + offset, m, t);
            }
        }
        endOfBlock(n);
    }

    // The roles swap on the audio thread; other threads read them for vetoes and forwarded changes.
    std::atomic<Instance*> active;
    std::atomic<Instance*> standby;
    OwnedPointersArray<CrossfadedParameter, ObjectAllocator> cells;
    bool crossfading = false;
    bool settlesOnMemoryReset = false;
    bool copyMemoryOnCrossfade = false;
    // A fade waiting for its spread memory copy, and whether the next step starts that copy anew.
    bool copyingMemory = false;
    bool restartMemoryCopy = false;
    // Blocks a fade is set to wait before it starts (set from any thread), and those left of the
    // fade under way.
    std::atomic<int> fadeStartOffset{0};
    int fadeStartWait = 0;
    // The next step of the standby instance's reset after a fade; 0 when none is under way.
    int standbyResetStep = 0;
    ScaleType curveType;
    std::int32_t fadeLength = 0;
    std::int32_t fadePosition = 0;
    T fadeIncrement = T(1);
    Crossfade::StandbyBuffers<T> standbyBuffers;
};

} // namespace Tavrel
