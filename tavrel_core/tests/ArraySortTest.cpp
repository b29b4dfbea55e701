// Under test: Array.
// The array sort, the element movers and the two raw sorting routines.

#include "tavrel_core/tests/ArrayTestTypes.h"
#include "tavrel_core/tests/TestLength.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using Tavrel::AbstractComparator;
using Tavrel::Array;
using TavrelTest::Counted;
using TavrelTest::ints;
using TavrelTest::join;
using TavrelTest::Text;
using TavrelTest::texts;

namespace
{

std::string lower(std::string s)
{
    // The string is taken by value, so the caller's text stays unchanged. The cast to unsigned
    // char comes first because std::tolower has undefined behaviour for negative values, which a
    // plain char can hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Texts that differ just in case compare as 0, so "b" and "B" count as equal and a sort may leave
// them in either order.
struct CaseInsensitive : AbstractComparator<Text>
{
    // Has to be mutable because compare() is const. It counts ordering comparisons; equals() does
    // not add to it.
    mutable int calls = 0;
    int compare(Text const& a, Text const& b) const override
    {
        ++calls;
        return lower(a.str()).compare(lower(b.str()));
    }
    bool equals(Text const& a, Text const& b) const override { return lower(a.str()) == lower(b.str()); }
};

struct IntOrder : AbstractComparator<int>
{
    // Built from two comparisons instead of a subtraction, which could overflow for operands far
    // apart, such as INT_MIN and 1.
    int compare(int const& a, int const& b) const override { return a < b ? -1 : (a > b ? 1 : 0); }
    bool equals(int const& a, int const& b) const override { return a == b; }
};

struct CountedOrder : AbstractComparator<Counted>
{
    // The difference serves as the three-way result. That holds while it fits in an int, as it
    // does for the small values these tests store.
    int compare(Counted const& a, Counted const& b) const override { return a.get() - b.get(); }
    bool equals(Counted const& a, Counted const& b) const override { return a.get() == b.get(); }
};

/** Claims that everything orders before everything: no scan would ever stop on its own. */
struct Inconsistent : AbstractComparator<int>
{
    int compare(int const&, int const&) const override { return -1; }
    bool equals(int const&, int const&) const override { return false; }
};

// Logs each index pair before handing the exchange to the base class. The log fills up because the
// sort reaches swapElement() through the virtual table.
struct RecordingSwaps : Array<int>
{
    std::vector<std::pair<int, int>> swaps;
    void swapElement(int i, int j) override
    {
        swaps.emplace_back(i, j);
        Array<int>::swapElement(i, j);
    }
};

/** Runs `work` on a thread with a small stack, so that deep recursion fails loudly. */
void runWithSmallStack(std::function<void()> work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 512 * 1024 is 524288 bytes. A recursion as deep as the number of elements would need more
    // than that for the lengths used below.
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // pthread_create takes a plain function pointer, and a lambda without captures converts to
    // one. The work itself therefore travels through the void* argument.
    auto trampoline = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    // The thread receives the address of the parameter `work`, which stays valid because the join
    // below waits before this function returns. ASSERT_EQ leaves the function on failure, so a
    // thread that was not created is not joined.
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace

TEST(ArraySort, SingleElementRangeTouchesNothing)
{
    Counted::resetStats();
    {
        Array<Counted> a;
        a.add(Counted(3));
        a.add(Counted(1));
        // Reset again after the two insertions, whose own copies would otherwise be counted as
        // work of the sort.
        Counted::resetStats();
        // First and last index are both inclusive, so 1 to 1 is a range of one element, and
        // sorting it may neither copy nor assign.
        a.sort(CountedOrder(), 1, 1, true);
        EXPECT_EQ(Counted::stats().copies, 0);
        EXPECT_EQ(Counted::stats().assignments, 0);
    }
    Array<Text> t = texts({"b", "a"});
    CaseInsensitive comparator;
    t.sort(comparator, 0, 0, true);
    EXPECT_EQ(comparator.calls, 0);
    EXPECT_EQ(join(t), "b a");
}

TEST(ArraySort, SortsCaseInsensitivelyInEitherDirection)
{
    struct Case
    {
        std::vector<char const*> input;
        bool ascending;
        std::string expected;
    };
    Case const cases[] = {
        {{"B", "a", "b"}, true, "a b B"}, // equal elements do not keep their order
        {{"a", "c", "b"}, false, "c b a"},
        {{"b", "a"}, true, "a b"},
        {{"delta", "Alpha", "charlie", "Bravo", "echo"}, true, "Alpha Bravo charlie delta echo"},
        {{"delta", "Alpha", "charlie", "Bravo", "echo"}, false, "echo delta charlie Bravo Alpha"},
    };
    for (auto const& c : cases)
    {
        Array<Text> a;
        for (char const* s : c.input)
            a.add(Text(s));
        // The last index is inclusive, hence size() - 1. With size() the sort would take in a slot
        // behind the last element.
        a.sort(CaseInsensitive(), 0, a.size() - 1, c.ascending);
        EXPECT_EQ(join(a), c.expected);
    }
}

TEST(ArraySort, TwoEqualElementsAreExchangedOnce)
{
    RecordingSwaps a;
    a.add(4);
    a.add(4);
    // The scans stop at elements equal to the pivot, so the two fours are exchanged although their
    // order already fits. The test pins that to exactly one call, for the pair (0, 1).
    a.sort(IntOrder(), 0, 1, true);
    EXPECT_EQ(a.swaps, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST(ArraySort, SortsASubrangeOnly)
{
    Array<int> a = ints({9, 5, 3, 4, 1, 0});
    // Indices 1 to 4 hold 5 3 4 1 and become 1 3 4 5. The 9 in front and the 0 behind stay where
    // they are, although a full sort would move both.
    a.sort(IntOrder(), 1, 4, true);
    EXPECT_EQ(join(a), "9 1 3 4 5 0");
}

TEST(ArraySort, ObjectElementsKeepTheirReferences)
{
    Array<Text> a = texts({"q", "w", "e", "r", "t", "y", "u", "i", "o", "p"});
    a.sort(CaseInsensitive(), 0, a.size() - 1, true);
    EXPECT_EQ(join(a), "e i o p q r t u w y");
    // The array holds the sole reference to each text, so a count of 2 here would mean that a
    // temporary of the sort had kept one.
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].references(), 1) << "the pivot and the exchange temporaries are released";
}

TEST(ArraySort, InconsistentComparatorStaysInsideTheRange)
{
    // A comparator that is no consistent order gives no meaningful order, but must not read outside.
    Array<int> a(8);
    for (int v : {5, 3, 8, 1, 9, 2, 7, 4})
        a.add(v);
    a.sort(Inconsistent(), 0, 7, true);
    a.sort(Inconsistent(), 0, 7, false);
    // The order after such a sort is arbitrary, so a sorted copy is compared. It shows that the
    // eight values are still the same ones, with none lost, doubled or brought in from outside.
    std::vector<int> sorted(a.begin(), a.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9}));
}

TEST(ArraySort, LargeInputsWithoutDeepRecursion)
{
    // The sanitizer builds sort a fifth of the length: a recursion that deepens with the number of
    // elements still outgrows the small stack there.
    int const n = TestLength::fullOrShort(100000, 20000);
    struct Input
    {
        char const* name;
        std::function<int(int)> value;
    };
    // The shapes aim at poor pivot choices and many duplicates. With n = 8 the organ pipe is 0 1 2
    // 3 4 3 2 1. The random one multiplies in unsigned arithmetic, where wrapping is defined, and
    // the shift by 8 leaves at most 24 bits, so the cast to int is never negative.
    Input const inputs[] = {
        {"sorted", [](int i) { return i; }},
        {"reverse", [n](int i) { return n - i; }},
        {"all equal", [](int) { return 7; }},
        {"organ pipe", [n](int i) { return i < n / 2 ? i : n - i; }},
        {"two values", [](int i) { return i % 2; }},
        {"random", [](int i) { return static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 8); }},
    };
    for (auto const& input : inputs)
    {
        for (bool ascending : {true, false})
        {
            Array<int> a(n);
            std::vector<int> expected;
            for (int i = 0; i < n; ++i)
            {
                a.add(input.value(i));
                expected.push_back(input.value(i));
            }
            // Equal ints cannot be told apart, so std::sort gives the one valid result even though
            // neither sort has to be stable.
            std::sort(expected.begin(), expected.end());
            if (!ascending)
                std::reverse(expected.begin(), expected.end());
            // Capturing by reference works because runWithSmallStack() joins the thread before it
            // returns. Afterwards the sorted array can be read here without further
            // synchronisation.
            runWithSmallStack([&] { a.sort(IntOrder(), 0, n - 1, ascending); });
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a.begin()))
                << input.name << (ascending ? " ascending" : " descending");

