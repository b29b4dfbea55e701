// Under test: KobalAudioProcessor.

#include "LooperFixture.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

/** Plays blocks on its own thread until stopped, as a host's audio thread would. */
class AudioThread
{
public:
    explicit AudioThread(KobalAudioProcessor& e) : engine(e)
    {
        // Starting the thread in the body, not in the initialiser list, means the flags and
        // counters that run() reads are already constructed.
        thread = std::thread([this] { run(); });
    }
    // Destroying a std::thread that is still joinable terminates the program, so the join must
    // also happen when a failed assertion leaves the test early. Declare this object after the
    // engine, so that it is destroyed first and the engine outlives the thread.
    ~AudioThread() { stop(); }

    void stop()
    {
        // The flag must be cleared before the join, or the loop in run() would not end. The
        // joinable check lets the destructor call this again after an explicit stop.
        running.store(false);
        if (thread.joinable())
            thread.join();
    }

    // Counts finished blocks. The tests use it as a clock, waiting for a number of blocks instead
    // of a length of time.
    long long blocks() const { return processed.load(); }
    bool allFinite() const { return finite.load(); }

private:
    void run()
    {
        std::vector<float> left(blockSize), right(blockSize), outL(blockSize), outR(blockSize);
        long long frame = 0;
        while (running.load())
        {
            // The frame counter carries on across blocks, so the ramp has no break at a block
            // edge: one block ends on frame 127 with 0.127 and the next begins on frame 128 with
            // 0.128.
            for (size_t j = 0; j < blockSize; ++j, ++frame)
            {
                left[j] = float(frame % 1000) * 0.001f;
                right[j] = -left[j];
            }
            engine.process(left.data(), right.data(), outL.data(), outR.data(), int(blockSize));
            // The flag is cleared at the first bad sample and not set again, so one look at the
            // end covers the whole run.
            for (size_t j = 0; j < blockSize; ++j)
                if (!std::isfinite(outL[j]) || !std::isfinite(outR[j]))
                    finite.store(false);
            processed.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    static constexpr size_t blockSize = 128;
    KobalAudioProcessor& engine;
    std::atomic<bool> running{true};
    std::atomic<long long> processed{0};
    std::atomic<bool> finite{true};
    std::thread thread;
};

// Reads the takes without any lock, so both tests stop the audio thread before they call it.
void expectConsistentTakes(KobalAudioProcessor& engine)
{
    for (auto* track : engine.tracks)
    {
        auto const& takes = track->getAudioTakes();
        for (int i = 0; i < takes.size(); ++i)
        {
            AudioTake const& take = *takes[i];
            // A take still being recorded has no finished buffer or bounds to check, so just its
            // place in the list is tested.
            if (!take.consolidated)
            {
                EXPECT_EQ(i, takes.size() - 1) << "a pending take is always the last";
                continue;
            }
            ASSERT_NE(take.buffer, nullptr);
            EXPECT_EQ(take.buffer->getNumChannels(), 2);
            // The end index is inclusive: a take of 4000 frames starting at 100 ends at 4099, and
            // 4099 - 100 + 1 gives 4000 again.
            EXPECT_EQ(take.endIndex - take.startIndex + 1, take.getNumFrames());
            // Offsets trim inwards from the two ends, so the start offset is zero or positive and
            // the end offset zero or negative.
            EXPECT_GE(take.startIndexOffset, 0);
            EXPECT_LE(take.endIndexOffset, 0);
        }
    }
}

} // namespace

// The message thread edits takes, tracks, tempo and transport while the audio thread plays and
// records; run under ThreadSanitizer in CI.
TEST(LooperConcurrent, EditingTakesWhileTheAudioThreadPlaysAndRecords)
{
    KobalAudioProcessor engine;
    engine.setSampleRate(2000.0f); // 60 000-frame recording chunks: the chunk hand-over runs often
    engine.setBlockSize(128);
    engine.snapEnabled = false;
    engine.metronomeEnabled = true;
    engine.setLoopRegionSeconds(1.0f, 3.0f, false);
    for (int t = 0; t < KobalAudioProcessor::numTracks; ++t)
        rampTake(*engine.tracks[t], 100 * t, 4000, float(t));

    // The fixed seed repeats the same stream of random numbers in each run, but the interleaving
    // with the audio thread still varies.
    std::mt19937 random(37);
    // Gives 0 to n - 1. n must not be zero, which is why the cases that pick from the takes check
    // for an empty list first.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    AudioThread audio(engine);

    for (int step = 0; step < 3000; ++step)
    {
        if (step % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // let blocks run between edits
        AudioTrack& track = *engine.tracks[pick(KobalAudioProcessor::numTracks)];
        auto& takes = track.getAudioTakes();
        switch (pick(14))
        {
            case 0:
                engine.setPlayingState(PlayingState::Value(pick(3)));
                break;
            case 1:
                track.setRecordingState(!track.isRecordingArmed());
                break;
            case 2:
                // Positions up to 7999 reach beyond the takes, which start out as 4000 frames
                // each, so some cuts fall where there is nothing to cut.
                track.cutAudioTakeAtSampleIndex(pick(8000));
                break;
            case 3:
                // A pending take is not copied. The target track is picked on its own and may be
                // the same one.
                if (takes.size() > 0 && takes[0]->consolidated)
                    engine.tracks[pick(KobalAudioProcessor::numTracks)]->addAudioTake(new AudioTake(*takes[0]), false);
                break;
            case 4:
                if (takes.size() > 0)
                    track.deleteAudioTake(takes[pick(takes.size())], true, false);
                break;
            case 5:
                if (takes.size() > 0 && takes[0]->isValid())
                {
                    // A view moving a take in time.
                    AudioTake& take = *takes[0];
                    // Both ends move by the same amount, which keeps the length that
                    // expectConsistentTakes compares with the frame count. Publishing comes after
                    // both are changed, so a half-moved take is not published.
                    int const shift = pick(200);
                    take.startIndex += shift;
                    take.endIndex += shift;
                    track.publishAudioTakes();
                }
                break;
            case 6:
                engine.setBpm(60.0f + float(pick(120)));
                break;
            case 7:
                // Numerators run from 1 to 7, and the shift gives denominators 1, 2, 4 or 8.
                engine.setTimeSignature(1 + pick(7), 1 << pick(4));
                break;
            case 8:
                engine.loopArmed = !engine.loopArmed;
                // The two bounds are picked independently, so empty regions (2 to 2) and reversed
                // ones (3 to 1) reach the engine as well.
                engine.setLoopRegionSeconds(float(pick(4)), float(pick(4)), false);
                break;
            case 9:
                engine.setPlayHeadPositionSeconds(float(pick(3000)) / 1000.0f);
                break;
            case 10:
                engine.moveTrack(pick(KobalAudioProcessor::numTracks), pick(KobalAudioProcessor::numTracks));
                break;
            case 11:
                track.setSoloState(!track.isSoloed());
                engine.actionListenerCallback(AudioTrack::Action::SoloStateChanged);
                break;
            case 12:
                track.setPan(float(pick(21) - 10) / 10.0f);
                track.setLevelNormalized(float(pick(11)) / 10.0f);
                track.setMuteState(pick(2) == 1);
                engine.setMasterLevelNormalized(float(pick(11)) / 10.0f);
                break;
            default:
                engine.serviceRecording();
                break;
        }
        // Servicing at a fixed pace, besides the random case above, keeps recording supplied
        // whatever the picks are.
        if (step % 8 == 0)
            engine.serviceRecording();
        (void)engine.playHeadPosition.load();
        (void)track.getMeterLevel(0);
        (void)engine.masterMeterLevels[1].load();
    }

    engine.setPlayingState(PlayingState::stopped);
    long long const before = audio.blocks();
    // A block may have been under way when the state changed. Waiting for four more gives the
    // audio thread whole blocks in the stopped state before it ends.
    while (audio.blocks() < before + 4)
        std::this_thread::yield();
    audio.stop();
    EXPECT_TRUE(audio.allFinite());
    EXPECT_GT(audio.blocks(), 100);
    expectConsistentTakes(engine);
}

// Recording on the audio thread while the message thread consolidates: every recorded frame
// lands in a take exactly once and in order.
TEST(LooperConcurrent, RecordingsConsolidatedWhileTheAudioThreadRuns)
{
    KobalAudioProcessor engine;
    engine.setSampleRate(2000.0f);
    engine.setBlockSize(128);
    AudioTrack& track = *engine.tracks[0];
    track.setRecordingState(true);
    AudioThread audio(engine);

    for (int pass = 0; pass < 40; ++pass)
    {
        engine.resetPlayHeadPosition();
        engine.setPlayingState(PlayingState::recording);
        long long const start = audio.blocks();
        // Each pass waits for 3 to 7 more blocks, at least 384 to 896 frames of 128 each, so
        // recordings of different lengths are consolidated.
        while (audio.blocks() < start + 3 + pass % 5)
        {
            engine.serviceRecording();
            std::this_thread::yield();
        }
        // Even passes leave recording by playing on and odd ones by stopping, so both ways of
        // ending a take are covered.
        engine.setPlayingState(pass % 2 == 0 ? PlayingState::playing : PlayingState::stopped);
    }
    audio.stop();
    expectConsistentTakes(engine);
    int consolidated = 0;
    for (auto* take : track.getAudioTakes())
    {
        if (!take->consolidated)
            continue;
        ++consolidated;
        // The input is a ramp of 0.001 steps that wraps every 1000 frames: consecutive frames of
        // a take step by 0.001 or wrap, never skip.
        for (int i = 1; i < take->getNumFrames(); ++i)
        {
            // A wrap goes from 0.999 to 0, a step of -0.999. The tolerance of 0.0001 is well below
            // one ramp step, so a repeated frame (step 0) or a skipped one (step 0.002) fails.
            float const step = take->buffer->getSample(0, i) - take->buffer->getSample(0, i - 1);
            ASSERT_TRUE(std::abs(step - 0.001f) < 1e-4f || std::abs(step + 0.999f) < 1e-4f) << i;
            // Exact comparison works because the input's right channel is the plain negation of
            // the left, which loses no precision.
            ASSERT_EQ(take->buffer->getSample(1, i), -take->buffer->getSample(0, i));
        }
    }
    // Without this the test would pass with no take checked at all.
    EXPECT_GT(consolidated, 0);
}
