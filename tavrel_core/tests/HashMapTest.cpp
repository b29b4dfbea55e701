// Tavrel::HashMap: bucket counts, thresholds, the bucket index rule, iteration order before and
// after a resize, the entry hooks, copy and assignment. The iteration order is the key order of
// every document written from a map, so it is checked against fixed cases and against a small
// independent model of the map.

#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/tests/ArrayTestTypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <random>
#include <string>
#include <vector>

using Tavrel::HashMap;
using TavrelTest::Text;
using TavrelTest::Tracked;
using IntMap = Tavrel::HashMap<int, int>;

namespace
{

// Walks the buckets from index 0 up and each chain from its head, without using the map's
// iterator, so the two orders can be checked against each other.
template <typename K, typename V>
std::vector<K> keysInOrder(HashMap<K, V> const& map)
{
    std::vector<K> keys;
    for (int b = 0; b < map.buckets.size(); ++b)
        for (auto* e = map.buckets[b]; e != nullptr; e = e->next)
            keys.push_back(e->key);
    return keys;
}

/** Records every hook call with the map's size and bucket count at that moment. */
class RecordingMap : public HashMap<int, int>
{
public:
    using HashMap<int, int>::HashMap;
    // Passes only the base part on, so the copy starts with an empty log instead of the source's
    // calls.
    RecordingMap(RecordingMap const& other) : HashMap<int, int>(other) {}
    // Leaves the log alone, so after an assignment it holds the hooks that the assignment itself
    // ran on this map. A defaulted operator would overwrite it with the other map's log.
    RecordingMap& operator=(RecordingMap const& other)
    {
        HashMap<int, int>::operator=(other);
        return *this;
    }

    // Mutable because the hooks that append to it are const.
    mutable std::vector<std::string> calls;

protected:
    // Asks containsKey and not get, since get runs onEntryGet and would call back into this method
    // without end.
    void record(char const* hook, Entry* e) const
    {
        calls.push_back(std::string(hook) + " " + std::to_string(e->key) + " size " + std::to_string(size) + " buckets "
                        + std::to_string(buckets.size()) + (containsKey(e->key) ? " linked" : " unlinked"));
    }
    void onEntryGet(Entry* e) const override { record("get", e); }
    void onEntryAdd(Entry* e) const override { record("add", e); }
    void onEntrySet(Entry* e) const override { record("set", e); }
    void onEntryRemove(Entry* e) const override { record("remove", e); }
};

} // namespace

// The capacity is rounded up to a power of two, with 1 as the smallest, and the threshold is
// buckets times load factor, cut to an int: 17 gives 32 buckets and 24, while 1 gives 0.75, cut to
// 0. Zero and negative capacities behave like 1.
TEST(HashMapConstruction, BucketCountsAndThresholds)
{
    struct Case
    {
        int capacity;
        int buckets;
        int threshold;
    };
    Case const cases[] = {{16, 16, 12}, {17, 32, 24}, {1, 1, 0}, {2, 2, 1}, {9, 16, 12},
                          {32, 32, 24}, {33, 64, 48}, {0, 1, 0}, {-4, 1, 0}};
    for (auto const& c : cases)
    {
        HashMap<int, int> map(c.capacity, 0.75f);
        EXPECT_EQ(map.getBucketCount(), c.buckets) << "capacity " << c.capacity;
        EXPECT_EQ(map.threshold, c.threshold) << "capacity " << c.capacity;
        EXPECT_EQ(map.size, 0);
        // Each bucket must start as a null chain head, as chain walks stop at null.
        EXPECT_EQ(map.buckets.countOccurrences(nullptr), c.buckets);
        EXPECT_GE(map.buckets.getCapacity(), 16);
    }
    HashMap<int, int> wide(100, 0.75f);
    EXPECT_EQ(wide.getBucketCount(), 128);
    // The capacity of the bucket array is separate from the bucket count; only the count enters
    // the index rule.
    EXPECT_EQ(wide.buckets.getCapacity(), 193) << "grown by the array's rule";

    EXPECT_EQ(IntMap::bucketCountFor(1 << 30), 1 << 30);
    // The next power of two, 2^31, does not fit in an int, hence the cap.
    EXPECT_EQ(IntMap::bucketCountFor(INT_MAX), 1 << 30) << "capped at 2^30";
    EXPECT_EQ(IntMap::bucketCountFor((1 << 29) + 1), 1 << 30);
    EXPECT_EQ(IntMap::thresholdFor(64, 0.75f), 48);
}

