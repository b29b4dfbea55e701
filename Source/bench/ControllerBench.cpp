// The module controller and the rig it builds, at 48 kHz in 128-sample blocks:
// - a preset switch (module synchronisation of the 18 slots) between two programs with the same
//   models, between programs with other models whose instances wait in the cache (warm), and into
//   other models on a fresh application (cold: the instances are built);
// - the factory program "Balanced Start" (stomp boxes, amplifier, the generated stand-in cabinets,
//   EQ, chorus, delay, reverb) per routing through the host's entry: core_fraction is the share of
//   one core needed in real time, worst_block_fraction the slowest block against its 2.67 ms;
// - module edits (a move, a reset, a program applied in place) while the rig plays: how long a
//   block waits for the change to be made between two blocks.

#include <benchmark/benchmark.h>

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikController.h"
#include "Source/bench/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;

namespace
{

constexpr double rate = 48000.0;
constexpr int block = 128;

Program& currentProgram(App& app)
{
    return app.getProgramBanks().getDefaultProgramBank().getDefaultProgram();
}

/** The 18 slot entries of the current program. */
struct Entries
{
    Variant values[Sarvik::Slot::count];

    static Entries of(App& app)
    {
        Entries e;
        for (int s = 0; s < Sarvik::Slot::count; ++s)
            e.values[s] = currentProgram(app).getMetadataValue(String(Sarvik::Slot::getName(s)));
        return e;
    }

