// Pentode stages: the idle point at the -45 V idle drive, the small-signal quantities of plate and
// cathode outputs, the layout of the swept curves (0.1 V grid between whole-volt ends, cut-off at
// the supply, one zero point before the first conducting grid-current point), swept points that
// solve the circuit, loading curves, extrapolation beyond the tables, rates and resets, and
// construction that finishes for a supply below the idle drive.

#include "models/tubes/PentodeStage.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using namespace Tavrel;
using Stages = ParametricPushPullPentodeCoupledStages;
using Node = BaseUnbypassedCathodePentodeStage::OutputNode;

// The amplifier's power-stage circuit.
constexpr PentodeStageComponents powerStage{440, 438, 2200, 1000, 2500, 1, 1e50, 1e50, 0, 0, 0};

// One tube of type `type`, every value scaled by `scale`, with its laws.
struct Tube
{
    explicit Tube(int type = 0, double scale = 1.0)
        : plate({p(type).mu * scale, p(type).X * scale, p(type).kg1 * scale, p(type).kg2 * scale, p(type).kp * scale,
                 p(type).kvb * scale, 0.0}),
          screen({p(type).mu * scale, p(type).X * scale, p(type).kg2 * scale}),
          grid({Stages::nominalGridParameters.a * scale, Stages::nominalGridParameters.k * scale,
                Stages::nominalGridParameters.E * scale, 0.0}),
          model{grid, screen, plate, p(type).rp * scale, p(type).cgk * scale, p(type).cgp * scale, p(type).cpk * scale}
    {}
    static const PentodeTypeParameters& p(int type) { return Stages::nominalParameters[type]; }

    KorenPentodePlateCurrentModel plate;
    KorenPentodeScreenCurrentModel screen;
    ZoelzerPentodeGridCurrentModel grid;
    PentodeModel model;
};

// A stage with a chosen output node, counting its reset hook.
class TestStage : public BaseUnbypassedCathodePentodeStage
{
public:
    TestStage(const PentodeModel& model, const PentodeStageComponents& components, Node::Value node, double rate)
        : BaseUnbypassedCathodePentodeStage(model, components, node, rate)
    {}
    int resets = 0;

protected:
    void onMemoryReset() override { ++resets; }
};

// Residuals of the four node equations, without the loads.
void expectSolvesTheCircuit(const PentodeModel& m, const PentodeStageComponents& c, const PentodeStageStatus& s,
                            double vin, double tolerance)
{
    const double ig = m.gridModel.calculateGridCurrent(s.Vg, s.Vk, s.Vs, s.Vp);
    const double is = m.screenModel.calculateScreenCurrent(s.Vg, s.Vk, s.Vs, s.Vp);
    const double ip = m.plateModel.calculatePlateCurrent(s.Vg, s.Vk, s.Vs, s.Vp);
    EXPECT_NEAR((vin - s.Vg) / c.Rg - ig, 0.0, tolerance);
    EXPECT_NEAR(s.Vk / c.Rk - ip - ig - is, 0.0, tolerance);
    EXPECT_NEAR((c.Vsb - s.Vs) / c.Rs - is, 0.0, tolerance);
    EXPECT_NEAR((c.Vb - s.Vp) / c.Rp - ip, 0.0, tolerance);
    EXPECT_NEAR(s.Ig, ig, tolerance);
    EXPECT_NEAR(s.Is, is, tolerance);
    EXPECT_NEAR(s.Ip, ip, tolerance);
}

TEST(PentodeStage, IdlePointIsSolvedAtTheIdleDrive)
{
    for (const double scale : {1.0, 1.025, 0.975})
    {
        SCOPED_TRACE(scale);
        const Tube tube(0, scale);
        const PushPullPentodeStage stage(tube.model, powerStage, 44100.0);
        const PentodeStageStatus& idle = stage.getIdleStatus();

        EXPECT_EQ(idle.input, -45.0);
        expectSolvesTheCircuit(tube.model, powerStage, idle, -45.0, 1e-12);
        // A biased power tube: conducting, screen below the cut-off of its own current, grid at
        // the drive.
        EXPECT_GT(idle.Ip, 5e-3);
        EXPECT_LT(idle.Vp, 440.0);
        EXPECT_NEAR(idle.Vg, -45.0, 1e-9);
        EXPECT_NEAR(idle.Vk, idle.Ip + idle.Is + idle.Ig, 1e-12);

        // Solving again from the idle status returns it, with and without the (absent) loads.
        for (const bool ac : {false, true})
        {
            PentodeStageStatus again = idle;
            if (ac)
                stage.polarizeAC(-45.0, again);
            else
                stage.polarizeDC(-45.0, again);
            EXPECT_NEAR(again.Vg, idle.Vg, 1e-6);
            EXPECT_NEAR(again.Vk, idle.Vk, 1e-6);
            EXPECT_NEAR(again.Vs, idle.Vs, 1e-6);
            EXPECT_NEAR(again.Vp, idle.Vp, 1e-6);
            EXPECT_EQ(again.input, -45.0);
        }

        // The output filter starts at the idle plate voltage, with a 10 Hz cut-off.
        EXPECT_EQ(stage.getOutputFilter().getLastInput(), idle.Vp);
        EXPECT_EQ(stage.getOutputFilter().getFrequency(), 10.0);
        // No curves until the owner sweeps or loads them.
        EXPECT_EQ(stage.getPlateVoltageCurve(), nullptr);
        EXPECT_EQ(stage.getScreenCurrentCurve(), nullptr);
        EXPECT_EQ(stage.getGridCurrentCurve(), nullptr);
        EXPECT_FALSE(stage.hasGridCurrentCurve());
    }
}

