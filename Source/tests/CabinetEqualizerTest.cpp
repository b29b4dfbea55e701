// The cabinet equalizer panel over the real application: its bindings for either cabinet (any
// number but 1 is cabinet 2), the band switches' threshold and the dimming of a band that is off,
// the read-outs at the ends of their ranges, a knob's change through its binding, clicks on the
// empty background reaching the component beneath, and a review snapshot with a band off. The
// click test needs a display (run under xvfb-run -a); the rest runs offscreen.

#include "Source/graphics/CabinetEqualizerComponent.h"

#include "Source/tests/support/EditorFixtures.h"
#include "Source/tests/support/Snapshots.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using App = SarvikAudioApplication;
using Parameter = App::Parameter;
using Panel = CabinetEqualizerComponent;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce("sarvik_cabinet_eq_test_");

// The value is in the host's normalised 0 to 1 range, and index is a position in getParameters().
// The panel does not have to follow at once: the tests call idle(true) after this before they read
// a control.
void setHost(App& app, int index, float value)
{
    app.getParameters()[index]->setValueNotifyingHost(value);
}

// Adds nothing to WindowTest; it gives the windowed test a suite name of its own, since GoogleTest
// does not let TEST and TEST_F share one suite.
class CabinetEqualizerTest : public SarvikTestSupport::WindowTest
{};
} // namespace

// Walks the panel's controls for three cabinet numbers and checks both directions of the binding:
// host to control through idle, and control to host through a knob change and a switch click.
TEST(CabinetEqualizer, EachCabinetNumberBindsItsHostParameters)
{
    App app;
    struct Case
    {
        int number;
        int firstKnob, firstSwitch;
        char const* prefix;
    };
    // Number 3 repeats the expectations of number 2, which pins the fallback for numbers other
    // than 1. Knob and switch parameters are consecutive, so knob 4 of cabinet 1 is 956 + 4 = 960
    // and its third switch is 975 + 2 = 977.
    for (Case const c : {Case{1, 956, 975, "Cab1"}, Case{2, 965, 978, "Cab2"}, Case{3, 965, 978, "Cab2"}})
    {
        SCOPED_TRACE("cabinet number " + std::to_string(c.number));
        Panel panel(app, c.number, "CabinetEqualizerView");
        panel.setSize(564, 200);
        for (int knob = 0; knob < Panel::numKnobs; ++knob)
        {
            EXPECT_EQ(Panel::knobParameter(c.number, knob), c.firstKnob + knob);
            EXPECT_EQ(panel.getBandKnob(knob).getTitle(), app.getParameters()[c.firstKnob + knob]->getName(72)) << knob;
            // The prefix is checked apart from the name, so a wrong index that yields the other
            // cabinet's parameter cannot pass just because both sides agree.
            EXPECT_TRUE(panel.getBandKnob(knob).getTitle().startsWith(c.prefix)) << knob;
        }
        for (int band = 0; band < Panel::numBands; ++band)
            EXPECT_EQ(panel.getBandPowerButton(band).getTitle(), app.getParameters()[c.firstSwitch + band]->getName(72))
                << band;

        // Host values show on the idle tick; a user change of a knob reaches its host parameter.
        setHost(app, c.firstKnob + 4, 0.25f);
        panel.idle(true);
        EXPECT_NEAR(panel.getBandKnob(4).getValue(), 0.25, 1.0e-6);
        // The synchronous notification runs the knob's listeners before setValue returns, so the
        // host value can be read on the next line without pumping messages.
        panel.getBandKnob(7).setValue(0.75, juce::sendNotificationSync);
        EXPECT_NEAR(app.getParameters()[c.firstKnob + 7]->getValue(), 0.75f, 1.0e-6f);
        // The switch is first put off and shown as off, so that the click has a known state to
        // toggle from and must end at 1.
        setHost(app, c.firstSwitch + 2, 0.0f);
        panel.idle(true);
        panel.getBandPowerButton(2).triggerClick();
        // triggerClick only posts the click to the message queue, so the host value changes once
        // messages have been pumped.
        EXPECT_TRUE(SarvikTestSupport::pumpUntil([&] {
            return app.getParameters()[c.firstSwitch + 2]->getValue() == 1.0f;
        })) << "a click on the band switch turns the band on";
    }
}

