// Under test: BrevantiGEQ9.
// The nine-band graphic EQ: identity at 0 dB, band gains at the band frequencies, shelf plateaus,
// the output level, status, rate changes and the block loop against a per-sample cascade.

#include "models/effects/BrevantiGEQ9.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Tavrel::BrevantiGEQ9;
using P = BrevantiGEQ9::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

constexpr double pi = 3.141592653589793;

std::unique_ptr<BrevantiGEQ9> makeEq(float rate)
{
    // Built at 44.1 kHz whatever rate is asked for, so the tests that use this helper also go
    // through the rate change.
    auto eq = std::make_unique<BrevantiGEQ9>("GEQ", 44100.0f);
    eq->setSampleRate(rate);
    eq->setBlockSize(512);
    return eq;
}

/** Normalised value of a gain in dB on the ±12 dB range. */
float normalisedDb(float db)
{
    // Maps -12 dB to 0, 0 dB to 0.5, +6 dB to 0.75 and +12 dB to 1.
    return (db + 12.0f) / 24.0f;
}

std::vector<double> noise(int n, unsigned seed)
{
    // The seed fixes the sequence, so two calls with the same length and seed give identical
    // samples.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x)
        v = uniform(generator);
    return x;
}

void run(BrevantiGEQ9& eq, std::vector<double>& x, int block = 256)
{
    // Works in place and carries the filter memory from block to block. `block` must be positive,
    // or the loop would not advance. The last block takes what is left: 20000 samples in blocks of
    // 300 end with one of 200.
    for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(block))
    {
        int const m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - i));
        eq.processMono(x.data() + i, x.data() + i, m);
    }
}

/** Gain in dB of a sine at `frequency` through the EQ, measured over one second after half a
    second of settling. */
double sineGainDb(BrevantiGEQ9& eq, double frequency)
{
    double const rate = eq.getSampleRate();
    int const settle = static_cast<int>(rate / 2);
    int const measure = static_cast<int>(rate);
    std::vector<double> x(static_cast<std::size_t>(settle + measure));
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = 0.5 * std::sin(2.0 * pi * frequency * static_cast<double>(n) / rate);
    // Clears what an earlier measurement left in the filters, so that the result depends on the
    // settings alone.
    eq.resetMemory();
    run(eq, x);
    // Correlates the settled output with a complex exponential at the test frequency. Over one
    // second a whole-number frequency completes whole cycles, so the mirrored term cancels and the
    // magnitude of the sum is amplitude × measure / 2. Taking the magnitude also drops the phase
    // shift of the filters.
    std::complex<double> sum = 0.0;
    for (int n = settle; n < settle + measure; ++n)
        sum += x[static_cast<std::size_t>(n)] * std::polar(1.0, -2.0 * pi * frequency * n / rate);
    // At 48 kHz and unity gain the magnitude is 12000, so the amplitude is 2 × 12000 / 48000 =
    // 0.5, which reads as 0 dB against the input's 0.5.
    double const amplitude = 2.0 * std::abs(sum) / measure;
    return 20.0 * std::log10(amplitude / 0.5);
}

/** The steady output for a constant (DC) or alternating (Nyquist) input of amplitude 1. */
double plateauGain(BrevantiGEQ9& eq, bool nyquist)
{
    int const n = static_cast<int>(eq.getSampleRate());
    std::vector<double> x(static_cast<std::size_t>(n));
    // The condition groups as (nyquist && odd i): odd samples are -1 for the alternating input,
    // and every sample is 1 for DC.
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = nyquist && (i & 1) ? -1.0 : 1.0;
    eq.resetMemory();
    run(eq, x);
    double const last = x.back();
    // Undoes the sign of the last input sample, so the result is a signed gain. At an even rate
    // such as 44100 the last index is odd and its input was -1, so the output is negated.
    return nyquist && ((n - 1) & 1) ? -last : last;
}

} // namespace

