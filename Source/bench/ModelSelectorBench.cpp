// The model selector: from showing it (made visible and modal over the window, the cards reloaded
// and rebuilt) to its first paint, for a stomp-box, the amplifier and an effect slot; and the
// filtering that each keystroke in its search field causes (the list's reload, fresh cards and the
// grid painted), typing "rattus" and deleting it again. Needs a display (xvfb-run -a): the window
// is on the desktop, as in a host.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/popups/ModelSelectorComponent.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Slot = Sarvik::Slot;

ModelSelectorLayout layoutOf(int columns, char const* tagText)
{
    ModelSelectorLayout layout;
    layout.columns = columns;
    layout.tags.addTokens(tagText, ",", "\"");
    layout.tags.sortNatural();
    return layout;
}

/** The application, its window on the desktop and a selector over the window's top. */
struct Rig
{
    Rig(Slot::Value slot, ModelSelectorLayout const& layout)
        : editor(dynamic_cast<Editor*>(app.createEditorIfNeeded())),
          selector(app, slot, layout)
    {
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->addChildComponent(selector);
        selector.setBounds(0, 0, editor->getWidth(), editor->getWidth() * 820 / 1600);
    }
    ~Rig()
    {
        editor->removeChildComponent(&selector);
        editor->removeFromDesktop();
        app.editorBeingDeleted(editor.get());
        editor.reset();
    }
    void show()
    {
        selector.toFront(false);
        selector.setVisible(true);
        selector.enterModalState(true, nullptr, false);
    }
    juce::Image paint()
    {
        juce::Image picture(juce::Image::ARGB, selector.getWidth(), selector.getHeight(), true);
        juce::Graphics g(picture);
        selector.paintEntireComponent(g, false);
        return picture;
    }

    SarvikAudioApplication app;
    std::unique_ptr<Editor> editor;
    ModelSelectorComponent selector;
};

struct SlotCase
{
    char const* label;
    Slot::Value slot;
    int columns;
    char const* tags;
};
SlotCase const slotCases[] = {
    {"stomp-box slot, 4 cards", Slot::Stompbox1, 4,
     "Boost,Overdrive,Distortion,Modulation,Dynamics,Expression,Pitch,Ambience,Bass,Fuzz"},
    {"amplifier slot, 1 card", Slot::Amplifier, 3,
     "Bass,Vintage,Modern,Low-Watt,High-Watt,Head,Combo,Preamp,Poweramp,Class A,Class AB,Jazz,Blues,Rock,Metal"},
    {"effect slot, 3 cards", Slot::Effect1, 4, "Ambience,Dynamics,Equalizer,Expression,Modulation,Pitch"},
};

void SelectorOpenToFirstPaint(benchmark::State& state)
{
    SlotCase const& c = slotCases[state.range(0)];
    Rig rig(c.slot, layoutOf(c.columns, c.tags));
    // One showing first, so the archives are open and the pictures decoded.
    rig.show();
    (void)rig.paint();
    rig.selector.closeSelector();
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        rig.show();
        juce::Image const picture = rig.paint();
        benchmark::DoNotOptimize(picture.getPixelAt(200, 200));
        allocations += allocationsSoFar() - before;
        state.PauseTiming();
        rig.selector.closeSelector();
        state.ResumeTiming();
    }
    if (rig.selector.getModelList().getNumRows() == 0)
        state.SkipWithError("no cards were shown");
    state.counters["allocations per showing"] =
        benchmark::Counter(static_cast<double>(allocations)
                           / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())));
    state.SetLabel(c.label);
}
BENCHMARK(SelectorOpenToFirstPaint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void SelectorFilterPerKeystroke(benchmark::State& state)
{
    Rig rig(Slot::Stompbox1, layoutOf(4, slotCases[0].tags));
    rig.show();
    auto& field = rig.selector.getSearchField();
    auto& list = rig.selector.getModelList();
    juce::String const word = "rattus";
    long long keystrokes = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        // Typed key by key, then deleted key by key: the handler the field's change message runs.
        for (int length = 1; length <= 2 * word.length(); ++length)
        {
            int const shown = length <= word.length() ? length : 2 * word.length() - length;
            field.setText(word.substring(0, shown), juce::dontSendNotification);
            field.onTextChange();
            juce::Image picture(juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
            {
                juce::Graphics g(picture);
                list.paintEntireComponent(g, false);
            }
            benchmark::DoNotOptimize(picture.getPixelAt(10, 10));
            ++keystrokes;
        }
        allocations += allocationsSoFar() - before;
    }
    if (list.getNumOffered() != 4)
        state.SkipWithError("the empty search does not offer every stomp box");
    state.SetItemsProcessed(keystrokes);
    state.SetLabel("12 keystrokes per iteration");
    state.counters["allocations per keystroke"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(std::max(1LL, keystrokes)));
}
BENCHMARK(SelectorFilterPerKeystroke)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_model_selector_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
