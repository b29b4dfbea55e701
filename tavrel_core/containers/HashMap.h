#pragma once

#include "tavrel_core/containers/ElementTraits.h"
#include "tavrel_core/containers/PointersArray.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

namespace Tavrel
{

namespace Detail
{
template <typename K, typename = void>
struct HasHashCodeMember : std::false_type
{};

template <typename K>
struct HasHashCodeMember<K, std::void_t<decltype(std::declval<K const&>().hashCode())>> : std::true_type
{};
} // namespace Detail

/** Hash and equality of a key type for the hash maps.

    - signed integers and enumerations: the absolute value (the most negative value maps to
      itself);
    - unsigned integers: the value;
    - pointers: the address as a signed 64-bit integer;
    - class types with a member `hashCode()` (the library's string): that value, a signed
      32-bit hash; equality by the key's `equals` member when it has one, else operator==.

    A key type that fits none of these specialises this struct:

        template <> struct Tavrel::HashKeyTraits<MyKey>
        {
            static std::int64_t hash(MyKey const& key);
            static bool equal(MyKey const& stored, MyKey const& key);
        };

    A 32-bit hash is returned sign-extended; the bucket index takes its remainder either way. */
template <typename K, typename = void>
struct HashKeyTraits
{
    static std::int64_t hash(K const& key)
    {
        if constexpr (std::is_pointer<K>::value)
            return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(key));
        else if constexpr (std::is_enum<K>::value)
        {
            using U = std::underlying_type_t<K>;
            return HashKeyTraits<U>::hash(static_cast<U>(key));
        }
        else if constexpr (std::is_integral<K>::value && std::is_signed<K>::value)
        {
            // Absolute value in the key's own width, so the most negative value stays itself.
            using U = std::make_unsigned_t<K>;
            U const magnitude = key < 0 ? static_cast<U>(U(0) - static_cast<U>(key)) : static_cast<U>(key);
            return static_cast<std::int64_t>(static_cast<K>(magnitude));
        }
        else if constexpr (std::is_integral<K>::value)
            return static_cast<std::int64_t>(key);
        else
        {
            static_assert(Detail::HasHashCodeMember<K>::value,
                          "No hash for this key type: give it a hashCode() member or specialise Tavrel::HashKeyTraits");
            return static_cast<std::int64_t>(static_cast<std::int32_t>(key.hashCode()));
        }
    }

    static bool equal(K const& stored, K const& key) { return ElementEquality<K>::equal(stored, key); }
};

/** Byte strings hash as the library's string does: h = 31 × h + b over the bytes taken as
    signed 8-bit values, with 32-bit wrap-around, from 0. */
template <>
struct HashKeyTraits<std::string>
{
    static std::int64_t hash(std::string const& key)
    {
        std::uint32_t h = 0;
        for (char c : key)
            h = 31u * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
        return static_cast<std::int64_t>(static_cast<std::int32_t>(h));
    }

    static bool equal(std::string const& stored, std::string const& key) { return stored == key; }
};

/** The hash generator of every map of the system: hashes and compares through HashKeyTraits. */
struct DefaultHashGenerator
{
    template <typename K>
    static std::int64_t hash(K const& key)
    {
        return HashKeyTraits<K>::hash(key);
    }

    template <typename K>
    static bool equal(K const& stored, K const& key)
    {
        return HashKeyTraits<K>::equal(stored, key);
    }
};

/** Separately chained hash map with power-of-two bucket counts and doubling at a load-factor
    threshold. New entries are prepended to their bucket's chain. Keys and values are copied in.

    Iteration order (buckets from index 0, each chain from its head) decides the key order of the
    documents written from maps, so the bucket index rule, the prepending and the rebuild on
    resize are part of the stored format.

    Four virtual hooks observe every read through get(), insertion, replacement and removal of an
    entry; none is called by the destructor, resize() or the copy constructor.

    Not safe for concurrent use. Pointer values are not deleted by the map. */
template <typename K, typename V, typename HashGenerator = DefaultHashGenerator>
class HashMap
{
public:
    using KeyType = K;
    using ValueType = V;

    struct Entry
    {
        Entry(K const& entryKey, V const& entryValue, Entry* nextEntry)
            : key(entryKey),
              value(entryValue),
              next(nextEntry)
        {}

        K key;
        V value;
        /** The next entry of the same bucket; null at the end of the chain. */
        Entry* next;
    };

    /** Bucket counts never exceed this; a table of this size no longer doubles. */
    static constexpr int maximumBucketCount = 1 << 30;

    /** An empty map. The bucket count is the smallest power of two not below the capacity
        (capacities below 1 give 1 bucket); threshold = bucket count × load factor. */
    explicit HashMap(int capacity = 16, float mapLoadFactor = 0.75f) : size(0), threshold(0), loadFactor(mapLoadFactor)
    {
        int const bucketCount = bucketCountFor(capacity);
        threshold = thresholdFor(bucketCount, loadFactor);
        buckets.resize(bucketCount);
    }

