// Under test: JSONParser and JSONSerializer.

#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/json/JSONUtils.h"
#include "tavrel_core/text/StringBuilder.h"
#include "tavrel_core/text/StringTokenizer.h"

#include "JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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
// Checks that a tree survives being written by JSONSerializer and read by JSONParser, and that
// text escaped by an earlier scheme still reads the same. Hand-picked strings, a document of mixed
// kinds and random trees go through both and are compared with the originals. For the earlier
// scheme, the legacy functions carry out the old replacements one after the other and serve as the
// reference for the parser and for JSONUtils::unescape. Random text and trees come from one seeded
// generator, so the order of calls on it determines what comes out.
Variant readBack(String const& text)
{
    Variant value;
    // A refused text is reported without stopping, as an ASSERT cannot be used in a function that
    // returns a value; the caller goes on with whatever the parse left.
    Result const result = JSONParser::parse(text, value);
    EXPECT_TRUE(result.success) << bytesOf(result.message) << " in " << bytesOf(text);
    return value;
}

Variant roundTrip(Variant const& value)
{
    return readBack(JSONSerializer::serialize(value));
}

//==================================================================================================
// The string handling of files written before values and names were escaped losslessly: values
// were escaped by four whole-text replacements and names written as they are; reading undid the
// replacements one after the other. These files must still read as they always did.

String legacyEscape(String const& text)
{
    // The order shapes the result. A line feed first becomes a backslash and n, and the third step
    // doubles that backslash, so the text holds two backslashes and n. Quotes come last, which
    // keeps their backslash single. A real backslash followed by n ends up as the same text, so
    // the escaping cannot be undone exactly.
    return text.replaceAll("\n", "\\n").replaceAll("\r", "\\r").replaceAll("\\", "\\\\").replaceAll("\"", "\\\"");
}

int hexDigit(wchar_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

String legacyCodepoint(unsigned int cp)
{
    // U+0000 vanishes from the text instead of ending it.
    if (cp == 0)
        return String::empty;
    // Zero-filled and one byte longer than the longest UTF-8 sequence, so the bytes are terminated
    // when the String is made from them.
    char bytes[5] = {};
    Encoding<UTF8>::encode(static_cast<std::int32_t>(cp), bytes);
    return String(bytes);
}

String legacyUnescapeInternal(String segment)
{
    for (;;)
    {
        long long const at = segment.indexOf(String("\\u"));
        if (at < 0 || segment.getLength() - at < 6)
            return segment;
        unsigned int cp = 0;
        for (long long k = at + 2; k < at + 6; ++k)
        {
            int const d = hexDigit(segment.charAt(k));
            // A sequence that is not hexadecimal stops the work on this segment, and later valid
            // ones stay as text.
            if (d < 0)
                return segment;
            cp = cp * 16 + static_cast<unsigned int>(d);
        }
        segment = segment.replaceAll(segment.substring(at, at + 6), legacyCodepoint(cp));
    }
}

String legacyUnescape(String const& raw)
{
    StringTokenizer segments(raw, String("\\\\"), true);
    StringBuilder joined;
    while (segments.hasMoreTokens())
        joined.append(legacyUnescapeInternal(segments.nextToken()));
    String const text = joined.toString();
    // Pairs of backslashes shrink before r and n are looked at, which is how two backslashes and n
    // become a line feed. Four backslashes and n shrink to two, and the second of them joins the
    // n: a backslash and a line feed remain.
    return text.replaceAll("\\\"", "\"").replaceAll("\\\\", "\\").replaceAll("\\r", "\r").replaceAll("\\n", "\n");
}

//==================================================================================================
class TreeMaker
{
public:
    explicit TreeMaker(std::uint32_t seed) : random(seed) {}

    /** Text from fragments that stress the escaping. */
    String text(int maximumLength, bool allowEmpty)
    {
        // Single backslashes, letters and digits are separate pieces so that neighbours can join
        // into escapes by chance.
        static char const* const fragments[] = {"a",
                                                "n",
                                                "r",
                                                "u",
                                                "0",
                                                "4",
                                                "1",
                                                "\\",
                                                "\"",
                                                "\n",
                                                "\r",
                                                "\t",
                                                " ",
                                                "\xc3\xa9",
                                                "\xe2\x82\xac",
                                                "\xf0\x9f\x8e\xb8",
                                                "\\u0041",
                                                ":",
                                                "}"};
        // The length counts fragments, not characters. Names are drawn with at least one fragment,
        // because the reader refuses an empty name.
        std::uniform_int_distribution<int> length(allowEmpty ? 0 : 1, maximumLength);
        std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(fragments) / sizeof(fragments[0])) - 1);
        std::string bytes;
        int const n = length(random);
        for (int i = 0; i < n; ++i)
            bytes += fragments[pick(random)];
        String s;
        s.parseRawData(bytes.data(), 0, static_cast<long long>(bytes.size()));
        return s;
    }

    // Kinds 6 and 7 are the containers. At depth 0 only 0 to 5 can be drawn, which ends the
    // recursion.
    Variant value(int depth)
    {
        std::uniform_int_distribution<int> kind(0, depth > 0 ? 7 : 5);
        switch (kind(random))
        {
            case 0:
                return Variant();
            case 1:
                return Variant(std::uniform_int_distribution<int>(0, 1)(random) == 1);
            case 2:
                // The 32 random bits cover negative numbers as well as positive ones.
                return Variant(static_cast<int>(random()));
            case 3:
            {
                // Doubles with at most six decimals, never zero: they read back exactly.
                long long k = std::uniform_int_distribution<long long>(-1000000000000LL, 1000000000000LL)(random);
                // A double of exactly zero is written as 0 and would read back as an integer.
                if (k == 0)
                    k = 1;
                return Variant(static_cast<double>(k) / 1e6);
            }
            case 4:
            case 5:
                return Variant(text(12, true));
            case 6:
            {
                Variant o(Variant::Type::Object);
                int const n = std::uniform_int_distribution<int>(0, 5)(random);
                // The name and the value draw from the same generator, and C++ does not set which
                // argument is evaluated first, so one seed can give different trees with different
                // compilers.
                for (int i = 0; i < n; ++i)
                    o.objectValue().set(text(6, false), value(depth - 1));
                return o;
            }
            default:
            {
                Variant a(Variant::Type::Array);
                int const n = std::uniform_int_distribution<int>(0, 5)(random);
                for (int i = 0; i < n; ++i)
                    a.arrayValue().add(value(depth - 1));
                return a;
            }
        }
    }

    // Shared by text and value; each draw advances it, so an added or removed draw changes
    // everything generated after it.
    std::mt19937 random;
};
} // namespace

