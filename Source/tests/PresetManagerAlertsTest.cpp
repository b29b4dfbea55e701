// Under test: SarvikPresetManager and SarvikPresetManagerAlerts.
// The preset manager through the real alert boxes, on a temporary presets folder: each flow is
// answered with key presses and clicks on the boxes of an editor window, and the bank files end as
// the operations say. Boxes need a display (run under xvfb-run -a); without one the tests skip.

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikPresetManager.h"
#include "Source/SarvikPresetManagerDialogs.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/core/SarvikBackwardCompatibilityHandler.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/AlertFixtures.h"
#include "Source/tests/support/BankFiles.h"
#include "Source/tests/support/EditorFixtures.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Tavrel::String;
// The one parameter these tests set and read back. writeBank gives each preset its own value of
// it, so that a value found in memory or in a file tells which preset it came from.
constexpr int gate = App::Parameter::NoiseGateThreshold;

// An empty data home of its own for the plug-in's folders, then JUCE; removed at the end.
::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("velmora-preset-alerts-", SarvikTestSupport::DataHome::Archive::none);

using SarvikTestSupport::bankFile;
using SarvikTestSupport::haveDisplay;
using SarvikTestSupport::NullProcessor;
using SarvikTestSupport::presetsFolder;

// Adds a default limit of 3000 ms to the shared helper. A false result has to be checked by the
// caller: answered() and type() assert on it, while box() ignores it and returns whatever its last
// poll found.
bool pumpUntil(std::function<bool()> const& condition, int maxMs = 3000)
{
    return SarvikTestSupport::pumpUntil(condition, maxMs);
}

/** An editor of the plug-in's size on the desktop, in the plug-in's look. */
struct TestEditor : SarvikTestSupport::PluginSizedEditor
{
    explicit TestEditor(juce::AudioProcessor& p) : PluginSizedEditor(p, Background::none) {}
};

// Searches depth first: a child is tested before its own children, and the first match wins. The
// component passed in is not tested itself. An empty match accepts the first T. The pointer
// returned still belongs to the component tree, so it dies with the box.
template <typename T>
T* findWithin(juce::Component& component, std::function<bool(T&)> const& match = {})
{
    for (juce::Component* child : component.getChildren())
    {
        // The order of the tests matters: match only sees objects that are a T, and an empty
        // std::function would throw if it were called.
        if (auto* found = dynamic_cast<T*>(child); found != nullptr && (!match || match(*found)))
            return found;
        if (T* deeper = findWithin<T>(*child, match))
            return deeper;
    }
    return nullptr;
}

/** The real boxes, with the message of each one noted (a shown AlertWindow does not give it back). */
struct NotingAlerts : SarvikPresetManager::Dialogs
{
    // Keeps a reference to notes, so the vector must outlive this object.
    NotingAlerts(SarvikPresetManagerAlerts::EditorSource editor, std::vector<juce::String>& notes)
        : real(std::move(editor)),
          messages(notes)
    {}
    EditorWatch watchEditor() override { return real.watchEditor(); }
    void showMessageBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& button,
                        Answer answer) override
    {
        // Noted before the call is passed on, so the text is there as soon as the box is up, and
        // also when the real alerts end up showing no box.
        messages.push_back(message);
        real.showMessageBox(icon, title, message, button, std::move(answer));
    }
    void showOkCancelBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& ok,
                         juce::String const& cancel, Answer answer) override
    {
        messages.push_back(message);
        real.showOkCancelBox(icon, title, message, ok, cancel, std::move(answer));
    }
    void showYesNoCancelBox(Icon icon, juce::String const& title, juce::String const& message, juce::String const& yes,
                            juce::String const& no, juce::String const& cancel, Answer answer) override
    {
        messages.push_back(message);
        real.showYesNoCancelBox(icon, title, message, yes, no, cancel, std::move(answer));
    }
    void showOkCancelBoxWithCustomComponent(Icon icon, juce::String const& title, juce::String const& message,
                                            juce::String const& ok, juce::String const& cancel,
                                            std::unique_ptr<AlertHelper::CustomComponentsContainer> body,
                                            Answer answer) override
    {
        messages.push_back(message);
        // Ownership of the body passes on to the real alerts; nothing here may touch it after this
        // call.
        real.showOkCancelBoxWithCustomComponent(icon, title, message, ok, cancel, std::move(body), std::move(answer));
    }

    SarvikPresetManagerAlerts real;
    std::vector<juce::String>& messages;
};

