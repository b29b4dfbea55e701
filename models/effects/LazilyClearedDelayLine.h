#pragma once

#include "tavrel_dsp/delay/DelayLine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Tavrel
{

/** A delay line whose memory reset costs nothing however long the ring: instead of zeroing the
    ring, resetMemory() only forgets it. The line counts the samples written since; every read of a
    sample older than that count returns 0, exactly as a zeroed ring would, and once the whole ring
    has been written again the reads are the plain line's. Through its interface it behaves as a
    line whose ring was zeroed (get(), get(d), getFractional(), process() and the memory copies
    alike), also when the forgotten samples were not finite.

    The ages: the sample written last is 1 sample old, get(d) reads the sample d old (d = 0 the
    oldest, size old), getFractional(d) those ⌊d⌋ and ⌊d⌋ + 1 old, get() and process() the one as
    old as the read index is behind the write index (get() with both at one place: the oldest).

    Two lines of which only one runs at a time may share one ring (shareRingWith()): the other one,
    forgotten (reset) whenever it stops running, reads as zeroed whatever the running one writes,
    and starts from silence when it takes over. Only a line that has been written since its reset
    moves samples in a memory copy, so copies between such pairs keep each ring's content. The
    ring's owner hands its new ring to the sharing line when it resizes; rate, size and copy calls
    run where the line's other calls do (not while the other line runs on another thread).

    A crossfade's copy of a long ring may be spread over the blocks before the fade
    (copyMemoryForCrossfadeStep()): the source runs on meanwhile, and the last step leaves this
    line exactly as copyMemory(source, false) would at that moment. */
template <typename T>
class LazilyClearedDelayLine final : public DelayLine<T>
{
public:
    using DelayLine<T>::DelayLine;
    using DelayLine<T>::process;

    LazilyClearedDelayLine(LazilyClearedDelayLine const&) = delete;
    LazilyClearedDelayLine& operator=(LazilyClearedDelayLine const&) = delete;

    ~LazilyClearedDelayLine() override
    {
        if (owner != nullptr)
        {
            owner->sharer = nullptr;
            this->buffer = nullptr; // the owner's: not released here
        }
        if (sharer != nullptr)
            sharer->takeOwnRing();
    }

    /** From now on this line runs on the ring of `ringOwner` (which must not share another's
        ring, nor be shared already); this line's own ring is released and its memory forgotten.
        Allocates nothing. */
    void shareRingWith(LazilyClearedDelayLine& ringOwner)
    {
        if (&ringOwner == this || ringOwner.owner != nullptr || ringOwner.sharer != nullptr || sharer != nullptr)
            return;
        if (owner == nullptr)
            AlignedMemory::release<16>(this->buffer);
        owner = &ringOwner;
        ringOwner.sharer = this;
        adoptOwnersRing();
    }

    bool sharesRing() const noexcept { return owner != nullptr; }

    T process(T x) override
    {
        ++sequence;
        if (written >= this->size)
            return DelayLine<T>::process(x);
        ++written;
        // The sample read is as old as the read index is behind the write index; the input itself
        // (the two at the same place) is 0 old.
        int const age = readAge();
        T const y = DelayLine<T>::process(x);
        return age <= written - 1 ? y : T(0);
    }

    T get() const override
    {
        int const age = readAge();
        return isKept(age == 0 ? this->size : age) ? DelayLine<T>::get() : T(0);
    }

    T get(int d) const override { return isKept(d == 0 ? this->size : d) ? DelayLine<T>::get(d) : T(0); }

    T getFractional(T d) const override
    {
        if (written >= this->size)
            return DelayLine<T>::getFractional(d);
        int const i = static_cast<int>(d);
        int const j = this->writeIndex < i ? this->writeIndex - i + this->size : this->writeIndex - i;
        T const p = isKept(i == 0 ? this->size : i) ? this->buffer[j] : T(0);
        T const q = isKept(i + 1) ? this->buffer[j == 0 ? this->size - 1 : j - 1] : T(0);
        return p + (q - p) * (d - static_cast<T>(i));
    }

    /** Forgets the ring (nothing is written) and puts the indices back at their start. */
    void resetMemory() override
    {
        sequence += layoutChange;
        written = 0;
        this->readIndex = 0;
        this->writeIndex = this->delaySamples;
    }

    void copyMemory(DelayLine<T> const& other, bool copyIndices) override
    {
        sequence += layoutChange;
        auto const* forgotten = dynamic_cast<LazilyClearedDelayLine const*>(&other);
        if (forgotten != nullptr && forgotten->written == 0)
        {
            // Nothing to move: this line forgets its own memory, its indices placed as the copy
            // would place them.
            written = 0;
            if (copyIndices)
            {
                this->readIndex = other.getReadIndex() % this->size;
                this->writeIndex = other.getWriteIndex() % this->size;
            }
            else
            {
                int const r = this->writeIndex - this->delaySamples;
                this->readIndex = r < 0 ? r + this->size : r;
            }
            return;
        }
        DelayLine<T>::copyMemory(other, copyIndices);
        // What the other line has forgotten stays forgotten here; a plain line forgets nothing.
        auto const* lazy = dynamic_cast<LazilyClearedDelayLine const*>(&other);
        int const kept = lazy != nullptr ? lazy->written : other.getSize();
        written = std::min(kept, std::min(this->size, other.getSize()));
        if (!copyIndices && other.getSize() < this->size && kept >= other.getSize())
            written = this->size; // the rest of this ring was zeroed by the copy
    }

    /** copyMemory(other, false) spread over calls, for a crossfade towards this line: `other`
        keeps running between the calls, this line does not run (nor is it reset or resized)
        until the copy is complete. The call with `first` starts a copy; each call moves at most
        `samples` samples of the ring (and the last one again those the source wrote since the
        first); the call that returns true leaves this line as copyMemory(other, false) made
        then would. A source of another ring size, a plain line, one forgotten or reset, resized
        or copied into since the first call, or one that wrote a whole ring since, is copied at
        once. Allocates nothing. */
    bool copyMemoryForCrossfadeStep(DelayLine<T> const& other, bool first, int samples)
    {
        auto const* lazy = dynamic_cast<LazilyClearedDelayLine const*>(&other);
        if (first)
        {
            stepSource = lazy;
            stepSourceSequence = lazy != nullptr ? lazy->sequence : 0;
            stepSourceWrite = other.getWriteIndex();
            stepCopied = 0;
        }
        if (lazy == nullptr || lazy != stepSource || lazy->written == 0 || other.getSize() != this->size
            || lazy->sequence - stepSourceSequence >= static_cast<std::uint64_t>(this->size))
        {
            copyMemory(other, false);
            return true;
        }
        int const size = this->size;
        int const n = std::max(samples, 1);
        if (size - stepCopied > n)
        {
            copyRing(*lazy, (stepSourceWrite + stepCopied) % size, n);
            stepCopied += n;
            return false;
        }
        // The rest, then what the source wrote since the first step (a whole ring's worth of
        // positions at most): the ring is then the source's, sample for sample.
        copyRing(*lazy, (stepSourceWrite + stepCopied) % size, size - stepCopied);
        copyRing(*lazy, stepSourceWrite, static_cast<int>(lazy->sequence - stepSourceSequence));
        stepSource = nullptr;
        sequence += layoutChange;
        // The same history behind the same write position: read positions as the copy places them.
        this->writeIndex = lazy->writeIndex;
        int const r = this->writeIndex - this->delaySamples;
        this->readIndex = r < 0 ? r + size : r;
        written = std::min(lazy->written, size);
        return true;
    }

    void ensureBufferSize(int n) override
    {
        if (this->size > n)
            return;
        sequence += layoutChange;
        // Growing gives a ring of its own to a line that shares one.
        if (owner != nullptr)
            takeOwnRing();
        T* const before = this->buffer;
        DelayLine<T>::ensureBufferSize(n);
        if (this->buffer != before)
        {
            written = this->size; // a fresh zeroed ring
            handRingToSharer();
        }
    }

    /** As the plain line's (a zeroed ring of exactly that size). A line that shares a ring of
        that size keeps it (forgotten); of another size it takes a ring of its own. */
    void setRingSize(int ringSize)
    {
        sequence += layoutChange;
        if (owner != nullptr)
        {
            if (owner->size == std::max(ringSize, 1))
            {
                adoptOwnersRing();
                return;
            }
            takeOwnRing();
        }
        T* const before = this->buffer;
        DelayLine<T>::setRingSize(ringSize);
        written = this->size;
        if (this->buffer != before)
            handRingToSharer();
    }

    /** Whether the whole ring holds what was written (no forgotten sample left). */
    bool isWhollyWritten() const noexcept { return written >= this->size; }

private:
    bool isKept(int age) const noexcept { return age <= written; }

    /** Copies `count` samples of the source's ring from position `from` on (wrapping), to the same
        positions of this ring (of the same size). */
    void copyRing(LazilyClearedDelayLine const& source, int from, int count)
    {
        int const size = this->size;
        for (int remaining = std::min(count, size), at = from; remaining > 0;)
        {
            int const run = std::min(remaining, size - at);
            std::memcpy(this->buffer + at, source.buffer + at, sizeof(T) * static_cast<std::size_t>(run));
            remaining -= run;
            at = at + run == size ? 0 : at + run;
        }
    }

    /** Runs on the owner's ring (as it is now), forgotten. */
    void adoptOwnersRing()
    {
        this->buffer = owner->buffer;
        this->size = owner->size;
        this->delaySamples = std::min(this->delaySamples, this->size - 1);
        resetMemory();
    }

    /** Stops sharing: a zeroed ring of its own, of the same size. */
    void takeOwnRing()
    {
        if (owner != nullptr)
        {
            owner->sharer = nullptr;
            owner = nullptr;
        }
        this->buffer = AlignedMemory::allocate<T>(this->size);
        written = this->size;
    }

    void handRingToSharer()
    {
        if (sharer != nullptr)
            sharer->adoptOwnersRing();
    }

    int readAge() const noexcept
    {
        int const a = this->writeIndex - this->readIndex;
        return a < 0 ? a + this->size : a;
    }

    /** Samples written since the ring was forgotten, counted up to its size. */
    int written = 1 << 30;
    /** Counts the samples written; a reset, a copy or a new ring moves it on by a step no run of
        writes reaches, so that a spread copy sees whether its source only wrote. */
    static constexpr std::uint64_t layoutChange = std::uint64_t(1) << 40;
    std::uint64_t sequence = 0;
    /** A spread copy's source, its count and write position at the first step, and how many
        positions from there on have been copied. */
    LazilyClearedDelayLine const* stepSource = nullptr;
    std::uint64_t stepSourceSequence = 0;
    int stepSourceWrite = 0;
    int stepCopied = 0;
    /** The line whose ring this one runs on, and the line that runs on this one's ring. */
    LazilyClearedDelayLine* owner = nullptr;
    LazilyClearedDelayLine* sharer = nullptr;
};

} // namespace Tavrel
