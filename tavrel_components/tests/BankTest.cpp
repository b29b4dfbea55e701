// Under test: ProgramBank, ProgramBankAggregator and ProgramBackwardCompatibilityHandler.
// Program banks, the bank aggregator and format upgrades: add, remove, sort and index rules,
// the JSON forms with their error texts and partial effects, and the upgrade of read-only banks.

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tavrel::ApplicationDescriptor;
using Tavrel::JSONParser;
using Tavrel::JSONSerializer;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::ProgramBankAggregator;
using Tavrel::Range;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

// Builds the descriptor that the banks point to. A bank keeps the pointer, so the result must be
// stored in a variable that outlives its banks. The internal name is compared with case when a
// bank is read: "testrig" is refused.
ApplicationDescriptor makeDescriptor(int parameters = 4, int version = 1234)
{
    ApplicationDescriptor d;
    d.setName("Test Rig");
    d.setInternalName("TestRig");
    d.setVendor("Bench Works");
    d.setVersion(version);
    d.setNumParameters(parameters);
    return d;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. After a failed parse the test goes on with whatever `v` holds.
Variant parse(std::string const& text)
{
    Variant v;
    Result const r = JSONParser::parse(String(text.c_str()), v);
    EXPECT_TRUE(r.success) << r.message.toStdString() << " in " << text;
    return v;
}

// The expected strings in these tests rely on the serializer's spacing, as in { "Owner" : "me" }.
std::string text(Variant const& v)
{
    return JSONSerializer::serialize(v).toStdString();
}

// The common measure of equality for whole banks, since operator== compares just their names.
std::string bankText(ProgramBank const& bank)
{
    Variant out(Variant::Type::Object);
    bank.toJSON(out);
    return text(out);
}

// Keeps bank order and the exact letter case, which the lookup by name ignores. That makes
// in-place replacement and sorting visible.
std::vector<std::string> names(ProgramBank const& bank)
{
    std::vector<std::string> result;
    for (int i = 0; i < bank.size(); ++i)
        result.push_back(bank[i].getName().toStdString());
    return result;
}

// Lists members by position, so a comparison checks their order as well as their presence. The
// Variant must hold an object.
std::vector<std::string> memberNames(Variant const& object)
{
    std::vector<std::string> result;
    for (int i = 0; i < object.objectValue().size(); ++i)
        result.push_back(object.objectValue().getNameAt(i).toStdString());
    return result;
}

// Makes a program with no bank reference and no metadata. Its parameters start at 0.5, the value
// later tests expect wherever nothing was set.
Program named(char const* name, int count = 4)
{
    Program p(name, count, "TestRig", String::null);
    return p;
}

/** A bank holding the given programs (the constructor's "Default" removed). */
ProgramBank bankOf(ApplicationDescriptor const& d, std::vector<char const*> const& programNames)
{
    ProgramBank bank("User", &d);
    // The constructor's program has to go first, or it would stay at index 0 and shift the given
    // names. The default index remains 0, so the first name added becomes the default although
    // addProgram gets false.
    bank.removeProgram(0);
    for (char const* n : programNames)
        bank.addProgram(named(n, d.getNumParameters()), false);
    return bank;
}

//======================================================================================================
TEST(BankConstruction, ANewBankHoldsOneDefaultProgramOfTheApplication)
{
    // The count and version differ from the helper's defaults, so the checks below show that the
    // bank takes them from this descriptor.
    ApplicationDescriptor const d = makeDescriptor(992, 2100);
    ProgramBank const bank("Factory", &d);
    EXPECT_TRUE(bank.getName().equals("Factory"));
    EXPECT_EQ(bank.getVersion(), 2100);
    EXPECT_FALSE(bank.isReadOnly());
    EXPECT_EQ(bank.getApplicationDescriptor(), &d);
    ASSERT_EQ(bank.size(), 1);
    EXPECT_EQ(bank.getDefaultProgramIndex(), 0);
    Program const& p = bank.getDefaultProgram();
    EXPECT_TRUE(p.getName().equals("Default"));
    EXPECT_TRUE(p.getModel().equals("TestRig"));
    EXPECT_TRUE(p.getAuthor().isNull());
    EXPECT_EQ(p.getNumParameters(), 992);
    EXPECT_TRUE(p.getBankName().equals("Factory"));
    EXPECT_EQ(p.getBankVersion(), 2100);
    // Programs in the bank are stamped with its name and version, but the prototype stays
    // unstamped, as it belongs to no bank.
    EXPECT_TRUE(bank.getPrototypeProgram().getBankName().isNull());
    EXPECT_EQ(bank.getMetadata().getSize(), 0);

    // With a prototype given, the first program is a copy of it, including its name and metadata,
    // and the descriptor's four parameters play no part.
    Program prototype("Proto", 2, "TestRig", "Me");
    prototype.registerMetadata("K", Variant(1));
    ProgramBank const withPrototype("Mine", prototype, &d);
    ASSERT_EQ(withPrototype.size(), 1);
    EXPECT_TRUE(withPrototype[0].getName().equals("Proto"));
    EXPECT_TRUE(withPrototype[0].containsMetadata("K"));
    EXPECT_TRUE(withPrototype[0].getBankName().equals("Mine"));
}

TEST(BankPrograms, AddReplacesByNameWithoutRegardToCase)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"clean", "Lead", "Crunch"});
    bank.setDefaultProgramIndex(2);

    Program clean = named("Clean");
    clean.setParameterValue(0, 0.9f);
    // A foreign bank reference and a changed value are set before adding. The bank's copy must
    // keep the value, take the bank's own name and version, and count as unmodified.
    clean.setBankReference("Elsewhere", 99);
    bank.addProgram(clean, false);
    // The replacement goes into the slot of "clean" and brings its own spelling, so other indices,
    // and with them the default at 2, stay valid.
    EXPECT_EQ(names(bank), (std::vector<std::string>{"Clean", "Lead", "Crunch"}));
    EXPECT_EQ(bank.getDefaultProgramIndex(), 2);
    EXPECT_EQ(bank[0].getParameterValue(0), 0.9f);
    EXPECT_TRUE(bank[0].getBankName().equals("User"));
    EXPECT_EQ(bank[0].getBankVersion(), d.getVersion());
    EXPECT_FALSE(bank[0].isModified());

    // With true, the default moves to the slot that was replaced, here 1. For a new name it moves
    // to the appended slot, as "Fuzz" shows with 3.
    bank.addProgram(named("LEAD"), true);
    EXPECT_EQ(bank.size(), 3);
    EXPECT_EQ(bank.getDefaultProgramIndex(), 1);
    bank.addProgram(named("Fuzz"), true);
    EXPECT_EQ(names(bank), (std::vector<std::string>{"Clean", "LEAD", "Crunch", "Fuzz"}));
    EXPECT_EQ(bank.getDefaultProgramIndex(), 3);
    bank.addProgram(named("Solo"), false);
    EXPECT_EQ(bank.getDefaultProgramIndex(), 3);

    EXPECT_EQ(bank.getProgramIndex("crunch"), 2);
    EXPECT_TRUE(bank.containsProgram("FUZZ"));
    EXPECT_EQ(bank.getProgramIndex("Nothing"), -1);
    // A null name matches nothing and gives -1, the same answer as an unknown name.
    EXPECT_EQ(bank.getProgramIndex(String()), -1);
    EXPECT_FALSE(bank.containsProgram(String()));
}