// Each test gets a fresh folder, application, editor window and manager. A test calls the manager,
// waits with box() for the alert window, then answers it through press... or click(), which return
// once that window is deleted. Checks made after that see the finished operation or the next box.
class PresetManagerAlertsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and the test body is not run, but GoogleTest still calls
        // TearDown, which therefore has to cope with members that were never created.
        if (!haveDisplay())
            GTEST_SKIP() << "alert windows need a display (run under xvfb-run -a)";
        presetsFolder().deleteRecursively();
        presetsFolder().createDirectory();
        // The bank file has to exist before the application is built, because the application
        // picks up the banks of the folder when it is constructed. That is how "Rock" can be
        // looked up further down.
        writeBank("Rock", {{"Alpha", 0.1f}, {"Beta", 0.2f}, {"Gamma", 0.3f}});
        app = std::make_unique<App>();
        editor = std::make_unique<TestEditor>(processor);
        // Only a component on the desktop has a peer, and peer() dereferences it to deliver keys
        // and clicks.
        editor->addToDesktop(0);
        editor->setVisible(true);
        editor->toFront(true);
        // The lambda asks for the editor at each call instead of holding a pointer, so once a test
        // resets the editor the alerts get null and not a dangling address.
        manager = std::make_unique<SarvikPresetManager>(
            *app, app->getProgramBankPersistenceManager(), app->getProgramBackwardCompatibilityHandler(),
            std::make_unique<NotingAlerts>([this] { return editor.get(); }, messages));
        rock = app->getProgramBanks().getProgramBankIndex(String("Rock"));
        // Makes the preset at index 0, Alpha with 0.1, the current one. The tests rely on this
        // starting point.
        app->setCurrentProgram(rock, 0, true);
    }

    void TearDown() override
    {
        // The manager goes first: it was built on the application, and its alerts refer to
        // messages, a member declared after manager that would otherwise be destroyed before it.
        manager.reset();
        // Null when SetUp skipped, or when the test itself closed the editor.
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        app.reset();
    }

    // Builds an application of its own because SetUp calls this while app is still null. A failed
    // assertion leaves only this helper; the caller goes on.
    void writeBank(juce::String const& name, std::vector<std::pair<char const*, float>> const& presets)
    {
        App maker; // only for its prototype and descriptor
        ASSERT_TRUE(persistence
                        .saveToFile(Tavrel::File(bankFile(name)),
                                    SarvikTestSupport::gateBank(maker.getProgramBanks()[0], name, presets))
                        .wasOk());
    }

    // Parses the file again at each call, so the result shows what was stored and not what the
    // live bank holds. The caller owns the returned bank.
    std::unique_ptr<Tavrel::ProgramBank> readBank(juce::String const& name)
    {
        return SarvikTestSupport::readBankFile(app->getProgramBanks()[0], persistence, compatibility, name);
    }

    /** The open box, once it shows. */
    juce::AlertWindow* box()
    {
        // Index 0 is the front modal component. The value is set anew at each poll, so the result
        // is null when the last poll found no alert window in front.
        juce::AlertWindow* found = nullptr;
        pumpUntil([&] {
            found = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
            return found != nullptr && found->isShowing();
        });
        // Remembered for answered(), which waits for exactly this window to go. A helper that
        // answers a box must therefore call box() first.
        open = found;
        return found;
    }

    /** Waits until the box answered is gone: its callback has run by then, and any box it opened
        is the open one. */
    void answered()
    {
        // A SafePointer turns null when its component is deleted, which is the signal waited for.
        // If no box was noted before, it is null from the start and the wait ends at once.
        juce::Component::SafePointer<juce::AlertWindow> const old = open;
        ASSERT_TRUE(pumpUntil([&] { return old == nullptr; })) << "the answered box is deleted";
    }

    bool noBox() { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }
    // Sent through the editor's peer, which passes the key to the component that has the keyboard
    // focus, as it does with a key from the window system.
    void press(juce::KeyPress const& key) { peer().handleKeyPress(key); }
    void pressReturn()
    {
        ASSERT_NE(box(), nullptr);
        press(juce::KeyPress(juce::KeyPress::returnKey));
        answered();
    }
    void pressEscape()
    {
        ASSERT_NE(box(), nullptr);
        press(juce::KeyPress(juce::KeyPress::escapeKey));
        answered();
    }

    /** Types into the focused field of the open box, replacing its text. */
    void type(juce::String const& text)
    {
        // This local hides the member of the same name; box() has set both to the same window.
        juce::AlertWindow* const open = box();
        ASSERT_NE(open, nullptr);
        juce::TextEditor* field = nullptr;
        // The focus may arrive later than the window itself. Typing before that would send the
        // keys elsewhere, as press() names no target.
        ASSERT_TRUE(pumpUntil([&] {
            field = findWithin<juce::TextEditor>(*open, [](juce::TextEditor& f) { return f.hasKeyboardFocus(false); });
            return field != nullptr;
        })) << "a field of the box has the focus";
        // With everything selected the first character replaces the old text: "beta" typed into a
        // field holding "Alpha" leaves "beta". An empty text would leave the field as it was.
        field->selectAll();
        for (auto c : text)
            press(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
    }

    void click(juce::String const& buttonText)
    {
        juce::AlertWindow* const open = box();
        ASSERT_NE(open, nullptr);
        auto* button =
            findWithin<juce::TextButton>(*open, [&](juce::TextButton& b) { return b.getButtonText() == buttonText; });
        ASSERT_NE(button, nullptr) << buttonText;
        // The peer belongs to the editor, so it expects positions in the editor's coordinates; the
        // centre of the button is converted from the button's own.
        auto const position = editor->getLocalPoint(button, button->getLocalBounds().getCentre()).toFloat();
        auto const t = juce::Time::currentTimeMillis();
        auto const none = juce::ModifierKeys();
        auto const left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        // Three events make one click: the pointer arrives with no button down at t, the left
        // button goes down at t + 10 ms and is up again at t + 20 ms.
        for (auto [mods, dt] : {std::pair{none, 0}, std::pair{left, 10}, std::pair{none, 20}})
            peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    t + dt);
        answered();
    }

    // Uses the index found in SetUp, which is not looked up again, so it holds only while Rock
    // keeps its place among the banks.
    Tavrel::ProgramBank& rockBank() { return app->getProgramBanks()[rock]; }
    // Follows whichever preset is current at the moment of the call, so a reference taken before a
    // preset change must not be used for the new one.
    Tavrel::Program& current() { return app->getProgramBanks().getDefaultProgramBank().getDefaultProgram(); }

    // Declared before the editor, which is built on it, so that it is also destroyed after the
    // editor.
    NullProcessor processor;
    std::unique_ptr<App> app;
    std::unique_ptr<TestEditor> editor;
    /** For the fixture's own bank files; the manager works with the application's registered ones. */
    SarvikPresetPersistanceManager persistence;
    SarvikBackwardCompatibilityHandler compatibility;
    std::unique_ptr<SarvikPresetManager> manager;
    int rock = -1;
    std::vector<juce::String> messages;
    juce::Component::SafePointer<juce::AlertWindow> open;
    juce::String lastMessage() const { return messages.empty() ? juce::String() : messages.back(); }
};
} // namespace

