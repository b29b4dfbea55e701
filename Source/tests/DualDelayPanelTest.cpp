// The dual delay's panel in the rack of the application's window (run under xvfb-run -a): the
// panel's edge cases in one table (defaults, mode and sync with dimming and visibility, note
// values, the pan slider's mirror, automation reaching the read-outs, the read-outs' ends in the
// delay's own ranges, the tempo, the rim lamp letting clicks through, half size), taps with given
// times and a learnt MIDI tap, an impulse coming back after the time shown, and review snapshots.
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/modules/effects/DualDelayComponent.h"
#include "Source/tests/support/ConfigurationMenus.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PanelWindowTest.h"
#include "Source/tests/support/Snapshots.h"
#include "models/effects/DualDelay.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Panel = DualDelayComponent;
using P = Tavrel::DualDelay::Parameters;
using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_dual_delay_panel_test_", SarvikTestSupport::DataHome::Archive::withModels);

// The rate and the block size set the time scale of the sound tests: one block lasts 128 / 48000
// s, about 2.67 ms, and one millisecond is 48 samples.
constexpr double rate = 48000.0;
constexpr int block = 128;

/** The clock the TAP buttons read in these tests. */
long long givenTime = 0;
// A plain function, so that its address can be handed to Panel::setTapClock. Time stands still
// between taps unless a test adds to givenTime, which makes the tapped intervals exact however
// slowly the test runs.
long long readGivenTime()
{
    return givenTime;
}

/** The application with its window on the desktop at 1600 × 900 showing the rack, a dual delay
    in the rack's first slot when the factory rack has none. */
struct DelayRig : SarvikTestSupport::EditorRig
{
    // The order matters: the application is prepared before its window opens, the slot is settled
    // before its program is reset, and the views are refreshed after that reset, so the panel
    // looked up at the end belongs to the module now in the slot.
    DelayRig()
    {
        app->setPlayConfigDetails(2, 2, rate, block);
        app->prepareToPlay(rate, block);
        open();
        // The slot doubles as the loop's stop: it stays at -1 until a dual delay is found, and the
        // first match ends the search. With delays in two slots, the lower slot is the one under
        // test.
        for (int s = Sarvik::Slot::Effect1; s <= Sarvik::Slot::Effect3 && slot < 0; ++s)
            if (auto* instance = app->controller.getInstance(s))
                if (instance->getModel() == Sarvik::Model::DualDelay)
                    slot = s;
        if (slot < 0)
        {
            slot = Sarvik::Slot::Effect1;
            app->controller.insertModule(Sarvik::Model::DualDelay, slot, nullptr);
        }
        // The dual delay's own defaults, whatever the factory program set.
        app->controller.resetModuleProgramToDefault(slot);
        editor->refreshAllViews();
        editor->setActiveView(Editor::View::Effects);
        editor->setSize(1600, 900);
        // Lets the message loop handle what the view change and the resize have queued before the
        // panel is looked up.
        SarvikTestSupport::pumpFor(30);
        // The cast gives null when the slot's panel is of another type. The constructor tolerates
        // that and skips the tick, so a test can report the null itself.
        panel = dynamic_cast<Panel*>(SarvikModuleEditor::of(app->controller.getInstance(slot)));
        if (panel != nullptr)
            tick();
    }

    // Dereferences without a check: it relies on the constructor having left a valid slot number
    // with a module in it.
    SarvikModule::Instance& instance() const { return *app->controller.getInstance(slot); }
    // Reads under the application's parameter lock. Side 0 is the default; tests pass 1 when they
    // want to know that the stereo path's processor got the same value.
    float value(int index, int side = 0) const
    {
        auto const lock = app->lockParameterSetters();
        return instance().getProcessor(side)->getParameterValue(index);
    }
    juce::String metadata() const
    {
        auto const lock = app->lockParameterSetters();
        auto const v = instance().getProcessor(0)->getMetadataValue(Tavrel::DualDelay::Metadata::Model);
        return v.isString() ? v.stringValue().toJuceString() : juce::String("<none>");
    }
    /** Sets the parameter on both processors, as a program or automation does, without the
        panel. */
    void set(int index, float v)
    {
        // One lock spans both writes, so another holder of this lock cannot come between them and
        // find the two processors with different values.
        auto const lock = app->lockParameterSetters();
        for (int side : {0, 1})
            instance().getProcessor(side)->setParameterValue(index, v);
    }
    juce::AudioProcessorParameter& host(int index) { return *app->getParameters()[App::Parameter::from(slot, index)]; }
    // Compares floats exactly, so the expected number must be the very one the processor ends up
    // with, not a rounded neighbour. The wait runs without the message loop, so a value that needs
    // the loop to arrive would not show up here.
    bool waitForValue(int index, float expected) const
    {
        return SarvikTestSupport::waitWithoutMessageLoop([&] { return value(index) == expected; });
    }
    // Refreshes the panel by hand. Tests change a value first and call this before they look at
    // lamps, texts or dimming, so they need not wait for a timer.
    void tick() { panel->idle(false); }
    juce::Point<float> centreOf(juce::Component& c) const
    {
        // The click goes to the window's peer, whose coordinates are taken here as the editor's,
        // so the control's own centre has to be carried up through its parents first.
        return editor->getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
    }
    void click(juce::Component& c) { SarvikTestSupport::clickThroughPeer(*editor->getPeer(), centreOf(c), {}); }
    /** The dual delay running on processor 1 (the stereo path). */
    Tavrel::DualDelay& delay(int side = 1) const
    {
        // The crossfader holds more than one copy of the delay, and getActive picks the current
        // one. A reference kept over a time change may therefore point at the copy that has been
        // faded out; ask again after playing blocks. A processor of another type would make the
        // dynamic_cast throw.
        return dynamic_cast<Tavrel::DualDelay&>(static_cast<Crossfader&>(*instance().getProcessor(side)).getActive());
    }
    /** The milliseconds the running engine plays on line A (B), after a block has taken the
        values in. */
    double playedMs(int line)
    {
        // Feeds silence in place, so calling this also advances the delay: whatever its lines held
        // moves on by the blocks played. Some tests call it for that effect alone and drop the
        // result.
        std::vector<double> l(block, 0.0), r(block, 0.0);
        auto& fader = static_cast<Crossfader&>(*instance().getProcessor(1));
        // A time change fades from the running copy to the other one, after copying its lines
        // over the first blocks (a change that comes during a fade waits for its end and starts
        // its own fade at the next block): played once two blocks in a row ended with no fade.
        int const fadeBlocks = fader.getFadeLength() / block + 2;
        // Runs at least fadeBlocks blocks, then goes on until two in a row end without a fade.
        // With a fade of 1000 samples that is 1000 / 128 + 2 = 9 blocks as a minimum. The cap of
        // 8000 blocks, about 21 s of sound, keeps a fade that never ends from hanging the test.
        for (int b = 0, calm = 0; b < 8000 && (b < fadeBlocks || calm < 2); ++b)
        {
            fader.processStereo(l.data(), r.data(), l.data(), r.data(), block);
            // One block that ends in a fade puts the count back to zero, so two calm blocks with a
            // fade between them do not count as settled.
            calm = fader.isCrossfading() ? 0 : calm + 1;
        }
        using E = Tavrel::LabDelayV2::Parameters;
        // Asks for the active delay after the loop, not before it, because the fade may have
        // swapped the copies.
        return delay().getActiveEngine().getParameterValueInRange(line == 0 ? E::DelayTime : E::DelayTimeRight);
    }

