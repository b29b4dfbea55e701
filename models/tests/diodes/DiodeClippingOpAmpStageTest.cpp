// Diode clipping op-amp stage: silence, small-signal gain against the circuit's analog response,
// limiting by the diodes, DC tracking, parameter changes mid-stream and recovery from non-finite
// input.

#include "models/diodes/DiodeClippingOpAmpStage.h"
#include "models/diodes/PedalDiodeModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{

using namespace Tavrel;

// Drives the op-amp stage sample by sample and holds it against circuit theory. At tiny amplitudes
// the measured gain, from runSine and amplitudeAt, must match the formula in
// expectedSmallSignalGain; at large ones the diodes must limit the difference between output and
// input. Other tests look at the stored state directly, to show that setters keep it and that a
// reset or non-finite input clears it. Each test makes its own stage, and consecutive runs on one
// stage continue from the state left behind.
constexpr double pi = 3.141592653589793;
constexpr double gainResistor = 51000.0, hpfResistor = 4700.0, hpfCapacitor = 47e-9, feedbackCapacitor = 51e-12;

const AntiparallelDiodesCurrentModel& pair()
{
    return TS7DiodeModels::shockleyModel;
}

DiodeClippingOpAmpStage makeStage(double sampleRate, double rf = gainResistor)
{
    return DiodeClippingOpAmpStage(pair(), rf, hpfResistor, hpfCapacitor, feedbackCapacitor, sampleRate);
}

// Compares all six values exactly with zero. A nearly settled stage does not count as cleared.
bool stateIsZero(const DiodeClippingOpAmpStage& stage)
{
    const auto& s = stage.getState();
    return s.vAPrevious == 0.0 && s.xPrevious == 0.0 && s.yPrevious == 0.0 && s.feedbackCurrent == 0.0
           && s.highPassCurrent == 0.0 && s.yBeforePrevious == 0.0;
}

// Small-signal gain of the circuit at a digital frequency: the trapezoidal companions make the
// stage the bilinear image of the analog circuit, so the digital response equals the analog one at
// the pre-warped frequency. The diode pair contributes its slope at 0 V, 2 (Is k + Gp).
double expectedSmallSignalGain(double frequency, double sampleRate, double rf)
{
    // The cast is unchecked, so pair() has to return a model with Shockley parameters. A different
    // kind of model there would make this read the wrong structure.
    const auto* p = static_cast<const ShockleyDiodeCurrentModelParameters*>(pair().getParameters());
    const double diodeConductance = 2.0 * (p->Is * p->k + p->Gp);
    // Pre-warped angular frequency. For 3000 Hz at 44100 Hz, 88200 × tan(0.2137) is about 19142
    // rad/s, which corresponds to 3047 Hz in the analog circuit.
    const double analog = 2.0 * sampleRate * std::tan(pi * frequency / sampleRate);
    const std::complex<double> s(0.0, analog);
    // Resistor, diodes and capacitor lie in parallel in the feedback path, so their admittances
    // add. The high-pass leg is in series, so its impedances add, and the gain is 1 + Zf/Zh.
    const std::complex<double> feedbackAdmittance = 1.0 / rf + diodeConductance + s * feedbackCapacitor;
    const std::complex<double> highPassImpedance = hpfResistor + 1.0 / (s * hpfCapacitor);
    return std::abs(1.0 + 1.0 / (feedbackAdmittance * highPassImpedance));
}

// Amplitude of the component at `frequency` in y[start..], by projection on a whole number of
// periods.
double amplitudeAt(const std::vector<double>& y, int start, double frequency, double sampleRate)
{
    // Whole periods keep the projection free of leakage from a cut-off cycle. 2205 samples of 3000
    // Hz at 44100 Hz are 150 periods. At least one period must remain after start, or count
    // becomes 0 and the final division fails.
    const int periods = static_cast<int>((y.size() - start) * frequency / sampleRate);
    const int count = static_cast<int>(std::lround(periods * sampleRate / frequency));
    double c = 0.0, s = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const double phase = 2.0 * pi * frequency * (start + n) / sampleRate;
        c += y[start + n] * std::cos(phase);
        s += y[start + n] * std::sin(phase);
    }
    // Over whole periods the products sum to amplitude × count / 2, hence the factor 2. Using both
    // sine and cosine makes the result independent of the phase shift through the stage.
    return 2.0 * std::sqrt(c * c + s * s) / count;
}

