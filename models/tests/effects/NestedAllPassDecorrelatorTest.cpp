/*
 * Drives the nested all-pass chain and the two-channel decorrelator built from it one sample at a
 * time, and compares the output with closed-form impulse responses or with a second instance. A
 * chain keeps its past input in its delay lines, so results depend on where its memory stood; the
 * tests therefore take a new chain or reset one before they compare. The structure test walks the
 * elements from the outermost inwards by pointer. The blend and rate tests then rely on those same
 * lengths and gains.
 */
#include "models/effects/NestedAllPassDecorrelator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using Chain = Tavrel::NestedAllPassFilterChain<double>;
using AllPass = Chain::AllPassElement;
using Decorrelator = Tavrel::NestedAllPassDecorrelator<double>;

// Runs on from whatever the chain's memory holds, so the result is an impulse response only when
// the chain is new or has just been reset.
std::vector<double> chainImpulseResponse(Chain& chain, int length)
{
    std::vector<double> y(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        y[static_cast<std::size_t>(i)] = chain.process(i == 0 ? 1.0 : 0.0);
    return y;
}

} // namespace

TEST(NestedAllPass, PassThroughsAndEmptySeriesReturnTheirInput)
{
    Chain::DummyElement dummy;
    Chain::SeriesElement series;
    Chain chain; // one pass-through only
    // Exact equality at 1e300 and at a subnormal value would catch a pass-through that mixed the
    // input with anything else or flushed tiny values to zero.
    for (double x : {0.0, 1.0, -0.25, 1e300, -3.5e-310})
    {
        EXPECT_EQ(dummy.process(x), x);
        EXPECT_EQ(series.process(x), x);
        EXPECT_EQ(chain.process(x), x);
    }
}

TEST(NestedAllPass, SingleAllPassImpulseIsGThenGeometricEchoesEveryDelay)
{
    struct Case
    {
        int delay;
        double gain;
    };
    // Delay 3 and gain 0.7 give 0.7, then 0.51 at sample 3 and -0.357 at sample 6. Gain 0 leaves a
    // plain delay: the power with exponent 0 is 1, so the one echo is 1 at sample 5.
    for (Case c : {Case{1, 0.5}, Case{3, 0.7}, Case{17, -0.4}, Case{278, 0.327}, Case{5, 0.0}})
    {
        Chain chain;
        chain.addElement(new AllPass(c.delay, c.gain, 44100.0f));
        int const length = c.delay * 12 + 5;
        std::vector<double> const y = chainImpulseResponse(chain, length);
        for (int n = 0; n < length; ++n)
        {
            double expected = 0.0;
            if (n == 0)
                expected = c.gain;
            else if (n % c.delay == 0)
                expected = (1.0 - c.gain * c.gain) * std::pow(-c.gain, n / c.delay - 1);
            EXPECT_NEAR(y[static_cast<std::size_t>(n)], expected, 1e-15)
                << "delay " << c.delay << ", gain " << c.gain << ", sample " << n;
        }
    }
}

TEST(NestedAllPass, NestedAllPassRunsItsInnerElementInsideTheDelayPath)
{
    // Outer all-pass D = 4, g = 0.5 around an inner one of D = 3, g = 0.25: the outer delay path
    // becomes inner(z)·z^−4, so the first outer echo is the inner response shifted by 4.
    Chain chain;
    // The element added last wraps those added before it, so the inner all-pass goes in first. In
    // the other order an echo would already appear at sample 3, which has to be 0 here.
    chain.addElement(new AllPass(3, 0.25, 44100.0f));
    chain.addElement(new AllPass(4, 0.5, 44100.0f));
    ASSERT_EQ(chain.getNumElements(), 3);
    std::vector<double> const y = chainImpulseResponse(chain, 12);
    double const g = 0.5;
    double const h = 0.25;
    EXPECT_DOUBLE_EQ(y[0], g);
    for (int n : {1, 2, 3})
        EXPECT_EQ(y[static_cast<std::size_t>(n)], 0.0);
    // v = 1 − g·0 at n = 0 enters the inner all-pass: inner output h at n = 0 enters the line,
    // leaving it 4 samples later with gain (1 − g²).
    EXPECT_DOUBLE_EQ(y[4], (1.0 - g * g) * h);
    EXPECT_EQ(y[5], 0.0);
    EXPECT_EQ(y[6], 0.0);
    EXPECT_DOUBLE_EQ(y[7], (1.0 - g * g) * (1.0 - h * h));
}

