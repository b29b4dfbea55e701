// Cost of the amplifier page on the real application with its window: the page's idle tick (30
// times a second while the page shows), which reads the panel's 21 module parameters back, with
// nothing changed and with the host moving every parameter of the amplifier slot before each
// tick; and re-embedding the amplifier's panel when the window refreshes its views. Allocations
// made inside the loop are reported per call.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/AmplifierComponent.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;

constexpr int ampSlot = Sarvik::Slot::Amplifier;
constexpr int ampParameters = 21;

using SarvikBench::closeWindow;
using SarvikBench::openWindow;

void BM_AmplifierPageIdleTick(benchmark::State& state)
{
    bool const moving = state.range(0) != 0;
    App app;
    app.prepareToPlay(48000.0, 128);
    auto editor = openWindow(app, Editor::View::Amp);
    AmplifierComponent& page = editor->getAmplifierView();
    auto& parameters = app.getParameters();

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            // Outside the page's cost: new values for it to read back.
            state.PauseTiming();
            float const value = (ticks & 1) != 0 ? 0.3f : 0.7f;
            for (int index = 0; index < ampParameters; ++index)
                parameters[App::Parameter::from(ampSlot, index)]->setValueNotifyingHost(value);
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        page.idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(moving ? "all 21 parameters moving" : "nothing changed");
    closeWindow(app, editor);
}
BENCHMARK(BM_AmplifierPageIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AmplifierPageReembedOnRefresh(benchmark::State& state)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    auto editor = openWindow(app, Editor::View::Amp);
    AmplifierComponent& page = editor->getAmplifierView();

    long long allocations = 0;
    long long calls = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        page.refreshAllViews();
        allocations += allocationsSoFar() - before;
        ++calls;
    }
    state.counters["allocations per refresh"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(calls));
    state.SetLabel(page.getEmbeddedPanel() != nullptr ? "the same panel again" : "no panel");
    closeWindow(app, editor);
}
BENCHMARK(BM_AmplifierPageReembedOnRefresh)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_amplifier_page_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
