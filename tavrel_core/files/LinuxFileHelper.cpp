/*
 * Finds the user's folders, the shared data folders, and the paths of the running module and its
 * host process. Environment variables are consulted first and count only when they hold absolute
 * paths; the user database, the user-dirs.dirs file and fixed defaults follow. The home directory
 * is the base of the chain: getBaseDirectory() puts its fallback below it, and getUserDirectory()
 * needs both to locate and expand the user's settings. Module lookups ask the dynamic loader, and
 * the host executable comes from /proc. Only the module's own path is cached; the other lookups
 * run afresh on each call.
 */
#include "tavrel_core/files/LinuxFileHelper.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tavrel
{
namespace LinuxFileHelper
{

namespace
{
// Accepts null, so a getenv() result can be passed straight in; empty text counts as not absolute.
bool isAbsolute(char const* text)
{
    return text != nullptr && text[0] == '/';
}

/** The home directory of a user database entry found by `lookup`; empty when none. */
template <typename Lookup>
std::string homeFromUserDatabase(Lookup lookup)
{
    // sysconf() gives -1 when the system states no limit, hence the default of 16384 bytes. ERANGE
    // means the entry did not fit, so the buffer doubles; from 16384, the eighth and last attempt
    // uses 2097152 bytes.
    long const suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(static_cast<std::size_t>(suggested > 0 ? suggested : 16384));
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        passwd entry{};
        passwd* found = nullptr;
        int const error = lookup(&entry, scratch.data(), scratch.size(), &found);
        if (error == ERANGE)
        {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        // A lookup without a match reports no error but leaves `found` null, so both must be
        // tested.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr)
            return {};
        // pw_dir points into `scratch`; the returned string copies it before the buffer is
        // destroyed.
        return found->pw_dir;
    }
    return {};
}

/** A small text file read whole; empty when it is missing, not a regular file or too large. */
std::string readSmallTextFile(std::string const& path, std::size_t maximumBytes)
{
    // The file type is checked only after opening, so O_NONBLOCK keeps a FIFO of this name from
    // blocking the call. O_CLOEXEC keeps the descriptor out of programs the process starts.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= maximumBytes)
    {
        char chunk[4096];
        for (;;)
        {
            ssize_t const n = ::read(fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
            // The file can grow after fstat() measured it, so the limit is enforced again here;
            // too much text yields nothing rather than a cut-off file.
            if (text.size() > maximumBytes)
            {
                text.clear();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

// "\r" is stripped as well, because splitting CRLF text at "\n" leaves one at the end of each
// line.
std::string trimSpaces(std::string const& text)
{
    std::size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r'))
        ++first;
    std::size_t last = text.size();
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
        --last;
    return text.substr(first, last - first);
}

/** The value of `XDG_<key>_DIR=...` in user-dirs.dirs text: a shell-quoted path that is absolute
    or begins with $HOME. Empty when the key is absent or its value is neither. */
std::string parseUserDirectory(std::string const& text, std::string const& key, std::string const& home)
{
    std::string const name = "XDG_" + key + "_DIR";
    std::string value;
    std::size_t lineStart = 0;
    // Each pass sets lineStart one past the line's end, so it reaches size() + 1 after the last
    // line and ends the loop. A start equal to size() is still valid for substr() and gives an
    // empty line.
    while (lineStart <= text.size())
    {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string const line = trimSpaces(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t const equals = line.find('=');
        if (equals == std::string::npos || trimSpaces(line.substr(0, equals)) != name)
            continue;

        std::string raw = trimSpaces(line.substr(equals + 1));
        std::string unquoted;
        if (!raw.empty() && raw[0] == '"')
        {
            for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i)
            {
                // A backslash makes the next character literal, so \" does not close the value:
                // "a\"b" yields a"b.
                if (raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                unquoted += raw[i];
            }
        }
        else
            unquoted = raw;

        // Later assignments win, as when the file is sourced by a shell.
        if (unquoted.compare(0, 5, "$HOME") == 0 && (unquoted.size() == 5 || unquoted[5] == '/'))
            value = home + unquoted.substr(5);
        else if (isAbsolute(unquoted.c_str()))
            value = unquoted;
        else
            value.clear();
    }
    // With home /home/u, "$HOME/Music/" has become /home/u/Music/ and ends as /home/u/Music. The
    // size test keeps a lone "/" intact.
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    return value;
}
} // namespace

// Tries HOME, then the database entry of the real user id, then "/", so callers always get an
// absolute path to build on.
String getHomeDirectory()
{
    char const* home = std::getenv("HOME");
    if (isAbsolute(home))
        return String(home);
    uid_t const uid = ::getuid();
    std::string const fromDatabase =
        homeFromUserDatabase([uid](passwd* entry, char* scratch, std::size_t size, passwd** found) {
            return ::getpwuid_r(uid, entry, scratch, size, found);
        });
    if (isAbsolute(fromDatabase.c_str()))
        return String(fromDatabase);
    return String("/");
}

// Unlike getHomeDirectory(), this has no fallback: an unknown user or empty name gives a null
// string, which the caller must handle.
String getUserHomeDirectory(String const& userName)
{
    if (userName.isNullOrEmpty())
        return String();
    std::string const user = userName.toStdString();
    std::string const home =
        homeFromUserDatabase([&user](passwd* entry, char* scratch, std::size_t size, passwd** found) {
            return ::getpwnam_r(user.c_str(), entry, scratch, size, found);
        });
    if (home.empty())
        return String();
    return String(home);
}

// With HOME=/home/u and the variable unset or relative, ".config" gives /home/u/.config; with home
// "/" no second separator is added, giving /.config.
String getBaseDirectory(char const* variable, char const* fallbackBelowHome)
{
    char const* value = std::getenv(variable);
    std::string path;
    if (isAbsolute(value))
        path = value;
    else
    {
        path = getHomeDirectory().toStdString();
        if (path.empty() || path.back() != '/')
            path += '/';
        path += fallbackBelowHome;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return String(path);
}

// Keeps the listed order and drops empty or relative entries: "/a/::rel:/b" gives /a and /b. The
// defaults apply also when the variable is set but no entry survives.
Array<String> getDataDirectories()
{
    Array<String> folders;
    char const* value = std::getenv("XDG_DATA_DIRS");
    if (value != nullptr)
    {
        std::string const list = value;
        std::size_t start = 0;
        while (start <= list.size())
        {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string entry = list.substr(start, end - start);
            start = end + 1;
            while (entry.size() > 1 && entry.back() == '/')
                entry.pop_back();
            if (isAbsolute(entry.c_str()))
                folders.add(String(entry));
        }
    }
    if (folders.isEmpty())
    {
        folders.add(String("/usr/local/share"));
        folders.add(String("/usr/share"));
    }
    return folders;
}

// `key` is the upper-case middle part of the setting's name, matched exactly. Without a usable
// setting, `fallbackName` is placed directly below home.
String getUserDirectory(char const* key, char const* fallbackName)
{
    std::string const home = getHomeDirectory().toStdString();
    std::string const configHome = getBaseDirectory("XDG_CONFIG_HOME", ".config").toStdString();
    std::string const text = readSmallTextFile(configHome + "/user-dirs.dirs", 65536);
    std::string const found = parseUserDirectory(text, key, home);
    if (!found.empty())
        return String(found);
    return String(home + (home.size() > 1 ? "/" : "") + fallbackName);
}

String getModuleFileForAddress(void const* address)
{
    Dl_info info{};
    link_map* map = nullptr;
    // The link map belongs to the loader and must not be freed.
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
        return String();
    // The main program's entry has no name in the loader's list.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == 0)
        return getHostExecutableFile();
    return String(map->l_name);
}

namespace
{
/** An object of this library: its address lies in whatever module the library was linked into. */
char const moduleAnchor = 0;
} // namespace

String const& getExecutableFile()
{
    // Initialised once, even when threads race on the first call, so the returned reference keeps
    // denoting the same string.
    static String const moduleFile = getModuleFileForAddress(&moduleAnchor);
    return moduleFile;
}

String getHostExecutableFile()
{
    std::vector<char> path(8192, 0);
    // readlink() writes no terminating zero, so the string is built from the returned length.
    ssize_t const n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return String();
    return String(std::string(path.data(), static_cast<std::size_t>(n)));
}

// Chosen when compiling, so it follows the module's own architecture: a 32-bit x86 build on a
// 64-bit kernel still gives i386-linux.
char const* getBundleModuleFolder()
{
#if defined(__x86_64__)
    return "Contents/x86_64-linux";
#elif defined(__aarch64__)
    return "Contents/aarch64-linux";
#elif defined(__i386__)
    return "Contents/i386-linux";
#elif defined(__arm__)
    return "Contents/armv7l-linux";
#else
    return "Contents/unknown-linux";
#endif
}

// On x86_64, /opt/Name.vst3/Contents/x86_64-linux/Name.so gives /opt/Name.vst3. A module outside
// such a folder is returned unchanged.
String getBundleForModule(String const& moduleFile)
{
    std::string const module = moduleFile.toStdString();
    std::size_t const lastSlash = module.rfind('/');
    if (lastSlash == std::string::npos || lastSlash == 0)
        return moduleFile;
    std::string const folder = module.substr(0, lastSlash);
    std::string const inside = getBundleModuleFolder();
    if (folder.size() < inside.size() || folder.compare(folder.size() - inside.size(), inside.size(), inside) != 0)
        return moduleFile;
    // Two levels above the module's folder: Name.vst3/Contents/<arch>-linux -> Name.vst3.
    std::string bundle = folder;
    // Cutting at a leading separator would leave an empty path, so "/" is used instead.
    for (int level = 0; level < 2; ++level)
    {
        std::size_t const cut = bundle.rfind('/');
        bundle = cut == std::string::npos || cut == 0 ? std::string("/") : bundle.substr(0, cut);
    }
    return String(bundle);
}

} // namespace LinuxFileHelper
} // namespace Tavrel
