// Coefficient hand-over through the concurrent object, and processing without allocation. The
// hand-overs between threads are in FilterFactorizerHandOverConcurrencyTest.cpp.

#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include "FilterFactorizerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

using namespace Tavrel;
using namespace FactorizerTest;

namespace
{

std::atomic<long> allocations { 0 };

} // namespace

// Every allocation through operator new in this program is counted. (GCC cannot tell that the
// replaced operators below pair malloc with free consistently.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace
{

using C = std::complex<long double>;
using Wrapper10 = FilterFactorizerWrapper<double, Prototype<double, 10>, 10>;

struct Record
{
    long sequence = 0;
    long copies[8] = {};
};

Roots powerStagePoles(double shift)
{
    return { C(-10.0 - shift),  C(-60.0 + shift), C(-300, 200 + shift), C(-300, -200 - shift), C(-2000),
             C(-5000, 9000),    C(-5000, -9000),  C(-30000 + 50 * shift), C(-40000, 20000), C(-40000, -20000) };
}

Roots powerStageZeros() { return { C(0), C(0), C(-40), C(-900, 400), C(-900, -400) }; }

} // namespace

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

    for (auto fade : { Wrapper10::CrossfadePolicy::Never, Wrapper10::CrossfadePolicy::Curved })
    {
        SCOPED_TRACE(fade);
        auto prototype = std::make_unique<Prototype<double, 10>>(44100.0f);
        prototype->set(numerators[0], denominators[0]);
        Wrapper10 wrapper(std::move(prototype), Wrapper10::RootsAssociationPolicy::FF,
                          Wrapper10::RootsSortingPolicy::Ascending, Wrapper10::FilterMemoryResetPolicy::Inherit, fade,
                          2.0, false);
        std::vector<double> block(256, 0.1);

        // Hand-overs, re-factorisations (switching and crossfading), rate changes and resets.
        long const before = allocations.load();
        for (int i = 0; i < 50; ++i)
        {
            wrapper.getFilter().set(numerators[(size_t) (i % 5)], denominators[(size_t) (i % 5)]);
            wrapper.updateCoefficients();
            wrapper.process(block.data(), block.data(), (int) block.size());
            wrapper.process(0.2);
            if (i % 10 == 9)
            {
                wrapper.setSampleRate(i % 20 == 9 ? 48000.0f : 44100.0f);
                wrapper.resetMemory();
            }
        }
        EXPECT_EQ(allocations.load(), before);
    }
}