TEST(GraphicEqualizer, AsBuiltHasItsParametersAndBands)
{
    BrevantiGEQ9 eq("GEQ", 44100.0f);
    ASSERT_EQ(eq.getNumParameters(), 11);
    char const* const names[] = {"Status",    "Gain 50",   "Gain 100",  "Gain 200",  "Gain 400", "Gain 800",
                                 "Gain 1600", "Gain 3200", "Gain 6400", "Gain 8000", "Level"};
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_TRUE(eq.getParameterName(i).equals(names[i])) << i;
        // Status starts on; the rest start at 0.5, the middle of their range, which is 0 dB.
        EXPECT_EQ(eq.getParameterValue(i), i == 0 ? 1.0f : 0.5f) << i;
        if (i > 0)
        {
            EXPECT_EQ(eq.getParameterRange(i).min, -12.0f);
            EXPECT_EQ(eq.getParameterRange(i).max, 12.0f);
            EXPECT_EQ(eq.getParameterValueInRange(i), 0.0f);
        }
    }
    // The first band is the low shelf, the next seven are peaks and the last is the high shelf, as
    // the gain tests below confirm by measurement.
    int const types[] = {8, 4, 4, 4, 4, 4, 4, 4, 7};
    for (int b = 0; b < BrevantiGEQ9::numBands; ++b)
    {
        auto const& s = eq.getBand(b);
        EXPECT_EQ(s.type, types[b]) << b;
        EXPECT_EQ(s.frequency, BrevantiGEQ9::bandFrequencies[b]);
        EXPECT_EQ(s.q, 0.70710677f);
        EXPECT_EQ(s.gain, 1.0f);
        EXPECT_EQ(s.mix, 1.0f);
        EXPECT_EQ(s.outputGain, 1.0f);
        EXPECT_EQ(s.sampleRate, 44100.0f);
    }
    EXPECT_EQ(eq.getOutputLevel(), 1.0);
    EXPECT_EQ(eq.getProcessingMode(), Mode::Normal);
}

TEST(GraphicEqualizer, FlatSettingsPassTheInput)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        auto eq = makeEq(rate);
        // Also after a round trip through other gains. Exactly, at every rate.
        for (int i = 1; i <= 10; ++i)
        {
            // Indices 1 to 10 cover the nine gains and Level; each goes to +12 dB and back to 0
            // dB.
            eq->setParameterValue(i, 1.0f);
            eq->setParameterValue(i, 0.5f);
        }
        std::vector<double> const x = noise(20000, 7);
        std::vector<double> y = x;
        run(*eq, y, 300);
        double worst = 0.0;
        for (std::size_t n = 0; n < x.size(); ++n)
            worst = std::max(worst, std::abs(y[n] - x[n]));
        // Compared with zero and not with a tolerance: flat bands and a level of 1 must return
        // each sample unchanged, so even a rounding error in one of them fails here.
        EXPECT_EQ(worst, 0.0) << rate;
    }
}

TEST(GraphicEqualizer, EachPeakBandReachesItsGainAtItsCentreAndLeavesDcAlone)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        auto eq = makeEq(rate);
        for (int band = 1; band <= 7; ++band)
            for (float db : {12.0f, -12.0f})
            {
                // Gain parameters follow the band order, so a band's parameter is FirstGain plus
                // its index.
                eq->setParameterValue(P::FirstGain + band, normalisedDb(db));
                double const centre = BrevantiGEQ9::bandFrequencies[band];
                EXPECT_NEAR(sineGainDb(*eq, centre), db, 0.1) << "band " << band << " at " << rate;
                EXPECT_NEAR(plateauGain(*eq, false), 1.0, 1e-9) << "band " << band << " at " << rate;
                // Back to 0 dB, so that the next case measures one band alone; a boost left here
                // would leak into the reading of its neighbour.
                eq->setParameterValue(P::FirstGain + band, 0.5f);
            }
    }
}

TEST(GraphicEqualizer, ShelvesPlateauAtTheirGainAndPassHalfOfItAtTheCorner)
{
    for (float rate : {44100.0f, 96000.0f})
    {
        auto eq = makeEq(rate);
        for (float db : {12.0f, -12.0f, 6.0f})
        {
            // The dB value as a linear factor: 12 gives about 3.98, -12 about 0.251 and 6 about
            // 1.995.
            double const g = std::pow(10.0, db / 20.0);

            eq->setParameterValue(P::FirstGain, normalisedDb(db));
            // The low shelf has its full gain at DC and none at Nyquist. The tolerance is scaled
            // by g, so boosts and cuts are held to the same relative accuracy.
            EXPECT_NEAR(plateauGain(*eq, false), g, 1e-6 * g) << db << " at " << rate;
            EXPECT_NEAR(plateauGain(*eq, true), 1.0, 1e-6) << db << " at " << rate;
            // At the corner the shelf passes half its gain in dB, which is the square root of the
            // factor: +12 dB reads +6 dB there.
            EXPECT_NEAR(sineGainDb(*eq, 50.0), db / 2.0, 0.1);
            eq->setParameterValue(P::FirstGain, 0.5f);

            eq->setParameterValue(P::FirstGain + 8, normalisedDb(db));
            // The mirror image for the high shelf: full gain at Nyquist, unity at DC.
            EXPECT_NEAR(plateauGain(*eq, true), g, 1e-6 * g) << db << " at " << rate;
            EXPECT_NEAR(plateauGain(*eq, false), 1.0, 1e-9) << db << " at " << rate;
            EXPECT_NEAR(sineGainDb(*eq, 8000.0), db / 2.0, 0.1);
            eq->setParameterValue(P::FirstGain + 8, 0.5f);
        }
    }
}

