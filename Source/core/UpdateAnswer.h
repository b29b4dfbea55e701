#pragma once

#include <cstddef>
#include <string>

namespace Sarvik
{

/** The publisher's answer to an update check: a JSON object whose members "version",
    "lastUpdateSummary" and "content" are read; other members are ignored.

    The answer comes from outside and is treated as text only. A member that is missing or null
    reads as an empty text; a member of another type than a string, a text that is not valid
    UTF-8, and a version that is neither empty nor a dotted run of decimal numbers ("1.0.10")
    make the answer unacceptable. */
struct UpdateAnswer
{
    /** The largest answer read; a longer body is refused before it is parsed. */
    static constexpr std::size_t maximumBytes = 64 * 1024;

    /** Whether `text` is a version such as "1", "1.0" or "2.10.3.4": one to four decimal numbers
        of at most nine digits each, separated by single dots. */
    static bool isVersionText(std::string const& text) noexcept;

    /** Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above
        U+10FFFF). */
    static bool isValidUtf8(std::string const& text) noexcept;

    /** Reads `body`; false (and the fields untouched) when it is too long, is not a JSON object
        or holds an unacceptable member. */
    static bool read(std::string const& body, UpdateAnswer& target);

    std::string version;
    std::string lastUpdateSummary;
    std::string content;
};

} // namespace Sarvik
