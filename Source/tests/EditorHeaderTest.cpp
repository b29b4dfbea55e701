// Under test: SarvikAudioApplicationEditor.
// The editor header's commands on the desktop over the real application (run under xvfb-run -a):
// previous and next with the preset manager's questions answered, invalid selector ids, the scale
// step over a stand-in display, the tempo field and TAP, the routing selector and its lock, the
// settings and options menus, the hidden header controls, the preset menu's bank and preset
// operations on a private presets folder, and review snapshots of the header and the preset menu.

#include "Source/SarvikAudioApplicationEditor.h"

#include "Source/DesktopServices.h"
#include "Source/PluginProperties.h"
#include "Source/SarvikFavoritePresetsHandler.h"
#include "Source/SarvikPresetPersistanceManager.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/integrations/kobal/core/AudioTake.h"
#include "Source/integrations/kobal/core/AudioTrack.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Session = App::Metadata::Session;
using Tavrel::String;
using Tavrel::Variant;

// The data home with the archive, then JUCE: set up in this order, torn down in the reverse.
::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_editor_header_test_");

using SarvikTestSupport::choose;
using SarvikTestSupport::currentPresetName;
using SarvikTestSupport::describe;
using SarvikTestSupport::emptyPresetsFolder;
using SarvikTestSupport::findItem;
using SarvikTestSupport::numbered;
using SarvikTestSupport::presetsFolder;
using SarvikTestSupport::PresetSpec;
using SarvikTestSupport::pumpUntil;
using SarvikTestSupport::RecordingDesktop;
using SarvikTestSupport::subMenu;
using SarvikTestSupport::writeBank;
using Rig = SarvikTestSupport::EditorRig;

/** Answers the question the preset manager shows over the window now, as the keyboard does:
    Return for the first button (1), Escape for the last (0); false when no question shows. */
bool answer(Editor& editor, int result)
{
    // A SafePointer turns null when JUCE deletes the box. The last wait below relies on this to
    // tell that the question has closed.
    juce::Component::SafePointer<juce::AlertWindow> box;
    // The question may appear a little after the call that caused it, so the loop pumps until the
    // frontmost modal component is an alert window that shows. Modal components of another type
    // are skipped by the cast, and a timeout returns false.
    if (!pumpUntil([&] {
            box = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
            return box != nullptr && box->isShowing();
        }))
        return false;
    // The key enters through the editor's window peer, as a real key stroke does. JUCE hands it on
    // to the modal component while that one blocks the editor.
    editor.getPeer()->handleKeyPress(
        juce::KeyPress(result == 1 ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
    // Waiting until the box is gone means that a following call cannot find the same box again and
    // answer it twice.
    return pumpUntil([&] { return box == nullptr; });
}

// Closes open modal components with result 0, the result that answer() uses for Escape. It does
// not check what they are, so menus and questions are treated alike.
void dismissDialogs()
{
    // Index 0 is the frontmost component. Counting down from the highest index keeps the lower
    // indexes valid while components leave the modal stack.
    for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent(i))
            modal->exitModalState(0);
    pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
}

// The current preset is the default program of the default bank, so this index means something
// only together with getDefaultProgramBankIndex().
int currentIndex(Rig& rig)
{
    return rig.banks().getDefaultProgramBank().getDefaultProgramIndex();
}

// The names come in bank order. The tests join them with commas, so a comparison such as
// "Alpha,Gamma" checks the order as well as which presets are left.
juce::StringArray presetNames(Tavrel::ProgramBank const& bank)
{
    juce::StringArray names;
    for (int i = 0; i < bank.size(); ++i)
        names.add(bank.getProgram(i).getName().toJuceString());
    return names;
}

// Gives -1 when the metadata holds no number, which no tempo expected in these tests can equal.
double presetBpm(App& app)
{
    Variant const& bpm = app.getMetadataValue(String(App::Metadata::PresetBPM));
    // The double is asked for first so that a fraction such as 140.25 survives; another numeric
    // type is read as an int.
    return bpm.isDouble() ? bpm.doubleValue() : (bpm.isNumeric() ? bpm.intValue() : -1.0);
}

// GoogleTest runs TearDown also after a failed ASSERT has left the test body early, so a question
// still open then does not stay modal during the next test.
class EditorHeaderTest : public SarvikTestSupport::WindowTest
{
protected:
    void TearDown() override { dismissDialogs(); }
};
} // namespace

//==================================================================================================
// Previous and next

TEST_F(EditorHeaderTest, PreviousAndNextWrapAroundTheCurrentBank)
{
    {
        // The writing application lives in its own block and is destroyed before the rig builds
        // the next one, so the two do not exist side by side. The other tests that write banks
        // first follow the same order.
        App writer;
        writeBank(writer, "Five", numbered("Five", 5), false);
        // In a bank with a single preset, next and previous both lead from index 0 back to index
        // 0.
        writeBank(writer, "One", {{"Only"}}, false);
    }
    Rig rig;
    int const five = rig.bankIndex("Five");
    int const one = rig.bankIndex("One");
    Editor& editor = rig.open();
    struct Case
    {
        int bank, from;
        bool next;
        int to;
    };
    // The bank of five has the indexes 0 to 4: previous from 0 wraps to 4, next from 4 wraps to 0,
    // and from 2 the steps lead to 3 and 1. Wrapping stays inside the bank, which the check of the
    // bank index confirms.
    for (Case const c : {Case{five, 0, false, 4}, Case{five, 4, true, 0}, Case{five, 2, true, 3},
                         Case{five, 2, false, 1}, Case{one, 0, true, 0}, Case{one, 0, false, 0}})
    {
        // Each case sets its own starting preset, so the cases do not depend on where the one
        // before ended.
        rig.app->setCurrentProgram(c.bank, c.from, true);
        (c.next ? editor.getNextPresetButton() : editor.getPreviousPresetButton()).triggerClick();
        // triggerClick() posts the click to the message loop, so the step happens while this
        // pumps. The result of the wait is not used, because the expectations below report a wrong
        // index with more detail.
        pumpUntil([&] { return currentIndex(rig) == c.to; });
        EXPECT_EQ(rig.banks().getDefaultProgramBankIndex(), c.bank);
        EXPECT_EQ(currentIndex(rig), c.to) << "from " << c.from << (c.next ? " next" : " previous");
        EXPECT_EQ(editor.getPresetSelector().getText(), currentPresetName(*rig.app));
    }
    // Stepping away from a stored preset must not remove it, in contrast to a temporary one, which
    // the next test covers.
    EXPECT_EQ(rig.banks()[five].size(), 5) << "stored presets stay in their bank";
}