    // Stays -1 until the constructor finds or fills a slot; the search loop depends on this
    // starting value.
    int slot = -1;
    // Borrowed from the editor's module view, not owned: it must not be deleted here or used once
    // the editor is gone.
    Panel* panel = nullptr;
};

// Puts the given clock under the TAP buttons for each test. The tap histories outlive a single
// panel and a single test, so the fixture has to keep the tests' taps apart in time.
class DualDelayPanelTest : public SarvikTestSupport::PanelWindowTest
{
protected:
    void SetUp() override
    {
        PanelWindowTest::SetUp();
        // The base set-up may have marked the test as skipped; returning from here is needed
        // because a skip inside the base function ends only that function.
        if (IsSkipped())
            return;
        Panel::setTapClock(&readGivenTime);
        // Far from every earlier tap: a new series starts.
        givenTime += 1000000;
    }
    // Takes the given clock away from the panel class, where it is shared state, so it does not
    // stay in place for whatever runs next.
    void TearDown() override
    {
        Panel::setTapClock(nullptr);
        PanelWindowTest::TearDown();
    }
};

juce::String text(juce::Label const& label)
{
    return label.getText();
}

/** Types the text into the read-out's editor and presses return (the editor hands the return
    over through the message loop). */
void typeInto(KnobListeningValueLabel& readout, juce::String const& typed)
{
    // The ASSERT macros return from this helper only, not from the test that calls it: after a
    // failure here the caller carries on with the old value and may report further errors.
    readout.showEditor();
    auto* field = readout.getCurrentTextEditor();
    ASSERT_NE(field, nullptr);
    // The false means that no change message is sent for the text. The value is taken on the
    // return key, which is why the wait for the editor to close follows.
    field->setText(typed, false);
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(SarvikTestSupport::pumpUntil([&] { return readout.getCurrentTextEditor() == nullptr; }));
}

/** The centre of a control as drawn, in the panel's coordinates. */
juce::Point<float> drawnCentre(Panel& panel, juce::Component& c)
{
    // Maps the area through the parents and their transforms, so a control that is scaled by a
    // transform is measured where it appears and not where its own bounds say.
    return panel.getLocalArea(&c, c.getLocalBounds()).toFloat().getCentre();
}

// One row of the table: the name shows up in the trace of a failure, and the function gets a fresh
// rig with its live panel, so no case depends on the one before it.
struct EdgeCase
{
    char const* name;
    std::function<void(DelayRig&, Panel&)> run;
};

