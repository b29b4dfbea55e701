/*
 * Checks polynomial multiplication, addition, copying and moving, and a filter's frequency
 * response computed from its coefficients. Coefficient vectors hold ascending powers: make builds
 * a polynomial from one and coefficientsOf reads it back, so a single vector comparison covers
 * both length and values. The products and sums use small integers, which double holds exactly, so
 * they are compared without a tolerance. The frequency response is compared with a direct
 * std::complex evaluation instead.
 */
#include "tavrel_dsp/factorizer/Polynomial.h"
#include "tavrel_dsp/factorizer/IIRFilterAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

using Tavrel::ComplexNumber;
using Tavrel::FixedOrderPolynomial;
using Tavrel::IIRFilterAnalyzer;
using Tavrel::Polynomial;

namespace
{

// The degree is one less than the number of entries: {5, 2, 1} becomes 5 + 2x + x^2 with degree 2.
Polynomial<double> make(std::vector<double> const& c)
{
    return Polynomial<double>(c.data(), (int)c.size() - 1);
}

// An empty polynomial has degree −1 and a null pointer, so the range has length 0 and the vector
// comes out empty.
std::vector<double> coefficientsOf(Polynomial<double> const& p)
{
    return std::vector<double>(p.getCoefficients(), p.getCoefficients() + p.getDegree() + 1);
}

} // namespace

TEST(Polynomial, FixedOrderStartsAtZero)
{
    FixedOrderPolynomial<double, 10> p;
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(p[k], 0.0);
    EXPECT_EQ(p.getDegree(), 0);
    // The degree follows the highest non-zero entry, not the capacity of 10.
    p[7] = 2.0;
    EXPECT_EQ(p.getDegree(), 7);
    p[9] = std::nan("");
    EXPECT_EQ(p.getDegree(), 9); // a NaN counts as non-zero
}

