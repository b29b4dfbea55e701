// Under test: AudioApplication.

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

/** Tap times of a new series: far after every earlier tap of the process, which shares one
    history, and on a clock of its own so that no real tap interferes. */
long long freshTapSeries()
{
    // The first call starts 1,000,000,000 ms (about 11.5 days) ahead of the clock, and each call
    // moves on by 1,000,000 ms (almost 17 minutes). The longest series in these tests spans 6
    // seconds, so two series never come close to each other.
    static long long next = Tavrel::TapTempoCalculator::currentTimeMillis() + 1000000000LL;
    next += 1000000;
    return next;
}
} // namespace

//======================================================================================================
TEST(MidiDispatch, ControlChangeMapsIntoTheBindingRange)
{
    // The expected value is min + (max - min) * controller value / 127. A reversed range needs no
    // rule of its own: 0.8 to 0.2 at 64 gives 0.8 - 0.6 * 64 / 127, about 0.498.
    struct Case
    {
        double min, max;
        int controllerValue;
        float expected;
    } const cases[] = {
        {0.2, 0.8, 0, 0.2f},
        {0.2, 0.8, 127, 0.8f},
        {0.2, 0.8, 64, 0.2f + 0.6f * 64.0f / 127.0f}, // about 0.502
        {0.8, 0.2, 0, 0.8f},                          // reversed: runs backwards
        {0.8, 0.2, 127, 0.2f},
        {0.8, 0.2, 64, 0.8f - 0.6f * 64.0f / 127.0f},
        {0.0, 1.0, 1, 1.0f / 127.0f},
    };
    for (auto const& c : cases)
    {
        // Each case gets its own bridge, so no binding or parameter value carries over from the
        // one before.
        MidiBridge bridge;
        bridge.bind("{\"CC\":[" + element(7, "Level", c.min, c.max) + "]}", true);
        bridge.app.onMidiMessage(cc(7, c.controllerValue));
        EXPECT_NEAR(bridge.value(level), c.expected, 1.0e-6f) << c.min << ".." << c.max << " cc " << c.controllerValue;
        // The bridge's parameter listener stored it in the program as well.
        EXPECT_NEAR(bridge.program().getParameterValue(level), c.expected, 1.0e-6f);
    }
}

TEST(MidiDispatch, EveryBindingOfAControllerIsSetAndOtherControllersDoNothing)
{
    MidiBridge bridge;
    // Level has its ends reversed, so the single value 127 has to drive Gain to 1, Level to 0 and
    // Delay to the top of its half range.
    bridge.bind("{\"CC\":[" + element(20, "Gain", 0, 1) + "," + element(20, "Level", 1, 0) + ","
                    + element(20, "Delay", 0.5, 1) + "]}",
                false);
    bridge.app.onMidiMessage(cc(20, 127));
    EXPECT_FLOAT_EQ(bridge.value(gain), 1.0f);
    EXPECT_FLOAT_EQ(bridge.value(level), 0.0f);
    EXPECT_FLOAT_EQ(bridge.value(delay), 1.0f);

    bridge.app.clearCalls();
    bridge.app.onMidiMessage(cc(21, 127));
    // The program change and the note carry the bound number 20 on purpose: the message type has
    // to match as well as the number.
    bridge.app.onMidiMessage(pc(20));
    bridge.app.onMidiMessage(juce::MidiMessage::noteOn(1, 20, 1.0f));
    EXPECT_TRUE(bridge.app.parameterCalls.empty());
    EXPECT_EQ(bridge.runPosted(), 0);
}

