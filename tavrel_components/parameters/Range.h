#pragma once

#include "tavrel_components/parameters/Curves.h"

namespace Tavrel
{

/** The physical range of a parameter: the values at normalised positions 0 and 1, the curve
    between them and whether each end belongs to the range. The bound flags are read by range
    slices only; the parameter store never looks at them. The curve parameters are floats for
    every T. */
template <typename T>
struct Range
{
    Range() noexcept = default;

    Range(T minimum, T maximum, ScaleType curve = ScaleType::Linear, float p = 0.0f, float q = 0.0f,
          bool minimumIncluded = true, bool maximumIncluded = true) noexcept
        : min(minimum),
          max(maximum),
          scaleType(curve),
          curveParameter1(p),
          curveParameter2(q),
          includesMin(minimumIncluded),
          includesMax(maximumIncluded)
    {}

    /** min + (max - min) * curve(position). */
    T toPhysical(T position) const noexcept
    {
        return min + (max - min) * Math::Curves::applyCurve<T>(position, scaleType, curveParameter1, curveParameter2);
    }

    /** The position of a physical value: 1 at or above max (tested first, so min == max gives 1
        from that value up), 0 at or below min, else the reverse curve of the linear fraction. */
    T toNormalised(T physical) const noexcept
    {
        if (physical >= max)
            return T(1);
        if (physical <= min)
            return T(0);
        return Math::Curves::applyReverseCurve<T>((physical - min) / (max - min), scaleType, curveParameter1,
                                                  curveParameter2);
    }

    /** All seven fields equal (the floats compared as numbers). */
    bool operator==(Range const& other) const noexcept
    {
        return min == other.min && max == other.max && scaleType == other.scaleType
               && curveParameter1 == other.curveParameter1 && curveParameter2 == other.curveParameter2
               && includesMin == other.includesMin && includesMax == other.includesMax;
    }

    bool operator!=(Range const& other) const noexcept { return !(*this == other); }

    T min = T(0);
    T max = T(1);
    ScaleType scaleType = ScaleType::Linear;
    float curveParameter1 = 0.0f;
    float curveParameter2 = 0.0f;
    bool includesMin = true;
    bool includesMax = true;
};

} // namespace Tavrel
