// Under test: Curves.
// Parameter curves: the eight shapes, their reverses, the knees' degenerate cases and the steps.

#include "tavrel_components/parameters/Curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tavrel::ScaleType;
using Tavrel::Math::Curves;

namespace
{

ScaleType type(int value)
{
    return static_cast<ScaleType>(value);
}

struct CurvePoint
{
    int type;
    double p;
    double q;
    double x;
    double y;
};

// Forward values that follow from the formulas by hand.
CurvePoint const forwardPoints[] = {
    {0, 0.0, 0.0, 0.3, 0.3},                                // linear
    {1, 9.0, 0.0, 0.5, 0.1},                                // slow start
    {2, 9.0, 0.0, 0.5, 0.9},                                // fast start
    {3, 9.0, 0.0, 0.25, 0.05},                              // flat middle, lower half
    {3, 9.0, 0.0, 0.75, 0.95},                              // flat middle, upper half
    {3, 9.0, 0.0, 0.5, 0.5},                                // the switch at exactly one half
    {4, 9.0, 0.0, 0.25, 0.45},                              // steep middle: 0.5 * fastStart(0.5)
    {4, 9.0, 0.0, 0.75, 0.55},                              // 0.5 * (slowStart(0.5) + 1)
    {5, 0.5, 0.1, 0.5, 0.1},                                // knee at (0.5, 0.1)
    {5, 0.5, 0.1, 0.75, 0.55},   {5, 2.0, 0.1, 0.5, 0.1},   // p >= 1: the knee abscissa is 0.5 as well
    {5, 0.25, 0.5, 0.125, 0.25},                            // k = p below 1
    {6, 0.5, 0.1, 0.1, 0.5},                                // inverse knee at (0.1, 0.5)
    {6, 0.5, 0.1, 0.55, 0.75},   {7, 4.0, 0.0, 0.0, 0.125}, // steps
    {7, 4.0, 0.0, 0.3, 0.375},   {7, 4.0, 0.0, 1.0, 0.875}, // the last step, not a fifth one
    {7, 3.5, 0.0, 0.9, 0.875},                              // 3.5 rounds to 4 steps
    {7, 2.5, 0.0, 0.9, 0.75},                               // 2.5 rounds to 2 steps
    {7, 2.5, 0.0, 0.4, 0.25},    {12, 9.0, 0.1, 0.3, 0.3},  // unknown types are linear
    {-1, 9.0, 0.1, 0.3, 0.3},
};

TEST(CurveForward, MapsPositionsAsTheFormulasGiveInBothPrecisions)
{
    for (CurvePoint const& c : forwardPoints)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " p " << c.p << " q " << c.q << " x " << c.x);
        EXPECT_NEAR(Curves::applyCurve<double>(c.x, type(c.type), c.p, c.q), c.y, 1e-12);
        EXPECT_NEAR(Curves::applyCurve<float>(static_cast<float>(c.x), type(c.type), static_cast<float>(c.p),
                                              static_cast<float>(c.q)),
                    static_cast<float>(c.y), 1e-6f);
    }
}

TEST(CurveForward, EndPointsAreFixedForEveryShapedType)
{
    for (int t = 1; t <= 6; ++t)
    {
        for (double p : {0.3, 0.5, 2.0, 9.0})
        {
            SCOPED_TRACE(testing::Message() << "type " << t << " p " << p);
            EXPECT_NEAR(Curves::applyCurve<double>(0.0, type(t), p, 0.1), 0.0, 1e-15);
            EXPECT_NEAR(Curves::applyCurve<double>(1.0, type(t), p, 0.1), 1.0, 1e-15);
        }
    }
}

TEST(CurveForward, PositionsOutsideTheUnitRangeAreNotLimited)
{
    EXPECT_DOUBLE_EQ(Curves::applyCurve<double>(2.0, ScaleType::Linear, 0.0, 0.0), 2.0);
    // Slow start at x = 2, p = 9: 2 / (9 - 16) = -2/7.
    EXPECT_NEAR(Curves::applyCurve<double>(2.0, ScaleType::SlowStart, 9.0, 0.0), -2.0 / 7.0, 1e-15);
    // Knee beyond 1 continues the upper segment: (1.5 - 0.5) * 0.9 / 0.5 + 0.1.
    EXPECT_NEAR(Curves::applyCurve<double>(1.5, ScaleType::Knee, 0.5, 0.1), 1.9, 1e-12);
}