TEST(JsonRoundTrip, TrickyStringsAsValuesAndNames)
{
    // Besides escapes, the list has stray and truncated UTF-8 bytes, which must come back
    // unchanged, and texts that look like JSON themselves.
    std::vector<std::string> const texts = {
        "a\nb",      "a\\nb",        "\\n",  "\\r",  "\\",           "\\\\",        "\\\\n",
        "\\\n",      "\n\\",         "\"",   "\\\"", "\"\"",         "\"n",         "\\u0041",
        "\\\\u0041", "\\u005c",      "\\u",  "\r\n", "\t\v\f",       "caf\xc3\xa9", "\xf0\x9f\x8e\xb8 \xe2\x82\xac",
        "\xe2\"",    "\xe2\\",       "\xff", "\xc3", "\xf0\x9f\x8e", "trailing \\", " : }",
        "u0041\\",   "{ \"a\" : 1 }"};
    for (auto const& t : texts)
    {
        Variant const asValue = array({rawText(t)});
        EXPECT_TRUE(sameTree(roundTrip(asValue), asValue)) << t << " written as " << describe(asValue);

        Variant asName(Variant::Type::Object);
        String name;
        name.parseRawData(t.data(), 0, static_cast<long long>(t.size()));
        asName.objectValue().set(name, rawText(t));
        // The member after the tricky name shows that a name ending in a backslash or quote does
        // not swallow what follows it.
        asName.objectValue().set(String("next"), Variant(1));
        EXPECT_TRUE(sameTree(roundTrip(asName), asName)) << t << " written as " << describe(asName);
    }
}

TEST(JsonRoundTrip, EveryKindOfValue)
{
    Variant const document = object({
        {"Model", "Amp"},
        {"Level", 0.25},
        {"Negative", -1234.5},
        {"Large", 1e15},
        {"Count", 7},
        {"Limits", array({2147483647, -2147483647 - 1})},
        {"Flags", array({true, false, Variant()})},
        {"Nested",
         object({{"Empty object", object({})}, {"Empty array", array({})}, {"Deep", array({array({array({1})})})}})},
    });
    EXPECT_TRUE(sameTree(roundTrip(document), document)) << describe(document);
}

