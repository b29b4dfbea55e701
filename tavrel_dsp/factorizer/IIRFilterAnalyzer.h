#pragma once

#include "tavrel_dsp/factorizer/ComplexNumber.h"

#include <cmath>

namespace Tavrel
{

/** Analysis of digital filters given by their coefficients in ascending powers of z⁻¹. */
class IIRFilterAnalyzer
{
public:
    /** The complex response H(e^jω) = N/D at `frequency` Hz, with ω = 2π·frequency/sampleRate,
        u = e^−jω, N = Σ numerator[k]·u^k (k = 0..order) and D = 1 + Σ denominator[k]·u^k
        (k = 1..order; denominator[0] is taken as 1 and not read). 0 for a negative order. */
    template <typename T>
    static ComplexNumber<T> getDiscreteTimeFrequencyResponse(T const* denominator, T const* numerator, int order,
                                                             T frequency, T sampleRate)
    {
        using C = ComplexNumber<T>;
        if (order < 0)
            return C(T(0), T(0));

        T const omega = T(2) * T(3.14159265358979323846) * frequency / sampleRate;
        C const u(std::cos(omega), -std::sin(omega));

        C n(numerator[0]);
        C d(T(1));
        C power(T(1));
        for (int k = 1; k <= order; ++k)
        {
            power = power * u;
            n = n + power * numerator[k];
            d = d + power * denominator[k];
        }
        return n / d;
    }
};

} // namespace Tavrel
