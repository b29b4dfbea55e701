#pragma once

#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/modulation/Oscillator.h"

#include <cmath>

namespace Tavrel
{

/** A swept delay: each input enters a delay line of D samples and the output is read, by linear
    interpolation, (D − 1)·(1 − v) samples behind it, v being the oscillator's next value. With v
    between 0 and 1 the read moves between the full delay D − 1 (v = 0) and the input itself
    (v = 1); a moving v bends the pitch. Owners set the oscillator's and the line's fields and
    their rates and memory themselves; the two hooks are for derived modulators. */
template <typename T>
class PitchModulator
{
public:
    /** Oscillator at its defaults; line at 44100 Hz with a delay of 46 samples in a ring of 92. */
    PitchModulator() : line(44100.0f, 92, 46) {}
    PitchModulator(PitchModulator const&) = delete;
    PitchModulator& operator=(PitchModulator const&) = delete;
    virtual ~PitchModulator() = default;

    virtual T modulate(T x)
    {
        line.process(x);
        T const v = lfo.generateNextValue();
        T const d = static_cast<T>(line.getDelayInSamples());
        return line.getFractional(d - (d - static_cast<T>(1)) * v);
    }

    virtual void onSampleRateChanged(float) {}
    virtual void onMemoryReset() {}

    LFO<T> lfo;
    DelayLine<T> line;
};

} // namespace Tavrel
