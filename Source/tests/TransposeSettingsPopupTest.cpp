// The transpose settings pop-up on the real application and window, and the idle synchronizer of
// its selectors: the session values read back into the selectors (a stored algorithm the selector
// does not offer shows nothing and is not written back; a choice not yet delivered is left alone),
// a choice written to the session and run by the transposers, and a snapshot over the window.
// The window tests need a display (run under xvfb-run -a).

#include "Source/graphics/popups/TransposeSettingsComponent.h"

#include "Source/graphics/FooterComponent.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Popup = TransposeSettingsComponent;
using Session = App::Metadata::Session;
using SarvikTestSupport::pumpFor;
using SarvikTestSupport::pumpUntil;
using Tavrel::String;
using Tavrel::Variant;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_transpose_popup_test_");

/** The selector's items as the pop-up offers them. */
void fillAlgorithms(juce::ComboBox& box)
{
    box.addItem("Glissor HQ / HL", 3);
    box.addItem("Glissor MQ / ML", 2);
    box.addSeparator();
    box.addItem("Brantle LQ / LL", 4);
}

/** The application prepared to play and its window open; the footer's hidden transpose pop-up
    shown the way its owner shows pop-ups. */
struct TransposeRig : SarvikTestSupport::EditorRig
{
    TransposeRig()
    {
        app->setPlayConfigDetails(2, 2, 48000.0, 256);
        app->prepareToPlay(48000.0, 256);
        Editor& window = open();
        window.idle(true);
        EXPECT_FALSE(popup().isVisible()) << "no control shows it";
        popup().setVisible(true);
        window.idle(true);
    }
    ~TransposeRig() { app->releaseResources(); }

    Popup& popup() { return editor->getFooter().getTransposePopup(); }
    juce::String algorithm() { return session(Session::TransposerAlgorithm); }
    bool semitones()
    {
        Variant const& v = app->getSessionMetadataValue(String(Session::TransposerSemitoneMode));
        return v.isBoolean() && v.boolValue();
    }
    /** A choice as the selector's menu makes it: the id changes now, the listeners hear later. */
    void choose(juce::ComboBox& box, int id) { box.setSelectedId(id, juce::sendNotificationAsync); }
    void tick() { editor->idle(true); }
    juce::ComponentPeer& peer() { return *editor->getPeer(); }
};

class TransposeSettingsPopupTest : public SarvikTestSupport::WindowTest
{};
} // namespace

TEST(IdleSynchronizer, BringsTheBoxToTheTextUnlessAChoiceIsOnItsWay)
{
    struct Case
    {
        char const* name;
        int shownBefore;   // the id shown before (0: nothing)
        int pendingChoice; // an id the user picked that is not delivered yet (0: none)
        char const* text;
        bool force;
        bool result;
        int shownAfter;
    };
    std::vector<Case> const cases{
        {"the text shown already", 4, 0, "Brantle LQ / LL", false, false, 4},
        {"another item is selected", 4, 0, "Glissor HQ / HL", false, true, 3},
        {"an item after the separator", 0, 0, "Brantle LQ / LL", false, true, 4},
        {"an unknown text clears the selection", 3, 0, "Glissor LQ / LL", false, true, 0},
        {"an unknown text over an empty box changes nothing", 0, 0, "Glissor LQ / LL", false, false, 0},
        {"an empty text is unknown too", 2, 0, "", false, true, 0},
        {"the match is exact", 2, 0, "glissor hq / hl", false, true, 0},
        {"a pending choice is left alone", 4, 2, "Glissor HQ / HL", false, true, 2},
        {"a pending choice is left alone before an unknown text too", 4, 2, "Nonsense", false, true, 2},
        {"forced, a pending choice is overwritten", 4, 2, "Glissor HQ / HL", true, true, 3},
        {"a pending choice that is the text already", 4, 3, "Glissor HQ / HL", false, false, 3},
    };
    for (Case const& c : cases)
    {
        juce::ComboBox box;
        fillAlgorithms(box);
        IdleSynchronizer sync;
        int changes = 0;
        box.onChange = [&] {
            ++changes;
            sync.delivered(box);
        };
        box.setSelectedId(c.shownBefore, juce::dontSendNotification);
        sync.delivered(box);
        if (c.pendingChoice != 0)
            box.setSelectedId(c.pendingChoice, juce::sendNotificationAsync);
        EXPECT_EQ(sync.hasPendingChange(box), c.pendingChoice != 0) << c.name;
        EXPECT_EQ(sync.synchronizeToText(box, c.text, juce::dontSendNotification, c.force), c.result) << c.name;
        EXPECT_EQ(box.getSelectedId(), c.shownAfter) << c.name;
        if (c.shownAfter == 0)
        {
            EXPECT_EQ(box.getText(), "") << c.name;
        }
        EXPECT_EQ(changes, 0) << c.name << ": no notification, and the pending one not yet delivered";
    }

    // With a notification the box's listeners hear of the change.
    juce::ComboBox box;
    fillAlgorithms(box);
    IdleSynchronizer sync;
    int changes = 0;
    box.onChange = [&] { ++changes; };
    EXPECT_TRUE(sync.synchronizeToText(box, "Glissor MQ / ML", juce::sendNotificationSync, false));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.getSelectedId(), 2);
}

