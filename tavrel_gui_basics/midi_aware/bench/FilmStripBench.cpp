// Cost of painting one frame of a 129-frame knob (at its own size and enlarged, as the scaled
// editor draws it), and of one drag event on a film-strip knob and on an image slider.

#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/ImageSlider.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"
#include "tavrel_gui_basics/midi_aware/tests/StripArt.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace MidiAwareTesting;

void BM_PaintKnobFrame(benchmark::State& state)
{
    int const size = int(state.range(0));
    FilmStripKnob knob(drawStrip(120, 120, 129), 129, false, "knob");
    knob.setBounds(0, 0, size, size);
    // The software image type keeps the target in ordinary memory, so no native image backend
    // enters the timing.
    juce::Image target(juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g(target);
    double v = 0.0;
    for (auto _ : state)
    {
        // Runs from 0 to about 1 in steps of 0.01 and wraps, so every pass sets a value different
        // from the last.
        v = v >= 1.0 ? 0.0 : v + 0.01;
        knob.setValue(v, juce::dontSendNotification);
        knob.paint(g);
        // Makes the compiler treat the painted pixels as observed, so the drawing can't be dropped
        // as dead writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PaintKnobFrame)->Arg(120)->Arg(66)->Arg(240);

// Times one drag event per pass; the single press and release stay outside the measured loop. The
// press is at half of length, and x stays fixed.
template <typename Control>
void dragLoop(benchmark::State& state, Control& control, float x, float length)
{
    control.mouseDown(eventAt(control, x, length / 2.0f, left, 1, 0, {x, length / 2.0f}));
    juce::int64 ms = 0;
    float y = length / 2.0f;
    float step = -1.0f;
    for (auto _ : state)
    {
        y += step;
        // Turns round one step past the limit. With length 120, y falls from 60 to 4, flips, and
        // climbs to 116; the next step is back in range, so it never flips twice in a row.
        if (y < 5.0f || y > length - 5.0f)
            step = -step;
        control.mouseDrag(eventAt(control, x, y, left, 1, ++ms, {x, length / 2.0f}));
        benchmark::DoNotOptimize(control.getValue());
    }
    control.mouseUp(eventAt(control, x, y, left, 1, ++ms, {x, length / 2.0f}));
}

void BM_DragEventOnFilmStripKnob(benchmark::State& state)
{
    FilmStripKnob knob(drawStrip(120, 120, 129), 129, false, "knob");
    dragLoop(state, knob, 60.0f, 120.0f);
}
BENCHMARK(BM_DragEventOnFilmStripKnob);

void BM_DragEventOnImageSlider(benchmark::State& state)
{
    juce::Image thumb(juce::Image::ARGB, 60, 40, true, juce::SoftwareImageType());
    ImageSlider slider(thumb, 300, juce::Slider::LinearVertical, "band");
    slider.setFillColour(juce::Colour(0xff4aa8ff));
    dragLoop(state, slider, 30.0f, 300.0f);
}
BENCHMARK(BM_DragEventOnImageSlider);
} // namespace
