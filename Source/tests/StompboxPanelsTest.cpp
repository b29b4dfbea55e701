// The four stomp-box panels of the factory rig, each reached through its module instance and
// embedded in the application's window (run under xvfb-run -a): the edge cases of every panel in
// one table (footswitch frames, Status by a click and by any other route, lamps that take no
// clicks, the bound indices, the layout at half size, the background rectangles), the pictures
// fitting the board's columns, clicks and drags through the window's peer heard in the rendered
// signal, and the review snapshots.
#include "Source/core/ResourceArchiveFormat.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/modules/stompboxes/AnalogManKingOfToneComponent.h"
#include "Source/graphics/modules/stompboxes/BasicCompressorComponent.h"
#include "Source/graphics/modules/stompboxes/IbanezTS9Component.h"
#include "Source/graphics/modules/stompboxes/ProcoRatComponent.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PanelWindowTest.h"
#include "tavrel_core/tests/TestLength.h"
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"
#include "tools/offline_host/DiPhrase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Model = Sarvik::Model;
using Controls = StompboxControls;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_stompbox_panels_test_", SarvikTestSupport::DataHome::Archive::withModels);

//======================================================================================================
// What each panel must be, written out from the panels' description.

struct KnobPlace
{
    // The panel class's own enumerator, such as King::volumeA, handed to getKnob. It is a separate
    // numbering from parameter, the index into the module's parameter list, so the two must not be
    // swapped.
    int member;
    int parameter;
    char const* name;
    int x, y;
    // Factor on the width of one frame of the picture. With r as the panel's scale, the expected
    // drawn width is frame width × share × r, and the height is the same because the frames are
    // square.
    float share;
};

// One switchable stage: a footswitch and a lamp that belong to the same Status parameter. The
// centres are in reference units of the full-size panel.
struct StagePlace
{
    int parameter;
    char const* name;
    int footX, footY, lampX, lampY;
    char const* lampImage;
};

// The expectations for one panel together with type-erased ways to reach its controls. The test
// bodies work through these functions, so they need not know which of the four panel classes they
// hold.
struct PanelLayout
{
    Model::Value model;
    char const* name;
    int numParameters;
    std::vector<KnobPlace> knobs;
    // Stage order is the index passed to footswitch and lamp: for the two-stage pedal, entry 0 is
    // Status A and entry 1 is Status B.
    std::vector<StagePlace> stages;
    /** The background rectangle: (-left × r, 0, w + (left - right) × r, h). */
    int backgroundLeft, backgroundRight;
    std::function<bool(SarvikModuleEditor*)> isOwnClass;
    std::function<juce::Component&(SarvikModuleEditor&, int)> knob, footswitch, lamp;
    std::function<juce::Rectangle<float>(SarvikModuleEditor&)> background;
};

// Fills in the functions that the brace-initialised table rows leave empty. isOwnClass casts a
// pointer and so answers false for a foreign panel, while the other four cast a reference and
// throw std::bad_cast, which fails the test at once.
template <typename Panel>
PanelLayout withAccess(PanelLayout layout)
{
    layout.isOwnClass = [](SarvikModuleEditor* p) { return dynamic_cast<Panel*>(p) != nullptr; };
    layout.knob = [](SarvikModuleEditor& p, int m) -> juce::Component& { return dynamic_cast<Panel&>(p).getKnob(m); };
    layout.footswitch = [](SarvikModuleEditor& p, int s) -> juce::Component& {
        return dynamic_cast<Panel&>(p).getFootswitch(s);
    };
    layout.lamp = [](SarvikModuleEditor& p, int s) -> juce::Component& { return dynamic_cast<Panel&>(p).getLamp(s); };
    layout.background = [](SarvikModuleEditor& p) { return dynamic_cast<Panel&>(p).getBackgroundArea(); };
    return layout;
}

using King = AnalogManKingOfToneComponent;
using Comp = BasicCompressorComponent;
using Scream = IbanezTS9Component;
using Rattus = ProcoRatComponent;

// The table is built on the first call and lives until the process ends, so references to its rows
// stay valid in the tests. The order of the rows matters too: the bypass test picks its pedal by
// index.
std::vector<PanelLayout> const& panels()
{
    static std::vector<PanelLayout> const layouts{
        withAccess<King>({Model::King,
                          "King",
                          16,
                          {{King::volumeA, 4, "Volume A", 270, 334, 0.4f},
                           {King::toneA, 2, "Tone A", 318, 244, 0.4f},
                           {King::gainA, 1, "Gain A", 222, 244, 0.4f},
                           {King::volumeB, 12, "Volume B", 462, 334, 0.4f},
                           {King::toneB, 10, "Tone B", 510, 244, 0.4f},
                           {King::gainB, 9, "Gain B", 414, 244, 0.4f}},
                          {{0, "Status A", 270, 514, 270, 254, "IndicatorPowerRed.png"},
                           {8, "Status B", 462, 514, 462, 254, "IndicatorPowerYellow.png"}},
                          0,
                          68}),
        withAccess<Comp>({Model::Comp,
                          "Comp",
                          6,
                          {{Comp::threshold, 1, "Threshold", 448, 244, 0.3f},
                           {Comp::ratio, 2, "Ratio", 352, 244, 0.3f},
                           {Comp::makeup, 5, "Makeup Gain", 400, 334, 0.4f}},
                          {{0, "Status", 400, 514, 400, 254, "IndicatorPower.png"}},
                          0,
                          0}),
        withAccess<Scream>({Model::Scream,
                            "Scream",
                            5,
                            {{Scream::drive, 1, "Drive", 284, 244, 0.4f},
                             {Scream::tone, 2, "Tone", 380, 244, 0.4f},
                             {Scream::level, 3, "Level", 332, 334, 0.4f}},
                            {{0, "Status", 332, 514, 332, 254, "IndicatorPower.png"}},
                            136,
                            0}),
        withAccess<Rattus>({Model::Rattus,
                            "Rattus",
                            4,
                            {{Rattus::distortion, 1, "Distortion", 352, 244, 0.4f},
                             {Rattus::filter, 2, "Filter", 448, 244, 0.4f},
                             {Rattus::volume, 3, "Volume", 400, 334, 0.4f}},
                            {{0, "Status", 400, 514, 400, 254, "IndicatorPower.png"}},
                            0,
                            0}),
    };
    return layouts;
}

using SarvikTestSupport::frameShown;

