// Under test: ProgramBank::fromJSONText and JSONProgramBankPersistenceManager::loadFromFileOnDemand.
// Banks read in outline: a bank whose presets were never read is written back with every preset
// whole; a preset read late equals the same preset read with the whole bank, for the file layouts
// the outline reader follows and for those it hands to the parser; copies, removals and sorting
// keep each outline with its preset; a damaged preset found late is reported, stands in as the
// prototype and keeps its file from being replaced.

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

using Tavrel::ApplicationDescriptor;
using Tavrel::File;
using Tavrel::JSONProgramBankPersistenceManager;
using Tavrel::JSONSerializer;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

// Gives each test a scratch directory, a descriptor and ways to build one bank twice: read in
// outline, where presets wait as text, and read whole through the parser. The tests then compare
// the two as JSON text, or as file bytes once the manager has saved them. Banks made here hold a
// pointer to the fixture's descriptor, so they must not outlive the test.
class BankOutline : public testing::Test
{
protected:
    // The internal name and the parameter count have to agree with prototype() and with the
    // "Application" name in the JSON texts below. A text that names another application is
    // refused, as the "foreign" case shows.
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/bank-outline-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        descriptor.setName("Test Rig");
        descriptor.setInternalName("TestRig");
        descriptor.setVendor("Bench Works");
        descriptor.setVersion(1200);
        descriptor.setNumParameters(6);
    }

    void TearDown() override
    {
        std::string const command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    File fileAt(std::string const& name) const { return File(String((root + "/" + name).c_str())); }

    // The stream closes when the function returns, so the bytes are out of its buffer before a
    // test opens the file. Binary mode keeps line ends as given.
    static void writeBytes(std::string const& path, std::string const& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch
    // in the comparison.
    static std::string readBytes(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    /** The prototype: named parameters and two metadata keys. */
    Program prototype() const
    {
        Program p("Default", 6, "TestRig", String::null);
        // The value 0.25 marks a parameter as untouched. The texts below store other values for
        // the knobs they set, so a test can tell a read value from the prototype's.
        for (int i = 0; i < 6; ++i)
            p.registerParameter(i, String("Knob ") + i, 0.25f, Tavrel::Range<float>());
        p.registerMetadata("Tags", Variant(""));
        p.registerMetadata("Tempo", Variant(120));
        return p;
    }

    // The bank is not of size 0: its constructor puts one copy of the prototype in it. That copy
    // is what a refused reading must leave behind.
    ProgramBank emptyBank() const { return ProgramBank("Default", prototype(), &descriptor); }

    /** A bank of `count` presets with varied values, metadata, flags and awkward names. */
    ProgramBank makeBank(char const* name, int count) const
    {
        ProgramBank bank(name, prototype(), &descriptor);
        // The quote, the backslash and the two-byte UTF-8 letter exercise escaping and encoding in
        // names. "Zed" and "alpha" differ in the case of their first letter, which matters when
        // sorting.
        char const* const names[] = {"Clean \"Glass\"", "Back\\slash", "Caf\xc3\xa9 Lead", "Zed", "alpha"};
        for (int i = 0; i < count; ++i)
        {
            // The number keeps names distinct once the five base names repeat at i = 5. Without it
            // the sixth preset would replace the first, because addProgram replaces by name.
            Program p = Program::buildFromPrototype(String(names[i % 5]) + " " + i, prototype());
            // Values depend on both indices, so a preset paired with another's data shows up. For
            // i = 2 and k = 3 the sum is 62 + 21 = 83, giving 0.083.
            for (int k = 0; k < p.getNumParameters(); ++k)
                p.setParameterValue(k, static_cast<float>(((i * 31 + k * 7) % 1000) / 1000.0));
            p.setMetadataValue("Tags", Variant(String("tag ") + i));
            p.setMetadataValue("Tempo", Variant(90 + i));
            // Presets 1, 4, 7 and so on are read-only, while 2, 6 and 10 are not copyable. In a
            // bank of twelve, preset 10 has both flags set against the usual.
            p.setReadOnly(i % 3 == 1);
            p.setCopyable(i % 4 != 2);
            bank.addProgram(p, i == 2);
        }
        // "Default" sits at index 0 until here, so preset 2 was made default at index 3. Removing
        // an earlier program moves the default index down to 2, still on the same preset.
        bank.removeProgram(bank.getProgramIndex("Default"));
        bank.getMetadata().put("Owner", Variant("tester"));
        return bank;
    }

    // Two banks count as equal when these texts match, which covers what toJSON writes, including
    // the order of the presets.
    static std::string textOf(ProgramBank const& bank)
    {
        Variant v(Variant::Type::Object);
        bank.toJSON(v);
        return JSONSerializer::serialize(v).toStdString();
    }

    static std::string textOf(Program const& program)
    {
        Variant v(Variant::Type::Object);
        program.toJSON(v);
        return JSONSerializer::serialize(v).toStdString();
    }

    // The text is copied into a shared string, so a preset read later does not depend on the
    // caller's string. The bank is returned on failure too, so that a test can check it was left
    // alone.
    ProgramBank readInOutline(std::string const& text, Result& outcome) const
    {
        ProgramBank bank = emptyBank();
        outcome = bank.fromJSONText(std::make_shared<std::string const>(text), nullptr);
        return bank;
    }

    // The reference reading. It passes pointer and length, not a C string, so a NUL byte inside
    // the text does not cut it short. If parsing fails, fromJSON is not called and the bank keeps
    // its prototype copy.
    ProgramBank readWhole(std::string const& text, Result& outcome) const
    {
        ProgramBank bank = emptyBank();
        Variant document;
        outcome = Tavrel::JSONParser::parse(text.data(), text.size(), document);
        if (outcome.success)
            outcome = bank.fromJSON(document, nullptr);
        return bank;
    }

    std::string root;
    ApplicationDescriptor descriptor;
    JSONProgramBankPersistenceManager const manager;
};

TEST_F(BankOutline, ABankWhosePresetsWereNeverReadIsWrittenBackWithEveryPresetWhole)
{
    ProgramBank const original = makeBank("Studio", 12);
    ASSERT_TRUE(manager.saveToFile(fileAt("Studio.bank"), original).success);
    // These bytes come from a bank that had no outlines, and both later saves must reproduce them
    // exactly.
    std::string const stored = readBytes(root + "/Studio.bank");

    ProgramBank outlined = emptyBank();
    Result const loaded = manager.loadFromFileOnDemand(fileAt("Studio.bank"), outlined, nullptr);
    ASSERT_TRUE(loaded.success) << loaded.message.toStdString();
    ASSERT_EQ(outlined.size(), 12);
    EXPECT_EQ(outlined.getNumOutlinedPrograms(), 12);
    // Names and flags are there without reading a preset.
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(outlined.isProgramRead(i));
        // peekProgram gives name, flags and bank name without turning the outline into a full
        // preset. The repeated count after the loop would drop below 12 if one of these calls did
        // read a preset.
        EXPECT_TRUE(outlined.getProgramName(i).equals(original.peekProgram(i).getName()));
        EXPECT_EQ(outlined.peekProgram(i).isReadOnly(), original.peekProgram(i).isReadOnly());
        EXPECT_EQ(outlined.peekProgram(i).isCopyable(), original.peekProgram(i).isCopyable());
        EXPECT_TRUE(outlined.peekProgram(i).getBankName().equals("Studio"));
    }
    EXPECT_EQ(outlined.getNumOutlinedPrograms(), 12);

    // Written back through a copy (as the preset manager does) and directly: the same bytes.
    ProgramBank const copy(outlined);
    EXPECT_EQ(copy.getNumOutlinedPrograms(), 12);
    ASSERT_TRUE(manager.saveToFile(fileAt("Copy.bank"), copy).success);
    EXPECT_EQ(readBytes(root + "/Copy.bank"), stored);
    // This save replaces the very file the bank was loaded from while its presets are still
    // unread, so their content must not depend on what the file holds during the write.
    ASSERT_TRUE(manager.saveToFile(fileAt("Studio.bank"), outlined).success);
    EXPECT_EQ(readBytes(root + "/Studio.bank"), stored);
}

TEST_F(BankOutline, APresetReadLateEqualsThePresetReadWithTheWholeBank)
{
    std::string const stored = textOf(makeBank("Studio", 9));
    // Layouts the outline reader follows and layouts it hands to the parser; each must read as
    // the whole parse reads it (the same presets, skipped elements, default and bank fields).
    std::string const element = "{ \"Name\" : \"Odd\", \"Parameters\" : [ { \"Knob 1\" : 0.75 } ] }";
    // The object is left open on purpose. Each case appends its own members and the closing brace.
    std::string const head = "{\"Name\":\"Odd\",\"Application\":{\"Name\":\"TestRig\"},";
    struct Case
    {
        char const* name;
        std::string text;
        // The expected route is part of the check: if a layout moved from one reader to the other,
        // the presets could still be equal, but this flag would no longer fit.
        bool outlined; // read in outline, not handed to the parser whole
    } const cases[] = {
        {"written by the bank", stored, true},
        {"spaced out",
         "\n{ \"Name\" : \"Odd\" ,\r\n \"Application\" : { \"Name\" : \"TestRig\" } , \"Programs\" : [ " + element
             + " , " + element + " ] , \"Default Program\" : 1 }  trailing text",
         true},
        {"skipped elements",
         head
             + "\"Programs\":[1,\"x\",{\"Model\":\"M\"},{\"Name\":7,\"Parameters\":[]},"
               "{\"Name\":\"No Params\"},{\"Name\":\"Bad Params\",\"Parameters\":{}},"
             + element + "],\"Default Program\":5}",
         true},
        {"metadata null and repeated members",
         head
             + "\"Programs\":[{\"Name\":\"A\",\"Name\":\"B\",\"Parameters\":[{\"Knob 2\":0.5}],\"Metadata\":null,"
               "\"Parameters\":[{\"Knob 3\":0.125}]}],\"Default Program\":-4}",
         true},
        {"metadata of the wrong type",
         head + "\"Programs\":[{\"Name\":\"A\",\"Parameters\":[],\"Metadata\":3}," + element + "]}", false},
        {"trailing commas", head + "\"Programs\":[" + element + ",],}", true},
        {"doubled quotes in a name", head + "\"Programs\":[{\"Name\":\"A\",\"Parameters\":[{\"Kn\"\"ob\":0.5}]}]}",
         false},
        {"junk before a colon", head + "\"Programs\":[{\"Name\" x :\"A\",\"Parameters\":[]}]}", false},
        {"no programs", head + "\"Default Program\":3}", true},
        {"null programs", head + "\"Programs\":null}", false},
        {"escapes in a name", head + "\"Programs\":[{\"Name\":\"Say \\\"hi\\\" \\u00e9\",\"Parameters\":[]}]}", true},
        {"nul byte after the root", head + "\"Programs\":[" + element + "]}" + std::string(1, '\0') + "{", true},
        {"bank metadata",
         head
             + "\"Metadata\":{\"Owner\":\"me\"},\"Attributes\":{\"Read Only\":true,\"Version\":7},"
               "\"Programs\":["
             + element + "]}",
         true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Result wholeOutcome(true, "OK", 0);
        Result lateOutcome(true, "OK", 0);
        ProgramBank const whole = readWhole(c.text, wholeOutcome);
        ProgramBank const late = readInOutline(c.text, lateOutcome);
        ASSERT_TRUE(wholeOutcome.success) << wholeOutcome.message.toStdString();
        ASSERT_TRUE(lateOutcome.success) << lateOutcome.message.toStdString();
        ASSERT_EQ(late.size(), whole.size());
        // Outlining is all or nothing for a bank. For "no programs" and "null programs" the size
        // is 0, so both routes give 0 here and the flag decides nothing.
        EXPECT_EQ(late.getNumOutlinedPrograms(), c.outlined ? late.size() : 0);
        // The stored defaults include 5 and -4, which lie outside the presets read, so the outline
        // reader has to limit the index just as fromJSON does.
        EXPECT_EQ(late.getDefaultProgramIndex(), whole.getDefaultProgramIndex());
        EXPECT_TRUE(late.getName().equals(whole.getName()));
        EXPECT_EQ(late.getVersion(), whole.getVersion());
        EXPECT_EQ(late.isReadOnly(), whole.isReadOnly());
        for (int i = 0; i < whole.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_TRUE(late.getProgramName(i).equals(whole.getProgramName(i)));
            // Loading works on a const bank: it swaps the outline for the full preset without
            // changing what the bank means. Calling it before getProgram brings a failure to light
            // as a Result.
            EXPECT_TRUE(late.loadProgram(i).success);
            EXPECT_EQ(textOf(late.getProgram(i)), textOf(whole.getProgram(i)));
            EXPECT_FALSE(late.getProgram(i).isModified());
        }
        EXPECT_EQ(late.getNumOutlinedPrograms(), 0);
        EXPECT_EQ(textOf(late), textOf(whole));
    }
}

TEST_F(BankOutline, FailuresAreThoseOfTheWholeReading)
{
    std::string const element = "{\"Name\":\"A\",\"Parameters\":[]}";
    std::string many = "{\"Name\":\"Many\",\"Application\":{\"Name\":\"TestRig\"},\"Programs\":[";
    // The loop runs up to and including maxPrograms, which makes one element more than a bank may
    // hold.
    for (int i = 0; i <= ProgramBank::maxPrograms; ++i)
        many += (i == 0 ? "" : ",") + element;
    many += "]}";
    struct Case
    {
        char const* name;
        std::string text;
    } const cases[] = {
        {"empty", ""},
        {"foreign", "{\"Name\":\"F\",\"Application\":{\"Name\":\"Other\"},\"Programs\":[" + element + "]}"},
        {"no name", "{\"Application\":{\"Name\":\"TestRig\"},\"Programs\":[]}"},
        {"bad metadata", "{\"Name\":\"F\",\"Application\":{\"Name\":\"TestRig\"},\"Metadata\":[],\"Programs\":[]}"},
        {"programs not an array", "{\"Name\":\"F\",\"Application\":{\"Name\":\"TestRig\"},\"Programs\":{}}"},
        {"too many programs", many},
        {"truncated", "{\"Name\":\"F\",\"Application\":{\"Name\":\"TestRig\"},\"Programs\":[" + element},
        {"broken header value",
         "{\"Name\":\"F\",\"Application\":{\"Name\":\"TestRig\"},\"Owner\":tru e,\"Programs\":[]}"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both outcomes start as successes, so a reading that forgot to report its failure would
        // be caught below.
        Result wholeOutcome(true, "OK", 0);
        Result lateOutcome(true, "OK", 0);
        (void)readWhole(c.text, wholeOutcome);
        ProgramBank const late = readInOutline(c.text, lateOutcome);
        EXPECT_FALSE(wholeOutcome.success);
        EXPECT_FALSE(lateOutcome.success);
        // The messages must match word for word, so callers see the same error whichever way the
        // bank was read.
        EXPECT_EQ(lateOutcome.message.toStdString(), wholeOutcome.message.toStdString());
        EXPECT_EQ(late.size(), 1); // the bank as it was: the prototype's copy
    }
}

TEST_F(BankOutline, CopiesRemovalsAndSortingKeepEachOutlineWithItsPreset)
{
    ProgramBank const original = makeBank("Studio", 10);
    std::string const stored = textOf(original);
    Result outcome(true, "OK", 0);
    ProgramBank outlined = readInOutline(stored, outcome);
    ASSERT_TRUE(outcome.success);

    Program replacement = Program::buildFromPrototype("Replacement", prototype());
    replacement.setParameterValue(0, 0.875f);
    // The replacement is already a full preset, so of ten outlines nine remain in the copy.
    ProgramBank const replaced(outlined, 3, replacement);
    EXPECT_EQ(replaced.getNumOutlinedPrograms(), 9);
    EXPECT_EQ(textOf(replaced.getProgram(3)), textOf(ProgramBank(original, 3, replacement).getProgram(3)));

    ProgramBank assigned = emptyBank();
    // The assignment is made before the removal below, so this bank and then `swapped` keep all
    // ten outlines, whatever happens to `outlined` later.
    assigned = outlined;
    ProgramBank swapped = emptyBank();
    swapped.swapContents(assigned);
    EXPECT_EQ(swapped.getNumOutlinedPrograms(), 10);

    outlined.removeProgram(4);
    EXPECT_EQ(outlined.getNumOutlinedPrograms(), 9);
    // The name is taken from the original's index 5. In `outlined` that preset has moved to index
    // 4, but addProgram finds it by name and its outline goes, leaving 8.
    Program added = Program::buildFromPrototype(original.peekProgram(5).getName(), prototype());
    outlined.addProgram(added, false); // replaces the outlined preset of that name
    EXPECT_EQ(outlined.getNumOutlinedPrograms(), 8);
    outlined.sortProgramsByName();
    swapped.sortProgramsByName();

    // The same steps run on a bank that has no outlines. If an outline were left behind by a
    // removal or a sort, its preset would show another's values and the texts would differ.
    ProgramBank expected = original;
    expected.removeProgram(4);
    expected.addProgram(added, false);
    expected.sortProgramsByName();
    ProgramBank expectedSwapped = original;
    expectedSwapped.sortProgramsByName();
    EXPECT_EQ(textOf(outlined), textOf(expected));
    EXPECT_EQ(textOf(swapped), textOf(expectedSwapped));
    EXPECT_EQ(textOf(replaced), textOf(ProgramBank(original, 3, replacement)));
}

TEST_F(BankOutline, ADamagedPresetFoundLateIsReportedAndItsFileIsNotReplaced)
{
    std::string const head = "{\"Name\":\"Worn\",\"Application\":{\"Name\":\"TestRig\"},\"Programs\":[";
    std::string const good = "{\"Name\":\"Good\",\"Parameters\":[{\"Knob 1\":0.75}]}";
    struct Case
    {
        char const* name;
        // The damage sits inside a value, while strings and brackets still close properly. The
        // outline can therefore be drawn, and the fault shows when the preset itself is parsed.
        std::string damaged;
    } const cases[] = {
        {"bad number", "{\"Name\":\"Worn Out\",\"Parameters\":[{\"Knob 1\":0.5x}]}"},
        {"bad escape", "{\"Name\":\"Worn Out\",\"Parameters\":[],\"Metadata\":{\"Tags\":\"a\\qb\"}}"},
        {"bad literal", "{\"Name\":\"Worn Out\",\"Parameters\":[{\"Knob 2\":nope}]}"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string const text = head + good + "," + c.damaged + "]}";
        std::string const path = root + "/Worn.bank";
        // The file is written anew for each case, because the last step of the previous round
        // replaced it with a repaired bank.
        writeBytes(path, text);

        // Read whole, the file is refused; in outline it loads and the damage shows late.
        ProgramBank whole = emptyBank();
        EXPECT_FALSE(manager.loadFromFile(fileAt("Worn.bank"), whole, nullptr).success);
        ProgramBank bank = emptyBank();
        ASSERT_TRUE(manager.loadFromFileOnDemand(fileAt("Worn.bank"), bank, nullptr).success);
        ASSERT_EQ(bank.size(), 2);
        EXPECT_TRUE(bank.getProgramName(1).equals("Worn Out"));
        // A sound preset beside the damaged one can still be read, so the failure belongs to a
        // single preset and not to the bank.
        EXPECT_TRUE(bank.loadProgram(0).success);
        EXPECT_FLOAT_EQ(bank.getProgram(0).getParameterValue(1), 0.75f);

        Result const late = bank.loadProgram(1);
        EXPECT_FALSE(late.success);
        EXPECT_NE(late.message.toStdString().find("The preset 'Worn Out' cannot be read: "), std::string::npos)
            << late.message.toStdString();
        EXPECT_FALSE(bank.loadProgram(1).success); // and again on every later call
        // The preset stands in as the prototype under its name, never as a half-read preset.
        Program const& standIn = bank.getProgram(1);
        EXPECT_TRUE(standIn.getName().equals("Worn Out"));
        EXPECT_EQ(standIn.getNumParameters(), 6);
        EXPECT_FLOAT_EQ(standIn.getParameterValue(1), 0.25f);

        // Nothing writes the bank back over its file, the bank itself or a copy of it.
        Result const saved = manager.saveToFile(fileAt("Worn.bank"), bank);
        EXPECT_FALSE(saved.success);
        // The save is refused with the message of the failed preset, so the user learns which
        // preset is the cause.
        EXPECT_TRUE(saved.message.equals(late.message));
        EXPECT_FALSE(manager.saveToFile(fileAt("Worn.bank"), ProgramBank(bank)).success);
        EXPECT_EQ(readBytes(path), text);
        // A copy in which the damaged preset is replaced is whole again.
        Program fresh = Program::buildFromPrototype("Worn Out", prototype());
        EXPECT_TRUE(manager.saveToFile(fileAt("Worn.bank"), ProgramBank(bank, 1, fresh)).success);
    }
}

} // namespace
