// Under test: ReplacingFileOutputStream and FileOutputStream.
// Writes that the system cuts short: every write path of the file streams reports them, and a
// whole-file replacement then fails and keeps the old file. The C library's write() is replaced
// in this program so that a test can make a descriptor take only so many bytes and then either
// take no more (write returns 0) or fail with an error; a file-size limit shows the same with
// the real system in a child process.

#include "FileTestSupport.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"
#include "tavrel_core/files/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ShortWrites
{
/** While armed, writes of this thread to descriptors above 2 take `budget` bytes in all. */
thread_local bool armed = false;
// Counts down over successive calls and is shared by the thread's descriptors above 2, so it
// limits the total and not each write.
thread_local long long budget = 0;
/** After the budget: 0 makes write return 0, an error number makes it fail with that. */
thread_local int failure = 0;

// Arms the replaced write() for the lifetime of the object. Scopes do not nest: the end of an
// inner one disarms the outer one too, and the former budget is not restored.
class Scope
{
public:
    Scope(long long bytes, int error)
    {
        budget = bytes;
        failure = error;
        armed = true;
    }
    ~Scope() { armed = false; }
    // A copy would disarm the writes at its own end, while the first object still stood.
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;
};
} // namespace ShortWrites

// Takes the place of the C library's function for this program and reaches the kernel through
// syscall(), since calling write() from here would call itself. With a budget of 100, a write of
// 10000 bytes is cut to 100 and answers 100; the next one answers 0, or -1 with errno set.
extern "C" ssize_t write(int fd, void const* data, size_t count)
{
    // Descriptors 0 to 2 are let through so that the test program's own output neither fails nor
    // uses up the budget. A write of no bytes passes as well.
    if (ShortWrites::armed && fd > 2 && count > 0)
    {
        if (ShortWrites::budget <= 0)
        {
            if (ShortWrites::failure == 0)
                return 0;
            errno = ShortWrites::failure;
            return -1;
        }
        if (static_cast<long long>(count) > ShortWrites::budget)
            count = static_cast<size_t>(ShortWrites::budget);
        // syscall() sets errno and returns -1 on a real failure, so the result can be handed on as
        // it is; the budget is charged just for bytes that were really taken.
        long const n = ::syscall(SYS_write, fd, data, count);
        if (n > 0)
            ShortWrites::budget -= n;
        return static_cast<ssize_t>(n);
    }
    return static_cast<ssize_t>(::syscall(SYS_write, fd, data, count));
}

using Tavrel::File;
using Tavrel::FileOutputStream;
using Tavrel::ReplacingFileOutputStream;
using Tavrel::Result;
using Tavrel::String;
using TavrelTest::ScratchFolder;