// Built before main runs, which is fine since it holds only names and functions without captures;
// a row must not create components outside its lambda. An ASSERT inside a row ends that row alone,
// and the loop goes on with the next.
std::vector<EdgeCase> const edgeCases{
    {"defaults: DUAL and ANALOG lit and disabled, TIME shown, TAP enabled, pans L 100% and 100% R",
     [](DelayRig&, Panel& p) {
         // The lit button of each pair is disabled because its choice is already made; the other
         // one of the pair stays open to clicks.
         EXPECT_TRUE(p.getButton(Panel::dual).getToggleState());
         EXPECT_FALSE(p.getButton(Panel::dual).isEnabled());
         EXPECT_TRUE(p.getButton(Panel::analog).getToggleState());
         EXPECT_FALSE(p.getButton(Panel::analog).isEnabled());
         for (int b : {Panel::single, Panel::digital})
         {
             EXPECT_FALSE(p.getButton(b).getToggleState()) << b;
             EXPECT_TRUE(p.getButton(b).isEnabled()) << b;
         }
         for (int k : {Panel::timeA, Panel::timeB})
         {
             EXPECT_TRUE(p.getKnob(k).isVisible()) << k;
             EXPECT_TRUE(p.getReadout(k).isVisible()) << k;
         }
         for (int k : {Panel::tempoA, Panel::tempoB})
         {
             EXPECT_FALSE(p.getKnob(k).isVisible()) << k;
             EXPECT_FALSE(p.getReadout(k).isVisible()) << k;
         }
         for (int b : {Panel::tapA, Panel::tapB})
         {
             EXPECT_TRUE(p.getButton(b).isEnabled()) << b;
             EXPECT_FLOAT_EQ(p.getButton(b).getAlpha(), 1.0f) << b;
         }
         EXPECT_EQ(text(p.getPanReadout(0)), "L 100%");
         EXPECT_EQ(text(p.getPanReadout(1)), "100% R");
         EXPECT_EQ(text(p.getReadout(Panel::timeA)), "1002 ms") << "the default 0.5 of 5 to 2000 ms: 1002.5";
     }},
    {"a click on SINGLE sets Mode 0; SINGLE lit and disabled, line B dimmed yet enabled",
     [](DelayRig& rig, Panel& p) {
         rig.click(p.getButton(Panel::single));
         // The value is written by the click itself, on both processors, while the look of the
         // buttons follows only at the tick.
         EXPECT_FLOAT_EQ(rig.value(P::Mode, 0), 0.0f);
         EXPECT_FLOAT_EQ(rig.value(P::Mode, 1), 0.0f);
         rig.tick();
         EXPECT_TRUE(p.getButton(Panel::single).getToggleState());
         EXPECT_FALSE(p.getButton(Panel::single).isEnabled());
         EXPECT_FALSE(p.getButton(Panel::dual).getToggleState());
         EXPECT_TRUE(p.getButton(Panel::dual).isEnabled());
         // Dimming is a hint and not a lock: line B's knobs stay enabled in SINGLE, so their
         // values can be prepared before going back to DUAL.
         for (int k : {Panel::mixB, Panel::timeB, Panel::tempoB, Panel::feedbackB})
         {
             EXPECT_FLOAT_EQ(p.getKnob(k).getAlpha(), 0.4f) << k;
             EXPECT_TRUE(p.getKnob(k).isEnabled()) << k;
         }
         EXPECT_FLOAT_EQ(p.getKnob(Panel::mixA).getAlpha(), 1.0f);
         rig.click(p.getButton(Panel::dual));
         EXPECT_FLOAT_EQ(rig.value(P::Mode), 1.0f);
         rig.tick();
         EXPECT_FLOAT_EQ(p.getKnob(Panel::mixB).getAlpha(), 1.0f);
     }},
    {"DIGITAL and ANALOG write the Model; any other name shows as DIGITAL",
     [](DelayRig& rig, Panel& p) {
         rig.click(p.getButton(Panel::digital));
         EXPECT_EQ(rig.metadata(), "Digital");
         rig.tick();
         EXPECT_TRUE(p.getButton(Panel::digital).getToggleState());
         EXPECT_FALSE(p.getButton(Panel::digital).isEnabled());
         EXPECT_TRUE(p.getButton(Panel::analog).isEnabled());
         rig.click(p.getButton(Panel::analog));
         EXPECT_EQ(rig.metadata(), "Analog");
         rig.tick();
         EXPECT_TRUE(p.getButton(Panel::analog).getToggleState());
     }},
    {"BPM SYNC on shows the TEMPO knobs and note values and dims both TAP buttons",
     [](DelayRig& rig, Panel& p) {
         rig.click(p.getButton(Panel::bpmSync));
         EXPECT_FLOAT_EQ(rig.value(P::BpmSync), 1.0f);
         rig.tick();
         // TIME and TEMPO knobs take turns: in each line exactly one of the two is visible, so a
         // change to one visibility needs the matching change to the other.
         for (int k : {Panel::timeA, Panel::timeB})
         {
             EXPECT_FALSE(p.getKnob(k).isVisible()) << k;
             EXPECT_FALSE(p.getReadout(k).isVisible()) << k;
         }
         for (int k : {Panel::tempoA, Panel::tempoB})
         {
             EXPECT_TRUE(p.getKnob(k).isVisible()) << k;
             EXPECT_TRUE(p.getReadout(k).isVisible()) << k;
             EXPECT_EQ(text(p.getReadout(k)), "1/4") << k;
         }
         for (int b : {Panel::tapA, Panel::tapB})
         {
             EXPECT_FALSE(p.getButton(b).isEnabled()) << b;
             EXPECT_FLOAT_EQ(p.getButton(b).getAlpha(), 0.4f) << b;
         }
     }},
    {"note values of Delay Tempo set from outside show at the next tick",
     [](DelayRig& rig, Panel& p) {
         rig.set(P::BpmSync, 1.0f);
         struct Case
         {
             float value;
             char const* shown;
         };
         // The four values fit 21 even steps from 1/32 T to 2 D, three per note length in the
         // order triplet, plain, dotted: 0.4 × 20 = 8 is 1/8 D and 0.5 × 20 = 10 is 1/4.
         for (Case c : {Case{0.0f, "1/32 T"}, Case{0.4f, "1/8 D"}, Case{0.5f, "1/4"}, Case{1.0f, "2 D"}})
         {
             rig.set(P::DelayTempoA, c.value);
             rig.set(P::DelayTempoB, c.value);
             rig.tick();
             EXPECT_EQ(text(p.getReadout(Panel::tempoA)), c.shown) << c.value;
             EXPECT_EQ(text(p.getReadout(Panel::tempoB)), c.shown) << c.value;
         }
     }},
    {"automation of Delay Time reaches the TIME read-outs at the next tick",
     [](DelayRig& rig, Panel& p) {
         // The host parameter does not have to reach the processor within this call, so the test
         // waits for the value before the tick; an earlier tick could read the old time.
         rig.host(P::DelayTimeA).setValueNotifyingHost(0.0f);
         ASSERT_TRUE(rig.waitForValue(P::DelayTimeA, 0.0f));
         rig.host(P::DelayTimeB).setValueNotifyingHost(1.0f);
         ASSERT_TRUE(rig.waitForValue(P::DelayTimeB, 1.0f));
         rig.tick();
         EXPECT_EQ(text(p.getReadout(Panel::timeA)), "5 ms");
         EXPECT_EQ(text(p.getReadout(Panel::timeB)), "2000 ms");
     }},
    {"the pan slider moves Pan A and Pan B in mirror image",
     [](DelayRig& rig, Panel& p) {
         struct Case
         {
             double slider;
             float panA, panB;
             char const *left, *right;
         };
         // Pan B equals the slider and Pan A is 1 minus the slider. At 0.75 that makes A 0.25 and
         // B 0.75. The left read-out shows 1 minus Pan A, so both sides read 75%.
         for (Case c : {Case{0.75, 0.25f, 0.75f, "L 75%", "75% R"}, Case{0.5, 0.5f, 0.5f, "L 50%", "50% R"},
                        Case{0.0, 1.0f, 0.0f, "L 0%", "0% R"}, Case{1.0, 0.0f, 1.0f, "L 100%", "100% R"}})
         {
             // The synchronous notification runs the slider's listeners before setValue returns,
             // so the values can be read on the next line without a wait.
             p.getPanSlider().setValue(c.slider, juce::sendNotificationSync);
             EXPECT_FLOAT_EQ(rig.value(P::PanA), c.panA) << c.slider;
             EXPECT_FLOAT_EQ(rig.value(P::PanB), c.panB) << c.slider;
             EXPECT_FLOAT_EQ(rig.value(P::PanA, 1), c.panA) << c.slider;
             rig.tick();
             EXPECT_EQ(text(p.getPanReadout(0)), c.left) << c.slider;
             EXPECT_EQ(text(p.getPanReadout(1)), c.right) << c.slider;
         }
     }},
    {"Pan A set by automation changes only the left read-out; the slider stays",
     [](DelayRig& rig, Panel& p) {
         rig.host(P::PanA).setValueNotifyingHost(0.3f);
         ASSERT_TRUE(rig.waitForValue(P::PanA, 0.3f));
         rig.tick();
         // The read-out shows the distance to the left: 1 - 0.3 = 0.7. The slider speaks for Pan
         // B, so a Pan A that breaks the mirror must not move it or write Pan B.
         EXPECT_EQ(text(p.getPanReadout(0)), "L 70%");
         EXPECT_EQ(text(p.getPanReadout(1)), "100% R");
         EXPECT_DOUBLE_EQ(p.getPanSlider().getValue(), 1.0);
         EXPECT_FLOAT_EQ(rig.value(P::PanB), 1.0f);
     }},
    {"read-out ends follow the delay's own ranges; an exact zero reads 0 without decimals",
     [](DelayRig&, Panel& p) {
         struct Case
         {
             int knob;
             char const *lowest, *highest, *middle;
         };
         // The middle tells the shape of a range. Time is linear, 5 + 0.5 × 1995 = 1002.5, while
         // the cuts are bent: halfway gives a tenth of the span, 1 + 0.1 × 23999 = 2400.9, shown
         // as 2401 Hz. The two halves, 1002.5 and 7.5, come out as the even numbers 1002 and 8.
         for (Case c :
              {Case{Panel::timeA, "5 ms", "2000 ms", "1002 ms"}, Case{Panel::offset, "0 ms", "15 ms", "8 ms"},
               Case{Panel::rate, "0.1 Hz", "10.0 Hz", "5.1 Hz"}, Case{Panel::lowCut, "1 Hz", "24000 Hz", "2401 Hz"},
               Case{Panel::highCut, "0.0 KHz", "24.0 KHz", "2.4 KHz"}, Case{Panel::mixA, "0 %", "100.0 %", "50.0 %"},
               Case{Panel::feedbackB, "0 %", "100.0 %", "50.0 %"}, Case{Panel::depth, "0 %", "100.0 %", "50.0 %"}})
         {
             auto const& mapper = p.getReadout(c.knob).getMapper();
             EXPECT_STREQ(mapper.getFullTextValueFor(0.0).getCharPointer(), c.lowest) << c.knob;
             EXPECT_STREQ(mapper.getFullTextValueFor(1.0).getCharPointer(), c.highest) << c.knob;
             EXPECT_STREQ(mapper.getFullTextValueFor(0.5).getCharPointer(), c.middle) << c.knob;
         }
     }},
    {"read-outs show what the engine plays: the filters' and the rate's values in range",
     [](DelayRig& rig, Panel& p) {
         using E = Tavrel::LabDelayV2::Parameters;
         struct Case
         {
             int knob, engineParameter;
             double scale;
         };
         // The scale brings the read-out into the engine's unit. HIGH CUT reads in KHz while the
         // engine holds Hz, hence 1000; the others already agree.
         for (Case c : {Case{Panel::lowCut, E::HpfFrequency, 1.0}, Case{Panel::highCut, E::LpfFrequency, 1000.0},
                        Case{Panel::rate, E::PitchModulationRate, 1.0}, Case{Panel::timeA, E::DelayTime, 1.0},
                        Case{Panel::offset, E::StereoDelayTimeDeviation, 1.0}})
             for (float v : {0.0f, 0.3f, 0.75f, 1.0f})
             {
                 // The knob number is not the parameter index; readoutOf gives the parameter that
                 // belongs to the knob. The blocks played afterwards let the engine take the value
                 // in before it is asked.
                 rig.set(Panel::readoutOf(c.knob).parameter, v);
                 (void)rig.playedMs(0);
                 double const engine = rig.delay().getActiveEngine().getParameterValueInRange(c.engineParameter);
                 double const shown = p.getReadout(c.knob).getMapper().getValueFor(v) * c.scale;
                 // The tolerance grows with the value, 0.24 at 24000, because floats carry a fixed
                 // number of digits; the small constant keeps a comparison at exactly zero
                 // possible.
                 EXPECT_NEAR(shown, engine, std::abs(engine) * 1e-5 + 1e-6) << c.knob << " at " << v;
             }
     }},
    {"a typed value sets the delay's own value",
     [](DelayRig& rig, Panel& p) {
         struct Case
         {
             int knob;
             char const* typed;
             float expected;
         };
         // Typed text may come with or without its unit. 500 becomes 495 / 1995, about 0.248, and
         // the ends of a range land on 0 and 1.
         for (Case c : {Case{Panel::timeA, "500", (500.0f - 5.0f) / 1995.0f}, Case{Panel::timeB, "5 ms", 0.0f},
                        Case{Panel::rate, "10 Hz", 1.0f}})
         {
             double position = -1.0;
             ASSERT_TRUE(
                 p.getReadout(c.knob).getMapper().getNormalizedValueFromString(Tavrel::String(c.typed), position));
             EXPECT_NEAR(position, c.expected, 1e-6) << c.typed;
         }
         // Typed into the label's editor: the knob and the delay take it.
         typeInto(p.getReadout(Panel::timeA), "750");
         // 745 / 1995 is about 0.373. The check of the played milliseconds then covers the whole
         // way from text through the normalised value to the engine.
         EXPECT_NEAR(rig.value(P::DelayTimeA), (750.0f - 5.0f) / 1995.0f, 1e-6);
         EXPECT_NEAR(rig.playedMs(0), 750.0, 1e-3);
     }},
    {"the BPM read-out shows the tempo with one decimal and keeps its text while it is unchanged",
     [](DelayRig& rig, Panel& p) {
         {
             // The inner braces give the lock back before the tick, so the panel's refresh does
             // not run while the test holds it.
             auto const lock = rig.app->lockParameterSetters();
             rig.instance().getProcessor(0)->setBpm(120.0f);
         }
         rig.tick();
         EXPECT_EQ(text(p.getBpmReadout()), "120.0");
         EXPECT_FLOAT_EQ(p.getTempoShown(), 120.0f);
         // The marker is a text the panel would never write for a tempo, so it survives the tick
         // only if the panel compares tempos first and leaves the label alone.
         p.getBpmReadout().setText("marker", juce::dontSendNotification);
         rig.tick();
         EXPECT_EQ(text(p.getBpmReadout()), "marker") << "an unchanged tempo leaves the text alone";
         {
             // 97.26 needs rounding to one decimal, so 97.3 shows that the text is rounded and not
             // cut off at 97.2.
             auto const lock = rig.app->lockParameterSetters();
             rig.instance().getProcessor(0)->setBpm(97.26f);
         }
         rig.tick();
         EXPECT_EQ(text(p.getBpmReadout()), "97.3");
     }},
    {"the rim lamp follows Status, takes no clicks and lets a click reach the control beneath",
     [](DelayRig& rig, Panel& p) {
         auto& lamp = p.getRimLamp();
         // The lamp is disabled as a control but still shows Status by its toggle state, so the
         // two must not be confused: disabled here does not mean dark.
         EXPECT_FALSE(lamp.isEnabled());
         EXPECT_TRUE(lamp.getToggleState());
         auto& knob = p.getKnob(Panel::mixA);
         auto const at = drawnCentre(p, knob).roundToInt();
         ASSERT_TRUE(p.getLocalArea(&lamp, lamp.getLocalBounds()).contains(at)) << "the lamp covers the knob";
         // The lamp's bounds cover the knob, as checked above, yet the lookup finds the knob. This
         // fails if the lamp starts to claim hits, and then the controls under it could no longer
         // be used.
         EXPECT_EQ(p.getComponentAt(at), &knob);
         // The power button beneath the lamp switches the delay off through a real click.
         rig.click(p.getPowerButton());
         EXPECT_FLOAT_EQ(rig.value(P::Status), 0.0f);
         rig.tick();
         EXPECT_FALSE(lamp.getToggleState());
     }},
    {"at half size every centre and every label font height is halved",
     [](DelayRig&, Panel& p) {
         struct Probe
         {
             juce::Component* c;
             float x, y;
         };
         // Centres in the panel's full-size layout of 1240 × 304. Moving a control in that layout
         // means changing its numbers here.
         std::vector<Probe> const probes{
             {&p.getKnob(Panel::mixA), 447, 72},
             {&p.getKnob(Panel::feedbackB), 938, 152},
             {&p.getKnob(Panel::lowCut), 156, 232},
             {&p.getPowerButton(), 1169, 50},
             {&p.getRimLamp(), 620, 152},
             {&p.getPanSlider(), 620, 60},
             {&p.getButton(Panel::tapA), 555, 195},
             {&p.getButton(Panel::spillover), 1009, 49},
             {&p.getButton(Panel::dual), 685, 123},
             {&p.getBpmReadout(), 684, 160},
             {&p.getReadout(Panel::timeA), 698, 228},
             {&p.getCaption(0), 395, 72},
         };
         // Full size runs first to prove the base numbers, then half. MIX A at 447, 72 is expected
         // at 223.5, 36; the tolerance of 1.5 leaves room for bounds that are whole pixels.
         for (float scale : {1.0f, 0.5f})
         {
             p.setSize(juce::roundToInt(1240 * scale), juce::roundToInt(304 * scale));
             for (Probe const& probe : probes)
             {
                 auto const c = drawnCentre(p, *probe.c);
                 EXPECT_NEAR(c.x, probe.x * scale, 1.5f) << probe.c->getName() << " at " << scale << ", x";
                 EXPECT_NEAR(c.y, probe.y * scale, 1.5f) << probe.c->getName() << " at " << scale << ", y";
             }
             // The cast gives the list a single element type; the read-out's own class would
             // otherwise clash with juce::Label. The expected font height goes from 13 to 6.5.
             for (juce::Label* label : {&p.getBpmReadout(), static_cast<juce::Label*>(&p.getReadout(Panel::timeA)),
                                        &p.getPanReadout(0), &p.getCaption(0), &p.getCaption(15)})
                 EXPECT_FLOAT_EQ(label->getFont().getHeight(), 13.0f * scale) << scale;
         }
     }},
};