TEST(GraphicEqualizer, LevelScalesTheOutputBetweenItsEnds)
{
    struct Case
    {
        float normalised;
        double factor;
    };
    // The factors are 10^(dB/20) for -12, +12, +6 and 0 dB.
    Case const cases[] = {{0.0f, 0.251188643}, {1.0f, 3.98107171}, {0.75f, 1.99526231}, {0.5f, 1.0}};
    for (Case const& c : cases)
    {
        auto eq = makeEq(48000.0f);
        eq->setParameterValue(P::Level, c.normalised);
        EXPECT_NEAR(eq->getOutputLevel(), c.factor, 1e-6 * c.factor);
        // Exact equality holds only if the level is computed with this same float expression and
        // widened afterwards; a calculation in double would differ in the last digits.
        EXPECT_EQ(eq->getOutputLevel(),
                  static_cast<double>(std::pow(10.0f, 0.05f * eq->getParameterValueInRange(P::Level))));
        std::vector<double> const x = noise(4096, 3);
        std::vector<double> y = x;
        run(*eq, y);
        // All bands are flat here, so the level is the only thing that may change the samples.
        for (std::size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR(y[n], x[n] * eq->getOutputLevel(), 1e-12) << n;
    }
}

TEST(GraphicEqualizer, StatusSwitchesBetweenNormalAndBypass)
{
    struct Case
    {
        float value;
        Mode::Value mode;
    };
    // The threshold belongs to Normal: 0.5 is on and 0.49 is off. NaN has to end in Bypass, as it
    // does with a test of the form value >= 0.5, which is false for NaN.
    Case const cases[] = {{0.0f, Mode::Bypass},
                          {0.49f, Mode::Bypass},
                          {0.5f, Mode::Normal},
                          {1.0f, Mode::Normal},
                          {std::nanf(""), Mode::Bypass}};
    auto eq = makeEq(44100.0f);
    // One band must be boosted, because a flat EQ returns its input exactly and the two modes
    // could not be told apart.
    eq->setParameterValue(P::FirstGain + 3, 1.0f);
    for (Case const& c : cases)
    {
        eq->setParameterValue(P::Status, c.value);
        EXPECT_EQ(eq->getProcessingMode(), c.mode) << c.value;
        std::vector<double> const x = noise(512, 5);
        std::vector<double> y = x;
        eq->processMono(y.data(), y.data(), 512);
        // Checks both directions: bypass must leave the block identical, and normal mode must
        // change it.
        EXPECT_EQ(y == x, c.mode == Mode::Bypass) << c.value;
    }
}

TEST(GraphicEqualizer, RateChangeKeepsTheGainsAndRedesignsForTheNewRate)
{
    float const dbs[] = {-12.0f, 12.0f, -6.0f, 3.0f, 12.0f, -12.0f, 9.0f, -3.0f, 12.0f};
    auto eq = makeEq(44100.0f);
    for (int b = 0; b < 9; ++b)
        eq->setParameterValue(P::FirstGain + b, normalisedDb(dbs[b]));
    eq->setParameterValue(P::Level, 0.25f);

    // Here the gains come before the rate, while the fresh EQ gets the rate first. Both orders
    // must lead to the same design.
    eq->setSampleRate(96000.0f);
    auto fresh = makeEq(96000.0f);
    for (int b = 0; b < 9; ++b)
        fresh->setParameterValue(P::FirstGain + b, normalisedDb(dbs[b]));
    fresh->setParameterValue(P::Level, 0.25f);

    for (int b = 0; b < 9; ++b)
    {
        auto const& s = eq->getBand(b);
        auto const& f = fresh->getBand(b);
        EXPECT_EQ(s.sampleRate, 96000.0f);
        EXPECT_EQ(s.gain, std::pow(10.0f, 0.05f * eq->getParameterValueInRange(P::FirstGain + b))) << b;
        // The coefficients are compared exactly, so the redesign has to start from the stored
        // settings and not from rescaled old coefficients.
        EXPECT_EQ(s.b0, f.b0) << b;
        EXPECT_EQ(s.b1, f.b1) << b;
        EXPECT_EQ(s.b2, f.b2) << b;
        EXPECT_EQ(s.a1, f.a1) << b;
        EXPECT_EQ(s.a2, f.a2) << b;
    }
    EXPECT_EQ(eq->getOutputLevel(), fresh->getOutputLevel());

    // A single boosted band still reads its gain at the new rate.
    auto single = makeEq(44100.0f);
    // Coefficients left over from 44.1 kHz would put this peak at 1600 × 96000 / 44100, about 3483
    // Hz, and the reading at 1600 Hz would miss 12 dB.
    single->setParameterValue(P::FirstGain + 5, 1.0f);
    single->setSampleRate(96000.0f);
    EXPECT_NEAR(sineGainDb(*single, 1600.0), 12.0, 0.1);
}

TEST(GraphicEqualizer, BlockLoopMatchesASampleBySampleCascade)
{
    auto eq = makeEq(48000.0f);
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int i = 1; i <= 10; ++i)
        eq->setParameterValue(i, uniform(generator));

    // Copies taken before any audio has run, so they share the EQ's coefficients but keep their
    // own memory from here on.
    BrevantiGEQ9::Section reference[9];
    for (int b = 0; b < 9; ++b)
        reference[b] = eq->getBand(b);

    std::vector<double> const x = noise(5000, 13);
    std::vector<double> y = x;
    // Uneven blocks, including empty ones, which change nothing.
    std::size_t i = 0;
    // One round of sizes is 1533 samples. After three rounds 401 of the 5000 are left, taken as 1,
    // 0, 17 and a 512 cut down to 383.
    int const sizes[] = {1, 0, 17, 512, 0, 3, 1000};
    for (int k = 0; i < y.size(); ++k)
    {
        int const m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(sizes[k % 7]), y.size() - i));
        eq->processMono(y.data() + i, y.data() + i, m);
        i += static_cast<std::size_t>(m);
    }
    // The reference sums the terms in another order: the two agree to rounding.
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // Each sample passes through the nine sections in band order, and the level is applied
        // once at the end.
        double v = x[n];
        for (auto& s : reference)
            v = s.process(v);
        ASSERT_NEAR(y[n], v * eq->getOutputLevel(), 1e-9) << n;
    }
    for (int b = 0; b < 9; ++b)
    {
        // The filter memories must agree as well, so that the block loop hands the right state to
        // the next call.
        EXPECT_NEAR(eq->getBand(b).y1, reference[b].y1, 1e-9);
        EXPECT_NEAR(eq->getBand(b).x2, reference[b].x2, 1e-9);
    }

    // Split into blocks or not, the output is the same to the bit.
    auto whole = makeEq(48000.0f);
    for (int p = 1; p <= 10; ++p)
        whole->setParameterValue(p, eq->getParameterValue(p));
    std::vector<double> z = x;
    // All 5000 samples go in one call, more than the 512 set as the block size.
    whole->processMono(z.data(), z.data(), static_cast<int>(z.size()));
    EXPECT_EQ(z, y);
}

