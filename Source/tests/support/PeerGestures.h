#pragma once

// Mouse gestures delivered through a window's peer as the windowing system delivers them, and a
// count of a host parameter's gestures: shared by the tests that drive a page through its window.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace SarvikTestSupport
{
/** Clicks, double-clicks and drags (positions in the peer's component) through the peer of the
    window that gestureWindow() names. Every gesture is a second after the one before on the
    events' own clock, so only the double click is one. */
struct PeerGestures
{
    virtual ~PeerGestures() = default;
    /** The component on the desktop whose peer gets the events. */
    virtual juce::Component& gestureWindow() = 0;

    void send(juce::Point<float> p, juce::ModifierKeys mods, juce::int64 t)
    {
        juce::ComponentPeer* peer = gestureWindow().getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, p, mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, t);
    }
    juce::int64 nextGesture() { return clock += 1000; }
    void click(juce::Point<float> p)
    {
        auto const t = nextGesture();
        send(p, {}, t);
        send(p, left, t + 10);
        send(p, {}, t + 20);
    }
    void doubleClick(juce::Point<float> p)
    {
        auto const t = nextGesture();
        send(p, {}, t);
        send(p, left, t + 10);
        send(p, {}, t + 20);
        send(p, left, t + 60);
        send(p, {}, t + 80);
    }
    /** Presses at `from`, moves in steps to `to` with the button held, and lets go there. */
    void drag(juce::Point<float> from, juce::Point<float> to)
    {
        auto const t = nextGesture();
        send(from, {}, t);
        send(from, left, t + 10);
        for (int step = 1; step <= 8; ++step)
            send(from + (to - from) * (static_cast<float>(step) / 8.0f), left, t + 10 + 20 * step);
        send(to, {}, t + 300);
    }

    juce::ModifierKeys const left{juce::ModifierKeys::leftButtonModifier};
    juce::int64 clock = juce::Time::currentTimeMillis();
};

/** Counts a host parameter's gestures and the changes made outside one. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCounter() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override
    {
        ++changes;
        if (open == 0)
            ++changesOutsideGestures;
    }
    void parameterGestureChanged(int, bool starting) override
    {
        open += starting ? 1 : -1;
        (starting ? begins : ends) += 1;
    }
    juce::AudioProcessorParameter& parameter;
    int begins = 0, ends = 0, open = 0, changes = 0, changesOutsideGestures = 0;
};
} // namespace SarvikTestSupport
