#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Helpers of the widget tests: a test main with JUCE's message manager, offscreen renders, the
    review snapshots written into the build tree, repaint recording and input events. */
namespace Tavrel::gui::testing
{
/** Runs every test with JUCE initialised for the GUI; the widget test programs call it from
    their main. */
int runTestsWithJuce(int argc, char** argv);

/** The component painted offscreen at the scale (no window or display needed). */
juce::Image render(juce::Component& component, float scale = 1.0f);

/** Writes the component's offscreen render as "<suite>_<case>[_<state>].png" into the folder
    "snapshots" of the build tree, named after the running test, and returns the file. */
juce::File writeSnapshot(juce::Component& component, juce::String const& state = {}, float scale = 1.0f);

/** The colour of one pixel of an image, as ARGB. */
juce::uint32 argbAt(juce::Image const& image, int x, int y);

/** The number of pixels of the area whose colour passes the test. */
int countPixels(juce::Image const& image, juce::Rectangle<int> area, std::function<bool(juce::Colour)> const& test);

/** Records every area the component asks to repaint (it stands in as the component's cached
    image, which the framework tells of each repaint; painting is left to the component). The
    component must be visible for the framework to pass repaints on. The component owns it. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    /** A recorder made the component's cached image. */
    static RepaintRecorder& attachTo(juce::Component& component);

    /** The areas asked for since the last clear, the whole component for a full repaint. */
    std::vector<juce::Rectangle<int>> const& areas() const { return recorded; }
    void clear() { recorded.clear(); }

    void paint(juce::Graphics&) override;
    bool invalidateAll() override;
    bool invalidate(juce::Rectangle<int> const& area) override;
    void releaseResources() override {}

private:
    explicit RepaintRecorder(juce::Component& component) : owner(component) {}

    juce::Component& owner;
    std::vector<juce::Rectangle<int>> recorded;
};

/** A mouse event of the main mouse source at (x, y) of the component, with the modifier flags
    and click count given, for delivery to the component's mouse callbacks. */
juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks,
                         juce::Time eventTime, juce::Time mouseDownTime);

/** Runs the message loop until every message posted before the call has been delivered. */
void deliverPostedMessages();

/** True when JUCE found a display (windows, focus); otherwise such tests skip. */
bool haveDisplay();
} // namespace Tavrel::gui::testing
