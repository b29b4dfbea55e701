#pragma once

// Linear faders with a picture as thumb and a coloured bar from the track's middle to the thumb,
// and bars that fill symmetrically from their centre.

#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"
#include "tavrel_gui_basics/midi_aware/SliderMidiAware.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A 0..1 fader whose thumb is a picture, with an optional fill bar from the middle of the track
    to the thumb. Horizontal for the linear horizontal style, vertical for every other. */
class ImageSlider : public juce::Slider, public MidiConfigurableControl
{
public:
    ImageSlider(juce::Image const& thumb, int trackLength, juce::Slider::SliderStyle style, juce::String const& name);

    /** Size, range and behaviour; run by the constructor. */
    void initialize();

    void setFillColour(juce::Colour colour);
    juce::Colour getFillColour() const { return fillColour; }
    /** Negative values store 0 (no bar). */
    void setFillScaleFactor(float factor);
    float getFillScaleFactor() const { return fillScaleFactor; }

    /** Binds the label, gives it a copy of the mapper and refreshes its text; a null label is
        ignored. */
    void attachValueLabel(KnobListeningValueLabel* label, Tavrel::ParameterTextToValueMapper<double> const& mapper);
    KnobListeningValueLabel* getValueLabel() const { return valueLabel.getComponent(); }

    /** Where the thumb is drawn for the current value and size; empty for an invalid picture. */
    juce::Rectangle<int> getThumbBounds() const;

    /** Fills the bar of the given width between the two points, unless it is narrower than
        nothing, transparent or shorter than half a pixel. */
    void drawRailFill(juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width);

    void paint(juce::Graphics& g) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseDoubleClick(juce::MouseEvent const& e) override;

private:
    bool isHorizontalTrack() const { return getSliderStyle() == juce::Slider::LinearHorizontal; }
    double thumbProportion() const;

    int trackLength;
    juce::Image thumb;
    juce::Colour fillColour{0x00000000};
    float fillScaleFactor = 1.0f;
    // Not owned; a label destroyed first is forgotten.
    juce::Component::SafePointer<KnobListeningValueLabel> valueLabel;
};

/** A rounded bar whose fill grows symmetrically from its centre with the value (0..1); the value
    follows vertical drags in both orientations. */
class CenterFillSlider : public juce::Slider, public MidiConfigurableControl
{
public:
    enum class Orientation
    {
        horizontal = 0,
        vertical = 1
    };

    CenterFillSlider(Orientation orientation, int length, int thickness, juce::String const& name);

    void setRailColour(juce::Colour colour);
    void setFillColour(juce::Colour colour);
    juce::Colour getRailColour() const { return railColour; }
    juce::Colour getFillColour() const { return fillColour; }
    Orientation getOrientation() const { return orientation; }

    /** The filled part for the current value (empty at 0 and for a value that is not finite). */
    juce::Rectangle<float> getFillBounds() const;

    void paint(juce::Graphics& g) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseDoubleClick(juce::MouseEvent const& e) override;

private:
    Orientation orientation;
    juce::Colour railColour{0xFF555555};
    juce::Colour fillColour{0xFFFFFFFF};
};
