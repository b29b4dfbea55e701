/*
 * Turns a level into a bar of whole steps and draws it as two rectangles that meet at one edge.
 * setValue rounds and clamps the level, compares it with the value on show and asks for a repaint
 * of just the strip that changes. paint later reads the stored value, style and direction and lays
 * out both rectangles afresh.
 */
#include "Source/integrations/kobal/graphics/LevelMeterComponent.h"

#include <algorithm>
#include <cmath>

LevelMeterComponent::LevelMeterComponent(juce::Colour const& meter, juce::Colour const& background, int steps,
                                         juce::String const& name)
    : juce::Component(name),
      meterColour(meter),
      backgroundColour(background),
      valueRange(0.0, 1.0, 1.0 / std::max(1, steps))
{
    // An opaque component promises to cover its whole area. An empty meter is all background and a
    // full one all meter colour, so one translucent colour is enough to break the promise.
    setOpaque(meter.getAlpha() == 255 && background.getAlpha() == 255);
}

void LevelMeterComponent::setStyle(Style::Value newStyle)
{
    style = newStyle;
    requestRepaint(getLocalBounds());
}

void LevelMeterComponent::setMeterColor(juce::Colour const& colour)
{
    meterColour = colour;
    requestRepaint(getLocalBounds());
}

void LevelMeterComponent::setBackgroundColor(juce::Colour const& colour)
{
    backgroundColour = colour;
    requestRepaint(getLocalBounds());
}

void LevelMeterComponent::setValue(float value)
{
    double const interval = valueRange.interval;
    // With 4 steps the interval is 0.25, so 0.6 gives floor(2.4 + 0.5) = 2 steps, shown as 0.5.
    double q = std::floor(static_cast<double>(value) / interval + 0.5) * interval;
    // Not a number shows as empty.
    if (!(q > 0.0))
        q = 0.0;
    else if (q >= 1.0)
        q = 1.0;
    if (q == displayedValue)
        return;

    bool const vertical = style == Style::Vertical;
    double const length = vertical ? getHeight() : getWidth();
    double const across = vertical ? getWidth() : getHeight();
    double const lo = std::min(q, displayedValue), hi = std::max(q, displayedValue);
    double const d = hi - lo;
    double const edge = inverted ? lo : 1.0 - hi;
    // Nearest, ties to even (the default rounding mode).
    auto const start = static_cast<int>(std::nearbyint(edge * length - 0.5));
    // The extra pixel covers an edge that falls inside one. On a vertical meter 100 high, not
    // inverted, going from 0.5 to 0.75 gives edge 0.25, start 24 (from 24.5) and end 50 (from
    // 50.5), which covers the changed rows 25 to 49.
    auto const end = static_cast<int>(std::nearbyint(edge * length - 0.5 + std::max(d * length + 1.0, 0.0)));
    int const size = std::max(0, static_cast<int>(std::nearbyint(across)));
    // Stored after the strip is worked out, which needs the old value, and before the request, so
    // an override of requestRepaint reads the new one.
    displayedValue = q;
    requestRepaint(vertical ? juce::Rectangle<int>(0, start, size, end - start)
                            : juce::Rectangle<int>(start, 0, end - start, size));
}

void LevelMeterComponent::paint(juce::Graphics& g)
{
    double const v = displayedValue;
    if (v <= 0.0)
    {
        g.fillAll(backgroundColour);
        return;
    }
    if (v >= 1.0)
    {
        g.fillAll(meterColour);
        return;
    }
    auto const w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    auto const f = static_cast<float>(v);
    // At width 200 and value 0.25, horizontal and not inverted, the background spans 0 to 150 and
    // the meter 150 to 200.
    juce::Rectangle<float> meter, background;
    if (style == Style::Horizontal)
    {
        meter = inverted ? juce::Rectangle<float>(0.0f, 0.0f, w * f, h)
                         : juce::Rectangle<float>(w * (1.0f - f), 0.0f, w * f, h);
        background = inverted ? juce::Rectangle<float>(w * f, 0.0f, w * (1.0f - f), h)
                              : juce::Rectangle<float>(0.0f, 0.0f, w * (1.0f - f), h);
    }
    else
    {
        meter = inverted ? juce::Rectangle<float>(0.0f, 0.0f, w, h * f)
                         : juce::Rectangle<float>(0.0f, h * (1.0f - f), w, h * f);
        background = inverted ? juce::Rectangle<float>(0.0f, h * f, w, h * (1.0f - f))
                              : juce::Rectangle<float>(0.0f, 0.0f, w, h * (1.0f - f));
    }
    // The part at the origin side (top or left) first.
    bool const meterFirst = inverted;
    auto fill = [&g](juce::Rectangle<float> const& r, juce::Colour c) {
        g.setColour(c);
        g.fillRect(r);
    };
    if (meterFirst)
    {
        fill(meter, meterColour);
        fill(background, backgroundColour);
    }
    else
    {
        fill(background, backgroundColour);
        fill(meter, meterColour);
    }
}
