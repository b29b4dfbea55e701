// Under test: Compressor and Gate.
// Dynamics cores: the attack/release coefficients, the gate's smoothed open/closed gain (its
// opening curve, the threshold being exclusive, exact silence while closed), the compressor's
// static curve (identity at slope 1, the slope above the threshold once settled, limiting at
// slope 0), its release on silence, which forms track the gain reduction, and recovery from
// non-finite keys.

#include "models/dynamics/Compressor.h"
#include "models/dynamics/Gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace Tavrel;

constexpr double attack44k = 0.002265004693079553;    // 10 ms at 44100 Hz
constexpr double release44k = 0.00022673166210529505; // 100 ms at 44100 Hz

double law(double fs, double ms)
{
    return 1.0 - std::exp(-1000.0 / (fs * ms));
}

double dB(double x)
{
    return 20.0 * std::log10(std::fabs(x));
}

/** Runs n samples of constant magnitude a (alternating sign) through the compressor and returns
    the last output. */
double settle(Compressor<double>& c, double a, int n)
{
    double y = 0.0;
    for (int i = 0; i < n; ++i)
        y = c.process((i & 1) ? -a : a);
    return y;
}

TEST(DynamicsCores, CoefficientsFollowTheTimesAndTheRate)
{
    Gate<double> gate(0.0);
    Compressor<double> compressor(-20.0);
    for (BaseDynamicProcessor<double>* core :
         {static_cast<BaseDynamicProcessor<double>*>(&gate), static_cast<BaseDynamicProcessor<double>*>(&compressor)})
    {
        EXPECT_DOUBLE_EQ(core->getAttackCoefficient(), attack44k);
        EXPECT_DOUBLE_EQ(core->getReleaseCoefficient(), release44k);
        EXPECT_EQ(core->getAttack(), 10.0);
        EXPECT_EQ(core->getRelease(), 100.0);

        core->setAttackAndRelease(2.5, 500.0);
        EXPECT_EQ(core->getAttackCoefficient(), law(44100.0, 2.5));
        EXPECT_EQ(core->getReleaseCoefficient(), law(44100.0, 500.0));

        // A rate change keeps the times and rescales both coefficients; later time changes use the
        // new rate.
        core->setSampleRate(96000.0f);
        EXPECT_EQ(core->getAttack(), 2.5);
        EXPECT_EQ(core->getAttackCoefficient(), law(96000.0, 2.5));
        EXPECT_EQ(core->getReleaseCoefficient(), law(96000.0, 500.0));
        core->setRelease(50.0);
        EXPECT_EQ(core->getReleaseCoefficient(), law(96000.0, 50.0));

        // A zero time gives coefficient 1: the smoother copies its input.
        core->setAttack(0.0);
        EXPECT_EQ(core->getAttackCoefficient(), 1.0);
        core->resetMemory();
        EXPECT_EQ(core->BaseDynamicProcessor<double>::process(0.75), 0.75);
    }

    Gate<double> built(0.0, 48000.0f);
    EXPECT_EQ(built.getAttackCoefficient(), law(48000.0, 10.0));
}

TEST(DynamicsCores, SetThresholdKeepsDecibelsAndLinearSideBySide)
{
    Gate<double> gate(0.0);
    EXPECT_EQ(gate.getLinearThreshold(), 1.0);
    struct Case
    {
        double dB, linear;
    };
    for (Case c : {Case{-90.0, 3.1622776601683795e-05}, Case{-54.0, 0.0019952623149688794},
                   Case{6.0, 1.9952623149688795}, Case{-20.0, 0.1}})
    {
        gate.setThreshold(c.dB);
        EXPECT_EQ(gate.getThreshold(), c.dB);
        EXPECT_NEAR(gate.getLinearThreshold(), c.linear, c.linear * 1e-15);
    }
}

TEST(DynamicsCores, AttackReleaseSmootherPicksTheCoefficientByDirection)
{
    BaseDynamicProcessor<double> smoother(0.0);
    EXPECT_DOUBLE_EQ(smoother.process(1.0), attack44k);
    double const up = smoother.getEnvelope();
    // Falling: release coefficient. Equal: release too, and nothing changes.
    EXPECT_EQ(smoother.process(0.0), up - up * smoother.getReleaseCoefficient());
    double const e = smoother.getEnvelope();
    EXPECT_EQ(smoother.process(e), e);
    // No rectification: a negative level pulls the envelope below zero (with the release coefficient).
    smoother.resetMemory();
    EXPECT_EQ(smoother.process(-1.0), -smoother.getReleaseCoefficient());
}

