/*
 * A recursive-descent reader that turns JSON text into a Variant tree. The public functions set up
 * or receive a cursor, hand it to the matching read function and convert the returned bool into a
 * Result through outcome(). The read functions share that cursor: its position moves forward
 * through the input, its failure text explains a false return, and its depth limits the nesting.
 * readValue() picks a reader from the first character, and readObject() and readArray() call it
 * again for their contents. The readers of objects, arrays, strings and member names expect the
 * opening character to be consumed already.
 */
#include "tavrel_core/json/JSONParser.h"

#include "tavrel_core/json/JSONUtils.h"
#include "tavrel_core/text/NumberText.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace Tavrel
{

namespace
{
// Space and the bytes 9 to 13, so vertical tab and form feed count too; the locale plays no part.
bool isWhitespace(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Compares the byte directly, because std::isdigit is undefined for the negative values a plain
// char can hold.
bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The byte that ends a number token. */
bool endsNumber(char c) noexcept
{
    // Quotes, colons and opening brackets do not end the token: 12"a is gathered whole and then
    // judged as one number.
    return isWhitespace(c) || c == ',' || c == '}' || c == ']';
}

// Drops whatever the target held and returns false, so a caller can report and leave in one
// statement. References into the old target, such as the member set in readObject(), must not be
// used afterwards.
bool fail(JSONParser::Cursor& cursor, Variant& target, char const* message)
{
    target = Variant();
    cursor.failure = String(message);
    return false;
}

// The size is passed explicitly because a slice of the input has no terminating zero of its own.
String rawString(char const* bytes, std::size_t size)
{
    String text;
    text.parseRawData(bytes, 0, static_cast<long long>(size));
    return text;
}

/** Enters one level of objects or arrays for the lifetime of the guard. */
class NestingLevel
{
public:
    explicit NestingLevel(JSONParser::Cursor& c) noexcept : cursor(c) { ++cursor.depth; }
    // Runs on every way out of readObject() and readArray(), so failures restore the depth as
    // well.
    ~NestingLevel() { --cursor.depth; }
    // A copy would lower the depth a second time for a single increase.
    NestingLevel(NestingLevel const&) = delete;
    NestingLevel& operator=(NestingLevel const&) = delete;

    // The constructor has already counted this level, so exactly maximumDepth nested containers
    // pass and the next one is refused. This bounds the recursion and with it the stack.
    bool tooDeep() const noexcept { return cursor.depth > JSONParser::maximumDepth; }

private:
    JSONParser::Cursor& cursor;
};

/** Finds repeated member names while an object is read. Small objects are searched linearly, as
    NamedVariantSet::set does; from `indexedFrom` members on, the names are kept in a hash table
    so that an object of many members is read in linear time. */
class MemberIndex
{
public:
    explicit MemberIndex(NamedVariantSet& target) noexcept : members(target) {}

    // A repeated name replaces the value but keeps the member's first place: {"a":1,"b":2,"a":3}
    // gives a = 3, then b = 2.
    void store(String const& name, Variant&& value)
    {
        int const existing = find(name);
        if (existing >= 0)
        {
            members.getVariantAt(existing) = std::move(value);
            return;
        }
        members.appendMember(name, std::move(value));
        // The key must view the name held by the set, not the `name` argument, which readObject()
        // destroys at the end of each round.
        int const added = members.size() - 1;
        if (indexed)
            names.emplace(viewOf(members.getNameAt(added)), added);
        else if (members.size() >= indexedFrom)
        {
            // Reached once, when the 32nd member has been added; the loop covers that member too.
            // Later ones are entered singly above.
            for (int i = 0; i < members.size(); ++i)
                names.emplace(viewOf(members.getNameAt(i)), i);
            indexed = true;
        }
    }

private:
    static constexpr int indexedFrom = 32;

    /** The name's bytes; they live in the member's buffer as long as the member does. */
    static std::string_view viewOf(String const& name) noexcept
    {
        // A string_view must not be built from a null pointer. Stopping at a zero byte loses
        // nothing, as the cursor's input already ends at the first one.
        char const* const bytes = name.getCharPointer();
        return bytes != nullptr ? std::string_view(bytes) : std::string_view();
    }

    // The member's position, or -1 when the name is new.
    int find(String const& name) const
    {
        if (!indexed)
            return members.indexOfName(name);
        auto const found = names.find(viewOf(name));
        return found != names.end() ? found->second : -1;
    }

    NamedVariantSet& members;
    // Holds positions and views into the set, so members may only be appended or given new values
    // while the index is in use; removing or reordering them would invalidate it.
    std::unordered_map<std::string_view, int> names;
    bool indexed = false;
};

/** The number forms that need no stream: [+-]digits with at most 18 digits, and
    [+-]digits.digits of at most 40 characters. Their values are exactly those of the stream
    conversion (which is correctly rounded, as from_chars is), and none of them can overflow or
    underflow. Returns false for every other token, which then takes the stream path. */
bool convertPlainNumber(char const* token, std::size_t size, Variant& target)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < size && (token[i] == '+' || token[i] == '-'))
    {
        negative = token[i] == '-';
        ++i;
    }
    // The sign stays outside the digits: it is applied at the end, and from_chars would not accept
    // a plus.
    std::size_t const digitsStart = i;
    while (i < size && isDigit(token[i]))
        ++i;
    std::size_t const integerDigits = i - digitsStart;
    if (integerDigits == 0)
        return false;

    if (i == size)
    {
        // Eighteen digits stay below 10^18, which a long long holds, so the loop below cannot
        // overflow. Leading zeros count towards the limit.
        if (integerDigits > 18)
            return false;
        long long magnitude = 0;
        for (std::size_t k = digitsStart; k < size; ++k)
            magnitude = magnitude * 10 + (token[k] - '0');
        long long const value = negative ? -magnitude : magnitude;
        // Values outside the int range are clamped: 3000000000 becomes 2147483647.
        target = static_cast<int>(value > 2147483647LL ? 2147483647LL : value < -2147483648LL ? -2147483648LL : value);
        return true;
    }

    // An exponent form such as 1e5 leaves here for the stream path.
    if (token[i] != '.' || size > 40)
        return false;
    ++i;
    std::size_t const fractionStart = i;
    while (i < size && isDigit(token[i]))
        ++i;
    // Needs at least one digit after the point and nothing behind the fraction, so "1." and "1.5x"
    // are left to the stream path.
    if (i != size || i == fractionStart)
        return false;
    double value = 0.0;
    auto const converted = std::from_chars(token + digitsStart, token + size, value, std::chars_format::fixed);
    if (converted.ec != std::errc() || converted.ptr != token + size)
        return false;
    // Negating the double keeps the sign of -0.0, whereas the integer form "-0" gives plain 0.
    target = negative ? -value : value;
    return true;
}
} // namespace

