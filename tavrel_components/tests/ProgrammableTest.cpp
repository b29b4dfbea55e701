// Under test: ProgrammableComponent.
// The programmable component: the order of lock, veto, hooks, store and listeners; which program
// each query reads; defaults, flags and ranges in both programs; loading whole programs.

#include "tavrel_components/programs/ProgrammableComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Tavrel::Program;
using Tavrel::ProgrammableComponent;
using Tavrel::Range;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

using Flags = Tavrel::ParametricComponent::Flags;
using Log = std::vector<std::string>;

/** A small model that records every veto, hook and listener call with what the current program
    held at that moment. Its metadata keys are declared the way every model declares them. */
class ProbeModel : public ProgrammableComponent
{
public:
    // The keys and values are declared here and defined below the class, so tests and model refer
    // to the same String objects instead of repeating literals.
    struct Metadata
    {
        static String const Mode;
        struct Value
        {
            static String const Clean;
            static String const Drive;
        };
    };

    // Registers two parameters and two metadata entries. With the default count of six, indices 2
    // to 5 keep the component's placeholders, and several tests rely on their default of 0.5. A
    // smaller count than two would leave no slot for Tone, because registering past the end adds
    // nothing.
    explicit ProbeModel(int count = 6) : ProgrammableComponent("Probe", count)
    {
        // Parameter values are stored normalised: 0.5 in the range 0 to 10 stands for a physical
        // 5.0.
        registerParameter(0, "Gain", 0.5f, Range<float>(0.0f, 10.0f));
        registerParameter(1, "Tone", 0.25f, Range<float>());
        registerMetadata(Metadata::Mode, Variant(Metadata::Value::Clean));
        registerMetadata("Level", Variant(3));
    }

    // The component asks for flags through this virtual method when it checks the lock, which is
    // what the "lock" entry marks. A test that calls the getter itself adds the same entry, so it
    // has to clear the log before comparing.
    std::uint64_t getParameterFlags(int index) const override
    {
        log.push_back("lock " + std::to_string(index));
        return ProgrammableComponent::getParameterFlags(index);
    }

    std::uint64_t getMetadataFlags(String const& key) const override
    {
        log.push_back("lock " + key.toStdString());
        return ProgrammableComponent::getMetadataFlags(key);
    }

    // Refuses a single index and accepts the rest whatever the value is. The base class is not
    // asked, unlike in the metadata veto below.
    bool onParameterValueChangeRequested(int index, float value) const override
    {
        log.push_back("veto " + std::to_string(index));
        return index != refusedIndex;
    }

    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override
    {
        log.push_back("veto " + key.toStdString());
        // The message and the code 7 differ from those of the lock refusal, so a test can tell
        // that the model's own Result reaches the caller unchanged.
        if (key.equals(refusedKey))
            return Result(false, "Refused by the model", 7);
        return ProgrammableComponent::onMetadataValueChangeRequested(key, value);
    }

    // Keeps the old value for onParameterValueChange, which compares it with the new one to work
    // out whether a store took place in between.
    void onParameterValueAboutToChange(int index, float value) override
    {
        storedBefore = getProgram().getParameterValue(index);
        announced = true;
        log.push_back("about " + std::to_string(index));
    }

    // Infers the store step, since the program has no hook of its own for it. Going from 0.25 to
    // 0.75 logs "store" and then "change"; writing 0.25 over 0.25 logs just "change". A change
    // that no about-to-change hook announced, as when a whole program is copied in, logs no
    // "store" either.
    void onParameterValueChange(int index, float value) override
    {
        // The store lies between the two hooks: the value is in the program now.
        if (announced && getProgram().getParameterValue(index) == value && !(storedBefore == value))
            log.push_back("store " + std::to_string(index));
        // Cleared so that a later unannounced change is not compared with a value left over from
        // this one.
        announced = false;
        log.push_back("change " + std::to_string(index));
    }

