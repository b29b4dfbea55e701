/*
 * Checks a ring-buffer delay line for float and double samples. Each input is stored at the write
 * index and the output comes from the read index, which trails it by the delay, modulo the ring
 * size; both then advance. The tests mostly feed counting ramps, so that an output value tells
 * which input it came from. They also cover what moves or clears the ring: changes of delay and
 * sample rate, growth, resets and copies between lines. Expected positions and reads are compared
 * exactly wherever the arithmetic allows it.
 */
#include "tavrel_dsp/delay/DelayLine.h"

#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using Tavrel::DelayLine;

// Empty fixture that only carries the sample type, so that each typed test below runs once for
// float and once for double.
template <typename T>
class DelayLineTyped : public ::testing::Test
{};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DelayLineTyped, SampleTypes);

// Checks that the read index lies the delay behind the write index, wrapped into the ring. C++
// keeps the sign of a negative remainder, hence the added size and second modulo: size 8, write 1
// and delay 3 give −2, then 6.
template <typename T>
void expectInvariant(DelayLine<T> const& line)
{
    int const size = line.getSize();
    EXPECT_GE(size, 1);
    // The delay must stay below the size: a delay of a full ring would put both indices on the
    // same cell, which already means delay 0.
    EXPECT_LT(line.getDelayInSamples(), size);
    int const expected = ((line.getWriteIndex() - line.getDelayInSamples()) % size + size) % size;
    EXPECT_EQ(expected, line.getReadIndex());
}

TYPED_TEST(DelayLineTyped, NewLineDelaysByOneSecondAt44100)
{
    using T = TypeParam;
    DelayLine<T> line;
    EXPECT_EQ(44100.0f, line.getSampleRate());
    EXPECT_EQ(88200, line.getSize());
    EXPECT_EQ(0, line.getReadIndex());
    EXPECT_EQ(44100, line.getWriteIndex());
    EXPECT_EQ(44100, line.getDelayInSamples());
    EXPECT_EQ(1000.0, line.getDelayInMillis());

    // 44100 zeros, then the input 44100 samples later, over more than one lap of the ring.
    int const total = 3 * 88200 + 17;
    // The ramp ends at 264617, below 2^24, so a float holds each value exactly and the outputs can
    // be compared without a tolerance.
    for (int n = 0; n < total; ++n)
    {
        T const x = static_cast<T>(n + 1);
        T const y = line.process(x);
        T const expected = n < 44100 ? T(0) : static_cast<T>(n + 1 - 44100);
        ASSERT_EQ(expected, y) << n;
    }
    expectInvariant(line);
}

// With both indices on the same cell, process() has to store the input before it reads; the other
// order would return the oldest sample in the ring.
TYPED_TEST(DelayLineTyped, ZeroDelayReturnsTheInputItself)
{
    using T = TypeParam;
    DelayLine<T> line;
    line.setDelayInSamples(0);
    EXPECT_EQ(0, line.getDelayInSamples());
    EXPECT_EQ(0.0, line.getDelayInMillis());
    expectInvariant(line);
    for (int n = 0; n < 1000; ++n)
    {
        T const x = static_cast<T>(std::sin(0.01 * n));
        ASSERT_EQ(x, line.process(x)) << n;
    }
}

TYPED_TEST(DelayLineTyped, DelayInMillisRoundsUpToWholeSamples)
{
    using T = TypeParam;
    struct Case
    {
        // A delay of 0.01 ms at 44100 Hz is 0.441 samples and becomes 1, which is reported back as
        // about 0.0227 ms. Negative and NaN requests become 0.
        float rate;
        float ms;
        int samples;
        double realisedMs;
    };
    Case const cases[] = {
        {44100.0f, 10.0f, 441, 10.0},
        {48000.0f, 10.0f, 480, 10.0},
        {96000.0f, 2.5f, 240, 2.5},
        // Not a whole number of samples: rounded up, and the realised delay is reported.
        {44100.0f, 0.01f, 1, 1.0 / 44100.0 * 1000.0},
        {44100.0f, 0.0f, 0, 0.0},
        {44100.0f, -5.0f, 0, 0.0},
        {44100.0f, std::numeric_limits<float>::quiet_NaN(), 0, 0.0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.ms << " ms");
        DelayLine<T> line;
        // The line starts at 44.1 kHz; move it to the case's rate first.
        line.setSampleRate(c.rate);
        line.setDelayInMillis(c.ms);
        EXPECT_EQ(c.samples, line.getDelayInSamples());
        EXPECT_DOUBLE_EQ(c.realisedMs, line.getDelayInMillis());
        expectInvariant(line);
    }
}

