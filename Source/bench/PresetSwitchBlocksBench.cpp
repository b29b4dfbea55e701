// The blocks that follow a preset switch, in 128-sample blocks at 192 kHz and at 48 kHz: two presets
// of the default bank with other modules in their slots and other microphone positions ("all
// effects": amplifier, chorus, dual delay, reverb; "full board": four stomp boxes, amplifier,
// reverb, chorus, dual delay) take turns as the current program through the application, as a
// MIDI preset selection does on the message thread. The blocks run at the pace of a host (each one
// starts one block period after the previous one), so that the cabinet rebuild thread and the
// audio thread overlap as they do when playing.
//
// Counters (milliseconds): switch_ms, the message thread's time of one switch (mean);
// worst_first_ms, the slowest of the first 20 blocks after a switch (worst over all switches) and
// worst_first_mean_ms its mean over the switches; worst_first_at, the block (0 = the first after
// the switch) where the slowest one fell most often; steady_ms, the mean block once the switch has
// settled (the last 100 blocks before the next switch); budget_ms, one block period.

#include <benchmark/benchmark.h>

#include "Source/SarvikAudioApplication.h"
#include "Source/bench/BenchSupport.h"
#include "Source/core/SarvikSlot.h"
#include "tavrel_core/json/JSONParser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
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

/** A module entry in its default settings, switched on. */
Variant moduleEntry(char const* model)
{
    Variant entry;
    std::string const text = std::string(R"({ "Model" : ")") + model
                             + R"(", "Name" : "Default", "Author" : null, "Parameters" : [ { "Status" : 1.0 } ] })";
    if (Tavrel::JSONParser::parse(String(text.c_str()), entry).failed())
        std::abort();
    return entry;
}

/** The factory program with other modules in the slots (null for an empty one) and both cabinets'
    microphones moved. */
Program presetWith(Program const& factory, char const* name, std::array<char const*, Sarvik::Slot::count> const& models,
                   float micX, float micY, float micZ, float angle)
{
    Program program(factory);
    program.setName(String(name));
    for (int s = 0; s < Sarvik::Slot::count; ++s)
    {
        if (s == Sarvik::Slot::Cabinet)
            continue;
        program.setMetadataValue(String(Sarvik::Slot::getName(s)),
                                 models[static_cast<std::size_t>(s)] != nullptr ? moduleEntry(models[static_cast<std::size_t>(s)])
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

// Arguments: the host rate in Hz; the blocks between two switches.
void BM_PresetSwitchBlocks(benchmark::State& state)
{
    double const rate = static_cast<double>(state.range(0));
    int const blocksPerSwitch = static_cast<int>(state.range(1));
    auto const period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(block / rate));

    App app;
    app.setPlayConfigDetails(2, 2, rate, block);
    app.prepareToPlay(rate, block);

    auto& bank = app.getProgramBanks().getDefaultProgramBank();
    Program const factory(bank.getDefaultProgram());
    // Slot order: stomp boxes 1 to 8, amplifier, cabinet, effects 1 to 8.
    std::array<char const*, Sarvik::Slot::count> allEffects{};
    allEffects[Sarvik::Slot::Amplifier] = amp;
    allEffects[Sarvik::Slot::Effect1] = "Chorus";
    allEffects[Sarvik::Slot::Effect1 + 1] = "Dual Delay";
    allEffects[Sarvik::Slot::Effect1 + 2] = "Reverb";
    std::array<char const*, Sarvik::Slot::count> fullBoard{};
    fullBoard[0] = "King";
    fullBoard[1] = "Rattus";
    fullBoard[2] = "Comp";
    fullBoard[3] = "Scream";
    fullBoard[Sarvik::Slot::Amplifier] = amp;
    fullBoard[Sarvik::Slot::Effect1] = "Reverb";
    fullBoard[Sarvik::Slot::Effect1 + 1] = "Chorus";
    fullBoard[Sarvik::Slot::Effect1 + 2] = "Dual Delay";
    int const first = bank.size();
    bank.addProgram(presetWith(factory, "Bench All Effects", allEffects, 0.50f, 0.10f, 1.00f, 1.00f), false);
    bank.addProgram(presetWith(factory, "Bench Full Board", fullBoard, 0.00f, 1.00f, 0.25f, 0.60f), false);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    long k = 0;
    Clock::time_point due = Clock::now();
    // One block at the host's pace; its processing time in milliseconds.
    auto step = [&] {
        std::this_thread::sleep_until(due);
        for (int i = 0; i < block; ++i, ++k)
        {
            // A decaying 110 Hz tone restarted every half second: a picked note's shape.
            double const t = static_cast<double>(k % static_cast<long>(rate / 2)) / rate;
            float const x = static_cast<float>(0.25 * std::exp(-4.0 * t) * std::sin(2.0 * M_PI * 110.0 * t));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        auto const start = Clock::now();
        app.processBlock(buffer, midi);
        auto const end = Clock::now();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        due = std::max(due + period, start); // a late block does not make the next ones run back to back
        return std::chrono::duration<double, std::milli>(end - start).count();
    };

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
    double steadyTotal = 0.0;
    long steadyCount = 0;
    std::vector<int> worstAt(firstBlocks, 0);
    int next = 0;
    for (auto _ : state)
    {
        auto const switchStart = Clock::now();
        app.setCurrentProgram(first + next, true);
        switchTotal += std::chrono::duration<double, std::milli>(Clock::now() - switchStart).count();
        next = 1 - next;
        due = Clock::now();

        double worst = 0.0;
        int at = 0;
        for (int i = 0; i < blocksPerSwitch; ++i)
        {
            double const ms = step();
            if (i < firstBlocks && ms > worst)
            {
                worst = ms;
                at = i;
            }
            if (i >= blocksPerSwitch - steadyBlocks)
            {
                steadyTotal += ms;
                ++steadyCount;
            }
        }
        worstFirst = std::max(worstFirst, worst);
        worstFirstTotal += worst;
        ++worstAt[static_cast<std::size_t>(at)];
    }

    double const switches = static_cast<double>(state.iterations());
    state.counters["switch_ms"] = switchTotal / switches;
    state.counters["worst_first_ms"] = worstFirst;
    state.counters["worst_first_mean_ms"] = worstFirstTotal / switches;
    state.counters["worst_first_at"] =
        static_cast<double>(std::max_element(worstAt.begin(), worstAt.end()) - worstAt.begin());
    state.counters["steady_ms"] = steadyCount > 0 ? steadyTotal / static_cast<double>(steadyCount) : 0.0;
    state.counters["budget_ms"] = 1000.0 * block / rate;
}
// 600 blocks between switches: 400 ms at 192 kHz (past the cabinets' 200 ms fade), 1.6 s at 48 kHz.
BENCHMARK(BM_PresetSwitchBlocks)
    ->Args({192000, 600})
    ->Args({48000, 600})
    ->ArgNames({"rate", "blocks"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->UseRealTime();

} // namespace

// A private data home whose resources hold the generated cabinets, and JUCE, both for the whole
// run; JUCE is shut down before the program's static objects go.
int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("velmora-preset-switch-bench-");
    dataHome.withCabinets(SARVIK_CABINET_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv);
}
