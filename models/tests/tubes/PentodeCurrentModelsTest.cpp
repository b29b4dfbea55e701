// Pentode laws: the documented edge points (screen cut-off, zero plate voltage, saturation of the
// atan factor, the grid law at zero bias), cut-off of the plate law, every derivative against
// central finite differences over all seven tube types, the combined operations and their argument
// orders, and non-finite results passed through.

#include "models/tubes/PentodeCurrentModels.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace Tavrel;
using Stages = ParametricPushPullPentodeCoupledStages;

constexpr double pi = 3.141592653589793;

KorenPentodePlateCurrentModelParameters plateSet(const PentodeTypeParameters& p, double voff = 0.0)
{
    return {p.mu, p.X, p.kg1, p.kg2, p.kp, p.kvb, voff};
}

KorenPentodeScreenCurrentModelParameters screenSet(const PentodeTypeParameters& p)
{
    return {p.mu, p.X, p.kg2};
}

const PentodeTypeParameters& el34()
{
    return Stages::nominalParameters[0];
}

void expectRelativelyNear(double expected, double actual, double relative, const std::string& what)
{
    const double scale = std::max(std::fabs(expected), std::fabs(actual));
    EXPECT_LE(std::fabs(expected - actual), relative * scale)
        << what << ": expected " << expected << ", got " << actual;
}

struct Point
{
    double vg, vk, vs, vp;
};

// Operating points of a power tube: deep bias, idle, class-AB swing, zero and positive grid, a
// collapsing screen, and a plate close to the cathode.
const Point points[] = {
    {-60.0, 0.002, 438.0, 439.5}, {-45.0, 0.016, 438.0, 400.0}, {-36.0, 0.05, 436.0, 300.0}, {-20.0, 0.1, 420.0, 120.0},
    {0.0, 0.3, 400.0, 20.0},      {-5.0, 0.2, 250.0, 60.0},     {20.0, 0.5, 120.0, 12.0},    {35.0, 0.6, 30.0, 9.0},
    {3.0, 0.4, 8.0, 5.0},         {-2.0, -0.5, 300.0, 0.7},     {10.0, 1.0, 200.0, 250.0},
};

// Central difference of f along one of the four voltages (0 Vg, 1 Vk, 2 Vs, 3 Vp).
template <typename F>
double centralDifference(F f, Point p, int which, double h)
{
    Point lo = p, hi = p;
    double* l = which == 0 ? &lo.vg : which == 1 ? &lo.vk : which == 2 ? &lo.vs : &lo.vp;
    double* u = which == 0 ? &hi.vg : which == 1 ? &hi.vk : which == 2 ? &hi.vs : &hi.vp;
    *l -= h;
    *u += h;
    return (f(hi) - f(lo)) / (2.0 * h);
}

// A derivative agrees with the finite difference to 1e-6 of its size, or is zero where the
// current does not depend on that voltage.
void expectDerivative(double analytic, double numeric, const std::string& what)
{
    if (numeric == 0.0)
    {
        EXPECT_EQ(analytic, 0.0) << what;
        return;
    }
    expectRelativelyNear(numeric, analytic, 1e-6, what);
}

TEST(PentodeScreenLaw, IsZeroAtAndBelowCutOffAndEToTheXOverKg2AboveIt)
{
    const KorenPentodeScreenCurrentModel screen(screenSet(el34()));
    const PentodeTypeParameters& p = el34();

    // Vs - Vk = 0 and Vg - Vk = 0: e = 0.
    double is, dg, dk, ds, dp;
    screen.calculateScreenCurrentAndDerivatives(1.5, 1.5, 1.5, 200.0, is, dg, dk, ds, dp);
    EXPECT_EQ(is, 0.0);
    EXPECT_EQ(dg, 0.0);
    EXPECT_EQ(dk, 0.0);
    EXPECT_EQ(ds, 0.0);
    EXPECT_EQ(dp, 0.0);
    // Below cut-off: the grid more negative than -(Vs - Vk)/mu.
    EXPECT_EQ(screen.calculateScreenCurrent(-40.0, 0.0, 438.0, 440.0), 0.0);
    EXPECT_EQ(screen.calculateScreenCurrent1stDerivativeByVg(-40.0, 0.0, 438.0, 440.0), 0.0);

    // Slightly positive e, from either voltage.
    for (const double e : {1e-9, 1e-4, 0.01})
    {
        const double viaGrid = screen.calculateScreenCurrent(e, 0.0, 0.0, 300.0);
        const double viaScreen = screen.calculateScreenCurrent(0.0, 0.0, e * p.mu, 300.0);
        expectRelativelyNear(std::pow(e, p.X) / p.kg2, viaGrid, 1e-13, "e via grid");
        expectRelativelyNear(std::pow(e, p.X) / p.kg2, viaScreen, 1e-13, "e via screen");
        EXPECT_GT(viaGrid, 0.0);
    }

    // The plate voltage plays no part.
    EXPECT_EQ(screen.calculateScreenCurrent(-10.0, 0.1, 400.0, 20.0),
              screen.calculateScreenCurrent(-10.0, 0.1, 400.0, 420.0));
    EXPECT_EQ(screen.calculateScreenCurrent1stDerivativeByVp(-10.0, 0.1, 400.0, 20.0), 0.0);
}

