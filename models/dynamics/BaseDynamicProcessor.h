#pragma once

#include "tavrel_dsp/analysis/EnvelopeDetector.h"

#include <cmath>

namespace Tavrel
{

/** A threshold plus an attack/release smoother: the common base of the gate and the compressor.

    The threshold is kept in dB and as a linear magnitude side by side, so a derived core compares
    whichever it needs without converting per sample. The attack and release times live in two
    envelope detectors, which hold only the rate, the time constant and its coefficient; their
    memories take no part in processing. The smoothed state is `envelope`.

    A plain object: no buffers, no allocation, no locks. An owner that changes a setting while
    another thread processes must hand the change over itself. Built with attack 10 ms and release
    100 ms. */
template <typename T>
class BaseDynamicProcessor
{
public:
    static constexpr T defaultAttackMs = T(10);
    static constexpr T defaultReleaseMs = T(100);

    explicit BaseDynamicProcessor(T thresholdDb, float sampleRate = 44100.0f)
        : attackDetector(defaultAttackMs, sampleRate),
          releaseDetector(defaultReleaseMs, sampleRate)
    {
        storeThreshold(thresholdDb);
    }

    virtual ~BaseDynamicProcessor() = default;

    /** Attack time in ms; its coefficient is recomputed at the attack detector's rate. */
    virtual void setAttack(T ms) { attackDetector.setTimeConstant(ms); }
    virtual T getAttack() const { return attackDetector.getTimeConstant(); }

    /** Release time in ms; its coefficient is recomputed at the release detector's rate. */
    virtual void setRelease(T ms) { releaseDetector.setTimeConstant(ms); }
    virtual T getRelease() const { return releaseDetector.getTimeConstant(); }

    virtual void setAttackAndRelease(T attackMs, T releaseMs)
    {
        setAttack(attackMs);
        setRelease(releaseMs);
    }

    /** Threshold in dB; the linear threshold becomes 10^(dB × 0.05). */
    virtual void setThreshold(T dB) { storeThreshold(dB); }
    virtual T getThreshold() const { return threshold; }

    /** Both detectors take the rate and recompute their coefficients from the stored times. */
    virtual void setSampleRate(float fs)
    {
        attackDetector.setSampleRate(fs);
        releaseDetector.setSampleRate(fs);
    }

    /** Clears the envelope and both detectors' memories. */
    virtual void resetMemory()
    {
        attackDetector.resetMemory();
        releaseDetector.resetMemory();
        envelope = T(0);
    }

    /** One smoothing step towards the level v (not rectified): the attack coefficient while v lies
        above the envelope, the release coefficient otherwise. Returns the new envelope. */
    virtual T process(T v)
    {
        envelope = envelope + (v - envelope) * (v > envelope ? getAttackCoefficient() : getReleaseCoefficient());
        return envelope;
    }

    /** out[i] = process(in[i]) through the virtual single-sample step. */
    virtual void process(T* in, T* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = process(in[i]);
    }

    T getLinearThreshold() const noexcept { return linearThreshold; }
    T getAttackCoefficient() const noexcept { return attackDetector.getCoefficient(); }
    T getReleaseCoefficient() const noexcept { return releaseDetector.getCoefficient(); }
    float getSampleRate() const noexcept { return attackDetector.getSampleRate(); }
    T getEnvelope() const noexcept { return envelope; }

protected:
    /** A detector whose time constant the owning core may change. */
    class TimeDetector : public EnvelopeDetector<T>
    {
    public:
        using EnvelopeDetector<T>::EnvelopeDetector;

        void setTimeConstant(T ms)
        {
            this->timeConstant = ms;
            this->updateCoefficient();
        }
    };

    T linearThreshold = T(1);
    T threshold = T(0); // dB
    TimeDetector attackDetector;
    TimeDetector releaseDetector;
    T envelope = T(0);

private:
    void storeThreshold(T dB)
    {
        threshold = dB;
        linearThreshold = std::pow(T(10), dB * T(0.05));
    }
};

} // namespace Tavrel
