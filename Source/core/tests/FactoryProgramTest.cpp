// Under test: SarvikFactoryPresets.

#include "Source/core/SarvikAudioApplicationDefinitions.h"
#include "Source/core/SarvikFactoryPresets.h"
#include "models/dynamics/SimpleCompressor.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using Definitions = SarvikAudioApplicationDefinitions;

namespace
{

// The preset is parsed on the first call and then shared by the tests as a function-local static.
// A parse error is therefore reported in whichever test asks first, not in each of them.
Program const& factoryProgram()
{
    static Program const program = [] {
        Variant json;
        Tavrel::Result const parsed = Tavrel::JSONParser::parse(
            SarvikFactoryPresets::default_program, std::strlen(SarvikFactoryPresets::default_program), json);
        EXPECT_TRUE(parsed.wasOk()) << parsed.message.toStdString();
        return Program::buildFromJSON(json);
    }();
    return program;
}

// A slot's module is stored in the metadata under the slot's key, as a program in its own right,
// so the same builder and accessors work on it.
Program slotProgram(char const* slot)
{
    return Program::buildFromJSON(factoryProgram().getMetadataValue(slot));
}

// One expected module parameter. Its position in the list is its index in the module's program, so
// the order of a list matters as much as its contents.
struct Listed
{
    char const* name;
    float value;
};

} // namespace

TEST(FactoryProgram, IsBalancedStartOfTheVelmoraBankWithAllHostParametersInIndexOrder)
{
    Program const& p = factoryProgram();
    EXPECT_EQ(p.getName().toStdString(), "Balanced Start");
    EXPECT_TRUE(p.getModel().isEmpty());
    EXPECT_TRUE(p.getAuthor().isEmpty());
    EXPECT_FALSE(p.isReadOnly());
    EXPECT_TRUE(p.isCopyable());
    EXPECT_EQ(p.getBankName().toStdString(), "Velmora");
    EXPECT_EQ(p.getBankVersion(), 300);
    // The count is asserted first so that the loop stays within the program's parameters. The
    // order it then proves is what lets the other tests read a value by its host index.
    ASSERT_EQ(p.getNumParameters(), Definitions::Parameter::count);
    for (int i = 0; i < Definitions::Parameter::count; ++i)
        ASSERT_EQ(p.getParameterName(i).toStdString(), Definitions::Parameter::getName(i)) << i;
}

// Covers the host parameters that belong to no slot. One that is not in the map must sit at its
// default, so a changed preset value needs a changed entry here.
TEST(FactoryProgram, FixedParametersDifferFromTheirDefaultsOnlyWhereListed)
{
    std::map<std::string, float> const listed = {
        {"Noise Gate Threshold", 0.175781f},
        {"Cab1 Mic X Position", 0.386905f},
        {"Cab1 Mic Y Position", 0.49881f},
        {"Cab1 Mic Angle", 0.024f},
        {"Cab1 HPF", 0.136f},
        {"Cab1 LPF", 0.376f},
        {"Cab1 Level", 0.488f},
        {"Cab2 Mic X Position", 0.391667f},
        {"Cab2 Mic Y Position", 0.513095f},
        {"Cab2 HPF", 0.216f},
        {"Cab2 LPF", 0.376f},
        {"Cab2 Level", 0.496f},
        {"Cab2 Peak Freq 3", 0.34f},
        {"Cabs Balance", 0.175757f},
        {"GEQ Gain 1", 0.415751f},
        {"GEQ Gain 2", 0.489011f},
        {"GEQ Gain 3", 0.478022f},
        {"GEQ Gain 4", 0.5f},
        {"GEQ Gain 5", 0.5f},
        {"GEQ Gain 6", 0.5f},
        {"GEQ Gain 7", 0.467033f},
        {"GEQ Gain 8", 0.419414f},
        {"GEQ Gain 9", 0.5f},
    };
    Program const& p = factoryProgram();
    int found = 0;
    for (int i = 0; i < Definitions::Parameter::count; ++i)
    {
        // Slot parameters are left to the slot test, which compares them with the modules.
        if (Definitions::Parameter::getSlot(i) >= 0)
            continue;
        std::string const name = Definitions::Parameter::getName(i);
        auto const entry = listed.find(name);
        float const expected = entry != listed.end() ? entry->second : Definitions::Parameter::getDefaultValue(i);
        // Counts the map entries that were met. A misspelt name would never be found and its
        // parameter would be held to the default, so the total after the loop has to equal the
        // size of the map.
        found += entry != listed.end();
        EXPECT_NEAR(p.getParameterValue(i), expected, 1e-6f) << name;
    }
    EXPECT_EQ(found, static_cast<int>(listed.size()));
}

