// Under test: SarvikAudioApplicationEditor.
// The preset menu's naming operations end to end (run under xvfb-run -a): each is chosen in the
// selector's own pop-up (keys through the menus, a click on a preset item's rename button), its
// real boxes are filled in and answered with clicks, and the bank files are read back by a new
// application. Names typed by the user, "../" and "/" among them, never place a file outside the
// presets folder. Also: the routing selector's text against the lock in its right end.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/tests/support/EditorFixtures.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using SarvikTestSupport::presetsFolder;
using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;

// The data home with the archive, then JUCE: set up in this order, torn down in the reverse.
SarvikTestSupport::DataHome* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_preset_menu_test_");

/** The window of the shared rig, sized at the design size, with the keyboard focus that the
    pop-up menus need to stay open; on the way out every menu and box still open is closed. */
struct Rig : SarvikTestSupport::EditorRig
{
    Rig()
    {
        Editor& window = open();
        window.setSize(1600, 900);
        window.toFront(true);
        window.grabKeyboardFocus();
    }
    ~Rig()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
            if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent(i))
                modal->exitModalState(0);
        pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }
    int bankIndex(juce::String const& name) { return banks().getProgramBankIndex(Tavrel::String(name)); }
};

//==================================================================================================
// The pop-up menu and the boxes, as a user drives them.

/** JUCE keeps its menu windows' class private: it is told by name. */
bool isMenuWindow(juce::Component* c)
{
    return juce::String(typeid(*c).name()).contains("MenuWindow");
}

int shownMenuWindows()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (isMenuWindow(desktop.getComponent(i)) && desktop.getComponent(i)->isShowing())
            ++count;
    return count;
}

void pressKey(Editor& editor, int code)
{
    editor.getPeer()->handleKeyPress(juce::KeyPress(code));
}

/** A click on the component's centre, through its window's peer. */
void clickOn(juce::Component& target)
{
    juce::Component* const window = target.getTopLevelComponent();
    ASSERT_NE(window->getPeer(), nullptr);
    SarvikTestSupport::clickThroughPeer(
        *window->getPeer(), window->getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat(), {});
}

/** The entries of a menu the arrow keys reach, in order: enabled, no separator, and a sub-menu or
    a plain item (the preset items, custom components, are reached with the pointer only). */
juce::StringArray keyReachable(juce::PopupMenu const& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        auto const& item = it.getItem();
        if (!item.isSeparator && item.isEnabled && (item.subMenu != nullptr || item.customComponent == nullptr))
            texts.add(item.text);
    }
    return texts;
}

/** Opens the selector's pop-up and in it, with the arrow keys, the sub-menus named in turn; then,
    when given, chooses the entry named in the last one with Return. Each step counts up from the
    bottom of its menu: the up key wraps round from the top, from a preset item and from nothing
    highlighted alike, so the count holds wherever the menu starts its highlight. */
void walkMenu(Editor& editor, juce::StringArray const& subMenus, juce::String const& entry = {})
{
    editor.getPresetSelector().showPopup();
    ASSERT_TRUE(pumpUntil([] { return shownMenuWindows() == 1; }));
    juce::PopupMenu const* menu = editor.getPresetSelector().getRootMenu();
    juce::StringArray steps(subMenus);
    if (entry.isNotEmpty())
        steps.add(entry);
    for (int level = 0; level < steps.size(); ++level)
    {
        ASSERT_NE(menu, nullptr);
        juce::StringArray const entries = keyReachable(*menu);
        int const position = entries.indexOf(steps[level]);
        ASSERT_GE(position, 0) << steps[level];
        for (int k = 0; k < entries.size() - position; ++k)
            pressKey(editor, juce::KeyPress::upKey);
        if (level < subMenus.size())
        {
            pressKey(editor, juce::KeyPress::rightKey);
            ASSERT_TRUE(pumpUntil([&] { return shownMenuWindows() == level + 2; })) << steps[level];
            menu = SarvikTestSupport::subMenu(*menu, steps[level]);
        }
    }
    if (entry.isNotEmpty())
    {
        pressKey(editor, juce::KeyPress::returnKey);
        ASSERT_TRUE(pumpUntil([] { return shownMenuWindows() == 0; })) << entry;
    }
}

/** The box the preset manager shows now (none within the time: nullptr). */
juce::AlertWindow* shownBox()
{
    juce::AlertWindow* found = nullptr;
    pumpUntil([&] {
        found = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
        return found != nullptr && found->isShowing();
    });
    return found;
}

