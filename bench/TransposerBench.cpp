// The transposer's four algorithms, one channel, at 48 and 96 kHz in 128-sample blocks, a fifth up
// on a plucked-string-like input. The counter core_fraction is the share of one CPU core that
// real-time processing takes.

#include "models/transposer/Transposer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Tavrel::Transposer;

// The first benchmark argument indexes this table, so the range registered below must stay within
// 0 to 3.
char const* const algorithms[] = {Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderLL,
                                  Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderML,
                                  Transposer::Metadata::Value::AlgorithmPhaseLockedVocoderHL,
                                  Transposer::Metadata::Value::AlgorithmCorvelPitchShifterMQ};

std::vector<double> plucked(float rate, int length)
{
    std::vector<double> x(static_cast<std::size_t>(length));
    double const f = 110.0;
    for (int i = 0; i < length; ++i)
    {
        double const t = i / static_cast<double>(rate);
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(2.0 * 3.141592653589793 * f * h * t) / h;
        // The envelope restarts each second, falling from 1 to about 0.22, while the sines run on.
        // 110 Hz completes whole cycles in a second, so the phase also fits where the two-second
        // input wraps.
        x[static_cast<std::size_t>(i)] = 0.2 * v * std::exp(-1.5 * std::fmod(t, 1.0));
    }
    return x;
}

void BM_Transposer(benchmark::State& state)
{
    float const rate = static_cast<float>(state.range(1));
    int const block = 128;
    auto t = std::make_unique<Transposer>("Transposer", 44100.0f);
    t->setSampleRate(rate);
    t->setBlockSize(block);
    t->setMetadataValue(Transposer::Metadata::Algorithm, Tavrel::Variant(Tavrel::String(algorithms[state.range(0)])));
    // A fifth is 7 semitones: 0.5 + 7/25 = 0.78, with 0.5 as no shift and 25 semitones per unit.
    t->setParameterValue(Transposer::Parameters::Shift, 0.5f + 7.0f / 25.0f);
    auto const input = plucked(rate, static_cast<int>(rate) * 2);
    std::vector<double> buffer(static_cast<std::size_t>(block));
    std::size_t position = 0;
    for (auto _ : state)
    {
        // Both inputs hold whole blocks (96000 / 128 = 750 and 192000 / 128 = 1500), so the wrap
        // skips no samples.
        if (position + static_cast<std::size_t>(block) > input.size())
            position = 0;
        // Processing runs in place and overwrites the buffer, so each iteration needs a fresh
        // copy; its small cost is part of the measured time.
        std::copy(input.begin() + static_cast<long>(position), input.begin() + static_cast<long>(position) + block, buffer.begin());
        position += static_cast<std::size_t>(block);
        t->processMono(buffer.data(), buffer.data(), block);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(algorithms[state.range(0)]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
    // The value is seconds of audio; as an inverted rate it becomes CPU seconds per audio second.
    // 1000 blocks at 48 kHz are 2.67 s of audio, so 0.08 s of CPU time gives 0.03.
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Transposer)->ArgsProduct({{0, 1, 2, 3}, {48000, 96000}})->Unit(benchmark::kMicrosecond);

} // namespace
