// Under test: MidiLearnHandler.
// MIDI learn, lookups, range edits, removals and listeners of the learn handler.

#include "MidiBindingTestSupport.h"

#include <atomic>
#include <thread>

using namespace Tavrel;
using namespace MidiTest;

namespace
{
constexpr auto Preset = MidiBinding::Type::Preset;
constexpr auto Global = MidiBinding::Type::Global;
constexpr auto CC = MidiMessageType::ControlChange;
constexpr auto PC = MidiMessageType::ProgramChange;

// The handler is built from temp.folder(), so temp must stay declared above it. Members are
// destroyed in reverse order, which also means the folder is removed after the handler has gone.
struct MidiLearnFixture : ::testing::Test
{
    MidiLearnFixture()
        : handler(makePrototype(), MidiLearnHandler::getGlobalBindingsFile(temp.folder()),
                  MidiLearnHandler::presetBindingsMetadataKey)
    {
        // Attached in the body because listener is declared after handler and is not yet built
        // while handler is being initialised.
        handler.attachListener(&listener);
    }

    // Arms and completes a learn in one step. replace, when given, names the message that the
    // binding is moving away from.
    void learn(MidiBinding const& b, MidiLearnMessage const& m, MidiMessageReference const* replace = nullptr)
    {
        handler.startLearningLoop(b, replace);
        ASSERT_TRUE(handler.saveCurrentLearning(m, true).has_value());
    }

    // Matches scope, message kind, parameter and number exactly. hasCCBinding and hasPCBinding ask
    // only whether anything is bound to a number.
    bool has(MidiBinding::Type::Value type, MidiMessageType::Value kind, int parameter, int number) const
    {
        return handler.getBinding(type, kind, parameter, static_cast<unsigned char>(number)).has_value();
    }

    TempFolder temp;
    MidiLearnHandler handler;
    RecordingListener listener;
};
} // namespace

// Follows one loop from arming to storing. Only a CC or PC message completes it; any other leaves
// it armed, so stray input does not cancel a learn.
TEST_F(MidiLearnFixture, LearningArmsStoresAndEnds)
{
    EXPECT_FALSE(handler.isLearning());
    EXPECT_FALSE(handler.saveCurrentLearning(cc(5), true).has_value()); // no loop: nothing
    handler.startLearningLoop(binding(Preset, 1, 0.2f, 0.8f), nullptr);
    EXPECT_TRUE(handler.isLearning());
    EXPECT_FALSE(handler.saveCurrentLearning(MidiLearnMessage{}, true).has_value()); // not CC/PC: goes on
    EXPECT_TRUE(handler.isLearning());
    std::optional<MidiBinding> const stored = handler.saveCurrentLearning(cc(5), true);
    ASSERT_TRUE(stored.has_value());
    EXPECT_FALSE(handler.isLearning());
    EXPECT_EQ(stored->messageType, CC);
    EXPECT_EQ(stored->messageNumber, 5);
    EXPECT_FLOAT_EQ(stored->min, 0.2f);
    EXPECT_TRUE(handler.hasCCBinding(5));
    EXPECT_FALSE(handler.hasPCBinding(5));
    // Three save attempts but one notification: the two that stored nothing told nobody.
    EXPECT_EQ(listener.presetCalls, 1);
    EXPECT_EQ(listener.globalCalls, 0);
    EXPECT_EQ(listener.lastChange, MidiBindingChangeType::Learnt);
    EXPECT_FALSE(MidiLearnHandler::getGlobalBindingsFile(temp.folder()).exists()); // preset: no file

    learn(binding(Global, 2), pc(3));
    EXPECT_EQ(listener.globalCalls, 1);
    EXPECT_TRUE(handler.hasPCBinding(3));
    // In the file the message number is the key and the parameter's name the value: parameter 2 on
    // PC 3 becomes "3" : "Delay Time".
    EXPECT_NE(readText(handler.getGlobalBindingsFile()).find("\"3\" : \"Delay Time\""), std::string::npos);
}

