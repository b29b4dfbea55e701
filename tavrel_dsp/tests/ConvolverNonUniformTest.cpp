// Under test: NonUniformFFTConvolver and SwappableNonUniformConvolver.

#include "tavrel_dsp/convolution/SwappableNonUniformConvolver.h"

#include "ConvolverTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{

using Tavrel::NonUniformFFTConvolver;
using Tavrel::SwappableNonUniformConvolver;
using Uniform = Tavrel::FFTConvolver<float, Tavrel::InstructionSet::SSE>;
using namespace ConvolverTesting;

TEST(ConvolverNonUniform, StartsAsUnitImpulseAtBlock64)
{
    SwappableNonUniformConvolver conv;
    EXPECT_EQ(conv.getActive().getBlockSize(), 64);
    EXPECT_EQ(conv.getLatestKernelLength(), 64);
    auto const x = noise(1000, 1);
    auto y = x;
    conv.process(y.data(), y.data(), 1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f);
}

// The partition blocks are increasing powers of two above the block size, within the bound, each
// shorter than the kernel; long kernels are split, short ones left whole in the head.
TEST(ConvolverNonUniform, PlanSplitsLongKernelsOnly)
{
    for (int block : {1, 32, 64, 128, 256, 512})
    {
        for (int length : {64, 500, 2000, 6000, 24000, 96000, 400000})
        {
            int sizes[NonUniformFFTConvolver::maxLevels];
            int const count = NonUniformFFTConvolver::plan(length, block, sizes);
            int previous = block;
            for (int i = 0; i < count; ++i)
            {
                EXPECT_GT(sizes[i], previous) << block << " " << length;
                EXPECT_EQ(sizes[i] & (sizes[i] - 1), 0) << block << " " << length;
                EXPECT_LT(sizes[i], length) << block << " " << length;
                EXPECT_LE(sizes[i], NonUniformFFTConvolver::maxLevelBlockSize);
                previous = sizes[i];
            }
        }
        int sizes[NonUniformFFTConvolver::maxLevels];
        EXPECT_GT(NonUniformFFTConvolver::plan(96000, block, sizes), 0) << block;
    }
    int sizes[NonUniformFFTConvolver::maxLevels];
    EXPECT_EQ(NonUniformFFTConvolver::plan(64, 64, sizes), 0);
    EXPECT_EQ(NonUniformFFTConvolver::plan(900, 256, sizes), 0);
}

// Kernels that span several partitions, at power-of-two and other block sizes and in any
// chunking, give the direct convolution.
TEST(ConvolverNonUniform, MatchesDirectConvolutionAcrossPartitions)
{
    struct Case
    {
        int block, length;
    };
    for (Case const c : {Case{64, 5000}, Case{32, 9000}, Case{50, 5000}, Case{16, 3000}, Case{1, 9000}})
    {
        NonUniformFFTConvolver conv;
        auto const h = randomKernel(c.length, static_cast<unsigned>(c.length));
        conv.setKernel(h.data(), c.length, c.block);
        ASSERT_EQ(conv.getKernelLength(), c.length);
        ASSERT_GE(conv.getLevelCount(), 1) << c.block << " " << c.length;

        auto const x = noise(3 * c.length, 7);
        auto const ref = directConvolution(x, h);
        for (auto const& chunks : chunkings(c.block, 8))
        {
            NonUniformFFTConvolver fresh(conv);
            auto const y = runChunked(x, chunks, [&](float* in, float* out, int n) { fresh.process(in, out, n); });
            ASSERT_LE(relativeError(y, ref), 2e-6) << c.block << " " << c.length << " chunks " << chunks.size();
        }
    }
}

