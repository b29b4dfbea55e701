/*
 * Turns strings, lines, numbers and raw bytes into reads and writes on files and memory blocks.
 * The base classes reduce their text and value calls to one raw read or write of bytes, which the
 * file and memory classes carry out. In a file output stream small writes gather in a buffer, and
 * flush(), setPosition() and close() send them to the descriptor, so a failed write may show only
 * then. Callers should therefore look at the stream's result after close(). A file input stream
 * has no buffer and moves its descriptor only when the next read needs it.
 */
#include "tavrel_core/files/Streams.h"

#include "tavrel_core/text/Encoding.h"
#include "tavrel_core/text/NumberText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrel
{

namespace
{
Result resultForErrno(int error)
{
    return Result(false, String(std::strerror(error)), 0);
}

// A null path becomes "", which ::open refuses with an error, so a File without a path takes the
// ordinary failure route.
char const* pathOf(File const& file)
{
    char const* text = file.getFullPath().getCharPointer();
    return text != nullptr ? text : "";
}

// Takes ownership of `text`, which must come from malloc: it is freed once the String has been
// built from it.
String stringFromMalloced(char* text)
{
    if (text == nullptr)
        return String::empty;
    String const s(text);
    std::free(text);
    return s;
}

/** Frees a malloc'ed block when leaving scope. */
struct FreeOnExit
{
    void* memory;
    ~FreeOnExit() { std::free(memory); }
};
} // namespace

//==================================================================================================
String InputStream::readAsString(long long count)
{
    // A negative count arises when the position lies beyond the stream's length, as in
    // readEntireStreamAsString(); it yields the empty string.
    if (count < 0)
        return String::empty;
    // Leaves room for the extra byte below: LLONG_MAX + 1 would not fit a long long.
    if (static_cast<unsigned long long>(count) >= static_cast<unsigned long long>(LLONG_MAX))
        return String::empty;
    // The zeroed extra byte ends the text, even when the stream delivers fewer bytes than asked
    // for. The String is built without a length, so a zero byte within the data ends it early.
    auto* bytes = static_cast<char*>(std::calloc(static_cast<std::size_t>(count) + 1, 1));
    if (bytes == nullptr)
        return String::empty;
    FreeOnExit const owner{bytes};
    long long got = 0;
    // One read may return less than requested, so this repeats until the count is reached or a
    // read brings nothing.
    while (got < count)
    {
        long long const n = read(bytes + got, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    return String(static_cast<char const*>(bytes));
}

// Reads byte by byte up to "\n", "\r", "\r\n", a zero byte or the end of the stream; the
// terminator is consumed but not returned. An empty line and the end of the stream give the same
// result, so a loop over lines needs isExhausted() to know when to stop.
String InputStream::readNextLineAsString()
{
    std::size_t capacity = 64;
    std::size_t used = 0;
    auto* line = static_cast<char*>(std::malloc(capacity));
    if (line == nullptr)
        return String::empty;
    FreeOnExit owner{line};

    for (;;)
    {
        char c = 0;
        if (read(&c, 1) != 1 || c == 0 || c == '\n')
            break;
        if (c == '\r')
        {
            // A lone "\r" also ends a line. The byte after it is read to see whether it completes
            // "\r\n"; if not, the position goes back so that the byte begins the next line. For
            // "a\rb" the first call returns "a" and the second starts at "b".
            long long const afterReturn = getPosition();
            char next = 0;
            if (read(&next, 1) != 1 || next != '\n')
                setPosition(afterReturn);
            break;
        }
        if (used == capacity)
        {
            // Doubles from 64 bytes up to 1 MiB, then adds 1 MiB at a time, so a very long line
            // does not reserve twice its size.
            std::size_t const grown = capacity * 2 < capacity + 1048576 ? capacity * 2 : capacity + 1048576;
            auto* larger = static_cast<char*>(std::realloc(line, grown));
            if (larger == nullptr)
                break;
            line = larger;
            // realloc may have moved the block and freed the old one, so the owner must follow or
            // it would free a stale pointer.
            owner.memory = larger;
            capacity = grown;
        }
        line[used++] = c;
    }
    String text;
    text.parseRawData(line, 0, static_cast<long long>(used));
    return text;
}

String InputStream::readEntireStreamAsString()
{
    return readAsString(getTotalLength() - getPosition());
}

// Appends the rest of the stream after what the block already holds, taking block.capacity as the
// length of that content. With 10 bytes left and a chunk size of 4 the block grows by 4, 4 and 2.
// An exhausted stream returns true and leaves the block alone; on failure the chunks read so far
// stay in it.
bool InputStream::readEntireStreamIntoBuffer(HeapBlock<unsigned char, StandardAllocator>& block, int chunkSize)
{
    if (chunkSize <= 0)
        return false;
    while (!isExhausted())
    {
        long long const remaining = getTotalLength() - getPosition();
        long long const chunk = remaining < chunkSize ? remaining : chunkSize;
        // The stream says it is not exhausted yet reports nothing left; giving up here prevents an
        // endless loop.
        if (chunk <= 0)
            return false;
        std::int64_t const start = block.capacity;
        try
        {
            block.reallocate(start + chunk);
        }
        catch (std::bad_alloc const&)
        {
            return false;
        }
        long long const n = read(block.data + start, chunk);
        if (n < chunk)
        {
            // Keep only what arrived: the source ended early or failed.
            block.reallocate(start + (n > 0 ? n : 0));
            if (n <= 0)
                return false;
        }
    }
    return true;
}

// Checks the bytes from the current position to the end and then restores the position, so the
// caller can still read them. Nothing left counts as valid.
bool InputStream::isEntireStreamAValidString()
{
    long long const start = getPosition();
    long long const count = getTotalLength() - start;
    if (count <= 0)
        return true;
    // The validity check takes its length as an int, so a longer rest is refused rather than cut.
    if (count > INT_MAX)
        return false;
    auto* bytes = static_cast<char*>(std::malloc(static_cast<std::size_t>(count)));
    if (bytes == nullptr)
        return false;
    FreeOnExit const owner{bytes};
    long long got = 0;
    while (got < count)
    {
        long long const n = read(bytes + got, count - got);
        if (n <= 0)
            break;
        got += n;
    }
    setPosition(start);
    return Encoding<UTF8>::isValid(bytes, static_cast<int>(got), true);
}

//==================================================================================================
OutputStream::OutputStream() : result(Result::ok()) {}

void OutputStream::close()
{
    flush();
}

// Call this directly after the failing system call, before anything else can change errno.
void OutputStream::setResultFromErrno()
{
    result = resultForErrno(errno);
}

bool OutputStream::write(String const& text)
{
    return write(text, false, false);
}

// Writes "\n" as "\r\n" unless a "\r" already stands before it, so text that has "\r\n" is not
// doubled. UTF-16 goes out low byte first. The byte order mark applies to UTF-16 only: the UTF-8
// branch ignores that argument.
bool OutputStream::write(String const& text, bool asUTF16, bool writeByteOrderMark)
{
    char const* bytes = text.getCharPointer();
    if (!asUTF16)
    {
        if (bytes == nullptr)
            return true;
        // Unchanged stretches go out as single writes: "a\nb" becomes the three writes "a", "\r\n"
        // and "b".
        char const* runStart = bytes;
        char const* p = bytes;
        for (; *p != 0; ++p)
        {
            if (*p == '\n' && (p == bytes || p[-1] != '\r'))
            {
                if (p > runStart && !write(static_cast<void const*>(runStart), static_cast<long long>(p - runStart)))
                    return false;
                if (!write(static_cast<void const*>("\r\n"), 2))
                    return false;
                runStart = p + 1;
            }
        }
        if (p > runStart)
            return write(static_cast<void const*>(runStart), static_cast<long long>(p - runStart));
        return true;
    }

    auto writeUnit = [this](std::uint32_t unit) {
        unsigned char const le[2] = {static_cast<unsigned char>(unit & 0xFF),
                                     static_cast<unsigned char>((unit >> 8) & 0xFF)};
        return write(static_cast<void const*>(le), 2);
    };
    // The mark comes before the null check, so a null text still produces a file that holds just
    // the mark.
    if (writeByteOrderMark && !writeUnit(0xFEFF))
        return false;
    if (bytes == nullptr)
        return true;
    std::int32_t previous = 0;
    for (char const* p = bytes; *p != 0; p = Encoding<UTF8>::next(p))
    {
        std::int32_t const c = Encoding<UTF8>::decode(p);
        if (c == '\n' && previous != '\r' && !writeUnit('\r'))
            return false;
        auto const u = static_cast<std::uint32_t>(c);
        if (u > 0xFFFF && u <= 0x10FFFF)
        {
            // A code point above 0xFFFF needs a surrogate pair. For U+1F600, v is 0xF600: v >> 10
            // is 0x3D, giving 0xD83D, and the low ten bits are 0x200, giving 0xDE00.
            std::uint32_t const v = u - 0x10000;
            if (!writeUnit(0xD800 + (v >> 10)) || !writeUnit(0xDC00 + (v & 0x3FF)))
                return false;
        }
        else if (!writeUnit(u > 0x10FFFF ? 0xFFFD : u))
            return false;
        previous = c;
    }
    return true;
}

bool OutputStream::write(bool value)
{
    unsigned char const byte = value ? 1 : 0;
    return write(static_cast<void const*>(&byte), 1);
}
// This and the numeric overloads below write the value's bytes as they lie in memory, so byte
// order and size are those of the machine; a reader must use the same type. For text, use
// operator<<.
bool OutputStream::write(short value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(unsigned short value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(int value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(unsigned int value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(long long value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(unsigned long long value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(float value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(double value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}
bool OutputStream::write(char value)
{
    return write(static_cast<void const*>(&value), 1);
}
bool OutputStream::write(unsigned char value)
{
    return write(static_cast<void const*>(&value), 1);
}
// wchar_t is four bytes wide on Linux, so this does not produce UTF-16 units.
bool OutputStream::write(wchar_t value)
{
    return write(static_cast<void const*>(&value), sizeof(value));
}

// Writes the bytes as they are, without the terminator and without converting line feeds.
// FileOutputStream overrides this to go through String, which does convert them.
bool OutputStream::write(char const* text)
{
    if (text == nullptr)
        return true;
    return write(static_cast<void const*>(text), static_cast<long long>(std::strlen(text)));
}

// The operators write readable text through write(String const&). They drop its return value, so a
// failure can be seen only in the stream's result.
OutputStream& OutputStream::operator<<(bool value)
{
    write(String(value ? "true" : "false"));
    return *this;
}
OutputStream& OutputStream::operator<<(short value)
{
    write(String(static_cast<int>(value), "%i"));
    return *this;
}
OutputStream& OutputStream::operator<<(unsigned short value)
{
    write(String::valueOf(static_cast<unsigned int>(value), "%u"));
    return *this;
}
OutputStream& OutputStream::operator<<(int value)
{
    write(String(value, "%i"));
    return *this;
}
OutputStream& OutputStream::operator<<(unsigned int value)
{
    write(String::valueOf(value, "%u"));
    return *this;
}
OutputStream& OutputStream::operator<<(long long value)
{
    write(stringFromMalloced(CharPointerFactory<UTF8>::formatNumber(value, "%lld")));
    return *this;
}
OutputStream& OutputStream::operator<<(unsigned long long value)
{
    write(stringFromMalloced(CharPointerFactory<UTF8>::formatNumber(value, "%llu")));
    return *this;
}
OutputStream& OutputStream::operator<<(float value)
{
    write(stringFromMalloced(CharPointerFactory<UTF8>::formatNumber(static_cast<double>(value), "%f")));
    return *this;
}
OutputStream& OutputStream::operator<<(double value)
{
    write(stringFromMalloced(CharPointerFactory<UTF8>::formatNumber(value, "%f")));
    return *this;
}
OutputStream& OutputStream::operator<<(char value)
{
    String c;
    // Going through unsigned char keeps bytes above 127 positive: 0xE9 is passed on as 233, not as
    // -23 where char is signed.
    c.parseChar(static_cast<wchar_t>(static_cast<unsigned char>(value)));
    write(c);
    return *this;
}
OutputStream& OutputStream::operator<<(unsigned char value)
{
    String c;
    c.parseChar(static_cast<wchar_t>(value));
    write(c);
    return *this;
}
// Writes the character's number, not the character: L'A' comes out as "65".
OutputStream& OutputStream::operator<<(wchar_t value)
{
    write(String(static_cast<int>(value), "%i"));
    return *this;
}
OutputStream& OutputStream::operator<<(char const* text)
{
    write(String(text));
    return *this;
}
OutputStream& OutputStream::operator<<(String const& text)
{
    write(text);
    return *this;
}

//==================================================================================================
FileInputStream::FileInputStream(File const& source) : file(source), result(Result::ok())
{
    // Non-blocking, so that opening a pipe does not wait for a writer; only regular files are
    // read, so a directory, a pipe or a device can neither loop nor block a reader.
    int const descriptor = ::open(pathOf(file), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0644);
    if (descriptor < 0)
    {
        result = resultForErrno(errno);
        return;
    }
    struct stat info;
    // Asks the descriptor rather than the path, so the check applies to the very file that was
    // opened.
    if (::fstat(descriptor, &info) != 0)
    {
        // errno is taken before ::close, which may overwrite it.
        result = resultForErrno(errno);
        ::close(descriptor);
        return;
    }
    if (!S_ISREG(info.st_mode))
    {
        result = S_ISDIR(info.st_mode) ? resultForErrno(EISDIR) : Result(false, "Not a regular file", 0);
        ::close(descriptor);
        return;
    }
    int const flags = ::fcntl(descriptor, F_GETFL);
    if (flags != -1)
        ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    // The descriptor is stored only after every check has passed; the early returns above have
    // closed it themselves.
    fd = descriptor;
}

FileInputStream::~FileInputStream()
{
    close();
}

// Returns the bytes read, possibly fewer than asked for. Zero can mean the end of the file, a
// closed stream or a failure; a failed ::read also sets the result.
long long FileInputStream::read(void* destination, long long count)
{
    // Carries out the move that setPosition() only noted. If the seek fails the flag stays set, so
    // bytes from the wrong place are never returned and the next call tries again.
    if (needToSeek)
    {
        if (fd < 0)
            return 0;
        if (position < 0 || ::lseek(fd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position))
            return 0;
        needToSeek = false;
    }
    if (count <= 0 || fd < 0)
        return 0;
    std::size_t const request = count > static_cast<long long>(SSIZE_MAX) ? static_cast<std::size_t>(SSIZE_MAX)
                                                                          : static_cast<std::size_t>(count);
    ssize_t n;
    do
        n = ::read(fd, destination, request);
    while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        result = resultForErrno(errno);
        return 0;
    }
    position += n;
    return n;
}

// Limits the position to the file: for 100 bytes, 150 becomes 100 and -5 becomes 0. It returns
// true even when it had to limit, so use getPosition() to learn where the stream stands. No seek
// happens until the next read.
bool FileInputStream::setPosition(long long newPosition)
{
    if (newPosition == position)
        return true;
    long long const total = getTotalLength();
    long long clamped = newPosition < 0 ? 0 : newPosition;
    if (clamped > total)
        clamped = total;
    if (clamped != position)
        needToSeek = true;
    position = clamped;
    return true;
}

bool FileInputStream::isExhausted() const
{
    return position >= getTotalLength();
}

// Looked up by path on each call, so a file that grows while being read is seen at its new size
// and isExhausted() can turn false again. Anything but a regular file counts as empty.
long long FileInputStream::getTotalLength() const
{
    struct stat info;
    if (::stat(pathOf(file), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<long long>(info.st_size);
}

void FileInputStream::close()
{
    if (fd >= 0)
        ::close(fd);
    // Marks the stream closed, so that the destructor does not close the descriptor number a
    // second time after it may have been reused.
    fd = -1;
}

//==================================================================================================
FileOutputStream::FileOutputStream(File const& target, long long size)
    : file(target),
      buffer(size > 0 ? size : 0),
      bufferSize(size > 0 ? size : 0)
{
    char const* path = pathOf(file);
    if (file.exists())
    {
        int const descriptor = ::open(path, O_RDWR | O_CLOEXEC, 0644);
        if (descriptor < 0)
        {
            setResultFromErrno();
            return;
        }
        off_t const end = ::lseek(descriptor, 0, SEEK_END);
        if (end < 0)
        {
            setResultFromErrno();
            ::close(descriptor);
            return;
        }
        fd = descriptor;
        position = static_cast<long long>(end);
    }
    else
    {
        int const descriptor = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
        {
            setResultFromErrno();
            return;
        }
        fd = descriptor;
        position = 0;
    }
}

// Takes over a descriptor that is already open, and close() will close it; the caller must not.
// ReplacingFileOutputStream uses this for the temporary file it has created and locked.
FileOutputStream::FileOutputStream(File const& target, int openDescriptor, long long size)
    : file(target),
      fd(openDescriptor),
      buffer(size > 0 ? size : 0),
      bufferSize(size > 0 ? size : 0)
{}

FileOutputStream::~FileOutputStream()
{
    close();
}

void FileOutputStream::noteFailure(Result const& failure)
{
    // The first failure is the one reported: later ones follow from it.
    if (result.success)
        result = failure;
}

// Writes all of `count` or returns -1, with the failure noted. After -1 some of the bytes may
// already be in the file. It leaves `position` to its callers.
long long FileOutputStream::writeToDescriptor(void const* data, long long count)
{
    if (fd < 0)
    {
        noteFailure(Result(false, closedText, 0));
        return -1;
    }
    auto const* bytes = static_cast<char const*>(data);
    long long written = 0;
    while (written < count)
    {
        long long const left = count - written;
        std::size_t const request = left > static_cast<long long>(SSIZE_MAX) ? static_cast<std::size_t>(SSIZE_MAX)
                                                                             : static_cast<std::size_t>(left);
        ssize_t const n = ::write(fd, bytes + written, request);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            noteFailure(resultForErrno(errno));
            return -1;
        }
        if (n == 0)
        {
            // The descriptor takes no more bytes and names no error: still a failed write.
            noteFailure(Result(false, incompleteWriteText, 0));
            return -1;
        }
        // ::write may take only part: if it accepts 6 of 10 bytes, the next round sends 4 from
        // offset 6.
        written += n;
    }
    return written;
}

bool FileOutputStream::writeOutBuffer()
{
    if (bytesInBuffer <= 0)
        return true;
    long long const held = bytesInBuffer;
    long long const n = writeToDescriptor(buffer.data, held);
    // The buffer is emptied even after a failure, since part of it may have been written and a
    // second try would repeat those bytes.
    bytesInBuffer = 0;
    return n == held;
}

bool FileOutputStream::write(void const* data, long long count)
{
    if (count < 0)
        return false;
    if (count == 0)
        return true;
    // Bytes for a stream without a file would only wait in the buffer to be dropped.
    if (fd < 0)
    {
        noteFailure(Result(false, closedText, 0));
        return false;
    }
    // The comparison is strict, so the buffer is never filled to the brim. With a size of 8 and 5
    // bytes held, 2 more are stored, but 3 more first send out the 5 and are then held alone.
    if (bytesInBuffer + count < bufferSize)
    {
        std::memcpy(buffer.data + bytesInBuffer, data, static_cast<std::size_t>(count));
        bytesInBuffer += count;
        position += count;
        return true;
    }
    // Held bytes come earlier in the file, so they must go out before the new ones.
    if (!writeOutBuffer())
        return false;
    if (count < bufferSize)
    {
        std::memcpy(buffer.data, data, static_cast<std::size_t>(count));
        bytesInBuffer = count;
        position += count;
        return true;
    }
    // Data at least as large as the buffer skips it, which saves a copy.
    long long const n = writeToDescriptor(data, count);
    if (n < 0)
        return false;
    position += n;
    return n == count;
}

bool FileOutputStream::write(char const* text)
{
    return OutputStream::write(String(text));
}

// Besides emptying the buffer this waits for storage through fsync, so frequent calls are costly.
// close() goes through here as well.
void FileOutputStream::flush()
{
    if (fd < 0)
    {
        bytesInBuffer = 0;
        return;
    }
    // A failed write of the buffer leaves its failure in the result.
    writeOutBuffer();
    if (::fsync(fd) != 0)
        noteFailure(resultForErrno(errno));
}

bool FileOutputStream::setPosition(long long newPosition)
{
    if (newPosition == position)
        return true;
    // Held bytes belong at the old offset, so they must be written before the descriptor moves.
    if (!writeOutBuffer())
    {
        position = -1;
        return false;
    }
    if (fd >= 0 && newPosition >= 0
        && ::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) == static_cast<off_t>(newPosition))
    {
        position = newPosition;
        return true;
    }
    // -1 marks the position as unknown; truncate() then refuses with EINVAL. A later successful
    // call with a valid offset makes it known again.
    position = -1;
    return false;
}

void FileOutputStream::close()
{
    if (fd < 0)
    {
        bytesInBuffer = 0;
        return;
    }
    flush();
    // Some file systems report a failed write only when the file is closed.
    if (::close(fd) != 0 && errno != EINTR)
        noteFailure(resultForErrno(errno));
    // Linux releases the descriptor even when ::close reports an error, so it is given up in
    // either case and never closed again.
    fd = -1;
}

// Cuts the file at the current position: after setPosition(40) a 100-byte file keeps its first 40
// bytes. An ftruncate failure is only returned, not kept in the stream's result.
Result FileOutputStream::truncate()
{
    if (fd < 0)
        return result;
    // Held bytes must reach the file before the cut, or they would be added after it. An earlier
    // failure prevents the cut.
    flush();
    if (!result.success)
        return result;
    if (position < 0 || ::ftruncate(fd, static_cast<off_t>(position)) != 0)
        return resultForErrno(position < 0 ? EINVAL : errno);
    return Result::ok();
}

Result FileOutputStream::truncateEntireFileContent()
{
    // The return value can be ignored: a failed move leaves the position at -1 or a failed result,
    // and truncate() reports either.
    setPosition(0);
    return truncate();
}

//==================================================================================================
MemoryOutputStream::MemoryOutputStream(HeapBlock<unsigned char, StandardAllocator>& destination) : block(destination) {}

// Overwrites at the position and grows the block only when the write passes its end, to exactly
// the size needed. With capacity 10, writing 4 bytes at 8 grows it to 12, while writing 4 at 2
// leaves it at 10 with the later bytes intact.
bool MemoryOutputStream::write(void const* data, long long count)
{
    if (count < 0)
        return false;
    if (count == 0)
        return true;
    // Written as a subtraction because position + count itself could overflow.
    if (position > LLONG_MAX - count)
        return false;
    if (position + count > block.capacity)
    {
        try
        {
            block.reallocate(position + count);
        }
        catch (std::bad_alloc const&)
        {
            // The position has not moved yet, so a refused write leaves the stream where it was.
            result = resultForErrno(ENOMEM);
            return false;
        }
    }
    std::memcpy(block.data + position, data, static_cast<std::size_t>(count));
    position += count;
    return true;
}

// Accepts positions beyond the block's end without growing it; the next write does that.
bool MemoryOutputStream::setPosition(long long newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

} // namespace Tavrel
