// The common widgets: the menu item's layout, ideal size, painting and button clicks, the icon
// buttons' picture areas, the turned up and down buttons, the dimmer, and buttons without their
// pictures. Renders are probed offscreen; clicks go through a window's peer (run under a display).

#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/graphics/resources/BinaryResources.h"
#include "Source/tests/support/Snapshots.h"
#include "tavrel_core/tests/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
juce::File const generatedArchives(SARVIK_RESOURCE_ARCHIVE_DIR);

/** A temporary XDG data home with the generated main archive installed, set before anything asks
    for the plug-in's folders. */
TavrelTest::ScratchFolder const dataHomeFolder("sarvik_widgets_test_"); // removed when the program ends
// Runs during static initialisation, after dataHomeFolder because objects in one source file are
// built in order of definition. The environment variable is therefore in place before main and
// before a test can ask for a folder. Moving this above dataHomeFolder would read an object that
// is not built yet.
juce::File const dataHome = [] {
    // Plain library calls only: JUCE is not initialised yet.
    std::string const pattern = dataHomeFolder.path();
    // No test is running yet, so no assertion could report the failure. Carrying on with an empty
    // path would make the folders below relative to the working directory.
    if (pattern.empty())
        std::abort();
    std::filesystem::path const resources =
        std::filesystem::path(pattern) / "Velmora" / "Brevanti Lumo OD" / "Resources";
    // These overloads throw on failure, and an exception that leaves a static initialiser ends the
    // program. A missing archive therefore stops the run before the first test.
    std::filesystem::create_directories(resources);
    std::filesystem::copy_file(std::string(SARVIK_RESOURCE_ARCHIVE_DIR) + "/Brevanti Lumo OD.rsc",
                               resources / "Brevanti Lumo OD.rsc", std::filesystem::copy_options::overwrite_existing);
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    return juce::File(pattern);
}();

::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new SarvikTestSupport::JuceEnvironment);

/** Menu colours with distinct, opaque values, so probes can tell them apart. */
struct ProbeLook : juce::LookAndFeel_V4
{
    static constexpr juce::uint32 background = 0xff102030;
    static constexpr juce::uint32 highlightedBackground = 0xff405060;
    static constexpr juce::uint32 text = 0xffe0c000;
    static constexpr juce::uint32 highlightedText = 0xff00e0ff;
    ProbeLook()
    {
        setColour(juce::PopupMenu::backgroundColourId, juce::Colour(background));
        setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(highlightedBackground));
        setColour(juce::PopupMenu::textColourId, juce::Colour(text));
        setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(highlightedText));
    }
};

// Paints the component and its children into a fresh image of the component's own size. The image
// starts out cleared, so a pixel with alpha 0 is one that nothing painted, which the tests use to
// prove that an area stays empty.
juce::Image renderOpaque(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    // The second argument makes JUCE ignore the component's own alpha level, so probes read the
    // colours as they were painted.
    c.paintEntireComponent(g, true);
    return image;
}

/** The item's dot centre: 300 × 28 gives an inner area 26 high, a 20-pixel icon square at x 6, a
    circle of radius 10 at (10, 13) scaled by 0.3 about (16, 14). */
juce::Point<int> const dotCentre{14, 13};
} // namespace

