// The icon text field and search bar: geometry, font and borders from the size, the padded
// placeholder, the clear button's visibility and click, and what the icons draw.

#include "tavrel_gui_basics/widgets/IconTextEditor.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using Tavrel::gui::testing::countPixels;
using Tavrel::gui::testing::deliverPostedMessages;
using Tavrel::gui::testing::mouseAt;
using Tavrel::gui::testing::render;
using Tavrel::gui::testing::writeSnapshot;

namespace
{
// Pure, opaque colours that differ from each other and from the field's own, so counting pixels of
// one exact value tells which icon was drawn, and where.
constexpr juce::uint32 iconColour = 0xFFFF0000;
constexpr juce::uint32 focusedIconColour = 0xFF00FF00;
constexpr juce::uint32 clearColour = 0xFF0000FF;

/** A filled square icon (its outline fills the icon's bounds). */
std::unique_ptr<juce::Drawable> squareIcon()
{
    // A square scaled to the icon's bounds covers them without gaps, so an icon of 16 × 16 gives
    // exactly 256 pixels.
    auto icon = std::make_unique<juce::DrawablePath>();
    juce::Path square;
    square.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
    icon->setPath(square);
    return icon;
}

// Gives each part of the field a colour of its own. The outline is transparent so that it adds no
// pixels to a render.
void styleForProbes(IconTextEditor& field)
{
    field.setColour(IconTextEditor::leadingIconColourId, juce::Colour(iconColour));
    field.setColour(IconTextEditor::leadingIconFocusedColourId, juce::Colour(focusedIconColour));
    field.setColour(IconTextEditor::clearIconColourId, juce::Colour(clearColour));
    field.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xFF101010));
    field.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour(juce::TextEditor::textColourId, juce::Colour(0xFFE0E0E0));
}

bool is(juce::Colour c, juce::uint32 argb)
{
    // Compares all four channels exactly, so a blended edge pixel does not count as icon.
    return c.getARGB() == argb;
}

/** A click of the main button on the component, delivered to its mouse callbacks. */
void click(juce::Component& component)
{
    // Calls the component's mouse callbacks directly, so it works without a window. The release
    // comes 80 ms after the press and carries no button flag.
    juce::Point<float> const centre = component.getLocalBounds().getCentre().toFloat();
    auto const now = juce::Time::getCurrentTime();
    component.mouseDown(mouseAt(component, centre, juce::ModifierKeys::leftButtonModifier, 1, now, now));
    component.mouseUp(
        mouseAt(component, centre, juce::ModifierKeys(), 1, now + juce::RelativeTime::milliseconds(80), now));
}

int leadingSpaces(juce::String const& s)
{
    // Compares the lengths with and without leading blanks, so a string of nothing but spaces
    // counts in full.
    return s.length() - s.trimStart().length();
}
} // namespace

TEST(SearchBar, GeometryWithBothIcons)
{
    // The bar gets plain pointers and the test keeps ownership. Declared before the bar, the icons
    // are destroyed after it.
    auto const search = squareIcon();
    auto const reset = squareIcon();
    SearchBar bar(search.get(), reset.get(), "search");
    styleForProbes(bar);
    bar.setSize(280, 32);
    bar.setTextToShowWhenEmpty("Find a model...", juce::Colour(0xFF808080));

    // m = 7: icon 16 × 16 at (7, 8), left border 30 + 2, clear button 16 × 16 at (257, 8), right
    // border 30; font 0.6 × 32 = 19.2 capped at 18.
    EXPECT_EQ(bar.getBorder().getLeft(), 32);
    EXPECT_EQ(bar.getBorder().getRight(), 30);
    EXPECT_EQ(bar.getBorder().getTop(), 0);
    EXPECT_EQ(bar.getBorder().getBottom(), 0);
    EXPECT_FLOAT_EQ(bar.getFont().getHeight(), 18.0f);
    ASSERT_NE(bar.getClearButton(), nullptr);
    EXPECT_EQ(bar.getClearButton()->getName(), "buttonClear");
    EXPECT_EQ(bar.getClearButton()->getBounds(), juce::Rectangle<int>(257, 8, 16, 16));
    EXPECT_FALSE(bar.getClearButton()->isVisible());
    EXPECT_EQ(bar.getJustificationType().getFlags(), juce::Justification::centredLeft);

    juce::Image empty = render(bar);
    writeSnapshot(bar, "empty");
    EXPECT_EQ(countPixels(empty, {7, 8, 16, 16}, [](juce::Colour c) { return is(c, iconColour); }), 256);
    // The same 256 over the whole field as inside the icon's square: nothing of that colour lies
    // outside.
    EXPECT_EQ(countPixels(empty, {0, 0, 280, 32}, [](juce::Colour c) { return is(c, iconColour); }), 256);
    // The clear icon only while the button shows.
    EXPECT_EQ(countPixels(empty, {0, 0, 280, 32}, [](juce::Colour c) { return is(c, clearColour); }), 0);

    bar.setText("amp", true);
    // The button's visibility follows the change of text, so posted messages are delivered before
    // it is checked.
    deliverPostedMessages();
    EXPECT_TRUE(bar.getClearButton()->isVisible());
    juce::Image typed = render(bar);
    writeSnapshot(bar, "with_text");
    EXPECT_EQ(countPixels(typed, {257, 8, 16, 16}, [](juce::Colour c) { return is(c, clearColour); }), 256);
    EXPECT_EQ(countPixels(typed, {0, 0, 280, 32}, [](juce::Colour c) { return is(c, clearColour); }), 256);
}

