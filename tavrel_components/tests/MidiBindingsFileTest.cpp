// Under test: MidiLearnHandler.
// The global bindings file and imported / exported bindings files.

#include "MidiBindingTestSupport.h"

using namespace Tavrel;
using namespace MidiTest;

namespace
{
String const key = MidiLearnHandler::presetBindingsMetadataKey;

// Runs a whole learn in one go: arms the handler with a global binding, then completes it with the
// message. A global learn also writes the global file, so callers can read that file straight
// afterwards.
void learnGlobal(MidiLearnHandler& handler, int parameter, MidiLearnMessage const& message, float min = 0,
                 float max = 1)
{
    handler.startLearningLoop(binding(MidiBinding::Type::Global, parameter, min, max), nullptr);
    ASSERT_TRUE(handler.saveCurrentLearning(message, true).has_value());
}
} // namespace

// The names are spelled out as literals because they are stored data: with another file name or
// metadata key, bindings saved earlier would no longer be found.
TEST(MidiBindingsFile, NameAndPlace)
{
    EXPECT_STREQ(MidiLearnHandler::globalBindingsFileName.getCharPointer(), "GlobalMidiBindings.vqmb");
    EXPECT_STREQ(MidiLearnHandler::presetBindingsMetadataKey.getCharPointer(), "MIDI Bindings");
    File const file = MidiLearnHandler::getGlobalBindingsFile(File(String("/tmp/presets")));
    EXPECT_STREQ(file.getFullPath().getCharPointer(), "/tmp/presets/GlobalMidiBindings.vqmb");
}

TEST(MidiBindingsFile, GlobalBindingsSurviveARestart)
{
    TempFolder temp;
    // The folder does not exist yet, so the first learn has to create both it and the file.
    File const presets = temp.child("Presets"); // created on the first write
    File const file = MidiLearnHandler::getGlobalBindingsFile(presets);
    std::string written;
    {
        // The inner scope destroys this handler before the next one is built, so whatever the
        // second one knows must have come from the file.
        MidiLearnHandler handler(makePrototype(), file, key);
        learnGlobal(handler, 0, cc(7), 0.25f, 0.75f);
        learnGlobal(handler, MidiBinding::SpecialParameterId::PresetNext, pc(3));
        learnGlobal(handler, 2, cc(1), 0.1f, 0.9f);
        // Read after the third learn, since each global learn rewrites the file. The ASSERT below
        // rules out a missing file, which would also read as "".
        written = readText(file);
        ASSERT_FALSE(written.empty());
    }
    MidiLearnHandler reloaded(makePrototype(), file, key);
    // 0.75 is the learnt maximum and not the default of 1, so the range was restored along with
    // the message.
    EXPECT_FLOAT_EQ(reloaded.getBinding(MidiBinding::Type::Global, MidiMessageType::ControlChange, 0, 7)->max, 0.75f);
    EXPECT_TRUE(reloaded.hasPCBinding(3));
    EXPECT_TRUE(reloaded.hasCCBinding(1));
    ASSERT_TRUE(reloaded.persistGlobalBindings().wasOk());
    // Loading and saving must be exact inverses: order, number format and spacing all have to come
    // out the same, or the file would change from one session to the next.
    EXPECT_EQ(readText(file), written); // the same text, written again
    EXPECT_EQ(readText(file).find("nan"), std::string::npos);
}

TEST(MidiBindingsFile, ExportAndImportUseTheSameForm)
{
    TempFolder temp;
    MidiLearnHandler handler(makePrototype(), temp.child("GlobalMidiBindings.vqmb"), key);
    learnGlobal(handler, 1, cc(12), 0.1f, 0.9f);
    File const exported = temp.child("mine.vqmb");
    ASSERT_TRUE(handler.exportGlobalBindingsToFile(exported).wasOk());
    // An export is byte for byte the global file, so either can be used where the other is
    // expected.
    EXPECT_EQ(readText(exported), readText(handler.getGlobalBindingsFile()));

    // A second handler with its own global path starts without bindings, so the 0.1 found below
    // can only come from the import.
    MidiLearnHandler other(makePrototype(), temp.child("other.vqmb"), key);
    ASSERT_TRUE(other.importGlobalBindingsFromFile(exported).wasOk());
    EXPECT_FLOAT_EQ(other.getBinding(MidiBinding::Type::Global, MidiMessageType::ControlChange, 1, 12)->min, 0.1f);
    EXPECT_FALSE(temp.child("other.vqmb").exists()); // import does not rewrite the global file
}

