// Tuner meters, level bars and the beat indicator: value snapping and clamping, what each draws
// (pixel probes of offscreen renders), the repaint bands and the pulse's phase on a set clock.

#include "tavrel_gui_basics/widgets/Meters.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tavrel::gui::testing::argbAt;
using Tavrel::gui::testing::render;
using Tavrel::gui::testing::RepaintRecorder;
using Tavrel::gui::testing::writeSnapshot;

namespace
{
constexpr juce::uint32 level = 0xFFDB2727;
constexpr juce::uint32 empty = 0xFF1E1E1E;
constexpr juce::uint32 markerColour = 0xFFE0E040;
constexpr juce::uint32 inTuneColour = 0xFF40E0E0;
float const notANumber = std::numeric_limits<float>::quiet_NaN();
float const inf = std::numeric_limits<float>::infinity();

juce::Image solidImage(int w, int h, juce::uint32 argb)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), juce::Colour(argb));
    return image;
}
} // namespace

TEST(Meters, ValuesSnapToStepsClampAndShowNonFiniteAsZero)
{
    struct Case
    {
        int steps;
        float start;
        float value;
        double shown;
        bool repaints;
    };
    Case const cases[] = {
        {4, 0.0f, 0.7501f, 0.75, true},                                // nearest step
        {4, 0.0f, 0.62f, 0.5, true},                                   // rounds down below half a step
        {4, 0.0f, -3.0f, 0.0, false},                                  // clamps to 0, which is shown already
        {4, 0.5f, -3.0f, 0.0, true},       {4, 0.0f, 7.0f, 1.0, true}, // clamps to 1
        {4, 0.75f, 0.76f, 0.75, false},                                // snaps to the value shown: no repaint
        {4, 0.5f, notANumber, 0.0, true},                              // not a number shows 0
        {4, 0.0f, notANumber, 0.0, false}, {4, 0.5f, inf, 0.0, true},  // infinities too
        {4, 0.5f, -inf, 0.0, true},        {360, 0.0f, 0.5f, 0.5, true},
        {360, 0.5f, 0.5013f, 0.5, false}, // within half a step of 1/360
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "steps " << c.steps << ", from " << c.start << " to " << c.value);
        VectorVerticalMeter vertical(juce::Colour(level), juce::Colour(empty), c.steps);
        VectorHorizontalMeter horizontal(juce::Colour(level), juce::Colour(empty), c.steps);
        RasterSimpleTunerMeter raster(solidImage(10, 40, markerColour), solidImage(10, 40, inTuneColour), c.steps);
        VectorSimpleTunerMeterV2 dot(juce::Colour(level), c.steps);
        juce::Component* const all[] = {&vertical, &horizontal, &raster, &dot};
        for (auto* meter : all)
        {
            meter->setBounds(0, 0, 40, 40);
            meter->setVisible(true);
        }
        vertical.setValue(c.start);
        horizontal.setValue(c.start);
        raster.setValue(c.start);
        dot.setValue(c.start);

        auto& verticalRepaints = RepaintRecorder::attachTo(vertical);
        auto& horizontalRepaints = RepaintRecorder::attachTo(horizontal);
        auto& rasterRepaints = RepaintRecorder::attachTo(raster);
        auto& dotRepaints = RepaintRecorder::attachTo(dot);
        vertical.setValue(c.value);
        horizontal.setValue(c.value);
        raster.setValue(c.value);
        dot.setValue(c.value);

        EXPECT_EQ(vertical.getDisplayedValue(), c.shown);
        EXPECT_EQ(horizontal.getDisplayedValue(), c.shown);
        EXPECT_FLOAT_EQ(raster.getDisplayedValue(), static_cast<float>(c.shown));
        EXPECT_FLOAT_EQ(dot.getDisplayedValue(), static_cast<float>(c.shown));
        std::size_t const expected = c.repaints ? 1 : 0;
        EXPECT_EQ(verticalRepaints.areas().size(), expected);
        EXPECT_EQ(horizontalRepaints.areas().size(), expected);
        EXPECT_EQ(rasterRepaints.areas().size(), expected);
        EXPECT_EQ(dotRepaints.areas().size(), expected);
    }
}

