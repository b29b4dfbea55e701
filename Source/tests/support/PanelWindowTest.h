#pragma once

// What the window tests of the module panels share: every message box answered unseen, the
// modifier keys a test left held let go afterwards, a wait for another thread's write that runs
// no message loop (so no idle tick comes meanwhile), where a control is drawn and which frame of
// its film strip it shows.

#include "Source/core/ResourceArchiveFormat.h"
#include "Source/graphics/look_and_feel/AlertHelper.h"
#include "Source/tests/support/EditorFixtures.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace SarvikTestSupport
{
/** A window test (skipped without a display) in which every message box is answered with its
    last button (0). A test's own SetUp calls this one first and returns when the test was
    skipped; its own TearDown calls this one last. */
class PanelWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        AlertHelper::setTestResponder([](AlertHelper::Box&) { return 0; });
    }
    void TearDown() override
    {
        AlertHelper::setTestResponder({});
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
};

/** Polls `done` every millisecond for 2 s at most, without running the message loop; whether it
    became true. */
template <typename Done>
bool waitWithoutMessageLoop(Done done)
{
    for (int wait = 0; wait < 2000; ++wait)
    {
        if (done())
            return true;
        juce::Thread::sleep(1);
    }
    return false;
}

/** A control's drawn area in the panel's coordinates (its transform applied). */
inline juce::Rectangle<int> drawnArea(juce::Component& panel, juce::Component& c)
{
    return panel.getLocalArea(&c, c.getLocalBounds());
}

/** The frame a film-strip control shows, from the marker pixel of its render at its own size;
    -1 when the render carries none. */
inline int frameShown(juce::Component& c)
{
    juce::Image const image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    if (!image.isValid())
        return -1;
    auto const marker = image.getPixelAt(0, 0);
    if (marker.getBlue() != SarvikResourceArchiveFormat::frameMarkerBlue || marker.getAlpha() != 255)
        return -1;
    return marker.getRed();
}
} // namespace SarvikTestSupport
