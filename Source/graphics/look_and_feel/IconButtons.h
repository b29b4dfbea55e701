#pragma once

#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The three icon buttons are configurable controls: a plain right click (the configuration
// menu's modifier keys) on one whose menu has items opens the menu on release and neither presses
// nor toggles it; with an empty menu, or with any key held, the click reaches the button as usual.
// Owners that bind a button to a target call setMidiLearn, which puts the learn items in.

/** A text button that draws a picture over its body: centred, proportions kept, in a rectangle of
    icon scale × its width and height; optionally with an alert dot in its upper right quarter (cut
    out of the picture by a transparent ring) and with the picture's opaque pixels painted in one
    colour. */
class IconButton : public juce::TextButton, public MidiConfigurableControl
{
public:
    /** No picture, icon scale 1; the size is left to the owner. */
    explicit IconButton(juce::String const& name);
    /** Starts at the picture's size. */
    IconButton(juce::Image const& image, float iconScale, juce::String const& name);

    void setIcon(juce::Image const& image, float iconScale);
    /** A negative scale is ignored. */
    void setIconScalingFactor(float iconScale);
    void setAlertVisible(bool visible);
    /** Repaints only while the dot shows. */
    void setAlertColor(juce::Colour colour);
    void setIconColorReplacement(bool replace, juce::Colour colour);

    juce::Image const& getIcon() const noexcept { return icon; }
    float getIconScale() const noexcept { return scale; }
    bool isAlertVisible() const noexcept { return alertVisible; }
    juce::Colour getAlertColor() const noexcept { return alertColour; }
    bool isIconColorReplaced() const noexcept { return replaceColour; }
    juce::Colour getReplacementColor() const noexcept { return replacementColour; }
    /** Where the picture is drawn: the centred rectangle of icon scale × the button's size. */
    juce::Rectangle<float> getIconArea() const;
    /** The alert dot's square: diameter a quarter of the smaller side, centred at 0.75 of the
        width and 0.25 of the height. */
    juce::Rectangle<float> getAlertDotArea() const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

protected:
    /** The picture (with the dot and its cut-out when the dot shows) over what is drawn already. */
    void paintIcon(juce::Graphics& g);

private:
    void drawPicture(juce::Graphics& g, juce::Rectangle<float> area);

    juce::Image icon;
    float scale;
    bool alertVisible = false;
    bool replaceColour = false;
    juce::Colour alertColour{0xFFFF0000};
    juce::Colour replacementColour{0x00000000};
    float alertCentreX = 0.75f, alertCentreY = 0.25f;
};

/** A text button showing one of a list of pictures, centred at icon scale, on a rounded background
    of its own (another colour under the mouse). */
class MultiIconButton : public juce::TextButton, public MidiConfigurableControl
{
public:
    MultiIconButton(float iconScale, juce::String const& name);

    /** The first picture also sets the button's size and becomes the one shown. */
    void addIcon(juce::Image const& image);
    /** A negative scale is ignored; used from the next paint. */
    void setIconScalingFactor(float iconScale);
    /** Ignored unless 0 <= index < number of pictures and it differs from the one shown. */
    void setActiveIcon(int index);
    void setBackgroundColors(juce::Colour normal, juce::Colour underMouse, float cornerSize);

    int getNumIcons() const noexcept { return icons.size(); }
    int getActiveIcon() const noexcept { return activeIcon; }
    float getIconScale() const noexcept { return scale; }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    juce::Array<juce::Image> icons;
    int activeIcon = -1;
    float scale;
    juce::Colour background{0x00000000};
    juce::Colour backgroundUnderMouse{0x00000000};
    float cornerSize = 0.0f;
};

/** A text button that fills a vector path, proportions kept, into a centred square whose side is
    icon scale × the smaller of its width and height, in the text colour of its toggle state.
    Clicks toggle it. */
class VectorIconButton : public juce::TextButton, public MidiConfigurableControl
{
public:
    explicit VectorIconButton(juce::String const& name);

    /** The same path for both toggle states. */
    void setIcon(juce::Path const& path, float iconScale);
    /** A negative scale is ignored. */
    void setIconScalingFactor(float iconScale);

    juce::Path const& getIcon() const noexcept { return iconOn; }
    float getIconScale() const noexcept { return scale; }
    /** The centred square the path is fitted into. */
    juce::Rectangle<float> getIconArea() const;
    /** The path of the current toggle state as it is drawn. */
    juce::Path getPlacedIcon() const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    juce::Path iconOn, iconOff;
    float scale = 1.0f;
};
