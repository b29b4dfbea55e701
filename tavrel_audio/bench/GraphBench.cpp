// Cost of the composition layer:
// - the delay line per sample (block processing and a fractional tap);
// - the processor graph per node and block: a chain of N light processors run through the graph
//   against the same processors called one after the other ("per_node" is the time per node);
// - the crossfader of specialised processors and the crossfader of DSP objects, idle and during a
//   fade, against the bare instance, at 64-sample blocks. The ratio benchmarks time the bare and the
//   crossfaded instance in alternating batches, so that both see the same machine load:
//   "idle_over_bare" should stay within 1.05, "fading_over_bare" at most 2.2 (both instances run,
//   plus one curve evaluation per sample and the mix).
//
// The representative model is a stereo processor of the weight of the delay and chorus effects
// (a modulated delay read and four biquads per channel); the delay mixer is the lightest object the
// system crossfades, where the fixed costs weigh most.

#include "tavrel_audio/bench/BenchInput.h"
#include "tavrel_audio/processors/DelayMixer.h"
#include "tavrel_audio/processors/ProcessorCrossfader.h"
#include "tavrel_audio/processors/ProcessorGraph.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"
#include "tavrel_dsp/delay/DelayLine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Both partials are bounded, so the signal stays within plus or minus 0.75. It depends only on the
// index, so every call with the same n returns the same samples: left and right inputs are
// identical, and bare and crossfaded runs process the same data.
template <typename T>
std::vector<T> testSignal(int n)
{
    std::vector<T> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<T>(0.5 * std::sin(0.013 * i) + 0.25 * std::sin(0.31 * i));
    return x;
}

// ---- delay line --------------------------------------------------------------------------------------