TEST(CommonWidgets, MenuItemLayoutIdealSizeAndTickDots)
{
    ProbeLook look;
    PopupMenuEditableAndRemovableItem item("Crunch Lead");
    item.setLookAndFeel(&look);
    item.setSize(300, 28);
    // At 300 × 28 the remove button spans x 272 to 296 and the rename button 244 to 268, which
    // leaves 4 pixels to the right of each. Both are 24 high with 2 pixels above and below.
    EXPECT_EQ(item.getLabel().getBounds(), juce::Rectangle<int>(20, 0, 232, 28));
    EXPECT_EQ(item.getRemoveButton().getBounds(), juce::Rectangle<int>(272, 2, 24, 24));
    EXPECT_EQ(item.getRenameButton().getBounds(), juce::Rectangle<int>(244, 2, 24, 24));
    EXPECT_EQ(item.getLabel().getText(), juce::String("Crunch Lead"));
    // Both flags start as the opposite of what is expected, so the checks fail if the call leaves
    // either one untouched. Clicks pass through the label itself but could still reach a child of
    // it.
    bool labelClicks = true, labelChildClicks = false;
    item.getLabel().getInterceptsMouseClicks(labelClicks, labelChildClicks);
    EXPECT_FALSE(labelClicks);
    EXPECT_TRUE(labelChildClicks);
    EXPECT_TRUE(item.getRemoveButton().isVisible());
    EXPECT_TRUE(item.getRenameButton().isVisible());
    EXPECT_FALSE(item.isTicked);

    item.setRemoveButtonVisible(false);
    item.setRenameButtonVisible(false);
    // JUCE calls resized() only when the size really changes. Going to 301 and back makes the
    // layout run again with the buttons hidden; setting 300 alone would leave the old bounds and
    // prove nothing.
    item.setSize(301, 28);
    item.setSize(300, 28);
    EXPECT_EQ(item.getLabel().getBounds(), juce::Rectangle<int>(20, 0, 232, 28))
        << "hidden buttons keep the label's bounds";
    item.setRemoveButtonVisible(true);
    item.setRenameButtonVisible(true);

    int shortWidth = 0, shortHeight = 0, longWidth = 0, longHeight = 0;
    item.getIdealSize(shortWidth, shortHeight);
    PopupMenuEditableAndRemovableItem longItem("A much longer preset name than the other one");
    // Both items use the same look, so the difference in ideal width comes from the text alone.
    longItem.setLookAndFeel(&look);
    longItem.getIdealSize(longWidth, longHeight);
    EXPECT_EQ(shortHeight, 28);
    EXPECT_EQ(longHeight, 28);
    EXPECT_GT(longWidth, shortWidth);
    EXPECT_GT(shortWidth, 76);

    struct Case
    {
        char const* what;
        bool ticked;
        bool highlighted;
        bool enabled;
        juce::uint32 band; // at (150, 14), left of the buttons, where the label draws nothing
        juce::uint32 dot;  // at the dot's centre
        int dotAlpha;
    };
    // A dot value equal to the band means that no dot is drawn. When one is drawn, its colour
    // follows the highlight: text when plain, highlightedText when highlighted. A dot value of 0
    // marks the disabled case, whose blended colour is worked out in the loop.
    Case const cases[] = {
        {"unticked", false, false, true, ProbeLook::background, ProbeLook::background, 255},
        {"unticked highlighted", false, true, true, ProbeLook::highlightedBackground, ProbeLook::highlightedBackground,
         255},
        {"ticked", true, false, true, ProbeLook::background, ProbeLook::text, 255},
        {"ticked highlighted", true, true, true, ProbeLook::highlightedBackground, ProbeLook::highlightedText, 255},
        {"ticked disabled", true, false, false, ProbeLook::background, 0, 128},
    };
    // With the text gone, no glyph can land on the probed pixels, so they show just the band and
    // the dot.
    item.getLabel().setText({}, juce::dontSendNotification);
    for (Case const& c : cases)
    {
        // Plain assignment is enough here, because renderOpaque paints the whole item anew and
        // does not depend on a repaint request.
        item.isTicked = c.ticked;
        item.setHighlighted(c.highlighted);
        item.setEnabled(c.enabled);
        juce::Image const image = renderOpaque(item);
        EXPECT_EQ(image.getPixelAt(150, 14).getARGB(), c.band) << c.what;
        EXPECT_EQ(image.getPixelAt(150, 0).getAlpha(), 0) << c.what << ": the top line stays unpainted";
        // Scaling the circle's centre (10, 13) by 0.3 about (16, 14) gives x = 16 - 6 × 0.3 = 14.2
        // and y = 14 - 0.3 = 13.7, which lies in pixel (14, 13). The radius shrinks from 10 to 3,
        // so the dot ends near x 17 and the later probe at x 26 is well clear of it.
        juce::Colour const dot = image.getPixelAt(dotCentre.x, dotCentre.y);
        if (c.dot != 0)
        {
            EXPECT_EQ(dot.getARGB(), c.dot) << c.what;
        }
        else
        {
            // Half the text colour's alpha over the background band.
            juce::Colour const expected = juce::Colour(ProbeLook::background)
                                              .overlaidWith(juce::Colour(ProbeLook::text).withMultipliedAlpha(0.5f));
            // Background (16, 32, 48) under half of text (224, 192, 0) comes to about (120, 112,
            // 24). The tolerance of 2 allows for rounding in the renderer's blending.
            EXPECT_NEAR(dot.getRed(), expected.getRed(), 2) << c.what;
            EXPECT_NEAR(dot.getGreen(), expected.getGreen(), 2) << c.what;
            EXPECT_NEAR(dot.getBlue(), expected.getBlue(), 2) << c.what;
        }
        // The dot is small: 12 pixels to its right the band shows again.
        EXPECT_EQ(image.getPixelAt(dotCentre.x + 12, dotCentre.y).getARGB(),
                  c.highlighted && c.enabled
                      ? ProbeLook::highlightedBackground
                      : (c.highlighted ? ProbeLook::highlightedBackground : ProbeLook::background))
            << c.what;
        (void)c.dotAlpha;
    }
    // setLookAndFeel does not take ownership. The look is declared before both items and so
    // outlives them; detaching it here keeps that from depending on the order of the declarations.
    item.setLookAndFeel(nullptr);
    longItem.setLookAndFeel(nullptr);
}

