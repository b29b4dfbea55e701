// Storage, lifecycle, single-element and bulk insertion, range removal and rotation of Tavrel::Array.

#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using Tavrel::Array;
using TavrelTest::Counted;
using TavrelTest::ints;
using TavrelTest::join;
using TavrelTest::slotIsZero;
using TavrelTest::Text;
using TavrelTest::texts;

namespace
{

// Checks for leaks and double destruction around each test. The number of living objects is
// compared with its value at the start, which works although the tests reset the statistics in
// between, because resetStats() must leave alive() as it is.
class CountedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Counted::resetStats();
        aliveAtStart = Counted::alive();
    }
    void TearDown() override
    {
        // Runs after the test body has returned, so the arrays and Counted objects local to the
        // body are already destroyed and must have brought the number back.
        EXPECT_EQ(Counted::alive(), aliveAtStart) << "every Counted must be destroyed exactly once";
    }
    int aliveAtStart = 0;
};

// Reads the payloads out as plain ints, so contents can be compared without copying a Counted and
// disturbing the statistics.
std::vector<int> values(Array<Counted> const& a)
{
    std::vector<int> out;
    for (int i = 0; i < a.size(); ++i)
        out.push_back(a[i].get());
    return out;
}

// Each item passes through a temporary that is copied into the array, so building one changes the
// statistics. Tests that check counts reset them after calling this.
Array<Counted> counted(std::initializer_list<int> items, int capacity = 16)
{
    Array<Counted> out(capacity);
    for (int v : items)
        out.add(Counted(v));
    return out;
}

} // namespace

//==================================================================================================
// Storage and lifecycle

