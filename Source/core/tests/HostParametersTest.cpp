// Under test: SarvikAudioApplicationDefinitions.
// The host parameter vocabulary: all 992 names and defaults, the slot-block arithmetic in both
// directions, and the metadata keys with their registration order and defaults.

#include "Source/core/SarvikAudioApplicationDefinitions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
using Parameter = SarvikAudioApplicationDefinitions::Parameter;
using Metadata = SarvikAudioApplicationDefinitions::Metadata;

// The table rows: a first index, a count, the name of entry j (0-based) and the default.
struct Row
{
    int first;
    int count;
    // Gets the offset within the row, not the host index, so the same function works wherever the
    // block starts.
    std::string (*name)(int);
    float defaultValue;
};

// Twelve parameters per slot, both numbers counted from 1: j = 13 gives "SBX2 P2".
std::string sbx(int j)
{
    return "SBX" + std::to_string(j / 12 + 1) + " P" + std::to_string(j % 12 + 1);
}
// A single slot, so the number simply runs through, from P1 to P48 for j = 47.
std::string amp(int j)
{
    return "AMP P" + std::to_string(j + 1);
}
std::string efx(int j)
{
    return "EFX" + std::to_string(j / 12 + 1) + " P" + std::to_string(j % 12 + 1);
}
// The extension adds 40 parameters per slot and starts again at P1: j = 319 gives "EXT1 SBX8 P40",
// host index 264 + 319 = 583.
std::string extSbx(int j)
{
    return "EXT1 SBX" + std::to_string(j / 40 + 1) + " P" + std::to_string(j % 40 + 1);
}
// P1 here is the amplifier's module parameter 48, the first one that does not fit into its main
// block.
std::string extAmp(int j)
{
    return "EXT1 AMP P" + std::to_string(j + 1);
}
// Same 40 per slot as the stompbox extension: j = 40 gives "EXT1 EFX2 P1", host index 672.
std::string extEfx(int j)
{
    return "EXT1 EFX" + std::to_string(j / 40 + 1) + " P" + std::to_string(j % 40 + 1);
}
} // namespace

// Lays out names and defaults from the block rules, then compares them with the definitions. The
// table has to cover each index from 0 to 991 exactly once, so overlapping or missing blocks fail
// as well as wrong names.
TEST(HostParameters, NamesAndDefaultsFollowTheTable)
{
    std::vector<std::string> names(Parameter::count);
    // -1 is not a default used in the table, and an empty name marks an index that is still free.
    std::vector<float> defaults(Parameter::count, -1.0f);
    auto put = [&](int index, std::string const& name, float value) {
        // Inside the lambda a failed assertion leaves only the lambda: the first entry stays and
        // the table goes on filling.
        ASSERT_TRUE(names[static_cast<std::size_t>(index)].empty()) << "index " << index << " listed twice";
        names[static_cast<std::size_t>(index)] = name;
        defaults[static_cast<std::size_t>(index)] = value;
    };
    char const* const fixedHead[] = {"UNUSED",           "Noise Gate Threshold", "Stomps Status",
                                     "Amplifier Status", "Cabinet Status",       "Effects Status"};
    float const fixedHeadDefaults[] = {0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
        put(i, fixedHead[i], fixedHeadDefaults[i]);
    // The main blocks fill 6 to 245 and the extension blocks 264 to 951; the gap from 246 to 263
    // belongs to the cabinet controls and the two levels below.
    for (Row r : {Row{6, 96, sbx, 0.0f}, Row{102, 48, amp, 0.0f}, Row{150, 96, efx, 0.0f}, Row{264, 320, extSbx, 0.0f},
                  Row{584, 48, extAmp, 0.0f}, Row{632, 320, extEfx, 0.0f}})
        for (int j = 0; j < r.count; ++j)
            put(r.first + j, r.name(j), r.defaultValue);
    char const* const cabControls[] = {"Mic X Position", "Mic Y Position", "Mic Z Position", "Mic Angle", "HPF", "LPF",
                                       "Phase",          "Level"};
    float const cabDefaults[] = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f};
    // Eight controls per cabinet, from 246 and from 254: "Cab2 Level" is 246 + 8 + 7 = 261.
    for (int cab = 0; cab < 2; ++cab)
        for (int j = 0; j < 8; ++j)
            put(246 + 8 * cab + j, "Cab" + std::to_string(cab + 1) + " " + cabControls[j], cabDefaults[j]);
    put(262, "Cabs Balance", 0.0f);
    put(263, "Output Level", 0.5f);
    // The remaining fixed parameters follow the extension blocks, away from the first cabinet
    // controls.
    put(952, "Cab1 Room", 0.0f);
    put(953, "Cab2 Room", 0.0f);
    put(954, "Cab1 Panning", 0.0f);
    put(955, "Cab2 Panning", 1.0f);
    float const peakFreq[] = {0.495f, 0.55f, 0.335f};
    for (int cab = 0; cab < 2; ++cab)
        for (int b = 0; b < 3; ++b)
        {
            std::string const prefix = "Cab" + std::to_string(cab + 1) + " Peak ";
            // Nine indices per cabinet, grouped by kind and then by band: "Cab2 Peak Gain 3" is
            // 959 + 9 + 2 = 970. The statuses are kept apart, three per cabinet from 975.
            put(956 + 9 * cab + b, prefix + "Freq " + std::to_string(b + 1), peakFreq[b]);
            put(959 + 9 * cab + b, prefix + "Gain " + std::to_string(b + 1), 0.5f);
            put(962 + 9 * cab + b, prefix + "BW " + std::to_string(b + 1), 0.195f);
            put(975 + 3 * cab + b, prefix + "Status " + std::to_string(b + 1), 1.0f);
        }
    put(974, "Cabs Processing Mode", 0.0f);
    put(981, "GEQ Status", 1.0f);
    for (int b = 0; b < 9; ++b)
        put(982 + b, "GEQ Gain " + std::to_string(b + 1), 0.5f);
    put(991, "GEQ Level", 0.5f);

    std::set<std::string> unique;
    for (int i = 0; i < Parameter::count; ++i)
    {
        ASSERT_FALSE(names[static_cast<std::size_t>(i)].empty()) << "index " << i << " missing from the table";
        EXPECT_EQ(Parameter::getName(i), names[static_cast<std::size_t>(i)]) << i;
        // Exact comparison: a default has to be the same float as in the table, not merely close
        // to it.
        EXPECT_EQ(Parameter::getDefaultValue(i), defaults[static_cast<std::size_t>(i)]) << i;
        unique.insert(Parameter::getName(i));
    }
    // Names are the hosts' identifiers: all distinct.
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(Parameter::count));
    // Indices just outside the range give an empty name.
    EXPECT_EQ(Parameter::getName(-1), "");
    EXPECT_EQ(Parameter::getName(992), "");
    // Last entries of two extension blocks, written out so that they do not rest on the name
    // functions above.
    EXPECT_EQ(Parameter::getName(583), "EXT1 SBX8 P40");
    EXPECT_EQ(Parameter::getName(631), "EXT1 AMP P48");
}

