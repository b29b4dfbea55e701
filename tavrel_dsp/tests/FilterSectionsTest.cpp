/*
 * Checks the filter sections of order 0, 1 and 2 through their public coefficient and memory
 * arrays, with expected values worked out by hand or taken from an independent calculation. Tests
 * write coefficients straight into a section, analog ones for the gain estimates and the Laplace
 * text, digital ones for processing, and then call the method under test. The response test also
 * links the two sets by running the analog coefficients through the z-transform first. Sections
 * start zeroed, so a test sets just the entries it depends on.
 */
#include "tavrel_dsp/factorizer/FilterSections.h"
#include "tavrel_dsp/factorizer/IIRFilterAnalyzer.h"
#include "tavrel_dsp/filters/ZTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Tavrel;

namespace
{

// Copies order + 1 coefficients from each vector, lowest power of z^-1 first, so both vectors need
// at least that many entries; the indexing is unchecked. The cast to the section's sample type
// lets one table of doubles serve float sections too.
template <typename Section>
void setDigital(Section& s, std::vector<double> const& b, std::vector<double> const& a)
{
    for (int k = 0; k <= s.order; ++k)
    {
        s.digitalNumerator[k] = (typename Section::SampleType)b[(size_t)k];
        s.digitalDenominator[k] = (typename Section::SampleType)a[(size_t)k];
    }
}

// The analog counterpart of setDigital, with index k holding the coefficient of s^k. The digital
// arrays are left as they were, so a test that filters or asks for a frequency response has to run
// the z-transform afterwards.
template <typename Section>
void setAnalog(Section& s, std::vector<double> const& b, std::vector<double> const& a)
{
    for (int k = 0; k <= s.order; ++k)
    {
        s.analogNumerator[k] = (typename Section::SampleType)b[(size_t)k];
        s.analogDenominator[k] = (typename Section::SampleType)a[(size_t)k];
    }
}

// Returns one line of a text, counted from 0 and without its newline. It steps past index
// newlines, so the text must contain at least that many. A last line with no newline is returned
// whole, because substr clamps the length.
std::string line(std::string const& text, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i)
        start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

} // namespace

TEST(FilterSections, ConstructionZeroesEverything)
{
    TBiquadraticFilter<double> s;
    EXPECT_EQ(s.order, 2);
    EXPECT_EQ(s.memoryOrder, 2);
    for (int k = 0; k <= 2; ++k)
    {
        EXPECT_EQ(s.analogNumerator[k], 0.0);
        EXPECT_EQ(s.analogDenominator[k], 0.0);
        EXPECT_EQ(s.digitalNumerator[k], 0.0);
        EXPECT_EQ(s.digitalDenominator[k], 0.0);
        EXPECT_EQ(s.inputMemory[k], 0.0);
        EXPECT_EQ(s.outputMemory[k], 0.0);
    }
    // The first-order section keeps two past samples although its recurrence needs one. This gives
    // it the same memory depth as the biquad, which lets state be copied between the two.
    TBilinearFilterExtended<float> f;
    EXPECT_EQ(f.order, 1);
    EXPECT_EQ(f.memoryOrder, 2);
    TZeroOrderFilter<double> g;
    EXPECT_EQ(g.order, 0);
    EXPECT_EQ(g.memoryOrder, 0);
    // An order of -1 means no coefficients, and the pointers must then be null rather than point
    // to empty arrays.
    TFilterCoefficients<double> none(-1);
    EXPECT_EQ(none.analogNumerator, nullptr);
    EXPECT_EQ(none.digitalDenominator, nullptr);
}

TEST(FilterSections, ZeroOrderScales)
{
    TZeroOrderFilter<double> g;
    g.digitalNumerator[0] = 0.5;
    EXPECT_EQ(g.process(3.0), 1.5);
    double block[] = {1, -2, 4};
    // Input and output are the same array here, so this also covers in-place use.
    g.process(block, block, 3);
    EXPECT_EQ(block[0], 0.5);
    EXPECT_EQ(block[1], -1.0);
    EXPECT_EQ(block[2], 2.0);
    EXPECT_EQ(g.getGain(), 0.5);
    // A zero-order section reports 0 at a frequency in both forms, linear and decibel, even though
    // its plain gain is 0.5.
    EXPECT_EQ(g.getGainAtFrequency(0.3, false), 0.0);
    EXPECT_EQ(g.getGainAtFrequency(0.3, true), 0.0);
}

