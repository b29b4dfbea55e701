// Under test: CorvelPitchShifter.
// The filter-bank pitch shifter: band layout, the 90° splitter, shift set-up and sign changes,
// oscillator stability over long runs, and the shift of real signals.

#include "models/tests/transposer/TransposerTestSupport.h"
#include "models/transposer/CorvelPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Tavrel::CorvelPitchShifter;
using Tavrel::FilterBank;
using Tavrel::FrequencyShifter;

std::vector<double> shiftThrough(CorvelPitchShifter& s, std::vector<double> const& x, int block)
{
    std::vector<double> y(x.size());
    std::vector<float> a(static_cast<std::size_t>(block)), b(static_cast<std::size_t>(block));
    for (std::size_t done = 0; done < x.size(); done += static_cast<std::size_t>(block))
    {
        int const n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - done));
        for (int i = 0; i < n; ++i)
            a[static_cast<std::size_t>(i)] = static_cast<float>(x[done + static_cast<std::size_t>(i)]);
        s.process(a.data(), b.data(), n);
        for (int i = 0; i < n; ++i)
            y[done + static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
    }
    return y;
}

void setRatio(CorvelPitchShifter& s, float ratio)
{
    for (int g = 0; g < s.getShifterCount(); ++g)
    {
        FrequencyShifter& shifter = s.getShifter(g);
        for (int k = 0; k < 4; ++k)
        {
            float const c = s.getFilterBank1().getCentreFrequency(4 * g + k);
            shifter.shift[k] = ratio * c - c;
        }
        shifter.refreshShift();
    }
    s.ratio = ratio;
}
} // namespace

TEST(FilterBankPitchShifter, BandsAreAtLeastTheMinimumWideAndTouch)
{
    FilterBank bank(6.0f, 11757.0f, 196, 4, 37.0f, 44100.0f);
    EXPECT_EQ(bank.getBandCount(), 196);
    EXPECT_EQ(bank.getGroupCount(), 49);
    EXPECT_NEAR(bank.getLowerEdge(0), 6.0f, 1e-4f);
    EXPECT_NEAR(bank.getUpperEdge(0), 43.0f, 1e-3f);
    EXPECT_NEAR(bank.getCentreFrequency(0), 16.06f, 0.01f);
    for (int i = 0; i < 84; ++i)
        EXPECT_NEAR(bank.getUpperEdge(i) - bank.getLowerEdge(i), 37.0f, 0.01f) << i;
    EXPECT_NEAR(bank.getLowerEdge(84), 3114.0f, 2.0f);
    EXPECT_NEAR(bank.getUpperEdge(84), 3151.0f, 2.0f);
    EXPECT_GT(bank.getUpperEdge(85) - bank.getLowerEdge(85), 37.0f);
    for (int i = 1; i < 196; ++i)
        EXPECT_NEAR(bank.getLowerEdge(i), bank.getUpperEdge(i - 1), bank.getUpperEdge(i - 1) * 1e-5f) << i;
    EXPECT_NEAR(bank.getUpperEdge(195), 11757.0f, 0.5f);

    FilterBank cut(6.0f, 11757.0f, 198, 4, 37.0f, 44100.0f);
    EXPECT_EQ(cut.getBandCount(), 196);
    EXPECT_EQ(cut.getGroupCount(), 49);

    // The construction ratio sets the range: 3 / min(1, ratio) up to 11757 / max(1, ratio).
    CorvelPitchShifter high(2.0f, 196, 4, 37.0f, 44100.0f);
    EXPECT_NEAR(high.getFilterBank1().getLowerEdge(0), 3.0f, 1e-4f);
    FilterBank expected(3.0f, 11757.0f / 2.0f, 196, 4, 37.0f, 44100.0f);
    EXPECT_EQ(high.getFilterBank1().getUpperEdge(195), expected.getUpperEdge(195));
    CorvelPitchShifter low(0.5f, 196, 4, 37.0f, 44100.0f);
    EXPECT_NEAR(low.getFilterBank1().getLowerEdge(0), 6.0f, 1e-4f);
}

