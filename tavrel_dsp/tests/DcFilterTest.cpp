// Under test: DCFilter.

#include "tavrel_dsp/filters/DCFilter.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace IirTestSupport;

// With r = RC · rate = rate / (2π · frequency), the coefficient is r / (1 + r). At 10 Hz and 44100
// Hz, r is about 701.87 and the result 701.87 / 702.87 = 0.998577.
TEST(DcFilter, CoefficientIsRcTimesRateOverOnePlusIt)
{
    struct Case
    {
        double frequency;
        double rate;
        // Worked out separately to six digits, so a mistake shared by the formula below and the
        // filter would still show; this is why its tolerance is only 1e-6.
        double approximately;
    };
    const Case cases[] = {
        {10.0, 44100.0, 0.998577},
        {15.915494309189533, 44100.0, 441.0 / 442.0}, // a 10 ms time constant: RC·fs = 441
        {10.0, 96000.0, 0.999346},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        const Tavrel::DCFilter filter(c.frequency, c.rate);
        const double r = c.rate / (2.0 * pi * c.frequency);
        EXPECT_NEAR(r / (1.0 + r), filter.getCoefficient(), 1e-15);
        EXPECT_NEAR(c.approximately, filter.getCoefficient(), 1e-6);
    }
    EXPECT_NEAR(701.87, 44100.0 / (20.0 * pi), 1e-2);
}

// From zero memory the step contributes its jump of 1 once, giving k; after that the input
// difference is 0 and each output is k times the one before. After 2000 samples about 0.058 is
// left.
TEST(DcFilter, StepDecaysAsPowersOfTheCoefficient)
{
    Tavrel::DCFilter filter(10.0, 44100.0);
    const double k = filter.getCoefficient();
    double expected = 1.0;
    for (int n = 1; n <= 2000; ++n)
    {
        expected *= k;
        ASSERT_NEAR(expected, filter.process(1.0), 1e-12) << n;
    }
}

TEST(DcFilter, QuiescentStartGivesNoTransient)
{
    Tavrel::DCFilter filter(10.0, 44100.0);
    // The arguments are the last input, the last output and whether the pair also becomes the
    // state that resetMemory() restores. A last input equal to the coming constant makes the input
    // difference exactly 0, hence the exact comparison.
    filter.setMemory(4.5, 0.0, true);
    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ(0.0, filter.process(4.5)) << n;

    // After any excursion a reset returns to the quiescent point.
    filter.process(9.0);
    filter.process(-3.0);
    filter.resetMemory();
    EXPECT_EQ(4.5, filter.getLastInput());
    EXPECT_EQ(0.0, filter.getLastOutput());
    EXPECT_EQ(0.0, filter.process(4.5));
}

TEST(DcFilter, DefaultsChangeOnlyWhenAskedTo)
{
    Tavrel::DCFilter filter(20.0, 48000.0);
    filter.setMemory(1.0, 2.0, true);
    // With false only the running state changes, so the reset below must bring back 1.0 and 2.0,
    // not 5.0 and 6.0.
    filter.setMemory(5.0, 6.0, false);
    EXPECT_EQ(5.0, filter.getLastInput());
    filter.resetMemory();
    EXPECT_EQ(1.0, filter.getLastInput());
    EXPECT_EQ(2.0, filter.getLastOutput());

    filter.process(3.0);
    // Read back from the filter after the 3.0, where the output is k · (2 + 3 − 1) = 4k. This pair
    // has to survive the −7.0 and the reset once it is the default.
    const double input = filter.getLastInput(), output = filter.getLastOutput();
    filter.setCurrentStateAsDefault();
    filter.process(-7.0);
    filter.resetMemory();
    EXPECT_EQ(input, filter.getLastInput());
    EXPECT_EQ(output, filter.getLastOutput());
}

// Comparing exactly with a freshly built filter requires the setters to reach the same coefficient
// as the constructor. The memory must stay, or a change during playback would make the signal
// jump.
TEST(DcFilter, RateAndFrequencyChangesKeepTheMemory)
{
    Tavrel::DCFilter filter(10.0, 44100.0);
    filter.process(1.0);
    filter.process(0.5);
    const double input = filter.getLastInput(), output = filter.getLastOutput();

    filter.setSampleRate(96000.0);
    EXPECT_EQ(Tavrel::DCFilter(10.0, 96000.0).getCoefficient(), filter.getCoefficient());
    filter.setFrequency(40.0);
    EXPECT_EQ(Tavrel::DCFilter(40.0, 96000.0).getCoefficient(), filter.getCoefficient());
    EXPECT_EQ(40.0, filter.getFrequency());
    EXPECT_EQ(96000.0, filter.getSampleRate());
    EXPECT_EQ(input, filter.getLastInput());
    EXPECT_EQ(output, filter.getLastOutput());
}