TEST(Meters, LevelBarsRepaintOnlyTheChangedBand)
{
    struct Case
    {
        bool horizontal;
        bool inverted;
        float from;
        float to;
        juce::Rectangle<int> band; // on a 20 × 100 vertical or 100 × 20 horizontal bar
    };
    // The band starts at p, the top of the higher level (the end of the lower one when inverted),
    // and runs |new - old| of the length plus one unit, from round(p - 0.5) to
    // round(p - 0.5 + extent), with the framework's rounding (halves to even).
    Case const cases[] = {
        {false, false, 0.25f, 0.5f, {0, 50, 20, 26}}, {false, false, 0.5f, 0.25f, {0, 50, 20, 26}},
        {false, false, 0.0f, 1.0f, {0, 0, 20, 101}},  {false, false, 0.2f, 0.5f, {0, 50, 20, 30}},
        {false, true, 0.25f, 0.5f, {0, 24, 20, 26}},  {true, false, 0.25f, 0.5f, {50, 0, 26, 20}},
        {true, true, 0.25f, 0.75f, {24, 0, 52, 20}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.horizontal ? "horizontal" : "vertical") << (c.inverted ? " inverted" : "")
                                        << " from " << c.from << " to " << c.to);
        std::unique_ptr<VectorVerticalMeter> meter;
        if (c.horizontal)
            meter = std::make_unique<VectorHorizontalMeter>(juce::Colour(level), juce::Colour(empty), 100);
        else
            meter = std::make_unique<VectorVerticalMeter>(juce::Colour(level), juce::Colour(empty), 100);
        meter->setBounds(c.horizontal ? juce::Rectangle<int>(0, 0, 100, 20) : juce::Rectangle<int>(0, 0, 20, 100));
        meter->setVisible(true);
        meter->setInverted(c.inverted);
        meter->setValue(c.from);
        auto& repaints = RepaintRecorder::attachTo(*meter);
        meter->setValue(c.to);
        // The framework clips to the component before it hands the area on.
        ASSERT_EQ(repaints.areas().size(), 1u);
        EXPECT_EQ(repaints.areas()[0], c.band.getIntersection(meter->getLocalBounds()));
    }
}

TEST(Meters, LevelBarsAreOpaqueOnlyWithOpaqueColours)
{
    EXPECT_TRUE(VectorVerticalMeter(juce::Colour(level), juce::Colour(empty), 4).isOpaque());
    EXPECT_FALSE(VectorVerticalMeter(juce::Colour(level), juce::Colour(0x80000000), 4).isOpaque());
    EXPECT_FALSE(VectorHorizontalMeter(juce::Colour(0x00000000), juce::Colour(empty), 4).isOpaque());
}

TEST(Meters, LevelBarsFill)
{
    struct Case
    {
        bool horizontal;
        bool inverted;
        float value;
        // Probes along the bar's axis (0 = top or left edge, 99 = bottom or right), and colours.
        int probes[4];
        juce::uint32 colours[4];
    };
    Case const cases[] = {
        {false, false, 0.0f, {0, 50, 98, 99}, {empty, empty, empty, empty}},
        {false, false, 1.0f, {0, 50, 98, 99}, {level, level, level, level}},
        {false, false, 0.25f, {0, 74, 75, 99}, {empty, empty, level, level}},
        {false, true, 0.25f, {0, 24, 25, 99}, {level, level, empty, empty}},
        {true, false, 0.25f, {0, 74, 75, 99}, {empty, empty, level, level}},
        {true, true, 0.25f, {0, 24, 25, 99}, {level, level, empty, empty}},
        {false, false, notANumber, {0, 50, 98, 99}, {empty, empty, empty, empty}},
    };
    for (auto const& c : cases)
    {
        juce::String const state = juce::String(c.horizontal ? "horizontal" : "vertical")
                                   + (c.inverted ? "_inverted" : "") + "_"
                                   + (std::isnan(c.value) ? juce::String("nan") : juce::String(c.value));
        SCOPED_TRACE(state.toStdString());
        std::unique_ptr<VectorVerticalMeter> meter;
        if (c.horizontal)
            meter = std::make_unique<VectorHorizontalMeter>(juce::Colour(level), juce::Colour(empty), 360);
        else
            meter = std::make_unique<VectorVerticalMeter>(juce::Colour(level), juce::Colour(empty), 360);
        meter->setBounds(c.horizontal ? juce::Rectangle<int>(0, 0, 100, 20) : juce::Rectangle<int>(0, 0, 20, 100));
        meter->setInverted(c.inverted);
        meter->setValue(0.6f);
        meter->setValue(c.value);
        juce::Image const image = render(*meter);
        for (int i = 0; i < 4; ++i)
        {
            int const x = c.horizontal ? c.probes[i] : 10;
            int const y = c.horizontal ? 10 : c.probes[i];
            EXPECT_EQ(argbAt(image, x, y), c.colours[i]) << "probe " << c.probes[i];
        }
        writeSnapshot(*meter, state);
    }
}

