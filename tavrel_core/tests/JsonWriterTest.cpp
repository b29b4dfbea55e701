// Under test: JSONSerializer.

#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/json/JSONUtils.h"

#include "JsonTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Tavrel;
using TestSupport::array;
using TestSupport::bytesOf;
using TestSupport::object;
using TestSupport::rawText;

namespace
{
// Goes through bytesOf, so a null String from the serializer shows up as "<null>" in a failed
// comparison instead of being read through its pointer.
std::string written(Variant const& v)
{
    return bytesOf(JSONSerializer::serialize(v));
}
} // namespace

TEST(JsonWriter, ExactTexts)
{
    double const inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        char const* what;
        Variant value;
        std::string text;
    };
    std::vector<Case> const cases = {
        {"empty object", Variant(Variant::Type::Object), "{  }"},
        {"empty array", Variant(Variant::Type::Array), "[  ]"},
        {"ints and a bool", array({1, 2, true}), "[ 1, 2, true ]"},
        {"false", Variant(false), "false"},
        {"negative int", Variant(-5), "-5"},
        {"int limits", array({2147483647, -2147483647 - 1}), "[ 2147483647, -2147483648 ]"},
        {"double one", Variant(1.0), "1.000000"},
        {"double", Variant(2.5), "2.500000"},
        {"zero", Variant(0.0), "0"},
        {"negative zero", Variant(-0.0), "0"},
        {"negative double", Variant(-0.25), "-0.250000"},
        {"rounded to six decimals", Variant(0.1234567), "0.123457"},
        {"below the sixth decimal", Variant(1e-9), "0.000000"},
        {"large double", Variant(440.0), "440.000000"},
        {"NaN", Variant(std::numeric_limits<double>::quiet_NaN()), "0"},
        {"infinity", Variant(inf), "0"},
        {"negative infinity", Variant(-inf), "0"},
        {"null", Variant(), "null"},
        {"null string", Variant(String()), "null"},
        {"string", Variant("X"), "\"X\""},
        {"line feed", Variant("a\nb"), "\"a\\\\nb\""},
        {"carriage return", Variant("a\rb"), "\"a\\\\rb\""},
        {"quote", Variant("say \"hi\""), "\"say \\\"hi\\\"\""},
        {"backslash", Variant("C:\\dir"), "\"C:\\\\dir\""},
        {"backslash before n", Variant("a\\nb"), "\"a\\u005cnb\""},
        {"backslash before r", Variant("\\r"), "\"\\u005cr\""},
        {"backslash before line feed", Variant("\\\n"), "\"\\\\\\\\n\""},
        {"tab stays raw", Variant("a\tb"), "\"a\tb\""},
        {"UTF-8 stays raw", Variant("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"bytes stay raw", rawText("\xff\xe2"), "\"\xff\xe2\""},
        {"the example", object({{"Model", "X"}, {"Level", 0.25}}), "{ \"Model\" : \"X\", \"Level\" : 0.250000 }"},
        {"nesting", object({{"a", array({object({}), array({})})}, {"b", Variant()}}),
         "{ \"a\" : [ {  }, [  ] ], \"b\" : null }"},
        {"quote in a name", object({{"say \"x\"", 1}}), "{ \"say \"\"x\"\"\" : 1 }"},
        {"other names raw", object({{"a\\b\nc", 1}}), "{ \"a\\b\nc\" : 1 }"},
        {"empty and null names left out", object({{"a", 1}, {"", 2}, {"b", 3}}), "{ \"a\" : 1, \"b\" : 3 }"},
        {"only an empty name", object({{"", 2}}), "{  }"},
        {"unknown type code", Variant(static_cast<Variant::Type>(9)), "null"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(written(c.value), c.text) << c.what;

    // Counts the bytes of the example: 24 up to the end of "Level", 3 for the spaced colon, 8 for
    // 0.250000 and 2 for the closing space and brace give 37.
    EXPECT_EQ(written(object({{"Model", "X"}, {"Level", 0.25}})).size(), 37u);

    // Built by hand because object() makes a std::string from each name, which a null pointer does
    // not allow. The skipped member comes first, so the expected text also shows that it leaves no
    // separator behind.
    Variant withNullName(Variant::Type::Object);
    withNullName.objectValue().set(String(), Variant(1));
    withNullName.objectValue().set(String("k"), Variant(2));
    EXPECT_EQ(written(withNullName), "{ \"k\" : 2 }");
}

TEST(JsonWriter, ObjectAndArrayEntryPointsWriteTheSameText)
{
    // Each typed entry point is held against the general one, whose exact texts are pinned in the
    // table above.
    Variant const o = object({{"a", array({1.5})}});
    EXPECT_EQ(bytesOf(JSONSerializer::serializeJSONObject(o)), written(o));
    Variant const a = array({"x", 2});
    EXPECT_EQ(bytesOf(JSONSerializer::serializeJSONArray(a)), written(a));
}

TEST(JsonWriter, DoublesAreWrittenAsTheNumberTextOfTheLibrary)
{
    // Doubles must read exactly as String(value, "%f") writes them (C locale, six decimals).
    std::mt19937_64 random(20240611);
    // Edge values first: the largest double has 309 digits before the point, so its text is 316
    // characters long, or 317 with a minus sign. The small ones lie near half a unit of the sixth
    // decimal, where rounding decides the last digit.
    std::vector<double> values = {std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::denorm_min(),
                                  0.0000005,
                                  0.0000015,
                                  0.0000025,
                                  1e15 + 0.5,
                                  123456789.0000005,
                                  9.999999e-7,
                                  5e-7};
    // Scales run from 1e-12, where all six decimals are zero, up to 1e40. The fixed seed repeats
    // the same sequence with the same standard library, so a failure can be reproduced.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 40);
    for (int i = 0; i < 5000; ++i)
        values.push_back(unit(random) * std::pow(10.0, exponent(random)));
    for (double v : values)
    {
        // A new string for each value, so that only this value's text is compared.
        std::string out;
        JSONSerializer::appendDouble(v, out);
        EXPECT_EQ(out, String(v, "%f").toStdString()) << v;
    }
}

TEST(JsonWriter, DoublesIgnoreTheLocale)
{
    // With a null name setlocale only reports the current setting. Its result is copied at once,
    // since a later call may overwrite that storage.
    char const* const previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string const saved = previous != nullptr ? previous : "C";
    // A failed setlocale changes nothing, so skipping here needs no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";
    // The text is made while the comma locale is in force and compared only after the old one is
    // back.
    std::string const text = written(array({0.5, -1.25}));
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "[ 0.500000, -1.250000 ]");
}

TEST(JsonUtils, EscapeAndEscapeMemberName)
{
    struct Case
    {
        char const* in;
        char const* value;
        char const* name;
    };
    Case const cases[] = {
        {"plain", "plain", "plain"}, {"a\nb", "a\\\\nb", "a\nb"},      {"\r\n", "\\\\r\\\\n", "\r\n"},
        {"\\", "\\\\", "\\"},        {"\\n", "\\u005cn", "\\n"},       {"\\\\n", "\\\\\\u005cn", "\\\\n"},
        {"\"", "\\\"", "\"\""},      {"\"\"", "\\\"\\\"", "\"\"\"\""}, {"\\u0041", "\\\\u0041", "\\u0041"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(bytesOf(JSONUtils::escape(String(c.in))), c.value) << c.in;
        EXPECT_EQ(bytesOf(JSONUtils::escapeMemberName(String(c.in))), c.name) << c.in;
    }
    String const plain("nothing to escape");
    // Comparing the buffers, not the texts, pins that a string with nothing to escape comes back
    // sharing its storage.
    EXPECT_EQ(JSONUtils::escape(plain).getBuffer(), plain.getBuffer());
    EXPECT_TRUE(JSONUtils::escape(String()).isNull());
}
