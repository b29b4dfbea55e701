// The reverb's and the chorus's rack panels, each reached through its module instance and
// embedded in the application's window (run under xvfb-run -a): the edge cases of both panels in
// one table, a read-out table per panel (knob position, text shown, the value the processor
// works with, and typed text back to the processor), the pictures fitting the 1240 × 304 layout,
// the factory's panels for both models, and the review snapshots.
#include "Source/core/ResourceArchiveFormat.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/modules/effects/BrevantiReverbComponent.h"
#include "Source/graphics/modules/effects/MultiChorusComponent.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PanelWindowTest.h"
#include "models/effects/BrevantiReverb.h"
#include "models/effects/MultiChorus.h"
#include "models/effects/NoteValueTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Model = Sarvik::Model;
using Reverb = BrevantiReverbComponent;
using Chorus = MultiChorusComponent;
using RP = Tavrel::BrevantiReverb::Parameters;
using CP = Tavrel::MultiChorus::Parameters;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_reverb_chorus_panels_test_", SarvikTestSupport::DataHome::Archive::withModels);

// The size at full scale. The centres expected below are given for it, and the half-size checks
// divide it by two, which gives 620 × 152.
constexpr int panelWidth = 1240;
constexpr int panelHeight = 304;

/** The application with its window on the desktop; the panel under test is embedded in the
    window at its top-left corner, above the pages. */
struct RackRig : SarvikTestSupport::EditorRig
{
    // Prepares the application for 48000 Hz and blocks of 256 before the window opens. The window
    // is larger than the 1240 × 304 panel, so a click sent through it can reach the whole panel.
    RackRig()
    {
        app->prepareToPlay(48000.0, 256);
        open();
        editor->setSize(1600, 900);
        SarvikTestSupport::pumpFor(50);
    }
    // Runs before the base rig's members are destroyed, so the window still exists when the panel
    // is taken out of it.
    ~RackRig() { unembed(); }

    /** The first effect slot holding the model; the model is placed into the last effect slot
        when none does. */
    int slotOf(Model::Value model)
    {
        // Both ends are included. An effect slot without an instance is skipped.
        for (int slot = Sarvik::Slot::Effect1; slot <= Sarvik::Slot::Effect8; ++slot)
            if (auto* instance = app->controller.getInstance(slot))
                if (instance->getModel() == model)
                    return slot;
        // The two models get different slots, so that placing one does not take the place of the
        // other when a test embeds both.
        int const slot = model == Model::Reverb ? Sarvik::Slot::Effect8 : Sarvik::Slot::Effect8 - 1;
        EXPECT_NE(app->controller.insertModule(model, slot, nullptr), nullptr);
        return slot;
    }

    // Puts the model's own panel into the window and returns it. A previously embedded panel is
    // taken out first, so there is one at a time. The program reset and the tick at the end mean
    // that a case starts from the default settings, with the panel already showing them.
    template <typename Panel>
    Panel& embed(Model::Value model, int width = panelWidth, int height = panelHeight)
    {
        unembed();
        embeddedSlot = slotOf(model);
        auto* panel = dynamic_cast<Panel*>(SarvikModuleEditor::of(app->controller.getInstance(embeddedSlot)));
        EXPECT_NE(panel, nullptr) << "the factory made the model's own panel";
        editor->addAndMakeVisible(*panel);
        panel->setBounds(0, 0, width, height);
        // The false leaves the keyboard focus where it is; only the drawing order changes, so that
        // clicks land on the panel and not on the page below.
        panel->toFront(false);
        embedded = panel;
        // The reset reaches the processors, but the panel takes up new values in its idle call, so
        // the tick has to follow it.
        app->controller.resetModuleProgramToDefault(embeddedSlot);
        tick();
        return *panel;
    }
    // Detaches the panel without deleting it, because the rig does not own it. It may be called
    // with nothing embedded or without a window, and it leaves a panel alone that has meanwhile
    // moved to another parent. embeddedSlot keeps its value.
    void unembed()
    {
        if (embedded != nullptr && editor != nullptr && embedded->getParentComponent() == editor.get())
            editor->removeChildComponent(embedded);
        embedded = nullptr;
    }

    // Looks the module up by embeddedSlot at each call. It needs an earlier embed(), and it does
    // not find a module that has since been removed or moved; such cases keep a pointer of their
    // own.
    SarvikModule::Instance& instance() const { return *app->controller.getInstance(embeddedSlot); }
    /** Under the application's setter lock. */
    float value(int index, int side = 0) const
    {
        // The lock lives until the function returns, so the value is read before it is released.
        auto const lock = app->lockParameterSetters();
        return instance().getProcessor(side)->getParameterValue(index);
    }
    // The same parameter in its own units instead of as a 0 to 1 position: the reverb's decay at
    // position 0.5 reads 0.91 here. Takes the setter lock as value() does.
    float physical(int index, int side = 0) const
    {
        auto const lock = app->lockParameterSetters();
        return instance().getProcessor(side)->getParameterValueInRange(index);
    }
    juce::String metadata(int side = 0) const
    {
        Tavrel::Variant const v =
            instance().getProcessor(side)->getMetadataValue(Tavrel::BrevantiReverb::Metadata::Model);
        return v.isString() ? juce::String::fromUTF8(v.stringValue().getCharPointer()) : juce::String("<none>");
    }
    // Goes through the panel's own setter, not straight to a processor. The panel's display does
    // not follow until tick(), and some cases check exactly that gap.
    void set(int index, float v) { EXPECT_TRUE(embedded->setAudioProcessorParameterValue(index, v, true).wasOk()); }
    void tick() { embedded->idle(false); }

    // Converts to the window's coordinates, because the mouse events below enter at the window's
    // peer and not at the component.
    juce::Point<float> centreOf(juce::Component& c) const
    {
        return editor->getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
    }
    // The click enters at the window, so whatever lies on top at that point gets it first. This is
    // what lets the rim lamp cases show that clicks pass through.
    void click(juce::Point<float> p) { SarvikTestSupport::clickThroughPeer(*editor->getPeer(), p, {}); }
    void click(juce::Component& c) { click(centreOf(c)); }
    // Sends one mouse event, 20 later on the rig's clock than the one before. The modifiers carry
    // the button: with left it is a press or a drag, with none a move or a release.
    void send(juce::Point<float> at, juce::ModifierKeys mods)
    {
        editor->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                            juce::MouseInputSource::defaultPressure,
                                            juce::MouseInputSource::defaultOrientation, clock += 20);
    }
    // Moves the mouse there with no button down before pressing, so that the press begins at this
    // point. The 2000 added to the clock keeps it from joining the previous gesture as a double
    // click.
    void press(juce::Point<float> at)
    {
        clock += 2000;
        send(at, {});
        send(at, left);
    }

    juce::ModifierKeys const left{juce::ModifierKeys::leftButtonModifier};
    // Far after the times of clickThroughPeer's clicks, so that no gesture here makes a double click.
    juce::int64 clock = juce::Time::currentTimeMillis() + 100000000;

    // Not owned: the panel is fetched through its module instance. Null while nothing is embedded.
    SarvikModuleEditor* embedded = nullptr;
    // -1 until the first embed(). It is not updated when a case moves or removes the module, so
    // such a case has to put the module back.
    int embeddedSlot = -1;
};

