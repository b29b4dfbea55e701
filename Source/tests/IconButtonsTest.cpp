// Icon buttons: the plain text button without an icon, the alert dot and its cut-out, recolouring,
// the scale and index guards, the empty multi-icon button, the vector button's toggle colours and
// the configuration click. Renders are probed offscreen; real clicks go through a window's peer.

#include "Source/graphics/look_and_feel/IconButtons.h"
#include "Source/graphics/look_and_feel/CommonWidgets.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/juce_tests/SynthesisedMouse.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{
using Sarvik::testing::argbAt;
using Sarvik::testing::render;

// Exercises three icon-carrying buttons by drawing them into images and comparing single pixels
// with expected colours, and by sending them mouse events and reading back counters. The helpers
// supply flat pictures, a flat body colour and a square path as input, then a tolerant colour
// comparison, a click-counting subclass and menu readers to judge the outcome. The drawing tests
// change one button step by step, so a later check relies on the state left by earlier ones. The
// mouse and menu tests run the same steps over rows that view each button through its different
// base classes. The last test sends its clicks through a desktop window and therefore needs a
// display.
juce::Image solid(int w, int h, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    // The temporary graphics context ends with this statement, so the drawing is finished before
    // the image is handed back.
    juce::Graphics(image).fillAll(colour);
    return image;
}

constexpr juce::uint32 body = 0xFF202020;
constexpr juce::uint32 white = 0xFFFFFFFF;

/** A body of one flat colour, with no outline that reaches the probed pixels. */
void flatBody(juce::TextButton& b)
{
    // Both the off and on colours are set, so a probe beside the icon reads the same body colour
    // whether or not the button is toggled.
    b.setColour(juce::TextButton::buttonColourId, juce::Colour(body));
    b.setColour(juce::TextButton::buttonOnColourId, juce::Colour(body));
    b.setColour(juce::ComboBox::outlineColourId, juce::Colour(body));
}

// Compares channel by channel, alpha included, with the tolerance inclusive: at the default of 8 a
// channel of 0x20 (32) accepts 24 to 40. The slack absorbs rounding in blending and scaling; the
// colours probed against each other in these tests lie much further apart than that in at least
// one channel.
bool near(juce::uint32 a, juce::uint32 b, int tolerance = 8)
{
    juce::Colour const x(a), y(b);
    return std::abs(x.getRed() - y.getRed()) <= tolerance && std::abs(x.getGreen() - y.getGreen()) <= tolerance
           && std::abs(x.getBlue() - y.getBlue()) <= tolerance && std::abs(x.getAlpha() - y.getAlpha()) <= tolerance;
}

juce::String hex(juce::uint32 v)
{
    return juce::String::toHexString(static_cast<juce::int64>(v));
}

/** One of the three buttons that counts its clicks, and its configuration menus instead of
    opening them. */
template <typename Button>
struct Counted : Button
{
    template <typename... Args>
    explicit Counted(Args&&... args) : Button(std::forward<Args>(args)...)
    {
        // The lambda holds the address of this object, so the counter is right only while the
        // object stays where it was built. The explicit this is needed because onClick comes from
        // a base that depends on the template parameter.
        this->onClick = [this] { ++clicks; };
    }
    // Replacing the popup with a counter keeps a modal menu from appearing in the middle of a
    // test, while still showing that the click handling decided to open one.
    void showConfigurationPopup() override { ++menus; }
    int clicks = 0, menus = 0;
};

/** Records the learn requests handed to it. */
struct LearnRecorder : MidiLearnListener
{
    void onMidiLearn(MidiLearnRequest const& request) override { requests.push_back(request); }
    std::vector<MidiLearnRequest> requests;
};

/** The texts of a menu's top-level items ("--" for a separator). */
std::vector<juce::String> itemTexts(juce::PopupMenu const& menu)
{
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        texts.push_back(it.getItem().isSeparator ? juce::String("--") : it.getItem().text);
    return texts;
}

/** Runs the action of the menu's item with that text; false when there is none. */
bool choose(juce::PopupMenu const& menu, juce::String const& text)
{
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

juce::Path square()
{
    juce::Path p;
    p.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
    return p;
}
} // namespace

