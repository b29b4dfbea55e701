// Under test: SpecializedAudioProcessorCrossfader.

#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include "CrossfaderProcessorTestModels.h"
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

using Tavrel::AutoPointer;
using Tavrel::ProgrammableSpecializedAudioProcessor;
using Tavrel::ScaleType;
using Tavrel::Variant;
using Mode = Tavrel::AudioProcessor::ProcessingMode;
using Routing = Tavrel::AudioProcessor::RoutingMode;

using namespace CrossfaderProcessorTestModels;

// Unchecked downcast, valid only for instances built as LevelModel<T>, since a wrong type here is
// undefined behaviour rather than a test failure. Tests that use SteppedResetModel keep their own
// pointers instead.
template <typename T>
LevelModel<T>& model(ProgrammableSpecializedAudioProcessor<T>& p)
{
    return static_cast<LevelModel<T>&>(p);
}

// Empty on purpose: it only carries the sample type, so each TYPED_TEST below runs once with float
// and once with double buffers.
template <typename S>
class CrossfaderProcessorTyped : public ::testing::Test
{};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(CrossfaderProcessorTyped, SampleTypes);

TEST(CrossfaderProcessor, PresentsItselfAsTheModel)
{
    // Keeps a raw pointer so that the modes can be set before the crossfader is built. The other
    // instance is left at its defaults, which is what lets the standby check below show that
    // construction carries the active instance's mode across.
    auto* active = new LevelModel<double>(1, 2, 48000.0f);
    active->setProcessingMode(Mode::Mute);
    active->setRoutingMode(Routing::MonoToStereo);
    Crossfader<double> crossfader(
        AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(active),
        AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new LevelModel<double>(1, 2, 48000.0f)), 400.0f,
        ScaleType::Linear);
    EXPECT_TRUE(crossfader.getName().equals("Echo"));
    EXPECT_EQ(3, crossfader.getNumParameters());
    EXPECT_EQ(1, crossfader.getNumInputChannels());
    EXPECT_EQ(2, crossfader.getNumOutputChannels());
    EXPECT_EQ(48000.0f, crossfader.getSampleRate());
    EXPECT_TRUE(crossfader.getParameterName(1).equals("Time"));
    EXPECT_EQ(0.25f, crossfader.getParameterDefaultValue(2));
    EXPECT_EQ(2000.0f, crossfader.getParameterRange(1).max);
    EXPECT_TRUE(crossfader.getMetadataValue("Model") == Variant("Tape"));
    EXPECT_EQ(Mode::Mute, crossfader.getProcessingMode());
    EXPECT_EQ(Routing::MonoToStereo, crossfader.getRoutingMode());
    EXPECT_EQ(Mode::Mute, crossfader.getStandby().getProcessingMode());
    // 400 ms at 48 kHz is 0.4 * 48000 = 19200 samples. The rate comes from the instances, as the
    // constructor is given none.
    EXPECT_EQ(19200, crossfader.getFadeLength());
    // No block size has been set yet, so there is nothing to hold the standby instance's output.
    EXPECT_EQ(0, crossfader.getStandbyBufferCapacity());
    EXPECT_FALSE(crossfader.isCrossfading());
}

TEST(CrossfaderProcessor, FadeLengthsAt44100And48000)
{
    struct Case
    {
        float ms;
        float rate;
        int length;
    };
    // Each length is ms * rate / 1000, for example 100 ms at 44100 Hz gives 4410. All of them come
    // out whole, so these cases say nothing about how a fractional length is rounded.
    Case const cases[] = {{400.0f, 44100.0f, 17640}, {400.0f, 48000.0f, 19200}, {100.0f, 44100.0f, 4410},
                          {100.0f, 48000.0f, 4800},  {200.0f, 44100.0f, 8820},  {200.0f, 48000.0f, 9600}};
    for (Case const& c : cases)
    {
        auto crossfader = makeCrossfader<float>(c.ms, ScaleType::Linear, c.rate);
        EXPECT_EQ(c.length, crossfader->getFadeLength()) << c.ms << " ms at " << c.rate;
        // Compared exactly, so the increment has to be the float reciprocal of the rounded length
        // and not something derived from the milliseconds.
        EXPECT_EQ(1.0f / static_cast<float>(c.length), crossfader->getFadeIncrement());
    }
}

