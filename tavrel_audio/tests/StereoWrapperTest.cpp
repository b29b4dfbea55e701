// Under test: SpecializedAudioProcessorStereoWrapper.

#include "tavrel_audio/processors/StereoWrappers.h"

#include "StereoWrapperTestModels.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using Tavrel::AutoPointer;
using Tavrel::ProgrammableSpecializedAudioProcessor;
using Tavrel::String;
using Tavrel::Variant;
using Mode = Tavrel::AudioProcessor::ProcessingMode;
using Routing = Tavrel::AudioProcessor::RoutingMode;

using namespace StereoWrapperTestModels;

// Wraps two mono gain models as one stereo processor and checks what the wrapper reports and what
// reaches each model. Settings go in through the wrapper and are read back from the raw left and
// right pointers, or are made on the left model alone to see when the wrapper takes them over. The
// audio cases rely on the model's arithmetic: output is input times gain, and memory is the sum of
// the input, which reveals what an instance was fed.
TEST(StereoWrapper, PresentsTheLeftInstanceAsItself)
{
    MonoGain* left = new MonoGain();
    // Differs from the registered 0.5, so the reads after construction can tell a reload from a
    // kept value.
    left->setParameterValue(0, 0.75f);
    left->setProcessingMode(Mode::Bypass);
    left->setRoutingMode(Routing::Stereo);
    left->setSampleRate(48000.0f);
    Tavrel::SpecializedAudioProcessorStereoWrapper<double> wrapper(
        AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(left),
        AutoPointer<ProgrammableSpecializedAudioProcessor<double>>(new MonoGain()), false);
    EXPECT_TRUE(wrapper.getName().equals("Shifter"));
    EXPECT_EQ(2, wrapper.getNumParameters());
    // Each model has one input and one output; the pair counts as two.
    EXPECT_EQ(2, wrapper.getNumInputChannels());
    EXPECT_EQ(2, wrapper.getNumOutputChannels());
    EXPECT_EQ(48000.0f, wrapper.getSampleRate());
    EXPECT_TRUE(wrapper.getParameterName(0).equals("Gain"));
    EXPECT_EQ(0.25f, wrapper.getParameterDefaultValue(1));
    EXPECT_EQ(2.0f, wrapper.getParameterRange(0).max);
    EXPECT_TRUE(wrapper.getMetadataValue("Mode") == Variant("A"));
    EXPECT_EQ(Mode::Bypass, wrapper.getProcessingMode());
    EXPECT_EQ(Routing::Stereo, wrapper.getRoutingMode());
    // The reload pushed the registered values to both instances.
    EXPECT_EQ(0.5f, wrapper.getLeft().getParameterValue(0));
    EXPECT_EQ(0.5f, wrapper.getRight().getParameterValue(0));
    // The right model was created with its defaults, so Bypass has come over from the left one.
    EXPECT_EQ(Mode::Bypass, wrapper.getRight().getProcessingMode());
    EXPECT_EQ(0.0f, wrapper.getLatency()) << "bypassed";
    wrapper.setProcessingMode(Mode::Normal);
    EXPECT_EQ(33.0f, wrapper.getLatency()) << "the left instance's";
}

