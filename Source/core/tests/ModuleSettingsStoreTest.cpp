// Under test: SarvikModuleSettingsStore.
// Model default and block program files: names and folders, the one-line format, listing order,
// rename and delete texts, confined names, atomic writes, and files of the wrong shape.

#include "Source/core/SarvikModuleSettingsStore.h"
#include "tavrel_core/json/JSONParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
using Type = Sarvik::Slot::Type;
using Tavrel::String;
using Tavrel::Variant;

// Owns one private temporary directory per instance: the constructor makes it, the destructor
// removes the whole tree. The store and the path helper both build on the same root, so a file a
// test writes by hand is one the store will look for.
struct Folders
{
    Folders()
    {
        // A writable array, because mkdtemp replaces the six X characters in place to form the
        // unique name.
        char pattern[] = "/tmp/velmora-settings-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~Folders()
    {
        std::error_code e;
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test run.
        std::filesystem::remove_all(root, e);
    }
    // Only hands over two paths. Neither folder is created here, so a test starts with no Settings
    // tree until it writes a file or the store saves one.
    SarvikModuleSettingsStore store() const
    {
        return SarvikModuleSettingsStore(Tavrel::File(String((root + "/Settings/Models").c_str())),
                                         Tavrel::File(String((root + "/Settings/Blocks").c_str())));
    }
    // The name is the full file name, extension included, so that tests can place files such as
    // "A.BLOCK" or "c.txt" that the store itself would not produce.
    std::string block(char const* type, char const* name) const
    {
        return root + "/Settings/Blocks/" + type + "/" + name;
    }
    std::string root;
};

// Returns the exact bytes, without newline translation. A file that can't be opened gives an empty
// string, so comparing with non-empty text also proves that the file is there.
std::string read(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders but not the last path component. The stream is a temporary, so the
// file is flushed and closed before the function returns and the store can read it straight away.
void write(std::string const& path, std::string const& text)
{
    std::error_code e;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), e);
    std::ofstream(path, std::ios::binary) << text;
}

// Uses EXPECT because the ASSERT macros return without a value and can't be used in a function
// that returns one. After a parse failure the test is marked failed but carries on with whatever v
// holds.
Variant parse(char const* text)
{
    Variant v;
    EXPECT_TRUE(Tavrel::JSONParser::parse(String(text), v).wasOk()) << text;
    return v;
}

// True for folders as well as files, which the check for an Amplifier folder relies on.
bool exists(std::string const& path)
{
    struct stat s
    {};
    return stat(path.c_str(), &s) == 0;
}
} // namespace

TEST(ModuleSettingsStore, BlockFoldersSlotsAndKeys)
{
    EXPECT_STREQ(SarvikModuleSettingsStore::getBlockFolderName(Type::Stompbox), "Stompbox");
    EXPECT_STREQ(SarvikModuleSettingsStore::getBlockFolderName(Type::Cabinet), "Cabinet");
    EXPECT_STREQ(SarvikModuleSettingsStore::getBlockFolderName(Type::Effect), "Effect");
    EXPECT_EQ(SarvikModuleSettingsStore::getBlockFolderName(Type::Amplifier), nullptr);
    EXPECT_EQ(SarvikModuleSettingsStore::getBlockSlots(Type::Stompbox).size(), 4);
    // The list holds slot numbers, not positions within the kind: index 2 of the Effect list is
    // slot 12.
    EXPECT_EQ(SarvikModuleSettingsStore::getBlockSlots(Type::Effect)[2], 12);
    EXPECT_EQ(SarvikModuleSettingsStore::getBlockSlots(Type::Amplifier).size(), 0);
    EXPECT_TRUE(SarvikModuleSettingsStore::getBlockMemberKey(Type::Effect, 3).equals("Effect 3"));
    // A valid slot name is not limited to what a block stores: "Stompbox 8" passes although a
    // Stompbox block has four slots. Case matters, and null is refused rather than read.
    EXPECT_TRUE(Sarvik::Slot::isNameValid("Stompbox 8"));
    EXPECT_FALSE(Sarvik::Slot::isNameValid("stompbox 8"));
    EXPECT_FALSE(Sarvik::Slot::isNameValid("Effect 9"));
    EXPECT_FALSE(Sarvik::Slot::isNameValid(nullptr));
}