TEST(NestedAllPass, ResetGivesTheImpulseResponseOfANewChainAndSilenceGivesZeros)
{
    Decorrelator fresh(44100.0f);
    Decorrelator used(44100.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; ++i)
            used.getChain(c).process(std::sin(0.01 * i) + (i % 7 == 0 ? 0.5 : 0.0));
    used.resetMemory();
    for (int c = 0; c < 2; ++c)
    {
        // The longest way through the three lines is 1543 + 366 + 970 = 2879 samples, so 3000
        // zeros would bring out a remnant left anywhere along it.
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(used.getChain(c).process(0.0), 0.0);
        used.resetMemory();
        std::vector<double> const a = chainImpulseResponse(fresh.getChain(c), 6000);
        std::vector<double> const b = chainImpulseResponse(used.getChain(c), 6000);
        EXPECT_EQ(a, b) << "chain " << c;
    }
}

TEST(NestedAllPass, DecorrelatorIsBuiltAsTwoOuterAllPassesAroundASeriesOfTwo)
{
    Decorrelator d(44100.0f);
    struct Expected
    {
        int delay;
        double gain;
        double ms;
    };
    // The times are the lengths at 44.1 kHz: 970 / 44.1 = 21.9955 ms, which the tolerance of 0.005
    // just accepts as 22.00.
    Expected const expected[3] = {{1543, 0.3, 34.99}, {366, 0.7, 8.30}, {970, 0.5, 22.00}};
    for (int c = 0; c < 2; ++c)
    {
        Chain& chain = d.getChain(c);
        ASSERT_EQ(chain.getNumElements(), 3);
        EXPECT_EQ(chain.getElement(0), static_cast<Chain::Element*>(&d.getAllPass(c, 0)));
        auto* series = dynamic_cast<Chain::SeriesElement*>(chain.getElement(1));
        // Stops the test here if the cast gave null, because series is dereferenced below.
        ASSERT_NE(series, nullptr);
        EXPECT_NE(dynamic_cast<Chain::DummyElement*>(chain.getElement(2)), nullptr);
        EXPECT_EQ(d.getAllPass(c, 0).getNestedElement(), series);
        ASSERT_EQ(series->getNumMembers(), 2);
        EXPECT_EQ(series->getMember(0), static_cast<Chain::Element*>(&d.getAllPass(c, 1)));
        EXPECT_EQ(series->getMember(1), static_cast<Chain::Element*>(&d.getAllPass(c, 2)));
        for (int e = 0; e < 3; ++e)
        {
            AllPass const& a = d.getAllPass(c, e);
            EXPECT_EQ(a.getLength(), expected[e].delay);
            EXPECT_EQ(a.getDelayLine().getSize(), 2 * expected[e].delay);
            EXPECT_EQ(a.getGain(), expected[e].gain);
            EXPECT_NEAR(a.getDelayLine().getDelayInMillis(), expected[e].ms, 0.005);
        }
    }
    // The two chains are separate elements of the same values.
    EXPECT_NE(&d.getAllPass(0, 0), &d.getAllPass(1, 0));
    EXPECT_EQ(d.getMixAmount(), 1.0);
}

TEST(NestedAllPass, MixAmountBlendsInputAndChainOutput)
{
    Decorrelator a(44100.0f);
    Decorrelator reference(44100.0f);
    std::vector<double> x(4000);
    // The remainder stays below 977, so the sine's argument stays below 2.93 and the input jumps
    // about between 0 and 0.5.
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.003 * static_cast<double>(i * i % 977)) * 0.5;

    a.setMixAmount(0.0);
    for (double v : x)
        EXPECT_EQ(a.process(0, v), v);

    a.resetMemory();
    a.setMixAmount(1.0);
    for (double v : x)
        EXPECT_EQ(a.process(1, v), reference.getChain(1).process(v));

    // Chain 0 of both objects has to start from equal memory, as the loop advances the two in
    // step, one sample each per comparison.
    a.resetMemory();
    reference.resetMemory();
    a.setMixAmount(0.25);
    for (double v : x)
        EXPECT_DOUBLE_EQ(a.process(0, v), 0.75 * v + 0.25 * reference.getChain(0).process(v));
}

TEST(NestedAllPass, RateChangeReachesEveryElementAndKeepsTheTimes)
{
    Decorrelator d(44100.0f);
    d.setSampleRate(88200.0f);
    int const expected[3] = {3086, 732, 1940};
    for (int c = 0; c < 2; ++c)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(d.getAllPass(c, e).getLength(), expected[e]);
}
