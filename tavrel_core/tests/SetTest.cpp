// Tavrel::Set, PointersSet and OwnedPointersSet: duplicates refused, ownership kept.

#include "tavrel_core/containers/Set.h"
#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using Tavrel::OwnedPointersSet;
using Tavrel::PointersSet;
using Tavrel::Set;
using TavrelTest::Binding;
using TavrelTest::ints;
using TavrelTest::join;
using TavrelTest::Text;
using TavrelTest::Tracked;

namespace
{
// Views the set as its Array<int> so that the array tests' join can print it; the text follows
// index order, which lets the tests check where an element went as well as whether it was
// accepted.
std::string joinSet(Set<int> const& s)
{
    return join(static_cast<Tavrel::Array<int> const&>(s));
}

// Writes one character per slot, with '.' for a null pointer, so the length of the text is the
// size of the array: three nulled slots give "...", an empty array gives "".
std::string ids(Tavrel::Array<Tracked*> const& a)
{
    std::string out;
    for (int i = 0; i < a.size(); ++i)
        out += a[i] == nullptr ? '.' : static_cast<char>(a[i]->id);
    return out;
}

// The text keeps the order of the list, so a comparison with "CA" fails when A was recorded before
// C.
std::string deleted()
{
    std::string out;
    for (int id : Tracked::deleted())
        out += static_cast<char>(id);
    return out;
}
} // namespace

TEST(Set, RefusesDuplicates)
{
    enum Op
    {
        Add,
        InsertFirst,
        InsertLast,
        InsertAt1,
        AddIfMissing
    };
    struct Case
    {
        Op op;
        int value;
        bool accepted;
        char const* after;
    };
    // The fourth column is the whole content afterwards, so a refused value must also leave the
    // set as it was: inserting 3 first gives false and still "1 2 3", not "3 1 2".
    Case const cases[] = {
        {Add, 2, false, "1 2 3"},           {Add, 4, true, "1 2 3 4"},       {InsertFirst, 3, false, "1 2 3"},
        {InsertFirst, 0, true, "0 1 2 3"},  {InsertLast, 1, false, "1 2 3"}, {InsertLast, 9, true, "1 2 3 9"},
        {InsertAt1, 2, false, "1 2 3"},     {InsertAt1, 7, true, "1 7 2 3"}, {AddIfMissing, 3, false, "1 2 3"},
        {AddIfMissing, 5, true, "1 2 3 5"},
    };
    for (auto const& c : cases)
    {
        // A new set for each case, since an accepted value would otherwise still be there for the
        // next one.
        Set<int> s;
        for (int v : {1, 2, 3})
            s.add(v);
        // The last branch has no test of its own: an operation added to Op without a branch here
        // would run addIfMissing.
        bool const result = c.op == Add           ? s.add(c.value)
                            : c.op == InsertFirst ? s.insertFirst(c.value)
                            : c.op == InsertLast  ? s.insertLast(c.value)
                            : c.op == InsertAt1   ? s.insert(1, c.value)
                                                  : s.addIfMissing(c.value);
        EXPECT_EQ(result, c.accepted) << "op " << c.op << " value " << c.value;
        EXPECT_EQ(joinSet(s), c.after) << "op " << c.op << " value " << c.value;
    }
}

TEST(Set, ReplacementAndBulkInsertionAreRefused)
{
    Set<int> s;
    s.add(1);
    s.add(2);
    // The value 5 is not in the set and is refused all the same; so are 7 and 8 below. The refusal
    // does not depend on a duplicate being present.
    EXPECT_FALSE(s.set(0, 5));
    EXPECT_FALSE(s.insertAll(1, ints({7, 8})));
    EXPECT_EQ(joinSet(s), "1 2");
}

TEST(Set, AddAll)
{
    Set<int> s;
    // The second 1 repeats an element added by this same call. The answer is false although 1 and
    // 2 both went in, so false means that something was refused, not that nothing changed.
    EXPECT_FALSE(s.addAll(ints({1, 2, 1})));
    EXPECT_EQ(joinSet(s), "1 2");
    // With no elements there is nothing to refuse, hence true.
    EXPECT_TRUE(s.addAll(Tavrel::Array<int>()));
    EXPECT_FALSE(s.addAll(ints({2, 3, 4})));
    EXPECT_EQ(joinSet(s), "1 2 3 4") << "the rest is added all the same";
    EXPECT_TRUE(s.addAll(ints({5, 6})));

    Set<int> self;
    self.add(1);
    // The set is source and target at once. Its one element is already present, so the call
    // answers false and the content stays "1".
    EXPECT_FALSE(self.addAll(self));
    EXPECT_EQ(joinSet(self), "1");
}