TEST(Gate, GainsFollowTheAttackCoefficientFromReset)
{
    Gate<double> gate(-40.0);
    gate.resetMemory();
    double const c = gate.getAttackCoefficient();
    ASSERT_DOUBLE_EQ(c, attack44k);

    // The key lies above the threshold; the gain opens as 1 − (1 − c)^k.
    EXPECT_EQ(gate.process(0.5, 2.0), 2.0 * c);
    EXPECT_EQ(gate.getCurrentGain(), c);
    EXPECT_NEAR(gate.process(0.5, 1.0), 1.0 - (1.0 - c) * (1.0 - c), 1e-16);
    for (int k = 3; k <= 2000; ++k)
    {
        double const gain = gate.process(0.5, 1.0);
        ASSERT_NEAR(gain, 1.0 - std::pow(1.0 - c, k), 1e-13) << k;
        ASSERT_EQ(gain, gate.getCurrentGain());
    }
    // The same curve over a block, keyed on the signal itself.
    Gate<double> block(-40.0);
    std::vector<double> in(64, -0.25), out(64);
    block.process(in.data(), out.data(), 64);
    EXPECT_EQ(out[0], -0.25 * c);
    EXPECT_NEAR(out[63], -0.25 * (1.0 - std::pow(1.0 - c, 64)), 1e-15);
}

TEST(Gate, AKeyAtTheThresholdCloses)
{
    Gate<double> gate(-30.0);
    double const t = gate.getLinearThreshold();
    for (int i = 0; i < 10000; ++i)
        gate.process(1.0);
    double previous = gate.getCurrentGain();
    ASSERT_GT(previous, 0.99);

    // Exactly at the threshold, of either sign: closing with the release coefficient.
    double const r = gate.getReleaseCoefficient();
    for (double key : {t, -t, t, -t})
    {
        double const gain = gate.process(key, 1.0);
        EXPECT_EQ(gain, previous - previous * r);
        previous = gain;
    }
    // Just above it opens again.
    EXPECT_GT(gate.process(std::nextafter(t, 1.0), 1.0), previous);
}

TEST(Gate, BelowTheThresholdFromResetTheOutputIsExactlyZero)
{
    Gate<double> gate(-60.0);
    for (int i = 0; i < 100; ++i)
        gate.process(1.0);
    gate.resetMemory();
    // The gain of the last sample stays until the next one.
    EXPECT_GT(gate.getCurrentGain(), 0.0);
    EXPECT_EQ(gate.getEnvelope(), 0.0);

    double const quiet = gate.getLinearThreshold() * 0.999;
    for (int i = 0; i < 1000; ++i)
    {
        double const x = (i & 1) ? -quiet : quiet;
        ASSERT_EQ(gate.process(x), 0.0);
        // A loud signal keyed by a quiet side-chain stays silent as well.
        ASSERT_EQ(gate.process(x, 5.0), 0.0);
    }
    EXPECT_EQ(gate.getCurrentGain(), 0.0);
}

TEST(Gate, ReleaseChangeWhileClosingActsFromTheNextSampleWithoutAJump)
{
    Gate<double> gate(-30.0);
    for (int i = 0; i < 5000; ++i)
        gate.process(1.0);
    for (int i = 0; i < 100; ++i)
        gate.process(0.0, 1.0);
    double const before = gate.getCurrentGain();
    gate.setRelease(5.0);
    EXPECT_EQ(gate.getCurrentGain(), before);
    double const after = gate.process(0.0, 1.0);
    EXPECT_EQ(after, before - before * law(44100.0, 5.0));
}

TEST(Compressor, SlopeOneIsTheIdentityWhateverTheThreshold)
{
    for (double threshold : {-80.0, -24.0, 0.0, 6.0})
    {
        Compressor<double> c(threshold, 44100.0f, 1.0);
        c.setAttack(1.0);
        double phase = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            double const x = 3.0 * std::sin(phase) * std::exp(-i / 8000.0);
            phase += 0.031;
            ASSERT_EQ(c.process(x), x) << threshold << " " << i;
        }
        EXPECT_GT(c.getEnvelope(), 0.0) << "the envelope ran above the threshold";
    }
}

