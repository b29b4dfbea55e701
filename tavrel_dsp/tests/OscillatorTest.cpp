/*
 * Checks the low-frequency oscillator by writing its public fields, stepping it and comparing
 * values and phase with closed formulas. generateNextValue returns the value at the current phase
 * and then advances the phase by the increment. setFrequency and setSampleRate derive the
 * increment and the whole-sample period, while resetMemory puts the phase at the waveform's start
 * plus the phase offset and restarts the random sequence. A waveform or phase offset assigned as a
 * field therefore needs a reset before it affects the start phase.
 */
#include "tavrel_dsp/modulation/Oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

using Lfo = Tavrel::LFO<double>;
using Waveform = Lfo::Waveform;

constexpr double pi = 3.141592653589793;

/** An oscillator stepping an eighth of a cycle per value: 1 Hz at 8 Hz. */
Lfo eighthSteps(int waveform, double amplitude, double offset)
{
    Lfo lfo;
    lfo.waveform = waveform;
    lfo.amplitude = amplitude;
    lfo.offset = offset;
    // At 1 Hz this makes the increment 1/8, which is exact in binary, so the phases don't drift
    // over the cycles.
    lfo.setSampleRate(8.0f);
    // The reset comes after the waveform is chosen because the start phase depends on it: the sine
    // starts at 0.75 and the rising saw at 0.
    lfo.resetMemory();
    return lfo;
}

/** The random waveform's value for a generator state, from the float's layout: exponent 1 and
    the state's top 23 bits as mantissa give 2 + (state >> 9) / 2^22. */
double randomValueFor(std::uint32_t state, double scale, double offset)
{
    // r lies in [2, 4), so r − 3 covers [−1, 1). For state 663608941 the shift gives 1296111, r is
    // about 2.30902, and with scale 0.5 and offset 0.25 the value is about −0.0955.
    double const r = 2.0 + static_cast<double>(state >> 9) / 4194304.0;
    return (r - 3.0) * scale + offset;
}

} // namespace

TEST(Oscillator, AsBuiltRunsAtOneHertzFromTheSineMinimum)
{
    Lfo lfo;
    EXPECT_EQ(lfo.waveform, Waveform::Sine);
    EXPECT_EQ(lfo.frequency, 1.0);
    EXPECT_EQ(lfo.sampleRate, 44100.0f);
    EXPECT_EQ(lfo.samplesPerPeriod, 44100);
    EXPECT_EQ(lfo.phase, 0.75);
    EXPECT_EQ(lfo.increment, 1.0 / 44100.0);
    EXPECT_EQ(lfo.randomState, 1u);
    EXPECT_EQ(lfo.randomSeed, 1u);
    EXPECT_DOUBLE_EQ(lfo.generateNextValue(), -1.0);
}