TEST(BankPrograms, RemovingMovesTheDefaultIndexAsTheRulesSay)
{
    // Each case starts from five programs, a to e. Removing index 1 with the default at 4 gives 3,
    // so the default is still "e"; removing the default at 3 leaves 2, which is "c".
    struct Case
    {
        int defaultIndex;
        int removed;
        int expectedDefault;
        int expectedSize;
    } const cases[] = {
        {0, 0, 0, 4}, // removing the default at 0 keeps 0
        {3, 3, 2, 4}, // removing the default elsewhere moves one down
        {4, 1, 3, 4}, // removing before the default moves it down
        {1, 3, 1, 4}, // removing after the default leaves it
        {2, 5, 2, 5}, // outside the bank: nothing happens
        {2, -1, 2, 5},
    };
    ApplicationDescriptor const d = makeDescriptor();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "default " << c.defaultIndex << " removed " << c.removed);
        // A fresh bank per case keeps one removal from affecting the next.
        ProgramBank bank = bankOf(d, {"a", "b", "c", "d", "e"});
        bank.setDefaultProgramIndex(c.defaultIndex);
        bank.removeProgram(c.removed);
        EXPECT_EQ(bank.getDefaultProgramIndex(), c.expectedDefault);
        EXPECT_EQ(bank.size(), c.expectedSize);
    }

    ProgramBank bank = bankOf(d, {"a", "b", "c"});
    bank.setDefaultProgramIndex(1);
    // The default "b" at index 1 goes and the index drops to 0, which is "a". The second call
    // removes "a", and index 0 then means "c".
    bank.removeDefaultProgram();
    EXPECT_EQ(names(bank), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(bank.getDefaultProgramIndex(), 0);
    bank.removeDefaultProgram();
    EXPECT_EQ(names(bank), (std::vector<std::string>{"c"}));
    EXPECT_EQ(bank.getDefaultProgramIndex(), 0);
    bank.setDefaultProgramIndex(-1);
    bank.removeDefaultProgram(); // no default: nothing to remove
    EXPECT_EQ(bank.size(), 1);
}