            // The raw routine gets a fresh unsorted copy of the input, since `a` is already in
            // order by now.
            std::vector<int> raw(expected.size());
            for (int i = 0; i < n; ++i)
                raw[static_cast<std::size_t>(i)] = input.value(i);
            runWithSmallStack([&] { Tavrel::Arrays::Sorting::QuickSort::sort(raw.data(), n, 0, n - 1, ascending); });
            EXPECT_EQ(raw, expected) << "QuickSort " << input.name << (ascending ? " ascending" : " descending");
        }
    }
}

TEST(ArrayMovers, SwapElement)
{
    Array<Text> a = texts({"a", "b", "c"});
    // Exchanging an index with itself has to leave the element intact.
    a.swapElement(1, 1);
    EXPECT_EQ(join(a), "a b c");
    a.swapElement(0, 2);
    EXPECT_EQ(join(a), "c b a");
    for (int i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].references(), 1);

    Counted::resetStats();
    {
        Array<Counted> c;
        c.add(Counted(1));
        c.add(Counted(2));
        Counted::resetStats();
        // The first element is copied to a temporary, the second is assigned over it, and the
        // temporary is assigned to the second slot. That makes the one copy, two assignments and
        // one destruction expected below.
        c.swapElement(0, 1);
        EXPECT_EQ(c[0].get(), 2);
        EXPECT_EQ(c[1].get(), 1);
        EXPECT_EQ(Counted::stats().copies, 1) << "exchange by a temporary and two assignments";
        EXPECT_EQ(Counted::stats().assignments, 2);
        EXPECT_EQ(Counted::stats().destructions, 1);
    }
}

