// Under test: ParametricComponent, ParameterNameIndex and Range.
// The parameter and metadata store: placeholders, registration, ranges, flags, name lookups,
// copies and the reset with re-application.

#include "tavrel_components/parameters/ParameterNameIndex.h"
#include "tavrel_components/parameters/ParametricComponent.h"
#include "tavrel_components/parameters/Range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tavrel::ParametricComponent;
using Tavrel::Range;
using Tavrel::ScaleType;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

using Flags = ParametricComponent::Flags;

TEST(ParameterStore, PlaceholdersHaveNumberedNamesAndDefaultDescriptors)
{
    ParametricComponent c(3, 0.25f);
    ASSERT_EQ(c.getNumParameters(), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Placeholder names count from 0, so index 1 is "Parameter 1". Other tests use these names
        // to reach parameters that were never registered.
        EXPECT_TRUE(c.getParameterName(i).equals(String("Parameter ") + i));
        EXPECT_EQ(c.getParameterValue(i), 0.25f);
        EXPECT_EQ(c.getParameter(i).defaultValue, 0.25f);
        auto const& d = c.getParameterDescriptor(i);
        // A descriptor points back at the parameter that holds it. The pointer has to be set again
        // whenever a parameter is replaced or copied, or it would lead to another object.
        EXPECT_EQ(d.parameter, &c.getParameter(i));
        EXPECT_EQ(d.range, Range<float>());
        EXPECT_EQ(d.range.min, 0.0f);
        EXPECT_EQ(d.range.max, 1.0f);
        EXPECT_EQ(d.range.scaleType, ScaleType::Linear);
        EXPECT_TRUE(d.range.includesMin && d.range.includesMax);
        EXPECT_EQ(d.type, 1);
        EXPECT_EQ(d.numDecimals, 2);
        // The default unit is empty but not null. String keeps the two apart, so code that tests
        // isNull() would treat this unit as present.
        EXPECT_TRUE(d.unit.isEmpty() && !d.unit.isNull());
        EXPECT_EQ(d.labels.size(), 0);
        EXPECT_EQ(d.flags, 0u);
    }
    EXPECT_EQ(c.getMetadata().getSize(), 0);
}

TEST(ParameterStore, RegistrationReplacesPlaceholdersAndNeverGrows)
{
    ParametricComponent c(3, 0.25f);
    Range<float> const range(20.0f, 20000.0f, ScaleType::SlowStart, 9.0f, 0.0f);
    // Registration overwrites the slot at index 1, and the single number 0.7 becomes both the
    // current value and the default.
    c.registerParameter(1, "Frequency", 0.7f, range);
    EXPECT_EQ(c.getNumParameters(), 3);
    EXPECT_TRUE(c.getParameterName(1).equals("Frequency"));
    EXPECT_EQ(c.getParameterValue(1), 0.7f);
    EXPECT_EQ(c.getParameter(1).defaultValue, 0.7f);
    EXPECT_EQ(c.getParameterRange(1), range);
    EXPECT_EQ(c.getParameterDescriptor(1).parameter, &c.getParameter(1));

    // With three parameters, 3 is one past the end, 17 is further out and −1 lies below the start.
    // All three are ignored without growing the list, and the name cannot be found afterwards.
    for (int index : {3, 17, -1})
    {
        SCOPED_TRACE(index);
        c.registerParameter(index, "Ignored", 0.1f, range);
        EXPECT_EQ(c.getNumParameters(), 3);
        EXPECT_EQ(c.getParameterIndex("Ignored"), -1);
    }

    ParametricComponent::Parameter::Descriptor choices;
    choices.type = 3;
    choices.numDecimals = 0;
    choices.unit = "mode";
    choices.labels.add("A");
    choices.labels.add("B");
    choices.labels.add("C");
    choices.flags = 0x10;
    // This overload takes a whole descriptor whose parameter pointer was not set above. The stored
    // copy must still point at the component's own parameter, as the last check of this test
    // confirms.
    c.registerParameter(2, "Mode", 0.0f, choices);
    auto const& d = c.getParameterDescriptor(2);
    EXPECT_EQ(d.type, 3);
    EXPECT_EQ(d.numDecimals, 0);
    EXPECT_TRUE(d.unit.equals("mode"));
    ASSERT_EQ(d.labels.size(), 3);
    EXPECT_TRUE(d.labels[2].equals("C"));
    EXPECT_EQ(d.flags, 0x10u);
    EXPECT_EQ(d.parameter, &c.getParameter(2));
}

