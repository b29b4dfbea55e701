/*
 * Paints JUCE's standard widgets in one dark theme. The palette functions feed the constructor,
 * which registers them under JUCE's colour ids; the drawing methods then ask the component for its
 * colour, so a colour set on a single widget wins over the theme. Fonts come from one shared set
 * of typefaces, reached through the Fonts getters or, for fonts that name no face, through
 * getTypefaceForFont. Widgets pass per-button options in their component properties. makeDefault
 * installs the shared instance for components that have no look of their own, and
 * createDocumentWindowButton hands out the title-bar button class implemented at the end.
 */
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"

#include <cmath>

namespace BinaryResourcesFonts
{
// The arrays are declared without a bound, so sizeof cannot measure them here; each one needs its
// separate size symbol when it is passed to make.
extern unsigned char const DejaVuSans_ttf[];
extern std::size_t const DejaVuSans_ttf_size;
extern unsigned char const DejaVuSansBold_ttf[];
extern std::size_t const DejaVuSansBold_ttf_size;
extern unsigned char const DejaVuSansOblique_ttf[];
extern std::size_t const DejaVuSansOblique_ttf_size;
extern unsigned char const DejaVuSansExtraLight_ttf[];
extern std::size_t const DejaVuSansExtraLight_ttf_size;
} // namespace BinaryResourcesFonts

namespace
{
/** The theme's typefaces, parsed once from the compiled-in faces: Regular, Bold, Italic
    (oblique), Light (extra-light) and SemiBold (bold), and a typeface object of its own for the
    effects rack. Released at JUCE's shutdown, with the look-and-feels. */
class ThemeTypefaces : public SharedUntilShutdown<ThemeTypefaces>
{
public:
    // These initialisers run when the single instance is constructed, so the faces are parsed on
    // the first request for a font and shared from then on. A Typeface::Ptr counts references, so
    // a font still in use keeps its face alive.
    juce::Typeface::Ptr const regular =
        make(BinaryResourcesFonts::DejaVuSans_ttf, BinaryResourcesFonts::DejaVuSans_ttf_size);
    juce::Typeface::Ptr const bold =
        make(BinaryResourcesFonts::DejaVuSansBold_ttf, BinaryResourcesFonts::DejaVuSansBold_ttf_size);
    juce::Typeface::Ptr const italic =
        make(BinaryResourcesFonts::DejaVuSansOblique_ttf, BinaryResourcesFonts::DejaVuSansOblique_ttf_size);
    juce::Typeface::Ptr const light =
        make(BinaryResourcesFonts::DejaVuSansExtraLight_ttf, BinaryResourcesFonts::DejaVuSansExtraLight_ttf_size);
    juce::Typeface::Ptr const semiBold =
        make(BinaryResourcesFonts::DejaVuSansBold_ttf, BinaryResourcesFonts::DejaVuSansBold_ttf_size);
    juce::Typeface::Ptr const fxRack =
        make(BinaryResourcesFonts::DejaVuSans_ttf, BinaryResourcesFonts::DejaVuSans_ttf_size);

private:
    // With private construction and destruction, the shared base is the one place that can create
    // or delete the set, which keeps the faces from being parsed a second time by a stray
    // instance.
    friend class SharedUntilShutdown<ThemeTypefaces>;
    ThemeTypefaces() = default;
    ~ThemeTypefaces() override = default;

    static juce::Typeface::Ptr make(unsigned char const* data, std::size_t size)
    {
        return juce::Typeface::createSystemTypefaceFor(data, size);
    }
};

juce::Font themeFont(juce::Typeface::Ptr const& typeface, float kerning)
{
    juce::Font font(typeface);
    font.setExtraKerningFactor(kerning);
    return font;
}

// Compares whole space-separated words and ignores case: "Bold Italic" contains "bold", but
// "SemiBold" does not, as it is a single word.
bool hasWord(juce::String const& text, char const* word)
{
    return juce::StringArray::fromTokens(text, " ", "").contains(word, true);
}
} // namespace

//==============================================================================
// Palette

