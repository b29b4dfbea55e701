// Under test: KobalAudioProcessor.

#include "LooperFixture.h"

#include <cmath>

using namespace LooperTest;
using PlayingState = KobalAudioProcessor::PlayingState;

namespace
{

// Pairs an engine with a driver that feeds it in blocks, 512 frames unless a test changes it, and
// collects both output channels. run() feeds a running counter, negated on the right, and
// runSilent() feeds silence. The expected numbers rest on the defaults of 44100 Hz, 120 bpm and
// 4/4: a quarter note is 22050 frames and a bar 88200. The driver refers to the engine, so it must
// be declared after it.
struct LooperTransport : ::testing::Test
{
    KobalAudioProcessor engine;
    Driver driver{engine, 512};
};

} // namespace

// While stopped, only the input reaches the output. The head stands inside a take and a count-in
// is armed, so wrongly played audio or a consumed count-in would show up.
TEST_F(LooperTransport, StoppedPassesTheInputScaledByTheMasterLevel)
{
    rampTake(*engine.tracks[0], 0, 100000, 1.0f);
    engine.countInArmed = true;
    engine.refreshCountIn(true);
    engine.playHeadPosition = 700;
    // The order matters for the check after the loop: position 0 comes last, so masterGain is left
    // at the -90 dB value.
    for (float position : {0.75f, 1.0f, 0.0f})
    {
        engine.setMasterLevelNormalized(position);
        float const gain = KobalAudioProcessor::GainFunction::getVoltageGain(position);
        driver.outL.clear();
        driver.outR.clear();
        // The driver's counter runs on between passes, so each pass starts from the count reached
        // by the one before.
        long long const first = driver.counter;
        driver.run(2000);
        for (size_t i = 0; i < driver.outL.size(); ++i)
        {
            ASSERT_EQ(driver.outL[i], float(first + (long long)i) * gain) << i;
            ASSERT_EQ(driver.outR[i], -float(first + (long long)i) * gain) << i;
        }
    }
    EXPECT_EQ(engine.playHeadPosition.load(), 700);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 176400);
    EXPECT_NEAR(engine.masterGain.load(), 3.1623e-5f, 1e-8f); // -90 dB on the input as well
    EXPECT_GT(engine.masterMeterLevels[0].load(), 0.0f);
}

// Bypass skips the master gain too: with the fader at 0 the input would otherwise come out at -90
// dB. The playing state survives, since the head moves as soon as processing is enabled again, and
// it starts from 0 because the bypassed frames did not advance it.
TEST_F(LooperTransport, BypassedCopiesTheInputAndHoldsEverything)
{
    engine.setMasterLevelNormalized(0.0f);
    engine.setPlayingState(PlayingState::playing);
    engine.setProcessingMode(KobalAudioProcessor::ProcessingMode::bypassed);
    driver.run(1000);
    for (size_t i = 0; i < driver.outL.size(); ++i)
        ASSERT_EQ(driver.outL[i], float(i));
    EXPECT_EQ(engine.playHeadPosition.load(), 0);
    engine.setProcessingMode(KobalAudioProcessor::ProcessingMode::enabled);
    driver.run(100);
    EXPECT_EQ(engine.playHeadPosition.load(), 100);
}

// The count-in lasts 2 × 88200 = 176400 frames, during which the head stands still. Metronome
// level 0.75 is unity, which lets the output be compared with the bar buffer sample by sample.
TEST_F(LooperTransport, CountInClicksTwoBarsBeforeTheHeadMoves)
{
    ASSERT_NE(engine.metronomeBarBuffer, nullptr);
    auto const& bar = *engine.metronomeBarBuffer;
    ASSERT_EQ(bar.getNumSamples(), 88200);
    engine.countInArmed = true;
    engine.refreshCountIn(true);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 176400);
    engine.metronomeEnabled = true;
    engine.setMetronomeLevelNormalized(0.75f);

    // The count-in length is not a multiple of 1000, so it ends inside a block. After 176 blocks
    // 400 frames remain; the next block spends those on the count-in and gives its other 600 to
    // the head.
    driver.blockSize = 1000;
    engine.setPlayingState(PlayingState::playing);
    driver.runSilent(176000);
    EXPECT_EQ(engine.playHeadPosition.load(), 0);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 400);
    driver.runSilent(1000); // the count-in ends in this block
    EXPECT_EQ(engine.playHeadPosition.load(), 600);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 0);

    // Count-in clicks: two bars of the bar buffer, the accent at each bar's first frame.
    for (int i = 0; i < 176400; ++i)
        ASSERT_EQ(driver.outL[size_t(i)], bar.getSample(0, i % 88200)) << i;
    // Then the head's clicks from timeline index 0.
    for (int k = 0; k < 600; ++k)
        ASSERT_EQ(driver.outL[size_t(176400 + k)], bar.getSample(0, k)) << k;
    // Guards the comparisons above: two silent signals would match as well.
    EXPECT_GT(bar.getMagnitude(0, 0, 100), 0.0f);

    // Recording after playing does not count in again; stopping re-arms it.
    engine.setPlayingState(PlayingState::recording);
    driver.runSilent(1000);
    EXPECT_EQ(engine.playHeadPosition.load(), 1600);
    engine.setPlayingState(PlayingState::stopped);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 176400);
    EXPECT_EQ(engine.countInPosition.load(), 0);
}

