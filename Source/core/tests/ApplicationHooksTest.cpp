// Under test: SarvikApplicationHooks.

#include "Source/core/SarvikApplicationHooks.h"
#include "Source/core/SarvikAudioProcessor.h"
#include "models/utilities/Metronome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using Hooks = SarvikApplicationHooks;
using Tavrel::Variant;

// Routing text must match in full and in case: "MONO/STEREO" gives 1 and "STEREO" gives 2, while
// lower case, empty text or a trailing space all fall back to mode 0.
TEST(ApplicationHooks, RoutingTextGivesTheRoutingMode)
{
    struct Case
    {
        char const* text;
        int mode;
    };
    for (Case c : {Case{"MONO", 0}, Case{"MONO/STEREO", 1}, Case{"STEREO", 2}, Case{"mono", 0}, Case{"stereo", 0},
                   Case{"", 0}, Case{"MONO/STEREO ", 0}})
        EXPECT_EQ(Hooks::routingModeFromText(c.text), c.mode) << '"' << c.text << '"';
    // Neither reader converts between kinds: a number read as text is empty, and the text "0.5"
    // read as a float is 0, not a half. Integers do widen, so 3 reads as 3.0.
    EXPECT_EQ(Hooks::textOf(Variant(3)).toStdString(), "");
    EXPECT_EQ(Hooks::floatOf(Variant("0.5")), 0.0f);
    EXPECT_EQ(Hooks::floatOf(Variant(0.25)), 0.25f);
    EXPECT_EQ(Hooks::floatOf(Variant(3)), 3.0f);
}

// Both controls are linear in decibels. The output values fit 48 dB × (value − 0.5), so 0 gives
// −24 dB or 0.0631 and 1 gives +24 dB or 15.85. The input values fit twice a ±12 dB range, so 0
// gives 2 × 0.2512 = 0.502.
TEST(ApplicationHooks, GainsAndTempoFromTheirValues)
{
    struct Case
    {
        float value;
        float output;
        float input;
    };
    for (Case c : {Case{0.0f, 0.0631f, 0.502f}, Case{0.5f, 1.0f, 2.0f}, Case{1.0f, 15.85f, 7.96f}})
    {
        // The tolerance is a thousandth of the expected gain because the table's figures are
        // rounded; a fixed tolerance would be too strict at 15.85 or too loose at 0.0631.
        EXPECT_NEAR(Hooks::outputGainFromValue(c.value), c.output, c.output * 1e-3f) << c.value;
        EXPECT_NEAR(Hooks::inputGainFromValue(c.value), c.input, c.input * 1e-3f) << c.value;
    }
    // The tempo is held between 2 and 960. Text and NaN end at the lower bound; NaN needs its own
    // row because it compares false with both bounds and could slip through a plain clamp.
    EXPECT_EQ(Hooks::standaloneTempoFrom(Variant(1000)), 960.0);
    EXPECT_EQ(Hooks::standaloneTempoFrom(Variant(0)), 2.0);
    EXPECT_EQ(Hooks::standaloneTempoFrom(Variant(97.5)), 97.5);
    EXPECT_EQ(Hooks::standaloneTempoFrom(Variant("120")), 2.0);
    EXPECT_EQ(Hooks::standaloneTempoFrom(Variant(std::numeric_limits<double>::quiet_NaN())), 2.0);
}

TEST(ApplicationHooks, PresetMetadataVetoes)
{
    SarvikTransparentCabinetSource cabinets;
    SarvikAudioProcessor chain(cabinets, 44100.0f);
    // A lock travels as a Variant: null means unlocked, and a value, here "STEREO" or 120, means
    // locked.
    Variant const none;
    Variant const locked("STEREO");
    struct Case
    {
        char const* key;
        Variant value;
        bool routingLocked;
        bool tempoLocked;
        char const* answer; // "OK" or the refusal
    };
    // Each lock stops its own key only, so Routing passes while the tempo is locked and the
    // reverse. Type checks differ by key: null clears a cabinet model or path but is refused for a
    // link flag, an unknown model name passes, and a key without a rule passes even with both
    // locks on.
    Case const cases[] = {
        {"Routing", Variant("MONO/STEREO"), true, false, "Routing locked"},
        {"Routing", Variant("MONO/STEREO"), false, true, "OK"},
        {"Routing", Variant(7), false, false, "OK"},
        {"Preset BPM", Variant(100), false, true, "Tempo locked"},
        {"Preset BPM", Variant("fast"), false, false, "PresetBPM metadata value must be a numeric value"},
        {"Preset BPM", Variant(99.5), true, false, "OK"},
        {"Cab1Model", Variant(3), false, false, "Cab1Model metadata value must be a string or null"},
        {"Cab2Model", Variant(true), false, false, "Cab2Model metadata value must be a string or null"},
        {"Cab1Model", Variant(), false, false, "OK"},
        {"Cab2Model", Variant("Unknown"), false, false, "OK"},
        {"Cab1IRPath", Variant("/nonexistent/ir.wav"), false, false, "File: /nonexistent/ir.wav does not exist"},
        {"Cab2IRPath", Variant(), false, false, "OK"},
        {"CabsLinkHPF", Variant(1), false, false, "CabsLinkHPF metadata value must be a boolean value"},
        {"CabsLinkLPF", Variant(0.5), false, false, "CabsLinkLPF metadata value must be a boolean value"},
        {"CabsLinkRoom", Variant(), false, false, "CabsLinkRoom metadata value must be a boolean value"},
        {"CabsLinkDistance", Variant(false), false, false, "OK"},
        {"Stompbox 1", Variant(5), true, true, "OK"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.key));
        Tavrel::Result const r = Hooks::checkPresetMetadata(c.key, c.value, c.routingLocked ? locked : none,
                                                            c.tempoLocked ? Variant(120) : none, chain);
        // A success must carry the message "OK" too, so the flag and the text are compared in
        // every row.
        bool const ok = std::string(c.answer) == "OK";
        EXPECT_EQ(r.wasOk(), ok);
        EXPECT_EQ(r.message.toStdString(), c.answer);
    }
}

