// Under test: AudioApplication.
// Paths of the bridge that only show in particular states: the preset MIDI bindings a reload
// applies, vetoes during a reload, metadata while banks load in the background, and the two
// fallbacks of the state transformer.

#include "TestApplication.h"

#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_core/json/JSONParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using Tavrel::AutoPointer;
using Tavrel::File;
using Tavrel::MidiBinding;
using Tavrel::MidiLearnHandler;
using Tavrel::MidiMessageType;
using Tavrel::ObjectAllocator;
using Tavrel::Program;
using Tavrel::ProgramBank;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using Tavrel::testing::TestApplication;

namespace
{
// The limit counts nominal slices of 10 ms, so the real wait can be somewhat longer. The final
// call decides the result, including after a timeout.
bool pumpUntil(std::function<bool()> const& done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && !done(); waited += 10)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

bool contains(std::vector<String> const& keys, char const* key)
{
    return std::any_of(keys.begin(), keys.end(), [&](String const& k) { return k.equals(key); });
}

Variant parse(std::string const& text)
{
    Variant root;
    // A parse error marks the test as failed but does not stop it; the caller then goes on with
    // whatever root holds.
    EXPECT_TRUE(Tavrel::JSONParser::parse(String(text.c_str()), root).wasOk()) << text;
    return root;
}

std::string chunkOf(TestApplication& app)
{
    juce::MemoryBlock block;
    app.getStateInformation(block);
    // Built from pointer and size, because the chunk ends in a zero byte that must be kept and
    // counted.
    return std::string(static_cast<char const*>(block.getData()), block.getSize());
}

/** A temporary folder. */
struct Folder
{
    // Declared before root, which takes its path from it. The folder is emptied in the destructor
    // body, before this member tries to delete the path.
    juce::TemporaryFile temp;
    juce::File root{temp.getFile()};
    Folder() { root.createDirectory(); }
    ~Folder() { root.deleteRecursively(); }
};
} // namespace

//======================================================================================================

