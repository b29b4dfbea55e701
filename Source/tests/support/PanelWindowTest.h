#pragma once

// What the window tests of the module panels share: every message box answered unseen, the
// modifier keys a test left held let go afterwards, and a wait for another thread's write that
// runs no message loop (so no idle tick comes meanwhile).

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
} // namespace SarvikTestSupport
