// The amplifier's front panel over the real application and its editor window (run under
// xvfb-run -a): the controls' bindings and defaults, the status lamp that only shows, double-click
// defaults and drags through the window's peer, the read-outs' ranges and their following of
// automation, MIDI learn indices, and the control centres at two window scales.
#include "Source/graphics/AmplifierComponent.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/graphics/modules/amplifiers/BrevantiLumoOverdriveComponent.h"
#include "Source/tests/support/ConfigurationMenus.h"
#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/PanelWindowTest.h"
#include "Source/tests/support/PeerGestures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using App = SarvikAudioApplication;
using Editor = SarvikAudioApplicationEditor;
using Panel = BrevantiLumoOverdriveComponent;
using EditorMessage = SarvikModuleEditor::Message;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_amplifier_panel_test_", SarvikTestSupport::DataHome::Archive::withModels);

// The parameter numbers in the tables and tests below count inside this slot: 0 is the lamp's
// Status, and 1 to 14 belong to the switches and knobs.
constexpr int ampSlot = Sarvik::Slot::Amplifier;

class AmplifierPanelTest : public SarvikTestSupport::PanelWindowTest
{};

/** The application with its window on the desktop, showing the amplifier page at 1600 × 900. */
struct AmpRig : SarvikTestSupport::EditorRig, SarvikTestSupport::PeerGestures
{
    // The layout tables hold for exactly this window size, and the gestures need the window open
    // with its pending messages handled.
    AmpRig()
    {
        app->prepareToPlay(48000.0, 256);
        open();
        editor->setActiveView(Editor::View::Amp);
        editor->setSize(1600, 900);
        SarvikTestSupport::pumpFor(50);
    }

    SarvikModule::Instance* instance() const { return app->controller.getInstance(ampSlot); }
    // Reached through the module instance, not through the page, so it finds the panel the
    // instance owns. The cast gives null for an editor of another type.
    Panel* panel() const { return dynamic_cast<Panel*>(SarvikModuleEditor::of(instance())); }
    float moduleValue(int index) const { return instance()->getProcessor(0)->getParameterValue(index); }
    juce::AudioProcessorParameter& host(int index)
    {
        return *app->getParameters()[App::Parameter::from(ampSlot, index)];
    }
    // The step at which controls take over module values. Tests call it by hand to check the state
    // just before and just after it.
    void tick() { editor->idle(false); }

    // Converts to editor coordinates, because gestureWindow() names the editor as the component
    // the gestures are aimed at.
    juce::Point<float> centreOf(juce::Component& c)
    {
        return editor->getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
    }
    juce::Component& gestureWindow() override { return *editor; }
};

/** Copies the learn requests the panel announces. */
struct LearnRecorder : Tavrel::MessageListener
{
    // Category and type are checked before the cast, as they alone tell that the data is a
    // MidiLearn record. Other messages are ignored.
    void onMessage(Tavrel::MessageBroadcaster*, Tavrel::Message const& message) override
    {
        if (message.category == EditorMessage::getCategory()
            && (message.type == EditorMessage::PresetMidiLearn || message.type == EditorMessage::GlobalMidiLearn))
            indices.push_back(static_cast<EditorMessage::MidiLearn const*>(message.data)->parameterIndex);
    }
    // In order of arrival with duplicates kept, so a request sent twice shows up as a mismatch.
    std::vector<int> indices;
};

using SarvikTestSupport::choose;

// One row per knob: knob is the panel's number for it, parameter the module's index. Both pairs of
// coordinates are centres on the 1600 × 900 page, first the knob's, then its read-out's.
struct KnobCase
{
    char const* name;
    int knob;
    int parameter;
    float defaultValue;
    int x, y, readoutX, readoutY;
};
// Rows must stay in the order of the panel's knob numbers, because a test below indexes this table
// with such a number. The parameters jump from 5 to 7, since 6 is the Extra Boost switch. The
// names must equal both the control's title and the processor's parameter name.
std::vector<KnobCase> const knobCases{
    {"Drive", Panel::drive, 4, 0.5f, 439, 589, 436, 637},
    {"Overdrive", Panel::overdrive, 5, 0.5f, 514, 589, 510, 637},
    {"Bass", Panel::bass, 7, 0.5f, 587, 589, 583, 637},
    {"Middle", Panel::middle, 8, 0.5f, 662, 589, 658, 637},
    {"Treble", Panel::treble, 9, 0.5f, 731, 589, 732, 637},
    {"Volume1", Panel::volume1, 10, 0.2f, 806, 589, 806, 637},
    {"Volume2", Panel::volume2, 11, 0.2f, 880, 589, 880, 637},
    {"Depth", Panel::depth, 12, 0.5f, 954, 589, 955, 637},
    {"Feedback", Panel::feedback, 13, 0.5f, 1034, 589, 1028, 637},
    {"Presence", Panel::presence, 14, 0.5f, 1108, 589, 1102, 637},
};

