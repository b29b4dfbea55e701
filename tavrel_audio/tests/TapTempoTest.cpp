// Under test: TapTempoCalculator.

#include "tavrel_audio/tempo/TapTempoCalculator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

using Tavrel::TapTempoCalculator;

namespace
{

// Feeds time stamps to the tempo calculator and checks acceptance, history, tap rate and tempo. A
// tap enters the history, newest first, even when it is refused. It is accepted when the gaps
// between neighbouring entries are within the limit, and the rate then becomes newest minus
// oldest, divided by the number of gaps. The tempo is 60000 divided by that rate, clamped to the
// given bounds. State carries over from tap to tap, so their order matters.
struct Tap
{
    long long time;
    bool accepted;
    double rateAfter;
};

// The tempo is checked once, after the last tap. A rate of -1 in the taps means that no series has
// been accepted yet; a refused tap leaves an earlier rate standing.
struct Sequence
{
    char const* name;
    int numTaps;
    long long maxInterval;
    std::vector<Tap> taps;
    double bpmAfter;
};

} // namespace

TEST(TapTempo, SequencesGiveTheirTempi)
{
    // In the uneven row, 5000, 5400, 6000 give (6000 − 5000) / 2 = 500; the tap at 6300 pushes out
    // 5000, giving (6300 − 5400) / 2 = 450. After the pause, 15000 is still refused because the
    // history holds the gap 14500 − 11000 = 3500.
    Sequence const sequences[] = {
        {"three taps 500 ms apart", 3, 3000, {{10000, false, -1.0}, {10500, false, -1.0}, {11000, true, 500.0}}, 120.0},
        {"a pause breaks the series, which then needs three taps again",
         3,
         3000,
         {{10000, false, -1.0},
          {10500, false, -1.0},
          {11000, true, 500.0},
          {14500, false, 500.0},
          {15000, false, 500.0},
          {15500, true, 500.0}},
         120.0},
        {"the empty history reads as taps at time 0", 3, 3000, {{3000, true, 1500.0}}, 40.0},
        {"a first tap after 3000 ms is refused", 3, 3000, {{3001, false, -1.0}}, 2.0},
        {"a gap of exactly the maximum is accepted",
         3,
         3000,
         {{20000, false, -1.0}, {23000, false, -1.0}, {26000, true, 3000.0}},
         20.0},
        {"uneven gaps give their mean",
         3,
         3000,
         {{5000, false, -1.0}, {5400, false, -1.0}, {6000, true, 500.0}, {6300, true, 450.0}},
         60000.0 / 450.0},
        {"50 ms taps are clamped to the maximum tempo",
         3,
         3000,
         {{100000, false, -1.0}, {100050, false, -1.0}, {100100, true, 50.0}},
         960.0},
        {"40 s taps never form a series under a 3 s limit",
         3,
         3000,
         {{40000, false, -1.0}, {80000, false, -1.0}, {120000, false, -1.0}},
         2.0},
        {"40 s taps with a larger limit are clamped to the minimum tempo",
         3,
         60000,
         {{40000, true, 20000.0}, {80000, true, 40000.0}, {120000, true, 40000.0}},
         2.0},
        {"four taps need three gaps within the limit",
         4,
         1000,
         {{50000, false, -1.0}, {50600, false, -1.0}, {51200, false, -1.0}, {51800, true, 600.0}},
         100.0},
        {"times running backwards count as within the limit",
         3,
         3000,
         {{9000, false, -1.0}, {8000, false, -1.0}, {7000, true, -1000.0}},
         2.0},
        {"equal times give rate 0 and the maximum tempo",
         3,
         3000,
         {{9000, false, -1.0}, {9000, false, -1.0}, {9000, true, 0.0}},
         960.0},
    };
    for (Sequence const& s : sequences)
    {
        SCOPED_TRACE(s.name);
        // Each row needs its own calculator, or the previous row's taps would count as history.
        TapTempoCalculator calculator(s.numTaps, s.maxInterval, 2.0, 960.0);
        for (Tap const& tap : s.taps)
        {
            EXPECT_EQ(calculator.tapAsync(tap.time), tap.accepted) << tap.time;
            EXPECT_EQ(calculator.getTapRateMillis(), tap.rateAfter) << tap.time;
        }
        EXPECT_DOUBLE_EQ(calculator.getBpm(), s.bpmAfter);
    }
}

TEST(TapTempo, NewCalculatorHasNoRateAndReportsItsMinimumTempo)
{
    TapTempoCalculator calculator(3, 3000, 2.0, 960.0);
    EXPECT_EQ(calculator.getTapRateMillis(), -1.0);
    EXPECT_EQ(calculator.getBpm(), 2.0);
    ASSERT_EQ(calculator.getHistoryLength(), 3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(calculator.getTapTimes()) % 16, 0u);
    // These zeros are what lets an early first tap pass as a complete series.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(calculator.getTapTimes()[i], 0);
}

