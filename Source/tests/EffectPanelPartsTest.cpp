// The parts the rack's effect panels share: the note-value table and its read-out mapper, the
// label and switch styles, the rim lamp that lets clicks through, and controls drawn at a share
// of their picture placed on their reference centres at full and half size.
#include "Source/graphics/modules/effects/EffectPanelParts.h"
#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/tests/support/EditorFixtures.h"
#include "models/effects/NoteValueTable.h"
#include "tavrel_components/parameters/ParameterBinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
namespace Parts = EffectPanelParts;

::testing::Environment* const dataHome = SarvikTestSupport::addDataHomeAndJuce(
    "sarvik_effect_panel_parts_test_", SarvikTestSupport::DataHome::Archive::withModels);

// One expected row of the table. The length is a fraction of a whole note, so "1/4" is 0.25 and
// "2" is 2.0.
struct NoteRow
{
    int index;
    char const* name;
    double length;
};

TEST(EffectPanelParts, NoteValueNamesAndLengthsMatchTheProcessorsTable)
{
    // Each plain value sits between its T form, two thirds of its length, and its D form, one and
    // a half times it. For 1/8 that gives 1/12 at index 6, 1/8 at 7 and 3/16 at 8. The next group
    // of three doubles all three lengths.
    NoteRow const rows[] = {
        {0, "1/32 T", 1.0 / 48.0}, {1, "1/32", 1.0 / 32.0}, {2, "1/32 D", 3.0 / 64.0},
        {3, "1/16 T", 1.0 / 24.0}, {4, "1/16", 1.0 / 16.0}, {5, "1/16 D", 3.0 / 32.0},
        {6, "1/8 T", 1.0 / 12.0},  {7, "1/8", 1.0 / 8.0},   {8, "1/8 D", 3.0 / 16.0},
        {9, "1/4 T", 1.0 / 6.0},   {10, "1/4", 0.25},       {11, "1/4 D", 3.0 / 8.0},
        {12, "1/2 T", 1.0 / 3.0},  {13, "1/2", 0.5},        {14, "1/2 D", 0.75},
        {15, "1 T", 2.0 / 3.0},    {16, "1", 1.0},          {17, "1 D", 1.5},
        {18, "2 T", 4.0 / 3.0},    {19, "2", 2.0},          {20, "2 D", 3.0},
    };
    // These sizes are asserted, not just expected, because the loop below indexes both the names
    // and the processor's table by row.index. A shorter table would otherwise be read past its
    // end.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(Parts::numNoteValues));
    ASSERT_EQ(Parts::numNoteValues, Tavrel::NoteValueTable::size);
    auto const names = Parts::noteValueNames();
    ASSERT_EQ(names.size(), Parts::numNoteValues);
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(Parts::noteValueName(row.index), row.name);
        EXPECT_STREQ(names[row.index].getCharPointer(), row.name);
        EXPECT_DOUBLE_EQ(Parts::noteValueLength(row.index), row.length);
        // The processor's table is checked at float precision, so the expected length is narrowed
        // first: 1/48, for one, has no exact binary form and differs between float and double.
        EXPECT_FLOAT_EQ(Tavrel::NoteValueTable::fractions[row.index], static_cast<float>(row.length));
    }
    // Indices on either side of 0 to 20 must give an empty name or a zero length instead of
    // reaching outside the table.
    EXPECT_STREQ(Parts::noteValueName(-1), "");
    EXPECT_STREQ(Parts::noteValueName(21), "");
    EXPECT_EQ(Parts::noteValueLength(21), 0.0);
}

TEST(EffectPanelParts, NoteValueStepsAndReadOutAgreeWithTheProcessors)
{
    struct Case
    {
        double position;
        int index;
        // Null where the position lies outside 0 to 1 or is not a number: only the index is
        // checked then.
        char const* shown;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // The range 0 to 1 is cut into 21 equal steps, and a position belongs to the step it falls in:
    // 0.4 * 21 = 8.4 gives 8. An exact edge such as 1/21 opens the upper step, and 1.0, which
    // would give 21, is held at 20. Positions below or above the range go to the nearest end, and
    // NaN goes to 0.
    Case const cases[] = {
        {0.0, 0, "1/32 T"},      {0.4, 8, "1/8 D"},        {0.5, 10, "1/4"},    {1.0, 20, "2 D"},
        {1.0 / 21.0, 1, "1/32"}, {20.0 / 21.0, 20, "2 D"}, {0.9999, 20, "2 D"}, {10.5 / 21.0, 10, "1/4"},
        {-0.5, 0, nullptr},      {1.5, 20, nullptr},       {nan, 0, nullptr},
    };
    auto const mapper = Parts::noteValueMapper();
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.position);
        {
            EXPECT_EQ(Parts::noteValueIndex(c.position), c.index);
            // The processor's table takes a float, so the edge cases also check that narrowing the
            // position does not drop it into the step below.
            EXPECT_EQ(Tavrel::NoteValueTable::index(static_cast<float>(c.position)), c.index);
        }
        if (c.shown != nullptr)
        {
            EXPECT_STREQ(mapper.getFullTextValueFor(c.position).getCharPointer(), c.shown);
        }
    }
    // A typed name selects the middle of its step.
    double position = -1.0;
    ASSERT_TRUE(mapper.getNormalizedValueFromString(Tavrel::String("1/8 D"), position));
    EXPECT_EQ(Parts::noteValueIndex(position), 8);
    // That is (8 + 0.5) / 21, about 0.405, half a step from either edge, so a small rounding error
    // on the way back still gives index 8.
    EXPECT_NEAR(position, 8.5 / 21.0, 1e-12);
    // A name that is not in the table is refused, not matched to the closest one.
    EXPECT_FALSE(mapper.getNormalizedValueFromString(Tavrel::String("1/64"), position));
}