    // Metadata counterpart of the parameter hook: the old value is kept here and compared in
    // onMetadataValueChange.
    void onMetadataValueAboutToChange(String const& key, Variant const& value) override
    {
        metadataBefore = getMetadataValue(key);
        announced = true;
        log.push_back("about " + key.toStdString());
    }

    // Logs "store" under the same three conditions as for parameters: the change was announced,
    // the program now holds the new value, and the old value was different.
    void onMetadataValueChange(String const& key, Variant const& value) override
    {
        if (announced && getMetadataValue(key) == value && metadataBefore != value)
            log.push_back("store " + key.toStdString());
        announced = false;
        log.push_back("change " + key.toStdString());
    }

    // The definition hooks below log one entry each and leave the announced flag alone, so they do
    // not disturb the store detection.
    void onParameterDefaultValueChange(int index, float) override { log.push_back("default " + std::to_string(index)); }
    void onParameterRangeChange(int index, Range<float> const&) override
    {
        log.push_back("range " + std::to_string(index));
    }
    void onParameterFlagsChange(int index, std::uint64_t) override { log.push_back("flags " + std::to_string(index)); }
    void onCurrentParametersSetAsDefaultValue() override { log.push_back("defaults"); }
    void onMetadataFlagsChange(String const& key, std::uint64_t) override
    {
        log.push_back("flags " + key.toStdString());
    }

    // Gives tests a writable prototype, so that they can change it directly without passing the
    // component's veto and hooks.
    Program& prototype() { return getEditablePrototypeProgram(); }

    // Mutable because the lock and veto overrides are const but still have to record their call.
    mutable Log log;
    // No valid index is -1, so by default no parameter is refused.
    int refusedIndex = -1;
    String refusedKey;

private:
    // What the current program held when the about-to-change hook ran.
    bool announced = false;
    // One slot serves all parameters, so it is meaningful just between the two hooks of a single
    // change. A hook that set another parameter in between would overwrite it.
    float storedBefore = 0.0f;
    Variant metadataBefore;
};

// Within this file, statics are constructed in order of definition, and the ProbeModel constructor
// reads these. A ProbeModel at namespace scope would have to be defined after them.
String const ProbeModel::Metadata::Mode("Mode");
String const ProbeModel::Metadata::Value::Clean("Clean");
String const ProbeModel::Metadata::Value::Drive("Drive");

// Writes into a log owned by someone else, which must outlive it. Given the model's own log, its
// entries interleave with the hooks and prove the order; given a separate log, they can be checked
// without the hooks.
class RecordingListener : public ProgrammableComponent::ParameterChangeListener
{
public:
    // The tag tells several listeners apart when they share one log.
    explicit RecordingListener(Log& target, std::string tag = "listener") : log(target), name(std::move(tag)) {}

    void onListenedParameterValueChange(ProgrammableComponent const* component, int index, float value) override
    {
        lastComponent = component;
        log.push_back(name + " " + std::to_string(index));
    }

    void onListenedMetadataValueChange(ProgrammableComponent const* component, String const& key,
                                       Variant const&) override
    {
        lastComponent = component;
        log.push_back(name + " " + key.toStdString());
    }

    Log& log;
    std::string name;
    ProgrammableComponent const* lastComponent = nullptr;
};

TEST(ProgrammableConstruction, BothProgramsStartWithPlaceholders)
{
    // The plain component is used instead of ProbeModel, so nothing is registered and the
    // placeholders stay visible.
    ProgrammableComponent c("Amp", 4);
    EXPECT_TRUE(c.getName().equals("Amp"));
    EXPECT_EQ(c.getNumParameters(), 4);
    EXPECT_TRUE(c.getParameterName(3).equals("Parameter 3"));
    EXPECT_EQ(c.getParameterDefaultValue(3), 0.5f);
    EXPECT_EQ(c.getParameterValue(3), 0.5f);
    // The cast gives both pointers the same type. Without it the braced list would mix Program*
    // and Program const*, and its element type could not be deduced.
    for (Program const* p : {static_cast<Program const*>(&c.getProgram()), &c.getPrototypeProgram()})
    {
        EXPECT_TRUE(p->getName().equals("Default"));
        EXPECT_TRUE(p->getModel().equals("Amp"));
        EXPECT_TRUE(p->getAuthor().isNull());
        EXPECT_EQ(p->getNumParameters(), 4);
    }
    EXPECT_EQ(c.getNumParameterChangeListeners(), 0);
}

