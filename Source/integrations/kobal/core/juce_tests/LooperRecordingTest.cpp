// Under test: KobalAudioProcessor.

#include "LooperFixture.h"

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

// Feeds an engine numbered input frames block by block and checks which takes a recording leaves
// on its tracks. The input is a running count, so a sample's value tells which driver frame it
// came from, and lost, repeated or shifted frames show up as wrong numbers. Recording fills a
// pending take, which is consolidated once the engine leaves recording or the track is disarmed.
// The tests cover loop passes, growing storage, playback over older takes and changes to the take
// list during a recording. The engine is declared first because the track reference and the driver
// are initialised from it.
struct LooperRecording : ::testing::Test
{
    LooperRecording()
    {
        engine.snapEnabled = false;
        track.setRecordingState(true);
    }

    // Both ends are inclusive, so loop(1000, 1999) spans 1000 frames.
    void loop(int start, int end)
    {
        engine.loopStartIndex = start;
        engine.loopEndIndex = end;
        engine.loopArmed = true;
    }

    // Positions the play head before recording starts, since the take begins where it stands. The
    // final stop turns the pending take into a finished one.
    void record(int from, int frames)
    {
        engine.playHeadPosition = from;
        engine.setPlayingState(PlayingState::recording);
        driver.run(frames);
        engine.setPlayingState(PlayingState::stopped);
    }

    /** Checks that take frame i holds the input of driver frame first + i. */
    static void expectInput(AudioTake const& take, long long first)
    {
        ASSERT_NE(take.buffer, nullptr);
        for (int i = 0; i < take.getNumFrames(); ++i)
        {
            ASSERT_EQ(take.buffer->getSample(0, i), float(first + i)) << i;
            ASSERT_EQ(take.buffer->getSample(1, i), -float(first + i)) << i;
        }
    }

    KobalAudioProcessor engine;
    AudioTrack& track = *engine.tracks[0];
    Driver driver{engine, 256};
};

} // namespace

TEST_F(LooperRecording, RecordingBecomesATakeWhereItStarted)
{
    // The driver's count still advances, so the take recorded next begins with input frame 100 and
    // not 0.
    driver.run(100); // stopped: nothing recorded
    record(5000, 3000);
    ASSERT_EQ(track.getAudioTakes().size(), 1);
    AudioTake const& take = *track.getAudioTakes()[0];
    EXPECT_TRUE(take.consolidated);
    EXPECT_EQ(take.startIndex, 5000);
    EXPECT_EQ(take.endIndex, 7999);
    EXPECT_EQ(take.getNumFrames(), 3000);
    EXPECT_EQ(take.trackIndex, 0);
    expectInput(take, 100);

    // It plays back once the engine plays.
    engine.playHeadPosition = 5000;
    // An armed track would not be heard as a plain playback track, so it is disarmed first.
    engine.tracks[0]->setRecordingState(false);
    engine.setPlayingState(PlayingState::playing);
    driver.runSilent(10);
    // The last ten output samples are the take's first ten frames, holding input 100 to 109.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(driver.outL[driver.outL.size() - 10 + size_t(i)], float(100 + i));
}

TEST_F(LooperRecording, UnarmedTracksKeepAnEmptyPendingTakeThatIsReused)
{
    record(0, 500);
    AudioTrack& other = *engine.tracks[3];
    ASSERT_EQ(other.getAudioTakes().size(), 1);
    EXPECT_FALSE(other.getAudioTakes()[0]->consolidated);
    // An unarmed track still has a take waiting. A start of -1 and the missing consolidated flag
    // mark it as unused, and the second recording takes it over and adds none.
    EXPECT_EQ(other.getAudioTakes()[0]->startIndex, -1);
    record(0, 500);
    EXPECT_EQ(other.getAudioTakes().size(), 1);
    EXPECT_EQ(track.getAudioTakes().size(), 2);
}

