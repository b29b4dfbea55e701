#include "AllocationCount.h"
#include "TestApplication.h"

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

// The host bridge's own costs: a host parameter change on the audio thread (which must allocate
// nothing), the reload of a program of the application's size (992 parameters), saving and
// restoring a full state chunk, and registering a folder of 100 bank files.

namespace
{
using Tavrel::File;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::String;
using Tavrel::Variant;

/** The application's parameter count. */
constexpr int applicationParameters = 992;

/** A prototype of `count` parameters: every 16th a choice of four labels, every 8th in ms. */
Program makeBenchPrototype(int count)
{
    Program prototype("Default", count, "Bench Application", String());
    for (int i = 0; i < count; ++i)
    {
        Tavrel::ParametricComponent::Parameter::Descriptor descriptor(Tavrel::Range<float>(0.0f, 1.0f));
        if (i % 16 == 15)
        {
            descriptor.type = 4;
            for (char const* label : {"Off", "Low", "Mid", "High"})
                descriptor.labels.add(label);
        }
        else if (i % 8 == 7)
        {
            descriptor = Tavrel::ParametricComponent::Parameter::Descriptor(Tavrel::Range<float>(0.0f, 2000.0f));
            descriptor.unit = "ms";
        }
        prototype.registerParameter(i, String(("Parameter " + std::to_string(i)).c_str()), 0.5f, descriptor);
    }
    prototype.registerMetadata("Cabinet", Variant("Open 1x12"));
    prototype.registerMetadata("Routing", Variant("STEREO"));
    prototype.registerMetadata("Notes", Variant(""));
    return prototype;
}

/** A bridge whose hooks do nothing, as a lean application's would, so the bridge's own work is
    what is measured. Registers the given prototype; banks come from `banksFolder`. */
class BenchApplication : public Tavrel::testing::TestApplication
{
public:
    explicit BenchApplication(Program const& prototype, File const& banksFolder = File(), bool registerBanks = true)
        : TestApplication(false)
    {
        registerParameters(prototype);
        if (!registerBanks)
            return;
        registerProgramBanks(banksFolder, ".bank", "Factory", prototype, true);
        registerSessionMetadata("Tempo", Variant(120.0));
        registerSessionMetadata("Looper Project", Variant(""));
        updateProgramBanksToLatestVersion();
        reloadCurrentProgram();
    }