TEST(Polynomial, Products)
{
    struct Case
    {
        char const* name;
        std::vector<double> a, b, product;
    };
    std::vector<Case> const cases = {
        {"(1 + x)(1 - x)", {1, 1}, {1, -1}, {1, 0, -1}},
        {"(x^2 + 2x + 5)(x - 1)", {5, 2, 1}, {-1, 1}, {-5, 3, 1, 1}},
        {"constant times cubic", {2}, {1, 2, 3, 4}, {2, 4, 6, 8}},
        {"unity", {1}, {-6, 11, -6, 1}, {-6, 11, -6, 1}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Polynomial<double> p = make(c.a);
        p *= make(c.b);
        // Degrees add, and each is size − 1: three and two coefficients give 3 + 2 − 2 = 3.
        EXPECT_EQ(p.getDegree(), (int)c.a.size() + (int)c.b.size() - 2);
        EXPECT_EQ(coefficientsOf(p), c.product);
    }

    // The constant 1 is the neutral start for building a product factor by factor: (3 + x)(4 + x)
    // = 12 + 7x + x^2.
    Polynomial<double> p = Polynomial<double>::unity();
    p *= make({3, 1});
    p *= make({4, 1});
    EXPECT_EQ(coefficientsOf(p), (std::vector<double>{12, 7, 1}));
}

TEST(Polynomial, ProductWithTheEmptyPolynomial)
{
    // The degrees add up (−1 + 2 = 1) and every coefficient is zero.
    Polynomial<double> empty;
    empty *= make({1, 2, 3});
    EXPECT_EQ(empty.getDegree(), 1);
    EXPECT_EQ(coefficientsOf(empty), (std::vector<double>{0, 0}));

    // Here the degrees would add up to −2; the result must stay at −1, the degree of an empty
    // polynomial.
    Polynomial<double> bothEmpty;
    bothEmpty *= Polynomial<double>();
    EXPECT_EQ(bothEmpty.getDegree(), -1);
    EXPECT_EQ(bothEmpty.getCoefficients(), nullptr);
}

TEST(Polynomial, Sums)
{
    struct Case
    {
        char const* name;
        std::vector<double> a, b, sum;
    };
    // In the last case x^2 + (1 − x^2) leaves 1, yet three coefficients remain: the degree of a
    // sum is the larger operand degree, whatever cancels.
    std::vector<Case> const cases = {
        {"higher degree on the left", {1, 2, 3}, {10, 20}, {11, 22, 3}},
        {"higher degree on the right", {10, 20}, {1, 2, 3}, {11, 22, 3}},
        {"no trimming of a cancelled top", {0, 0, 1}, {1, 0, -1}, {1, 0, 0}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Polynomial<double> const a = make(c.a);
        Polynomial<double> const b = make(c.b);
        Polynomial<double> const s = a + b;
        EXPECT_EQ(coefficientsOf(s), c.sum);
        EXPECT_EQ(coefficientsOf(a), c.a); // operands unchanged
        EXPECT_EQ(coefficientsOf(b), c.b);
    }
    Polynomial<double> const withEmpty = make({1, 2}) + Polynomial<double>();
    EXPECT_EQ(coefficientsOf(withEmpty), (std::vector<double>{1, 2}));
}

TEST(Polynomial, CopiesAreIndependent)
{
    Polynomial<double> a = make({1, 2, 3});
    Polynomial<double> b(a);
    // If the copy shared its storage, this write would show up in a[0].
    b[0] = 9;
    EXPECT_EQ(a[0], 1.0);

    Polynomial<double> c;
    c = a;
    // Multiplying by x shifts every coefficient up one power, so c must also grow without touching
    // a.
    c *= make({0, 1});
    EXPECT_EQ(coefficientsOf(a), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(coefficientsOf(c), (std::vector<double>{0, 1, 2, 3}));

    Polynomial<double> d(std::move(c));
    // Reading c after the move is intended: a moved-from polynomial must be empty, with degree −1.
    EXPECT_EQ(c.getDegree(), -1);
    EXPECT_EQ(coefficientsOf(d), (std::vector<double>{0, 1, 2, 3}));
}

TEST(FrequencyResponse, MatchesDirectEvaluation)
{
    // b = {1/3, 1/3}, a = {1, −1/3}: the bilinear image of 1/(s + 1) at fs = 1.
    double const b[] = {1.0 / 3.0, 1.0 / 3.0};
    double const a[] = {1.0, -1.0 / 3.0};
    double const fs = 48000.0;

    // The list runs from 0 Hz to 1 Hz below half the sample rate, where 1 + u, and so the
    // response, is close to zero; the tolerance is therefore absolute.
    for (double f : {0.0, 100.0, 1000.0, 12000.0, 23999.0})
    {
        SCOPED_TRACE(f);
        ComplexNumber<double> const h = IIRFilterAnalyzer::getDiscreteTimeFrequencyResponse(a, b, 1, f, fs);
        std::complex<double> const u = std::exp(std::complex<double>(0.0, -2.0 * M_PI * f / fs));
        // The leading denominator coefficient is taken as 1. The analyzer takes the denominator a
        // before the numerator b.
        std::complex<double> const expected = (b[0] + b[1] * u) / (1.0 + a[1] * u);
        EXPECT_NEAR(h.re, expected.real(), 1e-14);
        EXPECT_NEAR(h.im, expected.imag(), 1e-14);
    }

    // At 0 Hz the response is the real ratio of the coefficient sums, a[0] not read.
    double const b2[] = {0.2, 0.3, 0.1};
    double const a2[] = {123.0, -0.5, 0.25};
    ComplexNumber<double> const dc = IIRFilterAnalyzer::getDiscreteTimeFrequencyResponse(a2, b2, 2, 0.0, fs);
    // The sums are 0.6 and 0.75, so the expected response is 0.8; using the 123 would give a far
    // smaller value.
    EXPECT_DOUBLE_EQ(dc.re, (0.2 + 0.3 + 0.1) / (1.0 - 0.5 + 0.25));
    EXPECT_EQ(dc.im, 0.0);

    // Order −1 means no coefficients at all, and the response is then zero rather than 0/0.
    ComplexNumber<double> const none = IIRFilterAnalyzer::getDiscreteTimeFrequencyResponse(a2, b2, -1, 10.0, fs);
    EXPECT_EQ(none, ComplexNumber<double>(0.0, 0.0));
}