TEST_F(MidiLearnFixture, TapTempoAlwaysLearnsATapBinding)
{
    // tap is passed as false on purpose: the handler has to set it from the target itself.
    handler.startLearningLoop(binding(Global, MidiBinding::SpecialParameterId::TapTempo, 0, 1, Variant(), false),
                              nullptr);
    std::optional<MidiBinding> const stored = handler.saveCurrentLearning(cc(30), true);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->tap);
    // Looks the binding up again, so the flag is checked in the stored set and not just in the
    // returned copy.
    EXPECT_TRUE(handler.getBinding(Global, CC, MidiBinding::SpecialParameterId::TapTempo, 30)->tap);
}

TEST_F(MidiLearnFixture, SpecialFunctionsTakeTheirMessage)
{
    for (auto scope : {Preset, Global})
    {
        SCOPED_TRACE(scope);
        // Both scopes run on the same handler. Clearing the preset bindings and importing an empty
        // global list removes what the first round left behind.
        handler.clearPresetBindings();
        ASSERT_TRUE(handler.importBindingsFromJSON(parse(R"({ "CC" : [ ] })"), false).wasOk());
        // Two parameters may share CC 20 in the global scope; the special function learnt next
        // must displace both, whichever scope it is learnt in.
        learn(binding(Global, 0), cc(20));
        learn(binding(Global, 1), cc(20));
        learn(binding(scope, MidiBinding::SpecialParameterId::PresetNext), cc(20));
        EXPECT_FALSE(has(Global, CC, 0, 20)); // every global binding on CC 20 went
        EXPECT_FALSE(has(Global, CC, 1, 20));
        // 0x10000 is the parameter number under which PresetNext is stored.
        EXPECT_TRUE(has(scope, CC, 0x10000, 20));
        // Learning the function on another message moves it there: CC 20 is released and CC 21
        // takes over, with no replace reference needed.
        learn(binding(scope, MidiBinding::SpecialParameterId::PresetNext), cc(21));
        EXPECT_FALSE(has(scope, CC, 0x10000, 20)); // one message per function and scope
        EXPECT_TRUE(has(scope, CC, 0x10000, 21));
    }
}

// The displacement seen from the other side: a global parameter learnt on a message that holds a
// global special function pushes the function out. A preset parameter does not, since it belongs
// to another scope.
TEST_F(MidiLearnFixture, GlobalParameterDisplacesSpecialFunctionOnItsMessage)
{
    learn(binding(Global, MidiBinding::SpecialParameterId::MetronomeOnOff), pc(8));
    learn(binding(Preset, 1), pc(8)); // a preset parameter leaves global specials alone
    EXPECT_TRUE(has(Global, PC, 0x10004, 8));
    learn(binding(Global, 1), pc(8));
    EXPECT_FALSE(has(Global, PC, 0x10004, 8));
    EXPECT_TRUE(has(Global, PC, 1, 8));
}

TEST_F(MidiLearnFixture, RelearningOnTheSameMessageKeepsTheOldRange)
{
    learn(binding(Global, 0, 0.1f, 0.9f), cc(5));
    File const file = handler.getGlobalBindingsFile();
    // With the file deleted, its presence at the end shows that the second learn wrote it again.
    ASSERT_TRUE(file.remove().wasOk());
    int const before = listener.globalCalls;
    // Asks for 0.3 to 0.4, but the target is already on CC 5, so the stored 0.1 to 0.9 stays. This
    // keeps a range the user has adjusted from being reset by learning the same control twice.
    learn(binding(Global, 0, 0.3f, 0.4f), cc(5));
    EXPECT_FLOAT_EQ(handler.getBinding(Global, CC, 0, 5)->min, 0.1f);
    EXPECT_EQ(listener.globalCalls, before + 1);
    EXPECT_TRUE(file.exists()); // rewritten anyway
}