// Turns the output into the fade gain itself: the left input is all ones, the outgoing instance
// plays at level 0 and the incoming one at level 1, so each output sample equals g. The silent
// right channel shows that the mix adds nothing of its own.
TYPED_TEST(CrossfaderProcessorTyped, GainSequenceAndSwapAfter276Blocks)
{
    using T = TypeParam;
    for (ScaleType curve : {ScaleType::Linear, ScaleType::SlowStart})
    {
        SCOPED_TRACE(static_cast<int>(curve));
        auto owner = makeCrossfader<T>(400.0f, curve);
        auto& crossfader = *owner;
        crossfader.addCrossfadedParameter(0);
        crossfader.setBlockSize(64);
        auto* const first = &crossfader.getActive();
        auto* const second = &crossfader.getStandby();
        crossfader.setParameterValue(0, 1.0f);
        EXPECT_EQ(T(0), model(*first).level) << "nothing reaches an instance before the block";
        EXPECT_EQ(T(0), model(*second).level);

        std::vector<T> ones(64, T(1)), zeros(64, T(0)), outL(64), outR(64);
        // 400 ms at the helper's default rate is 17640 samples, and t grows by one part in 17640
        // per sample.
        T const increment = T(1) / T(17640);
        int blocks = 0;
        do
        {
            crossfader.processStereo(ones.data(), zeros.data(), outL.data(), outR.data(), 64);
            // The expected t is recomputed from the sample position at each block start and only
            // accumulated inside the block, so rounding error cannot build up over the whole fade.
            // The comparison is exact, so the processor has to do its arithmetic in the same
            // order.
            T t = std::min(T(1), static_cast<T>(blocks * 64) * increment);
            for (int i = 0; i < 64; ++i)
            {
                // The SlowStart curve maps 0 to 0 and 1 to 1 but stays low in between: t = 0.5
                // gives 0.5 / (9 - 4) = 0.1.
                T const g = curve == ScaleType::Linear ? t : t / (T(9) - T(8) * t);
                ASSERT_EQ(g, outL[static_cast<std::size_t>(i)]) << "block " << blocks << " sample " << i;
                ASSERT_EQ(T(0), outR[static_cast<std::size_t>(i)]);
                t = std::min(T(1), t + increment);
            }
            ++blocks;
            // While the fade lasts, the old instance must still count as the active one; the roles
            // change only when the fade ends.
            if (crossfader.isCrossfading())
            {
                ASSERT_EQ(first, &crossfader.getActive());
            }
        } while (crossfader.isCrossfading() && blocks < 300);
        // 17640 / 64 = 275.625, so the fade ends inside the 276th block and the swap happens
        // within that call.
        EXPECT_EQ(276, blocks);
        // The last block starts at position 17600, so t reaches 1 at about sample 40. Accumulated
        // rounding may leave that sample just short of 1, hence the start at 41.
        for (int i = 41; i < 64; ++i)
            EXPECT_EQ(T(1), outL[static_cast<std::size_t>(i)]) << "g = applyCurve(1) after the fade";
        EXPECT_EQ(second, &crossfader.getActive());
        EXPECT_EQ(first, &crossfader.getStandby());
        EXPECT_EQ(1.0f, first->getParameterValue(0)) << "the old instance takes the crossfaded value";
        // The outgoing instance is cleared once after the swap, so no old memory is left in it
        // when it fades in again.
        EXPECT_EQ(1, model(*first).resets);
        EXPECT_EQ(1.0f, crossfader.getParameterValue(0));
    }
}

// With no parameter registered for crossfading, a value goes straight to both instances without
// waiting for a block. The output is therefore at the new level of 0.5 from its first sample.
TYPED_TEST(CrossfaderProcessorTyped, NoCrossfadedParameterMeansNoFade)
{
    using T = TypeParam;
    auto crossfader = makeCrossfader<T>(100.0f, ScaleType::SlowStart);
    crossfader->setBlockSize(32);
    crossfader->setParameterValue(0, 0.5f);
    crossfader->setParameterValue(1, 0.9f);
    for (auto* instance : {&crossfader->getActive(), &crossfader->getStandby()})
    {
        EXPECT_EQ(0.5f, instance->getParameterValue(0)) << "at once, on both";
        EXPECT_EQ(0.9f, instance->getParameterValue(1));
    }
    std::vector<T> ones(32, T(1)), out(32);
    crossfader->processMono(ones.data(), out.data(), 32);
    EXPECT_FALSE(crossfader->isCrossfading());
    EXPECT_EQ(T(0.5), out[0]);
}

