#pragma once

// Instruction-set variants of the DSP class templates.
//
// Every DSP class template takes the sample type and an instruction-set variant as compile-time
// arguments. The variant fixes the vector width a class lays its lanes and buffers out for; the
// code behind every variant is portable C++ (plain loops or GCC vector extensions, never
// intrinsics that need a newer CPU), so each variant builds and runs correctly on a machine with
// SSE2 only. Compilers with -mavx map the wide variant onto native 256-bit registers, the others
// split it into 128-bit halves.

#include <cstddef>

namespace Tavrel
{

enum class InstructionSet : int
{
    Scalar = 0, ///< one value at a time
    SSE = 1,    ///< 128-bit vectors: two doubles or four floats
    AVX = 2     ///< 256-bit vectors: four doubles or eight floats
};

/** The variant that classes use unless told otherwise: the x86-64 baseline. */
constexpr InstructionSet DefaultInstructionSet = InstructionSet::SSE;

/** Width of one vector of the variant, in bytes (the scalar variant works on one double). */
constexpr std::size_t vectorBytes(InstructionSet set)
{
    return set == InstructionSet::AVX ? 32 : set == InstructionSet::SSE ? 16 : sizeof(double);
}

/** Alignment, in bytes, that buffers and packs of the variant are given. */
constexpr std::size_t vectorAlignment(InstructionSet set)
{
    return set == InstructionSet::Scalar ? alignof(double) : vectorBytes(set);
}

/** Number of lanes of sample type T in one vector of the variant (at least 1). */
template <typename T, InstructionSet Set>
constexpr int laneCount()
{
    return Set == InstructionSet::Scalar || vectorBytes(Set) < sizeof(T)
               ? 1
               : static_cast<int>(vectorBytes(Set) / sizeof(T));
}

/** True when the compiler may emit native instructions of the variant for this build. */
constexpr bool isNativelyAvailable(InstructionSet set)
{
#if defined(__AVX__)
    return true;
#elif defined(__SSE2__) || defined(_M_X64)
    return set != InstructionSet::AVX;
#else
    return set == InstructionSet::Scalar;
#endif
}

/** Instruction-set extensions a copy of code built for them may need at run time. */
enum class ProcessorFeature : int
{
    AVX,
    AVX2
};

/** True when the processor this runs on has the extension; always false off x86 or without GCC's
    built-ins (where no copy built for it exists). */
inline bool processorSupports(ProcessorFeature feature)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    switch (feature)
    {
        case ProcessorFeature::AVX:
            return __builtin_cpu_supports("avx") != 0;
        case ProcessorFeature::AVX2:
            return __builtin_cpu_supports("avx2") != 0;
    }
    return false;
#else
    (void)feature;
    return false;
#endif
}

} // namespace Tavrel