// Adds nothing to the window fixture; it gives the tests below a suite name of their own.
class ReverbChorusPanelsTest : public SarvikTestSupport::PanelWindowTest
{};

using SarvikTestSupport::drawnArea;
using SarvikTestSupport::frameShown;

// Converts the area through the component's transform, which getBounds() would leave out, and
// rounds only at the end. The result is the centre as seen on the panel, also for a scaled
// component.
juce::Point<int> drawnCentre(juce::Component& panel, juce::Component& c)
{
    return panel.getLocalArea(&c, c.getLocalBounds().toFloat()).getCentre().roundToInt();
}

/** The lit and enabled state of the three type buttons, DIGITAL, STUDIO, CHAMBER: "L" lit and
    disabled, "d" dark and enabled, "?" anything else. */
std::string typeState(Reverb& panel)
{
    // The characters follow the type index, not the order on screen: "dLd" is STUDIO lit, although
    // CHAMBER is the middle button of the panel.
    std::string s;
    for (int type = 0; type < Reverb::numTypes; ++type)
    {
        auto& b = panel.getTypeButton(type);
        // A lit button that is still enabled gives "?", as does a dark one that is disabled, so
        // the string also checks that the two states change together.
        s += b.getToggleState() && !b.isEnabled() ? 'L' : !b.getToggleState() && b.isEnabled() ? 'd' : '?';
    }
    return s;
}

/** Sets the knob as a drag does (with notification) and returns its read-out's text. The knob
    goes to the far end first: the slider takes no change within a rounding error of its value. */
juce::String readoutAt(FilmStripKnob& knob, KnobListeningValueLabel& readout, double position)
{
    // The position 0.3 is reached from 1.0 and the position 0.5 from 0.0. The start therefore
    // differs from the target by at least 0.5, and the second call is a real change.
    knob.setValue(position < 0.5 ? 1.0 : 0.0, juce::sendNotificationSync);
    knob.setValue(position, juce::sendNotificationSync);
    // Compared exactly: the knob must keep the position as given, even one whose drawing snaps to
    // a few positions, such as VOICES.
    EXPECT_EQ(knob.getValue(), position);
    // The notification was synchronous, so the read-out has already taken the new value and no
    // message loop is needed here.
    return readout.getText();
}

/** Types the text into the read-out's field and presses return. */
void type(KnobListeningValueLabel& readout, juce::String const& text)
{
    // The field exists only while the read-out is being edited, so the editor must be opened
    // before it is fetched.
    readout.showEditor();
    juce::TextEditor* field = readout.getCurrentTextEditor();
    // On failure this leaves only the helper; the calling test goes on with its next check.
    ASSERT_NE(field, nullptr);
    field->setText(text, false);
    field->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The field hands its return key to the read-out through the message loop.
    EXPECT_TRUE(SarvikTestSupport::pumpUntil([&] { return !readout.isBeingEdited(); })) << text;
}

//======================================================================================================
// The edge cases of both panels

/** The rim shows Status from the next tick and lets a click through to the power button under it. */
template <typename Panel>
void rimFollowsPower(RackRig& rig, SarvikModuleEditor& p)
{
    // The table hands over the common base class. A cast to a reference throws on the wrong panel
    // type, so a wrong row fails instead of going on with a null pointer.
    auto& panel = dynamic_cast<Panel&>(p);
    auto& rim = panel.getRimLamp();
    EXPECT_FALSE(rim.isEnabled());
    // Both start with the opposite of the expected or a neutral value; self is true here, so the
    // check below passes only if the call really wrote false.
    bool self = true, children = false;
    rim.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    // The lamp's picture covers the power button. Without this overlap, the click further down
    // would not prove that the lamp lets it through.
    EXPECT_TRUE(drawnArea(panel, rim).contains(drawnArea(panel, panel.getPowerButton())));
    // Frame 1 is the lit picture and frame 0 the dark one.
    EXPECT_EQ(frameShown(rim), 1);
    rig.set(RP::Status, 0.0f);
    EXPECT_EQ(frameShown(rim), 1) << "until the tick";
    rig.tick();
    EXPECT_EQ(frameShown(rim), 0);
    // Aimed at the button's centre, where the lamp lies. The tick before it has switched the
    // button off, so the click switches on, and both processors must receive 1.
    rig.click(panel.getPowerButton());
    EXPECT_FLOAT_EQ(rig.value(RP::Status, 0), 1.0f);
    EXPECT_FLOAT_EQ(rig.value(RP::Status, 1), 1.0f);
    rig.tick();
    EXPECT_EQ(frameShown(rim), 1);
}

/** A drag through the window's peer shows the knob's read-out with the value reached; the
    release hides it again. */
template <typename Panel, int knob>
void readoutShowsWhileDragged(RackRig& rig, SarvikModuleEditor& p)
{
    auto& panel = dynamic_cast<Panel&>(p);
    auto& readout = panel.getReadout(knob);
    EXPECT_FALSE(readout.isVisible());
    auto const from = rig.centreOf(panel.getKnob(knob));
    // 120 pixels upwards, made in eight moves of 15 pixels each, so that the knob sees a drag and
    // not a single jump.
    auto const to = from - juce::Point<float>(0.0f, 120.0f);
    rig.press(from);
    for (int step = 1; step <= 8; ++step)
        rig.send(from + (to - from) * (static_cast<float>(step) / 8.0f), rig.left);
    EXPECT_TRUE(readout.isVisible());
    // Dragging upwards raises the value, so the knob must end in its upper half.
    EXPECT_GT(panel.getKnob(knob).getValue(), 0.5);
    // A read-out with a valueToText function of its own uses that; otherwise its mapper makes the
    // text. The expected text is built by the same choice, from the value the drag reached.
    EXPECT_EQ(readout.getText(),
              readout.valueToText
                  ? readout.valueToText(panel.getKnob(knob).getValue())
                  : juce::String::fromUTF8(
                      readout.getMapper().getFullTextValueFor(panel.getKnob(knob).getValue()).getCharPointer()));
    // No button is held any more, so this event at the end point is the release.
    rig.send(to, {});
    EXPECT_FALSE(readout.isVisible());
}

