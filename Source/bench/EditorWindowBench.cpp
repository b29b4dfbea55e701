// The editor window on the real application: from the host's request to the first picture
// (construction, layout and the first offscreen paint of the whole window at the default scale),
// with JUCE's image cache warm (the pictures decoded by an earlier window) and cold (unused
// pictures released before each window, so they are decoded again from the loaded archive); and
// rebuilding the preset menu, as every opening of the selector does, for 10 banks of 100 presets.
// Allocations are reported per operation.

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

void EditorOpenToFirstPaint(benchmark::State& state)
{
    bool const cold = state.range(0) != 0;
    SarvikAudioApplication app;
    // One window first, so the archive is open and, for the warm case, its pictures decoded.
    delete app.createEditor();
    long long allocations = 0;
    long long windows = 0;
    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
        }
        long long const before = allocationsSoFar();
        std::unique_ptr<juce::AudioProcessorEditor> editor(app.createEditor());
        juce::Image picture(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g(picture);
            editor->paintEntireComponent(g, true);
        }
        benchmark::DoNotOptimize(picture.getPixelAt(600, 40));
        allocations += allocationsSoFar() - before;
        ++windows;
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["allocations per window"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(windows));
    state.SetLabel(cold ? "cold image cache" : "warm image cache");
}
BENCHMARK(EditorOpenToFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void PresetMenuRebuild(benchmark::State& state)
{
    int const banks = static_cast<int>(state.range(0));
    int const presets = static_cast<int>(state.range(1));
    SarvikBench::emptyPresetsFolder();
    {
        SarvikAudioApplication writer;
        Tavrel::ProgramBank& first = writer.getProgramBanks()[0];
        SarvikPresetPersistanceManager persistence;
        for (int b = 0; b < banks; ++b)
        {
            juce::String const name = "Bank " + juce::String(b).paddedLeft('0', 2);
            Tavrel::ProgramBank bank(Tavrel::String(name), first.getPrototypeProgram(),
                                     first.getApplicationDescriptor());
            for (int p = 0; p < presets; ++p)
                bank.addProgram(
                    Tavrel::Program::buildFromPrototype(Tavrel::String("Preset " + juce::String(p).paddedLeft('0', 3)),
                                                        first.getPrototypeProgram()),
                    false);
            bank.removeProgram(0);
            bank.setReadOnly(b % 2 == 0); // half factory, half user banks
            if (persistence.saveToFile(Tavrel::File(presetsFolder().getChildFile(name + ".bank")), bank).failed())
                std::abort();
        }
    }
    SarvikAudioApplication app;
    std::unique_ptr<juce::AudioProcessorEditor> window(app.createEditor());
    auto& editor = dynamic_cast<Editor&>(*window);
    if (app.getProgramBanks().size() != banks)
        state.SkipWithError("the banks were not all read");
    long long allocations = 0;
    long long rebuilds = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        editor.refreshPresetSelector(false);
        allocations += allocationsSoFar() - before;
        ++rebuilds;
    }
    state.counters["allocations per rebuild"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(rebuilds));
    state.SetLabel((juce::String(banks) + " banks of " + juce::String(presets) + " presets").toStdString());
}
BENCHMARK(PresetMenuRebuild)->Args({10, 100})->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_editor_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}
