// Drives the built stand-alone program on an X display the way a user would, with synthesised
// pointer input (XTest): starts it in a home and data folder of its own, checks that the settings
// button shows the muted input (the holder mutes the input of a new installation), clicks the
// settings button and the menu's "Audio/MIDI Settings" item, waits for the framework's settings
// dialog, closes it and then the program as a window manager would (WM_DELETE_WINDOW), and
// expects the program to end by itself with status 0. Writes PNG snapshots of the screen after
// each step.
//
// Usage: standalone_settings_driver PROGRAM RESOURCE_ARCHIVE_DIR SNAPSHOT_DIR
// Exit status: 0 passed, 1 failed, 77 no display (skipped).

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int referenceWidth = 1600;
constexpr int referenceHeight = 900;

int failures = 0;

/** Windows come and go while the driver looks at them (a menu closing, a dialog going away): a
    request about a window that is gone fails with BadWindow, which is an answer ("not there"), not
    a reason for Xlib's default handler to end the driver and leave the program running. */
int ignoreVanishedWindows(Display*, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch)
        std::fprintf(stderr, "X error %d (request %d)\n", error->error_code, error->request_code);
    return 0;
}

void fail(std::string const& what)
{
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

void note(std::string const& what)
{
    std::printf("-- %s\n", what.c_str());
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

/** Polls until the condition holds or the time is up. */
bool waitFor(std::function<bool()> const& condition, int limitMs)
{
    for (int waited = 0; waited < limitMs; waited += 50)
    {
        if (condition())
            return true;
        sleepMs(50);
    }
    return condition();
}

/** The window's title: _NET_WM_NAME, else WM_NAME, of whatever text type. */
std::string windowName(Display* display, Window window)
{
    for (char const* property : {"_NET_WM_NAME", "WM_NAME"})
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False, AnyPropertyType,
                               &type, &format, &count, &after, &data)
                == Success
            && data != nullptr && format == 8)
            name.assign(reinterpret_cast<char const*>(data), count);
        if (data != nullptr)
            XFree(data);
        if (!name.empty())
            return name;
    }
    return {};
}

/** The first viewable top-level window with that title. */
std::optional<Window> findWindow(Display* display, std::string const& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count && !found; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && windowName(display, children[i]) == title)
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

