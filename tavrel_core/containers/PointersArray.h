#pragma once

#include "tavrel_core/containers/Array.h"

#include <cstring>

namespace Tavrel
{

/** Array of pointers that it does not own: no operation copies, touches or deletes a pointee.

    A null pointer inside the count is an empty place. The three-argument move() can treat such
    places as free, so that a moved pointer pushes only its neighbours toward the nearest empty
    place instead of rotating the whole row (slot tables, boards and racks). */
template <typename T>
class PointersArray : public Array<T*>
{
    using Base = Array<T*>;

public:
    /** Empty, with room for 16 pointers. */
    PointersArray() = default;

    /** Exactly `places` null pointers: count and capacity are both `places`. */
    explicit PointersArray(int places)
    {
        if (places < 0)
            places = 0;
        this->block.allocate(places);
        this->count = places;
    }

    PointersArray(PointersArray const&) = default;
    PointersArray& operator=(PointersArray const&) = default;

    ~PointersArray() override = default;

    using Base::move;

    /** Moves the pointer at `from` to `to`.

        Without `useGaps` this is the rotation of move(from, to). With it, the places from the
        destination back toward the source (the source excluded) are searched for the empty place
        nearest to the destination; if there is one, only the pointers between the destination
        and that place shift by one into it, the moved pointer lands at `to` and its old place
        becomes null. Without an empty place in that range the rotation applies. */
    virtual void move(int from, int to, bool useGaps)
    {
        TAVREL_CONTAINER_CHECK(from >= 0 && from < this->count && to >= 0 && to < this->count);
        if (from == to)
            return;
        T** data = this->block.data;
        if (useGaps)
        {
            if (to < from)
            {
                for (int g = to; g < from; ++g)
                {
                    if (data[g] == nullptr)
                    {
                        T* const moved = data[from];
                        std::memmove(static_cast<void*>(data + to + 1), static_cast<void const*>(data + to),
                                     static_cast<std::size_t>(g - to) * sizeof(T*));
                        data[to] = moved;
                        data[from] = nullptr;
                        return;
                    }
                }
            }
            else
            {
                for (int g = to; g > from; --g)
                {
                    if (data[g] == nullptr)
                    {
                        T* const moved = data[from];
                        std::memmove(static_cast<void*>(data + g), static_cast<void const*>(data + g + 1),
                                     static_cast<std::size_t>(to - g) * sizeof(T*));
                        data[to] = moved;
                        data[from] = nullptr;
                        return;
                    }
                }
            }
        }
        Base::move(from, to);
    }

    /** Sets the number of places, growing the block by the growth rule when needed. Places added
        are null, also where earlier removals left pointer bytes behind; shrinking drops pointers
        without touching their pointees. */
    virtual void resize(int places)
    {
        TAVREL_CONTAINER_CHECK(places >= 0);
        if (places < 0)
            places = 0;
        this->ensureCapacity(places);
        if (places > this->count)
            std::memset(static_cast<void*>(this->block.data + this->count), 0,
                        static_cast<std::size_t>(places - this->count) * sizeof(T*));
        this->count = places;
    }
};

} // namespace Tavrel