namespace
{
File fileAt(std::string const& path)
{
    return File(String(path.c_str()));
}

// A null message gets a text of its own, so that a failed comparison shows it apart from an empty
// one.
std::string messageOf(Result const& r)
{
    return r.message.isNull() ? std::string("<null>") : r.message.toStdString();
}

// Folders are not counted. A result of 1 in a test's folder therefore means that the target is the
// one file left and no temporary file remains.
int filesIn(std::string const& folder)
{
    Tavrel::FileIterator it(fileAt(folder));
    int files = 0;
    while (it.hasNext())
        files += it.next().isReferenceToFolder() ? 0 : 1;
    return files;
}

// The size matters: 10000 bytes fit in a buffer of 16384 but not in one of 4096, and exceed the
// 100 bytes and the 4096-byte file limit used below.
std::string const payload(10000, 'p');

// Each value stands for one way in which bytes leave the stream; runPath() picks the buffer size
// and the call that forces them out.
enum class Path
{
    bufferedThenFlush,
    bufferedThenClose,
    bufferedThenSetPosition,
    bufferedThenTruncate,
    largerThanTheBuffer,
    unbuffered,
};

char const* nameOf(Path path)
{
    switch (path)
    {
        case Path::bufferedThenFlush:
            return "buffered write, then flush";
        case Path::bufferedThenClose:
            return "buffered write, then close";
        case Path::bufferedThenSetPosition:
            return "buffered write, then setPosition";
        case Path::bufferedThenTruncate:
            return "buffered write, then truncate";
        case Path::largerThanTheBuffer:
            return "write larger than the buffer";
        case Path::unbuffered:
            return "unbuffered write";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

/** Runs one write path with the descriptor taking 100 bytes; the stream's result afterwards and
    what the path's own call answered. */
Result runPath(std::string const& file, Path path, int error, bool& callSucceeded)
{
    // With 16384 the payload waits in the buffer until a later call pushes it out. With 4096 it is
    // too large to wait, and with 0 there is no buffer, so in both cases write() itself meets the
    // short device.
    long long const bufferSize = path == Path::unbuffered ? 0 : (path == Path::largerThanTheBuffer ? 4096 : 16384);
    FileOutputStream out(fileAt(file), bufferSize);
    EXPECT_TRUE(out.getResult().success);
    // Armed after the file is open, so that opening is not disturbed. It stays armed through the
    // last close() below, which therefore cannot add bytes beyond the 100.
    ShortWrites::Scope const shortDevice(100, error);
    bool const written = out.write(static_cast<void const*>(payload.data()), static_cast<long long>(payload.size()));
    // The answer of write() stands unless the path has a later call that reports success itself;
    // setPosition() and truncate() then replace it.
    callSucceeded = written;
    switch (path)
    {
        case Path::bufferedThenFlush:
            EXPECT_TRUE(written) << "the bytes only reached the buffer";
            out.flush();
            break;
        case Path::bufferedThenClose:
            out.close();
            break;
        case Path::bufferedThenSetPosition:
            callSucceeded = out.setPosition(0);
            break;
        case Path::bufferedThenTruncate:
            callSucceeded = out.truncate().success;
            break;
        case Path::largerThanTheBuffer:
        case Path::unbuffered:
            break;
    }
    // Taken before the last close(), so that it shows what the path alone left in the stream.
    Result const r = out.getResult();
    out.close();
    return r;
}
} // namespace

TEST(ShortWrites, EveryWritePathReportsAShortWrite)
{
    ScratchFolder scratch;
    struct Mode
    {
        char const* what;
        int error;
        std::string message;
    };
    // When write() returns 0 there is no error number to translate, so the stream has its own
    // text; in the second mode the text is the system's for that number.
    Mode const modes[] = {
        {"the system takes no more bytes", 0, "Incomplete write"},
        {"the system fails the rest", EIO, std::strerror(EIO)},
    };
    Path const paths[] = {Path::bufferedThenFlush,    Path::bufferedThenClose,   Path::bufferedThenSetPosition,
                          Path::bufferedThenTruncate, Path::largerThanTheBuffer, Path::unbuffered};
    for (Mode const& mode : modes)
    {
        for (Path path : paths)
        {
            std::string const file = scratch / "out.bin";
            // The stream appends to an existing file, so bytes left by the previous path would
            // make the size 200 instead of 100.
            std::remove(file.c_str());
            bool callSucceeded = true;
            Result const r = runPath(file, path, mode.error, callSucceeded);
            EXPECT_FALSE(r.success) << mode.what << ", " << nameOf(path);
            EXPECT_EQ(messageOf(r), mode.message) << mode.what << ", " << nameOf(path);
            // For these two paths callSucceeded still holds the answer of the buffered write,
            // which is true; the failure shows in getResult() alone.
            if (path != Path::bufferedThenFlush && path != Path::bufferedThenClose)
            {
                EXPECT_FALSE(callSucceeded) << mode.what << ", " << nameOf(path) << ": the call itself fails";
            }
            EXPECT_EQ(TavrelTest::readBytes(file).size(), 100u) << "the test's device took 100 bytes";
        }
    }
}

TEST(ShortWrites, StreamWithoutAFileRefusesEveryWrite)
{
    ScratchFolder scratch;
    FileOutputStream out(fileAt(scratch / "closed.bin"), 16384);
    // Closing with nothing buffered is a success. The three bytes that follow would fit in the
    // buffer, so the refusal has to come from write() checking for an open file.
    out.close();
    ASSERT_TRUE(out.getResult().success);
    EXPECT_FALSE(out.write(static_cast<void const*>("abc"), 3)) << "a small write would only have reached the buffer";
    EXPECT_FALSE(out.getResult().success);

    FileOutputStream missing(fileAt(scratch / "absent/file.bin"), 16384);
    // The parent folder is absent, so this is the error from opening. The failed write and the
    // flush must not replace it with an error of their own.
    std::string const opening = messageOf(missing.getResult());
    EXPECT_FALSE(missing.write(static_cast<void const*>("abc"), 3));
    missing.flush();
    EXPECT_EQ(messageOf(missing.getResult()), opening) << "the first failure is the one kept";
}

TEST(ShortWrites, ReplacementCommitFailsAndKeepsTheTarget)
{
    ScratchFolder scratch;
    std::string const target = scratch / "bank.json";
    for (int error : {0, ENOSPC})
    {
        // Written anew for each error, so that both turns start from the same target.
        TavrelTest::writeBytes(target, "old content");
        // Declared outside the block because the target and the folder are checked once the stream
        // has been destroyed.
        Result committed = Result::ok();
        {
            ReplacingFileOutputStream out(fileAt(target), 16384);
            ASSERT_TRUE(out.getResult().success);
            // Being declared after the stream, it ends before it: the stream's destructor already
            // runs with normal writes.
            ShortWrites::Scope const shortDevice(100, error);
            // All of it fits in the buffer: the short write only happens inside commit().
            EXPECT_TRUE(out.write(static_cast<void const*>(payload.data()), static_cast<long long>(payload.size())));
            committed = out.commit();
        }
        EXPECT_FALSE(committed.success) << "error " << error;
        EXPECT_EQ(messageOf(committed),
                  error == 0 ? std::string("Incomplete write") : std::string(std::strerror(error)));
        EXPECT_EQ(TavrelTest::readBytes(target), "old content") << "error " << error;
        EXPECT_EQ(filesIn(scratch.path()), 1) << "the temporary file is removed";
    }
}

TEST(ShortWrites, ReplacementPastTheFileSizeLimitFailsAndKeepsTheTarget)
{
    ScratchFolder scratch;
    std::string const target = scratch / "bank.json";
    TavrelTest::writeBytes(target, "old content");

    // Carries the outcome from the child to the parent, since a failed expectation in the child
    // would not be counted in this process.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Only this process gets the limit; the signal would otherwise end it at the limit.
        ::close(channel[0]);
        // With the signal ignored, a write past the limit fails with EFBIG, the error the parent
        // looks for.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // The present limits are read first and just the soft one is lowered. 4096 lies between
        // the 1024-byte buffer and the 10000 bytes written, so the limit is met after some of the
        // data is already in the file.
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string message;
        {
            ReplacingFileOutputStream out(fileAt(target), 1024);
            // The answers of the writes are ignored on purpose of the check: commit() must still
            // report a failure that happened in an earlier write.
            for (int i = 0; i < 10; ++i)
                out.write(static_cast<void const*>(payload.data()), 1000);
            // The block ends before _exit(), which runs no destructors; otherwise the stream's own
            // cleanup would not take place.
            Result const committed = out.commit();
            message = (committed.success ? "OK:" : "KO:") + messageOf(committed);
        }
        // The exit status tells the parent whether the whole message was sent. _exit() also keeps
        // the child from running the exit handlers and flushing the output buffers it inherited
        // from the parent.
        ssize_t const sent = ::syscall(SYS_write, channel[1], message.data(), message.size());
        ::_exit(sent == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string reply;
    char chunk[256];
    // read() returns 0 once no process holds the writing end, which is why the parent closed its
    // own copy first; with that copy open the loop would wait for ever.
    for (;;)
    {
        ssize_t const n = ::read(channel[0], chunk, sizeof(chunk));
        if (n <= 0)
            break;
        reply.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the reply, so that a child that crashed or sent half a message is not taken
    // for a wrong result of commit().
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reply, std::string("KO:") + std::strerror(EFBIG));
    EXPECT_EQ(TavrelTest::readBytes(target), "old content");
    EXPECT_EQ(filesIn(scratch.path()), 1) << "the temporary file is removed";
}
