#include "tavrel_dsp/convolution/SwappableTwoStageConvolver.h"

#include "tavrel_core/tests/AllocationCounter.h"
#include "ConvolverTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using Tavrel::SwappableTwoStageConvolver;
using Uniform = Tavrel::FFTConvolver<float, Tavrel::InstructionSet::SSE>;
using namespace ConvolverTesting;

TEST(ConvolverTwoStageSwap, StartsAsUnitImpulseAtBlock64)
{
    SwappableTwoStageConvolver conv;
    EXPECT_EQ(conv.getActive().getBlockSize(), 64);
    EXPECT_EQ(conv.getLatestKernelLength(), 64);
    auto const x = noise(1000, 1);
    auto y = x;
    conv.process(y.data(), y.data(), 1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f);
}

// The large block is a power of two from the block size up to 2^16; a long kernel is split (its
// tail runs at a large block, so the work per sample grows far slower than the kernel), and a
// short one that one large block holds is left whole.
TEST(ConvolverTwoStageSwap, LargeBlockFollowsKernelLength)
{
    for (int block : {32, 64, 128, 256, 1024})
    {
        for (int length : {64, 500, 2000, 6000, 24000, 96000, 400000})
        {
            int const large = SwappableTwoStageConvolver::largeBlockSizeFor(length, block);
            EXPECT_GE(large, block) << block << " " << length;
            EXPECT_EQ(large & (large - 1), 0) << block << " " << length;
            EXPECT_LE(large, std::max(block, 1 << 16));
        }
        EXPECT_GE(SwappableTwoStageConvolver::largeBlockSizeFor(64, block), 64);
        EXPECT_GT(SwappableTwoStageConvolver::largeBlockSizeFor(96000, block), block) << block;
    }
    // Short responses take the uniform head only.
    EXPECT_GE(SwappableTwoStageConvolver::largeBlockSizeFor(900, 256), 900);
}

// Kernels that span all three partitions, at power-of-two and other block sizes and in any
// chunking, give the direct convolution; a kernel held by the head alone gives exactly what the
// uniform convolver gives.
TEST(ConvolverTwoStageSwap, MatchesDirectConvolutionAcrossPartitions)
{
    struct Case
    {
        int block, length;
    };
    for (Case const c : {Case{64, 5000}, Case{128, 9000}, Case{100, 9000}, Case{32, 3000}})
    {
        SwappableTwoStageConvolver conv;
        conv.setBlockSize(c.block);
        auto const h = randomKernel(c.length, static_cast<unsigned>(c.length));
        conv.setKernel(h.data(), c.length, 0.0f);
        conv.takeLatest();
        auto const& active = conv.getActive();
        ASSERT_EQ(active.getKernelLength(), c.length);
        ASSERT_TRUE(active.convolver.hasMiddleStage()) << c.block << " " << c.length;
        ASSERT_TRUE(active.convolver.hasTailStage()) << c.block << " " << c.length;

        auto const x = noise(3 * c.length, 7);
        auto const ref = directConvolution(x, h);
        auto const y = runChunked(x, {c.block}, [&](float* in, float* out, int n) { conv.process(in, out, n); });
        EXPECT_LE(relativeError(y, ref), 2e-6) << c.block << " " << c.length;
    }

    for (int block : {64, 256})
    {
        auto const h = randomKernel(700, 9);
        SwappableTwoStageConvolver conv;
        conv.setBlockSize(block);
        conv.setKernel(h.data(), 700);
        Uniform uniform(h.data(), 700, block, Uniform::defaultTrimThreshold);
        auto const x = noise(4000, 10);
        for (auto const& chunks : chunkings(block, 11))
        {
            conv.setBlockSize(block); // restart from silence
            Uniform fresh(uniform);
            auto const a = runChunked(x, chunks, [&](float* in, float* out, int n) { conv.process(in, out, n); });
            auto const b = runChunked(x, chunks, [&](float* in, float* out, int n) { fresh.process(in, out, n); });
            ASSERT_EQ(a, b) << block;
        }
    }
}

TEST(ConvolverTwoStageSwap, NewKernelTakesEffectAtTheNextBlockFromSilenceWithoutAllocating)
{
    SwappableTwoStageConvolver conv;
    conv.setBlockSize(64);
    auto const first = randomKernel(6000, 2);
    auto const second = randomKernel(300, 3);
    conv.setKernel(first.data(), 6000);
    conv.setBlockSize(128); // the latest kernel, partitioned again
    EXPECT_EQ(conv.getLatestBlockSize(), 128);
    EXPECT_EQ(conv.getLatestKernelLength(), Uniform::trimmedLength(first.data(), 6000, Uniform::defaultTrimThreshold));

    auto const x = noise(12000, 4);
    std::vector<float> y(x.size());
    long allocations = 0;
    {
        TestAllocations::Scope scope;
        for (int i = 0; i < 6000; i += 128)
            conv.process(x.data() + i, y.data() + i, std::min(128, 6000 - i));
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    conv.setKernel(second.data(), 300);
    EXPECT_TRUE(conv.hasPending());
    for (int i = 6000; i < 12000; i += 128)
        conv.process(x.data() + i, y.data() + i, std::min(128, 12000 - i));
    EXPECT_EQ(conv.getActive().getKernelLength(), 300);

    std::vector<float> const firstInput(x.begin(), x.begin() + 6000);
    auto const refFirst = directConvolution(firstInput, first);
    auto const refSecond = directConvolution(std::vector<float>(x.begin() + 6000, x.end()), second);
    EXPECT_LE(relativeError(std::vector<float>(y.begin(), y.begin() + 6000), refFirst), 2e-6);
    EXPECT_LE(relativeError(std::vector<float>(y.begin() + 6000, y.end()), refSecond), 2e-6)
        << "the new convolver starts from silence, with no tail of the old kernel";
}

// An infinite input poisons every partition; the reset brings all of them back to finite output.
TEST(ConvolverTwoStageSwap, ClearOverlapRecoversFromNonFiniteInput)
{
    SwappableTwoStageConvolver conv;
    conv.setBlockSize(64);
    auto const h = randomKernel(5000, 5);
    conv.setKernel(h.data(), 5000, 0.0f);
    auto x = noise(4096, 6);
    conv.process(x.data(), x.data(), 4096);
    std::vector<float> bad(64, std::numeric_limits<float>::infinity());
    conv.process(bad.data(), bad.data(), 64);
    conv.clearOverlap();
    auto y = noise(64 * 300, 8);
    conv.process(y.data(), y.data(), static_cast<int>(y.size()));
    for (float v : y)
        ASSERT_TRUE(std::isfinite(v));
}

} // namespace