TEST(ParameterStore, AnEmptyComponentAcceptsOnlyAFirstParameter)
{
    ParametricComponent c(0, 0.5f);
    // Index 2 in an empty component would leave a gap at 0 and 1, so nothing is stored.
    c.registerParameter(2, "Gap", 0.5f, Range<float>());
    EXPECT_EQ(c.getNumParameters(), 0);
    // Index 0 is the one case here in which registering adds an entry. A component with three
    // parameters refuses its next index, 3, as the test above shows.
    c.registerParameter(0, "First", 0.3f, Range<float>());
    ASSERT_EQ(c.getNumParameters(), 1);
    EXPECT_TRUE(c.getParameterName(0).equals("First"));
}

TEST(ParameterStore, MetadataRegistrationResetsFlagsValueAndDefault)
{
    ParametricComponent c(1, 0.5f);
    c.registerMetadata("Model", Variant("A"));
    // Flags and value are moved away from their registered state first, so that the second
    // registration has something to undo.
    c.setMetadataFlags("Model", Flags::Locked);
    c.setMetadataValue("Model", Variant("B"));
    ASSERT_EQ(c.getMetadata("Model").flags, Flags::Locked);
    c.registerMetadata("Model", Variant("C"));
    auto const& entry = c.getMetadata("Model");
    EXPECT_TRUE(entry.name.equals("Model"));
    EXPECT_EQ(entry.value, Variant("C"));
    EXPECT_EQ(entry.defaultValue, Variant("C"));
    EXPECT_EQ(entry.flags, 0u);
    // Registering a known key replaces its entry, so the count stays at 1.
    EXPECT_EQ(c.getMetadata().getSize(), 1);
}

TEST(ParameterStore, MetadataKeysAreExactAndUnknownKeysAreHarmless)
{
    ParametricComponent c(1, 0.5f);
    c.registerMetadata("Routing", Variant(1));
    EXPECT_TRUE(c.containsMetadata("Routing"));
    EXPECT_FALSE(c.containsMetadata("routing"));
    EXPECT_FALSE(c.containsMetadata(String()));
    // Reading an unknown key gives a null value, and its entry reports flags of 0, so a reader has
    // to call containsMetadata() to tell a missing entry from a null one.
    EXPECT_TRUE(c.getMetadataValue("routing").isNull());
    EXPECT_EQ(c.getMetadata("routing").flags, 0u);
    // The three setters do not create an entry for an unknown key. An entry has to be registered
    // before it can be set.
    c.setMetadataValue("routing", Variant(2));
    c.setMetadataDefaultValue("routing", Variant(2));
    c.setMetadataFlags("routing", Flags::Locked);
    EXPECT_FALSE(c.containsMetadata("routing"));
    EXPECT_EQ(c.getMetadataValue("Routing"), Variant(1));
}

TEST(ParameterStore, FlagsAreOnlyAddedTo)
{
    ParametricComponent c(2, 0.5f);
    c.setParameterFlags(0, Flags::Locked);
    c.setParameterFlags(0, Flags::NotSaved);
    // Flags are combined bit by bit, so Locked and NotSaved together read 0x6. The second call did
    // not replace the first.
    EXPECT_EQ(c.getParameterDescriptor(0).flags, 0x6u);
    c.setParameterFlags("Parameter 1", 0x40);
    // Adding 0 changes nothing, so a flag cannot be cleared through this setter. Registering the
    // parameter again, as below, does bring the flags back to 0.
    c.setParameterFlags("Parameter 1", 0);
    EXPECT_EQ(c.getParameterDescriptor(1).flags, 0x40u);
    c.registerParameter(0, "Fresh", 0.5f, Range<float>());
    EXPECT_EQ(c.getParameterDescriptor(0).flags, 0u);
}