//==================================================================================================
JSONParser::Cursor::Cursor(char const* bytes, std::size_t size) noexcept
    : position(bytes != nullptr ? bytes : ""),
      end(position)
{
    // The size is ignored for a null pointer; position and end both stay on the empty literal.
    if (bytes == nullptr)
        return;
    // The first zero byte ends the input even when `size` goes further, so later searches meet no
    // zero.
    auto const* nul = static_cast<char const*>(std::memchr(bytes, 0, size));
    end = nul != nullptr ? nul : bytes + size;
}

JSONParser::Cursor::Cursor(String const& text) noexcept
    : Cursor(text.getCharPointer(), static_cast<std::size_t>(text.getSizeInBytes(false)))
{}

// May stop at the end, so callers check for that before reading through the position.
void JSONParser::Cursor::skipWhitespace() noexcept
{
    while (position < end && isWhitespace(*position))
        ++position;
}

//==================================================================================================
Result JSONParser::outcome(Cursor const& cursor, bool succeeded)
{
    // The cursor arrives by reference, so its failure text is read here, after the read function
    // passed as the other argument has run. On success any text in it is ignored.
    return succeeded ? Result::ok() : Result(false, cursor.failure, 0);
}

Result JSONParser::parse(String const& text, Variant& target)
{
    Cursor cursor(text);
    return outcome(cursor, readRoot(cursor, target));
}

Result JSONParser::parse(char const* bytes, std::size_t size, Variant& target)
{
    Cursor cursor(bytes, size);
    return outcome(cursor, readRoot(cursor, target));
}

// The cursor must stand just behind the opening brace.
Result JSONParser::parseObject(Cursor& cursor, Variant& target)
{
    return outcome(cursor, readObject(cursor, target));
}

// The cursor must stand just behind the opening bracket.
Result JSONParser::parseArray(Cursor& cursor, Variant& target)
{
    return outcome(cursor, readArray(cursor, target));
}

Result JSONParser::parseValue(Cursor& cursor, Variant& target)
{
    return outcome(cursor, readValue(cursor, target));
}

// The cursor must stand just behind the opening quote.
Result JSONParser::parseString(Cursor& cursor, Variant& target)
{
    return outcome(cursor, readString(cursor, target));
}

// The cursor must stand on the number's first character, since leading whitespace is not skipped.
Result JSONParser::parseNumber(Cursor& cursor, Variant& target)
{
    return outcome(cursor, readNumber(cursor, target));
}