TEST_F(LooperRecording, PassesOverTheLoopEndBecomeTakesAtTheLoopStart)
{
    loop(1000, 1999);
    record(1000, 3500); // three and a half passes
    auto const& takes = track.getAudioTakes();
    ASSERT_EQ(takes.size(), 4);
    // 3500 frames over a loop of 1000 make three full passes and a rest of 500. The input
    // continues from take to take without a gap, at 1000 × k.
    int const lengths[] = {1000, 1000, 1000, 500};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_TRUE(takes[k]->consolidated);
        EXPECT_EQ(takes[k]->startIndex, 1000);
        EXPECT_EQ(takes[k]->getNumFrames(), lengths[k]);
        EXPECT_EQ(takes[k]->endIndex, 1000 + lengths[k] - 1);
        expectInput(*takes[k], 1000LL * k);
    }
    // The last pass lies on top where it covers the loop.
    EXPECT_EQ(track.getAudioTakeAtPlayHeadIndex(1200, false, true), takes[3]);
    // The last pass ends at 1499, so at 1700 the full pass before it is on top.
    EXPECT_EQ(track.getAudioTakeAtPlayHeadIndex(1700, false, true), takes[2]);
}

TEST_F(LooperRecording, RecordingThatEndsOnTheLoopEndIsNotSplit)
{
    loop(1000, 1999);
    record(1500, 500);
    ASSERT_EQ(track.getAudioTakes().size(), 1);
    EXPECT_EQ(track.getAudioTakes()[0]->startIndex, 1500);
    EXPECT_EQ(track.getAudioTakes()[0]->endIndex, 1999);
    // Frame 1999 is the last one recorded, and the play head has already wrapped to 1000. No
    // further frame arrives, so no empty second take may appear.
    EXPECT_EQ(engine.playHeadPosition.load(), 1000);
}

TEST_F(LooperRecording, RecordingThatStartsAfterTheLoopEndIsNeverSplit)
{
    loop(1000, 1999);
    record(2500, 3000);
    ASSERT_EQ(track.getAudioTakes().size(), 1);
    EXPECT_EQ(track.getAudioTakes()[0]->startIndex, 2500);
    // The play head is already past the loop end and runs on: 2500 + 3000 - 1 = 5499.
    EXPECT_EQ(track.getAudioTakes()[0]->endIndex, 5499);
}

TEST_F(LooperRecording, ArmingWhileRecordingStartsATakeAndDisarmingClosesIt)
{
    AudioTrack& late = *engine.tracks[2];
    engine.playHeadPosition = 0;
    engine.setPlayingState(PlayingState::recording);
    driver.run(300);
    late.setRecordingState(true);
    driver.run(200);
    late.setRecordingState(false);
    // Disarming finishes the take at once, while the engine goes on recording for the other track.
    ASSERT_EQ(late.getAudioTakes().size(), 1);
    AudioTake const& take = *late.getAudioTakes()[0];
    EXPECT_TRUE(take.consolidated);
    EXPECT_EQ(take.startIndex, 300);
    EXPECT_EQ(take.endIndex, 499);
    expectInput(take, 300);
    driver.run(100);
    engine.setPlayingState(PlayingState::stopped);
    EXPECT_EQ(late.getAudioTakes().size(), 1);
    // The track armed from the beginning has all 300 + 200 + 100 frames.
    EXPECT_EQ(track.getAudioTakes()[0]->getNumFrames(), 600);
}

TEST_F(LooperRecording, ArmedTrackIsSilentWhileItRecords)
{
    rampTake(track, 0, 10000, 1.0f);
    engine.setPlayingState(PlayingState::recording);
    driver.runSilent(500);
    for (float v : driver.outL)
        ASSERT_EQ(v, 0.0f);
    engine.setPlayingState(PlayingState::playing); // consolidates
    driver.runSilent(10);
    // The ramp holds frame number plus one. After 500 recorded and 10 played frames the last one
    // is frame 509, so the value is 510.
    EXPECT_EQ(driver.outL.back(), 510.0f); // beyond the new take the old one plays again
    engine.resetPlayHeadPosition();
    driver.runSilent(10);
    EXPECT_EQ(driver.outL.back(), 0.0f); // the new, silent take lies on top
    EXPECT_EQ(track.getAudioTakes().size(), 2);
}

TEST_F(LooperRecording, LongRecordingGrowsIntoChunksProvidedFromTheMessageThread)
{
    engine.setSampleRate(1000.0f); // 30 000 frames per chunk
    engine.setPlayingState(PlayingState::recording);
    for (int i = 0; i < 10; ++i)
    {
        driver.run(10000);
        // Called after every 10000 frames, so the next chunk is there before the current 30000 are
        // full. 100000 frames need four chunks.
        engine.serviceRecording();
    }
    // The recording is examined while it runs, before stopping turns it into a take.
    ASSERT_NE(track.getRecording(), nullptr);
    EXPECT_GE(track.getRecording()->getCapacity(), 100000);
    EXPECT_FALSE(track.getRecording()->hasOverflowed());
    engine.setPlayingState(PlayingState::stopped);
    ASSERT_EQ(track.getAudioTakes().size(), 1);
    EXPECT_EQ(track.getAudioTakes()[0]->getNumFrames(), 100000);
    expectInput(*track.getAudioTakes()[0], 0);
}

