// Cost of an OK/Cancel box from the show call to its first paint: through a real window (the
// peer's repaint included), and built and painted offscreen at once. Needs a display (run under
// xvfb-run -a).

#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <benchmark/benchmark.h>

namespace
{
/** The application look, noting when an alert box is drawn. */
struct PaintProbe : SarvikLookAndFeelImpl
{
    // Set by drawAlertBox and cleared before each box is shown, so it tells of the current box's
    // paint alone.
    bool painted = false;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& window, juce::Rectangle<int> const& textArea,
                      juce::TextLayout& layout) override
    {
        painted = true;
        SarvikLookAndFeelImpl::drawAlertBox(g, window, textArea, layout);
    }
};

struct Editor : juce::Component
{
    explicit Editor(juce::LookAndFeel& look)
    {
        setLookAndFeel(&look);
        setSize(1600, 900);
    }
    // The look is declared before the editor in both benchmarks and so dies after it; letting go
    // here keeps the component from holding on to it.
    ~Editor() override { setLookAndFeel(nullptr); }
    void paint(juce::Graphics& g) override { g.fillAll(SarvikLookAndFeel::getThemeBackgroundColour()); }
};

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::AlertWindow* showBox(Editor& editor)
{
    return AlertHelper::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Overwrite preset",
                                        "A preset of this name exists. Overwrite it?", "Overwrite", "Cancel", &editor,
                                        juce::ModalCallbackFunction::create([](int) {}));
}

void dismiss(juce::AlertWindow* window)
{
    // Becomes null once the box is deleted, so the loop can test it without touching freed memory.
    // It gives up after 1000 turns of 1 ms, about a second.
    juce::Component::SafePointer<juce::AlertWindow> const box(window);
    box->exitModalState(0);
    for (int i = 0; i < 1000 && box != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

void BM_OkCancelShowToFirstPaintInAWindow(benchmark::State& state)
{
    if (!haveDisplay())
    {
        state.SkipWithError("needs a display");
        return;
    }
    PaintProbe look;
    Editor editor(look);
    editor.addToDesktop(0);
    editor.setVisible(true);
    // Lets the editor's own window come up and paint before timing starts.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    for (auto _ : state)
    {
        // Cleared before the show call, so a paint during that call counts too.
        look.painted = false;
        juce::AlertWindow* const box = showBox(editor);
        // The repaint arrives through the message loop, which is run in 1 ms turns until the probe
        // is hit.
        while (!look.painted)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        // Closing is left out of the time, but is waited for so that boxes do not pile up between
        // iterations.
        state.PauseTiming();
        dismiss(box);
        state.ResumeTiming();
    }
    editor.removeFromDesktop();
}
BENCHMARK(BM_OkCancelShowToFirstPaintInAWindow)->Unit(benchmark::kMillisecond);

void BM_OkCancelShowAndPaintOffscreen(benchmark::State& state)
{
    if (!haveDisplay())
    {
        state.SkipWithError("needs a display");
        return;
    }
    PaintProbe look;
    Editor editor(look);
    // The editor's size, and made once so that its allocation is not timed.
    juce::Image image(juce::Image::ARGB, 1600, 900, true);
    for (auto _ : state)
    {
        juce::AlertWindow* const box = showBox(editor);
        {
            // The scope ends the drawing context, and with it any pending drawing, before the
            // clock stops.
            juce::Graphics g(image);
            // Paints the editor's background and its child components directly, without waiting
            // for the message loop.
            editor.paintEntireComponent(g, false);
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        dismiss(box);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OkCancelShowAndPaintOffscreen)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Comes first because the look and the benchmarks' components need JUCE running, and goes last
    // on return.
    juce::ScopedJuceInitialiser_GUI juce;
    SarvikLookAndFeel::makeDefault();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
