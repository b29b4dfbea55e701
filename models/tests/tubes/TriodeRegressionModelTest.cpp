// Under test: RegressionModel.
// Curve container of the tube stages: spline inside the grid, straight lines through the end
// points outside it, continuity at both ends.

#include "models/tubes/RegressionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace Tavrel;
using Curve = RegressionModel<double>;

// Copies both vectors into heap arrays, because Curve takes its points by move. The loop runs over
// x.size(), so y must hold at least as many values as x.
Curve makeCurve(const std::vector<double>& x, const std::vector<double>& y)
{
    auto xs = allocateHeapValues<double>(static_cast<int>(x.size()));
    auto ys = allocateHeapValues<double>(static_cast<int>(y.size()));
    for (size_t i = 0; i < x.size(); ++i)
    {
        xs.get()[i] = x[i];
        ys.get()[i] = y[i];
    }
    return Curve(std::move(xs), std::move(ys), static_cast<int>(x.size()));
}

TEST(TriodeRegressionModel, StraightLineIsReproducedInsideAndOutside)
{
    std::vector<double> x, y;
    for (int i = 0; i <= 20; ++i)
    {
        x.push_back(-1.0 + 0.1 * i);
        y.push_back(3.0 - 2.5 * x.back());
    }
    // The samples span -1 to 1, so -7, 1.05 and 12 probe the extrapolation lines and the rest
    // probe the spline. A cubic spline through collinear points is that line, so one formula
    // covers every probe.
    const Curve curve = makeCurve(x, y);
    for (double v : {-7.0, -1.0, -0.95, -0.333, 0.0, 0.42, 0.999, 1.0, 1.05, 12.0})
        EXPECT_NEAR(curve.getValue(v), 3.0 - 2.5 * v, 1e-12) << v;
    EXPECT_NEAR(curve.getLeftExtrapolation().slope, -2.5, 1e-12);
    EXPECT_NEAR(curve.getRightExtrapolation().intercept, 3.0, 1e-12);
}

TEST(TriodeRegressionModel, ThreePointSplineAndItsExtrapolationLines)
{
    const Curve curve = makeCurve({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0});
    // Interval 0: c = (0, 1.5, 0, -0.5); interval 1: c = (1, 0, -1.5, 0.5).
    const double c0[4] = {0.0, 1.5, 0.0, -0.5};
    const double c1[4] = {1.0, 0.0, -1.5, 0.5};
    // The table holds four coefficients per interval, constant term first, so interval 1 starts at
    // index 4.
    const double* table = curve.getInterpolator().getCoefficients();
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(table[k], c0[k], 1e-15);
        EXPECT_NEAR(table[4 + k], c1[k], 1e-15);
    }
    struct Case
    {
        double x, y;
    };
    // At 0.5 the first cubic gives 1.5 * 0.5 - 0.5 * 0.125 = 0.6875. At 1.5 the second uses the
    // offset 0.5 from its own left point and gives the same value.
    const Case cases[] = {
        {-1.0, -1.0}, // left line through (0, 0) and (1, 1)
        {0.0, 0.0},   {0.5, 0.6875}, {1.0, 1.0}, {1.5, 1.0 - 1.5 * 0.25 + 0.5 * 0.125},
        {2.0, 0.0},  // the right line at the last point
        {3.0, -1.0}, // right line through (1, 1) and (2, 0)
    };
    for (const auto& c : cases)
        EXPECT_NEAR(curve.getValue(c.x), c.y, 1e-14) << c.x;
    // NaN must come out as NaN instead of being caught by one of the range comparisons and
    // answered with a finite value.
    EXPECT_TRUE(std::isnan(curve.getValue(std::nan(""))));
}

TEST(TriodeRegressionModel, ContinuousAtBothEndsAndThroughEverySample)
{
    std::vector<double> x, y;
    for (int i = 0; i < 50; ++i)
    {
        x.push_back(-2.5 + 0.1 * i);
        y.push_back(std::tanh(x.back()) * 10.0 + 0.3 * x.back() * x.back());
    }
    const Curve curve = makeCurve(x, y);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(curve.getValue(x[i]), y[i], 1e-12) << i;
    // The curve's slope near the ends is of order 1, so crossing an end by 2e-9 changes the value
    // by only a few 1e-9. A larger difference than 1e-7 would be a jump between spline and line.
    constexpr double e = 1e-9;
    EXPECT_NEAR(curve.getValue(x.front() - e), curve.getValue(x.front() + e), 1e-7);
    EXPECT_NEAR(curve.getValue(x.back() - e), curve.getValue(x.back() + e), 1e-7);
    // Beyond the ends the lines through the two end points on each side.
    const double leftSlope = (y[0] - y[1]) / (x[0] - x[1]);
    const double rightSlope = (y[49] - y[48]) / (x[49] - x[48]);
    EXPECT_NEAR(curve.getValue(x.front() - 3.0), y[0] - 3.0 * leftSlope, 1e-11);
    EXPECT_NEAR(curve.getValue(x.back() + 3.0), y[49] + 3.0 * rightSlope, 1e-11);
}

TEST(TriodeRegressionModel, TakesOwnershipOfThePoints)
{
    auto xs = allocateHeapValues<double>(2);
    auto ys = allocateHeapValues<double>(2);
    xs.get()[0] = 0.0;
    xs.get()[1] = 1.0;
    ys.get()[0] = 2.0;
    ys.get()[1] = 4.0;
    // Taken before the move, since xs is null afterwards. Finding the same address inside the
    // interpolator shows that the array was handed over and not copied.
    const double* xAddress = xs.get();
    const Curve curve(std::move(xs), std::move(ys), 2);
    EXPECT_EQ(xs.get(), nullptr);
    EXPECT_EQ(ys.get(), nullptr);
    EXPECT_EQ(curve.getInterpolator().getXs(), xAddress);
    EXPECT_EQ(curve.getCount(), 2);
    // The two points define y = 2 + 2x, giving 2.5 at 0.25 inside the range and 0 at -1 on the
    // left extrapolation.
    EXPECT_DOUBLE_EQ(curve.getValue(0.25), 2.5);
    EXPECT_DOUBLE_EQ(curve.getValue(-1.0), 0.0);
}

} // namespace
