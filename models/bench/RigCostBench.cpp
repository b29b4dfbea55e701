// Real-time cost of the rig's heavy stages at a 48 kHz host with 128-sample blocks, on one input,
// for the table beside the peer plug-ins (models/bench/peer-compare.sh runs both sides interleaved):
//
//   BM_RigAmplifier/lead:<0|1>    one amplifier instance at 4x through the oversampler, as the
//       main chain runs it (head mode, channel Crunch or Lead);
//   BM_RigIrChain/ms:<n>          the impulse-response chain with an n ms response;
//   BM_RigPositionalCabinet       one positional cabinet at its default settings (a 2048-sample
//       grid at 44.1 kHz), mono to stereo;
//   BM_RigOversampler/factor:<f>  the oversampler alone (up and down, a copy inside), mono;
//   BM_RigFourLoaders/rate:<r>/block:<b>  four impulse-response loaders' chains, each with its own
//       2 s response, at host rate r and b-sample blocks (the worst block is where long responses
//       hurt: their partitions' large transforms);
//   BM_RigWorstBlock/stage:<s>/rate:<r>/block:<b>  the stages above at host rate r and b-sample
//       blocks: 0 the amplifier (Crunch) at 4x, 1 the chain with a 2 s response, 2 the positional
//       cabinet, 3 the oversampler at 4x.
//
// Each iteration runs the whole input once, block by block. Counters: core_fraction is the
// thread's CPU time per second of audio (0.015 = 1.5% of one core), worst_block the slowest
// block's CPU time against its real-time budget. The input is TAVREL_DI_WAV when set (a mono
// WAV, 32-bit float or 16-bit, taken as it stands at 48 kHz), otherwise 20 s of plucked notes;
// the response is TAVREL_IR_WAV when set (both chain lengths then take that file), otherwise
// decaying noise of the given length.

#include <benchmark/benchmark.h>

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/cabinet/IRCabinetProcessor.h"
#include "models/cabinet/Ombrel4.h"
#include "models/cabinet/RadialIR4DGrid.h"
#include "models/tests/AmplifierTestSignals.h"
#include "tavrel_audio/bench/BenchInput.h"
#include "tavrel_dsp/bench/FixedWork.h"
#include "tavrel_dsp/oversampling/PolyphaseIIROversampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace
{
using namespace Tavrel;

constexpr double hostRate = 48000.0;
constexpr int hostBlock = 128;
constexpr int amplifierFactor = 4;

std::uint32_t read32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t read16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

/** The first channel of a RIFF WAV (32-bit float or 16-bit integer); empty when unreadable. */
std::vector<float> readWav(const char* path)
{
    std::vector<float> out;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return out;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return out;
    int format = 0, channels = 0, bits = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size())
    {
        const std::uint32_t size = read32(bytes.data() + pos + 4);
        const std::size_t body = pos + 8;
        if (size > bytes.size() - body)
            break;
        if (std::memcmp(bytes.data() + pos, "fmt ", 4) == 0 && size >= 16)
        {
            format = read16(bytes.data() + body);
            channels = read16(bytes.data() + body + 2);
            bits = read16(bytes.data() + body + 14);
            if (format == 0xFFFE && size >= 26)
                format = read16(bytes.data() + body + 24);
        }
        else if (std::memcmp(bytes.data() + pos, "data", 4) == 0 && channels > 0)
        {
            const std::size_t frame = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
            if (frame == 0)
                break;
            for (std::size_t i = body; i + frame <= body + size; i += frame)
            {
                if (format == 3 && bits == 32)
                {
                    float v;
                    std::memcpy(&v, bytes.data() + i, 4);
                    out.push_back(v);
                }
                else if (format == 1 && bits == 16)
                    out.push_back(static_cast<std::int16_t>(read16(bytes.data() + i)) / 32768.0f);
            }
            break;
        }
        pos = body + size + (size & 1u);
    }
    return out;
}

const std::vector<float>& input()
{
    static const std::vector<float> x = [] {
        if (const char* path = std::getenv("TAVREL_DI_WAV"))
        {
            std::vector<float> v = readWav(path);
            if (!v.empty())
                return v;
            std::fprintf(stderr, "TAVREL_DI_WAV: %s is not a readable WAV; using the built-in DI\n", path);
        }
        const std::vector<double> d = AmplifierTestSignals::pluckedGuitar(hostRate, 20.0, 0.3);
        return std::vector<float>(d.begin(), d.end());
    }();
    return x;
}

