// What placing a model that is not in the instance cache costs on the message thread: building
// its instance (panel and two processors at 44100 Hz) and preparing both processors for 48 kHz
// and 128-sample blocks, as the chain does when it takes the instance; then the instance is
// destroyed (prepare:0 builds and destroys only). Models 0 … 7 are King, Comp, Scream, Rattus, the amplifier, Dual Delay, Reverb and
// Chorus. allocs is the number of heap allocations per instance.

#include <benchmark/benchmark.h>

#include "Source/core/SarvikModelFactory.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <memory>

namespace
{

void BM_BuildAndPrepareInstance(benchmark::State& state)
{
    int const model = static_cast<int>(state.range(0));
    bool const prepare = state.range(1) != 0;
    SarvikModule const module(model, Sarvik::ModelTable::getModuleType(model), Sarvik::ModelTable::getName(model),
                              Sarvik::ModelFactory::getBuilder(model));
    bool const stereo = module.getType() == SarvikModule::Type::Effect;
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        std::unique_ptr<SarvikModule::Instance> instance(module.createInstance());
        for (int side : {0, 1})
        {
            if (!prepare)
                break;
            auto& p = *instance->getProcessor(side);
            p.setSampleRate(48000.0f);
            p.setBlockSize(128);
            p.setRoutingMode(stereo ? Tavrel::AudioProcessor::RoutingMode::Stereo
                                    : Tavrel::AudioProcessor::RoutingMode::Mono);
        }
        benchmark::DoNotOptimize(instance.get());
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocationsSoFar() - before) / static_cast<double>(state.iterations()));
    state.SetLabel(module.getName().toStdString());
}

} // namespace

BENCHMARK(BM_BuildAndPrepareInstance)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {0, 1}})
    ->ArgNames({"model", "prepare"})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
