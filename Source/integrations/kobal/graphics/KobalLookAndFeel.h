#pragma once

#include <juce_graphics/juce_graphics.h>

/** The looper page's theme colours. Not a look-and-feel object: it draws nothing and is never set
    on a component; the looper's views read its colours when they colour their widgets and paint.
    Each colour is made on its accessor's first call (a function-local static, so a first call from
    two threads still makes it once) and kept until the process ends. Derived colours are made
    from the colour they derive from. */
class KobalLookAndFeel
{
public:
    KobalLookAndFeel() = delete;

    /** FFC95C7D. */
    static juce::Colour const& getThemePrimaryColour();
    /** Black brightened by 0.05: FF0C0C0C. */
    static juce::Colour const& getThemeBackgroundColour();
    /** Black. */
    static juce::Colour const& getThemeBackgroundColourDarker();
    /** The background brightened by 0.025: FF111111. */
    static juce::Colour const& getThemeBackgroundColourBrighter();
    /** White. */
    static juce::Colour const& getThemeTextColour();
    /** The text colour darkened by 0.25: FFCCCCCC. */
    static juce::Colour const& getThemeTextColourDarker();
    /** The background brightened by 0.1: FF222222. */
    static juce::Colour const& getThemeWidgetBackgroundColour();
};
