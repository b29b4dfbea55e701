/*
 * Builds the page's palette from three literal roots, the primary colour, black and white, and
 * mixes the other shades from the background or the text. A derived accessor calls its base
 * accessor inside its own initialiser, so the base exists first whichever is asked for first. A
 * new background therefore moves the brighter and the widget shade too.
 */
#include "Source/integrations/kobal/graphics/KobalLookAndFeel.h"

juce::Colour const& KobalLookAndFeel::getThemePrimaryColour()
{
    static juce::Colour const colour(static_cast<juce::uint8>(201), static_cast<juce::uint8>(92),
                                     static_cast<juce::uint8>(125));
    return colour;
}

juce::Colour const& KobalLookAndFeel::getThemeBackgroundColour()
{
    static juce::Colour const colour = juce::Colours::black.brighter(0.05f);
    return colour;
}

juce::Colour const& KobalLookAndFeel::getThemeBackgroundColourDarker()
{
    static juce::Colour const colour = juce::Colours::black;
    return colour;
}

juce::Colour const& KobalLookAndFeel::getThemeBackgroundColourBrighter()
{
    static juce::Colour const colour = getThemeBackgroundColour().brighter(0.025f);
    return colour;
}

juce::Colour const& KobalLookAndFeel::getThemeTextColour()
{
    static juce::Colour const colour(static_cast<juce::uint8>(255), static_cast<juce::uint8>(255),
                                     static_cast<juce::uint8>(255));
    return colour;
}

juce::Colour const& KobalLookAndFeel::getThemeTextColourDarker()
{
    static juce::Colour const colour = getThemeTextColour().darker(0.25f);
    return colour;
}

juce::Colour const& KobalLookAndFeel::getThemeWidgetBackgroundColour()
{
    // Dividing the distance to white by 1.1 gives 255 - 243 / 1.1 = 34 per channel.
    static juce::Colour const colour = getThemeBackgroundColour().brighter(0.1f);
    return colour;
}
