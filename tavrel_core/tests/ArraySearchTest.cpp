// Under test: Array.
// Element equality, search, occurrence removal and membership removal of Tavrel::Array.

#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Tavrel::Array;
using TavrelTest::Binding;
using TavrelTest::ints;
using TavrelTest::join;
using TavrelTest::Prototype;
using TavrelTest::Text;
using TavrelTest::texts;

// Each pair is compared in both directions, so an equals() that looked only at the elements of the
// shorter side would fail on {1, 2} against {1, 2, 3}.
TEST(ArrayEquality, IntegerArrays)
{
    struct Case
    {
        std::vector<int> a;
        std::vector<int> b;
        bool equal;
    };
    Case const cases[] = {
        {{1, 2}, {1, 2}, true}, {{1, 2}, {2, 1}, false}, {{1, 2}, {1, 2, 3}, false},
        {{}, {1}, false},       {{1}, {}, false},        {{}, {}, true},
    };
    for (auto const& c : cases)
    {
        Array<int> a, b;
        for (int v : c.a)
            a.add(v);
        for (int v : c.b)
            b.add(v);
        EXPECT_EQ(a.equals(b), c.equal);
        EXPECT_EQ(b.equals(a), c.equal);
    }
    Array<int> none(0), sixteen;
    EXPECT_TRUE(none.equals(sixteen)) << "capacities play no part";
}

TEST(ArrayEquality, ElementsUnequalToThemselves)
{
    Array<Text> withNull = texts({"a", nullptr});
    Array<Text> same = texts({"a", nullptr});
    // Comparing the array with itself rules out a shortcut in equals() that returns true for the
    // same object without looking at the elements.
    EXPECT_FALSE(withNull.equals(withNull)) << "a null text equals nothing, so no array equals it";
    EXPECT_FALSE(withNull.equals(same));
    EXPECT_EQ(withNull.countOccurrences(Text()), 0);
    EXPECT_FALSE(withNull.removeFirstOccurence(Text()));
    EXPECT_FALSE(withNull.removeLastOccurence(Text()));
    EXPECT_FALSE(withNull.removeAllOccurences(Text()));
    EXPECT_EQ(withNull.size(), 2);
    // Since a null text is never found, addIfMissing() appends it both times and the size goes
    // from 2 to 4.
    EXPECT_TRUE(withNull.addIfMissing(Text()));
    EXPECT_TRUE(withNull.addIfMissing(Text()));
    EXPECT_EQ(withNull.size(), 4);

    Array<Text> empties = texts({""}), otherEmpties = texts({""});
    EXPECT_TRUE(empties.equals(otherEmpties)) << "an empty text with a buffer equals another";

    // NaN is unequal to itself, so a record holding one behaves like the null text: not even the
    // array's own element is counted.
    double const nan = std::numeric_limits<double>::quiet_NaN();
    Array<Prototype> records;
    records.add(Prototype{0.5, nan, 3});
    EXPECT_FALSE(records.equals(records));
    EXPECT_EQ(records.countOccurrences(records[0]), 0);
    // -0.0 and 0.0 have different bits but compare equal, so this fails if the elements are
    // compared as raw bytes.
    Array<Prototype> signedZero, positiveZero;
    signedZero.add(Prototype{-0.0, 1.0, 2});
    positiveZero.add(Prototype{0.0, 1.0, 2});
    EXPECT_TRUE(signedZero.equals(positiveZero));
    // The third member now differs, 2 against 3, which shows that it takes part in the comparison
    // too.
    positiveZero[0].c = 3;
    EXPECT_FALSE(signedZero.equals(positiveZero));
}

TEST(ArrayEquality, PointersCompareByAddress)
{
    int x = 1, y = 1;
    Array<int*> a, b;
    a.add(&x);
    a.add(nullptr);
    a.add(nullptr);
    b.add(&y);
    b.add(nullptr);
    b.add(nullptr);
    // Unlike null texts, null pointers equal each other, so both are counted.
    EXPECT_EQ(a.countOccurrences(nullptr), 2);
    EXPECT_FALSE(a.equals(b)) << "distinct objects, equal values";
    b.set(0, &x);
    EXPECT_TRUE(a.equals(b));
}

TEST(ArraySearch, CountAndAddIfMissing)
{
    Array<int> a = ints({7, 3, 7, 7});
    EXPECT_EQ(a.countOccurrences(7), 3);
    EXPECT_EQ(a.countOccurrences(4), 0);
    EXPECT_EQ(Array<int>().countOccurrences(0), 0);

    // The capacity of 2 is filled exactly, so the refused add of 2 would show up in getCapacity()
    // if room were made before the search.
    Array<int> b(2);
    b.add(1);
    b.add(2);
    EXPECT_FALSE(b.addIfMissing(2));
    EXPECT_EQ(join(b), "1 2");
    EXPECT_EQ(b.getCapacity(), 2);
    EXPECT_TRUE(b.addIfMissing(3));
    EXPECT_EQ(join(b), "1 2 3");
}

