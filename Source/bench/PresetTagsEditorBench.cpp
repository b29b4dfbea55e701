// The preset tags pop-up opened for a preset with tags: showFor (the stored value read and the
// fields filled, the pop-up made visible over the window with its veil) and the close that follows,
// per opening, and the allocations per opening. Needs a display (xvfb-run -a): the window is on
// the desktop, as in a host.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Popup = PresetMetafieldsEditorComponent;

void PresetTagsShowFor(benchmark::State& state)
{
    SarvikAudioApplication app;
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(app.createEditorIfNeeded()));
    editor->addToDesktop(0);
    editor->setVisible(true);

    Popup::Tags tags;
    tags.genres = {"Rock", "Blues", "Metal"};
    tags.style = "High Gain";
    tags.instrument = "Electric Guitar";
    tags.pickup = "Humbucker (Pas.)";
    tags.notes = "Tight low end, a touch of delay on the leads.";
    (void)app.setMetadataValue(Tavrel::String(SarvikAudioApplication::Metadata::Metafields), Popup::writeTags(tags));
    auto& banks = app.getProgramBanks();
    int const bank = banks.getDefaultProgramBankIndex();
    int const preset = banks.getDefaultProgramBank().getDefaultProgramIndex();
    Popup& popup = editor->getPresetTagsEditor();

    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        popup.showFor(bank, preset, false);
        popup.setVisible(false);
        allocations += allocationsSoFar() - before;
    }
    if (!popup.getGenreList().isTicked("Metal"))
        state.SkipWithError("the tags were not shown");
    state.counters["allocations per opening"] =
        benchmark::Counter(static_cast<double>(allocations)
                           / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())));
    editor->removeFromDesktop();
    app.editorBeingDeleted(editor.get());
    editor.reset();
}
BENCHMARK(PresetTagsShowFor)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_preset_tags_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