// One row of the table below. The name labels the failures of its case, and the model decides
// which panel is embedded before run is called.
struct EdgeCase
{
    char const* name;
    Model::Value model;
    // Gets the panel as the common base class, because one table serves both panels; the case
    // casts it to the type it needs.
    std::function<void(RackRig&, SarvikModuleEditor&)> run;
};

// The cases share one rig and run in this order. Before each one the panel is embedded again and
// its program reset, which undoes changed parameters but not a changed slot. A case that moves or
// removes its module has to bring it back.
std::vector<EdgeCase> const edgeCases{
    {"Studio by default: STUDIO lit and disabled; a click on CHAMBER lights it at the next tick", Model::Reverb,
     [](RackRig& rig, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Reverb&>(p);
         EXPECT_EQ(rig.metadata(), "Studio");
         EXPECT_EQ(typeState(panel), "dLd");
         // The click reaches both processors at once, while the buttons show the new type only
         // after the tick. The metadata is therefore checked before the tick and the buttons after
         // it.
         rig.click(panel.getTypeButton(Reverb::chamber));
         EXPECT_EQ(rig.metadata(0), "Chamber");
         EXPECT_EQ(rig.metadata(1), "Chamber");
         rig.tick();
         EXPECT_EQ(typeState(panel), "ddL");
         rig.click(panel.getTypeButton(Reverb::digital));
         rig.tick();
         EXPECT_EQ(typeState(panel), "Ldd");
         EXPECT_EQ(rig.metadata(1), "Digital");
         // DIGITAL is lit and so disabled. The click must neither switch it off nor change the
         // type, so the state stays "Ldd".
         rig.click(panel.getTypeButton(Reverb::digital));
         rig.tick();
         EXPECT_EQ(typeState(panel), "Ldd") << "the lit button takes no click";
     }},
    {"on screen the types read DIGITAL, CHAMBER, STUDIO from left to right", Model::Reverb,
     [](RackRig&, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Reverb&>(p);
         // The centres lie 78 pixels apart, and CHAMBER at 620 is the middle of the 1240 wide
         // panel.
         EXPECT_EQ(panel.getTypeButton(Reverb::digital).getBounds().getCentre(), juce::Point<int>(542, 172));
         EXPECT_EQ(panel.getTypeButton(Reverb::chamber).getBounds().getCentre(), juce::Point<int>(620, 172));
         EXPECT_EQ(panel.getTypeButton(Reverb::studio).getBounds().getCentre(), juce::Point<int>(698, 172));
         EXPECT_EQ(panel.getTypeButton(Reverb::digital).getButtonText(), "DIGITAL");
         EXPECT_EQ(panel.getTypeButton(Reverb::chamber).getButtonText(), "CHAMBER");
         EXPECT_EQ(panel.getTypeButton(Reverb::studio).getButtonText(), "STUDIO");
     }},
    {"SPREAD follows the slot at the next tick: dimmed outside 10 to 17 and in the cache (-1)", Model::Reverb,
     [](RackRig& rig, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Reverb&>(p);
         auto& spread = panel.getKnob(Reverb::spread);
         // The slot the panel was embedded from. The steps below end with it, so that the part
         // with the real controller starts from an enabled knob.
         int const home = rig.embeddedSlot;
         EXPECT_TRUE(spread.isEnabled());
         EXPECT_FLOAT_EQ(spread.getAlpha(), 1.0f);
         struct Step
         {
             int slot;
             bool enabled;
         };
         // Each end of the range is tested with its neighbour outside: 10 against 9 and 17 against
         // 18.
         for (Step const s : {Step{3, false}, Step{10, true}, Step{9, false}, Step{17, true}, Step{18, false},
                              Step{-1, false}, Step{home, true}})
         {
             // Announcing a slot may only note it. The knob belongs to the message thread, so its
             // look must stay as it was until the tick applies the new slot.
             bool const before = spread.isEnabled();
             // A host restoring a state announces slots from its own thread.
             std::thread announcer([&] { panel.onSlotIdChanged(s.slot); });
             // The thread has ended before the checks, so an unchanged knob means that the change
             // waits for the tick and not that the announcement is still to come.
             announcer.join();
             EXPECT_EQ(spread.isEnabled(), before) << "slot " << s.slot << " waits for the tick";
             rig.tick();
             EXPECT_EQ(spread.isEnabled(), s.enabled) << "slot " << s.slot;
             EXPECT_FLOAT_EQ(spread.getAlpha(), s.enabled ? 1.0f : 0.4f) << "slot " << s.slot;
         }
         // The real routes: a removed module waits in the cache, a module placed again gets its slot.
         auto* const instance = &rig.instance();
         // The instance pointer was taken before this call, because rig.instance() looks in the
         // slot that is now being emptied.
         rig.app->controller.removeModule(home);
         EXPECT_EQ(instance->getSlotId(), -1);
         rig.tick();
         EXPECT_FALSE(spread.isEnabled());
         EXPECT_FLOAT_EQ(spread.getAlpha(), 0.4f);
         // The same instance must come back, since the panel and knob references of this case
         // belong to it. With a different one the checks below would look at the wrong panel, so
         // the case stops here.
         ASSERT_EQ(rig.app->controller.insertModule(Model::Reverb, home, nullptr), instance) << "taken from the cache";
         rig.tick();
         EXPECT_TRUE(spread.isEnabled());
         EXPECT_FLOAT_EQ(spread.getAlpha(), 1.0f);
     }},
    {"SPILLOVER and the power button switch their parameters on both processors; the switch is red when on",
     Model::Reverb,
     [](RackRig& rig, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Reverb&>(p);
         auto& spill = panel.getSpilloverSwitch();
         EXPECT_EQ(spill.findColour(juce::TextButton::textColourOnId), juce::Colour(0xffdb2727));
         EXPECT_EQ(spill.findColour(juce::TextButton::textColourOffId), juce::Colours::grey);
         // A property that was never set reads as false, so this also fails if the panel forgot to
         // set it.
         EXPECT_TRUE(
             static_cast<bool>(spill.getProperties()[DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent]));
         // The default program has SPILLOVER off, so the first click gives 1 and the second 0.
         for (float expected : {1.0f, 0.0f})
         {
             rig.click(spill);
             EXPECT_FLOAT_EQ(rig.value(RP::TailSpillover, 0), expected);
             EXPECT_FLOAT_EQ(rig.value(RP::TailSpillover, 1), expected);
         }
         // The power starts on, so the order is reversed, and the case leaves the effect switched
         // on.
         for (float expected : {0.0f, 1.0f})
         {
             rig.click(panel.getPowerButton());
             EXPECT_FLOAT_EQ(rig.value(RP::Status, 0), expected);
             EXPECT_FLOAT_EQ(rig.value(RP::Status, 1), expected);
         }
     }},
    {"the reverb's rim lamp follows the power state, takes no clicks and lets them through", Model::Reverb,
     rimFollowsPower<Reverb>},
    {"the chorus's rim lamp follows the power state, takes no clicks and lets them through", Model::Chorus,
     rimFollowsPower<Chorus>},
    {"a reverb read-out shows while its knob is dragged", Model::Reverb,
     readoutShowsWhileDragged<Reverb, Reverb::decay>},
    {"a chorus read-out shows while its knob is dragged", Model::Chorus,
     readoutShowsWhileDragged<Chorus, Chorus::voices>},
    {"at half size every centre and every caption font halves (13 becomes 6.5)", Model::Reverb,
     [](RackRig&, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Reverb&>(p);
         // A component with the centre expected for it at full size, in panel coordinates.
         struct Place
         {
             juce::Component* c;
             int x, y;
             bool drawn;
         };
         std::vector<Place> places{
             {&panel.getKnob(Reverb::lowCut), 157, 172, true},
             {&panel.getKnob(Reverb::highCut), 302, 172, true},
             {&panel.getKnob(Reverb::preDelay), 447, 172, true},
             {&panel.getKnob(Reverb::spread), 793, 172, true},
             {&panel.getKnob(Reverb::decay), 938, 172, true},
             {&panel.getKnob(Reverb::mix), 1084, 172, true},
             {&panel.getCaption(Reverb::lowCut), 97, 172, false},
             {&panel.getCaption(Reverb::highCut), 238, 172, false},
             {&panel.getCaption(Reverb::preDelay), 389, 172, false},
             {&panel.getCaption(Reverb::spread), 851, 172, false},
             {&panel.getCaption(Reverb::decay), 992, 172, false},
             {&panel.getCaption(Reverb::mix), 1129, 172, false},
             {&panel.getSpilloverSwitch(), 1009, 118, false},
             {&panel.getPowerButton(), 1169, 118, true},
             {&panel.getRimLamp(), 620, 152, true},
         };
         // Half size comes first and full size second, so the way back is checked as well and the
         // panel ends at its normal size.
         for (int size : {2, 1})
         {
             panel.setSize(panelWidth / size, panelHeight / size);
             for (Place const& place : places)
             {
                 auto const centre = drawnCentre(panel, *place.c);
                 // The division drops the remainder: 157 / 2 gives 78, where the exact centre is
                 // 78.5. The tolerance of one pixel covers this and the rounding of the drawn
                 // centre.
                 EXPECT_NEAR(centre.x, place.x / size, 1) << place.x << " at 1/" << size;
                 EXPECT_NEAR(centre.y, place.y / size, 1) << place.y << " at 1/" << size;
             }
             // 13.0f keeps the division in floating point: at half size 6.5 is expected, not 6.
             for (int knob = 0; knob < Reverb::numKnobs; ++knob)
                 EXPECT_FLOAT_EQ(panel.getCaption(knob).getFont().getHeight(), 13.0f / size);
         }
     }},
    {"the reverb's read-outs at the ends and the middle, in the reverb's own values", Model::Reverb,
     [](RackRig&, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Reverb&>(p);
         struct Case
         {
             int knob;
             double position;
             char const* text;
         };
         // The exact zero of the shared number text shows without decimals: "0 %", not "0.0 %".
         for (Case const& c :
              {Case{Reverb::highCut, 0.0, "4.0 KHz"}, Case{Reverb::highCut, 1.0, "22.1 KHz"},
               Case{Reverb::preDelay, 0.0, "0 ms"}, Case{Reverb::preDelay, 1.0, "200 ms"},
               Case{Reverb::decay, 0.5, "91 %"}, Case{Reverb::decay, 0.0, "10 %"}, Case{Reverb::mix, 0.5, "100.0 %"},
               Case{Reverb::mix, 0.0, "0 %"}, Case{Reverb::spread, 0.5, "100.0 %"}, Case{Reverb::spread, 0.0, "50.0 %"},
               Case{Reverb::lowCut, 0.0, "20 Hz"}, Case{Reverb::lowCut, 1.0, "1000 Hz"}})
             EXPECT_EQ(readoutAt(panel.getKnob(c.knob), panel.getReadout(c.knob), c.position), juce::String(c.text))
                 << Reverb::readout(c.knob).caption << " at " << c.position;
     }},
    {"BPM Sync from 0.5 shows TEMPO in RATE's place, below it RATE", Model::Chorus,
     [](RackRig& rig, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Chorus&>(p);
         // Each value lies on the other side of 0.5 from the one before, so the knobs have to
         // change places in each round. 0.5 itself counts as synced and 0.49 does not.
         for (float sync : {0.5f, 0.49f, 1.0f, 0.0f})
         {
             rig.set(CP::BpmSync, sync);
             rig.tick();
             bool const synced = sync >= 0.5f;
             EXPECT_EQ(panel.getKnob(Chorus::tempo).isVisible(), synced) << sync;
             EXPECT_EQ(panel.getKnob(Chorus::rate).isVisible(), !synced) << sync;
             EXPECT_EQ(panel.getSyncSwitch().getToggleState(), synced) << sync;
             // One of the two knobs is hidden at this point, but a hidden component keeps its
             // bounds, so the centres can still be compared.
             EXPECT_EQ(drawnCentre(panel, panel.getKnob(Chorus::tempo)),
                       drawnCentre(panel, panel.getKnob(Chorus::rate)));
         }
         // The hidden knob keeps following its parameter.
         rig.set(CP::Rate, 0.25f);
         rig.tick();
         EXPECT_FLOAT_EQ(static_cast<float>(panel.getKnob(Chorus::rate).getValue()), 0.25f);
         // The loop ended with the sync at 0, so this click switches it on, for both processors.
         rig.click(panel.getSyncSwitch());
         EXPECT_FLOAT_EQ(rig.value(CP::BpmSync, 0), 1.0f);
         EXPECT_FLOAT_EQ(rig.value(CP::BpmSync, 1), 1.0f);
         rig.tick();
         EXPECT_TRUE(panel.getKnob(Chorus::tempo).isVisible());
     }},
    {"TEMPO shows 1/32 T at the lowest position, 1/4 at the middle, 2 D at the highest", Model::Chorus,
     [](RackRig&, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Chorus&>(p);
         auto& knob = panel.getKnob(Chorus::tempo);
         auto& readout = panel.getReadout(Chorus::tempo);
         EXPECT_EQ(readoutAt(knob, readout, 0.0), "1/32 T");
         // With 21 note values the position 0.5 falls in the middle of the eleventh: (10 + 0.5) /
         // 21 = 0.5.
         EXPECT_EQ(readoutAt(knob, readout, 0.5), "1/4");
         EXPECT_EQ(readoutAt(knob, readout, 1.0), "2 D");
     }},
    {"VOICES shows 2, 4 or 8 by thirds and is drawn at three positions", Model::Chorus,
     [](RackRig&, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Chorus&>(p);
         auto& knob = panel.getKnob(Chorus::voices);
         EXPECT_EQ(knob.getSnapPoints(), 3);
         // Frames count from 0, so this is the highest index; the middle position uses last / 2.
         int const last = knob.getNumFrames() - 1;
         struct Case
         {
             double position;
             char const* text;
             int frame;
         };
         // The positions sit on both sides of the step limits. 0.3 is still in the first third
         // while 1/3 opens the second, and 0.66 is just below 2/3, where 8 begins.
         for (Case const& c :
              {Case{0.0, "2", 0}, Case{0.3, "2", 0}, Case{1.0 / 3.0, "4", last / 2}, Case{0.5, "4", last / 2},
               Case{0.66, "4", last / 2}, Case{2.0 / 3.0, "8", last}, Case{1.0, "8", last}})
         {
             EXPECT_EQ(readoutAt(knob, panel.getReadout(Chorus::voices), c.position), c.text) << c.position;
             // Only the drawing snaps. The knob keeps the value 0.3, as readoutAt checks, but
             // shows the same frame as at 0.0.
             EXPECT_EQ(knob.frameIndexFor(c.position), c.frame) << c.position;
         }
     }},
    {"LOW CUT and RATE follow their slow-start curve, HIGH CUT too (2850 Hz at the middle)", Model::Chorus,
     [](RackRig&, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Chorus&>(p);
         struct Case
         {
             int knob;
             double position;
             char const* text;
         };
         // At the middle the curve has covered a tenth of the span. LOW CUT gives 5 + 0.1 × 9995 =
         // 1004.5, shown as 1004; RATE gives 0.1 + 0.1 × 4.9 = 0.59; HIGH CUT gives 500 + 0.1 ×
         // 23500 = 2850.
         for (Case const& c : {Case{Chorus::lowCut, 0.0, "5 Hz"}, Case{Chorus::lowCut, 1.0, "10000 Hz"},
                               Case{Chorus::lowCut, 0.5, "1004 Hz"}, Case{Chorus::rate, 0.5, "0.59 Hz"},
                               Case{Chorus::rate, 0.0, "0.10 Hz"}, Case{Chorus::highCut, 0.5, "2850 Hz"},
                               Case{Chorus::highCut, 1.0, "24000 Hz"}, Case{Chorus::depth, 0.0, "0 %"},
                               Case{Chorus::depth, 0.1, "10.0 %"}, Case{Chorus::mix, 0.5, "50.0 %"}})
             EXPECT_EQ(readoutAt(panel.getKnob(c.knob), panel.getReadout(c.knob), c.position), juce::String(c.text))
                 << "knob " << c.knob << " at " << c.position;
     }},
    {"moving the chorus to another slot changes nothing on the panel", Model::Chorus,
     [](RackRig& rig, SarvikModuleEditor& p) {
         auto& panel = dynamic_cast<Chorus&>(p);
         // Writes three characters a knob: visible, enabled and fully opaque, with "-" where one
         // does not hold. A knob in its normal state reads "veo", and two states compare as plain
         // strings.
         auto state = [&] {
             std::string s;
             for (int knob = 0; knob < Chorus::numKnobs; ++knob)
                 s += std::string(panel.getKnob(knob).isVisible() ? "v" : "-")
                      + (panel.getKnob(knob).isEnabled() ? "e" : "-")
                      + (panel.getKnob(knob).getAlpha() == 1.0f ? "o" : "-");
             return s;
         };
         std::string const before = state();
         int const from = rig.embeddedSlot;
         // Effect1 is the target unless the chorus is already there, in which case the slot after
         // it is used. The move therefore always changes the slot.
         int const to = from == Sarvik::Slot::Effect1 ? Sarvik::Slot::Effect1 + 1 : Sarvik::Slot::Effect1;
         // Kept as a pointer, because embeddedSlot still names the old slot after the move.
         auto* const instance = &rig.instance();
         rig.app->controller.moveModule(from, to);
         EXPECT_EQ(instance->getSlotId(), to);
         // Slot 3 would dim the reverb's SPREAD; the chorus has nothing that depends on the slot.
         panel.onSlotIdChanged(3);
         rig.tick();
         EXPECT_EQ(state(), before);
         // Puts the module back where embeddedSlot says it is.
         rig.app->controller.moveModule(to, from);
     }},
};

