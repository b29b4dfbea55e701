/*
 * Measures the looper engine's block processing, resampling, project saving and loading, and
 * rendering with Google Benchmark. The processing benchmarks share one set of overlapping takes
 * and call process() block by block, reporting the share of a core needed. The project and render
 * benchmarks fill the tracks with five-minute takes and work in a temporary folder that is removed
 * afterwards. Loading and rendering also report how far memory rose, read from Linux's /proc;
 * audio is seeded noise, so runs work on the same samples.
 */
#include "Source/integrations/kobal/core/KobalAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace
{

/** A field of /proc/self/status in MiB (VmRSS, VmHWM); -1 when unknown. */
double statusMegabytes(char const* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match, not just its beginning. The number follows after
    // blanks, which stod skips, and it stops at the unit.
    std::string const key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) / 1024.0; // kB
    return -1.0;
}

/** Starts a new peak of the resident set (Linux: writing 5 to clear_refs resets VmHWM). */
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/** Adds the counter peak_MiB: how far the resident set rose above where it was before run. */
template <typename Run>
void measurePeak(benchmark::State& state, Run&& run)
{
    // The baseline must be read before run allocates: 100 MiB before and a peak of 160 give 60.
    double const before = statusMegabytes("VmRSS");
    resetPeakMemory();
    run();
    double const peak = statusMegabytes("VmHWM");
    // Keeps the largest rise over the iterations. A counter not yet set starts at 0, so a negative
    // difference is reported as 0.
    state.counters["peak_MiB"] = std::max(state.counters["peak_MiB"].value, peak - before);
}

// The same seed gives the same samples, between -0.5 and 0.5.
SharedTakeAudio noiseAudio(int frames, unsigned seed)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    juce::Random random(seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, random.nextFloat() - 0.5f);
    return audio;
}

/** Eight tracks of four overlapping 10-second takes each, a 16-second loop, at 48 kHz. */
void prepare(KobalAudioProcessor& engine, int blockSize)
{
    engine.setSampleRate(48000.0f);
    engine.setBlockSize(blockSize);
    engine.snapEnabled = false;
    // Takes start at frames 0, 120000, 240000 and 360000 and are 480000 long, so all four overlap
    // from 360000 to 479999. The last ends after 17.5 seconds, past the loop's end. The seed t * 4
    // + k differs for every take.
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        for (int k = 0; k < 4; ++k)
            engine.tracks[t]->addAudioTake(
                AudioTake::make(t, noiseAudio(480000, unsigned(t * 4 + k)), k * 120000).release(), false);
    engine.setLoopRegionSeconds(0.0f, 16.0f, false);
    engine.loopArmed = true;
    engine.metronomeEnabled = true;
}

