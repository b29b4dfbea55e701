// The TS7 overdrive at the rig's oversampled rate of a 48 kHz session (4x, 192 kHz).
//
//   BM_TS7Channel/<drive>/<hot>  one instance (one channel), a plucked DI (82–330 Hz, 0.3 V peak)
//       in host blocks of 512 (2048 samples at 192 kHz), drive in tenths. Items are samples;
//       core_fraction is the share of one core the channel needs in real time; allocs counts the
//       heap allocations made inside the timed loop.
//   BM_TS7Glide        the same with "Tone" moved before every block, so the network glides and is
//       redesigned every fourth sample throughout (compare with BM_TS7Channel/5/0).
//   BM_TS7Silence      one instance on silence.
//   BM_TS7NewtonIterations/<rate>  a 1 V 200 Hz sine at full Drive, one sample per call; the
//       counters give the mean Newton steps per sample of the input buffer, the clipper and the
//       output buffer (and their sum), the mean reported over the whole run.

#include <benchmark/benchmark.h>

#include "models/pedals/TS7.h"
#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_audio/bench/BenchInput.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using Tavrel::TS7;
using P = TS7::Parameters;

constexpr float rate = 192000.0f;
constexpr int block = 2048;

std::unique_ptr<TS7> makePedal(float sampleRate, float drive, float hot)
{
    flushDenormals();
    auto pedal = std::make_unique<TS7>("TS7", 44100.0f);
    pedal->setSampleRate(sampleRate);
    pedal->setBlockSize(block);
    pedal->setParameterValue(P::Drive, drive);
    pedal->setParameterValue(P::Hot, hot);
    // Let the start-up glide of the network finish outside the timed loop.
    std::vector<double> silence(block, 0.0), y(block);
    while (pedal->getToneLevel().isActive())
        pedal->processMono(silence.data(), y.data(), block);
    return pedal;
}

const std::vector<double>& pluckedDI()
{
    static const std::vector<double> x = AmplifierTestSignals::pluckedGuitar(rate, 2.0, 0.3);
    return x;
}

void setRealTimeCounters(benchmark::State& state, long long allocations)
{
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocations);
}

void BM_TS7Channel(benchmark::State& state)
{
    auto pedal = makePedal(rate, static_cast<float>(state.range(0)) / 10.0f, static_cast<float>(state.range(1)));
    const std::vector<double>& x = pluckedDI();
    std::vector<double> y(block);
    std::size_t position = 0;
    const long long allocationsBefore = allocationsSoFar();
    for (auto _ : state)
    {
        if (position + block > x.size())
            position = 0;
        pedal->processMono(const_cast<double*>(x.data() + position), y.data(), block);
        benchmark::DoNotOptimize(y.data());
        position += block;
    }
    setRealTimeCounters(state, allocationsSoFar() - allocationsBefore);
}
BENCHMARK(BM_TS7Channel)->ArgsProduct({{0, 5, 10}, {0, 1}})->ArgNames({"drive", "hot"})->Unit(benchmark::kMicrosecond);

void BM_TS7Glide(benchmark::State& state)
{
    auto pedal = makePedal(rate, 0.5f, 0.0f);
    const std::vector<double>& x = pluckedDI();
    std::vector<double> y(block);
    std::size_t position = 0;
    bool up = false;
    const long long allocationsBefore = allocationsSoFar();
    for (auto _ : state)
    {
        if (position + block > x.size())
            position = 0;
        up = !up;
        pedal->setParameterValue(P::Tone, up ? 0.9f : 0.1f);
        pedal->processMono(const_cast<double*>(x.data() + position), y.data(), block);
        benchmark::DoNotOptimize(y.data());
        position += block;
    }
    setRealTimeCounters(state, allocationsSoFar() - allocationsBefore);
}
BENCHMARK(BM_TS7Glide)->Unit(benchmark::kMicrosecond);

void BM_TS7Silence(benchmark::State& state)
{
    auto pedal = makePedal(rate, 0.5f, 0.0f);
    std::vector<double> x(block, 0.0), y(block);
    for (auto _ : state)
    {
        pedal->processMono(x.data(), y.data(), block);
        benchmark::DoNotOptimize(y.data());
    }
    setRealTimeCounters(state, 0);
}
BENCHMARK(BM_TS7Silence)->Unit(benchmark::kMicrosecond);

void BM_TS7NewtonIterations(benchmark::State& state)
{
    const float sampleRate = static_cast<float>(state.range(0));
    auto pedal = makePedal(sampleRate, 1.0f, 0.0f);
    const double step = 2.0 * 3.141592653589793 * 200.0 / sampleRate;
    long long samples = 0, input = 0, clipper = 0, output = 0;
    double phase = 0.0;
    for (auto _ : state)
    {
        double x = std::sin(phase), y = 0.0;
        phase += step;
        if (phase > 2.0 * 3.141592653589793)
            phase -= 2.0 * 3.141592653589793;
        pedal->processMono(&x, &y, 1);
        benchmark::DoNotOptimize(y);
        input += pedal->getInputBuffer().getLastIterationCount();
        clipper += pedal->getClipper().getLastIterationCount();
        output += pedal->getOutputBuffer().getLastIterationCount();
        ++samples;
    }
    const double n = samples > 0 ? static_cast<double>(samples) : 1.0;
    state.counters["input_mean"] = input / n;
    state.counters["clipper_mean"] = clipper / n;
    state.counters["output_mean"] = output / n;
    state.counters["total_mean"] = (input + clipper + output) / n;
}
BENCHMARK(BM_TS7NewtonIterations)->Arg(44100)->Arg(88200)->Arg(176400)->Arg(192000)->ArgName("rate");

} // namespace
