#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Tavrel
{

/** A consumer of a sample stream that keeps one current value derived from it (for example the
    pitch of the latest analysis window). The plain form analyses every block as it comes. */
template <typename T, typename V>
class Accumulator
{
public:
    virtual ~Accumulator() = default;

    /** Forgets everything accumulated so far. */
    virtual void reset() { onReset(); }

    /** Samples taken into account by the current value (the plain form holds none). */
    virtual std::int64_t getNumAccumulatedSamples() const { return 0; }

    /** Takes n more samples. */
    virtual void accumulate(T const* in, int n) { update(in, n); }

    virtual void getCurrentValue(V& out) const = 0;

    /** Recomputes the current value from n samples. */
    virtual void update(T const* samples, int n) = 0;

    /** Clears what a subclass derived from earlier updates. */
    virtual void onReset() {}
};

/** An accumulator that analyses a sliding window of the last W samples every H samples (the hop).

    The first update comes once W samples have arrived and the next ones every H samples after it,
    each on the most recent W samples, also when one `accumulate` call brings several hops. A hop
    of 0 (or less) means H = W; a hop longer than the window skips the samples between windows. */
template <typename T, typename V>
class BufferedAccumulator : public Accumulator<T, V>
{
public:
    BufferedAccumulator(int windowLength, int hop)
        : windowSize(std::max(1, windowLength)),
          hopSize(hop > 0 ? hop : std::max(1, windowLength))
    {
        storage = new T[2 * static_cast<std::size_t>(windowSize)]();
    }

    ~BufferedAccumulator() override { delete[] storage; }

    BufferedAccumulator(BufferedAccumulator const&) = delete;
    BufferedAccumulator& operator=(BufferedAccumulator const&) = delete;

    int getWindowLength() const noexcept { return windowSize; }
    int getHop() const noexcept { return hopSize; }
    std::int64_t getNumUpdates() const noexcept { return updates; }

    /** Samples still to come before the next update (more than W while skipping). */
    int getSamplesUntilUpdate() const noexcept { return windowSize - fill; }

    /** The window, oldest sample first. */
    T const* getWindow() const noexcept { return storage + start; }

    void reset() override
    {
        this->onReset();
        std::fill(storage, storage + 2 * windowSize, T(0));
        start = 0;
        updates = 0;
        fill = 0;
    }

    /** 0 before the first update, else updates × H + W − H: the samples up to the latest window. */
    std::int64_t getNumAccumulatedSamples() const override
    {
        return updates == 0 ? 0 : updates * hopSize + windowSize - hopSize;
    }

    void accumulate(T const* in, int n) override
    {
        while (n > 0)
        {
            int const count = std::min(n, std::min(hopSize, windowSize - fill));
            append(in, count);
            in += count;
            n -= count;
            fill += count;
            if (fill >= windowSize)
            {
                this->update(storage + start, windowSize);
                ++updates;
                fill -= hopSize;
            }
        }
    }

private:
    // The window is a ring kept twice over, storage[i] = storage[i + W], so that the W samples from
    // `start` on are always the window in order, oldest first, and appending costs two copies of
    // the new samples rather than a shift of the whole window. Of a piece longer than the window
    // only its last W samples stay.
    void append(T const* in, int count)
    {
        if (count >= windowSize)
        {
            in += count - windowSize;
            count = windowSize;
        }
        int const first = std::min(count, windowSize - start);
        std::size_t const bytes = sizeof(T) * static_cast<std::size_t>(first);
        std::memcpy(storage + start, in, bytes);
        std::memcpy(storage + start + windowSize, in, bytes);
        int const rest = count - first;
        if (rest > 0)
        {
            std::size_t const restBytes = sizeof(T) * static_cast<std::size_t>(rest);
            std::memcpy(storage, in + first, restBytes);
            std::memcpy(storage + windowSize, in + first, restBytes);
        }
        start += count;
        if (start >= windowSize)
            start -= windowSize;
    }

    std::int64_t updates = 0;
    T* storage = nullptr; // 2W samples: the ring twice over
    int start = 0;        // where the window begins in storage
    int windowSize = 1;
    int hopSize = 1;
    int fill = 0; // samples collected towards the next update (negative while skipping)
};

} // namespace Tavrel