TEST_F(EditorHeaderTest, LeavingATemporaryPresetAsksAndRemovesItAfterTheNextOneIsCurrent)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}, {"Gamma"}}, false);
    }
    Rig rig;
    int const rock = rig.bankIndex("Rock");
    rig.app->setCurrentProgram(rock, 1, true);
    // The mark is set on the program in memory, after Beta has become current. It is what makes
    // leaving the preset ask a question.
    rig.banks()[rock].getProgram(1).setTemporary(true);
    Editor& editor = rig.open();

    // "No": the temporary preset stays current and in its bank.
    editor.showNextPreset();
    // 0 presses Escape, which is "No". Both the current preset and the bank's content are then
    // compared, since refusing must undo neither.
    ASSERT_TRUE(answer(editor, 0));
    EXPECT_EQ(currentPresetName(*rig.app), "Beta");
    EXPECT_EQ(presetNames(rig.banks()[rock]).joinIntoString(","), "Alpha,Beta,Gamma");

    // "Yes": the next preset becomes current, then the temporary one goes.
    editor.showNextPreset();
    ASSERT_TRUE(answer(editor, 1));
    EXPECT_EQ(currentPresetName(*rig.app), "Gamma");
    EXPECT_EQ(presetNames(rig.banks()[rock]).joinIntoString(","), "Alpha,Gamma");
    // Gamma stood at index 2. Removing Beta at index 1 moves it down, so the current index has to
    // follow to 1, although the preset that is current stays the same.
    EXPECT_EQ(currentIndex(rig), 1);
    EXPECT_EQ(editor.getPresetSelector().getText(), "Gamma");

    // Leaving backwards from the first preset of the bank: the last becomes current.
    rig.app->setCurrentProgram(rock, 0, true);
    // The bank now holds Alpha at 0 and Gamma at 1. Previous from 0 wraps to 1, and removing Alpha
    // afterwards moves Gamma to 0 as the bank's one remaining preset.
    rig.banks()[rock].getProgram(0).setTemporary(true);
    editor.showPreviousPreset();
    ASSERT_TRUE(answer(editor, 1));
    EXPECT_EQ(currentPresetName(*rig.app), "Gamma");
    EXPECT_EQ(presetNames(rig.banks()[rock]).joinIntoString(","), "Gamma");
}

TEST_F(EditorHeaderTest, LeavingAModifiedStoredPresetRestoresItsStoredValuesWithoutAsking)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
    }
    Rig rig;
    int const rock = rig.bankIndex("Rock");
    rig.app->setCurrentProgram(rock, 0, true);
    Tavrel::Program& alpha = rig.banks()[rock].getProgram(0);
    ASSERT_GT(alpha.getNumParameters(), 0);
    // The default value of the parameter serves as the stored value that must come back once the
    // preset has been left.
    float const stored = alpha.getParameterDefaultValue(0);
    // Picks a value on the other side of the middle, so the change is at least 0.4 whatever is
    // stored: 0.5 becomes 0.9, and 0.6 becomes 0.1. A fixed value could happen to equal the stored
    // one and change nothing.
    float const changed = stored > 0.5f ? 0.1f : 0.9f;
    alpha.setParameterValue(0, changed);
    // If the preset did not count as modified here, the final check that it is unmodified would
    // prove nothing.
    ASSERT_TRUE(alpha.isModified());
    Editor& editor = rig.open();
    editor.showNextPreset();
    // Nothing is pumped between the call and these checks, so for a stored preset the change has
    // to be complete when showNextPreset() returns.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0)
        << "a stored preset is left without a question";
    EXPECT_EQ(currentPresetName(*rig.app), "Beta");
    // The preset is fetched from the bank again and its value is compared with the stored one, so
    // the changed value, 0.1 or 0.9, must be gone and not merely hidden by the change to Beta.
    EXPECT_FLOAT_EQ(rig.banks()[rock].getProgram(0).getParameterValue(0), stored);
    EXPECT_FALSE(rig.banks()[rock].getProgram(0).isModified());
}

//==================================================================================================
// The selector's choice

TEST_F(EditorHeaderTest, OnlyIdsNamingAnExistingBankAndPresetChangeThePreset)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
    }
    Rig rig;
    int const rock = rig.bankIndex("Rock");
    // The bank indexes end at banks - 1, so the id (banks + 1) * 1000 + 1 names the first preset
    // of the first bank that does not exist.
    int const banks = rig.banks().size();
    rig.app->setCurrentProgram(rock, 0, true);
    Editor& editor = rig.open();
    // Ids outside the scheme, a preset part of 0, a preset beyond the bank, a bank beyond the banks,
    // as items of the selector (it reports only ids it holds).
    std::vector<int> const invalid{
        -5, 1, 999, (rock + 1) * 1000, (rock + 1) * 1000 + 3, (banks + 1) * 1000 + 1, 999999, 1000001};
    // The menu is built before the stale items go in, so the check below compares the invalid ids
    // with the real ones. With the bank at index 0, the real ids are 1001 and 1002, while 1000 has
    // a preset part of 0 and 1003 means a third preset.
    editor.refreshPresetSelector(false);
    for (int const id : invalid)
    {
        // An id that a real item already used would select that item, and the case would no longer
        // test an invalid choice. JUCE also expects the ids in a combo box to be unique.
        ASSERT_LT(editor.getPresetSelector().indexOfItemId(id), 0) << "the menu already holds " << id;
        editor.getPresetSelector().addItem("stale " + juce::String(id), id);
    }
    for (int const id : invalid)
    {
        choose(editor, id);
        // The combo box first takes the text of the chosen item, such as "stale 999". Seeing
        // "Alpha" again shows that the handler put the current name back.
        EXPECT_EQ(editor.getPresetSelector().getText(), "Alpha") << "the handler relabels after " << id;
        EXPECT_EQ(rig.banks().getDefaultProgramBankIndex(), rock) << id;
        EXPECT_EQ(currentPresetName(*rig.app), "Alpha") << id;
    }
    // After the refused ids a valid one must still work. For a bank at index 0 this is 1002, the
    // second preset.
    choose(editor, Editor::PresetItemId::encode(rock, 1));
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_EQ(editor.getPresetSelector().getSelectedId(), Editor::PresetItemId::encode(rock, 1));
    EXPECT_EQ(currentPresetName(*rig.app), "Beta");
    EXPECT_EQ(editor.getPresetSelector().getText(), "Beta");
}

TEST(EditorHeaderIds, IdsDecodeToTheirBankAndPreset)
{
    // Both start at -1, which is no valid index, so a decode that reported success without filling
    // them would be noticed.
    int bank = -1, preset = -1;
    // The thousands hold the bank and the rest the preset, both counted from 1. 3015 is therefore
    // bank 3 and preset 15, which gives the indexes 2 and 14.
    ASSERT_TRUE(Editor::PresetItemId::decode(3015, bank, preset));
    EXPECT_EQ(bank, 2);
    EXPECT_EQ(preset, 14);
    // This is the smallest valid id, since both parts have to be at least 1.
    ASSERT_TRUE(Editor::PresetItemId::decode(1001, bank, preset));
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(preset, 0);
    // 1 and 999 have no bank part. 1000, 3000 and 1000000 leave a rest of 0 and so name no preset.
    for (int const id : {0, -1, 1, 999, 1000, 3000, 1000000})
        EXPECT_FALSE(Editor::PresetItemId::decode(id, bank, preset)) << id;
}

