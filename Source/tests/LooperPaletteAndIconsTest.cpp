// The looper's palette and its vector icon buttons: the palette's values and identity, each icon's
// scale, offset and design bounds, holes that stay open under the non-zero rule, the icon square
// in a wide button, the snap icon's quarter turn and the toggled colours. Renders are offscreen.

#include "Source/integrations/kobal/graphics/KobalIconButtons.h"
#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"
#include "Source/tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{
using Sarvik::testing::argbAt;
using Sarvik::testing::render;
using namespace KobalUI;

// First in the program: the brighter background made before the background itself.
TEST(LooperPalette, TheBrighterBackgroundCalledFirstIsMadeFromTheBackground)
{
    // Keep this call ahead of the next one: swapped, the test would no longer cover the brighter
    // colour being asked for before the background exists.
    EXPECT_EQ(KobalLookAndFeel::getThemeBackgroundColourBrighter().getARGB(), 0xFF111111u);
    EXPECT_EQ(KobalLookAndFeel::getThemeBackgroundColour().getARGB(), 0xFF0C0C0Cu);
}

TEST(LooperPalette, EachAccessorGivesItsColourAndTheSameObjectEveryCall)
{
    struct Case
    {
        char const* name;
        // The accessor has to return a reference. A function returning the colour by value would
        // not fit this type, and there would be no address to compare below.
        juce::Colour const& (*get)();
        juce::uint32 argb;
    };
    Case const cases[] = {
        {"primary", &KobalLookAndFeel::getThemePrimaryColour, 0xFFC95C7D},
        {"background", &KobalLookAndFeel::getThemeBackgroundColour, 0xFF0C0C0C},
        {"background darker", &KobalLookAndFeel::getThemeBackgroundColourDarker, 0xFF000000},
        {"background brighter", &KobalLookAndFeel::getThemeBackgroundColourBrighter, 0xFF111111},
        {"text", &KobalLookAndFeel::getThemeTextColour, 0xFFFFFFFF},
        {"text darker", &KobalLookAndFeel::getThemeTextColourDarker, 0xFFCCCCCC},
        {"widget background", &KobalLookAndFeel::getThemeWidgetBackgroundColour, 0xFF222222},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.get().getARGB(), c.argb);
        // Addresses are compared here, not colours. An accessor handing out equal copies would
        // pass the line above and fail this one.
        EXPECT_EQ(&c.get(), &c.get()) << "one object for the process";
    }
}

// One row of expectations for an icon. The bounds test, the wide button test and the icon sheet
// share these rows, so a changed number shows up in several places. The row holds a factory rather
// than a button, so each user gets a fresh one with no colours or size left over.
struct IconCase
{
    char const* name;
    std::function<std::unique_ptr<VectorIconButtonBase>()> make;
    float scale, offsetX;
    /** The path's bounds in design units, and how far off they may be. */
    juce::Rectangle<float> bounds;
    // Applied to each of the four edges, in the path's own units. It therefore follows the size of
    // the drawing: 0.05 for the save icon, which is about 7 units wide, and 24 for the rewind
    // icon, which is 725 wide.
    float tolerance;
};

// Gives a factory for the button type T. The lambda captures nothing, and the new button becomes a
// pointer to the base class as it is returned, which is how unlike button types fit in one table.
template <typename T>
std::function<std::unique_ptr<VectorIconButtonBase>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