TEST(PentodeStage, IdlePointDoesNotFollowTheOwnersBias)
{
    // The stage's own idle drive stays -45 V whatever bias the power stage is built with.
    for (const double bias : {-60.0, -36.0, -30.0})
    {
        const Stages stages({powerStage, powerStage}, PentodeType::EL34, bias, -1.06, 44100.0, false, true);
        const auto& push = stages.getPushPullPentodeCoupledStages(PentodeType::EL34)->getPushStage();
        EXPECT_EQ(push.getIdleStatus().input, -45.0);
        EXPECT_NEAR(push.getIdleStatus().Vg, -45.0, 1e-9);
    }
}

TEST(PentodeStage, SmallSignalQuantitiesOfPlateAndCathodeOutputs)
{
    const Tube tube(3);
    const PentodeTypeParameters& p = Tube::p(3);
    const PentodeStageComponents c{300, 280, 10000, 1000, 47000, 820, 220000, 10000, 5e-12, 0, 0};

    TestStage plate(tube.model, c, Node::Plate, 44100.0);
    TestStage cathode(tube.model, c, Node::Cathode, 44100.0);
    plate.initialize(false);
    cathode.initialize(false);

    const double mu = p.mu, rp = p.rp;
    const double gain = mu * c.Rp / ((mu + 1.0) * c.Rk + c.Rp + rp);
    const double zp = c.Rp * ((mu + 1.0) * c.Rk + rp) / ((mu + 1.0) * c.Rk + rp + c.Rp);
    const double reflected = (rp + c.Rp) / (mu + 1.0);
    const double zk = c.Rk * reflected / (reflected + c.Rk);
    for (const TestStage* s : {&plate, &cathode})
    {
        EXPECT_NEAR(s->getGain(), gain, 1e-12 * gain);
        EXPECT_NEAR(s->getInputCapacitance(), p.cgk + (gain + 1.0) * (p.cgp + c.Cx), 1e-24);
        EXPECT_NEAR(s->getPlateOutputImpedance(), zp, 1e-9 * zp);
        EXPECT_NEAR(s->getCathodeOutputImpedance(), zk, 1e-9 * zk);
    }
    EXPECT_EQ(plate.getOutputImpedance(), plate.getPlateOutputImpedance());
    EXPECT_EQ(cathode.getOutputImpedance(), cathode.getCathodeOutputImpedance());
    EXPECT_NEAR(plate.getLoadingFactor(), (zp + c.RLp) / c.RLp, 1e-12);
    EXPECT_NEAR(cathode.getLoadingFactor(), (zk + c.RLk) / c.RLk, 1e-12);
    EXPECT_NE(plate.getLoadingFactor(), cathode.getLoadingFactor());

    // Without curves requested none are made.
    EXPECT_EQ(plate.getPlateVoltageCurve(), nullptr);

    // A plain stage reports its plate resistor.
    const BasePentodeStage base(tube.model, c, 44100.0);
    EXPECT_EQ(base.getOutputImpedance(), c.Rp);
}