TEST(CommonWidgets, VectorButtonsFitTheirIconsIntoACentredSquare)
{
    struct Case
    {
        char const* what;
        // A factory rather than a button, since JUCE components cannot be copied into the table.
        // The loop builds a new one for each case.
        std::function<std::unique_ptr<VectorIconButton>()> make;
        int w, h;
        juce::Rectangle<float> square;
        float scale;
    };
    // The square's side is the shorter side of the button times the scale, and it is centred both
    // ways. For the menu button at 40 × 20 the side is 20 × 0.65 = 13, so x = (40 - 13) / 2 = 13.5
    // and y = (20 - 13) / 2 = 3.5. For 100 × 60 the side is 39, at (30.5, 10.5).
    Case const cases[] = {
        {"delete 40 x 40", [] { return std::make_unique<ButtonDelete>(); }, 40, 40, {6.0f, 6.0f, 28.0f, 28.0f}, 0.7f},
        {"menu 40 x 20", [] { return std::make_unique<ButtonMenu>(); }, 40, 20, {13.5f, 3.5f, 13.0f, 13.0f}, 0.65f},
        {"rename 24 x 24", [] { return std::make_unique<ButtonRename>(); }, 24, 24, {4.2f, 4.2f, 15.6f, 15.6f}, 0.65f},
        {"publisher 100 x 60",
         [] { return std::make_unique<ButtonPublisherLogo>(); },
         100,
         60,
         {30.5f, 10.5f, 39.0f, 39.0f},
         0.65f},
    };
    for (Case const& c : cases)
    {
        auto button = c.make();
        // The size has to be set before the icon area is read, because the area is derived from
        // it.
        button->setSize(c.w, c.h);
        EXPECT_TRUE(button->getButtonText().isEmpty()) << c.what;
        EXPECT_FLOAT_EQ(button->getIconScale(), c.scale) << c.what;
        juce::Rectangle<float> const square = button->getIconArea();
        EXPECT_NEAR(square.getX(), c.square.getX(), 1e-3) << c.what;
        EXPECT_NEAR(square.getY(), c.square.getY(), 1e-3) << c.what;
        EXPECT_NEAR(square.getWidth(), c.square.getWidth(), 1e-3) << c.what;
        EXPECT_NEAR(square.getHeight(), c.square.getHeight(), 1e-3) << c.what;
        // Fitted with its proportions: inside the square, touching two opposite sides, centred.
        juce::Rectangle<float> const placed = button->getPlacedIcon().getBounds();
        // The small expansion absorbs float rounding, as an icon that touches the sides may
        // overshoot by a tiny fraction.
        EXPECT_TRUE(square.expanded(0.01f).contains(placed)) << c.what;
        // One dimension fills the square and the other follows from the proportions. The bin,
        // about 558 × 628, is limited by its height: in a square of 28 it is about 24.9 wide. The
        // bars, 638 × 420, are limited by their width instead.
        EXPECT_TRUE(std::abs(placed.getWidth() - square.getWidth()) < 0.01f
                    || std::abs(placed.getHeight() - square.getHeight()) < 0.01f)
            << c.what;
        EXPECT_NEAR(placed.getCentreX(), square.getCentreX(), 0.01f) << c.what;
        EXPECT_NEAR(placed.getCentreY(), square.getCentreY(), 0.01f) << c.what;
    }

    // The bin's and the bars' proportions.
    juce::Rectangle<float> const bin = Icons::getDeleteIcon().getBounds();
    EXPECT_NEAR(bin.getWidth(), 558.0f, 1.0f);
    EXPECT_NEAR(bin.getHeight(), 628.0f, 1.5f);
    juce::Rectangle<float> const bars = Icons::getMenuIcon().getBounds();
    EXPECT_NEAR(bars.getWidth(), 638.0f, 0.01f);
    EXPECT_NEAR(bars.getHeight(), 2.0f * 195.0f + 30.0f, 0.01f);
    juce::Rectangle<float> const pencil = Icons::getRenameIcon().getBounds();
    EXPECT_NEAR(pencil.getWidth(), pencil.getHeight(), 1.0f) << "on the square's diagonal";

    // Painted in the text colour of the toggle state, nothing outside the square.
    ButtonDelete big;
    big.setSize(400, 400);
    // Clearing the body and outline colours leaves the icon as the only thing that paints, so
    // alpha 0 in the hollow and around the bin is a meaningful check. The "on" body colour is
    // cleared too because the button is toggled further down.
    for (int id : {int(juce::TextButton::buttonColourId), int(juce::TextButton::buttonOnColourId),
                   int(juce::ComboBox::outlineColourId)})
        big.setColour(id, juce::Colours::transparentBlack);
    big.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffff0000));
    big.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff00ff00));
    // The square is (60, 60, 280, 280); the bin's left wall lies 93 to 107 pixels from the left.
    juce::Image const off = renderOpaque(big);
    EXPECT_EQ(off.getPixelAt(100, 200).getARGB(), 0xffff0000u) << "the body's left wall";
    EXPECT_EQ(off.getPixelAt(120, 200).getAlpha(), 0) << "the hollow";
    EXPECT_EQ(off.getPixelAt(200, 40).getAlpha(), 0) << "above the square";
    // The bin's height fills the 280 pixels, so its width is about 558 × 280 / 628 = 249 and its
    // left edge lies near x 76. Pixel 60 is inside the square but still outside the icon.
    EXPECT_EQ(off.getPixelAt(60, 200).getAlpha(), 0) << "left of the bin";
    big.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(renderOpaque(big).getPixelAt(100, 200).getARGB(), 0xff00ff00u);
}

