// The main chain at 48 kHz in 128-sample blocks with the amplifier in its slot and one cabinet
// heard (balance at cabinet 1 in blend mode; pan mode always runs both), per routing and cabinet
// mode; and the oversampling wrapper's own cost per factor with copying inner processors.
// core_fraction is the share of one core needed in real time; allocs counts heap allocations
// inside the timed loop.

#include <benchmark/benchmark.h>

#include "Source/core/SarvikAudioProcessor.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "tavrel_audio/processors/PolyphaseIIROversamplerWrapper.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{

constexpr float hostRate = 48000.0f;
constexpr int block = 128;

// Sets the flush-to-zero and denormals-are-zero bits of the SSE control register, so that decaying
// tails do not slow the arithmetic and distort the timing. The register belongs to the calling
// thread, so each benchmark calls this itself.
void flushDenormals()
{
#if defined(__SSE__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

/** A cabinet of 2048-sample decaying-noise responses, as long as a real close-miked one. */
class BenchCabinets : public SarvikCabinetSource
{
public:
    BenchCabinets() : grid(2, 2, 2, 2, length, hostRate), responses(16 * length)
    {
        // The fixed seed gives the same responses on every run of a build, which keeps timings
        // comparable.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        // The envelope falls by a factor e every 300 samples; at the last sample, 2047, it is
        // about 0.001, so the response has faded out before it is cut.
        for (int cell = 0; cell < 16; ++cell)
            for (int i = 0; i < length; ++i)
                responses[cell * length + i] = noise(random) * std::exp(-static_cast<float>(i) / 300.0f) * 0.1f;
        // Numbers the cells in loop order, with w running fastest: ring 1, sector 0, z 1, w 0 is
        // cell 10 and starts at sample 20480.
        int cell = 0;
        for (int ring = 0; ring < 2; ++ring)
            for (int sector = 0; sector < 2; ++sector)
                for (int z = 0; z < 2; ++z)
                    for (int w = 0; w < 2; ++w)
                        grid.setIR(responses.data() + length * cell++, ring, sector, z, w);
    }

    bool containsCabinet(Tavrel::String const& name) const override { return name.equals("Bench"); }
    // One name and one index: both cabinet positions of the chain resolve to the same grid.
    int getCabinetIndex(Tavrel::String const& name) const override { return containsCabinet(name) ? 0 : -1; }
    Tavrel::Result loadCabinet(int) override { return Tavrel::Result(true, "OK"); }
    Tavrel::RadialIR4DGrid const* getCabinetGrid(int) override { return &grid; }
    Tavrel::SpeakerReactiveLoad getCabinetLoad(int) override { return SarvikAudioProcessor::defaultSpeakerLoad(); }
    Tavrel::RadialIR4DGrid const* getTransparentGrid() const override { return &getSharedTransparentGrid(); }

private:
    static constexpr int length = 2048;
    Tavrel::RadialIR4DGrid grid;
    std::vector<float> responses;
};

// Holds two separate processors of the same model, so each side of a stereo signal can have its
// own state.
class Amplifier : public SarvikModule::Instance
{
public:
    Amplifier()
        : SarvikModule::Instance(Sarvik::ModelTable::BrevantiLumoOverdrive, nullptr,
                                 new Tavrel::BrevantiLumoOverdrive("Amp", 44100.0f),
                                 new Tavrel::BrevantiLumoOverdrive("Amp", 44100.0f))
    {}
};

// A 110 Hz sine whose envelope starts again every 48000 samples, like a string plucked once a
// second. It decays from 0.2 to about 0.018 before the next pluck, so the amplifier sees loud and
// quiet passages. A second holds 110 whole cycles, so the phase runs on smoothly at each pluck.
std::vector<double> guitarLike(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            0.2 * std::sin(2.0 * M_PI * 110.0 * i / hostRate) * std::exp(-(i % 48000) / 20000.0);
    return x;
}

void report(benchmark::State& state, long long allocations)
{
    state.SetItemsProcessed(state.iterations() * block);
    // Iterations times block over rate is the seconds of audio made; the rate flag divides that by
    // the measured time and the invert flag turns it over. 1000 blocks are 2.67 s of audio, so 0.1
    // s of work reports 0.0375.
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / hostRate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocations);
}