TEST(MidiDispatch, ProgramChangeTogglesBetweenTheEndsOfItsRange)
{
    // The first message goes to the larger end unless the value is already beyond it, and the
    // second goes to the other end. With 0.6 and 0.2 from a start of 0.3, the value moves to 0.6
    // and then to 0.2.
    struct Case
    {
        double min, max;
        float start, first, second;
    } const cases[] = {
        {0.0, 1.0, 0.3f, 1.0f, 0.0f},
        {0.6, 0.2, 0.3f, 0.6f, 0.2f}, // the ends, whichever way round they are given
        {0.2, 0.6, 0.9f, 0.2f, 0.6f}, // already beyond the top end: goes down first
    };
    for (auto const& c : cases)
    {
        MidiBridge bridge;
        bridge.bind("{\"PC\":[" + element(5, "Level", c.min, c.max) + "]}", true);
        bridge.set(level, c.start);
        bridge.app.onMidiMessage(pc(5));
        EXPECT_NEAR(bridge.value(level), c.first, 1.0e-6f) << c.min << ".." << c.max;
        bridge.app.onMidiMessage(pc(5));
        EXPECT_NEAR(bridge.value(level), c.second, 1.0e-6f) << c.min << ".." << c.max;
    }
}

TEST(MidiDispatch, PresetBindingHidesTheGlobalOnesOfItsNumber)
{
    MidiBridge bridge;
    // Controller 11 is bound in both scopes but to different parameters, so the parameter that
    // moves tells which scope was used. Controller 12 is bound globally only.
    bridge.bind("{\"CC\":[" + element(11, "Gain", 0, 1) + "," + element(12, "Delay", 0, 1) + "]}", false);
    bridge.bind("{\"CC\":[" + element(11, "Level", 0, 1) + "]}", true);
    bridge.set(gain, 0.5f);

    bridge.app.onMidiMessage(cc(11, 127));
    EXPECT_FLOAT_EQ(bridge.value(level), 1.0f);
    EXPECT_FLOAT_EQ(bridge.value(gain), 0.5f);
    bridge.app.onMidiMessage(cc(12, 127)); // other numbers keep their global bindings
    EXPECT_FLOAT_EQ(bridge.value(delay), 1.0f);

    // Once the preset binding is gone the global one of controller 11 applies again. Sending 0
    // makes both results visible: Gain drops from 0.5, and Level would leave 1 if its removed
    // binding still acted.
    bridge.handler->removePresetBinding(level, MidiMessageReference{MidiMessageType::ControlChange, 11});
    bridge.app.onMidiMessage(cc(11, 0));
    EXPECT_FLOAT_EQ(bridge.value(gain), 0.0f);
    EXPECT_FLOAT_EQ(bridge.value(level), 1.0f);
}

TEST(MidiDispatch, BindingsToNoHostParameterAreSkipped)
{
    MidiBridge bridge;
    // Learnt for an index the host does not have (a stale binding), beside a real one.
    bridge.app.enableMidiLearn(MidiBinding::Type::Preset, 50, 0.0f, 1.0f, Variant(), false, nullptr);
    // The binding is learnt because JSON elements name their target by text, while learning takes
    // a bare index. The commit only posts the result, so runPosted is needed to store it before
    // the next learning starts.
    bridge.app.commitMidiLearn(cc(30, 1), true);
    bridge.runPosted();
    bridge.app.enableMidiLearn(MidiBinding::Type::Preset, gain, 0.0f, 1.0f, Variant(), false, nullptr);
    bridge.app.commitMidiLearn(cc(30, 1), true);
    bridge.runPosted();
    // This one has the tap flag set, so each later message on controller 30 posts one tap call,
    // which is the single call expected from runPosted in the loop.
    bridge.app.enableMidiLearn(MidiBinding::Type::Preset, -7, 0.0f, 1.0f, Variant(), true, nullptr);
    bridge.app.commitMidiLearn(cc(30, 1), true);
    bridge.runPosted();
    ASSERT_EQ(bridge.handler->getCCBindings(30).size(), 3);

    // Three taps, a series the history accepts: the tap binding still sets nothing.
    long long const t = freshTapSeries();
    for (int k = 0; k < 3; ++k)
    {
        bridge.app.tapTime = t + 500 * k;
        bridge.app.onMidiMessage(cc(30, 127));
        EXPECT_EQ(bridge.runPosted(), 1);
    }
    EXPECT_FLOAT_EQ(bridge.value(gain), 1.0f);
    // Three messages give three hook calls, all from the Gain binding. Neither index 50 nor index
    // -7 may add one.
    ASSERT_EQ(bridge.app.parameterCalls.size(), 3u);
    for (auto const& call : bridge.app.parameterCalls)
        EXPECT_EQ(call.index, gain);
}