TYPED_TEST(CrossfaderProcessorTyped, WhichChangesStartAFade)
{
    using T = TypeParam;
    // 1 ms at 8 kHz is 8 samples, so with blocks of 4 each fade takes exactly two calls: the first
    // leaves it under way and the second ends it.
    auto owner = makeCrossfader<T>(1.0f, ScaleType::Linear, 8000.0f); // 8 samples
    auto& crossfader = *owner;
    crossfader.addCrossfadedParameter(0);
    crossfader.addCrossfadedParameter(1);
    // Registering an index twice has no effect, so the count below is 2 and not 3.
    crossfader.addCrossfadedParameter(0);
    EXPECT_EQ(2, crossfader.getNumCrossfadedParameters());
    crossfader.setBlockSize(4);
    std::vector<T> ones(4, T(1)), out(4);

    // Set and set back before a block: no fade.
    crossfader.setParameterValue(0, 0.7f);
    // The comparison with the active instance is made when a block starts, not when the value is
    // set, so only the last value published before the block matters.
    crossfader.setParameterValue(0, 0.0f);
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_FALSE(crossfader.isCrossfading());

    // Two crossfaded parameters before one block: one fade carries both.
    crossfader.setParameterValue(0, 0.5f);
    crossfader.setParameterValue(1, 0.75f);
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_TRUE(crossfader.isCrossfading());
    EXPECT_EQ(0.5f, crossfader.getStandby().getParameterValue(0));
    EXPECT_EQ(0.75f, crossfader.getStandby().getParameterValue(1));
    EXPECT_EQ(0.0f, crossfader.getActive().getParameterValue(0));
    // Second half of the 8 samples: the fade ends, the instances swap, and the outgoing one is
    // given both new values, so the two agree again.
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_FALSE(crossfader.isCrossfading());
    for (auto* instance : {&crossfader.getActive(), &crossfader.getStandby()})
    {
        EXPECT_EQ(0.5f, instance->getParameterValue(0));
        EXPECT_EQ(0.75f, instance->getParameterValue(1));
    }

    // A change published during a fade waits for the swap, then fades on its own.
    crossfader.setParameterValue(0, 1.0f);
    crossfader.processMono(ones.data(), out.data(), 4);
    ASSERT_TRUE(crossfader.isCrossfading());
    auto* const fadingIn = &crossfader.getStandby();
    // Published halfway through the fade to 1.0. The running fade must keep its target, which is
    // why the instance fading in still reads 1.0 after the swap and not 0.25.
    crossfader.setParameterValue(0, 0.25f);
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_FALSE(crossfader.isCrossfading());
    EXPECT_EQ(fadingIn, &crossfader.getActive());
    EXPECT_EQ(1.0f, fadingIn->getParameterValue(0));
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_TRUE(crossfader.isCrossfading()) << "taken at the first block after the swap";
    EXPECT_EQ(0.25f, crossfader.getStandby().getParameterValue(0));
    // At t = 0 only the active instance is heard, and its level is 1.0 from the fade before, so
    // the move towards 0.25 begins without a jump.
    EXPECT_EQ(T(1), out[0]) << "its own fade starts at t = 0";
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_FALSE(crossfader.isCrossfading());

    // A NaN counts as different.
    crossfader.setParameterValue(1, std::numeric_limits<float>::quiet_NaN());
    // NaN compares unequal to every value, so the change is noticed and a fade starts as for any
    // other new value.
    crossfader.processMono(ones.data(), out.data(), 4);
    EXPECT_TRUE(crossfader.isCrossfading());
}

TYPED_TEST(CrossfaderProcessorTyped, ResetRateAndBlockSize)
{
    using T = TypeParam;
    auto owner = makeCrossfader<T>(400.0f, ScaleType::Linear);
    auto& crossfader = *owner;
    crossfader.addCrossfadedParameter(0);

    struct Step
    {
        int blockSize;
        int capacity;
    };
    // Run in order on one crossfader, since each expected capacity depends on the steps before it.
    // Capacity rounds up to a power of two (100 to 128, 200 to 256), a smaller size keeps the
    // larger buffer, and the negative size changes nothing.
    Step const steps[] = {{0, 0}, {100, 128}, {64, 128}, {200, 256}, {-3, 256}};
    for (Step const& s : steps)
    {
        crossfader.setBlockSize(s.blockSize);
        EXPECT_EQ(s.capacity, crossfader.getStandbyBufferCapacity()) << s.blockSize;
    }
    // Still 200: the call with -3 was ignored by the instances too.
    EXPECT_EQ(200, crossfader.getActive().getBlockSize());
    EXPECT_EQ(200, crossfader.getStandby().getBlockSize());

    std::vector<T> ones(64, T(1)), out(64);
    crossfader.setParameterValue(0, 1.0f);
    for (int i = 0; i < 10; ++i)
        crossfader.processMono(ones.data(), out.data(), 64);
    // 10 blocks of 64 samples, far short of the 17640 the fade needs, so the reset below lands in
    // the middle of it.
    ASSERT_EQ(640, crossfader.getFadePosition());
    // Without settling, a reset rewinds the fade and does not cancel it: the position returns to
    // 0, the fade stays under way, and both instances are cleared once. The standby's count of
    // processed samples drops to 0 with it.
    crossfader.resetMemory();
    EXPECT_EQ(0, crossfader.getFadePosition());
    EXPECT_TRUE(crossfader.isCrossfading());
    EXPECT_EQ(1, model(crossfader.getActive()).resets);
    EXPECT_EQ(1, model(crossfader.getStandby()).resets);
    EXPECT_EQ(0, model(crossfader.getStandby()).processed);
    crossfader.processMono(ones.data(), out.data(), 64);
    // At t = 0 only the active instance at level 0 is heard. Had the position stayed at 640, this
    // sample would be about 640 / 17640 = 0.036.
    EXPECT_EQ(T(0), out[0]) << "t from 0 again";

    // The length is worked out again for the new rate, 0.4 * 96000 = 38400, and the fade restarts
    // from 0. The position was 64 after the block above, so the zero does come from the rate
    // change.
    crossfader.setSampleRate(96000.0f);
    EXPECT_EQ(38400, crossfader.getFadeLength());
    EXPECT_EQ(0, crossfader.getFadePosition());
    EXPECT_TRUE(crossfader.isCrossfading());
    EXPECT_EQ(96000.0f, crossfader.getActive().getSampleRate());
    EXPECT_EQ(96000.0f, crossfader.getStandby().getSampleRate());
}