TEST(ArrayMovers, MoveElementByAssignment)
{
    struct Case
    {
        int from;
        int to;
        std::string expected;
    };
    // The element at `from` ends up exactly at index `to`, and those in between shift by one
    // towards the gap. For 3 -> 1, d goes to index 1 while b and c move up; for 0 -> 2, b and c
    // move down.
    Case const cases[] = {
        {3, 1, "a d b c"}, {0, 2, "b c a d"}, {2, 2, "a b c d"}, {0, 3, "b c d a"}, {3, 0, "d a b c"}};
    for (auto const& c : cases)
    {
        Array<Text> a = texts({"a", "b", "c", "d"});
        Tavrel::Arrays::moveElementByAssignment(a.getData(), c.from, c.to);
        EXPECT_EQ(join(a), c.expected) << c.from << " -> " << c.to;
    }
}

TEST(ArraySorting, ShellSortOrdersIndicesByKeysStrongestFirst)
{
    using Tavrel::Arrays::Sorting::ShellSort;
    {
        // The keys are const and stay in place; just the indices are rearranged. Key 2.0 at index
        // 1 comes first, then 1.0 at index 2, then 0.5 at index 0, which gives 1 2 0.
        double const keys[] = {0.5, 2.0, 1.0};
        int indices[] = {0, 1, 2};
        ShellSort::sort(indices, keys, 3);
        EXPECT_EQ(std::vector<int>(indices, indices + 3), (std::vector<int>{1, 2, 0}));
    }
    // With fewer than two entries there is no pair to compare, so both indices must stay as they
    // are.
    for (int count : {0, 1})
    {
        double const keys[] = {0.0, 9.0};
        int indices[] = {1, 0};
        ShellSort::sort(indices, keys, count);
        EXPECT_EQ(indices[0], 1);
        EXPECT_EQ(indices[1], 0);
    }
    {
        // A NaN key moves nothing and is passed by nothing.
        double const nan = std::numeric_limits<double>::quiet_NaN();
        // Any ordering comparison with NaN is false. Index 1 therefore does not move ahead of
        // index 0, and index 2 does not move ahead of index 1, although key 3.0 is larger than
        // 1.0.
        double const keys[] = {1.0, nan, 3.0};
        int indices[] = {0, 1, 2};
        ShellSort::sort(indices, keys, 3);
        EXPECT_EQ(std::vector<int>(indices, indices + 3), (std::vector<int>{0, 1, 2}));
    }
    {
        // Several gaps in use (count above 41): the result is a permutation in non-increasing order.
        std::mt19937 random(1234);
        std::uniform_real_distribution<double> magnitude(0.0, 1.0);
        std::vector<double> keys(1000);
        // Rounding down leaves whole numbers from 0 to 199. A thousand keys on 200 values must
        // contain duplicates, which is why the order check below accepts equal neighbours.
        for (double& k : keys)
            k = std::floor(magnitude(random) * 200.0);
        std::vector<int> indices(keys.size());
        for (int i = 0; i < static_cast<int>(indices.size()); ++i)
            indices[static_cast<std::size_t>(i)] = i;
        ShellSort::sort(indices.data(), keys.data(), static_cast<int>(indices.size()));
        for (std::size_t i = 1; i < indices.size(); ++i)
            ASSERT_GE(keys[static_cast<std::size_t>(indices[i - 1])], keys[static_cast<std::size_t>(indices[i])]);
        // The order check alone would also pass if one index appeared twice and another were lost.
        // Sorted, the indices must be exactly 0 to 999.
        std::vector<int> sortedIndices = indices;
        std::sort(sortedIndices.begin(), sortedIndices.end());
        for (int i = 0; i < static_cast<int>(sortedIndices.size()); ++i)
            ASSERT_EQ(sortedIndices[static_cast<std::size_t>(i)], i);
    }
    // Evaluated at compile time, where reading past the end of the table would be an error, so
    // this also shows that index 27 exists.
    static_assert(Tavrel::Arrays::Sorting::ShellSort::STEPS[27] == 1073643521);
}

