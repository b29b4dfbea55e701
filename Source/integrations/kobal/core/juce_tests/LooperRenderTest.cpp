// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include <limits>

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

// Gives each test its own engine, a log of the actions it broadcasts and an empty folder for its
// files. The log is declared after the engine, so it is destroyed first; taking it off the
// listener list in the destructor body keeps the engine from holding a pointer to a dead listener.
struct LooperRender : ::testing::Test
{
    LooperRender() { engine.addActionListener(&log); }
    ~LooperRender() override { engine.removeActionListener(&log); }

    KobalAudioProcessor engine;
    ActionLog log;
    ScratchFolder dir;
};

} // namespace

TEST_F(LooperRender, FrameCountsOfRegionsAndRates)
{
    // The two takes lie end to end, over frames 0 to 44099 and 44100 to 88199.
    addTake(*engine.tracks[0], 0, 44100, 1);
    addTake(*engine.tracks[1], 44100, 44100, 2);
    // Both ends are inclusive, so the frame count is (end - start + 1) scaled by the render rate
    // over 44100: 100 to 199 is 100 frames, which become 200 at 88200 Hz. An end of -1 and the
    // pair 0, 0 both select the entire project.
    struct Case
    {
        int start, end;
        float rate;
        int frames;
    } const cases[] = {
        {0, -1, 44100.0f, 88200}, // the entire project: up to the last visible end, 88199
        {0, 0, 44100.0f, 88200},     {0, 44099, 44100.0f, 44100},
        {0, 44099, 48000.0f, 48000}, {0, 44099, 96000.0f, 96000},
        {100, 199, 88200.0f, 200},   {88000, 90000, 44100.0f, 2001}, // past the last take: silence
    };
    for (auto const& c : cases)
    {
        // Every case writes to the same name, so each render after the first also has to replace
        // an existing file, and one entry is left in the folder at the end.
        juce::File const out = dir / "mix.wav";
        ASSERT_TRUE(engine.render(out, c.start, c.end, c.rate).wasOk()) << c.start << " " << c.end;
        Wav const wav = readWav(out);
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.audio.getNumSamples(), c.frames) << c.start << " " << c.end << " " << c.rate;
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 24);
        EXPECT_EQ(wav.rate, double(c.rate));
    }
    EXPECT_EQ(dir.folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1); // no scratch left
    // Action messages arrive through the message queue, so they must be delivered before they are
    // counted.
    deliverMessages();
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectRenderStarted), 7);
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectRenderEnded), 7);
}

TEST_F(LooperRender, MixFollowsPlaybackWithMuteAndSoloRules)
{
    engine.snapEnabled = false;
    addTake(*engine.tracks[0], 0, 2000, 1);
    // The take spans 500 to 1499; trimmed by 100 frames at each end, it is visible from 600 to
    // 1399.
    AudioTake* top = addTake(*engine.tracks[0], 500, 1000, 2); // covers part of the first take
    top->startIndexOffset = 100;
    top->endIndexOffset = -100;
    // The trims above were written straight into the take, so the track publishes its takes again
    // for playback to pick them up.
    engine.tracks[0]->publishAudioTakes();
    engine.tracks[0]->setPan(0.5f);
    engine.tracks[0]->setLevelNormalized(0.6f);
    addTake(*engine.tracks[1], 300, 800, 3);
    engine.tracks[1]->setMuteState(true); // silent
    addTake(*engine.tracks[2], 0, 1500, 4);
    engine.tracks[2]->setMuteState(true);
    engine.tracks[2]->setSoloState(true);       // muted and soloed: heard
    addTake(*engine.tracks[3], 100, 900, 5);    // silenced live by track 3's solo, heard in the render
    engine.tracks[2]->setLevelNormalized(0.4f); // keeps the sum inside the WAV's range
    engine.tracks[3]->setLevelNormalized(0.4f);
    engine.setMasterLevelNormalized(0.2f); // not applied
    engine.metronomeEnabled = true;        // no clicks

    juce::File const out = dir / "mix.wav";
    // The longest take ends at 1999, so the last 100 of the 2100 frames must be silent.
    ASSERT_TRUE(engine.render(out, 0, 2099, 44100.0f).wasOk());
    Wav const wav = readWav(out);
    ASSERT_EQ(wav.audio.getNumSamples(), 2100);
    juce::AudioBuffer<float> expected(2, 2100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2100; ++i)
        {
            float sum = 0.0f;
            // Track index 1 is left out because it is muted without being soloed. The sum also has
            // no master level and no metronome, so either one leaking into the render would show
            // as a difference.
            for (int t : {0, 2, 3})
                sum += engine.tracks[t]->getMixedPlaybackValue(i, c);
            expected.setSample(c, i, sum);
        }
    EXPECT_LE(maxDifference(wav.audio, expected), quantisationStep);
    // Frame 400 lies inside the takes of both tracks, so the zero comes from the mute and not from
    // a gap.
    EXPECT_EQ(engine.tracks[1]->getMixedPlaybackValue(400, 0), 0.0f);
    EXPECT_NE(engine.tracks[2]->getMixedPlaybackValue(400, 0), 0.0f);
}