TEST(BankPrograms, SortingKeepsTheSameDefaultProgram)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"b", "A", "c"});
    // The default is "c", which is last before and after sorting, so here the index is right even
    // though the other two programs change places.
    bank.setDefaultProgramIndex(2);
    bank.sortProgramsByName();
    EXPECT_EQ(names(bank), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(bank.getDefaultProgramIndex(), 2);

    ProgramBank second = bankOf(d, {"delta", "Alpha", "charlie", "Bravo", "echo"});
    // Here the default has to travel: "delta" starts at 0 and ends at 3, behind Alpha, Bravo and
    // charlie. An index left as it was would point to "Alpha".
    second.setDefaultProgramIndex(0);
    second.sortProgramsByName();
    EXPECT_EQ(names(second), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta", "echo"}));
    EXPECT_EQ(second.getDefaultProgramIndex(), 3);

    // The setter accepts an index outside the bank. Sorting has no program to follow in that case
    // and resets the default to -1.
    second.setDefaultProgramIndex(9); // not a valid default
    second.sortProgramsByName();
    EXPECT_EQ(second.getDefaultProgramIndex(), -1);

    // An empty bank has no program to follow either, so its default also ends at -1.
    ProgramBank empty = bankOf(d, {});
    empty.sortProgramsByName();
    EXPECT_EQ(empty.getDefaultProgramIndex(), -1);
}

TEST(BankProtection, AReadOnlyBankKeepsItsNameAndVersion)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"a", "b"});
    // Renaming a bank or changing its version must reach the programs too, since each carries its
    // own copy of the bank's name and version.
    bank.setName("Renamed");
    bank.setVersion(77);
    for (int i = 0; i < bank.size(); ++i)
    {
        EXPECT_TRUE(bank[i].getBankName().equals("Renamed"));
        EXPECT_EQ(bank[i].getBankVersion(), 77);
    }
    // From here on the setters do nothing and report nothing, so a caller has to clear the flag
    // first or check the result. The programs' references stay in step with the bank.
    bank.setReadOnly(true);
    bank.setName("Again");
    bank.setVersion(78);
    EXPECT_TRUE(bank.getName().equals("Renamed"));
    EXPECT_EQ(bank.getVersion(), 77);
    EXPECT_TRUE(bank[1].getBankName().equals("Renamed"));
}

TEST(BankCopies, CopiesAreDeepAndCompareByNameWithoutRegardToCase)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"a", "b"});
    bank.getMetadata().put("Owner", Variant("me"));
    bank.setReadOnly(true);
    bank.setDefaultProgramIndex(1);
    ProgramBank copy(bank);
    EXPECT_EQ(bankText(copy), bankText(bank));
    EXPECT_TRUE(copy.isReadOnly());
    // The read-only flag, which the copy has taken over, guards the bank's name and version but
    // not the values of its programs. The original keeps 0.5, so the two share no program.
    copy.getProgram(0).setParameterValue(0, 0.1f);
    EXPECT_EQ(bank[0].getParameterValue(0), 0.5f);

    // This bank holds one program and `bank` holds two, yet they compare equal, because just the
    // names count and "USER" matches "User". Tests that need equal content compare texts instead.
    ProgramBank assigned("USER", &d);
    EXPECT_TRUE(assigned == bank);
    EXPECT_FALSE(ProgramBank("Other", &d) == bank);
    assigned = bank;
    EXPECT_EQ(bankText(assigned), bankText(bank));
    ProgramBank& alias = assigned;
    // Self-assignment must leave the bank intact. An operator that emptied its programs before
    // copying from the source would end with size 0 here.
    assigned = alias;
    EXPECT_EQ(assigned.size(), 2);
}

TEST(BankCopies, ACopyWithOneProgramReplacedTakesTheReplacementAndTheRestAsTheyAre)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"a", "b", "c"});
    bank.getMetadata().put("Owner", Variant("me"));
    bank.setDefaultProgramIndex(1);
    Program replacement = named("b");
    replacement.setParameterValue(2, 0.25f);

    // The replaced slot sits at the default index 1, so this also shows that the default index is
    // copied unchanged.
    ProgramBank copy(bank, 1, replacement);
    EXPECT_EQ(names(copy), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(copy.getDefaultProgramIndex(), 1);
    EXPECT_FLOAT_EQ(copy[1].getParameterValue(2), 0.25f);
    EXPECT_TRUE(copy[1].getBankName().equals("User")) << "the copy carries the bank reference";
    // The original is not touched: its program at index 1 still has the starting value 0.5.
    EXPECT_FLOAT_EQ(bank[1].getParameterValue(2), 0.5f);
    // Apart from the replaced program, the text is the plain copy's.
    bank.getProgram(1).setParameterValue(2, 0.25f);
    // After the same value is set in the original, a plain copy of it must give the same text.
    // That covers metadata, default index and bank reference in one comparison.
    EXPECT_EQ(bankText(copy), bankText(ProgramBank(bank)));
}