TEST(Oscillator, EachWaveformFollowsItsShapeOverOneCycle)
{
    struct Case
    {
        int waveform;
        double raw[8]; // values at phases 0/8 .. 7/8 after the waveform's start phase
    };
    double const r = std::sqrt(0.5);
    Case const cases[] = {
        {Waveform::Sine, {-1.0, -r, 0.0, r, 1.0, r, 0.0, -r}},
        {Waveform::Square, {1, 1, 1, 1, -1, -1, -1, -1}},
        {Waveform::RisingSaw, {-1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75}},
        {Waveform::FallingSaw, {1.0, 0.75, 0.5, 0.25, 0.0, -0.25, -0.5, -0.75}},
        {Waveform::Triangle, {-1.0, -0.5, 0.0, 0.5, 1.0, 0.5, 0.0, -0.5}},
        {9, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    double const amplitude = 2.0;
    double const offset = 0.5;
    for (Case const& c : cases)
    {
        Lfo lfo = eighthSteps(c.waveform, amplitude, offset);
        // The second cycle repeats the same table and so checks that the phase wraps without an
        // error. Waveform 9 is not a known one: its raw value is 0, which leaves the offset 0.5 as
        // the output.
        for (int cycle = 0; cycle < 2; ++cycle)
            for (int k = 0; k < 8; ++k)
            {
                double const v = lfo.generateNextValue();
                EXPECT_NEAR(v, c.raw[k] * amplitude + offset, 1e-12) << "waveform " << c.waveform << " step " << k;
                EXPECT_GE(lfo.phase, 0.0);
                EXPECT_LT(lfo.phase, 1.0);
            }
    }
}

TEST(Oscillator, SquareSwitchesExactlyAtHalfACycle)
{
    Lfo lfo;
    lfo.waveform = Waveform::Square;
    for (double p : {0.0, 0.25, 0.4999999})
    {
        lfo.phase = p;
        EXPECT_EQ(lfo.generateNextValue(), 1.0) << p;
    }
    // Phase 0.5 itself already belongs to the low half. The phase is written before each value
    // because generateNextValue moves it on.
    for (double p : {0.5, 0.75, 0.9999999})
    {
        lfo.phase = p;
        EXPECT_EQ(lfo.generateNextValue(), -1.0) << p;
    }
}

TEST(Oscillator, RandomWaveformDrawsTheMultiplicativeSequenceAndRestartsOnReset)
{
    Lfo lfo;
    lfo.waveform = Waveform::Random;
    lfo.randomScale = 0.5;
    lfo.randomOffset = 0.25;
    lfo.resetMemory();

    std::vector<double> first;
    std::uint32_t state = 1;
    for (int i = 0; i < 1000; ++i)
    {
        // Multiplying in 64 bits and cutting to 32 gives the product modulo 2^32. The multiplier
        // is odd, so a state that starts at 1 can't reach 0, where the sequence would stick.
        state = static_cast<std::uint32_t>(static_cast<std::uint64_t>(state) * 663608941u);
        double const v = lfo.generateNextValue();
        ASSERT_EQ(lfo.randomState, state) << i;
        ASSERT_EQ(v, randomValueFor(state, 0.5, 0.25)) << i;
        ASSERT_EQ(lfo.lastRandomValue, v);
        ASSERT_GE(v, -0.5 + 0.25);
        ASSERT_LT(v, 0.5 + 0.25);
        first.push_back(v);
    }
    EXPECT_EQ(static_cast<std::uint32_t>(lfo.lastRandomBits), (state >> 9) | 0x40000000u);

    // The first two states: the multiplier, then its square modulo 2^32.
    EXPECT_EQ(first[0], randomValueFor(663608941u, 0.5, 0.25));
    EXPECT_EQ(first[1], randomValueFor(static_cast<std::uint32_t>(663608941ull * 663608941ull), 0.5, 0.25));

    lfo.resetMemory();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(lfo.generateNextValue(), first[static_cast<std::size_t>(i)]) << i;
}

TEST(Oscillator, PhaseOffsetIsAddedOnResetAndWrappedByTheNextStep)
{
    Lfo lfo;
    lfo.phaseOffset = 0.875;
    lfo.resetMemory();
    // The start phase 0.75 plus 0.875 is stored unwrapped; the next step takes it to 0.625 before
    // computing its value.
    EXPECT_EQ(lfo.phase, 1.625);
    EXPECT_NEAR(lfo.generateNextValue(), std::sin(2.0 * pi * 0.625), 1e-12);
    EXPECT_NEAR(lfo.phase, 0.625 + 1.0 / 44100.0, 1e-12);
}

TEST(Oscillator, ChangingThePhaseOffsetMovesTheRunningPhaseByTheDifference)
{
    Lfo lfo;
    lfo.phase = 0.25;
    // Unlike assigning the field, the setter shifts the running phase at once, by new minus old
    // offset: 0.25 + (0.5 − 0) = 0.75. These fractions are exact in binary, so plain equality
    // works.
    lfo.setPhaseOffset(0.5);
    EXPECT_EQ(lfo.phase, 0.75);
    lfo.setPhaseOffset(0.875);
    EXPECT_EQ(lfo.phase, 0.125); // 1.125 wrapped
    lfo.setPhaseOffset(0.0);
    EXPECT_EQ(lfo.phase, 0.25); // 0.125 − 0.875 = −0.75, wrapped
}

TEST(Oscillator, FrequencyAndRateSetThePeriodAndTheIncrement)
{
    Lfo lfo;
    lfo.setFrequency(3.0);
    EXPECT_EQ(lfo.samplesPerPeriod, 14700);
    // Written as one over the period, since 3.0 / 44100.0 may round differently and the comparison
    // is exact.
    EXPECT_EQ(lfo.increment, 1.0 / (44100.0 / 3.0));
    lfo.setSampleRate(48000.0f);
    EXPECT_EQ(lfo.samplesPerPeriod, 16000);
    EXPECT_EQ(lfo.increment, 1.0 / (48000.0 / 3.0));
    lfo.setFrequency(7.0);
    EXPECT_EQ(lfo.samplesPerPeriod, 6857); // trunc(6857.14…)
}

TEST(Oscillator, ZeroOrNonFiniteFrequencyLeavesAStandingPhaseAndNoPeriod)
{
    for (double f : {0.0, -0.0, std::nan("")})
    {
        Lfo lfo;
        lfo.waveform = Waveform::RisingSaw;
        lfo.phase = 0.3;
        lfo.setFrequency(f);
        EXPECT_EQ(lfo.samplesPerPeriod, 0) << f;
        // A change of rate derives the period again and must not bring one back for these
        // frequencies.
        lfo.setSampleRate(96000.0f);
        EXPECT_EQ(lfo.samplesPerPeriod, 0) << f;
        // −0.0 compares equal to 0.0 and takes this branch too; NaN does not. The saw at the
        // standing phase gives 2 · 0.3 − 1 = −0.4.
        if (f == 0.0)
        {
            EXPECT_EQ(lfo.increment, 0.0);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(lfo.generateNextValue(), -0.4, 1e-15);
            EXPECT_EQ(lfo.phase, 0.3);
        }
    }
    // A very low frequency whose period exceeds the int range.
    Lfo slow;
    // 44100 / 1e-6 is 4.41e10 samples, over the int limit of about 2.1e9, so the period reads 0
    // while the phase still advances by about 2.3e-11 per step.
    slow.setFrequency(1e-6);
    EXPECT_EQ(slow.samplesPerPeriod, 0);
    EXPECT_GT(slow.increment, 0.0);
}

TEST(Oscillator, NegativeFrequencyRunsBackwardsInsideTheCycle)
{
    Lfo lfo = eighthSteps(Waveform::RisingSaw, 1.0, 0.0);
    lfo.setFrequency(-1.0);
    EXPECT_EQ(lfo.samplesPerPeriod, -8);
    // From phase 0 a step of −1/8 wraps to 0.875, where the saw is 2 · 0.875 − 1 = 0.75; 0.75 and
    // 0.625 follow.
    double const expected[] = {-1.0, 0.75, 0.5, 0.25};
    for (double e : expected)
    {
        EXPECT_NEAR(lfo.generateNextValue(), e, 1e-12);
        EXPECT_GE(lfo.phase, 0.0);
        EXPECT_LT(lfo.phase, 1.0);
    }
}
