// The factorizer wrapper's behaviour over coefficient changes: hand-over, switching at once with
// memory carried over, crossfades and their lengths and weights, rate changes and resets.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"
#include "tavrel_dsp/filters/IIRFilter.h"

#include "FilterFactorizerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Tavrel;
using namespace FactorizerTest;

namespace
{

using C = std::complex<long double>;

template <int N>
using Wrapper = FilterFactorizerWrapper<double, Prototype<double, N>, N>;

using Memory = FilterFactorizerPolicies::FilterMemoryResetPolicy;
using Fade = FilterFactorizerPolicies::CrossfadePolicy;

template <int N>
std::unique_ptr<Wrapper<N>> make(float rate, Roots const& zeros, Roots const& poles, long double gain,
                                 Memory::Value memory = Memory::Inherit, Fade::Value fade = Fade::Linear,
                                 double threshold = 1000.0)
{
    auto prototype = std::make_unique<Prototype<double, N>>(rate);
    prototype->setRoots(zeros, poles, gain);
    return std::make_unique<Wrapper<N>>(std::move(prototype), Wrapper<N>::RootsAssociationPolicy::FF,
                                        Wrapper<N>::RootsSortingPolicy::Ascending, memory, fade, threshold, false);
}

template <int N>
void handOver(Wrapper<N>& w, Roots const& zeros, Roots const& poles, long double gain)
{
    w.getFilter().setRoots(zeros, poles, gain);
    w.updateCoefficients();
}

/** Runs the hand-over check without processing a sample. */
template <typename W>
void takeHandOver(W& w)
{
    double none = 0.0;
    w.process(&none, &none, 0);
}

std::vector<double> sine(size_t count, double frequency, double rate, double amplitude = 0.5)
{
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = amplitude * std::sin(2.0 * M_PI * frequency * (double)i / rate);
    return x;
}

} // namespace

TEST(FilterFactorizerWrapper, CrossfadeLengths)
{
    struct Case
    {
        float rate;
        float milliseconds; // 0: the default 10 ms
        float newRate;
        int before, after;
    };
    std::vector<Case> const cases = {
        {44100.0f, 0.0f, 48000.0f, 441, 480},      {44100.0f, 150.0f, 48000.0f, 6615, 7200},
        {48000.0f, 0.0f, 44100.0f, 480, 441},      {48000.0f, 150.0f, 44100.0f, 7200, 6615},
        {44100.0f, 150.0f, 96000.0f, 6615, 14400}, {22050.0f, 0.0f, 88200.0f, 221, 884},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.milliseconds << " ms -> " << c.newRate);
        auto w = make<2>(c.rate, {}, {C(-100), C(-200)}, 1.0L);
        if (c.milliseconds > 0.0f)
            w->setCrossfadeTime(c.milliseconds);
        EXPECT_EQ(w->getCrossfadeLength(), c.before);
        w->setSampleRate(c.newRate);
        EXPECT_EQ(w->getCrossfadeLength(), c.after);
        EXPECT_EQ(w->getSampleRate(), c.newRate);
        EXPECT_EQ(w->getFilter().getSampleRate(), c.newRate);
        EXPECT_TRUE(w->isUpdatePending());
    }
}

TEST(FilterFactorizerWrapper, CrossfadeWeights)
{
    // From 1·(s + 1)/(s + 1) to 2·(s + 100)/(s + 100): both cascades are exact constant gains on
    // a constant input (the new one starts from silence), so the output shows the weight of the
    // new cascade: 1 + w.
    struct Case
    {
        Fade::Value policy;
        bool curved;
    };
    for (Case const c : {Case{Fade::Linear, false}, Case{Fade::Curved, true}, Case{(Fade::Value)7, false}})
    {
        SCOPED_TRACE(c.policy);
        auto w = make<1>(1000.0f, {C(-1)}, {C(-1)}, 1.0L, Memory::InheritAndClearOnCrossfade, c.policy, 2.0);
        ASSERT_EQ(w->getCrossfadeLength(), 10);
        std::vector<double> ones(50, 1.0);
        w->process(ones.data(), ones.data(), 50);
        EXPECT_NEAR(ones[49], 1.0, 1e-12);

        handOver(*w, {C(-100)}, {C(-100)}, 2.0L);
        std::vector<double> out(16, 1.0);
        w->process(out.data(), out.data(), (int)out.size());

        double position = 0.0;
        for (size_t n = 0; n < out.size(); ++n)
        {
            SCOPED_TRACE(n);
            double const weight = c.curved ? position / (9.0 - 8.0 * position) : position;
            EXPECT_NEAR(out[n], 1.0 + weight, 1e-12);
            position = std::min(1.0, position + 1.0 / 10.0);
        }
        EXPECT_NEAR(out[0], 1.0, 1e-12); // weight 0 at the first sample
        if (c.curved)
        {
            EXPECT_NEAR(out[5], 1.1, 1e-12); // position 0.5 gives 0.1
        }
        EXPECT_NEAR(out[15], 2.0, 1e-12); // weight 1 at the end
        EXPECT_FALSE(w->isCrossfading());
        EXPECT_EQ(w->getCrossfadePosition(), 0.0);
    }

    // Policy 0 never crossfades: with zero memory the new gain applies from the first sample.
    auto w = make<1>(1000.0f, {C(-1)}, {C(-1)}, 1.0L, Memory::Reset, Fade::Never, 2.0);
    std::vector<double> ones(20, 1.0);
    w->process(ones.data(), ones.data(), 20);
    handOver(*w, {C(-100)}, {C(-100)}, 2.0L);
    std::vector<double> out(5, 1.0);
    w->process(out.data(), out.data(), 5);
    EXPECT_FALSE(w->isCrossfading());
    for (double y : out)
        EXPECT_NEAR(y, 2.0, 1e-12);
}