TYPED_TEST(CrossfaderProcessorTyped, ASettlingResetEndsTheFadeAtItsTargetAndTakesValuesStillWaiting)
{
    // A reset in the middle of a fade, and one with a value published but not taken yet: once
    // settling, both leave the active and the standby instance at the newest value with no fade,
    // and the next block plays it at once.
    using T = TypeParam;
    // With 0 blocks the value is still waiting when the reset comes; with 3 the fade is 192
    // samples in.
    for (int blocksBeforeReset : {0, 3})
    {
        SCOPED_TRACE(::testing::Message() << blocksBeforeReset << " blocks before the reset");
        auto owner = makeCrossfader<T>(400.0f, ScaleType::Linear);
        auto& crossfader = *owner;
        crossfader.addCrossfadedParameter(0);
        crossfader.setBlockSize(64);
        EXPECT_FALSE(crossfader.isSettlingOnMemoryReset()) << "off unless set up";
        crossfader.setSettlesOnMemoryReset(true);
        std::vector<T> ones(64, T(1)), out(64);
        crossfader.setParameterValue(0, 0.5f);
        for (int i = 0; i < blocksBeforeReset; ++i)
            crossfader.processMono(ones.data(), out.data(), 64);
        // Confirms the two starting states: a published value alone starts no fade, the first
        // block does.
        EXPECT_EQ(crossfader.isCrossfading(), blocksBeforeReset > 0);
        crossfader.resetMemory();
        EXPECT_FALSE(crossfader.isCrossfading());
        EXPECT_EQ(0, crossfader.getFadePosition());
        EXPECT_EQ(0.5f, crossfader.getActive().getParameterValue(0));
        EXPECT_EQ(0.5f, crossfader.getStandby().getParameterValue(0));
        crossfader.processMono(ones.data(), out.data(), 64);
        EXPECT_FALSE(crossfader.isCrossfading()) << "nothing left to fade";
        // Every sample must be exactly 0.5. A remaining fade would show as a ramp up from 0, the
        // level before the change.
        for (T y : out)
            ASSERT_EQ(T(0.5), y);
    }
}

// Only values of registered parameters are held back for a fade. Modes, tempo, ranges, flags,
// metadata and defaults go to both instances at once, so they match whichever one is active, and
// no block is run before the checks.
TEST(CrossfaderProcessor, OtherChangesReachBothInstances)
{
    auto crossfader = makeCrossfader<double>(100.0f, ScaleType::Linear);
    crossfader->addCrossfadedParameter(1);
    crossfader->setBpm(97.0f);
    crossfader->setMasterProcessingMode(Mode::Bypass, true);
    crossfader->setMasterProcessingMode(Mode::Normal, true);
    crossfader->setRoutingMode(Routing::Stereo);
    crossfader->setProcessingMode(Mode::Mute);
    crossfader->setParameterDefaultValue(1, 0.1f);
    crossfader->setParameterRange(2, Tavrel::Range<float>(2.0f, 4.0f));
    crossfader->setParameterFlags(2, Tavrel::ParametricComponent::Flags::NotSaved);
    EXPECT_TRUE(crossfader->setMetadataValue("Model", Variant("Digital")).success);
    crossfader->setMetadataFlags("Model", Tavrel::ParametricComponent::Flags::Locked);
    // Parameter 2 is not registered for crossfading, so both instances hold 0.6 before the next
    // call turns current values into defaults. It reads back as 0.6 although the range was set to
    // 2 to 4, so the range does not clamp it.
    crossfader->setParameterValue(2, 0.6f);
    crossfader->setCurrentParametersAsDefaultValue();
    for (auto* instance : {&crossfader->getActive(), &crossfader->getStandby()})
    {
        EXPECT_EQ(97.0f, instance->getBpm());
        EXPECT_EQ(Routing::Stereo, instance->getRoutingMode());
        EXPECT_EQ(Mode::Mute, instance->getProcessingMode());
        EXPECT_EQ(2.0f, instance->getParameterRange(2).min);
        // Tests the single bit, as other flags may be set in the same word.
        EXPECT_NE(0u, instance->getParameterFlags(2) & Tavrel::ParametricComponent::Flags::NotSaved);
        EXPECT_TRUE(instance->getMetadataValue("Model") == Variant("Digital"));
        EXPECT_NE(0u, instance->getMetadataFlags("Model") & Tavrel::ParametricComponent::Flags::Locked);
        EXPECT_EQ(0.6f, instance->getParameterDefaultValue(2));
    }
}

