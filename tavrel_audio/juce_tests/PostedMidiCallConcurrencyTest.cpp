// Under test: AudioApplication.
// The calls the audio thread posts (special functions, taps, learnt messages) wake the message
// thread, which runs them; without them nothing wakes.

#include "MidiBridgeFixture.h"

#include <gtest/gtest.h>

#include <string>

using Tavrel::MidiBinding;
using Tavrel::MidiLearnHandler;
using Tavrel::MidiMessageType;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::String;
using Tavrel::Variant;

namespace
{
constexpr int mode = 3;

using MidiBridge = Tavrel::testing::MidiBridgeOf<>;
using Tavrel::testing::cc;

std::string element(int number, char const* target, double min, double max)
{
    return Tavrel::testing::bindingElement(number, target, min, max);
}

void makeBankOf(MidiBridge& bridge, int count)
{
    ProgramBank& bank = bridge.app.getProgramBanks().getDefaultProgramBank();
    for (int i = 1; i < count; ++i)
    {
        Program p = Program::buildFromPrototype(String(("P" + std::to_string(i)).c_str()), bank.getPrototypeProgram());
        p.registerMetadata(MidiLearnHandler::presetBindingsMetadataKey, Variant());
        bank.addProgram(p, false);
    }
    ASSERT_EQ(bank.size(), count);
}
} // namespace

// The message thread runs posted calls and completes learning when the audio thread has posted
// something, and otherwise never wakes for them: no rounds while idle, none once the queue is
// empty again.
TEST(PostedMidiCallsConcurrent, TheMessageThreadWakesOnlyForPostedCallsAndLearning)
{
    MidiBridge bridge;
    makeBankOf(bridge, 3);
    bridge.bind("{\"CC\":[" + element(64, "Preset - Next", 0, 1) + "]}", false);
    bridge.app.clearCalls();
    auto const rounds = [&bridge] { return bridge.app.getPostedMidiCallRounds(); };
    auto const idle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil(120); };
    auto const waitFor = [](auto const& done) {
        for (int i = 0; i < 200 && !done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return done();
    };

    // The waking thread runs only while the bridge is prepared: a call posted before waits for it.
    bridge.app.onMidiMessage(cc(64, 1));
    idle();
    EXPECT_EQ(rounds(), 0) << "not prepared: nothing wakes";
    bridge.app.prepareToPlay(48000.0, 32);
    ASSERT_TRUE(waitFor([&bridge] { return bridge.app.programChanges == 1; }));
    int const afterCall = rounds();
    EXPECT_EQ(afterCall, 1);
    idle();
    EXPECT_EQ(rounds(), afterCall) << "the queue is empty again";

    bridge.app.onMidiMessage(cc(64, 1));
    ASSERT_TRUE(waitFor([&bridge] { return bridge.app.programChanges == 2; }));
    EXPECT_EQ(rounds(), afterCall + 1);
    idle();
    EXPECT_EQ(rounds(), afterCall + 1) << "nothing posted, nothing run";

    // Learning recorded on the audio thread is completed the same way.
    bridge.app.enableMidiLearn(MidiBinding::Type::Global, mode, 0.0f, 1.0f, Variant(), false, nullptr);
    bridge.app.commitMidiLearn(cc(21, 64), true);
    ASSERT_TRUE(waitFor([&bridge] {
        return bridge.handler->getBinding(MidiBinding::Type::Global, MidiMessageType::ControlChange, mode, 21)
            .has_value();
    }));
    int const afterLearning = rounds();
    idle();
    EXPECT_EQ(rounds(), afterLearning);

    // Released, the thread is gone; the next preparation runs what was posted meanwhile.
    bridge.app.releaseResources();
    bridge.app.onMidiMessage(cc(64, 1));
    idle();
    EXPECT_EQ(bridge.app.programChanges, 2);
    bridge.app.prepareToPlay(48000.0, 32);
    EXPECT_TRUE(waitFor([&bridge] { return bridge.app.programChanges == 3; }));
}
