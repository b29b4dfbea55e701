// Under test: SarvikBackwardCompatibilityHandler.
// Upgrades of programs and banks written by older versions: values kept, defaults taken from the
// values, versions raised, bank references and read-only flags kept; banks of the current version
// and programs of the current version untouched. Banks are also read from a stored older file.

#include "Source/core/SarvikBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/json/JSONParser.h"

#include <gtest/gtest.h>

namespace
{
using Tavrel::Program;
using Tavrel::ProgramBank;

Program program(char const* bank, int version, bool readOnly)
{
    Program p("Crunch", 3, "Brevanti Lumo OD", "");
    p.setParameterValue(0, 0.25f);
    p.setParameterValue(2, 0.75f);
    p.setBankReference(bank, version);
    p.setReadOnly(readOnly);
    return p;
}
} // namespace

TEST(BackwardCompatibility, ProgramsOfTheCurrentVersionAreLeftAlone)
{
    SarvikBackwardCompatibilityHandler const handler;
    Program p = program("Factory", 1000, false);
    EXPECT_TRUE(handler.updateProgramToLatestVersion(p).wasOk());
    EXPECT_EQ(p.getParameterDefaultValue(0), 0.5f) << "defaults untouched";
    EXPECT_EQ(p.getParameterValue(0), 0.25f);
}

TEST(BackwardCompatibility, AnOlderProgramTakesItsValuesAsDefaultsAndTheCurrentVersion)
{
    SarvikBackwardCompatibilityHandler const handler;
    for (bool readOnly : {true, false})
    {
        Program p = program("Factory", 300, readOnly);
        Tavrel::Result const result = handler.updateProgramToLatestVersion(p);
        EXPECT_TRUE(result.wasOk());
        EXPECT_TRUE(result.message.equals("OK"));
        EXPECT_EQ(p.getParameterValue(0), 0.25f);
        EXPECT_EQ(p.getParameterDefaultValue(0), 0.25f) << readOnly;
        EXPECT_EQ(p.getParameterDefaultValue(2), 0.75f) << readOnly;
        EXPECT_EQ(p.getBankVersion(), 1000);
        EXPECT_TRUE(p.getBankName().equals("Factory"));
        EXPECT_EQ(p.isReadOnly(), readOnly);
    }
}

TEST(BackwardCompatibility, BanksUpgradeTheirProgramsWhoKeepNamingTheirOwnBanks)
{
    Tavrel::ApplicationDescriptor descriptor;
    descriptor.setName("Brevanti Lumo OD");
    descriptor.setVersion(300);
    descriptor.setNumParameters(3);
    SarvikBackwardCompatibilityHandler const handler;

    ProgramBank older("User", &descriptor);
    older.addProgram(program("User", 300, false), true);
    int const crunch = older.getProgramIndex("Crunch");
    ASSERT_GE(crunch, 0);
    // A program that names another bank than the one holding it.
    older.getProgram(crunch).setBankReference("Elsewhere", 300);
    older.setReadOnly(true);
    ASSERT_EQ(older.getVersion(), 300);
    EXPECT_TRUE(handler.updateProgramBankToLatestVersion(older).wasOk());
    EXPECT_EQ(older.getVersion(), 1000);
    EXPECT_TRUE(older.isReadOnly());
    EXPECT_TRUE(older.getProgram(crunch).getBankName().equals("Elsewhere"));
    EXPECT_EQ(older.getProgram(crunch).getBankVersion(), 1000);
    EXPECT_EQ(older.getProgram(crunch).getParameterDefaultValue(0), 0.25f);

    // A bank already at the current version is not visited, whatever its programs say.
    descriptor.setVersion(1000);
    ProgramBank current("Current", &descriptor);
    current.addProgram(program("Current", 300, false), true);
    int const added = current.getProgramIndex("Crunch");
    current.getProgram(added).setBankReference("Current", 300);
    EXPECT_TRUE(handler.updateProgramBankToLatestVersion(current).wasOk());
    EXPECT_EQ(current.getProgram(added).getBankVersion(), 300);
    EXPECT_EQ(current.getProgram(added).getParameterDefaultValue(0), 0.5f);

    // An empty older bank takes the version and keeps its flag.
    descriptor.setVersion(300);
    ProgramBank empty("Empty", &descriptor);
    empty.setReadOnly(true);
    EXPECT_TRUE(handler.updateProgramBankToLatestVersion(empty).wasOk());
    EXPECT_EQ(empty.getVersion(), 1000);
    EXPECT_TRUE(empty.isReadOnly());
}

TEST(BackwardCompatibility, AStoredBankOfAnOlderVersionLoadsAndUpgrades)
{
    // A bank file as version 300 of the plug-in wrote it (a fixture kept in the repository).
    Tavrel::File const fixture(Tavrel::String(TAVREL_TEST_DATA_DIR "/bank-version-300.bank"));
    ASSERT_TRUE(fixture.existsAsFile());
    Tavrel::FileInputStream input(fixture);
    Tavrel::Variant json;
    ASSERT_TRUE(Tavrel::JSONParser::parse(input.readEntireStreamAsString(), json).wasOk());

    Tavrel::ApplicationDescriptor descriptor;
    descriptor.setName("Brevanti Lumo OD");
    descriptor.setVendor("Velmora");
    descriptor.setVersion(1000);
    descriptor.setNumParameters(3);
    SarvikBackwardCompatibilityHandler const handler;
    ProgramBank bank("", &descriptor);
    ASSERT_TRUE(bank.fromJSON(json, &handler).wasOk());
    ASSERT_EQ(bank.size(), 2);
    EXPECT_EQ(bank.getVersion(), 300);
    EXPECT_TRUE(handler.updateProgramBankToLatestVersion(bank).wasOk());
    EXPECT_EQ(bank.getVersion(), 1000);
    EXPECT_TRUE(bank.isReadOnly());
    for (int i = 0; i < bank.size(); ++i)
    {
        EXPECT_EQ(bank.getProgram(i).getBankVersion(), 1000);
        EXPECT_EQ(bank.getProgram(i).getParameterDefaultValue(1), bank.getProgram(i).getParameterValue(1));
    }
    // Reading points every program at the bank that holds it.
    EXPECT_TRUE(bank.getProgram(1).getBankName().equals("Factory"));
    EXPECT_NEAR(bank.getProgram(0).getParameterValue(1), 0.8, 1e-6);
}