TEST(Meters, RasterTunerMarkerRangeAndInTuneImage)
{
    // A 400 × 20 pill with a 10 × 40 marker: marker 19 high and 4.75 wide, its centre held between
    // about 9.25 and 390.75 where the rounded ends are wide enough for it.
    struct Case
    {
        float value;
        int markerPixel;     // x of a column inside the marker
        int backgroundPixel; // x of a column beside it
        juce::uint32 colour;
    };
    Case const cases[] = {
        {0.0f, 9, 5, markerColour},       // held at the left end
        {0.01f, 9, 5, markerColour},      // 4 units would leave the pill
        {0.5f, 200, 196, inTuneColour},   // in tune at the centre
        {0.53f, 212, 208, markerColour},  // outside the in-tune window
        {0.48f, 192, 188, inTuneColour},  // inside it and over the centre
        {1.0f, 390, 394, markerColour},   // held at the right end
        {notANumber, 9, 5, markerColour}, // not a number shows 0
    };
    for (auto const& c : cases)
    {
        juce::String const state = std::isnan(c.value) ? juce::String("nan") : juce::String(c.value);
        SCOPED_TRACE(state.toStdString());
        RasterSimpleTunerMeter meter(solidImage(10, 40, markerColour), solidImage(10, 40, inTuneColour), 400);
        meter.setBounds(0, 0, 400, 20);
        meter.setValue(0.3f);
        meter.setValue(c.value);
        juce::Image const image = render(meter);
        EXPECT_EQ(argbAt(image, c.markerPixel, 10), c.colour);
        EXPECT_EQ(argbAt(image, c.backgroundPixel, 10), 0xFF000000u);
        writeSnapshot(meter, state);
    }

    // Without valid images only the pill is drawn.
    RasterSimpleTunerMeter bare({}, {}, 400);
    bare.setBounds(0, 0, 400, 20);
    bare.setValue(0.5f);
    EXPECT_EQ(argbAt(render(bare), 200, 10), 0xFF000000u);
}

TEST(Meters, VectorTunerDot)
{
    struct Case
    {
        float value;
        int dotCentre;
        juce::uint32 colour;
    };
    Case const cases[] = {
        {0.5f, 100, 0xFF32CD32}, // in tune: green over the reference circle
        {0.0f, 10, level},       // against the left end, centre at half the height
        {1.0f, 190, level},      {0.56f, 112, level}, {-inf, 10, level},
    };
    for (auto const& c : cases)
    {
        juce::String const state = std::isinf(c.value) ? juce::String("minus_inf") : juce::String(c.value);
        SCOPED_TRACE(state.toStdString());
        VectorSimpleTunerMeterV2 meter(juce::Colour(level), 100);
        meter.setBounds(0, 0, 200, 20);
        meter.setValue(0.3f);
        meter.setValue(c.value);
        juce::Image const image = render(meter);
        EXPECT_EQ(argbAt(image, c.dotCentre, 10), c.colour);
        // The dot is 19 across: 12 units from its centre lies the pill's background.
        if (c.dotCentre + 12 < 190)
        {
            EXPECT_EQ(argbAt(image, c.dotCentre + 12, 10), 0xFF000000u);
        }
        writeSnapshot(meter, state);
    }

    // Away from the centre the white reference circle shows at the centre's left and right edges.
    VectorSimpleTunerMeterV2 meter(juce::Colour(level), 100);
    meter.setBounds(0, 0, 200, 20);
    meter.setValue(0.1f);
    juce::Image const image = render(meter);
    float edge = 0.0f;
    for (int x = 89; x <= 92; ++x)
        edge = std::max(edge, image.getPixelAt(x, 10).getBrightness());
    EXPECT_GT(edge, 0.4f);
    EXPECT_EQ(argbAt(image, 100, 10), 0xFF000000u);
}

//==================================================================================================

namespace
{
juce::int64 clockNow = 0;

/** The beat indicator on a clock the test sets. */
class PulseClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clockNow = 1000000;
        VectorMetronomePulse::setClock([] { return clockNow; });
    }
    void TearDown() override { VectorMetronomePulse::setClock({}); }
};

/** The flash's alpha at the pulse's centre (the flash colour is opaque, the background empty). */
int flashAlpha(VectorMetronomePulse& pulse)
{
    return render(pulse).getPixelAt(pulse.getWidth() / 2, pulse.getHeight() / 2).getAlpha();
}
} // namespace

