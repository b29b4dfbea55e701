// Under test: SarvikLookAndFeel, PopupLookAndFeel and DigitalMonitorLookAndFeel.
// Drawing of the three looks, checked by pixel probes on offscreen renders: button bodies and
// texts with the button properties, combo boxes, menu items, the rotary knob, alert boxes,
// title-bar buttons, digital-monitor keys and pop-up buttons.

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorTestSupport.h"
#include "tavrel_audio/juce_tests/SynthesisedMouse.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using Sarvik::testing::argbAt;
using Buttons = SarvikLookAndFeelImpl::Properties::Buttons;
using Transparent = DigitalMonitorLookAndFeelImpl::Properties;

namespace
{
// Eight digits keep the alpha visible in failure messages: a transparent pixel prints as 00000000
// and a faint red as 33FF0000.
juce::String hex(juce::uint32 argb)
{
    return juce::String::toHexString(static_cast<juce::int64>(argb)).paddedLeft('0', 8).toUpperCase();
}

// The three looks are shared instances, so a colour changed on one of them would leak into the
// later tests. Variations are set on the single button instead.
SarvikLookAndFeel& application()
{
    return SarvikLookAndFeel::getInstance();
}
PopupLookAndFeel& popup()
{
    return PopupLookAndFeel::getInstance();
}
DigitalMonitorLookAndFeel& display()
{
    return DigitalMonitorLookAndFeel::getInstance();
}

/** What a render must show: a pixel's colour, or the colour of every fully covered pixel of text
    (at least one), or the most opaque alpha, or no ink in an area. */
struct Probe
{
    // The kind decides which of the other fields count. A pixel uses x, y and the value as ARGB;
    // blank uses the whole rectangle and no value; the remaining kinds scan the entire image and
    // ignore the position.
    enum Kind
    {
        pixel,
        inkColour,
        maxAlpha,
        blank,
        inkRowsAtMost
    } kind;
    int x = 0, y = 0, w = 0, h = 0;
    // An ARGB colour, an alpha from 0 to 255 or a number of rows, depending on the kind. The
    // factories below put the right one in place.
    juce::uint32 value = 0;

    static Probe at(int x, int y, juce::uint32 argb) { return {pixel, x, y, 0, 0, argb}; }
    static Probe ink(juce::uint32 argb) { return {inkColour, 0, 0, 0, 0, argb}; }
    static Probe opacity(juce::uint32 alpha) { return {maxAlpha, 0, 0, 0, 0, alpha}; }
    // The far edges are exclusive: (6, 1, 17, 6) covers x 6 to 22 and y 1 to 6.
    static Probe nothingIn(int x, int y, int w, int h) { return {blank, x, y, w, h, 0}; }
    static Probe inkHeightAtMost(int rows) { return {inkRowsAtMost, 0, 0, 0, 0, static_cast<juce::uint32>(rows)}; }
};

/** Fails when two colours differ by more than the rounding of compositing in any channel. */
bool near(juce::uint32 a, juce::uint32 b)
{
    // Goes through blue, green, red and alpha in turn. A difference of 2 still passes, so
    // 0xFF1B1919 matches 0xFF191919 while 0xFF1C1919 does not. Alpha counts like the colours, so a
    // translucent pixel does not pass for an opaque one.
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 2)
            return false;
    return true;
}