TEST(Compressor, SettledOutputRisesByTheSlopeAboveTheThreshold)
{
    struct Case
    {
        double threshold, slope, inputDb;
    };
    Case const cases[] = {
        {-24.0, 0.25, -12.0}, {-24.0, 0.25, -6.0}, {-24.0, 0.25, 0.0}, {-6.0, 0.4, 0.0},
        {-40.0, 0.5, -10.0},  {-20.0, 0.0, -3.0},  {-20.0, 0.0, 6.0},
    };
    for (Case const& k : cases)
    {
        Compressor<double> c(k.threshold, 48000.0f, k.slope);
        c.setAttack(1.0);
        double const y = settle(c, std::pow(10.0, k.inputDb / 20.0), 48000);
        double const expected = k.threshold + k.slope * (k.inputDb - k.threshold);
        EXPECT_NEAR(dB(y), expected, 1e-9) << k.threshold << " " << k.slope << " " << k.inputDb;
        EXPECT_NEAR(c.getEnvelope(), k.inputDb - k.threshold, 1e-9);
    }

    // Below the threshold nothing changes at all.
    Compressor<double> below(-24.0, 48000.0f, 0.25);
    EXPECT_EQ(settle(below, 0.01, 1000), -0.01);
    EXPECT_EQ(below.getEnvelope(), 0.0);
    EXPECT_EQ(below.getCurrentGainReductionFactor(), 1.0);
}

TEST(Compressor, SilenceReleasesTheEnvelopeAndNeverRaisesIt)
{
    Compressor<double> c(-30.0, 44100.0f, 0.25);
    EXPECT_EQ(c.process(0.0), 0.0);
    EXPECT_EQ(c.getEnvelope(), 0.0);
    EXPECT_EQ(c.getCurrentGainReductionFactor(), 1.0);

    settle(c, 1.0, 20000);
    double e = c.getEnvelope();
    ASSERT_GT(e, 29.0);
    double const r = c.getReleaseCoefficient();
    double previousGain = c.getCurrentGainReductionFactor();
    for (int i = 0; i < 40000; ++i)
    {
        ASSERT_EQ(c.process(0.0), 0.0);
        double const expected = e + (0.0 - e) * r;
        ASSERT_EQ(c.getEnvelope(), expected);
        e = expected;
        ASSERT_GE(e, 0.0);
        ASSERT_GE(c.getCurrentGainReductionFactor(), previousGain);
        previousGain = c.getCurrentGainReductionFactor();
    }
    EXPECT_GT(previousGain, 0.999);
    EXPECT_LT(previousGain, 1.0);
}

TEST(Compressor, TrackingFormsUpdateTheGainReductionFactorInternalDoesNot)
{
    Compressor<double> c(-20.0, 44100.0f, 0.25);
    settle(c, 1.0, 5000);
    double const tracked = c.getCurrentGainReductionFactor();
    ASSERT_LT(tracked, 0.5);

    double g = -1.0;
    double const y = c.processInternal(1.0, 0.5, g);
    EXPECT_EQ(y, 0.5 * g);
    EXPECT_LT(g, 1.0);
    EXPECT_EQ(c.getCurrentGainReductionFactor(), tracked);

    double g2 = -1.0;
    c.processAndTrackGainReduction(1.0, g2);
    EXPECT_EQ(c.getCurrentGainReductionFactor(), g2);
    double g3 = -1.0;
    c.processAndTrackGainReduction(0.001, 1.0, g3);
    EXPECT_EQ(c.getCurrentGainReductionFactor(), g3);

    c.resetMemory();
    EXPECT_EQ(c.getCurrentGainReductionFactor(), 1.0);
    EXPECT_EQ(c.getEnvelope(), 0.0);
}

