// Triode stages: the amplifier's three stages at their idle points, silence in and out, curve
// continuity and extrapolation, plate against cathode output, rate changes, recovery from NaN,
// and construction that always finishes, whatever the component values.

#include "models/tubes/TriodeStage.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using namespace Tavrel;
using Node = BaseUnbypassedCathodeTriodeStage::OutputNode;
// Returns a reference to the one shared tube model, so the stages built from it and the circuit
// check below use the same grid and plate laws.
const TriodeModel& tube()
{
    return BrevantiLumoOverdriveTriodeModels::compositeModel;
}

// One stage to build: a label for failure traces, the node its output is taken from and its
// component values. The components are filled by position, beginning with supply, grid resistor,
// plate resistor and cathode resistor, so a change to that struct's field order would silently
// alter these cases.
struct StageCase
{
    const char* name;
    Node::Value node;
    UnbypassedCathodeTriodeStageComponents components;
};

// The amplifier's three stages.
const StageCase amplifierStages[] = {
    {"bleed", Node::Plate, {330, 1000, 100000, 2200, 2.5e6, 1e12, 0, 2.2e-8, 0}},
    {"preamp output", Node::Cathode, {355, 40000, 220000, 10000, 9.99e8, 1e12, 0, 1.15e-6, 2.2e-9}},
    {"driver", Node::Plate, {355, 1000, 220000, 2200, 1e6, 1e12, 0, 2.2e-8, 0}},
};

std::unique_ptr<UnbypassedCathodeTriodeStage> build(const StageCase& c, double rate = 44100.0)
{
    return std::make_unique<UnbypassedCathodeTriodeStage>(tube(), c.components, c.node, rate);
}

// Residuals of the three node equations without loads.
void expectSatisfiesTheCircuit(const TriodeStageComponents& c, const TriodeStageStatus& s, double vin)
{
    // The joint calls return the currents together with their derivatives; only ig and ip are used
    // here. The three residuals are currents: the cathode resistor carries plate plus grid
    // current, the grid resistor carries ig, and the plate resistor carries ip.
    double ig, dgg, dgk, dgp, ip, dpg, dpk, dpp;
    tube().gridModel.calculateGridCurrentAndDerivatives(s.Vg, s.Vk, s.Vp, ig, dgg, dgk, dgp);
    tube().plateModel.calculatePlateCurrentAndDerivatives(s.Vg, s.Vk, s.Vp, ip, dpg, dpk, dpp);
    EXPECT_NEAR(s.Vk / c.Rk - ip - ig, 0.0, 1e-12);
    EXPECT_NEAR((vin - s.Vg) / c.Rg - ig, 0.0, 1e-12);
    EXPECT_NEAR((c.Vb - s.Vp) / c.Rp - ip, 0.0, 1e-12);
}

TEST(TriodeStage, AmplifierStagesSitAtTheirIdlePoints)
{
    for (const auto& c : amplifierStages)
    {
        SCOPED_TRACE(c.name);
        const auto stage = build(c);
        const TriodeStageStatus idle = stage->getIdleStatus();
        expectSatisfiesTheCircuit(c.components, idle, 0.0);

        // A conducting tube with the plate below the supply and the cathode above ground.
        EXPECT_GT(idle.Ip, 1e-5);
        EXPECT_LT(idle.Vp, c.components.Vb);
        EXPECT_GT(idle.Vk, 0.0);
        // The plate current in the status must agree with the drop across the plate resistor, and
        // the grid current with what the cathode resistor carries beyond the plate current.
        EXPECT_NEAR(idle.Ip, (c.components.Vb - idle.Vp) / c.components.Rp, 1e-15);
        EXPECT_NEAR(idle.Ig, idle.Vk / c.components.Rk - idle.Ip, 1e-12);

        // Solving again from the idle status returns it, with and without the loads.
        for (bool ac : {false, true})
        {
            // A fresh copy for each pass, because the solver uses the status both as its starting
            // point and as its result.
            TriodeStageStatus again = idle;
            // The loaded solution must equal the unloaded one at zero input. This means the loads
            // draw no current at the idle point and only act on departures from it.
            if (ac)
                stage->polarizeAC(0.0, again);
            else
                stage->polarizeDC(0.0, again);
            EXPECT_NEAR(again.Vg, idle.Vg, 1e-6);
            EXPECT_NEAR(again.Vk, idle.Vk, 1e-6);
            EXPECT_NEAR(again.Vp, idle.Vp, 1e-6);
        }

        // The running status starts as the idle status.
        EXPECT_EQ(stage->getStatus().Vp, idle.Vp);
        EXPECT_EQ(stage->getStatus().Vk, idle.Vk);
    }
}