// offset is the index of the first sample. Passing the length of the previous run continues the
// sine without a phase jump.
std::vector<double> runSine(DiodeClippingOpAmpStage& stage, double amplitude, double frequency, double sampleRate,
                            int count, int offset = 0)
{
    std::vector<double> y(count);
    for (int n = 0; n < count; ++n)
        y[n] = stage.process(amplitude * std::sin(2.0 * pi * frequency * (offset + n) / sampleRate));
    return y;
}

TEST(DiodeClippingOpAmpStage, SilenceGivesExactlyZero)
{
    auto stage = makeStage(44100.0);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(stage.process(0.0), 0.0);
    EXPECT_TRUE(stateIsZero(stage));
}

TEST(DiodeClippingOpAmpStage, SmallSignalGainBetweenTheCornersFollowsTheCircuit)
{
    // High-pass corner 1/(2 pi Rh Ch) ~ 720 Hz, feedback corner 1/(2 pi Rf Cf) ~ 61 kHz.
    struct Case
    {
        double sampleRate, frequency, rf;
    };
    // With 151 kOhm the feedback corner falls to about 20.7 kHz, still well above the 2500 Hz
    // tested.
    const Case cases[] = {{44100.0, 3000.0, 51000.0},
                          {176400.0, 3000.0, 51000.0},
                          {176400.0, 2500.0, 151000.0},
                          {96000.0, 4000.0, 51000.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fs " << c.sampleRate << " f " << c.frequency << " Rf " << c.rf);
        auto stage = makeStage(c.sampleRate, c.rf);
        // Even a gain of 1 + 151000/4700 = 33 leaves only about 3.3 mV at the output, small enough
        // for the diodes to act as a constant conductance.
        constexpr double amplitude = 1e-4;
        const int count = static_cast<int>(c.sampleRate * 0.1);
        const auto y = runSine(stage, amplitude, c.frequency, c.sampleRate, count);
        // Measures the second half only. The 50 ms before it are far longer than the high-pass
        // time constant of 0.22 ms, so the start-up transient is gone.
        const double gain = amplitudeAt(y, count / 2, c.frequency, c.sampleRate) / amplitude;
        EXPECT_NEAR(gain, expectedSmallSignalGain(c.frequency, c.sampleRate, c.rf),
                    2e-3 * expectedSmallSignalGain(c.frequency, c.sampleRate, c.rf));
        // About 1 + Rf/Rh, lowered somewhat by the diodes' own small-signal conductance.
        EXPECT_NEAR(gain, 1.0 + c.rf / hpfResistor, 0.25 * (1.0 + c.rf / hpfResistor));
    }
}

TEST(DiodeClippingOpAmpStage, LargeInputStaysWithinAForwardVoltageOfTheInput)
{
    struct Case
    {
        double sampleRate, amplitude, rf;
    };
    const Case cases[] = {{44100.0, 1.0, 51000.0},
                          {44100.0, 1.0, 551000.0},
                          {176400.0, 3.0, 51000.0},
                          {176400.0, 3.0, 551000.0},
                          {176400.0, 0.3, 551000.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fs " << c.sampleRate << " amplitude " << c.amplitude << " Rf " << c.rf);
        auto stage = makeStage(c.sampleRate, c.rf);
        double largestExcursion = 0.0, largestOutput = 0.0;
        for (int n = 0; n < static_cast<int>(c.sampleRate * 0.05); ++n)
        {
            const double x = c.amplitude * std::sin(2.0 * pi * 1000.0 * n / c.sampleRate);
            const double y = stage.process(x);
            ASSERT_TRUE(std::isfinite(y));
            largestExcursion = std::max(largestExcursion, std::fabs(y - x));
            largestOutput = std::max(largestOutput, std::fabs(y));
        }
        // The gain alone would take the output far beyond; the diodes hold y - x to about their
        // forward voltage.
        EXPECT_LT(largestExcursion, 0.65);
        // The lower bound shows that the input really drives the diodes into conduction. Without
        // it, a stage that merely passed its input on would satisfy the upper limit.
        EXPECT_GT(largestExcursion, 0.3);
        EXPECT_LT(largestOutput, c.amplitude + 0.65);
    }
}

TEST(DiodeClippingOpAmpStage, SettledDcInputComesOutUnchanged)
{
    // The high-pass capacitor blocks DC, so no steady current flows through the feedback path and
    // the gain settles to 1. 8820 samples, or 0.2 s, leave time for that.
    for (double dc : {0.5, -1.2, 4.5})
    {
        auto stage = makeStage(44100.0);
        double y = 0.0;
        for (int n = 0; n < 44100 / 5; ++n)
            y = stage.process(dc);
        EXPECT_NEAR(y, dc, 1e-6) << dc;
    }
}

TEST(DiodeClippingOpAmpStage, GainResistorChangeMidStreamKeepsTheStateAndChangesTheGain)
{
    constexpr double fs = 176400.0, f = 3000.0, amplitude = 1e-4;
    auto stage = makeStage(fs);
    const int count = static_cast<int>(fs * 0.05);
    const auto before = runSine(stage, amplitude, f, fs, count);
    // Taken as a copy, so that it keeps the values from before the setter call, while the
    // reference below reads the stage after it.
    const auto state = stage.getState();

    stage.setGainResistor(551000.0);
    const auto& after = stage.getState();
    EXPECT_EQ(after.yPrevious, state.yPrevious);
    EXPECT_EQ(after.yBeforePrevious, state.yBeforePrevious);
    EXPECT_EQ(after.feedbackCurrent, state.feedbackCurrent);
    EXPECT_EQ(after.highPassCurrent, state.highPassCurrent);
    EXPECT_EQ(after.vAPrevious, state.vAPrevious);
    EXPECT_EQ(after.xPrevious, state.xPrevious);

    // Starts at sample index count, so the sine goes on in phase and the only change the stage
    // sees is the resistor.
    const auto following = runSine(stage, amplitude, f, fs, count, count);
    for (double y : following)
        ASSERT_TRUE(std::isfinite(y));
    // The first sample after the change continues from the old state: no jump back to 0.
    EXPECT_NEAR(following[0], before.back(), 50.0 * amplitude);
    const double oldGain = amplitudeAt(before, count / 2, f, fs) / amplitude;
    const double newGain = amplitudeAt(following, count / 2, f, fs) / amplitude;
    EXPECT_NEAR(oldGain, expectedSmallSignalGain(f, fs, 51000.0), 0.01 * oldGain);
    EXPECT_NEAR(newGain, expectedSmallSignalGain(f, fs, 551000.0), 0.01 * newGain);
    // The gain grows by less than the resistor ratio, since the diodes' conductance and the
    // capacitor, whose corner with 551 kOhm drops to about 5.7 kHz, also carry feedback current. A
    // factor of 3 is a loose lower bound.
    EXPECT_GT(newGain, 3.0 * oldGain);

    // The other setters keep the state as well.
    const auto kept = stage.getState();
    stage.setHPFRes(1000.0);
    stage.setHPFCap(470e-9);
    stage.setSampleRate(88200.0);
    EXPECT_EQ(stage.getState().yPrevious, kept.yPrevious);
    EXPECT_EQ(stage.getState().highPassCurrent, kept.highPassCurrent);
    EXPECT_TRUE(std::isfinite(stage.process(1e-3)));
}

TEST(DiodeClippingOpAmpStage, NonFiniteInputGivesZeroClearsTheStateAndRecovers)
{
    const double badInputs[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
    for (double bad : badInputs)
    {
        SCOPED_TRACE(bad);
        auto stage = makeStage(44100.0);
        // Fills the state first. On a new stage the check for a cleared state would pass without
        // any clearing.
        runSine(stage, 0.5, 440.0, 44100.0, 500);
        ASSERT_FALSE(stateIsZero(stage));

        EXPECT_EQ(stage.process(bad), 0.0);
        EXPECT_TRUE(stateIsZero(stage));

        // From the cleared state the stage behaves like a new one.
        auto fresh = makeStage(44100.0);
        for (int n = 0; n < 300; ++n)
        {
            const double x = 0.5 * std::sin(2.0 * pi * 440.0 * n / 44100.0);
            const double expected = fresh.process(x);
            // Equal states and inputs must give identical samples, so the comparison is exact. It
            // would also reveal leftovers that the six checked values do not show.
            ASSERT_EQ(stage.process(x), expected) << n;
        }
    }
}

TEST(DiodeClippingOpAmpStage, ResetMemoryReturnsToTheZeroState)
{
    auto stage = makeStage(48000.0);
    runSine(stage, 0.2, 1000.0, 48000.0, 200);
    ASSERT_FALSE(stateIsZero(stage));
    stage.resetMemory();
    EXPECT_TRUE(stateIsZero(stage));
    // Silence after the reset must give exactly 0, as it does on a new stage.
    EXPECT_EQ(stage.process(0.0), 0.0);
}

} // namespace
