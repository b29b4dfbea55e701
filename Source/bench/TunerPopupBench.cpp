// The tuner pop-up's idle tick while a note is played (mean and 99th percentile of single ticks,
// allocations per tick): the pop-up's own poll, the same with the showing test the window's call
// makes first (it asks the window system whether the window is minimised), and the window's whole
// tick with the pop-up open, beside the window's tick per view (bench_editor_window_idle). Needs a
// display (xvfb-run -a): the window is on the desktop, as in a host.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Plays `blocks` blocks of a 440 Hz sine through the application, its phase running on. */
void play(SarvikAudioApplication& app, double& phase, int blocks)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    double const step = 2.0 * juce::MathConstants<double>::pi * 440.0 / sampleRate;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, phase += step)
        {
            float const x = 0.5f * static_cast<float>(std::sin(phase));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        app.processBlock(buffer, midi);
    }
}

void TunerIdleTick(benchmark::State& state)
{
    enum Kind
    {
        poll,
        pollWhenShowing,
        windowTick
    };
    auto const kind = static_cast<Kind>(state.range(0));
    SarvikAudioApplication app;
    app.prepareToPlay(sampleRate, blockSize);
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(app.createEditorIfNeeded()));
    editor->addToDesktop(0);
    editor->setVisible(true);
    editor->changeTunerVisibility();
    double phase = 0.0;
    // The tuner settles on the note, so every tick shows the same note and marker.
    for (int i = 0; i < 200; ++i)
    {
        play(app, phase, 2);
        editor->idle(true);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    TunerComponent& popup = editor->getTunerPopup();

    std::vector<double> ticks;
    ticks.reserve(1 << 16);
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        auto const start = Clock::now();
        if (kind == windowTick)
            editor->idle(true);
        else
            popup.idle(kind == poll);
        ticks.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        allocations += allocationsSoFar() - before;
    }
    std::sort(ticks.begin(), ticks.end());
    double sum = 0.0;
    for (double t : ticks)
        sum += t;
    state.counters["mean us"] = benchmark::Counter(ticks.empty() ? 0.0 : sum / static_cast<double>(ticks.size()));
    state.counters["p99 us"] =
        benchmark::Counter(ticks.empty() ? 0.0 : ticks[std::min(ticks.size() - 1, ticks.size() * 99 / 100)]);
    state.counters["allocations per tick"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(1, ticks.size())));
    char const* const labels[] = {"the pop-up's poll", "the pop-up's tick as the window calls it",
                                  "the window's tick, tuner open"};
    state.SetLabel(labels[kind]);
    editor->removeFromDesktop();
    app.editorBeingDeleted(editor.get());
    editor.reset();
    app.releaseResources();
}
BENCHMARK(TunerIdleTick)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_tuner_popup_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