//==================================================================================================
// Scale step

TEST(EditorHeaderScale, EachStepProposesTheNextOneThatFitsTheDisplay)
{
    using Area = std::optional<juce::Rectangle<int>>;
    // Without a known display there is no fit test, and the steps simply follow one another: 1.0
    // to 1.5, and 2.0 back to 0.55.
    Area const none;
    Area const big(juce::Rectangle<int>(0, 0, 3840, 2160));
    Area const laptop(juce::Rectangle<int>(0, 0, 1440, 900));
    // Factor 1.0 is a window of 1600 by 900, so 1.5 needs exactly 2400 by 1350. An area of just
    // that size still counts as fitting.
    Area const exact(juce::Rectangle<int>(0, 0, 2400, 1350));
    // Even the smallest step, 880 by 495, is larger than this area. When no step fits, the plain
    // next one is taken, so 1.0 still leads to 1.5.
    Area const tiny(juce::Rectangle<int>(0, 0, 300, 200));
    struct Case
    {
        double from;
        Area area;
        double to;
    };
    // Steps that do not fit are passed over until one does. On the laptop area, from 1.0, both 1.5
    // (2400 wide) and 2.0 (3200 wide) are too large, so the choice wraps to 0.55. A factor between
    // the steps, such as 0.9, goes to the next larger one, 1.0.
    for (Case const& c :
         {Case{0.55, big, 0.75}, Case{0.75, big, 1.0}, Case{1.0, big, 1.5}, Case{1.5, big, 2.0}, Case{2.0, big, 0.55},
          Case{0.3, big, 0.55}, Case{0.9, big, 1.0}, Case{1.0, none, 1.5}, Case{2.0, none, 0.55},
          Case{1.0, laptop, 0.55}, Case{0.75, laptop, 0.55}, Case{0.55, laptop, 0.75}, Case{1.0, exact, 1.5},
          Case{1.5, exact, 0.55}, Case{1.0, tiny, 1.5}, Case{0.55, tiny, 0.75}})
        EXPECT_DOUBLE_EQ(Editor::nextScalingFactor(c.from, c.area), c.to)
            << "from " << c.from << " on " << (c.area ? c.area->toString() : juce::String("no display"));
}

TEST_F(EditorHeaderTest, TheResizeButtonSizesTheWindowForTheDisplayItIsOn)
{
    Rig rig;
    Editor& editor = rig.open();
    // This is factor 1.0, so the expected sizes below are multiples of 1600 and 900.
    editor.setSize(1600, 900);
    juce::Rectangle<int> asked;
    editor.setScalingDisplayArea([&asked](juce::Rectangle<int> const& window) -> std::optional<juce::Rectangle<int>> {
        // Keeps the rectangle the editor passes in, to check that it asks about the window as it
        // is before the resize.
        asked = window;
        return juce::Rectangle<int>(0, 0, 1440, 900);
    });
    editor.getResizeButton().triggerClick();
    // The click is handled in the message loop, so the changed width is the sign that the resize
    // has happened.
    pumpUntil([&] { return editor.getWidth() != 1600; });
    EXPECT_EQ(asked.getWidth(), 1600) << "the fit test asks for the window's screen bounds";
    // On an area of 1440 by 900 the steps 1.5 and 2.0 do not fit, so the choice wraps to 0.55:
    // 1600 * 0.55 is 880 and 900 * 0.55 is 495.
    EXPECT_EQ(editor.getWidth(), 880);
    EXPECT_EQ(editor.getHeight(), 495);
    editor.setScalingDisplayArea([](juce::Rectangle<int> const&) { return std::optional<juce::Rectangle<int>>(); });
    editor.getResizeButton().triggerClick();
    pumpUntil([&] { return editor.getWidth() != 880; });
    // With no display reported, the step after 0.55 is 0.75: 1600 * 0.75 is 1200 and 900 * 0.75 is
    // 675.
    EXPECT_EQ(editor.getWidth(), 1200);
    EXPECT_EQ(editor.getHeight(), 675);
}

//==================================================================================================
// Tempo field and TAP

TEST(EditorHeaderTempo, TheTextIsOneWholeNumberWithinTheRange)
{
    struct Case
    {
        char const* text;
        std::optional<double> bpm;
    };
    // Numbers outside 2 to 960 are brought to the nearer end, so "1e3", which is 1000, gives 960.
    // A blank in front is accepted, anything after the number is refused, even a blank. Overflow,
    // "nan", "inf", hexadecimal and a decimal comma give no value instead of a clamped one.
    for (Case const& c :
         {Case{"140", 140.0}, Case{"140.25", 140.25}, Case{" 90", 90.0}, Case{"5000", 960.0}, Case{"1", 2.0},
          Case{"-30", 2.0}, Case{"1e3", 960.0}, Case{"abc", std::nullopt}, Case{"140 bpm", std::nullopt},
          Case{"140 ", std::nullopt}, Case{"", std::nullopt}, Case{"12abc", std::nullopt}, Case{"1.2.3", std::nullopt},
          Case{"1e999", std::nullopt}, Case{"nan", std::nullopt}, Case{"inf", std::nullopt}, Case{"0x20", std::nullopt},
          Case{"140,5", std::nullopt}})
    {
        std::optional<double> const bpm = Editor::parseTempoText(c.text);
        // This has to stop the test on a mismatch, because the comparison below reads both
        // optionals after testing just one of them.
        ASSERT_EQ(bpm.has_value(), c.bpm.has_value()) << "'" << c.text << "'";
        if (bpm)
        {
            EXPECT_DOUBLE_EQ(*bpm, *c.bpm) << "'" << c.text << "'";
        }
    }
}

