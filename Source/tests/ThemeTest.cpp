// Under test: SarvikLookAndFeel, PopupLookAndFeel and DigitalMonitorLookAndFeel.
// The theme: palette constants, the colour table and scheme, the corner rule, the typeface rule
// and the font getters.

#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"
#include "Source/graphics/look_and_feel/PopupLookAndFeel.h"
#include "Source/graphics/look_and_feel/SarvikLookAndFeel.h"
#include "Source/tests/support/EditorTestSupport.h"

#include <gtest/gtest.h>

using Impl = SarvikLookAndFeelImpl;

namespace
{
// Both overloads turn a colour into one text form, so a failed comparison prints two readable ARGB
// values instead of decimal integers.
juce::String hex(juce::uint32 argb)
{
    // Widening to 64 bits keeps an opaque value such as 0xFFDB2727 positive. The padding keeps
    // leading zeros, so transparent black gives "00000000" and not "0", and the upper case lets
    // the result be compared with literals such as "FF1F1F1F".
    return juce::String::toHexString(static_cast<juce::int64>(argb)).paddedLeft('0', 8).toUpperCase();
}
juce::String hex(juce::Colour c)
{
    return hex(c.getARGB());
}
} // namespace

TEST(Theme, PaletteColoursAreTheTruncatedDerivations)
{
    struct Case
    {
        char const* name;
        // The getter must return a reference: the test takes the address of what it returns, which
        // would not compile for a colour returned by value.
        juce::Colour const& (*getter)();
        juce::uint32 argb;
    };
    // The expected values are written out rather than derived again, so a change in the derivation
    // or its rounding shows up here. They are packed as alpha, red, green, blue: 0xFFDB2727 is
    // opaque with red DB and green and blue 27.
    Case const cases[] = {
        {"primary", &Impl::getThemePrimaryColour, 0xFFDB2727},
        {"secondary", &Impl::getThemeSecondaryColour, 0xFF959595},
        {"background", &Impl::getThemeBackgroundColour, 0xFF030303},
        {"background darker", &Impl::getThemeBackgroundColourDarker, 0xFF000000},
        {"background brighter", &Impl::getThemeBackgroundColourBrighter, 0xFF090909},
        {"pop-up background", &Impl::getThemeBackgroundColourPopups, 0xFF1E1E1E},
        {"text", &Impl::getThemeTextColour, 0xFFE0E0E0},
        {"darker text", &Impl::getThemeTextColourDarker, 0xFFB3B3B3},
        {"widget background", &Impl::getThemeWidgetBackgroundColour, 0xFF191919},
        {"brighter widget background", &Impl::getThemeWidgetBackgroundColourBrighter, 0xFF353535},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(hex(c.getter()), hex(c.argb)) << c.name;
        // Compares addresses, not colours: two calls must give the same object, so a getter that
        // built its colour anew would fail although the value matched.
        EXPECT_EQ(&c.getter(), &c.getter()) << c.name << ": one constant for every caller";
    }
}

