// The impulse-response cabinet chain: one 20,000-sample cabinet response through the whole chain
// (resonance, delay, gain, convolution, both filters) at host blocks of 64 and 512, the same
// during a delay crossfade, the stereo pair, and the cost of handing it a new kernel.

#include "models/cabinet/IRCabinetProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr int kernelLength = 20000;
constexpr float rate = 48000.0f;

std::vector<float> cabinetResponse(int n)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = dist(rng) * std::exp(-4.0f * static_cast<float>(i) / static_cast<float>(n));
    return v;
}

std::vector<float> guitar(int n)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

/** A chain as the owners run it: resonance blended in, a short delay, both filters on. */
void setUp(Tavrel::IRCabinetProcessor<float>& chain, int block, std::vector<float> const& h)
{
    chain.setBlockSize(block);
    chain.setKernel(h.data(), static_cast<int>(h.size()));
    chain.resonanceMix = 0.5f;
    chain.setHighPass(80.0f, 1.0f);
    chain.setLowPass(9000.0f, 1.0f);
    chain.setDelayInMillis(1.0f);
    std::vector<float> buffer = guitar(block);
    for (int i = 0; i < 2 * static_cast<int>(rate) / (100 * block) + 2; ++i) // past the delay's fade
        chain.processMono(buffer.data(), buffer.data(), block);
}

// Items are samples.
void BM_IrChainPerSample(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = cabinetResponse(kernelLength);
    Tavrel::IRCabinetProcessor<float> chain(rate);
    setUp(chain, block, h);
    auto buffer = guitar(block);
    for (auto _ : state)
    {
        chain.processMono(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_IrChainPerSample)->Arg(64)->Arg(512);

// Blocks that all run inside a delay crossfade (both delay stages processing and mixed).
void BM_IrChainDuringDelayFade(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = cabinetResponse(kernelLength);
    Tavrel::IRCabinetProcessor<float> chain(rate);
    setUp(chain, block, h);
    auto buffer = guitar(block);
    float ms = 1.0f;
    for (auto _ : state)
    {
        if (!chain.delayStage.isCrossfading())
        {
            ms = ms == 1.0f ? 2.0f : 1.0f;
            chain.setDelayInMillis(ms);
        }
        chain.processMono(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_IrChainDuringDelayFade)->Arg(64)->Arg(512);

// The stereo pair, both chains with the same response, panned. Items are stereo frames.
void BM_IrChainDualStereo(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = cabinetResponse(kernelLength);
    Tavrel::IRCabinetDualChannelProcessor<float> pair(rate);
    setUp(pair.firstChain, block, h);
    setUp(pair.secondChain, block, h);
    pair.setBlockSize(block);
    pair.panning = 0.3f;
    auto left = guitar(block), right = guitar(block);
    for (auto _ : state)
    {
        pair.processStereo(left.data(), right.data(), left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_IrChainDualStereo)->Arg(64)->Arg(512);

// The chain at a 48 kHz host's 128-sample blocks with a 0.5 s and a 2 s response (range 1: the
// response in milliseconds); the cost per sample should grow far slower than the response. Items
// are samples, so items per second / 48000 is the share of one core.
void BM_IrChainLongResponse(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    int const length = static_cast<int>(rate * static_cast<float>(state.range(1)) / 1000.0f);
    auto const h = cabinetResponse(length);
    Tavrel::IRCabinetProcessor<float> chain(rate);
    setUp(chain, block, h);
    auto buffer = guitar(block);
    for (auto _ : state)
    {
        chain.processMono(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
    state.counters["partitions"] = 1 + chain.convolver.getActive().getLevelCount();
}
BENCHMARK(BM_IrChainLongResponse)->Args({128, 500})->Args({128, 2000})->Args({64, 2000})->Args({512, 2000});

// setKernel of 20,000 samples on the caller's thread, with one block processed in between so that
// every publication is taken (the audio side's hand-over is part of the loop).
void BM_IrChainSetKernel(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    auto const h = cabinetResponse(kernelLength);
    Tavrel::IRCabinetProcessor<float> chain(rate);
    setUp(chain, block, h);
    auto buffer = guitar(block);
    for (auto _ : state)
    {
        chain.setKernel(h.data(), kernelLength);
        chain.processMono(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_IrChainSetKernel)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

} // namespace
