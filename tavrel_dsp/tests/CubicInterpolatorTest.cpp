/*
 * Checks a natural cubic spline over evenly spaced samples: the coefficients it builds, the values
 * it returns and the handover of its memory. The tests fill two C-heap arrays, move them into the
 * interpolator together with a point count, then compare its table and results with hand-worked
 * numbers, the sampled curve or the polynomial written out. The table holds four coefficients per
 * interval in rising powers of t, which runs from 0 to 1 between neighbouring samples, so interval
 * j starts at index 4j.
 */
#include "tavrel_dsp/filters/CubicInterpolator.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

using Interpolator = Tavrel::CubicInterpolator<double, Tavrel::ProgressionType::Uniform>;

namespace
{

// Owns a C-heap array until it is handed over.
class HeapArray
{
public:
    // A count of 0 still requests one element, because calloc may return null for an empty
    // request. The elements start at zero.
    explicit HeapArray(std::size_t count)
        : data(static_cast<double*>(std::calloc(count == 0 ? 1 : count, sizeof(double))))
    {}
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    // Taking the pointer through release() leaves the source null, so its destructor frees nothing
    // and the block has one owner.
    HeapArray(HeapArray&& other) noexcept : data(other.release()) {}
    ~HeapArray() { std::free(data); }

    // The caller becomes the owner and must use std::free, since the block came from calloc.
    double* release()
    {
        double* p = data;
        data = nullptr;
        return p;
    }
    double* get() const { return data; }
    double& operator[](std::size_t i) { return data[i]; }

private:
    double* data;
};

// Each x is computed from its index, not by adding step repeatedly, so rounding errors do not
// build up along the grid.
Interpolator sampled(double x0, double step, int count, const std::function<double(double)>& curve)
{
    HeapArray xs(static_cast<std::size_t>(count)), ys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        xs[static_cast<std::size_t>(i)] = x0 + step * i;
        ys[static_cast<std::size_t>(i)] = curve(x0 + step * i);
    }
    return Interpolator(std::move(xs), std::move(ys), count);
}

} // namespace

TEST(CubicInterpolator, ThreePointsGiveTheNaturalSplineCoefficients)
{
    const Interpolator spline = sampled(0.0, 1.0, 3, [](double x) { return x == 1.0 ? 1.0 : 0.0; });
    ASSERT_NE(nullptr, spline.getCoefficients());
    // Samples 0, 1, 0 with zero end curvature give a second derivative of −3 at the middle knot.
    // The second row at t = 1 is 1 + 0 − 1.5 + 0.5 = 0, the last sample.
    const double expected[2][4] = {{0.0, 1.5, 0.0, -0.5}, {1.0, 0.0, -1.5, 0.5}};
    for (int j = 0; j < 2; ++j)
        for (int c = 0; c < 4; ++c)
            EXPECT_DOUBLE_EQ(expected[j][c], spline.getCoefficients()[4 * j + c]) << "interval " << j << " c" << c;
    EXPECT_EQ(1.0, spline.getInverseStep());
    EXPECT_EQ(4, spline.getBounds()[0]);
    EXPECT_EQ(0, spline.getBounds()[1]);
    EXPECT_EQ(0, spline.getBounds()[2]);
    EXPECT_DOUBLE_EQ(0.5 * 1.5 - 0.5 * 0.125, spline.evaluate(0.5));
}

TEST(CubicInterpolator, StraightLinesAreReproducedExactly)
{
    struct Case
    {
        double x0, step, slope, intercept;
        int count;
    };
    const Case cases[] = {{0.0, 1.0, 2.0, -1.0, 2}, {-5.0, 0.1, 0.25, 3.0, 101}, {10.0, 0.5, -4.0, 0.0, 17}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        const Interpolator spline = sampled(c.x0, c.step, c.count, [&](double x) { return c.slope * x + c.intercept; });
        for (int j = 0; j < c.count - 1; ++j)
        {
            EXPECT_NEAR(0.0, spline.getCoefficients()[4 * j + 2], 1e-12) << j;
            EXPECT_NEAR(0.0, spline.getCoefficients()[4 * j + 3], 1e-12) << j;
        }
        // The last u is 27 · 0.037 = 0.999, so the sweep covers nearly the whole grid: the
        // 101-point case runs from −5 to about 4.99.
        for (double u = 0.0; u < 1.0; u += 0.037)
        {
            const double x = c.x0 + u * c.step * (c.count - 1);
            EXPECT_NEAR(c.slope * x + c.intercept, spline.evaluate(x), 1e-12) << x;
        }
    }
}

