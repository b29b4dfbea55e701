// Under test: Model, Descriptor and ModelTable.
// The model catalogue: the eight entries, tag splitting and matching, name and number lookups,
// and values outside the catalogue.

#include "Source/SarvikModel.h"
#include "Source/core/SarvikModelTable.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Sarvik::Model;

// Each check walks the model values from 0 up to Model::count or picks single ones, and compares
// what the descriptors answer with a second source: literals written here, the core table, or the
// bit derived from a slot kind. A descriptor is reached by value through getDescriptor, while
// names lead back to values through fromName, so the value is the key that ties the tables
// together. The literals pin the catalogue's content, and the later comparisons keep the two
// tables and the type bits in step.
TEST(ModelCatalogue, HoldsTheEightModels)
{
    struct Expected
    {
        char const* name;
        // Tags in descriptor order, joined with "|"; a blank does not split, so "Class AB" is one
        // tag.
        char const* tags;
        char const* since;
        std::uint64_t type;
        bool nonLinear;
    };
    // Rows are indexed by model value, so their order must follow the enum, and a new model needs
    // its row here because the loop runs to Model::count.
    Expected const expected[] = {
        {"King", "Overdrive|Distortion", "", 1, true},
        {"Comp", "Dynamics", "", 1, true},
        {"Scream", "Overdrive", "", 1, true},
        {"Rattus", "Distortion", "", 1, true},
        {"Brevanti Lumo Overdrive", "Modern|High-Watt|Head|Class AB|Metal|Rock", "2024.03", 2, true},
        {"Dual Delay", "Ambience", "", 16, false},
        {"Reverb", "Ambience", "", 16, false},
        {"Chorus", "Ambience|Modulation", "", 16, false}};
    for (int v = 0; v < Model::count; ++v)
    {
        Model::Descriptor const* d = Model::getDescriptor(static_cast<Model::Value>(v));
        ASSERT_NE(d, nullptr);
        // Compares addresses, not contents: a second call must return the same object.
        EXPECT_EQ(d, Model::getDescriptor(static_cast<Model::Value>(v))) << "one descriptor per model";
        EXPECT_EQ(d->getName(), juce::String(expected[v].name));
        EXPECT_EQ(d->getTags().joinIntoString("|"), juce::String(expected[v].tags)) << v;
        EXPECT_EQ(d->getSinceVersion(), juce::String(expected[v].since));
        EXPECT_EQ(d->getType().getValue(), expected[v].type);
        EXPECT_EQ(d->isNonLinear(), expected[v].nonLinear);
        EXPECT_TRUE(d->isAvailable());
        EXPECT_TRUE(Model::hasOneNamed(d->getName()));
        EXPECT_EQ(Model::fromName(d->getName()), static_cast<Model::Value>(v));
    }
    EXPECT_EQ(Model::getDescriptor(Model::Comp)->getDescription(), juce::String("3 knobs guitar compressor"));
    // The three escaped bytes are the UTF-8 form of the trade mark sign, hence fromUTF8.
    EXPECT_TRUE(
        Model::getDescriptor(Model::Scream)->getDescription().contains(juce::String::fromUTF8("Screamer\xe2\x84\xa2")));
}

TEST(ModelCatalogue, TagsMatchIgnoringCaseAndTrimmingOnlySingleTags)
{
    Model::Descriptor const& scream = *Model::getDescriptor(Model::Scream);
    EXPECT_TRUE(scream.hasTag(" overdrive "));
    // The same padded text that hasTag accepts finds nothing here, as list entries are compared
    // with their blanks.
    EXPECT_FALSE(scream.hasAnyTag(juce::StringArray(" overdrive ")));
    // One hit is enough: "metal" is no tag of this model, "OVERDRIVE" is.
    EXPECT_TRUE(scream.hasAnyTag(juce::StringArray("metal", "OVERDRIVE")));
    EXPECT_FALSE(scream.hasAnyTag(juce::StringArray()));
    Model::Descriptor const& amp = *Model::getDescriptor(Model::BrevantiLumoOverdrive);
    EXPECT_TRUE(amp.hasTag("Class AB"));
    // A tag must match whole; the leading part of "Class AB" does not count.
    EXPECT_FALSE(amp.hasTag("Class"));
}

