#pragma once

// The swept delay of the chorus voices, which the room reverb's pre-modulators also are. It lives
// with the chorus; until the chorus is part of the build this header gives the same class.
#if __has_include("models/effects/MultiChorus.h")
#include "models/effects/MultiChorus.h"
#else

#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/modulation/Oscillator.h"

namespace Tavrel
{

/** A delay line whose read position an oscillator sweeps. With the line's delay D and the
    oscillator's value v (0 … 1), the output lies (D − 1) × (1 − v) samples behind the input, by
    linear interpolation: v = 0 gives the full D − 1, v = 1 the input itself. */
template <typename T>
class PitchModulator
{
public:
    PitchModulator() = default;
    PitchModulator(PitchModulator const&) = delete;
    PitchModulator& operator=(PitchModulator const&) = delete;
    virtual ~PitchModulator() = default;

    /** Writes x into the line and returns the swept, interpolated delayed sample. */
    virtual T modulate(T x)
    {
        line.process(x);
        double const v = static_cast<double>(oscillator.generateNextValue());
        double const d = static_cast<double>(line.getDelayInSamples());
        return line.getFractional(static_cast<T>(d - (d - 1.0) * v));
    }

    virtual void onSampleRateChanged(float) {}
    virtual void onMemoryReset() {}

    LFO<T> oscillator;
    DelayLine<T> line{44100.0f, 92, 46};
};

} // namespace Tavrel

#endif
