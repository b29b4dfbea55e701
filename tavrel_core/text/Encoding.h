#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavrel
{

/** Text encodings of the library: UTF-8 bytes, or one 32-bit code point per unit (wchar_t). */
enum EncodingType : int
{
    UTF8 = 0,
    UTF32 = 2
};

static_assert(sizeof(wchar_t) == 4, "the library's 32-bit text units are the platform's wchar_t");

template <EncodingType E>
struct Encoding;

/** UTF-8 stepping and validation.

    Every character operation of the library moves from a lead byte by 1 + getNumTrailingBytes()
    bytes, without looking at the trailing bytes, but it never steps past the terminating NUL: a
    lead byte whose announced trailing bytes run into the terminator ends the text there. A byte
    0x80 to 0xBF met where a character should start counts as a one-byte character. */
template <>
struct Encoding<UTF8>
{
    /** How many bytes follow the lead byte in its character: 0 for 0x00 to 0xBF, 1 for 0xC0 to
        0xDF, 2 for 0xE0 to 0xEF, 3 for 0xF0 to 0xF7, 4 for 0xF8 to 0xFB, 5 for 0xFC to 0xFF. */
    static int getNumTrailingBytes(unsigned char leadByte) noexcept { return trailingBytes[leadByte]; }

    static bool isContinuationByte(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

    /** Whether the first `size` bytes, or the bytes up to a NUL among them, are acceptable text:
        every lead byte below 0xF8 with the continuation bytes it announces (a stray continuation
        byte is accepted alone), no 0xFC to 0xFF, no sequence cut short by the end, and no four-
        or five-byte sequence above U+10FFFF. With `requireEnd`, the data must also end exactly at
        `size` or have its only NUL as the last byte. Never reads beyond `size` bytes. */
    static bool isValid(char const* bytes, int size, bool requireEnd) noexcept;

    /** Start of the character after the one at p (p on a non-NUL lead byte); stops at the NUL. */
    static char const* next(char const* p) noexcept
    {
        int const t = getNumTrailingBytes(static_cast<unsigned char>(*p));
        ++p;
        for (int k = 0; k < t && *p != 0; ++k)
            ++p;
        return p;
    }

    /** Steps over `count` characters from p, stopping at the NUL; count ≤ 0 gives p. */
    static char const* skip(char const* p, long long count) noexcept
    {
        for (; count > 0 && *p != 0; --count)
            p = next(p);
        return p;
    }

    /** Number of characters up to the NUL. */
    static long long countCharacters(char const* p) noexcept
    {
        long long n = 0;
        for (; *p != 0; p = next(p))
            ++n;
        return n;
    }

    /** The code point of the character at p: for a one-byte character the byte itself read as a
        signed 8-bit value (so a stray continuation byte 0x80 to 0xBF gives a negative number);
        for two to four bytes the lead byte's payload bits followed by the low six bits of each
        announced byte, as long as it is a continuation byte (the first one that is not ends the
        decoding early); 0 for a lead byte 0xF8 to 0xFF. Reads no byte past a NUL. */
    static std::int32_t decode(char const* p) noexcept
    {
        auto const lead = static_cast<unsigned char>(*p);
        int const t = getNumTrailingBytes(lead);
        if (t == 0)
            return static_cast<std::int32_t>(static_cast<signed char>(lead));
        if (t > 3)
            return 0;
        return decodeSequence(p, t);
    }

    /** As decode(), but a one-byte character gives its byte value 0 to 0xBF: the units of the
        32-bit conversion. */
    static std::int32_t decodeUnit(char const* p) noexcept
    {
        auto const lead = static_cast<unsigned char>(*p);
        int const t = getNumTrailingBytes(lead);
        if (t == 0)
            return lead;
        if (t > 3)
            return 0;
        return decodeSequence(p, t);
    }

    /** Number of UTF-8 bytes of code point c: 1 below U+0080 (negative values included), 2 up to
        U+07FF, 3 up to U+FFFF, 4 up to U+10FFFF, 0 above (no encoding). */
    static int encodedLength(std::int32_t c) noexcept
    {
        if (c < 0x80)
            return 1;
        if (c < 0x800)
            return 2;
        if (c < 0x10000)
            return 3;
        if (c <= 0x10FFFF)
            return 4;
        return 0;
    }

    /** Writes the encodedLength(c) bytes of c to out (nothing above U+10FFFF); returns the count.
        Below U+0080 the byte is c AND 0x7F. */
    static int encode(std::int32_t c, char* out) noexcept
    {
        auto* o = reinterpret_cast<unsigned char*>(out);
        auto const u = static_cast<std::uint32_t>(c);
        if (c < 0x80)
        {
            o[0] = static_cast<unsigned char>(u & 0x7F);
            return 1;
        }
        if (c < 0x800)
        {
            o[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            return 2;
        }
        if (c < 0x10000)
        {
            o[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            return 3;
        }
        if (c <= 0x10FFFF)
        {
            o[0] = static_cast<unsigned char>(0xF0 | (u >> 18));
            o[1] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            o[3] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            return 4;
        }
        return 0;
    }

    /** Length in bytes of the NUL-terminated text when decoding it into code points and encoding
        them again gives back exactly the same bytes (shortest forms of U+0001 to U+10FFFF only:
        no stray continuation byte, no overlong or truncated sequence, no lead byte from 0xF8);
        -1 otherwise. Lets construction copy such text instead of converting it twice. */
    static long long lengthIfCanonical(char const* text) noexcept;

private:
    static std::int32_t decodeSequence(char const* p, int t) noexcept
    {
        static constexpr unsigned char masks[4] = {0x7F, 0x1F, 0x0F, 0x07};
        auto const* b = reinterpret_cast<unsigned char const*>(p);
        std::int32_t value = b[0] & masks[t];
        for (int k = 1; k <= t; ++k)
        {
            if (!isContinuationByte(b[k]))
                break; // a NUL is no continuation byte either: nothing past the terminator is read
            value = (value << 6) | (b[k] & 0x3F);
        }
        return value;
    }

    static unsigned char const trailingBytes[256];
};

/** Holder of the block made by its last conversion. The converter frees the block when it is
    destroyed or converts again, unless the caller took it over with release() (the caller then
    frees it with std::free). */
template <EncodingType E>
class EncodingConverter;

namespace Detail
{
class ConverterBlock
{
public:
    ConverterBlock() = default;
    ConverterBlock(ConverterBlock const&) = delete;
    ConverterBlock& operator=(ConverterBlock const&) = delete;
    ~ConverterBlock();

protected:
    void* take(void* fresh) noexcept;
    void* releaseBlock() noexcept;
    void* block = nullptr;
};
} // namespace Detail

/** Conversion of code points into UTF-8. */
template <>
class EncodingConverter<UTF8> : public Detail::ConverterBlock
{
public:
    /** The UTF-8 bytes of c in a new block, followed by a NUL when `terminate` is set; null (no
        block) for c above U+10FFFF. */
    char* convertSingleChar(wchar_t c, bool terminate);

    /** The UTF-8 text of the zero-terminated code points, in a zero-filled block sized as the sum
        of the encoded lengths plus two; units above U+10FFFF produce no bytes. */
    char* convert(wchar_t const* codePoints);

    /** Size in bytes of the last block, its zero bytes included. */
    std::size_t getBlockSize() const noexcept { return blockSize; }

    /** Hands the last block to the caller, who frees it with std::free. */
    char* release() noexcept { return static_cast<char*>(releaseBlock()); }

private:
    std::size_t blockSize = 0;
};

/** Conversion of UTF-8 text into code points. */
template <>
class EncodingConverter<UTF32> : public Detail::ConverterBlock
{
public:
    /** The code points of the NUL-terminated UTF-8 text in a zero-filled block of
        (character count + 1) units. Decoding: a one-byte character gives its byte (a stray
        continuation byte 0x80 to 0xBF gives U+0080 to U+00BF); two to four bytes give the lead
        byte's payload followed by the announced continuation bytes, up to the first byte that is
        not one; a lead byte 0xF8 to 0xFF gives 0, which ends the decoded text. The empty text
        gives a single 0 unit. */
    wchar_t* convert(char const* text);

    /** Number of units written before the terminating 0 unit by the last convert(). */
    std::size_t getNumUnits() const noexcept { return numUnits; }

    wchar_t* release() noexcept { return static_cast<wchar_t*>(releaseBlock()); }

private:
    std::size_t numUnits = 0;
};

} // namespace Tavrel
