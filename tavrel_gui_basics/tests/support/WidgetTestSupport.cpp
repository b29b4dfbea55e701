#include "tavrel_gui_basics/tests/support/WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace Tavrel::gui::testing
{
namespace
{
/** A bare X server (Xvfb without a window manager) lacks the atoms a window manager would have
    made, and the toolkit only looks those up: its first window would then be refused by the
    server. Before the toolkit opens the display, this makes them on a connection of its own that
    stays open (the server forgets atoms when its last client leaves). */
void makeWindowManagerAtoms()
{
    if (std::getenv("DISPLAY") == nullptr)
        return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    using OpenDisplay = void* (*)(char const*);
    using InternAtom = unsigned long (*)(void*, char const*, int);
    auto const openDisplay = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    auto const internAtom = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return;
    void* display = openDisplay(nullptr); // kept open for the life of the process
    if (display == nullptr)
        return;
    for (char const* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        internAtom(display, name, 0);
}
} // namespace

int runTestsWithJuce(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    makeWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

juce::Image render(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

juce::File writeSnapshot(juce::Component& component, juce::String const& state, float scale)
{
    auto const* info = ::testing::UnitTest::GetInstance()->current_test_info();
    juce::String name = info != nullptr ? juce::String(info->test_suite_name()) + "_" + info->name() : "snapshot";
    if (state.isNotEmpty())
        name << "_" << state;
    name = juce::File::createLegalFileName(name.replaceCharacters("/ ", "__"));
    juce::File const folder(TAVREL_SNAPSHOTS_DIR);
    folder.createDirectory();
    juce::File const file = folder.getChildFile(name + ".png");
    juce::Image const image = render(component, scale);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        ADD_FAILURE() << "cannot write " << file.getFullPathName();
    return file;
}

juce::uint32 argbAt(juce::Image const& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

int countPixels(juce::Image const& image, juce::Rectangle<int> area, std::function<bool(juce::Colour)> const& test)
{
    area = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test(image.getPixelAt(x, y)))
                ++count;
    return count;
}

RepaintRecorder& RepaintRecorder::attachTo(juce::Component& component)
{
    auto* recorder = new RepaintRecorder(component);
    component.setCachedComponentImage(recorder); // the component deletes it
    recorder->clear();                           // the repaint that setting it asked for
    return *recorder;
}

void RepaintRecorder::paint(juce::Graphics& g)
{
    owner.paintEntireComponent(g, false);
}

bool RepaintRecorder::invalidateAll()
{
    recorded.push_back(owner.getLocalBounds());
    return true;
}

bool RepaintRecorder::invalidate(juce::Rectangle<int> const& area)
{
    recorded.push_back(area);
    return true;
}

juce::MouseEvent mouseAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods, int clicks,
                         juce::Time eventTime, juce::Time mouseDownTime)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, eventTime, position,
                            mouseDownTime, clicks, false);
}

void deliverPostedMessages()
{
    bool delivered = false;
    juce::MessageManager::callAsync([&delivered] { delivered = true; });
    // Messages are delivered in order: once this one arrives, every earlier one has.
    for (int i = 0; i < 1000 && !delivered; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    ASSERT_TRUE(delivered) << "posted messages were not delivered";
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}
} // namespace Tavrel::gui::testing
