// Appending to and removing from Tavrel::Array: time, reallocations and element copies.

#include "tavrel_core/containers/Array.h"

#include <benchmark/benchmark.h>

namespace
{

/** Reallocations that the growth rule makes while appending `n` elements one at a time. */
int expectedReallocations(std::int64_t capacity, int n)
{
    // Simulates growth without an array. When `needed` exceeds the capacity, the capacity becomes
    // `needed * 3 / 2 + 1` in integer division. From capacity 0 and n = 10 it grows at 1 (to 2),
    // at 3 (to 5) and at 6 (to 10), so the result is 3. The product is computed in int, so
    // `needed` must stay below about 715 million.
    int reallocations = 0;
    for (int needed = 1; needed <= n; ++needed)
    {
        if (needed > capacity)
        {
            capacity = needed * 3 / 2 + 1;
            ++reallocations;
        }
    }
    return reallocations;
}

/** Counts copies, so that the benchmark shows growth copying no element. */
struct CopyCounter
{
    using TavrelRelocatable = std::true_type;
    // One running total for the whole program, and nothing resets it, so a caller takes the
    // difference of two readings.
    static std::int64_t& copies()
    {
        static std::int64_t n = 0;
        return n;
    }
    CopyCounter() = default;
    explicit CopyCounter(int v) : value(v) {}
    // Declaring the copy operations suppresses the implicit moves, so moving a CopyCounter lands
    // here too and is counted as a copy.
    CopyCounter(CopyCounter const& other) : value(other.value) { ++copies(); }
    CopyCounter& operator=(CopyCounter const& other)
    {
        value = other.value;
        ++copies();
        return *this;
    }
    ~CopyCounter() {}
    bool operator==(CopyCounter const& other) const { return value == other.value; }
    int value = 0;
};

void BM_AppendInts(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    int reallocations = 0;
    for (auto _ : state)
    {
        Tavrel::Array<int> a;
        std::int64_t capacity = a.getCapacity();
        // Reset per iteration, so the value checked after the loop belongs to a single run and not
        // to the sum of all runs.
        reallocations = 0;
        for (int i = 0; i < n; ++i)
        {
            a.add(i);
            // A reallocation is recognised by a changed capacity; a block replaced by one of equal
            // capacity would not be counted.
            if (a.getCapacity() != capacity)
            {
                capacity = a.getCapacity();
                ++reallocations;
            }
        }
        benchmark::DoNotOptimize(a.getData());
    }
    // The rule has to start from the capacity a default-constructed array has, or the two counts
    // would drift apart from the first growth on.
    int const expected = expectedReallocations(Tavrel::Array<int>::defaultCapacity, n);
    if (reallocations != expected)
        state.SkipWithError("reallocation count differs from the growth rule");
    state.counters["reallocations"] = reallocations;
    state.counters["rule_reallocations"] = expected;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendInts)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_AppendObjects(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    std::int64_t copiesPerRun = 0;
    for (auto _ : state)
    {
        Tavrel::Array<CopyCounter> a;
        CopyCounter const element(1);
        // The counter still holds the copies of earlier iterations, so this baseline isolates the
        // current run.
        std::int64_t const before = CopyCounter::copies();
        for (int i = 0; i < n; ++i)
            a.add(element);
        copiesPerRun = CopyCounter::copies() - before;
        benchmark::DoNotOptimize(a.getData());
    }
    // One copy per append, into its slot: growth relocates the elements without copying them.
    if (copiesPerRun != n)
        state.SkipWithError("growth copied elements");
    state.counters["copies_beyond_appends"] = static_cast<double>(copiesPerRun - n);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendObjects)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RemoveLast(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    int blockChanges = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Tavrel::Array<int> a(n);
        for (int i = 0; i < n; ++i)
            a.add(i);
        // Read after the fill, so growth while filling is not mistaken for a block change caused
        // by a removal.
        int const* data = a.getData();
        std::int64_t const capacity = a.getCapacity();
        state.ResumeTiming();
        while (a.size() > 0)
            benchmark::DoNotOptimize(a.removeLast());
        // Both are compared because a block can shrink in place, which keeps the address but
        // changes the capacity.
        if (a.getData() != data || a.getCapacity() != capacity)
            ++blockChanges;
    }
    if (blockChanges != 0)
        state.SkipWithError("a removal reallocated the block");
    state.counters["block_changes"] = blockChanges;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RemoveLast)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_RemoveRangeFromFront(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    int blockChanges = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Tavrel::Array<int> a(n);
        for (int i = 0; i < n; ++i)
            a.add(i);
        int const* data = a.getData();
        state.ResumeTiming();
        // The count is clamped to what is left, so the range never runs past the end: 250 elements
        // would go as 100, 100 and 50. With n = 100000 this makes 1000 calls.
        while (a.size() > 0)
            a.removeRange(0, a.size() < 100 ? a.size() : 100, false);
        if (a.getData() != data)
            ++blockChanges;
    }
    if (blockChanges != 0)
        state.SkipWithError("a removal reallocated the block");
    state.counters["block_changes"] = blockChanges;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RemoveRangeFromFront)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
