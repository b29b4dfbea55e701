/*
 * Tests a fourth-order filter that derives its digital coefficients from an analog prototype at a
 * given sample rate. The typed tests run in float and double and check stored coefficients,
 * agreement between precisions, and what a rate change keeps or rebuilds. The plain tests work in
 * double and compare gains and the measured spectrum with values computed from the prototype
 * tables, or one filter's output with that of a newly built one.
 */
#include "tavrel_dsp/filters/SpeakerResonanceFilter.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace IirTestSupport;

namespace
{

// Both tables run in ascending powers of s, so index 0 governs DC and index 4 the high-frequency
// limit. The sign shared by all entries cancels in the ratio B/A.
const float prototypeDenominator[5] = {-450228.5f, -2426.2595f, -5.1133685f, -0.008161524f, -3.296555e-07f};
const float prototypeNumerator[5] = {-380933.88f, -3345.442f, -8.127163f, -0.008201244f, -6.5463263e-07f};

template <typename T>
class SpeakerResonanceTyped : public ::testing::Test
{};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SpeakerResonanceTyped, SampleTypes);

// Evaluates a polynomial in 1/z at z = 1, where each power is 1 and the value is the plain sum of
// the five coefficients.
template <typename T>
double sum(const T* values)
{
    double s = 0;
    for (int i = 0; i <= 4; ++i)
        s += static_cast<double>(values[i]);
    return s;
}

// The same polynomial at z = -1, the Nyquist frequency: odd powers turn negative, giving c0 - c1 +
// c2 - c3 + c4.
template <typename T>
double alternatingSum(const T* values)
{
    double s = 0;
    for (int i = 0; i <= 4; ++i)
        s += (i % 2 == 0 ? 1.0 : -1.0) * static_cast<double>(values[i]);
    return s;
}

} // namespace

TYPED_TEST(SpeakerResonanceTyped, HoldsThePrototypeAndIsReadyAtItsRate)
{
    using T = TypeParam;
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 176400.0f})
    {
        SCOPED_TRACE(rate);
        Tavrel::SpeakerResonanceFilter<T> filter(rate);
        EXPECT_EQ(rate, filter.getSampleRate());
        for (int k = 0; k <= 4; ++k)
        {
            // Exact equality holds because both sides are the same float constants converted to T;
            // in double they are the widened floats, not the decimal literals.
            EXPECT_EQ(static_cast<T>(prototypeDenominator[k]), filter.analogDenominator[k]) << k;
            EXPECT_EQ(static_cast<T>(prototypeNumerator[k]), filter.analogNumerator[k]) << k;
        }
        // The transform must normalise the denominator to a leading 1, within a tolerance that
        // follows the precision of T.
        EXPECT_NEAR(1.0, static_cast<double>(filter.digitalDenominator[0]), 2 * std::numeric_limits<T>::epsilon());

        // The single-precision transform agrees with the double one coefficient by coefficient.
        Tavrel::SpeakerResonanceFilter<double> precise(rate);
        for (int i = 0; i <= 4; ++i)
        {
            EXPECT_NEAR(precise.digitalDenominator[i], static_cast<double>(filter.digitalDenominator[i]), 4e-6) << i;
            EXPECT_NEAR(precise.digitalNumerator[i], static_cast<double>(filter.digitalNumerator[i]), 4e-6) << i;
        }
    }
}