TEST_F(MidiLearnFixture, ReplaceReferenceMovesTheBinding)
{
    learn(binding(Preset, 2), cc(10));
    // Passed by address, so it has to outlive the learn call.
    MidiMessageReference const old{CC, 10};
    learn(binding(Preset, 2), pc(11), &old);
    // Without the reference the preset parameter could stay on CC 10 as well; with it, the old
    // binding goes when the new one is stored, even though the kind changes from CC to PC.
    EXPECT_FALSE(has(Preset, CC, 2, 10));
    EXPECT_TRUE(has(Preset, PC, 2, 11));
    EXPECT_TRUE(handler.hasCCBinding(10) == false);
}

// Bindings that select a preset share one parameter number and are told apart by their data. So
// Clean and Lead can sit on different messages at once, which a function such as PresetNext can't
// do.
TEST_F(MidiLearnFixture, UserSelectedPresetsOnePerPresetAndMessage)
{
    auto preset = [](char const* name) {
        NamedVariantSet data;
        data.set(String("Bank"), Variant("Factory"));
        data.set(String("Preset"), Variant(name));
        return Variant(data);
    };
    int const id = MidiBinding::SpecialParameterId::PresetUserSelected;
    learn(binding(Global, id, 0, 1, preset("Clean")), pc(1));
    learn(binding(Global, id, 0, 1, preset("Lead")), pc(2));
    EXPECT_TRUE(has(Global, PC, id, 1));
    EXPECT_TRUE(has(Global, PC, id, 2));

    learn(binding(Global, id, 0, 1, preset("Clean")), pc(3)); // same preset: replaces the one on PC 1
    EXPECT_FALSE(has(Global, PC, id, 1));
    // Compared with a freshly built Variant, so equality goes by the bank and preset names.
    EXPECT_TRUE(handler.getBinding(Global, PC, id, 3)->data == preset("Clean"));

    // A special function takes a global message whole: the new one replaces "Lead" there.
    learn(binding(Global, id, 0, 1, preset("Crunch")), pc(2));
    EXPECT_TRUE(handler.getBinding(Global, PC, id, 2)->data == preset("Crunch"));

    // In the preset scope a message holds one binding per target: the first one stays.
    learn(binding(Preset, id, 0, 1, preset("Lead")), pc(5));
    learn(binding(Preset, id, 0, 1, preset("Crunch")), pc(5));
    EXPECT_TRUE(handler.getBinding(Preset, PC, id, 5)->data == preset("Lead"));
    // The second learn on PC 5 added nothing: scope, message and parameter number were already
    // taken, and differing data does not make it another target.
    EXPECT_EQ(handler.getPCBindings(5).size(), 1);
}

TEST_F(MidiLearnFixture, PresetBindingsHideGlobalOnesOfTheirMessage)
{
    learn(binding(Global, 0), cc(7));
    learn(binding(Global, 1), cc(7));
    learn(binding(Preset, 2), cc(7));
    EXPECT_TRUE(handler.hasCCBinding(7));
    // The lookup returns the preset binding alone, although two global ones are on CC 7. They are
    // hidden, not removed.
    Set<MidiBinding> const acted = handler.getCCBindings(7);
    ASSERT_EQ(acted.size(), 1);
    EXPECT_EQ(acted[0].parameterIndex, 2);

    handler.removePresetBinding(2, MidiMessageReference{CC, 7});
    // Once the preset binding has gone, both global ones act again.
    EXPECT_EQ(handler.getCCBindings(7).size(), 2);
    // A number with no binding gives an empty set, so callers can loop over the result without
    // checking first.
    EXPECT_EQ(handler.getCCBindings(99).size(), 0);
}

