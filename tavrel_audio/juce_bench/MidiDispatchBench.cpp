#include "AllocationCount.h"
#include "TestApplication.h"

#include "tavrel_core/json/JSONParser.h"

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

// MIDI dispatch on the audio thread: a control change through its bindings into the host
// parameters, and the posting of taps to the message thread. Both must allocate nothing.

namespace
{
using Tavrel::AutoPointer;
using Tavrel::File;
using Tavrel::MidiLearnHandler;
using Tavrel::ObjectAllocator;
using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;

constexpr int numParameters = 8;

/** A bridge of eight parameters whose hooks do nothing, as a lean application's would. */
class BenchApplication : public Tavrel::testing::TestApplication
{
public:
    BenchApplication() : TestApplication(false)
    {
        Program prototype("Default", numParameters, "Bench Application", String());
        for (int i = 0; i < numParameters; ++i)
            prototype.registerParameter(i, String(("Parameter " + std::to_string(i)).c_str()), 0.5f,
                                        Tavrel::Range<float>(0.0f, 1.0f));
        prototype.registerMetadata(MidiLearnHandler::presetBindingsMetadataKey, Variant());
        registerParameters(prototype);
        registerProgramBanks(File(), ".bank", "Bench", prototype, true);
        handler = new MidiLearnHandler(prototype, File("/nonexistent/bench/GlobalMidiBindings.vqmb"),
                                       MidiLearnHandler::presetBindingsMetadataKey);
        registerMidiLearnHandler(AutoPointer<MidiLearnHandler, ObjectAllocator>(handler));
    }

    void onParameterValueChanged(int, float) override {}

    /** `count` bindings on control change 7 (every other one reversed), in the preset scope. */
    void bindControlChange(int count, bool tap)
    {
        std::string json = "{\"CC\":[";
        for (int i = 0; i < count; ++i)
        {
            if (i > 0)
                json += ",";
            json += "{\"7\":\"Parameter " + std::to_string(i) + "\",\"Min\":" + (i % 2 == 0 ? "0" : "1")
                    + ",\"Max\":" + (tap ? "2000" : (i % 2 == 0 ? "1" : "0"))
                    + ",\"Data\":null,\"Tap\":" + (tap ? "true" : "false") + "}";
        }
        json += "]}";
        Variant root;
        if (Tavrel::JSONParser::parse(String(json.c_str()), root).failed()
            || handler->importPresetBindingsFromJSON(root).failed())
            throw std::runtime_error("bindings not accepted");
    }

    MidiLearnHandler* handler = nullptr;
};

void reportAllocations(benchmark::State& state, long long allocations)
{
    state.counters["allocations_per_dispatch"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    if (!benchCountsHeapAllocations())
        state.SetLabel("allocations not counted (sanitizer build)");
    else if (allocations != 0)
        state.SkipWithError("the dispatch allocated");
}

/** Control change 7 with Arg(0) bindings, each setting a host parameter. */
void BM_DispatchControlChange(benchmark::State& state)
{
    BenchApplication app;
    app.bindControlChange(static_cast<int>(state.range(0)), false);
    juce::MidiMessage messages[128];
    for (int v = 0; v < 128; ++v)
        messages[v] = juce::MidiMessage::controllerEvent(1, 7, v);

    int v = 0;
    long long const before = benchHeapAllocationsSoFar();
    for (auto _ : state)
    {
        app.onMidiMessage(messages[v]);
        v = (v + 1) & 127;
    }
    long long const allocations = benchHeapAllocationsSoFar() - before;
    benchmark::DoNotOptimize(app.getParameters()[0]->getValue());
    reportAllocations(state, allocations);
}
BENCHMARK(BM_DispatchControlChange)->Arg(1)->Arg(8);

/** A block of 16 control changes through the block hook's routing, with 8 bindings each. */
void BM_RouteBlockOfControlChanges(benchmark::State& state)
{
    BenchApplication app;
    app.bindControlChange(8, false);
    juce::MidiBuffer block;
    for (int i = 0; i < 16; ++i)
        block.addEvent(juce::MidiMessage::controllerEvent(1, 7, i * 8), i * 4);

    long long const before = benchHeapAllocationsSoFar();
    for (auto _ : state)
        app.routeMidiMessages(block);
    long long const allocations = benchHeapAllocationsSoFar() - before;
    reportAllocations(state, allocations);
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_RouteBlockOfControlChanges);

/** Control change 7 with Arg(0) tap bindings: each posts a tap to the message thread. The queue
    is emptied, untimed, before it fills. */
void BM_DispatchTapBindings(benchmark::State& state)
{
    BenchApplication app;
    int const bindings = static_cast<int>(state.range(0));
    app.bindControlChange(bindings, true);
    juce::MidiMessage const message = juce::MidiMessage::controllerEvent(1, 7, 127);
    int const dispatchesPerDrain = (Tavrel::juce_ext::AudioApplication::postedMidiCallCapacity - 1) / bindings;

    long long allocations = 0;
    int pending = 0;
    for (auto _ : state)
    {
        long long const before = benchHeapAllocationsSoFar();
        app.onMidiMessage(message);
        allocations += benchHeapAllocationsSoFar() - before;
        if (++pending == dispatchesPerDrain)
        {
            state.PauseTiming();
            app.processPostedMidiCalls();
            pending = 0;
            state.ResumeTiming();
        }
    }
    app.processPostedMidiCalls();
    reportAllocations(state, allocations);
}
BENCHMARK(BM_DispatchTapBindings)->Arg(1)->Arg(8);
} // namespace