TEST(CommonWidgets, ImageButtonsAndTheDimmer)
{
    ButtonClose close;
    ButtonNext next;
    ButtonPrev prev;
    ButtonUp up;
    ButtonDown down;
    juce::Image const icon = BinaryResources::getImage("IconNext.png");
    // An assertion that stops the test, since the size and pixel comparisons below would mean
    // nothing with a null image.
    ASSERT_TRUE(icon.isValid());
    EXPECT_EQ(next.getBounds(), juce::Rectangle<int>(0, 0, icon.getWidth(), icon.getHeight()))
        << "starts at its picture's size";
    // Compares the pixel data objects and not their contents: the button has to share the image
    // that the resources hand out, not hold a copy.
    EXPECT_EQ(next.getIcon().getPixelData(), icon.getPixelData());
    for (IconButton* b : std::initializer_list<IconButton*>{&close, &next, &prev, &up, &down})
    {
        EXPECT_FLOAT_EQ(b->getIconScale(), 0.75f);
        EXPECT_TRUE(b->getButtonText().isEmpty());
        // This also gives the comparisons after the loop their worth, because two null images
        // would have equal pixel data as well.
        EXPECT_TRUE(b->getIcon().isValid());
    }
    EXPECT_EQ(up.getIcon().getPixelData(), prev.getIcon().getPixelData());
    EXPECT_EQ(down.getIcon().getPixelData(), next.getIcon().getPixelData());
    next.setSize(64, 64);
    // 64 × 0.75 = 48, centred with (64 - 48) / 2 = 8 pixels on each side.
    EXPECT_EQ(next.getIconArea(), juce::Rectangle<float>(8.0f, 8.0f, 48.0f, 48.0f));

    // The up button's body is turned, its picture is not: drawn like the previous button's.
    for (juce::TextButton* b : std::initializer_list<juce::TextButton*>{&prev, &up})
    {
        // Equal sizes and transparent bodies and outlines remove the expected differences between
        // the two buttons, so a pixel that still differs must come from the picture.
        b->setSize(64, 32);
        b->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    }
    juce::Image const prevImage = renderOpaque(prev);
    juce::Image const upImage = renderOpaque(up);
    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            differing += prevImage.getPixelAt(x, y) != upImage.getPixelAt(x, y) ? 1 : 0;
    EXPECT_EQ(differing, 0) << "with a transparent body only the unturned picture shows";

    BackgroundDimmer dimmer;
    dimmer.setSize(20, 10);
    juce::Image const dimmed = renderOpaque(dimmer);
    // Half-transparent black over the cleared image keeps its own alpha, 128 of 255.
    EXPECT_EQ(dimmed.getPixelAt(3, 3).getAlpha(), 128);
    EXPECT_EQ(dimmed.getPixelAt(3, 3).getRed(), 0);
    // Starts false so that the check proves the call set it. The dimmer has to take clicks itself,
    // which keeps them from the components behind it.
    bool dimmerClicks = false, dimmerChildClicks = false;
    dimmer.getInterceptsMouseClicks(dimmerClicks, dimmerChildClicks);
    EXPECT_TRUE(dimmerClicks);
}

