/*
 * Checks the lower-case mapping of single code points and of whole strings against a table of text
 * rows. The rows are parsed into a map from code point to lower-case code point, and
 * CharCaseMapper is compared with that map over the whole Unicode range and, for a few chosen
 * values, with literal results. The last test puts the mapped code points into one string, so that
 * encoding, lower-casing and caseless comparison are checked together. The parser reports bad or
 * repeated rows through EXPECT, as failures of the test that called it. The total 669 is written
 * out in several tests and must follow a change to the rows.
 */
#include "tavrel_core/text/CharCaseMapper.h"
#include "tavrel_core/text/String.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using Tavrel::CharCaseMapper;

namespace
{
/** The lower-case mapping as a table of rows: code points (single ones, "A to B" runs, lists),
    the step within a run ("-" for single code points), and the delta or "to U+XXXX". */
char const* const mappingRows[] = {
    "U+0041 to U+005A | 1 | +32",
    "U+00C0 to U+00D6 | 1 | +32",
    "U+00D8 to U+00DE | 1 | +32",
    "U+0100 to U+012E | 2 | +1",
    "U+0130 | - | to U+0069",
    "U+0132 to U+0136 | 2 | +1",
    "U+0139 to U+0147 | 2 | +1",
    "U+014A to U+0176 | 2 | +1",
    "U+0178 | - | to U+00FF",
    "U+0179 to U+017D | 2 | +1",
    "U+0181 | - | +210",
    "U+0182, U+0184, U+0187, U+018B, U+0191, U+0198, U+01A0, U+01A2, U+01A4, U+01A7, U+01AC, U+01AF, U+01B3, "
    "U+01B5, U+01B8, U+01BC, U+01C5, U+01C8, U+01F4 | - | +1",
    "U+0186 | - | +206",
    "U+018A | - | +205",
    "U+018E, U+018F | 1 | +202",
    "U+0190 | - | +203",
    "U+0193 | - | +205",
    "U+0194 | - | +207",
    "U+0196 | - | +211",
    "U+0197 | - | +209",
    "U+019C | - | +211",
    "U+019D | - | +213",
    "U+019F | - | +214",
    "U+01A9, U+01AE | - | +218",
    "U+01B1, U+01B2 | 1 | +217",
    "U+01B7 | - | +219",
    "U+01C4, U+01C7, U+01CA, U+01F1 | - | +2",
    "U+01CB to U+01DB | 2 | +1",
    "U+01DE to U+01EE | 2 | +1",
    "U+01FA to U+0216 | 2 | +1",
    "U+0386 | - | +38",
    "U+0388 to U+038A | 1 | +37",
    "U+038C | - | +64",
    "U+038E, U+038F | 1 | +63",
    "U+0391 to U+03A1 | 1 | +32",
    "U+03A3 to U+03AB | 1 | +32",
    "U+03E2 to U+03EE | 2 | +1",
    "U+0401 to U+040C | 1 | +80",
    "U+040E, U+040F | 1 | +80",
    "U+0410 to U+042F | 1 | +32",
    "U+0460 to U+0480 | 2 | +1",
    "U+0490 to U+04BE | 2 | +1",
    "U+04C1, U+04C3, U+04C7, U+04CB | - | +1",
    "U+04D0 to U+04EA | 2 | +1",
    "U+04EE to U+04F4 | 2 | +1",
    "U+04F8 | - | +1",
    "U+0531 to U+0556 | 1 | +48",
    "U+10A0 to U+10C5 | 1 | +48",
    "U+1E00 to U+1E94 | 2 | +1",
    "U+1EA0 to U+1EF8 | 2 | +1",
    "U+1F08 to U+1F0F, U+1F18 to U+1F1D, U+1F28 to U+1F2F, U+1F38 to U+1F3F, U+1F48 to U+1F4D, U+1F68 to U+1F6F, "
    "U+1F88 to U+1F8F, U+1F98 to U+1F9F, U+1FA8 to U+1FAF | 1 | -8",
    "U+1F59 to U+1F5F | 2 | -8",
    "U+1FB8, U+1FB9, U+1FD8, U+1FD9, U+1FE8, U+1FE9 | 1 | -8",
    "U+24B6 to U+24CF | 1 | +26",
    "U+FF21 to U+FF3A | 1 | +32",
};

std::string trimmed(std::string s)
{
    s.erase(0, s.find_first_not_of(' '));
    // For a text of spaces only the string is already empty here; the search gives npos, npos + 1
    // wraps to 0, and erase(0) does nothing.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::int32_t codePoint(std::string const& text) // "U+XXXX"
{
    // A wrong prefix is recorded as a failure but does not stop the parse; stoul throws if no
    // hexadecimal digit follows.
    EXPECT_EQ(text.substr(0, 2), "U+") << text;
    return static_cast<std::int32_t>(std::stoul(text.substr(2), nullptr, 16));
}

/** Expected mapping of every listed code point, read from the rows. */
std::map<std::int32_t, std::int32_t> expectedMapping()
{
    std::map<std::int32_t, std::int32_t> mapping;
    for (char const* row : mappingRows)
    {
        std::string const line(row);
        // The two bars cut a row into three fields: "U+0100 to U+012E | 2 | +1" gives the points
        // "U+0100 to U+012E", the step "2" and the change "+1".
        std::size_t const bar1 = line.find('|');
        std::size_t const bar2 = line.find('|', bar1 + 1);
        std::string const points = trimmed(line.substr(0, bar1));
        std::string const step = trimmed(line.substr(bar1 + 1, bar2 - bar1 - 1));
        std::string const change = trimmed(line.substr(bar2 + 1));
        int const stride = step == "-" ? 1 : std::stoi(step);

        std::stringstream items(points);
        std::string item;
        while (std::getline(items, item, ','))
        {
            item = trimmed(item);
            std::size_t const to = item.find(" to ");
            // For a single code point the search gives npos, so substr takes the whole item and
            // the run starts and ends at the same value.
            std::int32_t const first = codePoint(item.substr(0, to));
            std::int32_t const last = to == std::string::npos ? first : codePoint(item.substr(to + 4));
            // The end of a run is included. U+0139 to U+0147 with step 2 gives eight code points,
            // and the ones skipped in between must stay unmapped.
            for (std::int32_t c = first; c <= last; c += stride)
            {
                // Searching backwards from position 0 tests for the prefix alone. "to U+0069" is
                // an absolute target, while stoi takes a signed delta: U+1F08 with -8 gives
                // U+1F00.
                std::int32_t const mapped =
                    change.rfind("to ", 0) == 0 ? codePoint(change.substr(3)) : c + std::stoi(change);
                EXPECT_EQ(mapping.count(c), 0u) << "listed twice: " << c;
                mapping[c] = mapped;
            }
        }
    }
    return mapping;
}
} // namespace

TEST(StringCaseMapping, MatchesTheTableEntryForEntry)
{
    std::map<std::int32_t, std::int32_t> const expected = expectedMapping();
    EXPECT_EQ(expected.size(), 669u);
    EXPECT_EQ(CharCaseMapper::getNumMappedCodePoints(), 669);

    int mapped = 0;
    // Code points absent from the rows must come back unchanged, so an extra mapping fails as
    // surely as a lacking one.
    for (std::int32_t c = 0; c <= 0x10FFFF; ++c)
    {
        auto const found = expected.find(c);
        std::int32_t const want = found != expected.end() ? found->second : c;
        std::int32_t const got = static_cast<std::int32_t>(CharCaseMapper::toLowerCase(static_cast<wchar_t>(c)));
        // ASSERT ends the test at the first mismatch; EXPECT could report more than a million of
        // them.
        ASSERT_EQ(got, want) << "U+" << std::hex << c;
        mapped += got != c ? 1 : 0;
    }
    EXPECT_EQ(mapped, 669);
    // Values outside the Unicode range, negative or too large, must also come back unchanged. The
    // casts need a wchar_t of 32 bits to keep these values.
    EXPECT_EQ(CharCaseMapper::toLowerCase(static_cast<wchar_t>(-5)), static_cast<wchar_t>(-5));
    EXPECT_EQ(CharCaseMapper::toLowerCase(static_cast<wchar_t>(0x7FFFFFFF)), static_cast<wchar_t>(0x7FFFFFFF));
}

TEST(StringCaseMapping, NotableCodePoints)
{
    struct Case
    {
        std::int32_t c;
        std::int32_t lower;
    };
    // U+1F59 is mapped but U+1F5A is not, because that run moves in steps of 2. U+0189, U+1E9E and
    // U+2160 have lower-case forms in Unicode but no row here, so they stay as they are.
    Case const cases[] = {
        {0x0130, 0x0069}, {0x0178, 0x00FF}, {0x01C5, 0x01C6}, {0x00DF, 0x00DF}, {0x1F59, 0x1F51}, {0x0189, 0x0189},
        {0x1E9E, 0x1E9E}, {0x2160, 0x2160}, {0x216F, 0x216F}, {0x00D7, 0x00D7}, {0x0041, 0x0061}, {0x005A, 0x007A},
        {0x0061, 0x0061}, {0xFF21, 0xFF41}, {0x24B6, 0x24D0}, {0x0101, 0x0101}, {0x1F5A, 0x1F5A},
    };
    for (Case const& c : cases)
        EXPECT_EQ(static_cast<std::int32_t>(CharCaseMapper::toLowerCase(static_cast<wchar_t>(c.c))), c.lower)
            << std::hex << c.c;
}

TEST(StringCaseMapping, StringsAreLowerCasedThroughTheTable)
{
    // Every mapped code point in one text, lower-cased at once.
    std::map<std::int32_t, std::int32_t> const expected = expectedMapping();
    std::vector<wchar_t> upper;
    std::vector<wchar_t> lower;
    // One pass fills both lists, so each index holds a code point and its own lower-case form.
    for (auto const& entry : expected)
    {
        upper.push_back(static_cast<wchar_t>(entry.first));
        lower.push_back(static_cast<wchar_t>(entry.second));
    }
    // The converter is given only a pointer, so the text needs a terminating zero.
    upper.push_back(0);
    lower.push_back(0);
    Tavrel::EncodingConverter<Tavrel::UTF8> encodeUpper;
    Tavrel::EncodingConverter<Tavrel::UTF8> encodeLower;
    Tavrel::String const upperText(encodeUpper.convert(upper.data()));
    Tavrel::String const lowerText(encodeLower.convert(lower.data()));
    // The length counts characters, not bytes; many of these take two or three bytes in UTF-8.
    EXPECT_EQ(upperText.getLength(), 669);
    EXPECT_TRUE(upperText.toLowerCase().equals(lowerText));
    EXPECT_TRUE(upperText.equalsIgnoreCase(lowerText));
    EXPECT_EQ(upperText.compareToIgnoreCase(lowerText), 0);
}
