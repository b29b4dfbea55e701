// Under test: AudioApplication.
// MIDI dispatch on the audio thread while the message thread edits the bindings.

#include "MidiBridgeFixture.h"

#include "tavrel_core/json/JSONParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Tavrel::AutoPointer;
using Tavrel::File;
using Tavrel::MidiBinding;
using Tavrel::MidiLearnHandler;
using Tavrel::MidiLearnRequest;
using Tavrel::MidiMessageReference;
using Tavrel::MidiMessageType;
using Tavrel::ObjectAllocator;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::String;
using Tavrel::Variant;
using Tavrel::testing::TestApplication;

namespace
{
constexpr int gain = 0;
constexpr int level = 1;
constexpr int delay = 2;
constexpr int mode = 3;

using MidiBridge = Tavrel::testing::MidiBridgeOf<>;
using Tavrel::testing::cc;
using Tavrel::testing::parse;
using Tavrel::testing::pc;

std::string element(int number, char const* target, double min, double max, bool tap = false, char const* data = "null")
{
    return Tavrel::testing::bindingElement(number, target, min, max, tap, data);
}

} // namespace

//======================================================================================================
// The audio thread dispatches while the message thread replaces bindings and completes learning.
TEST(MidiDispatchConcurrent, DispatchSeesWholeBindingSetsWhileTheMessageThreadEditsThem)
{
    MidiBridge bridge;
    std::string const one = "{\"CC\":[" + element(20, "Gain", 0, 1) + "]}";
    // Both sets bind controller 20, one to a single parameter and the other to three. A dispatch
    // that sees a whole set therefore makes one or three hook calls, and a count of none or two
    // reveals a set caught halfway through its replacement.
    std::string const three = "{\"CC\":[" + element(20, "Gain", 0, 1) + "," + element(20, "Level", 1, 0) + ","
                              + element(20, "Delay", 0, 1) + "]}";
    Variant const oneSet = parse(one);
    Variant const threeSet = parse(three);
    bridge.bind(one, false);

    std::atomic<bool> stop{false};
    std::atomic<int> halfSets{0};
    std::atomic<long> dispatched{0};
    std::thread audio([&] {
        juce::MidiBuffer learnBlock;
        learnBlock.addEvent(cc(21, 64), 0);
        for (int k = 0; !stop.load(); ++k)
        {
            size_t const before = bridge.app.parameterCalls.size();
            bridge.app.onMidiMessage(cc(20, k % 128));
            size_t const made = bridge.app.parameterCalls.size() - before;
            if (made != 1 && made != 3)
                halfSets.fetch_add(1);
            // Controller 21 is in neither set and is there to complete the learning armed by the
            // other thread. It runs after the count was taken, so a call made through its learnt
            // binding cannot distort the count.
            bridge.app.routeMidiMessages(learnBlock);
            if (bridge.app.parameterCalls.size() > 100000)
                bridge.app.parameterCalls.clear();
            dispatched.fetch_add(1);
        }
    });

    int learnt = 0;
    // Runs at least 400 rounds, then up to 20000 until three learnt bindings were seen, since
    // thread scheduling decides how soon learning completes.
    for (int i = 0; i < 400 || (learnt < 3 && i < 20000); ++i)
    {
        if (bridge.handler->importBindingsFromJSON(i % 2 == 0 ? threeSet : oneSet, false).failed())
        {
            // A fatal assertion would return while the thread is still joinable, and its
            // destructor would then end the process. Breaking out reaches the join below.
            ADD_FAILURE() << "import failed";
            break;
        }
        if (!bridge.handler->isLearning())
            bridge.app.enableMidiLearn(MidiBinding::Type::Global, mode, 0.0f, 1.0f, Variant(), false, nullptr);
        std::this_thread::yield();
        bridge.app.processPostedMidiCalls();
        if (bridge.handler->getBinding(MidiBinding::Type::Global, MidiMessageType::ControlChange, mode, 21))
            ++learnt;
    }
    stop.store(true);
    audio.join();
    // With the audio thread joined nothing posts any more, so this last run clears what was left
    // in the queue.
    bridge.app.disableMidiLearn();
    bridge.app.processPostedMidiCalls();

    // Without a single dispatch the check for half sets would pass without having tested anything.
    EXPECT_GT(dispatched.load(), 0);
    EXPECT_EQ(halfSets.load(), 0);
    EXPECT_GE(learnt, 3);
}
