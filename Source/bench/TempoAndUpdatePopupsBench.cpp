// Two pop-ups of the editor window, the window on the desktop as in a host (needs a display:
// xvfb-run -a). The tempo pop-up's idle tick as the window calls it, and the window's whole tick
// with it open (mean and 99th percentile of single ticks, allocations per tick). The update
// pop-up from the end of a check to its first paint: the result taken on the message thread, the
// state laid out and the window's pending repaint painted; the build asks no update server, so a
// check ends at once with the "no information" state.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Clock = std::chrono::steady_clock;

struct Window
{
    Window()
    {
        editor.reset(dynamic_cast<Editor*>(app.createEditorIfNeeded()));
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->idle(true);
    }
    ~Window()
    {
        editor->removeFromDesktop();
        app.editorBeingDeleted(editor.get());
        editor.reset();
    }
    SarvikAudioApplication app;
    std::unique_ptr<Editor> editor;
};

void report(benchmark::State& state, std::vector<double>& samples, long long allocations, char const* unit)
{
    std::sort(samples.begin(), samples.end());
    double sum = 0.0;
    for (double t : samples)
        sum += t;
    state.counters[std::string("mean ") + unit] =
        benchmark::Counter(samples.empty() ? 0.0 : sum / static_cast<double>(samples.size()));
    state.counters[std::string("p99 ") + unit] =
        benchmark::Counter(samples.empty() ? 0.0 : samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]);
    state.counters["allocations per run"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(1, samples.size())));
}

void TempoPopupIdleTick(benchmark::State& state)
{
    bool const wholeWindow = state.range(0) == 1;
    Window w;
    w.editor->buttonClicked(&w.editor->getMetronomeButton());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    TempoSettingsComponent& popup = w.editor->getTempoSettingsPopup();
    for (int i = 0; i < 10; ++i)
        w.editor->idle(true);

    std::vector<double> ticks;
    ticks.reserve(1 << 16);
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        auto const start = Clock::now();
        if (wholeWindow)
            w.editor->idle(true);
        else
            popup.idle(false);
        ticks.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        allocations += allocationsSoFar() - before;
    }
    report(state, ticks, allocations, "us");
    state.SetLabel(wholeWindow ? "the window's tick, tempo pop-up open"
                               : "the tempo pop-up's tick as the window calls it");
}
BENCHMARK(TempoPopupIdleTick)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

void UpdatePopupCheckEndToFirstPaint(benchmark::State& state)
{
    Window w;
    SoftwareUpdateViewComponent& popup = w.editor->getSoftwareUpdateView();
    w.editor->getUpdateButton().triggerClick();
    auto* mm = juce::MessageManager::getInstance();
    mm->runDispatchLoopUntil(100);
    auto* peer = w.editor->getPeer();

    std::vector<double> runs;
    long long allocations = 0;
    for (auto _ : state)
    {
        int const taken = popup.getResultsTaken();
        // A check started as the check button starts it; its end is waited for on this thread,
        // so the pop-up's update is still pending when the clock starts.
        popup.getChecker().asyncRefresh();
        while (popup.getChecker().isRefreshing())
            std::this_thread::yield();
        long long const before = allocationsSoFar();
        auto const start = Clock::now();
        while (popup.getResultsTaken() == taken)
            mm->runDispatchLoopUntil(1);
        if (peer != nullptr)
            peer->performAnyPendingRepaintsNow();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        allocations += allocationsSoFar() - before;
    }
    report(state, runs, allocations, "ms");
    state.SetLabel("check's end to the state painted");
}
BENCHMARK(UpdatePopupCheckEndToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(100);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_tempo_update_popups_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