// Edits go by scope and parameter, with no message given. Parameter 1 is bound in both scopes
// here, so an edit that reached the wrong one would show.
TEST_F(MidiLearnFixture, RangeEditsChangeTheFirstBindingOfTheTarget)
{
    learn(binding(Global, 1), cc(3));
    learn(binding(Preset, 1), pc(4));
    // Deleting the file turns it into a probe: the preset edit must not bring it back, the global
    // edit must.
    ASSERT_TRUE(handler.getGlobalBindingsFile().remove().wasOk());

    handler.setPresetBindingMaxValue(1, 0.6f);
    EXPECT_FLOAT_EQ(handler.getBinding(Preset, PC, 1, 4)->max, 0.6f);
    EXPECT_EQ(listener.lastChange, MidiBindingChangeType::MaximumChanged);
    EXPECT_FALSE(handler.getGlobalBindingsFile().exists());

    handler.setGlobalBindingMinValue(1, 0.2f);
    EXPECT_FLOAT_EQ(handler.getBinding(Global, CC, 1, 3)->min, 0.2f);
    EXPECT_EQ(listener.lastChange, MidiBindingChangeType::MinimumChanged);
    EXPECT_EQ(listener.last.type, Global);
    // The limit is written with six decimals, so 0.2 reads as 0.200000 in the file.
    EXPECT_NE(readText(handler.getGlobalBindingsFile()).find("\"Min\" : 0.200000"), std::string::npos);

    // Sums both scopes, so a notification sent to the wrong one would be noticed too.
    int const calls = listener.globalCalls + listener.presetCalls;
    handler.setGlobalBindingMaxValue(2, 0.5f); // no binding: nothing
    EXPECT_EQ(listener.globalCalls + listener.presetCalls, calls);
}

TEST_F(MidiLearnFixture, RemovingTellsOnlyWhenSomethingWent)
{
    learn(binding(Global, 0), cc(9));
    File const file = handler.getGlobalBindingsFile();
    ASSERT_TRUE(file.remove().wasOk());
    int const calls = listener.globalCalls;

    // Parameter 1 is not on CC 9, although parameter 0 is. The returned binding then has index -1,
    // and neither a notification nor a write follows.
    MidiBinding const none = handler.removeGlobalBinding(1, MidiMessageReference{CC, 9});
    EXPECT_EQ(none.parameterIndex, -1);
    EXPECT_EQ(listener.globalCalls, calls);
    EXPECT_FALSE(file.exists());

    // The removed binding is handed back, and one notification and a rewrite of the file go with
    // it.
    MidiBinding const removed = handler.removeGlobalBinding(0, MidiMessageReference{CC, 9});
    EXPECT_EQ(removed.parameterIndex, 0);
    EXPECT_EQ(listener.globalCalls, calls + 1);
    EXPECT_EQ(listener.lastChange, MidiBindingChangeType::Removed);
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(handler.hasCCBinding(9));

    // The number keeps its (empty) entry: export writes an empty array, which reads back.
    Variant exported(Variant::Type::Object);
    handler.exportBindingsToJSON(exported, false);
    ASSERT_TRUE(exported.objectValue().get(String("CC")).isArray());
    EXPECT_EQ(exported.objectValue().get(String("CC")).arrayValue().size(), 0);
    EXPECT_TRUE(handler.importBindingsFromJSON(exported, false).wasOk());
    EXPECT_FALSE(handler.hasCCBinding(9));
}

