/*
 * Checks an oversampling wrapper from the outside by giving it two inner processors that return
 * their input unchanged, so any change in the signal comes from the wrapper's own filter stages.
 * The fixture hands the processors over but keeps raw pointers to them, and the tests read call
 * counts, rates, block sizes and resets through those. Signal tests compare the output with a
 * known input, with the reported latency or with a second wrapper. Filter memory carries over
 * between blocks, so tests that need a clean start build a new fixture.
 */
#include "tavrel_audio/processors/PolyphaseIIROversamplerWrapper.h"

#include "tavrel_audio/tests/GraphTestProcessors.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Wrapper = Tavrel::PolyphaseIIROversamplerWrapper<double>;
using Affine = GraphTestProcessors::AffineProcessor<double>;

// One prototype for each doubling of the rate, which gives three stages at factor 8.
Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> chainPrototypes()
{
    Tavrel::Array<Tavrel::PolyphaseIIRPrototype<double>> t;
    t.add({0.01, 0.0, 8});
    t.add({0.025, 0.0, 4});
    t.add({0.05, 0.0, 2});
    return t;
}

/** A wrapper at 48 kHz with two identity inner processors (processor 0 reporting `innerLatency`). */
struct Fixture
{
    // The raw pointers are taken before the moves empty the unique_ptrs, and stay usable as long
    // as the wrapper keeps the processors alive. The inner rate is set to 384 kHz whatever the
    // factor, so a test that reads another rate sees one the wrapper has set.
    explicit Fixture(int factor, int blockSize = 64, float innerLatency = 0.0f) : wrapper(chainPrototypes(), 48000.0f)
    {
        auto l = std::make_unique<Affine>("L", 1.0, 0.0, 1, 1, innerLatency);
        auto r = std::make_unique<Affine>("R", 1.0, 0.0, 1, 1);
        left = l.get();
        right = r.get();
        left->setSampleRate(48000.0f * 8.0f);
        right->setSampleRate(48000.0f * 8.0f);
        wrapper.addProcessor(std::move(l));
        wrapper.addProcessor(std::move(r));
        wrapper.setOversamplingFactor(factor);
        wrapper.setBlockSize(blockSize);
    }

    Wrapper wrapper;
    Affine* left = nullptr;
    Affine* right = nullptr;
};

/** Phase delay, in samples, of a low sine through the wrapper, over whole periods of a settled run
    (15 Hz at 48 kHz: four periods in the 200 measured blocks). */
double measuredDelay(Wrapper& w, double frequency, double rate)
{
    // At 15 Hz and 48 kHz a period is 3200 samples, so the 200 measured blocks of 64 samples hold
    // 12800 / 3200 = 4 periods. With a part period the sine and cosine sums would not separate
    // cleanly.
    int const n = 64;
    double const omega = 2.0 * M_PI * frequency / rate;
    std::vector<double> block(n);
    double sumSin = 0.0;
    double sumCos = 0.0;
    for (int b = 0, k = 0; b < 400; ++b)
    {
        // k has moved on by n when the projection runs, so the phase of the block's first sample
        // is kept here.
        int const start = k;
        for (int i = 0; i < n; ++i, ++k)
            block[static_cast<std::size_t>(i)] = std::sin(omega * k);
        w.processMono(block.data(), block.data(), n);
        if (b < 200)
            continue;
        // Project the output onto sin and cos of the input phase.
        for (int i = 0; i < n; ++i)
        {
            double const phase = omega * (start + i);
            sumSin += block[static_cast<std::size_t>(i)] * std::sin(phase);
            sumCos += block[static_cast<std::size_t>(i)] * std::cos(phase);
        }
    }
    // An output sin(phase - lag) equals sin(phase)·cos(lag) - cos(phase)·sin(lag), so sumSin
    // follows cos(lag) and sumCos follows -sin(lag). The result is unique within half a period,
    // here 1600 samples either way.
    double const lag = std::atan2(-sumCos, sumSin);
    return lag / omega;
}

} // namespace

TEST(PolyphaseIIROversamplerWrapper, FactorOnePassesTheBlockStraightToTheInnerProcessors)
{
    Fixture f(1, 64, 3.0f);
    std::vector<double> l(64), r(64);
    for (int i = 0; i < 64; ++i)
    {
        l[static_cast<std::size_t>(i)] = std::sin(0.3 * i) * 0.7;
        r[static_cast<std::size_t>(i)] = std::cos(0.11 * i) * 0.2;
    }
    // Processing is in place, so the input has to be copied first.
    std::vector<double> const inL = l, inR = r;
    f.wrapper.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
    // Accepts either hook for processor 0, as long as it ran once.
    EXPECT_EQ(f.left->stereoCalls + f.left->monoCalls, 1);
    EXPECT_EQ(f.right->monoCalls, 1);
    EXPECT_FLOAT_EQ(f.wrapper.getLatency(), 3.0f); // only inner processor 0's
}

TEST(PolyphaseIIROversamplerWrapper, DcPassesAtUnityAndLowSinesComeOutDelayedByTheReportedLatency)
{
    struct Case
    {
        int factor;
        float stagesLatency;
    };
    // The expected latencies rise by 1.62 and then 0.50 samples, so the later stages add less at
    // the wrapper's rate.
    for (Case c : {Case{2, 5.24f}, Case{4, 6.86f}, Case{8, 7.36f}})
    {
        SCOPED_TRACE(c.factor);
        Fixture dc(c.factor);
        std::vector<double> block(64);
        // 50 blocks are 3200 samples, enough for the filters to settle to within 1e-9 of the
        // constant input.
        for (int b = 0; b < 50; ++b)
        {
            std::fill(block.begin(), block.end(), 0.25);
            dc.wrapper.processMono(block.data(), block.data(), 64);
        }
        for (double v : block)
            EXPECT_NEAR(v, 0.25, 1e-9);
        EXPECT_NEAR(dc.wrapper.getLatency(), c.stagesLatency, 0.01f);

        // A new wrapper keeps the constant input above out of the measurement.
        Fixture sine(c.factor);
        EXPECT_NEAR(measuredDelay(sine.wrapper, 15.0, 48000.0), sine.wrapper.getLatency(), 0.02);
    }
}

