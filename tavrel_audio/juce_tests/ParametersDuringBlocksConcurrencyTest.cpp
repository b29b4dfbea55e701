// Under test: AudioApplication.
// Parameters set on the message thread while the audio thread is inside a block.

#include "MidiBridgeFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Tavrel::AutoPointer;
using Tavrel::File;
using Tavrel::MidiLearnHandler;
using Tavrel::ObjectAllocator;
using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using Tavrel::testing::TestApplication;

namespace
{
constexpr int gain = 0;
constexpr int level = 1;

/** The test bridge whose block hook can run extra work while the block holds the bridge. */
class BlockHookApplication : public TestApplication
{
public:
    void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        TestApplication::onProcessBlock(buffer, midi);
        if (duringBlock)
            duringBlock();
    }

    std::function<void()> duringBlock;
};

/** The MIDI test bridge whose block hook routes the block's MIDI (and may run extra work). */
using RoutedBridge = Tavrel::testing::MidiBridgeOf<BlockHookApplication>;

} // namespace

// A control bound on the message thread while the audio thread is inside a block: its value
// reaches the current program as well, instead of being lost whenever the two overlap.
TEST(ParametersDuringBlocks, AParameterSetWhileABlockRunsReachesTheCurrentProgram)
{
    RoutedBridge bridge;
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    bridge.app.duringBlock = [&] {
        std::unique_lock<std::mutex> hold(m);
        inside = true;
        cv.notify_all();
        cv.wait(hold, [&] { return release; });
    };

    std::thread audio([&] { bridge.block({}); });
    {
        std::unique_lock<std::mutex> hold(m);
        cv.wait(hold, [&] { return inside; });
    }
    bridge.app.getParameters()[level]->setValueNotifyingHost(0.77f); // the editor's slider would
    {
        std::lock_guard<std::mutex> hold(m);
        release = true;
    }
    cv.notify_all();
    audio.join();

    EXPECT_FLOAT_EQ(bridge.value(level), 0.77f);
    EXPECT_FLOAT_EQ(bridge.program().getParameterValue(level), 0.77f);
}

namespace
{
/** The test bridge without the record of parameter calls (a plain vector, one thread only). */
class QuietApplication : public TestApplication
{
public:
    void onParameterValueChanged(int, float) override {}
};
} // namespace

// The host's audio thread writes the program's values (automation delivered with a block)
// while the message thread saves the state and reloads the program: the two read the values
// under the programs, so every state is whole and the last one holds the last value.
TEST(ParametersDuringBlocks, StatesSavedAndReloadsWhileTheAudioThreadAutomatesReadWholeValues)
{
    QuietApplication app;
    app.prepareToPlay(48000.0, 32);
    constexpr int rounds = 3000;
    std::atomic<bool> audioDone{false};
    std::atomic<bool> saving{false};
    std::atomic<bool> savesDone{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        // The blocks start once the saves do, so that the two overlap even on a loaded machine.
        while (!saving.load())
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i)
        {
            app.getParameters()[gain]->setValueNotifyingHost(static_cast<float>(i % 100) / 100.0f);
            buffer.clear();
            app.processBlock(buffer, midi);
        }
        audioDone = true;
        // The last value comes once the saves and reloads have stopped, with a block of its own.
        while (!savesDone.load())
            std::this_thread::yield();
        app.getParameters()[gain]->setValueNotifyingHost(0.625f);
        buffer.clear();
        app.processBlock(buffer, midi);
    });
    int saved = 0;
    saving = true;
    do
    {
        juce::MemoryBlock state;
        app.getStateInformation(state);
        ASSERT_GT(state.getSize(), 0u);
        if (++saved % 8 == 0)
            app.reloadCurrentProgram();
    } while (!audioDone.load());
    savesDone = true;
    audio.join();
    EXPECT_GT(saved, 0);

    juce::MemoryBlock last;
    app.getStateInformation(last);
    QuietApplication restored;
    restored.setStateInformation(last.getData(), static_cast<int>(last.getSize()));
    EXPECT_FLOAT_EQ(restored.current().getParameterValue(gain), 0.625f);
}
