// Noise gate processor: its parameter table and the defaults it runs on after construction, the
// on/off switch at 0.5, the threshold's edge (a magnitude at the threshold closes), the gain curve
// from a reset, rate changes, and time changes that continue from the current gain.

#include "models/dynamics/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace Tavrel;
using P = NoiseGate::Parameters;
using Mode = AudioProcessor::ProcessingMode;

double law(double fs, double ms)
{
    return 1.0 - std::exp(-1000.0 / (fs * ms));
}

std::vector<double> run(NoiseGate& gate, std::vector<double> x)
{
    gate.processMono(x.data(), x.data(), static_cast<int>(x.size()));
    return x;
}

TEST(NoiseGate, ParameterTableAndTheDefaultsItRunsOn)
{
    NoiseGate gate("Noise Gate", 44100.0f);
    EXPECT_EQ(gate.getNumInputChannels(), 1);
    EXPECT_EQ(gate.getNumOutputChannels(), 1);
    ASSERT_EQ(gate.getNumParameters(), 4);
    struct Row
    {
        char const* name;
        float minimum, maximum, normalisedDefault, physical;
    };
    Row const rows[] = {
        {"Status", 0.0f, 1.0f, 1.0f, 1.0f},
        {"Threshold", -90.0f, 0.0f, 0.4f, -54.0f},
        {"Attack", 0.01f, 50.0f, 0.1f, 5.009f},
        {"Decay", 1.0f, 200.0f, 0.25f, 50.75f},
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_TRUE(gate.getParameterName(i).equals(rows[i].name));
        EXPECT_EQ(gate.getParameterRange(i).min, rows[i].minimum);
        EXPECT_EQ(gate.getParameterRange(i).max, rows[i].maximum);
        EXPECT_EQ(gate.getParameterRange(i).scaleType, ScaleType::Linear);
        EXPECT_EQ(gate.getParameterDefaultValue(i), rows[i].normalisedDefault);
        EXPECT_EQ(gate.getParameterValue(i), rows[i].normalisedDefault);
        EXPECT_NEAR(gate.getParameterValueInRange(i), rows[i].physical, 1e-4);
    }
    EXPECT_EQ(gate.getProcessingMode(), Mode::Normal);

    // The core took every default at construction.
    Gate<double> const& core = gate.getGate();
    EXPECT_EQ(core.getThreshold(), static_cast<double>(gate.getParameterValueInRange(P::Threshold)));
    EXPECT_EQ(core.getAttack(), static_cast<double>(gate.getParameterValueInRange(P::Attack)));
    EXPECT_EQ(core.getRelease(), static_cast<double>(gate.getParameterValueInRange(P::Decay)));
    EXPECT_EQ(core.getAttackCoefficient(), law(44100.0, core.getAttack()));

    // And runs on them: the same output as a core set up by hand.
    Gate<double> reference(-54.0);
    reference.setThreshold(core.getThreshold());
    reference.setAttackAndRelease(core.getAttack(), core.getRelease());
    std::vector<double> x(3000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = (i < 1500 ? 0.2 : 0.0005) * std::sin(0.02 * static_cast<double>(i));
    std::vector<double> const y = run(gate, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], reference.process(x[i])) << i;
}

TEST(NoiseGate, StatusSwitchesAtOneHalf)
{
    NoiseGate gate("Noise Gate", 44100.0f);
    gate.setParameterValue(P::Threshold, 1.0f); // 0 dB: everything below full scale is gated
    std::vector<double> const x(256, 0.5);

    struct Case
    {
        float status;
        Mode::Value mode;
    };
    for (Case c :
         {Case{0.49f, Mode::Bypass}, Case{0.5f, Mode::Normal}, Case{0.0f, Mode::Bypass}, Case{1.0f, Mode::Normal}})
    {
        gate.setParameterValue(P::Status, c.status);
        EXPECT_EQ(gate.getProcessingMode(), c.mode) << c.status;
        gate.resetMemory();
        std::vector<double> const y = run(gate, x);
        if (c.mode == Mode::Bypass)
            EXPECT_EQ(y, x) << c.status;
        else
            EXPECT_EQ(y, std::vector<double>(256, 0.0)) << c.status;
    }
}

