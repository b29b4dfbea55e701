#include "tavrel_audio/juce_ext/VST3ClassIds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ids = Tavrel::juce_ext::VST3ClassIds;

namespace
{
std::string hex(ids::Id const& id)
{
    std::string text;
    char byte[3];
    for (auto b : id)
    {
        std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned>(b));
        text += byte;
    }
    return text;
}
} // namespace

// The identifiers hosts store in their sessions: written out byte by byte from their parts
// ("VS", 'T' or 'E', "KVRX", "brevanti "; the fixed words, "VQRN", "KVRX").
TEST(VST3ClassIds, ThePluginsFourIdentifiers)
{
    struct Case
    {
        char const* what;
        ids::Id id;
        char const* expected;
    };
    Case const cases[] = {
        {"component", ids::componentId(false),
         "565354"
         "4B565258"
         "62726576616E746920"},
        {"controller", ids::controllerId(false),
         "565345"
         "4B565258"
         "62726576616E746920"},
        {"processor", ids::processorId(false),
         "0101ABAB"
         "ABCDEF01"
         "5651524E"
         "4B565258"},
        {"compatibility", ids::compatibilityId(false),
         "ABCDEF01"
         "C0DEF00D"
         "5651524E"
         "4B565258"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(hex(c.id), c.expected) << c.what;

        // Without an explicit layout, the one this platform's factory reports: the COM layout on
        // Windows only.
#if defined(_WIN32)
    EXPECT_EQ(hex(ids::componentId()), "4B545356"
                                       "5256"
                                       "6258"
                                       "726576616E746920");
#else
    EXPECT_EQ(hex(ids::componentId()), cases[0].expected);
    EXPECT_EQ(hex(ids::processorId()), cases[2].expected);
#endif
    // Usable where a constant is needed. (The name-based identifiers are constants too, but GCC's
    // undefined-behaviour instrumentation makes their name pointer's null check non-constant.)
    static_assert(ids::processorId(false)[0] == 0x01 && ids::compatibilityId(false)[4] == 0xC0, "constexpr");
}

TEST(VST3ClassIds, DerivationRules)
{
    struct Case
    {
        char const* what;
        ids::Id id;
        char const* expected;
    };
    std::uint32_t const abcd = ids::fourCharCode("AbCd");
    Case const cases[] = {
        // A name shorter than nine characters is padded with zero bytes; only A-Z are lowered.
        {"short name", ids::convertVST2PluginId(abcd, "Ab1-Z", ids::InterfaceType::component, false),
         "565354"
         "41624364"
         "6162312D7A00000000"},
        // Only the first nine characters count.
        {"long name", ids::convertVST2PluginId(abcd, "ABCDEFGHIJKLMNOP", ids::InterfaceType::controller, false),
         "565345"
         "41624364"
         "616263646566676869"},
        {"empty name", ids::convertVST2PluginId(abcd, "", ids::InterfaceType::component, false),
         "565354"
         "41624364"
         "000000000000000000"},
        // A VST2 plug-in had no other interfaces: no type letter.
        {"vst2 processor", ids::convertVST2PluginId(abcd, "x", ids::InterfaceType::processor, false),
         "565300"
         "41624364"
         "780000000000000000"},
        {"juce component", ids::convertJucePluginId(abcd, abcd, ids::InterfaceType::component, false),
         "ABCDEF01"
         "9182FAEB"
         "41624364"
         "41624364"},
        {"juce controller", ids::convertJucePluginId(abcd, abcd, ids::InterfaceType::controller, false),
         "ABCDEF01"
         "1234ABCD"
         "41624364"
         "41624364"},
        {"juce ara", ids::convertJucePluginId(abcd, abcd, ids::InterfaceType::ara, false),
         "ABCDEF01"
         "A1B2C3D4"
         "41624364"
         "41624364"},
        // COM layout: first word and the two following half-words little-endian.
        {"com vst2", ids::convertVST2PluginId(abcd, "Ab", ids::InterfaceType::component, true),
         "41545356"
         "4362"
         "6164"
         "6200000000000000"},
        {"com processor", ids::convertJucePluginId(abcd, abcd, ids::InterfaceType::processor, true),
         "ABAB0101"
         "CDAB"
         "01EF"
         "41624364"
         "41624364"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(hex(c.id), c.expected) << c.what;

    EXPECT_EQ(ids::fourCharCode("KVRX"), 0x4B565258u);
}
