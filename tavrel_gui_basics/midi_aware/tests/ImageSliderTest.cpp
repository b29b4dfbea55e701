// The image and centre-fill sliders, the MIDI-aware text button, the click-callback combo box and
// the menu trigger area, driven through synthesised mouse events with raw modifier flags; and a
// gallery of every control of the widget library's film-strip and slider family.

#include "tavrel_gui_basics/midi_aware/ImageSlider.h"
#include "tavrel_gui_basics/midi_aware/FilmStripControls.h"
#include "tavrel_gui_basics/midi_aware/SmallControls.h"
#include "tavrel_gui_basics/midi_aware/tests/MouseEvents.h"
#include "tavrel_gui_basics/midi_aware/tests/StripArt.h"
#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace MidiAwareTesting;

namespace
{
// Drives sliders, small controls and a menu area with synthesised mouse events, then checks their
// values, geometry and painted pixels. The largest test is a table in which each row builds a
// slider, acts on it and lists the expected bounds and pixel colours. Menu requests are mostly
// counted by subclasses, and the tests that open real pop-ups skip themselves without a display
// and pump the message loop while they wait. The last part lays out a gallery of controls, writes
// snapshots of it at two scales and reads the first row of knobs back from the render.
constexpr juce::uint32 thumbColour = 0xff2040ff;
constexpr juce::uint32 barColour = 0xffff3020;
// The rail and fill colours are the centre-fill slider's defaults, as the construction test
// confirms. If those defaults change, these constants and the pixel probes have to follow.
constexpr juce::uint32 railColour = 0xff555555;
constexpr juce::uint32 fillColour = 0xffffffff;

// Makes the application's look the JUCE default for as long as it lives. It has to be declared
// before the components that use it, so that it is removed after they are gone.
struct ApplicationLook
{
    ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(&SarvikLookAndFeel::getInstance()); }
    ~ApplicationLook() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
};