// One row per switch; on is the default state, so a single click from the defaults must give the
// opposite value.
struct SwitchCase
{
    char const* name;
    int toggle;
    int parameter;
    bool on;
    int x, y;
    double drawnWidth; // half the picture's frame
};
std::vector<SwitchCase> const switchCases{
    {"Channel", Panel::channel, 1, true, 1232, 590, 48.0},
    {"Brite", Panel::brite, 2, true, 363, 564, 32.0},
    {"Boost", Panel::boost, 3, true, 363, 610, 32.0},
    {"Extra Boost", Panel::extraBoost, 6, false, 1173, 590, 48.0},
};
} // namespace

TEST_F(AmplifierPanelTest, TheFactoryBuildsThePanelForTheAmplifierAndTheWindowIsItsMaster)
{
    AmpRig rig;
    ASSERT_NE(rig.instance(), nullptr);
    Panel* panel = rig.panel();
    ASSERT_NE(panel, nullptr) << "the amplifier's instance owns the front panel";
    // Creation links the panel in three ways: it is live, the window is its master editor, and the
    // amplifier page is its parent.
    EXPECT_TRUE(panel->isLive());
    EXPECT_EQ(panel->getMasterEditor(), rig.editor.get());
    EXPECT_EQ(panel->getParentComponent(), &rig.editor->getAmplifierView());
}

TEST_F(AmplifierPanelTest, DefaultsShowOnTheControlsWithTheirModuleParameters)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    // Resets explicitly and then ticks, so the controls have taken over the defaults before they
    // are compared.
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    rig.tick();
    for (KnobCase const& c : knobCases)
    {
        EXPECT_EQ(panel.getBoundIndex(&panel.getKnob(c.knob)), c.parameter) << c.name;
        EXPECT_EQ(rig.instance()->getProcessor(0)->getParameterName(c.parameter).toStdString(), c.name);
        // The slider holds a double; narrowing it makes the comparison one between floats, so 0.2
        // matches 0.2f.
        EXPECT_FLOAT_EQ(static_cast<float>(panel.getKnob(c.knob).getValue()), c.defaultValue) << c.name;
        EXPECT_EQ(panel.getKnob(c.knob).getTitle(), c.name);
        EXPECT_TRUE(panel.getKnob(c.knob).isVisible()) << c.name;
    }
    for (SwitchCase const& c : switchCases)
    {
        EXPECT_EQ(panel.getBoundIndex(&panel.getSwitch(c.toggle)), c.parameter) << c.name;
        EXPECT_EQ(panel.getSwitch(c.toggle).getToggleState(), c.on) << c.name;
        EXPECT_EQ(panel.getSwitch(c.toggle).getTitle(), c.name);
    }
    // The lamp is bound like a control but disabled, so it shows Status and can't write it.
    EXPECT_EQ(panel.getBoundIndex(&panel.getLamp()), 0);
    EXPECT_TRUE(panel.getLamp().getToggleState()) << "Status defaults to 1: lit";
    EXPECT_FALSE(panel.getLamp().isEnabled());
    for (int i = 0; i < Panel::numKnobs; ++i)
        EXPECT_EQ(panel.getReadout(i).getParentComponent(), nullptr) << "read-outs are not children";
}

