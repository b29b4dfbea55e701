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