/** The direct convolution of x with h at every stride-th sample (and the last one), in double. */
std::vector<std::pair<std::size_t, double>> directConvolutionAt(std::vector<float> const& x,
                                                                std::vector<float> const& h, std::size_t stride)
{
    std::vector<std::pair<std::size_t, double>> at;
    for (std::size_t n = 0; n < x.size(); n = n + stride < x.size() || n + 1 == x.size() ? n + stride : x.size() - 1)
    {
        double acc = 0.0;
        for (std::size_t k = 0; k <= std::min(h.size() - 1, n); ++k)
            acc += static_cast<double>(h[k]) * static_cast<double>(x[n - k]);
        at.emplace_back(n, acc);
    }
    return at;
}

double relativeErrorAt(std::vector<float> const& got, std::vector<std::pair<std::size_t, double>> const& ref)
{
    double peak = 1.0, err = 0.0;
    for (auto const& r : ref)
    {
        peak = std::max(peak, std::fabs(r.second));
        err = std::max(err, std::fabs(static_cast<double>(got[r.first]) - r.second));
    }
    return err / peak;
}

// Wherever the stagger slot puts the partitions' block boundaries, the output is the direct
// convolution from the first sample on (no latency), in any chunking, up to 2 s responses at
// 48 kHz; different slots agree with each other to float rounding. (Long cases are compared with
// the direct convolution at every few samples.)
TEST(ConvolverNonUniform, StaggeredPartitionsMatchDirectConvolutionWithoutLatency)
{
    struct Case
    {
        int block, length, levels;
    };
    for (Case const c : {Case{32, 96000, 1}, Case{64, 40000, 1}, Case{8, 40000, 2}, Case{32, 9000, 1},
                         Case{48, 6000, 1}, Case{4, 9000, 2}, Case{1, 5000, 2}})
    {
        auto const h = randomKernel(c.length, static_cast<unsigned>(c.length) + 1);
        auto const x = noise(2 * c.length + 777, 12);
        std::size_t const stride = std::max<std::size_t>(1, x.size() * h.size() / 30000000);
        auto const ref = directConvolutionAt(x, h, stride);
        std::vector<float> first;
        for (int stagger : {0, 1, 5, 17, 1000})
        {
            NonUniformFFTConvolver conv;
            conv.setKernel(h.data(), c.length, c.block, stagger);
            ASSERT_GE(conv.getLevelCount(), c.levels) << c.block << " " << c.length;
            // The next slot moves every partition (each has at least two head blocks).
            bool const offsetsDiffer = stagger != 1 || [&] {
                for (int i = 0; i < conv.getLevelCount(); ++i)
                    if (conv.getLevelOffset(i)
                        != NonUniformFFTConvolver::levelOffset(0, i, conv.getBlockSize(), conv.getLevelBlockSize(i)))
                        return true;
                return false;
            }();
            EXPECT_TRUE(offsetsDiffer) << c.block << " " << c.length << " stagger " << stagger;
            auto chunkLists = chunkings(c.block, static_cast<unsigned>(stagger) + 3);
            if (c.length > 20000)
                chunkLists = {chunkLists[1], chunkLists[3]}; // the long responses: whole blocks and a random mix
            for (auto const& chunks : chunkLists)
            {
                NonUniformFFTConvolver fresh(conv);
                ASSERT_EQ(fresh.getStagger(), stagger);
                auto const y = runChunked(x, chunks, [&](float* in, float* out, int n) { fresh.process(in, out, n); });
                ASSERT_LE(relativeErrorAt(y, ref), 2e-6)
                    << c.block << " " << c.length << " stagger " << stagger << " chunks " << chunks.size();
                if (first.empty())
                    first = y;
                std::vector<double> const firstAsReference(first.begin(), first.end());
                ASSERT_LE(relativeError(y, firstAsReference), 2e-6) << c.block << " stagger " << stagger;
            }
        }
    }
}