TEST(MidiDispatch, WithoutAHandlerNothingHappens)
{
    // A plain TestApplication is used because the bridge fixture registers a handler in its
    // constructor.
    TestApplication app;
    app.clearCalls();
    float const before = app.getParameters()[gain]->getValue();

    app.enableMidiLearn(MidiBinding::Type::Preset, gain, 0.0f, 1.0f, Variant(), false, nullptr);
    MidiLearnRequest request;
    request.data.parameterIndex = gain;
    app.onMidiLearn(request);
    app.commitMidiLearn(cc(1, 127), true);
    app.onMidiMessage(cc(1, 127));
    app.onMidiMessage(pc(1));
    // Without a handler no message can be matched to a binding, so the special binding is built by
    // hand and passed straight to the method that would receive it.
    MidiBinding next(MidiBinding::Type::Preset, MidiBinding::SpecialParameterId::PresetNext,
                     MidiMessageType::ControlChange, 1, 0.0f, 1.0f, Variant(), false);
    app.onMidiMessageSpecialBinding(next);
    app.postMidiTap(MidiBinding(), 0);
    app.onPresetMidiBindingChanged(nullptr, next, Tavrel::MidiBindingChangeType::Learnt);
    app.disableMidiLearn();

    // Every entry point above must return without queueing work, touching a parameter or changing
    // the program.
    EXPECT_EQ(app.processPostedMidiCalls(), 0);
    EXPECT_EQ(app.getMidiLearnHandler(), nullptr);
    EXPECT_TRUE(app.parameterCalls.empty());
    EXPECT_EQ(app.programChanges, 0);
    EXPECT_FLOAT_EQ(app.getParameters()[gain]->getValue(), before);
}

//======================================================================================================
namespace
{
/** The bridge's current bank becomes one of `count` programs, "Default" then "P1", "P2" ... */
void makeBankOf(MidiBridge& bridge, int count)
{
    ProgramBank& bank = bridge.app.getProgramBanks().getDefaultProgramBank();
    // Counting starts at 1 because the bank already holds its default program; P1 therefore lands
    // at index 1, which the tests rely on when they compare indices.
    for (int i = 1; i < count; ++i)
    {
        Program p = Program::buildFromPrototype(String(("P" + std::to_string(i)).c_str()), bank.getPrototypeProgram());
        // The fixture registers the bindings entry on the program that is current when it is
        // built, so each program added here needs an entry of its own.
        p.registerMetadata(MidiLearnHandler::presetBindingsMetadataKey, Variant());
        bank.addProgram(p, false);
    }
    // A fatal assertion in a helper ends the helper only, and the calling test carries on after
    // the recorded failure.
    ASSERT_EQ(bank.size(), count);
}
} // namespace

TEST(MidiDispatch, PresetNextAndPreviousWrapAroundTheBank)
{
    // The bank holds five programs, indices 0 to 4, so Next from 4 wraps to 0 and Previous from 0
    // wraps to 4. The controller value plays no part: a value of 0 steps just like 127.
    struct Case
    {
        char const* target;
        int start;
        std::vector<int> values; // one control change each
        int expected;
    } const cases[] = {
        {"Preset - Next", 4, {127}, 0},
        {"Preset - Next", 1, {127}, 2},
        {"Preset - Previous", 0, {127}, 4},
        {"Preset - Previous", 3, {0}, 2},
        // A footswitch sending 127 on press and 0 on release advances twice.
        {"Preset - Next", 0, {127, 0}, 2},
    };
    for (auto const& c : cases)
    {
        MidiBridge bridge;
        makeBankOf(bridge, 5);
        bridge.app.setCurrentProgram(c.start, false);
        bridge.bind("{\"CC\":[" + element(64, c.target, 0, 1) + "]}", false);
        bridge.app.clearCalls();

        for (int v : c.values)
            bridge.app.onMidiMessage(cc(64, v));
        // Dispatch merely queues the switch, so the index must not move until the posted calls are
        // run.
        EXPECT_EQ(bridge.programIndex(), c.start) << "runs on the message thread only";
        EXPECT_EQ(bridge.runPosted(), static_cast<int>(c.values.size()));
        EXPECT_EQ(bridge.programIndex(), c.expected) << c.target << " from " << c.start;
        EXPECT_EQ(bridge.app.programChanges, static_cast<int>(c.values.size()));
    }
}

