#pragma once

// Helpers shared by the file, stream and zip tests: a scratch folder that removes itself, an
// environment variable set for one test, and small file read and write helpers.

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TavrelTest
{

/** A fresh folder below the system's temporary folder (TMPDIR, else /tmp), its name starting
    with the prefix, removed with its contents afterwards. The path is empty when no folder could
    be made; nothing is removed then. */
class ScratchFolder
{
public:
    explicit ScratchFolder(char const* prefix = "tavrel-test-")
    {
        char const* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/" + prefix + "XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        char const* made = ::mkdtemp(buffer.data());
        folder = made != nullptr ? made : "";
    }

    ~ScratchFolder()
    {
        if (!folder.empty())
            ::nftw(folder.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

    std::string const& path() const { return folder; }
    std::string operator/(std::string const& relative) const { return folder + "/" + relative; }

private:
    static int removeEntry(char const* path, struct stat const*, int, FTW*)
    {
        ::chmod(path, 0700);
        std::remove(path);
        return 0;
    }

    std::string folder;
};

/** Sets (or unsets, for a null value) an environment variable until the end of the scope. */
class ScopedEnvironment
{
public:
    ScopedEnvironment(char const* variableName, char const* value) : name(variableName)
    {
        char const* old = std::getenv(variableName);
        hadValue = old != nullptr;
        if (hadValue)
            oldValue = old;
        if (value != nullptr)
            ::setenv(variableName, value, 1);
        else
            ::unsetenv(variableName);
    }
    ScopedEnvironment(char const* variableName, std::string const& value)
        : ScopedEnvironment(variableName, value.c_str())
    {}

    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv(name.c_str(), oldValue.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    std::string name;
    std::string oldValue;
    bool hadValue = false;
};

inline void writeBytes(std::string const& path, std::string const& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline std::string readBytes(std::string const& path)
{
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

inline bool pathExists(std::string const& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

inline bool isDirectory(std::string const& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace TavrelTest