TEST(CrossfaderProcessor, RoutingSupportFollowsTheActiveInstance)
{
    // Deliberately different instances: the answer must be the active one's, also after a swap.
    Crossfader<double> crossfader(
        AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new LevelModel<double>(1, 1)),
        AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new LevelModel<double>(2, 2)), 1.0f,
        ScaleType::Linear);
    crossfader.addCrossfadedParameter(0);
    crossfader.setBlockSize(64);
    EXPECT_FALSE(crossfader.isRoutingModeSupported(Routing::Stereo));
    crossfader.setParameterValue(0, 1.0f);
    std::vector<double> in(64, 1.0), out(64);
    // One block of 64 samples is enough for the whole 1 ms fade, so the two-channel instance is
    // active when the call returns and the answer changes from false to true.
    crossfader.processMono(in.data(), out.data(), 64);
    ASSERT_FALSE(crossfader.isCrossfading());
    EXPECT_TRUE(crossfader.isRoutingModeSupported(Routing::Stereo));
}

TEST(CrossfaderProcessor, MemoryCopyOnCrossfade)
{
    // 2 ms at 8 kHz is 16 samples, two blocks of 8, so the fade is still under way after its first
    // block and the incoming instance can be examined as the standby.
    auto crossfader = makeCrossfader<double>(2.0f, ScaleType::Linear, 8000.0f);
    crossfader->addCrossfadedParameter(1);
    crossfader->setCopyMemoryOnCrossfade(true);
    EXPECT_TRUE(crossfader->isCopyingMemoryOnCrossfade());
    crossfader->setBlockSize(8);
    std::vector<double> in(8, 1.0), out(8);
    for (int i = 0; i < 3; ++i)
        crossfader->processMono(in.data(), out.data(), 8);
    // The copy belongs to the start of a fade; blocks without one make none.
    EXPECT_EQ(0, model(crossfader->getStandby()).crossfadeCopies);
    crossfader->setParameterValue(1, 0.2f);
    crossfader->processMono(in.data(), out.data(), 8);
    ASSERT_TRUE(crossfader->isCrossfading());
    auto& fadingIn = model(crossfader->getStandby());
    EXPECT_EQ(1, fadingIn.crossfadeCopies);
    // The copy brings over the active instance's 3 * 8 = 24 samples, and the fade's first block
    // adds 8. The copy must therefore come before the incoming instance runs.
    EXPECT_EQ(32, fadingIn.processed) << "continued from the active's 24 samples";
    EXPECT_EQ(0, model(crossfader->getActive()).crossfadeCopies);
}

// Both instances have to read the same input during a fade, so with shared buffers no output may
// be written over input that is still needed. Two equal crossfaders get the same signal, one with
// separate buffers and one in place, and must agree exactly.
TEST(CrossfaderProcessor, InPlaceFadeEqualsSeparateBuffersInEveryLayout)
{
    auto separate = makeCrossfader<double>(10.0f, ScaleType::SlowStart);
    auto inPlace = makeCrossfader<double>(10.0f, ScaleType::SlowStart);
    for (auto* c : {separate.get(), inPlace.get()})
    {
        c->addCrossfadedParameter(0);
        c->setBlockSize(32);
    }
    std::vector<double> inL(32), inR(32), outL(32), outR(32), bufL(32), bufR(32);
    for (int block = 0; block < 200; ++block)
    {
        // A move every 40 blocks, alternating between 0.8 and 0.3 so that each is a real change. A
        // fade lasts 441 samples, which is 14 blocks of 32, so every layout runs both during fades
        // and between them.
        if (block % 40 == 0)
        {
            float const v = static_cast<float>(block % 80 == 0 ? 0.8 : 0.3);
            separate->setParameterValue(0, v);
            inPlace->setParameterValue(0, v);
        }
        for (int i = 0; i < 32; ++i)
        {
            // The in-place buffers are refilled each block because the previous call overwrote
            // them with output.
            inL[static_cast<std::size_t>(i)] = bufL[static_cast<std::size_t>(i)] = std::sin(0.2 * (block * 32 + i));
            inR[static_cast<std::size_t>(i)] = bufR[static_cast<std::size_t>(i)] = std::cos(0.3 * (block * 32 + i));
        }
        int const layout = block % 5;
        switch (layout)
        {
            case 0:
                separate->processMono(inL.data(), outL.data(), 32);
                inPlace->processMono(bufL.data(), bufL.data(), 32);
                break;
            case 1:
                separate->processMonoToDualMono(inL.data(), outL.data(), outR.data(), 32);
                inPlace->processMonoToDualMono(bufL.data(), bufL.data(), bufR.data(), 32);
                break;
            case 2:
                separate->processMonoToStereo(inL.data(), outL.data(), outR.data(), 32);
                inPlace->processMonoToStereo(bufL.data(), bufL.data(), bufR.data(), 32);
                break;
            case 3:
                separate->processStereo(inL.data(), inR.data(), outL.data(), outR.data(), 32);
                inPlace->processStereo(bufL.data(), bufR.data(), bufL.data(), bufR.data(), 32);
                break;
            default:
                separate->processStereoToDualMono(inL.data(), inR.data(), outL.data(), outR.data(), 32);
                inPlace->processStereoToDualMono(bufL.data(), bufR.data(), bufL.data(), bufR.data(), 32);
                break;
        }
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_EQ(outL[static_cast<std::size_t>(i)], bufL[static_cast<std::size_t>(i)]) << block << ":" << i;
            // The mono layout writes no right channel: outR still holds an older block and bufR
            // this block's input, so comparing them would fail for no reason.
            if (layout != 0)
            {
                ASSERT_EQ(outR[static_cast<std::size_t>(i)], bufR[static_cast<std::size_t>(i)]) << block << ":" << i;
            }
        }
    }
}

