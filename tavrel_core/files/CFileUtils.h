#pragma once

#include <cstdint>
#include <cstdio>

namespace Tavrel
{

/** Standard C streams over byte blocks in memory. */
struct CFileUtils
{
    /** A C stream that reads and writes the `size` bytes at `data` in place: the block is
        neither copied nor freed, never grows, and must outlive the stream. Writes past its end
        are cut short. Null when the platform refuses to make the stream. Close it with fclose(). */
    static FILE* openFileInMemory(void* data, unsigned long size);
};

/** The callbacks of the in-memory C stream, in the shape of the classic custom-stream
    interface (counts and positions returned, -1 for a refused seek). */
namespace LegacyPortings
{
/** The state of one in-memory stream. */
struct MemoryFile
{
    std::uint64_t position;
    std::uint64_t size;
    void* data;
};

/** Copies min(count, size − position) bytes from the block and advances; 0 at the end. */
int readfn(void* cookie, char* buffer, int count);

/** Copies at most size − position bytes into the block and advances. */
int writefn(void* cookie, char const* buffer, int count);

/** whence 0: from the start (a negative offset counts as 0); 1: from the current position
    (moving before the start stops at 0); 2: from the end (targets before the start are
    refused). Targets beyond the size, and other whence values, are refused with -1 and leave
    the position unchanged. Returns the new position. */
long long seekfn(void* cookie, long long offset, int whence);

/** Frees the state, never the block. */
int closefn(void* cookie);
} // namespace LegacyPortings

} // namespace Tavrel
