// Cost of the chorus with eight voices and of the plate reverb, stereo at 48 kHz in 128-sample
// blocks (the host's block in the peer comparison), through the double entries that the chain
// uses, and the plate's float entry as a host would call it. Settings: the chorus with 8 voices,
// diffusion on, tremolo on or off; the plate at its defaults with early reflections on, modulated
// (depth 0.5 at 1 Hz) or at the model's default depth 0.
//
// core_pct is the CPU time per second of audio in percent of one core; allocs counts the heap
// allocations made inside the timed loop (0 expected). The input is a mono WAV named by
// TAVREL_BENCH_INPUT (the peer harness's input, fed to both channels as the harness does), or
// else a plucked low E every second, generated here. Denormals are flushed, as the host does.

#include "models/effects/MultiChorus.h"
#include "models/effects/PlateReverb.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tavrel_audio/bench/BenchInput.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

namespace
{

constexpr float rate = 48000.0f;
constexpr int block = 128;

std::vector<double> const& input()
{
    static std::vector<double> const signal = fileOrStruckLowE("TAVREL_BENCH_INPUT", rate);
    return signal;
}

void report(benchmark::State& state, std::size_t samplesPerIteration, long long allocations)
{
    reportCorePercent(state, samplesPerIteration, rate);
    state.counters["allocs"] = static_cast<double>(allocations);
}

/** Runs a stereo processor over the input in blocks, both channels fed the input. */
template <typename T, typename Processor>
void runStereo(benchmark::State& state, Processor& p)
{
    std::vector<double> const& x = input();
    std::vector<T> const source(x.begin(), x.end());
    std::vector<T> left(source.size()), right(source.size());
    std::size_t const usable = source.size() / block * block;
    long long allocations = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        left = source;
        right = source;
        long long const before = allocationsSoFar();
        state.ResumeTiming();
        for (std::size_t i = 0; i < usable; i += block)
            p.processStereo(left.data() + i, right.data() + i, left.data() + i, right.data() + i, block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
        allocations += allocationsSoFar() - before;
    }
    report(state, usable, allocations);
}

void BM_ChorusEightVoicesStereo(benchmark::State& state)
{
    flushDenormals();
    Tavrel::MultiChorus chorus("Chorus", 44100.0f);
    chorus.setSampleRate(rate);
    chorus.setBlockSize(block);
    chorus.setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    using P = Tavrel::MultiChorus::Parameters;
    chorus.setParameterValue(P::Voices, 1.0f);
    chorus.setParameterValue(P::Depth, 0.3f);
    chorus.setParameterValue(P::Tremolo, state.range(0) != 0 ? 0.3f : 0.0f);
    chorus.setParameterValue(P::Diffusion, 0.5f);
    chorus.setParameterValue(P::HpfFrequency, 0.2f);
    chorus.setParameterValue(P::LpfFrequency, 0.7f);
    runStereo<double>(state, chorus);
}

template <typename T>
void BM_PlateStereo(benchmark::State& state)
{
    flushDenormals();
    Tavrel::PlateReverb reverb("Digital", 44100.0f);
    reverb.setSampleRate(rate);
    reverb.setBlockSize(block);
    reverb.setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    using P = Tavrel::PlateReverb::Parameters;
    reverb.setParameterValue(P::PreDelay, 0.1f);
    reverb.setParameterValue(P::EarlyReflections, 0.5f);
    if (state.range(0) != 0)
    {
        reverb.setParameterValue(P::ModulationDepth, 0.5f);
        reverb.setParameterValue(P::ModulationRate, 0.2f);
    }
    runStereo<T>(state, reverb);
}

} // namespace

// Argument: tremolo on (0: the default, tremolo off).
BENCHMARK(BM_ChorusEightVoicesStereo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// Argument: modulated (0: the model's default depth 0).
BENCHMARK_TEMPLATE(BM_PlateStereo, double)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_PlateStereo, float)->Arg(1)->Unit(benchmark::kMillisecond);
