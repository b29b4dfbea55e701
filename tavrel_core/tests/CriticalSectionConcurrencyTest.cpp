// The critical section shared between threads.

#include "tavrel_core/runtime/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Tavrel;

// Uses one lock from several threads, first to protect a plain counter and then to see tryLock
// refused and granted. The section is locked both through ScopedLock and through std::lock_guard,
// which needs lock() and unlock() members. Results are read after join(), which makes the writes
// of the finished threads visible.
TEST(CriticalSectionConcurrent, GuardsSharedStateAcrossThreads)
{
    CriticalSection section;
    long long total = 0; // plain: ThreadSanitizer reports any unguarded access
    constexpr int threadCount = 4;
    constexpr int rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i)
            {
                // Alternating the guards shows that the two kinds exclude each other as well.
                if (i % 2 == 0)
                {
                    ScopedLock const lock(section);
                    ++total;
                }
                else
                {
                    std::lock_guard<CriticalSection> const lock(section);
                    ++total;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total, static_cast<long long>(threadCount) * rounds);
}

TEST(CriticalSectionConcurrent, TryLockFailsWhileAnotherThreadHoldsIt)
{
    CriticalSection section;
    section.lock();
    // Starts as true, so the check below passes just when the thread has stored false.
    std::atomic<bool> acquired{true};
    std::thread other([&] { acquired = section.tryLock(); });
    other.join();
    EXPECT_FALSE(acquired.load());
    section.unlock();

    std::thread again([&] {
        acquired = section.tryLock();
        // Released on the thread that took it, before that thread ends.
        if (acquired)
            section.unlock();
    });
    again.join();
    EXPECT_TRUE(acquired.load());
}