TEST_F(MidiLearnFixture, ImportsAndProgramEntries)
{
    // An object with neither list is refused here as well, but with a wording of its own, not the
    // one used for files.
    EXPECT_STREQ(handler.importPresetBindingsFromJSON(parse("{ }")).message.getCharPointer(),
                 "JSON does not contain any CC or PC binding");
    ASSERT_TRUE(
        handler.importPresetBindingsFromJSON(parse(R"({ "CC" : [ { "11" : "Gain", "Min" : 0.2, "Max" : 0.8 } ] })"))
            .wasOk());
    EXPECT_EQ(listener.presetCalls, 0); // imports tell nobody
    // The JSON does not name a scope; the binding gets it from the function that imported it.
    EXPECT_EQ(handler.getBinding(Preset, CC, 1, 11)->type, Preset);

    Program withEntry = makePrototype();
    // The bindings go into the metadata entry that the prototype registered as null.
    EXPECT_TRUE(handler.copyPresetBindingsIntoProgram(withEntry));
    Variant const& stored = withEntry.getMetadataValue(MidiLearnHandler::presetBindingsMetadataKey);
    ASSERT_TRUE(stored.isObject());
    EXPECT_EQ(stored.objectValue().get(String("CC")).arrayValue().size(), 1);

    // This program has no such entry. It is left as it was, and the false result tells the caller
    // that nothing was copied.
    Program without("Other", 3, "Rig", "Tests");
    EXPECT_FALSE(handler.copyPresetBindingsIntoProgram(without));
    EXPECT_FALSE(without.containsMetadata(MidiLearnHandler::presetBindingsMetadataKey));

    handler.clearPresetBindings();
    EXPECT_FALSE(handler.hasCCBinding(11));
}

TEST_F(MidiLearnFixture, ListenersInAttachOrderWithoutDuplicates)
{
    RecordingListener second;
    handler.attachListener(&second);
    // Attaching twice must not deliver twice: the count below would be 2.
    handler.attachListener(&listener); // already attached
    learn(binding(Preset, 0), cc(1));
    EXPECT_EQ(listener.presetCalls, 1);
    EXPECT_EQ(second.presetCalls, 1);
    handler.detachListener(&listener);
    // Parameter 1 is new on CC 1, so this is a real change; the detached listener stays at 1 while
    // the other goes on to 2.
    learn(binding(Preset, 1), cc(1));
    EXPECT_EQ(listener.presetCalls, 1);
    EXPECT_EQ(second.presetCalls, 2);
}

// Splits a learn into its two halves, run here on one thread. postLearntMessage only records the
// message and ends the loop; applyPendingLearning later stores the binding, writes the file and
// tells the listeners, which is too slow for an audio callback.
TEST_F(MidiLearnFixture, AudioThreadRecordsAndMessageThreadStores)
{
    handler.startLearningLoop(binding(Global, 2), nullptr);
    EXPECT_FALSE(handler.postLearntMessage(MidiLearnMessage{}, true)); // not CC/PC: learning goes on
    EXPECT_TRUE(handler.isLearning());
    EXPECT_TRUE(handler.postLearntMessage(cc(74), true));
    EXPECT_FALSE(handler.isLearning()); // ends at once: the next message is dispatched
    // The loop ended with CC 74, so CC 75 is not taken and can act as an ordinary message.
    EXPECT_FALSE(handler.postLearntMessage(cc(75), true));
    EXPECT_FALSE(handler.hasCCBinding(74)); // nothing stored on the audio thread
    EXPECT_EQ(listener.globalCalls, 0);

    std::optional<MidiBinding> const stored = handler.applyPendingLearning();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->messageNumber, 74);
    EXPECT_TRUE(handler.hasCCBinding(74));
    EXPECT_EQ(listener.globalCalls, 1);
    EXPECT_TRUE(handler.getGlobalBindingsFile().exists());
    // Applying consumes the recorded message, so calling it again stores nothing.
    EXPECT_FALSE(handler.applyPendingLearning().has_value());

    // A message recorded for a loop that was re-armed since completes nothing.
    handler.startLearningLoop(binding(Global, 1), nullptr);
    EXPECT_TRUE(handler.postLearntMessage(cc(40), true));
    // Arming again between the two halves makes the recorded CC 40 stale. Otherwise it would be
    // bound to parameter 0, though it was played for parameter 1.
    handler.startLearningLoop(binding(Global, 0), nullptr);
    EXPECT_FALSE(handler.applyPendingLearning().has_value());
    EXPECT_FALSE(handler.hasCCBinding(40));
}
