#pragma once

// Shared by the stomp-box tests: what a host does around a pedal's audio path, counted for heap
// allocations; the TS7 tone and level network's analog and digital responses.

#include "models/pedals/TS7Stages.h"
#include "tavrel_components/parameters/Curves.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace PedalTest
{

/** Checks that the pedal's parameters are the named knobs, each on a linear 0..1 range with its
    default. */
template <typename Pedal, int N>
void expectUnitKnobs(const Pedal& pedal, const char* const (&names)[N], const float (&defaults)[N])
{
    ASSERT_EQ(pedal.getNumParameters(), N);
    for (int i = 0; i < N; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(pedal.getParameterName(i).equals(names[i]));
        EXPECT_EQ(pedal.getParameterRange(i).min, 0.0f);
        EXPECT_EQ(pedal.getParameterRange(i).max, 1.0f);
        EXPECT_EQ(pedal.getParameterRange(i).scaleType, Tavrel::ScaleType::Linear);
        EXPECT_EQ(pedal.getParameterDefaultValue(i), defaults[i]);
    }
}

/** The allocations made over four rounds of: every parameter set (to 1, then to 0.25), a double
    block of the first `length` samples of x, a float block of 512, a memory reset and a rate
    change (192 kHz, then 176.4 kHz). */
template <typename Pedal>
long audioPathAllocations(Pedal& pedal, const std::vector<double>& x, int length)
{
    std::vector<double> y(static_cast<std::size_t>(length));
    std::vector<float> xf(512, 0.25f), yf(512);
    TestAllocations::Scope scope;
    for (int k = 0; k < 4; ++k)
    {
        for (int parameter = 0; parameter < pedal.getNumParameters(); ++parameter)
            pedal.setParameterValue(parameter, k % 2 == 0 ? 1.0f : 0.25f);
        pedal.processMono(const_cast<double*>(x.data()), y.data(), length);
        pedal.processMono(xf.data(), yf.data(), 512);
        pedal.resetMemory();
        pedal.setSampleRate(k % 2 == 0 ? 192000.0f : 176400.0f);
    }
    return scope.allocations();
}

/** The TS7 tone and level network's transfer function in its factored form, straight from the
    circuit, for tone t and level l, with source resistance Rs. */
inline std::complex<double> toneLevelResponse(double frequency, double t, double l, bool hot, double Rs = 1000.0)
{
    using cd = std::complex<double>;
    const double pi = 3.141592653589793;
    const cd s(0.0, 2.0 * pi * frequency);
    const double F = hot ? 0.22e-6 * 0.47e-6 / (0.22e-6 + 0.47e-6) : 0.22e-6;
    const double Ct = 0.22e-6, Rw = 220.0, Ra = 20000.0 * t, Rb = 20000.0 * (1.0 - t), Rf = 1000.0, R10 = 10000.0;
    const double Co = 1e-6, Cb = 0.1e-6, Rv1 = 100000.0 * (1.0 - l), Rv2 = 100000.0 * l, RL = 510000.0;
    const double tau = Ct * (Rw + Ra * Rb / (Ra + Rb));
    const cd N = (1.0 + s * (tau + Ct * Rf * t)) * s * s * Co * Cb * Rv2 * RL;
    const cd D = ((1.0 + s * tau) * (1.0 + Rs / R10 + s * Rs * F) + s * Rs * (1.0 - t) * Ct)
                 * (1.0 + s * (Co * (Rv1 + Rv2) + Cb * (RL + Rv2)) + s * s * Co * Cb * (Rv1 * Rv2 + (Rv1 + Rv2) * RL));
    return N / D;
}

/** The digital network's response at a frequency, from its current coefficients. */
inline std::complex<double> digitalResponse(const Tavrel::TS7ToneLevelCircuit& filter, double frequency, double rate)
{
    using cd = std::complex<double>;
    const double pi = 3.141592653589793;
    const cd z1 = std::exp(cd(0.0, -2.0 * pi * frequency / rate));
    cd a(0.0, 0.0), b(0.0, 0.0), power(1.0, 0.0);
    for (int i = 0; i <= 4; ++i)
    {
        a += filter.digitalDenominator[i] * power;
        b += filter.digitalNumerator[i] * power;
        power *= z1;
    }
    return b / a;
}

inline double decibels(std::complex<double> h)
{
    return 20.0 * std::log10(std::abs(h));
}

/** A pot position kept off its ends, where the analog formula divides by zero. */
inline double limited(double x)
{
    return std::min(0.995, std::max(0.005, x));
}

} // namespace PedalTest