TEST(SearchBar, WithoutDrawablesHasNoIconsAndASingleSpaceBeforeThePlaceholder)
{
    SearchBar bar(nullptr, nullptr, "search");
    bar.setSize(280, 32);
    bar.setTextToShowWhenEmpty("Find a pedalboard...", juce::Colour(0xFF808080));
    // The 2 units on the left stay without an icon; with one they come on top of its 30.
    EXPECT_EQ(bar.getBorder().getLeft(), 2);
    EXPECT_EQ(bar.getBorder().getRight(), 0);
    EXPECT_EQ(bar.getClearButton(), nullptr);
    EXPECT_EQ(bar.getNumChildComponents(), 1); // the framework's text area only
    // A space is wider than the 2-unit border.
    EXPECT_EQ(bar.getTextToShowWhenEmpty(), " Find a pedalboard...");
    bar.setText("tweed", true);
    deliverPostedMessages();
    writeSnapshot(bar, "with_text");
    bar.setText({}, true);
    writeSnapshot(bar, "empty");
}

TEST(IconTextEditor, FontHeightFollowsTheHeightUpTo18)
{
    struct Case
    {
        int width;
        int height;
        float font;
    };
    // The font is 0.6 of the height, at most 18: 25 gives 15, while 60 would give 36 and is
    // capped.
    Case const cases[] = {{200, 20, 12.0f}, {280, 32, 18.0f}, {100, 25, 15.0f}, {300, 60, 18.0f}};
    for (auto const& c : cases)
    {
        IconTextEditor field;
        field.setSize(c.width, c.height);
        EXPECT_FLOAT_EQ(field.getFont().getHeight(), c.font) << c.width << " x " << c.height;
        // The plain field has no border at all, where the search bar keeps 2 units even without
        // icons.
        EXPECT_EQ(field.getBorder().getLeft(), 0);
        EXPECT_EQ(field.getBorder().getRight(), 0);
    }
}

TEST(IconTextEditor, PlaceholderIsPaddedClearOfTheLeftBorder)
{
    auto const icon = squareIcon();
    SearchBar withIcon(icon.get(), nullptr);
    withIcon.setSize(280, 32);
    withIcon.setTextToShowWhenEmpty("Find a model...", juce::Colour(0xFF808080));
    int const border = withIcon.getBorder().getLeft();
    ASSERT_EQ(border, 32);
    // Measured in the field's own font, since the width of a space changes with the font height.
    float const space = withIcon.getFont().getStringWidthFloat(" ");
    // Rounded up so that the padding never ends short of the border: if a space were 5 wide, 32 /
    // 5 = 6.4 would take 7 spaces.
    int const expected = static_cast<int>(std::ceil(static_cast<float>(border) / space));
    EXPECT_EQ(leadingSpaces(withIcon.getTextToShowWhenEmpty()), expected);
    // Behind the padding the caller's text must be unchanged.
    EXPECT_EQ(withIcon.getTextToShowWhenEmpty().trimStart(), "Find a model...");
    // Padded anew when the size (and with it the border and the font) changes.
    withIcon.setSize(140, 20);
    int const border2 = withIcon.getBorder().getLeft();
    float const space2 = withIcon.getFont().getStringWidthFloat(" ");
    // The count is compared with the new border and font alone, so spaces added on top of the old
    // padding would fail here.
    EXPECT_EQ(leadingSpaces(withIcon.getTextToShowWhenEmpty()),
              static_cast<int>(std::ceil(static_cast<float>(border2) / space2)));
    writeSnapshot(withIcon, "placeholder");

    // No border, no padding.
    IconTextEditor plain;
    plain.setSize(200, 20);
    plain.setTextToShowWhenEmpty("Type here", juce::Colour(0xFF808080));
    EXPECT_EQ(plain.getTextToShowWhenEmpty(), "Type here");
}

