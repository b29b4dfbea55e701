// Memory of the dual delay: one processor, and one rack module as the model factory builds it (two
// sides, each a crossfader over two dual delays), at 48 kHz and 120 BPM and at 192 kHz at slow
// tempos, after the tempo has reached the engines (one block processed). Then the cost of a tempo
// change at 192 kHz, the time one block takes when the tempo changed just before it.
//
// Counters: heap_mb, the heap the objects hold once built, prepared and run (MiB, from the C
// allocator's own statistics: in-use bytes of the arenas plus mapped blocks); heap_change_mb, how
// much the heap grew over the tempo changes and blocks of the loop (0 when nothing is resized).

#include <benchmark/benchmark.h>

#include "models/effects/DualDelay.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <malloc.h>

#include <memory>
#include <vector>

namespace
{
using namespace Tavrel;

constexpr int block = 128;

double heapBytes()
{
    struct mallinfo2 const info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

/** What one side of the rack module is: a crossfader over two dual delays. */
struct Side
{
    explicit Side(float rate)
        : crossfader(AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new DualDelay("Dual Delay", rate)),
                     AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new DualDelay("Dual Delay", rate)),
                     400.0f, ScaleType::Linear)
    {}
    SpecializedAudioProcessorCrossfader<double> crossfader;
};

template <typename P>
void prepareAndRun(P& p, float rate, float bpm, std::vector<double>& l, std::vector<double>& r)
{
    p.setSampleRate(rate);
    p.setBlockSize(block);
    p.setBpm(bpm);
    p.setRoutingMode(AudioProcessor::RoutingMode::Stereo);
    p.processStereo(l.data(), r.data(), l.data(), r.data(), block);
}

/** Arguments: rate in Hz, tempo in BPM, 0 one dual delay / 1 one rack module (both sides). */
void BM_DualDelayMemory(benchmark::State& state)
{
    float const rate = static_cast<float>(state.range(0));
    float const bpm = static_cast<float>(state.range(1));
    bool const module = state.range(2) != 0;
    std::vector<double> l(block, 0.1), r(block, -0.1);
    double held = 0.0;
    for (auto _ : state)
    {
        double const before = heapBytes();
        if (module)
        {
            auto left = std::make_unique<Side>(rate);
            auto right = std::make_unique<Side>(rate);
            prepareAndRun(left->crossfader, rate, bpm, l, r);
            prepareAndRun(right->crossfader, rate, bpm, l, r);
            held = heapBytes() - before;
        }
        else
        {
            auto d = std::make_unique<DualDelay>("Dual Delay", rate);
            // Tempo sync on with the longest note on both delays: the most a tempo can ask for.
            d->setParameterValue(DualDelay::Parameters::BpmSync, 1.0f);
            d->setParameterValue(DualDelay::Parameters::DelayTempoA, 1.0f);
            d->setParameterValue(DualDelay::Parameters::DelayTempoB, 1.0f);
            prepareAndRun(*d, rate, bpm, l, r);
            held = heapBytes() - before;
        }
    }
    state.counters["heap_mb"] = held / (1024.0 * 1024.0);
}

BENCHMARK(BM_DualDelayMemory)
    ->ArgNames({"rate", "bpm", "module"})
    ->Args({48000, 120, 0})
    ->Args({48000, 120, 1})
    ->Args({48000, 40, 1})
    ->Args({192000, 120, 1})
    ->Args({192000, 40, 1})
    ->Args({192000, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/** A tempo change between every two blocks at 192 kHz, tempo sync on with the longest notes, over
    the slowest tempos: the time of a change and its block, and how the heap changes. */
void BM_DualDelayTempoChange(benchmark::State& state)
{
    float const rate = 192000.0f;
    auto d = std::make_unique<DualDelay>("Dual Delay", rate);
    d->setParameterValue(DualDelay::Parameters::BpmSync, 1.0f);
    d->setParameterValue(DualDelay::Parameters::DelayTempoA, 1.0f);
    d->setParameterValue(DualDelay::Parameters::DelayTempoB, 1.0f);
    std::vector<double> l(block, 0.1), r(block, -0.1);
    prepareAndRun(*d, rate, 120.0f, l, r);
    float const tempos[] = {100.0f, 60.0f, 40.0f, 20.0f, 2.0f, 120.0f};
    int k = 0;
    double const before = heapBytes();
    for (auto _ : state)
    {
        d->setBpm(tempos[k++ % 6]);
        d->processStereo(l.data(), r.data(), l.data(), r.data(), block);
    }
    state.counters["heap_change_mb"] = (heapBytes() - before) / (1024.0 * 1024.0);
}

BENCHMARK(BM_DualDelayTempoChange)->Unit(benchmark::kMicrosecond)->Iterations(60);

} // namespace
