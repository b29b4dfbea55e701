/*
 * Checks Tavrel::String with GoogleTest, from null and empty values through construction,
 * searching, comparing and producing new strings to use as array elements and map keys. Expected
 * results are written as raw UTF-8 bytes, and bytesOf reads a result back for comparison, while
 * raw builds inputs that skip the decoding done on ordinary C text. Lengths and indices count code
 * points, so many inputs hold multi-byte characters to make byte and character positions differ.
 * Comparing getBuffer() pointers shows where an operation with nothing to change must hand back
 * the receiver's own buffer. The tests share only the constant hello and can run in any order.
 */
#include "tavrel_core/text/String.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/HashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Tavrel::String;

namespace
{
/** The bytes of a non-null string. */
std::string bytesOf(String const& s)
{
    // EXPECT_FALSE records a failure but does not return, so the next line still has to handle
    // null: building a std::string from a null pointer is undefined. The copy ends at the first
    // NUL byte.
    EXPECT_FALSE(s.isNull());
    return s.isNull() ? std::string() : std::string(s.getCharPointer());
}

/** A string holding exactly the given bytes (not decoded and encoded again). */
String raw(std::string const& bytes)
{
    String s;
    // The two numbers are a start and an exclusive end offset. Empty input gives the range 0 to 0,
    // which yields an empty string and not a null one.
    s.parseRawData(bytes.data(), 0, static_cast<long long>(bytes.size()));
    return s;
}

/** Reference UTF-8 encoder for scalar values. */
void appendUtf8(std::string& out, std::uint32_t c)
{
    // Each branch picks the shortest form. U+00E9 takes the second: 0xE9 >> 6 is 3, giving 0xC3,
    // and 0xE9 & 0x3F is 0x29, giving 0xA9. Surrogates are not rejected here, so callers filter
    // them out first.
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        // U+20AC gives 0xE2 from its top four bits, 0x82 from the middle six and 0xAC from the low
        // six.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        // U+1D11E gives F0 9D 84 9E; its top three bits are zero, so the lead byte stays 0xF0.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Five code points in six bytes: from index 2 on, the byte offset is one more than the character
// index.
std::string const hello = "h\xC3\xA9llo"; // h, U+00E9, l, l, o
} // namespace

//==================================================================================================
TEST(StringNullAndEmpty, NullDiffersFromEmpty)
{
    EXPECT_TRUE(String().isNull());
    EXPECT_TRUE(String::null.isNull());
    EXPECT_TRUE(String(static_cast<char const*>(nullptr)).isNull());
    EXPECT_EQ(String().getCharPointer(), nullptr);

    // Three ways to get an empty string, which must own a real, terminated block where a null
    // string has no pointer at all.
    for (String const& e : {String(""), String::empty, String(std::string())})
    {
        EXPECT_FALSE(e.isNull());
        EXPECT_TRUE(e.isEmpty());
        EXPECT_TRUE(e.isNullOrEmpty());
        EXPECT_EQ(e.getLength(), 0);
        EXPECT_STREQ(e.getCharPointer(), "");
    }
    // Null counts as empty too, so only isNull() tells the two apart.
    EXPECT_TRUE(String::null.isEmpty());
    EXPECT_TRUE(String::null.isNullOrEmpty());

    // Null equals nothing, not even itself, so equals() cannot serve as a null test and is not
    // reflexive for null strings.
    EXPECT_FALSE(String().equals(String()));
    EXPECT_FALSE(String::null.equals(String::null));
    EXPECT_FALSE(String("a").equals(String::null));
    EXPECT_FALSE(String::null.equals(String("a")));
    EXPECT_TRUE(String("").equals(String::empty));
    EXPECT_TRUE(String::empty.equals(String::empty));
    EXPECT_FALSE(String::null.equalsIgnoreCase(String::null));
    EXPECT_FALSE(String("A").equalsIgnoreCase(String::null));
}

TEST(StringNullAndEmpty, ConcatenationRendersNullOperands)
{
    // The + operator writes a null operand out as "<null>", whereas concat() below treats it as no
    // text. Swapping one for the other changes the result whenever an operand is null.
    EXPECT_EQ(bytesOf(String("a") + String::null), "a<null>");
    String const a("a");
    String const joined = a.concat(String::null);
    EXPECT_EQ(bytesOf(joined), "a");
    EXPECT_EQ(joined.getBuffer(), a.getBuffer()); // shares the receiver's buffer
    EXPECT_EQ(a.concat(String::empty).getBuffer(), a.getBuffer());
    EXPECT_EQ(bytesOf(String::null + String("a")), "<null>a");
    EXPECT_EQ(bytesOf(String::null + 5), "<null>5");
    EXPECT_EQ(bytesOf(String::null + "x"), "<null>x");
    EXPECT_EQ(bytesOf(String("abc") + -5), "abc-5");
    EXPECT_EQ(bytesOf(String("n=") + 2147483647), "n=2147483647");
    EXPECT_EQ(bytesOf(String("x") + "yz"), "xyz");
    // A literal is an array, so the same text is also passed through a pointer variable to cover
    // an argument of plain pointer type.
    char const* const cText = "yz";
    EXPECT_EQ(bytesOf(String("x") + cText), "xyz");
    EXPECT_EQ(bytesOf(String("x") + String("\xC3\xA9")), "x\xC3\xA9");
}

TEST(StringNullAndEmpty, NullReceiverNeverCrashes)
{
    String const n;
    String const a("a");
    // With true the terminator is counted as well, but a null string has no block and so no
    // terminator: the size stays 0.
    EXPECT_EQ(n.getSizeInBytes(true), 0);
    EXPECT_EQ(n.charAt(0), 0);
    EXPECT_EQ(n.hashCode(), 0);
    EXPECT_EQ(n.indexOf(a), -1);
    EXPECT_EQ(n.lastIndexOf(a), -1);
    EXPECT_FALSE(n.contains(a));
    EXPECT_FALSE(n.contains(L'a'));
    EXPECT_EQ(n.countOccurencesOf(a), 0);
    EXPECT_FALSE(n.startsWith(a));
    EXPECT_FALSE(n.endsWith(a));
    EXPECT_FALSE(n.startsWithChar(L'a'));
    EXPECT_FALSE(n.endsWithChar(L'a'));
    // Null sorts before text, and the reversed call must give the opposite sign.
    EXPECT_EQ(n.compareTo(a), -1);
    EXPECT_EQ(a.compareTo(n), 1);
    EXPECT_EQ(n.compareToIgnoreCase(a), -1);
    // Operations that return a string pass null on and do not turn it into empty text. The
    // exception is concat() with a non-null argument, checked further down.
    EXPECT_TRUE(n.substring(0, 1).isNull());
    EXPECT_TRUE(n.substring(1).isNull());
    EXPECT_TRUE(n.trim(L' ').isNull());
    EXPECT_TRUE(n.trim(a).isNull());
    EXPECT_TRUE(n.replace('a', 'b').isNull());
    EXPECT_TRUE(n.replaceAll(a, String("b")).isNull());
    EXPECT_TRUE(n.toLowerCase().isNull());
    EXPECT_TRUE(n.substringToFirstOccurrenceOf(a, true).isNull());
    EXPECT_EQ(n.toStdString(), "");
    EXPECT_EQ(n.toInteger(), 0);
    EXPECT_EQ(n.toDouble(), 0.0);
    EXPECT_EQ(bytesOf(n.concat(a)), "a");
    EXPECT_TRUE(n.concat(String::null).isNull());
    // Null arguments where none is accepted read as empty text.
    EXPECT_EQ(a.indexOf(n), -1);
    EXPECT_EQ(a.countOccurencesOf(n), 0);
    // An empty search text would match everywhere, so it is expected to change nothing and to
    // return the receiver's buffer.
    EXPECT_EQ(a.replaceAll(n, String("b")).getBuffer(), a.getBuffer());
    EXPECT_EQ(a.trim(n).getBuffer(), a.getBuffer());
}

//==================================================================================================
TEST(StringConstruction, BoolsAndNumbers)
{
    // The second argument chooses between words and digits.
    EXPECT_EQ(bytesOf(String(true, true)), "true");
    EXPECT_EQ(bytesOf(String(false, true)), "false");
    EXPECT_EQ(bytesOf(String(true, false)), "1");
    EXPECT_EQ(bytesOf(String(false, false)), "0");
    EXPECT_EQ(bytesOf(String(42, "%05i")), "00042");
    EXPECT_EQ(bytesOf(String(-7, "%i")), "-7");
    EXPECT_EQ(bytesOf(String(0.25, "%f")), "0.250000");
    // Zero is written as a bare "0" and the format is not applied; "%.3f" alone would give
    // "0.000".
    EXPECT_EQ(bytesOf(String(0.0, "%.3f")), "0");
    EXPECT_EQ(bytesOf(String::valueOf(1.5f, "%.2f")), "1.50");
    EXPECT_EQ(bytesOf(String::valueOf(2.5, "%g")), "2.5");
    EXPECT_EQ(bytesOf(String::valueOf(-3, "%i")), "-3");
    // 4000000000 is above the largest 32-bit signed value, 2147483647, so it comes out right only
    // if it stays unsigned on its way to the formatter.
    EXPECT_EQ(bytesOf(String::valueOf(4000000000u, "%u")), "4000000000");
    EXPECT_EQ(String(123, "%i").getLength(), 3);
}

TEST(StringConstruction, CountsCodePointsNotBytes)
{
    String const s(hello.c_str());
    EXPECT_EQ(s.getLength(), 5);
    EXPECT_EQ(s.getSizeInBytes(false), 6);
    EXPECT_EQ(s.getSizeInBytes(true), 7);
    // Index 1 is the whole two-byte character, and the letters after it follow at 2 to 4. Index 5
    // is the end, where charAt gives 0, as it does for positions beyond it.
    EXPECT_EQ(s.charAt(1), static_cast<wchar_t>(0xE9));
    EXPECT_EQ(s.charAt(4), L'o');
    EXPECT_EQ(s.charAt(5), 0);
    EXPECT_EQ(s.charAt(99), 0);
    // A negative start is raised to 0, leaving the range 0 to 2: two characters, three bytes.
    EXPECT_EQ(bytesOf(s.substring(-3, 2)), "h\xC3\xA9");
    EXPECT_EQ(String(std::string(hello)).getLength(), 5);
    EXPECT_EQ(String(u8"\U0001D11E").getLength(), 1); // four bytes, one code point
}

TEST(StringConstruction, EveryScalarValueSurvivesByteForByte)
{
    std::string all;
    // Starts at 1 because a NUL would end the text. The 0x800 surrogates are skipped, which leaves
    // 1114111 - 2048 = 1112063 code points, the length expected below.
    for (std::uint32_t c = 1; c <= 0x10FFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            appendUtf8(all, c);
    String const s(all);
    EXPECT_EQ(s.getLength(), 0x10FFFF - 0x800);
    EXPECT_EQ(s.getSizeInBytes(false), static_cast<long long>(all.size()));
    // Compared with memcmp so that a failure prints one short line and not two texts of over four
    // megabytes each.
    EXPECT_TRUE(std::memcmp(s.getCharPointer(), all.data(), all.size()) == 0);

    // The fixed seed repeats the same texts on each run with a given standard library. Another
    // library may draw different ones, since the standard does not fix how
    // uniform_int_distribution maps its input.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> pick(1, 0x10FFFF);
    for (int round = 0; round < 2000; ++round)
    {
        std::string text;
        // Zero to eleven characters, so empty text is covered too.
        int const n = static_cast<int>(random() % 12);
        for (int i = 0; i < n; ++i)
        {
            std::uint32_t c = pick(random);
            // A surrogate is not a scalar value and is swapped for a plain letter, which keeps the
            // text at n characters.
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 'x';
            appendUtf8(text, c);
        }
        // This goes through the C text constructor, whereas the long text above used the
        // std::string one. ASSERT stops at the first failing round.
        ASSERT_EQ(bytesOf(String(text.c_str())), text);
    }
}

TEST(StringConstruction, MalformedOutsideTextIsReEncoded)
{
    struct Case
    {
        std::string input;
        std::string expected;
        long long length;
    };
    // A lead byte gives its low bits and each continuation byte adds six more. For E2 41 42 the
    // lead gives 2; 0x41 is no continuation byte, so no bits are added, yet both letters are
    // passed over and the result is U+0002. C1 81 gives 1 * 64 + 1 = 0x41, the letter A. F0 9F 98
    // gives 0x1F * 64 + 0x18 = 0x7D8, written back as DF 98. F7 BF BF BF gives 0x1FFFFF, which is
    // beyond the Unicode range.
    std::vector<Case> const cases = {
        {"\xE2\x41\x42", "\x02", 1}, // the two letters were taken as the sequence's bytes
        {"a\xF8"
         "b",
         "a", 1},                // a five-byte lead ends the text
        {"a\xFC\x80", "a", 1},   // a six-byte lead too
        {"\xC0\x80x", "", 0},    // an overlong NUL ends the text
        {"\xC1\x81", "A", 1},    // an overlong 'A' becomes 'A'
        {"\x80", "\xC2\x80", 1}, // a stray continuation byte becomes U+0080
        {"a\xBF", "a\xC2\xBF", 2},
        {"\xC3", "\x03", 1},                // cut short by the terminator
        {"\xF0\x9F\x98", "\xDF\x98", 1},    // cut short: the bits gathered so far, U+07D8
        {"\xF7\xBF\xBF\xBFz", "z", 1},      // above U+10FFFF: no bytes
        {"\xED\xA0\x80", "\xED\xA0\x80", 1} // a surrogate keeps its three bytes
    };
    for (Case const& c : cases)
    {
        String const s(c.input.c_str());
        // The message gives the byte count because the input itself may not be printable.
        EXPECT_EQ(bytesOf(s), c.expected) << "input bytes: " << c.input.size();
        EXPECT_EQ(s.getLength(), c.length);
    }
}

TEST(StringConstruction, CopyingSharesTheBuffer)
{
    String const a("shared text");
    String b(a);
    EXPECT_EQ(b.getBuffer(), a.getBuffer());
    EXPECT_EQ(a.getBuffer()->getReferenceCount(), 2);
    {
        // The inner scope ends c while a lives on. By then c holds "other", so its destruction
        // must not touch the count of a.
        String c;
        c = a;
        EXPECT_EQ(c.getBuffer(), a.getBuffer());
        EXPECT_EQ(a.getBuffer()->getReferenceCount(), 3);
        // The count must come out unchanged: releasing the old buffer before taking the new one
        // could free it when both are the same.
        c = c; // self-assignment
        EXPECT_EQ(a.getBuffer()->getReferenceCount(), 3);
        c = String("other");
        EXPECT_EQ(a.getBuffer()->getReferenceCount(), 2);
    }
    b = String();
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(a.getBuffer()->getReferenceCount(), 1);
    // b has been null since the assignment above, so this covers moving from a string without a
    // buffer.
    String moved(std::move(b));
    EXPECT_TRUE(moved.isNull());
}

TEST(StringConstruction, AssignmentFromCText)
{
    String s("text");
    String::Buffer const* const before = s.getBuffer();
    // The argument points into the block that s owns, so releasing that block before reading the
    // text would leave the pointer dangling.
    s = s.getCharPointer(); // the current byte block: nothing changes
    EXPECT_EQ(s.getBuffer(), before);
    s = "other";
    EXPECT_EQ(bytesOf(s), "other");
    s = static_cast<char const*>(nullptr);
    EXPECT_TRUE(s.isNull());
    s = static_cast<char const*>(nullptr); // both null
    EXPECT_TRUE(s.isNull());
}

TEST(StringConstruction, ParseCharAndRawData)
{
    String s;
    // Each parse call replaces the previous content of s and returns a string that can be checked
    // at once.
    EXPECT_EQ(bytesOf(s.parseChar(L'/')), "/");
    EXPECT_EQ(bytesOf(s.parseChar(static_cast<wchar_t>(0x20AC))), "\xE2\x82\xAC");
    EXPECT_EQ(s.getLength(), 1);
    // A value above U+10FFFF has no UTF-8 form and leaves the string empty, not null.
    EXPECT_EQ(bytesOf(s.parseChar(static_cast<wchar_t>(0x110000))), "");

    char const data[] = "hello";
    // Start is inclusive and end exclusive: offsets 1, 2 and 3 of "hello" are "ell".
    EXPECT_EQ(bytesOf(s.parseRawData(data, 1, 4)), "ell");
    EXPECT_EQ(s.getLength(), 3);
    s.parseRawData(data, 2, 2);
    EXPECT_FALSE(s.isNull());
    EXPECT_TRUE(s.isEmpty());
    // The lone 0x80 counts as one character, so the length is 3 for four bytes. The constructor
    // from C text would have turned it into C2 80.
    unsigned char const bytes[] = {0x61, 0x80, 0xC3, 0xA9};
    s.parseRawData(bytes, 0, 4);
    EXPECT_EQ(bytesOf(s), "a\x80\xC3\xA9"); // kept as they are
    EXPECT_EQ(s.getLength(), 3);
    // Counting stops at the NUL even though the range is three bytes long.
    unsigned char const withNul[] = {'a', 0, 'b'};
    s.parseRawData(withNul, 0, 3);
    EXPECT_EQ(s.getLength(), 1);
    EXPECT_TRUE(s.parseRawData(static_cast<char const*>(nullptr), 0, 3).isNull());
}

//==================================================================================================
TEST(StringQueries, HashCodeIsBitExact)
{
    // The hash multiplies by 31 and adds the next byte: "abc" gives (97 * 31 + 98) * 31 + 99 =
    // 96354. Bytes are taken as signed, so C3 A9 gives -61 * 31 - 87 = -1978; unsigned bytes would
    // change the hash of all text outside ASCII. Longer texts wrap around at 32 bits.
    struct Case
    {
        char const* text;
        int hash;
    };
    Case const cases[] = {
        {"abc", 96354},
        {"\xC3\xA9", -1978},
        {"", 0},
        {"hello world", 1794106052},
        {"Preset Bank 1", 356508590},
        {"\xE2\x82\xACuro \xE2\x9C\x93 \xF0\x9D\x84\x9E", -1040724824},
    };
    for (Case const& c : cases)
        EXPECT_EQ(String(c.text).hashCode(), c.hash) << c.text;
}

TEST(StringQueries, CompareToGivesExactlyMinusOneZeroOrOne)
{
    // The start index applies to the first text only and counts code points: in the row starting
    // at 2, the 'y' sits at byte 3. A start beyond the end leaves nothing, which equals the empty
    // text. U+00E9 must sort after 'z', which a comparison of signed bytes would reverse, since
    // 0xC3 would then be negative.
    struct Case
    {
        char const* a;
        char const* b;
        long long from;
        int expected;
    };
    Case const cases[] = {
        {"a", "b", 0, -1},    {"b", "a", 0, 1},        {"z", "a", 0, 1},          {"a", "z", 0, -1},
        {"abc", "abc", 0, 0}, {"abc", "bc", 1, 0},     {"abc", "abcd", 0, -1},    {"abcd", "abc", 0, 1},
        {"", "", 0, 0},       {"\xC3\xA9", "z", 0, 1}, {"x\xC3\xA9y", "y", 2, 0}, {"abc", "", 9, 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(String(c.a).compareTo(String(c.b), c.from), c.expected) << c.a << " / " << c.b;
}

TEST(StringQueries, IgnoringCase)
{
    EXPECT_TRUE(String("Preset").equalsIgnoreCase(String("PRESET")));
    // Folding covers accented letters, not only ASCII: U+00C0 and U+00C9 match U+00E0 and U+00E9.
    EXPECT_TRUE(String("\xC3\x80\xC3\x89").equalsIgnoreCase(String("\xC3\xA0\xC3\xA9")));
    EXPECT_FALSE(String("Preset").equalsIgnoreCase(String("Presets")));
    EXPECT_EQ(String("Apple").compareToIgnoreCase(String("apple")), 0);
    EXPECT_EQ(String("apple").compareToIgnoreCase(String("Banana")), -1);
    EXPECT_EQ(String("Zeta").compareToIgnoreCase(String("alpha")), 1);
    EXPECT_EQ(String("\xC3\x89").compareToIgnoreCase(String("\xC3\xAA")), -1); // é before ê

    // Both ignore-case operations are the plain ones applied to the lower-cased texts, for
    // well-formed and for raw, malformed bytes alike.
    std::mt19937 random(11);
    // Letters in both cases are mixed with lead and continuation bytes, so random picks form valid
    // characters as well as broken ones. C4 B0 is U+0130, whose lower-case form here is the single
    // byte 'i', so texts of different size can be equal.
    char const alphabet[] = {'a',    'A',    'z',    'Z',    '\xC3', '\x80', '\x89', '\xA9', '\xC4', '\xB0',
                             '\xF8', '\xF4', '\x8F', '\xBF', '\xE2', '\x82', '\xAC', '\xF7', '\xC0', ' '};
    for (int round = 0; round < 20000; ++round)
    {
        std::string x;
        std::string y;
        // The count of 0 to 5 is drawn once, in the loop's initialiser, and not again on each
        // pass.
        for (int i = static_cast<int>(random() % 6); i > 0; --i)
            x += alphabet[random() % sizeof(alphabet)];
        // In about a third of the rounds y starts as a copy of x. Independent texts would seldom
        // match, and equal pairs and prefixes would hardly be tested.
        y = (random() % 3 == 0) ? x : std::string();
        for (int i = static_cast<int>(random() % 6); i > 0; --i)
            y += alphabet[random() % sizeof(alphabet)];
        // Built with raw because the normal constructor would encode the broken bytes anew and
        // leave only repaired text to compare.
        String const a = raw(x);
        String const b = raw(y);
        ASSERT_EQ(a.equalsIgnoreCase(b), a.toLowerCase().equals(b.toLowerCase()));
        ASSERT_EQ(a.compareToIgnoreCase(b), a.toLowerCase().compareTo(b.toLowerCase(), 0));
    }
}

TEST(StringQueries, Searching)
{
    // Both the start and the result count code points: the 'b' after "a" and U+00E9 is at index 2,
    // though at byte 3. A negative start acts as 0, and an empty needle is not found at all. "bc"
    // from 2 in "abcabc" skips the match at 1 and finds the one at 4.
    struct Case
    {
        char const* text;
        char const* needle;
        long long from;
        long long index;
    };
    Case const cases[] = {
        {"abc", "", 0, -1},
        {"abc", "b", 3, -1},
        {"abc", "b", 0, 1},
        {"abc", "c", 2, 2},
        {"abc", "abcd", 0, -1},
        {"abc", "a", -4, 0},
        {"abcabc", "bc", 2, 4},
        {"a\xC3\xA9"
         "b\xC3\xA9",
         "b", 0, 2},
        {"a\xC3\xA9"
         "b\xC3\xA9",
         "\xC3\xA9", 2, 3},
        {"", "a", 0, -1},
        {"aaa", "aa", 1, 1},
        {"aaa", "aa", 2, -1},
    };
    for (Case const& c : cases)
    {
        String const text(c.text);
        String const needle(c.needle);
        EXPECT_EQ(text.indexOf(needle, c.from), c.index) << c.text << " / " << c.needle;
        // contains() must agree with indexOf(), so an empty needle is not contained in any of
        // these texts either.
        EXPECT_EQ(text.contains(needle, c.from), c.index >= 0);
    }
    // A needle never matches inside a multi-byte character.
    EXPECT_EQ(String("\xC3\xA9").indexOf(raw("\xA9")), -1);
    EXPECT_EQ(raw("\xC3\xA9\xA9").indexOf(raw("\xA9")), 1); // a stray continuation byte is a character
    EXPECT_TRUE(String("x\xC3\xA9").contains(static_cast<wchar_t>(0xE9)));
    // The character sits at index 1, so a search from 2 misses it.
    EXPECT_FALSE(String("x\xC3\xA9").contains(static_cast<wchar_t>(0xE9), 2));
    EXPECT_FALSE(String("x").contains(static_cast<wchar_t>(0x110000)));

    // The index still counts from the front: in the last row the final U+00E9 is at index 2, byte
    // 3.
    struct LastCase
    {
        char const* text;
        char const* needle;
        long long index;
    };
    LastCase const lastCases[] = {{"abca", "a", 3},
                                  {"", "a", -1},
                                  {"abab", "ab", 2},
                                  {"abab", "ba", 1},
                                  {"ab", "abc", -1},
                                  {"abab", "", -1},
                                  {"\xC3\xA9x\xC3\xA9", "\xC3\xA9", 2}};
    for (LastCase const& c : lastCases)
        EXPECT_EQ(String(c.text).lastIndexOf(String(c.needle)), c.index) << c.text << " / " << c.needle;
}

TEST(StringQueries, CountingOccurrences)
{
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, but from index 1 only three letters
    // remain and there is room for one. An empty needle counts 0, as stepping by its length would
    // never advance.
    struct Case
    {
        char const* text;
        char const* needle;
        long long from;
        long long count;
    };
    Case const cases[] = {{"aaaa", "aa", 0, 2},   {"aaaa", "aa", 1, 1}, {"aaa", "aa", 0, 1},
                          {"abcabc", "bc", 0, 2}, {"abc", "", 0, 0},    {"aaa", "a", 1, 2},
                          {"", "a", 0, 0},        {"a/b/c", "/", 0, 2}, {"\xC3\xA9\xC3\xA9", "\xC3\xA9", 1, 1}};
    for (Case const& c : cases)
        EXPECT_EQ(String(c.text).countOccurencesOf(String(c.needle), c.from), c.count) << c.text << " / " << c.needle;
}

TEST(StringQueries, PrefixAndSuffix)
{
    String const e_acute("\xC3\xA9t\xC3\xA9");
    EXPECT_FALSE(e_acute.startsWith(String("\xC3\xA8"))); // U+00E8 shares its first byte with U+00E9
    EXPECT_TRUE(e_acute.startsWith(String("\xC3\xA9")));
    EXPECT_TRUE(e_acute.startsWith(String("t"), 1));
    // An empty prefix does match, unlike an empty needle in indexOf(), so startsWith() cannot be
    // replaced by a test for index 0.
    EXPECT_TRUE(e_acute.startsWith(String::empty));
    EXPECT_TRUE(String("hello").startsWith(String("ll"), 2));
    EXPECT_FALSE(String("he").startsWith(String("hello")));
    EXPECT_TRUE(String("hello").endsWith(String("lo")));
    EXPECT_TRUE(String("hello").endsWith(String("hello")));
    EXPECT_FALSE(String("lo").endsWith(String("hello")));
    EXPECT_TRUE(e_acute.endsWith(String("t\xC3\xA9")));
    // The comparison is placed at a code point: a trailing byte alone is no suffix.
    EXPECT_FALSE(String("\xC3\xA9").endsWith(raw("\xA9")));
    EXPECT_TRUE(e_acute.startsWithChar(static_cast<wchar_t>(0xE9)));
    EXPECT_FALSE(e_acute.startsWithChar(static_cast<wchar_t>(0xE8)));
    EXPECT_TRUE(e_acute.endsWithChar(static_cast<wchar_t>(0xE9)));
    EXPECT_TRUE(String("path/").endsWithChar(L'/'));
    EXPECT_FALSE(String("").endsWithChar(L'/'));
    EXPECT_FALSE(String("x").startsWithChar(static_cast<wchar_t>(0x110000)));
}

//==================================================================================================
TEST(StringProducing, Substrings)
{
    String const s(hello.c_str());
    // The range runs from an inclusive start to an exclusive end, in code points. An end beyond
    // the text is cut to its length, and a reversed range such as 3 to 1 gives empty text.
    struct Case
    {
        long long from;
        long long to;
        std::string expected;
    };
    Case const cases[] = {{-3, 2, "h\xC3\xA9"}, {1, 2, "\xC3\xA9"}, {0, 5, hello}, {2, 2, ""},
                          {4, 100, "o"},        {3, 1, ""},         {5, 5, ""}};
    for (Case const& c : cases)
        EXPECT_EQ(bytesOf(s.substring(c.from, c.to)), c.expected) << c.from << ", " << c.to;
    // A range covering the whole text needs no copy.
    EXPECT_EQ(s.substring(0, 5).getBuffer(), s.getBuffer());
    EXPECT_EQ(bytesOf(s.substring(2)), "llo");
    EXPECT_EQ(bytesOf(s.substring(5)), "");
    EXPECT_EQ(bytesOf(s.substring(9)), "");
    EXPECT_EQ(s.substring(1, 3).getLength(), 2);

    String const kv("key=value");
    // The flag decides whether the found text itself is kept. Without a match the whole string
    // comes back, so the result alone does not show whether the separator was there.
    EXPECT_EQ(bytesOf(kv.substringToFirstOccurrenceOf(String("="), false)), "key");
    EXPECT_EQ(bytesOf(kv.substringToFirstOccurrenceOf(String("="), true)), "key=");
    EXPECT_EQ(kv.substringToFirstOccurrenceOf(String(":"), true).getBuffer(), kv.getBuffer());
}

TEST(StringProducing, Trimming)
{
    // The pattern is removed as a whole, again and again, from both ends; it is not a set of
    // characters. "aaa" loses one "aa" and keeps the "a" that is too short to match, and the inner
    // slashes of "//4//4//" stay.
    struct PatternCase
    {
        char const* text;
        char const* pattern;
        char const* expected;
    };
    PatternCase const patternCases[] = {
        {",a,", ",", "a"}, {",,,", ",", ""}, {"abab-ab", "ab", "-"},    {"aaa", "aa", "a"},
        {"x", ",", "x"},   {"", ",", ""},    {"//4//4//", "/", "4//4"}, {"\xC3\xA9x\xC3\xA9", "\xC3\xA9", "x"}};
    for (PatternCase const& c : patternCases)
        EXPECT_EQ(bytesOf(String(c.text).trim(String(c.pattern))), c.expected) << c.text << " / " << c.pattern;

    struct CharCase
    {
        char const* text;
        wchar_t c;
        char const* expected;
    };
    // The last row trims a two-byte character, so the scan from the end has to step by whole
    // characters and not by bytes.
    CharCase const charCases[] = {{"  x ", L' ', "x"},
                                  {"   ", L' ', ""},
                                  {"", L' ', ""},
                                  {"x", L' ', "x"},
                                  {" a b ", L' ', "a b"},
                                  {"..1.0..", L'.', "1.0"},
                                  {"\xC3\xA9x\xC3\xA9\xC3\xA9", static_cast<wchar_t>(0xE9), "x"}};
    for (CharCase const& c : charCases)
        EXPECT_EQ(bytesOf(String(c.text).trim(c.c)), c.expected) << c.text;

    String const untouched("abc");
    EXPECT_EQ(untouched.trim(L' ').getBuffer(), untouched.getBuffer());
    EXPECT_EQ(untouched.trim(String(",")).getBuffer(), untouched.getBuffer());
    EXPECT_EQ(untouched.trim(String::empty).getBuffer(), untouched.getBuffer());
}

TEST(StringProducing, Replacing)
{
    String const banana("banana");
    EXPECT_EQ(bytesOf(banana.replace('a', 'o')), "bonono");
    EXPECT_EQ(banana.replace('x', 'o').getBuffer(), banana.getBuffer());
    // The letter does occur here, but replacing it with itself changes nothing, so the buffer is
    // still shared.
    EXPECT_EQ(banana.replace('a', 'a').getBuffer(), banana.getBuffer());

    struct Case
    {
        char const* text;
        char const* target;
        char const* replacement;
        char const* expected;
    };
    // In the first row each "a" of "aba" becomes "aa", giving "aabaa"; searching the inserted text
    // again would never finish.
    Case const cases[] = {
        {"aba", "a", "aa", "aabaa"}, // inserted text is not searched again
        {"aaa", "aa", "b", "ba"},    // non-overlapping, left to right
        {"a.b.c", ".", "", "abc"},
        {"x\\y", "\\", "\\\\", "x\\\\y"},
        {"\"q\"", "\"", "\\\"", "\\\"q\\\""},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9", "e", "ete"},
        {"line\nbreak\n", "\n", "\\n", "line\\nbreak\\n"},
        {"abc", "abc", "", ""},
    };
    for (Case const& c : cases)
    {
        String const result = String(c.text).replaceAll(String(c.target), String(c.replacement));
        EXPECT_EQ(bytesOf(result), c.expected) << c.text;
        // The stored length must follow the new text: the row with two U+00E9 shrinks from five
        // bytes to three but still has three characters.
        EXPECT_EQ(result.getLength(), String(c.expected).getLength());
    }
    String const abc("abc");
    EXPECT_EQ(abc.replaceAll(String("x"), String("y")).getBuffer(), abc.getBuffer());
    EXPECT_EQ(abc.replaceAll(String("b"), String("b")).getBuffer(), abc.getBuffer());
    EXPECT_EQ(abc.replaceAll(String::empty, String("y")).getBuffer(), abc.getBuffer());
}

TEST(StringProducing, LowerCasing)
{
    // Lower-casing can change the size: these six bytes become five, because U+0130 turns into a
    // one-byte 'i'. The number of characters stays at three.
    String const upper("\xC3\x80\xC3\x89\xC4\xB0"); // U+00C0 U+00C9 U+0130
    String const lower = upper.toLowerCase();
    EXPECT_EQ(bytesOf(lower), "\xC3\xA0\xC3\xA9i"); // U+00E0 U+00E9 U+0069
    EXPECT_EQ(lower.getLength(), 3);
    EXPECT_EQ(bytesOf(String("MiXeD 123").toLowerCase()), "mixed 123");
    EXPECT_EQ(bytesOf(String("").toLowerCase()), "");
    EXPECT_EQ(bytesOf(upper), "\xC3\x80\xC3\x89\xC4\xB0"); // the receiver is unchanged
}

TEST(StringProducing, Concatenation)
{
    String const a("ab\xC3\xA9");
    String const b = a.concat(String("cd"));
    // The literal is split because 'c' and 'd' are hex digits and would be read as part of the
    // escape before them.
    EXPECT_EQ(bytesOf(b), "ab\xC3\xA9"
                          "cd");
    EXPECT_EQ(b.getLength(), 5);
    EXPECT_EQ(bytesOf(a.concat("x")), "ab\xC3\xA9x");
    EXPECT_EQ(bytesOf(a.concat("\x80")), "ab\xC3\xA9\xC2\x80"); // C text is encoded as any outside text
    EXPECT_EQ(a.concat(static_cast<char const*>(nullptr)).getBuffer(), a.getBuffer());
    EXPECT_EQ(a.concat("").getBuffer(), a.getBuffer());
    // The length is counted again from the joined bytes.
    EXPECT_EQ(raw("\xE2").concat(String("AB")).getLength(), 1);
}

TEST(StringProducing, ConversionsToNumbersAndStandardStrings)
{
    EXPECT_EQ(String(hello.c_str()).toStdString(), hello);
    EXPECT_EQ(String("3.7").toInteger(), 3);
    // Leading space is skipped and reading stops at the first character that does not belong to
    // the number.
    EXPECT_EQ(String(" 42 apples").toInteger(), 42);
    EXPECT_EQ(String("-1.5e3").toDouble(), -1500.0);
    EXPECT_EQ(String("abc").toInteger(), 0);
    // Values outside the int range stop at its limits. The lowest one is written as a subtraction
    // because 2147483648 does not fit in an int, so negating it would not give an int.
    EXPECT_EQ(String("99999999999").toInteger(), 2147483647);
    EXPECT_EQ(String("-99999999999").toInteger(), -2147483647 - 1);
}

//==================================================================================================
TEST(StringComparator, OrdersNamesWithoutRegardToCase)
{
    auto const& comparator = String::CaseInsensitiveComparator::getInstance();
    EXPECT_EQ(&comparator, &String::CaseInsensitiveComparator::getInstance());
    EXPECT_EQ(comparator.compare(String("bank"), String("BANK")), 0);
    EXPECT_TRUE(comparator.equals(String("Bank"), String("bANK")));
    // The comparator follows the same rule as equals(): two nulls are not equal.
    EXPECT_FALSE(comparator.equals(String::null, String::null));

    String const names[] = {String("delta"), String("Alpha"), String("charlie"), String("BRAVO"), String("alpha2")};
    Tavrel::Array<String> array(names);
    // The last index is inclusive, hence size() - 1. "Alpha" comes before "alpha2" because a text
    // sorts ahead of a longer one that begins with it.
    array.sort(comparator, 0, array.size() - 1, true);
    char const* const expected[] = {"Alpha", "alpha2", "BRAVO", "charlie", "delta"};
    // ASSERT, because the loop below reads five elements and must not run on a shorter array.
    ASSERT_EQ(array.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bytesOf(array[i]), expected[i]);
}

TEST(StringComparator, StringsLiveInArrays)
{
    Tavrel::Array<String> array;
    for (int i = 0; i < 100; ++i)
        array.add(String("item ") + i);
    EXPECT_EQ(array.size(), 100);
    EXPECT_EQ(bytesOf(array[57]), "item 57");
    String const removed = array.remove(0);
    EXPECT_EQ(bytesOf(removed), "item 0");
    EXPECT_EQ(bytesOf(array[0]), "item 1");
    // After the removal "item 1" has moved to the front. A count of 1 shows that the move left no
    // extra reference behind.
    EXPECT_EQ(array[0].getBuffer()->getReferenceCount(), 1);
}

TEST(StringComparator, StringsAreHashMapKeys)
{
    Tavrel::HashMap<String, String> map;
    map.put(String("Routing"), String("STEREO"));
    map.put(String("Preset BPM"), String("120"));
    map.put(String("Routing"), String("MONO")); // replaces the value of an equal key
    EXPECT_EQ(map.getSize(), 2);
    // Joined at run time, so the lookup can succeed only by comparing hash and bytes, not by
    // finding the same buffer.
    std::string const key = "Rout" + std::string("ing"); // a different buffer with the same bytes
    EXPECT_EQ(bytesOf(map.get(String(key))), "MONO");
    EXPECT_TRUE(map.containsKey(String("Preset BPM")));
    EXPECT_FALSE(map.containsKey(String("routing"))); // keys compare exactly
    EXPECT_FALSE(map.containsKey(String::null));      // a null key equals nothing
}
