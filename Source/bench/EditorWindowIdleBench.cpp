// The editor window's idle tick with each module view showing (mean and 99th percentile of single
// ticks, allocations per tick), and the heap that 50 windows opened and closed on one plug-in
// instance add to the resident memory. Needs a display (xvfb-run -a): the window is on the desktop, as in a host.

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using Clock = std::chrono::steady_clock;

/** The process's resident memory in KiB (from /proc/self/statm). */
double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    // The first two fields of statm are the total and the resident size in pages, so the second is
    // scaled by the page size: 25600 pages of 4096 bytes give 102400 KiB. If the file can't be
    // read, both stay 0 and so does the result.
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::unique_ptr<Editor> openWindow(SarvikAudioApplication& app)
{
    // JUCE hands back the editor already active on the processor, if there is one, so each window
    // must go through closeWindow before the next is opened; otherwise two unique_ptrs would own
    // the same editor.
    std::unique_ptr<Editor> editor(dynamic_cast<Editor*>(app.createEditorIfNeeded()));
    editor->addToDesktop(0);
    editor->setVisible(true);
    return editor;
}

void closeWindow(SarvikAudioApplication& app, std::unique_ptr<Editor>& editor)
{
    // Must come before the reset: it makes the processor drop its pointer to the active editor,
    // which would otherwise dangle and be returned by the next createEditorIfNeeded.
    app.editorBeingDeleted(editor.get());
    editor.reset();
}

void EditorIdleTick(benchmark::State& state)
{
    // Indexed by the benchmark argument, which is also cast to the view's enum value, so the order
    // here and the DenseRange below have to change together.
    char const* const names[] = {"stomp boxes", "amplifier", "cabinet", "equalizer", "effects"};
    int const view = static_cast<int>(state.range(0));
    SarvikAudioApplication app;
    auto editor = openWindow(app);
    editor->setActiveView(static_cast<Editor::View::Value>(view));
    // Ticks and messages that follow the view switch run here, outside the measured loop.
    for (int i = 0; i < 10; ++i)
        editor->idle(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    std::vector<double> ticks;
    // Room for 65536 ticks: the push_back below falls between the two allocation counts, so growth
    // of the vector would be counted as the tick's own.
    ticks.reserve(1 << 16);
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        auto const start = Clock::now();
        editor->idle(true);
        ticks.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        allocations += allocationsSoFar() - before;
    }
    std::sort(ticks.begin(), ticks.end());
    double sum = 0.0;
    for (double t : ticks)
        sum += t;
    state.counters["mean us"] = benchmark::Counter(ticks.empty() ? 0.0 : sum / static_cast<double>(ticks.size()));
    // Reads the sorted ticks at 99 hundredths of their number: with 1000 ticks that is index 990,
    // with a single tick index 0.
    state.counters["p99 us"] =
        benchmark::Counter(ticks.empty() ? 0.0 : ticks[std::min(ticks.size() - 1, ticks.size() * 99 / 100)]);
    state.counters["allocations per tick"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(1, ticks.size())));
    state.SetLabel(names[view]);
    closeWindow(app, editor);
}
BENCHMARK(EditorIdleTick)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void EditorOpenCloseMemoryGrowth(benchmark::State& state)
{
    int const cycles = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        SarvikAudioApplication app;
        // One window first, so the archive is open and its pictures decoded.
        {
            auto editor = openWindow(app);
            editor->idle(true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
            closeWindow(app, editor);
        }
        // Lets messages left by the first window's closing run before the baseline is read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        double const before = residentKiB();
        for (int i = 0; i < cycles; ++i)
        {
            auto editor = openWindow(app);
            editor->idle(true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
            closeWindow(app, editor);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        // Growth over all the cycles together, not per window; it is negative if the process gave
        // pages back.
        state.counters["resident growth KiB"] = benchmark::Counter(residentKiB() - before);
    }
    state.SetLabel(std::to_string(cycles) + " windows");
}
// One iteration is enough, as each already opens and closes 50 windows.
BENCHMARK(EditorOpenCloseMemoryGrowth)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_editor_idle_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
