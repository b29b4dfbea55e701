// Under test: BrevantiLumoOverdriveCurves.
// The amplifier's EL34 tables: the circuit they are swept for, their layout (0.1 V grid between
// whole-volt ends, plate and screen tables on one grid, a grid-current table that opens with one
// zero point before the first conducting point), agreement with a fresh sweep, and loading them
// into a pair built without curves.

#include "models/tubes/BrevantiLumoOverdriveCurves.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace Tavrel;
using Curves = BrevantiLumoOverdriveCurves;
using Stages = ParametricPushPullPentodeCoupledStages;

TEST(PushPullPowerTubeCurves, AreSweptForTheAmplifiersPowerStage)
{
    for (const PentodeStageComponents& c : {Curves::powerStageComponents.push, Curves::powerStageComponents.pull})
    {
        const double expected[11] = {440, 438, 2200, 1000, 2500, 1, 1e50, 1e50, 0, 0, 0};
        const double* values = &c.Vb;
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(values[i], expected[i]) << i;
    }
    // The same object on every call.
    EXPECT_EQ(&Curves::get(), &Curves::get());
}

struct Side
{
    const char* name;
    const std::vector<double>& plateX;
    const std::vector<double>& plateY;
    const std::vector<double>& screenX;
    const std::vector<double>& screenY;
    const std::vector<double>& gridX;
    const std::vector<double>& gridY;
};

TEST(PushPullPowerTubeCurves, HaveTheSweepsLayout)
{
    const Curves& c = Curves::get();
    const Side sides[] = {
        {"push", c.el34_plate_voltage_push_x, c.el34_plate_voltage_push_y, c.el34_screen_current_push_x,
         c.el34_screen_current_push_y, c.el34_grid_current_push_x, c.el34_grid_current_push_y},
        {"pull", c.el34_plate_voltage_pull_x, c.el34_plate_voltage_pull_y, c.el34_screen_current_pull_x,
         c.el34_screen_current_pull_y, c.el34_grid_current_pull_x, c.el34_grid_current_pull_y},
    };
    for (const Side& s : sides)
    {
        SCOPED_TRACE(s.name);
        const size_t n = s.plateX.size();
        ASSERT_GT(n, 2000u);
        ASSERT_EQ(s.plateY.size(), n);
        ASSERT_EQ(s.screenX, s.plateX);
        ASSERT_EQ(s.screenY.size(), n);

        // Whole-volt ends, 0.1 V steps by repeated addition.
        EXPECT_EQ(s.plateX.front(), std::trunc(s.plateX.front()));
        const double last = s.plateX.back();
        EXPECT_NEAR(last, std::nearbyint(last), 1e-9);
        double x = s.plateX.front();
        for (size_t j = 1; j < n; ++j)
        {
            x += 0.1;
            ASSERT_EQ(s.plateX[j], x) << j;
        }

        // Plate from the supply (cut off) downwards; screen current from 0 upwards.
        EXPECT_NEAR(s.plateY.front(), 440.0, 1e-9);
        EXPECT_LT(s.plateY.back(), 20.0);
        EXPECT_GT(s.plateY.back(), 0.0);
        EXPECT_EQ(s.screenY.front(), 0.0);
        for (size_t j = 1; j < n; ++j)
        {
            ASSERT_LE(s.plateY[j], s.plateY[j - 1]) << j;
            ASSERT_GE(s.screenY[j], 0.0) << j;
        }

        // The grid-current table: one zero point, then conducting points on the same grid up to
        // the last drive.
        const size_t g = s.gridX.size();
        ASSERT_EQ(s.gridY.size(), g);
        ASSERT_GE(g, 100u);
        EXPECT_EQ(s.gridY[0], 0.0);
        EXPECT_EQ(s.gridX[0], s.gridX[1] - 0.1);
        const size_t offset = n - (g - 1);
        EXPECT_EQ(s.gridX[1], s.plateX[offset]);
        for (size_t i = 1; i < g; ++i)
        {
            ASSERT_EQ(s.gridX[i], s.plateX[offset + i - 1]) << i;
            ASSERT_GT(s.gridY[i], 1e-18) << i;
        }
        // Conduction starts a little below zero drive (the cathode sits a fraction of a volt up).
        EXPECT_LT(s.gridX[1], 0.0);
        EXPECT_GT(s.gridX[1], -5.0);
        EXPECT_LT(s.gridY[1], 1e-16);
    }
}