TEST(BankCopies, SwappingExchangesEverythingWithoutCopyingPrograms)
{
    ApplicationDescriptor const d = makeDescriptor();
    ApplicationDescriptor const other = makeDescriptor(4, 99);
    ProgramBank first = bankOf(d, {"a", "b"});
    first.getMetadata().put("Owner", Variant("me"));
    first.setDefaultProgramIndex(1);
    // Prototype, descriptor, flag, metadata and default index all differ from those of `first`, so
    // a field left out of the swap would be noticed.
    ProgramBank second("Second", named("proto"), &other);
    second.setReadOnly(true);
    std::string const firstText = bankText(first);
    std::string const secondText = bankText(second);
    // The address taken before the swap must be found in the other bank afterwards. References to
    // programs therefore stay valid through a swap, but belong to the other bank.
    Program const* const held = &first.getProgram(0);

    first.swapContents(second);
    EXPECT_EQ(bankText(first), secondText);
    EXPECT_EQ(bankText(second), firstText);
    EXPECT_EQ(&second.getProgram(0), held) << "the programs change hands, not copied";
    EXPECT_TRUE(first.isReadOnly());
    EXPECT_FALSE(second.isReadOnly());
    EXPECT_EQ(first.getApplicationDescriptor(), &other);
    EXPECT_TRUE(first.getPrototypeProgram().getName().equals("proto"));
    // The programs need no new stamp, because the bank's name moves along with them.
    EXPECT_TRUE(second[1].getBankName().equals("User"));
    EXPECT_EQ(second.getDefaultProgramIndex(), 1);
    // Swapping a bank with itself must change nothing, in particular not lose its programs.
    first.swapContents(first);
    EXPECT_EQ(bankText(first), secondText);
}

//======================================================================================================
TEST(BankJSON, WritesTheMembersInOrder)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"a", "b"});
    bank.setDefaultProgramIndex(1);
    Variant out(Variant::Type::Object);
    bank.toJSON(out);
    // With no metadata the "Metadata" member is left out altogether, not written as an empty
    // object.
    EXPECT_EQ(memberNames(out),
              (std::vector<std::string>{"Name", "Application", "Attributes", "Programs", "Default Program"}));
    auto const& o = out.objectValue();
    // The two versions take different forms. The application's 1234 is written as the text
    // "1.2.3", while the bank's own version stays the number 1234 under "Attributes".
    EXPECT_EQ(text(o.get("Application")),
              "{ \"Name\" : \"TestRig\", \"Vendor\" : \"Bench Works\", \"Version\" : \"1.2.3\" }");
    EXPECT_EQ(text(o.get("Attributes")), "{ \"Read Only\" : false, \"Version\" : 1234 }");
    EXPECT_EQ(o.get("Programs").arrayValue().size(), 2);
    EXPECT_EQ(o.get("Default Program"), Variant(1));

    bank.getMetadata().put("Owner", Variant("me"));
    Variant withMetadata(Variant::Type::Object);
    bank.toJSON(withMetadata);
    // Once there is metadata, it stands between "Attributes" and "Programs".
    EXPECT_EQ(memberNames(withMetadata), (std::vector<std::string>{"Name", "Application", "Attributes", "Metadata",
                                                                   "Programs", "Default Program"}));
    EXPECT_EQ(text(withMetadata.objectValue().get("Metadata")), "{ \"Owner\" : \"me\" }");
}

