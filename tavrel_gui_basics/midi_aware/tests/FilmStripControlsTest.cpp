// The film-strip knob, icon button and toggle button: which frame an offscreen render shows (read
// back from the frame-index pixel), broken strips, snap counts, the toggle's wheel and the
// configuration click, with synthesised mouse events.

#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"
#include "tavrel_gui_basics/midi_aware/tests/StripArt.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/graphics/resources/SarvikResourceLoader.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace MidiAwareTesting;

namespace
{
// Checks the film-strip widgets by building each one on a strip of numbered frames, putting it in
// a state, rendering it offscreen and reading back which frame was painted. Most expectations sit
// in tables, so a new case is usually one more row. The knob tests go from value to frame,
// including snapping, non-finite values and unusable strips, while the button tests combine toggle
// state, inversion and press. Wheel and configuration clicks are fed in as synthesised events, and
// subclasses that count menu requests stand in for real pop-ups. The closing test repeats the main
// tables on strips loaded from resource archives and skips itself when the archive is absent.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Installs the application's look as the JUCE default for one scope and lets JUCE fall back to its
// own afterwards. Declare it before the controls, so that they are destroyed while the look is
// still installed.
struct ApplicationLook
{
    ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(&SarvikLookAndFeel::getInstance()); }
    ~ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
};

/** The frame a knob shows, read from its render at its own size. */
int shownFrame(juce::Component& c)
{
    // The result is -1 when the pixel read carries no frame index, so a blank render cannot pass
    // for frame 0.
    return frameIndexAt(Tavrel::gui::testing::render(c));
}

/** True when nothing at all was drawn. */
bool isBlank(juce::Image const& image)
{
    // One pixel with any opacity is enough to fail. An image without pixels counts as blank, so
    // callers give the component a size first.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return true;
}

// Counts requests for the configuration menu instead of opening it, so the click tests need
// neither a real pop-up window nor anyone to close it.
template <typename Base>
struct Counting : Base
{
    using Base::Base;
    int menusShown = 0;
    void showConfigurationPopup() override { ++menusShown; }
};
} // namespace

//======================================================================================================
TEST(FilmStripKnob, FrameShownForEachValue)
{
    // The strip holds 129 frames of 40 × 40, numbered 0 to 128. The odd count gives 0.5 an exact
    // middle frame, 0.5 × 128 = 64.
    juce::Image const strip = drawStrip(40, 40, 129);
    struct Case
    {
        bool reversed;
        int snapPoints;
        double value;
        int frame;
    };
    // Without snapping the frame is value × 128, so 0.25 gives 32, and a reversed strip counts
    // back from 128. The rows with 25 snap points agree with buckets 0.04 wide that show the frame
    // of their centre: 0.05 lies in 0.04 to 0.08, and 0.06 × 128 = 7.68 gives 7. The first and
    // last bucket show the end frames instead, so 0.03 gives 0 and 0.97 gives 128.
    std::vector<Case> const cases = {
        {false, 0, 0.0, 0},
        {false, 0, 0.25, 32},
        {false, 0, 0.5, 64},
        {false, 0, 0.75, 96},
        {false, 0, 1.0, 128},
        {true, 0, 0.0, 128},
        {true, 0, 1.0, 0},
        {true, 0, 0.5, 64},
        {false, 25, 0.03, 0},
        {false, 25, 0.05, 7},
        {false, 25, 0.5, 64},
        {false, 25, 0.52, 69},
        {false, 25, 0.97, 128},
        {true, 25, 0.03, 128},
        // A host value that is not finite shows the low end and never leaves the strip.
        {false, 0, notANumber, 0},
        {true, 0, notANumber, 128},
        {false, 25, notANumber, 0},
        {false, 0, inf, 128},
        {false, 0, -inf, 0},
    };
    for (auto const& c : cases)
    {
        // A new knob for each row keeps snap points and values from leaking into the next. The
        // size checks show that it takes the size of one frame, not of the whole strip.
        FilmStripKnob knob(strip, 129, c.reversed, "knob");
        ASSERT_EQ(knob.getWidth(), 40);
        ASSERT_EQ(knob.getHeight(), 40);
        knob.setSnapPoints(c.snapPoints);
        knob.setValue(c.value, juce::dontSendNotification);
        if (std::isnan(c.value))
        {
            // Proves that the NaN really reached the knob. Had the slider replaced it with a
            // number, the expected frame would say nothing about how NaN is painted.
            ASSERT_TRUE(std::isnan(knob.getValue())) << "the slider keeps the value it was given";
        }
        EXPECT_EQ(shownFrame(knob), c.frame) << c.reversed << " " << c.snapPoints << " " << c.value;
        // The index computed on request has to agree with the one painted, because callers can ask
        // for it without rendering.
        EXPECT_EQ(knob.frameIndexFor(knob.getValue()), c.frame);
        // The value itself is never snapped.
        if (std::isfinite(c.value))
        {
            // Exact equality is intended: snapping chooses a picture, and a value of 0.52 has to
            // stay 0.52 although the knob shows its bucket's frame 69.
            EXPECT_EQ(knob.getValue(), c.value);
        }
    }
}