TEST(TriodeStage, SilenceGivesSilenceAfterConstructionAndAfterReset)
{
    for (const auto& c : amplifierStages)
    {
        SCOPED_TRACE(c.name);
        const auto stage = build(c);
        // The transfer curve holds the absolute voltage of the chosen node, so at zero input it
        // reads the idle plate or cathode voltage. process() still has to return about 0 there, so
        // the idle level must not reach the output.
        const double idleOutput = c.node == Node::Plate ? stage->getIdleStatus().Vp : stage->getIdleStatus().Vk;
        EXPECT_NEAR(stage->getTransferCurve().getValue(0.0), idleOutput, 1e-6);
        for (int n = 0; n < 2000; ++n)
            ASSERT_NEAR(stage->process(0.0), 0.0, 5e-6) << n;

        // A tenth of a second at 44100 Hz, or 22 cycles of 220 Hz, moves the stage's memory away
        // from rest. Without that, the reset below would have nothing to undo.
        std::vector<double> signal(4410);
        for (size_t n = 0; n < signal.size(); ++n)
            signal[n] = 2.0 * std::sin(2.0 * 3.141592653589793 * 220.0 * n / 44100.0);
        // Input and output are the same buffer, so each sample must be read before its result is
        // written.
        stage->process(signal.data(), signal.data(), static_cast<int>(signal.size()));
        // getStatus() gives writable access to the running status. Resetting must therefore
        // restore it from the idle status as well as clear the filter, which the exact comparison
        // and the second silent run check separately.
        stage->getStatus().Vp = 1.0; // the owner may have touched it
        stage->resetMemory();
        EXPECT_EQ(stage->getStatus().Vp, stage->getIdleStatus().Vp);
        for (int n = 0; n < 2000; ++n)
            ASSERT_NEAR(stage->process(0.0), 0.0, 5e-6) << n;
    }
}

TEST(TriodeStage, CurveCoversTheSweptRangeAndExtrapolatesContinuously)
{
    for (const auto& c : amplifierStages)
    {
        SCOPED_TRACE(c.name);
        const auto stage = build(c);
        const auto& curve = stage->getTransferCurve();
        const int count = curve.getCount();
        const double first = curve.getX(0), last = curve.getX(count - 1);

        // The sweeps end in cut-off below and at the supply above.
        EXPECT_LT(stage->getSweepMinimum(), -1.0);
        EXPECT_GT(stage->getSweepMinimum(), -20.0);
        EXPECT_GE(stage->getSweepMaximum(), c.components.Vb);
        EXPECT_DOUBLE_EQ(first, stage->getSweepMinimum());
        EXPECT_NEAR(last, stage->getSweepMaximum(), 1e-9);
        // The count is the number of 0.1 V steps plus one. A range from -5 to 330 V would give
        // 3350 steps and 3351 points. Rounding to nearest matters because the quotient can land
        // just below a whole number, where plain truncation would lose a point.
        EXPECT_EQ(count,
                  static_cast<int>(std::nearbyint((stage->getSweepMaximum() - stage->getSweepMinimum()) / 0.1)) + 1);
        EXPECT_NEAR(curve.getX(1) - curve.getX(0), 0.1, 1e-12);

        // Continuous at both ends.
        constexpr double e = 1e-9;
        EXPECT_NEAR(curve.getValue(first - e), curve.getValue(first + e), 1e-6);
        EXPECT_NEAR(curve.getValue(last - e), curve.getValue(last + e), 1e-6);
        // Straight lines through the two end points of each side.
        const double leftSlope = (curve.getY(1) - curve.getY(0)) / (curve.getX(1) - curve.getX(0));
        const double rightSlope = (curve.getY(count - 1) - curve.getY(count - 2)) / (last - curve.getX(count - 2));
        // The tolerance grows with the distance d, because any rounding error in the slope is
        // multiplied by it. It is 1.5e-9 at 0.5 V and about 2e-7 at 200 V.
        for (double d : {0.5, 10.0, 200.0})
        {
            EXPECT_NEAR(curve.getValue(first - d), curve.getY(0) - d * leftSlope, 1e-9 * (1.0 + d));
            EXPECT_NEAR(curve.getValue(last + d), curve.getY(count - 1) + d * rightSlope, 1e-9 * (1.0 + d));
        }

        // Every point of the curve is the loaded circuit's solution at that input on the branch
        // that starts at the idle point: walk there from the idle point in small steps.
        for (int j : {0, count / 7, count / 3, count / 2, count - 1})
        {
            const double target = curve.getX(j);
            // Each checked point starts again from idle. The solver continues from the status it
            // is given, so a direct jump to a distant input could settle on another solution or
            // fail to settle.
            TriodeStageStatus walked = stage->getIdleStatus();
            // Keeps each step below about 0.05 V. An input of -2.02 V gives 40 + 1 = 41 steps of
            // roughly 0.049 V. The added one also keeps the count above zero for a target near 0,
            // so the division by steps is valid.
            const int steps = static_cast<int>(std::fabs(target) / 0.05) + 1;
            for (int k = 1; k <= steps; ++k)
                stage->polarizeAC(target * k / steps, walked);
            // The walk solves for all three node voltages; only the one belonging to the stage's
            // output is stored in the curve.
            const double expected = c.node == Node::Plate ? walked.Vp : walked.Vk;
            EXPECT_NEAR(curve.getY(j), expected, 1e-4) << "x " << target;
        }
    }
}