TEST(Compressor, BlockAndSideChainFormsMatchTheSingleSampleSteps)
{
    int const n = 3000;
    std::vector<double> key(n), in(n);
    for (int i = 0; i < n; ++i)
    {
        key[i] = 2.0 * std::sin(i * 0.01) * (i < n / 2 ? 1.0 : 0.01);
        in[i] = 0.3 * std::cos(i * 0.07);
    }
    Compressor<double> single(-12.0, 44100.0f, 0.25), block(-12.0, 44100.0f, 0.25), keyed(-12.0, 44100.0f, 0.25),
        trackedBlock(-12.0, 44100.0f, 0.25), trackedKeyed(-12.0, 44100.0f, 0.25);
    std::vector<double> out(n), outKeyed(n), outTracked(n), gains(n), outTrackedKeyed(n), gainsKeyed(n);
    block.process(key.data(), out.data(), n);
    keyed.process(key.data(), in.data(), outKeyed.data(), n);
    trackedBlock.processAndTrackGainReduction(key.data(), outTracked.data(), gains.data(), n);
    trackedKeyed.processAndTrackGainReduction(key.data(), in.data(), outTrackedKeyed.data(), gainsKeyed.data(), n);

    Compressor<double> sideChain(-12.0, 44100.0f, 0.25);
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ(out[i], single.process(key[i]));
        ASSERT_EQ(outTracked[i], out[i]);
        ASSERT_EQ(gains[i], single.getCurrentGainReductionFactor());
        ASSERT_EQ(outKeyed[i], sideChain.process(key[i], in[i]));
        ASSERT_EQ(outTrackedKeyed[i], outKeyed[i]);
        ASSERT_EQ(gainsKeyed[i], sideChain.getCurrentGainReductionFactor());
    }
    // A block of zero or fewer samples changes nothing.
    double const e = block.getEnvelope();
    block.process(key.data(), out.data(), 0);
    block.process(key.data(), in.data(), out.data(), -3);
    EXPECT_EQ(block.getEnvelope(), e);
}

/** A compressor whose signal step doubles its input: the block forms must go through it. */
struct DoublingCompressor : Compressor<double>
{
    using Compressor::Compressor;
    using Compressor::process;
    double process(double key, double x) override { return Compressor::process(key, 2.0 * x); }
};

struct InvertingGate : Gate<double>
{
    using Gate::Gate;
    using Gate::process;
    double process(double x) override { return -Gate::process(x); }
};

TEST(DynamicsCores, BlockFormsGoThroughTheVirtualSingleSampleStep)
{
    std::vector<double> in(16, 0.001), out(16);
    DoublingCompressor c(0.0);
    c.process(in.data(), out.data(), 16);
    EXPECT_EQ(out[15], 0.002);
    InvertingGate g(-90.0);
    g.process(in.data(), out.data(), 16);
    EXPECT_LT(out[15], 0.0);
}

TEST(DynamicsCores, NonFiniteKeysRecoverAfterReset)
{
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();

    // A key that is not a number gives no overshoot: the envelope stays finite.
    Compressor<double> c(-20.0, 44100.0f, 0.25);
    settle(c, 1.0, 2000);
    double const e = c.getEnvelope();
    c.process(nan, 0.5);
    EXPECT_TRUE(std::isfinite(c.getEnvelope()));
    EXPECT_LE(c.getEnvelope(), e);

    // An infinite key makes that output non-finite (the owner then resets every memory) and leaves
    // the envelope unusable until the reset; after it the core matches a fresh one.
    EXPECT_FALSE(std::isfinite(c.process(inf)));
    EXPECT_FALSE(std::isfinite(c.getEnvelope()));
    c.resetMemory();
    Compressor<double> fresh(-20.0, 44100.0f, 0.25);
    for (int i = 0; i < 500; ++i)
    {
        double const x = std::sin(i * 0.05);
        ASSERT_EQ(c.process(x), fresh.process(x));
    }

    // The gate's gain stays within 0 … 1 whatever the key.
    Gate<double> gate(-40.0), freshGate(-40.0);
    for (double key : {nan, inf, -inf, nan})
    {
        gate.process(key, 1.0);
        EXPECT_GE(gate.getCurrentGain(), 0.0);
        EXPECT_LE(gate.getCurrentGain(), 1.0);
    }
    gate.resetMemory();
    for (int i = 0; i < 500; ++i)
    {
        double const x = 0.1 * std::sin(i * 0.05);
        ASSERT_EQ(gate.process(x), freshGate.process(x));
    }
}

} // namespace
