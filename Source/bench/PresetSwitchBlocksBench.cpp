// The blocks that follow a preset switch, in 32-, 64- and 128-sample blocks at 192 kHz and at 48 kHz: two presets
// of the default bank with other modules in their slots and other microphone positions ("all
// effects": amplifier, chorus, dual delay, reverb; "full board": four stomp boxes, amplifier,
// reverb, chorus, dual delay; presets 0) or two presets with the modules of "all effects" in
// both and other chorus depths and delay times (presets 1: the chorus and the dual delay fade in
// place) take turns as the current program through the application, as a MIDI preset selection
// does on the message thread. The blocks run at the pace of a host (each one
// starts one block period after the previous one), so that the cabinet rebuild thread and the
// audio thread overlap as they do when playing.
//
// Counters (milliseconds): switch_ms, the message thread's time of one switch (mean);
// worst_first_ms, the slowest of the first 20 blocks after a switch (worst over all switches) and
// worst_first_mean_ms its mean over the switches; worst_first_cpu_ms, the most processor time the
// audio thread spent in one of those blocks (a block far slower in wall time than in processor
// time waited or was preempted); worst_first_at, the block (0 = the first after the switch) where
// the slowest one fell most often; steady_ms, the mean block once the switch has settled (the last
// 100 blocks before the next switch); budget_ms, one block period; worst_first_of_budget and
// worst_first_cpu_of_budget, the slowest first block's wall and processor time over the budget;
// worst_later_cpu_ms, the most processor time of one block after those (a fade's end among them)
// and worst_later_at, where it fell; first_faults, the audio thread's minor page faults over the
// first 20 blocks (mean per switch), and steady_faults per settled block (a first write to a page
// that was never written costs a fault on the audio thread); first_preempted, how many of the
// first 20 blocks another thread took the processor from (mean per switch: such a block is slow
// in wall time only); fade_end_cpu_ms, the most processor time of the block in which the
// cabinets' microphone fade ends and of the three after it (where the outgoing cores are
// cleared), worst over the switches, fade_end_mean_cpu_ms its mean over them, and fade_end_at
// the block where the fade ended (mean); floor_worst_ms and floor_mean_ms, the slowest and the mean
// processor time of a call of fixed arithmetic of about 10 us run after every block (what the
// machine's interruptions alone add to a call: a block's worst is not below that floor's excess).
//
// Beside them, at the same rates: a block of broken input (NaNs and infinities) and the blocks
// after it, over which the rig's memory is cleared, and the cost of that reset part by part; and
// the memory the rig holds once it plays, on the heap and resident.

#include <benchmark/benchmark.h>

#include "Source/SarvikAudioApplication.h"
#include "Source/bench/BenchSupport.h"
#include "Source/core/SarvikSlot.h"
#include "models/effects/DualDelay.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_dsp/bench/FixedWork.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int block = 128;
constexpr int firstBlocks = 20;
constexpr int steadyBlocks = 100;

/** A parameter value of a module entry: the parameter's name and its normalised value. */
struct EntryValue
{
    char const* model;
    char const* parameter;
    float value;
};

/** A module entry in its default settings, switched on, with the values of `values` that are for
    its model. */
Variant moduleEntry(char const* model, std::vector<EntryValue> const& values = {})
{
    Variant entry;
    std::string parameters = R"({ "Status" : 1.0 })";
    for (EntryValue const& v : values)
        if (std::string(v.model) == model)
            parameters += std::string(R"(, { ")") + v.parameter + R"(" : )" + std::to_string(v.value) + " }";
    std::string const text = std::string(R"({ "Model" : ")") + model
                             + R"(", "Name" : "Default", "Author" : null, "Parameters" : [ )" + parameters + " ] }";
    if (Tavrel::JSONParser::parse(String(text.c_str()), entry).failed())
        std::abort();
    return entry;
}

/** The factory program with other modules in the slots (null for an empty one) and both cabinets'
    microphones moved. */
