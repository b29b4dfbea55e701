#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A text button that draws a picture over its body: centred, proportions kept, in a rectangle of
    icon scale × its width and height. It starts at the picture's size; without a picture it draws
    only its body. This is the plain form of the widget library's icon button, without the MIDI
    configuration menu. */
class IconButton : public juce::TextButton
{
public:
    IconButton(juce::Image const& image, float iconScale, juce::String const& name);

    juce::Image const& getIcon() const noexcept { return icon; }
    float getIconScale() const noexcept { return scale; }
    /** Where the picture is drawn: the centred rectangle of icon scale × the button's size. */
    juce::Rectangle<float> getIconArea() const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

protected:
    void paintIcon(juce::Graphics& g);

private:
    juce::Image icon;
    float scale;
};

/** A text button that fills a vector path, proportions kept, into a centred square whose side is
    icon scale × the smaller of its width and height, in the text colour of its toggle state. The
    plain form of the widget library's vector icon button, without the MIDI configuration menu. */
class VectorIconButton : public juce::TextButton
{
public:
    explicit VectorIconButton(juce::String const& name);

    void setIcon(juce::Path const& path, float iconScale);

    juce::Path const& getIcon() const noexcept { return icon; }
    float getIconScale() const noexcept { return scale; }
    /** The centred square the path is fitted into. */
    juce::Rectangle<float> getIconArea() const;
    /** The path as it is drawn. */
    juce::Path getPlacedIcon() const;

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Path icon;
    float scale = 1.0f;
};