TEST(BankJSON, EachReadFailureChangesOnlyWhatTheEarlierStepsChange)
{
    std::string const app = "\"Application\" : { \"Name\" : \"TestRig\" }";
    // The rows follow the order in which fromJSON checks: root, name, application, attributes,
    // metadata, programs. The last two flags tell how far it had come, because the read-only flag
    // and the metadata are applied before later checks can fail.
    struct Case
    {
        std::string json;
        char const* message;
        bool readOnlyAfter;
        bool metadataAdded;
    } const cases[] = {
        {"[ ]", "JSON root is not an Object.", false, false},
        {"{ \"Name\" : 1, " + app + " }", "Program Bank Name not valid.", false, false},
        {"{ \"Name\" : \"B\" }", "Application object not present.", false, false},
        {"{ \"Name\" : \"B\", \"Application\" : \"TestRig\" }", "Application object not present.", false, false},
        {"{ \"Name\" : \"B\", \"Application\" : { \"Vendor\" : \"x\" } }", "Application name not valid.", false, false},
        {"{ \"Name\" : \"B\", \"Application\" : { \"Name\" : \"testrig\" } }", "Application name doesn't match.", false,
         false},
        {"{ \"Name\" : \"B\", \"Application\" : { \"Name\" : \"Other\" }, \"Attributes\" : { \"Read Only\" : true } }",
         "Application name doesn't match.", false, false},
        {"{ \"Name\" : \"B\", " + app + ", \"Attributes\" : { \"Read Only\" : true }, \"Metadata\" : [ ] }",
         "Metadata object not valid.", true, false},
        {"{ \"Name\" : \"B\", " + app
             + ", \"Attributes\" : { \"Read Only\" : true }, \"Metadata\" : { \"New\" : 1 }, "
               "\"Programs\" : { } }",
         "Error parsing programs array.", true, true},
    };
    ApplicationDescriptor const d = makeDescriptor();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.json);
        // The bank starts with its own programs, metadata and a default of 1, so that a partial
        // change by a refused reading can be seen.
        ProgramBank bank = bankOf(d, {"keep", "these"});
        bank.getMetadata().put("Old", Variant(0));
        bank.setDefaultProgramIndex(1);
        Result const r = bank.fromJSON(parse(c.json), nullptr);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.message.toStdString(), c.message);
        // Programs, name, version and default index must survive each of these failures, so a
        // refused document does not cost the user the bank already loaded.
        EXPECT_EQ(names(bank), (std::vector<std::string>{"keep", "these"}));
        EXPECT_TRUE(bank.getName().equals("User"));
        EXPECT_EQ(bank.getVersion(), d.getVersion());
        EXPECT_EQ(bank.getDefaultProgramIndex(), 1);
        // Read Only is true in three rows. In the one with the foreign application it has no
        // effect, as that check comes before the attributes are read.
        EXPECT_EQ(bank.isReadOnly(), c.readOnlyAfter);
        EXPECT_EQ(bank.getMetadata().containsKey("New"), c.metadataAdded);
        // Metadata is merged by key: in the last row "New" has arrived while "Old" is still there.
        EXPECT_TRUE(bank.getMetadata().containsKey("Old"));
    }
}

TEST(BankJSON, ABankWithoutProgramsIsEmptyWithoutDefault)
{
    ApplicationDescriptor const d = makeDescriptor();
    // A missing member, an empty array and null mean the same thing, an empty bank, and not the
    // error that an object in this place gives.
    for (char const* programs : {"", ", \"Programs\" : [ ]", ", \"Programs\" : null"})
    {
        SCOPED_TRACE(programs);
        ProgramBank bank = bankOf(d, {"a"});
        Result const r = bank.fromJSON(
            parse(std::string("{ \"Name\" : \"Read\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Attributes\" : "
                              "{ \"Version\" : 5 }, \"Default Program\" : 0")
                  + programs + " }"),
            nullptr);
        EXPECT_TRUE(r.success);
        EXPECT_TRUE(r.message.equals("OK"));
        EXPECT_EQ(bank.size(), 0);
        // The document asks for default 0, but without programs there is nothing it could point
        // to, so -1 is set.
        EXPECT_EQ(bank.getDefaultProgramIndex(), -1);
        EXPECT_TRUE(bank.getName().equals("Read"));
        EXPECT_EQ(bank.getVersion(), 5);
    }
}

TEST(BankJSON, ProgramElementsAreReadIntoPrototypeCopiesAndBadOnesSkipped)
{
    ApplicationDescriptor const d = makeDescriptor();
    // The prototype decides which parameters and metadata keys a program in this bank can have.
    // Stored names are matched against the ones registered here.
    Program prototype("Default", 2, "TestRig", String::null);
    prototype.registerParameter(0, "Gain", 0.5f, Range<float>());
    prototype.registerParameter(1, "Tone", 0.5f, Range<float>());
    prototype.registerMetadata("Mode", Variant("Clean"));
    ProgramBank bank("User", prototype, &d);

    // Five elements go in and two come out. A bad element costs just itself, and the reading as a
    // whole still succeeds.
    std::string const json =
        "{ \"Name\" : \"Read\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Attributes\" : { \"Version\" : 3 }, "
        "\"Programs\" : [ "
        "{ \"Name\" : \"One\", \"Attributes\" : { \"Bank\" : \"Elsewhere\", \"Version\" : 9 }, \"Parameters\" : [ { "
        "\"Gain\" : 0.25 } ] }, "
        "{ \"Parameters\" : [ ] }, "  // no "Name": skipped
        "\"text\", "                  // not an object: skipped
        "{ \"Name\" : \"Broken\" }, " // fails to read: skipped
        "{ \"Name\" : \"one\", \"Parameters\" : [ { \"Tone\" : 0.75 }, { \"Other\" : 1 } ], \"Metadata\" : { \"Mode\" "
        ": \"Hot\", \"X\" : 1 } } "
        "], \"Default Program\" : 1 }";
    ASSERT_TRUE(bank.fromJSON(parse(json), nullptr).success);
    EXPECT_EQ(names(bank), (std::vector<std::string>{"One", "one"})); // same-named programs are both kept
    // The stored index counts the programs that were kept, not the elements in the text. Element 1
    // of the array was skipped, and index 1 now means "one", the last element.
    EXPECT_EQ(bank.getDefaultProgramIndex(), 1);
    for (int i = 0; i < 2; ++i)
    {
        // The first program's own "Elsewhere" and 9 are overridden by the name and version of the
        // bank that holds it.
        EXPECT_TRUE(bank[i].getBankName().equals("Read"));
        EXPECT_EQ(bank[i].getBankVersion(), 3);
        EXPECT_EQ(bank[i].getNumParameters(), 2);
    }
    EXPECT_EQ(bank[0].getParameterValue(0), 0.25f);
    // A parameter missing from the text keeps the prototype's value.
    EXPECT_EQ(bank[0].getParameterValue(1), 0.5f);
    EXPECT_EQ(bank[1].getParameterValue(1), 0.75f);
    EXPECT_EQ(bank[1].getMetadataValue("Mode"), Variant("Hot"));
    // "X" is not registered in the prototype, so it is dropped, as "Other" is among the
    // parameters.
    EXPECT_FALSE(bank[1].containsMetadata("X"));
    EXPECT_EQ(bank[0].getMetadataValue("Mode"), Variant("Clean"));
}

