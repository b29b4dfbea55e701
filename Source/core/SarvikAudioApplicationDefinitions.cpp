/*
 * Maps slot parameters to host parameter indices and back, and supplies the names, defaults and
 * metadata keys that go with them. Each slot with parameters owns two separate index blocks, a
 * base block and an extension block, and the indices between these belong to a table of fixed
 * parameters. Names and defaults consult that table first and fall back on the slot arithmetic.
 * The metadata keys are listed in arrays whose positions are also the indices of the default
 * functions, so an array and its defaults must change together.
 */
#include "Source/core/SarvikAudioApplicationDefinitions.h"

using Definitions = SarvikAudioApplicationDefinitions;
using Parameter = Definitions::Parameter;
using Metadata = Definitions::Metadata;

// Picks the base or the extension block from m, then adds the slot's start in it. getSlot and
// getOffsetInSlot undo this, so the block limits in the three functions must agree.
int Parameter::from(int s, int m) noexcept
{
    if (m < 0)
        return -1;
    if (s >= 0 && s <= 7)
        return m < 12 ? 6 + 12 * s + m : m < 52 ? 252 + 40 * s + m : -1;
    if (s == 8)
        return m < 48 ? 102 + m : m < 96 ? 536 + m : -1;
    if (s >= 10 && s <= 17)
    {
        // Effects repeat the stomp box layout from 150 and 632, with j counting from the first
        // effect: slot 12 with m = 30 gives 620 + 80 + 30 = 730.
        int const j = s - 10;
        return m < 12 ? 150 + 12 * j + m : m < 52 ? 620 + 40 * j + m : -1;
    }
    // Slot 9, the cabinet, has no block; its host parameters are in the fixed table.
    return -1;
}

// Integer division by the block's width gives the slot: 392 lies in the stomp box extension, and
// (392 − 264) / 40 is 3. Fixed parameters and indices out of range give −1.
int Parameter::getSlot(int i) noexcept
{
    if (i >= 6 && i <= 101)
        return (i - 6) / 12;
    if (i >= 264 && i <= 583)
        return (i - 264) / 40;
    if ((i >= 102 && i <= 149) || (i >= 584 && i <= 631))
        return 8;
    if (i >= 150 && i <= 245)
        return 10 + (i - 150) / 12;
    if (i >= 632 && i <= 951)
        return 10 + (i - 632) / 40;
    return -1;
}

int Parameter::getOffsetInSlot(int i) noexcept
{
    if (i >= 6 && i <= 101)
        return (i - 6) % 12;
    // The 12 base parameters come first in the slot's own numbering: 392 gives 12 + 128 % 40 = 20,
    // the m that from() started with.
    if (i >= 264 && i <= 583)
        return 12 + (i - 264) % 40;
    if (i >= 102 && i <= 149)
        return i - 102;
    if (i >= 584 && i <= 631)
        return i - 536;
    if (i >= 150 && i <= 245)
        return (i - 150) % 12;
    if (i >= 632 && i <= 951)
        return 12 + (i - 632) % 40;
    return -1;
}

// The sum of both blocks: 12 + 40 for a stomp box or effect, 48 + 48 for the amplifier. These are
// the limits below which from() accepts m.
int Parameter::getQuota(int slot) noexcept
{
    if ((slot >= 0 && slot <= 7) || (slot >= 10 && slot <= 17))
        return 52;
    return slot == 8 ? 96 : 0;
}

