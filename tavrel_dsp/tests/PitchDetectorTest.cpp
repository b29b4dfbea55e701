// Pitch detection on synthetic windows (sines, harmonic-rich plucks, noise, silence), the detector's
// handling of short and invalid windows, and the sliding-window accumulators that feed it.

#include "tavrel_dsp/analysis/PitchDetector.h"
#include "tavrel_core/tests/AllocationCounter.h"
#include "tavrel_dsp/analysis/PitchAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Tavrel;

namespace
{

constexpr double pi = 3.14159265358979323846;
using Detector = PitchDetector<double>;
using Info = Detector::PitchInfo;

Detector::Algorithm const allAlgorithms[] = {Detector::correlationOverEnergySum,
                                             Detector::squaredCorrelationOverEnergyProduct, Detector::firstClearPeak,
                                             Detector::cumulativeMeanNormalisedDifference};

std::vector<double> sine(int n, double period, double amplitude = 1.0, double phase = 0.0, long long offset = 0)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = amplitude * std::sin(2.0 * pi * double(i + offset) / period + phase);
    return x;
}

// A plucked string: ten harmonics falling as 1/k with scattered phases, decaying exponentially.
std::vector<double> pluck(int n, double period)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 10; ++k)
            s += std::sin(2.0 * pi * k * i / period + k) / k;
        x[size_t(i)] = s * std::exp(-i / 2000.0);
    }
    return x;
}

std::vector<double> noise(int n, unsigned seed, double amplitude = 1.0)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0.0, amplitude);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x)
        v = gauss(random);
    return x;
}

Info detect(Detector& detector, std::vector<double> const& x, Detector::Algorithm algorithm)
{
    Info info;
    info.frequency = -1.0; // detect must overwrite both fields
    info.clarity = -1.0;
    detector.detect(x.data(), algorithm, info);
    return info;
}

} // namespace

TEST(PitchDetector, SineOfPeriod100ReadsItsFrequencyWithFullClarity)
{
    // The first-clear-peak and difference rules find the period itself, whatever the level or phase.
    Detector detector(4096, 44100.0f);
    EXPECT_EQ(detector.getWindowLength(), 4096);
    EXPECT_EQ(detector.getSampleRate(), 44100.0f);
    for (Detector::Algorithm algorithm : {Detector::firstClearPeak, Detector::cumulativeMeanNormalisedDifference})
        for (double amplitude : {1e-3, 1.0, 1e3})
            for (double phase : {0.0, 0.3, 2.0})
            {
                SCOPED_TRACE(testing::Message()
                             << "algorithm " << algorithm << ", amplitude " << amplitude << ", phase " << phase);
                Info const info = detect(detector, sine(4096, 100.0, amplitude, phase), algorithm);
                EXPECT_NEAR(info.frequency, 0.01, 1e-6);
                EXPECT_GT(info.clarity, 0.9999);
                EXPECT_LE(info.clarity, 1.0);
            }
}

TEST(PitchDetector, BestScoreRulesSettleOnAMultipleOfThePeriod)
{
    // Rules 0 and 1 compare every peak, and on a pure sine all of them score alike: the chosen lag
    // is some whole number of periods.
    Detector detector(4096, 48000.0f);
    for (Detector::Algorithm algorithm :
         {Detector::correlationOverEnergySum, Detector::squaredCorrelationOverEnergyProduct})
        for (double period : {100.0, 147.3, 55.55})
        {
            SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", period " << period);
            Info const info = detect(detector, sine(4096, period, 0.8, 0.3), algorithm);
            double const periods = 1.0 / info.frequency / period;
            EXPECT_GE(periods, 0.999);
            EXPECT_NEAR(periods, std::round(periods), 1e-3 * std::round(periods));
            EXPECT_GT(info.clarity, 0.999);
        }
}