TEST(ArrayStorage, DefaultArrayHasSixteenZeroSlots)
{
    Array<int> a;
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.getCapacity(), 16);
    // Looks at the raw slots behind the count of 0: the block is zeroed when it is allocated,
    // before any element exists.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a.getData()[i], 0);

    // Capacity 0 means no block at all, so the data pointer is null.
    Array<int> none(0);
    EXPECT_EQ(none.getCapacity(), 0);
    EXPECT_EQ(none.getData(), nullptr);

    Array<Text> six(6);
    EXPECT_EQ(six.getCapacity(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(slotIsZero(six.getData() + i));
}

TEST(ArrayStorage, AppendingGrowsByTheRule)
{
    // (capacity before the first append, element number at which the capacity changes, new capacity)
    struct Case
    {
        int initialCapacity;
        std::vector<std::pair<int, int>> steps;
    };
    // A full array grows to needed * 3 / 2 + 1 in integer arithmetic. Element 17 gives 51 / 2 + 1
    // = 26, element 27 gives 81 / 2 + 1 = 41, and from capacity 0 the first element gives 3 / 2 +
    // 1 = 2.
    Case const cases[] = {
        {16, {{17, 26}, {27, 41}, {42, 64}, {65, 98}, {99, 149}, {150, 226}}},
        {0, {{1, 2}, {3, 5}, {6, 10}, {11, 17}, {18, 28}, {29, 44}, {45, 68}, {69, 104}}},
    };
    for (auto const& c : cases)
    {
        Array<int> a(c.initialCapacity);
        std::int64_t expected = c.initialCapacity;
        std::size_t next = 0;
        int const last = c.steps.back().first;
        for (int n = 1; n <= last; ++n)
        {
            a.add(n);
            // The steps are listed in ascending order, so one cursor is enough. The expected
            // capacity stays the same until the next listed element number is reached.
            if (next < c.steps.size() && c.steps[next].first == n)
                expected = c.steps[next++].second;
            ASSERT_EQ(a.getCapacity(), expected) << "initial " << c.initialCapacity << ", element " << n;
        }
        for (int n = 0; n < a.size(); ++n)
            ASSERT_EQ(a[n], n + 1);
    }

    // clear() releases the block; the next appends grow from capacity 0.
    Array<int> cleared;
    // Twenty elements push the capacity from 16 to 26, so the 2 expected at the end cannot come
    // from a block that was kept.
    for (int n = 0; n < 20; ++n)
        cleared.add(n);
    cleared.clear();
    cleared.add(1);
    EXPECT_EQ(cleared.getCapacity(), 2);
}

TEST(ArrayStorage, EnsureCapacity)
{
    struct Case
    {
        int needed;
        std::int64_t capacity;
    };
    // Zero and negative requests allocate nothing. The others follow the growth rule: 2 gives 6 /
    // 2 + 1 = 4, and 100 gives 300 / 2 + 1 = 151.
    Case const fromEmpty[] = {{0, 0}, {-5, 0}, {1, 2}, {2, 4}, {3, 5}, {4, 7}, {17, 26}, {100, 151}};
    for (auto const& c : fromEmpty)
    {
        Array<int> a(0);
        a.ensureCapacity(c.needed);
        EXPECT_EQ(a.getCapacity(), c.capacity) << "needed " << c.needed;
    }

    Array<int> a;
    for (int i = 0; i < 16; ++i)
        a.add(i * 7);
    // A request that the present block already satisfies changes nothing; 16 is the largest of
    // these.
    for (int needed : {0, -1, 5, 16})
    {
        a.ensureCapacity(needed);
        EXPECT_EQ(a.getCapacity(), 16);
    }
    // One more than the capacity forces growth to 17 * 3 / 2 + 1 = 26. The 16 old values must
    // survive the move and the ten added slots must be zero.
    a.ensureCapacity(17);
    EXPECT_EQ(a.getCapacity(), 26);
    ASSERT_EQ(a.size(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a[i], i * 7);
    for (int i = 16; i < 26; ++i)
        EXPECT_EQ(a.getData()[i], 0) << "added slot " << i;
}

TEST(ArrayStorage, GrowthBeyondThe32BitRuleIsRefused)
{
    // needed × 3 no longer fits in 32 bits: the array must not wrap around to a small block.
    Array<int> a;
    a.add(42);
    // 715827883 * 3 is 2147483649, two more than the largest 32-bit int. The exception has to come
    // before anything is changed, so capacity, count and content are checked afterwards.
    EXPECT_THROW(a.ensureCapacity(715827883), std::length_error);
    EXPECT_EQ(a.getCapacity(), 16);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a[0], 42);
}

TEST_F(CountedTest, CopyConstructionKeepsCountAndCapacity)
{
    Array<Counted> a(26);
    for (int v : {1, 2, 3})
        a.add(Counted(v));
    Counted::resetStats();
    {
        // The copy takes over the capacity of 26 although three elements would fit in less. Each
        // element is copy-constructed once, straight into its slot, hence no assignments.
        Array<Counted> copy(a);
        EXPECT_EQ(copy.size(), 3);
        EXPECT_EQ(copy.getCapacity(), 26);
        EXPECT_EQ(values(copy), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(Counted::stats().copies, 3);
        EXPECT_EQ(Counted::stats().assignments, 0);
        *copy[0].value = 99; // independent
        // Writing through the payload pointer of the copy must not show in the source, which
        // proves that each element owns its payload.
        EXPECT_EQ(a[0].get(), 1);
    }
    // The copy has gone out of scope, which destroys its three elements and none of the source's.
    EXPECT_EQ(Counted::stats().destructions, 3);
    Counted::resetStats();
    a.clear();
    Counted::resetStats();

    // Copying an array without a block must not allocate one either.
    Array<Counted> empty(0);
    Array<Counted> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.getCapacity(), 0);
    EXPECT_EQ(emptyCopy.getData(), nullptr);
}

TEST(ArrayStorage, BuiltInArrayConstruction)
{
    char const* names[21] = {"1/1",   "1/2",   "1/2D", "1/2T",  "1/4",   "1/4D",  "1/4T",
                             "1/8",   "1/8D",  "1/8T", "1/16",  "1/16D", "1/16T", "1/32",
                             "1/32D", "1/32T", "1/64", "1/64D", "1/64T", "2/1",   "4/1"};
    Text labels[21];
    for (int i = 0; i < 21; ++i)
        labels[i] = Text(names[i]);
    // The element count comes from the type of the built-in array, and the capacity is exactly
    // that count, with no spare slots.
    Array<Text> a(labels);
    EXPECT_EQ(a.size(), 21);
    EXPECT_EQ(a.getCapacity(), 21);
    for (int i = 0; i < 21; ++i)
    {
        EXPECT_TRUE(a[i].sharesBufferWith(labels[i]));
        // One reference belongs to the label and one to the array's element: the text buffer is
        // shared, not duplicated.
        EXPECT_EQ(labels[i].references(), 2);
    }
    // The array is full at 21, so the 22nd element makes it grow to 22 * 3 / 2 + 1 = 34.
    a.add(Text("8/1"));
    EXPECT_EQ(a.getCapacity(), 34);

    Array<int> three({4, 5, 6});
    EXPECT_EQ(three.getCapacity(), 3);
    EXPECT_EQ(join(three), "4 5 6");
}

TEST_F(CountedTest, AssignmentReusesTheBlock)
{
    Array<Counted> target = counted({1, 2, 3});
    Array<Counted> twenty(0);
    for (int i = 0; i < 20; ++i)
        twenty.add(Counted(100 + i));
    Array<Counted> two = counted({7, 8});
    Counted::resetStats();

    // The three old elements are destroyed, then the 20 new ones are copied in. The capacity
    // follows the growth rule for 20 elements, 60 / 2 + 1 = 31, and not the source's own capacity
    // of 28.
    target = twenty;
    EXPECT_EQ(Counted::stats().destructions, 3);
    EXPECT_EQ(Counted::stats().copies, 20);
    EXPECT_EQ(Counted::stats().assignments, 0) << "elements are copy-constructed into cleared slots";
    EXPECT_EQ(target.getCapacity(), 31);
    EXPECT_EQ(target.size(), 20);
    EXPECT_EQ(target[19].get(), 119);

    // A shorter source fits into the present block, so the capacity stays at 31.
    target = two;
    EXPECT_EQ(target.getCapacity(), 31);
    EXPECT_EQ(values(target), (std::vector<int>{7, 8}));

    Counted::resetStats();
    Counted* before = target.getData();
    // Self-assignment has to be recognised before the target is cleared. Otherwise the elements
    // would be destroyed first and there would be nothing left to copy.
    target = static_cast<Array<Counted> const&>(target);
    EXPECT_EQ(target.getData(), before);
    EXPECT_EQ(Counted::stats().copies + Counted::stats().destructions + Counted::stats().assignments, 0);
    EXPECT_EQ(values(target), (std::vector<int>{7, 8}));
    Counted::resetStats();
    target.clear();
    twenty.clear();
    two.clear();
    Counted::resetStats();
}

TEST(ArrayStorage, ClearReleasesTheBlockAndTheReferences)
{
    Text shared("x");
    Array<Text> a;
    for (int i = 0; i < 4; ++i)
        a.add(shared);
    // Four references are held by the array and one by the local variable. After clear() just the
    // local one may remain.
    EXPECT_EQ(shared.references(), 5);
    a.clear();
    EXPECT_EQ(shared.references(), 1);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.getCapacity(), 0);
    EXPECT_EQ(a.getData(), nullptr);

    Array<int> empty;
    // Even without elements, a default array owns a block of 16 slots, and clear() gives it back.
    empty.clear();
    EXPECT_EQ(empty.getCapacity(), 0);
    EXPECT_EQ(empty.getData(), nullptr);
}