TEST_F(EditorHeaderTest, TheTempoFieldSetsThePresetTempoOrFallsBack)
{
    Rig rig;
    Editor& editor = rig.open();
    struct Case
    {
        char const* typed;
        double bpm;
        char const* shown;
    };
    // Refused text does not keep the tempo set before: after 140, "abc" leads to 120 and the field
    // is rewritten to "120.0". Accepted text stays as typed even when the tempo is clamped, so
    // "5000" remains in the field while the preset gets 960.
    for (Case const c : {Case{"140", 140.0, "140"}, Case{"abc", 120.0, "120.0"}, Case{"5000", 960.0, "5000"},
                         Case{"1", 2.0, "1"}, Case{"140 bpm", 120.0, "120.0"}})
    {
        // The synchronous notification runs the label's listeners inside this call, so the tempo
        // can be read on the next line without pumping.
        editor.getTempoLabel().setText(c.typed, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ(presetBpm(*rig.app), c.bpm) << c.typed;
        EXPECT_EQ(editor.getTempoLabel().getText(), c.shown) << c.typed;
    }
}

TEST_F(EditorHeaderTest, TapsAtGivenTimesSetThePresetTempoOnceASeriesIsComplete)
{
    Rig rig;
    Editor& editor = rig.open();
    (void)rig.app->setMetadataValue(String(App::Metadata::PresetBPM), Variant(100.0));
    // Far from any earlier tap of the process, so a new series starts.
    long long const t0 = 10'000'000'000LL;
    editor.tapTempoAt(t0);
    editor.tapTempoAt(t0 + 500);
    EXPECT_DOUBLE_EQ(presetBpm(*rig.app), 100.0) << "two taps are no series yet";
    // The third tap completes the series. Two gaps of 500 ms give 60000 / 500 = 120 beats per
    // minute.
    editor.tapTempoAt(t0 + 1000);
    EXPECT_DOUBLE_EQ(presetBpm(*rig.app), 120.0);
    editor.tapTempoAt(t0 + 1250);
    editor.tapTempoAt(t0 + 1500);
    // The last two gaps are 250 ms, which gives 60000 / 250 = 240. The mean over the four gaps so
    // far would be 375 ms, or 160, so the result follows the recent taps and not the whole series.
    EXPECT_DOUBLE_EQ(presetBpm(*rig.app), 240.0);
    // A pause longer than the longest accepted gap starts over.
    editor.tapTempoAt(t0 + 9000);
    // The gap before this tap is 7500 ms. It begins a new series, and a first tap alone leaves the
    // tempo as it was.
    EXPECT_DOUBLE_EQ(presetBpm(*rig.app), 240.0);

    // The calculator belongs to the process: a new window continues its series.
    rig.open();
    // Taken from the rig again, because the reference above belongs to the window that was opened
    // before.
    Editor& again = *rig.editor;
    again.tapTempoAt(t0 + 9400);
    again.tapTempoAt(t0 + 9800);
    // The series consists of the taps at 9000, 9400 and 9800, with gaps of 400 ms, and 60000 / 400
    // is 150. The first of them was made in the earlier window; without it there would be just two
    // taps and no new tempo.
    EXPECT_DOUBLE_EQ(presetBpm(*rig.app), 150.0);
}

//==================================================================================================
// Routing

TEST_F(EditorHeaderTest, TheRoutingSelectorSetsTheRouting)
{
    Rig rig;
    Editor& editor = rig.open();
    String const routing(App::Metadata::Routing);
    for (int id : {3, 2, 1})
    {
        editor.getRoutingSelector().setSelectedId(id, juce::sendNotificationSync);
        // Item ids count from 1 and positions from 0, so id 3 is compared with the text at
        // position 2. The stored routing is the item's text itself.
        EXPECT_EQ(rig.app->getMetadataValue(routing).stringValue().toJuceString(),
                  editor.getRoutingSelector().getItemText(id - 1));
    }
}

TEST_F(EditorHeaderTest, LockingWithoutARoutingAndUnlockingWithoutALockChangeNothing)
{
    Rig rig;
    Editor& editor = rig.open();
    String const routing(App::Metadata::Routing);
    String const locked(Session::RoutingLocked);

    // Unlocking with nothing locked leaves the routing as it is.
    (void)rig.app->setMetadataValue(routing, Variant(App::Metadata::Value::RoutingStereo));
    // A null session value means that nothing is locked. The unlock below is a real test of the
    // empty case only if this holds.
    ASSERT_TRUE(rig.app->getSessionMetadataValue(locked).isNull());
    // The toggle state is set without a notification and the handler is then called by hand, so it
    // runs once, with the state already changed as after a real click.
    editor.getRoutingLockButton().setToggleState(false, juce::dontSendNotification);
    editor.buttonClicked(&editor.getRoutingLockButton());
    EXPECT_EQ(rig.app->getMetadataValue(routing).stringValue().toJuceString(), "STEREO");

    // Locking without a routing keeps no lock.
    (void)rig.app->setMetadataValue(routing, Variant::null);
    // The application may put a routing back when it is cleared, so the case without a routing is
    // checked only if the value really is null.
    if (rig.app->getMetadataValue(routing).isNull())
    {
        editor.getRoutingLockButton().setToggleState(true, juce::dontSendNotification);
        editor.buttonClicked(&editor.getRoutingLockButton());
        EXPECT_TRUE(rig.app->getSessionMetadataValue(locked).isNull());
    }

    // The routing menu of the hidden routing button: its lock item locks and gives back.
    (void)rig.app->setMetadataValue(routing, Variant(App::Metadata::Value::RoutingMonoToStereo));
    juce::PopupMenu menu = editor.createRoutingMenu();
    juce::PopupMenu::Item const* lock = findItem(menu, "Lock on Preset change");
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->isTicked);
    EXPECT_TRUE(findItem(menu, "MONO/STEREO")->isTicked);
    lock->action();
    // The session value keeps the routing that was current at the moment of locking, not just the
    // fact that there is a lock.
    EXPECT_EQ(rig.session(Session::RoutingLocked), "MONO/STEREO");
    (void)rig.app->setMetadataValue(routing, Variant(App::Metadata::Value::RoutingMono));
    // The item that `lock` points to belonged to the menu replaced here, so items are looked up
    // again from now on. Ticks and enabled states are fixed when a menu is built, hence a new menu
    // after each change.
    menu = editor.createRoutingMenu();
    EXPECT_TRUE(findItem(menu, "Lock on Preset change")->isTicked);
    EXPECT_FALSE(findItem(menu, "STEREO")->isEnabled) << "a locked routing offers no choice";
    // The routing was set to MONO while locked. Unlocking brings back the value kept by the lock,
    // MONO/STEREO, and clears the session value.
    findItem(menu, "Lock on Preset change")->action();
    EXPECT_TRUE(rig.app->getSessionMetadataValue(locked).isNull());
    EXPECT_EQ(rig.app->getMetadataValue(routing).stringValue().toJuceString(), "MONO/STEREO");
}

//==================================================================================================
// Menus and hidden controls

TEST_F(EditorHeaderTest, InAHostTheSettingsMenuOffersOnlyTheManual)
{
    RecordingDesktop desktop;
    // Declared after the recorder, so it is destroyed first and the override ends while the
    // recorder still exists. Meanwhile the manual's address is recorded and no browser opens.
    DesktopServices::ScopedOverride const recording(desktop);
    // Even with the holder's functions installed, a host gets no audio settings item.
    Editor::StandaloneCommands::get().isInputMuted = [] { return true; };
    Rig rig;
    Editor& editor = rig.open();
    ASSERT_FALSE(editor.isInStandaloneHolder());
    juce::PopupMenu const menu = editor.createSettingsMenu();
    EXPECT_EQ(describe(menu), "User Manual");
    EXPECT_EQ(findItem(menu, "Audio/MIDI Settings"), nullptr);
    findItem(menu, "User Manual")->action();
    // The recorded addresses are joined, so a second one opened by mistake would make the
    // comparison fail too.
    EXPECT_EQ(desktop.urls.joinIntoString(" "),
              Tavrel::Singleton<PluginProperties const>::getInstance().getApplicationManualUrl().toString(true));
    EXPECT_TRUE(desktop.folders.isEmpty());
    // The commands are shared by the whole process and are not reset with the rig, so they are
    // emptied here for the tests that follow.
    Editor::StandaloneCommands::get() = {};
}