juce::Colour const& SarvikLookAndFeelImpl::getThemePrimaryColour()
{
    // The palette functions keep their colour in a function-local static. It is built on first
    // call, so a colour derived from another one finds its source ready whatever the order of use,
    // and the returned reference stays valid while the look-and-feels paint.
    static juce::Colour const colour(219, 39, 39);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeSecondaryColour()
{
    static juce::Colour const colour(149, 149, 149);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeBackgroundColour()
{
    // brighter moves each channel towards 255 by dividing the remaining distance by 1 + amount.
    // From 0 that is 255 - 255 / 1.015, so the background is just above black, at about 3 per
    // channel.
    static juce::Colour const colour = juce::Colour(0xff000000).brighter(0.015f);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeBackgroundColourDarker()
{
    static juce::Colour const colour(0xff000000);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeBackgroundColourBrighter()
{
    // Derived colours build on one another, so a change to the background shifts the whole chain:
    // background about 3, this one about 9, pop-ups about 30 per channel.
    static juce::Colour const colour = getThemeBackgroundColour().brighter(0.025f);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeBackgroundColourPopups()
{
    static juce::Colour const colour = getThemeBackgroundColourBrighter().brighter(0.0975f);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeTextColour()
{
    static juce::Colour const colour = juce::Colour::fromString("ffe0e0e0");
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeTextColourDarker()
{
    // darker divides each channel by 1 + amount: 224 / 1.25 gives about 179.
    static juce::Colour const colour = getThemeTextColour().darker(0.25f);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeWidgetBackgroundColour()
{
    // Both widget shades start from the plain background and not from each other: about 25 per
    // channel here and about 53 for the brighter one, which drawComboBox uses under the mouse.
    static juce::Colour const colour = getThemeBackgroundColour().brighter(0.1f);
    return colour;
}

juce::Colour const& SarvikLookAndFeelImpl::getThemeWidgetBackgroundColourBrighter()
{
    static juce::Colour const colour = getThemeBackgroundColour().brighter(0.25f);
    return colour;
}

//==============================================================================
// Corners, fonts, icons, property names

float SarvikLookAndFeelImpl::getDefaultCornerSize()
{
    return 8.0f;
}

// Takes 0.4 of half the shorter side and stops at 8, so small widgets do not turn into pills. A
// 100 by 30 widget gets 0.4 * 15 = 6; the limit is reached once the shorter side is 40. The halves
// are integer divisions, so a side of 1 gives no rounding.
float SarvikLookAndFeelImpl::cornerFor(int width, int height)
{
    return juce::jmin(0.4f * static_cast<float>(juce::jmin(width / 2, height / 2)), 8.0f);
}

float SarvikLookAndFeelImpl::getDefaultCornerSize(juce::Component& component)
{
    return cornerFor(component.getWidth(), component.getHeight());
}

// A one-pixel stroke is centred on its path, so a path on the very edge would lose half the line
// to clipping. Moving it in by half a pixel puts the line on whole pixels: 100 by 30 becomes 99 by
// 29 at (0.5, 0.5). The jmax calls keep an empty component from producing a negative size.
juce::Rectangle<float> SarvikLookAndFeelImpl::insetBody(juce::Component const& component)
{
    auto const bounds = component.getLocalBounds().toFloat();
    return {bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax(0.0f, bounds.getWidth() - 1.0f),
            juce::jmax(0.0f, bounds.getHeight() - 1.0f)};
}

// A side joined to a neighbouring button gets square corners, so a row of connected buttons reads
// as one strip with rounded outer ends. The last four arguments are top-left, top-right,
// bottom-left and bottom-right.
juce::Path SarvikLookAndFeelImpl::buttonPath(juce::Button const& button, juce::Rectangle<float> area, float corner)
{
    bool const squareLeft = button.isConnectedOnLeft();
    bool const squareRight = button.isConnectedOnRight();
    juce::Path path;
    path.addRoundedRectangle(area.getX(), area.getY(), area.getWidth(), area.getHeight(), corner, corner, !squareLeft,
                             !squareRight, !squareLeft, !squareRight);
    return path;
}

// The getters return a fresh font by value, so callers can change its height or style without
// touching the shared face. They set the face and the spacing and leave the height to the caller;
// heavier and slanted faces get wider spacing than the regular and light ones.
juce::Font SarvikLookAndFeelImpl::Fonts::getDefaultFont()
{
    return themeFont(ThemeTypefaces::getInstance().regular, 0.05f);
}
juce::Font SarvikLookAndFeelImpl::Fonts::getDefaultFontBold()
{
    return themeFont(ThemeTypefaces::getInstance().bold, 0.075f);
}
juce::Font SarvikLookAndFeelImpl::Fonts::getDefaultFontItalic()
{
    return themeFont(ThemeTypefaces::getInstance().italic, 0.075f);
}
juce::Font SarvikLookAndFeelImpl::Fonts::getDefaultFontLight()
{
    return themeFont(ThemeTypefaces::getInstance().light, 0.05f);
}
juce::Font SarvikLookAndFeelImpl::Fonts::getDefaultFontSemiBold()
{
    return themeFont(ThemeTypefaces::getInstance().semiBold, 0.075f);
}
juce::Font SarvikLookAndFeelImpl::Fonts::getFxRackFont()
{
    return themeFont(ThemeTypefaces::getInstance().fxRack, 0.1f);
}

// The circle starts at the origin and fills a square of the given diameter. The caller owns the
// drawable and places it.
std::unique_ptr<juce::DrawablePath> SarvikLookAndFeelImpl::Icons::getCircleIcon(float diameter, juce::Colour colour)
{
    juce::Path circle;
    circle.addEllipse(0.0f, 0.0f, diameter, diameter);
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath(circle);
    icon->setFill(colour);
    return icon;
}

// Keys into Component::getProperties. They are read anew at each paint, so changing a property
// takes effect with the next repaint of the component. The strings must stay distinct, since a
// shared key would make two options switch together.
juce::Identifier const SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded("l&f_buttons_fully_rounded");
juce::Identifier const SarvikLookAndFeelImpl::Properties::Buttons::FontStyle("l&f_buttons_font_style");
juce::Identifier const SarvikLookAndFeelImpl::Properties::Buttons::FillBackground("l&f_buttons_fill_background");
juce::Identifier const
    SarvikLookAndFeelImpl::Properties::ProgressBars::FillBackground("l&f_progress_bars_fill_background");

//==============================================================================
// Construction

SarvikLookAndFeelImpl::SarvikLookAndFeelImpl()
{
    // This changes the scheme entry alone, without running JUCE's own colour set-up again. The
    // title bar and its buttons read the entry directly while painting, so both get the same
    // shade.
    getCurrentColourScheme().setUIColour(ColourScheme::widgetBackground, juce::Colour(31, 31, 31));

    // Alpha 0: painting with it leaves no mark. The drawing methods can therefore stroke outlines
    // unconditionally, and a widget gains an outline as soon as a visible colour is set for its
    // id.
    juce::Colour const transparent(0x00000000);
    juce::Colour const& primary = getThemePrimaryColour();
    juce::Colour const& secondary = getThemeSecondaryColour();
    juce::Colour const& background = getThemeBackgroundColour();
    juce::Colour const& popups = getThemeBackgroundColourPopups();
    juce::Colour const& text = getThemeTextColour();
    juce::Colour const& textDarker = getThemeTextColourDarker();
    juce::Colour const& widget = getThemeWidgetBackgroundColour();
    juce::Colour const& widgetBrighter = getThemeWidgetBackgroundColourBrighter();

    setColour(juce::ResizableWindow::backgroundColourId, popups);
    setColour(juce::Label::backgroundColourId, transparent);
    setColour(juce::Label::outlineWhenEditingColourId, primary);
    setColour(juce::Label::textColourId, text);
    setColour(juce::Label::textWhenEditingColourId, text);
    // Darkened from about 30 to about 20 per channel, so lists look sunken in a pop-up that has
    // the window background.
    setColour(juce::ListBox::backgroundColourId, popups.darker(0.5f));
    setColour(juce::ListBox::outlineColourId, widget);
    setColour(juce::ListBox::textColourId, text);
    setColour(juce::TableHeaderComponent::backgroundColourId, widgetBrighter);
    setColour(juce::TableHeaderComponent::textColourId, text);
    setColour(juce::TableHeaderComponent::outlineColourId, widget);
    setColour(juce::ComboBox::backgroundColourId, widget);
    // drawButtonBackground takes its outline from this id as well, so a change here also shows on
    // buttons.
    setColour(juce::ComboBox::outlineColourId, transparent);
    // Blending the half-transparent primary over the background first gives an opaque result that
    // does not depend on what lies beneath the widget.
    setColour(juce::ComboBox::buttonColourId, background.overlaidWith(primary.withAlpha(0.5f)));
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::PopupMenu::backgroundColourId, background.brighter(0.085f));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, primary.withAlpha(0.5f));
    setColour(juce::PopupMenu::textColourId, text);
    setColour(juce::CaretComponent::caretColourId, primary);
    setColour(juce::TextButton::buttonColourId, widget);
    setColour(juce::TextButton::buttonOnColourId, primary.withAlpha(0.5f));
    setColour(juce::TextButton::textColourOnId, text);
    setColour(juce::TextButton::textColourOffId, textDarker);
    setColour(juce::Slider::backgroundColourId, secondary);
    setColour(juce::Slider::trackColourId, secondary);
    setColour(juce::Slider::thumbColourId, primary);
    setColour(juce::Slider::textBoxOutlineColourId, transparent);
    setColour(juce::Slider::textBoxBackgroundColourId, widget);
    setColour(juce::Slider::textBoxHighlightColourId, primary);
    setColour(juce::Slider::textBoxTextColourId, text);
    setColour(juce::TooltipWindow::backgroundColourId, background.withLightness(0.1f));
    setColour(juce::TooltipWindow::textColourId, text);
    setColour(juce::TooltipWindow::outlineColourId, background.withLightness(0.2f));
    // The same derivation as getThemeBackgroundColourPopups, so alerts match the window background
    // set above; change both together.
    setColour(juce::AlertWindow::backgroundColourId, getThemeBackgroundColourBrighter().brighter(0.0975f));
    setColour(juce::AlertWindow::textColourId, text);
    setColour(juce::AlertWindow::outlineColourId, transparent);
    setColour(juce::TextEditor::backgroundColourId, widget);
    setColour(juce::TextEditor::highlightColourId, secondary.withAlpha(0.4f));
    setColour(juce::TextEditor::outlineColourId, transparent);
    setColour(juce::TextEditor::focusedOutlineColourId, transparent);
    setColour(juce::TextEditor::textColourId, text);
    setColour(juce::ScrollBar::thumbColourId, secondary);
    setColour(juce::CaretComponent::caretColourId, textDarker);
    setColour(juce::ProgressBar::foregroundColourId, primary);
    setColour(juce::ProgressBar::backgroundColourId, secondary);
    setColour(juce::HyperlinkButton::textColourId, secondary);
}

SarvikLookAndFeelImpl::~SarvikLookAndFeelImpl() = default;

// JUCE keeps a pointer to the default look and does not own it, which is why the shared instance
// is used: it has to outlive the components that paint with it. Call this before building the
// interface, so that components pick up the theme from the start.
SarvikLookAndFeel& SarvikLookAndFeel::makeDefault()
{
    SarvikLookAndFeel& instance = getInstance();
    juce::LookAndFeel::setDefaultLookAndFeel(&instance);
    return instance;
}

//==============================================================================
// Typefaces

juce::Typeface::Ptr SarvikLookAndFeelImpl::getTypefaceForFont(juce::Font const& font)
{
    // The placeholder name is compared, not the name of a real font, so a font that asks for a
    // particular family is left alone.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        ThemeTypefaces& typefaces = ThemeTypefaces::getInstance();
        juce::String const style = font.getTypefaceStyle();
        // Bold is tested first, so a "Bold Italic" request gets the upright bold face. A style
        // with neither word falls through to the regular face.
        if (hasWord(style, "Bold"))
            return typefaces.bold;
        if (hasWord(style, "Italic"))
            return typefaces.italic;
        return typefaces.regular;
    }
    return juce::LookAndFeel::getTypefaceForFont(font);
}

//==============================================================================
// Buttons

void SarvikLookAndFeelImpl::drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const&,
                                                 bool highlighted, bool down)
{
    // The presence of FullyRounded is what counts, not its value: even a stored false gives round
    // ends. A 100 by 30 button then gets a corner of 15 in place of the usual 6.
    auto const& properties = button.getProperties();
    float const corner = properties.contains(Properties::Buttons::FullyRounded)
                             ? static_cast<float>(juce::jmin(button.getWidth() / 2, button.getHeight() / 2))
                             : getDefaultCornerSize(button);
    // A pressed button drops its own colour for a dark grey, 149 / 3 or about 49 per channel. The
    // toggle state plays no part in the fill; drawButtonText shows it through the text colour.
    juce::Colour const base =
        down ? getThemeSecondaryColour().darker(2.0f) : button.findColour(juce::TextButton::buttonColourId);
    // Without the property the button is filled. With 0 it shows its outline and text alone until
    // the mouse is over it, when the fill is painted as feedback.
    int const fill = static_cast<int>(properties.getWithDefault(Properties::Buttons::FillBackground, 1));
    juce::Path const path = buttonPath(button, insetBody(button), corner);
    if (fill != 0 || highlighted)
    {
        g.setColour(highlighted ? base.brighter(0.25f) : base);
        g.fillPath(path);
    }
    // The outline shares the fill's path, so both keep the same square or round corners. It is
    // stroked last, because the fill would otherwise cover its inner half.
    g.setColour(button.findColour(juce::ComboBox::outlineColourId));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void SarvikLookAndFeelImpl::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The property holds JUCE's style flags, where 0 is plain and 1 is bold. Exactly 1 picks the
    // theme's bold face; other values start from the regular face and have their flags applied
    // below.
    int const style = static_cast<int>(button.getProperties().getWithDefault(Properties::Buttons::FontStyle, 0));
    juce::Font font = style == 1 ? Fonts::getDefaultFontBold() : Fonts::getDefaultFont();
    font.setHeight(0.48f * static_cast<float>(button.getHeight()));
    if (style != 0) // a plain face keeps its own weight (the semi-bold face carries no bold flag)
        font.setStyleFlags(style);
    g.setFont(font);

    // A button that cannot be toggled counts as on, so ordinary push buttons show the full text
    // colour. A toggleable button that is off gets the darker one.
    bool const on = button.getToggleState() || !button.isToggleable();
    juce::Colour colour = button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);
    g.setColour(colour);

    // The indents shrink with the button. At 100 by 30 the font is 14.4 high, yIndent is min(4, 9)
    // = 4 and sideIndent is min(30 / 4, round(8.64)) = 7, which leaves 86 pixels of width for the
    // text. At a height of 10, yIndent drops to 3.
    int const yIndent = juce::jmin(4, button.proportionOfHeight(0.3f));
    int const sideIndent =
        juce::jmin(juce::jmin(button.getWidth(), button.getHeight()) / 4, juce::roundToInt(0.6f * font.getHeight()));
    int const textWidth = button.getWidth() - 2 * sideIndent;
    if (textWidth > 0)
        g.drawFittedText(button.getButtonText(), sideIndent, yIndent, textWidth, button.getHeight() - 2 * yIndent,
                         juce::Justification::centred, 2);
}

// The box outline is drawn in the same colour whether ticked or not, and the enabled, highlighted
// and pressed flags are ignored here.
void SarvikLookAndFeelImpl::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                        float h, bool ticked, bool, bool, bool)
{
    float const corner = cornerFor(static_cast<int>(w), static_cast<int>(h));
    g.setColour(component.findColour(juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle(x, y, w, h, corner, 1.0f);
    if (ticked)
    {
        // The tick is stretched to the middle 60 percent of the box without keeping its
        // proportions: a 20 by 20 box at the origin gets a tick in the 12 by 12 area at (4, 4).
        // The transform sets the final size, so the height passed to getTickShape does not decide
        // it.
        juce::Path const tick = getTickShape(0.75f);
        juce::Rectangle<float> const area(x + 0.2f * w, y + 0.2f * h, juce::jmax(0.0f, 0.6f * w),
                                          juce::jmax(0.0f, 0.6f * h));
        g.setColour(component.findColour(juce::ToggleButton::tickColourId));
        g.fillPath(tick, tick.getTransformToScaleToFit(area, false));
    }
}

//==============================================================================
// Alerts

juce::AlertWindow* SarvikLookAndFeelImpl::createAlertWindow(juce::String const& title, juce::String const& message,
                                                            juce::String const& button1, juce::String const& button2,
                                                            juce::String const& button3,
                                                            juce::MessageBoxIconType iconType, int numButtons,
                                                            juce::Component* associatedComponent)
{
    // The base class builds the window with its buttons and hands over a plain pointer, which the
    // caller then owns.
    juce::AlertWindow* window = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType,
                                                                  numButtons, associatedComponent);
    // Ties the window to this look even where another one is the default, so that drawAlertBox
    // below paints it. The window does not own the look, so the look has to outlive it.
    window->setLookAndFeel(this);
    return window;
}

void SarvikLookAndFeelImpl::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, juce::Rectangle<int> const&,
                                         juce::TextLayout&)
{
    // Lays the text out afresh and ignores the text area and layout passed in, because title and
    // message get their own fonts and a centred arrangement here.
    constexpr float corner = 8.0f;
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), corner, 2.0f);

    // The outline is already drawn. The fill, one pixel smaller on each side, covers the inner
    // part of the stroke and leaves a thin rim; the clip keeps the text inside that rim too.
    auto const body = alert.getLocalBounds().reduced(1);
    g.reduceClipRegion(body);
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(body.toFloat(), corner);

    // The framework keeps the message only in the accessible description, as "title. message".
    juce::String const title = alert.getName();
    // Strips the leading title to get the message back. Just the first match goes, so a message
    // that repeats the title further on keeps it.
    juce::String const message = alert.getDescription().replaceFirstOccurrenceOf(title + ". ", "");

    juce::Font const messageFont = getAlertWindowMessageFont();
    // The wrap width grows with the square root of the text's length, so long messages gain height
    // as well as width. With a height of 16 and a widest line of 900, sqrt(14400) is 120 and the
    // width 2 * 120 + 300 = 540. Seven tenths of the parent's width is the upper limit, so a
    // parent 700 wide would hold it to about 490.
    float const widest = juce::jmax(messageFont.getStringWidthFloat(message), messageFont.getStringWidthFloat(title));
    // The parent's width is the display's for an alert on the desktop.
    int const wrapWidth = juce::jmin(2 * static_cast<int>(std::sqrt(messageFont.getHeight() * widest)) + 300,
                                     static_cast<int>(0.7f * static_cast<float>(alert.getParentWidth())));

    juce::AttributedString text;
    text.setJustification(juce::Justification::centredTop);
    text.append(title, getAlertWindowTitleFont());
    if (message.isNotEmpty())
        text.append("\n\n" + message, messageFont);
    // The colour applies to the text present at the time of the call, so this must follow both
    // append calls.
    text.setColour(findColour(juce::AlertWindow::textColourId));

    juce::TextLayout layout;
    // Balancing narrows the lines to similar lengths, which avoids a lone word on the last one.
    // The drawing area starts 20 pixels in from the left and top and ends above the space kept for
    // a row of buttons.
    layout.createLayoutWithBalancedLineLengths(text, static_cast<float>(wrapWidth));
    layout.draw(
        g, juce::Rectangle<int>(20, 20, body.getWidth() - 40, alert.getHeight() - getAlertWindowButtonHeight() - 22)
               .toFloat());
}