TEST(BankJSON, TheStoredDefaultIndexIsLimitedToTheProgramsRead)
{
    // A stored index is limited to the last program, so 7 becomes 2, and a negative one becomes 0.
    // A value that is not an integer counts as 0: the text "2" and even 1.0 are not converted.
    struct Case
    {
        char const* stored;
        int expected;
    } const cases[] = {{"1", 1}, {"7", 2}, {"2147483647", 2}, {"-3", 0}, {"\"2\"", 0}, {"1.0", 0}, {"null", 0}};
    ApplicationDescriptor const d = makeDescriptor();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.stored);
        ProgramBank bank("User", &d);
        std::string const json =
            std::string("{ \"Name\" : \"B\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Programs\" : [ "
                        "{ \"Name\" : \"a\", \"Parameters\" : [ ] }, { \"Name\" : \"b\", \"Parameters\" : [ ] }, "
                        "{ \"Name\" : \"c\", \"Parameters\" : [ ] } ], \"Default Program\" : ")
            + c.stored + " }";
        ASSERT_TRUE(bank.fromJSON(parse(json), nullptr).success);
        EXPECT_EQ(bank.getDefaultProgramIndex(), c.expected);
        // The expected name follows from the index: 'a' + 2 is "c". This checks that the index
        // really leads to that program.
        EXPECT_TRUE(
            bank.getDefaultProgram().getName().equals(std::string(1, static_cast<char>('a' + c.expected)).c_str()));
    }

    // The array has two elements, but neither is an object, so the bank ends empty. The default is
    // then -1, although the stored index 1 would have fitted the array.
    ProgramBank none("User", &d);
    ASSERT_TRUE(
        none.fromJSON(
                parse("{ \"Name\" : \"B\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Programs\" : [ 1, 2 ], "
                      "\"Default Program\" : 1 }"),
                nullptr)
            .success);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.getDefaultProgramIndex(), -1);
}

TEST(BankJSON, WriteThenReadGivesAnEqualBank)
{
    ApplicationDescriptor const d = makeDescriptor(6, 3000);
    ProgramBank bank = bankOf(d, {"Clean", "Lead", "Ambient"});
    // The value 0.125 is an exact binary fraction, so it can be compared for equality after the
    // trip through text.
    bank[1].setParameterValue(2, 0.125f);
    bank.getMetadata().put("Owner", Variant("me"));
    bank.getMetadata().put("Count", Variant(3));
    bank.setDefaultProgramIndex(2);
    bank.setReadOnly(true);
    std::string const written = bankText(bank);

    ProgramBank read("Default", &d);
    ASSERT_TRUE(read.fromJSON(parse(written), nullptr).success);
    // The bank being read was called "Default" and the document marks it read-only. Equal texts
    // show that its new name is applied all the same, although setName has no effect on a
    // read-only bank.
    EXPECT_EQ(bankText(read), written);
    EXPECT_TRUE(read.isReadOnly());
    EXPECT_EQ(read.getDefaultProgramIndex(), 2);
    EXPECT_EQ(read[1].getParameterValue(2), 0.125f);
}

