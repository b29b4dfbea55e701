// The editor header's next-preset command on the real application, with its window open: the
// time on the message thread and the allocations per step.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/bench/BenchSupport.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "tavrel_audio/juce_tests/WindowManagerAtoms.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/bench/HeapAllocationHooks.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using Editor = SarvikAudioApplicationEditor;

using SarvikBench::presetsFolder;

/** Next preset from the header, on one bank of 100 presets that all use the same models, so each
    step changes values only: the preset manager's check, the reset of the preset left, the
    application's program change with its hooks and the selector's relabel (message thread). */
void NextPresetOnAHundredPresetBank(benchmark::State& state)
{
    SarvikBench::emptyPresetsFolder();
    {
        SarvikAudioApplication writer;
        Tavrel::ProgramBank& first = writer.getProgramBanks()[0];
        SarvikPresetPersistanceManager persistence;
        Tavrel::ProgramBank bank(Tavrel::String("Hundred"), first.getPrototypeProgram(),
                                 first.getApplicationDescriptor());
        for (int p = 0; p < 100; ++p)
        {
            Tavrel::Program program = Tavrel::Program::buildFromPrototype(
                Tavrel::String("Preset " + juce::String(p).paddedLeft('0', 3)), first.getPrototypeProgram());
            // Values differ from preset to preset; the models stay.
            for (int i = 0; i < program.getNumParameters(); i += 7)
                program.setParameterValue(i, static_cast<float>((p * 13 + i) % 100) / 100.0f);
            program.setCurrentParametersAsDefaultValue();
            bank.addProgram(program, false);
        }
        bank.removeProgram(0);
        if (persistence.saveToFile(Tavrel::File(presetsFolder().getChildFile("Hundred.bank")), bank).failed())
            std::abort();
    }
    SarvikAudioApplication app;
    int const bankIndex = app.getProgramBanks().getProgramBankIndex(Tavrel::String("Hundred"));
    if (bankIndex < 0 || app.getProgramBanks()[bankIndex].size() != 100)
    {
        state.SkipWithError("the bank was not read");
        return;
    }
    app.setCurrentProgram(bankIndex, 0, true);
    std::unique_ptr<juce::AudioProcessorEditor> window(app.createEditor());
    auto& editor = dynamic_cast<Editor&>(*window);
    long long allocations = 0;
    long long steps = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        editor.showNextPreset();
        allocations += allocationsSoFar() - before;
        ++steps;
    }
    if (app.getProgramBanks().getDefaultProgramBankIndex() != bankIndex)
        state.SkipWithError("the current bank changed");
    state.counters["allocations per step"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(steps));
    app.editorBeingDeleted(window.get());
}
BENCHMARK(NextPresetOnAHundredPresetBank)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_editor_header_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}