TEST(TriodeStage, GridCurrentCurveStartsAtItsFirstConductingPoint)
{
    for (const auto& c : amplifierStages)
    {
        SCOPED_TRACE(c.name);
        const auto stage = build(c);
        // Stops the test here if there is no curve, because the next line dereferences it.
        ASSERT_TRUE(stage->hasGridCurrentCurve());
        const auto& grid = *stage->getGridCurrentCurve();
        const auto& transfer = stage->getTransferCurve();
        // The first point carries exactly zero current and the second is the first with a
        // measurable one, so the curve begins one step before conduction and interpolation rises
        // from zero.
        EXPECT_EQ(grid.getY(0), 0.0);
        EXPECT_GT(grid.getY(1), 1e-18);
        EXPECT_NEAR(grid.getX(1) - grid.getX(0), 0.1, 1e-12);
        // Both curves end at the same input voltage even though they start at different ones, so
        // an index into one is not valid for the other.
        EXPECT_NEAR(grid.getX(grid.getCount() - 1), transfer.getX(transfer.getCount() - 1), 1e-9);
        // Grid current grows with the drive.
        EXPECT_GT(grid.getY(grid.getCount() - 1), grid.getY(1));
        // Below the first conducting point the transfer curve had no grid current.
        EXPECT_LE(grid.getCount(), transfer.getCount() + 1);
    }
}