TEST(ArrayStorage, ZeroFillLeavesCountAndCapacity)
{
    Text shared("s");
    Array<Text> a;
    for (int i = 0; i < 5; ++i)
        a.add(shared);
    // The elements are released and their slots zeroed, but they still count as elements. The
    // array then holds five null texts, and the local variable keeps the one remaining reference.
    a.zeroFill();
    EXPECT_EQ(a.size(), 5);
    EXPECT_EQ(a.getCapacity(), 16);
    EXPECT_EQ(shared.references(), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(a[i].isNull());

    Array<int> b = ints({1, 2, 3, 4});
    b.zeroFill();
    EXPECT_EQ(join(b), "0 0 0 0");
    EXPECT_EQ(b.getCapacity(), 16);
}

TEST_F(CountedTest, ClearAndEnsureCapacity)
{
    struct Case
    {
        int needed;
        std::int64_t capacity;
    };
    // Two paths: 40 exceeds the default 16 and gives 40 * 3 / 2 + 1 = 61, while 8 fits, so the
    // capacity stays at 16.
    for (Case const c : {Case{40, 61}, Case{8, 16}})
    {
        Array<Counted> a;
        for (int i = 0; i < 10; ++i)
            a.add(Counted(i));
        Counted::resetStats();
        a.clearAndEnsureCapacity(c.needed);
        EXPECT_EQ(Counted::stats().destructions, 10);
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(a.getCapacity(), c.capacity);
        // The count is already 0, so the raw slots are inspected. They must be zero both after
        // growing and when the capacity was kept.
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(slotIsZero(a.getData() + i));
        Counted::resetStats();
    }
}

TEST_F(CountedTest, DestroyObjectAndRange)
{
    Array<Counted> a = counted({0, 1, 2, 3, 4, 5});
    Counted::resetStats();
    // The end index is exclusive, so 3 to 3 is empty, and an end before the start is treated as
    // empty too.
    a.destroyObjectRange(3, 3);
    a.destroyObjectRange(5, 2);
    EXPECT_EQ(Counted::stats().destructions, 0);

    // Destroys the element in place and zeroes its slot. The count stays at 6, so the slot remains
    // an element that will be destroyed again with the others.
    a.destroyObject(2);
    EXPECT_EQ(Counted::stats().destructions, 1);
    EXPECT_EQ(a.size(), 6);
    EXPECT_TRUE(slotIsZero(a.getData() + 2));
    // The zero-filled slot is an empty Counted (null payload): destroying it again is harmless.
    Counted::resetStats();
    a.clear();
    EXPECT_EQ(Counted::stats().destructions, 6);
    Counted::resetStats();
}

TEST_F(CountedTest, PointerArraysNeverDeleteThePointees)
{
    // The pointees are locals of the test. If remove(), clear() or the array's destructor deleted
    // them, they would be destroyed a second time at the end of the test.
    Counted one(1), two(2);
    {
        Array<Counted*> pointers;
        pointers.add(&one);
        pointers.add(&two);
        pointers.add(nullptr);
        pointers.remove(0);
        pointers.clear();
        pointers.add(&one);
    }
    EXPECT_EQ(Counted::stats().destructions, 0);
    EXPECT_EQ(one.get(), 1);
}

namespace
{
struct Derived : Array<Counted>
{
    explicit Derived(bool& flag) : destroyed(flag) {}
    ~Derived() override { destroyed = size() == 3; } // runs before the base destroys the elements
    // A reference to a variable of the test, so the result can still be read after the object has
    // been deleted.
    bool& destroyed;
};
} // namespace

TEST_F(CountedTest, DeletionThroughTheBaseRunsTheDerivedDestructorFirst)
{
    bool derivedSawElements = false;
    // Held through a base pointer: the delete below reaches ~Derived() because the destructor is
    // virtual, and the base part then destroys the three elements.
    Array<Counted>* owned = new Derived(derivedSawElements);
    for (int i = 0; i < 3; ++i)
        owned->add(Counted(i));
    Counted::resetStats();
    delete owned;
    EXPECT_TRUE(derivedSawElements);
    EXPECT_EQ(Counted::stats().destructions, 3);
    Counted::resetStats();
}

TEST(HeapBlock, Reallocation)
{
    Tavrel::HeapBlock<int> block(8);
    ASSERT_NE(block.data, nullptr);
    for (int i = 0; i < 8; ++i)
        block.data[i] = i + 1;

    int* before = block.data;
    block.reallocate(8);
    EXPECT_EQ(block.data, before) << "reallocating to the same capacity changes nothing";

    // Growing keeps the eight old values and zeroes the four new slots, so callers can rely on
    // spare slots being zero.
    block.reallocate(12);
    EXPECT_EQ(block.capacity, 12);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(block.data[i], i + 1);
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(block.data[i], 0);

    // Shrinking keeps the values that still fit, here the first three.
    block.reallocate(3);
    EXPECT_EQ(block.capacity, 3);
    EXPECT_EQ(block.data[2], 3);

    // Capacity 0 releases the block and leaves a null pointer, and the next call has to be able to
    // start again from there.
    block.reallocate(0);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.capacity, 0);

    block.reallocate(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block.data[i], 0);

    // The 9 marks the old content. allocate() must drop it and return zeroed slots, whereas
    // reallocate() would have carried it over.
    block.data[0] = 9;
    block.allocate(6);
    EXPECT_EQ(block.capacity, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(block.data[i], 0) << "allocate() keeps nothing of the old contents";

    Tavrel::HeapBlock<char> empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.capacity, 0);
}