TEST(FilterFactorizerWrapper, SmallMoveSwitchesAtOnceKeepingMemory)
{
    Roots const zeros{C(-50), C(-3000, 1000), C(-3000, -1000)};
    Roots const poles{C(-100), C(-300), C(-500, 800), C(-500, -800)};
    auto w = make<4>(44100.0f, zeros, poles, 1.0L);
    std::vector<double> x = sine(500, 440.0, 44100.0);
    w->process(x.data(), x.data(), (int)x.size());

    int const count = w->getNumActiveSections();
    ASSERT_EQ(count, 3);
    std::vector<TBaseFilter<double> const*> oldSections;
    std::vector<std::vector<double>> oldMemory;
    for (int i = 0; i < count; ++i)
    {
        auto const& s = w->getActiveSection(i);
        oldSections.push_back(&s);
        oldMemory.push_back({s.inputMemory[1], s.inputMemory[2], s.outputMemory[1], s.outputMemory[2]});
    }

    // Every root moves by far less than the threshold of 1000 rad/s; the association stays.
    handOver(*w, zeros, {C(-104), C(-310), C(-505, 790), C(-505, -790)}, 1.0L);
    takeHandOver(*w);
    EXPECT_FALSE(w->isCrossfading());
    EXPECT_FALSE(w->isUpdatePending());
    ASSERT_EQ(w->getNumActiveSections(), count);
    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        auto const& s = w->getActiveSection(i);
        EXPECT_NE(&s, oldSections[(size_t)i]); // a spare section was built...
        EXPECT_EQ(s.order, oldSections[(size_t)i]->order);
        EXPECT_EQ(s.inputMemory[1], oldMemory[(size_t)i][0]); // ...and took the old memory
        EXPECT_EQ(s.inputMemory[2], oldMemory[(size_t)i][1]);
        EXPECT_EQ(s.outputMemory[1], oldMemory[(size_t)i][2]);
        EXPECT_EQ(s.outputMemory[2], oldMemory[(size_t)i][3]);
    }
}

TEST(FilterFactorizerWrapper, PowerStageSettings)
{
    // Threshold 2 rad/s, curved 150 ms crossfade, new sections from silence.
    Roots const zeros{C(0), C(0), C(-40), C(-900, 400), C(-900, -400)};
    Roots const poles{C(-10),         C(-60),          C(-300, 200), C(-300, -200),    C(-2000),
                      C(-5000, 9000), C(-5000, -9000), C(-30000),    C(-40000, 20000), C(-40000, -20000)};
    auto w = make<10>(44100.0f, zeros, poles, 0.5L);
    w->setCrossfadeTime(150.0f);
    w->setFilterMemoryResetPolicy(Memory::InheritAndClearOnCrossfade);
    w->setCrossfadePolicy(Fade::Curved);
    w->setRootsMagnitudeThreshold(2.0);
    ASSERT_EQ(w->getCrossfadeLength(), 6615);

    std::vector<double> x = sine(4000, 110.0, 44100.0);
    w->process(x.data(), x.data(), (int)x.size());

    // A move of 1.9 rad/s switches at once.
    Roots moved = poles;
    moved[1] = C(-61.9);
    handOver(*w, zeros, moved, 0.5L);
    takeHandOver(*w);
    EXPECT_FALSE(w->isCrossfading());

    // A move of 2.5 rad/s crossfades over 6615 samples, the new sections starting from zero.
    moved[1] = C(-64.4);
    handOver(*w, zeros, moved, 0.5L);
    double const first = w->process(0.25);
    ASSERT_TRUE(w->isCrossfading());
    for (int i = 0; i < w->getNumActiveSections(); ++i)
    {
        SCOPED_TRACE(i);
        auto const& s = w->getActiveSection(i);
        EXPECT_EQ(s.inputMemory[2], 0.0);
        EXPECT_EQ(s.outputMemory[2], 0.0);
    }
    EXPECT_EQ(w->getActiveSection(0).inputMemory[1], 0.25);
    EXPECT_TRUE(std::isfinite(first));

    int length = 1;
    while (w->isCrossfading() && length < 10000)
    {
        w->process(0.25);
        ++length;
    }
    EXPECT_GE(length, 6615);
    EXPECT_LE(length, 6616); // the position is accumulated in steps of 1/6615
}