namespace
{
// One host parameter that belongs to no slot block.
struct Fixed
{
    // Stored explicitly because the table has gaps, such as 5 to 246, so an entry's position is
    // not its index.
    int index;
    char const* name;
    float defaultValue;
};

// Every host parameter outside the slot blocks, in index order.
constexpr Fixed fixedParameters[] = {
    {0, "UNUSED", 0.5f},
    {1, "Noise Gate Threshold", 0.0f},
    {2, "Stomps Status", 1.0f},
    {3, "Amplifier Status", 1.0f},
    {4, "Cabinet Status", 1.0f},
    {5, "Effects Status", 1.0f},
    {246, "Cab1 Mic X Position", 0.5f},
    {247, "Cab1 Mic Y Position", 0.5f},
    {248, "Cab1 Mic Z Position", 0.0f},
    {249, "Cab1 Mic Angle", 0.0f},
    {250, "Cab1 HPF", 0.0f},
    {251, "Cab1 LPF", 1.0f},
    {252, "Cab1 Phase", 0.0f},
    {253, "Cab1 Level", 0.5f},
    {254, "Cab2 Mic X Position", 0.5f},
    {255, "Cab2 Mic Y Position", 0.5f},
    {256, "Cab2 Mic Z Position", 0.0f},
    {257, "Cab2 Mic Angle", 0.0f},
    {258, "Cab2 HPF", 0.0f},
    {259, "Cab2 LPF", 1.0f},
    {260, "Cab2 Phase", 0.0f},
    {261, "Cab2 Level", 0.5f},
    {262, "Cabs Balance", 0.0f},
    {263, "Output Level", 0.5f},
    {952, "Cab1 Room", 0.0f},
    {953, "Cab2 Room", 0.0f},
    {954, "Cab1 Panning", 0.0f},
    {955, "Cab2 Panning", 1.0f},
    {956, "Cab1 Peak Freq 1", 0.495f},
    {957, "Cab1 Peak Freq 2", 0.55f},
    {958, "Cab1 Peak Freq 3", 0.335f},
    {959, "Cab1 Peak Gain 1", 0.5f},
    {960, "Cab1 Peak Gain 2", 0.5f},
    {961, "Cab1 Peak Gain 3", 0.5f},
    {962, "Cab1 Peak BW 1", 0.195f},
    {963, "Cab1 Peak BW 2", 0.195f},
    {964, "Cab1 Peak BW 3", 0.195f},
    {965, "Cab2 Peak Freq 1", 0.495f},
    {966, "Cab2 Peak Freq 2", 0.55f},
    {967, "Cab2 Peak Freq 3", 0.335f},
    {968, "Cab2 Peak Gain 1", 0.5f},
    {969, "Cab2 Peak Gain 2", 0.5f},
    {970, "Cab2 Peak Gain 3", 0.5f},
    {971, "Cab2 Peak BW 1", 0.195f},
    {972, "Cab2 Peak BW 2", 0.195f},
    {973, "Cab2 Peak BW 3", 0.195f},
    {974, "Cabs Processing Mode", 0.0f},
    {975, "Cab1 Peak Status 1", 1.0f},
    {976, "Cab1 Peak Status 2", 1.0f},
    {977, "Cab1 Peak Status 3", 1.0f},
    {978, "Cab2 Peak Status 1", 1.0f},
    {979, "Cab2 Peak Status 2", 1.0f},
    {980, "Cab2 Peak Status 3", 1.0f},
    {981, "GEQ Status", 1.0f},
    {982, "GEQ Gain 1", 0.5f},
    {983, "GEQ Gain 2", 0.5f},
    {984, "GEQ Gain 3", 0.5f},
    {985, "GEQ Gain 4", 0.5f},
    {986, "GEQ Gain 5", 0.5f},
    {987, "GEQ Gain 6", 0.5f},
    {988, "GEQ Gain 7", 0.5f},
    {989, "GEQ Gain 8", 0.5f},
    {990, "GEQ Gain 9", 0.5f},
    {991, "GEQ Level", 0.5f},
};

// A linear search, since the indices are not contiguous. A null result means that the index lies
// in a slot block or outside the host range; callers tell the two apart.
Fixed const* findFixed(int index) noexcept
{
    for (Fixed const& f : fixedParameters)
        if (f.index == index)
            return &f;
    return nullptr;
}
} // namespace

// Builds slot names from the index arithmetic, so a changed block limit also renames parameters,
// and the name serves as identifier. Index 47 gives "SBX4 P6", index 392 gives "EXT1 SBX4 P9".
std::string Parameter::getName(int i)
{
    if (i < 0 || i >= count)
        return {};
    if (Fixed const* f = findFixed(i))
        return f->name;
    // The fixed table and the slot blocks together cover 0 to 991, so neither call returns −1
    // here.
    int const slot = getSlot(i);
    int const offset = getOffsetInSlot(i);
    // True for the three extension blocks. They restart their numbering at P1, and the prefix
    // keeps their names apart from the base ones.
    bool const extension = (i >= 264 && i <= 583) || (i >= 584 && i <= 631) || (i >= 632 && i <= 951);
    std::string name = extension ? "EXT1 " : "";
    if (slot == 8)
        return name + "AMP P" + std::to_string(extension ? offset - 47 : offset + 1);
    bool const effect = slot >= 10;
    // Box numbers start at 1 within their own kind: slot 0 is SBX1, slot 10 is EFX1.
    int const k = effect ? slot - 9 : slot + 1;
    int const p = extension ? offset - 11 : offset + 1;
    return name + (effect ? "EFX" : "SBX") + std::to_string(k) + " P" + std::to_string(p);
}

// Slot parameters are not in the table and default to 0, as does an index out of range, so no
// range check is needed.
float Parameter::getDefaultValue(int i) noexcept
{
    if (Fixed const* f = findFixed(i))
        return f->defaultValue;
    return 0.0f;
}

