// Under test: VicanekFilter.

#include "tavrel_dsp/filters/VicanekFilter.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace IirTestSupport;

namespace
{

// The default arguments are the settings of the referenceDesigns table, so design<T>(type) alone
// reproduces a table row. outputGain and mix aren't parameters and keep the values the filter is
// built with; tests that need others set the fields afterwards.
template <typename T>
Tavrel::VicanekFilter<T> design(int type, float rate = 48000.0f, float frequency = 1000.0f, float q = 0.7071f,
                                float gain = 2.0f)
{
    Tavrel::VicanekFilter<T> f;
    f.initialize(rate, frequency, q, gain, type);
    return f;
}

// Evaluates the transfer function from the stored coefficients without running process, so neither
// the filter's memory nor mix has a part in the result. outputGain does show, because
// updateCoefficients has already scaled b0 to b2 by it.
template <typename T>
double magnitudeAt(const Tavrel::VicanekFilter<T>& f, double frequency)
{
    const double a[3] = {1.0, f.a1, f.a2};
    const double b[3] = {f.b0, f.b1, f.b2};
    return std::abs(digitalResponse(a, b, 2, frequency, f.sampleRate));
}

// Takes the filter by value, so clearing the memory and running the impulse leave the caller's
// filter as it was. Unlike magnitudeAt it goes through process, which lets a test measure the
// recursion itself and not just the coefficients.
template <typename T>
std::vector<double> impulseResponse(Tavrel::VicanekFilter<T> f, int count)
{
    f.resetMemory();
    std::vector<double> out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<double>(f.process(i == 0 ? T(1) : T(0))));
    return out;
}

struct ReferenceDesign
{
    int type;
    double b[3];
    double a[3];
    double gainAtDC; // NaN: not checked
    double gainAtCentre;
    double gainAtNyquist;
};

// Marks a gain that a row leaves out. A NaN fails every EXPECT_NEAR, so each gain has to be tested
// with std::isnan before it is compared.
const double none = std::numeric_limits<double>::quiet_NaN();

// 48 kHz, 1000 Hz, q 0.7071, gain 2, outputGain 1.
const ReferenceDesign referenceDesigns[] = {
    {0, {0.012318, 0.003302, 0}, {1, -1.815383, 0.831003}, 1, 0.7071, none},
    {1, {0.911594, -1.823188, 0.911594}, {1, -1.815383, 0.831003}, 0, 0.7071, 1},
    {2, {0.153243, -0.137730, -0.015513}, {1, -1.815383, 0.831003}, 0, 1, none},
    {3, {1.065349, -1.869270, 0.819959}, {1, -1.861267, 0.877305}, 1, 2, none},
    {4, {1.092268, -1.830924, 0.754276}, {1, -1.815383, 0.831003}, 1, 2, none},
    {5, {1.758202, -1.313499, 0}, {1, -0.555297, 0}, 1, none, 1.975},
    {6, {1.137526, -0.631665, 0}, {1, -0.747069, 0}, 2, none, 1.013},
    {7, {1.936713, -3.572359, 1.657415}, {1, -1.780737, 0.802507}, 1, std::sqrt(2.0), 2},
    {8, {1.032677, -1.838927, 0.828731}, {1, -1.844547, 0.855788}, 2, std::sqrt(2.0), 1},
};

// An empty fixture that exists to carry the sample type: each TYPED_TEST on it runs once with
// TypeParam float and once with double.
template <typename T>
class MatchedFilterTyped : public ::testing::Test
{};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(MatchedFilterTyped, SampleTypes);

} // namespace

