// Programs and banks at the application's size (992 parameters): the program's JSON form both
// ways, capturing and restoring a component's program, and saving and loading a bank of 128 such
// programs. Allocation counters show the memory each operation takes.

#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_components/programs/ProgrammableComponent.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// AddressSanitizer and ThreadSanitizer put their own malloc family in place, so the replacements
// below are left out under them. Both counters then stay at zero, and so do the reported figures.
#define TAVREL_BENCH_COUNTS_ALLOCATIONS 0
#else
#define TAVREL_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace
{
// Constant-initialised, so allocations made before main, while other statics are still being
// built, are counted correctly.
std::atomic<long long> allocationCount{0};
std::atomic<long long> allocatedBytes{0};
} // namespace

#if TAVREL_BENCH_COUNTS_ALLOCATIONS
// Every heap allocation of the process passes through these: operator new, the strings' buffers
// and the containers' blocks. Bytes are those requested (a realloc counts its new size).
extern "C"
{
    // glibc's own entry points. The replacements must forward to these, since calling malloc from
    // inside malloc would recurse without end.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        // Relaxed order is enough because the counters guard no other data. Nothing here may
        // allocate, or it would re-enter this function.
        allocationCount.fetch_add(1, std::memory_order_relaxed);
        allocatedBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size)
    {
        allocationCount.fetch_add(1, std::memory_order_relaxed);
        allocatedBytes.fetch_add(static_cast<long long>(count * size), std::memory_order_relaxed);
        return __libc_calloc(count, size);
    }
    void* realloc(void* memory, std::size_t size)
    {
        // Counted as a full allocation: a buffer of 64 bytes grown to 128 adds up to 2 allocations
        // and 192 bytes.
        allocationCount.fetch_add(1, std::memory_order_relaxed);
        allocatedBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
        return __libc_realloc(memory, size);
    }
    // Subtracts nothing, so the counters only grow and show memory requested over time, not memory
    // in use.
    void free(void* memory)
    {
        __libc_free(memory);
    }
}
#endif

