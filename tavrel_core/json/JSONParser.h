#pragma once

#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"

#include <cstddef>
#include <string>

namespace Tavrel
{

/** Reads JSON text into a variant tree: every document the system stores, and everything that
    JSONSerializer writes, value for value.

    The accepted form is looser than JSON in some ways (trailing commas, anything between a
    member name and its colon, raw control characters in strings, text after the root) and
    stricter in others (the root must be an object or an array, member names must not be empty,
    the only escapes are \", \\ and \u). Objects keep their members in order of first appearance;
    a repeated name replaces the earlier value in place. Numbers with a point, an e or an E are
    doubles, others 32-bit integers (saturated). Strings without escapes are taken byte for byte;
    member names are taken as they are, except that a doubled double quote stands for one.

    The input ends at its first NUL byte (or at the given size). Nothing is read beyond it, and
    the nesting of objects and arrays is limited to maximumDepth levels. On failure the result
    carries one of the messages below and the target is null or a partly filled object or array;
    act on the target only after a success.

    Stateless: any thread may parse, and separate texts may be parsed at the same time. */
class JSONParser
{
public:
    /** Deepest nesting of objects and arrays that is read; deeper text fails with
        depthExceededMessage. */
    static constexpr int maximumDepth = 256;

    static constexpr char const* depthExceededMessage = "Maximum nesting depth exceeded.";

    /** The reading position within one text, shared by the parse functions. */
    class Cursor
    {
    public:
        /** The bytes up to the first NUL, or all `size` bytes when there is none. */
        Cursor(char const* bytes, std::size_t size) noexcept;
        /** The string's bytes; the null string reads as an empty text. */
        explicit Cursor(String const& text) noexcept;

        bool atEnd() const noexcept { return position >= end; }
        /** The byte at the position; 0 at the end. */
        char current() const noexcept { return position < end ? *position : '\0'; }
        std::size_t remaining() const noexcept { return static_cast<std::size_t>(end - position); }
        void skipWhitespace() noexcept;

        char const* position;
        char const* end;
        /** Objects and arrays entered and not yet left. */
        int depth = 0;
        /** The message of the failure that stopped the parse. */
        String failure;
        /** Reused for unescaping, so that escaped strings allocate no scratch memory each. */
        std::string scratch;
    };

    /** Skips white space (bytes 9 to 13 and 32). An empty or all-white text sets the target to
        null and succeeds; "{" and "[" start the root object or array; any other character fails
        with "Not a valid JSON root." and leaves the target as it was. */
    static Result parse(String const& text, Variant& target);

    /** The same over `size` bytes, ending early at a NUL byte. */
    static Result parse(char const* bytes, std::size_t size, Variant& target);

    /** The parts of the grammar, each continuing at the cursor. parseObject and parseArray start
        just after the opening brace or bracket, parseString just after the opening quote,
        parseNumber on the number's first character; parseValue skips white space first. */
    static Result parseObject(Cursor& cursor, Variant& target);
    static Result parseArray(Cursor& cursor, Variant& target);
    static Result parseValue(Cursor& cursor, Variant& target);
    static Result parseString(Cursor& cursor, Variant& target);
    static Result parseNumber(Cursor& cursor, Variant& target);

private:
    static bool readRoot(Cursor& cursor, Variant& target);
    static bool readObject(Cursor& cursor, Variant& target);
    static bool readArray(Cursor& cursor, Variant& target);
    static bool readValue(Cursor& cursor, Variant& target);
    static bool readString(Cursor& cursor, Variant& target);
    static bool readNumber(Cursor& cursor, Variant& target);
    static bool readMemberName(Cursor& cursor, String& name);
    static Result outcome(Cursor const& cursor, bool succeeded);
};

} // namespace Tavrel
