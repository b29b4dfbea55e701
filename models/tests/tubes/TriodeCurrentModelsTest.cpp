// Scalar triode laws: values at the documented points, cut-off, continuity of the grid law, the
// derivatives against central finite differences and the closed-form grid solution.

#include "models/tubes/TriodeCurrentModels.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using namespace Tavrel;
namespace Models = Tavrel::BrevantiLumoOverdriveTriodeModels;

// The same numbers as the shipped plate law, repeated here so that expected values can be worked
// out without asking the object under test.
constexpr TavrelTriodePlateCurrentModelV2Parameters standardSet{79.334984, 2.202666576e-07, 0.42,
                                                                1.6743249000000001e-06, 14.645};
// In order a, b, c and vt. Up to vt volts above the cathode the law is a*v*v + b*v + c; from there
// on it continues as a straight line with the slope reached at vt.
constexpr QuadraticToLinearTriodeGridCurrentModelParameters gridSet{0.0002152147111422227, 0.0, 0.0, 5.0};

// Reference plate current written directly from the law, with the three-halves power by pow.
double referencePlateCurrent(const TavrelTriodePlateCurrentModelV2Parameters& p, double vg, double vk, double vp)
{
    const double u = vg - vk;
    const double w = vp - vk;
    // This sum decides conduction. At vg = 0, vk = 0, vp = 150 it is 0 + 150 + 14.645 = 164.645,
    // so the tube conducts.
    const double c = p.p0 * u + w + p.p4;
    // The early return also keeps pow away from a negative base, which with the exponent 1.5 would
    // give NaN.
    if (c <= 0.0)
        return 0.0;
    return w / (w + p.p2) * (p.p1 * u + p.p3) * std::pow(c, 1.5);
}

// The tolerance is relative to the larger magnitude. Two zeros pass because 0 <= 0 holds, a zero
// against a non-zero value fails for any tolerance below 1, and a NaN fails because the comparison
// is false.
void expectRelativelyNear(double expected, double actual, double relative, const char* what)
{
    const double scale = std::max(std::fabs(expected), std::fabs(actual));
    EXPECT_LE(std::fabs(expected - actual), relative * scale)
        << what << ": expected " << expected << ", got " << actual;
}

struct OperatingPoint
{
    double vg, vk, vp;
};

// Conducting points from light to heavy conduction, with the grid on both sides of the cathode and
// the plate close to the cathode.
const OperatingPoint conductingPoints[] = {
    {0.0, 0.0, 150.0},  {-1.5, 0.0, 250.0}, {-1.2, 1.1, 180.0}, {2.0, 1.0, 90.0},    {7.5, 1.5, 40.0},
    {-0.5, 1.3, 300.0}, {0.3, 0.0, 2.0},    {1.0, 0.5, 1.5},    {-3.0, -1.0, 350.0}, {4.0, 3.0, 12.0},
};

// By hand: 150 / 150.42 = 0.9972, times 1.6743e-6, times 164.645 to the power 1.5 (about 2112.6),
// gives about 3.527 mA, inside the 3.5 +- 0.05 mA window.
TEST(TriodePlateLaw, StandardSetGivesAboutThreeAndAHalfMilliamperesAtZeroGridAndOneHundredFiftyVolts)
{
    const double ip = Models::tavrelTriodePlateCurrentModel.calculatePlateCurrent(0.0, 0.0, 150.0);
    EXPECT_NEAR(ip, 3.5e-3, 0.05e-3);
    expectRelativelyNear(referencePlateCurrent(standardSet, 0.0, 0.0, 150.0), ip, 1e-14, "Ip");
}

