#include "tavrel_core/files/ReplacingFileOutputStream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Tavrel
{

namespace
{
Result errorResult(int error) { return Result(false, String(std::strerror(error)), 0); }

char const* pathOf(File const& file)
{
    char const* text = file.getFullPath().getCharPointer();
    return text != nullptr ? text : "";
}

/** A name no other writer uses: process id, a per-process counter and the clock. */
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

bool ReplacingFileOutputStream::write(char const* text) { return OutputStream::write(String(text)); }

void ReplacingFileOutputStream::flush()
{
    if (stream != nullptr && !finished)
    {
        stream->flush();
        if (!stream->getResult().success)
            result = stream->getResult();
    }
}

long long ReplacingFileOutputStream::getPosition() const { return stream != nullptr ? stream->getPosition() : 0; }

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
        Result const failure = !streamResult.success ? streamResult : (result.success ? Result(false, "Incomplete write", 0) : result);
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
