// Under test: FilterFactorizerWrapper.
// A factorised cascade must be the same filter as the direct form of the same transfer function.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"
#include "tavrel_dsp/filters/SpeakerResonanceFilter.h"

#include "FilterFactorizerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using namespace Tavrel;
using namespace FactorizerTest;

namespace
{

template <typename T, int N>
using Wrapper = FilterFactorizerWrapper<T, Prototype<T, N>, N>;

template <typename T, int N>
std::unique_ptr<Wrapper<T, N>> makeWrapper(std::unique_ptr<Prototype<T, N>> prototype)
{
    using W = Wrapper<T, N>;
    return std::make_unique<W>(std::move(prototype), W::RootsAssociationPolicy::FF, W::RootsSortingPolicy::Ascending,
                               W::FilterMemoryResetPolicy::Inherit, W::CrossfadePolicy::Linear, T(1000), false);
}

std::vector<double> noise(size_t count, unsigned seed, double offset = 0.0)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, 0.25);
    std::vector<double> x(count);
    for (auto& v : x)
        v = gauss(random) + offset;
    return x;
}

/** The exact transfer function of the prototype's coefficients, from roots near the given ones. */
template <typename T, int N>
ExactCascade exactReference(Prototype<T, N> const& prototype, Roots const& zeros, Roots const& poles)
{
    std::vector<long double> const b(prototype.analogNumerator, prototype.analogNumerator + zeros.size() + 1);
    std::vector<long double> const a(prototype.analogDenominator, prototype.analogDenominator + poles.size() + 1);
    return ExactCascade(polishRoots(b, zeros), polishRoots(a, poles), b.back() / a.back(), prototype.getSampleRate());
}

/** Runs the wrapper in blocks of varying size and the reference over the input. */
template <typename W, typename Reference>
double cascadeError(W& wrapper, Reference reference, std::vector<double> const& input)
{
    using T = typename W::Section::SampleType;
    std::vector<T> buffer(input.begin(), input.end());
    size_t position = 0;
    int blockSize = 1;
    while (position < buffer.size())
    {
        int const n = (int)std::min<size_t>((size_t)blockSize, buffer.size() - position);
        wrapper.process(buffer.data() + position, buffer.data() + position, n);
        position += (size_t)n;
        blockSize = blockSize * 3 % 509 + 1;
    }
    std::vector<long double> expected(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        expected[i] = reference.process((long double)(T)input[i]);
    return relativeError(buffer, expected);
}

} // namespace

TEST(FilterFactorizerCascade, RandomStableOrderTenInDouble)
{
    // Poles from 20 Hz to 15 kHz at 44.1 kHz, repeated ones included; up to ten zeros on either
    // side of the imaginary axis.
    RandomFilters random(2024);
    std::vector<double> const input = noise(100000, 1);
    for (int trial = 0; trial < 12; ++trial)
    {
        SCOPED_TRACE(trial);
        Roots const poles = random.roots(10, true);
        Roots const zeros = random.roots((int)(random.random() % 11), false);

        auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
        prototype->setRoots(zeros, poles, 0.7L);
        ExactCascade const reference = exactReference(*prototype, zeros, poles);
        auto wrapper = makeWrapper<double, 10>(std::move(prototype));
        EXPECT_LE(cascadeError(*wrapper, reference, input), 1e-9);
    }
}

TEST(FilterFactorizerCascade, MatchesTheDirectForm)
{
    // The direct TDF-II filter of the same coefficients, run in long double. (In double the
    // direct form of order 10 at audio rates is itself off by 1e-8 or much more, which is why
    // these filters are run factorised.) Poles in the middle of the band, where the long-double
    // direct form is accurate.
    RandomFilters random(99);
    std::vector<double> const input = noise(100000, 4);
    for (int trial = 0; trial < 6; ++trial)
    {
        SCOPED_TRACE(trial);
        Roots const poles = random.roots(10, true, 1000.0, 8000.0, 0.9, 0.55);
        Roots const zeros = random.roots(6, false, 100.0, 10000.0, 2.0);
        auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
        prototype->setRoots(zeros, poles, 3.0L);
        std::vector<long double> const b(prototype->analogNumerator, prototype->analogNumerator + 11);
        std::vector<long double> const a(prototype->analogDenominator, prototype->analogDenominator + 11);
        ReferenceFilter const direct = ReferenceFilter::bilinear(b, a, 44100.0);
        auto wrapper = makeWrapper<double, 10>(std::move(prototype));
        EXPECT_LE(cascadeError(*wrapper, direct, input), 1e-9);
    }
}

