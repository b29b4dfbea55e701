#include "tavrel_core/json/JSONUtils.h"

#include "tavrel_core/text/Encoding.h"

#include <cstring>

namespace Tavrel
{

namespace
{
// Gives 0 to 15 for a digit in either letter case; -1 lies outside that range, so the caller can
// tell failure by the sign.
int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** The code point of four hexadecimal digits at p, or -1. */
int readFourHexDigits(char const* p) noexcept
{
    int value = 0;
    for (int k = 0; k < 4; ++k)
    {
        int const digit = hexValue(p[k]);
        if (digit < 0)
            return -1;
        // Each digit shifts the earlier ones up by four bits: 005c gives 0, 0, 5 and then 5 * 16 +
        // 12 = 92, the backslash. The caller must have checked that four bytes are there.
        value = value * 16 + digit;
    }
    return value;
}

void appendCodepoint(std::int32_t codepoint, std::string& out)
{
    // Four bytes are the longest UTF-8 sequence; both callers stay at or below U+10FFFF.
    char bytes[4];
    int const n = Encoding<UTF8>::encode(codepoint, bytes);
    out.append(bytes, static_cast<std::size_t>(n));
}

enum class UnescapeMode
{
    everything,
    unicodeOnly
};

void unescapeBytes(char const* s, std::size_t n, std::string& out, UnescapeMode mode)
{
    bool const everything = mode == UnescapeMode::everything;
    // Set by a \u without four hexadecimal digits: it and every later \u of the same stretch
    // (up to the next escaped backslash) stay as written.
    bool unicodeStopped = false;
    std::size_t i = 0;
    while (i < n)
    {
        // Copy the run up to the next backslash in one go.
        auto const* backslash = static_cast<char const*>(std::memchr(s + i, '\\', n - i));
        std::size_t const runEnd = backslash != nullptr ? static_cast<std::size_t>(backslash - s) : n;
        out.append(s + i, runEnd - i);
        i = runEnd;
        if (i >= n)
            break;

        // A backslash in the last byte sees a NUL here, which matches no escape, so the last
        // branch copies it as it is.
        char const next = i + 1 < n ? s[i + 1] : '\0';
        if (next == '\\')
        {
            unicodeStopped = false;
            // The byte after the pair has to be looked at before the pair is undone: backslash,
            // backslash, n is one line feed, and undoing the pair alone would leave a backslash
            // and an n.
            char const after = i + 2 < n ? s[i + 2] : '\0';
            if (everything && after == 'n')
            {
                out += '\n';
                i += 3;
            }
            else if (everything && after == 'r')
            {
                out += '\r';
                i += 3;
            }
            else
            {
                out.append(s + i, everything ? 1 : 2);
                i += 2;
            }
        }
        else if (next == '"')
        {
            out.append(s + i + (everything ? 1 : 0), everything ? 1 : 2);
            i += 2;
        }
        else if (next == 'u')
        {
            // The bound comes before the digits are read: a whole escape takes six bytes, so with
            // i = 0 and n = 5 it is refused without reading past the end.
            int const codepoint = !unicodeStopped && i + 6 <= n ? readFourHexDigits(s + i + 2) : -1;
            if (codepoint >= 0)
            {
                if (codepoint != 0)
                    appendCodepoint(codepoint, out);
                i += 6;
            }
            else
            {
                unicodeStopped = true;
                out.append(s + i, 2);
                i += 2;
            }
        }
        else if (everything && (next == 'n' || next == 'r'))
        {
            out += next == 'n' ? '\n' : '\r';
            i += 2;
        }
        else
        {
            // Just the backslash is consumed; the byte after it is copied with the next run.
            out += '\\';
            ++i;
        }
    }
}

bool needsValueEscape(char c) noexcept
{
    return c == '\n' || c == '\r' || c == '"' || c == '\\';
}

String stringOfBytes(std::string const& bytes)
{
    String result;
    result.parseRawData(bytes.data(), 0, static_cast<long long>(bytes.size()));
    return result;
}
} // namespace

//==================================================================================================
void JSONUtils::appendEscaped(char const* bytes, std::size_t size, std::string& out)
{
    // Marks the first byte not yet copied. For a"b, the quote at index 1 flushes the a, adds its
    // escape and moves runStart to 2; the append after the loop then copies the b.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        char const c = bytes[i];
        if (!needsValueEscape(c))
            continue;
        out.append(bytes + runStart, i - runStart);
        runStart = i + 1;
        switch (c)
        {
            case '\n':
                out.append("\\\\n", 3);
                break;
            case '\r':
                out.append("\\\\r", 3);
                break;
            case '"':
                out.append("\\\"", 2);
                break;
            default: // backslash
            {
                // This looks at the plain value, so it is the letters n and r that matter, not
                // control characters. A real line feed after the backslash gets its own escape and
                // needs no special form here.
                char const following = i + 1 < size ? bytes[i + 1] : '\0';
                if (following == 'n' || following == 'r')
                    out.append("\\u005c", 6);
                else
                    out.append("\\\\", 2);
                break;
            }
        }
    }
    out.append(bytes + runStart, size - runStart);
}

