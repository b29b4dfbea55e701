// Under test: FilterFactorizerWrapper.
// Coefficient hand-over through the concurrent object, and processing without allocation. The
// hand-overs between threads are in FilterFactorizerHandOverConcurrencyTest.cpp.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include "FilterFactorizerHandOverFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

TEST(FilterFactorizerHandOver, ConcurrentObjectKeepsOnlyTheLatest)
{
    ConcurrentObject<int> cell;
    cell.initialize(0);
    EXPECT_FALSE(cell.hasPending());
    EXPECT_FALSE(cell.update());
    EXPECT_EQ(cell.get(), 0);

    cell.getSpare() = 1;
    cell.publishSpare();
    cell.getSpare() = 2;
    cell.publishSpare();
    EXPECT_TRUE(cell.hasPending());
    EXPECT_EQ(cell.get(), 0); // nothing changes for the reader until it takes
    EXPECT_TRUE(cell.update());
    EXPECT_EQ(cell.get(), 2);
    EXPECT_FALSE(cell.update());
    EXPECT_EQ(cell.get(), 2);

    // The writer never gets the reader's slot back while that one is current.
    cell.getSpare() = 3;
    EXPECT_EQ(cell.get(), 2);
    cell.publishSpare();
    cell.getSpare() = 4;
    EXPECT_EQ(cell.get(), 2);
}

TEST(FilterFactorizerHandOver, ProcessingAllocatesNothing)
{
    // Coefficient sets prepared ahead, so that only the wrapper's work is counted.
    std::vector<std::vector<long double>> numerators, denominators;
    for (int i = 0; i < 5; ++i)
    {
        numerators.push_back(expand(powerStageZeros(), 0.5L));
        denominators.push_back(expand(powerStagePoles(3.0 * i)));
    }

    for (auto fade : {Wrapper10::CrossfadePolicy::Never, Wrapper10::CrossfadePolicy::Curved})
    {
        SCOPED_TRACE(fade);
        auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
        prototype->set(numerators[0], denominators[0]);
        Wrapper10 wrapper(std::move(prototype), Wrapper10::RootsAssociationPolicy::FF,
                          Wrapper10::RootsSortingPolicy::Ascending, Wrapper10::FilterMemoryResetPolicy::Inherit, fade,
                          2.0, false);
        std::vector<double> block(256, 0.1);

        // Hand-overs, re-factorisations (switching and crossfading), rate changes and resets.
        TestAllocations::Scope allocations;
        for (int i = 0; i < 50; ++i)
        {
            wrapper.getFilter().set(numerators[(size_t)(i % 5)], denominators[(size_t)(i % 5)]);
            wrapper.updateCoefficients();
            wrapper.process(block.data(), block.data(), (int)block.size());
            wrapper.process(0.2);
            if (i % 10 == 9)
            {
                wrapper.setSampleRate(i % 20 == 9 ? 48000.0f : 44100.0f);
                wrapper.resetMemory();
            }
        }
        EXPECT_EQ(allocations.allocations(), 0);
    }
}