TEST_F(DualDelayPanelTest, EdgeCasesOfThePanel)
{
    for (EdgeCase const& edge : edgeCases)
    {
        SCOPED_TRACE(edge.name);
        // A new application and window for each row. It costs time, but a row may leave any
        // parameter, mode or size behind it.
        DelayRig rig;
        ASSERT_NE(rig.panel, nullptr) << "the factory makes the dual delay's own panel";
        // These are ASSERTs because the rows use the panel without checking it: a panel that is
        // missing, not live or not showing stops the whole test.
        ASSERT_TRUE(rig.panel->isLive());
        ASSERT_TRUE(rig.panel->isShowing());
        edge.run(rig, *rig.panel);
    }
}

TEST_F(DualDelayPanelTest, BoundIndicesAndLearnRequests)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    // In the order of the panel's knob numbers. The loop runs to numKnobs without looking at the
    // array's size, so a new knob needs its entry here or the loop reads past the end.
    int const knobParameters[] = {2, 6, 5, 9, 3, 4, 7, 8, 11, 10, 12, 13, 14};
    for (int k = 0; k < Panel::numKnobs; ++k)
        EXPECT_EQ(p.getBoundIndex(&p.getKnob(k)), knobParameters[k]) << k;
    // The slider is bound to Pan B alone; Pan A is written along with it as its mirror, which is
    // why no control reports Pan A's index here.
    EXPECT_EQ(p.getBoundIndex(&p.getPanSlider()), P::PanB);
    EXPECT_EQ(p.getBoundIndex(&p.getPowerButton()), P::Status);
    EXPECT_EQ(p.getBoundIndex(&p.getRimLamp()), P::Status);
    EXPECT_EQ(p.getBoundIndex(&p.getButton(Panel::bpmSync)), P::BpmSync);
    EXPECT_EQ(p.getBoundIndex(&p.getButton(Panel::spillover)), P::TailSpillover);
    // -1 means not bound. These buttons act through their clicks, so the binding cannot be used to
    // find out what they set.
    for (int b : {Panel::tapA, Panel::tapB, Panel::dual, Panel::single, Panel::analog, Panel::digital})
        EXPECT_EQ(p.getBoundIndex(&p.getButton(b)), -1) << b;

    // What a button asks for when a controller is learnt on it: the target parameter, the span of
    // values, and whether a message counts as a tap instead of as a value.
    struct Learn
    {
        int button, index;
        float min, max;
        bool tap;
    };
    // Taps carry milliseconds, so their span is the delay's range of 5 to 2000. DUAL and SINGLE
    // have equal ends, which leaves the controller's value no influence on the result.
    for (Learn l : {Learn{Panel::tapA, 3, 5.0f, 2000.0f, true}, Learn{Panel::tapB, 7, 5.0f, 2000.0f, true},
                    Learn{Panel::dual, 1, 1.0f, 1.0f, false}, Learn{Panel::single, 1, 0.0f, 0.0f, false}})
    {
        auto const& data = p.getButton(l.button).getMidiLearnData();
        EXPECT_EQ(data.parameterIndex, l.index) << l.button;
        EXPECT_FLOAT_EQ(data.min, l.min) << l.button;
        EXPECT_FLOAT_EQ(data.max, l.max) << l.button;
        EXPECT_EQ(data.tap, l.tap) << l.button;
    }
    // ANALOG writes the Model metadata and not a parameter, so there is no parameter index to
    // learn.
    EXPECT_EQ(p.getButton(Panel::analog).getMidiLearnListener(), nullptr);
    EXPECT_EQ(p.getButton(Panel::tapA).getTitle(), "Tap Tempo A");
    EXPECT_EQ(p.getReadout(Panel::timeB).getDescription(), "Delay Time Milliseconds");
}

