// Tavrel::LinkedHashMap: insertion and access order across replacements, removals, resizes,
// copies and assignment.

#include "tavrel_core/containers/LinkedHashMap.h"
#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Tavrel::LinkedHashMap;
using TavrelTest::Text;

namespace
{
// Reads the keys by callback and by index and expects both to agree, and the list to be as long as
// the map. Each call is thus also a consistency check between the list and the table, and is worth
// making after every kind of change. Reading the order this way does not count as a use in an
// access-ordered map.
template <typename K, typename V>
std::vector<K> order(LinkedHashMap<K, V> const& map)
{
    std::vector<K> keys;
    map.forEachInOrder([&keys](auto const& entry) { keys.push_back(entry.key); });
    // The list read by index gives the same order.
    std::vector<K> byIndex;
    for (int i = 0; i < map.getOrder().size(); ++i)
        byIndex.push_back(map.getOrder().get(i)->key);
    EXPECT_EQ(keys, byIndex);
    EXPECT_EQ(map.getOrder().size(), map.size);
    return keys;
}

std::vector<std::string> keys(std::initializer_list<char const*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}
} // namespace

TEST(LinkedHashMap, InsertionOrder)
{
    LinkedHashMap<std::string, int> map;
    EXPECT_FALSE(map.isAccessOrdered());
    // The names are not in alphabetical order, so a sorted result could not pass as insertion
    // order.
    for (char const* k : {"zeta", "alpha", "mid", "beta"})
        map.put(k, 1);
    EXPECT_EQ(order(map), keys({"zeta", "alpha", "mid", "beta"}));

    map.put("alpha", 2); // replacement keeps the place
    // This read comes before the next order check on purpose: without access order, get must not
    // move the entry either.
    EXPECT_EQ(map.get("mid"), 1);
    EXPECT_EQ(order(map), keys({"zeta", "alpha", "mid", "beta"}));
    EXPECT_EQ(map.get("alpha"), 2);

    EXPECT_TRUE(map.removeEntry("mid"));
    EXPECT_FALSE(map.removeEntry("mid"));
    EXPECT_EQ(order(map), keys({"zeta", "alpha", "beta"}));

    // Across two resizes the insertion order stays.
    std::vector<std::string> expected = keys({"zeta", "alpha", "beta"});
    // 17 and 40 have no common factor, so the 40 keys are all different and arrive scrambled:
    // key0, key17, key34, key11 and so on.
    for (int i = 0; i < 40; ++i)
    {
        std::string const k = "key" + std::to_string((i * 17) % 40);
        map.put(k, i);
        expected.push_back(k);
    }
    // The three entries left from above and the 40 new ones make 43.
    EXPECT_EQ(map.getBucketCount(), 64);
    EXPECT_EQ(order(map), expected);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(map.get("key" + std::to_string((i * 17) % 40)), i);

    // Clearing empties the list but keeps the bucket count, and the map must accept new entries
    // afterwards.
    map.clear();
    EXPECT_TRUE(order(map).empty());
    EXPECT_EQ(map.getBucketCount(), 64);
    map.put("again", 1);
    EXPECT_EQ(order(map), keys({"again"}));
}

TEST(LinkedHashMap, AccessOrder)
{
    // The third argument turns on access order. Index 0 is then the most recently used entry,
    // whereas an insertion-ordered map adds new entries at the far end.
    LinkedHashMap<std::string, int> map(16, 0.75f, true);
    EXPECT_TRUE(map.isAccessOrdered());
    map.put("a", 1);
    map.put("b", 2);
    map.put("c", 3);
    EXPECT_EQ(order(map), keys({"c", "b", "a"})) << "a new entry goes to index 0";

    EXPECT_EQ(map.get("a"), 1);
    EXPECT_EQ(order(map), keys({"a", "c", "b"})) << "a read moves the entry to index 0";
    map.put("b", 20);
    EXPECT_EQ(order(map), keys({"b", "a", "c"})) << "a replacement counts as a use";
    // Reading the entry that is already at index 0 must leave the list as it is.
    map.get("b");
    EXPECT_EQ(order(map), keys({"b", "a", "c"}));
    EXPECT_TRUE(map.containsKey("c"));
    EXPECT_EQ(order(map), keys({"b", "a", "c"})) << "containsKey is no use";

    for (int i = 0; i < 20; ++i)
        map.put("n" + std::to_string(i), i);
    // 23 entries exceed the 12 that 16 buckets take at a load factor of 0.75, but stay within the
    // 24 of 32 buckets, so one doubling is enough.
    EXPECT_EQ(map.getBucketCount(), 32);
    std::vector<std::string> expected;
    // The newest entries come first, n19 down to n0, followed by the three older ones in the order
    // they had before.
    for (int i = 19; i >= 0; --i)
        expected.push_back("n" + std::to_string(i));
    for (char const* k : {"b", "a", "c"})
        expected.push_back(k);
    EXPECT_EQ(order(map), expected) << "the resize keeps the access order";
    EXPECT_TRUE(map.isAccessOrdered());
    // After the resize c is the last entry, so this moves a node from the far end to the front.
    map.get("c");
    EXPECT_EQ(order(map).front(), "c");
    // A miss returns a null pointer and leaves the order alone.
    EXPECT_EQ(map.getIfPresent("zz"), nullptr);
    EXPECT_EQ(order(map).front(), "c");
}

TEST(LinkedHashMap, CopyAndAssignment)
{
    for (bool accessOrder : {false, true})
    {
        LinkedHashMap<std::string, Text> source(16, 0.75f, accessOrder);
        for (int i = 0; i < 15; ++i)
            source.put("k" + std::to_string(i), Text("v"));
        // Changes the order only when access order is on: k3 then leads, followed by k14.
        // Otherwise the list stays k0 to k14, so the two passes expect different sequences.
        source.get("k3");
        std::vector<std::string> const expected = order(source);

        LinkedHashMap<std::string, Text> copy(source);
        EXPECT_EQ(order(copy), expected);
        EXPECT_EQ(copy.isAccessOrdered(), accessOrder);
        // The copy must own its entries: a key added to it may not appear in the source.
        copy.put("extra", Text("x"));
        EXPECT_FALSE(source.containsKey("extra"));

        // Starts in the opposite mode and with an entry of its own, so the assignment has to
        // replace the mode as well as the content.
        LinkedHashMap<std::string, Text> assigned(16, 0.75f, !accessOrder);
        assigned.put("old", Text("o"));
        assigned = source;
        EXPECT_EQ(order(assigned), expected);
        EXPECT_EQ(assigned.isAccessOrdered(), accessOrder);
        EXPECT_FALSE(assigned.containsKey("old"));

        // Assigns the map to itself through a second reference; the entries and their order must
        // survive.
        LinkedHashMap<std::string, Text>& same = assigned;
        assigned = same;
        EXPECT_EQ(order(assigned), expected);
    }
}

TEST(LinkedHashMap, AssignedThroughThePlainMapKeepsItsListConsistent)
{
    LinkedHashMap<int, int> linked;
    linked.put(1, 1);
    Tavrel::HashMap<int, int> plain;
    plain.put(5, 5);
    plain.put(37, 37);
    // The cast selects the assignment of the plain map, which knows its argument only as a
    // HashMap. The linked map must still drop key 1 from its list and take in the new entries. The
    // expected 37 before 5 is the reverse of the order they were put in.
    static_cast<Tavrel::HashMap<int, int>&>(linked) = plain;
    EXPECT_EQ(order(linked), (std::vector<int>{37, 5})) << "the other map's iteration order";
}