TEST(MidiDispatch, LeavingAProgramDiscardsItsEditsAndABankOfOneKeepsThem)
{
    {
        MidiBridge bridge;
        makeBankOf(bridge, 2);
        bridge.bind("{\"CC\":[" + element(64, "Preset - Next", 0, 1) + "]}", false);
        // Read before the edit, because program 0 has to show this value again after it has been
        // left.
        float const stored = bridge.program().getParameterValue(gain);
        bridge.set(gain, 0.9f);
        bridge.app.onMidiMessage(cc(64, 127));
        bridge.runPosted();
        ASSERT_EQ(bridge.programIndex(), 1);
        // Program 0 is looked up by index, since program() now returns the program that was
        // switched to.
        EXPECT_FLOAT_EQ(bridge.app.getProgramBanks().getDefaultProgramBank().getProgram(0).getParameterValue(gain),
                        stored);
    }
    // With one program, stepping either way leads back to the same index. The call is still posted
    // and run, but it must not load the program again, as that would throw away the edit to 0.9.
    for (char const* target : {"Preset - Next", "Preset - Previous"})
    {
        MidiBridge bridge;
        bridge.bind("{\"CC\":[" + element(64, target, 0, 1) + "]}", false);
        bridge.set(gain, 0.9f);
        bridge.app.clearCalls();
        bridge.app.onMidiMessage(cc(64, 127));
        EXPECT_EQ(bridge.runPosted(), 1);
        EXPECT_EQ(bridge.programIndex(), 0) << target;
        EXPECT_EQ(bridge.app.programChanges, 0) << target;
        EXPECT_FLOAT_EQ(bridge.program().getParameterValue(gain), 0.9f) << target;
        EXPECT_TRUE(bridge.app.parameterCalls.empty()) << target;
    }
}

TEST(MidiDispatch, SpecialTargetsWinOverTheTapFlag)
{
    MidiBridge bridge;
    makeBankOf(bridge, 3);
    // The last argument sets the tap flag on a preset target. A single tap sets nothing, so
    // reaching index 1 proves that the message was handled as Next.
    bridge.bind("{\"CC\":[" + element(64, "Preset - Next", 0, 1, true) + "]}", false);
    bridge.app.tapTime = freshTapSeries();
    bridge.app.onMidiMessage(cc(64, 127));
    bridge.runPosted();
    EXPECT_EQ(bridge.programIndex(), 1);
}

