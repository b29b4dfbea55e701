// Prints the factory program "Balanced Start" as JSON, one member or element a line (the one-entry
// objects of the parameter list stay on theirs): the 992 host parameters with
// their factory values, the preset-scoped metadata and, in the slots, the module programs. Slot
// host parameters carry each placed module's values in the model's own parameter order (the model's
// defaults where the module program lists no value); models that are not part of this build take
// the listed order.

#include "Source/core/SarvikAudioApplicationDefinitions.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/effects/DualDelay.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "models/pedals/TS7.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/json/JSONUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Tavrel::Program;
using Tavrel::String;
using Tavrel::Variant;
using Definitions = SarvikAudioApplicationDefinitions;

namespace
{

using Values = std::vector<std::pair<char const*, float>>;

// One placed module. The entry order in values matters: slotProgram numbers parameters by position
// in the list, and modelValues does the same for a model instantiate cannot build, so reordering
// entries can move values to other host parameters.
struct Module
{
    // Both the first argument of Parameter::from and the key of the slot's metadata. The table in
    // main skips 5, 6, 7 and 9; the host parameters of such slots stay at 0 and their metadata
    // keeps what registration gave it.
    int slot;
    char const* model;
    char const* modelMetadata; // the module's "Model" metadata, or null
    // For a model instantiate can build, a parameter left out here takes the model's default in
    // the host parameters and is absent from the stored slot program.
    Values values;
};

/** The parameter names and defaults of a model in its own order; empty for a model this build lacks. */
std::unique_ptr<Tavrel::ProgrammableComponent> instantiate(char const* model)
{
    // The sample rate passed below is only there to satisfy the constructors: modelValues reads
    // names and defaults from the component and processes no audio.
    String const name(model);
    if (name.equals("Comp"))
        return std::make_unique<Tavrel::SimpleCompressor>(name, 44100.0f);
    if (name.equals("Scream"))
        return std::make_unique<Tavrel::TS7>(name, 44100.0f);
    if (name.equals("King"))
        return std::make_unique<Tavrel::AnalogManKingOfToneDual>(name, 44100.0f);
    if (name.equals("Rattus"))
        return std::make_unique<Tavrel::ProcoRat>(name, 44100.0f);
    if (name.equals("Brevanti Lumo Overdrive"))
        return std::make_unique<Tavrel::BrevantiLumoOverdrive>(name, 44100.0f);
    if (name.equals("Dual Delay"))
        return std::make_unique<Tavrel::DualDelay>(name, 44100.0f);
    // A null result is a normal outcome, not an error: "Chorus" and "Reverb" in main's table end
    // here, and modelValues then works from their listed values alone.
    return nullptr;
}

// Ends the run with status 1. Since main writes to stdout only after the whole text is built, a
// failure leaves stdout empty rather than holding half a document.
[[noreturn]] void fail(char const* what, char const* detail)
{
    std::fprintf(stderr, "factory program: %s %s\n", what, detail);
    std::exit(1);
}

/** The module's values over the model's parameters (or the listed ones when the model is not in
    this build): what the slot's host parameters carry. */
Program modelValues(Module const& m)
{
    auto component = instantiate(m.model);
    // A built model decides the count, however few values are listed; otherwise the list does,
    // which makes 14 parameters for "Chorus".
    int const count = component ? component->getNumParameters() : static_cast<int>(m.values.size());
    Program program("Default", count, String(m.model), String());
    for (int i = 0; i < count; ++i)
    {
        // All parameters are registered before a value is set, because the loop below finds them
        // by name. The 0.0f given to an unbuilt model's parameters is a placeholder: their names
        // come from the same list, so that loop replaces each one.
        if (component)
            program.registerParameter(i, component->getParameterName(i), component->getParameterDefaultValue(i),
                                      Tavrel::Range<float>(0.0f, 1.0f));
        else
            program.registerParameter(i, String(m.values[static_cast<std::size_t>(i)].first), 0.0f,
                                      Tavrel::Range<float>(0.0f, 1.0f));
    }
    for (auto const& v : m.values)
    {
        // A listed name the built model does not know stops the run, so a misspelt or renamed
        // parameter cannot silently leave the default in place.
        if (program.getParameterIndex(String(v.first)) < 0)
            fail("no parameter", v.first);
        program.setParameterValue(String(v.first), v.second);
    }
    return program;
}

/** The module program stored in the slot: the listed parameters only, in the model's order. */
Program slotProgram(Module const& m)
{
    // The model is not consulted here, so the list itself has to be in the model's order. Each
    // listed value goes in as the registration default, with no separate setParameterValue call as
    // in modelValues.
    Program program("Default", static_cast<int>(m.values.size()), String(m.model), String());
    for (std::size_t i = 0; i < m.values.size(); ++i)
        program.registerParameter(static_cast<int>(i), String(m.values[i].first), m.values[i].second,
                                  Tavrel::Range<float>(0.0f, 1.0f));
    // The key is registered only for modules that name one, here "Digital" for the delay and
    // "Chamber" for the reverb; the other slot programs get no "Model" entry from this function.
    if (m.modelMetadata != nullptr)
        program.registerMetadata("Model", Variant(m.modelMetadata));
    program.setBankReference(String(), 0);
    return program;
}

/** A one-entry object whose value is neither an object nor an array: written on one line. */
bool isSingleEntry(Variant const& value)
{
    // The size test comes first, so that reading entry 0 below is valid.
    if (!value.isObject() || value.objectValue().size() != 1)
        return false;
    char const* const name = value.objectValue().getNameAt(0).getCharPointer();
    Variant const& only = value.objectValue().getVariantAt(0);
    // An entry without a name is refused, which sends its object to the general branch of
    // appendLaidOut; that branch skips the nameless member and writes {}. A nested object or array
    // is refused because it needs its own lines.
    return name != nullptr && *name != 0 && !only.isObject() && !only.isArray();
}

/** The value as the serializer writes it, objects and arrays laid out a member a line. */
void appendLaidOut(Variant const& value, int depth, std::string& out)
{
    // Indentation of the members, four spaces a level. The closing bracket uses append(inner, 4),
    // which for a std::string argument means "from position 4 on", so it lands one level further
    // out: at depth 1 members get 8 spaces and the bracket 4.
    std::string const inner(static_cast<std::size_t>(depth + 1) * 4, ' ');
    if (value.isObject() && !isSingleEntry(value))
    {
        Tavrel::NamedVariantSet const& members = value.objectValue();
        // Tracks whether a member has been written, which the loop index cannot tell once nameless
        // members are skipped. With i == 0 as the test, a skipped first member would leave a comma
        // straight after the brace.
        bool first = true;
        out += '{';
        for (int i = 0; i < members.size(); ++i)
        {
            char const* const name = members.getNameAt(i).getCharPointer();
            if (name == nullptr || *name == 0)
                continue; // no readable form, as in the serializer
            out.append(first ? "\n" : ",\n");
            first = false;
            out += inner;
            out += '"';
            // Only the name is escaped by this call; the quotes around it are added here by hand.
            Tavrel::JSONUtils::appendEscapedMemberName(name, std::strlen(name), out);
            out.append("\": ");
            appendLaidOut(members.getVariantAt(i), depth + 1, out);
        }
        // Still true when the object is empty or has only nameless members; the brace then closes
        // on the same line, giving {}.
        if (first)
            out += '}';
        else
            out.append("\n").append(inner, 4).append("}");
    }
    else if (value.isArray() && value.arrayValue().size() > 0)
    {
        Tavrel::Array<Variant> const& elements = value.arrayValue();
        out += '[';
        for (int i = 0; i < elements.size(); ++i)
        {
            // Array elements are not skipped, so the index is enough to place the commas here.
            // Empty arrays do not reach this branch and are written as [] further down.
            out.append(i == 0 ? "\n" : ",\n");
            out += inner;
            appendLaidOut(elements[i], depth + 1, out);
        }
        out.append("\n").append(inner, 4).append("]");
    }
    else if (isSingleEntry(value))
    {
        // isSingleEntry has already established that the name is non-null and non-empty and that
        // the value is no container, so strlen is valid and the serializer's output needs no
        // layout.
        char const* const name = value.objectValue().getNameAt(0).getCharPointer();
        out.append("{ \"");
        Tavrel::JSONUtils::appendEscapedMemberName(name, std::strlen(name), out);
        out.append("\": ");
        Tavrel::JSONSerializer::serializeTo(value.objectValue().getVariantAt(0), out);
        out.append(" }");
    }
    else if (value.isArray())
        out.append("[]");
    else
        Tavrel::JSONSerializer::serializeTo(value, out);
}

} // namespace