TEST(FilterBankPitchShifter, TheSplitterGivesUnitGainSignalsInQuadrature)
{
    constexpr double rate = 44100.0;
    for (double f : {20.0, 100.0, 1000.0, 5000.0, 15000.0, 20000.0})
    {
        Tavrel::HilbertTransformer<float> h;
        int const n = 2 * 44100; // a settling second, then one second of whole cycles
        std::vector<float> x(static_cast<std::size_t>(n)), a(x.size()), b(x.size());
        for (int i = 0; i < n; ++i)
            x[static_cast<std::size_t>(i)] =
                static_cast<float>(std::sin(2.0 * TransposerTestSupport::pi * f * i / rate));
        h.transform(x.data(), a.data(), b.data(), n);
        // Project the settled second half on sine and cosine at f.
        double as = 0, ac = 0, bs = 0, bc = 0;
        for (int i = n / 2; i < n; ++i)
        {
            double const s = std::sin(2.0 * TransposerTestSupport::pi * f * i / rate);
            double const c = std::cos(2.0 * TransposerTestSupport::pi * f * i / rate);
            as += a[static_cast<std::size_t>(i)] * s;
            ac += a[static_cast<std::size_t>(i)] * c;
            bs += b[static_cast<std::size_t>(i)] * s;
            bc += b[static_cast<std::size_t>(i)] * c;
        }
        double const phaseA = std::atan2(ac, as);
        double const phaseB = std::atan2(bc, bs);
        double const lead =
            std::remainder(phaseB - phaseA, 2.0 * TransposerTestSupport::pi) * 180.0 / TransposerTestSupport::pi;
        EXPECT_NEAR(lead, 90.0, 0.02) << f;
        double const gainA = 2.0 * std::hypot(as, ac) / (n / 2);
        double const gainB = 2.0 * std::hypot(bs, bc) / (n / 2);
        EXPECT_NEAR(gainA, 1.0, 2e-3) << f;
        EXPECT_NEAR(gainB, 1.0, 2e-3) << f;
    }
}

TEST(FilterBankPitchShifter, ShiftSetUpKeepsBandsContinuousAcrossASignChange)
{
    // Built with ratio 0.5 (negative shifts), then set to 0: φ = 0 maps to π/2 in every lane.
    CorvelPitchShifter s(0.5f, 196, 4, 37.0f, 44100.0f);
    setRatio(s, 1.0f);
    for (int g = 0; g < s.getShifterCount(); ++g)
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_FLOAT_EQ(s.getShifter(g).phase[k], 1.5707964f);
            ASSERT_EQ(s.getShifter(g).delta[k], 0.0f);
            ASSERT_EQ(s.getShifter(g).nonNegative[k], 1.0f);
        }

    // A shifter running with a negative shift, switched to a positive one mid-stream: the output
    // of a lane does not jump.
    FrequencyShifter shifter(44100.0f, 256);
    for (int k = 0; k < 4; ++k)
        shifter.shift[k] = -50.0f;
    shifter.refreshShift();
    Tavrel::PitchShifterLanes a, b, y;
    double const w = 2.0 * TransposerTestSupport::pi * 440.0 / 44100.0;
    float previous = 0.0f;
    float largestStep = 0.0f, largestStepAtSwitch = 0.0f;
    for (int i = 0; i < 4000; ++i)
    {
        if (i == 2000)
        {
            for (int k = 0; k < 4; ++k)
                shifter.shift[k] = 50.0f;
            shifter.refreshShift();
        }
        for (int k = 0; k < 4; ++k)
        {
            a[k] = static_cast<float>(std::cos(w * i));
            b[k] = static_cast<float>(std::sin(w * i));
        }
        shifter.shiftSample(a, b, y);
        float const step = std::fabs(y[0] - previous);
        if (i > 0 && i != 2000)
            largestStep = std::max(largestStep, step);
        if (i == 2000)
            largestStepAtSwitch = step;
        previous = y[0];
    }
    EXPECT_LE(largestStepAtSwitch, 1.5f * largestStep);
}

TEST(FilterBankPitchShifter, OscillatorsKeepTheirAmplitudeOverLongRuns)
{
    // Ten minutes at 44.1 kHz of an oscillator advanced by rotation in single precision.
    FrequencyShifter shifter(44100.0f, 256);
    float const shifts[4] = {-3000.0f, -17.3f, 440.0f, 5512.5f};
    for (int k = 0; k < 4; ++k)
        shifter.shift[k] = shifts[k];
    shifter.refreshShift();
    Tavrel::PitchShifterLanes a, b, y;
    for (int i = 0; i < 44100 * 600; ++i)
        shifter.shiftSample(a, b, y);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(std::hypot(shifter.sinPhase[k], shifter.cosPhase[k]), 1.0f, 1e-4f) << k;
}

TEST(FilterBankPitchShifter, WithoutTrackingEachBandMovesByItsCentreShift)
{
    // 440 Hz lies in the band 413–450 Hz (centre 431.1 Hz): an octave up lands at 440 + 431.1 Hz.
    CorvelPitchShifter s(0.5f, 196, 4, 37.0f, 44100.0f);
    s.frequencyTracking = false;
    setRatio(s, 2.0f);
    auto const x = TransposerTestSupport::sine(440.0, 44100.0, 90000, 0.3);
    auto const y = shiftThrough(s, x, 256);
    double const centre = s.getFilterBank1().getCentreFrequency(11);
    EXPECT_NEAR(centre, 431.1, 0.1);
    EXPECT_NEAR(TransposerTestSupport::strongestFrequency(y, 20000, 44100.0), 440.0 + centre, 0.5);
}