TEST(FilmStripKnob, EveryFrameOfTheStripIsReachedInOrder)
{
    // At 1290 steps over 128 frame changes, each frame lasts about ten steps. A jump of two frames
    // between neighbouring steps is therefore a mapping error and not coarse sampling.
    FilmStripKnob knob(drawStrip(24, 24, 129), 129, false, "knob");
    // Starting one below the first frame lets frame 0 pass as an ordinary step up.
    int last = -1;
    for (int step = 0; step <= 1290; ++step)
    {
        knob.setValue(step / 1290.0, juce::dontSendNotification);
        int const frame = shownFrame(knob);
        // The frame may stay or rise by one. Together with the final check for 128, this means
        // that no frame between the ends was passed over.
        ASSERT_TRUE(frame == last || frame == last + 1) << step;
        last = frame;
    }
    EXPECT_EQ(last, 128);
}

TEST(FilmStripKnob, SnapCountsAreLimitedToTheFrames)
{
    // The stored count is the requested one held between 0 and the number of frames, so 1000
    // becomes 129 and -5 becomes 0. A frame count of zero or less leaves 0 as the only possible
    // answer.
    struct Case
    {
        int frames;
        int asked;
        int stored;
    };
    for (auto const& c :
         std::vector<Case>{{129, 1000, 129}, {129, -5, 0}, {129, 25, 25}, {129, 129, 129}, {0, 5, 0}, {-3, 5, 0}})
    {
        // The picture has just two frames whatever count is declared. The limit therefore follows
        // the declared count and holds even for a strip that could not be painted.
        FilmStripKnob knob(drawStrip(10, 10, 2), c.frames, false, "knob");
        knob.setSnapPoints(c.asked);
        EXPECT_EQ(knob.getSnapPoints(), c.stored) << c.frames << " " << c.asked;
    }
    // With as many snap points as frames every bucket still lands on the strip.
    FilmStripKnob knob(drawStrip(10, 10, 129), 129, false, "knob");
    // The request is cut to 129, one bucket per frame. The values 0.999 and 1.0 then test the last
    // bucket, where an index of 129 would lie beyond the strip; the lower bound also rejects the
    // -1 of an empty render.
    knob.setSnapPoints(1000);
    for (double v : {0.0, 0.001, 0.5, 0.999, 1.0})
    {
        knob.setValue(v, juce::dontSendNotification);
        int const frame = shownFrame(knob);
        EXPECT_GE(frame, 0) << v;
        EXPECT_LE(frame, 128) << v;
    }
}

TEST(FilmStripKnob, StripsThatCannotHoldTheirFramesPaintNothing)
{
    struct Case
    {
        char const* name;
        juce::Image strip;
        int frames;
    };
    // Each row is a strip from which no frame can be cut. In the second, the 50 rows of the
    // picture are shared among 129 frames, which leaves less than one row for each.
    std::vector<Case> const cases = {
        {"null picture", juce::Image(), 129},
        {"fewer rows than frames", drawStrip(40, 1, 50), 129},
        {"no frames", drawStrip(40, 40, 3), 0},
        {"negative frame count", drawStrip(40, 40, 3), -4},
    };
    for (auto const& c : cases)
    {
        FilmStripKnob knob(c.strip, c.frames, false, "knob");
        EXPECT_EQ(knob.getWidth(), 0) << c.name;
        EXPECT_EQ(knob.getHeight(), 0) << c.name;
        knob.setSnapPoints(10);
        // Without these bounds the knob would keep its size of 0 × 0 and the render would have no
        // pixels to inspect.
        knob.setBounds(0, 0, 30, 30); // its owner lays it out anyway
        for (double v : {0.0, 0.5, 1.0, notANumber})
        {
            knob.setValue(v, juce::dontSendNotification);
            // -1 means that there is no frame to show. It has to come back for ordinary values and
            // for NaN alike, even with snap points set.
            EXPECT_EQ(knob.frameIndexFor(v), -1) << c.name;
            EXPECT_TRUE(isBlank(Tavrel::gui::testing::render(knob))) << c.name << " " << v;
        }
    }
}

