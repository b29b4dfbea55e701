#include "tavrel_core/text/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Tavrel::String;

TEST(StringConcurrency, CopiesOnManyThreadsLeaveTheCountBalanced)
{
    String const shared("shared between threads");
    ASSERT_EQ(shared.getBuffer()->getReferenceCount(), 1);
    constexpr int threads = 8;
    constexpr int copiesPerThread = 1000000;

    std::atomic<int> ready{0};
    std::atomic<long long> checksum{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < threads)
                std::this_thread::yield();
            long long sum = 0;
            String assigned;
            for (int i = 0; i < copiesPerThread; ++i)
            {
                String const copy(shared); // copy construction
                assigned = copy;           // assignment over a held buffer
                sum += copy.getLength();
                if ((i & 1023) == 0)
                    assigned = String(); // and letting go of it
            }
            checksum.fetch_add(sum);
        });
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(shared.getBuffer()->getReferenceCount(), 1);
    EXPECT_EQ(checksum.load(), static_cast<long long>(threads) * copiesPerThread * shared.getLength());
}

TEST(StringConcurrency, ReleasesOnManyThreadsAtOnce)
{
    // Each round hands copies of a fresh string to several threads, which copy and drop them
    // while the original is dropped too. Odd rounds keep a probe to check the count afterwards;
    // in even rounds whichever thread lets go last frees the buffer (the leak checker of the
    // sanitizer build sees any buffer left behind).
    for (int round = 0; round < 200; ++round)
    {
        String original = String("round ") + round;
        String const probe = (round & 1) != 0 ? original : String();
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([copy = original]() mutable {
                for (int i = 0; i < 100; ++i)
                {
                    String again(copy);
                    copy = again;
                }
            });
        original = String();
        for (std::thread& worker : workers)
            worker.join();
        if (!probe.isNull())
        {
            ASSERT_EQ(probe.getBuffer()->getReferenceCount(), 1);
        }
    }
}

TEST(StringConcurrency, TheSharedEmptyStringIsNeverReleased)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([] {
            for (int i = 0; i < 100000; ++i)
            {
                String const e(String::empty);
                String const alsoEmpty("");
                EXPECT_TRUE(alsoEmpty.isEmpty());
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_STREQ(String::empty.getCharPointer(), "");
    EXPECT_GE(String::empty.getBuffer()->getReferenceCount(), 2);
}