TEST_F(AmplifierPanelTest, TheLampFollowsStatusFromAnyRouteAtTheNextTickAndIgnoresClicks)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    rig.tick();
    struct Route
    {
        char const* what;
        float status;
        std::function<void(AmpRig&, float)> set;
    };
    // The values run 1.0, 0.2, 0.7, 0.4, 1.0 around the threshold of 0.5, so each route flips the
    // lamp. That is what gives the check before the tick its force: a route that left the lamp as
    // it was would pass without proving anything.
    std::vector<Route> const routes{
        {"host automation", 0.2f, [](AmpRig& r, float v) { r.host(0).setValueNotifyingHost(v); }},
        {"host automation back up", 0.7f, [](AmpRig& r, float v) { r.host(0).setValueNotifyingHost(v); }},
        {"a program placed into the slot", 0.4f,
         [](AmpRig& r, float v) {
             // Copies the program now in the slot and changes nothing but Status. Since it is for
             // the same model, the controller is expected to load it into the existing instance.
             Tavrel::Program program(r.instance()->getProcessor(0)->getProgram());
             program.setParameterValue(0, v);
             ASSERT_NE(r.app->controller.insertModuleFromProgram(program, ampSlot), nullptr);
         }},
        {"the module reset to its defaults", 1.0f,
         [](AmpRig& r, float) { r.app->controller.resetModuleProgramToDefault(ampSlot); }},
    };
    for (Route const& route : routes)
    {
        bool const before = panel.getLamp().getToggleState();
        route.set(rig, route.status);
        // The panel is held by reference across the loop. If a route replaced the instance, that
        // reference would dangle, so the test has to stop here.
        ASSERT_EQ(rig.panel(), &panel) << route.what << ": the same instance stays in the slot";
        EXPECT_FLOAT_EQ(rig.moduleValue(0), route.status) << route.what;
        EXPECT_EQ(panel.getLamp().getToggleState(), before) << route.what << ": not before the tick";
        rig.tick();
        EXPECT_EQ(panel.getLamp().getToggleState(), route.status >= 0.5f) << route.what;
    }

    // Both states are tried, since a click that could only switch the lamp off, or only on, would
    // go unnoticed with one of them.
    for (float status : {1.0f, 0.0f})
    {
        rig.host(0).setValueNotifyingHost(status);
        rig.tick();
        rig.click(rig.centreOf(panel.getLamp()));
        // Gives a value wrongly written by the click the chance to reach the lamp before the
        // comparison.
        rig.tick();
        EXPECT_FLOAT_EQ(rig.moduleValue(0), status) << "a click on the lamp changes nothing";
        EXPECT_EQ(panel.getLamp().getToggleState(), status >= 0.5f);
    }
}

TEST_F(AmplifierPanelTest, DoubleClickingAKnobReturnsItToItsParameterDefault)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    for (KnobCase const& c : knobCases)
    {
        // Picks a value well away from the default. With the table's defaults of 0.5 and 0.2 this
        // is 0.9 each time; a default above 0.5 would get 0.1.
        float const away = c.defaultValue > 0.5f ? 0.1f : 0.9f;
        rig.host(c.parameter).setValueNotifyingHost(away);
        // The knob itself has to stand at the moved value first. Otherwise the double-click would
        // set the value it already shows, which is no change to pass on.
        rig.tick();
        ASSERT_FLOAT_EQ(rig.moduleValue(c.parameter), away) << c.name;
        rig.doubleClick(rig.centreOf(panel.getKnob(c.knob)));
        EXPECT_FLOAT_EQ(rig.moduleValue(c.parameter), c.defaultValue) << c.name;
        // The edit must reach the instance's second processor too, not just the one moduleValue()
        // reads.
        EXPECT_FLOAT_EQ(rig.instance()->getProcessor(1)->getParameterValue(c.parameter), c.defaultValue) << c.name;
    }
}

TEST_F(AmplifierPanelTest, ClickingASwitchWritesItsParameter)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    rig.tick();
    for (SwitchCase const& c : switchCases)
    {
        rig.click(rig.centreOf(panel.getSwitch(c.toggle)));
        // No tick is needed in this direction: a click writes to the module and the host parameter
        // straight away. Channel, on by default, goes to 0 and Extra Boost, off by default, to 1.
        EXPECT_FLOAT_EQ(rig.moduleValue(c.parameter), c.on ? 0.0f : 1.0f) << c.name;
        EXPECT_FLOAT_EQ(rig.host(c.parameter).getValue(), c.on ? 0.0f : 1.0f) << c.name;
    }
}

