// Under test: ConcurrentObject.

#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <gtest/gtest.h>

#include <array>

namespace
{

using Tavrel::ConcurrentObject;

TEST(LatestValue, InitialValueIsInUse)
{
    ConcurrentObject<int> exchange(7);
    EXPECT_EQ(exchange.get(), 7);
    EXPECT_FALSE(exchange.hasPending());
    EXPECT_EQ(exchange.getLatestPublished(), 7);
    // Replaces the value in use directly; no reader step is needed before get returns it.
    exchange.initialize(9);
    EXPECT_EQ(exchange.get(), 9);
}

TEST(LatestValue, ThreePublicationsOneReadDeliversTheThird)
{
    ConcurrentObject<int> exchange(0);
    // Unread publications do not queue up: each newer one replaces the last, so a single update
    // goes straight to 3.
    exchange.publish(1);
    exchange.publish(2);
    exchange.publish(3);
    EXPECT_TRUE(exchange.hasPending());
    EXPECT_EQ(exchange.getLatestPublished(), 3);
    EXPECT_TRUE(exchange.update());
    EXPECT_EQ(exchange.get(), 3);
    EXPECT_FALSE(exchange.hasPending());

    // Nothing published: no change reported, the value in use stays.
    EXPECT_FALSE(exchange.update());
    EXPECT_EQ(exchange.get(), 3);
}

TEST(LatestValue, AlternatingPublicationsAndReads)
{
    ConcurrentObject<int> exchange(0);
    for (int i = 1; i <= 20; ++i)
    {
        exchange.publish(i);
        // In round 5, get still returns 4 after 5 is published; only update moves the reader on.
        EXPECT_EQ(exchange.get(), i - 1) << "a publication is not seen before the reader step";
        EXPECT_TRUE(exchange.update());
        EXPECT_EQ(exchange.get(), i);
        EXPECT_FALSE(exchange.update());
    }
}

TEST(LatestValue, PublishingNeverWritesTheCellInUse)
{
    ConcurrentObject<int> exchange(0);
    exchange.publish(1);
    exchange.update();
    // The address of the cell in use stays valid for the whole loop, because no update runs there
    // and only the reader step changes which cell is in use.
    int const* inUse = &exchange.get();
    for (int i = 2; i < 10; ++i)
    {
        exchange.publish(i);
        EXPECT_EQ(*inUse, 1) << "publication " << i << " overwrote the value in use";
        // The cell offered to the writer must never be the one the reader holds, or filling it in
        // place would change a value being read.
        EXPECT_NE(&exchange.getSpare(), inUse);
    }
    EXPECT_TRUE(exchange.update());
    EXPECT_EQ(exchange.get(), 9);
}

TEST(LatestValue, SpareCellCanBeBuiltInPlace)
{
    ConcurrentObject<std::array<int, 4>> exchange(std::array<int, 4>{{0, 0, 0, 0}});
    // Writing through this reference stays invisible to the reader until publishSpare is called.
    auto& spare = exchange.getSpare();
    spare = {{1, 2, 3, 4}};
    exchange.publishSpare();
    EXPECT_TRUE(exchange.update());
    EXPECT_EQ(exchange.get()[3], 4);
}

TEST(LatestValue, CatchUpOnTheReaderThread)
{
    ConcurrentObject<int> exchange(0);
    exchange.publish(1);
    // This call performs a reader step itself, so it belongs on the reader's thread. The value in
    // use moves from 0 to 1 while 2 is left pending for the next update.
    exchange.publishWithCatchUp(2); // takes 1, then publishes 2
    EXPECT_EQ(exchange.get(), 1);
    EXPECT_TRUE(exchange.update());
    EXPECT_EQ(exchange.get(), 2);
    EXPECT_EQ(exchange.getLatestPublished(), 2);
}

} // namespace
