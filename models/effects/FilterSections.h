#pragma once

#include "tavrel_dsp/filters/VicanekFilter.h"

namespace Tavrel
{

/** A filter section of the effects set up from scratch: the type at the frequency, Butterworth Q,
    unity gain and output, fully wet, at the rate, with its memory cleared and its coefficients
    designed. */
inline void setUpSection(VicanekFilter<double>& s, float rate, int type, float frequency)
{
    s.sampleRate = rate;
    s.frequency = frequency;
    s.q = 0.70710677f;
    s.gain = 1.0f;
    s.outputGain = 1.0f;
    s.mix = 1.0f;
    s.type = type;
    s.resetMemory();
    s.updateCoefficients();
}

} // namespace Tavrel
