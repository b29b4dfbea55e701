// Under test: ProcessorCrossfader.

#include "tavrel_audio/processors/ProcessorCrossfader.h"

#include "CrossfaderTestObjects.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using CrossfaderTestObjects::LevelObject;
using CrossfaderTestObjects::PlateStandIn;
using Tavrel::AutoPointer;
using Tavrel::ProcessorCrossfader;
using Tavrel::ScaleType;

// Checks a crossfader that owns two instances of a DSP object, the active one that is heard and a
// standby one that takes new values. Setting a crossfaded parameter only publishes it; the next
// process() call compares it with the active instance, gives it to the standby and fades across.
// When a block reaches the fade length, the two swap roles, and the old instance takes the value
// and is cleared. Parameters that were not registered with addCrossfadedParameter() go straight to
// both instances. Most expectations are exact, so gains and block positions are computed in the
// same order and precision as in the fade.
template <typename S>
using LevelCrossfader = ProcessorCrossfader<LevelObject<S>, S>;
using PlateCrossfader = ProcessorCrossfader<PlateStandIn, double>;

template <typename S>
std::unique_ptr<LevelCrossfader<S>> makeLevelCrossfader(float rate, float ms, ScaleType curve)
{
    // Both instances are built alike at the same rate, so a crossfader starts with equal values on
    // both sides and no fade pending.
    return std::make_unique<LevelCrossfader<S>>(AutoPointer<LevelObject<S>>(new LevelObject<S>(rate)),
                                                AutoPointer<LevelObject<S>>(new LevelObject<S>(rate)), ms, curve);
}

std::unique_ptr<PlateCrossfader> makePlateCrossfader()
{
    return std::make_unique<PlateCrossfader>(AutoPointer<PlateStandIn>(new PlateStandIn()),
                                             AutoPointer<PlateStandIn>(new PlateStandIn()), 500.0f,
                                             ScaleType::SlowStart);
}

/** The gain sequence of a fade run in blocks, computed from its definition: each block starts at
    t = min(1, position / length), t grows by 1 / length per sample and is held at 1; linear g = t,
    slow start g = t / (9 − 8t). */
template <typename S>
std::vector<S> expectedGains(int length, int blockSize, int blocks, ScaleType curve)
{
    std::vector<S> gains;
    // Calculated in S, not in double, because the float run is compared for exact equality and
    // must round the same way.
    S const increment = S(1) / static_cast<S>(length);
    for (int b = 0; b < blocks; ++b)
    {
        // Each block derives t from its position again instead of carrying it over, so the
        // rounding error of the repeated additions does not build up across blocks.
        S t = std::min(S(1), static_cast<S>(b * blockSize) * increment);
        for (int i = 0; i < blockSize; ++i)
        {
            // The slow start keeps the new signal low for long: t = 0.5 gives 0.5 / (9 − 4) = 0.1,
            // and t = 1 gives 1 / 1 = 1.
            gains.push_back(curve == ScaleType::Linear ? t : t / (S(9) - S(8) * t));
            t = std::min(S(1), t + increment);
        }
    }
    return gains;
}