// The read-outs' text comes from the shared number text, which writes an exact zero as "0"
// whatever the decimals: the Feedback read-out shows "0" at its middle and the other read-outs
// "0" at their minimum, where one decimal would give "0.0".
TEST_F(AmplifierPanelTest, ReadoutsShowTheKnobRangesThroughTheirMappers)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    struct Case
    {
        int knob;
        double position;
        char const* text;
    };
    // Feedback maps its position to ten times the position minus 5, so 0.75 gives 7.5 - 5 = 2.5.
    // The other knobs show ten times the position, so Volume1 at 0.2 reads 2.0.
    std::vector<Case> cases{
        {Panel::feedback, 0.0, "-5.0"}, {Panel::feedback, 0.5, "0"},  {Panel::feedback, 1.0, "5.0"},
        {Panel::feedback, 0.75, "2.5"}, {Panel::volume1, 0.2, "2.0"},
    };
    // Adds four positions for each of the nine knobs other than Feedback, which makes 41 cases
    // with the five above.
    for (KnobCase const& c : knobCases)
        if (c.knob != Panel::feedback)
            for (auto const& [position, text] :
                 std::vector<std::pair<double, char const*>>{{0.0, "0"}, {0.5, "5.0"}, {1.0, "10.0"}, {0.25, "2.5"}})
                cases.push_back({c.knob, position, text});
    for (Case const& c : cases)
    {
        // The synchronous notification runs the listeners before setValue returns, so the read-out
        // can be compared without a tick.
        panel.getKnob(c.knob).setValue(c.position, juce::sendNotificationSync);
        EXPECT_EQ(panel.getReadout(c.knob).getText(), juce::String(c.text))
            << knobCases[static_cast<size_t>(c.knob)].name << " at " << c.position;
        EXPECT_EQ(panel.getReadout(c.knob).getBoundSlider(), &panel.getKnob(c.knob));
    }
}

TEST_F(AmplifierPanelTest, ReadoutsFollowAutomationFromTheNextTick)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    struct Case
    {
        int knob;
        int parameter;
        float value;
        char const* before;
        char const* after;
    };
    // The expected texts follow from the same mapping: 0.65 on Volume1 gives 6.5, and 0.1 on
    // Feedback gives 1 - 5 = -4.0. Each case uses a different knob, so one reset before the loop
    // is enough for the "before" texts.
    std::vector<Case> const cases{
        {Panel::drive, 4, 0.8f, "5.0", "8.0"},
        {Panel::volume1, 10, 0.65f, "2.0", "6.5"},
        {Panel::feedback, 13, 0.1f, "0", "-4.0"},
    };
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    rig.tick();
    for (Case const& c : cases)
    {
        ASSERT_EQ(panel.getReadout(c.knob).getText(), juce::String(c.before));
        rig.host(c.parameter).setValueNotifyingHost(c.value);
        // The host value has changed, but knob and read-out must keep the old state until the
        // editor ticks.
        EXPECT_EQ(panel.getReadout(c.knob).getText(), juce::String(c.before)) << "not before the tick";
        rig.tick();
        EXPECT_NEAR(panel.getKnob(c.knob).getValue(), c.value, 1e-6);
        EXPECT_EQ(panel.getReadout(c.knob).getText(), juce::String(c.after));
    }
}

TEST_F(AmplifierPanelTest, LearnRequestsCarryTheControlsModuleParameterIndex)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    LearnRecorder recorder;
    panel.attachListener(&recorder);
    std::vector<int> expected;
    for (KnobCase const& c : knobCases)
    {
        // Runs the preset learn item of the control's own menu; the panel then announces the
        // request with the index it has bound to that control.
        EXPECT_TRUE(choose(panel.getKnob(c.knob), MidiConfigurableControl::presetLearnItemText)) << c.name;
        expected.push_back(c.parameter);
    }
    for (SwitchCase const& c : switchCases)
    {
        EXPECT_TRUE(choose(panel.getSwitch(c.toggle), MidiConfigurableControl::presetLearnItemText)) << c.name;
        expected.push_back(c.parameter);
    }
    // The recorder is declared after the rig and so destroyed before it. Without this the panel
    // would keep a pointer to a dead listener.
    panel.detachListener(&recorder);
    // Comparing whole vectors checks order and number too: one request per choice, knobs first,
    // then 1, 2, 3 and 6 from the switches.
    EXPECT_EQ(recorder.indices, expected);
}