TEST(Theme, ColourTableAndSchemeAfterConstruction)
{
    // This is the shared instance that other tests in the program also read, so a test that set a
    // colour on it would change what is found here.
    SarvikLookAndFeel& lnf = SarvikLookAndFeel::getInstance();
    struct Case
    {
        char const* name;
        int id;
        juce::uint32 argb;
    };
    // Several rows are palette colours with another alpha: 0x80DB2727 is the primary colour at
    // 128/255, about half, and 0x66959595 the secondary at 102/255, or 40 %. An alpha of 00 makes
    // the outline or background invisible, whatever the other bytes hold.
    Case const cases[] = {
        {"window background", juce::ResizableWindow::backgroundColourId, 0xFF1E1E1E},
        {"label background", juce::Label::backgroundColourId, 0x00000000},
        {"label editing outline", juce::Label::outlineWhenEditingColourId, 0xFFDB2727},
        {"label text", juce::Label::textColourId, 0xFFE0E0E0},
        {"list background", juce::ListBox::backgroundColourId, 0xFF141414},
        {"table header background", juce::TableHeaderComponent::backgroundColourId, 0xFF353535},
        {"combo box button", juce::ComboBox::buttonColourId, 0xFF6F1515},
        {"combo box outline", juce::ComboBox::outlineColourId, 0x00000000},
        {"menu background", juce::PopupMenu::backgroundColourId, 0xFF161616},
        {"menu highlight", juce::PopupMenu::highlightedBackgroundColourId, 0x80DB2727},
        {"button", juce::TextButton::buttonColourId, 0xFF191919},
        {"button on", juce::TextButton::buttonOnColourId, 0x80DB2727},
        {"button text on", juce::TextButton::textColourOnId, 0xFFE0E0E0},
        {"button text off", juce::TextButton::textColourOffId, 0xFFB3B3B3},
        {"slider thumb", juce::Slider::thumbColourId, 0xFFDB2727},
        {"slider track", juce::Slider::trackColourId, 0xFF959595},
        {"tooltip background", juce::TooltipWindow::backgroundColourId, 0xFF1A1A1A},
        {"tooltip outline", juce::TooltipWindow::outlineColourId, 0xFF333333},
        {"alert background", juce::AlertWindow::backgroundColourId, 0xFF1E1E1E},
        {"alert outline", juce::AlertWindow::outlineColourId, 0x00000000},
        {"text editor highlight", juce::TextEditor::highlightColourId, 0x66959595},
        {"text editor focused outline", juce::TextEditor::focusedOutlineColourId, 0x00000000},
        {"caret (assigned twice, the darker text holds)", juce::CaretComponent::caretColourId, 0xFFB3B3B3},
        {"progress bar foreground", juce::ProgressBar::foregroundColourId, 0xFFDB2727},
        {"hyperlink", juce::HyperlinkButton::textColourId, 0xFF959595},
    };
    for (auto const& c : cases)
        EXPECT_EQ(hex(lnf.findColour(c.id)), hex(c.argb)) << c.name;

    // Ids outside the table keep the dark scheme's derivation.
    juce::LookAndFeel_V4 framework;
    // The ids are enumerators of different enum types, so without the casts to int the braced list
    // would have no single element type to loop over. The expected colours come from a plain
    // LookAndFeel_V4 instead of literals, so these rows follow the framework's own defaults.
    for (int id :
         {static_cast<int>(juce::TableHeaderComponent::highlightColourId),
          static_cast<int>(juce::ScrollBar::trackColourId), static_cast<int>(juce::PopupMenu::highlightedTextColourId),
          static_cast<int>(juce::ToggleButton::tickColourId)})
        EXPECT_EQ(hex(lnf.findColour(id)), hex(framework.findColour(id))) << juce::String::toHexString(id);

    // The scheme's widget background is replaced after the table was filled from the scheme.
    EXPECT_EQ(hex(lnf.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::widgetBackground)),
              "FF1F1F1F");
    // The scheme and the colour table differ on purpose of this check: findColour gives 0xFF1E1E1E
    // for the window background while the scheme still holds 0xFF323E44. Drawing code gets a
    // different colour depending on which of the two it asks.
    EXPECT_EQ(hex(lnf.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::windowBackground)),
              "FF323E44");
}

TEST(Theme, VariantsChangeOnlyTheirColours)
{
    struct Case
    {
        int id;
        juce::uint32 popup;
        juce::uint32 display;
    };
    // Where a column equals the value in the main theme's table, the variant must have left that
    // id alone. The last two rows are such a case for both looks: menu background 0xFF161616 and
    // caret 0xFFB3B3B3. The display look alone puts black text on its lit 0xFFF58989 button.
    Case const cases[] = {
        {juce::Label::textColourId, 0xFFDB2727, 0xFFDB2727},
        {juce::TextButton::buttonOnColourId, 0x00000000, 0xFFF58989},
        {juce::TextButton::buttonColourId, 0x00000000, 0x00000000},
        {juce::TextButton::textColourOffId, 0xFFB3B3B3, 0xFFF58989},
        {juce::TextButton::textColourOnId, 0xFFE0E0E0, 0xFF000000},
        {juce::ComboBox::outlineColourId, 0x00000000, 0xFFF58989},
        {juce::PopupMenu::backgroundColourId, 0xFF161616, 0xFF161616},
        {juce::CaretComponent::caretColourId, 0xFFB3B3B3, 0xFFB3B3B3},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(hex(PopupLookAndFeel::getInstance().findColour(c.id)), hex(c.popup))
            << juce::String::toHexString(c.id);
        EXPECT_EQ(hex(DigitalMonitorLookAndFeel::getInstance().findColour(c.id)), hex(c.display))
            << juce::String::toHexString(c.id);
    }
}