/** The message of a box: what it tells assistive technology after its title. */
juce::String messageOf(juce::AlertWindow& box)
{
    return box.getDescription().fromFirstOccurrenceOf(box.getName() + ". ", false, false);
}

template <typename T>
T* findWithin(juce::Component& component, std::function<bool(T&)> const& match)
{
    for (juce::Component* child : component.getChildren())
    {
        if (auto* found = dynamic_cast<T*>(child); found != nullptr && match(*found))
            return found;
        if (T* deeper = findWithin<T>(*child, match))
            return deeper;
    }
    return nullptr;
}

/** One box on the way: its title and message as shown (the message is not checked when absent),
    what is typed into its focused field (replacing the text there; nothing when absent) and the
    button then clicked. */
struct Step
{
    juce::String title;
    std::optional<juce::String> message;
    std::optional<juce::String> typed;
    juce::String button;
};

constexpr auto none = std::nullopt;

/** Answers the boxes in order, as a user does; then no box is left. */
void answerBoxes(Editor& editor, std::vector<Step> const& steps)
{
    for (Step const& step : steps)
    {
        juce::AlertWindow* const box = shownBox();
        ASSERT_NE(box, nullptr) << "no box for " << step.title;
        ASSERT_EQ(box->getName(), step.title);
        if (step.message.has_value())
        {
            EXPECT_EQ(messageOf(*box), *step.message) << step.title;
        }
        if (step.typed.has_value())
        {
            juce::TextEditor* field = nullptr;
            ASSERT_TRUE(pumpUntil([&] {
                field =
                    findWithin<juce::TextEditor>(*box, [](juce::TextEditor& f) { return f.hasKeyboardFocus(false); });
                return field != nullptr;
            })) << "a field of '"
                << step.title << "' has the focus";
            field->selectAll();
            editor.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::deleteKey));
            for (auto const c : *step.typed)
                editor.getPeer()->handleKeyPress(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
            EXPECT_EQ(field->getText(), *step.typed);
        }
        auto* const button =
            findWithin<juce::TextButton>(*box, [&](juce::TextButton& b) { return b.getButtonText() == step.button; });
        ASSERT_NE(button, nullptr) << step.button;
        juce::Component::SafePointer<juce::AlertWindow> const answered(box);
        clickOn(*button);
        ASSERT_TRUE(pumpUntil([&] { return answered == nullptr; }))
            << "'" << step.title << "' closes on " << step.button;
    }
    pumpFor(30);
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "a box is left open";
}

//==================================================================================================
// What the files hold.

juce::StringArray presetNames(Tavrel::ProgramBank const& bank)
{
    juce::StringArray names;
    for (int i = 0; i < bank.size(); ++i)
        names.add(bank.getProgram(i).getName().toJuceString());
    names.sort(true);
    return names;
}

/** Every file under the data home but the presets folder's own, as relative paths. */
juce::StringArray filesOutsidePresets()
{
    juce::File const home(dataHome->folder().string());
    juce::StringArray paths;
    for (auto const& entry : juce::RangedDirectoryIterator(home, true, "*", juce::File::findFiles))
        if (!(entry.getFile().getParentDirectory() == presetsFolder()))
            paths.add(entry.getFile().getRelativePathFrom(home));
    paths.sort(false);
    return paths;
}

juce::StringArray bankFiles()
{
    juce::StringArray names;
    for (auto const& file : presetsFolder().findChildFiles(juce::File::findFilesAndDirectories, false))
        if (file.getFileName() != "FavoritePresets.ahf")
            names.add(file.getFileName());
    names.sort(false);
    return names;
}

/** The banks as a new application reads them from the folder: "name: preset, preset" per bank,
    in name order. */
juce::String banksOnDisk()
{
    App reader;
    juce::StringArray banks;
    for (int i = 0; i < reader.getProgramBanks().size(); ++i)
        banks.add(reader.getProgramBanks()[i].getName().toJuceString() + ": "
                  + presetNames(reader.getProgramBanks()[i]).joinIntoString(", "));
    banks.sort(false);
    return banks.joinIntoString("; ");
}

juce::String const untouched = "Rock: Alpha, Beta, Gamma; Spare: One";
juce::StringArray const bothBanks{"Rock.bank", "Spare.bank"};

/** A user's way through an operation's boxes, and what is left: the bank files, the banks a new
    application reads from them, and the current bank and preset in the window's application. */
struct NamingCase
{
    char const* what;
    std::vector<Step> boxes;
    juce::String onDisk;
    juce::StringArray files = bothBanks;
    juce::String currentBank = "Rock";
    juce::String currentPreset = "Beta";
    /** The bank whose sub-menu the operation is chosen in, where it has one. */
    juce::String bankMenu = "Rock";
};

