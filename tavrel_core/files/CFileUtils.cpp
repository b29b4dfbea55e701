/*
 * Serves a C FILE stream from a fixed block of bytes that the caller holds. Opening allocates a
 * small state record and passes it to fopencookie() as the cookie; stdio transfers then come back
 * through the adapters to the callbacks, which copy between the block and the stream's buffer. The
 * record's position is the state they share, and it stays between 0 and the size.
 */
#include "tavrel_core/files/CFileUtils.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace Tavrel
{

namespace LegacyPortings
{

int readfn(void* cookie, char* buffer, int count)
{
    auto* file = static_cast<MemoryFile*>(cookie);
    if (count <= 0 || file->position >= file->size)
        return 0;
    // The position is below the size here, so the unsigned difference cannot wrap. With size 10,
    // position 7 and count 5, three bytes are copied and the next call returns 0.
    std::uint64_t const available = file->size - file->position;
    std::uint64_t const n =
        static_cast<std::uint64_t>(count) < available ? static_cast<std::uint64_t>(count) : available;
    std::memcpy(buffer, static_cast<char const*>(file->data) + file->position, static_cast<std::size_t>(n));
    file->position += n;
    return static_cast<int>(n);
}

int writefn(void* cookie, char const* buffer, int count)
{
    auto* file = static_cast<MemoryFile*>(cookie);
    // The C library takes a zero or short count as a write error, so data that does not fit is
    // reported on the stream.
    if (count <= 0 || file->position >= file->size)
        return 0;
    std::uint64_t const available = file->size - file->position;
    std::uint64_t const n =
        static_cast<std::uint64_t>(count) < available ? static_cast<std::uint64_t>(count) : available;
    std::memcpy(static_cast<char*>(file->data) + file->position, buffer, static_cast<std::size_t>(n));
    file->position += n;
    return static_cast<int>(n);
}

long long seekfn(void* cookie, long long offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(cookie);
    long long const size =
        file->size > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(file->size);
    long long const current = static_cast<long long>(file->position);
    long long target;
    switch (whence)
    {
        case SEEK_SET:
            target = offset < 0 ? 0 : offset;
            break;
        case SEEK_CUR:
            // Comparing the offset with the distance to each end avoids adding before the sum is
            // known to fit. With size 10 and current 4, offsets -5, 6 and 7 give 0, 10 and a
            // refusal.
            if (offset < -current)
                target = 0;
            else if (offset > size - current)
                return -1;
            else
                target = current + offset;
            break;
        case SEEK_END:
            if (offset > 0 || offset < -size)
                return -1;
            target = size + offset;
            break;
        default:
            return -1;
    }
    if (target > size)
        return -1;
    file->position = static_cast<std::uint64_t>(target);
    return target;
}

int closefn(void* cookie)
{
    std::free(cookie);
    return 0;
}

} // namespace LegacyPortings

namespace
{
// Adapters from the platform's cookie-stream interface to the callbacks above.
ssize_t cookieRead(void* cookie, char* buffer, std::size_t size)
{
    int const count = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    return LegacyPortings::readfn(cookie, buffer, count);
}

ssize_t cookieWrite(void* cookie, char const* buffer, std::size_t size)
{
    int const count = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    return LegacyPortings::writefn(cookie, buffer, count);
}

int cookieSeek(void* cookie, off64_t* offset, int whence)
{
    long long const position = LegacyPortings::seekfn(cookie, static_cast<long long>(*offset), whence);
    if (position < 0)
        return -1;
    *offset = static_cast<off64_t>(position);
    return 0;
}

int cookieClose(void* cookie)
{
    return LegacyPortings::closefn(cookie);
}
} // namespace

FILE* CFileUtils::openFileInMemory(void* data, unsigned long size)
{
    auto* file = static_cast<LegacyPortings::MemoryFile*>(std::malloc(sizeof(LegacyPortings::MemoryFile)));
    if (file == nullptr)
        return nullptr;
    file->position = 0;
    // Size 0 for a null block makes both copying callbacks return before memcpy.
    file->size = data != nullptr ? size : 0;
    file->data = data;

    cookie_io_functions_t const functions{&cookieRead, &cookieWrite, &cookieSeek, &cookieClose};
    FILE* stream = fopencookie(file, "r+", functions);
    // Without a stream closefn() never runs, so the record is freed here.
    if (stream == nullptr)
        std::free(file);
    return stream;
}

} // namespace Tavrel
