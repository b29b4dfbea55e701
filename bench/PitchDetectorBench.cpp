// Pitch detection: one analysis of a 4096-sample window (one forward and one inverse FFT of 8192
// points plus the search) per rule, and the tuner's accumulator per block of 1024 samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tavrel_dsp/analysis/PitchAccumulator.h"
#include "tavrel_dsp/analysis/PitchDetector.h"

namespace
{

using Detector = Tavrel::PitchDetector<double>;

std::vector<double> pluck(int n, double period)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 10; ++k)
            s += std::sin(6.283185307179586 * k * i / period + k) / k;
        x[static_cast<size_t>(i)] = s * std::exp(-i / 4000.0);
    }
    return x;
}

// Argument: the rule (0 to 3).
void BM_PitchDetect4096(benchmark::State& state)
{
    Detector detector(4096, 44100.0f);
    std::vector<double> const x = pluck(4096, 183.7);
    auto const algorithm = static_cast<Detector::Algorithm>(state.range(0));
    Detector::PitchInfo info;
    for (auto _ : state)
    {
        detector.detect(x.data(), algorithm, info);
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations());
}

// The tuner's accumulator: one detection per 1024-sample block.
void BM_PitchAccumulatorTuner(benchmark::State& state)
{
    Tavrel::PitchAccumulator<double> tuner(4096, 1024, 44100.0f, Detector::cumulativeMeanNormalisedDifference);
    std::vector<double> const x = pluck(4096, 183.7);
    int offset = 0;
    for (auto _ : state)
    {
        tuner.accumulate(x.data() + offset, 1024);
        offset = (offset + 1024) % 4096;
        double value;
        tuner.getCurrentValue(value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

} // namespace

BENCHMARK(BM_PitchDetect4096)->DenseRange(0, 3);
BENCHMARK(BM_PitchAccumulatorTuner);