std::vector<IconCase> const& iconCases()
{
    // Bounds are written as x, y, width and height, and many icons lie at negative y. Rewind, for
    // example, runs from -693 to -693 + 426 = -267. The row order is also the order of the buttons
    // on the icon sheet, whose snapshot test relies on the metronome being first.
    static std::vector<IconCase> const cases = {
        {"metronome", maker<ButtonMetronome>(), 0.6f, 3.0f, {40.6f, 0.0f, 431.1f, 512.0f}, 6.0f},
        {"count-in", maker<ButtonCountIn>(), 0.5f, 0.0f, {0.0f, 134.0f, 512.0f, 244.0f}, 8.0f},
        {"rewind", maker<ButtonRewind>(), 0.5f, 0.0f, {129.0f, -693.0f, 725.0f, 426.0f}, 24.0f},
        {"play", maker<ButtonPlay>(), 1.0f / 3.0f, 0.0f, {320.0f, -738.0f, 414.0f, 510.0f}, 24.0f},
        {"record", maker<ButtonRecord>(), 1.0f / 3.0f, 0.0f, {200.0f, -760.0f, 560.0f, 560.0f}, 2.0f},
        {"loop", maker<ButtonLoop>(), 0.4f, 0.0f, {117.0f, -878.0f, 728.0f, 803.0f}, 12.0f},
        {"snap", maker<ButtonSnap>(), 0.75f, 0.0f, {80.0f, 160.0f, 800.0f, 640.0f}, 2.0f},
        {"scissors", maker<ButtonScissors>(), 0.6f, 0.0f, {96.0f, -864.0f, 768.0f, 768.0f}, 4.0f},
        {"zoom in", maker<ButtonZoomIn>(), 0.6f, 0.0f, {120.0f, -841.0f, 707.0f, 707.0f}, 8.0f},
        {"zoom out", maker<ButtonZoomOut>(), 0.6f, 0.0f, {120.0f, -841.0f, 707.0f, 707.0f}, 8.0f},
        {"save", maker<ButtonSave>(), 0.4f, 0.0f, {0.5f, 0.5f, 7.4f, 7.4f}, 0.05f},
        {"load", maker<ButtonLoad>(), 0.5f, 0.0f, {80.0f, -800.0f, 800.0f, 640.0f}, 4.0f},
        {"export", maker<ButtonExport>(), 0.4f, 0.0f, {160.0f, -800.0f, 640.0f, 640.0f}, 4.0f},
        {"menu", maker<ButtonMenu>(), 0.5f, 0.0f, {104.0f, -730.0f, 752.0f, 499.0f}, 2.0f},
        {"close", maker<ButtonClose>(), 0.4f, 0.0f, {264.0f, -696.0f, 431.0f, 431.0f}, 4.0f},
    };
    return cases;
}

TEST(LooperIcons, EachIconHasItsScaleOffsetAndBoundsAndIsANewNonZeroPathEveryCall)
{
    // A new icon needs a new row, a new count here and a wider icon sheet, which is sized for
    // fifteen buttons.
    ASSERT_EQ(iconCases().size(), 15u);
    for (auto const& c : iconCases())
    {
        SCOPED_TRACE(c.name);
        auto const button = c.make();
        EXPECT_EQ(button->getIconScale(), c.scale);
        EXPECT_EQ(button->getIconOffsetX(), c.offsetX);
        EXPECT_EQ(button->getButtonText(), "");
        // Two paths are taken from the same button to show that a call leaves nothing behind. If
        // the snap icon's turn were applied to a path kept in the button, the second call would
        // turn it again and swap its 800 by 640 sides.
        juce::Path const a = button->getPath(), b = button->getPath();
        EXPECT_TRUE(a.isUsingNonZeroWinding());
        ASSERT_FALSE(a.isEmpty());
        EXPECT_EQ(a.getBounds(), b.getBounds());
        juce::Rectangle<float> const r = a.getBounds();
        EXPECT_NEAR(r.getX(), c.bounds.getX(), c.tolerance);
        EXPECT_NEAR(r.getY(), c.bounds.getY(), c.tolerance);
        // The far edges are checked rather than the width and height. For the metronome the right
        // edge is expected at 40.6 + 431.1 = 471.7, give or take 6.
        EXPECT_NEAR(r.getRight(), c.bounds.getRight(), c.tolerance);
        EXPECT_NEAR(r.getBottom(), c.bounds.getBottom(), c.tolerance);
    }
}