TEST(CommonWidgets, ButtonsWithoutTheirPicturesLayOutAndPaint)
{
    // A null image gives the button no size to start from, so it has to end up with empty bounds
    // and still paint once it is given a size.
    IconButton missing(juce::Image(), 0.75f, {});
    EXPECT_EQ(missing.getBounds(), juce::Rectangle<int>());
    juce::Image const empty = renderOpaque(missing);
    EXPECT_FALSE(empty.isValid() && empty.getWidth() > 0);
    missing.setSize(30, 20);
    EXPECT_TRUE(renderOpaque(missing).isValid());

    // An empty path has no bounds to scale from. Fitting it must still give an empty path, both at
    // zero size and at 10 × 10.
    VectorIconButton bare({});
    bare.setSize(0, 0);
    renderOpaque(bare);
    bare.setSize(10, 10);
    EXPECT_TRUE(bare.getPlacedIcon().isEmpty());
    renderOpaque(bare);

    PopupMenuEditableAndRemovableItem tiny("x");
    // Ticked so that the dot's geometry is worked out and painted at these sizes too.
    tiny.isTicked = true;
    for (auto const& size :
         {juce::Point<int>(0, 0), juce::Point<int>(1, 1), juce::Point<int>(3, 2), juce::Point<int>(10, 60)})
    {
        // The sizes are smaller than the 24-pixel buttons in at least one direction, which pushes
        // the layout towards negative widths and heights. No pixels are checked: the test passes
        // if layout and painting get through. The zero size goes through setSize alone.
        tiny.setSize(size.x, size.y);
        if (size.x > 0 && size.y > 0)
            renderOpaque(tiny);
    }
}

