#pragma once

#include "tavrel_dsp/factorizer/ComplexNumber.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace Tavrel
{

/** Finds all complex roots of a real polynomial by Laguerre iteration with deflation, the last one
    or two roots in closed form.

    The restarts draw their starting points from a generator private to each call, seeded the same
    way every time, so a given polynomial always yields the same roots in the same order, whatever
    else ran before, and concurrent calls share nothing. Nothing here allocates except findRoots. */
class PolynomialRootFinder
{
public:
    /** Maximum number of Laguerre steps of one root search before it restarts from a new point. */
    static constexpr int maximumStepsPerSearch = 1000;

    /** Steps (and restarts after a failed step) allowed per degree of the polynomial in one call. */
    static constexpr int budgetPerDegree = 1000;

    /** Finds the roots of Σ coefficients[k]·x^k, k = 0..degree.

        The coefficient array is the work space and is overwritten by the deflation. The roots are
        written to `roots` as (real, imaginary) pairs, at most 2·degree values: first the roots at
        zero, then the iterated ones in the order found (a complex root followed by its conjugate),
        then the closed-form ones. Returns the effective degree (the highest index with a non-zero
        coefficient, a NaN counting as non-zero), or −1 when the step budget ran out, in which
        case the roots written so far stay. */
    template <typename T>
    static int findroot(T* coefficients, T* roots, int degree)
    {
        using C = ComplexNumber<T>;
        T* const c = coefficients;

        int K = 0;
        for (int k = degree; k > 0; --k)
            if (!(c[k] == T(0)))
            {
                K = k;
                break;
            }

        int written = 0;
        auto writeRoot = [&](T re, T im) {
            roots[2 * written] = re;
            roots[2 * written + 1] = im;
            ++written;
        };

        int f = 0;
        if (K > 0 && c[0] == T(0))
            while (f < K && c[f] == T(0))
            {
                writeRoot(T(0), T(0));
                ++f;
            }

        int m = K - f;
        long budget = (long)budgetPerDegree * degree;
        RestartGenerator generator;

        T const initialTolerance = T(5.960464477539062e-14);

        while (m >= 3)
        {
            C x(T(0), T(0));
            int steps = 0;
            T tolerance = initialTolerance;
            T const bound = std::fabs(c[f]) / std::fabs(c[K]) + T(1);
            T const squaredLimit = (T(2) * bound) * (T(2) * bound);

            auto restart = [&] {
                x = C(generator.nextInMinusOneToOne<T>(), T(0));
                steps = 0;
                tolerance = initialTolerance;
            };

            for (;;)
            {
                // Horner's scheme for p(x), p'(x) and p''(x)/2, and p at the nudged point.
                C P(c[K]);
                C D;
                C S;
                C Q(c[K]);
                C const nudged((T(1) + tolerance) * x.re, x.im);
                for (int k = K - 1; k >= f; --k)
                {
                    S = S * x + D;
                    D = D * x + P;
                    P = P * x + C(c[k]);
                    Q = Q * nudged + C(c[k]);
                }

                if (squaredMagnitudeAtLeast(Q - P, P))
                    break; // p changes by more than its own value under a relative nudge: a root

                if (budget <= 0)
                    return -1;

                if (steps >= maximumStepsPerSearch)
                {
                    restart();
                    continue;
                }

                T const mm = T(m);
                T const m1 = T(m - 1);
                C const H = (D * D * m1 - P * (S * T(2)) * mm) * m1;
                C R = H.squareRoot();
                if ((D.conjugate() * R).re < T(0))
                    R = -R;
                C const E = D + R;

                if (E.squaredMagnitude() > T(0))
                {
                    tolerance *= T(1.4142135);
                    x = x - (P * mm) / E;
                    if (squaredMagnitudeAbove(x, squaredLimit, T(2) * bound))
                        restart();
                    else
                        ++steps;
                }
                else
                {
                    restart();
                }

                --budget;
            }

            if (x.im * x.im <= std::sqrt(tolerance) * tolerance * x.re * x.re)
            {
                T const r = x.re;
                writeRoot(r, T(0));
                for (int k = K - 1; k >= f; --k)
                    c[k] += r * c[k + 1];
                f += 1;
                m -= 1;
            }
            else
            {
                writeRoot(x.re, x.im);
                writeRoot(x.re, -x.im);
                T const twiceReal = T(2) * x.re;
                T const squaredMagnitude = x.squaredMagnitude();
                for (int k = K; k >= f + 2; --k)
                {
                    c[k - 1] += twiceReal * c[k];
                    c[k - 2] -= squaredMagnitude * c[k];
                }
                f += 2;
                m -= 2;
            }
        }

        T const a = c[K];
        T const c0 = c[f];
        if (m == 1)
        {
            writeRoot(-c0 / a, T(0));
        }
        else if (m == 2)
        {
            T const b = c[K - 1];
            T const d = b * b - T(4) * a * c0;
            T const scale = T(-0.5) / a;
            if (d >= T(0))
            {
                T const sd = std::sqrt(d);
                writeRoot((b - sd) * scale, T(0));
                writeRoot((sd + b) * scale, T(0));
            }
            else
            {
                T const im = scale * std::sqrt(-d);
                writeRoot(b * scale, im);
                writeRoot(b * scale, -im);
            }
        }

        return K;
    }

    /** The roots of the polynomial Σ coefficients[k]·x^k of degree up to `count`, as a new array of
        `count` complex numbers (release it with delete[]); null when `count` is 0. Entries beyond
        the roots found are 0 + 0i. The coefficient array is overwritten as by findroot. */
    template <typename T>
    static ComplexNumber<T>* findRoots(T* coefficients, int count)
    {
        if (count <= 0)
            return nullptr;

        auto* scratch = new T[(size_t)(2 * count)]();
        auto* result = new ComplexNumber<T>[(size_t)count]();
        findRootsInto(coefficients, count, scratch, result);
        delete[] scratch;
        return result;
    }

    /** findRoots without allocating: `scratch` holds 2·count values, `roots` count entries. */
    template <typename T>
    static void findRootsInto(T* coefficients, int count, T* scratch, ComplexNumber<T>* roots)
    {
        if (count <= 0)
            return;

        int degree = 0;
        for (int k = count; k > 0; --k)
            if (!(coefficients[k] == T(0)))
            {
                degree = k;
                break;
            }

        for (int i = 0; i < 2 * count; ++i)
            scratch[i] = T(0);

        findroot(coefficients, scratch, degree);

        for (int i = 0; i < count; ++i)
            roots[i] = ComplexNumber<T>(scratch[2 * i], scratch[2 * i + 1]);
    }

private:
    // The tests compare squared magnitudes. Where a square leaves the range of T (large
    // coefficients in float) the same comparison is made on the magnitudes themselves.

    /** |a|² ≥ |b|². */
    template <typename T>
    static bool squaredMagnitudeAtLeast(ComplexNumber<T> const& a, ComplexNumber<T> const& b)
    {
        T const sa = a.squaredMagnitude();
        T const sb = b.squaredMagnitude();
        if (std::isfinite(sa) && std::isfinite(sb))
            return sa >= sb;
        return std::hypot(a.re, a.im) >= std::hypot(b.re, b.im);
    }

    /** |x|² > limit², given limit and its square. */
    template <typename T>
    static bool squaredMagnitudeAbove(ComplexNumber<T> const& x, T squaredLimit, T limit)
    {
        T const sx = x.squaredMagnitude();
        if (std::isfinite(sx) && std::isfinite(squaredLimit))
            return sx > squaredLimit;
        return std::hypot(x.re, x.im) > limit;
    }

    /** Park–Miller minimal standard generator: values 1 .. 2147483646, uniform. */
    struct RestartGenerator
    {
        std::uint32_t state = 20240607u;

        template <typename T>
        T nextInMinusOneToOne()
        {
            state = (std::uint32_t)(((std::uint64_t)state * 48271u) % 2147483647u);
            return T(2.0 * (double)state / 2147483647.0 - 1.0);
        }
    };
};

} // namespace Tavrel
