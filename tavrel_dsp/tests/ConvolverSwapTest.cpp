// Under test: SwappableFFTConvolver.

#include "tavrel_dsp/convolution/SwappableFFTConvolver.h"

#include "ConvolverTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace
{

using Tavrel::SwappableFFTConvolver;
using namespace ConvolverTesting;

// Single-threaded checks of how a published convolver replaces the one in use. The setters leave a
// pending convolver that the getLatest queries already describe, while getActive keeps reporting
// the old one until a process call takes the newest publication at its start. Tests therefore
// publish, inspect the latest state, run process, and only then look at the active state or the
// audio.
TEST(ConvolverSwap, StartsAsUnitImpulse)
{
    SwappableFFTConvolver conv;
    EXPECT_EQ(conv.getActive().getBlockSize(), 64);
    EXPECT_EQ(conv.getLatestKernelLength(), 64);
    auto const x = noise(1000, 1);
    auto y = x;
    conv.process(y.data(), y.data(), 1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f);
}

TEST(ConvolverSwap, NewKernelTakesEffectAtTheNextBlockFromSilence)
{
    SwappableFFTConvolver conv;
    conv.setBlockSize(128);
    auto const first = randomKernel(400, 2);
    auto const second = randomKernel(300, 3);
    conv.setKernel(first.data(), 400);
    EXPECT_TRUE(conv.hasPending());

    auto const x = noise(1000, 4);
    std::vector<float> y(x.size());
    // 500 is three blocks of 128 plus 116 samples, so the second kernel is later published while
    // the first convolver is mid-block with history.
    conv.process(x.data(), y.data(), 500);
    EXPECT_FALSE(conv.hasPending());
    EXPECT_EQ(conv.getActive().getKernelLength(), 400);

    conv.setKernel(second.data(), 300);
    // Not taken until the next block: the convolver in use is still the first.
    EXPECT_EQ(conv.getActive().getKernelLength(), 400);
    conv.process(x.data() + 500, y.data() + 500, 500);
    EXPECT_EQ(conv.getActive().getKernelLength(), 300);

    auto const refFirst = directConvolution(std::vector<float>(x.begin(), x.begin() + 500), first);
    // This reference sees only input from sample 500 on, so any history carried over from the
    // first convolver would appear as error.
    std::vector<float> const secondInput(x.begin() + 500, x.end());
    auto const refSecond = directConvolution(secondInput, second);
    EXPECT_LE(relativeError(std::vector<float>(y.begin(), y.begin() + 500), refFirst), 2e-6);
    EXPECT_LE(relativeError(std::vector<float>(y.begin() + 500, y.end()), refSecond), 2e-6)
        << "the new convolver starts from silence, with no tail of the old kernel";
}

TEST(ConvolverSwap, LaterPublicationSupersedesPendingOne)
{
    SwappableFFTConvolver conv;
    std::vector<float> a(100, 0.0f), b(100, 0.0f), c(100, 0.0f);
    a[0] = 2.0f;
    b[0] = 3.0f;
    c[0] = 4.0f;
    conv.setKernel(a.data(), 100);
    conv.setKernel(b.data(), 100);
    conv.setKernel(c.data(), 100);
    // A constant input of 1 through a single-tap kernel comes out as that tap's value, so the
    // output tells which publication was used: 4 for the last, 2 or 3 for a superseded one.
    std::vector<float> x(64, 1.0f);
    conv.process(x.data(), x.data(), 64);
    for (float v : x)
        ASSERT_NEAR(v, 4.0f, 1e-6f);
    // process has already taken the newest publication, and the two before it must not still be
    // queued.
    EXPECT_FALSE(conv.takeLatest());
}

TEST(ConvolverSwap, BlockSizeRounding)
{
    struct Case
    {
        int from, to, expected;
    };
    Case const cases[] = {{512, 480, 512}, {512, 600, 1024}, {64, 64, 64}, {64, 1, 1}, {256, 257, 512}, {1, 0, 1}};
    auto const h = randomKernel(3000, 5);
    for (auto const& c : cases)
    {
        SwappableFFTConvolver conv;
        conv.setKernel(h.data(), 3000);
        conv.setBlockSize(c.from);
        // No process call happens between the setters, so the new size has to be applied to a
        // kernel that is itself still pending.
        conv.setBlockSize(c.to);
        EXPECT_EQ(conv.getLatestBlockSize(), c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(conv.getLatestKernelLength(), 3000) << "the kernel survives the block-size change";
        float sample = 0.0f;
        // A single sample is enough to trigger the hand-over, even when the block is 1024 long.
        conv.process(&sample, &sample, 1);
        EXPECT_EQ(conv.getActive().getBlockSize(), c.expected);
    }
}

TEST(ConvolverSwap, KernelIsTrimmedAndDiracIsNot)
{
    SwappableFFTConvolver conv;
    std::vector<float> h(5000, 0.0f);
    h[0] = 1.0f;
    // The last non-zero sample is at index 2999, so the 2000 zeros behind it are dropped and 3000
    // samples remain.
    h[2999] = 0.5f;
    conv.setKernel(h.data(), 5000);
    EXPECT_EQ(conv.getLatestKernelLength(), 3000);
    conv.setDiracKernel();
    EXPECT_EQ(conv.getLatestKernelLength(), 64);
    std::vector<float> x = noise(300, 6), y(300);
    conv.process(x.data(), y.data(), 300);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i], 1e-6f);
}

TEST(ConvolverSwap, ClearOverlapRecoversFromNaN)
{
    SwappableFFTConvolver conv;
    auto const h = randomKernel(1000, 7);
    conv.setKernel(h.data(), 1000);
    std::vector<float> x = noise(256, 8);
    x[10] = std::numeric_limits<float>::quiet_NaN();
    conv.process(x.data(), x.data(), 256);
    conv.clearOverlap();
    // Twice the kernel length, so anything left of the NaN in the history would have time to reach
    // the output.
    std::vector<float> silence(2000, 0.0f);
    conv.process(silence.data(), silence.data(), 2000);
    // NaN compares unequal to everything, so this exact comparison also fails on a surviving NaN.
    for (float v : silence)
        ASSERT_EQ(v, 0.0f);
}

} // namespace
