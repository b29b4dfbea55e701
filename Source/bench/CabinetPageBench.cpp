// Cost of the cabinet page's selector fills, which run just before a selector's list opens: the
// impulse-response list over a folder of 1000 files (the current one among them), and both model
// selectors over a catalogue of 200 cabinets and microphones.

#include "Source/bench/BenchSupport.h"
#include "Source/graphics/CabinetComponent.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** A temporary folder, removed at the end. */
struct Folder
{
    Folder() : folder(juce::File::createTempFile("cabinet_page_bench"))
    {
        folder.deleteFile();
        folder.createDirectory();
    }
    ~Folder() { folder.deleteRecursively(); }
    juce::File folder;
};

/** A short WAV impulse response. */
void writeWav(juce::File const& file)
{
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> ir(1, 64);
    ir.clear();
    ir.setSample(0, 0, 1.0f);
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
    if (writer == nullptr)
        std::abort();
    stream.release();
    writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
}

void BM_CabinetPageImpulseResponseList(benchmark::State& state)
{
    int const files = static_cast<int>(state.range(0));
    Folder irs;
    // Names in no particular order; one file in ten is no WAV file. The listing opens none.
    juce::File current;
    for (int i = 0; i < files; ++i)
    {
        juce::File const f = irs.folder.getChildFile(juce::String((i * 7919) % files).paddedLeft('0', 4)
                                                     + (i % 10 == 3 ? ".aif" : ".wav"));
        if (i == files / 2)
        {
            writeWav(f);
            current = f;
        }
        else
            f.replaceWithText("x");
    }
    SarvikAudioApplication app;
    if (app.setMetadataValue(Tavrel::String("Cab1IRPath"), Tavrel::Variant(Tavrel::String(current.getFullPathName())))
            .failed())
        std::abort();
    CabinetComponent page(app, "CabinetView");
    for (auto _ : state)
    {
        page.populateIRSelector(0);
        benchmark::DoNotOptimize(page.getIRSelector(0).getNumItems());
    }
    state.counters["listed"] = static_cast<double>(page.getIRFiles(0).size());
    state.SetLabel(juce::String(files).toStdString() + " files in the folder");
}
BENCHMARK(BM_CabinetPageImpulseResponseList)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_CabinetPageModelSelectors(benchmark::State& state)
{
    int const entries = static_cast<int>(state.range(0));
    Folder cabinets;
    // 40 cabinets of 5 microphones each (the archives are listed, never read).
    for (int i = 0; i < entries; ++i)
        cabinets.folder
            .getChildFile("Cabinet " + juce::String(i / 5).paddedLeft('0', 3) + " - Mic " + juce::String(i % 5)
                          + ".vqc")
            .replaceWithText("x");
    SarvikCabinetManager catalogue(Tavrel::File(cabinets.folder), Tavrel::String("vqc"));
    SarvikAudioApplication app;
    CabinetComponent page(app, "CabinetView", catalogue);
    for (auto _ : state)
    {
        page.populateCabinetSelectors();
        benchmark::DoNotOptimize(page.getModelSelector(0).getNumItems());
    }
    state.counters["entries"] = static_cast<double>(catalogue.getCabinetReferences().size());
}
BENCHMARK(BM_CabinetPageModelSelectors)->Arg(200)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    SarvikBench::DataHome const dataHome("sarvik_cabinet_page_bench_");
    dataHome.withMainArchive(SARVIK_RESOURCE_ARCHIVE_DIR);
    return SarvikBench::runWithJuce(argc, argv, SarvikBench::pluginLook);
}