    void onParameterValueChanged(int, float) override {}
    Tavrel::Result onMetadataValueChangeRequested(String const&, Variant const&) const override
    {
        return Tavrel::Result::ok();
    }
    Tavrel::Result onSessionMetadataValueChangeRequested(String const&, Variant const&) const override
    {
        return Tavrel::Result::ok();
    }
    void onMetadataValueChanged(String const&, Variant const&) override {}
    void onSessionMetadataValueChanged(String const&, Variant const&) override {}
    void onCurrentStateProvided() override {}
};

Program const& benchPrototype()
{
    static Program const prototype = makeBenchPrototype(applicationParameters);
    return prototype;
}

void reportAllocations(benchmark::State& state, long long allocations, bool mustBeNone)
{
    state.counters["allocations_per_call"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    if (!benchCountsHeapAllocations())
        state.SetLabel("allocations not counted (sanitizer build)");
    else if (mustBeNone && allocations != 0)
        state.SkipWithError("parameterValueChanged allocated");
}

//======================================================================================================

/** The listener callback as the wrapper calls it for host automation: store into the current
    program, call the hook. Walks over all parameters with changing values. */
void BM_ParameterValueChanged(benchmark::State& state)
{
    BenchApplication app(benchPrototype());
    int index = 0;
    float value = 0.0f;
    long long const before = benchHeapAllocationsSoFar();
    for (auto _ : state)
    {
        app.parameterValueChanged(index, value);
        index = index + 1 == applicationParameters ? 0 : index + 1;
        value = value >= 1.0f ? 0.0f : value + 0.001f;
    }
    long long const allocations = benchHeapAllocationsSoFar() - before;
    benchmark::DoNotOptimize(app.current().getParameterValue(0));
    reportAllocations(state, allocations, true);
}
BENCHMARK(BM_ParameterValueChanged);

/** The same change arriving through JUCE's parameter (setValueNotifyingHost), which calls the
    listener; the extra cost is JUCE's. */
void BM_ParameterChangeThroughHostParameter(benchmark::State& state)
{
    BenchApplication app(benchPrototype());
    auto const& parameters = app.getParameters();
    int index = 0;
    float value = 0.0f;
    long long const before = benchHeapAllocationsSoFar();
    for (auto _ : state)
    {
        parameters[index]->setValueNotifyingHost(value);
        index = index + 1 == applicationParameters ? 0 : index + 1;
        value = value >= 1.0f ? 0.0f : value + 0.001f;
    }
    long long const allocations = benchHeapAllocationsSoFar() - before;
    reportAllocations(state, allocations, false);
}
BENCHMARK(BM_ParameterChangeThroughHostParameter);

/** Reloading the current program of 992 parameters, 3 metadata and 2 session entries. */
void BM_ReloadCurrentProgram(benchmark::State& state)
{
    BenchApplication app(benchPrototype());
    for (auto _ : state)
        app.reloadCurrentProgram();
    state.SetItemsProcessed(state.iterations() * applicationParameters);
}
BENCHMARK(BM_ReloadCurrentProgram)->Unit(benchmark::kMicrosecond);

/** Writing the full state chunk (992 parameters and the session metadata). */
void BM_SaveStateChunk(benchmark::State& state)
{
    BenchApplication app(benchPrototype());
    juce::MemoryBlock chunk;
    for (auto _ : state)
    {
        chunk.reset();
        app.getStateInformation(chunk);
    }
    state.counters["chunk_bytes"] = static_cast<double>(chunk.getSize());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(chunk.getSize()));
}
BENCHMARK(BM_SaveStateChunk)->Unit(benchmark::kMicrosecond);

/** Restoring it: parse, find the program's place, reload. */
void BM_RestoreStateChunk(benchmark::State& state)
{
    BenchApplication source(benchPrototype());
    for (int i = 0; i < applicationParameters; i += 3)
        source.getParameters()[i]->setValueNotifyingHost(0.25f);
    juce::MemoryBlock chunk;
    source.getStateInformation(chunk);

    BenchApplication app(benchPrototype());
    for (auto _ : state)
        app.setStateInformation(chunk.getData(), static_cast<int>(chunk.getSize()));
    if (app.current().getParameterValue(0) != 0.25f)
        state.SkipWithError("the chunk was not applied");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(chunk.getSize()));
}
BENCHMARK(BM_RestoreStateChunk)->Unit(benchmark::kMicrosecond);

/** A folder of 100 bank files of Arg(0) presets each, of the application's prototype. */
struct BankFolder
{
    juce::File root;

    explicit BankFolder(int presetsPerBank)
        : root(juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getNonexistentChildFile("bench-banks-" + juce::String(presetsPerBank), ""))
    {
        root.createDirectory();
        Tavrel::JSONProgramBankPersistenceManager const manager;
        for (int b = 0; b < 100; ++b)
        {
            std::string const name = "Bank " + std::to_string(b);
            ProgramBank bank(String(name.c_str()), benchPrototype(),
                             &Tavrel::testing::TestApplication::sharedProperties());
            for (int p = 1; p < presetsPerBank; ++p)
                bank.addProgram(
                    Program::buildFromPrototype(String(("Preset " + std::to_string(p)).c_str()), benchPrototype()),
                    false);
            File const file(root.getChildFile(juce::String(name) + ".bank"));
            if (manager.saveToFile(file, bank).failed())
            {
                root.deleteRecursively(); // no destructor runs for a constructor that throws
                throw std::runtime_error("bank file not written");
            }
        }
    }
    ~BankFolder() { root.deleteRecursively(); }
};

/** registerProgramBanks over 100 bank files, as the application's construction does; the
    bridge itself is built outside the timing. */
void BM_RegisterHundredBankFiles(benchmark::State& state)
{
    BankFolder const folder(static_cast<int>(state.range(0)));
    int banks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto app = std::make_unique<BenchApplication>(benchPrototype(), File(), false);
        state.ResumeTiming();
        app->registerProgramBanks(File(folder.root), ".bank", "Factory", benchPrototype(), true);
        state.PauseTiming();
        banks = app->getProgramBanks().size();
        app.reset();
        state.ResumeTiming();
    }
    if (banks != 100)
        state.SkipWithError("not every bank file was loaded");
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_RegisterHundredBankFiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
} // namespace
