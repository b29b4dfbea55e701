#pragma once

// Knobs and switches drawn from film strips: pictures that stack every look of a control
// vertically, from which the control cuts the frame of its current value.

#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A rotary knob whose strip holds one frame per position, optionally reversed (first frame =
    maximum) and optionally limited to a number of snap positions. A strip that cannot hold its
    frames (invalid picture, no frames, fewer rows than frames) makes a 0 × 0 knob that paints
    nothing. */
class FilmStripKnob : public SliderMidiAware
{
public:
    FilmStripKnob(juce::Image const& filmStrip, int numFrames, bool reversed, juce::String const& name);

    /** Limited to [0, frame count]; 0 switches snapping off. */
    void setSnapPoints(int snapPoints);
    int getSnapPoints() const { return snapPoints; }
    int getNumFrames() const { return numFrames; }
    int getFrameWidth() const { return frameWidth; }
    int getFrameHeight() const { return frameHeight; }

    /** The frame painted for a value (the low end for a value that is not finite); -1 when the
        strip shows nothing. */
    int frameIndexFor(double value) const;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Image filmStrip;
    int numFrames;
    int snapPoints = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    bool reversed;
    juce::Rectangle<int> frameRectangle;
};

/** A text button with a two-state icon (upper half off, lower half on; swapped when inverted)
    drawn over it at a share of its size. A click toggles it. */
class FilmStripIconButton : public juce::TextButton, public MidiConfigurableControl
{
public:
    FilmStripIconButton(juce::Image const& picture, float iconScale, bool inverted, juce::String const& name);

    /** True when the lower half is shown. */
    bool showsLowerHalf() const { return getToggleState() != inverted; }

    void paint(juce::Graphics& g) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    juce::Image picture;
    float iconScale;
    bool inverted;
};

/** A toggle switch drawn from a two-state strip (upper half off, lower half on; swapped when
    inverted) over an optional rounded background; the mouse wheel switches it once the wheel has
    moved by the sensitivity (0 switches wheel handling off). */
class FilmStripToggleButton : public juce::ToggleButton, public MidiConfigurableControl
{
public:
    static float defaultMouseWheelSensitivity; // 1.0

    FilmStripToggleButton(juce::Image const& picture, bool inverted, juce::String const& name);

    /** When true the strip shows the pressed (lower) frame only while the mouse holds the button
        down and the released frame otherwise, whatever the toggle state (a footswitch); when false
        (the default) it shows the toggle state. */
    bool showsPressedState = false;

    void setMouseWheelSensitivity(float sensitivity) { mouseWheelSensitivity = sensitivity; }
    float getMouseWheelSensitivity() const { return mouseWheelSensitivity; }
    void setBackgroundColors(juce::Colour normal, juce::Colour underMouse, float cornerSize);

    /** True when the lower half is shown: while held down when the button shows its pressed
        state, otherwise while on (either swapped when inverted). */
    bool showsLowerHalf() const { return (showsPressedState ? isDown() : getToggleState()) != inverted; }
    float getWheelAccumulator() const { return wheelAccumulator; }

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void visibilityChanged() override;
    void mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

private:
    juce::Image picture;
    int frameWidth = 0;
    int frameHeight = 0;
    bool inverted;
    float mouseWheelSensitivity;
    float wheelAccumulator = 0.0f;
    juce::Colour backgroundColour{0x00000000};
    juce::Colour backgroundColourUnderMouse{0x00000000};
    float backgroundCornerSize = 0.0f;
};