TEST(ProgrammableOrder, AParameterChangeRunsLockVetoAboutStoreChangeListeners)
{
    ProbeModel m;
    RecordingListener first(m.log, "first");
    RecordingListener second(m.log, "second");
    m.attachParameterChangeListener(&first);
    m.attachParameterChangeListener(&second);
    // Drops whatever was recorded during setup, so the comparison covers the one call under test.
    m.log.clear();

    EXPECT_TRUE(m.setParameterValue(1, 0.75f));
    // Listeners run after the model's own change hook and in the order they were attached. "store"
    // appears because 0.25 really became 0.75.
    EXPECT_EQ(m.log, (Log{"lock 1", "veto 1", "about 1", "store 1", "change 1", "first 1", "second 1"}));
    EXPECT_EQ(m.getParameterValue(1), 0.75f);
    EXPECT_TRUE(m.getProgram().isModified());
    EXPECT_EQ(first.lastComponent, &m);
    // Setting a value touches the current program; the prototype keeps the registered 0.25.
    EXPECT_EQ(m.getPrototypeProgram().getParameterValue(1), 0.25f);
}

TEST(ProgrammableOrder, AMetadataChangeRunsLockVetoAboutStoreChangeListeners)
{
    ProbeModel m;
    RecordingListener listener(m.log);
    m.attachParameterChangeListener(&listener);
    m.log.clear();

    Result const r = m.setMetadataValue(ProbeModel::Metadata::Mode, Variant(ProbeModel::Metadata::Value::Drive));
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.message.equals("OK"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(m.log, (Log{"lock Mode", "veto Mode", "about Mode", "store Mode", "change Mode", "listener Mode"}));
    EXPECT_EQ(m.getMetadataValue("Mode"), Variant("Drive"));
    EXPECT_TRUE(m.getProgram().isModified());
}

TEST(ProgrammableOrder, AnUnchangedValueStillRunsTheChangeHookAndListenersButIsNotModified)
{
    ProbeModel m;
    RecordingListener listener(m.log);
    m.attachParameterChangeListener(&listener);
    m.log.clear();

    // 0.25 is the registered value of Tone and is exact in binary, so the equality check holds and
    // no "store" entry is written.
    EXPECT_TRUE(m.setParameterValue(1, 0.25f));
    EXPECT_EQ(m.log, (Log{"lock 1", "veto 1", "about 1", "change 1", "listener 1"}));
    EXPECT_FALSE(m.getProgram().isModified());

    m.log.clear();
    EXPECT_TRUE(m.setMetadataValue("Level", Variant(3)).success);
    EXPECT_EQ(m.log, (Log{"lock Level", "veto Level", "about Level", "change Level", "listener Level"}));
    EXPECT_FALSE(m.getProgram().isModified());
}

TEST(ProgrammableVeto, LocksAndVetoesStopBeforeAnyHook)
{
    // The lock is checked before the veto. A locked parameter therefore logs one entry, while a
    // vetoed one logs the passed lock check and then the veto.
    struct Case
    {
        char const* what;
        bool lock;
        bool refuse;
        Log expected;
    } const cases[] = {
        {"locked", true, false, {"lock 2"}},
        {"vetoed", false, true, {"lock 2", "veto 2"}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeModel m;
        RecordingListener listener(m.log);
        m.attachParameterChangeListener(&listener);
        // Setting flags logs an entry of its own, so it has to happen before the log is cleared.
        if (c.lock)
            m.setParameterFlags(2, Flags::Locked);
        if (c.refuse)
            m.refusedIndex = 2;
        m.log.clear();
        EXPECT_FALSE(m.setParameterValue(2, 0.3f));
        EXPECT_EQ(m.log, c.expected);
        EXPECT_EQ(m.getParameterValue(2), 0.5f);
        EXPECT_FALSE(m.getProgram().isModified());
        m.log.clear();
        // The setter that takes a physical value and the unforced refresh pass the same gate: both
        // report failure and leave the 0.5 in place.
        EXPECT_FALSE(m.setParameterValueInRange(2, 0.9f));
        EXPECT_FALSE(m.refreshParameterValue(2, false, true));
        EXPECT_EQ(m.getParameterValue(2), 0.5f);
    }
}

// The second argument of refreshParameterValue forces the refresh past lock and veto, the third
// decides whether listeners are told. Lock and refusal are both set on index 2, so success shows
// that both were skipped.
TEST(ProgrammableVeto, ForcedRefreshSkipsLockAndVetoAndListenersOnRequest)
{
    ProbeModel m;
    RecordingListener listener(m.log);
    m.attachParameterChangeListener(&listener);
    m.setParameterFlags(2, Flags::Locked);
    m.refusedIndex = 2;
    m.log.clear();
    EXPECT_TRUE(m.refreshParameterValue(2, true, false));
    // A refresh writes the held value again, 0.5 over 0.5, so the hooks run but "store" does not
    // appear and the program stays unmodified.
    EXPECT_EQ(m.log, (Log{"about 2", "change 2"}));
    m.log.clear();
    EXPECT_TRUE(m.refreshParameterValue(2, true, true));
    EXPECT_EQ(m.log, (Log{"about 2", "change 2", "listener 2"}));
    EXPECT_FALSE(m.getProgram().isModified());

    // An unforced refresh on an open parameter goes through lock and veto first. Listeners are
    // requested, but none is attached to this model, so the log ends with "change 0".
    ProbeModel free;
    free.log.clear();
    EXPECT_TRUE(free.refreshParameterValue(0, false, true));
    EXPECT_EQ(free.log, (Log{"lock 0", "veto 0", "about 0", "change 0"}));
}

TEST(ProgrammableVeto, TheValueVetoGuardsDefaultsTooButTheLockDoesNot)
{
    ProbeModel m;
    m.refusedIndex = 5;
    EXPECT_FALSE(m.isParameterValueChangeAllowed(5, 0.1f));
    EXPECT_TRUE(m.isParameterValueChangeAllowed(4, 0.1f));
    // The two queries above also ran the veto and logged it, so the log is cleared before the
    // setter is checked.
    m.log.clear();
    EXPECT_FALSE(m.setParameterDefaultValue(5, 0.1f));
    EXPECT_EQ(m.log, (Log{"veto 5"}));
    EXPECT_EQ(m.getParameterDefaultValue(5), 0.5f);

    m.setParameterFlags(4, Flags::Locked);
    m.log.clear();
    EXPECT_TRUE(m.setParameterDefaultValue(4, 0.1f));
    // No "lock 4" entry: the default setter does not read the flags through the component, which
    // is why a locked parameter still takes a new default.
    EXPECT_EQ(m.log, (Log{"veto 4", "default 4"}));
    EXPECT_EQ(m.getProgram().getParameterDefaultValue(4), 0.1f);
    EXPECT_EQ(m.getPrototypeProgram().getParameterDefaultValue(4), 0.1f);
    // The prototype's value follows its default; the current value stays.
    EXPECT_EQ(m.getPrototypeProgram().getParameterValue(4), 0.1f);
    // Its value moved from 0.5 to 0.1 along with the default, which marks the prototype as
    // modified.
    EXPECT_TRUE(m.getPrototypeProgram().isModified());
    EXPECT_EQ(m.getParameterValue(4), 0.5f);
}

TEST(ProgrammableVeto, DefaultsOfAReadOnlyCurrentProgramStayButThePrototypeFollows)
{
    ProbeModel m;
    m.getProgram().setReadOnly(true);
    // The call reports success although the current program refuses the new default. The
    // component's getter reads the prototype, so it returns 0.9 while the current program still
    // says 0.25.
    EXPECT_TRUE(m.setParameterDefaultValue(1, 0.9f));
    EXPECT_EQ(m.getProgram().getParameterDefaultValue(1), 0.25f);
    EXPECT_EQ(m.getParameterDefaultValue(1), 0.9f);
}

TEST(ProgrammableVeto, LockedAndVetoedMetadata)
{
    ProbeModel m;
    RecordingListener listener(m.log);
    m.attachParameterChangeListener(&listener);

    m.log.clear();
    m.setMetadataFlags("Level", Flags::Locked);
    EXPECT_EQ(m.log, (Log{"flags Level"}));
    // Asking the programs directly adds nothing to the log; asking the component, as below, adds a
    // "lock" entry.
    EXPECT_EQ(m.getPrototypeProgram().getMetadata("Level").flags, Flags::Locked);
    EXPECT_EQ(m.getProgram().getMetadata("Level").flags, Flags::Locked);
    m.log.clear();
    EXPECT_EQ(m.getMetadataFlags("Level"), Flags::Locked);

    m.log.clear();
    Result const locked = m.setMetadataValue("Level", Variant(9));
    EXPECT_FALSE(locked.success);
    EXPECT_TRUE(locked.message.equals("Metadata locked"));
    // A lock refusal carries code 0, the same code as a successful change, so callers must test
    // the success field and not the code.
    EXPECT_EQ(locked.code, 0);
    EXPECT_EQ(m.log, (Log{"lock Level"}));
    EXPECT_EQ(m.getMetadataValue("Level"), Variant(3));

    m.refusedKey = "Mode";
    EXPECT_FALSE(m.isMetadataValueChangeAllowed("Mode", Variant("Drive")).success);
    m.log.clear();
    Result const vetoed = m.setMetadataValue("Mode", Variant("Drive"));
    EXPECT_FALSE(vetoed.success);
    EXPECT_TRUE(vetoed.message.equals("Refused by the model"));
    EXPECT_EQ(vetoed.code, 7);
    EXPECT_EQ(m.log, (Log{"lock Mode", "veto Mode"}));
    EXPECT_EQ(m.getMetadataValue("Mode"), Variant("Clean"));
}

TEST(ProgrammableListeners, AttachOnceDetachEveryOccurrence)
{
    ProbeModel m;
    // A log separate from the model's keeps the hook entries out, so the comparison shows just how
    // often each listener was called.
    Log log;
    RecordingListener listener(log);
    RecordingListener other(log, "other");
    m.attachParameterChangeListener(&listener);
    m.attachParameterChangeListener(&listener);
    // The second attach of the same listener is ignored, so one change produces one call and a
    // single detach removes it.
    EXPECT_EQ(m.getNumParameterChangeListeners(), 1);
    m.setParameterValue(0, 0.1f);
    EXPECT_EQ(log, (Log{"listener 0"}));

    m.detachParameterChangeListener(&other); // never attached: nothing happens
    m.attachParameterChangeListener(&other);
    m.detachParameterChangeListener(&listener);
    EXPECT_EQ(m.getNumParameterChangeListeners(), 1);
    log.clear();
    m.setParameterValue(0, 0.2f);
    EXPECT_EQ(log, (Log{"other 0"}));
}

TEST(ProgrammableQueries, ValuesComeFromTheCurrentProgramDefinitionsFromThePrototype)
{
    ProbeModel m;
    // Diverge the current program's definition on purpose: the prototype's must be used.
    m.getProgram().setParameterRange(0, Range<float>(0.0f, 100.0f));
    m.getProgram().setParameterFlags(1, Flags::Locked);
    m.getProgram().setParameterDefaultValue(1, 0.9f);

    EXPECT_EQ(m.getParameterRange(0), Range<float>(0.0f, 10.0f));
    EXPECT_EQ(m.getParameterFlags(1), 0u);
    EXPECT_EQ(m.getParameterDefaultValue(1), 0.25f);
    EXPECT_TRUE(m.setParameterValue(1, 0.6f)); // the prototype is not locked

    struct Case
    {
        float physical;
        float stored;
    } const cases[] = {{15.0f, 1.0f}, {-3.0f, 0.0f}, {2.5f, 0.25f}, {10.0f, 1.0f}, {0.0f, 0.0f}};
    // Values are limited to the range and then normalised with the prototype's 0 to 10. 15 becomes
    // 10 and is stored as 1.0, -3 becomes 0, and 2.5 is stored as 0.25. Had the current program's
    // 0 to 100 been used, 2.5 would be stored as 0.025.
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.physical);
        EXPECT_TRUE(m.setParameterValueInRange(0, c.physical));
        EXPECT_FLOAT_EQ(m.getParameterValue(0), c.stored);
        // Reading back gives the limited value: after 15 was set, this returns 10.
        EXPECT_FLOAT_EQ(m.getParameterValueInRange(0), c.stored * 10.0f);
    }
    // Comparing addresses shows that the component hands out the current program's own metadata,
    // not a copy.
    EXPECT_EQ(&m.getMetadata(), &m.getProgram().getMetadata());
}