TEST_F(AmplifierPanelTest, ControlCentresFollowTheLayoutTableAtEveryScale)
{
    AmpRig rig;
    Panel& panel = *rig.panel();
    // The windows measure 880 × 495 and 3200 × 1800, one below and one above the size the tables
    // are written for.
    for (double scale : {0.55, 2.0})
    {
        rig.editor->setSize(juce::roundToInt(1600 * scale), juce::roundToInt(900 * scale));
        rig.editor->refreshAllViews();
        auto& page = rig.editor->getAmplifierView();
        // The panel covers the page, within the rounding of its centre.
        EXPECT_LE(std::abs(panel.getX()), 1);
        EXPECT_LE(std::abs(panel.getY()), 1);
        EXPECT_LE(std::abs(panel.getWidth() - page.getWidth()), 1);
        EXPECT_LE(std::abs(panel.getHeight() - page.getHeight()), 1);
        // Measures in page coordinates, so whatever scaling lies between control and page is
        // included. Drive at scale 0.55 must be centred near (241.45, 323.95) and be about 33
        // pixels wide; at 2.0 near (878, 1178) and 120 wide. The margin of 1.5 leaves room for
        // rounding to whole pixels.
        auto check = [&](juce::Component& c, int x, int y, char const* what, double size) {
            auto const centre = page.getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
            EXPECT_NEAR(centre.x, x * scale, 1.5) << what << " at " << scale;
            EXPECT_NEAR(centre.y, y * scale, 1.5) << what << " at " << scale;
            auto const drawn = page.getLocalArea(&c, c.getLocalBounds());
            EXPECT_NEAR(drawn.getWidth(), size * scale, 1.5) << what << " at " << scale;
        };
        for (KnobCase const& c : knobCases)
        {
            check(panel.getKnob(c.knob), c.x, c.y, c.name, 60.0);
            // A read-out has no parent to convert from, so its bounds are compared directly as
            // page coordinates.
            auto const readout = panel.getReadout(c.knob).getBounds().getCentre();
            EXPECT_NEAR(readout.x, c.readoutX * scale, 1.0) << c.name << " read-out at " << scale;
            EXPECT_NEAR(readout.y, c.readoutY * scale, 1.0) << c.name << " read-out at " << scale;
        }
        for (SwitchCase const& c : switchCases)
        {
            check(panel.getSwitch(c.toggle), c.x, c.y, c.name, c.drawnWidth);
        }
        check(panel.getLamp(), 1298, 587, "lamp", 24.0);
    }
}

namespace
{
constexpr double renderRate = 48000.0;
constexpr int renderBlock = 256;
// The harmonics measured below reach 5 × 220 = 1100 Hz, far under half the sample rate.
constexpr double toneHz = 220.0;

/** A sine through the application: 0.5 s to settle, then 0.5 s kept (left channel). */
std::vector<float> renderSine(App& app, double& phase)
{
    juce::AudioBuffer<float> buffer(2, renderBlock);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // 48000 / 256 is 187.5, cut to 187 blocks, so the render is slightly shorter than one second.
    int const blocks = static_cast<int>(renderRate / renderBlock);
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < renderBlock; ++i)
        {
            auto const s = static_cast<float>(0.3 * std::sin(phase));
            // The phase belongs to the caller, so a second render continues the wave where the
            // first stopped, without a jump that would click.
            phase += juce::MathConstants<double>::twoPi * toneHz / renderRate;
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        // Works in place: the output replaces the input, which is why the buffer is refilled for
        // each block.
        app.processBlock(buffer, midi);
        // 187 / 2 is 93 in whole numbers, so blocks 0 to 92 are dropped and 94 blocks, 24064
        // samples, are kept.
        if (block >= blocks / 2)
            for (int i = 0; i < renderBlock; ++i)
                out.push_back(buffer.getSample(0, i));
    }
    return out;
}

double rms(std::vector<float> const& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    // An empty signal counts as silence and avoids a division by zero.
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

/** The magnitude of one frequency in the signal (Goertzel). */
double magnitudeAt(std::vector<float> const& x, double hz)
{
    // The frequency as an angle per sample: for 220 Hz about 0.0288 radians, which makes the
    // coefficient below about 1.9992.
    double const w = juce::MathConstants<double>::twoPi * hz / renderRate;
    double const c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        double const s0 = v + c * s1 - s2;
        // The old s1 has to be saved in s2 before it is overwritten, as the recurrence needs the
        // last two states.
        s2 = s1;
        s1 = s0;
    }
    // Takes the magnitude from the two final states, with no phase. Divided by the length, a
    // steady sine of amplitude 0.3 gives about 0.15. The signal must not be empty.
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(x.size());
}