TEST(FilterSections, FirstOrderRecurrenceAndMemory)
{
    TBilinearFilterExtended<double> f;
    // This is y[n] = 0.5 x[n] + 0.5 x[n-1] + 0.2 y[n-1]; the denominator entry -0.2 changes sign
    // when moved to the right-hand side. An impulse gives 0.5, then 0.5 + 0.2 * 0.5 = 0.6, then
    // 0.2 * 0.6 = 0.12.
    setDigital(f, {0.5, 0.5}, {1, -0.2});
    EXPECT_DOUBLE_EQ(f.process(1.0), 0.5);
    EXPECT_DOUBLE_EQ(f.process(0.0), 0.6);
    EXPECT_DOUBLE_EQ(f.process(0.0), 0.12);
    // Index 1 holds the newest sample and index 2 the one before it. The last two inputs were 0,
    // and the last two outputs 0.12 and 0.6.
    EXPECT_EQ(f.inputMemory[1], 0.0);
    EXPECT_EQ(f.inputMemory[2], 0.0);
    EXPECT_DOUBLE_EQ(f.outputMemory[1], 0.12);
    EXPECT_DOUBLE_EQ(f.outputMemory[2], 0.6);
}

TEST(FilterSections, BlockProcessingEqualsSampleProcessing)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise;
    std::vector<double> input(257);
    for (auto& x : input)
        x = noise(random);

    // Takes three sections with equal coefficients and cleared memory, since each run changes the
    // memory of its own section. The results are compared exactly, so the block loop has to do the
    // same arithmetic as the single-sample call.
    auto check = [&](auto& perSample, auto& perBlock, auto& inPlace) {
        std::vector<double> expected(input.size()), blocked(input.size()), shared(input);
        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = perSample.process(input[i]);
        // Splitting the 257 samples into 100 and 157 shows that the memory carries over from one
        // block to the next.
        perBlock.process(input.data(), blocked.data(), 100);
        perBlock.process(input.data() + 100, blocked.data() + 100, (int)input.size() - 100);
        inPlace.process(shared.data(), shared.data(), (int)input.size());
        EXPECT_EQ(blocked, expected);
        EXPECT_EQ(shared, expected);
        // Equal outputs are not enough: the memory left behind must match as well, or a caller
        // that mixes block and sample calls would hear a jump at the change.
        for (int k = 0; k <= 2; ++k)
        {
            EXPECT_EQ(perBlock.inputMemory[k], perSample.inputMemory[k]);
            EXPECT_EQ(perBlock.outputMemory[k], perSample.outputMemory[k]);
        }
    };

    TBiquadraticFilter<double> a, b, c;
    for (auto* s : {&a, &b, &c})
        setDigital(*s, {0.2, -0.1, 0.05}, {1, -1.2, 0.5});
    check(a, b, c);

    TBilinearFilterExtended<double> d, e, f;
    for (auto* s : {&d, &e, &f})
        setDigital(*s, {0.3, 0.1}, {1, -0.7});
    check(d, e, f);
}

