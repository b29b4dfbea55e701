// The amplifier model at the rig's rate: 4x oversampled 44.1 kHz (176.4 kHz).
//
//   BM_AmplifierStereoPair/<channel>/<wide>  two instances (left and right side), head mode, a
//       plucked DI (82–330 Hz, 0.3 V peak) in host blocks of 512 (2048 samples at the oversampled
//       rate). Items are oversampled samples per channel; core_fraction is the share of one core
//       the pair needs in real time (time per second of audio). wide:1 runs the channel cores on
//       their AVX2 build (what a processor with AVX2 runs; skipped without AVX2), wide:0 on the
//       baseline (SSE2) build.
//   BM_AmplifierCircuit/<channel>/<mode>/<wide>  one instance, per oversampled sample, by circuit
//       mode.
//   BM_AmplifierSilence      one instance in head mode on silence (Lead channel).
//   BM_AmplifierControlMove  a tone-stack or power-stage control move plus the block it lands in
//       (recomputation, hand-over and re-factorisation on the audio thread), against a baseline.
//   BM_AmplifierConstruction building one amplifier (the power-tube tables already exist).
//   BM_AmplifierRenderDI     a 4 s DI at 44.1 kHz through the oversampler (up 4x, down) and a
//       stereo pair, for listening: with TAVREL_AMP_RENDER=<path.wav> set, the last render is
//       written there as a 32-bit float stereo WAV at 44.1 kHz.

#include <benchmark/benchmark.h>

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_audio/bench/BenchInput.h"
#include "tavrel_dsp/oversampling/PolyphaseIIROversampler.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Tavrel::BrevantiLumoOverdrive;
using Amp = BrevantiLumoOverdrive;
using P = Amp::Parameters;

constexpr double hostRate = 44100.0;
constexpr int factor = 4;
constexpr float rate = static_cast<float>(hostRate * factor);
constexpr int hostBlock = 512;
constexpr int block = hostBlock * factor;

std::unique_ptr<Amp> makeAmp(float channel, bool wide = Amp::LeadCore::wideInstructionsSupported())
{
    flushDenormals();
    auto amp = std::make_unique<Amp>("Amp", static_cast<float>(hostRate));
    amp->setSampleRate(rate);
    amp->setBlockSize(block);
    amp->setParameterValue(P::Channel, channel);
    amp->setWideInstructions(wide);
    return amp;
}

/** False (and the benchmark skipped) when the AVX2 build is asked for on a processor without it. */
bool wideAvailable(benchmark::State& state, bool wide)
{
    if (wide && !Amp::LeadCore::wideInstructionsSupported())
    {
        state.SkipWithError("this processor has no AVX2");
        return false;
    }
    return true;
}

const std::vector<double>& pluckedDI()
{
    static const std::vector<double> x = AmplifierTestSignals::pluckedGuitar(rate, 2.0, 0.3);
    return x;
}

void BM_AmplifierStereoPair(benchmark::State& state)
{
    const float channel = static_cast<float>(state.range(0));
    const bool wide = state.range(1) != 0;
    if (!wideAvailable(state, wide))
        return;
    auto left = makeAmp(channel, wide);
    auto right = makeAmp(channel, wide);
    const std::vector<double>& x = pluckedDI();
    std::vector<double> l(block), r(block);
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + block > x.size())
            position = 0;
        left->processMono(const_cast<double*>(x.data() + position), l.data(), block);
        // The right side gets the same DI a little later, as a second take would.
        const std::size_t other = (position + 4410) % (x.size() - block);
        right->processMono(const_cast<double*>(x.data() + other), r.data(), block);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        position += block;
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AmplifierStereoPair)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"lead", "wide"})
    ->Unit(benchmark::kMicrosecond);

void BM_AmplifierCircuit(benchmark::State& state)
{
    const bool wide = state.range(2) != 0;
    if (!wideAvailable(state, wide))
        return;
    auto amp = makeAmp(static_cast<float>(state.range(0)), wide);
    amp->setParameterValue(P::Circuit, static_cast<float>(state.range(1)) / 2.0f);
    const std::vector<double>& x = pluckedDI();
    std::vector<double> y(block);
    std::size_t position = 0;
    for (auto _ : state)
    {
        if (position + block > x.size())
            position = 0;
        amp->processMono(const_cast<double*>(x.data() + position), y.data(), block);
        benchmark::DoNotOptimize(y.data());
        position += block;
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_AmplifierCircuit)
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {1, 0}})
    ->ArgNames({"lead", "mode", "wide"})
    ->Unit(benchmark::kMicrosecond);

