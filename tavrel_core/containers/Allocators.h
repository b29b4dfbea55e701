#pragma once

#include "tavrel_core/containers/HeapBlock.h"

#include <cstdlib>

namespace Tavrel
{

/** How a heap object was made, and so how it must be released. */
struct HeapAllocationMode
{
    enum Value
    {
        /** Memory from the C heap (malloc, calloc, realloc): released with free. */
        CHeap = 0,
        /** An array made with new[]: released with delete[]. */
        ArrayNew = 1,
        /** A single object made with new: released with delete. */
        ObjectNew = 2
    };
};

/** Deletion policy for one allocation mode. A null pointer is ignored. */
template <int mode>
struct HeapDeallocator
{
    template <typename T>
    static void deallocate(T* object)
    {
        if (object == nullptr)
            return;
        if constexpr (mode == HeapAllocationMode::ObjectNew)
            delete object; // through the virtual destructor when T has one
        else if constexpr (mode == HeapAllocationMode::ArrayNew)
            delete[] object;
        else
        {
            static_assert(mode == HeapAllocationMode::CHeap, "unknown heap allocation mode");
            std::free(const_cast<void*>(static_cast<void const*>(object)));
        }
    }
};

/** The deletion policy of the owning containers and scoped pointers: single objects made with
    new, deleted through HeapDeallocator<HeapAllocationMode::ObjectNew>. */
struct ObjectAllocator
{
    template <typename T>
    static void deallocate(T* object)
    {
        HeapDeallocator<HeapAllocationMode::ObjectNew>::deallocate(object);
    }
};

} // namespace Tavrel
