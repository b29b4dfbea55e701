// Under test: Matrix.

#include "tavrel_dsp/math/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Tavrel::Matrix;
using Generators = Tavrel::MatrixMath::Generators;

/** H·Hᵀ = scale·I within a tolerance. */
void expectOrthogonal(Matrix<double> const& h, double scale)
{
    // Every ordered pair of rows is checked, the pair of a row with itself included, so the
    // diagonal gives the squared row length: n for a matrix of ±1 entries and 1 for a normalised
    // one.
    int const n = h.getNumRows();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            double dot = 0.0;
            for (int k = 0; k < n; ++k)
                dot += h(i, k) * h(j, k);
            EXPECT_NEAR(dot, i == j ? scale : 0.0, 1e-12) << "rows " << i << ", " << j << " of order " << n;
        }
}

} // namespace

TEST(HadamardMatrix, SylvesterOrdersAreOrthogonalSignMatrices)
{
    for (int n : {1, 2, 4, 8, 16, 32})
    {
        Matrix<double> const h = Generators::hadamard<double>(n, false);
        ASSERT_EQ(h.getNumRows(), n);
        ASSERT_EQ(h.getNumColumns(), n);
        // The flat data holds all n·n elements, so a single index covers the whole matrix. The
        // comparison is exact because unnormalised entries are plain signs.
        for (int i = 0; i < n * n; ++i)
            EXPECT_EQ(std::fabs(h.getData()[i]), 1.0);
        expectOrthogonal(h, static_cast<double>(n));
        // Row 0 and column 0 are all +1; H2b = [[Hb, Hb], [Hb, −Hb]].
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(h(0, i), 1.0);
            EXPECT_EQ(h(i, 0), 1.0);
        }
        // The last element is (−1) to the number of doublings.
        int doublings = 0;
        // Order 8 counts b = 1, 2, 4, so three doublings and a last element of −1. Order 1 never
        // enters the loop and expects +1.
        for (int b = 1; b < n; b *= 2)
            ++doublings;
        EXPECT_EQ(h(n - 1, n - 1), doublings % 2 == 0 ? 1.0 : -1.0);
    }
}

TEST(HadamardMatrix, NormalisedOrdersHaveUnitRowsAndEightReadsAsDoubledFour)
{
    Matrix<double> const h = Generators::hadamard<double>(8, true);
    expectOrthogonal(h, 1.0);
    // Normalising divides each sign by √n, which brings the squared row length from 8 down to 1.
    double const e = 1.0 / std::sqrt(8.0);
    // Row 5 of the order-8 Sylvester matrix: + − + − − + − +.
    double const row5[8] = {1, -1, 1, -1, -1, 1, -1, 1};
    // The sign at (r, c) is −1 when r AND c has an odd number of set bits. Row 5 (101) with column
    // 3 (011) shares one bit and gives −1, while column 5 shares two and gives +1.
    for (int c = 0; c < 8; ++c)
        EXPECT_DOUBLE_EQ(h(5, c), row5[c] * e);
}

TEST(HadamardMatrix, OrderTwelveIsThePaleyMatrix)
{
    // Twelve is not a power of two, yet the order is kept instead of being raised to 16.
    Matrix<double> const h = Generators::hadamard<double>(12, false);
    ASSERT_EQ(h.getNumRows(), 12);
    expectOrthogonal(h, 12.0);
    // Row 1 seeds the shift check below: column 1 of a later row wraps round to column 11 of the
    // row before it. Column 0 lies outside the core and is not shifted.
    double const row1[12] = {1, -1, 1, -1, 1, 1, 1, -1, -1, -1, 1, -1};
    for (int c = 0; c < 12; ++c)
        EXPECT_EQ(h(1, c), row1[c]) << "column " << c;
    // Each later row is the previous one's core shifted one place to the right.
    for (int r = 2; r < 12; ++r)
        for (int c = 1; c < 12; ++c)
            EXPECT_EQ(h(r, c), h(r - 1, c == 1 ? 11 : c - 1));

    Matrix<double> const scaled = Generators::hadamard<double>(12, true);
    // The factor is 1/√12. Equality is exact, so scaling has to be one multiplication of each sign
    // by this very double.
    for (int i = 0; i < 144; ++i)
        EXPECT_EQ(scaled.getData()[i], h.getData()[i] * 0.28867513459481287);
    expectOrthogonal(scaled, 1.0);
}

TEST(HadamardMatrix, OtherOrdersAreRaisedToThePowerOfTwoAbove)
{
    for (int n : {3, 5, 6, 7, 9, 13})
    {
        // Finds the smallest power of two not below n: 3 gives 4, 5 to 7 give 8, and 9 and 13 give
        // 16.
        int p = 1;
        while (p < n)
            p *= 2;
        Matrix<double> const h = Generators::hadamard<double>(n, true);
        EXPECT_EQ(h.getNumRows(), p) << n;
        expectOrthogonal(h, 1.0);
    }
}

TEST(HadamardMatrix, CopiesAreDeep)
{
    Matrix<double> a = Generators::hadamard<double>(4, false);
    Matrix<double> b(a);
    b(0, 0) = 7.0;
    EXPECT_EQ(a(0, 0), 1.0);
    // The target starts as 1×1, so the assignment must take over the source's dimensions as well
    // as its elements.
    Matrix<double> c(1, 1);
    c = b;
    EXPECT_EQ(c.getNumRows(), 4);
    EXPECT_EQ(c(0, 0), 7.0);
    EXPECT_EQ(c(3, 3), 1.0);
}
