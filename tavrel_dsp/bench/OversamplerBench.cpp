// Polyphase IIR oversampling: cost of one pass up to the top rate and back down, per base-rate
// sample, with the application's three stages. The inner processing is a plain copy, so the
// figures are the stages' own cost. Items are base-rate samples (per channel).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tavrel_dsp/oversampling/PolyphaseIIROversampler.h"

namespace
{

using Oversampler = Tavrel::PolyphaseIIROversampler<double>;

Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> applicationPrototypes()
{
    Tavrel::PolyphaseIIRPrototype<double> const p[] = {{0.01, 0.0, 8}, {0.025, 0.0, 4}, {0.05, 0.0, 2}};
    return Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>>(p);
}

struct Copy
{
    void processMono(double* in, double* out, int n)
    {
        if (in != out && n > 0)
            std::memcpy(out, in, sizeof(double) * static_cast<size_t>(n));
    }
};

std::vector<double> signal(int n, double f)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = 0.5 * std::sin(6.283185307179586 * f * i);
    return x;
}

// Arguments: factor, block size.
void BM_OversamplerStereo(benchmark::State& state)
{
    int const factor = static_cast<int>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    Oversampler os(applicationPrototypes());
    os.setOversamplingFactor(factor);
    os.setBlockSize(block);
    std::vector<double> l = signal(block, 0.01), r = signal(block, 0.013);
    Copy a, b;
    for (auto _ : state)
    {
        os.processStereo(l.data(), r.data(), l.data(), r.data(), block, a, b);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

void BM_OversamplerMono(benchmark::State& state)
{
    int const factor = static_cast<int>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    Oversampler os(applicationPrototypes());
    os.setOversamplingFactor(factor);
    os.setBlockSize(block);
    std::vector<double> x = signal(block, 0.01);
    Copy a;
    for (auto _ : state)
    {
        os.processMono(x.data(), x.data(), block, a);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

// The scalar variant as a reference for the two-lane vector form.
void BM_OversamplerMonoScalarVariant(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(1));
    Tavrel::PolyphaseIIROversampler<double, Tavrel::InstructionSet::Scalar> os(applicationPrototypes());
    os.setOversamplingFactor(static_cast<int>(state.range(0)));
    os.setBlockSize(block);
    std::vector<double> x = signal(block, 0.01);
    Copy a;
    for (auto _ : state)
    {
        os.processMono(x.data(), x.data(), block, a);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
}

} // namespace

// The chain's host block of 128 samples at each of its factors, and longer blocks.
BENCHMARK(BM_OversamplerStereo)
    ->Args({4, 64})
    ->Args({4, 512})
    ->Args({2, 512})
    ->Args({8, 512})
    ->Args({2, 128})
    ->Args({4, 128})
    ->Args({8, 128});
BENCHMARK(BM_OversamplerMono)->Args({4, 64})->Args({4, 512})->Args({2, 128})->Args({4, 128})->Args({8, 128});
BENCHMARK(BM_OversamplerMonoScalarVariant)->Args({4, 512});
