// Loads the built VST3 bundle in the offline host and checks buses, MIDI input, the host
// parameters and block processing at several rates and block sizes; runs the command-line
// renderer end to end.

#include "../OfflineHost.h"
#include "../DiPhrase.h"
#include "../WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

const juce::File bundle{juce::String(VELMORA_VST3_BUNDLE)};

struct BlockCase
{
    const char* name;
    offline_host::BlockSchedule schedule;
    int maxBlock;
};

std::vector<BlockCase> blockCases()
{
    return {
        {"1", offline_host::fixedBlocks(1), 1},
        {"64", offline_host::fixedBlocks(64), 64},
        {"512", offline_host::fixedBlocks(512), 512},
        {"4096", offline_host::fixedBlocks(4096), 4096},
        {"varying", offline_host::varyingBlocks(4096), 4096},
    };
}

// Largest difference between two renders from sample `from` on.
float maxDifferenceFrom(const offline_host::AudioClip& a, const offline_host::AudioClip& b, int from)
{
    float worst = 0.0f;
    for (int ch = 0; ch < std::min(a.numChannels(), b.numChannels()); ++ch)
        for (int i = from; i < std::min(a.numSamples(), b.numSamples()); ++i)
            worst = std::max(worst, std::abs(b.data[size_t(ch)][size_t(i)] - a.data[size_t(ch)][size_t(i)]));
    return worst;
}

// Largest absolute sample, or infinity when a sample is not finite.
float peakOf(const offline_host::AudioClip& clip)
{
    float peak = 0.0f;
    for (int ch = 0; ch < clip.numChannels(); ++ch)
        for (int i = 0; i < clip.numSamples(); ++i)
        {
            const float x = clip.data[size_t(ch)][size_t(i)];
            if (!std::isfinite(x))
                return INFINITY;
            peak = std::max(peak, std::abs(x));
        }
    return peak;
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

    // The 992 host parameters come first, in index order; the wrapper adds its MIDI controller
    // parameters and the bypass after them.
    const auto& parameters = host.instance()->getParameters();
    // 16 channels of 130 controller slots (128 controllers, aftertouch, pitch bend) and the bypass.
    ASSERT_EQ(parameters.size(), 992 + 16 * 130 + 1);
    EXPECT_EQ(parameters[0]->getName(100), juce::String("UNUSED"));
    EXPECT_EQ(parameters[1]->getName(100), juce::String("Noise Gate Threshold"));
    EXPECT_EQ(parameters[263]->getName(100), juce::String("Output Level"));
    EXPECT_EQ(parameters[991]->getName(100), juce::String("GEQ Level"));
    EXPECT_NEAR(parameters[1]->getValue(), 0.175781f, 1.0e-5f);
}

TEST(OfflineHost, MissingBundleIsReported)
{
    offline_host::Host host;
    const auto error = host.load(juce::File("/nonexistent/Nothing.vst3"), 48000.0, 512);
    EXPECT_TRUE(error.contains("not found")) << error;
    EXPECT_EQ(host.report().numOutputBuses, 0);
}

