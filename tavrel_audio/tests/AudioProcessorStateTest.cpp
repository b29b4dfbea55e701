// Under test: AudioProcessor.

#include "ProcessorProbe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ProbeSupport;

// Drives AudioProcessor through a Probe, which records each overridden hook that runs in a log,
// and compares both the getters and that log with what a call should have caused. The tests clear
// the log after setup, so a count covers just the calls that follow. Setters for channel counts,
// tempo and transport are expected to compare with the stored value first and stay silent when
// nothing changes, while the sidechain setter announces each call. The last test runs audio to
// show that the stored mono channels decide which buffers are read and written.
TEST(AudioProcessorState, ConstructionSetsTheInitialFieldsAndRunsOnlyTheBaseRoutingHook)
{
    Probe p(1, 2, 48000.0f);
    EXPECT_EQ(p.getNumInputChannels(), 1);
    EXPECT_EQ(p.getNumOutputChannels(), 2);
    EXPECT_EQ(p.getSampleRate(), 48000.0f);
    EXPECT_EQ(p.getBlockSize(), 0);
    EXPECT_EQ(p.getBpm(), 120.0f);
    EXPECT_EQ(p.getTimeInfo(), nullptr);
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 0);
    EXPECT_EQ(p.getTemporaryNextMode(), Mode::Normal);
    EXPECT_EQ(p.getTemporaryLengthRate(), 48000.0f);
    EXPECT_EQ(p.getMonoInputChannel(), 0);
    EXPECT_EQ(p.getMonoOutputChannel(), 0);
    // The constructor's refresh ran before the probe's overrides were in effect.
    EXPECT_EQ(p.log.count(), 0);
    // A record that was not set yet is recognised by its null data and by -1 for both size and
    // rate, so a reader can tell it from an empty block of 0 samples.
    AudioProcessor::SidechainBuffer const& s = p.getSidechainInput(0);
    EXPECT_EQ(s.data, nullptr);
    EXPECT_EQ(s.numSamples, -1);
    EXPECT_EQ(s.sampleRate, -1.0f);
    EXPECT_FALSE(s.isDouble);
}

TEST(AudioProcessorState, RoutingSupportFollowsTheChannelCounts)
{
    struct Row
    {
        int inputs, outputs;
        bool mono, monoToDualMono, monoToStereo, stereo, stereoToDualMono;
    };
    // The rows follow two thresholds: Mono needs one channel on each side, and every other mode
    // needs two outputs, with the two stereo modes also needing two inputs. So 2 in, 1 out
    // supports Mono alone, and extra channels, as in 4 in, 6 out, take nothing away.
    Row const rows[] = {
        {0, 2, false, false, false, false, false}, {2, 0, false, false, false, false, false},
        {1, 1, true, false, false, false, false},  {1, 2, true, true, true, false, false},
        {2, 1, true, false, false, false, false},  {2, 2, true, true, true, true, true},
        {4, 6, true, true, true, true, true},
    };
    for (Row const& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.inputs << " in, " << r.outputs << " out");
        Probe p(r.inputs, r.outputs);
        EXPECT_EQ(p.isRoutingModeSupported(Routing::Mono), r.mono);
        EXPECT_EQ(p.isRoutingModeSupported(Routing::MonoToDualMono), r.monoToDualMono);
        EXPECT_EQ(p.isRoutingModeSupported(Routing::MonoToStereo), r.monoToStereo);
        EXPECT_EQ(p.isRoutingModeSupported(Routing::Stereo), r.stereo);
        EXPECT_EQ(p.isRoutingModeSupported(Routing::StereoToDualMono), r.stereoToDualMono);
        // Values outside the enumeration, above and below, must be refused even where all five
        // modes are supported.
        EXPECT_FALSE(p.isRoutingModeSupported(static_cast<Routing::Value>(5)));
        EXPECT_FALSE(p.isRoutingModeSupported(static_cast<Routing::Value>(-1)));
    }
}

TEST(AudioProcessorState, InputCountChangeResetsMonoChannelAndSidechainRecords)
{
    Probe p(2, 2);
    p.setMonoInputChannel(1);
    float samples[4] = {};
    AudioProcessor::SidechainBuffer record;
    record.data = samples;
    record.numSamples = 4;
    record.sampleRate = 44100.0f;
    p.setSidechainInput(0, record);
    p.log.clear();

    // Setting the same count returns early: no hook runs, and mono channel 1 survives.
    p.setNumInputChannels(2);
    EXPECT_EQ(p.log.count(), 0);
    EXPECT_EQ(p.getMonoInputChannel(), 1);

    p.setNumInputChannels(1);
    EXPECT_EQ(p.getNumInputChannels(), 1);
    // With one input left, index 1 would point past the end, so the choice falls back to 0.
    EXPECT_EQ(p.getMonoInputChannel(), 0);
    EXPECT_EQ(p.getSidechainInput(0).data, nullptr);
    EXPECT_EQ(p.getSidechainInput(0).numSamples, -1);
    ASSERT_EQ(p.log.count(), 1);
    EXPECT_EQ(p.log[0].hook, Hook::NumInputsChange);
    EXPECT_EQ(p.log[0].value, 1);

    // Growing replaces the records too; a count other than 1 keeps the mono channel.
    p.setMonoInputChannel(0);
    p.setNumInputChannels(3);
    // Index 2 exists only once the record list has grown with the count, and the new entry carries
    // the unset values.
    EXPECT_EQ(p.getSidechainInput(2).numSamples, -1);
}

