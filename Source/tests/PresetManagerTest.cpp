// Under test: SarvikPresetManager.
// The preset manager on the real application over a private presets folder, with scripted answers
// to its questions: the queries, preset changes, saving, renaming, deleting, reverting, the settings
// clipboard and the bank operations, what their bank files end up holding, and that nothing the
// user made is lost when a file cannot be read or written or a name is refused.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikFavoritePresetsHandler.h"
#include "Source/SarvikPresetManager.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/core/SarvikBackwardCompatibilityHandler.h"
#include "Source/tests/support/BankFiles.h"
#include "Source/tests/support/EditorFixtures.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/files/FileNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace juce
{
// In namespace juce so that GoogleTest finds it by argument-dependent lookup when it prints a
// failed comparison. The bars show where one entry ends and the next begins.
inline void PrintTo(StringArray const& texts, std::ostream* os)
{
    *os << "{" << texts.joinIntoString("|") << "}";
}
// The quotes make leading and trailing spaces visible, which matters for names that are compared
// after trimming.
inline void PrintTo(String const& text, std::ostream* os)
{
    *os << "\"" << text << "\"";
}
} // namespace juce

namespace
{
using App = SarvikAudioApplication;
using Manager = SarvikPresetManager;
using Icon = Manager::Dialogs::Icon;
using Tavrel::String;

// An empty data home of its own for the plug-in's folders, then JUCE; removed at the end.
::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("velmora-presets-", SarvikTestSupport::DataHome::Archive::none);

using SarvikTestSupport::bankFile;
using SarvikTestSupport::presetsFolder;

// Used to compare a file before and after an operation. A missing file reads as an empty text, so
// tests that care about existence check it separately.
std::string readAll(juce::File const& file)
{
    return file.loadFileAsString().toStdString();
}

/** One box as the manager asked for it. */
struct Shown
{
    // Filled by ScriptedDialogs::run before the box is answered, so it shows the box as the
    // manager opened it and not what a step typed into it.
    Icon icon = Icon::Warning;
    juce::String title, message;
    juce::StringArray buttons;
    juce::StringArray captions; // custom body: the captions, in order
    juce::StringArray fields;   // and the text of each text field or chooser, in order
    // Empty for a box without a custom body, and when no component was chosen for the focus.
    juce::String focused;       // the caption of the component given the focus
};

using Step = std::function<int(Shown&, AlertHelper::CustomComponentsContainer*)>;

/** The scripted side of the dialogs: each box is recorded and answered by the next step (0 when
    the script is used up). */
struct Script
{
    // Grows with each box until a test clears it or restart() replaces the script, so fixed
    // indexes count from that point.
    std::vector<Shown> shown;
    // Used from the front, one step a box, in the order the test queued them.
    std::deque<Step> steps;
    // Read through the function that watchEditor() returns. Setting it to false inside a step
    // plays an editor that closes while its box is open.
    bool editorAlive = true;

    void then(Step step) { steps.push_back(std::move(step)); }
    // The number is the result of the button: 1 for the first, 2 for the second of three, and 0
    // for the last one, the "No", "Cancel" or "Close".
    void answer(int result)
    {
        then([result](Shown&, AlertHelper::CustomComponentsContainer*) { return result; });
    }
    /** Types the texts into the body's text fields (in order; a null entry leaves one as it is). */
    void type(std::vector<char const*> texts, int result = 1)
    {
        // The texts are captured by value because the step runs long after the call that queued
        // it. A box without a body skips the loop and only gets the result.
        then([texts, result](Shown&, AlertHelper::CustomComponentsContainer* body) {
            size_t next = 0;
            // next counts text fields only, so a chooser between them takes no text: {"Keeper",
            // "Fresh"} fills the preset name and the bank name of the new-bank dialog. With fewer
            // texts than fields the remaining fields keep what they hold.
            for (int i = 0; body != nullptr && i < body->getNumCustomComponents() && next < texts.size(); ++i)
                if (auto* field = dynamic_cast<juce::TextEditor*>(body->getCustomComponent(i)))
                {
                    if (texts[next] != nullptr)
                        field->setText(juce::String::fromUTF8(texts[next]), false);
                    // Also counted for a null entry, so that the following text goes to the
                    // following field.
                    ++next;
                }
            return result;
        });
    }
    std::vector<juce::String> titles() const
    {
        std::vector<juce::String> all;
        for (auto const& s : shown)
            all.push_back(s.title);
        return all;
    }
};

// Answers at once: the callback runs before the show call returns. A whole chain, such as dialog,
// error and dialog again, is therefore over when the manager's method returns, and a test must
// queue its steps before calling it.
class ScriptedDialogs : public Manager::Dialogs
{
public:
    explicit ScriptedDialogs(std::shared_ptr<Script> s) : script(std::move(s)) {}

    EditorWatch watchEditor() override
    {
        // Held weakly so that a watch kept by someone does not keep an old script alive. After
        // restart() has replaced the script, such a watch reports that the editor is gone.
        std::weak_ptr<Script> const watched = script;
        return [watched] {
            auto const s = watched.lock();
            return s != nullptr && s->editorAlive;
        };
    }
    void showMessageBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& button,
                        Answer answer) override
    {
        run(icon, title, message, {button}, nullptr, answer);
    }
    void showOkCancelBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& ok,
                         juce::String const& cancel, Answer answer) override
    {
        run(icon, title, message, {ok, cancel}, nullptr, answer);
    }
    void showYesNoCancelBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& yes,
                            juce::String const& no, juce::String const& cancel, Answer answer) override
    {
        run(icon, title, message, {yes, no, cancel}, nullptr, answer);
    }
    void showOkCancelBoxWithCustomComponent(Icon icon, juce::String const& title, juce::String const& message,
                                            juce::String const& ok, juce::String const& cancel,
                                            std::unique_ptr<AlertHelper::CustomComponentsContainer> body,
                                            Answer answer) override
    {
        // The body is only lent to the step. It is destroyed when this function returns, after the
        // answer has run, so the callback can still read the fields.
        run(icon, title, message, {ok, cancel}, body.get(), answer);
    }

private:
    void run(Icon icon, juce::String const& title, juce::String const& message, juce::StringArray buttons,
             AlertHelper::CustomComponentsContainer* body, Answer const& answer)
    {
        Shown s;
        s.icon = icon;
        s.title = title;
        s.message = message;
        s.buttons = buttons;
        // Each component adds one caption, an empty one if it has no label, so captions[i] belongs
        // to component i. fields has entries for text fields and choosers only and can be shorter.
        for (int i = 0; body != nullptr && i < body->getNumCustomComponents(); ++i)
        {
            juce::Component* c = body->getCustomComponent(i);
            juce::Label* label = body->getAssociatedLabel(c);
            s.captions.add(label != nullptr ? label->getText() : juce::String());
            if (auto* field = dynamic_cast<juce::TextEditor*>(c))
                s.fields.add(field->getText());
            else if (auto* chooser = dynamic_cast<juce::ComboBox*>(c))
                s.fields.add(chooser->getText());
            if (c == body->getFocusComponent())
                s.focused = s.captions[i];
        }
        // Recorded before the step runs, so that the step and the answer already find this box in
        // the list.
        script->shown.push_back(s);
        // With no step left the box counts as cancelled. This also ends a flow that opens its
        // dialog again after each error.
        int result = 0;
        if (!script->steps.empty())
        {
            // Copied and removed before it runs. The answer may open another box from inside this
            // call, and that box has to get the next step.
            Step const step = script->steps.front();
            script->steps.pop_front();
            // The reference into shown is used during the step only. The answer below can add more
            // boxes, which may move the elements of the vector.
            result = step(script->shown.back(), body);
        }
        if (answer)
            answer(result);
    }

    std::shared_ptr<Script> script;
};

