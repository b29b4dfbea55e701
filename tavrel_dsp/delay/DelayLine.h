#pragma once

// Circular delay buffer with a nominal delay, set in milliseconds or in samples, plus reads at any
// integer or fractional delay for modulated and multi-tap use.
//
// The ring holds `size` samples. `process` writes the input at writeIndex, then reads readIndex, and
// both indices advance; readIndex always trails writeIndex by the nominal delay, so a delay of 0
// returns the input itself. The ring grows (by doubling) when a delay at least as long as the ring is
// set and never shrinks on its own (an owner that knows its longest delay sizes it exactly with
// setRingSize); growing clears it. Changing the delay inside the ring only moves the read index, so
// the output jumps to the sample that many samples back.
//
// Only setting a longer delay than the ring holds allocates, reserving a maximum delay, and sizing
// the ring. A line
// whose delay changes while it processes gets its maximum reserved when it is prepared
// (setMaximumDelayInMillis, kept across rate changes), so that no change inside that maximum
// allocates. The delays passed to get() and getFractional() must lie within the ring; they are not
// checked.

#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace Tavrel
{

template <typename T>
class DelayLine
{
public:
    /** One second of delay at 44.1 kHz in a zeroed ring of two seconds. */
    DelayLine() : DelayLine(44100.0f, 88200, 44100) {}

    /** A zeroed ring of `ringSize` samples (at least 1) holding a delay of `delay` samples, clamped
        to 0..ringSize − 1. */
    DelayLine(float rate, int ringSize, int delay)
        : sampleRate(rate),
          size(std::max(ringSize, 1)),
          delaySamples(std::min(std::max(delay, 0), std::max(ringSize, 1) - 1))
    {
        buffer = AlignedMemory::allocate<T>(size);
        readIndex = 0;
        writeIndex = delaySamples;
        delayMillis = std::max(0.0, static_cast<double>(delaySamples) / static_cast<double>(sampleRate) * 1000.0);
    }

    DelayLine(DelayLine const&) = delete;
    DelayLine& operator=(DelayLine const&) = delete;

    virtual ~DelayLine() { AlignedMemory::release<16>(buffer); }

    /** Writes x, returns the sample of `delaySamples` ago (x itself for a delay of 0). */
    virtual T process(T x)
    {
        buffer[writeIndex] = x;
        T const y = buffer[readIndex];
        if (++readIndex == size)
            readIndex = 0;
        if (++writeIndex == size)
            writeIndex = 0;
        return y;
    }

    /** process(T) for each sample in order; input and output may be the same array. */
    virtual void process(T* input, T* output, int count)
    {
        for (int i = 0; i < count; ++i)
            output[i] = process(input[i]);
    }

    /** The sample that the next process() returns. */
    virtual T get() const { return buffer[readIndex]; }

    /** The input of d samples ago (d = 1 is the most recent input); d in 0..size. */
    virtual T get(int d) const
    {
        int const j = writeIndex < d ? writeIndex - d + size : writeIndex - d;
        return buffer[j];
    }

    /** Linear interpolation between the delays ⌊d⌋ and ⌊d⌋ + 1; d in 0..size − 1. */
    virtual T getFractional(T d) const
    {
        int const i = static_cast<int>(d);
        int const j = writeIndex < i ? writeIndex - i + size : writeIndex - i;
        T const p = buffer[j];
        T const q = buffer[j == 0 ? size - 1 : j - 1];
        return p + (q - p) * (d - static_cast<T>(i));
    }

    /** getFractional() of a delay given in milliseconds at the line's rate. */
    virtual T getFractionalFromMillis(T ms) const
    {
        return getFractional(ms * static_cast<T>(sampleRate) * static_cast<T>(0.001f));
    }

    virtual T getBufferTailSample() const { return get(); }

    /** Zeroes the ring and puts the indices back at their start, keeping the delay. */
    virtual void resetMemory()
    {
        std::memset(buffer, 0, sizeof(T) * static_cast<std::size_t>(size));
        readIndex = 0;
        writeIndex = delaySamples;
    }

    /** Takes over the other line's memory.

        With copyIndices: the other's ring and its read and write positions, so that this line
        continues exactly as the other would. Both lines are meant to have the same ring size; of a
        longer ring only this ring's length is copied, and copied positions are wrapped into this ring.

        Without copyIndices: the other's history, so that this line continues the same signal at its
        own delay: the sample d back from this write position becomes the other's sample d back from
        its write position, for every d the shorter ring holds (older samples of a longer ring are
        zeroed), and the read position is put this line's delay behind the write position. This is
        the copy for a crossfade towards a line whose delay has just changed.

        The delays are not copied. Nothing allocates. */
    virtual void copyMemory(DelayLine<T> const& other, bool copyIndices)
    {
        if (copyIndices)
        {
            readIndex = other.readIndex % size;
            writeIndex = other.writeIndex % size;
            int const n = std::min(other.size, size);
            std::memcpy(buffer, other.buffer, sizeof(T) * static_cast<std::size_t>(n));
            return;
        }
        int const n = std::min(other.size, size);
        if (n < size)
            std::memset(buffer, 0, sizeof(T) * static_cast<std::size_t>(size));
        // Backwards from both write positions in contiguous runs: [s − run, s) to [t − run, t).
        int s = other.writeIndex;
        int t = writeIndex;
        for (int remaining = n; remaining > 0;)
        {
            if (s == 0)
                s = other.size;
            if (t == 0)
                t = size;
            int const run = std::min(remaining, std::min(s, t));
            s -= run;
            t -= run;
            std::memcpy(buffer + t, other.buffer + s, sizeof(T) * static_cast<std::size_t>(run));
            remaining -= run;
        }
        int const r = writeIndex - delaySamples;
        readIndex = r < 0 ? r + size : r;
    }

    /** Makes the ring longer than n samples (doubling its size); the content is lost when it grows. */
    virtual void ensureBufferSize(int n)
    {
        if (size > n)
            return;
        std::int64_t grown = size;
        while (grown <= n)
            grown *= 2;
        if (grown > INT32_MAX)
            throw std::bad_alloc();
        T* fresh = AlignedMemory::allocate<T>(static_cast<int>(grown));
        AlignedMemory::release<16>(buffer);
        buffer = fresh;
        size = static_cast<int>(grown);
        readIndex = 0;
        writeIndex = delaySamples;
    }

    /** Gives the ring exactly `ringSize` samples (at least 1), zeroed, for an owner that knows the
        longest delay it will set. The delay in samples is clamped to the new ring; the delay in
        milliseconds is kept, so that a rate change that follows restores it. Unlike
        ensureBufferSize() it also shrinks. Allocates when the size changes: call it when
        preparing, never while the line processes. */
    void setRingSize(int ringSize)
    {
        int const n = std::max(ringSize, 1);
        if (n != size)
        {
            T* fresh = AlignedMemory::allocate<T>(n);
            AlignedMemory::release<16>(buffer);
            buffer = fresh;
            size = n;
        }
        delaySamples = std::min(delaySamples, size - 1);
        DelayLine<T>::resetMemory();
    }

    /** Sizes the ring to hold a delay of `ms` at the line's rate, for both the whole-sample and the
        interpolated read, now and again after every rate change; 0, a negative value or NaN
        removes the maximum (the ring keeps its size). May allocate and clear the ring: call it
        when preparing, never while the line processes. */
    void setMaximumDelayInMillis(float ms)
    {
        maximumDelayMillis = ms > 0.0f ? static_cast<double>(ms) : 0.0;
        reserveMaximumDelay();
    }

    double getMaximumDelayInMillis() const { return maximumDelayMillis; }

    /** The longest delay the ring holds, in samples. */
    int getLongestDelayInRing() const { return size - 1; }

    /** Moves the read position to n samples behind the write position; does not store n. */
    virtual void onDelaySamplesAboutToChange(int n)
    {
        int const r = writeIndex - n;
        readIndex = r < 0 ? r + size : r;
    }

    /** Nominal delay in milliseconds, rounded up to whole samples at the line's rate. */
    void setDelayInMillis(float ms)
    {
        float const exact = std::ceil(sampleRate * ms / 1000.0f);
        int const s = toSampleCount(exact);
        if (s != delaySamples)
            applyDelaySamples(s);
        delayMillis = std::max(0.0, static_cast<double>(s) / static_cast<double>(sampleRate) * 1000.0);
    }

    /** Nominal delay in samples (a negative count is taken as 0). */
    void setDelayInSamples(int n)
    {
        n = std::max(n, 0);
        if (n != delaySamples)
            applyDelaySamples(n);
        delayMillis = std::max(0.0, static_cast<double>(n) / static_cast<double>(sampleRate) * 1000.0);
    }

    /** Changes the rate and keeps the delay in milliseconds (rounded up to whole samples). The ring
        keeps its content unless it has to grow. */
    void setSampleRate(float rate)
    {
        if (rate == sampleRate)
            return;
        double const exact = std::ceil(static_cast<double>(rate) * delayMillis / 1000.0);
        int const s = toSampleCount(exact);
        if (s != delaySamples)
            applyDelaySamples(s);
        delayMillis = std::max(0.0, static_cast<double>(s) / static_cast<double>(rate) * 1000.0);
        sampleRate = rate;
        reserveMaximumDelay();
    }

    float getSampleRate() const { return sampleRate; }
    int getSize() const { return size; }
    int getReadIndex() const { return readIndex; }
    int getWriteIndex() const { return writeIndex; }
    int getDelayInSamples() const { return delaySamples; }
    double getDelayInMillis() const { return delayMillis; }

protected:
    /** A rounded-up sample count: 0 when not positive (or NaN) or beyond the int range. */
    template <typename F>
    static int toSampleCount(F exact)
    {
        double const d = static_cast<double>(exact);
        if (!(d > 0.0) || d > 2147483647.0)
            return 0;
        return static_cast<int>(d);
    }

    /** Room for the maximum delay at the current rate, and one sample more for the interpolated
        read between it and the sample before. */
    void reserveMaximumDelay()
    {
        if (!(maximumDelayMillis > 0.0))
            return;
        int const s = toSampleCount(std::ceil(static_cast<double>(sampleRate) * maximumDelayMillis / 1000.0));
        if (s > 0 && s < INT32_MAX - 1)
            ensureBufferSize(s + 1);
    }

    /** The three steps of a delay change: room for it, the read position, the new delay. */
    void applyDelaySamples(int s)
    {
        ensureBufferSize(s);
        onDelaySamplesAboutToChange(s);
        delaySamples = s;
    }

    float sampleRate;
    T* buffer = nullptr;
    int size;
    int readIndex = 0;
    int writeIndex = 0;
    int delaySamples;
    double delayMillis = 0.0;
    /** 0: none reserved. */
    double maximumDelayMillis = 0.0;
};

} // namespace Tavrel