namespace
{
/** A window holding the item, with clicks delivered to its peer as the windowing system would. */
struct ItemWindow
{
    // Declared before the item, so the item is destroyed first and can leave its parent while that
    // still exists.
    juce::Component holder;
    PopupMenuEditableAndRemovableItem item{"Clean"};
    ItemWindow()
    {
        holder.setSize(300, 28);
        holder.addAndMakeVisible(item);
        item.setBounds(0, 0, 300, 28);
        // Creates the native window and with it the peer that clickAt needs; before this call
        // getPeer() returns null.
        holder.addToDesktop(0);
        holder.setVisible(true);
    }
    // Runs before the members are destroyed, so the native window is gone by the time the item is
    // taken apart.
    ~ItemWindow() { holder.removeFromDesktop(); }

    // Sends a move without buttons, a press and a release at one point, 10 ms apart. The move
    // comes first so that the component under the pointer is entered before it is pressed. The
    // item fills the holder from (0, 0), so the point is in the item's coordinates as well as the
    // window's.
    void clickAt(juce::Point<int> p)
    {
        juce::ComponentPeer* peer = holder.getPeer();
        // A fatal assertion returns from this function only. The calling test goes on, and its
        // counts then fail as well.
        ASSERT_NE(peer, nullptr);
        auto const t = juce::Time::currentTimeMillis();
        auto const position = p.toFloat();
        auto const none = juce::ModifierKeys();
        auto const left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, none,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, left,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               t + 10);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, none,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                               t + 20);
    }
};
} // namespace

TEST(CommonWidgets, CloseButtonWithAlertDotAndRecolouredPicture)
{
    // The stock close button in its states, with the application look: plain, with the alert dot,
    // recoloured in a state colour, and both.
    constexpr juce::uint32 state = 0xFFDB2727;
    // Counts exact matches only. Antialiased edge pixels are blended with what lies behind them
    // and are not counted, so the result is lower than the visible area of the colour.
    auto inkOf = [](juce::Image const& image, juce::uint32 colour) {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                count += image.getPixelAt(x, y).getARGB() == colour;
        return count;
    };
    ButtonClose button;
    button.setSize(64, 64);
    // A black body and outline keep the state colour out of the plain render, which gives the
    // count a baseline of zero.
    button.setColour(juce::TextButton::buttonColourId, juce::Colours::black);
    button.setColour(juce::ComboBox::outlineColourId, juce::Colours::black);
    juce::Image const plain = SarvikTestSupport::render(button);
    EXPECT_EQ(inkOf(plain, state), 0);
    SarvikTestSupport::writeSnapshot("CommonWidgets", "close_plain", plain);

    button.setAlertVisible(true);
    button.setAlertColor(juce::Colour(0xFFFF8000));
    juce::Image const alert = SarvikTestSupport::render(button);
    // The button is 64 × 64, so the dot's centre is at 64 × 0.75 = 48 and 64 × 0.25 = 16.
    EXPECT_EQ(alert.getPixelAt(48, 16).getARGB(), 0xFFFF8000u) << "the dot at (0.75, 0.25) of the size";
    SarvikTestSupport::writeSnapshot("CommonWidgets", "close_alert", alert);

    // The dot is hidden again so that the recoloured picture is measured on its own, with nothing
    // drawn over it.
    button.setAlertVisible(false);
    button.setIconColorReplacement(true, juce::Colour(state));
    juce::Image const recoloured = SarvikTestSupport::render(button);
    EXPECT_GT(inkOf(recoloured, state), 20) << "the picture's opaque pixels in the state colour";
    SarvikTestSupport::writeSnapshot("CommonWidgets", "close_recoloured", recoloured);
    // The colour replacement is still on, so this last render shows both effects together. It is
    // written out to be looked at; no pixels are checked.
    button.setAlertVisible(true);
    SarvikTestSupport::writeSnapshot("CommonWidgets", "close_recoloured_alert", SarvikTestSupport::render(button));
}

