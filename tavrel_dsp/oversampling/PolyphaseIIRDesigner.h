#pragma once

#include <cmath>

namespace Tavrel
{

/** Closed-form design of polyphase IIR half-band filters: two branches of first-order all-pass
    sections, A0(z²) + z⁻¹·A1(z²), derived from an elliptic prototype given by its transition band.

    All functions allocate nothing and keep no state. */
class PolyphaseIIRDesigner
{
public:
    /** Elliptic-modulus parameters of a transition band t (fraction of the higher sample rate). */
    template <typename T>
    struct TransitionParameters
    {
        T k; ///< tan((1 − 2t)·π/4)²
        T q; ///< the nome of the modulus
    };

    template <typename T>
    static TransitionParameters<T> computeTransitionParameters(T transition)
    {
        T const pi = T(3.14159265358979323846264338327950288);
        T k = std::tan((T(1) - transition * T(2)) * pi / T(4));
        k *= k;
        T const s = std::pow(T(1) - k * k, T(0.25));
        T const e = T(0.5) * (T(1) - s) / (T(1) + s);
        T const e4 = (e * e) * (e * e);
        T const q = e * (T(1) + e4 * (T(2) + e4 * (T(15) + T(150) * e4)));
        return {k, q};
    }

    /** Sections per branch needed for `attenuation` dB of stop-band rejection with the given
        transition band: the filter order is made odd, the coefficient total split between the two
        branches and rounded up to an even count per branch. The order is kept between 1 and
        maximumDerivedOrder, so a request that cannot be met (0 dB or less, NaN) still gives a
        finite design instead of an undefined conversion. */
    template <typename T>
    static int computeNumberOfCoefficients(T attenuation, T transition)
    {
        TransitionParameters<T> const tp = computeTransitionParameters(transition);
        T const p = std::pow(T(10), -attenuation / T(10));
        T const kappa = p / (T(1) - p);
        T const ratio = std::log(kappa * kappa / T(16)) / std::log(tp.q);

        int m = 1;
        if (ratio >= T(maximumDerivedOrder))
            m = maximumDerivedOrder;
        else if (ratio >= T(1))
            m = static_cast<int>(ratio); // truncation toward zero

        int const order = (m % 2 == 0) ? m + 1 : m;
        int const total = order == 1 ? 1 : (order - 1) / 2;
        int n = (total + 1) / 2;
        n += n % 2;
        return n;
    }

    /** Fills a[0 .. n−1] (branch A) and b[0 .. n−1] (branch B) with the all-pass coefficients of a
        half-band filter of order 4n + 1 with the given transition band. Both arrays rise towards 1. */
    template <typename T>
    static void computeCoefficients(int n, T* a, T* b, T transition)
    {
        TransitionParameters<T> const tp = computeTransitionParameters(transition);
        int const order = 4 * n + 1;
        for (int i = 0; i < n; ++i)
        {
            a[i] = computeCoefficient(2 * i, tp.k, tp.q, order);
            b[i] = computeCoefficient(2 * i + 1, tp.k, tp.q, order);
        }
    }

    /** Coefficient `index` (0-based over both branches interleaved) of a half-band filter of the
        given order with modulus parameters k and q. */
    template <typename T>
    static T computeCoefficient(int index, T k, T q, int order)
    {
        int const c = index + 1;
        T const num = computeNumeratorSum(c, q, order);
        T const den = computeDenominatorSum(c, q, order);
        T const w = std::pow(q, T(0.25)) * num / (den + T(0.5));
        T const w2 = w * w;
        T const x = std::sqrt((T(1) - w2 / k) * (T(1) - w2 * k)) / (T(1) + w2);
        return (T(1) - x) / (T(1) + x);
    }

    /** x^e for e ≥ 0 by repeated squaring. */
    template <typename T>
    static T integerPower(T x, int e)
    {
        T result = T(1);
        while (e > 0)
        {
            if ((e & 1) != 0)
                result *= x;
            x *= x;
            e >>= 1;
        }
        return result;
    }

private:
    static constexpr int maximumDerivedOrder = 1023;
    static constexpr double seriesEnd = 1e-100;

    // Σ over m ≥ 0 of (−1)^m · q^(m(m+1)) · sin((2m + 1)·c·π/order), up to and including the
    // first term whose magnitude is not above 1e-100.
    template <typename T>
    static T computeNumeratorSum(int c, T q, int order)
    {
        T const pi = T(3.14159265358979323846264338327950288);
        T sum = T(0);
        T sign = T(1);
        for (int m = 0;; ++m)
        {
            T const term = integerPower(q, m * (m + 1)) * std::sin(T(2 * m + 1) * T(c) * pi / T(order)) * sign;
            sum += term;
            sign = -sign;
            if (!(std::fabs(term) > T(seriesEnd)) || m > maximumSeriesTerms)
                break;
        }
        return sum;
    }

    // Σ over m ≥ 1 of (−1)^m · q^(m²) · cos(2m·c·π/order), with the same end rule.
    template <typename T>
    static T computeDenominatorSum(int c, T q, int order)
    {
        T const pi = T(3.14159265358979323846264338327950288);
        T sum = T(0);
        T sign = T(-1);
        for (int m = 1;; ++m)
        {
            T const term = integerPower(q, m * m) * std::cos(T(2 * m) * T(c) * pi / T(order)) * sign;
            sum += term;
            sign = -sign;
            if (!(std::fabs(term) > T(seriesEnd)) || m > maximumSeriesTerms)
                break;
        }
        return sum;
    }

    // The nome of any real transition band is far below 1, so the series end after a handful of
    // terms; the cap only keeps a NaN or out-of-range band from looping (and overflowing m²).
    static constexpr int maximumSeriesTerms = 64;
};

} // namespace Tavrel
