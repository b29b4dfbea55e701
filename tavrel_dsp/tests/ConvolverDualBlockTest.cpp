// Under test: FFTConvolverDualBlock.

#include "tavrel_dsp/convolution/FFTConvolverDualBlock.h"

#include "ConvolverTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using Tavrel::FFTConvolverDualBlock;
using namespace ConvolverTesting;

// Runs the two-block-size convolver on noise, impulses and silence, and compares the output with a
// direct convolution, with the kernel itself or with a second convolver. Each test sets a kernel
// with both block sizes, which fixes how the kernel is split into head, middle and tail stages,
// and then processes samples. Input and output are compared at equal indices, so a delay would
// fail as surely as a wrong coefficient. The later tests cover state: what a refused setup, a
// shorter kernel, a copy or a reset keeps or drops.
TEST(ConvolverDualBlock, DefaultIsHeadOnlyUnitImpulse)
{
    FFTConvolverDualBlock conv;
    EXPECT_EQ(conv.getHeadBlockSize(), 64);
    EXPECT_EQ(conv.getTailBlockSize(), 2048);
    EXPECT_EQ(conv.getHeadLength(), 64);
    EXPECT_EQ(conv.getMiddleLength(), 0);
    EXPECT_EQ(conv.getTailLength(), 0);
    EXPECT_FALSE(conv.hasMiddleStage());
    EXPECT_FALSE(conv.hasTailStage());

    // The chunks are equal to, below and above the 64-sample head block, so calls begin and end at
    // varied points within it.
    auto const x = noise(3000, 1);
    auto const y = runChunked(x, {64, 1, 333}, [&](float const* in, float* out, int n) { conv.process(in, out, n); });
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f) << i;
}

// Pins the split rule. The sizes are rounded up to powers of two and the smaller one becomes the
// head block. The head stage then takes up to one large block of the kernel, the middle stage up
// to one more, and the tail the rest.
TEST(ConvolverDualBlock, PartitionSplits)
{
    struct Case
    {
        int a, b, length;
        int head, tail, headLength, middleLength, tailLength;
    };
    // For 3000, 100 and 9000 the sizes round to 4096 and 128, so head and middle take 4096 each
    // and 9000 - 8192 = 808 remain for the tail. Lengths 2048, 2049 and 4097 sit on the edges
    // where a stage appears with a single coefficient. The -3 is raised to a block of 1.
    Case const cases[] = {
        {64, 2048, 17640, 64, 2048, 2048, 2048, 13544}, {64, 2048, 3000, 64, 2048, 2048, 952, 0},
        {64, 2048, 2048, 64, 2048, 2048, 0, 0},         {64, 2048, 2049, 64, 2048, 2048, 1, 0},
        {64, 2048, 4097, 64, 2048, 2048, 2048, 1},      {3000, 100, 9000, 128, 4096, 4096, 4096, 808},
        {2048, 64, 100, 64, 2048, 100, 0, 0},           {-3, 16, 40, 1, 16, 16, 16, 8},
    };
    for (auto const& c : cases)
    {
        auto const h = randomKernel(c.length, 2);
        FFTConvolverDualBlock conv;
        conv.setKernelAndBlockSize(c.a, c.b, h.data(), c.length);
        EXPECT_EQ(conv.getHeadBlockSize(), c.head) << c.a << "," << c.b << "," << c.length;
        EXPECT_EQ(conv.getTailBlockSize(), c.tail) << c.a << "," << c.b << "," << c.length;
        EXPECT_EQ(conv.getHeadLength(), c.headLength) << c.length;
        EXPECT_EQ(conv.getMiddleLength(), c.middleLength) << c.length;
        EXPECT_EQ(conv.getTailLength(), c.tailLength) << c.length;
        EXPECT_EQ(conv.hasMiddleStage(), c.middleLength > 0);
        EXPECT_EQ(conv.hasTailStage(), c.tailLength > 0);
        EXPECT_EQ(conv.getHeadConvolver().getBlockSize(), c.head);
        if (c.tailLength > 0)
        {
            EXPECT_EQ(conv.getTailConvolver().getBlockSize(), c.tail);
        }
    }
}

// The two block sizes may come in either order, so code using a case takes their minimum and
// maximum.
struct DualCase
{
    int a, b, length;
};

class ConvolverDualBlockMatchesDirect : public ::testing::TestWithParam<DualCase>
{};