TEST_F(PresetManagerAlertsTest, SavingOverAnExistingPresetThroughTheSaveDialog)
{
    // An unsaved change to Alpha. It must end up in Beta only, where it can be told from the
    // stored 0.2.
    current().setParameterValue(gate, 0.8f);
    manager->addPresetIntoBank("Rock", false);
    juce::AlertWindow* const dialog = box();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Save Preset");
    // The preset-name field takes the keys; with a bank chosen the bank-name field is hidden.
    juce::TextEditor* focused = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        focused = findWithin<juce::TextEditor>(*dialog, [](juce::TextEditor& f) { return f.hasKeyboardFocus(false); });
        return focused != nullptr;
    }));
    EXPECT_EQ(focused->getText(), "Alpha");
    EXPECT_EQ(focused->getBounds().getWidth(), 220);
    EXPECT_EQ(focused->getBounds().getHeight(), 32);
    auto* chooser = findWithin<juce::ComboBox>(*dialog);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->getText(), "Rock");
    // Any text field other than the focused one: this dialog has two, so what is left is the bank
    // name.
    auto* bankName = findWithin<juce::TextEditor>(*dialog, [&](juce::TextEditor& f) { return &f != focused; });
    ASSERT_NE(bankName, nullptr);
    EXPECT_FALSE(bankName->isEnabled());
    // Hidden here means disabled and fully transparent. The field stays in the component tree,
    // which is why findWithin can still reach it.
    EXPECT_EQ(bankName->getAlpha(), 0.0f);
    type("beta");
    pressReturn();
    juce::AlertWindow* const question = box();
    ASSERT_NE(question, nullptr);
    // The question quotes the name as it was typed, although the match with Beta ignores letter
    // case.
    EXPECT_EQ(lastMessage(),
              "A Preset named 'beta' already exists in the selected Bank 'Rock'.\n\nDo you want to overwrite it?");
    click("Yes");
    ASSERT_TRUE(noBox());

    // Still three presets: Beta was replaced, not joined by a second entry.
    EXPECT_EQ(rockBank().size(), 3);
    EXPECT_TRUE(current().getName().equalsIgnoreCase(String("beta")));
    auto const stored = readBank("Rock");
    ASSERT_NE(stored, nullptr);
    // The file now has 0.8 in Beta, while Alpha keeps 0.1 there although it was the preset being
    // edited.
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Beta"))).getParameterValue(gate), 0.8f);
    EXPECT_FLOAT_EQ(stored->getProgram(stored->getProgramIndex(String("Alpha"))).getParameterValue(gate), 0.1f);
}

