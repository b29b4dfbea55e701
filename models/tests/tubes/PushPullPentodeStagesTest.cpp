// Push-pull pairs of pentode stages: silence at the idle drives, the odd symmetry of a balanced
// pair, cut-off of one side, the output as the filtered difference of the two plate curves, the
// pair's rate, reset and default state, NaN recovery, and curves loaded by the owner.

#include "models/tubes/PushPullPentodeStages.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using namespace Tavrel;
using Stages = ParametricPushPullPentodeCoupledStages;

// The first value, 440, is the supply that a cut-off plate rises to; the cut-off test below
// expects that number within 1e-9.
constexpr PentodeStageComponents powerStage{440, 438, 2200, 1000, 2500, 1, 1e50, 1e50, 0, 0, 0};
constexpr double pi = 3.141592653589793;

// One tube with the nominal parameters multiplied by scale, so 1.025 next to 0.975 gives two tubes
// that differ by 5 % of nominal. The trailing 0.0 of plate and grid is not scaled. The model is
// built from the three laws, and members are constructed in declaration order, so model must stay
// declared after them.
struct Tube
{
    explicit Tube(double scale = 1.0)
        : plate(
            {p().mu * scale, p().X * scale, p().kg1 * scale, p().kg2 * scale, p().kp * scale, p().kvb * scale, 0.0}),
          screen({p().mu * scale, p().X * scale, p().kg2 * scale}),
          grid({Stages::nominalGridParameters.a * scale, Stages::nominalGridParameters.k * scale,
                Stages::nominalGridParameters.E * scale, 0.0}),
          model{grid, screen, plate, p().rp * scale, p().cgk * scale, p().cgp * scale, p().cpk * scale}
    {}
    static const PentodeTypeParameters& p() { return Stages::nominalParameters[0]; }

    KorenPentodePlateCurrentModel plate;
    KorenPentodeScreenCurrentModel screen;
    ZoelzerPentodeGridCurrentModel grid;
    PentodeModel model;
};

// Pairs built once for all tests (each sweep takes a few tens of milliseconds).
struct Pairs
{
    // Members are built from top to bottom: tubes, then the dual models made from them, then the
    // swept pairs made from the dual models. Moving a pair above its model would hand it an object
    // that is not yet constructed.
    Tube nominal{1.0}, push{1.025}, pull{0.975};
    PentodeDualModel balancedModel{nominal.model, nominal.model};
    PentodeDualModel mismatchedModel{push.model, pull.model};
    PushPullPentodeCoupledStages balanced{balancedModel, {powerStage, powerStage}, 44100.0, true};
    PushPullPentodeCoupledStages mismatched{mismatchedModel, {powerStage, powerStage}, 44100.0, true};
};

Pairs& pairs()
{
    // Built on the first call and kept for the whole run, so filter memory, idle state and sample
    // rate carry over from test to test. A test therefore has to set the state it needs, and one
    // that changes the rate has to put it back.
    static Pairs p;
    return p;
}

std::vector<double> sine(int n, double amplitude, double frequency, double rate)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = amplitude * std::sin(2.0 * pi * frequency * i / rate);
    return x;
}

TEST(PushPullPair, EqualDrivesOfABalancedPairGiveSilenceAfterSetIdleState)
{
    PushPullPentodeCoupledStages& pair = pairs().balanced;
    for (const double bias : {-60.0, -45.0, -36.0, -20.0})
    {
        SCOPED_TRACE(bias);
        pair.setIdleState(bias, bias);
        // Both sides use the same tube model, so equal drives give equal plate voltages that
        // cancel to exactly 0, and no tolerance is needed.
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(pair.process(bias, bias), 0.0);
        // Any drive, as long as both tubes get the same one.
        for (const double x : sine(2000, 25.0, 220.0, 44100.0))
            ASSERT_EQ(pair.process(bias + x, bias + x), 0.0);
        pair.resetMemory();
        EXPECT_EQ(pair.process(bias, bias), 0.0);
    }
}

