// Under test: BrevantiLumoOverdrivePowerAmpReactive.
// The power-stage filter run the way the amplifier runs it: owned by a filter factorizer wrapper
// that processes it as a cascade of first- and second-order sections.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdrivePowerAmpReactive.h"
#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"

using namespace Tavrel;
using PowerAmp = BrevantiLumoOverdrivePowerAmpReactive;
using Tap = PowerAmp::OutputTap;
using Parametric = ParametricIIRFilter<double, 10, 18>;
using Wrapper = FilterFactorizerWrapper<double, Parametric, 10>;

namespace
{

constexpr float rate = 48000.0f;
constexpr SpeakerReactiveLoad applicationLoad{32.0,   4.1,    117.5,    117.5,  1e-12, 14382.0,
                                              0.0105, 0.0002, 0.000135, 0.0135, 1.0};

std::unique_ptr<PowerAmp> makeFilter(Tap::Value tap, const SpeakerReactiveLoad& load)
{
    auto f = std::make_unique<PowerAmp>(60000.0, tap, rate);
    f->speakerLoad = load;
    f->onParameterValueChange();
    return f;
}

/** A wrapper set up as the amplifier sets up its power-stage wrappers. */
std::unique_ptr<Wrapper> makeWrapper(Tap::Value tap, const SpeakerReactiveLoad& load)
{
    std::unique_ptr<Parametric> owned(makeFilter(tap, load).release());
    auto w = std::make_unique<Wrapper>(
        std::move(owned), Wrapper::RootsAssociationPolicy::FF, Wrapper::RootsSortingPolicy::Ascending,
        Wrapper::FilterMemoryResetPolicy::Inherit, Wrapper::CrossfadePolicy::Linear, 1000.0, false);
    w->setCrossfadeTime(150.0f);
    w->setFilterMemoryResetPolicy(Wrapper::FilterMemoryResetPolicy::InheritAndClearOnCrossfade);
    w->setCrossfadePolicy(Wrapper::CrossfadePolicy::Curved);
    w->setRootsMagnitudeThreshold(2.0);
    return w;
}

PowerAmp& filterOf(Wrapper& w)
{
    return static_cast<PowerAmp&>(w.getFilter());
}

std::complex<double> analogResponse(const PowerAmp& f, std::complex<double> s)
{
    std::complex<double> nb = 0.0, na = 0.0;
    for (int k = 10; k >= 0; --k)
    {
        nb = nb * s + f.analogNumerator[k];
        na = na * s + f.analogDenominator[k];
    }
    return nb / na;
}

/** The response the bilinear transform gives at a digital frequency. */
std::complex<double> warpedResponse(const PowerAmp& f, double hz)
{
    const double w = 2.0 * M_PI * hz / rate;
    return analogResponse(f, std::complex<double>(0.0, 2.0 * rate * std::tan(w / 2.0)));
}

/** The response of the filter's own digital arrays at z = e^jω. */
std::complex<double> directFormResponse(const PowerAmp& f, double hz)
{
    const std::complex<double> zInverse = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> nb = 0.0, na = 0.0;
    for (int k = 10; k >= 0; --k)
    {
        nb = nb * zInverse + f.digitalNumerator[k];
        na = na * zInverse + f.digitalDenominator[k];
    }
    return nb / na;
}

/** A sine at hz, faded in over the first fadeSamples with a raised cosine so that it excites
    little below its own frequency. */
std::vector<double> fadedSine(double hz, int length, int fadeSamples)
{
    std::vector<double> x(static_cast<size_t>(length));
    for (int n = 0; n < length; ++n)
    {
        const double fade = n < fadeSamples ? 0.5 - 0.5 * std::cos(M_PI * n / fadeSamples) : 1.0;
        x[static_cast<size_t>(n)] = fade * std::sin(2.0 * M_PI * hz * n / rate);
    }
    return x;
}

/** Gain and phase of y against the sine at hz, over samples [from, end). */
std::complex<double> measuredResponse(const std::vector<double>& y, double hz, int from)
{
    std::complex<double> acc = 0.0;
    const int end = static_cast<int>(y.size());
    // Whole periods only, so that the correlation has no leakage.
    const double period = rate / hz;
    const int periods = static_cast<int>((end - from) / period);
    const int last = from + static_cast<int>(std::floor(periods * period));
    double weight = 0.0;
    for (int n = from; n < last; ++n)
    {
        const double phase = 2.0 * M_PI * hz * n / rate;
        acc += y[static_cast<size_t>(n)] * std::complex<double>(std::cos(phase), std::sin(phase));
        weight += 1.0;
    }
    // y = |H|·sin(φ + θ) averaged against e^{jφ} gives (|H|/2)·(sin θ + j·cos θ).
    const std::complex<double> c = acc * 2.0 / weight;
    return std::complex<double>(c.imag(), c.real());
}

} // namespace