TEST(MidiDispatch, UserSelectedPresetChoosesBankAndProgramByName)
{
    MidiBridge bridge;
    ProgramBank live("Live", bridge.app.getProgramBanks().getDefaultProgramBank().getPrototypeProgram(),
                     &TestApplication::sharedProperties());
    for (char const* name : {"Verse", "Chorus", "Bridge"})
        live.addProgram(Program::buildFromPrototype(name, live.getPrototypeProgram()), false);
    bridge.app.getProgramBanks().addProgramBank(live, false);
    // Both indices are looked up after the bank was added, so they describe the list as it stands
    // for the rest of the test.
    int const liveIndex = bridge.app.getProgramBanks().getProgramBankIndex("Live");
    int const factoryIndex = bridge.app.getProgramBanks().getDefaultProgramBankIndex();
    ASSERT_NE(liveIndex, factoryIndex);

    // Number 1 spells its names in another letter case and must still find Chorus in Live. Number
    // 2 is valid until Bridge is removed further down. Numbers 3 and 4 name a missing preset and a
    // missing bank, 5 has a number for a name, 6 has no preset, and 7 is an array instead of an
    // object. Number 8 is valid and is used last.
    bridge.bind("{\"PC\":[" + element(1, "Preset - User selected", 0, 1, false, R"({"Bank":"live","Preset":"CHORUS"})")
                    + "," + element(2, "Preset - User selected", 0, 1, false, R"({"Bank":"Live","Preset":"Bridge"})")
                    + "," + element(3, "Preset - User selected", 0, 1, false, R"({"Bank":"Live","Preset":"Outro"})")
                    + "," + element(4, "Preset - User selected", 0, 1, false, R"({"Bank":"Studio","Preset":"Verse"})")
                    + "," + element(5, "Preset - User selected", 0, 1, false, R"({"Bank":"Live","Preset":7})") + ","
                    + element(6, "Preset - User selected", 0, 1, false, R"({"Bank":"Live"})") + ","
                    + element(7, "Preset - User selected", 0, 1, false, R"(["Live","Verse"])") + ","
                    + element(8, "Preset - User selected", 0, 1, false, R"({"Bank":"Live","Preset":"Verse"})") + "]}",
                false);

    // The edits of the program being left are discarded.
    float const stored = bridge.program().getParameterValue(gain);
    bridge.set(gain, 0.95f);
    // program() follows the current bank, so after the switch it returns a different program. The
    // pointer keeps hold of the one being left.
    Program* const left = &bridge.program();
    bridge.app.onMidiMessage(pc(1));
    bridge.runPosted();
    EXPECT_EQ(bridge.app.getProgramBanks().getDefaultProgramBankIndex(), liveIndex);
    EXPECT_TRUE(bridge.program().getName().equals("Chorus"));
    EXPECT_FLOAT_EQ(left->getParameterValue(gain), stored);

    // The current program again: loaded anyway.
    bridge.app.clearCalls();
    bridge.app.onMidiMessage(pc(1));
    bridge.runPosted();
    // Stepping in a bank of one makes no program change, but selecting the current preset by name
    // counts as a load.
    EXPECT_EQ(bridge.app.programChanges, 1);

    // A preset deleted since it was bound, a missing preset or bank, or data of the wrong form:
    // nothing happens.
    bridge.app.getProgramBanks()[liveIndex].removeProgram(
        bridge.app.getProgramBanks()[liveIndex].getProgramIndex("Bridge"));
    // An edit that is not stored serves as a marker: if one of the six messages loaded a program,
    // Chorus included, the 0.7 would be discarded.
    bridge.set(level, 0.7f);
    bridge.app.clearCalls();
    for (int number : {2, 3, 4, 5, 6, 7})
        bridge.app.onMidiMessage(pc(number));
    // All six messages are queued, so their targets are refused only when the calls run and not
    // during dispatch.
    EXPECT_EQ(bridge.runPosted(), 6);
    EXPECT_EQ(bridge.app.programChanges, 0);
    EXPECT_TRUE(bridge.program().getName().equals("Chorus"));
    EXPECT_FLOAT_EQ(bridge.program().getParameterValue(level), 0.7f);

    // A valid selection still works after the six refused ones.
    bridge.app.onMidiMessage(pc(8));
    bridge.runPosted();
    EXPECT_TRUE(bridge.program().getName().equals("Verse"));
}

//======================================================================================================
TEST(MidiDispatch, TapsSetTheParameterFromTheirMeanInterval)
{
    MidiBridge bridge;
    // For a tap binding Min and Max are tap intervals in milliseconds and not parameter values.
    // Taps 500 ms apart in a range of 0 to 2000 give 500 / 2000 = 0.25.
    bridge.bind("{\"CC\":[" + element(80, "Delay", 0, 2000, true) + "]}", true);
    long long const t = freshTapSeries();
    auto tapAt = [&](long long time) {
        bridge.app.tapTime = time;
        bridge.app.onMidiMessage(cc(80, 127));
        EXPECT_EQ(bridge.runPosted(), 1);
    };

    // 0.9 is far from the expected 0.25, so the parameter cannot appear to be right before the
    // third tap has set it. clearCalls then removes the hook call made by this line.
    bridge.set(delay, 0.9f);
    bridge.app.clearCalls();
    tapAt(t);
    tapAt(t + 500);
    EXPECT_TRUE(bridge.app.parameterCalls.empty()) << "two taps make no series";
    tapAt(t + 1000);
    EXPECT_NEAR(bridge.value(delay), 0.25f, 1.0e-6f);

    bridge.set(delay, 0.9f);
    bridge.app.clearCalls();
    tapAt(t + 5000); // 4 s later: a new series starts
    tapAt(t + 5500);
    EXPECT_TRUE(bridge.app.parameterCalls.empty());
    // The new series is t + 5000, t + 5500 and t + 6000, with a mean of 500 ms. Had the pause of 4
    // seconds been averaged in, the result would be well above 0.25.
    tapAt(t + 6000);
    EXPECT_NEAR(bridge.value(delay), 0.25f, 1.0e-6f);
}