TEST(CrossfaderDspObject, FadeLengthsFollowTheRate)
{
    struct Case
    {
        float ms;
        float rate;
        int length;
    };
    // The length is ms × rate / 1000, so 400 ms at 44100 is 17640. The last three rows are the
    // edges: 0.01 ms is 0.441 samples but still yields 1, while zero and negative times yield 0.
    Case const cases[] = {
        {400.0f, 44100.0f, 17640}, {400.0f, 48000.0f, 19200}, {500.0f, 44100.0f, 22050}, {500.0f, 48000.0f, 24000},
        {10.0f, 44100.0f, 441},    {10.0f, 48000.0f, 480},    {100.0f, 44100.0f, 4410},  {200.0f, 48000.0f, 9600},
        {0.01f, 44100.0f, 1},      {0.0f, 44100.0f, 0},       {-3.0f, 48000.0f, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
        auto crossfader = makeLevelCrossfader<double>(c.rate, c.ms, ScaleType::Linear);
        EXPECT_EQ(c.length, crossfader->getFadeLength());
        EXPECT_EQ(0, crossfader->getFadePosition());
        EXPECT_FALSE(crossfader->isCrossfading());
        EXPECT_FALSE(crossfader->isCopyingMemoryOnCrossfade());
        // Standby buffers come only with setBlockSize(), which has not been called.
        EXPECT_EQ(0, crossfader->getStandbyBufferCapacity());
        // For length 0 a plain 1 / length would be infinite, and an infinite increment times
        // position 0 is NaN, so only finiteness is required there.
        if (c.length > 0)
            EXPECT_EQ(1.0 / c.length, crossfader->getFadeIncrement());
        else
            EXPECT_TRUE(std::isfinite(crossfader->getFadeIncrement()));
    }
}

// Empty fixture that runs each typed test once in float and once in double, since exact
// comparisons can pass in one precision and fail in the other.
template <typename S>
class CrossfaderDspObjectTyped : public ::testing::Test
{};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CrossfaderDspObjectTyped, SampleTypes);

