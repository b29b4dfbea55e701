#include "tavrel_core/text/Encoding.h"
#include "tavrel_core/text/String.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Tavrel::Encoding;
using Tavrel::EncodingConverter;
using Utf8 = Tavrel::Encoding<Tavrel::UTF8>;

namespace
{
/** The bytes in a heap block of exactly their size (plus `terminator` NUL bytes), so that the
    address sanitizer catches any read past them. */
struct ExactBytes
{
    ExactBytes(std::vector<unsigned char> const& bytes, bool terminator)
        : size(bytes.size()),
          block(new char[bytes.size() + (terminator ? 1 : 0)])
    {
        if (!bytes.empty())
            std::memcpy(block.get(), bytes.data(), bytes.size());
        if (terminator)
            block[bytes.size()] = 0;
    }
    char const* data() const { return block.get(); }
    std::size_t size;
    std::unique_ptr<char[]> block;
};

std::vector<wchar_t> unitsOf(char const* text)
{
    EncodingConverter<Tavrel::UTF32> converter;
    wchar_t const* units = converter.convert(text);
    std::vector<wchar_t> out;
    for (; *units != 0; ++units)
        out.push_back(*units);
    return out;
}
} // namespace

TEST(CharacterEncodingTable, TrailingBytesOfEveryLeadByte)
{
    for (int lead = 0; lead < 256; ++lead)
    {
        int const expected = lead < 0xC0   ? 0
                             : lead < 0xE0 ? 1
                             : lead < 0xF0 ? 2
                             : lead < 0xF8 ? 3
                             : lead < 0xFC ? 4
                                           : 5;
        EXPECT_EQ(Utf8::getNumTrailingBytes(static_cast<unsigned char>(lead)), expected) << lead;
    }
}

TEST(CharacterEncodingValidation, Cases)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool requireEnd;
        bool valid;
    };
    std::vector<Case> const cases = {
        {{'h', 'e', 'l', 'l', 'o', 0}, true, true},       // ends with its only NUL
        {{'h', 'e', 'l', 'l', 'o', 0, 'x'}, true, false}, // a byte after the NUL
        {{'h', 'e', 'l', 'l', 'o', 0, 'x'}, false, true},
        {{'h', 'e', 'l', 'l', 'o'}, true, true}, // ends exactly at the size
        {{}, true, true},
        {{0xC3, 0xA9}, false, true},
        {{0xC3, 0x41}, false, false},
        {{0xFC}, false, false},
        {{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, false, false},
        {{0x80}, false, true},                    // a lone continuation byte is accepted
        {{'a', 0x80}, true, true},                // also at the end of the buffer
        {{0xF4, 0x90, 0x80, 0x80}, false, false}, // above U+10FFFF
        {{0xF4, 0x8F, 0xBF, 0xBF}, false, true},  // U+10FFFF
        {{0xF0, 0x9F, 0x98, 0x80}, false, true},
        {{0xF0, 0x9F, 0x98}, false, false},    // cut short by the size
        {{0xF0, 0x9F, 0x98, 0}, false, false}, // cut short by a NUL
        {{0xE2, 0x82}, false, false},
        {{0xE2, 0x82, 0xAC}, false, true},
        {{0xC3}, false, false},
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false, false}, // a five-byte form above U+10FFFF
        {{0xF8, 0x80, 0x80, 0x80}, false, false},       // cut short
        {{0xC0, 0x80}, false, true},                    // overlong forms are not looked at
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        Case const& c = cases[i];
        ExactBytes const exact(c.bytes, false);
        EXPECT_EQ(Utf8::isValid(exact.data(), static_cast<int>(exact.size), c.requireEnd), c.valid) << "case " << i;
    }
    EXPECT_TRUE(Utf8::isValid("abc\xC3\xA9", 1000, false)); // stops at the NUL
    EXPECT_TRUE(Utf8::isValid("abc", 0, true));
    EXPECT_FALSE(Utf8::isValid(nullptr, 3, false));
}

TEST(CharacterEncodingValidation, NeverReadsPastTheGivenSize)
{
    // Every prefix of every sequence form, in a block of exactly that size and no terminator.
    std::vector<std::vector<unsigned char>> const sequences = {
        {0xC3, 0xA9}, {0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80}, {0xF8, 0x80, 0x80, 0x80, 0x80}, {0x80}};
    for (auto const& sequence : sequences)
        for (std::size_t n = 1; n <= sequence.size(); ++n)
        {
            ExactBytes const exact(
                std::vector<unsigned char>(sequence.begin(), sequence.begin() + static_cast<long>(n)), false);
            // Only the whole sequence is valid (the five-byte form encodes 0, not above U+10FFFF).
            EXPECT_EQ(Utf8::isValid(exact.data(), static_cast<int>(n), true), n == sequence.size());
        }
}

