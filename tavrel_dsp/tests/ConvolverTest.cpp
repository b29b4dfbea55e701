// Under test: FFTConvolver.

#include "tavrel_dsp/convolution/FFTConvolver.h"

#include "ConvolverTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using Convolver = Tavrel::FFTConvolver<float>;
using namespace ConvolverTesting;

// Checks the partitioned FFT convolver against a direct time-domain convolution, and checks the
// rules around it: kernel trimming, block-size rounding, partition counts, copying, the two resets
// and freedom from allocation. Signals and kernels come from seeded generators, so runs are
// repeatable. Many tests first leave a convolver mid-block with history, because that is the state
// that a reset, copy or resize must handle. Threshold 0 is passed wherever the kernel length must
// stay exactly as given.
TEST(Convolver, DefaultAndDiracPassInputUnchangedForAnyChunking)
{
    auto const x = noise(2000, 1);
    Convolver byDefault;
    EXPECT_EQ(byDefault.getBlockSize(), 64);
    EXPECT_EQ(byDefault.getKernelLength(), 64);
    EXPECT_EQ(byDefault.getSegmentCount(), 1);

    // Covers the smallest block, one equal to the default, one that is not a power of two, and one
    // much longer than the impulse.
    for (int block : {1, 64, 100, 512})
    {
        for (auto const& chunks : chunkings(block, 7u + static_cast<unsigned>(block)))
        {
            Convolver dirac(Convolver::dirac, Convolver::diracLength, block, 0.0f);
            auto const y =
                runChunked(x, chunks, [&](float const* in, float* out, int n) { dirac.process(in, out, n); });
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], x[i], 1e-6f) << "block " << block << ", chunk " << chunks[0] << ", i " << i;
        }
    }
    // The chunk list is cycled, so calls of 7, 200 and 1 samples keep shifting the position within
    // the 64-sample block. Input and output share one buffer.
    auto const y =
        runChunked(x, {7, 200, 1}, [&](float const* in, float* out, int n) { byDefault.process(in, out, n); });
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f);
}

struct ConvolutionCase
{
    int kernelLength;
    int blockSize;
};

class ConvolverMatchesDirect : public ::testing::TestWithParam<ConvolutionCase>
{};

// The output must not depend on how the host slices the signal. The same input is rendered once
// per chunk list and compared with one reference.
TEST_P(ConvolverMatchesDirect, ForEveryChunking)
{
    auto const param = GetParam();
    auto const h = randomKernel(param.kernelLength, 11u + static_cast<unsigned>(param.kernelLength));
    // At least three kernel lengths and eight blocks, so the full tail and many block changes are
    // exercised. For kernel 1 and block 64 this gives 512 + 37 = 549 samples, ending in a partly
    // filled block.
    int const signalLength = std::max(3 * param.kernelLength, 8 * param.blockSize) + 37;
    auto const x = noise(signalLength, 3u + static_cast<unsigned>(param.blockSize));
    // Computed once, outside the loop: for the 20000-tap kernel it costs about a billion
    // multiply-adds.
    auto const ref = directConvolution(x, h);

    for (auto const& chunks : chunkings(param.blockSize, 5u))
    {
        // A new convolver for each chunk list keeps history from one run out of the next.
        Convolver conv(h.data(), static_cast<int>(h.size()), param.blockSize, 0.0f);
        auto const y = runChunked(x, chunks, [&](float const* in, float* out, int n) { conv.process(in, out, n); });
        // The error is divided by the reference peak, or by 1 if the peak is smaller, so quiet
        // signals are held to an absolute bound of 2e-6.
        EXPECT_LE(relativeError(y, ref), 2e-6)
            << "kernel " << param.kernelLength << ", block " << param.blockSize << ", first chunk " << chunks[0];
    }
}

// Lengths 63, 64 and 65 straddle one block of 64. Block 1 with 300 taps gives 300 partitions, 4097
// taps at 512 leave a ninth partition holding one sample, and 2048 at 2048 fits in exactly one.
INSTANTIATE_TEST_SUITE_P(KernelsAndBlocks, ConvolverMatchesDirect,
                         ::testing::Values(ConvolutionCase{1, 64}, ConvolutionCase{63, 64}, ConvolutionCase{64, 64},
                                           ConvolutionCase{65, 64}, ConvolutionCase{300, 1}, ConvolutionCase{300, 16},
                                           ConvolutionCase{1000, 128}, ConvolutionCase{4097, 512},
                                           ConvolutionCase{2048, 2048}, ConvolutionCase{20000, 512}));