TEST(TriodeStage, PlateAndCathodeOutputsDiffer)
{
    const auto& c = amplifierStages[2].components;
    const UnbypassedCathodeTriodeStage plate(tube(), c, Node::Plate, 44100.0);
    const UnbypassedCathodeTriodeStage cathode(tube(), c, Node::Cathode, 44100.0);

    // These repeat the tube's amplification factor and plate resistance, so the expected values
    // are worked out independently of the stage. They must be changed together with the tube
    // model.
    const double mu = 79.334984, rp = 62500.0;
    // The plate resistor in parallel with the plate resistance plus the cathode resistor magnified
    // by mu + 1. With 220k and 2.2k this is 220000 * 239237 / 459237, about 114.6 kOhm.
    const double zp = c.Rp * (rp + (mu + 1) * c.Rk) / (c.Rp + rp + (mu + 1) * c.Rk);
    // Seen from the cathode, the plate side shrinks by mu + 1: 282500 / 80.33 is about 3517 Ohm.
    // In parallel with the 2.2k cathode resistor that leaves about 1353 Ohm.
    const double reflected = (rp + c.Rp) / (mu + 1);
    const double zk = c.Rk * reflected / (reflected + c.Rk);
    // The undegenerated gain would be mu * Rp / (Rp + rp). The unbypassed cathode resistor adds
    // (mu + 1) * Rk to the denominator and brings it down to about 38.
    const double gain = mu * c.Rp / (c.Rp + rp + (mu + 1) * c.Rk);

    // Both impedances, the gain and the input capacitance are the same for either output node.
    // Only getOutputImpedance() and the loading factor depend on which node was chosen.
    for (const auto* stage : {&plate, &cathode})
    {
        EXPECT_NEAR(stage->getPlateOutputImpedance(), zp, 1e-9 * zp);
        EXPECT_NEAR(stage->getCathodeOutputImpedance(), zk, 1e-9 * zk);
        EXPECT_NEAR(stage->getGain(), gain, 1e-12 * gain);
        // The capacitance between grid and plate, with Cx added to it, appears at the input
        // multiplied by 1 + gain, because the plate moves against the grid. The tolerance is
        // absolute and tiny because the values are in farads.
        EXPECT_NEAR(stage->getInputCapacitance(), 2.3e-12 + (1 + gain) * (2.4e-12 + c.Cx), 1e-24);
    }
    EXPECT_DOUBLE_EQ(plate.getOutputImpedance(), zp);
    EXPECT_DOUBLE_EQ(cathode.getOutputImpedance(), zk);
    // The loading factor is the inverse of the divider formed by output impedance and load. It is
    // above 1 and approaches 1 as the load resistance grows.
    EXPECT_DOUBLE_EQ(plate.getLoadingFactor(), (zp + c.RLp) / c.RLp);
    EXPECT_DOUBLE_EQ(cathode.getLoadingFactor(), (zk + c.RLk) / c.RLk);
    EXPECT_NE(plate.getLoadingFactor(), cathode.getLoadingFactor());

    // The plate inverts and amplifies, the cathode follows.
    const double plateSlope =
        (plate.getTransferCurve().getValue(0.01) - plate.getTransferCurve().getValue(-0.01)) / 0.02;
    // A central difference over 0.02 V around zero input, so it measures the small-signal gain at
    // the idle point.
    const double cathodeSlope =
        (cathode.getTransferCurve().getValue(0.01) - cathode.getTransferCurve().getValue(-0.01)) / 0.02;
    EXPECT_LT(plateSlope, -10.0);
    EXPECT_GT(cathodeSlope, 0.0);
    EXPECT_LT(cathodeSlope, 1.0);
    // The small-signal gain of the curve is close to the stage's computed gain, loaded.
    EXPECT_NEAR(plateSlope, -gain * c.RLp / (c.RLp + zp), 0.1 * gain);
}

TEST(TriodeStage, SampleRateChangeKeepsTheCurveAndRetunesTheFilter)
{
    const auto stage = build(amplifierStages[0], 44100.0);
    const auto reference = build(amplifierStages[0], 96000.0);
    std::vector<double> before;
    // The probes run from well below cut-off to above the 330 V supply, and their values are kept
    // for an exact comparison after the rate change.
    for (double x : {-6.0, -1.0, 0.0, 0.37, 2.0, 50.0, 400.0})
        before.push_back(stage->getTransferCurve().getValue(x));
    const double oldCoefficient = stage->getOutputFilter().getCoefficient();

    // The curve describes the circuit without regard to time, so a new rate must leave each value
    // identical to the bit. Only the output filter depends on the rate.
    stage->setSampleRate(96000.0);
    EXPECT_EQ(stage->getSampleRate(), 96000.0);
    size_t i = 0;
    for (double x : {-6.0, -1.0, 0.0, 0.37, 2.0, 50.0, 400.0})
        EXPECT_EQ(stage->getTransferCurve().getValue(x), before[i++]);
    EXPECT_GT(stage->getOutputFilter().getCoefficient(), oldCoefficient);
    EXPECT_DOUBLE_EQ(stage->getOutputFilter().getCoefficient(), reference->getOutputFilter().getCoefficient());
    // The coefficient is that of a one-pole high-pass at 10 Hz, r / (1 + r) with r = rate / (2 *
    // pi * 10). At 96000 Hz r is about 1527.9 and the coefficient about 0.99935; at 44100 Hz it is
    // about 0.99858, hence the increase checked above.
    const double r = 96000.0 / (10.0 * 6.283185307179586);
    EXPECT_DOUBLE_EQ(stage->getOutputFilter().getCoefficient(), r / (1.0 + r));

    // From the reset state the stage now behaves like one built at the new rate.
    stage->resetMemory();
    // Both stages have to start from the same memory, otherwise the exact comparison would fail on
    // leftovers in the filter.
    reference->resetMemory();
    for (int n = 0; n < 500; ++n)
    {
        // The jump from 0.5 to -0.5 halfway shows the filter settling in both directions, where a
        // wrong coefficient would be visible.
        const double x = n < 250 ? 0.5 : -0.5;
        ASSERT_EQ(stage->process(x), reference->process(x)) << n;
    }
}

TEST(TriodeStage, NaNInputGivesNaNUntilTheMemoryIsReset)
{
    const auto stage = build(amplifierStages[1]);
    // The NaN enters the stage's memory, so the next call returns NaN for a perfectly good input
    // too. Only resetMemory() brings the stage back.
    EXPECT_TRUE(std::isnan(stage->process(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(stage->process(0.0)));
    stage->resetMemory();
    for (int n = 0; n < 100; ++n)
        ASSERT_NEAR(stage->process(0.0), 0.0, 5e-6);
}

TEST(TriodeStage, BlockProcessingMatchesSampleProcessing)
{
    const auto a = build(amplifierStages[2]);
    const auto b = build(amplifierStages[2]);
    // The output is filled with 7.0 so that a sample the block call failed to write would be
    // noticed.
    std::vector<double> in(512), out(512, 7.0);
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = 3.0 * std::sin(0.05 * n);
    a->process(in.data(), out.data(), static_cast<int>(in.size()));
    // Stage b is stepped through the input in the same order, since each output depends on the
    // samples before it.
    for (size_t n = 0; n < in.size(); ++n)
        ASSERT_EQ(out[n], b->process(in[n])) << n;

    // A zero or negative count must write nothing, so the marker values have to survive both
    // calls.
    std::vector<double> untouched(4, 7.0);
    a->process(in.data(), untouched.data(), 0);
    a->process(in.data(), untouched.data(), -3);
    for (double v : untouched)
        EXPECT_EQ(v, 7.0);
}

// A plate law whose current swings with the grid voltage however far the grid goes, never cutting
// off and never reaching the supply: the output keeps moving as the input falls, so only the step
// limit ends the lower sweep.
class EndlesslySwingingPlateLaw final : public TriodePlateCurrentModel
{
public:
    // The pointer leads to a single double, so a caller may read only the first value, the
    // amplification factor, through it.
    const void* getParameters() const override { return &mu; }
    // The sine keeps the current between 0.5 and 2.5 times i0, that is 0.5 to 2.5 mA. Through a
    // 100k plate resistor that is a drop of 50 to 250 V, so with a 300 V supply the plate reaches
    // neither cut-off nor a standstill.
    double calculatePlateCurrent(double vg, double vk, double) const override { return i0 * (1.5 + std::sin(vg - vk)); }
    // The plate voltage is ignored by this law, so the derivative is exactly zero, as in the joint
    // method below.
    double calculatePlateCurrent1stDerivativeByVp(double, double, double) const override { return 0.0; }
    double calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double) const override
    {
        return i0 * std::cos(vg - vk);
    }
    double calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double) const override
    {
        // The current depends only on vg - vk, so this is the grid derivative with its sign
        // reversed.
        return -i0 * std::cos(vg - vk);
    }
    void calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double& ip, double& dg, double& dk,
                                             double& dp) const override
    {
        ip = calculatePlateCurrent(vg, vk, vp);
        dg = calculatePlateCurrent1stDerivativeByVg(vg, vk, vp);
        // Uses the dg written on the line before, so the order of these assignments matters.
        dk = -dg;
        dp = 0.0;
    }

private:
    double mu = 50.0;
    double i0 = 1e-3;
};