TEST(MidiDispatch, TapIntervalsOutsideTheRangeGiveItsEnds)
{
    // The expected value is (interval - min) / (max - min), held between 0 and 1. An interval of
    // 500 in 100 to 900 gives 400 / 800 = 0.5, while in 0 to 400 it gives 1.25, which is cut to 1.
    struct Case
    {
        double min, max;
        long long spacing;
        float expected;
    } const cases[] = {
        {600, 2000, 500, 0.0f},                        // faster than the minimum
        {0, 400, 500, 1.0f},                           // slower than the maximum
        {100, 900, 500, 0.5f},  {500, 500, 500, 0.0f}, // an empty range never divides by zero
        {0, 6000, 3000, 0.5f},                         // 3000 ms apart is still one series
    };
    for (auto const& c : cases)
    {
        MidiBridge bridge;
        bridge.bind("{\"CC\":[" + element(81, "Level", c.min, c.max, true) + "]}", false);
        bridge.set(level, 0.3f);
        bridge.app.clearCalls();
        long long const t = freshTapSeries();
        for (int k = 0; k < 3; ++k)
        {
            bridge.app.tapTime = t + k * c.spacing;
            bridge.app.onMidiMessage(cc(81, 1));
            bridge.runPosted();
        }
        // Three taps must produce exactly one hook call, the one for the third tap. The count also
        // catches a case in which the value was never set at all.
        ASSERT_EQ(bridge.app.parameterCalls.size(), 1u) << c.min << ".." << c.max << " every " << c.spacing;
        EXPECT_NEAR(bridge.value(level), c.expected, 1.0e-6f) << c.min << ".." << c.max << " every " << c.spacing;
    }
}

//======================================================================================================
TEST(MidiDispatch, LearningIgnoresANoteAndBindsTheNextControlChange)
{
    MidiBridge bridge;
    float const before = bridge.value(level);
    bridge.app.enableMidiLearn(MidiBinding::Type::Preset, level, 0.0f, 1.0f, Variant(), false, nullptr);
    // A note cannot be bound, so learning has to stay armed after this block and number 60 must
    // remain without a binding.
    bridge.block({juce::MidiMessage::noteOn(1, 60, 0.8f)});
    EXPECT_TRUE(bridge.handler->isLearning());
    bridge.runPosted();
    EXPECT_FALSE(bridge.handler->hasCCBinding(60));

    bridge.block({cc(74, 100)});
    // Learning ends as soon as the block is processed, but the binding is stored only by the
    // posted call. That is why the binding is absent before runPosted and present after it.
    EXPECT_FALSE(bridge.handler->isLearning());
    EXPECT_FALSE(bridge.handler->hasCCBinding(74)) << "stored on the message thread";
    bridge.runPosted();
    auto const learnt =
        bridge.handler->getBinding(MidiBinding::Type::Preset, MidiMessageType::ControlChange, level, 74);
    ASSERT_TRUE(learnt.has_value());
    EXPECT_FLOAT_EQ(bridge.value(level), before) << "the learning message itself is not dispatched";

    // The change reached the current program's bindings entry.
    Variant const& entry = bridge.program().getMetadataValue(MidiLearnHandler::presetBindingsMetadataKey);
    // The fixture registered this entry with an empty Variant, so finding an object there means
    // that the learnt binding was written to it.
    ASSERT_TRUE(entry.isObject());
    EXPECT_TRUE(entry.objectValue().contains("CC"));

    // The same controller now goes through the stored binding: 127 in the range 0 to 1 sets Level
    // to 1.
    bridge.block({cc(74, 127)});
    EXPECT_FLOAT_EQ(bridge.value(level), 1.0f);
}

