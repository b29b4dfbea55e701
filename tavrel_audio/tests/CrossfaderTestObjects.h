#pragma once

// Small DSP objects with the interface the DSP-object crossfader drives: numbered parameters,
// memory reset and copy, a rate, and block processing.

#include "tavrel_dsp/delay/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace CrossfaderTestObjects
{

/** Output = input × level (parameter 0); the right output of the mono-to-stereo form is doubled.
    Parameter 1 is stored only. The memory is a count of processed samples and the last input. */
template <typename S>
class LevelObject
{
public:
    explicit LevelObject(float rate = 44100.0f) : sampleRate(rate) {}

    void setParameter(int id, double value)
    {
        if (id == 0)
            level = static_cast<S>(value);
        else if (id == 1)
            aux = static_cast<S>(value);
        ++parameterCalls;
    }

    S getParameter(int id) const { return id == 0 ? level : id == 1 ? aux : S(0); }

    void resetMemory()
    {
        processed = 0;
        lastInput = S(0);
        ++resets;
    }

    void copyMemory(LevelObject const& other)
    {
        processed = other.processed;
        lastInput = other.lastInput;
        ++copies;
    }

    void setSampleRate(float rate) { sampleRate = rate; }
    float getSampleRate() const { return sampleRate; }

    void process(S* in, S* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            lastInput = in[i];
            out[i] = in[i] * level;
        }
        processed += n;
    }

    void process(S* in, S* outLeft, S* outRight, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            S const x = in[i];
            lastInput = x;
            outLeft[i] = x * level;
            outRight[i] = x * level * S(2);
        }
        processed += n;
    }

    void process(S* inLeft, S* inRight, S* outLeft, S* outRight, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            S const l = inLeft[i], r = inRight[i];
            lastInput = l;
            outLeft[i] = l * level;
            outRight[i] = r * level;
        }
        processed += n;
    }

    float sampleRate;
    S level = S(0);
    S aux = S(0);
    long processed = 0;
    S lastInput = S(0);
    int resets = 0;
    int copies = 0;
    int parameterCalls = 0;
};

/** A stand-in for a plate reverb: a pre-delay (parameter 0, in ms, at least 5 ms, which resizes the
    pre-delay line) into a feedback comb of 37 samples with feedback gain parameter 1, the left output
    the comb, the right output the comb plus parameter 2 × the dry input. Parameters 3 to 11 are
    stored only; parameter 7 is stored scaled by 2 (the reverb's time scaling). */
class PlateStandIn
{
public:
    PlateStandIn() : preDelay(44100.0f, 4096, 0), comb(44100.0f, 64, 37) { setParameter(0, 5.0); }

    void setParameter(int id, double value)
    {
        if (id < 0 || id > 11)
            return;
        if (id == 0)
        {
            value = std::max(value, 5.0);
            preDelay.setDelayInSamples(static_cast<int>(std::ceil(preDelay.getSampleRate() * value / 1000.0)));
        }
        parameters[id] = id == 7 ? value * 2.0 : value;
    }

    double getParameter(int id) const { return id >= 0 && id <= 11 ? parameters[id] : 0.0; }

    void resetMemory()
    {
        preDelay.resetMemory();
        comb.resetMemory();
    }

    void copyMemory(PlateStandIn const& other)
    {
        preDelay.copyMemory(other.preDelay, true);
        comb.copyMemory(other.comb, true);
    }

    void setSampleRate(float rate)
    {
        preDelay.setSampleRate(rate);
        comb.setSampleRate(rate);
    }

    float getSampleRate() const { return preDelay.getSampleRate(); }

    void process(double* in, double* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = tick(in[i]);
    }

    void process(double* in, double* outLeft, double* outRight, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            double const x = in[i];
            double const wet = tick(x);
            outLeft[i] = wet;
            outRight[i] = wet + parameters[2] * x;
        }
    }

    void process(double* inLeft, double* inRight, double* outLeft, double* outRight, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            double const l = inLeft[i], r = inRight[i];
            double const wet = tick(0.5 * (l + r));
            outLeft[i] = wet;
            outRight[i] = wet + parameters[2] * r;
        }
    }

private:
    double tick(double x)
    {
        double const delayed = preDelay.process(x);
        double const fed = delayed + parameters[1] * comb.get();
        return comb.process(fed);
    }

    Tavrel::DelayLine<double> preDelay;
    Tavrel::DelayLine<double> comb;
    double parameters[12] = {};
};

} // namespace CrossfaderTestObjects