/** The marker pixel a single picture carries at its top-left corner (frame 0 of 1). */
bool isFrameMarker(juce::Colour c)
{
    return c.getBlue() == SarvikResourceArchiveFormat::frameMarkerBlue && c.getRed() == 0 && c.getGreen() == 1;
}

// Side of the square panel in reference units. Places in the table are written for this size, and
// a test at another size scales them by size / panelSize.
constexpr int panelSize = Controls::referenceSize;

/** The application with its window on the desktop; the panel under test is embedded in the
    window at its top-left corner, above the pages. */
struct PedalRig : SarvikTestSupport::EditorRig
{
    // The window is made larger than a full-size panel, so a panel embedded at the top-left corner
    // lies wholly inside it and clicks sent through the peer can reach its controls. Pumping the
    // message loop lets work posted while opening finish before a test starts.
    PedalRig()
    {
        app->prepareToPlay(48000.0, 256);
        open();
        editor->setSize(1600, 900);
        SarvikTestSupport::pumpFor(50);
    }
    // Takes the panel out of the window while the base class's editor still exists, since the base
    // members are destroyed after this body has run.
    ~PedalRig() { unembed(); }

    /** The first stomp-box slot holding the model; -1 when none does. */
    int slotOf(Model::Value model) const
    {
        // Relies on the stomp-box slots being numbered consecutively. A slot without an instance
        // is skipped.
        for (int slot = Sarvik::Slot::Stompbox1; slot <= Sarvik::Slot::Stompbox8; ++slot)
            if (auto* instance = app->controller.getInstance(slot))
                if (instance->getModel() == model)
                    return slot;
        return -1;
    }
    // Accepts the -1 of slotOf and turns it into a null pointer, so a missing pedal ends in a
    // failed assertion in the caller and not in a lookup with a bad slot.
    SarvikModuleEditor* panelIn(int slot) const
    {
        return slot < 0 ? nullptr : SarvikModuleEditor::of(app->controller.getInstance(slot));
    }

    // Swaps the panel shown in the window; the previous one is taken out first. The slot must hold
    // a module with an editor, because the pointer is dereferenced unchecked. From here on value,
    // host, reset and tick refer to this slot or panel, so they need a call of embed before them.
    SarvikModuleEditor& embed(int slot, int size = panelSize)
    {
        unembed();
        SarvikModuleEditor& panel = *panelIn(slot);
        editor->addAndMakeVisible(panel);
        panel.setBounds(0, 0, size, size);
        // Without this a page of the window could lie over the panel and take the clicks. The
        // false leaves the keyboard focus where it is.
        panel.toFront(false);
        embedded = &panel;
        embeddedSlot = slot;
        return panel;
    }
    // Removes the panel only while it is still a child of this editor, so a second call, or one
    // after the panel has moved to another parent, does nothing in the window. embeddedSlot keeps
    // its last value.
    void unembed()
    {
        if (embedded != nullptr && editor != nullptr && embedded->getParentComponent() == editor.get())
            editor->removeChildComponent(embedded);
        embedded = nullptr;
    }

    /** Under the application's setter lock: the hand-over thread writes the values that MIDI and
        the audio blocks bring. */
    float value(int index, int side = 0) const
    {
        auto const lock = app->lockParameterSetters();
        // side picks one of the module's two processors, 0 or 1. The lock is held until the value
        // has been read.
        return app->controller.getInstance(embeddedSlot)->getProcessor(side)->getParameterValue(index);
    }
    /** Waits (2 s at most, without running the message loop, so no idle tick comes) until the
        hand-over thread has given the parameter the value; false when it has not. */
    bool waitForValue(int index, float expected) const
    {
        // Each poll calls value, which takes the setter lock and gives it back, so the hand-over
        // thread can get in between two polls. The comparison is exact, so expected has to be a
        // value the conversion hits precisely, such as 0.
        return SarvikTestSupport::waitWithoutMessageLoop([&] { return value(index) == expected; });
    }
    // The parameter as the host sees it: the application has one flat list, and the slot and the
    // module's own index together give the place in it.
    juce::AudioProcessorParameter& host(int index)
    {
        return *app->getParameters()[App::Parameter::from(embeddedSlot, index)];
    }
    // Restores the module's default program and then ticks, so the controls and lamps show the
    // defaults before a test reads them.
    void reset()
    {
        app->controller.resetModuleProgramToDefault(embeddedSlot);
        tick();
    }
    // Runs the panel's idle refresh by hand, which lets a test look at a lamp just before and just
    // after the refresh.
    void tick() { embedded->idle(false); }

    // Centre of a control in the editor's coordinates, which are the ones the mouse events below
    // are sent in.
    juce::Point<float> centreOf(juce::Component& c) const
    {
        return editor->getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
    }
    // Every event moves the clock on by 20 ms, so the events of a gesture have rising times. The
    // assertion leaves just this function when the window has no peer; the caller goes on.
    void send(juce::Point<float> p, juce::ModifierKeys mods)
    {
        juce::ComponentPeer* peer = editor->getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               clock += 20);
    }
    // The pointer first arrives over the control with no button held and then goes down. The 2000
    // ms added beforehand keep two presses on the same spot from counting as a double click.
    void press(juce::Point<float> p)
    {
        clock += 2000;
        send(p, {});
        send(p, left);
    }
    // An event with no button at the same place, which ends the press as a click and not as a
    // drag.
    void release(juce::Point<float> p) { send(p, {}); }
    void click(juce::Point<float> p) { SarvikTestSupport::clickThroughPeer(*editor->getPeer(), p, {}); }
    // Moves in eight equal steps with the button held, so the control receives a run of drag
    // events. A drag of 80 units advances 10 per step, and the eighth step lands exactly on the
    // end point before the button is let go.
    void drag(juce::Point<float> from, juce::Point<float> to)
    {
        press(from);
        for (int step = 1; step <= 8; ++step)
            send(from + (to - from) * (static_cast<float>(step) / 8.0f), left);
        send(to, {});
    }

    // Not owned: the panel belongs to its module instance, and the window merely shows it.
    SarvikModuleEditor* embedded = nullptr;
    int embeddedSlot = -1;
    juce::ModifierKeys const left{juce::ModifierKeys::leftButtonModifier};
    // Far after the times of clickThroughPeer's clicks, so that no gesture here makes a double click.
    juce::int64 clock = juce::Time::currentTimeMillis() + 100000000;
};