TEST(TriodePlateLaw, ShippedObjectsHoldTheAmplifiersParameters)
{
    // getParameters gives no typed record, so the cast must name the law's own parameter struct; a
    // wrong type here would compile and read nonsense.
    const auto* p = static_cast<const TavrelTriodePlateCurrentModelV2Parameters*>(
        Models::tavrelTriodePlateCurrentModel.getParameters());
    EXPECT_EQ(p->p0, 79.334984);
    EXPECT_EQ(p->p1, 2.202666576e-07);
    EXPECT_EQ(p->p2, 0.42);
    EXPECT_EQ(p->p3, 1.6743249000000001e-06);
    EXPECT_EQ(p->p4, 14.645);
    // The stages read mu as the first value of the record.
    EXPECT_EQ(*static_cast<const double*>(Models::compositeModel.plateModel.getParameters()), 79.334984);

    const auto* g = static_cast<const QuadraticToLinearTriodeGridCurrentModelParameters*>(
        Models::quadraticToLinearTriodeGridCurrentModel.getParameters());
    EXPECT_EQ(g->a, 0.0002152147111422227);
    EXPECT_EQ(g->b, 0.0);
    EXPECT_EQ(g->c, 0.0);
    EXPECT_EQ(g->vt, 5.0);

    // Addresses are compared, not values: the composite has to refer to the shared law objects
    // themselves and not hold copies of them.
    EXPECT_EQ(&Models::compositeModel.gridModel, &Models::quadraticToLinearTriodeGridCurrentModel);
    EXPECT_EQ(&Models::compositeModel.plateModel, &Models::tavrelTriodePlateCurrentModel);
    EXPECT_EQ(Models::compositeModel.components.rp, 62500.0);
    EXPECT_EQ(Models::compositeModel.components.cgk, 2.3e-12);
    EXPECT_EQ(Models::compositeModel.components.cgp, 2.4e-12);
    EXPECT_EQ(Models::compositeModel.components.cpk, 9e-13);
}

TEST(TriodePlateLaw, CutOffGivesZeroCurrentAndDerivatives)
{
    const TavrelTriodePlateCurrentModelV2 law(standardSet);
    // u = -50 V, w = 100 V; C = -50 mu + 100 + p4 < 0. Also C exactly 0.
    const double exactZeroGrid = -(100.0 + standardSet.p4) / standardSet.p0;
    // The first two points have the same differences, u = -50 and w = 100, with the cathode at 0 V
    // and at 2 V. There C is about -3852, far into cut-off.
    const OperatingPoint points[] = {{-50.0, 0.0, 100.0}, {-48.0, 2.0, 102.0}, {-200.0, 0.0, 10.0}};
    for (const auto& pt : points)
    {
        // Starting from -1 makes an output that the cut-off branch forgets to write show up as a
        // failure instead of a chance 0.
        double ip = -1, dg = -1, dk = -1, dp = -1;
        law.calculatePlateCurrentAndDerivatives(pt.vg, pt.vk, pt.vp, ip, dg, dk, dp);
        EXPECT_EQ(ip, 0.0);
        EXPECT_EQ(dg, 0.0);
        EXPECT_EQ(dk, 0.0);
        EXPECT_EQ(dp, 0.0);
        EXPECT_EQ(law.calculatePlateCurrent(pt.vg, pt.vk, pt.vp), 0.0);
        EXPECT_EQ(law.calculatePlateCurrent1stDerivativeByVg(pt.vg, pt.vk, pt.vp), 0.0);
        EXPECT_EQ(law.calculatePlateCurrent1stDerivativeByVk(pt.vg, pt.vk, pt.vp), 0.0);
        EXPECT_EQ(law.calculatePlateCurrent1stDerivativeByVp(pt.vg, pt.vk, pt.vp), 0.0);
    }
    // Just below the edge of conduction the current is still 0, just above it small and positive.
    EXPECT_EQ(law.calculatePlateCurrent(exactZeroGrid - 1e-9, 0.0, 100.0), 0.0);
    // The edge lies at vg = -114.645 / 79.334984, about -1.4451 V. One microvolt above it C is
    // only about 8e-5, which is enough for a positive current.
    EXPECT_GT(law.calculatePlateCurrent(exactZeroGrid + 1e-6, 0.0, 100.0), 0.0);
}

// At w = 0 the factor w / (w + p2) is 0 and so is the current. The derivative of that factor by w
// is 1 / p2 there, so the plate slope stays finite and positive.
TEST(TriodePlateLaw, PlateAtCathodeGivesZeroCurrentButNonZeroPlateSlope)
{
    const TavrelTriodePlateCurrentModelV2 law(standardSet);
    const double vg = 1.4, vk = 1.5, vp = 1.5; // u = -0.1, w = 0
    double ip, dg, dk, dp;
    law.calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dg, dk, dp);
    EXPECT_EQ(ip, 0.0);
    const double u = vg - vk;
    const double c = standardSet.p0 * u + standardSet.p4;
    // C is about 6.71 here. If it were not positive the cut-off branch would answer, and the point
    // would no longer test w = 0.
    ASSERT_GT(c, 0.0);
    // The other terms of the derivative carry the factor w and vanish, which leaves C to the power
    // 1.5 times the grid term, divided by p2.
    const double expectedSlope = c * std::sqrt(c) * (standardSet.p1 * u + standardSet.p3) / standardSet.p2;
    expectRelativelyNear(expectedSlope, dp, 1e-14, "dIp/dVp at w = 0");
    EXPECT_GT(dp, 0.0);
}

