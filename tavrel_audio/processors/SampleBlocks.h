#pragma once

#include <cstring>

namespace Tavrel
{

/** Block moves, fills, sums and conversions on plain sample arrays, as the renderers use them.
    A count of 0 or less does nothing. Source and destination either are the same array or do not
    overlap. */
namespace SampleBlocks
{

/** destination[i] = source[i]; nothing when both are the same array. */
template <typename T>
inline void copy(T* destination, T const* source, int n) noexcept
{
    if (n > 0 && destination != source)
        std::memcpy(destination, source, sizeof(T) * static_cast<unsigned>(n));
}

/** destination[i] = +0. */
template <typename T>
inline void clear(T* destination, int n) noexcept
{
    if (n > 0)
        std::memset(destination, 0, sizeof(T) * static_cast<unsigned>(n));
}

/** destination[i] = +0 for a block of compile-time size: plain vector stores, no call and no
    string instruction (whose start-up cost dominates on blocks this short). */
template <int size, typename T>
inline void clearFixed(T* destination) noexcept
{
    // Fully unrolled, so that the compiler does not turn the loop back into a memset.
#pragma GCC unroll 64
    for (int i = 0; i < size; ++i)
        destination[i] = T(0);
}

/** destination[i] = a[i] + b[i], two doubles or four floats at a time. destination may be the
    same array as a; no other overlap. */
template <typename T>
inline void sum(T* destination, T const* a, T const* b, int n) noexcept
{
    typedef T Pack __attribute__((vector_size(16)));
    constexpr int lanes = static_cast<int>(16 / sizeof(T));
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        Pack x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        x += y;
        std::memcpy(destination + i, &x, sizeof x);
    }
    for (; i < n; ++i)
        destination[i] = a[i] + b[i];
}

/** destination[i] = source[i] converted: widening is exact, narrowing rounds to nearest (the
    current rounding mode), four samples at a time. */
template <typename To, typename From>
inline void convert(To* __restrict destination, From const* __restrict source, int n) noexcept
{
    typedef From FromPack __attribute__((vector_size(4 * sizeof(From))));
    typedef To ToPack __attribute__((vector_size(4 * sizeof(To))));
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        FromPack x;
        std::memcpy(&x, source + i, sizeof x);
        ToPack const y = __builtin_convertvector(x, ToPack);
        std::memcpy(destination + i, &y, sizeof y);
    }
    for (; i < n; ++i)
        destination[i] = static_cast<To>(source[i]);
}

} // namespace SampleBlocks

} // namespace Tavrel