juce::Font SarvikLookAndFeelImpl::getAlertWindowTitleFont()
{
    return Fonts::getDefaultFontBold().withHeight(16.0f);
}
juce::Font SarvikLookAndFeelImpl::getAlertWindowMessageFont()
{
    return Fonts::getDefaultFont().withHeight(16.0f);
}
juce::Font SarvikLookAndFeelImpl::getAlertWindowFont()
{
    return Fonts::getDefaultFont().withHeight(16.0f);
}

//==============================================================================
// Progress bars and text editors

void SarvikLookAndFeelImpl::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                            double progress, juce::String const& textToShow)
{
    // Filling is off unless the property asks for it. The plain rectangle goes down first, so that
    // the base class paints the bar and its text on top and the rectangle shows where that
    // painting leaves gaps.
    if (static_cast<bool>(bar.getProperties().getWithDefault(Properties::ProgressBars::FillBackground, false)))
    {
        g.setColour(bar.findColour(juce::ProgressBar::backgroundColourId));
        g.fillRect(0, 0, width, height);
    }
    LookAndFeel_V4::drawProgressBar(g, bar, width, height, progress, textToShow);
}

void SarvikLookAndFeelImpl::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The fill takes the whole area while the outline below is set in by half a pixel. Both ask
    // for the corner of the same component, so they follow the same curve.
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height),
                           getDefaultCornerSize(editor));
}

