// Under test: PolynomialRootFinder.

#include "tavrel_dsp/factorizer/PolynomialRootFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

using Tavrel::ComplexNumber;
using Tavrel::PolynomialRootFinder;

namespace
{

struct RootCase
{
    char const* name;
    std::vector<double> coefficients; // ascending powers
    int degreeArgument;
    int expectedReturn;
    std::vector<ComplexNumber<double>> expectedRoots; // in the order they must come out
    double tolerance;                                 // 0: exact
};

std::vector<RootCase> const rootCases = {
    {"cubic with roots 1, 2, 3: iterated 1, then 3 and 2 in closed form",
     {-6, 11, -6, 1},
     3,
     3,
     {{1, 0}, {3, 0}, {2, 0}},
     1e-12},
    {"x^2 + 1: the negative imaginary part first", {1, 0, 1}, 2, 2, {{0, -1}, {0, 1}}, 0},
    {"x^3: three zero roots without iteration", {0, 0, 0, 1}, 3, 3, {{0, 0}, {0, 0}, {0, 0}}, 0},
    {"x(x - 2) with a zero top coefficient", {0, -2, 1, 0}, 3, 2, {{0, 0}, {2, 0}}, 0},
    {"(x^2 + 2x + 5)(x - 1): real root first", {-5, 3, 1, 1}, 3, 3, {{1, 0}, {-1, -2}, {-1, 2}}, 1e-12},
    {"linear", {3, 2}, 1, 1, {{-1.5, 0}}, 0},
    {"constant: no roots", {4}, 0, 0, {}, 0},
};

template <typename T>
void expectRootsMatch(RootCase const& c, T tolerance)
{
    std::vector<T> coefficients(c.coefficients.begin(), c.coefficients.end());
    std::vector<T> roots(2 * (size_t)std::max(1, c.degreeArgument), T(-99));

    int const found = PolynomialRootFinder::findroot(coefficients.data(), roots.data(), c.degreeArgument);

    EXPECT_EQ(found, c.expectedReturn);
    for (size_t i = 0; i < c.expectedRoots.size(); ++i)
    {
        SCOPED_TRACE(i);
        if (c.tolerance == 0 && std::is_same_v<T, double>)
        {
            EXPECT_EQ(roots[2 * i], (T)c.expectedRoots[i].re);
            EXPECT_EQ(roots[2 * i + 1], (T)c.expectedRoots[i].im);
        }
        else
        {
            EXPECT_NEAR(roots[2 * i], (T)c.expectedRoots[i].re, tolerance);
            EXPECT_NEAR(roots[2 * i + 1], (T)c.expectedRoots[i].im, tolerance);
        }
    }
    // Nothing is written beyond the roots found.
    for (size_t i = 2 * c.expectedRoots.size(); i < roots.size(); ++i)
        EXPECT_EQ(roots[i], T(-99)) << "entry " << i;
}

/** Coefficients (ascending) of Π (x − r) over the given roots, in long double. */
std::vector<long double> expand(std::vector<std::complex<long double>> const& roots)
{
    std::vector<std::complex<long double>> p{1.0L};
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

} // namespace

TEST(RootFinder, ExamplesInDouble)
{
    for (auto const& c : rootCases)
    {
        SCOPED_TRACE(c.name);
        expectRootsMatch<double>(c, c.tolerance);
    }
}

TEST(RootFinder, ExamplesInFloat)
{
    for (auto const& c : rootCases)
    {
        SCOPED_TRACE(c.name);
        expectRootsMatch<float>(c, (float)std::max(c.tolerance, 1e-5));
    }
}

TEST(RootFinder, LeadingCoefficientStaysInPlace)
{
    double c[] = {-6, 11, -6, 2};
    double roots[6];
    PolynomialRootFinder::findroot(c, roots, 3);
    EXPECT_EQ(c[3], 2.0);
}

TEST(RootFinder, FindRootsReturnsZeroPaddedArray)
{
    {
        double c[] = {4, 0, 0};
        ComplexNumber<double>* roots = PolynomialRootFinder::findRoots(c, 2);
        ASSERT_NE(roots, nullptr);
        EXPECT_EQ(roots[0], ComplexNumber<double>(0, 0));
        EXPECT_EQ(roots[1], ComplexNumber<double>(0, 0));
        delete[] roots;
        EXPECT_EQ(c[0], 4.0); // left unchanged for degree 2 or less
    }
    {
        double c[] = {1, 0, 1};
        EXPECT_EQ(PolynomialRootFinder::findRoots(c, 0), nullptr);
    }
    {
        // A count above the degree: the extra entries stay zero.
        double c[] = {-2, 1, 0, 0};
        ComplexNumber<double>* roots = PolynomialRootFinder::findRoots(c, 3);
        EXPECT_EQ(roots[0], ComplexNumber<double>(2, 0));
        EXPECT_EQ(roots[1], ComplexNumber<double>(0, 0));
        EXPECT_EQ(roots[2], ComplexNumber<double>(0, 0));
        delete[] roots;
    }
}

TEST(RootFinder, BudgetExhaustionReturnsMinusOne)
{
    // A NaN coefficient can never be accepted as a root: the search spends its budget and stops.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double c[] = {nan, 1, 1, 1, 1};
    double roots[8] = {-99, -99, -99, -99, -99, -99, -99, -99};
    EXPECT_EQ(PolynomialRootFinder::findroot(c, roots, 4), -1);
    EXPECT_EQ(roots[0], -99.0); // nothing was found, nothing written
}

TEST(RootFinder, RestartsAreRepeatable)
{
    // x^4 + 1 has p' = p'' = 0 at the starting point 0, so its search restarts at once from a
    // pseudo-random point. Equal input must give bit-identical roots every time, also after other
    // searches that restarted.
    auto solve = [] {
        double c[] = {1, 0, 0, 0, 1};
        std::vector<double> roots(8);
        EXPECT_EQ(PolynomialRootFinder::findroot(c, roots.data(), 4), 4);
        return roots;
    };

    std::vector<double> const first = solve();
    for (int i = 0; i < 3; ++i)
    {
        double other[] = {2, 0, 0, 0, 0, 0, 1};
        double otherRoots[12];
        PolynomialRootFinder::findroot(other, otherRoots, 6);
        EXPECT_EQ(solve(), first);
    }

    // And the roots are right: the four primitive eighth roots of unity.
    for (int i = 0; i < 4; ++i)
    {
        std::complex<double> const r(first[2 * i], first[2 * i + 1]);
        EXPECT_NEAR(std::abs(r), 1.0, 1e-12);
        EXPECT_NEAR(std::abs(std::pow(r, 4.0) + 1.0), 0.0, 1e-12);
    }
}

TEST(RootFinder, FilterLikePolynomialsOfOrderTen)
{
    // Roots spread as in audio filters (tens to tens of thousands of rad/s), real and complex:
    // every expected root is found, to a small relative error.
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> logMagnitude(std::log(50.0), std::log(1.0e5));
    std::uniform_real_distribution<double> angle(0.05, 1.5);

    for (int trial = 0; trial < 200; ++trial)
    {
        SCOPED_TRACE(trial);
        std::vector<std::complex<long double>> expected;
        while (expected.size() < 10)
        {
            double const m = std::exp(logMagnitude(random));
            if (expected.size() <= 8 && random() % 2 == 0)
            {
                double const a = angle(random);
                std::complex<long double> const r(-m * std::cos(a), m * std::sin(a));
                expected.push_back(r);
                expected.push_back(std::conj(r));
            }
            else
            {
                expected.push_back(-m);
            }
        }

        std::vector<long double> const wide = expand(expected);
        std::vector<double> c(wide.begin(), wide.end());
        std::vector<double> roots(20);
        ASSERT_EQ(PolynomialRootFinder::findroot(c.data(), roots.data(), 10), 10);

        std::vector<bool> used(10, false);
        for (auto const& e : expected)
        {
            double best = 1e300;
            int bestIndex = -1;
            for (int i = 0; i < 10; ++i)
            {
                if (used[(size_t)i])
                    continue;
                double const d = std::abs(std::complex<double>(roots[2 * (size_t)i], roots[2 * (size_t)i + 1])
                                          - std::complex<double>((double)e.real(), (double)e.imag()));
                if (d < best)
                {
                    best = d;
                    bestIndex = i;
                }
            }
            ASSERT_GE(bestIndex, 0);
            used[(size_t)bestIndex] = true;
            EXPECT_LT(best / std::abs(e), 1e-6) << "root " << (double)e.real() << " " << (double)e.imag();
        }

        // A complex root is directly followed by its exact conjugate.
        for (size_t i = 0; i < 10; ++i)
        {
            if (roots[2 * i + 1] == 0.0)
                continue;
            ASSERT_LT(i + 1, 10u);
            EXPECT_EQ(roots[2 * i + 2], roots[2 * i]);
            EXPECT_EQ(roots[2 * i + 3], -roots[2 * i + 1]);
            ++i;
        }
    }
}
