// TS7 circuit stages on their own: the buffers' rest points, their small-signal gains against the
// emitter-follower model, failure recovery, and the tone and level network's digital response
// against the network's analog transfer function.

#include "models/pedals/TS7Stages.h"
#include "models/tests/pedals/PedalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{

using namespace Tavrel;
using cd = std::complex<double>;
using PedalTest::decibels;
using PedalTest::digitalResponse;
using PedalTest::limited;
using PedalTest::toneLevelResponse;

constexpr double pi = 3.141592653589793;

// Amplitude of the component at `frequency` in y[start..], over a whole number of periods.
double amplitudeAt(const std::vector<double>& y, int start, double frequency, double rate)
{
    // Whole periods make a constant offset and the other harmonics cancel. With 52920 samples,
    // start 26460, 1000 Hz and 176400 Hz this gives 150 periods and a count of 26460. The range
    // after start must hold at least one period, or count is 0 and the result is 0/0.
    const int periods = static_cast<int>((y.size() - start) * frequency / rate);
    const int count = static_cast<int>(std::lround(periods * rate / frequency));
    double c = 0.0, s = 0.0;
    for (int n = 0; n < count; ++n)
    {
        // The phase counts from the start of y, but the result doesn't depend on it, because the
        // cosine and sine sums are combined as a magnitude.
        const double phase = 2.0 * pi * frequency * (start + n) / rate;
        c += y[start + n] * std::cos(phase);
        s += y[start + n] * std::sin(phase);
    }
    // A sine of amplitude A correlates to A·count/2, hence the factor 2/count.
    return 2.0 * std::sqrt(c * c + s * s) / count;
}

// Small-signal emitter resistance of the transistor at the quiescent point.
double dynamicEmitterResistance()
{
    const double ve = TS7Transistor::quiescentEmitterVoltage();
    // At rest the transistor carries the same current as the emitter resistor, so Ohm's law gives
    // it without evaluating the exponential.
    const double current = ve / TS7Transistor::emitterResistor;
    // The current law I = Is·(exp(v/Vt) − 1) has the slope (I + Is)/Vt, and the resistance is its
    // inverse.
    return 1.0 / (TS7Transistor::inverseThermalVoltage * (current + TS7Transistor::saturationCurrent));
}

double parallel(double a, double b)
{
    return a * b / (a + b);
}

TEST(TS7Transistor, QuiescentEmitterBalancesTheTransistorAndTheEmitterResistor)
{
    const double ve = TS7Transistor::quiescentEmitterVoltage();
    EXPECT_NEAR(ve, 3.86075, 5e-6);
    // Putting the solved voltage back into the exponential law checks the balance itself,
    // independent of the rounded figure above.
    const double transistor =
        TS7Transistor::saturationCurrent
        * (std::exp((TS7Transistor::biasVoltage - ve) * TS7Transistor::inverseThermalVoltage) - 1.0);
    EXPECT_NEAR(transistor, ve / TS7Transistor::emitterResistor, 1e-15);
}

