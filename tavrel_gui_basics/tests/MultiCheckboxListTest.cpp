// The check-box list: grid geometry, clicks through the table's row components, the tick
// callback's rules (silent replacement, reset, a refused tick, unknown items), and what it paints.

#include "tavrel_gui_basics/widgets/MultiCheckboxList.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using Tavrel::gui::testing::countPixels;
using Tavrel::gui::testing::mouseAt;
using Tavrel::gui::testing::render;
using Tavrel::gui::testing::writeSnapshot;

namespace
{
constexpr juce::uint32 boxColour = 0xFFFF0000;
constexpr juce::uint32 tickColour = 0xFF0000FF;
constexpr juce::uint32 textColour = 0xFF00FF00;

/** The tags editor's genre list: 432 × 96, three columns, transparent, in colours easy to find. */
class CheckboxList : public ::testing::Test
{
protected:
    CheckboxList()
    {
        list.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list.setColour(juce::ListBox::textColourId, juce::Colour(textColour));
        list.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colour(boxColour));
        list.setColour(juce::ToggleButton::tickColourId, juce::Colour(tickColour));
        list.setBounds(0, 0, 432, 96);
        list.onTick = [this](juce::String const& text, bool ticked) {
            calls.emplace_back(text.toStdString(), ticked);
            if (refuse && ticked && list.getNumCheckedItems() > 3)
                list.setItemTickedState(text, false, true);
        };
    }

    void setSeven() { list.setItems({"Blues", "Rock", "Metal", "Jazz", "Funk", "Pop", "Country"}); }

    /** A click on the cell, delivered to the row component as the mouse would. */
    void click(int row, int column)
    {
        auto* rowComponent = list.getComponentForRowNumber(row);
        ASSERT_NE(rowComponent, nullptr) << "row " << row;
        juce::Point<float> const at(static_cast<float>(column * 144 - 72), 12.0f);
        auto const now = juce::Time::getCurrentTime();
        auto const down = mouseAt(*rowComponent, at, juce::ModifierKeys::leftButtonModifier, 1, now, now);
        rowComponent->mouseDown(down);
        auto const up =
            mouseAt(*rowComponent, at, juce::ModifierKeys(), 1, now + juce::RelativeTime::milliseconds(80), now);
        rowComponent->mouseUp(up);
    }

    MultiCheckboxList list{3, "No items to show"};
    std::vector<std::pair<std::string, bool>> calls;
    bool refuse = false;
};

using Calls = std::vector<std::pair<std::string, bool>>;

bool isBox(juce::Colour c)
{
    return c.getRed() > 128 && c.getGreen() < 64 && c.getBlue() < 64;
}
bool isTick(juce::Colour c)
{
    return c.getBlue() > 128 && c.getRed() < 64 && c.getGreen() < 64;
}
bool isText(juce::Colour c)
{
    return c.getGreen() > 64 && c.getRed() < 64 && c.getBlue() < 64;
}
} // namespace