TEST(PushPullPair, ABalancedPairIsOddAndAMismatchedOneIsNot)
{
    // Mirror drives around the bias give mirror outputs; the +-2.5 % pair breaks the symmetry.
    const auto input = sine(4410, 30.0, 110.0, 44100.0);
    for (const bool balanced : {true, false})
    {
        SCOPED_TRACE(balanced);
        PushPullPentodeCoupledStages& pair = balanced ? pairs().balanced : pairs().mismatched;
        const double bias = -36.0;
        std::vector<double> up, down;
        for (const double sign : {1.0, -1.0})
        {
            // The output filter has memory, so both runs must begin from the same stored state;
            // otherwise the tail of the first run would leak into the second and look like
            // asymmetry.
            pair.setIdleState(bias, bias);
            pair.resetMemory();
            // Start each run from the filter state that equal drives give.
            std::vector<double>& out = sign > 0 ? up : down;
            for (const double x : input)
                out.push_back(pair.process(bias + sign * x, bias - sign * x));
        }
        // For an odd pair down[i] equals -up[i], so their sum is the error. Its peak is judged
        // relative to the peak output.
        double mismatch = 0.0, level = 0.0;
        for (size_t i = 0; i < up.size(); ++i)
        {
            mismatch = std::max(mismatch, std::fabs(up[i] + down[i]));
            level = std::max(level, std::fabs(up[i]));
        }
        // A silent output would pass the symmetry check trivially, so the signal must first prove
        // large.
        EXPECT_GT(level, 50.0);
        if (balanced)
        {
            EXPECT_LT(mismatch, 1e-9 * level);
        }
        else
        {
            EXPECT_GT(mismatch, 1e-3 * level);
        }
    }
}

TEST(PushPullPair, OutputIsTheFilteredDifferenceOfThePlateCurves)
{
    PushPullPentodeCoupledStages& pair = pairs().mismatched;
    const auto& push = pair.getPushStage();
    const auto& pull = pair.getPullStage();
    pair.setIdleState(-36.0, -36.0);
    pair.resetMemory();

    DCFilter reference(10.0, 44100.0);
    // The two tubes differ, so their idle plate voltages need not cancel. Loading that difference
    // as the last input, with a last output of 0, lets the reference start at rest as the pair
    // does after its reset; otherwise it would add a start-up transient.
    reference.setMemory(push.getPlateVoltage(-36.0) - pull.getPlateVoltage(-36.0), 0.0, true);
    const auto input = sine(3000, 40.0, 330.0, 44100.0);
    for (const double x : input)
    {
        // The factor 1.06 makes the pull swing larger than the push swing: x = 40 gives a = 4 V
        // and b = -78.4 V.
        const double a = -36.0 + x, b = -36.0 - 1.06 * x;
        const double expected = reference.process(push.getPlateVoltage(a) - pull.getPlateVoltage(b));
        ASSERT_EQ(pair.process(a, b), expected) << x;
    }
}

TEST(PushPullPair, ACutOffSideNoLongerMattersBelowItsCurve)
{
    PushPullPentodeCoupledStages& pair = pairs().mismatched;
    const auto& push = pair.getPushStage();
    // Below the swept range the plate stays at the supply.
    const double bottom = push.getPlateVoltageCurve()->getX(0);
    for (const double drive : {bottom, bottom - 1.0, bottom - 100.0})
        EXPECT_NEAR(push.getPlateVoltage(drive), 440.0, 1e-9) << drive;
    // Deep in cut-off a tube passes no screen current either.
    EXPECT_NEAR(push.getScreenCurrentCurve()->getValue(-150.0), 0.0, 1e-15);

    // With the push tube cut off, moving its drive further leaves the output as it is.
    std::vector<double> outputs;
    for (const double pushDrive : {-180.0, -250.0, -400.0})
    {
        // Without a fresh start in each run, the filter would carry the previous run's memory into
        // this one and the last samples could not be compared.
        pair.setIdleState(-36.0, -36.0);
        pair.resetMemory();
        double y = 0.0;
        for (int i = 0; i < 100; ++i)
            y = pair.process(pushDrive, -10.0);
        outputs.push_back(y);
    }
    EXPECT_NEAR(outputs[1], outputs[0], 1e-9);
    EXPECT_NEAR(outputs[2], outputs[0], 1e-9);
}

