#pragma once

// Pieces shared by the two crossfaders (of processors and of plain DSP objects): the parameter change
// that passes through a hand-over cell, the fade length rule, the gain curve mixed into each output
// channel and the standby buffers.

#include "tavrel_components/parameters/Curves.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace Tavrel
{

/** A parameter's new value, handed from the parameter thread to the audio thread. */
struct ParameterChange
{
    std::int32_t index = 0;
    float value = 0.0f;
};

namespace Crossfade
{

/** ceil(ms × rate / 1000) in single precision; 0 below 1 sample or beyond the int range (and for
    NaN). */
inline std::int32_t fadeLengthFor(float milliseconds, float rate) noexcept
{
    float const exact = std::ceil(milliseconds * rate / 1000.0f);
    if (!(exact >= 1.0f) || static_cast<double>(exact) > 2147483647.0)
        return 0;
    return static_cast<std::int32_t>(exact);
}

/** The fade time in milliseconds that a length represents at a rate: max(0, length / rate × 1000),
    single precision. */
inline float fadeMillisecondsFor(std::int32_t length, float rate) noexcept
{
    float const ms = static_cast<float>(length) / rate * 1000.0f;
    return ms > 0.0f ? ms : 0.0f;
}

/** 1 / length in the sample type. A length of 0 (a fade time below one sample) would give an
    infinite step; the step of 1 makes such a fade switch after its first sample instead. */
template <typename S>
inline S incrementFor(std::int32_t length) noexcept
{
    return length > 0 ? S(1) / static_cast<S>(length) : S(1);
}

/** The fade gains of n samples into `gains`: t starts at min(1, t) and grows by `increment` per
    sample, held at 1 once it gets there; the gain is applyCurve(t, type, 9, 0.1) with the
    single-precision 0.1. Returns t after the last sample, so that a block handled in pieces follows
    the same sequence as one handled at once. */
template <typename S>
inline S fillGains(S* gains, int n, S t, S increment, ScaleType type) noexcept
{
    // t = min(1, t + increment) sample by sample: below 1 that is the plain sum, and once the sum
    // reaches 1 every later t is 1. The serial sum is kept apart from the curve so that the curve
    // and the mixing loops vectorise.
    int i = 0;
    if (t < S(1))
    {
        for (; i < n; ++i)
        {
            gains[i] = t;
            t += increment;
            if (!(t < S(1)))
            {
                ++i;
                break;
            }
        }
    }
    if (!(t < S(1)))
    {
        t = S(1);
        for (; i < n; ++i)
            gains[i] = S(1);
    }

    S const p = S(9);
    S const q = static_cast<S>(0.1f);
    switch (type)
    {
        case ScaleType::Linear:
            break; // g = t
        case ScaleType::SlowStart:
            for (int k = 0; k < n; ++k)
                gains[k] = Math::Curves::applyCurve<S>(gains[k], ScaleType::SlowStart, p, q);
            break;
        default:
            for (int k = 0; k < n; ++k)
                gains[k] = Math::Curves::applyCurve<S>(gains[k], type, p, q);
            break;
    }
    return t;
}

/** out = (1 − g)·out + g·standby, sample by sample. */
template <typename S>
inline void mixWithGains(S* __restrict out, S const* __restrict standby, S const* __restrict gains, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = (S(1) - gains[i]) * out[i] + gains[i] * standby[i];
}

/** The standby instance's output during a fade (two channels) and the fade gains of a block: three
    16-byte aligned, zero-filled arrays whose length is the power of two at or above the largest
    block size announced. They only grow. */
template <typename S>
class StandbyBuffers
{
public:
    StandbyBuffers() = default;
    StandbyBuffers(StandbyBuffers const&) = delete;
    StandbyBuffers& operator=(StandbyBuffers const&) = delete;

    ~StandbyBuffers()
    {
        for (S* buffer : buffers)
            AlignedMemory::release<16>(buffer);
    }

    /** Makes room for blocks of n samples; n of 0 or less changes nothing. Throws std::bad_alloc
        when the memory cannot be had (the old buffers then stay). */
    void prepare(int n)
    {
        if (n <= 0)
            return;
        if (n > (1 << 30))
            throw std::bad_alloc();
        int p = 1;
        while (p < n)
            p <<= 1;
        if (p <= capacity)
            return;
        S* fresh[3] = {nullptr, nullptr, nullptr};
        try
        {
            for (S*& buffer : fresh)
                buffer = AlignedMemory::allocate<S>(p);
        }
        catch (...)
        {
            for (S* buffer : fresh)
                AlignedMemory::release<16>(buffer);
            throw;
        }
        for (int i = 0; i < 3; ++i)
        {
            AlignedMemory::release<16>(buffers[i]);
            buffers[i] = fresh[i];
        }
        capacity = p;
    }

    /** Standby output of channel 0 or 1. */
    S* get(int channel) const noexcept { return buffers[channel]; }
    /** Room for the gains of one block. */
    S* gains() const noexcept { return buffers[2]; }
    int getCapacity() const noexcept { return capacity; }

private:
    S* buffers[3] = {nullptr, nullptr, nullptr};
    int capacity = 0;
};

} // namespace Crossfade

} // namespace Tavrel
