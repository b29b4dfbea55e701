// Under test: JSONParser.

#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONUtils.h"
#include "tavrel_core/text/NumberText.h"

#include "JsonTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <random>
#include <string>
#include <vector>

using namespace Tavrel;
using TestSupport::array;
using TestSupport::bytesOf;
using TestSupport::describe;
using TestSupport::object;
using TestSupport::rawText;
using TestSupport::sameTree;

namespace
{
// Checks how JSON text becomes a Variant tree, which message a refused text gives and what the
// target then holds. A table of texts runs through two entry points, one taking bytes with a
// length and one taking a String, and both must agree. Further tests drive the grammar functions
// from a cursor, load an object of 2000 members, compare number tokens with the library's own
// conversion, and call the unescaping and code point functions directly. The last one reads
// numbers under decimal-comma locales and puts the previous locales back before it asserts
// anything.
Result parseBytes(std::string const& text, Variant& target)
{
    return JSONParser::parse(text.data(), text.size(), target);
}

/** Parses through the String entry point (which ends at the first NUL, as the text does). */
Result parseText(std::string const& text, Variant& target)
{
    String s;
    s.parseRawData(text.data(), 0, static_cast<long long>(text.size()));
    return JSONParser::parse(s, target);
}

// Arrays sit one inside the other, so nested(3) gives [[[]]]. The depth equals the number of
// opening brackets, which lets the cases stand exactly on the limit and one past it.
std::string nested(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The input is a std::string rather than a pointer so that a row can carry NUL bytes.
struct ReaderCase
{
    char const* what;
    std::string input;
    Variant expected;  // compared when `error` is null
    char const* error; // the exact failure message, or null for a success
};

// Fills the expected column where no tree is compared: in the failing rows and in the row for the
// deepest nesting.
Variant const none;
char const* const ok = nullptr;
} // namespace

// A failing row is checked for its message but not for its target; TargetAfterAFailure covers
// that.
TEST(JsonReader, Cases)
{
    // C++ halves the backslashes before the reader sees them: the row with two backslashes before
    // n has four in the source, and the reader turns the two into a line feed. Names are not
    // unescaped; a doubled quote stands for one quote, so four quotes in a row are the name made
    // of a single quote. Integers clamp to the int range, as 3000000000 becomes 2147483647. Rows
    // with a NUL pass their length, because a plain literal would end there: [1], the NUL and
    // garbage make 3 + 1 + 7 = 11 bytes.
    std::vector<ReaderCase> const cases = {
        // Roots.
        {"empty text", "", Variant(), ok},
        {"only white space", "  \n \t\r\v\f ", Variant(), ok},
        {"scalar root", "5", none, "Not a valid JSON root."},
        {"literal root", "true", none, "Not a valid JSON root."},
        {"string root", "\"x\"", none, "Not a valid JSON root."},
        {"space before an object", " {}", object({}), ok},
        {"line feed before an array", "\n[1]", array({1}), ok},
        {"text after the root", "{} and more", object({}), ok},
        {"unbalanced text after the root", "[1]]]", array({1}), ok},

        // Objects.
        {"trailing comma in an object", "{\"a\":1,}", object({{"a", 1}}), ok},
        {"lone comma in an object", "{,}", none, "Expected object member declaration."},
        {"junk before the colon", "{\"a\" junk : 1}", object({{"a", 1}}), ok},
        {"empty member name", "{\"\":1}", none, "Expected object member declaration."},
        {"repeated name", "{\"a\":1,\"b\":true,\"a\":2}", object({{"a", 2}, {"b", true}}), ok},
        {"missing comma in an object", "{\"a\":1 \"b\":2}", none, "Expected object member declaration."},
        {"unterminated object", "{", none, "Unexpected end-of-input in object declaration"},
        {"object ends after a member", "{\"a\":1", none, "Expected object member declaration."},
        {"object ends after a comma", "{\"a\":1,  ", none, "Unexpected end-of-input in object declaration"},
        {"unquoted member", "{a:1}", none, "Expected object member declaration."},
        {"unterminated name", "{\"abc", none, "Expected terminating \" char."},
        {"no colon", "{\"a\" 1}", none, "Expected ':' char."},
        {"missing value", "{\"a\":}", none, "Unexpected value."},
        {"name is taken raw", "{\"a\\b\":1}", object({{"a\\b", 1}}), ok},
        {"name ending in a backslash", "{\"a\\\" : 1}", object({{"a\\", 1}}), ok},
        {"doubled quote in a name", "{\"say \"\"x\"\"\" : 1}", object({{"say \"x\"", 1}}), ok},
        {"name of one quote", "{\"\"\"\" : 1}", object({{"\"", 1}}), ok},
        {"raw line feed in a name", "{\"a\nb\":1}", object({{"a\nb", 1}}), ok},

        // Arrays.
        {"trailing comma in an array", "[1,2,]", array({1, 2}), ok},
        {"leading comma in an array", "[,1]", none, "Unexpected value."},
        {"missing comma in an array", "[1 2]", none, "Expected end of array character ']'."},
        {"unterminated array", "[", none, "Unexpected end-of-input in object declaration."},
        {"array ends after an element", "[1", none, "Expected end of array character ']'."},
        {"array ends after a comma", "[1,", none, "Unexpected end-of-input in object declaration."},
        {"nesting", "[{\"a\":[[],{}]},[null]]", array({object({{"a", array({array({}), object({})})}}), array({Variant()})}),
         ok},

        // Numbers.
        {"number forms", "[01, +5, 1E3, 2.0, 3000000000, -3000000000]",
         array({1, 5, 1000.0, 2.0, 2147483647, -2147483647 - 1}), ok},
        {"more number forms", "[-0, 0.5, -1.25e-2, 5., 1e+2, 99999999999999999999]",
         array({0, 0.5, -0.0125, 5.0, 100.0, 2147483647}), ok},
        {"overflow", "[1e999]", none, "Number format not valid: 1e999"},
        {"underflow", "[1e-999]", none, "Number format not valid: 1e-999"},
        {"two points", "[1.5.2]", none, "Number format not valid: 1.5.2"},
        {"lone sign", "[-]", none, "Number format not valid: -"},
        {"letters", "[12abc]", none, "Number format not valid: 12abc"},
        {"ends at a brace", "{\"a\":-7}", object({{"a", -7}}), ok},
        {"no NaN", "[nan]", none, "Unexpected value."},
        {"no negative NaN", "[-nan]", none, "Number format not valid: -nan"},
        {"no infinity", "[-inf]", none, "Number format not valid: -inf"},
        {"runs to the end of the text", "[42", none, "Expected end of array character ']'."},

        // Literals.
        {"literals", "[true,false,null]", array({true, false, Variant()}), ok},
        {"misspelt true", "[tru]", none, "Unexpected value."},
        {"misspelt null", "[nul]", none, "Unexpected value."},
        {"misspelt false", "{\"a\":fals}", none, "Unexpected value."},
        {"truncated literal", "[fa", none, "Unexpected value."},
        {"unknown value", "[x]", none, "Unexpected value."},

        // Strings.
        {"raw line feed and tab", "[\"a\nb\tc\"]", array({"a\nb\tc"}), ok},
        {"single backslash before n", "[\"a\\nb\"]", none, "Invalid character escaping sequence."},
        {"escaped slash", "[\"a\\/b\"]", none, "Invalid character escaping sequence."},
        {"two backslashes before n", "[\"a\\\\nb\"]", array({"a\nb"}), ok},
        {"two backslashes before r", "[\"\\\\r\"]", array({"\r"}), ok},
        {"escaped quote and backslash", "[\"q\\\"b\\\\s\"]", array({"q\"b\\s"}), ok},
        {"four backslashes before n", "[\"\\\\\\\\n\"]", array({"\\\n"}), ok},
        {"escape of U+00E9", "[\"\\u00e9\"]", array({rawText("\xc3\xa9")}), ok},
        {"escape of U+20AC", "[\"\\u20AC\"]", array({rawText("\xe2\x82\xac")}), ok},
        {"surrogate pair", "[\"\\ud83d\\ude00\"]", array({rawText("\xed\xa0\xbd\xed\xb8\x80")}), ok},
        {"escaped backslash before u", "[\"\\\\u0041\"]", array({"\\u0041"}), ok},
        {"escape of a backslash", "[\"\\u005cn\"]", array({"\\n"}), ok},
        {"escape of U+0000 yields nothing", "[\"a\\u0000b\"]", array({"ab"}), ok},
        {"non-hex escape stays with later ones", "[\"\\u00g1 \\u0041\"]", array({"\\u00g1 \\u0041"}), ok},
        {"an escaped backslash ends that", "[\"\\u00g1\\\\\\u0041\"]", array({"\\u00g1\\A"}), ok},
        {"short escape inside the string", "[\"\\u12\"]", array({"\\u12"}), ok},
        {"short escape at the end", "[\"\\u1\"]", none, "Invalid unicode escaping sequence."},
        {"unterminated string", "[\"abc", none, "Expected end of string character '\"'."},
        {"unterminated escape", "[\"abc\\", none, "Expected end of string character '\"'."},
        {"unterminated string value", "{\"a\":\"b", none, "Expected end of string character '\"'."},

        // Bytes that are not UTF-8 are taken as they are; quotes stay significant.
        {"stray lead byte before the quote", "[\"\xe2\"]", array({rawText("\xe2")}), ok},
        {"stray bytes in a name", "{\"\xff\xc3\":1}", object({{"\xff\xc3", 1}}), ok},
        {"truncated sequence in a string", "[\"\xe2\x82", none, "Expected end of string character '\"'."},
        {"truncated sequence in a name", "{\"\xf0\x9f", none, "Expected terminating \" char."},
        {"truncated sequence as a value", "[\xe2", none, "Unexpected value."},
        {"truncated sequence as the root", "\xc3", none, "Not a valid JSON root."},
        {"number token with stray bytes", "[1\xe2]", none, "Number format not valid: 1\xe2"},

        // The text ends at its first NUL.
        {"NUL after the root", std::string("[1]\0garbage", 11), array({1}), ok},
        {"NUL inside an array", std::string("[1\0]", 4), none, "Expected end of array character ']'."},
        {"NUL inside a string", std::string("[\"ab\0\"]", 7), none, "Expected end of string character '\"'."},

        // Nesting depth.
        {"deepest nesting read", nested(JSONParser::maximumDepth), none, ok},
        {"one level deeper", nested(JSONParser::maximumDepth + 1), none, JSONParser::depthExceededMessage},
        {"deep objects", std::string(300, '{'), none, "Expected object member declaration."},
        {"deep members", [] {
             // Each level needs a name and a colon, because a brace straight after a brace is
             // refused at the second level, before depth matters. That is why the row of 300 bare
             // braces expects a different message.
             std::string s;
             // The count has to exceed maximumDepth. With a limit of 300 or more this row would no
             // longer reach the depth message.
             for (int i = 0; i < 300; ++i)
                 s += "{\"a\":";
             return s;
         }(),
         none, JSONParser::depthExceededMessage},
    };

    for (auto const& c : cases)
    {
        // Both functions share a signature, so one body checks them and a row cannot pass as bytes
        // yet differ as a String.
        for (auto const entry : {&parseBytes, &parseText})
        {
            // No row expects this value, so a success that leaves the target untouched is caught:
            // empty text must turn 12345 into null.
            Variant target(12345);
            Result const result = entry(c.input, target);
            // The code is 0 for failures too; success and message carry the outcome.
            EXPECT_EQ(result.code, 0) << c.what;
            if (c.error == nullptr)
            {
                EXPECT_TRUE(result.success) << c.what << ": " << bytesOf(result.message);
                EXPECT_EQ(bytesOf(result.message), "OK") << c.what;
                // The deepest text only has to be accepted. Its row holds the null placeholder,
                // and comparing the nested arrays with that would fail.
                if (c.input != nested(JSONParser::maximumDepth))
                {
                    EXPECT_TRUE(sameTree(target, c.expected))
                        << c.what << ": got " << describe(target) << ", expected " << describe(c.expected);
                }
            }
            else
            {
                EXPECT_FALSE(result.success) << c.what;
                // The whole message is compared, so rows that quote a token, such as 1.5.2, also
                // pin down where the reader ends it.
                EXPECT_EQ(bytesOf(result.message), c.error) << c.what;
            }
        }
    }
}

// The result depends on where the failure lies: at the root, in a container's own syntax, or in a
// value inside a container. One target serves all the parses, so later ones start from what
// earlier ones left.
TEST(JsonReader, TargetAfterAFailure)
{
    // The root message leaves the target alone.
    Variant target(5);
    EXPECT_FALSE(JSONParser::parse(String("oops"), target).success);
    EXPECT_TRUE(sameTree(target, Variant(5)));

    // A container that fails itself is null.
    EXPECT_FALSE(JSONParser::parse(String("{\"a\":1 x"), target).success);
    // The member a was already read when x turns up instead of a comma or brace, yet nothing of
    // the object is kept.
    EXPECT_TRUE(target.isNull());
    EXPECT_FALSE(JSONParser::parse(String("[1, 2"), target).success);
    EXPECT_TRUE(target.isNull());

    // A failing value leaves the enclosing containers with what was read before it.
    EXPECT_FALSE(JSONParser::parse(String("{\"a\":1,\"b\":[2,x],\"c\":3}"), target).success);
    // The member a is stored, the array for b fails at x and is dropped, and c is not reached,
    // which leaves one member.
    EXPECT_TRUE(sameTree(target, object({{"a", 1}}))) << describe(target);
    // The failing value itself is not stored: the inner array that holds the broken object.
    EXPECT_FALSE(JSONParser::parse(String("[1,[2,{\"k\":\"unterminated]]"), target).success);
    EXPECT_TRUE(sameTree(target, array({1}))) << describe(target);
}

TEST(JsonReader, NullInputReadsAsEmptyText)
{
    Variant target(1);
    Result const result = JSONParser::parse(String(), target);
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(target.isNull());
    // The length of 10 comes with no bytes, so the null pointer has to be noticed before the
    // length is used.
    EXPECT_TRUE(JSONParser::parse(nullptr, 10, target).success);
}

TEST(JsonReader, PartsOfTheGrammarContinueAtTheCursor)
{
    std::string const text = "  \"ab\\\"c\" , 12.5}";
    JSONParser::Cursor cursor(text.data(), text.size());
    Variant value;
    // The cursor stands on two spaces, which parseValue skips itself. It stops just behind the
    // closing quote; the escaped quote in the middle does not end the string.
    Result result = JSONParser::parseValue(cursor, value);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(bytesOf(value.stringValue()), "ab\"c");
    cursor.skipWhitespace();
    EXPECT_EQ(cursor.current(), ',');
    // The separator is left to the caller, so the comma is stepped over by hand before the next
    // value.
    ++cursor.position;
    cursor.skipWhitespace();
    result = JSONParser::parseNumber(cursor, value);
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(sameTree(value, Variant(12.5)));
    // The number ends at the brace without consuming it, as the brace belongs to whoever reads the
    // enclosing object.
    EXPECT_EQ(cursor.current(), '}');

    // parseObject is entered with the opening brace already passed, so the text begins at the
    // first name.
    std::string const members = "\"k\": [1]}";
    JSONParser::Cursor objectCursor(members.data(), members.size());
    EXPECT_TRUE(JSONParser::parseObject(objectCursor, value).success);
    EXPECT_TRUE(sameTree(value, object({{"k", array({1})}})));
    // Unlike the number above, the object consumes its own closing brace.
    EXPECT_TRUE(objectCursor.atEnd());

    // parseString likewise starts behind the opening quote, so the complaint is about the missing
    // end and not the missing start.
    std::string const unterminated = "abc";
    JSONParser::Cursor stringCursor(unterminated.data(), unterminated.size());
    result = JSONParser::parseString(stringCursor, value);
    EXPECT_EQ(bytesOf(result.message), "Expected end of string character '\"'.");
    // The value still held the object from the step before; a failed string must clear it.
    EXPECT_TRUE(value.isNull());
}

TEST(JsonReader, ManyMembersAndRepeatedNamesInALargeObject)
{
    // Past the size at which the reader indexes names, repeated names still replace in place.
    std::string text = "{";
    // The comma after the last member lets the repeated names below continue the same object.
    for (int i = 0; i < 2000; ++i)
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k5\":\"again\",\"k1999\":-1,\"k0\":[0]}";
    Variant target;
    ASSERT_TRUE(JSONParser::parse(String(text), target).success);
    NamedVariantSet const& members = target.objectValue();
    // Three repeats after 2000 names must add no member, and the checks by index rely on names
    // keeping the place of their first appearance.
    ASSERT_EQ(members.size(), 2000);
    EXPECT_EQ(bytesOf(members.getNameAt(5)), "k5");
    EXPECT_EQ(bytesOf(members.getVariantAt(5).stringValue()), "again");
    EXPECT_EQ(members.getVariantAt(1999).intValue(), -1);
    EXPECT_TRUE(members.getVariantAt(0).isArray());
    EXPECT_EQ(members.get(String("k1234")).intValue(), 1234);
}

TEST(JsonReader, NumbersReadAsTheStandardConversionReadsThem)
{
    // Tokens that the reader converts without a stream must give exactly what the library's
    // number conversion gives, and be refused exactly when it refuses them.
    std::mt19937 random(77);
    // Edges picked by hand: a sign straight before the point, exponents without digits, integers
    // of 18 and 19 digits and one just below the signed 64-bit range, and doubles near the
    // smallest and largest magnitudes.
    std::vector<std::string> tokens = {"0",
                                       "-0",
                                       "+0",
                                       "007",
                                       "1.",
                                       "1.0",
                                       "-1.5",
                                       "123456789012345678",
                                       "1234567890123456789",
                                       "-9223372036854775809",
                                       "0.1",
                                       "0.30000000000000004",
                                       "2.2250738585072014e-308",
                                       "4.9e-324",
                                       "1e-400",
                                       "1.7976931348623157e308",
                                       "1.8e308",
                                       "+.5",
                                       "-.5",
                                       "1e",
                                       "1e+",
                                       "--1",
                                       "+-1",
                                       "0x10",
                                       "1,5"};
    // Forty digits stand against five other characters, so a random character is a digit eight
    // times out of nine and valid numbers stay common enough to matter.
    char const alphabet[] = "0123456789012345678901234567890123456789.+-eE";
    std::uniform_int_distribution<int> length(1, 45);
    // The array has 46 bytes with its terminating NUL, so the last index drawn is 44, the E.
    std::uniform_int_distribution<int> pick(0, sizeof(alphabet) - 2);
    std::uniform_int_distribution<int> digit(0, 9);
    for (int i = 0; i < 4000; ++i)
    {
        std::string token;
        int const n = length(random);
        if (i % 2 == 0)
        {
            // Mostly digits with at most one point: the forms that skip the stream.
            token += (i % 3 == 0) ? "-" : "";
            for (int k = 0; k < n; ++k)
                token += static_cast<char>('0' + digit(random));
            // The position stays within the token, as insert would throw past its end: a lone 7
            // gives 1 / 2 + 1 = 1 and becomes 7., while -12 gives 3 / 2 + 1 = 2 and becomes -1.2.
            if (i % 4 == 0)
                token.insert(token.size() / 2 + 1, ".");
        }
        else
        {
            // A leading digit makes the reader treat the token as a number. One starting with e
            // would be refused as an unexpected value, which is not the message checked below.
            token += static_cast<char>('0' + digit(random));
            for (int k = 1; k < n; ++k)
                token += alphabet[pick(random)];
        }
        tokens.push_back(token);
    }

    for (auto const& token : tokens)
    {
        if (token.find(',') != std::string::npos)
            continue; // a comma ends the token
        Variant target;
        // The brackets are needed because a bare number is not a valid root.
        Result const result = parseBytes("[" + token + "]", target);
        bool const valid = Characters::Conversion::isNumber(token.c_str());
        ASSERT_EQ(result.success, valid) << token << ": " << bytesOf(result.message);
        if (!valid)
        {
            EXPECT_EQ(bytesOf(result.message), "Number format not valid: " + token);
            continue;
        }
        Variant const& value = target.arrayValue()[0];
        // The form decides the type, not the value: 1.0 is compared as a double and 007 as an
        // integer.
        if (token.find_first_of(".eE") != std::string::npos)
            EXPECT_TRUE(sameTree(value, Variant(String(token).toDouble()))) << token << " read as " << describe(value);
        else
            EXPECT_TRUE(sameTree(value, Variant(String(token).toInteger()))) << token << " read as " << describe(value);
    }
}

TEST(JsonUtils, UnescapeAndCodepoints)
{
    struct Case
    {
        char const* in;
        char const* all;
        char const* unicodeOnly;
    };
    Case const cases[] = {
        {"plain", "plain", "plain"},
        {"\\\"", "\"", "\\\""},
        {"\\\\", "\\", "\\\\"},
        {"\\\\n", "\n", "\\\\n"},
        {"\\\\\\\\n", "\\\n", "\\\\\\\\n"},
        {"\\n", "\n", "\\n"}, // a lone backslash before n or r, as the earlier unescaping did
        {"\\x", "\\x", "\\x"},
        {"\\u0041\\u00e9", "A\xc3\xa9", "A\xc3\xa9"},
        {"\\\\u0041", "\\u0041", "\\\\u0041"},
        {"\\u004", "\\u004", "\\u004"},
        {"\\uzz41\\u0041\\\\\\u0041", "\\uzz41\\u0041\\A", "\\uzz41\\u0041\\\\A"},
        {"trailing \\", "trailing \\", "trailing \\"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(bytesOf(JSONUtils::unescape(String(c.in))), c.all) << c.in;
        EXPECT_EQ(bytesOf(JSONUtils::unescapeUnicode(String(c.in))), c.unicodeOnly) << c.in;
    }
    String const plain("no escapes");
    // Compares addresses, not text: a string without escapes must come back with the very same
    // buffer.
    EXPECT_EQ(JSONUtils::unescape(plain).getBuffer(), plain.getBuffer());

    struct Codepoint
    {
        unsigned int value;
        std::string bytes;
    };
    // The values straddle the points where the encoding grows: 0x7F takes one byte and 0x80 two,
    // 0x7FF two and 0x800 three, 0xFFFF three and 0x10000 four. A lone surrogate is encoded like
    // its neighbours, values past 0x10FFFF give a question mark, and zero gives nothing.
    Codepoint const codepoints[] = {
        {0x41, "A"},
        {0x7F, "\x7f"},
        {0x80, "\xc2\x80"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0xD800, "\xed\xa0\x80"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x10000, "\xf0\x90\x80\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0x110000, "?"},
        {0xFFFFFFFFu, "?"},
        {0, ""},
    };
    for (auto const& c : codepoints)
        EXPECT_EQ(bytesOf(JSONUtils::parseCodepoint(c.value)), c.bytes) << std::hex << c.value;
}

namespace
{
/** A decimal comma with grouping, for the toolkit-wide locale of the standard streams. */
class CommaDecimal : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds the byte value 3, not the digit, and means groups of three.
    std::string do_grouping() const override { return "\3"; }
};
} // namespace

TEST(JsonReader, NumbersIgnoreTheLocale)
{
    // The process's C locale (when a decimal-comma one is installed) and the global locale of the
    // standard streams both use a decimal comma while the text is read.
    char const* const previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string behind the pointer.
    std::string const saved = previous != nullptr ? previous : "C";
    // Where this locale is not installed the call returns null and changes nothing, and the test
    // goes on with the stream locale alone.
    bool const commaCLocale = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // A stream takes the global locale when it is constructed, so one created during the parse
    // would start with the comma. The locale object owns the facet, hence no delete.
    std::locale const previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    Variant target;
    Result const result = parseBytes("[0.5, 1e3, -2.25e-1, 1., 7, 1.5e3]", target);
    // Restoring comes before the assertions, because a failed ASSERT_TRUE leaves the function and
    // later tests would inherit the comma. The C locale follows second, since installing a named
    // std::locale sets the C locale as well.
    std::locale::global(previousGlobal);
    if (commaCLocale)
        std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(result.success) << bytesOf(result.message);
    EXPECT_TRUE(sameTree(target, array({0.5, 1000.0, -0.225, 1.0, 7, 1500.0}))) << describe(target);
}