TEST(CharacterEncodingConversion, SingleCharacters)
{
    struct Case
    {
        std::int32_t c;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> const cases = {
        {0x41, {0x41}},
        {0xE9, {0xC3, 0xA9}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0x20AC, {0xE2, 0x82, 0xAC}},
        {0xFFFF, {0xEF, 0xBF, 0xBF}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
        {-1, {0x7F}}, // below U+0080, negative values included: c AND 0x7F
        {-0x7F, {0x01}},
    };
    for (Case const& c : cases)
    {
        EncodingConverter<Tavrel::UTF8> converter;
        char const* const terminated = converter.convertSingleChar(static_cast<wchar_t>(c.c), true);
        ASSERT_NE(terminated, nullptr);
        ASSERT_EQ(converter.getBlockSize(), c.bytes.size() + 1);
        EXPECT_EQ(std::memcmp(terminated, c.bytes.data(), c.bytes.size()), 0) << c.c;
        EXPECT_EQ(terminated[c.bytes.size()], 0);
        converter.convertSingleChar(static_cast<wchar_t>(c.c), false);
        EXPECT_EQ(converter.getBlockSize(), c.bytes.size());
    }
    EncodingConverter<Tavrel::UTF8> converter;
    EXPECT_EQ(converter.convertSingleChar(static_cast<wchar_t>(0x110000), true), nullptr);

    char* const taken = converter.convertSingleChar(static_cast<wchar_t>(0x20AC), true);
    EXPECT_EQ(converter.release(), taken);
    EXPECT_STREQ(taken, "\xE2\x82\xAC");
    std::free(taken); // the caller frees a block it took over
}

TEST(CharacterEncodingConversion, CodePointsToUtf8)
{
    wchar_t const units[] = {0x61, 0xE9, 0x110000, 0x20AC, 0x1D11E, 0};
    EncodingConverter<Tavrel::UTF8> converter;
    char const* const bytes = converter.convert(units);
    EXPECT_STREQ(bytes, "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"); // nothing for U+110000
    EXPECT_EQ(converter.getBlockSize(), 10u + 2u);                // two spare zero bytes
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[11], 0);
    wchar_t const none[] = {0};
    EXPECT_STREQ(converter.convert(none), "");
    EXPECT_EQ(converter.getBlockSize(), 2u);
}

TEST(CharacterEncodingConversion, Utf8ToCodePoints)
{
    struct Case
    {
        char const* text;
        std::vector<wchar_t> units;
    };
    std::vector<Case> const cases = {
        {"", {}},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", {0x61, 0xE9, 0x20AC, 0x1D11E}},
        {"\xE2\x41\x42", {0x02}}, // both letters taken as the sequence's bytes
        {"a\xF8"
         "b",
         {0x61}},                         // a five-byte lead gives 0 and ends the text
        {"\x80\xBF", {0x80, 0xBF}},       // stray continuation bytes as U+0080 to U+00BF
        {"\xC3", {0x03}},                 // cut short by the terminator
        {"\xC3\x41", {0x03}},             // the letter belongs to the cut sequence
        {"\xF4\x90\x80\x80", {0x110000}}, // decoded as it is; the encoder drops it
    };
    for (Case const& c : cases)
        EXPECT_EQ(unitsOf(c.text), c.units) << c.text;

    EncodingConverter<Tavrel::UTF32> converter;
    wchar_t const* const empty = converter.convert("");
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(converter.getNumUnits(), 0u);
}

TEST(CharacterEncodingConversion, MalformedTextIsNeverReadPastItsTerminator)
{
    // Each text sits in a block of exactly its bytes and one NUL.
    std::vector<std::vector<unsigned char>> const texts = {
        {0xE2}, {0xE2, 0x82}, {0xF0, 0x9F, 0x98}, {0xFC, 0x80}, {0xF8}, {'a', 0x80}, {0xC0}, {0xC3, 0xA9, 0xF0},
    };
    for (auto const& bytes : texts)
    {
        ExactBytes const exact(bytes, true);
        Tavrel::String const s(exact.data());
        EXPECT_FALSE(s.isNull());
        EXPECT_LE(s.getLength(), static_cast<long long>(bytes.size()));
        EXPECT_EQ(Utf8::countCharacters(exact.data()), [&] {
            long long n = 0;
            for (std::size_t i = 0; i < bytes.size();
                 i += 1 + static_cast<std::size_t>(Utf8::getNumTrailingBytes(bytes[i])))
                ++n;
            return n;
        }());
        unitsOf(exact.data());
        Tavrel::String raw;
        raw.parseRawData(exact.data(), 0, static_cast<long long>(bytes.size()));
        for (long long i = 0; i <= raw.getLength() + 1; ++i)
            raw.charAt(i);
        raw.toLowerCase();
        raw.indexOf(Tavrel::String("\xC3\xA9"));
        raw.lastIndexOf(Tavrel::String("\xC3\xA9"));
        raw.trim(L' ');
        raw.substring(0, raw.getLength());
        raw.endsWith(Tavrel::String("x"));
    }
}

TEST(CharacterEncodingConversion, CopyingCanonicalTextEqualsDecodingAndEncoding)
{
    // Construction copies text whose decoding and encoding would give it back unchanged; every
    // other text goes through both conversions. Both paths must agree on any bytes at all.
    std::mt19937 random(3);
    unsigned char const interesting[] = {'a',  0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFF, 0x90, 0xA0, 0x9F};
    for (int round = 0; round < 50000; ++round)
    {
        std::string text;
        for (int i = static_cast<int>(random() % 9); i > 0; --i)
            text += static_cast<char>(random() % 2 ? interesting[random() % sizeof(interesting)]
                                                   : static_cast<unsigned char>(1 + random() % 255));
        EncodingConverter<Tavrel::UTF32> decoder;
        EncodingConverter<Tavrel::UTF8> encoder;
        std::string const reference = encoder.convert(decoder.convert(text.c_str()));
        Tavrel::String const built(text.c_str());
        ASSERT_EQ(std::string(built.getCharPointer()), reference);
        ASSERT_EQ(built.getLength(), Utf8::countCharacters(reference.c_str()));
        if (Utf8::lengthIfCanonical(text.c_str()) >= 0)
        {
            ASSERT_EQ(reference, text);
        }
    }
}