TEST(TriodePlateLaw, CombinedAndSingleValueOperationsAgreeAndMatchTheLaw)
{
    for (const auto* p : {&standardSet})
    {
        const TavrelTriodePlateCurrentModelV2 law(*p);
        for (const auto& pt : conductingPoints)
        {
            SCOPED_TRACE(testing::Message() << "Vg " << pt.vg << " Vk " << pt.vk << " Vp " << pt.vp);
            double ip, dg, dk, dp;
            law.calculatePlateCurrentAndDerivatives(pt.vg, pt.vk, pt.vp, ip, dg, dk, dp);
            // Makes sure the point really conducts; in cut-off the comparisons below would merely
            // match zeros with zeros.
            EXPECT_GT(ip, 0.0);
            EXPECT_EQ(ip, law.calculatePlateCurrent(pt.vg, pt.vk, pt.vp));
            EXPECT_EQ(dg, law.calculatePlateCurrent1stDerivativeByVg(pt.vg, pt.vk, pt.vp));
            EXPECT_EQ(dk, law.calculatePlateCurrent1stDerivativeByVk(pt.vg, pt.vk, pt.vp));
            EXPECT_EQ(dp, law.calculatePlateCurrent1stDerivativeByVp(pt.vg, pt.vk, pt.vp));
            // For the derivative check that follows: shifting all three voltages by the same
            // amount leaves the current unchanged, so the three partial derivatives must add up to
            // 0.
            expectRelativelyNear(referencePlateCurrent(*p, pt.vg, pt.vk, pt.vp), ip, 1e-13, "Ip");
            // The law depends on the voltages only through differences.
            expectRelativelyNear(-(dg + dp), dk, 1e-12, "dIp/dVk = -(dIp/dVg + dIp/dVp)");
        }
    }
}

TEST(TriodePlateLaw, DerivativesMatchCentralFiniteDifferences)
{
    const TavrelTriodePlateCurrentModelV2 law(standardSet);
    // The step is a compromise: a larger one adds curvature error, a smaller one lets rounding in
    // the difference dominate. The points must also lie further than h from the edge of
    // conduction, where the law changes branch.
    constexpr double h = 1e-5;
    for (const auto& pt : conductingPoints)
    {
        SCOPED_TRACE(testing::Message() << "Vg " << pt.vg << " Vk " << pt.vk << " Vp " << pt.vp);
        double ip, dg, dk, dp;
        law.calculatePlateCurrentAndDerivatives(pt.vg, pt.vk, pt.vp, ip, dg, dk, dp);
        const auto f = [&](double vg, double vk, double vp) { return law.calculatePlateCurrent(vg, vk, vp); };
        expectRelativelyNear((f(pt.vg + h, pt.vk, pt.vp) - f(pt.vg - h, pt.vk, pt.vp)) / (2 * h), dg, 1e-6, "dIp/dVg");
        expectRelativelyNear((f(pt.vg, pt.vk + h, pt.vp) - f(pt.vg, pt.vk - h, pt.vp)) / (2 * h), dk, 1e-6, "dIp/dVk");
        expectRelativelyNear((f(pt.vg, pt.vk, pt.vp + h) - f(pt.vg, pt.vk, pt.vp - h)) / (2 * h), dp, 1e-6, "dIp/dVp");
    }
}

TEST(TriodePlateLaw, KneeSingularityGivesNonFiniteResultsOnly)
{
    // C > 0 with the plate exactly p2 volts below the cathode divides by zero; the result passes
    // through unchanged.
    const TavrelTriodePlateCurrentModelV2 law(standardSet);
    double ip, dg, dk, dp;
    // With u = 1 and w = -0.42, C is about 93.6, so the cut-off branch does not step in, while w +
    // p2 is exactly 0.
    law.calculatePlateCurrentAndDerivatives(1.0, 0.0, -standardSet.p2, ip, dg, dk, dp);
    EXPECT_FALSE(std::isfinite(ip));
    EXPECT_FALSE(std::isfinite(dp));
}

// --- grid law ----------------------------------------------------------------------------------