// Trimming removes trailing samples whose magnitude is strictly below the threshold's magnitude,
// but does not shorten a kernel below 64 samples. A kernel that is already shorter keeps its
// length.
TEST(Convolver, KernelTrimming)
{
    struct Case
    {
        const char* what;
        std::vector<float> kernel;
        float threshold;
        int expectedLength;
    };
    std::vector<float> tailBelow = randomKernel(5000, 2);
    // Random samples can lie close to zero. Raising the small ones to 1e-3 guarantees that sample
    // 3999 stops the trimming, which makes 4000 the exact expected length.
    for (int i = 0; i < 4000; ++i)
        if (std::fabs(tailBelow[static_cast<std::size_t>(i)]) < 1e-3f)
            tailBelow[static_cast<std::size_t>(i)] = 1e-3f;
    // Alternating signs show that magnitude counts: a signed comparison would treat the two halves
    // of this tail differently.
    for (int i = 4000; i < 5000; ++i)
        tailBelow[static_cast<std::size_t>(i)] = (i % 2 ? 1.0f : -1.0f) * 9e-7f;
    std::vector<float> nanStops(200, 0.0f);
    nanStops[0] = 1.0f;
    // Trimming has to stop here, so the 49 zeros behind index 150 go and 151 samples stay. The NaN
    // is kept rather than silently cut off.
    nanStops[150] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> exactlyThreshold(200, 0.0f);
    exactlyThreshold[0] = 1.0f;
    // Equal in magnitude to the threshold, and negative: it must survive, giving a length of 121.
    exactlyThreshold[120] = -1e-6f;

    std::vector<Case> const cases = {
        {"tail of 1000 samples below 1e-6", tailBelow, 1e-6f, 4000},
        {"all-zero kernel of 100 keeps 64", std::vector<float>(100, 0.0f), 1e-6f, 64},
        {"kernel of 40 stays whole", std::vector<float>(40, 0.0f), 1e-6f, 40},
        {"threshold 0 trims nothing", std::vector<float>(100, 0.0f), 0.0f, 100},
        {"negative threshold acts by magnitude", std::vector<float>(100, 0.0f), -1e-6f, 64},
        {"a NaN stops the trimming", nanStops, 1e-6f, 151},
        {"a sample equal to the threshold is kept", exactlyThreshold, 1e-6f, 121},
    };
    for (auto const& c : cases)
    {
        Convolver conv(c.kernel.data(), static_cast<int>(c.kernel.size()), 64, c.threshold);
        EXPECT_EQ(conv.getKernelLength(), c.expectedLength) << c.what;
    }
}

// The partition count is the kernel length divided by the block size, rounded up. With block 64,
// 320 samples need 5 partitions and 321 need 6.
TEST(Convolver, PartitionCountFollowsKernelLength)
{
    for (int block : {1, 16, 64, 256})
    {
        for (int k : {1, 2, 5})
        {
            // Sized for the longer kernel; the exact one reads all but the last sample of the same
            // buffer.
            std::vector<float> h(static_cast<std::size_t>(k * block + 1), 0.5f);
            Convolver exact(h.data(), k * block, block, 0.0f);
            Convolver oneMore(h.data(), k * block + 1, block, 0.0f);
            EXPECT_EQ(exact.getSegmentCount(), k) << block;
            EXPECT_EQ(oneMore.getSegmentCount(), k + 1) << block;
            // A real signal of 2 * block samples has block + 1 distinct frequency bins, for
            // example 65 bins for an FFT of 128.
            EXPECT_EQ(exact.getBinCount(), block + 1);
            EXPECT_EQ(exact.getFftSize(), 2 * block);
        }
    }
}