// Runs the table in one rig. A failed check is reported with the name of its case, and the
// remaining cases still run.
TEST_F(ReverbChorusPanelsTest, EdgeCasesOfBothPanels)
{
    RackRig rig;
    for (EdgeCase const& c : edgeCases)
    {
        SCOPED_TRACE(c.name);
        // Both branches are cast to the base class because the conditional needs one common type.
        SarvikModuleEditor& panel = c.model == Model::Reverb
                                        ? static_cast<SarvikModuleEditor&>(rig.embed<Reverb>(c.model))
                                        : static_cast<SarvikModuleEditor&>(rig.embed<Chorus>(c.model));
        c.run(rig, panel);
        panel.setSize(panelWidth, panelHeight);
    }
}

// Builds the panel on its own, without a rig or a window, and calls its idle handler directly. An
// empty type must leave the three buttons dark and enabled, so that a type can still be chosen.
TEST_F(ReverbChorusPanelsTest, ATypeThePanelCannotShowLightsNoButton)
{
    // A panel without processors reads an empty "Model"; a click it cannot pass on is undone by
    // the next tick.
    Reverb panel(nullptr);
    panel.onIdle();
    std::string state;
    for (int type = 0; type < Reverb::numTypes; ++type)
    {
        EXPECT_FALSE(panel.getTypeButton(type).getToggleState());
        EXPECT_TRUE(panel.getTypeButton(type).isEnabled());
    }
    // The button lights itself here. The next idle call reads the type again, finds none and has
    // to put it out.
    panel.getTypeButton(Reverb::chamber).setToggleState(true, juce::sendNotificationSync);
    panel.onIdle();
    EXPECT_FALSE(panel.getTypeButton(Reverb::chamber).getToggleState());
    // No slot has been announced yet, which differs from an announced -1: that one dims the knob.
    EXPECT_TRUE(panel.getKnob(Reverb::spread).isEnabled()) << "before its first slot";
    EXPECT_FLOAT_EQ(panel.getKnob(Reverb::spread).getAlpha(), 1.0f);
}