TEST(IconButtons, IconButtonCases)
{
    // Without an icon: the plain text button, and with the dot only the dot is added.
    {
        IconButton named("plain");
        juce::TextButton plain("plain");
        // Both buttons get identical text, size and colours, so a differing pixel can only come
        // from the button's class. The list type is spelled out because the two pointers have
        // different types and the element type could not be deduced.
        for (juce::TextButton* b : std::initializer_list<juce::TextButton*>{&named, &plain})
        {
            b->setButtonText("Go");
            b->setSize(60, 24);
            flatBody(*b);
        }
        EXPECT_FLOAT_EQ(named.getIconScale(), 1.0f);
        EXPECT_FALSE(named.getIcon().isValid());
        juce::Image const a = render(named), b = render(plain);
        // Differences are counted over the full 60 × 24 area and asserted once, so a mismatch
        // gives one total instead of up to 1440 failures.
        int differing = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 60; ++x)
                differing += argbAt(a, x, y) != argbAt(b, x, y);
        EXPECT_EQ(differing, 0) << "drawn as the plain text button";
        named.setAlertVisible(true);
        // The dot's centre lies three quarters across and one quarter down: 60 × 0.75 = 45 and 24
        // × 0.25 = 6.
        EXPECT_TRUE(near(argbAt(render(named), 45, 6), 0xFFFF0000)) << "the dot without an icon";
    }

    // A 40 × 20 button with a white picture and the dot: diameter 5 at (30, 5), a transparent ring
    // out to diameter 7.5 cut from the picture.
    IconButton button(solid(40, 20, juce::Colour(white)), 1.0f, "alert");
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 40, 20)) << "sized by its picture";
    flatBody(button);
    // The text is cleared so that no glyph is drawn over the probed pixels.
    button.setButtonText({});
    // At scale 1 the picture covers the button completely, so white at the future dot centre shows
    // that neither dot nor ring is drawn yet.
    EXPECT_TRUE(near(argbAt(render(button), 30, 5), white)) << "no dot until shown";
    button.setAlertVisible(true);
    EXPECT_EQ(button.getAlertDotArea(), juce::Rectangle<float>(27.5f, 2.5f, 5.0f, 5.0f));
    {
        // Probed at four times the size: dot centre (120, 20), dot radius 10, ring out to 15.
        juce::Image const image = render(button, 4.0f);
        // The enlarged render gives the ring whole pixels to probe; at normal size it is only 1.25
        // pixels wide and would blur into its neighbours. The probe at 128 is 8 from the centre,
        // inside the radius of 10.
        EXPECT_TRUE(near(argbAt(image, 120, 20), 0xFFFF0000)) << hex(argbAt(image, 120, 20));
        EXPECT_TRUE(near(argbAt(image, 128, 20), 0xFFFF0000)) << "within the dot";
        // These points lie 12, 13, 12 and about 12.7 from the centre, between the dot's radius of
        // 10 and the ring's outer radius of 15. The body colour shows there because the cut-out
        // removes only the picture, not the button painted beneath it.
        for (auto const p : {juce::Point<int>(132, 20), juce::Point<int>(107, 20), juce::Point<int>(120, 32),
                             juce::Point<int>(111, 11)})
            EXPECT_TRUE(near(argbAt(image, p.x, p.y), body))
                << "ring cut out at " << p.toString() << ": " << hex(argbAt(image, p.x, p.y));
        // 18 from the centre, just past the ring, so the cut-out must not have spread further into
        // the picture.
        EXPECT_TRUE(near(argbAt(image, 138, 20), white)) << "picture beyond the ring";
        EXPECT_TRUE(near(argbAt(image, 40, 60), white));
        Sarvik::testing::writeSnapshot(button, "alert_red", 4.0f);
    }

    // Colour change while the dot is hidden: stored, shown with the dot.
    button.setAlertVisible(false);
    button.setAlertColor(juce::Colour(0xFF0060FF));
    EXPECT_EQ(button.getAlertColor(), juce::Colour(0xFF0060FF));
    EXPECT_TRUE(near(argbAt(render(button), 30, 5), white)) << "hidden dot stays hidden";
    button.setAlertVisible(true);
    EXPECT_TRUE(near(argbAt(render(button), 30, 5), 0xFF0060FF)) << "the new colour shows";
    button.setAlertVisible(false);

    // Recolouring paints the picture's opaque pixels in one colour; off again gives its own colours.
    button.setIconColorReplacement(true, juce::Colour(0xFF20C040));
    // The probe at (10, 10) is over 20 pixels from the dot's centre, so it reads the picture and
    // not the alert, which is blue by now. That is why the same point still serves once the dot is
    // shown.
    EXPECT_TRUE(near(argbAt(render(button), 10, 10), 0xFF20C040));
    button.setAlertVisible(true);
    EXPECT_TRUE(near(argbAt(render(button), 10, 10), 0xFF20C040)) << "recoloured under the dot's clip too";
    Sarvik::testing::writeSnapshot(button, "recoloured_with_blue_alert", 4.0f);
    button.setAlertVisible(false);
    // The same green is passed again with the flag off, so getting white back shows that the flag
    // decides and not the colour.
    button.setIconColorReplacement(false, juce::Colour(0xFF20C040));
    EXPECT_TRUE(near(argbAt(render(button), 10, 10), white));

    // Scale: negative values are ignored; the picture fills the centred area.
    button.setIconScalingFactor(-0.5f);
    EXPECT_FLOAT_EQ(button.getIconScale(), 1.0f);
    button.setIconScalingFactor(0.5f);
    // Half of 40 × 20 is 20 × 10; centring leaves (40 − 20) / 2 = 10 at the left and (20 − 10) / 2
    // = 5 at the top. The probe at x = 5 below therefore falls on the body.
    EXPECT_EQ(button.getIconArea(), juce::Rectangle<float>(10.0f, 5.0f, 20.0f, 10.0f));
    {
        juce::Image const image = render(button);
        EXPECT_TRUE(near(argbAt(image, 20, 10), white));
        EXPECT_TRUE(near(argbAt(image, 5, 10), body)) << "outside the scaled area";
    }
    // The two arguments are judged separately: a rejected scale does not reject the picture. The
    // new width of 10 tells it from the old one of 40, and the scale stays at the 0.5 set earlier.
    button.setIcon(solid(10, 10, juce::Colour(white)), -1.0f);
    EXPECT_FLOAT_EQ(button.getIconScale(), 0.5f) << "the icon changes, the negative scale is ignored";
    EXPECT_EQ(button.getIcon().getWidth(), 10);
}