TEST(ModelCatalogue, LookupsOutsideTheCatalogueAreRefusedSafely)
{
    EXPECT_FALSE(Model::hasOneNamed("king"));
    // King comes back even for a name that hasOneNamed denies, so the result alone does not prove
    // that the name exists.
    EXPECT_EQ(Model::fromName("king"), Model::King);
    EXPECT_EQ(Model::fromName("Chorus"), Model::Chorus);
    EXPECT_EQ(Model::fromName("Reverb"), Model::Reverb);
    // fromId keeps an unknown number as it is, so callers must expect a null descriptor for the
    // result.
    EXPECT_EQ(Model::fromId(1005), static_cast<Model::Value>(1005));
    // 8 is the first value past Chorus (7), -1 lies just below King (0), and the last is the
    // largest 32-bit int.
    for (int v : {8, -1, 1005, 2147483647})
    {
        EXPECT_EQ(Model::getDescriptor(Model::fromId(v)), nullptr) << v;
        EXPECT_TRUE(Model::getName(Model::fromId(v)).isEmpty()) << v;
    }
    EXPECT_EQ(Model::fromId(1005 - 1000), Model::DualDelay);
}

TEST(ModelCatalogue, TheSelectorPictureIsNullWhenItsArchiveIsMissing)
{
    // Data folders without installed resources (whatever this machine has installed): the
    // supplier answers with a null image.
    TavrelTest::ScratchFolder const folder("velmora-catalogue-");
    ASSERT_FALSE(folder.path().empty());
    // Both variables are redirected, since either the user's folder or the system list could
    // otherwise supply an installed archive.
    TavrelTest::ScopedEnvironment const dataHome("XDG_DATA_HOME", folder.path());
    TavrelTest::ScopedEnvironment const dataDirs("XDG_DATA_DIRS", folder / "nowhere");
    // The second pair of parentheses runs the supplier, which must happen while the redirected
    // variables are in force.
    EXPECT_FALSE(Model::getDescriptor(Model::Chorus)->getBackgroundImageSupplier()().isValid());
}

TEST(ModelCatalogue, AgreesWithTheCoreModelTable)
{
    // The application core names, sorts and builds modules from its own JUCE-free table.
    static_assert(static_cast<int>(Model::King) == Sarvik::ModelTable::King, "");
    // First, amplifier, last and count are compared at compile time; the name check in the loop
    // covers the values between.
    static_assert(static_cast<int>(Model::BrevantiLumoOverdrive) == Sarvik::ModelTable::BrevantiLumoOverdrive, "");
    static_assert(static_cast<int>(Model::Chorus) == Sarvik::ModelTable::Chorus, "");
    static_assert(static_cast<int>(Model::count) == Sarvik::ModelTable::count, "");
    for (int v = 0; v < Model::count; ++v)
    {
        Model::Descriptor const* d = Model::getDescriptor(Model::fromId(v));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->getName(), juce::String(Sarvik::ModelTable::getName(v))) << v;
        EXPECT_EQ(d->isNonLinear(), Sarvik::ModelTable::isNonLinear(v)) << v;
        // Spelled out instead of calling TypeBit::of, so this check does not depend on that
        // function.
        std::uint64_t const bit =
            Sarvik::ModelTable::getModuleType(v) == Sarvik::Slot::Type::Amplifier ? Model::TypeBit::Amplifier
            : Sarvik::ModelTable::getModuleType(v) == Sarvik::Slot::Type::Effect  ? Model::TypeBit::Effect
                                                                                  : Model::TypeBit::Stompbox;
        EXPECT_EQ(d->getType().getValue(), bit) << v;
    }
}

TEST(ModelCatalogue, TheTypeBitFollowsTheSlotKind)
{
    using Kind = Sarvik::Slot::Type;
    struct Case
    {
        Kind::Value kind;
        std::uint64_t bit;
    };
    // Literal bits make a renumbered constant fail here; Cabinet (4) needs this list because no
    // catalogue entry has that type.
    for (Case const c :
         {Case{Kind::Stompbox, 1}, Case{Kind::Amplifier, 2}, Case{Kind::Cabinet, 4}, Case{Kind::Effect, 16}})
        EXPECT_EQ(Model::TypeBit::of(c.kind), c.bit) << c.kind;
    for (int v = 0; v < Model::count; ++v)
        EXPECT_EQ(Model::getDescriptor(Model::fromId(v))->getType().getValue(),
                  Model::TypeBit::of(Model::getModuleType(v)))
            << v;
}