// Empties a handler in three ways, because they can leave different traces inside: a number that
// was never bound has no entry, while one whose binding was removed keeps an empty one. The
// exported file must import as a success in each case.
TEST(MidiBindingsFile, AnExportOfNoBindingsImportsAsEmpty)
{
    struct Case
    {
        char const* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*prepare)(MidiLearnHandler&);
    };
    Case const cases[] = {
        {"never bound", [](MidiLearnHandler&) {}},
        {"CC binding removed",
         [](MidiLearnHandler& h) {
             learnGlobal(h, 0, cc(9));
             h.removeGlobalBinding(0, MidiMessageReference{MidiMessageType::ControlChange, 9});
         }},
        {"PC binding removed",
         [](MidiLearnHandler& h) {
             learnGlobal(h, MidiBinding::SpecialParameterId::PresetNext, pc(4));
             h.removeGlobalBinding(MidiBinding::SpecialParameterId::PresetNext,
                                   MidiMessageReference{MidiMessageType::ProgramChange, 4});
         }},
    };
    for (Case const& c : cases)
    {
        TempFolder temp;
        MidiLearnHandler empty(makePrototype(), temp.child("GlobalMidiBindings.vqmb"), key);
        c.prepare(empty);
        // Confirms that prepare really left the handler without bindings; otherwise the checks on
        // the exported file would prove nothing.
        ASSERT_FALSE(empty.hasCCBinding(9)) << c.name;
        ASSERT_FALSE(empty.hasPCBinding(4)) << c.name;
        File const exported = temp.child("none.vqmb");
        ASSERT_TRUE(empty.exportGlobalBindingsToFile(exported).wasOk()) << c.name;

        // The file is the bindings form: at least one list, and no element in any.
        Variant const root = parse(readText(exported).c_str());
        ASSERT_TRUE(root.isObject()) << c.name;
        // Counts the lists that are present. One of the two may be missing or null, but not both,
        // since an object with neither list is refused on import.
        int lists = 0;
        for (char const* list : {"CC", "PC"})
        {
            Variant const& elements = root.objectValue().get(String(list));
            if (elements.isNull())
                continue;
            ++lists;
            ASSERT_TRUE(elements.isArray()) << c.name << ": " << list;
            EXPECT_EQ(elements.arrayValue().size(), 0) << c.name << ": " << list;
        }
        EXPECT_GE(lists, 1) << c.name << ": " << readText(exported);

        // Importing it over bindings leaves none, and the import reads as a success.
        MidiLearnHandler other(makePrototype(), temp.child("other.vqmb"), key);
        // Binds one CC and one PC message first, so the import has to clear both kinds even when
        // the file carries just one of the lists.
        learnGlobal(other, 1, cc(12));
        learnGlobal(other, MidiBinding::SpecialParameterId::PresetNext, pc(3));
        Result const imported = other.importGlobalBindingsFromFile(exported);
        EXPECT_TRUE(imported.wasOk()) << c.name << ": " << imported.message.getCharPointer();
        EXPECT_FALSE(other.hasCCBinding(12)) << c.name;
        EXPECT_FALSE(other.hasPCBinding(3)) << c.name;

        // The global file of no bindings starts the next session empty, and what that session
        // writes imports again.
        ASSERT_TRUE(empty.persistGlobalBindings().wasOk()) << c.name;
        // Takes the empty file through a second session: load it, save it again, and import the
        // result. A form that could be written but not read back would show up here.
        MidiLearnHandler reloaded(makePrototype(), empty.getGlobalBindingsFile(), key);
        EXPECT_FALSE(reloaded.hasCCBinding(9)) << c.name;
        EXPECT_FALSE(reloaded.hasPCBinding(4)) << c.name;
        ASSERT_TRUE(reloaded.persistGlobalBindings().wasOk()) << c.name;
        // The import above removed this binding, so it is learnt again to give the next import
        // something to clear.
        learnGlobal(other, 1, cc(12));
        EXPECT_TRUE(other.importGlobalBindingsFromFile(reloaded.getGlobalBindingsFile()).wasOk()) << c.name;
        EXPECT_FALSE(other.hasCCBinding(12)) << c.name;
    }
}