TEST(ProgrammableDefinitions, RangesFlagsAndRegistrationReachBothPrograms)
{
    ProbeModel m;
    m.log.clear();
    Range<float> const range(1.0f, 2.0f, Tavrel::ScaleType::Knee, 0.5f, 0.1f);
    m.setParameterRange(3, range);
    m.setParameterFlags(3, Flags::NotSaved);
    // Neither call logs a lock or veto entry, so changes to a range or to flags are not held back
    // by them.
    EXPECT_EQ(m.log, (Log{"range 3", "flags 3"}));
    for (Program const* p : {static_cast<Program const*>(&m.getProgram()), &m.getPrototypeProgram()})
    {
        EXPECT_EQ(p->getParameterRange(3), range);
        EXPECT_EQ(p->getParameterFlags(3), Flags::NotSaved);
        EXPECT_TRUE(p->getParameterName(0).equals("Gain"));
        EXPECT_EQ(p->getParameterValue(1), 0.25f);
        EXPECT_TRUE(p->containsMetadata(ProbeModel::Metadata::Mode));
        EXPECT_EQ(p->getMetadataValue("Mode"), Variant("Clean"));
    }
    // Index 6 is one past the last of the six parameters. The call is ignored and the component
    // does not grow.
    m.registerParameter(6, "Beyond", 0.5f, range);
    EXPECT_EQ(m.getNumParameters(), 6);
}