/** Whether a pop-up (an override-redirect top-level window, as the toolkit's menus are) shows. */
bool popupShown(Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return false;
    for (unsigned int i = 0; i < count && !shown; ++i)
    {
        XWindowAttributes attributes;
        shown = XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.override_redirect;
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

/** The window's area on the screen. */
juce::Rectangle<int> screenArea(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

/** The whole screen as an image. */
juce::Image grabScreen(Display* display)
{
    Window const root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image(juce::Image::RGB, attributes.width, attributes.height, false);
    {
        juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                unsigned long const p = XGetPixel(shot, x, y);
                pixels.setPixelColour(x, y,
                                      juce::Colour(static_cast<juce::uint8>((p & shot->red_mask) >> 16),
                                                   static_cast<juce::uint8>((p & shot->green_mask) >> 8),
                                                   static_cast<juce::uint8>(p & shot->blue_mask)));
            }
    }
    XDestroyImage(shot);
    return image;
}

void writeSnapshot(juce::Image const& image, juce::File const& folder, char const* name)
{
    folder.createDirectory();
    juce::File const file = folder.getChildFile(juce::String(name) + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        fail("cannot write " + file.getFullPathName().toStdString());
    else
        note("snapshot " + file.getFullPathName().toStdString());
}

void click(Display* display, juce::Point<int> at)
{
    XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
    XFlush(display);
    sleepMs(300);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    // As long as a hand holds a click: the toolkit's menus look at the button's state now and then,
    // and a press much shorter than that can go unseen on a loaded machine.
    sleepMs(200);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
}

/** Asks the window to close, as a window manager's close button does. */
void askToClose(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

bool isRed(juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() < 80 && c.getBlue() < 80;
}

/** The folders the program gets instead of the user's: home, data home with the editor's
    resource archives, and no shared data folders. */
void prepareHome(juce::File const& home, juce::File const& resources)
{
    home.getChildFile(".config").createDirectory();
    juce::File const data = home.getChildFile("data");
    juce::File const installed =
        data.getChildFile("Velmora").getChildFile("Brevanti Lumo OD").getChildFile("Resources");
    installed.createDirectory();
    for (auto const& archive : resources.findChildFiles(juce::File::findFiles, false, "*.rsc"))
        archive.copyFileTo(installed.getChildFile(archive.getFileName()));
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_DIRS", data.getChildFile("none").getFullPathName().toRawUTF8(), 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s PROGRAM RESOURCE_ARCHIVE_DIR SNAPSHOT_DIR\n", argv[0]);
        return 2;
    }
    Display* const display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::printf("no display: run under xvfb-run -a\n");
        return 77;
    }
    XSetErrorHandler(ignoreVanishedWindows);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
    {
        std::fprintf(stderr, "the display has no XTEST extension\n");
        return 1;
    }

    // The atoms a window manager would have made: the toolkit only looks them up when it starts,
    // and without WM_DELETE_WINDOW among them it would not know the close request below. This
    // connection stays open, so the server keeps them.
    for (char const* name :
         {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE",
          "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
        XInternAtom(display, name, False);
    XSync(display, False);

    juce::File const program(juce::String::fromUTF8(argv[1]));
    juce::File const resources(juce::String::fromUTF8(argv[2]));
    juce::File const snapshots(juce::String::fromUTF8(argv[3]));
    juce::TemporaryFile const temporary("standalone_home");
    juce::File const home = temporary.getFile();
    home.createDirectory();
    // The home goes with the driver, whichever way it ends.
    struct RemoveHome
    {
        juce::File folder;
        ~RemoveHome() { folder.deleteRecursively(); }
    } const removeHome{home};
    prepareHome(home, resources);

    std::string const path = program.getFullPathName().toStdString();
    char* const childArgs[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, childArgs, environ) != 0)
    {
        std::fprintf(stderr, "cannot start %s\n", path.c_str());
        return 1;
    }
    note("started " + path);
    int status = 0;
    bool exited = false;
    auto const hasExited = [&] {
        if (!exited && waitpid(child, &status, WNOHANG) == child)
            exited = true;
        return exited;
    };

    std::string const title = "Brevanti Lumo OD";
    std::optional<Window> main;
    if (!waitFor([&] { return hasExited() || (main = findWindow(display, title)).has_value(); }, 30000) || !main)
    {
        fail("the program's window never appeared");
        if (!hasExited())
            kill(child, SIGKILL), waitpid(child, &status, 0);
        return 1;
    }
    sleepMs(2500); // the first paints and idle ticks

    // The editor sits at the bottom of the window's content, at the scale of a new session (its
    // width gives it); above it the holder's title bar and its muted-input notice.
    juce::Rectangle<int> const window = screenArea(display, *main);
    note("window at " + window.toString().toStdString());
    juce::Image shot = grabScreen(display);
    double const scale = 0.75;
    int const editorWidth = static_cast<int>(referenceWidth * scale);
    int const editorHeight = static_cast<int>(referenceHeight * scale);
    int const border = (window.getWidth() - editorWidth) / 2;
    juce::Point<int> const editorOrigin(window.getX() + border, window.getBottom() - border - editorHeight);
    auto const toScreen = [&](double x, double y) {
        return editorOrigin + juce::Point<int>(static_cast<int>(x * scale + 0.5), static_cast<int>(y * scale + 0.5));
    };
    if (border < 0 || border > 8)
        fail("the window is " + std::to_string(window.getWidth()) + " wide: not a new session's editor at 0.75");

    // The settings button (36 units, centre (1520, 40)) shows its red alert dot, centred at three
    // quarters of its width and a quarter of its height, while the holder mutes the input.
    // On a loaded machine the first paints can come late: look again until the dot shows.
    juce::Point<int> const dot = toScreen(1520 + 9, 40 - 9);
    waitFor(
        [&] {
            shot = grabScreen(display);
            return hasExited() || isRed(shot.getPixelAt(dot.x, dot.y));
        },
        20000);
    writeSnapshot(shot, snapshots, "standalone_window");
    juce::Colour const dotColour = shot.getPixelAt(dot.x, dot.y);
    if (!isRed(dotColour))
        fail("the settings button shows no muted-input alert at " + dot.toString().toStdString() + ": "
             + dotColour.toDisplayString(true).toStdString());

    // The settings button opens its menu at the pointer; near the window's right edge the menu
    // opens to the pointer's left and below it, its first item "Audio/MIDI Settings".
    juce::Point<int> const settings = toScreen(1520, 40);
    click(display, settings);
    sleepMs(700);
    shot = grabScreen(display);
    writeSnapshot(shot, snapshots, "standalone_settings_menu");
    // Clicked again while the dialog stays away, as a user would: the item if the menu still
    // shows, else the button and then the item.
    std::optional<Window> dialog;
    for (int attempt = 0; attempt < 3 && !dialog && !hasExited(); ++attempt)
    {
        if (attempt > 0)
        {
            bool const menuOpen = popupShown(display);
            note(std::string("no settings dialog yet; clicking ") + (menuOpen ? "the item" : "the button and the item")
                 + " again");
            if (!menuOpen)
            {
                click(display, settings);
                sleepMs(700);
            }
        }
        click(display, settings + juce::Point<int>(-40, 12));
        waitFor([&] { return hasExited() || (dialog = findWindow(display, "Audio/MIDI Settings")).has_value(); },
                attempt < 2 ? 4000 : 10000);
    }
    if (!dialog)
    {
        writeSnapshot(grabScreen(display), snapshots, "standalone_no_settings_dialog");
        fail("the audio settings dialog did not open");
    }
    else
    {
        sleepMs(1000);
        note("settings dialog at " + screenArea(display, *dialog).toString().toStdString());
        if (screenArea(display, *dialog).isEmpty())
            fail("the settings dialog has no size");
        writeSnapshot(grabScreen(display), snapshots, "standalone_audio_settings");
        // Asked again every two seconds while it stays, as a user would click once more.
        bool closed = false;
        for (int attempt = 0; attempt < 5 && !closed; ++attempt)
        {
            askToClose(display, *dialog);
            closed = waitFor([&] { return !findWindow(display, "Audio/MIDI Settings").has_value(); }, 2000);
            if (!closed)
                note("the settings dialog is still open; asking again");
        }
        if (!closed)
            fail("the settings dialog did not close");
        else
            writeSnapshot(grabScreen(display), snapshots, "standalone_after_settings");
    }

    // Closing the main window ends the program. Asked again while it runs, as for the dialog: now
    // and then the toolkit's event loop leaves a request waiting until the next event comes.
    bool ended = hasExited();
    for (int attempt = 0; attempt < 4 && !ended; ++attempt)
    {
        if (attempt > 0)
            note("the program still runs; asking its window again to close");
        askToClose(display, *main);
        ended = waitFor(hasExited, 5000);
    }
    if (!ended)
    {
        fail("the program did not end when its window was closed");
        writeSnapshot(grabScreen(display), snapshots, "standalone_not_ended");
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the program ended with status "
             + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
    XCloseDisplay(display);
    if (failures == 0)
        note("passed");
    return failures == 0 ? 0 : 1;
}
