// Under test: EnvelopeDetector and PeakDetector.
// The peak holder cleared by the display while the audio thread raises it.

#include "tavrel_dsp/analysis/EnvelopeDetector.h"
#include "tavrel_dsp/analysis/PeakDetector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace Tavrel;

TEST(PeakHolder, DisplayMayClearWhileTheAudioThreadRaises)
{
    // Run under ThreadSanitizer in CI: the two sides share the value without a lock.
    PeakHolder<float> holder;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> block(64);
        for (int i = 0; i < 2000; ++i)
        {
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = float((i + int(k)) % 100) / 100.0f;
            holder.hold(block.data(), int(block.size()));
        }
        done = true;
    });
    float maximum = 0.0f;
    while (!done)
    {
        maximum = std::max(maximum, holder.getPeak());
        holder.setPeak(0.0f);
    }
    audio.join();
    EXPECT_LE(maximum, 0.99f);
    EXPECT_LE(holder.getPeak(), 0.99f);
}

TEST(PeakHolder, NoPeakFromBeforeAClearSurvivesIt)
{
    // Each block is quieter than the one before, and the audio thread announces a block before it
    // raises with it. After a clear, the held peak may come from a block that was running across
    // the clear or from a later one, never from a block announced before the clear was made: those
    // were all louder than the block announced last.
    constexpr int blocks = 20000;
    auto levelOf = [](int block) { return 1.0f - float(block) * 2.0e-5f; };
    PeakHolder<float> holder;
    std::atomic<int> announced{-1};
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> block(32);
        for (int i = 0; i < blocks; ++i)
        {
            float const level = levelOf(i);
            for (size_t k = 0; k < block.size(); ++k)
                block[k] = (k % 2 == 0 ? 1.0f : -1.0f) * level * float(k + 1) / float(block.size());
            announced.store(i, std::memory_order_release);
            holder.hold(block.data(), int(block.size()));
        }
        done = true;
    });
    int stale = 0;
    int clears = 0;
    while (!done)
    {
        int const last = announced.load(std::memory_order_acquire);
        holder.setPeak(0.0f);
        ++clears;
        float const allowed = last < 0 ? 1.0f : levelOf(last);
        for (int look = 0; look < 4; ++look)
            if (holder.getPeak() > allowed)
                ++stale;
    }
    audio.join();
    EXPECT_GT(clears, 0);
    EXPECT_EQ(stale, 0) << "a peak from before a clear came back after it";
}
