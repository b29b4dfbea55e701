// Programs: fields, copies, read-only protection, builders and the JSON form (keys, order,
// omissions, failures with their partial effects, malformed elements, the upgrade handler's
// missing-name calls) and a full-size round trip.

#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using Tavrel::Array;
using Tavrel::JSONParser;
using Tavrel::JSONSerializer;
using Tavrel::NamedVariantSet;
using Tavrel::ParametricComponent;
using Tavrel::Program;
using Tavrel::Range;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

using Flags = ParametricComponent::Flags;

Variant parse(char const* text)
{
    Variant v;
    Result const r = JSONParser::parse(String(text), v);
    // A failure prints the text that did not parse and the helper still returns, so a mistake in a
    // test's own JSON is reported here and not just as an odd result further on.
    EXPECT_TRUE(r.success) << r.message.toStdString() << " in " << text;
    return v;
}

std::vector<std::string> memberNames(Variant const& object)
{
    std::vector<std::string> names;
    // Names come out in the order the object stores them, which lets the tests check the order of
    // the keys as well as their presence.
    for (int i = 0; i < object.objectValue().size(); ++i)
        names.push_back(object.objectValue().getNameAt(i).toStdString());
    return names;
}

/** A program with parameters A, B (not saved), C and metadata K1, K2 (not saved). */
Program makeSample()
{
    Program p("Crunchy", 3, "Amp", "Ann");
    p.registerParameter(0, "A", 0.25f, Range<float>());
    p.registerParameter(1, "B", 0.75f, Range<float>());
    p.registerParameter(2, "C", 0.5f, Range<float>());
    // Flags have to follow the registration, because registering a parameter sets its flags back
    // to 0. The same holds for the metadata below.
    p.setParameterFlags(1, Flags::NotSaved);
    p.registerMetadata("K1", Variant("x"));
    p.registerMetadata("K2", Variant(2));
    p.setMetadataFlags("K2", Flags::NotSaved);
    return p;
}

/** Records the handler's missing-name calls. */
class RecordingHandler : public Tavrel::ProgramBackwardCompatibilityHandler
{
public:
    RecordingHandler() : ProgramBackwardCompatibilityHandler(1) {}

    void onParameterMissing(Program& program, ParametricComponent::Parameter const& parameter) const override
    {
        // The JSON carries just a name and a number for a parameter, so what the handler receives
        // has the default range and type and no flags. A handler that needs more has to supply it.
        EXPECT_EQ(parameter.descriptor.range, Range<float>());
        EXPECT_EQ(parameter.descriptor.type, 1);
        EXPECT_EQ(parameter.descriptor.flags, 0u);
        // std::to_string writes six decimals, so 0.625 is recorded as "0.625000".
        calls.push_back("parameter " + parameter.name.toStdString() + " " + std::to_string(parameter.value) + " "
                        + std::to_string(parameter.defaultValue) + " of " + program.getName().toStdString());
    }

    void onMetadataMissing(Program& program, ParametricComponent::Metadata const& metadata) const override
    {
        calls.push_back("metadata " + metadata.name.toStdString() + " "
                        + JSONSerializer::serialize(metadata.value).toStdString() + " "
                        + JSONSerializer::serialize(metadata.defaultValue).toStdString() + " "
                        + std::to_string(metadata.flags));
    }

    // The callbacks are const, so the log has to be mutable for them to add to it.
    mutable std::vector<std::string> calls;
};

