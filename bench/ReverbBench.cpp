// Cost of the rack's reverb, stereo at 48 kHz, per active model, in 128-sample blocks (the host's
// block in the peer comparison) and 512-sample blocks; and of one room on its own.
//
// core_pct is the CPU time per second of audio in percent of one core. The input is a mono WAV
// named by TAVREL_BENCH_INPUT (the peer harness's input, fed to both channels as the harness does),
// or else a plucked low E every second, generated here. Denormals are flushed, as the host does.

#include "models/effects/BrevantiReverb.h"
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

void report(benchmark::State& state, std::size_t samplesPerIteration)
{
    double const audioSeconds = static_cast<double>(samplesPerIteration) / rate;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(samplesPerIteration));
    // Inverted rate of audio seconds / 100: CPU seconds per audio second, in percent.
    state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * audioSeconds / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename Processor>
void runStereo(benchmark::State& state, Processor& processor, int block)
{
    std::vector<double> const& x = input();
    std::vector<double> left(x.size()), right(x.size());
    std::size_t const usable = x.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block);
    for (auto _ : state)
    {
        state.PauseTiming();
        left = x;
        right = x;
        state.ResumeTiming();
        for (std::size_t i = 0; i < usable; i += static_cast<std::size_t>(block))
            processor.processStereo(left.data() + i, right.data() + i, left.data() + i, right.data() + i, block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    report(state, usable);
}

char const* const modelNames[3] = {"Digital", "Studio", "Chamber"};

void BM_ReverbStereo(benchmark::State& state)
{
    flushDenormals();
    int const model = static_cast<int>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    auto reverb = std::make_unique<Tavrel::BrevantiReverb>("Reverb", 44100.0f);
    reverb->setSampleRate(rate);
    reverb->setBlockSize(block);
    reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    reverb->setMetadataValue(Tavrel::String("Model"), Tavrel::Variant(Tavrel::String(modelNames[model])));
    state.SetLabel(modelNames[model]);
    runStereo(state, *reverb, block);
}

void BM_RoomAloneStereo(benchmark::State& state)
{
    flushDenormals();
    int const block = static_cast<int>(state.range(0));
    auto room = std::make_unique<Tavrel::FDNRoomReverbV1>(8, "Room", 44100.0f);
    room->setSampleRate(rate);
    room->setBlockSize(block);
    room->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    runStereo(state, *room, block);
}

} // namespace

// Arguments: model (0 "Digital", 1 "Studio", 2 "Chamber"), block size.
BENCHMARK(BM_ReverbStereo)
    ->Args({1, 128})
    ->Args({2, 128})
    ->Args({0, 128})
    ->Args({1, 512})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoomAloneStereo)->Arg(128)->Unit(benchmark::kMillisecond);