TEST(IconButtons, MultiIconButtonCases)
{
    MultiIconButton button(0.5f, "routing");
    EXPECT_EQ(button.getActiveIcon(), -1);
    // With no icon there is nothing to take a size from, so one is set by hand. The first icon
    // added later overrides it with its own 40 × 40.
    button.setSize(20, 20);
    button.setBackgroundColors(juce::Colour(0xFF803020), juce::Colour(0xFF208030), 0.0f);
    // The inherited body colours become fully transparent, so the base button's own fill cannot
    // cover the background set above. The button is not toggled in this test, and the first of the
    // two background colours is the one that shows.
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId), juce::Colour(0x00000000));
    EXPECT_EQ(button.findColour(juce::TextButton::buttonOnColourId), juce::Colour(0x00000000));
    {
        juce::Image const image = render(button);
        EXPECT_TRUE(near(argbAt(image, 10, 10), 0xFF803020))
            << "only its background before any icon: " << hex(argbAt(image, 10, 10));
        Sarvik::testing::writeSnapshot(button, "empty", 4.0f);
    }

    button.addIcon(solid(40, 40, juce::Colour(white)));
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 40, 40)) << "sized by the first icon";
    // The first icon becomes active by itself, moving the index from -1 to 0; the icons added
    // after it do not take over.
    EXPECT_EQ(button.getActiveIcon(), 0);
    button.addIcon(solid(40, 40, juce::Colour(0xFF3050F0)));
    button.addIcon(solid(40, 40, juce::Colour(0xFFF0C020)));
    EXPECT_EQ(button.getBounds(), juce::Rectangle<int>(0, 0, 40, 40)) << "later icons keep the size";
    // With three icons the valid indices are 0 to 2. The list tries one past the end, the initial
    // "none" value, which cannot be set again, and one far out; each must leave the active icon
    // alone.
    for (int const index : {3, -1, 17})
    {
        button.setActiveIcon(index);
        EXPECT_EQ(button.getActiveIcon(), 0) << index;
    }
    {
        juce::Image const image = render(button);
        EXPECT_TRUE(near(argbAt(image, 20, 20), white));
        // At scale 0.5 the icon spans 10 to 30 of the 40 pixels, so x = 5 is background.
        EXPECT_TRUE(near(argbAt(image, 5, 20), 0xFF803020)) << "background outside the half-size icon";
    }
    button.setActiveIcon(2);
    EXPECT_TRUE(near(argbAt(render(button), 20, 20), 0xFFF0C020));
    Sarvik::testing::writeSnapshot(button, "third_icon", 4.0f);
    button.setIconScalingFactor(-1.0f);
    EXPECT_FLOAT_EQ(button.getIconScale(), 0.5f);
    button.setIconScalingFactor(1.0f);
    // At scale 0.5 this pixel was background, since the icon began at x = 10. Finding the icon's
    // colour at x = 3 proves the drawing follows the new scale and not just the getter.
    EXPECT_TRUE(near(argbAt(render(button), 3, 20), 0xFFF0C020)) << "the new scale from the next paint";
}

