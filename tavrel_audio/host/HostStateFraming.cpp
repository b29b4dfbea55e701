/*
 * Decides whether a saved state's lengths and counts hold together, returning null to accept it or
 * a literal text saying why not. The checks nest as the data does: the entry point picks a form by
 * the first four bytes, a preset leads to VstW states, a VstW header to a bank, a bank to its
 * chunk, and a chunk to the value tree at its tail. Sizes are tested before they are subtracted
 * from or read through, so the order of the tests matters.
 */
#include "tavrel_audio/host/HostStateFraming.h"

#include <cstring>

namespace Tavrel
{

namespace
{

using Bytes = unsigned char const*;

// Sizes and offsets are in bytes. The 16 is the 8 bytes of magic and length field plus the
// smallest header length accepted, 8.
constexpr std::size_t vstwHeaderSize = 16;
constexpr std::size_t bankHeaderSize = 160;
constexpr std::size_t bankChunkSizeAt = 156;
constexpr std::size_t presetHeaderSize = 48;
constexpr std::size_t presetListOffsetAt = 40;
constexpr std::size_t presetEntrySize = 20;
constexpr char privateDataText[] = "JUCEPrivateData";
// Leaves out the terminator, which the chunk does not store, so this is 15.
constexpr std::size_t privateDataTextSize = sizeof(privateDataText) - 1;
constexpr std::int64_t maxInt32 = 0x7fffffff;

// The caller must have checked that four bytes are there; 00 00 00 A0 gives 160.
std::uint32_t bigEndian32(Bytes p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::uint32_t littleEndian32(Bytes p) noexcept
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint64_t littleEndian64(Bytes p) noexcept
{
    return std::uint64_t(littleEndian32(p)) | (std::uint64_t(littleEndian32(p + 4)) << 32);
}

// The array of 5 is four letters and their terminator. The size test comes first so that memcmp
// never reads past a short state.
bool startsWith(Bytes p, std::size_t size, char const (&magic)[5]) noexcept
{
    return size >= 4 && std::memcmp(p, magic, 4) == 0;
}

/** A strict reader of the value-tree stream form: any read past the end, negative count or
    excess nesting fails it, so the toolkit's lenient reader takes the same path on what passes. */
class TreeReader
{
public:
    TreeReader(Bytes data, std::size_t size) noexcept : p(data), end(data + size) {}

    // Reads a type name, a property count, that many name and value pairs, a child count and then
    // the children by recursion. The root is depth 0; the depth limit bounds how much stack
    // hostile nesting can use.
    bool tree(int depth) noexcept
    {
        if (depth > HostStateFraming::maxTreeDepth || !nonEmptyString())
            return false;
        std::int64_t properties = 0;
        if (!count(properties))
            return false;
        for (std::int64_t i = 0; i < properties; ++i)
            if (!nonEmptyString() || !value(depth + 1))
                return false;
        std::int64_t children = 0;
        if (!count(children))
            return false;
        for (std::int64_t i = 0; i < children; ++i)
            if (!tree(depth + 1))
                return false;
        return true;
    }

private:
    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end - p); }

    bool skip(std::size_t n) noexcept
    {
        if (n > remaining())
            return false;
        p += n;
        return true;
    }

    // The search stops at the last byte, so an unterminated string fails instead of running on. An
    // empty string fails too, and so does a read at the very end.
    bool nonEmptyString() noexcept
    {
        void const* const zero = std::memchr(p, 0, remaining());
        if (zero == nullptr || zero == p)
            return false;
        p = static_cast<Bytes>(zero) + 1;
        return true;
    }

    /** The compressed integer form: a byte holding the sign (top bit) and the number of
        little-endian bytes that follow (at most 4). */
    bool compressedInt(std::int64_t& v) noexcept
    {
        if (remaining() < 1)
            return false;
        // The bytes 02 2C 01 give n = 2 and 0x012C, so 300; a first byte of 82 makes it -300.
        unsigned const head = *p++;
        std::size_t const n = head & 0x7fu;
        if (n > 4 || n > remaining())
            return false;
        std::uint32_t magnitude = 0;
        for (std::size_t i = 0; i < n; ++i)
            magnitude |= std::uint32_t(p[i]) << (8 * i);
        p += n;
        // Keeps the result within a signed 32-bit integer; a fourth byte of 80 or above is
        // refused.
        if (magnitude > static_cast<std::uint32_t>(maxInt32))
            return false;
        v = (head & 0x80u) != 0 ? -std::int64_t(magnitude) : std::int64_t(magnitude);
        return true;
    }

