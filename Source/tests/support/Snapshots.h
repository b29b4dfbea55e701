#pragma once

// Snapshots for review: PNG images of renders written into snapshots/ of the build tree, one per
// case, named by suite and case. Nothing compares them; tests assert on their own probes.

#include "Source/PluginVersionChecker.h"
#include "Source/core/tests/LoopbackOnlyResolver.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace SarvikTestSupport
{
inline juce::File snapshotFolder()
{
#ifdef SARVIK_SNAPSHOT_DIR
    return juce::File(SARVIK_SNAPSHOT_DIR);
#else
    return juce::File::getCurrentWorkingDirectory().getChildFile("snapshots");
#endif
}

/** Writes the image as snapshots/<suite>/<name>.png; false when it cannot. */
inline bool writeSnapshot(juce::String const& suite, juce::String const& name, juce::Image const& image)
{
    if (!image.isValid())
        return false;
    juce::File const file = snapshotFolder().getChildFile(suite).getChildFile(name + ".png");
    if (!file.getParentDirectory().createDirectory())
        return false;
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

/** The component painted offscreen at the given scale. */
inline juce::Image render(juce::Component& component, float scale = 1.0f)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

/** A bare X server (Xvfb without a window manager) lacks the atoms a window manager would have
    made, and the toolkit only looks those up: its first window would then be refused by the
    server. Before the toolkit opens the display, this makes them on a connection of its own that
    stays open (the server forgets atoms when its last client leaves). */
struct WindowManagerAtoms
{
    WindowManagerAtoms()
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
        display = openDisplay(nullptr);
        if (display == nullptr)
            return;
        for (char const* name :
             {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            internAtom(display, name, 0);
    }

    /** Kept for the life of the process. */
    void* display = nullptr;
};

/** Keeps JUCE's GUI side (message manager, image cache, fonts) alive for a test program; the
    editor's update checker asks no publisher here, and any request of the program may reach
    the loopback only (anything else fails the test that made it). */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static WindowManagerAtoms const atoms;
        SarvikVersionChecker::setEndpoint({});
        previousResolver = Sarvik::HttpGetClient::setNameResolver(&loopbackOnly);
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        juce.reset();
        Sarvik::HttpGetClient::setNameResolver(previousResolver);
    }

private:
    LoopbackOnlyResolver loopbackOnly;
    Sarvik::HttpGetClient::NameResolver* previousResolver = nullptr;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace SarvikTestSupport