TEST(ArraySearch, OccurrenceRemoval)
{
    enum Which
    {
        First,
        Last,
        All
    };
    struct Case
    {
        std::vector<int> elements;
        Which which;
        int value;
        bool result;
        std::string expected;
    };
    // The 8 between the two 5s tells the removals apart: First leaves "8 5" and Last leaves "5 8".
    // The final row mixes single and adjacent matches, so skipping the element that moves into a
    // freed slot would leave a 5 behind.
    Case const cases[] = {
        {{5, 8, 5}, First, 5, true, "8 5"},
        {{5, 8, 5}, Last, 5, true, "5 8"},
        {{5, 8, 5}, All, 5, true, "8"},
        {{5, 8, 5}, First, 9, false, "5 8 5"},
        {{5, 8, 5}, Last, 9, false, "5 8 5"},
        {{5, 8, 5}, All, 9, false, "5 8 5"},
        {{5}, First, 5, true, ""},
        {{5}, Last, 5, true, ""},
        {{5}, All, 5, true, ""},
        {{5, 5, 5}, All, 5, true, ""},
        {{}, First, 1, false, ""},
        {{}, Last, 1, false, ""},
        {{}, All, 1, false, ""},
        {{1, 5, 2, 5, 5, 3}, All, 5, true, "1 2 3"},
    };
    for (auto const& c : cases)
    {
        Array<int> a;
        for (int v : c.elements)
            a.add(v);
        // Read before the removal, because removing elements must not shrink the storage, even
        // when the array ends up empty.
        std::int64_t const capacity = a.getCapacity();
        bool const result = c.which == First  ? a.removeFirstOccurence(c.value)
                            : c.which == Last ? a.removeLastOccurence(c.value)
                                              : a.removeAllOccurences(c.value);
        EXPECT_EQ(result, c.result) << "case " << join(a) << " / " << c.value;
        EXPECT_EQ(join(a), c.expected);
        EXPECT_EQ(a.getCapacity(), capacity);
    }
}

TEST(ArraySearch, RemovingAnElementOfTheArrayItself)
{
    // The argument refers to a slot that the removals move: all its equals still go.
    Array<int> a = ints({5, 1, 5, 2, 5});
    // Once the first 5 is gone, slot 0 can hold 1; a removal that read its argument again would
    // then look for 1 and leave the other 5s.
    EXPECT_TRUE(a.removeAllOccurences(a[0]));
    EXPECT_EQ(join(a), "1 2");

    Array<Text> t = texts({"x", "y", "x", "x"});
    EXPECT_TRUE(t.removeAllOccurences(t[0]));
    EXPECT_EQ(join(t), "y");
}

TEST(ArraySearch, EqualityOnOneMember)
{
    // Records equal by one member: a second binding of the same parameter counts as present.
    Array<Binding> bindings;
    EXPECT_TRUE(bindings.addIfMissing(Binding{0, 7, 20}));
    EXPECT_FALSE(bindings.addIfMissing(Binding{1, 7, 21}));
    // add() does not look for equals, so there are now two bindings with parameter 7, ending in 20
    // and 22. The one ending in 21 was refused.
    bindings.add(Binding{1, 7, 22});
    bindings.add(Binding{0, 8, 23});
    // Only the 7 matches here; the 9 and the 99 occur in no stored binding and must not matter.
    EXPECT_EQ(bindings.countOccurrences(Binding{9, 7, 99}), 2);
    EXPECT_TRUE(bindings.removeAllOccurences(Binding{2, 7, 0}));
    ASSERT_EQ(bindings.size(), 1);
    EXPECT_EQ(bindings[0].parameter, 8);
}

TEST(ArraySearch, RemovalReleasesTheReference)
{
    Text shared("s");
    Array<Text> a;
    a.add(shared);
    a.add(shared);
    a.add(shared);
    // The local text and the three elements make 4 references. Each removed element must give up
    // one, so the count drops to 3 and finally to 1, the local text alone.
    EXPECT_EQ(shared.references(), 4);
    EXPECT_TRUE(a.removeFirstOccurence(shared));
    EXPECT_EQ(shared.references(), 3);
    EXPECT_TRUE(a.removeAllOccurences(shared));
    EXPECT_EQ(shared.references(), 1);
}