TEST(PowerStageWrapper, CascadeMatchesTheDirectFormAtMidAndHighFrequencies)
{
    // The cascade's measured steady-state response against the response of the filter's own
    // order-10 digital arrays, and against the exact response of the bilinear mapping. The
    // direct form is compared by its response, not run: rounded to doubles, its denominator has
    // a root just outside the unit circle (|z| ≈ 1.0005 to 1.002 at 48 kHz, where the true poles
    // lie just inside), so run from rest it grows without bound within a fraction of a second.
    for (Tap::Value tap : {Tap::SourceToDrive, Tap::DriveToOutput})
    {
        for (const SpeakerReactiveLoad& load : {PowerStage::defaultSpeakerLoad, applicationLoad})
        {
            std::unique_ptr<Wrapper> wrapper = makeWrapper(tap, load);
            const PowerAmp& f = filterOf(*wrapper);
            ASSERT_GT(wrapper->getNumActiveSections(), 0);

            for (double hz : {1000.0, 4000.0, 12000.0, 20000.0})
            {
                SCOPED_TRACE(testing::Message() << "tap " << tap << ", " << hz << " Hz, load R1 " << load.R1);
                wrapper->resetMemory();
                const std::vector<double> x = fadedSine(hz, 48000, 4800);
                std::vector<double> y(x.size());
                wrapper->process(x.data(), y.data(), static_cast<int>(x.size()));
                const std::complex<double> measured = measuredResponse(y, hz, 24000);
                EXPECT_LT(std::abs(measured - directFormResponse(f, hz)) / std::abs(measured), 1e-6);
                EXPECT_LT(std::abs(measured - warpedResponse(f, hz)) / std::abs(measured), 1e-6);
            }
        }
    }
}

TEST(PowerStageWrapper, CascadeIsAccurateAtLowFrequencies)
{
    // Where the order-10 direct form loses its digits the cascade keeps them.
    for (Tap::Value tap : {Tap::SourceToDrive, Tap::DriveToOutput})
    {
        for (const SpeakerReactiveLoad& load : {PowerStage::defaultSpeakerLoad, applicationLoad})
        {
            std::unique_ptr<Wrapper> wrapper = makeWrapper(tap, load);
            for (double hz : {40.0, 150.0})
            {
                wrapper->resetMemory();
                const int length = 4 * 48000;
                const std::vector<double> x = fadedSine(hz, length, 4800);
                std::vector<double> y(x.size());
                wrapper->process(x.data(), y.data(), length);
                const std::complex<double> expected = warpedResponse(filterOf(*wrapper), hz);
                EXPECT_LT(std::abs(measuredResponse(y, hz, 3 * 48000) - expected) / std::abs(expected), 1e-6)
                    << "tap " << tap << ", " << hz << " Hz, load R1 " << load.R1;
            }
        }
    }
}

TEST(PowerStageWrapper, NoDriftAtDc)
{
    // A constant input settles at B[0]/A[0] and stays there. With the application's no-cabinet
    // load the arrays have a nearly cancelling pole and zero at about −1e-12 rad/s, which the
    // bilinear transform puts at z = 1 to within rounding: unpaired, it would integrate.
    struct Case
    {
        Tap::Value tap;
        SpeakerReactiveLoad load;
        double dcGain;
    };
    const Case cases[] = {
        {Tap::SourceToDrive, applicationLoad, 0.16269275},
        {Tap::DriveToOutput, applicationLoad, 0.91348978},
        {Tap::SourceToDrive, PowerStage::defaultSpeakerLoad, 0.1626927471},
        {Tap::DriveToOutput, PowerStage::defaultSpeakerLoad, 0.2376716207},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tap " << c.tap << ", load R1 " << c.load.R1);
        std::unique_ptr<Wrapper> wrapper = makeWrapper(c.tap, c.load);
        const PowerAmp& f = filterOf(*wrapper);
        EXPECT_NEAR(f.analogNumerator[0] / f.analogDenominator[0], c.dcGain, 1e-8);

        const int second = 48000;
        std::vector<double> block(static_cast<size_t>(second), 1.0);
        std::vector<double> at;
        for (int s = 0; s < 12; ++s)
        {
            std::fill(block.begin(), block.end(), 1.0);
            wrapper->process(block.data(), block.data(), second);
            at.push_back(block.back());
        }
        for (size_t s = 5; s < at.size(); ++s)
        {
            EXPECT_NEAR(at[s], c.dcGain, 1e-7) << "after " << s + 1 << " s";
            EXPECT_NEAR(at[s], at[4], 1e-9) << "drift after " << s + 1 << " s";
        }
    }
}

TEST(PowerStageWrapper, HandedOverChangesReachTheCascade)
{
    // The amplifier's path: change the filter, hand B and A over, keep processing.
    std::unique_ptr<Wrapper> wrapper = makeWrapper(Tap::DriveToOutput, applicationLoad);
    PowerAmp& f = filterOf(*wrapper);
    const double hz = 3000.0;

    f.setParameter(1, 0.9f, true); // Presence
    f.setParameter(3, 0.2f, true); // Feedback
    wrapper->updateCoefficients();
    EXPECT_TRUE(wrapper->isUpdatePending());

    const std::vector<double> x = fadedSine(hz, 48000, 2400);
    std::vector<double> y(x.size());
    for (size_t n = 0; n < x.size(); n += 256)
    {
        const int count = static_cast<int>(std::min<size_t>(256, x.size() - n));
        wrapper->process(x.data() + n, y.data() + n, count);
    }
    EXPECT_FALSE(wrapper->isUpdatePending());
    EXPECT_FALSE(wrapper->isCrossfading());
    const std::complex<double> expected = warpedResponse(f, hz);
    EXPECT_LT(std::abs(measuredResponse(y, hz, 24000) - expected) / std::abs(expected), 1e-6);

    // A rate change re-transforms the filter and the wrapper follows it.
    wrapper->setSampleRate(96000.0f);
    EXPECT_EQ(f.getSampleRate(), 96000.0f);
    EXPECT_TRUE(wrapper->isUpdatePending());
}
