// The transposer's four algorithms, one channel, at 48 and 96 kHz in 128-sample blocks, a fifth up,
// on the shared DI the peer comparisons use (TAVREL_DI_WAV when it names a WAV at that rate, else
// the synthesised plucked DI), with denormals flushed as the host bridge flushes them. The counter
// core_fraction is the share of one CPU core that real-time processing takes. Then the cost of a
// memory reset.

#include "models/bench/PluckedInput.h"

#include "models/transposer/Transposer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Tavrel::Transposer;

char const* const algorithms[] = {Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderLL,
                                  Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderML,
                                  Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderHL,
                                  Transposer::Metadata::Value::AlgorithmCorvelPitchShifterMQ};

PluckedInput sharedDI("TAVREL_DI_WAV");

void BM_Transposer(benchmark::State& state)
{
    flushDenormals();
    float const rate = static_cast<float>(state.range(1));
    int const block = 128;
    auto t = std::make_unique<Transposer>("Transposer", 44100.0f);
    t->setSampleRate(rate);
    t->setBlockSize(block);
    t->setMetadataValue(Transposer::Metadata::Algorithm, Tavrel::Variant(Tavrel::String(algorithms[state.range(0)])));
    t->setParameterValue(Transposer::Parameters::Shift, 0.5f + 7.0f / 25.0f);
    std::vector<double> const& input = sharedDI.at(rate);
    std::vector<double> buffer(static_cast<std::size_t>(block));
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + static_cast<std::size_t>(block) > input.size())
            position = 0;
        std::copy(input.begin() + static_cast<long>(position), input.begin() + static_cast<long>(position) + block,
                  buffer.begin());
        position += static_cast<std::size_t>(block);
        t->processMono(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(algorithms[state.range(0)])
                   + (sharedDI.fromFile(rate) ? ", DI from file" : ", synthesised DI"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Transposer)->ArgsProduct({{0, 1, 2, 3}, {48000, 96000}})->Unit(benchmark::kMicrosecond);

// A memory reset (what a preset switch or a host's reset costs the block that serves it), with the
// algorithm's routine in use (shift a fifth up) or none (shift 0), at 48 and 192 kHz (a 128-sample
// block's real-time budget: 2667 and 667 us).
void BM_TransposerReset(benchmark::State& state)
{
    float const rate = static_cast<float>(state.range(1));
    bool const shifting = state.range(2) != 0;
    auto t = std::make_unique<Transposer>("Transposer", 44100.0f);
    t->setSampleRate(rate);
    t->setBlockSize(128);
    t->setMetadataValue(Transposer::Metadata::Algorithm, Tavrel::Variant(Tavrel::String(algorithms[state.range(0)])));
    t->setParameterValue(Transposer::Parameters::Shift, shifting ? 0.5f + 7.0f / 25.0f : 0.5f);
    std::vector<double> buffer(128, 0.1);
    t->processMono(buffer.data(), buffer.data(), 128);
    for (auto _ : state)
    {
        t->resetMemory();
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(algorithms[state.range(0)]) + (shifting ? ", shifting" : ", no shift"));
}
BENCHMARK(BM_TransposerReset)->ArgsProduct({{0, 2, 3}, {48000, 192000}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace
