#pragma once

#include "tavrel_core/containers/ElementTraits.h"

#include <cstdint>
#include <utility>

namespace Tavrel
{
namespace Arrays
{

/** Exchanges elements i and j. Plain elements swap their values; object elements go through a
    copy-constructed temporary and two assignments. i equal to j leaves the element unchanged. */
template <typename T, typename I>
void swapElement(T* data, I i, I j)
{
    if constexpr (IsPlainElement<T>::value)
    {
        T const temporary = data[i];
        data[i] = data[j];
        data[j] = temporary;
    }
    else
    {
        T temporary(data[i]);
        data[i] = data[j];
        data[j] = temporary;
    }
}

/** Takes element `from` out and stores it at `to`; the elements between shift one place toward
    `from`. Every step is an assignment, so no element is relocated as raw bytes. Nothing outside
    the closed range between the two indices is touched. */
template <typename T, typename I>
void moveElementByAssignment(T* data, I from, I to)
{
    if (from == to)
        return;
    T temporary(data[from]);
    if (from > to)
    {
        for (I k = from; k > to; --k)
            data[k] = data[k - 1];
    }
    else
    {
        for (I k = from; k < to; ++k)
            data[k] = data[k + 1];
    }
    data[to] = temporary;
}

namespace Sorting
{

/** Shell sort of an index array by the keys it selects, in non-increasing key order; the keys
    themselves are never moved. Gaps: Sedgewick's 1986 sequence. */
struct ShellSort
{
    static constexpr int numSteps = 28;

    static constexpr std::int64_t STEPS[numSteps] = {
        1,       5,        19,       41,       109,       209,       505,       929,       2161,    3905,
        8929,    16001,    36289,    64769,    146305,    260609,    587521,    1045505,   2354689, 4188161,
        9427969, 16764929, 37730305, 67084289, 150958081, 268386305, 603906049, 1073643521};

    template <typename K, typename I>
    static void sort(I* indices, K const* keys, I count)
    {
        if (count < 2)
            return;
        int m = 0;
        while (m < numSteps && STEPS[m] <= static_cast<std::int64_t>(count))
            ++m;
        for (int step = m - 1; step >= 0; --step)
        {
            I const gap = static_cast<I>(STEPS[step]);
            for (I start = 0; start < gap; ++start)
            {
                if (start + gap >= count)
                    continue;
                for (I p = start + gap; p < count; p += gap)
                {
                    I const v = indices[p];
                    I q = p;
                    while (q > start && keys[v] > keys[indices[q - gap]])
                    {
                        indices[q] = indices[q - gap];
                        q -= gap;
                    }
                    indices[q] = v;
                }
            }
        }
    }
};

/** In-place quicksort of values[first..last] (inclusive) by value. The smaller part is sorted
    by recursion and the larger one by looping, so the stack depth stays logarithmic. `count`
    bounds nothing; the range alone does. */
struct QuickSort
{
    template <typename T, typename I>
    static void sort(T* values, I count, int first, int last, bool ascending)
    {
        while (first < last)
        {
            int i = first;
            int j = last;
            T const pivot = values[static_cast<int>((static_cast<std::int64_t>(first) + last) >> 1)];
            while (i <= j)
            {
                if (ascending)
                {
                    while (values[i] < pivot)
                        ++i;
                    while (values[j] > pivot)
                        --j;
                }
                else
                {
                    while (values[i] > pivot)
                        ++i;
                    while (values[j] < pivot)
                        --j;
                }
                if (i <= j)
                {
                    T const temporary = values[i];
                    values[i] = values[j];
                    values[j] = temporary;
                    ++i;
                    --j;
                }
            }
            // Both parts are disjoint, so the order in which they are sorted does not matter.
            if (j - first < last - i)
            {
                if (first < j)
                    sort(values, count, first, j, ascending);
                first = i;
            }
            else
            {
                if (i < last)
                    sort(values, count, i, last, ascending);
                last = j;
            }
        }
    }
};

} // namespace Sorting
} // namespace Arrays
} // namespace Tavrel