void JSONUtils::appendEscapedMemberName(char const* bytes, std::size_t size, std::string& out)
{
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        if (bytes[i] != '"')
            continue;
        out.append(bytes + runStart, i + 1 - runStart); // the quote itself ...
        out += '"';                                     // ... doubled
        runStart = i + 1;
    }
    out.append(bytes + runStart, size - runStart);
}

void JSONUtils::appendUnescaped(char const* bytes, std::size_t size, std::string& out)
{
    unescapeBytes(bytes, size, out, UnescapeMode::everything);
}

void JSONUtils::appendUnicodeUnescaped(char const* bytes, std::size_t size, std::string& out)
{
    unescapeBytes(bytes, size, out, UnescapeMode::unicodeOnly);
}

//==================================================================================================
String JSONUtils::escape(String const& text)
{
    char const* const bytes = text.getCharPointer();
    if (bytes == nullptr)
        return text;
    std::size_t const size = std::strlen(bytes);
    bool any = false;
    for (std::size_t i = 0; i < size && !any; ++i)
        any = needsValueEscape(bytes[i]);
    if (!any)
        return text;
    std::string out;
    // An estimate with room for some escapes, 133 bytes for a text of 100; the buffer still grows
    // if there are more.
    out.reserve(size + size / 4 + 8);
    appendEscaped(bytes, size, out);
    return stringOfBytes(out);
}

String JSONUtils::escapeMemberName(String const& name)
{
    char const* const bytes = name.getCharPointer();
    if (bytes == nullptr || std::strchr(bytes, '"') == nullptr)
        return name;
    std::string out;
    appendEscapedMemberName(bytes, std::strlen(bytes), out);
    return stringOfBytes(out);
}

String JSONUtils::unescape(String const& text)
{
    char const* const bytes = text.getCharPointer();
    if (bytes == nullptr || std::strchr(bytes, '\\') == nullptr)
        return text;
    std::size_t const size = std::strlen(bytes);
    std::string out;
    out.reserve(size);
    appendUnescaped(bytes, size, out);
    return stringOfBytes(out);
}

String JSONUtils::unescapeUnicode(String const& text)
{
    char const* const bytes = text.getCharPointer();
    if (bytes == nullptr || std::strchr(bytes, '\\') == nullptr)
        return text;
    std::size_t const size = std::strlen(bytes);
    std::string out;
    out.reserve(size);
    appendUnicodeUnescaped(bytes, size, out);
    return stringOfBytes(out);
}

String JSONUtils::parseCodepoint(unsigned int codepoint)
{
    // Tested while still unsigned, so that no huge value can turn negative in the cast below.
    if (codepoint > 0x10FFFF)
        return String("?");
    if (codepoint == 0)
        return String::empty;
    std::string out;
    appendCodepoint(static_cast<std::int32_t>(codepoint), out);
    return stringOfBytes(out);
}

} // namespace Tavrel