TYPED_TEST(DelayLineTyped, RateChangeKeepsTheDelayInMilliseconds)
{
    using T = TypeParam;
    struct Case
    {
        float to;
        int samples;
    };
    // Each count is 10 ms at the new rate, rounded up: 22050 Hz gives 220.5 and so 221.
    Case const cases[] = {{48000.0f, 480}, {88200.0f, 882}, {96000.0f, 960}, {22050.0f, 221}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.to);
        DelayLine<T> line;
        line.setDelayInMillis(10.0f);
        ASSERT_EQ(441, line.getDelayInSamples());
        line.setSampleRate(c.to);
        EXPECT_EQ(c.to, line.getSampleRate());
        EXPECT_EQ(c.samples, line.getDelayInSamples());
        // Rounding up can lengthen the delay by less than one sample, so the tolerance is one
        // sample period in milliseconds.
        EXPECT_NEAR(10.0, line.getDelayInMillis(), 1000.0 / c.to);
        expectInvariant(line);
    }

    // 48 kHz exactly: 10 ms stays 10 ms.
    DelayLine<T> line;
    line.setDelayInMillis(10.0f);
    line.setSampleRate(48000.0f);
    EXPECT_EQ(480, line.getDelayInSamples());
    EXPECT_EQ(10.0, line.getDelayInMillis());

    // The same rate again changes nothing, not even the indices.
    int const read = line.getReadIndex();
    line.setSampleRate(48000.0f);
    EXPECT_EQ(read, line.getReadIndex());
}

// The stored samples are neither cleared nor resampled when the rate changes; only the read
// position moves to suit the new sample count. The 200 samples needed here still fit the ring, so
// it does not grow.
TYPED_TEST(DelayLineTyped, RateChangeKeepsTheContentOfTheRing)
{
    using T = TypeParam;
    DelayLine<T> line;
    line.setDelayInSamples(100);
    for (int n = 1; n <= 1000; ++n)
        line.process(static_cast<T>(n));
    line.setSampleRate(88200.0f); // 100 samples at 44.1 kHz are 200 at 88.2 kHz
    ASSERT_EQ(200, line.getDelayInSamples());
    // The newest value, 1000, is one sample back, so 200 back is 1000 − 199 = 801.
    EXPECT_EQ(static_cast<T>(801), line.get()); // 200 samples back from the last write (1000)
}

TYPED_TEST(DelayLineTyped, GrowingTheRingDoublesItAndClearsIt)
{
    using T = TypeParam;
    DelayLine<T> line;
    for (int n = 0; n < 50000; ++n)
        line.process(T(1));
    // A delay equal to the ring size no longer fits, because the delay must be smaller, so one
    // doubling from 88200 follows.
    line.setDelayInSamples(88200);
    EXPECT_EQ(176400, line.getSize());
    EXPECT_EQ(88200, line.getDelayInSamples());
    EXPECT_EQ(44100, line.getWriteIndex()) << "the write position restarts at the old delay";
    expectInvariant(line);
    // The ones written above ran past the end of the old ring (44100 + 50000 > 88200). The step of
    // 997 spreads the probes over the new ring without reading each cell.
    for (int d = 0; d <= line.getSize(); d += 997)
        ASSERT_EQ(T(0), line.get(d)) << d;

    // Several doublings at once, and a delay inside the ring never shrinks it.
    line.setDelayInSamples(176400 * 3);
    // The ring doubles until the size exceeds the delay of 529200: 352800 is too small, 705600 is
    // enough.
    EXPECT_EQ(176400 * 4, line.getSize());
    line.setDelayInSamples(10);
    EXPECT_EQ(176400 * 4, line.getSize());
    expectInvariant(line);
}

