/*
 * Builds widgets in fixed states so that one render shows how a look draws them all. The
 * constructor fills Impl, makes each widget a child of the sheet and sets the size last, which
 * lays them out through resized(). showLook() then swaps the look on the sheet, from which the
 * children inherit it, and remakes only the alert box. Small helper components stand in for menus
 * and tooltips, which otherwise appear in windows of their own, by calling the look's drawing
 * methods from paint().
 */
#include "Source/tests/support/WidgetSheet.h"

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

namespace Sarvik::testing
{
namespace
{
using Buttons = SarvikLookAndFeelImpl::Properties::Buttons;

/** Paints pop-up menu items through the look-and-feel, as a menu window would. */
class MenuPainter : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        auto& lnf = getLookAndFeel();
        lnf.drawPopupMenuBackground(g, getWidth(), getHeight());
        juce::Colour const green(0xff20a020);
        auto const icon = SarvikLookAndFeelImpl::Icons::getCircleIcon(8.0f, juce::Colours::red);
        // The running top edge of the next row. With the header (20), seven items (24 each) and a
        // separator (8) the rows end at 200, inside the 250 high area that resized() gives the
        // menu.
        int y = 4;
        // Draws one row and moves y down by its height. The image and colour are passed as plain
        // pointers, so the icon and the green above must live until the last row is drawn.
        auto item = [&](bool separator, bool active, bool highlighted, bool ticked, bool subMenu, char const* text,
                        char const* shortcut, juce::Drawable const* image, juce::Colour const* colour) {
            int const h = separator ? 8 : 24;
            lnf.drawPopupMenuItem(g, {0, y, getWidth(), h}, separator, active, highlighted, ticked, subMenu, text,
                                  shortcut, image, colour);
            y += h;
        };
        lnf.drawPopupMenuSectionHeader(g, {0, y, getWidth(), 20}, "Section");
        y += 20;
        item(false, true, false, false, false, "Plain item", "", nullptr, nullptr);
        item(false, true, true, false, false, "Highlighted item", "Ctrl+H", nullptr, nullptr);
        item(false, true, false, true, false, "Ticked item", "", nullptr, nullptr);
        item(false, true, false, true, false, "Ticked item with icon", "", icon.get(), nullptr);
        item(true, true, false, false, false, "", "", nullptr, nullptr);
        item(false, false, false, false, false, "Disabled item", "", nullptr, nullptr);
        item(false, true, false, false, true, "Sub-menu", "", nullptr, nullptr);
        item(false, true, false, false, false, "Coloured item", "", nullptr, &green);
    }
};

class TooltipPainter : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        getLookAndFeel().drawTooltip(g, "A tooltip of the theme", getWidth(), getHeight());
    }
};

// The last constructor argument keeps the window off the desktop, so it can be a child of the
// sheet and appear in its render.
class TitleBarWindow : public juce::DocumentWindow
{
public:
    TitleBarWindow()
        : juce::DocumentWindow("Window title", juce::Colours::black, juce::DocumentWindow::allButtons, false)
    {}
};
} // namespace

// Owns the widgets; the sheet's child list only refers to them. Impl is destroyed before the
// Component base, so the widgets take themselves off a sheet that still exists.
struct WidgetSheet::Impl
{
    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<juce::ToggleButton> ticks;
    juce::ComboBox chosen{"chosen"}, empty{"empty"};
    juce::OwnedArray<juce::Slider> sliders;
    juce::TextEditor editor{"editor"};
    juce::Label label{"label", "A label"};
    // Both bars refer to this one value, so it has to live as long as they do. At 0.6 a 300 pixel
    // bar is filled for about 180.
    double progress = 0.6;
    juce::ProgressBar plainBar{progress}, filledBar{progress};
    juce::TableHeaderComponent header;
    TitleBarWindow window;
    MenuPainter menu;
    TooltipPainter tooltip;
    // Null until showLook() has run with a display present, so resized() has to check it.
    std::unique_ptr<juce::AlertWindow> alert;
};

