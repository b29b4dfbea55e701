// Under test: SarvikAudioApplication.
// The latency report while the rig plays: a host thread changes the transposers' algorithm and
// position while blocks run on an audio thread; the latency reaches the host on the message thread
// and ends as the processors report it, the blocks stay finite.

#include "Source/SarvikAudioApplication.h"

#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

using Tavrel::String;
using Tavrel::Variant;
using App = SarvikAudioApplication;
using Session = App::Metadata::Session;

TEST(ApplicationLatencyConcurrency, AlgorithmAndPositionChangeWhileBlocksRun)
{
    App app;
    app.setPlayConfigDetails(2, 2, 48000.0, 128);
    app.prepareToPlay(48000.0, 128);

    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        Tavrel::AudioThreadMark const mark;
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        long long n = 0;
        while (!stop.load())
        {
            for (int i = 0; i < 128; ++i, ++n)
            {
                float const x = 0.2f * static_cast<float>(std::sin(0.03 * static_cast<double>(n)));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            app.processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (!std::isfinite(buffer.getSample(c, i)))
                        finite.store(false);
        }
    });
    std::thread host([&] {
        char const* const algorithms[] = {"Glissor LQ / LL", "Brantle LQ / LL", "Glissor MQ / ML", "Glissor HQ / HL"};
        for (int round = 0; round < 40; ++round)
        {
            (void)app.setSessionMetadataValue(String(Session::TransposerAlgorithm),
                                              Variant(String(algorithms[round % 4])));
            (void)app.setSessionMetadataValue(String(Session::TransposerPosition), Variant(round % 3 == 0));
            (void)app.setSessionMetadataValue(String(Session::TransposerShift), Variant(round % 2 == 0 ? 0.5 : 0.8));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The message thread meanwhile delivers the reports.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    host.join();
    stop.store(true);
    audio.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    EXPECT_TRUE(finite.load());
    // The last change was "Glissor HQ / HL" (4096 samples at 48 kHz) with the transposer after the chain.
    int const expected = app.measureRigLatency();
    EXPECT_EQ(expected, static_cast<int>(std::lround(app.audioProcessor.getLatency())) + 4096);
    EXPECT_EQ(app.getReportedLatency(), expected);
    EXPECT_EQ(app.getLatencySamples(), expected);
    app.releaseResources();
}

int main(int argc, char** argv)
{
    // Removed with everything in it once the tests have run.
    TavrelTest::ScratchFolder const folder("velmora-latency-threads-");
    std::string const home = !folder.path().empty() ? folder.path() : "/tmp";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("XDG_DATA_DIRS", (home + "/nowhere").c_str(), 1);
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
