// The looper's level meter: quantisation and range, the strips it repaints (counted through its
// repaint hook), no repaint for an unchanged step, opacity from its colours, and the bar drawn by
// style and direction. Renders are offscreen.

#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/integrations/kobal/graphics/LevelMeterComponent.h"
#include "Source/tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Sarvik::testing::argbAt;
using Sarvik::testing::render;
using Style = LevelMeterComponent::Style;

/** Records the areas the meter asks to repaint. */
class CountingMeter : public LevelMeterComponent
{
public:
    using LevelMeterComponent::LevelMeterComponent;
    // Areas in the order they were asked for. A test clears the list after its set-up, so that
    // what the constructor, the size and the first value ask for is not counted.
    std::vector<juce::Rectangle<int>> repaints;

protected:
    // Notes the area, then passes it on to the base class, so the meter under test still repaints
    // as it would without the recording.
    void requestRepaint(juce::Rectangle<int> area) override
    {
        repaints.push_back(area);
        LevelMeterComponent::requestRepaint(area);
    }
};

juce::Colour const meterColour(0xFFC95C7D), backgroundColour(0xFF000000);

// The meter has 36 steps, so the displayed value changes half a step from each multiple of 1/36.
// Just below 1/72 it shows 0, just above it shows 1/36. The offset of 1e-6 is small beside a step
// of about 0.028 but far larger than the rounding of a float near 1, so it survives the cast.
// Values outside 0 to 1 and the infinities end at the nearer limit, and NaN shows as 0.
TEST(LooperLevelMeter, ValuesAreRoundedHalfUpToTheStepAndClampedToTheRange)
{
    struct Case
    {
        double value, shown;
    };
    double const step = 1.0 / 36.0;
    Case const cases[] = {
        {0.0, 0.0},
        {1.0 / 72.0 - 1e-6, 0.0},
        {1.0 / 72.0 + 1e-6, step},
        {0.5, 18.0 * step},
        {0.5 + step / 2.0 + 1e-6, 19.0 * step},
        {71.0 / 72.0 - 1e-6, 35.0 * step},
        {71.0 / 72.0 + 1e-6, 1.0},
        {1.0, 1.0},
        {1.5, 1.0},
        {-0.5, 0.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.value);
        LevelMeterComponent meter(meterColour, backgroundColour, 36, {});
        meter.setSize(8, 72);
        // Starts from the middle, so that the cases expecting 0 need a real change and cannot pass
        // on the meter's initial empty state.
        meter.setValue(0.5f);
        meter.setValue(static_cast<float>(c.value));
        // The tolerance asks for double precision: 35/36 held as a float is already off by about
        // 1.3e-8 and would fail.
        EXPECT_NEAR(meter.getDisplayedValue(), c.shown, 1e-9);
    }
}

