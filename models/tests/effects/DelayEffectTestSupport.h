#pragma once

// A plain stereo feedback delay on the delay-effect base, for the base's tests: it counts the
// delay changes the base reports and takes one parameter of its own after the base's.

#include "models/effects/BaseMultichannelDelayEffect.h"

namespace DelayEffectTest
{

using Base = Tavrel::BaseMultichannelDelayEffect<double, 2, Tavrel::DelayLine>;
using P = Base::Parameters;

/** A plain feedback delay on the base: out = dry × in + wet × line, line ← in + feedback × line. */
class FeedbackDelay : public Base
{
public:
    FeedbackDelay(float rate, double minimumMs = 0.0, double maximumMs = 2000.0)
        : Base("Delay", P::count + 1, minimumMs, maximumMs, rate)
    {}

    int delayChanges = 0;
    int lastDelayChange = -1;
    int derivedParameterChanges = 0;

protected:
    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        double* const ins[2] = {inL, inR};
        double* const outs[2] = {outL, outR};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                double const x = ins[c][i];
                double const d = delayLines[c].get();
                delayLines[c].process(x + feedback * d);
                outs[c][i] = dryLevel * x + wetLevel * d;
            }
    }

    bool onBaseParameterValueChange(int index, float value) override
    {
        if (index != P::count)
            return false;
        ++derivedParameterChanges;
        return true;
    }

    void onDelayChanged(int samples) override
    {
        ++delayChanges;
        lastDelayChange = samples;
    }
};

} // namespace DelayEffectTest