TEST(PentodePlateLaw, ZeroPlateVoltageGivesNoCurrentButAPositiveSlope)
{
    const PentodeTypeParameters& p = el34();
    const KorenPentodePlateCurrentModel plate(plateSet(p));
    const double vg = -20.0, vk = 0.5, vs = 400.0;

    // E1 written out from its definition.
    const double u = vg - vk, s = vs - vk;
    const double e1 = s / p.kp * std::log(1.0 + std::exp(p.kp * (1.0 / p.mu + u / s)));

    EXPECT_EQ(plate.calculatePlateCurrent(vg, vk, vs, vk), 0.0);
    const double slope = plate.calculatePlateCurrent1stDerivativeByVp(vg, vk, vs, vk);
    EXPECT_GT(slope, 0.0);
    expectRelativelyNear(2.0 * std::pow(e1, p.X) / (p.kg1 * p.kvb), slope, 1e-12, "dIp/dVp at w = 0");

    // For large w the atan factor approaches pi/2.
    const double saturated = 2.0 * std::pow(e1, p.X) / p.kg1 * (pi / 2.0);
    const double farPlate = plate.calculatePlateCurrent(vg, vk, vs, vk + 1e9);
    expectRelativelyNear(saturated, farPlate, 1e-7, "Ip for large w");
    EXPECT_LT(farPlate, saturated);
    // ... and at w = kvb it is pi/4.
    expectRelativelyNear(saturated / 2.0, plate.calculatePlateCurrent(vg, vk, vs, vk + p.kvb), 1e-12, "Ip at w = kvb");
}

TEST(PentodePlateLaw, GridOffsetShiftsTheGridAndCutOffGivesZeros)
{
    const KorenPentodePlateCurrentModel plain(plateSet(el34()));
    const KorenPentodePlateCurrentModel shifted(plateSet(el34(), 2.5));
    EXPECT_EQ(*static_cast<const double*>(plain.getParameters()), el34().mu);

    for (const Point& q : points)
    {
        expectRelativelyNear(plain.calculatePlateCurrent(q.vg + 2.5, q.vk, q.vs, q.vp),
                             shifted.calculatePlateCurrent(q.vg, q.vk, q.vs, q.vp), 1e-12, "Voff");
        expectRelativelyNear(plain.calculatePlateCurrent1stDerivativeByVs(q.vg + 2.5, q.vk, q.vs, q.vp),
                             shifted.calculatePlateCurrent1stDerivativeByVs(q.vg, q.vk, q.vs, q.vp), 1e-12,
                             "Voff, dIp/dVs");
    }

    // A screen below the cathode makes E1 negative: no current, no slopes. (Combined operation:
    // plate voltage before screen voltage.)
    for (const Point& q : {Point{-5.0, 1.0, 0.5, 300.0}, Point{1.0, 1.0, 0.5, 300.0}, Point{0.0, 2.0, -10.0, 50.0}})
    {
        double ip, dg, dk, dp, ds;
        plain.calculatePlateCurrentAndDerivatives(q.vg, q.vk, q.vp, q.vs, ip, dg, dk, dp, ds);
        EXPECT_EQ(ip, 0.0);
        EXPECT_EQ(dg, 0.0);
        EXPECT_EQ(dk, 0.0);
        EXPECT_EQ(dp, 0.0);
        EXPECT_EQ(ds, 0.0);
    }
}