TEST_F(LooperRender, RefusedSelectionsWriteAndBroadcastNothing)
{
    juce::File const out = dir / "mix.wav";
    // No takes and the entire project.
    EXPECT_EQ(engine.render(out, 0, -1, 44100.0f).getErrorMessage(), "Invalid render time selection");
    addTake(*engine.tracks[0], 0, 1000, 1);
    // A selection of one frame is refused as well: the end has to lie after the start. Only 0, 0
    // is taken differently, as the entire project.
    EXPECT_EQ(engine.render(out, 500, 500, 44100.0f).getErrorMessage(), "Invalid render time selection");
    EXPECT_EQ(engine.render(out, 600, 500, 44100.0f).getErrorMessage(), "Invalid render time selection");
    EXPECT_EQ(engine.render(out, -1, 500, 44100.0f).getErrorMessage(), "Invalid render time selection");
    // The open end resolves to the last visible frame, 999, which leaves the same start and end.
    EXPECT_EQ(engine.render(out, 999, -1, 44100.0f).getErrorMessage(), "Invalid render time selection");
    EXPECT_FALSE(out.exists());
    // Without this delivery the log would be empty even if something had been broadcast.
    deliverMessages();
    EXPECT_EQ(log.messages.size(), 0);
}

TEST_F(LooperRender, WriteFailuresReportAndKeepAnEarlierFile)
{
    addTake(*engine.tracks[0], 0, 1000, 1);
    juce::File const out = dir / "mix.wav";
    out.replaceWithText("earlier render");
    // The selection is valid here, so the render starts and the unusable rate comes back as a
    // write error.
    for (float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(engine.render(out, 0, 999, rate).getErrorMessage(), "Error writing file");
    // The parent folder does not exist; the next call aims at a folder instead of a file.
    EXPECT_EQ(engine.render((dir / "missing").getChildFile("mix.wav"), 0, 999, 44100.0f).getErrorMessage(),
              "Error writing file");
    EXPECT_EQ(engine.render(dir.folder, 0, 999, 44100.0f).getErrorMessage(), "Error writing file");
    EXPECT_EQ(out.loadFileAsString(), "earlier render");
    EXPECT_EQ(dir.folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1);
    deliverMessages();
    // Three rates and two destinations make five attempts. A failed write still sends the end
    // message after the start message, unlike a refused selection, which sends neither.
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectRenderStarted), 5);
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::ProjectRenderEnded), 5);

    // A complete render replaces it.
    ASSERT_TRUE(engine.render(out, 0, 999, 44100.0f).wasOk());
    EXPECT_EQ(readWav(out).audio.getNumSamples(), 1000);
}