Program presetWith(Program const& factory, char const* name, std::array<char const*, Sarvik::Slot::count> const& models,
                   float micX, float micY, float micZ, float angle, std::vector<EntryValue> const& values = {})
{
    Program program(factory);
    program.setName(String(name));
    for (int s = 0; s < Sarvik::Slot::count; ++s)
    {
        if (s == Sarvik::Slot::Cabinet)
            continue;
        program.setMetadataValue(String(Sarvik::Slot::getName(s)),
                                 models[static_cast<std::size_t>(s)] != nullptr
                                     ? moduleEntry(models[static_cast<std::size_t>(s)], values)
                                     : Variant());
    }
    for (char const* cab : {"Cab1", "Cab2"})
    {
        std::string const prefix = std::string(cab) + " Mic ";
        program.setParameterValue(String((prefix + "X Position").c_str()), micX);
        program.setParameterValue(String((prefix + "Y Position").c_str()), micY);
        program.setParameterValue(String((prefix + "Z Position").c_str()), micZ);
        program.setParameterValue(String((prefix + "Angle").c_str()), angle);
    }
    return program;
}

char const* const amp = "Brevanti Lumo Overdrive";

using Models = std::array<char const*, Sarvik::Slot::count>;

// Slot order: stomp boxes 1 to 8, amplifier, cabinet, effects 1 to 8.
Models allEffectsModels()
{
    Models models{};
    models[Sarvik::Slot::Amplifier] = amp;
    models[Sarvik::Slot::Effect1] = "Chorus";
    models[Sarvik::Slot::Effect1 + 1] = "Dual Delay";
    models[Sarvik::Slot::Effect1 + 2] = "Reverb";
    return models;
}

Models fullBoardModels()
{
    Models models{};
    models[0] = "King";
    models[1] = "Rattus";
    models[2] = "Comp";
    models[3] = "Scream";
    models[Sarvik::Slot::Amplifier] = amp;
    models[Sarvik::Slot::Effect1] = "Reverb";
    models[Sarvik::Slot::Effect1 + 1] = "Chorus";
    models[Sarvik::Slot::Effect1 + 2] = "Dual Delay";
    return models;
}

/** Adds two presets to the default bank; the index of the first. Kind 0: "Bench All Effects" and
    "Bench Full Board", every effect slot with another model (each switch takes its effects from
    the cache). Kind 1: "Bench Short Echoes" and "Bench Long Echoes", the modules of "Bench All
    Effects" in both, with other chorus depths and delay times (each switch fades the chorus and
    the dual delay in place). */
int addBenchPresets(App& app, int kind = 0)
{
    auto& bank = app.getProgramBanks().getDefaultProgramBank();
    Program const factory(bank.getDefaultProgram());
    int const first = bank.size();
    if (kind == 1)
    {
        std::vector<EntryValue> const shortEchoes = {
            {"Chorus", "Depth", 0.3f}, {"Dual Delay", "Delay Time A", 0.3f}, {"Dual Delay", "Delay Time B", 0.35f}};
        std::vector<EntryValue> const longEchoes = {
            {"Chorus", "Depth", 0.7f}, {"Dual Delay", "Delay Time A", 0.6f}, {"Dual Delay", "Delay Time B", 0.65f}};
        bank.addProgram(
            presetWith(factory, "Bench Short Echoes", allEffectsModels(), 0.50f, 0.10f, 1.00f, 1.00f, shortEchoes),
            false);
        bank.addProgram(
            presetWith(factory, "Bench Long Echoes", allEffectsModels(), 0.00f, 1.00f, 0.25f, 0.60f, longEchoes),
            false);
        return first;
    }
    bank.addProgram(presetWith(factory, "Bench All Effects", allEffectsModels(), 0.50f, 0.10f, 1.00f, 1.00f), false);
    bank.addProgram(presetWith(factory, "Bench Full Board", fullBoardModels(), 0.00f, 1.00f, 0.25f, 0.60f), false);
    return first;
}

/** The picked-note input of the benchmarks, sample k at the rate. */
float pickedNote(long k, double rate)
{
    // A decaying 110 Hz tone restarted every half second.
    double const t = static_cast<double>(k % static_cast<long>(rate / 2)) / rate;
    return static_cast<float>(0.25 * std::exp(-4.0 * t) * std::sin(2.0 * M_PI * 110.0 * t));
}

/** The calling thread's processor time in milliseconds. */
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1.0e3 + static_cast<double>(now.tv_nsec) * 1.0e-6;
}

/** The calling thread's minor page faults so far (first writes to pages that were never mapped). */
long threadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/** How often the calling thread has been taken off its processor so far without waiting for
    anything (another thread ran in its place). */
long threadPreemptions()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

