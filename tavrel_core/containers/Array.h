#pragma once

#include "tavrel_core/containers/ArrayAlgorithms.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/containers/ElementTraits.h"
#include "tavrel_core/containers/HeapBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace Tavrel
{

/** Growable array with a virtual interface.

    The live elements occupy slots 0 … count − 1 of one contiguous, zero-filled heap block.
    The capacity grows to needed × 3 / 2 + 1 whenever it is below the needed count and never
    shrinks, except that clear() releases the block. Growth, insertion and removal move elements
    between slots bit for bit; rotation, exchange and sorting copy and assign instead. That is
    why only relocatable element types may be stored (see IsRelocatable).

    Indices and counts are not checked: callers keep them in range. Builds with container checks
    enabled (see ElementTraits.h) abort on an index out of range.

    The convenience operations reach insert() and remove() through the virtual table, so a
    derived container that overrides a single operation changes every operation built on it. */
template <typename T>
class Array
{
    static_assert(IsRelocatable<T>::value,
                  "Tavrel::Array moves its elements bit for bit: the element type must stay valid when its bytes "
                  "move (declare it with Tavrel::IsRelocatable once that is known to hold)");
    static_assert(std::is_copy_constructible<T>::value, "Tavrel::Array elements must be copy-constructible");

public:
    using ElementType = T;

    /** Arrays (and the containers derived from them) hold only a pointer to their block and
        stay valid when their bytes move, so they may be elements of other containers. */
    using TavrelRelocatable = std::true_type;

    /** The capacity of a default-constructed array. */
    static constexpr int defaultCapacity = 16;

    //==================================================================================================
    Array() : count(0), block(defaultCapacity) {}

    explicit Array(int initialCapacity) : count(0), block(initialCapacity > 0 ? initialCapacity : 0) {}

    /** Count N and capacity N, element i copied from the built-in array's element i. */
    template <std::size_t N>
    Array(T const (&elements)[N]) : count(static_cast<int>(N)),
                                    block(static_cast<std::int64_t>(N))
    {
        Memory::Heap::copyByPlacementNew(block.data, elements, static_cast<int>(N));
    }

    /** An independent copy with the source's count and the source's capacity. */
    Array(Array const& other) : count(0), block(other.block.capacity)
    {
        Memory::Heap::copyByPlacementNew(block.data, static_cast<T const*>(other.block.data), other.count);
        count = other.count;
    }

    /** Replaces the contents with copies of the source's elements; the block is kept, so an
        array assigned repeatedly keeps its largest capacity. */
    Array& operator=(Array const& other)
    {
        if (&other == this)
            return *this;
        clearAndEnsureCapacity(other.count);
        Memory::Heap::copyByPlacementNew(block.data, static_cast<T const*>(other.block.data), other.count);
        count = other.count;
        return *this;
    }

    virtual ~Array()
    {
        if constexpr (!IsPlainElement<T>::value)
        {
            for (int i = 0; i < count; ++i)
                block.data[i].~T();
        }
    }

    //==================================================================================================
    int size() const noexcept { return count; }
    bool isEmpty() const noexcept { return count <= 0; }
    std::int64_t getCapacity() const noexcept { return block.capacity; }

    T& operator[](int index) noexcept
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        return block.data[index];
    }

    T const& operator[](int index) const noexcept
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        return block.data[index];
    }

    /** Exchanges the elements, count and block of two arrays; nothing is copied. */
    void swapContents(Array<T>& other) noexcept
    {
        std::swap(count, other.count);
        std::swap(block.data, other.block.data);
        std::swap(block.capacity, other.block.capacity);
    }

    T* getData() noexcept { return block.data; }
    T const* getData() const noexcept { return block.data; }

    T* begin() noexcept { return block.data; }
    T* end() noexcept { return block.data + count; }
    T const* begin() const noexcept { return block.data; }
    T const* end() const noexcept { return block.data + count; }

    /** The growth rule: when the capacity is below `needed`, it becomes needed × 3 / 2 + 1
        (32-bit arithmetic) and the added slots are zero-filled. Never shrinks. */
    void ensureCapacity(int needed)
    {
        if (static_cast<std::int64_t>(needed) <= block.capacity)
            return;
        block.reallocate(grownCapacity(needed));
    }

    /** Destroys every element, applies the growth rule with `needed` and sets the count to 0.
        Unlike clear(), the block stays. */
    void clearAndEnsureCapacity(int needed)
    {
        destroyObjectRange(0, count);
        count = 0;
        ensureCapacity(needed);
    }

    /** Destroys the element at `index` in place and zero-fills its slot; the count stays. */
    void destroyObject(int index) noexcept
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && static_cast<std::int64_t>(index) < block.capacity);
        if constexpr (!IsPlainElement<T>::value)
            block.data[index].~T();
        std::memset(static_cast<void*>(block.data + index), 0, sizeof(T));
    }

    /** destroyObject() for every index in [first, end), ascending; nothing when first ≥ end. */
    void destroyObjectRange(int first, int end) noexcept
    {
        if (first >= end)
            return;
        TAVREL_CONTAINER_CHECK(first >= 0 && static_cast<std::int64_t>(end) <= block.capacity);
        if constexpr (!IsPlainElement<T>::value)
        {
            for (int i = first; i < end; ++i)
                block.data[i].~T();
        }
        std::memset(static_cast<void*>(block.data + first), 0, static_cast<std::size_t>(end - first) * sizeof(T));
    }

    /** Sorts elements first … last (inclusive) in place by the comparator. Not stable: elements
        that compare equal to the pivot are exchanged. Exchanges go through the virtual
        swapElement(). The smaller part is sorted by recursion and the larger by looping, which
        keeps the stack depth logarithmic; the order of the result is the same either way. */
    void sort(AbstractComparator<T> const& comparator, int first, int last, bool ascending)
    {
        TAVREL_CONTAINER_CHECK(first >= 0 && (first > last || last < count));
        while (first < last)
        {
            int i = first;
            int j = last;
            {
                T const pivot(block.data[static_cast<int>((static_cast<std::int64_t>(first) + last) >> 1)]);
                while (i <= j)
                {
                    // The bounds on the scans never stop a scan for a consistent comparator
                    // (the pivot lies in the range); they keep an inconsistent one inside it.
                    if (ascending)
                    {
                        while (i < last && comparator.compare(block.data[i], pivot) < 0)
                            ++i;
                        while (j > first && comparator.compare(block.data[j], pivot) > 0)
                            --j;
                    }
                    else
                    {
                        while (i < last && comparator.compare(block.data[i], pivot) > 0)
                            ++i;
                        while (j > first && comparator.compare(block.data[j], pivot) < 0)
                            --j;
                    }
                    if (i <= j)
                    {
                        swapElement(i, j);
                        ++i;
                        --j;
                    }
                }
            }
            if (j - first < last - i)
            {
                if (j > first)
                    sort(comparator, first, j, ascending);
                first = i;
            }
            else
            {
                if (i < last)
                    sort(comparator, i, last, ascending);
                last = j;
            }
        }
    }

    //==================================================================================================
    // Virtual interface, in table order.

    /** True when both counts are equal and every element equals the element at the same index of
        the other array (this array's element on the left). */
    virtual bool equals(Array<T> const& other) const
    {
        if (count != other.count)
            return false;
        for (int i = 0; i < count; ++i)
        {
            if (!ElementEquality<T>::equal(block.data[i], other.block.data[i]))
                return false;
        }
        return true;
    }

    /** Assigns the element to the live element at `index`. */
    virtual bool set(int index, T const& element)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        block.data[index] = element;
        return true;
    }

    /** Removes every element equal to some element of `other`. */
    virtual void removeAll(Array<T> const& other)
    {
        for (int i = 0; i < other.size(); ++i)
            removeAllOccurences(other.block.data[i]);
    }

    /** Removes every element that has no equal element in `other`; keeps the order of the rest.
        An element that is unequal to itself (a null string, say) has no equal anywhere and is
        removed at its index. */
    virtual void retainAll(Array<T> const& other)
    {
        int i = 0;
        while (i < count)
        {
            T const temporary(block.data[i]);
            bool found = false;
            for (int k = 0; k < other.size(); ++k)
            {
                if (ElementEquality<T>::equal(other.block.data[k], temporary))
                {
                    found = true;
                    break;
                }
            }
            if (found)
                ++i;
            else if (!removeAllOccurences(temporary))
                remove(i);
        }
    }

    /** Destroys every element, releases the block (capacity 0) and sets the count to 0. */
    virtual void clear()
    {
        destroyObjectRange(0, count);
        block.reallocate(0);
        count = 0;
    }

    /** Destroys every element in place and zero-fills its slot; count and block stay. */
    virtual void zeroFill() { destroyObjectRange(0, count); }

    /** Inserts a copy of the element at `index` (0 ≤ index ≤ count); the elements from there on
        move up one slot. */
    virtual bool insert(int index, T const& element)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index <= count);
        // The block may move and the elements shift before the new element is read: an element
        // of this very array is copied out first. Plain elements are always copied (it is free).
        if (IsPlainElement<T>::value || isOwnElement(element))
        {
            T const copy(element);
            return insertUnaliased(index, copy);
        }
        return insertUnaliased(index, element);
    }

    virtual bool insertFirst(T const& element) { return insert(0, element); }

    virtual bool insertLast(T const& element) { return insert(count, element); }

    /** Inserts copies of all of the other array's elements at `index`, growing at most once. */
    virtual bool insertAll(int index, Array<T> const& other)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index <= count);
        if (&other == this && index < count)
        {
            // Inserting an array into itself: the move below would change what is copied.
            Array<T> const snapshot(*this);
            return insertAll(index, snapshot);
        }
        int const n = other.count;
        ensureCapacity(count + n);
        int const tail = count - index;
        if (tail > 0 && n > 0)
        {
            std::memmove(static_cast<void*>(block.data + index + n), static_cast<void const*>(block.data + index),
                         static_cast<std::size_t>(tail) * sizeof(T));
            std::memset(static_cast<void*>(block.data + index), 0,
                        static_cast<std::size_t>(n < tail ? n : tail) * sizeof(T));
        }
        Memory::Heap::copyByPlacementNew(block.data + index, static_cast<T const*>(other.block.data), other.count);
        count += n;
        return true;
    }

    /** Removes the element at `index` and returns it; the elements after it move down. */
    virtual T remove(int index)
    {
        TAVREL_CONTAINER_CHECK(index >= 0 && index < count);
        T result(block.data[index]);
        destroyObject(index);
        if (index < count - 1)
            std::memmove(static_cast<void*>(block.data + index), static_cast<void const*>(block.data + index + 1),
                         static_cast<std::size_t>(count - 1 - index) * sizeof(T));
        --count;
        return result;
    }

    /** Removes the elements from `first` to `last`, `last` included when `inclusive`. */
    virtual void removeRange(int first, int last, bool inclusive)
    {
        int const end = inclusive ? last + 1 : last;
        int const length = end - first;
        if (length <= 0)
            return;
        TAVREL_CONTAINER_CHECK(first >= 0 && end <= count);
        destroyObjectRange(first, end);
        if (end < count)
            std::memmove(static_cast<void*>(block.data + first), static_cast<void const*>(block.data + end),
                         static_cast<std::size_t>(count - end) * sizeof(T));
        count -= length;
    }

    /** Cuts the array down to its first n elements. With n above the count the count rises to
        n and the added elements are zero-filled: those slots may still hold the bytes of elements
        that a removal moved or destroyed, which must neither come back nor be destroyed twice. */
    virtual void removeFrom(int n)
    {
        TAVREL_CONTAINER_CHECK(n >= 0);
        if (n < count)
            destroyObjectRange(n, count);
        ensureCapacity(n);
        if (n > count)
            std::memset(static_cast<void*>(block.data + count), 0, static_cast<std::size_t>(n - count) * sizeof(T));
        count = n;
    }

    virtual bool removeFirstOccurence(T const& element)
    {
        for (int i = 0; i < count; ++i)
        {
            if (ElementEquality<T>::equal(block.data[i], element))
            {
                remove(i);
                return true;
            }
        }
        return false;
    }

    virtual bool removeLastOccurence(T const& element)
    {
        for (int i = count - 1; i >= 0; --i)
        {
            if (ElementEquality<T>::equal(block.data[i], element))
            {
                remove(i);
                return true;
            }
        }
        return false;
    }

    /** Removes every element equal to the argument; true when at least one was removed. */
    virtual bool removeAllOccurences(T const& element)
    {
        if (isOwnElement(element))
        {
            // The removals move the elements, so a reference into this array would change.
            T const copy(element);
            return removeAllOccurencesOf(copy);
        }
        return removeAllOccurencesOf(element);
    }

    virtual T removeFirst() { return remove(0); }

    virtual T removeLast() { return remove(count - 1); }

    virtual bool add(T const& element) { return insertLast(element); }

    /** Appends the element unless an equal element is present. */
    virtual bool addIfMissing(T const& element)
    {
        for (int i = 0; i < count; ++i)
        {
            if (ElementEquality<T>::equal(block.data[i], element))
                return false;
        }
        return add(element);
    }

    /** Appends copies of all of the other array's elements; false when it was empty. The other
        array may be this array, which then holds its elements twice. */
    virtual bool addAll(Array<T> const& other)
    {
        if (other.count <= 0)
            return false;
        int const n = other.count;
        ensureCapacity(count + n);
        Memory::Heap::copyByPlacementNew(block.data + count, static_cast<T const*>(other.block.data), n);
        count += n;
        return true;
    }

    /** The element at `from` ends up at `to`; the elements between shift toward `from`. */
    virtual void move(int from, int to)
    {
        TAVREL_CONTAINER_CHECK(from >= 0 && from < count && to >= 0 && to < count);
        if (from == to)
            return;
        if constexpr (IsPlainElement<T>::value)
        {
            T const moved = block.data[from];
            if (to < from)
                std::memmove(static_cast<void*>(block.data + to + 1), static_cast<void const*>(block.data + to),
                             static_cast<std::size_t>(from - to) * sizeof(T));
            else
                std::memmove(static_cast<void*>(block.data + from), static_cast<void const*>(block.data + from + 1),
                             static_cast<std::size_t>(to - from) * sizeof(T));
            block.data[to] = moved;
        }
        else
        {
            Arrays::moveElementByAssignment(block.data, from, to);
        }
    }

    virtual void swapElement(int i, int j)
    {
        TAVREL_CONTAINER_CHECK(i >= 0 && i < count && j >= 0 && j < count);
        Arrays::swapElement(block.data, i, j);
    }

    virtual int countOccurrences(T const& element) const
    {
        int occurrences = 0;
        for (int i = 0; i < count; ++i)
        {
            if (ElementEquality<T>::equal(block.data[i], element))
                ++occurrences;
        }
        return occurrences;
    }