TEST_F(CheckboxList, GridOf432By96WithThreeColumns)
{
    setSeven();
    EXPECT_EQ(list.getNumRows(), 3);
    EXPECT_EQ(list.getHeader().getHeight(), 0);
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(list.getHeader().getColumnWidth(id), 143) << "column " << id;
    EXPECT_EQ(list.getRowHeight(), 24);
    EXPECT_EQ(list.getHeader().getColumnName(1), "Column 0");
    EXPECT_EQ(list.getHeader().getColumnName(3), "Column 2");
    EXPECT_FALSE(list.getViewport()->isHorizontalScrollBarShown());

    list.setItemTickedState(1, true, false);
    juce::Image const image = render(list);
    writeSnapshot(list, "seven_items");

    // Each cell: the tick box 18 × 18 at (6, 3), the text from x 29 in a line of height 14.4.
    int const cellLeft[] = {0, 143, 286};
    for (int column = 0; column < 3; ++column)
    {
        int const x0 = cellLeft[column];
        SCOPED_TRACE(testing::Message() << "column " << column);
        // (The 1-unit outline straddles the box's edges by half a unit.)
        EXPECT_GT(countPixels(image, {x0 + 6, 3, 18, 18}, isBox), 20);
        EXPECT_EQ(countPixels(image, {x0, 0, 5, 24}, isBox), 0);
        EXPECT_EQ(countPixels(image, {x0 + 25, 0, 4, 24}, isBox), 0);
        EXPECT_EQ(countPixels(image, {x0, 0, 24, 2}, isBox), 0);
        EXPECT_EQ(countPixels(image, {x0 + 6, 22, 18, 2}, isBox), 0);
        // Text only right of x 29 and within the line's height (24 - 14.4) / 2 from the edges.
        EXPECT_GT(countPixels(image, {x0 + 29, 0, 114, 24}, isText), 20);
        EXPECT_EQ(countPixels(image, {x0, 0, 29, 24}, isText), 0);
        EXPECT_EQ(countPixels(image, {x0 + 29, 0, 114, 4}, isText), 0);
        EXPECT_EQ(countPixels(image, {x0 + 29, 20, 114, 4}, isText), 0);
        // Only "Rock" is ticked.
        EXPECT_EQ(countPixels(image, {x0 + 6, 3, 18, 18}, isTick) > 0, column == 1);
    }
    // The last row shows one item; its second and third cells draw nothing.
    EXPECT_GT(countPixels(image, {0, 48, 143, 24}, isText), 0);
    EXPECT_EQ(countPixels(image, {143, 48, 289, 24}, [](juce::Colour c) { return c.getAlpha() != 0; }), 0);
    EXPECT_EQ(countPixels(image, {0, 72, 432, 24}, [](juce::Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST_F(CheckboxList, ClicksFlipTheirItemAndDeadCellsDoNothing)
{
    setSeven();
    click(0, 2); // Rock
    click(2, 1); // Country
    EXPECT_TRUE(list.isTicked("Rock"));
    EXPECT_TRUE(list.isTicked("Country"));
    EXPECT_EQ(calls, (Calls{{"Rock", true}, {"Country", true}}));

    // The second and third cells of the last row hold no item.
    calls.clear();
    click(2, 2);
    click(2, 3);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(list.getNumCheckedItems(), 2);

    // Again on a ticked item (its row now selected, so the table reports it on release).
    click(0, 2);
    EXPECT_FALSE(list.isTicked("Rock"));
    EXPECT_EQ(calls, (Calls{{"Rock", false}}));

    // Each call of the double-click hook flips once.
    calls.clear();
    list.cellDoubleClicked(1, 1,
                           mouseAt(list, {10, 10}, {}, 2, juce::Time::getCurrentTime(), juce::Time::getCurrentTime()));
    EXPECT_EQ(calls, (Calls{{"Jazz", true}}));
    writeSnapshot(list, "after_clicks");
}

TEST_F(CheckboxList, CallbackRules)
{
    setSeven();
    list.setItemTickedState(0, true, true);
    list.setItemTickedState("Metal", true, true);
    calls.clear();

    // Replacing the items unticks everything silently.
    list.setItems({"Blues", "Rock", "Metal"});
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(list.getNumCheckedItems(), 0);
    EXPECT_EQ(list.getNumRows(), 1);

    // A reset calls once per item, ticked or not, in order.
    list.setItemTickedState(1, true, false);
    list.resetItemTickedStates(true);
    EXPECT_EQ(calls, (Calls{{"Blues", false}, {"Rock", false}, {"Metal", false}}));
    calls.clear();
    list.resetItemTickedStates(false);
    EXPECT_TRUE(calls.empty());

    // With notify the callback runs even when the state does not change; unknown texts and
    // indices outside the items change nothing and call nothing.
    list.setItemTickedState(2, false, true);
    EXPECT_EQ(calls, (Calls{{"Metal", false}}));
    calls.clear();
    list.setItemTickedState("unknown", true, true);
    list.setItemTickedState(3, true, true);
    list.setItemTickedState(-1, true, true);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(list.getNumCheckedItems(), 0);
    EXPECT_FALSE(list.isTicked("unknown"));

    // Texts match exactly.
    list.setItemTickedState("Rock", true, false);
    EXPECT_TRUE(list.isTicked("Rock"));
    EXPECT_FALSE(list.isTicked("rock"));
}

TEST_F(CheckboxList, CallbackThatRefusesATick)
{
    setSeven();
    refuse = true;
    click(0, 1);
    click(0, 2);
    click(0, 3);
    calls.clear();
    click(1, 1); // a fourth: the owner unticks it again
    EXPECT_EQ(calls, (Calls{{"Jazz", true}, {"Jazz", false}}));
    EXPECT_FALSE(list.isTicked("Jazz"));
    EXPECT_EQ(list.getNumCheckedItems(), 3);
}

TEST_F(CheckboxList, DuplicateTextsShowTheFirstCopysState)
{
    list.setItems({"Rock", "Rock"});
    list.setItemTickedState(1, true, false);
    EXPECT_FALSE(list.isTicked("Rock"));
    EXPECT_EQ(list.getNumCheckedItems(), 1);
    juce::Image const image = render(list);
    EXPECT_EQ(countPixels(image, {143 + 6, 3, 18, 18}, isTick), 0);
}

TEST_F(CheckboxList, DisabledItemsAreDimmed)
{
    setSeven();
    list.isItemEnabled = [](juce::String const& text) { return text != "Rock"; };
    juce::Image const image = render(list);
    auto brightest = [&](int x0) {
        int best = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = x0 + 29; x < x0 + 143; ++x)
                best = std::max(best, static_cast<int>(image.getPixelAt(x, y).getAlpha()));
        return best;
    };
    EXPECT_EQ(brightest(0), 255);
    EXPECT_NEAR(brightest(143), 153, 2); // alpha 0.6
    writeSnapshot(list, "one_disabled");
}

TEST_F(CheckboxList, EmptyListShowsItsTextInTheUpperHalf)
{
    list.setItems({});
    EXPECT_EQ(list.getNumRows(), 0);
    juce::Image const image = render(list);
    EXPECT_GT(countPixels(image, {0, 0, 432, 48}, isText), 20);
    EXPECT_EQ(countPixels(image, {0, 48, 432, 48}, isText), 0);
    // Centred: as much text left of the middle as right of it, roughly.
    int const left = countPixels(image, {0, 0, 216, 48}, isText);
    int const right = countPixels(image, {216, 0, 216, 48}, isText);
    EXPECT_NEAR(left, right, (left + right) / 4);
    writeSnapshot(list, "empty");
}

TEST_F(CheckboxList, BackgroundIsARoundedRectangle)
{
    // (An opaque colour makes the framework's list opaque, filling its corners.)
    list.setColour(juce::ListBox::backgroundColourId, juce::Colour(0x80202020));
    list.setRoundedCornerSize(8.0f);
    setSeven();
    juce::Image const image = render(list);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(431, 95).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(216, 90).getAlpha(), 0x80);
    writeSnapshot(list, "rounded_background");
}

int main(int argc, char** argv)
{
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
