// Compressor pedal: its parameter table and the defaults the construction's program reload puts
// into the core, ratio 1 as pure make-up gain, ratio 4 settling at a quarter dB per dB above the
// threshold, the make-up gain at its ends, the highest threshold leaving a guitar signal alone,
// the on/off switch, and settings that change without resetting the envelope.

#include "models/dynamics/SimpleCompressor.h"
#include "models/tests/AmplifierTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace Tavrel;
using P = SimpleCompressor::Parameters;
using Mode = AudioProcessor::ProcessingMode;

double dB(double x)
{
    return 20.0 * std::log10(std::fabs(x));
}

std::vector<double> run(SimpleCompressor& pedal, std::vector<double> x)
{
    pedal.processMono(x.data(), x.data(), static_cast<int>(x.size()));
    return x;
}

/** n samples of magnitude a with alternating sign: a steady key for the level detector. */
std::vector<double> steady(double a, std::size_t n)
{
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = (i & 1) ? -a : a;
    return x;
}

TEST(SimpleCompressor, ParameterTableAndTheDefaultsTheReloadApplies)
{
    SimpleCompressor pedal("Comp", 44100.0f);
    EXPECT_EQ(pedal.getNumInputChannels(), 1);
    EXPECT_EQ(pedal.getNumOutputChannels(), 1);
    ASSERT_EQ(pedal.getNumParameters(), 6);
    struct Row
    {
        char const* name;
        float minimum, maximum, normalisedDefault, physical;
    };
    Row const rows[] = {
        {"Status", 0.0f, 1.0f, 1.0f, 1.0f},       {"Threshold", -24.0f, 6.0f, 1.0f, 6.0f},
        {"Ratio", 1.0f, 4.0f, 0.5f, 2.5f},        {"Attack", 1.0f, 20.0f, 1.0f, 20.0f},
        {"Release", 50.0f, 500.0f, 1.0f, 500.0f}, {"Makeup Gain", -18.0f, 18.0f, 0.5f, 0.0f},
    };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_TRUE(pedal.getParameterName(i).equals(rows[i].name));
        EXPECT_EQ(pedal.getParameterRange(i).min, rows[i].minimum);
        EXPECT_EQ(pedal.getParameterRange(i).max, rows[i].maximum);
        EXPECT_EQ(pedal.getParameterRange(i).scaleType, ScaleType::Linear);
        EXPECT_EQ(pedal.getParameterDefaultValue(i), rows[i].normalisedDefault);
        EXPECT_EQ(pedal.getParameterValueInRange(i), rows[i].physical);
    }
    EXPECT_EQ(pedal.getProcessingMode(), Mode::Normal);

    Compressor<double> const& core = pedal.getCompressor();
    EXPECT_EQ(core.getThreshold(), 6.0);
    EXPECT_EQ(core.getRatio(), static_cast<double>(1.0f / 2.5f));
    EXPECT_EQ(core.getAttack(), 20.0);
    EXPECT_EQ(core.getRelease(), 500.0);
    EXPECT_EQ(pedal.getMakeupGain(), 1.0);
    EXPECT_EQ(core.getCurrentGainReductionFactor(), 1.0);

    // Moved away and reloaded from the prototype, the pedal runs on the defaults again: its output
    // equals that of a core set up by hand with them.
    for (int i = 1; i < 6; ++i)
        pedal.setParameterValue(i, 0.1f);
    run(pedal, steady(0.5, 256));
    pedal.resetToPrototypeProgram();
    pedal.resetMemory();
    Compressor<double> reference(6.0, 44100.0f, static_cast<double>(1.0f / 2.5f));
    reference.setAttackAndRelease(20.0, 500.0);
    std::vector<double> const x = AmplifierTestSignals::pluckedGuitar(44100.0, 0.5, 4.0);
    std::vector<double> const y = run(pedal, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], reference.process(x[i])) << i;
}

TEST(SimpleCompressor, RatioOneOnlyAppliesTheMakeupGain)
{
    std::vector<double> const x = AmplifierTestSignals::pluckedGuitar(48000.0, 0.5, 2.0);
    for (float makeup : {0.5f, 0.0f, 0.8f})
    {
        SimpleCompressor pedal("Comp", 48000.0f);
        pedal.setSampleRate(48000.0f);
        pedal.setParameterValue(P::Ratio, 0.0f);
        pedal.setParameterValue(P::Threshold, 0.0f); // −24 dB: the signal lies well above it
        pedal.setParameterValue(P::MakeupGain, makeup);
        std::vector<double> const y = run(pedal, x);
        EXPECT_EQ(pedal.getCompressor().getRatio(), 1.0);
        double const g = pedal.getMakeupGain();
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(y[i], x[i] * g) << makeup << " " << i;
        EXPECT_GT(pedal.getCompressor().getEnvelope(), 10.0) << "the envelope ran above the threshold";
    }
}

TEST(SimpleCompressor, RatioFourSettlesAtAQuarterDecibelPerDecibel)
{
    SimpleCompressor pedal("Comp", 44100.0f);
    pedal.setSampleRate(48000.0f);
    pedal.setParameterValue(P::Ratio, 1.0f);
    pedal.setParameterValue(P::Threshold, 0.0f); // −24 dB
    pedal.setParameterValue(P::Attack, 0.0f);    // 1 ms
    pedal.setParameterValue(P::Release, 0.0f);   // 50 ms
    EXPECT_EQ(pedal.getParameterValueInRange(P::Ratio), 4.0f);

    struct Level
    {
        double in, out;
    };
    std::vector<Level> levels;
    for (double inputDb : {-18.0, -12.0, -6.0, 0.0})
    {
        std::vector<double> const y = run(pedal, steady(std::pow(10.0, inputDb / 20.0), 48000));
        EXPECT_EQ(pedal.getCompressor().getRatio(), 0.25);
        levels.push_back({inputDb, dB(y.back())});
        EXPECT_NEAR(levels.back().out, -24.0 + 0.25 * (inputDb + 24.0), 1e-9) << inputDb;
    }
    for (std::size_t k = 1; k < levels.size(); ++k)
        EXPECT_NEAR((levels[k].out - levels[k - 1].out) / (levels[k].in - levels[k - 1].in), 0.25, 1e-9);
}