//======================================================================================================
TEST(ProgramFields, ConstructionCopiesAndReadOnlyProtection)
{
    // A null author stays null and does not turn into an empty string. The difference reaches the
    // JSON form, where a null author is written as null.
    Program p("Lead", 2, "Amp", String::null);
    EXPECT_TRUE(p.getName().equals("Lead"));
    EXPECT_TRUE(p.getModel().equals("Amp"));
    EXPECT_TRUE(p.getAuthor().isNull());
    EXPECT_TRUE(p.getBankName().isNull());
    EXPECT_EQ(p.getBankVersion(), 0);
    EXPECT_FALSE(p.isModified() || p.isReadOnly() || p.isTemporary());
    EXPECT_TRUE(p.isCopyable());
    EXPECT_EQ(p.getParameterValue(1), 0.5f);
    EXPECT_EQ(p.getParameterDefaultValue(1), 0.5f);

    // Set before the changes that follow, which then show what the mark blocks: the name and the
    // defaults. The bank reference, new registrations and current values still go through.
    p.setReadOnly(true);
    p.setTemporary(true);
    p.setBankReference("Factory", 4);
    p.setName("Renamed");
    EXPECT_TRUE(p.getName().equals("Lead"));
    EXPECT_TRUE(p.getBankName().equals("Factory")); // set also when read-only
    p.setParameterDefaultValue(0, 0.1f);
    p.setParameterDefaultValue("Parameter 1", 0.1f);
    // Registration works on a read-only program and sets the default to 1. The attempt to change
    // that default to 2 on the next line is ignored.
    p.registerMetadata("K", Variant(1));
    p.setMetadataDefaultValue("K", Variant(2));
    EXPECT_EQ(p.getParameterDefaultValue(0), 0.5f);
    EXPECT_EQ(p.getParameterDefaultValue(1), 0.5f);
    EXPECT_EQ(p.getMetadata("K").defaultValue, Variant(1));
    p.setParameterValue(0, 0.9f); // values still change
    EXPECT_EQ(p.getParameterValue(0), 0.9f);
    EXPECT_TRUE(p.isModified());
    // The call normally turns 0.9 into the default. Here it changes nothing, and the modified mark
    // stays as it was.
    p.setCurrentParametersAsDefaultValue(); // ignored when read-only
    EXPECT_EQ(p.getParameterDefaultValue(0), 0.5f);
    EXPECT_TRUE(p.isModified());

    Program const copy(p);
    // The modified mark is not carried over, although p has it. The other marks, the bank and the
    // current values are.
    EXPECT_FALSE(copy.isModified());
    EXPECT_TRUE(copy.isReadOnly() && copy.isTemporary());
    EXPECT_TRUE(copy.getBankName().equals("Factory"));
    EXPECT_EQ(copy.getBankVersion(), 4);
    EXPECT_EQ(copy.getParameterValue(0), 0.9f);
    Program assigned("Other", 5, "X", "Y");
    // The target is marked and has other parameters and another author, so each check below fails
    // if the assignment leaves something of the old program behind.
    assigned.markAsModified();
    assigned = p;
    EXPECT_FALSE(assigned.isModified());
    EXPECT_EQ(assigned.getNumParameters(), 2);
    EXPECT_TRUE(assigned.getAuthor().isNull());
}

TEST(ProgramFields, SettersMarkModifiedOnlyForRealChanges)
{
    Program p("P", 2, "M", String::null);
    p.registerMetadata("K", Variant("a"));
    // The steps run on one program, one after another, and their values stay in place. The first
    // rows count as no change because the program still holds its initial values, so a new row has
    // to fit the state left by those before it.
    struct Step
    {
        std::function<void(Program&)> change;
        bool modifies;
    } const steps[] = {
        {[](Program& q) { q.setParameterValue(0, 0.5f); }, false},
        {[](Program& q) { q.setParameterValue("Parameter 1", 0.5f); }, false},
        {[](Program& q) { q.setMetadataValue("K", Variant("a")); }, false},
        {[](Program& q) { q.setMetadataValue("Missing", Variant("a")); }, false},
        {[](Program& q) { q.setParameterValue("Missing", 0.1f); }, false},
        {[](Program& q) { q.setParameterValue(0, 0.6f); }, true},
        {[](Program& q) { q.setParameterValue("Parameter 1", 0.1f); }, true},
        {[](Program& q) { q.setMetadataValue("K", Variant("b")); }, true},
        {[](Program& q) { q.setMetadataValue("K", Variant(1)); }, true}, // another type differs
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        SCOPED_TRACE(i);
        // Only the mark is cleared between steps, so the result belongs to the step that follows.
        p.clearModified();
        steps[i].change(p);
        EXPECT_EQ(p.isModified(), steps[i].modifies);
    }
    p.markAsModified();
    // A reset clears the mark even though it has just changed values: the metadata entry goes from
    // 1 back to "a".
    p.resetParametersToDefaultValue(false);
    EXPECT_FALSE(p.isModified());
    EXPECT_EQ(p.getMetadataValue("K"), Variant("a"));
}

