// Under test: SynchronizedSpecializedAudioProcessorStereoWrapper.
// The synchronised stereo wrapper with its parameters changed on another thread while blocks run.

#include "tavrel_audio/processors/StereoWrappers.h"

#include "StereoWrapperTestModels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using Tavrel::Variant;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

using namespace StereoWrapperTestModels;

// Plays an audio thread against a thread that changes settings and checks what each sees of the
// other. Two cases freeze a block: the left model raises a flag on entry and spins until the test
// opens a gate, so the second thread's call falls in mid-block. One shows a parameter change
// waiting for the block, the other a reset left for the next block. The last case lets both
// threads run freely and judges by the output samples.
TEST(StereoWrapper, SynchronizedParameterChangeWaitsForARunningBlock)
{
    Synchronized f;
    std::atomic<bool> gate{false}, inside{false};
    f.left->gate = &gate;
    f.left->insideBlock = &inside;
    std::thread audio([&] {
        double in[32], out[32], inR[32], outR[32];
        for (int i = 0; i < 32; ++i)
            in[i] = inR[i] = 1.0;
        f.wrapper.processStereo(in, inR, out, outR, 32);
    });
    // The flag goes up before the model starts waiting at the gate, so past this loop the block is
    // known to be held.
    while (!inside.load())
        std::this_thread::yield();

    std::atomic<bool> setterDone{false};
    std::thread setter([&] {
        f.wrapper.setParameterValue(0, 1.0f);
        setterDone.store(true);
    });
    // The setter cannot get past the block.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(setterDone.load());
    // The registered 0.5 on a range of 0 to 2 gives gain 1; the requested 1.0 would give 2.
    EXPECT_EQ(1.0, f.left->gain) << "no change reached an instance in the middle of the block";
    EXPECT_EQ(1.0, f.right->gain);

    gate.store(true);
    audio.join();
    setter.join();
    EXPECT_TRUE(setterDone.load());
    EXPECT_EQ(2.0, f.left->gain);
    EXPECT_EQ(2.0, f.right->gain);
    // The gate and the flag are destroyed before f, so the model must not keep their addresses.
    f.left->gate = nullptr;
    f.left->insideBlock = nullptr;
}

// While blocks run, a reset from another thread does not wait for a block: the next block clears
// both instances first.
TEST(StereoWrapper, SynchronizedResetWhileBlocksRunWaitsForNoBlock)
{
    Synchronized f;
    f.wrapper.setBlocksRunning(true);
    std::atomic<bool> gate{false}, inside{false};
    f.left->gate = &gate;
    f.left->insideBlock = &inside;
    double in[32], out[32], inR[32], outR[32];
    for (int i = 0; i < 32; ++i)
        in[i] = inR[i] = 1.0;
    std::thread audio([&] { f.wrapper.processStereo(in, inR, out, outR, 32); });
    while (!inside.load())
        std::this_thread::yield();

    std::atomic<bool> resetDone{false};
    std::thread setter([&] {
        f.wrapper.resetMemory();
        resetDone.store(true);
    });
    // The gate opens only further down, so a reset that waited for the block would hang the test
    // here.
    setter.join(); // returns while the block is still held
    EXPECT_TRUE(resetDone.load());
    EXPECT_FALSE(gate.load());
    EXPECT_TRUE(f.wrapper.isMemoryResetPending());
    EXPECT_EQ(0, f.left->resets) << "nothing cleared in the middle of the block";
    EXPECT_EQ(0, f.right->resets);
    gate.store(true);
    audio.join();
    f.left->gate = nullptr;
    f.left->insideBlock = nullptr;

    f.wrapper.processStereo(in, inR, out, outR, 32);
    EXPECT_FALSE(f.wrapper.isMemoryResetPending());
    EXPECT_EQ(1, f.left->resets);
    EXPECT_EQ(1, f.right->resets);
    f.wrapper.processStereo(in, inR, out, outR, 32);
    EXPECT_EQ(1, f.left->resets) << "one reset for one request";

    f.wrapper.setBlocksRunning(false);
    f.wrapper.resetMemory();
    EXPECT_EQ(2, f.left->resets) << "without running blocks the reset is immediate";
    EXPECT_EQ(2, f.right->resets);
}

// Blocks and parameter, metadata and reset calls from two threads: run under ThreadSanitizer.
TEST(StereoWrapper, SynchronizedUnderConcurrentChanges)
{
    Synchronized f;
    f.wrapper.setBlockSize(64);
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        for (int k = 0; k < 3000; ++k)
        {
            f.wrapper.setParameterValue(0, static_cast<float>(k % 100) / 100.0f);
            if (k % 100 == 0)
                f.wrapper.setMetadataValue("Mode", Variant(k));
            if (k % 500 == 0)
                f.wrapper.resetMemory();
        }
        stop.store(true);
    });
    std::vector<double> l(64, 1.0), r(64, 1.0);
    while (!stop.load())
    {
        f.wrapper.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        // With ones as input the output is the gain itself, so a change landing between two
        // samples or between the instances shows as unequal values.
        double const first = l[0];
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ(first, l[static_cast<std::size_t>(i)]) << "one gain per block";
            ASSERT_EQ(first, r[static_cast<std::size_t>(i)]) << "the same gain on both instances";
            // Blocks run in place; without fresh ones the gains would multiply from block to
            // block.
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 1.0;
        }
    }
    setter.join();
}

} // namespace
