// Tavrel::CircularBuffer: a window of the most recent values, newest at the end.

#include "tavrel_core/containers/CircularBuffer.h"

#include <gtest/gtest.h>

#include <vector>

using Tavrel::CircularBuffer;

namespace
{
// Compares the whole contents of a buffer, oldest value first, with literal vectors after
// construction, single writes, block writes and copies. The helper reads `length` values onward
// from `data`, so the tests rely on the window lying in one straight run, with no wrapped start
// index to undo. Each test builds its own buffers, so they can run in any order.
std::vector<double> window(CircularBuffer<double> const& buffer)
{
    return std::vector<double>(buffer.data, buffer.data + buffer.length);
}
} // namespace

TEST(CircularBuffer, StartsZeroed)
{
    CircularBuffer<double> buffer(4);
    EXPECT_EQ(buffer.length, 4);
    EXPECT_EQ(window(buffer), (std::vector<double>{0, 0, 0, 0}));

    CircularBuffer<double> none(0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.length, 0);
    // Both forms of write have to return before they touch `data`, which is null here.
    none.write(1.0);
    double const values[] = {1.0, 2.0};
    none.write(values, 2);
    EXPECT_EQ(none.data, nullptr) << "writing into an empty window does nothing";
}

TEST(CircularBuffer, WritesTable)
{
    struct Case
    {
        std::vector<double> singles;
        std::vector<double> block;
        std::vector<double> expected;
    };
    // Singles go in before the block. In the second row the singles leave 0, 1, 2, 3, and the
    // block 7, 8 then pushes out 0 and 1.
    Case const cases[] = {
        {{1, 2, 3}, {}, {0, 1, 2, 3}},
        {{1, 2, 3}, {7, 8}, {2, 3, 7, 8}},
        {{1, 2, 3}, {5, 6, 7, 8}, {5, 6, 7, 8}}, // a block of exactly the length replaces it
        {{1, 2, 3, 4, 5}, {}, {2, 3, 4, 5}},     // the oldest values drop out
        {{1}, {9, 8, 7, 6, 5, 4}, {7, 6, 5, 4}}, // a longer block leaves its newest values
        {{1, 2}, {}, {0, 0, 1, 2}},
    };
    for (auto const& c : cases)
    {
        CircularBuffer<double> buffer(4);
        for (double v : c.singles)
            buffer.write(v);
        if (!c.block.empty())
            buffer.write(c.block.data(), static_cast<int>(c.block.size()));
        EXPECT_EQ(window(buffer), c.expected);
    }
}

TEST(CircularBuffer, CopiesAreIndependent)
{
    CircularBuffer<double> a(3);
    a.write(1.0);
    CircularBuffer<double> b(a);
    b.write(2.0);
    EXPECT_EQ(window(a), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(window(b), (std::vector<double>{0, 1, 2}));
    // Starts with another length, so the assignment has to take over the size as well as the
    // values.
    CircularBuffer<double> c(5);
    c = b;
    EXPECT_EQ(c.length, 3);
    EXPECT_EQ(window(c), (std::vector<double>{0, 1, 2}));
}
