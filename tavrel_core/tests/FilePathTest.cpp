// Under test: File.
// Path handling of Tavrel::File: placeholders, "~" forms, trailing separators, children,
// parents, names and extensions, equality.

#include "FileTestSupport.h"
#include "tavrel_core/files/File.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <string>
#include <unistd.h>

using Tavrel::File;
using Tavrel::String;
using TavrelTest::ScopedEnvironment;
using TavrelTest::ScratchFolder;

namespace
{
// A null path and an empty path would both print as nothing, so null gets a marker of its own. A
// case that expects "" therefore fails when the path is null.
std::string pathOf(File const& f)
{
    return f.getFullPath().isNull() ? std::string("<null path>") : f.getFullPath().toStdString();
}

// Gives "" when getcwd fails, for instance because the path does not fit the buffer.
std::string workingDirectory()
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : "";
}

/** HOME and the XDG variables pointed at a scratch folder for one test. */
class FilePath : public ::testing::Test
{
protected:
    // Declaration order matters: the folder must exist before home is built from it, and home
    // before HOME is set. Destruction runs backwards, so the environment is restored before the
    // folder is removed.
    ScratchFolder scratch;
    // Only a string is built here. No folder of this name is created, so the expected paths below
    // it do not depend on what is on disk.
    std::string home = scratch / "home";
    ScopedEnvironment homeVariable{"HOME", home};
    // A null value unsets the variable, so settings of the account running the tests cannot
    // replace the locations below HOME that the cases expect, such as home + "/.config".
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", nullptr};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", nullptr};
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", nullptr};
    ScopedEnvironment cacheHome{"XDG_CACHE_HOME", nullptr};
};
} // namespace

// Placeholders and "~" count only at the start of the text: "x${home}" is an ordinary relative
// name below the working directory. Only trailing separators are removed, so "/a//b/./c/../d"
// stays as it is, while "//" shrinks to "/" and not to nothing.
TEST_F(FilePath, ConstructionFromTextResolvesPlaceholdersHomeAndTrailingSeparators)
{
    std::string const cwd = workingDirectory();
    struct Case
    {
        char const* text;
        // Holds a std::string because most expected values are joined from home or cwd at run
        // time.
        std::string expected;
    };
    // An unknown placeholder empties the whole path, including what follows it, and names are case
    // sensitive, so "${HOME}" is unknown. Without the closing brace the text is a plain relative
    // name. An unknown user after "~" keeps its text, with no working directory put in front.
    Case const cases[] = {
        {"${documents}/Presets", home + "/Documents/Presets"},
        {"${home}", home},
        {"${home}/x", home + "/x"},
        {"${home}/x/", home + "/x"},
        {"~", home},
        {"~/", home},
        {"~/a/b", home + "/a/b"},
        {"/a/b///", "/a/b"},
        {"/", "/"},
        {"//", "/"},
        {"/a//b/./c/../d", "/a//b/./c/../d"},
        {"", ""},
        {"x${home}", cwd + "/x${home}"},
        {"relative/name", cwd + "/relative/name"},
        {"./relative", cwd + "/relative"},
        {"${home", cwd + "/${home"},
        {"${unknown}", ""},
        {"${unknown}/x", ""},
        {"${HOME}", ""},
        {"${desktop}", home + "/Desktop"},
        {"${music}", home + "/Music"},
        {"${videos}", home + "/Videos"},
        {"${pictures}", home + "/Pictures"},
        {"${user_application_data}", home + "/.config"},
        {"${common_application_data}", home + "/.local/share"},
        {"${programs}", "/usr/bin"},
        {"${current_working_directory}", cwd},
        {"~nosuchuser-tavrel/x/", "~nosuchuser-tavrel/x"},
    };
    for (Case const& c : cases)
    {
        File const f{String(c.text)};
        EXPECT_EQ(pathOf(f), c.expected) << "text: " << c.text;
        // Empty text and unknown placeholders must give an empty path, which is a different state
        // from the null path of File().
        EXPECT_FALSE(f.getFullPath().isNull()) << c.text;
    }
}