// The counterpart of the empty export: [ ] means "no bindings" and clears them, while a missing or
// null list means the file is not a bindings file. Without that distinction, picking some
// unrelated JSON file would wipe the user's bindings.
TEST(MidiBindingsFile, AnObjectWithNeitherListIsStillRefused)
{
    TempFolder temp;
    MidiLearnHandler handler(makePrototype(), temp.child("GlobalMidiBindings.vqmb"), key);
    learnGlobal(handler, 1, cc(12));
    for (char const* text : {"{}", "{ \"CC\" : null, \"PC\" : null }", "{ \"Name\" : \"Rig\" }"})
    {
        File const file = temp.child("neither.vqmb");
        writeText(file, text);
        Result const r = handler.importGlobalBindingsFromFile(file);
        EXPECT_STREQ(r.message.getCharPointer(), "The selected file doesn't contain valid MIDI bindings data") << text;
        // CC 12 was learnt before the loop and must outlive each of the three refusals.
        EXPECT_TRUE(handler.hasCCBinding(12)) << text;
    }
}

// Feeds one handler a series of bad files. An import has to validate the whole file before it
// touches the current bindings, so a refusal leaves both the set in memory and the global file as
// they were.
TEST(MidiBindingsFile, RefusedImportsChangeNothing)
{
    TempFolder temp;
    MidiLearnHandler handler(makePrototype(), temp.child("GlobalMidiBindings.vqmb"), key);
    learnGlobal(handler, 1, cc(12));
    // The file as the learn above wrote it; compared at the very end, after all the refusals.
    std::string const before = readText(handler.getGlobalBindingsFile());

    struct Case
    {
        char const* name;
        std::string text;
        char const* failure; // null: "File does not exist: " / too large (checked by prefix)
    };
    std::string huge = "{ \"CC\" : [ ";
    // The <= makes this one element more than the limit: a limit of 4 would give 5 elements. The
    // expected message is the one for invalid data, so the text has to stay within
    // maximumFileSize.
    for (int i = 0; i <= MidiBindingsJSON::maximumElementsPerArray; ++i)
        huge += "{ \"1\" : \"Gain\", \"Min\" : 0, \"Max\" : 1 }, ";
    huge += "] }";
    Case const cases[] = {
        {"empty.vqmb", "", "The selected file doesn't contain valid MIDI bindings data"},
        {"garbage.vqmb", "not json at all", "The selected file doesn't contain valid MIDI bindings data"},
        {"array.vqmb", "[ 1, 2 ]", "The selected file doesn't contain valid MIDI bindings data"},
        {"none.vqmb", "{ \"Other\" : 1 }", "The selected file doesn't contain valid MIDI bindings data"},
        {"wrongtype.vqmb", "{ \"CC\" : { \"1\" : 2 } }", "The selected file doesn't contain valid MIDI bindings data"},
        {"cut.vqmb", "{ \"CC\" : [ { \"1\" : \"Gain\", \"Min\" : 0,",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"huge.vqmb", huge, "The selected file doesn't contain valid MIDI bindings data"},
        {"large.vqmb", std::string(MidiBindingsJSON::maximumFileSize + 1, ' '),
         "File is too large for MIDI bindings: "},
        // One bad binding refuses the whole file, good ones beside it included.
        {"target.vqmb",
         "{ \"CC\" : [ { \"1\" : \"Gain\", \"Min\" : 0, \"Max\" : 1 }, { \"2\" : \"Nobody\", \"Min\" : 0, \"Max\" : 1 "
         "} ] }",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"number128.vqmb", "{ \"PC\" : [ { \"128\" : \"Gain\", \"Min\" : 0, \"Max\" : 1 } ] }",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"negative.vqmb", "{ \"CC\" : [ { \"-1\" : \"Gain\", \"Min\" : 0, \"Max\" : 1 } ] }",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"fraction.vqmb", "{ \"CC\" : [ { \"1.5\" : \"Gain\", \"Min\" : 0, \"Max\" : 1 } ] }",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"textlimit.vqmb", "{ \"CC\" : [ { \"1\" : \"Gain\", \"Min\" : \"zero\", \"Max\" : 1 } ] }",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"numbertarget.vqmb", "{ \"CC\" : [ { \"1\" : 5, \"Min\" : 0, \"Max\" : 1 } ] }",
         "The selected file doesn't contain valid MIDI bindings data"},
        {"element.vqmb", "{ \"CC\" : [ 3 ] }", "The selected file doesn't contain valid MIDI bindings data"},
        {"emptyelement.vqmb", "{ \"PC\" : [ { } ] }", "The selected file doesn't contain valid MIDI bindings data"},
    };
    for (Case const& c : cases)
    {
        File const file = temp.child(c.name);
        writeText(file, c.text);
        Result const r = handler.importGlobalBindingsFromFile(file);
        EXPECT_FALSE(r.wasOk()) << c.name;
        // rfind with position 0 can match only at the start, so this is a prefix test. It lets the
        // "too large" case leave out what follows the colon in the message.
        EXPECT_EQ(std::string(r.message.getCharPointer()).rfind(c.failure, 0), 0u)
            << c.name << ": " << r.message.getCharPointer();
        // No file in the table binds CC 12, so a partly applied import that replaced the CC list
        // would lose it.
        EXPECT_TRUE(handler.hasCCBinding(12)) << c.name;
    }
    // A path with no file gets its own message with the full path, so the user can tell a wrong
    // path from wrong content.
    Result const missing = handler.importGlobalBindingsFromFile(temp.child("missing.vqmb"));
    EXPECT_STREQ(missing.message.getCharPointer(),
                 (std::string("File does not exist: ") + temp.path + "/missing.vqmb").c_str());
    EXPECT_EQ(readText(handler.getGlobalBindingsFile()), before);
}

