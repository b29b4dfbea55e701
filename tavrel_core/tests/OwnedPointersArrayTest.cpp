// Tavrel::OwnedPointersArray and the deletion policies: every pointee is deleted exactly once.

#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Tavrel::OwnedPointersArray;
using Tavrel::PointersArray;
using TavrelTest::Tracked;
using TavrelTest::TrackedDerived;

namespace
{

// Every test reads one shared deletion log, Tracked::deleted(). fill() creates the pointees, str()
// shows what the array still holds and deleted() shows the ids in the order of deletion, so a
// pointee deleted twice would appear as a repeated letter.
class OwnedPointersArrayTest : public ::testing::Test
{
protected:
    // The log is static and outlives a test: arrays destroyed at the end of a body still add ids
    // after its last check, for example X and B in Set.
    void SetUp() override { Tracked::deleted().clear(); }

    /** Places named by letters ("." for null), each a new object with the letter as id. */
    static void fill(OwnedPointersArray<Tracked>& a, std::string const& places)
    {
        for (char c : places)
            a.add(c == '.' ? nullptr : new Tracked(c));
    }

    // Writes a null place as ".", so the result reads like the string given to fill(). Pointees
    // are dereferenced for their ids and must still be alive.
    static std::string str(Tavrel::Array<Tracked*> const& a)
    {
        std::string out;
        for (int i = 0; i < a.size(); ++i)
            out += a[i] == nullptr ? '.' : static_cast<char>(a[i]->id);
        return out;
    }

    static std::string deleted()
    {
        std::string out;
        for (int id : Tracked::deleted())
            out += static_cast<char>(id);
        return out;
    }
};

} // namespace

TEST_F(OwnedPointersArrayTest, Set)
{
    OwnedPointersArray<Tracked> a;
    fill(a, "A.C");
    Tracked* const c = a[2];
    // Setting the pointer already held must delete nothing, or the place would keep a dangling
    // pointer. The false result reports that nothing changed.
    EXPECT_FALSE(a.set(2, c)) << "the pointer already in the place";
    EXPECT_EQ(deleted(), "");
    EXPECT_TRUE(a.set(1, new Tracked('B'))) << "over a null place";
    EXPECT_EQ(deleted(), "");
    EXPECT_TRUE(a.set(0, new Tracked('X')));
    EXPECT_EQ(deleted(), "A");
    // Null deletes C but keeps the place, so the size stays 3 and the row ends in ".".
    EXPECT_TRUE(a.set(2, nullptr));
    EXPECT_EQ(deleted(), "AC");
    EXPECT_EQ(str(a), "XB.");
}

TEST_F(OwnedPointersArrayTest, RemovalsDeleteAndReturnNull)
{
    OwnedPointersArray<Tracked> a;
    fill(a, "ABCDE");
    // The pointee is already deleted when remove() returns, so the caller gets null rather than a
    // dangling pointer.
    EXPECT_EQ(a.remove(1), nullptr);
    EXPECT_EQ(deleted(), "B");
    EXPECT_EQ(a.removeFirst(), nullptr);
    EXPECT_EQ(a.removeLast(), nullptr);
    EXPECT_EQ(deleted(), "BAE");
    EXPECT_EQ(str(a), "CD");

    // Copied out first because the place disappears with the removal; the second search looks for
    // the same pointer value and finds nothing.
    Tracked* const d = a[1];
    EXPECT_TRUE(a.removeFirstOccurence(d));
    EXPECT_EQ(deleted(), "BAED");
    EXPECT_FALSE(a.removeAllOccurences(d)) << "gone";
    EXPECT_EQ(a.countOccurrences(a[0]), 1);
    EXPECT_EQ(deleted(), "BAED") << "reading deletes nothing";
}