TEST_F(PresetManagerAlertsTest, RenamingAndDeletingPresets)
{
    // Index 2 is Gamma, the third preset written; the file must lose that name and gain Delta.
    manager->renamePreset(rock, 2);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->getName(), "Rename Preset");
    type("Delta");
    click("Rename");
    ASSERT_TRUE(noBox());
    EXPECT_TRUE(readBank("Rock")->containsProgram(String("Delta")));
    EXPECT_FALSE(readBank("Rock")->containsProgram(String("Gamma")));

    manager->removePreset(rock, 1);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(lastMessage(), "Are you sure to delete 'Beta' ? ");
    // Escape counts as a refusal, so the file keeps its three presets and the same call can be
    // made again below.
    pressEscape();
    ASSERT_TRUE(noBox());
    EXPECT_EQ(readBank("Rock")->size(), 3);

    manager->removePreset(rock, 1);
    click("Delete");
    ASSERT_TRUE(noBox());
    EXPECT_EQ(readBank("Rock")->size(), 2);
    EXPECT_EQ(rockBank().size(), 2);
}

TEST_F(PresetManagerAlertsTest, ARefusedBankNameLeadsBackToTheDialog)
{
    manager->addBank();
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->getName(), "Save Preset in new Bank");
    // The key presses land in the bank name, the field with the focus in this dialog. The outer
    // spaces test the trimming: the message further down quotes the name without them.
    type(" My Favorites ");
    pressReturn();
    juce::AlertWindow* const error = box();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getName(), "Error");
    EXPECT_EQ(lastMessage(), "'My Favorites' is a reserved name, please choose another one.");
    click("Close");
    juce::AlertWindow* const again = box();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getName(), "Save Preset in new Bank");
    type("Blues");
    pressReturn();
    ASSERT_TRUE(noBox());
    EXPECT_TRUE(bankFile("Blues").existsAsFile());
    EXPECT_FALSE(bankFile("My Favorites").exists());
    EXPECT_TRUE(app->getProgramBanks().getDefaultProgramBank().getName().equals(String("Blues")));
}

TEST_F(PresetManagerAlertsTest, TheTemporaryPresetQuestion)
{
    // A temporary preset exists only in memory until it is saved, so leaving it needs a
    // confirmation.
    current().setTemporary(true);
    manager->changeCurrentPreset(rock, 1);
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(lastMessage(), "Current Preset is not saved and will be discarded, do you want to continue?");
    click("No");
    ASSERT_TRUE(noBox());
    EXPECT_TRUE(current().getName().equals(String("Alpha")));

    manager->changeCurrentPreset(rock, 1);
    click("Yes");
    ASSERT_TRUE(noBox());
    EXPECT_TRUE(current().getName().equals(String("Beta")));
    // Saying yes drops Alpha from the live bank, but the bank file is not rewritten and still has
    // it.
    EXPECT_FALSE(rockBank().containsProgram(String("Alpha")));
    EXPECT_TRUE(readBank("Rock")->containsProgram(String("Alpha"))) << "the file never held the temporary state";
}

TEST_F(PresetManagerAlertsTest, ClosingTheEditorWithABoxOpenDropsTheAnswer)
{
    manager->removePreset(rock, 1);
    ASSERT_NE(box(), nullptr);
    editor->removeFromDesktop();
    editor.reset();
    // Runs the message loop for 50 ms, so that work queued by the closing window is done before
    // the checks. An answer delivered late would show up here as a deleted preset.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(rockBank().size(), 3);
    EXPECT_EQ(readBank("Rock")->size(), 3);
    // Without an editor nothing shows and nothing changes.
    manager->removePreset(rock, 1);
    EXPECT_EQ(rockBank().size(), 3);
}