TEST(PolyphaseIIROversamplerWrapper, ReportedLatencyAddsInnerProcessorZeroAtTheWrapperRate)
{
    Fixture f(4, 64, 8.0f);
    Fixture none(4, 64, 0.0f);
    // 8 samples at four times the rate last as long as 2 samples at the wrapper's rate.
    EXPECT_FLOAT_EQ(f.wrapper.getLatency(), none.wrapper.getLatency() + 2.0f);
}

TEST(PolyphaseIIROversamplerWrapper, OnlyANewFactorClearsTheStageMemories)
{
    Fixture a(4);
    Fixture b(4);
    std::vector<double> x(64), y(64);
    // The impulse comes 4 samples before the end of the block, so much of the filter response is
    // still to come in the next one.
    for (int i = 0; i < 64; ++i)
        x[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i)] = i == 60 ? 1.0 : 0.0;
    a.wrapper.processMono(x.data(), x.data(), 64);
    b.wrapper.processMono(y.data(), y.data(), 64);

    a.wrapper.setOversamplingFactor(4); // same factor: the ringing continues
    std::fill(x.begin(), x.end(), 0.0);
    std::fill(y.begin(), y.end(), 0.0);
    a.wrapper.processMono(x.data(), x.data(), 64);
    b.wrapper.processMono(y.data(), y.data(), 64);
    EXPECT_EQ(x, y);
    // Without this the comparison above would also hold for two silent outputs.
    EXPECT_NE(x[0], 0.0);

    // Setting 4 again would change nothing, as shown above, so the factor has to pass through
    // another value.
    a.wrapper.setOversamplingFactor(2);
    a.wrapper.setOversamplingFactor(4); // changed twice: memories cleared
    std::fill(x.begin(), x.end(), 0.0);
    a.wrapper.processMono(x.data(), x.data(), 64);
    for (double v : x)
        EXPECT_EQ(v, 0.0);
}

TEST(PolyphaseIIROversamplerWrapper, InnerProcessorsFollowRateBlockSizeTempoAndFactor)
{
    // The inner values are the wrapper's times the factor: 48000 × 4 = 192000 and 100 × 4 = 400,
    // later 44100 × 4 = 176400, then 44100 × 2 = 88200 and 100 × 2 = 200.
    Fixture f(4, 100);
    EXPECT_FLOAT_EQ(f.left->getSampleRate(), 192000.0f);
    EXPECT_EQ(f.left->getBlockSize(), 400);
    f.wrapper.setSampleRate(44100.0f);
    EXPECT_FLOAT_EQ(f.right->getSampleRate(), 176400.0f);
    f.wrapper.setOversamplingFactor(2);
    EXPECT_FLOAT_EQ(f.right->getSampleRate(), 88200.0f);
    EXPECT_EQ(f.right->getBlockSize(), 200);
    f.wrapper.setBpm(97.0f);
    EXPECT_FLOAT_EQ(f.left->getBpm(), 97.0f);
    f.wrapper.resetMemory();
    // Exactly 1 also shows that the earlier changes of rate, factor and tempo did not reset the
    // inner processors.
    EXPECT_EQ(f.left->resets, 1);
    EXPECT_EQ(f.right->resets, 1);
}

TEST(PolyphaseIIROversamplerWrapper, StageBuffersGrowWithTheBlockSizeAndNeverShrink)
{
    Fixture f(8, 64);
    EXPECT_EQ(f.wrapper.getAllocatedBlockSize(), 64);
    f.wrapper.setBlockSize(256);
    EXPECT_EQ(f.wrapper.getAllocatedBlockSize(), 256);
    // The stage buffers double in length: 512, 1024 and 2048 samples for a block of 256. They must
    // read as zero after growing.
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < (256 << (d + 1)); ++i)
            ASSERT_EQ(f.wrapper.getOversampler().getStageBuffer(d, 0, false)[i], 0.0);
    f.wrapper.setBlockSize(32);
    EXPECT_EQ(f.wrapper.getAllocatedBlockSize(), 256);
}

TEST(PolyphaseIIROversamplerWrapper, MonoBlocksUseOnlyInnerProcessorZero)
{
    Fixture f(4);
    std::vector<double> x(64, 0.5);
    f.wrapper.processMono(x.data(), x.data(), 64);
    EXPECT_GT(f.left->monoCalls, 0);
    EXPECT_EQ(f.right->monoCalls + f.right->stereoCalls, 0);
}

TEST(PolyphaseIIROversamplerWrapper, BlocksLongerThanAnnouncedRunInPiecesWithoutAllocating)
{
    // The second wrapper was told to expect 64 samples, so its block of 256 needs four pieces.
    // Fixtures and vectors are built before the scope because their own allocations would be
    // counted.
    Fixture whole(4, 256);
    Fixture pieces(4, 64);
    std::vector<double> a(256), b(256);
    for (int i = 0; i < 256; ++i)
        a[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] = std::sin(0.05 * i);
    {
        TestAllocations::Scope scope;
        whole.wrapper.processMono(a.data(), a.data(), 256);
        pieces.wrapper.processMono(b.data(), b.data(), 256);
        EXPECT_EQ(TestAllocations::count, 0);
    }
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 1e-12);
}