TEST_P(ConvolverDualBlockMatchesDirect, ForEveryChunking)
{
    auto const c = GetParam();
    auto const h = randomKernel(c.length, 20u + static_cast<unsigned>(c.length));
    int const large = std::max(c.a, c.b);
    int const signalLength = c.length + 5 * large + 101;
    // Longer than the kernel by five large blocks, so every coefficient is heard; the extra 101
    // samples are there to end the signal off a large block boundary.
    auto const x = noise(signalLength, 21u);
    auto const ref = directConvolution(x, h);
    int const small = std::min(c.a, c.b);

    for (auto const& chunks : chunkings(small, 9u))
    {
        // A new convolver for each chunking, since history from the previous run would add to the
        // start of this one.
        FFTConvolverDualBlock conv;
        conv.setKernelAndBlockSize(c.a, c.b, h.data(), c.length);
        auto const y = runChunked(x, chunks, [&](float const* in, float* out, int n) { conv.process(in, out, n); });
        EXPECT_LE(relativeError(y, ref), 3e-6) << c.a << "/" << c.b << " kernel " << c.length << " chunk " << chunks[0];
    }
}

// The lengths cover head only (1000), head and middle (3000) and all three stages (17640). 256
// before 16 checks the swapped order, with 513 = 256 + 256 + 1 leaving one tail coefficient, and
// 32 with 32 checks equal sizes.
INSTANTIATE_TEST_SUITE_P(KernelsAndSizes, ConvolverDualBlockMatchesDirect,
                         ::testing::Values(DualCase{64, 2048, 17640}, DualCase{64, 2048, 3000},
                                           DualCase{64, 2048, 1000}, DualCase{16, 256, 700}, DualCase{256, 16, 513},
                                           DualCase{32, 32, 200}, DualCase{1, 8, 50}));

// A zero for either size must leave the kernel and the partition as they were, even though a new
// kernel is passed.
TEST(ConvolverDualBlock, ZeroSizeOnlyResetsMemory)
{
    auto const h = randomKernel(5000, 3);
    FFTConvolverDualBlock conv;
    conv.setKernelAndBlockSize(64, 1024, h.data(), 5000);
    auto const other = randomKernel(100, 4);
    conv.setKernelAndBlockSize(0, 512, other.data(), 100);
    EXPECT_EQ(conv.getTailBlockSize(), 1024);
    EXPECT_EQ(conv.getTailLength(), 5000 - 2048);
    conv.setKernelAndBlockSize(64, 0, other.data(), 100);
    // Still the head of the 5000-sample kernel; the refused 100-sample kernel would have given
    // 100.
    EXPECT_EQ(conv.getHeadLength(), 1024);
}

TEST(ConvolverDualBlock, ShorterKernelLeavesNoTraceOfLongerOne)
{
    auto const longKernel = randomKernel(10000, 5);
    auto const shortKernel = randomKernel(300, 6);
    FFTConvolverDualBlock conv;
    conv.setKernelAndBlockSize(64, 1024, longKernel.data(), 10000);
    auto x = noise(6000, 7);
    std::vector<float> scratch(x.size());
    // Fills the stages with history, so that leftovers of the long kernel would have something to
    // sound with.
    conv.process(x.data(), scratch.data(), static_cast<int>(x.size()));

    conv.setKernelAndBlockSize(64, 1024, shortKernel.data(), 300);
    EXPECT_FALSE(conv.hasMiddleStage());
    EXPECT_FALSE(conv.hasTailStage());
    // Longer than the old 10000-sample kernel, so a leftover stage would show anywhere in its
    // response.
    std::vector<float> impulse(12000, 0.0f);
    impulse[0] = 1.0f;
    conv.process(impulse.data(), impulse.data(), static_cast<int>(impulse.size()));
    for (std::size_t i = 0; i < 300; ++i)
        ASSERT_NEAR(impulse[i], shortKernel[i], 1e-6f) << i;
    // Nothing of the long kernel's head history either: the head restarted from silence.
    for (std::size_t i = 300; i < impulse.size(); ++i)
        ASSERT_NEAR(impulse[i], 0.0f, 1e-6f) << i;
}

TEST(ConvolverDualBlock, CopiesConvolveLikeTheOriginal)
{
    auto const h = randomKernel(6000, 8);
    FFTConvolverDualBlock original;
    original.setKernelAndBlockSize(32, 1024, h.data(), 6000);

    FFTConvolverDualBlock copy(original);
    FFTConvolverDualBlock assigned;
    assigned = original;

    auto const x = noise(9000, 9);
    auto const ref = directConvolution(x, h);
    // The three run one after another on the same input; a copy sharing history with the original
    // would start with the earlier run's samples and miss the reference.
    for (FFTConvolverDualBlock* c : {&original, &copy, &assigned})
    {
        auto const y = runChunked(x, {100, 32, 7}, [&](float const* in, float* out, int n) { c->process(in, out, n); });
        EXPECT_LE(relativeError(y, ref), 3e-6);
    }
}