TEST_F(OwnedPointersArrayTest, RemoveFromAndResize)
{
    struct Case
    {
        // Chooses between resize(n) and removeFrom(n), which agree when shrinking and differ when
        // n exceeds the size.
        bool viaResize;
        int n;
        char const* remaining;
        char const* deletedIds;
    };
    // With five elements, n = 2 keeps AB and deletes C, D, E in index order. With n = 7,
    // removeFrom changes nothing, while resize appends two null places.
    Case const cases[] = {
        {false, 2, "AB", "CDE"}, {false, 5, "ABCDE", ""}, {false, 7, "ABCDE", ""},  {false, 0, "", "ABCDE"},
        {true, 2, "AB", "CDE"},  {true, 5, "ABCDE", ""},  {true, 7, "ABCDE..", ""},
    };
    for (auto const& c : cases)
    {
        Tracked::deleted().clear();
        {
            OwnedPointersArray<Tracked> a;
            fill(a, "ABCDE");
            if (c.viaResize)
                a.resize(c.n);
            else
                a.removeFrom(c.n);
            EXPECT_EQ(str(a), c.remaining) << (c.viaResize ? "resize " : "removeFrom ") << c.n;
            EXPECT_EQ(deleted(), c.deletedIds) << (c.viaResize ? "resize " : "removeFrom ") << c.n;
            // Neither route reallocates: shrinking keeps the default block of 16, and seven places
            // still fit in it.
            EXPECT_EQ(a.getCapacity(), 16);
            // Emptied just before the scope ends, so that the log afterwards holds only what the
            // destructor deleted.
            Tracked::deleted().clear();
        }
        std::string const remaining = c.remaining;
        // Null places have no pointee to delete: "ABCDE.." has 7 places less 2 dots, so 5
        // deletions are expected.
        EXPECT_EQ(Tracked::deleted().size(),
                  remaining.size() - static_cast<std::size_t>(std::count(remaining.begin(), remaining.end(), '.')))
            << "the destructor deletes the rest exactly once";
    }

    OwnedPointersArray<Tracked> slots(18);
    slots.resize(20);
    EXPECT_EQ(slots.size(), 20);
    EXPECT_EQ(slots.countOccurrences(nullptr), 20);
}

TEST_F(OwnedPointersArrayTest, GrowingAfterRemovalsNeverRevivesADeletedPointer)
{
    OwnedPointersArray<Tracked> a;
    fill(a, "ABCD");
    a.remove(0); // slot 3 still holds the bytes of D's pointer
    a.remove(0); // and slot 2 those of D, slot 3 of D as well
    // Growing from 2 to 4 exposes the stale slots 2 and 3. They have to be overwritten with null,
    // or D would be held three times and deleted as often.
    a.resize(4);
    EXPECT_EQ(str(a), "CD..");
    // Deletes D, whose old pointer in slot 1 would dangle if the next resize exposed it unchanged.
    a.removeFrom(1);
    a.resize(3);
    EXPECT_EQ(str(a), "C..");
    Tracked::deleted().clear();
    a.clear();
    EXPECT_EQ(deleted(), "C");
}

TEST_F(OwnedPointersArrayTest, ClearKeepsTheBlock)
{
    OwnedPointersArray<Tracked> a;
    fill(a, "A.B");
    // Compared after the refill: three elements fit in the kept capacity of 16, so the address
    // must be the same.
    Tracked** const data = a.getData();
    a.clear();
    EXPECT_EQ(deleted(), "AB") << "null places are skipped";
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.getCapacity(), 16);
    fill(a, "XYZ");
    EXPECT_EQ(a.getData(), data) << "refilling allocates nothing";
}

TEST_F(OwnedPointersArrayTest, MembershipRemoval)
{
    {
        OwnedPointersArray<Tracked> a;
        fill(a, "ABC");
        PointersArray<Tracked> other;
        a.removeAll(other);
        EXPECT_EQ(str(a), "ABC");
        // Lives on the stack, so removeAll must delete only pointers it finds in its own array.
        Tracked stranger('S');
        other.add(&stranger);
        // C is added before A, against their index order, so the expected "CA" shows which array
        // sets the order of deletion.
        other.add(a[2]);
        other.add(a[0]);
        a.removeAll(other);
        EXPECT_EQ(str(a), "B");
        EXPECT_EQ(deleted(), "CA") << "in the other array's order; the stranger is ignored";
        Tracked::deleted().clear();
    }
    // Leaving the scope destroyed the stranger and the remaining B, which must not count in the
    // blocks below.
    Tracked::deleted().clear();
    {
        OwnedPointersArray<Tracked> empty;
        PointersArray<Tracked> other;
        other.add(nullptr);
        empty.removeAll(other);
        EXPECT_EQ(empty.size(), 0);
    }
    {
        OwnedPointersArray<Tracked> a;
        fill(a, "ABCD");
        PointersArray<Tracked> keep;
        // Listed as D, B, yet the result is "BD": retainAll keeps the array's own order and takes
        // only membership from the argument.
        keep.add(a[3]);
        keep.add(a[1]);
        a.retainAll(keep);
        EXPECT_EQ(str(a), "BD");
        EXPECT_EQ(deleted(), "AC");
        Tracked::deleted().clear();
        PointersArray<Tracked> all;
        all.add(a[0]);
        all.add(a[1]);
        a.retainAll(all);
        EXPECT_EQ(str(a), "BD");
        EXPECT_EQ(deleted(), "");
        // Nothing is a member of an empty array, so all elements go, in index order, while the
        // block stays.
        a.retainAll(PointersArray<Tracked>());
        EXPECT_EQ(a.size(), 0);
        EXPECT_EQ(a.getCapacity(), 16);
        EXPECT_EQ(deleted(), "BD");
    }
}

