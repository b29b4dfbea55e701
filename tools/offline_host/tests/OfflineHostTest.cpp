// Loads the built VST3 bundle in the offline host and checks buses, MIDI input and block
// processing at several rates and block sizes; runs the command-line renderer end to end.

#include "../DiPhrase.h"
#include "../OfflineHost.h"
#include "../WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

const juce::File bundle { juce::String(VELMORA_VST3_BUNDLE) };

struct BlockCase
{
    const char* name;
    offline_host::BlockSchedule schedule;
    int maxBlock;
};

std::vector<BlockCase> blockCases()
{
    return {
        { "1", offline_host::fixedBlocks(1), 1 },
        { "64", offline_host::fixedBlocks(64), 64 },
        { "512", offline_host::fixedBlocks(512), 512 },
        { "4096", offline_host::fixedBlocks(4096), 4096 },
        { "varying", offline_host::varyingBlocks(4096), 4096 },
    };
}

// Largest difference between the plug-in's output and its (mono, duplicated) input.
float maxDifference(const offline_host::AudioClip& in, const offline_host::AudioClip& out)
{
    float worst = 0.0f;
    for (int ch = 0; ch < out.numChannels(); ++ch)
        for (int i = 0; i < out.numSamples(); ++i)
            worst = std::max(worst, std::abs(out.data[size_t(ch)][size_t(i)] - in.data[size_t(std::min(ch, in.numChannels() - 1))][size_t(i)]));
    return worst;
}

} // namespace

TEST(OfflineHost, LoadsBundleWithStereoBusesAndMidiInput)
{
    offline_host::Host host;
    ASSERT_EQ(host.load(bundle, 48000.0, 512), juce::String());
    const auto r = host.report();
    EXPECT_EQ(r.name, juce::String("Brevanti Lumo OD"));
    EXPECT_EQ(r.numInputBuses, 1);
    EXPECT_EQ(r.numOutputBuses, 1);
    EXPECT_EQ(r.mainInputChannels, 2);
    EXPECT_EQ(r.mainOutputChannels, 2);
    EXPECT_TRUE(r.acceptsMidi);
    EXPECT_FALSE(r.producesMidi);
}

TEST(OfflineHost, MissingBundleIsReported)
{
    offline_host::Host host;
    const auto error = host.load(juce::File("/nonexistent/Nothing.vst3"), 48000.0, 512);
    EXPECT_TRUE(error.contains("not found")) << error;
    EXPECT_EQ(host.report().numOutputBuses, 0);
}

TEST(OfflineHost, PassesAudioThroughAtEveryRateAndBlockSize)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = offline_host::makeDiPhrase(rate, 1.5);
        for (const auto& c : blockCases())
        {
            SCOPED_TRACE(std::string("rate ") + std::to_string(int(rate)) + ", blocks " + c.name);
            offline_host::Host host;
            ASSERT_EQ(host.load(bundle, rate, c.maxBlock), juce::String());
            host.prepare(rate, c.maxBlock);
            // Notes and controller changes arrive in some blocks; they must not disturb the audio.
            const auto midi = [](int block, juce::MidiBuffer& buffer)
            {
                if (block % 5 == 0)
                {
                    buffer.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
                    buffer.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
                }
            };
            double cpu = -1.0;
            const auto out = host.render(input, c.schedule, &cpu, midi);
            ASSERT_EQ(out.numChannels(), 2);
            ASSERT_EQ(out.numSamples(), input.numSamples());
            EXPECT_EQ(out.sampleRate, rate);
            EXPECT_EQ(maxDifference(input, out), 0.0f);
            EXPECT_GE(cpu, 0.0);
        }
    }
}

