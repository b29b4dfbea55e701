// Under test: KobalAudioProcessor.
// The one source of this program that counts heap allocations.
#include "tavrel_core/tests/AllocationCounter.h"

#include "LooperFixture.h"

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

// The buffers are built before the scope opens, so their own heap use stays out of the count, and
// the count is read while the scope is still open. What remains is what process itself does over
// the given number of blocks.
long allocationsWhileProcessing(KobalAudioProcessor& engine, int blocks, int blockSize)
{
    std::vector<float> inL(static_cast<size_t>(blockSize), 0.25f), inR(static_cast<size_t>(blockSize), -0.25f);
    std::vector<float> outL(static_cast<size_t>(blockSize)), outR(static_cast<size_t>(blockSize));
    TestAllocations::Scope scope;
    for (int b = 0; b < blocks; ++b)
        engine.process(inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
    return scope.allocations();
}

} // namespace

TEST(LooperAllocations, BlockProcessingNeverAllocates)
{
    KobalAudioProcessor engine;
    engine.setSampleRate(48000.0f);
    engine.setBlockSize(256);
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        rampTake(*engine.tracks[t], 0, 48000, float(t));
    engine.snapEnabled = false;
    // With snap off the region keeps these exact bounds: 0.5 s to 0.75 s is frames 24000 to 36000
    // at 48 kHz, inside the one-second takes on the tracks.
    engine.setLoopRegionSeconds(0.5f, 0.75f, false);
    engine.loopArmed = true;
    engine.metronomeEnabled = true;
    engine.countInArmed = true;
    engine.refreshCountIn(true);
    engine.tracks[1]->setSoloState(true);
    // Calling the listener by hand has the solo change handled before the first block, without
    // running a message loop.
    engine.actionListenerCallback(AudioTrack::Action::SoloStateChanged);

    EXPECT_EQ(allocationsWhileProcessing(engine, 50, 256), 0) << "stopped";
    engine.setPlayingState(PlayingState::playing);
    // 800 blocks of 256 frames are 204800 frames, about 4.3 s, so the loop region can come round
    // many times within one count.
    EXPECT_EQ(allocationsWhileProcessing(engine, 800, 256), 0) << "count-in and playing";
    for (int t = 0; t < 4; ++t)
        engine.tracks[t]->setRecordingState(true);
    engine.setPlayingState(PlayingState::recording);
    EXPECT_EQ(allocationsWhileProcessing(engine, 400, 256), 0) << "recording";
    EXPECT_EQ(allocationsWhileProcessing(engine, 4, 1500), 0) << "blocks longer than prepared";
    engine.setProcessingMode(KobalAudioProcessor::ProcessingMode::bypassed);
    EXPECT_EQ(allocationsWhileProcessing(engine, 10, 256), 0) << "bypassed";
}

TEST(LooperAllocations, RecordingPastAChunkDoesNotAllocate)
{
    KobalAudioProcessor engine;
    engine.setSampleRate(1000.0f); // 30 000-frame chunks
    engine.setBlockSize(500);
    engine.tracks[0]->setRecordingState(true);
    engine.setPlayingState(PlayingState::recording);
    EXPECT_EQ(allocationsWhileProcessing(engine, 40, 500), 0);
    engine.serviceRecording(); // on the message thread: the next chunk, ahead of the write position
    // The first 40 blocks wrote 20000 frames, inside the first chunk of 30000. These 40 go on to
    // 40000 and so cross into the chunk that serviceRecording prepared.
    EXPECT_EQ(allocationsWhileProcessing(engine, 40, 500), 0);
    engine.setPlayingState(PlayingState::stopped);
    ASSERT_EQ(engine.tracks[0]->getAudioTakes().size(), 1);
    // Both runs of 20000 frames must end up in one take, with nothing lost or split at the chunk
    // boundary.
    EXPECT_EQ(engine.tracks[0]->getAudioTakes()[0]->getNumFrames(), 40000);
}
