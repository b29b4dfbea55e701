// Under test: SarvikAudioApplication.
// The latency the application reports to its host: the main chain's (the oversampler's stages)
// and the transposers', set when the plug-in is prepared and on the message thread whenever a
// change moves it; the transposers' position and shift leave it where it is.

#include "Source/SarvikAudioApplication.h"

#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Session = App::Metadata::Session;

namespace
{

void setSession(App& app, char const* key, Variant const& value)
{
    ASSERT_TRUE(app.setSessionMetadataValue(String(key), value).wasOk()) << key;
}

} // namespace

TEST(ApplicationLatency, PreparingReportsTheChainAndTheTransposerInUse)
{
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        App app;
        app.setPlayConfigDetails(2, 2, rate, 256);
        app.prepareToPlay(rate, 256);
        float const chain = app.audioProcessor.getLatency();
        int const factor = SarvikAudioProcessor::Oversampling::factorForSampleRate(static_cast<float>(rate));
        if (factor > 1)
        {
            EXPECT_GT(chain, 5.0f) << rate << ": the oversampler's stages";
        }
        float const transposers = app.preTransposer->getLatency() + app.postTransposer->getLatency();
        EXPECT_EQ(app.postTransposer->getLatency(), 0.0f) << "the transposer after the chain is out of it";
        EXPECT_EQ(app.getLatencySamples(), static_cast<int>(std::lround(chain + transposers))) << rate;
        EXPECT_EQ(app.getReportedLatency(), app.getLatencySamples());
        app.releaseResources();
    }
}

TEST(ApplicationLatency, TheAlgorithmMovesItTheShiftAndThePositionDoNot)
{
    App app;
    app.setPlayConfigDetails(2, 2, 48000.0, 256);
    app.prepareToPlay(48000.0, 256);
    int const chain = static_cast<int>(std::lround(app.audioProcessor.getLatency()));

    struct Case
    {
        char const* algorithm;
        int window; // 0: the filter bank's measured delay
    };
    for (Case c : {Case{"Glissor LQ / LL", 1024}, Case{"Glissor HQ / HL", 4096}, Case{"Brantle LQ / LL", 0},
                   Case{"Glissor MQ / ML", 2048}})
    {
        setSession(app, Session::TransposerAlgorithm, Variant(String(c.algorithm)));
        // (The transposer is before the chain here; the filter bank's delay is measured at the rate.)
        int const filterBank = static_cast<int>(app.preTransposer->getLatency());
        ASSERT_TRUE(c.window > 0 || filterBank > 1000) << "about 27 ms";
        int const expected = chain + (c.window > 0 ? c.window : filterBank);
        // On the message thread the host hears of it at once.
        EXPECT_EQ(app.getLatencySamples(), expected) << c.algorithm;
        for (double shift : {0.9, 0.5, 0.1, 0.5})
        {
            setSession(app, Session::TransposerShift, Variant(shift));
            EXPECT_EQ(app.getLatencySamples(), expected) << c.algorithm << " shift " << shift;
        }
        for (bool afterChain : {true, false, true, false})
        {
            setSession(app, Session::TransposerPosition, Variant(afterChain));
            EXPECT_EQ(app.getLatencySamples(), expected) << c.algorithm << (afterChain ? " after" : " before");
            EXPECT_EQ((afterChain ? app.preTransposer : app.postTransposer)->getLatency(), 0.0f);
        }
    }
    app.releaseResources();
}

int main(int argc, char** argv)
{
    // A private data home with an empty presets folder, set before the properties are first built.
    // Removed again when the run ends.
    TavrelTest::ScratchFolder const home("velmora-latency-");
    if (home.path().empty())
        return 1;
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_DIRS", (home / "nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}

TEST(ApplicationLatency, ABypassedBlockPassesTheInputDelayedByTheReportedLatency)
{
    for (double rate : {48000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        App app;
        app.setPlayConfigDetails(2, 2, rate, 128);
        app.prepareToPlay(rate, 128);
        int const latency = app.getLatencySamples();
        ASSERT_GT(latency, 0);
        juce::MidiBuffer midi;
        // Twice: the second bypass follows one whose last input is still in the line, and starts
        // from silence all the same.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            // A processed block first: its sound never reaches the bypassed output.
            juce::AudioBuffer<float> played(2, 128);
            for (int i = 0; i < 128; ++i)
                played.setSample(0, i, 0.5f), played.setSample(1, i, -0.5f);
            app.processBlock(played, midi);
            // Then an impulse on each side, bypassed in blocks of odd sizes.
            int const total = latency + 600;
            std::vector<float> left, right;
            for (int start = 0, size = 37; start < total; start += size, size = size == 37 ? 211 : 37)
            {
                int const n = std::min(size, total - start);
                juce::AudioBuffer<float> block(2, n);
                block.clear();
                for (int i = 0; i < n; ++i)
                {
                    if (start + i == 3)
                        block.setSample(0, i, std::numeric_limits<float>::quiet_NaN()); // never passed on
                    if (start + i == 10)
                        block.setSample(0, i, 1.0f);
                    if (start + i == 20)
                        block.setSample(1, i, -1.0f);
                    if (start + i >= total - latency)
                        block.setSample(0, i, 0.75f), block.setSample(1, i, 0.75f); // out after this bypass ends
                }
                app.processBlockBypassed(block, midi);
                for (int i = 0; i < n; ++i)
                {
                    if (start + i != 3 || latency == 0)
                    {
                        ASSERT_TRUE(std::isfinite(block.getSample(0, i))) << start + i;
                    }
                }
                for (int i = 0; i < n; ++i)
                    left.push_back(block.getSample(0, i)), right.push_back(block.getSample(1, i));
            }
            for (int i = 0; i < total; ++i)
            {
                ASSERT_EQ(left[static_cast<size_t>(i)], i == 10 + latency ? 1.0f : 0.0f) << i;
                ASSERT_EQ(right[static_cast<size_t>(i)], i == 20 + latency ? -1.0f : 0.0f) << i;
            }
        }
        app.releaseResources();
    }
}
