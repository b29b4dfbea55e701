// The MIDI assignments pop-up with the application prepared to play: a row's learn button starts
// a learn, the window's learn alert shows over the pop-up, a control change played through the
// application's blocks completes it (the message is stored by a call posted from the audio side),
// and the row shows once the alert closes. Starts the application's hand-over thread. Needs a
// display (xvfb-run -a).

#include "Source/graphics/popups/MidiSettingsComponent.h"

#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/MidiSettingsFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Editor = SarvikAudioApplicationEditor;
using namespace SarvikTestSupport::Midi;
using SarvikTestSupport::pumpUntil;

::testing::Environment* const dataHome =
    SarvikTestSupport::addDataHomeAndJuce("sarvik_midi_settings_popup_concurrency_test_");

class MidiSettingsPopupConcurrencyTest : public SarvikTestSupport::WindowTest
{};
} // namespace

// The steps depend on each other: the application is prepared before the window opens, the click
// starts the learn, and the block that completes it is played by the test itself through
// processBlock. A failed ASSERT leaves the whole test, so later cases do not run.
TEST_F(MidiSettingsPopupConcurrencyTest, ARowsLearnButtonLearnsThroughTheBlocksAndTheRowShowsOnceTheAlertCloses)
{
    // The name and message text together pick the row before the learn; after is the full text of
    // that row once CC 21 is learnt.
    struct Case
    {
        char const* name;
        bool special;
        char const* row;
        char const* message;
        char const* after;
    };
    std::vector<Case> const cases{
        {"a placeholder row learns a new binding", true, "Tuner - Show/Hide", "Assign...",
         "Tuner - Show/Hide | CC # 21 |  - | [x]"},
        {"a parameter row's message is replaced, its range kept", false, "Scream: Drive", "CC # 12",
         "Scream: Drive | CC # 21 | 0.20 | 0.80 | [x]"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        SarvikTestSupport::emptyPresetsFolder();
        MidiRig rig;
        rig.app->setPlayConfigDetails(2, 2, 48000.0, 256);
        rig.app->prepareToPlay(48000.0, 256);
        Editor& editor = rig.open();
        // Both cases start with this binding. The second relearns it, and its 0.2 to 0.8 range
        // must come through the change of message.
        bind(rig.handler(), Scope::Global, 19, CC, 12, 0.2f, 0.8f);
        rig.show();
        // The two tables have different types, so one arm is cast to the base to give the
        // conditional a common reference type.
        MidiSettingsTableCommons::BindingsTable& table =
            c.special ? static_cast<MidiSettingsTableCommons::BindingsTable&>(rig.popup().getSpecialBindingsTable())
                      : rig.popup().getGlobalBindingsTable();
        int const row = findRow(table, c.row, c.message);
        ASSERT_GE(row, 0);
        auto* learn =
            dynamic_cast<MidiSettingsTableCommons::MidiBindingActionTextButton*>(table.getCellComponent(2, row));
        ASSERT_NE(learn, nullptr);
        EXPECT_EQ(learn->getTooltip(), "Click to bind a different MIDI message");
        learn->triggerClick();
        // triggerClick posts the click instead of running it, so messages have to be pumped before
        // the handler is learning.
        ASSERT_TRUE(pumpUntil([&] { return rig.handler().isLearning(); })) << "the click starts learning";
        editor.idle(true);
        MidiLearnAlertWindow* const alert = editor.getMidiLearnAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->isCurrentlyModal(true)) << "the learn alert is in front of the pop-up";
        EXPECT_TRUE(rig.popup().isVisible());

        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        // Channel 1, controller 21, value 100, at sample 10 of the 256-sample block.
        midi.addEvent(juce::MidiMessage::controllerEvent(1, 21, 100), 10);
        rig.app->processBlock(buffer, midi);
        // The editor is idled inside the wait because the alert has to see that the learn has
        // ended, which happens only after the posted store has run.
        ASSERT_TRUE(pumpUntil([&] {
            editor.idle(true);
            return editor.getMidiLearnAlert() == nullptr;
        })) << "the alert closes once the message is stored";
        EXPECT_FALSE(rig.handler().isLearning());
        // The row is looked up again by its new message, since the old index may no longer fit the
        // reloaded table.
        int const learnt = findRow(table, c.row, "CC # 21");
        ASSERT_GE(learnt, 0) << describe(table).toStdString();
        juce::StringArray cells;
        // Table header columns count from 1, so the loop includes the last one.
        for (int column = 1; column <= table.getHeader().getNumColumns(true); ++column)
            cells.add(cellText(table, column, learnt));
        EXPECT_EQ(cells.joinIntoString(" | "), c.after);
        EXPECT_LT(findRow(table, c.row, c.message), 0) << "the old row went";
        rig.close();
        rig.app->releaseResources();
    }
}