// Arguments: routing (0 mono, 2 mono to stereo, 3 stereo), cabinet mode (0 blend, 1 pan).
void BM_MainChain(benchmark::State& state)
{
    flushDenormals();
    int const routing = static_cast<int>(state.range(0));
    bool const pan = state.range(1) != 0;
    BenchCabinets cabinets;
    SarvikAudioProcessor chain(cabinets, 44100.0f);
    chain.setSampleRate(hostRate);
    chain.setBlockSize(block);
    Amplifier amp;
    // The chain is given the address of a local object, which must stay alive until it is taken
    // out again below.
    chain.setProcessor(8, &amp);
    chain.setMetadataValue(SarvikAudioProcessor::Metadata::Cab1Model, Tavrel::Variant("Bench"));
    chain.setMetadataValue(SarvikAudioProcessor::Metadata::Cab2Model, Tavrel::Variant("Bench"));
    chain.setParameterValue(SarvikAudioProcessor::Parameters::CabsBalance, 0.0f);
    chain.setParameterValue(SarvikAudioProcessor::Parameters::CabsProcessingMode, pan ? 1.0f : 0.0f);

    std::vector<double> const x = guitarLike(48000 * 2);
    std::vector<double> inL(block), inR(block), outL(block), outR(block);
    std::size_t position = 0;
    auto step = [&] {
        // Goes back to the start when a full block no longer fits. The 96000 samples are exactly
        // 750 blocks, so nothing is skipped and the sine continues without a jump.
        if (position + block > x.size())
            position = 0;
        std::memcpy(inL.data(), x.data() + position, sizeof(double) * block);
        std::memcpy(inR.data(), x.data() + position, sizeof(double) * block);
        position += block;
        if (routing == 0)
            chain.processMono(inL.data(), outL.data(), block);
        else if (routing == 2)
            chain.processMonoToStereo(inL.data(), outL.data(), outR.data(), block);
        else
            chain.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), block);
    };
    // 200 blocks are 25600 samples, a little over half a second at 48 kHz.
    for (int i = 0; i < 200; ++i) // past the first fades and hand-overs
        step();
    // Read after the warm-up, so allocations made while the chain settles are not counted.
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        step();
        // Keeps the compiler from dropping the work as unused; with mono routing the right buffer
        // simply stays at zero.
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
    }
    report(state, allocationsSoFar() - before);
    // The amplifier was declared after the chain and so is destroyed before it; without this
    // removal the chain would be left with a pointer to a dead object.
    chain.removeProcessor(8);
}
// Pan mode is timed only for the two routings with stereo output.
BENCHMARK(BM_MainChain)
    ->Args({0, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({3, 0})
    ->Args({3, 1})
    ->ArgNames({"routing", "pan"})
    ->Unit(benchmark::kMicrosecond);

/** An inner processor that copies. */
class Copy : public Tavrel::SpecializedAudioProcessor<double>
{
public:
    Copy() : Tavrel::SpecializedAudioProcessor<double>(1, 1, hostRate) {}

protected:
    using Tavrel::SpecializedAudioProcessor<double>::onProcessMono;
    void onProcessMono(double* in, double* out, int n) override
    {
        // When called in place the result is already there, and memcpy must not be given
        // overlapping buffers.
        if (in != out)
            std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(n));
    }
};

// Argument: factor. Stereo, the chain's three stages.
void BM_OversamplerWrapperStereo(benchmark::State& state)
{
    flushDenormals();
    Tavrel::PolyphaseIIROversamplerWrapper<double> wrapper(SarvikAudioProcessor::Oversampling::prototypes(), hostRate);
    // One inner processor for each of the two channels.
    wrapper.addProcessor(std::make_unique<Copy>());
    wrapper.addProcessor(std::make_unique<Copy>());
    wrapper.setOversamplingFactor(static_cast<int>(state.range(0)));
    wrapper.setBlockSize(block);
    std::vector<double> l = guitarLike(block), r = guitarLike(block);
    // The wrapper is fully configured by now, so its set-up allocations stay out of the count.
    // There is no warm-up here: anything allocated by the first call is included.
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        // Runs in place, so each pass takes the previous pass's output as its input.
        wrapper.processStereo(l.data(), r.data(), l.data(), r.data(), block);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    report(state, allocationsSoFar() - before);
}
BENCHMARK(BM_OversamplerWrapperStereo)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("factor")
    ->Unit(benchmark::kMicrosecond);

} // namespace