TEST(CabinetEqualizer, ABandIsOnFromHalfAndDimmedBelow)
{
    App app;
    Panel panel(app, 1, "CabinetEqualizerView");
    panel.setSize(564, 200);
    struct Case
    {
        float value;
        bool on;
    };
    // 0.49 and 0.5 close in on the threshold from both sides; 0 and 1 cover the ends.
    for (Case const c : {Case{0.0f, false}, Case{0.49f, false}, Case{0.5f, true}, Case{1.0f, true}})
        for (int band = 0; band < Panel::numBands; ++band)
        {
            SCOPED_TRACE("band " + std::to_string(band + 1) + " at " + std::to_string(c.value));
            // Every band is rewritten on each pass, with the others fully on, so nothing carries
            // over from the previous pass and a dimmed control outside the tested band shows up as
            // a failure.
            for (int b = 0; b < Panel::numBands; ++b)
                setHost(app, Parameter::Cab1PeakStatus1 + b, b == band ? c.value : 1.0f);
            panel.idle(true);
            for (int b = 0; b < Panel::numBands; ++b)
            {
                bool const on = b == band ? c.on : true;
                float const alpha = on ? 1.0f : Panel::offAlpha;
                EXPECT_EQ(panel.getBandPowerButton(b).getToggleState(), on) << b;
                // The switch keeps full opacity even when its band is off; only the band's knobs
                // and read-outs dim.
                EXPECT_FLOAT_EQ(panel.getBandPowerButton(b).getAlpha(), 1.0f) << b;
                // Knobs are ordered by kind and then by band, so a band's knobs lie numBands
                // apart: with three bands, b = 1 visits knobs 1, 4 and 7.
                for (int knob = b; knob < Panel::numKnobs; knob += Panel::numBands)
                {
                    EXPECT_FLOAT_EQ(panel.getBandKnob(knob).getAlpha(), alpha) << knob;
                    EXPECT_FLOAT_EQ(panel.getBandValueLabel(knob).getAlpha(), alpha) << knob;
                }
            }
        }
}

TEST(CabinetEqualizer, ReadOutsShowTheirRangesEnds)
{
    App app;
    Panel panel(app, 2, "CabinetEqualizerView");
    panel.setSize(564, 200);
    struct Case
    {
        int knob;
        float value;
        char const* text;
    };
    // Knobs 0 to 2 read as frequency, 3 to 5 as gain and 6 to 8 as Q. The frequency range differs
    // per band, so both ends are listed for each. Gain runs from -18 to 18 dB, which puts 0.5 at
    // exactly 0.
    Case const cases[] =
        {
            {0, 0.0f, "40 Hz"},   {0, 1.0f, "4000 Hz"},  {1, 0.0f, "1.0 KHz"},  {1, 1.0f, "10.0 KHz"},
            {2, 0.0f, "4.0 KHz"}, {2, 1.0f, "22.0 KHz"}, {3, 0.0f, "-18.0 dB"}, {5, 1.0f, "18.0 dB"},
            {4, 0.5f, "0 dB"}, // the shared number format writes an exact zero without decimals
            {6, 0.0f, "0.1 Q"},   {8, 1.0f, "20.0 Q"},
        };
    for (Case const& c : cases)
    {
        SCOPED_TRACE("knob " + std::to_string(c.knob) + " at " + std::to_string(c.value));
        setHost(app, Parameter::Cab2PeakFreq1 + c.knob, c.value);
        panel.idle(true);
        KnobListeningValueLabel& label = panel.getBandValueLabel(c.knob);
        EXPECT_EQ(label.getText(), juce::String(c.text));
        EXPECT_TRUE(label.isVisible());
    }
}