// The expected folder comes from the account database, while the fixture points HOME at the
// scratch folder. An implementation that answered "~name" from HOME would fail here.
TEST_F(FilePath, TildeWithAUserNameUsesThatUsersHome)
{
    passwd const* me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // Both fields are copied at once because the record lies in storage that later password
    // lookups may overwrite.
    std::string const name = me->pw_name;
    std::string const userHome = me->pw_dir;

    EXPECT_EQ(pathOf(File(String(("~" + name + "/a/b").c_str()))), userHome + "/a/b");
    EXPECT_EQ(pathOf(File(String(("~" + name + "/").c_str()))), userHome);
    // With no "/" after the name, the user's home itself.
    EXPECT_EQ(pathOf(File(String(("~" + name).c_str()))), userHome);
}

TEST_F(FilePath, NullAndEmptyPaths)
{
    EXPECT_TRUE(File().getFullPath().isNull());
    EXPECT_TRUE(File::null.getFullPath().isNull());
    File const empty{String("")};
    EXPECT_FALSE(empty.getFullPath().isNull());
    EXPECT_TRUE(empty.getFullPath().isEmpty());
    // A null String still makes an empty File, not a null one.
    File const fromNull{String()};
    EXPECT_TRUE(fromNull.getFullPath().isEmpty());
    EXPECT_FALSE(fromNull.getFullPath().isNull());

    // A null File equals nothing, not even another null File, so == cannot be used to test for
    // null. Empty Files do compare equal.
    EXPECT_FALSE(File() == File());
    EXPECT_FALSE(File::null == File::null);
    EXPECT_FALSE(File() == empty);
    EXPECT_TRUE(empty == File(String("")));
    // Equal because the constructor has already dropped the trailing separator; the next line
    // shows that case counts.
    EXPECT_TRUE(File(String("/a/b")) == File(String("/a/b/")));
    EXPECT_FALSE(File(String("/a/b")) == File(String("/a/B")));

    EXPECT_EQ(File::separatorString.toStdString(), "/");
    EXPECT_EQ(File::separatorString.getLength(), 1);
}

