/*
 * Gathers text in one growing byte block: both appends end in appendBytes(), which keeps a zero
 * byte behind the text for toString() to stop at.
 */
#include "tavrel_core/text/StringBuilder.h"

#include <cstring>

namespace Tavrel
{

StringBuilder::StringBuilder() : block(128) {}

StringBuilder::~StringBuilder() = default;

StringBuilder& StringBuilder::append(String const& text, int offset)
{
    return append(text.getCharPointer(), offset);
}

StringBuilder& StringBuilder::append(char const* text, int offset)
{
    if (text == nullptr)
        return *this;
    auto const size = static_cast<long long>(std::strlen(text));
    // A negative offset counts as 0; one at or past the end appends nothing.
    long long const from = offset > 0 ? offset : 0;
    if (from < size)
        appendBytes(text + from, size - from);
    return *this;
}

void StringBuilder::appendBytes(char const* bytes, long long count)
{
    if (count <= 0)
        return;
    if (block.capacity <= used + count)
    {
        long long capacity = 2 * block.capacity - 2;
        if (capacity < 2)
            capacity = 2;
        while (capacity < used + count)
            capacity *= 2;
        // Capacity is even here, so the set bit puts it strictly above used + count: 254 bytes
        // needed give 255, leaving room for the terminator.
        block.reallocate(capacity | 1); // the added bytes are zero-filled
    }
    std::memcpy(block.data + used, bytes, static_cast<std::size_t>(count));
    used += count;
}

String StringBuilder::toString() const
{
    return String(static_cast<char const*>(block.data));
}

} // namespace Tavrel
