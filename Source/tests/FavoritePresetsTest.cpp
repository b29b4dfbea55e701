// Under test: SarvikFavoritePresetsHandler.
// The favourite presets: membership ignoring case, maintenance comparing exactly, the file's form
// (one line from the core JSON writer) and what loads from it, writes only when the list changes,
// and damaged files kept aside.

#include "Source/SarvikFavoritePresetsHandler.h"
#include "tavrel_core/files/Streams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace
{
// Each instance owns a fresh directory, removed with all its contents on destruction, so no test
// or loop pass sees files left by another. Declare it before the handler that uses it: locals are
// destroyed in reverse, so the directory then outlives the handler.
struct Folder
{
    Folder()
    {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/velmora-favourites-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder()
    {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the whole test program.
        std::error_code e;
        std::filesystem::remove_all(path, e);
    }
    std::string file() const { return path + "/FavoritePresets.ahf"; }
    std::string path;
};

std::string read(std::string const& path)
{
    // A file that cannot be opened reads as an empty string, so a missing file and an empty one
    // look the same to the caller.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(std::string const& path, std::string const& text)
{
    // The temporary stream is flushed and closed at the end of this statement, so a handler
    // constructed on the next line finds the complete text. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

Tavrel::File fileOf(Folder const& folder)
{
    return Tavrel::File(Tavrel::String(folder.file().c_str()));
}

// Modification time in nanoseconds, to tell whether a call rewrote the file.
long long stamp(std::string const& path)
{
    struct stat s
    {};
    // A missing file gives -1, which lets a caller check for >= 0 to prove that the file was
    // created.
    if (stat(path.c_str(), &s) != 0)
        return -1;
    // The inode number is added so that replacing the file with a new one also shows, even if the
    // times were equal. The sum is only good for comparing stamps, not as a time.
    return static_cast<long long>(s.st_mtim.tv_sec) * 1000000000LL + s.st_mtim.tv_nsec
           + static_cast<long long>(s.st_ino);
}
} // namespace

TEST(FavoritePresets, MembershipIgnoresCaseAndMaintenanceComparesExactly)
{
    Folder folder;
    SarvikFavoritePresetsHandler favourites(fileOf(folder));
    EXPECT_TRUE(favourites.getFavorites().isEmpty());
    favourites.addFavorite("rock", "crunch");
    long long const written = stamp(folder.file());
    ASSERT_GE(written, 0);
    favourites.addFavorite("Rock", "Crunch");
    EXPECT_EQ(favourites.getFavorites().size(), 1);
    EXPECT_EQ(stamp(folder.file()), written) << "adding a present entry writes nothing";
    EXPECT_TRUE(favourites.isFavorite("ROCK", "CRUNCH"));

    // The stored bank is "rock". The lookup just above accepts "ROCK", but removing a whole bank
    // needs the exact spelling, so the entry stays.
    favourites.removeFavoritesFromBank("ROCK");
    EXPECT_EQ(favourites.getFavorites().size(), 1);
    favourites.updateBankName("Rock", "Metal");
    EXPECT_EQ(stamp(folder.file()), written) << "no exact match, no write";
    favourites.updateBankName("rock", "Metal");
    EXPECT_TRUE(favourites.isFavorite("metal", "crunch"));
    // Both names must match as stored: the bank became "Metal" in the previous rename, while the
    // preset still has its original lower case.
    favourites.updatePresetName("Metal", "crunch", "Lead");
    EXPECT_TRUE(favourites.isFavorite("Metal", "Lead"));
    EXPECT_EQ(read(folder.file()), R"({ "Favorites" : [ { "Bank" : "Metal", "Preset" : "Lead" } ] })");

    // Removing a single favourite ignores case, unlike removing a bank's: "metal", "lead" takes
    // out "Metal", "Lead".
    favourites.removeFavorite("metal", "lead");
    EXPECT_TRUE(favourites.getFavorites().isEmpty());
    // Emptying the list still writes the file. The two spaces between the brackets are the
    // writer's form for an empty array, and the comparison is byte for byte.
    EXPECT_EQ(read(folder.file()), R"({ "Favorites" : [  ] })");
    EXPECT_TRUE(favourites.getLastWriteResult().wasOk());
}

TEST(FavoritePresets, LoadsValidEntriesAndDuplicates)
{
    Folder folder;
    // Of the six elements, three load: B/A and Rock/Crunch twice. The one without a preset, the
    // one with a numeric preset and the bare string are skipped, and the extra keys "Other" and
    // "Tag" do no harm.
    write(folder.file(), R"({"Other":1,"Favorites":[{"Preset":"A","Bank":"B"},{"Bank":"B"},{"Bank":"B","Preset":3},)"
                         R"("x",{"Bank":"Rock","Preset":"Crunch","Tag":true},{"Bank":"Rock","Preset":"Crunch"}]})");
    SarvikFavoritePresetsHandler favourites(fileOf(folder));
    ASSERT_EQ(favourites.getFavorites().size(), 3);
    EXPECT_EQ(favourites.getFavorites()[0].bank, juce::String("B"));
    EXPECT_EQ(favourites.getFavorites()[0].preset, juce::String("A"));
    // One removal drops both duplicates, taking the list from 3 to 1. The rewrite holds only what
    // was loaded, so the skipped elements and extra keys disappear from the file here.
    favourites.removeFavorite("rock", "crunch");
    EXPECT_EQ(favourites.getFavorites().size(), 1);
    EXPECT_EQ(read(folder.file()), R"({ "Favorites" : [ { "Bank" : "B", "Preset" : "A" } ] })");
    // Invalid elements inside a well-formed list do not count as damage, so nothing was moved
    // away.
    EXPECT_FALSE(favourites.getSetAsideFile().exists());
}

TEST(FavoritePresets, ADamagedFileIsKeptAsideNotOverwritten)
{
    struct Case
    {
        char const* name;
        std::string content;
    };
    // The first and last do not parse; the middle two are valid JSON of the wrong shape. The
    // binary content is built with an explicit length because it starts with a zero byte, which
    // would otherwise end the string at once.
    std::vector<Case> const cases = {{"not JSON", "{\"Favorites\":[{\"Bank\":\"Rock\""},
                                     {"root not an object", "[1,2]"},
                                     {"list not an array", "{\"Favorites\":{}}"},
                                     {"binary", std::string("\x00\xff\xfe", 3)}};
    for (Case const& c : cases)
    {
        Folder folder;
        write(folder.file(), c.content);
        SarvikFavoritePresetsHandler favourites(fileOf(folder));
        EXPECT_TRUE(favourites.getFavorites().isEmpty()) << c.name;
        // The move happens during construction, before any change is asked for, which frees the
        // original name for the write that follows.
        EXPECT_EQ(favourites.getSetAsideFile().getFullPath().toStdString(), folder.file() + ".damaged") << c.name;
        EXPECT_EQ(read(folder.file() + ".damaged"), c.content) << c.name;
        favourites.addFavorite("Rock", "Crunch");
        EXPECT_EQ(read(folder.file()), R"({ "Favorites" : [ { "Bank" : "Rock", "Preset" : "Crunch" } ] })") << c.name;
        // A second damaged file does not replace the first one set aside.
        write(folder.file(), "garbage");
        // The first ".damaged" file is still there, so this handler has to take the next name,
        // which is numbered from 2.
        SarvikFavoritePresetsHandler again(fileOf(folder));
        EXPECT_EQ(read(folder.file() + ".damaged-2"), "garbage") << c.name;
        EXPECT_EQ(read(folder.file() + ".damaged"), c.content) << c.name;
    }
}

TEST(FavoritePresets, AFileThatCannotBeSetAsideIsNeverOverwritten)
{
    Folder folder;
    write(folder.file(), "not json");
    // Every name it could be moved to is taken.
    for (int n = 1; n < 1000; ++n)
        mkdir((folder.file() + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n))).c_str(), 0700);
    // The directories above occupy ".damaged" (n = 1) and then ".damaged-2" to ".damaged-999", so
    // the constructor has to leave the unreadable file where it is.
    SarvikFavoritePresetsHandler favourites(fileOf(folder));
    EXPECT_FALSE(favourites.getSetAsideFile().exists());
    favourites.addFavorite("Rock", "Crunch");
    EXPECT_TRUE(favourites.isFavorite("Rock", "Crunch")) << "the change stays in memory";
    EXPECT_FALSE(favourites.getLastWriteResult().wasOk());
    EXPECT_EQ(read(folder.file()), "not json");
}

TEST(FavoritePresets, AFailedWriteKeepsTheListInMemoryAndSaysSo)
{
    Folder folder;
    // The favourites file's folder is a plain file: nothing can be written there.
    write(folder.path + "/Presets", "a file, not a folder");
    // A path that runs through a regular file fails whatever the user's permissions, so this also
    // works when the tests run as root.
    SarvikFavoritePresetsHandler favourites(
        Tavrel::File(Tavrel::String((folder.path + "/Presets/FavoritePresets.ahf").c_str())));
    favourites.addFavorite("Rock", "Crunch");
    favourites.addFavorite("Jazz", "Clean");
    EXPECT_FALSE(favourites.getLastWriteResult().wasOk());
    EXPECT_TRUE(favourites.getLastWriteResult().message.startsWith(Tavrel::String("Error writing file: ")));
    // The second add was accepted after the first had failed to write, so a failed write neither
    // rolls back the list nor blocks later changes.
    EXPECT_EQ(favourites.getFavorites().size(), 2);
    EXPECT_EQ(read(folder.path + "/Presets"), "a file, not a folder");
}

TEST(FavoritePresets, EveryChangeReturnsItsWritesResult)
{
    Folder folder;
    write(folder.path + "/Presets", "a file, not a folder");
    SarvikFavoritePresetsHandler failing(
        Tavrel::File(Tavrel::String((folder.path + "/Presets/FavoritePresets.ahf").c_str())));
    SarvikFavoritePresetsHandler working(fileOf(folder));
    struct Case
    {
        char const* what;
        std::function<Tavrel::Result(SarvikFavoritePresetsHandler&)> change;
        bool writes; // whether the change alters the list (and so writes the file)
    };
    // The order matters, since both handlers carry their list from one step to the next:
    // Rock/Crunch, Rock/Drive, Metal/Drive, empty, Metal/Lead, empty. The steps marked false find
    // nothing to change at their point in that sequence.
    Case const cases[] = {
        {"add", [](SarvikFavoritePresetsHandler& f) { return f.addFavorite("Rock", "Crunch"); }, true},
        {"add again", [](SarvikFavoritePresetsHandler& f) { return f.addFavorite("rock", "CRUNCH"); }, false},
        {"rename the preset",
         [](SarvikFavoritePresetsHandler& f) { return f.updatePresetName("Rock", "Crunch", "Drive"); }, true},
        {"rename the bank", [](SarvikFavoritePresetsHandler& f) { return f.updateBankName("Rock", "Metal"); }, true},
        {"rename a bank without favourites",
         [](SarvikFavoritePresetsHandler& f) { return f.updateBankName("Jazz", "Blues"); }, false},
        {"remove", [](SarvikFavoritePresetsHandler& f) { return f.removeFavorite("Metal", "Drive"); }, true},
        {"remove again", [](SarvikFavoritePresetsHandler& f) { return f.removeFavorite("Metal", "Drive"); }, false},
        {"add for the bank", [](SarvikFavoritePresetsHandler& f) { return f.addFavorite("Metal", "Lead"); }, true},
        {"remove the bank's", [](SarvikFavoritePresetsHandler& f) { return f.removeFavoritesFromBank("Metal"); }, true},
    };
    for (Case const& c : cases)
    {
        Tavrel::Result const failed = c.change(failing);
        // A step that changes nothing must return ok even on the unwritable path, and even right
        // after a failed write, so an earlier error is not repeated.
        EXPECT_EQ(failed.wasOk(), !c.writes) << c.what;
        if (c.writes)
        {
            EXPECT_TRUE(failed.message.startsWith(Tavrel::String("Error writing file: "))) << c.what;
        }
        EXPECT_TRUE(c.change(working).wasOk()) << c.what;
        // Comparing with the handler that can write shows that failed writes leave the list
        // following the same course.
        EXPECT_EQ(failing.getFavorites().size(), working.getFavorites().size())
            << c.what << ": the same list in memory";
    }
}