TYPED_TEST(MatchedFilterTyped, EveryTypeGivesItsCoefficientsAndGainsAt1kHz)
{
    for (const ReferenceDesign& t : referenceDesigns)
    {
        SCOPED_TRACE(t.type);
        const auto f = design<TypeParam>(t.type);
        // The table is rounded to six decimals, an error of up to 5e-7, which the 1e-6 tolerance
        // has to cover.
        EXPECT_NEAR(t.b[0], f.b0, 1e-6);
        EXPECT_NEAR(t.b[1], f.b1, 1e-6);
        EXPECT_NEAR(t.b[2], f.b2, 1e-6);
        EXPECT_EQ(1.0, f.a0);
        EXPECT_NEAR(t.a[1], f.a1, 1e-6);
        EXPECT_NEAR(t.a[2], f.a2, 1e-6);

        // Gains of the reference designs, to three decimals.
        if (!std::isnan(t.gainAtDC))
        {
            // At DC z is 1, so the gain is the sum of b over the sum of a. For type 6 that is
            // (1.137526 − 0.631665) / (1 − 0.747069) = 0.505861 / 0.252931, the 2 in the table.
            EXPECT_NEAR(t.gainAtDC, magnitudeAt(f, 0.0), 1e-3) << "DC";
        }
        if (!std::isnan(t.gainAtCentre))
        {
            EXPECT_NEAR(t.gainAtCentre, magnitudeAt(f, 1000.0), 1e-3) << "centre";
        }
        if (!std::isnan(t.gainAtNyquist))
        {
            // At half the 48 kHz rate z is −1, so the odd coefficients change sign. For type 5 the
            // gain is (1.758202 + 1.313499) / (1 + 0.555297) ≈ 1.975, a little short of the
            // requested 2.
            EXPECT_NEAR(t.gainAtNyquist, magnitudeAt(f, 24000.0), 1e-3) << "Nyquist";
        }
    }
}

// With gain 1 the numerator must equal the denominator, which makes the response 1 at any
// frequency. The probes are the stricter check at low corners: at 50 Hz the denominator sums to
// only about (2π·50/48000)² ≈ 4.3e-5 at DC, so an error of 1e-6 in one coefficient, which the
// comparisons above let through, would already move the gain by about 2 %.
TYPED_TEST(MatchedFilterTyped, UnitGainGivesAFlatResponse)
{
    for (int type : {3, 4, 7, 8})
    {
        for (float frequency : {50.0f, 1000.0f, 12000.0f})
        {
            SCOPED_TRACE(testing::Message() << "type " << type << " at " << frequency << " Hz");
            const auto f = design<TypeParam>(type, 48000.0f, frequency, 0.7071f, 1.0f);
            EXPECT_NEAR(f.a1, f.b1, 1e-6);
            EXPECT_NEAR(f.a2, f.b2, 1e-6);
            EXPECT_NEAR(1.0, f.b0, 1e-6);
            for (double probe : {0.0, 100.0, 1000.0, 5000.0, 20000.0, 24000.0})
                EXPECT_NEAR(1.0, magnitudeAt(f, probe), 1e-5) << probe;
        }
    }
}

// The poles are the exact images z = e^(sT) of the analog poles s = ω0·(−ζ ± √(ζ² − 1)),
// ζ = 1/(2q): complex for q above 0.5, a double pole at q 0.5, two real poles below.
TEST(MatchedFilter, PolesAreTheImagesOfTheAnalogPoles)
{
    for (float q : {0.2f, 0.35f, 0.5f, 0.7071f, 2.0f, 10.0f})
    {
        SCOPED_TRACE(q);
        const auto f = design<double>(0, 48000.0f, 1000.0f, q, 1.0f);
        // The division is done in float before widening. The rounded quotient is about 6e-10 away
        // from 1/48, which moves w0 by about 4e-9; with a tolerance of 1e-12 the test can pass
        // only if the reference rounds the ratio as the design does.
        const double w0 = 2.0 * pi * static_cast<double>(1000.0f / 48000.0f);
        const double zeta = 1.0 / (2.0 * static_cast<double>(q));
        // The complex root covers all three cases with one formula. For q 0.2, ζ is 2.5 and the
        // root is about 2.291, giving real poles; for q 2, ζ is 0.25 and the root is imaginary,
        // giving a conjugate pair. Sum and product of the poles are real either way, so taking
        // real() below loses nothing.
        const std::complex<double> root = std::sqrt(std::complex<double>(zeta * zeta - 1.0, 0.0));
        const std::complex<double> p1 = std::exp(w0 * (-zeta + root));
        const std::complex<double> p2 = std::exp(w0 * (-zeta - root));
        // (z − p1)(z − p2) = z² − (p1 + p2)z + p1·p2
        EXPECT_NEAR(-(p1 + p2).real(), f.a1, 1e-12);
        EXPECT_NEAR((p1 * p2).real(), f.a2, 1e-12);
        // At q 0.5 ζ is 1 and the root vanishes, so both poles are e^(−w0). The comparison of
        // floats is exact because 0.5 has an exact binary form.
        if (q == 0.5f)
        {
            EXPECT_NEAR(-2.0 * std::exp(-w0), f.a1, 1e-12);
            EXPECT_NEAR(std::exp(-2.0 * w0), f.a2, 1e-12);
        }
    }
}