void BM_AmplifierSilence(benchmark::State& state)
{
    auto amp = makeAmp(1.0f);
    std::vector<double> x(block, 0.0), y(block);
    for (auto _ : state)
    {
        amp->processMono(x.data(), y.data(), block);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_AmplifierSilence)->Unit(benchmark::kMicrosecond);

// Argument: the control moved (Treble for a tone stack, Feedback for the power stage, -1 for no
// move: the baseline). Each move is followed by one host block of the circuit it affects
// (preamplifier, or power amplifier alone) on silence, which takes the hand-over, re-factorises
// and runs any crossfade; the move costs the difference to the baseline of the same circuit.
void BM_AmplifierControlMove(benchmark::State& state)
{
    const int parameter = static_cast<int>(state.range(0));
    const bool preamp = state.range(1) != 0;
    auto amp = makeAmp(1.0f);
    amp->setParameterValue(P::Circuit, preamp ? 0.5f : 1.0f);
    std::vector<double> x(block, 0.0), y(block);
    float v = 0.3f;
    for (auto _ : state)
    {
        v = v > 0.7f ? 0.3f : v + 0.01f;
        if (parameter >= 0)
            amp->setParameterValue(parameter, v);
        amp->processMono(x.data(), y.data(), block);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AmplifierControlMove)
    ->Args({P::Treble, 1})
    ->Args({-1, 1})
    ->Args({P::Feedback, 0})
    ->Args({-1, 0})
    ->ArgNames({"parameter", "preamp"})
    ->Unit(benchmark::kMicrosecond);

void BM_AmplifierConstruction(benchmark::State& state)
{
    makeAmp(1.0f); // the power-tube tables are built once per process
    for (auto _ : state)
    {
        auto amp = std::make_unique<Amp>("Amp", static_cast<float>(hostRate));
        benchmark::DoNotOptimize(amp.get());
    }
}
BENCHMARK(BM_AmplifierConstruction)->Unit(benchmark::kMillisecond);

//==================================================================================================
// Render for listening

using Oversampler = Tavrel::PolyphaseIIROversampler<double>;

Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> oversamplerPrototypes()
{
    const Tavrel::PolyphaseIIRPrototype<double> p[] = {{0.01, 0.0, 8}, {0.025, 0.0, 4}, {0.05, 0.0, 2}};
    return Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>>(p);
}

void put32(std::FILE* f, std::uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, std::uint16_t v)
{
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

/** A 32-bit float stereo WAV, written to a temporary file beside the target and renamed over it
    only when complete. Returns false (leaving any old file) when something failed. */
bool writeWav(const std::string& path, const std::vector<double>& l, const std::vector<double>& r, int sampleRate)
{
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr)
        return false;
    const std::uint32_t frames = static_cast<std::uint32_t>(l.size());
    const std::uint32_t dataBytes = frames * 2u * 4u;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36u + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16u);
    put16(f, 3u); // IEEE float
    put16(f, 2u);
    put32(f, static_cast<std::uint32_t>(sampleRate));
    put32(f, static_cast<std::uint32_t>(sampleRate) * 8u);
    put16(f, 8u);
    put16(f, 32u);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i)
    {
        const float s[2] = {static_cast<float>(l[i]), static_cast<float>(r[i])};
        std::fwrite(s, sizeof(float), 2, f);
    }
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok)
    {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void BM_AmplifierRenderDI(benchmark::State& state)
{
    // Left: Crunch, right: Lead, equal settings otherwise.
    const std::vector<double> di = AmplifierTestSignals::pluckedGuitar(hostRate, 4.0, 0.3);
    std::vector<double> l, r;
    for (auto _ : state)
    {
        auto crunch = makeAmp(0.0f);
        auto lead = makeAmp(1.0f);
        Oversampler oversampler(oversamplerPrototypes());
        oversampler.setOversamplingFactor(factor);
        oversampler.setBlockSize(hostBlock);
        l = di;
        r = di;
        for (std::size_t i = 0; i < di.size(); i += hostBlock)
        {
            const int n = static_cast<int>(std::min<std::size_t>(hostBlock, di.size() - i));
            oversampler.processStereo(l.data() + i, r.data() + i, l.data() + i, r.data() + i, n, *crunch, *lead);
        }
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(di.size()));
    state.counters["crunch_rms"] = AmplifierTestSignals::rms(l, l.size() / 4);
    state.counters["lead_rms"] = AmplifierTestSignals::rms(r, r.size() / 4);
    state.counters["crunch_dc"] = AmplifierTestSignals::mean(l, l.size() / 4);
    state.counters["lead_dc"] = AmplifierTestSignals::mean(r, r.size() / 4);
    state.counters["finite"] = AmplifierTestSignals::allFinite(l) && AmplifierTestSignals::allFinite(r) ? 1 : 0;
    if (const char* path = std::getenv("TAVREL_AMP_RENDER"))
        if (!writeWav(path, l, r, static_cast<int>(hostRate)))
            state.SkipWithError("the render could not be written");
}
BENCHMARK(BM_AmplifierRenderDI)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
