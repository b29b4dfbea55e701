// The application's front and back end around an empty main chain, at 48 kHz in 128-sample float
// blocks, per routing: tuner, transposer pairs (not shifting), noise gates, meters, the chain and the
// metronome (off), without the looper. core_fraction is the share of one core needed in real time;
// allocs counts the process's heap allocations inside the timed loop, those of helper threads
// included (BlockRoutingAllocationTest shows that the audio thread itself allocates nothing).

#include <benchmark/benchmark.h>

#include "Source/core/SarvikAudioProcessor.h"
#include "Source/core/SarvikBlockRouting.h"
#include "models/dynamics/NoiseGate.h"
#include "models/transposer/Transposer.h"
#include "models/utilities/GuitarTuner.h"
#include "models/utilities/Metronome.h"
#include "tavrel_audio/processors/StereoWrappers.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <cmath>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

constexpr float rate = 48000.0f;
constexpr int block = 128;

using Pair = Tavrel::SynchronizedSpecializedAudioProcessorStereoWrapper<double>;

Tavrel::AutoPointer<Pair::Instance, Tavrel::ObjectAllocator> transposer()
{
    return Tavrel::AutoPointer<Pair::Instance, Tavrel::ObjectAllocator>(new Tavrel::Transposer("Transposer", 44100.0f));
}

void prepare(Tavrel::AudioProcessor& p)
{
    p.setSampleRate(rate);
    p.setBlockSize(block);
}

// Argument: routing (0 MONO, 1 MONO/STEREO, 2 STEREO).
void BM_FrontAndBackEnd(benchmark::State& state)
{
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
    SarvikTransparentCabinetSource cabinets;
    SarvikAudioProcessor chain(cabinets, 44100.0f);
    Tavrel::GuitarTuner tuner("Guitar Tuner", 44100.0f);
    Tavrel::NoiseGate gateL("Noise Gate", 44100.0f), gateR("Noise Gate", 44100.0f);
    Tavrel::Metronome metronome("Metronome", 44100.0f);
    Pair pre(transposer(), transposer(), false);
    Pair post(transposer(), transposer(), false);
    Tavrel::PeakHolder<float> peak;
    Tavrel::PeakDetector<float> meters[4];
    for (Tavrel::AudioProcessor* p :
         std::initializer_list<Tavrel::AudioProcessor*>{&chain, &tuner, &gateL, &gateR, &metronome, &pre, &post})
        prepare(*p);
    metronome.setParameterValue(0, 0.0f);
    for (auto& m : meters)
        m.setSampleRate(rate);

    SarvikBlockRouting::Stages stages;
    stages.inputPeakHolder = &peak;
    stages.inputMeterLeft = &meters[0];
    stages.inputMeterRight = &meters[1];
    stages.outputMeterLeft = &meters[2];
    stages.outputMeterRight = &meters[3];
    stages.tuner = &tuner;
    stages.preTransposer = &pre;
    stages.noiseGateLeft = &gateL;
    stages.noiseGateRight = &gateR;
    stages.chain = &chain;
    stages.postTransposer = &post;
    stages.metronome = &metronome;

    int const routing = static_cast<int>(state.range(0));
    std::vector<float> L(block), R(block);
    long k = 0;
    auto step = [&] {
        for (int i = 0; i < block; ++i, ++k)
            L[i] = R[i] = 0.2f * std::sin(0.0144f * static_cast<float>(k % 48000));
        SarvikBlockRouting::process(stages, routing, 2.0f, 1.0f, L.data(), R.data(), 2, block, rate);
    };
    for (int i = 0; i < 200; ++i)
        step();
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        step();
        benchmark::DoNotOptimize(L.data());
        benchmark::DoNotOptimize(R.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocationsSoFar() - before);
}
BENCHMARK(BM_FrontAndBackEnd)->Arg(0)->Arg(1)->Arg(2)->ArgName("routing")->Unit(benchmark::kMicrosecond);

} // namespace