TEST(ProgramFields, CopySettingsMatchesNamesAndKeysAndIgnoresTheRest)
{
    Program target("T", 3, "M", String::null);
    target.registerParameter(0, "Gain", 0.1f, Range<float>());
    target.registerParameter(1, "Gain", 0.2f, Range<float>()); // a second parameter of that name
    target.registerMetadata("K", Variant(1));
    Program source("S", 2, "M", String::null);
    source.registerParameter(0, "Unknown", 0.9f, Range<float>());
    source.registerParameter(1, "Gain", 0.7f, Range<float>());
    source.registerMetadata("K", Variant(5));
    source.registerMetadata("Other", Variant(6));

    // Copies by name and key, not by index: "Gain" is at 1 in the source and goes to the first
    // "Gain", at 0, in the target. The second "Gain" keeps 0.2 and the placeholder keeps 0.5.
    // "Unknown" and "Other" have no partner and are not added.
    target.copySettingsFrom(source);
    EXPECT_EQ(target.getParameterValue(0), 0.7f);
    EXPECT_EQ(target.getParameterValue(1), 0.2f);
    EXPECT_EQ(target.getParameterValue(2), 0.5f);
    EXPECT_EQ(target.getMetadataValue("K"), Variant(5));
    EXPECT_FALSE(target.containsMetadata("Other"));
    EXPECT_TRUE(target.isModified());
}

TEST(ProgramBuilders, FromPrototypeRemembersCurrentValuesAsDefaults)
{
    Program prototype("Proto", 2, "Amp", "Me");
    prototype.registerMetadata("K", Variant(1));
    prototype.setParameterValue(1, 0.9f);
    prototype.setMetadataValue("K", Variant(2));
    // Neither mark may pass to the programs built from this one, or a new program would start out
    // protected.
    prototype.setReadOnly(true);
    prototype.setTemporary(true);

    // The prototype's current values, 0.9 and 2, become defaults of the new program, although that
    // same step is ignored on a program marked read-only.
    Program const built = Program::buildFromPrototype("New", prototype);
    EXPECT_TRUE(built.getName().equals("New"));
    EXPECT_FALSE(built.isReadOnly() || built.isTemporary() || built.isModified());
    EXPECT_TRUE(built.isCopyable());
    EXPECT_EQ(built.getParameterDefaultValue(1), 0.9f);
    EXPECT_EQ(built.getMetadata("K").defaultValue, Variant(2));
    EXPECT_TRUE(built.getModel().equals("Amp"));

    // Does the same and also fills in the bank name and version.
    Program const forBank = Program::buildFromPrototypeForBank("New", prototype, "User", 3);
    EXPECT_TRUE(forBank.getBankName().equals("User"));
    EXPECT_EQ(forBank.getBankVersion(), 3);
    EXPECT_EQ(forBank.getParameterDefaultValue(1), 0.9f);
}

