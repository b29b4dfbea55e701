// Under test: RadialIR4DKernelSource.
// The radial cabinet's impulse-response source: kernels built at construction and on request, the
// grid hand-over (the same grid rebuilds nothing), render settings and rate changes. The rebuild
// thread is in RadialCabinetSourceConcurrencyTest.cpp.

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
using CabinetTest::refreshedKernel;
using CabinetTest::SourceFixture;

// Checks a kernel source step by step on one thread. The fixture's rebuild thread is not started
// here, so after the kernel built at construction a request stays pending until rebuildNow carries
// it out, and the number of kernels in the recording target can be stated exactly. Request counts
// show whether a call asked for a build, and the last recorded kernel is compared with one built
// directly for the same grid, position and rate.
TEST(RadialCabinetSource, ConstructionBuildsTheCentreKernelWithNeutralRenderSettings)
{
    SourceFixture f;
    f.grid->grid.globalGainDb = 6.0f;
    f.grid->grid.distanceDelayEnabled = true;
    f.grid->grid.distanceMin = 1.0f;
    RadialIR4DKernelSource source(&f.grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    ASSERT_EQ(f.target.count(), 1u);
    EXPECT_FALSE(source.isRebuildPending());
    // The plane position 0, 0 lies in the middle of the 400 given to the constructor, hence 200 on
    // both axes.
    EXPECT_EQ(source.position.x, 200.0f);
    EXPECT_EQ(source.position.y, 200.0f);
    // Gain and delay stay neutral although the grid already had 6 dB and a minimum distance of 1
    // when the source was constructed.
    EXPECT_EQ(source.getGain(), 1.0f);
    EXPECT_EQ(source.getDelayInMillis(), 0.0f);
    EXPECT_EQ(f.target.last(), refreshedKernel(f.grid->grid, source.position, 48000.0f));
}

TEST(RadialCabinetSource, MovesAreBuiltOnceEach)
{
    SourceFixture f;
    RadialIR4DKernelSource source(&f.grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    source.position.setPlanePosition(0.4f, -0.2f);
    source.position.z = 0.3f;
    source.refreshState();
    EXPECT_TRUE(source.isRebuildPending());
    EXPECT_EQ(f.target.count(), 1u); // nothing is built on the processing thread
    source.rebuildNow();
    EXPECT_FALSE(source.isRebuildPending());
    ASSERT_EQ(f.target.count(), 2u);
    EXPECT_EQ(f.target.last(), refreshedKernel(f.grid->grid, source.position, 48000.0f));

    // Nothing new was asked for: nothing is built again.
    source.rebuildNow();
    EXPECT_EQ(f.target.count(), 2u);

    // Several moves before a build: only the last one is built.
    for (float w : {0.1f, 0.5f, 0.9f})
    {
        // Three requests replace one another before the build, so the count rises only from 2 to 3
        // and the kernel belongs to W = 0.9.
        source.position.w = w;
        source.refreshState();
    }
    source.rebuildNow();
    ASSERT_EQ(f.target.count(), 3u);
    // The generation of the built request equals the number of requests made, which shows that the
    // newest one was built and not an earlier one.
    EXPECT_EQ(source.getLastBuiltRequest().generation, source.getRequestCount());
    EXPECT_EQ(f.target.last(), refreshedKernel(f.grid->grid, source.position, 48000.0f));
}

TEST(RadialCabinetSource, HandingOverTheSameGridRebuildsNothing)
{
    SourceFixture f;
    RadialIR4DKernelSource source(&f.grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    unsigned const requests = source.getRequestCount();

    // False means that the grid was not changed; a null pointer is turned down in the same way and
    // leaves the current grid in place.
    EXPECT_FALSE(source.setIRHandler(&f.grid->grid));
    EXPECT_FALSE(source.setIRHandler(nullptr));
    source.setIRHandlerAsync(&f.grid->grid);
    // The result tells whether something had been posted, not whether the grid changed: the same
    // grid and a null pointer both give true once, and the second call finds nothing left.
    EXPECT_TRUE(source.takePendingHandler());
    EXPECT_FALSE(source.takePendingHandler());
    source.setIRHandlerAsync(nullptr);
    EXPECT_TRUE(source.takePendingHandler());

    EXPECT_EQ(source.getRequestCount(), requests);
    EXPECT_FALSE(source.isRebuildPending());
    source.rebuildNow();
    EXPECT_EQ(f.target.count(), 1u);
    EXPECT_EQ(source.getIRHandler(), &f.grid->grid);
}

TEST(RadialCabinetSource, ANewGridBringsItsRenderSettings)
{
    SourceFixture f;
    RadialIR4DKernelSource source(&f.grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    source.position.z = 0.5f;
    source.refreshState();
    // Builds the move first, and the request count is read after it, so the single extra request
    // below belongs to the hand-over alone.
    source.rebuildNow();

    auto other = makeMarkerGrid(3, 4, 2, 2, 128, 44100.0f);
    other->grid.distanceDelayEnabled = true;
    other->grid.distanceMin = 0.5f;
    other->grid.distanceMax = 1.5f;
    other->grid.globalGainDb = -6.0f;
    other->grid.zGainDb = 2.0f;
    unsigned const requests = source.getRequestCount();
    source.setIRHandlerAsync(&other->grid);
    EXPECT_EQ(source.getIRHandler(), &f.grid->grid); // taken by the processing thread only
    EXPECT_TRUE(source.takePendingHandler());
    EXPECT_EQ(source.getIRHandler(), &other->grid);
    EXPECT_EQ(source.getRequestCount(), requests + 1);
    // Z = 0.5 between 0.5 and 1.5 gives a distance of 1.0, about 2.91 ms. The position was not
    // refreshed by the test after the hand-over, so taking the grid must itself update delay and
    // gain.
    EXPECT_NEAR(source.getDelayInMillis(), 1.0f / 343.1f * 1000.0f, 1e-4f);
    // The global -6 dB and half of the 2 dB for Z, taken off: -6 - 0.5 * 2 = -7 dB.
    EXPECT_NEAR(20.0f * std::log10(source.getGain()), -7.0f, 1e-4f);

    source.rebuildNow();
    std::vector<float> const k = f.target.last();
    EXPECT_EQ(k, refreshedKernel(other->grid, source.position, 48000.0f));
    // 128 * 48000 / 44100 is 139.3, cut to 139, plus one: 140 samples.
    EXPECT_EQ(static_cast<int>(k.size()), static_cast<int>(128 * (48000.0f / 44100.0f)) + 1);
    // The capacity follows the 128 samples of the grid's responses, not the 140 of the resampled
    // kernel.
    EXPECT_EQ(source.getBufferCapacity(), 128);
}

TEST(RadialCabinetSource, RateChangesRebuildForTheNewRate)
{
    SourceFixture f;
    RadialIR4DKernelSource source(&f.grid->grid, 48000.0f, 400.0f, 0.0f, 0.0f, f.target, f.thread);
    EXPECT_EQ(f.target.last().size(), 64u);
    source.setSampleRate(96000.0f);
    source.rebuildNow();
    // Twice the grid's 48000: 64 * 2 + 1 = 129 samples.
    EXPECT_EQ(f.target.last().size(), 129u);
    source.setSampleRate(0.0f); // no usable rate: the grid's own
    source.rebuildNow();
    // With the rate given as 0 the kernel is built at the grid's 48000, without resampling, and is
    // back at 64 samples.
    EXPECT_EQ(f.target.last().size(), 64u);
}

} // namespace