// Four loaders with 2 s responses (48 kHz and 192 kHz) at small blocks: the largest partition
// block stays within its bound of head blocks, and no two transforms of large partitions (of one
// convolver or of convolvers made one after another) fall in the same call: a partition transforms
// at its block boundaries and back in the middle of its blocks.
TEST(ConvolverNonUniform, LargePartitionsOfSideBySideConvolversTransformInDifferentCalls)
{
    for (int length : {96000, 384000})
    {
        for (int block : {32, 64, 128})
        {
            auto const h = randomKernel(length, 21);
            std::vector<std::unique_ptr<SwappableNonUniformConvolver>> loaders;
            for (int i = 0; i < 4; ++i)
            {
                loaders.push_back(std::make_unique<SwappableNonUniformConvolver>());
                loaders.back()->setBlockSize(block);
                loaders.back()->setKernel(h.data(), length, 0.0f);
                loaders.back()->takeLatest();
            }
            // Head blocks over one period of the largest partition block: how many transforms of
            // large partitions fall at the end of each.
            int const largeBlock = 16 * block;
            int period = block;
            for (auto const& loader : loaders)
            {
                NonUniformFFTConvolver const& conv = loader->getActive();
                ASSERT_GT(conv.getLevelCount(), 0);
                int const largest = conv.getLevelBlockSize(conv.getLevelCount() - 1);
                EXPECT_LE(largest, NonUniformFFTConvolver::maxLevelBlocksPerHeadBlock * block)
                    << length << " " << block;
                period = std::max(period, largest);
            }
            std::vector<int> completions(static_cast<std::size_t>(period / block), 0);
            int large = 0;
            for (auto const& loader : loaders)
            {
                NonUniformFFTConvolver const& conv = loader->getActive();
                for (int i = 0; i < conv.getLevelCount(); ++i)
                {
                    int const size = conv.getLevelBlockSize(i);
                    int const offset = conv.getLevelOffset(i);
                    ASSERT_EQ(offset % block, 0);
                    ASSERT_LT(offset, size);
                    if (size < largeBlock)
                        continue;
                    ++large;
                    for (int t = offset; t < period; t += size)
                    {
                        ++completions[static_cast<std::size_t>(t / block)];
                        ++completions[static_cast<std::size_t>(((t + size / 2) % period) / block)];
                    }
                }
            }
            EXPECT_GE(large, 4) << length << " " << block;
            EXPECT_LE(*std::max_element(completions.begin(), completions.end()), 1) << length << " " << block;
        }
    }
}

// Four convolvers side by side with 2 s responses (48 kHz and 192 kHz) at small blocks: the work of
// the partitions after the head, counted per call of the four, stays within twice its mean over
// the calls (the large transforms are spread over the calls between them, and the large
// partitions of the four complete at different times).
TEST(ConvolverNonUniform, WorkPerCallOfFourConvolversStaysWithinTwiceTheMean)
{
    struct Case
    {
        int length, block;
    };
    for (Case const c : {Case{96000, 32}, Case{96000, 64}, Case{384000, 32}, Case{384000, 64}})
    {
        auto const h = randomKernel(c.length, 23);
        std::vector<std::unique_ptr<NonUniformFFTConvolver>> convolvers;
        int period = c.block;
        for (int stagger = 0; stagger < 4; ++stagger)
        {
            convolvers.push_back(std::make_unique<NonUniformFFTConvolver>());
            convolvers.back()->setKernel(h.data(), c.length, c.block, stagger);
            NonUniformFFTConvolver const& conv = *convolvers.back();
            ASSERT_GT(conv.getLevelCount(), 0);
            int const largest = conv.getLevelBlockSize(conv.getLevelCount() - 1);
            ASSERT_GE(largest, NonUniformFFTConvolver::spreadBlocksPerHeadBlock * c.block)
                << c.length << " " << c.block;
            period = std::max(period, largest);
        }
        auto const x = noise(c.block, 5);
        std::vector<float> y(static_cast<std::size_t>(c.block));
        auto const totalWork = [&] {
            long long w = 0;
            for (auto const& conv : convolvers)
                w += conv->getWorkCount();
            return w;
        };
        // Two periods of the largest partition to settle, then eight measured.
        int const calls = period / c.block;
        for (int i = 0; i < 2 * calls; ++i)
            for (auto& conv : convolvers)
                conv->process(x.data(), y.data(), c.block);
        std::vector<long long> perCall;
        long long before = totalWork();
        for (int i = 0; i < 8 * calls; ++i)
        {
            for (auto& conv : convolvers)
                conv->process(x.data(), y.data(), c.block);
            long long const now = totalWork();
            perCall.push_back(now - before);
            before = now;
        }
        double mean = 0.0;
        for (long long w : perCall)
            mean += static_cast<double>(w);
        mean /= static_cast<double>(perCall.size());
        long long const worst = *std::max_element(perCall.begin(), perCall.end());
        ASSERT_GT(mean, 0.0);
        EXPECT_LE(static_cast<double>(worst), 2.0 * mean)
            << c.length << " " << c.block << " worst " << worst << " mean " << mean;
    }
}