// A module's values exist twice in the preset, once in the module's own program and once in the
// host parameters of its slot. The whole module program is checked for each slot, the host copy
// fully for the first compressor and by samples for the amplifier and the delay.
TEST(FactoryProgram, SlotsHoldTheirModulesAndTheHostSlotParametersCarryTheirValues)
{
    // The key finds the module in the metadata, while the slot number finds its host parameters. A
    // null modelMetadata means that the module must have no string under "Model".
    struct Slot
    {
        char const* key;
        int slot;
        char const* model;
        char const* modelMetadata;
        std::vector<Listed> values;
    };
    // Slot numbers are not consecutive: stompboxes start at 0, the amplifier is 8 and effects
    // start at 10. "Effect 2" is therefore slot 11.
    std::vector<Slot> const slots = {
        {"Stompbox 1",
         0,
         "Comp",
         nullptr,
         {{"Status", 0}, {"Threshold", 0.420953f}, {"Ratio", 0.58f}, {"Makeup Gain", 0.5f}}},
        {"Stompbox 2", 1, "Scream", nullptr, {{"Status", 0}, {"Drive", 1}, {"Tone", 0.156f}, {"Level", 0.86f}}},
        {"Stompbox 3",
         2,
         "King",
         nullptr,
         {{"Status A", 0},
          {"Gain A", 0.34f},
          {"Tone A", 0.69f},
          {"Presence A", 0},
          {"Volume A", 0.87f},
          {"Switch 1 A", 0},
          {"Switch 2 A", 0},
          {"HiGain Mode A", 0},
          {"Status B", 0},
          {"Gain B", 0.5f},
          {"Tone B", 0.5f},
          {"Presence B", 0},
          {"Volume B", 0.5f},
          {"Switch 1 B", 0},
          {"Switch 2 B", 0},
          {"HiGain Mode B", 0}}},
        {"Stompbox 4", 3, "Rattus", nullptr, {{"Status", 0}, {"Distortion", 0.5f}, {"Filter", 0.5f}, {"Volume", 0.5f}}},
        {"Stompbox 5",
         4,
         "Comp",
         nullptr,
         {{"Status", 1}, {"Threshold", 0.714286f}, {"Ratio", 0.5f}, {"Makeup Gain", 0.5f}}},
        {"Amplifier",
         8,
         "Brevanti Lumo Overdrive",
         nullptr,
         {{"Status", 1},         {"Channel", 0},     {"Brite", 1},      {"Boost", 1},         {"Drive", 0.652f},
          {"Overdrive", 0.596f}, {"Extra Boost", 1}, {"Bass", 0.564f},  {"Middle", 0.556f},   {"Treble", 0.492f},
          {"Volume1", 0.2f},     {"Volume2", 0.2f},  {"Depth", 0.396f}, {"Feedback", 0.492f}, {"Presence", 0.404f},
          {"Load Mix Lo", 1},    {"Load Mix Hi", 1}, {"Bias", 0.8f},    {"Bleed Level", 1},   {"Bleed Delay", 0.05f},
          {"Circuit", 0}}},
        {"Effect 1",
         10,
         "Chorus",
         nullptr,
         {{"Status", 0},
          {"Voices", 0.448f},
          {"Waveform", 0.9f},
          {"Depth", 0.304f},
          {"Rate", 0.162f},
          {"Tempo", 0.268f},
          {"Diffusion", 0},
          {"Spread", 0.5f},
          {"Tremolo", 0},
          {"HPF Frequency", 0},
          {"LPF Frequency", 1},
          {"BPM Sync", 0},
          {"Dry", 0.712f},
          {"Wet", 0.668f}}},
        {"Effect 2",
         11,
         "Dual Delay",
         "Digital",
         {{"Status", 1},
          {"Mode", 1},
          {"Mix A", 0.164f},
          {"Delay Time A", 0.414f},
          {"Delay Tempo A", 0.495594f},
          {"Feedback A", 0.244f},
          {"Mix B", 0.164f},
          {"Delay Time B", 0.173f},
          {"Delay Tempo B", 0.42f},
          {"Feedback B", 0.292f},
          {"Pitch Mod Rate", 0.027755f},
          {"Pitch Mod Depth", 0.112f},
          {"HPF Frequency", 0},
          {"LPF Frequency", 1},
          {"Offset", 0},
          {"Pan A", 0},
          {"Pan B", 1},
          {"Bpm Sync", 1},
          {"Tail Spillover", 1}}},
        {"Effect 3",
         12,
         "Reverb",
         "Chamber",
         {{"Status", 1},
          {"Dry Level", 1},
          {"Wet Level", 0.172f},
          {"Pre Delay", 0},
          {"Time", 0.204f},
          {"Spread", 1},
          {"HPF Frequency", 0.16f},
          {"LPF Frequency", 1},
          {"Pre Modulation Rate", 0},
          {"Pre Modulation Depth", 0},
          {"Tail Spillover", 1}}},
    };

    Program const& p = factoryProgram();
    // Collects the slots that hold a module, so that the rest can be checked for zeros further
    // down.
    std::set<int> occupied;
    for (Slot const& s : slots)
    {
        SCOPED_TRACE(s.key);
        occupied.insert(s.slot);
        Program const module = slotProgram(s.key);
        EXPECT_EQ(module.getModel().toStdString(), s.model);
        EXPECT_EQ(module.getName().toStdString(), "Default");
        EXPECT_TRUE(module.getAuthor().isEmpty());
        EXPECT_TRUE(module.getBankName().isEmpty());
        EXPECT_EQ(module.getBankVersion(), 0);
        EXPECT_TRUE(module.isCopyable());
        // Has to stop the test on a mismatch, because the loop uses one index for both the
        // expected list and the module's parameters.
        ASSERT_EQ(module.getNumParameters(), static_cast<int>(s.values.size()));
        for (std::size_t i = 0; i < s.values.size(); ++i)
        {
            EXPECT_EQ(module.getParameterName(static_cast<int>(i)).toStdString(), s.values[i].name);
            EXPECT_NEAR(module.getParameterValue(static_cast<int>(i)), s.values[i].value, 1e-6f) << s.values[i].name;
        }
        // This is a metadata entry inside the module, separate from getModel() above: "Effect 3"
        // has the model "Reverb" and the entry "Chamber".
        Variant const& metadata = module.getMetadataValue("Model");
        if (s.modelMetadata != nullptr)
            EXPECT_EQ(metadata.stringValue().toStdString(), s.modelMetadata);
        else
            EXPECT_FALSE(metadata.isString());
    }

    // Host slot parameters: the compressor's attack and release are not in its module program; they
    // carry the model's defaults in the model's order.
    Tavrel::SimpleCompressor comp("Comp", 44100.0f);
    // The array below is written for exactly six parameters in this order; a model with another
    // count would shift the offsets.
    ASSERT_EQ(comp.getNumParameters(), 6);
    // The module program lists four values, the slot six. Offsets 3 and 4 come from the model
    // itself, which moves "Makeup Gain" from position 3 in the module to offset 5 in the slot.
    float const compValues[6] = {
        0.0f, 0.420953f, 0.58f, comp.getParameterDefaultValue(3), comp.getParameterDefaultValue(4), 0.5f};
    for (int m = 0; m < 6; ++m)
        EXPECT_NEAR(p.getParameterValue(Definitions::Parameter::from(0, m)), compValues[m], 1e-6f) << m;
    // The amplifier lists every parameter in order.
    EXPECT_NEAR(p.getParameterValue(Definitions::Parameter::from(8, 4)), 0.652f, 1e-6f);
    // Offset 19 is "Bleed Delay", the twentieth entry of the amplifier's list above.
    EXPECT_NEAR(p.getParameterValue(Definitions::Parameter::from(8, 19)), 0.05f, 1e-6f);
    // Offset 18 is the delay's "Tail Spillover". It lies past the 12 parameters of the slot's
    // first block, so this also reaches the extension block, at host index 632 + 40 + 6 = 678.
    EXPECT_NEAR(p.getParameterValue(Definitions::Parameter::from(11, 18)), 1.0f, 1e-6f);

    // Slots that hold no module: every slot parameter 0.
    for (int i = 0; i < Definitions::Parameter::count; ++i)
    {
        int const slot = Definitions::Parameter::getSlot(i);
        // Fixed parameters have a negative slot and are passed over. The comparison is exact
        // because an empty slot must hold a plain zero, not a value close to it.
        if (slot >= 0 && occupied.count(slot) == 0)
            ASSERT_EQ(p.getParameterValue(i), 0.0f) << Definitions::Parameter::getName(i);
    }
    // The other half of an empty slot: its metadata entry has to be null as well as its parameters
    // zero.
    for (char const* empty :
         {"Stompbox 6", "Stompbox 7", "Stompbox 8", "Effect 4", "Effect 5", "Effect 6", "Effect 7", "Effect 8"})
        EXPECT_TRUE(p.getMetadataValue(empty).isNull()) << empty;
}