//======================================================================================================
/** Counts the programs it is asked to upgrade. */
class CountingHandler : public Tavrel::ProgramBackwardCompatibilityHandler
{
public:
    // `v` is the version that banks are brought to.
    explicit CountingHandler(int v) : ProgramBackwardCompatibilityHandler(v) {}
    // Returns a failure on purpose. The bank upgrade below must still succeed, which shows that
    // results for single programs do not stop it.
    Result updateProgramToLatestVersion(Program& program) const override
    {
        upgraded.push_back(program.getName().toStdString());
        return Result(false, "ignored", 0);
    }
    // Mutable because the update method is const, yet has to record its calls. It also lets the
    // test clear the list of a const handler.
    mutable std::vector<std::string> upgraded;
};

TEST(BankUpgrade, AReadOnlyBankIsUpgradedAndStaysReadOnly)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBank bank = bankOf(d, {"a", "b"});
    // The version has to be set before the read-only flag, since afterwards setVersion would have
    // no effect and the bank would keep 1234.
    bank.setVersion(1);
    bank.setReadOnly(true);
    CountingHandler const handler(3);
    Result const r = handler.updateProgramBankToLatestVersion(bank);
    EXPECT_TRUE(r.success);
    EXPECT_TRUE(r.message.equals("OK"));
    // The upgrade moves the version from 1 to 3 despite the read-only flag, and the flag is set
    // again when it returns.
    EXPECT_EQ(bank.getVersion(), 3);
    EXPECT_TRUE(bank.isReadOnly());
    EXPECT_EQ(handler.upgraded, (std::vector<std::string>{"a", "b"}));
    for (int i = 0; i < bank.size(); ++i)
    {
        // The new version must reach the programs as well, or they would disagree with their bank.
        EXPECT_EQ(bank[i].getBankVersion(), 3);
        EXPECT_TRUE(bank[i].getBankName().equals("User"));
    }

    handler.upgraded.clear();
    // The versions now match, so no program is handed to the handler. Running the upgrade twice
    // does no work the second time.
    EXPECT_TRUE(handler.updateProgramBankToLatestVersion(bank).success); // already current
    EXPECT_TRUE(handler.upgraded.empty());

    ProgramBank empty = bankOf(d, {});
    empty.setReadOnly(true);
    // This bank still has version 1234 from the descriptor, higher than the handler's 3, and it
    // too ends at 3. What counts is that the versions differ, not which is older.
    EXPECT_TRUE(handler.updateProgramBankToLatestVersion(empty).success);
    EXPECT_EQ(empty.getVersion(), 3);
    EXPECT_TRUE(empty.isReadOnly());
    EXPECT_TRUE(handler.upgraded.empty());

    Tavrel::DummyProgramBackwardCompatibilityHandler const dummy;
    EXPECT_EQ(dummy.getVersion(), 0);
    Program p = named("p");
    EXPECT_TRUE(dummy.updateProgramToLatestVersion(p).success);
}

//======================================================================================================
TEST(BankAggregator, AddRemoveAndDefaultRules)
{
    ApplicationDescriptor const d = makeDescriptor();
    ProgramBankAggregator banks(&d);
    EXPECT_EQ(banks.size(), 0);
    // A new aggregator has no default bank. The first bank added becomes the default even when
    // addProgramBank gets false.
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), -1);

    banks.addProgramBank(ProgramBank("Factory", &d), false);
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 0); // the first bank becomes default
    banks.addProgramBank(ProgramBank("User", &d), false);
    banks.addProgramBank(ProgramBank("Live", &d), true);
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 2);

    ProgramBank replacement = bankOf(d, {"x", "y"});
    // The new spelling "user" matches "User", so the bank at index 1 is replaced in place and the
    // default stays at 2 until true is passed.
    replacement.setName("user");
    banks.addProgramBank(replacement, false);
    EXPECT_EQ(banks.size(), 3);
    EXPECT_TRUE(banks[1].getName().equals("user"));
    EXPECT_EQ(banks[1].size(), 2);
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 2);
    banks.addProgramBank(replacement, true);
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 1);

    EXPECT_EQ(banks.getProgramBankIndex("LIVE"), 2);
    EXPECT_TRUE(banks.containsProgramBank("factory"));
    EXPECT_EQ(banks.getProgramBankIndex(String()), -1);
    EXPECT_FALSE(banks.containsProgramBank("None"));

    banks.getProgramBank(1).setDefaultProgramIndex(1);
    // Both parts must hold: the bank is the default bank and the program is that bank's default.
    // Program 0 of bank 0 fails because the default bank is 1, and bank 7, which does not exist,
    // gives false.
    EXPECT_TRUE(banks.isDefaultProgram(1, 1));
    EXPECT_FALSE(banks.isDefaultProgram(1, 0));
    EXPECT_FALSE(banks.isDefaultProgram(0, 0));
    EXPECT_FALSE(banks.isDefaultProgram(7, 0));

    // The default was 1, and removing a bank before it moves it to 0, so "user" remains the
    // default.
    banks.removeProgramBank(0); // before the default
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 0);
    EXPECT_TRUE(banks.getDefaultProgramBank().getName().equals("user"));
    // The default itself is removed here. Its index stays 0, which now means "Live", the bank that
    // moved up.
    banks.removeProgramBank(0); // the default itself: the index stays
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 0);
    EXPECT_TRUE(banks[0].getName().equals("Live"));
    banks.removeProgramBank(4);
    EXPECT_EQ(banks.size(), 1);
    banks.removeAllProgramBanks();
    EXPECT_EQ(banks.size(), 0);
    // Removing all banks leaves the index at 0, unlike the -1 of a new aggregator. The index alone
    // therefore does not tell whether a default bank exists; the size does.
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 0);
}