TEST(JsonRoundTrip, TheLossesOfTheTextForm)
{
    // Six decimals, an exact zero written as 0, a null string written as null.
    Variant const back =
        roundTrip(array({0.0, -0.0, 1.0 / 3.0, 1e-9, String(), std::numeric_limits<double>::infinity()}));
    // The first two zeros come back as integers, while 1e-9 rounds to zero at six decimals yet
    // stays a double. Infinity comes back as the integer 0.
    EXPECT_TRUE(sameTree(back, array({0, 0, 0.333333, 0.0, Variant(), 0}))) << describe(back);
}

TEST(JsonRoundTrip, RandomTrees)
{
    TreeMaker maker(1234);
    for (int i = 0; i < 1500; ++i)
    {
        // The object around the random value is needed because a scalar is not a valid root.
        Variant const tree = object({{"root", maker.value(4)}});
        String const text = JSONSerializer::serialize(tree);
        Variant const back = readBack(text);
        ASSERT_TRUE(sameTree(back, tree)) << bytesOf(text) << "\nread back as\n" << describe(back);
        // Writing the tree just read must give the same bytes, so repeated saving does not alter
        // the text.
        EXPECT_EQ(bytesOf(JSONSerializer::serialize(back)), bytesOf(text));
    }
}

TEST(JsonRoundTrip, FilesOfTheEarlierFormReadAsBefore)
{
    TreeMaker maker(99);
    for (int i = 0; i < 3000; ++i)
    {
        // Names without quotes were read back raw; values came back through the replacements.
        String name = maker.text(6, false).replaceAll("\"", "q");
        String const value = maker.text(14, true);
        // The name goes in unescaped, so a quote inside it would end it early; that is why quotes
        // were replaced by q above.
        String const file = String("{ \"").concat(name).concat("\" : \"").concat(legacyEscape(value)).concat("\" }");

        Variant back;
        ASSERT_TRUE(JSONParser::parse(file, back).success) << bytesOf(file);
        ASSERT_EQ(back.objectValue().size(), 1);
        EXPECT_EQ(bytesOf(back.objectValue().getNameAt(0)), bytesOf(name)) << bytesOf(file);
        // The expectation is what the old reading made of the text, not the value itself. A value
        // of a backslash and n was escaped to two backslashes and n, and both readings turn that
        // into a line feed.
        EXPECT_EQ(bytesOf(back.objectValue().getVariantAt(0).stringValue()),
                  bytesOf(legacyUnescape(legacyEscape(value))))
            << bytesOf(file);
    }
}

TEST(JsonRoundTrip, UnescapingAgreesWithTheEarlierReplacements)
{
    // Texts made of every escape the scanner admits, lone backslashes and \u sequences; the one
    // pass gives what the four replacements gave. Left out: \u escapes whose result the later
    // replacements would take up again (a backslash, a quote, n or r, or U+0000, which yields
    // nothing and so joins its neighbours), and a repeated \u sequence after one that is not
    // hexadecimal, which only the whole-text replacement took.
    static char const* const fragments[] = {"\\\"",    "\\\\",     "\\",      "n",       "r",       "u",
                                            "a",       "\xc3\xa9", "\\u00e9", "\\u0041", "\\u20AC", "\\ud83d",
                                            "\\u00g1", "\\u12",    "\\uFFFF", "0",       "e"};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> length(0, 10);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(fragments) / sizeof(fragments[0])) - 1);
    int compared = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::string bytes;
        std::vector<std::string> used;
        int const n = length(random);
        bool repeated = false;
        for (int k = 0; k < n; ++k)
        {
            std::string const segment = fragments[pick(random)];
            if (segment.size() == 6)
            {
                for (auto const& u : used)
                    repeated = repeated || u == segment;
                used.push_back(segment);
            }
            bytes += segment;
        }
        // Skips a text in which a six-byte fragment occurs twice, even if its sequences are all
        // hexadecimal, which is wider than the exception needs but simple to test.
        if (repeated)
            continue;
        String raw;
        raw.parseRawData(bytes.data(), 0, static_cast<long long>(bytes.size()));
        ASSERT_EQ(bytesOf(JSONUtils::unescape(raw)), bytesOf(legacyUnescape(raw))) << bytes;
        ++compared;
    }
    // Guards against a filter that skips too much: more than half of the 20000 texts must really
    // have been compared.
    EXPECT_GT(compared, 10000);
}