// Checks fixed pairs at the block edges first, then the two directions against each other over the
// whole range.
TEST(HostParameters, SlotBlocksMapBothWays)
{
    struct Forward
    {
        int slot, module, index;
    };
    // In slot 0, offsets 0 to 11 start at index 6, 12 to 51 continue at 264, and 52 is past the
    // quota and gives -1. Slot 7, offset 51 is 264 + 7 × 40 + 39 = 583. Slot 9 has no parameters
    // at all, so even its offset 0 gives -1.
    for (Forward f :
         {Forward{0, 0, 6}, Forward{0, 11, 17}, Forward{0, 12, 264}, Forward{7, 51, 583}, Forward{0, 52, -1},
          Forward{8, 47, 149}, Forward{8, 48, 584}, Forward{8, 95, 631}, Forward{8, 96, -1}, Forward{10, 0, 150},
          Forward{17, 11, 245}, Forward{10, 12, 632}, Forward{17, 51, 951}, Forward{9, 0, -1}, Forward{18, 0, -1},
          Forward{-1, 0, -1}, Forward{0, -1, -1}})
        EXPECT_EQ(Parameter::from(f.slot, f.module), f.index) << f.slot << "/" << f.module;

    struct Backward
    {
        int index, slot, offset;
    };
    // Fixed parameters and indices out of range answer -1 for both slot and offset. Index 631 is
    // the 48th of the amplifier's extension, hence offset 48 + 47 = 95.
    for (Backward b : {Backward{262, -1, -1}, Backward{263, -1, -1}, Backward{952, -1, -1}, Backward{5, -1, -1},
                       Backward{245, 17, 11}, Backward{264, 0, 12}, Backward{631, 8, 95}, Backward{6, 0, 0},
                       Backward{101, 7, 11}, Backward{102, 8, 0}, Backward{-3, -1, -1}, Backward{992, -1, -1}})
    {
        EXPECT_EQ(Parameter::getSlot(b.index), b.slot) << b.index;
        EXPECT_EQ(Parameter::getOffsetInSlot(b.index), b.offset) << b.index;
    }

    // Every index of a slot block round-trips; every module parameter within a slot's quota has its
    // own host index.
    int blockIndices = 0;
    for (int i = 0; i < Parameter::count; ++i)
    {
        int const slot = Parameter::getSlot(i);
        if (slot < 0)
            continue;
        ++blockIndices;
        EXPECT_EQ(Parameter::from(slot, Parameter::getOffsetInSlot(i)), i) << i;
    }
    // Eight stompbox slots of 12 + 40, the amplifier's 48 + 48 and eight effect slots of 12 + 40
    // make 928, which leaves 64 of the 992 indices for the fixed parameters.
    EXPECT_EQ(blockIndices, 8 * 52 + 96 + 8 * 52);
    // insert reports false for an index already in the set, so two module parameters sharing a
    // host index fail here.
    std::set<int> seen;
    for (int s = 0; s < Sarvik::Slot::count; ++s)
        for (int m = 0; m < Parameter::getQuota(s); ++m)
            EXPECT_TRUE(seen.insert(Parameter::from(s, m)).second) << s << "/" << m;
    // With a quota of 0 the loop above never runs for the cabinet slot, so the quota is checked on
    // its own.
    EXPECT_EQ(Parameter::getQuota(Sarvik::Slot::Cabinet), 0);
}