//======================================================================================================
// Read-outs: position → text → the processor's value, and typed text → the processor's value

/** The number at the start of a read-out's text. */
double numberIn(juce::String const& text)
{
    // Cuts at the first space, so "22.1 KHz" gives 22.1. A text without a space is read as a
    // whole.
    return text.upToFirstOccurrenceOf(" ", false, false).getDoubleValue();
}

// One knob position with what must come of it: the text on the panel and the value in the
// processor. The two may differ in unit, as for decay at 0.5, where the text says "91 %" and the
// processor holds 0.91.
struct ReadoutRow
{
    int knob;
    double position;
    char const* text;
    /** The processor's own value (its parameter's physical range). */
    double physical;
};

// One text as a user would type it, with the text the read-out must show afterwards. They differ
// where the read-out completes the entry ("55" becomes "55 %") or limits it to the range.
struct TypedRow
{
    int knob;
    char const* typed;
    char const* shown;
    // The value the processor must hold after the entry, in its own units.
    double physical;
};

/** Checks a numeric row in both directions: the knob shows the text, the processor works with
    the value, and the text shown matches the processor's value in the read-out's units. */
template <typename Panel>
void checkReadouts(RackRig& rig, Panel& panel, std::vector<ReadoutRow> const& rows, std::vector<TypedRow> const& typed)
{
    for (ReadoutRow const& row : rows)
    {
        // The panel's own description of the read-out supplies the parameter index, the factor
        // from the processor's unit to the shown one, and the number of decimals.
        auto const& r = Panel::readout(row.knob);
        juce::String const text = readoutAt(panel.getKnob(row.knob), panel.getReadout(row.knob), row.position);
        EXPECT_EQ(text, juce::String(row.text)) << "knob " << row.knob << " at " << row.position;
        for (int side : {0, 1})
        {
            double const value = rig.physical(r.parameter, side);
            // A relative tolerance for the larger values, plus a small fixed part without which a
            // row expecting 0 would allow no deviation at all.
            EXPECT_NEAR(value, row.physical, std::abs(row.physical) * 1e-5 + 1e-6)
                << "knob " << row.knob << " at " << row.position << ", side " << side;
            double const shown = numberIn(text);
            // The text may be off by half a unit of its last decimal. 22050 Hz is 22.05 in KHz and
            // shows as 22.1, which is just the 0.05 allowed with one decimal; the 1e-9 absorbs the
            // rounding of the subtraction.
            EXPECT_NEAR(shown, value * r.scale, 0.5 * std::pow(10.0, -r.decimals) + 1e-9)
                << "the text says what the processor uses: " << text;
        }
    }
    for (TypedRow const& row : typed)
    {
        auto const& r = Panel::readout(row.knob);
        // The entry travels the other way, from the text to a knob position and from there to the
        // processor.
        type(panel.getReadout(row.knob), row.typed);
        EXPECT_EQ(panel.getReadout(row.knob).getText(), juce::String(row.shown)) << "typed " << row.typed;
        // Ten times wider than for the knob rows, as the value has passed through the curve in
        // both directions.
        EXPECT_NEAR(rig.physical(r.parameter), row.physical, std::abs(row.physical) * 1e-4 + 1e-6)
            << "typed " << row.typed;
    }
}

