// Cabinet archives: listing a cabinet folder of 200 archives, loading a 4 × 2 × 4 × 4 grid of
// 2048-sample responses from its archive, and asking again for a cabinet that is loaded.

#include "Source/core/cabinet/SarvikCabinetManager.h"
#include "Source/core/tests/CabinetTestArchives.h"
#include "tools/cabinet_generator/CabinetSynthesis.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{

Tavrel::File folderOf(CabinetTest::TemporaryFolder const& folder)
{
    return Tavrel::File(Tavrel::String(folder.getPath()));
}

/** A folder of `count` archives (listing reads none of them, so they are small). */
std::unique_ptr<CabinetTest::TemporaryFolder> folderOfArchives(int count)
{
    auto folder = std::make_unique<CabinetTest::TemporaryFolder>();
    std::string const archive = folder->archiveBytes(CabinetTest::completeEntries());
    for (int i = 0; i < count; ++i)
    {
        char name[64];
        std::snprintf(name, sizeof name, "4X12 CAB %03d - MIC %d.vqc", (i * 37) % count, i);
        folder->write(name, archive);
    }
    folder->write("readme.txt", "not a cabinet");
    return folder;
}

void listing200Archives(benchmark::State& state)
{
    auto const folder = folderOfArchives(200);
    for (auto _ : state)
    {
        SarvikCabinetManager manager(folderOf(*folder), Tavrel::String("vqc"));
        benchmark::DoNotOptimize(manager.getCabinetReferences().size());
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(listing200Archives)->Unit(benchmark::kMicrosecond);

void loadingAGridOf128Responses(benchmark::State& state)
{
    CabinetTest::TemporaryFolder folder;
    CabinetSynthesis::Design const design = CabinetSynthesis::factoryDesigns()[0]; // 4 × 2 × 4 × 4, 2048 samples
    folder.writeArchive(design.name + ".vqc", CabinetSynthesis::archiveEntries(design));
    for (auto _ : state)
    {
        SarvikCabinetManager manager(folderOf(folder), Tavrel::String("vqc"));
        Tavrel::Result const loaded = manager.loadCabinet(0);
        if (!loaded.success)
            state.SkipWithError("the archive did not load");
        benchmark::DoNotOptimize(manager.getCabinet(0));
    }
    state.SetItemsProcessed(state.iterations() * 4 * 2 * 4 * 4);
}
BENCHMARK(loadingAGridOf128Responses)->Unit(benchmark::kMillisecond);

/** The same cabinet asked for again, in catalogues of different sizes: a lock and a state test. */
void repeatLoad(benchmark::State& state)
{
    auto const folder = folderOfArchives(static_cast<int>(state.range(0)));
    SarvikCabinetManager manager(folderOf(*folder), Tavrel::String("vqc"));
    int const index = manager.getCabinetReferences().size() - 1;
    manager.loadCabinet(index);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(manager.loadCabinet(index).success);
        benchmark::DoNotOptimize(manager.getCabinet(index));
    }
}
BENCHMARK(repeatLoad)->Arg(2)->Arg(200)->Arg(2000);

} // namespace
