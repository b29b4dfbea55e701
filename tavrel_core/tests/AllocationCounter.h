#pragma once

// Counts the heap allocations (and releases) made by the calling thread while a scope is armed:
// every form of the global operator new and, where the C allocator can be replaced (not under
// AddressSanitizer or ThreadSanitizer, which own malloc themselves), malloc, calloc, realloc and
// the aligned forms. A scope may also make operator new fail from its n-th allocation on, to
// test what a constructor leaves behind when an allocation fails. Include in exactly one source
// file of a test program.

#include <cstddef>
#include <cstdlib>
#include <new>

// The replacements pair the C allocator with free on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVREL_TEST_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVREL_TEST_COUNTS_MALLOC 0
#endif
#endif
#ifndef TAVREL_TEST_COUNTS_MALLOC
#if defined(__GLIBC__)
#define TAVREL_TEST_COUNTS_MALLOC 1
#else
#define TAVREL_TEST_COUNTS_MALLOC 0
#endif
#endif

namespace TestAllocations
{

inline thread_local bool armed = false;
inline thread_local long count = 0;
inline thread_local long releases = 0;
/** The largest single request counted, in bytes. */
inline thread_local std::size_t largest = 0;
/** When not negative: operator new fails once this many allocations were counted. */
inline thread_local long failFrom = -1;

inline void note(std::size_t bytes) noexcept
{
    if (armed)
    {
        ++count;
        if (bytes > largest)
            largest = bytes;
    }
}

inline void noteRelease(void* p) noexcept
{
    if (armed && p != nullptr)
        ++releases;
}

/** Whether the next operator new must fail. */
inline bool mustFail() noexcept
{
    return armed && failFrom >= 0 && count >= failFrom;
}

/** Counts the allocations and releases made on this thread while it lives. */
class Scope
{
public:
    /** With failFromAllocation ≥ 0, operator new throws std::bad_alloc (nothrow new returns null)
        from that allocation on (0: the first). */
    explicit Scope(long failFromAllocation = -1) noexcept
    {
        count = 0;
        releases = 0;
        largest = 0;
        failFrom = failFromAllocation;
        armed = true;
    }
    ~Scope()
    {
        armed = false;
        failFrom = -1;
    }
    Scope(Scope const&) = delete;
    Scope& operator=(Scope const&) = delete;
    long allocations() const noexcept { return count; }
    long releasesSeen() const noexcept { return releases; }
    /** The largest single allocation request seen, in bytes. */
    std::size_t largestRequest() const noexcept { return largest; }
    /** Allocations not yet released. */
    long outstanding() const noexcept { return count - releases; }
};

/** Whether the C allocator is counted too in this build. */
constexpr bool countsMalloc = TAVREL_TEST_COUNTS_MALLOC != 0;

} // namespace TestAllocations

#if TAVREL_TEST_COUNTS_MALLOC

// glibc's own allocator under its internal names; the replacements below forward to it.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(std::size_t size) noexcept
{
    TestAllocations::note(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept
{
    TestAllocations::note(count * size);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size) noexcept
{
    // Growing a block counts as an allocation and releases the old block.
    TestAllocations::note(size);
    TestAllocations::noteRelease(p);
    return __libc_realloc(p, size);
}

extern "C" void free(void* p) noexcept
{
    TestAllocations::noteRelease(p);
    __libc_free(p);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    TestAllocations::note(size);
    return __libc_memalign(alignment, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    TestAllocations::note(size);
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
{
    TestAllocations::note(size);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *result = p;
    return 0;
}

namespace TestAllocations
{
// operator new is counted here and not again by the malloc below it.
inline void* rawAllocate(std::size_t size) noexcept
{
    return __libc_malloc(size);
}
inline void* rawAlignedAllocate(std::size_t alignment, std::size_t size) noexcept
{
    return __libc_memalign(alignment, size);
}
inline void rawRelease(void* p) noexcept
{
    __libc_free(p);
}
} // namespace TestAllocations

#else

namespace TestAllocations
{
inline void* rawAllocate(std::size_t size) noexcept
{
    return std::malloc(size);
}
inline void* rawAlignedAllocate(std::size_t alignment, std::size_t size) noexcept
{
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
inline void rawRelease(void* p) noexcept
{
    std::free(p);
}
} // namespace TestAllocations

#endif

void* operator new(std::size_t size)
{
    if (TestAllocations::mustFail())
        throw std::bad_alloc();
    TestAllocations::note(size);
    if (void* p = TestAllocations::rawAllocate(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new(std::size_t size, std::nothrow_t const&) noexcept
{
    if (TestAllocations::mustFail())
        return nullptr;
    TestAllocations::note(size);
    return TestAllocations::rawAllocate(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    return operator new(size, std::nothrow);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (TestAllocations::mustFail())
        throw std::bad_alloc();
    TestAllocations::note(size);
    if (void* p = TestAllocations::rawAlignedAllocate(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void operator delete(void* p) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete[](void* p) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    TestAllocations::noteRelease(p);
    TestAllocations::rawRelease(p);
}
