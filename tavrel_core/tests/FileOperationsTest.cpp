// Under test: File, FileNames and ReplacingFileOutputStream.
// Operations of Tavrel::File (create, createDirectory, remove), directory iteration, the
// listing comparator, toolkit conversion, name confinement and whole-file replacement.

#include "FileTestSupport.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/files/FileNames.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Tavrel::File;
using Tavrel::Result;
using Tavrel::String;
using TavrelTest::ScratchFolder;

namespace
{
// Runs file operations in scratch folders and checks both the returned Result and the state on
// disk, often through separate helpers so that File does not vouch for itself. Creation, removal,
// listing and sorting come first, then the check that keeps a name inside its folder. The last
// group replaces whole files: content goes to a temporary beside the target and reaches the target
// on commit(). Those tests also use processes, permissions and file locks of the platform to tell
// abandoned temporaries from ones in use.
File fileAt(std::string const& path)
{
    return File(String(path.c_str()));
}

// Keeps a null message apart from an empty one, since remove() can return results whose message is
// null.
std::string messageOf(Result const& r)
{
    return r.message.isNull() ? std::string("<null>") : r.message.toStdString();
}

// Taking the expected text from strerror keeps the tests independent of the platform's wording.
std::string platformText(int error)
{
    return std::strerror(error);
}
} // namespace

TEST(FileOperations, CreateMakesAnEmptyFileWithItsParents)
{
    ScratchFolder scratch;
    File const f = fileAt(scratch / "x/y/z.txt");
    Result const created = f.create();
    EXPECT_TRUE(created.success);
    EXPECT_EQ(messageOf(created), "OK");
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "x/y"));
    EXPECT_TRUE(f.existsAsFile());
    EXPECT_TRUE(f.isFile());
    EXPECT_FALSE(f.existsAsDirectory());
    EXPECT_EQ(TavrelTest::readBytes(scratch / "x/y/z.txt"), "");

    // Content is needed here, because truncating an empty file would go unnoticed.
    TavrelTest::writeBytes(scratch / "x/y/z.txt", "keep");
    Result const again = f.create();
    EXPECT_TRUE(again.success);
    EXPECT_EQ(messageOf(again), "File already exists");
    EXPECT_EQ(TavrelTest::readBytes(scratch / "x/y/z.txt"), "keep");

    // The root is a directory, yet create() reports success because something exists at the path.
    Result const root = File(String("/")).create();
    EXPECT_TRUE(root.success);
    EXPECT_EQ(messageOf(root), "File already exists");
}

TEST(FileOperations, CreateAndCreateDirectoryRefuseAPathWithoutParent)
{
    // An empty path, a null path and the home of an unknown user: none of them has a parent folder
    // that could be made.
    for (File const& f : {File(String("")), File(), File(String("~nosuchuser-tavrel"))})
    {
        Result const file = f.create();
        EXPECT_FALSE(file.success);
        EXPECT_EQ(messageOf(file), "Cannot create parent directory");
        Result const folder = f.createDirectory();
        EXPECT_FALSE(folder.success);
        EXPECT_EQ(messageOf(folder), "Cannot create parent directory");
    }
}

TEST(FileOperations, CreateFailsWithThePlatformTextBelowAFile)
{
    ScratchFolder scratch;
    TavrelTest::writeBytes(scratch / "plain", "x");
    // The parent "plain" exists as a file, so making it as a folder fails with EEXIST. The error
    // number reaches the caller as text alone, and `code` stays 0.
    Result const below = fileAt(scratch / "plain/child").create();
    EXPECT_FALSE(below.success);
    EXPECT_EQ(below.code, 0);
    EXPECT_EQ(messageOf(below), platformText(EEXIST));

    // Two levels are missing, but the walk has to stop at "plain". Going on to "plain/a" would
    // give ENOTDIR in place of EEXIST.
    Result const folderBelow = fileAt(scratch / "plain/a/b").createDirectory();
    EXPECT_FALSE(folderBelow.success);
    EXPECT_EQ(messageOf(folderBelow), platformText(EEXIST));
}