class StompboxPanelsTest : public SarvikTestSupport::PanelWindowTest
{};

using SarvikTestSupport::drawnArea;

/** The frame width of the model's picture times the share it is drawn at. */
double drawnWidth(Model::Value model, char const* image, float share)
{
    return BinaryResources::getImage(image, model).getWidth() * static_cast<double>(share);
}

/** Every knob, footswitch and lamp of the panel with its parameter, centre, share and picture. */
struct Placed
{
    juce::Component* control;
    int parameter;
    // Knobs carry the bare parameter name, as in "Volume A"; the others have a prefix, as in
    // "footswitch Status A" or "lamp Status A". The binding test takes this text apart, so the
    // prefix must stay one word followed by a space.
    std::string what;
    int x, y;
    float share;
    char const* image;
    bool isKnob;
};
// Knobs come first, then the footswitch and lamp of each stage, which makes 10 entries for the
// two-stage pedal and 5 for the others. The pointers lead into the given panel and last no longer
// than it does.
std::vector<Placed> everyControl(PanelLayout const& layout, SarvikModuleEditor& panel)
{
    std::vector<Placed> all;
    for (KnobPlace const& k : layout.knobs)
        all.push_back({&layout.knob(panel, k.member), k.parameter, k.name, k.x, k.y, k.share, "Knob.png", true});
    for (size_t s = 0; s < layout.stages.size(); ++s)
    {
        StagePlace const& st = layout.stages[s];
        int const stage = static_cast<int>(s);
        all.push_back({&layout.footswitch(panel, stage), st.parameter, std::string("footswitch ") + st.name, st.footX,
                       st.footY, 0.4f, "ButtonFootswitch.png", false});
        all.push_back({&layout.lamp(panel, stage), st.parameter, std::string("lamp ") + st.name, st.lampX, st.lampY,
                       0.4f, st.lampImage, false});
    }
    return all;
}

/** Runs the configuration menu's item with that text; false when there is none. */
bool choose(ConfigurableControl const& control, juce::String const& text)
{
    // The items are walked in code, so no menu has to open on the screen. Separators and entries
    // without an action are passed over, submenus are not entered, and the first match ends the
    // search.
    for (juce::PopupMenu::MenuItemIterator it(control.getConfigurationMenu()); it.next();)
    {
        auto const& item = it.getItem();
        if (!item.isSeparator && item.text == text && item.action)
        {
            item.action();
            return true;
        }
    }
    return false;
}

/** One silent block carrying a control change on channel 1, then the calls it posted. */
void controlChange(App& app, int controller, int value)
{
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, value), 0);
    // The block runs on the test's own thread. Whatever it posts for the message thread is then
    // processed directly, so the message loop need not run and no idle tick slips in.
    app.processBlock(buffer, midi);
    app.processPostedMidiCalls();
}

// One behaviour checked on every panel. When run is called, the panel is embedded at full size,
// its module is at its defaults and its stages are on.
struct EdgeCase
{
    char const* name;
    std::function<void(PedalRig&, PanelLayout const&, SarvikModuleEditor&)> run;
};