TEST(OfflineHost, DiPhraseIsDeterministicAndAtGuitarLevel)
{
    const auto a = offline_host::makeDiPhrase(48000.0);
    const auto b = offline_host::makeDiPhrase(48000.0);
    ASSERT_EQ(a.numSamples(), 480000);
    EXPECT_EQ(a.data, b.data);

    double peak = 0.0, energy = 0.0;
    for (float v : a.data[0])
    {
        peak = std::max(peak, double(std::abs(v)));
        energy += double(v) * v;
    }
    const double rmsDb = 10.0 * std::log10(energy / a.numSamples());
    EXPECT_NEAR(peak, 0.35, 1e-6);
    EXPECT_GT(rmsDb, -36.0);
    EXPECT_LT(rmsDb, -14.0);

    // Sound everywhere but the very start: no second-long gap in the phrase.
    const int second = 48000;
    for (int s = 0; s + second <= a.numSamples(); s += second / 2)
    {
        double windowPeak = 0.0;
        for (int i = s; i < s + second; ++i)
            windowPeak = std::max(windowPeak, double(std::abs(a.data[0][size_t(i)])));
        EXPECT_GT(windowPeak, 0.01) << "silent window at " << s;
    }
}

TEST(OfflineHost, ResamplingKeepsLengthAndLevel)
{
    offline_host::AudioClip tone;
    tone.sampleRate = 44100.0;
    tone.data.assign(1, std::vector<float>(44100));
    for (int i = 0; i < 44100; ++i)
        tone.data[0][size_t(i)] = 0.5f * float(std::sin(2.0 * M_PI * 1000.0 * i / 44100.0));
    const auto up = offline_host::resample(tone, 96000.0);
    ASSERT_EQ(up.numSamples(), 96000);
    double peak = 0.0;
    for (int i = 10000; i < 86000; ++i)
        peak = std::max(peak, double(std::abs(up.data[0][size_t(i)])));
    EXPECT_NEAR(peak, 0.5, 0.005);
}

TEST(OfflineHost, CommandLineRendersDiPhraseThroughPlugin)
{
    const auto dir = juce::File::createTempFile("offline-host");
    ASSERT_TRUE(dir.createDirectory());
    const auto in = dir.getChildFile("di.wav");
    const auto out = dir.getChildFile("rendered.wav");

    juce::ChildProcess process;
    const juce::StringArray command { OFFLINE_HOST_EXE, "--plugin", bundle.getFullPathName(), "--rate", "44100",
                                      "--block", "333", "--write-input", in.getFullPathName(), "--output",
                                      out.getFullPathName() };
    ASSERT_TRUE(process.start(command));
    const auto text = process.readAllProcessOutput();
    ASSERT_TRUE(process.waitForProcessToFinish(60000));
    ASSERT_EQ(process.getExitCode(), 0u) << text;
    EXPECT_TRUE(text.contains("Real-time factor:")) << text;

    offline_host::AudioClip a, b;
    ASSERT_EQ(offline_host::readAudioFile(in, a), juce::String());
    ASSERT_EQ(offline_host::readAudioFile(out, b), juce::String());
    EXPECT_EQ(a.numSamples(), 441000);
    EXPECT_EQ(b.numSamples(), a.numSamples());
    EXPECT_EQ(b.numChannels(), 2);
    EXPECT_EQ(maxDifference(a, b), 0.0f);
    dir.deleteRecursively();
}

TEST(OfflineHost, CommandLineRejectsBadArguments)
{
    for (const auto& args : { juce::StringArray { OFFLINE_HOST_EXE, "--block", "0" },
                              juce::StringArray { OFFLINE_HOST_EXE, "--rate", "12" },
                              juce::StringArray { OFFLINE_HOST_EXE, "--bogus", "1" },
                              juce::StringArray { OFFLINE_HOST_EXE, "--input", "/nonexistent.wav" } })
    {
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(args));
        const auto text = process.readAllProcessOutput();
        ASSERT_TRUE(process.waitForProcessToFinish(60000));
        EXPECT_EQ(process.getExitCode(), 2u) << args.joinIntoString(" ") << "\n" << text;
    }
}

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
