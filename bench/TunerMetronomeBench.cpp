// The tuner and the metronome on the audio thread: the tuner's cost for a block that completes an
// analysis hop (one detection over the 4096-sample window) and its average per host block, and the
// metronome's cost per stereo block. Allocations inside the loops are counted (expected 0).

#include <benchmark/benchmark.h>

#include "HeapAllocationHooks.h"

#include "models/utilities/GuitarTuner.h"
#include "models/utilities/Metronome.h"

#include <cmath>
#include <vector>

namespace
{

std::vector<double> pluck(int n, double hz, double rate)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 10; ++k)
            s += std::sin(6.283185307179586 * k * hz * i / rate + k) / k;
        // The decay has a time constant of two seconds, so the 65536 samples used here (about 1.5
        // s) end at nearly half the initial level and no analysis sees silence.
        x[static_cast<size_t>(i)] = 0.3 * s * std::exp(-i / (2.0 * rate));
    }
    return x;
}

// Every block is one hop: each iteration runs one analysis.
void BM_TunerAnalysisBlock(benchmark::State& state)
{
    Tavrel::GuitarTuner tuner("Guitar Tuner", 44100.0f);
    tuner.setBlockSize(1024);
    std::vector<double> const x = pluck(1 << 16, 110.0, 44100.0);
    std::vector<double> out(1024);
    int offset = 0;
    // Four blocks of 1024 fill the 4096-sample window before timing starts, so the first measured
    // iteration already analyses a full window. Anything allocated during these calls stays out of
    // the count.
    for (int i = 0; i < 4; ++i, offset += 1024)
        tuner.processMono(const_cast<double*>(x.data() + offset), out.data(), 1024);
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        tuner.processMono(const_cast<double*>(x.data() + offset), out.data(), 1024);
        allocations += allocationsSoFar() - before;
        // 65536 is 64 blocks of 1024, so the offset stays on block boundaries and the last read,
        // from 64512, ends exactly at the end of the signal.
        offset = (offset + 1024) % (1 << 16);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
    // This is the total over all iterations, not an average, so even a single allocation shows up.
    state.counters["allocations"] = static_cast<double>(allocations);
}

// Host blocks of the given size: the average includes one analysis every 1024 samples.
void BM_TunerHostBlock(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    Tavrel::GuitarTuner tuner("Guitar Tuner", 44100.0f);
    tuner.setBlockSize(block);
    std::vector<double> const x = pluck(1 << 16, 110.0, 44100.0);
    std::vector<double> inL(static_cast<size_t>(block)), inR(static_cast<size_t>(block)), outL(inL.size()), outR(inL.size());
    int offset = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
        std::copy(x.begin() + offset, x.begin() + offset + block, inL.begin());
        long long const before = allocationsSoFar();
        tuner.processStereo(inL.data(), inL.data(), outL.data(), outR.data(), block);
        allocations += allocationsSoFar() - before;
        // The modulus keeps offset + block within the signal. With 64-sample blocks the offset
        // returns to 0 on reaching 65472, so the final block of the signal is not used.
        offset = (offset + block) % ((1 << 16) - block);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["allocations"] = static_cast<double>(allocations);
    // The inverted rate is CPU seconds per block: 10000 blocks in 0.05 s give 5e-6, which is 5
    // microseconds.
    state.counters["us_per_block"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                        benchmark::Counter::kIs1000);
}

void BM_MetronomeStereoBlock(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    Tavrel::Metronome metronome("Metronome", 48000.0f);
    metronome.setBlockSize(block);
    // At 180 beats per minute and 48 kHz a beat comes every 16000 samples, or every 125 blocks of
    // 128, so the average covers blocks with and without the start of a beat.
    metronome.setMetadataValue(Tavrel::Metronome::Metadata::Bpm, Tavrel::Variant(180.0));
    std::vector<double> l(static_cast<size_t>(block), 0.0), r(l.size(), 0.0);
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        metronome.processStereo(l.data(), r.data(), l.data(), r.data(), block);
        allocations += allocationsSoFar() - before;
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["allocations"] = static_cast<double>(allocations);
}

} // namespace

BENCHMARK(BM_TunerAnalysisBlock)->Unit(benchmark::kMicrosecond);
// With 64-sample blocks one call in 16 completes a hop of 1024 samples, with 512 every second one,
// so the average per block rises with the block size.
BENCHMARK(BM_TunerHostBlock)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MetronomeStereoBlock)->Arg(64)->Arg(128)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
