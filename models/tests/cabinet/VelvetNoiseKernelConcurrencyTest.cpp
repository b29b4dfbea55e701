// Under test: VelvetNoiseFFTConvolver.
// The velvet-noise convolver rebuilt on one thread while the audio thread plays it.

#include "models/cabinet/VelvetNoiseConvolver.h"
#include "models/tests/cabinet/VelvetNoiseTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using VelvetNoiseTest::configure;
using VelvetNoiseTest::impulseResponse;

TEST(VelvetNoiseConvolver, RebuildsOnAnotherThreadWhileTheAudioThreadProcesses)
{
    VelvetNoiseFFTConvolver<float> c;
    configure(c, 48000, 60, 1);
    std::atomic<bool> finished{false};
    std::thread builder([&] {
        // The single rebuilding thread: settings and block sizes.
        for (unsigned seed = 2; seed < 40; ++seed)
        {
            configure(c, 48000, 40.0f + static_cast<float>(seed), seed);
            if (seed % 5 == 0)
                c.setBlockSize(seed % 2 ? 128 : 64);
        }
        finished = true;
    });
    std::vector<float> buffer(64);
    long blocks = 0;
    while (!finished.load() || blocks < 100)
    {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = (blocks + static_cast<long>(i)) % 97 == 0 ? 1.0f : 0.0f;
        c.process(buffer.data(), buffer.data(), 64);
        for (float v : buffer)
            ASSERT_TRUE(std::isfinite(v));
        ++blocks;
    }
    builder.join();
    // The last publication is what plays now.
    c.takeLatest();
    EXPECT_EQ(&c.getActive(), &c.getLatest());
    int const n = c.getKernelLength();
    // Flush the input history with silence. The last convolver may have been taken while the pulses
    // played, so its tail is still ringing: the input is a zero block of its own, never the block just
    // processed in place, which would feed that tail back into the convolver and make it grow.
    std::vector<float> const silence(64, 0.0f);
    std::vector<float> discarded(64);
    for (int done = 0; done < n + 3 * 2048; done += 64)
        c.process(silence.data(), discarded.data(), 64);
    std::vector<float> const response = impulseResponse(c, n + 200, 64);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(response[static_cast<std::size_t>(i)], c.getKernel()[i], 1e-4f) << i;
}

} // namespace