TEST(FilterFactorizerWrapper, OnlyTheLatestHandOverCounts)
{
    Roots const zeros{C(-30)};
    Roots const poles{C(-100), C(-400, 300), C(-400, -300)};
    auto w = make<3>(44100.0f, zeros, poles, 1.0L, Memory::Inherit, Fade::Linear, 50.0);
    std::vector<double> x = sine(300, 200.0, 44100.0);
    w->process(x.data(), x.data(), (int)x.size());

    // The first would crossfade (a root moves by 900 rad/s); the second is the original.
    handOver(*w, zeros, {C(-1000), C(-400, 300), C(-400, -300)}, 1.0L);
    std::vector<double> const expected(w->getFilter().analogDenominator, w->getFilter().analogDenominator + 4);
    handOver(*w, zeros, poles, 1.0L);
    takeHandOver(*w);
    EXPECT_FALSE(w->isCrossfading());
    EXPECT_FALSE(w->isUpdatePending());
    auto const& snapshot = w->getCurrentSnapshot();
    for (int k = 0; k <= 3; ++k)
        EXPECT_EQ(snapshot.denominator()[k], w->getFilter().analogDenominator[k]);
    EXPECT_NE(snapshot.denominator()[0], expected[0]);
    EXPECT_NEAR(w->getFactorization().poleMagnitudes[0], 100.0, 1e-9);
}

TEST(FilterFactorizerWrapper, HandOverDuringCrossfadeWaitsForItsEnd)
{
    auto w = make<1>(1000.0f, {}, {C(-10)}, 1.0L, Memory::Inherit, Fade::Linear, 1.0);
    ASSERT_EQ(w->getCrossfadeLength(), 10);
    handOver(*w, {}, {C(-50)}, 1.0L);
    std::vector<double> block(4, 1.0);
    w->process(block.data(), block.data(), 4);
    ASSERT_TRUE(w->isCrossfading());

    handOver(*w, {}, {C(-200)}, 1.0L);
    w->process(block.data(), block.data(), 4);
    EXPECT_TRUE(w->isCrossfading());
    EXPECT_TRUE(w->isUpdatePending());
    EXPECT_NEAR(w->getFactorization().poleMagnitudes[0], 50.0, 1e-9);

    // The block in which the crossfade ends does not take the change either...
    w->process(block.data(), block.data(), 4);
    EXPECT_FALSE(w->isCrossfading());
    EXPECT_TRUE(w->isUpdatePending());
    EXPECT_NEAR(w->getFactorization().poleMagnitudes[0], 50.0, 1e-9);

    // ...the first call after it does, and starts the next crossfade.
    w->process(block.data(), block.data(), 1);
    EXPECT_FALSE(w->isUpdatePending());
    EXPECT_NEAR(w->getFactorization().poleMagnitudes[0], 200.0, 1e-9);
    EXPECT_TRUE(w->isCrossfading());
}

TEST(FilterFactorizerWrapper, RealAndComplexPolesExchangeWithoutAStep)
{
    // A complex pair becoming two real poles splits the second-order section's memory over two
    // first-order ones; two real poles becoming a pair merges it. Either way the output carries
    // on without a step larger than the signal's own sample-to-sample change. Zero memory in the
    // new sections, for comparison, clicks.
    double const a = 2.0 * M_PI * 200.0;
    double const d = 2.0 * M_PI * 6.0;
    Roots const pair{C(-a, d), C(-a, -d)};
    Roots const reals{C(-a - d), C(-a + d)};
    Roots const zeros{C(-2.0 * M_PI * 3000.0)};

    struct Case
    {
        char const* name;
        Roots from, to;
        Memory::Value memory;
        bool smooth;
    };
    std::vector<Case> const cases = {
        {"pair to two real poles", pair, reals, Memory::Inherit, true},
        {"two real poles to a pair", reals, pair, Memory::Inherit, true},
        {"pair to real poles from zero memory", pair, reals, Memory::Reset, false},
    };

    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto w = make<2>(44100.0f, zeros, c.from, 1.0L, c.memory, Fade::Never, 2.0);
        std::vector<double> const input = sine(6000, 50.0, 44100.0);
        std::vector<double> y(input.size());
        for (size_t n = 0; n < 3000; ++n)
            y[n] = w->process(input[n]);

        handOver(*w, zeros, c.to, 1.0L);
        takeHandOver(*w);
        ASSERT_EQ(w->getNumActiveSections(), c.to == pair ? 1 : 2);

        if (c.memory == Memory::Inherit && c.to == reals)
        {
            // The signal between the two new sections satisfies both recurrences.
            auto const& A = w->getActiveSection(0);
            auto const& B = w->getActiveSection(1);
            double const u1 = A.outputMemory[1], u2 = A.outputMemory[2];
            EXPECT_EQ(B.inputMemory[1], u1);
            EXPECT_EQ(B.inputMemory[2], u2);
            double const scaleA = std::fabs(A.inputMemory[1]) + std::fabs(u1);
            EXPECT_NEAR(u1,
                        A.digitalNumerator[0] * A.inputMemory[1] + A.digitalNumerator[1] * A.inputMemory[2]
                            - A.digitalDenominator[1] * u2,
                        1e-9 * scaleA);
            double const scaleB = std::fabs(B.outputMemory[1]) + std::fabs(u1);
            EXPECT_NEAR(B.outputMemory[1],
                        B.digitalNumerator[0] * u1 + B.digitalNumerator[1] * u2
                            - B.digitalDenominator[1] * B.outputMemory[2],
                        1e-9 * scaleB);
        }

        for (size_t n = 3000; n < input.size(); ++n)
            y[n] = w->process(input[n]);

        double largestChange = 0.0;
        for (size_t n = 1000; n < y.size(); ++n)
            if (n != 3000)
                largestChange = std::max(largestChange, std::fabs(y[n] - y[n - 1]));
        double const step = std::fabs(y[3000] - y[2999]);
        if (c.smooth)
            EXPECT_LE(step, largestChange);
        else
            EXPECT_GT(step, 10.0 * largestChange);
    }
}