//==================================================================================================
// Taps

TEST_F(DualDelayPanelTest, ThreeTapsSetTheTappedIntervalAndALongPauseStartsAgain)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    struct Tap
    {
        long long after;  // ms after the tap before
        float expectedMs; // NaN: no change
    };
    float const none = std::nanf("");
    // The third tap of a series is the first to set a time, and the value is the mean of the last
    // two intervals: (500 + 700) / 2 = 600, later (100 + 40) / 2 = 70 and (40 + 2) / 2 = 21. A gap
    // of 3001 ms starts a new series while 2500 ms still counts, limited to 2000. The last pair, 2
    // and 2, gives 2 and is raised to 5.
    std::vector<Tap> const taps{
        {0, none},       {500, none},  {500, 500.0f}, {700, 600.0f}, {700, 700.0f}, {3001, none}, {2500, none},
        {2500, 2000.0f}, {4000, none}, {100, none},   {100, 100.0f}, {40, 70.0f},   {2, 21.0f},   {2, 5.0f},
    };
    // Holds the last value set, so a tap marked as no change is checked against it and not merely
    // passed over.
    float expected = rig.value(P::DelayTimeA);
    for (size_t i = 0; i < taps.size(); ++i)
    {
        SCOPED_TRACE("tap " + std::to_string(i));
        givenTime += taps[i].after;
        rig.click(p.getButton(Panel::tapA));
        // NaN marks no change and is unequal even to itself, so it has to be tested with isnan and
        // not by comparison.
        if (!std::isnan(taps[i].expectedMs))
            expected = Panel::timeValueOfTap(taps[i].expectedMs);
        EXPECT_FLOAT_EQ(rig.value(P::DelayTimeA), expected);
        EXPECT_FLOAT_EQ(rig.value(P::DelayTimeA, 1), expected);
        if (!std::isnan(taps[i].expectedMs))
        {
            // The delay plays the tapped milliseconds (those below the range play its shortest),
            // and the read-out shows them.
            float const ms = std::max(5.0f, taps[i].expectedMs);
            EXPECT_NEAR(rig.playedMs(0), ms, 1e-3);
            rig.tick();
            EXPECT_EQ(text(p.getReadout(Panel::timeA)), juce::String(juce::roundToInt(ms)) + " ms");
        }
    }
    // The mapping on its own: inside the range (500 - 5) / 1995, beyond its ends 1 and 0. NaN
    // gives 0 and must not pass through, since it would spoil the parameter.
    EXPECT_FLOAT_EQ(Panel::timeValueOfTap(500.0), 495.0f / 1995.0f);
    EXPECT_FLOAT_EQ(Panel::timeValueOfTap(2500.0), 1.0f);
    EXPECT_FLOAT_EQ(Panel::timeValueOfTap(1.0), 0.0f);
    EXPECT_FLOAT_EQ(Panel::timeValueOfTap(std::nan("")), 0.0f);
}

