#pragma once

#include "models/dynamics/BaseDynamicProcessor.h"

#include <cmath>

namespace Tavrel
{

/** Feed-forward compressor on a decibel envelope: the core of the compressor pedal and of the
    delay's ducking.

    Per sample: level = 20·log10|key| dB; overshoot = max(0, level − threshold); the envelope
    follows the overshoot with the attack coefficient while it rises above the envelope and the
    release coefficient otherwise, so it holds a smoothed overshoot in dB and never goes negative.
    While the envelope e is above 0 the gain is 10^(((ratio·e + threshold) − (threshold + e)) / 20),
    the output level above the threshold being ratio·e for an input e above it; otherwise it is
    exactly 1. The ratio is the slope above the threshold (1 no compression, 0.25 for 4:1, 0
    limiting). No knee, no look-ahead, no make-up gain: owners apply make-up themselves. Key and
    signal are separate arguments so that owners can build side-chain forms; the one-argument
    forms key on the signal.

    A key that is not a number gives no overshoot; an infinite key drives the envelope to infinity
    and the output to NaN until resetMemory(). */
template <typename T>
class Compressor : public BaseDynamicProcessor<T>
{
public:
    /** Built relaxed (envelope 0, gain reduction factor 1) with attack 10 ms and release 100 ms. */
    explicit Compressor(T thresholdDb, float sampleRate = 44100.0f, T slope = T(1))
        : BaseDynamicProcessor<T>(thresholdDb, sampleRate),
          ratio(slope)
    {}

    /** The base's reset, and no gain reduction. */
    void resetMemory() override
    {
        BaseDynamicProcessor<T>::resetMemory();
        currentGainReductionFactor = T(1);
    }

    /** The slope above the threshold, stored as given. */
    virtual void setRatio(T slope) { ratio = slope; }
    T getRatio() const noexcept { return ratio; }

    /** The gain computed for the last sample processed through a tracking form. */
    virtual T getCurrentGainReductionFactor() const { return currentGainReductionFactor; }

    /** One compressor step keyed on key: writes the linear gain to g and returns x·g. Leaves the
        current gain reduction factor alone (unless g is that factor). */
    virtual T processInternal(T key, T x, T& g)
    {
        T const level = T(20) * std::log10(std::fabs(key));
        T overshoot = level - this->threshold;
        if (!(overshoot > T(0))) // also a key that is not a number
            overshoot = T(0);
        T& e = this->envelope;
        e = e + (overshoot - e) * (overshoot > e ? this->getAttackCoefficient() : this->getReleaseCoefficient());
        if (e > T(0))
            g = std::pow(T(10), ((ratio * e + this->threshold) - (this->threshold + e)) * T(0.05));
        else
            g = T(1);
        return x * g;
    }

    /** processInternal with the current gain reduction factor updated in place. */
    virtual T process(T key, T x) { return processInternal(key, x, currentGainReductionFactor); }

    /** The virtual two-argument form keyed on x. */
    T process(T x) override { return process(x, x); }

    /** out[i] = process(in[i], in[i]) through the virtual two-argument form. */
    void process(T* in, T* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = process(in[i], in[i]);
    }

    /** out[i] = process(key[i], in[i]). */
    virtual void process(T* key, T* in, T* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = process(key[i], in[i]);
    }

    virtual T processAndTrackGainReduction(T x, T& g)
    {
        T const y = processInternal(x, x, g);
        currentGainReductionFactor = g;
        return y;
    }

    virtual T processAndTrackGainReduction(T key, T x, T& g)
    {
        T const y = processInternal(key, x, g);
        currentGainReductionFactor = g;
        return y;
    }

    /** out[i] = processAndTrackGainReduction(in[i], g[i]). */
    virtual void processAndTrackGainReduction(T* in, T* out, T* g, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = processAndTrackGainReduction(in[i], g[i]);
    }

    /** out[i] = processAndTrackGainReduction(key[i], in[i], g[i]). */
    virtual void processAndTrackGainReduction(T* key, T* in, T* out, T* g, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = processAndTrackGainReduction(key[i], in[i], g[i]);
    }

protected:
    T ratio = T(1);
    T currentGainReductionFactor = T(1);
};

} // namespace Tavrel