TEST(TriodeGridLaw, DerivedValuesAndRegionsOfTheShippedSet)
{
    const auto& law = Models::quadraticToLinearTriodeGridCurrentModel;
    // The slope at the threshold is 2 * a * vt + b, here 2 * 0.000215215 * 5 = 0.00215215, and the
    // current there is a * vt * vt = 0.00538037.
    EXPECT_DOUBLE_EQ(law.getSlope(), 0.002152147111422227);
    EXPECT_DOUBLE_EQ(law.getThresholdCurrent(), 0.005380367778555568);

    struct Case
    {
        double v;       // grid above cathode
        double current; // expected
        double slope;   // expected dIg/dVg
    };
    const double a = gridSet.a;
    // The rows cover the three regions: no current up to the cathode voltage, the square law
    // between 0 and 5 V, and the straight line from 5 V on.
    const Case cases[] = {
        {-3.0, 0.0, 0.0},
        {0.0, 0.0, 0.0},
        {1e-3, a * 1e-6, 2 * a * 1e-3},
        {2.5, a * 6.25, 2 * a * 2.5},
        {5.0, 0.005380367778555568, 0.002152147111422227},
        {10.0, 0.005380367778555568 + 5 * 0.002152147111422227, 0.002152147111422227},
    };
    for (const auto& c : cases)
    {
        // The raised cathode shows that only the difference counts. Computing (1.7 + v) - 1.7 can
        // be off in the last digits, which is why current and slope are compared with a small
        // tolerance.
        for (double vk : {0.0, 1.7})
        {
            SCOPED_TRACE(testing::Message() << "v " << c.v << " Vk " << vk);
            double ig, dg, dk, dp;
            law.calculateGridCurrentAndDerivatives(vk + c.v, vk, 123.0, ig, dg, dk, dp);
            EXPECT_NEAR(ig, c.current, 1e-15 + 1e-13 * std::fabs(c.current));
            EXPECT_NEAR(dg, c.slope, 1e-15 + 1e-13 * std::fabs(c.slope));
            EXPECT_EQ(dk, -dg);
            EXPECT_EQ(dp, 0.0);
            EXPECT_EQ(ig, law.calculateGridCurrent(vk + c.v, vk, 123.0));
            EXPECT_EQ(dg, law.calculateGridCurrent1stDerivativeByVg(vk + c.v, vk, 123.0));
            EXPECT_EQ(dk, law.calculateGridCurrent1stDerivativeByVk(vk + c.v, vk, 123.0));
            EXPECT_EQ(0.0, law.calculateGridCurrent1stDerivativeByVp(vk + c.v, vk, 123.0));
        }
    }
    // 0.00538037 at the threshold plus 5 V times 0.00215215 makes 0.0161411 A.
    EXPECT_NEAR(law.calculateGridCurrent(10.0, 0.0, 0.0), 0.016141, 1e-6);
}

TEST(TriodeGridLaw, ContinuousInValueAndSlopeAtTheThreshold)
{
    // Non-zero b and c expose a branch that drops those terms, which the shipped set cannot do.
    // The slope at the threshold is 2 * 3e-4 * 2 + 2e-5 = 1.22e-3, and the current 1.240001e-3.
    const QuadraticToLinearTriodeGridCurrentModelParameters withLinearTerm{3e-4, 2e-5, 1e-9, 2.0};
    for (const auto& p : {gridSet, withLinearTerm})
    {
        const QuadraticToLinearTriodeGridCurrentModel law(p);
        // The two points are 2e-9 V apart, so the line itself changes the current by at most about
        // 4.3e-12. A tolerance of 1e-11 admits that but no real jump.
        const double below = p.vt - 1e-9, above = p.vt + 1e-9;
        EXPECT_NEAR(law.calculateGridCurrent(below, 0, 0), law.calculateGridCurrent(above, 0, 0), 1e-11);
        EXPECT_NEAR(law.calculateGridCurrent1stDerivativeByVg(below, 0, 0),
                    law.calculateGridCurrent1stDerivativeByVg(above, 0, 0), 1e-11);
        // Exactly at the threshold the linear branch applies: the current there is it.
        EXPECT_EQ(law.calculateGridCurrent(p.vt, 0.0, 0.0), law.getThresholdCurrent());
        EXPECT_EQ(law.calculateGridCurrent1stDerivativeByVg(p.vt, 0.0, 0.0), law.getSlope());
    }
}

