// Cost of the nine-band graphic EQ per channel at 48 kHz, in 128-sample blocks (the host's block
// in the peer comparison) and 512-sample blocks, with every band boosted or cut (the real cost:
// nothing is skipped at 0 dB) and the double and float entries.
//
// core_pct is the CPU time per second of audio in percent of one core. The input is a mono WAV
// named by TAVREL_BENCH_INPUT (the peer harness's input, so both sides see the same signal), or
// else a plucked low E every second, generated here. Denormals are flushed, as the host does.

#include "models/effects/BrevantiGEQ9.h"
#include "tavrel_audio/bench/BenchInput.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

constexpr float rate = 48000.0f;

std::vector<double> const& input()
{
    static std::vector<double> const signal = fileOrStruckLowE("TAVREL_BENCH_INPUT", rate);
    return signal;
}

std::unique_ptr<Tavrel::BrevantiGEQ9> preparedEq(int block, bool flat)
{
    auto eq = std::make_unique<Tavrel::BrevantiGEQ9>("GEQ", 44100.0f);
    eq->setSampleRate(rate);
    eq->setBlockSize(block);
    if (!flat)
        for (int b = 0; b < Tavrel::BrevantiGEQ9::numBands; ++b)
            eq->setParameterValue(Tavrel::BrevantiGEQ9::Parameters::FirstGain + b, b % 2 == 0 ? 0.75f : 0.25f); // ±6 dB
    eq->setParameterValue(Tavrel::BrevantiGEQ9::Parameters::Level, 0.45f);
    return eq;
}

void report(benchmark::State& state, std::size_t samplesPerIteration)
{
    reportCorePercent(state, samplesPerIteration, rate);
}

template <typename T>
void BM_GraphicEqPerChannel(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    bool const flat = state.range(1) != 0;
    auto eq = preparedEq(block, flat);
    std::vector<double> const& x = input();
    std::vector<T> source(x.begin(), x.end());
    std::vector<T> work(source.size());
    std::size_t const usable = source.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
    for (auto _ : state)
    {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        for (std::size_t i = 0; i < usable; i += static_cast<std::size_t>(block))
            eq->processMono(work.data() + i, work.data() + i, block);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    report(state, usable);
}

} // namespace

// Arguments: block size, flat (1: every band at 0 dB).
BENCHMARK_TEMPLATE(BM_GraphicEqPerChannel, double)
    ->Args({128, 0})
    ->Args({512, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphicEqPerChannel, float)->Args({128, 0})->Unit(benchmark::kMillisecond);
