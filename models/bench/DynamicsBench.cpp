// The dynamics processors and their cores, one channel, on a plucked DI (82–330 Hz) with a pick
// every 0.3 s. core_fraction is the share of one core that one channel needs in real time (time
// per second of audio at the benchmark's rate); allocs counts heap allocations inside the loop.
//
//   BM_NoiseGate/<rate>/<block>     the front end's gate at its defaults (−54 dB, 5 ms, 50.75 ms)
//       at 48 kHz; the DI falls below the threshold between picks, so the gate opens and closes.
//   BM_SimpleCompressor/<rate>/<block>/<compressing>  the compressor pedal: compressing:1 at
//       −24 dB and 4:1 (the envelope stays above 0, so the exponential runs nearly every sample),
//       compressing:0 at its defaults (threshold 6 dB: the level is computed, the gain stays 1).
//       The pedal sits in the oversampled stage, so rate 192000 (4x of 48 kHz) is what it costs
//       in the rig; core_fraction is then per second of audio at that rate.
//   BM_GateCore, BM_CompressorCore   the bare cores per sample (the delay's ducker uses the
//       compressor core on its own).
//
// With TAVREL_DYNAMICS_DI=<file.wav> set, the benchmarks at that file's rate run its first channel
// instead of the synthesised DI (to put the figures beside a peer's on the same input).

#include <benchmark/benchmark.h>

#include "models/bench/PluckedInput.h"
#include "models/dynamics/Compressor.h"
#include "models/dynamics/Gate.h"
#include "models/dynamics/NoiseGate.h"
#include "models/dynamics/SimpleCompressor.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <vector>

namespace
{

using namespace Tavrel;

PluckedInput pluckedDI("TAVREL_DYNAMICS_DI");

template <typename Processor>
void runBlocks(benchmark::State& state, Processor& p, double rate, int block)
{
    std::vector<double> const& x = pluckedDI.at(rate);
    std::vector<double> y(static_cast<std::size_t>(block));
    std::size_t position = 0;
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        if (position + static_cast<std::size_t>(block) > x.size())
            position = 0;
        p.processMono(const_cast<double*>(x.data() + position), y.data(), block);
        benchmark::DoNotOptimize(y.data());
        position += static_cast<std::size_t>(block);
    }
    long long const allocations = allocationsSoFar() - before;
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations));
    if (pluckedDI.fromFile(rate))
        state.SetLabel("DI from file");
}

void BM_NoiseGate(benchmark::State& state)
{
    flushDenormals();
    float const rate = static_cast<float>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    NoiseGate gate("Noise Gate", 44100.0f);
    gate.setSampleRate(rate);
    gate.setBlockSize(block);
    runBlocks(state, gate, rate, block);
}
BENCHMARK(BM_NoiseGate)->ArgsProduct({{48000}, {128, 512}})->ArgNames({"rate", "block"});

void BM_SimpleCompressor(benchmark::State& state)
{
    flushDenormals();
    float const rate = static_cast<float>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    SimpleCompressor pedal("Comp", 44100.0f);
    pedal.setSampleRate(rate);
    pedal.setBlockSize(block);
    if (state.range(2) != 0)
    {
        pedal.setParameterValue(SimpleCompressor::Parameters::Threshold, 0.0f);
        pedal.setParameterValue(SimpleCompressor::Parameters::Ratio, 1.0f);
    }
    runBlocks(state, pedal, rate, block);
}
BENCHMARK(BM_SimpleCompressor)
    ->ArgsProduct({{48000, 192000}, {128, 512}, {1, 0}})
    ->ArgNames({"rate", "block", "compressing"});

/** A bare core per sample over the DI at 48 kHz, in 512-sample pieces. */
template <typename Core>
void runCore(benchmark::State& state, Core& core)
{
    std::vector<double> const& x = pluckedDI.at(48000.0);
    std::vector<double> y(512);
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + 512 > x.size())
            position = 0;
        core.process(const_cast<double*>(x.data() + position), y.data(), 512);
        benchmark::DoNotOptimize(y.data());
        position += 512;
    }
    state.SetItemsProcessed(state.iterations() * 512);
}

void BM_GateCore(benchmark::State& state)
{
    flushDenormals();
    Gate<double> gate(-54.0, 48000.0f);
    runCore(state, gate);
}
BENCHMARK(BM_GateCore);

void BM_CompressorCore(benchmark::State& state)
{
    flushDenormals();
    Compressor<double> compressor(-24.0, 48000.0f, 0.25);
    runCore(state, compressor);
}
BENCHMARK(BM_CompressorCore);

} // namespace
