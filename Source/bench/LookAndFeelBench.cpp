// Cost of painting the widget sheet (1600 × 900) in each look, and of a theme font getter once
// its typeface exists (paint code calls the getters on every repaint).

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/WidgetSheet.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <benchmark/benchmark.h>

namespace
{
// Maps a benchmark argument to a shared look: 1 is the pop-up, 2 the digital monitor, and 0 or any
// other value falls through to the application look.
juce::LookAndFeel& look(int index)
{
    switch (index)
    {
        case 1:
            return PopupLookAndFeel::getInstance();
        case 2:
            return DigitalMonitorLookAndFeel::getInstance();
        default:
            return SarvikLookAndFeel::getInstance();
    }
}

void BM_PaintWidgetSheet(benchmark::State& state)
{
    Sarvik::testing::WidgetSheet sheet;
    // Set before the loop, so switching the look stays out of the measured time.
    sheet.showLook(look(static_cast<int>(state.range(0))));
    juce::Image image(juce::Image::ARGB, 1600, 900, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        sheet.paintEntireComponent(g, false);
        // Forces the pixel writes to count as observable, so the compiler can't drop them.
        benchmark::ClobberMemory();
    }
    // These names must stay in step with the cases in look().
    state.SetLabel(state.range(0) == 0 ? "application" : state.range(0) == 1 ? "pop-up" : "digital monitor");
}
BENCHMARK(BM_PaintWidgetSheet)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ThemeFontGetter(benchmark::State& state)
{
    // The first call runs untimed, so the loop doesn't pay for creating the typeface.
    SarvikLookAndFeelImpl::Fonts::getDefaultFont();
    for (auto _ : state)
    {
        juce::Font font = SarvikLookAndFeelImpl::Fonts::getDefaultFont();
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(BM_ThemeFontGetter);

// The framework's plain font of the same height, for scale.
void BM_FrameworkPlainFont(benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::Font font(14.0f);
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK(BM_FrameworkPlainFont);
} // namespace

int main(int argc, char** argv)
{
    // Declared first so that JUCE is up before the look is made and is shut down only when main
    // returns.
    juce::ScopedJuceInitialiser_GUI juce;
    SarvikLookAndFeel::makeDefault();
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so anything left is a mistyped option and
    // ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