TEST(FilterFactorizerWrapper, SampleAndBlockFormsAgree)
{
    // The same hand-overs, one wrapper run a sample at a time, the other in blocks of varying
    // size: identical output, through a switch and a crossfade.
    Roots const zeros{C(0), C(-300, 500), C(-300, -500)};
    Roots const first{C(-40), C(-200, 900), C(-200, -900), C(-9000)};
    Roots const second{C(-45), C(-200, 905), C(-200, -905), C(-9000)}; // small: switches
    Roots const third{C(-400), C(-200, 905), C(-200, -905), C(-9000)}; // large: crossfades
    auto perSample = make<4>(44100.0f, zeros, first, 3.0L, Memory::InheritAndClearOnCrossfade, Fade::Curved, 20.0);
    auto perBlock = make<4>(44100.0f, zeros, first, 3.0L, Memory::InheritAndClearOnCrossfade, Fade::Curved, 20.0);

    std::vector<double> const input = sine(3000, 700.0, 44100.0);
    std::vector<double> a(input.size()), b(input);
    std::vector<size_t> const changes{500, 1200};
    size_t position = 0;
    int blockSize = 7;
    bool sawCrossfade = false;
    while (position < input.size())
    {
        if (position == changes[0] || position == changes[1])
        {
            Roots const& to = position == changes[0] ? second : third;
            handOver(*perSample, zeros, to, 3.0L);
            handOver(*perBlock, zeros, to, 3.0L);
        }
        size_t end = std::min(input.size(), position + (size_t)blockSize);
        for (size_t change : changes)
            if (position < change && end > change)
                end = change;
        perBlock->process(b.data() + position, b.data() + position, (int)(end - position));
        for (size_t n = position; n < end; ++n)
            a[n] = perSample->process(input[n]);
        sawCrossfade = sawCrossfade || perBlock->isCrossfading();
        position = end;
        blockSize = blockSize * 5 % 97 + 1;
    }
    EXPECT_TRUE(sawCrossfade);
    EXPECT_FALSE(perSample->isCrossfading());
    EXPECT_EQ(a, b);
}

TEST(FilterFactorizerWrapper, ConstantDenominatorRunsAsAGain)
{
    // No poles: no sections, the output is the input times numerator[0]/denominator[0] in the
    // block form, the sample form and across a crossfade into it.
    auto prototype = std::make_unique<Prototype<double, 2>>(44100.0f);
    prototype->set(std::vector<double>{3, 1}, std::vector<double>{2});
    Wrapper<2> w(std::move(prototype), Wrapper<2>::RootsAssociationPolicy::FF,
                 Wrapper<2>::RootsSortingPolicy::Ascending, Memory::Inherit, Fade::Linear, 1000.0, false);
    EXPECT_EQ(w.getNumActiveSections(), 0);
    EXPECT_EQ(w.getGainSection().digitalNumerator[0], 1.5);

    std::vector<double> x{1, -2, 0.5, 4};
    std::vector<double> y(x.size());
    w.process(x.data(), y.data(), (int)x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_EQ(y[i], 1.5 * x[i]);
        EXPECT_EQ(w.process(x[i]), 1.5 * x[i]);
    }
    w.resetMemory(); // nothing to clear, nothing breaks
    EXPECT_EQ(w.process(2.0), 3.0);

    // Into a constant from a filter whose zero was associated with a pole: the association
    // changes, so the change crossfades into the gain section.
    auto faded = make<2>(1000.0f, {C(-100)}, {C(-300), C(-500)}, 1500.0L, Memory::Inherit, Fade::Linear, 1.0);
    faded->getFilter().set(std::vector<double>{3, 1}, std::vector<double>{2});
    faded->updateCoefficients();
    std::vector<double> ones(5, 1.0);
    faded->process(ones.data(), ones.data(), 5);
    EXPECT_EQ(faded->getNumActiveSections(), 0);
    EXPECT_TRUE(faded->isCrossfading());
    std::vector<double> rest(20, 1.0);
    faded->process(rest.data(), rest.data(), 20);
    EXPECT_FALSE(faded->isCrossfading());
    EXPECT_EQ(rest[19], 1.5);

    // Without such a change the poles simply disappear and the gain applies at once.
    auto direct = make<2>(1000.0f, {}, {C(-300), C(-500)}, 150000.0L, Memory::Inherit, Fade::Linear, 1.0);
    direct->getFilter().set(std::vector<double>{3}, std::vector<double>{2});
    direct->updateCoefficients();
    std::vector<double> constant(3, 1.0);
    direct->process(constant.data(), constant.data(), 3);
    EXPECT_FALSE(direct->isCrossfading());
    for (double v : constant)
        EXPECT_EQ(v, 1.5);
}