TEST(Convolver, ZeroLengthCallChangesNothing)
{
    auto const h = randomKernel(500, 4);
    auto const x = noise(1000, 5);
    Convolver a(h.data(), 500, 64, 0.0f), b(h.data(), 500, 64, 0.0f);
    std::vector<float> ya(x.size()), yb(x.size());
    float dummy = 123.0f;
    // With steps of 10 and blocks of 64, the empty calls fall mostly inside a block, but also
    // right on a boundary, as after 320 samples.
    for (std::size_t i = 0; i < x.size(); i += 10)
    {
        a.process(x.data() + i, ya.data() + i, 10);
        b.process(&dummy, &dummy, 0);
        b.process(x.data() + i, yb.data() + i, 10);
    }
    // Both convolvers do the same arithmetic on the same chunks, so the outputs must match
    // exactly, not just closely.
    EXPECT_EQ(ya, yb);
    EXPECT_EQ(dummy, 123.0f);
}

TEST(Convolver, SetBlockSizeRoundsUpAndRestartsFromSilence)
{
    auto const h = randomKernel(300, 6);
    Convolver conv(h.data(), 300, 64, 0.0f);
    auto x = noise(500, 7);
    std::vector<float> y(x.size());
    // 500 samples are seven blocks of 64 plus 52, so the size change meets both stored history and
    // a partly filled block.
    conv.process(x.data(), y.data(), static_cast<int>(x.size()));

    conv.setBlockSize(100, true);
    EXPECT_EQ(conv.getBlockSize(), 128);
    EXPECT_EQ(conv.getFftSize(), 256);

    std::vector<float> impulse(400, 0.0f);
    // The response to an impulse is the kernel itself. Matching h and then zeros proves both that
    // the kernel survived the resize and that none of the earlier noise remains.
    impulse[0] = 1.0f;
    conv.process(impulse.data(), impulse.data(), 400);
    for (int i = 0; i < 300; ++i)
        ASSERT_NEAR(impulse[static_cast<std::size_t>(i)], h[static_cast<std::size_t>(i)], 1e-6f) << i;
    for (int i = 300; i < 400; ++i)
        ASSERT_NEAR(impulse[static_cast<std::size_t>(i)], 0.0f, 1e-6f) << i;

    // Zero and negative requests are clamped to 1, exact powers of two stay, and other sizes go up
    // to the next power: 65 becomes 128.
    for (auto const& c : std::vector<std::pair<int, int>>{{1, 1}, {0, 1}, {-5, 1}, {64, 64}, {65, 128}, {1000, 1024}})
    {
        conv.setBlockSize(c.first, false);
        EXPECT_EQ(conv.getBlockSize(), c.second) << c.first;
    }
}

// Copying carries over the kernel and block size but not the signal history, for both the copy
// constructor and assignment.
TEST(Convolver, CopyHasSameKernelAndStartsSilent)
{
    auto const h = randomKernel(700, 8);
    Convolver original(h.data(), 700, 128, 0.0f);
    auto x = noise(1000, 9);
    std::vector<float> scratch(x.size());
    original.process(x.data(), scratch.data(), 999); // leave it mid-block with history

    Convolver copy(original);
    EXPECT_EQ(copy.getBlockSize(), 128);
    EXPECT_EQ(copy.getKernelLength(), 700);

    // Starts with the default block of 64 and a unit impulse, so assignment has to replace an
    // existing setup of a different size.
    Convolver refilled;
    refilled = original;
    EXPECT_EQ(refilled.getBlockSize(), 128);

    auto const ref = directConvolution(x, h);
    // The reference assumes silence before the first sample, so history copied from the original
    // would show up as error.
    for (Convolver* c : {&copy, &refilled})
    {
        std::vector<float> y(x.size());
        c->process(x.data(), y.data(), static_cast<int>(x.size()));
        EXPECT_LE(relativeError(y, ref), 2e-6);
    }
}