TEST(TriodeStage, SweepsEndForAnyComponentValues)
{
    struct Case
    {
        const char* name;
        UnbypassedCathodeTriodeStageComponents components;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each entry spoils one or more values of an ordinary stage. What is tested is chiefly that
    // the constructor returns at all: its sweeps must end on extreme, zero or NaN inputs.
    const Case cases[] = {
        {"negative supply", {-10, 1000, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"no supply", {0, 1000, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"huge supply", {1e6, 1000, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"absurd supply", {1e300, 1000, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"NaN supply", {nan, 1000, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"cathode shorted", {300, 1000, 100000, 1, 1e6, 1e12, 0, 0, 0}},
        {"cathode open", {300, 1000, 100000, 1e12, 1e6, 1e12, 0, 0, 0}},
        {"zero cathode resistor", {300, 1000, 100000, 0, 1e6, 1e12, 0, 0, 0}},
        {"huge grid resistor", {300, 1e9, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"tiny grid resistor", {300, 1, 100000, 2200, 1e6, 1e12, 0, 0, 0}},
        {"shorted loads", {300, 1000, 100000, 2200, 1, 1, 0, 0, 0}},
        {"tiny plate resistor", {300, 1000, 1, 2200, 1e6, 1e12, 0, 0, 0}},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const int limit = BaseUnbypassedCathodeTriodeStage::maxSweepSteps;
    for (const auto& c : cases)
    {
        for (Node::Value node : {Node::Plate, Node::Cathode})
        {
            SCOPED_TRACE(testing::Message() << c.name << " node " << node);
            const UnbypassedCathodeTriodeStage stage(tube(), c.components, node, 44100.0);
            const int count = stage.getTransferCurve().getCount();
            EXPECT_GE(count, 2);
            // Two sweeps of at most limit steps plus their common starting point make 2 * limit +
            // 1 points, and the bound leaves room for one more.
            EXPECT_LE(count, 2 * limit + 2);
            // A comparison with NaN is false, so these two checks also fail if a sweep end becomes
            // NaN, as the NaN supply might cause.
            EXPECT_GE(stage.getSweepMinimum(), -0.1 * limit - 1e-6);
            EXPECT_LE(stage.getSweepMaximum(), 0.1 * limit + 1e-6);
        }
    }

    // A tube that never cuts off: the lower sweep runs into the step limit and stops there.
    const EndlesslySwingingPlateLaw plateLaw;
    // The model refers to the plate law instead of copying it, so plateLaw is declared first and
    // outlives both the model and the stage.
    const TriodeModel swingingTube{BrevantiLumoOverdriveTriodeModels::quadraticToLinearTriodeGridCurrentModel,
                                   plateLaw,
                                   {62500.0, 2.3e-12, 2.4e-12, 9e-13}};
    UnbypassedCathodeTriodeStage stage(swingingTube, {300, 1000, 100000, 220, 1e6, 1e12, 0, 0, 0}, Node::Plate,
                                       44100.0);
    // The sweep moves 0.1 V per step, so hitting the limit puts its end at -0.1 * limit. The
    // tolerance covers the rounding of many added steps.
    EXPECT_NEAR(stage.getSweepMinimum(), -0.1 * limit, 1e-6);
    EXPECT_EQ(stage.getTransferCurve().getCount(),
              static_cast<int>(std::nearbyint((stage.getSweepMaximum() - stage.getSweepMinimum()) / 0.1)) + 1);
    EXPECT_TRUE(std::isfinite(stage.process(0.0)));
}

TEST(TriodeStage, DegenerateRangeStillGivesATwoPointCurve)
{
    // With the supply below the idle plate voltage neither sweep runs; the curve keeps two points.
    const UnbypassedCathodeTriodeStage stage(tube(), {-10, 1000, 100000, 2200, 1e6, 1e12, 0, 0, 0}, Node::Plate,
                                             44100.0);
    EXPECT_EQ(stage.getSweepMinimum(), 0.0);
    EXPECT_EQ(stage.getSweepMaximum(), 0.0);
    const auto& curve = stage.getTransferCurve();
    // Two points are the least that define a line for interpolation and for extrapolation on
    // either side. The second is placed one 0.1 V step above the first.
    ASSERT_EQ(curve.getCount(), 2);
    EXPECT_EQ(curve.getX(0), 0.0);
    EXPECT_DOUBLE_EQ(curve.getX(1), 0.1);
    EXPECT_TRUE(std::isfinite(curve.getValue(-5.0)));
    EXPECT_TRUE(std::isfinite(curve.getValue(5.0)));

    // Rebuilding the curves over an empty range or with a zero step behaves the same way.
    UnbypassedCathodeTriodeStage driver(tube(), amplifierStages[2].components, Node::Plate, 44100.0);
    // With equal ends and a zero step, range divided by step is 0 / 0, so the point count cannot
    // rest on that quotient alone. Both steps have to fall back to two points starting at the
    // given minimum.
    for (double step : {0.1, 0.0})
    {
        driver.createInterpolators(-1.0, -1.0, step);
        ASSERT_EQ(driver.getTransferCurve().getCount(), 2);
        EXPECT_EQ(driver.getTransferCurve().getX(0), -1.0);
    }
    // A normal rebuild after the degenerate ones: 5 V in steps of 0.5 V gives 10 + 1 = 11 points,
    // the last at 3.0.
    driver.createInterpolators(-2.0, 3.0, 0.5);
    EXPECT_EQ(driver.getTransferCurve().getCount(), 11);
    EXPECT_DOUBLE_EQ(driver.getTransferCurve().getX(10), 3.0);
}

} // namespace