WidgetSheet::WidgetSheet() : impl(std::make_unique<Impl>())
{
    struct ButtonCase
    {
        char const* text;
        void (*setup)(juce::TextButton&);
    };
    // The order here is the order on the sheet, six to a row. Each setup is a lambda without
    // captures, which is what lets it be stored as a plain function pointer.
    ButtonCase const cases[] = {
        {"Plain", [](juce::TextButton&) {}},
        {"Fully rounded", [](juce::TextButton& b) { b.getProperties().set(Buttons::FullyRounded, true); }},
        {"Bold text", [](juce::TextButton& b) { b.getProperties().set(Buttons::FontStyle, 1); }},
        {"Unfilled", [](juce::TextButton& b) { b.getProperties().set(Buttons::FillBackground, 0); }},
        {"Toggle on",
         [](juce::TextButton& b) {
             b.setClickingTogglesState(true);
             b.setToggleState(true, juce::dontSendNotification);
         }},
        {"Toggle off", [](juce::TextButton& b) { b.setClickingTogglesState(true); }},
        {"Left", [](juce::TextButton& b) { b.setConnectedEdges(juce::Button::ConnectedOnRight); }},
        {"Right", [](juce::TextButton& b) { b.setConnectedEdges(juce::Button::ConnectedOnLeft); }},
        {"Disabled", [](juce::TextButton& b) { b.setEnabled(false); }},
        {"Transparent key",
         [](juce::TextButton& b) {
             b.getProperties().set(DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent, true);
         }},
        {"Outlined", [](juce::TextButton& b) { b.setColour(juce::ComboBox::outlineColourId, juce::Colours::white); }},
    };
    for (auto const& c : cases)
    {
        auto* b = impl->buttons.add(new juce::TextButton(c.text));
        c.setup(*b);
        addAndMakeVisible(b);
    }

    for (bool ticked : {true, false})
    {
        auto* t = impl->ticks.add(new juce::ToggleButton(ticked ? "Ticked" : "Not ticked"));
        t->setToggleState(ticked, juce::dontSendNotification);
        addAndMakeVisible(t);
    }

    // Ids count up from 1, so selecting id 2 below shows "Crunch". Id 0 means no selection, which
    // is how the second box stays.
    impl->chosen.addItemList({"Clean", "Crunch", "Lead"}, 1);
    impl->chosen.setSelectedId(2, juce::dontSendNotification);
    impl->empty.addItemList({"Clean", "Crunch"}, 1);
    impl->empty.setTextWhenNothingSelected("Nothing chosen");
    addAndMakeVisible(impl->chosen);
    addAndMakeVisible(impl->empty);

    using Style = juce::Slider::SliderStyle;
    // resized() places the sliders by their index in this list, so a change of order or number has
    // to be made there too.
    for (Style style : {Style::LinearHorizontal, Style::LinearVertical, Style::LinearBar, Style::LinearBarVertical,
                        Style::TwoValueHorizontal, Style::RotaryHorizontalVerticalDrag, Style::Rotary})
    {
        auto* s = impl->sliders.add(new juce::Slider(style, juce::Slider::NoTextBox));
        s->setRange(0.0, 1.0);
        // A two-value slider shows a minimum and a maximum thumb instead of the single value the
        // other styles take.
        if (style == Style::TwoValueHorizontal)
        {
            s->setMinAndMaxValues(0.25, 0.75, juce::dontSendNotification);
        }
        else
        {
            s->setValue(0.65, juce::dontSendNotification);
        }
        // A full turn from the top, so 0.65 stands at about 234 degrees; the other rotary slider
        // keeps its default arc.
        if (style == Style::Rotary)
            s->setRotaryParameters(0.0f, juce::MathConstants<float>::twoPi, true);
        addAndMakeVisible(s);
    }

    impl->editor.setText("Text in an editor");
    addAndMakeVisible(impl->editor);
    addAndMakeVisible(impl->label);
    impl->filledBar.getProperties().set(SarvikLookAndFeelImpl::Properties::ProgressBars::FillBackground, true);
    addAndMakeVisible(impl->plainBar);
    addAndMakeVisible(impl->filledBar);
    impl->header.addColumn("Name", 1, 200);
    impl->header.addColumn("Sorted", 2, 200);
    // Sorting forwards by column 2 makes the look draw its sort arrow there, while column 1 shows
    // a header without one.
    impl->header.setSortColumnId(2, true);
    addAndMakeVisible(impl->header);
    addAndMakeVisible(impl->window);
    addAndMakeVisible(impl->menu);
    addAndMakeVisible(impl->tooltip);
    // Has to stay last: the new size calls resized(), which reads the sliders by index and would
    // meet null pointers if they were not added yet.
    setSize(1600, 900);
}

WidgetSheet::~WidgetSheet()
{
    impl->alert.reset();
    // Lets go of the look, which the sheet does not own, before the widgets are destroyed. The
    // look must therefore outlive the sheet or be replaced through showLook() first.
    setLookAndFeel(nullptr);
}

void WidgetSheet::showLook(juce::LookAndFeel& look)
{
    // The old box was made by the previous look, so it goes before the new one is set.
    impl->alert.reset();
    setLookAndFeel(&look);
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        impl->alert.reset(
            look.createAlertWindow("Alert title", "The message of a warning alert, long enough to wrap over lines.",
                                   "OK", "Cancel", {}, juce::MessageBoxIconType::WarningIcon, 2, nullptr));
        addAndMakeVisible(*impl->alert);
    }
    // Changing the look does not change the sheet's size, so the new alert box would otherwise be
    // left without bounds.
    resized();
}

void WidgetSheet::paint(juce::Graphics& g)
{
    g.fillAll(SarvikLookAndFeelImpl::getThemeBackgroundColour());
}

void WidgetSheet::resized()
{
    // Button 7 ("Right") lands in column 1 of row 1, at x = 190 and y = 70. Two rows end at y =
    // 104; a thirteenth button would start at 120 and run into the tick boxes at 130.
    for (int i = 0; i < impl->buttons.size(); ++i)
        impl->buttons[i]->setBounds(20 + (i % 6) * 170, 20 + (i / 6) * 50, 150, 34);
    for (int i = 0; i < impl->ticks.size(); ++i)
        impl->ticks[i]->setBounds(20 + i * 170, 130, 150, 30);
    impl->chosen.setBounds(20, 180, 220, 34);
    impl->empty.setBounds(260, 180, 220, 34);
    auto const& s = impl->sliders;
    s[0]->setBounds(20, 240, 300, 30);
    s[1]->setBounds(340, 240, 30, 200);
    s[2]->setBounds(400, 240, 300, 24);
    s[3]->setBounds(720, 240, 24, 200);
    s[4]->setBounds(20, 300, 300, 30);
    s[5]->setBounds(20, 350, 100, 100);
    s[6]->setBounds(140, 350, 100, 100);
    impl->editor.setBounds(20, 480, 300, 34);
    impl->label.setBounds(340, 480, 200, 30);
    impl->plainBar.setBounds(20, 540, 300, 20);
    impl->filledBar.setBounds(340, 540, 300, 20);
    impl->header.setBounds(20, 590, 400, 28);
    impl->window.setBounds(20, 640, 500, 200);
    impl->menu.setBounds(1100, 20, 260, 250);
    impl->tooltip.setBounds(1100, 300, 180, 26);
    if (impl->alert != nullptr)
        impl->alert->setBounds(800, 480, 460, 220);
}
} // namespace Sarvik::testing