void SarvikLookAndFeelImpl::drawTextEditorOutline(juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // The focus outline is for an editor that can take typing: enabled, not read-only, and with
    // the focus on itself or a child. The theme makes both outline colours transparent, so neither
    // shows until an editor is given its own.
    bool const focused = editor.isEnabled() && editor.hasKeyboardFocus(true) && !editor.isReadOnly();
    g.setColour(
        editor.findColour(focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle(insetBody(editor), getDefaultCornerSize(editor), 1.0f);
}

//==============================================================================
// Pop-up menus

void SarvikLookAndFeelImpl::drawPopupMenuBackground(juce::Graphics& g, int, int)
{
    g.fillAll(findColour(juce::PopupMenu::backgroundColourId));
}

void SarvikLookAndFeelImpl::drawPopupMenuSectionHeader(juce::Graphics& g, juce::Rectangle<int> const& area,
                                                       juce::String const& sectionName)
{
    // The font getter returns a copy, so making it bold and smaller does not affect the items. The
    // height follows the row but stops at 11.
    juce::Font font = getPopupMenuFont();
    font.setBold(true);
    font.setHeight(juce::jmin(static_cast<float>(area.getHeight()), 11.0f));
    g.setFont(font);
    g.setColour(findColour(juce::PopupMenu::headerTextColourId));
    // The name sits in the upper 80 percent of the row, leaving a gap above the items: a row of 20
    // uses 16. A width of 200 gives text from 12 to 196.
    g.drawFittedText(sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                     static_cast<int>(0.8f * static_cast<float>(area.getHeight())), juce::Justification::centredLeft,
                     1);
}

void SarvikLookAndFeelImpl::drawPopupMenuItem(juce::Graphics& g, juce::Rectangle<int> const& area, bool isSeparator,
                                              bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                              juce::String const& text, juce::String const& shortcutKeyText,
                                              juce::Drawable const* icon, juce::Colour const* textColourToUse)
{
    if (isSeparator)
    {
        // Cuts away the part above the middle, then fills a single row. At a height of 9,
        // round(4.5 - 0.5) = 4 rows go, the line takes the fifth and 4 remain below. The jmin
        // calls keep a row with no height from being cut below zero.
        auto r = area.reduced(5, 0);
        r.removeFromTop(juce::jmin(r.getHeight(), juce::roundToInt(0.5f * static_cast<float>(r.getHeight()) - 0.5f)));
        g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.3f));
        g.fillRect(r.removeFromTop(juce::jmin(1, r.getHeight())));
        // A separator has no text, tick or arrow, so none of the code below may run for it.
        return;
    }

    // An item may bring its own text colour; a null pointer means the theme's.
    juce::Colour const textColour =
        textColourToUse != nullptr ? *textColourToUse : findColour(juce::PopupMenu::textColourId);
    auto r = area.reduced(1);
    // An inactive item gets no highlight. The colour chosen in either branch stays set on the
    // graphics context and also serves the tick, arrow, text and shortcut below, so calls that
    // change it must not be slipped in between. On a highlighted row the highlight colour replaces
    // the item's own.
    if (isHighlighted && isActive)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);
        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour(textColour.withMultipliedAlpha(isActive ? 1.0f : 0.5f));
    }

    // The side margin is a twentieth of the width up to 5 pixels: 60 wide gives 3, and from 100 on
    // it is 5.
    r.reduce(juce::jmin(5, area.getWidth() / 20), 0);

    juce::Font font = getPopupMenuFont();
    // Leaves room above and below the letters. A row 22 high has 20 left after the one-pixel
    // border, so the limit is about 15.4 and the 16-pixel menu font is reduced to it.
    float const maxFontHeight = static_cast<float>(r.getHeight()) / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight(maxFontHeight);
    g.setFont(font);

    // This column is taken from every item that gets this far, with or without a tick, so that the
    // texts line up. Its width is the font limit rounded, 15 in the example above.
    auto const iconArea = r.removeFromLeft(juce::roundToInt(maxFontHeight)).toFloat();
    if (icon != nullptr)
    {
        // Large icons are scaled down to the column, while small ones keep their size. The further
        // gap of half the font limit moves the text of items with icons to the right.
        icon->drawWithin(g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                         1.0f);
        r.removeFromLeft(juce::roundToInt(0.5f * maxFontHeight));
    }
    else if (isTicked)
    {
        // A ticked item is marked with a dot, 0.3 * 15 = 4.5 pixels across in the example. An icon
        // takes precedence, so an item that has both shows no dot.
        float const diameter = 0.3f * juce::jmin(iconArea.getWidth(), static_cast<float>(r.getHeight()));
        g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre(iconArea.getCentre()));
    }

    if (hasSubMenu)
    {
        // The arrow is sized from the menu font at full height, not from the reduced one, so it
        // looks alike in rows of different heights. Its strip is cut from the right before the
        // text is drawn, which keeps the text clear of it.
        float const arrowHeight = 0.6f * getPopupMenuFont().getAscent();
        auto const arrowArea = r.removeFromRight(juce::jmin(static_cast<int>(arrowHeight), r.getWidth()));
        float const x = static_cast<float>(arrowArea.getX());
        float const halfHeight = static_cast<float>(r.getCentreY());
        // An open path of two lines: stroked, it forms a chevron pointing right, half as deep as
        // it is high.
        juce::Path arrow;
        arrow.startNewSubPath(x, halfHeight - arrowHeight * 0.5f);
        arrow.lineTo(x + arrowHeight * 0.5f, halfHeight);
        arrow.lineTo(x, halfHeight + arrowHeight * 0.5f);
        g.strokePath(arrow, juce::PathStrokeType(2.0f));
    }

    r.removeFromRight(3);
    g.drawFittedText(text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut goes at the right end of the text's rectangle, in a copy of the row's font
        // at three quarters of the height and slightly condensed, so it reads as secondary. Too
        // long a shortcut ends in an ellipsis.
        juce::Font shortcutFont = font;
        shortcutFont.setHeight(0.75f * font.getHeight());
        shortcutFont.setHorizontalScale(0.95f);
        g.setFont(shortcutFont);
        g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

// Shared by the items, the section headers and the submenu arrow, so a new height here affects all
// three; items reduce it to fit their row.
juce::Font SarvikLookAndFeelImpl::getPopupMenuFont()
{
    return Fonts::getDefaultFont().withHeight(16.0f);
}

//==============================================================================
// Combo boxes and labels

void SarvikLookAndFeelImpl::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                         juce::ComboBox& box)
{
    // The button area passed in is ignored, so the box has no arrow; the lighter fill under the
    // mouse is what shows that it reacts.
    float const corner = getDefaultCornerSize(box);
    // The argument true includes child components. The label covers most of the box, and without
    // it the highlight would vanish as soon as the mouse moved onto the text. While hovered, the
    // theme's colour overrides the box's own background.
    g.setColour(box.isMouseOver(true) ? getThemeWidgetBackgroundColourBrighter()
                                      : box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), corner);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(1.0f, 1.0f, juce::jmax(0.0f, static_cast<float>(width - 2)),
                           juce::jmax(0.0f, static_cast<float>(height - 2)), corner, 1.0f);
}