TEST(Set, EqualityOrderAndAssignment)
{
    Set<int> ab, ba;
    ab.add(1);
    ab.add(2);
    ba.add(2);
    ba.add(1);
    // Both sets hold 1 and 2, but equality compares position by position as an array does, so "1
    // 2" differs from "2 1".
    EXPECT_FALSE(ab.equals(ba));

    Set<int> copy(ab);
    EXPECT_TRUE(copy.equals(ab));
    copy = ba;
    EXPECT_EQ(joinSet(copy), "2 1");
    // The address is kept to show that assigning a set to itself leaves its storage in place, not
    // just its content.
    int const* data = copy.getData();
    copy = static_cast<Set<int> const&>(copy);
    EXPECT_EQ(joinSet(copy), "2 1");
    EXPECT_EQ(copy.getData(), data);

    // Sets of sets are arrays of relocatable elements too.
    Tavrel::Array<Set<int>> nested;
    nested.add(ab);
    nested.add(ba);
    // Inserting at the front moves the two earlier sets up by one, so ab is now at index 1 and
    // must have survived the move.
    nested.insertFirst(copy);
    EXPECT_EQ(joinSet(nested[1]), "1 2");
}

TEST(Set, NullTextsAreAlwaysAccepted)
{
    Set<Text> s;
    // Two null texts, one "a" and one "b" make the four elements counted below. A null matches
    // nothing, not even another null, which is also why contains() denies a null that was added
    // twice.
    EXPECT_TRUE(s.add(Text()));
    EXPECT_TRUE(s.add(Text()));
    EXPECT_TRUE(s.add(Text("a")));
    EXPECT_FALSE(s.add(Text("a")));
    EXPECT_TRUE(s.add(Text("b")));
    EXPECT_EQ(s.size(), 4);
    EXPECT_FALSE(s.contains(Text()));
    EXPECT_TRUE(s.contains(Text("b")));
}

TEST(Set, RecordsEqualByOneMember)
{
    // A second binding of the same parameter is a duplicate, whatever its other members.
    Set<Binding> bindings;
    // The first two bindings share only the middle value 5, and the second is refused. The third
    // shares the outer values 0 and 20 with the first and is accepted because 6 is new.
    EXPECT_TRUE(bindings.add(Binding{0, 5, 20}));
    EXPECT_FALSE(bindings.add(Binding{1, 5, 64}));
    EXPECT_TRUE(bindings.add(Binding{0, 6, 20}));
    EXPECT_EQ(bindings.size(), 2);
}

TEST(Set, MembershipRemovalIsTheArrays)
{
    Set<int> s;
    for (int v : {1, 2, 3, 4})
        s.add(v);
    // The elements kept stay in the set's own order: the argument lists 4 before 2, the result is
    // still "2 4".
    s.retainAll(ints({4, 2}));
    EXPECT_EQ(joinSet(s), "2 4");
    s.removeAll(ints({2}));
    EXPECT_EQ(joinSet(s), "4");
}

TEST(PointersSet, SamePointerTwiceLeavesOne)
{
    // Both objects live on the stack and outlast the set in the inner block. The set merely refers
    // to them, so neither remove(), clear() nor its destructor may delete them.
    Tracked a('A'), b('B');
    {
        PointersSet<Tracked> s;
        EXPECT_TRUE(s.add(&a));
        EXPECT_FALSE(s.add(&a));
        EXPECT_TRUE(s.add(&b));
        EXPECT_EQ(s.size(), 2);
        s.remove(0);
        s.clear();
    }
    Tracked::deleted().clear();
}