TEST(FilterFactorizerWrapper, RateChangeRebuildsTheSameRoots)
{
    Roots const zeros{C(-20), C(-7000, 3000), C(-7000, -3000)};
    Roots const poles{C(-150), C(-800, 1200), C(-800, -1200), C(-20000)};
    auto w = make<4>(44100.0f, zeros, poles, 2.0L);
    std::vector<double> x = sine(1000, 300.0, 44100.0);
    w->process(x.data(), x.data(), (int)x.size());

    w->setSampleRate(48000.0f);
    takeHandOver(*w);
    EXPECT_FALSE(w->isCrossfading());

    auto fresh = make<4>(48000.0f, zeros, poles, 2.0L);
    ASSERT_EQ(w->getNumActiveSections(), fresh->getNumActiveSections());
    for (int i = 0; i < w->getNumActiveSections(); ++i)
    {
        SCOPED_TRACE(i);
        auto const& s = w->getActiveSection(i);
        auto const& f = fresh->getActiveSection(i);
        for (int k = 0; k <= s.order; ++k)
        {
            EXPECT_EQ(s.digitalNumerator[k], f.digitalNumerator[k]);
            EXPECT_EQ(s.digitalDenominator[k], f.digitalDenominator[k]);
        }
    }
}

TEST(FilterFactorizerWrapper, ResetMemoryRecoversFromNaN)
{
    Roots const poles{C(-300), C(-600, 900), C(-600, -900)};
    for (bool duringCrossfade : {false, true})
    {
        SCOPED_TRACE(duringCrossfade);
        auto w = make<3>(8000.0f, {C(-50)}, poles, 100.0L, Memory::Inherit, Fade::Linear, 5.0);
        auto reference = make<3>(8000.0f, {C(-50)}, poles, 100.0L, Memory::Inherit, Fade::Linear, 5.0);

        w->process(std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE(std::isnan(w->process(0.0)));
        if (duringCrossfade)
        {
            handOver(*w, {C(-50)}, {C(-320), C(-600, 900), C(-600, -900)}, 100.0L);
            w->process(0.0);
            ASSERT_TRUE(w->isCrossfading());
            reference->getFilter().setRoots({C(-50)}, {C(-320), C(-600, 900), C(-600, -900)}, 100.0L);
            reference->updateCoefficients();
            reference->process(0.0);
        }

        w->resetMemory();
        reference->resetMemory();
        for (int n = 0; n < 200; ++n)
        {
            double const in = n == 0 ? 1.0 : 0.0;
            double const y = w->process(in);
            ASSERT_TRUE(std::isfinite(y)) << n;
            EXPECT_EQ(y, reference->process(in)) << n; // the impulse response of a clean filter
        }
    }
}

TEST(FilterFactorizerWrapper, BlocksThroughEveryCascadeLayoutMatchTheSampleForm)
{
    // The block form runs the sections up to four at a time, shared out evenly over its passes;
    // per-sample processing runs them one after the other. Cascades of one to ten sections, first and second order in every
    // neighbouring combination, in one pass and in several (an order-10 cascade of first-order
    // sections takes three), must give the same samples bit for bit.
    struct Layout
    {
        Roots zeros, poles;
    };
    Layout const layouts[] = {
        {{C(0)}, {C(-300)}},                              // 1
        {{C(0), C(-50)}, {C(-300), C(-7000)}},            // 1 1
        {{C(0)}, {C(-300), C(-200, 900), C(-200, -900)}}, // 1 2
        {{C(0), C(-300, 500), C(-300, -500)}, {C(-40), C(-200, 900), C(-200, -900), C(-9000)}},
        {{C(-10)}, {C(-200, 900), C(-200, -900), C(-20, 3000), C(-20, -3000), C(-500)}},
        {{C(0)},
         {C(-30), C(-200, 900), C(-200, -900), C(-20, 3000), C(-20, -3000), C(-500), C(-4000), C(-90, 7000),
          C(-90, -7000)}},
        {{C(0), C(-20)},
         {C(-10), C(-30), C(-200, 900), C(-200, -900), C(-500), C(-700), C(-20, 3000), C(-20, -3000), C(-4000),
          C(-9000)}},
        {{C(0)}, {C(-10), C(-25), C(-60), C(-150), C(-400), C(-900), C(-2000), C(-4500), C(-9000), C(-15000)}},
        // Four, five, seven and nine sections, in passes of four, three and two, four and three,
        // three each.
        {{C(0)}, {C(-10), C(-25), C(-60), C(-150)}},
        {{C(0)}, {C(-10), C(-25), C(-60), C(-150), C(-400)}},
        {{C(0)}, {C(-10), C(-25), C(-60), C(-150), C(-400), C(-900), C(-2000)}},
        {{C(0)}, {C(-10), C(-25), C(-60), C(-150), C(-400), C(-900), C(-2000), C(-4500), C(-9000)}},
        {{C(0), C(-20)},
         {C(-10), C(-30), C(-60), C(-150), C(-500), C(-200, 900), C(-200, -900), C(-700), C(-4000), C(-9000)}},
    };
    std::vector<double> const input = sine(2000, 440.0, 48000.0);
    bool sawPairKinds[3][3] = {};
    bool sawCounts[11] = {};
    int longest = 0;
    for (Layout const& layout : layouts)
    {
        auto perSample = make<10>(48000.0f, layout.zeros, layout.poles, 2.0L);
        auto perBlock = make<10>(48000.0f, layout.zeros, layout.poles, 2.0L);
        int const sections = perBlock->getNumActiveSections();
        longest = std::max(longest, sections);
        sawCounts[std::min(sections, 10)] = true;
        for (int k = 0; k + 1 < sections; ++k)
            sawPairKinds[perBlock->getActiveSection(k).order][perBlock->getActiveSection(k + 1).order] = true;
        std::vector<double> a(input.size()), b(input);
        int blockSize = 5;
        for (size_t position = 0; position < input.size();)
        {
            size_t const end = std::min(input.size(), position + (size_t)blockSize);
            perBlock->process(b.data() + position, b.data() + position, (int)(end - position));
            for (size_t n = position; n < end; ++n)
                a[n] = perSample->process(input[n]);
            position = end;
            blockSize = blockSize * 7 % 131 + 1;
        }
        EXPECT_EQ(a, b) << sections << " sections";
    }
    EXPECT_GE(longest, 10);
    for (int sections = 1; sections <= 10; ++sections)
        EXPECT_TRUE(sawCounts[sections]) << sections << " sections";
    EXPECT_TRUE(sawPairKinds[1][1] && sawPairKinds[1][2] && sawPairKinds[2][1] && sawPairKinds[2][2]);
}

namespace
{
/** Runs one cascade per block over the given block lengths, in place or into a second array, and
    another one sample at a time, and expects the same samples. */
template <int N>
void expectBlocksMatchSamples(Roots const& zeros, Roots const& poles, std::vector<int> const& orders,
                              std::vector<int> const& lengths, bool inPlace, bool widePacks)
{
    auto perSample = make<N>(48000.0f, zeros, poles, 2.0L);
    auto perBlock = make<N>(48000.0f, zeros, poles, 2.0L);
    EXPECT_EQ(perBlock->setWidePacks(widePacks), widePacks && Wrapper<N>::wideSkewedSupported());
    ASSERT_EQ(perBlock->getNumActiveSections(), static_cast<int>(orders.size()));
    for (size_t k = 0; k < orders.size(); ++k)
        ASSERT_EQ(perBlock->getActiveSection(static_cast<int>(k)).order, orders[k]) << k;
    int total = 0;
    for (int length : lengths)
        total += length;
    std::vector<double> const input = sine(static_cast<size_t>(total), 3100.0, 48000.0, 0.7);
    std::vector<double> expected(input.size());
    for (size_t n = 0; n < input.size(); ++n)
        expected[n] = perSample->process(input[n]);
    std::vector<double> source(input), result(input.size(), -1.0);
    size_t position = 0;
    for (int length : lengths)
    {
        double* out = inPlace ? source.data() + position : result.data() + position;
        perBlock->process(source.data() + position, out, length);
        position += static_cast<size_t>(length);
    }
    EXPECT_EQ(expected, inPlace ? source : result)
        << orders.size() << " sections, in place " << inPlace << ", four-lane packs " << widePacks;
}
} // namespace

TEST(FilterFactorizerWrapper, CascadesRunAsLanesOfPacksGiveTheSampleFormBitForBit)
{
    // Five or more sections over a block long enough run as lanes of packs in one pass, each
    // section behind the one before, first-order ones in packs of their own, in two-lane packs
    // and (where the processor has AVX) four-lane ones; blocks around the
    // shortest such length for each cascade (and single samples) alternate with long ones, so
    // every block starts the lanes from the memory the last one left. First and second order
    // mixed as the power stage's filters have them, all of one kind, and odd counts of either
    // (a lane left over).
    struct Case
    {
        Roots poles;
        std::vector<int> orders;
    };
    auto pair = [](long double re, long double im) { return Roots{C(re, im), C(re, -im)}; };
    auto join = [](std::vector<Roots> const& parts) {
        Roots all;
        for (Roots const& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    Case const cases[] = {
        {join({pair(-200, 900), pair(-20, 3000), pair(-90, 7000), pair(-300, 500), pair(-50, 12000)}), {2, 2, 2, 2, 2}},
        {{C(-10), C(-25), C(-60), C(-150), C(-400)}, {1, 1, 1, 1, 1}},
        {{C(-10), C(-200, 900), C(-200, -900), C(-60), C(-20, 3000), C(-20, -3000), C(-400)}, {}},
        {{C(-10), C(-30), C(-200, 900), C(-200, -900), C(-500), C(-700), C(-20, 3000), C(-20, -3000), C(-4000),
          C(-9000)},
         {}},
        {{C(-10), C(-25), C(-60), C(-150), C(-400), C(-900), C(-2000), C(-4500), C(-9000), C(-15000)},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {{C(-10), C(-25), C(-60), C(-150), C(-400), C(-900), C(-2000), C(-4500), C(-200, 900), C(-200, -900)}, {}},
    };
    std::vector<int> const lengths = {1,  23, 24, 25, 512, 31, 32,  33, 39,  40, 41, 47, 48, 49, 7,
                                      71, 72, 73, 79, 80,  81, 300, 2,  129, 64, 65, 63, 56, 57, 55};
    for (Case const& c : cases)
    {
        // Cases without orders take the factorisation's own; each is checked for the mix of kinds.
        std::vector<int> orders = c.orders;
        if (orders.empty())
        {
            auto probe = make<10>(48000.0f, {C(0), C(-30)}, c.poles, 2.0L);
            for (int k = 0; k < probe->getNumActiveSections(); ++k)
                orders.push_back(probe->getActiveSection(k).order);
            EXPECT_NE(std::count(orders.begin(), orders.end(), 1), 0);
            EXPECT_NE(std::count(orders.begin(), orders.end(), 2), 0);
        }
        for (bool inPlace : {true, false})
            for (bool widePacks : {true, false})
                expectBlocksMatchSamples<10>({C(0), C(-30)}, c.poles, orders, lengths, inPlace, widePacks);
    }
    // Six second-order sections, the most the packs take.
    Roots const six =
        join({pair(-200, 900), pair(-20, 3000), pair(-90, 7000), pair(-300, 500), pair(-50, 12000), pair(-400, 15000)});
    for (bool widePacks : {true, false})
        expectBlocksMatchSamples<12>({C(0), C(-30)}, six, {2, 2, 2, 2, 2, 2}, lengths, true, widePacks);
}

TEST(FilterFactorizerWrapper, AMemoryResetForgetsTheFadesItPlayedThrough)
{
    // A wrapper that played through coefficient changes and one just built with the first
    // coefficients and handed the last ones, both reset, give the same samples: a crossfade under
    // way ends at the newest cascade, and a hand-over still waiting is taken without one.
    Roots const zeros{C(0), C(-40), C(-900, 400), C(-900, -400)};
    Roots const start{C(-60), C(-300, 200), C(-300, -200), C(-5000, 9000), C(-5000, -9000)};
    Roots const middle{C(-95), C(-330, 260), C(-330, -260), C(-5200, 8800), C(-5200, -8800)};
    Roots const last{C(-140), C(-380, 240), C(-380, -240), C(-4900, 9300), C(-4900, -9300)};
    enum class History
    {
        Settled,                 // the last coefficients faded in completely
        FadingToTheLast,         // reset in the middle of the crossfade to them
        LastWaitsBehindAFade,    // reset while fading to the middle ones, the last waiting
        LastWaitsForTheNextBlock // handed over after the last block, not taken yet
    };
    struct Case
    {
        History history;
        Memory::Value memory;
        Fade::Value fade;
    };
    Case const cases[] = {
        {History::Settled, Memory::Inherit, Fade::Linear},
        {History::FadingToTheLast, Memory::Inherit, Fade::Linear},
        {History::FadingToTheLast, Memory::InheritAndClearOnCrossfade, Fade::Curved},
        {History::LastWaitsBehindAFade, Memory::Inherit, Fade::Linear},
        {History::LastWaitsBehindAFade, Memory::InheritAndClearOnCrossfade, Fade::Curved},
        {History::LastWaitsForTheNextBlock, Memory::Inherit, Fade::Linear},
        {History::LastWaitsForTheNextBlock, Memory::InheritAndClearOnCrossfade, Fade::Curved},
    };
    double const rate = 48000.0;
    std::vector<double> const signal = sine(4800, 110.0, rate, 0.8);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "history " << (int)c.history << ", memory " << c.memory << ", fade "
                                        << c.fade);
        auto played = make<10>((float)rate, zeros, start, 0.5L, c.memory, c.fade, 2.0);
        auto fresh = make<10>((float)rate, zeros, start, 0.5L, c.memory, c.fade, 2.0);
        for (auto* w : {played.get(), fresh.get()})
            w->setCrossfadeTime(150.0f); // 7200 samples
        std::vector<double> y = signal;
        played->process(y.data(), y.data(), (int)y.size());
        switch (c.history)
        {
            case History::Settled:
                handOver(*played, zeros, last, 0.5L);
                for (int block = 0; block < 3; ++block)
                {
                    y = signal;
                    played->process(y.data(), y.data(), (int)y.size());
                }
                ASSERT_FALSE(played->isCrossfading());
                break;
            case History::FadingToTheLast:
                handOver(*played, zeros, last, 0.5L);
                y = signal;
                played->process(y.data(), y.data(), 1000);
                ASSERT_TRUE(played->isCrossfading());
                break;
            case History::LastWaitsBehindAFade:
                handOver(*played, zeros, middle, 0.5L);
                y = signal;
                played->process(y.data(), y.data(), 1000);
                handOver(*played, zeros, last, 0.5L);
                ASSERT_TRUE(played->isCrossfading());
                ASSERT_TRUE(played->isUpdatePending());
                break;
            case History::LastWaitsForTheNextBlock:
                handOver(*played, zeros, middle, 0.5L);
                y = signal;
                played->process(y.data(), y.data(), 1000);
                handOver(*played, zeros, last, 0.5L);
                ASSERT_TRUE(played->isUpdatePending());
                break;
        }
        handOver(*fresh, zeros, last, 0.5L);

        played->resetMemory();
        fresh->resetMemory();
        EXPECT_FALSE(played->isCrossfading());
        EXPECT_EQ(played->isUpdatePending(), c.history != History::Settled && c.history != History::FadingToTheLast)
            << "a waiting hand-over is taken with the next block";

        // In silence (the cascades' memory only), then with the signal.
        std::vector<double> quietPlayed(2400, 0.0), quietFresh(2400, 0.0);
        quietPlayed[0] = quietFresh[0] = 1.0;
        played->process(quietPlayed.data(), quietPlayed.data(), (int)quietPlayed.size());
        fresh->process(quietFresh.data(), quietFresh.data(), (int)quietFresh.size());
        EXPECT_FALSE(played->isCrossfading());
        EXPECT_FALSE(fresh->isCrossfading());
        EXPECT_FALSE(played->isUpdatePending());
        std::vector<double> loudPlayed = signal, loudFresh = signal;
        played->process(loudPlayed.data(), loudPlayed.data(), (int)loudPlayed.size());
        fresh->process(loudFresh.data(), loudFresh.data(), (int)loudFresh.size());
        ASSERT_GT(std::fabs(loudFresh[4000]), 1e-6);
        for (size_t n = 0; n < quietPlayed.size(); ++n)
            ASSERT_EQ(quietPlayed[n], quietFresh[n]) << "impulse response, sample " << n;
        for (size_t n = 0; n < loudPlayed.size(); ++n)
            ASSERT_EQ(loudPlayed[n], loudFresh[n]) << "sine, sample " << n;

        // Only the newest coefficients run: the same as a wrapper built with them.
        auto built = make<10>((float)rate, zeros, last, 0.5L, c.memory, c.fade, 2.0);
        std::vector<double> impulse(2400, 0.0);
        impulse[0] = 1.0;
        built->process(impulse.data(), impulse.data(), (int)impulse.size());
        double largest = 0.0;
        for (double v : impulse)
            largest = std::max(largest, std::fabs(v));
        for (size_t n = 0; n < impulse.size(); ++n)
            ASSERT_NEAR(quietFresh[n], impulse[n], 1e-9 * largest) << "sample " << n;
    }
}

TEST(FilterFactorizerWrapper, AHandOverAfterTheFirstBlockSinceAResetFadesAgain)
{
    // A reset settles only what is waiting at the next block: a change that comes once the
    // filter plays again crossfades as before.
    auto w = make<1>(1000.0f, {}, {C(-10)}, 1.0L, Memory::Inherit, Fade::Linear, 1.0);
    std::vector<double> block(4, 1.0);
    w->process(block.data(), block.data(), 4);
    w->resetMemory();
    handOver(*w, {}, {C(-50)}, 1.0L);
    w->process(block.data(), block.data(), 4);
    EXPECT_FALSE(w->isCrossfading()) << "waiting at the first block after the reset";
    handOver(*w, {}, {C(-200)}, 1.0L);
    w->process(block.data(), block.data(), 4);
    EXPECT_TRUE(w->isCrossfading()) << "handed over while playing";
}
