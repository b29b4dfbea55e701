// The looper page's overlay (time bar, beat grid, bar numbers, lane outlines, loop, play head and
// the gesture previews) painted at the default size 1000 × 768 over eight tracks with a take each:
// the whole overlay at a 20-second view in 4/4, the densest grid the page allows (a 120-second
// view at 960 BPM in 64th notes), during a drag of eight selected takes, and the narrow strip the
// timer repaints around the play head.

#include "Source/bench/BenchSupport.h"
#include "Source/integrations/kobal/graphics/KobalMainComponent.h"
#include "Source/integrations/kobal/graphics/LooperJobRunner.h"
// The page's shadow window needs the atoms a window manager would have made.
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <memory>

namespace
{
struct Page
{
    Page() : jobs(engine)
    {
        int const frames = 10 * 44100;
        for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        {
            auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
            audio->clear();
            engine.tracks[t]->addAudioTake(
                AudioTake::make(engine.tracks[t]->getIndex(), audio, (t + 1) * 22050).release(), false);
        }
        engine.loopStartIndex.store(44100);
        engine.loopEndIndex.store(5 * 44100);
        engine.loopArmed.store(true);
        engine.playHeadPosition.store(3 * 44100);
        engine.previousPlayHeadPosition.store(3 * 44100 - 735);
        view = std::make_unique<KobalMainComponent>(engine, jobs);
        view->stopTimer();
        view->setSize(1000, 768);
    }
    KobalAudioProcessor engine;
    LooperJobRunner jobs;
    std::unique_ptr<KobalMainComponent> view;
    juce::Image canvas{juce::Image::ARGB, 1000, 768, true};

    void paintOverlay(juce::Rectangle<int> clip)
    {
        juce::Graphics g(canvas);
        g.reduceClipRegion(clip);
        view->paintOverChildren(g);
    }
};

/** Arg 0: 4/4 at 120 BPM, 20-second view. Arg 1: 64th notes at 960 BPM over 120 seconds. */
void BM_LooperOverlayPaint(benchmark::State& state)
{
    Page page;
    bool const dense = state.range(0) != 0;
    if (dense)
    {
        page.engine.bpm = 960.0f;
        page.engine.timeSignatureNumerator = 1;
        page.engine.timeSignatureDenominator = 64;
        page.engine.waveformViewSizeSeconds = 120.0f;
        page.view->sizingHelper.update();
    }
    for (auto _ : state)
        page.paintOverlay(page.view->getLocalBounds());
    state.SetLabel(dense ? "densest grid (30720 beats in view)" : "4/4, 20 s view");
}
BENCHMARK(BM_LooperOverlayPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LooperOverlayPaintDuringDrag(benchmark::State& state)
{
    Page page;
    for (auto* track : page.engine.tracks)
        page.view->selectedAudioTakes.add(track->getAudioTakes()[0]);
    page.view->draggedAudioTake = page.view->selectedAudioTakes[0];
    page.view->dragShiftSamples = 44100;
    for (auto _ : state)
        page.paintOverlay(page.view->getLocalBounds());
    page.view->draggedAudioTake = nullptr;
    page.view->selectedAudioTakes.clear();
}
BENCHMARK(BM_LooperOverlayPaintDuringDrag)->Unit(benchmark::kMicrosecond);

/** The overlay's share of one timer repaint: the strips around the current and previous head. */
void BM_LooperOverlayPlayHeadStrip(benchmark::State& state)
{
    Page page;
    auto const areas = page.view->getPlayHeadRepaintAreas();
    for (auto _ : state)
        for (auto const& area : areas)
            page.paintOverlay(area);
    state.counters["strips"] = static_cast<double>(areas.size);
}
BENCHMARK(BM_LooperOverlayPlayHeadStrip)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_looper_painting_bench_");
    return SarvikBench::runWithJuce(argc, argv);
}
