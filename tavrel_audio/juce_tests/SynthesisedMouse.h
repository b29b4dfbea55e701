#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Tavrel::testing
{
/** A mouse event of the main mouse source at (x, y) of the component, with the raw modifier
    flags and click count given, for delivery to the component's mouse callbacks (no window or
    pointer needed). */
inline juce::MouseEvent mouseAt(juce::Component& c, float x, float y, juce::ModifierKeys mods, int clicks)
{
    juce::Point<float> const position(x, y);
    auto const now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, clicks, false);
}
} // namespace Tavrel::testing