TEST(TS7InputBuffer, SilenceKeepsTheRestPointAtEveryRate)
{
    for (double rate : {44100.0, 176400.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        TS7InputBuffer buffer(rate);
        // The output carries the 4.5 V bias, so silence reads 4.5 rather than 0. Many steps are
        // run so that a slow drift away from rest would show.
        for (int n = 0; n < 2000; ++n)
            ASSERT_NEAR(buffer.process(0.0), 4.5, 1e-12);
        EXPECT_NEAR(buffer.getState().emitterVoltage, buffer.getRestEmitterVoltage(), 1e-12);
        // C1 blocks the bias from the input: with 0 V on one side and 4.5 V on the other it holds
        // −4.5 V.
        EXPECT_NEAR(buffer.getState().c1Voltage, -4.5, 1e-12);
    }
}

TEST(TS7InputBuffer, MidBandGainIsThatOfTheLoadedFollower)
{
    // Between the input corner (C1 with Rb, about 12 Hz) and the bias network's losses, the gain is
    // the base divider Rb/(R1 + Rb) times the follower's Re‖RL / (re + Re‖RL).
    const double rate = 176400.0, frequency = 1000.0;
    TS7InputBuffer buffer(rate);
    const auto& c = buffer.getComponents();
    const double load = parallel(TS7Transistor::emitterResistor, c.RL);
    const double expected = c.Rb / (c.R1 + c.Rb) * load / (dynamicEmitterResistance() + load);

    // Only the second half is measured. A 12 Hz corner has a time constant near 13 ms, so the
    // first 0.15 s covers about eleven of them and the start-up transient is gone.
    const int count = static_cast<int>(rate * 0.3);
    std::vector<double> y(count);
    // A 10 mV sine keeps the transistor close to its quiescent point, where the linear follower
    // model holds. The bias is removed before measuring.
    for (int n = 0; n < count; ++n)
        y[n] = buffer.process(0.01 * std::sin(2.0 * pi * frequency * n / rate)) - 4.5;
    EXPECT_NEAR(amplitudeAt(y, count / 2, frequency, rate) / 0.01, expected, 2e-3);
}

TEST(TS7InputBuffer, NonFiniteInputResetsToRestAndRecovers)
{
    TS7InputBuffer buffer(176400.0);
    // Drives the state away from rest first, otherwise the reset checked below would have nothing
    // to undo.
    for (int n = 0; n < 500; ++n)
        buffer.process(2.0 * std::sin(0.01 * n));

    // 1e300 is finite, so a check of the input for NaN and infinity alone would not catch it. It
    // must end in the same reset.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 1e300})
    {
        SCOPED_TRACE(bad);
        // The output node's rest voltage, not the emitter's (3.86 V): nothing steps downstream.
        EXPECT_EQ(buffer.process(bad), 4.5);
        // Every state field must match exactly, since a leftover capacitor current or voltage
        // would leak into the next samples.
        const auto rest = buffer.getRestState();
        const auto& s = buffer.getState();
        EXPECT_EQ(s.input, rest.input);
        EXPECT_EQ(s.c1Voltage, rest.c1Voltage);
        EXPECT_EQ(s.c1Current, rest.c1Current);
        EXPECT_EQ(s.emitterVoltage, rest.emitterVoltage);
        EXPECT_EQ(s.outputVoltage, rest.outputVoltage);
        EXPECT_EQ(s.c2Current, rest.c2Current);
        EXPECT_NEAR(buffer.process(0.0), 4.5, 1e-9);
    }
}

TEST(TS7OutputBuffer, RestBaseGivesZeroOutput)
{
    TS7OutputBuffer buffer(176400.0);
    // The base rests at the 4.5 V the input buffer delivers, while the output sits behind a
    // capacitor and rests at 0.
    for (int n = 0; n < 2000; ++n)
        ASSERT_LT(std::fabs(buffer.process(4.5)), 1e-12);
}

TEST(TS7OutputBuffer, MidBandGainIsThatOfTheFollowerIntoItsLoad)
{
    // Follower with Re‖(Ro + RL), then the Ro/RL divider; the 10 µF capacitor is a short at 1 kHz.
    const double rate = 176400.0, frequency = 1000.0;
    TS7OutputBuffer buffer(rate);
    const auto& c = buffer.getComponents();
    const double load = parallel(TS7Transistor::emitterResistor, c.Ro + c.RL);
    const double expected = load / (dynamicEmitterResistance() + load) * c.RL / (c.Ro + c.RL);

    const int count = static_cast<int>(rate * 0.3);
    std::vector<double> y(count);
    // The sine rides on the 4.5 V base bias. Nothing is subtracted from the result, as the output
    // has no bias.
    for (int n = 0; n < count; ++n)
        y[n] = buffer.process(4.5 + 0.01 * std::sin(2.0 * pi * frequency * n / rate));
    EXPECT_NEAR(amplitudeAt(y, count / 2, frequency, rate) / 0.01, expected, 2e-3);
}

TEST(TS7OutputBuffer, NonFiniteBaseResetsToRestAndGivesZero)
{
    TS7OutputBuffer buffer(176400.0);
    for (int n = 0; n < 500; ++n)
        buffer.process(4.5 + std::sin(0.01 * n));
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
    {
        SCOPED_TRACE(bad);
        // The fallback here is 0, the output's own rest value, unlike the input buffer's 4.5.
        EXPECT_EQ(buffer.process(bad), 0.0);
        const auto rest = buffer.getRestState();
        const auto& s = buffer.getState();
        EXPECT_EQ(s.emitterVoltage, rest.emitterVoltage);
        EXPECT_EQ(s.outputVoltage, 0.0);
        EXPECT_EQ(s.capacitorVoltage, rest.capacitorVoltage);
        EXPECT_EQ(s.capacitorCurrent, 0.0);
        EXPECT_LT(std::fabs(buffer.process(4.5)), 1e-9);
    }
}

TEST(TS7Buffers, LargeSwingsStayFinite)
{
    // Both buffers keep their state from one amplitude to the next, so each louder run starts from
    // a charged circuit.
    TS7InputBuffer input(176400.0);
    TS7OutputBuffer output(176400.0);
    for (double amplitude : {5.0, 20.0, 40.0})
        for (int n = 0; n < 20000; ++n)
        {
            // A square wave is the hardest step for the solver: at amplitude 40 the input jumps by
            // 80 V between two samples.
            const double x = amplitude * (std::sin(2.0 * pi * 150.0 * n / 176400.0) > 0.0 ? 1.0 : -1.0);
            ASSERT_TRUE(std::isfinite(input.process(x)));
            ASSERT_TRUE(std::isfinite(output.process(4.5 + x)));
        }
}

TEST(TS7ToneLevelCircuit, DigitalMagnitudeFollowsTheAnalogNetworkUpTo5kHz)
{
    const float rate = 176400.0f;
    TS7ToneLevelCircuit filter(0.0, rate);
    for (float hot : {0.0f, 1.0f})
        for (float tone : {0.0f, 0.5f, 1.0f})
            for (float level : {0.0f, 0.5f, 1.0f})
            {
                SCOPED_TRACE(testing::Message() << "tone " << tone << " level " << level << " hot " << hot);
                filter.setParameter(TS7ToneLevelCircuit::Parameters::Tone, tone, true);
                filter.setParameter(TS7ToneLevelCircuit::Parameters::Level, level, true);
                filter.setParameter(TS7ToneLevelCircuit::Parameters::Hot, hot, true);
                double worst = 0.0;
                for (int k = 0; k <= 80; ++k)
                {
                    // Logarithmic spacing from 20 Hz at k = 0, through about 316 Hz at k = 40, to
                    // 5 kHz at k = 80.
                    const double f = 20.0 * std::pow(250.0, k / 80.0);
                    // The filter is given the raw 0 and 1 and limits them itself, so the analog
                    // formula needs the same 0.005 and 0.995 to describe the same circuit.
                    const double analog = decibels(toneLevelResponse(f, limited(tone), limited(level), hot >= 0.5f));
                    worst = std::max(worst, std::fabs(decibels(digitalResponse(filter, f, rate)) - analog));
                }
                EXPECT_LT(worst, 0.1);
            }
}

TEST(TS7ToneLevelCircuit, HotSwitchesTheShuntCapacitorFromHalfWay)
{
    TS7ToneLevelCircuit filter(0.0, 44100.0f);
    // This is 0.22 µF in series with 0.47 µF: 0.1034/0.69 = 0.14986 µF. The value 0.5 already
    // counts as hot.
    EXPECT_EQ(filter.getShuntCapacitance(), 1.4985507246376813e-7); // every parameter 0.5 at construction
    const struct
    {
        float hot;
        double capacitance;
    } cases[] = {{0.0f, 0.22e-6}, {0.4999f, 0.22e-6}, {0.5f, 1.4985507246376813e-7}, {1.0f, 1.4985507246376813e-7}};
    for (const auto& c : cases)
    {
        filter.setParameter(TS7ToneLevelCircuit::Parameters::Hot, c.hot, true);
        EXPECT_EQ(filter.getShuntCapacitance(), c.capacitance) << c.hot;
    }
    EXPECT_DOUBLE_EQ(TS7ToneLevelCircuit::hotShuntCapacitor, 0.22e-6 * 0.47e-6 / (0.22e-6 + 0.47e-6));
}

TEST(TS7ToneLevelCircuit, ExtraSourceResistanceAddsToTheInputResistor)
{
    const float rate = 176400.0f;
    // The 2000 Ω given here comes on top of the network's own 1000 Ω, which makes 3000.
    TS7ToneLevelCircuit loaded(2000.0, rate);
    EXPECT_EQ(loaded.getSourceResistance(), 3000.0);
    // No parameter is set, so the comparison uses the construction values: tone and level 0.5, and
    // hot on.
    for (double f : {20.0, 200.0, 1000.0, 5000.0})
        EXPECT_NEAR(decibels(digitalResponse(loaded, f, rate)), decibels(toneLevelResponse(f, 0.5, 0.5, true, 3000.0)),
                    0.1)
            << f;
}

TEST(TS7ToneLevelCircuit, PositionsOutsideTheTrackAreLimited)
{
    double d0[5], n0[5], d1[5], n1[5];
    const struct
    {
        // NaN must land on the lower limit. That depends on the order of the comparisons in the
        // clamp, because every comparison with NaN is false.
        float given, limit;
    } cases[] = {{0.0f, 0.005f},
                 {-1.0f, 0.005f},
                 {1.0f, 0.995f},
                 {2.0f, 0.995f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.005f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given);
        // Tone and level get the same position, so one pass covers both limits. Equal limited
        // inputs run through equal arithmetic, which is why the coefficients are compared exactly.
        TS7ToneLevelCircuit::computeAnalogCoefficients(1000.0, c.given, c.given, 0.0f, d0, n0);
        TS7ToneLevelCircuit::computeAnalogCoefficients(1000.0, c.limit, c.limit, 0.0f, d1, n1);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(d0[i], d1[i]);
            EXPECT_EQ(n0[i], n1[i]);
        }
    }
    // The level floor still passes a little signal.
    TS7ToneLevelCircuit filter(0.0, 176400.0f);
    // Level 0 is held at 0.005, which is 500 Ω of the 100 kΩ track, so the gain stays above zero
    // but below one percent.
    filter.setParameter(TS7ToneLevelCircuit::Parameters::Level, 0.0f, true);
    const double floor = std::abs(digitalResponse(filter, 1000.0, 176400.0));
    EXPECT_GT(floor, 0.0);
    EXPECT_LT(floor, 0.01);
}

} // namespace