/** A one-pole model (y = level · x + a / 2 + b / 4, then a = y, b = b / 2 + x) whose memory is
    cleared in three steps when `stepped` (step 0 clears a, step 1 clears b, step 2 completes), at
    step 0 otherwise. It records the steps it is given and whether it ever ran with a reset under
    way. */
class SteppedResetModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    explicit SteppedResetModel(bool steppedReset)
        : ProgrammableSpecializedAudioProcessor<double>("Echo", 1, 1, 1, 48000.0f),
          stepped(steppedReset)
    {
        registerParameter(0, "Level", 0.0f, Tavrel::Range<float>(0.0f, 1.0f));
        reloadProgram();
        // Makes room up front so that recording a step during a block does not normally allocate;
        // clearing the vector keeps its capacity.
        steps.reserve(64);
    }

    bool const stepped;
    std::vector<int> steps; // since the test last cleared it
    // Sticky: once a block has run in the middle of a reset it stays true, so one check at the end
    // of a test covers all blocks.
    bool ranWhileResetting = false;

protected:
    void onParameterValueChange(int index, float value) override
    {
        if (index == 0)
            level = value;
    }

    // Clears everything in one call and also ends a stepped reset that is under way.
    void onMemoryReset() override
    {
        a = 0.0;
        b = 0.0;
        resetting = false;
    }

    // Returns true once the reset is complete. In the stepped form, steps 0 and 1 leave it under
    // way, and step 2 clears nothing but marks it finished, so a caller that stops after step 1
    // leaves `resetting` set.
    bool onMemoryResetStep(int step) override
    {
        steps.push_back(step);
        if (!stepped)
        {
            onMemoryReset();
            return true;
        }
        resetting = step < 2;
        if (step == 0)
            a = 0.0;
        if (step == 1)
            b = 0.0;
        return step >= 2;
    }

    void onProcessMono(double* in, double* out, int n) override
    {
        ranWhileResetting = ranWhileResetting || resetting;
        for (int i = 0; i < n; ++i)
        {
            // The input is read before the output is written, so the model also works in place.
            double const x = in[i];
            // Uses a and b from the sample before, so both are updated only afterwards. From
            // cleared memory with level 0.8 and x = 1 twice, y is 0.8 and then 0.8 + 0.4 + 0.25 =
            // 1.45; memory left uncleared would be audible in the same way.
            double const y = level * x + 0.5 * a + 0.25 * b;
            a = y;
            b = 0.5 * b + x;
            out[i] = y;
        }
    }

private:
    double level = 0.0;
    double a = 0.0;
    double b = 0.0;
    bool resetting = false;
};

