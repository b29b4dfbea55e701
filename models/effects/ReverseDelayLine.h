#pragma once

#include "tavrel_dsp/delay/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace Tavrel
{

/** A delay line that plays its input backwards in segments of the delay length.

    The window of the ring is twice the delay n: the write index moves forward and the read index
    backward through it, so they meet every n samples. Each sample read is weighted by a fade
    window of the distance between the two indices,

        window(a, b) = 1 − ((|a − b| / C − 0.5) × 2)^p   (exactly 1 when p = 0),

    which, for an even exponent p, closes to 0 where the indices meet (or lie C apart) and is 1
    half a window away. Reads at any position return the windowed sample at the read index, so
    modulating the read position has no effect. The feedback tap (getBufferTailSample) is the
    forward sample n positions behind the write index.

    The window shrinks and grows inside the buffer it holds: the buffer is only replaced when the
    window no longer fits, and reserve() makes room ahead of time, so that delay changes up to
    the reserved length never allocate. Every delay change restarts the backward read. A delay
    below 1 sample is taken as 1 (the window is the divisor of the index arithmetic). */
template <typename T>
class ReverseDelayLine : public DelayLine<T>
{
public:
    /** One second at 44.1 kHz: window 88200, read index at its end, write index 0. */
    ReverseDelayLine() : DelayLine<T>(44100.0f, 88200, 44100)
    {
        allocated = this->size;
        this->readIndex = this->size - 1;
        this->writeIndex = 0;
    }

    ~ReverseDelayLine() override = default;

    /** Makes the buffer hold the window of a delay of n samples without allocating later; the
        current window and its content are kept. */
    void reserve(int n)
    {
        std::int64_t const needed = 2 * static_cast<std::int64_t>(std::max(n, 1));
        if (needed <= allocated)
            return;
        if (needed > INT32_MAX)
            throw std::bad_alloc();
        T* fresh = AlignedMemory::allocate<T>(static_cast<int>(needed));
        std::memcpy(fresh, this->buffer, sizeof(T) * static_cast<std::size_t>(this->size));
        AlignedMemory::release<16>(this->buffer);
        this->buffer = fresh;
        allocated = static_cast<int>(needed);
    }

    /** Gives the buffer exactly the window of a delay of n samples (at least 1), zeroed; it also
        shrinks. The window becomes that long and the backward read restarts. Allocates when the
        size changes: call it when preparing, never while the line processes. */
    void setCapacity(int n)
    {
        std::int64_t const needed = 2 * static_cast<std::int64_t>(std::max(n, 1));
        if (needed > INT32_MAX)
            throw std::bad_alloc();
        int const c = static_cast<int>(needed);
        if (c != allocated)
        {
            T* fresh = AlignedMemory::allocate<T>(c);
            AlignedMemory::release<16>(this->buffer);
            this->buffer = fresh;
            allocated = c;
        }
        this->size = c;
        this->delaySamples = std::min(this->delaySamples, n);
        resetMemory();
    }

    /** The samples the buffer holds (the window is at most this long). */
    int getAllocatedSize() const noexcept { return allocated; }

    int getFadeExponent() const noexcept { return fadeExponent; }
    void setFadeExponent(int exponent) noexcept { fadeExponent = exponent; }

    /** Writes x, returns the windowed sample at the read index; the read index steps back and
        the write index forward. */
    T process(T x) override
    {
        int const c = this->size;
        int const r = this->readIndex;
        int const w = this->writeIndex;
        this->buffer[w] = x;
        int const nextRead = r <= 0 ? r - 1 + c : r - 1;
        int const nextWrite = w + 1 >= c ? w + 1 - c : w + 1;
        T const y = window(nextRead, nextWrite) * this->buffer[r];
        this->readIndex = nextRead;
        this->writeIndex = nextWrite;
        return y;
    }

    using DelayLine<T>::process;

    T get() const override { return window(this->readIndex, this->writeIndex) * this->buffer[this->readIndex]; }
    T get(int) const override { return get(); }
    T getFractional(T) const override { return get(); }
    T getFractionalFromMillis(T ms) const override
    {
        return getFractional(ms * static_cast<T>(this->sampleRate) * static_cast<T>(0.001f));
    }

    /** The forward sample one delay behind the write index. */
    T getBufferTailSample() const override
    {
        int j = (this->writeIndex - windowDelay()) % this->size;
        if (j < 0)
            j += this->size;
        return this->buffer[j];
    }

    /** Zeroes the window; the read index to its end, the write index to its start. */
    void resetMemory() override
    {
        std::memset(this->buffer, 0, sizeof(T) * static_cast<std::size_t>(this->size));
        this->readIndex = this->size - 1;
        this->writeIndex = 0;
    }

    /** The window becomes 2n samples. A window that still fits the buffer keeps the content of
        its first 2n samples (samples it gains beyond the old window are cleared); a longer one
        takes a new zeroed buffer. Either way the backward read restarts. */
    void ensureBufferSize(int n) override
    {
        std::int64_t const wanted = 2 * static_cast<std::int64_t>(std::max(n, 1));
        if (wanted > INT32_MAX)
            throw std::bad_alloc();
        int const c = static_cast<int>(wanted);
        if (c <= allocated)
        {
            if (c > this->size)
                std::memset(this->buffer + this->size, 0, sizeof(T) * static_cast<std::size_t>(c - this->size));
        }
        else
        {
            T* fresh = AlignedMemory::allocate<T>(c);
            AlignedMemory::release<16>(this->buffer);
            this->buffer = fresh;
            allocated = c;
        }
        this->size = c;
        this->readIndex = c - 1;
        this->writeIndex = 0;
    }

    /** The read index is placed by ensureBufferSize(); nothing here. */
    void onDelaySamplesAboutToChange(int) override {}

    /** The fade window for a read index a and a write index b. */
    T window(int a, int b) const
    {
        double const distance = static_cast<double>(std::abs(a - b)) / static_cast<double>(this->size);
        double const shape = std::pow((distance - 0.5) * 2.0, static_cast<double>(fadeExponent));
        return static_cast<T>(1.0 - shape + (fadeExponent == 0 ? 1.0 : 0.0));
    }

private:
    int windowDelay() const noexcept { return std::max(this->delaySamples, 1); }

    int fadeExponent = 4;
    int allocated = 0;
};

} // namespace Tavrel
