// The tuner and the metronome on the audio thread. The tuner runs as the application runs it
// (stereo, in place) at 48 and 192 kHz on the shared DI (TAVREL_DI_WAV when it names a WAV at that
// rate, else the synthesised plucked DI), with its cost per host block and per analysis; when
// aubio is installed its "yinfast" pitch follower runs beside it on the same input, fed the same
// host blocks: once with the tuner's buffer and hop in input samples (4096 and 1024, as a plug-in
// would use it at any rate) and once with both scaled by the tuner's decimation factor, so that it
// reads as low as the tuner does. core_pct is the CPU time per second of audio in percent of one
// core. BM_TunerCallWorst times single calls (the worst and the mean). Allocations inside the
// loops are counted (expected 0).

#include <benchmark/benchmark.h>

#include "models/bench/PluckedInput.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include "models/utilities/GuitarTuner.h"
#include "models/utilities/Metronome.h"

#if TAVREL_HAVE_AUBIO
#include <aubio/aubio.h>
#endif

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace
{

PluckedInput sharedDI("TAVREL_DI_WAV");

void labelInput(benchmark::State& state, double rate)
{
    state.SetLabel(sharedDI.fromFile(rate) ? "DI from file" : "synthesised DI");
}

// Every block is one hop: each iteration runs one analysis (and the decimation of its hop).
void BM_TunerAnalysisBlock(benchmark::State& state)
{
    flushDenormals();
    float const rate = static_cast<float>(state.range(0));
    Tavrel::GuitarTuner tuner("Guitar Tuner", 44100.0f);
    tuner.setSampleRate(rate);
    int const hop = Tavrel::GuitarTuner::hop * tuner.getTuner().getDecimation();
    tuner.setBlockSize(hop);
    std::vector<double> const& x = sharedDI.at(rate);
    std::vector<double> out(static_cast<std::size_t>(hop));
    std::size_t position = 0;
    auto next = [&]() {
        if (position + static_cast<std::size_t>(hop) > x.size())
            position = 0;
        double* const in = const_cast<double*>(x.data() + position);
        position += static_cast<std::size_t>(hop);
        return in;
    };
    for (int i = 0; i < 4; ++i)
        tuner.processMono(next(), out.data(), hop);
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        tuner.processMono(next(), out.data(), hop);
        allocations += allocationsSoFar() - before;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * hop);
    state.counters["allocations"] = static_cast<double>(allocations);
    labelInput(state, rate);
}

/** A tuner at the benchmark's rate and block size (its two arguments), fed the DI in host blocks,
    the same samples on both channels, from the start again at its end. */
struct HostBlocks
{
    explicit HostBlocks(benchmark::State const& state)
        : rate(static_cast<float>(state.range(0))),
          block(static_cast<int>(state.range(1))),
          x(sharedDI.at(rate)),
          left(static_cast<std::size_t>(block)),
          right(left.size())
    {
        flushDenormals();
        tuner.setSampleRate(rate);
        tuner.setBlockSize(block);
    }

    /** Copies the next block into both channels. */
    void next()
    {
        if (position + static_cast<std::size_t>(block) > x.size())
            position = 0;
        std::copy(x.begin() + static_cast<long>(position), x.begin() + static_cast<long>(position) + block,
                  left.begin());
        std::copy(left.begin(), left.end(), right.begin());
        position += static_cast<std::size_t>(block);
    }

    /** The tuner in place on the block, as the host bridge runs it. */
    void process() { tuner.processStereo(left.data(), right.data(), left.data(), right.data(), block); }

    float const rate;
    int const block;
    std::vector<double> const& x;
    std::vector<double> left, right;
    std::size_t position = 0;
    Tavrel::GuitarTuner tuner{"Guitar Tuner", 44100.0f};
};