TEST(PentodeStage, SweptCurvesHaveTheDocumentedLayout)
{
    for (const double scale : {1.025, 0.975})
    {
        SCOPED_TRACE(scale);
        const Tube tube(0, scale);
        PushPullPentodeStage stage(tube.model, powerStage, 44100.0);
        stage.initialize(true);

        const auto* plate = stage.getPlateVoltageCurve();
        const auto* screen = stage.getScreenCurrentCurve();
        const auto* grid = stage.getGridCurrentCurve();
        ASSERT_NE(plate, nullptr);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(grid, nullptr);
        EXPECT_TRUE(stage.hasGridCurrentCurve());

        // Whole-volt ends around the idle drive, 0.1 V grid by repeated addition.
        const double vmin = stage.getSweepMinimum(), vmax = stage.getSweepMaximum();
        EXPECT_EQ(vmin, std::trunc(vmin));
        EXPECT_EQ(vmax, std::trunc(vmax));
        EXPECT_LT(vmin, -100.0);
        EXPECT_GT(vmax, 50.0);
        const int n = plate->getCount();
        EXPECT_EQ(n, static_cast<int>(std::nearbyint((vmax - vmin) / 0.1)) + 1);
        ASSERT_EQ(screen->getCount(), n);
        double x = vmin;
        for (int j = 0; j < n; ++j)
        {
            if (j > 0)
                x += 0.1;
            ASSERT_EQ(plate->getX(j), x) << j;
            ASSERT_EQ(screen->getX(j), x) << j;
            ASSERT_TRUE(std::isfinite(plate->getY(j))) << j;
            ASSERT_GE(screen->getY(j), 0.0) << j;
            // More drive, more current: the plate voltage never rises.
            if (j > 0)
            {
                ASSERT_LE(plate->getY(j), plate->getY(j - 1)) << j;
            }
        }

        // The lower end is cut off: the plate sits at the supply and the screen draws nothing.
        EXPECT_NEAR(plate->getY(0), 440.0, 1e-9);
        EXPECT_EQ(screen->getY(0), 0.0);
        EXPECT_NEAR(stage.getLowerSweepStatus().Vp, 440.0, 1e-9);
        // At the idle drive the curve gives the idle plate voltage.
        EXPECT_NEAR(plate->getValue(-45.0), stage.getIdleStatus().Vp, 1e-6);

        // Grid current: one zero point one step before the first conducting point, then only
        // conducting points, each on the plate curve's grid.
        const int g = grid->getCount();
        ASSERT_GE(g, 3);
        EXPECT_EQ(grid->getY(0), 0.0);
        EXPECT_EQ(grid->getX(0), grid->getX(1) - 0.1);
        int first = 0;
        while (plate->getX(first) != grid->getX(1))
            ++first;
        ASSERT_GT(first, 0);
        for (int i = 1; i < g; ++i)
        {
            ASSERT_GT(grid->getY(i), 1e-18) << i;
            ASSERT_EQ(grid->getX(i), plate->getX(first + i - 1)) << i;
        }
        EXPECT_EQ(first + g - 1, n); // conducting from there to the upper end
        // The point before the first conducting one did not conduct; the first one barely does.
        PentodeStageStatus before = stage.getIdleStatus();
        stage.polarizeAC(plate->getX(first - 1), before);
        EXPECT_LE(before.Ig, 1e-18);
        EXPECT_LT(grid->getY(1), 1e-16);
        EXPECT_LT(grid->getX(1), 0.0);
    }
}

TEST(PentodeStage, SweptPointsSolveTheCircuit)
{
    const Tube tube(0, 1.025);
    PushPullPentodeStage stage(tube.model, powerStage, 44100.0);
    stage.initialize(true);
    const auto* plate = stage.getPlateVoltageCurve();
    const auto* screen = stage.getScreenCurrentCurve();
    const auto* grid = stage.getGridCurrentCurve();
    const PentodeStageComponents& c = powerStage;
    const PentodeModel& m = tube.model;

    // Every point, its electrode voltages rebuilt from the three curves and the resistors, draws
    // from the laws the currents the curves hold.
    for (int j = 0; j < plate->getCount(); ++j)
    {
        const double x = plate->getX(j);
        const double vp = plate->getY(j);
        const double is = screen->getY(j);
        const double ig = x >= grid->getX(1) ? grid->getValue(x) : 0.0;
        const double ip = (c.Vb - vp) / c.Rp;
        const double vs = c.Vsb - c.Rs * is;
        const double vg = x - c.Rg * ig;
        const double vk = c.Rk * (ip + is + ig);
        ASSERT_NEAR(m.plateModel.calculatePlateCurrent(vg, vk, vs, vp), ip, 1e-9) << x;
        ASSERT_NEAR(m.screenModel.calculateScreenCurrent(vg, vk, vs, vp), is, 1e-9) << x;
        ASSERT_NEAR(m.gridModel.calculateGridCurrent(vg, vk, vs, vp), ig, 1e-9 + 1e-9 * ig) << x;
    }

    // Near the idle drive a solve started from the idle status lands on the curve.
    for (double x = -50.0; x <= -40.0; x += 2.5)
    {
        PentodeStageStatus s = stage.getIdleStatus();
        stage.polarizeAC(x, s);
        SCOPED_TRACE(x);
        expectSolvesTheCircuit(m, c, s, x, 1e-9);
        EXPECT_NEAR(plate->getValue(x), s.Vp, 1e-6);
        EXPECT_NEAR(screen->getValue(x), s.Is, 1e-9);
    }
}