TEST(HostParameters, MetadataKeysAndDefaults)
{
    char const* const* keys = Metadata::getPresetScopedKeys();
    // The first keys are the slot names in slot order, which lets a slot number serve directly as
    // a key index. Their null defaults mean an empty slot.
    for (int s = 0; s < Sarvik::Slot::count; ++s)
    {
        EXPECT_STREQ(keys[s], Sarvik::Slot::getName(s));
        EXPECT_TRUE(Metadata::getPresetScopedDefault(s).isNull());
    }
    // Keys and defaults are looked up by the same index, so a key inserted in the middle shifts
    // both; these positions pin the order down.
    EXPECT_STREQ(keys[18], "Cab1Model");
    EXPECT_STREQ(keys[30], "Routing");
    EXPECT_STREQ(keys[31], "Preset BPM");
    EXPECT_STREQ(keys[34], "ExchangeSourceData");
    EXPECT_EQ(Metadata::getPresetScopedDefault(30), Tavrel::Variant(Tavrel::String("MONO/STEREO")));
    EXPECT_EQ(Metadata::getPresetScopedDefault(31), Tavrel::Variant(120));
    EXPECT_EQ(Metadata::getPresetScopedDefault(22), Tavrel::Variant(Tavrel::String("Cab1TypeInternal")));
    EXPECT_EQ(Metadata::getPresetScopedDefault(23), Tavrel::Variant(Tavrel::String("Cab1TypeInternal")));
    for (int i = 24; i <= 29; ++i)
        EXPECT_EQ(Metadata::getPresetScopedDefault(i), Tavrel::Variant(false)) << keys[i];
    // Copies the keys into strings, so they are compared by text and not by pointer.
    std::set<std::string> unique(keys, keys + Metadata::presetScopedCount);
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(Metadata::presetScopedCount));

    char const* const* session = Metadata::Session::getKeys();
    struct Expected
    {
        char const* key;
        Tavrel::Variant value;
    };
    // Listed in registration order, since the loop matches entry i with key i. An empty Variant
    // stands for a key without a default.
    std::vector<Expected> const expected = {{"InputLevel", Tavrel::Variant(0.5)},
                                            {"TunerSensitivity", Tavrel::Variant(0.5)},
                                            {"TunerMiniVisibility", Tavrel::Variant(false)},
                                            {"MetronomeStatus", Tavrel::Variant(false)},
                                            {"MetronomeSignature", Tavrel::Variant(Tavrel::String("4/4"))},
                                            {"MetronomeLevel", Tavrel::Variant(1)},
                                            {"MetronomeMeterVisibility", Tavrel::Variant(false)},
                                            {"GUIScalingFactor", Tavrel::Variant(0.75)},
                                            {"RoutingLocked", Tavrel::Variant()},
                                            {"TransposerAlgorithm", Tavrel::Variant(Tavrel::String("Brantle LQ / LL"))},
                                            {"TransposerShift", Tavrel::Variant(0.5)},
                                            {"TransposerSemitoneMode", Tavrel::Variant(true)},
                                            {"TransposerPosition", Tavrel::Variant(false)},
                                            {"LooperProjectFilePath", Tavrel::Variant()},
                                            {"TempoLocked", Tavrel::Variant()},
                                            {"ActiveView", Tavrel::Variant(Tavrel::String("Amp"))}};
    // The loop below runs to the session count and indexes this list, so the sizes have to agree
    // first.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(Metadata::Session::count));
    for (int i = 0; i < Metadata::Session::count; ++i)
    {
        EXPECT_STREQ(session[i], expected[static_cast<std::size_t>(i)].key);
        Tavrel::Variant const value = Metadata::Session::getDefault(i);
        // Two nulls are accepted explicitly, so the result does not depend on how Variant compares
        // them.
        EXPECT_TRUE(value == expected[static_cast<std::size_t>(i)].value
                    || (value.isNull() && expected[static_cast<std::size_t>(i)].value.isNull()))
            << session[i];
    }
}
