#pragma once

#include "tavrel_core/text/String.h"

#include <cstddef>
#include <string>

namespace Tavrel
{

/** Escaping of JSON string values and member names, as the writer stores them and the reader
    takes them back.

    String values. Four characters are escaped, everything else (tabs, other control characters,
    every non-ASCII byte) is stored as it is:

        line feed        ->  \\n    (three characters: backslash, backslash, n)
        carriage return  ->  \\r
        double quote     ->  \"
        backslash        ->  \\     or \u005c when the next character is n or r

    Reading undoes this in one pass: \" is a quote, \\ followed by n or r is a line feed or a
    carriage return, any other \\ is one backslash, and \u with four hexadecimal digits is that
    code point in UTF-8. A backslash that precedes the letter n or r in the value is stored as
    \u005c so that it cannot be taken for the start of a line feed or carriage return; files
    written before that form existed store such a backslash as \\ and read it back as they always
    did, as a line feed or carriage return.

    Member names are stored as they are, except that a double quote is doubled; a name ends at a
    double quote that is not followed by another one. */
struct JSONUtils
{
    /** The stored form of a string value (see above). A text without characters to escape is
        returned sharing its buffer; the null string is returned as it is. */
    static String escape(String const& text);

    /** The stored form of a member name: every double quote doubled. */
    static String escapeMemberName(String const& name);

    /** The value of a stored string: the escapes above undone in one left-to-right pass. A
        \u that is not followed by four hexadecimal digits stays as written, and so does every
        later \u up to the next escaped backslash. A lone backslash followed by n or r (which the
        reader's scanner never lets through) is a line feed or a carriage return; any other lone
        backslash stays. U+0000 yields nothing: no text holds a NUL. */
    static String unescape(String const& text);

    /** Only the \u escapes of unescape(), with the same rules; escaped backslashes and quotes
        stay as written. */
    static String unescapeUnicode(String const& text);

    /** The UTF-8 text of one code point; "?" above U+10FFFF, the empty string for 0. Surrogate
        halves are encoded on their own, as three bytes each. */
    static String parseCodepoint(unsigned int codepoint);

    //==================================================================================================
    // The same operations over raw bytes, appending to a byte buffer (used by the writer and the
    // reader, which work on bytes between their delimiters).

    static void appendEscaped(char const* bytes, std::size_t size, std::string& out);
    static void appendEscapedMemberName(char const* bytes, std::size_t size, std::string& out);
    static void appendUnescaped(char const* bytes, std::size_t size, std::string& out);
    static void appendUnicodeUnescaped(char const* bytes, std::size_t size, std::string& out);
};

} // namespace Tavrel