//==================================================================================================
// Membership removal

namespace
{
// Records which values the membership methods hand to removeAllOccurences(), relying on them to
// call it virtually. The value is copied before the base method runs, because the argument may
// refer to a slot that the removal changes.
struct CountingRemovals : Array<int>
{
    std::vector<int> removeAllCalls;
    bool removeAllOccurences(int const& element) override
    {
        removeAllCalls.push_back(element);
        return Array<int>::removeAllOccurences(element);
    }
};
} // namespace

TEST(ArrayMembership, Table)
{
    struct Case
    {
        std::vector<int> elements;
        std::vector<int> other;
        bool retain;
        std::string expected;
        std::vector<int> calls; // removeAllOccurences arguments, in order
    };
    // retainAll() makes one call for each distinct value that has to go: with {1, 2, 3, 2, 1} and
    // {2}, the call for 1 removes both 1s, so only 3 follows. removeAll() makes one call for each
    // element of the other array, so {2, 2} gives two calls although the second finds nothing, and
    // an empty array still gets calls for 1 and 2.
    Case const cases[] = {
        {{1, 2, 3}, {}, false, "1 2 3", {}},
        {{1, 2, 3}, {}, true, "", {1, 2, 3}},
        {{1, 2, 3, 2, 1}, {2}, true, "2 2", {1, 3}},
        {{1, 2, 3, 2, 1}, {2}, false, "1 3 1", {2}},
        {{1, 2, 3}, {2, 2}, false, "1 3", {2, 2}},
        {{5, 1, 4, 1}, {1, 5}, true, "5 1 1", {4}},
        {{}, {1, 2}, false, "", {1, 2}},
        {{}, {1, 2}, true, "", {}},
        {{3, 3}, {3}, true, "3 3", {}},
    };
    for (auto const& c : cases)
    {
        CountingRemovals a;
        for (int v : c.elements)
            a.add(v);
        Array<int> other;
        for (int v : c.other)
            other.add(v);
        std::int64_t const capacity = a.getCapacity();
        if (c.retain)
            a.retainAll(other);
        else
            a.removeAll(other);
        EXPECT_EQ(join(a), c.expected) << (c.retain ? "retainAll " : "removeAll ") << join(other);
        EXPECT_EQ(a.removeAllCalls, c.calls) << (c.retain ? "retainAll " : "removeAll ") << join(other);
        EXPECT_EQ(a.getCapacity(), capacity);
    }
}

TEST(ArrayMembership, NullTextsTerminate)
{
    // A null text in the other array matches nothing.
    Array<Text> a = texts({"a", "b"});
    a.removeAll(texts({nullptr, "b"}));
    EXPECT_EQ(join(a), "a");

    // A null text in this array has no equal anywhere: retainAll removes it and ends.
    Array<Text> b = texts({nullptr, "a", nullptr, "b"});
    // removeAllOccurences() cannot remove a null text, so a retainAll() that relied on it alone
    // would meet the same element again and again.
    b.retainAll(texts({"a", "b", nullptr}));
    EXPECT_EQ(join(b), "a b");

    Array<Text> c = texts({nullptr, nullptr});
    c.retainAll(Array<Text>());
    EXPECT_EQ(c.size(), 0);

    Array<Text> d = texts({nullptr, "x"});
    // The opposite outcome to retainAll(): the null text stays, because nothing in the other array
    // equals it.
    d.removeAll(texts({nullptr, nullptr}));
    EXPECT_EQ(join(d), "<null> x");

    double const nan = std::numeric_limits<double>::quiet_NaN();
    Array<Prototype> records;
    records.add(Prototype{nan, 0.0, 0});
    records.add(Prototype{1.0, 2.0, 3});
    Array<Prototype> keep;
    keep.add(Prototype{1.0, 2.0, 3});
    keep.add(Prototype{nan, 0.0, 0});
    // Both arrays hold the NaN record, yet it is dropped because it matches nothing. The order in
    // keep is reversed, so matching by position would fail as well.
    records.retainAll(keep);
    // An ASSERT, since it ends the test before records[0] is read from an array that might be
    // empty.
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].c, 3);
}

TEST(ArrayMembership, StringsKeepTheirOrderAndReferences)
{
    Array<Text> a = texts({"e", "d", "c", "b", "a"});
    Array<Text> other = texts({"a", "c", "e"});
    // The result follows the order of a, "e c a", and not that of the other array, "a c e".
    a.retainAll(other);
    EXPECT_EQ(join(a), "e c a");
    // A count of 1 means that shifting the kept texts into freed slots left no extra reference
    // behind.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].references(), 1);
}
