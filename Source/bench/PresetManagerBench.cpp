// Preset files: saving one changed preset into a bank of 100 presets through the preset manager
// (the bank file is read, the one change applied and the file written back atomically), and the
// start-up registration of 20 bank files of 100 presets each (the bridge reading the presets folder
// through the plug-in's bank persistence), and the construction of a whole instance with and
// without those 20 banks. All on a private presets folder in /tmp.

#include <benchmark/benchmark.h>

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikPresetManager.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/core/SarvikBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace
{
using Tavrel::String;

/** JUCE and a private data home for the plug-in's folders, once per program. */
void setUpOnce()
{
    static bool const done = [] {
        char pattern[] = "/tmp/velmora-preset-bench-XXXXXX";
        char const* made = mkdtemp(pattern);
        std::string const home = made != nullptr ? made : "/tmp";
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
        // Kept to the end of the process: shutting JUCE down from an exit handler would run after
        // the application's singletons are gone.
        static auto* const juce = new juce::ScopedJuceInitialiser_GUI();
        (void)juce;
        return true;
    }();
    (void)done;
}

Tavrel::File banksFolder()
{
    return Tavrel::Singleton<PluginProperties const>::getInstance().getProgramBanksFolder();
}

/** Answers every question with Cancel (none is asked on these paths). */
struct NoDialogs : SarvikPresetManager::Dialogs
{
    EditorWatch watchEditor() override
    {
        return [] { return true; };
    }
    void showMessageBox(Icon, juce::String const&, juce::String const&, juce::String const&, Answer a) override
    {
        a(0);
    }
    void showOkCancelBox(Icon, juce::String const&, juce::String const&, juce::String const&, juce::String const&,
                         Answer a) override
    {
        a(0);
    }
    void showYesNoCancelBox(Icon, juce::String const&, juce::String const&, juce::String const&, juce::String const&,
                            juce::String const&, Answer a) override
    {
        a(0);
    }
    void showOkCancelBoxWithCustomComponent(Icon, juce::String const&, juce::String const&, juce::String const&,
                                            juce::String const&,
                                            std::unique_ptr<AlertHelper::CustomComponentsContainer>, Answer a) override
    {
        a(0);
    }
};

/** Writes a bank file of `count` presets with every host parameter set. */
void writeBank(SarvikAudioApplication& app, juce::String const& name, int count)
{
    Tavrel::ProgramBank& first = app.getProgramBanks()[0];
    Tavrel::Program const& prototype = first.getPrototypeProgram();
    Tavrel::ProgramBank bank(String(name), prototype, first.getApplicationDescriptor());
    for (int i = 0; i < count; ++i)
    {
        Tavrel::Program program =
            Tavrel::Program::buildFromPrototype(String(juce::String("Preset ") + juce::String(i)), prototype);
        for (int p = 0; p < SarvikAudioApplication::Parameter::count; ++p)
            program.setParameterValue(p, static_cast<float>((i * 31 + p) % 97) / 97.0f);
        program.setCurrentParametersAsDefaultValue();
        bank.addProgram(program, false);
    }
    bank.removeProgram(bank.getProgramIndex(prototype.getName()));
    bank.setDefaultProgramIndex(0);
    SarvikPresetPersistanceManager persistence;
    Tavrel::Result outcome(true, "OK", 0);
    banksFolder().toJuceFile().createDirectory();
    Tavrel::Result const written = persistence.saveToFile(app.getProgramBankFile(String(name), outcome), bank);
    if (written.failed())
        std::fprintf(stderr, "cannot write %s: %s\n", name.toRawUTF8(), written.message.getCharPointer());
}

void BM_SavePresetIntoA100PresetBank(benchmark::State& state)
{
    setUpOnce();
    {
        SarvikAudioApplication maker;
        writeBank(maker, "Hundred", 100);
    }
    SarvikAudioApplication app;
    SarvikPresetManager manager(app, app.getProgramBankPersistenceManager(),
                                app.getProgramBackwardCompatibilityHandler(), std::make_unique<NoDialogs>());
    int const bank = app.getProgramBanks().getProgramBankIndex(String("Hundred"));
    if (bank < 0)
    {
        state.SkipWithError("the bank was not registered");
        return;
    }
    int const preset = 50;
    Tavrel::Program& program = app.getProgramBanks()[bank].getProgram(preset);
    int k = 0;
    for (auto _ : state)
    {
        program.setParameterValue(263, static_cast<float>(++k % 100) / 100.0f);
        manager.savePreset(bank, preset);
    }
    Tavrel::Result outcome(true, "OK", 0);
    state.counters["file_bytes"] =
        static_cast<double>(app.getProgramBankFile(String("Hundred"), outcome).toJuceFile().getSize());
    banksFolder().toJuceFile().deleteRecursively();
}
BENCHMARK(BM_SavePresetIntoA100PresetBank)->Unit(benchmark::kMillisecond);

void BM_RegisterTwentyBanksOf100Presets(benchmark::State& state)
{
    setUpOnce();
    banksFolder().toJuceFile().createDirectory();
    {
        SarvikAudioApplication maker;
        for (int b = 0; b < 20; ++b)
            writeBank(maker, "Bank " + juce::String(b), 100);
    }
    SarvikAudioApplication app;
    Tavrel::Program const prototype(app.getProgramBanks()[0].getPrototypeProgram());
    int added = 0;
    for (auto _ : state)
    {
        added = app.addProgramBanksFromFolder(banksFolder(), String(".bank"), prototype);
        app.updateProgramBanksToLatestVersion();
    }
    state.counters["banks"] = added;
    banksFolder().toJuceFile().deleteRecursively();
}
BENCHMARK(BM_RegisterTwentyBanksOf100Presets)->Unit(benchmark::kMillisecond);
} // namespace

// One plug-in instance built while the presets folder holds 20 banks of 100 presets (2,000
// presets): the whole constructor, as a host opening a session pays it for every instance (the
// instance's destruction is left out of the time). Argument: the number of bank files (0 for
// the constructor alone).
void BM_ConstructInstanceWithBanks(benchmark::State& state)
{
    setUpOnce();
    int const bankCount = static_cast<int>(state.range(0));
    banksFolder().toJuceFile().createDirectory();
    {
        SarvikAudioApplication maker;
        for (int b = 0; b < bankCount; ++b)
            writeBank(maker, "Bank " + juce::String(b), 100);
    }
    int banks = 0;
    double processSeconds = 0.0;
    auto const processClock = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + 1.0e-9 * static_cast<double>(now.tv_nsec);
    };
    for (auto _ : state)
    {
        double const before = processClock();
        auto app = std::make_unique<SarvikAudioApplication>();
        banks = app->getProgramBanks().size();
        benchmark::DoNotOptimize(banks);
        processSeconds += processClock() - before;
        // Built, not destroyed, in the timed part.
        state.PauseTiming();
        app.reset();
        state.ResumeTiming();
    }
    state.counters["banks"] = banks;
    // The processor time of every thread of the process (the bank files are read on several),
    // per instance: the wall time above approaches it divided by the free cores.
    state.counters["cpu_s_all_threads"] = processSeconds / static_cast<double>(state.iterations());
    banksFolder().toJuceFile().deleteRecursively();
}
BENCHMARK(BM_ConstructInstanceWithBanks)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
