/*
 * Times a one-shot rate conversion of a decaying sine; both buffers are built once before the
 * timed loop, so filling and allocating them is not measured.
 */
#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

// One-shot conversion of a 20,000-sample impulse response from 44.1 to 48 kHz.
void BM_ResampleImpulseResponse(benchmark::State& state)
{
    int const inLength = 20000;
    std::vector<float> in(static_cast<std::size_t>(inLength));
    for (int i = 0; i < inLength; ++i)
        in[static_cast<std::size_t>(i)] =
            std::sin(0.01f * static_cast<float>(i)) * std::exp(-0.0003f * static_cast<float>(i));
    // The ratio gives 20000 × 48000 / 44100 = 21768.7, cut to 21768; the extra sample makes room
    // for the fractional end, 21769 in all.
    int const outLength = static_cast<int>(static_cast<float>(inLength) * 48000.0f / 44100.0f) + 1;
    std::vector<float> out(static_cast<std::size_t>(outLength));
    for (auto _ : state)
    {
        bool const ok = Tavrel::R8BrainResampler::resample<float, float>(in.data(), inLength, out.data(), outLength,
                                                                         44100.0f, 48000.0f);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * inLength);
}
BENCHMARK(BM_ResampleImpulseResponse)->Unit(benchmark::kMillisecond);

} // namespace