TEST_F(EditorHeaderTest, HiddenHeaderControlsAreBuiltWithHandlersButNeverShown)
{
    Rig rig;
    Editor& editor = rig.open();
    // The controls have different classes, and a braced list in a range loop needs a single type,
    // hence the casts to the common base.
    for (juce::Component* c : {static_cast<juce::Component*>(&editor.getSaveInNewBankButton()),
                               static_cast<juce::Component*>(&editor.getUploadPresetButton()),
                               static_cast<juce::Component*>(&editor.getPresetOptionsButton()),
                               static_cast<juce::Component*>(&editor.getUndoButton()),
                               static_cast<juce::Component*>(&editor.getRedoButton()),
                               static_cast<juce::Component*>(&editor.getUserManualButton()),
                               static_cast<juce::Component*>(&editor.getMyRigButton()),
                               static_cast<juce::Component*>(&editor.getLooperButton()),
                               static_cast<juce::Component*>(&editor.getMetronomeButton()),
                               static_cast<juce::Component*>(&editor.getRoutingButton()),
                               static_cast<juce::Component*>(&editor.getUpdateButton())})
    {
        // Without a parent a control can appear nowhere in the editor, whatever its own visible
        // flag says.
        EXPECT_EQ(c->getParentComponent(), nullptr) << c->getTitle();
        EXPECT_FALSE(c->isShowing()) << c->getTitle();
        EXPECT_FALSE(c->getBounds().isEmpty()) << "sized at construction: " << c->getTitle();
    }

    // Their handlers act all the same.
    editor.buttonClicked(&editor.getMetronomeButton());
    EXPECT_TRUE(editor.getTempoSettingsPopup().isVisible());
    editor.buttonClicked(&editor.getMetronomeButton());
    EXPECT_FALSE(editor.getTempoSettingsPopup().isVisible());
    // The looper page is shown by hand first; otherwise its being hidden after the click would
    // show nothing.
    editor.getLooperView().setVisible(true);
    editor.buttonClicked(&editor.getMyRigButton());
    EXPECT_FALSE(editor.getLooperView().isVisible());
    editor.getUpdateButton().triggerClick();
    // This button is clicked with triggerClick(), which is handled later, so both changes are
    // waited for, unlike those of the direct calls above.
    ASSERT_TRUE(pumpUntil([&] { return editor.getSoftwareUpdateView().isVisible(); }));
    editor.getUpdateButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !editor.getSoftwareUpdateView().isVisible(); }));

    // Records the message types in the order of arrival, so the comparison below covers their
    // number and order as well.
    struct Log : Tavrel::MessageListener
    {
        void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& m) override { types.push_back(m.type); }
        std::vector<int> types;
    } log;
    editor.getPresetManager().attachListener(&log);
    editor.buttonClicked(&editor.getSaveInNewBankButton());
    editor.buttonClicked(&editor.getUploadPresetButton());
    // The listener is a local object and has to be detached before it goes out of scope while the
    // manager still exists.
    editor.getPresetManager().detachListener(&log);
    // Exactly one message is expected for the two clicks: saving in a new bank announces itself,
    // and the upload adds nothing to the log.
    EXPECT_EQ(log.types, (std::vector<int>{SarvikPresetManager::Message::AddingBank}));
    // Closes whatever the clicks left open while the editor still exists. TearDown would do it
    // only after the rig has been destroyed.
    dismissDialogs();
}

TEST_F(EditorHeaderTest, ThePresetOptionsMenuFollowsThePresetManagersQueries)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
        writeBank(writer, "Factory", {{"Locked", true}}, true);
    }
    Rig rig;
    rig.app->setCurrentProgram(rig.bankIndex("Rock"), 0, true);
    Editor& editor = rig.open();
    SarvikPresetManager& manager = editor.getPresetManager();
    // Builds the expected text from the manager's answers at the time of the call, so the same
    // lambda serves whichever preset is current. "[off]" marks a disabled item, as describe()
    // writes it.
    auto expected = [&manager] {
        auto flag = [](bool on) { return on ? "" : " [off]"; };
        juce::String text;
        text << "Save" << flag(manager.canSaveCurrentPreset()) << "; Save as..."
             << flag(manager.canSaveAsCurrentPreset()) << "; --; Edit Tags..."
             << flag(manager.canEditPresetMetadataCurrentPreset()) << "; Revert"
             << flag(manager.canRevertCurrentPreset()) << "; Rename" << flag(manager.canRenameCurrentPreset())
             << "; Delete" << flag(manager.canDeleteCurrentPreset()) << "; --; Copy settings to clipboard"
             << flag(manager.canCopySettingsToClipoardCurrentPreset()) << "; Paste settings from clipboard"
             << flag(manager.canPasteSettingsFromClipoardCurrentPreset()) << "; --; "
             << (manager.isCurrentProgramFavorite() ? "Remove from Favorites" : "Add to Favorites")
             << flag(manager.canAddToFavoritesCurrentPreset()) << "; --";
        return text;
    };
    EXPECT_EQ(describe(editor.createPresetOptionsMenu()), expected());
    rig.app->setCurrentProgram(rig.bankIndex("Factory"), 0, true);
    juce::String const factory = describe(editor.createPresetOptionsMenu());
    EXPECT_EQ(factory, expected());
    // The comparison above would also pass if the menu and the queries were wrong in the same way.
    // This check states the result for a factory preset independently of the queries.
    EXPECT_NE(factory.indexOf("Delete [off]"), -1) << "a factory preset cannot be deleted";

    // The favourite item toggles with the names taken when the menu was built.
    auto& favourites = Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance();
    rig.app->setCurrentProgram(rig.bankIndex("Rock"), 1, true);
    juce::PopupMenu const add = editor.createPresetOptionsMenu();
    ASSERT_NE(findItem(add, "Add to Favorites"), nullptr);
    findItem(add, "Add to Favorites")->action();
    EXPECT_TRUE(favourites.isFavorite("Rock", "Beta"));
    // The wording of the item is fixed when the menu is built, so a new menu is needed to see
    // "Remove from Favorites".
    juce::PopupMenu const remove = editor.createPresetOptionsMenu();
    ASSERT_NE(findItem(remove, "Remove from Favorites"), nullptr);
    findItem(remove, "Remove from Favorites")->action();
    EXPECT_FALSE(favourites.isFavorite("Rock", "Beta"));
}

