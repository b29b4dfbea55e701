// The conversions to and from the toolkit's string are templates over the toolkit type, so the
// core library needs no toolkit. This test instantiates them over a minimal stand-in with the
// same interface (fromUTF8 with a byte count, toRawUTF8, default construction as the empty
// string); the libraries that link the toolkit use juce::String itself.
#include <cstring>
#include <string>

namespace juce
{
class String
{
public:
    String() = default;
    static String fromUTF8(char const* bytes, int byteCount)
    {
        String s;
        s.text.assign(bytes, static_cast<std::size_t>(byteCount < 0 ? std::strlen(bytes) : byteCount));
        return s;
    }
    explicit String(char const* utf8) : text(utf8) {}
    char const* toRawUTF8() const { return text.c_str(); }
    bool isEmpty() const { return text.empty(); }
    std::string text;
};
} // namespace juce

#include "tavrel_core/text/String.h"

#include <gtest/gtest.h>

TEST(StringJuceConversion, ToTheToolkitString)
{
    Tavrel::String const text("h\xC3\xA9llo");
    juce::String const converted = text.toJuceString();
    EXPECT_EQ(converted.text, "h\xC3\xA9llo");
    EXPECT_EQ(Tavrel::juce_ext::toJuceString(text).text, "h\xC3\xA9llo");
    EXPECT_TRUE(Tavrel::String().toJuceString().isEmpty());
    EXPECT_TRUE(Tavrel::juce_ext::toJuceString(Tavrel::String::null).isEmpty());
    EXPECT_TRUE(Tavrel::String::empty.toJuceString().isEmpty());
}

TEST(StringJuceConversion, FromTheToolkitString)
{
    juce::String const toolkit("\xE2\x82\xAC"
                               "5");
    Tavrel::String const converted(toolkit);
    EXPECT_STREQ(converted.getCharPointer(), "\xE2\x82\xAC"
                                             "5");
    EXPECT_EQ(converted.getLength(), 2);

    Tavrel::String const fromEmpty(juce::String{});
    EXPECT_FALSE(fromEmpty.isNull()); // an empty toolkit string gives the empty string
    EXPECT_TRUE(fromEmpty.isEmpty());
    EXPECT_FALSE(Tavrel::juce_ext::fromJuceString(juce::String{}).isNull());
    EXPECT_STREQ(Tavrel::juce_ext::fromJuceString(juce::String("x")).getCharPointer(), "x");

    juce::String const malformed("\x80");
    EXPECT_STREQ(Tavrel::String(malformed).getCharPointer(), "\xC2\x80"); // encoded as any outside text
}