std::vector<float> response(int milliseconds, double rate = hostRate)
{
    if (const char* path = std::getenv("TAVREL_IR_WAV"))
    {
        std::vector<float> v = readWav(path);
        if (!v.empty())
            return v;
    }
    const int n = static_cast<int>(rate * milliseconds / 1000.0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = dist(rng) * std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(n));
    return v;
}

/** Runs block(in, out, n) over the input in host blocks, timing each; sets the counters. */
template <typename Sample, typename Block>
void runTimed(benchmark::State& state, Block&& block, double rate = hostRate, int blockSize = hostBlock)
{
    const std::vector<float>& x = input();
    std::vector<Sample> in(x.begin(), x.end()), out(x.size());
    double total = 0.0, worst = 0.0;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        const std::size_t step = static_cast<std::size_t>(blockSize);
        for (std::size_t i = 0; i + step <= in.size(); i += step)
        {
            const double start = threadSeconds();
            block(in.data() + i, out.data() + i, blockSize);
            const double seconds = threadSeconds() - start;
            total += seconds;
            worst = std::max(worst, seconds);
            samples += blockSize;
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double audio = static_cast<double>(samples) / rate;
    state.counters["core_fraction"] = total / audio;
    state.counters["worst_block"] = worst / (blockSize / rate);
}

Array<PolyphaseIIRPrototype<double>> oversamplerPrototypes()
{
    const PolyphaseIIRPrototype<double> p[] = {{0.01, 0.0, 8}, {0.025, 0.0, 4}, {0.05, 0.0, 2}};
    return Array<PolyphaseIIRPrototype<double>>(p);
}

void BM_RigAmplifier(benchmark::State& state)
{
    flushDenormals();
    using Amp = BrevantiLumoOverdrive;
    Amp amp("Amp", static_cast<float>(hostRate));
    amp.setSampleRate(static_cast<float>(hostRate * amplifierFactor));
    amp.setBlockSize(hostBlock * amplifierFactor);
    amp.setParameterValue(Amp::Parameters::Channel, static_cast<float>(state.range(0)));
    PolyphaseIIROversampler<double> oversampler(oversamplerPrototypes());
    oversampler.setOversamplingFactor(amplifierFactor);
    oversampler.setBlockSize(hostBlock);
    runTimed<double>(state, [&](double* in, double* out, int n) { oversampler.processMono(in, out, n, amp); });
}
BENCHMARK(BM_RigAmplifier)->ArgName("lead")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_RigIrChain(benchmark::State& state)
{
    flushDenormals();
    const std::vector<float> h = response(static_cast<int>(state.range(0)));
    IRCabinetProcessor<float> chain(static_cast<float>(hostRate));
    chain.setBlockSize(hostBlock);
    chain.setKernel(h.data(), static_cast<int>(h.size()));
    std::vector<float> warm(hostBlock, 0.0f);
    chain.processMono(warm.data(), warm.data(), hostBlock);
    runTimed<float>(state, [&](float* in, float* out, int n) { chain.processMono(in, out, n); });
    state.counters["ir_samples"] = static_cast<double>(chain.getKernelLength());
}
BENCHMARK(BM_RigIrChain)->ArgName("ms")->Arg(500)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

/** A 2 × 2 × 2 × 2 grid of decaying noise responses. */
struct Grid
{
    std::vector<std::vector<float>> samples;
    RadialIR4DGrid grid;

    Grid(int length, float rate) : grid(2, 2, 2, 2, length, rate)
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

void BM_RigPositionalCabinet(benchmark::State& state)
{
    flushDenormals();
    Grid grid(2048, 44100.0f);
    Ombrel4 cabinet(&grid.grid, static_cast<float>(hostRate));
    cabinet.setBlockSize(hostBlock);
    std::vector<float> right(hostBlock);
    runTimed<float>(state,
                    [&](float* in, float* out, int n) { cabinet.processMonoToStereo(in, out, right.data(), n); });
}
BENCHMARK(BM_RigPositionalCabinet)->Iterations(1)->Unit(benchmark::kMillisecond);

struct Copy
{
    void processMono(double* in, double* out, int n)
    {
        if (in != out && n > 0)
            std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(n));
    }
};

void BM_RigOversampler(benchmark::State& state)
{
    flushDenormals();
    PolyphaseIIROversampler<double> oversampler(oversamplerPrototypes());
    oversampler.setOversamplingFactor(static_cast<int>(state.range(0)));
    oversampler.setBlockSize(hostBlock);
    Copy copy;
    runTimed<double>(state, [&](double* in, double* out, int n) { oversampler.processMono(in, out, n, copy); });
}
BENCHMARK(BM_RigOversampler)->ArgName("factor")->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

/** One of the stages above at a host rate and block size (the 48 kHz input played as it stands). */
void BM_RigWorstBlock(benchmark::State& state)
{
    flushDenormals();
    const int stage = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    const float r = static_cast<float>(rate);
    switch (stage)
    {
        case 0:
        {
            using Amp = BrevantiLumoOverdrive;
            Amp amp("Amp", r);
            amp.setSampleRate(r * amplifierFactor);
            amp.setBlockSize(block * amplifierFactor);
            amp.setParameterValue(Amp::Parameters::Channel, 0.0f);
            PolyphaseIIROversampler<double> oversampler(oversamplerPrototypes());
            oversampler.setOversamplingFactor(amplifierFactor);
            oversampler.setBlockSize(block);
            runTimed<double>(
                state, [&](double* in, double* out, int n) { oversampler.processMono(in, out, n, amp); }, rate, block);
            break;
        }
        case 1:
        {
            const std::vector<float> h = response(2000, rate);
            IRCabinetProcessor<float> chain(r);
            chain.setBlockSize(block);
            chain.setKernel(h.data(), static_cast<int>(h.size()));
            std::vector<float> warm(static_cast<std::size_t>(block), 0.0f);
            chain.processMono(warm.data(), warm.data(), block);
            runTimed<float>(
                state, [&](float* in, float* out, int n) { chain.processMono(in, out, n); }, rate, block);
            break;
        }
        case 2:
        {
            Grid grid(2048, 44100.0f);
            Ombrel4 cabinet(&grid.grid, r);
            cabinet.setBlockSize(block);
            std::vector<float> right(static_cast<std::size_t>(block));
            runTimed<float>(
                state, [&](float* in, float* out, int n) { cabinet.processMonoToStereo(in, out, right.data(), n); },
                rate, block);
            break;
        }
        default:
        {
            PolyphaseIIROversampler<double> oversampler(oversamplerPrototypes());
            oversampler.setOversamplingFactor(amplifierFactor);
            oversampler.setBlockSize(block);
            Copy copy;
            runTimed<double>(
                state, [&](double* in, double* out, int n) { oversampler.processMono(in, out, n, copy); }, rate, block);
            break;
        }
    }
}
BENCHMARK(BM_RigWorstBlock)
    ->ArgNames({"stage", "rate", "block"})
    ->ArgsProduct({{0, 1, 2, 3}, {48000, 192000}, {32, 64, 128}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

/** Four chains as four loaders run them, each with its own 2 s response at the rate. Counters as
    above, at the rate and block size given (the 48 kHz input is played as it stands); besides,
    worst_phase_mean is the slowest place in the partitions' cycle (the block time averaged over
    the blocks at that place), p999_block the 99.9th percentile block and worst_excess the worst
    block less the mean at its place, against the budget; minor_faults and switches the thread's
    page faults and involuntary switches over the timed blocks. floor_mean_block, floor_p999_block
    and floor_worst_block: the same figures for a call of fixed arithmetic as long as a mean block,
    timed after each block, what the machine alone makes of a block of that length. */
void BM_RigFourLoaders(benchmark::State& state)
{
    flushDenormals();
    double const rate = static_cast<double>(state.range(0));
    int const block = static_cast<int>(state.range(1));
    constexpr int loaders = 4;
    int const length = static_cast<int>(2.0 * rate);
    std::vector<std::unique_ptr<IRCabinetProcessor<float>>> chains;
    for (int c = 0; c < loaders; ++c)
    {
        std::mt19937 rng(static_cast<unsigned>(11 + c));
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> h(static_cast<std::size_t>(length));
        for (int i = 0; i < length; ++i)
            h[static_cast<std::size_t>(i)] =
                dist(rng) * std::exp(-6.0f * static_cast<float>(i) / static_cast<float>(length));
        chains.push_back(std::make_unique<IRCabinetProcessor<float>>(static_cast<float>(rate)));
        chains.back()->setBlockSize(block);
        chains.back()->setKernel(h.data(), length);
    }
    const std::vector<float>& x = input();
    std::vector<float> in(x.begin(), x.end()), out(x.size()), warm(static_cast<std::size_t>(block), 0.0f);
    for (auto& chain : chains)
        chain->processMono(warm.data(), warm.data(), block);
    // The machine's own share of the worst block: after each block, arithmetic on registers that
    // takes as long as a mean block is timed the same way (its work never changes, so whatever
    // its slowest call adds is the machine's). Its length comes from a cycle of silent blocks.
    constexpr int cycle = 1024;
    double silentSeconds = 0.0;
    for (int k = 0; k < cycle; ++k)
    {
        const double start = threadSeconds();
        for (auto& chain : chains)
            chain->processMono(warm.data(), warm.data(), block);
        silentSeconds += threadSeconds() - start;
    }
    const int rounds = fixedWorkRounds(silentSeconds / cycle);
    // Both records written through once before the timed blocks, so that filling them takes no
    // page fault (the fault count is the blocks' own).
    std::vector<double> floorTimes(in.size() / static_cast<std::size_t>(block) + 1);
    floorTimes.clear();
    float floorSink = 0.0f;
    double total = 0.0, worst = 0.0;
    std::int64_t samples = 0;
    // The blocks' times by their place in a cycle of phases calls (a multiple of every partition's
    // period in blocks): the slowest place's mean is the schedule's worst block, free of the
    // one-off stalls that set the slowest single block on a busy machine.
    constexpr std::size_t phases = 1024;
    std::vector<double> phaseTime(phases, 0.0);
    std::vector<int> phaseCount(phases, 0);
    std::vector<double> times;
    times.resize(in.size() / static_cast<std::size_t>(block) + 1); // no reallocation between the timed blocks
    times.clear();
    std::size_t call = 0, worstCall = 0;
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (auto _ : state)
    {
        for (std::size_t i = 0; i + static_cast<std::size_t>(block) <= in.size(); i += static_cast<std::size_t>(block))
        {
            const double start = threadSeconds();
            for (auto& chain : chains)
                chain->processMono(in.data() + i, out.data() + i, block);
            const double seconds = threadSeconds() - start;
            total += seconds;
            if (seconds > worst)
            {
                worst = seconds;
                worstCall = call;
            }
            samples += block;
            phaseTime[call % phases] += seconds;
            ++phaseCount[call % phases];
            times.push_back(seconds);
            ++call;
            const double floorStart = threadSeconds();
            floorSink += fixedWork(rounds);
            floorTimes.push_back(threadSeconds() - floorStart);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(floorSink);
    }
    getrusage(RUSAGE_THREAD, &after);
    double worstPhase = 0.0;
    for (std::size_t p = 0; p < phases; ++p)
        if (phaseCount[p] > 0)
            worstPhase = std::max(worstPhase, phaseTime[p] / phaseCount[p]);
    std::sort(times.begin(), times.end());
    double const budget = block / rate;
    state.counters["core_fraction"] = total / (static_cast<double>(samples) / rate);
    state.counters["worst_block"] = worst / budget;
    state.counters["worst_phase_mean"] = worstPhase / budget;
    state.counters["p999_block"] = times.empty() ? 0.0 : times[times.size() * 999 / 1000] / budget;
    // The worst block beside the mean of the blocks at its place in the cycle: what the schedule
    // does not account for.
    state.counters["worst_excess"] =
        phaseCount[worstCall % phases] > 0
            ? (worst - phaseTime[worstCall % phases] / phaseCount[worstCall % phases]) / budget
            : 0.0;
    state.counters["minor_faults"] =
        static_cast<double>((after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt));
    state.counters["switches"] = static_cast<double>(after.ru_nivcsw - before.ru_nivcsw);
    state.counters["ir_samples"] = static_cast<double>(chains.front()->getKernelLength());
    std::sort(floorTimes.begin(), floorTimes.end());
    double floorTotal = 0.0;
    for (double t : floorTimes)
        floorTotal += t;
    if (!floorTimes.empty())
    {
        state.counters["floor_mean_block"] = floorTotal / static_cast<double>(floorTimes.size()) / budget;
        state.counters["floor_p999_block"] = floorTimes[floorTimes.size() * 999 / 1000] / budget;
        state.counters["floor_worst_block"] = floorTimes.back() / budget;
    }
}
BENCHMARK(BM_RigFourLoaders)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{48000, 192000}, {32, 64, 128}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
