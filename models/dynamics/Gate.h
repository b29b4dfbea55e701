#pragma once

#include "models/dynamics/BaseDynamicProcessor.h"

#include <cmath>

namespace Tavrel
{

/** Gain computer of the noise gate: a smoothed open/closed decision.

    Per sample the target gain is 1 while the key's magnitude lies above the linear threshold (a key
    exactly at the threshold counts as below) and 0 otherwise; the envelope moves towards it with
    the attack coefficient while opening and the release coefficient while closing, and the sample
    is multiplied by it. No hold, no hysteresis and no floor: a closed gate reaches silence
    asymptotically, and a gate that has been closed since a reset outputs exact zeros. */
template <typename T>
class Gate : public BaseDynamicProcessor<T>
{
public:
    explicit Gate(T thresholdDb, float sampleRate = 44100.0f) : BaseDynamicProcessor<T>(thresholdDb, sampleRate) {}

    /** One gate step driven by key, applied to x; returns the gated sample. */
    virtual T process(T key, T x)
    {
        T const target = std::fabs(key) - this->linearThreshold > T(0) ? T(1) : T(0);
        T& e = this->envelope;
        e = e + (target - e) * (target > e ? this->getAttackCoefficient() : this->getReleaseCoefficient());
        currentGain = e;
        return e * x;
    }

    /** The gate step with x as its own key. */
    T process(T x) override { return process(x, x); }

    /** out[i] = process(in[i]) through the virtual single-sample form. */
    void process(T* in, T* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = process(in[i]);
    }

    /** The gain applied to the last sample; a memory reset leaves it until the next sample. */
    T getCurrentGain() const noexcept { return currentGain; }

protected:
    T currentGain = T(1);
};

} // namespace Tavrel