TEST(ApplicationHooks, SessionMetadataVetoes)
{
    Tavrel::Metronome metronome("Metronome", 44100.0f);
    EXPECT_TRUE(Hooks::checkSessionMetadata("MetronomeSignature", Variant("3/4"), metronome).wasOk());
    EXPECT_TRUE(Hooks::checkSessionMetadata("MetronomeSignature", Variant("three"), metronome).failed());
    // A signature given as text has to parse, but a plain integer is let through.
    EXPECT_TRUE(Hooks::checkSessionMetadata("MetronomeSignature", Variant(3), metronome).wasOk());
    Tavrel::Result const level = Hooks::checkSessionMetadata("MetronomeLevel", Variant("loud"), metronome);
    EXPECT_TRUE(level.failed());
    EXPECT_EQ(level.message.toStdString(), "KO");
    // The veto looks at the type, not the range: 1.7 passes here and sanitizeSessionValue brings
    // it down to 1.0 in the next test.
    EXPECT_TRUE(Hooks::checkSessionMetadata("MetronomeLevel", Variant(1.7), metronome).wasOk());
    EXPECT_TRUE(Hooks::checkSessionMetadata("GUIScalingFactor", Variant("x"), metronome).wasOk());
}

TEST(ApplicationHooks, SessionValuesFromOutsideAreKeptWithinTheirRanges)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        char const* key;
        Variant value;
        double expected; // for numeric results
    };
    // A number out of range goes to the nearest bound, so a scaling factor of 100 becomes 2.0 and
    // 0 becomes 0.55. A value of the wrong type, or NaN, takes the key's default instead: 0.5 for
    // InputLevel, 0.75 for GUIScalingFactor.
    Case const cases[] = {
        {"InputLevel", Variant(7.5), 1.0},         {"InputLevel", Variant(-3), 0.0},
        {"InputLevel", Variant("loud"), 0.5},      {"InputLevel", Variant(nan), 0.5},
        {"GUIScalingFactor", Variant(100.0), 2.0}, {"GUIScalingFactor", Variant(0.0), 0.55},
        {"GUIScalingFactor", Variant(1.25), 1.25}, {"GUIScalingFactor", Variant(true), 0.75},
        {"MetronomeLevel", Variant(1.7), 1.0},     {"TunerSensitivity", Variant(-0.2), 0.0},
        {"TransposerShift", Variant(2), 1.0},      {"TempoLocked", Variant(5000), 960.0},
        {"TempoLocked", Variant(0.5), 2.0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.key);
        Variant const v = Hooks::sanitizeSessionValue(c.key, c.value);
        // This has to stop the test, since the next line reads the value as a number.
        ASSERT_TRUE(v.isNumeric());
        // The result may be held as an integer or as a double, so the matching accessor is chosen
        // first.
        EXPECT_DOUBLE_EQ(v.isInteger() ? v.intValue() : v.doubleValue(), c.expected);
    }
    // Null is a valid TempoLocked value and must not be turned into a tempo such as 2.
    EXPECT_TRUE(Hooks::sanitizeSessionValue("TempoLocked", Variant()).isNull());
    EXPECT_TRUE(Hooks::sanitizeSessionValue("TempoLocked", Variant("x")).isNull()); // its default
    EXPECT_EQ(Hooks::sanitizeSessionValue("ActiveView", Variant("Cab")).stringValue().toStdString(), "Cab");
}
