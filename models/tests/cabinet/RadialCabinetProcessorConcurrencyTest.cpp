// Under test: RadialIR4DCabinetProcessor.
// The radial cabinet processor: the grid's IR reaches the IR chain, the chain's delay follows the
// distance, the grid hand-over (the same grid rebuilds nothing), rate changes, memory resets, and
// block processing with rebuilds on the background thread.

#include "models/cabinet/RadialIR4DCabinetProcessor.h"
#include "models/tests/cabinet/RadialCabinetTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using CabinetTest::builtKernel;
using CabinetTest::makeNoiseGrid;
using CabinetTest::waitUntilBuilt;

// Runs a complete cabinet processor on synthetic noise grids and compares the output of its
// convolution with kernels that builtKernel makes separately. A move takes effect through
// refreshState, which asks for a kernel, and then through rebuildNow or the rebuild thread. A grid
// posted with setIRHandlerAsync is taken up by the next processMono. Checks on a new kernel's
// length or response therefore wait until its rebuild has finished.
constexpr int block = 64;

// The chain's own filters switched off, so that its output is the convolution alone.
void plainChain(RadialIR4DCabinetProcessor& p)
{
    p.getChain().setHighPass(10.0f, 0.0f);
    p.getChain().setLowPass(22000.0f, 0.0f);
}

// Sends a unit impulse through the processor in place, so x is both input and output. std::min
// shortens the last call when length is no multiple of the block: 100 samples would go as 64 and
// 36. The length must be at least 1 because x[0] is written, and any signal still sounding from
// earlier calls would add to the result.
std::vector<float> impulseResponse(RadialIR4DCabinetProcessor& p, int length)
{
    std::vector<float> x(static_cast<std::size_t>(length), 0.0f);
    x[0] = 1.0f;
    for (int done = 0; done < length; done += block)
        p.processMono(x.data() + done, x.data() + done, std::min(block, length - done));
    return x;
}

TEST(RadialCabinetProcessor, TheChainPlaysTheIROfThePosition)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 256, 48000.0f);
    RadialIR4DCabinetProcessor p(&grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.getNumInputChannels(), 1);
    EXPECT_EQ(p.getNumOutputChannels(), 1);
    EXPECT_TRUE(p.getChain().delayStage.getActive().isFractionalDelay());
    EXPECT_TRUE(p.getChain().delayStage.getStandby().isFractionalDelay());
    p.setBlockSize(block);
    plainChain(p);

    std::vector<float> const centre = builtKernel(grid->grid, p.getPosition(), 48000.0f);
    std::vector<float> response = impulseResponse(p, 512);
    // The response is read past the end of the kernel, where it has to be silent within the same
    // tolerance.
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(response[i], i < centre.size() ? centre[i] : 0.0f, 1e-5f) << i;

    p.getPosition().setPlanePosition(-0.5f, 0.8f);
    p.getPosition().z = 0.7f;
    // builtKernel uses the position as it stands, gain included, and does not refresh it, so
    // refreshState has to run before the expected kernel for the new position is made.
    p.refreshState();
    p.rebuildNow();
    p.resetMemory();
    p.rebuildNow();
    std::vector<float> const moved = builtKernel(grid->grid, p.getPosition(), 48000.0f);
    response = impulseResponse(p, 512);
    for (std::size_t i = 0; i < 512; ++i)
        ASSERT_NEAR(response[i], i < moved.size() ? moved[i] : 0.0f, 1e-5f) << i;
}

TEST(RadialCabinetProcessor, HandingOverTheSameGridRebuildsNothing)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 128, 48000.0f);
    RadialIR4DCabinetProcessor p(&grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f);
    p.setBlockSize(block);
    // Read after setBlockSize, so that requests made while preparing stay out of the comparison.
    unsigned const requests = p.getRequestCount();
    int const kernelLength = p.getChain().getKernelLength();
    p.setIRHandler(&grid->grid);
    p.setIRHandlerAsync(&grid->grid);
    std::vector<float> silence(block, 0.0f), scratch(block);
    // A grid posted asynchronously is taken within a block, so one has to run before the request
    // count says anything about that hand-over.
    p.processMono(silence.data(), scratch.data(), block);
    EXPECT_EQ(p.getRequestCount(), requests);
    EXPECT_FALSE(p.isRebuildPending());
    EXPECT_EQ(p.getChain().getKernelLength(), kernelLength);
}

