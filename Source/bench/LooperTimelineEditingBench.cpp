// The looper page's timeline editing: one drag event of a selection of 200 takes (the gesture is
// recomputed and the page asks for a repaint; no take list changes), and one drag event of a trim,
// which changes the take and publishes its track's view, waiting out the audio thread's block
// (without an audio thread, and with one playing blocks of 128 and 1024 frames at 48 kHz in real
// time).

#include "Source/bench/BenchSupport.h"
#include "Source/tests/support/LooperEditingFixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace LooperEditing;

void BM_SelectionDragEvent200Takes(benchmark::State& state)
{
    Page p;
    // 25 takes of one second on each of the eight tracks, every one selected.
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 25; ++k)
            p.view->selectedAudioTakes.add(p.addTake(t, k * 60000, 48000));
    juce::Point<int> const from = {xOf(24000), yOf(0)};
    p.press(from);
    int i = 0;
    for (auto _ : state)
    {
        p.dragTo(from, {from.x + 10 + (i & 7), yOf(i % 8)});
        ++i;
    }
    if (p.view->draggedAudioTake == nullptr || p.view->dragShiftSamples == 0)
        state.SkipWithError("no move pending");
    p.release(from, from, {}, false);
}
BENCHMARK(BM_SelectionDragEvent200Takes)->Unit(benchmark::kMicrosecond);

/** Plays blocks of n frames in real time on its own thread. */
class AudioThread
{
public:
    AudioThread(KobalAudioProcessor& e, int frames) : engine(e), n(frames)
    {
        thread = std::thread([this] { run(); });
    }
    ~AudioThread()
    {
        running.store(false);
        thread.join();
    }

private:
    void run()
    {
        std::vector<float> in(static_cast<size_t>(n), 0.0f), outL(static_cast<size_t>(n)), outR(static_cast<size_t>(n));
        auto next = std::chrono::steady_clock::now();
        auto const period = std::chrono::microseconds(static_cast<long long>(1e6 * n / rate));
        while (running.load())
        {
            engine.process(in.data(), in.data(), outL.data(), outR.data(), n);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    KobalAudioProcessor& engine;
    int const n;
    std::atomic<bool> running{true};
    std::thread thread;
};

void BM_TrimDragEvent(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    Page p;
    p.engine.setBlockSize(std::max(block, 128));
    for (int k = 0; k < 24; ++k)
        p.addTake(0, 480000 + k * 60000, 48000);
    auto* take = p.addTake(0, 48000, 192000);
    p.engine.setPlayingState(KobalAudioProcessor::PlayingState::playing);
    std::unique_ptr<AudioThread> audio;
    if (block > 0)
        audio = std::make_unique<AudioThread>(p.engine, block);
    juce::Point<int> const handle{xOf(48000) + 2, yOf(0)};
    p.press(handle);
    int i = 0;
    for (auto _ : state)
    {
        // Each event moves the start by one pixel more or less: every one publishes.
        p.dragTo(handle, {handle.x + 3 + (i & 1), handle.y});
        ++i;
    }
    if (p.view->trimStartAudioTake != take || take->startIndexOffset == 0)
        state.SkipWithError("no trim ran");
    p.release(handle, handle);
    audio.reset();
    state.SetLabel(block > 0 ? "audio thread, block " + std::to_string(block) : "no audio thread");
}
BENCHMARK(BM_TrimDragEvent)->Arg(0)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_looper_timeline_editing_bench_");
    return SarvikBench::runWithJuce(argc, argv);
}
