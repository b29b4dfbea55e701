#include "tavrel_core/files/ReplacingFileOutputStream.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Tavrel
{

namespace
{
Result errorResult(int error)
{
    return Result(false, String(std::strerror(error)), 0);
}

char const* pathOf(File const& file)
{
    char const* text = file.getFullPath().getCharPointer();
    return text != nullptr ? text : "";
}

/** A name no other writer uses: process id, a per-process counter and the clock. The writer
    also holds an exclusive lock on the file while it writes. */
String temporaryNameFor(File const& target)
{
    static std::atomic<unsigned> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof(suffix), ".%ld.%u.%lx.tmp", static_cast<long>(::getpid()), counter.fetch_add(1),
                  static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(now.tv_sec));
    return target.getParentDirectory().getFullPath() + "/." + target.getFileName(true) + suffix;
}
bool isDecimal(char const* from, char const* to)
{
    if (from == to)
        return false;
    for (char const* p = from; p != to; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool isLowerHex(char const* from, char const* to)
{
    if (from == to)
        return false;
    for (char const* p = from; p != to; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
            return false;
    return true;
}

/** The writer's process id when the name is exactly a temporary this class makes:
    "." name "." pid "." counter "." hex ".tmp", with a name of at least one byte; otherwise 0. */
long writerOfTemporary(char const* name)
{
    std::size_t const length = std::strlen(name);
    if (length < 4 || name[0] != '.' || std::strcmp(name + length - 4, ".tmp") != 0)
        return 0;
    char const* end = name + length - 4;
    // Three dot-separated fields before ".tmp", read from the end: hex, counter, pid.
    char const* fields[3];
    char const* fieldEnds[3];
    for (int i = 0; i < 3; ++i)
    {
        char const* dot = end;
        while (dot > name && *(dot - 1) != '.')
            --dot;
        if (dot <= name + 1)
            return 0;
        fields[i] = dot;
        fieldEnds[i] = end;
        end = dot - 1;
    }
    // What is left, between the leading dot and the pid, is the target's name.
    if (end <= name + 1)
        return 0;
    if (!isLowerHex(fields[0], fieldEnds[0]) || !isDecimal(fields[1], fieldEnds[1])
        || !isDecimal(fields[2], fieldEnds[2]) || fieldEnds[1] - fields[1] > 10 || fieldEnds[2] - fields[2] > 10
        || fields[2][0] == '0')
        return 0;
    long const pid = std::strtol(fields[2], nullptr, 10);
    return pid > 0 && pid <= INT32_MAX ? pid : 0;
}

/** Removes the temporaries that writers of this class left in the folder when they ended
    before committing: names of exactly that form, regular files of this user, whose writing
    process is gone and which no one holds the writer's lock on. Nothing else is touched. */
void removeStaleTemporaries(File const& folder)
{
    int const folderFd = ::open(pathOf(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr)
    {
        ::close(folderFd);
        return;
    }
    long const self = static_cast<long>(::getpid());
    while (dirent const* item = ::readdir(listing))
    {
        long const writer = writerOfTemporary(item->d_name);
        if (writer == 0 || writer == self)
            continue;
        // A process that still runs (or one this user may not signal) may still be writing.
        if (::kill(static_cast<pid_t>(writer), 0) == 0 || errno != ESRCH)
            continue;
        int const fd = ::openat(folderFd, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened;
        struct stat named;
        // A writer in another process namespace shows a foreign pid but holds the lock.
        bool const stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
                           && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                           && ::fstatat(folderFd, item->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0
                           && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
        if (stale)
            ::unlinkat(folderFd, item->d_name, 0);
        ::close(fd);
    }
    ::closedir(listing);
}
} // namespace

ReplacingFileOutputStream::ReplacingFileOutputStream(File const& file, long long bufferSize) : target(file)
{
    if (target.getFullPath().isNullOrEmpty() || target.existsAsDirectory())
    {
        result = target.existsAsDirectory() ? errorResult(EISDIR) : Result(false, "No file", 0);
        return;
    }
    struct stat targetInfo;
    bool const keepMode = ::stat(pathOf(target), &targetInfo) == 0 && S_ISREG(targetInfo.st_mode);
    removeStaleTemporaries(target.getParentDirectory());

    for (int attempt = 0; attempt < 16; ++attempt)
    {
        File const candidate(temporaryNameFor(target));
        int const fd = ::open(pathOf(candidate), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            result = errorResult(errno);
            return;
        }
        // Held until the stream closes the file: it tells other writers the file is in use.
        ::flock(fd, LOCK_EX | LOCK_NB);
        if (keepMode)
            ::fchmod(fd, targetInfo.st_mode & 07777);
        temporary = candidate;
        stream.reset(new FileOutputStream(candidate, fd, bufferSize));
        return;
    }
    result = errorResult(EEXIST);
}

ReplacingFileOutputStream::~ReplacingFileOutputStream()
{
    if (!finished)
        discard();
}

void ReplacingFileOutputStream::discard()
{
    if (stream != nullptr)
    {
        stream->close();
        stream.reset();
        ::unlink(pathOf(temporary));
    }
    finished = true;
}

bool ReplacingFileOutputStream::write(void const* data, long long count)
{
    if (stream == nullptr || finished)
        return false;
    if (!stream->write(data, count))
    {
        writeFailed = true;
        result = stream->getResult();
        return false;
    }
    return true;
}

bool ReplacingFileOutputStream::write(char const* text)
{
    return OutputStream::write(String(text));
}

void ReplacingFileOutputStream::flush()
{
    if (stream != nullptr && !finished)
    {
        stream->flush();
        if (!stream->getResult().success)
            result = stream->getResult();
    }
}

long long ReplacingFileOutputStream::getPosition() const
{
    return stream != nullptr ? stream->getPosition() : 0;
}

bool ReplacingFileOutputStream::setPosition(long long position)
{
    if (stream == nullptr || finished)
        return false;
    if (!stream->setPosition(position))
    {
        writeFailed = true;
        return false;
    }
    return true;
}

Result ReplacingFileOutputStream::commit()
{
    if (finished)
        return Result(false, "The file was already written", 0);
    if (stream == nullptr)
    {
        finished = true;
        return result;
    }
    stream->close();
    Result const streamResult = stream->getResult();
    if (writeFailed || !streamResult.success)
    {
        Result const failure =
            !streamResult.success ? streamResult : (result.success ? Result(false, "Incomplete write", 0) : result);
        discard();
        result = failure;
        return failure;
    }
    stream.reset();
    if (::rename(pathOf(temporary), pathOf(target)) != 0)
    {
        Result const failure = errorResult(errno);
        ::unlink(pathOf(temporary));
        finished = true;
        result = failure;
        return failure;
    }
    finished = true;
    // The rename itself reaches storage with the folder.
    int const folder = ::open(pathOf(target.getParentDirectory()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync(folder);
        ::close(folder);
    }
    return Result::ok();
}

} // namespace Tavrel
