#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A plain bar meter: a value between 0 and 1 as a filled bar, vertical or horizontal, growing
    from either end. Values are quantised to a fixed number of steps, so a steady level repaints
    nothing and a changing one repaints only the strip between the old and the new edge. No level
    law of its own: callers give it linear, already smoothed levels. Message thread only. */
class LevelMeterComponent : public juce::Component
{
public:
    struct Style
    {
        enum Value : int
        {
            Vertical = 0,  // along the height
            Horizontal = 1 // along the width
        };
    };

    /** Opaque when both colours are fully opaque; the setters below leave the opacity. */
    LevelMeterComponent(juce::Colour const& meterColour, juce::Colour const& backgroundColour, int steps,
                        juce::String const& name);
    ~LevelMeterComponent() override = default;

    void setStyle(Style::Value newStyle);
    void setMeterColor(juce::Colour const& colour);
    void setBackgroundColor(juce::Colour const& colour);
    /** False: the bar grows from the bottom or the right; true: from the top or the left. No repaint. */
    void setInverted(bool shouldBeInverted) { inverted = shouldBeInverted; }
    /** Shows the value, rounded half up to the nearest step and clamped to 0 … 1. */
    virtual void setValue(float value);

    double getDisplayedValue() const noexcept { return displayedValue; }
    Style::Value getStyle() const noexcept { return style; }
    bool isInverted() const noexcept { return inverted; }

    void paint(juce::Graphics& g) override;

protected:
    /** Every repaint the meter asks for goes through here (the whole component, or the strip that
        changed). */
    virtual void requestRepaint(juce::Rectangle<int> area) { repaint(area); }

private:
    bool inverted = false;
    double displayedValue = 0.0;
    juce::Colour meterColour, backgroundColour;
    juce::NormalisableRange<double> valueRange;
    Style::Value style = Style::Vertical;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelMeterComponent)
};
