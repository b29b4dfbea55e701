#include "TestApplication.h"

#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_audio/juce_ext/AudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
/** A panel whose hooks only count, so the tick itself is measured. */
class CountingPanel : public Tavrel::juce_ext::AudioProcessorEditor
{
public:
    explicit CountingPanel(Tavrel::juce_ext::AudioApplicationEditor* master) : AudioProcessorEditor(master, 0, nullptr)
    {}

    void onBlockSizeChange(int) override { ++changes; }
    void onIdle() override { ++idles; }

    std::uint64_t changes = 0;
    std::uint64_t idles = 0;
};

/** One tick of a panel attached to a window editor whose processor values did not change. */
void BM_PanelIdleTickUnchanged(benchmark::State& state)
{
    Tavrel::testing::TestApplication bridge;
    bridge.setRateAndBufferSizeDetails(48000.0, 512);
    Tavrel::juce_ext::AudioApplicationEditor editor(bridge, "Window");
    CountingPanel panel(&editor);
    for (auto _ : state)
    {
        panel.idle(true);
        benchmark::DoNotOptimize(panel.idles);
    }
    if (panel.changes != 0)
        state.SkipWithError("a change was reported without one");
}
BENCHMARK(BM_PanelIdleTickUnchanged);

/** One tick that finds the block size changed (it alternates between 512 and 256). */
void BM_PanelIdleTickWithChange(benchmark::State& state)
{
    Tavrel::testing::TestApplication bridge;
    bridge.setRateAndBufferSizeDetails(48000.0, 512);
    Tavrel::juce_ext::AudioApplicationEditor editor(bridge, "Window");
    CountingPanel panel(&editor);
    int blockSize = 512;
    for (auto _ : state)
    {
        blockSize = blockSize == 512 ? 256 : 512;
        bridge.setRateAndBufferSizeDetails(48000.0, blockSize);
        panel.idle(true);
        benchmark::DoNotOptimize(panel.changes);
    }
    if (panel.changes != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("not every change was reported once");
}
BENCHMARK(BM_PanelIdleTickWithChange);
} // namespace