TEST(FilmStripKnob, ResizedKnobScalesTheFrameAndKeepsItsBounds)
{
    FilmStripKnob knob(drawStrip(40, 40, 129), 129, false, "knob");
    knob.setValue(0.5, juce::dontSendNotification);
    // Twice the frame's size, so a point in the render corresponds to half its coordinates in the
    // 40 × 40 frame: (40, 20) shows what the strip has at (20, 10).
    knob.setBounds(0, 0, 80, 80);
    EXPECT_EQ(knob.getWidth(), 80);
    auto const image = Tavrel::gui::testing::render(knob);
    // The pointer of the middle frame points straight up: the top centre is white, the lower
    // centre is the body.
    EXPECT_EQ(image.getPixelAt(40, 20).getBrightness() > 0.9f, true);
    EXPECT_LT(image.getPixelAt(40, 60).getBrightness(), 0.5f);
}

//======================================================================================================
TEST(FilmStripButtons, TwoFrameButtonsShowTheHalfOfTheirState)
{
    ApplicationLook look;
    juce::Image const picture = drawStrip(30, 20, 2);
    struct Case
    {
        bool inverted;
        bool on;
        int half;
    };
    // The lower half appears when exactly one of the two flags is set, that is, when the toggle
    // state differs from the inversion.
    for (auto const& c : std::vector<Case>{{false, false, 0}, {false, true, 1}, {true, false, 1}, {true, true, 0}})
    {
        // A share of 1.0 on a button as large as one half puts the icon at the top-left corner,
        // where the frame index is read.
        FilmStripIconButton icon(picture, 1.0f, c.inverted, "icon");
        EXPECT_EQ(icon.getWidth(), 30);
        EXPECT_EQ(icon.getHeight(), 20);
        icon.setToggleState(c.on, juce::dontSendNotification);
        EXPECT_EQ(shownFrame(icon), c.half) << "icon " << c.inverted << c.on;

        FilmStripToggleButton toggle(picture, c.inverted, "toggle");
        EXPECT_EQ(toggle.getWidth(), 30);
        EXPECT_EQ(toggle.getHeight(), 20);
        toggle.setToggleState(c.on, juce::dontSendNotification);
        EXPECT_EQ(shownFrame(toggle), c.half) << "toggle " << c.inverted << c.on;
    }
}

TEST(FilmStripToggleButton, APressedStateButtonShowsTheLowerFrameOnlyWhileHeld)
{
    // The look is installed before any button exists and outlives the buttons of the loop.
    ApplicationLook look;
    juce::Image const picture = drawStrip(30, 20, 2);
    struct Case
    {
        bool showsPressed;
        bool inverted;
        bool on;
        bool held;
        int half;
    };
    std::vector<Case> const cases{
        // The footswitch form: the frame follows the press, never the toggle state.
        {true, false, false, false, 0},
        {true, false, true, false, 0},
        {true, false, false, true, 1},
        {true, false, true, true, 1},
        {true, true, false, false, 1},
        {true, true, true, true, 0},
        // The default form: a press changes nothing until the click toggles.
        {false, false, false, true, 0},
        {false, false, true, false, 1},
        {false, true, true, true, 0},
    };
    for (Case const& c : cases)
    {
        FilmStripToggleButton toggle(picture, c.inverted, "toggle");
        EXPECT_FALSE(toggle.showsPressedState) << "off by default";
        toggle.showsPressedState = c.showsPressed;
        // A component starts out invisible, and a JUCE button that is not visible does not go into
        // its down state, so the press below would have no effect.
        toggle.setVisible(true);
        toggle.setToggleState(c.on, juce::dontSendNotification);
        if (c.held)
            toggle.mouseDown(eventAt(toggle, 5.0f, 5.0f, left, 1, 0, {5.0f, 5.0f}));
        ASSERT_EQ(toggle.isDown(), c.held);
        // This render has a second purpose: it paints the button while it is down. JUCE flashes a
        // button that is released before its down state was painted, and that would leave it down
        // at the check after the release.
        EXPECT_EQ(shownFrame(toggle), c.half) << c.showsPressed << c.inverted << c.on << c.held;
        EXPECT_EQ(toggle.showsLowerHalf(), c.half == 1);
        if (c.held)
        {
            // The release of a press painted down is a click: the state flips, and the
            // pressed-state form shows its released frame whatever the new state.
            toggle.mouseUp(eventAt(toggle, 5.0f, 5.0f, left, 1, 50, {5.0f, 5.0f}));
            ASSERT_FALSE(toggle.isDown());
            EXPECT_EQ(toggle.getToggleState(), !c.on);
            // The pressed-state form returns to its resting frame, which is 1 when inverted. The
            // default form follows the new state: starting from on and inverted, the click
            // switches it off, and off differs from inverted, so frame 1 shows.
            EXPECT_EQ(shownFrame(toggle), c.showsPressed ? int(c.inverted) : int(!c.on != c.inverted))
                << c.showsPressed << c.inverted << c.on << " released";
        }
    }
}