// The closeness check at the end stays 0.5 inside the grid, because a natural spline has no
// curvature at its ends while this curve has about 0.2 there.
TEST(CubicInterpolator, PassesThroughEverySampleAndIsSmooth)
{
    const double step = 0.1;
    const Interpolator spline = sampled(-3.0, step, 61, [](double x) { return std::tanh(1.7 * x) + 0.1 * x * x; });
    const double* c = spline.getCoefficients();
    const double* y = spline.getYs();
    for (int j = 0; j < 60; ++j)
    {
        const double* cj = c + 4 * j;
        EXPECT_EQ(y[j], cj[0]) << "t = 0 gives y[j]";
        EXPECT_NEAR(y[j + 1], cj[0] + cj[1] + cj[2] + cj[3], 1e-14) << "t = 1 gives y[j + 1]";
        if (j > 0)
        {
            // First and second derivatives agree across the knot (in t, the step is common).
            const double* ci = c + 4 * (j - 1);
            // The derivatives of the left piece are taken at t = 1, those of the right piece at t
            // = 0. In the three-point spline above, 1.5 + 0 − 1.5 = 0 matches the next c1, and 0 −
            // 3 matches 2 · (−1.5).
            EXPECT_NEAR(ci[1] + 2 * ci[2] + 3 * ci[3], cj[1], 1e-12) << j;
            EXPECT_NEAR(2 * ci[2] + 6 * ci[3], 2 * cj[2], 1e-12) << j;
        }
    }
    // Natural ends: no curvature at the first and the last point.
    EXPECT_EQ(0.0, c[2]);
    EXPECT_NEAR(0.0, 2 * c[4 * 59 + 2] + 6 * c[4 * 59 + 3], 1e-12);

    // Between the samples it follows the curve closely.
    for (double x = -2.5; x < 2.5; x += 0.013)
        EXPECT_NEAR(std::tanh(1.7 * x) + 0.1 * x * x, spline.evaluate(x), 2e-4) << x;
}

TEST(CubicInterpolator, LookupFindsTheIntervalWithoutSearching)
{
    const Interpolator spline = sampled(0.0, 0.1, 11, [](double x) { return std::sin(x); });
    // At a knot the value is the sample itself.
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(spline.getYs()[i], spline.evaluate(spline.getXs()[i]), 1e-15) << i;
    // Outside the grid the end polynomials continue (reading no further than the last
    // interval); NaN takes interval 0 and stays NaN.
    const double* c = spline.getCoefficients();
    // Beyond the grid t is not limited to 1: here it is (5.0 − 0.9) · 10 = 41, applied to interval
    // 9, whose coefficients are 36 to 39.
    const double t = (5.0 - spline.getXs()[9]) * spline.getInverseStep();
    EXPECT_NEAR(((c[39] * t + c[38]) * t + c[37]) * t + c[36], spline.evaluate(5.0), 1e-9);
    EXPECT_NEAR(((c[3] * -10.0 + c[2]) * -10.0 + c[1]) * -10.0 + c[0], spline.evaluate(-1.0), 1e-9);
    // Here t is near 1e31 and its cube near 1e93, which still fits a double, so the result is
    // finite as long as the interval index is held in range.
    EXPECT_TRUE(std::isfinite(spline.evaluate(1e30)));
    EXPECT_TRUE(std::isnan(spline.evaluate(std::numeric_limits<double>::quiet_NaN())));

    IirTestSupport::AllocationCounter counter;
    double sum = 0.0;
    for (double x = 0.0; x < 1.0; x += 0.001)
        sum += spline.evaluate(x);
    EXPECT_EQ(0, counter.count());
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(CubicInterpolator, TakesOwnershipOfThePointArrays)
{
    HeapArray xs(4), ys(4);
    for (std::size_t i = 0; i < 4; ++i)
    {
        xs[i] = static_cast<double>(i);
        ys[i] = static_cast<double>(i * i);
    }
    // Saved before the move, so that the later comparison proves the interpolator adopted this
    // very block instead of copying it.
    const double* xData = xs.get();
    const Interpolator spline(std::move(xs), std::move(ys), 4);
    EXPECT_EQ(nullptr, xs.get());
    EXPECT_EQ(nullptr, ys.get());
    EXPECT_EQ(xData, spline.getXs());
    EXPECT_EQ(4, spline.getCount());
}

// Degenerate counts build no table (none) or an empty one (a single point, which has no step);
// nothing is read past the arrays.
TEST(CubicInterpolator, DegenerateCountsAreHarmless)
{
    {
        HeapArray xs(1), ys(1);
        const Interpolator none(std::move(xs), std::move(ys), 0);
        EXPECT_EQ(nullptr, none.getCoefficients());
    }
    {
        HeapArray xs(1), ys(1);
        ys[0] = 3.0;
        const Interpolator single(std::move(xs), std::move(ys), 1);
        // A single point has no spacing to invert, so the inverse step is 0 and not a division by
        // zero.
        EXPECT_EQ(0.0, single.getInverseStep());
        ASSERT_NE(nullptr, single.getCoefficients());
    }
}