bool hasDisplay()
{
    // JUCE reports no primary display on a machine without a screen, and a real pop-up window
    // cannot be tested there.
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Runs the message loop in slices of 5 ms until the condition holds, for about one second at most
// (200 × 5 ms). The condition is evaluated once more for the result, so it has to stay true when
// asked twice. A condition that is constantly false turns the call into a plain wait of about a
// second.
template <typename Condition>
bool pumpUntil(Condition condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return condition();
}

juce::Image solidThumb(int w, int h)
{
    // A software image keeps its pixels in ordinary memory. One opaque colour lets the probes
    // compare exact values wherever they hit the thumb.
    juce::Image image(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    image.clear(image.getBounds(), juce::Colour(thumbColour));
    return image;
}

// Replaces the configuration pop-up with a counter, so that a test can tell a menu request from a
// click that went elsewhere.
template <typename Base>
struct Counting : Base
{
    using Base::Base;
    int menusShown = 0;
    void showConfigurationPopup() override { ++menusShown; }
};

/** A control and the value label it may own, as the view that holds them. */
struct Holder : juce::Component
{
    std::unique_ptr<juce::Slider> slider;
    std::unique_ptr<KnobListeningValueLabel> label;
};
} // namespace

//======================================================================================================
TEST(ImageSlider, ConstructionDefaults)
{
    // The thumb sets the size across the track and the second argument sets the length, so a 60 ×
    // 40 thumb gives 60 × 300 when vertical and 300 × 40 when horizontal.
    ImageSlider v(solidThumb(60, 40), 300, juce::Slider::LinearVertical, "band");
    EXPECT_EQ(v.getName(), "band");
    EXPECT_EQ(v.getWidth(), 60);
    EXPECT_EQ(v.getHeight(), 300);
    EXPECT_EQ(v.getMinimum(), 0.0);
    EXPECT_EQ(v.getMaximum(), 1.0);
    EXPECT_EQ(v.getInterval(), 0.0);
    EXPECT_EQ(v.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(v.getDoubleClickReturnValue(), 0.5);
    EXPECT_FALSE(v.getSliderSnapsToMousePosition());
    EXPECT_EQ(v.getFillColour(), juce::Colour(0x00000000));
    EXPECT_EQ(v.getFillScaleFactor(), 1.0f);
    ImageSlider h(solidThumb(60, 40), 300, juce::Slider::LinearHorizontal, "blend");
    EXPECT_EQ(h.getWidth(), 300);
    EXPECT_EQ(h.getHeight(), 40);
    ImageSlider other(solidThumb(60, 40), 200, juce::Slider::LinearBar, "bar");
    EXPECT_EQ(other.getWidth(), 60) << "every other style is vertical";
    EXPECT_EQ(other.getHeight(), 200);
    ImageSlider broken(juce::Image(), 200, juce::Slider::LinearVertical, "none");
    // The full value and an opaque fill would put a bar across the probed point (10, 100) if the
    // bar were drawn without a thumb.
    broken.setValue(1.0);
    broken.setFillColour(juce::Colour(barColour));
    // An explicit area, because without a thumb there is no picture to take a width from.
    broken.setBounds(0, 0, 20, 200);
    auto const image = Tavrel::gui::testing::render(broken);
    EXPECT_EQ(image.getPixelAt(10, 100).getAlpha(), 0) << "an invalid thumb paints nothing";

    CenterFillSlider c(CenterFillSlider::Orientation::horizontal, 100, 10, "width");
    EXPECT_EQ(c.getWidth(), 100);
    EXPECT_EQ(c.getHeight(), 10);
    // The style is vertical even for the horizontal orientation, which decides only how the fill
    // is laid out. Dragging goes up and down in both cases.
    EXPECT_EQ(c.getSliderStyle(), juce::Slider::LinearVertical);
    // An empty fill is the resting state here, whereas the image slider returns to its middle at
    // 0.5.
    EXPECT_EQ(c.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ(c.getRailColour(), juce::Colour(railColour));
    EXPECT_EQ(c.getFillColour(), juce::Colour(fillColour));
    CenterFillSlider cv(CenterFillSlider::Orientation::vertical, 100, 10, "depth");
    EXPECT_EQ(cv.getWidth(), 10);
    EXPECT_EQ(cv.getHeight(), 100);
}

TEST(ImageSlider, Cases)
{
    struct Probe
    {
        int x, y;
        // Zero serves as the marker for a transparent pixel, for which only the alpha is compared.
        juce::uint32 argb; // 0: nothing drawn
    };
    struct Case
    {
        char const* name;
        // A factory and not a finished slider, so each row gets a fresh one when its turn comes
        // and the table itself holds no components.
        std::function<std::unique_ptr<juce::Slider>()> build;
        std::function<void(juce::Slider&)> act;
        // Left empty, these two are not checked. An empty rectangle is different: it is an
        // expectation, namely that no fill is drawn.
        std::optional<juce::Rectangle<int>> thumb;  // ImageSlider only
        std::optional<juce::Rectangle<float>> fill; // CenterFillSlider only
        double value;                               // after act; NaN: not checked
        std::vector<Probe> probes;
    };
    // Returns a factory that remembers the bar's scale, so rows call it. The thumb travels 300 -
    // 40 = 260 pixels and its top is at (1 - value) × 260, which is 130 at 0.5. The bar runs from
    // the track's middle at y = 150 to the thumb's centre, so at value 1 it covers 20 to 150,
    // partly hidden by the thumb.
    auto vertical = [](float scale = 1.0f) {
        return [scale] {
            auto s = std::make_unique<ImageSlider>(solidThumb(60, 40), 300, juce::Slider::LinearVertical, "band");
            s->setFillColour(juce::Colour(barColour));
            s->setFillScaleFactor(scale);
            return std::unique_ptr<juce::Slider>(std::move(s));
        };
    };
    // This one is a factory already, so rows name it without calling it. The thumb's left edge is
    // at value × (300 - 60). At 0 its centre is at x = 30 and the bar runs from there to the
    // middle at 150, which is why x = 100 is coloured and x = 200 is empty.
    auto horizontal = [] {
        auto s = std::make_unique<ImageSlider>(solidThumb(60, 40), 300, juce::Slider::LinearHorizontal, "blend");
        s->setFillColour(juce::Colour(barColour));
        return std::unique_ptr<juce::Slider>(std::move(s));
    };
    // The fill grows from the centre in both directions: on a length of 100, value 0.5 covers 25
    // to 75 and value 0.7 covers 15 to 85.
    auto centre = [](CenterFillSlider::Orientation o) {
        return [o] { return std::unique_ptr<juce::Slider>(std::make_unique<CenterFillSlider>(o, 100, 10, "width")); };
    };
    auto at = [](double v) { return [v](juce::Slider& s) { s.setValue(v, juce::dontSendNotification); }; };
    // Each event repeats the position of the press, as a real drag does, because the slider
    // measures its movement from there. An image slider needs 250 pixels for its full range, so
    // 125 pixels up raise 0.25 to 0.75. The centre-fill slider needs 200, so 100 pixels raise 0.2
    // to 0.7.
    auto drag = [](double from, float x0, float y0, float dx, float dy) {
        return [=](juce::Slider& s) {
            s.setValue(from, juce::dontSendNotification);
            s.mouseDown(eventAt(s, x0, y0, left, 1, 0, {x0, y0}));
            s.mouseDrag(eventAt(s, x0 + dx, y0 + dy, left, 1, 20, {x0, y0}));
            s.mouseUp(eventAt(s, x0 + dx, y0 + dy, left, 1, 40, {x0, y0}));
        };
    };
    // Calls the double-click handler directly, without the presses that come before it in real
    // use, so the result depends on that handler alone.
    auto doubleClick = [](double from, int flags) {
        return [=](juce::Slider& s) {
            s.setValue(from, juce::dontSendNotification);
            s.mouseDoubleClick(eventAt(s, 5.0f, 5.0f, flags, 2, 0, {5.0f, 5.0f}));
        };
    };
    // A press and release without movement, so a changed value can only come from how the click
    // and its modifiers are treated. JUCE takes alt on its own as a shortcut for the double-click
    // value, whichever mouse button is used.
    auto press = [](double from, int flags) {
        return [=](juce::Slider& s) {
            s.setValue(from, juce::dontSendNotification);
            s.mouseDown(eventAt(s, 5.0f, 5.0f, flags, 1, 0, {5.0f, 5.0f}));
            s.mouseUp(eventAt(s, 5.0f, 5.0f, flags, 1, 30, {5.0f, 5.0f}));
        };
    };
    // NaN can mark a value as unchecked because the loop tests for it before comparing.
    double const unchecked = std::numeric_limits<double>::quiet_NaN();
    using O = CenterFillSlider::Orientation;

    // The probes sit just inside and just outside the edges they test. With the thumb at 130 to
    // 170, for example, y = 129 and 171 have to be empty. A bar scaled by 0.5 is 30 pixels wide on
    // the 60-pixel slider and covers x = 15 to 45, so 10 and 50 are empty. A NaN value is drawn
    // like 0, with the thumb at the bottom or the rail without a fill.
    std::vector<Case> const cases = {
        {"vertical at 0.5: thumb centred, bar too short to draw",
         vertical(),
         at(0.5),
         juce::Rectangle<int>(0, 130, 60, 40),
         {},
         0.5,
         {{30, 129, 0}, {30, 150, thumbColour}, {30, 171, 0}}},
        {"vertical at 1: thumb at the top, bar from the middle",
         vertical(),
         at(1.0),
         juce::Rectangle<int>(0, 0, 60, 40),
         {},
         1.0,
         {{30, 10, thumbColour}, {30, 100, barColour}, {1, 100, barColour}, {58, 100, barColour}, {30, 155, 0}}},
        {"vertical at 0: thumb at the bottom",
         vertical(),
         at(0.0),
         juce::Rectangle<int>(0, 260, 60, 40),
         {},
         0.0,
         {{30, 200, barColour}, {30, 140, 0}, {30, 290, thumbColour}}},
        {"vertical with half-width bar",
         vertical(0.5f),
         at(1.0),
         juce::Rectangle<int>(0, 0, 60, 40),
         {},
         1.0,
         {{30, 100, barColour}, {10, 100, 0}, {50, 100, 0}}},
        {"negative bar width draws no bar",
         vertical(-2.0f),
         at(1.0),
         juce::Rectangle<int>(0, 0, 60, 40),
         {},
         1.0,
         {{30, 100, 0}}},
        {"resized to 30 x 300: thumb 30 x 20",
         vertical(),
         [](juce::Slider& s) {
             // Half the thumb's own width, so the thumb shrinks in proportion from 60 × 40 to 30 ×
             // 20. The probe at x = 40 lies outside the narrower render, where JUCE reports a
             // transparent pixel.
             s.setSize(30, 300);
             s.setValue(1.0, juce::dontSendNotification);
         },
         juce::Rectangle<int>(0, 0, 30, 20),
         {},
         1.0,
         {{15, 10, thumbColour}, {15, 25, barColour}, {40, 10, 0}}},
        {"hidden fill",
         vertical(),
         [](juce::Slider& s) {
             // The factory returns the base class, so the cast is needed to reach the fill colour.
             // A transparent fill has to remove the bar and leave the thumb.
             dynamic_cast<ImageSlider&>(s).setFillColour(juce::Colour(0x00000000));
             s.setValue(1.0, juce::dontSendNotification);
         },
         juce::Rectangle<int>(0, 0, 60, 40),
         {},
         1.0,
         {{30, 100, 0}, {30, 10, thumbColour}}},
        {"non-finite value shows the low end",
         vertical(),
         at(std::numeric_limits<double>::quiet_NaN()),
         juce::Rectangle<int>(0, 260, 60, 40),
         {},
         unchecked,
         {{30, 290, thumbColour}}},
        {"horizontal at 0: thumb at the left, bar to its centre",
         horizontal,
         at(0.0),
         juce::Rectangle<int>(0, 0, 60, 40),
         {},
         0.0,
         {{10, 20, thumbColour}, {100, 20, barColour}, {100, 1, barColour}, {200, 20, 0}}},
        {"horizontal at 1: thumb at the right",
         horizontal,
         at(1.0),
         juce::Rectangle<int>(240, 0, 60, 40),
         {},
         1.0,
         {{290, 20, thumbColour}, {200, 20, barColour}, {100, 20, 0}}},
        {"vertical drag up 125 px: half the range",
         vertical(),
         drag(0.25, 30.0f, 150.0f, 0.0f, -125.0f),
         juce::Rectangle<int>(0, 65, 60, 40),
         {},
         0.75,
         {}},
        {"horizontal drag right 50 px", horizontal, drag(0.5, 150.0f, 20.0f, 50.0f, 0.0f), {}, {}, 0.7, {}},
        {"image slider double click returns to the middle", vertical(), doubleClick(0.9, left), {}, {}, 0.5, {}},
        {"double click with the right button is ignored", vertical(), doubleClick(0.9, right), {}, {}, 0.9, {}},
        {"alt click returns to the middle", vertical(), press(0.9, left | alt), {}, {}, 0.5, {}},
        {"right-command click without label is consumed",
         vertical(),
         press(0.9, right | command | alt),
         {},
         {},
         0.9,
         {}},
        {"right-alt click reaches the slider", vertical(), press(0.9, right | alt), {}, {}, 0.5, {}},

        {"centre fill horizontal at 0.5",
         centre(O::horizontal),
         at(0.5),
         {},
         juce::Rectangle<float>(25, 0, 50, 10),
         0.5,
         {{50, 5, fillColour}, {27, 5, fillColour}, {72, 5, fillColour}, {23, 5, railColour}, {77, 5, railColour}}},
        {"centre fill at 0: the rail only",
         centre(O::horizontal),
         at(0.0),
         {},
         juce::Rectangle<float>(),
         0.0,
         {{50, 5, railColour}, {0, 0, 0}}},
        {"centre fill at 1: the whole length",
         centre(O::horizontal),
         at(1.0),
         {},
         juce::Rectangle<float>(0, 0, 100, 10),
         1.0,
         {{5, 5, fillColour}, {95, 5, fillColour}}},
        {"centre fill vertical at 0.5",
         centre(O::vertical),
         at(0.5),
         {},
         juce::Rectangle<float>(0, 25, 10, 50),
         0.5,
         {{5, 50, fillColour}, {5, 20, railColour}}},
        {"centre fill non-finite value: the rail only",
         centre(O::horizontal),
         at(std::numeric_limits<double>::quiet_NaN()),
         {},
         juce::Rectangle<float>(),
         unchecked,
         {{50, 5, railColour}}},
        {"centre fill double click empties it",
         centre(O::horizontal),
         doubleClick(0.8, left),
         {},
         juce::Rectangle<float>(),
         0.0,
         {}},
        {"centre fill drag up 100 px raises by 0.5",
         centre(O::horizontal),
         drag(0.2, 50.0f, 5.0f, 0.0f, -100.0f),
         {},
         juce::Rectangle<float>(15, 0, 70, 10),
         0.7,
         {}},
        {"centre fill sideways drag does nothing",
         centre(O::horizontal),
         drag(0.2, 50.0f, 5.0f, 80.0f, 0.0f),
         {},
         {},
         0.2,
         {}},
        {"centre fill right-command click is consumed",
         centre(O::horizontal),
         press(0.6, right | command | alt),
         {},
         {},
         0.6,
         {}},
        {"centre fill right-alt click reaches the slider",
         centre(O::horizontal),
         press(0.6, right | alt),
         {},
         {},
         0.0,
         {}},
    };

    for (auto const& c : cases)
    {
        auto slider = c.build();
        c.act(*slider);
        if (!std::isnan(c.value))
        {
            // The tolerance absorbs rounding in the drag arithmetic, such as 0.5 + 50 / 250.
            EXPECT_NEAR(slider->getValue(), c.value, 1e-9) << c.name;
        }
        if (c.thumb)
        {
            // The cast is to a reference, so a row that gives thumb bounds for a centre-fill
            // slider throws instead of being passed over.
            EXPECT_EQ(dynamic_cast<ImageSlider&>(*slider).getThumbBounds(), *c.thumb) << c.name;
        }
        if (c.fill)
        {
            EXPECT_EQ(dynamic_cast<CenterFillSlider&>(*slider).getFillBounds(), *c.fill) << c.name;
        }
        // Rendered after the action, so the probes see its final state.
        auto const image = Tavrel::gui::testing::render(*slider);
        for (auto const& p : c.probes)
        {
            auto const pixel = image.getPixelAt(p.x, p.y);
            if (p.argb == 0)
                EXPECT_EQ(pixel.getAlpha(), 0) << c.name << " at " << p.x << "," << p.y;
            else
                EXPECT_EQ(pixel.getARGB(), p.argb) << c.name << " at " << p.x << "," << p.y;
        }
    }
}

TEST(ImageSlider, ValueEditorOpensOnRightClickWithCommand)
{
    // The command flag is macOS's raw 8: a Linux keyboard cannot produce this click, so only
    // synthesised events test it.
    struct Case
    {
        int flags;
        bool opens;
        int menus;
    };
    // The right button together with command opens the editor, whatever other keys are held, and
    // asks for no menu. The right button alone asks for the menu, and adding ctrl gives neither.
    // The left button with command does nothing either, so both parts of the combination are
    // needed.
    std::vector<Case> const cases = {
        {right | command, true, 0},
        {right | command | shift, true, 0},
        {right | command | alt | ctrl, true, 0},
        {right | ctrl, false, 0},
        {right, false, 1},
        {left | command, false, 0},
    };
    for (auto const& c : cases)
    {
        // Declared first, so the slider and the label are destroyed before the view that shows
        // them.
        juce::Component view;
        view.setSize(200, 320);
        Counting<ImageSlider> slider(solidThumb(60, 40), 300, juce::Slider::LinearVertical, "band");
        KnobListeningValueLabel label(nullptr);
        view.addAndMakeVisible(slider);
        // Added without being shown, so that its visibility after the click is proof that the
        // editor was opened.
        view.addChildComponent(label);
        // Without an item the plain right click would have no menu to ask for, and the row that
        // expects one request would fail.
        slider.addConfigurationMenuItem("Reset", [] {});
        // Maps the slider's 0 to 1 onto -12 to 12 with one decimal: 0.75 gives -12 + 0.75 × 24 =
        // 6.0, the text checked below.
        slider.attachValueLabel(&label,
                                KnobListeningValueLabel::Mapper(-12.0, 12.0, Tavrel::ScaleType::Linear, 1, "dB"));
        EXPECT_EQ(label.getBoundSlider(), &slider);
        slider.setValue(0.75);
        slider.mouseDown(eventAt(slider, 30.0f, 30.0f, c.flags, 1, 0, {30.0f, 30.0f}));
        slider.mouseUp(eventAt(slider, 30.0f, 30.0f, c.flags, 1, 30, {30.0f, 30.0f}));
        EXPECT_EQ(label.isBeingEdited(), c.opens) << c.flags;
        EXPECT_EQ(label.isVisible(), c.opens) << c.flags;
        EXPECT_EQ(slider.menusShown, c.menus) << c.flags;
        // Opening the editor or the menu must not move the slider, so the value is compared
        // exactly.
        EXPECT_EQ(slider.getValue(), 0.75) << c.flags;
        if (c.opens)
        {
            EXPECT_TRUE(label.getText().startsWith("6.0"))
                << label.getText() << ": the read-out shows the slider's value";
        }
        // Closes an editor that may still be open and discards its text, before the label and
        // slider are destroyed at the end of the row.
        label.hideEditor(true);
    }
    // Attaching no label is ignored.
    ImageSlider slider(solidThumb(60, 40), 300, juce::Slider::LinearVertical, "band");
    slider.attachValueLabel(nullptr, KnobListeningValueLabel::Mapper(0.0, 1.0, Tavrel::ScaleType::Linear, 2, ""));
    EXPECT_EQ(slider.getValueLabel(), nullptr);
}

//======================================================================================================
TEST(SmallControls, ConfigurationClickNeverReachesTheControl)
{
    // Declared ahead of both controls so that it is removed after they are destroyed.
    ApplicationLook look;
    Counting<TextButtonMidiAware> button("button");
    Counting<ComboBoxWithClickCallback> combo("combo");
    button.setBounds(0, 0, 80, 24);
    combo.setBounds(0, 0, 120, 24);
    int callbacks = 0;
    combo.clickCallback = [&] { ++callbacks; };
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    // The configuration menu takes the right click only when it has something to show.
    for (ConfigurableControl* c : std::initializer_list<ConfigurableControl*>{&button, &combo})
        c->addConfigurationMenuItem("Reset", [] {});
    click(button, right);
    click(combo, right);
    // JUCE opens a combo box's list through a posted message. Without this short run of the loop,
    // the callback count would be read before a wrongly opened list could have raised it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(button.menusShown, 1);
    EXPECT_EQ(combo.menusShown, 1);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(callbacks, 0) << "the list never opened";
    // The button must not be left looking pressed or hovered by a click that it never received.
    EXPECT_EQ(button.getState(), juce::Button::buttonNormal);
}

namespace
{
/** Notes the text of every menu item a pop-up window lays out. */
struct RecordingLook : juce::LookAndFeel_V4
{
    juce::StringArray laidOut;
    void getIdealPopupMenuItemSizeWithOptions(juce::String const& text, bool isSeparator, int standardHeight, int& w,
                                              int& h, juce::PopupMenu::Options const& options) override
    {
        // The text is noted first and the call then goes on to the base class, which has to fill
        // in the width and height or the menu would have no usable layout.
        laidOut.add(text);
        juce::LookAndFeel_V4::getIdealPopupMenuItemSizeWithOptions(text, isSeparator, standardHeight, w, h, options);
    }
};
} // namespace

TEST(SmallControls, ComboBoxListShowsWhatItsCallbackAdded)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Declared before the combo box because JUCE does not own a look it is given, so it has to
    // outlive its user.
    RecordingLook look;
    ComboBoxWithClickCallback combo("cabinet");
    combo.setLookAndFeel(&look);
    combo.setBounds(100, 100, 160, 24);
    // The list is a real window placed next to its owner, so the combo box needs a place on the
    // desktop too.
    combo.addToDesktop(0);
    combo.setVisible(true);
    // An item that the callback removes again. If it were laid out, the list would have been built
    // before the callback ran.
    combo.addItem("First", 1);
    int calls = 0;
    combo.clickCallback = [&] {
        ++calls;
        combo.clear(juce::dontSendNotification);
        combo.addItem("Cabinet A", 1000);
        combo.addItem("Cabinet B", 1001);
    };
    // The press alone is enough, since a combo box opens its list on mouse down.
    combo.mouseDown(eventAt(combo, 10.0f, 10.0f, left, 1, 0, {10.0f, 10.0f}));
    EXPECT_TRUE(pumpUntil([&] { return look.laidOut.contains("Cabinet B"); }));
    // One opening means one call; a second would rebuild the items while the list is on screen.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(look.laidOut.contains("Cabinet A"));
    EXPECT_FALSE(look.laidOut.contains("First"));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    // Dismissed menus close through the message loop. This wait of about a second lets their
    // windows go while the combo box and the look still exist.
    pumpUntil([] { return false; });
    combo.removeFromDesktop();
    // Detaches the look before either object goes out of scope.
    combo.setLookAndFeel(nullptr);
}

namespace
{
// Counts the requests to show the menu, so the table of clicks below runs without a display.
struct CountingArea : PopupMenuTriggerArea
{
    using PopupMenuTriggerArea::PopupMenuTriggerArea;
    int shown = 0;
    void showMenu() override { ++shown; }
};
} // namespace

TEST(PopupMenuTriggerArea, OpensOnlyOnAPlainRightRelease)
{
    juce::PopupMenu menu;
    menu.addItem("Copy", [] {});
    // 32 is JUCE's raw flag for the right mouse button, so the default is that button with no key
    // held.
    EXPECT_EQ(PopupMenuTriggerArea::defaultPopupMenuModifierKeys.getRawFlags(), 32);
    struct Case
    {
        int flags;
        bool withMenu;
        int shown;
    };
    // Only an exact match opens the menu: a shift or ctrl added to the right button is enough to
    // stop it, and so is having no menu at all.
    for (auto const& c : std::vector<Case>{
             {right, true, 1}, {right | shift, true, 0}, {right | ctrl, true, 0}, {left, true, 0}, {right, false, 0}})
    {
        // The area is given a pointer, so the menu is declared outside the loop and outlives every
        // area that uses it.
        CountingArea area(c.withMenu ? &menu : nullptr, "area");
        area.setBounds(0, 0, 200, 100);
        EXPECT_EQ(area.getModifierKeys().getRawFlags(), 32);
        area.mouseDown(eventAt(area, 50.0f, 50.0f, c.flags, 1, 0, {50.0f, 50.0f}));
        area.mouseUp(eventAt(area, 50.0f, 50.0f, c.flags, 1, 30, {50.0f, 50.0f}));
        EXPECT_EQ(area.shown, c.shown) << c.flags << " " << c.withMenu;
    }
    CountingArea area(&menu, "area");
    // The menu can also be taken away after construction, and the next right click then has to do
    // nothing.
    area.setPopupMenuToTrigger(nullptr);
    click(area, right);
    EXPECT_EQ(area.shown, 0);
}

TEST(PopupMenuTriggerArea, PlainRightClickOpensTheRealMenu)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    juce::PopupMenu menu;
    menu.addItem("Copy", [] {});
    PopupMenuTriggerArea area(&menu, "area");
    area.setBounds(0, 0, 200, 100);
    click(area, right | shift);
    // Gives a wrongly requested menu about a second to appear, so that finding none to dismiss
    // afterwards means something.
    pumpUntil([] { return false; });
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    click(area, right);
    // The menu may appear with a delay, so dismissal is retried until there is one. The same call
    // proves that it opened and closes it again.
    EXPECT_TRUE(pumpUntil([] { return juce::PopupMenu::dismissAllActiveMenus(); }));
}

//======================================================================================================
namespace
{
/** Every control of the film-strip and slider family in its states. */
struct Gallery : juce::Component
{
    juce::Image knobStrip = drawStrip(64, 64, 129);
    juce::Image lamp = drawStrip(48, 24, 2);
    // Owns the controls, while the component base class keeps plain pointers to its children. Each
    // control takes itself out of its parent when it is destroyed.
    std::vector<std::unique_ptr<juce::Component>> controls;

    // Takes ownership, shows the control and moves it without changing the size its constructor
    // chose. The reference is taken before the pointer is moved into the list and stays valid,
    // because growing the list moves the pointers and not the controls.
    template <typename T>
    T& add(std::unique_ptr<T> c, int x, int y)
    {
        auto& ref = *c;
        addAndMakeVisible(ref);
        ref.setTopLeftPosition(x, y);
        controls.push_back(std::move(c));
        return ref;
    }

    Gallery()
    {
        setSize(760, 420);
        int x = 10;
        // Columns are 74 pixels apart, a 64-pixel knob and a gap of 10. The gallery test steps
        // through the first row with the same numbers, so both have to change together.
        for (double v : {0.0, 0.25, 0.5, 1.0})
        {
            auto& k = add(std::make_unique<FilmStripKnob>(knobStrip, 129, false, "knob"), x, 10);
            k.setValue(v, juce::dontSendNotification);
            auto& r = add(std::make_unique<FilmStripKnob>(knobStrip, 129, true, "reversed"), x, 80);
            r.setValue(v, juce::dontSendNotification);
            auto& s = add(std::make_unique<FilmStripKnob>(knobStrip, 129, false, "snapped"), x, 150);
            s.setSnapPoints(5);
            // Squeezes the values into 0.05 to 0.95, so the outer knobs are off the ends of the
            // range and still show the end frames through snapping.
            s.setValue(v * 0.9 + 0.05, juce::dontSendNotification);
            x += 74;
        }
        x = 320;
        for (bool inverted : {false, true})
            for (bool on : {false, true})
            {
                auto& i = add(std::make_unique<FilmStripIconButton>(lamp, 0.7f, inverted, "icon"), x, 10);
                i.setButtonText(on ? "on" : "off");
                i.setToggleState(on, juce::dontSendNotification);
                auto& t = add(std::make_unique<FilmStripToggleButton>(lamp, inverted, "toggle"), x, 50);
                t.setToggleState(on, juce::dontSendNotification);
                auto& b = add(std::make_unique<FilmStripToggleButton>(lamp, inverted, "framed"), x, 90);
                b.setBackgroundColors(juce::Colour(0xff30343c), juce::Colour(0xff505864), 6.0f);
                // Larger than the 48 × 24 lamp, which leaves room around it for the background and
                // its outline.
                b.setBounds(x, 90, 64, 32);
                b.setToggleState(on, juce::dontSendNotification);
                x += 70;
            }
        x = 10;
        // Cuts out the lower of the two 24 × 16 frames, so the thumb is a single picture and not a
        // strip.
        juce::Image const thumb = drawStrip(24, 16, 2).getClippedImage({0, 16, 24, 16});
        for (double v : {0.0, 0.5, 0.8, 1.0})
        {
            auto& s = add(std::make_unique<ImageSlider>(thumb, 180, juce::Slider::LinearVertical, "band"), x, 225);
            s.setFillColour(juce::Colour(0xff4aa8ff));
            // The bar takes 0.3 of the slider's 24 pixels, about 7, and so stays narrower than the
            // thumb.
            s.setFillScaleFactor(0.3f);
            s.setValue(v, juce::dontSendNotification);
            x += 34;
        }
        int y = 225;
        for (double v : {0.0, 0.3, 1.0})
        {
            auto& s = add(std::make_unique<ImageSlider>(thumb, 200, juce::Slider::LinearHorizontal, "blend"), 160, y);
            s.setFillColour(juce::Colour(0xffffc23a));
            s.setFillScaleFactor(0.4f);
            s.setValue(v, juce::dontSendNotification);
            y += 26;
        }
        y = 320;
        for (double v : {0.0, 0.5, 1.0})
        {
            auto& c =
                add(std::make_unique<CenterFillSlider>(CenterFillSlider::Orientation::horizontal, 150, 10, "width"),
                    160, y);
            c.setValue(v, juce::dontSendNotification);
            y += 20;
        }
        x = 380;
        for (double v : {0.0, 0.5, 1.0})
        {
            auto& c = add(std::make_unique<CenterFillSlider>(CenterFillSlider::Orientation::vertical, 150, 10, "depth"),
                          x, 225);
            c.setFillColour(juce::Colour(0xff4fd36a));
            c.setValue(v, juce::dontSendNotification);
            x += 20;
        }
        auto& button = add(std::make_unique<TextButtonMidiAware>("Save"), 460, 225);
        button.setButtonText("Save");
        button.setSize(100, 28);
        auto& combo = add(std::make_unique<ComboBoxWithClickCallback>("cabinet"), 460, 265);
        combo.addItem("Cabinet A", 1000);
        // The id has to match the item added above, and JUCE reserves 0 for no selection.
        combo.setSelectedId(1000, juce::dontSendNotification);
        combo.setSize(160, 28);
    }

    // Fills the whole area with an opaque colour, so transparent parts of the controls show
    // against the same background in each snapshot.
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xff1c1d21)); }
};
} // namespace

TEST(FilmStripAndSliderGallery, EveryControlInItsStates)
{
    // Installed before the gallery is built and removed after it is destroyed.
    ApplicationLook look;
    Gallery gallery;
    for (float scale : {1.0f, 0.55f})
    {
        auto const file =
            Tavrel::gui::testing::writeSnapshot(gallery, scale == 1.0f ? "scale_1.0" : "scale_0.55", scale);
        EXPECT_TRUE(file.existsAsFile());
        auto const image = Tavrel::gui::testing::render(gallery, scale);
        // The render follows the scale: 760 × 0.55 gives 418 pixels.
        EXPECT_EQ(image.getWidth(), juce::roundToInt(760 * scale));
    }
    // The knobs of the first row show frames 0, 32, 64 and 128 at full scale.
    auto const full = Tavrel::gui::testing::render(gallery);
    int x = 10;
    for (int frame : {0, 32, 64, 128})
    {
        EXPECT_EQ(frameIndexAt(full, x, 10), frame);
        x += 74;
    }
}

int main(int argc, char** argv)
{
    return Tavrel::gui::testing::runTestsWithJuce(argc, argv);
}