TEST(FileOperations, CreateDirectoryMakesEveryMissingLevel)
{
    ScratchFolder scratch;
    File const deep = fileAt(scratch / "x/y/z");
    Result const made = deep.createDirectory();
    EXPECT_TRUE(made.success);
    EXPECT_EQ(messageOf(made), "OK");
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "x"));
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "x/y"));
    EXPECT_TRUE(deep.existsAsDirectory());
    EXPECT_FALSE(deep.isFile());

    Result const again = deep.createDirectory();
    EXPECT_TRUE(again.success);
    EXPECT_EQ(messageOf(again), "Directory already exists");
    EXPECT_EQ(messageOf(File(String("/")).createDirectory()), "Directory already exists");
}

TEST(FileOperations, CreateDirectoryKeepsSpacesThatTheNameHas)
{
    ScratchFolder scratch;
    File const spaced = fileAt(scratch / "Board ");
    EXPECT_TRUE(spaced.createDirectory().success);
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "Board "));
    EXPECT_FALSE(TavrelTest::pathExists(scratch / "Board"));

    // The static form strips spaces around typed text.
    Result const typed = File::createDirectory(String(("  " + (scratch / "typed") + " ").c_str()));
    EXPECT_TRUE(typed.success);
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "typed"));
    // Unlike the member function, the static form treats an existing directory as a failure.
    Result const twice = File::createDirectory(String((scratch / "typed").c_str()));
    EXPECT_FALSE(twice.success);
    EXPECT_EQ(messageOf(twice), platformText(EEXIST));
}

TEST(FileOperations, RemoveFilesAndEmptyDirectories)
{
    ScratchFolder scratch;
    // Success comes with different messages: "OK" when there was nothing to remove, null when a
    // file was removed. Callers have to look at `success` and not at the text.
    Result const missing = fileAt(scratch / "missing").remove();
    EXPECT_TRUE(missing.success);
    EXPECT_EQ(messageOf(missing), "OK");
    EXPECT_TRUE(File().remove().success);
    EXPECT_TRUE(File(String("")).remove().success);

    TavrelTest::writeBytes(scratch / "file", "x");
    Result const file = fileAt(scratch / "file").remove();
    EXPECT_TRUE(file.success);
    EXPECT_TRUE(file.message.isNull());
    EXPECT_FALSE(TavrelTest::pathExists(scratch / "file"));

    ASSERT_TRUE(fileAt(scratch / "full/inner").createDirectory().success);
    // Removal is not recursive. A directory with content stays as it is, and the failure carries
    // neither a message nor a code.
    Result const full = fileAt(scratch / "full").remove();
    EXPECT_FALSE(full.success);
    EXPECT_TRUE(full.message.isNull());
    EXPECT_EQ(full.code, 0);
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "full/inner"));

    EXPECT_TRUE(fileAt(scratch / "full/inner").remove().success);
    EXPECT_TRUE(fileAt(scratch / "full").remove().success);
    EXPECT_FALSE(TavrelTest::pathExists(scratch / "full"));
}

TEST(FileOperations, QueriesOnMissingAndSpecialPaths)
{
    ScratchFolder scratch;
    File const missing = fileAt(scratch / "missing");
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.isFile());
    EXPECT_FALSE(missing.existsAsDirectory());
    EXPECT_FALSE(File().exists());
    EXPECT_FALSE(File(String("")).exists());
    EXPECT_TRUE(File(String("/")).existsAsDirectory());
    EXPECT_TRUE(File(String("/dev/null")).existsAsFile()) << "anything that is not a directory counts as a file";
}