TEST(ProgrammablePrograms, ThroughSettersMatchesByNameAndHonoursLocks)
{
    ProbeModel m;
    m.setParameterFlags(1, Flags::Locked);
    m.setMetadataFlags("Level", Flags::Locked);

    // The source lists its parameters in another order than the model. Matching by index would
    // give Gain the 0.9 meant for Tone; matching by name sends 0.9 to index 1 and 0.8 to index 0.
    Program source("Preset", 3, "Probe", String::null);
    source.registerParameter(0, "Tone", 0.9f, Range<float>());
    source.registerParameter(1, "Unknown", 0.1f, Range<float>());
    source.registerParameter(2, "Gain", 0.8f, Range<float>());
    source.registerMetadata("Mode", Variant("Drive"));
    source.registerMetadata("Level", Variant(5));
    source.registerMetadata("Stranger", Variant(true));

    m.log.clear();
    // With true, each matching entry goes through the component's setters, so locks, vetoes and
    // hooks apply as they do for a single change.
    m.setProgram(source, true);
    EXPECT_EQ(m.getParameterValue(0), 0.8f);
    EXPECT_EQ(m.getParameterValue(1), 0.25f); // locked
    EXPECT_EQ(m.getMetadataValue("Mode"), Variant("Drive"));
    EXPECT_EQ(m.getMetadataValue("Level"), Variant(3)); // locked
    EXPECT_FALSE(m.getProgram().containsMetadata("Stranger"));
    // Source order: Tone (refused by its lock), Gain; the unknown name is skipped.
    Log const expectedStart{"lock 1", "lock 0", "veto 0", "about 0", "store 0", "change 0"};
    // Must stop the test when the log is too short, because the next line would otherwise build an
    // iterator past its end. Only the parameter part is compared; the entries that follow are left
    // open.
    ASSERT_GE(m.log.size(), expectedStart.size());
    EXPECT_EQ(Log(m.log.begin(), m.log.begin() + static_cast<long>(expectedStart.size())), expectedStart);
}