TEST(PentodeGridLaw, ZeroBiasGivesASmallNonZeroCurrent)
{
    const ZoelzerPentodeGridCurrentModelParameters& g = Stages::nominalGridParameters;
    for (const double c : {0.0, 1e-9, -2e-8})
    {
        SCOPED_TRACE(c);
        const ZoelzerPentodeGridCurrentModel grid({g.a, g.k, g.E, c});
        const double atZero = grid.calculateGridCurrent(0.7, 0.7, 400.0, 300.0);
        expectRelativelyNear(g.a * std::pow(std::log(2.0) / g.k, g.E) + c, atZero, 1e-14, "Ig at v = 0");
        EXPECT_GT(atZero - c, 1e-7);

        // Rises smoothly from c, like a*v^E for positive v.
        EXPECT_NEAR(grid.calculateGridCurrent(-10.0, 0.0, 0.0, 0.0), c, 1e-40 + 1e-12 * std::fabs(c));
        expectRelativelyNear(g.a * std::pow(30.0, g.E) + c, grid.calculateGridCurrent(30.0, 0.0, 0.0, 0.0), 1e-12,
                             "Ig at v = 30");
        // (Where the current is far below c it vanishes in c's rounding; it never falls.)
        double previous = grid.calculateGridCurrent(-5.0, 0.0, 0.0, 0.0);
        for (double v = -4.9; v < 40.0; v += 0.1)
        {
            const double ig = grid.calculateGridCurrent(v, 0.0, 0.0, 0.0);
            if (c == 0.0)
                ASSERT_GT(ig, previous) << v;
            else
                ASSERT_GE(ig, previous) << v;
            previous = ig;
        }
    }
}

TEST(PentodeLaws, DerivativesAgreeWithCentralDifferencesForEveryTubeType)
{
    const ZoelzerPentodeGridCurrentModel grid(Stages::nominalGridParameters);
    const ZoelzerPentodeGridCurrentModel offsetGrid({3.263e-4, 11.99, 1.156, 5e-9});
    const char* names[] = {"Vg", "Vk", "Vs", "Vp"};
    const double h = 1e-5;

    for (int t = 0; t < PentodeType::count; ++t)
    {
        const PentodeTypeParameters& p = Stages::nominalParameters[t];
        for (const double voff : {0.0, -1.5})
        {
            const KorenPentodePlateCurrentModel plate(plateSet(p, voff));
            const KorenPentodeScreenCurrentModel screen(screenSet(p));
            for (const Point& q : points)
            {
                const std::string where = "type " + std::to_string(t) + " Voff " + std::to_string(voff) + " at ("
                                          + std::to_string(q.vg) + ", " + std::to_string(q.vk) + ", "
                                          + std::to_string(q.vs) + ", " + std::to_string(q.vp) + ") by ";
                const auto ip = [&](Point x) { return plate.calculatePlateCurrent(x.vg, x.vk, x.vs, x.vp); };
                const auto is = [&](Point x) { return screen.calculateScreenCurrent(x.vg, x.vk, x.vs, x.vp); };
                const auto ig = [&](Point x) { return grid.calculateGridCurrent(x.vg, x.vk, x.vs, x.vp); };

                const double plateSlopes[4] = {plate.calculatePlateCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp),
                                               plate.calculatePlateCurrent1stDerivativeByVk(q.vg, q.vk, q.vs, q.vp),
                                               plate.calculatePlateCurrent1stDerivativeByVs(q.vg, q.vk, q.vs, q.vp),
                                               plate.calculatePlateCurrent1stDerivativeByVp(q.vg, q.vk, q.vs, q.vp)};
                const double screenSlopes[4] = {screen.calculateScreenCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp),
                                                screen.calculateScreenCurrent1stDerivativeByVk(q.vg, q.vk, q.vs, q.vp),
                                                screen.calculateScreenCurrent1stDerivativeByVs(q.vg, q.vk, q.vs, q.vp),
                                                screen.calculateScreenCurrent1stDerivativeByVp(q.vg, q.vk, q.vs, q.vp)};
                const double gridSlopes[4] = {grid.calculateGridCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp),
                                              grid.calculateGridCurrent1stDerivativeByVk(q.vg, q.vk, q.vs, q.vp),
                                              grid.calculateGridCurrent1stDerivativeByVs(q.vg, q.vk, q.vs, q.vp),
                                              grid.calculateGridCurrent1stDerivativeByVp(q.vg, q.vk, q.vs, q.vp)};
                // An offset current moves no slope.
                EXPECT_EQ(gridSlopes[0], offsetGrid.calculateGridCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp));

                ASSERT_GT(ip(q), 0.0) << where;
                for (int k = 0; k < 4; ++k)
                {
                    expectDerivative(plateSlopes[k], centralDifference(ip, q, k, h), where + names[k] + " (plate)");
                    expectDerivative(gridSlopes[k], centralDifference(ig, q, k, h), where + names[k] + " (grid)");
                    // The screen law has a kink at e = 0; test it where it conducts.
                    if (is(q) > 0.0 && (q.vs - q.vk) / p.mu + (q.vg - q.vk) > 1e-3)
                        expectDerivative(screenSlopes[k], centralDifference(is, q, k, h),
                                         where + names[k] + " (screen)");
                }

                // Every law depends on the cathode only through differences to it.
                EXPECT_EQ(plateSlopes[1], -(plateSlopes[0] + plateSlopes[2] + plateSlopes[3])) << where;
                EXPECT_EQ(gridSlopes[1], -gridSlopes[0]) << where;
                expectRelativelyNear(-(screenSlopes[0] + screenSlopes[2]), screenSlopes[1], 1e-14, where + "screen Vk");
            }
        }
    }
}

