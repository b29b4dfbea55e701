#pragma once

#include "Source/core/SarvikSlot.h"

namespace Sarvik
{

/** The JUCE-free view of the model catalogue: the values, display names, module kinds and
    non-linear flags of the eight models, numbered as `Sarvik::Model::Value`. The editor's catalogue
    (descriptions, tags, pictures) lives beside the editor. */
struct ModelTable
{
    enum Value : int
    {
        King = 0,
        Comp = 1,
        Scream = 2,
        Rattus = 3,
        BrevantiLumoOverdrive = 4,
        DualDelay = 5,
        Reverb = 6,
        Chorus = 7,
        count = 8
    };

    static bool isValid(int model) noexcept { return model >= 0 && model < count; }
    /** The display name ("King" … "Chorus"); null outside 0 … 7. */
    static char const* getName(int model) noexcept;
    /** The kind of slot the model goes into (stomp box, amplifier or effect; never cabinet); the
        stomp-box kind outside 0 … 7. */
    static Slot::Type::Value getModuleType(int model) noexcept;
    /** Whether the model is non-linear (it then runs oversampled); false outside 0 … 7. */
    static bool isNonLinear(int model) noexcept;
};

} // namespace Sarvik