TEST(ArrayStorage, OnlyRelocatableTypesQualify)
{
    // The array moves its elements byte by byte when it grows or closes a gap, so an element type
    // must tolerate a change of address without its copy constructor running. All of these checks
    // happen at compile time.
    static_assert(Tavrel::IsRelocatable<int>::value);
    static_assert(Tavrel::IsRelocatable<Counted*>::value);
    static_assert(Tavrel::IsRelocatable<TavrelTest::Prototype>::value);
    static_assert(Tavrel::IsRelocatable<Counted>::value);
    static_assert(Tavrel::IsRelocatable<Array<Text>>::value);
    static_assert(!Tavrel::IsRelocatable<std::string>::value, "std::string may point into itself");
    static_assert(!Tavrel::IsRelocatable<std::vector<int>>::value);
    // Being plain is a separate question from being relocatable: Text is not plain, because
    // copying or destroying one has to update its reference count.
    static_assert(Tavrel::IsPlainElement<TavrelTest::Prototype>::value);
    static_assert(!Tavrel::IsPlainElement<Text>::value);
    SUCCEED();
}

//==================================================================================================
// Single-element insertion, replacement and removal

TEST(ArrayInsert, PositionsAndGrowth)
{
    Array<int> a = ints({1, 2});
    // An index equal to the count is valid and appends.
    a.insert(a.size(), 3);
    EXPECT_EQ(join(a), "1 2 3");

    Array<int> empty(0);
    EXPECT_TRUE(empty.insertFirst(5));
    EXPECT_EQ(join(empty), "5");
    EXPECT_EQ(empty.getCapacity(), 2);

    Array<int> two(2);
    two.add(10);
    two.add(20);
    EXPECT_EQ(two.getCapacity(), 2);
    // The block is full, so this has to grow it and shift both elements. The new capacity for
    // three elements is 9 / 2 + 1 = 5.
    EXPECT_TRUE(two.insert(0, 5));
    EXPECT_EQ(two.getCapacity(), 5);
    EXPECT_EQ(join(two), "5 10 20");

    // The fourth and fifth elements use up the capacity of 5 without growing it.
    EXPECT_TRUE(two.insertLast(30));
    EXPECT_TRUE(two.insert(2, 15));
    EXPECT_EQ(join(two), "5 10 15 20 30");
}

TEST(ArrayRemove, ResultAndRemainder)
{
    Array<int> a = ints({1, 2, 3});
    // remove() hands back the removed value and closes the gap, so 3 moves to index 1. The
    // capacity is kept for later insertions.
    EXPECT_EQ(a.remove(1), 2);
    EXPECT_EQ(join(a), "1 3");
    EXPECT_EQ(a.getCapacity(), 16);

    // Removing the last element moves nothing and leaves its slot zero-filled.
    EXPECT_EQ(a.remove(1), 3);
    EXPECT_EQ(a.getData()[1], 0);
    EXPECT_EQ(join(a), "1");

    EXPECT_EQ(a.removeLast(), 1);
    EXPECT_EQ(a.size(), 0);

    Array<int> b = ints({1, 2});
    EXPECT_EQ(b.removeFirst(), 1);
    EXPECT_EQ(join(b), "2");

    // Emptying from the front shifts the remaining elements each time, yet capacity and address
    // must stay the same until the array is empty.
    Array<int> c;
    for (int i = 0; i < 40; ++i)
        c.add(i);
    std::int64_t const capacity = c.getCapacity();
    int const* data = c.getData();
    while (c.size() > 0)
        c.removeFirst();
    EXPECT_EQ(c.getCapacity(), capacity);
    EXPECT_EQ(c.getData(), data) << "removal never reallocates";
}

TEST(ArraySet, ReplacesInPlace)
{
    Text a("a"), b("b");
    Array<Text> texts;
    texts.add(a);
    texts.add(a);
    EXPECT_EQ(a.references(), 3);
    // Replacing an element gives up the old text's reference and takes one on the new text, so `a`
    // drops from 3 to 2 and `b` rises to 2.
    EXPECT_TRUE(texts.set(0, b));
    EXPECT_EQ(a.references(), 2);
    EXPECT_EQ(b.references(), 2);
    // Here the new value is the very element being replaced, so the reference count has to come
    // out unchanged.
    EXPECT_TRUE(texts.set(1, texts[1]));
    EXPECT_EQ(a.references(), 2);
    EXPECT_EQ(join(texts), "b a");
}

