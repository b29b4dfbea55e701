// The dual delay's panel on the real application with its window (the factory rig, the delay in
// the rack): the panel's idle tick (30 times a second while the rack shows), and the blocks that
// follow a click on DUAL or SINGLE at 192 kHz.
//
// A mode click makes the delay leave one of its two engines; the engine it leaves forgets its
// lines. The blocks are those of the module's stereo processor (the rack module as the factory
// builds it: a crossfader over two dual delays), each started right after the one before, playing
// a tone with the delay at its longest time so the lines are full.
//
// Counters (milliseconds): worst_after_click_ms, the slowest of the first 8 blocks after a click
// (worst over all clicks) and worst_after_click_cpu_ms, the most processor time one of them took
// (a block far slower in wall time than in processor time was preempted); first_click_worst_ms
// and median_click_worst_ms, the slowest block after the first click and the median over the
// clicks of the slowest block after each; worst_at, the block after the click (0 = the first)
// where the slowest one fell most often; steady_ms, the mean block between clicks; budget_ms, one block period;
// worst_of_budget, the slowest block after a click over the budget; eager_clear_ms, what zeroing
// lines of the same length takes (the cost a click would add to its block if the engine it leaves
// cleared its lines there, for comparison).

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/modules/effects/DualDelayComponent.h"
#include "models/effects/DualDelay.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <time.h>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Panel = DualDelayComponent;
using P = Tavrel::DualDelay::Parameters;
using Clock = std::chrono::steady_clock;

using SarvikBench::closeWindow;
using SarvikBench::openWindow;

/** The rack slot of the factory rig's dual delay, one placed in the first slot when none is. */
int delaySlot(App& app)
{
    return SarvikBench::effectSlotOf(app, Sarvik::Model::DualDelay, Sarvik::Slot::Effect3);
}

Panel* panelIn(App& app, int slot)
{
    return dynamic_cast<Panel*>(SarvikModuleEditor::of(app.controller.getInstance(slot)));
}