TEST(SimpleCompressor, MakeupGainEnds)
{
    struct Case
    {
        float normalised;
        double factor;
    };
    for (Case c : {Case{0.0f, 0.12589254117941673}, Case{1.0f, 7.9432823472428150}, Case{0.5f, 1.0}})
    {
        SimpleCompressor pedal("Comp", 44100.0f);
        pedal.setParameterValue(P::MakeupGain, c.normalised);
        float const v = pedal.getParameterValueInRange(P::MakeupGain);
        EXPECT_EQ(pedal.getMakeupGain(), static_cast<double>(std::pow(10.0f, v * 0.05f))) << c.normalised;
        EXPECT_NEAR(pedal.getMakeupGain(), c.factor, 1e-6) << c.normalised;

        // Applied after compression: default threshold 6 dB leaves a 0.5 signal uncompressed.
        std::vector<double> const x = steady(0.5, 64);
        std::vector<double> const y = run(pedal, x);
        EXPECT_EQ(y[63], x[63] * pedal.getMakeupGain());
    }
}

TEST(SimpleCompressor, HighestThresholdLeavesAGuitarSignalAlone)
{
    SimpleCompressor pedal("Comp", 44100.0f);
    pedal.setParameterValue(P::Ratio, 1.0f);
    std::vector<double> const x = AmplifierTestSignals::pluckedGuitar(44100.0, 1.0, 0.999);
    EXPECT_EQ(run(pedal, x), x);
    EXPECT_EQ(pedal.getCompressor().getEnvelope(), 0.0);
}

TEST(SimpleCompressor, StatusSwitchesAtOneHalf)
{
    SimpleCompressor pedal("Comp", 44100.0f);
    pedal.setParameterValue(P::MakeupGain, 1.0f);
    std::vector<double> const x = steady(0.25, 128);
    for (float status : {0.49f, 0.5f, 0.0f, 1.0f})
    {
        pedal.setParameterValue(P::Status, status);
        bool const on = status >= 0.5f;
        EXPECT_EQ(pedal.getProcessingMode(), on ? Mode::Normal : Mode::Bypass) << status;
        std::vector<double> const y = run(pedal, x);
        if (on)
            EXPECT_NEAR(y[0], x[0] * 7.943282, 1e-5) << status;
        else
            EXPECT_EQ(y, x) << status;
    }
}

TEST(SimpleCompressor, SettingsChangeWithoutResettingTheEnvelope)
{
    SimpleCompressor pedal("Comp", 44100.0f);
    pedal.setParameterValue(P::Threshold, 0.0f);
    pedal.setParameterValue(P::Attack, 0.0f);
    run(pedal, steady(1.0, 8000));
    double const envelope = pedal.getCompressor().getEnvelope();
    ASSERT_GT(envelope, 23.0);

    // A new ratio and threshold change the gain from the next sample on; the envelope carries on.
    pedal.setParameterValue(P::Ratio, 1.0f);
    pedal.setParameterValue(P::Threshold, 0.2f); // −18 dB
    std::vector<double> const y = run(pedal, {1.0});
    Compressor<double> const& core = pedal.getCompressor();
    double const expectedEnvelope = envelope + ((0.0 - core.getThreshold()) - envelope) * core.getReleaseCoefficient();
    EXPECT_NEAR(core.getEnvelope(), expectedEnvelope, 1e-12);
    EXPECT_NEAR(dB(y[0]), (0.25 - 1.0) * expectedEnvelope, 1e-9);

    // A memory reset relaxes the core; the make-up gain stays.
    pedal.setParameterValue(P::MakeupGain, 0.75f);
    run(pedal, {0.0});
    double const makeup = pedal.getMakeupGain();
    pedal.resetMemory();
    EXPECT_EQ(core.getEnvelope(), 0.0);
    EXPECT_EQ(core.getCurrentGainReductionFactor(), 1.0);
    EXPECT_EQ(pedal.getMakeupGain(), makeup);
}

} // namespace

namespace
{

TEST(SimpleCompressor, AWidenedThresholdRangeReachesTheCore)
{
    // The catalogue widens "Threshold" to −36 … 6 dB and sets it in dB; the core takes the value
    // the new range gives.
    SimpleCompressor pedal("Comp", 44100.0f);
    pedal.setParameterRange(P::Threshold, Range<float>(-36.0f, 6.0f));
    pedal.setParameterValueInRange(P::Threshold, -6.0f);
    pedal.setParameterValueInRange(P::Attack, 5.0f);
    pedal.setParameterValueInRange(P::Release, 175.0f);
    run(pedal, {0.0});
    Compressor<double> const& core = pedal.getCompressor();
    EXPECT_NEAR(core.getThreshold(), -6.0, 1e-5);
    EXPECT_EQ(core.getThreshold(), static_cast<double>(pedal.getParameterValueInRange(P::Threshold)));
    EXPECT_NEAR(core.getAttack(), 5.0, 1e-5);
    EXPECT_NEAR(core.getRelease(), 175.0, 1e-4);

    pedal.setParameterValue(P::Threshold, 0.0f);
    run(pedal, {0.0});
    EXPECT_EQ(core.getThreshold(), -36.0);
}

} // namespace