TEST(FilterSections, GainEstimates)
{
    struct Case
    {
        char const* name;
        std::vector<double> b, a;
        double gain;
    };

    // The first-order estimate is b[0]/a[0] at DC or b[1]/a[1] at high frequency, whichever is
    // larger in magnitude, with its sign. For {1, 5} over {2, 1} the candidates are 0.5 and 5, so
    // 5 is expected.
    std::vector<Case> const firstOrder = {
        {"DC gain is the larger", {2, 1}, {1, 1}, 2},
        {"sign is kept", {-3, 1}, {1, 1}, -3},
        {"high-frequency gain is the larger", {1, 5}, {2, 1}, 5},
        {"zero at DC", {0, 1}, {10, 1}, 1},
    };
    for (auto const& c : firstOrder)
    {
        SCOPED_TRACE(c.name);
        TBilinearFilterExtended<double> f;
        setAnalog(f, c.b, c.a);
        EXPECT_DOUBLE_EQ(f.getGain(), c.gain);
        TBilinearFilterExtended<float> g;
        setAnalog(g, c.b, c.a);
        EXPECT_FLOAT_EQ(g.getGain(), (float)c.gain);
    }

    // The second-order estimate starts from the ratio of zero radius to pole radius, and a ratio
    // below 1 counts as 1. Zeros at ±i over poles of radius 0.5 give 2 * 2 = 4. In the last case
    // the zeros have radius 3, the poles radius 1 and the leading coefficient is 2, hence 2 * 3 *
    // 3 = 18.
    std::vector<Case> const secondOrder = {
        {"constant numerator", {4, 0, 0}, {2, 3, 1}, 2},
        {"zeros at ±i over a double pole at −0.5", {1, 0, 1}, {0.25, 1, 1}, 4},
        {"zeros inside the poles' radius count as 1", {0.01, 0, 1}, {4, 0.5, 1}, 1},
        {"first-order numerator: one ratio, no leading factor", {6, 1, 0}, {4, 2, 1}, 3},
        {"second-order numerator scaled by its leading coefficient", {18, 0, 2}, {1, 1.5, 1}, 2 * 3 * 3},
    };
    for (auto const& c : secondOrder)
    {
        SCOPED_TRACE(c.name);
        TBiquadraticFilter<double> s;
        setAnalog(s, c.b, c.a);
        EXPECT_NEAR(s.getGain(), c.gain, 1e-12 * c.gain);
        TBiquadraticFilter<float> f;
        setAnalog(f, c.b, c.a);
        EXPECT_NEAR(f.getGain(), (float)c.gain, 1e-5f * (float)c.gain);
    }
}

TEST(FilterSections, GainAtFrequencyMatchesTheResponse)
{
    // Both closed forms against the complex response of the same digital coefficients.
    TBilinearFilterExtended<double> f;
    setAnalog(f, {3000, 2}, {600, 1});
    // The denominators come before the numerators in this call, the reverse of the order in
    // setAnalog.
    ZTransform::transform<double>(44100.0f, f.analogDenominator, f.analogNumerator, f.digitalDenominator,
                                  f.digitalNumerator, 1);
    TBiquadraticFilter<double> s;
    setAnalog(s, {1.0e7, 300, 1}, {4.0e6, 800, 1});
    ZTransform::transform<double>(44100.0f, s.analogDenominator, s.analogNumerator, s.digitalDenominator,
                                  s.digitalNumerator, 2);

    for (double omega : {0.0, 0.01, 0.1, 0.5, 1.0, 2.0, 3.0})
    {
        SCOPED_TRACE(omega);
        // The section takes the angular frequency in radians per sample while the analyzer takes
        // hertz, so 1.0 becomes about 7019 Hz at 44100. The largest value, 3.0, stays just below
        // half the sample rate, which lies at pi.
        double const frequency = omega * 44100.0 / (2.0 * M_PI);
        for (TBaseFilter<double>* section : {(TBaseFilter<double>*)&f, (TBaseFilter<double>*)&s})
        {
            double const magnitude =
                IIRFilterAnalyzer::getDiscreteTimeFrequencyResponse(
                    section->digitalDenominator, section->digitalNumerator, section->order, frequency, 44100.0)
                    .magnitude();
            // The linear tolerance scales with the magnitude, whereas the decibel tolerance is
            // absolute because a relative error turns into a fixed offset in decibels.
            EXPECT_NEAR(section->getGainAtFrequency(omega, false), magnitude, 1e-9 * magnitude);
            EXPECT_NEAR(section->getGainAtFrequency(omega, true), 20.0 * std::log10(magnitude), 1e-8);
        }
    }

    // At DC the first-order level is the ratio of the coefficient sums, in decibels.
    TBilinearFilterExtended<double> g;
    setDigital(g, {0.5, 0.25}, {1, -0.5});
    EXPECT_DOUBLE_EQ(g.getGainAtFrequency(0.0, true), 20.0 * std::log10((0.5 + 0.25) / (1 - 0.5)));

    // Coefficients not normalised to a_z[0] = 1 are divided by it first.
    TBilinearFilterExtended<double> h;
    // These are the coefficients of g doubled, so the division by 2 must bring back the same
    // ratio, 0.75 / 0.5 = 1.5.
    setDigital(h, {1.0, 0.5}, {2, -1.0});
    EXPECT_DOUBLE_EQ(h.getGainAtFrequency(0.0, false), 1.5);
}