// Types 0 to 6 limit the normalised corner to 0.7 (30870 Hz at 44.1 kHz), types 7 and 8 the
// corner to 22000 Hz. (30000 Hz at 44.1 kHz lies below 0.7 × the rate and is designed as is by
// the matched types.)
TYPED_TEST(MatchedFilterTyped, CornersAreLimitedPerFamily)
{
    // A tolerance of 0 demands bit-equal coefficients, which holds when both designs were limited
    // to the same corner before anything was computed from it.
    auto expectSame = [](const Tavrel::VicanekFilter<TypeParam>& expected,
                         const Tavrel::VicanekFilter<TypeParam>& actual, double tolerance) {
        EXPECT_NEAR(expected.b0, actual.b0, tolerance);
        EXPECT_NEAR(expected.b1, actual.b1, tolerance);
        EXPECT_NEAR(expected.b2, actual.b2, tolerance);
        EXPECT_NEAR(expected.a1, actual.a1, tolerance);
        EXPECT_NEAR(expected.a2, actual.a2, tolerance);
        EXPECT_TRUE(std::isfinite(actual.b0) && std::isfinite(actual.b1) && std::isfinite(actual.a1));
    };
    for (int type = 0; type <= 8; ++type)
    {
        SCOPED_TRACE(type);
        const bool cookbook = type >= 7;
        const auto atLimit = design<TypeParam>(type, 44100.0f, cookbook ? 22000.0f : 0.7f * 44100.0f);
        for (float above : {35000.0f, 60000.0f})
        {
            SCOPED_TRACE(above);
            // Both land exactly on the limit; 0.7·44100 itself may round differently in the
            // ratio, hence the small tolerance there.
            expectSame(design<TypeParam>(type, 44100.0f, 40000.0f), design<TypeParam>(type, 44100.0f, above), 0.0);
            expectSame(atLimit, design<TypeParam>(type, 44100.0f, above), cookbook ? 0.0 : 1e-5);
        }
        // 30000 / 44100 is about 0.68, under the 0.7 limit of types 0 to 6 but well over the 22000
        // Hz limit of types 7 and 8. The same corner therefore has to be left alone in one family
        // and limited in the other.
        const auto at30k = design<TypeParam>(type, 44100.0f, 30000.0f);
        if (cookbook)
            expectSame(atLimit, at30k, 0.0);
        else
        {
            // Takes the largest of three coefficient changes, so the check holds for a type in
            // which one of them hardly moves between 30000 Hz and the limit.
            const double difference = std::max(
                {std::abs(at30k.a1 - atLimit.a1), std::abs(at30k.b0 - atLimit.b0), std::abs(at30k.b1 - atLimit.b1)});
            EXPECT_GT(difference, 1e-4) << "30000 Hz lies below the limit";
        }
    }
}