TYPED_TEST(DelayLineTyped, ChangingTheDelayInsideTheRingMovesOnlyTheReadPosition)
{
    using T = TypeParam;
    DelayLine<T> line;
    line.setDelayInSamples(10);
    for (int n = 1; n <= 100; ++n)
        line.process(static_cast<T>(n));
    // After n writes get() returns input n + 1 − delay, the value that the next process() returns
    // for a delay of at least 1. Here that is 100 + 1 − 10 = 91.
    EXPECT_EQ(static_cast<T>(91), line.get());
    line.setDelayInSamples(30);
    EXPECT_EQ(static_cast<T>(71), line.get());
    EXPECT_EQ(static_cast<T>(71), line.getBufferTailSample());
    EXPECT_EQ(static_cast<T>(71), line.process(T(101)));
    line.setDelayInSamples(1);
    // Delay 1 returns the previous input, 101, which shows that the writes went on undisturbed
    // while the read position moved.
    EXPECT_EQ(static_cast<T>(101), line.process(T(102)));
    expectInvariant(line);
}

TYPED_TEST(DelayLineTyped, ReadsAtIntegerAndFractionalDelays)
{
    using T = TypeParam;
    DelayLine<T> line;
    for (int x = 1; x <= 4; ++x)
        line.process(static_cast<T>(x));

    struct IntCase
    {
        int d;
        T expected;
    };
    // Delay 1 is the newest sample. Only four were written, so delay 5 reaches a cell that is
    // still zero.
    IntCase const ints[] = {{1, T(4)}, {2, T(3)}, {3, T(2)}, {4, T(1)}, {5, T(0)}};
    for (IntCase const& c : ints)
        EXPECT_EQ(c.expected, line.get(c.d)) << c.d;

    struct FracCase
    {
        T d;
        T expected;
    };
    // A fractional read blends the two neighbouring integer delays. The fractions are quarters and
    // halves, which both sample types hold exactly, so the results are compared exactly.
    FracCase const fracs[] = {
        {T(2.25), T(2.75)}, // 3 + (2 − 3)·0.25
        {T(1), T(4)},       {T(1.5), T(3.5)}, {T(3.75), T(1.25)}, {T(4.5), T(0.5)},
    };
    for (FracCase const& c : fracs)
        EXPECT_EQ(c.expected, line.getFractional(c.d)) << c.d;

    // Delay 0 is the oldest cell of the ring (the one the next write replaces); between 0 and 1 the
    // read interpolates from that cell towards the newest input.
    EXPECT_EQ(line.get(0), line.getFractional(T(0)));
    // A full ring back from the write index is the write index itself, so delays 0 and size name
    // the same cell.
    EXPECT_EQ(line.get(line.getSize()), line.get(0));
    EXPECT_EQ(T(2), line.getFractional(T(0.5))); // oldest cell 0, newest 4
}

TYPED_TEST(DelayLineTyped, ReadsWrapAroundTheRing)
{
    using T = TypeParam;
    DelayLine<T> line(1000.0f, 8, 3);
    for (int x = 1; x <= 10; ++x)
        line.process(static_cast<T>(x));
    // Writing starts at the delay, 3, and ten samples later stands at 13 mod 8 = 5. The ring then
    // holds 3 to 10, with 6 in cell 0 and 5 in cell 7.
    ASSERT_EQ(5, line.getWriteIndex());
    for (int d = 1; d <= 8; ++d)
        EXPECT_EQ(static_cast<T>(11 - d), line.get(d)) << d;
    // writeIndex 5: from delay 5 on the reads continue at the end of the array.
    EXPECT_EQ(static_cast<T>(5.5), line.getFractional(T(5.5)));
    // Delay 7 holds 4 and delay 8 holds 3, so 7.75 gives 4 − 0.75 = 3.25.
    EXPECT_EQ(static_cast<T>(3.25), line.getFractional(T(7.75)));
    EXPECT_EQ(line.get(3), line.get());
    EXPECT_EQ(static_cast<T>(8), line.process(T(11)));

    // Write position 0: the neighbour of cell 0 is the last cell.
    DelayLine<T> wrapped(1000.0f, 4, 0);
    for (int x = 1; x <= 4; ++x)
        wrapped.process(static_cast<T>(x));
    ASSERT_EQ(0, wrapped.getWriteIndex());
    EXPECT_EQ(static_cast<T>(2.5), wrapped.getFractional(T(0.5))); // cell 0 holds 1, cell 3 holds 4
}