// The remainder keeps the sign of the hash, is mixed with shifted copies of itself and is then
// masked. For 16 with 32 buckets: 16 xor (16 >> 4) = 17. For -100 with 256: -100 xor (-1 xor -7) =
// -100 xor 6, whose low eight bits are 154. With 16 buckets, non-negative remainders are below 16
// and pass through the shifts unchanged.
TEST(HashMapIndex, BucketIndexOfNegativeWideAndStringHashes)
{
    struct Case
    {
        std::int64_t hash;
        int buckets;
        int index;
    };
    Case const cases[] = {
        {-5, 16, 11},
        {96354, 16, 2}, // the hash of "abc"
        {-100, 16, 12},
        {-100, 256, 154},
        {5, 16, 5},
        {21, 16, 5},
        {16, 32, 17},
        {0, 1, 0},
        {7, 1, 0},
        {INT_MIN, 16, 0},
        {0x100000010LL, 16, 0},
        {0x100000013LL, 64, 18},
    };
    for (auto const& c : cases)
        EXPECT_EQ(IntMap::bucketIndexFor(c.hash, c.buckets), c.index)
            << "hash " << c.hash << " with " << c.buckets << " buckets";

    // Each step multiplies by 31 and adds the byte: 97 * 961 + 98 * 31 + 99 = 96354. The Text key
    // must hash the same way, or equal strings would iterate differently by key type.
    EXPECT_EQ(Tavrel::HashKeyTraits<std::string>::hash("abc"), 96354);
    EXPECT_EQ(Tavrel::HashKeyTraits<Text>::hash(Text("abc")), 96354);
    EXPECT_EQ(Tavrel::HashKeyTraits<std::string>::hash("\xC3\xA9"), 31 * -61 + -87) << "bytes are signed";
    // Ints hash to their absolute value, so k and -k share a bucket at any table size.
    EXPECT_EQ(Tavrel::HashKeyTraits<int>::hash(-5), 5);
    // Its absolute value does not fit in an int.
    EXPECT_EQ(Tavrel::HashKeyTraits<int>::hash(INT_MIN), INT_MIN) << "the most negative int maps to itself";
    EXPECT_EQ(Tavrel::HashKeyTraits<unsigned char>::hash(200), 200);

    HashMap<Text, int> texts;
    texts.put(Text("abc"), 1);
    EXPECT_EQ(texts.bucketIndex(Text("abc")), 2);
    ASSERT_NE(texts.buckets[2], nullptr);
    EXPECT_TRUE(texts.buckets[2]->key.equals(Text("abc")));
}

// 5 and -5 have the same hash, so lookups have to compare the key itself and not just the hash.
// INT_MIN falls in bucket 0 and comes first; in bucket 5 the newer -5 precedes 5.
TEST(HashMapKeys, NegativeAndExtremeInts)
{
    HashMap<int, int> map;
    map.put(5, 50);
    map.put(-5, -50);
    map.put(INT_MIN, 1);
    EXPECT_EQ(map.bucketIndex(5), map.bucketIndex(-5));
    EXPECT_EQ(map.get(5), 50);
    EXPECT_EQ(map.get(-5), -50);
    EXPECT_EQ(map.get(INT_MIN), 1);
    EXPECT_EQ((keysInOrder(map)), (std::vector<int>{INT_MIN, -5, 5}));

    enum class Model
    {
        First = 3,
        Negative = -3
    };
    HashMap<Model, int> models;
    models.put(Model::First, 1);
    models.put(Model::Negative, 2);
    // Enum keys follow the int rule: 3 and -3 meet in one bucket.
    EXPECT_EQ(models.bucketIndex(Model::First), models.bucketIndex(Model::Negative));
    EXPECT_EQ(models.get(Model::Negative), 2);

    HashMap<unsigned char, int> bytes;
    bytes.put(static_cast<unsigned char>(255), 9);
    // The key counts as 255, and 255 % 16 = 15. Read as a signed byte it would be -1 and land in
    // bucket 1.
    EXPECT_EQ(bytes.bucketIndex(static_cast<unsigned char>(255)), 15);
}

