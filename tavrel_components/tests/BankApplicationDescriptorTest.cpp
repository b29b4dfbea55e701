// Under test: ApplicationDescriptor.
// The application descriptor as banks read it: names, version numbers and their texts.

#include "tavrel_components/programs/ApplicationDescriptor.h"

#include <gtest/gtest.h>

#include <string>

using Tavrel::ApplicationDescriptor;
using Tavrel::String;

namespace
{

// Checks the name, version and vendor texts that an ApplicationDescriptor gives, first as
// constructed and then after its setters have run. Each test works on descriptors of its own, so
// the tests share no state and may run in any order. A version is a single integer whose decimal
// digits carry the places, and the tests follow it from integer to text and from text back to
// integer. The last test fixes what makes two descriptors equal.
TEST(BankApplicationDescriptor, StartsWithTheDefaultNamesVersionAndVendor)
{
    ApplicationDescriptor const d;
    EXPECT_EQ(d.getId(), 0);
    EXPECT_EQ(d.getVersion(), 100);
    EXPECT_EQ(d.getNumParameters(), 0);
    EXPECT_EQ(d.getName().toStdString(), "My Application");
    EXPECT_EQ(d.getInternalName().toStdString(), "My Application"); // falls back to the name
    EXPECT_EQ(d.getShortName().toStdString(), "My Application");
    EXPECT_EQ(d.getDescription().toStdString(), "My Application Description");
    EXPECT_EQ(d.getVendor().toStdString(), "Tavrel Amps");
    EXPECT_EQ(d.getProductIdentifier().toStdString(), "com.tavrelamps.myapplication");
    EXPECT_EQ(d.getVersionAsString(false).toStdString(), "0.1.0");
    EXPECT_EQ(d.getVersionAsString(true).toStdString(), "0.1.0.0");
    EXPECT_EQ(d.getFullProductDescriptor().toStdString(), "My Application v0.1.0");
    EXPECT_TRUE(d.getInformations().isNull());
    EXPECT_EQ(d.getInternalId().toStdString(), "0");
    EXPECT_EQ(d.getInternalVersion().toStdString(), "0.0.0");
}

TEST(BankApplicationDescriptor, VersionTexts)
{
    struct Case
    {
        int version;
        char const* shortText;
        char const* longText;
    } const cases[] = {{100, "0.1.0", "0.1.0.0"},
                       {1000, "1.0.0", "1.0.0.0"},
                       {1234, "1.2.3", "1.2.3.4"},
                       {12000, "12.0.0", "12.0.0.0"}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.version);
        ApplicationDescriptor d;
        d.setVersion(c.version);
        EXPECT_EQ(d.getVersionAsString(false).toStdString(), c.shortText);
        EXPECT_EQ(d.getVersionAsString(true).toStdString(), c.longText);
    }
}

TEST(BankApplicationDescriptor, VersionsParsedFromText)
{
    struct Case
    {
        char const* text;
        // The places weigh 1000, 100, 10 and 1 and are added without cutting a place to one digit:
        // "1.12" is 1000 + 12 * 100 = 2200. A fifth place is ignored, and a number too large for
        // int ends at 2147483647.
        int version;
    } const cases[] = {{"1.0.0", 1000},     {"1.2.3.4", 1234}, {"1.12", 2200},
                       {"1.0.0.0.9", 1000}, {"3", 3000},       {"99999999999.1", 2147483647}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        ApplicationDescriptor d;
        d.setVersionFromString(c.text);
        EXPECT_EQ(d.getVersion(), c.version);
    }
    ApplicationDescriptor d;
    // The 12 carries into the first place, so the text that comes back differs from the one
    // parsed.
    d.setVersionFromString("1.12");
    EXPECT_EQ(d.getVersionAsString(false).toStdString(), "2.2.0");
}

TEST(BankApplicationDescriptor, DerivedTextsFollowTheirSetters)
{
    ApplicationDescriptor d;
    d.setName("Rig Master");
    d.setVersion(1000);
    std::string const full = d.getFullProductDescriptor().toStdString();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(full.rfind("Rig Master v1.0.0 ", 0), 0u);
    EXPECT_GT(full.size(), std::string("Rig Master v1.0.0 ").size()); // the architecture follows
    d.setVendor("Some Vendor");
    // Both parts are lower-cased and lose their spaces, and the vendor is not part of the full
    // descriptor.
    EXPECT_EQ(d.getProductIdentifier().toStdString(), "com.somevendor.rigmaster");
    EXPECT_EQ(d.getFullProductDescriptor().toStdString(), full);

    // An empty short name counts as unset, so the name shows through again.
    d.setShortName("");
    EXPECT_EQ(d.getShortName().toStdString(), "Rig Master");
    d.setShortName("RM");
    d.setInternalName("RigMaster");
    EXPECT_EQ(d.getShortName().toStdString(), "RM");
    EXPECT_EQ(d.getInternalName().toStdString(), "RigMaster");
}

TEST(BankApplicationDescriptor, EqualityIsIdAndExactName)
{
    ApplicationDescriptor a, b;
    a.setName("Rig");
    b.setName("rig");
    EXPECT_FALSE(a == b);
    b.setName("Rig");
    EXPECT_TRUE(a == b);
    // With the names now equal, the id alone decides.
    b.setId(2);
    EXPECT_FALSE(a == b);
    a.setName(String());
    b.setName(String());
    b.setId(0);
    EXPECT_FALSE(a == b); // a null name equals nothing
}

} // namespace