TYPED_TEST(CrossfaderDspObjectTyped, GainSequenceAndSwapAfterTheLastBlock)
{
    using S = TypeParam;
    for (ScaleType curve : {ScaleType::Linear, ScaleType::SlowStart})
    {
        SCOPED_TRACE(static_cast<int>(curve));
        // 400 ms at 44.1 kHz: 17640 samples, 276 blocks of 64 (the last one ends 24 samples past the
        // fade, which use g = 1).
        auto owner = makeLevelCrossfader<S>(44100.0f, 400.0f, curve);
        auto& crossfader = *owner;
        crossfader.addCrossfadedParameter(0);
        crossfader.setBlockSize(64);
        // The two addresses are kept because getActive() and getStandby() change meaning at the
        // swap.
        LevelObject<S>* const first = &crossfader.getActive();
        LevelObject<S>* const second = &crossfader.getStandby();
        ASSERT_EQ(17640, crossfader.getFadeLength());

        std::vector<S> ones(64, S(1)), out(64);
        crossfader.setParameter(0, 1.0f); // active level 0, new level 1: the output is the gain itself
        EXPECT_EQ(S(0), first->level) << "nothing reaches the instances before a block";
        EXPECT_EQ(S(0), second->level);

        std::vector<S> const gains = expectedGains<S>(17640, 64, 276, curve);
        int blocks = 0;
        // The limit of 300 only keeps a fade that fails to end from looping forever; the break
        // below is the expected way out.
        while (blocks < 300)
        {
            crossfader.process(ones.data(), out.data(), 64);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(gains[static_cast<std::size_t>(blocks * 64 + i)], out[static_cast<std::size_t>(i)])
                    << "block " << blocks << " sample " << i;
            ++blocks;
            if (!crossfader.isCrossfading())
                break;
            // The position counts whole blocks while the fade runs, up to 275 × 64 = 17600, which
            // is still short of 17640.
            ASSERT_EQ(blocks * 64, crossfader.getFadePosition());
            ASSERT_EQ(first, &crossfader.getActive()) << "no swap before the fade is complete";
        }
        EXPECT_EQ(276, blocks);
        // The fade ends at sample 40 of the last block (275 × 64 + 40 = 17640); every later sample
        // uses g = applyCurve(1) = 1.
        for (int i = 41; i < 64; ++i)
            EXPECT_EQ(S(1), out[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(second, &crossfader.getActive());
        EXPECT_EQ(first, &crossfader.getStandby());
        // With the value on both sides, the next block finds no difference and starts no second
        // fade.
        EXPECT_EQ(S(1), first->level) << "the old instance takes the crossfaded value";
        EXPECT_EQ(1, first->resets) << "and is cleared";
        EXPECT_EQ(0, crossfader.getFadePosition());

        // Idle again: the new active instance alone.
        crossfader.process(ones.data(), out.data(), 64);
        EXPECT_EQ(S(1), out[0]);
        EXPECT_FALSE(crossfader.isCrossfading());
    }
}

TYPED_TEST(CrossfaderDspObjectTyped, ChangesPublishedDuringAFadeWaitForTheSwap)
{
    using S = TypeParam;
    auto owner = makeLevelCrossfader<S>(1000.0f, 100.0f, ScaleType::Linear); // 100 samples
    // Blocks of 30 do not divide the 100 samples, so the fade is still running after 90 and
    // completes within the fourth block.
    auto& crossfader = *owner;
    crossfader.addCrossfadedParameter(0);
    crossfader.setBlockSize(30);
    std::vector<S> ones(30, S(1)), out(30);

    crossfader.setParameter(0, 0.5f);
    crossfader.process(ones.data(), out.data(), 30);
    ASSERT_TRUE(crossfader.isCrossfading());
    LevelObject<S>* const fadingIn = &crossfader.getStandby();

    // Published in the middle of the fade: the fading instance keeps 0.5.
    crossfader.setParameter(0, 0.25f);
    // Each parameter has one cell that holds its latest value, so 0.25 is overwritten before a
    // block could take it.
    crossfader.setParameter(0, 0.75f); // only the last one counts
    crossfader.process(ones.data(), out.data(), 30);
    crossfader.process(ones.data(), out.data(), 30);
    // After 90 samples the standby still plays the value it began with; changing it here would put
    // a jump into the part already audible.
    EXPECT_EQ(S(0.5), fadingIn->level);
    crossfader.process(ones.data(), out.data(), 30); // 120 samples: complete, swap
    EXPECT_FALSE(crossfader.isCrossfading());
    EXPECT_EQ(fadingIn, &crossfader.getActive());

    // The first block after the swap takes the waiting value, with its own full fade.
    crossfader.process(ones.data(), out.data(), 30);
    EXPECT_TRUE(crossfader.isCrossfading());
    EXPECT_EQ(S(0.75), crossfader.getStandby().level);
    EXPECT_EQ(S(0.5), crossfader.getActive().level);
    // At g = 0 only the active instance is heard, and its level is the 0.5 reached by the first
    // fade.
    EXPECT_EQ(S(0.5), out[0]) << "the new fade starts at t = 0";
    EXPECT_EQ(30, crossfader.getFadePosition());
    // Together with the block above this makes 120 samples again, enough to complete the second
    // fade.
    for (int i = 0; i < 3; ++i)
        crossfader.process(ones.data(), out.data(), 30);
    EXPECT_FALSE(crossfader.isCrossfading());
    EXPECT_EQ(S(0.75), crossfader.getActive().level);
    EXPECT_EQ(S(0.75), crossfader.getStandby().level);
}

TYPED_TEST(CrossfaderDspObjectTyped, WhatStartsAFadeAndWhatDoesNot)
{
    using S = TypeParam;
    auto owner = makeLevelCrossfader<S>(1000.0f, 10.0f, ScaleType::Linear);
    auto& crossfader = *owner;
    crossfader.addCrossfadedParameter(0);
    crossfader.addCrossfadedParameter(1);
    crossfader.addCrossfadedParameter(1); // twice: one cell
    EXPECT_EQ(2, crossfader.getNumCrossfadedParameters());
    crossfader.setBlockSize(16);
    std::vector<S> ones(16, S(1)), out(16);

    // Set and set back to the active's value before the next block: no fade.
    crossfader.setParameter(0, 0.3f);
    crossfader.setParameter(0, 0.0f);
    // The comparison is made here, at the start of the block, so the passing value 0.3 leaves no
    // trace.
    crossfader.process(ones.data(), out.data(), 16);
    EXPECT_FALSE(crossfader.isCrossfading());

    // Two parameters before one block: one fade carries both.
    crossfader.setParameter(0, 0.5f);
    crossfader.setParameter(1, 0.25f);
    crossfader.process(ones.data(), out.data(), 16);
    EXPECT_FALSE(crossfader.isCrossfading()) << "10 samples fit in the block";
    EXPECT_EQ(S(0.5), crossfader.getActive().level);
    EXPECT_EQ(S(0.25), crossfader.getActive().aux);
    // The swap has already happened within this block, so the former active instance must hold
    // both values too.
    EXPECT_EQ(S(0.5), crossfader.getStandby().level);
    EXPECT_EQ(S(0.25), crossfader.getStandby().aux);

    // A NaN counts as different and starts a fade.
    crossfader.setParameter(1, std::numeric_limits<float>::quiet_NaN());
    // Four samples of a 10-sample fade, short enough to look at the standby before the swap.
    crossfader.process(ones.data(), out.data(), 4);
    EXPECT_TRUE(crossfader.isCrossfading());
    EXPECT_TRUE(std::isnan(crossfader.getStandby().aux));
    // The fade ends at 12 samples, in the second of these blocks. The other two check that the
    // NaN, which is unequal even to itself, does not start another fade once it has been taken
    // over.
    for (int i = 0; i < 4; ++i)
        crossfader.process(ones.data(), out.data(), 4);
    EXPECT_FALSE(crossfader.isCrossfading());

    // A parameter that is not crossfaded reaches both instances at once, without a fade.
    int const activeCalls = crossfader.getActive().parameterCalls;
    int const standbyCalls = crossfader.getStandby().parameterCalls;
    crossfader.setParameter(5, 1.0f);
    // The call count rises without any process() call in between, which shows that the value was
    // passed on directly.
    EXPECT_EQ(activeCalls + 1, crossfader.getActive().parameterCalls);
    EXPECT_EQ(standbyCalls + 1, crossfader.getStandby().parameterCalls);
    crossfader.process(ones.data(), out.data(), 16);
    EXPECT_FALSE(crossfader.isCrossfading());
}

TYPED_TEST(CrossfaderDspObjectTyped, ResetAndRateChangeRestartARunningFade)
{
    using S = TypeParam;
    auto owner = makeLevelCrossfader<S>(44100.0f, 400.0f, ScaleType::Linear);
    auto& crossfader = *owner;
    crossfader.addCrossfadedParameter(0);
    crossfader.setBlockSize(64);
    std::vector<S> ones(64, S(1)), out(64);
    crossfader.setParameter(0, 1.0f);
    for (int i = 0; i < 10; ++i)
        crossfader.process(ones.data(), out.data(), 64);
    ASSERT_EQ(640, crossfader.getFadePosition());
    int const resetsBefore = crossfader.getActive().resets + crossfader.getStandby().resets;

    // Both instances are cleared, hence two more resets, and the fade goes back to its start
    // instead of being dropped, so the new value still arrives.
    crossfader.resetMemory();
    EXPECT_EQ(0, crossfader.getFadePosition());
    EXPECT_TRUE(crossfader.isCrossfading());
    EXPECT_EQ(resetsBefore + 2, crossfader.getActive().resets + crossfader.getStandby().resets);
    crossfader.process(ones.data(), out.data(), 64);
    // The active level is 0 and g is 0, so a fade that went on from position 640 would give a
    // non-zero sample here.
    EXPECT_EQ(S(0), out[0]) << "t starts again at 0";

    crossfader.setSampleRate(96000.0f);
    // The length is worked out again from the stored 400 ms, so a position counted at the old rate
    // would no longer fit.
    EXPECT_EQ(38400, crossfader.getFadeLength()) << "400 ms at 96 kHz";
    EXPECT_EQ(0, crossfader.getFadePosition());
    EXPECT_TRUE(crossfader.isCrossfading()) << "the flag stays";
    EXPECT_EQ(96000.0f, crossfader.getActive().getSampleRate());
    EXPECT_EQ(96000.0f, crossfader.getStandby().getSampleRate());
    crossfader.setSampleRate(48000.0f);
    EXPECT_EQ(19200, crossfader.getFadeLength());
}

TEST(CrossfaderDspObject, StandbyBuffersGrowInPowersOfTwo)
{
    auto crossfader = makeLevelCrossfader<float>(44100.0f, 10.0f, ScaleType::Linear);
    struct Step
    {
        int blockSize;
        int capacity;
    };
    // Sizes of 0 or less allocate nothing, 100 rounds up to 128, and an exact power stays as it
    // is. The capacity does not shrink: a block size of 1 after 200 keeps 256.
    Step const steps[] = {{0, 0}, {-5, 0}, {100, 128}, {64, 128}, {128, 128}, {200, 256}, {1, 256}};
    for (Step const& s : steps)
    {
        crossfader->setBlockSize(s.blockSize);
        EXPECT_EQ(s.capacity, crossfader->getStandbyBufferCapacity()) << s.blockSize;
    }
}

TEST(CrossfaderDspObject, BlocksLongerThanTheBuffersAreFadedInPieces)
{
    // The same fade through buffers of 16 samples and of 1024: identical output.
    auto small = makeLevelCrossfader<double>(1000.0f, 300.0f, ScaleType::SlowStart);
    auto large = makeLevelCrossfader<double>(1000.0f, 300.0f, ScaleType::SlowStart);
    small->addCrossfadedParameter(0);
    large->addCrossfadedParameter(0);
    // A call of 100 samples through 16 has to be split into six full pieces and one of 4, while
    // the other crossfader handles it in one go.
    small->setBlockSize(16);
    large->setBlockSize(1000);
    std::vector<double> in(100), outSmall(100), outLarge(100);
    for (int i = 0; i < 100; ++i)
        in[static_cast<std::size_t>(i)] = std::sin(0.1 * i);
    small->setParameter(0, 0.8f);
    large->setParameter(0, 0.8f);
    // The 300-sample fade ends with the third block; the fourth compares the two after the swap.
    for (int block = 0; block < 4; ++block)
    {
        small->process(in.data(), outSmall.data(), 100);
        large->process(in.data(), outLarge.data(), 100);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(outLarge[static_cast<std::size_t>(i)], outSmall[static_cast<std::size_t>(i)])
                << block << ":" << i;
    }
    EXPECT_FALSE(small->isCrossfading());

    // Without any block size there are no standby buffers: the fade is not heard, but it ends.
    auto none = makeLevelCrossfader<double>(1000.0f, 50.0f, ScaleType::Linear);
    none->addCrossfadedParameter(0);
    none->setParameter(0, 1.0f);
    none->process(in.data(), outSmall.data(), 40);
    EXPECT_TRUE(none->isCrossfading());
    // Only the active instance at level 0 is heard, although the input here is sin(1), about 0.84.
    // The position still advances, so the second call reaches 80 of 50 samples and swaps.
    EXPECT_EQ(0.0, outSmall[10]);
    none->process(in.data(), outSmall.data(), 40);
    EXPECT_FALSE(none->isCrossfading());
    none->process(in.data(), outSmall.data(), 40);
    EXPECT_EQ(in[10], outSmall[10]);
}

TEST(CrossfaderDspObject, ZeroLengthFadeStaysFinite)
{
    auto crossfader = makeLevelCrossfader<float>(44100.0f, 0.0f, ScaleType::SlowStart);
    crossfader->addCrossfadedParameter(0);
    crossfader->setBlockSize(8);
    std::vector<float> ones(8, 1.0f), out(8);
    crossfader->setParameter(0, 1.0f);
    crossfader->process(ones.data(), out.data(), 8);
    for (float y : out)
        EXPECT_TRUE(std::isfinite(y));
    // Earlier samples need only be finite; the end of the block must have the new level in full.
    EXPECT_EQ(1.0f, out[7]);
    EXPECT_FALSE(crossfader->isCrossfading()) << "swapped after the first block";
    EXPECT_EQ(1.0f, crossfader->getActive().level);
}

TEST(CrossfaderDspObject, MemoryCopyOnCrossfadeHandsOverTheRunningState)
{
    auto crossfader = makeLevelCrossfader<double>(1000.0f, 20.0f, ScaleType::Linear);
    crossfader->addCrossfadedParameter(0);
    crossfader->setCopyMemoryOnCrossfade(true);
    crossfader->setBlockSize(10);
    std::vector<double> in(10, 0.5), out(10);
    // Gives the active instance a history, so that a state handed over can be told from a fresh
    // one.
    for (int i = 0; i < 3; ++i)
        crossfader->process(in.data(), out.data(), 10);
    EXPECT_EQ(0, crossfader->getStandby().copies) << "no copy without a fade";
    long const processedBefore = crossfader->getActive().processed;

    crossfader->setParameter(0, 2.0f);
    crossfader->process(in.data(), out.data(), 10);
    EXPECT_EQ(1, crossfader->getStandby().copies);
    // The standby counts the active's earlier samples plus its own 10. Had it started from its own
    // state, the earlier samples would be missing.
    EXPECT_EQ(processedBefore + 10, crossfader->getStandby().processed) << "continued from the active's state";

    // A non-crossfaded change copies nothing.
    while (crossfader->isCrossfading())
        crossfader->process(in.data(), out.data(), 10);
    // The sum over both instances is used because it does not depend on which one is active.
    int const copiesBefore = crossfader->getActive().copies + crossfader->getStandby().copies;
    crossfader->setParameter(3, 1.0f);
    crossfader->process(in.data(), out.data(), 10);
    EXPECT_FALSE(crossfader->isCrossfading());
    EXPECT_EQ(copiesBefore, crossfader->getActive().copies + crossfader->getStandby().copies);
}

TEST(CrossfaderDspObject, PlateCrossfaderWithoutCrossfadedParametersNeverFades)
{
    auto crossfader = makePlateCrossfader();
    crossfader->setBlockSize(64);
    EXPECT_EQ(22050, crossfader->getFadeLength());
    // A bare instance given the same settings serves as the expected output: with no fade, the
    // crossfader must add nothing of its own.
    PlateStandIn reference;
    reference.setParameter(1, 0.5);
    reference.setParameter(2, 0.25);
    reference.setParameter(0, 12.0);

    crossfader->setParameter(1, 0.5f);
    crossfader->setParameter(2, 0.25f);
    crossfader->setParameter(0, 12.0f);
    EXPECT_EQ(12.0, crossfader->getActive().getParameter(0)) << "heard at once";
    EXPECT_EQ(12.0, crossfader->getStandby().getParameter(0));
    crossfader->setParameter(0, 1.0f);
    // The limit of 5 is applied inside the object, so the crossfader passes 1 on unchanged and the
    // reference gets the same call.
    EXPECT_EQ(5.0, crossfader->getActive().getParameter(0)) << "the reverb's own lower limit";
    reference.setParameter(0, 1.0);

    std::vector<double> in(64), l(64), r(64), refL(64), refR(64);
    for (int block = 0; block < 20; ++block)
    {
        // An impulse every 50 samples falls at shifting places in the 64-sample blocks, so a state
        // lost at a block boundary would show.
        for (int i = 0; i < 64; ++i)
            in[static_cast<std::size_t>(i)] = (block * 64 + i) % 50 == 0 ? 1.0 : 0.0;
        crossfader->process(in.data(), l.data(), r.data(), 64);
        reference.process(in.data(), refL.data(), refR.data(), 64);
        EXPECT_FALSE(crossfader->isCrossfading());
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(refL[static_cast<std::size_t>(i)], l[static_cast<std::size_t>(i)]);
            ASSERT_EQ(refR[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
        }
    }
}

TEST(CrossfaderDspObject, InPlaceFadeMatchesSeparateBuffersInEveryLayout)
{
    auto separate = makePlateCrossfader();
    auto inPlace = makePlateCrossfader();
    for (auto* c : {separate.get(), inPlace.get()})
    {
        // Only parameter 0 is faded; parameters 1 and 2 reach both instances at once and set up
        // the same sound on each side.
        c->addCrossfadedParameter(0);
        c->setParameter(1, 0.6f);
        c->setParameter(2, 0.3f);
        c->setBlockSize(32);
    }
    std::vector<double> inL(32), inR(32), outL(32), outR(32), bufL(32), bufR(32);
    auto fill = [&](int block) {
        for (int i = 0; i < 32; ++i)
        {
            inL[static_cast<std::size_t>(i)] = bufL[static_cast<std::size_t>(i)] = std::sin(0.3 * (block * 32 + i));
            inR[static_cast<std::size_t>(i)] = bufR[static_cast<std::size_t>(i)] = std::cos(0.17 * (block * 32 + i));
        }
    };
    // A fade of 22050 samples takes 690 blocks of 32. The change at block 3 fades until block 692,
    // the one at block 400 waits for that swap and then fades until block 1382, so 1500 blocks
    // cover both.
    for (int block = 0; block < 1500; ++block)
    {
        if (block == 3 || block == 400)
        {
            separate->setParameter(0, block == 3 ? 20.0f : 9.0f);
            inPlace->setParameter(0, block == 3 ? 20.0f : 9.0f);
        }
        fill(block);
        // The layout changes with each block, mono to mono, mono to stereo, then stereo to stereo,
        // so both fades pass through all three.
        switch (block % 3)
        {
            case 0:
                separate->process(inL.data(), outL.data(), 32);
                // Input and output share memory, so both instances must get the original input; if
                // the first one's output replaced it too early, the second would process the wrong
                // signal and the results would differ.
                inPlace->process(bufL.data(), bufL.data(), 32);
                break;
            case 1:
                separate->process(inL.data(), outL.data(), outR.data(), 32);
                inPlace->process(bufL.data(), bufL.data(), bufR.data(), 32);
                break;
            default:
                separate->process(inL.data(), inR.data(), outL.data(), outR.data(), 32);
                inPlace->process(bufL.data(), bufR.data(), bufL.data(), bufR.data(), 32);
                break;
        }
        ASSERT_EQ(separate->isCrossfading(), inPlace->isCrossfading());
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ(outL[static_cast<std::size_t>(i)], bufL[static_cast<std::size_t>(i)]) << block << ":" << i;
            // The mono layout writes no right channel: outR still holds an earlier block while
            // bufR was just refilled with input.
            if (block % 3 != 0)
            {
                ASSERT_EQ(outR[static_cast<std::size_t>(i)], bufR[static_cast<std::size_t>(i)]) << block << ":" << i;
            }
        }
    }
    EXPECT_EQ(9.0, separate->getActive().getParameter(0));
    EXPECT_EQ(9.0, separate->getStandby().getParameter(0));
}

TEST(CrossfaderDspObject, ProcessingAllocatesNothing)
{
    auto crossfader = makePlateCrossfader();
    crossfader->addCrossfadedParameter(3);
    crossfader->setBlockSize(64);
    std::vector<double> l(64, 0.1), r(64, 0.2);
    // Counting starts after the buffers and both instances exist, so only setParameter() and
    // process() are measured.
    TestAllocations::Scope scope;
    for (int block = 0; block < 2000; ++block)
    {
        // 500 blocks of 64 are 32000 samples, more than the 22050 of a fade, so each fade can end
        // and swap before the next value is published.
        if (block % 500 == 0)
            crossfader->setParameter(3, static_cast<float>(block));
        crossfader->process(l.data(), r.data(), l.data(), r.data(), 64);
    }
    EXPECT_EQ(0, scope.allocations());
}

} // namespace