// These pointers are initialised from string literals, which makes them constant-initialised: they
// are valid before any dynamic initialisation runs.
char const* const Metadata::Slot::Stompbox1 = "Stompbox 1";
char const* const Metadata::Slot::Stompbox2 = "Stompbox 2";
char const* const Metadata::Slot::Stompbox3 = "Stompbox 3";
char const* const Metadata::Slot::Stompbox4 = "Stompbox 4";
char const* const Metadata::Slot::Stompbox5 = "Stompbox 5";
char const* const Metadata::Slot::Stompbox6 = "Stompbox 6";
char const* const Metadata::Slot::Stompbox7 = "Stompbox 7";
char const* const Metadata::Slot::Stompbox8 = "Stompbox 8";
char const* const Metadata::Slot::Amplifier = "Amplifier";
char const* const Metadata::Slot::Cabinet = "Cabinet";
char const* const Metadata::Slot::Effect1 = "Effect 1";
char const* const Metadata::Slot::Effect2 = "Effect 2";
char const* const Metadata::Slot::Effect3 = "Effect 3";
char const* const Metadata::Slot::Effect4 = "Effect 4";
char const* const Metadata::Slot::Effect5 = "Effect 5";
char const* const Metadata::Slot::Effect6 = "Effect 6";
char const* const Metadata::Slot::Effect7 = "Effect 7";
char const* const Metadata::Slot::Effect8 = "Effect 8";

char const* const Metadata::Cab1Model = "Cab1Model";
char const* const Metadata::Cab2Model = "Cab2Model";
char const* const Metadata::Cab1IRPath = "Cab1IRPath";
char const* const Metadata::Cab2IRPath = "Cab2IRPath";
char const* const Metadata::Cab1Type = "Cab1Type";
char const* const Metadata::Cab2Type = "Cab2Type";
char const* const Metadata::CabsLinkDistance = "CabsLinkDistance";
char const* const Metadata::CabsLinkAngle = "CabsLinkAngle";
char const* const Metadata::CabsLinkHPF = "CabsLinkHPF";
char const* const Metadata::CabsLinkLPF = "CabsLinkLPF";
char const* const Metadata::CabsLinkLevel = "CabsLinkLevel";
char const* const Metadata::CabsLinkRoom = "CabsLinkRoom";
char const* const Metadata::Routing = "Routing";
// The text contains a space, unlike the member's name; the same holds for "MIDI Bindings" below.
char const* const Metadata::PresetBPM = "Preset BPM";
char const* const Metadata::MidiBindings = "MIDI Bindings";
char const* const Metadata::Metafields = "Metafields";
char const* const Metadata::ExchangeSourceData = "ExchangeSourceData";

char const* const Metadata::Value::RoutingMono = "MONO";
char const* const Metadata::Value::RoutingMonoToStereo = "MONO/STEREO";
char const* const Metadata::Value::RoutingStereo = "STEREO";
// Despite the "Cab1" in its text, this value is the default type of both cabinets.
char const* const Metadata::Value::CabTypeInternal = "Cab1TypeInternal";
char const* const Metadata::Value::CabTypeExternal = "Cab1TypeExternal";

char const* const Metadata::Metafield::Username = "Username";
char const* const Metadata::Metafield::Genre = "Genre";
char const* const Metadata::Metafield::Style = "Style";
char const* const Metadata::Metafield::Instrument = "Instrument";
char const* const Metadata::Metafield::Pickup = "Pickup";
char const* const Metadata::Metafield::Notes = "Notes";

char const* const Metadata::Session::InputLevel = "InputLevel";
char const* const Metadata::Session::TunerSensitivity = "TunerSensitivity";
char const* const Metadata::Session::TunerMiniVisibility = "TunerMiniVisibility";
char const* const Metadata::Session::MetronomeStatus = "MetronomeStatus";
char const* const Metadata::Session::MetronomeSignature = "MetronomeSignature";
char const* const Metadata::Session::MetronomeLevel = "MetronomeLevel";
char const* const Metadata::Session::MetronomeMeterVisibility = "MetronomeMeterVisibility";
char const* const Metadata::Session::GUIScalingFactor = "GUIScalingFactor";
char const* const Metadata::Session::RoutingLocked = "RoutingLocked";
char const* const Metadata::Session::TransposerAlgorithm = "TransposerAlgorithm";
char const* const Metadata::Session::TransposerShift = "TransposerShift";
char const* const Metadata::Session::TransposerSemitoneMode = "TransposerSemitoneMode";
char const* const Metadata::Session::TransposerPosition = "TransposerPosition";
char const* const Metadata::Session::LooperProjectFilePath = "LooperProjectFilePath";
char const* const Metadata::Session::TempoLocked = "TempoLocked";
char const* const Metadata::Session::ActiveView = "ActiveView";