namespace
{
using namespace Tavrel;

constexpr int parameterCount = 992;
constexpr int bankSize = 128;

/** Counts the allocations of the timed loop and reports them per iteration. */
class AllocationMeter
{
public:
    // Takes the process-wide totals as the starting point. Construct it after the fixtures and
    // right before the loop, or the setup is charged to the iterations.
    AllocationMeter() : count(allocationCount.load()), bytes(allocatedBytes.load()) {}
    void report(benchmark::State& state) const
    {
        // Call after the loop, when iterations() holds the number of passes the difference is
        // divided by.
        double const n = static_cast<double>(state.iterations());
        state.counters["allocs"] = static_cast<double>(allocationCount.load() - count) / n;
        state.counters["alloc_bytes"] = static_cast<double>(allocatedBytes.load() - bytes) / n;
    }

private:
    long long count;
    long long bytes;
};

ApplicationDescriptor const& descriptor()
{
    // Built on first use and kept until exit, so the banks can be handed its address.
    static ApplicationDescriptor const d = [] {
        ApplicationDescriptor a;
        a.setName("Bench Rig");
        a.setInternalName("BenchRig");
        a.setVersion(1000);
        a.setNumParameters(parameterCount);
        return a;
    }();
    return d;
}

/** The application's default program: named parameters, a few metadata keys. */
Program const& prototype()
{
    static Program const p = [] {
        Program q("Default", parameterCount, "BenchRig", String::null);
        // 992 is 16 times 62, so the names run from "Slot 0 Parameter 0" to "Slot 15 Parameter 61"
        // (991 / 62 = 15, remainder 61) without a repeat.
        for (int i = 0; i < parameterCount; ++i)
            q.registerParameter(i, String("Slot ") + (i / 62) + " Parameter " + (i % 62), 0.5f, Range<float>());
        for (int i = 0; i < 18; ++i)
            q.registerMetadata(String("Slot ") + i, Variant());
        q.registerMetadata("Routing", Variant("MONO/STEREO"));
        q.registerMetadata("Preset BPM", Variant(120));
        return q;
    }();
    return p;
}

Program preset(int seed)
{
    // Values depend on the seed alone, so runs are comparable. For seed 3, parameter 5 gets (185 +
    // 33) % 1000 / 1000 = 0.218. As 37 shares no factor with 1000, the 992 values within one
    // preset all differ.
    Program p = Program::buildFromPrototype(String("Preset ") + seed, prototype());
    for (int i = 0; i < parameterCount; ++i)
        p.setParameterValue(i, static_cast<float>(((i * 37 + seed * 11) % 1000) / 1000.0));
    p.setMetadataValue("Routing", Variant("STEREO"));
    return p;
}

void BM_ProgramToJSON(benchmark::State& state)
{
    Program const p = preset(1);
    AllocationMeter const meter;
    for (auto _ : state)
    {
        // A fresh value per pass, so building and destroying the tree is part of the measured
        // time.
        Variant out(Variant::Type::Object);
        p.toJSON(out);
        benchmark::DoNotOptimize(out);
    }
    meter.report(state);
}
BENCHMARK(BM_ProgramToJSON);

void BM_ProgramToText(benchmark::State& state)
{
    // Does the work of BM_ProgramToJSON plus the serializer, so the difference between the two is
    // the cost of writing the text.
    Program const p = preset(1);
    AllocationMeter const meter;
    for (auto _ : state)
    {
        Variant out(Variant::Type::Object);
        p.toJSON(out);
        String const text = JSONSerializer::serialize(out);
        benchmark::DoNotOptimize(text.getCharPointer());
    }
    meter.report(state);
}
BENCHMARK(BM_ProgramToText);

void BM_ProgramFromJSON(benchmark::State& state)
{
    Variant json(Variant::Type::Object);
    preset(2).toJSON(json);
    // Reused across passes: after the first one, the same values are read over themselves, which
    // leaves the target's construction out of the figures.
    Program target(prototype());
    AllocationMeter const meter;
    for (auto _ : state)
    {
        Result const r = target.fromJSON(json, nullptr);
        benchmark::DoNotOptimize(r.success);
    }
    meter.report(state);
}
BENCHMARK(BM_ProgramFromJSON);

void BM_ProgramFromText(benchmark::State& state)
{
    Variant json(Variant::Type::Object);
    preset(2).toJSON(json);
    String const text = JSONSerializer::serialize(json);
    Program target(prototype());
    AllocationMeter const meter;
    for (auto _ : state)
    {
        Variant parsed;
        JSONParser::parse(text, parsed);
        Result const r = target.fromJSON(parsed, nullptr);
        benchmark::DoNotOptimize(r.success);
    }
    meter.report(state);
    // Gives throughput in bytes of JSON text per second. The cast comes first so that the product
    // is formed in 64 bits.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.getSizeInBytes(false));
}
BENCHMARK(BM_ProgramFromText);

/** A component at the application's size whose change hook does a little work per parameter. */
class Component : public ProgrammableComponent
{
public:
    Component() : ProgrammableComponent("BenchRig", parameterCount)
    {
        // Names come from the prototype, so component and presets agree index by index.
        for (int i = 0; i < parameterCount; ++i)
            registerParameter(i, prototype().getParameterName(i), 0.5f, Range<float>());
        registerMetadata("Routing", Variant("MONO/STEREO"));
    }
    // The running sum gives the hook a visible result; BM_ProgramRestore reads it so that the work
    // cannot be optimised away.
    void onParameterValueChange(int, float value) override { sum += value; }
    double sum = 0.0;
};

void BM_ProgramCapture(benchmark::State& state)
{
    Component c;
    c.setProgram(preset(3), true);
    AllocationMeter const meter;
    for (auto _ : state)
    {
        // The copy is what is measured; the component itself was filled before the meter started.
        Program snapshot(c.getProgram());
        benchmark::DoNotOptimize(snapshot.getParameterValue(5));
    }
    meter.report(state);
}
BENCHMARK(BM_ProgramCapture);

void BM_ProgramRestore(benchmark::State& state)
{
    bool const throughSetters = state.range(0) != 0;
    Component c;
    Program const a = preset(4);
    Program const b = preset(5);
    AllocationMeter const meter;
    int i = 0;
    for (auto _ : state)
    {
        // Alternates the presets, beginning with b, so no pass restores the program just set.
        // Parameter 0, for example, moves between 0.055 and 0.044.
        c.setProgram((i++ & 1) != 0 ? a : b, throughSetters);
        benchmark::DoNotOptimize(c.sum);
    }
    meter.report(state);
}
BENCHMARK(BM_ProgramRestore)->Arg(0)->Arg(1)->ArgNames({"throughSetters"});

void BM_SetParameterValue(benchmark::State& state)
{
    Component c;
    AllocationMeter const meter;
    int i = 0;
    for (auto _ : state)
    {
        // Steps through the parameters in turn with values from 0 to 1023/1024. The two periods
        // differ, so a parameter gets a new value on its next visit: index 0 receives 0 at i = 0
        // and 0.96875 at i = 992.
        c.setParameterValue(i % parameterCount, static_cast<float>(i & 1023) / 1024.0f);
        ++i;
    }
    meter.report(state);
}
BENCHMARK(BM_SetParameterValue);

//======================================================================================================
ProgramBank const& fullBank()
{
    static ProgramBank const bank = [] {
        ProgramBank b("Bench", prototype(), &descriptor());
        // Drops the program the new bank starts with, so that exactly bankSize presets remain;
        // BM_BankLoad checks for that number.
        b.removeProgram(0);
        for (int i = 0; i < bankSize; ++i)
            b.addProgram(preset(i), i == 0);
        return b;
    }();
    return bank;
}

/** A temporary folder for the bank file, removed with its content at exit. */
struct BenchFolder
{
    BenchFolder()
    {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array. On failure it returns null and path stays empty.
        char pattern[] = "/tmp/program-bench-XXXXXX";
        if (char const* made = mkdtemp(pattern))
            path = made;
    }
    ~BenchFolder()
    {
        if (path.empty())
            return;
        // The file goes first because rmdir removes only empty folders. Its name must match the
        // one the bank benchmarks write.
        std::remove((path + "/Bench.bank").c_str());
        ::rmdir(path.c_str());
    }
    std::string path;
};

std::string benchFolder()
{
    static BenchFolder const folder;
    return folder.path.empty() ? std::string("/tmp") : folder.path;
}

void BM_BankSave(benchmark::State& state)
{
    ProgramBank const& bank = fullBank();
    JSONProgramBankPersistenceManager const manager;
    // One path for all passes, so from the second pass on an existing file is replaced.
    File const file(String((benchFolder() + "/Bench.bank").c_str()));
    AllocationMeter const meter;
    for (auto _ : state)
    {
        Result const r = manager.saveToFile(file, bank);
        if (!r.success)
            state.SkipWithError(r.message.getCharPointer());
    }
    meter.report(state);
}
BENCHMARK(BM_BankSave)->Unit(benchmark::kMillisecond);

void BM_BankLoad(benchmark::State& state)
{
    JSONProgramBankPersistenceManager const manager;
    File const file(String((benchFolder() + "/Bench.bank").c_str()));
    // Writes its own input, so it also works when a filter leaves BM_BankSave out. After an error
    // here the loop below runs no pass.
    if (!manager.saveToFile(file, fullBank()).success)
        state.SkipWithError("could not write the bank file");
    AllocationMeter const meter;
    for (auto _ : state)
    {
        // A new bank per pass, so its construction and destruction are measured together with the
        // load.
        ProgramBank bank("Default", prototype(), &descriptor());
        Result const r = manager.loadFromFile(file, bank, nullptr);
        if (!r.success || bank.size() != bankSize)
            state.SkipWithError("the bank did not load");
        benchmark::DoNotOptimize(bank.size());
    }
    meter.report(state);
}
BENCHMARK(BM_BankLoad)->Unit(benchmark::kMillisecond);

void BM_BankJSONRoundTrip(benchmark::State& state)
{
    // Saving and loading without the file system; set against BM_BankSave and BM_BankLoad, it
    // shows what file access adds.
    ProgramBank const& bank = fullBank();
    AllocationMeter const meter;
    for (auto _ : state)
    {
        Variant out(Variant::Type::Object);
        bank.toJSON(out);
        String const text = JSONSerializer::serialize(out);
        Variant parsed;
        JSONParser::parse(text, parsed);
        ProgramBank read("Default", prototype(), &descriptor());
        Result const r = read.fromJSON(parsed, nullptr);
        benchmark::DoNotOptimize(r.success);
    }
    meter.report(state);
}
BENCHMARK(BM_BankJSONRoundTrip)->Unit(benchmark::kMillisecond);

/** Copying a full bank: its allocation counters are what a bank of this size holds in memory. */
void BM_BankCopy(benchmark::State& state)
{
    ProgramBank const& bank = fullBank();
    AllocationMeter const meter;
    for (auto _ : state)
    {
        // The copy is destroyed within the pass, so the time includes freeing it, while the
        // counters see just the allocations.
        ProgramBank copy(bank);
        benchmark::DoNotOptimize(copy.size());
    }
    meter.report(state);
}
BENCHMARK(BM_BankCopy)->Unit(benchmark::kMillisecond);

} // namespace