TEST(BankAggregator, JSONRoundTripAndItsRefusals)
{
    ApplicationDescriptor const d = makeDescriptor(3);
    ProgramBankAggregator banks(&d);
    banks.addProgramBank(bankOf(d, {"a"}), false);
    ProgramBank second = bankOf(d, {"b", "c"});
    second.setName("Second");
    banks.addProgramBank(second, true);

    Variant out(Variant::Type::Object);
    banks.toJSON(out);
    EXPECT_EQ(memberNames(out), (std::vector<std::string>{"Program Banks", "Default Program Bank"}));
    EXPECT_EQ(out.objectValue().get("Default Program Bank"), Variant(1));

    ProgramBankAggregator read(&d);
    // The bank "Stale" must be gone after a successful read, which replaces the banks and does not
    // add to them.
    read.addProgramBank(ProgramBank("Stale", &d), true);
    ASSERT_TRUE(read.fromJSON(parse(text(out))).success);
    Variant again(Variant::Type::Object);
    read.toJSON(again);
    // The second writing must equal the first, which covers both banks, their programs and the
    // default index 1.
    EXPECT_EQ(text(again), text(out));

    for (auto const& [json, message] : std::vector<std::pair<std::string, std::string>>{
             {"[ ]", "JSON root is not an Object."},
             {"{ \"Program Banks\" : { } }", "Program Banks not found."},
             {"{ \"Default Program Bank\" : 0 }", "Program Banks not found."}})
    {
        SCOPED_TRACE(json);
        Result const r = read.fromJSON(parse(json));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message.toStdString(), message);
        // The document is refused before the old banks are dropped, so the two from the earlier
        // read are still there after each of the three attempts.
        EXPECT_EQ(read.size(), 2); // nothing destroyed
    }
}

TEST(BankAggregator, ReadingKeepsTheFirstOfSameNamedBanksAndUsesFreshPrototypes)
{
    ApplicationDescriptor const d = makeDescriptor(2);
    // The "%s" is a plain marker that bankNamed replaces once by search. The string is not passed
    // to a printf function.
    std::string const bank =
        "{ \"Name\" : \"%s\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Programs\" : [ "
        "{ \"Name\" : \"p\", \"Parameters\" : [ { \"Parameter 1\" : 0.25 }, { \"Gain\" : 0.75 } ], "
        "\"Metadata\" : { \"Mode\" : \"Hot\" } } ] }";
    auto bankNamed = [&](char const* n) {
        std::string s = bank;
        s.replace(s.find("%s"), 2, n);
        return s;
    };
    // Five elements lead to two banks: "MINE" repeats "Mine" apart from case, 5 is not an object,
    // and "Foreign" belongs to another application.
    std::string const json = "{ \"Program Banks\" : [ " + bankNamed("Mine") + ", " + bankNamed("MINE") + ", 5, "
                             + "{ \"Name\" : \"Foreign\", \"Application\" : { \"Name\" : \"Other\" } }, "
                             + bankNamed("Yours") + " ], \"Default Program Bank\" : 9 }";
    ProgramBankAggregator banks(&d);
    ASSERT_TRUE(banks.fromJSON(parse(json)).success);
    ASSERT_EQ(banks.size(), 2);
    // Here the earlier bank of a repeated name wins, whereas addProgramBank lets the later one
    // replace it.
    EXPECT_TRUE(banks[0].getName().equals("Mine"));
    EXPECT_TRUE(banks[1].getName().equals("Yours"));
    EXPECT_EQ(banks.getDefaultProgramBankIndex(), 1); // limited to the banks read
    Program const& p = banks[0][0];
    // The programs are built from the descriptor, with two parameters under default names.
    // "Parameter 1" is index 1, so counting starts at 0, while "Gain" and "Mode" are unknown to
    // such a prototype and are dropped.
    EXPECT_EQ(p.getNumParameters(), 2);
    EXPECT_EQ(p.getParameterValue(1), 0.25f);
    EXPECT_EQ(p.getParameterIndex("Gain"), -1);
    EXPECT_FALSE(p.containsMetadata("Mode"));
}

} // namespace