TEST(FileOperations, IteratorListsEveryEntryOfTheDirectory)
{
    ScratchFolder scratch;
    ASSERT_TRUE(fileAt(scratch / "list/sub").createDirectory().success);
    TavrelTest::writeBytes(scratch / "list/a.txt", "a");
    TavrelTest::writeBytes(scratch / "list/.hidden", "h");

    // The names go into a set because a directory returns its entries in no fixed order. After the
    // loop, next() is called once more to check what it does past the end.
    auto namesIn = [](File const& f) {
        std::set<std::string> names;
        Tavrel::FileIterator it = f.iterator();
        while (it.hasNext())
        {
            File const entry = it.next();
            names.insert(entry.getFileName(true).toStdString());
        }
        EXPECT_TRUE(it.next().getFullPath().isNull()) << "nothing left gives the null file";
        return names;
    };
    // "." and ".." are listed like other entries, so code that walks a folder has to filter them.
    // The content of "sub" is not included.
    std::set<std::string> const expected{".", "..", "a.txt", ".hidden", "sub"};
    EXPECT_EQ(namesIn(fileAt(scratch / "list")), expected);
    EXPECT_EQ(namesIn(fileAt(scratch / "list/")), expected);
    EXPECT_EQ(namesIn(fileAt(scratch / "list/a.txt")), expected) << "a file lists its folder";
    EXPECT_EQ(namesIn(fileAt(scratch / "list/missing")), expected) << "a missing path lists its folder";
    // Here the parent is missing too, so there is no folder to fall back to and the iterator
    // starts out empty.
    EXPECT_TRUE(namesIn(fileAt(scratch / "nowhere/missing")).empty());
    EXPECT_TRUE(namesIn(File()).empty());
    EXPECT_TRUE(namesIn(File(String(""))).empty());

    Tavrel::FileIterator it(fileAt(scratch / "list"));
    while (it.hasNext())
    {
        File const entry = it.next();
        // Holds for "." and ".." as well: the entry's path is not resolved, so the parent of
        // "list/.." is "list".
        EXPECT_EQ(entry.getParentDirectory().getFullPath().toStdString(), scratch / "list");
    }
}

TEST(FileOperations, IteratorKeepsNamesThatAreNotValidText)
{
    ScratchFolder scratch;
    // The bytes 0xFF and 0xFE do not occur in UTF-8, but a Linux file name may hold any byte
    // except "/" and NUL. Replacing them on the way would give a path to a file that does not
    // exist.
    std::string const oddName = "odd\xff\xfe.bin";
    TavrelTest::writeBytes(scratch / oddName, "x");
    Tavrel::FileIterator it(fileAt(scratch.path()));
    bool found = false;
    while (it.hasNext())
    {
        File const entry = it.next();
        if (entry.getFileName(true).toStdString() == oddName)
        {
            found = true;
            EXPECT_TRUE(entry.existsAsFile()) << "the listed path names the entry itself";
        }
    }
    EXPECT_TRUE(found);
}

TEST(FileOperations, ComparatorSortsDirectoriesFirstThenNamesIgnoringCase)
{
    ScratchFolder scratch;
    for (char const* folder : {"zeta", "Alpha"})
        ASSERT_TRUE(fileAt(scratch / folder).createDirectory().success);
    for (char const* file : {"b.txt", "A.txt", "Zed.txt"})
        TavrelTest::writeBytes(scratch / file, "x");

    Tavrel::Array<File> listing;
    Tavrel::FileIterator it(fileAt(scratch.path()));
    while (it.hasNext())
    {
        File const entry = it.next();
        // Leaves out "." and "..", so two folders and three files remain, the 5 entries checked
        // below.
        if (!entry.isReferenceToFolder())
            listing.add(entry);
    }
    ASSERT_EQ(listing.size(), 5);
    auto const& comparator = File::CaseInsensitiveTypeAndNameComparator::getInstance();
    EXPECT_EQ(&comparator, &File::CaseInsensitiveTypeAndNameComparator::getInstance());
    // The range includes its upper end, hence the last index and not the count.
    listing.sort(comparator, 0, listing.size() - 1, true);

    std::vector<std::string> names;
    for (File const& f : listing)
        names.push_back(f.getFileName(true).toStdString());
    // In byte order "Zed.txt" would come before "b.txt", as capitals have lower codes. "zeta"
    // stands before "A.txt" because the kind is compared before the name.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "A.txt", "b.txt", "Zed.txt"}));

    File const folder = fileAt(scratch / "zeta");
    File const file = fileAt(scratch / "b.txt");
    EXPECT_EQ(comparator.compare(file, folder), 1);
    EXPECT_EQ(comparator.compare(folder, file), -1);
    // Without regard to case "B" sorts after "a", giving 1; a comparison of bytes would give -1.
    EXPECT_EQ(comparator.compare(fileAt("/nowhere/B"), fileAt("/elsewhere/a")), 1) << "missing paths by name only";
    EXPECT_EQ(comparator.compare(fileAt("/nowhere/abc"), fileAt("/elsewhere/ABC")), 0);
    EXPECT_TRUE(comparator.equals(fileAt("/nowhere/abc"), fileAt("/elsewhere/ABC")));
    // The folder plays no part, so two paths that compare as equal need not lead to the same file.
    EXPECT_TRUE(comparator.equals(fileAt(scratch / "A.txt"), fileAt("/elsewhere/a.TXT")));
    // Makes a directory that shares its name with the file, so that nothing but the kind tells the
    // two apart.
    ASSERT_TRUE(fileAt(scratch / "sub/b.txt").createDirectory().success);
    EXPECT_FALSE(comparator.equals(file, fileAt(scratch / "sub/b.txt"))) << "a file never equals a directory";
}

