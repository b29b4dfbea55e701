#pragma once

#include "tavrel_core/containers/ElementTraits.h"
#include "tavrel_core/containers/Uncopyable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Tavrel
{

/** The process heap, as the allocation policy of the heap blocks: zero-filled allocation,
    resizing that keeps the leading bytes, and release. No alignment beyond the heap's own.
    Out of memory is signalled with std::bad_alloc; a failed resize leaves the old memory valid. */
class StandardAllocator
{
public:
    /** `count` zero-filled items of `itemSize` bytes each (calloc semantics); null for 0. */
    static void* allocateZeroed(std::size_t count, std::size_t itemSize)
    {
        if (count == 0 || itemSize == 0)
            return nullptr;
        void* memory = std::calloc(count, itemSize);
        if (memory == nullptr)
            throw std::bad_alloc();
        return memory;
    }

    /** Resizes `memory` to `bytes`, keeping the leading bytes (realloc semantics). The memory may
        move. On failure the original memory is untouched and std::bad_alloc is thrown. */
    static void* reallocate(void* memory, std::size_t bytes)
    {
        if (bytes == 0)
        {
            std::free(memory);
            return nullptr;
        }
        void* moved = std::realloc(memory, bytes);
        if (moved == nullptr)
            throw std::bad_alloc();
        return moved;
    }

    static void release(void* memory) noexcept { std::free(memory); }

    /** The same release as a deletion policy (the interface of ObjectAllocator), for plain
        arrays taken from this heap. Null is ignored. */
    template <typename T>
    static void deallocate(T* memory) noexcept
    {
        std::free(const_cast<void*>(static_cast<void const*>(memory)));
    }
};

/** Raw storage for element slots: a data pointer and a 64-bit capacity. The block never
    constructs, copies or destroys an element; it only holds bytes. It is owned by exactly one
    container or buffer, which reads `data` and `capacity` directly. */
template <typename T, typename Allocator = StandardAllocator>
class HeapBlock : private Uncopyable
{
public:
    /** First slot; null while the capacity is 0. */
    T* data = nullptr;
    /** Number of slots allocated; never negative. */
    std::int64_t capacity = 0;

    HeapBlock() noexcept = default;

    /** A block of `initialCapacity` zero-filled slots (no memory for 0). */
    explicit HeapBlock(std::int64_t initialCapacity)
    {
        if (initialCapacity > 0)
        {
            data = static_cast<T*>(Allocator::allocateZeroed(checkedCount(initialCapacity), sizeof(T)));
            capacity = initialCapacity;
        }
    }

    virtual ~HeapBlock()
    {
        Allocator::release(data);
        data = nullptr;
        capacity = 0;
    }

    /** Changes the number of slots, keeping the leading ones. Slots added by growth are
        zero-filled. 0 releases the memory. Reallocating to the current capacity does nothing. */
    void reallocate(std::int64_t newCapacity) { resize(newCapacity, true); }

    /** As reallocate(), but the added slots hold whatever the heap returned. Only for byte
        buffers that overwrite the new bytes at once. */
    void reallocateUninitialised(std::int64_t newCapacity) { resize(newCapacity, false); }

    /** Releases the current memory and allocates `newCapacity` zero-filled slots; nothing of the
        old contents survives. */
    void allocate(std::int64_t newCapacity)
    {
        T* fresh = newCapacity > 0 ? static_cast<T*>(Allocator::allocateZeroed(checkedCount(newCapacity), sizeof(T)))
                                   : nullptr;
        Allocator::release(data);
        data = fresh;
        capacity = newCapacity > 0 ? newCapacity : 0;
    }

private:
    static std::size_t checkedCount(std::int64_t slots)
    {
        if (slots < 0 || static_cast<std::uint64_t>(slots) > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_alloc();
        return static_cast<std::size_t>(slots);
    }

    void resize(std::int64_t newCapacity, bool zeroFillAdded)
    {
        if (newCapacity < 0)
            newCapacity = 0;
        if (newCapacity == capacity)
            return;
        if (newCapacity == 0)
        {
            Allocator::release(data);
            data = nullptr;
            capacity = 0;
            return;
        }
        std::size_t const bytes = checkedCount(newCapacity) * sizeof(T);
        T* moved = static_cast<T*>(Allocator::reallocate(static_cast<void*>(data), bytes));
        std::int64_t const oldCapacity = capacity;
        data = moved;
        capacity = newCapacity;
        if (zeroFillAdded && newCapacity > oldCapacity)
            std::memset(static_cast<void*>(data + oldCapacity), 0,
                        static_cast<std::size_t>(newCapacity - oldCapacity) * sizeof(T));
    }
};

namespace Memory
{
/** Static memory routines of the library. */
struct Heap
{
    /** Builds, in destination slot i, a copy of source element i for i = 0 … count − 1 in
        ascending order. The destination slots hold no live element; they are constructed into,
        never assigned. A count of 0 or below does nothing. */
    template <typename T, typename I>
    static void copyByPlacementNew(T* destination, T const* source, I count)
    {
        if (count <= 0)
            return;
        if constexpr (IsPlainElement<T>::value)
        {
            std::memmove(static_cast<void*>(destination), static_cast<void const*>(source),
                         static_cast<std::size_t>(count) * sizeof(T));
        }
        else
        {
            for (I i = 0; i < count; ++i)
                ::new (static_cast<void*>(destination + i)) T(source[i]);
        }
    }
};
} // namespace Memory

} // namespace Tavrel