TEST(OfflineHost, RendersEveryRateAndBlockSizeUndisturbedByUnboundMidi)
{
    for (double rate : {44100.0, 48000.0, 96000.0})
    {
        const auto input = offline_host::makeDiPhrase(rate, 1.5);
        for (const auto& c : blockCases())
        {
            SCOPED_TRACE(std::string("rate ") + std::to_string(int(rate)) + ", blocks " + c.name);
            // Notes and controller changes with no binding arrive in some blocks: the audio is
            // the same as without them. The positional cabinets build their responses on a thread
            // of their own, so two instances agree only once those are in place (after the first
            // half second).
            const auto midi = [](int block, juce::MidiBuffer& buffer) {
                if (block % 5 == 0)
                {
                    buffer.addEvent(juce::MidiMessage::noteOn(1, 60, 0.8f), 0);
                    buffer.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
                }
            };
            offline_host::AudioClip renders[2];
            for (int k = 0; k < 2; ++k)
            {
                offline_host::Host host;
                ASSERT_EQ(host.load(bundle, rate, c.maxBlock), juce::String());
                host.prepare(rate, c.maxBlock);
                double cpu = -1.0;
                renders[k] = k == 0 ? host.render(input, c.schedule, &cpu, midi) : host.render(input, c.schedule, &cpu);
                EXPECT_GE(cpu, 0.0);
            }
            const auto& out = renders[0];
            ASSERT_EQ(out.numChannels(), 2);
            ASSERT_EQ(out.numSamples(), input.numSamples());
            EXPECT_EQ(out.sampleRate, rate);
            const float peak = peakOf(out);
            EXPECT_GT(peak, 0.001f) << "the rig lets the phrase through";
            EXPECT_LT(peak, 16.0f);
            // When the rebuild threads are slow (a loaded machine) the rig's delay and reverb carry
            // the early, rebuild-dependent difference on at about -90 dB; a MIDI message handled
            // as a control change would differ far more.
            EXPECT_LT(maxDifferenceFrom(renders[1], out, int(rate / 2)), 1.0e-4f);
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

TEST(OfflineHost, APluckedNoteIsDeterministicAtThePhrasesScaleAndDies)
{
    const auto a = offline_host::makePluckedNote(48000.0, 40, 3.0);
    const auto b = offline_host::makePluckedNote(48000.0, 40, 3.0);
    ASSERT_EQ(a.numSamples(), 144000);
    EXPECT_EQ(a.data, b.data);
    double peak = 0.0, tail = 0.0;
    for (int i = 0; i < a.numSamples(); ++i)
    {
        const double v = std::abs(a.data[0][size_t(i)]);
        peak = std::max(peak, v);
        if (i >= a.numSamples() - 4800)
            tail = std::max(tail, v);
    }
    // One string, as hard as the phrase's model plucks: below the phrase's chords, well above silence.
    EXPECT_GT(peak, 0.05);
    EXPECT_LT(peak, 0.35);
    EXPECT_LT(tail, 0.01 * peak) << "damped at the end";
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
    const juce::StringArray command{OFFLINE_HOST_EXE,
                                    "--plugin",
                                    bundle.getFullPathName(),
                                    "--rate",
                                    "44100",
                                    "--block",
                                    "333",
                                    "--write-input",
                                    in.getFullPathName(),
                                    "--output",
                                    out.getFullPathName()};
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
    const float peak = peakOf(b);
    EXPECT_GT(peak, 0.001f);
    EXPECT_LT(peak, 16.0f);
    dir.deleteRecursively();
}

TEST(OfflineHost, CommandLineOpensAndClosesTheEditorTwiceThenUnloads)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display: run under xvfb-run -a";
    juce::ChildProcess process;
    const juce::StringArray command{OFFLINE_HOST_EXE, "--plugin", bundle.getFullPathName(), "--open-editor", "2"};
    ASSERT_TRUE(process.start(command));
    const auto text = process.readAllProcessOutput();
    ASSERT_TRUE(process.waitForProcessToFinish(120000));
    EXPECT_EQ(process.getExitCode(), 0u) << text;
    EXPECT_TRUE(text.contains("Opened and closed the editor 2 time(s), then unloaded the plug-in")) << text;
    EXPECT_FALSE(text.contains("LeakSanitizer")) << text;
    EXPECT_FALSE(text.contains("*** Leaked objects detected")) << text;
}

TEST(OfflineHost, CommandLineHelpPrintsTheUsageAndSucceeds)
{
    for (const char* option : {"--help", "-h"})
    {
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(juce::StringArray{OFFLINE_HOST_EXE, option}));
        const auto text = process.readAllProcessOutput();
        ASSERT_TRUE(process.waitForProcessToFinish(60000));
        EXPECT_EQ(process.getExitCode(), 0u) << option << "\n" << text;
        EXPECT_TRUE(text.contains("usage: offline_host")) << text;
        EXPECT_FALSE(text.contains("Loaded")) << "nothing is loaded or rendered";
    }
}

TEST(OfflineHost, CommandLineRejectsBadArguments)
{
    for (const auto& args :
         {juce::StringArray{OFFLINE_HOST_EXE, "--block", "0"}, juce::StringArray{OFFLINE_HOST_EXE, "--rate", "12"},
          juce::StringArray{OFFLINE_HOST_EXE, "--bogus", "1"},
          juce::StringArray{OFFLINE_HOST_EXE, "--open-editor", "0"},
          juce::StringArray{OFFLINE_HOST_EXE, "--input", "/nonexistent.wav"}})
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
    // The plug-in keeps its presets under the data home: give it (and the renderer the tests
    // start) a private one.
    char pattern[] = "/tmp/offline-host-data-XXXXXX";
    const char* const made = mkdtemp(pattern);
    if (made != nullptr)
    {
        setenv("XDG_DATA_HOME", made, 1);
        setenv("XDG_DATA_DIRS", (std::string(made) + "/nowhere").c_str(), 1);
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The private data home goes with the run.
    if (made != nullptr)
        juce::File(made).deleteRecursively();
    return result;
}
