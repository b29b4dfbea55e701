// Under test: AudioProcessor.
// Own processing modes changed from a thread that does not render the processor: the request is
// reported at once and carried out by the rendering thread at the start of its next block.
// Run under ThreadSanitizer in CI.

#include "tavrel_audio/processors/AudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{

using Tavrel::AudioProcessor;
using Mode = AudioProcessor::ProcessingMode;
using Routing = AudioProcessor::RoutingMode;

/** Renders 2 × input + 1 on both channels, so that a constant input of 1 gives 3 when processed,
    1 when bypassed, 0 when muted, and 1 plus the response to silence (1) in the tail. Counts the
    own-mode hooks that ran on another thread than the one named as rendering. */
class ModeProbe : public AudioProcessor
{
public:
    ModeProbe() : AudioProcessor(2, 2, 48000.0f) { setRoutingMode(Routing::Stereo); }

    std::atomic<std::thread::id> renderer{};
    std::atomic<int> hooksOffTheRenderer{0};
    std::atomic<int> modeSwitches{0};
    /** Whether the stereo entry holds the renderer of a mode family (Normal: the hook). */
    bool stereoRenders(Mode::Value family) const
    {
        using Stereo = DispatchEntries<double>::TwoToTwo;
        Stereo expected = static_cast<Stereo>(&ModeProbe::onProcessStereo);
        switch (family)
        {
            case Mode::Bypass:
                expected = &ModeProbe::onProcessStereoBypass;
                break;
            case Mode::Mute:
                expected = &ModeProbe::onProcessStereoMute;
                break;
            case Mode::TemporaryPostMute:
                expected = &ModeProbe::onProcessStereoTemporaryPostMute;
                break;
            case Mode::TemporaryTail:
                expected = &ModeProbe::onProcessStereoTemporaryTail;
                break;
            default:
                break;
        }
        return getDoubleDispatchEntries().stereo == expected;
    }

    /** Runs once, inside the next processing hook or the next about-to-change hook. */
    std::function<void()> duringBlock, duringSwitch;

protected:
    void onProcessMono(double* input, double* output, int n) override
    {
        runOnce(duringBlock);
        for (int i = 0; i < n; ++i)
            output[i] = 2.0 * input[i] + 1.0;
    }

    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        onProcessMono(inL, outL, n);
        onProcessMono(inR, outR, n);
    }

    void onProcessingModeAboutToChange(Mode::Value) override
    {
        checkThread();
        runOnce(duringSwitch);
    }

    void onProcessingModeChange(Mode::Value) override
    {
        checkThread();
        modeSwitches.fetch_add(1);
    }

private:
    static void runOnce(std::function<void()>& f)
    {
        if (!f)
            return;
        std::function<void()> const g = f;
        f = nullptr;
        g();
    }

    void checkThread()
    {
        if (renderer.load() != std::this_thread::get_id())
            hooksOffTheRenderer.fetch_add(1);
    }
};

enum class Heard
{
    Processed,
    Bypassed,
    Muted,
    Torn
};

/** One stereo block of constant 1 in; what the whole block sounded like. */
Heard renderBlock(AudioProcessor& p, int n)
{
    std::vector<double> l(static_cast<std::size_t>(n), 1.0), r(static_cast<std::size_t>(n), 1.0);
    p.processStereo(l.data(), r.data(), l.data(), r.data(), n);
    double const first = l[0];
    for (int i = 0; i < n; ++i)
        if (l[static_cast<std::size_t>(i)] != first || r[static_cast<std::size_t>(i)] != first)
            return Heard::Torn;
    if (first == 3.0)
        return Heard::Processed;
    if (first == 1.0)
        return Heard::Bypassed;
    if (first == 0.0)
        return Heard::Muted;
    return Heard::Torn;
}

Heard heardFor(Mode::Value mode)
{
    switch (mode)
    {
        case Mode::Bypass:
            return Heard::Bypassed;
        case Mode::Mute:
            return Heard::Muted;
        default:
            return Heard::Processed;
    }
}