/** The refusal of a bank name that would name a file outside the presets folder. */
juce::String refusedBankName(char const* name)
{
    return juce::String("'") + name + "' cannot be used as a Bank name: The name must not contain \"/\" or \"\\\".";
}

/** The boxes of a name refused with that error, the dialog then shown again and cancelled. */
std::vector<Step> refusedThenCancelled(juce::String const& dialog, juce::String const& typed,
                                       juce::String const& button, juce::String const& error)
{
    return {{dialog, "", typed, button}, {"Error", error, none, "Close"}, {dialog, "", none, "Cancel"}};
}

class EditorPresetMenuTest : public SarvikTestSupport::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        {
            App maker; // for its prototype and descriptor
            SarvikTestSupport::writeBank(maker, "Rock", {{"Alpha"}, {"Beta"}, {"Gamma"}}, false);
            SarvikTestSupport::writeBank(maker, "Spare", {{"One"}}, false);
        }
        outside = filesOutsidePresets();
    }

    /** Each case on the two banks afresh, with Rock's "Beta" current: `start` opens the operation
        from the menu, the boxes are answered, and the window, the files and a new application
        reading them are checked. */
    void run(std::vector<NamingCase> const& cases, std::function<void(Rig&, NamingCase const&)> const& start)
    {
        for (NamingCase const& c : cases)
        {
            SCOPED_TRACE(c.what);
            SetUp();
            {
                Rig rig;
                rig.app->setCurrentProgram(rig.bankIndex("Rock"), 1, true);
                start(rig, c);
                answerBoxes(*rig.editor, c.boxes);
                EXPECT_EQ(rig.banks().getDefaultProgramBank().getName().toJuceString(), c.currentBank);
                juce::String const current =
                    rig.banks().getDefaultProgramBank().getDefaultProgram().getName().toJuceString();
                EXPECT_EQ(current, c.currentPreset);
                EXPECT_EQ(rig.editor->getPresetSelector().getText(), current);
            }
            EXPECT_EQ(bankFiles().joinIntoString(", "), c.files.joinIntoString(", "));
            EXPECT_EQ(filesOutsidePresets().joinIntoString(", "), outside.joinIntoString(", "));
            EXPECT_EQ(banksOnDisk(), c.onDisk);
        }
    }

    /** The files outside the presets folder before the operation. */
    juce::StringArray outside;
};
} // namespace

//==================================================================================================
// A preset item's rename and remove buttons

TEST_F(EditorPresetMenuTest, ThePresetItemsRenameButtonRenamesThePresetInItsBankFile)
{
    char const* const dialog = "Rename Preset";
    run({{"a new name",
          {{dialog, "", "Bravo", "Rename"}},
          "Rock: Alpha, Bravo, Gamma; Spare: One",
          bothBanks,
          "Rock",
          "Bravo"},
         {"trimmed",
          {{dialog, "", "  Delta ", "Rename"}},
          "Rock: Alpha, Delta, Gamma; Spare: One",
          bothBanks,
          "Rock",
          "Delta"},
         {"with ../",
          {{dialog, "", "../Escape", "Rename"}},
          "Rock: ../Escape, Alpha, Gamma; Spare: One",
          bothBanks,
          "Rock",
          "../Escape"},
         {"with /", {{dialog, "", "a/b", "Rename"}}, "Rock: a/b, Alpha, Gamma; Spare: One", bothBanks, "Rock", "a/b"},
         {"empty", refusedThenCancelled(dialog, "   ", "Rename", "Preset name cannot be empty."), untouched},
         {"its own name in capitals", {{dialog, "", "BETA", "Rename"}}, untouched},
         {"another preset's name, not replaced",
          {{dialog, "", "alpha", "Rename"},
           {"Warning",
            "A Preset named 'alpha' already exists in the current Bank 'Rock'.\n\nDo you want to overwrite it?", none,
            "No"},
           {dialog, "", none, "Cancel"}},
          untouched},
         {"cancelled", {{dialog, "", "Never", "Cancel"}}, untouched}},
        [](Rig& rig, NamingCase const&) {
            walkMenu(*rig.editor, {"My Presets", "Rock"});
            PopupMenuEditableAndRemovableItem* const beta =
                rig.editor->findPresetMenuItem(Editor::PresetItemId::encode(rig.bankIndex("Rock"), 1));
            ASSERT_NE(beta, nullptr);
            ASSERT_TRUE(beta->getRenameButton().isShowing());
            clickOn(beta->getRenameButton());
            // The menu is gone before the question, the current preset as it was.
            EXPECT_TRUE(pumpUntil([] { return shownMenuWindows() == 0; }));
        });
}

