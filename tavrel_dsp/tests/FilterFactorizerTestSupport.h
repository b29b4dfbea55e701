#pragma once

// Shared fixtures of the factorizer tests: an IIR filter whose analog prototype a test sets
// directly, polynomial expansion from roots, random stable filters and a direct-form reference.

#include "tavrel_dsp/filters/IIRFilter.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace FactorizerTest
{

using Roots = std::vector<std::complex<long double>>;

/** Ascending coefficients of gain·Π (s − r); conjugate pairs give real coefficients. */
inline std::vector<long double> expand(Roots const& roots, long double gain = 1.0L)
{
    std::vector<std::complex<long double>> p{gain};
    for (auto const& r : roots)
    {
        std::vector<std::complex<long double>> next(p.size() + 1, 0.0L);
        for (size_t k = 0; k < p.size(); ++k)
        {
            next[k + 1] += p[k];
            next[k] -= r * p[k];
        }
        p = next;
    }
    std::vector<long double> real;
    for (auto const& c : p)
        real.push_back(c.real());
    return real;
}

/** A fixed-order IIR filter whose analog prototype is set from outside. */
template <typename T, int N>
class Prototype : public Tavrel::IIRFilter<T, N>
{
public:
    explicit Prototype(float rate) : Tavrel::IIRFilter<T, N>(rate) {}

    /** Sets numerator and denominator (ascending powers of s, at most N + 1 entries each; the rest
        is zero) and maps them at the current rate. */
    template <typename V>
    void set(std::vector<V> const& numerator, std::vector<V> const& denominator)
    {
        for (int k = 0; k <= N; ++k)
        {
            this->analogNumerator[k] = k < (int)numerator.size() ? (T)numerator[(size_t)k] : T(0);
            this->analogDenominator[k] = k < (int)denominator.size() ? (T)denominator[(size_t)k] : T(0);
        }
        this->updateDigitalCoefficients();
    }

    void setRoots(Roots const& zeros, Roots const& poles, long double gain = 1.0L)
    {
        set(expand(zeros, gain), expand(poles));
    }
};

/** Random roots for stable prototypes: between lowest and highest (Hz), real or in conjugate
    pairs with Q from minQ to maxQ (a Q below 0.5 gives a repeated real root); with stable false they may
    lie on either side of the imaginary axis, as zeros do. */
class RandomFilters
{
public:
    explicit RandomFilters(unsigned seed) : random(seed) {}

    Roots roots(int count, bool stable, double lowest = 20.0, double highest = 15000.0, double maxQ = 4.0,
                double minQ = 0.3)
    {
        Roots r;
        std::uniform_real_distribution<double> logFrequency(std::log(lowest), std::log(highest));
        std::uniform_real_distribution<double> logQ(std::log(minQ), std::log(maxQ));
        std::uniform_int_distribution<int> coin(0, 1);
        while ((int)r.size() < count)
        {
            long double const w = 2.0L * (long double)M_PI * std::exp(logFrequency(random));
            long double const side = stable || coin(random) ? -1.0L : 1.0L;
            if ((int)r.size() + 2 <= count && coin(random))
            {
                long double const q = std::exp(logQ(random));
                long double const re = side * w / (2.0L * q);
                long double const im = std::sqrt(std::max(0.0L, w * w - re * re));
                r.emplace_back(re, im);
                r.emplace_back(re, -im);
            }
            else
            {
                r.emplace_back(side * w, 0.0L);
            }
        }
        return r;
    }

    std::mt19937_64 random;
};

/** The digital filter B(z)/A(z) in transposed direct form II, computed in long double: the
    reference the cascades are measured against. */
class ReferenceFilter
{
public:
    ReferenceFilter(std::vector<long double> b, std::vector<long double> a)
        : numerator(std::move(b)),
          denominator(std::move(a)),
          state(denominator.size(), 0.0L)
    {}

    long double process(long double x)
    {
        size_t const n = denominator.size() - 1;
        long double const y = numerator[0] * x + state[0];
        for (size_t i = 1; i < n; ++i)
            state[i - 1] = numerator[i] * x + state[i] - denominator[i] * y;
        if (n >= 1)
            state[n - 1] = numerator[n] * x - denominator[n] * y;
        return y;
    }

    /** The bilinear image of an analog prototype (ascending powers of s) at rate fs, in long
        double: the same mapping the filters use, without their rounding. */
    static ReferenceFilter bilinear(std::vector<long double> bs, std::vector<long double> as, double fs)
    {
        size_t const n = std::max(bs.size(), as.size()) - 1;
        bs.resize(n + 1, 0.0L);
        as.resize(n + 1, 0.0L);
        long double const k = 2.0L * (long double)(float)fs;
        // Σ c_k K^k (1 − z⁻¹)^k (1 + z⁻¹)^(n − k), in powers of z⁻¹.
        auto map = [&](std::vector<long double> const& c) {
            std::vector<long double> out(n + 1, 0.0L);
            for (size_t j = 0; j <= n; ++j)
            {
                std::vector<long double> term{c[j] * std::pow(k, (long double)j)};
                for (size_t m = 0; m < n; ++m)
                {
                    long double const sign = m < j ? -1.0L : 1.0L;
                    std::vector<long double> next(term.size() + 1, 0.0L);
                    for (size_t i = 0; i < term.size(); ++i)
                    {
                        next[i] += term[i];
                        next[i + 1] += sign * term[i];
                    }
                    term = next;
                }
                for (size_t i = 0; i <= n; ++i)
                    out[i] += term[i];
            }
            return out;
        };
        std::vector<long double> b = map(bs);
        std::vector<long double> a = map(as);
        long double const g = 1.0L / a[0];
        for (size_t i = 0; i <= n; ++i)
        {
            b[i] *= g;
            a[i] *= g;
        }
        return ReferenceFilter(b, a);
    }

private:
    std::vector<long double> numerator, denominator, state;
};

/** Refines approximate roots of the polynomial c (ascending, long double) by simultaneous
    (Aberth–Ehrlich) iteration on the undeflated polynomial: the roots of exactly the coefficients
    a filter holds, clustered and repeated roots included. Roots that start real and end with a
    negligible imaginary part are made real again. */
inline Roots polishRoots(std::vector<long double> const& c, Roots roots)
{
    using Z = std::complex<long double>;
    size_t const n = roots.size();
    std::vector<bool> const wasReal = [&] {
        std::vector<bool> r;
        for (auto const& z : roots)
            r.push_back(z.imag() == 0.0L);
        return r;
    }();

    // Coincident starting points would divide by zero: spread them a little, asymmetrically.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
            if (std::abs(roots[i] - roots[j]) <= 1e-9L * std::abs(roots[i]))
                roots[i] *= Z(1.0L + 1e-7L * (long double)(i + 1), 3e-8L * (long double)(i + 1));

    for (int iteration = 0; iteration < 200; ++iteration)
    {
        for (size_t i = 0; i < n; ++i)
        {
            Z p = c.back(), d = 0.0L;
            for (size_t k = c.size() - 1; k-- > 0;)
            {
                d = d * roots[i] + p;
                p = p * roots[i] + c[k];
            }
            if (p == 0.0L || d == 0.0L)
                continue;
            Z const ratio = p / d;
            Z repulsion = 0.0L;
            for (size_t j = 0; j < n; ++j)
                if (j != i)
                    repulsion += 1.0L / (roots[i] - roots[j]);
            roots[i] -= ratio / (1.0L - ratio * repulsion);
        }
    }

    for (size_t i = 0; i < n; ++i)
        if (wasReal[i] && std::fabs(roots[i].imag()) <= 1e-12L * std::abs(roots[i]))
            roots[i] = roots[i].real();
    return roots;
}

/** The digital image of gain·Π(s − z)/Π(s − p) run as a cascade of first- and second-order
    sections in long double, each mapped exactly by the bilinear transform. With roots polished
    against a filter's own coefficients this is that filter's transfer function without the
    rounding of the direct form, which for high orders at audio rates is too large to serve as
    a reference. */
class ExactCascade
{
public:
    ExactCascade(Roots zeros, Roots poles, long double gain, double fs)
    {
        // Group the roots: conjugate pairs together, real roots alone. Numerators of higher
        // degree than their denominators are not a case the cascades are measured on.
        auto group = [](Roots roots) {
            std::vector<Roots> groups;
            while (!roots.empty())
            {
                auto r = roots.front();
                roots.erase(roots.begin());
                if (std::fabs(r.imag()) > 0.0L)
                {
                    size_t best = 0;
                    for (size_t i = 1; i < roots.size(); ++i)
                        if (std::abs(roots[i] - std::conj(r)) < std::abs(roots[best] - std::conj(r)))
                            best = i;
                    groups.push_back({r, std::conj(r)});
                    roots.erase(roots.begin() + (long)best);
                }
                else
                {
                    groups.push_back({r});
                }
            }
            return groups;
        };
        std::vector<Roots> poleGroups = group(poles);
        std::vector<Roots> const zeroGroups = group(zeros);
        std::vector<Roots> sectionZeros(poleGroups.size());

        // Zero pairs first, each into a free pole pair (or two free real poles made into one
        // section); then single zeros wherever there is room.
        for (auto const& zg : zeroGroups)
        {
            if (zg.size() != 2)
                continue;
            bool placed = false;
            for (size_t i = 0; i < poleGroups.size() && !placed; ++i)
                if (poleGroups[i].size() == 2 && sectionZeros[i].empty())
                {
                    sectionZeros[i] = zg;
                    placed = true;
                }
            for (size_t i = 0; i < poleGroups.size() && !placed; ++i)
                for (size_t j = i + 1; j < poleGroups.size() && !placed; ++j)
                    if (poleGroups[i].size() == 1 && poleGroups[j].size() == 1 && sectionZeros[i].empty()
                        && sectionZeros[j].empty())
                    {
                        poleGroups[i].push_back(poleGroups[j].front());
                        poleGroups.erase(poleGroups.begin() + (long)j);
                        sectionZeros.erase(sectionZeros.begin() + (long)j);
                        sectionZeros[i] = zg;
                        placed = true;
                    }
        }
        for (auto const& zg : zeroGroups)
        {
            if (zg.size() != 1)
                continue;
            for (size_t i = 0; i < poleGroups.size(); ++i)
                if (sectionZeros[i].size() < poleGroups[i].size())
                {
                    sectionZeros[i].push_back(zg.front());
                    break;
                }
        }

        long double const k = 2.0L * (long double)(float)fs;
        for (size_t i = 0; i < poleGroups.size(); ++i)
            sections.push_back(
                ReferenceFilter::bilinear(expand(sectionZeros[i]), expand(poleGroups[i]), (double)k / 2.0));
        this->gain = gain;
    }

    long double process(long double x)
    {
        x *= gain;
        for (auto& s : sections)
            x = s.process(x);
        return x;
    }

private:
    std::vector<ReferenceFilter> sections;
    long double gain = 1.0L;
};

/** ‖a − b‖ / ‖b‖ over two signals. */
template <typename A, typename B>
double relativeError(std::vector<A> const& a, std::vector<B> const& b)
{
    long double error = 0, energy = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        long double const d = (long double)a[i] - (long double)b[i];
        error += d * d;
        energy += (long double)b[i] * (long double)b[i];
    }
    return (double)std::sqrt(error / energy);
}

} // namespace FactorizerTest
