#pragma once

// Carrying a cascade's memory over to the cascade that replaces it.
//
// Old and new sections are walked in cascade order. A new section takes the memory of the first
// old section not yet used:
//  - of the same order: a plain copy;
//  - a new second-order section over two old first-order ones (merge): the input memory of the
//    first and the output memory of the second;
//  - a new first-order section over an old second-order one (split): the old section's memory is
//    shared by this and the next free new first-order section, the first taking the input
//    memory, the second the output memory, and the signal between them at the two previous
//    samples is solved so that it satisfies both recurrences. When the two are the same transfer
//    function the cascade then continues exactly where the old section would have.
// Where the orders do not line up, the new list is reordered (its sections commute) and the walk
// starts again. New sections that find nothing keep zero memory.

#include "tavrel_dsp/factorizer/FilterSections.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

/** What a memory transfer did. */
struct FilterMemoryTransferReport
{
    int restarts = 0; ///< walks started again after a reordering
    bool restartLimitReached = false;
};

/** Transfers the memory of oldSections[0..oldCount − 1] to newSections[0..newCount − 1], both at
    most N entries; newSections may be reordered. The new sections must hold their final digital
    coefficients, and their memory must be zero on entry. */
template <int N, typename T, InstructionSet Set>
FilterMemoryTransferReport transferFilterMemory(TBaseFilter<T, Set>* const* oldSections, int oldCount,
                                                TBaseFilter<T, Set>** newSections, int newCount)
{
    using Section = TBaseFilter<T, Set>;

    // Each restart moves a section towards its final place, so a walk settles after a few
    // restarts; the limit only guards the audio thread against a walk that would not settle.
    constexpr int restartLimit = 4 * N * N;

    FilterMemoryTransferReport report;
    oldCount = std::min(oldCount, N);
    newCount = std::min(newCount, N);
    bool oldTaken[N + 1]; // one spare entry keeps the compiler's bounds analysis quiet for N = 1
    bool newDone[N + 1];

    auto restart = [&] {
        for (int k = 0; k <= N; ++k)
        {
            oldTaken[k] = false;
            newDone[k] = false;
        }
        for (int k = 0; k < newCount; ++k)
            newSections[k]->resetMemory();
    };

    auto mayRestart = [&] {
        if (report.restarts >= restartLimit)
        {
            report.restartLimitReached = true;
            return false;
        }
        ++report.restarts;
        return true;
    };

    for (int k = 0; k <= N; ++k)
    {
        oldTaken[k] = false;
        newDone[k] = false;
    }

    for (int i = 0; i < newCount; ++i)
    {
        if (newDone[i])
            continue;

        int j = 0;
        while (j < oldCount && oldTaken[j])
            ++j;
        if (j >= oldCount)
            continue;

        Section* const fresh = newSections[i];
        Section const* const old = oldSections[j];

        if (fresh->order == old->order)
        {
            fresh->copyMemoryFrom(*old);
            oldTaken[j] = true;
            newDone[i] = true;
        }
        else if (fresh->order == 2 && old->order == 1)
        {
            int k = j + 1;
            while (k < oldCount && (oldTaken[k] || oldSections[k]->order != 1))
                ++k;
            if (k < oldCount)
            {
                Section const* const second = oldSections[k];
                fresh->inputMemory[1] = old->inputMemory[1];
                fresh->inputMemory[2] = old->inputMemory[2];
                fresh->outputMemory[1] = second->outputMemory[1];
                fresh->outputMemory[2] = second->outputMemory[2];
                oldTaken[j] = true;
                oldTaken[k] = true;
                newDone[i] = true;
                continue;
            }

            int lender = j + 1;
            while (lender < oldCount && (oldTaken[lender] || oldSections[lender]->order != 2))
                ++lender;
            if (lender < oldCount)
            {
                fresh->copyMemoryFrom(*oldSections[lender]);
                oldTaken[lender] = true;
                newDone[i] = true;
                if (i + 1 < newCount && newSections[i + 1]->order != fresh->order && mayRestart())
                {
                    newSections[i] = newSections[i + 1];
                    newSections[i + 1] = fresh;
                    restart();
                    i = -1;
                }
            }
        }
        else if (fresh->order == 1 && old->order == 2)
        {
            int k = i + 1;
            while (k < newCount && (newDone[k] || newSections[k]->order != 1))
                ++k;
            if (k >= newCount)
                continue;

            Section* const a = fresh;
            Section* const b = newSections[k];

            T const x1 = old->inputMemory[1];
            T const x2 = old->inputMemory[2];
            T const y1 = old->outputMemory[1];
            T const y2 = old->outputMemory[2];
            a->inputMemory[1] = x1;
            a->inputMemory[2] = x2;
            b->outputMemory[1] = y1;
            b->outputMemory[2] = y2;

            T const bA0 = a->digitalNumerator[0];
            T const bA1 = a->digitalNumerator[1];
            T const aA1 = a->digitalDenominator[1];
            T const bB0 = b->digitalNumerator[0];
            T const bB1 = b->digitalNumerator[1];
            T const aB1 = b->digitalDenominator[1];
            T const s = bA0 * x1 + bA1 * x2;
            T const delta = aA1 * bB0 - bB1;
            T u1 = (aA1 * (aB1 * y2 + y1) - bB1 * s) / delta;
            T u2 = (bB0 * s - aB1 * y2 - y1) / delta;

            // When B's zero sits exactly on A's pole the signal between them is not determined
            // by the old memory; it then starts from zero rather than from a non-finite value.
            if (!std::isfinite(u1) || !std::isfinite(u2))
            {
                u1 = T(0);
                u2 = T(0);
            }

            a->outputMemory[1] = u1;
            a->outputMemory[2] = u2;
            b->inputMemory[1] = u1;
            b->inputMemory[2] = u2;
            oldTaken[j] = true;
            newDone[i] = true;
            newDone[k] = true;

            if (k != i + 1 && mayRestart())
            {
                for (int m = k; m > i + 1; --m)
                    newSections[m] = newSections[m - 1];
                newSections[i + 1] = b;
                restart();
                i = -1;
            }
        }
    }

    return report;
}

} // namespace Tavrel