TEST(CurveKnee, DegenerateParametersGiveTheIdentity)
{
    struct Case
    {
        double p, q;
    } const cases[] = {{0.5, 1.0}, {1.0, 0.1}, {0.0, 0.1}, {0.5, 0.0}};
    // p = 1 gives k = 0.5 (not degenerate on its own); the list covers q = 1, k = 0 and q = 0,
    // and p = 1 with q = 0.1 checks that the p >= 1 rule is not mistaken for k = 1.
    for (auto const& c : cases)
    {
        for (int t : {5, 6})
        {
            SCOPED_TRACE(testing::Message() << "type " << t << " p " << c.p << " q " << c.q);
            double const x = 0.3;
            double const forward = Curves::applyCurve<double>(x, type(t), c.p, c.q);
            bool const degenerate = c.q == 1.0 || c.q == 0.0 || c.p == 0.0;
            if (degenerate)
                EXPECT_DOUBLE_EQ(forward, x);
            else
                EXPECT_NE(forward, x);
        }
    }
}

TEST(CurveKnee, ANaNParameterIsNotDegenerate)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    // k = NaN (NaN < 1, so k = p): x <= k is false, so the upper formula runs and yields NaN.
    EXPECT_TRUE(std::isnan(Curves::applyCurve<double>(0.3, ScaleType::Knee, nan, 0.1)));
    EXPECT_TRUE(std::isnan(Curves::applyCurve<double>(0.3, ScaleType::InverseKnee, 0.5, nan)));
}

TEST(CurveReverse, LinearStepsAndUnknownTypesReturnTheirInput)
{
    for (int t : {0, 7, 8, 12, -3})
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(Curves::applyReverseCurve<double>(0.37, type(t), 4.0, 0.1), 0.37);
        EXPECT_EQ(Curves::applyReverseCurve<float>(0.37f, type(t), 4.0f, 0.1f), 0.37f);
    }
}

TEST(CurveReverse, KnownPointsMapBack)
{
    EXPECT_NEAR(Curves::applyReverseCurve<double>(0.1, ScaleType::SlowStart, 9.0, 0.0), 0.5, 1e-12);
    EXPECT_NEAR(Curves::applyReverseCurve<double>(0.9, ScaleType::FastStart, 9.0, 0.0), 0.5, 1e-12);
    EXPECT_NEAR(Curves::applyReverseCurve<double>(0.05, ScaleType::FlatMiddle, 9.0, 0.0), 0.25, 1e-12);
    EXPECT_NEAR(Curves::applyReverseCurve<double>(0.55, ScaleType::SteepMiddle, 9.0, 0.0), 0.75, 1e-12);
    EXPECT_NEAR(Curves::applyReverseCurve<double>(0.1, ScaleType::Knee, 0.5, 0.1), 0.5, 1e-12);
    EXPECT_NEAR(Curves::applyReverseCurve<double>(0.75, ScaleType::InverseKnee, 0.5, 0.1), 0.55, 1e-12);
}