// The cases may leave parameters changed, because the calling test embeds the panel and resets the
// module before the next one. Since a stage starts switched on, the first click in a case turns it
// off.
std::vector<EdgeCase> const edgeCases{
    {"a footswitch shows its pressed frame only while held, the lamp the stage after the next tick",
     [](PedalRig& rig, PanelLayout const& layout, SarvikModuleEditor& panel) {
         for (size_t s = 0; s < layout.stages.size(); ++s)
         {
             StagePlace const& stage = layout.stages[s];
             auto& footswitch = layout.footswitch(panel, static_cast<int>(s));
             auto& lamp = layout.lamp(panel, static_cast<int>(s));
             // The stage starts on, so the first press and release gives 0 and the second gives 1.
             // Both directions are needed to tell the pressed frame apart from the toggle state.
             for (float expected : {0.0f, 1.0f})
             {
                 // Read before the press, because the lamp is expected to keep showing this state
                 // until the tick. In the first round it is true: the lamp is still at frame 1
                 // after the release and drops to frame 0 after the tick.
                 bool const litBefore = rig.value(stage.parameter) >= 0.5f;
                 auto const at = rig.centreOf(footswitch);
                 rig.press(at);
                 EXPECT_EQ(frameShown(footswitch), 1) << stage.name << " held";
                 rig.release(at);
                 EXPECT_EQ(frameShown(footswitch), 0) << stage.name << " released, now " << expected;
                 EXPECT_FLOAT_EQ(rig.value(stage.parameter), expected) << stage.name;
                 EXPECT_EQ(frameShown(lamp), litBefore ? 1 : 0) << stage.name << ": the lamp waits for the tick";
                 rig.tick();
                 EXPECT_EQ(frameShown(lamp), expected >= 0.5f ? 1 : 0) << stage.name << " after the tick";
                 // After the second round the stage is on and the footswitch must still show frame
                 // 0. A button that drew its toggle state like a press would fail here.
                 EXPECT_EQ(frameShown(footswitch), 0) << stage.name << ": the toggle state never shows";
             }
         }
     }},
    {"a click on the footswitch toggles Status on both processors and the host",
     [](PedalRig& rig, PanelLayout const& layout, SarvikModuleEditor& panel) {
         for (size_t s = 0; s < layout.stages.size(); ++s)
         {
             StagePlace const& stage = layout.stages[s];
             // Three clicks from the default on state: off, on, off. Each one is compared on both
             // processors and on the host's parameter, so a side that missed a toggle shows up at
             // once.
             for (float expected : {0.0f, 1.0f, 0.0f})
             {
                 rig.click(rig.centreOf(layout.footswitch(panel, static_cast<int>(s))));
                 EXPECT_FLOAT_EQ(rig.value(stage.parameter, 0), expected) << stage.name;
                 EXPECT_FLOAT_EQ(rig.value(stage.parameter, 1), expected) << stage.name;
                 EXPECT_FLOAT_EQ(rig.host(stage.parameter).getValue(), expected) << stage.name;
                 rig.tick();
             }
         }
     }},
    {"Status changed by automation, a program, MIDI or a reset shows on the lamp at the next tick",
     [](PedalRig& rig, PanelLayout const& layout, SarvikModuleEditor& panel) {
         int const slot = rig.embeddedSlot;
         for (size_t s = 0; s < layout.stages.size(); ++s)
         {
             int const index = layout.stages[s].parameter;
             auto& lamp = layout.lamp(panel, static_cast<int>(s));
             // One way for Status to change without a click on the panel: a label for the
             // messages, the value to reach and the call that brings it there.
             struct Route
             {
                 char const* what;
                 float status;
                 std::function<void(float)> set;
             };
             // The routes run in order and build on one another. From the default 1.0 the lamp
             // goes dark at 0.2, lights at 0.7, goes dark at 0.4, stays dark at 0.0 and lights
             // again at 1.0. The values 0.4 and 0.7 lie on either side of the 0.5 threshold.
             std::vector<Route> const routes{
                 {"host automation", 0.2f, [&](float v) { rig.host(index).setValueNotifyingHost(v); }},
                 {"host automation back up", 0.7f, [&](float v) { rig.host(index).setValueNotifyingHost(v); }},
                 {"a program placed into the slot", 0.4f,
                  [&](float v) {
                      // Starts from the program now in the slot and changes one parameter, so the
                      // other values go back in as they were.
                      Tavrel::Program program(rig.app->controller.getInstance(slot)->getProcessor(0)->getProgram());
                      program.setParameterValue(index, v);
                      ASSERT_NE(rig.app->controller.insertModuleFromProgram(program, slot), nullptr);
                  }},
                 {"a control change learnt from the footswitch", 0.0f,
                  [&](float v) {
                      // A controller of its own for every stage of every pedal.
                      int const controller = 20 + 2 * static_cast<int>(layout.model) + static_cast<int>(s);
                      // The table hands out plain components; the cast gets at the configuration
                      // menu, and throws if the footswitch does not have one.
                      auto& footswitch =
                          dynamic_cast<ConfigurableControl&>(layout.footswitch(panel, static_cast<int>(s)));
                      ASSERT_TRUE(choose(footswitch, MidiConfigurableControl::presetLearnItemText));
                      ASSERT_TRUE(rig.app->getMidiLearnHandler()->isLearning());
                      // The first control change is used up by learning: it ties the controller to
                      // the footswitch and ends the learn mode. The second one carries the value
                      // under test, here 0.0 × 127 = 0.
                      controlChange(*rig.app, controller, 127);
                      ASSERT_FALSE(rig.app->getMidiLearnHandler()->isLearning());
                      controlChange(*rig.app, controller, juce::roundToInt(v * 127.0f));
                      // The value arrives through another thread, so it has to be waited for. The
                      // wait leaves the message loop alone, which keeps the later check that the
                      // lamp has not changed before the tick meaningful.
                      ASSERT_TRUE(rig.waitForValue(index, v)) << "the control change reached the module";
                  }},
                 {"the module reset to its defaults", 1.0f,
                  [&](float) { rig.app->controller.resetModuleProgramToDefault(slot); }},
             };
             for (Route const& route : routes)
             {
                 int const before = frameShown(lamp);
                 route.set(route.status);
                 // Both panel and lamp are references into this instance's panel. If a route
                 // replaced the instance they would no longer be valid, so the case stops here.
                 ASSERT_EQ(rig.panelIn(slot), &panel) << route.what << ": the same instance stays in the slot";
                 EXPECT_FLOAT_EQ(rig.value(index), route.status) << route.what;
                 EXPECT_EQ(frameShown(lamp), before) << route.what << ": not before the tick";
                 rig.tick();
                 EXPECT_EQ(frameShown(lamp), route.status >= 0.5f ? 1 : 0)
                     << layout.stages[s].name << ", " << route.what;
             }
         }
     }},
    {"a click on a lamp switches nothing",
     [](PedalRig& rig, PanelLayout const& layout, SarvikModuleEditor& panel) {
         for (size_t s = 0; s < layout.stages.size(); ++s)
         {
             int const index = layout.stages[s].parameter;
             auto& lamp = layout.lamp(panel, static_cast<int>(s));
             EXPECT_FALSE(lamp.isEnabled());
             // Both states are tried, since a click that forced the stage on, or off, would go
             // unnoticed in one of them. The second tick gives a wrongly changed value the chance
             // to reach the lamp.
             for (float status : {1.0f, 0.0f})
             {
                 rig.host(index).setValueNotifyingHost(status);
                 rig.tick();
                 rig.click(rig.centreOf(lamp));
                 rig.tick();
                 EXPECT_FLOAT_EQ(rig.value(index), status) << layout.stages[s].name;
                 EXPECT_EQ(frameShown(lamp), status >= 0.5f ? 1 : 0) << layout.stages[s].name;
             }
         }
     }},
    {"every control is bound to its parameter and moves that one only (stage B: 8 to 15)",
     [](PedalRig& rig, PanelLayout const& layout, SarvikModuleEditor& panel) {
         auto* processor = rig.app->controller.getInstance(rig.embeddedSlot)->getProcessor(0);
         // The loops below read every index under numParameters, so a different count ends the
         // case before anything is read out of range.
         ASSERT_EQ(processor->getNumParameters(), layout.numParameters);
         for (Placed const& c : everyControl(layout, panel))
         {
             // getBoundIndex has separate overloads for sliders and buttons; footswitches and
             // lamps both go through the button one.
             int const bound = c.isKnob ? panel.getBoundIndex(dynamic_cast<juce::Slider*>(c.control))
                                        : panel.getBoundIndex(dynamic_cast<juce::Button*>(c.control));
             EXPECT_EQ(bound, c.parameter) << c.what;
             EXPECT_TRUE(c.control->isVisible()) << c.what;
             EXPECT_EQ(c.control->getParentComponent(), &panel) << c.what;
             // Cuts the prefix off: "footswitch Status A" becomes "Status A". For a knob the
             // result is meaningless, as "Tone B" would give "B", so the comparison below uses the
             // full text there.
             std::string name = c.what.substr(c.what.find(' ') + 1);
             EXPECT_EQ(processor->getParameterName(c.parameter).toStdString(), c.isKnob ? c.what : name);
             // True when the text starts with "lamp". Lamps have their binding checked above but
             // take no clicks, so there is no movement to test.
             if (c.what.rfind("lamp", 0) == 0)
                 continue;
             // Every control starts from the defaults, so a change made by the previous one cannot
             // hide in the comparison. The values are taken from processor 0 and serve as the
             // baseline for both sides.
             rig.reset();
             std::vector<float> before;
             for (int i = 0; i < layout.numParameters; ++i)
                 before.push_back(rig.value(i));
             auto const at = rig.centreOf(*c.control);
             if (c.isKnob)
             {
                 // From the bottom of its range, so the drag up always moves it.
                 rig.host(c.parameter).setValueNotifyingHost(0.0f);
                 rig.tick();
                 // The baseline has to follow the value just set through the host; otherwise the
                 // check that the knob moved could pass without the drag doing anything.
                 before[static_cast<size_t>(c.parameter)] = 0.0f;
                 // Screen coordinates grow downwards, so subtracting 80 from y drags the knob up.
                 rig.drag(at, at - juce::Point<float>(0.0f, 80.0f));
             }
             else
             {
                 rig.click(at);
             }
             // Looks at the whole parameter list on both processors: the control's own parameter
             // must differ from the baseline and the rest must be equal to it.
             for (int i = 0; i < layout.numParameters; ++i)
                 for (int side : {0, 1})
                 {
                     if (i == c.parameter)
                         EXPECT_NE(rig.value(i, side), before[static_cast<size_t>(i)]) << c.what << " moved";
                     else
                         EXPECT_FLOAT_EQ(rig.value(i, side), before[static_cast<size_t>(i)])
                             << c.what << " left parameter " << i << " alone";
                 }
             // Only the two-stage pedal passes the size test. Its stage B parameters in the table
             // are 8, 9, 10 and 12.
             if (layout.stages.size() == 2 && c.what.back() == 'B')
                 EXPECT_GE(c.parameter, 8) << c.what << " belongs to stage B";
         }
         // The counterpart for stage A, whose parameters are 0, 1, 2 and 4. As nothing is skipped
         // in this pass, the lamp is included.
         for (Placed const& c : everyControl(layout, panel))
             if (layout.stages.size() == 2 && c.what.back() == 'A')
                 EXPECT_LT(c.parameter, 8) << c.what << " belongs to stage A";
     }},
    {"at half size every control's size and centre are halved",
     [](PedalRig&, PanelLayout const& layout, SarvikModuleEditor& panel) {
         for (int size : {panelSize, panelSize / 2})
         {
             panel.setSize(size, size);
             // 1.0 at full size and 0.5 at half size. A knob centred at (270, 334) is then
             // expected at (135, 167); the tolerance of one unit allows for rounding to whole
             // pixels.
             double const r = size / static_cast<double>(panelSize);
             for (Placed const& c : everyControl(layout, panel))
             {
                 auto const drawn = drawnArea(panel, *c.control).toDouble();
                 EXPECT_NEAR(drawn.getCentreX(), c.x * r, 1.0) << c.what << " at " << size;
                 EXPECT_NEAR(drawn.getCentreY(), c.y * r, 1.0) << c.what << " at " << size;
                 double const width = drawnWidth(layout.model, c.image, c.share) * r;
                 // A picture that could not be found would have width 0, and a control of no size
                 // would then match it. This check rules that out.
                 EXPECT_GT(width, 0.0) << c.what;
                 EXPECT_NEAR(drawn.getWidth(), width, 1.0) << c.what << " at " << size;
                 EXPECT_NEAR(drawn.getHeight(), width, 1.0) << c.what << " (square frames) at " << size;
             }
         }
         panel.setSize(panelSize, panelSize);
     }},
    {"the background is fitted into the panel's own rectangle",
     [](PedalRig&, PanelLayout const& layout, SarvikModuleEditor& panel) {
         for (int size : {panelSize, panelSize / 2})
         {
             panel.setSize(size, size);
             float const r = static_cast<float>(size) / panelSize;
             // Worked for the panel with backgroundLeft 136: at full size the rectangle is (-136,
             // 0, 936, 800), at half size (-68, 0, 468, 400). With backgroundRight 68 it is (0, 0,
             // 732, 800), narrower than the panel.
             juce::Rectangle<float> const expected(-layout.backgroundLeft * r, 0.0f,
                                                   size + (layout.backgroundLeft - layout.backgroundRight) * r,
                                                   static_cast<float>(size));
             EXPECT_EQ(layout.background(panel), expected) << size;
         }
         panel.setSize(panelSize, panelSize);
     }},
};
} // namespace