TEST_F(LooperRecording, RecordingWithoutSpaceDropsTheRestInsteadOfAllocating)
{
    engine.setSampleRate(1000.0f);
    engine.setPlayingState(PlayingState::recording);
    driver.run(40000); // nobody provides a second chunk
    EXPECT_TRUE(track.getRecording()->hasOverflowed());
    engine.serviceRecording(); // space arriving late does not resume the recording after a gap
    driver.run(1000);
    engine.setPlayingState(PlayingState::stopped);
    ASSERT_EQ(track.getAudioTakes().size(), 1);
    // The first chunk's 30000 frames stay and the other 10000 are dropped. Appending the later
    // 1000 would put them 10000 frames too early in the take.
    EXPECT_EQ(track.getAudioTakes()[0]->getNumFrames(), 30000);
    expectInput(*track.getAudioTakes()[0], 0);
}

TEST_F(LooperRecording, RecordingAtTheUpperLoopEdgeKeepsFramesAligned)
{
    // Blocks that straddle the loop end on an odd block size.
    driver.blockSize = 77;
    loop(100, 349);
    record(300, 1000);
    auto const& takes = track.getAudioTakes();
    ASSERT_EQ(takes.size(), 5); // 50, then 250 × 3, then 200
    EXPECT_EQ(takes[0]->getNumFrames(), 50);
    expectInput(*takes[0], 0);
    long long first = 50;
    for (int k = 1; k < 5; ++k)
    {
        EXPECT_EQ(takes[k]->startIndex, 100);
        expectInput(*takes[k], first);
        first += takes[k]->getNumFrames();
    }
    // The lengths add up to the recorded total: 50 + 750 + 200.
    EXPECT_EQ(first, 1000);
}

TEST_F(LooperRecording, RecordingNeverWritesIntoAnInvalidConsolidatedTake)
{
    // A last take trimmed to nothing is not valid, yet its audio is shared and must stay as it is.
    AudioTake* trimmed = rampTake(track, 0, 100, 1.0f);
    trimmed->startIndexOffset = 80;
    // 80 frames off either end of 100 leave nothing visible.
    trimmed->endIndexOffset = -80;
    track.publishAudioTakes();
    AudioTake copy(*trimmed);
    record(1000, 300);
    ASSERT_EQ(track.getAudioTakes().size(), 2);
    EXPECT_EQ(track.getAudioTakes()[0], trimmed);
    EXPECT_EQ(trimmed->buffer->getSample(0, 5), 6.0f);
    // Copying a take shares its buffer, so recording into it would change the copy's audio as
    // well.
    EXPECT_EQ(copy.buffer.get(), trimmed->buffer.get());
    AudioTake const& recorded = *track.getAudioTakes()[1];
    EXPECT_TRUE(recorded.consolidated);
    EXPECT_EQ(recorded.startIndex, 1000);
    expectInput(recorded, 0);
}

TEST_F(LooperRecording, TakesAddedDuringARecordingGoBelowIt)
{
    engine.playHeadPosition = 0;
    engine.setPlayingState(PlayingState::recording);
    driver.run(200);
    auto* added = AudioTake::make(0, rampAudio(50), 5000).release();
    EXPECT_TRUE(track.addAudioTake(added, false));
    // The recording's take cannot be taken away while it records.
    AudioTake* pending = track.getAudioTakes().getLast();
    EXPECT_FALSE(pending->consolidated);
    EXPECT_EQ(track.removeAudioTakeAndReturn(pending, false), nullptr);
    EXPECT_FALSE(track.deleteAudioTake(pending, true, false));
    driver.run(100);
    engine.setPlayingState(PlayingState::stopped);
    ASSERT_EQ(track.getAudioTakes().size(), 2);
    EXPECT_EQ(track.getAudioTakes()[0], added);
    // The same object goes from pending to finished, so a pointer taken during the recording
    // remains valid.
    EXPECT_EQ(track.getAudioTakes()[1], pending);
    EXPECT_TRUE(pending->consolidated);
    EXPECT_EQ(pending->getNumFrames(), 300);
    expectInput(*pending, 0);
}