TYPED_TEST(DelayLineTyped, FractionalReadFromMilliseconds)
{
    using T = TypeParam;
    DelayLine<T> line(1000.0f, 16, 0); // one sample per millisecond
    for (int x = 1; x <= 10; ++x)
        line.process(static_cast<T>(x));
    // The conversion is repeated in the sample type itself, since 0.001f is not exactly a
    // thousandth and another rounding could break the exact comparison. The value check below
    // allows for that: halfway between 9 and 8 is 8.5.
    T const d = T(2.5) * static_cast<T>(1000.0f) * static_cast<T>(0.001f);
    EXPECT_EQ(line.getFractional(d), line.getFractionalFromMillis(T(2.5)));
    EXPECT_NEAR(8.5, static_cast<double>(line.getFractionalFromMillis(T(2.5))), 1e-5);
}

// The old content is 0.5 and the new input 1, so a leftover cell could not pass for a fresh
// sample. Five zeros come out before the first new input does.
TYPED_TEST(DelayLineTyped, ResetClearsTheRingAndKeepsTheDelay)
{
    using T = TypeParam;
    DelayLine<T> line;
    line.setDelayInSamples(5);
    for (int n = 0; n < 300; ++n)
        line.process(T(0.5));
    line.resetMemory();
    EXPECT_EQ(0, line.getReadIndex());
    EXPECT_EQ(5, line.getWriteIndex());
    EXPECT_EQ(5, line.getDelayInSamples());
    for (int n = 0; n < 5; ++n)
        ASSERT_EQ(T(0), line.process(T(1))) << n;
    EXPECT_EQ(T(1), line.process(T(1)));
}

TYPED_TEST(DelayLineTyped, CopyMemoryWithPositionsContinuesAsTheSource)
{
    using T = TypeParam;
    DelayLine<T> source(1000.0f, 64, 7);
    for (int x = 1; x <= 40; ++x)
        source.process(static_cast<T>(x));

    DelayLine<T> withIndices(1000.0f, 64, 20);
    // With true the positions are copied along with the samples. Output then follows the source's
    // spacing of 7 samples, although the target still reports its own delay of 20, so the index
    // invariant is not checked here.
    withIndices.copyMemory(source, true);
    EXPECT_EQ(source.getReadIndex(), withIndices.getReadIndex());
    EXPECT_EQ(source.getWriteIndex(), withIndices.getWriteIndex());
    EXPECT_EQ(20, withIndices.getDelayInSamples()) << "the delay is not copied";
    // Both continue identically.
    for (int x = 41; x < 200; ++x)
        ASSERT_EQ(source.process(static_cast<T>(x)), withIndices.process(static_cast<T>(x))) << x;

    // A longer source ring never writes past this one.
    DelayLine<T> shorter(1000.0f, 16, 3);
    // The source stands at read 40 and write 47, both outside a ring of 16, so the positions have
    // to be brought into range.
    shorter.copyMemory(source, true);
    EXPECT_LT(shorter.getReadIndex(), 16);
    EXPECT_LT(shorter.getWriteIndex(), 16);
}