TEST(PushPullPair, RateResetAndDefaultState)
{
    PushPullPentodeCoupledStages& pair = pairs().mismatched;
    // Taken before the rate change: the curve maps drive to plate voltage with no time involved,
    // so the same value must come back at 96 kHz.
    const double curveValue = pair.getPushStage().getPlateVoltage(-10.0);

    pair.setSampleRate(96000.0);
    EXPECT_EQ(pair.getSampleRate(), 96000.0);
    EXPECT_EQ(pair.getOutputFilter().getSampleRate(), 96000.0);
    EXPECT_EQ(pair.getOutputFilter().getFrequency(), 10.0);
    EXPECT_EQ(pair.getPushStage().getSampleRate(), 96000.0);
    EXPECT_EQ(pair.getPullStage().getSampleRate(), 96000.0);
    EXPECT_EQ(pair.getPushStage().getPlateVoltage(-10.0), curveValue);

    pair.setIdleState(-36.0, -36.0);
    const double idleDifference = pair.getOutputFilter().getLastInput();
    for (int i = 0; i < 50; ++i)
        pair.process(-20.0, -50.0);
    const double lastIn = pair.getOutputFilter().getLastInput(), lastOut = pair.getOutputFilter().getLastOutput();
    // If the output were still 0 here, finding 0 after the reset would prove nothing.
    EXPECT_NE(lastOut, 0.0);

    // Reset returns to the idle state...
    pair.resetMemory();
    EXPECT_EQ(pair.getOutputFilter().getLastInput(), idleDifference);
    EXPECT_EQ(pair.getOutputFilter().getLastOutput(), 0.0);
    // The new input equals the restored last input and the last output is 0, so the filter sees no
    // change and gives exactly 0.
    EXPECT_EQ(pair.process(-36.0, -36.0), 0.0);

    // ... or to the state stored as default.
    for (int i = 0; i < 50; ++i)
        pair.process(-20.0, -50.0);
    pair.setCurrentStateAsDefault();
    // One more sample at other drives moves the filter off the stored state, so that the reset has
    // something to undo.
    pair.process(-60.0, -10.0);
    pair.resetMemory();
    EXPECT_EQ(pair.getOutputFilter().getLastInput(), lastIn);
    EXPECT_EQ(pair.getOutputFilter().getLastOutput(), lastOut);

    // The pair is shared: other tests compare it with filters running at 44100 Hz, and the default
    // stored above must give way to the idle state.
    pair.setSampleRate(44100.0);
    pair.setIdleState(-36.0, -36.0);
}

TEST(PushPullPair, NanDriveStaysUntilReset)
{
    PushPullPentodeCoupledStages& pair = pairs().mismatched;
    pair.setIdleState(-36.0, -36.0);
    pair.resetMemory();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN enters the filter's memory, so the next output is NaN as well although both drives
    // are finite again. Only restoring the stored finite state ends it.
    EXPECT_TRUE(std::isnan(pair.process(nan, -36.0)));
    EXPECT_TRUE(std::isnan(pair.process(-36.0, -36.0)));
    EXPECT_TRUE(std::isnan(pair.process(-36.0, nan)));
    pair.resetMemory();
    EXPECT_EQ(pair.process(-36.0, -36.0), 0.0);
    EXPECT_TRUE(std::isfinite(pair.process(-30.0, -40.0)));
}

TEST(PushPullPair, PairWithoutSweepHasNoCurvesUntilLoaded)
{
    const Pairs& swept = pairs();
    // Built from the same dual model as the swept pair, so idle points and outputs can be compared
    // for exact equality.
    PushPullPentodeCoupledStages pair(swept.mismatchedModel, {powerStage, powerStage}, 44100.0, false);
    EXPECT_FALSE(pair.hasPlateVoltageCurves());
    EXPECT_EQ(pair.getPushStage().getScreenCurrentCurve(), nullptr);
    // Its tubes sit at the same idle points as the swept ones.
    EXPECT_EQ(pair.getPushStage().getIdleStatus().Vp, swept.mismatched.getPushStage().getIdleStatus().Vp);
    EXPECT_EQ(pair.getPushStage().getOutputFilter().getLastInput(), pair.getPushStage().getIdleStatus().Vp);
    EXPECT_EQ(pair.getPullStage().getOutputFilter().getLastInput(), pair.getPullStage().getIdleStatus().Vp);

    // Loading the swept points gives the swept pair's output, sample for sample.
    for (const bool pushSide : {true, false})
    {
        const auto& from = pushSide ? swept.mismatched.getPushStage() : swept.mismatched.getPullStage();
        auto& to = pushSide ? pair.getPushStage() : pair.getPullStage();
        // Only the plate curves are copied. The pair's output is formed from the two plate
        // voltages, so the screen and grid curves can stay absent for this comparison.
        const auto* c = from.getPlateVoltageCurve();
        std::vector<double> x, y;
        for (int i = 0; i < c->getCount(); ++i)
        {
            x.push_back(c->getX(i));
            y.push_back(c->getY(i));
        }
        to.initPlateVoltageInterpolator(x.data(), y.data(), static_cast<int>(x.size()));
    }
    ASSERT_TRUE(pair.hasPlateVoltageCurves());
    PushPullPentodeCoupledStages& reference = pairs().mismatched;
    pair.setIdleState(-36.0, -36.0);
    reference.setIdleState(-36.0, -36.0);
    reference.resetMemory();
    for (const double x : sine(2000, 60.0, 150.0, 44100.0))
        ASSERT_EQ(pair.process(-36.0 + x, -36.0 - 1.06 * x), reference.process(-36.0 + x, -36.0 - 1.06 * x));
}

} // namespace