TEST(PitchDetector, FractionalPeriodsAreRefinedBetweenLags)
{
    // The peak rules pick a peak of the autocorrelation, whose falling envelope (the overlap shrinks
    // with the lag) pulls the peak below the true period by about P²/(4π²(N − P)) lags; the final
    // refinement on the difference function only reaches one lag from it. Long periods therefore
    // read up to a couple of lags short with rule 2; the difference rule has no such bias.
    struct Case
    {
        double period;
        Detector::Algorithm algorithm;
        double tolerance; // in lags
    };
    Case const cases[] = {
        {20.0, Detector::firstClearPeak, 1e-3},
        {55.55, Detector::firstClearPeak, 1e-3},
        {147.3, Detector::firstClearPeak, 1e-3},
        {400.7, Detector::firstClearPeak, 2.0},
        {20.0, Detector::cumulativeMeanNormalisedDifference, 1e-3},
        {55.55, Detector::cumulativeMeanNormalisedDifference, 1e-3},
        {147.3, Detector::cumulativeMeanNormalisedDifference, 1e-3},
        {400.7, Detector::cumulativeMeanNormalisedDifference, 1e-3},
        {1000.0, Detector::cumulativeMeanNormalisedDifference, 1e-3},
    };
    Detector detector(4096, 44100.0f);
    for (Case const& c : cases)
        for (double phase : {0.3, 1.1})
        {
            SCOPED_TRACE(testing::Message()
                         << "algorithm " << c.algorithm << ", period " << c.period << ", phase " << phase);
            Info const info = detect(detector, sine(4096, c.period, 1.0, phase), c.algorithm);
            EXPECT_NEAR(1.0 / info.frequency, c.period, c.tolerance);
            EXPECT_GT(info.clarity, 0.999);
        }
}

TEST(PitchDetector, HarmonicRichPlucksReadTheirFundamental)
{
    Detector detector(4096, 44100.0f);
    for (double period : {80.0, 183.7, 400.0})
    {
        std::vector<double> const x = pluck(4096, period);
        for (Detector::Algorithm algorithm : allAlgorithms)
        {
            SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << ", period " << period);
            Info const info = detect(detector, x, algorithm);
            double const periods = 1.0 / info.frequency / period;
            if (algorithm == Detector::firstClearPeak || algorithm == Detector::cumulativeMeanNormalisedDifference)
            {
                // The fundamental, not an octave or a harmonic.
                EXPECT_NEAR(periods, 1.0, 1e-3);
                EXPECT_GT(info.clarity, 0.97);
            }
            else
            {
                EXPECT_NEAR(periods, std::round(periods), 2e-3 * std::round(periods));
                EXPECT_GE(std::round(periods), 1.0);
            }
        }
    }
}

TEST(PitchDetector, LoudSecondHarmonicDoesNotHideTheFundamental)
{
    // Twice as much second harmonic as fundamental: the period is still the fundamental's.
    std::vector<double> x(4096);
    for (int i = 0; i < 4096; ++i)
        x[size_t(i)] = 0.5 * std::sin(2 * pi * i / 150.0) + std::sin(4 * pi * i / 150.0 + 1)
                       + 0.6 * std::sin(6 * pi * i / 150.0 + 2);
    Detector detector(4096, 44100.0f);
    for (Detector::Algorithm algorithm : {Detector::firstClearPeak, Detector::cumulativeMeanNormalisedDifference})
    {
        Info const info = detect(detector, x, algorithm);
        EXPECT_NEAR(1.0 / info.frequency, 150.0, 0.01) << algorithm;
        EXPECT_GT(info.clarity, 0.999) << algorithm;
    }
}

TEST(PitchDetector, SilenceHasNoClarity)
{
    Detector detector(4096, 44100.0f);
    std::vector<double> const silence(4096, 0.0);
    for (Detector::Algorithm algorithm : allAlgorithms)
    {
        Info const info = detect(detector, silence, algorithm);
        EXPECT_EQ(info.clarity, 0.0) << algorithm;
        EXPECT_TRUE(std::isfinite(info.frequency)) << algorithm;
        EXPECT_GT(info.frequency, 0.0) << algorithm;
    }
    // The difference rule finds no dip and stays at its first lag.
    EXPECT_EQ(detect(detector, silence, Detector::cumulativeMeanNormalisedDifference).frequency, 1.0);
    // The peak rules find no peak and stay at half the window.
    EXPECT_EQ(detect(detector, silence, Detector::firstClearPeak).frequency, 1.0 / 2048.0);
}

