#pragma once

// Lane packs: a fixed number of values processed side by side, one per lane, with lane-wise
// arithmetic only. The lane count and alignment follow the instruction-set variant
// (PackedType<double, InstructionSet::AVX> holds four doubles, 32-byte aligned).
//
// The packs are GCC vector extensions wrapped in a struct, so they build for every variant on an
// SSE2-only target (the compiler splits a 256-bit vector into two 128-bit halves) and map onto
// native registers when the build enables the wider instruction set. Results are lane-wise IEEE
// operations in both cases, so a wide build and a baseline build give identical values.
//
// Comparisons give a mask pack (all bits set in a lane where the comparison holds); select() picks
// lane by lane without branching.

#include "tavrel_dsp/Simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX__)
#include <immintrin.h>
#elif defined(__GNUC__) && !defined(__clang__) && (defined(__x86_64__) || defined(__i386__))
// GCC declares the AVX intrinsics in every build, for functions with the target attribute.
#include <immintrin.h>
#define TAVREL_PACKED_AVX_HELPERS 1
#endif
#ifndef TAVREL_PACKED_AVX_HELPERS
#define TAVREL_PACKED_AVX_HELPERS 0
#endif
// (A build without AVX compiles code for AVX only in functions with the target attribute; there
// the packs use the generic vectors and SSE2 intrinsics, never AVX intrinsics.)

namespace Tavrel
{

namespace PackedDetail
{
template <typename T>
struct MaskElement;
template <>
struct MaskElement<double>
{
    using type = std::int64_t;
};
template <>
struct MaskElement<float>
{
    using type = std::int32_t;
};

// Width of the widest vector the build may use natively. Comparisons and square roots work on
// chunks of this width, so that a pack wider than the native vectors is handled as a few native
// operations instead of lane by lane (the bitwise selections are split by the compiler).
#if defined(__AVX__)
constexpr std::size_t nativeBytes = 32;
#elif defined(__SSE2__)
constexpr std::size_t nativeBytes = 16;
#else
constexpr std::size_t nativeBytes = sizeof(double);
#endif

template <typename T, std::size_t Bytes>
struct Chunk
{
    typedef T type __attribute__((vector_size(Bytes)));
};

template <typename Chunk, typename Vector>
inline Chunk loadChunk(Vector const& v, int index)
{
    Chunk c;
    std::memcpy(&c, reinterpret_cast<char const*>(&v) + index * sizeof(Chunk), sizeof(Chunk));
    return c;
}

template <typename Chunk, typename Vector>
inline void storeChunk(Vector& v, int index, Chunk const& c)
{
    std::memcpy(reinterpret_cast<char*>(&v) + index * sizeof(Chunk), &c, sizeof(Chunk));
}

// A vector as its two halves and back, in registers (the memcpy forms above go through memory,
// which is slow when the halves are written separately and the whole is read back at once).
template <typename Chunk, typename Vector, std::size_t... I>
inline void splitHalves(Vector const& v, Chunk& low, Chunk& high, std::index_sequence<I...>)
{
    low = __builtin_shufflevector(v, v, I...);
    high = __builtin_shufflevector(v, v, (I + sizeof...(I))...);
}

template <typename Chunk, typename Vector>
inline void splitHalves(Vector const& v, Chunk& low, Chunk& high)
{
    static_assert(2 * sizeof(Chunk) == sizeof(Vector), "two halves");
    splitHalves(v, low, high, std::make_index_sequence<sizeof(Chunk) / sizeof(v[0])>{});
}

template <typename Chunk, typename Vector, std::size_t... I>
inline void joinHalves(Vector& v, Chunk const& low, Chunk const& high, std::index_sequence<I...>)
{
    v = __builtin_shufflevector(low, high, I..., (I + sizeof...(I))...);
}

template <typename Chunk, typename Vector>
inline void joinHalves(Vector& v, Chunk const& low, Chunk const& high)
{
    static_assert(2 * sizeof(Chunk) == sizeof(Vector), "two halves");
    joinHalves(v, low, high, std::make_index_sequence<sizeof(Chunk) / sizeof(low[0])>{});
}
} // namespace PackedDetail

template <typename T, InstructionSet Set>
struct alignas(vectorAlignment(Set) > alignof(T) ? vectorAlignment(Set) : alignof(T)) PackedType
{
    static_assert(std::is_same<T, double>::value || std::is_same<T, float>::value, "packs hold float or double lanes");

