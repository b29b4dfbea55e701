#pragma once

// Heap allocation for objects that hold 32-byte four-lane packs (the channel cores): a class
// deriving from HeapAlignedAVX is allocated by `new` on a 32-byte boundary, whatever alignment
// the global allocator gives, with the whole object zero-filled before its constructor runs, and
// released by the matching `delete` (also through a pointer to a base with a virtual destructor).
// The base is empty and adds nothing to the object.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tavrel
{

class HeapAlignedAVX
{
public:
    static constexpr std::size_t alignment = 32;

    static void* operator new(std::size_t size) { return allocate(size); }
    static void* operator new[](std::size_t size) { return allocate(size); }
    static void* operator new(std::size_t size, std::align_val_t) { return allocate(size); }
    static void* operator new[](std::size_t size, std::align_val_t) { return allocate(size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }

    static void operator delete(void* p) noexcept { std::free(p); }
    static void operator delete[](void* p) noexcept { std::free(p); }
    static void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
    static void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
    static void operator delete(void*, void*) noexcept {}

protected:
    HeapAlignedAVX() = default;
    ~HeapAlignedAVX() = default;

private:
    static void* allocate(std::size_t size)
    {
        std::size_t const rounded = (size == 0 ? alignment : (size + alignment - 1) / alignment * alignment);
        if (rounded < size)
            throw std::bad_alloc();
        void* p = std::aligned_alloc(alignment, rounded);
        if (p == nullptr)
            throw std::bad_alloc();
        std::memset(p, 0, rounded);
        return p;
    }
};

} // namespace Tavrel
