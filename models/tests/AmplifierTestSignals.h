#pragma once

// Signals and measurements shared by the amplifier's tests and its benchmark.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace AmplifierTestSignals
{

/** A synthesised plucked-guitar DI: notes between 82 and 330 Hz, each a sum of decaying
    harmonics (upper ones decay faster) with a short noise burst for the pick, scaled so that the
    whole signal peaks at `peak` volts. Deterministic. */
inline std::vector<double> pluckedGuitar(double rate, double seconds, double peak, double noteSeconds = 0.3)
{
    static const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 164.81, 98.0};
    const int n = static_cast<int>(rate * seconds);
    const int noteLength = static_cast<int>(rate * noteSeconds);
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    std::uint32_t noise = 12345u;
    for (int i = 0; i < n; ++i)
    {
        const int note = i / noteLength;
        const double f = notes[note % 8];
        const double t = static_cast<double>(i - note * noteLength) / rate;
        double s = 0.0;
        for (int h = 1; h <= 8; ++h)
            s += std::exp(-t * (3.0 + 2.5 * h)) * std::sin(2.0 * M_PI * f * h * t) / h;
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        s += 0.3 * white * std::exp(-t * 400.0);
        x[static_cast<std::size_t>(i)] = s;
    }
    double maximum = 0.0;
    for (double v : x)
        maximum = std::fmax(maximum, std::fabs(v));
    if (maximum > 0.0)
        for (double& v : x)
            v *= peak / maximum;
    return x;
}

inline std::vector<double> sine(double rate, double seconds, double frequency, double amplitude)
{
    std::vector<double> x(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate);
    return x;
}

/** Root mean square over [from, to). */
inline double rms(const std::vector<double>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    if (to > x.size())
        to = x.size();
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double mean(const std::vector<double>& x, std::size_t from = 0)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += x[i];
    return x.size() > from ? sum / static_cast<double>(x.size() - from) : 0.0;
}

inline double peakAbs(const std::vector<double>& x, std::size_t from = 0)
{
    double m = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        m = std::fmax(m, std::fabs(x[i]));
    return m;
}

inline bool allFinite(const std::vector<double>& x)
{
    for (double v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

/** RMS of the difference of two signals over [from, end). */
inline double rmsDifference(const std::vector<double>& a, const std::vector<double>& b, std::size_t from = 0)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < a.size() && i < b.size(); ++i, ++n)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

/** Amplitude of the component at `frequency` (a single-bin DFT over whole periods). */
inline double toneAmplitude(const std::vector<double>& x, std::size_t from, double rate, double frequency)
{
    const double period = rate / frequency;
    const std::size_t periods = static_cast<std::size_t>(static_cast<double>(x.size() - from) / period);
    const std::size_t n = static_cast<std::size_t>(static_cast<double>(periods) * period);
    double re = 0.0, im = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
        re += x[from + i] * std::cos(phase);
        im += x[from + i] * std::sin(phase);
    }
    return n > 0 ? 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(n) : 0.0;
}

/** In-place radix-2 FFT of a power-of-two length (forward, unscaled). */
inline void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * M_PI / static_cast<double>(length);
        for (std::size_t i = 0; i < n; i += length)
            for (std::size_t k = 0; k < length / 2; ++k)
            {
                const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + length / 2] * w;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
    }
}

/** Share of a periodic signal's power that lies away from the harmonics of `frequency`, in dB:
    `length` samples (a power of two) from `from`, Blackman-Harris window (four terms), power
    between `low` and `high` Hz; the bins within ±`guard` of every harmonic count as harmonic. */
inline double nonHarmonicDb(const std::vector<double>& x, std::size_t from, std::size_t length, double rate,
                            double frequency, double low = 20.0, double high = 24000.0, int guard = 10)
{
    std::vector<std::complex<double>> a(length);
    double mean = 0.0;
    for (std::size_t i = 0; i < length; ++i)
        mean += x[from + i];
    mean /= static_cast<double>(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(length);
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2.0 * t) - 0.01168 * std::cos(3.0 * t);
        a[i] = (x[from + i] - mean) * w;
    }
    fft(a);
    const double binWidth = rate / static_cast<double>(length);
    const std::size_t first = static_cast<std::size_t>(std::ceil(low / binWidth));
    const std::size_t last = std::min(length / 2, static_cast<std::size_t>(std::floor(high / binWidth)));
    double harmonic = 0.0, other = 0.0;
    for (std::size_t k = first; k <= last; ++k)
    {
        const double f = static_cast<double>(k) * binWidth;
        const double nearest = std::fmax(1.0, std::round(f / frequency)) * frequency;
        const double p = std::norm(a[k]);
        if (std::fabs(f - nearest) <= guard * binWidth)
            harmonic += p;
        else
            other += p;
    }
    return 10.0 * std::log10((other + 1e-300) / (harmonic + other + 1e-300));
}

} // namespace AmplifierTestSignals
