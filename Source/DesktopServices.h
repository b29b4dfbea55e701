#pragma once

#include <juce_core/juce_core.h>

/** What the editor asks of the desktop outside the plug-in: opening a web address in the default
    browser and showing a folder in the file browser.

    The process-wide instance is the system's own unless a test has put another in its place with
    ScopedOverride; tests record the calls instead of starting programs. The system instance
    starts the desktop's opener ("xdg-open" on Linux) directly, with the address or path as its
    only argument: no shell ever reads them. Message thread only. */
class DesktopServices
{
public:
    virtual ~DesktopServices() = default;

    /** Opens an http or https address in the default browser; false when the address is of
        another kind or the opener cannot be started. */
    virtual bool openUrlInBrowser(juce::URL const& url) = 0;
    /** Shows an existing folder in the desktop's file browser; false when it is not an existing
        folder or the opener cannot be started. */
    virtual bool revealFolder(juce::File const& folder) = 0;

    /** The instance in use. */
    static DesktopServices& get();

    /** Puts another instance in place for its lifetime (tests); the previous one returns after. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride(DesktopServices& replacement);
        ~ScopedOverride();
        ScopedOverride(ScopedOverride const&) = delete;
        ScopedOverride& operator=(ScopedOverride const&) = delete;

    private:
        DesktopServices* previous;
    };

    /** Whether an address may be handed to the browser: an http or https address with a host. */
    static bool isBrowsableAddress(juce::URL const& url);

private:
    static DesktopServices*& current();
};