TEST(EffectPanelParts, LabelAndSwitchStyles)
{
    juce::Label control, screen;
    Parts::formatControlLabel(control);
    Parts::formatScreenLabel(screen);
    for (juce::Label* label : {&control, &screen})
    {
        EXPECT_EQ(label->getJustificationType().getFlags(), juce::Justification::centred);
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 10.0f);
    }
    EXPECT_EQ(screen.findColour(juce::Label::textColourId).getARGB(), 0xFFFF0000u);
    // The control label's own colour is left open here; it only has to differ from the screen
    // label's red.
    EXPECT_NE(control.findColour(juce::Label::textColourId).getARGB(), 0xFFFF0000u);

    juce::TextButton spillover;
    Parts::styleSpilloverSwitch(spillover);
    EXPECT_EQ(spillover.getButtonText(), "SPILLOVER");
    EXPECT_EQ(spillover.getWidth(), 80);
    EXPECT_EQ(spillover.getHeight(), 18);
    EXPECT_TRUE(spillover.getClickingTogglesState());
    // Addresses are compared because the style must use the one shared instance, not an equal
    // copy.
    EXPECT_EQ(&spillover.getLookAndFeel(), &DigitalMonitorLookAndFeel::getInstance());
    EXPECT_EQ(spillover.findColour(juce::TextButton::textColourOnId).getARGB(), 0xFFDB2727u);
    EXPECT_EQ(spillover.findColour(juce::TextButton::textColourOffId), juce::Colours::grey);
    for (int id : {int(juce::TextButton::buttonColourId), int(juce::TextButton::buttonOnColourId),
                   int(juce::ComboBox::outlineColourId)})
        EXPECT_EQ(spillover.findColour(id), juce::Colours::transparentBlack) << id;
    EXPECT_TRUE(
        static_cast<bool>(spillover.getProperties()[DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent]));

    juce::TextButton tap;
    Parts::styleScreenButton(tap, "TAP", 72, 18, false);
    EXPECT_EQ(tap.getButtonText(), "TAP");
    EXPECT_EQ(tap.getBounds(), juce::Rectangle<int>(0, 0, 72, 18));
    EXPECT_FALSE(tap.getClickingTogglesState());
    // Checks that the property is absent, which is stricter than reading it as false.
    EXPECT_FALSE(tap.getProperties().contains(DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent));
    // A component does not own its look and feel, so clearing the pointer drops the link before
    // the buttons go out of scope.
    spillover.setLookAndFeel(nullptr);
    tap.setLookAndFeel(nullptr);
}

/** A bare panel over the effect reference area with a control beneath the rim lamp. */
struct LampPanel : SarvikModuleEditor
{
    LampPanel()
        : SarvikModuleEditor(nullptr, 19, &Tavrel::Singleton<Tavrel::FalseParameterBinder>::getInstance()),
          lamp(Sarvik::Model::DualDelay)
    {
        beneath.setSize(100, 40);
        addAndMakeVisible(beneath);
        // Added last, the lamp lies in front of the button. In the other order the button would be
        // found first, and the click-through check would prove nothing.
        addAndMakeVisible(lamp);
        setResizable(Parts::referenceWidth, Parts::referenceHeight);
        setVisible(true);
    }
    void onResize() override
    {
        lamp.placeOn(*this);
        // The centre is given in reference units: at half size (300, 100) must land on (150, 50).
        Parts::placeDrawn(*this, beneath, 300, 100, Parts::controlShare);
    }
    juce::TextButton beneath;
    Parts::RimLamp lamp;
};

TEST(EffectPanelParts, RimLampShowsOnlyAndLetsClicksThroughAtEverySize)
{
    LampPanel panel;
    EXPECT_FALSE(panel.lamp.isEnabled());
    // Both start at the opposite of what is expected, so the checks fail if the call leaves them
    // unwritten.
    bool self = true, children = false;
    panel.lamp.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_TRUE(children);

    struct Size
    {
        int width, height;
        float lampX, lampY, beneathX, beneathY;
    };
    // The second size halves the first. The lamp's expected centre is the middle of the panel both
    // times, for example 1240 / 2 = 620 and 304 / 2 = 152.
    for (Size const size :
         {Size{1240, 304, 620.0f, 152.0f, 300.0f, 100.0f}, Size{620, 152, 310.0f, 76.0f, 150.0f, 50.0f}})
    {
        SCOPED_TRACE(size.width);
        panel.setSize(size.width, size.height);
        auto const lampArea = Parts::drawnBounds(panel.lamp);
        auto const beneathArea = Parts::drawnBounds(panel.beneath);
        // One pixel of tolerance leaves room for rounding to whole pixels.
        EXPECT_NEAR(lampArea.getCentreX(), size.lampX, 1.0f);
        EXPECT_NEAR(lampArea.getCentreY(), size.lampY, 1.0f);
        EXPECT_NEAR(beneathArea.getCentreX(), size.beneathX, 1.0f);
        EXPECT_NEAR(beneathArea.getCentreY(), size.beneathY, 1.0f);
        // The lamp covers the control, yet a point over both finds the control.
        auto const point = beneathArea.getCentre().roundToInt();
        // Without this overlap the next check would pass even if the lamp did take clicks.
        ASSERT_TRUE(lampArea.contains(point.toFloat()));
        // The search goes from the front child to the back and skips those that decline the mouse,
        // so it passes the lamp and reaches the button.
        EXPECT_EQ(panel.getComponentAt(point), &panel.beneath);
    }
}
} // namespace