namespace
{
/** The shape of the toolkit's file and string types, enough for the conversion templates. */
struct FakeToolkitString
{
    std::string text;
    char const* toRawUTF8() const { return text.c_str(); }
    static FakeToolkitString fromUTF8(char const* utf8) { return FakeToolkitString{utf8}; }
};
struct FakeToolkitFile
{
    FakeToolkitFile() = default;
    explicit FakeToolkitFile(FakeToolkitString const& p) : path(p) {}
    FakeToolkitString path;
    // Returned by value, so a pointer from toRawUTF8() is valid no longer than the returned
    // object. A conversion has to use it within the same expression or keep the string.
    FakeToolkitString getFullPathName() const { return path; }
};
} // namespace

TEST(FileOperations, ToolkitConversionKeepsThePathUnchanged)
{
    // Holds a relative start, a placeholder and a trailing slash, which a File built from text
    // could expand or trim. The conversion has to leave all three alone.
    FakeToolkitFile const outside(FakeToolkitString{"relative/${home}/x/"});
    File const converted(outside);
    EXPECT_EQ(converted.getFullPath().toStdString(), "relative/${home}/x/");

    FakeToolkitFile const empty;
    // An empty toolkit path becomes an empty path that is not null. In the other direction a null
    // path becomes empty text, so null does not survive a round trip.
    EXPECT_FALSE(File(empty).getFullPath().isNull());

    EXPECT_EQ(fileAt("/a/b").toJuceFile<FakeToolkitFile>().getFullPathName().text, "/a/b");
    EXPECT_EQ(File().toJuceFile<FakeToolkitFile>().getFullPathName().text, "");
}

TEST(FileNames, ConfinementTable)
{
    struct Case
    {
        char const* name;
        char const* message;
    };
    // The first five rows show how narrow the check is: leading dots, a "~" at the end and a
    // placeholder are all allowed. "../up" is reported for its separator, since the dot rule
    // covers the names "." and ".." as a whole.
    Case const cases[] = {
        {"My Bank", "OK"},
        {"..hidden", "OK"},
        {"a.b", "OK"},
        {"name~", "OK"},
        {"${home}", "OK"},
        {"", "The name is empty"},
        {"a/b", "The name must not contain \"/\" or \"\\\""},
        {"/etc/passwd", "The name must not contain \"/\" or \"\\\""},
        {"..\\up", "The name must not contain \"/\" or \"\\\""},
        {"../up", "The name must not contain \"/\" or \"\\\""},
        {".", "The name must not be \".\" or \"..\""},
        {"..", "The name must not be \".\" or \"..\""},
        {"~", "The name must not begin with \"~\""},
        {"~root", "The name must not begin with \"~\""},
    };
    for (Case const& c : cases)
    {
        Result const r = Tavrel::FileNames::checkConfined(String(c.name));
        EXPECT_EQ(r.success, std::strcmp(c.message, "OK") == 0) << c.name;
        EXPECT_EQ(messageOf(r), c.message) << c.name;
    }
    // A null name is refused just as an empty one is.
    EXPECT_FALSE(Tavrel::FileNames::checkConfined(String()).success);
}