TEST_F(LooperRender, LiveOutputAndMetersUndisturbed)
{
    // Two identical engines play the same blocks; one renders between its blocks.
    KobalAudioProcessor other;
    for (auto* e : {&engine, &other})
    {
        e->snapEnabled = false;
        addTake(*e->tracks[0], 0, 20000, 1);
        addTake(*e->tracks[4], 3000, 9000, 2);
        e->tracks[4]->setPan(-0.7f);
        e->setPlayingState(PlayingState::playing);
    }
    Driver a(engine), b(other);
    for (int round = 0; round < 8; ++round)
    {
        a.run(1000);
        b.run(1000);
        // Rendering at 48000 Hz makes the engine convert as well as mix, so both steps are covered
        // by the comparison.
        ASSERT_TRUE(engine.render(dir / "mix.wav", 0, -1, 48000.0f).wasOk());
        for (int t : {0, 4})
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(engine.tracks[t]->getMeterLevel(c), other.tracks[t]->getMeterLevel(c));
    }
    // The outputs have to match exactly, with no tolerance, because both engines do the same
    // arithmetic on the same takes.
    EXPECT_EQ(a.outL, b.outL);
    EXPECT_EQ(a.outR, b.outR);
    EXPECT_EQ(engine.playHeadPosition.load(), other.playHeadPosition.load());
    EXPECT_EQ(engine.tracks[0]->getAudioTakes().size(), 1);
}

TEST_F(LooperRender, LongSelectionsAreMixedAndConvertedInPieces)
{
    // Several pieces long, with takes ending and starting inside pieces and across their edges.
    engine.snapEnabled = false;
    addTake(*engine.tracks[0], 0, 150000, 1);
    addTake(*engine.tracks[0], 65000, 70000, 2); // covers part of the first
    addTake(*engine.tracks[3], 131000, 100000, 3);
    engine.tracks[0]->setLevelNormalized(0.5f); // keeps the sum inside the WAV's range
    engine.tracks[3]->setLevelNormalized(0.5f);
    // The last take starts at 131000 and is 100000 frames long, so the project ends at frame
    // 230999.
    int const frames = 231000;
    // The reference is computed frame by frame with no division into pieces, so a fault at the
    // edge of a piece would stand out against it.
    juce::AudioBuffer<float> mixed(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            mixed.setSample(
                c, i, engine.tracks[0]->getMixedPlaybackValue(i, c) + engine.tracks[3]->getMixedPlaybackValue(i, c));

    juce::File const out = dir / "mix.wav";
    ASSERT_TRUE(engine.render(out, 0, frames - 1, 44100.0f).wasOk());
    Wav const same = readWav(out);
    EXPECT_LE(maxDifference(same.audio, mixed), quantisationStep);

    ASSERT_TRUE(engine.render(out, 0, frames - 1, 48000.0f).wasOk());
    Wav const converted = readWav(out);
    // The reference mix is converted in one call on a copy, which the render's piecewise
    // conversion has to match across the seams.
    juce::AudioBuffer<float> expected(mixed);
    ASSERT_TRUE(KobalAudioProcessor::resample(expected, 44100.0, 48000.0));
    ASSERT_EQ(converted.audio.getNumSamples(), KobalAudioProcessor::resampledLength(frames, 44100.0, 48000.0));
    EXPECT_LE(maxDifference(converted.audio, expected), 1e-5f);
}

TEST_F(LooperRender, SelectionsBeyondTheTimelineAtTheRenderRateAreRefused)
{
    addTake(*engine.tracks[0], 0, 1000, 1);
    juce::File const out = dir / "mix.wav";
    // The selection itself still fits an int, with 2147483647 frames, but at 96000 Hz it would
    // need about 4.67 billion. It is refused before anything is created in the folder.
    juce::Result const result = engine.render(out, 0, std::numeric_limits<int>::max() - 1, 96000.0f);
    EXPECT_EQ(result.getErrorMessage(), "The selection is too long to render at 96000 Hz");
    EXPECT_FALSE(out.exists());
    EXPECT_EQ(dir.folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 0);
}