TEST(MidiDispatch, TheFirstControlChangeOfABlockEndsLearningAndTheRestIsDispatched)
{
    MidiBridge bridge;
    bridge.bind("{\"CC\":[" + element(2, "Gain", 0, 1) + "]}", false);
    // Gain starts at 0 so that the second message of the block, controller 2 at 127, visibly moves
    // it to 1.
    bridge.set(gain, 0.0f);
    float const levelBefore = bridge.value(level);

    // Learning is armed through a request object here, where the test before it used
    // enableMidiLearn.
    MidiLearnRequest request;
    request.type = MidiBinding::Type::Global;
    request.data.parameterIndex = level;
    bridge.app.onMidiLearn(request);
    ASSERT_TRUE(bridge.handler->isLearning());
    // Controller 1 is taken by learning and sets nothing, while controller 2 in the same block
    // already goes through its existing binding.
    bridge.block({cc(1, 10), cc(2, 127)});
    bridge.runPosted();

    EXPECT_TRUE(
        bridge.handler->getBinding(MidiBinding::Type::Global, MidiMessageType::ControlChange, level, 1).has_value());
    EXPECT_FLOAT_EQ(bridge.value(gain), 1.0f);
    EXPECT_FLOAT_EQ(bridge.value(level), levelBefore);
    EXPECT_TRUE(bridge.handler->getGlobalBindingsFile().existsAsFile()) << "global learning writes the file";

    // A program change ends learning the same way.
    bridge.app.enableMidiLearn(MidiBinding::Type::Preset, mode, 0.0f, 1.0f, Variant(), false, nullptr);
    // Program change 9 is learnt for the mode, and the control change after it is dispatched as
    // usual, returning Gain from 1 to 0.
    bridge.block({pc(9), cc(2, 0)});
    bridge.runPosted();
    EXPECT_TRUE(
        bridge.handler->getBinding(MidiBinding::Type::Preset, MidiMessageType::ProgramChange, mode, 9).has_value());
    EXPECT_FLOAT_EQ(bridge.value(gain), 0.0f);
}

TEST(MidiDispatch, LearnRequestsOfOtherScopesAndDisablingArmNothing)
{
    MidiBridge bridge;
    MidiLearnRequest request;
    // Type 2 is expected to be taken as neither the preset nor the global scope, so the request
    // must not arm learning.
    request.type = 2;
    request.data.parameterIndex = gain;
    bridge.app.onMidiLearn(request);
    EXPECT_FALSE(bridge.handler->isLearning());

    bridge.app.enableMidiLearn(MidiBinding::Type::Preset, gain, 0.0f, 1.0f, Variant(), false, nullptr);
    // Disabling comes before the block, so controller 5 finds nothing armed and stays unbound even
    // after the posted calls have run.
    bridge.app.disableMidiLearn();
    bridge.block({cc(5, 64)});
    bridge.runPosted();
    EXPECT_FALSE(bridge.handler->hasCCBinding(5));
}