TEST(PentodeStage, LoadedCurvesAreCopiesAndOnlyTheGridCurveSetsTheFlag)
{
    const Tube tube;
    PushPullPentodeStage stage(tube.model, powerStage, 44100.0);
    std::vector<double> x{-3.0, -2.9, -2.8, -2.7}, y{10.0, 8.0, 7.0, 6.5};

    stage.initPlateVoltageInterpolator(x.data(), y.data(), 4);
    EXPECT_FALSE(stage.hasGridCurrentCurve());
    stage.initScreenCurrentInterpolator(x.data(), y.data(), 4);
    EXPECT_FALSE(stage.hasGridCurrentCurve());
    EXPECT_EQ(stage.getGridCurrentCurve(), nullptr);
    stage.initGridCurrentInterpolator(x.data(), y.data(), 4);
    EXPECT_TRUE(stage.hasGridCurrentCurve());

    // The caller keeps its arrays: changing them afterwards changes no curve.
    y[1] = 1000.0;
    x[0] = -100.0;
    for (const auto* curve : {stage.getPlateVoltageCurve(), stage.getScreenCurrentCurve(), stage.getGridCurrentCurve()})
    {
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(curve->getCount(), 4);
        EXPECT_EQ(curve->getX(0), -3.0);
        EXPECT_EQ(curve->getY(1), 8.0);
        EXPECT_NEAR(curve->getValue(-2.9), 8.0, 1e-12);
    }

    // Beyond the table: the lines through the two end points on each side.
    const auto* curve = stage.getPlateVoltageCurve();
    for (const double beyond : {-3.0, -3.5, -50.0})
        EXPECT_NEAR(curve->getValue(beyond), 10.0 + (beyond + 3.0) * (10.0 - 8.0) / -0.1, 1e-9) << beyond;
    for (const double beyond : {-2.7, -2.0, 40.0})
        EXPECT_NEAR(curve->getValue(beyond), 6.5 + (beyond + 2.7) * (6.5 - 7.0) / 0.1, 1e-9) << beyond;

    // Too few points make no curve and keep the old one.
    stage.initPlateVoltageInterpolator(x.data(), y.data(), 1);
    EXPECT_EQ(stage.getPlateVoltageCurve(), curve);
}

TEST(PentodeStage, RateChangesTouchOnlyTheFilterAndResetRestoresIt)
{
    const Tube tube;
    TestStage stage(tube.model, powerStage, Node::Plate, 44100.0);
    stage.initialize(true);
    const double before = stage.getPlateVoltage(-20.0);
    const double k44 = stage.getOutputFilter().getCoefficient();

    stage.setSampleRate(176400.0);
    EXPECT_EQ(stage.getSampleRate(), 176400.0);
    EXPECT_EQ(stage.getOutputFilter().getSampleRate(), 176400.0);
    EXPECT_GT(stage.getOutputFilter().getCoefficient(), k44);
    EXPECT_EQ(stage.getPlateVoltage(-20.0), before);

    stage.resetMemory();
    EXPECT_EQ(stage.resets, 1);
    EXPECT_EQ(stage.getOutputFilter().getLastInput(), stage.getIdleStatus().Vp);
    EXPECT_EQ(stage.getOutputFilter().getLastOutput(), 0.0);
}

TEST(PentodeStage, ConstructionFinishesWhateverTheSupplies)
{
    const Tube tube;
    // A plate supply below the idle drive skips the sweeps; a dead supply and a tiny screen
    // resistor still give curves of at least two points.
    const PentodeStageComponents cases[] = {
        {-50, 438, 2200, 1000, 2500, 1, 1e50, 1e50, 0, 0, 0},
        {0, 0, 2200, 1000, 2500, 1, 1e50, 1e50, 0, 0, 0},
        {440, 438, 2200, 1, 2500, 1, 1e50, 1e50, 0, 0, 0},
        {440, 438, 2200, 1000, 2500, 1, 100000, 100, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Vb);
        PushPullPentodeStage stage(tube.model, c, 44100.0);
        stage.initialize(true);
        ASSERT_NE(stage.getPlateVoltageCurve(), nullptr);
        EXPECT_GE(stage.getPlateVoltageCurve()->getCount(), 2);
        EXPECT_EQ(stage.getScreenCurrentCurve()->getCount(), stage.getPlateVoltageCurve()->getCount());
    }
    PushPullPentodeStage skipped(tube.model, cases[0], 44100.0);
    skipped.initialize(true);
    EXPECT_EQ(skipped.getSweepMinimum(), -45.0);
    EXPECT_EQ(skipped.getPlateVoltageCurve()->getCount(), 2);
}

} // namespace
