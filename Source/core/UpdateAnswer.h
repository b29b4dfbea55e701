#pragma once

#include <cstddef>
#include <string>

namespace Sarvik
{

/** Checks on the publisher's answer to an update check that come before and after it is parsed
    as JSON. The answer comes from outside and is treated as text only: it is refused unless it
    is small, valid UTF-8 without NUL bytes and shallowly nested (so the parser's recursion stays
    bounded), and its version must have the form of a version. */
struct UpdateAnswer
{
    /** The largest answer read; a longer body is refused before it is parsed. */
    static constexpr std::size_t maximumBytes = 64 * 1024;
    /** The deepest nesting of objects and arrays accepted. */
    static constexpr int maximumNesting = 32;

    /** Whether `text` is a version such as "1", "1.0" or "2.10.3.4": one to four decimal numbers
        of at most nine digits each, separated by single dots. */
    static bool isVersionText(std::string const& text) noexcept;

    /** Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above
        U+10FFFF). */
    static bool isValidUtf8(std::string const& text) noexcept;

    /** Whether the objects and arrays of the JSON text `text` nest at most `limit` deep (brackets
        inside strings do not count). Says nothing else about the text's validity. */
    static bool nestsAtMost(std::string const& text, int limit) noexcept;

    /** Whether `body` may be handed to the JSON parser: at most maximumBytes, valid UTF-8, no NUL
        byte, nesting at most maximumNesting deep. */
    static bool isAcceptableBody(std::string const& body) noexcept;
};

} // namespace Sarvik