TEST_F(EditorHeaderTest, AFavouritesFileThatCannotBeWrittenIsReportedAsAnError)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
    }
    Rig rig;
    rig.app->setCurrentProgram(rig.bankIndex("Rock"), 1, true);
    Editor& editor = rig.open();
    auto& favourites = Tavrel::Singleton<SarvikFavoritePresetsHandler>::getInstance();
    // A folder where the favourites file belongs: no write can replace it, whoever runs the test.
    std::filesystem::path const file(
        Tavrel::Singleton<PluginProperties const>::getInstance().getFavoritePresetsFile().getFullPath().toStdString());
    std::filesystem::remove_all(file);
    // A plain delete removes an empty folder but fails on one with content, so the child folder
    // keeps the path occupied.
    std::filesystem::create_directories(file / "occupied");

    std::vector<AlertHelper::Box> boxes;
    // Takes the place of the message box, so the test does not wait for a click. The copies in the
    // vector are checked after the action has returned.
    AlertHelper::setTestResponder([&boxes](AlertHelper::Box& box) {
        boxes.push_back(box);
        return 1;
    });
    struct Case
    {
        char const* item;
        bool favouriteAfter;
    };
    // The order matters: the failed save still leaves Beta a favourite in memory, which is why the
    // second menu offers to remove it.
    for (Case c : {Case{"Add to Favorites", true}, Case{"Remove from Favorites", false}})
    {
        // Emptied per case, so that the expected size of one counts the box of this action alone.
        boxes.clear();
        juce::PopupMenu const menu = editor.createPresetOptionsMenu();
        ASSERT_NE(findItem(menu, c.item), nullptr) << c.item;
        findItem(menu, c.item)->action();
        EXPECT_EQ(favourites.isFavorite("Rock", "Beta"), c.favouriteAfter) << c.item << ": the change holds in memory";
        ASSERT_EQ(boxes.size(), 1u) << c.item;
        EXPECT_EQ(boxes[0].title, "Error");
        EXPECT_EQ(boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_TRUE(boxes[0].message.contains("favourites could not be saved")) << boxes[0].message;
        EXPECT_TRUE(boxes[0].message.contains(juce::String(file.string()))) << "names the file: " << boxes[0].message;
        EXPECT_EQ(boxes[0].buttons, juce::StringArray{"Close"});
    }

    // Once the file can be written again, a change shows nothing.
    std::filesystem::remove_all(file);
    boxes.clear();
    juce::PopupMenu const menu = editor.createPresetOptionsMenu();
    ASSERT_NE(findItem(menu, "Add to Favorites"), nullptr);
    findItem(menu, "Add to Favorites")->action();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
    // The responder refers to the local vector, so it is taken away before that vector goes out of
    // scope.
    AlertHelper::setTestResponder({});
    // The handler is a singleton that outlives this test. Removing the favourite keeps later
    // tests, which use the same bank and preset names, from finding it.
    EXPECT_TRUE(favourites.removeFavorite("Rock", "Beta").wasOk());
}

TEST_F(EditorHeaderTest, ThePresetMenusRemoveAndDeleteBankRunEndToEnd)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}, {"Gamma"}}, false);
        writeBank(writer, "Spare", {{"One"}}, false);
    }
    {
        Rig rig;
        int const rock = rig.bankIndex("Rock");
        rig.app->setCurrentProgram(rock, 0, true);
        Editor& editor = rig.open();
        editor.refreshPresetSelector(false);
        // The item is found by the same id the selector uses: the bank index and preset index 1,
        // which is Beta.
        PopupMenuEditableAndRemovableItem* beta = editor.findPresetMenuItem(Editor::PresetItemId::encode(rock, 1));
        ASSERT_NE(beta, nullptr);
        ASSERT_TRUE(beta->onRemove != nullptr);
        // The callback asks first, and the preset goes once the question is answered with Return.
        beta->onRemove();
        ASSERT_TRUE(answer(editor, 1));
        EXPECT_EQ(presetNames(rig.banks()[rock]).joinIntoString(","), "Alpha,Gamma");

        // The menu is rebuilt after the removal, because the one built before still describes the
        // bank with Beta in it.
        editor.refreshPresetSelector(false);
        juce::PopupMenu const* spare =
            subMenu(*subMenu(*editor.getPresetSelector().getRootMenu(), "My Presets"), "Spare");
        ASSERT_NE(spare, nullptr);
        juce::PopupMenu::Item const* remove = findItem(*spare, "Delete Bank");
        ASSERT_NE(remove, nullptr);
        remove->action();
        ASSERT_TRUE(answer(editor, 1));
        // bankIndex() gives -1 for a name it does not find, so the bank is gone from memory at
        // this point. Whether it is gone from the disk is checked after the rig has closed.
        EXPECT_EQ(rig.bankIndex("Spare"), -1);
    }
    // What the files hold now.
    Rig reopened;
    // This must stop the test on failure, since the next line uses the index to reach into the
    // banks and -1 names none.
    ASSERT_NE(reopened.bankIndex("Rock"), -1);
    EXPECT_EQ(presetNames(reopened.banks()[reopened.bankIndex("Rock")]).joinIntoString(","), "Alpha,Gamma");
    EXPECT_EQ(reopened.bankIndex("Spare"), -1);
    // The file itself must be gone, not just left out when the banks are loaded.
    EXPECT_FALSE(presetsFolder().getChildFile("Spare.bank").exists());
}

//==================================================================================================
// MIDI learn

TEST_F(EditorHeaderTest, ALearnFromThePresetSelectorKeepsTheCurrentBankAndPresetInTheBinding)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}}, false);
    }
    Rig rig;
    rig.app->setCurrentProgram(rig.bankIndex("Rock"), 1, true);
    // The processor has to be prepared before processBlock() runs, and the block size matches the
    // buffer of 64 samples used below.
    rig.app->prepareToPlay(48000.0, 64);
    Editor& editor = rig.open();
    juce::PopupMenu::Item const* global =
        findItem(editor.getPresetSelector().getConfigurationMenu(), "MIDI Learn - Global");
    ASSERT_NE(global, nullptr);
    ASSERT_TRUE(global->action);
    // Runs what choosing the menu item would run. The learning then waits for a controller
    // message.
    global->action();
    ASSERT_TRUE(rig.app->getMidiLearnHandler()->isLearning());

    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    // A control change on channel 1 for controller 21 with value 100, placed at the first sample
    // of the block. Controller 21 is the number the binding is looked up by below.
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 100), 0);
    rig.app->processBlock(buffer, midi);
    // The message is received in processBlock(), but its consequences are posted for later. This
    // runs them now, and the loop after it waits until the learning has ended.
    rig.app->processPostedMidiCalls();
    pumpUntil([&] { return !rig.app->getMidiLearnHandler()->isLearning(); });
    std::optional<Tavrel::MidiBinding> const binding = rig.app->getMidiLearnHandler()->getBinding(
        Tavrel::MidiBinding::Type::Global, Tavrel::MidiMessageType::ControlChange,
        Editor::LearnTarget::userSelectedPreset, 21);
    // Checked before the optional is read, since reading an empty one is undefined.
    ASSERT_TRUE(binding.has_value());
    Variant const& names = binding->data;
    ASSERT_TRUE(names.isObject());
    // The binding holds the bank and the preset by name, not by index. They are the ones that were
    // current when the learning took place.
    EXPECT_EQ(names.objectValue().get(String("Bank")).stringValue().toJuceString(), "Rock");
    EXPECT_EQ(names.objectValue().get(String("Preset")).stringValue().toJuceString(), "Beta");
    dismissDialogs();
    rig.app->releaseResources();
}