/** Runs one block on a thread of its own (which becomes the rendering thread) and joins it. */
Heard renderOnAnotherThread(ModeProbe& p, int n)
{
    Heard heard = Heard::Torn;
    std::thread audio([&] {
        p.renderer.store(std::this_thread::get_id());
        heard = renderBlock(p, n);
    });
    audio.join();
    return heard;
}

TEST(AudioProcessorModesConcurrency, HostTogglingTheOwnModeNeverTearsABlockAndTheLastRequestWins)
{
    ModeProbe p;
    p.setSampleRate(48000.0f);
    p.setBlockSize(64);

    std::atomic<bool> hostDone{false};
    std::atomic<int> torn{0};
    std::atomic<int> blocks{0};
    Heard last = Heard::Torn;
    std::thread audio([&] {
        p.renderer.store(std::this_thread::get_id());
        std::mt19937 random(7u);
        while (!hostDone.load())
        {
            // Block sizes from 1 to 96, also above the announced 64.
            if (renderBlock(p, 1 + static_cast<int>(random() % 96u)) == Heard::Torn)
                torn.fetch_add(1);
            blocks.fetch_add(1);
        }
        last = renderBlock(p, 64);
    });

    // Changes while blocks run: the first block has been rendered.
    while (blocks.load() == 0)
        std::this_thread::yield();
    Mode::Value const modes[] = {Mode::Normal, Mode::Bypass, Mode::Mute};
    std::mt19937 random(46u);
    Mode::Value requested = Mode::Normal;
    int reportedOtherThanRequested = 0;
    for (int i = 0; i < 20000 || blocks.load() < 200; ++i)
    {
        requested = modes[random() % 3u];
        p.setProcessingMode(requested);
        if (p.getProcessingMode() != requested)
            ++reportedOtherThanRequested;
        if (i % 16 == 0)
            std::this_thread::yield();
    }
    // The last word differs from the initial mode, so the final block has a switch to make
    // however the two threads were scheduled.
    requested = Mode::Mute;
    p.setProcessingMode(requested);
    hostDone.store(true);
    audio.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(reportedOtherThanRequested, 0) << "the getter reports the request at once";
    EXPECT_EQ(p.hooksOffTheRenderer.load(), 0) << "mode hooks run on the rendering thread only";
    EXPECT_GT(p.modeSwitches.load(), 0);
    EXPECT_EQ(last, heardFor(requested)) << "the last request is in place at the next block";
    EXPECT_EQ(p.getProcessingMode(), requested);
}

TEST(AudioProcessorModesConcurrency, RequestFromAnotherThreadWaitsForTheNextBlock)
{
    ModeProbe p;
    p.setBlockSize(32);
    // No block yet: any thread switches at once.
    p.renderer.store(std::this_thread::get_id());
    p.setProcessingMode(Mode::Mute);
    EXPECT_EQ(p.modeSwitches.load(), 1);
    EXPECT_TRUE(p.stereoRenders(Mode::Mute));
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Muted);

    // This thread does not render: the switch and its hooks wait for the next block.
    p.setProcessingMode(Mode::Bypass);
    EXPECT_EQ(p.getProcessingMode(), Mode::Bypass);
    EXPECT_EQ(p.getEffectiveProcessingMode(), Mode::Bypass);
    EXPECT_TRUE(p.stereoRenders(Mode::Mute));
    EXPECT_EQ(p.modeSwitches.load(), 1);
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Bypassed);
    EXPECT_EQ(p.modeSwitches.load(), 2);

    // Requests that come back to the mode in place before the next block switch nothing.
    p.setProcessingMode(Mode::Normal);
    p.setProcessingMode(Mode::Bypass);
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Bypassed);
    EXPECT_EQ(p.modeSwitches.load(), 2);
    EXPECT_EQ(p.hooksOffTheRenderer.load(), 0);
}

