// Resource archives: opening an archive (its directory), the first request for a 129-frame knob
// strip (open, extract, check, decode) and a repeated request (the caches), plus the picture
// check alone and JUCE's decoding alone, to show where the first request's time goes.

#include "Source/core/ResourceArchiveFormat.h"
#include "Source/graphics/resources/SarvikResourceLoader.h"

#include <benchmark/benchmark.h>

namespace
{
juce::File const archives(SARVIK_RESOURCE_ARCHIVE_DIR);
Tavrel::String const folder(archives.getFullPathName().toRawUTF8());
Tavrel::String const strip("KnobDefault.png");

void OpenMainArchive(benchmark::State& state)
{
    juce::File const file = archives.getChildFile("Brevanti Lumo OD.rsc");
    for (auto _ : state)
    {
        SarvikResourceLoader::Archive archive(file, false);
        benchmark::DoNotOptimize(archive.getNumEntries());
    }
}
BENCHMARK(OpenMainArchive)->Unit(benchmark::kMicrosecond);

/** Every iteration asks a loader for a strip of an archive it has not opened yet. The loader keeps
    what it opens, so the iterations are few. */
void FirstGetImageOfKnobStrip(benchmark::State& state)
{
    // Copies of the main archive under fresh names, made outside the timing.
    juce::File const scratch =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("sarvik_bench", "", false);
    scratch.createDirectory();
    Tavrel::String const scratchPath(scratch.getFullPathName().toRawUTF8());
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        juce::String const name = "Copy" + juce::String(n++);
        archives.getChildFile("Brevanti Lumo OD.rsc").copyFileTo(scratch.getChildFile(name + ".rsc"));
        state.ResumeTiming();
        juce::Image const image =
            SarvikResourceLoader::getInstance().getImage(scratchPath, Tavrel::String(name.toRawUTF8()), strip);
        if (!image.isValid())
            state.SkipWithError("no picture");
        benchmark::DoNotOptimize(image.getPixelData());
    }
    scratch.deleteRecursively();
}
BENCHMARK(FirstGetImageOfKnobStrip)->Unit(benchmark::kMillisecond)->Iterations(20);

void RepeatedGetImageOfKnobStrip(benchmark::State& state)
{
    SarvikResourceLoader& loader = SarvikResourceLoader::getInstance();
    Tavrel::String const archive("Brevanti Lumo OD");
    juce::Image const held = loader.getImage(folder, archive, strip);
    if (!held.isValid())
        state.SkipWithError("no picture");
    for (auto _ : state)
    {
        juce::Image const image = loader.getImage(folder, archive, strip);
        benchmark::DoNotOptimize(image.getPixelData());
    }
}
BENCHMARK(RepeatedGetImageOfKnobStrip)->Unit(benchmark::kNanosecond);

void PictureCheckOfKnobStrip(benchmark::State& state)
{
    SarvikResourceLoader::Archive archive(archives.getChildFile("Brevanti Lumo OD.rsc"), false);
    Tavrel::HeapBlock<unsigned char>* block = archive.getBinaryFile(strip);
    std::size_t const size = archive.getBinaryFileSize(block);
    for (auto _ : state)
        benchmark::DoNotOptimize(SarvikResourceArchiveFormat::isAcceptablePicture(block->data, size));
}
BENCHMARK(PictureCheckOfKnobStrip)->Unit(benchmark::kMillisecond);

void JuceDecodeOfKnobStrip(benchmark::State& state)
{
    SarvikResourceLoader::Archive archive(archives.getChildFile("Brevanti Lumo OD.rsc"), false);
    Tavrel::HeapBlock<unsigned char>* block = archive.getBinaryFile(strip);
    std::size_t const size = archive.getBinaryFileSize(block);
    for (auto _ : state)
    {
        juce::Image const image = juce::ImageFileFormat::loadFrom(block->data, size);
        benchmark::DoNotOptimize(image.getPixelData());
    }
}
BENCHMARK(JuceDecodeOfKnobStrip)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI const juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