TEST_F(EditorHeaderTest, HeaderIconButtonsAreLearnableAndARightClickWithoutMenuItemsIsAClick)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}, {"Gamma"}}, false);
    }
    Rig rig;
    rig.app->setCurrentProgram(rig.bankIndex("Rock"), 1, true);
    Editor& editor = rig.open();
    struct Learnable
    {
        char const* name;
        IconButton* button;
        int target;
    };
    for (Learnable const& b :
         {Learnable{"previous", &editor.getPreviousPresetButton(), Editor::LearnTarget::previousPreset},
          Learnable{"next", &editor.getNextPresetButton(), Editor::LearnTarget::nextPreset},
          Learnable{"tuner", &editor.getTunerButton(), Editor::LearnTarget::tuner},
          Learnable{"metronome", &editor.getMetronomeButton(), 0x10004}})
    {
        // The two learn entries and the closing separator come from the button's configuration
        // menu, which is also what a right click opens.
        EXPECT_EQ(describe(b.button->getConfigurationMenu()), "MIDI Learn - Preset; MIDI Learn - Global; --") << b.name;
        EXPECT_EQ(b.button->getMidiLearnData().parameterIndex, b.target) << b.name;
        // The cast gives the address of the listener part inside the application object, which is
        // what the button holds and can differ from the address of the object.
        EXPECT_EQ(b.button->getMidiLearnListener(), static_cast<MidiLearnListener*>(rig.app.get())) << b.name;
    }

    juce::ComponentPeer* const peer = editor.getPeer();
    ASSERT_NE(peer, nullptr);
    auto rightClick = [&](juce::Component& target) {
        // Shifts the time of each call by a further second, 0 ms for the first and 1000 ms for the
        // second, so that two right clicks are not taken for a double click.
        static int clicks = 0;
        // The peer expects positions relative to the editor, so the centre of the button is
        // converted from the button's own coordinates.
        juce::Point<float> const at = editor.getLocalPoint(&target, target.getLocalBounds().getCentre()).toFloat();
        auto const t = juce::Time::currentTimeMillis() + 1000 * clicks++;
        auto const right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
        // Three events 10 ms apart: a move without buttons, which brings the pointer over the
        // target, then the right button going down, then its release.
        for (auto [mods, dt] :
             {std::pair{juce::ModifierKeys(), 0}, std::pair{right, 10}, std::pair{juce::ModifierKeys(), 20}})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   t + dt);
    };
    auto const currentPreset = [&] { return rig.banks()[rig.bankIndex("Rock")].getDefaultProgramIndex(); };

    // With learn items, a plain right click opens the menu and does not step the preset.
    rightClick(editor.getNextPresetButton());
    // dismissAllActiveMenus() returns true when there was a menu to close. The wait therefore
    // proves that the menu opened and closes it in the same step.
    EXPECT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "the configuration menu opened";
    // Gives a click that arrives late the time to take effect, so that the unchanged preset below
    // means something.
    SarvikTestSupport::pumpFor(50);
    EXPECT_EQ(currentPreset(), 1) << "no step";

    // The settings button has no items: the right click is a click, and its menu opens.
    ASSERT_EQ(editor.getSettingsButton().getConfigurationMenu().getNumItems(), 0);
    int settingsClicks = 0;
    // The old handler is copied into the lambda before the assignment replaces it, so the click is
    // counted and the menu still opens.
    editor.getSettingsButton().onClick = [&, open = editor.getSettingsButton().onClick] {
        ++settingsClicks;
        open();
    };
    rightClick(editor.getSettingsButton());
    EXPECT_EQ(settingsClicks, 1);
    EXPECT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "the settings menu opened";
    SarvikTestSupport::pumpFor(20);
}

//==================================================================================================
// The hidden looper button

namespace
{
// Gives the first track a stereo take with a quiet sine, the second channel one sample ahead. The
// function returns void because ASSERT_TRUE leaves the function it is used in; it does not end the
// calling test.
void addTake(KobalAudioProcessor& looper, int frames)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            audio->setSample(c, i, 0.5f * std::sin(0.01f * static_cast<float>(i + c)));
    // release() gives up ownership of the take, and the track receives the bare pointer.
    ASSERT_TRUE(
        looper.tracks[0]->addAudioTake(AudioTake::make(looper.tracks[0]->getIndex(), audio, 0).release(), false));
}

// Counts the takes of the first track, the one addTake() fills.
int takeCount(KobalAudioProcessor& looper)
{
    return looper.tracks[0]->getAudioTakes().size();
}
} // namespace

TEST_F(EditorHeaderTest, TheLooperRestoresTheStoredProjectButNeverOverUnsavedTakes)
{
    juce::TemporaryFile const folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    juce::File const song = folder.getFile().getChildFile("Song.kbp");
    {
        App writer;
        addTake(writer.looper, 3000);
        ASSERT_TRUE(writer.looper.saveProject(song).wasOk());
    }
    {
        // Stored path, no project open, nothing recorded: the page opens and the project loads.
        Rig rig;
        // The path is put into the session before the looper page opens, since opening the page is
        // what starts the restore.
        rig.setSession(Session::LooperProjectFilePath, Variant(song.getFullPathName().toRawUTF8()));
        Editor& editor = rig.open();
        // With a single output channel openLooper() shows a warning instead of the page, so this
        // has to hold for the rest of the block.
        ASSERT_GT(rig.app->getTotalNumOutputChannels(), 1);
        editor.openLooper();
        EXPECT_TRUE(editor.getLooperView().isVisible());
        // The project loads in the background, so the page is visible before the take is there.
        // Both the take and the project file are waited for, because either could be set before
        // the other.
        ASSERT_TRUE(
            pumpUntil([&] { return takeCount(rig.app->looper) == 1 && rig.app->looper.projectFile == song; }, 5000));
    }
    {
        // A take recorded and not saved stays; so does everything else.
        Rig rig;
        rig.setSession(Session::LooperProjectFilePath, Variant(song.getFullPathName().toRawUTF8()));
        // 100 frames against the 3000 in the stored project: the length tells later which of the
        // two takes the track holds.
        addTake(rig.app->looper, 100);
        ASSERT_TRUE(rig.app->looper.hasProjectBeenEdited());
        Editor& editor = rig.open();
        editor.openLooper();
        // The condition is never true, so this pumps for the full 300 ms and gives a wrongly
        // started restore the time to show itself.
        pumpUntil([] { return false; }, 300);
        EXPECT_EQ(takeCount(rig.app->looper), 1);
        EXPECT_EQ(rig.app->looper.tracks[0]->getAudioTakes()[0]->buffer->getNumSamples(), 100);
        EXPECT_NE(rig.app->looper.projectFile, song);
    }
    // A stored path that is not an absolute path of an existing file is left alone.
    for (char const* stored : {"", "Song.kbp", "/nonexistent/Song.kbp"})
    {
        Rig rig;
        rig.setSession(Session::LooperProjectFilePath, Variant(stored));
        Editor& editor = rig.open();
        editor.openLooper();
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(takeCount(rig.app->looper), 0) << stored;
        // An empty file object means that no project is open. The three paths are an empty one, a
        // bare file name, and an absolute path to a file that does not exist.
        EXPECT_EQ(rig.app->looper.projectFile, juce::File()) << stored;
    }
}

