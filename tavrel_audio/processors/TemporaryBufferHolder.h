#pragma once

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/containers/Uncopyable.h"

#include <cstddef>

namespace Tavrel
{

/** N scratch buffers of T for a processor's intermediate signals, grown with the block size.

    A new holder has block size 512 and N buffers of 512 zeros. setBlockSize() grows every buffer
    to the new size when it exceeds the capacity, keeping the samples it held (the added part is
    not cleared); the buffers never shrink. Growing allocates: it belongs with the block-size
    announcement, never with processing. A failed allocation throws std::bad_alloc; every buffer
    then still holds at least the old capacity. */
template <typename T, int N, typename Allocator = StandardAllocator>
class TemporaryBufferHolder : private Uncopyable
{
    static_assert(N >= 1, "at least one buffer");

public:
    TemporaryBufferHolder()
    {
        int made = 0;
        try
        {
            for (; made < N; ++made)
                buffers[made] = static_cast<T*>(Allocator::allocateZeroed(initialSize, sizeof(T)));
        }
        catch (...)
        {
            for (int i = 0; i < made; ++i)
                Allocator::release(buffers[i]);
            throw;
        }
    }

    virtual ~TemporaryBufferHolder()
    {
        for (T* buffer : buffers)
            Allocator::release(buffer);
    }

    /** Makes every buffer hold at least `size` samples and records `size` as the block size. */
    void setBlockSize(int size)
    {
        if (size > capacity)
        {
            for (T*& buffer : buffers)
                buffer = static_cast<T*>(Allocator::reallocate(buffer, static_cast<std::size_t>(size) * sizeof(T)));
            capacity = size;
        }
        blockSize = size;
    }

    /** The block size last announced. */
    int getBlockSize() const noexcept { return blockSize; }
    /** Samples that each buffer holds. */
    int getCapacity() const noexcept { return capacity; }

    T* getBuffer(int index) const noexcept { return buffers[index]; }
    T* operator[](int index) const noexcept { return buffers[index]; }
    /** The N buffers, for calls that take an array of channels. */
    T* const* getBuffers() const noexcept { return buffers; }

private:
    static constexpr int initialSize = 512;

    int blockSize = initialSize;
    int capacity = initialSize;
    T* buffers[N] = {};
};

} // namespace Tavrel