// Reports with non-fatal checks, so one wrong probe does not hide the others of the same render.
// The name is the table row's and leads each message.
void check(juce::Image const& image, Probe const& p, juce::String const& name)
{
    switch (p.kind)
    {
        case Probe::pixel:
            EXPECT_TRUE(near(argbAt(image, p.x, p.y), p.value))
                << name << " at (" << p.x << ", " << p.y << "): " << hex(argbAt(image, p.x, p.y)) << ", expected "
                << hex(p.value);
            break;
        case Probe::inkColour:
        {
            // Only pixels at full alpha are judged. The edges of glyphs are blended with the
            // transparent background and carry less alpha, so they say little about the colour
            // that was set.
            int covered = 0, wrong = 0;
            juce::uint32 sample = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt(x, y).getAlpha() == 255)
                    {
                        ++covered;
                        if (!near(argbAt(image, x, y), p.value))
                        {
                            ++wrong;
                            // Keeps the last wrong colour as an example for the message; the count
                            // tells how widespread it is.
                            sample = argbAt(image, x, y);
                        }
                    }
            // Without this an empty render would pass, as it has no wrong pixel either.
            EXPECT_GT(covered, 0) << name << ": no text drawn";
            EXPECT_EQ(wrong, 0) << name << ": text pixel " << hex(sample) << ", expected " << hex(p.value);
            break;
        }
        case Probe::maxAlpha:
        {
            // Text drawn with a translucent colour has no pixel at 255, so its opacity is read
            // from the most opaque pixel, which lies inside a stroke. Half alpha gives about 0x80.
            juce::uint32 most = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    most = juce::jmax(most, static_cast<juce::uint32>(image.getPixelAt(x, y).getAlpha()));
            EXPECT_NEAR(static_cast<int>(most), static_cast<int>(p.value), 2) << name;
            break;
        }
        case Probe::blank:
        {
            // Any alpha above 0 counts, with no tolerance, so even a faint edge reaching into the
            // area fails.
            int inked = 0;
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x)
                    if (image.getPixelAt(x, y).getAlpha() != 0)
                        ++inked;
            EXPECT_EQ(inked, 0) << name << ": ink in (" << p.x << ", " << p.y << ", " << p.w << ", " << p.h << ")";
            break;
        }
        case Probe::inkRowsAtMost:
        {
            // The bounds start crossed over, top at the height and bottom at -1. If no ink is
            // found they stay that way, and the check for bottom >= top reports the missing text.
            int top = image.getHeight(), bottom = -1;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt(x, y).getAlpha() > 64)
                    {
                        // Pixels at an alpha of 64 or less do not widen the range, so a faint
                        // blended row above or below a glyph is not counted as height.
                        top = juce::jmin(top, y);
                        bottom = juce::jmax(bottom, y);
                    }
            EXPECT_GE(bottom, top) << name << ": no text drawn";
            // Both end rows belong to the text, hence the + 1: ink from row 53 to row 66 is 14
            // rows and just passes a limit of 14.
            EXPECT_LE(bottom - top + 1, static_cast<int>(p.value)) << name;
            break;
        }
    }
}

/** A text button of the size with its set-up, drawn by the look: body, text or both. */
struct ButtonDraw
{
    // Body and text are drawn on separate images, so a body probe cannot hit a letter and a text
    // probe finds no ink but the glyphs.
    enum Part
    {
        body,
        text
    };
    juce::LookAndFeel* look;
    Part part;
    int width, height;
    std::function<void(juce::TextButton&)> setup;
    // Handed straight to the drawing method instead of being read from the button, so combinations
    // can be drawn that a mouse would hardly produce, such as pressed without hovered.
    bool highlighted = false, down = false;

    // The call operator lets a ButtonDraw stand in the tables wherever a function returning an
    // image is expected. Each call builds a new button and image, so no state passes from one row
    // to the next.
    juce::Image operator()() const
    {
        // The letters consist of straight strokes, which at these sizes give the fully covered
        // pixels that the colour probe needs.
        juce::TextButton button("HHH");
        button.setSize(width, height);
        button.setLookAndFeel(look);
        // Runs after the look is attached and before anything is drawn, so properties, toggle
        // state and colours are all in place for the drawing call.
        if (setup)
            setup(button);
        // The last argument clears the image to transparent. A pixel the look does not touch
        // therefore reads 0, which is what the probes with value 0 and the alpha checks rely on.
        juce::Image image(juce::Image::ARGB, width, height, true);
        juce::Graphics g(image);
        // Blue is the background colour offered to the look. None of the expected body colours
        // contains it as such, so a look that simply filled with the argument would fail its
        // probes.
        if (part == body)
            look->drawButtonBackground(g, button, juce::Colours::blue, highlighted, down);
        else
            look->drawButtonText(g, button, highlighted, down);
        button.setLookAndFeel(nullptr);
        return image;
    }
};