    static constexpr int size = laneCount<T, Set>();
    using ValueType = T;
    using MaskElementType = typename PackedDetail::MaskElement<T>::type;
    typedef T Vector __attribute__((vector_size(sizeof(T) * size)));
    typedef MaskElementType MaskVector __attribute__((vector_size(sizeof(T) * size)));

    Vector v;

    // Every lane set to one value.
    static PackedType broadcast(T value)
    {
        PackedType p;
        for (int i = 0; i < size; ++i)
            p.v[i] = value;
        return p;
    }

    static PackedType zero() { return broadcast(T(0)); }

    // Lanes from an array of `size` values (any alignment).
    static PackedType load(T const* values)
    {
        PackedType p;
        for (int i = 0; i < size; ++i)
            p.v[i] = values[i];
        return p;
    }

    void store(T* values) const
    {
        for (int i = 0; i < size; ++i)
            values[i] = v[i];
    }

    T get(int lane) const { return v[lane]; }
    void set(int lane, T value) { v[lane] = value; }
    T operator[](int lane) const { return v[lane]; }

    PackedType& operator+=(PackedType const& other)
    {
        v += other.v;
        return *this;
    }
    PackedType& operator-=(PackedType const& other)
    {
        v -= other.v;
        return *this;
    }
    PackedType& operator*=(PackedType const& other)
    {
        v *= other.v;
        return *this;
    }
    PackedType& operator/=(PackedType const& other)
    {
        v /= other.v;
        return *this;
    }
};

// A lane mask of a pack type.
template <typename T, InstructionSet Set>
struct PackedMask
{
    typename PackedType<T, Set>::MaskVector m;