void SarvikLookAndFeelImpl::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // Equal margins of 20 keep the centred text in the middle of the box: 200 by 30 gives a label
    // 160 by 28. The font height is the same 0.48 share of the height as in drawButtonText, so
    // boxes and buttons of one height match.
    label.setBounds(20, 1, box.getWidth() - 40, box.getHeight() - 2);
    juce::Font font = Fonts::getDefaultFont();
    font.setHeight(0.48f * static_cast<float>(box.getHeight()));
    font.setStyleFlags(juce::Font::plain);
    label.setFont(font);
    label.setJustificationType(juce::Justification::centred);
}

void SarvikLookAndFeelImpl::drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                                                juce::Label& label)
{
    // The prompt is the normal text at half strength, so it cannot be mistaken for a selection.
    // Font, border and justification come from the label, which puts the prompt where a chosen
    // text would appear.
    g.setColour(findColour(juce::ComboBox::textColourId).withMultipliedAlpha(0.5f));
    juce::Font const font = label.getLookAndFeel().getLabelFont(label);
    g.setFont(font);
    auto const area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    // As many lines as fit whole, but at least one: an area 26 high with a font of 14.4 allows
    // one. Without the lower limit a low box would ask for no lines at all.
    g.drawFittedText(box.getTextWhenNothingSelected(), area, label.getJustificationType(),
                     juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                     label.getMinimumHorizontalScale());
}