TEST(FilmStripButtons, IconFillsItsShareOfTheButtonCentred)
{
    ApplicationLook look;
    FilmStripIconButton icon(drawStrip(30, 20, 2), 0.5f, false, "icon");
    icon.setBounds(0, 0, 100, 40);
    auto const image = Tavrel::gui::testing::render(icon);
    // A 50 × 20 target keeps the 30 × 20 half's proportions: 30 × 20 at (35, 10).
    EXPECT_EQ(frameIndexAt(image, 35, 10), 0);
    EXPECT_EQ(frameIndexAt(image, 34, 10), -1);
}

TEST(FilmStripButtons, InvalidPicturesDrawOnlyTheBackground)
{
    FilmStripToggleButton toggle(juce::Image(), false, "toggle");
    EXPECT_EQ(toggle.getWidth(), 0);
    EXPECT_EQ(toggle.getHeight(), 0);
    toggle.setBounds(0, 0, 40, 20);
    EXPECT_TRUE(isBlank(Tavrel::gui::testing::render(toggle)));
    // The first colour fills the area and the last argument rounds the corners. The fill is
    // expected at the centre even though the button is on, and the corner pixel stays transparent.
    toggle.setBackgroundColors(juce::Colour(0xff203040), juce::Colour(0xff405060), 4.0f);
    toggle.setToggleState(true, juce::dontSendNotification);
    auto const image = Tavrel::gui::testing::render(toggle);
    EXPECT_EQ(Tavrel::gui::testing::argbAt(image, 20, 10), 0xff203040u);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0) << "rounded corner";

    ApplicationLook look;
    FilmStripIconButton icon(juce::Image(), 1.0f, false, "icon");
    EXPECT_EQ(icon.getWidth(), 0);
    icon.setBounds(0, 0, 40, 20);
    icon.setToggleState(true, juce::dontSendNotification);
    // Just the absence of a frame is checked, not a blank image, since a button may still have a
    // background painted by the look.
    EXPECT_EQ(frameIndexAt(Tavrel::gui::testing::render(icon), 20, 10), -1);
}