template <typename T>
void BM_DelayLineBlock(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    Tavrel::DelayLine<T> line;
    // The delay is longer than the largest block registered below (512), so no block reads back
    // samples that it wrote itself.
    line.setDelayInSamples(4410);
    std::vector<T> in = testSignal<T>(n), out(static_cast<std::size_t>(n));
    for (auto _ : state)
    {
        line.process(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Items are samples, not blocks, so the rates for 64 and 512 can be compared directly; a
    // difference between them shows the fixed cost of each call.
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("per sample: items");
}
BENCHMARK_TEMPLATE(BM_DelayLineBlock, float)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_DelayLineBlock, double)->Arg(64)->Arg(512);

template <typename T>
void BM_DelayLineFractionalTap(benchmark::State& state)
{
    Tavrel::DelayLine<T> line;
    line.setDelayInSamples(2000);
    std::vector<T> in = testSignal<T>(512);
    T sink = T(0);
    for (auto _ : state)
    {
        for (int i = 0; i < 512; ++i)
        {
            // The sample is written before the tap is read, the same order as in EffectModel's
            // inner loop.
            line.process(in[static_cast<std::size_t>(i)]);
            // The tap runs from 100.25 to 100.25 + 0.5 * 511 = 355.75 samples, well inside the
            // 2000 set above. The fraction alternates between .25 and .75 and is never zero, so
            // every read really falls between two samples.
            sink += line.getFractional(static_cast<T>(100.25 + 0.5 * i));
        }
        // The sum is the only use of the tapped values; without this the compiler could drop the
        // reads.
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK_TEMPLATE(BM_DelayLineFractionalTap, float);
BENCHMARK_TEMPLATE(BM_DelayLineFractionalTap, double);

// ---- crossfader of DSP objects ----------------------------------------------------------------------

using Mixer = Tavrel::DelayMixer<float>;
using MixerCrossfader = Tavrel::ProcessorCrossfader<Mixer, float>;

// Builds two identically constructed mixers, so that the cost does not depend on which of them is
// running. The bare benchmarks repeat the same constructor arguments, mix and fractional setting
// by hand; a change here has to be made there too, or the ratios compare different work.
std::unique_ptr<MixerCrossfader> makeMixerCrossfader(float fadeMs)
{
    auto crossfader = std::make_unique<MixerCrossfader>(Tavrel::AutoPointer<Mixer>(new Mixer(44100.0f, 882, 441)),
                                                        Tavrel::AutoPointer<Mixer>(new Mixer(44100.0f, 882, 441)),
                                                        fadeMs, Tavrel::ScaleType::Linear);
    // The delay can be set in two units, and both parameters are registered as crossfaded. Mix is
    // not registered, so setting it below is not a request for a fade.
    crossfader->addCrossfadedParameter(Mixer::Parameters::DelayMilliseconds);
    crossfader->addCrossfadedParameter(Mixer::Parameters::DelaySamples);
    crossfader->setParameter(Mixer::Parameters::Mix, 0.5f);
    crossfader->setBlockSize(64);
    // The fractional setting is made on the instances themselves rather than through the
    // crossfader, so each of the two needs its own call. With only one set, the two sides of a
    // fade would do different work.
    crossfader->getActive().setFractionalDelay(true);
    crossfader->getStandby().setFractionalDelay(true);
    return crossfader;
}

void BM_DelayMixerBare(benchmark::State& state)
{
    // Held the way an owner holds it, through a pointer, as the crossfader does.
    auto mixer = std::make_unique<Mixer>(44100.0f, 882, 441);
    mixer->setFractionalDelay(true);
    mixer->setParameter(Mixer::Parameters::Mix, 0.5f);
    Tavrel::DelayLine<float>* line = mixer.get();
    // Hides from the optimiser which object the pointer refers to, so that the call in the loop
    // cannot be resolved to DelayMixer at compile time and inlined.
    benchmark::DoNotOptimize(line);
    std::vector<float> in = testSignal<float>(64), out(64);
    for (auto _ : state)
    {
        line->process(in.data(), out.data(), 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DelayMixerBare);

void BM_DelayMixerCrossfaderIdle(benchmark::State& state)
{
    // The loop never sets a crossfaded parameter, so the fade length has no influence on this
    // result.
    auto crossfader = makeMixerCrossfader(10.0f);
    std::vector<float> in = testSignal<float>(64), out(64);
    for (auto _ : state)
    {
        crossfader->process(in.data(), out.data(), 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DelayMixerCrossfaderIdle);

void BM_DelayMixerCrossfaderFading(benchmark::State& state)
{
    // A long fade, restarted with a new delay whenever it ends, so that nearly every block fades.
    auto crossfader = makeMixerCrossfader(2000.0f);
    std::vector<float> in = testSignal<float>(64), out(64);
    float delay = 5.0f;
    for (auto _ : state)
    {
        // At 44100 Hz a 2000 ms fade is 88200 samples, or about 1379 blocks of 64, so the cost of
        // starting a fade is spread thinly over the blocks that run it.
        if (!crossfader->isCrossfading())
        {
            // Toggling makes each published delay differ from the last one; the first pass goes
            // from 5 to 7. The exact comparison is sound because the variable only ever holds one
            // of these two literals.
            delay = delay == 5.0f ? 7.0f : 5.0f;
            crossfader->setParameter(Mixer::Parameters::DelayMilliseconds, delay);
        }
        crossfader->process(in.data(), out.data(), 64);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DelayMixerCrossfaderFading);

// ---- processors ---------------------------------------------------------------------------------------

using Processor = Tavrel::ProgrammableSpecializedAudioProcessor<double>;

/** The lightest useful processor: a gain (parameter 0). */
class GainProcessor : public Processor
{
public:
    // The chain benchmarks process in place, so the gain is applied again in every iteration. A
    // gain of exactly 1.0 keeps the level, a smaller one would let the signal die away and a
    // larger one would grow it without limit; keep this in mind when changing the default or the
    // range.
    GainProcessor() : Processor("Gain", 1, 2, 2, 44100.0f)
    {
        registerParameter(0, "Gain", 0.5f, Tavrel::Range<float>(0.0f, 2.0f));
        // Called from this constructor's body, after the registration, so a virtual hook reached
        // from here is already this class's override and the members have their initial values.
        reloadProgram();
    }

protected:
    // There is only one parameter, so the index is ignored. The mapped value is cached as a
    // double, which keeps parameter lookups out of the sample loop.
    void onParameterValueChange(int, float) override { gain = getParameterValueInRange(0); }

    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        // Each input sample is read before the same index of its own channel is written, so inL
        // may equal outL and inR may equal outR, as the chain benchmarks have it. Crossed buffers,
        // such as outL equal to inR, would not work.
        for (int i = 0; i < n; ++i)
        {
            outL[i] = inL[i] * gain;
            outR[i] = inR[i] * gain;
        }
    }

private:
    double gain = 1.0;
};

/** A stereo effect of the delay and chorus weight: per channel a delay line read at a slowly
    modulated fractional position (parameter 0, the delay time, is the crossfaded one), mixed with the
    dry signal and through four biquads. */
class EffectModel : public Processor
{
public:
    // The longest tap is 20 ms * 44.1 * 1.1 (the peak of the modulation) = 970.2 samples, and the
    // lines have to hold at least that. Check the line sizes before raising the upper end of the
    // Time range or the modulation depth.
    EffectModel() : Processor("Effect", 2, 2, 2, 44100.0f), lines{{44100.0f, 4096, 2048}, {44100.0f, 4096, 2048}}
    {
        // The default 0.25 lies outside the range of 1 to 20 ms, so registered values are
        // normalised positions in the range and not milliseconds. keepFading() publishes its 0.3
        // and 0.6 on the same scale.
        registerParameter(0, "Time", 0.25f, Tavrel::Range<float>(1.0f, 20.0f));
        registerParameter(1, "Mix", 0.5f, Tavrel::Range<float>(0.0f, 1.0f));
        reloadProgram();
    }

protected:
    void onParameterValueChange(int index, float) override
    {
        // The factor 44.1 is samples per millisecond at the 44100 Hz given to the constructor, so
        // the two belong together: 10 ms becomes 441 samples. Mix already has the range 0 to 1 and
        // is used without mapping.
        if (index == 0)
            delaySamples = getParameterValueInRange(0) * 44.1;
        else
            mix = getParameterValue(1);
    }

    void onMemoryReset() override
    {
        // Clears the audio history only. The delay time and the mix come from parameters and
        // survive a reset.
        for (auto& line : lines)
            line.resetMemory();
        for (auto& channel : state)
            for (auto& section : channel)
                section[0] = section[1] = 0.0;
        phase = 0.0;
    }

    void onMemoryCopy(Tavrel::AudioComponent const& other) override
    {
        // The cast is unchecked, so the other component must be an EffectModel;
        // makeEffectCrossfader() meets this by pairing two of them. Delay lines, filter states and
        // modulation phase are taken over, but not delaySamples and mix, because the two sides of
        // a fade are meant to differ in their parameters.
        auto const& o = static_cast<EffectModel const&>(other);
        for (int c = 0; c < 2; ++c)
            lines[c].copyMemory(o.lines[c], true);
        // Here state is a member array and not a pointer, so sizeof covers all 2 * 4 * 2 values.
        std::memcpy(state, o.state, sizeof state);
        phase = o.phase;
    }

    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        double* const ins[2] = {inL, inR};
        double* const outs[2] = {outL, outR};
        // The channels are rendered one after the other, so both must start from the same phase to
        // be modulated alike. The member is therefore written back only after the second channel.
        double const startPhase = phase;
        for (int c = 0; c < 2; ++c)
        {
            double p = startPhase;
            for (int i = 0; i < n; ++i)
            {
                // The input is copied before the output is written, so each channel may be
                // processed in place. The left output is complete before any right input is read,
                // however, so outL must not share memory with inR.
                double const x = ins[c][i];
                lines[c].process(x);
                p += 0.0001;
                // The fractional part of p is a sawtooth with a period of 10000 samples, which
                // sweeps the delay from its nominal value up to 1.1 times that and then jumps
                // back. With 200 samples the tap moves from 200 to 220. Taking the fraction for
                // each sample handles a wrap in the middle of a block.
                double const d = delaySamples * (1.0 + 0.1 * (p - std::floor(p)));
                double y = (1.0 - mix) * x + mix * lines[c].getFractional(d);
                for (int k = 0; k < 4; ++k)
                {
                    // One biquad in transposed direct form II. z[0] needs the old z[1], so z[1]
                    // must be updated last. Each section's output is the next one's input, so the
                    // four cannot be reordered or run independently.
                    double* const z = state[c][k];
                    double const out = b0 * y + z[0];
                    z[0] = b1 * y - a1 * out + z[1];
                    z[1] = b2 * y - a2 * out;
                    y = out;
                }
                outs[c][i] = y;
            }
            // Storing only the fraction keeps the phase in [0, 1), so it does not lose precision
            // however long the benchmark runs. With n = 0 the phase is unchanged.
            if (c == 1)
                phase = p - std::floor(p);
        }
    }

private:
    // The gain at DC is (0.2 + 0.4 + 0.2) / (1 - 0.3 + 0.1) = 1, so four sections in a row keep
    // the level of slow signals. The poles have magnitude sqrt(0.1), about 0.32, so the filters
    // are stable and settle within a few samples.
    static constexpr double b0 = 0.2, b1 = 0.4, b2 = 0.2, a1 = -0.3, a2 = 0.1;
    Tavrel::DelayLine<double> lines[2];
    // Indexed by channel, biquad section and delay element.
    double state[2][4][2] = {};
    double delaySamples = 200.0;
    double mix = 0.5;
    double phase = 0.0;
};

void BM_GraphChain(benchmark::State& state)
{
    flushDenormals();
    int const nodes = static_cast<int>(state.range(0));
    // The graph receives raw pointers while this vector keeps the ownership. It is declared before
    // the graph and so destroyed after it, which keeps the nodes alive for the graph's whole life.
    std::vector<std::unique_ptr<GainProcessor>> processors;
    for (int i = 0; i < nodes; ++i)
        processors.push_back(std::make_unique<GainProcessor>());
    Tavrel::ProgrammableSpecializedAudioProcessorGraph<double> graph(2, 2, 44100.0f);
    for (int i = 0; i < nodes; ++i)
        graph.insertProcessor(i, processors[static_cast<std::size_t>(i)].get());
    graph.setBlockSize(64);
    std::vector<double> l = testSignal<double>(64), r = testSignal<double>(64);
    for (auto _ : state)
    {
        // Input and output are the same buffers, so each iteration processes the result of the one
        // before. The direct chain does the same, which keeps the two comparable.
        graph.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        benchmark::ClobberMemory();
    }
    // The flags multiply the node count by the iterations, divide by the elapsed time and invert
    // the result, giving seconds per node and block. If a block through 16 nodes takes 800 ns, the
    // counter shows 50 ns. Any fixed cost of the graph is shared among the nodes, so it shows most
    // at N = 1.
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GraphChain)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

void BM_DirectChain(benchmark::State& state)
{
    flushDenormals();
    int const nodes = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<GainProcessor>> processors;
    // Calls go through base class pointers, so the loop pays for the same processStereo() entry
    // point that any caller of a Processor uses.
    std::vector<Processor*> chain;
    for (int i = 0; i < nodes; ++i)
    {
        processors.push_back(std::make_unique<GainProcessor>());
        processors.back()->setBlockSize(64);
        chain.push_back(processors.back().get());
    }
    std::vector<double> l = testSignal<double>(64), r = testSignal<double>(64);
    for (auto _ : state)
    {
        for (Processor* p : chain)
            p->processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        benchmark::ClobberMemory();
    }
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectChain)->Arg(1)->Arg(4)->Arg(8)->Arg(16);

using EffectCrossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;

std::unique_ptr<EffectCrossfader> makeEffectCrossfader(float fadeMs)
{
    // Both instances must be of the same type, since EffectModel::onMemoryCopy() casts its
    // argument without a check.
    auto crossfader = std::make_unique<EffectCrossfader>(Tavrel::AutoPointer<Processor>(new EffectModel()),
                                                         Tavrel::AutoPointer<Processor>(new EffectModel()), fadeMs,
                                                         Tavrel::ScaleType::Linear);
    crossfader->addCrossfadedParameter(0);
    crossfader->setBlockSize(64);
    return crossfader;
}

/** Keeps a fade running: whenever one ends, a new delay time is published. */
void keepFading(EffectCrossfader& crossfader, float& value)
{
    if (!crossfader.isCrossfading())
    {
        // The first call turns the callers' initial 0.3 into 0.6, which also differs from the
        // registered default of 0.25, so the very first block already has a change to fade to.
        value = value == 0.3f ? 0.6f : 0.3f;
        crossfader.setParameterValue(0, value);
    }
}

void BM_EffectBare(benchmark::State& state)
{
    flushDenormals();
    auto effect = std::make_unique<EffectModel>();
    effect->setBlockSize(64);
    Processor* p = effect.get();
    benchmark::DoNotOptimize(p);
    // The outputs are separate from the inputs, so every iteration processes the same input block,
    // unlike in the chain benchmarks.
    std::vector<double> l = testSignal<double>(64), r = testSignal<double>(64), outL(64), outR(64);
    for (auto _ : state)
    {
        p->processStereo(l.data(), r.data(), outL.data(), outR.data(), 64);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_EffectBare);

void BM_EffectCrossfaderIdle(benchmark::State& state)
{
    flushDenormals();
    // Nothing in the loop publishes a new delay time, so the fade length is not exercised here; it
    // merely matches the fading benchmark.
    auto crossfader = makeEffectCrossfader(400.0f);
    std::vector<double> l = testSignal<double>(64), r = testSignal<double>(64), outL(64), outR(64);
    for (auto _ : state)
    {
        crossfader->processStereo(l.data(), r.data(), outL.data(), outR.data(), 64);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_EffectCrossfaderIdle);

void BM_EffectCrossfaderFading(benchmark::State& state)
{
    flushDenormals();
    auto crossfader = makeEffectCrossfader(400.0f);
    std::vector<double> l = testSignal<double>(64), r = testSignal<double>(64), outL(64), outR(64);
    float value = 0.3f;
    for (auto _ : state)
    {
        // Checked before each block, so a finished fade is followed at once by the next. At 44100
        // Hz, 400 ms are 17640 samples, about 276 blocks per fade.
        keepFading(*crossfader, value);
        crossfader->processStereo(l.data(), r.data(), outL.data(), outR.data(), 64);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_EffectCrossfaderFading);

/** Bare, idle and fading in alternating batches of 64 blocks of 64 samples. */
void BM_EffectCrossfaderRatios(benchmark::State& state)
{
    flushDenormals();
    auto bare = std::make_unique<EffectModel>();
    bare->setBlockSize(64);
    Processor* p = bare.get();
    benchmark::DoNotOptimize(p);
    // Two separate crossfaders are needed: a single one would carry its running fade into the idle
    // batch.
    auto idle = makeEffectCrossfader(400.0f);
    auto fading = makeEffectCrossfader(400.0f);
    float value = 0.3f;
    std::vector<double> l = testSignal<double>(64), r = testSignal<double>(64), outL(64), outR(64);
    double bareSeconds = 0.0, idleSeconds = 0.0, fadingSeconds = 0.0;
    // Each clock reading is spread over 64 blocks, or 4096 samples, so its own cost hardly enters
    // the ratio. Larger batches would weaken the interleaving, smaller ones would give the clock
    // more weight.
    constexpr int batch = 64;
    for (auto _ : state)
    {
        auto const t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; ++b)
            p->processStereo(l.data(), r.data(), outL.data(), outR.data(), 64);
        // Makes the compiler treat the buffers as observed here, so the stores of a batch are not
        // moved beyond the clock reading that ends it.
        benchmark::ClobberMemory();
        auto const t1 = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; ++b)
            idle->processStereo(l.data(), r.data(), outL.data(), outR.data(), 64);
        benchmark::ClobberMemory();
        auto const t2 = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; ++b)
        {
            // Inside the timed section on purpose or not, the cost of publishing a value counts
            // towards the fading time. A fade of about 276 blocks spans more than four batches.
            keepFading(*fading, value);
            fading->processStereo(l.data(), r.data(), outL.data(), outR.data(), 64);
        }
        benchmark::ClobberMemory();
        auto const t3 = std::chrono::steady_clock::now();
        bareSeconds += std::chrono::duration<double>(t1 - t0).count();
        idleSeconds += std::chrono::duration<double>(t2 - t1).count();
        fadingSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    // A ratio of summed times, not a mean of ratios per batch, so one disturbed short batch cannot
    // dominate. With 10 ms bare and 21 ms fading the counter shows 2.1. The guard yields 0 instead
    // of dividing by zero if no time was measured. The benchmark's own time column covers all
    // three batches together.
    state.counters["idle_over_bare"] = bareSeconds > 0.0 ? idleSeconds / bareSeconds : 0.0;
    state.counters["fading_over_bare"] = bareSeconds > 0.0 ? fadingSeconds / bareSeconds : 0.0;
}
BENCHMARK(BM_EffectCrossfaderRatios);

/** The same for the delay mixer under the crossfader of DSP objects. */
void BM_DelayMixerCrossfaderRatios(benchmark::State& state)
{
    // Set up by hand to match makeMixerCrossfader(): the same constructor arguments, mix and
    // fractional reading.
    auto bareMixer = std::make_unique<Mixer>(44100.0f, 882, 441);
    bareMixer->setFractionalDelay(true);
    bareMixer->setParameter(Mixer::Parameters::Mix, 0.5f);
    Tavrel::DelayLine<float>* line = bareMixer.get();
    benchmark::DoNotOptimize(line);
    auto idle = makeMixerCrossfader(10.0f);
    // Only this instance ever fades. At about 1379 blocks, one fade lasts more than 21 batches, so
    // most fading batches contain no restart.
    auto fading = makeMixerCrossfader(2000.0f);
    float delay = 5.0f;
    std::vector<float> in = testSignal<float>(64), out(64);
    double bareSeconds = 0.0, idleSeconds = 0.0, fadingSeconds = 0.0;
    constexpr int batch = 64;
    for (auto _ : state)
    {
        auto const t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; ++b)
            line->process(in.data(), out.data(), 64);
        benchmark::ClobberMemory();
        auto const t1 = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; ++b)
            idle->process(in.data(), out.data(), 64);
        benchmark::ClobberMemory();
        auto const t2 = std::chrono::steady_clock::now();
        for (int b = 0; b < batch; ++b)
        {
            // Same toggle as in BM_DelayMixerCrossfaderFading; it is inside the timed section, so
            // the check for each block and the occasional restart are part of the fading time.
            if (!fading->isCrossfading())
            {
                delay = delay == 5.0f ? 7.0f : 5.0f;
                fading->setParameter(Mixer::Parameters::DelayMilliseconds, delay);
            }
            fading->process(in.data(), out.data(), 64);
        }
        benchmark::ClobberMemory();
        auto const t3 = std::chrono::steady_clock::now();
        bareSeconds += std::chrono::duration<double>(t1 - t0).count();
        idleSeconds += std::chrono::duration<double>(t2 - t1).count();
        fadingSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["idle_over_bare"] = bareSeconds > 0.0 ? idleSeconds / bareSeconds : 0.0;
    state.counters["fading_over_bare"] = bareSeconds > 0.0 ? fadingSeconds / bareSeconds : 0.0;
}
BENCHMARK(BM_DelayMixerCrossfaderRatios);

} // namespace