TEST(ParameterStore, ValuesInRangeTestTheMaximumFirst)
{
    // Each row holds a range, a physical value and the position that should be stored. 10010 in
    // 20..20000 gives (10010 − 20) / 19980 = 0.5, while 25000 and 10 end at 1 and 0. The order of
    // the two end tests shows when min equals max: 5 in 5..5 meets both, and the expected 1 means
    // that the maximum wins.
    struct Case
    {
        float min, max;
        ScaleType type;
        float p;
        float physical;
        float stored;
    } const cases[] = {
        {20.0f, 20000.0f, ScaleType::Linear, 0.0f, 25000.0f, 1.0f},
        {20.0f, 20000.0f, ScaleType::Linear, 0.0f, 10.0f, 0.0f},
        {20.0f, 20000.0f, ScaleType::Linear, 0.0f, 10010.0f, 0.5f},
        {20.0f, 20000.0f, ScaleType::Linear, 0.0f, 20000.0f, 1.0f},
        {20.0f, 20000.0f, ScaleType::Linear, 0.0f, 20.0f, 0.0f},
        {5.0f, 5.0f, ScaleType::Linear, 0.0f, 5.0f, 1.0f}, // min == max: at or above gives 1
        {5.0f, 5.0f, ScaleType::Linear, 0.0f, 4.0f, 0.0f},
        {0.0f, 10.0f, ScaleType::SlowStart, 9.0f, 1.0f, 0.5f}, // reverse of 0.1 on the slow taper
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " " << c.physical);
        ParametricComponent component(1, 0.5f);
        // The bound flags play no part.
        component.setParameterRange(0, Range<float>(c.min, c.max, c.type, c.p, 0.0f, false, false));
        // The conversion uses the range the parameter has at this moment, so the range has to be
        // set first.
        component.setParameterValueInRange(0, c.physical);
        EXPECT_NEAR(component.getParameterValue(0), c.stored, 1e-6f);
    }
}

TEST(ParameterStore, DefaultInRangeGoesThroughTheCurve)
{
    ParametricComponent c(1, 0.5f);
    c.setParameterRange(0, Range<float>(0.0f, 10.0f, ScaleType::SlowStart, 9.0f, 0.0f));
    // The stored default 0.5 goes through the slow curve, 0.5 / (9 − 8 · 0.5) = 0.1, and 0.1 of
    // 0..10 is 1.
    EXPECT_NEAR(c.getParameterDefaultValueInRange(0), 1.0f, 1e-6f);
    // A new range leaves the stored default at 0.5. Only its physical meaning moves, here to the
    // middle of −10..10, which is 0.
    c.setParameterRange("Parameter 0", Range<float>(-10.0f, 10.0f));
    EXPECT_FLOAT_EQ(c.getParameterDefaultValueInRange(0), 0.0f);
}

