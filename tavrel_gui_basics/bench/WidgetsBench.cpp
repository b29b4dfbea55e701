// Cost of a level meter's update with the repaint of its changed band, and of painting a
// check-box list of 40 items, with JUCE's message manager running.

#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"
#include "tavrel_gui_basics/widgets/Meters.h"
#include "tavrel_gui_basics/widgets/MultiCheckboxList.h"

#include <benchmark/benchmark.h>

namespace
{
/** One update of a footer-sized level meter (360 steps) that moves its level, then the repaint
    of the band it asked for, painted into an image as the window would. */
void BM_LevelMeterUpdateAndRepaint(benchmark::State& state)
{
    VectorVerticalMeter meter(juce::Colour(0xFFDB2727), juce::Colour(0xFF050505), 360);
    meter.setBounds(0, 0, 12, 180);
    meter.setVisible(true);
    auto& repaints = Tavrel::gui::testing::RepaintRecorder::attachTo(meter);
    juce::Image image(juce::Image::RGB, 12, 180, true);
    float level = 0.0f;
    std::size_t painted = 0;
    for (auto _ : state)
    {
        level = level >= 0.9f ? 0.1f : level + 0.013f;
        meter.setValue(level);
        for (auto const& area : repaints.areas())
        {
            juce::Graphics g(image);
            g.reduceClipRegion(area);
            meter.paintEntireComponent(g, false);
            ++painted;
        }
        repaints.clear();
        benchmark::ClobberMemory();
    }
    if (painted != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("an update did not repaint exactly once");
}
BENCHMARK(BM_LevelMeterUpdateAndRepaint);

/** The same meter repainted whole after each update, for scale. */
void BM_LevelMeterUpdateAndFullRepaint(benchmark::State& state)
{
    VectorVerticalMeter meter(juce::Colour(0xFFDB2727), juce::Colour(0xFF050505), 360);
    meter.setBounds(0, 0, 12, 180);
    juce::Image image(juce::Image::RGB, 12, 180, true);
    float level = 0.0f;
    for (auto _ : state)
    {
        level = level >= 0.9f ? 0.1f : level + 0.013f;
        meter.setValue(level);
        juce::Graphics g(image);
        meter.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LevelMeterUpdateAndFullRepaint);

/** A 432 × 96 list of three columns holding 40 items (some ticked), painted whole: the four
    visible rows with their tick boxes and texts. */
void BM_CheckboxListOf40Paint(benchmark::State& state)
{
    MultiCheckboxList list(3, "No items to show");
    juce::StringArray items;
    for (int i = 0; i < 40; ++i)
        items.add("Genre " + juce::String(i + 1));
    list.setItems(items);
    for (int i = 0; i < 40; i += 3)
        list.setItemTickedState(i, true, false);
    list.setBounds(0, 0, 432, 96);
    juce::Image image(juce::Image::ARGB, 432, 96, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        list.paintEntireComponent(g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CheckboxListOf40Paint)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
