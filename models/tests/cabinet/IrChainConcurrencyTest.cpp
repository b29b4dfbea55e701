// Under test: IRCabinetProcessor.
// The impulse-response chain with its settings changed from another thread while the audio thread
// processes: kernels published faster than blocks run, filter settings, the delay switch and the
// gains. Every block must be rendered with exactly one kernel, kernels never go back in time, the
// last one arrives, and the audio thread allocates nothing. Meant to run under ThreadSanitizer.

#include "models/cabinet/IRCabinetProcessor.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using Chain = Tavrel::IRCabinetProcessor<float>;

namespace
{

constexpr int kernels = 300;

/** Kernel k: a unit impulse scaled by k + 1 followed by a quiet tail, so a constant input of 1 gives
    k + 1 (plus the tail's small sum) on every sample of a block rendered with it. */
std::vector<float> kernelNumber(int k, int length)
{
    std::vector<float> h(static_cast<std::size_t>(length), 0.0f);
    h[0] = static_cast<float>(k + 1);
    for (int i = 1; i < length; ++i)
        h[static_cast<std::size_t>(i)] = 1e-3f; // long enough to exercise several partitions
    return h;
}

} // namespace

TEST(IrChainThread, SettingsFromAnotherThreadReachEveryBlockWhole)
{
    for (int block : {64, 480})
    {
        SCOPED_TRACE(block);
        Chain chain(48000.0f);
        chain.setBlockSize(block);
        chain.setHighPass(10.0f, 0.0f);
        chain.setLowPass(22000.0f, 0.0f);
        int const length = 700;
        float const tail = 1e-3f * static_cast<float>(length - 1);

        std::atomic<bool> done{false};
        std::thread builder([&] {
            for (int k = 0; k < kernels; ++k)
            {
                std::vector<float> const h = kernelNumber(k, length);
                chain.setKernel(h.data(), length);
                // Settings that must not disturb the output: switched-off filters at moving
                // frequencies, the delay kept dry, unit gains.
                chain.setHighPass(10.0f + static_cast<float>(k), 0.0f);
                chain.setLowPass(20000.0f - static_cast<float>(k), 0.0f);
                chain.setDelayInMillis(0.0f);
                chain.inputGain = 1.0f;
                chain.outputGain = 1.0f;
                if (k % 7 == 0)
                    std::this_thread::yield();
            }
            done = true;
        });

        std::vector<float> ones(static_cast<std::size_t>(block), 1.0f), out(ones.size());
        long allocations = 0;
        float lastLevel = 0.0f;
        int badBlocks = 0, backwards = 0;
        {
            TestAllocations::Scope scope;
            // After the builder is done, a few more blocks so that the last kernel is taken and
            // its partitions are filled.
            int after = 0;
            while (after < 2 * length / block + 3)
            {
                if (done.load())
                    ++after;
                chain.processMono(ones.data(), out.data(), block);
                // Kernel k gives k + 1 from the first sample on; its quiet tail adds up to 0.699
                // as the new convolver fills from silence.
                float const level = std::floor(out[0] + 1e-4f);
                // The convolvers' rounding (single-precision transforms: within 2e-6 of the level)
                // on top of the sum's own; a block that mixed two kernels is a whole unit off.
                float const slack = 1e-4f + 2e-6f * level;
                for (float y : out)
                    if (!(y >= level - slack && y <= level + tail + slack))
                    {
                        ++badBlocks;
                        break;
                    }
                if (level < lastLevel)
                    ++backwards;
                lastLevel = level;
            }
            allocations = scope.allocations();
        }
        builder.join();

        EXPECT_EQ(badBlocks, 0) << "blocks that mixed two kernels";
        EXPECT_EQ(backwards, 0) << "a kernel older than one already heard";
        EXPECT_EQ(lastLevel, static_cast<float>(kernels));
        EXPECT_NEAR(out[static_cast<std::size_t>(block - 1)], static_cast<float>(kernels) + tail, 1e-3f);
        EXPECT_EQ(allocations, 0);
    }
}
