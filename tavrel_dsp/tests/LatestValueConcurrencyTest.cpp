// Under test: ConcurrentObject.
// The latest-value cell with a writer and a reader thread.

#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

namespace
{

using Tavrel::ConcurrentObject;

// A value whose parts must all agree: a torn or half-written read shows as a mismatch.
struct Record
{
    // Part i holds n·(i + 1): record 3 reads 3, 6, 9 up to 48.
    std::array<long long, 16> parts{};

    static Record make(long long n)
    {
        Record r;
        for (std::size_t i = 0; i < r.parts.size(); ++i)
            r.parts[i] = n * static_cast<long long>(i + 1);
        return r;
    }

    // Checks every part against the first. A mix of records 5 and 6 could start 5, 12, and 12 is
    // not 5·2, so it is rejected.
    bool consistent() const
    {
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (parts[i] != parts[0] * static_cast<long long>(i + 1))
                return false;
        return true;
    }
};

TEST(LatestValue, TwoThreadStressDeliversCompleteValuesInOrder)
{
    ConcurrentObject<Record> exchange(Record::make(0));
    constexpr long long publications = 200000;
    std::atomic<bool> writerDone{false};

    std::thread writer([&] {
        for (long long n = 1; n <= publications; ++n)
        {
            // The spare is fetched anew for each record, because publishing hands the filled cell
            // over.
            Record& spare = exchange.getSpare();
            spare = Record::make(n);
            exchange.publishSpare();
        }
        writerDone.store(true, std::memory_order_release);
    });

    long long last = 0;
    long long changes = 0;
    bool inconsistent = false;
    bool wentBack = false;
    for (;;)
    {
        // Loaded before the pending check: once the flag reads true, the acquire and release pair
        // guarantees that every publication has been made, so nothing pending then means the last
        // one was taken.
        bool const done = writerDone.load(std::memory_order_acquire);
        if (exchange.update())
        {
            ++changes;
            Record const& r = exchange.get();
            inconsistent = inconsistent || !r.consistent();
            // Equality counts as a fault too, so an update may not deliver the same record twice.
            wentBack = wentBack || r.parts[0] <= last;
            last = r.parts[0];
        }
        if (done && !exchange.hasPending())
            break;
    }
    writer.join();

    EXPECT_FALSE(inconsistent) << "a value was read while being written";
    EXPECT_FALSE(wentBack) << "a reader step delivered an older value";
    EXPECT_EQ(last, publications) << "the last publication must be delivered";
    // The reader may skip records, so no particular number of changes can be expected.
    EXPECT_GT(changes, 0);
}

} // namespace
