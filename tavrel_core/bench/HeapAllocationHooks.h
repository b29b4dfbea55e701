#pragma once

// Counts every heap allocation of a benchmark program (operator new included), so a benchmark can
// report the allocations made inside its loop. Include it from exactly one source of a program.
// Sanitizer builds keep their own allocator: there the count stays 0.

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_BENCH_COUNTS_ALLOCATIONS 0
#else
#define TAVREL_BENCH_COUNTS_ALLOCATIONS 1
#endif

#if TAVREL_BENCH_COUNTS_ALLOCATIONS
// Every heap allocation of the process passes through these (operator new included), so a
// benchmark can count the allocations made inside its loop.
namespace
{
std::atomic<long long> heapAllocations{0};
}
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        heapAllocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size)
    {
        heapAllocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_calloc(count, size);
    }
    void* realloc(void* memory, std::size_t size)
    {
        heapAllocations.fetch_add(1, std::memory_order_relaxed);
        return __libc_realloc(memory, size);
    }
    void free(void* memory)
    {
        __libc_free(memory);
    }
}
#endif

namespace
{
long long allocationsSoFar()
{
#if TAVREL_BENCH_COUNTS_ALLOCATIONS
    return heapAllocations.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}
} // namespace