TEST(IconButtons, VectorIconButtonDrawsThePathInTheTextColourOfItsState)
{
    VectorIconButton button("menu");
    button.setButtonText({});
    EXPECT_TRUE(button.getClickingTogglesState());
    button.setSize(40, 20);
    flatBody(button);
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xFF20C040));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFC02040));
    EXPECT_TRUE(near(argbAt(render(button), 20, 10), body)) << "an empty path draws nothing";
    button.setIcon(square(), 0.5f);
    // The path keeps its proportions: the scaled area is 20 × 10, the square fits into it as 10 ×
    // 10, and centring puts it at x = 20 − 5 = 15, y = 10 − 5 = 5.
    EXPECT_EQ(button.getIconArea(), juce::Rectangle<float>(15.0f, 5.0f, 10.0f, 10.0f));
    EXPECT_EQ(button.getPlacedIcon().getBounds(), juce::Rectangle<float>(15.0f, 5.0f, 10.0f, 10.0f));
    EXPECT_TRUE(near(argbAt(render(button), 20, 10), 0xFFC02040)) << "off colour";
    Sarvik::testing::writeSnapshot(button, "off", 4.0f);
    // Sets the state without notifying listeners, so the colour change checked next depends on the
    // state alone and not on a click.
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_TRUE(near(argbAt(render(button), 20, 10), 0xFF20C040)) << "on colour";
    Sarvik::testing::writeSnapshot(button, "on", 4.0f);
    button.setIconScalingFactor(-2.0f);
    EXPECT_FLOAT_EQ(button.getIconScale(), 0.5f);
    // At scale 0.5 the square starts at x = 15, so 12 is still body. A larger scale such as 1
    // would make it span 10 to 30 and cover this pixel.
    EXPECT_TRUE(near(argbAt(render(button), 12, 10), body));
}

namespace
{
/** The three buttons, 30 × 30, each counting its clicks and menus. */
struct ThreeButtons
{
    // The other two buttons take their 30 × 30 size from their pictures. A path gives no size, so
    // the vector button needs an explicit one for the probes at (15, 15) to fall inside it.
    ThreeButtons()
    {
        multi.addIcon(solid(30, 30, juce::Colour(white)));
        vector.setSize(30, 30);
        vector.setIcon(square(), 1.0f);
    }

    // One button seen from several sides: as a component for events and state, as a control for
    // its menu, and through its two counters. The pointers are borrowed, so a row must not outlive
    // the ThreeButtons it came from.
    struct Row
    {
        juce::TextButton* button;
        MidiConfigurableControl* control;
        int* clicks;
        int* menus;
    };
    std::vector<Row> rows()
    {
        return {{&icon, &icon, &icon.clicks, &icon.menus},
                {&multi, &multi, &multi.clicks, &multi.menus},
                {&vector, &vector, &vector.clicks, &vector.menus}};
    }

    Counted<IconButton> icon{solid(30, 30, juce::Colour(white)), 1.0f, "icon"};
    Counted<MultiIconButton> multi{1.0f, "multi"};
    Counted<VectorIconButton> vector{"vector"};
};

auto const rightButton = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
auto const rightWithCtrl =
    juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier);
} // namespace