TEST_F(EditorPresetMenuTest, ThePresetItemsRemoveButtonClosesTheMenuAndRemovesThePreset)
{
    run({{"confirmed",
          {{"Delete Preset", "Are you sure to delete 'Gamma' ? ", none, "Delete"}},
          "Rock: Alpha, Beta; Spare: One"},
         {"cancelled", {{"Delete Preset", "Are you sure to delete 'Gamma' ? ", none, "Cancel"}}, untouched}},
        [](Rig& rig, NamingCase const&) {
            walkMenu(*rig.editor, {"My Presets", "Rock"});
            PopupMenuEditableAndRemovableItem* const gamma =
                rig.editor->findPresetMenuItem(Editor::PresetItemId::encode(rig.bankIndex("Rock"), 2));
            ASSERT_NE(gamma, nullptr);
            clickOn(gamma->getRemoveButton());
            EXPECT_TRUE(pumpUntil([] { return shownMenuWindows() == 0; }));
        });
}

//==================================================================================================
// The bank sub-menus' entries and "Add new Bank..."

TEST_F(EditorPresetMenuTest, RenameBankWritesTheBankUnderItsNewNameOnlyInsideThePresetsFolder)
{
    char const* const dialog = "Rename Bank";
    run({{"a new name",
          {{dialog, "", "Metal", "Rename"}},
          "Metal: Alpha, Beta, Gamma; Spare: One",
          {"Metal.bank", "Spare.bank"},
          "Metal"},
         {"with ../", refusedThenCancelled(dialog, "../Escape", "Rename", refusedBankName("../Escape")), untouched},
         {"with /", refusedThenCancelled(dialog, "a/b", "Rename", refusedBankName("a/b")), untouched},
         {"empty", refusedThenCancelled(dialog, "", "Rename", "Bank name cannot be empty."), untouched},
         {"another bank's name",
          refusedThenCancelled(
              dialog, "spare", "Rename",
              "A Bank named 'spare' already exists, please delete it and try again or choose another name."),
          untouched},
         {"the reserved name",
          refusedThenCancelled(dialog, " My Favorites ", "Rename",
                               "'My Favorites' is a reserved name, please choose another one."),
          untouched},
         {"its own name in capitals", {{dialog, "", "ROCK", "Rename"}}, untouched},
         {"cancelled", {{dialog, "", "Metal", "Cancel"}}, untouched}},
        [](Rig& rig, NamingCase const& c) {
            walkMenu(*rig.editor, {"My Presets", c.bankMenu}, "Rename Bank");
        });
}

TEST_F(EditorPresetMenuTest, AddNewBankStoresTheCurrentSettingsInANewBankFileInsideThePresetsFolder)
{
    char const* const dialog = "Save Preset in new Bank";
    run({{"a new name",
          {{dialog, "", "Metal", "Save"}},
          "Metal: Beta; " + untouched,
          {"Metal.bank", "Rock.bank", "Spare.bank"},
          "Metal"},
         {"with ../", refusedThenCancelled(dialog, "../Escape", "Save", refusedBankName("../Escape")), untouched},
         {"with /", refusedThenCancelled(dialog, "a/b", "Save", refusedBankName("a/b")), untouched},
         {"empty", refusedThenCancelled(dialog, " ", "Save", "Bank name cannot be empty."), untouched},
         {"an existing bank's name",
          refusedThenCancelled(
              dialog, "ROCK", "Save",
              "A Bank named 'ROCK' already exists, please delete it and try again or choose another name."),
          untouched},
         {"the reserved name",
          refusedThenCancelled(dialog, "my favorites", "Save",
                               "'my favorites' is a reserved name, please choose another one."),
          untouched},
         {"cancelled", {{dialog, "", "Metal", "Cancel"}}, untouched}},
        [](Rig& rig, NamingCase const&) { walkMenu(*rig.editor, {"My Presets"}, "Add new Bank..."); });
}