TEST(PitchDetector, ClarityFallsAsNoiseIsAdded)
{
    // Pure noise is far from periodic; a sine under growing noise loses clarity step by step.
    Detector detector(4096, 44100.0f);
    for (Detector::Algorithm algorithm : allAlgorithms)
        for (unsigned seed : {1u, 2u, 3u})
        {
            Info const info = detect(detector, noise(4096, seed), algorithm);
            EXPECT_LT(info.clarity, 0.25) << algorithm << " " << seed;
            EXPECT_GE(info.clarity, 0.0);
        }

    for (Detector::Algorithm algorithm : {Detector::firstClearPeak, Detector::cumulativeMeanNormalisedDifference})
    {
        double previous = 1.0;
        for (double snrDb : {40.0, 20.0, 10.0, 3.0})
        {
            std::vector<double> x = sine(4096, 100.0);
            std::vector<double> const n = noise(4096, 9, std::pow(10.0, -snrDb / 20.0) / std::sqrt(2.0));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += n[i];
            Info const info = detect(detector, x, algorithm);
            EXPECT_LT(info.clarity, previous) << algorithm << " at " << snrDb << " dB";
            EXPECT_GT(info.clarity, 0.3) << algorithm << " at " << snrDb << " dB";
            previous = info.clarity;
            if (snrDb >= 20.0)
            {
                EXPECT_NEAR(info.frequency, 0.01, 1e-5) << algorithm << " at " << snrDb << " dB";
            }
        }
    }
}

TEST(PitchDetector, ShortWindowsStayWithinTheirTables)
{
    // Small windows put the best lag at the edges of the searched range (no peak at all, or a peak
    // at N/2 − 1); the refinement then reads the lags around it. Every result stays a finite
    // frequency with a clarity in [0, 1] (AddressSanitizer checks the reads).
    for (int n : {2, 4, 8, 16, 64})
    {
        Detector detector(n, 44100.0f);
        std::vector<std::vector<double>> const windows = {
            std::vector<double>(size_t(n), 0.0),
            std::vector<double>(size_t(n), 0.5),
            noise(n, 4),
            sine(n, std::max(2.0, n / 2.0 - 1.0)), // one period fits just below N/2
            sine(n, 2.0, 1.0, pi / 2),             // alternating ±1
        };
        for (std::vector<double> const& x : windows)
            for (Detector::Algorithm algorithm : allAlgorithms)
            {
                Info const info = detect(detector, x, algorithm);
                EXPECT_TRUE(std::isfinite(info.frequency)) << n << " " << algorithm;
                EXPECT_GT(info.frequency, 0.0) << n << " " << algorithm;
                EXPECT_GE(info.clarity, 0.0) << n << " " << algorithm;
                EXPECT_LE(info.clarity, 1.0) << n << " " << algorithm;
            }
    }

    // A sine whose period is N/2 − 1: the peak rules pick the lag just below N/2.
    Detector detector(64, 44100.0f);
    Info const info = detect(detector, sine(64, 31.0), Detector::firstClearPeak);
    EXPECT_NEAR(1.0 / info.frequency, 31.0, 0.5);
}

TEST(PitchDetector, UnusableWindowLengthsAndAlgorithmsReportNothing)
{
    std::vector<double> const x = sine(64, 10.0);
    for (int n : {-4, 0, 1, 3, 48})
    {
        Detector detector(n, 44100.0f);
        for (Detector::Algorithm algorithm : allAlgorithms)
        {
            Info const info = detect(detector, x, algorithm);
            EXPECT_EQ(info.frequency, 0.0) << n;
            EXPECT_EQ(info.clarity, 0.0) << n;
        }
    }
    Detector detector(64, 44100.0f);
    for (int algorithm : {-1, 4, 99})
    {
        Info const info = detect(detector, x, static_cast<Detector::Algorithm>(algorithm));
        EXPECT_EQ(info.frequency, 0.0) << algorithm;
        EXPECT_EQ(info.clarity, 0.0) << algorithm;
    }
}