TEST(IconTextEditor, ClearButtonFollowsTheText)
{
    auto const icon = squareIcon();
    SearchBar bar(icon.get(), icon.get());
    bar.setSize(280, 32);
    auto* button = bar.getClearButton();
    ASSERT_NE(button, nullptr);

    // A key press goes through the editor's own typing path, unlike the setText of the other
    // tests.
    bar.keyPressed(juce::KeyPress('a', {}, 'a'));
    deliverPostedMessages();
    EXPECT_EQ(bar.getText(), "a");
    EXPECT_TRUE(button->isVisible()) << "the first character shows it";

    bar.keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey));
    deliverPostedMessages();
    EXPECT_EQ(bar.getText(), "");
    EXPECT_FALSE(button->isVisible()) << "deleting the last hides it";

    // A read-only field never shows it.
    bar.setReadOnly(true);
    // Set by code, since a read-only field takes no typing; it then holds text and the button must
    // still stay hidden.
    bar.setText("locked", true);
    deliverPostedMessages();
    EXPECT_FALSE(button->isVisible());
}

TEST(IconTextEditor, ClearClickEmptiesTheFieldWithOneNotification)
{
    auto const icon = squareIcon();
    SearchBar bar(icon.get(), icon.get());
    bar.setSize(280, 32);
    bar.setText("fuzz", true);
    // Delivered before the callbacks are installed, so that the notification of this set-up text
    // is not counted below.
    deliverPostedMessages();

    int changes = 0;
    int clears = 0;
    juce::String textWhenCleared;
    bar.onTextChange = [&] { ++changes; };
    bar.onClear = [&] {
        ++clears;
        // The text is read inside the callback, because after the click it is gone whichever step
        // came first.
        textWhenCleared = bar.getText();
    };
    ASSERT_TRUE(bar.getClearButton()->isVisible());
    click(*bar.getClearButton());
    deliverPostedMessages();
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(textWhenCleared, "fuzz") << "the callback runs before the text is emptied";
    EXPECT_EQ(bar.getText(), "");
    // Emptying the field counts as one change of text, and the click must not report it twice.
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(bar.getClearButton()->isVisible());
}

TEST(IconTextEditor, ClearClickKeepsTheFocusInTheField)
{
    // Keyboard focus needs a window on a real desktop, so without a display the test is skipped
    // and not failed.
    if (!Tavrel::gui::testing::haveDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    auto const icon = squareIcon();
    // Declared before the bar, so that the bar is destroyed first and leaves a parent that still
    // exists.
    juce::Component window;
    window.setSize(300, 50);
    SearchBar bar(icon.get(), icon.get());
    styleForProbes(bar);
    window.addAndMakeVisible(bar);
    bar.setBounds(10, 9, 280, 32);
    // Gives the component a native window, without which it could not take the keyboard focus.
    window.addToDesktop(0);
    window.setVisible(true);
    ASSERT_TRUE(bar.isShowing());

    int focusGains = 0;
    bar.onFocusGained = [&](juce::Component::FocusChangeType) { ++focusGains; };
    bar.grabKeyboardFocus();
    // The argument true also accepts the focus in a child of the bar.
    ASSERT_TRUE(bar.hasKeyboardFocus(true));
    EXPECT_EQ(focusGains, 1);
    // The leading icon takes its focused colour.
    EXPECT_EQ(countPixels(render(bar), {7, 8, 16, 16}, [](juce::Colour c) { return is(c, focusedIconColour); }), 256);

    bar.insertTextAtCaret("plate");
    deliverPostedMessages();
    ASSERT_TRUE(bar.getClearButton()->isVisible());
    writeSnapshot(bar, "focused_with_text");
    click(*bar.getClearButton());
    deliverPostedMessages();
    EXPECT_EQ(bar.getText(), "");
    EXPECT_TRUE(bar.hasKeyboardFocus(true));
    // The native window goes before the components it shows are destroyed.
    window.removeFromDesktop();
}

TEST(IconTextEditor, RemovingTheClearIcon)
{
    auto const icon = squareIcon();
    SearchBar bar(icon.get(), icon.get());
    bar.setSize(280, 32);
    ASSERT_NE(bar.getClearButton(), nullptr);
    bar.setClearIcon(nullptr);
    EXPECT_EQ(bar.getClearButton(), nullptr);
    // The right border is recomputed only at the next resize.
    EXPECT_EQ(bar.getBorder().getRight(), 30);
    // One unit wider, because JUCE calls resized only when the size really changes; the same size
    // again would leave the border at 30.
    bar.setSize(281, 32);
    EXPECT_EQ(bar.getBorder().getRight(), 0);

    // Typing shows nothing now.
    bar.setText("x", true);
    deliverPostedMessages();
    // With the button gone only the framework's text area remains, and a change of text must not
    // bring the button back.
    EXPECT_EQ(bar.getNumChildComponents(), 1);

    // Setting one again brings the button back, shown since the field has text.
    bar.setClearIcon(icon.get());
    ASSERT_NE(bar.getClearButton(), nullptr);
    EXPECT_TRUE(bar.getClearButton()->isVisible());
    // Checked with no resize in between: setting an icon updates the border at once, unlike
    // removing it.
    EXPECT_EQ(bar.getBorder().getRight(), 30);
}

// Fields, rendering and posted messages need JUCE running, so the support runner starts the tests
// here too.
int main(int argc, char** argv)
{
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
