// The King overdrive and the Rattus distortion, one channel each, on a plucked DI (82–330 Hz, a
// pick every 0.3 s, peaking at 0.5 V: guitar level at the pedal's input). Both sit in the
// oversampled stage, so 176400 and 192000 Hz (4x of 44.1 and 48 kHz) are what they cost in the
// rig. Counters:
//   ns_per_sample   time per sample of one channel (also items_per_second)
//   core_fraction   the share of one core one channel needs in real time
//   newton_<stage>  mean Newton steps per sample of each solved stage
//   failures        solves that ended in a state reset (expected 0)
//   allocs          heap allocations inside the timed loop (expected 0)
//
//   BM_KingChannel/<rate>/<switches>  one channel at "Gain" 1 (the hardest drive), switches 0..3
//       as ("Switch 1", "Switch 2") bits; the rails limit the gain stage when "Switch 1" is off.
//   BM_KingDual/<rate>     the dual pedal at its defaults: both channels in series.
//   BM_KingDualBypassed/<rate>  both channels off: the cost of the two copies.
//   BM_Rattus/<rate>/<distortion percent>  the distortion at 0, 50 and 100 % "Distortion".
//   BM_RattusGliding/<rate>  a "Volume" glide in progress every block (the redesign cost).
//
// With TAVREL_PEDAL_DI=<file.wav> set, the benchmarks at that file's rate run its first channel
// instead of the synthesised DI (to put the figures beside a peer's on the same input; make the
// file at the oversampled rate, e.g. with sox's "rate 192k").

#include <benchmark/benchmark.h>

#include "models/bench/PluckedInput.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <vector>

namespace
{

using namespace Tavrel;

PluckedInput pluckedDI("TAVREL_PEDAL_DI");

constexpr int block = 256;

template <typename Processor, typename BetweenBlocks>
void runBlocks(benchmark::State& state, Processor& p, double rate, BetweenBlocks betweenBlocks)
{
    const std::vector<double>& x = pluckedDI.at(rate);
    std::vector<double> y(static_cast<std::size_t>(block));
    std::size_t position = 0;
    const long long before = allocationsSoFar();
    for (auto _ : state)
    {
        if (position + static_cast<std::size_t>(block) > x.size())
            position = 0;
        betweenBlocks();
        p.processMono(const_cast<double*>(x.data() + position), y.data(), block);
        benchmark::DoNotOptimize(y.data());
        position += static_cast<std::size_t>(block);
    }
    const long long allocations = allocationsSoFar() - before;
    const double samples = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_fraction"] =
        benchmark::Counter(samples / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations));
    if (pluckedDI.fromFile(rate))
        state.SetLabel("DI from file");
}

void noop() {}

double mean(const CircuitSolveStatistics& s)
{
    return s.solves == 0 ? 0.0 : static_cast<double>(s.iterations) / static_cast<double>(s.solves);
}

void reportChannel(benchmark::State& state, const AnalogManKingOfTone& channel, const char* prefix)
{
    const std::string p(prefix);
    state.counters[p + "newton_input"] = mean(channel.getInputStage().statistics);
    state.counters[p + "newton_gain"] = mean(channel.getGainStage().statistics);
    state.counters[p + "newton_clip"] = mean(channel.getClippingStage().statistics);
    state.counters[p + "failures"] =
        static_cast<double>(channel.getInputStage().statistics.failures + channel.getGainStage().statistics.failures
                            + channel.getClippingStage().statistics.failures);
}

void BM_KingChannel(benchmark::State& state)
{
    flushDenormals();
    const float rate = static_cast<float>(state.range(0));
    const int switches = static_cast<int>(state.range(1));
    AnalogManKingOfTone pedal("KOT", 44100.0f);
    pedal.setSampleRate(rate);
    pedal.setParameterValue(AnalogManKingOfTone::Parameters::Gain, 1.0f);
    pedal.setParameterValue(AnalogManKingOfTone::Parameters::Switch1, (switches & 1) ? 1.0f : 0.0f);
    pedal.setParameterValue(AnalogManKingOfTone::Parameters::Switch2, (switches & 2) ? 1.0f : 0.0f);
    pedal.clearSolveStatistics();
    runBlocks(state, pedal, rate, noop);
    reportChannel(state, pedal, "");
}
BENCHMARK(BM_KingChannel)->ArgsProduct({{176400, 192000}, {0, 1, 2, 3}})->ArgNames({"rate", "switches"});

void BM_KingDual(benchmark::State& state)
{
    flushDenormals();
    const float rate = static_cast<float>(state.range(0));
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    pedal.setSampleRate(rate);
    pedal.clearSolveStatistics();
    runBlocks(state, pedal, rate, noop);
    reportChannel(state, pedal.getChannelA(), "A_");
    reportChannel(state, pedal.getChannelB(), "B_");
}
BENCHMARK(BM_KingDual)->Arg(176400)->Arg(192000)->ArgName("rate");

void BM_KingDualBypassed(benchmark::State& state)
{
    flushDenormals();
    const float rate = static_cast<float>(state.range(0));
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    pedal.setSampleRate(rate);
    pedal.setParameterValue(AnalogManKingOfToneDual::Parameters::StatusA, 0.0f);
    pedal.setParameterValue(AnalogManKingOfToneDual::Parameters::StatusB, 0.0f);
    runBlocks(state, pedal, rate, noop);
}
BENCHMARK(BM_KingDualBypassed)->Arg(192000)->ArgName("rate");

void BM_Rattus(benchmark::State& state)
{
    flushDenormals();
    const float rate = static_cast<float>(state.range(0));
    ProcoRat pedal("Rattus", 44100.0f);
    pedal.setSampleRate(rate);
    pedal.setParameterValue(ProcoRat::Parameters::Distortion, static_cast<float>(state.range(1)) / 100.0f);
    pedal.clearSolveStatistics();
    runBlocks(state, pedal, rate, noop);
    state.counters["newton_circuit"] = mean(pedal.getCircuit().statistics);
    state.counters["failures"] = static_cast<double>(pedal.getCircuit().statistics.failures);
}
BENCHMARK(BM_Rattus)->ArgsProduct({{176400, 192000}, {0, 50, 100}})->ArgNames({"rate", "distortion"});

void BM_RattusGliding(benchmark::State& state)
{
    flushDenormals();
    const float rate = static_cast<float>(state.range(0));
    ProcoRat pedal("Rattus", 44100.0f);
    pedal.setSampleRate(rate);
    float volume = 0.0f;
    runBlocks(state, pedal, rate, [&pedal, &volume]() {
        volume = volume > 0.5f ? 0.0f : 1.0f;
        pedal.setParameterValue(ProcoRat::Parameters::Volume, volume);
    });
}
BENCHMARK(BM_RattusGliding)->Arg(192000)->ArgName("rate");

} // namespace
