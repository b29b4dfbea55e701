// Tavrel::PointersArray: gap-aware moves, resize and the sized construction.

#include "tavrel_core/containers/PointersArray.h"
#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using Tavrel::PointersArray;
using TavrelTest::Tracked;

namespace
{

/** A row of places written as letters, "." for a null place: "AB.CD". */
struct Row
{
    std::map<char, Tracked*> objects;
    PointersArray<Tracked> array;

    explicit Row(std::string const& places)
    {
        for (char c : places)
        {
            if (c == '.')
                array.add(nullptr);
            else
            {
                objects[c] = new Tracked(c);
                array.add(objects[c]);
            }
        }
    }

    ~Row()
    {
        for (auto& o : objects)
            delete o.second;
        Tracked::deleted().clear();
    }

    std::string str() const
    {
        std::string out;
        for (int i = 0; i < array.size(); ++i)
            out += array[i] == nullptr ? '.' : static_cast<char>(array[i]->id);
        return out;
    }
};

} // namespace

TEST(PointersArrayMove, ShiftsTheElementsBetweenOrFillsTheNearestGap)
{
    struct Case
    {
        char const* before;
        int from;
        int to;
        bool useGaps;
        char const* after;
    };
    Case const cases[] = {
        // moves forwards and backwards, with and without gaps
        {"AB.CD", 0, 4, true, ".BCDA"},
        {"AB.CD", 0, 4, false, "B.CDA"},
        {"A.BCD", 4, 0, true, "DABC."},
        {"AB.D", 0, 2, true, ".BAD"},
        {"ABCD", 3, 1, true, "ADBC"},
        {".ABC", 3, 1, true, ".CAB"},
        {"AB.CD", 4, 0, true, "DABC."}, // the gap lies between: only A and B shift into it
        // same index, either flag
        {"AB.CD", 2, 2, true, "AB.CD"},
        {"AB.CD", 1, 1, false, "AB.CD"},
        // an empty destination simply receives the pointer
        {"A.BC", 3, 1, true, "ACB."},
        {"AB..", 0, 3, true, ".B.A"},
        // no gap between destination and source (source excluded): same as the rotation
        {"ABCD.", 0, 3, true, "BCDA."},
        {"ABCD.", 0, 3, false, "BCDA."},
        {"ABCDE", 0, 4, false, "BCDEA"},
        // several gaps: only the one nearest to the destination is filled
        {"A.B.CD", 5, 0, true, "DAB.C."},
        {"AB.C.D", 0, 5, true, ".B.CDA"},
        // moving a null place keeps the number of null places
        {"A.B.C", 3, 0, true, ".AB.C"},
        {"A..BC", 1, 4, true, "A.BC."},
    };
    for (auto const& c : cases)
    {
        Row row(c.before);
        row.array.move(c.from, c.to, c.useGaps);
        EXPECT_EQ(row.str(), c.after) << c.before << " move(" << c.from << ", " << c.to << ", " << c.useGaps << ")";
        EXPECT_EQ(row.array.size(), static_cast<int>(std::string(c.before).size()));
    }
}

TEST(PointersArrayMove, TwoArgumentMoveIsTheRotation)
{
    Row row("ABCDE");
    row.array.move(0, 4);
    EXPECT_EQ(row.str(), "BCDEA");
    row.array.move(4, 0);
    EXPECT_EQ(row.str(), "ABCDE");
}

TEST(PointersArraySizedConstruction, EighteenNullPlaces)
{
    PointersArray<Tracked> slots(18);
    EXPECT_EQ(slots.size(), 18);
    EXPECT_EQ(slots.getCapacity(), 18);
    EXPECT_EQ(slots.countOccurrences(nullptr), 18);

    PointersArray<Tracked> none;
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.getCapacity(), 16);
}

TEST(PointersArrayResize, Table)
{
    struct Case
    {
        int constructedWith; // -1: default construction
        int resizeTo;
        int count;
        std::int64_t capacity;
    };
    Case const cases[] = {
        {-1, 16, 16, 16}, {-1, 17, 17, 26}, {-1, 0, 0, 16}, {18, 20, 20, 31},
        {18, 18, 18, 18}, {18, 3, 3, 18},   {0, 1, 1, 2},
    };
    for (auto const& c : cases)
    {
        PointersArray<Tracked> a =
            c.constructedWith < 0 ? PointersArray<Tracked>() : PointersArray<Tracked>(c.constructedWith);
        a.resize(c.resizeTo);
        EXPECT_EQ(a.size(), c.count);
        EXPECT_EQ(a.getCapacity(), c.capacity);
        EXPECT_EQ(a.countOccurrences(nullptr), c.count) << "new places are null";
    }
}

TEST(PointersArrayResize, GrowingAfterRemovalsNeverRevivesAPointer)
{
    Row row("ABCD");
    row.array.remove(0); // slot 3 keeps the bytes of D
    row.array.resize(2); // drops C and D from the array
    row.array.resize(4);
    EXPECT_EQ(row.str(), "BC..");
    row.array.removeFrom(1);
    row.array.removeFrom(3); // the inherited raise gives null places too
    EXPECT_EQ(row.str(), "B..");
}

TEST(PointersArray, NothingTouchesThePointees)
{
    Tracked::deleted().clear();
    {
        Row row("ABC");
        row.array.remove(1);
        row.array.clear();
        EXPECT_TRUE(Tracked::deleted().empty());
        row.array.add(row.objects['A']);
        PointersArray<Tracked> copy(row.array);
        EXPECT_EQ(copy[0], row.objects['A']);
    }
}
