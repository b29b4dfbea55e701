#pragma once

#include <dlfcn.h>

#include <cstdlib>

namespace Tavrel::testing
{
/** A bare X server (Xvfb without a window manager) lacks the atoms a window manager would have
    made, and the toolkit only looks those up: its first window would then be refused by the
    server. Before the toolkit opens the display, this makes them on a connection of its own that
    stays open (the server forgets atoms when its last client leaves). A program that includes
    this header gets one instance, made during static initialisation. */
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

inline WindowManagerAtoms const windowManagerAtoms;
} // namespace Tavrel::testing