// A pointer hashes to its address. Four entries stay below the threshold of 12, so the index can
// be computed for 16 buckets.
TEST(HashMapKeys, PointerKeys)
{
    int objects[4] = {0, 0, 0, 0};
    HashMap<void const*, int> map;
    for (int i = 0; i < 4; ++i)
        map.put(&objects[i], i);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(map.get(&objects[i]), i);
        auto const address = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&objects[i]));
        EXPECT_EQ(map.bucketIndex(&objects[i]), IntMap::bucketIndexFor(address, 16));
    }
    EXPECT_FALSE(map.containsKey(nullptr));
}

TEST(HashMapOrder, Table)
{
    // Keys put in this order; the iteration order after each listed number of puts.
    struct Case
    {
        std::vector<int> keys;
        int afterPuts;
        int buckets;
        std::vector<int> order;
    };
    // 5, 37 and 69 leave remainder 5 both for 16 and for 32 buckets, so they remain one chain when
    // the table doubles.
    std::vector<int> const collisions = {5, 37, 69, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
    // In the fourth case 21 enters bucket 5 of 16 as the 13th key. The doubling then moves it to
    // 21 xor (21 >> 4) = 20 of 32, so it iterates after 11 and not beside 5.
    Case const cases[] = {
        {{5, 21, 3, 37}, 4, 16, {3, 37, 21, 5}}, // a chain iterates newest first
        {collisions, 12, 16, {0, 1, 2, 3, 4, 69, 37, 5, 6, 7, 8, 9}},
        // The 13th key doubles the table; the rebuild reverses the chain that stays together.
        {collisions, 13, 32, {0, 1, 2, 3, 4, 5, 37, 69, 6, 7, 8, 9, 10}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21}, 13, 32, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 21}},
        {{21, 5}, 2, 16, {5, 21}},
    };
    for (auto const& c : cases)
    {
        HashMap<int, int> map(16, 0.75f);
        for (int i = 0; i < c.afterPuts; ++i)
            map.put(c.keys[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(map.getBucketCount(), c.buckets);
        EXPECT_EQ(keysInOrder(map), c.order) << "after " << c.afterPuts << " puts";
        // The public iterator must visit entries in the same order as the raw walk over the
        // buckets.
        std::vector<int> viaIterator;
        for (auto const& e : map)
            viaIterator.push_back(e.key);
        EXPECT_EQ(viaIterator, c.order);
    }
}

// A put of a new key doubles the table when the size before it has already reached the threshold:
// the 13th key finds 12 >= 12, and the 25th finds 24 >= 24. Exactly 12 or 24 keys therefore still
// fit.
TEST(HashMapGrowth, DoublingAtTheThirteenthAndTwentyFifthKey)
{
    struct Step
    {
        int keys;
        int buckets;
        int threshold;
    };
    Step const steps[] = {{12, 16, 12}, {13, 32, 24}, {24, 32, 24}, {25, 64, 48}, {48, 64, 48}, {49, 128, 96}};
    HashMap<int, int> map;
    int put = 0;
    for (auto const& s : steps)
    {
        while (put < s.keys)
        {
            map.put(put * 7, put);
            ++put;
        }
        EXPECT_EQ(map.getBucketCount(), s.buckets) << s.keys << " keys";
        EXPECT_EQ(map.threshold, s.threshold) << s.keys << " keys";
        EXPECT_EQ(map.size, s.keys);
        // Keys change buckets at a doubling, so all earlier ones are looked up again after each
        // step.
        for (int k = 0; k < put; ++k)
            ASSERT_EQ(map.get(k * 7), k) << "every key is still found after " << s.keys;
    }

    // Replacing at the threshold never doubles.
    HashMap<int, int> full;
    // Twelve keys put the map right at its threshold; one more new key would double it, but
    // replacing a value adds no entry.
    for (int k = 0; k < 12; ++k)
        full.put(k, k);
    full.put(3, 33);
    EXPECT_EQ(full.getBucketCount(), 16);
    EXPECT_EQ(full.size, 12);
    EXPECT_EQ(full.get(3), 33);
}

// The logged size and link state fix when each hook runs relative to the change. containsKey and
// the removal of a missing key log nothing.
TEST(HashMapHooks, Sequence)
{
    RecordingMap map(16, 0.75f);
    map.put(1, 10);
    map.put(1, 11);
    EXPECT_EQ(map.get(1), 11);
    EXPECT_TRUE(map.containsKey(1));
    EXPECT_FALSE(map.removeEntry(2));
    EXPECT_TRUE(map.removeEntry(1));
    EXPECT_EQ(map.calls, (std::vector<std::string>{
                             "add 1 size 0 buckets 16 linked", // linked first, size raised after
                             "set 1 size 1 buckets 16 linked", "get 1 size 1 buckets 16 linked",
                             "remove 1 size 0 buckets 16 unlinked", // unlinked and counted out first
                         }));

    // The map is empty again here, so the 13 puts bring it just past its threshold of 12.
    map.calls.clear();
    for (int k = 0; k < 13; ++k)
        map.put(k, k);
    ASSERT_EQ(map.calls.size(), 13u) << "no hook runs during the resize";
    EXPECT_EQ(map.calls[12], "add 12 size 12 buckets 16 linked") << "the hook runs before the doubling";
    EXPECT_EQ(map.getBucketCount(), 32);

    map.calls.clear();
    RecordingMap copy(map);
    EXPECT_TRUE(copy.calls.empty());
    EXPECT_TRUE(map.calls.empty()) << "copying calls no hook";

    map.calls.clear();
    // Unlike removeEntry, clear runs the hook while the entry is still linked and counted. The
    // bucket count survives.
    map.clear();
    ASSERT_EQ(map.calls.size(), 13u);
    EXPECT_EQ(map.calls[0], "remove 0 size 13 buckets 32 linked") << "clear: the hook runs before the size drops";
    EXPECT_EQ(map.size, 0);
    EXPECT_EQ(map.getBucketCount(), 32);

    RecordingMap small(16, 0.75f);
    small.put(7, 7);
    small.put(8, 8);
    small.calls.clear();
    RecordingMap other(16, 0.75f);
    other.put(1, 1);
    // Assignment first clears the target, with a remove hook for each old entry and the size
    // falling 2, 1, and then adds the other map's entries through the add hook.
    small = other;
    EXPECT_EQ(small.calls,
              (std::vector<std::string>{"remove 7 size 2 buckets 16 linked", "remove 8 size 1 buckets 16 linked",
                                        "add 1 size 0 buckets 16 linked"}));
}

// 5, 21 and 37 share bucket 5 as the chain 37, 21, 5, so the removals cover relinking in the
// middle, replacing the head and emptying the bucket.
TEST(HashMapRemoval, RemoveAndClear)
{
    HashMap<int, int> map;
    for (int k : {5, 21, 37, 6})
        map.put(k, k * 10);
    EXPECT_TRUE(map.removeEntry(21)); // middle of a chain
    EXPECT_EQ(keysInOrder(map), (std::vector<int>{37, 5, 6}));
    EXPECT_TRUE(map.removeEntry(37)); // head of a chain
    EXPECT_TRUE(map.removeEntry(5));  // last of its chain
    EXPECT_FALSE(map.removeEntry(5));
    EXPECT_EQ(map.size, 1);
    EXPECT_EQ(map.buckets[5], nullptr);

    // 25 keys have doubled the table twice, to 64. Clearing keeps that size and threshold, nulls
    // the chain heads and leaves the map usable.
    HashMap<int, int> big;
    for (int k = 0; k < 25; ++k)
        big.put(k, k);
    big.clear();
    EXPECT_EQ(big.getBucketCount(), 64);
    EXPECT_EQ(big.threshold, 48);
    EXPECT_EQ(big.size, 0);
    EXPECT_EQ(big.begin(), big.end()) << "an empty map iterates nothing";
    EXPECT_EQ(big.buckets.countOccurrences(nullptr), 64);
    big.put(3, 3);
    EXPECT_EQ(big.get(3), 3);
}

TEST(HashMapCopy, CopyAndAssignment)
{
    HashMap<int, int> source;
    for (int k : {5, 37, 69, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 100, -100})
        source.put(k, k + 1);
    // Copy construction keeps each chain in order. Putting the entries one by one in iteration
    // order would reverse the chains, as each new key goes to the head.
    HashMap<int, int> copy(source);
    EXPECT_EQ(keysInOrder(copy), keysInOrder(source));
    EXPECT_EQ(copy.getBucketCount(), source.getBucketCount());
    EXPECT_EQ(copy.threshold, source.threshold);
    EXPECT_EQ(copy.size, source.size);
    copy.put(5, 0);
    EXPECT_EQ(source.get(5), 6) << "independent entries";

    // Assignment keeps this map's bucket count and re-inserts in the other's iteration order.
    HashMap<int, int> small;
    small.put(5, 1);
    small.put(37, 1);
    small.put(69, 1);
    // The entries arrive as 69, 37, 5. With 64 buckets 69 and 5 share bucket 5, where the later 5
    // becomes the head, while 37 goes to 37 xor (37 >> 4) = 39. That gives 5, 69, 37.
    HashMap<int, int> wide(64, 0.75f);
    wide.put(1000, 1);
    wide = small;
    EXPECT_EQ(wide.getBucketCount(), 64);
    // The threshold is taken over although the bucket count is not; 64 buckets alone would give
    // 48.
    EXPECT_EQ(wide.threshold, 12) << "the other map's threshold";
    EXPECT_EQ(keysInOrder(small), (std::vector<int>{69, 37, 5}));
    EXPECT_EQ(keysInOrder(wide), (std::vector<int>{5, 69, 37}));
    EXPECT_FALSE(wide.containsKey(1000));

    // Assignment clears the target first, so without a check for self-assignment the map would
    // lose its entries here.
    HashMap<int, int>& same = wide;
    wide = same;
    EXPECT_EQ(keysInOrder(wide), (std::vector<int>{5, 69, 37}));
}

TEST(HashMapValues, ObjectsAndPointers)
{
    Tracked::deleted().clear();
    Tracked kept(1);
    {
        HashMap<int, Tracked*> pointers;
        pointers.put(1, &kept);
        pointers.put(2, nullptr);
    }
    // The map does not own what pointer values point to; kept is a local object that outlives the
    // map.
    EXPECT_TRUE(Tracked::deleted().empty()) << "pointer values are not deleted";

    Text value("v");
    {
        HashMap<std::string, Text> texts;
        texts.put("a", value);
        texts.put("b", value);
        // One reference for value itself and one for each of the two stored copies. Replacing "a"
        // gives one back.
        EXPECT_EQ(value.references(), 3);
        texts.put("a", Text("w"));
        EXPECT_EQ(value.references(), 2);
        for (int i = 0; i < 40; ++i)
            texts.put("k" + std::to_string(i), value); // resizes copy and destroy entries
        // value, the entry "b" and 40 new entries make 42. An entry lost or copied twice during a
        // doubling would change this count.
        EXPECT_EQ(value.references(), 42);
        EXPECT_TRUE(texts.removeEntry("b"));
        EXPECT_EQ(value.references(), 41);
    }
    // Destroying the map has released each stored copy.
    EXPECT_EQ(value.references(), 1);
}

TEST(HashMapGet, MissingKeyGivesADefaultOutsideTheMap)
{
    RecordingMap map;
    map.put(1, 5);
    map.calls.clear();
    // get on a missing key returns a reference to a default that is not an entry. Writing 7
    // through it must neither add the key nor show up in the next miss, which again reads 0.
    int& missing = map.get(2);
    EXPECT_EQ(missing, 0);
    missing = 7;
    EXPECT_EQ(map.get(2), 0);
    EXPECT_FALSE(map.containsKey(2));
    EXPECT_EQ(map.size, 1);
    EXPECT_TRUE(map.calls.empty());
    // Returns null for a missing key, so absence can be told apart from a stored 0.
    EXPECT_EQ(map.getIfPresent(2), nullptr);
    ASSERT_NE(map.getIfPresent(1), nullptr);
    EXPECT_EQ(*map.getIfPresent(1), 5);
}

namespace
{
/** The map's buckets written out once more, independently: buckets as lists (front = head). */
struct ModelMap
{
    // Starts with 16 buckets and threshold 12, the same as a default-constructed map, so both
    // double at the same key.
    std::vector<std::deque<std::string>> buckets = std::vector<std::deque<std::string>>(16);
    int size = 0;
    int threshold = 12;

    // The hash wraps in unsigned 32-bit arithmetic, as signed overflow would be undefined. Bytes
    // go through signed char so the result does not depend on whether plain char is signed.
    static int index(std::string const& key, int n)
    {
        std::int32_t h = 0;
        for (char c : key)
            h = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(h) * 31u
                + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c))));
        // The remainder may be negative. For -5 and 16 the shifted copies are all -1 and cancel in
        // pairs, and -5 & 15 = 11, so the final mask brings the index into 0 to n - 1.
        std::int32_t r = h % n;
        r ^= (r >> 12) ^ (r >> 20);
        r ^= (r >> 7) ^ (r >> 4);
        return r & (n - 1);
    }

    // A key already present returns before the size changes, just as a replacing put in the map
    // does not count towards growth.
    void put(std::string const& key)
    {
        auto& chain = buckets[static_cast<std::size_t>(index(key, static_cast<int>(buckets.size())))];
        for (auto const& k : chain)
            if (k == key)
                return;
        chain.push_front(key);
        // Compares the size before the increment, so the 13th key triggers the doubling after it
        // has been linked into the old table.
        if (size++ >= threshold)
        {
            ModelMap grown;
            grown.buckets.assign(buckets.size() * 2, {});
            grown.threshold = static_cast<int>(static_cast<float>(buckets.size() * 2) * 0.75f);
            // Each chain is read from its head and pushed to the front again, which reverses keys
            // that stay together. The doubled threshold lies above the number of keys, so the
            // rebuild does not grow in turn.
            for (auto const& b : buckets)
                for (auto const& k : b)
                    grown.put(k);
            *this = grown;
        }
    }

    // The bucket count does not shrink, and a missing key changes nothing.
    void remove(std::string const& key)
    {
        auto& chain = buckets[static_cast<std::size_t>(index(key, static_cast<int>(buckets.size())))];
        for (auto it = chain.begin(); it != chain.end(); ++it)
            if (*it == key)
            {
                chain.erase(it);
                --size;
                return;
            }
    }

    std::vector<std::string> order() const
    {
        std::vector<std::string> out;
        for (auto const& b : buckets)
            for (auto const& k : b)
                out.push_back(k);
        return out;
    }
};
} // namespace

