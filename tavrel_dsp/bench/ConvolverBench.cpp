#include "tavrel_dsp/convolution/FFTConvolver.h"
#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"
#include "tavrel_dsp/convolution/NonUniformFFTConvolver.h"
#include "tavrel_dsp/convolution/SteppedRealFFT.h"
#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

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

/** CPU time of the calling thread (time the thread is not running does not count). */
double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Four non-uniform convolvers side by side, each with its own 2 s response at the rate, called
// with blocks of the given size (the rig's four impulse-response loaders without the rest of
// their chains). Counters: the mean and the worst call's CPU time against the block's real-time
// budget (on a busy machine the worst is the machine's as much as the convolvers'). Items are samples.
void BM_NonUniformFourConvolvers(benchmark::State& state)
{
    double const rate = static_cast<double>(state.range(0));
    int const block = static_cast<int>(state.range(1));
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

} // namespace