// Doubles round-trip far inside one millionth. Floats carry about 6e-8 of rounding near 1, which
// the steep end of a p = 9 taper multiplies by up to 9 on the way back, so they are held to 1e-5.
TEST(CurveReverse, EveryShapedTypeRoundTripsWithinOneMillionth)
{
    struct Shape
    {
        int type;
        double p, q;
    } const shapes[] = {{1, 9.0, 0.0}, {1, 0.3, 0.0}, {2, 9.0, 0.0}, {2, 2.0, 0.0}, {3, 9.0, 0.0},
                        {3, 1.5, 0.0}, {4, 9.0, 0.0}, {4, 0.5, 0.0}, {5, 0.5, 0.1}, {5, 2.0, 0.8},
                        {5, 0.2, 0.9}, {6, 0.5, 0.1}, {6, 3.0, 0.7}, {6, 0.9, 0.05}};
    for (auto const& s : shapes)
    {
        for (int i = 0; i <= 1000; ++i)
        {
            double const x = i / 1000.0;
            double const d = Curves::applyReverseCurve<double>(Curves::applyCurve<double>(x, type(s.type), s.p, s.q),
                                                               type(s.type), s.p, s.q);
            float const xf = static_cast<float>(x);
            float const pf = static_cast<float>(s.p);
            float const qf = static_cast<float>(s.q);
            float const f = Curves::applyReverseCurve<float>(Curves::applyCurve<float>(xf, type(s.type), pf, qf),
                                                             type(s.type), pf, qf);
            ASSERT_NEAR(d, x, 1e-9) << "double, type " << s.type << " p " << s.p << " x " << x;
            ASSERT_NEAR(f, xf, 1e-5f) << "float, type " << s.type << " p " << s.p << " x " << x;
            // And the other way round: the forward curve undoes the reverse one.
            double const back = Curves::applyCurve<double>(Curves::applyReverseCurve<double>(x, type(s.type), s.p, s.q),
                                                           type(s.type), s.p, s.q);
            ASSERT_NEAR(back, x, 1e-9) << "reverse first, type " << s.type << " x " << x;
        }
    }
}

TEST(CurveReverse, LinearizeIsTheFloatReverseValueForValue)
{
    for (int t = -1; t <= 9; ++t)
    {
        for (int i = 0; i <= 20; ++i)
        {
            float const y = static_cast<float>(i) / 20.0f;
            float const expected = Curves::applyReverseCurve<float>(y, type(t), 0.5f, 0.1f);
            float const got = Curves::linearizeFromCurve(y, type(t), 0.5f, 0.1f);
            ASSERT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected))) << t << " " << y;
        }
    }
}

TEST(CurveSteps, StepCountRoundsHalvesToEven)
{
    struct Case
    {
        double p;
        double n;
    } const cases[] = {{4.0, 4.0},  {2.5, 2.0}, {3.5, 4.0}, {4.5, 4.0}, {5.5, 6.0}, {2.49, 2.0},
                       {2.51, 3.0}, {1.0, 1.0}, {0.5, 1.0}, {0.2, 1.0}, {-3.0, 1.0}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.p);
        EXPECT_EQ(Curves::stepCount<double>(c.p), c.n);
        EXPECT_EQ(Curves::stepCount<float>(static_cast<float>(c.p)), static_cast<float>(c.n));
    }
    EXPECT_EQ(Curves::stepCount<double>(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

TEST(CurveSteps, DoubleInstanceFormsTheStepCentreInSinglePrecision)
{
    // With 3 steps the centres 1/6, 1/2 and 5/6 are not exact in binary: the double instance
    // returns the float value widened, not the double quotient.
    for (double x : {0.1, 0.5, 0.9})
    {
        double const got = Curves::applyCurve<double>(x, ScaleType::Steps, 3.0, 0.0);
        int const j = static_cast<int>(3.0 * x);
        float const expected = 0.5f / 3.0f + static_cast<float>(j) / 3.0f;
        EXPECT_EQ(got, static_cast<double>(expected)) << x;
        EXPECT_EQ(static_cast<float>(got),
                  Curves::applyCurve<float>(static_cast<float>(x), ScaleType::Steps, 3.0f, 0.0f));
    }
}

TEST(CurveSteps, OddInputsStayInsideTheSteps)
{
    // A step count below one is taken as one step; a NaN position lands on the last step.
    EXPECT_EQ(Curves::applyCurve<double>(0.7, ScaleType::Steps, 0.2, 0.0), 0.5);
    EXPECT_EQ(Curves::applyCurve<double>(std::numeric_limits<double>::quiet_NaN(), ScaleType::Steps, 4.0, 0.0), 0.875);
    EXPECT_EQ(Curves::applyCurve<double>(7.0, ScaleType::Steps, 4.0, 0.0), 0.875);
    // Below 0 the formula continues: j = trunc(-0.5 * 4) = -2.
    EXPECT_EQ(Curves::applyCurve<double>(-0.5, ScaleType::Steps, 4.0, 0.0), 0.125 - 0.5);
}

} // namespace
