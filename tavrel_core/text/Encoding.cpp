/*
 * Validates UTF-8 at two levels of strictness and converts between UTF-8 and arrays of code
 * points. isValid() is the lenient check over a sized range, while lengthIfCanonical() insists on
 * the shortest form and measures the text in the same pass. Each converter builds its result in a
 * fresh zeroed block and hands it to ConverterBlock, so a returned pointer lasts until the next
 * conversion or the converter's end, unless the block is released first.
 */
#include "tavrel_core/text/Encoding.h"

#include "tavrel_core/containers/HeapBlock.h"

#include <cstdlib>

namespace Tavrel
{

namespace
{
// Sorts a lead byte by its high bits: 0xE2 announces 2 trailing bytes. Continuation bytes 0x80 to
// 0xBF announce none, so a stray one counts as a character of its own.
constexpr unsigned char trailingBytesFor(int lead)
{
    return lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}
} // namespace

// Each macro calls the smaller one at four offsets, so four uses of the 64-wide one fill all 256
// entries in order. `n` is pasted without parentheses, which works only because nothing but
// addition is applied to it.
#define TAVREL_TB4(n) trailingBytesFor(n), trailingBytesFor(n + 1), trailingBytesFor(n + 2), trailingBytesFor(n + 3)
#define TAVREL_TB16(n) TAVREL_TB4(n), TAVREL_TB4(n + 4), TAVREL_TB4(n + 8), TAVREL_TB4(n + 12)
#define TAVREL_TB64(n) TAVREL_TB16(n), TAVREL_TB16(n + 16), TAVREL_TB16(n + 32), TAVREL_TB16(n + 48)
unsigned char const Encoding<UTF8>::trailingBytes[256] = {TAVREL_TB64(0), TAVREL_TB64(64), TAVREL_TB64(128),
                                                          TAVREL_TB64(192)};
#undef TAVREL_TB64
#undef TAVREL_TB16
#undef TAVREL_TB4

// Reads at most `size` bytes and stops early at a NUL. Overlong forms pass, since no minimum value
// is checked.
bool Encoding<UTF8>::isValid(char const* bytes, int size, bool requireEnd) noexcept
{
    if (bytes == nullptr)
        return size <= 0;
    auto const* b = reinterpret_cast<unsigned char const*>(bytes);
    int remaining = size;
    while (remaining > 0 && *b != 0)
    {
        unsigned char const lead = *b;
        --remaining;
        int needed = 0;
        std::int32_t value = 0;
        if (lead < 0xC0)
        {
            ++b; // ASCII, or a stray continuation byte accepted alone
            continue;
        }
        if (lead < 0xE0)
        {
            needed = 1;
            value = lead & 0x1F;
        }
        else if (lead < 0xF0)
        {
            needed = 2;
            value = lead & 0x0F;
        }
        else
        {
            // `remaining` no longer includes the lead byte, hence the + 1: at least four bytes
            // must be left, counting the lead.
            if (remaining + 1 < 4)
                return false;
            if (lead < 0xF8)
            {
                needed = 3;
                value = lead & 0x07;
            }
            else if (lead < 0xFC)
            {
                needed = 4;
                value = lead & 0x03;
            }
            else
                return false;
        }
        // Has to come before the loop below, which reads b[1] to b[needed].
        if (remaining < needed)
            return false;
        for (int k = 1; k <= needed; ++k)
        {
            if (!isContinuationByte(b[k]))
                return false;
            value = (value << 6) | (b[k] & 0x3F);
        }
        // Shorter sequences cannot exceed 0xFFFF, so only the long ones need the test. F4 90 80 80
        // decodes to 0x110000 and is refused.
        if (needed >= 3 && value > 0x10FFFF)
            return false;
        b += needed + 1;
        // The lead was already subtracted at the top, so `remaining` drops by `needed` while b
        // moves one further.
        remaining -= needed;
    }
    // A NUL that stopped the loop is still counted in `remaining`. With size 4, "abc" and its NUL
    // leave 1 and pass; "ab", a NUL and one more byte leave 2 and fail when requireEnd is set.
    return !requireEnd || remaining <= 1;
}

// Gives the byte length without the NUL, or -1 at the first bad sequence. The text must be
// non-null and terminated.
long long Encoding<UTF8>::lengthIfCanonical(char const* text) noexcept
{
    auto const* const start = reinterpret_cast<unsigned char const*>(text);
    auto const* p = start;
    while (*p != 0)
    {
        unsigned char const lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }
        if (lead < 0xC2)
            return -1; // stray continuation byte, or an overlong two-byte form
        if (lead < 0xE0)
        {
            if (!isContinuationByte(p[1]))
                return -1;
            p += 2;
            continue;
        }
        if (lead < 0xF0)
        {
            // The tests run left to right and a NUL is no continuation byte, so a sequence cut
            // short by the terminator fails before anything behind it is read.
            if (!isContinuationByte(p[1]) || !isContinuationByte(p[2]))
                return -1;
            std::int32_t const value = ((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            // Values below 0x800 fit in two bytes: E0 9F BF would give 0x7FF and is refused as
            // overlong.
            if (value < 0x800)
                return -1;
            p += 3;
            continue;
        }
        if (lead < 0xF5)
        {
            if (!isContinuationByte(p[1]) || !isContinuationByte(p[2]) || !isContinuationByte(p[3]))
                return -1;
            std::int32_t const value =
                ((lead & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            // The lead test alone is not enough at either end: F0 8F BF BF gives 0xFFFF, which
            // fits in three bytes, and F4 90 80 80 gives 0x110000.
            if (value < 0x10000 || value > 0x10FFFF)
                return -1;
            p += 4;
            continue;
        }
        return -1;
    }
    return static_cast<long long>(p - start);
}

//==================================================================================================
namespace Detail
{
ConverterBlock::~ConverterBlock()
{
    std::free(block);
}

// Callers finish the fresh block before calling, so an input lying in the old block stays readable
// throughout the conversion. `fresh` must not be the block already held, which is freed here.
void* ConverterBlock::take(void* fresh) noexcept
{
    std::free(block);
    block = fresh;
    return fresh;
}

void* ConverterBlock::releaseBlock() noexcept
{
    // Clearing the field keeps the destructor from freeing the block; whoever receives it must now
    // free it.
    void* const taken = block;
    block = nullptr;
    return taken;
}
} // namespace Detail

char* EncodingConverter<UTF8>::convertSingleChar(wchar_t c, bool terminate)
{
    auto const codePoint = static_cast<std::int32_t>(c);
    int const length = Encoding<UTF8>::encodedLength(codePoint);
    // A code point with no encoding yields null and also drops the previous result, so no stale
    // bytes stay behind.
    if (length == 0)
    {
        take(nullptr);
        blockSize = 0;
        return nullptr;
    }
    // Without `terminate` the block has no NUL, and its end is known only from blockSize. With it,
    // 0x00E9 gives length 2 and size 3: C3 A9 00.
    std::size_t const size = static_cast<std::size_t>(length) + (terminate ? 1u : 0u);
    auto* bytes = static_cast<char*>(StandardAllocator::allocateZeroed(size, 1));
    Encoding<UTF8>::encode(codePoint, bytes);
    take(bytes);
    blockSize = size;
    return bytes;
}

char* EncodingConverter<UTF8>::convert(wchar_t const* codePoints)
{
    std::size_t total = 0;
    if (codePoints != nullptr)
        for (wchar_t const* u = codePoints; *u != 0; ++u)
            total += static_cast<std::size_t>(Encoding<UTF8>::encodedLength(static_cast<std::int32_t>(*u)));
    // The two extra bytes stay zero and terminate the text; blockSize includes them. A null input
    // gives an empty text in a two-byte block.
    std::size_t const size = total + 2;
    auto* bytes = static_cast<char*>(StandardAllocator::allocateZeroed(size, 1));
    char* out = bytes;
    if (codePoints != nullptr)
        for (wchar_t const* u = codePoints; *u != 0; ++u)
            out += Encoding<UTF8>::encode(static_cast<std::int32_t>(*u), out);
    take(bytes);
    blockSize = size;
    return bytes;
}

wchar_t* EncodingConverter<UTF32>::convert(char const* text)
{
    if (text == nullptr)
        text = "";
    long long const count = Encoding<UTF8>::countCharacters(text);
    auto* units =
        static_cast<wchar_t*>(StandardAllocator::allocateZeroed(static_cast<std::size_t>(count) + 1, sizeof(wchar_t)));
    std::size_t written = 0;
    // The bound on `written` keeps the last unit free for the zero terminator that the zeroed
    // allocation supplies.
    for (char const* p = text; *p != 0 && written < static_cast<std::size_t>(count); p = Encoding<UTF8>::next(p))
    {
        std::int32_t const unit = Encoding<UTF8>::decodeUnit(p);
        if (unit == 0)
            break; // a lead byte from 0xF8 (or an overlong NUL) ends the decoded text
        units[written++] = static_cast<wchar_t>(unit);
    }
    take(units);
    // May be less than `count`, because decoding can stop early at a zero unit.
    numUnits = written;
    return units;
}

} // namespace Tavrel
