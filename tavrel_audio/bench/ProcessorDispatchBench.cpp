// Cost of the processor framework's block dispatch and of its mode renderers.
//
// - Dispatch: a Normal block of one sample through processMono() against one plain virtual
//   call; the difference is the call through the dispatch table.
// - Bypass and mute against memcpy and memset of the same bytes.
// - The temporary tail against the Normal block (the processing hook behind one dispatch) on
//   512-sample blocks of two processors with tails: a feedback delay (about the lightest there
//   is) and a small four-line room; the ratio benchmark times both interleaved.
// - A float block through a double processor (conversion both ways) against the double block.

#include "tavrel_audio/bench/BenchInput.h"
#include "tavrel_audio/processors/AudioProcessor.h"
#include "tavrel_audio/processors/SpecializedAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using Tavrel::AudioProcessor;
using Mode = AudioProcessor::ProcessingMode;

namespace
{

/** The host runs every block with denormals flushed; so do the benchmarks, or a tail decaying
    into subnormal numbers would measure the processor's arithmetic instead of the framework. */
/** One plain virtual call, the floor for any dispatch. */
struct PlainVirtual
{
    virtual ~PlainVirtual() = default;
    virtual void process(float* in, float* out, int n)
    {
        if (n > 0)
            out[0] = in[0];
    }
};

/** Does as little as a hook can: one store, so the call is not optimised away. */
class Minimal : public AudioProcessor
{
public:
    Minimal() : AudioProcessor(2, 2, 48000.0f) {}

protected:
    void onProcessMono(float* in, float* out, int n) override
    {
        if (n > 0)
            out[0] = in[0];
    }
};

/** Base of the tail benchmarks' processors: never leaves the tail once in it, so that the
    benchmark measures the tail renderer only. */
class TailProcessor : public Tavrel::SpecializedAudioProcessor<double>
{
public:
    TailProcessor() : SpecializedAudioProcessor<double>(2, 2, 48000.0f)
    {
        setTemporaryProcessingModeSettings(1.0f, Mode::TemporaryTail, false);
    }
};

/** A stereo feedback delay with damping in the loop: about the lightest processor with a tail. */
class FeedbackDelay : public TailProcessor
{
public:
    static constexpr int length = 4096;

    FeedbackDelay() : lines(2 * length, 0.0)
    {
        for (int i = 0; i < 2 * length; ++i)
            lines[static_cast<std::size_t>(i)] = ((i * 7919) % 2001 - 1000) * 1e-3;
    }

protected:
    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        double* const left = lines.data();
        double* const right = lines.data() + length;
        int p = position;
        double sL = stateL, sR = stateR;
        for (int i = 0; i < n; ++i)
        {
            int const read = (p + 1) & (length - 1);
            double const delayedL = left[read];
            double const delayedR = right[read];
            double const xL = inL[i], xR = inR[i];
            sL += damping * (delayedL - sL);
            sR += damping * (delayedR - sR);
            left[p] = xL + feedback * sR;
            right[p] = xR + feedback * sL;
            outL[i] = xL + mix * delayedL;
            outR[i] = xR + mix * delayedR;
            p = (p + 1) & (length - 1);
        }
        position = p;
        stateL = sL;
        stateR = sR;
    }

private:
    static constexpr double damping = 0.3, feedback = 0.6, mix = 0.5;
    std::vector<double> lines;
    int position = 0;
    double stateL = 0.0, stateR = 0.0;
};

/** A small room: four damped delay lines mixed by a Hadamard matrix (the shape of the reverbs). */
class SmallRoom : public TailProcessor
{
public:
    static constexpr int lines = 4;
    static constexpr int length = 8192;

    SmallRoom() : memory(lines * length, 0.0)
    {
        for (int i = 0; i < lines * length; ++i)
            memory[static_cast<std::size_t>(i)] = ((i * 7919) % 2001 - 1000) * 1e-3;
    }

protected:
    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        static constexpr int delays[lines] = {1499, 1889, 2381, 2999};
        double* const m = memory.data();
        int p = position;
        double s[lines];
        for (int k = 0; k < lines; ++k)
            s[k] = state[k];
        for (int i = 0; i < n; ++i)
        {
            double d[lines];
            for (int k = 0; k < lines; ++k)
            {
                double const x = m[k * length + ((p - delays[k]) & (length - 1))];
                s[k] += 0.4 * (x - s[k]);
                d[k] = s[k];
            }
            double const h0 = d[0] + d[1], h1 = d[0] - d[1], h2 = d[2] + d[3], h3 = d[2] - d[3];
            double const f[lines] = {h0 + h2, h1 + h3, h0 - h2, h1 - h3};
            m[0 * length + p] = inL[i] + 0.42 * f[0];
            m[1 * length + p] = inR[i] + 0.42 * f[1];
            m[2 * length + p] = inL[i] + 0.42 * f[2];
            m[3 * length + p] = inR[i] + 0.42 * f[3];
            outL[i] = inL[i] + 0.3 * (d[0] + d[2]);
            outR[i] = inR[i] + 0.3 * (d[1] + d[3]);
            p = (p + 1) & (length - 1);
        }
        position = p;
        for (int k = 0; k < lines; ++k)
            state[k] = s[k];
    }

private:
    std::vector<double> memory;
    double state[lines] = {};
    int position = 0;
};