TEST(ModuleSettingsStore, ABoardIsWrittenOnOneLineWithNullForEmptySlots)
{
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    Variant board = parse(
        R"({"Stompbox 1":{"Model":"Comp","Name":"Default"},"Stompbox 2":{"Model":"King"},"Effect 1":{"Model":"Chorus"}})");
    Tavrel::Result const saved = store.saveBlock(Type::Stompbox, "Blues", board);
    ASSERT_TRUE(saved.wasOk()) << saved.message.toStdString();
    std::string const text = read(f.block("Stompbox", "Blues.block"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    Variant back;
    ASSERT_TRUE(store.loadBlock(Type::Stompbox, "Blues", back).wasOk());
    Tavrel::NamedVariantSet const& members = back.objectValue();
    // The input had two Stompbox members and one Effect. The file has four: Stompbox 1 and 2 with
    // their programs, 3 and 4 written as explicit nulls, in slot order.
    ASSERT_EQ(members.size(), 4);
    EXPECT_TRUE(members.getNameAt(0).equals("Stompbox 1"));
    EXPECT_TRUE(members.getNameAt(3).equals("Stompbox 4"));
    EXPECT_TRUE(members.get("Stompbox 3").isNull());
    EXPECT_FALSE(members.contains("Effect 1")) << "only the slots of the block are stored";
    EXPECT_TRUE(store.hasBlock(Type::Stompbox, "Blues"));
    EXPECT_FALSE(store.hasBlock(Type::Effect, "Blues"));

    // Amplifier has no block folder name, so the save must be refused before anything is created
    // on disk.
    Tavrel::Result const amp = store.saveBlock(Type::Amplifier, "Blues", board);
    EXPECT_FALSE(amp.wasOk());
    EXPECT_TRUE(amp.message.equals("KO"));
    EXPECT_FALSE(exists(f.root + "/Settings/Blocks/Amplifier"));
}

TEST(ModuleSettingsStore, ListingIsByNameIgnoringCaseAndModelsComeFromValidSlots)
{
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    EXPECT_EQ(store.listBlocks(Type::Stompbox).size(), 0) << "no folder yet";
    write(f.block("Stompbox", "b.block"), "{}");
    write(f.block("Stompbox", "A.BLOCK"), "{}");
    write(f.block("Stompbox", "c.txt"), "{}");
    std::filesystem::create_directories(f.block("Stompbox", "d.block"));
    // Four entries are on disk but two are listed: c.txt has another extension and d.block is a
    // folder, despite its name. The extension is matched without regard to case and cut from the
    // result.
    Tavrel::Array<String> const names = store.listBlocks(Type::Stompbox);
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names[0].equals("A"));
    EXPECT_TRUE(names[1].equals("b"));

    // Written after the listing check so that it doesn't add to the two names expected there. Of
    // its members only Stompbox 1 counts: the second is empty, "Somewhere" is not a slot name, and
    // the third has a number where the model name belongs.
    write(f.block("Stompbox", "Mixed.block"),
          R"({"Stompbox 1":{"Model":"Comp"},"Stompbox 2":null,"Somewhere":{"Model":"King"},"Stompbox 3":{"Model":7}})");
    Tavrel::Array<String> const models = store.getModelNamesInBlock(Type::Stompbox, "Mixed");
    ASSERT_EQ(models.size(), 1);
    EXPECT_TRUE(models[0].equals("Comp"));
    // A missing block gives an empty list, the same as a block with no models.
    EXPECT_EQ(store.getModelNamesInBlock(Type::Stompbox, "Missing").size(), 0);
}

TEST(ModuleSettingsStore, FailuresSayWhatWentWrong)
{
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    // Broken stops after the colon and is not JSON at all; Array is valid JSON but not an object.
    // Both must give the same message.
    write(f.block("Effect", "Broken.block"), "{\"Effect 1\":");
    write(f.block("Effect", "Array.block"), "[1,2,3]");
    write(f.block("Effect", "A.block"), "{\"Effect 1\":null}");
    write(f.block("Effect", "B.block"), "{\"Effect 2\":null}");
    Variant v;
    struct Case
    {
        char const* what;
        Tavrel::Result result;
        char const* message;
    };
    // The store calls run here, in row order, while the table is being filled; the loop below only
    // compares the kept results. The rows share one folder, so a refused call must leave A and B
    // in place for the rows after it.
    Case const cases[] = {
        {"load missing", store.loadBlock(Type::Effect, "Missing", v), "File not found"},
        {"load broken", store.loadBlock(Type::Effect, "Broken", v), "Error parsing file, data may be corrupted"},
        {"load array", store.loadBlock(Type::Effect, "Array", v), "Error parsing file, data may be corrupted"},
        {"delete missing", store.deleteBlock(Type::Effect, "Missing"),
         "The selected file does not exist, it may have been deleted by another instance."},
        {"rename missing", store.renameBlock(Type::Effect, "Missing", "X", false),
         "File named Missing does not exist."},
        {"rename onto existing", store.renameBlock(Type::Effect, "A", "B", false), "File named B already exists."},
        {"separator", store.saveBlock(Type::Effect, "../escape", Variant()),
         "The name must not contain \"/\" or \"\\\""},
        {"parent", store.renameBlock(Type::Effect, "A", "..", true), "The name must not be \".\" or \"..\""},
        {"home", store.saveModelDefault("~Comp", Variant()), "The name must not begin with \"~\""},
        {"empty", store.saveBlock(Type::Effect, "", Variant()), "The name is empty"},
    };
    for (Case const& c : cases)
    {
        EXPECT_FALSE(c.result.wasOk()) << c.what;
        EXPECT_EQ(c.result.message.toStdString(), c.message) << c.what;
    }
    // Neither the refused overwrite nor the refused rename to ".." may have touched the two files,
    // even though the latter was asked to overwrite.
    EXPECT_EQ(read(f.block("Effect", "A.block")), "{\"Effect 1\":null}");
    EXPECT_EQ(read(f.block("Effect", "B.block")), "{\"Effect 2\":null}");
    EXPECT_FALSE(exists(f.root + "/Settings/escape.block"));
}

TEST(ModuleSettingsStore, RenameMovesTheContentOnlyWhenAskedToOverwrite)
{
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    write(f.block("Effect", "A.block"), "{\"Effect 1\":null}");
    write(f.block("Effect", "B.block"), "{\"Effect 2\":null}");
    // Renaming to the same name succeeds without the overwrite flag; the file must not count as a
    // conflict with itself, nor be lost.
    EXPECT_TRUE(store.renameBlock(Type::Effect, "A", "A", false).wasOk());
    EXPECT_EQ(read(f.block("Effect", "A.block")), "{\"Effect 1\":null}");
    Tavrel::Result const moved = store.renameBlock(Type::Effect, "A", "B", true);
    EXPECT_TRUE(moved.wasOk());
    EXPECT_TRUE(moved.message.equals("OK"));
    EXPECT_FALSE(exists(f.block("Effect", "A.block")));
    // B now holds what A held, so its own earlier content is gone.
    EXPECT_EQ(read(f.block("Effect", "B.block")), "{\"Effect 1\":null}");
    EXPECT_TRUE(store.deleteBlock(Type::Effect, "B").wasOk());
    EXPECT_FALSE(store.hasBlock(Type::Effect, "B"));
}

TEST(ModuleSettingsStore, ModelDefaultsRoundTripAndAFailedWriteKeepsTheOldFile)
{
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    Variant const program = parse(R"({"Model":"Dual Delay","Name":"Default","Parameters":[{"Status":1}]})");
    ASSERT_TRUE(store.saveModelDefault("Dual Delay", program).wasOk());
    EXPECT_TRUE(exists(f.root + "/Settings/Models/Dual Delay.default"));
    Variant back;
    ASSERT_TRUE(store.readModelDefault("Dual Delay", back).wasOk());
    // Compares the parsed values, not the text, so the file's formatting is free to differ from
    // the input.
    EXPECT_TRUE(back == program);
    EXPECT_FALSE(store.readModelDefault("Chorus", back).wasOk());

    // The folder taken by a plain file: the save fails and nothing is lost.
    Folders g;
    // Creates Settings as a folder but Models as a plain file, so the store has nowhere to put
    // Comp's default.
    write(g.root + "/Settings/Models", "not a folder");
    EXPECT_FALSE(g.store().saveModelDefault("Comp", program).wasOk());
    EXPECT_EQ(read(g.root + "/Settings/Models"), "not a folder");
}

TEST(ModuleSettingsStore, EveryListedProgramOpensAndNamesThatDoNotOpenAreNotListed)
{
    struct Case
    {
        char const* file;
        char const* listedAs; // null: not listed
    };
    // The name is what remains once the final ".block" is cut, in any case. For ".block" that is
    // empty, for "..block" it is "." and for "...block" it is "..", all names the store refuses.
    // Spaces at either end belong to the name and are kept.
    Case const cases[] = {
        {"Lower.block", "Lower"},       {"Upper.BLOCK", "Upper"},       {"Mixed.BlOcK", "Mixed"},
        {"~home.block", nullptr},       {"back\\slash.block", nullptr}, {".block", nullptr},
        {"...block", nullptr},          {"..block", nullptr},           {"tail.block.txt", nullptr},
        {" spaced .block", " spaced "},
    };
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    std::string const body = R"({"Stompbox 1":{"Model":"Comp"}})";
    for (Case const& c : cases)
        write(f.block("Stompbox", c.file), body);

    Tavrel::Array<String> const names = store.listBlocks(Type::Stompbox);
    std::vector<std::string> listed;
    for (String const& n : names)
        listed.push_back(n.toStdString());
    for (Case const& c : cases)
    {
        // For a row that must not be listed this is false whatever the store returned. The count
        // of four further down is what catches an unwanted name.
        bool const found = c.listedAs != nullptr && std::find(listed.begin(), listed.end(), c.listedAs) != listed.end();
        EXPECT_EQ(found, c.listedAs != nullptr) << c.file;
    }
    // Brackets make leading and trailing spaces visible in the failure text.
    std::string all;
    for (auto const& n : listed)
        all += "[" + n + "]";
    ASSERT_EQ(listed.size(), 4u) << all;

    // Each listed name reads, is found, renames and deletes the very file it was listed for.
    for (Case const& c : cases)
    {
        if (c.listedAs == nullptr)
            continue;
        String const name(c.listedAs);
        Variant block;
        EXPECT_TRUE(store.loadBlock(Type::Stompbox, name, block).wasOk()) << c.file;
        EXPECT_TRUE(store.hasBlock(Type::Stompbox, name)) << c.file;
        ASSERT_EQ(store.getModelNamesInBlock(Type::Stompbox, name).size(), 1) << c.file;
        // The new name is free, so the rename needs no overwrite. "Upper" comes from Upper.BLOCK
        // and ends up as "Upper 2.block": the new file gets the lower case extension whatever the
        // old one had.
        String const renamed = name + " 2";
        ASSERT_TRUE(store.renameBlock(Type::Stompbox, name, renamed, false).wasOk()) << c.file;
        // Checks the original spelling on disk, proving that the rename moved that very file and
        // didn't leave it beside a copy.
        EXPECT_FALSE(exists(f.block("Stompbox", c.file))) << c.file;
        EXPECT_EQ(read(f.block("Stompbox", (std::string(c.listedAs) + " 2.block").c_str())), body) << c.file;
        EXPECT_TRUE(store.deleteBlock(Type::Stompbox, renamed).wasOk()) << c.file;
        EXPECT_FALSE(store.hasBlock(Type::Stompbox, renamed)) << c.file;
    }
    // The refused names are still on disk, untouched.
    for (Case const& c : cases)
    {
        if (c.listedAs == nullptr)
        {
            EXPECT_EQ(read(f.block("Stompbox", c.file)), body) << c.file;
        }
    }
}

// Needs a file system that tells case apart, since Dup.BLOCK and Dup.block have to be two
// different files.
TEST(ModuleSettingsStore, AnUpperCaseExtensionIsSavedOverAndListedOnce)
{
    Folders f;
    SarvikModuleSettingsStore const store = f.store();
    write(f.block("Effect", "Dup.BLOCK"), "{\"Effect 1\":null}");
    ASSERT_TRUE(store.saveBlock(Type::Effect, "Dup", parse(R"({"Effect 2":{"Model":"Chorus"}})")).wasOk());
    EXPECT_FALSE(exists(f.block("Effect", "Dup.block"))) << "the stored file is written over, no second one made";
    // The file first held only a null slot, which would give no models. One model shows that the
    // new content went into Dup.BLOCK.
    EXPECT_EQ(store.getModelNamesInBlock(Type::Effect, "Dup").size(), 1);
    // Two spellings side by side: one name, and the exact ".block" one is the file it opens.
    write(f.block("Effect", "Dup.block"), "{\"Effect 3\":{\"Model\":\"Comp\"}}");
    Tavrel::Array<String> const names = store.listBlocks(Type::Effect);
    ASSERT_EQ(names.size(), 1);
    EXPECT_TRUE(names[0].equals("Dup"));
    ASSERT_TRUE(store.deleteBlock(Type::Effect, "Dup").wasOk());
    EXPECT_FALSE(exists(f.block("Effect", "Dup.block")));
    EXPECT_TRUE(exists(f.block("Effect", "Dup.BLOCK")));
    // Delete removed only the exact ".block" file, so the other spelling now stands for the name
    // and Dup is still listed.
    EXPECT_EQ(store.listBlocks(Type::Effect).size(), 1);
}

TEST(ModuleSettingsStore, ABlockWhoseSlotsHoldNeitherProgramsNorNothingIsRefused)
{
    struct Case
    {
        char const* text;
        bool loads;
    };
    // A slot of the block may hold an object or null, or be absent, so an empty object loads.
    // Anything else refuses the whole file, even an array with a proper program inside.
    Case const cases[] = {
        {R"({"Effect 1":{"Model":"Chorus"},"Effect 2":null})", true},
        {R"({})", true},
        {R"({"Stompbox 1":5})", true}, // not a slot of the rack: ignored
        {R"({"Effect 1":5})", false},
        {R"({"Effect 2":"Chorus"})", false},
        {R"({"Effect 3":[{"Model":"Chorus"}]})", false},
        {R"({"Effect 1":true})", false},
    };
    for (Case const& c : cases)
    {
        // A new directory for each row, so no Shape.block is left over from the row before.
        Folders f;
        SarvikModuleSettingsStore const store = f.store();
        write(f.block("Effect", "Shape.block"), c.text);
        Variant block;
        Tavrel::Result const r = store.loadBlock(Type::Effect, "Shape", block);
        EXPECT_EQ(r.wasOk(), c.loads) << c.text;
        if (!c.loads)
        {
            EXPECT_EQ(r.message.toStdString(), "Error parsing file, data may be corrupted") << c.text;
            // A refused load must not hand the caller the parsed but unacceptable content.
            EXPECT_TRUE(block.isNull()) << c.text;
        }
        // Loading is read only: the file keeps its bytes whether it was accepted or refused.
        EXPECT_EQ(read(f.block("Effect", "Shape.block")), c.text);
    }
}