TEST_F(DualDelayPanelTest, TapHistoriesAreSharedByPanelsAndKeptApartPerLine)
{
    DelayRig rig;
    Panel& live = *rig.panel;
    // A second panel, as the factory makes one for another dual delay.
    std::unique_ptr<SarvikModule::Panel> made(SarvikModuleEditor::makePanel(Sarvik::Model::DualDelay));
    // The pointer is only a typed view; made keeps the ownership and has to outlive it.
    auto* other = dynamic_cast<Panel*>(made.get());
    ASSERT_NE(other, nullptr);

    float const before = rig.value(P::DelayTimeA);
    givenTime += 10;
    // Calls the handler directly because the second panel is in no window and cannot be clicked;
    // both panels are then used in the same way.
    live.getButton(Panel::tapA).onClick();
    givenTime += 400;
    other->getButton(Panel::tapA).onClick();
    // Line B's history is its own: a tap there does not break line A's series.
    live.getButton(Panel::tapB).onClick();
    // Line A has two taps so far, one on each panel, and a series needs three before it sets a
    // time.
    EXPECT_FLOAT_EQ(rig.value(P::DelayTimeA), before);
    givenTime += 400;
    live.getButton(Panel::tapA).onClick();
    EXPECT_FLOAT_EQ(rig.value(P::DelayTimeA), Panel::timeValueOfTap(400.0)) << "three taps over two panels";
    EXPECT_DOUBLE_EQ(Panel::tapCalculator(Panel::lineA).getTapRateMillis(), 400.0);
    // The newest tap stands first in the list, so index 0 has to be the time of the tap just made.
    EXPECT_EQ(Panel::tapCalculator(Panel::lineA).getTapTimes()[0], givenTime);
    EXPECT_NE(&Panel::tapCalculator(Panel::lineA), &Panel::tapCalculator(Panel::lineB));
    EXPECT_NE(Panel::tapCalculator(Panel::lineB).getTapRateMillis(), 400.0);
}