TEST(Convolver, ClearOverlapKeepsFiniteHistoryButPurgesNonFinite)
{
    // Kernel of three blocks: an impulse fed before the reset still reaches the output through the
    // stored spectra, except what was already in the overlap.
    int const block = 64;
    auto const h = randomKernel(3 * block, 10);
    Convolver conv(h.data(), 3 * block, block, 0.0f);
    std::vector<float> in(static_cast<std::size_t>(block), 0.0f), out(static_cast<std::size_t>(block));
    in[0] = 1.0f;
    conv.process(in.data(), out.data(), block);
    conv.clearOverlap();
    std::fill(in.begin(), in.end(), 0.0f);
    conv.process(in.data(), out.data(), block); // second block: h[64..127] would come from the overlap...
    conv.process(in.data(), out.data(), block); // ...third block: h[128..191] comes from the stored spectrum
    // Only the third block is checked: the impulse at sample 0 must yield h[128..191] there,
    // although the overlap was cleared after the first block.
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR(out[static_cast<std::size_t>(i)], h[static_cast<std::size_t>(2 * block + i)], 1e-6f);

    // A non-finite input: after the reset the output is silent again.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Convolver c2(h.data(), 3 * block, block, 0.0f);
        std::vector<float> sig = noise(100, 11);
        // Sample 50 lies in the first full block of 64, so the bad value reaches a stored spectrum
        // and not only the overlap. The remaining 36 samples leave the next block partly filled.
        sig[50] = bad;
        std::vector<float> y(sig.size());
        c2.process(sig.data(), y.data(), 100);
        c2.clearOverlap();
        std::vector<float> silence(1000, 0.0f);
        // 1000 samples outlast the 192-sample kernel, so every stored spectrum that could still
        // hold the bad value would have been used.
        c2.process(silence.data(), silence.data(), 1000);
        for (float v : silence)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(Convolver, ProcessAllocatesNothing)
{
    auto const h = randomKernel(20000, 12);
    Convolver conv(h.data(), 20000, 256, 1e-6f);
    auto x = noise(5000, 13);
    long allocations = 0;
    {
        TestAllocations::Scope scope;
        std::size_t pos = 0;
        // The sizes add up to the 5000 samples of x and cover calls shorter than a block, equal to
        // one, several blocks long, and empty.
        for (int n : {1, 17, 256, 1000, 2000, 0, 1726})
        {
            conv.process(x.data() + pos, x.data() + pos, n);
            pos += static_cast<std::size_t>(n);
        }
        conv.clearOverlap();
        // Read while the scope is still open, so the test framework's own work in the check below
        // is not counted.
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);

    // The hook itself sees allocations: building a kernel allocates.
    TestAllocations::Scope scope;
    // Without this a counter that never counts would let the check above pass.
    Convolver other(h.data(), 1000, 64, 0.0f);
    EXPECT_GT(scope.allocations(), 0);
}

// resetMemory, unlike clearOverlap, forgets the stored spectra and the partly filled block too: a
// convolver left mid-block with history and a new one render the same output bit for bit.
TEST(Convolver, ResetMemoryForgetsAllEarlierInput)
{
    struct Case
    {
        int block, length, history;
    };
    // Each history ends inside a block: 100 = 64 + 36, 999 = 15 * 64 + 39, 30001 = 58 * 512 + 305.
    // The second is shorter than its kernel, the third longer, so the stored history is partly
    // filled in one case and fully used in the other.
    Case const cases[] = {{64, 3 * 64, 100}, {64, 5000, 999}, {512, 20000, 30001}};
    for (Case const& c : cases)
    {
        auto const h = randomKernel(c.length, 31);
        Convolver played(h.data(), c.length, c.block, 0.0f), fresh(h.data(), c.length, c.block, 0.0f);
        auto const history = noise(c.history, 32);
        std::vector<float> scratch(history.size());
        played.process(history.data(), scratch.data(), c.history);
        played.resetMemory();

        // Runs three blocks past the kernel length, long enough for leftovers of the old input to
        // come out.
        auto const x = noise(c.length + 3 * c.block, 33);
        std::vector<float> yPlayed(x.size()), yFresh(x.size());
        played.process(x.data(), yPlayed.data(), static_cast<int>(x.size()));
        fresh.process(x.data(), yFresh.data(), static_cast<int>(x.size()));
        // Exact equality also requires the position within the block to restart at zero; otherwise
        // the block boundaries of the two runs would differ.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(yPlayed[i], yFresh[i]) << "kernel " << c.length << ", sample " << i;
    }
}

} // namespace