// The middle positions follow from the curves: LOW CUT is 20 + 0.1 × 980 = 118, HIGH CUT is 4000 +
// 0.1 × 18050 = 5805, and the fast-start decay is 0.1 + 0.9 × 0.9 = 0.91. The straight ones are
// plain proportions, such as a spread of 0.5 + 0.75 = 1.25.
TEST_F(ReverbChorusPanelsTest, ReverbReadoutsShowWhatTheReverbUses)
{
    RackRig rig;
    Reverb& panel = rig.embed<Reverb>(Model::Reverb);
    // The processor's values: levels 0 to 2, time 0.1 to 1 fast-start, spread 0.5 to 1.5, the
    // filters slow-start (p = 9: 0.1 of the span at the middle).
    checkReadouts(rig, panel,
                  {
                      {Reverb::mix, 0.0, "0 %", 0.0},
                      {Reverb::mix, 0.25, "50.0 %", 0.5},
                      {Reverb::mix, 1.0, "200.0 %", 2.0},
                      {Reverb::preDelay, 0.125, "25 ms", 25.0},
                      {Reverb::preDelay, 1.0, "200 ms", 200.0},
                      {Reverb::decay, 0.0, "10 %", 0.1},
                      {Reverb::decay, 0.5, "91 %", 0.91},
                      {Reverb::decay, 1.0, "100 %", 1.0},
                      {Reverb::spread, 0.0, "50.0 %", 0.5},
                      {Reverb::spread, 0.75, "125.0 %", 1.25},
                      {Reverb::lowCut, 0.0, "20 Hz", 20.0},
                      {Reverb::lowCut, 0.5, "118 Hz", 118.0},
                      {Reverb::lowCut, 1.0, "1000 Hz", 1000.0},
                      {Reverb::highCut, 0.0, "4.0 KHz", 4000.0},
                      {Reverb::highCut, 0.5, "5.8 KHz", 5805.0},
                      {Reverb::highCut, 1.0, "22.1 KHz", 22050.0},
                  },
                  {
                      {Reverb::mix, "150 %", "150.0 %", 1.5},
                      {Reverb::decay, "55", "55 %", 0.55},
                      {Reverb::spread, "80.0 %", "80.0 %", 0.8},
                      {Reverb::lowCut, "500 Hz", "500 Hz", 500.0},
                      {Reverb::highCut, "10 KHz", "10.0 KHz", 10000.0},
                      {Reverb::highCut, "2", "4.0 KHz", 4000.0}, // below the range: its lowest end
                      {Reverb::preDelay, "80", "80 ms", 80.0},
                  });
}