// The metronome is heard but not metered. The peak check proves that clicks really were in the
// output, without which a zero meter would say nothing.
TEST_F(LooperTransport, ClicksDoNotReachTheMasterMeter)
{
    engine.metronomeEnabled = true;
    engine.setPlayingState(PlayingState::playing);
    driver.runSilent(5000);
    EXPECT_EQ(engine.masterMeterLevels[0].load(), 0.0f);
    float peak = 0.0f;
    for (float v : driver.outL)
        peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f);
}

// The loop end is inclusive: frames 1990 … 1999 play first, ten of them, and the other 22 of the
// block start at 1000, leaving the head at 1022. The wrap happens on the exact frame inside the
// block, not at its border.
TEST_F(LooperTransport, HeadWrapsAtTheLoopEnd)
{
    rampTake(*engine.tracks[0], 0, 3000, 0.0f); // frame i holds i
    engine.loopStartIndex = 1000;
    engine.loopEndIndex = 1999;
    engine.loopArmed = true;
    engine.snapEnabled = false;
    engine.playHeadPosition = 1990;
    engine.setPlayingState(PlayingState::playing);
    driver.blockSize = 32;
    driver.runSilent(32);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(driver.outL[size_t(j)], float(1990 + j));
    for (int j = 10; j < 32; ++j)
        EXPECT_EQ(driver.outL[size_t(j)], float(1000 + j - 10));
    EXPECT_EQ(engine.playHeadPosition.load(), 1022);
    // Holds where the head stood when the block began, before the wrap.
    EXPECT_EQ(engine.previousPlayHeadPosition.load(), 1990);

    // A head beyond the loop end runs on.
    engine.playHeadPosition = 2500;
    driver.runSilent(32);
    EXPECT_EQ(engine.playHeadPosition.load(), 2532);
    // A loop that is not armed does not wrap.
    engine.loopArmed = false;
    engine.playHeadPosition = 1990;
    driver.runSilent(32);
    EXPECT_EQ(engine.playHeadPosition.load(), 2022);
}