TEST(FileNames, ConfinedChildStaysInItsFolder)
{
    File const folder = fileAt("/data/Presets");
    Result outcome = Result::ok();
    File const bank = Tavrel::FileNames::getConfinedChild(folder, String("${home}"), String(".bank"), outcome);
    EXPECT_TRUE(outcome.success);
    // The placeholder stays in the name as plain text. Expanding it would lead out of the folder.
    EXPECT_EQ(bank.getFullPath().toStdString(), "/data/Presets/${home}.bank");
    EXPECT_TRUE(bank.getParentDirectory() == folder);

    File const refused = Tavrel::FileNames::getConfinedChild(folder, String("../../etc/x"), String(".bank"), outcome);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(refused.getFullPath().isNull());

    Tavrel::FileNames::getConfinedChild(folder, String("ok"), String("/../x"), outcome);
    EXPECT_FALSE(outcome.success) << "the extension cannot carry a separator either";
    // Joined, the two parts would read "..", which is the parent folder.
    Tavrel::FileNames::getConfinedChild(folder, String("."), String("."), outcome);
    EXPECT_FALSE(outcome.success);
}

TEST(FileNames, SeparatorsAfterMalformedLeadBytesAreFound)
{
    // Text read from a file is taken byte for byte: a lead byte that announces more bytes than
    // follow it must not hide the separator after it from the check.
    auto raw = [](char const* bytes) {
        String text;
        text.parseRawData(bytes, 0, static_cast<long long>(std::strlen(bytes)));
        return text;
    };
    // A decoder that believed the lead byte would step over the separator: 0xE0 announces two more
    // bytes, and "/x" is exactly two bytes long.
    for (char const* name : {"\xE0/x", "\xC3\\x", "\xFC/../x", "a\xF0/b"})
    {
        Result const r = Tavrel::FileNames::checkConfined(raw(name));
        EXPECT_FALSE(r.success) << name;
        EXPECT_EQ(messageOf(r), "The name must not contain \"/\" or \"\\\"") << name;
    }

    File const folder = fileAt("/data/Presets");
    Result outcome = Result::ok();
    File const refused = Tavrel::FileNames::getConfinedChild(folder, raw("\xFC/../x"), String(".bank"), outcome);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(refused.getFullPath().isNull());
    Tavrel::FileNames::getConfinedChild(folder, String("ok"), raw("\xE0/x"), outcome);
    EXPECT_FALSE(outcome.success) << "nor may the extension";

    // `outcome` still holds the failure of the call before, so this also shows that it is set on
    // success and not just on failure. The name ends in a lone lead byte with nothing after it.
    Tavrel::FileNames::getConfinedChild(folder, raw("caf\xC3\xA9 \xE0"), String(".bank"), outcome);
    EXPECT_TRUE(outcome.success) << "other malformed bytes are no separator";
}