/** One block carrying a control change on channel 1 through the application, then the calls it
    posted. */
void controlChange(App& app, int controller, int value)
{
    // The block is silent and matches the prepared size. The control change sits at its first
    // sample, and running the posted calls right after it means the test does not wait for the
    // message loop.
    juce::AudioBuffer<float> buffer(2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 0);
    app.processBlock(buffer, midi);
    app.processPostedMidiCalls();
}

TEST_F(DualDelayPanelTest, AMidiTapLearntOnTapSetsTheSameTimeAsTheButton)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    constexpr int controller = 46;
    // Opens the same way a user would take, the button's menu. From here until a controller
    // arrives the handler is learning, and the next control change decides the binding.
    ASSERT_TRUE(SarvikTestSupport::choose(p.getButton(Panel::tapB), MidiConfigurableControl::presetLearnItemText));
    ASSERT_TRUE(rig.app->getMidiLearnHandler()->isLearning());
    controlChange(*rig.app, controller, 127);
    ASSERT_FALSE(rig.app->getMidiLearnHandler()->isLearning());
    auto const bindings = rig.app->getMidiLearnHandler()->getCCBindings(controller);
    // One binding exactly: a second one on this controller would make each message act twice in
    // what follows.
    ASSERT_EQ(bindings.size(), 1);
    Tavrel::MidiBinding const binding = bindings[0];
    EXPECT_TRUE(binding.tap);
    EXPECT_FLOAT_EQ(binding.min, 5.0f);
    EXPECT_FLOAT_EQ(binding.max, 2000.0f);

    // Taps at given times on the bridge's tap clock: 500 ms apart set 500 ms.
    long long const t0 = Tavrel::TapTempoCalculator::currentTimeMillis() + 100000;
    // Starting 100 s ahead of the clock keeps these taps clear of any made before. Three taps give
    // two intervals of 500 ms, the fewest that set a time.
    for (long long t : {t0, t0 + 500, t0 + 1000})
    {
        rig.app->postMidiTap(binding, t);
        rig.app->processPostedMidiCalls();
    }
    ASSERT_TRUE(rig.waitForValue(P::DelayTimeB, Panel::timeValueOfTap(500.0)));
    EXPECT_NEAR(rig.playedMs(1), 500.0, 1e-3);
    rig.tick();
    EXPECT_EQ(text(p.getReadout(Panel::timeB)), "500 ms");

    // Through the application's blocks (the bridge's own clock): the value is the history's
    // interval over the same range.
    for (int i = 0; i < 3; ++i)
    {
        // A sleep lasts at least about its time but not exactly, so no fixed result is expected:
        // the interval is read back from the history and compared with what the delay got.
        juce::Thread::sleep(30);
        controlChange(*rig.app, controller, 127);
    }
    double const tapped = App::getMidiTapHistory().getTapRateMillis();
    // An interval at or beyond the ends would be limited, and the comparison of played and tapped
    // time would then fail for no good reason.
    ASSERT_GT(tapped, 5.0);
    ASSERT_LT(tapped, 2000.0);
    float const expected = Panel::timeValueOfTap(tapped); // the bridge maps the interval in double
    EXPECT_TRUE(rig.waitForValue(P::DelayTimeB, expected)) << rig.value(P::DelayTimeB) << " for " << tapped << " ms";
    EXPECT_FLOAT_EQ(rig.value(P::DelayTimeB, 1), expected);
    EXPECT_NEAR(rig.playedMs(1), tapped, 0.01);
}

TEST_F(DualDelayPanelTest, AMidiControlLearntOnDualOrSingleSetsItsModeWhateverItSends)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    struct Case
    {
        int button, controller, sent;
        float mode;
    };
    // The values sent are chosen against the mode: 127 has to give 0 on SINGLE and 0 has to give 1
    // on DUAL. The modes alternate from the default of DUAL, so each case asks for a change from
    // the one before.
    for (Case c : {Case{Panel::single, 47, 127, 0.0f}, Case{Panel::dual, 48, 0, 1.0f},
                   Case{Panel::single, 47, 64, 0.0f}, Case{Panel::dual, 48, 127, 1.0f}})
    {
        SCOPED_TRACE(c.controller);
        // The third and fourth case meet controllers that are already bound and go straight to
        // sending, so they also check that the first binding outlasts the learning of the second.
        if (rig.app->getMidiLearnHandler()->getCCBindings(static_cast<unsigned char>(c.controller)).size() == 0)
        {
            ASSERT_TRUE(SarvikTestSupport::choose(p.getButton(c.button), MidiConfigurableControl::presetLearnItemText));
            controlChange(*rig.app, c.controller, 127);
            ASSERT_FALSE(rig.app->getMidiLearnHandler()->isLearning());
        }
        controlChange(*rig.app, c.controller, c.sent);
        EXPECT_TRUE(rig.waitForValue(P::Mode, c.mode)) << rig.value(P::Mode);
    }
}

//==================================================================================================
// Sound