TEST(ArrayReferences, MovesCauseNoReferenceTraffic)
{
    Text s("s");
    Array<Text> a;
    EXPECT_TRUE(a.add(s));
    EXPECT_EQ(s.references(), 2);
    // The array's reference ends up in `removed`, so the count is still 2: the local `s` and the
    // result.
    Text removed = a.remove(0);
    EXPECT_TRUE(removed.sharesBufferWith(s));
    EXPECT_EQ(s.references(), 2) << "the array's reference has passed to the result";

    std::vector<Text> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(Text(std::to_string(i).c_str()));
    // Starting from capacity 0, ten appends grow the block several times (2, 5, 10). Each text
    // must still have two references: one in the vector, one in the array.
    Array<Text> b(0);
    for (auto const& t : ten)
        b.add(t);
    for (auto const& t : ten)
        ASSERT_EQ(t.references(), 2);
    Text front("front");
    b.insertFirst(front);
    b.insert(5, front);
    for (auto const& t : ten)
        EXPECT_EQ(t.references(), 2) << "elements that change slots are not copied";
    // Taking out the first element shifts the second copy of `front` from index 5 to 4, which is
    // why 4 is removed next. The returned texts are discarded at once, so just the local reference
    // is left.
    b.removeFirst();
    b.remove(4);
    for (auto const& t : ten)
        EXPECT_EQ(t.references(), 2);
    EXPECT_EQ(front.references(), 1);
}

TEST_F(CountedTest, ElementsMoveBitForBit)
{
    Array<Counted> a(0);
    for (int i = 0; i < 100; ++i)
    {
        // The local costs one destruction per round, and the append makes one copy. Any further
        // copy or destruction would come from moving elements during growth.
        Counted c(i);
        a.add(c); // grows many times
    }
    EXPECT_EQ(Counted::stats().copies, 100) << "each element is copied once, into its slot";
    EXPECT_EQ(Counted::stats().assignments, 0);
    EXPECT_EQ(Counted::stats().destructions, 100) << "only the 100 locals";

    Counted::resetStats();
    Counted front(-1);
    // Both insertions shift existing elements, and the copies counted must still be just the two
    // new ones.
    a.insert(0, front);
    a.insert(50, front);
    EXPECT_EQ(Counted::stats().copies, 2);
    EXPECT_EQ(Counted::stats().assignments, 0);
    EXPECT_EQ(Counted::stats().destructions, 0);

    Counted::resetStats();
    {
        // The insertion at index 0 moved the numbers up by one, so index 10 holds 9. The insertion
        // at 50 lies behind it and plays no part.
        Counted out = a.remove(10);
        EXPECT_EQ(out.get(), 9);
    }
    EXPECT_EQ(Counted::stats().copies, 1);
    EXPECT_EQ(Counted::stats().destructions, 2) << "the element in its slot and the returned copy";
    EXPECT_EQ(Counted::stats().assignments, 0);

    Array<Counted> const three = counted({1, 2, 3}, 3);
    Counted::resetStats();
    // The end is exclusive here, so exactly 20 elements are removed. The three inserted next fit
    // into the existing block and are the only ones copied.
    a.removeRange(0, 20, false);
    a.insertAll(5, three);
    EXPECT_EQ(Counted::stats().copies, 3);
    EXPECT_EQ(Counted::stats().assignments, 0);
    EXPECT_EQ(Counted::stats().destructions, 20) << "the 20 removed ones only";

    Counted::resetStats();
    a.clear();
    Counted::resetStats();
}

TEST_F(CountedTest, AnElementOfTheSameArrayCanBeInserted)
{
    // The block grows (and may move) and the elements shift before the new element is placed.
    Array<Counted> a = counted({1, 2}, 2);
    // The array is full and the argument refers to one of its own slots. The value has to be
    // secured before growth can free the block it lies in.
    a.add(a[0]);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 1}));
    // No growth this time, but the shift moves the argument's element from slot 2 to slot 3.
    // Reading slot 2 afterwards would yield 2 instead of 1.
    a.insert(0, a[2]);
    EXPECT_EQ(values(a), (std::vector<int>{1, 1, 2, 1}));
    a.insertFirst(a[2]);
    EXPECT_EQ(values(a), (std::vector<int>{2, 1, 1, 2, 1}));

    // The same for plain elements: capacity 1 makes the second append grow the block while its
    // argument lies inside it.
    Array<int> b(1);
    b.add(7);
    b.add(b[0]);
    b.insert(0, b[1]);
    EXPECT_EQ(join(b), "7 7 7");

    Counted::resetStats();
    a.clear();
    Counted::resetStats();
}

//==================================================================================================
// Virtual dispatch: the entry points reach insert() and remove() through the virtual table.

namespace
{
// Records the calls that reach the overrides and then forwards them to the base class, so the
// tests can see which operations go through which virtual method.
struct Recording : Array<int>
{
    std::vector<std::string> calls;

    bool insert(int index, int const& element) override
    {
        // Logged before the check, so a refused insertion appears in the list as well.
        calls.push_back("insert " + std::to_string(index));
        if (element < 0)
            return false; // refuses negative values
        return Array<int>::insert(index, element);
    }

    int remove(int index) override
    {
        calls.push_back("remove " + std::to_string(index));
        // The factor of 100 marks results that came through this override: removeLast() below must
        // return 300 for the element 3.
        return Array<int>::remove(index) * 100;
    }

