// Under test: RadialIR4DKernelSource and CabinetRebuildThread.
// The radial cabinet's impulse-response source with its rebuild thread: what the processing thread
// asks for is built, moves and grid changes from several threads, and no kernel reaches a target
// after its source is gone.

#include "models/tests/cabinet/RadialCabinetTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using CabinetTest::makeMarkerGrid;
using CabinetTest::makeNoiseGrid;
using CabinetTest::RecordingTarget;
using CabinetTest::refreshedKernel;
using CabinetTest::SourceFixture;
using CabinetTest::waitUntilBuilt;

// Drives a kernel source while CabinetRebuildThread builds in the background. The test thread
// plays the processing thread: it takes posted grids, moves the position and refreshes, and each
// build ends in a RecordingTarget. Requests can overtake one another, so the tests wait until
// nothing is pending and compare only the last kernel with one built directly for the final grid,
// position and rate. Destroying a source must end its deliveries while the shared thread runs on.
TEST(RadialCabinetSource, RebuildThreadBuildsWhatTheProcessingThreadAsksFor)
{
    SourceFixture f;
    RadialIR4DKernelSource source(&f.grid->grid, 44100.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    auto other = makeNoiseGrid(2, 3, 2, 2, 256, 48000.0f, 11);
    source.startRebuildThread();
    EXPECT_TRUE(f.thread.isRunning());

    // What the processing thread does per block: take a grid, move, change the rate. Nothing of it
    // allocates or builds.
    source.setIRHandlerAsync(&other->grid);
    {
        TestAllocations::Scope scope;
        // Taken before the moves, so that the refreshes below work on the new grid.
        source.takePendingHandler();
        for (int i = 0; i < 50; ++i)
        {
            source.position.setPlanePosition(std::sin(0.1f * i), std::cos(0.13f * i));
            source.position.z = 0.02f * i;
            source.refreshState();
        }
        source.setSampleRate(48000.0f);
        source.refreshIR();
        EXPECT_EQ(scope.allocations(), 0);
    }
    ASSERT_TRUE(waitUntilBuilt(source));
    // Compared exactly, without a tolerance: the same grid, position and rate must give the same
    // samples whichever thread builds them.
    EXPECT_EQ(f.target.last(), refreshedKernel(other->grid, source.position, 48000.0f));
}

TEST(RadialCabinetSource, StressWithMovesAndGridChangesOnThreeThreads)
{
    SourceFixture f;
    auto other = makeNoiseGrid(3, 2, 2, 3, 128, 44100.0f, 5);
    RadialIR4DKernelSource source(&f.grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    source.startRebuildThread();

    std::atomic<bool> done{false};
    std::thread loader([&] {
        // The single writer of the grid hand-over.
        for (int i = 0; i < 300 && !done.load(); ++i)
        {
            source.setIRHandlerAsync(i % 2 ? &other->grid : &f.grid->grid);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        // The last hand-over is fixed, so the grid expected at the end does not depend on how the
        // threads interleave.
        source.setIRHandlerAsync(&other->grid);
    });

    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int block = 0; block < 3000; ++block)
    {
        source.takePendingHandler();
        if (block % 3 == 0)
        {
            // Maps the range 0 to 1 onto -1 to 1, so 0.25 becomes -0.5. The fixed seed repeats the
            // same moves in each run.
            source.position.setPlanePosition(2 * unit(random) - 1, 2 * unit(random) - 1);
            source.position.w = unit(random);
            source.refreshState();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    loader.join();
    done = true;
    // The loop above may have taken the last grid already. takePendingHandler then returns false,
    // and the comparison with the current grid ends the wait.
    while (!source.takePendingHandler() && source.getIRHandler() != &other->grid)
        std::this_thread::yield();
    source.takePendingHandler();
    ASSERT_EQ(source.getIRHandler(), &other->grid);
    ASSERT_TRUE(waitUntilBuilt(source));
    // One kernel comes from construction, so at least two more must have arrived. The exact number
    // depends on timing.
    EXPECT_GT(f.target.count(), 2u);
    EXPECT_EQ(f.target.last(), refreshedKernel(other->grid, source.position, 48000.0f));
}

TEST(RadialCabinetSource, NoBuildReachesATargetAfterItsSourceIsDestroyed)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 2048, 44100.0f);
    CabinetRebuildThread thread;
    thread.start();
    // The targets outlive their sources, so a late delivery would show up as a higher count
    // instead of reaching a destroyed object.
    std::vector<std::unique_ptr<RecordingTarget>> targets;
    std::vector<std::size_t> countsAtDestruction;
    for (int i = 0; i < 20; ++i)
    {
        targets.push_back(std::make_unique<RecordingTarget>());
        {
            RadialIR4DKernelSource source(&grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, *targets.back(), thread);
            source.position.z = 0.5f;
            source.refreshState(); // usually still building when the source goes
            // Odd rounds wait 100 to 1900 microseconds and even rounds not at all, so that
            // destruction meets the build at different stages.
            if (i % 2)
                std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
        }
        countsAtDestruction.push_back(targets.back()->count());
    }
    // Leaves time for a late delivery to arrive before the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (std::size_t i = 0; i < targets.size(); ++i)
    {
        EXPECT_GE(countsAtDestruction[i], 1u);
        EXPECT_EQ(targets[i]->count(), countsAtDestruction[i]) << i;
    }
    EXPECT_TRUE(thread.isRunning());
}

} // namespace
