#pragma once

#include <cmath>

namespace Tavrel
{

/** One-pole envelope follower with a time constant in milliseconds.

    Each step closes the fraction c = 1 − exp(−1000 / (fs × t)) of the gap between the memory and
    the input, so a step input is followed to 1 − 1/e after t milliseconds. The float instance
    computes the coefficient in single precision, the double one in double. Block forms walk the
    samples in order through the virtual single-sample step, so a subclass that changes the step
    changes them too. A plain object: no buffers, no allocation. */
template <typename T>
class EnvelopeDetector
{
public:
    explicit EnvelopeDetector(T timeConstantMs, float sampleRateToUse = 44100.0f)
        : sampleRate(sampleRateToUse),
          timeConstant(timeConstantMs)
    {
        updateCoefficient();
    }

    virtual ~EnvelopeDetector() = default;

    /** Stores the rate and recomputes the coefficient from the stored time constant. */
    virtual void setSampleRate(float fs)
    {
        sampleRate = fs;
        updateCoefficient();
    }

    /** memory ← memory + (x − memory)·c; returns the new memory. */
    virtual T process(T x) { return process(x, memory); }

    /** The same step on the caller's memory m; this detector's own memory is untouched. */
    virtual T process(T x, T& m)
    {
        m = m + (x - m) * coefficient;
        return m;
    }

    virtual void process(T* in, T* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = process(in[i]);
    }

    virtual void rectifyAndProcess(T const* in, T* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = process(std::fabs(in[i]));
    }

    /** Runs the block through the step on |x| and keeps only the final memory. */
    virtual void rectifyAndProcess(T const* in, int n)
    {
        for (int i = 0; i < n; ++i)
            process(std::fabs(in[i]));
    }

    virtual T rectifyAndProcess(T x) { return process(std::fabs(x)); }

    virtual void resetMemory() { memory = T(0); }

    virtual void setMemory(T value) { memory = value; }

    float getSampleRate() const noexcept { return sampleRate; }
    T getTimeConstant() const noexcept { return timeConstant; }
    T getCoefficient() const noexcept { return coefficient; }
    T getMemory() const noexcept { return memory; }

protected:
    void updateCoefficient() { coefficient = T(1) - std::exp(T(-1000) / (static_cast<T>(sampleRate) * timeConstant)); }

    float sampleRate = 44100.0f;
    T timeConstant = T(0); // ms
    T coefficient = T(0);
    T memory = T(0);
};

} // namespace Tavrel