//======================================================================================================
TEST(ProgramJSON, WritesTheKeysInOrderAndLeavesHiddenEntriesOut)
{
    Variant out(Variant::Type::Object);
    makeSample().toJSON(out);
    EXPECT_EQ(memberNames(out),
              (std::vector<std::string>{"Model", "Name", "Author", "Attributes", "Parameters", "Metadata"}));
    NamedVariantSet const& o = out.objectValue();
    EXPECT_EQ(memberNames(o.get("Attributes")), (std::vector<std::string>{"Read Only", "Copyable", "Bank", "Version"}));

    // Each parameter is an object of its own with one member, so the array keeps their order and
    // can hold two of the same name. B is marked NotSaved and leaves no empty element behind.
    Array<Variant> const& parameters = o.get("Parameters").arrayValue();
    ASSERT_EQ(parameters.size(), 2);
    EXPECT_EQ(memberNames(parameters[0]), (std::vector<std::string>{"A"}));
    EXPECT_EQ(memberNames(parameters[1]), (std::vector<std::string>{"C"}));
    // The float goes out as a double. 0.25 has an exact binary form, so the comparison needs no
    // tolerance.
    EXPECT_TRUE(parameters[0].objectValue().getVariantAt(0).isDouble());
    EXPECT_EQ(parameters[0].objectValue().getVariantAt(0).doubleValue(), 0.25);
    EXPECT_EQ(memberNames(o.get("Metadata")), (std::vector<std::string>{"K1"}));

    // The whole one-line text of the writer.
    EXPECT_EQ(
        JSONSerializer::serialize(out).toStdString(),
        "{ \"Model\" : \"Amp\", \"Name\" : \"Crunchy\", \"Author\" : \"Ann\", \"Attributes\" : { \"Read Only\" : "
        "false, \"Copyable\" : true, \"Bank\" : null, \"Version\" : 0 }, \"Parameters\" : [ { \"A\" : 0.250000 }, "
        "{ \"C\" : 0.500000 } ], \"Metadata\" : { \"K1\" : \"x\" } }");
}

TEST(ProgramJSON, MetadataKeyIsAbsentWithoutEntriesAndEmptyWhenAllAreHidden)
{
    Program bare("P", 1, "M", String::null);
    Variant out(Variant::Type::Object);
    bare.toJSON(out);
    EXPECT_FALSE(out.objectValue().contains("Metadata"));
    // The null author is written as a string variant that holds a null string. The key is there,
    // and the text form shows null.
    EXPECT_TRUE(out.objectValue().get("Author").isString() && out.objectValue().get("Author").stringValue().isNull());
    EXPECT_NE(JSONSerializer::serialize(out).toStdString().find("\"Author\" : null"), std::string::npos);

    bare.registerMetadata("Hidden", Variant(1));
    bare.setMetadataFlags("Hidden", Flags::NotSaved);
    Variant hidden(Variant::Type::Object);
    bare.toJSON(hidden);
    ASSERT_TRUE(hidden.objectValue().get("Metadata").isObject());
    // Whether the key is written depends on the program having metadata at all, not on how much of
    // it is saved. One hidden entry therefore gives an empty object.
    EXPECT_EQ(hidden.objectValue().get("Metadata").objectValue().size(), 0);
}

TEST(ProgramJSON, ExistingMembersAreReplacedInPlaceAndOthersKept)
{
    Variant out = parse("{ \"Name\" : \"old\", \"Session Metadata\" : { \"x\" : 1 } }");
    Program p("New", 1, "M", String::null);
    p.toJSON(out);
    // "Name" keeps its first place and gets the new value, the foreign member stays where it was,
    // and the missing keys are added behind them.
    EXPECT_EQ(memberNames(out),
              (std::vector<std::string>{"Name", "Session Metadata", "Model", "Author", "Attributes", "Parameters"}));
    EXPECT_EQ(out.objectValue().get("Name"), Variant("New"));

    Variant notAnObject(5);
    p.toJSON(notAnObject);
    ASSERT_TRUE(notAnObject.isObject());
    // The number is replaced by an object with the five keys that are written in each case.
    // "Metadata" is missing because this program has none.
    EXPECT_EQ(notAnObject.objectValue().size(), 5);
}