TEST(PushPullPowerTubeCurves, EqualAFreshSweepAndLoadIntoAPairWithoutCurves)
{
    const Curves& c = Curves::get();
    const Curves::SweptPair fresh(Curves::sweepParameters, Curves::sweepGridParameters);
    const auto& sweptPair = fresh.get();
    const auto* plate = sweptPair.getPushStage().getPlateVoltageCurve();
    ASSERT_EQ(static_cast<size_t>(plate->getCount()), c.el34_plate_voltage_push_x.size());
    for (int i = 0; i < plate->getCount(); ++i)
    {
        ASSERT_EQ(plate->getX(i), c.el34_plate_voltage_push_x[static_cast<size_t>(i)]);
        ASSERT_EQ(plate->getY(i), c.el34_plate_voltage_push_y[static_cast<size_t>(i)]);
    }
    const auto* pullGrid = sweptPair.getPullStage().getGridCurrentCurve();
    ASSERT_EQ(static_cast<size_t>(pullGrid->getCount()), c.el34_grid_current_pull_x.size());
    EXPECT_EQ(pullGrid->getY(5), c.el34_grid_current_pull_y[5]);

    // Loaded into the amplifier's stage (built without sweeps), the tables play as the same
    // stage with the fresh sweep's curves copied in point by point.
    Stages loaded(Curves::powerStageComponents, PentodeType::EL34, -36.0, -1.06, 44100.0, false, false);
    auto& pair = *loaded.getPushPullPentodeCoupledStages(PentodeType::EL34);
    c.loadInto(pair);
    EXPECT_TRUE(pair.hasPlateVoltageCurves());
    EXPECT_TRUE(pair.getPushStage().hasGridCurrentCurve());
    EXPECT_TRUE(pair.getPullStage().hasGridCurrentCurve());
    EXPECT_EQ(pair.getPullStage().getScreenCurrentCurve()->getCount(),
              static_cast<int>(c.el34_screen_current_pull_x.size()));
    loaded.refreshIdleState();

    Stages copied(Curves::powerStageComponents, PentodeType::EL34, -36.0, -1.06, 44100.0, false, false);
    auto& copiedPair = *copied.getPushPullPentodeCoupledStages(PentodeType::EL34);
    const auto points = [](const RegressionModel<double>* curve, std::vector<double>& x, std::vector<double>& y) {
        for (int i = 0; i < curve->getCount(); ++i)
        {
            x.push_back(curve->getX(i));
            y.push_back(curve->getY(i));
        }
        return static_cast<int>(x.size());
    };
    for (int side = 0; side < 2; ++side)
    {
        const auto& from = side == 0 ? sweptPair.getPushStage() : sweptPair.getPullStage();
        auto& to = side == 0 ? copiedPair.getPushStage() : copiedPair.getPullStage();
        std::vector<double> gx, gy, sx, sy, px, py;
        int n = points(from.getGridCurrentCurve(), gx, gy);
        to.initGridCurrentInterpolator(gx.data(), gy.data(), n);
        n = points(from.getScreenCurrentCurve(), sx, sy);
        to.initScreenCurrentInterpolator(sx.data(), sy.data(), n);
        n = points(from.getPlateVoltageCurve(), px, py);
        to.initPlateVoltageInterpolator(px.data(), py.data(), n);
    }
    copied.refreshIdleState();

    std::vector<double> input(8192), a(8192), b(8192);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 35.0 * std::sin(2.0 * 3.141592653589793 * 82.4 * static_cast<double>(i) / 44100.0);
    loaded.process(input.data(), a.data(), 8192);
    copied.process(input.data(), b.data(), 8192);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
}

// The tables, as the amplifier loads them, pass through the EL34's reference operating points (drive in V →
// plate voltage in V, screen and grid current in A) within 4%.
TEST(PushPullPowerTubeCurves, PassThroughTheEl34OperatingPointsWithinFourPercent)
{
    Stages loaded(Curves::powerStageComponents, PentodeType::EL34, -36.0, -1.06, 44100.0, false, false);
    auto& pair = *loaded.getPushPullPentodeCoupledStages(PentodeType::EL34);
    Curves::get().loadInto(pair);
    enum Kind
    {
        plateVoltage,
        screenCurrent,
        gridCurrent
    };
    struct Point
    {
        Kind kind;
        bool pull;
        double drive, value;
    };
    const Point points[] = {
        {plateVoltage, false, -60.0, 438.013},     {plateVoltage, false, -45.0, 413.002},
        {plateVoltage, false, -36.0, 341.554},     {plateVoltage, false, -20.0, 79.7274},
        {plateVoltage, false, 0.0, 20.7823},       {plateVoltage, false, 40.0, 13.3104},
        {plateVoltage, true, -36.0, 318.809},      {plateVoltage, true, 0.0, 21.9174},
        {screenCurrent, false, -36.0, 0.00369114}, {screenCurrent, false, 0.0, 0.156562},
        {gridCurrent, false, 0.0, 1.49931e-07},    {gridCurrent, false, 20.0, 0.00468803},
        {gridCurrent, false, 60.0, 0.0154682},
    };
    for (const Point& p : points)
    {
        const auto& stage = p.pull ? pair.getPullStage() : pair.getPushStage();
        const RegressionModel<double>* curve = p.kind == plateVoltage    ? stage.getPlateVoltageCurve()
                                               : p.kind == screenCurrent ? stage.getScreenCurrentCurve()
                                                                         : stage.getGridCurrentCurve();
        ASSERT_NE(curve, nullptr);
        EXPECT_NEAR(curve->getValue(p.drive) / p.value, 1.0, 0.04)
            << "kind " << p.kind << (p.pull ? " pull" : " push") << " at " << p.drive << " V";
    }
}

} // namespace