TEST(AudioProcessorModesConcurrency, OnceTheBlockSizeIsAnnouncedOtherThreadsWaitForTheFirstBlock)
{
    ModeProbe p;
    std::thread before([&] { p.setProcessingMode(Mode::Mute); });
    before.join();
    EXPECT_TRUE(p.stereoRenders(Mode::Mute)) << "before the announcement any thread switches at once";

    p.setBlockSize(32);
    std::thread host([&] { p.setProcessingMode(Mode::Bypass); });
    host.join();
    EXPECT_EQ(p.getProcessingMode(), Mode::Bypass);
    EXPECT_TRUE(p.stereoRenders(Mode::Mute));
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Bypassed);
}

TEST(AudioProcessorModesConcurrency, FirstBlockThatMeetsASwitchUnderWayRendersSilence)
{
    ModeProbe p;
    p.setBlockSize(16);
    Heard during = Heard::Torn;
    p.duringSwitch = [&] { during = renderOnAnotherThread(p, 16); };
    p.renderer.store(std::this_thread::get_id());
    p.setProcessingMode(Mode::Bypass);
    EXPECT_EQ(during, Heard::Muted) << "the block neither waits nor reads the table being rewritten";
    EXPECT_EQ(p.modeSwitches.load(), 1);
    EXPECT_EQ(renderOnAnotherThread(p, 16), Heard::Bypassed);
}

TEST(AudioProcessorModesConcurrency, StoppingATemporaryModeFromAnotherThreadEndsItAtTheNextBlock)
{
    ModeProbe p;
    p.setBlockSize(32);
    p.setTemporaryProcessingModeSettings(10000.0f, Mode::Bypass, false);
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Processed);

    EXPECT_FALSE(p.stopTemporaryProcessingMode()) << "nothing temporary is requested";
    p.setProcessingMode(Mode::TemporaryTail);
    EXPECT_EQ(p.getProcessingMode(), Mode::TemporaryTail);
    // The tail: dry 1 plus the response to silence, 1.
    {
        double l[8], r[8];
        for (int i = 0; i < 8; ++i)
            l[i] = r[i] = 1.0;
        std::thread audio([&] { p.processStereo(l, r, l, r, 8); });
        audio.join();
        EXPECT_EQ(l[0], 2.0);
        EXPECT_EQ(r[7], 2.0);
    }
    EXPECT_EQ(p.getTemporaryElapsedSamples(), 8);

    EXPECT_TRUE(p.stopTemporaryProcessingMode());
    EXPECT_EQ(p.getProcessingMode(), Mode::Bypass) << "the next mode is reported at once";
    EXPECT_TRUE(p.stereoRenders(Mode::TemporaryTail));
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Bypassed);
    EXPECT_EQ(p.hooksOffTheRenderer.load(), 0);
}

TEST(AudioProcessorModesConcurrency, TemporaryModeThatRunsOutKeepsARequestMadeDuringItsLastBlock)
{
    ModeProbe p;
    p.setBlockSize(32);
    p.setTemporaryProcessingModeSettings(0.5f, Mode::Bypass, false); // 24 samples at 48 kHz
    p.renderer.store(std::this_thread::get_id());
    p.setProcessingMode(Mode::TemporaryTail);
    renderOnAnotherThread(p, 8);
    EXPECT_TRUE(p.stereoRenders(Mode::TemporaryTail));

    // Another thread asks for Mute while the block in which the tail runs out is rendered.
    p.duringBlock = [&] {
        std::thread host([&] { p.setProcessingMode(Mode::Mute); });
        host.join();
    };
    renderOnAnotherThread(p, 32);
    EXPECT_TRUE(p.stereoRenders(Mode::Bypass)) << "the tail gave way to its next mode";
    EXPECT_EQ(p.getProcessingMode(), Mode::Mute) << "the newer request is not overwritten";
    EXPECT_EQ(renderOnAnotherThread(p, 32), Heard::Muted);
    EXPECT_EQ(p.hooksOffTheRenderer.load(), 0);
}

} // namespace
