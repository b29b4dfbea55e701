// Under test: AudioApplication.

#include "TestApplication.h"

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tavrel::File;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::String;
using Tavrel::testing::TestApplication;

namespace
{
/** A fresh folder of bank files for one test. */
struct BankFolder
{
    // Supplies a unique path, which is then created as a folder. It must be declared before root,
    // which is initialised from it.
    juce::TemporaryFile temp;
    juce::File root{temp.getFile()};
    BankFolder() { root.createDirectory(); }
    // TemporaryFile deletes a folder only when it is empty, so the contents have to go first; this
    // body runs before the member's own destructor.
    ~BankFolder() { root.deleteRecursively(); }

    File folder() const { return File(root); }

    /** A bank holding the given program names; the file name may differ from the bank name. */
    void write(char const* fileName, char const* bankName, std::vector<char const*> const& programs)
    {
        // The bank starts with the prototype's own program, so a bank written with {"One", "Two"}
        // holds three programs when it is read back.
        Program const prototype = TestApplication::makePrototype();
        ProgramBank bank(bankName, prototype, &TestApplication::sharedProperties());
        for (auto const* name : programs)
            bank.addProgram(Program::buildFromPrototype(name, prototype), false);
        Tavrel::JSONProgramBankPersistenceManager manager;
        // A fatal assertion leaves just this function, not the calling test, so a test goes on
        // after a failed write with that file possibly absent.
        ASSERT_TRUE(manager.saveToFile(File(root.getChildFile(fileName)), bank).wasOk()) << fileName;
    }
};

// Keeps the index order, so comparing the result checks the order of the banks as well as their
// names.
std::vector<std::string> bankNames(TestApplication& app)
{
    std::vector<std::string> names;
    for (int i = 0; i < app.getProgramBanks().size(); ++i)
        names.push_back(app.getProgramBanks()[i].getName().toStdString());
    return names;
}
} // namespace

TEST(BankLoading, FolderOrderAndExtensions)
{
    BankFolder banks;
    banks.write("b.bank", "b", {"One"});
    // Written after "b.bank" but expected first, so the order must come from the file names and
    // not from creation.
    banks.write("A.bank", "A", {"One"});
    banks.write("x.BANK", "upper", {"One"});
    banks.write("notes.json", "json", {"One"});
    banks.root.getChildFile("sub.bank").createDirectory(); // tried as a file, fails, skipped

    TestApplication app(false);
    // Two of the five entries count: the upper-case extension and the .json file do not match, and
    // the folder named like a bank cannot be read.
    EXPECT_EQ(app.addProgramBanksFromFolder(banks.folder(), ".bank", TestApplication::makePrototype()), 2);
    EXPECT_EQ(bankNames(app), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(app.getProgramBanks().getDefaultProgramBankIndex(), 0);

    // The extension may be given without its dot and selects the same two files.
    TestApplication noDot(false);
    EXPECT_EQ(noDot.addProgramBanksFromFolder(banks.folder(), "bank", TestApplication::makePrototype()), 2);

    // A folder that does not exist yields a count of 0, like an empty one.
    TestApplication missing(false);
    EXPECT_EQ(missing.addProgramBanksFromFolder(File(banks.root.getChildFile("nowhere")), ".bank",
                                                TestApplication::makePrototype()),
              0);
}

TEST(BankLoading, SameNameInDifferentCaseReplacesInPlace)
{
    BankFolder banks;
    banks.write("1.bank", "Rock", {"First"});
    banks.write("2.bank", "ROCK", {"Second"});
    TestApplication app(false);
    // The count is of files read, not of banks left: both files load, but the second takes the
    // place of the first, which leaves one bank.
    EXPECT_EQ(app.addProgramBanksFromFolder(banks.folder(), ".bank", TestApplication::makePrototype()), 2);
    ASSERT_EQ(app.getProgramBanks().size(), 1);
    EXPECT_TRUE(app.getProgramBanks()[0].containsProgram("Second"));
    EXPECT_FALSE(app.getProgramBanks()[0].containsProgram("First"));
}

TEST(BankLoading, ManyFilesReadAtOnceGiveTheBanksOfOneByOneReading)
{
    // More files than threads read them: every readable file's bank in file order, with its
    // programs' values; an unreadable file skipped; a later file of a bank's name replacing that
    // bank in place, also a bank registered before.
    BankFolder banks;
    // "Early" is registered before the folder is read, so it holds index 0 and the files' banks
    // follow from index 1.
    std::vector<std::string> expected{"Early"};
    for (int i = 0; i < 24; ++i)
    {
        // The leading zero makes name order equal number order: without it "f10" could sort before
        // "f2", and the expected list would no longer match.
        std::string const file = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bank";
        std::string const bank = "Bank " + std::to_string(i);
        if (i == 7)
        {
            // Right extension but no valid JSON, so the file is picked up and then fails to read.
            // "Bank 7" is therefore absent from the expected list.
            banks.root.getChildFile(file).replaceWithText("{ not a bank");
            continue;
        }
        if (i == 20)
        {
            // Same name as "Bank 3" apart from case, so nothing is appended to the expected list;
            // the entry is renamed in place further down.
            banks.write(file.c_str(), "bank 3", {"Replaced"});
            continue;
        }
        if (i == 21)
        {
            banks.write(file.c_str(), "EARLY", {"From file"});
            continue;
        }
        banks.write(file.c_str(), bank.c_str(), {"One", "Two"});
        expected.push_back(bank);
    }
    TestApplication app(false);
    Program const prototype = TestApplication::makePrototype();
    app.getProgramBanks().addProgramBank(ProgramBank("Early", prototype, &TestApplication::sharedProperties()), true);

    // 24 files less the unreadable one. The two replacing files count too, though they add no
    // bank: 21 new banks and "Early" make 22 in all.
    EXPECT_EQ(app.addProgramBanksFromFolder(banks.folder(), ".bank", prototype), 23);
    // A replacement brings its own spelling of the name. "Early" is index 0, and "Bank 3" is index
    // 4 because the file banks start at 1.
    expected[0] = "EARLY";
    expected[4] = "bank 3";
    EXPECT_EQ(bankNames(app), expected);
    EXPECT_EQ(app.getProgramBanks().getDefaultProgramBankIndex(), 0);
    auto const& all = app.getProgramBanks();
    // "Default" and the one program from the file; nothing of the replaced bank is merged in.
    EXPECT_EQ(all[0].size(), 2);
    EXPECT_TRUE(all[0].containsProgram("From file"));
    EXPECT_EQ(all[4].size(), 2);
    EXPECT_TRUE(all[4].containsProgram("Replaced"));
    // Index 0 and index 4 are the replaced banks with different contents, checked above, so the
    // loop leaves them out.
    for (int i = 1; i < all.size(); ++i)
    {
        if (i == 4)
            continue;
        ASSERT_EQ(all[i].size(), 3) << all[i].getName().toStdString(); // "Default", "One", "Two", sorted
        EXPECT_TRUE(all[i].getProgram(1).getName().equals("One"));
        // The program must name the bank it sits in, which would show up programs mixed between
        // banks when several files are read at once.
        EXPECT_TRUE(all[i].getProgram(1).getBankName().equals(all[i].getName()));
        // A parameter value must survive the trip through the file, not just the program names.
        EXPECT_FLOAT_EQ(all[i].getProgram(1).getParameterValue(1), 0.25f);
    }
}

TEST(BankLoading, NamedDefaultBank)
{
    {
        TestApplication app; // no folder: one bank named after the default, holding the prototype
        ASSERT_EQ(app.getProgramBanks().size(), 1);
        EXPECT_TRUE(app.getProgramBanks()[0].getName().equals("Factory"));
        EXPECT_TRUE(app.current().getName().equals("Default"));
        EXPECT_EQ(app.banksRegistered.load(), 1);
    }
    BankFolder banks;
    banks.write("a.bank", "Alpha", {"One"});
    banks.write("f.bank", "factory", {"Two"});
    TestApplication app(true, banks.folder());
    // "factory" matches the default name "Factory" regardless of case, so no extra bank is created
    // and the existing one, at index 1, becomes the default.
    EXPECT_EQ(bankNames(app), (std::vector<std::string>{"Alpha", "factory"}));
    EXPECT_EQ(app.getProgramBanks().getDefaultProgramBankIndex(), 1);
}

TEST(BankLoading, RestoredProgramsFindTheirPlace)
{
    BankFolder banks;
    // Both "Lead" and "Lead 2" are taken on purpose: a program called "Lead" cannot take the first
    // numbered name either and ends up as "Lead 2 2".
    banks.write("f.bank", "Factory", {"Lead", "Lead 2"});
    TestApplication app(true, banks.folder());
    Program const prototype = TestApplication::makePrototype();

    // Unknown bank, name taken twice: added to the current bank as "Lead 2 2", temporary.
    Program stranger = Program::buildFromPrototypeForBank("Lead", prototype, "Elsewhere", 1000);
    // Set so that the check below can show the flag is dropped when the program is added; a
    // restored program stays editable.
    stranger.setReadOnly(true);
    app.refreshProgramBanksRetainingState(stranger);
    EXPECT_TRUE(app.current().getName().equals("Lead 2 2"));
    EXPECT_TRUE(app.current().isTemporary());
    EXPECT_FALSE(app.current().isReadOnly());

    // Known bank and name (in another case): that program becomes current with the values.
    Program known = Program::buildFromPrototypeForBank("LEAD", prototype, "factory", 1000);
    known.setParameterValue(0, 0.875f);
    // The match ignores case in both names. The stored spelling "Lead" stays, and as no program is
    // added the result is not temporary.
    app.refreshProgramBanksRetainingState(known);
    EXPECT_TRUE(app.current().getName().equals("Lead"));
    EXPECT_FALSE(app.current().isTemporary());
    EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.875f);

    // Known bank, unknown name: added there, temporary.
    Program fresh = Program::buildFromPrototypeForBank("Fresh", prototype, "Factory", 1000);
    app.refreshProgramBanksRetainingState(fresh);
    EXPECT_TRUE(app.current().getName().equals("Fresh"));
    EXPECT_TRUE(app.current().isTemporary());
}

TEST(BankLoading, BankNamesNeverLeaveTheFolder)
{
    TestApplication app;
    for (char const* name : {"../evil", "a/b", "..", ".", "~root"})
    {
        // Created anew for each name, so a failure from one pass cannot make the next one look
        // refused.
        Tavrel::Result outcome = Tavrel::Result::ok();
        // A refused name must give both a null path and a failed result, so a caller that ignores
        // the result still has no file to write to.
        EXPECT_TRUE(app.getProgramBankFile(name, outcome).getFullPath().isNull()) << name;
        EXPECT_TRUE(outcome.failed()) << name;
    }
    Tavrel::Result outcome = Tavrel::Result::ok();
    // The counterpart to the refusals: a plain name with a space is accepted and gets the bank
    // extension.
    File const fine = app.getProgramBankFile("My Bank", outcome);
    EXPECT_TRUE(outcome.wasOk());
    EXPECT_TRUE(fine.getFileName(true).equals("My Bank.bank"));
}

namespace
{
// Runs the message loop in slices of 10 ms until the condition holds. It must be called on the
// message thread, since hand-overs posted to that thread are delivered only while its loop runs.
bool pumpUntil(std::function<bool()> const& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && !done(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    // Asked once more, so a condition that becomes true during the last slice still counts as
    // success.
    return done();
}
} // namespace

TEST(BankLoading, AsynchronousLoadingHandsOverOnTheMessageThread)
{
    BankFolder banks;
    banks.write("a.bank", "Alpha", {"One"});
    banks.write("b.bank", "Beta", {"Two"});

    TestApplication app(false);
    Program const prototype = TestApplication::makePrototype();
    app.registerParameters(prototype);
    app.registerProgramBanksAsync(banks.folder(), ".bank", "Factory", prototype, true);
    app.reloadCurrentProgram();
    // Until the hand-over the bridge's banks are only the default one.
    ASSERT_TRUE(pumpUntil([&] { return app.banksRegistered.load() == 1; }, 10000));
    // "Factory" comes first although no file has that name: it is the default bank that already
    // existed while the files were loading.
    EXPECT_EQ(bankNames(app), (std::vector<std::string>{"Factory", "Alpha", "Beta"}));
    EXPECT_TRUE(app.getProgramBanks().getDefaultProgramBank().getName().equals("Factory"));
    EXPECT_FALSE(app.isLoadingProgramBanks());
}

TEST(BankLoading, APostedHandOverNeverReachesADestroyedBridge)
{
    BankFolder banks;
    for (int i = 0; i < 20; ++i)
        banks.write((std::to_string(i) + ".bank").c_str(), ("Bank " + std::to_string(i)).c_str(), {"P"});
    Program const prototype = TestApplication::makePrototype();
    {
        // Held by pointer so that it can be destroyed in the middle of the test, before the
        // message loop runs again.
        auto app = std::make_unique<TestApplication>(false);
        app->registerParameters(prototype);
        app->registerProgramBanksAsync(banks.folder(), ".bank", "Factory", prototype, true);
        // Sleeping does not dispatch messages, so a hand-over posted in this time is still queued
        // when the bridge goes away.
        juce::Thread::sleep(50); // let the loader finish and post its hand-over, or not
        app.reset();             // destruction waits for the loader
    }
    // Whatever was posted now runs against nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);

    // A second registration replaces the first loader; only one hand-over arrives.
    TestApplication app(false);
    app.registerParameters(prototype);
    app.registerProgramBanksAsync(banks.folder(), ".bank", "Factory", prototype, true);
    app.registerProgramBanksAsync(banks.folder(), ".bank", "Factory", prototype, true);
    // Waits for one or more, not exactly one, so that a surplus hand-over fails the count below
    // instead of running into the timeout.
    ASSERT_TRUE(pumpUntil([&] { return app.banksRegistered.load() >= 1; }, 10000));
    // Gives a second hand-over time to arrive; without this the count of 1 could be checked too
    // early to mean anything.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(app.banksRegistered.load(), 1);
    // 20 files plus the default "Factory".
    EXPECT_EQ(app.getProgramBanks().size(), 21);
}

TEST(HostBridge, BlocksClearSurplusOutputsWithDenormalsOff)
{
    TestApplication app;
    // One input and two outputs, so channel 1 is surplus: the host may leave old samples in it and
    // the bridge has to clear it.
    app.setPlayConfigDetails(1, 2, 44100.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample(0, i, 0.5f);
        // Not zero, so that the clearing can be seen.
        buffer.setSample(1, i, 0.25f);
    }
    juce::MidiBuffer midi;
    app.processBlock(buffer, midi);
    EXPECT_EQ(app.blocks, 1);
    // This flag and the next are recorded by the test application during the block, so they show
    // the state the processing code met rather than the one after it.
    EXPECT_TRUE(app.surplusWasSilent);
    EXPECT_TRUE(app.denormalsFlushed);
    // Channel 0 belongs to an input and must come through untouched.
    EXPECT_EQ(buffer.getSample(0, 10), 0.5f);

    // Two inputs, two outputs: nothing is cleared.
    app.setPlayConfigDetails(2, 2, 44100.0, 64);
    // The first block cleared channel 1, so it needs new content before the check that nothing is
    // cleared.
    for (int i = 0; i < 64; ++i)
        buffer.setSample(1, i, 0.25f);
    app.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(1, 10), 0.25f);
}

TEST(HostBridge, ProgramSelection)
{
    TestApplication app;
    auto& aggregator = app.getProgramBanks();
    Program const prototype = TestApplication::makePrototype();
    aggregator.getDefaultProgramBank().addProgram(Program::buildFromPrototype("Second", prototype), false);
    ProgramBank other("Other", prototype, &TestApplication::sharedProperties());
    aggregator.addProgramBank(other, false);
    // Setting up has already selected a program; clearing lets the counts below start from zero.
    app.clearCalls();

    // Program 0 of bank 0 is already current, so without the last argument nothing is applied and
    // no hook runs; with true the same selection is applied again.
    app.setCurrentProgram(0, 0, false);
    EXPECT_EQ(app.programChanges, 0);
    EXPECT_TRUE(app.parameterCalls.empty());
    app.setCurrentProgram(0, 0, true);
    EXPECT_EQ(app.programChanges, 1);
    app.setCurrentProgram(1, false);
    EXPECT_TRUE(app.current().getName().equals("Second"));
    // Bank 0 is already the current bank, so the count stays at the 2 reached by selecting
    // "Second".
    app.setCurrentBank(0);
    EXPECT_EQ(app.programChanges, 2);
    app.setCurrentBank(1);
    EXPECT_EQ(app.programChanges, 3);
    EXPECT_TRUE(app.getProgramBanks().getDefaultProgramBank().getName().equals("Other"));

    auto& head = Tavrel::juce_ext::AudioApplication::StandaloneBasicAudioPlayHead::getInstance();
    auto position = head.getPosition();
    // With no host transport the play head still gives a position: a fixed tempo, stopped, and no
    // sample time. Code that reads it must therefore check the optional time.
    ASSERT_TRUE(position.hasValue());
    EXPECT_EQ(*position->getBpm(), 120.0);
    EXPECT_FALSE(position->getTimeInSamples().hasValue());
    EXPECT_FALSE(position->getIsPlaying());
}
