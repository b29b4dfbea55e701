// Cost of the board and rack pages on the real application with its window (the factory rig):
// the board's refresh with its four panels, as the window runs it after every slot change; each
// page's idle tick (30 times a second while it shows) beside the idle of its panels alone, so the
// page's own share is the difference; and pasting a Dual Delay into an empty rack position,
// warm (an instance waits in the controller's cache) and cold (one is built, with its delay
// lines). Allocations made inside the loop are reported per call.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/EffectsComponent.h"
#include "Source/graphics/StompboxesComponent.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;

using SarvikBench::closeWindow;
using SarvikBench::openWindow;

SlotsViewComponent& pageOf(Editor& editor, bool rack)
{
    if (rack)
        return editor.getEffectsView();
    return editor.getStompboxesView();
}

void BM_BoardRefreshWithFourPanels(benchmark::State& state)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    auto editor = openWindow(app, Editor::View::Stomps);
    StompboxesComponent& page = editor->getStompboxesView();

    long long allocations = 0;
    long long calls = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        page.refreshAllViews();
        allocations += allocationsSoFar() - before;
        ++calls;
    }
    int panels = 0;
    for (int p = 0; p < StompboxesComponent::positions; ++p)
        panels += page.getContent().getEmbeddedPanel(p) != nullptr ? 1 : 0;
    state.counters["allocations per refresh"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(calls));
    state.SetLabel(juce::String(panels).toStdString() + " panels");
    closeWindow(app, editor);
}
BENCHMARK(BM_BoardRefreshWithFourPanels)->Unit(benchmark::kMicrosecond);

/** Arg 0: the board, 1: the rack. Arg 1 (second): 0 the page's tick, 1 its panels' idle only. */
void BM_PageIdleTick(benchmark::State& state)
{
    bool const rack = state.range(0) != 0;
    bool const panelsOnly = state.range(1) != 0;
    App app;
    app.prepareToPlay(48000.0, 128);
    auto editor = openWindow(app, rack ? Editor::View::Effects : Editor::View::Stomps);
    SlotsViewComponent& page = pageOf(*editor, rack);
    SlotContentComponent& content = page.getContent();

    long long allocations = 0;
    long long ticks = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        if (panelsOnly)
        {
            for (int p = 0; p < content.getNumPositions(); ++p)
                if (SarvikModuleEditor* panel = content.getEmbeddedPanel(p))
                    panel->idle(false);
        }
        else
        {
            page.idle(true);
        }
        allocations += allocationsSoFar() - before;
        ++ticks;
    }
    state.counters["allocations per tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(ticks));
    state.SetLabel(std::string(rack ? "rack" : "board") + (panelsOnly ? ", its panels' idle only" : ", page tick"));
    closeWindow(app, editor);
}
BENCHMARK(BM_PageIdleTick)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

/** Runs the position's "Paste Model & Settings" item; false when it is missing or disabled. */
bool paste(SlotContentComponent& content, int position)
{
    for (juce::PopupMenu::MenuItemIterator it(content.getSettingsMenu(position)); it.next();)
    {
        juce::PopupMenu::Item const& item = it.getItem();
        if (item.text == SlotContentComponent::pasteText && item.isEnabled && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}

/** A Dual Delay's program, from an instance placed for the purpose. */
Tavrel::Program dualDelayProgram()
{
    App app;
    app.prepareToPlay(48000.0, 128);
    SarvikModule::Instance* instance =
        app.controller.insertModule(Sarvik::Model::DualDelay, Sarvik::Slot::Effect1, nullptr);
    return instance != nullptr ? instance->getProcessor(0)->getProgram() : Tavrel::Program("None", 0, "", "");
}

/** Arg 0: warm (a Dual Delay waits in the cache), 1: cold (none anywhere, one is built). */
void BM_PasteDualDelayIntoEmptyRackPosition(benchmark::State& state)
{
    bool const cold = state.range(0) != 0;
    Tavrel::Program const program = dualDelayProgram();
    SlotSettingsClipboard& clipboard = BaseRackmountContentComponent::Clipboard::rackClipboard;
    Tavrel::String const key(EffectsComponent::viewName().toRawUTF8());
    constexpr int position = 0;
    constexpr int slot = Sarvik::Slot::Effect1 + position;

    std::unique_ptr<App> app;
    std::unique_ptr<Editor> editor;
    auto setUp = [&] {
        if (editor != nullptr)
            closeWindow(*app, editor);
        app = std::make_unique<App>();
        app->prepareToPlay(48000.0, 128);
        editor = openWindow(*app, Editor::View::Effects);
        clipboard.put(key, program);
        app->controller.removeModule(slot);
        editor->refreshAllViews();
    };
    setUp();
    if (!cold)
    {
        // One paste and removal leave a Dual Delay in the cache.
        paste(editor->getEffectsView().getContent(), position);
        app->controller.removeModule(slot);
        editor->refreshAllViews();
    }

    long long allocations = 0;
    long long calls = 0;
    bool placed = true;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        placed = paste(editor->getEffectsView().getContent(), position) && placed;
        allocations += allocationsSoFar() - before;
        ++calls;
        state.PauseTiming();
        placed = placed && app->controller.getInstance(slot) != nullptr
                 && app->controller.getInstance(slot)->getModel() == Sarvik::Model::DualDelay;
        if (cold)
        {
            setUp();
        }
        else
        {
            app->controller.removeModule(slot);
            editor->refreshAllViews();
        }
        state.ResumeTiming();
    }
    state.counters["allocations per paste"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(calls));
    state.SetLabel(std::string(cold ? "cold, built" : "warm, from the cache") + (placed ? "" : " (NOT PLACED)"));
    closeWindow(*app, editor);
    clipboard.clear();
}
BENCHMARK(BM_PasteDualDelayIntoEmptyRackPosition)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteDualDelayIntoEmptyRackPosition)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_board_rack_pages_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
