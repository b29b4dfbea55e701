/*
 * Checks how a text is split by a delimiter, given as a string or as one character, with the
 * delimiters either dropped or returned as tokens of their own. The table tests drain a copy of
 * each tokenizer and then ask the original for its count, so both are held to the same expected
 * list. The remaining tests cover null and empty input, reading past the end, and numbers read
 * from the tokens.
 */
#include "tavrel_core/text/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tavrel::String;
using Tavrel::StringTokenizer;

namespace
{
// Takes the tokenizer by value, so the loop advances a copy and the caller's object, which may be
// const, keeps its position.
std::vector<std::string> tokensOf(StringTokenizer tokenizer)
{
    std::vector<std::string> tokens;
    while (tokenizer.hasMoreTokens())
    {
        String const token = tokenizer.nextToken();
        EXPECT_FALSE(token.isNullOrEmpty());
        tokens.push_back(token.toStdString());
        // Stops a tokenizer that would never run out; the comparison with the expected list then
        // fails instead of the test hanging.
        if (tokens.size() > 1000)
            break;
    }
    return tokens;
}

using Tokens = std::vector<std::string>;
} // namespace

TEST(StringTokenizer, TextDelimiters)
{
    struct Case
    {
        char const* text;
        char const* delimiter;
        bool returnDelimiters;
        Tokens tokens;
    };
    // Leading, doubled and trailing delimiters give no empty tokens, but each one counts when
    // delimiters are returned: "a//b/" has five tokens. In "1, 2,, 3" the first comma after the 2
    // is followed by another comma, not a space, so it stays in the token "2,".
    std::vector<Case> const cases = {
        {"4/4", "/", false, {"4", "4"}},
        {"//4//4//", "/", false, {"4", "4"}},
        {"a/b", "/", true, {"a", "/", "b"}},
        {"/a", "/", true, {"/", "a"}},
        {"a//b/", "/", true, {"a", "/", "/", "b", "/"}},
        {"a\\\\b\\c\\\\", "\\\\", false, {"a", "b\\c"}}, // two backslashes together only
        {"a\\\\b\\c\\\\", "\\\\", true, {"a", "\\\\", "b\\c", "\\\\"}},
        {"\\\\\\\\x", "\\\\", true, {"\\\\", "\\\\", "x"}},
        {"1, 2,, 3", ", ", false, {"1", "2,", "3"}},    // the whole delimiter, not its characters
        {"\"a/b\"/c", "/", false, {"\"a", "b\"", "c"}}, // quotes mean nothing
        {"a\xC3\xA9"
         "b\xC3\xA9"
         "c",
         "\xC3\xA9",
         false,
         {"a", "b", "c"}},
        {"abc", "", false, {"abc"}}, // an empty delimiter never splits
        {"abc", "", true, {"abc"}},
        {"///", "/", false, {}},
        {"///", "/", true, {"/", "/", "/"}},
        {"", "/", false, {}},
        {"", "/", true, {}},
        {"abab", "ab", false, {}},
        {"xabab", "ab", true, {"x", "ab", "ab"}},
    };
    for (Case const& c : cases)
    {
        StringTokenizer const tokenizer(String(c.text), String(c.delimiter), c.returnDelimiters);
        EXPECT_EQ(tokensOf(tokenizer), c.tokens) << c.text << " / " << c.delimiter;
        EXPECT_EQ(tokenizer.countTokens(), static_cast<int>(c.tokens.size())) << c.text << " / " << c.delimiter;
    }
}

TEST(StringTokenizer, CharacterDelimiters)
{
    struct Case
    {
        char const* text;
        char delimiter;
        bool returnDelimiters;
        Tokens tokens;
    };
    // Where char is signed, '\xE9' is negative; it has to be widened as an unsigned byte to match
    // the two-byte character in the text.
    std::vector<Case> const cases = {
        {"1.0.0", '.', false, {"1", "0", "0"}},    {"..1..0.", '.', false, {"1", "0"}},
        {" 4 / 4 ", '/', false, {" 4 ", " 4 "}},   {"a.b", '.', true, {"a", ".", "b"}},
        {"x\xC3\xA9y", '\xE9', false, {"x", "y"}}, // the byte value 0xE9 stands for U+00E9
    };
    for (Case const& c : cases)
    {
        StringTokenizer const tokenizer(String(c.text), c.delimiter, c.returnDelimiters);
        EXPECT_EQ(tokensOf(tokenizer), c.tokens) << c.text;
        EXPECT_EQ(tokenizer.countTokens(), static_cast<int>(c.tokens.size())) << c.text;
    }
}

TEST(StringTokenizer, NullAndEmptyTextsHaveNoTokens)
{
    for (String const& text : {String(), String::empty})
    {
        StringTokenizer tokenizer(text, String("/"), false);
        EXPECT_FALSE(tokenizer.hasMoreTokens());
        EXPECT_EQ(tokenizer.countTokens(), 0);
        StringTokenizer withDelimiters(text, '/', true);
        EXPECT_FALSE(withDelimiters.hasMoreTokens());
        EXPECT_EQ(withDelimiters.countTokens(), 0);
    }
    // A null delimiter acts like an empty one: the whole text is a single token.
    StringTokenizer nullDelimiter(String("a/b"), String(), false);
    EXPECT_EQ(tokensOf(nullDelimiter), Tokens({"a/b"}));
}

TEST(StringTokenizer, CountingDoesNotMoveAndExhaustionGivesEmptyTokens)
{
    StringTokenizer tokenizer(String("a/b/c"), '/', false);
    EXPECT_STREQ(tokenizer.nextToken().getCharPointer(), "a");
    // One token has been read, yet the count is still 3, not the 2 that remain.
    EXPECT_EQ(tokenizer.countTokens(), 3); // counted from the start
    EXPECT_STREQ(tokenizer.nextToken().getCharPointer(), "b");
    EXPECT_STREQ(tokenizer.nextToken().getCharPointer(), "c");
    EXPECT_FALSE(tokenizer.hasMoreTokens());
    // Reading past the end gives the empty string, not a null one.
    String const after = tokenizer.nextToken();
    EXPECT_FALSE(after.isNull());
    EXPECT_TRUE(after.isEmpty());
    EXPECT_EQ(tokenizer.countTokens(), 3);
}

TEST(StringTokenizer, TimeSignaturesAndVersions)
{
    StringTokenizer signature(String("7 / 8"), String("/"), false);
    // Splitting at "/" alone leaves "7 " and " 8", so the spaces are trimmed before the
    // conversion.
    EXPECT_EQ(signature.nextToken().trim(L' ').toInteger(), 7);
    EXPECT_EQ(signature.nextToken().trim(L' ').toInteger(), 8);

    StringTokenizer version(String("1.10.3"), '.', false);
    int parts[3] = {};
    for (int& part : parts)
        part = version.nextToken().toInteger();
    EXPECT_EQ(parts[0], 1);
    EXPECT_EQ(parts[1], 10);
    EXPECT_EQ(parts[2], 3);
}