/** The second to fifth harmonics in dB relative to the fundamental. */
std::vector<double> harmonicProfile(std::vector<float> const& x)
{
    // The divisor for the ratios below, so the signal has to contain the tone. Entry 0 of the
    // result is the second harmonic; a ratio of 0.1 becomes -20 dB, and -200 is the floor for a
    // vanishing one.
    double const fundamental = magnitudeAt(x, toneHz);
    std::vector<double> profile;
    for (int h = 2; h <= 5; ++h)
        profile.push_back(juce::Decibels::gainToDecibels(magnitudeAt(x, toneHz * h) / fundamental, -200.0));
    return profile;
}
} // namespace

TEST_F(AmplifierPanelTest, TheActiveChannelsVolumeDraggedUpRaisesTheRenderedLevel)
{
    AmpRig rig;
    // Two channels in and out, matching the stereo buffer renderSine() passes, and set before the
    // prepare call that uses the same rate and block size.
    rig.app->setPlayConfigDetails(2, 2, renderRate, renderBlock);
    rig.app->prepareToPlay(renderRate, renderBlock);
    Panel& panel = *rig.panel();
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    rig.tick();
    // The test drags Volume2, which matters to the sound only while this channel is the one
    // playing.
    ASSERT_TRUE(panel.getSwitch(Panel::channel).getToggleState()) << "Channel on: the second channel plays";
    double phase = 0.0;
    double const before = rms(renderSine(*rig.app, phase));
    // Silence would make the ratio below meaningless, so the test stops if the tone doesn't get
    // through.
    ASSERT_GT(before, 1e-5) << "the rig passes the tone";

    auto const centre = rig.centreOf(panel.getKnob(Panel::volume2));
    // Screen coordinates grow downwards, so subtracting 120 from y drags upwards. The knob starts
    // at its default of 0.2.
    rig.drag(centre, centre - juce::Point<float>(0.0f, 120.0f));
    EXPECT_GT(rig.moduleValue(11), 0.3f) << "the drag raised Volume2";
    // Rendered with the same running phase, and again with its first half dropped, so the volume
    // change has settled. A rise of 1 dB means at least about 1.12 times the earlier level.
    double const after = rms(renderSine(*rig.app, phase));
    // The power stage saturates: the level rises by less than the volume's own gain.
    EXPECT_GT(juce::Decibels::gainToDecibels(after / before), 1.0)
        << before << " -> " << after << " with Volume2 at " << rig.moduleValue(11);
}

// Renders the same tone with the channel switch on and then off, and compares the harmonics
// relative to each render's own fundamental. A mere difference in loudness between the channels
// cancels out, so what remains is a difference in tone.
TEST_F(AmplifierPanelTest, TheChannelSwitchChangesTheRenderedSpectrum)
{
    AmpRig rig;
    rig.app->setPlayConfigDetails(2, 2, renderRate, renderBlock);
    rig.app->prepareToPlay(renderRate, renderBlock);
    Panel& panel = *rig.panel();
    rig.app->controller.resetModuleProgramToDefault(ampSlot);
    rig.tick();
    double phase = 0.0;
    auto const lead = harmonicProfile(renderSine(*rig.app, phase));
    // The switch is on after the reset, so one click turns it off; the assertion below confirms
    // this before the second render.
    rig.click(rig.centreOf(panel.getSwitch(Panel::channel)));
    ASSERT_FLOAT_EQ(rig.moduleValue(1), 0.0f);
    auto const crunch = harmonicProfile(renderSine(*rig.app, phase));
    // Keeps the largest of the four differences, so a single harmonic that shifts enough satisfies
    // the test.
    double largest = 0.0;
    for (size_t h = 0; h < lead.size(); ++h)
        largest = std::max(largest, std::abs(lead[h] - crunch[h]));
    // 3 dB is a factor of about 1.41 in a harmonic's share of the fundamental.
    EXPECT_GT(largest, 3.0) << "harmonics 2 to 5 relative to the fundamental, dB: lead " << lead[0] << " " << lead[1]
                            << " " << lead[2] << " " << lead[3] << ", crunch " << crunch[0] << " " << crunch[1] << " "
                            << crunch[2] << " " << crunch[3];
}
