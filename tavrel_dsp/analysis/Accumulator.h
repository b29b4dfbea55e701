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
        : windowSize(std::max(1, windowLength)), hopSize(hop > 0 ? hop : std::max(1, windowLength))
    {
        window = new T[static_cast<std::size_t>(windowSize)]();
    }

    ~BufferedAccumulator() override { delete[] window; }

    BufferedAccumulator(BufferedAccumulator const&) = delete;
    BufferedAccumulator& operator=(BufferedAccumulator const&) = delete;

    int getWindowLength() const noexcept { return windowSize; }
    int getHop() const noexcept { return hopSize; }
    std::int64_t getNumUpdates() const noexcept { return updates; }

    /** The window, oldest sample first. */
    T const* getWindow() const noexcept { return window; }

    void reset() override
    {
        this->onReset();
        std::fill(window, window + windowSize, T(0));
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
                this->update(window, windowSize);
                ++updates;
                fill -= hopSize;
            }
        }
    }

private:
    // Shifts the window left by count and appends the samples at its end; of a piece longer than
    // the window only its last W samples stay.
    void append(T const* in, int count)
    {
        if (count >= windowSize)
        {
            std::memcpy(window, in + (count - windowSize), sizeof(T) * static_cast<std::size_t>(windowSize));
            return;
        }
        std::memmove(window, window + count, sizeof(T) * static_cast<std::size_t>(windowSize - count));
        std::memcpy(window + (windowSize - count), in, sizeof(T) * static_cast<std::size_t>(count));
    }

    std::int64_t updates = 0;
    T* window = nullptr; // W samples, oldest first, shifted left as new samples arrive
    int windowSize = 1;
    int hopSize = 1;
    int fill = 0; // samples collected towards the next update (negative while skipping)
};

} // namespace Tavrel