TEST(ProgrammablePrograms, WithoutSettersCopiesThenReloadsEveryParameter)
{
    ProbeModel m;
    m.setParameterFlags(1, Flags::Locked);
    Program source("Preset", 1, "Probe", String::null);
    source.registerParameter(0, "Tone", 0.9f, Range<float>());
    source.registerMetadata("Level", Variant(4));

    m.log.clear();
    // With false, the values are copied into the current program first, and the change hooks run
    // afterwards.
    m.setProgram(source, false);
    // Copying bypasses the component's lock; the program notes the change.
    EXPECT_EQ(m.getParameterValue(1), 0.9f);
    EXPECT_EQ(m.getMetadataValue("Level"), Variant(4));
    EXPECT_TRUE(m.getProgram().isModified());
    // Built for all six parameters although the source holds one, since the change hook runs for
    // each of them. The metadata keys are read from the program itself, so the test assumes no
    // particular order. There are no "about" or "store" entries, because the copy is not
    // announced.
    Log expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back("change " + std::to_string(i));
    for (auto const& entry : m.getProgram().getMetadata())
        expected.push_back("change " + entry.key.toStdString());
    EXPECT_EQ(m.log, expected);

    m.log.clear();
    // Reloading runs the same sequence of change hooks without a new source program.
    m.reloadProgram();
    EXPECT_EQ(m.log, expected);
}