// The matched designs keep the analog prototype's gain at DC and at the centre frequency, at
// any corner, including close to Nyquist where the bilinear transform would cramp.
TEST(MatchedFilter, MeasuredGainsMatchTheAnalogPrototype)
{
    struct Case
    {
        const char* name;
        int type;
        double dc;     // analog |H(0)|
        double centre; // analog |H(jω0)|
    };
    const float q = 1.5f, gain = 3.0f;
    // At the corner a second-order lowpass or highpass has the gain q, here 1.5, a bandpass
    // normalised to its peak has 1, and a peak has its own gain, here 3.
    const Case cases[] = {
        {"lowpass", 0, 1.0, q}, {"highpass", 1, 0.0, q},          {"bandpass", 2, 0.0, 1.0},
        {"peak", 3, 1.0, gain}, {"symmetric peak", 4, 1.0, gain},
    };
    for (const Case& c : cases)
    {
        for (float frequency : {100.0f, 1000.0f, 8000.0f, 16000.0f})
        {
            SCOPED_TRACE(testing::Message() << c.name << " at " << frequency << " Hz");
            const auto f = design<double>(c.type, 48000.0f, frequency, q, gain);
            // The response must have died away before it is cut off. In the slowest lowpass case,
            // 100 Hz, w0 is about 0.0131 and each sample shrinks the ringing by e^(−w0/(2q)) =
            // e^(−w0/3), which is about e^(−286) after 65536 samples.
            const std::vector<double> ir = impulseResponse(f, 1 << 16);
            EXPECT_NEAR(c.dc, measuredMagnitude(ir, 0.0, 48000.0), 1e-6);
            EXPECT_NEAR(c.centre, measuredMagnitude(ir, frequency, 48000.0), 1e-6);
        }
    }

    // Peaks cut symmetrically to their boost: gain 1/G mirrors gain G at the centre.
    const auto boost = design<double>(4, 48000.0f, 2000.0f, 1.0f, 4.0f);
    const auto cut = design<double>(4, 48000.0f, 2000.0f, 1.0f, 0.25f);
    EXPECT_NEAR(4.0, magnitudeAt(boost, 2000.0), 1e-6);
    EXPECT_NEAR(0.25, magnitudeAt(cut, 2000.0), 1e-6);
}

// Types 5 and 6 are checked at DC alone, since they meet the requested gain only approximately at
// Nyquist (1.975 for 2 in the table). Types 7 and 8 are held to both ends and to the square root
// of the gain at the corner, which is half the gain in decibels: about 2.449 for gain 6.
TEST(MatchedFilter, ShelvesReachTheirGainsAtTheEnds)
{
    for (float gain : {0.25f, 0.5f, 2.0f, 6.0f})
    {
        SCOPED_TRACE(gain);
        EXPECT_NEAR(1.0, magnitudeAt(design<double>(5, 48000.0f, 1000.0f, 0.7071f, gain), 0.0), 1e-9);
        EXPECT_NEAR(gain, magnitudeAt(design<double>(6, 48000.0f, 1000.0f, 0.7071f, gain), 0.0), 1e-9);
        const auto high = design<double>(7, 48000.0f, 1000.0f, 0.7071f, gain);
        const auto low = design<double>(8, 48000.0f, 1000.0f, 0.7071f, gain);
        EXPECT_NEAR(1.0, magnitudeAt(high, 0.0), 1e-6);
        EXPECT_NEAR(gain, magnitudeAt(high, 24000.0), 1e-5 * gain);
        EXPECT_NEAR(std::sqrt(gain), magnitudeAt(high, 1000.0), 1e-5);
        EXPECT_NEAR(gain, magnitudeAt(low, 0.0), 1e-5 * gain);
        EXPECT_NEAR(1.0, magnitudeAt(low, 24000.0), 1e-6);
        EXPECT_NEAR(std::sqrt(gain), magnitudeAt(low, 1000.0), 1e-5);
    }
}

TEST(MatchedFilter, OutputGainScalesTheNumeratorAndLargerTypesKeepIt)
{
    auto f = design<double>(3);
    const double b[3] = {f.b0, f.b1, f.b2};
    // Assigning the field changes nothing by itself; updateCoefficients has to run before the
    // numerator takes the new gain.
    f.outputGain = 0.5f;
    f.updateCoefficients();
    EXPECT_DOUBLE_EQ(0.5 * b[0], f.b0);
    EXPECT_DOUBLE_EQ(0.5 * b[1], f.b1);
    EXPECT_DOUBLE_EQ(0.5 * b[2], f.b2);

    // Type 9 keeps the stored numerator (scaling it by outputGain once more) and recomputes
    // the matched poles from q alone.
    f.type = 9;
    f.q = 2.0f;
    f.updateCoefficients();
    // The factor is 0.25 because two updates have each applied outputGain 0.5: b0 goes from
    // 1.065349 to about 0.532675 and then to about 0.266337.
    EXPECT_DOUBLE_EQ(0.25 * b[0], f.b0);
    EXPECT_DOUBLE_EQ(0.25 * b[1], f.b1);
    EXPECT_DOUBLE_EQ(0.25 * b[2], f.b2);
    const auto lowpass = design<double>(0, 48000.0f, 1000.0f, 2.0f, 2.0f);
    EXPECT_EQ(lowpass.a1, f.a1);
    EXPECT_EQ(lowpass.a2, f.a2);
}