TEST_F(StompboxPanelsTest, TheFactoryRigsPedalsHaveTheirOwnLivePanels)
{
    PedalRig rig;
    for (PanelLayout const& layout : panels())
    {
        int const slot = rig.slotOf(layout.model);
        ASSERT_GE(slot, 0) << layout.name << " is on the factory board";
        SarvikModuleEditor* panel = rig.panelIn(slot);
        ASSERT_NE(panel, nullptr) << layout.name;
        EXPECT_TRUE(layout.isOwnClass(panel)) << layout.name;
        EXPECT_TRUE(panel->isLive()) << layout.name;
        EXPECT_EQ(panel->getMasterEditor(), rig.editor.get()) << layout.name;
        // Compares addresses: the panel must hold the one shared FalseParameterBinder, not merely
        // an object of that type.
        EXPECT_EQ(panel->getParameterBinder(), &Tavrel::FalseParameterBinder::getInstance()) << layout.name;
        ASSERT_NE(panel->getResizeHelper(), nullptr) << layout.name;
        EXPECT_EQ(panel->getResizeHelper()->getReferenceWidth(), panelSize);
        EXPECT_EQ(panel->getResizeHelper()->getReferenceHeight(), panelSize);
    }
}

TEST_F(StompboxPanelsTest, EdgeCasesOfEveryPanel)
{
    PedalRig rig;
    for (PanelLayout const& layout : panels())
    {
        int const slot = rig.slotOf(layout.model);
        ASSERT_GE(slot, 0) << layout.name;
        for (EdgeCase const& edge : edgeCases)
        {
            // Puts the pedal and the case into every failure message raised inside the shared
            // lambdas, where the line number alone would not tell which panel was being tested.
            SCOPED_TRACE(std::string(layout.name) + ": " + edge.name);
            // Embedded anew for each case, which also brings back the full size and the place in
            // front of the pages.
            SarvikModuleEditor& panel = rig.embed(slot);
            rig.reset();
            // The cases count their clicks from the on state. A pedal with another default would
            // fail them all for the wrong reason, so the test ends here instead.
            for (auto const& stage : layout.stages)
                ASSERT_FLOAT_EQ(rig.value(stage.parameter), 1.0f) << stage.name << " is on by default";
            edge.run(rig, layout, panel);
        }
    }
}

