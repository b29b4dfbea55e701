/*
 * Passes the hook header's running count and its compile-time switch to benchmarks.
 */
#include "AllocationCount.h"

#include "tavrel_core/bench/HeapAllocationHooks.h"

long long benchHeapAllocationsSoFar() noexcept
{
    return allocationsSoFar();
}

bool benchCountsHeapAllocations() noexcept
{
    return TAVREL_BENCH_COUNTS_ALLOCATIONS != 0;
}