/** Bank storage whose writes can be made to fail. */
struct FlakyPersistence : SarvikPresetPersistanceManager
{
    Tavrel::Result saveToFile(Tavrel::File const& file, Tavrel::ProgramBank const& bank) const override
    {
        // Counted before the failure check, so the number covers attempts too: an unchanged count
        // means that saving was not even tried.
        ++writes;
        // Returns before the real storage is reached, so the existing file stays as it is.
        if (failWrites)
            return Tavrel::Result(false, "Error writing file", 0);
        return SarvikPresetPersistanceManager::saveToFile(file, bank);
    }
    bool failWrites = false;
    // Mutable because saveToFile is const in the class it overrides.
    mutable int writes = 0;
};

struct MessageLog : Tavrel::MessageListener
{
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        // Type numbers have a meaning only within their category, so messages of other categories
        // are left out.
        if (message.category == Manager::Message::getCategory())
            types.push_back(message.type);
    }
    std::vector<int> types;
};

constexpr int gate = App::Parameter::NoiseGateThreshold;

// Tests run against the real application and real files, with only the answers and the write
// failures under their control. The usual path is: write bank files, restart() so that they are
// registered, make a preset current, queue the answers, call the manager, then compare the live
// bank with what readBank() finds on disk.
class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        presetsFolder().deleteRecursively();
        presetsFolder().createDirectory();
        // The favourites handler is a singleton that lives on between tests. It is reloaded after
        // the folder has been emptied, and whatever it still lists is removed, so that
        // isFavorite() answers for the present test alone.
        Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().reload();
        for (auto const& f : Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().getFavorites())
            Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().removeFavorite(f.bank, f.preset);
        // The clipboard is static and shared by all managers of the process, so settings copied in
        // one test would still be there in the next.
        Manager::Clipboard::program.reset();
        restart();
    }

    void TearDown() override
    {
        // The manager goes before the application it works on. Doing this here also means that
        // log, declared after manager, still exists when the manager announces its destruction.
        manager.reset();
        app.reset();
    }

    /** A fresh application, which registers the bank files of the folder, and a fresh manager. */
    void restart()
    {
        // Detached before it is destroyed, since a manager sends ManagerDestroyed at its end and
        // that would otherwise be the first entry of the new log.
        if (manager != nullptr)
            manager->detachListener(&log);
        log.types.clear();
        manager.reset();
        app.reset();
        app = std::make_unique<App>();
        // A new script also drops unused steps and the boxes recorded so far. Steps queued before
        // a restart are lost.
        script = std::make_shared<Script>();
        // The manager gets the fixture's own persistence, so failWrites and writes apply to
        // everything it stores.
        manager =
            std::make_unique<Manager>(*app, persistence, compatibility, std::make_unique<ScriptedDialogs>(script));
        manager->attachListener(&log);
    }

    /** Writes a bank file of presets whose gate values are given. */
    void writeBank(juce::String const& name, std::vector<std::pair<char const*, float>> const& presets,
                   bool readOnly = false)
    {
        // Changes the disk only; the running application does not know the bank until restart().
        // It uses the same storage as the manager, so it adds to writes and fails while failWrites
        // is set.
        ASSERT_TRUE(persistence
                        .saveToFile(Tavrel::File(bankFile(name)),
                                    SarvikTestSupport::gateBank(app->getProgramBanks()[0], name, presets, readOnly))
                        .wasOk());
    }

    /** The bank as its file holds it. */
    std::unique_ptr<Tavrel::ProgramBank> readBank(juce::String const& name)
    {
        return SarvikTestSupport::readBankFile(app->getProgramBanks()[0], persistence, compatibility, name);
    }

    Tavrel::ProgramBankAggregator& banks() { return app->getProgramBanks(); }
    // Gives -1 for an unknown bank. Indexes shift when a bank is added or removed, so the tests
    // look them up again instead of keeping them.
    int bankIndex(char const* name) { return banks().getProgramBankIndex(String(name)); }
    // The bank has to be registered: an unknown name would use -1 as an index.
    Tavrel::ProgramBank& bank(char const* name) { return banks()[bankIndex(name)]; }
    Tavrel::Program& current() { return banks().getDefaultProgramBank().getDefaultProgram(); }
    // Goes straight to the application and past the manager, so no box is recorded and the script
    // loses no step.
    void makeCurrent(char const* bankName, char const* preset)
    {
        int const b = bankIndex(bankName);
        app->setCurrentProgram(b, banks()[b].getProgramIndex(String(preset)), true);
    }
    // Needs at least one recorded box, as back() on an empty vector is undefined.
    Shown const& lastShown() const { return script->shown.back(); }

    /** Two user banks: "Rock" (Alpha 0.1, Beta 0.2, Gamma 0.3, Delta 0.4) and "Jazz" (Smooth 0.6). */
    void twoBanks()
    {
        // Both files are written first and registered together by the restart below. The banks are
        // sorted by name, so Jazz gets index 0 and Rock index 1.
        writeBank("Rock", {{"Alpha", 0.1f}, {"Beta", 0.2f}, {"Gamma", 0.3f}, {"Delta", 0.4f}});
        writeBank("Jazz", {{"Smooth", 0.6f}});
        restart();
        makeCurrent("Rock", "Alpha");
    }

    std::unique_ptr<App> app;
    // Declared before the manager, which is built on it, and so destroyed after it.
    FlakyPersistence persistence;
    SarvikBackwardCompatibilityHandler compatibility;
    std::shared_ptr<Script> script;
    std::unique_ptr<Manager> manager;
    MessageLog log;
};

// Common to the messages for failed writes; the tests put the sentence for the operation in front
// and the path of the presets folder behind.
juce::String const permissionsTail = "\nPlease check your user permissions for the Bank path:\n\n";
} // namespace

//==================================================================================================
// Persistence

TEST(PresetPersistence, FormatCheckAlwaysPassesAndAFailedLoadLeavesTheBank)
{
    juce::TemporaryFile const notJson(".bank");
    notJson.getFile().replaceWithText("{ this is not json");
    SarvikPresetPersistanceManager persistence;
    Tavrel::Program prototype(String("P"), 2, String(), String());
    prototype.registerParameter(0, String("A"), 0.5f, Tavrel::Range<float>(0.0f, 1.0f));
    prototype.registerParameter(1, String("B"), 0.5f, Tavrel::Range<float>(0.0f, 1.0f));
    // Even a path that does not exist passes, so this result says nothing about whether the file
    // can be read. That only shows when it is loaded.
    EXPECT_TRUE(
        persistence.updateFileFormatToLatestVersion(Tavrel::File(juce::File("/nonexistent/x.bank")), prototype, nullptr)
            .wasOk());
    EXPECT_TRUE(
        persistence.updateFileFormatToLatestVersion(Tavrel::File(notJson.getFile()), prototype, nullptr).wasOk());

    PluginProperties const& properties = Tavrel::Singleton<PluginProperties const>::getInstance();
    Tavrel::ProgramBank bank(String("Mine"), prototype, &properties);
    Tavrel::Program second = Tavrel::Program::buildFromPrototype(String("Second"), prototype);
    second.setParameterValue(1, 0.25f);
    // The new bank already holds one preset, so this makes two, and the flag makes the added one,
    // index 1, the default.
    bank.addProgram(second, true);
    // The load fails on the broken text, and the bank must keep both presets and its default
    // index, so a caller can go on using it.
    EXPECT_TRUE(persistence.loadFromFile(Tavrel::File(notJson.getFile()), bank, nullptr).failed());
    EXPECT_EQ(bank.size(), 2);
    EXPECT_EQ(bank.getDefaultProgramIndex(), 1);

    juce::TemporaryFile const stored(".bank");
    ASSERT_TRUE(persistence.saveToFile(Tavrel::File(stored.getFile()), bank).wasOk());
    // Given another name on purpose: finding "Mine" after the load shows that the name comes from
    // the file.
    Tavrel::ProgramBank back(String("Other"), prototype, &properties);
    ASSERT_TRUE(persistence.loadFromFile(Tavrel::File(stored.getFile()), back, nullptr).wasOk());
    EXPECT_TRUE(back.getName().equals(String("Mine")));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.getDefaultProgramIndex(), 1);
    EXPECT_FLOAT_EQ(back.getProgram(1).getParameterValue(1), 0.25f);
}