TEST(IconButtons, ConfigurationClickOpensTheMenuAndNeitherPressesNorToggles)
{
    ThreeButtons three;
    LearnRecorder learner;
    for (auto const& row : three.rows())
    {
        // This fills the menu with the learn items. With an empty menu a plain right click would
        // count as an ordinary press and the expectations below would be reversed.
        row.control->setMidiLearn(&learner, {}, nullptr);
        juce::Component& target = *row.button;
        // A JUCE button reports itself as down only while it is visible. Without this the "not
        // pressed" check would pass for the wrong reason and the later isDown check would fail.
        target.setVisible(true);
        SCOPED_TRACE(row.button->getName());
        // The handlers are called through the Component reference because juce::Button declares
        // them protected, while they are public in Component.
        target.mouseDown(Tavrel::testing::mouseAt(target, 15, 15, rightButton, 1));
        EXPECT_FALSE(row.button->isDown()) << "not pressed";
        // A small drag between press and release must neither press the button nor keep the menu
        // from opening.
        target.mouseDrag(Tavrel::testing::mouseAt(target, 16, 15, rightButton, 1));
        target.mouseUp(Tavrel::testing::mouseAt(target, 16, 15, rightButton, 1));
        EXPECT_EQ(*row.menus, 1) << "the menu opens on release";
        EXPECT_EQ(*row.clicks, 0);
        EXPECT_FALSE(row.button->getToggleState());
        // Right button with a key is not a configuration click: it reaches the button.
        target.mouseDown(Tavrel::testing::mouseAt(target, 15, 15, rightWithCtrl, 1));
        EXPECT_TRUE(row.button->isDown());
        target.mouseUp(Tavrel::testing::mouseAt(target, 15, 15, rightWithCtrl, 1));
        // The counters carry on from the first click, so a value still at 1 means that no second
        // menu was opened.
        EXPECT_EQ(*row.menus, 1);
        EXPECT_EQ(*row.clicks, 1);
    }
    EXPECT_TRUE(learner.requests.empty()) << "opening the menu asks for no learn";
}

TEST(IconButtons, APlainRightClickWithAnEmptyMenuReachesTheButton)
{
    // Nothing in the menu: the right click is the button's, a press and a click (and the vector
    // button's toggle), as for a plain text button.
    ThreeButtons three;
    for (auto const& row : three.rows())
    {
        juce::Component& target = *row.button;
        target.setVisible(true);
        SCOPED_TRACE(row.button->getName());
        // This is the precondition of the test: without a setMidiLearn call the menu has no items,
        // and that alone sends the right click on to the button.
        ASSERT_EQ(row.control->getConfigurationMenu().getNumItems(), 0);
        bool const toggledBefore = row.button->getToggleState();
        target.mouseDown(Tavrel::testing::mouseAt(target, 15, 15, rightButton, 1));
        EXPECT_TRUE(row.button->isDown()) << "pressed";
        target.mouseUp(Tavrel::testing::mouseAt(target, 15, 15, rightButton, 1));
        EXPECT_FALSE(row.button->isDown());
        EXPECT_EQ(*row.clicks, 1);
        EXPECT_EQ(*row.menus, 0);
        // The inequality acts as an exclusive or: the state flips only where clicking toggles. For
        // the vector button true != false gives true; for the other two false != false gives
        // false.
        EXPECT_EQ(row.button->getToggleState(), row.button->getClickingTogglesState() != toggledBefore);
    }
}