void BM_DispatchNormalBlock(benchmark::State& state)
{
    Minimal p;
    AudioProcessor* processor = &p;
    benchmark::DoNotOptimize(processor);
    float x = 1.0f, y = 0.0f;
    for (auto _ : state)
    {
        processor->processMono(&x, &y, 1);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_DispatchNormalBlock);

void BM_PlainVirtualCall(benchmark::State& state)
{
    PlainVirtual p;
    PlainVirtual* object = &p;
    benchmark::DoNotOptimize(object);
    float x = 1.0f, y = 0.0f;
    for (auto _ : state)
    {
        object->process(&x, &y, 1);
        benchmark::DoNotOptimize(y);
    }
}
BENCHMARK(BM_PlainVirtualCall);

void BM_BypassStereo(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    Minimal p;
    p.setProcessingMode(Mode::Bypass);
    std::vector<float> inL(n, 0.5f), inR(n, 0.25f), outL(n), outR(n);
    for (auto _ : state)
    {
        p.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * n * static_cast<long>(sizeof(float)));
}
BENCHMARK(BM_BypassStereo)->Arg(64)->Arg(512)->Arg(4096);

void BM_MemcpyStereo(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    std::vector<float> inL(n, 0.5f), inR(n, 0.25f), outL(n), outR(n);
    for (auto _ : state)
    {
        std::memcpy(outL.data(), inL.data(), sizeof(float) * n);
        std::memcpy(outR.data(), inR.data(), sizeof(float) * n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * n * static_cast<long>(sizeof(float)));
}
BENCHMARK(BM_MemcpyStereo)->Arg(64)->Arg(512)->Arg(4096);

void BM_MuteStereo(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    Minimal p;
    p.setProcessingMode(Mode::Mute);
    std::vector<float> inL(n, 0.5f), inR(n, 0.25f), outL(n), outR(n);
    for (auto _ : state)
    {
        p.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * n * static_cast<long>(sizeof(float)));
}
BENCHMARK(BM_MuteStereo)->Arg(64)->Arg(512)->Arg(4096);

void BM_MemsetStereo(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    std::vector<float> outL(n), outR(n);
    for (auto _ : state)
    {
        std::memset(outL.data(), 0, sizeof(float) * n);
        std::memset(outR.data(), 0, sizeof(float) * n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * n * static_cast<long>(sizeof(float)));
}
BENCHMARK(BM_MemsetStereo)->Arg(64)->Arg(512)->Arg(4096);

void BM_MultichannelBypass(benchmark::State& state)
{
    constexpr int n = 512;
    Minimal p;
    p.setProcessingMode(Mode::Bypass);
    std::vector<float> in0(n, 0.5f), in1(n, 0.25f), out0(n), out1(n);
    float* ins[2] = {in0.data(), in1.data()};
    float* outs[2] = {out0.data(), out1.data()};
    for (auto _ : state)
    {
        p.processMultichannel(ins, outs, 2, 2, n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MultichannelBypass);

template <typename P>
void BM_TailProcessorNormal512(benchmark::State& state)
{
    constexpr int n = 512;
    flushDenormals();
    P p;
    std::vector<double> l(n, 0.125), r(n, -0.125), outL(n), outR(n);
    for (auto _ : state)
    {
        p.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_TailProcessorNormal512, FeedbackDelay);
BENCHMARK_TEMPLATE(BM_TailProcessorNormal512, SmallRoom);

template <typename P>
void BM_TailProcessorTail512(benchmark::State& state)
{
    constexpr int n = 512;
    flushDenormals();
    P p;
    p.setProcessingMode(Mode::TemporaryTail);
    std::vector<double> l(n, 0.125), r(n, -0.125), outL(n), outR(n);
    for (auto _ : state)
    {
        p.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(BM_TailProcessorTail512, FeedbackDelay);
BENCHMARK_TEMPLATE(BM_TailProcessorTail512, SmallRoom);

/** The tail's cost relative to the Normal block of the same processor, measured interleaved
    (one Normal block, one tail block, each timed) so that both see the same machine load. The
    counter tail_over_normal is the ratio of the summed times. */
template <typename P>
void BM_TailOverNormalRatio512(benchmark::State& state)
{
    constexpr int n = 512;
    flushDenormals();
    P normal, tail;
    tail.setProcessingMode(Mode::TemporaryTail);
    std::vector<double> l(n, 0.125), r(n, -0.125), outL(n), outR(n);
    double normalSeconds = 0.0, tailSeconds = 0.0;
    for (auto _ : state)
    {
        auto const t0 = std::chrono::steady_clock::now();
        normal.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
        auto const t1 = std::chrono::steady_clock::now();
        tail.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
        auto const t2 = std::chrono::steady_clock::now();
        normalSeconds += std::chrono::duration<double>(t1 - t0).count();
        tailSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["tail_over_normal"] = normalSeconds > 0.0 ? tailSeconds / normalSeconds : 0.0;
}
BENCHMARK_TEMPLATE(BM_TailOverNormalRatio512, FeedbackDelay);
BENCHMARK_TEMPLATE(BM_TailOverNormalRatio512, SmallRoom);

void BM_FloatBlockThroughDoubleProcessor512(benchmark::State& state)
{
    constexpr int n = 512;
    flushDenormals();
    FeedbackDelay p;
    p.setBlockSize(n);
    std::vector<float> l(n, 0.125f), r(n, -0.125f), outL(n), outR(n);
    for (auto _ : state)
    {
        p.processStereo(l.data(), r.data(), outL.data(), outR.data(), n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloatBlockThroughDoubleProcessor512);

} // namespace