auto const noSetup = [](juce::TextButton&) {};
// The string "any" reads as false when a juce::var is turned into a bool, so the row for the pill
// passes only if the presence of the property is what counts.
auto const rounded = [](juce::TextButton& b) { b.getProperties().set(Buttons::FullyRounded, "any"); };
auto const unfilled = [](juce::TextButton& b) { b.getProperties().set(Buttons::FillBackground, false); };
// Makes the button a toggle first, then switches it on without telling listeners. Both are needed,
// as the looks colour a plain push button and a toggle that is off differently.
auto const toggledOn = [](juce::TextButton& b) {
    b.setClickingTogglesState(true);
    b.setToggleState(true, juce::dontSendNotification);
};
// Off, yet a toggle: its text is expected in the dimmer 0xFFB3B3B3, while a push button that is
// equally "off" gets 0xFFE0E0E0.
auto const toggledOff = [](juce::TextButton& b) { b.setClickingTogglesState(true); };
auto const transparent = [](juce::TextButton& b) { b.getProperties().set(Transparent::Buttons::Transparent, true); };
// Built from the two set-ups above, so a key that is both transparent and on cannot drift away
// from the rows that test each alone.
auto const transparentOn = [](juce::TextButton& b) {
    transparent(b);
    toggledOn(b);
};
auto const disabled = [](juce::TextButton& b) { b.setEnabled(false); };

// Draws one active item, not highlighted and without text or shortcut, so ink in the icon column
// can come only from the tick mark or the icon.
juce::Image menuItem(bool ticked, bool withIcon)
{
    juce::Image image(juce::Image::ARGB, 200, 24, true);
    juce::Graphics g(image);
    juce::DrawablePath icon;
    juce::Path square;
    // A filled square in pure green: once scaled into the icon column it covers the centre, where
    // the dot would be, and the colour tells the two apart.
    square.addRectangle(0.0f, 0.0f, 10.0f, 10.0f);
    icon.setPath(square);
    icon.setFill(juce::Colour(0xff00ff00));
    application().drawPopupMenuItem(g, {0, 0, 200, 24}, false, true, false, ticked, false, "", "",
                                    withIcon ? &icon : nullptr, nullptr);
    return image;
}