TEST(Theme, CornerFollowsTheComponentSize)
{
    struct Case
    {
        int width;
        int height;
        float corner;
    };
    // The rows fit one rule: halve the shorter side in whole numbers, multiply by 0.4 and stop at
    // 8. A side of 15 gives 7 and so 2.8, not 3.0; 13 gives 6 and 2.4; 1 gives 0. A side of 41
    // gives 20 and lands exactly on the limit, while 100 would give 20.0 and is cut to 8.
    Case const cases[] = {{100, 30, 6.0f}, {15, 100, 2.8f}, {100, 100, 8.0f},
                          {1, 1, 0.0f},    {41, 41, 8.0f},  {13, 200, 2.4f}};
    for (auto const& c : cases)
    {
        // A bare component with a size is enough, since the rule needs neither a parent nor a
        // window.
        juce::Component component;
        component.setSize(c.width, c.height);
        EXPECT_FLOAT_EQ(Impl::getDefaultCornerSize(component), c.corner) << c.width << " x " << c.height;
    }
    // Without a component there is no side to measure, and the answer is the same 8 that limits
    // the sized form.
    EXPECT_EQ(Impl::getDefaultCornerSize(), 8.0f);
}

TEST(Theme, DefaultSansSerifStylesResolveToThemeFaces)
{
    SarvikLookAndFeel& lnf = SarvikLookAndFeel::getInstance();
    struct Case
    {
        char const* typefaceName;
        char const* style;
        juce::Typeface* expected;
    };
    // These raw pointers come from temporary fonts and serve only as identities to compare. They
    // stay meaningful because the getters hand out a shared typeface object on repeated calls,
    // which a later test checks.
    juce::Typeface* const regular = Impl::Fonts::getDefaultFont().getTypefacePtr().get();
    juce::Typeface* const bold = Impl::Fonts::getDefaultFontBold().getTypefacePtr().get();
    juce::Typeface* const italic = Impl::Fonts::getDefaultFontItalic().getTypefacePtr().get();
    // The rows keep pointers into this string's text, so it has to outlive them.
    juce::String const sans = juce::Font::getDefaultSansSerifFontName();
    // Bold wins over italic when a style names both, and lower-case "italic" is accepted. "Light"
    // and "SemiBold" fall back to the regular face although the theme has getters for such fonts,
    // so a rule that took any style containing "Bold" as bold would break the last row.
    Case const cases[] = {
        {sans.toRawUTF8(), "Regular", regular},  {sans.toRawUTF8(), "Bold", bold},
        {sans.toRawUTF8(), "Bold Italic", bold}, {sans.toRawUTF8(), "italic", italic},
        {sans.toRawUTF8(), "Light", regular},    {sans.toRawUTF8(), "SemiBold", regular},
    };
    for (auto const& c : cases)
    {
        juce::Font const font(c.typefaceName, c.style, 14.0f);
        EXPECT_EQ(lnf.getTypefaceForFont(font).get(), c.expected) << c.style;
    }

    // A named typeface goes to the framework's own lookup, not to the theme faces.
    juce::Font const named("DejaVu Serif", "Book", 14.0f);
    juce::Typeface::Ptr const resolved = lnf.getTypefaceForFont(named);
    // A null result would pass both inequality checks below, so the test stops here instead.
    ASSERT_NE(resolved, nullptr);
    EXPECT_NE(resolved.get(), regular);
    EXPECT_NE(resolved.get(), bold);
}