TEST(NoiseGate, LowestThresholdOpensOnAnythingButSilenceAndAMagnitudeAtTheThresholdCloses)
{
    NoiseGate gate("Noise Gate", 44100.0f);
    gate.setParameterValue(P::Threshold, 0.0f);
    std::vector<double> silence(64, 0.0);
    run(gate, silence);
    double const t = gate.getGate().getLinearThreshold();
    EXPECT_NEAR(t, 3.1622776601683795e-05, 1e-19);

    // Just above the threshold the gain opens with the attack coefficient.
    double const c = gate.getGate().getAttackCoefficient();
    double const above = std::nextafter(t, 1.0);
    std::vector<double> y = run(gate, std::vector<double>(4, above));
    EXPECT_EQ(y[0], above * c);
    EXPECT_GT(y[3], y[2]);

    // At the threshold (of either sign) it closes.
    double const gain = gate.getGate().getCurrentGain();
    y = run(gate, {t, -t});
    double const r = gate.getGate().getReleaseCoefficient();
    EXPECT_EQ(gate.getGate().getCurrentGain(), (gain - gain * r) - (gain - gain * r) * r);
    EXPECT_LT(y[1], 0.0);

    // Digital silence closes it down to nothing.
    for (int i = 0; i < 100; ++i)
        run(gate, std::vector<double>(512, 0.0));
    EXPECT_LT(gate.getGate().getCurrentGain(), 1e-10);
}

TEST(NoiseGate, GainFromAResetFollowsTheAttackCurve)
{
    NoiseGate gate("Noise Gate", 48000.0f);
    gate.setParameterValue(P::Attack, 0.5f);
    gate.setParameterValue(P::Threshold, 0.5f); // −45 dB
    run(gate, std::vector<double>(16, 1.0));
    gate.resetMemory();

    double const c = law(48000.0, static_cast<double>(gate.getParameterValueInRange(P::Attack)));
    std::vector<double> const y = run(gate, std::vector<double>(480, 1.0));
    EXPECT_EQ(y[0], c);
    for (int k = 1; k <= 480; ++k)
        ASSERT_NEAR(y[static_cast<std::size_t>(k - 1)], 1.0 - std::pow(1.0 - c, k), 1e-13) << k;
}

TEST(NoiseGate, RunsAtTheRateItIsGiven)
{
    // Built at a rate, the core runs at it (not at 44100 Hz) even though no rate change follows.
    NoiseGate built("Noise Gate", 48000.0f);
    built.setSampleRate(48000.0f);
    EXPECT_EQ(built.getGate().getSampleRate(), 48000.0f);
    EXPECT_EQ(built.getGate().getAttackCoefficient(), law(48000.0, built.getGate().getAttack()));

    // A rate change keeps the times and rescales the coefficients.
    NoiseGate gate("Noise Gate", 44100.0f);
    double const attack = gate.getGate().getAttack(), decay = gate.getGate().getRelease();
    gate.setSampleRate(96000.0f);
    EXPECT_EQ(gate.getGate().getAttack(), attack);
    EXPECT_EQ(gate.getGate().getRelease(), decay);
    EXPECT_EQ(gate.getGate().getAttackCoefficient(), law(96000.0, attack));
    EXPECT_EQ(gate.getGate().getReleaseCoefficient(), law(96000.0, decay));
}

TEST(NoiseGate, DecayChangeWhileClosingContinuesFromTheCurrentGain)
{
    NoiseGate gate("Noise Gate", 44100.0f);
    run(gate, std::vector<double>(4096, 0.5));
    run(gate, std::vector<double>(64, 0.0));
    double const before = gate.getGate().getCurrentGain();
    ASSERT_GT(before, 0.1);

    gate.setParameterValue(P::Decay, 0.0f); // 1 ms
    std::vector<double> const y = run(gate, std::vector<double>(2, 1e-6));
    double const r = law(44100.0, 1.0);
    EXPECT_EQ(y[0], (before - before * r) * 1e-6);

    // A block of no samples changes nothing.
    double const gain = gate.getGate().getCurrentGain();
    double sample = 0.25;
    gate.processMono(&sample, &sample, 0);
    EXPECT_EQ(sample, 0.25);
    EXPECT_EQ(gate.getGate().getCurrentGain(), gain);
}

} // namespace