TEST(FactoryProgram, PresetMetadata)
{
    Program const& p = factoryProgram();
    EXPECT_EQ(p.getMetadataValue("Routing").stringValue().toStdString(), "MONO/STEREO");
    Variant const& bpm = p.getMetadataValue("Preset BPM");
    // Asserted before reading, since the line below takes every value that is not an integer for a
    // double.
    ASSERT_TRUE(bpm.isNumeric());
    // Accepts the tempo as an integer or as a double, so the test does not depend on how the
    // number is stored.
    EXPECT_EQ(bpm.isInteger() ? bpm.intValue() : static_cast<int>(bpm.doubleValue()), 120);
    EXPECT_EQ(p.getMetadataValue("Cab1Model").stringValue().toStdString(), "4X12 LUMO 69V G12M - DYN 57");
    EXPECT_EQ(p.getMetadataValue("Cab2Model").stringValue().toStdString(), "4X12 LUMO 69V G12M - RIB 122");
    EXPECT_EQ(p.getMetadataValue("Cab1Type").stringValue().toStdString(), "Cab1TypeInternal");
    // Both cabinets carry the same type string, prefix included; the 2 appears only in the key.
    EXPECT_EQ(p.getMetadataValue("Cab2Type").stringValue().toStdString(), "Cab1TypeInternal");
    for (char const* none :
         {"Cab1IRPath", "Cab2IRPath", "Cabinet", "MIDI Bindings", "Metafields", "ExchangeSourceData"})
        EXPECT_TRUE(p.getMetadataValue(none).isNull()) << none;
    for (char const* link :
         {"CabsLinkDistance", "CabsLinkAngle", "CabsLinkHPF", "CabsLinkLPF", "CabsLinkLevel", "CabsLinkRoom"})
    {
        // The type is asserted first so that a null entry cannot pass for a stored false.
        ASSERT_TRUE(p.getMetadataValue(link).isBoolean()) << link;
        EXPECT_FALSE(p.getMetadataValue(link).boolValue()) << link;
    }
}