TEST(MidiBindingsFile, AnUnreadableGlobalFileStartsEmpty)
{
    TempFolder temp;
    File const file = temp.child("GlobalMidiBindings.vqmb");
    // Valid JSON of the wrong shape: CC is a number where a list belongs.
    writeText(file, "{ \"CC\" : 5 }");
    MidiLearnHandler handler(makePrototype(), file, key);
    EXPECT_FALSE(handler.hasCCBinding(5));
    // The unread content stays on disk, so merely starting up does not destroy a damaged file.
    EXPECT_EQ(readText(file), "{ \"CC\" : 5 }"); // the constructor writes nothing
}

TEST(MidiBindingsFile, WriteFailuresAreReportedAndKeepTheBindings)
{
    TempFolder temp;
    // A regular file stands where a folder is needed, so no file can be created below it. Unlike
    // permission bits, this also fails for a user with full rights.
    File const blocker = temp.child("notAFolder");
    writeText(blocker, "x");
    File const unwritable = blocker.getChildFile(String("GlobalMidiBindings.vqmb"));
    MidiLearnHandler handler(makePrototype(), unwritable, key);
    // learnGlobal asserts that the learn returned a binding, so a failed write must not turn the
    // learn itself into a failure.
    learnGlobal(handler, 0, cc(2)); // the write fails; the binding stays
    EXPECT_TRUE(handler.hasCCBinding(2));

    Result const persisted = handler.persistGlobalBindings();
    EXPECT_STREQ(persisted.message.getCharPointer(),
                 (std::string("Error writing file: ") + unwritable.getFullPath().getCharPointer()).c_str());
    // Exporting to the same path fails with the same first line, but adds a hint about permissions
    // and space, as here the user chose the folder.
    Result const exported = handler.exportGlobalBindingsToFile(unwritable);
    EXPECT_STREQ(exported.message.getCharPointer(),
                 (std::string("Error writing file: ") + unwritable.getFullPath().getCharPointer()
                  + "\nCheck your user permission for the selected folder and the available drive space.")
                     .c_str());
}
