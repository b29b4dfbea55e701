// Under test: AudioThreadRecord and AudioThreadMark.
// One record per thread: what one thread marks (processing, a processor block, a lock its block
// holds) is not seen by another, and every thread gets a number of its own.
// Run under ThreadSanitizer in CI.

#include "tavrel_audio/host/AudioThreadMark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace
{

using Tavrel::AudioThreadMark;
using Tavrel::AudioThreadRecord;

TEST(AudioThreadRecordConcurrency, MarksOfOneThreadAreNotSeenByAnother)
{
    int lock = 0;
    std::atomic<int> stage{0}; // 1: the marking thread holds its marks; 2: the other has looked
    std::thread marking([&] {
        AudioThreadMark const processing;
        AudioThreadRecord::BlockLock const holding(&lock);
        AudioThreadRecord::ofCallingThread().enterProcessorBlock();
        stage.store(1);
        while (stage.load() != 2)
            std::this_thread::yield();
        AudioThreadRecord& record = AudioThreadRecord::ofCallingThread();
        EXPECT_TRUE(record.isProcessing());
        EXPECT_TRUE(record.blockHolds(&lock));
        EXPECT_TRUE(record.isInProcessorBlock());
        record.leaveProcessorBlock();
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    AudioThreadRecord const& record = AudioThreadRecord::ofCallingThread();
    EXPECT_FALSE(AudioThreadMark::isCurrentThreadProcessing());
    EXPECT_FALSE(record.blockHolds(&lock));
    EXPECT_FALSE(record.isInProcessorBlock());
    stage.store(2);
    marking.join();
}

TEST(AudioThreadRecordConcurrency, EveryThreadGetsANumberOfItsOwn)
{
    constexpr int threads = 8;
    std::vector<std::uint64_t> numbers(threads, 0);
    std::vector<std::thread> workers;
    std::atomic<bool> go{false};
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            numbers[static_cast<size_t>(i)] = AudioThreadRecord::ofCallingThread().number();
        });
    go.store(true);
    for (auto& worker : workers)
        worker.join();
    numbers.push_back(AudioThreadRecord::ofCallingThread().number());
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), std::uint64_t(0)), 0);
    EXPECT_EQ(std::set<std::uint64_t>(numbers.begin(), numbers.end()).size(), numbers.size());
}

} // namespace
