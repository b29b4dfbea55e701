#include "Source/DesktopServices.h"

#include <cerrno>

#if JUCE_LINUX || JUCE_BSD
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
#if JUCE_LINUX || JUCE_BSD
/** Starts "xdg-open <argument>" detached: a first child starts the opener and exits at once, so
    the opener is adopted by init and never left as a zombie of the host. The argument reaches
    the opener as one argv entry. */
bool startOpener(juce::String const& argument)
{
    std::string const program = "xdg-open";
    std::string const text = argument.toStdString();
    // Everything the children need is prepared before fork (no allocation after it).
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(text.c_str()), nullptr};

    pid_t const first = ::fork();
    if (first < 0)
        return false;
    if (first == 0)
    {
        pid_t const second = ::fork();
        if (second == 0)
        {
            ::setsid();
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(second < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

class SystemDesktopServices final : public DesktopServices
{
public:
    bool openUrlInBrowser(juce::URL const& url) override
    {
        if (!isBrowsableAddress(url))
            return false;
#if JUCE_LINUX || JUCE_BSD
        return startOpener(url.toString(true));
#else
        return url.launchInDefaultBrowser();
#endif
    }

    bool revealFolder(juce::File const& folder) override
    {
        if (!folder.isDirectory())
            return false;
#if JUCE_LINUX || JUCE_BSD
        return startOpener(folder.getFullPathName());
#else
        return folder.startAsProcess();
#endif
    }
};
} // namespace

DesktopServices*& DesktopServices::current()
{
    static DesktopServices* instance = nullptr;
    return instance;
}

DesktopServices& DesktopServices::get()
{
    static SystemDesktopServices system;
    DesktopServices* const replacement = current();
    return replacement != nullptr ? *replacement : system;
}

DesktopServices::ScopedOverride::ScopedOverride(DesktopServices& replacement) : previous(current())
{
    current() = &replacement;
}

DesktopServices::ScopedOverride::~ScopedOverride()
{
    current() = previous;
}

bool DesktopServices::isBrowsableAddress(juce::URL const& url)
{
    juce::String const scheme = url.getScheme().toLowerCase();
    return (scheme == "http" || scheme == "https") && url.getDomain().isNotEmpty();
}