TEST_F(StompboxPanelsTest, ReadoutsAreAttachedButNeverShown)
{
    PedalRig rig;
    struct Case
    {
        Model::Value model;
        int knob;
        double position;
        char const* text;
    };
    // The two threshold rows pin down a straight scale: from 0.25 to 1.0 the text rises by 31.5
    // dB, which is 42 dB over the whole travel. The plain read-outs show ten times the position,
    // so 0.65 reads "6.5".
    std::vector<Case> const cases{
        {Model::Comp, Comp::threshold, 1.0, "6.0 dB"},   {Model::Comp, Comp::threshold, 0.25, "-25.5 dB"},
        {Model::Comp, Comp::ratio, 0.5, "2.5 : 1"},      {Model::Comp, Comp::makeup, 0.75, "9.0 dB"},
        {Model::Rattus, Rattus::distortion, 0.3, "3.0"}, {Model::Scream, Scream::level, 1.0, "10.0"},
        {Model::King, King::gainB, 0.65, "6.5"},
    };
    for (Case const& c : cases)
    {
        SarvikModuleEditor* base = rig.panelIn(rig.slotOf(c.model));
        ASSERT_NE(base, nullptr);
        // Generic lambdas, because getReadout and getKnob are reached through the concrete panel
        // class. The chain of casts below finds that class and sets label and slider together.
        auto readout = [&](auto* panel) -> KnobListeningValueLabel& { return panel->getReadout(c.knob); };
        auto knob = [&](auto* panel) -> FilmStripKnob& { return panel->getKnob(c.knob); };
        KnobListeningValueLabel* label = nullptr;
        FilmStripKnob* slider = nullptr;
        if (auto* p = dynamic_cast<Comp*>(base))
            label = &readout(p), slider = &knob(p);
        else if (auto* p = dynamic_cast<Rattus*>(base))
            label = &readout(p), slider = &knob(p);
        else if (auto* p = dynamic_cast<Scream*>(base))
            label = &readout(p), slider = &knob(p);
        else if (auto* p = dynamic_cast<King*>(base))
            label = &readout(p), slider = &knob(p);
        ASSERT_NE(label, nullptr);
        // A synchronous notification runs the slider's listeners inside this call, so the label's
        // text can be read on the next line without the message loop.
        slider->setValue(c.position, juce::sendNotificationSync);
        EXPECT_EQ(label->getText(), juce::String(c.text)) << c.text;
        EXPECT_EQ(label->getBoundSlider(), slider);
        EXPECT_EQ(label->getParentComponent(), nullptr) << "read-outs are not children";
        // 54 reference units above the knob's centre.
        base->setSize(panelSize, panelSize);
        // The label has no parent, yet its bounds are laid out in the panel's coordinates, so they
        // can be compared directly with the knob's area in the panel.
        auto const knobCentre = drawnArea(*base, *slider).getCentre();
        EXPECT_NEAR(label->getBounds().getCentreX(), knobCentre.x, 1.0);
        EXPECT_NEAR(label->getBounds().getCentreY(), knobCentre.y - Controls::readoutAbove, 1.0);
    }
}

TEST_F(StompboxPanelsTest, EachPedalFitsTheBoardsColumnAndHoldsItsControls)
{
    // The board centres each 800 × 800 panel on a column 360 units wide: 220 to 580 of the panel.
    PedalRig rig;
    for (PanelLayout const& layout : panels())
    {
        SarvikModuleEditor& panel = rig.embed(rig.slotOf(layout.model));
        // Cleared to transparent, so that whatever is opaque afterwards was painted by the panel.
        juce::Image picture(juce::Image::ARGB, panelSize, panelSize, true);
        {
            // The inner scope ends the graphics context, and with it the drawing, before the
            // pixels are read.
            juce::Graphics g(picture);
            // Calls the panel's own paint and not that of its children, so the measured body comes
            // from the background and cannot be widened by a knob that sticks out.
            panel.paint(g);
        }
        // Grows into the bounding box of the nearly opaque pixels. Soft shadows with an alpha of
        // 200 or less do not count, and neither does the frame marker, which would otherwise
        // stretch the box to the picture's corner.
        juce::Rectangle<int> body;
        for (int y = 0; y < panelSize; ++y)
            for (int x = 0; x < panelSize; ++x)
                if (auto const pixel = picture.getPixelAt(x, y); pixel.getAlpha() > 200 && !isFrameMarker(pixel))
                    body = body.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1)
                                          : body.getUnion(juce::Rectangle<int>(x, y, 1, 1));
        ASSERT_FALSE(body.isEmpty()) << layout.name << " paints its pedal";
        // The two-channel pedal's outer Gain knob sits at x = 222: its body reaches 26 units into
        // the neighbouring column's margin to hold it.
        int const leftmost = layout.model == Model::King ? 194 : 220;
        EXPECT_GE(body.getX(), leftmost) << layout.name;
        // getRight is one past the last column, so a limit of 580 lets the body cover columns up
        // to 579.
        EXPECT_LE(body.getRight(), 580) << layout.name;
        EXPECT_GE(body.getY(), 100) << layout.name << " stays below the board's buttons";
        for (Placed const& c : everyControl(layout, panel))
            EXPECT_TRUE(body.contains(drawnArea(panel, *c.control))) << layout.name << " " << c.what;
    }
}

//======================================================================================================
// Clicks and drags through the window, heard in the render

