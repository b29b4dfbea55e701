// Pitch detection: one analysis of a 4096-sample window (three real FFTs of 4096 points plus the
// search) per rule, and the tuner's accumulator per block of 1024 samples, whose stream reuses one
// transform per window. The windows come from the shared DI the peer comparisons use
// (TAVREL_DI_WAV when it names a WAV at 48 kHz, else the synthesised plucked DI), with denormals
// flushed as the host bridge flushes them.

#include "models/bench/PluckedInput.h"

#include <benchmark/benchmark.h>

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
BENCHMARK(BM_PitchAccumulatorTuner);
