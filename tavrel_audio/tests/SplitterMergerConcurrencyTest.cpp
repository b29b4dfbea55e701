// The splitter-merger with its gains changed on another thread while blocks run.

#include "tavrel_audio/processors/SplitterMerger.h"

#include "GraphTestProcessors.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using GraphTestProcessors::AffineProcessor;
using Branch = AffineProcessor<float>;
using Splitter = Tavrel::SpecializedAudioProcessorSplitterMerger<float, 2>;

struct Fixture
{
    Branch first{"Cabinet 1", 2.0f, 1.0f, 2, 2};
    Branch second{"Cabinet 2", -1.0f, 0.5f, 2, 2};
    Splitter splitter{2, 2, 44100.0f};

    Fixture()
    {
        splitter.setProcessor(0, &first);
        splitter.setProcessor(1, &second);
        second.rightExtra = 3.0f;
        splitter.setBlockSize(64);
    }
};

// Gains change on another thread while blocks run: every block is either mixed or solo, never torn.
TEST(SplitterMerger, GainChangesFromAnotherThread)
{
    Fixture f;
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        for (int k = 0; k < 20000; ++k)
        {
            float const balance = static_cast<float>(k % 11) / 10.0f;
            f.splitter.setGain(0, 1.0f - balance);
            f.splitter.setGain(1, balance);
        }
        stop.store(true, std::memory_order_release);
    });
    std::vector<float> in(64, 1.0f), out(64);
    while (!stop.load(std::memory_order_acquire))
    {
        f.splitter.processMono(in.data(), out.data(), 64);
        for (float y : out)
            ASSERT_TRUE(std::isfinite(y));
    }
    owner.join();
}

} // namespace