TEST(ConvolverDualBlock, ResetRecoversFromNaNAndClearsStages)
{
    auto const h = randomKernel(5000, 10);
    FFTConvolverDualBlock conv;
    conv.setKernelAndBlockSize(64, 1024, h.data(), 5000);
    auto sig = noise(3000, 11);
    // The NaN lies in the second 1024-sample block, and the 3000 samples end partway through a
    // block of either size, so the reset comes mid-block.
    sig[1500] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> y(sig.size());
    conv.process(sig.data(), y.data(), static_cast<int>(sig.size()));
    conv.resetMemory();
    // Finite history may still ring out for up to the kernel length plus the stage delays; the NaN
    // never comes back, and then the output is silent.
    std::vector<float> silence(12000, 0.0f);
    conv.process(silence.data(), silence.data(), static_cast<int>(silence.size()));
    for (std::size_t i = 0; i < silence.size(); ++i)
        ASSERT_TRUE(std::isfinite(silence[i])) << i;
    // Three large blocks are allowed on top of the kernel length: 5000 + 3072 = 8072, which leaves
    // 3928 samples that must be exactly zero.
    for (std::size_t i = 5000 + 3 * 1024; i < silence.size(); ++i)
        ASSERT_EQ(silence[i], 0.0f) << i;
}

TEST(ConvolverDualBlock, LongCallsAndNoAllocation)
{
    auto const h = randomKernel(17640, 12);
    FFTConvolverDualBlock conv;
    conv.setKernelAndBlockSize(64, 2048, h.data(), 17640);
    auto const x = noise(30000, 13);
    auto const ref = directConvolution(x, h);
    std::vector<float> y = x;
    long allocations = 0;
    {
        // Only the processing is counted. The kernel, input and reference are prepared before the
        // scope opens, and the count is read before it closes.
        TestAllocations::Scope scope;
        // One call longer than the large block, then assorted ones.
        conv.process(y.data(), y.data(), 5000);
        // 5000 is a multiple of neither 64 nor 2048, so this call resumes inside a block of both
        // stages.
        conv.process(y.data() + 5000, y.data() + 5000, 25000);
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_LE(relativeError(y, ref), 3e-6);
}

// A reset forgets every stage's input: a convolver that played (stopping mid-block) and one that
// never did, both reset, give the same output bit for bit, and silence after the reset is silent
// from its first sample.
TEST(ConvolverDualBlock, ResetForgetsEarlierInput)
{
    struct Case
    {
        int a, b, length, history;
    };
    // The odd remainders stop the history mid-block: 3017 = 47 * 64 + 9. The last two histories
    // are also longer than their kernels.
    Case const cases[] = {{64, 1024, 5000, 3000 + 17}, {32, 2048, 17640, 20000 + 5}, {64, 2048, 76800, 80000 + 33}};
    for (Case const& c : cases)
    {
        auto const h = randomKernel(c.length, 21);
        FFTConvolverDualBlock played, fresh;
        played.setKernelAndBlockSize(c.a, c.b, h.data(), c.length);
        fresh.setKernelAndBlockSize(c.a, c.b, h.data(), c.length);
        auto const history = noise(c.history, 22);
        runChunked(history, {100, 7}, [&](float const* in, float* out, int n) { played.process(in, out, n); });
        played.resetMemory();
        fresh.resetMemory();

        std::vector<float> silence(static_cast<std::size_t>(c.b), 0.0f);
        played.process(silence.data(), silence.data(), c.b);
        for (std::size_t i = 0; i < silence.size(); ++i)
            ASSERT_EQ(silence[i], 0.0f) << "kernel " << c.length << ", sample " << i;

        // Its output is discarded. The call brings the fresh convolver to the same position as the
        // played one, which has just consumed one large block of silence; without it the two would
        // differ in block phase and could round differently.
        fresh.process(std::vector<float>(static_cast<std::size_t>(c.b), 0.0f).data(), silence.data(), c.b);
        auto const x = noise(3 * c.b + 11, 23);
        auto const yPlayed =
            runChunked(x, {256}, [&](float const* in, float* out, int n) { played.process(in, out, n); });
        auto const yFresh =
            runChunked(x, {256}, [&](float const* in, float* out, int n) { fresh.process(in, out, n); });
        // Exact equality is intended, as even a rounding-sized residue of the history would break
        // it.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(yPlayed[i], yFresh[i]) << "kernel " << c.length << ", sample " << i;
    }
}

} // namespace
