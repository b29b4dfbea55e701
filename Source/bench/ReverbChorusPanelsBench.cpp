// Cost of the reverb's and the chorus's rack panels on the real application with its window on
// the effects page: each panel's idle tick (30 times a second while the rack shows), which reads
// the bound controls back, shows the reverb's type and slot or swaps the chorus's RATE and TEMPO
// knobs, with nothing changed and with the host moving every parameter of the panel before each
// tick. Allocations made inside the loop are reported per call.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/modules/effects/BrevantiReverbComponent.h"
#include "Source/graphics/modules/effects/MultiChorusComponent.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Model = Sarvik::Model;

using SarvikBench::closeWindow;
using SarvikBench::openWindow;

void BM_EffectPanelIdleTick(benchmark::State& state)
{
    Model::Value const model = state.range(0) == 0 ? Model::Reverb : Model::Chorus;
    bool const moving = state.range(1) != 0;
    App app;
    app.prepareToPlay(48000.0, 128);
    int const slot = SarvikBench::effectSlotOf(app, model);
    auto editor = openWindow(app, Editor::View::Effects);
    editor->refreshAllViews();
    SarvikModuleEditor* panel = SarvikModuleEditor::of(app.controller.getInstance(slot));
    int const count =
        model == Model::Reverb ? BrevantiReverbComponent::numParameters : MultiChorusComponent::numParameters;
    auto& parameters = app.getParameters();

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        if (moving)
        {
            // Outside the panel's cost: new values for it to read back (the BPM sync switch
            // among them, so the chorus swaps its knobs on every tick).
            state.PauseTiming();
            float const value = (ticks & 1) != 0 ? 0.3f : 0.7f;
            for (int index = 0; index < count; ++index)
                parameters[App::Parameter::from(slot, index)]->setValueNotifyingHost(value);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        panel->idle(true);
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(std::string(model == Model::Reverb ? "reverb, " : "chorus, ")
                   + (moving ? "every parameter moving" : "nothing changed"));
    closeWindow(app, editor);
}
BENCHMARK(BM_EffectPanelIdleTick)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_reverb_chorus_panels_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