struct BlockTime
{
    double wall = 0.0;  ///< ms
    double cpu = 0.0;   ///< ms
    long faults = 0;    ///< minor page faults
    long preempted = 0; ///< times another thread ran in its place
    double floor = 0.0; ///< ms of the fixed call after the block
};

/** The length of the fixed call set beside the blocks. */
constexpr double floorCallSeconds = 10.0e-6;

/** Runs the fixed call; its processor time in ms. */
double timedFloorCall(int rounds, float& sink)
{
    double const start = threadMilliseconds();
    sink += fixedWork(rounds);
    return threadMilliseconds() - start;
}

/** Waits until `due`, fills the block with the picked note from sample `k` on and processes it;
    `due` moves on one period (or to the block's start, when it ran late: a late block does not make
    the next ones run back to back). */
BlockTime timedHostBlock(App& app, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, long& k, double rate,
                         Clock::time_point& due, Clock::duration period)
{
    std::this_thread::sleep_until(due);
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++k)
    {
        buffer.setSample(0, i, pickedNote(k, rate));
        buffer.setSample(1, i, pickedNote(k, rate));
    }
    long const faultsBefore = threadMinorFaults();
    long const preemptedBefore = threadPreemptions();
    double const cpuStart = threadMilliseconds();
    auto const start = Clock::now();
    app.processBlock(buffer, midi);
    auto const end = Clock::now();
    double const cpu = threadMilliseconds() - cpuStart;
    long const faults = threadMinorFaults() - faultsBefore;
    long const preempted = threadPreemptions() - preemptedBefore;
    benchmark::DoNotOptimize(buffer.getReadPointer(0));
    due = std::max(due + period, start);
    return BlockTime{std::chrono::duration<double, std::milli>(end - start).count(), cpu, faults, preempted};
}