TEST(IconButtons, EveryIconButtonIsLearnable)
{
    ThreeButtons three;
    LearnRecorder learner;
    // Goes up by one per row, giving 263, 264 and 265, so a request that carried another button's
    // data would be noticed.
    int target = 263;
    for (auto const& row : three.rows())
    {
        SCOPED_TRACE(row.button->getName());
        // Added before the learn setup purely so that its absence from the list below shows that
        // the setup clears earlier items.
        row.control->addConfigurationMenuItem("Gone", {});
        MidiLearnRequest::Data data;
        data.parameterIndex = target;
        data.min = 0.25f;
        data.max = 0.75f;
        row.control->setMidiLearn(&learner, data, nullptr);
        row.control->addConfigurationMenuItem("Own item", {});
        juce::PopupMenu const& menu = row.control->getConfigurationMenu();
        EXPECT_EQ(itemTexts(menu),
                  (std::vector<juce::String>{"MIDI Learn - Preset", "MIDI Learn - Global", "--", "Own item"}))
            << "the learn items replace what came before; later items follow them";
        EXPECT_TRUE(row.control->shouldShowConfigurationPopup(rightButton));
        EXPECT_FALSE(row.control->shouldShowConfigurationPopup(rightWithCtrl));

        // The recorder is shared by the three rows, so the growth is measured from here and not
        // from zero.
        std::size_t const before = learner.requests.size();
        ASSERT_TRUE(choose(menu, "MIDI Learn - Global"));
        // Must stop the test on failure, since back() on an empty vector is undefined.
        ASSERT_EQ(learner.requests.size(), before + 1);
        MidiLearnRequest const& request = learner.requests.back();
        EXPECT_EQ(request.type, 1);
        EXPECT_EQ(request.data.parameterIndex, target);
        EXPECT_FLOAT_EQ(request.data.min, 0.25f);
        EXPECT_FLOAT_EQ(request.data.max, 0.75f);
        ASSERT_TRUE(choose(menu, "MIDI Learn - Preset"));
        // The previous request had type 1, so reading 0 here also proves that a new request was
        // recorded.
        EXPECT_EQ(learner.requests.back().type, 0);
        ++target;
    }

    // The ready-made buttons built on them are learnable too.
    ButtonClose close;
    ButtonMenu menuButton;
    // The casts give both pointers one common type for the list. The dynamic_cast then looks
    // sideways from Button to the control base at run time, and gives null if the object does not
    // have it.
    for (juce::Button* button : {static_cast<juce::Button*>(&close), static_cast<juce::Button*>(&menuButton)})
        EXPECT_NE(dynamic_cast<MidiConfigurableControl*>(button), nullptr) << button->getName();
}

TEST(IconButtons, ClickedVectorButtonFlipsAndIsRedrawnInTheOtherColour)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run -a)";
    Counted<VectorIconButton> button("toggle");
    button.setButtonText({});
    button.setSize(40, 20);
    flatBody(button);
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xFF20C040));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xFFC02040));
    button.setIcon(square(), 0.5f);
    LearnRecorder learner;
    // Needed so that the right click further down opens the menu; the same click is repeated later
    // with the menu emptied.
    button.setMidiLearn(&learner, {}, nullptr);
    auto& counts = button;
    button.addToDesktop(0);
    button.setVisible(true);
    // The peer exists only once the component is on the desktop, so this must come after
    // addToDesktop.
    juce::ComponentPeer* const peer = button.getPeer();
    ASSERT_NE(peer, nullptr);
    // One click is three events at the button's centre: a move with nothing held, the press 10 ms
    // later and the release 10 ms after that. JUCE derives press and release from the change in
    // held buttons between events, so the first and last entries must carry none, which also
    // leaves the mouse released for the next call.
    auto click = [&](juce::ModifierKeys pressed) {
        auto const t = juce::Time::currentTimeMillis();
        juce::Point<float> const at(20.0f, 10.0f);
        for (auto [mods, dt] :
             {std::pair{juce::ModifierKeys(), 0}, std::pair{pressed, 10}, std::pair{juce::ModifierKeys(), 20}})
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   t + dt);
    };
    click(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(counts.clicks, 1);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(near(argbAt(render(button), 20, 10), 0xFF20C040));
    // The menu is filled, so only the menu counter moves; the click count stays at 1 and the
    // toggle stays on.
    click(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(counts.menus, 1);
    EXPECT_EQ(counts.clicks, 1) << "a configuration click through the window does not press";
    EXPECT_TRUE(button.getToggleState());
    click(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(button.getToggleState());
    EXPECT_TRUE(near(argbAt(render(button), 20, 10), 0xFFC02040));
    // With nothing in the menu the same right click through the window presses and toggles.
    button.resetConfigurationMenu(false);
    click(juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(counts.menus, 1);
    EXPECT_EQ(counts.clicks, 3);
    EXPECT_TRUE(button.getToggleState());
    // This ends the window and with it the peer held above, so the click lambda must not be used
    // afterwards.
    button.removeFromDesktop();
}

int main(int argc, char** argv)
{
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
