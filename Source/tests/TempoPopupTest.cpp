// The tempo and metronome pop-up in the real editor window over the real application (run under
// xvfb-run -a): the tempo text's parse table, TAP at given times, the lock on and off and without
// a preset tempo, the signature accepted and refused, the metronome switch after a MIDI toggle
// while the pop-up shows, the hidden beat indicator's interval, the lock picture inside its
// button, and review snapshots of the pop-up unlocked and locked.

#include "Source/graphics/popups/TempoSettingsComponent.h"

#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Session = App::Metadata::Session;
using SarvikTestSupport::pumpUntil;
using Tavrel::String;
using Tavrel::Variant;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_tempo_popup_test_");

/** The window open with the tempo pop-up shown as the window's metronome button shows it. */
struct TempoRig : SarvikTestSupport::EditorRig
{
    // The handler is called directly, so the pop-up must be visible as soon as it returns, with no
    // messages pumped. A constructor cannot use gtest's ASSERT macros, so a failure here is
    // recorded and the test body still runs. The closing tick means that a test starts on a pop-up
    // that has been ticked while shown.
    TempoRig()
    {
        Editor& window = open();
        window.idle(true);
        window.buttonClicked(&window.getMetronomeButton());
        EXPECT_TRUE(popup().isVisible());
        window.idle(true);
    }

    TempoSettingsComponent& popup() { return editor->getTempoSettingsPopup(); }
    Variant const& tempo() { return app->getMetadataValue(String(App::Metadata::PresetBPM)); }
    // The setter's result is dropped, so a refused value shows up only in the checks that follow.
    void setTempo(double bpm) { (void)app->setMetadataValue(String(App::Metadata::PresetBPM), Variant(bpm)); }
    Variant const& sessionValue(char const* key) { return app->getSessionMetadataValue(String(key)); }
    /** A click as the button gets it (its state toggles first, then its handler runs). */
    void click(juce::Button& button)
    {
        // triggerClick only posts the click, so messages must be pumped before anything changes.
        // The result of the wait is ignored: when the handler puts the state straight back, as
        // locking without a tempo does, no change may be seen and the wait runs to its limit. The
        // short pump after it delivers what the handler itself may have posted.
        bool const before = button.getToggleState();
        button.triggerClick();
        pumpUntil([&] { return button.getToggleState() != before; }, 500);
        SarvikTestSupport::pumpFor(20);
    }
};

class TempoPopupTest : public SarvikTestSupport::WindowTest
{};
} // namespace

TEST_F(TempoPopupTest, TheTempoTextFollowsTheParseTableAndIsClamped)
{
    struct Case
    {
        char const* text;
        double stored;
        // Differs from the stored value when a number is clamped: the label keeps the text as
        // typed.
        char const* shown;
    };
    // Text that is not wholly a number stores 120, not the earlier tempo, and the label is
    // rewritten to "120.0". A leading space passes, a trailing one does not. Numbers are held
    // between 2 and 960, so "-5" stores 2 and "1000" stores 960. "1e999" overflows and counts as
    // unreadable, so it gives 120 and not the upper limit.
    Case const cases[] = {
        {"abc", 120.0, "120.0"},   {"", 120.0, "120.0"}, {"1000", 960.0, "1000"}, {"1", 2.0, "1"},
        {"90 ", 120.0, "120.0"},   {" 90", 90.0, " 90"}, {"1e2", 100.0, "1e2"},   {"95.5", 95.5, "95.5"},
        {"90bpm", 120.0, "120.0"}, {"-5", 2.0, "-5"},    {"nan", 120.0, "120.0"}, {"1e999", 120.0, "120.0"},
    };
    TempoRig rig;
    auto& label = rig.popup().getTempoLabel();
    for (Case const& c : cases)
    {
        // No row expects 77, so a text that stored nothing would fail its row.
        rig.setTempo(77.0);
        // The synchronous notification runs the label's listeners before setText returns, so the
        // results can be read at once.
        label.setText(c.text, juce::sendNotificationSync);
        ASSERT_TRUE(rig.tempo().isDouble()) << c.text;
        EXPECT_EQ(rig.tempo().doubleValue(), c.stored) << "\"" << c.text << "\"";
        EXPECT_EQ(label.getText(), c.shown) << "\"" << c.text << "\"";
    }
}