// Arguments: the host rate in Hz; the block size; the presets (see addBenchPresets). The blocks between two switches last as long as
// 600 blocks of 128 samples: 400 ms at 192 kHz (past the cabinets' 200 ms fade), 1.6 s at 48 kHz.
void BM_PresetSwitchBlocks(benchmark::State& state)
{
    double const rate = static_cast<double>(state.range(0));
    int const hostBlock = static_cast<int>(state.range(1));
    int const blocksPerSwitch = 600 * block / hostBlock;
    auto const period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hostBlock / rate));

    App app;
    app.setPlayConfigDetails(2, 2, rate, hostBlock);
    app.prepareToPlay(rate, hostBlock);

    int const first = addBenchPresets(app, static_cast<int>(state.range(2)));

    juce::AudioBuffer<float> buffer(2, hostBlock);
    juce::MidiBuffer midi;
    long k = 0;
    Clock::time_point due = Clock::now();
    // One block at the host's pace; its wall and processor time.
    auto step = [&] { return timedHostBlock(app, buffer, midi, k, rate, due, period); };

    // Both presets once, so that every model has an instance and the cache holds it.
    for (int p = 0; p < 2; ++p)
    {
        app.setCurrentProgram(first + p, true);
        for (int i = 0; i < blocksPerSwitch; ++i)
            step();
    }

    double switchTotal = 0.0;
    double worstFirst = 0.0;
    double worstFirstTotal = 0.0;
    double worstFirstCpu = 0.0;
    double steadyTotal = 0.0;
    long steadyCount = 0;
    double worstLaterCpu = 0.0;
    long firstFaults = 0;
    long steadyFaults = 0;
    long firstPreempted = 0;
    int worstLaterAt = 0;
    std::vector<int> worstAt(firstBlocks, 0);
    int next = 0;
    // Whether a microphone fade runs in one of the positional cabinets.
    auto cabinetFading = [&] {
        for (int cabinet = 0; cabinet < 2; ++cabinet)
            for (int side = 0; side < 2; ++side)
                if (app.audioProcessor.getPositionalCabinet(cabinet, side).getCrossfader().isCrossfading())
                    return true;
        return false;
    };
    int const floorRounds = fixedWorkRounds(floorCallSeconds);
    float floorSink = 0.0f;
    double floorWorst = 0.0;
    double floorTotal = 0.0;
    long floorCount = 0;
    double fadeEndWorst = 0.0;
    double fadeEndTotal = 0.0;
    double fadeEndAtTotal = 0.0;
    long fadeEnds = 0;
    for (auto _ : state)
    {
        auto const switchStart = Clock::now();
        app.setCurrentProgram(first + next, true);
        switchTotal += std::chrono::duration<double, std::milli>(Clock::now() - switchStart).count();
        next = 1 - next;
        due = Clock::now();

        double worst = 0.0;
        int at = 0;
        int fadeEndAt = -1;
        double fadeEndCpu = 0.0;
        bool fading = false;
        for (int i = 0; i < blocksPerSwitch; ++i)
        {
            BlockTime const time = step();
            double const ms = time.wall;
            double const floorMs = timedFloorCall(floorRounds, floorSink);
            floorWorst = std::max(floorWorst, floorMs);
            floorTotal += floorMs;
            ++floorCount;
            bool const nowFading = cabinetFading();
            if (fading && !nowFading && fadeEndAt < 0)
                fadeEndAt = i;
            fading = nowFading;
            if (fadeEndAt >= 0 && i <= fadeEndAt + 3)
                fadeEndCpu = std::max(fadeEndCpu, time.cpu);
            if (i < firstBlocks)
            {
                firstFaults += time.faults;
                firstPreempted += time.preempted > 0 ? 1 : 0;
                worstFirstCpu = std::max(worstFirstCpu, time.cpu);
                if (ms > worst)
                {
                    worst = ms;
                    at = i;
                }
            }
            else if (time.cpu > worstLaterCpu)
            {
                worstLaterCpu = time.cpu;
                worstLaterAt = i;
            }
            if (i >= blocksPerSwitch - steadyBlocks)
            {
                steadyTotal += ms;
                steadyFaults += time.faults;
                ++steadyCount;
            }
        }
        worstFirst = std::max(worstFirst, worst);
        worstFirstTotal += worst;
        ++worstAt[static_cast<std::size_t>(at)];
        if (fadeEndAt >= 0)
        {
            fadeEndWorst = std::max(fadeEndWorst, fadeEndCpu);
            fadeEndTotal += fadeEndCpu;
            fadeEndAtTotal += fadeEndAt;
            ++fadeEnds;
        }
    }

    benchmark::DoNotOptimize(floorSink);
    double const switches = static_cast<double>(state.iterations());
    state.counters["floor_worst_ms"] = floorWorst;
    state.counters["floor_mean_ms"] = floorCount > 0 ? floorTotal / static_cast<double>(floorCount) : 0.0;
    state.counters["switch_ms"] = switchTotal / switches;
    state.counters["worst_first_ms"] = worstFirst;
    state.counters["worst_first_mean_ms"] = worstFirstTotal / switches;
    state.counters["worst_first_cpu_ms"] = worstFirstCpu;
    state.counters["worst_first_at"] =
        static_cast<double>(std::max_element(worstAt.begin(), worstAt.end()) - worstAt.begin());
    state.counters["steady_ms"] = steadyCount > 0 ? steadyTotal / static_cast<double>(steadyCount) : 0.0;
    state.counters["worst_later_cpu_ms"] = worstLaterCpu;
    state.counters["first_faults"] = static_cast<double>(firstFaults) / switches;
    state.counters["first_preempted"] = static_cast<double>(firstPreempted) / switches;
    state.counters["worst_later_at"] = worstLaterAt;
    state.counters["fade_end_cpu_ms"] = fadeEndWorst;
    state.counters["fade_end_mean_cpu_ms"] = fadeEnds > 0 ? fadeEndTotal / static_cast<double>(fadeEnds) : 0.0;
    state.counters["fade_end_at"] = fadeEnds > 0 ? fadeEndAtTotal / static_cast<double>(fadeEnds) : -1.0;
    state.counters["steady_faults"] =
        steadyCount > 0 ? static_cast<double>(steadyFaults) / static_cast<double>(steadyCount) : 0.0;
    double const budget = 1000.0 * hostBlock / rate;
    state.counters["budget_ms"] = budget;
    state.counters["worst_first_of_budget"] = worstFirst / budget;
    state.counters["worst_first_cpu_of_budget"] = worstFirstCpu / budget;
}
BENCHMARK(BM_PresetSwitchBlocks)
    ->ArgsProduct({{192000, 48000}, {32, 64, 128}, {0, 1}})
    ->ArgNames({"rate", "block", "presets"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->UseRealTime();

// The same switches as a host meets them: the blocks run on a thread of their own at the host's
// pace, without a pause, while this thread (the message thread) selects the presets. The blocks
// after a switch are those that start once it has begun, up to the 20th after it has returned
// (the rig changes slot by slot meanwhile). Arguments and counters as above; switch_blocks, the
// blocks that ran while a switch was under way (mean).
void BM_PresetSwitchBlocksWhilePlaying(benchmark::State& state)
{
    double const rate = static_cast<double>(state.range(0));
    int const hostBlock = static_cast<int>(state.range(1));
    int const blocksPerSwitch = 600 * block / hostBlock;
    auto const period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(hostBlock / rate));

    App app;
    app.setPlayConfigDetails(2, 2, rate, hostBlock);
    app.prepareToPlay(rate, hostBlock);
    int const first = addBenchPresets(app, static_cast<int>(state.range(2)));

    // Every block's times, kept by the audio thread in storage made here.
    long const capacity = static_cast<long>(state.max_iterations + 4) * blocksPerSwitch;
    std::vector<BlockTime> times(static_cast<std::size_t>(capacity));
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    int const floorRounds = fixedWorkRounds(floorCallSeconds);
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, hostBlock);
        juce::MidiBuffer midi;
        long k = 0;
        float floorSink = 0.0f;
        Clock::time_point due = Clock::now();
        for (long b = 0; b < capacity && !stop.load(std::memory_order_acquire); ++b)
        {
            BlockTime time = timedHostBlock(app, buffer, midi, k, rate, due, period);
            time.floor = timedFloorCall(floorRounds, floorSink);
            times[static_cast<std::size_t>(b)] = time;
            done.store(b + 1, std::memory_order_release);
        }
        benchmark::DoNotOptimize(floorSink);
    });
    auto waitUntilDone = [&](long blocks) {
        while (done.load(std::memory_order_acquire) < std::min(blocks, capacity))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    // Both presets once, so that every model has an instance and the cache holds it.
    for (int p = 0; p < 2; ++p)
    {
        long const from = done.load(std::memory_order_acquire);
        app.setCurrentProgram(first + p, true);
        waitUntilDone(from + blocksPerSwitch);
    }

    struct Switch
    {
        long begin, end;
    };
    std::vector<Switch> switches;
    switches.reserve(static_cast<std::size_t>(state.max_iterations));
    double switchTotal = 0.0;
    int next = 0;
    for (auto _ : state)
    {
        long const begin = done.load(std::memory_order_acquire);
        auto const switchStart = Clock::now();
        app.setCurrentProgram(first + next, true);
        switchTotal += std::chrono::duration<double, std::milli>(Clock::now() - switchStart).count();
        long const end = done.load(std::memory_order_acquire);
        switches.push_back({begin, end});
        next = 1 - next;
        waitUntilDone(begin + blocksPerSwitch);
    }
    stop.store(true, std::memory_order_release);
    audio.join();

    double worstFirst = 0.0, worstFirstTotal = 0.0, worstFirstCpu = 0.0, steadyTotal = 0.0, during = 0.0;
    long steadyCount = 0, firstFaults = 0, firstPreempted = 0;
    double floorWorst = 0.0, floorTotal = 0.0;
    long const ran = done.load(std::memory_order_acquire);
    for (long b = 0; b < ran; ++b)
    {
        floorWorst = std::max(floorWorst, times[static_cast<std::size_t>(b)].floor);
        floorTotal += times[static_cast<std::size_t>(b)].floor;
    }
    for (Switch const& sw : switches)
    {
        double worst = 0.0;
        long const last = std::min(sw.end + firstBlocks, sw.begin + blocksPerSwitch);
        for (long b = sw.begin; b < last; ++b)
        {
            BlockTime const& t = times[static_cast<std::size_t>(b)];
            worst = std::max(worst, t.wall);
            worstFirstCpu = std::max(worstFirstCpu, t.cpu);
            firstFaults += t.faults;
            firstPreempted += t.preempted > 0 ? 1 : 0;
        }
        for (long b = sw.begin + blocksPerSwitch - steadyBlocks; b < sw.begin + blocksPerSwitch; ++b)
        {
            steadyTotal += times[static_cast<std::size_t>(b)].wall;
            ++steadyCount;
        }
        worstFirst = std::max(worstFirst, worst);
        worstFirstTotal += worst;
        during += static_cast<double>(sw.end - sw.begin);
    }
    double const n = std::max<double>(1.0, static_cast<double>(switches.size()));
    double const budget = 1000.0 * hostBlock / rate;
    state.counters["switch_ms"] = switchTotal / n;
    state.counters["switch_blocks"] = during / n;
    state.counters["floor_worst_ms"] = floorWorst;
    state.counters["floor_mean_ms"] = ran > 0 ? floorTotal / static_cast<double>(ran) : 0.0;
    state.counters["worst_first_ms"] = worstFirst;
    state.counters["worst_first_mean_ms"] = worstFirstTotal / n;
    state.counters["worst_first_cpu_ms"] = worstFirstCpu;
    state.counters["steady_ms"] = steadyCount > 0 ? steadyTotal / static_cast<double>(steadyCount) : 0.0;
    state.counters["first_faults"] = static_cast<double>(firstFaults) / n;
    state.counters["first_preempted"] = static_cast<double>(firstPreempted) / n;
    state.counters["budget_ms"] = budget;
    state.counters["worst_first_of_budget"] = worstFirst / budget;
    state.counters["worst_first_cpu_of_budget"] = worstFirstCpu / budget;
}
BENCHMARK(BM_PresetSwitchBlocksWhilePlaying)
    ->ArgsProduct({{192000, 48000}, {32, 64, 128}, {0, 1}})
    ->ArgNames({"rate", "block", "presets"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->UseRealTime();

/** The application at the rate with one of the bench presets current (0 "Bench All Effects", 1
    "Bench Full Board"), run for `blocks` blocks. */
struct BenchRig
{
    double const rate;
    App app;
    juce::AudioBuffer<float> buffer{2, block};
    juce::MidiBuffer midi;
    long k = 0;

    BenchRig(double hostRate, int preset, int blocks) : rate(hostRate)
    {
        app.setPlayConfigDetails(2, 2, rate, block);
        app.prepareToPlay(rate, block);
        app.setCurrentProgram(addBenchPresets(app) + preset, true);
        for (int i = 0; i < blocks; ++i)
            run(false);
    }

    /** One block of the picked note; with `nonFinite`, every fifth sample is a NaN and every
        seventh an infinity (a burst of broken input). Wall time in ms. */
    double run(bool nonFinite)
    {
        for (int i = 0; i < block; ++i, ++k)
        {
            buffer.setSample(0, i, pickedNote(k, rate));
            buffer.setSample(1, i, pickedNote(k, rate));
        }
        for (int i = 0; nonFinite && i < block; ++i)
        {
            float const broken = i % 5 == 0   ? std::numeric_limits<float>::quiet_NaN()
                                 : i % 7 == 0 ? std::numeric_limits<float>::infinity()
                                              : buffer.getSample(0, i);
            buffer.setSample(0, i, broken);
            buffer.setSample(1, i, broken);
        }
        auto const start = Clock::now();
        app.processBlock(buffer, midi);
        double const ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        return ms;
    }
};

// A block whose input holds NaNs and infinities: the output guard finds a non-finite sample, the
// block is muted and the rig's memory is cleared over the blocks that follow, which stay silent
// until it is clean ("Bench All Effects": with the full board's stomp boxes ahead of the amplifier
// the burst does not reach the output). Argument: the host rate in Hz. Counters (ms): nan_block_ms,
// the mean of those blocks; worst_after_ms, the slowest of the 64 blocks after each of them (the
// silent ones that clear the memory and the first that play again), worst over the runs, and
// worst_after_cpu_ms the most processor time one of them took (a block far slower in wall time
// was preempted);
// muted_blocks, how many silent blocks the clearing took (mean); clean_block_ms, the mean block
// once the rig plays again.
void BM_NonFiniteInputBlock(benchmark::State& state)
{
    BenchRig rig(static_cast<double>(state.range(0)), 0, 400);
    double nanTotal = 0.0;
    double cleanTotal = 0.0;
    double worstAfter = 0.0;
    double worstAfterCpu = 0.0;
    double mutedTotal = 0.0;
    for (auto _ : state)
    {
        nanTotal += rig.run(true);
        state.PauseTiming();
        bool muted = true;
        for (int b = 0; b < 64; ++b)
        {
            double const cpuStart = threadMilliseconds();
            double const ms = rig.run(false);
            worstAfter = std::max(worstAfter, ms);
            worstAfterCpu = std::max(worstAfterCpu, threadMilliseconds() - cpuStart);
            muted = muted && rig.buffer.getMagnitude(0, block) == 0.0f && rig.buffer.getMagnitude(1, block) == 0.0f;
            mutedTotal += muted ? 1.0 : 0.0;
            if (b == 63)
                cleanTotal += ms;
        }
        state.ResumeTiming();
    }
    double const n = static_cast<double>(state.iterations());
    state.counters["nan_block_ms"] = nanTotal / n;
    state.counters["worst_after_ms"] = worstAfter;
    state.counters["worst_after_cpu_ms"] = worstAfterCpu;
    state.counters["muted_blocks"] = mutedTotal / n;
    state.counters["clean_block_ms"] = cleanTotal / n;
    state.counters["budget_ms"] = 1000.0 * block / rig.rate;
}
BENCHMARK(BM_NonFiniteInputBlock)
    ->Arg(192000)
    ->Arg(48000)
    ->ArgName("rate")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// What a memory reset of the rig costs, part by part ("Bench Full Board", no block running; the
// same calls the application's reset makes). Argument: the host rate in Hz. Counters: the mean
// time of each part's reset in ms; the slots' own processors (both sides) apart, by slot model;
// the effects' graphs reset the processors they hold, the effect slots' stereo side in two graphs;
// dual_delay_cleared_mb, the memory one dual delay processor (one side) clears.
void BM_MemoryResetParts(benchmark::State& state)
{
    BenchRig rig(static_cast<double>(state.range(0)), 1, 50);
    App& app = rig.app;
    SarvikAudioProcessor& chain = app.audioProcessor;
    Models const models = fullBoardModels();

    struct Part
    {
        std::string name;
        std::function<void()> reset;
        double total = 0.0;
    };
    std::vector<Part> parts;
    parts.push_back({"tuner", [&] { app.tuner.resetMemory(); }});
    parts.push_back({"metronome", [&] { app.metronome.resetMemory(); }});
    parts.push_back({"noise_gates", [&] {
                         app.noiseGateLeft.resetMemory();
                         app.noiseGateRight.resetMemory();
                     }});
    parts.push_back({"transposers", [&] {
                         app.preTransposer->resetMemory();
                         app.postTransposer->resetMemory();
                     }});
    parts.push_back({"looper", [&] { app.looper.resetMemory(); }});
    parts.push_back({"chain_whole", [&] { chain.resetMemory(); }});
    parts.push_back({"chain_pre_stages", [&] {
                         chain.getPreStage(0).resetMemory();
                         chain.getPreStage(1).resetMemory();
                     }});
    parts.push_back({"chain_oversampler", [&] { chain.getOversampler().resetMemory(); }});
    parts.push_back({"chain_cabinets", [&] {
                         chain.getCabinetStage(0).resetMemory();
                         chain.getCabinetStage(1).resetMemory();
                     }});
    parts.push_back({"chain_equalizers", [&] {
                         chain.getEqualizer(0).resetMemory();
                         chain.getEqualizer(1).resetMemory();
                     }});
    parts.push_back({"chain_effects_graphs", [&] {
                         chain.getMonoEffects().resetMemory();
                         chain.getMonoToStereoEffects().resetMemory();
                         chain.getStereoEffects().resetMemory();
                     }});
    for (int s = 0; s < Sarvik::Slot::count; ++s)
    {
        SarvikModule::Instance* const instance = chain.getInstance(s);
        if (instance == nullptr || models[static_cast<std::size_t>(s)] == nullptr)
            continue;
        std::string name = std::string("slot") + std::to_string(s) + "_" + models[static_cast<std::size_t>(s)];
        std::replace(name.begin(), name.end(), ' ', '_');
        parts.push_back({name, [instance] {
                             instance->getProcessor(0)->resetMemory();
                             instance->getProcessor(1)->resetMemory();
                         }});
    }

    // A dual delay side is a crossfader over two dual delays, each with two engines of two lines.
    double delayBytes = 0.0;
    for (int s = 0; s < Sarvik::Slot::count; ++s)
    {
        SarvikModule::Instance* const instance = chain.getInstance(s);
        auto* const fader =
            instance != nullptr
                ? dynamic_cast<Tavrel::SpecializedAudioProcessorCrossfader<double>*>(instance->getProcessor(0))
                : nullptr;
        if (fader == nullptr)
            continue;
        for (auto* member : {&fader->getActive(), &fader->getStandby()})
            if (auto* delay = dynamic_cast<Tavrel::DualDelay*>(member))
                for (Tavrel::LabDelayV2* engine : {&delay->getEngineA(), &delay->getEngineB()})
                    for (int c = 0; c < 2; ++c)
                        delayBytes += static_cast<double>(engine->getDelayLine(c).getSize()) * sizeof(double);
    }

    // The chain's parts as the application clears them after non-finite output, one at a time.
    std::vector<double> chainParts;
    for (auto _ : state)
    {
        for (Part& part : parts)
        {
            auto const start = Clock::now();
            part.reset();
            part.total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        for (int i = 0;; ++i)
        {
            auto const start = Clock::now();
            if (!chain.resetMemoryPart(i))
                break;
            if (static_cast<int>(chainParts.size()) <= i)
                chainParts.push_back(0.0);
            chainParts[static_cast<std::size_t>(i)] +=
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    }
    double const n = static_cast<double>(state.iterations());
    for (Part const& part : parts)
        state.counters[part.name + "_ms"] = part.total / n;
    double worstPart = 0.0;
    for (double total : chainParts)
        worstPart = std::max(worstPart, total / n);
    state.counters["chain_worst_part_ms"] = worstPart;
    state.counters["chain_parts"] = static_cast<double>(chainParts.size());
    state.counters["dual_delay_cleared_mb"] = delayBytes / 1.0e6;
}
BENCHMARK(BM_MemoryResetParts)->Arg(192000)->Arg(48000)->ArgName("rate")->Unit(benchmark::kMillisecond)->Iterations(20);

/** A host play head at a fixed tempo. */
struct FixedTempo : juce::AudioPlayHead
{
    explicit FixedTempo(double b) : bpm(b) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(bpm);
        return info;
    }
    double bpm;
};

// The memory of the factory rig: the application as it starts (the factory bank's first program),
// prepared at the rate with 128-sample blocks and played for a second at the tempo. Arguments: the
// host rate in Hz, the tempo in BPM (2 is the slowest the application takes). Counters: heap_mb,
// what the application holds on the heap (MiB, the C allocator's in-use bytes of its arenas and
// mapped blocks, against the heap before it was built); resident_mb, the process's resident memory.
void BM_RigMemory(benchmark::State& state)
{
    double const rate = static_cast<double>(state.range(0));
    double heap = 0.0;
    double resident = 0.0;
    for (auto _ : state)
    {
        auto heapBytes = [] {
            struct mallinfo2 const info = mallinfo2();
            return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
        };
        double const before = heapBytes();
        {
            App app;
            FixedTempo head(static_cast<double>(state.range(1)));
            app.setPlayHead(&head);
            app.setPlayConfigDetails(2, 2, rate, block);
            app.prepareToPlay(rate, block);
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            for (long b = 0, k = 0; b * block < static_cast<long>(rate); ++b)
            {
                for (int i = 0; i < block; ++i, ++k)
                {
                    buffer.setSample(0, i, pickedNote(k, rate));
                    buffer.setSample(1, i, pickedNote(k, rate));
                }
                app.processBlock(buffer, midi);
            }
            heap = heapBytes() - before;
            long pages = 0, residentPages = 0;
            if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
            {
                if (std::fscanf(f, "%ld %ld", &pages, &residentPages) != 2)
                    residentPages = 0;
                std::fclose(f);
            }
            resident = static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE));
            app.setPlayHead(nullptr);
            app.releaseResources();
        }
    }
    state.counters["heap_mb"] = heap / (1024.0 * 1024.0);
    state.counters["resident_mb"] = resident / (1024.0 * 1024.0);
}
BENCHMARK(BM_RigMemory)
    ->Args({48000, 120})
    ->Args({48000, 2})
    ->Args({192000, 120})
    ->Args({192000, 2})
    ->ArgNames({"rate", "bpm"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

// A private data home whose resources hold the generated cabinets, and JUCE, both for the whole
// run; JUCE is shut down before the program's static objects go.
int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("velmora-preset-switch-bench-");
    dataHome.withCabinets(SARVIK_CABINET_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv);
}