TEST(BridgePaths, ReloadAppliesThePresetMidiBindingsOfTheProgram)
{
    // Declared before the application, so it is destroyed after it and the bindings file path
    // stays valid for the handler's whole life.
    Folder folder;
    TestApplication app;
    String const& key = MidiLearnHandler::presetBindingsMetadataKey;

    Program withKey = TestApplication::makePrototype();
    // Registers the key with a null value, so programs built from withKey have an entry for
    // bindings while those from the plain prototype have none. The steps below rely on that
    // difference.
    withKey.registerMetadata(key, Variant());
    // The application takes ownership on the next line; this raw pointer is kept to look inside
    // the handler and is valid as long as the application lives.
    auto* handler = new MidiLearnHandler(withKey, MidiLearnHandler::getGlobalBindingsFile(File(folder.root)), key);
    app.registerMidiLearnHandler(AutoPointer<MidiLearnHandler, ObjectAllocator>(handler));

    // CC 7 drives "Gain" in the program "Bound"; "Cleared" stores null under the key, "Plain"
    // has no such entry, "Broken" stores something that is no bindings object.
    Variant const bindings =
        parse("{\"CC\":[{\"7\":\"Gain\",\"Min\":0,\"Max\":1,\"Data\":null,\"Tap\":false}],\"PC\":[]}");
    // Makes sure that this value really fails to import; otherwise the "Broken" step would prove
    // nothing.
    ASSERT_TRUE(handler->importPresetBindingsFromJSON(Variant("not bindings")).failed());

    ProgramBank& bank = app.getProgramBanks().getDefaultProgramBank();
    // A null pointer means a program without the entry, while a pointer to a null Variant means an
    // entry that stores null. The first leaves the bindings alone and the second clears them.
    auto add = [&](char const* name, Variant const* value) {
        Program program =
            Program::buildFromPrototype(name, value != nullptr ? withKey : TestApplication::makePrototype());
        if (value != nullptr)
            program.setMetadataValue(key, *value);
        bank.addProgram(program, false);
        return bank.getProgramIndex(name);
    };
    Variant const null;
    Variant const broken("not bindings");
    int const bound = add("Bound", &bindings);
    int const cleared = add("Cleared", &null);
    int const plain = add("Plain", nullptr);
    int const brokenIndex = add("Broken", &broken);
    // What the handler writes into a program whose preset bindings were all removed.
    Variant noBindings(Variant::Type::Object);
    {
        // A new handler has no bindings, so its export gives the form that an emptied set is saved
        // in, without spelling that JSON out by hand.
        MidiLearnHandler empty(withKey, File(), key);
        empty.exportBindingsToJSON(noBindings, true);
    }
    int const savedWithout = add("Saved without", &noBindings);
    ASSERT_TRUE(bound >= 0 && cleared >= 0 && plain >= 0 && brokenIndex >= 0 && savedWithout >= 0);

    auto gainOnCC7 = [&] {
        return handler->getBinding(MidiBinding::Type::Preset, MidiMessageType::ControlChange, 0, 7).has_value();
    };
    // Nothing is bound at first, so the true expected by the first step can only come from the
    // import.
    ASSERT_FALSE(gainOnCC7());

    struct Step
    {
        char const* what;
        int program;
        bool expected;
    };
    // The order matters, as each step starts from the bindings the one before left behind. "Plain"
    // is used twice for that reason: after "Bound" the binding stays, after "Cleared" there is
    // none to keep. "Bound" comes once more so that the last step has something to clear.
    Step const steps[] = {
        {"the program's bindings are imported", bound, true},
        {"no entry: the previous program's bindings stay", plain, true},
        {"an entry that does not import: the previous bindings stay", brokenIndex, true},
        {"null clears them", cleared, false},
        {"no entry after clearing: still none", plain, false},
        {"imported again", bound, true},
        {"a program saved without preset bindings clears them", savedWithout, false},
    };
    for (auto const& step : steps)
    {
        app.setCurrentProgram(step.program, true);
        EXPECT_EQ(gainOnCC7(), step.expected) << step.what;
        // Selecting a program and importing its bindings must not leave a step the user could
        // undo.
        EXPECT_FALSE(app.getUndoRedoHandler().canUndo()) << step.what;
    }
}

TEST(BridgePaths, AVetoedEntryIsSkippedDuringReloadAndTheRestGoesOn)
{
    // One vetoed key together with the metadata and session hooks that should still run. The empty
    // key in the last case matches no entry and shows the full set.
    struct Case
    {
        char const* vetoed;
        std::vector<char const*> metadata;
        std::vector<char const*> session;
    };
    Case const cases[] = {
        {"Cabinet", {"Routing"}, {"Tempo", "Looper Project"}},
        {"Routing", {"Cabinet"}, {"Tempo", "Looper Project"}},
        {"Tempo", {"Cabinet", "Routing"}, {"Looper Project"}},
        {"", {"Cabinet", "Routing"}, {"Tempo", "Looper Project"}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.vetoed);
        TestApplication app;
        // Construction already loads a program and calls the hooks, so the records are emptied
        // before the reload under test.
        app.clearCalls();
        app.vetoedKey = c.vetoed;
        app.reloadCurrentProgram();

        // Vetoes concern metadata, so all four parameters are reported in every case.
        EXPECT_EQ(app.parameterCalls.size(), 4u);
        // Size and membership together fix the exact set without depending on the order of the
        // calls.
        EXPECT_EQ(app.metadataCalls.size(), c.metadata.size());
        for (char const* key : c.metadata)
            EXPECT_TRUE(contains(app.metadataCalls, key)) << key;
        EXPECT_EQ(app.sessionCalls.size(), c.session.size());
        for (char const* key : c.session)
            EXPECT_TRUE(contains(app.sessionCalls, key)) << key;
        // A veto during a reload only withholds the hook: the stored values stay.
        EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Open 1x12"));
        EXPECT_DOUBLE_EQ(app.getSessionMetadataValue("Tempo").doubleValue(), 120.0);
    }
}