    bool removeAllOccurences(int const& element) override
    {
        calls.push_back("removeAllOccurences " + std::to_string(element));
        return Array<int>::removeAllOccurences(element);
    }
};
} // namespace

TEST(ArrayVirtualInterface, OverridesGovernTheConvenienceOperations)
{
    Recording r;
    EXPECT_TRUE(r.add(1));
    EXPECT_TRUE(r.insertLast(2));
    EXPECT_TRUE(r.insertFirst(0));
    EXPECT_FALSE(r.add(-5)) << "add returns what the override of insert returns";
    EXPECT_TRUE(r.addIfMissing(3));
    // The value is already present, so nothing is inserted, false is returned and the log gains no
    // entry.
    EXPECT_FALSE(r.addIfMissing(3));
    EXPECT_EQ(join(r), "0 1 2 3");
    // The index is read at each call: count, count, 0, count (refused), count.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"insert 0", "insert 1", "insert 0", "insert 3", "insert 3"}));

    r.calls.clear();
    EXPECT_EQ(r.removeFirst(), 0);
    // After the first removal the array is 1 2 3, so the last index is 2 and the result is 3 *
    // 100.
    EXPECT_EQ(r.removeLast(), 300);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"remove 0", "remove 2"}));

    r.calls.clear();
    // The array is now 1 2 1. Removing the first 1 leaves 2 1, and the last 2 then sits at index 0
    // as well, which explains the two equal log entries.
    r.add(1);
    r.calls.clear();
    EXPECT_TRUE(r.removeFirstOccurence(1));
    EXPECT_TRUE(r.removeLastOccurence(2));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"remove 0", "remove 0"}));
    EXPECT_EQ(join(r), "1");

    r.calls.clear();
    Array<int> other = ints({1, 2});
    // One removeAllOccurences() call per element of the other array. The 1 is found and goes
    // through remove(); the 2 is absent, so no removal follows it.
    r.removeAll(other);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"removeAllOccurences 1", "remove 0", "removeAllOccurences 2"}));

    r.calls.clear();
    r.add(9);
    r.add(8);
    r.calls.clear();
    // From 9 8 just the value missing in the other array is removed, again through both virtual
    // methods. The 8 is kept and causes no call.
    r.retainAll(ints({8}));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"removeAllOccurences 9", "remove 0"}));
    EXPECT_EQ(join(r), "8");

    // Through a pointer to the base, too.
    Array<int>& base = r;
    r.calls.clear();
    base.add(4);
    base.removeFirst();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"insert 1", "remove 0"}));
}

//==================================================================================================
// Bulk insertion

TEST(ArrayBulkInsert, EmptyOtherArray)
{
    Array<int> a = ints({1, 2});
    Array<int> empty(0);
    // With nothing to insert, insertAll() returns true and addAll() returns false. Callers must
    // not treat the two results alike.
    EXPECT_TRUE(a.insertAll(1, empty));
    EXPECT_FALSE(a.addAll(empty));
    EXPECT_EQ(join(a), "1 2");
    EXPECT_EQ(a.getCapacity(), 16);

    Array<int> full(2);
    full.add(1);
    full.add(2);
    EXPECT_FALSE(full.addAll(empty));
    EXPECT_TRUE(full.insertAll(2, empty));
    EXPECT_EQ(full.getCapacity(), 2) << "an empty other array never causes growth";
}

TEST(ArrayBulkInsert, Table)
{
    struct Case
    {
        int capacity;
        std::vector<int> elements;
        int index; // -1: addAll
        std::vector<int> other;
        std::string expected;
        std::int64_t expectedCapacity;
    };
    // Growth follows the total count after insertion: 5 + 4 elements give 9 * 3 / 2 + 1 = 14, 3 +
    // 1 give 7, and 0 + 3 give 5. If the total fits, the capacity stays as it was.
    Case const cases[] = {
        {5, {0, 1, 2, 3, 4}, 3, {10, 11, 12, 13}, "0 1 2 10 11 12 13 3 4", 14},
        {10, {0, 1, 2, 3, 4, 5}, 1, {10, 11}, "0 10 11 1 2 3 4 5", 10},
        {5, {0, 1, 2}, 3, {10, 11}, "0 1 2 10 11", 5}, // exactly fits: no growth
        {16, {0, 1, 2}, 0, {10, 11}, "10 11 0 1 2", 16},
        {16, {0, 1, 2}, 3, {10, 11}, "0 1 2 10 11", 16},
        {16, {0, 1, 2}, -1, {10, 11}, "0 1 2 10 11", 16},
        {3, {0, 1, 2}, -1, {10}, "0 1 2 10", 7},
        {0, {}, 0, {1, 2, 3}, "1 2 3", 5},
    };
    for (auto const& c : cases)
    {
        Array<int> a(c.capacity);
        for (int v : c.elements)
            a.add(v);
        Array<int> other;
        for (int v : c.other)
            other.add(v);
        bool const result = c.index < 0 ? a.addAll(other) : a.insertAll(c.index, other);
        EXPECT_TRUE(result);
        EXPECT_EQ(join(a), c.expected) << "index " << c.index;
        EXPECT_EQ(a.getCapacity(), c.expectedCapacity) << "index " << c.index;
    }
}