TEST_F(OwnedPointersArrayTest, AddAllTakesThePointeesOver)
{
    OwnedPointersArray<Tracked> a;
    // Does not own its pointees. After addAll both arrays hold the same pointers, but only a
    // deletes them.
    PointersArray<Tracked> handed;
    EXPECT_TRUE(a.addAll(handed)) << "also for an empty array";
    EXPECT_EQ(a.size(), 0);
    handed.add(new Tracked('P'));
    handed.add(new Tracked('Q'));
    EXPECT_TRUE(a.addAll(handed));
    EXPECT_EQ(str(a), "PQ");
    a.insertFirst(new Tracked('O'));
    EXPECT_EQ(str(a), "OPQ");
    // The move turns OPQ into PQO, and swapping the first two places gives QPO.
    a.move(0, 2);
    a.swapElement(0, 1);
    EXPECT_EQ(str(a), "QPO");
    EXPECT_EQ(deleted(), "") << "rearranging deletes nothing";
}

TEST_F(OwnedPointersArrayTest, GapMoveLeavesNoPointeeInTwoPlaces)
{
    {
        OwnedPointersArray<Tracked> a(5);
        a.set(0, new Tracked('A'));
        a.set(1, new Tracked('B'));
        a.set(3, new Tracked('C'));
        // The row is "AB.C." and place 4 is empty, so A goes straight there and place 0 becomes
        // null. If A stayed in both places, the destructor would delete it twice.
        a.move(0, 4, true);
        EXPECT_EQ(str(a), ".B.CA");
    }
    EXPECT_EQ(deleted(), "BCA");
}

TEST_F(OwnedPointersArrayTest, DestructionDeletesInIndexOrderThroughTheVirtualDestructor)
{
    // SetUp does not reset this counter, so the test does it itself.
    TrackedDerived::derivedDestructions() = 0;
    {
        OwnedPointersArray<Tracked> a;
        a.add(new TrackedDerived('A'));
        a.add(nullptr);
        a.add(new Tracked('B'));
        a.add(new TrackedDerived('C'));
    }
    EXPECT_EQ(deleted(), "ABC");
    EXPECT_EQ(TrackedDerived::derivedDestructions(), 2);
}

TEST_F(OwnedPointersArrayTest, DropsWithoutOwnerAreDeletedToo)
{
    OwnedPointersArray<Tracked> a;
    fill(a, "ABCDE");
    // Removes places 1 and 2, which are B and C.
    a.removeRange(1, 2, true);
    EXPECT_EQ(str(a), "ADE");
    EXPECT_EQ(deleted(), "BC");
    // Deletes the pointees but keeps the places, so three nulls remain.
    a.zeroFill();
    EXPECT_EQ(str(a), "...");
    EXPECT_EQ(deleted(), "BCADE");
    a.destroyDataContent();
    EXPECT_EQ(a.size(), 3);
}

namespace
{
/** A pointee whose destructor looks at the array that owns it. */
struct Observer
{
    OwnedPointersArray<Observer>* owner;
    // Gets one entry per destroyed Observer: how often its owner still held it at that moment.
    std::vector<int>* seenNulls;
    // Calls back into the array in the middle of a deletion, so the array must have dropped the
    // pointer before deleting it.
    ~Observer() { seenNulls->push_back(owner->countOccurrences(this)); }
};
} // namespace

TEST_F(OwnedPointersArrayTest, APointeeNeverSeesItselfStillOwnedWhileItIsDeleted)
{
    // Declared outside the scope because the array's destructor still writes to it through the
    // Observers.
    std::vector<int> occurrences;
    {
        OwnedPointersArray<Observer> a;
        for (int i = 0; i < 3; ++i)
            a.add(new Observer{&a, &occurrences});
        // The five deletions take four routes: one by set, one by remove, two by clear and one by
        // the array's destructor.
        a.set(0, new Observer{&a, &occurrences});
        a.remove(1);
        a.clear();
        a.add(new Observer{&a, &occurrences});
    }
    EXPECT_EQ(occurrences, (std::vector<int>{0, 0, 0, 0, 0}));
}

// Each policy has to match how the memory was obtained: new, new[] or the C heap. The object
// policies also accept null.
TEST(HeapDeallocator, Policies)
{
    Tavrel::HeapDeallocator<Tavrel::HeapAllocationMode::ObjectNew>::deallocate(static_cast<Tracked*>(nullptr));
    Tavrel::ObjectAllocator::deallocate(static_cast<Tracked*>(nullptr));
    // This test has no fixture, so no SetUp empties the log.
    Tracked::deleted().clear();
    Tavrel::ObjectAllocator::deallocate(new Tracked(7));
    EXPECT_EQ(Tracked::deleted(), (std::vector<int>{7}));
    Tavrel::HeapDeallocator<Tavrel::HeapAllocationMode::ArrayNew>::deallocate(new int[4]);
    Tavrel::StandardAllocator::deallocate(static_cast<int*>(std::calloc(4, sizeof(int))));
}