// With two channels each way, the mono-to-stereo flag decides only the two layouts that make two
// outputs from a mono input. A mode value outside the table's named ones is refused even with the
// flag set.
TEST(StereoWrapper, RoutingTable)
{
    struct Case
    {
        bool monoToStereo;
        Routing::Value mode;
        bool supported;
    };
    Case const cases[] = {
        {false, Routing::Mono, true},
        {false, Routing::MonoToDualMono, false},
        {false, Routing::MonoToStereo, false},
        {false, Routing::Stereo, true},
        {false, Routing::StereoToDualMono, true},
        {true, Routing::Mono, true},
        {true, Routing::MonoToDualMono, true},
        {true, Routing::MonoToStereo, true},
        {true, Routing::Stereo, true},
        {true, Routing::StereoToDualMono, true},
        {true, static_cast<Routing::Value>(7), false},
    };
    for (Case const& c : cases)
    {
        Plain f(c.monoToStereo);
        EXPECT_EQ(c.supported, f.wrapper.isRoutingModeSupported(c.mode)) << c.monoToStereo << " " << c.mode;
    }

    // Channel counts decide the rest.
    Plain f(true);
    // One output is too few for the layouts with stereo output, while mono still fits until the
    // inputs are gone too.
    f.wrapper.setNumOutputChannels(1);
    EXPECT_FALSE(f.wrapper.isRoutingModeSupported(Routing::MonoToStereo));
    EXPECT_FALSE(f.wrapper.isRoutingModeSupported(Routing::Stereo));
    EXPECT_TRUE(f.wrapper.isRoutingModeSupported(Routing::Mono));
    f.wrapper.setNumInputChannels(0);
    EXPECT_FALSE(f.wrapper.isRoutingModeSupported(Routing::Mono));
}

TEST(StereoWrapper, ProcessingLayouts)
{
    Plain f;
    f.wrapper.setParameterValue(0, 1.0f); // gain 2 on both instances
    ASSERT_EQ(2.0, f.left->gain);
    ASSERT_EQ(2.0, f.right->gain);

    // Stereo: a channel of ones and one of zeros stay apart.
    double ones[4] = {1, 1, 1, 1}, zeros[4] = {}, outL[4], outR[4];
    f.wrapper.processStereo(ones, zeros, outL, outR, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(2.0, outL[i]);
        EXPECT_EQ(0.0, outR[i]);
    }
    // The inputs are swapped, so each output must follow its own input. The right memory now holds
    // 4: four zeros, then four ones.
    f.wrapper.processStereoToDualMono(zeros, ones, outL, outR, 4);
    EXPECT_EQ(0.0, outL[0]);
    EXPECT_EQ(2.0, outR[0]);

    // Mono to dual mono: the left instance alone, copied; the right one's memory stays.
    double const rightMemory = f.right->memory;
    double in[4] = {1, 2, 3, 4};
    f.wrapper.processMonoToDualMono(in, outL, outR, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(2.0 * in[i], outL[i]);
        EXPECT_EQ(outL[i], outR[i]);
    }
    EXPECT_EQ(rightMemory, f.right->memory);

    // Mono: the left instance.
    f.wrapper.processMono(in, outL, 4);
    EXPECT_EQ(8.0, outL[3]);

    // In-place mono to stereo: the right instance gets the unprocessed input.
    double buffer[4] = {1, 2, 3, 4}, right[4] = {};
    // Clears the 4 left by the earlier blocks, so that the sum below belongs to the next call
    // alone.
    f.right->memory = 0.0;
    // The left output overwrites the input, so the input has to be kept for the right instance.
    // Otherwise the right one would read 2, 4, 6, 8, return 4 to 16 and add 20 to its memory.
    f.wrapper.processMonoToStereo(buffer, buffer, right, 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(2.0 * (i + 1), buffer[i]);
        EXPECT_EQ(2.0 * (i + 1), right[i]);
    }
    EXPECT_EQ(10.0, f.right->memory) << "1 + 2 + 3 + 4, unprocessed";
}