// One call may carry more frames than the engine was prepared for. Neither the borders between
// pieces nor the loop wrap may leave a mark in the output: frame 2999 is followed by 1000, so
// output i reads i - 2000 from 3000 on.
TEST(LooperBlocks, BlocksLongerThanPreparedRunInPieces)
{
    KobalAudioProcessor engine;
    engine.setBlockSize(64); // the work buffer keeps its first 512 frames
    rampTake(*engine.tracks[0], 0, 5000, 0.0f);
    engine.loopStartIndex = 1000;
    engine.loopEndIndex = 2999;
    engine.loopArmed = true;
    engine.setPlayingState(PlayingState::playing);
    std::vector<float> in(4000, 0.0f), outL(4000), outR(4000);
    // The engine is called directly, since the driver would split the request into blocks itself.
    // The input is silent, which leaves only the take in the output.
    engine.process(in.data(), in.data(), outL.data(), outR.data(), 4000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ(outL[size_t(i)], float(i < 3000 ? i : i - 2000)) << i;
    EXPECT_EQ(engine.playHeadPosition.load(), 2000);
}

TEST_F(LooperTransport, PlacingTheHeadFromSeconds)
{
    engine.snapEnabled = false;
    engine.loopStartIndex = 22050;
    engine.loopEndIndex = 44100;
    engine.loopArmed = true;
    engine.playHeadPosition = 10;
    // One second is frame 44100, exactly the inclusive loop end. With the loop armed the head is
    // put one frame past it, at 44101; with the loop disarmed, further down, the same call gives
    // 44100.
    engine.setPlayHeadPositionSeconds(1.0f);
    EXPECT_EQ(engine.playHeadPosition.load(), 44101);
    EXPECT_EQ(engine.previousPlayHeadPosition.load(), 10);
    engine.setPlayHeadPositionSeconds(0.5f);
    EXPECT_EQ(engine.playHeadPosition.load(), 22050);
    engine.loopArmed = false;
    engine.setPlayHeadPositionSeconds(1.0f);
    EXPECT_EQ(engine.playHeadPosition.load(), 44100);

    // A placement wins over the audio thread's own advance of the head.
    engine.setPlayingState(PlayingState::playing);
    // Two seconds is 88200, and the 100 frames that follow advance from there rather than from the
    // old position.
    engine.setPlayHeadPositionSeconds(2.0f);
    driver.runSilent(100);
    EXPECT_EQ(engine.playHeadPosition.load(), 88300);
    engine.snapEnabled = true;
    engine.setPlayHeadPositionSeconds(0.3f); // 13230 snaps to 22050
    EXPECT_EQ(engine.playHeadPosition.load(), 22050);
}

// A position halfway between two beats rounds up: 11025 goes to 22050 while 11024 goes to 0.
TEST_F(LooperTransport, SnapRoundsToQuarterNoteBeats)
{
    struct Case
    {
        int index, snapped;
    };
    Case const cases[] = {{11025, 22050}, {11024, 0}, {0, 0}, {22050, 22050}, {33075, 44100}, {33074, 22050}};
    for (auto const& c : cases)
        EXPECT_EQ(engine.snap(c.index), c.snapped) << c.index;
    engine.snapEnabled = false;
    EXPECT_EQ(engine.snap(11025), 11025);
    // The denominator does not change the snap grid.
    engine.snapEnabled = true;
    // In 6/8 an eighth note is 11025 frames, so a grid built on the denominator would leave 11025
    // alone. It still moves to 22050.
    engine.setTimeSignature(6, 8);
    EXPECT_EQ(engine.snap(11025), 22050);
}

TEST_F(LooperTransport, LoopRegionFromSeconds)
{
    engine.snapEnabled = false;
    // Ends given in reverse are swapped. Both ends belong to the region, which makes the size
    // 88200 - 44100 + 1 = 44101.
    engine.setLoopRegionSeconds(2.0f, 1.0f, false);
    EXPECT_EQ(engine.loopStartIndex.load(), 44100);
    EXPECT_EQ(engine.loopEndIndex.load(), 88200);
    EXPECT_EQ(engine.getLoopSize(), 44101);
    EXPECT_TRUE(engine.isSampleIndexInsideLoop(88200));
    EXPECT_FALSE(engine.isSampleIndexInsideLoop(88201));

    engine.snapEnabled = true;
    // The last argument picks how snapping works: true snaps the start and shifts the end by the
    // same amount, so the length of 38587 is kept and the end, 60637, is off the grid. With false
    // each end snaps by itself, and 49612 goes to 44100.
    engine.setLoopRegionSeconds(0.25f, 1.125f, true); // 11025 … 49612: the start snaps up, the length stays
    EXPECT_EQ(engine.loopStartIndex.load(), 22050);
    EXPECT_EQ(engine.loopEndIndex.load(), 22050 + 49612 - 11025);
    engine.setLoopRegionSeconds(1.125f, 0.25f, false); // both ends snap
    EXPECT_EQ(engine.loopStartIndex.load(), 22050);
    EXPECT_EQ(engine.loopEndIndex.load(), 44100);
}

// An end that would pass the other is dropped whole, not clamped to it: 3 s lies after the end at
// 2 s, and 0.5 s before the start at 1 s. A negative start is different and becomes 0.
TEST_F(LooperTransport, LoopEndsThatWouldCrossAreIgnored)
{
    engine.snapEnabled = false;
    engine.setLoopRegionSeconds(1.0f, 2.0f, false);
    engine.setLoopStartPositionSeconds(3.0f);
    EXPECT_EQ(engine.loopStartIndex.load(), 44100);
    engine.setLoopEndPositionSeconds(0.5f);
    EXPECT_EQ(engine.loopEndIndex.load(), 88200);
    engine.setLoopStartPositionSeconds(-1.0f);
    EXPECT_EQ(engine.loopStartIndex.load(), 0);
    engine.setLoopEndPositionSeconds(4.0f);
    EXPECT_EQ(engine.loopEndIndex.load(), 176400);
}

TEST_F(LooperTransport, StrictModeJumpsToTheLoopStart)
{
    engine.snapEnabled = false;
    engine.setLoopRegionSeconds(1.0f, 2.0f, false);
    engine.playHeadPosition = 5;
    engine.setLoopStrictMode(true);
    EXPECT_EQ(engine.playHeadPosition.load(), 5); // loop not armed
    // Switched off first, so that the next call turns strict mode on again, this time with the
    // loop armed. Only then does the head jump.
    engine.setLoopStrictMode(false);
    engine.loopArmed = true;
    engine.setLoopStrictMode(true);
    EXPECT_EQ(engine.playHeadPosition.load(), 44100);
    EXPECT_TRUE(engine.isLoopStrictMode());
}

// A track is silenced when some track is soloed and it is not one of them, so two soloed tracks
// are both heard and clearing the last solo frees all of them.
TEST_F(LooperTransport, SoloSilencesTheOtherTracks)
{
    engine.tracks[2]->setSoloState(true);
    // The flags are updated in answer to the tracks' solo messages, so those have to be delivered
    // before the flags are read.
    deliverMessages();
    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
        EXPECT_EQ(engine.soloSilenced[size_t(i)].load(), i != 2) << i;
    engine.tracks[5]->setSoloState(true);
    deliverMessages();
    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
        EXPECT_EQ(engine.soloSilenced[size_t(i)].load(), i != 2 && i != 5) << i;
    engine.tracks[2]->setSoloState(false);
    engine.tracks[5]->setSoloState(false);
    deliverMessages();
    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
        EXPECT_FALSE(engine.soloSilenced[size_t(i)].load()) << i;

    // A silenced track neither plays nor records.
    rampTake(*engine.tracks[0], 0, 1000, 1.0f);
    rampTake(*engine.tracks[1], 0, 1000, 1000.0f);
    engine.tracks[1]->setSoloState(true);
    deliverMessages();
    engine.setPlayingState(PlayingState::playing);
    driver.runSilent(1);
    // The sum of both tracks would be 1001; exactly 1000 shows that the first one added nothing.
    EXPECT_EQ(driver.outL[0], 1000.0f);
}

TEST_F(LooperTransport, MovingATrackRenumbersAndKeepsSoloByPosition)
{
    AudioTrack* first = engine.tracks[0];
    rampTake(*first, 0, 100, 7.0f);
    first->setSoloState(true);
    // No messages are delivered here, so the indices and the solo flags must be right by the time
    // the call returns. If the flags had stayed with the old positions, the moved track would be
    // silent below.
    engine.moveTrack(0, 5);
    EXPECT_EQ(engine.tracks[5], first);
    for (int i = 0; i < KobalAudioProcessor::numTracks; ++i)
    {
        EXPECT_EQ(engine.tracks[i]->getIndex(), i);
        EXPECT_EQ(engine.soloSilenced[size_t(i)].load(), i != 5) << i;
    }
    engine.setPlayingState(PlayingState::playing);
    driver.runSilent(1);
    EXPECT_EQ(driver.outL[0], 7.0f);
}

TEST_F(LooperTransport, TempoAndSignatureBroadcastOnlyRealChanges)
{
    ActionLog log;
    engine.addActionListener(&log);
    // 120 bpm is already the tempo, just as 4/4 is already the signature further down. Setting an
    // equal value sends nothing.
    engine.setBpm(120.0f);
    deliverMessages();
    EXPECT_EQ(log.messages.size(), 0);
    engine.setBpm(90.0f);
    deliverMessages();
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::TempoChanged), 1);
    engine.setTimeSignature(4, 4);
    deliverMessages();
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::TempoChanged), 1);
    engine.setTimeSignature(3, 4);
    deliverMessages();
    EXPECT_EQ(log.count(KobalAudioProcessor::Action::TempoChanged), 2);
    engine.removeActionListener(&log);
}