    bool get(int lane) const { return m[lane] != 0; }
};

// --- arithmetic ------------------------------------------------------------------------------

template <typename T, InstructionSet S>
inline PackedType<T, S> operator+(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedType<T, S>{a.v + b.v};
}

template <typename T, InstructionSet S>
inline PackedType<T, S> operator-(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedType<T, S>{a.v - b.v};
}

template <typename T, InstructionSet S>
inline PackedType<T, S> operator*(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedType<T, S>{a.v * b.v};
}

template <typename T, InstructionSet S>
inline PackedType<T, S> operator/(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedType<T, S>{a.v / b.v};
}

template <typename T, InstructionSet S>
inline PackedType<T, S> operator-(PackedType<T, S> const& a)
{
    return PackedType<T, S>{-a.v};
}

// A scalar operand is applied to every lane.
template <typename T, InstructionSet S>
inline PackedType<T, S> operator+(PackedType<T, S> const& a, T b)
{
    return a + PackedType<T, S>::broadcast(b);
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator+(T a, PackedType<T, S> const& b)
{
    return PackedType<T, S>::broadcast(a) + b;
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator-(PackedType<T, S> const& a, T b)
{
    return a - PackedType<T, S>::broadcast(b);
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator-(T a, PackedType<T, S> const& b)
{
    return PackedType<T, S>::broadcast(a) - b;
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator*(PackedType<T, S> const& a, T b)
{
    return a * PackedType<T, S>::broadcast(b);
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator*(T a, PackedType<T, S> const& b)
{
    return PackedType<T, S>::broadcast(a) * b;
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator/(PackedType<T, S> const& a, T b)
{
    return a / PackedType<T, S>::broadcast(b);
}
template <typename T, InstructionSet S>
inline PackedType<T, S> operator/(T a, PackedType<T, S> const& b)
{
    return PackedType<T, S>::broadcast(a) / b;
}

// --- comparisons and selection -----------------------------------------------------------------
//
// Comparisons, and the functions below that use them, work on chunks of the native vector width
// of the build (the operators, and the functions without an explicit width). Code compiled for a
// wider instruction set than the build's (a function with the target attribute, see
// ParvexDualTriodeCore.h) names its width instead: lessEqual<32>(a, b), sqrt<32>(a) ... Such a
// width must only be used in code compiled for it.

namespace PackedDetail
{
enum class Relation
{
    less,
    lessEqual,
    greater,
    greaterEqual
};

template <Relation R, typename Values, typename Masks>
inline void relate(Values const& x, Values const& y, Masks& out)
{
    if constexpr (R == Relation::less)
        out = x < y;
    else if constexpr (R == Relation::lessEqual)
        out = x <= y;
    else if constexpr (R == Relation::greater)
        out = x > y;
    else
        out = x >= y;
}

template <std::size_t Native, typename Vector>
constexpr std::size_t chunkBytesFor()
{
    return sizeof(Vector) < Native ? sizeof(Vector) : Native;
}

// Lane-wise comparison, one native chunk at a time where the pack is wider than Native bytes.
template <Relation R, std::size_t Native, typename T, InstructionSet S>
inline PackedMask<T, S> compare(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    using Pack = PackedType<T, S>;
    constexpr std::size_t bytes = chunkBytesFor<Native, typename Pack::Vector>();
    PackedMask<T, S> result;
    if constexpr (bytes == sizeof(typename Pack::Vector))
    {
        relate<R>(a.v, b.v, result.m);
    }
    else
    {
        using Values = typename Chunk<T, bytes>::type;
        using Masks = typename Chunk<typename Pack::MaskElementType, bytes>::type;
        for (int c = 0; c < static_cast<int>(sizeof(typename Pack::Vector) / bytes); ++c)
        {
            Masks m;
            relate<R>(loadChunk<Values>(a.v, c), loadChunk<Values>(b.v, c), m);
            storeChunk(result.m, c, m);
        }
    }
    return result;
}
} // namespace PackedDetail

template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedMask<T, S> less(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedDetail::compare<PackedDetail::Relation::less, Native>(a, b);
}

template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedMask<T, S> lessEqual(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedDetail::compare<PackedDetail::Relation::lessEqual, Native>(a, b);
}

template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedMask<T, S> greater(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedDetail::compare<PackedDetail::Relation::greater, Native>(a, b);
}

template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedMask<T, S> greaterEqual(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return PackedDetail::compare<PackedDetail::Relation::greaterEqual, Native>(a, b);
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator<(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return less(a, b);
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator<=(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return lessEqual(a, b);
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator>(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return greater(a, b);
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator>=(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return greaterEqual(a, b);
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator&(PackedMask<T, S> const& a, PackedMask<T, S> const& b)
{
    return PackedMask<T, S>{a.m & b.m};
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator|(PackedMask<T, S> const& a, PackedMask<T, S> const& b)
{
    return PackedMask<T, S>{a.m | b.m};
}

template <typename T, InstructionSet S>
inline PackedMask<T, S> operator~(PackedMask<T, S> const& a)
{
    return PackedMask<T, S>{~a.m};
}

// Lane by lane: whenTrue where the mask is set, whenFalse elsewhere (bitwise, no branch; the
// compiler splits the bitwise operations into native ones, whatever the pack's width).
template <typename T, InstructionSet S>
inline PackedType<T, S> select(PackedMask<T, S> const& mask, PackedType<T, S> const& whenTrue,
                               PackedType<T, S> const& whenFalse)
{
    using Pack = PackedType<T, S>;
    using Bits = typename Pack::MaskVector;
    Bits const t = (Bits)whenTrue.v;
    Bits const f = (Bits)whenFalse.v;
    Pack result;
    result.v = (typename Pack::Vector)((mask.m & t) | (~mask.m & f));
    return result;
}

template <typename T, InstructionSet S>
inline bool anyLane(PackedMask<T, S> const& mask)
{
    // One reduction of the lanes and one test, not a branch per lane.
    auto bits = mask.m[0];
    for (int i = 1; i < PackedType<T, S>::size; ++i)
        bits = bits | mask.m[i];
    return bits != 0;
}

template <typename T, InstructionSet S>
inline bool allLanes(PackedMask<T, S> const& mask)
{
    // A mask lane is all ones or zero, so the lanes' bitwise and is non-zero only when every lane
    // is set: one reduction and one test, not a branch per lane.
    auto bits = mask.m[0];
    for (int i = 1; i < PackedType<T, S>::size; ++i)
        bits = bits & mask.m[i];
    return bits != 0;
}

#if TAVREL_PACKED_AVX_HELPERS
namespace PackedDetail
{
// The sign bits of a mask of four doubles as one integer, in AVX code of a baseline build (see
// wideSqrt below for why the vector goes by reference).
template <typename Vector>
__attribute__((target("avx"))) inline int wideMoveMask(Vector const& m)
{
    return _mm256_movemask_pd((__m256d)m);
}
} // namespace PackedDetail
#endif

// The same tests for code that may use Native-byte vectors: a mask of four doubles in 32-byte code
// is read with one instruction (its lanes' sign bits) instead of lane by lane.
template <std::size_t Native, typename T, InstructionSet S>
inline bool allLanes(PackedMask<T, S> const& mask)
{
#if defined(__AVX__) || TAVREL_PACKED_AVX_HELPERS
    if constexpr (Native >= 32 && std::is_same<T, double>::value && PackedType<T, S>::size == 4)
    {
#if defined(__AVX__)
        return _mm256_movemask_pd((__m256d)mask.m) == 0xf;
#else
        return PackedDetail::wideMoveMask(mask.m) == 0xf;
#endif
    }
#endif
    return allLanes(mask);
}

template <std::size_t Native, typename T, InstructionSet S>
inline bool anyLane(PackedMask<T, S> const& mask)
{
#if defined(__AVX__) || TAVREL_PACKED_AVX_HELPERS
    if constexpr (Native >= 32 && std::is_same<T, double>::value && PackedType<T, S>::size == 4)
    {
#if defined(__AVX__)
        return _mm256_movemask_pd((__m256d)mask.m) != 0;
#else
        return PackedDetail::wideMoveMask(mask.m) != 0;
#endif
    }
#endif
    return anyLane(mask);
}

// --- lane-wise functions -----------------------------------------------------------------------

#if TAVREL_PACKED_AVX_HELPERS
namespace PackedDetail
{
// AVX code for packs of four doubles in a baseline build, for the functions with an explicit
// 32-byte width (only ever run where the processor has AVX). The pack goes by reference: GCC
// passes a 32-byte vector differently in AVX and baseline code.
template <typename Vector>
__attribute__((target("avx"))) inline void wideSqrt(Vector const& a, Vector& r)
{
    r = (Vector)_mm256_sqrt_pd((__m256d)a);
}
} // namespace PackedDetail
#endif

// max(a, b) = a > b ? a : b. A NaN in a yields b, a NaN in b yields b: write max(0, x) to keep a
// NaN of x.
template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedType<T, S> max(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return select(greater<Native>(a, b), a, b);
}

// min(a, b) = a < b ? a : b, with the same NaN rule as max.
template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedType<T, S> min(PackedType<T, S> const& a, PackedType<T, S> const& b)
{
    return select(less<Native>(a, b), a, b);
}

template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedType<T, S> abs(PackedType<T, S> const& a)
{
    return select(less<Native>(a, PackedType<T, S>::zero()), -a, a);
}

// Correctly rounded square root of every lane (the same value as std::sqrt), without branches.
template <std::size_t Native = PackedDetail::nativeBytes, typename T, InstructionSet S>
inline PackedType<T, S> sqrt(PackedType<T, S> const& a)
{
    using Pack = PackedType<T, S>;
    Pack r;
#if defined(__SSE2__)
    constexpr std::size_t bytes = PackedDetail::chunkBytesFor<Native, typename Pack::Vector>();
    constexpr int chunks = static_cast<int>(sizeof(typename Pack::Vector) / bytes);
    using Half = typename PackedDetail::Chunk<T, 16>::type;
    auto const root = [](Half const& x) {
        if constexpr (std::is_same<T, double>::value)
            return (Half)_mm_sqrt_pd((__m128d)x);
        else
            return (Half)_mm_sqrt_ps((__m128)x);
    };
    if constexpr (bytes == 32)
    {
#if defined(__AVX__)
        for (int c = 0; c < chunks; ++c)
        {
            __m256i const raw = PackedDetail::loadChunk<__m256i>(a.v, c);
            if constexpr (std::is_same<T, double>::value)
                PackedDetail::storeChunk(r.v, c, _mm256_sqrt_pd(_mm256_castsi256_pd(raw)));
            else
                PackedDetail::storeChunk(r.v, c, _mm256_sqrt_ps(_mm256_castsi256_ps(raw)));
        }
#else
        static_assert(chunks == 1, "a 32-byte pack");
#if TAVREL_PACKED_AVX_HELPERS
        // Code compiled for AVX in a baseline build: one 256-bit square root (inlined into the
        // AVX function that calls it), correctly rounded as the 128-bit ones are.
        if constexpr (std::is_same<T, double>::value)
        {
            PackedDetail::wideSqrt(a.v, r.v);
            return r;
        }
#endif
        // Otherwise the 128-bit square roots on the two halves, kept in registers.
        Half low, high;
        PackedDetail::splitHalves(a.v, low, high);
        Half const lowRoot = root(low);
        Half const highRoot = root(high);
        PackedDetail::joinHalves(r.v, lowRoot, highRoot);
#endif
        return r;
    }
    else if constexpr (bytes == 16)
    {
        for (int c = 0; c < chunks; ++c)
            PackedDetail::storeChunk(r.v, c, root(PackedDetail::loadChunk<Half>(a.v, c)));
        return r;
    }
#endif
    for (int i = 0; i < Pack::size; ++i)
        r.v[i] = std::sqrt(a.v[i]);
    return r;
}

} // namespace Tavrel
