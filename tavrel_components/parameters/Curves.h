#pragma once

#include <cmath>
#include <cstdint>

namespace Tavrel
{

/** The shape of the curve between a parameter's normalised position and its physical value.
    Values outside 0 to 7 behave as Linear. */
enum class ScaleType : std::int32_t
{
    /** y = x. */
    Linear = 0,
    /** Rational taper that starts slowly: y = x / (p - (p - 1) x). */
    SlowStart = 1,
    /** Rational taper that starts fast: y = p x / ((p - 1) x + 1). */
    FastStart = 2,
    /** S-curve, flat in the middle: slow-start lower half, fast-start upper half. */
    FlatMiddle = 3,
    /** S-curve, steep in the middle: fast-start lower half, slow-start upper half. */
    SteepMiddle = 4,
    /** Two straight segments (0,0)-(k,q)-(1,1). */
    Knee = 5,
    /** Two straight segments (0,0)-(q,k)-(1,1). */
    InverseKnee = 6,
    /** The centre of one of n equal steps, n = p rounded (halves to even). */
    Steps = 7
};

namespace Math
{

/** Pure, stateless curve functions. p is the shape factor of the tapers and S-curves, the knee
    abscissa of the knees and the step count of Steps; q is the knee ordinate. Nothing limits the
    input or the result to 0..1: positions outside are computed by the same formulas. */
struct Curves
{
    template <typename T>
    struct Identity
    {
        using type = T;
    };

    template <typename T>
    using Param = typename Identity<T>::type;

    /** Maps a linear position to its curved value. */
    template <typename T>
    static T applyCurve(T x, ScaleType type, Param<T> p, Param<T> q) noexcept
    {
        switch (type)
        {
            case ScaleType::SlowStart:
                return slowStart(x, p);
            case ScaleType::FastStart:
                return fastStart(x, p);
            case ScaleType::FlatMiddle:
                return flatMiddle(x, p);
            case ScaleType::SteepMiddle:
                return steepMiddle(x, p);
            case ScaleType::Knee:
                return knee(x, p, q);
            case ScaleType::InverseKnee:
                return inverseKnee(x, p, q);
            case ScaleType::Steps:
                return steps(x, p);
            case ScaleType::Linear:
            default:
                return x;
        }
    }

    /** Maps a curved value back to its linear position. Steps are not inverted: Linear, Steps
        and unknown types return y unchanged. */
    template <typename T>
    static T applyReverseCurve(T y, ScaleType type, Param<T> p, Param<T> q) noexcept
    {
        switch (type)
        {
            case ScaleType::SlowStart:
                return fastStart(y, p);
            case ScaleType::FastStart:
                return slowStart(y, p);
            case ScaleType::FlatMiddle:
                return steepMiddle(y, p);
            case ScaleType::SteepMiddle:
                return flatMiddle(y, p);
            case ScaleType::Knee:
                return inverseKnee(y, p, q);
            case ScaleType::InverseKnee:
                return knee(y, p, q);
            case ScaleType::Linear:
            case ScaleType::Steps:
            default:
                return y;
        }
    }

    /** The reverse curve under the name the host side uses; identical value for value. */
    static float linearizeFromCurve(float y, ScaleType type, float p, float q) noexcept
    {
        return applyReverseCurve<float>(y, type, p, q);
    }

    /** The step count of Steps: p rounded to the nearest integer, halves to even. Counts below 1
        (p < 0.5, or NaN) are taken as one step, so the curve never divides by zero. */
    template <typename T>
    static T stepCount(T p) noexcept
    {
        if (!(p >= T(0.5)))
            return T(1);
        T const lower = std::floor(p);
        T const fraction = p - lower;
        T n = lower;
        if (fraction > T(0.5))
            n = lower + T(1);
        else if (fraction == T(0.5))
            n = std::fmod(lower, T(2)) == T(0) ? lower : lower + T(1);
        return n < T(1) ? T(1) : n;
    }

private:
    template <typename T>
    static T slowStart(T x, T p) noexcept
    {
        return x / (p - (p - T(1)) * x);
    }

    template <typename T>
    static T fastStart(T x, T p) noexcept
    {
        return p * x / ((p - T(1)) * x + T(1));
    }

    template <typename T>
    static T flatMiddle(T x, T p) noexcept
    {
        if (x < T(0.5))
            return T(0.5) * slowStart(T(2) * x, p);
        return T(0.5) * (fastStart(T(2) * x - T(1), p) + T(1));
    }

    template <typename T>
    static T steepMiddle(T x, T p) noexcept
    {
        if (x < T(0.5))
            return T(0.5) * fastStart(T(2) * x, p);
        return T(0.5) * (slowStart(T(2) * x - T(1), p) + T(1));
    }

    /** The knee abscissa: 0.5 for p >= 1, else p. */
    template <typename T>
    static T kneeAbscissa(T p) noexcept
    {
        return p >= T(1) ? T(0.5) : p;
    }

    /** A knee collapses to the identity when a segment would have no length. Ordered
        comparisons: a NaN parameter is not degenerate. */
    template <typename T>
    static bool isDegenerateKnee(T k, T q) noexcept
    {
        return q == T(1) || k == T(1) || q == T(0) || k == T(0);
    }

    template <typename T>
    static T knee(T x, T p, T q) noexcept
    {
        T const k = kneeAbscissa(p);
        if (isDegenerateKnee(k, q))
            return x;
        if (x <= k)
            return x / k * q;
        return (x - k) * ((q - T(1)) / (k - T(1))) + q;
    }

    template <typename T>
    static T inverseKnee(T x, T p, T q) noexcept
    {
        T const k = kneeAbscissa(p);
        if (isDegenerateKnee(k, q))
            return x;
        if (x <= q)
            return k * x / q;
        return ((k - T(1)) * x + q - k) / (q - T(1));
    }

    /** The index of the step is found in T's precision; the step centre is always formed in
        single precision (the double instance widens that float). */
    template <typename T>
    static T steps(T x, T p) noexcept
    {
        T const n = stepCount(p);
        T j = std::trunc(n * x);
        if (!(j < n))
            j = n - T(1); // also catches a NaN position
        float const nf = static_cast<float>(n);
        float const jf = static_cast<float>(j);
        return static_cast<T>(0.5f / nf + jf / nf);
    }
};

} // namespace Math
} // namespace Tavrel