TEST_F(DualDelayPanelTest, AnImpulseComesBackAfterTheTimeShown)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    // No modulation and a single repeat: the echo stands alone after the dry impulse.
    rig.set(P::PitchModDepth, 0.0f);
    rig.set(P::FeedbackA, 0.0f);
    rig.set(P::FeedbackB, 0.0f);
    struct Case
    {
        char const* typed;
        int samples;
    };
    // Samples are milliseconds × 48: 250 gives 12000, 437 gives 20976 and 1200 gives 57600. They
    // only set how long to record; the position of the echo is checked against the text shown.
    for (Case c : {Case{"250", 12000}, Case{"437", 20976}, Case{"1200", 57600}})
    {
        SCOPED_TRACE(c.typed);
        auto& readout = p.getReadout(Panel::timeA);
        typeInto(readout, c.typed);
        rig.tick();
        juce::String const shown = text(readout);
        EXPECT_EQ(shown, juce::String(c.typed) + " ms");
        // Reads the number back from the label, so the expected echo comes from what the user sees
        // and not from what was typed.
        double const shownMs = shown.upToFirstOccurrenceOf(" ", false, false).getDoubleValue();

        auto* processor = rig.instance().getProcessor(1);
        std::vector<double> l(block), r(block);
        // Silence until any fade of the time has ended and the lines hold nothing.
        processor->resetMemory();
        // 200 blocks are 25600 samples, about 533 ms.
        for (int b = 0; b < 200; ++b)
        {
            // Processing is in place, so the buffers hold the last output; without clearing them
            // that output would be fed back in as new input.
            std::fill(l.begin(), l.end(), 0.0);
            std::fill(r.begin(), r.end(), 0.0);
            processor->processStereo(l.data(), r.data(), l.data(), r.data(), block);
        }
        std::vector<double> out;
        // Four blocks more than the echo needs. For 250 ms that asks for 12512 samples, and whole
        // blocks make it 98 × 128 = 12544.
        int const length = c.samples + 4 * block;
        for (int start = 0; start < length; start += block)
        {
            std::fill(l.begin(), l.end(), 0.0);
            std::fill(r.begin(), r.end(), 0.0);
            if (start == 0)
                l[0] = r[0] = 1.0;
            processor->processStereo(l.data(), r.data(), l.data(), r.data(), block);
            out.insert(out.end(), l.begin(), l.end());
        }
        // The strongest sample after the dry impulse's own ring.
        size_t peak = 64;
        // Starts at 64 to leave out the dry impulse, which would otherwise win. The strict
        // comparison keeps the first of equal peaks.
        for (size_t i = 64; i < out.size(); ++i)
            if (std::abs(out[i]) > std::abs(out[peak]))
                peak = i;
        // If no echo came at all, peak would stay at 64 on a silent output; this bound makes that
        // case fail with a clear cause.
        EXPECT_GT(std::abs(out[peak]), 0.05);
        EXPECT_NEAR(static_cast<double>(peak), shownMs * rate / 1000.0, 1.0) << "peak at sample " << peak;
    }
}

TEST_F(DualDelayPanelTest, AModeClickLeavesNoEchoOfTheEngineItLeaves)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    rig.set(P::PitchModDepth, 0.0f);
    // timeValueOfTap serves here as a plain converter from milliseconds to the normalised value:
    // 100 ms is 95 / 1995, about 0.048.
    rig.set(P::DelayTimeA, Panel::timeValueOfTap(100.0));
    rig.set(P::DelayTimeB, Panel::timeValueOfTap(150.0));
    (void)rig.playedMs(0);
    auto* processor = rig.instance().getProcessor(1);
    std::vector<double> l(block), r(block);
    // Plays the blocks, with an impulse at the very first sample if asked, and returns the loudest
    // absolute sample of both channels. That includes the dry impulse, so its result is of use
    // only for the runs without one.
    auto play = [&](int blocks, bool impulse) {
        double loudest = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            std::fill(l.begin(), l.end(), 0.0);
            std::fill(r.begin(), r.end(), 0.0);
            if (impulse && b == 0)
                l[0] = r[0] = 1.0;
            processor->processStereo(l.data(), r.data(), l.data(), r.data(), block);
            for (int i = 0; i < block; ++i)
                loudest = std::max({loudest, std::abs(l[static_cast<size_t>(i)]), std::abs(r[static_cast<size_t>(i)])});
        }
        return loudest;
    };
    // Each click comes while the lines hold an impulse whose echoes are still due.
    for (int button : {Panel::single, Panel::dual, Panel::single, Panel::dual})
    {
        SCOPED_TRACE(button == Panel::single ? "SINGLE" : "DUAL");
        (void)play(10, true); // 27 ms: before the first echo
        // 10 blocks are 1280 samples, about 27 ms, while the shortest delay is 100 ms: the impulse
        // is still inside the lines when the mode changes.
        rig.click(p.getButton(button));
        EXPECT_FLOAT_EQ(rig.value(P::Mode, 1), button == Panel::dual ? 1.0f : 0.0f);
        // The comparison is with exact zero, so even a faint rest of the old engine fails it. 200
        // blocks, about 533 ms, reach well past both delay times.
        EXPECT_EQ(play(200, false), 0.0) << "silence after the click: the engine taking over starts empty";
        // Needed for the next round as well: the refresh enables the other button, and without it
        // the following click would land on a disabled one.
        rig.tick();
        EXPECT_FALSE(p.getButton(button).isEnabled());
    }
    // Without a click the echo comes.
    (void)play(10, true);
    // The counter-check: the same impulse and listening time without a click must give sound, or
    // the silence above would prove nothing.
    EXPECT_GT(play(200, false), 0.05);
}

//==================================================================================================
// Snapshots

TEST_F(DualDelayPanelTest, SnapshotsOfThePanelAndTheRack)
{
    DelayRig rig;
    Panel& p = *rig.panel;
    // Kept because the shots resize the panel and leave it at half size; the rack's picture needs
    // the bounds the rack gave it.
    auto const original = p.getBounds();
    // Writes two pictures for each name, such as defaults_full and defaults_half. The tick comes
    // after the resize and before the rendering, so parameters set just before the call are in the
    // picture.
    auto shoot = [&](juce::String const& name) {
        for (float scale : {1.0f, 0.5f})
        {
            p.setSize(juce::roundToInt(1240 * scale), juce::roundToInt(304 * scale));
            rig.tick();
            EXPECT_TRUE(SarvikTestSupport::writeSnapshot("dual_delay_panel", name + (scale < 1.0f ? "_half" : "_full"),
                                                         SarvikTestSupport::render(p)))
                << name;
        }
    };
    shoot("defaults");
    rig.set(P::Mode, 0.0f);
    shoot("single");
    rig.set(P::Mode, 1.0f);
    rig.set(P::BpmSync, 1.0f);
    shoot("sync_on");
    // Back to the state of the defaults, Mode already being 1, so the rack is shown without sync.
    rig.set(P::BpmSync, 0.0f);
    p.setBounds(original);
    // Refreshes the whole editor and not just this panel, since the last picture shows the
    // complete rack.
    rig.editor->idle(true);
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("dual_delay_panel", "rack", SarvikTestSupport::render(*rig.editor)));
}
} // namespace