TEST(OwnedPointersSet, OwnershipTable)
{
    struct Case
    {
        char const* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; what they
        // need must come from the set or be made inside them.
        void (*operation)(OwnedPointersSet<Tracked>&);
        // Compared with ids() after the operation, so nulled slots count as '.'.
        char const* remaining;
        // The ids in order of deletion, up to the end of the operation and before the set is
        // destroyed.
        char const* deletedIds;
    };
    // Each operation starts from A, B, C at indices 0 to 2. Setting the pointer already stored at
    // index 1 changes nothing and must not delete B, while putting X there deletes B. An operation
    // that takes an element out deletes it, so remove() has no pointer to give back and returns
    // null.
    Case const cases[] = {
        {"set same pointer", [](OwnedPointersSet<Tracked>& s) { EXPECT_FALSE(s.set(1, s[1])); }, "ABC", ""},
        {"set other pointer", [](OwnedPointersSet<Tracked>& s) { EXPECT_TRUE(s.set(1, new Tracked('X'))); }, "AXC",
         "B"},
        {"remove", [](OwnedPointersSet<Tracked>& s) { EXPECT_EQ(s.remove(1), nullptr); }, "AC", "B"},
        {"removeFirst", [](OwnedPointersSet<Tracked>& s) { s.removeFirst(); }, "BC", "A"},
        {"removeLast", [](OwnedPointersSet<Tracked>& s) { s.removeLast(); }, "AB", "C"},
        {"removeFirstOccurence", [](OwnedPointersSet<Tracked>& s) { EXPECT_TRUE(s.removeFirstOccurence(s[2])); }, "AB",
         "C"},
        {"clear", [](OwnedPointersSet<Tracked>& s) { s.clear(); }, "", "ABC"},
        {"removeAll empty", [](OwnedPointersSet<Tracked>& s) { s.removeAll(PointersSet<Tracked>()); }, "ABC", ""},
        {"removeAll",
         [](OwnedPointersSet<Tracked>& s) {
             // The argument lists C before A and the expected deletions are "CA": removeAll() goes
             // through the argument, not through the set. The argument is a PointersSet, so its
             // own end deletes nothing.
             PointersSet<Tracked> other;
             other.add(s[2]);
             other.add(s[0]);
             s.removeAll(other);
         },
         "B", "CA"},
        {"retainAll",
         [](OwnedPointersSet<Tracked>& s) {
             // Here the deletions follow the set from front to back, giving "AC".
             PointersSet<Tracked> other;
             other.add(s[1]);
             s.retainAll(other);
         },
         "B", "AC"},
        {"retainAll empty", [](OwnedPointersSet<Tracked>& s) { s.retainAll(PointersSet<Tracked>()); }, "", "ABC"},
        {"refused duplicate stays owned once", [](OwnedPointersSet<Tracked>& s) { EXPECT_FALSE(s.add(s[0])); }, "ABC",
         ""},
        {"removeRange", [](OwnedPointersSet<Tracked>& s) { s.removeRange(0, 2, false); }, "C", "AB"},
        {"removeFrom", [](OwnedPointersSet<Tracked>& s) { s.removeFrom(1); }, "A", "BC"},
        {"zeroFill", [](OwnedPointersSet<Tracked>& s) { s.zeroFill(); }, "...", "ABC"},
    };
    for (auto const& c : cases)
    {
        // The list is shared by all Tracked objects, so entries left by an earlier case or test
        // would be counted here.
        Tracked::deleted().clear();
        std::string afterDestruction;
        {
            OwnedPointersSet<Tracked> s;
            for (char id : {'A', 'B', 'C'})
                s.add(new Tracked(id));
            c.operation(s);
            EXPECT_EQ(ids(s), c.remaining) << c.name;
            EXPECT_EQ(deleted(), c.deletedIds) << c.name;
            // Removing elements does not give memory back: the capacity is 16 even after clear().
            EXPECT_EQ(s.getCapacity(), 16) << c.name;
            // Emptied again so that the check after the block sees the destructor's deletions
            // alone. Those are the remaining ids without the dots, as a null slot has nothing to
            // delete: "..." becomes "".
            Tracked::deleted().clear();
            afterDestruction = c.remaining;
            afterDestruction.erase(std::remove(afterDestruction.begin(), afterDestruction.end(), '.'),
                                   afterDestruction.end());
        }
        EXPECT_EQ(deleted(), afterDestruction) << c.name << ": the destructor deletes the rest, front to back";
    }
}

TEST(OwnedPointersSet, RemoveAllOnAnEmptySet)
{
    // The set does not hold this object, so removeAll() must not delete it merely because the
    // argument names it; it is on the stack and not made with new.
    Tracked stranger('S');
    {
        OwnedPointersSet<Tracked> s;
        PointersSet<Tracked> other;
        other.add(&stranger);
        s.removeAll(other);
        EXPECT_EQ(s.size(), 0);
    }
    Tracked::deleted().clear();
}