void SarvikLookAndFeelImpl::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // Background and outline share one inset shape, so they coincide. The background keeps its
    // full strength when the label is disabled; text and outline are halved.
    float const corner = getDefaultCornerSize(label);
    auto const body = insetBody(label);
    g.setColour(label.findColour(juce::Label::backgroundColourId));
    g.fillRoundedRectangle(body, corner);

    float const alpha = label.isEnabled() ? 1.0f : 0.5f;
    // Starts with the editing colour and is replaced below when no editor is open. While editing,
    // the text is left to the editor component, since drawing it here as well would show it twice.
    juce::Colour outline = label.findColour(juce::Label::outlineWhenEditingColourId);
    if (!label.isBeingEdited())
    {
        juce::Font const font = getLabelFont(label);
        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);
        auto const area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
        g.drawFittedText(label.getText(), area, label.getJustificationType(),
                         juce::jmax(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight())),
                         label.getMinimumHorizontalScale());
        outline = label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha);
    }
    g.setColour(outline);
    g.drawRoundedRectangle(body, corner, 1.0f);
}

//==============================================================================
// Sliders

void SarvikLookAndFeelImpl::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                             juce::Slider& slider)
{
    float const fx = static_cast<float>(x);
    float const fy = static_cast<float>(y);
    float const fw = static_cast<float>(width);
    float const fh = static_cast<float>(height);
    // A bar has no thumb: the track colour fills the whole area and the thumb colour the part up
    // to the value. Horizontal bars grow from the left. Vertical ones grow from the bottom, so
    // with y 0, height 100 and sliderPos 30 the filled part is 70 high.
    if (slider.isBar())
    {
        float const corner = static_cast<float>(width / 2);
        g.setColour(slider.findColour(juce::Slider::trackColourId));
        g.fillRoundedRectangle(fx, fy, fw, fh, corner);
        g.setColour(slider.findColour(juce::Slider::thumbColourId));
        if (slider.isHorizontal())
            g.fillRoundedRectangle(fx, fy, sliderPos - fx, fh, corner);
        else
            g.fillRoundedRectangle(fx, sliderPos, fw, fy + fh - sliderPos, corner);
        return;
    }
    // Sliders with several thumbs need minSliderPos and maxSliderPos, which the code below does
    // not use, so the base class draws them.
    if (slider.isTwoValue() || slider.isThreeValue())
    {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    bool const horizontal = slider.isHorizontal();
    float const thickness = horizontal ? fh : fw;
    // A quarter of the slider's thickness, at most 6: 20 pixels give a track of 5, and the limit
    // is reached at 24.
    float const trackWidth = juce::jmin(0.25f * thickness, 6.0f);
    // A vertical track starts at the bottom, because values rise upwards while y grows downwards.
    // sliderPos is already a pixel coordinate along the track and is used as it stands.
    juce::Point<float> const start =
        horizontal ? juce::Point<float>(fx, fy + fh * 0.5f) : juce::Point<float>(fx + fw * 0.5f, fy + fh);
    juce::Point<float> const end =
        horizontal ? juce::Point<float>(fx + fw, fy + fh * 0.5f) : juce::Point<float>(fx + fw * 0.5f, fy);
    juce::Point<float> const value =
        horizontal ? juce::Point<float>(sliderPos, fy + fh * 0.5f) : juce::Point<float>(fx + fw * 0.5f, sliderPos);
    juce::PathStrokeType const stroke(trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.startNewSubPath(start);
    track.lineTo(end);
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.strokePath(track, stroke);

    // The value part lies over the full track with the same stroke. The theme gives both the same
    // grey, so the two differ once a slider sets one of the colours itself.
    juce::Path valueTrack;
    valueTrack.startNewSubPath(start);
    valueTrack.lineTo(value);
    g.setColour(slider.findColour(juce::Slider::trackColourId));
    g.strokePath(valueTrack, stroke);

    // The radius from getSliderThumbRadius serves as the diameter of the dot here: a slider 20
    // high gets a dot 12 wide.
    float const d = static_cast<float>(getSliderThumbRadius(slider));
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.fillEllipse(juce::Rectangle<float>(d, d).withCentre(value));
    // A ring in the background colour separates thumb and track. For a dot of 12 its centre line
    // is 13.2 across and its stroke 1.8 wide, so it covers from 11.4 to 15 and trims the thumb's
    // edge slightly. It must be drawn last to cut into the track.
    g.setColour(getThemeBackgroundColour());
    g.drawEllipse(juce::Rectangle<float>(1.1f * d, 1.1f * d).withCentre(value), 0.15f * d);
}

void SarvikLookAndFeelImpl::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // Negative sizes count as 0, which keeps the radius and the widths derived from it from going
    // below zero.
    float const w = static_cast<float>(juce::jmax(0, width));
    float const h = static_cast<float>(juce::jmax(0, height));
    juce::Rectangle<float> const bounds(static_cast<float>(x), static_cast<float>(y), w, h);
    float const radius = juce::jmin(w, h) * 0.5f;
    // The proportions follow the radius. A 40 by 40 knob has radius 20, a ring 2 wide and an arc
    // radius of 19, so the ring's outer edge just touches the bounds and is not clipped.
    float const lineWidth = 0.1f * radius;
    float const arcRadius = radius - lineWidth * 0.5f;
    juce::Point<float> const centre = bounds.getCentre();

    juce::Path ring;
    // The arc stops a hair short of a full turn, which is about 6.2832; the rounded stroke ends
    // cover the gap.
    ring.addCentredArc(centre.x, centre.y, arcRadius, arcRadius, 0.0f, 0.0f, 6.282f, true);
    g.setColour(getThemePrimaryColour());
    g.strokePath(ring, juce::PathStrokeType(lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour(getThemeSecondaryColour());
    // Painted after the ring, with a margin of a tenth of the width on each side: a 40-pixel knob
    // has a disc 32 across, which stays inside the ring.
    g.fillEllipse(bounds.reduced(0.1f * w));

    // sliderPos is the share of the range, from 0 to 1. JUCE counts rotary angles clockwise from
    // the top, while cos and sin start at the right, hence the quarter turn taken off: a rotary
    // angle of 0 becomes -pi/2, with cos 0 and sin -1, which is straight up because y grows
    // downwards.
    float const angle =
        rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle) - juce::MathConstants<float>::halfPi;
    // On the 40-pixel knob the dot is 6 wide and its centre about 10.9 from the middle, so it
    // reaches 13.9 and stays on the disc of radius 16.
    float const dot = 3.0f * lineWidth;
    juce::Point<float> const at(centre.x + std::cos(angle) * arcRadius / 1.75f,
                                centre.y + std::sin(angle) * arcRadius / 1.75f);
    g.setColour(getThemeBackgroundColour());
    g.fillEllipse(juce::Rectangle<float>(dot, dot).withCentre(at));
}

int SarvikLookAndFeelImpl::getSliderThumbRadius(juce::Slider& slider)
{
    // The side across the direction of travel limits the thumb: 10 pixels give 8, and from 15 on
    // the cap of 12 applies. drawLinearSlider uses the result as a diameter.
    int const side = slider.isHorizontal() ? slider.getHeight() : slider.getWidth();
    return juce::jmin(12, static_cast<int>(0.85f * static_cast<float>(side)));
}

//==============================================================================
// Tooltips, window title bars, table headers

void SarvikLookAndFeelImpl::drawTooltip(juce::Graphics& g, juce::String const& text, int width, int height)
{
    float const w = static_cast<float>(width);
    float const h = static_cast<float>(height);
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 4.0f);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    // Half a pixel in, so the one-pixel outline is not clipped at the window's edge.
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(0.0f, w - 1.0f), juce::jmax(0.0f, h - 1.0f), 4.0f, 1.0f);

    juce::AttributedString string;
    string.setJustification(juce::Justification::centred);
    // A font without a named face, so getTypefaceForFont supplies the theme's bold one.
    string.append(text, juce::Font(10.0f, juce::Font::bold), findColour(juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    // Text wraps at 400 pixels at most, with the lines balanced in length, and is then drawn into
    // the full tooltip area.
    layout.createLayoutWithBalancedLineLengths(string, 400.0f);
    layout.draw(g, {w, h});
}

void SarvikLookAndFeelImpl::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                       int titleSpaceX, int titleSpaceW, juce::Image const* icon,
                                                       bool drawTitleTextOnLeft)
{
    // With no width or no height there is nothing to paint.
    if (w * h == 0)
        return;
    g.setColour(getCurrentColourScheme().getUIColour(ColourScheme::widgetBackground));
    g.fillAll();

    // The font takes 65 percent of the bar: 19.5 for a height of 30.
    juce::Font const font(static_cast<float>(h) * 0.65f, juce::Font::plain);
    g.setFont(font);
    int textW = font.getStringWidth(window.getName());
    // Besides a missing icon this rules out one without height, which would divide by zero below.
    if (icon != nullptr && icon->getHeight() > 0)
    {
        int const iconH = static_cast<int>(font.getHeight());
        // Scales the width by the same factor as the height and adds 4 pixels of spacing. A 32 by
        // 32 icon in a bar of 30 gets iconH 19 and iconW 19 + 4 = 23. The multiplication comes
        // first, because dividing first would truncate the ratio to a whole number.
        int const iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
        textW = juce::jmin(titleSpaceW, textW + iconW);
        int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax(titleSpaceX, (w - textW) / 2);
        // Moves the block back when it would run past the right end of the title space, where the
        // window buttons may be.
        if (textX + textW > titleSpaceX + titleSpaceW)
            textX = titleSpaceX + titleSpaceW - textW;
        g.setOpacity(window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textW -= iconW;
    }

    // A text colour set on the window or on this look wins; otherwise the scheme's default is
    // used. Setting a colour also ends the reduced opacity that the icon of an inactive window was
    // drawn with.
    if (window.isColourSpecified(juce::DocumentWindow::textColourId)
        || isColourSpecified(juce::DocumentWindow::textColourId))
        g.setColour(window.findColour(juce::DocumentWindow::textColourId));
    else
        g.setColour(getCurrentColourScheme().getUIColour(ColourScheme::defaultText));
    g.drawText(window.getName(), 10, 0, textW, h, juce::Justification::left, true);
}

// Returns a new button that the window takes over and deletes. The shapes may use any unit, since
// paintButton scales them to the button: the lines live in a unit square with a thickness of 0.15,
// the full-screen symbol in units of a hundred.
juce::Button* SarvikLookAndFeelImpl::createDocumentWindowButton(int buttonType)
{
    constexpr float thickness = 0.15f;
    juce::Path shape;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment({0.0f, 0.0f, 1.0f, 1.0f}, thickness);
        shape.addLineSegment({1.0f, 0.0f, 0.0f, 1.0f}, thickness);
        return new SarvikLookAndFeelDocumentWindowButton("close", getThemeTextColour(), getThemePrimaryColour(), shape,
                                                         shape);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment({0.0f, 0.5f, 1.0f, 0.5f}, thickness);
        return new SarvikLookAndFeelDocumentWindowButton("minimise", getThemeTextColour(), getThemePrimaryColour(),
                                                         shape, shape);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment({0.5f, 0.0f, 0.5f, 1.0f}, thickness);
        shape.addLineSegment({0.0f, 0.5f, 1.0f, 0.5f}, thickness);
        // The second shape shows while the button is toggled on, which JUCE does when the window
        // is full screen. The outline is replaced by its own stroked contour, because paintButton
        // fills shapes and does not stroke them.
        juce::Path fullscreen;
        fullscreen.startNewSubPath(45.0f, 100.0f);
        fullscreen.lineTo(0.0f, 100.0f);
        fullscreen.lineTo(0.0f, 0.0f);
        fullscreen.lineTo(100.0f, 0.0f);
        fullscreen.lineTo(100.0f, 45.0f);
        fullscreen.addRectangle(45.0f, 45.0f, 100.0f, 100.0f);
        juce::PathStrokeType(30.0f).createStrokedPath(fullscreen, fullscreen);
        return new SarvikLookAndFeelDocumentWindowButton("maximise", getThemeTextColour(), getThemePrimaryColour(),
                                                         shape, fullscreen);
    }
    // An unknown button type gets no button, and the caller has to expect the null pointer.
    return nullptr;
}

void SarvikLookAndFeelImpl::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                                  juce::String const& columnName, int, int width, int height,
                                                  bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // Pressed takes precedence over hovered, which gets the same highlight at a weaker strength.
    juce::Colour const highlight = header.findColour(juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        g.fillAll(highlight);
    else if (isMouseOver)
        g.fillAll(highlight.withMultipliedAlpha(0.625f));

    // Four pixels of margin on both sides: a width of 100 leaves 92. Raising the width to at least
    // 8 first keeps a very narrow column from getting a negative area.
    juce::Rectangle<int> area(4, 0, juce::jmax(width, 8) - 8, juce::jmax(height, 0));
    bool const forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    bool const backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        juce::Path sortArrow;
        // With y growing downwards the tip at -0.8 points up, so an ascending sort shows an upward
        // arrow and a descending one a downward arrow.
        sortArrow.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        g.setColour(juce::Colour(0x99000000));
        // removeFromRight also shrinks area, so the name drawn afterwards is centred in what is
        // left and stays clear of the arrow. A header 24 high gives a strip of 12, or 8 by 20
        // after the margin, and the arrow keeps its proportions within it.
        g.fillPath(sortArrow,
                   sortArrow.getTransformToScaleToFit(
                       area.removeFromRight(juce::jmin(height / 2, area.getWidth())).reduced(2).toFloat(), true));
    }
    g.setColour(header.findColour(juce::TableHeaderComponent::textColourId));
    g.setFont(juce::Font(0.6f * static_cast<float>(height), juce::Font::bold));
    g.drawFittedText(columnName, area, juce::Justification::centred, 1);
}