    /** A copy with the same bucket count, size, threshold and load factor, and every chain in
        the same order. No hashing, no hook. The copy is a plain HashMap. */
    HashMap(HashMap const& other) : size(other.size), threshold(other.threshold), loadFactor(other.loadFactor)
    {
        int const bucketCount = other.buckets.size();
        buckets.resize(bucketCount);
        for (int b = 0; b < bucketCount; ++b)
        {
            Entry* tail = nullptr;
            for (Entry* e = other.buckets[b]; e != nullptr; e = e->next)
            {
                Entry* const copy = new Entry(e->key, e->value, nullptr);
                if (tail == nullptr)
                    buckets[b] = copy;
                else
                    tail->next = copy;
                tail = copy;
            }
        }
    }

    /** Removes every entry (with onEntryRemove), takes the other map's load factor and threshold
        while keeping this map's bucket count, then puts the other map's entries in its iteration
        order (hooks and doubling apply). */
    HashMap& operator=(HashMap const& other)
    {
        if (&other == this)
            return *this;
        clear();
        loadFactor = other.loadFactor;
        threshold = other.threshold;
        for (int b = 0; b < other.buckets.size(); ++b)
        {
            for (Entry* e = other.buckets[b]; e != nullptr; e = e->next)
                put(e->key, e->value);
        }
        return *this;
    }

    /** Frees every entry (bucket 0 upward, each chain from its head); no hook. */
    virtual ~HashMap() { freeAllEntries(); }

    //==================================================================================================
    /** Adds the key with the value, or assigns the value to the present key's entry. */
    void put(K const& key, V const& value)
    {
        int const index = bucketIndex(key);
        for (Entry* e = buckets[index]; e != nullptr; e = e->next)
        {
            if (HashGenerator::equal(e->key, key))
            {
                e->value = value;
                onEntrySet(e);
                return;
            }
        }
        addEntry(key, value, index);
    }

    /** The value stored for the key, after onEntryGet(). The key must be present; for a missing
        key the result is a default-constructed value that is not part of the map (and no hook
        runs). */
    V& get(K const& key)
    {
        Entry* const e = findEntry(key);
        if (e == nullptr)
            return missingValue();
        onEntryGet(e);
        return e->value;
    }

    /** The value stored for the key after onEntryGet(), or null when the key is absent. */
    V* getIfPresent(K const& key)
    {
        Entry* const e = findEntry(key);
        if (e == nullptr)
            return nullptr;
        onEntryGet(e);
        return &e->value;
    }

    /** Whether an entry with an equal key exists. No hook. */
    bool containsKey(K const& key) const { return findEntry(key) != nullptr; }

    /** Removes the key's entry: unlinked, size lowered, onEntryRemove(), then deleted. */
    bool removeEntry(K const& key)
    {
        int const index = bucketIndex(key);
        Entry* previous = nullptr;
        for (Entry* e = buckets[index]; e != nullptr; previous = e, e = e->next)
        {
            if (HashGenerator::equal(e->key, key))
            {
                if (previous == nullptr)
                    buckets[index] = e->next;
                else
                    previous->next = e->next;
                --size;
                onEntryRemove(e);
                delete e;
                return true;
            }
        }
        return false;
    }

    /** Removes every entry (onEntryRemove for each, bucket 0 upward); bucket count and
        threshold stay. */
    void clear()
    {
        for (int b = 0; b < buckets.size(); ++b)
        {
            Entry* e = buckets[b];
            while (e != nullptr)
            {
                Entry* const next = e->next;
                onEntryRemove(e);
                --size;
                delete e;
                e = next;
            }
            buckets[b] = nullptr;
        }
    }

    /** Rebuilds the table with the bucket count for `newCapacity`: every entry is put, as a
        copy, into a fresh plain map (buckets from 0, chains from their heads), the two maps
        exchange their fields and the fresh one is destroyed with the old entries. No hook. */
    virtual void resize(int newCapacity)
    {
        HashMap fresh(newCapacity, loadFactor);
        for (int b = 0; b < buckets.size(); ++b)
        {
            for (Entry* e = buckets[b]; e != nullptr; e = e->next)
                fresh.put(e->key, e->value);
        }
        swapFields(fresh);
    }

    bool isEmpty() const noexcept { return size == 0; }
    int getSize() const noexcept { return size; }
    int getBucketCount() const noexcept { return buckets.size(); }
    int getThreshold() const noexcept { return threshold; }
    float getLoadFactor() const noexcept { return loadFactor; }

    /** The bucket of a key for the current bucket count. */
    int bucketIndex(K const& key) const { return bucketIndexFor(HashGenerator::hash(key), buckets.size()); }