//==================================================================================================
// Queries and preset changes

TEST_F(PresetManagerTest, QueriesFollowTheCurrentPresetsFlags)
{
    twoBanks();
    writeBank("Factory", {{"Stock", 0.5f}}, true);
    restart();
    struct Case
    {
        char const* what;
        std::function<void()> arrange;
        // The expected answers, in the order in which the table below lists them. save stands for
        // three queries: saving, renaming and deleting must agree.
        bool save, edit, revert, favourite, readOnly, temporary;
    };
    std::vector<Case> const cases = {
        {"user preset", [&] { makeCurrent("Rock", "Beta"); }, true, true, false, true, false, false},
        {"modified user preset",
         [&] {
             makeCurrent("Rock", "Beta");
             current().setParameterValue(gate, 0.9f);
         },
         true, true, true, true, false, false},
        {"factory preset", [&] { makeCurrent("Factory", "Stock"); }, false, false, false, true, true, false},
        {"modified factory preset",
         [&] {
             makeCurrent("Factory", "Stock");
             current().setParameterValue(gate, 0.9f);
         },
         false, false, true, true, true, false},
        {"temporary preset",
         [&] {
             makeCurrent("Rock", "Beta");
             current().setTemporary(true);
         },
         false, true, false, false, false, true},
    };
    // Checked for each state: a read-only preset can be changed and then reverted but not saved,
    // and a temporary one can have its metadata edited but be neither saved, reverted nor made a
    // favourite.
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_EQ(manager->canSaveCurrentPreset(), c.save);
        EXPECT_EQ(manager->canRenameCurrentPreset(), c.save);
        EXPECT_EQ(manager->canDeleteCurrentPreset(), c.save);
        EXPECT_EQ(manager->canEditPresetMetadataCurrentPreset(), c.edit);
        EXPECT_EQ(manager->canRevertCurrentPreset(), c.revert);
        EXPECT_EQ(manager->canAddToFavoritesCurrentPreset(), c.favourite);
        EXPECT_EQ(manager->isCurrentProgramReadOnly(), c.readOnly);
        EXPECT_EQ(manager->isCurrentProgramTemporary(), c.temporary);
        EXPECT_TRUE(manager->canSaveAsCurrentPreset());
        EXPECT_TRUE(manager->canCopySettingsToClipoardCurrentPreset());
        // Beta and Stock are used by several cases, so the flag and the changed value are undone;
        // otherwise the next case would start from a modified or temporary preset.
        current().setTemporary(false);
        current().resetParametersToDefaultValue(true);
    }
}

TEST_F(PresetManagerTest, LeavingAModifiedPresetDiscardsItsChangesWithoutAsking)
{
    twoBanks();
    // A modified preset differs from a temporary one: its stored values still exist, so leaving it
    // asks nothing and coming back shows 0.1 and not 0.95.
    current().setParameterValue(gate, 0.95f);
    manager->changeCurrentPreset(bankIndex("Rock"), bank("Rock").getProgramIndex(String("Beta")));
    EXPECT_TRUE(script->shown.empty());
    EXPECT_TRUE(current().getName().equals(String("Beta")));
    manager->changeCurrentPreset(bankIndex("Rock"), bank("Rock").getProgramIndex(String("Alpha")));
    EXPECT_FLOAT_EQ(current().getParameterValue(gate), 0.1f);
    EXPECT_FALSE(current().isModified());
}

TEST_F(PresetManagerTest, LeavingATemporaryPresetAsksAndTheAnswerDecides)
{
    twoBanks();
    current().setTemporary(true);
    int const rock = bankIndex("Rock");
    int const beta = bank("Rock").getProgramIndex(String("Beta"));

    script->answer(0); // "No"
    manager->changeCurrentPreset(rock, beta);
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(lastShown().icon, Icon::Warning);
    EXPECT_EQ(lastShown().title, "Warning");
    EXPECT_EQ(lastShown().message, "Current Preset is not saved and will be discarded, do you want to continue?");
    EXPECT_EQ(lastShown().buttons, juce::StringArray({"Yes", "No"}));
    EXPECT_TRUE(current().getName().equals(String("Alpha")));
    EXPECT_EQ(bank("Rock").size(), 4);

    // Choosing the temporary preset itself keeps it current and in its bank.
    script->answer(1);
    // Here the target is the preset that would be discarded. Even after a yes it must remain, or
    // the manager would switch to something it had just removed.
    manager->changeCurrentPreset(rock, bank("Rock").getProgramIndex(String("Alpha")));
    EXPECT_TRUE(current().getName().equals(String("Alpha")));
    EXPECT_TRUE(current().isTemporary());
    EXPECT_EQ(bank("Rock").size(), 4);

    script->answer(1);
    manager->changeCurrentPreset(rock, beta);
    EXPECT_TRUE(current().getName().equals(String("Beta")));
    // Now the temporary preset is dropped from the live bank, which goes from four presets to
    // three.
    EXPECT_FALSE(bank("Rock").containsProgram(String("Alpha")));
    EXPECT_EQ(bank("Rock").size(), 3);
}

TEST_F(PresetManagerTest, BankNamesReadFromFilesNeverNameFilesOutsideThePresetsFolder)
{
    twoBanks();
    // A bank file whose bank calls itself "../Sneaky".
    Tavrel::ProgramBank sneaky = *readBank("Jazz");
    // The file name itself is harmless; only the name stored inside it has a path in it. A bank
    // file path built from that name would point to the parent folder.
    sneaky.setName(String("../Sneaky"));
    ASSERT_TRUE(persistence.saveToFile(Tavrel::File(bankFile("Sneaky")), sneaky).wasOk());
    restart();
    int const index = bankIndex("../Sneaky");
    ASSERT_GE(index, 0);
    // Taken after the set-up writes, so the comparison at the end covers the manager's attempts
    // alone.
    int const writes = persistence.writes;
    juce::String const refusal =
        "'../Sneaky' cannot be used as a Bank name: The name must not contain \"/\" or \"\\\".";

    bank("../Sneaky").getProgram(0).setParameterValue(gate, 0.5f);
    // Save, delete and rename each derive a file path from the bank's name, so each has to refuse
    // it on its own.
    manager->savePreset(index, 0);
    EXPECT_EQ(lastShown().message, refusal);
    EXPECT_FALSE(manager->removeBankUnchecked(index));
    EXPECT_EQ(lastShown().message, refusal);
    script->type({"Elsewhere"});
    manager->renameBank(index);
    ASSERT_GE(script->shown.size(), 2u);
    // The last box is the rename dialog, opened again after the refusal, so the refusal is the one
    // before it.
    EXPECT_EQ(script->shown[script->shown.size() - 2].message, refusal);
    EXPECT_EQ(lastShown().title, "Rename Bank");

    EXPECT_EQ(persistence.writes, writes);
    EXPECT_TRUE(bankFile("Sneaky").existsAsFile());
    EXPECT_FALSE(presetsFolder().getParentDirectory().getChildFile("Sneaky.bank").exists());
    EXPECT_GE(bankIndex("../Sneaky"), 0);
}