TEST(ArrayBulkInsert, AnArrayIntoItself)
{
    // Capacity 3 makes the array grow while it is also the source, so the elements to copy change
    // their address. Capacity 16 covers the same call without growth.
    for (int capacity : {3, 16})
    {
        Array<Text> viaAdd(capacity);
        for (char const* s : {"e0", "e1", "e2"})
            viaAdd.add(Text(s));
        EXPECT_TRUE(viaAdd.addAll(viaAdd));
        EXPECT_EQ(join(viaAdd), "e0 e1 e2 e0 e1 e2") << "capacity " << capacity;

        Array<Text> viaInsert(capacity);
        for (char const* s : {"e0", "e1", "e2"})
            viaInsert.add(Text(s));
        EXPECT_TRUE(viaInsert.insertAll(viaInsert.size(), viaInsert));
        EXPECT_EQ(join(viaInsert), "e0 e1 e2 e0 e1 e2") << "capacity " << capacity;
    }

    // Below the count the array is copied first, so the inserted run is its earlier content.
    Array<Text> a = texts({"a", "b", "c"});
    // The content a b c is inserted at index 1, between a and b c. Reading from the live array
    // during the shift would pick up elements that had already moved.
    EXPECT_TRUE(a.insertAll(1, a));
    EXPECT_EQ(join(a), "a a b c b c");
    Array<int> b = ints({1, 2, 3});
    b.insertAll(0, b);
    EXPECT_EQ(join(b), "1 2 3 1 2 3");
}

TEST(ArrayBulkInsert, InsertedStringsShareTheirBuffers)
{
    Array<Text> other = texts({"x", "y"});
    Array<Text> a = texts({"a", "b", "c"});
    // These locals hold a second reference each, so a copy made while the elements are placed
    // would show as a count other than 2.
    Text const a0 = a[0], a2 = a[2];
    a.insertAll(1, other);
    EXPECT_EQ(join(a), "a x y b c");
    EXPECT_TRUE(a[1].sharesBufferWith(other[0]));
    EXPECT_EQ(other[0].references(), 2);
    EXPECT_EQ(other[1].references(), 2);
    EXPECT_EQ(a0.references(), 2) << "moved elements are not copied";
    EXPECT_EQ(a2.references(), 2);
}

//==================================================================================================
// Range removal and rotation

TEST(ArrayRangeRemoval, Table)
{
    struct Case
    {
        int first;
        int last;
        bool inclusive;
        std::string expected;
    };
    // An inclusive range of 2 to 1 is empty, because its exclusive end would be 2, the same as its
    // start. An exclusive end of 5 equals the count and removes the tail.
    Case const cases[] = {
        {1, 3, true, "0 4"},     {1, 3, false, "0 3 4"}, {2, 2, false, "0 1 2 3 4"}, {2, 1, true, "0 1 2 3 4"},
        {2, 2, true, "0 1 3 4"}, {0, 4, true, ""},       {3, 5, false, "0 1 2"},     {0, 0, true, "1 2 3 4"},
    };
    for (auto const& c : cases)
    {
        Array<int> a = ints({0, 1, 2, 3, 4});
        a.removeRange(c.first, c.last, c.inclusive);
        EXPECT_EQ(join(a), c.expected) << c.first << ".." << c.last << (c.inclusive ? " inclusive" : "");
        EXPECT_EQ(a.getCapacity(), 16);
    }

    // removeRange(i, i, true) is remove(i).
    Array<int> x = ints({5, 6, 7}), y = ints({5, 6, 7});
    x.removeRange(1, 1, true);
    y.remove(1);
    EXPECT_TRUE(x.equals(y));
}

TEST(ArrayRangeRemoval, VacatedSlots)
{
    Array<int> a = ints({1, 2, 3, 4, 5});
    // Nothing remains to be moved down, so all five vacated slots are zeroed.
    a.removeRange(0, 4, true);
    EXPECT_EQ(a.size(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a.getData()[i], 0);

    Array<int> b = ints({1, 2, 3, 4, 5});
    b.removeRange(2, 5, false); // ends at the count: nothing moves
    EXPECT_EQ(join(b), "1 2");
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(b.getData()[i], 0);

    Array<int> c = ints({1, 2, 3, 4, 5});
    c.removeRange(1, 2, true); // the two slots after the tail keep the moved tail's bytes
    // 4 and 5 move down to slots 1 and 2, and the count of 3 ends the array there. Slots 3 and 4
    // still show the old bytes, so the content behind the count must not be taken for zero.
    EXPECT_EQ(join(c), "1 4 5");
    EXPECT_EQ(c.getData()[3], 4);
    EXPECT_EQ(c.getData()[4], 5);
}

TEST_F(CountedTest, RangeRemovalDestroysEachElementOnce)
{
    {
        Array<Counted> a = counted({0, 1, 2, 3, 4});
        Counted::resetStats();
        a.removeRange(1, 2, true);
        // Just the two removed elements are destroyed. The tail moves as bytes, so 3 and 4 now
        // live in slots 1 and 2 while slots 3 and 4 keep stale copies of them.
        EXPECT_EQ(Counted::stats().destructions, 2);
        EXPECT_EQ(values(a), (std::vector<int>{0, 3, 4}));
        Counted::resetStats();
    }
    // Three elements were left when the array went out of scope. Five destructions here would mean
    // that the stale bytes had been destroyed as well.
    EXPECT_EQ(Counted::stats().destructions, 3) << "destruction never touches the stale slots";
    Counted::resetStats();
}

TEST(ArrayRemoveFrom, CutsAndRaises)
{
    Array<int> a = ints({1, 2, 3});
    // The argument becomes the new count. A value equal to the present count changes nothing, a
    // smaller one cuts, and a larger one further below raises.
    a.removeFrom(3);
    EXPECT_EQ(join(a), "1 2 3");
    a.removeFrom(1);
    EXPECT_EQ(join(a), "1");
    a.removeFrom(0);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.getCapacity(), 16);
    int const* data = a.getData();
    // The block of 16 slots was kept by the cut, so sixteen appends fill it exactly.
    for (int i = 0; i < 16; ++i)
        a.add(i);
    EXPECT_EQ(a.getData(), data) << "refilling after removeFrom(0) needs no allocation";

    Array<int> fresh(4);
    fresh.add(1);
    // Raises the count from 1 to 10. The nine new elements are zero, and the growth rule sets the
    // capacity.
    fresh.removeFrom(10);
    EXPECT_EQ(fresh.getCapacity(), 16); // 10 × 3 / 2 + 1
    EXPECT_EQ(join(fresh), "1 0 0 0 0 0 0 0 0 0");

    // Slots that a removal left behind never come back as elements: the raised part is zero.
    Array<int> stale = ints({1, 2, 3, 4});
    stale.remove(0); // slot 3 keeps the bytes of 4
    stale.removeFrom(4);
    EXPECT_EQ(join(stale), "2 3 4 0");
    stale.removeFrom(1); // slots 1 to 3 zero-filled by the cut
    stale.removeFrom(3);
    EXPECT_EQ(join(stale), "2 0 0");
}