namespace
{
constexpr double renderRate = 48000.0;
constexpr int renderBlock = 128;

/** The input through the application after silent blocks; the cabinets' responses are built and
    taken in before the input starts. The left channel. */
std::vector<float> renderThrough(App& app, std::vector<float> const& input)
{
    // Sets two channels in and out and prepares the application again with the render's block
    // size, replacing the 256 samples the rigs were prepared with.
    app.setPlayConfigDetails(2, 2, renderRate, renderBlock);
    app.prepareToPlay(renderRate, renderBlock);
    juce::AudioBuffer<float> buffer(2, renderBlock);
    juce::MidiBuffer midi;
    auto silentBlocks = [&](int count) {
        for (int block = 0; block < count; ++block)
        {
            // The application writes its output into the same buffer, so it must be cleared before
            // every block; otherwise the last output would be fed back in as input.
            buffer.clear();
            app.processBlock(buffer, midi);
        }
    };
    // The same number of blocks in every rig, so the modulated effects keep their phase; pauses
    // let the background work land, and what the cabinets still lack is built here.
    for (int block = 0; block < 150; ++block)
    {
        silentBlocks(1);
        juce::Thread::sleep(10);
    }
    // The order matters: the missing responses are built first, then 50 more silent blocks let the
    // audio side take them in, and after that nothing may be pending.
    app.audioProcessor.finishPendingCabinetRebuilds();
    silentBlocks(50);
    EXPECT_FALSE(app.audioProcessor.isCabinetRebuildPending());
    std::vector<float> out;
    // Only whole blocks are rendered and the rest is dropped: 24000 samples make 187 blocks, or
    // 23936 samples, and the last 64 are left out.
    for (size_t start = 0; start + renderBlock <= input.size(); start += renderBlock)
    {
        for (int i = 0; i < renderBlock; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, i, input[start + static_cast<size_t>(i)]);
        app.processBlock(buffer, midi);
        for (int i = 0; i < renderBlock; ++i)
            out.push_back(buffer.getSample(0, i));
    }
    return out;
}

/** "first … last" differing sample indices, for the failure messages. */
std::string differingRange(std::vector<float> const& a, std::vector<float> const& b)
{
    size_t first = 0, last = 0;
    bool any = false;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
        {
            // Keeps the first index once it is found, while last moves on with every further
            // difference. Samples between the two may still be equal.
            first = any ? first : i;
            last = i;
            any = true;
        }
    return any ? std::to_string(first) + " to " + std::to_string(last) : "none";
}

double largestDifference(std::vector<float> const& a, std::vector<float> const& b)
{
    // Signals of different length start at 1.0, far above the 1e-5 that the bypass test allows, so
    // a shortened render cannot pass as equal.
    double largest = a.size() == b.size() ? 0.0 : 1.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, static_cast<double>(std::abs(a[i] - b[i])));
    return largest;
}

size_t differingSamples(std::vector<float> const& a, std::vector<float> const& b)
{
    // With unequal lengths the count starts at the longer length. Otherwise samples are compared
    // exactly, so the smallest rounding difference counts.
    size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i] ? 1 : 0;
    return n;
}

// Used to tell a sounding render from silence, for which the sum is exactly 0.
double energy(std::vector<float> const& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return sum;
}

constexpr double toneHz = 220.0;

