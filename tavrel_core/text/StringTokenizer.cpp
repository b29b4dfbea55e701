/*
 * Walks a text by one shared cursor, kept both as a code point index and as a byte offset, which
 * must always move together. The constructors settle the text and delimiter first. After that
 * step() does all the searching without changing the object: nextToken() applies its result to the
 * cursor, while countTokens() runs it from zero on local copies.
 */
#include "tavrel_core/text/StringTokenizer.h"

#include <cstring>

namespace Tavrel
{

namespace
{
using Utf8 = Encoding<UTF8>;

// The text's terminating zero differs from any remaining needle byte, so the comparison stops
// there and never reads past the end.
bool bytesMatchAt(char const* p, char const* needle) noexcept
{
    for (; *needle != 0; ++p, ++needle)
        if (*p != *needle)
            return false;
    return true;
}
} // namespace

StringTokenizer::StringTokenizer(String const& source, String const& delimiterText, bool returnDelims)
    : text(source),
      delimiter(delimiterText),
      returnDelimiters(returnDelims)
{
    // Trimming is skipped when delimiters are returned, because those at the ends must come out as
    // tokens too.
    if (!text.isNull() && !returnDelimiters && !delimiter.isNull())
        text = text.trim(delimiter);
}

StringTokenizer::StringTokenizer(String const& source, char delimiterChar, bool returnDelims)
    : text(source),
      returnDelimiters(returnDelims)
{
    // Going through unsigned char keeps bytes above 127 positive where char is signed: 0xE9
    // becomes 233, not -23.
    auto const codePoint = static_cast<wchar_t>(static_cast<unsigned char>(delimiterChar));
    delimiter.parseChar(codePoint);
    if (!text.isNull() && !returnDelimiters)
        text = text.trim(codePoint);
}

StringTokenizer::Step StringTokenizer::step(long long codePoint, long long byte) const noexcept
{
    char const* const base = text.isNull() ? "" : text.getCharPointer();
    char const* const needle = delimiter.isNull() ? "" : delimiter.getCharPointer();
    long long const length = text.getLength();
    long long const d = delimiter.getLength();

    // The first occurrence of the delimiter at or after the position.
    char const* const start = base + byte;
    char const* p = start;
    long long k = codePoint;
    bool found = false;
    if (*needle != 0 && d > 0)
    {
        // Stops once fewer code points remain than the delimiter has.
        for (; length - k >= d; ++k, p = Utf8::next(p))
            if (bytesMatchAt(p, needle))
            {
                found = true;
                break;
            }
    }
    if (!found)
    {
        p = start + std::strlen(start);
        k = length;
    }

    Step s{};
    if (returnDelimiters)
    {
        // Only a delimiter right at the position is the token; a later one just ends the text
        // before it. For "a/b", step(0, 0) stops at byte 1 and step(1, 1) returns the "/".
        if (found && k == codePoint)
        {
            char const* const after = Utf8::skip(p, d);
            s = {static_cast<long long>(after - base), codePoint + d, static_cast<long long>(after - base), true};
        }
        else
            s = {static_cast<long long>(p - base), k, static_cast<long long>(p - base), false};
        return s;
    }

    s.tokenEndByte = static_cast<long long>(p - base);
    s.isDelimiter = false;
    if (!found)
    {
        s.nextCodePoint = length;
        s.nextByte = s.tokenEndByte;
        return s;
    }
    char const* next = Utf8::skip(p, d);
    long long nextIndex = k + d;
    // Swallows the whole run: in "4//4" the first token ends at byte 1 and the next starts at 3.
    while (nextIndex < length && bytesMatchAt(next, needle))
    {
        next = Utf8::skip(next, d);
        nextIndex += d;
    }
    s.nextCodePoint = nextIndex;
    s.nextByte = static_cast<long long>(next - base);
    return s;
}

String StringTokenizer::nextToken()
{
    if (!hasMoreTokens())
        return String::empty;
    Step const s = step(position, bytePosition);
    String token;
    if (s.isDelimiter)
        token = delimiter;
    else
        token.parseRawData(text.getCharPointer(), bytePosition, s.tokenEndByte);
    position = s.nextCodePoint;
    bytePosition = s.nextByte;
    return token;
}

int StringTokenizer::countTokens() const noexcept
{
    int count = 0;
    long long codePoint = 0;
    long long byte = 0;
    // Ends because each step moves forward, by the delimiter's length or to a later index.
    while (codePoint < text.getLength())
    {
        Step const s = step(codePoint, byte);
        ++count;
        codePoint = s.nextCodePoint;
        byte = s.nextByte;
    }
    return count;
}

} // namespace Tavrel
