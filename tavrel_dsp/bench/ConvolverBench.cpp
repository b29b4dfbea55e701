#include "tavrel_dsp/convolution/FFTConvolver.h"
#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"
#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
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

} // namespace
