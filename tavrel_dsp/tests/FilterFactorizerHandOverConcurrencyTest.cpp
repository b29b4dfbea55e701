// Under test: FilterFactorizerWrapper.
// Filter coefficients handed over from another thread to the processing thread.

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

TEST(FilterFactorizerHandOver, ConcurrentObjectAcrossThreads)
{
    // The reader only ever sees whole records, in publication order, and ends with the last.
    ConcurrentObject<Record> cell;
    cell.initialize(Record{});
    constexpr long count = 20000;

    std::thread writer([&] {
        for (long s = 1; s <= count; ++s)
        {
            Record& r = cell.getSpare();
            r.sequence = s;
            for (long& c : r.copies)
                c = s;
            cell.publishSpare();
        }
    });

    long last = 0;
    bool consistent = true;
    while (last < count)
    {
        if (cell.update())
        {
            Record const& r = cell.get();
            for (long c : r.copies)
                consistent = consistent && c == r.sequence;
            consistent = consistent && r.sequence > last;
            last = r.sequence;
        }
    }
    writer.join();
    EXPECT_TRUE(consistent);
    EXPECT_EQ(last, count);
}

TEST(FilterFactorizerHandOver, CoefficientsFromAnotherThread)
{
    // A parameter thread redesigns the prototype and hands its coefficients over while the audio
    // thread processes. Afterwards the cascade is the one of the last hand-over.
    auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
    prototype->setRoots(powerStageZeros(), powerStagePoles(0.0), 0.5L);
    Wrapper10 wrapper(
        std::move(prototype), Wrapper10::RootsAssociationPolicy::FF, Wrapper10::RootsSortingPolicy::Ascending,
        Wrapper10::FilterMemoryResetPolicy::InheritAndClearOnCrossfade, Wrapper10::CrossfadePolicy::Curved, 2.0, false);
    wrapper.setCrossfadeTime(5.0f);

    std::atomic<bool> done{false};
    std::thread parameters([&] {
        for (int i = 1; i <= 300; ++i)
        {
            wrapper.getFilter().setRoots(powerStageZeros(), powerStagePoles(0.05 * (i % 40)), 0.5L);
            wrapper.updateCoefficients();
            std::this_thread::yield();
        }
        done.store(true);
    });

    std::vector<double> block(64);
    bool finite = true;
    long n = 0;
    while (!done.load())
    {
        for (auto& x : block)
            x = std::sin(0.01 * (double)n++);
        wrapper.process(block.data(), block.data(), (int)block.size());
        for (double y : block)
            finite = finite && std::isfinite(y);
    }
    parameters.join();
    EXPECT_TRUE(finite);

    // Let any crossfade end, then take the last hand-over.
    for (int i = 0; i < 20; ++i)
        wrapper.process(block.data(), block.data(), (int)block.size());
    EXPECT_FALSE(wrapper.isUpdatePending());
    for (int k = 0; k <= 10; ++k)
    {
        EXPECT_EQ(wrapper.getCurrentSnapshot().denominator()[k], wrapper.getFilter().analogDenominator[k]);
        EXPECT_EQ(wrapper.getCurrentSnapshot().numerator()[k], wrapper.getFilter().analogNumerator[k]);
    }
}