TEST(PitchDetector, DetectionKeepsNoStateAndDoesNotAllocate)
{
    Detector detector(4096, 44100.0f);
    std::vector<double> const a = pluck(4096, 183.7), b = noise(4096, 5);
    Info const first = detect(detector, a, Detector::cumulativeMeanNormalisedDifference);

    TestAllocations::Scope scope;
    for (Detector::Algorithm algorithm : allAlgorithms)
        detect(detector, b, algorithm);
    Info const again = detect(detector, a, Detector::cumulativeMeanNormalisedDifference);
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_EQ(again.frequency, first.frequency);
    EXPECT_EQ(again.clarity, first.clarity);
}

namespace
{

/** Records every window it is given. */
class RecordingAccumulator : public BufferedAccumulator<double, double>
{
public:
    using BufferedAccumulator::BufferedAccumulator;

    void getCurrentValue(double& out) const override { out = double(windows.size()); }
    void update(double const* window, int n) override { windows.emplace_back(window, window + n); }
    void onReset() override { ++resets; }

    std::vector<std::vector<double>> windows;
    int resets = 0;
};

std::vector<double> ramp(int n)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = double(i + 1);
    return x;
}

void feed(Accumulator<double, double>& accumulator, std::vector<double> const& x, int block)
{
    for (size_t done = 0; done < x.size(); done += size_t(block))
        accumulator.accumulate(x.data() + done, int(std::min(x.size() - done, size_t(block))));
}

} // namespace

TEST(BufferedAccumulator, UpdatesOnTheLatestWindowEveryHop)
{
    // Window 4096, hop 1024: the first update after 4096 samples, the second after 5120, each on
    // the most recent 4096 samples, however the stream is cut into blocks.
    std::vector<double> const x = ramp(8192);
    for (int block : {1, 100, 1024, 4095, 4096, 5000, 8192})
    {
        SCOPED_TRACE(block);
        RecordingAccumulator accumulator(4096, 1024);
        EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 0);
        feed(accumulator, std::vector<double>(x.begin(), x.begin() + 4095), block);
        EXPECT_EQ(accumulator.windows.size(), 0u);
        EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 0);

        feed(accumulator, std::vector<double>(x.begin() + 4095, x.begin() + 4096), block);
        EXPECT_EQ(accumulator.windows.size(), 1u);
        EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 4096);

        feed(accumulator, std::vector<double>(x.begin() + 4096, x.begin() + 5120), block);
        EXPECT_EQ(accumulator.windows.size(), 2u);
        EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 5120);

        feed(accumulator, std::vector<double>(x.begin() + 5120, x.end()), block);
        ASSERT_EQ(accumulator.windows.size(), 5u);
        EXPECT_EQ(accumulator.getNumUpdates(), 5);
        EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 8192);
        for (size_t u = 0; u < accumulator.windows.size(); ++u)
        {
            auto const first = x.begin() + long(u * 1024);
            EXPECT_EQ(accumulator.windows[u], std::vector<double>(first, first + 4096)) << "update " << u;
        }
    }
}

TEST(BufferedAccumulator, OneLargeBlockTriggersSeveralUpdates)
{
    RecordingAccumulator accumulator(4096, 1024);
    std::vector<double> const x = ramp(4096 + 3 * 1024 + 10);
    accumulator.accumulate(x.data(), int(x.size()));
    EXPECT_EQ(accumulator.windows.size(), 4u);
    EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 4096 + 3 * 1024);
    EXPECT_EQ(accumulator.windows.back().back(), double(4096 + 3 * 1024));
}