TEST(ProgramJSON, EachReadFailureLeavesExactlyTheEarlierStepsApplied)
{
    // The rows show the order of reading. A bad name stops it before anything is stored. Model and
    // attributes come next, so a bad "Parameters" leaves those two changed and the name old. The
    // name and the values follow, so a bad "Metadata" leaves all of them changed. A null
    // "Metadata" counts as absent and succeeds.
    struct Case
    {
        char const* json;
        char const* message;
        char const* name; // expected afterwards
        char const* model;
        bool readOnly;
        float valueOfA;
        char const* k1;
    } const cases[] = {
        {"[ 1 ]", "JSON root is not an Object.", "Crunchy", "Amp", false, 0.25f, "x"},
        {"{ \"Model\" : \"New\", \"Parameters\" : [ ] }", "Program Name not valid.", "Crunchy", "Amp", false, 0.25f,
         "x"},
        {"{ \"Name\" : 3, \"Model\" : \"New\", \"Parameters\" : [ ] }", "Program Name not valid.", "Crunchy", "Amp",
         false, 0.25f, "x"},
        {"{ \"Name\" : \"N\", \"Model\" : \"New\", \"Attributes\" : { \"Read Only\" : true }, \"Parameters\" : { } }",
         "Parameters array not valid.", "Crunchy", "New", true, 0.25f, "x"},
        {"{ \"Name\" : \"N\", \"Model\" : \"New\", \"Parameters\" : [ { \"A\" : 0.5 } ], \"Metadata\" : [ ] }",
         "Metadata object not valid.", "N", "New", false, 0.5f, "x"},
        {"{ \"Name\" : \"N\", \"Parameters\" : [ { \"A\" : 0.5 } ], \"Metadata\" : \"K1\" }",
         "Metadata object not valid.", "N", "Amp", false, 0.5f, "x"},
        {"{ \"Name\" : \"N\", \"Parameters\" : [ { \"A\" : 0.5 } ], \"Metadata\" : { \"K1\" : \"y\" } }", "OK", "N",
         "Amp", false, 0.5f, "y"},
        {"{ \"Name\" : \"N\", \"Parameters\" : [ ], \"Metadata\" : null }", "OK", "N", "Amp", false, 0.25f, "x"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.json);
        // Each row needs a new program, since the failed reads leave part of their changes behind.
        Program p = makeSample();
        // Set beforehand so that a successful read can be seen to clear the mark.
        p.markAsModified();
        Result const r = p.fromJSON(parse(c.json), nullptr);
        bool const ok = std::string(c.message) == "OK";
        EXPECT_EQ(r.success, ok);
        // The code is 0 for failures too, so a caller has to look at success and the message.
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.message.toStdString(), c.message);
        EXPECT_EQ(p.getName().toStdString(), c.name);
        EXPECT_EQ(p.getModel().toStdString(), c.model);
        EXPECT_EQ(p.isReadOnly(), c.readOnly);
        EXPECT_EQ(p.getParameterValue(0), c.valueOfA);
        // Reading moves the default along with the value, so a later reset goes back to what the
        // document held.
        EXPECT_EQ(p.getParameterDefaultValue(0), c.valueOfA);
        EXPECT_EQ(p.getMetadataValue("K1"), Variant(c.k1));
        EXPECT_EQ(p.isModified(), !ok);           // only a success clears the mark
        EXPECT_EQ(p.getParameterValue(1), 0.75f); // never mentioned
    }
}