// Host blocks: the average includes one analysis every hop.
void BM_TunerHostBlock(benchmark::State& state)
{
    HostBlocks blocks(state);
    float const rate = blocks.rate;
    int const block = blocks.block;
    long long allocations = 0;
    for (auto _ : state)
    {
        blocks.next();
        long long const before = allocationsSoFar();
        blocks.process();
        allocations += allocationsSoFar() - before;
        benchmark::DoNotOptimize(blocks.left.data());
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["us_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    reportCorePercent(state, static_cast<std::size_t>(block), rate);
    labelInput(state, rate);
}

double threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The cost of single process() calls: each iteration plays 16 hops of the DI in host blocks
// and times every call on the thread's processor clock. worst_us is the slowest call over the
// whole run, mean_us the average; a block that carries a whole analysis shows in the worst and
// in worst_place_median_us, the median time of the slowest place of a call within the hop.
void BM_TunerCallWorst(benchmark::State& state)
{
    HostBlocks blocks(state);
    float const rate = blocks.rate;
    int const block = blocks.block;
    Tavrel::GuitarTuner& tuner = blocks.tuner;
    int const hop = Tavrel::GuitarTuner::hop * tuner.getTuner().getDecimation();
    int const blocksPerIteration = std::max(1, 16 * hop / block);
    auto play = [&]() {
        blocks.next();
        double const start = threadCpuNanoseconds();
        blocks.process();
        return threadCpuNanoseconds() - start;
    };
    // Past the first window, so that every hop analyses.
    for (int i = 0; i < 2 * Tavrel::GuitarTuner::windowLength * tuner.getTuner().getDecimation() / block + 1; ++i)
        play();
    // The calls repeat with the hop: per place of a call within the hop, its last few times, so
    // that the median per place shows the share of the analysis each block carries, apart from
    // the odd interrupted call that sets the worst.
    int const places = std::max(1, hop / block);
    constexpr int kept = 64;
    std::vector<double> times(static_cast<std::size_t>(places * kept), 0.0);
    std::vector<int> counts(static_cast<std::size_t>(places), 0);
    long long place = 0;
    double worst = 0.0;
    double total = 0.0;
    long long calls = 0;
    long long allocations = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        for (int i = 0; i < blocksPerIteration; ++i)
        {
            double const t = play();
            worst = std::max(worst, t);
            total += t;
            auto const p = static_cast<std::size_t>(place++ % places);
            times[p * kept + static_cast<std::size_t>(counts[p]++ % kept)] = t;
        }
        calls += blocksPerIteration;
        allocations += allocationsSoFar() - before;
        benchmark::DoNotOptimize(blocks.left.data());
    }
    double worstPlace = 0.0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(places); ++p)
    {
        auto const first = times.begin() + static_cast<long>(p * kept);
        auto const last = first + std::min(kept, counts[p]);
        if (first == last)
            continue;
        auto const middle = first + (last - first) / 2;
        std::nth_element(first, middle, last);
        worstPlace = std::max(worstPlace, *middle);
    }
    state.counters["worst_us"] = worst * 1e-3;
    state.counters["worst_place_median_us"] = worstPlace * 1e-3;
    state.counters["mean_us"] = calls > 0 ? total * 1e-3 / static_cast<double>(calls) : 0.0;
    state.counters["budget_us"] = 1e6 * block / static_cast<double>(rate);
    state.counters["allocations"] = static_cast<double>(allocations);
    labelInput(state, rate);
}

#if TAVREL_HAVE_AUBIO
// aubio's yinfast on the same host blocks: they are gathered into its hop, and each full hop is
// analysed (aubio takes exactly one hop per call). Argument 2: 0 for buffer 4096 and hop 1024, 1
// for both scaled by the tuner's decimation factor at the rate.
void BM_AubioYinFastHostBlock(benchmark::State& state)
{
    flushDenormals();
    float const rate = static_cast<float>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    int const scale = state.range(2) != 0 ? Tavrel::Tuner<double>::decimationFor(rate) : 1;
    int const buffer = Tavrel::GuitarTuner::windowLength * scale;
    int const hop = Tavrel::GuitarTuner::hop * scale;
    aubio_pitch_t* pitch =
        new_aubio_pitch("yinfast", static_cast<uint_t>(buffer), static_cast<uint_t>(hop), static_cast<uint_t>(rate));
    aubio_pitch_set_unit(pitch, "Hz");
    fvec_t* in = new_fvec(static_cast<uint_t>(hop));
    fvec_t* out = new_fvec(1);
    std::vector<double> const& x = sharedDI.at(rate);
    std::vector<double> left(static_cast<std::size_t>(block)), right(left.size());
    std::size_t position = 0;
    int filled = 0;
    for (auto _ : state)
    {
        if (position + static_cast<std::size_t>(block) > x.size())
            position = 0;
        std::copy(x.begin() + static_cast<long>(position), x.begin() + static_cast<long>(position) + block,
                  left.begin());
        std::copy(left.begin(), left.end(), right.begin());
        position += static_cast<std::size_t>(block);
        for (int i = 0; i < block;)
        {
            int const count = std::min(block - i, hop - filled);
            for (int k = 0; k < count; ++k)
                in->data[filled + k] = static_cast<smpl_t>(left[static_cast<std::size_t>(i + k)]);
            filled += count;
            i += count;
            if (filled == hop)
            {
                aubio_pitch_do(pitch, in, out);
                filled = 0;
            }
        }
        benchmark::DoNotOptimize(out->data);
        benchmark::DoNotOptimize(right.data());
    }
    state.counters["us_per_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
    state.counters["buffer"] = static_cast<double>(buffer);
    state.counters["hop"] = static_cast<double>(hop);
    reportCorePercent(state, static_cast<std::size_t>(block), rate);
    labelInput(state, rate);
    del_fvec(out);
    del_fvec(in);
    del_aubio_pitch(pitch);
}
#endif

void BM_MetronomeStereoBlock(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    Tavrel::Metronome metronome("Metronome", 48000.0f);
    metronome.setBlockSize(block);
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

BENCHMARK(BM_TunerAnalysisBlock)->ArgName("rate")->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunerHostBlock)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{48000, 192000}, {128}})
    ->Args({48000, 64})
    ->Args({48000, 512})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TunerCallWorst)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {32, 64, 128}})
    ->Unit(benchmark::kMicrosecond);
#if TAVREL_HAVE_AUBIO
BENCHMARK(BM_AubioYinFastHostBlock)
    ->ArgNames({"rate", "block", "scaled"})
    ->Args({48000, 128, 0})
    ->Args({192000, 128, 0})
    ->Args({192000, 128, 1})
    ->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_MetronomeStereoBlock)->Arg(64)->Arg(128)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
