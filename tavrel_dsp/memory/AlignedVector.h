#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Tavrel
{

namespace AlignedMemory
{

/** Zero-filled storage for n values of T, aligned to `alignment` bytes, its byte length rounded up
    to a multiple of the alignment; none (nullptr) for n ≤ 0. Throws std::bad_alloc when the memory
    cannot be had. */
template <typename T, std::size_t alignment = 16>
T* allocate(int n)
{
    static_assert(std::is_trivially_copyable<T>::value, "aligned storage holds plain numbers");
    static_assert(alignment >= alignof(T) && (alignment & (alignment - 1)) == 0, "bad alignment");
    if (n <= 0)
        return nullptr;
    std::size_t const bytes = (static_cast<std::size_t>(n) * sizeof(T) + alignment - 1) & ~(alignment - 1);
    void* p = ::operator new(bytes, std::align_val_t(alignment));
    std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

/** Releases storage from allocate() with the same alignment (nothing for nullptr). */
template <std::size_t alignment = 16>
void release(void* p) noexcept
{
    if (p != nullptr)
        ::operator delete(p, std::align_val_t(alignment));
}

} // namespace AlignedMemory

/** A numeric array whose storage is 16-byte aligned for vector instructions. A size of 0 or less has
    no storage. The vector owns its storage. */
template <typename T>
class Vector
{
public:
    T* data = nullptr;
    int size = 0;

    Vector() noexcept = default;

    explicit Vector(int n) : data(AlignedMemory::allocate<T>(n)), size(n > 0 ? n : 0) {}

    Vector(Vector const& other) : data(AlignedMemory::allocate<T>(other.size)), size(other.size)
    {
        if (size > 0)
            std::memcpy(data, other.data, sizeof(T) * static_cast<std::size_t>(size));
    }

    Vector(Vector&& other) noexcept : data(other.data), size(other.size)
    {
        other.data = nullptr;
        other.size = 0;
    }

    ~Vector() { AlignedMemory::release<16>(data); }

    /** Self-assignment does nothing; equal sizes copy into the existing storage; otherwise the storage
        is replaced by storage for the other's values. */
    Vector& operator=(Vector const& other)
    {
        if (this == &other)
            return *this;
        if (size != other.size)
        {
            T* fresh = AlignedMemory::allocate<T>(other.size);
            AlignedMemory::release<16>(data);
            data = fresh;
            size = other.size > 0 ? other.size : 0;
        }
        if (size > 0)
            std::memcpy(data, other.data, sizeof(T) * static_cast<std::size_t>(size));
        return *this;
    }

    Vector& operator=(Vector&& other) noexcept
    {
        if (this != &other)
        {
            AlignedMemory::release<16>(data);
            data = other.data;
            size = other.size;
            other.data = nullptr;
            other.size = 0;
        }
        return *this;
    }

    /** The same size does nothing. Otherwise new storage replaces the old (none for n ≤ 0), the common
        prefix is kept and growth is zero-filled. */
    void resize(int n)
    {
        if (n < 0)
            n = 0;
        if (n == size)
            return;
        T* fresh = AlignedMemory::allocate<T>(n);
        int const keep = std::min(n, size);
        if (keep > 0)
            std::memcpy(fresh, data, sizeof(T) * static_cast<std::size_t>(keep));
        AlignedMemory::release<16>(data);
        data = fresh;
        size = n;
    }

    /** Sets every value to zero, keeping the storage. */
    void clear() noexcept
    {
        if (size > 0)
            std::memset(data, 0, sizeof(T) * static_cast<std::size_t>(size));
    }

    bool isEmpty() const noexcept { return size <= 0; }

    void swapWith(Vector& other) noexcept
    {
        std::swap(data, other.data);
        std::swap(size, other.size);
    }

    T& operator[](int i) noexcept { return data[i]; }
    T const& operator[](int i) const noexcept { return data[i]; }
};

/** A complex spectrum held as two aligned arrays of real and imaginary parts. It owns both arrays. */
template <typename T, int alignment = 16>
class AlignedComplexVector
{
    static_assert(alignment > 0 && (alignment & (alignment - 1)) == 0, "alignment must be a power of two");

public:
    T* real = nullptr;
    T* imag = nullptr;
    int size = 0;

    AlignedComplexVector() noexcept = default;

    explicit AlignedComplexVector(int n) { resizeAndReset(n); }

    AlignedComplexVector(AlignedComplexVector const& other) { *this = other; }

    AlignedComplexVector(AlignedComplexVector&& other) noexcept : real(other.real), imag(other.imag), size(other.size)
    {
        other.real = other.imag = nullptr;
        other.size = 0;
    }

    ~AlignedComplexVector() { freeArrays(); }

    AlignedComplexVector& operator=(AlignedComplexVector const& other)
    {
        if (this == &other)
            return *this;
        if (size != other.size)
            resizeAndReset(other.size);
        if (size > 0)
        {
            std::memcpy(real, other.real, sizeof(T) * static_cast<std::size_t>(size));
            std::memcpy(imag, other.imag, sizeof(T) * static_cast<std::size_t>(size));
        }
        return *this;
    }

    AlignedComplexVector& operator=(AlignedComplexVector&& other) noexcept
    {
        if (this != &other)
        {
            freeArrays();
            real = other.real;
            imag = other.imag;
            size = other.size;
            other.real = other.imag = nullptr;
            other.size = 0;
        }
        return *this;
    }

    /** As Vector::resize, for both arrays. */
    void resize(int n)
    {
        if (n < 0)
            n = 0;
        if (n == size)
            return;
        T* freshReal = AlignedMemory::allocate<T, static_cast<std::size_t>(alignment)>(n);
        T* freshImag = nullptr;
        try
        {
            freshImag = AlignedMemory::allocate<T, static_cast<std::size_t>(alignment)>(n);
        }
        catch (...)
        {
            AlignedMemory::release<static_cast<std::size_t>(alignment)>(freshReal);
            throw;
        }
        int const keep = std::min(n, size);
        if (keep > 0)
        {
            std::memcpy(freshReal, real, sizeof(T) * static_cast<std::size_t>(keep));
            std::memcpy(freshImag, imag, sizeof(T) * static_cast<std::size_t>(keep));
        }
        freeArrays();
        real = freshReal;
        imag = freshImag;
        size = n;
    }

    /** Replaces both arrays by fresh zero-filled ones of n values, even when n is the current size. */
    void resizeAndReset(int n)
    {
        if (n < 0)
            n = 0;
        T* freshReal = AlignedMemory::allocate<T, static_cast<std::size_t>(alignment)>(n);
        T* freshImag = nullptr;
        try
        {
            freshImag = AlignedMemory::allocate<T, static_cast<std::size_t>(alignment)>(n);
        }
        catch (...)
        {
            AlignedMemory::release<static_cast<std::size_t>(alignment)>(freshReal);
            throw;
        }
        freeArrays();
        real = freshReal;
        imag = freshImag;
        size = n;
    }

    /** Sets every value to zero, keeping the storage. */
    void clear() noexcept
    {
        if (size > 0)
        {
            std::memset(real, 0, sizeof(T) * static_cast<std::size_t>(size));
            std::memset(imag, 0, sizeof(T) * static_cast<std::size_t>(size));
        }
    }

private:
    void freeArrays() noexcept
    {
        AlignedMemory::release<static_cast<std::size_t>(alignment)>(real);
        AlignedMemory::release<static_cast<std::size_t>(alignment)>(imag);
        real = imag = nullptr;
        size = 0;
    }
};

} // namespace Tavrel