TEST(BufferedAccumulator, HopChoices)
{
    struct Case
    {
        int window, hop;
        int effectiveHop;
        int samples;
        int expectedUpdates;
    };
    Case const cases[] = {
        {8, 0, 8, 40, 5},                      // hop 0: the window length
        {8, -3, 8, 40, 5},                     // no negative hops either
        {8, 8, 8, 39, 4},   {8, 1, 1, 20, 13}, // every sample once the window is full
        {4, 10, 10, 34, 4},                    // hop beyond the window: samples between windows are skipped
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "window " << c.window << ", hop " << c.hop);
        RecordingAccumulator accumulator(c.window, c.hop);
        EXPECT_EQ(accumulator.getHop(), c.effectiveHop);
        std::vector<double> const x = ramp(c.samples);
        feed(accumulator, x, 7);
        ASSERT_EQ(int(accumulator.windows.size()), c.expectedUpdates);
        EXPECT_EQ(accumulator.getNumAccumulatedSamples(),
                  std::int64_t(c.expectedUpdates) * c.effectiveHop + c.window - c.effectiveHop);
        for (int u = 0; u < c.expectedUpdates; ++u)
        {
            int const end = c.window + u * c.effectiveHop; // samples consumed at update u
            EXPECT_EQ(accumulator.windows[size_t(u)],
                      std::vector<double>(x.begin() + (end - c.window), x.begin() + end))
                << "update " << u;
        }
    }
}

