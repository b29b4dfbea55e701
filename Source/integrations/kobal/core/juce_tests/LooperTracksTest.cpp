// Under test: KobalAudioProcessor.

#include "LooperFixture.h"

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

// Gives each test a fresh engine and a shorthand for its first track. Tests mostly call the
// track's own methods directly, without running whole blocks through the engine. The engine has to
// stay declared above the reference, because members are initialised in declaration order and the
// reference is bound through engine.tracks.
struct LooperTracks : ::testing::Test
{
    KobalAudioProcessor engine;
    AudioTrack& track = *engine.tracks[0];
};

} // namespace

// Indices count from zero and names from one, so the track at index 0 is "Track 1". The last two
// checks pin the default fader position, 0.75, to unity gain.
TEST_F(LooperTracks, NamedAfterTheirPosition)
{
    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
    {
        EXPECT_EQ(engine.tracks[i]->getIndex(), i);
        EXPECT_EQ(engine.tracks[i]->getName(), "Track " + juce::String(i + 1));
    }
    EXPECT_FLOAT_EQ(track.getLevelNormalized(), 0.75f);
    EXPECT_FLOAT_EQ(track.getGain(), 1.0f);
}

// The non-zero input of 0.5 makes a leak visible: with no take to play, the input must not come
// through on either channel, nor move the meters.
TEST_F(LooperTracks, EmptyTrackIsSilentAndMetersSilence)
{
    track.setSampleRate(44100.0f);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(track.processAudio(0.5f, i, 0), 0.0f);
        EXPECT_EQ(track.processAudio(0.5f, i, 1), 0.0f);
    }
    EXPECT_EQ(track.getMeterLevel(0), 0.0f);
    EXPECT_EQ(track.getMeterLevel(1), 0.0f);
}

// A ramp take holds its base value plus the frame's distance from the take's start, negated on the
// right channel. Frame 149 therefore reads 1 + 49 = 50 from the first take, while 150 reads 1000
// from the second alone, not the sum of both. Frame 249 is the last, 1000 + 99 = 1099.
TEST_F(LooperTracks, LaterTakePlaysWhereTakesOverlap)
{
    rampTake(track, 100, 100, 1.0f);    // 100 … 199
    rampTake(track, 150, 100, 1000.0f); // 150 … 249, on top
    EXPECT_EQ(track.processAudio(0.0f, 99, 0), 0.0f);
    EXPECT_EQ(track.processAudio(0.0f, 100, 0), 1.0f);
    EXPECT_EQ(track.processAudio(0.0f, 149, 0), 50.0f);
    EXPECT_EQ(track.processAudio(0.0f, 150, 0), 1000.0f);
    EXPECT_EQ(track.processAudio(0.0f, 150, 1), -1000.0f);
    EXPECT_EQ(track.processAudio(0.0f, 249, 0), 1099.0f);
    EXPECT_EQ(track.processAudio(0.0f, 250, 0), 0.0f);
}