TEST(FilmStripToggleButton, WheelAccumulator)
{
    struct Step
    {
        float dy;
        float dx;
        bool onAfter;
    };
    struct Case
    {
        char const* name;
        float sensitivity;
        bool startOn;
        std::vector<Step> steps;
    };
    // Upward movement adds to a running total and rightward movement subtracts from it; +1
    // switches on and -1 switches off. So -0.5, -0.25 and -0.25 switch off at the third step,
    // while 0.75, -0.75 and 0.75 end at 0.75 and change nothing. The quarter steps are exact in
    // binary, so the sum meets the threshold without rounding. The NaN has to be dropped: once
    // added, it would make every later total NaN.
    std::vector<Case> const cases = {
        {"four upward quarter steps",
         1.0f,
         false,
         {{0.25f, 0, false}, {0.25f, 0, false}, {0.25f, 0, false}, {0.25f, 0, true}}},
        {"downward total of -1", 1.0f, true, {{-0.5f, 0, true}, {-0.25f, 0, true}, {-0.25f, 0, false}}},
        {"movement to the right counts downward", 1.0f, true, {{0, 0.5f, true}, {0, 0.5f, false}}},
        {"movement to the left counts upward", 1.0f, false, {{0, -1.0f, true}}},
        {"up and down cancel", 1.0f, false, {{0.75f, 0, false}, {-0.75f, 0, false}, {0.75f, 0, false}}},
        {"sensitivity 0 never switches", 0.0f, false, {{1.0f, 0, false}, {5.0f, 0, false}, {-9.0f, 0, false}}},
        {"a broken wheel event is ignored",
         1.0f,
         false,
         {{std::numeric_limits<float>::quiet_NaN(), 0, false}, {1.0f, 0, true}}},
        {"a switch resets the total", 0.5f, false, {{0.6f, 0, false}, {-0.6f, 0, false}, {0.3f, 0, false}}},
    };
    for (auto const& c : cases)
    {
        FilmStripToggleButton toggle(drawStrip(30, 20, 2), false, "toggle");
        toggle.setMouseWheelSensitivity(c.sensitivity);
        toggle.setToggleState(c.startOn, juce::dontSendNotification);
        int changes = 0;
        // Set after the starting state, so that only changes caused by the wheel are counted.
        toggle.onStateChange = [&] { ++changes; };
        int n = 0;
        for (auto const& s : c.steps)
        {
            auto wheel = wheelOf(s.dy);
            wheel.deltaX = s.dx;
            toggle.mouseWheelMove(eventAt(toggle, 5.0f, 5.0f, 0), wheel);
            EXPECT_EQ(toggle.getToggleState(), s.onAfter) << c.name << " step " << n++;
        }
        if (c.sensitivity == 0.0f)
        {
            // Catches a toggle that switched and switched back within one event, which the state
            // after each step would not reveal.
            EXPECT_EQ(changes, 0) << c.name;
        }
    }
}

TEST(FilmStripToggleButton, ShowingOrHidingForgetsThePartialWheelMovement)
{
    juce::Component parent;
    FilmStripToggleButton toggle(drawStrip(30, 20, 2), false, "toggle");
    // Changing the visibility clears the wheel total, so the toggle has to be shown before the
    // first wheel event.
    parent.addAndMakeVisible(toggle);
    for (int i = 0; i < 3; ++i)
        toggle.mouseWheelMove(eventAt(toggle, 5.0f, 5.0f, 0), wheelOf(0.25f));
    EXPECT_FLOAT_EQ(toggle.getWheelAccumulator(), 0.75f);
    toggle.setVisible(false);
    EXPECT_EQ(toggle.getWheelAccumulator(), 0.0f);
    toggle.setVisible(true);
    // If the earlier 0.75 had survived, this quarter would complete 1.0 and switch the toggle on.
    toggle.mouseWheelMove(eventAt(toggle, 5.0f, 5.0f, 0), wheelOf(0.25f));
    EXPECT_FALSE(toggle.getToggleState());
}