TEST(FileReplacement, CommitReplacesTheFileAndLeavesNoTemporary)
{
    ScratchFolder scratch;
    TavrelTest::writeBytes(scratch / "bank.json", "old content");
    ::chmod((scratch / "bank.json").c_str(), 0640);
    {
        Tavrel::ReplacingFileOutputStream out(fileAt(scratch / "bank.json"), 16384);
        EXPECT_TRUE(out.getResult().success);
        EXPECT_TRUE(out.write("{\"a\":1}\n"));
        EXPECT_EQ(TavrelTest::readBytes(scratch / "bank.json"), "old content") << "nothing changes before the commit";
        Result const committed = out.commit();
        EXPECT_TRUE(committed.success) << messageOf(committed);
        EXPECT_EQ(messageOf(committed), "OK");
        // After a commit the stream is finished: later writes and commits are refused and cannot
        // alter the file.
        EXPECT_FALSE(out.write("late"));
        EXPECT_FALSE(out.commit().success);
    }
    // Line ends are converted on the way to disk: the 8 characters written become 9 bytes, with
    // "\r" added before "\n".
    EXPECT_EQ(TavrelTest::readBytes(scratch / "bank.json"), "{\"a\":1}\r\n");
    struct stat info;
    ASSERT_EQ(::stat((scratch / "bank.json").c_str(), &info), 0);
    // A replacement file starts with permissions of its own, so the old ones have to be carried
    // over. The mask removes the bits for the file type.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the old file's permissions are kept";

    Tavrel::FileIterator it(fileAt(scratch.path()));
    int entries = 0;
    while (it.hasNext())
        entries += it.next().isReferenceToFolder() ? 0 : 1;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST(FileReplacement, NewFileAndAbandonedWrite)
{
    ScratchFolder scratch;
    {
        Tavrel::ReplacingFileOutputStream out(fileAt(scratch / "new.txt"), 8);
        out.write(String("line\n"));
        EXPECT_TRUE(out.commit().success);
    }
    EXPECT_EQ(TavrelTest::readBytes(scratch / "new.txt"), "line\r\n");

    {
        // Leaving the block without a commit has to discard the temporary and keep the content
        // committed above.
        Tavrel::ReplacingFileOutputStream out(fileAt(scratch / "new.txt"), 8);
        out.write(String("half written"));
        // Leaves without commit().
    }
    EXPECT_EQ(TavrelTest::readBytes(scratch / "new.txt"), "line\r\n");
    Tavrel::FileIterator it(fileAt(scratch.path()));
    int entries = 0;
    while (it.hasNext())
        entries += it.next().isReferenceToFolder() ? 0 : 1;
    EXPECT_EQ(entries, 1);
}

TEST(FileReplacement, FailuresKeepTheOldContent)
{
    ScratchFolder scratch;
    // The folder is missing: the temporary file cannot be made.
    Tavrel::ReplacingFileOutputStream missingFolder(fileAt(scratch / "absent/x.json"), 16384);
    // The failure is known as soon as the stream is constructed. The write and commit that follow
    // are refused, and commit() still reports the original ENOENT.
    EXPECT_FALSE(missingFolder.getResult().success);
    EXPECT_FALSE(missingFolder.write("x"));
    Result const noFolder = missingFolder.commit();
    EXPECT_FALSE(noFolder.success);
    EXPECT_EQ(messageOf(noFolder), platformText(ENOENT));
    // Replacement does not create missing parent folders, in contrast to create().
    EXPECT_FALSE(TavrelTest::pathExists(scratch / "absent"));

    // The target is a folder: refused before anything is written.
    ASSERT_TRUE(fileAt(scratch / "folder").createDirectory().success);
    Tavrel::ReplacingFileOutputStream onFolder(fileAt(scratch / "folder"), 16384);
    Result const folderResult = onFolder.commit();
    EXPECT_FALSE(folderResult.success);
    EXPECT_EQ(messageOf(folderResult), platformText(EISDIR));
    EXPECT_TRUE(TavrelTest::isDirectory(scratch / "folder"));

    // No path at all.
    Tavrel::ReplacingFileOutputStream nowhere(File(), 16384);
    EXPECT_FALSE(nowhere.commit().success);
}

namespace
{
/** The id of a process that has ended and been reaped. */
pid_t endedProcessId()
{
    pid_t const child = ::fork();
    // _exit skips the exit handlers and the flushing of output buffers inherited from the test
    // program, which could otherwise print text twice.
    if (child == 0)
        ::_exit(0);
    // The child has to be reaped: until then it remains as a zombie, and kill(pid, 0) would still
    // find it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::set<std::string> namesIn(std::string const& folder)
{
    std::set<std::string> names;
    Tavrel::FileIterator it(fileAt(folder));
    while (it.hasNext())
    {
        std::string const name = it.next().getFileName(true).toStdString();
        if (name != "." && name != "..")
            names.insert(name);
    }
    return names;
}
} // namespace

TEST(FileReplacement, StaleTemporariesOfEndedWritersAreRemovedAndNothingElse)
{
    ScratchFolder scratch;
    pid_t const gone = endedProcessId();
    ASSERT_GT(gone, 0);
    // Signal 0 sends nothing and just tests whether the process exists. An id can be given out
    // again, so this is checked before the id is used as that of an ended writer.
    ASSERT_NE(::kill(gone, 0), 0) << "the ended process is gone";
    std::string const dead = std::to_string(gone);
    // The parent process stands for a live writer that is not this program.
    std::string const alive = std::to_string(::getppid());

    // Left by writers that were killed before their commit.
    std::set<std::string> const stale = {
        ".Bank.json." + dead + ".0.1a2b3c.tmp",
        ".Other bank.json." + dead + ".17.ff.tmp",
        ".with.dots.in.it." + dead + ".3.0.tmp",
    };
    // Anything else stays: other shapes, a live writer, a locked file, a folder, a link.
    std::set<std::string> const kept = {
        "Bank.json",
        "Bank.json." + dead + ".0.1a2b3c.tmp",
        ".Bank.json." + dead + ".0.1a2b3c.tmp.bak",
        ".Bank.json." + dead + ".0.1A2B.tmp",
        ".Bank.json.x" + dead + ".0.1a.tmp",
        "." + dead + ".0.1a.tmp",
        ".notes.tmp",
        ".Bank.json." + alive + ".0.1a.tmp",
        ".Locked.json." + dead + ".1.aa.tmp",
        ".Folder." + dead + ".2.bb.tmp",
        ".Link." + dead + ".4.cc.tmp",
    };
    for (std::string const& name : stale)
        TavrelTest::writeBytes(scratch / name, "half a bank");
    for (std::string const& name : kept)
    {
        // rfind with position 0 can match at the very start only, which makes it a test for a
        // prefix.
        if (name.rfind(".Folder.", 0) == 0)
            ASSERT_EQ(::mkdir((scratch / name).c_str(), 0700), 0);
        else if (name.rfind(".Link.", 0) == 0)
            ASSERT_EQ(::symlink((scratch / "Bank.json").c_str(), (scratch / name).c_str()), 0);
        else
            TavrelTest::writeBytes(scratch / name, "other data");
    }
    // A writer in another process namespace: its id looks gone, but it holds the lock.
    int const locked = ::open((scratch / ".Locked.json." + dead + ".1.aa.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    // An flock lock belongs to the opened file and not to the process. Another open() of the same
    // file therefore conflicts with it, which lets one process play both writers.
    ASSERT_EQ(::flock(locked, LOCK_EX), 0);

    {
        // Replacing one file is enough to start the cleanup of the folder. The checks come after
        // the block, so they do not depend on which step does it.
        Tavrel::ReplacingFileOutputStream out(fileAt(scratch / "Bank.json"), 16384);
        ASSERT_TRUE(out.getResult().success);
        EXPECT_TRUE(out.write("new bank"));
        EXPECT_TRUE(out.commit().success);
    }
    ::close(locked);

    std::set<std::string> const left = namesIn(scratch.path());
    for (std::string const& name : stale)
        EXPECT_EQ(left.count(name), 0u) << name << " was removed";
    for (std::string const& name : kept)
        EXPECT_EQ(left.count(name), 1u) << name << " was kept";
    // Together with the counts above this proves that nothing else is in the folder, such as a
    // temporary of the stream just committed.
    EXPECT_EQ(left.size(), kept.size());
    EXPECT_EQ(TavrelTest::readBytes(scratch / "Bank.json"), "new bank");
    EXPECT_EQ(TavrelTest::readBytes(scratch / "Bank.json." + dead + ".0.1a2b3c.tmp"), "other data");
}

TEST(FileReplacement, TemporaryIsLockedWhileItIsWritten)
{
    ScratchFolder scratch;
    Tavrel::ReplacingFileOutputStream out(fileAt(scratch / "Bank.json"), 16384);
    ASSERT_TRUE(out.write("partial"));
    std::set<std::string> const names = namesIn(scratch.path());
    // The target does not exist before the commit, so the single entry is the temporary and its
    // name need not be known.
    ASSERT_EQ(names.size(), 1u);
    std::string const temporary = scratch / *names.begin();
    int const probe = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // LOCK_NB makes the attempt fail at once. Without it the call would wait for a lock that this
    // same thread holds through `out`.
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the writer holds the lock";
    ::close(probe);

    // A second writer into the same folder leaves it alone.
    {
        // Starts the cleanup of the folder while the first temporary is still open. Nothing is
        // written to this stream, and its commit still succeeds.
        Tavrel::ReplacingFileOutputStream other(fileAt(scratch / "Other.json"), 16384);
        EXPECT_TRUE(other.commit().success);
    }
    EXPECT_TRUE(TavrelTest::pathExists(temporary));
    EXPECT_TRUE(out.commit().success);
    EXPECT_EQ(TavrelTest::readBytes(scratch / "Bank.json"), "partial");
}
