// Under test: AudioThreadRecord and AudioThreadMark.
// The calling thread's record: process marks and processor blocks counted apart, each nesting to
// its outermost scope; the locks its blocks hold found while held; a number that names it.

#include "tavrel_audio/host/AudioThreadMark.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

using Tavrel::AudioThreadMark;
using Tavrel::AudioThreadRecord;

// Exercises the record that belongs to the thread running the tests, which all of them share when
// run in one process. Each test therefore has to end its marks, blocks and locks before it
// returns, or the next one would start from a count that is not zero. Marks and locks end with
// their C++ scope, whereas processor blocks are entered and left by explicit, paired calls.
TEST(AudioThreadRecord, ProcessingLastsUntilTheOutermostMarkEnds)
{
    AudioThreadRecord const& record = AudioThreadRecord::ofCallingThread();
    ASSERT_FALSE(AudioThreadMark::isCurrentThreadProcessing());
    for (int depth : {1, 2, 5})
    {
        SCOPED_TRACE(depth);
        // Owning pointers let the marks end one at a time, newest first, which a plain scope could
        // not do for a depth chosen at run time.
        std::vector<std::unique_ptr<AudioThreadMark>> marks;
        for (int i = 0; i < depth; ++i)
        {
            marks.push_back(std::make_unique<AudioThreadMark>());
            EXPECT_TRUE(AudioThreadMark::isCurrentThreadProcessing());
            EXPECT_TRUE(record.isProcessing());
        }
        // Stops with one mark left, the outermost, because processing must still be reported at
        // that point.
        while (marks.size() > 1)
        {
            marks.pop_back();
            EXPECT_TRUE(AudioThreadMark::isCurrentThreadProcessing()) << "with " << marks.size() << " left";
        }
        marks.clear();
        EXPECT_FALSE(AudioThreadMark::isCurrentThreadProcessing());
        EXPECT_FALSE(record.isProcessing());
    }
}

TEST(AudioThreadRecord, ProcessorBlocksAndProcessMarksAreCountedApart)
{
    AudioThreadRecord& record = AudioThreadRecord::ofCallingThread();
    {
        // This mark has its own scope so that it is gone before the processor block below is
        // entered; otherwise isProcessing() would be true there.
        AudioThreadMark const processing;
        EXPECT_FALSE(record.isInProcessorBlock()) << "a process call before any processor's block";
    }
    record.enterProcessorBlock();
    EXPECT_TRUE(record.isInProcessorBlock());
    EXPECT_FALSE(record.isProcessing()) << "a processor rendered outside a process call";
    // The depth runs 1, 2, 1, 0, so the first leave must not end the outer block.
    record.enterProcessorBlock(); // a composite's part
    record.leaveProcessorBlock();
    EXPECT_TRUE(record.isInProcessorBlock());
    record.leaveProcessorBlock();
    EXPECT_FALSE(record.isInProcessorBlock());
}

TEST(AudioThreadRecord, BlockLocksAreFoundWhileHeldAndForgottenWhenReleased)
{
    // Locks are told apart by address alone, so plain integers can stand for them and nothing is
    // really locked.
    int outerLock = 0;
    int innerLock = 0;
    int otherLock = 0;
    AudioThreadRecord const& record = AudioThreadRecord::ofCallingThread();
    struct Expected
    {
        bool outer, inner, other;
    };
    auto check = [&](Expected e, char const* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(record.blockHolds(&outerLock), e.outer);
        EXPECT_EQ(record.blockHolds(&innerLock), e.inner);
        EXPECT_EQ(record.blockHolds(&otherLock), e.other);
        // Null must not match, even while free places in the record might hold no lock.
        EXPECT_FALSE(record.blockHolds(nullptr));
    };
    check({false, false, false}, "before any");
    {
        AudioThreadRecord::BlockLock const outer(&outerLock);
        check({true, false, false}, "outer held");
        {
            AudioThreadRecord::BlockLock const inner(&innerLock);
            check({true, true, false}, "both held");
        }
        check({true, false, false}, "inner released");
    }
    check({false, false, false}, "both released");
}

TEST(AudioThreadRecord, ThreadNumberIsStableNonZeroAndBelowTheMarkerBits)
{
    AudioThreadRecord& record = AudioThreadRecord::ofCallingThread();
    std::uint64_t const number = record.number();
    EXPECT_NE(number, 0u);
    // The number must fit below bit 62, leaving the top two bits of the 64-bit word clear for
    // markers.
    EXPECT_LT(number, std::uint64_t(1) << 62);
    EXPECT_EQ(record.number(), number);
    EXPECT_EQ(AudioThreadRecord::ofCallingThread().number(), number);
    // One thread gets the same object on every call, so a reference taken once stays usable on
    // that thread.
    EXPECT_EQ(&AudioThreadRecord::ofCallingThread(), &record);
}

} // namespace