// The last gap is only 50, but 9000 − 5000 = 4000 is still in the history and exceeds the limit of
// 100, so no rate is set.
TEST(TapTempo, HistoryKeepsTheLastTapsNewestFirstAcceptedOrNot)
{
    TapTempoCalculator calculator(3, 100, 2.0, 960.0);
    for (long long t : {1000, 5000, 9000, 9050})
        calculator.tapAsync(t);
    long long const* times = calculator.getTapTimes();
    EXPECT_EQ(times[0], 9050);
    EXPECT_EQ(times[1], 9000);
    EXPECT_EQ(times[2], 5000);
    EXPECT_EQ(calculator.getTapRateMillis(), -1.0);
}

TEST(TapTempo, TapsOnTheMonotonicClock)
{
    // Three taps in quick succession: the first two measure against the empty history (the clock
    // reads far beyond 3000 ms), the third completes a series of near-zero gaps.
    TapTempoCalculator calculator(3, 3000, 2.0, 960.0);
    long long const before = TapTempoCalculator::currentTimeMillis();
    bool const first = calculator.tap();
    bool const second = calculator.tap();
    bool const third = calculator.tap();
    long long const after = TapTempoCalculator::currentTimeMillis();
    // A monotonic clock may start near zero, and a reading up to 3000 would be accepted against
    // the zero history.
    if (before > 3000)
    {
        EXPECT_FALSE(first);
        EXPECT_FALSE(second);
    }
    EXPECT_TRUE(third);
    EXPECT_GE(calculator.getTapTimes()[0], calculator.getTapTimes()[1]);
    EXPECT_GE(calculator.getTapTimes()[1], calculator.getTapTimes()[2]);
    EXPECT_GE(calculator.getTapTimes()[2], before);
    EXPECT_LE(calculator.getTapTimes()[0], after);
    EXPECT_GE(calculator.getTapRateMillis(), 0.0);
    // The rate is half the time from first to third tap, and both lie between the two clock
    // readings.
    EXPECT_LE(calculator.getTapRateMillis(), static_cast<double>(after - before) / 2.0);

    // tap() and tapAsync() share the clock, so a MIDI time stamp taken from it continues a series.
    long long const now = TapTempoCalculator::currentTimeMillis();
    TapTempoCalculator mixed(3, 3000, 2.0, 960.0);
    mixed.tapAsync(now - 1000);
    mixed.tapAsync(now - 500);
    EXPECT_TRUE(mixed.tap());
    EXPECT_GE(mixed.getTapRateMillis(), 500.0);
    // With a delay d before the last tap the rate is (1000 + d) / 2, so the bound tolerates almost
    // two seconds.
    EXPECT_LT(mixed.getTapRateMillis(), 1500.0);
}

// A single tap has no gap that could be refused, and its rate is 0 / 0: newest and oldest are the
// same entry, and N − 1 is zero.
TEST(TapTempo, OneTapCalculatorReportsANaNRateAndTheMinimumTempo)
{
    TapTempoCalculator calculator(1, 3000, 2.0, 960.0);
    EXPECT_TRUE(calculator.tapAsync(123456));
    EXPECT_EQ(calculator.getTapTimes()[0], 123456);
    EXPECT_TRUE(std::isnan(calculator.getTapRateMillis()));
    EXPECT_EQ(calculator.getBpm(), 2.0);
}

TEST(TapTempo, CalculatorWithoutHistoryAcceptsTapsAndStoresNothing)
{
    for (int taps : {0, -3})
    {
        TapTempoCalculator calculator(taps, 3000, 2.0, 960.0);
        EXPECT_EQ(calculator.getTapTimes(), nullptr);
        EXPECT_EQ(calculator.getHistoryLength(), 0);
        EXPECT_TRUE(calculator.tapAsync(5000));
        // 0 / (N − 1) is a negative zero: the tempo is −∞, reported as the minimum.
        EXPECT_EQ(calculator.getTapRateMillis(), 0.0);
        // Negative zero compares equal to 0.0, so the sign bit is needed to tell it from the
        // positive zero that gives the maximum tempo.
        EXPECT_TRUE(std::signbit(calculator.getTapRateMillis()));
        EXPECT_EQ(calculator.getBpm(), 2.0);
    }
}

TEST(TapTempo, TimeStampsTooFarApartForAGapAreRefused)
{
    TapTempoCalculator calculator(3, LLONG_MAX, 2.0, 960.0);
    EXPECT_TRUE(calculator.tapAsync(LLONG_MAX));
    // LLONG_MIN − LLONG_MAX does not fit a long long, so the gap counts as too large even under
    // the largest limit.
    EXPECT_FALSE(calculator.tapAsync(LLONG_MIN));
    // Shows that the refused LLONG_MIN was stored: without it the history would be LLONG_MAX,
    // LLONG_MAX, 0, which would be accepted.
    EXPECT_FALSE(calculator.tapAsync(LLONG_MAX));
    EXPECT_EQ(calculator.getTapRateMillis(), static_cast<double>(LLONG_MAX) / 2.0);
}
