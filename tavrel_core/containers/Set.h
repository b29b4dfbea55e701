#pragma once

#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/Uncopyable.h"

namespace Tavrel
{

/** An array that refuses an element equal to one it already holds (element equality of the
    array family: a null string, which equals nothing, is accepted every time). Order, index
    access and every other array operation are the array's. Refusals are reported by a false
    result and change nothing. */
template <typename T>
class Set : public Array<T>
{
    using Base = Array<T>;

public:
    Set() = default;
    explicit Set(int initialCapacity) : Base(initialCapacity) {}
    Set(Set const&) = default;

    /** The array assignment: copies of the other set's elements, in order. */
    Set& operator=(Set const& other)
    {
        Base::operator=(other);
        return *this;
    }

    ~Set() override = default;

    /** Whether an element equal to `element` is present (the set's element on the left). */
    bool contains(T const& element) const
    {
        for (int i = 0; i < this->count; ++i)
        {
            if (ElementEquality<T>::equal(this->block.data[i], element))
                return true;
        }
        return false;
    }

    /** Replacing an element could break the set's invariant: refused. */
    bool set(int, T const&) override { return false; }

    bool insert(int index, T const& element) override
    {
        if (contains(element))
            return false;
        return Base::insert(index, element);
    }

    bool insertFirst(T const& element) override
    {
        if (contains(element))
            return false;
        return this->insert(0, element);
    }

    bool insertLast(T const& element) override
    {
        if (contains(element))
            return false;
        return this->insert(this->count, element);
    }

    /** Refused: nothing changes. */
    bool insertAll(int, Array<T> const&) override { return false; }

    /** Adds each element of `other` in order through the virtual add(); true only when every one
        was accepted (also when `other` is empty). The refused ones are skipped, the rest added. */
    bool addAll(Array<T> const& other) override
    {
        bool all = true;
        for (int i = 0; i < other.size(); ++i)
        {
            if (!this->add(other[i]))
                all = false;
        }
        return all;
    }
};

/** A set of pointers that it does not own. */
template <typename T>
class PointersSet : public Set<T*>
{
public:
    PointersSet() = default;
    explicit PointersSet(int initialCapacity) : Set<T*>(initialCapacity) {}
    PointersSet(PointersSet const&) = default;
    PointersSet& operator=(PointersSet const&) = default;
    ~PointersSet() override = default;
};

/** A pointer set that owns its objects: it deletes (through `Allocator`) every object whose
    pointer it replaces or removes, and all of them when it is cleared or destroyed. A pointer
    that the set refuses as already present stays with the caller. Never copied. */
template <typename T, typename Allocator = ObjectAllocator>
class OwnedPointersSet : public PointersSet<T>, private Uncopyable
{
    using Elements = Array<T*>;

public:
    OwnedPointersSet() = default;
    explicit OwnedPointersSet(int initialCapacity) : PointersSet<T>(initialCapacity) {}

    ~OwnedPointersSet() override { deleteAllFromTheFront(); }

    /** Stores `pointer` at `index` (no membership test) and deletes the object it replaces.
        False, with nothing deleted, when the place already holds that pointer. */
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

    /** Removes the pointer at `index` and deletes its object; returns null. */
    T* remove(int index) override
    {
        T* const removed = Elements::remove(index);
        Allocator::deallocate(removed);
        return nullptr;
    }

    /** For each pointer of `other`, its first occurrence here is removed and its object deleted. */
    void removeAll(Array<T*> const& other) override
    {
        if (other.size() == 0 || this->count == 0)
            return;
        for (int i = 0; i < other.size() && this->count > 0; ++i)
        {
            for (int j = 0; j < this->count; ++j)
            {
                if (this->block.data[j] == other[i])
                {
                    remove(j);
                    break;
                }
            }
        }
    }

    /** Removes (and deletes) every element that `other` does not hold, one index at a time. */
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

    /** Removes and deletes every object, front to back; the block stays. */
    void clear() override
    {
        while (this->count > 0)
            this->remove(0);
    }

    /** Deletes the objects of the removed range too, so none is left without an owner. */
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

    /** Deletes the objects from `n` on and sets the count to n; never raises the count. */
    void removeFrom(int n) override
    {
        TAVREL_CONTAINER_CHECK(n >= 0);
        if (n >= this->count)
            return;
        for (int i = n; i < this->count; ++i)
            deletePlace(i);
        this->count = n;
    }

    /** Deletes every object and nulls its place; the count stays. */
    void zeroFill() override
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

    void deleteAllFromTheFront()
    {
        while (this->count > 0)
            OwnedPointersSet::remove(0);
    }
};

} // namespace Tavrel
