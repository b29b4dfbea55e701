/*
 * Times forward-plus-inverse real FFT round trips over a range of power-of-two sizes: two float
 * transforms with separate real and imaginary arrays, and one double transform that works in
 * place. Each benchmark builds its transform object and its noise buffer before the timed loop, so
 * setup is not measured. One buffer serves the whole run, both calls of a pair working on it.
 */
#include "tavrel_dsp/fft/FloatRealFFT.h"
#include "tavrel_dsp/fft/OouraFFTProcessor.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

std::vector<float> randomFloats(std::size_t n)
{
    // The fixed seed gives the same samples for the same n, so the two split-layout benchmarks
    // start from identical input.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Forward plus inverse split-layout transform in float, as the convolvers use it.
void BM_FftForwardInverseSplitFloat(benchmark::State& state)
{
    auto const n = static_cast<std::size_t>(state.range(0));
    Tavrel::OouraFFTProcessor fft(n);
    auto buffer = randomFloats(n);
    // A real transform of n samples has n / 2 + 1 distinct bins, DC to Nyquist: 33 for n = 64.
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    for (auto _ : state)
    {
        fft.fft(buffer.data(), re.data(), im.data());
        fft.ifft(buffer.data(), re.data(), im.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    // One item is one round trip, not one sample, so rates at different sizes are not per-sample
    // figures.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FftForwardInverseSplitFloat)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);

// The same pair with the single-precision transform of the convolvers' small transforms.
void BM_FloatRealFFTForwardInverse(benchmark::State& state)
{
    auto const n = static_cast<std::size_t>(state.range(0));
    Tavrel::FloatRealFFT fft(n);
    auto buffer = randomFloats(n);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    for (auto _ : state)
    {
        fft.fft(buffer.data(), re.data(), im.data());
        fft.ifft(buffer.data(), re.data(), im.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FloatRealFFTForwardInverse)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);

// Forward plus inverse packed in-place transform in double, as the pitch detector uses it.
void BM_FftForwardInversePackedDouble(benchmark::State& state)
{
    auto const n = static_cast<std::size_t>(state.range(0));
    Tavrel::OouraFFTProcessor fft(n);
    auto const f = randomFloats(n);
    // Room for n / 2 + 1 complex bins: 2050 doubles for n = 2048. The copy fills the first n and
    // the last two start at zero.
    std::vector<double> buffer(n + 2);
    std::copy(f.begin(), f.end(), buffer.begin());
    for (auto _ : state)
    {
        fft.fft(buffer.data());
        fft.ifft(buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FftForwardInversePackedDouble)->Arg(2048)->Arg(4096);

} // namespace