char const* const Metadata::Session::Value::ActiveViewStomps = "Stomps";
char const* const Metadata::Session::Value::ActiveViewAmp = "Amp";
char const* const Metadata::Session::Value::ActiveViewCab = "Cab";
char const* const Metadata::Session::Value::ActiveViewEffects = "Effects";
char const* const Metadata::Session::Value::ActiveViewLooper = "Looper";

// The first 18 positions equal the slot numbers used by Parameter, with the amplifier at 8 and the
// cabinet at 9.
char const* const* Metadata::getPresetScopedKeys() noexcept
{
    // Order matters, as getPresetScopedDefault goes by position. An initialiser too many fails to
    // compile, but one too few leaves a null pointer at the end.
    static char const* const keys[presetScopedCount] = {
        Slot::Stompbox1,  Slot::Stompbox2, Slot::Stompbox3, Slot::Stompbox4, Slot::Stompbox5,   Slot::Stompbox6,
        Slot::Stompbox7,  Slot::Stompbox8, Slot::Amplifier, Slot::Cabinet,   Slot::Effect1,     Slot::Effect2,
        Slot::Effect3,    Slot::Effect4,   Slot::Effect5,   Slot::Effect6,   Slot::Effect7,     Slot::Effect8,
        Cab1Model,        Cab2Model,       Cab1IRPath,      Cab2IRPath,      Cab1Type,          Cab2Type,
        CabsLinkDistance, CabsLinkAngle,   CabsLinkHPF,     CabsLinkLPF,     CabsLinkLevel,     CabsLinkRoom,
        Routing,          PresetBPM,       MidiBindings,    Metafields,      ExchangeSourceData};
    return keys;
}

Tavrel::Variant Metadata::getPresetScopedDefault(int i)
{
    if (i < 0 || i >= presetScopedCount)
        return Tavrel::Variant();
    // Cab1Type and Cab2Type.
    if (i == 22 || i == 23)
        return Tavrel::Variant(Tavrel::String(Value::CabTypeInternal));
    // The six CabsLink keys, which checkPresetMetadata accepts only as booleans.
    if (i >= 24 && i <= 29)
        return Tavrel::Variant(false);
    // Routing, which routingModeFromText turns into mode 1.
    if (i == 30)
        return Tavrel::Variant(Tavrel::String(Value::RoutingMonoToStereo));
    // PresetBPM, as an integer.
    if (i == 31)
        return Tavrel::Variant(120);
    // The slot keys, cabinet models, IR paths and the last three keys start as null.
    return Tavrel::Variant();
}

char const* const* Metadata::Session::getKeys() noexcept
{
    // Positions must match the cases of getDefault: sanitizeSessionValue finds a key here and
    // passes its position on.
    static char const* const keys[count] = {
        InputLevel,      TunerSensitivity,         TunerMiniVisibility, MetronomeStatus,       MetronomeSignature,
        MetronomeLevel,  MetronomeMeterVisibility, GUIScalingFactor,    RoutingLocked,         TransposerAlgorithm,
        TransposerShift, TransposerSemitoneMode,   TransposerPosition,  LooperProjectFilePath, TempoLocked,
        ActiveView};
    return keys;
}

Tavrel::Variant Metadata::Session::getDefault(int i)
{
    switch (i)
    {
        case 0:
            // InputLevel: the middle of the range, which inputGainFromValue turns into a gain of
            // 2.
            return Tavrel::Variant(0.5);
        case 1:
            return Tavrel::Variant(0.5);
        case 2:
            return Tavrel::Variant(false);
        case 3:
            return Tavrel::Variant(false);
        case 4:
            return Tavrel::Variant(Tavrel::String("4/4"));
        case 5:
            // MetronomeLevel: the top of its 0 to 1 range.
            return Tavrel::Variant(1);
        case 6:
            return Tavrel::Variant(false);
        case 7:
            // GUIScalingFactor, which must stay within the 0.55 to 2 that sanitizeSessionValue
            // allows, because defaults are returned without clamping.
            return Tavrel::Variant(0.75);
        case 8:
            // RoutingLocked: null means unlocked, while false would count as a lock in
            // checkPresetMetadata.
            return Tavrel::Variant();
        case 9:
            return Tavrel::Variant(Tavrel::String("Brantle LQ / LL"));
        case 10:
            // TransposerShift: the centre of its 0 to 1 range.
            return Tavrel::Variant(0.5);
        case 11:
            return Tavrel::Variant(true);
        case 12:
            return Tavrel::Variant(false);
        case 13:
            return Tavrel::Variant();
        case 14:
            // TempoLocked: null again means unlocked.
            return Tavrel::Variant();
        case 15:
            return Tavrel::Variant(Tavrel::String(Value::ActiveViewAmp));
        default:
            return Tavrel::Variant();
    }
}
