#include "tavrel_dsp/bench/FixedWork.h"
#include "tavrel_dsp/convolution/FFTConvolver.h"
#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"
#include "tavrel_dsp/convolution/NonUniformFFTConvolver.h"
#include "tavrel_dsp/convolution/SteppedRealFFT.h"
#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"
#include "tavrel_dsp/fft/FloatLanes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace
{

constexpr int kernelLength = 20000;

std::vector<float> impulseResponse(int n)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = dist(rng) * std::exp(-4.0f * static_cast<float>(i) / static_cast<float>(n));
    return v;
}

std::vector<float> signal(int n)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Uniformly partitioned convolution of a 20,000-sample kernel, called once per host block of the
// convolver's own block size. Items are samples.
void BM_ConvolverPerSample(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = impulseResponse(kernelLength);
    Tavrel::FFTConvolver<float> conv(h.data(), kernelLength, block, 0.0f);
    auto buffer = signal(block);
    for (auto _ : state)
    {
        conv.process(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_ConvolverPerSample)->Arg(64)->Arg(512);

// The same kernel in the two-stage convolver (head 64, tail 2048), at host blocks of 64 and 512.
void BM_ConvolverDualBlockPerSample(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = impulseResponse(kernelLength);
    Tavrel::FFTConvolverDualBlock conv;
    conv.setKernelAndBlockSize(64, 2048, h.data(), kernelLength);
    auto buffer = signal(block);
    for (auto _ : state)
    {
        conv.process(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_ConvolverDualBlockPerSample)->Arg(64)->Arg(512);

// Building and publishing a convolver for a new 20,000-sample kernel (runs off the audio thread).
void BM_ConvolverSetKernel(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = impulseResponse(kernelLength);
    Tavrel::SwappableFFTConvolver conv;
    conv.setBlockSize(block);
    float sample = 0.0f;
    for (auto _ : state)
    {
        conv.setKernel(h.data(), kernelLength);
        state.PauseTiming();
        conv.process(&sample, &sample, 1); // the audio thread takes it, freeing a spare
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConvolverSetKernel)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);

// A large partition's transform pair (forward of a zero-padded block, inverse of a spectrum) as
// the non-uniform convolver spreads it: all steps of the stepped transform with sub-transforms of
// at most 256 points, beside the whole transform. Items are points.
void BM_SteppedRealFFTPair(benchmark::State& state)
{
    int const points = static_cast<int>(state.range(0));
    Tavrel::SteppedRealFFT stepped;
    stepped.prepare(points, 256);
    auto const block = signal(points / 2);
    std::vector<float> re(static_cast<std::size_t>(points / 2 + 4)), im(re.size()),
        out(static_cast<std::size_t>(points));
    for (auto _ : state)
    {
        stepped.forward(block.data(), re.data(), im.data());
        stepped.inverse(re.data(), im.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
}
BENCHMARK(BM_SteppedRealFFTPair)->Arg(1024)->Arg(16384)->Arg(32768);

void BM_WholeRealFFTPair(benchmark::State& state)
{
    int const points = static_cast<int>(state.range(0));
    Tavrel::OouraFFTProcessor whole(static_cast<unsigned long>(points));
    auto padded = signal(points);
    std::fill(padded.begin() + points / 2, padded.end(), 0.0f);
    std::vector<float> re(static_cast<std::size_t>(points / 2 + 1)), im(re.size()),
        out(static_cast<std::size_t>(points));
    for (auto _ : state)
    {
        whole.fft(padded.data(), re.data(), im.data());
        whole.ifft(out.data(), re.data(), im.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * points);
}
BENCHMARK(BM_WholeRealFFTPair)->Arg(1024)->Arg(16384)->Arg(32768);

/** Four convolvers of 2 s decaying noise responses, each its own, in staggered phases. */
std::vector<std::unique_ptr<Tavrel::NonUniformFFTConvolver>> fourConvolvers(double rate, int block)
{
    int const length = static_cast<int>(2.0 * rate);
    std::vector<std::unique_ptr<Tavrel::NonUniformFFTConvolver>> convolvers;
    for (int c = 0; c < 4; ++c)
    {
        std::mt19937 rng(static_cast<unsigned>(11 + c));
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> h(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            h[static_cast<std::size_t>(i)] =
                dist(rng) * std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(length));
        convolvers.push_back(std::make_unique<Tavrel::NonUniformFFTConvolver>());
        convolvers.back()->setKernel(h.data(), length, block, c);
    }
    return convolvers;
}

// Four non-uniform convolvers side by side, each with its own 2 s response at the rate, called
// with blocks of the given size (the rig's four impulse-response loaders without the rest of
// their chains). Counters: the mean and the worst call's CPU time against the block's real-time
// budget (on a busy machine the worst is the machine's as much as the convolvers'). Items are samples.
void BM_NonUniformFourConvolvers(benchmark::State& state)
{
    double const rate = static_cast<double>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    auto convolvers = fourConvolvers(rate, block);
    auto const x = signal(block);
    std::vector<float> y(static_cast<std::size_t>(block));
    double total = 0.0, worst = 0.0;
    std::int64_t calls = 0;
    for (auto _ : state)
    {
        double const start = threadSeconds();
        for (auto& conv : convolvers)
            conv->process(x.data(), y.data(), block);
        double const seconds = threadSeconds() - start;
        benchmark::DoNotOptimize(y.data());
        total += seconds;
        worst = std::max(worst, seconds);
        ++calls;
    }
    double const budget = block / rate;
    state.counters["mean_call"] = calls > 0 ? total / static_cast<double>(calls) / budget : 0.0;
    state.counters["worst_call"] = worst / budget;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_NonUniformFourConvolvers)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{48000, 192000}, {32, 64}})
    ->Iterations(20000);

/** Denormals flushed and taken as zero, as the host bridge processes every block. */
void flushDenormals()
{
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

double monotonicSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/** Page faults and involuntary switches of the calling thread so far. */
struct ThreadEvents
{
    long minorFaults = 0, majorFaults = 0, switches = 0;

    static ThreadEvents now()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return {u.ru_minflt, u.ru_majflt, u.ru_nivcsw};
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The four convolvers of BM_NonUniformFourConvolvers over 5 s of audio, each call timed and placed
// in the partitions' cycle (its position modulo the largest partition block): how far the slowest
// calls lie above what the schedule puts at their place. Counters, against the block's budget:
// mean_call, p999_call and worst_call; slowest_place, the largest of the places' median calls (the
// schedule's slowest point); worst_excess, the worst call less its place's median; places_of_worst,
// how many places the 20 slowest calls fall on; minor_faults and switches, the thread's page faults
// and involuntary switches over the timed calls; worst_wall, the worst call's elapsed time. With
// TAVREL_CALL_PROFILE set, the 20 slowest calls are listed on stderr with their place, the work the
// schedule gave them and what each partition did in them, beside the same figures for a call at
// the median of their place.
void BM_NonUniformFourConvolversCallProfile(benchmark::State& state)
{
    flushDenormals();
    double const rate = static_cast<double>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    auto convolvers = fourConvolvers(rate, block);
    int period = 1;
    for (auto const& conv : convolvers)
        for (int i = 0; i < conv->getLevelCount(); ++i)
            period = std::max(period, conv->getLevelBlockSize(i) / block);
    int const calls = static_cast<int>(5.0 * rate) / block;
    bool const detail = std::getenv("TAVREL_CALL_PROFILE") != nullptr;
    int const levels = Tavrel::NonUniformFFTConvolver::maxLevels;
    using Progress = Tavrel::NonUniformFFTConvolver::LevelProgress;
    struct Call
    {
        double cpu = 0.0, wall = 0.0, start = 0.0;
        long long work = 0;
        long faults = 0;
    };
    std::vector<Call> record(static_cast<std::size_t>(calls));
    // With the profile: each call's partitions before and after it (convolver, then partition).
    std::size_t const perCall = 4 * static_cast<std::size_t>(levels);
    std::vector<Progress> before(detail ? record.size() * perCall : 0), after(before.size());
    auto const x = signal(block);
    std::vector<float> y(static_cast<std::size_t>(block));
    auto const work = [&] {
        long long w = 0;
        for (auto const& conv : convolvers)
            w += conv->getWorkCount();
        return w;
    };
    auto const progress = [&](Progress* into) {
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < convolvers[static_cast<std::size_t>(c)]->getLevelCount(); ++i)
                into[c * levels + i] = convolvers[static_cast<std::size_t>(c)]->getLevelProgress(i);
    };
    ThreadEvents events;
    for (auto _ : state)
    {
        // Two cycles to settle, then the timed calls.
        for (int i = 0; i < 2 * period; ++i)
            for (auto& conv : convolvers)
                conv->process(x.data(), y.data(), block);
        ThreadEvents const first = ThreadEvents::now();
        for (std::size_t n = 0; n < record.size(); ++n)
        {
            Call& call = record[n];
            long const faultsBefore = detail ? ThreadEvents::now().minorFaults : 0;
            if (detail)
                progress(before.data() + n * perCall);
            long long const workBefore = work();
            double const wallStart = monotonicSeconds();
            double const start = threadSeconds();
            for (auto& conv : convolvers)
                conv->process(x.data(), y.data(), block);
            double const end = threadSeconds();
            double const wallEnd = monotonicSeconds();
            benchmark::DoNotOptimize(y.data());
            call.cpu = end - start;
            call.wall = wallEnd - wallStart;
            call.start = wallStart;
            call.work = work() - workBefore;
            if (detail)
            {
                progress(after.data() + n * perCall);
                call.faults = ThreadEvents::now().minorFaults - faultsBefore;
            }
        }
        ThreadEvents const last = ThreadEvents::now();
        events = {last.minorFaults - first.minorFaults, last.majorFaults - first.majorFaults,
                  last.switches - first.switches};
    }
    double const budget = block / rate;
    std::vector<std::vector<double>> byPlace(static_cast<std::size_t>(period));
    std::vector<double> times;
    double total = 0.0;
    for (int i = 0; i < calls; ++i)
    {
        byPlace[static_cast<std::size_t>(i % period)].push_back(record[static_cast<std::size_t>(i)].cpu);
        times.push_back(record[static_cast<std::size_t>(i)].cpu);
        total += record[static_cast<std::size_t>(i)].cpu;
    }
    std::vector<double> placeMedian(static_cast<std::size_t>(period));
    for (int p = 0; p < period; ++p)
        placeMedian[static_cast<std::size_t>(p)] = median(byPlace[static_cast<std::size_t>(p)]);
    std::vector<int> order(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return record[static_cast<std::size_t>(a)].cpu > record[static_cast<std::size_t>(b)].cpu;
    });
    std::sort(times.begin(), times.end());
    int const shown = std::min(20, calls);
    std::vector<int> places;
    for (int k = 0; k < shown; ++k)
        places.push_back(order[static_cast<std::size_t>(k)] % period);
    std::sort(places.begin(), places.end());
    Call const& worst = record[static_cast<std::size_t>(order.front())];
    state.counters["mean_call"] = total / calls / budget;
    state.counters["p999_call"] = times[times.size() * 999 / 1000] / budget;
    state.counters["worst_call"] = worst.cpu / budget;
    state.counters["slowest_place"] = *std::max_element(placeMedian.begin(), placeMedian.end()) / budget;
    state.counters["worst_excess"] =
        (worst.cpu - placeMedian[static_cast<std::size_t>(order.front() % period)]) / budget;
    state.counters["places_of_worst"] = static_cast<double>(std::unique(places.begin(), places.end()) - places.begin());
    state.counters["worst_wall"] = worst.wall / budget;
    state.counters["minor_faults"] = static_cast<double>(events.minorFaults + events.majorFaults);
    state.counters["switches"] = static_cast<double>(events.switches);
    if (!detail)
        return;
    // A call at its place's median, to set beside each slow one.
    auto const typical = [&](int place) {
        int best = place;
        for (int i = place; i < calls; i += period)
            if (std::fabs(record[static_cast<std::size_t>(i)].cpu - placeMedian[static_cast<std::size_t>(place)])
                < std::fabs(record[static_cast<std::size_t>(best)].cpu - placeMedian[static_cast<std::size_t>(place)]))
                best = i;
        return best;
    };
    // Per convolver and partition: the input block's fill before the call, then the forward and
    // inverse transform steps the call ran.
    auto const describe = [&](int call) {
        Progress const* b = before.data() + static_cast<std::size_t>(call) * perCall;
        Progress const* a = after.data() + static_cast<std::size_t>(call) * perCall;
        for (int v = 0; v < 4; ++v)
            for (int i = 0; i < convolvers[static_cast<std::size_t>(v)]->getLevelCount(); ++i)
            {
                Progress const& from = b[v * levels + i];
                Progress const& to = a[v * levels + i];
                std::string steps;
                if (to.forwardSteps != from.forwardSteps)
                    steps += " f" + std::to_string(to.forwardSteps - from.forwardSteps);
                if (to.inverseSteps != from.inverseSteps)
                    steps += " i" + std::to_string(to.inverseSteps - from.inverseSteps);
                std::fprintf(stderr, " [%d.%d @%d%s]", v, i, from.fill, steps.c_str());
            }
    };
    std::fprintf(stderr, "rate %.0f block %d: %d calls, cycle %d calls, budget %.1f us\n", rate, block, calls, period,
                 budget * 1e6);
    // The schedule's slowest places, each with a call at its median.
    std::vector<int> placeOrder(static_cast<std::size_t>(period));
    for (int p = 0; p < period; ++p)
        placeOrder[static_cast<std::size_t>(p)] = p;
    std::sort(placeOrder.begin(), placeOrder.end(), [&](int a, int b) {
        return placeMedian[static_cast<std::size_t>(a)] > placeMedian[static_cast<std::size_t>(b)];
    });
    std::fprintf(stderr, "slowest places (median %% of budget, work), all places' median of medians %.1f%%:\n",
                 100.0 * median(placeMedian) / budget);
    for (int k = 0; k < std::min(8, period); ++k)
    {
        int const place = placeOrder[static_cast<std::size_t>(k)];
        int const like = typical(place);
        std::fprintf(stderr, "  place %4d %5.1f%% work %lld |", place,
                     100.0 * placeMedian[static_cast<std::size_t>(place)] / budget,
                     record[static_cast<std::size_t>(like)].work);
        describe(like);
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "call place cpu%% wall%% place_median%% work faults monotonic_ns | partitions\n");
    for (int k = 0; k < shown; ++k)
    {
        int const i = order[static_cast<std::size_t>(k)];
        Call const& c = record[static_cast<std::size_t>(i)];
        int const place = i % period;
        std::fprintf(stderr, "%6d %4d %6.1f %6.1f %6.1f %7lld %3ld %.0f |", i, place, 100.0 * c.cpu / budget,
                     100.0 * c.wall / budget, 100.0 * placeMedian[static_cast<std::size_t>(place)] / budget, c.work,
                     c.faults, c.start * 1e9);
        describe(i);
        int const like = typical(place);
        Call const& t = record[static_cast<std::size_t>(like)];
        std::fprintf(stderr, "\n  its place's median-like call %d: %.1f%% work %lld |", like, 100.0 * t.cpu / budget,
                     t.work);
        describe(like);
        std::fprintf(stderr, "\n");
    }
}
BENCHMARK(BM_NonUniformFourConvolversCallProfile)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{192000}, {32, 64}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/** The process's anonymous memory in 2 MB pages, in megabytes (0 where the system does not say). */
double anonymousHugeMegabytes()
{
    double kilobytes = 0.0;
    if (std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r"))
    {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "AnonHugePages: %lf", &kilobytes) == 1)
                break;
        std::fclose(f);
    }
    return kilobytes / 1024.0;
}

/** acc += a × b over bins [from, to) (multiples of four) of split real and imaginary arrays. */
void multiplyAccumulateSplit(float* __restrict accRe, float* __restrict accIm, float const* __restrict aRe,
                             float const* __restrict aIm, float const* __restrict bRe, float const* __restrict bIm,
                             int from, int to) noexcept
{
    using namespace Tavrel::FloatLanes;
    for (int k = from; k < to; k += 4)
    {
        Float4 const ar = load4(aRe + k), ai = load4(aIm + k), br = load4(bRe + k), bi = load4(bIm + k);
        store4(accRe + k, load4(accRe + k) + (ar * br - ai * bi));
        store4(accIm + k, load4(accIm + k) + (ar * bi + ai * br));
    }
}

/** The same on groups of four bins stored as four real parts and then four imaginary parts. */
void multiplyAccumulateInterleaved(float* __restrict acc, float const* __restrict a, float const* __restrict b,
                                   int from, int to) noexcept
{
    using namespace Tavrel::FloatLanes;
    for (int k = 2 * from; k < 2 * to; k += 8)
    {
        Float4 const ar = load4(a + k), ai = load4(a + k + 4), br = load4(b + k), bi = load4(b + k + 4);
        store4(acc + k, load4(acc + k) + (ar * br - ai * bi));
        store4(acc + k + 4, load4(acc + k + 4) + (ar * bi + ai * br));
    }
}

// What the machine alone adds to a call: calls of a fixed cost timed as the convolvers' calls are,
// 5 s of 32-sample blocks at 192 kHz (budget 166.7 us). kind 0: arithmetic on registers, about
// `us` microseconds a call; kind 1: the spectra's multiply-accumulate, each call 1440 bins of each
// of four 6 MB sets of spectra in turn (what the largest partitions of four 2 s convolvers stream
// per call at this rate and block), `us` ignored; kinds 2 and 3: the same streamed from one block
// of memory per set asked for in 2 MB pages, 2 with separate real and imaginary arrays, 3 with four
// bins' real parts beside their imaginary parts. Counters against the budget: mean_call,
// median_call, p999_call, worst_call, worst_excess (worst less median); minor_faults, switches;
// huge_mb, the process's memory in 2 MB pages.
void BM_FixedWorkCallFloor(benchmark::State& state)
{
    flushDenormals();
    int const kind = static_cast<int>(state.range(0));
    double const target = static_cast<double>(state.range(1)) * 1e-6;
    double const budget = 32.0 / 192000.0;
    int const calls = 30000;
    // Calibration of the arithmetic: the rounds that take the target time.
    int const rounds = fixedWorkRounds(target);
    using Spectrum = Tavrel::AlignedComplexVector<float, 16>;
    int const bins = 8196, segments = 45, sets = 4, perCall = 1440;
    std::vector<std::vector<Spectrum>> kernels, inputs;
    std::vector<Spectrum> sums;
    // kinds 2 and 3: the same spectra in one block of memory per set, in 2 MB pages where the
    // system gives them; 2 as separate real and imaginary arrays, 3 four bins' real parts then
    // their imaginary parts.
    std::size_t const setFloats = static_cast<std::size_t>(segments) * 2 * 2 * bins;
    std::size_t const arenaBytes = ((setFloats * sets * sizeof(float)) + (2u << 20) - 1) & ~((2u << 20) - 1);
    float* arena = nullptr;
    std::vector<float> sumArena;
    if (kind >= 2)
    {
        arena = static_cast<float*>(std::aligned_alloc(2u << 20, arenaBytes));
        madvise(arena, arenaBytes, MADV_HUGEPAGE);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (std::size_t k = 0; k < setFloats * sets; ++k)
            arena[k] = dist(rng);
        sumArena.assign(static_cast<std::size_t>(sets) * 2 * bins, 0.0f);
    }
    if (kind == 1)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int v = 0; v < sets; ++v)
        {
            kernels.emplace_back();
            inputs.emplace_back();
            for (int g = 0; g < segments; ++g)
            {
                kernels.back().emplace_back(bins);
                inputs.back().emplace_back(bins);
                for (Spectrum* sp : {&kernels.back().back(), &inputs.back().back()})
                    for (int k = 0; k < bins; ++k)
                    {
                        sp->real[k] = dist(rng);
                        sp->imag[k] = dist(rng);
                    }
            }
            sums.emplace_back(bins);
        }
    }
    double const hugeMegabytes = anonymousHugeMegabytes();
    std::vector<double> times(static_cast<std::size_t>(calls));
    long long position = 0;
    float sink = 0.0f;
    ThreadEvents events;
    for (auto _ : state)
    {
        ThreadEvents const first = ThreadEvents::now();
        for (auto& t : times)
        {
            double const start = threadSeconds();
            if (kind == 0)
                sink += fixedWork(rounds, 0.5f);
            else
            {
                int const segment = static_cast<int>((position / bins) % segments);
                int const from = static_cast<int>(position % bins);
                int const to = std::min(bins, from + perCall);
                for (int v = 0; v < sets; ++v)
                {
                    if (kind == 1)
                    {
                        Tavrel::FloatLanes::multiplyAccumulate(sums[static_cast<std::size_t>(v)],
                                                               inputs[static_cast<std::size_t>(v)][segment],
                                                               kernels[static_cast<std::size_t>(v)][segment], from, to);
                        continue;
                    }
                    // Per set: kernel segments, then input segments, 2 × bins floats each.
                    float* const set = arena + static_cast<std::size_t>(v) * setFloats;
                    float const* kernel = set + static_cast<std::size_t>(segment) * 2 * bins;
                    float const* input = set + (static_cast<std::size_t>(segments) + segment) * 2 * bins;
                    float* sum = sumArena.data() + static_cast<std::size_t>(v) * 2 * bins;
                    if (kind == 2)
                        multiplyAccumulateSplit(sum, sum + bins, input, input + bins, kernel, kernel + bins, from, to);
                    else
                        multiplyAccumulateInterleaved(sum, input, kernel, from, to);
                }
                position += to - from;
            }
            t = threadSeconds() - start;
        }
        ThreadEvents const last = ThreadEvents::now();
        events = {last.minorFaults - first.minorFaults, last.majorFaults - first.majorFaults,
                  last.switches - first.switches};
        benchmark::DoNotOptimize(sink);
        if (!sums.empty())
            benchmark::DoNotOptimize(sums.front().real);
    }
    std::free(arena);
    double total = 0.0;
    for (double t : times)
        total += t;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double const middle = sorted[sorted.size() / 2];
    state.counters["mean_call"] = total / calls / budget;
    state.counters["median_call"] = middle / budget;
    state.counters["p999_call"] = sorted[sorted.size() * 999 / 1000] / budget;
    state.counters["worst_call"] = sorted.back() / budget;
    state.counters["worst_excess"] = (sorted.back() - middle) / budget;
    state.counters["minor_faults"] = static_cast<double>(events.minorFaults + events.majorFaults);
    state.counters["switches"] = static_cast<double>(events.switches);
    state.counters["huge_mb"] = hugeMegabytes;
}
BENCHMARK(BM_FixedWorkCallFloor)
    ->ArgNames({"kind", "us"})
    ->Args({0, 10})
    ->Args({0, 20})
    ->Args({0, 30})
    ->Args({0, 40})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The machine's interruptions of a thread that never yields: 5 s of reading the time stamp counter
// in a tight loop, each gap over 2 us between two readings counted (interrupts, the hypervisor,
// anything that takes the core away). Counters: gaps_per_s, gap_mean_us, gap_p99_us, gap_max_us,
// lost_share (the gaps' share of the time), and gaps_over_X_us_per_s for X = 10, 30 and 60.
void BM_MachineInterruptions(benchmark::State& state)
{
#if defined(__x86_64__) || defined(__i386__)
    std::vector<double> gaps;
    gaps.reserve(1 << 20);
    double seconds = 0.0, ticksPerSecond = 0.0;
    for (auto _ : state)
    {
        double const wallStart = monotonicSeconds();
        unsigned long long const first = __rdtsc();
        unsigned long long last = first;
        std::vector<unsigned long long> raw, at;
        raw.reserve(1 << 20);
        at.reserve(1 << 20);
        for (;;)
        {
            unsigned long long const now = __rdtsc();
            if (now - last > 2000) // a candidate; sorted out below once the rate is known
            {
                if (raw.size() < raw.capacity())
                {
                    raw.push_back(now - last);
                    at.push_back(last - first);
                }
                if (monotonicSeconds() - wallStart > 5.0)
                    break;
            }
            last = now;
        }
        seconds = monotonicSeconds() - wallStart;
        ticksPerSecond = static_cast<double>(last - first) / seconds;
        // TAVREL_GAP_LOG set: each gap's start (CLOCK_MONOTONIC, ns) and length (us) on stderr.
        bool const log = std::getenv("TAVREL_GAP_LOG") != nullptr;
        for (std::size_t k = 0; k < raw.size(); ++k)
        {
            double const us = static_cast<double>(raw[k]) / ticksPerSecond * 1e6;
            if (us > 2.0)
            {
                gaps.push_back(us);
                if (log)
                    std::fprintf(stderr, "gap %.0f %.2f\n",
                                 (wallStart + static_cast<double>(at[k]) / ticksPerSecond) * 1e9, us);
            }
        }
    }
    std::sort(gaps.begin(), gaps.end());
    double lost = 0.0;
    for (double g : gaps)
        lost += g;
    auto const over = [&](double us) {
        return static_cast<double>(gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), us)) / seconds;
    };
    state.counters["gaps_per_s"] = static_cast<double>(gaps.size()) / seconds;
    state.counters["gap_mean_us"] = gaps.empty() ? 0.0 : lost / static_cast<double>(gaps.size());
    state.counters["gap_p99_us"] = gaps.empty() ? 0.0 : gaps[gaps.size() * 99 / 100];
    state.counters["gap_max_us"] = gaps.empty() ? 0.0 : gaps.back();
    state.counters["lost_share"] = lost * 1e-6 / seconds;
    state.counters["gaps_over_10_us_per_s"] = over(10.0);
    state.counters["gaps_over_30_us_per_s"] = over(30.0);
    state.counters["gaps_over_60_us_per_s"] = over(60.0);
#else
    for (auto _ : state)
    {}
    state.SkipWithError("needs the x86 time stamp counter");
#endif
}
BENCHMARK(BM_MachineInterruptions)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