TEST_F(PresetManagerTest, OverwriteQuestionNamesTheBankAsCurrentOrSelected)
{
    twoBanks();
    bool accepted = false;
    // No preset of that name in Jazz, so the accept callback runs at once and no box appears.
    manager->evaluateProgramOverwrite("New One", bankIndex("Jazz"), true, [&] { accepted = true; }, {});
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(script->shown.empty());

    // The wording follows the flag alone: Rock is the current bank in both rounds, while the
    // question is about Jazz.
    for (bool currentFlag : {true, false})
    {
        script->answer(0);
        bool cancelled = false;
        // "SMOOTH" matches the stored "Smooth" without regard to case, and the message keeps the
        // spelling it was given.
        manager->evaluateProgramOverwrite("SMOOTH", bankIndex("Jazz"), currentFlag, {}, [&] { cancelled = true; });
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(lastShown().message, juce::String("A Preset named 'SMOOTH' already exists in the ")
                                           + (currentFlag ? "current" : "selected")
                                           + " Bank 'Jazz'.\n\nDo you want to overwrite it?");
    }
}

//==================================================================================================
// Saving

TEST_F(PresetManagerTest, SavingWritesOnlyThatPresetsChanges)
{
    twoBanks();
    int const rock = bankIndex("Rock");
    int const alpha = bank("Rock").getProgramIndex(String("Alpha"));
    int const beta = bank("Rock").getProgramIndex(String("Beta"));
    // Saving Alpha must not carry this along. The file has to keep 0.2 for Beta while the live
    // bank goes on holding 0.77, still unsaved.
    bank("Rock").getProgram(beta).setParameterValue(gate, 0.77f); // unsaved, not to be written
    current().setParameterValue(gate, 0.55f);

    manager->savePreset(rock, alpha);
    EXPECT_TRUE(script->shown.empty());
    auto const stored = readBank("Rock");
    ASSERT_NE(stored, nullptr);
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Alpha"))).getParameterValue(gate), 0.55f);
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Beta"))).getParameterValue(gate), 0.2f);
    EXPECT_EQ(stored->getDefaultProgramIndex(), 0);
    EXPECT_FLOAT_EQ(bank("Rock").getProgram(beta).getParameterValue(gate), 0.77f);
    EXPECT_FALSE(current().isModified());
    EXPECT_FALSE(manager->canRevertCurrentPreset());
    // The first message comes before the work and the second after it, so a listener can tell the
    // start of a save from its success.
    EXPECT_EQ(log.types, (std::vector<int>{Manager::Message::SavingCurrentPreset, Manager::Message::PresetSaved}));
}

TEST_F(PresetManagerTest, SavingRefusesFactoryPresetsAndReportsFailures)
{
    twoBanks();
    writeBank("Factory", {{"Stock", 0.5f}}, true);
    restart();
    manager->savePreset(bankIndex("Factory"), 0);
    EXPECT_EQ(lastShown().message, "Factory presets cannot be overwritten.");
    EXPECT_EQ(lastShown().buttons, juce::StringArray({"Close"}));

    makeCurrent("Rock", "Alpha");
    current().setParameterValue(gate, 0.55f);
    // The old content, to show that a failed save leaves the file as it was.
    std::string const before = readAll(bankFile("Rock"));
    persistence.failWrites = true;
    manager->saveCurrentPreset();
    EXPECT_EQ(lastShown().title, "Error");
    EXPECT_EQ(lastShown().message, "Error saving the Preset." + permissionsTail + presetsFolder().getFullPathName());
    EXPECT_EQ(readAll(bankFile("Rock")), before);
    // Still marked as modified, so the change is not taken for stored and can be saved again
    // later.
    EXPECT_TRUE(current().isModified());
}

TEST_F(PresetManagerTest, AnUnreadableBankFileIsNeverReplacedByTheBankInMemory)
{
    twoBanks();
    current().setParameterValue(gate, 0.55f);
    // Cut off in the middle, so it cannot be parsed. The live bank still has all four presets, and
    // writing it out would replace whatever could be rescued from the file.
    bankFile("Rock").replaceWithText("{\"Name\": \"Rock\", truncated");
    std::string const damaged = readAll(bankFile("Rock"));
    int const writes = persistence.writes;

    manager->saveCurrentPreset();
    EXPECT_EQ(lastShown().title, "Error");
    EXPECT_TRUE(
        lastShown().message.startsWith("The Bank file '" + bankFile("Rock").getFullPathName() + "' cannot be read"));
    // Run once with nothing queued, which answers 0, and once with a 1 queued, so that neither a
    // refusal nor a confirmation leads to a write.
    manager->removePreset(bankIndex("Rock"), 1);
    script->answer(1);
    manager->removePreset(bankIndex("Rock"), 1);
    script->type({"Renamed"});
    manager->renamePreset(bankIndex("Rock"), 2);
    script->type({"Other Rock"});
    manager->renameBank(bankIndex("Rock"));

    // One check for all the operations above: saving, deleting, renaming the preset and renaming
    // the bank must not even have tried to write.
    EXPECT_EQ(persistence.writes, writes);
    EXPECT_EQ(readAll(bankFile("Rock")), damaged);
    EXPECT_FALSE(bankFile("Other Rock").exists());
    EXPECT_EQ(bank("Rock").size(), 4);
    EXPECT_TRUE(current().isModified());
}

TEST_F(PresetManagerTest, ConfirmedSaveAsksReplaceOrNew)
{
    twoBanks();
    current().setParameterValue(gate, 0.5f);
    script->answer(1); // "Save"
    manager->saveCurrentPresetWithConfirmDialog(false);
    EXPECT_EQ(script->shown[0].icon, Icon::Question);
    EXPECT_EQ(script->shown[0].title, "Save Preset");
    EXPECT_EQ(script->shown[0].message, "Would you like to replace your currently saved preset?");
    EXPECT_EQ(script->shown[0].buttons, juce::StringArray({"Save", "Save as new Preset", "Cancel"}));
    EXPECT_FALSE(current().isModified());

    // Only one step is queued. The dialog that follows finds the script used up and is cancelled
    // by the default 0.
    script->answer(2); // "Save as new Preset" opens the "Save Preset" dialog, then cancel it
    manager->saveCurrentPresetWithConfirmDialog(false);
    EXPECT_EQ(lastShown().title, "Save Preset");
    EXPECT_EQ(lastShown().captions, juce::StringArray({"Preset name", "Bank", "Bank name"}));
    EXPECT_EQ(lastShown().message, "");

    current().setTemporary(true);
    // A temporary preset has no stored version to replace, so the question is left out. Had it
    // been asked, the last box would be that question, which has no captions.
    manager->saveCurrentPresetWithConfirmDialog(false);
    EXPECT_EQ(lastShown().captions, juce::StringArray({"Preset name", "Bank", "Bank name"}));
}

