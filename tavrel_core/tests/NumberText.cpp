/*
 * Checks that numbers are formatted through printf-style formats, recognised and read back the
 * same way whatever locale the process uses. The tests take a locale setup as their parameter, and
 * the instantiation at the end runs them under four: plain, a decimal comma in the C++ locale, in
 * the C locale, and in both. The fixture puts the setup in force before the test body and restores
 * the saved locales afterwards, since both are global to the process. The tables hold one expected
 * result per row, valid for every setup.
 */
#include "tavrel_core/text/NumberText.h"
#include "tavrel_core/text/String.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

using Tavrel::CharPointerFactory;
using Tavrel::Characters::Conversion;

namespace
{
//==================================================================================================
// Locales with a decimal comma. The tables below must give the same results under each.

/** A C++ numeric punctuation with a decimal comma and a point grouping thousands. */
struct CommaDecimal : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3 means groups of three digits, so a stream using this facet would
    // write 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

/** Sets a C locale whose decimal point is a comma, if the system has one; returns its name. */
std::string setCommaCLocale()
{
    for (char const* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                             "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name) != nullptr)
        {
            // An accepted name is not enough: the locale counts only if its decimal point really
            // is a comma.
            if (std::strcmp(std::localeconv()->decimal_point, ",") == 0)
                return name;
            // Returns to the "C" locale before the next name is tried, so a rejected locale does
            // not stay in force if no other fits.
            std::setlocale(LC_ALL, "C");
        }
    return std::string();
}

// The C locale and the global C++ locale are separate settings: the first governs printf and
// strtod, the second the streams created after it is set. Hence one setup for each alone and one
// for both.
enum class LocaleSetup
{
    classic,
    cppComma,
    cComma,
    bothComma
};

class NumberTextUnderLocale : public ::testing::TestWithParam<LocaleSetup>
{
protected:
    void SetUp() override
    {
        // Both locales are saved before anything can skip or fail, because TearDown also runs
        // after a skipped SetUp. The C name is copied into a string, as later setlocale calls may
        // overwrite the returned storage.
        savedCLocale = std::setlocale(LC_ALL, nullptr);
        savedCppLocale = std::locale();
        LocaleSetup const setup = GetParam();
        if (setup == LocaleSetup::cComma || setup == LocaleSetup::bothComma)
        {
            std::string const name = setCommaCLocale();
            if (name.empty())
                GTEST_SKIP() << "no C locale with a decimal comma is installed (de_DE.UTF-8 for example)";
            // The setting really is in force: printf alone would write a comma.
            char probe[16];
            std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
            ASSERT_STREQ(probe, "0,5");
        }
        if (setup == LocaleSetup::cppComma || setup == LocaleSetup::bothComma)
        {
            // The new locale owns the facet and deletes it, so there is no delete here. Mixing in
            // a facet leaves the locale without a name, and only a named one is certain to reset
            // the C locale as well, which matters for bothComma, where the C locale has just been
            // set.
            std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
            // The stream is created after the global locale is set, because it takes its locale at
            // construction.
            std::ostringstream probe;
            probe << 0.5;
            ASSERT_EQ(probe.str(), "0,5");
        }
    }

    void TearDown() override
    {
        // The C++ locale goes first: making a named locale global also calls setlocale with its
        // name, which would overwrite a C locale restored earlier.
        std::locale::global(savedCppLocale);
        std::setlocale(LC_ALL, savedCLocale.c_str());
    }

private:
    std::string savedCLocale;
    std::locale savedCppLocale;
};

// Returns the text of a newly created buffer and lets go of the buffer. The text is copied first,
// because the buffer may be gone once the reference taken here is released; the caller must not
// use the pointer again.
std::string formatted(Tavrel::CharPointer<Tavrel::UTF8>* buffer)
{
    std::string const text = buffer->getData();
    buffer->incReferenceCount();
    buffer->releaseReference();
    return text;
}
} // namespace

//==================================================================================================
TEST_P(NumberTextUnderLocale, FormattingDoubles)
{
    struct Case
    {
        double value;
        char const* format;
        char const* expected;
    };
    // Zero is handled before the format is looked at: it gives "0" for either sign, and even the
    // literal text of "x=%i" is dropped. Otherwise the format must hold exactly one number
    // conversion. With an unsuitable one or with two, the default "%f" takes over, while a format
    // with no conversion at all is returned as plain text. For integer conversions the double is
    // cut towards zero, and 1e20 is held at the largest 64-bit value.
    Case const cases[] = {
        {0.0, "%f", "0"},
        {-0.0, "%f", "0"},
        {0.0, "%.3e", "0"},
        {0.0, "x=%i", "0"},
        {0.5, "%f", "0.500000"},
        {1.0 / 3.0, "%.4f", "0.3333"},
        {1234.56, "%.3e", "1.235e+03"},
        {-1234567.0, "%'.0f", "-1234567"}, // no grouping in the C locale
        {1e300, "%g", "1e+300"},
        {1.5, "value: %.1f dB", "value: 1.5 dB"},
        {1.5, "%.1f%%", "1.5%"},
        {1.5, "%Lf", "1.500000"}, // the double is never read as a long double
        {2.7, "%i", "2"},         // an integer conversion receives the truncated value
        {-2.7, "%d", "-2"},
        {1e20, "%i", "9223372036854775807"}, // saturated
        {0.5, "%s", "0.500000"},             // no number conversion: the default format
        {0.5, "%f %f", "0.500000"},          // two conversions: the default format
        {0.5, "plain", "plain"},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(formatted(CharPointerFactory<Tavrel::UTF8>::createFromNumber(c.value, c.format)), c.expected)
            << c.format;
        // The String constructor must give the same text as the factory.
        EXPECT_STREQ(Tavrel::String(c.value, c.format).getCharPointer(), c.expected) << c.format;
    }
    // The sign and any addition to the text of NaN differ between C libraries, so only "nan" is
    // looked for.
    std::string const nan =
        formatted(CharPointerFactory<Tavrel::UTF8>::createFromNumber(std::numeric_limits<double>::quiet_NaN(), "%f"));
    EXPECT_NE(nan.find("nan"), std::string::npos); // NaN is not equal to zero
    EXPECT_STREQ(Tavrel::String::valueOf(0.25f, "%.2f").getCharPointer(), "0.25");
}

TEST_P(NumberTextUnderLocale, FormattingIntegers)
{
    struct Case
    {
        long long value;
        char const* format;
        char const* expected;
    };
    // Values that fit in 32 bits are printed as 32-bit ones: -5 as "%u" gives 4294967296 - 5 =
    // 4294967291, and as "%x" eight digits, not sixteen. Larger ones keep all 64 bits. "%n" and
    // "%*i" would make printf expect a pointer or a second argument, so they fall back to the
    // default format. A doubled percent sign is literal text and does not count as a conversion,
    // so "%%%i" gives "%7".
    Case const cases[] = {
        {-5, "%i", "-5"},
        {0, "%i", "0"},
        {1LL << 40, "%i", "1099511627776"}, // all 64 bits, not the low 32
        {LLONG_MIN, "%i", "-9223372036854775808"},
        {-5, "%u", "4294967291"}, // as printf prints the 32-bit value
        {-5, "%x", "fffffffb"},
        {255, "%X", "FF"},
        {255, "%#o", "0377"},
        {42, "%5i|", "   42|"},
        {42, "%-5i|", "42   |"},
        {42, "%05i", "00042"},
        {1234567, "%'i", "1234567"},
        {65, "%c", "A"},
        {7, "%.2f", "7.00"},
        {7, "%li", "7"},
        {7, "%lld", "7"},
        {7, "%s", "7"}, // no number conversion: the default format
        {7, "%n", "7"},
        {7, "%*i", "7"},
        {7, "%i/%i", "7"},
        {7, "%%%i", "%7"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(formatted(CharPointerFactory<Tavrel::UTF8>::createFromNumber(c.value, c.format)), c.expected)
            << c.format;

    // A table of its own, so that the values have type unsigned long long in the call; ULLONG_MAX
    // would not fit the signed table.
    struct UnsignedCase
    {
        unsigned long long value;
        char const* format;
        char const* expected;
    };
    UnsignedCase const unsignedCases[] = {
        {4000000000ULL, "%u", "4000000000"}, {3000000000ULL, "%i", "-1294967296"}, // printf's int conversion of the 32-bit value
        {1ULL << 40, "%u", "1099511627776"}, {ULLONG_MAX, "%llu", "18446744073709551615"}, {5, "%x", "5"},
    };
    for (UnsignedCase const& c : unsignedCases)
        EXPECT_EQ(formatted(CharPointerFactory<Tavrel::UTF8>::createFromNumber(c.value, c.format)), c.expected)
            << c.format;

    // 4000000000 is above INT_MAX, so it must not pass through a signed int on its way to the
    // text.
    EXPECT_STREQ(Tavrel::String::valueOf(4000000000u, "%u").getCharPointer(), "4000000000");
    EXPECT_STREQ(Tavrel::String(-5, "%i").getCharPointer(), "-5");
    EXPECT_STREQ((Tavrel::String("v") + 12).getCharPointer(), "v12");
}

TEST_P(NumberTextUnderLocale, RecognisingNumbers)
{
    struct Case
    {
        char const* text;
        bool number;
    };
    // Space is allowed before the number but not after it, and the whole text must be used up.
    // Values out of range are refused: 1e999 overflows and 1e-999 vanishes to zero although its
    // digits are not zero. 0e-999 is a true zero and 4e-320 is still representable as a subnormal,
    // so both pass. "inf", "nan" and hexadecimal are refused although strtod would take them.
    Case const cases[] = {
        {"12", true},     {"-0.5", true},    {"1e3", true},      {" 12", true},       {"-1.5e3", true},
        {" 7", true},     {"+5", true},      {"1.", true},       {".5", true},        {"\t\n12", true},
        {"0e-999", true}, {"4e-320", true},  {"0.000", true},    {"1.7e308", true},   {"", false},
        {"12 ", false},   {"7 ", false},     {"12abc", false},   {"1x", false},       {".", false},
        {"1e999", false}, {"1e-999", false}, {"-1e-999", false}, {"0.5e-400", false}, {"1,5", false},
        {"inf", false},   {"nan", false},    {"0x10", false},    {"--1", false},      {"1e", false},
        {" ", false},     {"-", false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Conversion::isNumber(c.text), c.number) << '"' << c.text << '"';
    EXPECT_FALSE(Conversion::isNumber(nullptr));
}

TEST_P(NumberTextUnderLocale, ReadingNumbers)
{
    struct DoubleCase
    {
        char const* text;
        double value;
    };
    // Reading is more lenient than isNumber: it uses the longest numeric start and ignores the
    // rest, giving 0 if there is none. "1,5" stops at the comma and gives 1 even where the locale
    // uses a decimal comma. Overflow is held at the largest double of the same sign, and underflow
    // gives 0.
    DoubleCase const doubles[] = {{"3.7", 3.7},    {"12abc", 12.0},     {"abc", 0.0},       {"", 0.0},
                                  {"1,5", 1.0},    {" -2.5e1x", -25.0}, {"1e999", DBL_MAX}, {"-1e999", -DBL_MAX},
                                  {"1e-999", 0.0}, {"0.1", 0.1}};
    for (DoubleCase const& c : doubles)
    {
        EXPECT_EQ(Conversion::toNumber<double>(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(Tavrel::String(c.text).toDouble(), c.value) << '"' << c.text << '"';
    }

    struct IntCase
    {
        char const* text;
        int value;
    };
    // The fraction is cut off and results are held within the int range. 2147483648 is one too
    // many and gives INT_MAX. The 11-digit values would still fit 64 bits, the longest would not,
    // so both sizes of overflow are covered.
    IntCase const ints[] = {{"3.7", 3},
                            {"12abc", 12},
                            {"abc", 0},
                            {"", 0},
                            {"  -42", -42},
                            {"+7", 7},
                            {"1,000", 1},
                            {"2147483647", INT_MAX},
                            {"2147483648", INT_MAX},
                            {"-2147483649", INT_MIN},
                            {"99999999999", INT_MAX},
                            {"-99999999999", INT_MIN},
                            {"99999999999999999999999", INT_MAX},
                            {"-99999999999999999999999", INT_MIN}};
    for (IntCase const& c : ints)
    {
        EXPECT_EQ(Conversion::toNumber<int>(c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ(Tavrel::String(c.text).toInteger(), c.value) << '"' << c.text << '"';
    }

    struct PrefixCase
    {
        char const* text;
        int length;
        int value;
    };
    // The length limits how many characters are read: "1234" with 2 gives 12, and "-5" with 1
    // leaves a lone sign, which gives 0. A length beyond the end is harmless, since reading stops
    // at the terminator.
    PrefixCase const prefixes[] = {{"07x", 2, 7},    {"x7", 2, 0},    {"123", 0, 0},
                                   {"123", 99, 123}, {"1234", 2, 12}, {"-5", 1, 0}};
    for (PrefixCase const& c : prefixes)
        EXPECT_EQ(Conversion::toNumber<int>(c.text, c.length), c.value) << c.text << " / " << c.length;
    EXPECT_EQ(Conversion::toNumber<double>("2.50", 3), 2.5);
    // A null pointer reads as zero, like text without a number.
    EXPECT_EQ(Conversion::toNumber<int>(nullptr), 0);
    EXPECT_EQ(Conversion::toNumber<double>(nullptr), 0.0);
}

TEST_P(NumberTextUnderLocale, WrittenNumbersReadBack)
{
    for (double const value : {0.5, -1234.125, 3.0e-7, 6.02e23, 1.0 / 3.0})
    {
        // 17 significant digits are enough to identify any 64-bit IEEE double, so the value read
        // back can be compared exactly.
        Tavrel::String const text(value, "%.17g");
        EXPECT_TRUE(Conversion::isNumber(text.getCharPointer())) << text.getCharPointer();
        EXPECT_EQ(text.toDouble(), value) << text.getCharPointer();
    }
    // Includes both ends of the int range, which must come back without being clamped to a
    // neighbour.
    for (int const value : {0, -1, 42, INT_MAX, INT_MIN})
        EXPECT_EQ(Tavrel::String(value, "%i").toInteger(), value);
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberTextUnderLocale,
                         ::testing::Values(LocaleSetup::classic, LocaleSetup::cppComma, LocaleSetup::cComma,
                                           LocaleSetup::bothComma),
                         [](::testing::TestParamInfo<LocaleSetup> const& setup) {
                             // Gives each setup a readable suffix in the test name, such as
                             // FormattingDoubles/Classic. The suffixes must be unique and may hold
                             // only letters, digits and underscores.
                             switch (setup.param)
                             {
                                 case LocaleSetup::classic:
                                     return std::string("Classic");
                                 case LocaleSetup::cppComma:
                                     return std::string("CppDecimalComma");
                                 case LocaleSetup::cComma:
                                     return std::string("CDecimalComma");
                                 case LocaleSetup::bothComma:
                                     return std::string("CAndCppDecimalComma");
                             }
                             // Reached only by a value outside the enumerators; without it the
                             // lambda would have a path that returns nothing.
                             return std::string("Unknown");
                         });