TEST(RadialCabinetProcessor, ANewGridBringsItsDistanceDelayAndGain)
{
    auto first = makeNoiseGrid(2, 2, 2, 2, 128, 48000.0f);
    auto second = makeNoiseGrid(3, 2, 2, 2, 128, 44100.0f, 9);
    second->grid.distanceDelayEnabled = true;
    second->grid.distanceMin = 0.5f;
    second->grid.distanceMax = 2.5f;
    second->grid.globalGainDb = -6.0f;
    RadialIR4DCabinetProcessor p(&first->grid, 48000.0f, 400.0f, 0.0f, 0.0f);
    p.setBlockSize(block);
    EXPECT_EQ(p.getChain().getDelayInMillis(), 0.0f);

    p.getPosition().z = 0.5f;
    p.refreshState();
    p.setIRHandlerAsync(&second->grid);
    std::vector<float> silence(block, 0.0f), scratch(block);
    p.processMono(silence.data(), scratch.data(), block);
    EXPECT_EQ(p.getIRHandler(), &second->grid);
    // Z = 0.5 lies halfway between the distances 0.5 and 2.5: 0.5 + 0.5 * 2.0 = 1.5, which gives
    // about 4.37 ms.
    float const expectedMs = 1.5f / 343.1f * 1000.0f;
    EXPECT_NEAR(p.getDelayInMillis(), expectedMs, 1e-4f);
    EXPECT_NEAR(p.getChain().getDelayInMillis(), expectedMs, 1e-4f);
    EXPECT_NEAR(20.0f * std::log10(p.getGain()), -6.0f, 1e-4f);

    p.rebuildNow(); // or the rebuild thread has built it already
    ASSERT_FALSE(p.isRebuildPending());
    // 128 samples at 44100 become 139.3 at 48000, cut to 139, plus one: 140.
    EXPECT_EQ(p.getChain().getKernelLength(), static_cast<int>(128 * (48000.0f / 44100.0f)) + 1);

    // The owner's delay adds to it; at Z = 0 only the minimum distance remains.
    p.setUserDelayInMillis(2.0f);
    // The user delay is checked after another block, while the move below is checked straight
    // after refreshState. Here the chain should hold about 4.37 + 2 = 6.37 ms.
    p.processMono(silence.data(), scratch.data(), block);
    EXPECT_NEAR(p.getChain().getDelayInMillis(), expectedMs + 2.0f, 1e-4f);
    p.getPosition().z = 0.0f;
    p.refreshState();
    EXPECT_NEAR(p.getChain().getDelayInMillis(), 0.5f / 343.1f * 1000.0f + 2.0f, 1e-4f);
}

TEST(RadialCabinetProcessor, RateChangesBuildTheKernelForTheNewRate)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 256, 44100.0f);
    RadialIR4DCabinetProcessor p(&grid->grid, 44100.0f, 400.0f, 0.0f, 0.0f);
    EXPECT_EQ(p.getChain().getKernelLength(), 256);
    p.setSampleRate(88200.0f);
    EXPECT_FALSE(p.isRebuildPending()); // built while preparing
    // At the grid's own rate the kernel keeps its 256 samples; at twice that rate it has 256 * 2 +
    // 1 = 513.
    EXPECT_EQ(p.getChain().getKernelLength(), 513);
    EXPECT_EQ(p.getChain().getSampleRate(), 88200.0f);
}

TEST(RadialCabinetProcessor, BlocksAllocateNothingAndRebuildsArriveFromTheThread)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 2048, 44100.0f);
    auto other = makeNoiseGrid(2, 2, 2, 2, 1024, 48000.0f, 4);
    RadialIR4DCabinetProcessor p(&grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f);
    p.setBlockSize(block); // starts the rebuild thread
    plainChain(p);
    std::vector<float> input(block, 0.1f), buffer(block);
    p.processMono(input.data(), buffer.data(), block);
    // Posted before the counting scope opens, so that the first block inside it takes the new grid
    // and that step is held to zero allocations too.
    p.setIRHandlerAsync(&other->grid);
    {
        TestAllocations::Scope scope;
        for (int b = 0; b < 100; ++b)
        {
            // Ten moves are requested while blocks keep running. The last, at b = 90, leaves the
            // plane position at 0.9, -0.45 and W at 0.9, which is what the final kernel must
            // match.
            if (b % 10 == 0)
            {
                p.getPosition().setPlanePosition(0.01f * b, -0.005f * b);
                p.getPosition().w = 0.01f * b;
                p.refreshState();
            }
            p.processMono(input.data(), buffer.data(), block);
        }
        p.resetMemory();
        p.processMono(input.data(), buffer.data(), block);
        EXPECT_EQ(scope.allocations(), 0);
    }
    ASSERT_TRUE(waitUntilBuilt(p));
    EXPECT_EQ(p.getIRHandler(), &other->grid);
    // Flush the old signal, then the response is the IR of the last position.
    std::vector<float> silence(block, 0.0f), scratch(block);
    // 64 blocks of 64 are 4096 samples, longer than either kernel: the first grid's 2048 samples
    // become 2230 at 48000, the second's stay 1024.
    for (int b = 0; b < 64; ++b)
        p.processMono(silence.data(), scratch.data(), block);
    std::vector<float> const expected = builtKernel(other->grid, p.getPosition(), 48000.0f);
    std::vector<float> const response = impulseResponse(p, 1280);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(response[i], expected[i], 1e-5f) << i;
}

} // namespace