// DC gain b_s[0]/a_s[0] ≈ 0.846 and high-frequency gain b_s[4]/a_s[4] ≈ 1.986, as B(±1)/A(±1).
// Checked in double precision: the resonance's poles lie so close to z = 1 that a(1) is far
// below the rounding of single-precision coefficients. (The cabinet runs this filter through the
// factorizer, from its analog coefficients, never in direct form.)
TEST(SpeakerResonance, DigitalGainsAtDcAndNyquistAreThePrototypes)
{
    // -380933.88 / -450228.5 gives about 0.8461, and the top pair below gives about 1.9858.
    const double dc = static_cast<double>(prototypeNumerator[0]) / static_cast<double>(prototypeDenominator[0]);
    const double top = static_cast<double>(prototypeNumerator[4]) / static_cast<double>(prototypeDenominator[4]);
    EXPECT_NEAR(0.846, dc, 1e-3);
    EXPECT_NEAR(1.986, top, 1e-3);
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        SCOPED_TRACE(rate);
        Tavrel::SpeakerResonanceFilter<double> filter(rate);
        // The denominator's terms nearly cancel at z = 1, which magnifies rounding, so DC gets a
        // looser tolerance than Nyquist.
        EXPECT_NEAR(dc, sum(filter.digitalNumerator) / sum(filter.digitalDenominator), 1e-6);
        EXPECT_NEAR(top, alternatingSum(filter.digitalNumerator) / alternatingSum(filter.digitalDenominator), 1e-9);
    }
}

// The impulse response's spectrum follows the analog resonance at the bilinear-warped frequency.
TEST(SpeakerResonance, MeasuredMagnitudeFollowsTheAnalogResonance)
{
    for (float rate : {44100.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        Tavrel::SpeakerResonanceFilter<double> filter(rate);
        // 65536 samples last about 1.49 s at 44.1 kHz; the response must have died away by the end
        // for its spectrum to match the analog curve.
        std::vector<double> ir(1 << 16);
        filter.getDigitalImpulseResponse(ir.data(), static_cast<int>(ir.size()), rate);
        for (double f : {20.0, 60.0, 100.0, 150.0, 300.0, 1000.0, 5000.0, 15000.0})
        {
            const double analog =
                std::abs(analogResponse(prototypeDenominator, prototypeNumerator, 4, warpedOmega(f, rate)));
            EXPECT_NEAR(analog, measuredMagnitude(ir, f, rate), 1e-6 * analog) << f;
        }
    }
}

TYPED_TEST(SpeakerResonanceTyped, RateChangeRedesignsAndKeepsTheMemory)
{
    using T = TypeParam;
    Tavrel::SpeakerResonanceFilter<T> filter(44100.0f);
    // Fills the memory with a running signal; with zeros in it, the comparison below could not
    // tell kept state from cleared state.
    for (int i = 0; i < 100; ++i)
        filter.process(static_cast<T>(std::sin(0.01 * i)));
    const T memory[4] = {filter.getStructure().memory[0], filter.getStructure().memory[1],
                         filter.getStructure().memory[2], filter.getStructure().memory[3]};
    const T b0 = filter.digitalNumerator[0];
    filter.setSampleRate(96000.0f);
    EXPECT_NE(b0, filter.digitalNumerator[0]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(memory[i], filter.getStructure().memory[i]) << i;

    // A filter built at the new rate must match bit for bit, so nothing of the 44.1 kHz design may
    // linger.
    Tavrel::SpeakerResonanceFilter<T> reference(96000.0f);
    for (int i = 0; i <= 4; ++i)
    {
        EXPECT_EQ(reference.digitalNumerator[i], filter.digitalNumerator[i]);
        EXPECT_EQ(reference.digitalDenominator[i], filter.digitalDenominator[i]);
    }
}

TEST(SpeakerResonance, NaNIsClearedByResettingMemory)
{
    Tavrel::SpeakerResonanceFilter<double> filter(44100.0f), fresh(44100.0f);
    // The NaN enters the recursive state, so even a zero input afterwards yields NaN.
    filter.process(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(filter.process(0.0)));
    filter.resetMemory();
    // Counting starts after construction and reset, so it covers the processing loop.
    AllocationCounter counter;
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(fresh.process(i == 0 ? 1.0 : 0.0), filter.process(i == 0 ? 1.0 : 0.0)) << i;
    EXPECT_EQ(0, counter.count());
}
