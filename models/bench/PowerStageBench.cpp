// Power-stage filter: cost of one coefficient recomputation (closed form alone and the whole
// cycle with the bilinear transform), and of filtering: through the factorizer wrapper as the
// amplifier runs it, with and without a coefficient hand-over per block, and in the filter's own
// order-10 direct form as a cost reference.
//
// The "allocations" counter reports heap allocations per iteration; a recomputation must show 0
// (fractions far below 1 are the benchmark library's own, once per run).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdrivePowerAmpReactive.h"
#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"

#include "tavrel_core/bench/HeapAllocationHooks.h"

namespace
{

using Tavrel::BrevantiLumoOverdrivePowerAmpReactive;
using Tap = BrevantiLumoOverdrivePowerAmpReactive::OutputTap;
namespace PowerStage = Tavrel::PowerStage;

void reportAllocations(benchmark::State& state, long before)
{
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocationsSoFar() - before), benchmark::Counter::kAvgIterations);
}

/** The closed-form B and A alone, for the tap given as argument. */
void BM_ClosedFormCoefficients(benchmark::State& state)
{
    const int tap = static_cast<int>(state.range(0));
    float parameters[18];
    for (float& p : parameters)
        p = 0.5f;
    const long before = allocationsSoFar();
    int i = 0;
    for (auto _ : state)
    {
        parameters[2] = 0.25f + 0.5f * static_cast<float>(i++ & 63) / 64.0f; // a Depth control on the move
        const PowerStage::Elements e = PowerStage::makeElements(parameters, PowerStage::defaultSpeakerLoad, 60000.0);
        if (tap == 0)
            benchmark::DoNotOptimize(PowerStage::computeTap0(e));
        else if (tap == 1)
            benchmark::DoNotOptimize(PowerStage::computeTap1(e));
        else
            benchmark::DoNotOptimize(PowerStage::computeTap2(e));
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ClosedFormCoefficients)->Arg(0)->Arg(1)->Arg(2);

/** One notified parameter change: element values, closed form, bilinear transform, listeners. */
void BM_Recomputation(benchmark::State& state)
{
    BrevantiLumoOverdrivePowerAmpReactive filter(60000.0, static_cast<Tap::Value>(state.range(0)), 44100.0f);
    const long before = allocationsSoFar();
    int i = 0;
    for (auto _ : state)
    {
        filter.setParameter(1, static_cast<float>(i++ & 127) / 127.0f, true);
        benchmark::DoNotOptimize(filter.digitalNumerator);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_Recomputation)->Arg(0)->Arg(1)->Arg(2);

/** A speaker-load change, which the amplifier makes for both of its power-stage filters. */
void BM_SpeakerLoadChange(benchmark::State& state)
{
    BrevantiLumoOverdrivePowerAmpReactive filter(60000.0, Tap::SourceToDrive, 44100.0f);
    const Tavrel::SpeakerReactiveLoad application{32.0,   4.1,    117.5,    117.5,  1e-12, 14382.0,
                                                  0.0105, 0.0002, 0.000135, 0.0135, 1.0};
    const long before = allocationsSoFar();
    int i = 0;
    for (auto _ : state)
    {
        filter.speakerLoad = (i++ & 1) ? application : PowerStage::defaultSpeakerLoad;
        filter.onParameterValueChange();
        benchmark::DoNotOptimize(filter.digitalNumerator);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_SpeakerLoadChange);

/** Per-sample filtering in the order-10 direct form (the filter's own processing). Tap 1, whose
    direct form is stable; the cost is that of the order-10 recursion for every tap. */
void BM_DirectFormPerSample(benchmark::State& state)
{
    BrevantiLumoOverdrivePowerAmpReactive filter(60000.0, Tap::SourceToOutput, 44100.0f);
    std::vector<double> block(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.1 * std::sin(0.01 * static_cast<double>(i));
    const long before = allocationsSoFar();
    for (auto _ : state)
    {
        for (double& x : block)
            x = filter.process(x) * 0.2; // keeps the level bounded
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    reportAllocations(state, before);
}
BENCHMARK(BM_DirectFormPerSample)->Arg(64)->Arg(512);

using Parametric = Tavrel::ParametricIIRFilter<double, 10, 18>;
using Wrapper = Tavrel::FilterFactorizerWrapper<double, Parametric, 10>;

std::unique_ptr<Wrapper> makeWrapper(Tap::Value tap, float rate)
{
    std::unique_ptr<Parametric> filter(new BrevantiLumoOverdrivePowerAmpReactive(60000.0, tap, rate));
    auto w = std::make_unique<Wrapper>(
        std::move(filter), Wrapper::RootsAssociationPolicy::FF, Wrapper::RootsSortingPolicy::Ascending,
        Wrapper::FilterMemoryResetPolicy::Inherit, Wrapper::CrossfadePolicy::Linear, 1000.0, false);
    w->setCrossfadeTime(150.0f);
    w->setFilterMemoryResetPolicy(Wrapper::FilterMemoryResetPolicy::InheritAndClearOnCrossfade);
    w->setCrossfadePolicy(Wrapper::CrossfadePolicy::Curved);
    w->setRootsMagnitudeThreshold(2.0);
    return w;
}

/** Steady filtering through the section cascade, per sample (block of range(0) samples). */
void BM_WrapperPerSample(benchmark::State& state)
{
    auto wrapper = makeWrapper(Tap::SourceToDrive, 176400.0f);
    std::vector<double> block(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.1 * std::sin(0.01 * static_cast<double>(i));
    const long before = allocationsSoFar();
    for (auto _ : state)
    {
        wrapper->process(block.data(), block.data(), static_cast<int>(block.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    reportAllocations(state, before);
}
BENCHMARK(BM_WrapperPerSample)->Arg(64)->Arg(512);

/** The amplifier's path for a moving control: recompute, hand over, process one block (which
    re-factorises and, for larger moves, crossfades). */
void BM_WrapperControlMovePerBlock(benchmark::State& state)
{
    auto wrapper = makeWrapper(Tap::DriveToOutput, 176400.0f);
    auto& filter = static_cast<BrevantiLumoOverdrivePowerAmpReactive&>(wrapper->getFilter());
    std::vector<double> block(256, 0.01);
    const long before = allocationsSoFar();
    int i = 0;
    for (auto _ : state)
    {
        filter.setParameter(1, 0.4f + 0.2f * static_cast<float>(i++ & 15) / 15.0f, true);
        wrapper->updateCoefficients();
        wrapper->process(block.data(), block.data(), static_cast<int>(block.size()));
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_WrapperControlMovePerBlock);

} // namespace