// A one-pole high-pass: zero at z = 1, pole at z = k. Blocks DC, passes the audio band.
TEST(DcFilter, MagnitudeIsThatOfTheOnePoleHighPass)
{
    const double rate = 44100.0;
    Tavrel::DCFilter filter(10.0, rate);
    const double k = filter.getCoefficient();
    // Denominator and numerator in rising powers of 1/z, from y[n] = k · (y[n−1] + x[n] − x[n−1]).
    // At half the sample rate z = −1, which gives the gain 2k / (1 + k).
    const double a[2] = {1.0, -k};
    const double b[2] = {k, -k};
    EXPECT_NEAR(0.0, std::abs(digitalResponse(a, b, 1, 0.0, rate)), 1e-15);
    EXPECT_NEAR(2.0 * k / (1.0 + k), std::abs(digitalResponse(a, b, 1, rate / 2.0, rate)), 1e-12);
    EXPECT_NEAR(1.0 / std::sqrt(2.0), std::abs(digitalResponse(a, b, 1, 10.0, rate)), 1e-3) << "−3 dB at the cut-off";

    // The recursion is that filter: measured through a sine's steady state at 1 kHz.
    const double f = 1000.0;
    // Only samples after the first 150000 count, when the start-up transient has died away. At
    // 44100 Hz a 1 kHz sine repeats after 441 samples with evenly spread phases, so some sample
    // lies close enough to the crest for the 1e-4 tolerance.
    double peak = 0.0;
    for (int n = 0; n < 200000; ++n)
    {
        const double y = filter.process(std::sin(2.0 * pi * f * n / rate));
        if (n > 150000)
            peak = std::max(peak, std::abs(y));
    }
    EXPECT_NEAR(std::abs(digitalResponse(a, b, 1, f, rate)), peak, 1e-4);
}

// A NaN enters both the last input and the last output, and the output feeds back into the next
// one, so finite input alone cannot remove it. The reset restores both values.
TEST(DcFilter, NaNStaysUntilResetMemory)
{
    Tavrel::DCFilter filter(10.0, 44100.0);
    filter.setMemory(1.0, 0.0, true);
    filter.process(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(filter.process(1.0)));
    filter.resetMemory();
    EXPECT_EQ(0.0, filter.process(1.0));
}

TEST(DcFilter, BlockFormGivesTheSampleFormsOutputsAndMemory)
{
    // From a quiescent default and from an ordinary state, in blocks of several lengths (none
    // included): every output and the memory afterwards as process() one sample at a time.
    struct Case
    {
        double lastInput, lastOutput;
        int length;
    };
    const Case cases[] = {{0.0, 0.0, 0}, {0.0, 0.0, 1}, {250.0, 0.0, 7}, {-3.5, 0.25, 64}, {1.0, -1.0, 513}};
    for (const Case& c : cases)
    {
        Tavrel::DCFilter blocks(10.0, 192000.0), samples(10.0, 192000.0);
        blocks.setMemory(c.lastInput, c.lastOutput, false);
        samples.setMemory(c.lastInput, c.lastOutput, false);
        // The 42.0 marks outputs that the block form failed to write.
        std::vector<double> in(static_cast<std::size_t>(c.length)), out(in.size(), 42.0);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = 100.0 * std::sin(0.01 * static_cast<double>(i)) + c.lastInput;
        // The block form fetches each input and delivers each output by index through the two
        // callables. A length of 0 must leave the memory as it was set.
        blocks.process(
            c.length, [&](int i) { return in[static_cast<std::size_t>(i)]; },
            [&](int i, double y) { out[static_cast<std::size_t>(i)] = y; });
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], samples.process(in[i])) << c.length << " samples, at " << i;
        EXPECT_EQ(blocks.getLastInput(), samples.getLastInput()) << c.length;
        EXPECT_EQ(blocks.getLastOutput(), samples.getLastOutput()) << c.length;
    }
}
