#pragma once

#include "Source/core/SarvikSlot.h"

/** The catalogue of the models that can be placed in the rig, one row a model, in the order of
    their values (a value is stored in saved files: rows are only ever appended). Columns: the
    value's name, the display name (a model's identity in programs, image archives and default
    files), the selector's one-line description, the tags (comma-separated), the version since
    which the model exists, the kind of slot it goes into, whether it is non-linear (it then runs
    oversampled) and its builder in `Sarvik::ModelFactory`. Texts are UTF-8.

    Each reader expands the columns it needs: `Sarvik::ModelTable` the values and the JUCE-free
    columns, `Sarvik::ModelFactory` the builders; the editor's catalogue (`Sarvik::Model`) and the
    module controller read `Sarvik::ModelTable`. A model's panel comes from the one panel maker
    that the editor registers with the factory (`Sarvik::ModelFactory::setPanelMaker`), called
    with the row's value. A new model is one row here plus its files. */
#define SARVIK_MODEL_TABLE(ROW)                                                                                        \
    ROW(King, "King", "Based on an AnalogMan\xc2\xa9 King Of Tone\xc2\xa9", "Overdrive,Distortion", "", Stompbox,      \
        true, analogManKingOfToneDualBuilder)                                                                          \
    ROW(Comp, "Comp", "3 knobs guitar compressor", "Dynamics", "", Stompbox, true, basicCompressorBuilder)             \
    ROW(Scream, "Scream", "Based on an Ibanez\xc2\xa9 TS10 Tube Screamer\xe2\x84\xa2", "Overdrive", "", Stompbox,      \
        true, ibanezTs9Builder)                                                                                        \
    ROW(Rattus, "Rattus", "Based on a ProCo\xe2\x84\xa2 Rat\xe2\x84\xa2 v2", "Distortion", "", Stompbox, true,         \
        procoRatBuilder)                                                                                               \
    ROW(BrevantiLumoOverdrive, "Brevanti Lumo Overdrive", "Based on a Brevanti Lumo Overdrive",                        \
        "Modern,High-Watt,Head,Class AB,Metal,Rock", "2024.03", Amplifier, true, brevantiLumoOverdriveBuilder)         \
    ROW(DualDelay, "Dual Delay", "Stereo Delay with filters and modulation", "Ambience", "", Effect, false,            \
        dualDelayBuilder)                                                                                              \
    ROW(Reverb, "Reverb", "Multi-model reverb", "Ambience", "", Effect, false, brevantiReverbBuilder)                  \
    ROW(Chorus, "Chorus", "Multivoiced Creative Chorus", "Ambience,Modulation", "", Effect, false, multiChorusBuilder)

namespace Sarvik
{

/** The JUCE-free view of the model catalogue (`SARVIK_MODEL_TABLE`): the values and the columns
    that need no builder. `Sarvik::Model` extends it with the editor's descriptors. */
struct ModelTable
{
    enum Value : int
    {
#define SARVIK_MODEL_VALUE(id, ...) id,
        SARVIK_MODEL_TABLE(SARVIK_MODEL_VALUE)
#undef SARVIK_MODEL_VALUE
        count
    };

    static bool isValid(int model) noexcept
    {
        return model >= 0 && model < count;
    }
    /** The display name ("King" … "Chorus"); null outside the table. */
    static char const* getName(int model) noexcept;
    /** The selector's description; null outside the table. */
    static char const* getDescription(int model) noexcept;
    /** The tags, separated by commas; null outside the table. */
    static char const* getTagText(int model) noexcept;
    /** The version since which the model exists ("" for the first ones); null outside the table. */
    static char const* getSinceVersion(int model) noexcept;
    /** The kind of slot the model goes into (stomp box, amplifier or effect; never cabinet); the
        stomp-box kind outside the table. */
    static Slot::Type::Value getModuleType(int model) noexcept;
    /** Whether the model is non-linear (it then runs oversampled); false outside the table. */
    static bool isNonLinear(int model) noexcept;
};

} // namespace Sarvik