TEST_F(TempoPopupTest, TapSetsTheTempoFromThreeTapsAndAPauseStartsTheCountAgain)
{
    struct Case
    {
        char const* name;
        std::vector<long long> taps; // ms after the case's start
        double expected;             // 77: nothing set
    };
    // A tempo needs three taps without a long pause between them. In the last case the gap of 3500
    // ms drops the first two taps; the other three are 400 ms apart, and 60000 / 400 = 150.
    // Averaging all four gaps would give 1200 ms, or 50.
    Case const cases[] = {
        {"three taps 500 ms apart", {0, 500, 1000}, 120.0},
        {"two taps", {0, 500}, 77.0},
        {"a pause after two taps", {0, 500, 4000, 4400}, 77.0},
        {"three taps after a pause", {0, 500, 4000, 4400, 4800}, 150.0},
    };
    TempoRig rig;
    // Each case starts long after the one before, so no tap history carries over.
    long long start = 1000000000LL;
    for (Case const& c : cases)
    {
        rig.setTempo(77.0);
        for (long long t : c.taps)
            rig.popup().tapAt(start + t);
        EXPECT_DOUBLE_EQ(rig.tempo().doubleValue(), c.expected) << c.name;
        // The longest case ends at 4800 ms, which leaves at least 95200 ms before the next one,
        // far more than the 3500 ms that restarts the count above.
        start += 100000;
    }
    // The button taps too (at the clock's time).
    EXPECT_EQ(rig.popup().getTapButton().getButtonText(), "TAP");
    EXPECT_EQ(rig.popup().getTapButton().getTitle(), "Tap Global Tempo");
}

TEST_F(TempoPopupTest, TheLockKeepsTheTempoAndDisablesTheTempoControlsUntilSwitchedOff)
{
    TempoRig rig;
    auto& p = rig.popup();
    rig.setTempo(100.0);
    rig.click(p.getLockButton());
    ASSERT_TRUE(p.getLockButton().getToggleState());
    // The lock is stored as the locked tempo itself, not as a flag; a null value means unlocked.
    ASSERT_TRUE(rig.sessionValue(Session::TempoLocked).isDouble());
    EXPECT_EQ(rig.sessionValue(Session::TempoLocked).doubleValue(), 100.0);
    // The enabled states are checked after a tick, which must also leave the button on, since the
    // session now holds a tempo.
    rig.editor->idle(true);
    EXPECT_FALSE(p.getTempoLabel().isEnabled());
    EXPECT_FALSE(p.getTapButton().isEnabled());
    EXPECT_TRUE(p.getLockButton().getToggleState());
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("TempoPopup", "locked", SarvikTestSupport::render(*rig.editor)));

    rig.click(p.getLockButton());
    EXPECT_FALSE(p.getLockButton().getToggleState());
    EXPECT_TRUE(rig.sessionValue(Session::TempoLocked).isNull());
    // Unlocking clears the session value alone; the preset keeps its 100.
    ASSERT_TRUE(rig.tempo().isDouble());
    EXPECT_EQ(rig.tempo().doubleValue(), 100.0);
    rig.editor->idle(true);
    EXPECT_TRUE(p.getTempoLabel().isEnabled());
    EXPECT_TRUE(p.getTapButton().isEnabled());
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("TempoPopup", "unlocked", SarvikTestSupport::render(*rig.editor)));

    // A lock set elsewhere (the session) shows on the next tick.
    (void)rig.app->setSessionMetadataValue(String(Session::TempoLocked), Variant(90.0));
    // Nothing was clicked here: the tick takes the button's state from whether the session holds a
    // tempo.
    rig.editor->idle(true);
    EXPECT_TRUE(p.getLockButton().getToggleState());
    EXPECT_FALSE(p.getTapButton().isEnabled());
    (void)rig.app->setSessionMetadataValue(String(Session::TempoLocked), Variant());
    rig.editor->idle(true);
    EXPECT_FALSE(p.getLockButton().getToggleState());
}

TEST_F(TempoPopupTest, LockingWithoutAPresetTempoDoesNothing)
{
    TempoRig rig;
    auto& p = rig.popup();
    // A preset stored without a tempo: the application's setter refuses to clear it, so the
    // current program loses it directly.
    rig.banks().getDefaultProgramBank().getDefaultProgram().setMetadataValue(String(App::Metadata::PresetBPM),
                                                                             Variant());
    // Also proves that the program changed above is the one the application reads its tempo from.
    ASSERT_TRUE(rig.tempo().isNull());
    // The button switches itself on before its handler runs, so the handler has to switch it off
    // again when there is no tempo to lock.
    rig.click(p.getLockButton());
    EXPECT_FALSE(p.getLockButton().getToggleState());
    EXPECT_TRUE(rig.sessionValue(Session::TempoLocked).isNull());
    EXPECT_TRUE(rig.tempo().isNull());
    // A missing tempo is not a lock: TAP stays enabled after the tick.
    rig.editor->idle(true);
    EXPECT_TRUE(p.getTapButton().isEnabled());
}