// Keeps the embedded text and the generator in step: editing either one alone makes this fail.
TEST(FactoryProgram, TheEmbeddedFileIsWhatTheGeneratorWrites)
{
    // The macro holds a command that popen runs through the shell, with its standard output
    // readable here.
    std::FILE* const tool = ::popen(SARVIK_FACTORY_PROGRAM_TOOL, "r");
    ASSERT_NE(tool, nullptr);
    std::string written;
    char chunk[4096];
    // fread returns 0 at the end of the output, which ends the loop. The chunk has no terminating
    // zero, so exactly n bytes are appended.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, tool)) > 0;)
        written.append(chunk, n);
    // pclose waits for the command and returns its exit status. Asserting it first reports a
    // failed run as such instead of as a text difference.
    ASSERT_EQ(::pclose(tool), 0);
    // Compares the raw text, so a change in spacing or member order counts as a difference too.
    EXPECT_EQ(written, std::string(SarvikFactoryPresets::default_program));
}

// Parses the embedded text again on its own and compares it with what the program built from it
// writes out, so a member lost or altered on the way through Program shows up.
TEST(FactoryProgram, WrittenBackItIsTheSameProgram)
{
    Variant read;
    ASSERT_TRUE(Tavrel::JSONParser::parse(SarvikFactoryPresets::default_program,
                                          std::strlen(SarvikFactoryPresets::default_program), read)
                    .wasOk());
    Variant writtenBack;
    factoryProgram().toJSON(writtenBack);
    // Comparing serialised text covers nested values of any depth at once, including the order of
    // their members.
    auto const text = [](Variant const& value) {
        std::string out;
        Tavrel::JSONSerializer::serializeTo(value, out);
        return out;
    };
    // Member by member; the metadata, kept by key, comes back in another order.
    Tavrel::NamedVariantSet const& readMembers = read.objectValue();
    Tavrel::NamedVariantSet const& writtenMembers = writtenBack.objectValue();
    // Equal sizes are needed before both sets are read with the same index.
    ASSERT_EQ(writtenMembers.size(), readMembers.size());
    std::map<std::string, std::string> readMetadata;
    std::map<std::string, std::string> writtenMetadata;
    for (int i = 0; i < readMembers.size(); ++i)
    {
        std::string const name = readMembers.getNameAt(i).toStdString();
        // Top-level members must keep their order; only the contents of "Metadata" may move.
        ASSERT_EQ(writtenMembers.getNameAt(i).toStdString(), name);
        if (name != "Metadata")
        {
            EXPECT_EQ(text(writtenMembers.getVariantAt(i)), text(readMembers.getVariantAt(i))) << name;
            continue;
        }
        // Sorted maps take the order out of the comparison. Each set is walked to its own size, so
        // a key that only one side has appears as a difference between the maps.
        Tavrel::NamedVariantSet const& r = readMembers.getVariantAt(i).objectValue();
        Tavrel::NamedVariantSet const& w = writtenMembers.getVariantAt(i).objectValue();
        for (int k = 0; k < r.size(); ++k)
            readMetadata[r.getNameAt(k).toStdString()] = text(r.getVariantAt(k));
        for (int k = 0; k < w.size(); ++k)
            writtenMetadata[w.getNameAt(k).toStdString()] = text(w.getVariantAt(k));
    }
    // Two empty maps would be equal as well, so the number of keys is fixed separately.
    EXPECT_EQ(readMetadata.size(), 35u);
    EXPECT_EQ(writtenMetadata, readMetadata);
    EXPECT_EQ(factoryProgram().getNumParameters(), Definitions::Parameter::count);
}