TYPED_TEST(DelayLineTyped, CopyMemoryWithoutPositionsContinuesTheSourceAtItsOwnDelay)
{
    using T = TypeParam;
    // Rings of the same, a longer and a shorter size, each with its own history and positions.
    for (int ring : {64, 128, 16})
    {
        SCOPED_TRACE(ring);
        DelayLine<T> source(1000.0f, 64, 7);
        DelayLine<T> target(1000.0f, ring, 5);
        for (int x = 1; x <= 90; ++x)
            source.process(static_cast<T>(x));
        // Negative values mark the target's own history, so a cell that the copy missed is told
        // apart from the source's positive ramp.
        for (int x = 1; x <= 13; ++x)
            target.process(static_cast<T>(-x));
        target.setDelayInSamples(3);
        int const ownWrite = target.getWriteIndex();

        // With false the target keeps its write index and delay, and the source's history is laid
        // out backwards from that index. A ring of 16 takes the newest 16 samples; a ring of 128
        // takes all 64 and has zeros beyond.
        target.copyMemory(source, false);
        EXPECT_EQ(ownWrite, target.getWriteIndex());
        EXPECT_EQ(3, target.getDelayInSamples());
        for (int d = 1; d <= ring; ++d)
            ASSERT_EQ(d <= 64 ? source.get(d) : T(0), target.get(d)) << "history " << d << " back";

        // It goes on as the source would after a jump to the same delay.
        source.setDelayInSamples(3);
        // The source is set to delay 3 first because the target keeps its own delay; only then can
        // the two outputs agree.
        for (int x = 91; x < 300; ++x)
            ASSERT_EQ(source.process(static_cast<T>(x)), target.process(static_cast<T>(x))) << x;
    }
}

TYPED_TEST(DelayLineTyped, BlockProcessingEqualsSampleProcessingAlsoInPlace)
{
    using T = TypeParam;
    DelayLine<T> bySample, byBlock, inPlace;
    // The delay of 37 is shorter than the block of 256, so most outputs of a block depend on
    // samples written earlier in that same block.
    for (auto* line : {&bySample, &byBlock, &inPlace})
        line->setDelayInSamples(37);
    std::vector<T> input(256), output(256), buffer(256);
    for (int block = 0; block < 5; ++block)
    {
        for (int i = 0; i < 256; ++i)
            input[i] = buffer[i] = static_cast<T>(std::cos(0.05 * (block * 256 + i)));
        byBlock.process(input.data(), output.data(), 256);
        // In place, each input must be read before its output overwrites it. The separate input
        // vector keeps the original samples for the sample-by-sample reference.
        inPlace.process(buffer.data(), buffer.data(), 256);
        for (int i = 0; i < 256; ++i)
        {
            T const expected = bySample.process(input[i]);
            ASSERT_EQ(expected, output[i]) << block << ":" << i;
            ASSERT_EQ(expected, buffer[i]) << block << ":" << i;
        }
    }
}

TYPED_TEST(DelayLineTyped, NegativeSampleCountIsTakenAsZero)
{
    using T = TypeParam;
    DelayLine<T> line;
    line.setDelayInSamples(-12);
    EXPECT_EQ(0, line.getDelayInSamples());
    EXPECT_EQ(0.0, line.getDelayInMillis());
    expectInvariant(line);
    EXPECT_EQ(T(3), line.process(T(3)));
}

TYPED_TEST(DelayLineTyped, ProcessingAndReadsAllocateNothing)
{
    using T = TypeParam;
    DelayLine<T> line;
    line.setDelayInSamples(300);
    std::vector<T> block(512, T(0.25));
    T sink = T(0);
    {
        // The line and the vector are created before the scope opens, so their own allocations are
        // not counted.
        TestAllocations::Scope scope;
        for (int i = 0; i < 100; ++i)
        {
            line.process(block.data(), block.data(), 512);
            sink += line.get(17) + line.getFractional(T(12.5)) + line.getFractionalFromMillis(T(1.5));
            line.setDelayInSamples(200 + i); // inside the ring: no growth
        }
        line.resetMemory();
        EXPECT_EQ(0, scope.allocations());
    }
    // Using the sum keeps the reads above from being dropped as unused work.
    EXPECT_TRUE(std::isfinite(static_cast<double>(sink)));
}

} // namespace
