// Throughput of the string's hash and comparisons, the builder's growth, and the cost of copying
// and assigning strings (which must allocate nothing).
#include "tavrel_core/text/String.h"
#include "tavrel_core/text/StringBuilder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "tavrel_core/bench/HeapAllocationHooks.h"

namespace
{

// Repeats A to Z for `bytes - 1` characters and ends with `last`: 16 and 'z' give A to O, then z.
// Texts of one length with different `last` agree up to the final byte. `bytes` must be at least
// 1, since `last` is appended in any case.
Tavrel::String textOfLength(long long bytes, char last)
{
    std::string text;
    for (long long i = 0; i < bytes - 1; ++i)
        text += static_cast<char>('A' + i % 26);
    text += last;
    return Tavrel::String(text);
}

void BM_HashCode(benchmark::State& state)
{
    Tavrel::String const text = textOfLength(state.range(0), 'z');
    for (auto _ : state)
        benchmark::DoNotOptimize(text.hashCode());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashCode)->Arg(16)->Arg(256)->Arg(64 << 10);

void BM_EqualsDifferentBuffers(benchmark::State& state)
{
    // Built separately with the same content, so equality has to be established from the bytes and
    // not from a shared buffer.
    Tavrel::String const a = textOfLength(state.range(0), 'z');
    Tavrel::String const b = textOfLength(state.range(0), 'z');
    for (auto _ : state)
        benchmark::DoNotOptimize(a.equals(b));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EqualsDifferentBuffers)->Arg(16)->Arg(256)->Arg(64 << 10);

void BM_CompareTo(benchmark::State& state)
{
    // The strings differ in their final byte alone, so a comparison from the front passes over the
    // full length before it can decide.
    Tavrel::String const a = textOfLength(state.range(0), 'y');
    Tavrel::String const b = textOfLength(state.range(0), 'z');
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compareTo(b, 0));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompareTo)->Arg(16)->Arg(256)->Arg(64 << 10);

void BM_CompareToIgnoreCase(benchmark::State& state)
{
    Tavrel::String const a = textOfLength(state.range(0), 'y');
    // Lowercasing makes the letters before the last differ from those of `a` in case, so they
    // match only after case folding; the final y against z then decides. It is done before the
    // baseline below, so its own allocations are not counted.
    Tavrel::String const b = textOfLength(state.range(0), 'Z').toLowerCase();
    long long const before = allocationsSoFar();
    for (auto _ : state)
        benchmark::DoNotOptimize(a.compareToIgnoreCase(b));
    state.counters["allocations_per_call"] =
        benchmark::Counter(static_cast<double>(allocationsSoFar() - before) / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompareToIgnoreCase)->Arg(16)->Arg(256)->Arg(64 << 10);

/** Appends n bytes one at a time; the time per byte stays flat as n grows (amortised linear). */
void BM_BuilderAppendOneByteAtATime(benchmark::State& state)
{
    long long const bytes = state.range(0);
    long long growths = 0;
    for (auto _ : state)
    {
        Tavrel::StringBuilder builder;
        long long capacity = builder.getCapacity();
        // Restarted per iteration, so the counter reports the growths of one build and not a total
        // that depends on the iteration count.
        growths = 0;
        for (long long i = 0; i < bytes; ++i)
        {
            builder.append("x", 0);
            if (builder.getCapacity() != capacity)
            {
                capacity = builder.getCapacity();
                ++growths;
            }
        }
        benchmark::DoNotOptimize(builder.getData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    // Gives the library the size that the linear fit requested at registration is computed
    // against.
    state.SetComplexityN(bytes);
    state.counters["block_growths"] = benchmark::Counter(static_cast<double>(growths));
}
// A multiplier of 4 yields 65536, 262144, 1048576 and 4194304 bytes, and the upper bound of
// 10485760 is added as a fifth size.
BENCHMARK(BM_BuilderAppendOneByteAtATime)
    ->RangeMultiplier(4)
    ->Range(1 << 16, 10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

/** Copy construction and assignment share the buffer: no allocation, one atomic step each. */
void BM_CopyAndAssign(benchmark::State& state)
{
    Tavrel::String const source("a metadata value shared between copies");
    Tavrel::String const other("another value");
    Tavrel::String target;
    // Read after the three strings exist, so creating them does not show up in the per-iteration
    // figure.
    long long const before = allocationsSoFar();
    for (auto _ : state)
    {
        Tavrel::String copy(source);
        benchmark::DoNotOptimize(copy.getCharPointer());
        target = copy;
        // Puts a different value back into `target`, so the assignment from `copy` in the next
        // iteration again replaces another string's content instead of repeating the same one.
        target = other;
    }
    state.counters["allocations_per_iteration"] =
        benchmark::Counter(static_cast<double>(allocationsSoFar() - before) / static_cast<double>(state.iterations()));
    // Reported as 0 in sanitizer builds, which tells a measured zero from one where nothing was
    // counted.
    state.counters["counts_allocations"] = TAVREL_BENCH_COUNTS_ALLOCATIONS;
}
BENCHMARK(BM_CopyAndAssign);
} // namespace