TEST(MatchedFilter, MixBlendsDryAndWetWhileTheMemoryRuns)
{
    auto wet = design<double>(0);
    auto dry = design<double>(0);
    auto half = design<double>(0);
    dry.mix = 0.0f;
    half.mix = 0.5f;
    for (int i = 0; i < 200; ++i)
    {
        const double x = std::sin(0.3 * i);
        const double y = wet.process(x);
        EXPECT_EQ(x, dry.process(x)) << i;
        // The section has to feed back its own filtered value and not the blend it returns. If the
        // blend entered the memory, this output would drift away from the one computed with the
        // fully wet filter.
        EXPECT_DOUBLE_EQ(0.5 * x + 0.5 * y, half.process(x)) << i;
    }
    // The dry section kept filtering underneath: switched to wet it continues seamlessly.
    dry.mix = 1.0f;
    for (int i = 200; i < 260; ++i)
    {
        const double x = std::sin(0.3 * i);
        EXPECT_EQ(wet.process(x), dry.process(x)) << i;
    }
}

TYPED_TEST(MatchedFilterTyped, ProcessIsTheDirectFormRecursion)
{
    using T = TypeParam;
    auto f = design<T>(2);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<T> block(64);
    for (int i = 0; i < 64; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<T>(std::cos(0.2 * i));
    std::vector<T> input = block;
    // The copy is taken before f has processed anything, so the block form and the single-sample
    // form start from the same memory.
    auto g = f;
    g.process(block.data(), block.data(), 64); // in place
    for (int i = 0; i < 64; ++i)
    {
        const double x = static_cast<double>(input[static_cast<std::size_t>(i)]);
        // The history stays in double, and only the result is rounded to T. Feeding the rounded
        // output back would break the exact comparisons for float.
        const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        EXPECT_EQ(static_cast<T>(y), f.process(input[static_cast<std::size_t>(i)])) << i;
        EXPECT_EQ(static_cast<T>(y), block[static_cast<std::size_t>(i)]) << i;
    }
}

// Asks for exact equality where UnitGainGivesAFlatResponse allows 1e-6, and does so over several
// sample rates.
TEST(MatchedFilter, UnityGainPeaksAndShelvesHaveTheirDenominatorAsNumerator)
{
    for (int type : {3, 4, 7, 8})
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
            for (float frequency : {50.0f, 100.0f, 1600.0f, 8000.0f, 20000.0f})
            {
                auto f = design<double>(type, rate, frequency, 0.70710677f, 1.0f);
                EXPECT_EQ(f.b0, 1.0) << type << " " << rate << " " << frequency;
                EXPECT_EQ(f.b1, f.a1) << type << " " << rate << " " << frequency;
                EXPECT_EQ(f.b2, f.a2) << type << " " << rate << " " << frequency;
            }
}

TEST(MatchedFilter, NaNIsClearedByResettingMemory)
{
    auto f = design<float>(4);
    f.process(std::numeric_limits<float>::quiet_NaN());
    // The input is already 0 here: the NaN comes back out of the memory through the feedback terms
    // and would do so on each later sample, until resetMemory clears it.
    EXPECT_TRUE(std::isnan(f.process(0.0f)));
    f.resetMemory();
    EXPECT_EQ(0.0f, f.process(0.0f));
    // One sum covers all four fields, because a NaN in any of them would make it NaN.
    EXPECT_EQ(0.0, f.x1 + f.x2 + f.y1 + f.y2);
}

TEST(MatchedFilter, NeitherProcessNorRedesignAllocates)
{
    auto f = design<double>(0);
    // Built after the filter, so the design step stays outside the count. The loop goes up to type
    // 9, which includes the case that keeps its stored numerator.
    AllocationCounter counter;
    for (int type = 0; type <= 9; ++type)
    {
        f.type = type;
        f.updateCoefficients();
        for (int i = 0; i < 100; ++i)
            f.process(0.01 * i);
    }
    EXPECT_EQ(0, counter.count());
}