// Bounds cannot tell a hole from a filled area, so this test asks the path about single points.
// Under the non-zero rule a hole stays open only if its outline runs against the one around it, so
// a reversed contour would fill it and turn an expected false into true.
TEST(LooperIcons, HolesStayOpenAndSolidsStayFilled)
{
    struct Case
    {
        char const* what;
        std::function<juce::Path()> path;
        juce::Point<float> at;
        bool filled;
    };
    // Points are in the path's own units, before any fitting to a button. Several holes are paired
    // with a solid point close by: at x 424.7 the metronome's weight is open at y 127.5 and filled
    // at y 160. The pair fails if the whole shape is filled and also if it is shifted.
    Case const cases[] = {
        {"metronome weight hole", [] { return ButtonMetronome().getPath(); }, {424.7f, 127.5f}, false},
        {"metronome weight", [] { return ButtonMetronome().getPath(); }, {424.7f, 160.0f}, true},
        {"metronome upper window", [] { return ButtonMetronome().getPath(); }, {175.0f, 200.0f}, false},
        {"metronome rod", [] { return ButtonMetronome().getPath(); }, {215.8f, 200.0f}, true},
        {"metronome lower window", [] { return ButtonMetronome().getPath(); }, {215.0f, 400.0f}, false},
        {"metronome body between windows", [] { return ButtonMetronome().getPath(); }, {215.0f, 336.0f}, true},
        {"scissors pivot", [] { return ButtonScissors().getPath(); }, {480.0f, -480.0f}, false},
        {"scissors finger hole", [] { return ButtonScissors().getPath(); }, {252.0f, -708.0f}, false},
        {"scissors ring", [] { return ButtonScissors().getPath(); }, {252.0f, -828.0f}, true},
        {"zoom lens", [] { return ButtonZoomIn().getPath(); }, {496.0f, -685.0f}, false},
        {"zoom plus", [] { return ButtonZoomIn().getPath(); }, {376.0f, -586.0f}, true},
        {"zoom out minus", [] { return ButtonZoomOut().getPath(); }, {376.0f, -586.0f}, true},
        {"zoom out no plus", [] { return ButtonZoomOut().getPath(); }, {376.0f, -660.0f}, false},
        {"save shutter hole", [] { return ButtonSave().getPath(); }, {3.5f, 1.5f}, false},
        {"save shutter", [] { return ButtonSave().getPath(); }, {2.3f, 1.5f}, true},
        {"save label hole", [] { return ButtonSave().getPath(); }, {4.2f, 6.0f}, false},
        {"save frame hole", [] { return ButtonSave().getPath(); }, {4.2f, 3.3f}, false},
        {"load flap hole", [] { return ButtonLoad().getPath(); }, {530.0f, -390.0f}, false},
        {"record centre", [] { return ButtonRecord().getPath(); }, {480.0f, -480.0f}, true},
        {"close centre", [] { return ButtonClose().getPath(); }, {480.0f, -481.0f}, true},
        {"close notch", [] { return ButtonClose().getPath(); }, {480.0f, -410.0f}, false},
        {"snap bar after the turn", [] { return ButtonSnap().getPath(); }, {480.0f, 480.0f}, true},
        {"snap beside the bar", [] { return ButtonSnap().getPath(); }, {420.0f, 250.0f}, false},
        {"menu gap", [] { return ButtonMenu().getPath(); }, {480.0f, -587.0f}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.path().contains(c.at), c.filled) << c.what;
}

/** The ink of one colour in an image: its bounding box. */
juce::Rectangle<int> inkBounds(juce::Image const& image, juce::Colour colour)
{
    // The box starts inside out, so the first matching pixel sets all four sides. If none matches,
    // x1 stays at -1 and an empty rectangle is returned.
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            juce::Colour const c = image.getPixelAt(x, y);
            // A pixel counts when each channel is less than 40 away. With the icon 40E0FF on
            // 202020, red differs by only 32 and would match the background too; green and blue
            // tell them apart. A half covered edge pixel has a green of about 128 against 224 and
            // is left out.
            if (std::abs(c.getRed() - colour.getRed()) < 40 && std::abs(c.getGreen() - colour.getGreen()) < 40
                && std::abs(c.getBlue() - colour.getBlue()) < 40)
            {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    // Both ends are inclusive, hence the 1: ink in columns 10 to 12 is 3 wide.
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void colour(VectorIconButtonBase& b, juce::Colour off, juce::Colour on, juce::Colour icon)
{
    b.setColour(juce::TextButton::buttonColourId, off);
    b.setColour(juce::TextButton::buttonOnColourId, on);
    b.setColour(juce::TextButton::textColourOnId, icon);
    // Red is a decoy. An icon painted from the off text colour would not match the colour the
    // tests look for, so they also pin down that the icon is drawn from the on text colour in
    // either state.
    b.setColour(juce::TextButton::textColourOffId, juce::Colours::red);
    // A border in this colour blends with the off background and is not counted as ink.
    b.setColour(juce::ComboBox::outlineColourId, off);
}

TEST(LooperIcons, InAWideButtonTheIconSquareIsScaleTimesTheHeightCentredOrMovedByTheOffset)
{
    juce::Colour const icon(0xFF40E0FF);
    for (auto const& c : iconCases())
    {
        SCOPED_TRACE(c.name);
        auto const button = c.make();
        colour(*button, juce::Colour(0xFF202020), juce::Colour(0xFF202020), icon);
        // Three times as wide as high, so an icon sized by the width would be caught. The
        // metronome, with scale 0.6 and offset 3, must get a 60 by 60 square centred at 153, 50.
        button->setSize(300, 100);
        juce::Rectangle<float> const area = button->getIconArea();
        EXPECT_FLOAT_EQ(area.getWidth(), 100.0f * c.scale);
        EXPECT_FLOAT_EQ(area.getHeight(), 100.0f * c.scale);
        EXPECT_FLOAT_EQ(area.getCentreX(), 150.0f + c.offsetX);
        EXPECT_FLOAT_EQ(area.getCentreY(), 50.0f);

        juce::Rectangle<int> const ink = inkBounds(render(*button), icon);
        ASSERT_FALSE(ink.isEmpty());
        float const side = 100.0f * c.scale;
        EXPECT_LE(ink.getWidth(), side + 2.0f);
        EXPECT_LE(ink.getHeight(), side + 2.0f);
        // The icon keeps its proportions, so one side is enough. Count-in, about 512 by 244 units,
        // fills its 50 pixel square across but is only about 24 high.
        EXPECT_TRUE(ink.getWidth() >= side - 2.0f || ink.getHeight() >= side - 2.0f) << "fitted to the square";
        EXPECT_NEAR(ink.toFloat().getCentreX(), 150.0f + c.offsetX, 1.0f);
        EXPECT_NEAR(ink.toFloat().getCentreY(), 50.0f, 1.0f);
    }
}

TEST(LooperIcons, TheSnapIconTurnedAQuarterIsFittedByItsWidth)
{
    ButtonSnap snap;
    juce::Path const p = snap.getPath();
    EXPECT_NEAR(p.getBounds().getWidth(), 800.0f, 1.0f);
    EXPECT_NEAR(p.getBounds().getHeight(), 640.0f, 1.0f);
    juce::Colour const icon(0xFF40E0FF);
    colour(snap, juce::Colour(0xFF202020), juce::Colour(0xFF202020), icon);
    // Scale 0.75 gives a square of 75 pixels. The turned path is 800 by 640, so the width fills
    // the square and the height becomes 640 * 75 / 800 = 60. Without the turn the two numbers
    // would change places.
    snap.setSize(100, 100);
    juce::Rectangle<int> const ink = inkBounds(render(snap), icon);
    EXPECT_NEAR(ink.getWidth(), 75, 1);
    EXPECT_NEAR(ink.getHeight(), 60, 1);
}

TEST(LooperIcons, ToggledOnShowsTheOnBackgroundAndTheIconKeepsItsColour)
{
    juce::Colour const off(0xFF303030), on(0xFFC95C7D), icon(0xFFE0E0E0);
    struct Case
    {
        bool toggled;
        juce::Colour background;
    };
    for (auto const& c : {Case{false, off}, Case{true, on}})
    {
        SCOPED_TRACE(c.toggled ? "on" : "off");
        ButtonRecord record;
        colour(record, off, on, icon);
        record.setClickingTogglesState(true);
        record.setToggleState(c.toggled, juce::dontSendNotification);
        record.setSize(60, 60);
        juce::Image const image = render(record);
        // The record icon has scale 1/3, so its square is 20 pixels wide and spans 20 to 40 in
        // this 60 pixel button. The middle is therefore icon, while the point at y 6 used below
        // lies above it, on the background.
        juce::Colour const centre(argbAt(image, 30, 30));
        EXPECT_NEAR(centre.getRed(), icon.getRed(), 8);
        EXPECT_NEAR(centre.getGreen(), icon.getGreen(), 8);
        juce::Colour const edge(argbAt(image, 30, 6));
        EXPECT_NEAR(edge.getRed(), c.background.getRed(), 12);
        EXPECT_NEAR(edge.getGreen(), c.background.getGreen(), 12);
        EXPECT_NEAR(edge.getBlue(), c.background.getBlue(), 12);
    }
}

/** All fifteen icons in a row of buttons, for review. */
class IconSheet : public juce::Component
{
public:
    explicit IconSheet(bool toggled)
    {
        for (auto const& c : iconCases())
        {
            // The vector owns the button; adding it to the sheet as a child does not pass
            // ownership.
            buttons.push_back(c.make());
            auto& b = *buttons.back();
            colour(b, KobalLookAndFeel::getThemeWidgetBackgroundColour(), KobalLookAndFeel::getThemePrimaryColour(),
                   KobalLookAndFeel::getThemeTextColourDarker());
            b.setToggleState(toggled, juce::dontSendNotification);
            addAndMakeVisible(b);
        }
        // Comes last because setting the size calls resized(), which places the buttons. Done
        // before the loop, it would find none and leave them without bounds. The width is fifteen
        // steps of 56 plus a closing margin of 8, so 848.
        setSize(15 * 56 + 8, 64);
    }
    void resized() override
    {
        // Each button is 48 wide with a gap of 8. The last one starts at 8 + 14 * 56 = 792 and
        // ends at 840.
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds(8 + static_cast<int>(i) * 56, 8, 48, 48);
    }
    void paint(juce::Graphics& g) override { g.fillAll(KobalLookAndFeel::getThemeBackgroundColour()); }

private:
    std::vector<std::unique_ptr<VectorIconButtonBase>> buttons;
};

TEST(LooperIcons, IconSheetSnapshots)
{
    for (bool toggled : {false, true})
    {
        IconSheet sheet(toggled);
        juce::File const file = Sarvik::testing::writeSnapshot(sheet, toggled ? "on" : "off", 2.0f);
        EXPECT_TRUE(file.existsAsFile());
        juce::Image const image = render(sheet);
        // The first button's background shows the state.
        juce::Colour const corner(argbAt(image, 12, 30));
        // The point read above, 12 across and 30 down, is 4 pixels inside the first button. The
        // metronome's square is 28.8 wide around x 35 and starts near 20.6, so the point is clear
        // of the icon.
        juce::Colour const want =
            toggled ? KobalLookAndFeel::getThemePrimaryColour() : KobalLookAndFeel::getThemeWidgetBackgroundColour();
        // Red alone separates the two states: C9 is 201 and 22 is 34, far more than 16 apart.
        EXPECT_NEAR(corner.getRed(), want.getRed(), 16);
    }
}
} // namespace

int main(int argc, char** argv)
{
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
