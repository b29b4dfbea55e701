// Under test: SpecializedAudioProcessorCrossfader.
// The processor crossfader with values published on a parameter thread while the audio thread runs.

#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include "CrossfaderProcessorTestModels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using Tavrel::ScaleType;
using Tavrel::Variant;

using namespace CrossfaderProcessorTestModels;

// A parameter thread publishes crossfaded values while the audio thread runs blocks: every value an
// instance receives was published, in order, and the last one arrives. Run under ThreadSanitizer.
TEST(CrossfaderProcessor, PublicationsFromAWriterThread)
{
    auto crossfader = makeCrossfader<double>(0.1f, ScaleType::Linear, 40000.0f); // 4 samples
    crossfader->addCrossfadedParameter(0);
    crossfader->setBlockSize(8);
    constexpr int publications = 20000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 1; k <= publications; ++k)
            crossfader->setParameterValue(0, static_cast<float>(k) / publications);
        done.store(true, std::memory_order_release);
    });
    std::vector<double> in(8, 1.0), out(8);
    float last = 0.0f;
    int swaps = 0;
    auto run = [&] {
        auto const* before = &crossfader->getActive();
        crossfader->processMono(in.data(), out.data(), 8);
        if (&crossfader->getActive() != before)
            ++swaps;
        float const v = crossfader->getActive().getParameterValue(0);
        EXPECT_GE(v, last);
        last = v;
    };
    while (!done.load(std::memory_order_acquire))
        run();
    writer.join();
    run();
    run();
    EXPECT_EQ(1.0f, crossfader->getActive().getParameterValue(0));
    EXPECT_GT(swaps, 0);
}

} // namespace
