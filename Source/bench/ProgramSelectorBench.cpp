// The board program selector's reload with 100 saved boards of four models each, as at every
// showing, filter change, rename and delete: the entries alone (the names and every program's
// models read from disk and ordered), then with the visible cards rebuilt, then with the grid
// painted as well. Needs a display (xvfb-run -a): the window is on the desktop, as in
// a host.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/popups/PedalboardProgramSelectorComponent.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Model = Sarvik::Model;
using SlotType = Sarvik::Slot::Type;

constexpr int programCount = 100;

ModelSelectorLayout boardLayout()
{
    ModelSelectorLayout layout;
    layout.columns = 4;
    return layout;
}

/** The application with 100 boards saved through its controller, its window on the desktop and a
    program selector shown over the window's top. */
struct Rig
{
    Rig() : editor(dynamic_cast<Editor*>(app.createEditorIfNeeded())), selector(app, SlotType::Stompbox, boardLayout())
    {
        Model::Value const models[] = {Model::Comp, Model::King, Model::Rattus, Model::Scream};
        for (int s = 0; s < 4; ++s)
            app.controller.insertModule(models[s], s, nullptr);
        for (int i = 0; i < programCount; ++i)
            app.controller.saveModuleBlockProgramBySlotType(
                SlotType::Stompbox, Tavrel::String(("Board " + juce::String(i).paddedLeft('0', 3)).toRawUTF8()));
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->addChildComponent(selector);
        selector.setBounds(0, 0, editor->getWidth(), editor->getWidth() * 820 / 1600);
        selector.toFront(false);
        selector.setVisible(true);
        selector.enterModalState(true, nullptr, false);
    }
    ~Rig()
    {
        selector.exitModalState(0);
        editor->removeChildComponent(&selector);
        editor->removeFromDesktop();
        app.editorBeingDeleted(editor.get());
        editor.reset();
    }

    SarvikAudioApplication app;
    std::unique_ptr<Editor> editor;
    PedalboardProgramSelectorComponent selector;
};

void ProgramListReload(benchmark::State& state)
{
    int const mode = static_cast<int>(state.range(0));
    bool const paint = mode == 2;
    Rig rig;
    auto& list = rig.selector.getProgramList();
    for (auto _ : state)
    {
        list.loadData();
        if (mode != 0)
            list.updateContent();
        if (paint)
        {
            juce::Image picture(juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
            juce::Graphics g(picture);
            list.paintEntireComponent(g, false);
            benchmark::DoNotOptimize(picture.getPixelAt(10, 10));
        }
        benchmark::DoNotOptimize(list.getEntries().size());
    }
    if (list.getEntries().size() != programCount || list.getEntries()[0].models.size() != 4)
        state.SkipWithError("the 100 boards of four models were not all listed");
    state.SetItemsProcessed(state.iterations() * programCount);
    char const* const labels[] = {"100 programs, entries only", "100 programs, entries and cards",
                                  "100 programs, entries, cards and paint"};
    state.SetLabel(labels[mode]);
}
BENCHMARK(ProgramListReload)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_program_selector_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