TEST_F(PresetManagerTest, SavePresetDialogOffersTheWritableBanks)
{
    // Only the default bank, which is writable.
    script->answer(0);
    // The folder is empty here, so the application runs on its built-in bank. The three fields are
    // the preset name, the chooser and the bank name.
    manager->addPresetIntoBank({}, false);
    EXPECT_EQ(lastShown().fields, juce::StringArray({"Balanced Start", "Velmora", "Velmora"}));
    EXPECT_EQ(lastShown().focused, "Preset name");

    writeBank("Factory", {{"Stock", 0.5f}}, true);
    writeBank("Jazz", {{"Smooth", 0.6f}});
    restart();
    // With Factory read-only on disk and Jazz made so in memory, no bank can take the preset, so
    // the chooser falls back to creating one and the bank name gets its default.
    banks()[bankIndex("Jazz")].setReadOnly(true);
    script->answer(0);
    manager->addPresetIntoBank({}, true);
    EXPECT_EQ(lastShown().fields, juce::StringArray({"Stock", "Create new Bank...", "My Bank"}));
    EXPECT_EQ(lastShown().message,
              "This is a factory Preset, if you want to save it, select an existing Bank or create a new one");

    juce::PopupMenu menu;
    banks()[bankIndex("Jazz")].setReadOnly(false);
    manager->populateSaveIntoBankMenu(menu);
    std::vector<std::pair<int, juce::String>> items;
    // Collects id and text of each entry, with a dash for a separator, so order and content are
    // compared in one go.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        items.emplace_back(it.getItem().itemID, it.getItem().isSeparator ? "-" : it.getItem().text);
    // Bank entries carry 1000000 plus the index of the bank and the entry for a new bank has
    // 2000000. Factory sorts to index 0 and is left out, so Jazz at index 1 appears as 1000001.
    EXPECT_EQ(items, (std::vector<std::pair<int, juce::String>>{
                         {2000000, "Create new Bank..."}, {0, "-"}, {1000000 + bankIndex("Jazz"), "Jazz"}}));
}

TEST_F(PresetManagerTest, SavePresetIntoAnExistingBankTypedInAnotherCase)
{
    twoBanks();
    current().setParameterValue(gate, 0.66f);
    // "Create new Bank..." with an existing bank's name in other letters, over an existing preset.
    script->then([](Shown&, AlertHelper::CustomComponentsContainer* body) {
        // The order of the body is fixed: 0 is the preset name, 1 the chooser and 2 the bank name.
        auto* chooser = dynamic_cast<juce::ComboBox*>(body->getCustomComponent(1));
        // Notified synchronously, so the dialog has already reacted when the checks below expect
        // the bank-name field to be enabled and filled with its default.
        chooser->setSelectedItemIndex(0, juce::sendNotificationSync);
        dynamic_cast<juce::TextEditor*>(body->getCustomComponent(0))->setText("smooth");
        EXPECT_EQ(dynamic_cast<juce::TextEditor*>(body->getCustomComponent(2))->getText(), "My Bank");
        EXPECT_TRUE(body->getCustomComponent(2)->isEnabled());
        // Trimmed and compared without case, this is the existing bank Jazz, so the flow must go
        // on to the overwrite question and not create a second bank.
        dynamic_cast<juce::TextEditor*>(body->getCustomComponent(2))->setText("  JAZZ ");
        return 1;
    });
    script->answer(0); // "No" to the overwrite: the dialog opens again
    script->answer(0);
    manager->addPresetIntoBank({}, false);
    ASSERT_EQ(script->shown.size(), 3u);
    EXPECT_EQ(script->shown[1].message,
              "A Preset named 'smooth' already exists in the selected Bank 'Jazz'.\n\nDo you want to overwrite it?");
    EXPECT_EQ(script->shown[2].title, "Save Preset");

    // Clears what the cancelled attempt logged, so that the comparison below covers the successful
    // one only.
    log.types.clear();
    script->then([](Shown&, AlertHelper::CustomComponentsContainer* body) {
        dynamic_cast<juce::TextEditor*>(body->getCustomComponent(0))->setText("smooth");
        auto* chooser = dynamic_cast<juce::ComboBox*>(body->getCustomComponent(1));
        // This time the existing bank is picked in the chooser, the other way to reach the same
        // place.
        chooser->setText("Jazz", juce::sendNotificationSync);
        return 1;
    });
    script->answer(1); // overwrite
    manager->addPresetIntoBank({}, false);
    EXPECT_EQ(log.types, (std::vector<int>{Manager::Message::AddingPresetIntoBank, Manager::Message::PresetAdded}));
    // Smooth was replaced, so the bank still has one preset. It is now the current one and holds
    // 0.66 both in memory and in the file.
    EXPECT_EQ(bank("Jazz").size(), 1);
    EXPECT_TRUE(banks().getDefaultProgramBank().getName().equals(String("Jazz")));
    EXPECT_TRUE(current().getName().equalsIgnoreCase(String("smooth")));
    EXPECT_FLOAT_EQ(current().getParameterValue(gate), 0.66f);
    auto const stored = readBank("Jazz");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_FLOAT_EQ(stored->getProgram(0).getParameterValue(gate), 0.66f);
    // The preset the settings came from keeps its stored values.
    EXPECT_FLOAT_EQ(bank("Rock").getProgram(bank("Rock").getProgramIndex(String("Alpha"))).getParameterValue(gate),
                    0.1f);
}

TEST_F(PresetManagerTest, SavePresetEmptyNamesAndANameStoredByAnotherInstance)
{
    twoBanks();
    // Only the first text field is given, so the bank name stays as offered. Spaces alone must
    // count as an empty name.
    script->type({"   "});
    script->answer(0);
    manager->addPresetIntoBank({}, false);
    EXPECT_EQ(script->shown[1].message, "Preset name cannot be empty.");
    EXPECT_EQ(script->shown[2].title, "Save Preset");

    // Another instance stored "Newcomer" in Jazz's file meanwhile.
    writeBank("Jazz", {{"Smooth", 0.6f}, {"Newcomer", 0.3f}});
    // No restart after the write above: the live Jazz knows only Smooth while its file also has
    // Newcomer. The clash can be found only by reading the file before storing.
    script->shown.clear();
    script->then([](Shown&, AlertHelper::CustomComponentsContainer* body) {
        dynamic_cast<juce::TextEditor*>(body->getCustomComponent(0))->setText("Newcomer");
        dynamic_cast<juce::ComboBox*>(body->getCustomComponent(1))->setText("Jazz", juce::sendNotificationSync);
        return 1;
    });
    script->answer(0);
    script->answer(0);
    manager->addPresetIntoBank("Jazz", false);
    ASSERT_GE(script->shown.size(), 2u);
    EXPECT_EQ(script->shown[1].message,
              "A Preset named 'Newcomer' has already been stored by another instance, please choose another name.");
    // The refused preset was not added to the live bank either.
    EXPECT_EQ(bank("Jazz").size(), 1);
}

//==================================================================================================
// Renaming, deleting, reverting, clipboard