// Float cascades are limited by the format itself: the float bilinear transform and float
// second-order coefficients resolve a low, sharp resonance only to a fraction of its bandwidth
// (worse at higher rates, where the same resonance sits closer to z = 1). Within the band where
// float resolves the poles the float cascade stays within 1e-4 of the exact transfer function.

TEST(FilterFactorizerCascade, RandomStableFiltersInFloat)
{
    RandomFilters random(77);
    std::vector<double> const input = noise(100000, 2);
    for (int trial = 0; trial < 12; ++trial)
    {
        SCOPED_TRACE(trial);
        Roots const poles = random.roots(4, true, 300.0, 12000.0, 2.0);
        Roots const zeros = random.roots((int)(random.random() % 5), false, 50.0, 15000.0, 2.0);
        auto prototype = std::make_unique<Prototype<float, 4>>(48000.0f);
        prototype->setRoots(zeros, poles, 1.3L);
        ExactCascade const reference = exactReference(*prototype, zeros, poles);
        auto wrapper = makeWrapper<float, 4>(std::move(prototype));
        EXPECT_LE(cascadeError(*wrapper, reference, input), 1e-4);
    }
}

TEST(FilterFactorizerCascade, SpeakerResonanceInFloat)
{
    // The speaker resonance (poles near 44 Hz and 72 Hz) at the rates the cabinet runs at: within
    // 1e-4 at 44.1 kHz, and within twice that at 48 and 96 kHz, where even its exact design
    // rounded to float sections is off by about 1e-4.
    std::vector<double> const input = noise(100000, 3);
    struct Case
    {
        float rate;
        double bound;
    };
    for (Case const c : {Case{44100.0f, 1e-4}, Case{48000.0f, 2e-4}, Case{96000.0f, 2e-4}})
    {
        SCOPED_TRACE(c.rate);
        auto speaker = std::make_unique<SpeakerResonanceFilter<float>>(c.rate);
        Roots zeros, poles;
        {
            double b[5], a[5], roots[8];
            for (int k = 0; k < 5; ++k)
            {
                b[k] = speaker->analogNumerator[k];
                a[k] = speaker->analogDenominator[k];
            }
            PolynomialRootFinder::findroot(b, roots, 4);
            for (int i = 0; i < 4; ++i)
                zeros.emplace_back(roots[2 * i], roots[2 * i + 1]);
            PolynomialRootFinder::findroot(a, roots, 4);
            for (int i = 0; i < 4; ++i)
                poles.emplace_back(roots[2 * i], roots[2 * i + 1]);
        }
        std::vector<long double> const b(speaker->analogNumerator, speaker->analogNumerator + 5);
        std::vector<long double> const a(speaker->analogDenominator, speaker->analogDenominator + 5);
        ExactCascade const reference(polishRoots(b, zeros), polishRoots(a, poles), b.back() / a.back(), c.rate);

        using W = FilterFactorizerWrapper<float, IIRFilter<float, 4>, 4>;
        W wrapper(std::move(speaker), W::RootsAssociationPolicy::FF, W::RootsSortingPolicy::Ascending,
                  W::FilterMemoryResetPolicy::Inherit, W::CrossfadePolicy::Linear, 1000.0f, false);
        EXPECT_EQ(wrapper.getNumActiveSections(), 3);
        EXPECT_LE(cascadeError(wrapper, reference, input), c.bound);
    }
}