TEST(MidiDispatch, PresetBindingChangesAreCopiedIntoTheCurrentProgram)
{
    MidiBridge bridge;
    bridge.bind("{\"CC\":[" + element(11, "Gain", 0, 1) + "]}", true);
    // Changing a stored binding has to update the program's entry just as learning does. No posted
    // call is run in between, so the copy is expected at once.
    bridge.handler->setPresetBindingMaxValue(gain, 0.5f);
    Variant const& entry = bridge.program().getMetadataValue(MidiLearnHandler::presetBindingsMetadataKey);
    ASSERT_TRUE(entry.isObject());
    MidiBridge copy; // the entry, read back, gives the changed binding
    ASSERT_TRUE(copy.handler->importPresetBindingsFromJSON(entry).wasOk());
    auto const binding = copy.handler->getBinding(MidiBinding::Type::Preset, MidiMessageType::ControlChange, gain, 11);
    ASSERT_TRUE(binding.has_value());
    EXPECT_FLOAT_EQ(binding->max, 0.5f);

    // Another broadcaster's notice changes nothing.
    Tavrel::MidiBindingChangeBroadcaster other;
    // The entry is replaced by a string, since copying the bindings would put an object there.
    // Finding the string again shows that the notice from the other broadcaster was ignored.
    bridge.program().setMetadataValue(MidiLearnHandler::presetBindingsMetadataKey, Variant("untouched"));
    bridge.app.onPresetMidiBindingChanged(&other, *binding, Tavrel::MidiBindingChangeType::Learnt);
    EXPECT_TRUE(bridge.program().getMetadataValue(MidiLearnHandler::presetBindingsMetadataKey).isString());
}

TEST(MidiDispatch, PostedCallsRunInOrderOnTheMessageThreadAndNeverAfterTheBridge)
{
    {
        MidiBridge bridge;
        makeBankOf(bridge, 5);
        // P2 sits at index 2, which makes each order of the three messages end differently:
        // running both Next calls first would end at 2, and running them both last would end at 4.
        bridge.bind("{\"CC\":[" + element(64, "Preset - Next", 0, 1) + ","
                        + element(65, "Preset - User selected", 0, 1, false, R"({"Bank":"Factory","Preset":"P2"})")
                        + "]}",
                    false);
        bridge.app.setCurrentProgram(4, false);
        bridge.app.clearCalls();
        bridge.app.prepareToPlay(48000.0, 32); // blocks (which post) run only once prepared
        // In posting order 4 → 0 → 2 → 3; any other order ends elsewhere.
        bridge.app.onMidiMessage(cc(64, 1));
        bridge.app.onMidiMessage(cc(65, 1));
        bridge.app.onMidiMessage(cc(64, 1));
        // Run on the message thread, which the first posted call wakes.
        for (int i = 0; i < 200 && bridge.app.programChanges < 3; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        // The loop above waits in steps of 10 ms, up to 200 times, and stops early once three
        // changes were counted. The posted calls have to run from the message loop alone, without
        // runPosted.
        EXPECT_EQ(bridge.app.programChanges, 3);
        EXPECT_EQ(bridge.programIndex(), 3);
        EXPECT_EQ(bridge.runPosted(), 0) << "each call runs once";

        // A call still queued when the bridge goes is dropped with it.
        bridge.app.onMidiMessage(cc(64, 1));
    }
    // Lets a wake-up that is still pending be delivered after the bridge was destroyed. It must
    // find nothing left to call.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

TEST(MidiDispatch, AFullQueueDropsTheLaterCallsAndTakesNewOnesOnceRun)
{
    MidiBridge bridge;
    makeBankOf(bridge, 2);
    bridge.bind("{\"CC\":[" + element(64, "Preset - Next", 0, 1) + "]}", false);
    bridge.app.clearCalls();
    // The queue is expected to hold one call fewer than its capacity constant.
    int const held = Tavrel::juce_ext::AudioApplication::postedMidiCallCapacity - 1;

    // Nothing runs the queue during this loop, so it fills up: the first `held` calls are kept and
    // the last ten are dropped.
    for (int i = 0; i < held + 10; ++i)
        bridge.app.onMidiMessage(cc(64, 127));
    EXPECT_EQ(bridge.runPosted(), held);
    EXPECT_EQ(bridge.app.programChanges, held);
    // In a bank of two each Next flips the index between 0 and 1, so it ends at the number of
    // calls that ran, modulo 2.
    EXPECT_EQ(bridge.programIndex(), held % 2);

    // Running the queue freed its places, so a new message is accepted and makes one more step.
    bridge.app.onMidiMessage(cc(64, 127));
    EXPECT_EQ(bridge.runPosted(), 1);
    EXPECT_EQ(bridge.programIndex(), (held + 1) % 2);
}