TEST(ProgramJSON, AttributesAreReadWithTheirDefaultsOrKeptWhenAbsent)
{
    // Without an "Attributes" object the old settings all stay. With one, a missing member or one
    // of the wrong type falls back to its default: read-only false, copyable true, version 0. Thus
    // 1 does not count as true, and 3.0 is not taken as an integer. The bank name is the exception
    // and stays "Old" unless a string is given.
    struct Case
    {
        char const* attributes;
        bool readOnly;
        bool copyable;
        char const* bank;
        int version;
    } const cases[] = {
        {"", true, false, "Old", 7}, // no "Attributes": all kept
        {", \"Attributes\" : 5", true, false, "Old", 7},
        {", \"Attributes\" : { }", false, true, "Old", 0},
        {", \"Attributes\" : { \"Read Only\" : true, \"Bank\" : \"B\", \"Version\" : 3 }", true, true, "B", 3},
        {", \"Attributes\" : { \"Read Only\" : 1, \"Copyable\" : false, \"Bank\" : 5, \"Version\" : 3.0 }", false,
         false, "Old", 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        Program p("P", 1, "M", String::null);
        // The program starts with settings opposite to those defaults, so a kept setting can be
        // told from one that was reset.
        p.setReadOnly(true);
        p.setCopyable(false);
        p.setBankReference("Old", 7);
        std::string const json = std::string("{ \"Name\" : \"P\", \"Parameters\" : [ ]") + c.attributes + " }";
        ASSERT_TRUE(p.fromJSON(parse(json.c_str()), nullptr).success);
        EXPECT_EQ(p.isReadOnly(), c.readOnly);
        EXPECT_EQ(p.isCopyable(), c.copyable);
        EXPECT_EQ(p.getBankName().toStdString(), c.bank);
        EXPECT_EQ(p.getBankVersion(), c.version);
    }
}

TEST(ProgramJSON, ParameterElementsThatDoNotQualifyAreSkipped)
{
    Program p("P", 3, "M", String::null);
    // 0.3 does not occur in the document, so a parameter that still has it was not written.
    p.registerParameter(0, "A", 0.3f, Range<float>());
    p.registerParameter(1, "B", 0.3f, Range<float>());
    p.registerParameter(2, "C", 0.3f, Range<float>());
    Result const r =
        p.fromJSON(parse("{ \"Name\" : \"P\", \"Parameters\" : [ { \"A\" : 1 }, { \"B\" : \"0.5\" }, 7, { }, "
                         "[ 0.1 ], { \"C\" : 0.125, \"A\" : 0.0 }, { \"B\" : true }, { \"B\" : null } ] }"),
                   nullptr);
    // Elements that cannot be used do not make the read fail. The strings, booleans, nulls, bare
    // numbers, arrays and empty objects are passed over, and reading goes on to the next element.
    ASSERT_TRUE(r.success);
    EXPECT_EQ(p.getParameterValue(0), 1.0f); // an integer is a number; the second member of C's element is ignored
    EXPECT_EQ(p.getParameterValue(1), 0.3f);
    EXPECT_EQ(p.getParameterValue(2), 0.125f);
    EXPECT_EQ(p.getParameterDefaultValue(2), 0.125f);
}

TEST(ProgramJSON, NamesAreExactAndTheFirstParameterOfANameIsFilled)
{
    Program p("P", 3, "M", String::null);
    // The name stands at indices 0 and 2, with a placeholder between. The value goes to index 0,
    // and "twin" in lower case matches neither.
    p.registerParameter(0, "Twin", 0.3f, Range<float>());
    p.registerParameter(2, "Twin", 0.3f, Range<float>());
    ASSERT_TRUE(
        p.fromJSON(parse("{ \"Name\" : \"P\", \"Parameters\" : [ { \"Twin\" : 0.5 }, { \"twin\" : 0.9 } ] }"), nullptr)
            .success);
    EXPECT_EQ(p.getParameterValue(0), 0.5f);
    EXPECT_EQ(p.getParameterValue(2), 0.3f);
}

TEST(ProgramJSON, MissingNamesAndKeysReachTheHandler)
{
    Program p = makeSample();
    RecordingHandler handler;
    char const* json = "{ \"Name\" : \"Read\", \"Parameters\" : [ { \"A\" : 0.5 }, { \"Z\" : 0.625 } ], "
                       "\"Metadata\" : { \"K1\" : \"y\", \"New\" : [ 1, 2 ] } }";
    ASSERT_TRUE(p.fromJSON(parse(json), &handler).success);
    // The name is already "Read" when the handler is called, so it is stored before the parameters
    // are read. Parameters are reported ahead of metadata, and the value passed serves as the
    // default too.
    EXPECT_EQ(handler.calls,
              (std::vector<std::string>{"parameter Z 0.625000 0.625000 of Read", "metadata New [ 1, 2 ] [ 1, 2 ] 0"}));
    EXPECT_EQ(p.getMetadataValue("K1"), Variant("y"));
    EXPECT_EQ(p.getMetadata("K1").defaultValue, Variant("y"));
    // The handler above just records. An unknown key is not added by the reader, so a handler that
    // wants to keep it has to do so through the program it is given.
    EXPECT_FALSE(p.containsMetadata("New"));

    Program quiet = makeSample();
    EXPECT_TRUE(quiet.fromJSON(parse(json), nullptr).success); // without a handler they are dropped
    EXPECT_EQ(quiet.getNumParameters(), 3);
}

TEST(ProgramJSON, HugeNumbersBecomeInfinitiesWithoutUndefinedConversion)
{
    Program p("P", 2, "M", String::null);
    ASSERT_TRUE(p.fromJSON(parse("{ \"Name\" : \"P\", \"Parameters\" : [ { \"Parameter 0\" : 1e300 }, "
                                 "{ \"Parameter 1\" : -1e300 } ] }"),
                           nullptr)
                    .success);
    // 1e300 is a valid double but lies far above the largest float, about 3.4e38. C++ leaves a
    // plain cast of such a number undefined, so the reader has to handle it on its own and keep
    // the sign.
    EXPECT_EQ(p.getParameterValue(0), std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.getParameterValue(1), -std::numeric_limits<float>::infinity());
}

TEST(ProgramJSON, BuildFromJSONTakesNamesAndKeysFromTheDocument)
{
    // There is no existing program to match names against, so the array itself decides how many
    // parameters there are and what they are called.
    Program const built = Program::buildFromJSON(
        parse("{ \"Model\" : \"Fuzz\", \"Name\" : \"Built\", \"Author\" : 4, \"Attributes\" : { \"Read Only\" : true, "
              "\"Version\" : 2 }, \"Parameters\" : [ { \"Drive\" : 0.7 }, \"bad\", { \"Level\" : 0.2 } ], "
              "\"Metadata\" : { \"Mode\" : \"Hot\", \"On\" : true } }"));
    EXPECT_TRUE(built.getName().equals("Built"));
    EXPECT_TRUE(built.getModel().equals("Fuzz"));
    // The document gives the number 4 as author. It is not a string, so the author stays null and
    // the build goes on.
    EXPECT_TRUE(built.getAuthor().isNull());
    EXPECT_TRUE(built.isReadOnly());
    EXPECT_EQ(built.getBankVersion(), 2);
    EXPECT_FALSE(built.isModified());
    ASSERT_EQ(built.getNumParameters(), 3);
    EXPECT_TRUE(built.getParameterName(0).equals("Drive"));
    // The element "bad" is unusable but still takes up index 1, as a placeholder with the value
    // 0.5. "Level" thereby keeps its index 2.
    EXPECT_TRUE(built.getParameterName(1).equals("Parameter 1"));
    EXPECT_TRUE(built.getParameterName(2).equals("Level"));
    EXPECT_FLOAT_EQ(built.getParameterValue(0), 0.7f);
    EXPECT_FLOAT_EQ(built.getParameterDefaultValue(0), 0.7f);
    EXPECT_EQ(built.getParameterValue(1), 0.5f);
    EXPECT_EQ(built.getParameterRange(2), Range<float>());
    EXPECT_EQ(built.getMetadataValue("Mode"), Variant("Hot"));
    EXPECT_EQ(built.getMetadata("On").flags, 0u);

    // One document for each thing that stops the build: a root that is not an object, no name, no
    // parameters, and parameters that are not an array.
    for (char const* bad : {"[ { \"Name\" : \"x\" } ]", "{ \"Parameters\" : [ ] }", "{ \"Name\" : \"x\" }",
                            "{ \"Name\" : \"x\", \"Parameters\" : { } }"})
    {
        SCOPED_TRACE(bad);
        // The builder returns a program and no Result, so a failure shows in the program itself:
        // it is named "Error", has no parameters and has a null model and author.
        Program const error = Program::buildFromJSON(parse(bad));
        EXPECT_TRUE(error.getName().equals("Error"));
        EXPECT_EQ(error.getNumParameters(), 0);
        EXPECT_TRUE(error.getModel().isNull());
        EXPECT_TRUE(error.getAuthor().isNull());
    }
}

TEST(ProgramJSON, AFullSizeProgramRoundTripsThroughText)
{
    int const count = 992;
    Program prototype("Default", count, "App", String::null);
    // Each third parameter gets a name of its own, P0, P3 and so on, and the rest keep their
    // placeholder names, so both kinds pass through the text.
    for (int i = 0; i < count; i += 3)
        prototype.registerParameter(i, String("P") + i, 0.5f, Range<float>());
    // The line break, the quotes and the backslash have to be escaped by the writer and restored
    // by the parser.
    prototype.registerMetadata("Text", Variant("line one\nline \"two\" \\ end"));
    prototype.registerMetadata("Number", Variant(120));
    prototype.registerMetadata("Nested", parse("{ \"a\" : [ 1, true, null, { \"b\" : -2.5 } ] }"));

    Program source(prototype);
    source.setName("Full");
    source.setBankReference("Bank", 12);
    // 37 and 1001 have no common factor, so the 992 values all differ and a mixed-up parameter
    // would show: index 1 gets 0.037, index 28 gets 1036 % 1001 / 1000 = 0.035. Steps of a
    // thousandth fit into the six decimals of the text, which the exact comparison below depends
    // on.
    for (int i = 0; i < count; ++i)
        source.setParameterValue(i, static_cast<float>((i * 37) % 1001 / 1000.0));
    source.setMetadataValue("Number", Variant(96));

    Variant out(Variant::Type::Object);
    source.toJSON(out);
    String const text = JSONSerializer::serialize(out);
    Variant back;
    ASSERT_TRUE(JSONParser::parse(text, back).success);

    // Starts again from the prototype, because reading fills parameters that exist by name. The
    // prototype has the names but none of the values set on the source.
    Program read(prototype);
    ASSERT_TRUE(read.fromJSON(back, nullptr).success);
    EXPECT_TRUE(read.getName().equals("Full"));
    EXPECT_TRUE(read.getBankName().equals("Bank"));
    EXPECT_EQ(read.getBankVersion(), 12);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(read.getParameterValue(i), source.getParameterValue(i)) << i;
    // Compared as text: a null inside "Nested" equals nothing under Variant comparison.
    for (auto const& entry : source.getMetadata())
        EXPECT_TRUE(JSONSerializer::serialize(read.getMetadataValue(entry.key))
                        .equals(JSONSerializer::serialize(entry.value.value)))
            << entry.key.toStdString();
    EXPECT_EQ(read.getMetadataValue("Number"), Variant(96));

    // And the text of the program read back is the same text.
    Variant again(Variant::Type::Object);
    // Writing the program that was read back must give the same text, which also covers the order
    // of keys, the attributes and the null author.
    read.toJSON(again);
    EXPECT_TRUE(JSONSerializer::serialize(again).equals(text));
}

} // namespace