TEST(ProgrammablePrograms, ResetToPrototypeRestoresTheRegisteredDefaults)
{
    ProbeModel m;
    m.setParameterValue(0, 0.9f);
    m.setMetadataValue("Mode", Variant("Drive"));
    // The setters above changed just the current program, so the prototype still holds the
    // registered 0.5 and Clean to restore.
    m.resetToPrototypeProgram();
    EXPECT_EQ(m.getParameterValue(0), 0.5f);
    EXPECT_EQ(m.getMetadataValue("Mode"), Variant("Clean"));
}

TEST(ProgrammableDefaults, CurrentValuesBecomeDefaultsOfBothPrograms)
{
    ProbeModel m;
    m.setParameterValue(1, 0.7f);
    m.setMetadataValue("Level", Variant(8));
    m.log.clear();
    // Both programs take 0.7 and 8 as defaults. The current values now equal their defaults and
    // the modified flag is cleared. The log shows one "defaults" entry: the per-parameter veto and
    // default hooks do not run.
    m.setCurrentParametersAsDefaultValue();
    EXPECT_EQ(m.getProgram().getParameterDefaultValue(1), 0.7f);
    EXPECT_EQ(m.getProgram().getMetadata("Level").defaultValue, Variant(8));
    EXPECT_FALSE(m.getProgram().isModified());
    EXPECT_EQ(m.getParameterDefaultValue(1), 0.7f);
    EXPECT_EQ(m.getPrototypeProgram().getMetadata("Level").defaultValue, Variant(8));
    // The prototype was reset to its new defaults.
    EXPECT_EQ(m.getPrototypeProgram().getParameterValue(1), 0.7f);
    EXPECT_EQ(m.getPrototypeProgram().getMetadataValue("Level"), Variant(8));
    EXPECT_FALSE(m.getPrototypeProgram().isModified());
    EXPECT_EQ(m.log, (Log{"defaults"}));
}