TEST(ParameterStore, SettersStoreWithoutClampingAndNamesTakeTheFirstMatch)
{
    ParametricComponent c(4, 0.5f);
    c.registerParameter(1, "Twin", 0.1f, Range<float>());
    c.registerParameter(3, "Twin", 0.3f, Range<float>());
    // The name stands at indices 1 and 3. Access by name stops at the lower index, so the second
    // parameter can be reached by index alone.
    c.setParameterValue("Twin", 0.9f);
    EXPECT_EQ(c.getParameterValue(1), 0.9f);
    EXPECT_EQ(c.getParameterValue(3), 0.3f);
    EXPECT_EQ(c.getParameterValue("Twin"), 0.9f);
    c.setParameterDefaultValue("Twin", 0.8f);
    EXPECT_EQ(c.getParameter(1).defaultValue, 0.8f);
    EXPECT_EQ(c.getParameter(3).defaultValue, 0.3f);

    // 7.5 lies outside 0..1 and is kept as given. The limiting to 0 and 1 belongs to
    // setParameterValueInRange(), so callers of the plain setter have to bring a value in range
    // themselves.
    c.setParameterValue(0, 7.5f);
    EXPECT_EQ(c.getParameterValue(0), 7.5f);
    c.setParameterValue("Nobody", 0.2f);
    c.setParameterValueInRange("Nobody", 0.2f);
    // An unknown name reads as 0, which a real parameter may hold too. getParameterIndex() tells
    // the difference, with −1 for no match.
    EXPECT_EQ(c.getParameterValue("Nobody"), 0.0f);
    EXPECT_EQ(c.getParameterIndex(String()), -1);
}

TEST(ParameterStore, CopiesAreDeepAndPointAtTheirOwnParameters)
{
    ParametricComponent source(2, 0.5f);
    ParametricComponent::Parameter::Descriptor d;
    d.unit = "dB";
    d.labels.add("x");
    source.registerParameter(0, "Gain", 0.4f, d);
    source.registerMetadata("Key", Variant("v"));

    ParametricComponent copy(source);
    // Starts with five parameters, so the assignment has to shrink the list to the source's two
    // and not merely overwrite the first ones.
    ParametricComponent assigned(5, 0.1f);
    assigned = source;
    for (ParametricComponent* c : {&copy, &assigned})
    {
        ASSERT_EQ(c->getNumParameters(), 2);
        EXPECT_TRUE(c->getParameterName(0).equals("Gain"));
        EXPECT_TRUE(c->getParameterDescriptor(0).unit.equals("dB"));
        EXPECT_EQ(c->getParameterDescriptor(0).labels.size(), 1);
        // A pointer copied as it stands would still lead into the source and would dangle once the
        // source is destroyed, so each copy has to point at its own parameter.
        EXPECT_EQ(c->getParameterDescriptor(0).parameter, &c->getParameter(0));
        EXPECT_EQ(c->getMetadataValue("Key"), Variant("v"));
    }
    copy.setParameterValue(0, 0.9f);
    copy.setMetadataValue("Key", Variant("w"));
    EXPECT_EQ(source.getParameterValue(0), 0.4f);
    EXPECT_EQ(source.getMetadataValue("Key"), Variant("v"));

    // Assigns the component to itself through a reference. An assignment that cleared its list
    // before reading the source would end with no parameters here.
    ParametricComponent& alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned.getNumParameters(), 2);
}

/** Counts the virtual setter calls of the reset. */
class ResetProbe : public ParametricComponent
{
public:
    ResetProbe() : ParametricComponent(3, 0.5f)
    {
        registerMetadata("A", Variant(1));
        registerMetadata("B", Variant(2));
    }

    using ParametricComponent::setMetadataValue;
    using ParametricComponent::setParameterValue;

    // An override hides the base class's overloads of the same name, such as the one that takes a
    // parameter name. The using declarations above make them visible again.
    void setParameterValue(int index, float value) override
    {
        calls.push_back("p" + std::to_string(index));
        // The call is passed on to the base after being recorded, so the stored values still
        // change and the tests can check them as well as the log.
        ParametricComponent::setParameterValue(index, value);
    }

    void setMetadataValue(String const& key, Variant const& value) override
    {
        calls.push_back("m" + key.toStdString());
        ParametricComponent::setMetadataValue(key, value);
    }

    std::vector<std::string> calls;
};

