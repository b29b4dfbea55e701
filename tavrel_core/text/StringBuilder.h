#pragma once

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** Assembles a long text by appending into one growing, always NUL-terminated byte block.

    The block starts with 128 zero bytes. When an append of n bytes finds the capacity at or
    below used + n, the capacity becomes 2 × capacity − 2, doubled until it holds used + n, with
    its lowest bit set (128 → 255 → 509 …); the added bytes are zero-filled, so the text stays
    terminated without an extra write. Appending costs amortised constant time per byte. */
class StringBuilder
{
public:
    StringBuilder();
    virtual ~StringBuilder();

    /** Appends the UTF-8 bytes of text from byte `offset` on; appending nothing changes nothing.
        A null string appends nothing. */
    StringBuilder& append(String const& text, int offset = 0);

    /** The same for NUL-terminated C text (a null pointer appends nothing). */
    StringBuilder& append(char const* text, int offset = 0);

    /** A new string of the text so far (decoded and encoded again, as any outside text). */
    String toString() const;

    /** Bytes used, without the terminator. */
    long long getSizeInBytes() const noexcept { return used; }

    /** Bytes allocated; always above the bytes used. */
    long long getCapacity() const noexcept { return block.capacity; }

    /** The NUL-terminated text so far. */
    char const* getData() const noexcept { return block.data; }

private:
    void appendBytes(char const* bytes, long long count);

    HeapBlock<char> block;
    long long used = 0;
};

} // namespace Tavrel