namespace
{
/** Reads bank files like the JSON manager, but each file only once the test opens the gate. */
class GatedPersistenceManager : public Tavrel::JSONProgramBankPersistenceManager
{
public:
    Result updateFileFormatToLatestVersion(File const& file, Program const& prototype,
                                           Tavrel::ProgramBackwardCompatibilityHandler const* handler) const override
    {
        // Tells the test that the loader has reached a file, which is the moment from which
        // loading is known to be in progress.
        entered.store(true);
        // Also leaves when the thread is asked to stop. Otherwise destroying the application with
        // the gate still closed, say after a failed assertion, would wait for a loader that cannot
        // finish.
        while (!open.load() && !juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep(1);
        return JSONProgramBankPersistenceManager::updateFileFormatToLatestVersion(file, prototype, handler);
    }

    // Mutable because it is set from a const method; the gate itself is only read there. Both are
    // atomic since the loader and the test use them from different threads.
    mutable std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};
} // namespace

TEST(BridgePaths, WhileBanksLoadMetadataComesFromTheRestoredProgram)
{
    Folder folder;
    {
        Program const prototype = TestApplication::makePrototype();
        ProgramBank bank("Loaded", prototype, &TestApplication::sharedProperties());
        ASSERT_TRUE(Tavrel::JSONProgramBankPersistenceManager()
                        .saveToFile(File(folder.root.getChildFile("loaded.bank")), bank)
                        .wasOk());
    }

    // A state chunk whose program says "Closed 4x12".
    std::string chunk;
    {
        // Kept in its own scope: all that is needed from this application is the chunk, which is a
        // copy.
        TestApplication source;
        source.setMetadataValue("Cabinet", Variant("Closed 4x12"));
        chunk = chunkOf(source);
    }

    TestApplication app(false);
    Program const prototype = TestApplication::makePrototype();
    auto* manager = new GatedPersistenceManager();
    // Has to come before the asynchronous registration, so that the loader works with the gated
    // manager from its first file.
    app.registerProgramBankPersistenceManager(
        AutoPointer<Tavrel::ProgramBankPersistenceManager, ObjectAllocator>(manager));
    app.registerParameters(prototype);
    app.registerProgramBanksAsync(File(folder.root), ".bank", "Factory", prototype, true);
    app.reloadCurrentProgram();
    // Without this wait the loader might not have started, and the checks below would not show
    // what happens during loading.
    ASSERT_TRUE(pumpUntil([&] { return manager->entered.load(); }, 10000));

    // Restored while the loader waits; then the current program moves on.
    app.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_NE(app.getRestoredProgram(), nullptr);
    // Changes the current program directly, not through the bridge. The restored program says
    // "Closed 4x12" and the current one "Edited", so the answer shows which of them was asked.
    app.getProgramBanks().getDefaultProgramBank().getDefaultProgram().setMetadataValue("Cabinet", Variant("Edited"));

    ASSERT_TRUE(app.isLoadingProgramBanks());
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));
    EXPECT_TRUE(app.current().getMetadataValue("Cabinet").stringValue().equals("Edited"));

    // The loader is let go only after all checks that need it waiting; pumping then delivers its
    // hand-over.
    manager->open.store(true);
    ASSERT_TRUE(pumpUntil([&] { return app.banksRegistered.load() == 1; }, 10000));
    EXPECT_FALSE(app.isLoadingProgramBanks());
    // Loading done: the current program answers again.
    EXPECT_TRUE(
        app.getMetadataValue("Cabinet").stringValue().equals(app.current().getMetadataValue("Cabinet").stringValue()));
    EXPECT_GE(app.getProgramBanks().getProgramBankIndex("Loaded"), 0);
}

//======================================================================================================
// A state transformer that refuses. The bridge has no way yet to install one (the pass-through
// transformer never fails); these tests run once it has `registerStateEncryptor`, taking
// ownership like the other registrations, and skip until then.