// The edge lies at the displayed value times the length, measured from the side where the bar
// starts. With a width of 88 and an inverted horizontal bar, 0.5 puts it at 44 and 0.75 at 66, so
// the strip is 22 wide from x = 44, whether the level rises or falls. Starting from the right, the
// same values give edges at 44 and 22, hence x = 22. Across the bar the strip has the full
// thickness.
TEST(LooperLevelMeter, AChangeRepaintsOnlyTheStripBetweenTheOldAndTheNewEdge)
{
    struct Case
    {
        char const* what;
        Style::Value style;
        bool inverted;
        int w, h, steps;
        float from, to;
        juce::Rectangle<int> strip;
    };
    Case const cases[] = {
        {"horizontal inverted, ties to even", Style::Horizontal, true, 88, 10, 36, 0.5f, 0.75f, {44, 0, 22, 10}},
        {"horizontal inverted, falling", Style::Horizontal, true, 88, 10, 36, 0.75f, 0.5f, {44, 0, 22, 10}},
        {"horizontal from the right", Style::Horizontal, false, 88, 10, 36, 0.5f, 0.75f, {22, 0, 22, 10}},
        {"vertical from the bottom", Style::Vertical, false, 8, 100, 4, 0.0f, 0.5f, {0, 50, 8, 50}},
        {"vertical from the top, one step", Style::Vertical, true, 6, 72, 36, 0.0f, 1.0f / 36.0f, {0, 0, 6, 2}},
        {"vertical from the bottom, to full", Style::Vertical, false, 8, 40, 4, 0.75f, 1.0f, {0, 0, 8, 10}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        CountingMeter meter(meterColour, backgroundColour, c.steps, {});
        meter.setSize(c.w, c.h);
        meter.setStyle(c.style);
        meter.setInverted(c.inverted);
        meter.setValue(c.from);
        // Drops what the size, style, direction and starting value asked for, so that the count
        // below belongs to the one change.
        meter.repaints.clear();
        meter.setValue(c.to);
        // Must stop the test case on failure, since the next line reads the first element.
        ASSERT_EQ(meter.repaints.size(), 1u);
        EXPECT_EQ(meter.repaints[0], c.strip);
    }
}

// Comparison is by step and not by raw value. With 36 steps, 0.51 is 18.36 steps and rounds to 18
// like 0.5, 0.01 is 0.36 steps and rounds to 0, and 0.99 is 35.64 steps and rounds to the full 36.
// The value 3 is clamped to 1 and so also stays on the last step.
TEST(LooperLevelMeter, AValueOnTheSameStepRepaintsNothing)
{
    struct Case
    {
        float first, second;
    };
    for (auto const& c :
         {Case{0.5f, 0.5f}, Case{0.5f, 0.5f + 0.01f}, Case{0.0f, 0.01f}, Case{1.0f, 3.0f}, Case{0.99f, 1.0f}})
    {
        SCOPED_TRACE(c.second);
        CountingMeter meter(meterColour, backgroundColour, 36, {});
        meter.setSize(8, 72);
        // Moves the meter to step 11 first (0.3 × 36 = 10.8), so that the value after it is a true
        // change in each case.
        meter.setValue(0.3f);
        meter.setValue(c.first);
        meter.repaints.clear();
        meter.setValue(c.second);
        // Set twice on purpose: the repeated value has to stay silent as well.
        meter.setValue(c.second);
        EXPECT_TRUE(meter.repaints.empty());
    }
}

// The opacity comes from the two alphas given to the constructor, and 254 is enough to lose it. It
// matters to JUCE, which skips painting what lies behind a component that reports itself opaque.
TEST(LooperLevelMeter, OpaqueOnlyWhenBothColoursAreOpaque)
{
    struct Case
    {
        juce::uint8 meterAlpha, backgroundAlpha;
        bool opaque;
    };
    for (auto const& c : {Case{255, 255, true}, Case{255, 128, false}, Case{128, 255, false}, Case{255, 254, false}})
    {
        LevelMeterComponent meter(meterColour.withAlpha(c.meterAlpha), backgroundColour.withAlpha(c.backgroundAlpha),
                                  36, "m");
        EXPECT_EQ(meter.isOpaque(), c.opaque) << int(c.meterAlpha) << " " << int(c.backgroundAlpha);
        meter.setBackgroundColor(juce::Colours::transparentBlack);
        EXPECT_EQ(meter.isOpaque(), c.opaque) << "the setters leave the opacity";
        EXPECT_EQ(meter.getName(), "m");
    }
}

// A quarter of 40 pixels is a bar of 10, and with 4 steps the value 0.25 is exactly one step, so
// no rounding is involved. Pixel 5 lies inside a bar that starts at the left or top, and pixel 35
// inside one that starts at the right or bottom. Each case checks one pixel in the bar and one at
// the opposite end.
TEST(LooperLevelMeter, TheBarGrowsFromTheSideItsStyleAndDirectionGive)
{
    struct Case
    {
        char const* what;
        Style::Value style;
        bool inverted;
        juce::Point<int> meterPixel, backgroundPixel;
    };
    // A 40 × 40 meter at a quarter.
    Case const cases[] = {
        {"horizontal inverted: from the left", Style::Horizontal, true, {5, 20}, {35, 20}},
        {"horizontal: from the right", Style::Horizontal, false, {35, 20}, {5, 20}},
        {"vertical inverted: from the top", Style::Vertical, true, {20, 5}, {20, 35}},
        {"vertical: from the bottom", Style::Vertical, false, {20, 35}, {20, 5}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        LevelMeterComponent meter(meterColour, backgroundColour, 4, {});
        meter.setSize(40, 40);
        meter.setStyle(c.style);
        meter.setInverted(c.inverted);
        meter.setValue(0.25f);
        juce::Image const image = render(meter);
        EXPECT_EQ(argbAt(image, c.meterPixel.x, c.meterPixel.y), meterColour.getARGB());
        EXPECT_EQ(argbAt(image, c.backgroundPixel.x, c.backgroundPixel.y), backgroundColour.getARGB());
    }
    // Style and direction stay at their defaults here, as an empty or full bar looks the same for
    // all of them.
    LevelMeterComponent meter(meterColour, backgroundColour, 4, {});
    meter.setSize(40, 40);
    EXPECT_EQ(argbAt(render(meter), 20, 20), backgroundColour.getARGB()) << "empty at first";
    meter.setValue(1.0f);
    EXPECT_EQ(argbAt(render(meter), 0, 0), meterColour.getARGB()) << "full";
}

TEST(LooperLevelMeter, MeterSnapshotsAtSeveralLevels)
{
    struct Sheet : juce::Component
    {
        // The sheet owns its meters here. Adding them as children by reference hands over no
        // ownership, and JUCE takes a child off its parent when the child is destroyed.
        std::vector<std::unique_ptr<LevelMeterComponent>> meters;
        explicit Sheet(std::vector<float> const& levels)
        {
            int x = 8;
            for (float level : levels)
            {
                // Two meters per level, 8 pixels apart, the second at 0.8 of the first. With the
                // gap of 12 after them, a level takes 28 pixels.
                for (int pair = 0; pair < 2; ++pair)
                {
                    meters.push_back(std::make_unique<LevelMeterComponent>(
                        KobalLookAndFeel::getThemePrimaryColour(), KobalLookAndFeel::getThemeBackgroundColourDarker(),
                        36, juce::String()));
                    auto& m = *meters.back();
                    m.setBounds(x, 8, 6, 120);
                    m.setValue(level * (pair == 0 ? 1.0f : 0.8f));
                    addAndMakeVisible(m);
                    x += 8;
                }
                x += 12;
            }
            meters.push_back(std::make_unique<LevelMeterComponent>(KobalLookAndFeel::getThemePrimaryColour(),
                                                                   KobalLookAndFeel::getThemeBackgroundColourDarker(),
                                                                   36, juce::String()));
            auto& h = *meters.back();
            h.setStyle(Style::Horizontal);
            h.setInverted(true);
            h.setBackgroundColor(KobalLookAndFeel::getThemeWidgetBackgroundColour());
            h.setBounds(8, 136, 88, 10);
            h.setValue(0.6f);
            addAndMakeVisible(h);
            // After seven levels x is 8 + 7 × 28 = 204, so the sheet is 212 wide. The horizontal
            // meter ends at y = 146, which leaves the same margin of 8 below it.
            setSize(x + 8, 154);
        }
        void paint(juce::Graphics& g) override { g.fillAll(KobalLookAndFeel::getThemeBackgroundColour()); }
    };
    Sheet sheet({0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f});
    EXPECT_TRUE(Sarvik::testing::writeSnapshot(sheet, "levels", 2.0f).existsAsFile());
    juce::Image const image = render(sheet);
    EXPECT_EQ(argbAt(image, 10, 10), KobalLookAndFeel::getThemeBackgroundColourDarker().getARGB()) << "the empty meter";
    // The level 1.0 is the seventh, so its first meter starts at x = 8 + 6 × 28 = 176. The pixel
    // is 2 in from its left and top edges, where a bar growing from the bottom arrives only when
    // full.
    EXPECT_EQ(argbAt(image, 8 + 6 * 28 + 2, 10), KobalLookAndFeel::getThemePrimaryColour().getARGB())
        << "the full meter";
}
} // namespace

int main(int argc, char** argv)
{
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
