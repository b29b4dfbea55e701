#pragma once

// Mouse events for the MIDI-aware controls' tests and benchmarks: raw modifier flags, click count
// and event time given by the caller.

#include <juce_gui_basics/juce_gui_basics.h>

namespace MidiAwareTesting
{
constexpr int shift = juce::ModifierKeys::shiftModifier;
constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int alt = juce::ModifierKeys::altModifier;
// The raw command flag of macOS. JUCE on Linux maps its command modifier to ctrl (2), and X11
// events never carry 8: only synthesised events have it here.
constexpr int command = 8;
constexpr int left = juce::ModifierKeys::leftButtonModifier;
constexpr int right = juce::ModifierKeys::rightButtonModifier;
constexpr int middle = juce::ModifierKeys::middleButtonModifier;

/** An event of the main mouse source at (x, y) of the component, at `ms` milliseconds from a fixed
    origin, with the raw modifier flags and click count given. */
inline juce::MouseEvent eventAt(juce::Component& c, float x, float y, int rawFlags, int clicks = 1, juce::int64 ms = 0,
                                juce::Point<float> down = {})
{
    juce::Point<float> const position(x, y);
    juce::Time const time(juce::int64(1700000000000) + ms);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(rawFlags),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, time, down, time, clicks, false);
}

/** A click: down then up with the same flags (on release they still hold the button). */
template <typename Control>
void click(Control& c, int rawFlags, juce::int64 ms = 0)
{
    c.mouseDown(eventAt(c, 5.0f, 5.0f, rawFlags, 1, ms, {5.0f, 5.0f}));
    c.mouseUp(eventAt(c, 5.0f, 5.0f, rawFlags, 1, ms + 50, {5.0f, 5.0f}));
}

/** A vertical wheel step. */
inline juce::MouseWheelDetails wheelOf(float deltaY)
{
    juce::MouseWheelDetails w{};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}
} // namespace MidiAwareTesting