// Times process() alone, with the buffers allocated before the loop. For core_share, kIsRate
// divides the seconds of audio by the elapsed time and kInvert turns that over: 100 seconds of
// audio processed in 2 seconds give 0.02.
void runBlocks(benchmark::State& state, KobalAudioProcessor& engine, int blockSize)
{
    std::vector<float> inL(static_cast<size_t>(blockSize), 0.1f), inR(static_cast<size_t>(blockSize), -0.1f),
        outL(static_cast<size_t>(blockSize)), outR(static_cast<size_t>(blockSize));
    for (auto _ : state)
    {
        engine.process(inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    // Share of one core needed in real time at 48 kHz.
    // Seconds of processing per second of audio: the share of one core at 48 kHz.
    state.counters["core_share"] = benchmark::Counter(double(state.iterations()) * blockSize / 48000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LooperEightTracksPlaying(benchmark::State& state)
{
    KobalAudioProcessor engine;
    int const blockSize = int(state.range(0));
    prepare(engine, blockSize);
    engine.setPlayingState(KobalAudioProcessor::PlayingState::playing);
    runBlocks(state, engine, blockSize);
}
// The arguments are block sizes in frames; 128 frames last about 2.7 ms at 48 kHz.
BENCHMARK(BM_LooperEightTracksPlaying)->Arg(128)->Arg(512);

void BM_LooperFourPlayingFourRecording(benchmark::State& state)
{
    KobalAudioProcessor engine;
    int const blockSize = int(state.range(0));
    prepare(engine, blockSize);
    // Only the first four tracks are set to record; the others keep the takes from prepare() for
    // playback.
    for (int t = 0; t < 4; ++t)
        engine.tracks[t]->setRecordingState(true);
    engine.setPlayingState(KobalAudioProcessor::PlayingState::recording);
    long long frames = 0;
    std::vector<float> inL(static_cast<size_t>(blockSize), 0.1f), inR(static_cast<size_t>(blockSize), -0.1f),
        outL(static_cast<size_t>(blockSize)), outR(static_cast<size_t>(blockSize));
    for (auto _ : state)
    {
        engine.process(inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        benchmark::DoNotOptimize(outL.data());
        frames += blockSize;
        // True once per second of audio: 48000 is 375 blocks of 128, so the remainder returns to 0
        // at every 375th block.
        if (frames % 48000 < blockSize)
        {
            // What the message thread's timer does while recording.
            state.PauseTiming();
            engine.serviceRecording();
            // Keeps the recording from growing with the iteration count. As it is tested only on
            // whole seconds, it first holds at 121 seconds. The engine is stopped before the takes
            // are cleared, and recording resumes only after the emptied lists are published. The
            // clearing also drops the takes prepare() gave these four tracks.
            if (frames > 48000 * 120)
            {
                engine.setPlayingState(KobalAudioProcessor::PlayingState::stopped);
                for (int t = 0; t < 4; ++t)
                    engine.tracks[t]->getAudioTakes().clear(true);
                for (int t = 0; t < 4; ++t)
                    engine.tracks[t]->publishAudioTakes();
                engine.setPlayingState(KobalAudioProcessor::PlayingState::recording);
                frames = 0;
            }
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    // Seconds of processing per second of audio: the share of one core at 48 kHz.
    state.counters["core_share"] = benchmark::Counter(double(state.iterations()) * blockSize / 48000.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LooperFourPlayingFourRecording)->Arg(128);

// 60 seconds of stereo take audio from 44.1 to 48 kHz.
void BM_LooperResampleSixtySecondsStereo(benchmark::State& state)
{
    auto source = noiseAudio(60 * 44100, 1);
    for (auto _ : state)
    {
        // Each iteration needs a new take at 44.1 kHz, since resample() works on the take it is
        // given. The noise itself is made once, outside the timing.
        auto take = AudioTake::make(0, source, 0);
        bool const ok = KobalAudioProcessor::resample(take.get(), 44100.0, 48000.0, true);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(take->buffer.get());
    }
    // Items are source frames, 2646000 an iteration, not the converted ones.
    state.SetItemsProcessed(state.iterations() * 60 * 44100);
}
BENCHMARK(BM_LooperResampleSixtySecondsStereo)->Unit(benchmark::kMillisecond);

// Projects and renders: eight tracks of one five-minute take each at 48 kHz.
constexpr int fiveMinutes = 5 * 60 * 48000;

// Each take has 14400000 stereo float frames, so eight tracks hold about 879 MiB of samples.
void fillFiveMinuteTracks(KobalAudioProcessor& engine)
{
    engine.setSampleRate(48000.0f);
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        engine.tracks[t]->addAudioTake(AudioTake::make(t, noiseAudio(fiveMinutes, unsigned(t)), 0).release(), false);
}

// Picks a name not yet in use, so the recursive delete at the end of the scope removes only what
// the benchmark put there.
struct BenchFolder
{
    BenchFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("looper_bench", {}, false))
    {
        folder.createDirectory();
    }
    ~BenchFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

void BM_LooperSaveEightFiveMinuteTracks(benchmark::State& state)
{
    KobalAudioProcessor engine;
    fillFiveMinuteTracks(engine);
    BenchFolder dir;
    // A new project each time: a project saved again writes only the takes whose audio changed.
    int n = 0;
    for (auto _ : state)
    {
        juce::File const song = dir.folder.getChildFile("Bench" + juce::String(n++) + ".kbp");
        if (engine.saveProject(song).failed())
            state.SkipWithError("save failed");
        // Deleting the project and its audio folder is not timed, and keeps the disk from filling
        // up over the iterations.
        state.PauseTiming();
        song.deleteFile();
        engine.getProjectAudioDataFolder(song).deleteRecursively();
        state.ResumeTiming();
    }
    // Six bytes a frame, two channels of 24 bits: 691200000 bytes for eight tracks.
    state.SetBytesProcessed(state.iterations() * std::int64_t(KobalAudioProcessor::numTracks) * fiveMinutes * 6);
}
BENCHMARK(BM_LooperSaveEightFiveMinuteTracks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LooperLoadEightFiveMinuteTracks(benchmark::State& state)
{
    BenchFolder dir;
    juce::File const song = dir.folder.getChildFile("Bench.kbp");
    {
        // Scoped so that the saving engine is destroyed before the first baseline is read.
        KobalAudioProcessor source;
        fillFiveMinuteTracks(source);
        if (source.saveProject(song).failed())
            state.SkipWithError("save failed");
    }
    KobalAudioProcessor engine;
    engine.setSampleRate(48000.0f);
    for (auto _ : state)
        measurePeak(state, [&] {
            // The same engine loads again each time, so from the second iteration on the baseline
            // already includes the project loaded before.
            if (engine.loadProject(song).failed())
                state.SkipWithError("load failed");
        });
    state.SetBytesProcessed(state.iterations() * std::int64_t(KobalAudioProcessor::numTracks) * fiveMinutes * 6);
}
BENCHMARK(BM_LooperLoadEightFiveMinuteTracks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LooperRenderEightFiveMinuteTracks(benchmark::State& state)
{
    KobalAudioProcessor engine;
    fillFiveMinuteTracks(engine);
    BenchFolder dir;
    juce::File const out = dir.folder.getChildFile("mix.wav");
    float const rate = float(state.range(0));
    for (auto _ : state)
        measurePeak(state, [&] {
            // An end below 1 makes render() go on to the last take's end. Each iteration replaces
            // the mix.wav of the one before.
            if (engine.render(out, 0, -1, rate).failed())
                state.SkipWithError("render failed");
        });
    // Counts timeline frames at 48 kHz whatever the output rate, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * std::int64_t(fiveMinutes));
}
// 48000 matches the engine and is written directly, while 44100 goes through the resampler.
BENCHMARK(BM_LooperRenderEightFiveMinuteTracks)->Arg(48000)->Arg(44100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