    void loadInto(App& app) const
    {
        for (int s = 0; s < Sarvik::Slot::count; ++s)
            currentProgram(app).setMetadataValue(String(Sarvik::Slot::getName(s)), values[s]);
        app.controller.synchronizeModules();
    }
};

/** The factory entries with every module's first parameter moved: the same models. */
Entries sameModelsOtherValues(App& app)
{
    Entries e = Entries::of(app);
    for (auto& value : e.values)
    {
        if (!value.isObject())
            continue;
        Program program = Program::buildFromJSON(value);
        if (program.getNumParameters() > 1)
            program.setParameterValue(1, 1.0f - program.getParameterValue(1));
        Variant json(Variant::Type::Object);
        program.toJSON(json);
        value = json;
    }
    return e;
}

/** Other models in the occupied slots: the stomp boxes shifted by one model, the effects reversed. */
Entries otherModels(App& app)
{
    Entries e = Entries::of(app);
    Variant const stomps[4] = {e.values[0], e.values[1], e.values[2], e.values[3]};
    for (int s = 0; s < 4; ++s)
        e.values[s] = stomps[(s + 1) % 4];
    std::swap(e.values[10], e.values[12]);
    return e;
}

void BM_PresetSwitchSameModels(benchmark::State& state)
{
    App app;
    app.prepareToPlay(rate, block);
    Entries const a = Entries::of(app);
    Entries const b = sameModelsOtherValues(app);
    bool flip = false;
    for (auto _ : state)
    {
        (flip ? a : b).loadInto(app);
        flip = !flip;
    }
    state.counters["cached_instances"] = app.controller.getNumCachedInstances();
}
BENCHMARK(BM_PresetSwitchSameModels)->Unit(benchmark::kMillisecond);

void BM_PresetSwitchOtherModelsWarm(benchmark::State& state)
{
    App app;
    app.prepareToPlay(rate, block);
    Entries const a = Entries::of(app);
    Entries const b = otherModels(app);
    b.loadInto(app); // every model has met its slot once: the cache holds the instances
    a.loadInto(app);
    bool flip = false;
    for (auto _ : state)
    {
        (flip ? a : b).loadInto(app);
        flip = !flip;
    }
    state.counters["cached_instances"] = app.controller.getNumCachedInstances();
}
BENCHMARK(BM_PresetSwitchOtherModelsWarm)->Unit(benchmark::kMillisecond);

void BM_PresetSwitchOtherModelsCold(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto app = std::make_unique<App>();
        app->prepareToPlay(rate, block);
        Entries const b = otherModels(*app);
        // A model the rig does not hold yet, so that the switch builds it.
        Variant king = b.values[2];
        Entries cold = b;
        cold.values[5] = king;
        cold.values[13] = b.values[11];
        state.ResumeTiming();
        cold.loadInto(*app);
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresetSwitchOtherModelsCold)->Unit(benchmark::kMillisecond)->Iterations(10);

// Argument: routing (0 MONO, 1 MONO/STEREO, 2 STEREO).
void BM_FactoryRigBlock(benchmark::State& state)
{
    App app;
    char const* const routings[] = {"MONO", "MONO/STEREO", "STEREO"};
    app.setMetadataValue(String("Routing"), Variant(routings[state.range(0)]));
    app.setPlayConfigDetails(2, 2, rate, block);
    app.prepareToPlay(rate, block);

    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    long k = 0;
    auto step = [&] {
        for (int i = 0; i < block; ++i, ++k)
        {
            // A decaying 110 Hz tone restarted every half second: a picked note's shape.
            double const t = static_cast<double>(k % 24000) / rate;
            float const x = static_cast<float>(0.25 * std::exp(-4.0 * t) * std::sin(2.0 * M_PI * 110.0 * t));
            buffer.setSample(0, i, x);
            buffer.setSample(1, i, x);
        }
        app.processBlock(buffer, midi);
    };
    for (int i = 0; i < 400; ++i)
        step();
    double worst = 0.0;
    for (auto _ : state)
    {
        auto const start = std::chrono::steady_clock::now();
        step();
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, seconds);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["core_fraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_block_fraction"] = worst / (block / rate);
}
BENCHMARK(BM_FactoryRigBlock)->Arg(0)->Arg(1)->Arg(2)->ArgName("routing")->Unit(benchmark::kMicrosecond);

/** Module edits on this thread while an audio thread runs the factory rig's blocks as the plug-in
    wrapper does (inside the callback lock, 0.5 ms apart): how long a block waited for the callback
    lock that an edit held for its change. The edit's own time is the benchmark's time.
    Argument: 0 a move into the next slot and back, 1 a module reset to its defaults, 2 a program
    applied in place to a placed module. */
void BM_BlockWaitDuringModuleEdits(benchmark::State& state)
{
    App app;
    app.prepareToPlay(rate, block);
    std::atomic<bool> stop{false};
    std::vector<double> waits;
    waits.reserve(1 << 20);
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        long k = 0;
        while (!stop.load())
        {
            for (int i = 0; i < block; ++i, ++k)
            {
                auto const x = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 110.0 * static_cast<double>(k) / rate));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            auto const start = std::chrono::steady_clock::now();
            {
                juce::ScopedLock const callback(app.getCallbackLock());
                double const waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (waits.size() < waits.capacity())
                    waits.push_back(waited);
                if (app.isSuspended())
                    buffer.clear();
                else
                    app.processBlock(buffer, midi);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    int const kind = static_cast<int>(state.range(0));
    int const slot = 0; // the factory program's first stomp box
    for (auto _ : state)
    {
        if (kind == 0)
        {
            app.controller.moveModule(slot, slot + 1);
            app.controller.moveModule(slot + 1, slot);
        }
        else if (kind == 1)
        {
            app.controller.resetModuleProgramToDefault(slot);
        }
        else
        {
            state.PauseTiming();
            std::unique_ptr<Program> program;
            Sarvik::Model::Value model{};
            {
                auto const guard = app.lockParameterSetters();
                if (auto* const instance = app.controller.getInstance(slot))
                {
                    program = std::make_unique<Program>(instance->getProcessor(0)->getProgram());
                    model = Sarvik::Model::fromId(instance->getModel());
                }
            }
            if (program != nullptr && program->getNumParameters() > 0)
                program->setParameterValue(0, 1.0f - program->getParameterValue(0));
            state.ResumeTiming();
            if (program != nullptr)
                app.controller.insertModule(model, slot, program.get());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a few blocks between edits
    }
    stop.store(true);
    audio.join();

    std::sort(waits.begin(), waits.end());
    auto const at = [&](double q) {
        return waits.empty() ? 0.0 : waits[static_cast<size_t>(q * static_cast<double>(waits.size() - 1))];
    };
    state.counters["blocks"] = static_cast<double>(waits.size());
    state.counters["block_wait_p50_us"] = at(0.5) * 1e6;
    state.counters["block_wait_p99_us"] = at(0.99) * 1e6;
    state.counters["block_wait_max_us"] = at(1.0) * 1e6;
    state.counters["block_wait_max_fraction"] = at(1.0) / (block / rate);
}
/** The work an edit does while it holds the callback lock, timed alone over every occupied slot of
    the factory program (no block runs): the length of the hold when the holder is not preempted.
    Argument as above; held_p50_us and held_max_us over every slot's edit, slowest_slot_p50_us the
    median of the slot whose edit takes longest. */
void BM_ModuleEditHeldWork(benchmark::State& state)
{
    App app;
    app.prepareToPlay(rate, block);
    int const kind = static_cast<int>(state.range(0));
    std::vector<int> slots;
    for (int s = 0; s < Sarvik::Slot::count; ++s)
        if (s != Sarvik::Slot::Cabinet && app.controller.getInstance(s) != nullptr)
            slots.push_back(s);
    std::vector<std::vector<double>> times(slots.size());
    for (auto _ : state)
    {
        for (size_t k = 0; k < slots.size(); ++k)
        {
            int const s = slots[k];
            SarvikController::Instance* const instance = app.controller.getInstance(s);
            state.PauseTiming();
            Program const program = instance->getProcessor(0)->getProgram();
            state.ResumeTiming();
            auto const start = std::chrono::steady_clock::now();
            if (kind == 0)
            {
                int const to = s == Sarvik::Slot::Effect8 ? s - 1 : s + 1;
                app.audioProcessor.moveProcessor(s, to);
                app.audioProcessor.moveProcessor(to, s);
            }
            else
            {
                for (int side = 0; side < 2; ++side)
                {
                    instance->getProcessor(side)->setProgram(program, false);
                    if (kind == 1)
                        instance->getProcessor(side)->resetMemory();
                }
            }
            times[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<double> all;
    double slowestSlotMedian = 0.0;
    for (auto& t : times)
    {
        std::sort(t.begin(), t.end());
        if (!t.empty())
            slowestSlotMedian = std::max(slowestSlotMedian, t[t.size() / 2]);
        all.insert(all.end(), t.begin(), t.end());
    }
    std::sort(all.begin(), all.end());
    state.counters["slots"] = static_cast<double>(slots.size());
    state.counters["held_p50_us"] = all.empty() ? 0.0 : all[all.size() / 2] * 1e6;
    state.counters["held_max_us"] = all.empty() ? 0.0 : all.back() * 1e6;
    state.counters["slowest_slot_p50_us"] = slowestSlotMedian * 1e6;
    state.counters["slowest_slot_p50_fraction"] = slowestSlotMedian / (block / rate);
}
BENCHMARK(BM_ModuleEditHeldWork)->Arg(0)->Arg(1)->Arg(2)->ArgName("edit")->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_BlockWaitDuringModuleEdits)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("edit")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

} // namespace

// A private data home whose resources hold the generated cabinets, and JUCE, both for the whole
// run; JUCE is shut down before the program's static objects go.
int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("velmora-controller-bench-");
    dataHome.withCabinets(SARVIK_CABINET_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv);
}