// Covers the knobs that show a number; VOICES and TEMPO, which move in steps, have the next test.
// Typed numbers come back in the read-out's own format, so "2 Hz" reads "2.00 Hz" with its two
// decimals.
TEST_F(ReverbChorusPanelsTest, ChorusReadoutsShowWhatTheChorusUses)
{
    RackRig rig;
    Chorus& panel = rig.embed<Chorus>(Model::Chorus);
    checkReadouts(rig, panel,
                  {
                      {Chorus::depth, 0.0, "0 %", 0.0},
                      {Chorus::depth, 0.5, "50.0 %", 0.5},
                      {Chorus::mix, 1.0, "100.0 %", 1.0},
                      {Chorus::rate, 0.0, "0.10 Hz", 0.1},
                      {Chorus::rate, 0.5, "0.59 Hz", 0.59},
                      {Chorus::rate, 1.0, "5.00 Hz", 5.0},
                      {Chorus::lowCut, 0.0, "5 Hz", 5.0},
                      {Chorus::lowCut, 1.0, "10000 Hz", 10000.0},
                      {Chorus::highCut, 0.0, "500 Hz", 500.0},
                      {Chorus::highCut, 0.5, "2850 Hz", 2850.0},
                      {Chorus::highCut, 1.0, "24000 Hz", 24000.0},
                  },
                  {
                      {Chorus::highCut, "6000 Hz", "6000 Hz", 6000.0},
                      {Chorus::rate, "2 Hz", "2.00 Hz", 2.0},
                      {Chorus::lowCut, "100", "100 Hz", 100.0},
                      {Chorus::depth, "25 %", "25.0 %", 0.25},
                  });
}

// Takes the text from the panel and works out what is played from each processor's value, then
// compares the two. A read-out that rounds differently from the processor near a step's limit
// fails here.
TEST_F(ReverbChorusPanelsTest, ChorusStepsShowTheVoiceCountAndNoteValueTheChorusPlays)
{
    RackRig rig;
    Chorus& panel = rig.embed<Chorus>(Model::Chorus);
    // Every step's ends and middle, and typed names back to the middle of their step.
    auto const check = [&](int knob, int parameter, int steps, std::function<juce::String(float)> const& played) {
        for (int i = 0; i < steps; ++i)
        {
            // The processor reads the knob in single precision: positions within its rounding of a
            // step's end play the next step, and the read-out says so.
            double const end = static_cast<double>(i + 1) / steps;
            // Just below 1.0, single precision values lie about 6e-8 apart: 1 - 1e-7 stays below
            // 1, while 1 - 1e-8 becomes 1. The last three positions therefore approach the limit
            // from both sides of that rounding.
            for (double position :
                 {static_cast<double>(i) / steps, (i + 0.5) / steps, end - 1e-7, end - 1e-8, std::nextafter(end, 0.0)})
            {
                juce::String const text = readoutAt(panel.getKnob(knob), panel.getReadout(knob), position);
                EXPECT_EQ(text, played(rig.value(parameter, 0))) << "knob " << knob << " at " << position;
                EXPECT_EQ(text, played(rig.value(parameter, 1))) << "knob " << knob << " at " << position;
            }
        }
        // The loop stops just short of the top. The position 1.0 has no step after it and must
        // belong to the last one.
        EXPECT_EQ(readoutAt(panel.getKnob(knob), panel.getReadout(knob), 1.0), played(rig.value(parameter)));
    };
    check(Chorus::voices, CP::Voices, 3, [](float v) { return juce::String(Tavrel::MultiChorus::voiceCountFor(v)); });
    // The index the processor side works out from its value picks the name, so the order of the
    // names must match the table of note values.
    check(Chorus::tempo, CP::Tempo, 21, [](float v) { return Chorus::tempoNames()[Tavrel::NoteValueTable::index(v)]; });

    struct Typed
    {
        int knob;
        int parameter;
        char const* typed;
        char const* shown;
    };
    // The last row types a small "t" and expects "2 T": the case of the letters does not matter,
    // and the read-out shows its own spelling.
    for (Typed const& t :
         {Typed{Chorus::voices, CP::Voices, "8", "8"}, Typed{Chorus::voices, CP::Voices, "4", "4"},
          Typed{Chorus::tempo, CP::Tempo, "1/8 D", "1/8 D"}, Typed{Chorus::tempo, CP::Tempo, "2 t", "2 T"}})
    {
        type(panel.getReadout(t.knob), t.typed);
        EXPECT_EQ(panel.getReadout(t.knob).getText(), juce::String(t.shown)) << t.typed;
        float const v = rig.value(t.parameter);
        // Worked out from the processor's value, so the check covers what is played and not only
        // the text in the field.
        juce::String const played = t.knob == Chorus::voices ? juce::String(Tavrel::MultiChorus::voiceCountFor(v))
                                                             : Chorus::tempoNames()[Tavrel::NoteValueTable::index(v)];
        EXPECT_EQ(played, juce::String(t.shown)) << t.typed;
    }
    // The note lengths of the names.
    EXPECT_EQ(Chorus::tempoNames().size(), Tavrel::NoteValueTable::size);
    // A triplet lasts two thirds of its note: 1/4 × 2/3 = 1/6.
    EXPECT_FLOAT_EQ(Tavrel::NoteValueTable::fractions[Chorus::tempoNames().indexOf("1/4 T")], 1.0f / 6.0f);
    // A dotted note lasts one and a half times its length: 1/32 × 3/2 = 3/64.
    EXPECT_FLOAT_EQ(Tavrel::NoteValueTable::fractions[Chorus::tempoNames().indexOf("1/32 D")], 3.0f / 64.0f);
}

// The panel's read-outs carry limits and a curve of their own. If these drifted from the
// processor's, the text would no longer say what is played, so both sets are compared knob by
// knob.
TEST_F(ReverbChorusPanelsTest, ReadoutRangesAreTheProcessorsOwn)
{
    RackRig rig;
    struct Range
    {
        int parameter;
        double minimum, maximum;
        Tavrel::ScaleType curve;
    };
    // Compares without a tolerance, so a limit that is merely close fails. The name tells the
    // failing read-out apart in the report.
    auto const check = [&](SarvikModule::Instance& instance, Range const& r, char const* name) {
        auto const& range = instance.getProcessor(0)->getParameterRange(r.parameter);
        EXPECT_EQ(static_cast<double>(range.min), r.minimum) << name;
        EXPECT_EQ(static_cast<double>(range.max), r.maximum) << name;
        EXPECT_EQ(range.scaleType, r.curve) << name;
    };
    // Embedding is what makes rig.instance() return the reverb; the chorus is embedded in the same
    // way before its own loop.
    rig.embed<Reverb>(Model::Reverb);
    for (int knob = 0; knob < Reverb::numKnobs; ++knob)
    {
        auto const& r = Reverb::readout(knob);
        check(rig.instance(), {r.parameter, r.minimum, r.maximum, r.curve}, r.caption);
    }
    rig.embed<Chorus>(Model::Chorus);
    for (int knob = 0; knob < Chorus::numKnobs; ++knob)
    {
        auto const& r = Chorus::readout(knob);
        if (!r.labelled)
            check(rig.instance(), {r.parameter, r.minimum, r.maximum, r.curve}, "chorus");
    }
}

//======================================================================================================
// Pictures, the factory, snapshots