// A beat is the quarter note scaled by 4 / denominator, and a bar is that times the numerator,
// with the fraction dropped at the end. At 90 bpm an eighth is 14700 frames, so 6/8 gives 88200;
// 5/16 at 120 bpm gives 5 × 5512.5 = 27562.5, cut to 27562.
TEST_F(LooperTransport, BarAndBeatLengthsFollowTheSignature)
{
    struct Case
    {
        int numerator, denominator;
        float bpm;
        int bar, beat;
    };
    Case const cases[] = {{3, 8, 120.0f, 33075, 11025},  {4, 4, 120.0f, 88200, 22050}, {7, 8, 120.0f, 77175, 11025},
                          {5, 4, 120.0f, 110250, 22050}, {6, 8, 90.0f, 88200, 14700},  {1, 1, 120.0f, 88200, 88200},
                          {5, 16, 120.0f, 27562, 5512}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(juce::String(c.numerator) + "/" + juce::String(c.denominator));
        engine.setBpm(c.bpm);
        engine.setTimeSignature(c.numerator, c.denominator);
        // Fetched again for each case after both setters, since the bar is built for the current
        // tempo and signature.
        auto const& bar = *engine.metronomeBarBuffer;
        EXPECT_EQ(bar.getNumSamples(), c.bar);
        // Accent at 0, the other click at every further beat, silence just before each beat.
        EXPECT_EQ(bar.getSample(0, 0), engine.primaryClickBuffer.getSample(0, 0));
        for (int i = 1; i < c.numerator; ++i)
        {
            // Clicks are placed from the whole bar and rounded, so errors do not add up. In 5/16
            // the second beat after the accent falls at 2 × 5512.4, rounded to 11025, where steps
            // of 5512 would give 11024.
            int const at = int(i * (double(c.bar) / c.numerator) + 0.5);
            EXPECT_EQ(bar.getSample(0, at), engine.secondaryClickBuffer.getSample(0, 0)) << i;
        }
    }
}