TEST(FilterBankPitchShifter, ShiftsSinesToTheRatio)
{
    struct Case
    {
        double input;
        float ratio;
        double expected;
        double toleranceCents;
    };
    // +12 semitones within 1 %, +7 within 5 cents.
    for (Case c : {Case{440.0, 2.0f, 880.0, 17.2}, Case{220.0, std::pow(2.0f, 7.0f / 12.0f), 329.63, 5.0},
                   Case{330.0, 0.5f, 165.0, 17.2}})
    {
        CorvelPitchShifter s(0.5f, 196, 4, 37.0f, 44100.0f);
        setRatio(s, c.ratio);
        auto const x = TransposerTestSupport::sine(c.input, 44100.0, 90000, 0.3);
        auto const y = shiftThrough(s, x, 256);
        double const f = TransposerTestSupport::strongestFrequency(y, 20000, 44100.0);
        EXPECT_NEAR(TransposerTestSupport::cents(f, c.expected), 0.0, c.toleranceCents) << c.input << " x " << c.ratio;
    }
}

TEST(FilterBankPitchShifter, BlockSizesAndResetAreHandled)
{
    CorvelPitchShifter s(0.5f, 196, 4, 37.0f, 44100.0f);
    setRatio(s, 1.5f);
    auto const x = TransposerTestSupport::sine(300.0, 44100.0, 4096, 0.3);
    auto const reference = shiftThrough(s, x, 256);
    s.resetMemory();
    setRatio(s, 1.5f);
    s.setBlockSize(1024);
    EXPECT_EQ(s.getBlockSize(), 1024);
    auto const again = shiftThrough(s, x, 1000);
    // Another block size runs the tracking at other points: compare energy rather than samples.
    double e1 = 0, e2 = 0;
    for (std::size_t i = 2048; i < x.size(); ++i)
    {
        e1 += reference[i] * reference[i];
        e2 += again[i] * again[i];
    }
    EXPECT_NEAR(e2 / e1, 1.0, 0.05);
    s.setBlockSize(64);
    EXPECT_EQ(s.getBlockSize(), 64);
    // Silence in gives silence out after a reset.
    s.resetMemory();
    std::vector<double> zeros(512, 0.0);
    for (double v : shiftThrough(s, zeros, 64))
        ASSERT_EQ(v, 0.0);
}

TEST(FilterBankPitchShifter, AfterAResetItRendersAsAFreshShifterWhateverItHeardBefore)
{
    // Tracked frequencies, oscillator phases and the neighbour alignment all move with what the
    // shifter hears: a reset forgets them, so the next samples equal those of a new shifter.
    for (float const ratio : {0.5f, 1.5f, 2.0f})
    {
        SCOPED_TRACE(::testing::Message() << "ratio " << ratio);
        CorvelPitchShifter played(0.5f, 196, 4, 37.0f, 44100.0f);
        CorvelPitchShifter fresh(0.5f, 196, 4, 37.0f, 44100.0f);
        setRatio(played, ratio);
        setRatio(fresh, ratio);
        auto const heard = TransposerTestSupport::sine(230.0, 44100.0, 6000, 0.4);
        shiftThrough(played, heard, 256);
        played.resetMemory();
        fresh.resetMemory();
        auto const x = TransposerTestSupport::sine(410.0, 44100.0, 3000, 0.3);
        auto const a = shiftThrough(played, x, 256);
        auto const b = shiftThrough(fresh, x, 256);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << "sample " << i;
    }
}

TEST(FilterBankPitchShifter, RecoversFromANonFiniteBurstWithoutAReset)
{
    // A burst of non-finite samples in the middle of a note: the block it falls in goes silent
    // from the burst on, and from the next block the shifter plays the note again at the level of
    // a shifter that never saw the burst (its filters settle within about 30 ms).
    struct Case
    {
        float ratio;
        bool tracking;
        float bad;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    for (Case c : {Case{1.5f, true, nan}, Case{std::pow(2.0f, 7.0f / 12.0f), true, inf}, Case{0.5f, false, nan},
                   Case{2.0f, true, -inf}})
    {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << (c.tracking ? ", tracking" : "") << ", " << c.bad);
        CorvelPitchShifter s(0.5f, 196, 4, 37.0f, 44100.0f);
        CorvelPitchShifter clean(0.5f, 196, 4, 37.0f, 44100.0f);
        for (CorvelPitchShifter* p : {&s, &clean})
        {
            setRatio(*p, c.ratio);
            p->frequencyTracking = c.tracking;
            p->setBlockSize(128);
        }
        std::vector<double> x = TransposerTestSupport::sine(220.0, 44100.0, 26000, 0.3);
        std::vector<double> const reference = shiftThrough(clean, x, 128);
        for (std::size_t i = 10000; i < 10064; ++i)
            x[i] = c.bad;
        std::vector<double> const y = shiftThrough(s, x, 128);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << i;
        // Before the burst both played the same.
        for (std::size_t i = 0; i < 9984; ++i)
            ASSERT_EQ(y[i], reference[i]) << i;
        double e = 0.0, eReference = 0.0;
        for (std::size_t i = 10064 + 4410; i < y.size(); ++i)
        {
            e += y[i] * y[i];
            eReference += reference[i] * reference[i];
        }
        EXPECT_GT(eReference, 0.0);
        EXPECT_NEAR(10.0 * std::log10(e / eReference), 0.0, 0.5); // dB
    }
}