TEST(ArraySorting, QuickSortByValue)
{
    using Tavrel::Arrays::Sorting::QuickSort;
    {
        int values[] = {3, 1, 2};
        // A last index below the first one means an empty range, and the values must stay
        // untouched.
        QuickSort::sort(values, 0, 0, -1, true);
        EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{3, 1, 2}));
    }
    // The bounds 0 to 4 decide what is sorted. A count that is too large (1000) or zero gives the
    // same result as the true count of 5.
    for (int count : {5, 1000, 0})
    {
        int values[] = {9, 2, 7, 2, 5};
        QuickSort::sort(values, count, 0, 4, true);
        EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{2, 2, 5, 7, 9})) << "count " << count;
    }
    {
        int values[] = {9, 2, 7, 2, 5, 1};
        // Indices 1 to 4 hold 2 7 2 5 and become 7 5 2 2; the 9 and the 1 outside the range keep
        // their places.
        QuickSort::sort(values, 6, 1, 4, false);
        EXPECT_EQ(std::vector<int>(values, values + 6), (std::vector<int>{9, 7, 5, 2, 2, 1}));
    }
}

TEST(ArraySort, ObjectElementsAreExchangedByCopyAndAssignment)
{
    // Taken as a baseline, so objects that exist outside this test do not disturb the checks.
    int const aliveBefore = Counted::alive();
    {
        Array<Counted> a;
        // 37 is odd and so shares no factor with 64, which makes the products modulo 64 hit each
        // value from 0 to 63 once: 0, 37, 10, 47 and so on. After sorting, element i must
        // therefore equal i.
        for (int i = 0; i < 64; ++i)
            a.add(Counted((i * 37) % 64));
        Counted::resetStats();
        a.sort(CountedOrder(), 0, a.size() - 1, true);
        for (int i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i].get(), i);
        EXPECT_GT(Counted::stats().assignments, 0);
        // Equal numbers of copies and destructions mean that the sort left no temporary behind,
        // and the count of living objects confirms it.
        EXPECT_EQ(Counted::stats().copies, Counted::stats().destructions) << "every temporary is released";
        EXPECT_EQ(Counted::alive(), aliveBefore + 64);
    }
    EXPECT_EQ(Counted::alive(), aliveBefore);
}