TEST_F(CabinetEqualizerTest, AClickOnAnEmptyAreaReachesTheComponentBeneath)
{
    App app;
    struct Beneath : juce::Component
    {
        void mouseDown(juce::MouseEvent const&) override { ++presses; }
        int presses = 0;
    };
    juce::Component window;
    Beneath beneath;
    Panel panel(app, 1, "CabinetEqualizerView");
    window.setSize(564, 200);
    beneath.setBounds(0, 0, 564, 200);
    window.addAndMakeVisible(beneath);
    // Added after beneath and given the same bounds, the panel lies in front, so a click can reach
    // beneath only if the panel lets it through.
    window.addAndMakeVisible(panel);
    panel.setBounds(0, 0, 564, 200);
    panel.idle(true);
    // Creates the native peer that getPeer returns below; without it there is nothing to send
    // clicks through.
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    juce::ComponentPeer* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);

    // Between the knobs, and between the read-outs below.
    for (juce::Point<float> const p : {juce::Point<float>(282.0f - 130.0f, 160.0f), juce::Point<float>(10.0f, 10.0f),
                                       juce::Point<float>(550.0f, 190.0f)})
    {
        // Asks the hit test directly first, then sends a real click along the peer's event path;
        // each of the three points should add one press.
        EXPECT_EQ(window.getComponentAt(p.roundToInt()), &beneath) << p.toString();
        SarvikTestSupport::clickThroughPeer(*peer, p, {});
    }
    EXPECT_EQ(beneath.presses, 3);

    // A control still takes its own clicks.
    float const before = app.getParameters()[Parameter::Cab1PeakStatus1]->getValue();
    FilmStripIconButton& button = panel.getBandPowerButton(0);
    // The peer expects window coordinates, so the button's centre is converted from the button's
    // own space.
    SarvikTestSupport::clickThroughPeer(
        *peer, window.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat(), {});
    // Still 3: the button consumed the click and did not pass it on to the component beneath.
    EXPECT_EQ(beneath.presses, 3);
    EXPECT_TRUE(SarvikTestSupport::pumpUntil(
        [&] { return app.getParameters()[Parameter::Cab1PeakStatus1]->getValue() != before; }));
    window.removeFromDesktop();
}

TEST(CabinetEqualizer, SnapshotWithABandOff)
{
    App app;
    Panel panel(app, 1, "CabinetEqualizerView");
    panel.setSize(564, 200);
    // Three frequencies, three gains, then three Q values, so the band that is off gets 0.5, 0.5
    // and 0.4.
    float const values[] = {0.2f, 0.5f, 0.8f, 0.75f, 0.5f, 0.3f, 0.1f, 0.4f, 0.9f};
    for (int knob = 0; knob < Panel::numKnobs; ++knob)
        setHost(app, Parameter::Cab1PeakFreq1 + knob, values[knob]);
    setHost(app, Parameter::Cab1PeakStatus1, 1.0f);
    setHost(app, Parameter::Cab1PeakStatus1 + 1, 0.0f);
    setHost(app, Parameter::Cab1PeakStatus1 + 2, 1.0f);
    panel.idle(true);
    for (float const scale : {1.0f, 2.0f})
    {
        juce::Image const image = SarvikTestSupport::render(panel, scale);
        // Stops here on an invalid image, before it is written out or its pixels are read.
        ASSERT_TRUE(image.isValid());
        EXPECT_TRUE(SarvikTestSupport::writeSnapshot("CabinetEqualizer",
                                                     "band2_off_x" + juce::String(static_cast<int>(scale)), image));
        // The background's grey and alpha, in a corner away from the controls (inside the rounding).
        juce::Colour const corner = image.getPixelAt(juce::roundToInt(20 * scale), juce::roundToInt(100 * scale));
        // 0xd9 is 217, so 215 to 219 passes. The sample point scales with the image, from (20,
        // 100) to (40, 200) at scale 2, and so stays on the same spot of the panel.
        EXPECT_NEAR(corner.getAlpha(), 0xd9, 2);
    }
    // Every control lies inside the panel.
    for (int knob = 0; knob < Panel::numKnobs; ++knob)
        EXPECT_TRUE(panel.getLocalBounds().contains(panel.getBandKnob(knob).getBoundsInParent())) << knob;
    for (int knob = 0; knob < Panel::numKnobs; ++knob)
        EXPECT_TRUE(panel.getLocalBounds().contains(panel.getBandValueLabel(knob).getBoundsInParent())) << knob;
}
