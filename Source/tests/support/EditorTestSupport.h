#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Helpers of the editor tests: a test main with JUCE's message manager, offscreen renders and
    the review snapshots written into the build tree. */
namespace Sarvik::testing
{
/** Runs every test with JUCE initialised for the GUI (message manager, desktop); the editor
    test programs call it from their main. */
int runTestsWithJuce(int argc, char** argv);

/** The component painted offscreen at the scale (no window or display needed). */
juce::Image render(juce::Component& component, float scale = 1.0f);

/** The folder "snapshots" of the build tree, made when missing. */
juce::File snapshotsFolder();

/** Writes the component's offscreen render as "<suite>_<case>[_<state>].png" into the snapshot
    folder, named after the running test, and returns the file. */
juce::File writeSnapshot(juce::Component& component, juce::String const& state = {}, float scale = 1.0f);

/** The colour of one pixel of an image, as ARGB. */
juce::uint32 argbAt(juce::Image const& image, int x, int y);
} // namespace Sarvik::testing
