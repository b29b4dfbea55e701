#pragma once

#include <cstdlib>
#include <cstring>
#include <utility>

namespace Tavrel
{

/** A polynomial of at most degree N held by value: coefficients[k] is the coefficient of x^k
    (ascending powers), all zero at construction. Used for the factorizer's working polynomials,
    so it never allocates. */
template <typename T, int N>
class FixedOrderPolynomial
{
public:
    static_assert(N >= 0, "a polynomial has at least one coefficient");

    FixedOrderPolynomial() = default;
    FixedOrderPolynomial(FixedOrderPolynomial const&) = default;
    FixedOrderPolynomial& operator=(FixedOrderPolynomial const&) = default;
    virtual ~FixedOrderPolynomial() = default;

    static constexpr int getMaximumDegree() { return N; }

    T& operator[](int k) { return coefficients[k]; }
    T const& operator[](int k) const { return coefficients[k]; }

    /** The highest index with a non-zero coefficient (a NaN counts as non-zero); 0 when every
        coefficient above index 0 is zero. */
    int getDegree() const
    {
        for (int k = N; k > 0; --k)
            if (!(coefficients[k] == T(0)))
                return k;
        return 0;
    }

    /** Sets every coefficient to 0. */
    void clear()
    {
        for (int k = 0; k <= N; ++k)
            coefficients[k] = T(0);
    }

    T coefficients[N + 1] = {};
};

/** A growable polynomial of any degree with product and sum, coefficients in ascending powers.
    Degree −1 is the empty polynomial (no coefficients). It allocates, so it serves filter design
    done ahead of processing, not the audio thread. */
template <typename T>
class Polynomial
{
public:
    /** The empty polynomial (degree −1). */
    Polynomial() = default;

    /** A zero-filled polynomial of the given degree (none for a negative degree). */
    explicit Polynomial(int degreeToUse) { allocate(degreeToUse); }

    /** A polynomial of the given degree with degree + 1 coefficients copied from the array. */
    Polynomial(T const* coefficientsToCopy, int degreeToUse)
    {
        allocate(degreeToUse);
        if (degree >= 0)
            std::memcpy(coefficients, coefficientsToCopy, sizeof(T) * (size_t)(degree + 1));
    }

    /** The constant polynomial 1. */
    static Polynomial unity()
    {
        Polynomial p(0);
        p.coefficients[0] = T(1);
        return p;
    }

    Polynomial(Polynomial const& other) : Polynomial(other.coefficients, other.degree) {}

    Polynomial(Polynomial&& other) noexcept
        : coefficients(std::exchange(other.coefficients, nullptr)),
          degree(std::exchange(other.degree, -1))
    {}

    Polynomial& operator=(Polynomial const& other)
    {
        if (this != &other)
        {
            Polynomial copy(other);
            swapWith(copy);
        }
        return *this;
    }

    Polynomial& operator=(Polynomial&& other) noexcept
    {
        Polynomial moved(std::move(other));
        swapWith(moved);
        return *this;
    }

    virtual ~Polynomial() { std::free(coefficients); }

    int getDegree() const { return degree; }
    T* getCoefficients() { return coefficients; }
    T const* getCoefficients() const { return coefficients; }
    T& operator[](int k) { return coefficients[k]; }
    T const& operator[](int k) const { return coefficients[k]; }

    /** Replaces this polynomial by its product with the other one; the degrees add up. */
    Polynomial& operator*=(Polynomial const& other)
    {
        int const d1 = degree;
        int const d2 = other.degree;
        int const d = d1 + d2;

        T* work = nullptr;
        if (d >= 0)
        {
            work = static_cast<T*>(std::calloc((size_t)(d + 1), sizeof(T)));
            if (d1 >= 0 && d2 >= 0)
                for (int i = 0; i <= d1; ++i)
                    for (int j = 0; j <= d2; ++j)
                        work[i + j] += coefficients[i] * other.coefficients[j];
        }

        std::free(coefficients);
        coefficients = work;
        degree = d < 0 ? -1 : d;
        return *this;
    }

    /** The coefficient-wise sum, of the higher of the two degrees; no trailing zeros are trimmed. */
    Polynomial operator+(Polynomial const& other) const
    {
        Polynomial const& higher = other.degree > degree ? other : *this;
        Polynomial const& lower = other.degree > degree ? *this : other;
        Polynomial result(higher);
        for (int k = 0; k <= lower.degree; ++k)
            result.coefficients[k] += lower.coefficients[k];
        return result;
    }

private:
    void allocate(int degreeToUse)
    {
        degree = degreeToUse < 0 ? -1 : degreeToUse;
        coefficients = degree >= 0 ? static_cast<T*>(std::calloc((size_t)(degree + 1), sizeof(T))) : nullptr;
    }

    void swapWith(Polynomial& other) noexcept
    {
        std::swap(coefficients, other.coefficients);
        std::swap(degree, other.degree);
    }

    T* coefficients = nullptr;
    int degree = -1;
};

} // namespace Tavrel
