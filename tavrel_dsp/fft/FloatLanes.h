#pragma once

#include "tavrel_dsp/memory/AlignedVector.h"

#include <cstring>

namespace Tavrel
{
namespace FloatLanes
{

/** Four floats as one value (the compilers' vector extensions: one SSE2 register on x86-64). */
typedef float Float4 __attribute__((vector_size(16)));

/** Four floats from p, at any alignment. */
inline Float4 load4(float const* p) noexcept
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

/** Four floats to p, at any alignment. */
inline void store4(float* p, Float4 v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

/** The lanes in reverse order. */
inline Float4 reverse4(Float4 v) noexcept
{
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

/** acc += a × b bin by bin over bins [from, to), four bins at a time: both bounds multiples of
    four inside the spectra's storage (padded with zeros to a multiple of four floats). */
inline void multiplyAccumulate(AlignedComplexVector<float, 16>& acc, AlignedComplexVector<float, 16> const& a,
                               AlignedComplexVector<float, 16> const& b, int from, int to) noexcept
{
    // The arrays apart from each other and from the spectra's own fields, so that the stores
    // leave the pointers in registers.
    float* __restrict accRe = acc.real;
    float* __restrict accIm = acc.imag;
    float const* __restrict aRe = a.real;
    float const* __restrict aIm = a.imag;
    float const* __restrict bRe = b.real;
    float const* __restrict bIm = b.imag;
    for (int k = from; k < to; k += 4)
    {
        Float4 const ar = load4(aRe + k);
        Float4 const ai = load4(aIm + k);
        Float4 const br = load4(bRe + k);
        Float4 const bi = load4(bIm + k);
        store4(accRe + k, load4(accRe + k) + (ar * br - ai * bi));
        store4(accIm + k, load4(accIm + k) + (ar * bi + ai * br));
    }
}

} // namespace FloatLanes
} // namespace Tavrel