    /** The bucket index rule: the hash's remainder by the bucket count (sign of the hash), two
        shift-and-XOR mixing steps with arithmetic shifts, then the mask. */
    static int bucketIndexFor(std::int64_t hash, int bucketCount)
    {
        std::int32_t h = static_cast<std::int32_t>(hash % bucketCount);
        h = h ^ (h >> 12) ^ (h >> 20);
        h = h ^ (h >> 7) ^ (h >> 4);
        return h & (bucketCount - 1);
    }

    /** The smallest power of two not below the capacity (at most 2^30; at least 1). */
    static int bucketCountFor(int capacity)
    {
        if (capacity < 1)
            return 1;
        std::int32_t c = capacity < maximumBucketCount ? capacity : maximumBucketCount;
        c = c - 1;
        c |= c >> 1;
        c |= c >> 2;
        c |= c >> 4;
        c |= c >> 8;
        c |= c >> 16;
        return c + 1;
    }

    static int thresholdFor(int bucketCount, float factor)
    {
        return static_cast<int>(static_cast<float>(bucketCount) * factor);
    }

    //==================================================================================================
    /** Visits the entries in the map's iteration order without calling any hook. */
    class ConstIterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = Entry const*;
        using reference = Entry const&;

        ConstIterator(PointersArray<Entry> const* table, int bucket, Entry const* entry)
            : buckets(table),
              index(bucket),
              current(entry)
        {
            if (current == nullptr)
                advanceToNonEmptyBucket();
        }

        reference operator*() const { return *current; }
        pointer operator->() const { return current; }

        ConstIterator& operator++()
        {
            current = current->next;
            if (current == nullptr)
            {
                ++index;
                advanceToNonEmptyBucket();
            }
            return *this;
        }

        bool operator==(ConstIterator const& other) const { return current == other.current; }
        bool operator!=(ConstIterator const& other) const { return current != other.current; }

    private:
        void advanceToNonEmptyBucket()
        {
            while (index < buckets->size() && (*buckets)[index] == nullptr)
                ++index;
            current = index < buckets->size() ? (*buckets)[index] : nullptr;
        }

        PointersArray<Entry> const* buckets;
        int index;
        Entry const* current;
    };

    ConstIterator begin() const { return ConstIterator(&buckets, 0, nullptr); }
    ConstIterator end() const { return ConstIterator(&buckets, buckets.size(), nullptr); }

    //==================================================================================================
    // Fields, public as the library's users read them: iterate `buckets` from index 0 and each
    // chain from its head along `next`; `size` is the number of entries.

    /** One slot per bucket: the head of its chain, or null. The count is the bucket count. */
    PointersArray<Entry> buckets;
    /** Stateless. */
    HashGenerator hashGenerator;
    /** Number of entries. */
    int size;
    /** An insertion that finds `size` at or above this doubles the table. */
    int threshold;
    float loadFactor;

protected:
    /** Hooks for subclasses; they do nothing here. */
    virtual void onEntryGet(Entry*) const {}
    virtual void onEntryAdd(Entry*) const {}
    virtual void onEntrySet(Entry*) const {}
    virtual void onEntryRemove(Entry*) const {}

    /** The insertion half of put() for a key known to be absent from bucket `index`. */
    void addEntry(K const& key, V const& value, int index)
    {
        Entry* const e = new Entry(key, value, buckets[index]);
        buckets[index] = e;
        onEntryAdd(e);
        int const before = size;
        size = before + 1;
        if (before >= threshold && buckets.size() < maximumBucketCount)
            resize(buckets.size() * 2);
    }

    Entry* findEntry(K const& key) const
    {
        for (Entry* e = buckets[bucketIndex(key)]; e != nullptr; e = e->next)
        {
            if (HashGenerator::equal(e->key, key))
                return e;
        }
        return nullptr;
    }

    /** Exchanges bucket table, size, threshold and load factor with another map. */
    void swapFields(HashMap& other) noexcept
    {
        buckets.swapContents(other.buckets);
        std::swap(size, other.size);
        std::swap(threshold, other.threshold);
        std::swap(loadFactor, other.loadFactor);
    }

private:
    void freeAllEntries() noexcept
    {
        for (int b = 0; b < buckets.size(); ++b)
        {
            Entry* e = buckets[b];
            while (e != nullptr)
            {
                Entry* const next = e->next;
                delete e;
                e = next;
            }
            buckets[b] = nullptr;
        }
    }

    static V& missingValue()
    {
        if constexpr (std::is_default_constructible<V>::value && std::is_copy_assignable<V>::value)
        {
            static thread_local V fallback{};
            fallback = V();
            return fallback;
        }
        else
        {
            Detail::containerCheckFailed("HashMap::get of a missing key", __FILE__, __LINE__);
        }
    }
};

} // namespace Tavrel
