#pragma once

#include "tavrel_core/containers/Allocators.h"

#include <utility>

namespace Tavrel
{

/** The sole owner of one heap object: it deletes the object (through `Allocator`) when it is
    destroyed, reset or given another object. `ObjectAllocator` deletes with delete, through
    the virtual destructor where T has one; `StandardAllocator` frees C-heap memory. Any policy
    with a static `deallocate(T*)` that ignores null will do.

    Never copied; ownership moves only explicitly (release(), or moving the pointer). */
template <typename T, typename Allocator = ObjectAllocator>
class ScopedPointer
{
public:
    constexpr ScopedPointer() noexcept = default;
    constexpr ScopedPointer(decltype(nullptr)) noexcept {}

    /** Takes ownership of the object. */
    explicit ScopedPointer(T* owned) noexcept : object(owned) {}

    ScopedPointer(ScopedPointer&& other) noexcept : object(other.release()) {}

    ScopedPointer& operator=(ScopedPointer&& other) noexcept
    {
        if (&other != this)
            reset(other.release());
        return *this;
    }

    ScopedPointer(ScopedPointer const&) = delete;
    ScopedPointer& operator=(ScopedPointer const&) = delete;

    ~ScopedPointer() { Allocator::deallocate(object); }

    /** Deletes the held object unless it is `replacement`, then holds `replacement`. */
    void reset(T* replacement = nullptr) noexcept
    {
        if (replacement == object)
            return;
        T* const old = object;
        object = replacement; // before the deletion, in case the old object's destructor looks here
        Allocator::deallocate(old);
    }

    ScopedPointer& operator=(T* replacement) noexcept
    {
        reset(replacement);
        return *this;
    }

    /** Gives up ownership without deleting; the pointer becomes empty. */
    T* release() noexcept
    {
        T* const released = object;
        object = nullptr;
        return released;
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }

    bool isNull() const noexcept { return object == nullptr; }
    explicit operator bool() const noexcept { return object != nullptr; }

    void swapWith(ScopedPointer& other) noexcept { std::swap(object, other.object); }

private:
    T* object = nullptr;
};

/** An owning pointer that hands its object on: passed by value, the receiver takes the object
    and the sender's pointer is left empty. `Allocator` says how the object is released
    (`ObjectAllocator`: delete; `StandardAllocator`: free, for plain arrays).

    The hand-over is a move: pass `AutoPointer<T>(new T(...))` or `std::move(pointer)`. A named
    pointer is never emptied by an ordinary copy, which cannot be written. */
template <typename T, typename Allocator = ObjectAllocator>
class AutoPointer
{
public:
    constexpr AutoPointer() noexcept = default;
    constexpr AutoPointer(decltype(nullptr)) noexcept {}
    explicit AutoPointer(T* owned) noexcept : object(owned) {}

    AutoPointer(AutoPointer&& other) noexcept : object(other.release()) {}

    AutoPointer& operator=(AutoPointer&& other) noexcept
    {
        if (&other != this)
            reset(other.release());
        return *this;
    }

    AutoPointer(AutoPointer const&) = delete;
    AutoPointer& operator=(AutoPointer const&) = delete;

    ~AutoPointer() { Allocator::deallocate(object); }

    void reset(T* replacement = nullptr) noexcept
    {
        if (replacement == object)
            return;
        T* const old = object;
        object = replacement;
        Allocator::deallocate(old);
    }

    T* release() noexcept
    {
        T* const released = object;
        object = nullptr;
        return released;
    }

    T* get() const noexcept { return object; }
    T* operator->() const noexcept { return object; }
    T& operator*() const noexcept { return *object; }
    /** Element access for plain arrays. */
    T& operator[](long long index) const noexcept { return object[index]; }

    bool isNull() const noexcept { return object == nullptr; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    T* object = nullptr;
};

} // namespace Tavrel