// Only leading "./" and ".." parts are resolved. From "/a/b", "../../../c" climbs to "/a", then
// "/", stays there for the third step and gives "/c". A later "./" is kept, as is a lone ".", and
// "..name" is an ordinary name.
TEST_F(FilePath, ChildFiles)
{
    struct Case
    {
        char const* directory;
        char const* relative;
        char const* expected;
    };
    Case const cases[] = {
        {"/a/b", "../c", "/a/c"},
        {"/a/b", "../../../c", "/c"},
        {"/a/b", "./x/./y", "/a/b/x/./y"},
        {"/a/b", "/etc", "/etc"},
        {"/a/b", "", "/a/b"},
        {"/a/b", "c/", "/a/b/c"},
        {"/a/b", "..", "/a"},
        {"/a/b", "../..", "/"},
        {"/a/b", ".", "/a/b/."},
        {"/a/b", ".hidden", "/a/b/.hidden"},
        {"/a/b", "..name", "/a/b/..name"},
        {"/a/b", "./../c", "/a/c"},
        {"/", "x", "/x"},
        {"/", "../x", "/x"},
        {"/a/b", "${home}", "/a/b/${home}"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(pathOf(File(String(c.directory)).getChildFile(String(c.relative))), c.expected)
            << c.directory << " + " << c.relative;

    // "~" is still expanded in a child path and replaces the directory, whereas "${home}" in the
    // table above is taken literally.
    EXPECT_EQ(pathOf(File(String("/a/b")).getChildFile(String("~/x"))), home + "/x");
    EXPECT_TRUE(File::null.getChildFile(String("x")).getFullPath().isNull());
}

// The extension starts at the last dot of the last path part, so the dot in "/a.b/c" does not
// count. A leading dot yields an extension but is not cut from the name: ".profile" keeps its full
// name and has extension "profile". The root is its own parent.
TEST_F(FilePath, ParentsNamesAndExtensions)
{
    struct Case
    {
        char const* path;
        char const* parent;
        char const* name;
        char const* nameWithExtension;
        char const* extension;
        char const* extensionWithDot;
    };
    Case const cases[] = {
        {"/a/b.tar.gz", "/a", "b.tar", "b.tar.gz", "gz", ".gz"},
        {"/a/.profile", "/a", ".profile", ".profile", "profile", ".profile"},
        {"/a.b/c", "/a.b", "c", "c", "", ""},
        {"/a", "/", "a", "a", "", ""},
        {"/", "/", "", "", "", ""},
        {"/a/b.", "/a", "b", "b.", "", "."},
        {"/a/..", "/a", "..", "..", "", "."},
        {"/a/.", "/a", ".", ".", "", "."},
        {"/x/a.b.c", "/x", "a.b", "a.b.c", "c", ".c"},
    };
    for (Case const& c : cases)
    {
        File const f{String(c.path)};
        EXPECT_EQ(pathOf(f.getParentDirectory()), c.parent) << c.path;
        EXPECT_EQ(f.getFileName(false).toStdString(), c.name) << c.path;
        EXPECT_EQ(f.getFileName(true).toStdString(), c.nameWithExtension) << c.path;
        EXPECT_EQ(f.getFileExtension(false).toStdString(), c.extension) << c.path;
        EXPECT_EQ(f.getFileExtension(true).toStdString(), c.extensionWithDot) << c.path;
    }

    // A null File answers with the literal text "<null>", while an empty one answers with empty
    // text.
    EXPECT_EQ(File().getFileName(false).toStdString(), "<null>");
    EXPECT_EQ(File(String("")).getFileName(true).toStdString(), "");
    EXPECT_TRUE(File(String("")).getParentDirectory() == File(String("")));
    EXPECT_TRUE(File::null.getFileExtension(true).isEmpty());

    EXPECT_TRUE(File(String("/a/.")).isReferenceToCurrentFolder());
    EXPECT_TRUE(File(String("/a/..")).isReferenceToParentFolder());
    EXPECT_TRUE(File(String("/a/..")).isReferenceToFolder());
    EXPECT_FALSE(File(String("/a/...")).isReferenceToFolder());
    EXPECT_FALSE(File(String("/a/.b")).isReferenceToFolder());
}

// The whole text has to match a symbol exactly, including case and braces; anything else gives -1.
// "${home}/" therefore fails here although it is a valid start of a path. No case yields 8, so the
// step from 7 to 9 is intended.
TEST_F(FilePath, SymbolsMapToTheirValues)
{
    using Location = File::SpecialLocation;
    struct Case
    {
        char const* symbol;
        int value;
    };
    Case const cases[] = {
        {"${home}", 0},
        {"${documents}", 1},
        {"${desktop}", 2},
        {"${music}", 3},
        {"${videos}", 4},
        {"${pictures}", 5},
        {"${user_application_data}", 6},
        {"${common_application_data}", 7},
        {"${programs}", 9},
        {"${temp}", 10},
        {"${current_executable_file}", 11},
        {"${current_application_file}", 12},
        {"${current_working_directory}", 13},
        {"${invoked_executable_file}", 14},
        {"${host_application_path}", 15},
        {"${Home}", -1},
        {"home", -1},
        {"${home}/", -1},
        {"${shared_users}", -1},
        {"", -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(static_cast<int>(Location::fromSymbol(String(c.symbol))), c.value) << c.symbol;
    EXPECT_EQ(static_cast<int>(Location::fromSymbol(String())), -1);

    // Values just outside the range of the table, 16 and -1, give a null File, unlike an unknown
    // placeholder in a path, which gives an empty one.
    EXPECT_TRUE(File::getSpecialLocation(static_cast<Location::Value>(16)).getFullPath().isNull());
    EXPECT_TRUE(File::getSpecialLocation(static_cast<Location::Value>(-1)).getFullPath().isNull());
}
