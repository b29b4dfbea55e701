#pragma once

// Click-free parameter changes for a plain DSP object (not a framework processor): two instances of
// T, the active one that is heard and a standby one. New values of the crossfaded parameters go to
// the standby instance only; both then run side by side over one fade while the output moves from
// the active to the standby instance along a curve, and at the end of the fade they swap roles.
// Every other parameter goes to both instances at once.
//
// What T offers: setParameter(int, value), getParameter(int) (the value last set for an id),
// resetMemory(), copyMemory(T const&), setSampleRate(float), getSampleRate(), and block processing
// process(in, out, n) (and, for stereo objects, process(in, outL, outR, n) and
// process(inL, inR, outL, outR, n)); S is its sample type.
//
// Threads: setParameter() of a crossfaded parameter publishes into a single-producer
// single-consumer latest-value cell and touches neither instance; the audio thread takes the latest
// value at the start of the next block when no fade runs, so a change published during a fade waits
// for the swap. Other parameters, the rate and memory resets call the instances directly and must
// not race with processing. Processing allocates nothing.

#include "tavrel_audio/processors/CrossfadeSupport.h"
#include "tavrel_components/parameters/Curves.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Tavrel
{

template <typename T, typename S>
class ProcessorCrossfader
{
public:
    using ParameterChange = Tavrel::ParameterChange;
    using Cell = ConcurrentObject<ParameterChange>;

    /** One crossfaded parameter: its id, fixed at set-up and read by both threads, and the cell its
        values pass through. */
    struct CrossfadedParameter
    {
        explicit CrossfadedParameter(int parameterIndex)
            : index(parameterIndex),
              cell(ParameterChange{parameterIndex, 0.0f})
        {}

        int const index;
        Cell cell;
    };

    /** Takes both instances. The fade lasts ceil(fadeMilliseconds × rate / 1000) samples at the
        active instance's rate. */
    ProcessorCrossfader(AutoPointer<T, ObjectAllocator> activeInstance, AutoPointer<T, ObjectAllocator> standbyInstance,
                        float fadeMilliseconds, ScaleType curve)
        : active(activeInstance.release()),
          standby(standbyInstance.release()),
          curveType(curve)
    {
        fadeLength = Crossfade::fadeLengthFor(fadeMilliseconds, active->getSampleRate());
        fadeIncrement = Crossfade::incrementFor<S>(fadeLength);
    }

    ProcessorCrossfader(ProcessorCrossfader const&) = delete;
    ProcessorCrossfader& operator=(ProcessorCrossfader const&) = delete;

    virtual ~ProcessorCrossfader()
    {
        delete standby;
        delete active;
    }

    /** Set-up, before processing: parameter `index` from now on reaches the standby instance only,
        through a fade. Adding an index twice changes nothing. */
    void addCrossfadedParameter(int index)
    {
        if (findCell(index) != nullptr)
            return;
        cells.add(new CrossfadedParameter(index));
    }

    /** Set-up: whether the standby instance takes over the active one's running state when a fade
        starts. */
    void setCopyMemoryOnCrossfade(bool copy) { copyMemoryOnCrossfade = copy; }

    /** A crossfaded parameter is published for the next block (only the last value published before
        it counts); any other goes to the active, then the standby instance. */
    void setParameter(int id, float value)
    {
        if (Cell* cell = findCell(id))
        {
            ParameterChange change;
            change.index = id;
            change.value = value;
            cell->publish(change);
            return;
        }
        active->setParameter(id, value);
        standby->setParameter(id, value);
    }

    /** Both instances change their rate; the fade keeps its time in milliseconds and a running fade
        starts over. */
    void setSampleRate(float rate)
    {
        float const ms = Crossfade::fadeMillisecondsFor(fadeLength, active->getSampleRate());
        active->setSampleRate(rate);
        standby->setSampleRate(rate);
        fadeLength = Crossfade::fadeLengthFor(ms, rate);
        fadeIncrement = Crossfade::incrementFor<S>(fadeLength);
        fadePosition = 0;
    }

    /** Room for blocks of n samples in the standby buffers (a power of two, only growing). A larger
        block is still processed correctly, in pieces. */
    void setBlockSize(int n) { standbyBuffers.prepare(n); }

    /** Clears both instances; a running fade starts over. */
    void resetMemory()
    {
        active->resetMemory();
        standby->resetMemory();
        fadePosition = 0;
    }

    /** Mono in, mono out. */
    void process(S* input, S* output, int n)
    {
        updateCrossfadingStateBeforeProcessing();
        if (!crossfading)
        {
            active->process(input, output, n);
            return;
        }
        int const chunk = standbyBuffers.getCapacity();
        if (chunk == 0)
            active->process(input, output, n); // no standby buffers: the fade is not heard
        else
        {
            S t = static_cast<S>(fadePosition) * fadeIncrement;
            for (int offset = 0; offset < n; offset += chunk)
            {
                int const m = std::min(chunk, n - offset);
                standby->process(input + offset, standbyBuffers.get(0), m);
                active->process(input + offset, output + offset, m);
                t = Crossfade::fillGains(standbyBuffers.gains(), m, t, fadeIncrement, curveType);
                Crossfade::mixWithGains(output + offset, standbyBuffers.get(0), standbyBuffers.gains(), m);
            }
        }
        fadePosition += n;
        updateCrossfadingStateAfterProcessing();
    }

    /** Mono in, stereo out. */
    void process(S* input, S* outputLeft, S* outputRight, int n)
    {
        updateCrossfadingStateBeforeProcessing();
        if (!crossfading)
        {
            active->process(input, outputLeft, outputRight, n);
            return;
        }
        int const chunk = standbyBuffers.getCapacity();
        if (chunk == 0)
            active->process(input, outputLeft, outputRight, n);
        else
        {
            S t = static_cast<S>(fadePosition) * fadeIncrement;
            for (int offset = 0; offset < n; offset += chunk)
            {
                int const m = std::min(chunk, n - offset);
                standby->process(input + offset, standbyBuffers.get(0), standbyBuffers.get(1), m);
                active->process(input + offset, outputLeft + offset, outputRight + offset, m);
                t = mixTwo(outputLeft + offset, outputRight + offset, m, t);
            }
        }
        fadePosition += n;
        updateCrossfadingStateAfterProcessing();
    }

    /** Stereo in, stereo out. */
    void process(S* inputLeft, S* inputRight, S* outputLeft, S* outputRight, int n)
    {
        updateCrossfadingStateBeforeProcessing();
        if (!crossfading)
        {
            active->process(inputLeft, inputRight, outputLeft, outputRight, n);
            return;
        }
        int const chunk = standbyBuffers.getCapacity();
        if (chunk == 0)
            active->process(inputLeft, inputRight, outputLeft, outputRight, n);
        else
        {
            S t = static_cast<S>(fadePosition) * fadeIncrement;
            for (int offset = 0; offset < n; offset += chunk)
            {
                int const m = std::min(chunk, n - offset);
                standby->process(inputLeft + offset, inputRight + offset, standbyBuffers.get(0), standbyBuffers.get(1),
                                 m);
                active->process(inputLeft + offset, inputRight + offset, outputLeft + offset, outputRight + offset, m);
                t = mixTwo(outputLeft + offset, outputRight + offset, m, t);
            }
        }
        fadePosition += n;
        updateCrossfadingStateAfterProcessing();
    }

    /** Start of a block, while no fade runs: takes the latest publication of every cell; a value
        that differs from the active instance's starts a fade with the value set on the standby
        instance (which, with memory copy on, also takes over the active one's state). */
    void updateCrossfadingStateBeforeProcessing()
    {
        if (crossfading)
            return;
        bool changed = false;
        for (int i = 0; i < cells.size(); ++i)
        {
            Cell& cell = cells[i]->cell;
            if (!cell.update())
                continue;
            ParameterChange const& change = cell.get();
            if (!(static_cast<S>(active->getParameter(change.index)) == static_cast<S>(change.value)))
            {
                standby->setParameter(change.index, change.value);
                crossfading = true;
                changed = true;
            }
        }
        if (copyMemoryOnCrossfade && changed)
            standby->copyMemory(*active);
    }

    /** End of a block of a fade: once the fade is complete the active instance takes the standby's
        crossfaded values, the two swap roles and the new standby is cleared. */
    void updateCrossfadingStateAfterProcessing()
    {
        if (fadePosition < fadeLength)
            return;
        for (int i = 0; i < cells.size(); ++i)
        {
            int const id = cells[i]->index;
            float const v = static_cast<float>(standby->getParameter(id));
            if (!(static_cast<S>(active->getParameter(id)) == static_cast<S>(v)))
                active->setParameter(id, v);
        }
        std::swap(active, standby);
        standby->resetMemory();
        crossfading = false;
        fadePosition = 0;
    }

    T& getActive() const noexcept { return *active; }
    T& getStandby() const noexcept { return *standby; }
    bool isCrossfading() const noexcept { return crossfading; }
    bool isCopyingMemoryOnCrossfade() const noexcept { return copyMemoryOnCrossfade; }
    ScaleType getCurveType() const noexcept { return curveType; }
    std::int32_t getFadeLength() const noexcept { return fadeLength; }
    std::int32_t getFadePosition() const noexcept { return fadePosition; }
    S getFadeIncrement() const noexcept { return fadeIncrement; }
    int getStandbyBufferCapacity() const noexcept { return standbyBuffers.getCapacity(); }
    int getNumCrossfadedParameters() const noexcept { return cells.size(); }

private:
    Cell* findCell(int index) const
    {
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i]->index == index)
                return &cells[i]->cell;
        return nullptr;
    }

    /** Both output channels follow the same gains. */
    S mixTwo(S* outputLeft, S* outputRight, int m, S t)
    {
        S* const gains = standbyBuffers.gains();
        t = Crossfade::fillGains(gains, m, t, fadeIncrement, curveType);
        Crossfade::mixWithGains(outputLeft, standbyBuffers.get(0), gains, m);
        Crossfade::mixWithGains(outputRight, standbyBuffers.get(1), gains, m);
        return t;
    }

    T* active;
    T* standby;
    OwnedPointersArray<CrossfadedParameter, ObjectAllocator> cells;
    bool crossfading = false;
    bool copyMemoryOnCrossfade = false;
    ScaleType curveType;
    std::int32_t fadeLength = 0;
    std::int32_t fadePosition = 0;
    S fadeIncrement = S(1);
    Crossfade::StandbyBuffers<S> standbyBuffers;
};

} // namespace Tavrel