TEST(CrossfaderProcessor, TheOutgoingInstanceIsClearedInStepsOverTheBlocksAfterTheFadeAndBeforeItIsHeardAgain)
{
    // A 1 ms fade at 48 kHz in blocks of 16 spans blocks 0 to 2; the next move reaches the block
    // `gap` blocks after that. The outgoing instance's reset: its first step in the fade's last
    // block, then a step a block, and what is left of it in the block that starts the next fade.
    struct Case
    {
        int gap;
        std::vector<std::vector<int>> stepsFromBlock2; // outgoing instance's steps, blocks 2, 3, 4, 5
    };
    // With gap 1 the instance is needed again in block 3, so steps 1 and 2 both run there before
    // it plays. With gap 2, step 2 falls in the block that starts the next fade. From gap 3 on,
    // the reset is over before the next move.
    Case const cases[] = {
        {1, {{0}, {1, 2}, {}, {}}},
        {2, {{0}, {1}, {2}, {}}},
        {3, {{0}, {1}, {2}, {}}},
        {6, {{0}, {1}, {2}, {}}},
    };
    constexpr int n = 16;
    for (Case const& c : cases)
    {
        std::vector<double> outputs[2];
        // The same run with a stepped and with a single-step reset; outputs[0] holds the stepped
        // one and outputs[1] the reference.
        for (bool stepped : {true, false})
        {
            auto* first = new SteppedResetModel(stepped);
            auto* second = new SteppedResetModel(stepped);
            Crossfader<double> crossfader(AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(first),
                                          AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(second), 1.0f,
                                          ScaleType::Linear);
            crossfader.addCrossfadedParameter(0);
            crossfader.setBlockSize(n);
            crossfader.setParameterValue(0, 0.8f);
            std::vector<double> x(n), y(n);
            for (int block = 0; block < 16; ++block)
            {
                if (block == 2 + c.gap)
                    crossfader.setParameterValue(0, 0.3f);
                for (int i = 0; i < n; ++i)
                    x[static_cast<std::size_t>(i)] = std::sin(0.05 * (block * n + i)) + 0.25;
                // Cleared before each block, so the vector afterwards holds only the steps given
                // during that call.
                first->steps.clear();
                crossfader.processMono(x.data(), y.data(), n);
                outputs[stepped ? 0 : 1].insert(outputs[stepped ? 0 : 1].end(), y.begin(), y.end());
                if (block >= 2 && block < 6 && stepped)
                    EXPECT_EQ(c.stepsFromBlock2[static_cast<std::size_t>(block - 2)], first->steps)
                        << "gap " << c.gap << ", block " << block;
                // The single-step model finishes at step 0, so its whole reset falls in the fade's
                // last block.
                if (block == 2 && !stepped)
                    EXPECT_EQ(std::vector<int>{0}, first->steps) << "gap " << c.gap;
                // From the end of the first fade up to the block that starts the second, `first`
                // has to be the standby instance; otherwise the recorded steps would not be those
                // of the outgoing one.
                EXPECT_TRUE(block < 2 || &crossfader.getStandby() == first || block > 2 + c.gap)
                    << "gap " << c.gap << ", block " << block;
            }
            EXPECT_FALSE(first->ranWhileResetting) << "gap " << c.gap;
            EXPECT_FALSE(second->ranWhileResetting) << "gap " << c.gap;
            EXPECT_FALSE(crossfader.isResettingStandby() && crossfader.isCrossfading()) << "gap " << c.gap;
        }
        // What is heard is the same as with the whole reset at the fade's end.
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (std::size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ(outputs[0][i], outputs[1][i]) << "gap " << c.gap << ", sample " << i;
    }
}

TEST(CrossfaderProcessor, AFadeWithAStartOffsetSoundsAsTheFadeOfAValuePublishedThatManyBlocksLater)
{
    // Three moves, each once the fade before it has ended: at block 0, at block 8 and `second`
    // blocks after that; a 1 ms fade at 48 kHz in blocks of 16 spans three blocks. The crossfader
    // with the offset is given each value at its block; the one without it, `offset` blocks later.
    // Both one-pole instances keep their memory between blocks, so an instance run too early, or
    // cleared at another time, would be heard.
    struct Case
    {
        int offset;
        int second;
        bool stepped;
    };
    // `second` is at least offset + 3, so each move comes after the fade before it. With offset 1,
    // the value from block 8 fades over blocks 9 to 11 and the next arrives at block 12, the
    // tightest case; the larger gaps leave idle blocks in between.
    Case const cases[] = {
        {1, 4, false}, {1, 9, true},  {2, 5, true}, {2, 7, false},
        {3, 6, false}, {3, 14, true}, {4, 7, true}, {4, 10, false},
    };
    constexpr int n = 16;
    constexpr int firstMove = 8;
    for (Case const& c : cases)
    {
        std::vector<double> outputs[2];
        for (int delayed = 0; delayed < 2; ++delayed)
        {
            Crossfader<double> crossfader(
                AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new SteppedResetModel(c.stepped)),
                AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new SteppedResetModel(c.stepped)), 1.0f,
                ScaleType::Linear);
            crossfader.addCrossfadedParameter(0);
            crossfader.setBlockSize(n);
            if (delayed == 0)
                crossfader.setFadeStartOffset(c.offset);
            EXPECT_EQ(delayed == 0 ? c.offset : 0, crossfader.getFadeStartOffset());
            // The crossfader without an offset gets every value this many blocks later, so both
            // runs should start their fades in the same blocks.
            int const lag = delayed == 0 ? 0 : c.offset;
            std::vector<double> x(n), y(n);
            // The latest third move is at block 8 + 14 + 3 = 25 and its fade ends in block 27, so
            // 40 blocks cover every case.
            for (int block = 0; block < 40; ++block)
            {
                if (block == lag)
                    crossfader.setParameterValue(0, 0.9f);
                if (block == firstMove + lag)
                    crossfader.setParameterValue(0, 0.4f);
                if (block == firstMove + c.second + lag)
                    crossfader.setParameterValue(0, 0.7f);
                for (int i = 0; i < n; ++i)
                    x[static_cast<std::size_t>(i)] = std::sin(0.07 * (block * n + i)) + 0.125;
                crossfader.processMono(x.data(), y.data(), n);
                // A waiting fade already counts as crossfading. With offset 2, blocks 8 and 9 wait
                // and block 10 is the first to fade.
                if (delayed == 0 && block >= firstMove && block < firstMove + c.offset)
                    EXPECT_TRUE(crossfader.isCrossfading() && crossfader.isWaitingToStartFade())
                        << "offset " << c.offset << ", block " << block;
                if (delayed == 0 && block == firstMove + c.offset)
                    EXPECT_TRUE(crossfader.isCrossfading() && !crossfader.isWaitingToStartFade())
                        << "offset " << c.offset;
                outputs[delayed].insert(outputs[delayed].end(), y.begin(), y.end());
            }
            EXPECT_FALSE(crossfader.isCrossfading()) << "offset " << c.offset << ", second " << c.second;
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (std::size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ(outputs[0][i], outputs[1][i])
                << "offset " << c.offset << ", second " << c.second << ", sample " << i;
    }
}

TEST(CrossfaderProcessor, AFadeWithAStartOffsetCopiesTheActiveInstanceWhenItStarts)
{
    // With memory copy on, the standby instance continues from the active one as it is when the
    // fade starts, after the offset (the copy reports the samples the active one has processed).
    for (int offset : {0, 1, 3})
    {
        auto crossfader = makeCrossfader<double>(2.0f, ScaleType::Linear, 8000.0f);
        crossfader->addCrossfadedParameter(1);
        crossfader->setCopyMemoryOnCrossfade(true);
        crossfader->setFadeStartOffset(offset);
        crossfader->setBlockSize(8);
        std::vector<double> in(8, 1.0), out(8);
        for (int i = 0; i < 3; ++i)
            crossfader->processMono(in.data(), out.data(), 8);
        crossfader->setParameterValue(1, 0.2f);
        // Runs the waiting blocks and then the fade's first block. The check before each call
        // shows that no copy is made while waiting, so the only one comes in the last call.
        for (int i = 0; i <= offset; ++i)
        {
            EXPECT_EQ(0, model(crossfader->getStandby()).crossfadeCopies) << "offset " << offset << ", block " << i;
            crossfader->processMono(in.data(), out.data(), 8);
        }
        ASSERT_TRUE(crossfader->isCrossfading());
        auto& fadingIn = model(crossfader->getStandby());
        EXPECT_EQ(1, fadingIn.crossfadeCopies) << "offset " << offset;
        // The active instance has processed 24 samples before the move and 8 more per waiting
        // block, and the fade's first block adds 8. Offset 3 gives 24 + 24 + 8 = 56; a copy made
        // when the value was taken would give less.
        EXPECT_EQ(32 + 8 * offset, fadingIn.processed) << "offset " << offset;
    }
}

TEST(CrossfaderProcessor, ProcessingAllocatesNothing)
{
    auto crossfader = makeCrossfader<double>(50.0f, ScaleType::SlowStart);
    crossfader->addCrossfadedParameter(0);
    crossfader->setBlockSize(64);
    std::vector<double> l(64, 0.5), r(64, 0.25);
    std::vector<float> fl(64, 0.5f), fr(64, 0.25f);
    // Opened after the crossfader and all buffers exist, so setup is not counted. Publishing
    // values, starting fades, swapping and resetting all fall inside it.
    TestAllocations::Scope scope;
    for (int block = 0; block < 500; ++block)
    {
        // The values alternate between 0.1 and 0.6, so every move starts a fade. Each pass runs
        // 128 samples and the 50 ms fade needs 2205, so it ends in the 18th pass, well before the
        // next move.
        if (block % 100 == 0)
            crossfader->setParameterValue(0, static_cast<float>(block % 200) / 200.0f + 0.1f);
        crossfader->processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        // Float buffers given to a crossfader of double instances, so any conversion between the
        // two types must not allocate either.
        crossfader->processMonoToStereo(fl.data(), fl.data(), fr.data(), 64);
    }
    EXPECT_EQ(0, scope.allocations());
}

} // namespace
