#pragma once

#include "tavrel_dsp/analysis/EnvelopeDetector.h"

#include <atomic>
#include <cmath>

namespace Tavrel
{

/** Level follower of the meters: instant attack, one-pole release.

    A step takes a rising input at once and otherwise falls towards it by the release coefficient:
    memory = x when x > memory, else memory + (x − memory)·c. `process` does not rectify (a negative
    input draws the memory down towards it); the `rectifyAndProcess` forms follow |x|. */
template <typename T>
class PeakDetector : public EnvelopeDetector<T>
{
public:
    explicit PeakDetector(T releaseMs = T(1), float sampleRate = 44100.0f) : EnvelopeDetector<T>(releaseMs, sampleRate)
    {}

    T process(T x) override { return step(x, this->memory); }

    T process(T x, T& m) override { return step(x, m); }

    void process(T* in, T* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = step(in[i], this->memory);
    }

    void rectifyAndProcess(T const* in, T* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = step(std::fabs(in[i]), this->memory);
    }

    void rectifyAndProcess(T const* in, int n) override
    {
        for (int i = 0; i < n; ++i)
            step(std::fabs(in[i]), this->memory);
    }

    T rectifyAndProcess(T x) override { return step(std::fabs(x), this->memory); }

private:
    T step(T x, T& m) const
    {
        if (x > m)
            m = x;
        else
            m = m + (x - m) * this->coefficient;
        return m;
    }
};

/** Holds the largest absolute sample since it was last cleared, for the input-calibration display.

    The audio thread raises it while the display reads it and clears it, so the value lives in a
    relaxed atomic: no lock, no torn read. A raise only ever replaces the value it has just seen
    with a larger one (compare and swap), so a clear is never undone by a peak from before it; a
    block that runs across the clear may still leave its own peak. Values that are not numbers
    never raise it. */
template <typename T>
class PeakHolder
{
public:
    PeakHolder() = default;
    virtual ~PeakHolder() = default;

    PeakHolder(PeakHolder const&) = delete;
    PeakHolder& operator=(PeakHolder const&) = delete;

    /** Raises the peak to |x| when that is larger. */
    void hold(T x) { raiseTo(std::fabs(x)); }

    /** Raises the peak to the block's largest magnitude when that is larger. */
    void hold(T const* in, int n)
    {
        T blockPeak = T(0);
        for (int i = 0; i < n; ++i)
        {
            T const magnitude = std::fabs(in[i]);
            if (magnitude > blockPeak)
                blockPeak = magnitude;
        }
        raiseTo(blockPeak);
    }

    T getPeak() const { return peak.load(std::memory_order_relaxed); }

    /** The reader clears the peak with 0 (or sets any other value). */
    void setPeak(T value) { peak.store(value, std::memory_order_relaxed); }

private:
    void raiseTo(T magnitude)
    {
        T seen = peak.load(std::memory_order_relaxed);
        while (magnitude > seen && !peak.compare_exchange_weak(seen, magnitude, std::memory_order_relaxed))
        {}
    }

    std::atomic<T> peak{T(0)};
};

} // namespace Tavrel
