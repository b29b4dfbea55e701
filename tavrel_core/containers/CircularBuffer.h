#pragma once

#include "tavrel_core/containers/ElementTraits.h"
#include "tavrel_core/containers/HeapBlock.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace Tavrel
{

/** A fixed-length window of the most recent values: index 0 holds the oldest, index
    length − 1 the newest. The storage never wraps around: each write moves the window in one
    block move. Nothing is allocated after construction. Users read the window through `data`. */
template <typename T>
class CircularBuffer
{
    static_assert(std::is_trivially_copyable<T>::value, "CircularBuffer holds plain values that move bit for bit");

public:
    /** A window of `windowLength` zeros; no storage when the length is below 1. */
    explicit CircularBuffer(int windowLength) : length(windowLength > 0 ? windowLength : 0)
    {
        if (length > 0)
            data = static_cast<T*>(StandardAllocator::allocateZeroed(static_cast<std::size_t>(length), sizeof(T)));
    }

    CircularBuffer(CircularBuffer const& other) : CircularBuffer(other.length)
    {
        if (length > 0)
            std::memcpy(static_cast<void*>(data), static_cast<void const*>(other.data),
                        static_cast<std::size_t>(length) * sizeof(T));
    }

    CircularBuffer& operator=(CircularBuffer const& other)
    {
        if (&other != this)
        {
            CircularBuffer copy(other);
            std::swap(data, copy.data);
            std::swap(length, copy.length);
        }
        return *this;
    }

    virtual ~CircularBuffer() { StandardAllocator::release(data); }

    int getLength() const noexcept { return length; }

    /** Drops the oldest value and stores `value` as the newest. */
    virtual void write(T value)
    {
        if (length < 1)
            return;
        std::memmove(static_cast<void*>(data), static_cast<void const*>(data + 1),
                     static_cast<std::size_t>(length - 1) * sizeof(T));
        data[length - 1] = value;
    }

    /** Drops the n oldest values and appends `values[0 … n − 1]` in order as the newest. A block
        longer than the window leaves its last `length` values. */
    virtual void write(T const* values, int n)
    {
        if (length < 1 || n <= 0)
            return;
        if (n >= length)
        {
            std::memmove(static_cast<void*>(data), static_cast<void const*>(values + (n - length)),
                         static_cast<std::size_t>(length) * sizeof(T));
            return;
        }
        std::memmove(static_cast<void*>(data), static_cast<void const*>(data + n),
                     static_cast<std::size_t>(length - n) * sizeof(T));
        std::memmove(static_cast<void*>(data + (length - n)), static_cast<void const*>(values),
                     static_cast<std::size_t>(n) * sizeof(T));
    }

    /** The window; null when the length is 0. */
    T* data = nullptr;
    /** Number of values in the window, fixed at construction. */
    int length;
};

} // namespace Tavrel