TEST_F(TempoPopupTest, TheSignatureGoesToTheMetronomeWhichRefusesBadOnes)
{
    struct Case
    {
        char const* typed;
        char const* shown;
        int beatUnit;
    };
    // The order of the rows matters, because a refused text brings back the last accepted
    // signature: "abc" returns to the 7/8 before it, "4/4/4" and the empty text to 3/4. The beat
    // unit is the number below the stroke.
    Case const cases[] = {{"7/8", "7/8", 8}, {"abc", "7/8", 8}, {"3/4", "3/4", 4}, {"4/4/4", "3/4", 4}, {"", "3/4", 4}};
    TempoRig rig;
    auto& label = rig.popup().getSignatureLabel();
    for (Case const& c : cases)
    {
        label.setText(c.typed, juce::sendNotificationSync);
        EXPECT_EQ(label.getText(), c.shown) << "\"" << c.typed << "\"";
        EXPECT_EQ(rig.app->metronome.getBeatUnit(), c.beatUnit) << "\"" << c.typed << "\"";
    }
    // Showing the pop-up again reads the metronome's signature.
    rig.popup().setVisible(false);
    rig.editor->buttonClicked(&rig.editor->getMetronomeButton());
    EXPECT_EQ(label.getText(), "3/4");
}

TEST_F(TempoPopupTest, TheMetronomeButtonFollowsAMidiToggleWhileThePopupShows)
{
    TempoRig rig;
    auto& button = rig.popup().getMetronomeButton();
    // A value that is missing or not boolean counts as off, so the first check also holds for a
    // session that never stored one.
    auto on = [&] {
        Variant const& v = rig.sessionValue(Session::MetronomeStatus);
        return v.isBoolean() && v.boolValue();
    };
    ASSERT_FALSE(on());
    EXPECT_FALSE(button.getToggleState());

    // A click switches the session value.
    rig.click(button);
    EXPECT_TRUE(on());
    EXPECT_TRUE(button.getToggleState());

    // A MIDI binding's toggle, as the application gets it from its bindings.
    auto toggle = [&] {
        rig.app->onMidiMessageSpecialBinding(Tavrel::MidiBinding(
            Tavrel::MidiBinding::Type::Preset, Tavrel::MidiBinding::SpecialParameterId::MetronomeOnOff,
            Tavrel::MidiMessageType::ControlChange, 1, 0.0f, 1.0f, Variant(), false));
    };
    toggle();
    // The session value may change only once messages are dispatched, hence the wait. The click
    // above left the metronome on, so the first toggle switches it off and the second on.
    ASSERT_TRUE(pumpUntil([&] { return !on(); }));
    rig.editor->idle(true);
    EXPECT_FALSE(button.getToggleState()) << "the next tick shows it";
    toggle();
    ASSERT_TRUE(pumpUntil([&] { return on(); }));
    rig.editor->idle(true);
    EXPECT_TRUE(button.getToggleState());
}

TEST_F(TempoPopupTest, TheLevelKnobWritesTheSessionLevel)
{
    TempoRig rig;
    auto& knob = rig.popup().getLevelKnob();
    knob.setValue(0.3, juce::sendNotificationSync);
    ASSERT_TRUE(rig.sessionValue(Session::MetronomeLevel).isDouble());
    // 0.3f widened is about 0.3000000119, which is not equal to the double 0.3, so the expected
    // value takes the same route through float.
    EXPECT_EQ(rig.sessionValue(Session::MetronomeLevel).doubleValue(), static_cast<double>(0.3f))
        << "single precision, widened";
    // Showing again reads the session's value.
    (void)rig.app->setSessionMetadataValue(String(Session::MetronomeLevel), Variant(0.8));
    rig.popup().setVisible(false);
    // Shown directly, without the window's metronome button: becoming visible is enough to read
    // the level again.
    rig.popup().setVisible(true);
    EXPECT_DOUBLE_EQ(knob.getValue(), 0.8);
}

TEST_F(TempoPopupTest, TheHiddenBeatIndicatorsIntervalIsOneBeatOfTheSignaturesNoteValue)
{
    // The tempo counts quarter notes, so a beat lasts 60000 / (bpm * unit / 4) ms: 120 with unit 8
    // gives 60000 / 240 = 250, and 60 with unit 2 gives 60000 / 30 = 2000.
    EXPECT_DOUBLE_EQ(TempoSettingsComponent::beatIntervalMillis(120.0f, 4), 500.0);
    EXPECT_DOUBLE_EQ(TempoSettingsComponent::beatIntervalMillis(120.0f, 8), 250.0);
    EXPECT_DOUBLE_EQ(TempoSettingsComponent::beatIntervalMillis(60.0f, 2), 2000.0);

    TempoRig rig;
    auto& p = rig.popup();
    EXPECT_EQ(p.getBeatIndicator().getParentComponent(), nullptr) << "never shown";
    for (char const* signature : {"4/4", "7/8"})
    {
        p.getSignatureLabel().setText(signature, juce::sendNotificationSync);
        // The indicator takes its interval on a tick even though it has no parent. Of "7/8" only
        // the 8 counts, which halves the interval of "4/4" at the same tempo.
        rig.editor->idle(true);
        auto& metronome = rig.app->metronome;
        EXPECT_DOUBLE_EQ(p.getBeatIndicator().getBeatIntervalMillis(),
                         60000.0 / (static_cast<double>(metronome.getBpm()) * metronome.getBeatUnit() * 0.25))
            << signature;
    }
}