    /** A count of items that each take at least one byte: never more than the bytes left. */
    bool count(std::int64_t& v) noexcept
    {
        // The bytes left are measured after the count itself was read. This keeps a tiny state
        // from asking for billions of loop turns.
        return compressedInt(v) && v >= 0 && static_cast<std::uint64_t>(v) <= remaining();
    }

    bool value(int depth) noexcept
    {
        if (depth > HostStateFraming::maxTreeDepth)
            return false;
        std::int64_t size = 0;
        if (!compressedInt(size) || size < 0)
            return false;
        // A value of size 0 has no type byte, so nothing more is read for it.
        if (size == 0)
            return true;
        if (remaining() < 1)
            return false;
        unsigned const type = *p++;
        // The size includes the type byte just read, hence one less; size is at least 1 here, so
        // this cannot wrap.
        auto const payload = static_cast<std::size_t>(size - 1);
        // Numbers, flags and arrays advance by what their type takes, not by the declared size;
        // only the default branch uses that.
        switch (type)
        {
            case 1:
                return skip(4); // int
            case 2:             // true
            case 3:
                return true; // false
            case 4:          // double
            case 6:
                return skip(8); // 64-bit int
            case 7:             // array
            {
                std::int64_t elements = 0;
                if (!count(elements))
                    return false;
                for (std::int64_t i = 0; i < elements; ++i)
                    if (!value(depth + 1))
                        return false;
                return true;
            }
            default:
                return skip(payload); // string, binary, void and unknown types
        }
    }