TEST(FilmStripControls, ConfigurationClickNeverTogglesOrTurns)
{
    ApplicationLook look;
    juce::Image const picture = drawStrip(30, 20, 2);
    Counting<FilmStripToggleButton> toggle(picture, false, "toggle");
    Counting<FilmStripIconButton> icon(picture, 1.0f, false, "icon");
    Counting<FilmStripKnob> knob(drawStrip(40, 40, 129), 129, false, "knob");
    // A configuration click needs something to offer: each control gets one item so that the right
    // click is taken for the menu and kept from the control.
    for (ConfigurableControl* c : std::initializer_list<ConfigurableControl*>{&toggle, &icon, &knob})
        c->addConfigurationMenuItem("Reset", [] {});

    click(toggle, right);
    click(icon, right);
    EXPECT_EQ(toggle.menusShown, 1);
    EXPECT_EQ(icon.menusShown, 1);
    EXPECT_FALSE(toggle.getToggleState());
    EXPECT_FALSE(icon.getToggleState());

    // The right button drags the knob up by 50 pixels. One menu request and a value still at 0
    // show that the whole gesture is kept from the slider, not just the press.
    knob.mouseDown(eventAt(knob, 20.0f, 20.0f, right, 1, 0, {20.0f, 20.0f}));
    knob.mouseDrag(eventAt(knob, 20.0f, -30.0f, right, 1, 20, {20.0f, 20.0f}));
    knob.mouseUp(eventAt(knob, 20.0f, -30.0f, right, 1, 40, {20.0f, 20.0f}));
    EXPECT_EQ(knob.menusShown, 1);
    EXPECT_EQ(knob.getValue(), 0.0);

    // A right click with a key held is no configuration click.
    click(toggle, right | shift);
    click(icon, right | ctrl);
    EXPECT_EQ(toggle.menusShown, 1);
    EXPECT_EQ(icon.menusShown, 1);
    // An empty menu lets the plain right click through to the control as well.
    Counting<FilmStripToggleButton> bare(picture, false, "bare");
    click(bare, right);
    EXPECT_EQ(bare.menusShown, 0);

    // A left drag up by 125 pixels turns the knob by half its range.
    knob.mouseDown(eventAt(knob, 20.0f, 20.0f, left, 1, 100, {20.0f, 20.0f}));
    // The knob starts from the 0 that the right drag left unchanged. JUCE's default of 250 pixels
    // for the full range makes 125 / 250 = 0.5, which is frame 64.
    knob.mouseDrag(eventAt(knob, 20.0f, -105.0f, left, 1, 120, {20.0f, 20.0f}));
    knob.mouseUp(eventAt(knob, 20.0f, -105.0f, left, 1, 140, {20.0f, 20.0f}));
    EXPECT_NEAR(knob.getValue(), 0.5, 1e-9);
    EXPECT_EQ(shownFrame(knob), 64);
}

//======================================================================================================
namespace
{
/** The build's resource archives: resources/ of the build tree, three folders above this program. */
juce::File buildResources()
{
    // The first step up only removes the program's file name; the other two climb the build tree.
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile("resources");
}
} // namespace

TEST(FilmStripControls, GeneratedStripsShowTheirFrames)
{
    auto const folder = buildResources();
    // A build without the archives is a valid setup, so the test is skipped here and not failed.
    if (!folder.getChildFile("Brevanti Lumo OD.rsc").existsAsFile())
        GTEST_SKIP() << "the resource archives are not built in " << folder.getFullPathName();
    SarvikResourceLoader loader;
    auto const path = Tavrel::String(folder.getFullPathName().toRawUTF8());
    juce::Image const knobStrip = loader.getImage(path, "Brevanti Lumo OD", "KnobDefault.png");
    juce::Image const lamp = loader.getImage(path, "Brevanti Lumo OD", "ButtonLink.png");
    // Stops at once if a picture is missing, because an invalid strip paints nothing and every row
    // below would fail for that one reason.
    ASSERT_TRUE(knobStrip.isValid());
    ASSERT_TRUE(lamp.isValid());

    struct Case
    {
        bool reversed;
        int snapPoints;
        double value;
        int frame;
    };
    // The same mapping as for the drawn strips, so loaded art has to carry readable frame indices
    // as well. The row with 1000 snap points is cut to 129 buckets: 0.5 × 129 = 64.5 falls in
    // bucket 64, which shows frame 64.
    for (auto const& c : std::vector<Case>{{false, 0, 0.0, 0},
                                           {false, 0, 0.25, 32},
                                           {false, 0, 0.5, 64},
                                           {false, 0, 0.75, 96},
                                           {false, 0, 1.0, 128},
                                           {true, 0, 0.0, 128},
                                           {true, 0, 1.0, 0},
                                           {false, 25, 0.03, 0},
                                           {false, 25, 0.05, 7},
                                           {false, 25, 0.52, 69},
                                           {false, 25, 0.97, 128},
                                           {false, 1000, 0.5, 64},
                                           {false, 0, notANumber, 0}})
    {
        FilmStripKnob knob(knobStrip, 129, c.reversed, "knob");
        knob.setSnapPoints(c.snapPoints);
        knob.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(shownFrame(knob), c.frame) << c.reversed << " " << c.snapPoints << " " << c.value;
    }
    for (bool inverted : {false, true})
        for (bool on : {false, true})
        {
            FilmStripToggleButton toggle(lamp, inverted, "link");
            toggle.setToggleState(on, juce::dontSendNotification);
            // As with the drawn pictures, the lower half shows when the state differs from the
            // inversion.
            EXPECT_EQ(shownFrame(toggle), on != inverted ? 1 : 0) << inverted << on;
        }
}

int main(int argc, char** argv)
{
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