TEST_F(LooperTracks, PanLawKeepsTheNearSideAtUnity)
{
    struct Case
    {
        float pan, stored, left, right;
    };
    Case const cases[] = {{-1.0f, -1.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 1.0f}, {2.0f, 1.0f, 0.0f, 1.0f},
                          {-3.0f, -1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {-0.5f, -0.5f, 1.0f, 0.5f},
                          {0.25f, 0.25f, 0.75f, 1.0f}};
    rampTake(track, 0, 10, 2.0f);
    for (auto const& c : cases)
    {
        track.setPan(c.pan);
        EXPECT_EQ(track.getPan(), c.stored) << c.pan;
        EXPECT_FLOAT_EQ(track.processAudio(0.0f, 0, 0), 2.0f * c.left) << c.pan;
        EXPECT_FLOAT_EQ(track.processAudio(0.0f, 0, 1), -2.0f * c.right) << c.pan;
    }
}

// The law runs from -90 dB at 0 through 0 dB at 0.75 to +12 dB at 1. The voltage figures follow
// from 10^(dB / 20): 12 dB gives about 3.98107 and -90 dB about 3.1623e-5.
TEST(LooperFaderLaw, MeetsItsAnchorsAndRisesMonotonically)
{
    using Gain = KobalAudioProcessor::GainFunction;
    EXPECT_EQ(Gain::getDbGain(0.75f), 0.0f);
    EXPECT_NEAR(Gain::getDbGain(1.0f), 12.0f, 1e-4f);
    EXPECT_EQ(Gain::getDbGain(0.0f), -90.0f);
    EXPECT_EQ(Gain::getVoltageGain(0.75f), 1.0f);
    EXPECT_NEAR(Gain::getVoltageGain(0.0f), 3.1623e-5f, 1e-8f);
    EXPECT_NEAR(Gain::getVoltageGain(1.0f), 3.98107f, 1e-4f);
    // Above the top the law goes on rising; below the bottom it stays at -90 dB instead of NaN.
    EXPECT_GT(Gain::getDbGain(1.1f), 12.0f);
    EXPECT_EQ(Gain::getDbGain(-0.5f), -90.0f);
    EXPECT_EQ(Gain::getDbGain(std::numeric_limits<float>::quiet_NaN()), -90.0f);
    // Each step is compared with the one before by strict greater-than, so a flat stretch fails as
    // well as a dip.
    float previous = Gain::getDbGain(0.0f);
    for (int i = 1; i <= 1000; ++i)
    {
        float const db = Gain::getDbGain(float(i) / 1000.0f);
        EXPECT_GT(db, previous) << i;
        previous = db;
    }
    // The two branches meet without a step.
    EXPECT_NEAR(Gain::getDbGain(0.7500001f), Gain::getDbGain(0.7499999f), 1e-3f);
}

TEST_F(LooperTracks, FaderSetsTheGain)
{
    // Frame 0 of this ramp is 1.0, so the output is the gain itself.
    rampTake(track, 0, 10, 1.0f);
    track.setLevelNormalized(1.0f);
    EXPECT_NEAR(track.processAudio(0.0f, 0, 0), 3.98107f, 1e-4f);
    track.setLevelNormalized(0.0f);
    EXPECT_NEAR(track.processAudio(0.0f, 0, 0), 3.1623e-5f, 1e-8f);
}

// Solo wins when a track has both states: frame 10 still plays as 1 + 10 = 11. The second track is
// muted without solo, and since its ramp holds no zero, each zero read there comes from the mute.
TEST_F(LooperTracks, SoloOverridesMuteAndMuteSilencesTheMeter)
{
    track.setSampleRate(44100.0f);
    rampTake(track, 0, 1000, 1.0f);
    track.setMuteState(true);
    track.setSoloState(true);
    EXPECT_EQ(track.processAudio(0.0f, 10, 0), 11.0f);
    EXPECT_GT(track.getMeterLevel(0), 0.0f);

    AudioTrack& other = *engine.tracks[1];
    other.setSampleRate(44100.0f);
    rampTake(other, 0, 1000, 1.0f);
    other.setMuteState(true);
    for (int i = 0; i < 1000; ++i)
    {
        EXPECT_EQ(other.processAudio(0.0f, i, 0), 0.0f);
        EXPECT_EQ(other.processAudio(0.0f, i, 1), 0.0f);
    }
    EXPECT_EQ(other.getMeterLevel(0), 0.0f);
    EXPECT_EQ(other.getMeterLevel(1), 0.0f);
}

// A cut keeps the existing take as the lower half and adds a new take for the upper half, both
// pointing at one buffer. Only the offsets differ, so later trims stay private to each half.
TEST_F(LooperTracks, CutSplitsTheTopmostTakeAndBothHalvesShareTheAudio)
{
    AudioTake* source = rampTake(track, 1000, 1000, 1.0f); // visible 1000 … 1999
    // The cut must fall strictly inside the visible span: its first frame, its last frame and
    // anything outside are refused, and the list stays at one take.
    EXPECT_FALSE(track.cutAudioTakeAtSampleIndex(1000));
    EXPECT_FALSE(track.cutAudioTakeAtSampleIndex(1999));
    EXPECT_FALSE(track.cutAudioTakeAtSampleIndex(2500));
    ASSERT_EQ(track.getAudioTakes().size(), 1);

    ASSERT_TRUE(track.cutAudioTakeAtSampleIndex(1500));
    ASSERT_EQ(track.getAudioTakes().size(), 2);
    AudioTake* upper = track.getAudioTakes()[1];
    EXPECT_EQ(track.getAudioTakes()[0], source);
    EXPECT_EQ(upper->buffer.get(), source->buffer.get()); // shared, not copied
    EXPECT_EQ(upper->startIndexOffset, 500);
    EXPECT_EQ(upper->endIndexOffset, 0);
    EXPECT_EQ(source->startIndexOffset, 0);
    // The source's visible end becomes 1999 - 499 = 1500, which is also where the upper half
    // starts. The halves share that one frame, and the upper one wins it by being later in the
    // list.
    EXPECT_EQ(source->endIndexOffset, -499);
    EXPECT_EQ(track.getAudioTakeAtPlayHeadIndex(1500, false, true), upper);
    EXPECT_EQ(track.getAudioTakeAtPlayHeadIndex(1499, false, true), source);
    EXPECT_EQ(track.processAudio(0.0f, 1500, 0), 501.0f);
    EXPECT_EQ(track.processAudio(0.0f, 1499, 0), 500.0f);

    // Trimming one half changes nothing in the other, nor in the shared samples.
    upper->startIndexOffset = 800;
    // Offsets edited directly have to be published before processAudio works from them. The upper
    // half now starts at 1000 + 800 = 1800 and the lower one ends at 1500, leaving a gap between
    // them.
    track.publishAudioTakes();
    EXPECT_EQ(source->endIndexOffset, -499);
    EXPECT_EQ(source->buffer->getSample(0, 700), 701.0f);
    EXPECT_EQ(track.processAudio(0.0f, 1700, 0), 0.0f); // hidden by both halves now
    EXPECT_EQ(track.processAudio(0.0f, 1800, 0), 801.0f);

    // Cutting the lower half again leaves the upper one as it was.
    ASSERT_TRUE(track.cutAudioTakeAtSampleIndex(1200));
    EXPECT_EQ(track.getAudioTakes().size(), 3);
    // The new piece goes in below the upper half, not at the end of the list, so the stacking
    // order of the existing takes is kept.
    EXPECT_EQ(track.getAudioTakes()[2], upper);
    EXPECT_EQ(upper->startIndexOffset, 800);
}

// The first flag chooses the full extent, ignoring the offsets; the second decides whether the two
// end frames count. Frame 105 lies in the full extent but before the visible start of 110, so the
// visible lookup misses it.
TEST_F(LooperTracks, LookupHonoursExtentAndInclusiveness)
{
    AudioTake* take = rampTake(track, 100, 101, 1.0f); // 100 … 200
    take->startIndexOffset = 10;                       // visible 110 … 190
    take->endIndexOffset = -10;
    track.publishAudioTakes();
    struct Case
    {
        int index;
        bool full, inclusive, found;
    };
    Case const cases[] = {{100, true, true, true},    {100, true, false, false},  {101, true, false, true},
                          {200, true, true, true},    {200, true, false, false},  {105, false, true, false},
                          {110, false, true, true},   {110, false, false, false}, {190, false, true, true},
                          {190, false, false, false}, {150, false, false, true},  {201, true, true, false}};
    for (auto const& c : cases)
        EXPECT_EQ(track.getAudioTakeAtPlayHeadIndex(c.index, c.full, c.inclusive) != nullptr, c.found)
            << c.index << " " << c.full << " " << c.inclusive;

    // A take whose visible span is empty is not valid: it neither plays nor is found.
    take->startIndexOffset = 60;
    take->endIndexOffset = -60;
    track.publishAudioTakes();
    EXPECT_EQ(track.getAudioTakeAtPlayHeadIndex(150, true, true), nullptr);
    EXPECT_EQ(track.processAudio(0.0f, 150, 0), 0.0f);
}

// Adding a take sets its trackIndex to the receiving track, 0 here and 4 after the move. Adding
// the same take twice is refused, and the refusal sends no message.
TEST_F(LooperTracks, TakeListOperationsReportAndBroadcast)
{
    ActionLog log;
    track.addActionListener(&log);

    auto* take = AudioTake::make(5, rampAudio(10), 0).release();
    EXPECT_TRUE(track.addAudioTake(take, true));
    EXPECT_EQ(take->trackIndex, 0);
    EXPECT_FALSE(track.addAudioTake(take, true));
    EXPECT_EQ(track.getAudioTakes().size(), 1);
    // Action messages are delivered asynchronously, so the log has to wait for the message queue
    // before it is counted.
    deliverMessages();
    EXPECT_EQ(log.count(AudioTrack::Action::AudioTakesUpdated), 1);

    AudioTake stranger;
    log.messages.clear();
    EXPECT_EQ(track.removeAudioTakeAndReturn(&stranger, true), nullptr);
    deliverMessages();
    EXPECT_EQ(log.messages.size(), 0);

    // Unlike the removal above, a failed delete still broadcasts although it returns false.
    EXPECT_FALSE(track.deleteAudioTake(&stranger, true, true));
    deliverMessages();
    EXPECT_EQ(log.count(AudioTrack::Action::AudioTakesUpdated), 1);

    // Moving a take to another track.
    AudioTake* moved = track.removeAudioTakeAndReturn(take, false);
    ASSERT_EQ(moved, take);
    EXPECT_EQ(track.getAudioTakes().size(), 0);
    EXPECT_EQ(track.processAudio(0.0f, 3, 0), 0.0f);
    AudioTrack& other = *engine.tracks[4];
    EXPECT_TRUE(other.addAudioTake(moved, false));
    EXPECT_EQ(moved->trackIndex, 4);
    EXPECT_EQ(other.processAudio(0.0f, 3, 0), 4.0f);
    EXPECT_TRUE(other.deleteAudioTake(moved, true, false));
    EXPECT_EQ(other.processAudio(0.0f, 3, 0), 0.0f);

    log.messages.clear();
    // Solo was never switched on in this test, so the message is sent even when the value stays
    // the same.
    track.setSoloState(false);
    deliverMessages();
    EXPECT_EQ(log.count(AudioTrack::Action::SoloStateChanged), 1);
    // The log is destroyed at the end of this body, before the fixture's engine, so it must be
    // unregistered first.
    track.removeActionListener(&log);
}

TEST_F(LooperTracks, CopiedTakeSharesItsAudioUntilOneIsConverted)
{
    AudioTake* original = rampTake(track, 0, 441, 1.0f);
    AudioTake copy(*original);
    EXPECT_EQ(copy.buffer.get(), original->buffer.get());
    EXPECT_EQ(original->buffer.use_count(), 3); // the take, the copy and the audio thread's view
    // Conversion gives the copy a buffer of its own rather than writing into the shared one. 441
    // frames at 44100 Hz last 10 ms, which is 480 frames at 48000 Hz.
    ASSERT_TRUE(KobalAudioProcessor::resample(&copy, 44100.0, 48000.0, true));
    EXPECT_NE(copy.buffer.get(), original->buffer.get());
    EXPECT_EQ(original->getNumFrames(), 441);
    EXPECT_EQ(original->endIndex, 440);
    EXPECT_EQ(original->buffer->getSample(0, 440), 441.0f);
    EXPECT_EQ(copy.getNumFrames(), 480);
}
