// Cost of a drag event on a slider bound to a value read-out (the read-out follows every step),
// and of one read-out refresh (the views' idle tick calls it for each shown read-out).

#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"

#include <benchmark/benchmark.h>

namespace
{
Tavrel::ParameterTextToValueMapper<double> gainMapper()
{
    return Tavrel::ParameterTextToValueMapper<double>(-12.0, 12.0, Tavrel::ScaleType::Linear, 1, "dB");
}

// The label is attached before the press, so each timed drag event includes the read-out's update
// as well as the slider's own work.
void BM_DragEventOnBoundSlider(benchmark::State& state)
{
    SliderMidiAware slider(juce::Slider::LinearVertical, "fader");
    slider.setBounds(0, 0, 40, 250);
    KnobListeningValueLabel label(nullptr);
    slider.attachValueLabel(&label, gainMapper());
    using namespace MidiAwareTesting;
    slider.mouseDown(eventAt(slider, 20.0f, 125.0f, left, 1, 0, {20.0f, 125.0f}));
    juce::int64 ms = 0;
    float y = 125.0f;
    float step = -1.0f;
    for (auto _ : state)
    {
        y += step;
        // Keeps the drag moving for any number of passes: y turns at 4 and at 246, just inside the
        // slider's height of 250.
        if (y < 5.0f || y > 245.0f)
            step = -step;
        slider.mouseDrag(eventAt(slider, 20.0f, y, left, 1, ++ms, {20.0f, 125.0f}));
        benchmark::DoNotOptimize(label.getText());
    }
    slider.mouseUp(eventAt(slider, 20.0f, y, left, 1, ++ms, {20.0f, 125.0f}));
}
BENCHMARK(BM_DragEventOnBoundSlider);

void BM_ValueLabelRefresh(benchmark::State& state)
{
    SliderMidiAware slider(juce::Slider::RotaryVerticalDrag, "knob");
    KnobListeningValueLabel label(nullptr);
    slider.attachValueLabel(&label, gainMapper());
    double v = 0.0;
    for (auto _ : state)
    {
        v = v >= 1.0 ? 0.0 : v + 0.001;
        // No notification is sent, which leaves the read-out's update to the synchronizeValue call
        // below. The setValue call itself is still part of the measured time.
        slider.setValue(v, juce::dontSendNotification);
        label.synchronizeValue();
        benchmark::DoNotOptimize(label.getText());
    }
}
BENCHMARK(BM_ValueLabelRefresh);
} // namespace

int main(int argc, char** argv)
{
    // Must come before any component is built and outlive the benchmarks, because JUCE's message
    // manager and other GUI singletons live as long as this object. That is why the program has
    // its own main.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
