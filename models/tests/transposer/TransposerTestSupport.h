/*
 * Builds repeatable test signals and measures what a processor did to them. A test feeds a sine or
 * noise in, then reads the output's pitch from an FFT peak or its delay from a correlation search.
 * The helpers keep no state between calls, and the measuring ones do not check bounds, so callers
 * must supply long enough vectors.
 */
#pragma once

// Signals and measurements shared by the pitch-shifter tests.

#include "tavrel_dsp/fft/OouraFFTProcessor.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace TransposerTestSupport
{

constexpr double pi = 3.14159265358979323846;

inline std::vector<double> sine(double frequency, double rate, int length, double amplitude = 0.5)
{
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        x[static_cast<std::size_t>(i)] = amplitude * std::sin(2.0 * pi * frequency * i / rate);
    return x;
}

/** Deterministic white noise in −a … a. */
inline std::vector<double> noise(int length, double amplitude = 0.5, std::uint32_t seed = 12345)
{
    std::vector<double> x(static_cast<std::size_t>(length));
    std::uint32_t s = seed;
    for (auto& v : x)
    {
        // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same sequence on every
        // platform.
        s = s * 1664525u + 1013904223u;
        // The top 24 bits span 0 … 16777215, which maps to −1 up to just below 1.
        v = amplitude * (static_cast<double>(s >> 8) / 8388608.0 - 1.0);
    }
    return x;
}

/** Frequency of the strongest component of x[from … from + 65535] (Hann window, parabolic peak). */
inline double strongestFrequency(std::vector<double> const& x, std::size_t from, double rate)
{
    constexpr int n = 65536;
    std::vector<double> frame(n), re(n / 2 + 1), im(n / 2 + 1);
    for (int i = 0; i < n; ++i)
    {
        double const w = 0.5 * (1.0 - std::cos(2.0 * pi * i / (n - 1)));
        frame[static_cast<std::size_t>(i)] = w * x[from + static_cast<std::size_t>(i)];
    }
    Tavrel::OouraFFTProcessor fft(n);
    fft.fft(frame.data(), re.data(), im.data());
    int best = 1;
    std::vector<double> db(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k)
        db[static_cast<std::size_t>(k)] =
            10.0
            * std::log10(re[static_cast<std::size_t>(k)] * re[static_cast<std::size_t>(k)]
                         + im[static_cast<std::size_t>(k)] * im[static_cast<std::size_t>(k)] + 1e-300);
    // Staying within 1 … n/2 − 1 leaves a neighbour on both sides for the parabola.
    for (int k = 2; k < n / 2; ++k)
        if (db[static_cast<std::size_t>(k)] > db[static_cast<std::size_t>(best)])
            best = k;
    double const a = db[static_cast<std::size_t>(best - 1)];
    double const b = db[static_cast<std::size_t>(best)];
    double const c = db[static_cast<std::size_t>(best + 1)];
    // Vertex of the parabola through three dB values, in bins: −6, 0, −12 gives 0.5 · 6 / −18 ≈
    // −0.17, towards the stronger neighbour.
    double const offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + offset) * rate / n;
}

/** The lag (0 … maxLag) at which y best matches x, by normalised cross-correlation. */
inline int bestLag(std::vector<double> const& x, std::vector<double> const& y, int maxLag, int length)
{
    int best = 0;
    double bestScore = -1e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sxy = 0.0, syy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            double const a = x[static_cast<std::size_t>(i)];
            double const b = y[static_cast<std::size_t>(i + lag)];
            sxy += a * b;
            syy += b * b;
        }
        // The energy of x is the same for every lag, so it is left out. A silent stretch of y
        // cannot win.
        double const score = syy > 0.0 ? sxy / std::sqrt(syy) : -1e300;
        // Strict comparison keeps the smallest lag on a tie.
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

inline double cents(double measured, double expected)
{
    // Positive when measured is sharp: 880 against 440 gives 1200. Both must be positive.
    return 1200.0 * std::log2(measured / expected);
}

} // namespace TransposerTestSupport
