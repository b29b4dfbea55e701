#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace SarvikTestSupport
{
/** How two renders of one input by two applications differ, up to the convolvers' rounding:
    every convolver of the process takes a stagger slot of its own, so two applications sum their
    partitions in orders that can differ in the last bits (about 1e-6 of the peak). A setting that
    differs is heard far above the tolerance of 1e-5 of the reference's peak. */
struct RenderComparison
{
    std::size_t differing = 0;       ///< samples further apart than the tolerance
    std::size_t first = 0, last = 0; ///< the first and last of them (first = size when none)
    float largest = 0.0f;            ///< the largest difference
    float peak = 0.0f;               ///< the reference's peak
};

inline RenderComparison compareRenders(std::vector<float> const& render, std::vector<float> const& reference)
{
    RenderComparison c;
    for (float v : reference)
        c.peak = std::max(c.peak, std::abs(v));
    float const tolerance = 1.0e-5f * c.peak;
    std::size_t const n = std::min(render.size(), reference.size());
    c.first = n;
    for (std::size_t i = 0; i < n; ++i)
    {
        float const d = std::abs(render[i] - reference[i]);
        c.largest = std::max(c.largest, d);
        if (d > tolerance)
        {
            ++c.differing;
            c.first = std::min(c.first, i);
            c.last = i;
        }
    }
    return c;
}
} // namespace SarvikTestSupport