    Bytes p;
    Bytes end;
};

/** The wrapper's own chunk: the plug-in's bytes, then possibly its private data. */
char const* chunkRefusal(Bytes chunk, std::size_t size) noexcept
{
    // The tail is read backwards: 15 bytes of text, 8 of size, the tree, then 8 of zero before it.
    constexpr std::size_t sizeField = 8, zeroField = 8;
    if (size < privateDataTextSize + sizeField
        || std::memcmp(chunk + size - privateDataTextSize, privateDataText, privateDataTextSize) != 0)
        return nullptr; // no private data: the plug-in's checked reader gets all of it
    if (size < privateDataTextSize + sizeField + zeroField)
        return "private data without room for its size fields";
    std::uint64_t const privateSize = littleEndian64(chunk + size - privateDataTextSize - sizeField);
    // In a chunk of 100 bytes the tree may take at most 100 - 15 - 8 - 8 = 69. The test above
    // makes sure these subtractions cannot wrap.
    if (privateSize > size - privateDataTextSize - sizeField - zeroField)
        return "private data size past the chunk";
    if (privateSize == 0)
        return nullptr;
    Bytes const tree = chunk + size - privateDataTextSize - sizeField - privateSize;
    // The reader gets the tree's bytes alone, so a count or string inside it cannot reach into the
    // size field or the text behind it.
    if (!TreeReader(tree, static_cast<std::size_t>(privateSize)).tree(0))
        return "malformed private data";
    return nullptr;
}

char const* bankRefusal(Bytes bank, std::size_t size, std::uint32_t vst2Id) noexcept
{
    if (size < bankHeaderSize)
        return "truncated bank header";
    if (!startsWith(bank, size, "CcnK"))
        return "no bank header";
    if (std::memcmp(bank + 8, "FBCh", 4) != 0)
        return "bank holds no opaque chunk";
    std::uint32_t const version = bigEndian32(bank + 12);
    if (version != 1 && version != 2)
        return "unknown bank version";
    if (bigEndian32(bank + 16) != vst2Id)
        return "bank of another plug-in";
    // A stored size of 0x80000000 or more turns negative here and is refused with zero below.
    auto const chunkSize = static_cast<std::int32_t>(bigEndian32(bank + bankChunkSizeAt));
    if (chunkSize <= 0)
        return "negative or empty chunk size";
    if (static_cast<std::size_t>(chunkSize) > size - bankHeaderSize)
        return "chunk size past the end";
    // Passes on the declared size, not the bytes left, so the private-data text is looked for at
    // the chunk's own end even when other bytes follow.
    return chunkRefusal(bank + bankHeaderSize, static_cast<std::size_t>(chunkSize));
}

char const* vstwRefusal(Bytes state, std::size_t size, std::uint32_t vst2Id) noexcept
{
    if (size < vstwHeaderSize)
        return "truncated VstW header";
    if (!startsWith(state, size, "VstW"))
        return "no VstW header";
    std::uint32_t const headerLength = bigEndian32(state + 4);
    if (headerLength < vstwHeaderSize - 8)
        return "VstW header length too small";
    // The length counts from after the first 8 bytes, which is why 8 is taken off the size here
    // and added back for the bank's position.
    if (headerLength > size - 8)
        return "VstW header length past the end";
    std::size_t const bankAt = 8 + std::size_t(headerLength);
    // A header that fills the whole state leaves 0 bytes, which the bank check refuses as
    // truncated.
    return bankRefusal(state + bankAt, size - bankAt, vst2Id);
}

// The caller must pass at least 48 bytes, since the list offset is read before any size test.
char const* presetFileRefusal(Bytes state, std::size_t size, std::uint32_t vst2Id) noexcept
{
    std::uint64_t const listAt = littleEndian32(state + presetListOffsetAt);
    // The offset is compared with the size before it is subtracted from it; the last 8 bytes are
    // the list's magic and entry count.
    if (listAt < presetHeaderSize || listAt > size || size - listAt < 8)
        return "preset chunk list past the end";
    if (std::memcmp(state + listAt, "List", 4) != 0)
        return "no preset chunk list";
    auto const entries = static_cast<std::int32_t>(littleEndian32(state + listAt + 4));
    if (entries <= 0)
        return "empty preset chunk list";
    // Divides instead of multiplying the count, so nothing can overflow. With 148 bytes and the
    // list at 100, (148 - 100 - 8) / 20 allows 2 entries.
    if (std::uint64_t(entries) > (size - listAt - 8) / presetEntrySize)
        return "preset chunk list entries past the end";
    int components = 0;
    for (std::int32_t i = 0; i < entries; ++i)
    {
        // An entry is 4 bytes of id, 8 of offset and 8 of length.
        Bytes const entry = state + listAt + 8 + std::size_t(i) * presetEntrySize;
        if (std::memcmp(entry, "Comp", 4) != 0)
            continue;
        auto const at = static_cast<std::int64_t>(littleEndian64(entry + 4));
        auto const length = static_cast<std::int64_t>(littleEndian64(entry + 12));
        // The length is compared with what is left after the offset, because adding the two could
        // overflow.
        if (at < 0 || length < 0 || std::uint64_t(at) > size || std::uint64_t(length) > size - std::uint64_t(at))
            return "preset component range past the end";
        // Goes straight to the VstW check, so a bare bank or another preset inside a component is
        // refused.
        if (char const* const why = vstwRefusal(state + at, std::size_t(length), vst2Id))
            return why;
        ++components;
    }
    return components > 0 ? nullptr : "preset file without component state";
}

} // namespace

char const* HostStateFraming::refusal(unsigned char const* data, std::size_t size, std::uint32_t vst2Id) noexcept
{
    // Must come first, as the tests below read through the pointer.
    if (data == nullptr || size == 0)
        return "empty state";
    if (size > maxStateSize)
        return "state too large";
    if (startsWith(data, size, "VstW"))
        return vstwRefusal(data, size, vst2Id);
    if (startsWith(data, size, "CcnK"))
        return bankRefusal(data, size, vst2Id);
    if (startsWith(data, size, "VST3") && size >= presetHeaderSize)
        return presetFileRefusal(data, size, vst2Id);
    return chunkRefusal(data, size);
}

} // namespace Tavrel