TEST_F(ReverbChorusPanelsTest, PicturesFitTheLayoutAtFullAndHalfSize)
{
    RackRig rig;
    for (Model::Value model : {Model::Reverb, Model::Chorus})
    {
        SCOPED_TRACE(model == Model::Reverb ? "reverb" : "chorus");
        // The background must have exactly the layout's size, so that positions measured on the
        // picture hold on the panel.
        juce::Image const background = BinaryResources::getImage("Background.png", model);
        EXPECT_EQ(background.getWidth(), panelWidth);
        EXPECT_EQ(background.getHeight(), panelHeight);
        SarvikModuleEditor& panel = model == Model::Reverb ? static_cast<SarvikModuleEditor&>(rig.embed<Reverb>(model))
                                                           : static_cast<SarvikModuleEditor&>(rig.embed<Chorus>(model));
        juce::Component& rim = model == Model::Reverb
                                   ? static_cast<juce::Component&>(dynamic_cast<Reverb&>(panel).getRimLamp())
                                   : dynamic_cast<Chorus&>(panel).getRimLamp();
        // Full size first, then half. Each edge may be off by one pixel through rounding.
        for (int size : {1, 2})
        {
            panel.setSize(panelWidth / size, panelHeight / size);
            // The lamp's picture frames the whole panel, so its drawn area must run from the top
            // left corner to the full width and height.
            auto const area = drawnArea(panel, rim);
            EXPECT_NEAR(area.getX(), 0, 1) << size;
            EXPECT_NEAR(area.getY(), 0, 1) << size;
            EXPECT_NEAR(area.getRight(), panelWidth / size, 1) << size;
            EXPECT_NEAR(area.getBottom(), panelHeight / size, 1) << size;
            // Hidden children are left out, such as the one of TEMPO and RATE that is not in use.
            for (auto* child : panel.getChildren())
                if (child->isVisible())
                {
                    EXPECT_TRUE(panel.getLocalBounds().expanded(1).contains(drawnArea(panel, *child)))
                        << drawnArea(panel, *child).toString() << " at 1/" << size;
                }
        }
        panel.setSize(panelWidth, panelHeight);
    }
}

// Asks the factory directly, without an instance or a window. The unique pointers take over the
// panels it returns, and the casts check that each model gets its own type and not a general one.
TEST_F(ReverbChorusPanelsTest, TheFactoryMakesThePanelsOfBothModels)
{
    std::unique_ptr<SarvikModule::Panel> reverb(SarvikModuleEditor::makePanel(Model::Reverb));
    std::unique_ptr<SarvikModule::Panel> chorus(SarvikModuleEditor::makePanel(Model::Chorus));
    EXPECT_NE(dynamic_cast<Reverb*>(reverb.get()), nullptr);
    EXPECT_NE(dynamic_cast<Chorus*>(chorus.get()), nullptr);
}

// Writes a picture of each reverb type and both sync states of the chorus at two sizes, then one
// of the whole window. The pictures are not compared with anything; the checks cover their width,
// the writing and the panels found in the rack.
TEST_F(ReverbChorusPanelsTest, SnapshotsOfBothPanelsInEveryTypeAndSyncStateAndOfTheFactoryRack)
{
    RackRig rig;
    for (int size : {1, 2})
    {
        Reverb& reverb = rig.embed<Reverb>(Model::Reverb, panelWidth / size, panelHeight / size);
        for (int type : {Reverb::digital, Reverb::chamber, Reverb::studio})
        {
            EXPECT_TRUE(reverb
                            .setAudioProcessorMetadataValue(Tavrel::BrevantiReverb::Metadata::Model,
                                                            Tavrel::Variant(Reverb::typeValue(type)), true)
                            .wasOk());
            // The buttons light up for the new type only at a tick, so rendering before it would
            // show the previous type.
            rig.tick();
            juce::Image const image = SarvikTestSupport::render(reverb);
            // The size becomes part of the file name, so a picture of another width must not be
            // stored.
            ASSERT_EQ(image.getWidth(), panelWidth / size);
            // Gives names such as "reverb_digital_1240" and "reverb_studio_620", one for each type
            // and size.
            juce::String const name = "reverb_" + juce::String(reverb.getTypeButton(type).getButtonText()).toLowerCase()
                                      + "_" + juce::String(panelWidth / size);
            EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ReverbChorusPanels", name, image)) << name;
        }
        Chorus& chorus = rig.embed<Chorus>(Model::Chorus, panelWidth / size, panelHeight / size);
        for (float sync : {0.0f, 1.0f})
        {
            rig.set(CP::BpmSync, sync);
            rig.tick();
            juce::Image const image = SarvikTestSupport::render(chorus);
            ASSERT_EQ(image.getWidth(), panelWidth / size);
            // Gives names such as "chorus_free_1240" and "chorus_synced_620".
            juce::String const name =
                juce::String("chorus_") + (sync > 0.5f ? "synced_" : "free_") + juce::String(panelWidth / size);
            EXPECT_TRUE(SarvikTestSupport::writeSnapshot("ReverbChorusPanels", name, image)) << name;
        }
    }
    // Takes the last panel out of the window, so that the rack is not drawn with a panel lying
    // over its corner.
    rig.unembed();

    // The factory rig's rack, as the effects page shows it.
    rig.restart();
    // The same order as in the rig's constructor: the application is prepared before its window
    // opens.
    rig.app->prepareToPlay(48000.0, 256);
    rig.open();
    rig.editor->setActiveView(Editor::View::Effects);
    rig.editor->setSize(1600, 900);
    SarvikTestSupport::pumpFor(30);
    // Brings the displays up to date once more after the message loop has run, just before the
    // picture is taken.
    rig.editor->idle(true);
    EXPECT_TRUE(
        SarvikTestSupport::writeSnapshot("ReverbChorusPanels", "factory_rack", SarvikTestSupport::render(*rig.editor)));
    int shown = 0;
    // A position without an embedded panel gives null and is skipped, and so are the panels of
    // other models.
    for (int position = 0; position < EffectsComponent::positions; ++position)
        if (auto* panel = rig.editor->getEffectsView().getContent().getEmbeddedPanel(position))
            if (dynamic_cast<Reverb*>(panel) != nullptr || dynamic_cast<Chorus*>(panel) != nullptr)
            {
                ++shown;
                // Stricter than isVisible(): the parents must be visible as well, so a panel on a
                // hidden page does not pass.
                EXPECT_TRUE(panel->isShowing());
                EXPECT_GT(panel->getWidth(), 0);
            }
    EXPECT_EQ(shown, 2) << "the factory rig's rack shows the chorus and the reverb";
}
} // namespace
