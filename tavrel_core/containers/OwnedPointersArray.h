#pragma once

#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/PointersArray.h"
#include "tavrel_core/containers/Uncopyable.h"

namespace Tavrel
{

/** Pointer array that owns its pointees: each was made with new and handed over, and the array
    deletes it (through `Allocator`) when its pointer leaves the array by replacement, removal,
    truncation, clearing or the array's destruction. One object belongs to one place of one
    owning array only. Never copied.

    Every deletion takes the pointer out of its place (or nulls the place) before the pointee's
    destructor runs, so no live place ever holds a dangling pointer, not even while a pointee's
    destructor looks at the array. */
template <typename T, typename Allocator = ObjectAllocator>
class OwnedPointersArray : public PointersArray<T>, private Uncopyable
{
    using Base = PointersArray<T>;
    using Elements = Array<T*>;

public:
    OwnedPointersArray() = default;

    /** Exactly `places` empty (null) places. */
    explicit OwnedPointersArray(int places) : Base(places) {}

    ~OwnedPointersArray() override { destroyDataContent(); }

    using Base::move;

    /** Stores `pointer` at `index` and deletes the object it replaces. False, with nothing
        deleted, when the place already holds that pointer. */
    bool set(int index, T* const& pointer) override
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < this->count);
        T* const old = this->block.data[index];
        if (old == pointer)
            return false;
        this->block.data[index] = pointer;
        Allocator::deallocate(old);
        return true;
    }

    /** The array takes the pointee over. */
    bool insert(int index, T* const& pointer) override
    {
        TAVREL_CONTAINER_CHECK(pointer == nullptr || this->countOccurrences(pointer) == 0);
        return Elements::insert(index, pointer);
    }

    /** Removes the place at `index` and deletes its pointee; always returns null. */
    T* remove(int index) override
    {
        T* const removed = Elements::remove(index);
        Allocator::deallocate(removed);
        return nullptr;
    }

    /** Deletes the pointees of the places `first` to `last` (inclusive when asked) and removes
        the places. */
    void removeRange(int first, int last, bool inclusive) override
    {
        int const end = inclusive ? last + 1 : last;
        if (end <= first)
            return;
        TAVREL_CONTAINER_CHECK(first >= 0 && end <= this->count);
        for (int i = first; i < end; ++i)
            deletePlace(i);
        Elements::removeRange(first, last, inclusive);
    }

    /** Deletes the pointees from `n` to the end, front to back, and sets the count to n. An
        owning array never raises its count here. */
    void removeFrom(int n) override
    {
        TAVREL_CONTAINER_CHECK(n >= 0);
        if (n >= this->count)
            return;
        for (int i = n; i < this->count; ++i)
            deletePlace(i);
        this->count = n;
    }

    /** For each pointer of `other`, the lowest place holding it is removed and its pointee
        deleted. */
    void removeAll(Array<T*> const& other) override
    {
        if (other.size() == 0 || this->count == 0)
            return;
        for (int i = 0; i < other.size(); ++i)
        {
            T* const pointer = other[i];
            for (int j = 0; j < this->count; ++j)
            {
                if (this->block.data[j] == pointer)
                {
                    remove(j);
                    break;
                }
            }
        }
    }

    /** Removes (and deletes) every place whose pointer `other` does not hold. */
    void retainAll(Array<T*> const& other) override
    {
        int i = 0;
        while (i < this->count)
        {
            if (holds(other, this->block.data[i]))
                ++i;
            else
                remove(i);
        }
    }

    /** Deletes every pointee; the count becomes 0 and the block stays. */
    void clear() override
    {
        destroyDataContent();
        this->count = 0;
    }

    /** Deletes every pointee and nulls every place; the count stays. */
    void zeroFill() override { destroyDataContent(); }

    /** Appends every pointer of `other` through the virtual add(); the array takes the pointees
        over, so `other` must not delete them. Always true. */
    bool addAll(Array<T*> const& other) override
    {
        for (int i = 0; i < other.size(); ++i)
            this->add(other[i]);
        return true;
    }

    /** Sets the number of places; pointees dropped by shrinking are deleted, places added are
        null. */
    void resize(int places) override
    {
        TAVREL_CONTAINER_CHECK(places >= 0);
        if (places == this->count || places < 0)
            return;
        this->ensureCapacity(places);
        if (this->count > places)
            removeFrom(places);
        else
            Base::resize(places);
        this->count = places;
    }

    /** Deletes every pointee, front to back, and nulls each place; the count stays. The count is
        read again after every deletion. */
    void destroyDataContent()
    {
        for (int i = 0; i < this->count; ++i)
            deletePlace(i);
    }

private:
    static bool holds(Array<T*> const& other, T* pointer)
    {
        for (int k = 0; k < other.size(); ++k)
        {
            if (other[k] == pointer)
                return true;
        }
        return false;
    }

    void deletePlace(int index)
    {
        T* const pointee = this->block.data[index];
        this->block.data[index] = nullptr;
        Allocator::deallocate(pointee);
    }
};

} // namespace Tavrel
