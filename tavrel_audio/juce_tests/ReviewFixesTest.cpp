// Under test: AudioApplication.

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

std::string element(int number, char const* target, double min, double max)
{
    return Tavrel::testing::bindingElement(number, target, min, max);
}
} // namespace

//======================================================================================================
// MIDI dispatched by the block hook (inside processBlock) reaches the current program as dispatch
// outside a block does: the program keeps the value (it is what the state and a saved preset
// hold), and a program change toggles from the value it set last time.
TEST(ParametersDuringBlocks, MidiDispatchedInsideABlockReachesTheCurrentProgram)
{
    RoutedBridge bridge;
    bridge.bind("{\"CC\":[" + element(7, "Level", 0.0, 1.0) + "],\"PC\":[" + element(5, "Gain", 0.0, 1.0) + "]}", true);
    bridge.app.getParameters()[gain]->setValueNotifyingHost(0.3f);

    bridge.block({juce::MidiMessage::controllerEvent(1, 7, 127)});
    EXPECT_FLOAT_EQ(bridge.value(level), 1.0f);
    EXPECT_FLOAT_EQ(bridge.program().getParameterValue(level), 1.0f);

    struct Step
    {
        int programChanges;
        float expected;
    } const steps[] = {{1, 1.0f}, {1, 0.0f}, {1, 1.0f}, {2, 1.0f}}; // the last block toggles twice
    for (auto const& step : steps)
    {
        std::vector<juce::MidiMessage> messages(static_cast<size_t>(step.programChanges),
                                                juce::MidiMessage::programChange(1, 5));
        bridge.block(messages);
        EXPECT_FLOAT_EQ(bridge.value(gain), step.expected);
        EXPECT_FLOAT_EQ(bridge.program().getParameterValue(gain), step.expected);
    }
}