TEST(PentodeLaws, CombinedOperationsReturnTheSingleResultsInTheirOwnOrder)
{
    const KorenPentodePlateCurrentModel plate(plateSet(el34(), 0.25));
    const KorenPentodeScreenCurrentModel screen(screenSet(el34()));
    const ZoelzerPentodeGridCurrentModel grid({3.263e-4, 11.99, 1.156, 1e-9});

    for (const Point& q : points)
    {
        SCOPED_TRACE(q.vg);
        // Plate: voltages (Vg, Vk, Vp, Vs), results (I, by Vg, by Vk, by Vp, by Vs).
        double ip, pg, pk, pp, ps;
        plate.calculatePlateCurrentAndDerivatives(q.vg, q.vk, q.vp, q.vs, ip, pg, pk, pp, ps);
        EXPECT_EQ(ip, plate.calculatePlateCurrent(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(pg, plate.calculatePlateCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(pk, plate.calculatePlateCurrent1stDerivativeByVk(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(pp, plate.calculatePlateCurrent1stDerivativeByVp(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(ps, plate.calculatePlateCurrent1stDerivativeByVs(q.vg, q.vk, q.vs, q.vp));
        // The screen and plate voltages of the points differ, so a swapped order would show.
        EXPECT_NE(ip, plate.calculatePlateCurrent(q.vg, q.vk, q.vp, q.vs));

        // Screen and grid: voltages (Vg, Vk, Vs, Vp), results (I, by Vg, by Vk, by Vs, by Vp).
        double is, sg, sk, ss, sp;
        screen.calculateScreenCurrentAndDerivatives(q.vg, q.vk, q.vs, q.vp, is, sg, sk, ss, sp);
        EXPECT_EQ(is, screen.calculateScreenCurrent(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(sg, screen.calculateScreenCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(sk, screen.calculateScreenCurrent1stDerivativeByVk(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(ss, screen.calculateScreenCurrent1stDerivativeByVs(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(sp, 0.0);

        double ig, gg, gk, gs, gp;
        grid.calculateGridCurrentAndDerivatives(q.vg, q.vk, q.vs, q.vp, ig, gg, gk, gs, gp);
        EXPECT_EQ(ig, grid.calculateGridCurrent(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(gg, grid.calculateGridCurrent1stDerivativeByVg(q.vg, q.vk, q.vs, q.vp));
        EXPECT_EQ(gk, -gg);
        EXPECT_EQ(gs, 0.0);
        EXPECT_EQ(gp, 0.0);
    }
}

TEST(PentodeLaws, OverflowingInputsGiveNonFiniteResults)
{
    const KorenPentodePlateCurrentModel plate(plateSet(el34()));
    const ZoelzerPentodeGridCurrentModel grid(Stages::nominalGridParameters);

    // Screen at the cathode with the grid above it: u/s is infinite.
    EXPECT_FALSE(std::isfinite(plate.calculatePlateCurrent(5.0, 0.0, 0.0, 300.0)));
    EXPECT_FALSE(std::isfinite(plate.calculatePlateCurrent1stDerivativeByVg(5.0, 0.0, 1e-3, 300.0)));
    // The grid law overflows above about 700/k.
    EXPECT_FALSE(std::isfinite(grid.calculateGridCurrent1stDerivativeByVg(100.0, 0.0, 0.0, 0.0)));
    EXPECT_TRUE(std::isfinite(grid.calculateGridCurrent(50.0, 0.0, 0.0, 0.0)));
}

} // namespace
