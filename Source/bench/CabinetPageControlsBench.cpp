// Cost of the cabinet page while it shows and when a cabinet is chosen on it, over the real
// application and copies of the generated stand-in cabinets: the idle tick (30 times a second)
// with nothing changed and with the host moving every control; choosing a cabinet in the model
// selector, message-thread time, cold (an archive never read before) and warm (one loaded
// already); and the first audio block after the choice. Allocations inside the tick are
// reported per tick.

#include "Source/bench/BenchSupport.h"
#include "Source/graphics/CabinetComponent.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace
{
/** Copies of the generated cabinet under this many names: each cold choice reads a new one. */
constexpr int numCopies = 48;

void BM_CabinetPageIdleTick(benchmark::State& state)
{
    bool const moving = state.range(0) != 0;
    SarvikAudioApplication app;
    app.prepareToPlay(48000.0, 128);
    CabinetComponent page(app, "CabinetView");
    auto& parameters = app.getParameters();
    page.idle(true);
    long long allocations = 0, ticks = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            state.PauseTiming();
            float const v = (ticks & 1) != 0 ? 0.3f : 0.7f;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < CabinetComponent::numKnobsPerCabinet; ++k)
                    parameters[CabinetComponent::knobParameter(c, k)]->setValueNotifyingHost(v);
            for (int index : {262, 954, 955, 252, 260})
                parameters[index]->setValueNotifyingHost(v);
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        page.idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(moving ? "every control moved by the host" : "nothing changed");
}
BENCHMARK(BM_CabinetPageIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/** Chooses catalogue entries in the model selector; `cold` takes a new one each time. */
void chooseCabinets(benchmark::State& state, bool cold, bool firstBlock)
{
    SarvikAudioApplication app;
    app.setPlayConfigDetails(2, 2, 48000.0, 128);
    app.prepareToPlay(48000.0, 128);
    CabinetComponent page(app, "CabinetView");
    page.populateCabinetSelectors();
    juce::AudioBuffer<float> buffer(2, 128);
    juce::MidiBuffer midi;
    auto& manager = SarvikCabinetManager::getInstance();
    int const n = manager.getCabinetReferences().size();
    // Warm: two entries loaded before, taken in turn.
    if (!cold)
        for (int i = 0; i < 2; ++i)
            (void)manager.loadCabinet(n - 1 - i);
    static int nextCold = 0;
    int turn = 0;
    for (auto _ : state)
    {
        int const index = cold ? nextCold++ : n - 1 - (turn++ & 1);
        if (index >= n)
        {
            state.SkipWithError("the catalogue has no archive left that was never read");
            break;
        }
        if (firstBlock)
        {
            state.PauseTiming();
            page.getModelSelector(0).setSelectedId(CabinetComponent::firstListId + index, juce::sendNotificationSync);
            buffer.clear();
            state.ResumeTiming();
            app.processBlock(buffer, midi);
        }
        else
            page.getModelSelector(0).setSelectedId(CabinetComponent::firstListId + index, juce::sendNotificationSync);
    }
    state.SetLabel(std::string(cold ? "cold" : "warm")
                   + (firstBlock ? ", the first block after it" : ", message thread"));
}

void BM_CabinetPageChooseCabinetCold(benchmark::State& state)
{
    chooseCabinets(state, true, false);
}
void BM_CabinetPageChooseCabinetWarm(benchmark::State& state)
{
    chooseCabinets(state, false, false);
}
void BM_CabinetPageFirstBlockAfterCold(benchmark::State& state)
{
    chooseCabinets(state, true, true);
}
void BM_CabinetPageFirstBlockAfterWarm(benchmark::State& state)
{
    chooseCabinets(state, false, true);
}
BENCHMARK(BM_CabinetPageChooseCabinetCold)->Iterations(numCopies / 2 - 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CabinetPageChooseCabinetWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CabinetPageFirstBlockAfterCold)->Iterations(numCopies / 2 - 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CabinetPageFirstBlockAfterWarm)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_cabinet_controls_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    std::filesystem::path const cabinets = dataHome.resources() / "Cabinet";
    std::filesystem::create_directories(cabinets);
    std::filesystem::path generated;
    for (auto const& entry : std::filesystem::directory_iterator(SARVIK_CABINET_ARCHIVE_DIR))
        if (entry.path().extension() == ".vqc")
            generated = entry.path();
    if (generated.empty())
        return 1;
    for (int i = 0; i < numCopies; ++i)
        std::filesystem::copy_file(
            generated,
            cabinets / ("Bench " + std::to_string(100 + i / 4) + " - Mic " + std::to_string(i % 4) + ".vqc"));
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}
