#pragma once

#include "tavrel_dsp/modulation/Oscillator.h"

namespace Tavrel
{

/** The oscillator's next value, as generateNextValue() gives it. While the amplitude is 0 the
    value is the offset whatever the waveform, so the phase steps on without evaluating the
    waveform (a sine per sample); the random waveform, whose generator moves with every value,
    is always evaluated. */
template <typename T>
inline T nextLfoValue(LFO<T>& lfo)
{
    if (lfo.amplitude == 0.0 && lfo.waveform != LFO<T>::Waveform::Random)
    {
        lfo.phase = LFO<T>::wrap(lfo.phase + lfo.increment);
        return static_cast<T>(lfo.offset);
    }
    return lfo.generateNextValue();
}

} // namespace Tavrel