// Where a spread partition's transforms fall in its block: every forward step in calls that begin
// within the first seven sixteenths of the block, the whole transform done by the call that ends
// past them; every inverse step and the overlap-add in calls after the middle, all done by the
// block's end. So the products with the newest block can be summed before the middle, and the
// output is complete when it is played. Four stagger slots, 2 s responses at 48 and 192 kHz.
TEST(ConvolverNonUniform, SpreadTransformsRunForwardBeforeTheMiddleAndBackAfterIt)
{
    struct Case
    {
        int length, block;
    };
    for (Case const c : {Case{96000, 32}, Case{96000, 64}, Case{384000, 32}, Case{384000, 64}})
    {
        auto const h = randomKernel(c.length, 29);
        auto const x = noise(c.block, 3);
        std::vector<float> y(static_cast<std::size_t>(c.block));
        for (int stagger = 0; stagger < 4; ++stagger)
        {
            NonUniformFFTConvolver conv;
            conv.setKernel(h.data(), c.length, c.block, stagger);
            int const levels = conv.getLevelCount();
            int const largest = conv.getLevelBlockSize(levels - 1);
            int spread = 0;
            std::vector<int> forwardCalls(static_cast<std::size_t>(levels), 0);
            std::vector<int> inverseCalls(static_cast<std::size_t>(levels), 0);
            for (int call = 0; call < 3 * largest / c.block; ++call)
            {
                std::vector<NonUniformFFTConvolver::LevelProgress> before;
                for (int i = 0; i < levels; ++i)
                    before.push_back(conv.getLevelProgress(i));
                conv.process(x.data(), y.data(), c.block);
                for (int i = 0; i < levels; ++i)
                {
                    NonUniformFFTConvolver::LevelProgress const from = before[static_cast<std::size_t>(i)];
                    NonUniformFFTConvolver::LevelProgress const to = conv.getLevelProgress(i);
                    int const b = conv.getLevelBlockSize(i);
                    int const end = from.fill + c.block; // of the block, after this call
                    if (from.forwardCount == 0)
                    {
                        ASSERT_EQ(to.forwardCount + to.inverseCount, 0) << "partition " << i;
                        continue;
                    }
                    ++spread;
                    bool const forward = to.forwardSteps != from.forwardSteps && end != b;
                    bool const inverse = to.inverseSteps > from.inverseSteps;
                    int const window = b / 2 - b / 16;
                    if (forward)
                    {
                        ++forwardCalls[static_cast<std::size_t>(i)];
                        EXPECT_LT(from.fill, window) << c.length << " " << c.block << " partition " << i;
                    }
                    if (from.fill < window && end >= window)
                    {
                        EXPECT_EQ(to.forwardSteps, to.forwardCount) << c.length << " " << c.block << " " << i;
                    }
                    if (inverse)
                    {
                        ++inverseCalls[static_cast<std::size_t>(i)];
                        EXPECT_GT(end, b / 2) << c.length << " " << c.block << " partition " << i;
                    }
                    if (end == b)
                    {
                        EXPECT_EQ(to.inverseSteps, to.inverseCount) << c.length << " " << c.block << " " << i;
                    }
                }
            }
            ASSERT_GT(spread, 0) << c.length << " " << c.block;
            for (int i = 0; i < levels; ++i)
            {
                if (conv.getLevelProgress(i).forwardCount > 0)
                {
                    // Spread: the steps of a transform fall in several calls of each block.
                    int const blocks = 3 * largest / conv.getLevelBlockSize(i);
                    EXPECT_GT(forwardCalls[static_cast<std::size_t>(i)], 2 * blocks) << c.length << " " << i;
                    EXPECT_GT(inverseCalls[static_cast<std::size_t>(i)], 2 * blocks) << c.length << " " << i;
                }
            }
        }
    }
}