TEST(CommonWidgets, MenuItemButtonsCallTheirActionsWhenClicked)
{
    // Has to come before the window is built, because adding it to the desktop needs a display.
    // The skip returns from the test at once.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    ItemWindow window;
    int removed = 0, renamed = 0, mouseUps = 0;
    // Counts the releases that arrive at the item itself. It stays at zero throughout, since the
    // buttons are children and take the clicks that land on them.
    window.item.onMouseUp = [&](juce::MouseEvent const&) { ++mouseUps; };

    // Without actions set a click does nothing.
    window.clickAt({284, 14});
    window.clickAt({256, 14});
    EXPECT_EQ(mouseUps, 0) << "clicks on the buttons do not reach the item";

    window.item.onRemove = [&] { ++removed; };
    window.item.onRename = [&] { ++renamed; };
    // (284, 14) is the centre of the remove button, 272 + 12 and 2 + 12; (256, 14) is the centre
    // of the rename button, 244 + 12. The counts are read right after each click without running a
    // message loop, so the actions have to be called while the release is being handled.
    window.clickAt({284, 14});
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(renamed, 0);
    window.clickAt({256, 14});
    // The remove count must stay at 1 here, which shows that the two buttons do not share an
    // action.
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(renamed, 1);
    EXPECT_EQ(mouseUps, 0);
}

TEST(CommonWidgets, SnapshotOfTheCommonWidgets)
{
    juce::LookAndFeel_V4 look;
    juce::Component sheet;
    // Set on the sheet alone: children without a look of their own take their parent's.
    sheet.setLookAndFeel(&look);
    sheet.setSize(520, 260);
    // addAndMakeVisible does not take ownership, so the widgets live as locals. Being declared
    // after the sheet, they are destroyed before it and remove themselves from it.
    ButtonClose close;
    ButtonNext next;
    ButtonPrev prev;
    ButtonUp up;
    ButtonDown down;
    ButtonDelete del;
    ButtonRename rename;
    ButtonMenu menu;
    ButtonPublisherLogo logo;
    int x = 10;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&close, &next, &prev, &up, &down})
    {
        sheet.addAndMakeVisible(c);
        c->setBounds(x, 10, 48, 48);
        // 48 pixels of button and a gap of 10. Five buttons end at 10 + 4 × 58 + 48 = 290, clear
        // of the dimmer at 330.
        x += 58;
    }
    x = 10;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&del, &rename, &menu, &logo})
    {
        sheet.addAndMakeVisible(c);
        c->setBounds(x, 70, 48, 48);
        x += 58;
    }
    PopupMenuEditableAndRemovableItem plain("Balanced Start");
    PopupMenuEditableAndRemovableItem ticked("Crunch Lead");
    ticked.isTicked = true;
    // Combines the remaining states in one row: the dot on a highlighted band, with both buttons
    // hidden.
    PopupMenuEditableAndRemovableItem highlighted("Factory preset");
    highlighted.isTicked = true;
    highlighted.setHighlighted(true);
    highlighted.setRemoveButtonVisible(false);
    highlighted.setRenameButtonVisible(false);
    int y = 130;
    for (juce::Component* c : std::initializer_list<juce::Component*>{&plain, &ticked, &highlighted})
    {
        sheet.addAndMakeVisible(c);
        c->setBounds(10, y, 300, 28);
        y += 30;
    }
    BackgroundDimmer dimmer;
    // Stands beside the widgets, from x 330 to 510, while the menu items end at 310. It therefore
    // darkens bare sheet and hides none of the other pictures.
    sheet.addAndMakeVisible(dimmer);
    dimmer.setBounds(330, 10, 180, 240);
    juce::Image const image = SarvikTestSupport::render(sheet, 2.0f);
    // Checks that the picture could be written, not what it shows; judging the look is left to
    // whoever opens it.
    EXPECT_TRUE(SarvikTestSupport::writeSnapshot("CommonWidgets", "Sheet", image));
    sheet.setLookAndFeel(nullptr);
}