TEST(TriodeGridLaw, DerivativesMatchCentralFiniteDifferences)
{
    const QuadraticToLinearTriodeGridCurrentModelParameters withLinearTerm{3e-4, 2e-5, 1e-9, 2.0};
    constexpr double h = 1e-6;
    for (const auto& p : {gridSet, withLinearTerm})
    {
        const QuadraticToLinearTriodeGridCurrentModel law(p);
        // With the second set, 3.0 over 1.0 lies right on the threshold of 2 V, so the difference
        // straddles both branches. As the slope is continuous, the error is only a * h / 2, about
        // 1.2e-7 of the slope and within the 1e-6 allowed.
        for (const auto& pt : {OperatingPoint{0.4, 0.0, 100.0}, OperatingPoint{3.0, 1.0, 50.0},
                               OperatingPoint{8.0, 1.0, 50.0}, OperatingPoint{25.0, 2.0, 10.0}})
        {
            SCOPED_TRACE(testing::Message() << "Vg " << pt.vg << " Vk " << pt.vk);
            double ig, dg, dk, dp;
            law.calculateGridCurrentAndDerivatives(pt.vg, pt.vk, pt.vp, ig, dg, dk, dp);
            const auto f = [&](double vg, double vk, double vp) { return law.calculateGridCurrent(vg, vk, vp); };
            expectRelativelyNear((f(pt.vg + h, pt.vk, pt.vp) - f(pt.vg - h, pt.vk, pt.vp)) / (2 * h), dg, 1e-6,
                                 "dIg/dVg");
            expectRelativelyNear((f(pt.vg, pt.vk + h, pt.vp) - f(pt.vg, pt.vk - h, pt.vp)) / (2 * h), dk, 1e-6,
                                 "dIg/dVk");
            EXPECT_EQ(f(pt.vg, pt.vk, pt.vp + 1.0), f(pt.vg, pt.vk, pt.vp - 1.0));
            EXPECT_EQ(dp, 0.0);
        }
    }
}

TEST(TriodeGridLaw, DirectSolutionSatisfiesTheSourceResistorAndTheLaw)
{
    const QuadraticToLinearTriodeGridCurrentModelParameters withLinearTerm{3e-4, 2e-5, 1e-9, 2.0};
    struct Case
    {
        // source is the voltage ahead of the series resistor r. The grid ends up lower than that
        // by the drop which its own current causes.
        double source, vk, r;
        bool quadraticRegion; // 0 < source - vk < vt
    };
    const Case cases[] = {
        {-5.0, 0.0, 1000.0, false}, {0.0, 1.0, 47000.0, false}, {0.8, 0.0, 1000.0, true},     {3.0, 1.0, 1e5, true},
        {1.9, 0.0, 220.0, true},    {30.0, 1.0, 1000.0, false}, {250.0, 2.0, 68000.0, false},
    };
    for (const auto& p : {gridSet, withLinearTerm})
    {
        const QuadraticToLinearTriodeGridCurrentModel law(p);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "source " << c.source << " Vk " << c.vk << " R " << c.r);
            // Passed in as the source voltage and overwritten with the solved grid voltage, so the
            // checks below must take the original from c.source.
            double v = c.source;
            const double ig = law.calculateGridCurrentDirect(v, c.vk, c.r, 1.0 / c.r);
            // Ohm's law has to hold whichever region the solution falls in, so this check runs for
            // each case.
            expectRelativelyNear((c.source - v) / c.r, ig, 1e-12, "current through the resistor");
            // The flag was chosen for the shipped threshold of 5 V, so the difference is tested
            // again: 3.0 over 1.0 is not below the second set's 2 V. Worked case 1.9 V with 220
            // ohms and the shipped set: the grid settles near 1.754 V and about 0.66 mA flows.
            if (c.quadraticRegion && c.source - c.vk < p.vt)
            {
                const double x = v - c.vk;
                expectRelativelyNear(p.a * x * x + p.b * x + p.c, ig, 1e-9, "quadratic law at the solved grid");
            }
            // With the source at or below the cathode only the constant term flows. The second set
            // at -5 V and 1000 ohms gives -5 - 1000 * 1e-9 = -5.000001 V; the shipped set, with c
            // = 0, leaves the grid at the source voltage.
            if (c.source - c.vk <= 0.0)
            {
                EXPECT_DOUBLE_EQ(v, c.source - c.r * p.c);
            }
            // The solved grid has to be tested too, because the drop can bring it back under the
            // threshold. With the shipped set, 250 V through 68000 ohms leaves the grid only about
            // 4 V above the cathode, where the linear law does not apply.
            if (c.source - c.vk >= p.vt && v - c.vk >= p.vt)
            {
                expectRelativelyNear(law.calculateGridCurrent(v, c.vk, 0.0), ig, 1e-9, "linear law at the solved grid");
            }
        }
    }
}

} // namespace