TEST_F(PresetManagerTest, RenamingAPreset)
{
    twoBanks();
    Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().addFavorite("Rock", "Beta");
    int const rock = bankIndex("Rock");
    int const beta = bank("Rock").getProgramIndex(String("Beta"));

    script->type({"BETA"}); // a change of letter case only
    manager->renamePreset(rock, beta);
    // Just the dialog: a name that differs only in case is no conflict with itself and brings up
    // neither a question nor an error.
    EXPECT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(lastShown().title, "Rename Preset");
    EXPECT_EQ(lastShown().buttons, juce::StringArray({"Rename", "Cancel"}));
    // The stored spelling stays "Beta".
    EXPECT_TRUE(bank("Rock").getProgram(beta).getName().equals(String("Beta")));

    script->type({"  Gamma "});
    script->answer(1); // overwrite
    manager->renamePreset(rock, beta);
    // Index 2 because the list still holds the first dialog and the second one before this
    // question.
    EXPECT_EQ(script->shown[2].message,
              "A Preset named 'Gamma' already exists in the current Bank 'Rock'.\n\nDo you want to overwrite it?");
    // The old Gamma makes way and Beta takes its name, so four presets become three and Gamma now
    // has Beta's 0.2 instead of 0.3.
    EXPECT_EQ(bank("Rock").size(), 3);
    int const gamma = bank("Rock").getProgramIndex(String("Gamma"));
    ASSERT_GE(gamma, 0);
    EXPECT_FLOAT_EQ(bank("Rock").getProgram(gamma).getParameterValue(gate), 0.2f);
    EXPECT_TRUE(current().getName().equals(String("Alpha")));
    auto const stored = readBank("Rock");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->size(), 3);
    EXPECT_FALSE(stored->containsProgram(String("Beta")));
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Gamma"))).getParameterValue(gate), 0.2f);
    // The favourite was set on Beta and must follow the preset to its new name.
    EXPECT_TRUE(Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().isFavorite("Rock", "Gamma"));

    // Renaming over the current preset: the renamed preset takes its place and the rig its values.
    makeCurrent("Rock", "Delta");
    // Alpha, with 0.1, is renamed over the current Delta, with 0.4. Two presets are left, Delta
    // stays the current name, and its value becomes 0.1.
    script->type({"Delta"});
    script->answer(1);
    manager->renamePreset(rock, bank("Rock").getProgramIndex(String("Alpha")));
    EXPECT_EQ(bank("Rock").size(), 2);
    EXPECT_TRUE(current().getName().equals(String("Delta")));
    EXPECT_FLOAT_EQ(current().getParameterValue(gate), 0.1f);
    // The application's own parameter has to follow as well; otherwise the sound would still be
    // that of the replaced preset.
    EXPECT_FLOAT_EQ(app->getParameters()[gate]->getValue(), 0.1f);

    writeBank("Factory", {{"Stock", 0.5f}}, true);
    restart();
    manager->renamePreset(bankIndex("Factory"), 0);
    EXPECT_EQ(lastShown().message, "Factory presets cannot be renamed.");
}

TEST_F(PresetManagerTest, AFailedPresetRenameKeepsFileAndMemory)
{
    twoBanks();
    std::string const before = readAll(bankFile("Rock"));
    persistence.failWrites = true;
    // Four boxes in a row: the dialog, the overwrite question, the error and the dialog again.
    script->type({"Gamma"});
    script->answer(1); // overwrite
    script->answer(0); // the error
    script->answer(0); // the rename dialog again
    manager->renamePreset(bankIndex("Rock"), bank("Rock").getProgramIndex(String("Beta")));
    ASSERT_EQ(script->shown.size(), 4u);
    EXPECT_EQ(script->shown[2].message,
              "Error saving the Preset." + permissionsTail + presetsFolder().getFullPathName());
    EXPECT_EQ(script->shown[3].title, "Rename Preset");
    EXPECT_EQ(readAll(bankFile("Rock")), before);
    // Both names must still be there: neither the rename nor the removal of the overwritten Gamma
    // may reach the live bank when the file could not be written.
    EXPECT_EQ(bank("Rock").size(), 4);
    EXPECT_TRUE(bank("Rock").containsProgram(String("Beta")));
    EXPECT_TRUE(bank("Rock").containsProgram(String("Gamma")));
}

TEST_F(PresetManagerTest, DeletingPresetsMovesTheCurrentPreset)
{
    twoBanks();
    int const rock = bankIndex("Rock");
    Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().addFavorite(
        "Rock", bank("Rock").getProgram(0).getName().toJuceString());
    app->setCurrentProgram(rock, 0, true);
    // Copied as text, because the preset objects are gone or moved after the deletion.
    juce::String const first = bank("Rock").getProgram(0).getName().toJuceString();
    juce::String const second = bank("Rock").getProgram(1).getName().toJuceString();

    script->answer(1);
    manager->removePreset(rock, 0);
    EXPECT_EQ(script->shown[0].title, "Delete Preset");
    EXPECT_EQ(script->shown[0].icon, Icon::Question);
    EXPECT_EQ(script->shown[0].message, "Are you sure to delete '" + first + "' ? ");
    EXPECT_EQ(script->shown[0].buttons, juce::StringArray({"Delete", "Cancel"}));
    // When the current first preset is deleted, the one after it takes over.
    EXPECT_TRUE(current().getName().toJuceString() == second);
    EXPECT_EQ(bank("Rock").size(), 3);
    EXPECT_FALSE(Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().isFavorite("Rock", first));
    EXPECT_EQ(readBank("Rock")->size(), 3);

    // Index 2 is the last of the three left. With nothing after it, the one before must become
    // current.
    app->setCurrentProgram(rock, 2, true);
    juce::String const before = bank("Rock").getProgram(1).getName().toJuceString();
    script->answer(1);
    manager->removePreset(rock, 2);
    EXPECT_TRUE(current().getName().toJuceString() == before);

    // A preset the file never held leaves the bank in memory without a write.
    Tavrel::Program unsaved = Tavrel::Program::buildFromPrototype(String("Zeta"), bank("Rock").getProgram(0));
    // Added to the live bank only, so there is nothing to take out of the file. The bank goes from
    // two presets to three and back to two, and the file text stays the same.
    bank("Rock").addProgram(unsaved, false);
    std::string const file = readAll(bankFile("Rock"));
    script->answer(1);
    manager->removePreset(rock, bank("Rock").getProgramIndex(String("Zeta")));
    EXPECT_FALSE(bank("Rock").containsProgram(String("Zeta")));
    EXPECT_EQ(readAll(bankFile("Rock")), file);

    // The editor closed before the answer: nothing happens.
    script->then([this](Shown&, AlertHelper::CustomComponentsContainer*) {
        // The step closes the editor and still returns 1. The manager has to ask its watch before
        // acting on an answer, or index 0 would be deleted here.
        script->editorAlive = false;
        return 1;
    });
    manager->removePreset(rock, 0);
    EXPECT_EQ(bank("Rock").size(), 2);
}

TEST_F(PresetManagerTest, DeletingTheOnlyPresetDeletesTheBankUnlessItIsTheOnlyBank)
{
    twoBanks();
    makeCurrent("Jazz", "Smooth");
    script->answer(1);
    manager->removePreset(bankIndex("Jazz"), 0);
    EXPECT_EQ(script->shown[0].icon, Icon::Warning);
    EXPECT_EQ(script->shown[0].message,
              "This is the only Preset available in the 'Jazz' Bank.\nRemoving this Preset will cause the Bank to be "
              "removed.\n\nDo you want to continue?");
    EXPECT_EQ(bankIndex("Jazz"), -1);
    EXPECT_FALSE(bankFile("Jazz").exists());
    // The bank is announced before the preset, as removing the bank is how this deletion is
    // carried out.
    EXPECT_EQ(log.types, (std::vector<int>{Manager::Message::BankRemoved, Manager::Message::PresetRemoved}));

    // With an empty folder the application comes up with a single bank, the case in which the
    // deletion has to be refused.
    presetsFolder().deleteRecursively();
    presetsFolder().createDirectory();
    restart();
    script->answer(1);
    manager->removePreset(0, 0);
    EXPECT_EQ(lastShown().message,
              "You're attempting to delete the only Bank available.\n\nThis operation cannot be completed.");
    EXPECT_EQ(banks().size(), 1);
}