TEST(FilterSections, TextForms)
{
    TBilinearFilterExtended<double> f;
    setDigital(f, {0.5, 0.5}, {1, -0.2});
    std::string const indent20(20, ' ');
    std::string const zeta = f.toStringZeta().toStdString();
    // The rule is as long as the longer of the two polynomials, here the 25 characters of the
    // denominator. The indent of 20 equals the length of "Digital Filter TF = ", which lines the
    // polynomials up with the rule. A negative coefficient keeps its own sign after the plus.
    EXPECT_EQ(zeta, "\n" + indent20 + "0.500000 + 0.500000*z^-1\n" + "Digital Filter TF = " + std::string(25, '-')
                        + "\n" + indent20 + "1.000000 + -0.200000*z^-1\n");

    TBiquadraticFilter<double> s;
    setAnalog(s, {4, 0, 0}, {2, 3, 1});
    std::string const laplace = s.toStringLaplace().toStdString();
    std::string const indent19(19, ' ');
    EXPECT_EQ(line(laplace, 0), "");
    // An exact zero is written as "0", as in every number text of the library.
    EXPECT_EQ(line(laplace, 1), indent19 + "4.000000 + 0*s + 0*s^2");
    // With no argument the biquad adds its own gain estimate, 4 / 2 = 2. The rule has the 36
    // characters of the denominator, which is longer than the numerator shortened by its zeros.
    EXPECT_EQ(line(laplace, 2), "Analog Filter TF = " + std::string(36, '-') + " Gain = 2.000000");
    EXPECT_EQ(line(laplace, 3), indent19 + "2.000000 + 3.000000*s + 1.000000*s^2");
    EXPECT_EQ(laplace.back(), '\n');

    // Without a gain text the rule line ends with the rule.
    EXPECT_EQ(line(s.toStringLaplace(Tavrel::String::empty).toStdString(), 2),
              "Analog Filter TF = " + std::string(36, '-'));
    EXPECT_EQ(line(s.toStringLaplace(Tavrel::String("x")).toStdString(), 2),
              "Analog Filter TF = " + std::string(36, '-') + " Gain = x");
    // The plain coefficient holder prints no gain text by default. Here the numerator is the
    // longer polynomial, at 15 characters, so it sets the length of the rule.
    TFilterCoefficients<double> plain(1);
    plain.analogNumerator[0] = -1.25;
    EXPECT_EQ(line(plain.toStringLaplace().toStdString(), 1), indent19 + "-1.250000 + 0*s");
    EXPECT_EQ(line(plain.toStringLaplace().toStdString(), 2), "Analog Filter TF = " + std::string(15, '-'));
    EXPECT_EQ(line(plain.toStringLaplace().toStdString(), 3), indent19 + "0 + 0*s");
}

TEST(FilterSections, ResetAndCopyMemory)
{
    TBiquadraticFilter<double> second;
    TBilinearFilterExtended<double> first;
    for (int k = 0; k <= 2; ++k)
    {
        // Distinct values per index and per array would reveal swapped arrays or shifted entries
        // in the copy.
        second.inputMemory[k] = 10 + k;
        second.outputMemory[k] = 20 + k;
    }
    first.copyMemoryFrom(second);
    for (int k = 0; k <= 2; ++k)
    {
        EXPECT_EQ(first.inputMemory[k], 10.0 + k);
        EXPECT_EQ(first.outputMemory[k], 20.0 + k);
    }

    // Copying from a shallower memory takes the common entries and clears the rest.
    TZeroOrderFilter<double> gain;
    // The zero-order memory has index 0 alone, so indices 1 and 2 of the target, still holding
    // values from the previous copy, have to be cleared.
    gain.inputMemory[0] = 5;
    first.copyMemoryFrom(gain);
    EXPECT_EQ(first.inputMemory[0], 5.0);
    EXPECT_EQ(first.inputMemory[1], 0.0);
    EXPECT_EQ(first.outputMemory[2], 0.0);

    // Memory and coefficients are cleared by separate calls. The memory still holds its values
    // from the start of the test, and these two lines make the coefficients nonzero, so both
    // resets have something to clear.
    second.analogNumerator[1] = 3;
    second.digitalDenominator[2] = 4;
    second.resetMemory();
    second.resetCoefficients();
    for (int k = 0; k <= 2; ++k)
    {
        EXPECT_EQ(second.inputMemory[k], 0.0);
        EXPECT_EQ(second.outputMemory[k], 0.0);
        EXPECT_EQ(second.analogNumerator[k], 0.0);
        EXPECT_EQ(second.digitalDenominator[k], 0.0);
    }
}
