// The application object's block at 48 kHz in 128-sample blocks, per routing, through the host's
// entry (processBlock): front end, the main chain with no module placed, back end, looper and
// metronome (off). core_fraction is the share of one core needed in real time; allocs counts the
// process's heap allocations inside the timed loop (the benchmark's own included), and
// allocs_in_1000_blocks those of 1000 blocks run outside it.

#include <benchmark/benchmark.h>

#include "Source/SarvikAudioApplication.h"
#include "Source/bench/BenchSupport.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 128;

// Argument: routing (0 MONO, 1 MONO/STEREO, 2 STEREO).
void BM_ApplicationBlock(benchmark::State& state)
{
    SarvikAudioApplication app;
    char const* const routings[] = {"MONO", "MONO/STEREO", "STEREO"};
    app.setMetadataValue(Tavrel::String("Routing"), Tavrel::Variant(routings[state.range(0)]));
    app.prepareToPlay(rate, block);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    long k = 0;
    auto step = [&] {
        for (int i = 0; i < block; ++i, ++k)
        {
            float const x = 0.2f * std::sin(0.0144f * static_cast<float>(k % 48000));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        app.processBlock(buffer, midi);
    };
    for (int i = 0; i < 200; ++i)
        step();
    // The blocks alone, outside the benchmark's own bookkeeping.
    long long const beforeBlocks = allocationsSoFar();
    for (int i = 0; i < 1000; ++i)
        step();
    state.counters["allocs_in_1000_blocks"] = static_cast<double>(allocationsSoFar() - beforeBlocks);
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        step();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocationsSoFar() - before);
}
BENCHMARK(BM_ApplicationBlock)->Arg(0)->Arg(1)->Arg(2)->ArgName("routing")->Unit(benchmark::kMicrosecond);

} // namespace

// A private, empty data home for the plug-in's folders and JUCE, both for the whole run; JUCE is
// shut down before the program's static objects go.
int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("velmora-bench-");
    return SarvikBench::runWithJuce(argc, argv);
}