TEST_F(PresetManagerTest, RevertAndClipboard)
{
    twoBanks();
    // True at the start only because SetUp empties the shared clipboard.
    EXPECT_FALSE(manager->canPasteSettingsFromClipoardCurrentPreset());
    // Pasting with nothing copied must do nothing, not even mark the preset as modified.
    manager->pasteSettingsFromClipboard(false);
    EXPECT_FALSE(current().isModified());

    current().setParameterValue(gate, 0.9f);
    manager->revertCurrentPreset();
    EXPECT_FLOAT_EQ(current().getParameterValue(gate), 0.1f);
    EXPECT_FALSE(current().isModified());
    // Reverting has to reach the application's parameter as well as the preset.
    EXPECT_FLOAT_EQ(app->getParameters()[gate]->getValue(), 0.1f);

    // Copies from a bank that is not current: Smooth's 0.6 is different from each value in Rock.
    manager->copySettingsToClipboard(bankIndex("Jazz"), 0);
    {
        // Another manager of the process sees the same clipboard.
        Manager other(*app, persistence, compatibility, std::make_unique<ScriptedDialogs>(script));
        // The clipboard belongs to the class and not to one manager, so settings can be carried
        // from one plug-in instance to another in the same process.
        EXPECT_TRUE(other.canPasteSettingsFromClipoardCurrentPreset());
    }
    manager->pasteSettingsFromClipboard(false);
    EXPECT_TRUE(current().isModified());
    EXPECT_FLOAT_EQ(current().getParameterValue(gate), 0.6f);
    EXPECT_FLOAT_EQ(app->getParameters()[gate]->getValue(), 0.6f);
    // Pasting is an unsaved change: the file still has 0.1.
    EXPECT_FLOAT_EQ(readBank("Rock")->getProgram(0).getParameterValue(gate), 0.1f);
}

//==================================================================================================
// Banks

TEST_F(PresetManagerTest, NewBankNamesAreChecked)
{
    twoBanks();
    writeBank("Loose", {{"Kept", 0.3f}});
    // "Loose.bank" exists but holds a bank of another name: an unregistered file.
    Tavrel::ProgramBank other = *readBank("Loose");
    // The bank is registered as "Elsewhere", so no bank is called "Loose", yet the file of that
    // name is taken. Creating "Loose" would overwrite it if only the bank names were checked.
    other.setName(String("Elsewhere"));
    ASSERT_TRUE(persistence.saveToFile(Tavrel::File(bankFile("Loose")), other).wasOk());
    restart();
    makeCurrent("Rock", "Alpha");
    std::string const loose = readAll(bankFile("Loose"));

    struct Case
    {
        char const* bankName;
        char const* presetName;
        juce::String message;
    };
    juce::String const path = presetsFolder().getFullPathName();
    // Each input breaks one rule: reserved, taken in another case, empty bank, empty preset, file
    // already there, path separator, dot name and leading tilde. The first also shows that the
    // name is trimmed before it is quoted.
    std::vector<Case> const cases = {
        {"  MY FAVORITES ", "P", "'MY FAVORITES' is a reserved name, please choose another one."},
        {"jazz", "P", "A Bank named 'jazz' already exists, please delete it and try again or choose another name."},
        {"", "P", "Bank name cannot be empty."},
        {"New", " ", "Preset name cannot be empty."},
        {"Loose", "P",
         "A Bank file named 'Loose.bank' already exists in the Bank path:\n\n" + path
             + "\n\nPlease choose another name."},
        {"../Escape", "P", "'../Escape' cannot be used as a Bank name: The name must not contain \"/\" or \"\\\"."},
        {"..", "P", "'..' cannot be used as a Bank name: The name must not be \".\" or \"..\"."},
        {"~home", "P", "'~home' cannot be used as a Bank name: The name must not begin with \"~\"."},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.bankName);
        script->shown.clear();
        // Field order in this dialog is preset name, then bank name, so the two members are passed
        // in reverse of how the table lists them.
        script->type({c.presetName, c.bankName});
        script->answer(0); // the error
        script->answer(0); // the dialog again
        manager->addBank();
        ASSERT_EQ(script->shown.size(), 3u);
        EXPECT_EQ(script->shown[0].title, "Save Preset in new Bank");
        EXPECT_EQ(script->shown[0].captions, juce::StringArray({"Preset name", "Bank name"}));
        EXPECT_EQ(script->shown[0].focused, "Bank name");
        EXPECT_EQ(script->shown[1].title, "Error");
        EXPECT_EQ(script->shown[1].message, c.message);
        // The dialog comes back with its defaults and not with the refused text.
        EXPECT_EQ(script->shown[2].fields, juce::StringArray({"Alpha", "My Bank"}));
    }
    // Jazz, Rock and Elsewhere, in three files: no attempt added a bank or a file, and none
    // replaced Loose.bank.
    EXPECT_EQ(banks().size(), 3);
    EXPECT_EQ(readAll(bankFile("Loose")), loose);
    EXPECT_FALSE(presetsFolder().getParentDirectory().getChildFile("Escape.bank").exists());
    EXPECT_EQ(presetsFolder().findChildFiles(juce::File::findFiles, false, "*.bank").size(), 3);
}

TEST_F(PresetManagerTest, NewBankFromATemporaryPreset)
{
    twoBanks();
    current().setTemporary(true);
    current().setParameterValue(gate, 0.42f);

    // The temporary preset exists nowhere but in memory, so it may be given up only once the new
    // file is written.
    persistence.failWrites = true; // the temporary preset survives a failed write
    script->type({"Keeper", "Fresh"});
    manager->addBank();
    EXPECT_EQ(script->shown[1].message,
              "Error creating the Bank." + permissionsTail + presetsFolder().getFullPathName());
    EXPECT_TRUE(current().isTemporary());
    EXPECT_EQ(bank("Rock").size(), 4);

    persistence.failWrites = false;
    log.types.clear();
    // The same input again: the failed attempt must not have left a bank or a file behind that
    // would block the name.
    script->type({"Keeper", "Fresh"});
    manager->addBank();
    EXPECT_EQ(log.types, (std::vector<int>{Manager::Message::AddingBank, Manager::Message::BankAdded}));
    // After the successful write the temporary Alpha leaves Rock, four presets becoming three, and
    // lives on as Keeper in the new bank with its 0.42.
    EXPECT_EQ(bank("Rock").size(), 3);
    EXPECT_TRUE(banks().getDefaultProgramBank().getName().equals(String("Fresh")));
    EXPECT_TRUE(current().getName().equals(String("Keeper")));
    EXPECT_FALSE(current().isTemporary());
    auto const stored = readBank("Fresh");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_FLOAT_EQ(stored->getProgram(0).getParameterValue(gate), 0.42f);
}

TEST_F(PresetManagerTest, DeletingBanks)
{
    twoBanks(); // the banks of the folder, sorted by name
    // Sorts before Jazz and Rock, so it becomes index 0 and the others move up by one.
    writeBank("Blues", {{"Slow", 0.2f}});
    restart();
    ASSERT_EQ(banks().size(), 3);
    Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().addFavorite("Blues", "Slow");
    app->setCurrentProgram(0, 0, true);
    ASSERT_TRUE(banks().getDefaultProgramBank().getName().equals(String("Blues")));

    script->answer(1);
    manager->removeBank(0);
    // The second sentence is added because this bank holds the current preset. The later question
    // about Rock does not have it.
    EXPECT_EQ(script->shown[0].message, "Are you sure to delete 'Blues'?\n\nThe selected Bank contains your current "
                                        "Preset, settings will be discarded.");
    // Jazz slides to index 0 when Blues goes and becomes the current bank.
    EXPECT_TRUE(banks().getDefaultProgramBank().getName().equals(String("Jazz")));
    EXPECT_EQ(banks().getDefaultProgramBankIndex(), 0);
    EXPECT_FALSE(bankFile("Blues").exists());
    EXPECT_FALSE(Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().isFavorite("Blues", "Slow"));

    script->answer(0);
    // Index 1 is Rock by now, as the indexes shifted with the first deletion.
    manager->removeBank(1);
    EXPECT_EQ(lastShown().message, "Are you sure to delete 'Rock'?");
    EXPECT_EQ(banks().size(), 2);
}