TEST_F(EditorPresetMenuTest, AddNewPresetStoresTheCurrentSettingsInTheBankWhoseMenuItWasChosenIn)
{
    char const* const dialog = "Save Preset";
    char const* const overwrite =
        "A Preset named 'gamma' already exists in the selected Bank 'Rock'.\n\nDo you want to overwrite it?";
    run({{"a new name",
          {{dialog, "", "Delta", "Save"}},
          "Rock: Alpha, Beta, Delta, Gamma; Spare: One",
          bothBanks,
          "Rock",
          "Delta"},
         {"into Spare",
          {{dialog, "", "Two", "Save"}},
          "Rock: Alpha, Beta, Gamma; Spare: One, Two",
          bothBanks,
          "Spare",
          "Two",
          "Spare"},
         {"with ../",
          {{dialog, "", "../Escape", "Save"}},
          "Rock: ../Escape, Alpha, Beta, Gamma; Spare: One",
          bothBanks,
          "Rock",
          "../Escape"},
         {"with /",
          {{dialog, "", "a/b", "Save"}},
          "Rock: a/b, Alpha, Beta, Gamma; Spare: One",
          bothBanks,
          "Rock",
          "a/b"},
         {"empty", refusedThenCancelled(dialog, "", "Save", "Preset name cannot be empty."), untouched},
         {"an existing name, not replaced",
          {{dialog, "", "gamma", "Save"}, {"Warning", overwrite, none, "No"}, {dialog, "", none, "Cancel"}},
          untouched},
         {"an existing name, replaced",
          {{dialog, "", "gamma", "Save"}, {"Warning", overwrite, none, "Yes"}},
          "Rock: Alpha, Beta, gamma; Spare: One",
          bothBanks,
          "Rock",
          "gamma"},
         {"cancelled", {{dialog, "", "Delta", "Cancel"}}, untouched}},
        [](Rig& rig, NamingCase const& c) {
            walkMenu(*rig.editor, {"My Presets", c.bankMenu}, "Add new Preset...");
        });
}

//==================================================================================================
// The routing selector and its lock in the header

namespace
{
/** The columns of a render, in its parent's coordinates, where some pixel is brighter (sum of the
    three channels) than the threshold: {first, last}, or {-1, -1}. */
juce::Range<int> brightColumns(juce::Component& component, int threshold)
{
    juce::Image const image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
        {
            juce::Colour const c = image.getPixelAt(x, y);
            if (c.getRed() + c.getGreen() + c.getBlue() > threshold)
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    int const left = component.getX();
    return first < 0 ? juce::Range<int>(-1, -1) : juce::Range<int>(left + first, left + last);
}
} // namespace

TEST_F(EditorPresetMenuTest, TheRoutingTextEndsClearOfTheLockThatSitsInTheSelectorsRightEnd)
{
    Rig rig;
    Editor& editor = *rig.editor;
    for (float const scale : {1.0f, 2.0f})
        for (int const id : {1, 2, 3})
            for (bool const locked : {false, true})
            {
                SCOPED_TRACE(juce::String(scale) + " " + juce::String(id) + (locked ? " locked" : " open"));
                editor.setSize(juce::roundToInt(1600 * scale), juce::roundToInt(900 * scale));
                editor.getRoutingSelector().setSelectedId(id, juce::dontSendNotification);
                editor.getRoutingLockButton().setToggleState(locked, juce::dontSendNotification);
                juce::Rectangle<int> const selector = editor.getRoutingSelector().getBounds();
                juce::Rectangle<int> const lock = editor.getRoutingLockButton().getBounds();
                // Where the window puts them: the lock inside the selector's right end.
                EXPECT_TRUE(selector.contains(lock));
                EXPECT_EQ(lock.getCentre(),
                          juce::Point<int>(juce::roundToInt(1406 * scale), juce::roundToInt(40 * scale)));
                // The text is near white on the dark box; the lock's picture anything above the dark.
                juce::Range<int> const text = brightColumns(editor.getRoutingSelector(), 450);
                juce::Range<int> const picture = brightColumns(editor.getRoutingLockButton(), 120);
                ASSERT_GE(text.getStart(), 0);
                ASSERT_GE(picture.getStart(), 0);
                EXPECT_GE(picture.getStart() - text.getEnd() - 1, 2) << "clear columns between the text and the lock";
                EXPECT_GE(picture.getStart(), lock.getX()); // all of the picture shows within the button
                EXPECT_LE(picture.getEnd(), lock.getRight() - 1);
            }
    // For review: the routing corner of the header at the design size, open and locked.
    editor.setSize(1600, 900);
    editor.getRoutingSelector().setSelectedId(2, juce::dontSendNotification);
    for (bool const locked : {false, true})
    {
        editor.getRoutingLockButton().setToggleState(locked, juce::dontSendNotification);
        juce::Image const header =
            SarvikTestSupport::render(editor).getClippedImage({1200, 0, 400, Editor::headerHeight});
        EXPECT_TRUE(
            SarvikTestSupport::writeSnapshot("EditorPresetMenu", locked ? "routing_locked" : "routing_open", header));
    }
}