protected:
    /** The capacity that the growth rule gives for `needed` slots. The rule is defined in 32-bit
        arithmetic, which holds up to 715,827,882 slots; beyond that the array refuses to grow
        (std::length_error) instead of wrapping around to a smaller block. */
    static int grownCapacity(int needed)
    {
        constexpr int largestNeeded = 715827882;
        if (needed > largestNeeded)
            throw std::length_error("Tavrel::Array cannot grow beyond 715,827,882 elements");
        return needed * 3 / 2 + 1;
    }

    /** Whether `element` refers to a live element of this array. */
    bool isOwnElement(T const& element) const noexcept
    {
        T const* address = &element;
        std::less<T const*> const before;
        return count > 0 && !before(address, block.data) && before(address, block.data + count);
    }

    /** The number of live elements; slots count … capacity − 1 hold no live element. */
    int count;
    /** The storage; derived containers read and write it directly. */
    HeapBlock<T, StandardAllocator> block;

private:
    bool insertUnaliased(int index, T const& element)
    {
        ensureCapacity(count + 1);
        if (index < count)
        {
            std::memmove(static_cast<void*>(block.data + index + 1), static_cast<void const*>(block.data + index),
                         static_cast<std::size_t>(count - index) * sizeof(T));
            std::memset(static_cast<void*>(block.data + index), 0, sizeof(T));
        }
        ::new (static_cast<void*>(block.data + index)) T(element);
        ++count;
        return true;
    }

    bool removeAllOccurencesOf(T const& element)
    {
        bool removedAny = false;
        for (;;)
        {
            int found = -1;
            for (int i = 0; i < count; ++i)
            {
                if (ElementEquality<T>::equal(block.data[i], element))
                {
                    found = i;
                    break;
                }
            }
            if (found < 0)
                return removedAny;
            remove(found);
            removedAny = true;
        }
    }
};

} // namespace Tavrel
