/*
 * Screens the text of an update answer with single forward scans that allocate nothing and keep no
 * state between calls. The body check joins the size, NUL, UTF-8 and nesting tests before parsing;
 * the version check stands apart, for a text taken from the parsed answer.
 */
#include "Source/core/UpdateAnswer.h"

namespace Sarvik
{

bool UpdateAnswer::isVersionText(std::string const& text) noexcept
{
    int components = 0;
    int digits = 0;
    for (char c : text)
    {
        if (c >= '0' && c <= '9')
        {
            // Nine digits at most keep a component within a 32-bit integer: 999999999 fits.
            if (++digits > 9)
                return false;
            continue;
        }
        // No digits since the last dot means a leading or doubled dot, as in ".1" or "1..2".
        if (c != '.' || digits == 0)
            return false;
        if (++components >= 4)
            return false;
        digits = 0;
    }
    // Empty text and a trailing dot, as in "1.", both end with no digits.
    return digits > 0;
}

bool UpdateAnswer::isValidUtf8(std::string const& text) noexcept
{
    auto const* p = reinterpret_cast<unsigned char const*>(text.data());
    auto const* const end = p + text.size();
    while (p < end)
    {
        unsigned const lead = *p++;
        if (lead < 0x80)
            continue;
        int follow = 0;
        unsigned codePoint = 0, minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            follow = 1, codePoint = lead & 0x1F, minimum = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            follow = 2, codePoint = lead & 0x0F, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            follow = 3, codePoint = lead & 0x07, minimum = 0x10000;
        else
            return false;
        // Checked before the continuation bytes are read, so a sequence cut off at the end never
        // reads past it.
        if (end - p < follow)
            return false;
        for (int i = 0; i < follow; ++i)
        {
            unsigned const b = *p++;
            if ((b & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (b & 0x3F);
        }
        // The minimum catches overlong forms: E0 80 80 decodes to 0, below 0x800.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
    }
    return true;
}

bool UpdateAnswer::nestsAtMost(std::string const& text, int limit) noexcept
{
    // Both quote characters open strings: the parser reads single-quoted strings as well.
    int depth = 0;
    char quote = 0;
    bool escaped = false;
    for (char c : text)
    {
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

bool UpdateAnswer::isAcceptableBody(std::string const& body) noexcept
{
    // The size test comes first, so the scans after it run over a bounded text.
    return body.size() <= maximumBytes && body.find('\0') == std::string::npos && isValidUtf8(body)
           && nestsAtMost(body, maximumNesting);
}

} // namespace Sarvik