namespace
{
// Fails in the chosen direction and passes the bytes through in the other, so a test can break
// saving or restoring by itself.
class RefusingEncryptor : public Tavrel::juce_ext::AudioApplicationStateEncryptor
{
public:
    RefusingEncryptor(bool refuseEncrypt, bool refuseDecrypt) : encryptFails(refuseEncrypt), decryptFails(refuseDecrypt)
    {}

    Result encrypt(Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> const& input,
                   Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>& output) override
    {
        // On refusal the output is left as it was, so a caller has to go by the result and not by
        // the buffer.
        return encryptFails ? Result::failure("Refused") : pass.encrypt(input, output);
    }

    Result decrypt(Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> const& input,
                   Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>& output) override
    {
        return decryptFails ? Result::failure("Refused") : pass.decrypt(input, output);
    }

private:
    bool encryptFails;
    bool decryptFails;
    Tavrel::juce_ext::DummyAudioApplicationStateEncryptor pass;
};

using EncryptorPointer = AutoPointer<Tavrel::juce_ext::AudioApplicationStateEncryptor, ObjectAllocator>;

// The general case, used when the specialisation below does not fit: the type cannot take a
// transformer.
template <typename App, typename = void>
struct CanRegisterStateEncryptor : std::false_type
{};

// Chosen only if a call of registerStateEncryptor with an owning pointer compiles for App.
// Otherwise the substitution fails quietly and the general case above applies.
template <typename App>
struct CanRegisterStateEncryptor<
    App, std::void_t<decltype(std::declval<App&>().registerStateEncryptor(std::declval<EncryptorPointer>()))>>
    : std::true_type
{};

/** Installs the transformer; false when the bridge cannot take one. */
template <typename App>
bool installEncryptor(App& app, bool refuseEncrypt, bool refuseDecrypt)
{
    // The call depends on the template parameter, so the branch not taken is discarded uncompiled.
    // In an ordinary function it would have to compile for TestApplication either way.
    if constexpr (CanRegisterStateEncryptor<App>::value)
    {
        app.registerStateEncryptor(EncryptorPointer(new RefusingEncryptor(refuseEncrypt, refuseDecrypt)));
        return true;
    }
    else
    {
        return false;
    }
}

constexpr char const* noSeam = "needs AudioApplication::registerStateEncryptor";
} // namespace

