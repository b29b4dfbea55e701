// Tavrel::HashMap: puts and gets of int keys, chain lengths of string keys, and gets that never
// allocate.

#include "tavrel_core/containers/HashMap.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Counts every allocation of this program, so that a benchmark can show that a loop makes none.
#include "tavrel_core/bench/HeapAllocationHooks.h"

namespace
{

void BM_IntPuts(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // A new map per iteration, so the growth caused by the puts is timed, as is the map's
        // destruction.
        Tavrel::HashMap<int, int> map(16, 0.75f);
        for (int i = 0; i < n; ++i)
            map.put(i, i);
        benchmark::DoNotOptimize(map.size);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IntPuts)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_IntGets(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    // Filled once before the loop, so neither the puts nor their allocations enter the
    // measurement.
    Tavrel::HashMap<int, int> map(16, 0.75f);
    for (int i = 0; i < n; ++i)
        map.put(i, i);
    long long allocationsDuringGets = 0;
    for (auto _ : state)
    {
        // Read inside the iteration, so the difference covers the gets and not what the benchmark
        // library does between iterations.
        long long const before = allocationsSoFar();
        // Wider than int because the values 0 to 999999 add up to 499999500000.
        long long sum = 0;
        for (int i = 0; i < n; ++i)
            sum += map.get(i);
        allocationsDuringGets += allocationsSoFar() - before;
        benchmark::DoNotOptimize(sum);
    }
    // One allocation in any iteration is enough to fail. In sanitizer builds the count stays 0, so
    // this check cannot trigger there.
    if (allocationsDuringGets != 0)
        state.SkipWithError("get allocated");
    state.counters["allocations_in_get"] = static_cast<double>(allocationsDuringGets);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IntGets)->Arg(1000000)->Unit(benchmark::kMillisecond);

std::vector<std::string> makeKeys(int n)
{
    std::vector<std::string> keys;
    keys.reserve(static_cast<std::size_t>(n));
    // Multiplying by a constant keeps the keys distinct: i = 2 gives "Parameter/15838/value". The
    // product is an int and fits up to i = 271181, well above the 100000 keys used here.
    for (int i = 0; i < n; ++i)
        keys.push_back("Parameter/" + std::to_string(i * 7919) + "/value");
    return keys;
}

void BM_StringKeys(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    std::vector<std::string> const keys = makeKeys(n);
    Tavrel::HashMap<std::string, int> map(16, 0.75f);
    for (int i = 0; i < n; ++i)
        map.put(keys[static_cast<std::size_t>(i)], i);

    // Chain statistics: entries per bucket, and the longest chain.
    int occupied = 0;
    int longest = 0;
    // Walks the map's own buckets and links before timing starts; the map is not changed
    // afterwards, so the figures describe the table the gets run on.
    for (int b = 0; b < map.getBucketCount(); ++b)
    {
        int length = 0;
        for (auto* e = map.buckets[b]; e != nullptr; e = e->next)
            ++length;
        occupied += length > 0 ? 1 : 0;
        longest = length > longest ? length : longest;
    }
    long long allocationsDuringGets = 0;
    for (auto _ : state)
    {
        long long const before = allocationsSoFar();
        long long sum = 0;
        // Bound by reference: copying a key could allocate, and that would be counted against get.
        for (auto const& key : keys)
            sum += map.get(key);
        allocationsDuringGets += allocationsSoFar() - before;
        benchmark::DoNotOptimize(sum);
    }
    // Averages over all buckets, empty ones included, while the occupied average below divides by
    // non-empty buckets and so cannot fall under 1. Six entries in 8 buckets, 4 of them in use,
    // give 0.75 and 1.5.
    double const averageChain = static_cast<double>(map.size) / map.getBucketCount();
    if (averageChain >= 1.0)
        state.SkipWithError("average chain length not below 1");
    if (allocationsDuringGets != 0)
        state.SkipWithError("get allocated");
    state.counters["average_chain_length"] = averageChain;
    state.counters["average_occupied_chain"] = static_cast<double>(map.size) / occupied;
    state.counters["longest_chain"] = longest;
    state.counters["allocations_in_get"] = static_cast<double>(allocationsDuringGets);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StringKeys)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