TEST_F(EditorHeaderTest, TheLooperRestoreNeverOutlivesTheApplication)
{
    juce::TemporaryFile const folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    juce::File const song = folder.getFile().getChildFile("Song.kbp");
    {
        App writer;
        // A long take, so that reading it back is likely to be still under way when the
        // application is destroyed below.
        addTake(writer.looper, 400000);
        ASSERT_TRUE(writer.looper.saveProject(song).wasOk());
    }
    // The application goes while its restore is queued, reading, or handing the takes over: its
    // looper stops and joins the restore first (a restore left running would read a freed engine).
    for (int round = 0; round < 4; ++round)
    {
        Rig rig;
        rig.setSession(Session::LooperProjectFilePath, Variant(song.getFullPathName().toRawUTF8()));
        Editor& editor = rig.open();
        editor.openLooper();
        // The rounds wait 0, 10, 20 and 30 ms, so the rig goes out of scope at different stages of
        // the restore. Nothing is asserted after it: the test passes by coming through the
        // destruction without a crash or a hang.
        pumpUntil([] { return false; }, 10 * round);
    }
    folder.getFile().deleteRecursively();
}

TEST_F(EditorHeaderTest, WithOneOutputChannelTheLooperWarnsInstead)
{
    Rig rig;
    // Two inputs and one output. A processor may refuse this layout, so the count is read back
    // before the test goes on.
    rig.app->setPlayConfigDetails(2, 1, 44100.0, 512);
    if (rig.app->getTotalNumOutputChannels() != 1)
        GTEST_SKIP() << "the plug-in refuses a mono output here";
    Editor& editor = rig.open();
    bool holderAsked = false;
    // Stands in for the holder's dialog and refers to a local variable, which is why the commands
    // are emptied at the end of the test.
    Editor::StandaloneCommands::get().showAudioSettingsDialog = [&holderAsked] { holderAsked = true; };
    editor.openLooper();
    EXPECT_FALSE(editor.getLooperView().isVisible());
    juce::AlertWindow* box = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        box = dynamic_cast<juce::AlertWindow*>(juce::ModalComponentManager::getInstance()->getModalComponent(0));
        return box != nullptr && box->isShowing();
    }));
    EXPECT_EQ(box->getName(), "Error");
    ASSERT_TRUE(answer(editor, 0));
    EXPECT_FALSE(holderAsked) << "Cancel";
    // The first box was closed by Escape, so a second attempt is needed to reach the other button.
    editor.openLooper();
    ASSERT_TRUE(answer(editor, 1));
    EXPECT_TRUE(holderAsked) << "Audio Settings";
    Editor::StandaloneCommands::get() = {};
}

//==================================================================================================
// Snapshots

namespace
{
/** JUCE keeps its menu windows' class private: it is told by name. */
bool isMenuWindow(juce::Component* c)
{
    // The object is dereferenced so that typeid reports its actual class and not Component. The
    // name may be decorated by the compiler, hence the search for a part of it. The pointer must
    // not be null, because typeid would then throw.
    return juce::String(typeid(*c).name()).contains("MenuWindow");
}

// Does not ask whether a menu window is showing, so one that is still on the desktop but hidden
// counts as well. This is stricter than the search below.
bool noMenuShows()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (isMenuWindow(desktop.getComponent(i)))
            return false;
    return true;
}

/** The menu window on the desktop once it shows (none: nullptr). */
juce::Component* shownMenuWindow(Editor& editor)
{
    // Stays null when the wait times out, so callers have to check it before use.
    juce::Component* found = nullptr;
    pumpUntil([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
        {
            juce::Component* c = desktop.getComponent(i);
            if (c != &editor && c->isShowing() && isMenuWindow(c))
            {
                found = c;
                return true;
            }
        }
        return false;
    });
    return found;
}
} // namespace

TEST_F(EditorHeaderTest, SnapshotsOfTheHeaderWithATemporaryPresetAndOfThePresetMenu)
{
    {
        App writer;
        writeBank(writer, "Rock", {{"Alpha"}, {"Beta"}, {"Gamma"}}, false);
        writeBank(writer, "Factory", {{"Clean"}, {"Crunch", true}}, true);
    }
    Rig rig;
    int const rock = rig.bankIndex("Rock");
    rig.app->setCurrentProgram(rock, 1, true);
    rig.banks()[rock].getProgram(1).setTemporary(true);
    rig.banks()[rock].getProgram(1).setName(String("Unsaved idea"));
    Editor& editor = rig.open();
    // Factor 1.0, so the header cut out of the picture below is 1600 wide and covers the full
    // width of the window.
    editor.setSize(1600, 900);
    // The preset was renamed and marked temporary after it had been loaded, so the selector is
    // rebuilt before its text and its ticks are checked.
    editor.refreshPresetSelector(false);
    editor.idle(true);
    EXPECT_EQ(editor.getPresetSelector().getText(), "Unsaved idea");
    juce::Image const window = SarvikTestSupport::render(editor);
    juce::Image const header = window.getClippedImage(juce::Rectangle<int>(0, 0, 1600, Editor::headerHeight));
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("EditorHeader", "header_temporary_preset", header));
    // No item is ticked for a temporary preset.
    for (int j = 0; j < rig.banks()[rock].size(); ++j)
        EXPECT_FALSE(editor.findPresetMenuItem(Editor::PresetItemId::encode(rock, j))->isTicked);

    // The selector's own pop-up, and a bank's menu with its preset items.
    editor.getPresetSelector().showPopup();
    juce::Component* root = shownMenuWindow(editor);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("EditorHeader", "preset_menu", SarvikTestSupport::render(*root)));
    juce::PopupMenu::dismissAllActiveMenus();
    // The old window has to be off the desktop first, or the next search could find it and the
    // second picture would show the wrong menu.
    ASSERT_TRUE(pumpUntil(noMenuShows));

    juce::PopupMenu const* rockMenu =
        subMenu(*subMenu(*editor.getPresetSelector().getRootMenu(), "My Presets"), "Rock");
    ASSERT_NE(rockMenu, nullptr);
    // The pointer leads to a const menu, and showMenuAsync() is not a const method, so a copy is
    // shown. No callback is needed, as no item is chosen.
    juce::PopupMenu(*rockMenu).showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&editor.getPresetSelector()));
    juce::Component* bank = shownMenuWindow(editor);
    ASSERT_NE(bank, nullptr);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("EditorHeader", "preset_menu_bank", SarvikTestSupport::render(*bank)));
    juce::PopupMenu::dismissAllActiveMenus();
    // The menu is closed before the editor that it points to as its target is destroyed with the
    // rig.
    ASSERT_TRUE(pumpUntil(noMenuShows));
}