TEST(ProgrammableDefaults, AReadOnlyCurrentProgramKeepsItsDefaults)
{
    ProbeModel m;
    m.setParameterValue(1, 0.7f);
    // Made read-only after the value change, so the test does not depend on whether a read-only
    // program accepts new values.
    m.getProgram().setReadOnly(true);
    m.log.clear();
    m.setCurrentParametersAsDefaultValue();
    EXPECT_EQ(m.getProgram().getParameterDefaultValue(1), 0.25f);
    // The read-only program refused the new defaults, so it still holds 0.7 against a default of
    // 0.25 and remains modified. The prototype takes the 0.7 as its default all the same.
    EXPECT_TRUE(m.getProgram().isModified());
    EXPECT_EQ(m.getParameterDefaultValue(1), 0.7f);
    EXPECT_EQ(m.log, (Log{"defaults"}));
}

TEST(ProgrammableDefaults, AReadOnlyPrototypeIsStillResetToItsDefaults)
{
    ProbeModel m;
    m.setParameterDefaultValue(1, 0.4f); // prototype value and default become 0.4
    // Moves the prototype's value away from its default of 0.4. Without this the reset checked
    // below would leave no visible trace.
    m.prototype().setParameterValue(1, 0.95f);
    m.prototype().setReadOnly(true);
    m.setParameterValue(1, 0.7f);
    m.setCurrentParametersAsDefaultValue();
    // The read-only prototype refuses 0.7 as its default and keeps 0.4. The reset still runs,
    // returns its value from 0.95 to 0.4 and clears the modified flag.
    EXPECT_EQ(m.getParameterDefaultValue(1), 0.4f);
    EXPECT_EQ(m.getPrototypeProgram().getParameterValue(1), 0.4f);
    EXPECT_FALSE(m.getPrototypeProgram().isModified());
}

// Metadata is looked up by the characters of the key, not by the identity of the String object, so
// constants and literals can be mixed freely.
TEST(ProgrammableMetadataKeys, KeysAreStaticConstantsOfTheModelsMetadataStruct)
{
    ProbeModel m;
    EXPECT_TRUE(ProbeModel::Metadata::Mode.equals("Mode"));
    EXPECT_TRUE(m.getProgram().containsMetadata(ProbeModel::Metadata::Mode));
    EXPECT_EQ(m.getMetadataValue(ProbeModel::Metadata::Mode), Variant(ProbeModel::Metadata::Value::Clean));
    // The constant and a fresh text with the same characters name the same entry.
    EXPECT_TRUE(m.setMetadataValue(String("Mode"), Variant(ProbeModel::Metadata::Value::Drive)).success);
    EXPECT_EQ(m.getMetadataValue(ProbeModel::Metadata::Mode), Variant("Drive"));
}

TEST(ProgrammableLifetime, DestructionForgetsListenersWithoutCallingThem)
{
    // Log and listener live outside the inner block, so they still exist when the model is
    // destroyed and a call from its destructor would be recorded.
    Log log;
    RecordingListener listener(log);
    {
        ProbeModel m;
        m.attachParameterChangeListener(&listener);
    }
    EXPECT_TRUE(log.empty());
}

// NaN compares unequal to everything, itself included, so a comparison of old and new value
// reports a difference even when NaN replaces NaN.
TEST(ProgrammableValues, NaNAlwaysCountsAsAChange)
{
    ProbeModel m;
    float const nan = std::nanf("");
    EXPECT_TRUE(m.setParameterValue(0, nan));
    // EXPECT_EQ would fail here for the same reason, hence std::isnan.
    EXPECT_TRUE(std::isnan(m.getParameterValue(0)));
    // Cleared so that the flag checked at the end can come from the refresh alone. Refreshing an
    // ordinary value leaves it clear; refreshing NaN sets it again.
    m.getProgram().clearModified();
    EXPECT_TRUE(m.refreshParameterValue(0, false, false));
    EXPECT_TRUE(m.getProgram().isModified());
}

} // namespace