TEST_F(PresetManagerTest, RenamingBanks)
{
    twoBanks();
    Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().addFavorite("Rock", "Beta");
    current().setParameterValue(gate, 0.33f);                  // unsaved, kept by the current bank's rename
    bank("Jazz").getProgram(0).setParameterValue(gate, 0.99f); // unsaved, dropped by Jazz's rename

    // A change of case only: the bank and its file keep their old spelling, which the lookup and
    // the file check rely on.
    script->type({"ROCK"});
    manager->renameBank(bankIndex("Rock"));
    EXPECT_EQ(lastShown().title, "Rename Bank");
    EXPECT_TRUE(bankFile("Rock").exists());

    // The new file has to be there and the old one gone, while the bank stays current and its
    // favourites move to the new name.
    script->type({"Stone"});
    manager->renameBank(bankIndex("Rock"));
    EXPECT_FALSE(bankFile("Rock").exists());
    auto const stored = readBank("Stone");
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->getName().equals(String("Stone")));
    EXPECT_TRUE(banks().getDefaultProgramBank().getName().equals(String("Stone")));
    EXPECT_TRUE(current().getName().equals(String("Alpha")));
    EXPECT_FLOAT_EQ(current().getParameterValue(gate), 0.33f);
    EXPECT_TRUE(Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance().isFavorite("Stone", "Beta"));

    script->type({"Cool"});
    manager->renameBank(bankIndex("Jazz"));
    // A bank that is not current is taken from its file again, so the value is the stored 0.6 and
    // not the unsaved 0.99.
    EXPECT_FLOAT_EQ(bank("Cool").getProgram(0).getParameterValue(gate), 0.6f);

    // A failed write of the new file leaves everything and says so.
    std::string const before = readAll(bankFile("Cool"));
    persistence.failWrites = true;
    // One step for the dialog and two zeros for the error and the dialog that opens again, which
    // is why the error is the last box but one.
    script->type({"Warm"});
    script->answer(0);
    script->answer(0);
    manager->renameBank(bankIndex("Cool"));
    EXPECT_EQ(script->shown[script->shown.size() - 2].message,
              "Error saving the Bank." + permissionsTail + presetsFolder().getFullPathName());
    EXPECT_EQ(readAll(bankFile("Cool")), before);
    // No partly written new file may be left, and the old bank must still be registered.
    EXPECT_FALSE(bankFile("Warm").exists());
    EXPECT_GE(bankIndex("Cool"), 0);

    persistence.failWrites = false;
    struct Case
    {
        char const* name;
        juce::String message;
    };
    // "stone" clashes with the bank renamed above, again without regard to case.
    for (auto const& c : std::vector<Case>{
             {"My Favorites", "'My Favorites' is a reserved name, please choose another one."},
             {" ", "Bank name cannot be empty."},
             {"stone", "A Bank named 'stone' already exists, please delete it and try again or choose another name."},
             {"a/b", "'a/b' cannot be used as a Bank name: The name must not contain \"/\" or \"\\\"."}})
    {
        SCOPED_TRACE(c.name);
        script->shown.clear();
        script->type({c.name});
        script->answer(0);
        script->answer(0);
        manager->renameBank(bankIndex("Cool"));
        ASSERT_EQ(script->shown.size(), 3u);
        EXPECT_EQ(script->shown[1].message, c.message);
        EXPECT_EQ(script->shown[2].title, "Rename Bank");
    }
    // The refused attempts add nothing after the last successful rename.
    EXPECT_EQ(log.types.back(), Manager::Message::BankRenamed);
}

TEST_F(PresetManagerTest, OldUserBanksAreUpgradedWhenWritten)
{
    // An older bank file put into the folder as a user would have it; the restart then registers
    // it under the name stored for it.
    ASSERT_TRUE(juce::File(TAVREL_TEST_DATA_DIR "/user-bank-version-300.bank").copyFileTo(bankFile("Old Tones")));
    restart();
    int const old = bankIndex("Old Tones");
    ASSERT_GE(old, 0);
    // The bank is brought to version 1000 when it is loaded, before anything has been saved.
    EXPECT_EQ(bank("Old Tones").getVersion(), 1000);
    int const crunch = bank("Old Tones").getProgramIndex(String("Crunch"));
    EXPECT_FLOAT_EQ(bank("Old Tones").getProgram(crunch).getParameterValue(gate), 0.25f);

    bank("Old Tones").getProgram(crunch).setParameterValue(gate, 0.3f);
    // Storing one preset rewrites the whole file, so Lead has to come through the upgrade with its
    // 0.5 while Crunch gets the new 0.3.
    manager->savePreset(old, crunch);
    auto const stored = readBank("Old Tones");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getVersion(), 1000);
    EXPECT_EQ(stored->getProgram(stored->getProgramIndex(String("Crunch"))).getBankVersion(), 1000);
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Crunch"))).getParameterValue(gate), 0.3f);
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Lead"))).getParameterValue(gate), 0.5f);
}

TEST_F(PresetManagerTest, MessagesAroundDialogsAndDestruction)
{
    twoBanks();
    // No answer is queued, so both dialogs are cancelled. The Adding... messages are sent all the
    // same, and no ...Added message follows them.
    manager->addBank();
    manager->addPresetIntoBank({}, false);
    int calledWith[2] = {-1, -1};
    // Without a callback no message is sent either: PresetMetadataEditing is in the log only once,
    // from the second call.
    manager->editCurrentPresetMetadata(); // no callback: nothing
    manager->setTagEditingCallback([&](int b, int p) {
        calledWith[0] = b;
        calledWith[1] = p;
    });
    manager->editCurrentPresetMetadata();
    EXPECT_EQ(calledWith[0], bankIndex("Rock"));
    manager->revertCurrentPreset();
    // Destroyed while the log is still attached, unlike in restart(), so that ManagerDestroyed is
    // received as the last message.
    manager.reset();
    EXPECT_EQ(log.types, (std::vector<int>{Manager::Message::AddingBank, Manager::Message::AddingPresetIntoBank,
                                           Manager::Message::PresetMetadataEditing, Manager::Message::PresetReverted,
                                           Manager::Message::ManagerDestroyed}));
}

TEST_F(PresetManagerTest, WithTheRealBoxesAndNoEditorNothingIsAskedAndNothingChanges)
{
    twoBanks();
    // Built without dialogs of its own, it uses the real boxes, and this test has no editor for
    // them to appear in.
    Manager real(*app, persistence, compatibility);
    std::string const before = readAll(bankFile("Rock"));
    real.removePreset(bankIndex("Rock"), 1);
    real.addBank();
    real.renameBank(bankIndex("Rock"));
    // Makes the preset change below one that has to ask. As nobody can answer, Alpha must stay
    // current and not be discarded.
    current().setTemporary(true);
    real.changeCurrentPreset(bankIndex("Rock"), 1);
    EXPECT_TRUE(current().getName().equals(String("Alpha")));
    EXPECT_EQ(bank("Rock").size(), 4);
    EXPECT_EQ(banks().size(), 2);
    // Each of the calls has to end as a cancelled one: same presets, same banks and the same file
    // text.
    EXPECT_EQ(readAll(bankFile("Rock")), before);
}
