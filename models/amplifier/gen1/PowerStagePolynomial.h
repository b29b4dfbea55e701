#pragma once

// Polynomials in the Laplace variable s with a degree fixed at compile time.
//
// The power-stage coefficients are built from small factor polynomials (load, feedback branch,
// inner network) by sums, scalings and products only. Carrying the degree in the type keeps every
// product inside a fixed array on the stack, with no loop over coefficients that are known to be
// zero, and lets the compiler check that no product outgrows the order-10 coefficient arrays.
// Coefficients are held in ascending powers: c[k] is the coefficient of s^k (rad/s).

namespace Tavrel
{
namespace PowerStage
{

/** Highest degree a coefficient array of the power-stage filter holds. */
constexpr int maxDegree = 10;

template <int Degree>
struct SPolynomial
{
    static_assert(Degree >= 0 && Degree <= maxDegree, "a power-stage polynomial has at most 11 coefficients");
    static constexpr int degree = Degree;

    double c[Degree + 1] = {};

    constexpr double operator[](int k) const { return c[k]; }
    constexpr double& operator[](int k) { return c[k]; }
};

constexpr int maxOf(int a, int b)
{
    return a > b ? a : b;
}

template <int A, int B>
constexpr SPolynomial<A + B> operator*(SPolynomial<A> const& x, SPolynomial<B> const& y)
{
    SPolynomial<A + B> r;
    for (int i = 0; i <= A; ++i)
        for (int j = 0; j <= B; ++j)
            r.c[i + j] += x.c[i] * y.c[j];
    return r;
}

template <int A, int B>
constexpr SPolynomial<maxOf(A, B)> operator+(SPolynomial<A> const& x, SPolynomial<B> const& y)
{
    SPolynomial<maxOf(A, B)> r;
    for (int i = 0; i <= A; ++i)
        r.c[i] += x.c[i];
    for (int i = 0; i <= B; ++i)
        r.c[i] += y.c[i];
    return r;
}

template <int A>
constexpr SPolynomial<A> operator*(double k, SPolynomial<A> const& x)
{
    SPolynomial<A> r;
    for (int i = 0; i <= A; ++i)
        r.c[i] = k * x.c[i];
    return r;
}

/** k·s·x: raises every power by one, as a series capacitor's admittance k·s does. */
template <int A>
constexpr SPolynomial<A + 1> timesS(double k, SPolynomial<A> const& x)
{
    SPolynomial<A + 1> r;
    for (int i = 0; i <= A; ++i)
        r.c[i + 1] = k * x.c[i];
    return r;
}

/** c0 + c1·s. */
constexpr SPolynomial<1> linear(double c0, double c1)
{
    SPolynomial<1> r;
    r.c[0] = c0;
    r.c[1] = c1;
    return r;
}

/** The polynomial's value at a point (real or complex), by Horner's rule. */
template <typename Value, int A>
Value evaluate(SPolynomial<A> const& p, Value s)
{
    Value v = Value(p.c[A]);
    for (int k = A - 1; k >= 0; --k)
        v = v * s + Value(p.c[k]);
    return v;
}

/** Copies the coefficients into the first A + 1 entries of an array; the others are untouched. */
template <int A>
void copyTo(SPolynomial<A> const& p, double* destination)
{
    for (int k = 0; k <= A; ++k)
        destination[k] = p.c[k];
}

} // namespace PowerStage
} // namespace Tavrel