TEST(AudioProcessorState, OutputCountChangeResetsTheMonoOutputChannelOnlyForOne)
{
    Probe p(2, 4);
    p.setMonoOutputChannel(3);
    // Shrinking from 4 to 3 leaves the stored channel at 3; only a count of 1 sets it back to 0.
    p.setNumOutputChannels(3);
    EXPECT_EQ(p.getMonoOutputChannel(), 3);
    p.setNumOutputChannels(1);
    EXPECT_EQ(p.getMonoOutputChannel(), 0);
    p.log.clear();
    p.setNumOutputChannels(1);
    EXPECT_EQ(p.log.count(), 0);
}

TEST(AudioProcessorState, TempoAndTransportNotifyOnlyOnChange)
{
    Probe p;
    p.log.clear();
    // 120 is already the tempo from construction, so of the three tempo calls only the first 90 is
    // logged. The null time info is likewise the initial value.
    p.setBpm(120.0f);
    p.setBpm(90.0f);
    p.setBpm(90.0f);
    p.setTimeInfo(nullptr);
    // Only the pointer's value is compared in this test, so any non-null address serves.
    auto const* info = reinterpret_cast<Tavrel::TimeInfo const*>(&p);
    p.setTimeInfo(info);
    p.setTimeInfo(info);
    EXPECT_EQ(p.getBpm(), 90.0f);
    EXPECT_EQ(p.getTimeInfo(), info);
    ASSERT_EQ(p.log.count(), 2);
    EXPECT_EQ(p.log[0].hook, Hook::BpmChange);
    EXPECT_EQ(p.log[0].value, 90);
    EXPECT_EQ(p.log[1].hook, Hook::TimeInfoChange);
}

TEST(AudioProcessorState, SidechainInputIsAlwaysStoredAndAnnounced)
{
    Probe p(2, 2);
    double samples[8] = {};
    AudioProcessor::SidechainBuffer record;
    record.data = samples;
    record.numSamples = 8;
    record.sampleRate = 96000.0f;
    record.isDouble = true;
    p.log.clear();
    p.setSidechainInput(1, record);
    // The identical record is announced again, since the samples behind an unchanged pointer may
    // be new in each block.
    p.setSidechainInput(1, record);
    EXPECT_EQ(p.log.countOf(Hook::SidechainChange), 2);
    EXPECT_EQ(p.log[0].value, 1);
    AudioProcessor::SidechainBuffer const& stored = p.getSidechainInput(1);
    // The stored record holds the caller's pointer, not a copy of the samples, so the array must
    // outlive its use.
    EXPECT_EQ(stored.data, samples);
    EXPECT_EQ(stored.numSamples, 8);
    EXPECT_EQ(stored.sampleRate, 96000.0f);
    EXPECT_TRUE(stored.isDouble);
    EXPECT_EQ(p.getSidechainInput(0).data, nullptr);
}

TEST(AudioProcessorState, MultichannelMonoUsesTheChosenMonoChannels)
{
    Probe p(3, 3);
    p.setMonoInputChannel(2);
    p.setMonoOutputChannel(1);
    double data[3][4];
    double* channels[3];
    for (int c = 0; c < 3; ++c)
    {
        for (int i = 0; i < 4; ++i)
            data[c][i] = 10.0 * c + i;
        channels[c] = data[c];
    }
    double out[3][4] = {};
    double* outs[3] = {out[0], out[1], out[2]};
    p.processMultichannel(channels, outs, 3, 3, 4);
    for (int i = 0; i < 4; ++i)
    {
        // Input channel 2 holds 20 to 23 and the probe's mono processing gives 2x + 1, so output
        // channel 1 must read 41, 43, 45, 47. A wrong input channel would show in the tens.
        EXPECT_EQ(out[1][i], 2.0 * (20.0 + i) + 1.0);
        EXPECT_EQ(out[0][i], 0.0);
        EXPECT_EQ(out[2][i], 0.0);
    }
}
