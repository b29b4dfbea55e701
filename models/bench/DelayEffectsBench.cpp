// The dual delay and its lab delay engine, stereo at 48 kHz, on the shared DI the peer comparisons
// use (TAVREL_DI_WAV when it names a WAV at 48 kHz, fed to both channels as the peer harness feeds
// a stereo plug-in), else on a synthesised plucked DI (82–330 Hz, a pick every 0.5 s) on the left
// and the same 50 ms later and 2 dB lower on the right; the label says which. Denormals are
// flushed, as the host does. core_pct is the share of one core in percent that one instance needs
// in real time; allocs counts heap allocations inside the loop (0 expected).
//
//   BM_DualDelay/<block>/<model>/<dual>   the rack's delay at its defaults (one engine runs):
//       model 0 analog, 1 digital; dual 1 dual mode (engine A), 0 single mode (engine B).
//   BM_DualDelayModulated/<block>         analog, dual mode, with pitch modulation at full depth.
//   BM_LabDelay/<block>/<reverse>         one engine with every modulator, flutter and ducking
//       on, forward or reverse.

#include <benchmark/benchmark.h>

#include "models/bench/PluckedInput.h"
#include "models/effects/DualDelay.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <memory>
#include <vector>

namespace
{

using namespace Tavrel;

constexpr double rate = 48000.0;

struct StereoInput
{
    std::vector<double> left, right;
};

PluckedInput sharedDI("TAVREL_DI_WAV");

StereoInput const& input()
{
    static StereoInput const signal = [] {
        std::vector<double> const& di = sharedDI.at(rate);
        if (sharedDI.fromFile(rate))
            return StereoInput{di, di};
        StereoInput s{di, std::vector<double>(di.size(), 0.0)};
        std::size_t const lag = static_cast<std::size_t>(rate * 0.05);
        for (std::size_t i = lag; i < di.size(); ++i)
            s.right[i] = 0.8 * di[i - lag];
        return s;
    }();
    return signal;
}

void report(benchmark::State& state, std::size_t samplesPerIteration, long long allocations)
{
    reportCorePercent(state, samplesPerIteration, static_cast<float>(rate));
    state.counters["allocs"] = static_cast<double>(allocations);
    state.SetLabel(sharedDI.fromFile(rate) ? "DI from file" : "synthesised DI");
}

template <typename Processor>
void runStereo(benchmark::State& state, Processor& p, int block)
{
    StereoInput const& x = input();
    std::size_t const usable = x.left.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
    std::vector<double> l(x.left), r(x.right), outL(usable), outR(usable);
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < usable; i += static_cast<std::size_t>(block))
            p.processStereo(l.data() + i, r.data() + i, outL.data() + i, outR.data() + i, block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
    }
    report(state, usable, allocationsSoFar() - before);
}

std::unique_ptr<DualDelay> preparedDualDelay(int block, bool digital, bool dual)
{
    auto d = std::make_unique<DualDelay>("Dual Delay", 44100.0f);
    d->setSampleRate(static_cast<float>(rate));
    d->setBlockSize(block);
    d->setRoutingMode(AudioProcessor::RoutingMode::Stereo);
    d->setMetadataValue(DualDelay::Metadata::Model, Variant(digital ? "Digital" : "Analog"));
    d->setParameterValue(DualDelay::Parameters::Mode, dual ? 1.0f : 0.0f);
    d->setParameterValue(DualDelay::Parameters::DelayTimeA, 0.2f);
    d->setParameterValue(DualDelay::Parameters::DelayTimeB, 0.3f);
    return d;
}

void BM_DualDelay(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    auto d = preparedDualDelay(block, state.range(1) != 0, state.range(2) != 0);
    runStereo(state, *d, block);
}

void BM_DualDelayModulated(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    auto d = preparedDualDelay(block, false, true);
    d->setParameterValue(DualDelay::Parameters::PitchModDepth, 1.0f);
    d->setParameterValue(DualDelay::Parameters::PitchModRate, 0.3f);
    runStereo(state, *d, block);
}

void BM_LabDelay(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    using P = LabDelayV2::Parameters;
    auto d = std::make_unique<LabDelayV2>("Lab Delay", 5.0, 2000.0, 44100.0f);
    d->setSampleRate(static_cast<float>(rate));
    d->setBlockSize(block);
    d->setParameterValue(P::DelayTime, 0.2f);
    d->setParameterValue(P::DelayTimeRight, 0.3f);
    d->setParameterValue(P::FlutterHoldTime, 0.01f);
    d->setParameterValue(P::DuckingFactor, 0.5f);
    d->setParameterValue(P::ReverseMode, state.range(1) != 0 ? 1.0f : 0.0f);
    runStereo(state, *d, block);
}

} // namespace

// Arguments: block size, model (0 analog, 1 digital), mode (1 dual, 0 single).
BENCHMARK(BM_DualDelay)
    ->Args({128, 0, 1})
    ->Args({512, 0, 1})
    ->Args({128, 1, 1})
    ->Args({128, 0, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DualDelayModulated)->Arg(128)->Unit(benchmark::kMillisecond);
// Arguments: block size, reverse (1 on).
BENCHMARK(BM_LabDelay)->Args({128, 0})->Args({128, 1})->Unit(benchmark::kMillisecond);