TEST_F(TransposeSettingsPopupTest, TheSelectorsFollowTheSessionValues)
{
    struct Case
    {
        char const* name;
        char const* algorithm;
        bool semitones;
        int algorithmShown;
        juce::String algorithmText;
        juce::String modeText;
    };
    std::vector<Case> const cases{
        {"the session default", "Brantle LQ / LL", true, 4, "Brantle LQ / LL", "Semitones"},
        {"a vocoder the selector offers", "Glissor HQ / HL", false, 3, "Glissor HQ / HL", "Continuous"},
        {"the vocoder it does not offer shows nothing", "Glissor LQ / LL", true, 0, "", "Semitones"},
        {"back to one it offers", "Glissor MQ / ML", true, 2, "Glissor MQ / ML", "Semitones"},
        {"any other text shows nothing", "Nonsense", false, 0, "", "Continuous"},
    };
    TransposeRig rig;
    Popup& popup = rig.popup();
    EXPECT_EQ(popup.getAlgorithmSelector().getSelectedId(), 4) << "the default shows after the first tick";
    EXPECT_EQ(popup.getShiftModeSelector().getText(), "Semitones");
    for (Case const& c : cases)
    {
        rig.setSession(Session::TransposerAlgorithm, Variant(String(c.algorithm)));
        rig.setSession(Session::TransposerSemitoneMode, Variant(c.semitones));
        rig.tick();
        pumpFor(50);
        rig.tick();
        EXPECT_EQ(popup.getAlgorithmSelector().getSelectedId(), c.algorithmShown) << c.name;
        EXPECT_EQ(popup.getAlgorithmSelector().getText(), c.algorithmText) << c.name;
        EXPECT_EQ(popup.getShiftModeSelector().getText(), c.modeText) << c.name;
        EXPECT_EQ(rig.algorithm(), c.algorithm) << c.name << ": nothing is written back";
        EXPECT_EQ(rig.semitones(), c.semitones) << c.name;
    }
    // The position is kept in step but never shown.
    EXPECT_EQ(popup.getPositionSelector().getParentComponent(), nullptr);
    rig.setSession(Session::TransposerPosition, Variant(true));
    rig.tick();
    EXPECT_EQ(popup.getPositionSelector().getText(), "Shift Output");
    rig.setSession(Session::TransposerPosition, Variant(false));
    rig.tick();
    EXPECT_EQ(popup.getPositionSelector().getText(), "Shift Input");
}

TEST_F(TransposeSettingsPopupTest, AChoiceIsWrittenAndRunByTheTransposersAndNotOverwrittenBeforeItArrives)
{
    struct Case
    {
        int id;
        char const* algorithm;
        float latency; // of the transposer before the chain, which runs
    };
    TransposeRig rig;
    Popup& popup = rig.popup();
    for (Case const& c : {Case{3, "Glissor HQ / HL", 4096.0f}, Case{2, "Glissor MQ / ML", 2048.0f},
                          Case{3, "Glissor HQ / HL", 4096.0f}})
    {
        rig.choose(popup.getAlgorithmSelector(), c.id);
        // Meanwhile the session still holds the old algorithm: the tick leaves the choice alone.
        rig.tick();
        EXPECT_EQ(popup.getAlgorithmSelector().getSelectedId(), c.id) << c.algorithm;
        ASSERT_TRUE(pumpUntil([&] { return rig.algorithm() == c.algorithm; })) << c.algorithm;
        rig.tick();
        EXPECT_EQ(popup.getAlgorithmSelector().getSelectedId(), c.id);
        for (auto* pair : {rig.app->preTransposer.get(), rig.app->postTransposer.get()})
            EXPECT_EQ(pair->getMetadataValue(String("Algorithm")).stringValue().toJuceString(), c.algorithm);
        EXPECT_EQ(rig.app->preTransposer->getLatency(), c.latency) << c.algorithm;
    }

    for (bool semitones : {false, true})
    {
        rig.choose(popup.getShiftModeSelector(), semitones ? 2 : 1);
        rig.tick();
        EXPECT_EQ(popup.getShiftModeSelector().getSelectedId(), semitones ? 2 : 1);
        ASSERT_TRUE(pumpUntil([&] { return rig.semitones() == semitones; }));
        EXPECT_EQ(rig.app->preTransposer->getParameterValue(2), semitones ? 1.0f : 0.0f);
        EXPECT_EQ(rig.app->postTransposer->getParameterValue(2), semitones ? 1.0f : 0.0f);
    }

    rig.peer().handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(popup.isVisible()) << "Escape closes it";
}

TEST_F(TransposeSettingsPopupTest, SnapshotOverTheWindow)
{
    TransposeRig rig;
    rig.editor->setSize(1600, 900);
    rig.tick();
    juce::Image const image = SarvikTestSupport::render(*rig.editor);
    EXPECT_TRUE(rig.popup().isCurrentlyModal(false));
    EXPECT_EQ(rig.popup().getBounds().getCentre(), juce::Point<int>(800, 450));
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("TransposeSettingsPopup", "popup_over_window", image));
}