TEST(BufferedAccumulator, ResetStartsAfresh)
{
    RecordingAccumulator accumulator(16, 4);
    feed(accumulator, ramp(30), 5);
    EXPECT_EQ(accumulator.windows.size(), 4u);
    accumulator.reset();
    EXPECT_EQ(accumulator.resets, 1);
    EXPECT_EQ(accumulator.getNumAccumulatedSamples(), 0);
    EXPECT_EQ(accumulator.getNumUpdates(), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(accumulator.getWindow()[i], 0.0);

    accumulator.windows.clear();
    feed(accumulator, ramp(15), 15);
    EXPECT_EQ(accumulator.windows.size(), 0u);
    feed(accumulator, ramp(1), 1);
    EXPECT_EQ(accumulator.windows.size(), 1u);
}

TEST(PitchAccumulator, FollowsTheStreamsPitchLikeTheTuner)
{
    // The tuner's setting: difference rule, window 4096, hop 1024.
    PitchAccumulator<double> tuner(4096, 1024, 44100.0f, Detector::cumulativeMeanNormalisedDifference);
    EXPECT_EQ(tuner.getAlgorithm(), Detector::cumulativeMeanNormalisedDifference);
    EXPECT_EQ(tuner.getDetector().getWindowLength(), 4096);
    double value = -1.0;
    tuner.getCurrentValue(value);
    EXPECT_EQ(value, 0.0);

    // The first window completes after 4096 samples; its analysis runs over the half hop after it.
    std::vector<double> const a = sine(4096 + 1024, 100.0);
    tuner.accumulate(a.data(), 4095);
    tuner.getCurrentValue(value);
    EXPECT_EQ(value, 0.0);
    tuner.accumulate(a.data() + 4095, 1);
    EXPECT_TRUE(tuner.isAnalysing());
    EXPECT_EQ(tuner.getNumAnalyses(), 0);
    EXPECT_EQ(tuner.getSpreadLength(), 512);
    tuner.accumulate(a.data() + 4096, 512);
    EXPECT_FALSE(tuner.isAnalysing());
    EXPECT_EQ(tuner.getNumAnalyses(), 1);
    tuner.getCurrentValue(value);
    EXPECT_NEAR(value, 0.01, 1e-6);
    tuner.accumulate(a.data() + 4096 + 512, 512);

    // A new note takes over once the window holds only it (four hops later), and reads a hop after.
    std::vector<double> const b = sine(5 * 1024, 183.7, 0.5, 0.0, 5120);
    TestAllocations::Scope scope;
    for (int i = 0; i < 5; ++i)
        tuner.accumulate(b.data() + i * 1024, 1024);
    EXPECT_EQ(scope.allocations(), 0);
    tuner.getCurrentValue(value);
    EXPECT_NEAR(1.0 / value, 183.7, 1e-3);
    EXPECT_EQ(tuner.getNumAccumulatedSamples(), 10240);

    tuner.reset();
    tuner.getCurrentValue(value);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(tuner.getNumAccumulatedSamples(), 0);
    EXPECT_EQ(tuner.getNumAnalyses(), 0);
}

TEST(PitchDetector, ReportsTheWindowsEnergyAboutItsMean)
{
    Detector detector(4096, 44100.0f);
    std::vector<double> x = pluck(4096, 183.7);
    for (double& v : x)
        v += 0.3; // an offset carries no pitch and adds nothing
    double mean = 0.0;
    for (double v : x)
        mean += v / 4096.0;
    double expected = 0.0;
    for (double v : x)
        expected += (v - mean) * (v - mean);
    for (Detector::Algorithm algorithm : allAlgorithms)
        EXPECT_NEAR(detect(detector, x, algorithm).energy, expected, 1e-9 * expected) << algorithm;
    EXPECT_EQ(detect(detector, std::vector<double>(4096, 0.0), Detector::cumulativeMeanNormalisedDifference).energy,
              0.0);
    EXPECT_LT(detect(detector, std::vector<double>(4096, 0.25), Detector::cumulativeMeanNormalisedDifference).energy,
              1e-9);
}

namespace
{

/** A pitch accumulator that checks each of its analyses against the same window analysed alone.
    An analysis finishes after the call that completes its window: it is checked at the end of the
    call in which it finished, when the next window comes (which first finishes it) or, for the
    last window, by `finish`. */
class CheckedPitchAccumulator : public PitchAccumulator<double>
{
public:
    CheckedPitchAccumulator(int window, int hop)
        : PitchAccumulator<double>(window, hop, 44100.0f, Detector::cumulativeMeanNormalisedDifference),
          single(window, 44100.0f)
    {}

    void update(double const* window, int n) override
    {
        finish();
        PitchAccumulator<double>::update(window, n);
        single.detect(window, Detector::cumulativeMeanNormalisedDifference, alone);
        pending = true;
    }

    void accumulate(double const* in, int n) override
    {
        PitchAccumulator<double>::accumulate(in, n);
        if (!isAnalysing())
            check();
    }

    void finish()
    {
        finishAnalysis();
        check();
    }

    void check()
    {
        if (!pending)
            return;
        pending = false;
        double value = 0.0;
        getCurrentValue(value);
        mismatches +=
            value != alone.frequency || getCurrentClarity() != alone.clarity || getCurrentEnergy() != alone.energy;
        ++analyses;
    }

    void onReset() override
    {
        PitchAccumulator<double>::onReset();
        pending = false;
    }

    Detector single;
    Info alone;
    bool pending = false;
    int analyses = 0;
    int mismatches = 0;
};

} // namespace

TEST(PitchDetector, StreamedWindowsReadExactlyAsSingleWindows)
{
    // A stream of windows one hop apart reuses spectra of earlier windows when the hop divides N/2;
    // every result equals, to the bit, the analysis of the same window on its own, also across a
    // change of note, a reset and hops that keep nothing.
    struct Case
    {
        int window, hop, kept;
    };
    Case const cases[] = {{4096, 1024, 2}, {4096, 512, 4}, {4096, 2048, 1}, {4096, 3000, 0},
                          {4096, 4096, 0}, {64, 8, 4},     {8, 2, 0}};
    std::vector<double> x = pluck(20000, 183.7);
    std::vector<double> const other = noise(20000, 7, 0.2);
    for (size_t i = 9000; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(2.0 * pi * double(i) / 97.3) + other[i];
    for (Case const& c : cases)
        for (int block : {100, 4096})
        {
            SCOPED_TRACE(testing::Message() << "window " << c.window << ", hop " << c.hop << ", blocks of " << block);
            CheckedPitchAccumulator stream(c.window, c.hop);
            EXPECT_EQ(stream.getDetector().getKeptSpectrumCount(), c.kept);
            for (size_t done = 0; done + size_t(block) <= x.size(); done += size_t(block))
            {
                if (done == 12000)
                    stream.reset();
                stream.accumulate(x.data() + done, block);
            }
            stream.finish();
            EXPECT_GE(stream.analyses, 3);
            EXPECT_EQ(stream.mismatches, 0);
        }
}

TEST(PitchAccumulator, SteppedAnalysesEqualWholeOnesWithinHalfAHopAtEveryBlockSize)
{
    // Each window's analysis runs over the samples after it. After every call, the analyses done
    // are those of the windows completed so far, at least all whose half hop has passed, and the
    // value, clarity and energy equal, to the bit, the whole analysis of the latest of them. Blocks
    // of one sample see every analysis; blocks longer than the hop complete several windows.
    struct Case
    {
        int window, hop;
    };
    Case const cases[] = {{4096, 1024}, {4096, 512}, {4096, 3000}, {64, 8}, {8, 2}};
    std::vector<double> x = pluck(20000, 183.7);
    std::vector<double> const other = noise(20000, 5, 0.2);
    for (size_t i = 11000; i < x.size(); ++i)
        x[i] = 0.5 * std::sin(2.0 * pi * double(i) / 61.7) + other[i];
    for (Case const& c : cases)
    {
        Detector whole(c.window, 44100.0f);
        std::vector<Info> expected;
        for (size_t start = 0; start + size_t(c.window) <= x.size(); start += size_t(c.hop))
        {
            Info info;
            whole.detect(x.data() + start, Detector::cumulativeMeanNormalisedDifference, info);
            expected.push_back(info);
        }
        for (int block : {1, 7, 32, 64, 100, 333, 1024, 1500, 5000})
        {
            SCOPED_TRACE(testing::Message() << "window " << c.window << ", hop " << c.hop << ", blocks of " << block);
            PitchAccumulator<double> stream(c.window, c.hop, 44100.0f, Detector::cumulativeMeanNormalisedDifference);
            int const spread = stream.getSpreadLength();
            EXPECT_EQ(spread, std::min(c.window, c.hop) / 2);
            auto windowsUpTo = [&](long long fed) { return fed < c.window ? 0 : (fed - c.window) / c.hop + 1; };
            int mismatches = 0, outOfTime = 0, wholeInOneCall = 0, distinct = 0;
            std::int64_t seen = 0;
            for (long long fed = 0; fed + block <= (long long)x.size();)
            {
                long long const windowsBefore = windowsUpTo(fed);
                stream.accumulate(x.data() + fed, block);
                fed += block;
                std::int64_t const done = stream.getNumAnalyses();
                outOfTime += done > windowsUpTo(fed) || done < windowsUpTo(fed - spread);
                // A small call that completes a window of the long case leaves its analysis running.
                if (c.window == 4096 && block <= 64 && windowsUpTo(fed) > windowsBefore)
                    wholeInOneCall += !stream.isAnalysing() || done != windowsBefore;
                if (done == 0)
                    continue;
                distinct += done != seen;
                seen = done;
                Info const& e = expected[size_t(done - 1)];
                double value = -1.0;
                stream.getCurrentValue(value);
                mismatches += value != e.frequency || stream.getCurrentClarity() != e.clarity
                              || stream.getCurrentEnergy() != e.energy;
            }
            EXPECT_EQ(mismatches, 0);
            EXPECT_EQ(outOfTime, 0);
            EXPECT_EQ(wholeInOneCall, 0);
            EXPECT_GE(seen, 3);
            if (block == 1)
            {
                EXPECT_EQ(distinct, seen); // one at a time, none skipped
            }
        }
    }
}

TEST(PitchAccumulator, AResetDropsTheAnalysisUnderWay)
{
    // Reset while a window's analysis runs: nothing of it reaches the value, and the windows after
    // the reset read as a fresh stream's.
    std::vector<double> const x = pluck(4096 + 1024 + 100, 183.7);
    std::vector<double> const y = sine(4096 + 2048, 97.3, 0.5);
    for (int block : {1, 10, 100})
    {
        SCOPED_TRACE(block);
        PitchAccumulator<double> stream(4096, 1024, 44100.0f, Detector::cumulativeMeanNormalisedDifference);
        PitchAccumulator<double> fresh(4096, 1024, 44100.0f, Detector::cumulativeMeanNormalisedDifference);
        for (size_t done = 0; done + size_t(block) <= x.size(); done += size_t(block))
            stream.accumulate(x.data() + done, block);
        ASSERT_TRUE(stream.isAnalysing());
        EXPECT_EQ(stream.getNumAnalyses(), 1);
        stream.reset();
        EXPECT_FALSE(stream.isAnalysing());
        EXPECT_EQ(stream.getNumAnalyses(), 0);
        double value = -1.0;
        stream.getCurrentValue(value);
        EXPECT_EQ(value, 0.0);
        EXPECT_EQ(stream.getCurrentClarity(), 0.0);
        EXPECT_EQ(stream.getCurrentEnergy(), 0.0);
        for (size_t done = 0; done + size_t(block) <= y.size(); done += size_t(block))
        {
            stream.accumulate(y.data() + done, block);
            fresh.accumulate(y.data() + done, block);
            double a = -1.0, b = -2.0;
            stream.getCurrentValue(a);
            fresh.getCurrentValue(b);
            ASSERT_EQ(a, b) << done;
            ASSERT_EQ(stream.getNumAnalyses(), fresh.getNumAnalyses()) << done;
        }
        EXPECT_EQ(stream.getNumAnalyses(), 2);
    }
}

TEST(PitchDetector, SteppedAnalysisEqualsTheWholeOneForEveryRule)
{
    // A stream of windows analysed in steps by one detector and whole by its twin: the same
    // results to the bit, for every rule, window length and hop (with and without kept spectra),
    // and a refused rule reports nothing and leaves nothing running.
    struct Case
    {
        int window, hop;
    };
    Case const cases[] = {{4096, 1024}, {4096, 3000}, {64, 16}, {8, 2}, {2, 1}};
    std::vector<double> x = pluck(16384, 183.7);
    std::vector<double> const other = noise(16384, 9, 0.3);
    for (size_t i = 8000; i < x.size(); ++i)
        x[i] = 0.4 * std::sin(2.0 * pi * double(i) / 41.3) + other[i];
    for (Case const& c : cases)
        for (Detector::Algorithm algorithm : allAlgorithms)
        {
            SCOPED_TRACE(testing::Message() << "window " << c.window << ", hop " << c.hop << ", rule " << algorithm);
            Detector stepped(c.window, 44100.0f), whole(c.window, 44100.0f);
            stepped.setFollowingHop(c.hop);
            whole.setFollowingHop(c.hop);
            int mismatches = 0, windows = 0, maxSteps = 0;
            for (size_t start = 0; start + size_t(c.window) <= x.size(); start += size_t(c.hop), ++windows)
            {
                Info expected, got;
                whole.detectFollowing(x.data() + start, algorithm, expected);
                stepped.beginFollowing(x.data() + start, algorithm);
                int steps = 0;
                bool done = false;
                while (!done)
                {
                    ASSERT_TRUE(stepped.isStepping());
                    done = stepped.runStep(got);
                    ++steps;
                    ASSERT_LE(steps, 64);
                }
                EXPECT_FALSE(stepped.isStepping());
                maxSteps = std::max(maxSteps, steps);
                mismatches += got.frequency != expected.frequency || got.clarity != expected.clarity
                              || got.energy != expected.energy;
            }
            EXPECT_GT(windows, 2);
            EXPECT_EQ(mismatches, 0);
            EXPECT_GE(maxSteps, c.window >= 16 ? 6 : 1); // split windows go in several steps
        }

    Detector detector(4096, 44100.0f);
    detector.beginFollowing(x.data(), Detector::Algorithm(7));
    Info info;
    info.frequency = info.clarity = info.energy = 1.0;
    EXPECT_TRUE(detector.runStep(info));
    EXPECT_EQ(info.frequency, 0.0);
    EXPECT_EQ(info.clarity, 0.0);
    EXPECT_FALSE(detector.isStepping());
    EXPECT_FALSE(detector.runStep(info));
}
