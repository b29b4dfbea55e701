#pragma once

// What the machine alone does to a call of fixed cost: arithmetic held in registers, the same work
// at every call, timed on the thread's own clock. The benchmarks that time blocks set such calls
// beside their blocks, so that the interruptions of the machine can be told from the work.

#include "tavrel_dsp/fft/FloatLanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>

namespace
{

/** The calling thread's processor time, in seconds. */
inline double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/** Arithmetic on registers only, the same work at every call: `rounds` rounds of four chains of
    four lanes. */
inline float fixedWork(int rounds, float seed = 0.5f) noexcept
{
    using Tavrel::FloatLanes::Float4;
    Float4 const m = {0.999f, 0.998f, 0.997f, 0.996f};
    Float4 const c = {0.001f, 0.002f, 0.003f, 0.004f};
    Float4 a = {seed, seed, seed, seed}, b = a + c, d = a + m, e = b + m;
    for (int i = 0; i < rounds; ++i)
    {
        a = a * m + c;
        b = b * m + c;
        d = d * m + c;
        e = e * m + c;
    }
    Float4 const s = a + b + d + e;
    return s[0] + s[1] + s[2] + s[3];
}

/** The rounds of fixedWork() that take about `seconds` of the thread's time (the fastest of a few
    trials, so that a stall during them does not shorten the work). */
inline int fixedWorkRounds(double seconds)
{
    int const trial = 1 << 14;
    double best = 1e9;
    for (int k = 0; k < 20; ++k)
    {
        double const start = threadSeconds();
        benchmark::DoNotOptimize(fixedWork(trial));
        best = std::min(best, threadSeconds() - start);
    }
    return std::max(1, static_cast<int>(trial * seconds / best));
}

} // namespace
