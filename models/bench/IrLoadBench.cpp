// Impulse-response loading: decoding WAV images, reading and resampling a one-second stereo
// impulse response, and the whole way from a file path to a kernel the audio thread plays.

#include "models/cabinet/ImpulseResponseLoader.h"
#include "models/cabinet/Quilon.h"
#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_audio/tests/AudioFileImages.h"
#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using AudioFileImages::Bytes;

/** A decaying noise burst of `frames` frames on each channel, as interleaved 24-bit little-endian. */
Bytes stereo24(int frames, unsigned rate)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> d(-0.9, 0.9);
    Bytes data;
    double gain = 1.0;
    for (int i = 0; i < frames * 2; ++i)
    {
        long const v = std::lround(d(generator) * gain * 8388607.0);
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
        data.push_back(static_cast<std::uint8_t>(v >> 16));
        if ((i & 1) != 0)
            gain *= 0.9998;
    }
    return AudioFileImages::wav(AudioFileImages::fmtBody(1, 2, rate, 24), data);
}

/** A file in the temporary folder for the process's benchmarks. */
struct ScratchFile
{
    explicit ScratchFile(Bytes const& bytes)
    {
        path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") + "/tavrel-irload-bench-"
               + std::to_string(::getpid()) + ".wav";
        AudioFileImages::writeFile(path, bytes);
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

// Decoding 20,000 stereo 24-bit frames from memory.
void BM_DecodeStereo24(benchmark::State& state)
{
    Bytes image = stereo24(20000, 44100);
    Tavrel::AudioFile file;
    for (auto _ : state)
    {
        int const code = file.LoadFromMemory(image.data(), static_cast<unsigned>(image.size()), 0, 0, false);
        benchmark::DoNotOptimize(code);
        benchmark::DoNotOptimize(file.GetSafePt(1, false));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}
BENCHMARK(BM_DecodeStereo24)->Unit(benchmark::kMicrosecond);

// Reading a one-second stereo 24-bit file at 44.1 kHz from disk and resampling both channels to 48 kHz.
void BM_ReadAndResampleOneSecondStereo(benchmark::State& state)
{
    ScratchFile const file(stereo24(44100, 44100));
    int const outLength = static_cast<int>(44100.0f * 48000.0f / 44100.0f) + 1;
    std::vector<float> out(static_cast<std::size_t>(outLength));
    for (auto _ : state)
    {
        Tavrel::AudioFile reader;
        if (reader.Load(file.path.c_str(), 0, 0, false) != 0)
        {
            state.SkipWithError("the file did not load");
            break;
        }
        for (unsigned c = 0; c < 2; ++c)
        {
            bool const ok = Tavrel::R8BrainResampler::resample<float, float>(reader.GetSafePt(c, false),
                                                                             static_cast<int>(reader.GetSize()),
                                                                             out.data(), outLength, 44100.0f, 48000.0f);
            benchmark::DoNotOptimize(ok);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_ReadAndResampleOneSecondStereo)->Unit(benchmark::kMillisecond);

// The loader's own preparation of that file (first channel, 20,000 frames) at 44.1 and 48 kHz.
void BM_PrepareImpulseResponse(benchmark::State& state)
{
    ScratchFile const file(stereo24(44100, 44100));
    Tavrel::Variant const path(Tavrel::String(file.path.c_str()));
    float const rate = static_cast<float>(state.range(0));
    for (auto _ : state)
    {
        Tavrel::ImpulseResponseLoader::Kernel kernel = Tavrel::ImpulseResponseLoader::prepare(path, rate);
        benchmark::DoNotOptimize(kernel.samples.data);
    }
}
BENCHMARK(BM_PrepareImpulseResponse)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

// From setting the path on the mixer (check, read, resample, normalise, four kernels built) to the
// first block that plays the new kernel, at 48 kHz with 256-sample blocks.
void BM_LoadToInstalled(benchmark::State& state)
{
    ScratchFile const file(stereo24(44100, 44100));
    Tavrel::Variant const path(Tavrel::String(file.path.c_str()));
    Tavrel::Quilon<float, 1> mixer("Convolver1L", 48000.0f);
    mixer.setBlockSize(256);
    std::vector<float> in(256, 0.0f), out(256);
    for (auto _ : state)
    {
        Tavrel::Result const r = mixer.setMetadataValue(Tavrel::String("IRPath0"), path);
        mixer.processMono(in.data(), out.data(), 256);
        benchmark::DoNotOptimize(r.success);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_LoadToInstalled)->Unit(benchmark::kMillisecond);

} // namespace