TEST_F(PulseClock, FlashFadesWithTheCubeOfTheRemainingBeat)
{
    VectorMetronomePulse pulse(juce::Colour(0xFF008000), juce::Colour(0xFF008000));
    pulse.setBounds(0, 0, 40, 40);
    pulse.setBeatIntervalMillis(500.0);

    struct Case
    {
        juce::int64 elapsed;
        int alpha;
    };
    // The first paint starts the pulse; whole beats are fully lit, half-way 1/8, a quarter 27/64.
    Case const cases[] = {{0, 255}, {250, 32}, {500, 255}, {125, 108}, {1000, 255}, {1250, 32}, {499, 0}};
    juce::int64 const start = clockNow;
    for (auto const& c : cases)
    {
        clockNow = start + c.elapsed;
        EXPECT_NEAR(flashAlpha(pulse), c.alpha, 1) << c.elapsed << " ms";
    }
    clockNow = start;
    writeSnapshot(pulse, "beat");
    clockNow = start + 250;
    writeSnapshot(pulse, "half_beat");

    // The ring: line 4 (40 div 10) centred on the bounds shrunk by 2; nothing in the corners.
    clockNow = start + 499;
    juce::Image const image = render(pulse);
    EXPECT_EQ(argbAt(image, 20, 2), 0xFF008000u);
    EXPECT_EQ(argbAt(image, 20, 6), 0x00000000u);
    EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0);
}

TEST_F(PulseClock, EveryIndicatorCountsFromTheFirstPaintOfAny)
{
    VectorMetronomePulse first(juce::Colour(0xFF008000), juce::Colour(0xFF008000));
    first.setBounds(0, 0, 40, 40);
    juce::int64 const start = clockNow;
    EXPECT_EQ(flashAlpha(first), 255);

    // Made and painted half a beat later: it is half-way through the same beat.
    clockNow = start + 250;
    VectorMetronomePulse second(juce::Colour(0xFF008000), juce::Colour(0xFF008000));
    second.setBounds(0, 0, 40, 40);
    EXPECT_NEAR(flashAlpha(second), 32, 1);

    // A faster tempo divides the same elapsed time into more beats.
    second.setBeatIntervalMillis(250.0);
    EXPECT_EQ(flashAlpha(second), 255);

    // No interval gives no phase: the flash stays lit instead of drawing from NaN.
    second.setBeatIntervalMillis(0.0);
    EXPECT_EQ(flashAlpha(second), 255);
}

TEST_F(PulseClock, UnchangedIntervalRepaintsOnlyWhenForced)
{
    VectorMetronomePulse pulse(juce::Colour(0xFF008000), juce::Colour(0xFF008000));
    pulse.setBounds(0, 0, 40, 40);
    pulse.setVisible(true);
    auto& repaints = RepaintRecorder::attachTo(pulse);

    pulse.setBeatIntervalMillis(500.0);
    EXPECT_EQ(repaints.areas().size(), 0u);
    pulse.setBeatIntervalMillis(500.0, true);
    EXPECT_EQ(repaints.areas().size(), 1u);
    pulse.setBeatIntervalMillis(400.0);
    EXPECT_EQ(repaints.areas().size(), 2u);
    EXPECT_EQ(pulse.getBeatIntervalMillis(), 400.0);

    // The display refresh repaints only a showing indicator.
    repaints.clear();
    pulse.displayRefreshed();
    EXPECT_EQ(repaints.areas().size(), 0u);
}

TEST_F(PulseClock, DisplayRefreshRepaintsAShowingIndicator)
{
    if (!Tavrel::gui::testing::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    juce::Component window;
    window.setSize(60, 60);
    auto* pulse = new VectorMetronomePulse(juce::Colour(0xFF008000), juce::Colour(0xFF008000));
    std::unique_ptr<VectorMetronomePulse> owned(pulse);
    window.addAndMakeVisible(*pulse);
    pulse->setBounds(10, 10, 40, 40);
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(pulse->isShowing());

    auto& repaints = RepaintRecorder::attachTo(*pulse);
    pulse->displayRefreshed();
    EXPECT_EQ(repaints.areas().size(), 1u);

    // The real attachment drives the same call from the peer's refresh timer.
    repaints.clear();
    for (int i = 0; i < 200 && repaints.areas().empty(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_FALSE(repaints.areas().empty());
    window.removeFromDesktop();
}

int main(int argc, char** argv)
{
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
