#pragma once

// Dense row-major matrix of a few dozen elements (feedback matrices of delay networks) and the
// Hadamard generators that fill them.

#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

/** rows × columns elements, row-major, the block 16-byte aligned and zeroed at construction.
    Element (i, j) is at index i × columns + j. */
template <typename T>
class Matrix
{
public:
    Matrix(int numRows, int numColumns) : rows(std::max(numRows, 0)), columns(std::max(numColumns, 0))
    {
        elements = AlignedMemory::allocate<T>(std::max(rows * columns, 1));
    }

    Matrix(Matrix const& other) : Matrix(other.rows, other.columns)
    {
        std::memcpy(elements, other.elements, sizeof(T) * static_cast<std::size_t>(rows * columns));
    }

    Matrix& operator=(Matrix const& other)
    {
        if (this != &other)
        {
            Matrix copy(other);
            std::swap(rows, copy.rows);
            std::swap(columns, copy.columns);
            std::swap(elements, copy.elements);
        }
        return *this;
    }

    ~Matrix() { AlignedMemory::release<16>(elements); }

    int getNumRows() const noexcept { return rows; }
    int getNumColumns() const noexcept { return columns; }
    int getNumElements() const noexcept { return rows * columns; }

    T& operator()(int i, int j) noexcept { return elements[i * columns + j]; }
    T operator()(int i, int j) const noexcept { return elements[i * columns + j]; }

    T* getData() noexcept { return elements; }
    T const* getData() const noexcept { return elements; }

private:
    int rows;
    int columns;
    T* elements = nullptr;
};

namespace MatrixMath
{

struct Generators
{
    /** The 12 × 12 Hadamard matrix of the Paley construction: row 0 and column 0 all +1; element
        (r, c) for r, c in 1..11 is +1 when (c − r) mod 11 is a quadratic residue of 11 (1, 3, 4,
        5 or 9), −1 otherwise. Normalised, every element is scaled by 1/√12. */
    template <typename T>
    static Matrix<T> hadamard12(bool normalise)
    {
        Matrix<T> h(12, 12);
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c)
            {
                int sign = 1;
                if (r > 0 && c > 0)
                {
                    int const d = ((c - r) % 11 + 11) % 11;
                    sign = (d == 1 || d == 3 || d == 4 || d == 5 || d == 9) ? 1 : -1;
                }
                h(r, c) = static_cast<T>(sign);
            }
        if (normalise)
            for (int i = 0; i < 144; ++i)
                h.getData()[i] *= static_cast<T>(0.28867513459481287);
        return h;
    }

    /** The Hadamard matrix of order n (n ≥ 1) by Sylvester doubling, H2b = [[Hb, Hb], [Hb, −Hb]].
        12 gives the Paley matrix; any other n that is not a power of two is raised to the next
        power of two. Normalised, every element is scaled by 1/√n (of the order built). */
    template <typename T>
    static Matrix<T> hadamard(int n, bool normalise)
    {
        n = std::max(n, 1);
        if ((n & (n - 1)) != 0)
        {
            if (n == 12)
                return hadamard12<T>(normalise);
            int p = 1;
            while (p < n)
                p *= 2;
            n = p;
        }
        Matrix<T> h(n, n);
        h(0, 0) = static_cast<T>(1);
        for (int b = 1; b < n; b *= 2)
            for (int r = 0; r < b; ++r)
                for (int c = 0; c < b; ++c)
                {
                    T const v = h(r, c);
                    h(r, c + b) = v;
                    h(r + b, c) = v;
                    h(r + b, c + b) = -v;
                }
        if (normalise)
        {
            T const scale = static_cast<T>(1.0 / std::sqrt(static_cast<double>(n)));
            for (int i = 0; i < n * n; ++i)
                h.getData()[i] *= scale;
        }
        return h;
    }
};

} // namespace MatrixMath

} // namespace Tavrel
