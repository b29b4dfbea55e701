#pragma once

// Set-up and inputs shared by the benchmark programs: denormals flushed as the host bridge flushes
// them, a mono input read from a WAV file named by an environment variable (to put the figures
// beside a peer's on the same input), a struck low E used when none is given, and the real-time
// share of a core. Include it from one source of a program.

#include "tavrel_audio/audiofile/AudioFile.h"

#include <benchmark/benchmark.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

/** The host bridge processes every block with denormals flushed; so do the benchmarks. */
inline void flushDenormals()
{
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

/** The first channel of the WAV file named by the environment variable; empty when the variable is
    unset, the file unreadable or shorter than minimumLength, or (for a rate above 0) at another
    rate. */
inline std::vector<double> firstChannelOfFileNamedBy(char const* variable, double rate = 0.0,
                                                     std::size_t minimumLength = 1)
{
    char const* path = std::getenv(variable);
    if (path == nullptr)
        return {};
    Tavrel::AudioFile file;
    if (file.Load(path, 0, 0, false) < 0 || (rate > 0.0 && file.GetRate() != static_cast<unsigned int>(rate))
        || file.GetSize() == 0 || file.GetSize() < minimumLength)
        return {};
    float const* samples = file.GetSafePt(0, false);
    if (samples == nullptr)
        return {};
    return std::vector<double>(samples, samples + file.GetSize());
}

/** The first channel of the file named by the environment variable (at any rate), or else 20 s of
    a decaying low E with its harmonics, struck every second. */
inline std::vector<double> fileOrStruckLowE(char const* variable, float rate)
{
    std::vector<double> x = firstChannelOfFileNamedBy(variable);
    if (x.empty())
    {
        x.resize(static_cast<std::size_t>(rate) * 20);
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            double const t = static_cast<double>(n % static_cast<std::size_t>(rate)) / rate;
            double v = 0.0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin(2.0 * 3.141592653589793 * 82.41 * h * t) / h * std::exp(-t * (2.0 + h));
            x[n] = 0.25 * v;
        }
    }
    return x;
}

/** Items per second and core_pct: the CPU time per second of audio at the rate, in percent of one
    core (an inverted rate of audio seconds / 100). */
inline void reportCorePercent(benchmark::State& state, std::size_t samplesPerIteration, float rate)
{
    double const audioSeconds = static_cast<double>(samplesPerIteration) / rate;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations())
                            * static_cast<std::int64_t>(samplesPerIteration));
    state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace
