// Under test: JSONProgramBankPersistenceManager and ProgramBank.
// JSON bank files: the file's exact text, loading missing, empty and malformed files, saving
// over longer files, and safe saving: a missing folder, a read-only folder and a full disk each
// fail with a clear result and leave the old file untouched. Bank names never leave the folder.

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// Saves and loads banks as JSON files in a temporary folder made for each test, and compares the
// bytes on disk, the folder's entries and the bank's own text with what they should be. SetUp
// makes the folder and fills the descriptor, and TearDown removes the folder again. Most tests
// build a bank with makeBank, pass it through the manager and use bankText as the reference, which
// involves no file. Failed saves are provoked by a missing folder, by folder permissions in a
// forked child and by a process-wide limit on file size; the old file must survive where there was
// one.
class BankFile : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/bank-file-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ::chmod(root.c_str(), 0755); // reachable by the unprivileged child of the read-only test
        descriptor.setName("Test Rig");
        // Bank files are matched by this name: the texts below that load carry "TestRig" as
        // application name, without the space of the plain name.
        descriptor.setInternalName("TestRig");
        descriptor.setVendor("Bench Works");
        descriptor.setVersion(1200);
        descriptor.setNumParameters(40);
    }

    void TearDown() override
    {
        // Write permission comes back first, since a user other than root could not empty the
        // folder that the read-only test leaves at 0555.
        std::string const command = "chmod -R u+rwx '" + root + "' && rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    File fileAt(std::string const& relative) const { return File(String((root + "/" + relative).c_str())); }

    static void writeBytes(std::string const& path, std::string const& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look the same here; tests that care look at exists() or entriesOf.
    static std::string readBytes(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Names come in the order readdir gives them, which is not sorted, so an expected list with
    // more than one name would need sorting first. A folder that cannot be opened gives an empty
    // list.
    static std::vector<std::string> entriesOf(std::string const& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str()))
        {
            while (dirent* e = ::readdir(dir))
            {
                std::string const n = e->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            ::closedir(dir);
        }
        return names;
    }

    ProgramBank makeBank(char const* name, int programs) const
    {
        ProgramBank bank(name, &descriptor);
        // The new bank already holds one program, so the loop starts at 1 and `programs` is the
        // final size: 5 adds four presets.
        for (int i = 1; i < programs; ++i)
        {
            Program p = bank.getPrototypeProgram();
            p.setName(String("Preset ") + i);
            // The values differ between presets and between parameters, so a mixed-up order shows
            // in the text: preset 2, parameter 3 gets (62 + 21) / 1000 = 0.083. The remainder
            // keeps them below 1.
            for (int k = 0; k < p.getNumParameters(); ++k)
                p.setParameterValue(k, static_cast<float>(((i * 31 + k * 7) % 1000) / 1000.0));
            bank.addProgram(p, false);
        }
        bank.getMetadata().put("Owner", Variant("tester"));
        return bank;
    }

    static std::string bankText(ProgramBank const& bank)
    {
        Variant v(Variant::Type::Object);
        bank.toJSON(v);
        return JSONSerializer::serialize(v).toStdString();
    }

    std::string root;
    ApplicationDescriptor descriptor;
    JSONProgramBankPersistenceManager const manager;
};

TEST_F(BankFile, SavedFileHoldsExactlyTheOneLineTextAndLoadsToAnEqualBank)
{
    ProgramBank const bank = makeBank("Studio", 5);
    File const file = fileAt("Studio.bank");
    Result const saved = manager.saveToFile(file, bank);
    ASSERT_TRUE(saved.success) << saved.message.toStdString();
    EXPECT_TRUE(saved.message.equals("OK"));

    std::string const bytes = readBytes(root + "/Studio.bank");
    // The reference is serialised from the bank in memory, so any byte that the file writing adds
    // or drops is seen.
    EXPECT_EQ(bytes, bankText(bank));
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_EQ(bytes.compare(0, 2, "{ "), 0);                               // no byte-order mark
    EXPECT_EQ(bytes.back(), '}');                                          // no terminator, no final line break
    EXPECT_EQ(entriesOf(root), (std::vector<std::string>{"Studio.bank"})); // no temporary file left

    // The target starts with another name and its own single program, so equal texts afterwards
    // prove that the load replaced its content.
    ProgramBank loaded("Default", &descriptor);
    Result const r = manager.loadFromFile(file, loaded, nullptr);
    ASSERT_TRUE(r.success) << r.message.toStdString();
    EXPECT_EQ(bankText(loaded), bankText(bank));
    EXPECT_EQ(loaded.size(), 5);
}

TEST_F(BankFile, SavingOverALongerFileLeavesOnlyTheNewText)
{
    std::string const path = root + "/Over.bank";
    // The old file is far longer than the new text; without truncation or replacement its tail of
    // x characters would remain after the JSON.
    writeBytes(path, std::string(200000, 'x'));
    ProgramBank const bank = makeBank("Over", 1);
    ASSERT_TRUE(manager.saveToFile(fileAt("Over.bank"), bank).success);
    EXPECT_EQ(readBytes(path), bankText(bank));
}

TEST_F(BankFile, LoadingFailsWithTheParserOrBankMessageAndLeavesTheBankAlone)
{
    struct Case
    {
        // Also serves as the file name, so the cases do not overwrite each other.
        char const* name;
        char const* content; // null: no file at all
        // Null where the wording is left to the parser; the test then asks only for some message.
        char const* message;
    } const cases[] = {
        {"missing", nullptr, "JSON root is not an Object."},
        {"empty", "", "JSON root is not an Object."},
        {"blank", " \r\n\t ", "JSON root is not an Object."},
        {"array", "[ 1, 2 ]", "JSON root is not an Object."},
        {"word", "bank", "Not a valid JSON root."},
        {"foreign", "{ \"Name\" : \"F\", \"Application\" : { \"Name\" : \"Other\" } }",
         "Application name doesn't match."},
        {"truncated", "{ \"Name\" : \"F\", \"Application\" : { \"Name\" : \"TestRig", nullptr},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string const path = root + "/" + c.name + ".bank";
        if (c.content != nullptr)
            writeBytes(path, c.content);
        // A new bank for each case, so a change made by one failing load cannot hide in the
        // "before" text of the next.
        ProgramBank bank = makeBank("Mine", 3);
        std::string const before = bankText(bank);
        Result const r = manager.loadFromFile(fileAt(std::string(c.name) + ".bank"), bank, nullptr);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.code, 0);
        if (c.message != nullptr)
            EXPECT_EQ(r.message.toStdString(), c.message);
        else
            EXPECT_FALSE(r.message.isNullOrEmpty());
        // A load must not change the bank until the whole file has been accepted.
        EXPECT_EQ(bankText(bank), before);
    }
    EXPECT_FALSE(fileAt("missing.bank").exists()); // loading creates nothing
}

TEST_F(BankFile, HostileSizesAreRefusedBeforeTheBankChanges)
{
    ProgramBank bank = makeBank("Mine", 3);
    std::string const before = bankText(bank);

    // A file beyond the size limit is not even read.
    std::string const hugePath = root + "/Huge.bank";
    // One byte past the limit, and all blanks. A blank file that was parsed would fail with "JSON
    // root is not an Object.", so the size message shows that the size is tested first.
    writeBytes(hugePath,
               std::string(static_cast<size_t>(JSONProgramBankPersistenceManager::maxBankFileBytes) + 1, ' '));
    Result r = manager.loadFromFile(fileAt("Huge.bank"), bank, nullptr);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message.toStdString(), "Bank file too large.");
    EXPECT_EQ(bankText(bank), before);

    // A small file that asks for more programs than a bank may hold.
    std::string many = "{ \"Name\" : \"Many\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Programs\" : [ ";
    // The <= writes maxPrograms + 1 elements, one more than allowed. They are plain zeros, which
    // keeps the file small.
    for (int i = 0; i <= ProgramBank::maxPrograms; ++i)
        many += i == 0 ? "0" : ", 0";
    many += " ] }";
    writeBytes(root + "/Many.bank", many);
    r = manager.loadFromFile(fileAt("Many.bank"), bank, nullptr);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message.toStdString(), "Too many programs in bank.");
    EXPECT_EQ(bankText(bank), before);

    // Exactly the limit is still a bank (the bad elements are skipped as usual).
    std::string limit = "{ \"Name\" : \"Limit\", \"Application\" : { \"Name\" : \"TestRig\" }, \"Programs\" : [ ";
    // Here < writes exactly maxPrograms elements, the largest count that is accepted.
    for (int i = 0; i < ProgramBank::maxPrograms; ++i)
        limit += i == 0 ? "0" : ", 0";
    limit += " ] }";
    writeBytes(root + "/Limit.bank", limit);
    r = manager.loadFromFile(fileAt("Limit.bank"), bank, nullptr);
    EXPECT_TRUE(r.success) << r.message.toStdString();
}

TEST_F(BankFile, SavingIntoAMissingFolderFailsWithThePlatformTextAndCreatesNothing)
{
    Result const r = manager.saveToFile(fileAt("absent/Bank.bank"), makeBank("Bank", 1));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, 0);
    // The message is the platform's own text for the error, so it is compared with strerror and
    // not with a fixed string.
    EXPECT_EQ(r.message.toStdString(), std::strerror(ENOENT));
    EXPECT_TRUE(entriesOf(root).empty());
}

/** Saves as an unprivileged user, so that folder permissions apply even when the tests run as
    root: a forked child drops to "nobody" and reports the result through a pipe. */
Result saveWithoutPrivileges(JSONProgramBankPersistenceManager const& manager, File const& file,
                             ProgramBank const& bank)
{
    // Without root there are no privileges to drop and permissions apply anyway, so the save runs
    // in this process.
    if (::geteuid() != 0)
        return manager.saveToFile(file, bank);
    int fds[2];
    if (::pipe(fds) != 0)
        return Result(false, "pipe failed", 0);
    pid_t const child = ::fork();
    if (child == 0)
    {
        ::close(fds[0]);
        // The group goes first: once the user id is no longer root, the process may not change its
        // group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        Result const r = manager.saveToFile(file, bank);
        // The report is one digit for success followed by the message: a refused save sends "0"
        // and then the error text.
        std::string const report = std::string(r.success ? "1" : "0") + r.message.toStdString();
        // The child leaves through _exit, so it neither runs the exit handlers nor flushes the
        // stream buffers it inherited from the test process. Exit code 3 tells the parent that the
        // report was cut short.
        ssize_t const written = ::write(fds[1], report.data(), report.size());
        ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[256];
    ssize_t n;
    // read returns 0 only when every write end is closed, which is why the parent has closed its
    // own copy above. Draining the pipe before waitpid also keeps a long report from blocking the
    // child for ever.
    while ((n = ::read(fds[0], buffer, sizeof(buffer))) > 0)
        report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An empty report is refused here because the next line reads its first character.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty())
        return Result(false, "child failed", 0);
    return Result(report[0] == '1', String(report.substr(1).c_str()), 0);
}

TEST_F(BankFile, SavingIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    std::string const folder = root + "/locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string const path = folder + "/Bank.bank";
    writeBytes(path, "old content");
    // The file itself is writable for everyone, so the save can fail only because nothing new may
    // be created in the folder. Writing straight into the old file would succeed and break the
    // test.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    Result const r = saveWithoutPrivileges(manager, fileAt("locked/Bank.bank"), makeBank("Bank", 2));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message.toStdString(), std::strerror(EACCES));
    EXPECT_EQ(readBytes(path), "old content");
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"Bank.bank"}));
}

/** Limits the size of files this process may write, as a full disk would; writes past the limit
    fail (EFBIG) instead of raising SIGXFSZ. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // The signal is ignored before the limit is set, because its default action would end the
        // test process at the first write that is too long.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        active = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Both settings belong to the whole process, so they must be undone before anything else
    // writes a larger file.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // Stays false when the limit could not be set; the test checks it, since a save without the
    // limit would simply succeed.
    bool active = false;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(BankFile, AFullDiskFailsWithTheWriteErrorAndKeepsTheOldFile)
{
    // A text that fits the 16384-byte write buffer fails when the buffer is written out; a larger
    // one fails inside the write itself.
    for (int programs : {4, 20})
    {
        SCOPED_TRACE(programs);
        std::string const path = root + "/Full.bank";
        writeBytes(path, "old content");
        ProgramBank const bank = makeBank("Full", programs);
        // Both sizes lie above the 2000-byte limit set below, so neither save can complete.
        ASSERT_GT(bankText(bank).size(), programs == 4 ? 4000u : 16384u);
        // Declared outside the block so that the result outlives the limit: the checks, and the
        // next round's writeBytes, run with the normal file size again.
        Result r = Result::ok();
        {
            FileSizeLimit const limit(2000);
            ASSERT_TRUE(limit.active);
            r = manager.saveToFile(fileAt("Full.bank"), bank);
        }
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.message.toStdString(), "Error writing file");
        EXPECT_EQ(readBytes(path), "old content");
        EXPECT_EQ(entriesOf(root), (std::vector<std::string>{"Full.bank"})); // the temporary file is gone
    }
}

TEST_F(BankFile, BankNamesNeverMakeAFileOutsideTheFolder)
{
    File const folder = fileAt("presets");
    ASSERT_TRUE(folder.createDirectory().success);
    struct Case
    {
        char const* name;
        // Separators, a leading tilde, the empty name and the exact names "." and ".." are
        // refused. Dots or a tilde elsewhere are ordinary characters, so "..hidden" and "Tilde~"
        // pass.
        bool accepted;
    } const cases[] = {{"My Bank", true}, {"..", false}, {".", false},    {"../escape", false}, {"a/b", false},
                       {"~user", false},  {"", false},   {"a\\b", false}, {"..hidden", true},   {"Tilde~", true}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Result outcome = Result::ok();
        File const file = JSONProgramBankPersistenceManager::getBankFile(folder, c.name, ".bank", outcome);
        EXPECT_EQ(outcome.success, c.accepted) << outcome.message.toStdString();
        if (c.accepted)
        {
            EXPECT_TRUE(file.getParentDirectory() == folder);
            EXPECT_EQ(file.getFileName(true).toStdString(), std::string(c.name) + ".bank");
        }
        else
        {
            // A refused name gives a file without a path, so a caller that overlooks the outcome
            // still holds no usable location.
            EXPECT_TRUE(file.getFullPath().isNull());
            EXPECT_FALSE(outcome.message.isNullOrEmpty());
        }
    }

    // A bank read from a file keeps the name it holds, but that name cannot place a file.
    std::string const json = "{ \"Name\" : \"../../evil\", \"Application\" : { \"Name\" : \"TestRig\" }, "
                             "\"Programs\" : [ { \"Name\" : \"p\", \"Parameters\" : [ ] } ], \"Default Program\" : 5 }";
    writeBytes(root + "/presets/odd.bank", json);
    ProgramBank bank("Default", &descriptor);
    ASSERT_TRUE(manager.loadFromFile(folder.getChildFile("odd.bank"), bank, nullptr).success);
    EXPECT_TRUE(bank.getName().equals("../../evil"));
    EXPECT_EQ(bank.getDefaultProgramIndex(), 0); // the stored 5 is limited to the one program
    Result outcome = Result::ok();
    EXPECT_TRUE(JSONProgramBankPersistenceManager::getBankFile(folder, bank.getName(), ".bank", outcome)
                    .getFullPath()
                    .isNull());
    EXPECT_FALSE(outcome.success);
    // The temporary root still holds only the presets folder, so neither the odd names nor the
    // loaded bank has put anything beside it.
    EXPECT_EQ(entriesOf(root), (std::vector<std::string>{"presets"}));
}

} // namespace
