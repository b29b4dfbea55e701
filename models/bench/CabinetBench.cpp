// Positional cabinet: the cost of an impulse-response rebuild (blend of 16 grid IRs, resampling,
// new convolver), of the velvet-noise late reflections per sample, and of one cabinet at 48 kHz as a
// fraction of a core.

#include "models/cabinet/Ombrel4.h"
#include "models/cabinet/RadialIR4DGrid.h"
#include "models/cabinet/RadialIR4DKernelBuilder.h"
#include "models/cabinet/RadialIR4DPosition.h"
#include "models/cabinet/VelvetNoiseConvolver.h"
#include "models/cabinet/VelvetNoiseReverbProcessor.h"
#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace Tavrel;

/** A 2 × 2 × 2 × 2 grid of decaying noise IRs. */
struct BenchGrid
{
    std::vector<std::vector<float>> samples;
    RadialIR4DGrid grid;

    BenchGrid(int length, float rate) : grid(2, 2, 2, 2, length, rate)
    {
        std::mt19937 random(4);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        for (int cell = 0; cell < grid.cellCount(); ++cell)
        {
            std::vector<float> ir(static_cast<std::size_t>(length));
            for (int i = 0; i < length; ++i)
                ir[static_cast<std::size_t>(i)] =
                    uniform(random) * std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(length));
            samples.push_back(std::move(ir));
            grid.irs[cell] = samples.back().data();
            grid.irLengths[cell] = length;
        }
    }
};

RadialIR4DKernelRequest requestAt(const RadialIR4DGrid& grid, float planeX, float planeY, float rate)
{
    RadialIR4DPosition position(400.0f, 0.0f, 0.0f);
    position.setPlanePosition(planeX, planeY);
    position.z = 0.3f;
    position.w = 0.6f;
    position.refresh(grid);
    RadialIR4DKernelRequest request;
    position.fillRequest(&grid, request);
    request.sampleRate = rate;
    return request;
}

std::vector<float> noise(int n)
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// One IR refresh: blend of 16 IRs × 2048 samples, 44.1 → 48 kHz. Arg 1 adds building the convolver
// that the chain would take over (what one rebuild costs in total, off the audio thread).
void BM_CabinetIRRefresh(benchmark::State& state)
{
    bool const withConvolver = state.range(0) != 0;
    BenchGrid grid(2048, 44100.0f);
    RadialIR4DKernelBuilder builder;
    SwappableFFTConvolver convolution;
    RadialIR4DKernelRequest const request = requestAt(grid.grid, 0.3f, -0.4f, 48000.0f);
    builder.build(request); // buffers are grown once
    for (auto _ : state)
    {
        builder.build(request);
        if (withConvolver)
            convolution.setKernel(builder.getKernel(), builder.getKernelLength());
        benchmark::DoNotOptimize(builder.getKernel());
    }
    state.counters["kernel_length"] = builder.getKernelLength();
}
BENCHMARK(BM_CabinetIRRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The velvet-noise late-reflection processor (400 ms, 16000 pulses per second, decay 0.23 at
// 48 kHz, dry 1 and wet 0.5) per sample, at host blocks of 64 and 512.
void BM_VelvetNoisePerSample(benchmark::State& state)
{
    int const block = static_cast<int>(state.range(0));
    VelvetNoiseReverbProcessor<float> velvet("Late Reflections", 48000.0f);
    velvet.setBlockSize(block);
    auto buffer = noise(block);
    for (auto _ : state)
    {
        velvet.processMono(buffer.data(), buffer.data(), block);
        for (auto& x : buffer)
            x *= 0.5f; // keep the level bounded
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
}
BENCHMARK(BM_VelvetNoisePerSample)->Arg(64)->Arg(512);

// One positional cabinet at 48 kHz, block 64, mono to stereo, with a 2048-sample grid at 44.1 kHz,
// late reflections on ("Late Reflections" 1) and the peak sections running, outside a microphone
// fade (one core runs; a fade runs both for 200 ms). The counter core_fraction is the share of one
// CPU core that real-time processing takes.
void BM_CabinetInstanceAt48k(benchmark::State& state)
{
    int const block = 64;
    float const rate = 48000.0f;
    BenchGrid grid(2048, 44100.0f);
    Ombrel4 cabinet(&grid.grid, rate);
    cabinet.setBlockSize(block);
    cabinet.setParameterValueInRange(Ombrel4ParameterTable::Peak1Gain, 3.0f);
    cabinet.setParameterValue(Ombrel4ParameterTable::LateReflections, 1.0f);

    auto input = noise(block);
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    for (auto _ : state)
    {
        cabinet.processMonoToStereo(input.data(), left.data(), right.data(), block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * block);
    // Seconds of CPU per second of audio.
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CabinetInstanceAt48k);

} // namespace