/** This thread's processor time, milliseconds. */
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1000.0 * static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_DualDelayPanelIdleTick(benchmark::State& state)
{
    App app;
    app.prepareToPlay(48000.0, 128);
    int const slot = delaySlot(app);
    auto editor = openWindow(app, Editor::View::Effects);
    editor->refreshAllViews();
    Panel* panel = panelIn(app, slot);
    if (panel == nullptr || !panel->isShowing())
    {
        state.SkipWithError("the rack shows no dual delay panel");
        closeWindow(app, editor);
        return;
    }
    // Sync off and on alternate between runs, so both read-out pairs are measured.
    bool const sync = state.range(0) != 0;
    for (int side : {0, 1})
        app.controller.getInstance(slot)->getProcessor(side)->setParameterValue(P::BpmSync, sync ? 1.0f : 0.0f);
    for (auto _ : state)
        panel->idle(false);
    state.SetLabel(sync ? "sync on" : "sync off");
    closeWindow(app, editor);
}
BENCHMARK(BM_DualDelayPanelIdleTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/** Arguments: block size. */
void BM_BlocksAfterAModeClickAt192k(benchmark::State& state)
{
    constexpr double rate = 192000.0;
    constexpr int blocksAfter = 8;
    constexpr int steadyBlocks = 32;
    int const block = static_cast<int>(state.range(0));
    App app;
    app.setPlayConfigDetails(2, 2, rate, block);
    app.prepareToPlay(rate, block);
    int const slot = delaySlot(app);
    auto editor = openWindow(app, Editor::View::Effects);
    editor->refreshAllViews();
    Panel* panel = panelIn(app, slot);
    if (panel == nullptr)
    {
        state.SkipWithError("the rack shows no dual delay panel");
        closeWindow(app, editor);
        return;
    }
    auto* processor = app.controller.getInstance(slot)->getProcessor(1);
    // The longest time on both lines, feedback high: the lines hold two seconds of sound.
    for (int index : {P::DelayTimeA, P::DelayTimeB})
        (void)panel->setAudioProcessorParameterValue(index, 1.0f, false);
    for (int index : {P::FeedbackA, P::FeedbackB})
        (void)panel->setAudioProcessorParameterValue(index, 0.8f, false);

    std::vector<double> l(static_cast<size_t>(block)), r(static_cast<size_t>(block));
    long long t = 0;
    double lastCpuMs = 0.0;
    auto play = [&] {
        for (int i = 0; i < block; ++i, ++t)
            l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = 0.3 * std::sin(0.01 * static_cast<double>(t));
        double const cpuStart = threadCpuMs();
        auto const start = Clock::now();
        processor->processStereo(l.data(), r.data(), l.data(), r.data(), block);
        lastCpuMs = threadCpuMs() - cpuStart;
        return milliseconds(Clock::now() - start);
    };
    // Fill the lines: two and a half seconds.
    for (long long n = 0; n < static_cast<long long>(2.5 * rate); n += block)
        (void)play();

    std::vector<double> worstPerClick;
    worstPerClick.reserve(1000);
    std::vector<int> worstAt(blocksAfter, 0);
    double worst = 0.0, worstCpu = 0.0, steadySum = 0.0;
    long long steadyCount = 0;
    bool dual = false;
    for (auto _ : state)
    {
        // A click on the button of the mode that is not running, as the user makes it.
        panel->getButton(dual ? Panel::dual : Panel::single).onClick();
        dual = !dual;
        double clickWorst = 0.0;
        int at = 0;
        for (int b = 0; b < blocksAfter; ++b)
        {
            double const ms = play();
            worstCpu = std::max(worstCpu, lastCpuMs);
            if (ms > clickWorst)
            {
                clickWorst = ms;
                at = b;
            }
        }
        worst = std::max(worst, clickWorst);
        worstPerClick.push_back(clickWorst);
        ++worstAt[static_cast<size_t>(at)];
        for (int b = 0; b < steadyBlocks; ++b)
        {
            steadySum += play();
            ++steadyCount;
        }
    }

    // What zeroing lines as long as the two an engine runs would take.
    int const lineSamples = static_cast<int>(std::ceil(rate * (Tavrel::DualDelay::maximumDelayMs + 15.0) / 1000.0)) + 2;
    std::vector<double> lines(static_cast<size_t>(2 * lineSamples), 1.0);
    double eager = 1e9;
    for (int repeat = 0; repeat < 20; ++repeat)
    {
        auto const start = Clock::now();
        std::fill(lines.begin(), lines.end(), 0.0);
        benchmark::DoNotOptimize(lines.data());
        benchmark::ClobberMemory();
        eager = std::min(eager, milliseconds(Clock::now() - start));
        std::fill(lines.begin(), lines.end(), 1.0);
    }

    double const budget = 1000.0 * block / rate;
    state.counters["worst_after_click_ms"] = worst;
    state.counters["steady_ms"] = steadyCount > 0 ? steadySum / static_cast<double>(steadyCount) : 0.0;
    state.counters["budget_ms"] = budget;
    state.counters["worst_of_budget"] = worst / budget;
    state.counters["worst_after_click_cpu_ms"] = worstCpu;
    state.counters["worst_cpu_of_budget"] = worstCpu / budget;
    state.counters["eager_clear_ms"] = eager;
    if (!worstPerClick.empty())
    {
        state.counters["first_click_worst_ms"] = worstPerClick.front();
        std::sort(worstPerClick.begin(), worstPerClick.end());
        state.counters["median_click_worst_ms"] = worstPerClick[worstPerClick.size() / 2];
        state.counters["worst_at"] =
            static_cast<double>(std::max_element(worstAt.begin(), worstAt.end()) - worstAt.begin());
    }
    closeWindow(app, editor);
}
BENCHMARK(BM_BlocksAfterAModeClickAt192k)->Arg(32)->Arg(128)->Iterations(200)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_dual_delay_panel_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    dataHome.withModelArchives(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook | SarvikBench::noUpdateCheck);
}