// Painted as a whole component, not through a single drawing method, so the look's box and its
// label both take part. The short centred text stays clear of the probes, which lie at x 170 and
// beyond.
juce::Image comboBox()
{
    juce::ComboBox box;
    box.setLookAndFeel(&application());
    box.setBounds(0, 0, 200, 30);
    box.addItem("A", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    juce::Image image = Sarvik::testing::render(box);
    box.setLookAndFeel(nullptr);
    return image;
}

// With the position at 0 and the angles running from 0 to a full turn, the pointer angle is 0,
// which in JUCE is straight up. The three inner probes all lie 27 pixels from the centre (50, 50):
// the one above must show the dot, those below and to the left the plain body, which rules out a
// pointer at the wrong angle.
juce::Image rotaryAtZero()
{
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setSize(100, 100);
    juce::Image image(juce::Image::ARGB, 100, 100, true);
    juce::Graphics g(image);
    application().drawRotarySlider(g, 0, 0, 100, 100, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, knob);
    return image;
}

/** A title-bar button of the type, made by the window for its look, painted in the state. */
juce::Image titleBarButton(juce::LookAndFeel& windowLook, int type, bool highlighted, bool down, bool enabled = true)
{
    // The window is not put on the desktop (last argument), so these rows work without a display.
    juce::DocumentWindow window("Window", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // Must come before the buttons are fetched: a change of look makes the window create its
    // title-bar buttons anew, and pointers taken earlier would dangle.
    window.setLookAndFeel(&windowLook);
    juce::Button* made = type == juce::DocumentWindow::closeButton      ? window.getCloseButton()
                         : type == juce::DocumentWindow::minimiseButton ? window.getMinimiseButton()
                                                                        : window.getMaximiseButton();
    // The cast gives null if the button is of another class, for instance the framework's own. The
    // image then stays blank and the row's probes fail as well.
    auto* button = dynamic_cast<SarvikLookAndFeelDocumentWindowButton*>(made);
    // Non-fatal because a fatal assertion cannot be used in a function that returns a value; the
    // test for null below guards the use.
    EXPECT_NE(button, nullptr);
    juce::Image image(juce::Image::ARGB, 30, 30, true);
    if (button != nullptr)
    {
        // A window off the desktop is inactive, and disables its buttons.
        button->setEnabled(enabled);
        button->setSize(30, 30);
        juce::Graphics g(image);
        // Painted directly with the wanted flags, so hover can be shown on a disabled button too.
        button->paintButton(g, highlighted, down);
    }
    // Drops the look again before the window is destroyed at the end of the function.
    window.setLookAndFeel(nullptr);
    return image;
}
} // namespace

// One table covers all three looks. Each row renders once and is then probed at points chosen so
// that the likely wrong shapes or colours give a different value there.
TEST(LookAndFeelDrawing, ProbesOfOffscreenRenders)
{
    struct Case
    {
        char const* name;
        // Takes a ButtonDraw, a plain function or a lambda, and runs only when the loop reaches
        // the row.
        std::function<juce::Image()> render;
        std::vector<Probe> probes;
    };
    auto const app = &application();
    // Why the corner points tell the shapes apart, measured from pixel centres: (3, 3) is 3.5 from
    // the centre of a 6-pixel corner at (6, 6), hence inside, but 16.3 from that of a 15-pixel
    // corner at (15, 15), hence outside. Colours with alpha below 0xFF, such as the wash
    // 0x33FF0000, are read unblended because the image starts transparent. The title-bar rows with
    // 0x99 expect a 60 % overlay: red 0x1F under 0xDB gives about 31 × 0.4 + 219 × 0.6 = 144.
    std::vector<Case> const cases = {
        // A 100 × 30 body has corner 6: (3, 3) lies inside it; a pill (corner 15) leaves it out.
        {"button corner 6",
         ButtonDraw{app, ButtonDraw::body, 100, 30, noSetup},
         {Probe::at(3, 3, 0xFF191919), Probe::at(50, 15, 0xFF191919), Probe::at(0, 0, 0)}},
        {"button pill with the property",
         ButtonDraw{app, ButtonDraw::body, 100, 30, rounded},
         {Probe::at(3, 3, 0), Probe::at(15, 2, 0xFF191919), Probe::at(50, 15, 0xFF191919)}},
        {"button connected on the left",
         ButtonDraw{app, ButtonDraw::body, 100, 30,
                    [](juce::TextButton& b) { b.setConnectedEdges(juce::Button::ConnectedOnLeft); }},
         {Probe::at(1, 1, 0xFF191919), Probe::at(98, 1, 0)}},
        {"unfilled button", ButtonDraw{app, ButtonDraw::body, 100, 30, unfilled}, {Probe::at(50, 15, 0)}},
        {"unfilled button hovered",
         ButtonDraw{app, ButtonDraw::body, 100, 30, unfilled, true},
         {Probe::at(50, 15, 0xFF474747)}},
        {"button pressed and hovered",
         ButtonDraw{app, ButtonDraw::body, 100, 30, noSetup, true, true},
         {Probe::at(50, 15, 0xFF5A5A5A)}},
        {"button pressed",
         ButtonDraw{app, ButtonDraw::body, 100, 30, noSetup, false, true},
         {Probe::at(50, 15, 0xFF313131)}},
        {"toggled-on body as off",
         ButtonDraw{app, ButtonDraw::body, 100, 30, toggledOn},
         {Probe::at(50, 15, 0xFF191919), Probe::at(3, 3, 0xFF191919)}},
        {"outline colour set on the button",
         ButtonDraw{app, ButtonDraw::body, 100, 30,
                    [](juce::TextButton& b) { b.setColour(juce::ComboBox::outlineColourId, juce::Colours::white); }},
         {Probe::at(50, 0, 0xFFFFFFFF)}},
        {"push button text", ButtonDraw{app, ButtonDraw::text, 200, 60, noSetup}, {Probe::ink(0xFFE0E0E0)}},
        {"toggle on text", ButtonDraw{app, ButtonDraw::text, 200, 60, toggledOn}, {Probe::ink(0xFFE0E0E0)}},
        {"toggle off text", ButtonDraw{app, ButtonDraw::text, 200, 60, toggledOff}, {Probe::ink(0xFFB3B3B3)}},
        {"disabled text at half alpha", ButtonDraw{app, ButtonDraw::text, 200, 60, disabled}, {Probe::opacity(0x80)}},
        // Combo box: no arrow in the right margin; the body fills the box.
        {"combo box without arrow",
         comboBox,
         {Probe::at(185, 15, 0xFF191919), Probe::at(170, 8, 0xFF191919), Probe::at(190, 22, 0xFF191919)}},
        // Menu item 200 × 24: the icon column is (6, 1, 17, 22), its centre (14, 11).
        {"ticked item: a dot",
         [] { return menuItem(true, false); },
         {Probe::at(14, 11, 0xFFE0E0E0), Probe::nothingIn(6, 1, 17, 6), Probe::nothingIn(6, 17, 17, 5)}},
        {"unticked item: no dot", [] { return menuItem(false, false); }, {Probe::nothingIn(6, 1, 17, 22)}},
        {"ticked item with icon: the icon, no dot",
         [] { return menuItem(true, true); },
         {Probe::at(14, 11, 0xFF00FF00), Probe::at(11, 8, 0xFF00FF00)}},
        // Knob 100 × 100 at position 0 from angle 0: the dot straight above the centre.
        {"rotary pointer at position 0",
         rotaryAtZero,
         {Probe::at(50, 23, 0xFF030303), Probe::at(50, 77, 0xFF959595), Probe::at(27, 50, 0xFF959595),
          Probe::at(50, 2, 0xFFDB2727), Probe::at(97, 50, 0xFFDB2727)}},
        // Title-bar buttons: the scheme's widget background in a window of the application look,
        // grey in any other; the hover colour; the shape in the text colour.
        {"title-bar button in the application look",
         [] { return titleBarButton(application(), juce::DocumentWindow::closeButton, false, false); },
         {Probe::at(1, 1, 0xFF1F1F1F), Probe::at(15, 15, 0xFFE0E0E0)}},
        {"title-bar button in another look",
         [] { return titleBarButton(popup(), juce::DocumentWindow::minimiseButton, false, false); },
         {Probe::at(1, 1, 0xFF808080)}},
        {"title-bar button hovered",
         [] { return titleBarButton(application(), juce::DocumentWindow::closeButton, true, false); },
         {Probe::at(1, 1, 0xFFDB2727)}},
        {"disabled title-bar button hovered",
         [] { return titleBarButton(application(), juce::DocumentWindow::maximiseButton, true, false, false); },
         {Probe::at(1, 1, juce::Colour(0xFF1F1F1F).overlaidWith(juce::Colour(0x99DB2727)).getARGB())}},
        {"title-bar button hovered and pressed",
         [] { return titleBarButton(application(), juce::DocumentWindow::closeButton, true, true); },
         {Probe::at(1, 1, juce::Colour(0xFF1F1F1F).overlaidWith(juce::Colour(0x99DB2727)).getARGB())}},
        // Digital-monitor keys.
        {"display key on",
         ButtonDraw{&display(), ButtonDraw::body, 100, 30, toggledOn},
         {Probe::at(50, 15, 0xFFF58989), Probe::at(50, 0, 0xFFF58989)}},
        {"display key on text", ButtonDraw{&display(), ButtonDraw::text, 200, 40, toggledOn}, {Probe::ink(0xFF000000)}},
        {"display key off",
         ButtonDraw{&display(), ButtonDraw::body, 100, 30, noSetup},
         {Probe::at(50, 15, 0), Probe::at(50, 0, 0xFFF58989)}},
        {"display key off text", ButtonDraw{&display(), ButtonDraw::text, 200, 40, noSetup}, {Probe::ink(0xFFF58989)}},
        {"display key hovered",
         ButtonDraw{&display(), ButtonDraw::body, 100, 30, noSetup, true},
         {Probe::at(50, 15, 0xFF7A4444), Probe::at(50, 0, 0xFFF58989)}},
        {"display key pressed",
         ButtonDraw{&display(), ButtonDraw::body, 100, 30, noSetup, false, true},
         {Probe::at(50, 15, 0xFF313131)}},
        {"transparent key pressed and hovered",
         ButtonDraw{&display(), ButtonDraw::body, 100, 30, transparent, true, true},
         {Probe::at(50, 15, 0), Probe::at(50, 0, 0xFFF58989)}},
        {"transparent key on, pressed",
         ButtonDraw{&display(), ButtonDraw::body, 100, 30, transparentOn, false, true},
         {Probe::at(50, 15, 0xFFF58989)}},
        {"transparent key text",
         ButtonDraw{&display(), ButtonDraw::text, 200, 40, transparent},
         {Probe::ink(0xFFCC7272)}},
        {"transparent key text hovered",
         ButtonDraw{&display(), ButtonDraw::text, 200, 40, transparent, true},
         {Probe::ink(0xFFFF8F8F)}},
        {"transparent key on text hovered",
         ButtonDraw{&display(), ButtonDraw::text, 200, 40, transparentOn, true},
         {Probe::ink(0xFFFFFFFF)}},
        {"disabled display key text at full alpha",
         ButtonDraw{&display(), ButtonDraw::text, 200, 40, disabled},
         {Probe::ink(0xFFF58989), Probe::opacity(0xFF)}},
        {"display text at most 14 high on a tall key",
         ButtonDraw{&display(), ButtonDraw::text, 200, 120, noSetup},
         {Probe::inkHeightAtMost(14)}},
        // Pop-up buttons: a pill, a 2-pixel red ring when selected, a red wash under the mouse.
        {"pop-up button selected",
         ButtonDraw{&popup(), ButtonDraw::body, 100, 30, toggledOn},
         {Probe::at(50, 0, 0xFFFF0000), Probe::at(50, 15, 0), Probe::at(3, 3, 0)}},
        {"pop-up button selected and pressed",
         ButtonDraw{&popup(), ButtonDraw::body, 100, 30, toggledOn, false, true},
         {Probe::at(50, 0, 0xFFFF0000), Probe::at(50, 15, 0)}},
        {"pop-up button hovered",
         ButtonDraw{&popup(), ButtonDraw::body, 100, 30, toggledOff, true},
         {Probe::at(50, 15, 0x33FF0000), Probe::at(50, 1, 0x33FF0000)}},
        {"pop-up button unfilled, not hovered",
         ButtonDraw{&popup(), ButtonDraw::body, 100, 30, unfilled},
         {Probe::at(50, 15, 0), Probe::at(50, 0, 0)}},
        {"pop-up button text when selected",
         ButtonDraw{&popup(), ButtonDraw::text, 200, 60, toggledOn},
         {Probe::ink(0xFFE0E0E0)}},
        {"pop-up button text when not selected",
         ButtonDraw{&popup(), ButtonDraw::text, 200, 60, toggledOff},
         {Probe::ink(0xFFB3B3B3)}},
    };
    for (auto const& c : cases)
    {
        // Rendered once per row, so every probe of the row looks at the same picture.
        juce::Image const image = c.render();
        for (auto const& p : c.probes)
            check(image, p, c.name);
    }
}

TEST(LookAndFeelDrawing, BoldStyleDrawsHeavierText)
{
    // Adds up coverage instead of counting pixels: an edge pixel at alpha 0.5 counts half. Heavier
    // strokes therefore raise the sum even where they widen by less than a pixel.
    auto ink = [](juce::Image const& image) {
        double sum = 0.0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                sum += image.getPixelAt(x, y).getFloatAlpha();
        return sum;
    };
    // Both renders set the style explicitly, 0 against 1, and differ in nothing else, so the
    // comparison does not depend on the look's default style.
    double const regular = ink(ButtonDraw{&application(), ButtonDraw::text, 200, 60,
                                          [](juce::TextButton& b) { b.getProperties().set(Buttons::FontStyle, 0); }}());
    double const bold = ink(ButtonDraw{&application(), ButtonDraw::text, 200, 60,
                                       [](juce::TextButton& b) { b.getProperties().set(Buttons::FontStyle, 1); }}());
    // The margin of a fifth keeps small differences in rasterising from passing as bold: a regular
    // sum of 500 requires more than 600.
    EXPECT_GT(bold, 1.2 * regular);
}

// Checks numbers and objects the looks hand back, with no pixels involved, so a change of layout
// shows here as an exact value.
TEST(LookAndFeelDrawing, LayoutRules)
{
    // Combo box text: 20-pixel margins, centred, in the regular face at 0.48 × the height.
    juce::ComboBox box;
    box.setLookAndFeel(&application());
    box.setBounds(0, 0, 200, 30);
    juce::Label* label = nullptr;
    // The box does not expose its text label, so it is looked for among the children by type.
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            label = l;
    // Fatal, as the lines below dereference the label.
    ASSERT_NE(label, nullptr);
    // For a box of 200 × 30 the side margins leave 200 - 2 × 20 = 160, and one pixel at top and
    // bottom leaves 28.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(20, 1, 160, 28));
    EXPECT_EQ(label->getJustificationType(), juce::Justification(juce::Justification::centred));
    // 0.48 × 30 = 14.4, so the font follows the height of the box.
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.4f);
    EXPECT_EQ(label->getFont().getTypefaceStyle(), "Book");
    box.setLookAndFeel(nullptr);

    // Slider thumb: 0.85 × the cross size, at most 12.
    juce::Slider horizontal(juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // The cross size of a horizontal slider is its height: 0.85 × 10 = 8.5, reported as 8.
    horizontal.setSize(300, 10);
    juce::Slider vertical(juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    // For a vertical one it is the width: 0.85 × 30 = 25.5, which the limit cuts to 12. The two
    // sliders thus cover both sides of the limit.
    vertical.setSize(30, 300);
    EXPECT_EQ(application().getSliderThumbRadius(horizontal), 8);
    EXPECT_EQ(application().getSliderThumbRadius(vertical), 12);

    // Title-bar buttons: three kinds, none for other types.
    struct Kind
    {
        int type;
        char const* name;
    };
    for (Kind const k :
         {Kind{juce::DocumentWindow::closeButton, "close"}, Kind{juce::DocumentWindow::minimiseButton, "minimise"},
          Kind{juce::DocumentWindow::maximiseButton, "maximise"}})
    {
        // The caller owns the button that the look creates, so it goes into a unique_ptr at once.
        std::unique_ptr<juce::Button> button(application().createDocumentWindowButton(k.type));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getName(), k.name);
    }
    // JUCE's button types are the bits 1, 2 and 4. The values 0 and 8 lie just outside them on
    // either side and must give null, not a default button.
    EXPECT_EQ(std::unique_ptr<juce::Button>(application().createDocumentWindowButton(0)), nullptr);
    EXPECT_EQ(std::unique_ptr<juce::Button>(application().createDocumentWindowButton(8)), nullptr);

    // Fonts of alerts and menus.
    EXPECT_EQ(application().getAlertWindowTitleFont().getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ(application().getAlertWindowTitleFont().getHeight(), 16.0f);
    // Extra kerning is a proportion of the font height, so 0.05 widens the letter spacing with the
    // size of the text.
    EXPECT_FLOAT_EQ(application().getAlertWindowMessageFont().getExtraKerningFactor(), 0.05f);
    EXPECT_FLOAT_EQ(application().getPopupMenuFont().getHeight(), 16.0f);
}

TEST(LookAndFeelDrawing, WarningAlertHasNoIconAndTextFromTheTopLeftMargin)
{
    // Without a primary display the test is skipped, not failed. The other tests here draw
    // offscreen and still run.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "alert windows need a display (run under xvfb-run)";
    // The list's type is spelled out because the two pointers have different classes, from which
    // no common element type could be deduced.
    for (juce::LookAndFeel* look : std::initializer_list<juce::LookAndFeel*>{&application(), &popup()})
    {
        std::unique_ptr<juce::AlertWindow> alert(look->createAlertWindow(
            "Title", "A message", "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr));
        EXPECT_EQ(&alert->getLookAndFeel(), look) << "drawn by the look that made it";
        // Fixes the size whatever the alert chose for itself, as the probed margins and the middle
        // of the title depend on 400 × 200.
        alert->setSize(400, 200);
        juce::Image image(juce::Image::ARGB, 400, 200, true);
        {
            // The extra block ends the graphics context before the pixels are read.
            juce::Graphics g(image);
            // The text area and the layout passed in are empty, so the title found further down
            // has to be drawn by the look itself. The temporary layout lives until the end of this
            // statement, which is as long as the call needs it.
            look->drawAlertBox(g, *alert, {}, *std::make_unique<juce::TextLayout>());
        }
        // No icon at the left where the framework puts its triangle; nothing left of x 20 or above y 20.
        for (int y = 10; y < 150; y += 3)
            for (int x = 2; x < 20; ++x)
                ASSERT_TRUE(near(argbAt(image, x, y), 0xFF1E1E1E))
                    << x << ", " << y << ": " << hex(argbAt(image, x, y));
        // Starts at 20 because the strip to the left was covered above, and stops short of the
        // right edge. The outermost two rows are left out, as in the other loop. A fatal check
        // ends the test at the first stray pixel instead of reporting thousands.
        for (int x = 20; x < 380; ++x)
            for (int y = 2; y < 20; ++y)
                ASSERT_TRUE(near(argbAt(image, x, y), 0xFF1E1E1E)) << x << ", " << y;
        // The title centred at the top: ink in the row band just below y 20 around the middle.
        bool titleInk = false;
        // Any departure from the background counts as ink here, even a faint edge, since the
        // question is just whether something was drawn. The outer loop stops after the first row
        // that has some.
        for (int y = 20; y < 40 && !titleInk; ++y)
            for (int x = 170; x < 230; ++x)
                titleInk = titleInk || argbAt(image, x, y) != 0xFF1E1E1E;
        EXPECT_TRUE(titleInk);
        // Named after the look, so the second pass does not overwrite the picture of the first.
        Sarvik::testing::writeSnapshot(*alert, look == &application() ? "application" : "popup");
    }
}

TEST(LookAndFeelDrawing, HoverAndPressThroughMouseCallbacks)
{
    // The button's own state, moved by mouse events of the main source, decides what is drawn.
    struct Case
    {
        char const* name;
        juce::LookAndFeel* look;
        std::function<void(juce::TextButton&)> setup;
        // Colours expected at the centre in each state. The pressed colour is that of a button
        // that is also hovered, since a mouse has to be over a button to press it.
        juce::uint32 idle, hovered, pressed;
    };
    // For the display key, pressed equals hovered: with the mouse over it the hover colour wins,
    // and the separate pressed colour 0xFF313131 in the table further up appears only without
    // hover. The application button does have a colour of its own for both together, 0xFF5A5A5A.
    std::vector<Case> const cases = {
        {"unfilled application button", &application(), unfilled, 0x00000000, 0xFF474747, 0xFF5A5A5A},
        {"pop-up button", &popup(), toggledOff, 0x00000000, 0x33FF0000, 0x33FF0000},
        {"display key", &display(), noSetup, 0x00000000, 0xFF7A4444, 0xFF7A4444},
    };
    // Renders the whole button, so the flags come from its own state. The button has no text,
    // which leaves the body alone at the centre point.
    auto centre = [](juce::TextButton& b) { return argbAt(Sarvik::testing::render(b), 50, 15); };
    for (auto const& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel(c.look);
        button.setBounds(0, 0, 100, 30);
        button.setVisible(true);
        c.setup(button);
        // The mouse callbacks are public in Component but not in Button, so they are called
        // through a reference to the base class.
        juce::Component& target = button;
        EXPECT_TRUE(near(centre(button), c.idle)) << c.name << ": " << hex(centre(button));
        target.mouseEnter(Tavrel::testing::mouseAt(button, 50, 15, {}, 0));
        EXPECT_TRUE(near(centre(button), c.hovered)) << c.name << " hovered: " << hex(centre(button));
        // Enter has to come before this, as in real use, so the button counts as hovered when the
        // press arrives.
        target.mouseDown(Tavrel::testing::mouseAt(button, 50, 15, juce::ModifierKeys::leftButtonModifier, 1));
        EXPECT_TRUE(near(centre(button), c.pressed)) << c.name << " pressed: " << hex(centre(button));
        // The release lies inside the button and so completes a click. The pop-up button is a
        // toggle and is now selected, but selection draws only a ring, so its centre still has to
        // match the idle colour.
        target.mouseUp(Tavrel::testing::mouseAt(button, 50, 15, {}, 1));
        // At x 150 the pointer is outside the button, which is 100 wide, so neither hover nor
        // press may remain.
        target.mouseExit(Tavrel::testing::mouseAt(button, 150, 15, {}, 0));
        EXPECT_TRUE(near(centre(button), c.idle)) << c.name << " after leaving: " << hex(centre(button));
        // The button gives up the shared look before it is destroyed at the end of the pass.
        button.setLookAndFeel(nullptr);
    }
}

// The test program has its own entry point so that the helper can run the tests with JUCE in
// place. Its result becomes the exit code, which is how a failed test reaches the caller.
int main(int argc, char** argv)
{
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
