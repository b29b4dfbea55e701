// Pitch detection: one analysis of a 4096-sample window (three real FFTs of 4096 points plus the
// search) per rule, the same analysis in the steps the tuner spreads over its blocks (the median
// time of each step, the largest reported), and the tuner's accumulator per block of 1024
// samples, whose stream reuses one transform per window. The windows come from the shared DI the peer comparisons use
// (TAVREL_DI_WAV when it names a WAV at 48 kHz, else the synthesised plucked DI), with denormals
// flushed as the host bridge flushes them.

#include "models/bench/PluckedInput.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "tavrel_dsp/analysis/PitchAccumulator.h"
#include "tavrel_dsp/analysis/PitchDetector.h"

namespace
{

using Detector = Tavrel::PitchDetector<double>;

PluckedInput sharedDI("TAVREL_DI_WAV");

/** A window of the DI 0.1 s after its start, where the first pluck rings. */
std::vector<double> window4096()
{
    std::vector<double> const& x = sharedDI.at(48000.0);
    std::size_t const start = std::min<std::size_t>(4800, x.size() - 4096);
    return std::vector<double>(x.begin() + static_cast<long>(start), x.begin() + static_cast<long>(start) + 4096);
}

// Argument: the rule (0 to 3).
void BM_PitchDetect4096(benchmark::State& state)
{
    flushDenormals();
    Detector detector(4096, 48000.0f);
    std::vector<double> const x = window4096();
    auto const algorithm = static_cast<Detector::Algorithm>(state.range(0));
    Detector::PitchInfo info;
    for (auto _ : state)
    {
        detector.detect(x.data(), algorithm, info);
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations());
}

double threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// A stream of windows one hop (1024) apart analysed in steps with the tuner's rule; each step is
// timed. largest_step_us: the median of the slowest step, the most one block can carry.
void BM_PitchDetectSteps4096(benchmark::State& state)
{
    flushDenormals();
    Detector detector(4096, 48000.0f);
    detector.setFollowingHop(1024);
    std::vector<double> const& x = sharedDI.at(48000.0);
    constexpr int maximumSteps = 32;
    constexpr int kept = 256;
    std::vector<double> times(static_cast<std::size_t>(maximumSteps * kept), 0.0);
    std::vector<int> counts(maximumSteps, 0);
    std::size_t start = 0;
    int steps = 0;
    for (auto _ : state)
    {
        if (start + 4096 > x.size())
        {
            start = 0;
            detector.forgetPreviousWindows();
        }
        detector.beginFollowing(x.data() + start, Detector::cumulativeMeanNormalisedDifference);
        start += 1024;
        Detector::PitchInfo info;
        int step = 0;
        for (bool done = false; !done; ++step)
        {
            double const t0 = threadCpuNanoseconds();
            done = detector.runStep(info);
            double const t = threadCpuNanoseconds() - t0;
            if (step < maximumSteps)
                times[static_cast<std::size_t>(step * kept + counts[static_cast<std::size_t>(step)]++ % kept)] = t;
        }
        steps = std::max(steps, step);
        benchmark::DoNotOptimize(info);
    }
    double largest = 0.0;
    for (int step = 0; step < std::min(steps, maximumSteps); ++step)
    {
        auto const first = times.begin() + step * kept;
        auto const last = first + std::min(kept, counts[static_cast<std::size_t>(step)]);
        if (first == last)
            continue;
        auto const middle = first + (last - first) / 2;
        std::nth_element(first, middle, last);
        largest = std::max(largest, *middle);
    }
    state.counters["largest_step_us"] = largest * 1e-3;
    state.counters["steps"] = static_cast<double>(steps);
    state.SetItemsProcessed(state.iterations());
}

// The tuner's accumulator: one detection per 1024-sample block.
void BM_PitchAccumulatorTuner(benchmark::State& state)
{
    flushDenormals();
    Tavrel::PitchAccumulator<double> tuner(4096, 1024, 48000.0f, Detector::cumulativeMeanNormalisedDifference);
    std::vector<double> const& x = sharedDI.at(48000.0);
    std::size_t offset = 0;
    for (auto _ : state)
    {
        if (offset + 1024 > x.size())
            offset = 0;
        tuner.accumulate(x.data() + offset, 1024);
        offset += 1024;
        double value;
        tuner.getCurrentValue(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    state.SetLabel(sharedDI.fromFile(48000.0) ? "DI from file" : "synthesised DI");
}

} // namespace

BENCHMARK(BM_PitchDetect4096)->DenseRange(0, 3);
BENCHMARK(BM_PitchDetectSteps4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PitchAccumulatorTuner);
