#pragma once

#include "tavrel_components/parameters/Range.h"

namespace Tavrel
{

/** The 25 parameters of the positional cabinet, shared by the processor and its two cores. Values
    are stored normalised (0..1) and mapped through each range; every range is linear except
    "Delay". */
struct Ombrel4ParameterTable
{
    enum Index : int
    {
        Status = 0,
        X,
        Y,
        Z,
        W,
        Resonance,
        HighPassFrequency,
        Peak1Status,
        Peak1Frequency,
        Peak1Gain,
        Peak1Q,
        Peak2Status,
        Peak2Frequency,
        Peak2Gain,
        Peak2Q,
        Peak3Status,
        Peak3Frequency,
        Peak3Gain,
        Peak3Q,
        LowPassFrequency,
        Delay,
        Phase,
        Level,
        Panning,
        LateReflections,
        count
    };

    struct Entry
    {
        const char* name;
        Range<float> range;
        float defaultValue; ///< normalised
    };

    /** The entry of a parameter index (0..24). */
    static const Entry& get(int index) noexcept;

    /** Index of the peak section (0..2) that a peak parameter belongs to, -1 for other parameters;
        the role is 0 status, 1 frequency, 2 gain, 3 Q. */
    static int peakSectionOf(int index, int& role) noexcept;
};

} // namespace Tavrel