TEST_F(TempoPopupTest, TheLayoutFollowsTheReferenceAndTheLockPictureFitsItsButton)
{
    TempoRig rig;
    auto& p = rig.popup();
    EXPECT_EQ(p.getName(), "TempoSettingsView");
    EXPECT_EQ(p.getReferenceWidth(), 400);
    EXPECT_EQ(p.getReferenceHeight(), 300);
    double const r = rig.editor->getResizeHelper()->getRatio();
    EXPECT_EQ(p.getHeight(), juce::roundToInt(300 * r));
    EXPECT_NEAR(p.getBounds().getCentreX(), rig.editor->getWidth() / 2, 1);
    EXPECT_NEAR(p.getBounds().getCentreY(), rig.editor->getHeight() / 2, 1);
    // Taken from the real height, which is already rounded, so the places below follow the pop-up
    // as laid out.
    double const s = p.getHeight() / 300.0;
    struct Place
    {
        juce::Component* c;
        // The centre in the 400 by 300 reference. With a height of 450 the scale is 1.5, and the
        // close button at 380, 20 is expected at 570, 30. The tolerance of 1.5 pixels allows for
        // rounded bounds and whole-number centres.
        int cx, cy;
    };
    for (Place const& place :
         {Place{&p.getCloseButton(), 380, 20}, Place{&p.getTempoLabel(), 200, 120}, Place{&p.getTapButton(), 90, 120},
          Place{&p.getLockButton(), 310, 120}, Place{&p.getSignatureLabel(), 200, 240},
          Place{&p.getMetronomeButton(), 90, 240}, Place{&p.getLevelKnob(), 310, 240}})
    {
        EXPECT_NEAR(place.c->getBounds().getCentreX(), place.cx * s, 1.5) << place.c->getName();
        EXPECT_NEAR(place.c->getBounds().getCentreY(), place.cy * s, 1.5) << place.c->getName();
    }

    // The lock picture, in either state, draws inside its button with a clear margin and at a
    // size that reads: painted without the button's body, what is drawn is the picture alone.
    auto& lock = p.getLockButton();
    for (bool const locked : {false, true})
    {
        // Changes the look without running the handler, so the session stays unlocked. A tick
        // inside this loop would set the button back to the session's state.
        lock.setToggleState(locked, juce::dontSendNotification);
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("TempoPopup", locked ? "lock_on_x4" : "lock_off_x4",
                                                     SarvikTestSupport::render(lock, 4.0f)));
        lock.getProperties().set(SarvikLookAndFeelImpl::Properties::Buttons::FillBackground, 0);
        // At scale 1 the picture's pixels match the button's own coordinates, so the drawn area
        // can be compared with its local bounds.
        juce::Image const shot = lock.createComponentSnapshot(lock.getLocalBounds(), false, 1.0f);
        lock.getProperties().remove(SarvikLookAndFeelImpl::Properties::Buttons::FillBackground);
        juce::Rectangle<int> drawn;
        // Grows the smallest rectangle around the pixels with alpha above 16, so fainter edge
        // pixels do not widen it.
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                if (shot.getPixelAt(x, y).getAlpha() > 16)
                    drawn = drawn.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : drawn.getUnion({x, y, 1, 1});
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        EXPECT_TRUE(lock.getLocalBounds().reduced(2).contains(drawn))
            << drawn.toString().toStdString() << " in " << lock.getLocalBounds().toString().toStdString();
        // Also catches a picture that draws nothing, whose rectangle stays empty with height 0.
        EXPECT_GE(drawn.getHeight(), lock.getHeight() / 4) << "the picture reads at the button's size";
    }
}

TEST_F(TempoPopupTest, EscapeAndTheCloseButtonHideIt)
{
    TempoRig rig;
    auto& p = rig.popup();
    EXPECT_TRUE(p.isCurrentlyModal(false));
    // The key enters through the window's peer, as a real key press does, and not by a call on the
    // pop-up.
    rig.editor->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
    ASSERT_TRUE(pumpUntil([&] { return !p.isVisible(); }));
    rig.editor->buttonClicked(&rig.editor->getMetronomeButton());
    // Must hold before the close button is tried, or the wait below would pass on a pop-up still
    // hidden by Escape.
    ASSERT_TRUE(p.isVisible());
    p.getCloseButton().triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return !p.isVisible(); }));
    EXPECT_EQ(p.getCloseButton().getTitle(), "Close window");
}