//==================================================================================================
bool JSONParser::readRoot(Cursor& cursor, Variant& target)
{
    cursor.skipWhitespace();
    if (cursor.atEnd())
    {
        // Empty or blank input succeeds with null.
        target = Variant();
        return true;
    }
    char const c = *cursor.position;
    if (c == '{')
    {
        ++cursor.position;
        // Success is reported as soon as the root closes; text behind it is not examined.
        return readObject(cursor, target);
    }
    if (c == '[')
    {
        ++cursor.position;
        return readArray(cursor, target);
    }
    // Scalars such as true or "a" are refused as roots. Unlike fail(), this leaves the target as
    // it was.
    cursor.failure = String("Not a valid JSON root.");
    return false;
}

bool JSONParser::readObject(Cursor& cursor, Variant& target)
{
    NestingLevel const level(cursor);
    if (level.tooDeep())
        return fail(cursor, target, depthExceededMessage);

    target = Variant(Variant::Type::Object);
    // Refers into the target, which must therefore not be reassigned while members are still being
    // stored.
    MemberIndex members(target.objectValue());
    for (;;)
    {
        cursor.skipWhitespace();
        if (cursor.atEnd())
            return fail(cursor, target, "Unexpected end-of-input in object declaration");
        char const c = *cursor.position;
        if (c == '}')
        {
            ++cursor.position;
            return true;
        }
        if (c != '"')
            return fail(cursor, target, "Expected object member declaration.");
        ++cursor.position;

        String name;
        if (!readMemberName(cursor, name))
            return fail(cursor, target, "Expected terminating \" char.");
        if (name.isEmpty())
            return fail(cursor, target, "Expected object member declaration.");

        // Whatever lies between the name and the colon is passed over.
        cursor.skipWhitespace();
        auto const* colon = static_cast<char const*>(std::memchr(cursor.position, ':', cursor.remaining()));
        if (colon == nullptr)
            return fail(cursor, target, "Expected ':' char.");
        cursor.position = colon + 1;

        Variant value;
        // The inner reader has already set the failure text. {"a":1,"b":x} therefore leaves an
        // object with a = 1, whereas {"a":1 "b":2} fails at this level and leaves null.
        if (!readValue(cursor, value))
            return false; // the members read so far stay
        members.store(name, std::move(value));

        cursor.skipWhitespace();
        char const next = cursor.current();
        // The position must not pass the end, because search lengths are computed as the distance
        // to it.
        if (!cursor.atEnd())
            ++cursor.position;
        if (next == ',')
            continue; // a "}" right after the comma ends the object
        if (next == '}')
            return true;
        return fail(cursor, target, "Expected object member declaration.");
    }
}

// Returns false without moving the cursor or setting a failure text; the caller supplies the
// message.
bool JSONParser::readMemberName(Cursor& cursor, String& name)
{
    // The name runs up to the next double quote that is not doubled; backslashes are ordinary.
    char const* const start = cursor.position;
    char const* p = start;
    bool doubledQuotes = false;
    for (;;)
    {
        p = static_cast<char const*>(std::memchr(p, '"', static_cast<std::size_t>(cursor.end - p)));
        if (p == nullptr)
            return false;
        if (p + 1 < cursor.end && p[1] == '"')
        {
            doubledQuotes = true;
            // The test above guarantees two bytes, so p reaches the end at most, where the next
            // search covers zero bytes and finds nothing.
            p += 2;
            continue;
        }
        break;
    }
    auto const size = static_cast<std::size_t>(p - start);
    if (!doubledQuotes)
        name = rawString(start, size);
    else
    {
        std::string& bytes = cursor.scratch;
        bytes.clear();
        // Each quote in this range is the first of a pair, because a single one would have ended
        // the name: a""b becomes a"b.
        for (std::size_t i = 0; i < size; ++i)
        {
            bytes += start[i];
            if (start[i] == '"')
                ++i; // the second quote of the pair
        }
        name = rawString(bytes.data(), bytes.size());
    }
    cursor.position = p + 1;
    return true;
}

bool JSONParser::readArray(Cursor& cursor, Variant& target)
{
    NestingLevel const level(cursor);
    if (level.tooDeep())
        return fail(cursor, target, depthExceededMessage);

    target = Variant(Variant::Type::Array);
    Array<Variant>& elements = target.arrayValue();
    for (;;)
    {
        cursor.skipWhitespace();
        if (cursor.atEnd())
            return fail(cursor, target, "Unexpected end-of-input in object declaration.");
        if (*cursor.position == ']')
        {
            ++cursor.position;
            return true;
        }

        Variant element;
        // As in objects, [1,2,x] leaves the array 1, 2.
        if (!readValue(cursor, element))
            return false; // the elements read so far stay
        // A null placeholder is added and the element swapped into it, so a large subtree need not
        // be copied.
        elements.add(Variant::null);
        elements[elements.size() - 1].swapWith(element);

        cursor.skipWhitespace();
        char const next = cursor.current();
        if (!cursor.atEnd())
            ++cursor.position;
        if (next == ',')
            continue; // a "]" right after the comma ends the array
        if (next == ']')
            return true;
        return fail(cursor, target, "Expected end of array character ']'.");
    }
}