// One convolver prepared again and again for other block sizes (powers of two and not, larger and
// smaller), its large partitions' transforms spread: after each prepare the output is the direct
// convolution from the first sample, in chunks that do not divide its blocks.
TEST(ConvolverNonUniform, MatchesDirectConvolutionWhenPreparedForChangingBlockSizes)
{
    int const length = 40000;
    auto const h = randomKernel(length, 31);
    auto const x = noise(2 * length + 333, 17);
    std::size_t const stride = std::max<std::size_t>(1, x.size() * h.size() / 30000000);
    auto const ref = directConvolutionAt(x, h, stride);
    NonUniformFFTConvolver conv;
    for (int block : {32, 100, 16, 64, 8, 48})
    {
        conv.setKernel(h.data(), length, block, block % 7);
        bool spreads = false;
        for (int i = 0; i < conv.getLevelCount(); ++i)
            spreads =
                spreads
                || conv.getLevelBlockSize(i) >= NonUniformFFTConvolver::spreadBlocksPerHeadBlock * conv.getBlockSize();
        EXPECT_TRUE(spreads) << block;
        auto const chunkLists = chunkings(block, static_cast<unsigned>(block));
        auto const y = runChunked(x, chunkLists[3], [&](float* in, float* out, int n) { conv.process(in, out, n); });
        ASSERT_LE(relativeErrorAt(y, ref), 2e-6) << block;
    }
}

// A kernel held by the head alone gives exactly what the uniform convolver gives.
TEST(ConvolverNonUniform, ShortKernelIsTheUniformConvolution)
{
    for (int block : {64, 256})
    {
        auto const h = randomKernel(700, 9);
        NonUniformFFTConvolver conv;
        conv.setKernel(h.data(), 700, block);
        ASSERT_EQ(conv.getLevelCount(), 0);
        Uniform uniform(h.data(), 700, block, 0.0f);
        auto const x = noise(4000, 10);
        for (auto const& chunks : chunkings(block, 11))
        {
            NonUniformFFTConvolver a(conv);
            Uniform b(uniform);
            auto const ya = runChunked(x, chunks, [&](float* in, float* out, int n) { a.process(in, out, n); });
            auto const yb = runChunked(x, chunks, [&](float* in, float* out, int n) { b.process(in, out, n); });
            ASSERT_EQ(ya, yb) << block;
        }
    }
}