// The next click replaces the tail of the one before instead of mixing with it: frame 2645 is
// still the accent, and 2646 holds the first sample of the other click alone.
TEST_F(LooperTransport, ClickLongerThanABeatIsCutAtTheBeat)
{
    engine.setBpm(1000.0f); // 2646 frames a beat, clicks are 4411
    engine.setTimeSignature(4, 4);
    auto const& bar = *engine.metronomeBarBuffer;
    ASSERT_EQ(bar.getNumSamples(), 4 * 2646);
    EXPECT_EQ(bar.getSample(0, 2645), engine.primaryClickBuffer.getSample(0, 2645));
    EXPECT_EQ(bar.getSample(0, 2646), engine.secondaryClickBuffer.getSample(0, 0));
}

// Refused values leave the former setting untouched. For the tempo these are zero, negative, NaN
// and infinite values; a tiny positive one is raised to the minimum instead.
TEST_F(LooperTransport, InvalidTempoAndSignatureAreRefused)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {0.0f, -10.0f, nan, std::numeric_limits<float>::infinity()})
    {
        engine.setBpm(bad);
        EXPECT_EQ(engine.bpm, 120.0f) << bad;
    }
    engine.setBpm(1e-6f); // clamped, not refused
    EXPECT_EQ(engine.bpm, KobalAudioProcessor::minimumBpm);
    // Restores the tempo that the checks below rely on.
    engine.setBpm(120.0f);
    // Each pair has one bad part, zero, negative or 65, and the whole pair is refused, so the good
    // part is not taken over either.
    for (auto const& s : {std::pair<int, int>{0, 4}, {4, 0}, {-1, 4}, {4, -8}, {65, 4}, {4, 65}})
    {
        engine.setTimeSignature(s.first, s.second);
        EXPECT_EQ(engine.timeSignatureNumerator, 4);
        EXPECT_EQ(engine.timeSignatureDenominator, 4);
    }
    engine.setSampleRate(0.0f);
    engine.setSampleRate(-44100.0f);
    engine.setSampleRate(nan);
    EXPECT_EQ(engine.sampleRate, 44100.0f);

    // Everything that divides by the tempo or the bar still works.
    engine.countInArmed = true;
    engine.refreshCountIn(true);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 176400);
    EXPECT_EQ(engine.snap(11025), 22050);
    engine.metronomeEnabled = true;
    engine.setPlayingState(PlayingState::playing);
    driver.runSilent(2048);
    for (float v : driver.outL)
        ASSERT_TRUE(std::isfinite(v));
}

// The length is bars × numerator × one quarter note, whatever the denominator. Two bars of 3/8
// count 2 × 3 × 22050 = 132300 frames, twice as long as the two bars themselves, and 60 bpm
// doubles the quarter note to 44100.
TEST_F(LooperTransport, CountInLengthFollowsTempoAndNumeratorInQuarterNotes)
{
    struct Case
    {
        int numerator, denominator, bars;
        float bpm;
        int length;
    };
    Case const cases[] = {{4, 4, 2, 120.0f, 176400},
                          {3, 8, 2, 120.0f, 132300},
                          {7, 8, 1, 120.0f, 154350},
                          {4, 4, 1, 60.0f, 176400},
                          {4, 4, 0, 120.0f, 0}};
    engine.countInArmed = true;
    for (auto const& c : cases)
    {
        engine.setBpm(c.bpm);
        engine.setTimeSignature(c.numerator, c.denominator);
        engine.countInBars = c.bars;
        // Comes after the three settings because it works out the length from them.
        engine.refreshCountIn(true);
        EXPECT_EQ(engine.countInSamplesLeft.load(), c.length) << c.numerator << "/" << c.denominator;
    }
    engine.countInArmed = false;
    engine.refreshCountIn(true);
    EXPECT_EQ(engine.countInSamplesLeft.load(), 0);
}