//==============================================================================
// Title-bar buttons

SarvikLookAndFeelDocumentWindowButton::SarvikLookAndFeelDocumentWindowButton(juce::String const& name,
                                                                             juce::Colour shapeColour,
                                                                             juce::Colour hover, juce::Path normal,
                                                                             juce::Path toggled)
    : juce::Button(name),
      colour(shapeColour),
      hoverColour(hover),
      normalShape(std::move(normal)),
      toggledShape(std::move(toggled))
{}

SarvikLookAndFeelDocumentWindowButton::~SarvikLookAndFeelDocumentWindowButton() = default;

void SarvikLookAndFeelDocumentWindowButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // Grey remains when the button is in no resizable window or that window uses a look of another
    // class.
    juce::Colour background = juce::Colours::grey;
    // Goes through the window's look to read the same scheme entry that drawDocumentWindowTitleBar
    // fills the bar with, so the button blends in.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        if (auto* application = dynamic_cast<SarvikLookAndFeel*>(&window->getLookAndFeel()))
            background =
                application->getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::widgetBackground);
    g.fillAll(background);

    // The hover colour goes over the background. Pressed or disabled it is laid on at 60 percent,
    // which lets the background through and sets it apart from plain hovering.
    if (highlighted)
        g.fillAll((down || !isEnabled()) ? hoverColour.withAlpha(0.6f) : hoverColour);

    juce::Path const& shape = getToggleState() ? toggledShape : normalShape;
    // The symbol gets a centred square based on the height, however wide the button is, with a
    // margin of 0.3 of the height on each side: a height of 30 leaves 12 by 12. The shape is
    // scaled into it with its proportions kept.
    auto const area = juce::Justification(juce::Justification::centred)
                          .appliedToRectangle(juce::Rectangle<int>(getHeight(), getHeight()), getLocalBounds())
                          .toFloat()
                          .reduced(static_cast<float>(getHeight()) * 0.3f);
    g.setColour(colour);
    g.fillPath(shape, shape.getTransformToScaleToFit(area, true));
}
