// Cost of the rack's reverb, stereo at 48 kHz, per active model, in 128-sample blocks (the host's
// block in the peer comparison) and 512-sample blocks; and of one room on its own. Beside them, at
// 192 kHz: the reverb's clear while idle (the clear of a module taken for a preset) after nothing,
// after a block of the studio room only and after a block of each of the three models.
//
// core_pct is the CPU time per second of audio in percent of one core. The input is a mono WAV
// named by TAVREL_BENCH_INPUT (the peer harness's input, fed to both channels as the harness does),
// or else a plucked low E every second, generated here. Denormals are flushed, as the host does.

#include "models/effects/BrevantiReverb.h"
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

void report(benchmark::State& state, std::size_t samplesPerIteration)
{
    reportCorePercent(state, samplesPerIteration, rate);
}

template <typename Processor>
void runStereo(benchmark::State& state, Processor& processor, int block)
{
    std::vector<double> const& x = input();
    std::vector<double> left(x.size()), right(x.size());
    std::size_t const usable = x.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
    for (auto _ : state)
    {
        state.PauseTiming();
        left = x;
        right = x;
        state.ResumeTiming();
        for (std::size_t i = 0; i < usable; i += static_cast<std::size_t>(block))
            processor.processStereo(left.data() + i, right.data() + i, left.data() + i, right.data() + i, block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    report(state, usable);
}

char const* const modelNames[3] = {"Digital", "Studio", "Chamber"};

void BM_ReverbStereo(benchmark::State& state)
{
    flushDenormals();
    int const model = static_cast<int>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    auto reverb = std::make_unique<Tavrel::BrevantiReverb>("Reverb", 44100.0f);
    reverb->setSampleRate(rate);
    reverb->setBlockSize(block);
    reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    reverb->setMetadataValue(Tavrel::String("Model"), Tavrel::Variant(Tavrel::String(modelNames[model])));
    state.SetLabel(modelNames[model]);
    runStereo(state, *reverb, block);
}

void BM_RoomAloneStereo(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    auto room = std::make_unique<Tavrel::FDNRoomReverbV1>(8, "Room", 44100.0f);
    room->setSampleRate(rate);
    room->setBlockSize(block);
    room->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    runStereo(state, *room, block);
}

void BM_ReverbIdleClear(benchmark::State& state)
{
    int const history = static_cast<int>(state.range(0));
    constexpr int block = 32;
    auto reverb = std::make_unique<Tavrel::BrevantiReverb>("Reverb", 44100.0f);
    reverb->setSampleRate(192000.0f);
    reverb->setBlockSize(block);
    reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    std::vector<double> left(block, 0.25), right(block, -0.25);
    char const* const labels[3] = {"clean", "studio played", "all played"};
    state.SetLabel(labels[history]);
    reverb->resetMemoryWhileIdle();
    for (auto _ : state)
    {
        state.PauseTiming();
        if (history == 1)
            reverb->processStereo(left.data(), right.data(), left.data(), right.data(), block);
        else if (history == 2)
            for (char const* name : {"Digital", "Chamber", "Studio"})
            {
                reverb->setMetadataValue(Tavrel::String("Model"), Tavrel::Variant(Tavrel::String(name)));
                reverb->processStereo(left.data(), right.data(), left.data(), right.data(), block);
            }
        state.ResumeTiming();
        reverb->resetMemoryWhileIdle();
        benchmark::ClobberMemory();
    }
}

} // namespace

// Arguments: model (0 "Digital", 1 "Studio", 2 "Chamber"), block size.
BENCHMARK(BM_ReverbStereo)
    ->Args({1, 128})
    ->Args({2, 128})
    ->Args({0, 128})
    ->Args({1, 512})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomAloneStereo)->Arg(128)->Unit(benchmark::kMillisecond);
// Argument: what ran since the last clear (0 nothing, 1 a block of the studio room, 2 one of each model).
BENCHMARK(BM_ReverbIdleClear)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