TEST(GraphicEqualizer, MemoryResetClearsTheFiltersAndKeepsTheSettings)
{
    auto eq = makeEq(44100.0f);
    eq->setParameterValue(P::FirstGain + 2, 0.9f);
    eq->setParameterValue(P::Level, 0.7f);
    std::vector<double> x = noise(1000, 17);
    run(*eq, x);
    // Kept to show that the reset touches the memory and not the coefficients.
    double const b0 = eq->getBand(2).b0;
    eq->resetMemory();
    for (int b = 0; b < 9; ++b)
    {
        auto const& s = eq->getBand(b);
        EXPECT_EQ(s.x1, 0.0);
        EXPECT_EQ(s.x2, 0.0);
        EXPECT_EQ(s.y1, 0.0);
        EXPECT_EQ(s.y2, 0.0);
    }
    EXPECT_EQ(eq->getBand(2).b0, b0);

    // A never-used EQ with the same settings is the yardstick: any other state that survived the
    // reset would make the two outputs differ.
    auto fresh = makeEq(44100.0f);
    fresh->setParameterValue(P::FirstGain + 2, 0.9f);
    fresh->setParameterValue(P::Level, 0.7f);
    std::vector<double> a = noise(1000, 19);
    std::vector<double> b = a;
    run(*eq, a);
    run(*fresh, b);
    EXPECT_EQ(a, b);
}
