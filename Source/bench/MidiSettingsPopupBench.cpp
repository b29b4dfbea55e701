// The MIDI assignments pop-up reloading its tables from the MIDI learn handler (refreshContent,
// as the window calls it after a learn and as every opening does) with 0, 16 and 256 global
// bindings (half control changes, half program changes, a few of them special functions) and
// 32 preset bindings, per reload, and the allocations per reload. The special table alone is
// measured too. Needs a display (xvfb-run -a): the window is on the desktop, as in a host.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Tavrel::MidiBinding;
using Tavrel::MidiMessageType;

void bind(Tavrel::MidiLearnHandler& handler, MidiBinding::Type::Value scope, int target, MidiMessageType::Value type,
          int number)
{
    handler.startLearningLoop(
        MidiBinding(scope, target, MidiMessageType::None, -1, 0.1f, 0.9f, Tavrel::Variant(), false), nullptr);
    Tavrel::MidiLearnMessage message;
    message.messageType = type;
    message.messageNumber = static_cast<std::uint8_t>(number);
    handler.saveCurrentLearning(message, true);
}

/** `global` global bindings on parameters 1 … (four of them special functions once there are
    more than 8) and 32 preset ones. */
void fill(Tavrel::MidiLearnHandler& handler, int global)
{
    using Special = MidiBinding::SpecialParameterId;
    int const specials[] = {Special::PresetNext, Special::PresetPrevious, Special::TunerShowHide,
                            Special::MetronomeOnOff};
    for (int i = 0; i < global; ++i)
    {
        auto const type = i % 2 == 0 ? MidiMessageType::ControlChange : MidiMessageType::ProgramChange;
        int const target = global > 8 && i < 4 ? specials[i] : 1 + i;
        bind(handler, MidiBinding::Type::Global, target, type, i / 2);
    }
    for (int i = 0; i < 32; ++i)
        bind(handler, MidiBinding::Type::Preset, 300 + i, MidiMessageType::ControlChange, i);
}

enum What
{
    wholePopup,
    specialTable
};

void MidiSettingsReload(benchmark::State& state)
{
    auto const what = static_cast<What>(state.range(0));
    int const bindings = static_cast<int>(state.range(1));
    SarvikAudioApplication app;
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(app.createEditorIfNeeded()));
    editor->addToDesktop(0);
    editor->setVisible(true);
    fill(*app.getMidiLearnHandler(), bindings);
    MidiSettingsComponent& popup = editor->getMidiSettingsPopup();
    popup.setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        if (what == wholePopup)
            popup.refreshContent();
        else
            popup.getSpecialBindingsTable().refreshContent();
        allocations += allocationsSoFar() - before;
    }
    int const rows = popup.getGlobalBindingsTable().getNumRows() + popup.getSpecialBindingsTable().getNumRows();
    int const expected = bindings > 8 ? bindings + 1 : bindings + 4; // "Tap Tempo"'s placeholder left, or all four
    if (rows != expected || popup.getPresetBindingsTable().getNumRows() != 32)
        state.SkipWithError("the tables do not show the bindings");
    state.counters["rows"] = rows + popup.getPresetBindingsTable().getNumRows();
    state.counters["allocations per reload"] =
        benchmark::Counter(static_cast<double>(allocations)
                           / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())));
    popup.setVisible(false);
    editor->removeFromDesktop();
    app.editorBeingDeleted(editor.get());
    editor.reset();
}
BENCHMARK(MidiSettingsReload)
    ->ArgNames({"special_only", "global_bindings"})
    ->Args({wholePopup, 0})
    ->Args({wholePopup, 16})
    ->Args({wholePopup, 256})
    ->Args({specialTable, 256})
    ->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_midi_settings_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