bool JSONParser::readValue(Cursor& cursor, Variant& target)
{
    cursor.skipWhitespace();
    char const c = cursor.current();
    switch (c)
    {
        case '"':
            ++cursor.position;
            return readString(cursor, target);
        case '{':
            ++cursor.position;
            return readObject(cursor, target);
        case '[':
            ++cursor.position;
            return readArray(cursor, target);
        case 't':
        case 'f':
        case 'n':
        {
            char const* const word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            std::size_t const length = std::strlen(word);
            // The length test comes first so that memcmp stays inside the input. Only the word
            // itself is compared: in [trueish] the value is read as true, and readArray() then
            // fails on the "i".
            if (cursor.remaining() < length || std::memcmp(cursor.position, word, length) != 0)
                return fail(cursor, target, "Unexpected value.");
            cursor.position += length;
            if (c == 'n')
                target = Variant();
            else
                target = c == 't';
            return true;
        }
        default:
            // A leading point is not accepted, so .5 is an unexpected value.
            if (c == '-' || c == '+' || isDigit(c))
                return readNumber(cursor, target);
            return fail(cursor, target, "Unexpected value.");
    }
}

// Works in two passes: the scan checks the escapes and finds the closing quote, then the text is
// decoded only if it contained a backslash.
bool JSONParser::readString(Cursor& cursor, Variant& target)
{
    char const* const start = cursor.position;
    char const* p = start;
    bool afterBackslash = false;
    bool hasEscape = false;
    // The significant bytes (quote, backslash, u) are ASCII and never part of a multi-byte
    // character, so the scan goes byte by byte: a stray lead byte cannot swallow them.
    for (; p < cursor.end; ++p)
    {
        char const c = *p;
        if (afterBackslash)
        {
            if (c == 'u')
            {
                // Counts the bytes after the u up to the end of the input. Whether they are
                // hexadecimal digits is not checked here; the scan passes over them like other
                // characters.
                if (static_cast<std::size_t>(cursor.end - p) - 1 < 4)
                    return fail(cursor, target, "Invalid unicode escaping sequence.");
            }
            else if (c != '"' && c != '\\')
                return fail(cursor, target, "Invalid character escaping sequence.");
            // Consumes the escaped character, so in \\" the second backslash escapes nothing and
            // the quote closes the string.
            afterBackslash = false;
        }
        else if (c == '\\')
        {
            afterBackslash = true;
            hasEscape = true;
        }
        else if (c == '"')
            break;
    }
    // Also reached when the input ends right after a backslash.
    if (p >= cursor.end)
        return fail(cursor, target, "Expected end of string character '\"'.");

    auto const size = static_cast<std::size_t>(p - start);
    cursor.position = p + 1;
    if (!hasEscape)
    {
        target = rawString(start, size);
        return true;
    }
    std::string& bytes = cursor.scratch;
    bytes.clear();
    JSONUtils::appendUnescaped(start, size, bytes);
    target = rawString(bytes.data(), bytes.size());
    return true;
}

bool JSONParser::readNumber(Cursor& cursor, Variant& target)
{
    char const* const start = cursor.position;
    char const* p = start;
    if (p < cursor.end)
        ++p; // the first character belongs to the token whatever it is
    while (p < cursor.end && !endsNumber(*p))
        ++p;
    auto const size = static_cast<std::size_t>(p - start);
    // Moved before the conversion, so a rejected token is consumed too.
    cursor.position = p;

    if (convertPlainNumber(start, size, target))
        return true;

    // Every other token is read with the standard formatted input in the C locale, which must
    // consume it whole; out-of-range magnitudes do not count as numbers.
    std::string const token(start, size);
    // Typical arrivals are exponent forms, integers of more than 18 digits and malformed tokens
    // such as 1-2.
    if (!Characters::Conversion::isNumber(token.c_str()))
    {
        target = Variant();
        cursor.failure = String("Number format not valid: ").concat(rawString(start, size));
        return false;
    }
    // The spelling decides the type, not the value: 1e3 becomes a double although it is whole.
    if (token.find_first_of(".eE") != std::string::npos)
        target = Characters::Conversion::toNumber<double>(token.c_str());
    else
        target = Characters::Conversion::toNumber<int>(token.c_str());
    return true;
}

} // namespace Tavrel