namespace
{

/** The active section whose denominator has the root nearest to p. */
template <typename W>
int sectionHoldingPole(W const& wrapper, double p)
{
    int best = -1;
    double bestDistance = 1e300;
    for (int i = 0; i < wrapper.getNumActiveSections(); ++i)
    {
        auto const& s = wrapper.getActiveSection(i);
        std::vector<double> den(s.analogDenominator, s.analogDenominator + s.order + 1);
        double roots[4] = {};
        PolynomialRootFinder::findroot(den.data(), roots, s.order);
        for (int k = 0; k < s.order; ++k)
        {
            double const d = std::hypot(roots[2 * k] - p, roots[2 * k + 1]);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
    }
    return best;
}

template <typename W>
bool sectionHasZeroNear(W const& wrapper, int section, double z, double tolerance)
{
    auto const& s = wrapper.getActiveSection(section);
    std::vector<double> num(s.analogNumerator, s.analogNumerator + s.order + 1);
    int degree = s.order;
    while (degree > 0 && num[(size_t)degree] == 0.0)
        --degree;
    double roots[4] = {};
    int const found = PolynomialRootFinder::findroot(num.data(), roots, degree);
    for (int k = 0; k < found; ++k)
        if (std::hypot(roots[2 * k] - z, roots[2 * k + 1]) <= tolerance)
            return true;
    return false;
}

} // namespace

TEST(FilterFactorizerCascade, NearCancellingPairsAtDC)
{
    // A speaker load brings pole/zero pairs that nearly cancel at very low frequencies, and
    // coupling capacitors exact zeros at DC. Each such pair must sit in one section: a near-
    // integrator on its own would let the low-frequency content of the signal build up between
    // the sections. The cascade must match the transfer function over a long run with a DC
    // offset in the input.
    using C = std::complex<long double>;
    Roots const zeros{C(0),
                      C(0),
                      C(-2.0 * M_PI * 0.50),
                      C(-2.0 * M_PI * 3.0),
                      C(-2.0 * M_PI * 900, 2.0 * M_PI * 1500),
                      C(-2.0 * M_PI * 900, -2.0 * M_PI * 1500),
                      C(-2.0 * M_PI * 6000)};
    Roots const poles{C(-2.0 * M_PI * 0.05),
                      C(-2.0 * M_PI * 0.2),
                      C(-2.0 * M_PI * 0.5002),
                      C(-2.0 * M_PI * 3.0004),
                      C(-2.0 * M_PI * 80, 2.0 * M_PI * 60),
                      C(-2.0 * M_PI * 80, -2.0 * M_PI * 60),
                      C(-2.0 * M_PI * 700),
                      C(-2.0 * M_PI * 2500, 2.0 * M_PI * 3000),
                      C(-2.0 * M_PI * 2500, -2.0 * M_PI * 3000),
                      C(-2.0 * M_PI * 11000)};

    std::vector<double> const input = noise(100000, 5, 0.5);

    auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
    prototype->setRoots(zeros, poles, 2.0L);
    ExactCascade const reference = exactReference(*prototype, zeros, poles);
    auto wrapper = makeWrapper<double, 10>(std::move(prototype));

    struct Pair
    {
        double pole, zero;
    };
    for (Pair const pair :
         {Pair{-2.0 * M_PI * 0.05, 0.0}, Pair{-2.0 * M_PI * 0.2, 0.0}, Pair{-2.0 * M_PI * 0.5002, -2.0 * M_PI * 0.5},
          Pair{-2.0 * M_PI * 3.0004, -2.0 * M_PI * 3.0}})
    {
        SCOPED_TRACE(pair.pole);
        int const section = sectionHoldingPole(*wrapper, pair.pole);
        ASSERT_GE(section, 0);
        EXPECT_TRUE(sectionHasZeroNear(*wrapper, section, pair.zero, 1e-6 + 1e-6 * std::fabs(pair.zero)));
    }

    EXPECT_LE(cascadeError(*wrapper, reference, input), 1e-9);
}

TEST(FilterFactorizerCascade, NearCancellingPairsAtDCInFloat)
{
    // The same in float, with the lowest pole at a few hertz. (Float resolves a pole that close
    // to z = 1 only to a few parts in 1e4 of its distance from it: with a DC offset in the input
    // the slow transient it shapes then exceeds 1e-4.)
    using C = std::complex<long double>;
    Roots const zeros{C(0), C(-2.0 * M_PI * 20.0), C(-2.0 * M_PI * 4000)};
    Roots const poles{C(-2.0 * M_PI * 3.0), C(-2.0 * M_PI * 20.01), C(-2.0 * M_PI * 400, 2.0 * M_PI * 300),
                      C(-2.0 * M_PI * 400, -2.0 * M_PI * 300)};
    std::vector<double> const input = noise(100000, 6);

    auto prototype = std::make_unique<Prototype<float, 4>>(48000.0f);
    prototype->setRoots(zeros, poles, 1.0L);
    ExactCascade const reference = exactReference(*prototype, zeros, poles);
    auto wrapper = makeWrapper<float, 4>(std::move(prototype));
    EXPECT_TRUE(sectionHasZeroNear(*wrapper, sectionHoldingPole(*wrapper, -2.0 * M_PI * 3.0), 0.0, 1e-3));
    EXPECT_TRUE(
        sectionHasZeroNear(*wrapper, sectionHoldingPole(*wrapper, -2.0 * M_PI * 20.01), -2.0 * M_PI * 20.0, 1e-2));
    EXPECT_LE(cascadeError(*wrapper, reference, input), 1e-4);
}
