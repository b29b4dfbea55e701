// The MIDI assignments pop-up and its binding tables on the real application and window: the
// rows each binding set gives (placeholders, tap rows, sorting, removal), range edits that reach
// only their own binding, a learn started from a row and completed by a control change played
// through the blocks (in the concurrency test), and the import and export of the global bindings through a scripted file
// chooser (bad files refused whole, the imported bindings kept by the next application). Writes
// snapshots of both views, the empty global view and the menu. Needs a display (xvfb-run -a).

#include "Source/graphics/popups/MidiSettingsComponent.h"

#include "Source/PluginProperties.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/MidiSettingsFixtures.h"
#include "Source/tests/support/ScriptedFileChooser.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Popup = MidiSettingsComponent;
using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;
using Tavrel::MidiBinding;
using Tavrel::MidiLearnHandler;
using Tavrel::MidiMessageType;
using Tavrel::Variant;
using namespace SarvikTestSupport::Midi;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_midi_settings_popup_test_");

class MidiSettingsPopupTest : public SarvikTestSupport::WindowTest
{};
} // namespace

// Each case gets a fresh application, sets its bindings straight on the handler, loads one of four
// tables, may act on it, and compares the table's whole text. Extra, missing or misplaced rows
// therefore all fail.
TEST_F(MidiSettingsPopupTest, TheTablesShowTheRowsOfTheirSet)
{
    // The values index the tables array in the loop below, so both must keep the same order.
    enum Table
    {
        globalParameters,
        globalSpecial,
        presetParameters,
        presetSpecial
    };
    struct Case
    {
        char const* name;
        std::function<void(MidiLearnHandler&)> bindings;
        Table table;
        /** Done to the table after loading (may be empty). */
        std::function<void(MidiSettingsTableCommons::BindingsTable&)> action;
        // The expected table as describe writes it: cells joined by " | ", rows by "; ". A remove
        // button that is switched off reads "[x off]", as on the placeholder rows.
        char const* rows;
    };
    auto const nothing = [](MidiLearnHandler&) {};
    // Makes an action that sorts by a column, 1 for the name and 2 for the message. The arguments
    // are captured by value because the returned function runs long after this call has ended.
    auto const sortBy = [](int column, bool forwards) {
        return [column, forwards](MidiSettingsTableCommons::BindingsTable& table) {
            table.sortOrderChanged(column, forwards);
        };
    };
    // Two of these targets have placeholders and the metronome has none, so the table shows five
    // rows: three bound ones and the two placeholders left, Preset - Previous and Tap Tempo.
    auto const threeSpecials = [](MidiLearnHandler& h) {
        bind(h, Scope::Global, Special::TunerShowHide, CC, 10);
        bind(h, Scope::Global, Special::PresetNext, CC, 7);
        bind(h, Scope::Global, Special::MetronomeOnOff, PC, 2);
    };
    // Makes an action that presses the remove button of the first row found under the name. An
    // ASSERT in here leaves just the action; the test goes on to compare the rows.
    auto const clickRemove = [](char const* rowName) {
        return [rowName](MidiSettingsTableCommons::BindingsTable& table) {
            int const row = findRow(table, rowName);
            ASSERT_GE(row, 0) << rowName;
            // The remove button sits in the last visible column. Its number is taken from the
            // header because parameter tables have five columns and special tables four.
            auto* remove =
                dynamic_cast<juce::Button*>(table.getCellComponent(table.getHeader().getNumColumns(true), row));
            ASSERT_NE(remove, nullptr);
            remove->triggerClick();
            // The click is handled later, so this waits for either outcome: the row turns back
            // into a placeholder, or no row of that name is left. A wait that runs out shows up in
            // the comparison of rows.
            pumpUntil([&] { return findRow(table, rowName, "Assign...") >= 0 || findRow(table, rowName) < 0; });
        };
    };
    char const* const placeholders =
        "Preset - Next | Assign... |  - | [x off]; Preset - Previous | Assign... |  - | [x off]; "
        "Tap Tempo | Assign... |  - | [x off]; Tuner - Show/Hide | Assign... |  - | [x off]";
    std::vector<Case> const cases{
        {"an empty global set: no parameter rows", nothing, globalParameters, {}, ""},
        {"an empty global set: the four placeholders, in name order", nothing, globalSpecial, {}, placeholders},
        {"a preset set shows no placeholders", nothing, presetSpecial, {}, ""},
        {"a preset special binding shows in the preset set only",
         [](MidiLearnHandler& h) { bind(h, Scope::Preset, Special::TunerShowHide, CC, 5); },
         presetSpecial,
         {},
         "Tuner - Show/Hide | CC # 5 |  - | [x]"},
        // Rows of one name are equal to the sort, which is not stable: the order is the sort's.
        {"a CC and a PC row for one parameter; a module's parameter joined by a colon",
         [](MidiLearnHandler& h) {
             // One parameter may have a CC and a PC binding at once. They stay separate rows, and
             // the PC row keeps the default range of 0 to 1.
             bind(h, Scope::Global, 7, CC, 7, 0.25f, 0.75f);
             bind(h, Scope::Global, 7, PC, 3);
         },
         globalParameters,
         {},
         "Comp: Threshold | PC # 3 | 0.00 | 1.00 | [x]; Comp: Threshold | CC # 7 | 0.25 | 0.75 | [x]"},
        {"parameters in ascending name order, special targets left out",
         [](MidiLearnHandler& h) {
             // Bound in the reverse of name order, so the expected rows prove that the table sorts
             // them. The tap tempo binding belongs to the special table and must not appear here.
             bind(h, Scope::Global, 19, CC, 1);
             bind(h, Scope::Global, 1, CC, 2);
             bind(h, Scope::Global, Special::TapTempo, CC, 3);
         },
         globalParameters,
         {},
         "Noise Gate Threshold | CC # 2 | 0.00 | 1.00 | [x]; Scream: Drive | CC # 1 | 0.00 | 1.00 | [x]"},
        {"a tap binding: [TAP] after the name, no range",
         [](MidiLearnHandler& h) { bind(h, Scope::Preset, 19, CC, 9, 100.0f, 2000.0f, Variant(), true); },
         presetParameters,
         {},
         "Scream: Drive [TAP] | CC # 9 | - | - | [x]"},
        {"the preset table leaves out the global bindings",
         [](MidiLearnHandler& h) {
             // The two scopes hold different parameters, so a row that leaks in from the global
             // set would be seen by its name.
             bind(h, Scope::Global, 19, CC, 9);
             bind(h, Scope::Preset, 1, PC, 4);
         },
         presetParameters,
         {},
         "Noise Gate Threshold | PC # 4 | 0.00 | 1.00 | [x]"},
        {"special rows by name", threeSpecials, globalSpecial, sortBy(1, true),
         "Metronome - On/Off | PC # 2 |  - | [x]; Preset - Next | CC # 7 |  - | [x]; Preset - Previous | Assign... |  "
         "- | [x off]; "
         "Tap Tempo | Assign... |  - | [x off]; Tuner - Show/Hide | CC # 10 |  - | [x]"},
        {"special rows by name, reversed", threeSpecials, globalSpecial, sortBy(1, false),
         "Tuner - Show/Hide | CC # 10 |  - | [x]; Tap Tempo | Assign... |  - | [x off]; Preset - Previous | Assign... "
         "|  - | [x off]; "
         "Preset - Next | CC # 7 |  - | [x]; Metronome - On/Off | PC # 2 |  - | [x]"},
        {"special rows by message text: CC # 10 before CC # 7, CC before PC",
         [](MidiLearnHandler& h) {
             // The sort compares text and not numbers: "CC # 10" comes before "CC # 100", and both
             // before "CC # 7", as the character 1 is below 7. All four placeholder targets are
             // bound, so no "Assign..." row takes part.
             bind(h, Scope::Global, Special::TunerShowHide, CC, 7);
             bind(h, Scope::Global, Special::PresetNext, CC, 10);
             bind(h, Scope::Global, Special::PresetPrevious, PC, 1);
             bind(h, Scope::Global, Special::TapTempo, CC, 100);
         },
         globalSpecial, sortBy(2, true),
         "Preset - Next | CC # 10 |  - | [x]; Tap Tempo | CC # 100 |  - | [x]; Tuner - Show/Hide | CC # 7 |  - | [x]; "
         "Preset - Previous | PC # 1 |  - | [x]"},
        {"special rows by message text, reversed",
         [](MidiLearnHandler& h) {
             // The same bindings as in the case before. With four different messages there are no
             // ties, so the result has to be its exact reverse.
             bind(h, Scope::Global, Special::TunerShowHide, CC, 7);
             bind(h, Scope::Global, Special::PresetNext, CC, 10);
             bind(h, Scope::Global, Special::PresetPrevious, PC, 1);
             bind(h, Scope::Global, Special::TapTempo, CC, 100);
         },
         globalSpecial, sortBy(2, false),
         "Preset - Previous | PC # 1 |  - | [x]; Tuner - Show/Hide | CC # 7 |  - | [x]; Tap Tempo | CC # 100 |  - | "
         "[x]; "
         "Preset - Next | CC # 10 |  - | [x]"},
        {"user-selected presets: bank and preset joined, \" -\" when either is missing",
         [](MidiLearnHandler& h) {
             // Two bindings of the same target are both kept as rows. The second has a bank but no
             // preset, which must give " -" and not half a name. In text order CC 20 and 21 fall
             // between CC 2 and CC 3.
             bind(h, Scope::Global, Special::PresetUserSelected, CC, 20, 0.0f, 1.0f, userPreset("Factory", "Clean"));
             bind(h, Scope::Global, Special::PresetUserSelected, CC, 21, 0.0f, 1.0f, userPreset("Factory", nullptr));
             bind(h, Scope::Global, Special::PresetNext, CC, 1);
             bind(h, Scope::Global, Special::PresetPrevious, CC, 2);
             bind(h, Scope::Global, Special::TunerShowHide, CC, 3);
             bind(h, Scope::Global, Special::TapTempo, CC, 4);
         },
         globalSpecial, sortBy(2, true),
         "Preset - Next | CC # 1 |  - | [x]; Preset - Previous | CC # 2 |  - | [x]; "
         "Preset - User selected | CC # 20 | Factory : Clean | [x]; Preset - User selected | CC # 21 |  - | [x]; "
         "Tuner - Show/Hide | CC # 3 |  - | [x]; Tap Tempo | CC # 4 |  - | [x]"},
        {"removing a special binding brings its placeholder back",
         [](MidiLearnHandler& h) { bind(h, Scope::Global, Special::TunerShowHide, CC, 10); }, globalSpecial,
         clickRemove("Tuner - Show/Hide"), placeholders},
        {"removing a special binding without a placeholder removes its row",
         [](MidiLearnHandler& h) { bind(h, Scope::Global, Special::MetronomeOnOff, CC, 11); }, globalSpecial,
         clickRemove("Metronome - On/Off"), placeholders},
        {"removing a parameter binding removes its row at once",
         [](MidiLearnHandler& h) {
             // Both parameters listen to CC 9, so a removal that matched the message alone would
             // take the second row as well.
             bind(h, Scope::Preset, 19, CC, 9);
             bind(h, Scope::Preset, 1, CC, 9);
         },
         presetParameters, clickRemove("Scream: Drive"), "Noise Gate Threshold | CC # 9 | 0.00 | 1.00 | [x]"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Presets left by an earlier case could bring bindings of their own, so the folder is
        // emptied before the application is made.
        SarvikTestSupport::emptyPresetsFolder();
        MidiRig rig;
        rig.open();
        c.bindings(rig.handler());
        // The fourth table is built by the test itself, for the preset set; the other three belong
        // to the pop-up.
        MidiSettingsSpecialBindingsTableListBox presetSpecialTable(*rig.app, false, 860, 280);
        rig.show();
        Popup& popup = rig.popup();
        if (c.table == presetParameters)
            popup.showPresetView();
        // In the order of the Table enum, which is used as the index.
        MidiSettingsTableCommons::BindingsTable* const tables[] = {
            &popup.getGlobalBindingsTable(), &popup.getSpecialBindingsTable(), &popup.getPresetBindingsTable(),
            &presetSpecialTable};
        MidiSettingsTableCommons::BindingsTable& table = *tables[c.table];
        // Loaded before the action, so that a sort or a click works on the rows of this case's
        // bindings.
        table.refreshContent();
        if (c.action)
            c.action(table);
        EXPECT_EQ(describe(table), juce::String(c.rows));
        // The count the list box asks for must agree with the rows the table holds.
        EXPECT_EQ(table.getNumRows(), table.getRows().size());
    }
}

// One parameter gets two bindings that differ only in their message. An edit that looked its
// binding up by parameter alone would change the wrong one in the PC cases, so both bindings and
// both ends of the range are checked after each edit.
TEST_F(MidiSettingsPopupTest, ARangeEditChangesOnlyItsRowsBinding)
{
    enum How
    {
        drag,
        typed
    };
    struct Case
    {
        char const* name;
        Scope::Value scope;
        // The message type of the row that is edited; the other type's binding must stay as it
        // was.
        MidiMessageType::Value row;
        int column; // 3 min, 4 max
        How how;
    };
    std::vector<Case> const cases{
        {"dragging the CC row's minimum", Scope::Global, CC, 3, drag},
        {"dragging the PC row's minimum", Scope::Global, PC, 3, drag},
        {"dragging the PC row's maximum", Scope::Global, PC, 4, drag},
        {"dragging a preset PC row's maximum", Scope::Preset, PC, 4, drag},
        {"dragging a preset CC row's minimum", Scope::Preset, CC, 3, drag},
        {"a minimum typed into the PC row's box", Scope::Global, PC, 3, typed},
        {"a maximum typed into a preset PC row's box", Scope::Preset, PC, 4, typed},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SarvikTestSupport::emptyPresetsFolder();
        MidiRig rig;
        rig.open();
        // One parameter with a CC and a PC binding in the scope (CC first, as the old rule finds it).
        bind(rig.handler(), c.scope, 7, CC, 7);
        // Neither binding gives a range, so both start at 0 to 1. The checks below count on that
        // for the values that must not move.
        bind(rig.handler(), c.scope, 7, PC, 3);
        rig.show();
        if (c.scope == Scope::Preset)
            rig.popup().showPresetView();
        MidiSettingsTableListBox& table =
            c.scope == Scope::Global ? rig.popup().getGlobalBindingsTable() : rig.popup().getPresetBindingsTable();
        // Both rows carry the same name, so the message text is needed to tell them apart.
        int const row = findRow(table, "Comp: Threshold", c.row == CC ? "CC # 7" : "PC # 3");
        ASSERT_GE(row, 0);
        auto* slider = dynamic_cast<MidiSettingsTableCommons::MidiValueSlider*>(table.getCellComponent(c.column, row));
        ASSERT_NE(slider, nullptr);
        bool const max = c.column == 4;
        float expected = 0.0f;
        if (c.how == drag)
        {
            // The drag starts where the thumb stands: a maximum goes from 1.0 down to 0.6, a
            // minimum from 0.0 up to 0.3. Either way the range stays the right way round.
            double const to = max ? 0.6 : 0.3;
            dragSlider(*slider, max ? 1.0 : 0.0, to);
            // A drag moves by whole pixels and may miss the target slightly. The value reached is
            // what the binding is compared with, and it only has to lie within 0.02 of the target.
            expected = static_cast<float>(slider->getValue());
            EXPECT_NEAR(expected, to, 0.02);
        }
        else
        {
            auto* box = dynamic_cast<juce::Label*>(slider->getChildComponent(0));
            // The value box need not be the first child, so the other children are searched until
            // a label turns up.
            for (int i = 0; box == nullptr && i < slider->getNumChildComponents(); ++i)
                box = dynamic_cast<juce::Label*>(slider->getChildComponent(i));
            ASSERT_NE(box, nullptr) << "the slider's value box";
            // The synchronous notification runs the slider's listeners within this call, so the
            // value can be read on the next line without pumping messages.
            box->setText(max ? "0.42" : "0.37", juce::sendNotificationSync);
            expected = max ? 0.42f : 0.37f;
            EXPECT_NEAR(slider->getValue(), expected, 1e-6);
        }
        // In the case that drags the PC row's minimum, for example, the PC binding must have a
        // minimum near 0.3 while the CC binding keeps 0; both maximums must still be 1.
        for (auto const type : {CC, PC})
        {
            // The numbers are those bound above: 7 for the CC and 3 for the PC.
            auto const b = rig.binding(c.scope, type, 7, type == CC ? 7 : 3);
            ASSERT_TRUE(b.has_value());
            bool const edited = type == c.row;
            EXPECT_FLOAT_EQ(max ? b->max : b->min, edited ? expected : (max ? 1.0f : 0.0f))
                << (type == CC ? "CC" : "PC");
            EXPECT_FLOAT_EQ(max ? b->min : b->max, max ? 0.0f : 1.0f) << "the other end stays";
        }
        if (c.scope == Scope::Global)
        {
            // The global file has the edit: a new application reads it back.
            rig.restart();
            auto const b = rig.binding(c.scope, c.row, 7, c.row == CC ? 7 : 3);
            ASSERT_TRUE(b.has_value());
            // The value has been written to the file and read back, so a small rounding difference
            // is allowed.
            EXPECT_NEAR(max ? b->max : b->min, expected, 1e-5) << "after a restart";
        }
    }
}

// Follows one pop-up through both views, with real mouse clicks on the tabs. Each step relies on
// the view the step before has left.
TEST_F(MidiSettingsPopupTest, TheTabsSwitchTheViewsAndTheSelectedTabCannotBeSwitchedOff)
{
    MidiRig rig;
    rig.open();
    rig.show();
    Popup& popup = rig.popup();
    juce::ComponentPeer* const peer = rig.editor->getPeer();
    ASSERT_NE(peer, nullptr);
    // Clicks the middle of a component by way of the window's peer, so the click takes the same
    // path as a user's. The point is converted to the editor's coordinates first, and the messages
    // are pumped so that the click has been handled on return.
    auto const click = [&](juce::Component& c) {
        SarvikTestSupport::clickThroughPeer(
            *peer, rig.editor->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat(), {});
        pumpFor(30);
    };
    EXPECT_TRUE(popup.isGlobalViewShown()) << "the global view first";
    EXPECT_TRUE(popup.getGlobalBindingsTable().isVisible() && popup.getSpecialBindingsTable().isVisible());
    EXPECT_FALSE(popup.getPresetBindingsTable().isVisible() || popup.getPresetNote().isVisible());
    EXPECT_TRUE(popup.getMenuButton().isEnabled());

    // A plain toggle button would go off with this second click and leave no tab selected.
    click(popup.getGlobalTab());
    EXPECT_TRUE(popup.isGlobalViewShown()) << "the selected tab takes no click";
    EXPECT_TRUE(popup.getGlobalTab().getToggleState());

    click(popup.getPresetTab());
    EXPECT_FALSE(popup.isGlobalViewShown());
    EXPECT_TRUE(popup.getPresetTab().getToggleState());
    EXPECT_TRUE(popup.getPresetBindingsTable().isVisible() && popup.getPresetNote().isVisible());
    EXPECT_FALSE(popup.getGlobalBindingsTable().isVisible() || popup.getSpecialBindingsTable().isVisible());
    // Import and export work on the global bindings, so the menu is out of reach while the preset
    // view shows; the lower alpha makes that visible.
    EXPECT_FALSE(popup.getMenuButton().isEnabled());
    EXPECT_NEAR(popup.getMenuButton().getAlpha(), 0.4f, 0.01f);
    click(popup.getPresetTab());
    EXPECT_FALSE(popup.isGlobalViewShown()) << "nor does the other once selected";

    // Closed and reopened, the view stays.
    popup.setVisible(false);
    // The same component is shown again, not a new one, which is why the reference and the chosen
    // view still hold.
    rig.show();
    EXPECT_FALSE(popup.isGlobalViewShown());
    click(popup.getGlobalTab());
    EXPECT_TRUE(popup.isGlobalViewShown());
    EXPECT_TRUE(popup.getMenuButton().isEnabled());
    EXPECT_NEAR(popup.getMenuButton().getAlpha(), 1.0f, 0.01f);

    // The menu offers import and export.
    EXPECT_EQ(SarvikTestSupport::describe(popup.createMenu()), "Import... #1; Export... #2");
}

// The binding is set on the handler while the pop-up is hidden, and no refresh is asked for.
// Showing the pop-up again must reload its tables by itself.
TEST_F(MidiSettingsPopupTest, OpeningShowsBindingsLearnedWhileItWasClosed)
{
    MidiRig rig;
    rig.open();
    rig.show();
    EXPECT_EQ(rig.popup().getGlobalBindingsTable().getNumRows(), 0);
    rig.popup().setVisible(false);
    bind(rig.handler(), Scope::Global, 19, CC, 12);
    rig.show();
    EXPECT_EQ(describe(rig.popup().getGlobalBindingsTable()), "Scream: Drive | CC # 12 | 0.00 | 1.00 | [x]");
}

namespace
{
// Asks the plugin's own properties for the path, so the tests look at the very file the
// application reads and writes.
juce::File globalBindingsFile()
{
    return Tavrel::Singleton<PluginProperties const>::getInstance().getGlobalMidiBindingsFile().toJuceFile();
}

/** A folder for the files the tests import and export, emptied for each test. */
juce::File exchangeFolder()
{
    // Beside the presets folder and not in it, so the exchanged files are not taken for presets.
    juce::File const folder = SarvikTestSupport::presetsFolder().getParentDirectory().getChildFile("Exchange");
    // Everything in the folder goes, so a test should call this once, before it makes any files,
    // and keep the result.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

// Exports a parameter and a special binding, changes the set, imports the file and compares the
// full text of the bindings. The same comparison after a restart shows that the import was also
// saved.
TEST_F(MidiSettingsPopupTest, ExportThenImportGivesTheSameBindingsAndANewApplicationKeepsThem)
{
    SarvikTestSupport::ScriptedFileChooser chooser;
    // Declared after the chooser, so it is destroyed first and the override ends while the chooser
    // still exists.
    FileChooserService::ScopedOverride const useChooser(chooser);
    RecordedBoxes boxes;
    juce::File const exported = exchangeFolder().getChildFile("Mine.vqmb");
    MidiRig rig;
    rig.open();
    bind(rig.handler(), Scope::Global, 19, CC, 12, 0.2f, 0.9f);
    bind(rig.handler(), Scope::Global, Special::TunerShowHide, PC, 5);
    // The text of the whole set, range and message types included, is the yardstick for the import
    // and the restart below.
    juce::String const mine = bindingsText(rig.handler());
    rig.show();
    Popup& popup = rig.popup();

    popup.menuItemChosen(Popup::exportItem);
    ASSERT_TRUE(chooser.isOpen());
    // A copy, because the import below adds another request to the list and could move its
    // elements.
    FileChooserService::Request const saving = chooser.requests.back();
    EXPECT_EQ(saving.title, "Save Global MIDI Bindings to file...");
    EXPECT_TRUE(saving.save);
    EXPECT_EQ(saving.wildcard, "*.vqmb");
    EXPECT_EQ(saving.start, globalBindingsFile().getParentDirectory());
    // The export is done within this call: the file is looked for right after it, with no messages
    // pumped in between.
    ASSERT_TRUE(chooser.answer(exported));
    ASSERT_TRUE(exported.existsAsFile());
    EXPECT_TRUE(boxes.boxes.empty()) << "a successful export shows nothing";

    // Other bindings replace them; the import brings the exported ones back, whole.
    rig.handler().removeGlobalBinding(19, {CC, 12});
    // Now one exported binding is missing and one is there that was not exported. The import has
    // to bring back the first and drop the second, so merging the file into the set would fail the
    // comparison.
    bind(rig.handler(), Scope::Global, 1, PC, 4);
    // Without this difference the comparison after the import would pass even if the import did
    // nothing.
    ASSERT_NE(bindingsText(rig.handler()), mine);
    popup.menuItemChosen(Popup::importItem);
    ASSERT_TRUE(chooser.isOpen());
    FileChooserService::Request const opening = chooser.requests.back();
    EXPECT_EQ(opening.title, "Select a Global MIDI Bindings file to import...");
    EXPECT_FALSE(opening.save);
    EXPECT_EQ(opening.wildcard, "*.vqmb");
    EXPECT_EQ(opening.start, globalBindingsFile().getParentDirectory());
    ASSERT_TRUE(chooser.answer(exported));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(bindingsText(rig.handler()), mine);
    EXPECT_EQ(describe(popup.getGlobalBindingsTable()), "Scream: Drive | CC # 12 | 0.20 | 0.90 | [x]")
        << "the tables reload";
    // The special table reloads too, not only the parameter table.
    EXPECT_GE(findRow(popup.getSpecialBindingsTable(), "Tuner - Show/Hide", "PC # 5"), 0);

    // The global file has them: the next start too.
    rig.restart();
    EXPECT_EQ(bindingsText(rig.handler()), mine);
}

// Every case feeds one bad file to the same running application, then checks the error box, the
// bindings, the global file and both tables against their state before the loop. As no case may
// change anything, the cases need no reset in between.
TEST_F(MidiSettingsPopupTest, ABadImportShowsItsErrorAndChangesNothing)
{
    SarvikTestSupport::ScriptedFileChooser chooser;
    FileChooserService::ScopedOverride const useChooser(chooser);
    juce::File const folder = exchangeFolder();
    struct Case
    {
        char const* name;
        /** Makes the file to import (it may be anything, or nothing). */
        std::function<juce::File()> make;
        // Compared whole, so the cases also tell apart a file that cannot be used, one that is too
        // large and one that does not exist.
        juce::String message;
    };
    juce::String const invalid = "The selected file doesn't contain valid MIDI bindings data";
    // Returns a maker that writes the content when it is run. The name and content are copied,
    // since the string passed in is a temporary; the folder is held by reference and outlives the
    // cases.
    auto const text = [&folder](char const* name, std::string const& content) {
        return [&folder, name, content] {
            juce::File const file = folder.getChildFile(name);
            // Written without a byte order mark and with plain line ends, so the file holds just
            // the given text.
            file.replaceWithText(juce::String::fromUTF8(content.c_str()), false, false, "\n");
            return file;
        };
    };
    // The entries run from unreadable text through wrong types to wrong values. In the unknown
    // target case the first entry is good, and it must not be taken while the second is refused.
    // MIDI program numbers end at 127, so 200 is out of range.
    std::vector<Case> const cases{
        {"not JSON", text("text.vqmb", "these are not bindings"), invalid},
        {"an array at the top", text("array.vqmb", "[ 1, 2 ]"), invalid},
        {"CC of the wrong type", text("cctype.vqmb", "{ \"CC\" : 5 }"), invalid},
        {"a limit of the wrong type",
         text("limit.vqmb", "{ \"CC\" : [ { \"7\" : \"Gain\", \"Min\" : \"low\", \"Max\" : 1 } ] }"), invalid},
        {"an unknown target beside a good one",
         text("target.vqmb", "{ \"CC\" : [ { \"7\" : \"Tuner - Show/Hide\", \"Min\" : 0, \"Max\" : 1 },"
                             " { \"8\" : \"No Such Thing\", \"Min\" : 0, \"Max\" : 1 } ] }"),
         invalid},
        {"a number above 127",
         text("number.vqmb", "{ \"PC\" : [ { \"200\" : \"Tuner - Show/Hide\", \"Min\" : 0, \"Max\" : 1 } ] }"),
         invalid},
        {"too large",
         [&folder] {
             juce::File const file = folder.getChildFile("large.vqmb");
             juce::FileOutputStream out(file);
             // One byte over the limit, the smallest size that must be refused. The stream is
             // closed as the function returns, so the file is complete before the import opens it.
             out.writeRepeatedByte(' ', static_cast<size_t>(Tavrel::MidiBindingsJSON::maximumFileSize + 1));
             return file;
         },
         "File is too large for MIDI bindings: " + folder.getChildFile("large.vqmb").getFullPathName()},
        {"a directory",
         [&folder] {
             // A folder with the right extension: it exists, so it must get the message for
             // invalid data and not the one for a missing file.
             juce::File const dir = folder.getChildFile("Folder.vqmb");
             dir.createDirectory();
             return dir;
         },
         invalid},
        {"a file that is gone", [&folder] { return folder.getChildFile("gone.vqmb"); },
         "File does not exist: " + folder.getChildFile("gone.vqmb").getFullPathName()},
    };
    MidiRig rig;
    rig.open();
    // The set must not be empty at the start, or an import that cleared it before failing would go
    // unnoticed.
    bind(rig.handler(), Scope::Global, 19, CC, 12);
    bind(rig.handler(), Scope::Global, Special::PresetNext, CC, 1);
    rig.show();
    Popup& popup = rig.popup();
    juce::String const before = bindingsText(rig.handler());
    juce::String const fileBefore = globalBindingsFile().loadFileAsString();
    juce::String const globalRows = describe(popup.getGlobalBindingsTable());
    juce::String const specialRows = describe(popup.getSpecialBindingsTable());
    // Two empty strings would compare equal, so the file must have content for the check in the
    // loop to mean anything.
    ASSERT_FALSE(fileBefore.isEmpty());
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // New for each case, so the count of one box below belongs to this import alone.
        RecordedBoxes boxes;
        juce::File const file = c.make();
        popup.menuItemChosen(Popup::importItem);
        ASSERT_TRUE(chooser.answer(file));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        AlertHelper::Box const& box = boxes.boxes.front();
        EXPECT_EQ(box.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ(box.title, "Error");
        EXPECT_EQ(box.message, c.message);
        EXPECT_EQ(box.buttons, juce::StringArray("OK"));
        EXPECT_EQ(bindingsText(rig.handler()), before);
        EXPECT_EQ(globalBindingsFile().loadFileAsString(), fileBefore);
        EXPECT_EQ(describe(popup.getGlobalBindingsTable()), globalRows);
        EXPECT_EQ(describe(popup.getSpecialBindingsTable()), specialRows);
    }

    // Cancelled choosers change nothing and show nothing.
    RecordedBoxes boxes;
    for (int item : {Popup::importItem, Popup::exportItem})
    {
        popup.menuItemChosen(item);
        ASSERT_TRUE(chooser.cancel());
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(bindingsText(rig.handler()), before);
    EXPECT_EQ(globalBindingsFile().loadFileAsString(), fileBefore);
    // Seven of the nine cases write a file. The folder case is not counted among files and the
    // last case makes nothing, so an eighth file could come only from an export.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*"), 7) << "the cases' files, nothing exported";
}

// Makes writing fail in two places, at the export target and at the global file. The failed export
// must leave the existing file alone, while the import keeps its bindings in memory even though
// they cannot be saved.
TEST_F(MidiSettingsPopupTest, WriteFailuresShowTheHandlersError)
{
    SarvikTestSupport::ScriptedFileChooser chooser;
    FileChooserService::ScopedOverride const useChooser(chooser);
    juce::File const folder = exchangeFolder();
    MidiRig rig;
    rig.open();
    bind(rig.handler(), Scope::Global, 19, CC, 12);
    rig.show();
    Popup& popup = rig.popup();

    // An export whose folder is a file.
    {
        RecordedBoxes boxes;
        juce::File const notAFolder = folder.getChildFile("plain");
        ASSERT_TRUE(notAFolder.replaceWithText("x"));
        // The path runs through a regular file, so no folder can be made for it and the write has
        // to fail.
        juce::File const target = notAFolder.getChildFile("Out.vqmb");
        popup.menuItemChosen(Popup::exportItem);
        ASSERT_TRUE(chooser.answer(target));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error");
        // Only the start is compared, as the reason for the failure follows the path.
        EXPECT_TRUE(boxes.boxes[0].message.startsWith("Error writing file: " + target.getFullPathName()))
            << boxes.boxes[0].message;
        EXPECT_TRUE(boxes.boxes[0].message.contains("permission"));
        EXPECT_EQ(notAFolder.loadFileAsString(), "x");
    }

    // An import whose bindings cannot be written to the global file: they are taken (the
    // tables show them) and the failure to keep them is shown.
    juce::File const good = folder.getChildFile("Good.vqmb");
    {
        // This export goes to an ordinary path and gives the second part a good file to import.
        popup.menuItemChosen(Popup::exportItem);
        ASSERT_TRUE(chooser.answer(good));
    }
    // Taken out after the export, so the row can come back only through the import.
    rig.handler().removeGlobalBinding(19, {CC, 12});
    ASSERT_TRUE(globalBindingsFile().deleteFile());
    // Creating a file below the path also creates the missing folders, which turns the global
    // file's own path into a folder. With something inside, it cannot simply be replaced by a
    // file.
    ASSERT_TRUE(globalBindingsFile().getChildFile("blocker").create().wasOk())
        << "the global file's place is taken by a folder";
    {
        RecordedBoxes boxes;
        popup.menuItemChosen(Popup::importItem);
        ASSERT_TRUE(chooser.answer(good));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error");
        EXPECT_TRUE(boxes.boxes[0].message.startsWith("Error writing file: " + globalBindingsFile().getFullPathName()))
            << boxes.boxes[0].message;
        EXPECT_EQ(describe(popup.getGlobalBindingsTable()), "Scream: Drive | CC # 12 | 0.00 | 1.00 | [x]");
    }
    // The tests of this program share one data folder, so the blocking folder is removed to let
    // later tests write their global file.
    globalBindingsFile().deleteRecursively();
}

// The window goes while the chooser's request is still open, so the answer arrives after the
// pop-up that asked has closed. It must write no file, show no box and leave the bindings alone.
TEST_F(MidiSettingsPopupTest, AChooserStillOpenWhenTheWindowClosesDoesNothing)
{
    SarvikTestSupport::ScriptedFileChooser chooser;
    FileChooserService::ScopedOverride const useChooser(chooser);
    juce::File const folder = exchangeFolder();
    RecordedBoxes boxes;
    MidiRig rig;
    rig.open();
    bind(rig.handler(), Scope::Global, 19, CC, 12);
    juce::String const before = bindingsText(rig.handler());
    rig.show();
    rig.popup().menuItemChosen(Popup::exportItem);
    ASSERT_TRUE(chooser.isOpen());
    rig.close();
    // The result is not checked: whether the chooser still accepts an answer does not matter, only
    // that nothing comes of it.
    chooser.answer(folder.getChildFile("Late.vqmb"));
    EXPECT_FALSE(folder.getChildFile("Late.vqmb").exists());
    EXPECT_TRUE(boxes.boxes.empty());
    // Closing the rig takes the window away but not the application, so the handler can still be
    // asked.
    EXPECT_EQ(bindingsText(rig.handler()), before);
}

// Takes the pictures in an order that builds up: the empty view first, then the bound views, then
// the menu. Row counts and one pixel are checked along the way, so a picture of the wrong state
// fails the test.
TEST_F(MidiSettingsPopupTest, SnapshotsOfBothViewsTheEmptyGlobalViewAndTheMenu)
{
    MidiRig rig;
    Editor& editor = rig.open();
    // A fixed size keeps the snapshots the same from run to run.
    editor.setSize(1600, 900);
    rig.show();
    Popup& popup = rig.popup();
    // Probes of the picture: the tabs' frame line and the panel under the title.
    auto const snapshot = [&](char const* name) {
        // The editor is idled first, so that pending updates are in the picture.
        editor.idle(true);
        juce::Image const image = SarvikTestSupport::render(editor);
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("MidiSettingsPopup", name, image)) << name;
        return image;
    };
    juce::Image const empty = snapshot("global_empty");
    EXPECT_EQ(popup.getSpecialBindingsTable().getNumRows(), 4) << "the placeholders only";
    EXPECT_EQ(popup.getGlobalBindingsTable().getNumRows(), 0);
    // A point inside the pop-up, converted to the editor's coordinates because the picture is of
    // the whole editor.
    juce::Point<int> const panel = editor.getLocalPoint(&popup, juce::Point<int>(30, 40));
    EXPECT_EQ(empty.getPixelAt(panel.x, panel.y).getARGB(),
              SarvikLookAndFeelImpl::getThemeBackgroundColourPopups().getARGB())
        << "the panel's colour";

    // A mix that shows the different kinds of row: a CC with a range, a PC with the default range,
    // a tap binding, a special target and a user-selected preset, plus two in the preset scope.
    bind(rig.handler(), Scope::Global, 19, CC, 12, 0.2f, 0.9f);
    bind(rig.handler(), Scope::Global, 7, PC, 3);
    bind(rig.handler(), Scope::Global, 1, CC, 30, 120.0f, 1500.0f, Variant(), true);
    bind(rig.handler(), Scope::Global, Special::TunerShowHide, CC, 64);
    bind(rig.handler(), Scope::Global, Special::PresetUserSelected, PC, 9, 0.0f, 1.0f, userPreset("Factory", "Crunch"));
    bind(rig.handler(), Scope::Preset, 20, CC, 14, 0.1f, 0.6f);
    bind(rig.handler(), Scope::Preset, 31, PC, 2);
    // The bindings went straight to the handler while the pop-up was open, so the tables are told
    // to reload.
    popup.refreshContent();
    snapshot("global_with_bindings");
    // The three parameter bindings; the two special ones are listed in the other table.
    EXPECT_EQ(popup.getGlobalBindingsTable().getNumRows(), 3);
    popup.showPresetView();
    snapshot("preset_with_bindings");
    EXPECT_EQ(popup.getPresetBindingsTable().getNumRows(), 2);

    // The menu, opened by its button, painted as a window of its own.
    popup.showGlobalView();
    // The view was switched back first, because the menu button is disabled in the preset view.
    // The menu opens as a desktop window of its own, so a rise above this count shows that it is
    // there.
    int const windowsBefore = juce::Desktop::getInstance().getNumComponents();
    popup.getMenuButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return juce::Desktop::getInstance().getNumComponents() > windowsBefore; }))
        << "the menu opened";
    // The window opened last is taken from the end of the desktop's list.
    juce::Component* const menu =
        juce::Desktop::getInstance().getComponent(juce::Desktop::getInstance().getNumComponents() - 1);
    ASSERT_NE(menu, nullptr);
    pumpFor(100);
    EXPECT_GE(menu->getWidth(), 128);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("MidiSettingsPopup", "import_menu", SarvikTestSupport::render(*menu)));
    // Returns true only if a menu was open, so this also checks that the menu was still up when it
    // was painted.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // Lets the dismissal finish before the rig and its window are destroyed.
    pumpFor(50);
}
