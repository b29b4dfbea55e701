#pragma once

#include <cmath>

namespace Tavrel
{

/** A plain complex value: the roots of the root finder, frequency responses and the factorizer's
    poles and zeros. Only the few operations those need are provided, written out in full so the
    results do not depend on the standard library's complex implementation. */
template <typename T>
struct ComplexNumber
{
    T re = T(0);
    T im = T(0);

    constexpr ComplexNumber() = default;
    constexpr ComplexNumber(T real, T imaginary = T(0)) : re(real), im(imaginary) {}

    constexpr ComplexNumber operator+(ComplexNumber const& o) const { return {re + o.re, im + o.im}; }
    constexpr ComplexNumber operator-(ComplexNumber const& o) const { return {re - o.re, im - o.im}; }
    constexpr ComplexNumber operator-() const { return {-re, -im}; }

    constexpr ComplexNumber operator*(ComplexNumber const& o) const
    {
        return {re * o.re - im * o.im, re * o.im + im * o.re};
    }

    constexpr ComplexNumber operator*(T s) const { return {re * s, im * s}; }

    /** Division through the conjugate: (a·conj(b)) / |b|². When |b|² leaves the range of T
        (large values in float) both operands are first scaled by b's larger component, which
        gives the same quotient without the overflow. */
    ComplexNumber operator/(ComplexNumber const& o) const
    {
        T const d = o.re * o.re + o.im * o.im;
        if (std::isfinite(d) && d > T(0))
            return {(re * o.re + im * o.im) / d, (im * o.re - re * o.im) / d};

        T const scale = std::fmax(std::fabs(o.re), std::fabs(o.im));
        if (!(scale > T(0)) || !std::isfinite(scale))
            return {(re * o.re + im * o.im) / d, (im * o.re - re * o.im) / d};
        ComplexNumber const a{re / scale, im / scale};
        ComplexNumber const b{o.re / scale, o.im / scale};
        T const e = b.re * b.re + b.im * b.im;
        return {(a.re * b.re + a.im * b.im) / e, (a.im * b.re - a.re * b.im) / e};
    }

    constexpr bool operator==(ComplexNumber const& o) const { return re == o.re && im == o.im; }
    constexpr bool operator!=(ComplexNumber const& o) const { return !(*this == o); }

    constexpr ComplexNumber conjugate() const { return {re, -im}; }

    /** |z|². */
    constexpr T squaredMagnitude() const { return re * re + im * im; }

    /** |z| = √(re² + im²). */
    T magnitude() const { return std::sqrt(re * re + im * im); }

    /** The principal square root: real part √((|z| + re)/2), imaginary part √((|z| − re)/2) with the
        sign of the imaginary part. |z| is taken without intermediate overflow. */
    ComplexNumber squareRoot() const
    {
        T const m = std::hypot(re, im);
        T const r = std::sqrt((m + re) / T(2));
        T const i = std::sqrt((m - re) / T(2));
        return {r, im < T(0) ? -i : i};
    }
};

} // namespace Tavrel
