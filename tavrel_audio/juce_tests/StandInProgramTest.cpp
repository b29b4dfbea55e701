// Under test: AudioApplication.
// A state whose bank is not installed puts a temporary stand-in program into the current bank.
// Restoring states of that bank again reuses the one stand-in (a host reopening a project, an A/B
// comparison), rather than adding "Default 2", "Default 2 2" and so on each time; each missing
// bank has a stand-in of its own.

#include "TestApplication.h"

#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::testing::TestApplication;

namespace
{
/** The chunk of a state whose program `name` belongs to bank `bank`, with parameter 0 at `gain`. */
std::string chunkFor(char const* bank, char const* name, float gain)
{
    Program program = Program::buildFromPrototypeForBank(name, TestApplication::makePrototype(), bank, 1000);
    program.setParameterValue(0, gain);
    Tavrel::Variant json(Tavrel::Variant::Type::Object);
    program.toJSON(json);
    return std::string(Tavrel::JSONSerializer::serialize(json).getCharPointer()) + '\0';
}

void restore(TestApplication& app, std::string const& chunk)
{
    app.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
}

std::vector<std::string> programNames(TestApplication& app, int bank)
{
    std::vector<std::string> names;
    auto const& programs = app.getProgramBanks()[bank];
    for (int i = 0; i < programs.size(); ++i)
        names.emplace_back(programs.getProgram(i).getName().getCharPointer());
    return names;
}
} // namespace

TEST(StandInProgram, RestoringAStateOfAMissingBankAgainReusesItsStandIn)
{
    // The chunk names bank "Gone" (saved where it was installed) and a preset named like the
    // current bank's own default program.
    std::string const chunk = chunkFor("Gone", "Default", 0.75f);
    TestApplication app;
    ASSERT_EQ(app.getProgramBanks().size(), 1);
    for (int round = 0; round < 4; ++round)
    {
        restore(app, chunk);
        EXPECT_EQ(programNames(app, 0), (std::vector<std::string>{"Default", "Default 2"})) << "round " << round;
        EXPECT_TRUE(app.current().getName().equals("Default 2"));
        EXPECT_TRUE(app.current().isTemporary());
        EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.75f);
    }

    // Another state of the same missing bank takes the stand-in's place, with its own name and values.
    restore(app, chunkFor("gone", "Lead", 0.25f));
    EXPECT_EQ(programNames(app, 0), (std::vector<std::string>{"Default", "Lead"}));
    EXPECT_TRUE(app.current().getName().equals("Lead"));
    EXPECT_TRUE(app.current().isTemporary());
    EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.25f);
}

TEST(StandInProgram, EachMissingBankHasAStandInOfItsOwn)
{
    std::string const first = chunkFor("Gone", "Clean", 0.125f);
    std::string const second = chunkFor("Elsewhere", "Clean", 0.5f);
    TestApplication app;
    for (int round = 0; round < 3; ++round)
    {
        restore(app, first);
        EXPECT_TRUE(app.current().getName().equals("Clean"));
        EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.125f);
        restore(app, second);
        EXPECT_TRUE(app.current().getName().equals("Clean 2"));
        EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.5f);
    }
    EXPECT_EQ(programNames(app, 0), (std::vector<std::string>{"Default", "Clean", "Clean 2"}));
    // The first stand-in kept the values of its own bank's state.
    EXPECT_FLOAT_EQ(app.getProgramBanks()[0].getProgram(1).getParameterValue(0), 0.125f);
}

TEST(StandInProgram, AStandInThatIsNoLongerTemporaryIsLeftAlone)
{
    std::string const chunk = chunkFor("Gone", "Default", 0.75f);
    TestApplication app;
    restore(app, chunk);
    ASSERT_TRUE(app.current().getName().equals("Default 2"));
    {
        // The user kept it (a saved preset is no longer temporary).
        Tavrel::juce_ext::AudioApplication::ScopedProgramBanksLock const programs(app);
        app.getProgramBanks()[0].getProgram(1).setTemporary(false);
    }
    restore(app, chunk);
    EXPECT_EQ(programNames(app, 0), (std::vector<std::string>{"Default", "Default 2", "Default 2 2"}));
    EXPECT_TRUE(app.current().getName().equals("Default 2 2"));
    EXPECT_TRUE(app.current().isTemporary());
    // A third restore reuses the new stand-in.
    restore(app, chunk);
    EXPECT_EQ(programNames(app, 0).size(), 3u);
    EXPECT_TRUE(app.current().getName().equals("Default 2 2"));
}
