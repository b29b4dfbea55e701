// Cost of the graphic EQ page's idle tick (30 times a second while the page shows), on the real
// application: with nothing changed since the last tick, and with all nine bands, the master and
// the power switch moved by the host before every tick. Allocations made inside the loop are
// reported per tick.

#include "Source/bench/BenchSupport.h"
#include "Source/graphics/EqualizerComponent.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

namespace
{
using Parameter = SarvikAudioApplication::Parameter;

void BM_EqualizerPageIdleTick(benchmark::State& state)
{
    bool const moving = state.range(0) != 0;
    SarvikAudioApplication app;
    app.prepareToPlay(48000.0, 128);
    EqualizerComponent page(app, "EqualizerView");
    page.setSize(1600, 900);
    auto& parameters = app.getParameters();
    page.idle(true);

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            // Outside the page's cost, but done per tick: new values for it to read back.
            state.PauseTiming();
            bool const odd = (ticks & 1) != 0;
            for (int index = Parameter::GEQGain1; index <= Parameter::GEQLevel; ++index)
                parameters[index]->setValueNotifyingHost(odd ? 0.3f : 0.7f);
            parameters[Parameter::GEQStatus]->setValueNotifyingHost(odd ? 0.0f : 1.0f);
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        page.idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(moving ? "bands, master and power moving" : "nothing changed");
}
BENCHMARK(BM_EqualizerPageIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_equalizer_page_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}