// Compares the final order after 3000 puts mixed with removals, so a difference in hashing, chain
// order or growth at any point can surface here.
TEST(HashMapOrder, MatchesTheModelForManyStringKeys)
{
    // The fixed seed makes runs repeatable. The engine's output is set by the standard, and plain
    // % avoids distributions, whose results vary between libraries.
    std::mt19937 random(42);
    HashMap<std::string, int> map;
    ModelMap model;
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i)
    {
        std::string key;
        // Lengths run from 1 to 12. One-byte keys have just 200 possible values, so repeated keys
        // and thus replacing puts are to be expected.
        int const length = 1 + static_cast<int>(random() % 12);
        for (int c = 0; c < length; ++c)
            key += static_cast<char>(32 + random() % 200); // bytes above 127 give negative hashes
        // Removed keys stay in this list, so a victim may already be gone and removal of a missing
        // key is exercised too.
        keys.push_back(key);
        map.put(key, i);
        model.put(key);
        if (i % 7 == 3)
        {
            // Drawn once and used for both, so that the map and the model remove the same key.
            std::string const& victim = keys[random() % keys.size()];
            map.removeEntry(victim);
            model.remove(victim);
        }
    }
    EXPECT_EQ(map.size, model.size);
    EXPECT_EQ(map.getBucketCount(), static_cast<int>(model.buckets.size()));
    std::vector<std::string> order;
    for (auto const& e : map)
        order.push_back(e.key);
    EXPECT_EQ(order, model.order());
}