// level is the peak amplitude, and the phase starts at 0. Half a second at the render rate gives
// 24000 samples.
std::vector<float> sine(double seconds, double level)
{
    std::vector<float> x(static_cast<size_t>(seconds * renderRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(level * std::sin(juce::MathConstants<double>::twoPi * toneHz * i / renderRate));
    return x;
}

/** The magnitude of one frequency in the signal (Goertzel). */
double magnitudeAt(std::vector<float> const& x, double hz)
{
    double const w = juce::MathConstants<double>::twoPi * hz / renderRate;
    double const c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        double const s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push the sum slightly below zero when the frequency is all but absent, and the
    // max keeps the root valid. Dividing by the length makes a steady sine come out near half its
    // amplitude. The signal must not be empty.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / static_cast<double>(x.size());
}

/** Harmonics 2 to 8 against the fundamental, in dB, over the second half of the render. */
double harmonicContent(std::vector<float> const& rendered)
{
    // The first half is left out so that the onset of the tone does not count as harmonics.
    std::vector<float> const tail(rendered.begin() + static_cast<std::ptrdiff_t>(rendered.size() / 2), rendered.end());
    double harmonics = 0.0;
    for (int h = 2; h <= 8; ++h)
        harmonics += std::pow(magnitudeAt(tail, toneHz * h), 2.0);
    // The harmonics are added as powers and the root brings them back to an amplitude. If together
    // they reach a tenth of the fundamental, the result is -20 dB; the scale of magnitudeAt
    // cancels out. The floor is -200 dB.
    return juce::Decibels::gainToDecibels(std::sqrt(harmonics) / magnitudeAt(tail, toneHz), -200.0);
}
} // namespace

/** One case per pedal (the renders are long, most of all under the thread sanitizer). */
class StompboxBypassTest : public StompboxPanelsTest, public ::testing::WithParamInterface<int>
{};

TEST_P(StompboxBypassTest, AFootswitchClickBypassesItsPedalAsStatusZeroFromTheHostDoes)
{
    // The factory board may hold a pedal switched off: each rig switches the stage on through
    // its host parameter first. Three whole rigs render the phrase per stage: the sanitizer
    // builds render a phrase of half a second.
    std::vector<float> const di = offline_host::makeDiPhrase(renderRate, TestLength::fullOrShort(1.5, 0.5)).data[0];
    // Sets the value by the host's route and confirms on processor 0 that it arrived. A failed
    // assertion leaves the lambda, not the test.
    auto setStatus = [](App& app, int slot, int index, float value) {
        app.getParameters()[App::Parameter::from(slot, index)]->setValueNotifyingHost(value);
        auto const lock = app.lockParameterSetters();
        ASSERT_FLOAT_EQ(app.controller.getInstance(slot)->getProcessor(0)->getParameterValue(index), value);
    };
    PanelLayout const& layout = panels()[static_cast<size_t>(GetParam())];
    for (StagePlace const& stage : layout.stages)
    {
        SCOPED_TRACE(std::string(layout.name) + " " + stage.name);
        // Fresh rigs for every stage, so a stage switched off in one round cannot colour the next.
        // The slot found here is used for the other two rigs as well, which start from the same
        // factory board.
        PedalRig clicked;
        int const slot = clicked.slotOf(layout.model);
        ASSERT_GE(slot, 0);
        SarvikModuleEditor& panel = clicked.embed(slot);
        setStatus(*clicked.app, slot, stage.parameter, 1.0f);
        clicked.tick();
        // The index comes from the distance to the first element, which works because stage is a
        // reference into the vector. With a copy as the loop variable it would be meaningless.
        int const s = static_cast<int>(&stage - layout.stages.data());
        clicked.click(clicked.centreOf(layout.footswitch(panel, s)));
        ASSERT_FLOAT_EQ(clicked.value(stage.parameter), 0.0f) << "the click switched the stage off";
        ASSERT_FLOAT_EQ(clicked.value(stage.parameter, 1), 0.0f);

        // Prepared as the window's rig is, before the stage changes.
        SarvikTestSupport::EditorRig hosted;
        hosted.app->prepareToPlay(48000.0, 256);
        // On and then off, so this stage goes through the same two states as the one in the
        // clicked rig.
        setStatus(*hosted.app, slot, stage.parameter, 1.0f);
        setStatus(*hosted.app, slot, stage.parameter, 0.0f);
        SarvikTestSupport::EditorRig on;
        on.app->prepareToPlay(48000.0, 256);
        // The comparison rig: its stage stays on, which shows that the switch makes an audible
        // difference at all.
        setStatus(*on.app, slot, stage.parameter, 1.0f);

        auto const byClick = renderThrough(*clicked.app, di);
        auto const byHost = renderThrough(*hosted.app, di);
        auto const heardOn = renderThrough(*on.app, di);
        // Two silent renders would also match each other, so sound in the output is a condition
        // for the comparison below.
        ASSERT_GT(energy(byClick), 0.0) << "the phrase is heard";
        // Two rigs set up the same way already differ by float rounding (below 1e-6 at the
        // phrase's -9 dBFS peaks): the cabinets' responses are built at different moments.
        EXPECT_LE(largestDifference(byClick, byHost), 1e-5) << "samples " << differingRange(byClick, byHost);
        EXPECT_GT(differingSamples(byClick, heardOn), byClick.size() / 2) << "the stage is heard while on";
        // A hundred times the difference tolerated between the two bypassed renders, so rounding
        // cannot be taken for the effect of the pedal.
        EXPECT_GT(largestDifference(byClick, heardOn), 1e-3);
    }
}

// The range is half open and gives 0 to 3, the rows of panels(). A pedal added to the table is
// left out of this test until the upper bound is raised.
INSTANTIATE_TEST_SUITE_P(EveryPedal, StompboxBypassTest, ::testing::Range(0, 4),
                         [](::testing::TestParamInfo<int> const& info) {
                             // The names end up in the test names, so they have to be unique and
                             // made of letters, digits or underscores.
                             return std::string(panels()[static_cast<size_t>(info.param)].name);
                         });

TEST_F(StompboxPanelsTest, TheDriveOfADistortionPedalDraggedUpRaisesTheHarmonics)
{
    struct Case
    {
        Model::Value model;
        int knob;
        int parameter;
    };
    std::vector<Case> const cases{{Model::Rattus, Rattus::distortion, 1}, {Model::Scream, Scream::drive, 1}};
    std::vector<float> const tone = sine(0.5, 0.05);
    for (Case const& c : cases)
    {
        PedalRig rig;
        int const slot = rig.slotOf(c.model);
        ASSERT_GE(slot, 0);
        SarvikModuleEditor& panel = rig.embed(slot);
        // The pedal alone is heard through the cabinet: every other module with a Status is off.
        for (int other = 0; other < Sarvik::Slot::count; ++other)
            if (auto* instance = rig.app->controller.getInstance(other);
                instance != nullptr && other != slot && instance->getProcessor(0)->getNumParameters() > 0
                && instance->getProcessor(0)->getParameterName(0).toStdString() == "Status")
                rig.app->getParameters()[App::Parameter::from(other, 0)]->setValueNotifyingHost(0.0f);
        // Parameter 0 is the Status of both pedals in the cases. It is set explicitly because the
        // factory board may hold the pedal switched off.
        rig.host(0).setValueNotifyingHost(1.0f);
        rig.host(c.parameter).setValueNotifyingHost(0.05f);
        rig.tick();
        double const low = harmonicContent(renderThrough(*rig.app, tone));
        // The result is dereferenced without a check, so a model named in the cases must have a
        // row in panels().
        PanelLayout const& layout =
            *std::find_if(panels().begin(), panels().end(), [&](PanelLayout const& p) { return p.model == c.model; });
        auto const at = rig.centreOf(layout.knob(panel, c.knob));
        rig.drag(at, at - juce::Point<float>(0.0f, 200.0f));
        // Checked before the second render: from 0.05 the drag has to pass 0.6, so a drag that
        // missed the knob is reported as such and not as a missing change in the sound.
        EXPECT_GT(rig.value(c.parameter), 0.6f) << layout.name << ": the drag raised the drive";
        double const high = harmonicContent(renderThrough(*rig.app, tone));
        // Both renders have the same silent lead-in and the same tone, which leaves the drive as
        // the intended difference between them. The 3 dB are a margin over small variations.
        EXPECT_GT(high, low + 3.0) << layout.name << ": harmonics " << low << " dB -> " << high
                                   << " dB with the drive at " << rig.value(c.parameter);
    }
}

//======================================================================================================

TEST_F(StompboxPanelsTest, SnapshotsOfEveryPanelAtFullAndHalfSizeWithTheLampOnAndOff)
{
    PedalRig rig;
    for (PanelLayout const& layout : panels())
    {
        SarvikModuleEditor& panel = rig.embed(rig.slotOf(layout.model));
        for (int size : {panelSize, panelSize / 2})
            for (float status : {1.0f, 0.0f})
            {
                panel.setSize(size, size);
                for (auto const& stage : layout.stages)
                    rig.host(stage.parameter).setValueNotifyingHost(status);
                // The lamps follow the parameters at the tick, so it has to come before the
                // picture is rendered.
                rig.tick();
                juce::Image const image = SarvikTestSupport::render(panel);
                ASSERT_EQ(image.getWidth(), size);
                // Gives names such as "King_800_lamp_on" and "King_400_lamp_off", one for each
                // combination, so no snapshot overwrites another.
                juce::String const name =
                    juce::String(layout.name) + "_" + juce::String(size) + (status > 0.5f ? "_lamp_on" : "_lamp_off");
                EXPECT_TRUE(SarvikTestSupport::writeSnapshot("StompboxPanels", name, image)) << name;
                // The lamp's colour shows in the render only while it is lit.
                auto& lamp = layout.lamp(panel, 0);
                // The panel is rendered on its own, so its coordinates are also pixel positions in
                // the image. One pixel at the centre of the first stage's lamp is enough to tell
                // lit from dark.
                auto const centre = drawnArea(panel, lamp).getCentre();
                auto const lit = image.getPixelAt(centre.x, centre.y);
                // Comparing the two truth values covers both directions: bright when Status is on,
                // and not bright when it is off.
                EXPECT_EQ(lit.getBrightness() > 0.6f, status > 0.5f)
                    << name << ": " << lit.toDisplayString(true).toStdString();
            }
        panel.setSize(panelSize, panelSize);
    }
}
