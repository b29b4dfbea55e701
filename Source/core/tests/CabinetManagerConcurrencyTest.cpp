// Under test: SarvikCabinetManager.
// Cabinets asked for from several threads at once: each archive is read under its own lock, every
// caller gets the one loaded cabinet, and failed archives stay failed (or are read again after a
// reset) without a race.

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/core/tests/CabinetTestArchives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace CabinetTest;

TEST(CabinetManagerConcurrency, ConcurrentRequestsShareOneLoadedCabinet)
{
    // The zip library turns entry times into local time, and the C library re-reads the time zone
    // under a lock of its own that the thread checker cannot see, unless TZ is set and unchanged.
    ::setenv("TZ", "UTC", 0);

    TemporaryFolder folder;
    ASSERT_TRUE(folder.writeArchive("A.vqc", completeEntries()));
    ASSERT_TRUE(folder.writeArchive("B.vqc", {{"Config.json", "[]"}}));
    ASSERT_TRUE(folder.writeArchive("C.vqc", completeEntries()));
    SarvikCabinetManager manager(Tavrel::File(Tavrel::String(folder.getPath())), Tavrel::String("vqc"));
    ASSERT_EQ(manager.getCabinetReferences().size(), 3);

    constexpr int threadCount = 6;
    constexpr int rounds = 40;
    SarvikCabinet const* seen[threadCount][3] = {};
    std::atomic<bool> go{false};
    std::atomic<bool> wrongCabinet{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round)
            {
                int const index = (t + round) % 3;
                SarvikCabinet const* cabinet = manager.getCabinet(index);
                if (cabinet == nullptr)
                    wrongCabinet = true;
                if (index != 1)
                {
                    if (seen[t][index] != nullptr && seen[t][index] != cabinet)
                        wrongCabinet = true;
                    seen[t][index] = cabinet;
                }
                else if (cabinet != manager.getTransparentCabinet())
                    wrongCabinet = true;
                if (t == 0 && round % 8 == 0)
                    manager.resetFailedCabinetsState();
                manager.getNextValidCabinetIndex(index, round % 2 == 0);
            }
        });
    go = true;
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_FALSE(wrongCabinet.load());
    for (int index : {0, 2})
    {
        EXPECT_EQ(manager.getCabinetReferences()[index].getLoadState(), SarvikCabinetManager::CabinetReference::loaded);
        for (int t = 0; t < threadCount; ++t)
            EXPECT_EQ(seen[t][index], manager.getCabinet(index));
        EXPECT_NE(manager.getCabinet(index), manager.getTransparentCabinet());
    }
    int const middle = manager.getCabinetReferences()[1].getLoadState();
    EXPECT_TRUE(middle == SarvikCabinetManager::CabinetReference::invalid
                || middle == SarvikCabinetManager::CabinetReference::notLoaded);
}