// At 512 samples a piece, 1500 samples split into 512, 512 and 476. Gain 1 and a ramp make each
// output sample equal its index, so a piece that is skipped, repeated or written at the wrong
// offset is caught.
TEST(StereoWrapper, MonoToStereoBlocksLongerThanTheWorkBuffer)
{
    // Disabled: the work buffer stays at 512 samples; a longer block is handled in pieces.
    Plain f(false);
    f.wrapper.setBlockSize(2048);
    EXPECT_EQ(512, f.wrapper.getWorkBufferCapacity());
    std::vector<double> buffer(1500), right(1500);
    for (int i = 0; i < 1500; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<double>(i);
    f.wrapper.processMonoToStereo(buffer.data(), buffer.data(), right.data(), 1500);
    for (int i = 0; i < 1500; ++i)
    {
        ASSERT_EQ(static_cast<double>(i), buffer[static_cast<std::size_t>(i)]);
        ASSERT_EQ(static_cast<double>(i), right[static_cast<std::size_t>(i)]);
    }

    // Enabled: the buffer follows the block size.
    Plain g(true);
    g.wrapper.setBlockSize(2048);
    EXPECT_EQ(2048, g.wrapper.getWorkBufferCapacity());
    // A smaller block size does not shrink the buffer.
    g.wrapper.setBlockSize(256);
    EXPECT_EQ(2048, g.wrapper.getWorkBufferCapacity());
}

TEST(StereoWrapper, ChangesReachBothInstances)
{
    Plain f;
    f.wrapper.setSampleRate(96000.0f);
    f.wrapper.setBlockSize(300);
    f.wrapper.setBpm(140.0f);
    f.wrapper.resetMemory();
    f.wrapper.setRoutingMode(Routing::Stereo); // before the modes: a muted processor defers it
    // The master mode and the processing mode are separate values: Mute and Bypass must both be
    // readable afterwards.
    f.wrapper.setMasterProcessingMode(Mode::Mute, true);
    f.wrapper.setProcessingMode(Mode::Bypass);
    f.wrapper.setParameterDefaultValue(0, 0.1f);
    f.wrapper.setParameterRange(1, Tavrel::Range<float>(-1.0f, 1.0f));
    EXPECT_TRUE(f.wrapper.setMetadataValue("Mode", Variant("B")).success);
    for (MonoGain* instance : {f.left, f.right})
    {
        EXPECT_EQ(96000.0f, instance->getSampleRate());
        EXPECT_EQ(300, instance->getBlockSize());
        EXPECT_EQ(140.0f, instance->getBpm());
        // A count of one also means that none of the other changes caused a reset.
        EXPECT_EQ(1, instance->resets);
        EXPECT_EQ(Mode::Mute, instance->getMasterProcessingMode());
        EXPECT_EQ(Mode::Bypass, instance->getProcessingMode());
        EXPECT_EQ(Routing::Stereo, instance->getRoutingMode());
        EXPECT_EQ(0.1f, instance->getParameterDefaultValue(0));
        EXPECT_EQ(-1.0f, instance->getParameterRange(1).min);
        EXPECT_TRUE(instance->getMetadataValue("Mode") == Variant("B"));
    }

    // Current values become the defaults on both.
    f.wrapper.setMasterProcessingMode(Mode::Normal, true);
    f.wrapper.setParameterValue(0, 0.6f);
    // Replaces the default of 0.1 set earlier with the current 0.6.
    f.wrapper.setCurrentParametersAsDefaultValue();
    EXPECT_EQ(0.6f, f.left->getParameterDefaultValue(0));
    EXPECT_EQ(0.6f, f.right->getParameterDefaultValue(0));
}

// The model refuses values above 0.9 for parameter 1, so 0.95 fails and the old 0.25 stays, while
// 0.5 passes and reaches the right instance.
TEST(StereoWrapper, VetoesComeFromTheLeftInstanceAndFlagsStayOnTheWrapper)
{
    Plain f;
    EXPECT_FALSE(f.wrapper.setParameterValue(1, 0.95f));
    EXPECT_EQ(0.25f, f.left->getParameterValue(1));
    EXPECT_TRUE(f.wrapper.setParameterValue(1, 0.5f));
    EXPECT_EQ(0.5f, f.right->getParameterValue(1));
    EXPECT_FALSE(f.wrapper.setMetadataValue("Mode", Variant("forbidden")).success);
    EXPECT_TRUE(f.left->getMetadataValue("Mode") == Variant("A"));

    f.wrapper.setParameterFlags(0, Tavrel::ParametricComponent::Flags::Locked);
    EXPECT_NE(0u, f.wrapper.getParameterFlags(0) & Tavrel::ParametricComponent::Flags::Locked);
    EXPECT_EQ(0u, f.left->getParameterFlags(0));
    EXPECT_EQ(0u, f.right->getParameterFlags(0));
    // The model itself would take 0.1, so this refusal comes from the wrapper's own flag.
    EXPECT_FALSE(f.wrapper.setParameterValue(0, 0.1f)) << "locked on the wrapper";
}

// A mode set directly on a model goes past the wrapper, which still reports Normal until the
// matching synchronize call pulls it in.
TEST(StereoWrapper, SynchronizeCopiesTheLeftModes)
{
    Plain f;
    f.left->setProcessingMode(Mode::Mute);
    f.left->setMasterProcessingMode(Mode::Bypass, true);
    f.left->setRoutingMode(Routing::MonoToStereo);
    EXPECT_EQ(Mode::Normal, f.wrapper.getProcessingMode());
    f.wrapper.synchronizeProcessingMode();
    f.wrapper.synchronizeMasterProcessingMode();
    f.wrapper.synchronizeRoutingMode();
    EXPECT_EQ(Mode::Mute, f.wrapper.getProcessingMode());
    EXPECT_EQ(Mode::Bypass, f.wrapper.getMasterProcessingMode());
    EXPECT_EQ(Routing::MonoToStereo, f.wrapper.getRoutingMode());
    EXPECT_EQ(Mode::Mute, f.right->getProcessingMode()) << "and passes them on";
}

TEST(StereoWrapper, SynchronizedBehavesAsThePlainWrapper)
{
    Plain plain;
    Synchronized sync;
    // The list needs one pointer type, so both are handled as the plain wrapper and get identical
    // settings.
    for (auto* w : {static_cast<Tavrel::SpecializedAudioProcessorStereoWrapper<double>*>(&plain.wrapper),
                    static_cast<Tavrel::SpecializedAudioProcessorStereoWrapper<double>*>(&sync.wrapper)})
    {
        w->setBlockSize(64);
        w->setParameterValue(0, 0.3f);
        w->setMetadataValue("Mode", Variant("C"));
    }
    double l[64], r[64], pl[64], pr[64], sl[64], sr[64];
    for (int i = 0; i < 64; ++i)
    {
        // Different slopes and signs keep the channels distinguishable, so a swap would show.
        l[i] = 0.01 * i;
        r[i] = -0.02 * i;
    }
    plain.wrapper.processStereo(l, r, pl, pr, 64);
    sync.wrapper.processStereo(l, r, sl, sr, 64);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(pl[i], sl[i]);
        EXPECT_EQ(pr[i], sr[i]);
    }
    // The results of these layouts are not compared; it matters only that each call returns and
    // the next can start.
    sync.wrapper.processStereoToDualMono(l, r, sl, sr, 64);
    sync.wrapper.processMonoToStereo(l, sl, sr, 64);
    sync.wrapper.processMonoToDualMono(l, sl, sr, 64);
    sync.wrapper.processMono(l, sl, 64);
    sync.wrapper.resetMemory();
    // No blocks were declared running, so the reset happens at once.
    EXPECT_EQ(1, sync.left->resets);
    EXPECT_TRUE(sync.right->getMetadataValue("Mode") == Variant("C"));
}

// The vectors and the block size are set up before the scope opens, so the count covers the
// processing calls alone. Mono to stereo runs in place, which includes keeping the input for the
// right instance.
TEST(StereoWrapper, ProcessingAllocatesNothing)
{
    Synchronized f;
    f.wrapper.setBlockSize(64);
    std::vector<double> l(64, 0.5), r(64, 0.25);
    TestAllocations::Scope scope;
    for (int i = 0; i < 100; ++i)
    {
        f.wrapper.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        f.wrapper.processMonoToStereo(l.data(), l.data(), r.data(), 64);
        f.wrapper.processMonoToDualMono(l.data(), l.data(), r.data(), 64);
    }
    EXPECT_EQ(0, scope.allocations());
}

} // namespace
