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
    std::atomic<bool> done { false };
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
