#pragma once

// Heap allocations of the whole bench_host_bridge program so far (0 in sanitizer builds, which
// keep their own allocator). AllocationCount.cpp is the one source of the program that installs
// the counting hooks (tavrel_core/bench/HeapAllocationHooks.h defines malloc and friends, so no
// other source of this program may include that header): every benchmark here uses this function
// instead.
long long benchHeapAllocationsSoFar() noexcept;

/** Whether the count is real (false in sanitizer builds). */
bool benchCountsHeapAllocations() noexcept;
