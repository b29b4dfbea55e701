#pragma once

// Fixed fourth-order analog prototype of a loudspeaker's low-frequency resonance, run as an IIR
// filter at the owner's sample rate. Gain b0/a0 ≈ 0.846 at DC and b4/a4 ≈ 1.986 toward high
// frequencies. The impulse-response cabinet hands it to the factorizer, which runs it as first-
// and second-order sections.

#include "tavrel_dsp/filters/IIRFilter.h"

namespace Tavrel
{

template <typename T, InstructionSet Set = DefaultInstructionSet>
class SpeakerResonanceFilter : public IIRFilter<T, 4, TDFII, ZTransformMethod::Bilinear, Set>
{
public:
    explicit SpeakerResonanceFilter(float rate) : IIRFilter<T, 4, TDFII, ZTransformMethod::Bilinear, Set>(rate)
    {
        // Ascending powers of s, as single-precision values.
        static constexpr float denominator[5] = {-450228.5f, -2426.2595f, -5.1133685f, -0.008161524f, -3.296555e-07f};
        static constexpr float numerator[5] = {-380933.88f, -3345.442f, -8.127163f, -0.008201244f, -6.5463263e-07f};
        for (int k = 0; k < 5; ++k)
        {
            this->analogDenominator[k] = static_cast<T>(denominator[k]);
            this->analogNumerator[k] = static_cast<T>(numerator[k]);
        }
        this->updateDigitalCoefficients();
    }
};

} // namespace Tavrel
