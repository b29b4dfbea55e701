// Tavrel::LinkedList: indices from the oldest node, insertion and removal, copies.

#include "tavrel_core/containers/LinkedList.h"
#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <string>

using Tavrel::LinkedList;
using TavrelTest::Text;

namespace
{
// Joins the values from index 0 upwards, once by callback and once by index, and expects the same
// text. With one-letter values the result reads directly as the list's order.
std::string str(LinkedList<std::string> const& list)
{
    std::string out;
    list.forEach([&out](std::string const& v) { out += v; });
    std::string byIndex;
    for (int i = 0; i < list.size(); ++i)
        byIndex += list.get(i);
    EXPECT_EQ(out, byIndex);
    return out;
}

// Index 0 holds "a", the oldest value and the tail; index 2 holds "c", the newest and the head.
LinkedList<std::string> abc()
{
    LinkedList<std::string> list;
    list.add("a");
    list.add("b");
    list.add("c");
    return list;
}
} // namespace

TEST(LinkedList, AddPutsTheNewestAtTheHead)
{
    LinkedList<std::string> list = abc();
    EXPECT_EQ(list.get(0), "a");
    EXPECT_EQ(list.get(2), "c");
    // An ASSERT, because the next line dereferences the head and must not run on a null pointer.
    ASSERT_NE(list.getHead(), nullptr);
    EXPECT_EQ(list.getHead()->value, "c");
    EXPECT_EQ(list.getTail()->value, "a");
    EXPECT_EQ(list.size(), 3);
}

TEST(LinkedList, InsertAndRemoveTable)
{
    struct Case
    {
        char const* name;
        void (*operation)(LinkedList<std::string>&);
        char const* after;
        char const* head;
    };
    // insert puts the value at the given index and shifts the higher ones up: at 1, abc becomes
    // axbc. An index equal to the size is allowed and appends, so insert(3, x) does the same as
    // add and makes x the head. Removals cover the head, the middle, the tail and a value that is
    // not there.
    Case const cases[] = {
        {"insert(0, x)", [](LinkedList<std::string>& l) { l.insert(0, "x"); }, "xabc", "c"},
        {"insert(1, x)", [](LinkedList<std::string>& l) { l.insert(1, "x"); }, "axbc", "c"},
        {"insert(2, x)", [](LinkedList<std::string>& l) { l.insert(2, "x"); }, "abxc", "c"},
        {"insert(3, x)", [](LinkedList<std::string>& l) { l.insert(3, "x"); }, "abcx", "x"},
        {"add(x)", [](LinkedList<std::string>& l) { l.add("x"); }, "abcx", "x"},
        {"remove(2)", [](LinkedList<std::string>& l) { EXPECT_EQ(l.remove(2), "c"); }, "ab", "b"},
        {"remove(1)", [](LinkedList<std::string>& l) { EXPECT_EQ(l.remove(1), "b"); }, "ac", "c"},
        {"remove(0)", [](LinkedList<std::string>& l) { EXPECT_EQ(l.remove(0), "a"); }, "bc", "c"},
        {"removeValue(b)", [](LinkedList<std::string>& l) { EXPECT_TRUE(l.removeValue("b")); }, "ac", "c"},
        {"removeValue(q)", [](LinkedList<std::string>& l) { EXPECT_FALSE(l.removeValue("q")); }, "abc", "c"},
    };
    for (auto const& c : cases)
    {
        // Each case starts from a fresh list, so the rows do not depend on one another.
        LinkedList<std::string> list = abc();
        c.operation(list);
        EXPECT_EQ(str(list), c.after) << c.name;
        ASSERT_NE(list.getHead(), nullptr) << c.name;
        EXPECT_EQ(list.getHead()->value, c.head) << c.name;
        // The outer links must be null after every operation; a removal at either end would
        // otherwise leave a link to the node that is gone. Links named next lead from the head
        // towards the tail, that is from newest to oldest.
        EXPECT_EQ(list.getHead()->previous, nullptr) << c.name;
        EXPECT_EQ(list.getTail()->next, nullptr) << c.name;
    }
}

TEST(LinkedList, RemovingTheOnlyNode)
{
    LinkedList<std::string> list;
    list.add("only");
    EXPECT_EQ(list.remove(0), "only");
    EXPECT_EQ(list.size(), 0);
    // Removing the last node has to reset both ends, and the insert below then starts again from
    // an empty list, where index 0 equals the size.
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getTail(), nullptr);
    list.insert(0, "again");
    EXPECT_EQ(str(list), "again");
}

TEST(LinkedList, IndexOfFindsTheLowestIndex)
{
    LinkedList<std::string> list;
    for (char const* s : {"a", "b", "a", "c"})
        list.add(s);
    EXPECT_EQ(list.indexOf("a"), 0);
    EXPECT_EQ(list.indexOf("c"), 3);
    EXPECT_EQ(list.indexOf("z"), -1);
    // Only the first match from the oldest end goes: a, b, a, c becomes b, a, c.
    EXPECT_TRUE(list.removeValue("a"));
    EXPECT_EQ(str(list), "bac");
}

TEST(LinkedList, CopiesAreIndependentAndValuesAreReleased)
{
    // The reference count of this value shows how many holders exist. It starts at 1, two adds
    // make 3, and the copied list makes 5.
    Text value("v");
    {
        LinkedList<Text> list;
        list.add(value);
        list.add(value);
        EXPECT_EQ(value.references(), 3);
        LinkedList<Text> copy(list);
        EXPECT_EQ(value.references(), 5);
        // Drops the count to 4; the source list must keep both of its nodes.
        copy.remove(0);
        EXPECT_EQ(list.size(), 2);
        LinkedList<Text> assigned;
        assigned.add(Text("w"));
        // Replaces the "w" node with two nodes holding the value, which takes the count from 4 to
        // 6.
        assigned = list;
        EXPECT_EQ(assigned.size(), 2);
        EXPECT_EQ(value.references(), 6);
        // Gives back two references, leaving one in copy, two in assigned and the local value
        // itself.
        list.clear();
        EXPECT_EQ(value.references(), 4);
    }
    // The lists have gone out of scope, so only the local value may still hold a reference.
    EXPECT_EQ(value.references(), 1);
}