int main()
{
    // Values lie between 0 and 1, the range the parameters are registered with. A model may be
    // placed more than once: "Comp" fills slots 0 and 4 with a different threshold in each.
    std::vector<Module> const modules = {
        {0, "Comp", nullptr, {{"Status", 0}, {"Threshold", 0.420953f}, {"Ratio", 0.58f}, {"Makeup Gain", 0.5f}}},
        {1, "Scream", nullptr, {{"Status", 0}, {"Drive", 1}, {"Tone", 0.156f}, {"Level", 0.86f}}},
        {2,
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
        {3, "Rattus", nullptr, {{"Status", 0}, {"Distortion", 0.5f}, {"Filter", 0.5f}, {"Volume", 0.5f}}},
        {4, "Comp", nullptr, {{"Status", 1}, {"Threshold", 0.714286f}, {"Ratio", 0.5f}, {"Makeup Gain", 0.5f}}},
        {8, "Brevanti Lumo Overdrive", nullptr, {{"Status", 1},      {"Channel", 0},         {"Brite", 1},
                                                 {"Boost", 1},       {"Drive", 0.652f},      {"Overdrive", 0.596f},
                                                 {"Extra Boost", 1}, {"Bass", 0.564f},       {"Middle", 0.556f},
                                                 {"Treble", 0.492f}, {"Volume1", 0.2f},      {"Volume2", 0.2f},
                                                 {"Depth", 0.396f},  {"Feedback", 0.492f},   {"Presence", 0.404f},
                                                 {"Load Mix Lo", 1}, {"Load Mix Hi", 1},     {"Bias", 0.8f},
                                                 {"Bleed Level", 1}, {"Bleed Delay", 0.05f}, {"Circuit", 0}}},
        {10,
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
        {11,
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
        {12,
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

    // Host parameters outside the slots, matched by name. One that is not listed keeps its
    // getDefaultValue result. A slot parameter would have no effect here, since the slots are
    // zeroed after this list is applied.
    Values const fixed = {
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

    // Registration of parameters and metadata comes first, because everything after it sets values
    // on entries that already exist.
    Program program("Balanced Start", Definitions::Parameter::count, String(), String());
    for (int i = 0; i < Definitions::Parameter::count; ++i)
    {
        float const d = Definitions::Parameter::getDefaultValue(i);
        program.registerParameter(i, String(Definitions::Parameter::getName(i)), d, Tavrel::Range<float>(0.0f, 1.0f));
    }
    for (int i = 0; i < Definitions::Metadata::presetScopedCount; ++i)
        program.registerMetadata(Definitions::Metadata::getPresetScopedKeys()[i],
                                 Definitions::Metadata::getPresetScopedDefault(i));

    for (auto const& v : fixed)
    {
        // A name missing from the host's parameters ends the run, so this list has to follow any
        // renaming in the definitions.
        if (program.getParameterIndex(String(v.first)) < 0)
            fail("no host parameter", v.first);
        program.setParameterValue(String(v.first), v.second);
    }
    // Slot parameters: 0 unless a module fills them.
    for (int i = 0; i < Definitions::Parameter::count; ++i)
        if (Definitions::Parameter::getSlot(i) >= 0)
            program.setParameterValue(i, 0.0f);

    // Has to run after the zeroing above, which would otherwise wipe the module values. Each
    // module is recorded twice: as host parameter values and as a JSON program in the slot's
    // metadata.
    for (Module const& m : modules)
    {
        Program const module = modelValues(m);
        for (int p = 0; p < module.getNumParameters(); ++p)
        {
            // Maps a position within the module to a host parameter. "Chorus" in slot 10 uses its
            // listed order, so p = 1 is "Voices" and carries 0.448. A negative index means the
            // slot has no host parameter for that position, and the run stops instead of dropping
            // the value.
            int const index = Definitions::Parameter::from(m.slot, p);
            if (index < 0)
                fail("no host parameter for", m.model);
            program.setParameterValue(index, module.getParameterValue(p));
        }
        // Built from slotProgram, not from the module above, so defaults filled in from the model
        // reach the host parameters but not the stored program.
        Variant json;
        slotProgram(m).toJSON(json);
        program.setMetadataValue(Sarvik::Slot::getName(m.slot), json);
    }

    using M = Definitions::Metadata;
    // From here on, program-wide metadata replaces the defaults registered earlier.
    program.setMetadataValue(M::Routing, Variant(M::Value::RoutingMonoToStereo));
    program.setMetadataValue(M::PresetBPM, Variant(120));
    program.setMetadataValue(M::Cab1Model, Variant("4X12 LUMO 69V G12M - DYN 57"));
    program.setMetadataValue(M::Cab2Model, Variant("4X12 LUMO 69V G12M - RIB 122"));
    program.setMetadataValue(M::Cab1Type, Variant(M::Value::CabTypeInternal));
    program.setMetadataValue(M::Cab2Type, Variant(M::Value::CabTypeInternal));
    for (char const* link :
         {M::CabsLinkDistance, M::CabsLinkAngle, M::CabsLinkHPF, M::CabsLinkLPF, M::CabsLinkLevel, M::CabsLinkRoom})
        program.setMetadataValue(link, Variant(false));

    program.setReadOnly(false);
    program.setCopyable(true);
    // The host program gets a real bank reference, while the slot programs carry an empty name and
    // 0.
    program.setBankReference("Velmora", 300);

    Variant out;
    program.toJSON(out);
    std::string text;
    appendLaidOut(out, 0, text);
    // Written by length with fwrite, so a percent sign in a name or value is not taken as a
    // format. Depth 0 puts the outer braces at the left margin and the top-level members at four
    // spaces.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