TEST_F(CountedTest, RaisingTheCountOfObjectElementsNeverDestroysTwice)
{
    Array<Counted> a = counted({1, 2, 3, 4});
    a.remove(0); // slot 3 still holds the bytes of the element that moved to slot 2
    // Slot 3 must be zeroed before it counts as an element again. Otherwise slots 2 and 3 would
    // hold the same payload pointer and it would be released twice.
    a.removeFrom(5);
    EXPECT_EQ(a.size(), 5);
    EXPECT_TRUE(slotIsZero(a.getData() + 3));
    EXPECT_TRUE(slotIsZero(a.getData() + 4));
    Counted::resetStats();
    // Cuts off the two zeroed elements again; the three real ones must be unaffected.
    a.removeFrom(3);
    EXPECT_EQ(values(a), (std::vector<int>{2, 3, 4}));
    a.clear();
    Counted::resetStats();
}

TEST(ArrayStorage, SwapContents)
{
    Array<int> a = ints({1, 2, 3});
    Array<int> b(0);
    int const* data = a.getData();
    // The blocks change owners together with count and capacity. The unchanged data address shows
    // that no element was copied.
    a.swapContents(b);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.getCapacity(), 0);
    EXPECT_EQ(join(b), "1 2 3");
    EXPECT_EQ(b.getData(), data);
    EXPECT_EQ(b.getCapacity(), 16);
}

TEST(ArrayMove, Table)
{
    struct Case
    {
        int from;
        int to;
        std::string expected;
    };
    // The element at `from` is taken out and put back at `to`, and those in between shift by one.
    // For 1 -> 3, C and D move down and B lands at index 3.
    Case const cases[] = {
        {1, 3, "A C D B E"}, {3, 1, "A D B C E"}, {0, 4, "B C D E A"}, {4, 0, "E A B C D"},
        {2, 2, "A B C D E"}, {1, 2, "A C B D E"}, {2, 1, "A C B D E"},
    };
    for (auto const& c : cases)
    {
        Array<Text> t = texts({"A", "B", "C", "D", "E"});
        // Holds a second reference to each text, so any reference lost or left over by the
        // rotation would change a count from 2.
        std::vector<Text> keep(t.begin(), t.end());
        t.move(c.from, c.to);
        EXPECT_EQ(join(t), c.expected) << c.from << " -> " << c.to;
        for (auto const& k : keep)
            EXPECT_EQ(k.references(), 2) << "rotation leaves the reference counts as they were";

        // Repeats the case with plain elements, using character codes as ints, and turns them back
        // into letters so that the same expected string can be used.
        Array<int> n = ints({'A', 'B', 'C', 'D', 'E'});
        n.move(c.from, c.to);
        std::string letters;
        for (int i = 0; i < n.size(); ++i)
            letters += (i > 0 ? " " : "") + std::string(1, static_cast<char>(n[i]));
        EXPECT_EQ(letters, c.expected) << "plain " << c.from << " -> " << c.to;
    }
}

TEST_F(CountedTest, RotationGoesThroughAssignment)
{
    Array<Counted> a = counted({0, 1, 2, 3, 4});
    Counted::resetStats();
    // The first element is copied to a temporary, four neighbours are assigned one slot down, and
    // the temporary is assigned to the last slot. That makes one copy, five assignments and one
    // destruction, unlike insertion and removal, which shift elements as bytes.
    a.move(0, 4);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_EQ(Counted::stats().copies, 1);
    EXPECT_EQ(Counted::stats().assignments, 5);
    EXPECT_EQ(Counted::stats().destructions, 1);

    Counted::resetStats();
    // With equal indices there is nothing to rotate, so not even the temporary may be made.
    a.move(3, 3);
    EXPECT_EQ(Counted::stats().copies + Counted::stats().assignments, 0);
    Counted::resetStats();
    a.clear();
    Counted::resetStats();
}
