// The module controller and the rig it builds, at 48 kHz in 128-sample blocks:
// - a preset switch (module synchronisation of the 18 slots) between two programs with the same
//   models, between programs with other models whose instances wait in the cache (warm), and into
//   other models on a fresh application (cold: the instances are built);
// - the factory program "Balanced Start" (stomp boxes, amplifier, the generated stand-in cabinets,
//   EQ, chorus, delay, reverb) per routing through the host's entry: core_fraction is the share of
//   one core needed in real time, worst_block_fraction the slowest block against its 2.67 ms.

#include <benchmark/benchmark.h>

#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikController.h"
#include "Source/bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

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

} // namespace

// A private data home whose resources hold the generated cabinets, and JUCE, both for the whole
// run; JUCE is shut down before the program's static objects go.
int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("velmora-controller-bench-");
    dataHome.withCabinets(SARVIK_CABINET_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv);
}
