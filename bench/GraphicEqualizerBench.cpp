// Cost of the nine-band graphic EQ per channel at 48 kHz, in 128-sample blocks (the host's block
// in the peer comparison) and 512-sample blocks, with every band boosted or cut (the real cost:
// nothing is skipped at 0 dB) and the double and float entries.
//
// core_pct is the CPU time per second of audio in percent of one core. The input is a mono WAV
// named by TAVREL_BENCH_INPUT (the peer harness's input, so both sides see the same signal), or
// else a plucked low E every second, generated here. Denormals are flushed, as the host does.

#include "models/effects/BrevantiGEQ9.h"
#include "tavrel_audio/audiofile/AudioFile.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

constexpr float rate = 48000.0f;

std::vector<double> const& input()
{
    static std::vector<double> const signal = [] {
        std::vector<double> x;
        if (char const* path = std::getenv("TAVREL_BENCH_INPUT"))
        {
            Tavrel::AudioFile file;
            if (file.Load(path, 0, 0, false) >= 0 && file.GetSize() > 0)
                if (float const* samples = file.GetSafePt(0, false))
                    x.assign(samples, samples + file.GetSize());
        }
        if (x.empty())
        {
            // 20 s: a decaying low E with its harmonics, struck every second.
            x.resize(static_cast<std::size_t>(rate) * 20);
            for (std::size_t n = 0; n < x.size(); ++n)
            {
                double const t = static_cast<double>(n % static_cast<std::size_t>(rate)) / rate;
                double v = 0.0;
                for (int h = 1; h <= 12; ++h)
                    v += std::sin(2.0 * 3.141592653589793 * 82.41 * h * t) / h * std::exp(-t * (2.0 + h));
                x[n] = 0.25 * v;
            }
        }
        return x;
    }();
    return signal;
}

void flushDenormals()
{
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

std::unique_ptr<Tavrel::BrevantiGEQ9> preparedEq(int block, bool flat)
{
    auto eq = std::make_unique<Tavrel::BrevantiGEQ9>("GEQ", 44100.0f);
    eq->setSampleRate(rate);
    eq->setBlockSize(block);
    if (!flat)
        for (int b = 0; b < Tavrel::BrevantiGEQ9::numBands; ++b)
            eq->setParameterValue(Tavrel::BrevantiGEQ9::Parameters::FirstGain + b, b % 2 == 0 ? 0.75f : 0.25f); // ±6 dB
    eq->setParameterValue(Tavrel::BrevantiGEQ9::Parameters::Level, 0.45f);
    return eq;
}

void report(benchmark::State& state, std::size_t samplesPerIteration)
{
    double const audioSeconds = static_cast<double>(samplesPerIteration) / rate;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samplesPerIteration));
    // Inverted rate of audio seconds / 100: CPU seconds per audio second, in percent.
    state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename T>
void BM_GraphicEqPerChannel(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    bool const flat = state.range(1) != 0;
    auto eq = preparedEq(block, flat);
    std::vector<double> const& x = input();
    std::vector<T> source(x.begin(), x.end());
    std::vector<T> work(source.size());
    std::size_t const usable = source.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
    for (auto _ : state)
    {
        state.PauseTiming();
        work = source;
        state.ResumeTiming();
        for (std::size_t i = 0; i < usable; i += static_cast<std::size_t>(block))
            eq->processMono(work.data() + i, work.data() + i, block);
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    report(state, usable);
}

} // namespace

// Arguments: block size, flat (1: every band at 0 dB).
BENCHMARK_TEMPLATE(BM_GraphicEqPerChannel, double)->Args({128, 0})->Args({512, 0})->Args({128, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GraphicEqPerChannel, float)->Args({128, 0})->Unit(benchmark::kMillisecond);
