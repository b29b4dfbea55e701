// Under test: SwappableFFTConvolver.
// Kernels built on a builder thread and swapped into the convolver on the audio thread.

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

// A builder thread publishes single-tap kernels of growing gain while the audio thread convolves a
// constant signal: every block must come out at one gain (a block never mixes two convolvers or
// sees a half-built one), the gains never go back, the last one arrives, and the audio thread never
// allocates.
TEST(ConvolverSwap, BuilderThreadAndAudioThreadStress)
{
    SwappableFFTConvolver conv;
    conv.setBlockSize(64);
    constexpr int kernels = 400;
    std::atomic<bool> done{false};

    std::thread builder([&] {
        std::vector<float> h(200, 0.0f);
        for (int k = 1; k <= kernels; ++k)
        {
            h[0] = static_cast<float>(k);
            conv.setKernel(h.data(), 200, 0.0f);
            if (k % 50 == 0)
                conv.setBlockSize(k % 100 == 0 ? 64 : 32);
        }
        done.store(true, std::memory_order_release);
    });

    std::vector<float> block(64);
    float lastGain = 1.0f;
    bool mixed = false, wentBack = false;
    long allocations = 0;
    {
        TestAllocations::Scope scope;
        for (;;)
        {
            bool const finished = done.load(std::memory_order_acquire);
            std::fill(block.begin(), block.end(), 1.0f);
            conv.process(block.data(), block.data(), 64);
            float const gain = block[0];
            for (float v : block)
                mixed = mixed || std::fabs(v - gain) > 1e-4f * gain;
            wentBack = wentBack || gain < lastGain - 1e-3f;
            lastGain = gain;
            if (finished && !conv.hasPending())
                break;
        }
        allocations = scope.allocations();
    }
    builder.join();
    // One more block: after the last hand-over the gain is the last kernel's.
    std::fill(block.begin(), block.end(), 1.0f);
    conv.process(block.data(), block.data(), 64);

    EXPECT_FALSE(mixed);
    EXPECT_FALSE(wentBack);
    EXPECT_NEAR(block[0], static_cast<float>(kernels), 1e-3f);
    EXPECT_EQ(allocations, 0) << "the audio thread allocated";
}

} // namespace
