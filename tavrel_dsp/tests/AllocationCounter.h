#pragma once

// Counts heap allocations made by the calling thread while a scope is armed. Include in exactly one
// source file of a test program: it replaces the global operator new.

#include <cstdlib>
#include <new>

// The replacements below pair malloc/aligned_alloc with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace TestAllocations
{

inline thread_local bool armed = false;
inline thread_local long count = 0;

/** Counts the allocations made on this thread while it lives. */
class Scope
{
public:
    Scope()
    {
        count = 0;
        armed = true;
    }
    ~Scope() { armed = false; }
    long allocations() const { return count; }
};

} // namespace TestAllocations

void* operator new(std::size_t size)
{
    if (TestAllocations::armed)
        ++TestAllocations::count;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (TestAllocations::armed)
        ++TestAllocations::count;
    std::size_t const a = static_cast<std::size_t>(alignment);
    std::size_t const rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
