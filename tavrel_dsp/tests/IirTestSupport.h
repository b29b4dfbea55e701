#pragma once

// Helpers shared by the filter tests: frequency responses of analog and digital transfer
// functions, the magnitude spectrum of an impulse response, and a counter of heap allocations.
// Include from exactly one source file per test program (the allocation counter replaces the
// global operator new).

#include "tavrel_core/tests/AllocationCounter.h"

#include <atomic>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace IirTestSupport
{

constexpr double pi = 3.14159265358979323846;

/** H(s) at s = jω for coefficients in ascending powers of s (denominator first). */
template <typename T>
std::complex<double> analogResponse(const T* denominator, const T* numerator, int order, double omega)
{
    std::complex<double> s(0.0, omega), a(0.0, 0.0), b(0.0, 0.0), power(1.0, 0.0);
    for (int k = 0; k <= order; ++k)
    {
        a += static_cast<double>(denominator[k]) * power;
        b += static_cast<double>(numerator[k]) * power;
        power *= s;
    }
    return b / a;
}

/** H(z) at z = e^(jω), ω = 2π·frequency/rate, for coefficients in ascending powers of z^-1. */
template <typename T>
std::complex<double> digitalResponse(const T* denominator, const T* numerator, int order, double frequency, double rate)
{
    const double w = 2.0 * pi * frequency / rate;
    std::complex<double> a(0.0, 0.0), b(0.0, 0.0);
    for (int i = 0; i <= order; ++i)
    {
        const std::complex<double> zi = std::polar(1.0, -w * i);
        a += static_cast<double>(denominator[i]) * zi;
        b += static_cast<double>(numerator[i]) * zi;
    }
    return b / a;
}

/** The analog angular frequency that the bilinear transform at rate maps onto frequency. */
inline double warpedOmega(double frequency, double rate)
{
    return 2.0 * rate * std::tan(pi * frequency / rate);
}

/** |DFT| of a (truncated) impulse response at one frequency. */
template <typename T>
double measuredMagnitude(const std::vector<T>& impulseResponse, double frequency, double rate)
{
    const double w = 2.0 * pi * frequency / rate;
    std::complex<double> sum(0.0, 0.0);
    for (std::size_t n = 0; n < impulseResponse.size(); ++n)
        sum += static_cast<double>(impulseResponse[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return std::abs(sum);
}

/** Counts the allocations made on this thread during its lifetime. */
class AllocationCounter
{
public:
    long count() const { return scope.allocations(); }

private:
    TestAllocations::Scope scope;
};

} // namespace IirTestSupport
