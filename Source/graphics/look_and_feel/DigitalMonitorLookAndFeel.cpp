/*
 * Paints text buttons as outlined keys whose colours follow the toggle state. JUCE's text button
 * asks for the background first and the text second, and both steps read the button's properties
 * to choose a variant. The constructor supplies the default colours that both steps look up
 * through the button, so a colour set on a single button takes precedence.
 */
#include "Source/graphics/look_and_feel/DigitalMonitorLookAndFeel.h"

// Only the presence of this property is tested, so storing false under it still makes the key
// transparent.
juce::Identifier const DigitalMonitorLookAndFeelImpl::Properties::Buttons::Transparent("l&f_button_transparent");

namespace
{
juce::Colour const displayColour(245, 137, 137);
}

DigitalMonitorLookAndFeelImpl::DigitalMonitorLookAndFeelImpl()
{
    setColour(juce::Label::textColourId, juce::Colour(219, 39, 39));
    setColour(juce::TextButton::buttonOnColourId, displayColour);
    setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    setColour(juce::TextButton::textColourOffId, displayColour);
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xff000000));
    setColour(juce::ComboBox::outlineColourId, displayColour);
    setDefaultSansSerifTypeface(Fonts::getDefaultFont().getTypefacePtr());
}

DigitalMonitorLookAndFeelImpl::~DigitalMonitorLookAndFeelImpl() = default;

// Ignores the background colour passed in and looks it up by toggle state. The key is built in
// three layers: body, one-pixel outline, then a face inset by one pixel. A fully rounded 60 x 20
// key gets a corner radius of min(30, 10) = 10.
void DigitalMonitorLookAndFeelImpl::drawButtonBackground(juce::Graphics& g, juce::Button& button, juce::Colour const&,
                                                         bool highlighted, bool down)
{
    auto const& properties = button.getProperties();
    bool const transparent = properties.contains(Properties::Buttons::Transparent);
    float const corner = properties.contains(SarvikLookAndFeelImpl::Properties::Buttons::FullyRounded)
                             ? static_cast<float>(juce::jmin(button.getWidth() / 2, button.getHeight() / 2))
                             : getDefaultCornerSize(button);
    juce::Colour body = button.findColour(button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                                  : juce::TextButton::buttonColourId);
    if (!transparent && down)
        body = getThemeSecondaryColour().darker(2.0f);

    auto const area = insetBody(button);
    juce::Path const path = buttonPath(button, area, corner);
    g.setColour(body);
    g.fillPath(path);
    juce::Colour const outline = button.findColour(juce::ComboBox::outlineColourId);
    g.setColour(outline);
    g.strokePath(path, juce::PathStrokeType(1.0f));

    // Hover wins over pressed on the face, so when both flags are set the pressed colour remains
    // only around the edge. darker(1.0f) halves each channel, turning the default outline (245,
    // 137, 137) into (122, 68, 68).
    juce::Colour const inner = (!transparent && highlighted) ? outline.darker(1.0f) : body;
    juce::Rectangle<float> const face(area.getX() + 1.0f, area.getY() + 1.0f, juce::jmax(0.0f, area.getWidth() - 2.0f),
                                      juce::jmax(0.0f, area.getHeight() - 2.0f));
    g.setColour(inner);
    g.fillPath(buttonPath(button, face, corner));
}

void DigitalMonitorLookAndFeelImpl::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    auto const& properties = button.getProperties();
    int const style =
        static_cast<int>(properties.getWithDefault(SarvikLookAndFeelImpl::Properties::Buttons::FontStyle, 0));
    juce::Font font = style == 1 ? Fonts::getDefaultFontBold() : Fonts::getDefaultFontSemiBold();
    // A 16-pixel key gets a height of 11.52; at 20 pixels 0.72 × 20 = 14.4 is already capped to
    // 14.
    font.setHeight(juce::jmin(0.72f * static_cast<float>(button.getHeight()), 14.0f));
    if (style != 0) // a plain face keeps its own weight (the semi-bold face carries no bold flag)
        font.setStyleFlags(style);
    font.setExtraKerningFactor(0.1f);
    g.setFont(font);

    juce::Colour colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                                    : juce::TextButton::textColourOffId);
    // Brightness is replaced, not scaled, so the idle and hover levels do not depend on how bright
    // the text colour was.
    if (properties.contains(Properties::Buttons::Transparent))
        colour = colour.withBrightness(highlighted ? 1.0f : 0.8f);
    g.setColour(colour);

    // On a 60 x 20 key, yIndent is 4 and sideIndent min(20 / 4, 14) = 5, which leaves a 50 x 12
    // box for the text.
    int const yIndent = button.proportionOfHeight(0.2f);
    int const sideIndent =
        juce::jmin(juce::jmin(button.getWidth(), button.getHeight()) / 4, juce::roundToInt(font.getHeight()));
    int const textWidth = button.getWidth() - 2 * sideIndent;
    if (textWidth > 0)
        g.drawFittedText(button.getButtonText(), sideIndent, yIndent, textWidth, button.getHeight() - 2 * yIndent,
                         juce::Justification::centred, 1);
}