TEST(Theme, FontGettersReturnTheStandInFacesWithTheirKerning)
{
    struct Case
    {
        char const* name;
        juce::Font (*getter)();
        char const* style;
        float kerning;
    };
    // Semi-bold reports the same name, style and kerning as bold, and the effects rack differs
    // from the default only in its kerning of 0.1. The typeface objects compared after the loop
    // are what tells such pairs apart.
    Case const cases[] = {
        {"default", &Impl::Fonts::getDefaultFont, "Book", 0.05f},
        {"bold", &Impl::Fonts::getDefaultFontBold, "Bold", 0.075f},
        {"italic", &Impl::Fonts::getDefaultFontItalic, "Oblique", 0.075f},
        {"light", &Impl::Fonts::getDefaultFontLight, "ExtraLight", 0.05f},
        {"semi-bold", &Impl::Fonts::getDefaultFontSemiBold, "Bold", 0.075f},
        {"effects rack", &Impl::Fonts::getFxRackFont, "Book", 0.1f},
    };
    for (auto const& c : cases)
    {
        juce::Font const font = c.getter();
        EXPECT_EQ(font.getTypefaceName(), "DejaVu Sans") << c.name;
        EXPECT_EQ(font.getTypefaceStyle(), c.style) << c.name;
        EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), c.kerning) << c.name;
        EXPECT_FLOAT_EQ(font.getHeight(), 14.0f) << c.name;
        // The getter is called a second time: the two Font objects are separate, but both must
        // refer to the same typeface object.
        EXPECT_EQ(font.getTypefacePtr().get(), c.getter().getTypefacePtr().get()) << c.name << ": parsed once, shared";
    }
    EXPECT_NE(Impl::Fonts::getFxRackFont().getTypefacePtr().get(), Impl::Fonts::getDefaultFont().getTypefacePtr().get())
        << "the effects rack keeps a typeface object of its own";
    EXPECT_NE(Impl::Fonts::getDefaultFontSemiBold().getTypefacePtr().get(),
              Impl::Fonts::getDefaultFontBold().getTypefacePtr().get());
}

TEST(Theme, CircleIconAndPropertyNames)
{
    auto const icon = Impl::Icons::getCircleIcon(8.0f, juce::Colours::red);
    // The argument is a diameter: 8 gives bounds of 8 by 8 starting at the origin, where a radius
    // would give 16.
    EXPECT_EQ(icon->getPath().getBounds(), juce::Rectangle<float>(0.0f, 0.0f, 8.0f, 8.0f));
    EXPECT_EQ(icon->getFill().colour, juce::Colours::red);
    // The texts are spelled out because a property is found by its name: setting it under one
    // spelling and reading it under another would silently miss.
    EXPECT_EQ(Impl::Properties::Buttons::FullyRounded.toString(), "l&f_buttons_fully_rounded");
    EXPECT_EQ(Impl::Properties::Buttons::FontStyle.toString(), "l&f_buttons_font_style");
    EXPECT_EQ(Impl::Properties::Buttons::FillBackground.toString(), "l&f_buttons_fill_background");
    EXPECT_EQ(Impl::Properties::ProgressBars::FillBackground.toString(), "l&f_progress_bars_fill_background");
    // This name has the singular "button", unlike the "buttons" of the three above.
    EXPECT_EQ(DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent.toString(), "l&f_button_transparent");
}

TEST(Theme, OneSharedInstancePerLookThatBecomesTheDefault)
{
    // Changes the default look for the whole process and does not restore it, so tests that run
    // afterwards see this look as the default.
    SarvikLookAndFeel& lnf = SarvikLookAndFeel::makeDefault();
    EXPECT_EQ(&lnf, &SarvikLookAndFeel::getInstance());
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), &lnf);
    // The button has neither a look of its own nor a parent to take one from, so it falls back to
    // the default set above.
    juce::TextButton button;
    EXPECT_EQ(&button.getLookAndFeel(), &lnf);
    // Both addresses are cast to the common base so that pointers of one type are compared.
    EXPECT_NE(static_cast<juce::LookAndFeel*>(&PopupLookAndFeel::getInstance()), static_cast<juce::LookAndFeel*>(&lnf));
    EXPECT_EQ(&PopupLookAndFeel::getInstance(), &PopupLookAndFeel::getInstance());
}

int main(int argc, char** argv)
{
    // The result becomes the exit code of the process, which is how a failing test reaches whoever
    // started the program.
    return Sarvik::testing::runTestsWithJuce(argc, argv);
}