TEST(ParameterStore, ResetWithoutReapplyCallsNoSetter)
{
    ResetProbe c;
    // The qualified call goes straight to the base method and skips the override. Clearing the log
    // afterwards removes whatever was recorded before the step under test.
    c.ParametricComponent::setParameterValue(1, 0.9f);
    c.ParametricComponent::setMetadataValue("A", Variant(5));
    c.calls.clear();
    // With false the values go back directly, without the virtual setters, so a subclass that
    // reacts in its setters is not told about this reset.
    c.resetParametersToDefaultValue(false);
    EXPECT_TRUE(c.calls.empty());
    EXPECT_EQ(c.getParameterValue(1), 0.5f);
    EXPECT_EQ(c.getMetadataValue("A"), Variant(1));
}

TEST(ParameterStore, ResetWithReapplyRunsEverySetterOnceParametersFirst)
{
    ResetProbe c;
    c.ParametricComponent::setParameterValue(2, 0.1f);
    c.calls.clear();
    c.resetParametersToDefaultValue(true);
    // Three parameters and two metadata entries make five calls. Parameters 0 and 1 already stood
    // at their defaults, so the setters run for unchanged values as well.
    ASSERT_EQ(c.calls.size(), 5u);
    EXPECT_EQ(c.calls[0], "p0");
    EXPECT_EQ(c.calls[1], "p1");
    EXPECT_EQ(c.calls[2], "p2");
    // Metadata follow in the map's iteration order.
    std::vector<std::string> expectedKeys;
    // The expected order is read from the same map instead of being written down, so the test does
    // not depend on how the map arranges its keys.
    for (auto const& entry : c.getMetadata())
        expectedKeys.push_back("m" + entry.key.toStdString());
    EXPECT_EQ(std::vector<std::string>(c.calls.begin() + 3, c.calls.end()), expectedKeys);
    EXPECT_EQ(c.getParameterValue(2), 0.5f);
}

TEST(ParameterStore, CurrentValuesBecomeDefaults)
{
    ParametricComponent c(2, 0.5f);
    c.registerMetadata("K", Variant(1));
    c.setParameterValue(1, 0.75f);
    // The new value has another type than the registered integer. The default has to take over the
    // type together with the value.
    c.setMetadataValue("K", Variant(true));
    c.setCurrentParametersAsDefaultValue();
    EXPECT_EQ(c.getParameter(1).defaultValue, 0.75f);
    EXPECT_EQ(c.getMetadata("K").defaultValue, Variant(true));
}

TEST(ParameterNameIndexTest, FindsTheFirstParameterOfANameLikeTheLinearScan)
{
    ParametricComponent c(300, 0.5f);
    c.registerParameter(5, "Dup", 0.5f, Range<float>());
    c.registerParameter(250, "Dup", 0.5f, Range<float>());
    // Gives a parameter a null name. A null name is never a match, so both the index and the scan
    // must answer −1 for it although parameter 7 carries it.
    c.registerParameter(7, String(), 0.5f, Range<float>());
    Tavrel::ParameterNameIndex const index(c);
    // Compares the index with the plain scan for each of the 300 names. For parameter 250 both
    // have to answer 5, the first holder of "Dup", and not 250.
    for (int i = 0; i < c.getNumParameters(); ++i)
    {
        String const& name = c.getParameterName(i);
        ASSERT_EQ(index.find(name), c.getParameterIndex(name)) << i;
    }
    EXPECT_EQ(index.find("Dup"), 5);
    // Registration replaced this placeholder name with "Dup", so it must no longer be found. The
    // next check differs from an existing name in case alone.
    EXPECT_EQ(index.find("Parameter 5"), -1);
    EXPECT_EQ(index.find("parameter 1"), -1);
    EXPECT_EQ(index.find(String()), -1);

    // A copy shares the names, so the index answers for it too.
    ParametricComponent const copy(c);
    EXPECT_EQ(index.find(copy.getParameterName(299)), 299);

    ParametricComponent empty(0, 0.5f);
    Tavrel::ParameterNameIndex const none(empty);
    EXPECT_EQ(none.find("Parameter 0"), -1);
}

} // namespace