TEST(ConvolverNonUniform, NewKernelTakesEffectAtTheNextBlockFromSilenceWithoutAllocating)
{
    SwappableNonUniformConvolver conv;
    conv.setBlockSize(32);
    auto const first = randomKernel(6000, 2);
    auto const second = randomKernel(300, 3);
    conv.setKernel(first.data(), 6000);
    conv.setBlockSize(64); // the latest kernel, partitioned again
    EXPECT_EQ(conv.getLatestBlockSize(), 64);
    int const kept = Uniform::trimmedLength(first.data(), 6000, Uniform::defaultTrimThreshold);
    EXPECT_EQ(conv.getLatestKernelLength(), kept);

    auto const x = noise(12000, 4);
    std::vector<float> y(x.size());
    long allocations = 0;
    {
        TestAllocations::Scope scope;
        for (int i = 0; i < 6000; i += 64)
            conv.process(x.data() + i, y.data() + i, std::min(64, 6000 - i));
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(conv.getActive().getLevelCount(), 0);
    conv.setKernel(second.data(), 300);
    EXPECT_TRUE(conv.hasPending());
    for (int i = 6000; i < 12000; i += 64)
        conv.process(x.data() + i, y.data() + i, std::min(64, 12000 - i));
    EXPECT_EQ(conv.getActive().getKernelLength(), 300);

    auto const refFirst = directConvolution(std::vector<float>(x.begin(), x.begin() + 6000),
                                            std::vector<float>(first.begin(), first.begin() + kept));
    auto const refSecond = directConvolution(std::vector<float>(x.begin() + 6000, x.end()), second);
    EXPECT_LE(relativeError(std::vector<float>(y.begin(), y.begin() + 6000), refFirst), 2e-6);
    EXPECT_LE(relativeError(std::vector<float>(y.begin() + 6000, y.end()), refSecond), 2e-6)
        << "the new convolver starts from silence, with no tail of the old kernel";
}

// A reset forgets every earlier input, wherever the partitions' spread transforms stand: silence
// after it comes out as exact silence.
TEST(ConvolverNonUniform, ResetForgetsEarlierInputAtEveryPointOfTheSpreadTransforms)
{
    auto const h = randomKernel(24000, 9);
    for (int blocksBeforeReset : {1, 5, 8, 13, 37, 64, 100, 129, 250, 511})
    {
        NonUniformFFTConvolver conv;
        conv.setKernel(h.data(), 24000, 32);
        ASSERT_GT(conv.getLevelBlockSize(conv.getLevelCount() - 1), 8 * 32);
        auto x = noise(32 * static_cast<std::size_t>(blocksBeforeReset), 10);
        for (std::size_t i = 0; i < x.size(); i += 32)
            conv.process(x.data() + i, x.data() + i, 32);
        conv.resetMemory();
        std::vector<float> silence(32);
        for (int done = 0; done < 24000 + 64 * 32; done += 32)
        {
            std::fill(silence.begin(), silence.end(), 0.0f);
            conv.process(silence.data(), silence.data(), 32);
            for (int i = 0; i < 32; ++i)
                ASSERT_EQ(silence[static_cast<std::size_t>(i)], 0.0f)
                    << "reset after " << blocksBeforeReset << " blocks, sample " << done + i;
        }
    }
}

// After a reset, no input from before it sounds, an infinite one included; once the kernel length
// has passed, the output is that of a fresh convolver.
TEST(ConvolverNonUniform, ResetRecoversFromNonFiniteInput)
{
    NonUniformFFTConvolver conv;
    auto const h = randomKernel(5000, 5);
    conv.setKernel(h.data(), 5000, 64);
    ASSERT_GT(conv.getLevelCount(), 0);
    NonUniformFFTConvolver twin(conv);

    auto x = noise(4096 + 64 * 3, 6);
    conv.process(x.data(), x.data(), static_cast<int>(x.size()));
    std::vector<float> bad(64, std::numeric_limits<float>::infinity());
    conv.process(bad.data(), bad.data(), 64);
    conv.resetMemory();

    auto const y = noise(64 * 300, 8);
    auto a = y, b = y;
    for (std::size_t i = 0; i < a.size(); i += 64)
    {
        conv.process(a.data() + i, a.data() + i, 64);
        twin.process(b.data() + i, b.data() + i, 64);
    }
    int const largest = conv.getLevelBlockSize(conv.getLevelCount() - 1);
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(a[i])) << i;
        if (i >= static_cast<std::size_t>(5000 + 2 * largest))
        {
            ASSERT_NEAR(a[i], b[i], 1e-4f) << i;
        }
    }
}

} // namespace