TEST(BridgePaths, AFailedEncryptionStoresTheFallbackProgram)
{
    TestApplication app;
    if (!installEncryptor(app, true, false))
        GTEST_SKIP() << noSeam;
    // This and the next two lines move parameter, metadata and session value away from the
    // defaults, so that a chunk holding the current state could not be mistaken for the fallback.
    app.getParameters()[0]->setValueNotifyingHost(0.9f);
    app.setMetadataValue("Cabinet", Variant("Closed 4x12"));
    app.setSessionMetadataValue("Tempo", Variant(97.5));
    // There must be something to undo here, or the check at the end that the history is empty
    // would prove nothing.
    ASSERT_TRUE(app.getUndoRedoHandler().canUndo());
    // From here the recorded calls belong to the failed save alone.
    app.clearCalls();

    juce::MemoryBlock block;
    block.append("stale", 5); // replaced, not appended to
    app.getStateInformation(block);
    std::string const chunk(static_cast<char const*>(block.getData()), block.getSize());

    ASSERT_GT(chunk.size(), 3u);
    // The fallback is stored as plain JSON text with a single zero byte, at the very end; "stale"
    // would show up as a wrong first character.
    EXPECT_EQ(chunk.front(), '{');
    EXPECT_EQ(chunk.back(), '\0');
    EXPECT_EQ(chunk.find('\0'), chunk.size() - 1);
    EXPECT_EQ(chunk.find("Session Metadata"), std::string::npos);

    // The fallback is the prototype's defaults under "Default" in bank "Default".
    TestApplication reader;
    // The chunk names its bank "Default". Renaming the reader's bank to match lets the program be
    // found there instead of being added to another bank as a temporary one.
    reader.getProgramBanks().getDefaultProgramBank().setName("Default");
    reader.setStateInformation(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(reader.stateProvided, 1);
    EXPECT_TRUE(reader.current().getName().equals("Default"));
    // The default value, not the 0.9 set in the saving application.
    EXPECT_FLOAT_EQ(reader.current().getParameterValue(0), 0.5f);
    EXPECT_TRUE(reader.getMetadataValue("Cabinet").stringValue().equals("Open 1x12"));

    // The current program is reloaded as it is: the hooks see it, the history starts again.
    EXPECT_EQ(app.parameterCalls.size(), 4u);
    EXPECT_FLOAT_EQ(app.current().getParameterValue(0), 0.9f);
    EXPECT_TRUE(app.getMetadataValue("Cabinet").stringValue().equals("Closed 4x12"));
    EXPECT_FALSE(app.getUndoRedoHandler().canUndo());
}

TEST(BridgePaths, AFailedDecryptionResetsTheBanksToOneDefaultBank)
{
    Folder folder;
    File const bankFile(folder.root.getChildFile("rock.bank"));
    {
        Program const prototype = TestApplication::makePrototype();
        ProgramBank bank("Rock", prototype, &TestApplication::sharedProperties());
        bank.addProgram(Program::buildFromPrototype("Lead", prototype), false);
        ASSERT_TRUE(Tavrel::JSONProgramBankPersistenceManager().saveToFile(bankFile, bank).wasOk());
    }
    juce::File const onDisk(folder.root.getChildFile("rock.bank"));
    // Taken before the application opens the folder, so any later write to the bank file would
    // show as a difference.
    juce::String const before = onDisk.loadFileAsString();

    TestApplication app(true, File(folder.root));
    // Only restoring is refused; saving would still work.
    if (!installEncryptor(app, false, true))
        GTEST_SKIP() << noSeam;
    ASSERT_EQ(app.getProgramBanks().size(), 1);
    ASSERT_TRUE(app.getProgramBanks()[0].getName().equals("Rock"));
    // Moved off the default so that the reset further down can be seen in the host parameters.
    app.getParameters()[0]->setValueNotifyingHost(0.9f);

    // A plain chunk never reaches the transformer and reads as usual.
    {
        TestApplication source;
        source.getParameters()[1]->setValueNotifyingHost(0.75f);
        std::string const plain = chunkOf(source);
        app.setStateInformation(plain.data(), static_cast<int>(plain.size()));
        // Restoring from a plain chunk keeps the loaded bank. This is the contrast to the failed
        // restore below, which replaces it.
        EXPECT_EQ(app.getProgramBanks().size(), 1);
        EXPECT_FLOAT_EQ(app.current().getParameterValue(1), 0.75f);
        // The plain restore has been counted too; clearing makes the count of 1 further down stand
        // for the failed one.
        app.clearCalls();
    }
    // Set after the plain restore, which could bring its own session values. The value has to
    // outlive the fallback.
    app.setSessionMetadataValue("Tempo", Variant(97.5));

    std::string const stored = "stored bytes the transformer cannot read";
    app.setStateInformation(stored.data(), static_cast<int>(stored.size()));

    ASSERT_EQ(app.getProgramBanks().size(), 1);
    // "Rock" and its programs are gone from memory and a single "Default" bank stands in their
    // place, holding the prototype's program as a regular, not temporary, one.
    EXPECT_TRUE(app.getProgramBanks()[0].getName().equals("Default"));
    EXPECT_EQ(app.getProgramBanks().getDefaultProgramBankIndex(), 0);
    EXPECT_TRUE(app.current().getName().equals("Default"));
    EXPECT_FALSE(app.current().isTemporary());
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(app.getParameters()[i]->getValue(), TestApplication::makePrototype().getParameterValue(i)) << i;
    // The application is told about the provided state even though the bytes could not be read and
    // defaults took their place.
    EXPECT_EQ(app.stateProvided, 1);
    EXPECT_DOUBLE_EQ(app.getSessionMetadataValue("Tempo").doubleValue(), 97.5); // no session in the fallback
    // Only the banks in memory are replaced.
    EXPECT_EQ(onDisk.loadFileAsString(), before);
}
