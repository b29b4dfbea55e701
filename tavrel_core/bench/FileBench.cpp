// Reading a 10 MB file through the file input stream, and extracting deflated zip entries.

#include "tavrel_core/files/File.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/zip/ZipFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace
{
using Block = Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator>;

/** A scratch folder for the benchmark's files, removed at exit. */
struct BenchFolder
{
    // Holds no trailing slash; the file names appended to it begin with one.
    std::string path;
    BenchFolder()
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tavrel-bench-XXXXXX";
        char const* made = ::mkdtemp(pattern);
        // mkdtemp returns null on failure; the files then go straight into /tmp.
        path = made != nullptr ? made : "/tmp";
    }
    ~BenchFolder()
    {
        // rmdir removes only an empty directory, so a new scratch file must be added to this list
        // or the folder stays behind. Names that were not created in this run just make
        // std::remove fail, which is ignored.
        for (char const* name : {"/ten-mb.bin", "/text.bin", "/entries.zip"})
            std::remove((path + name).c_str());
        ::rmdir(path.c_str());
    }
};

BenchFolder& folder()
{
    // Created on the first call and destroyed at normal program exit, which is when the cleanup
    // runs.
    static BenchFolder instance;
    return instance;
}

std::string const& tenMegabyteFile()
{
    // The initialiser runs once, so the read benchmarks share one file and the cost of writing it
    // falls outside their timed loops.
    static std::string const path = [] {
        std::string const p = folder().path + "/ten-mb.bin";
        std::vector<char> bytes(10 * 1024 * 1024);
        std::uint32_t state = 1;
        for (char& b : bytes)
        {
            // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same file
            // in each run. The top eight bits pick the letter: the first state is 1015568748,
            // whose top byte is 60, and 60 % 26 = 8 gives 'i'. The content is lowercase ASCII with
            // no zero byte, so it can also be read as text.
            state = state * 1664525u + 1013904223u;
            b = static_cast<char>('a' + (state >> 24) % 26);
        }
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

void BM_ReadTenMegabytesAsString(benchmark::State& state)
{
    Tavrel::File const file{Tavrel::String(tenMegabyteFile().c_str())};
    for (auto _ : state)
    {
        // Opening and closing the stream are inside the timed loop, along with the read and the
        // release of the string.
        Tavrel::FileInputStream in(file);
        Tavrel::String const text = in.readEntireStreamAsString();
        benchmark::DoNotOptimize(text.getCharPointer());
    }
    // The factor must match the size written by tenMegabyteFile, or the reported throughput is
    // wrong.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 10 * 1024 * 1024);
}
BENCHMARK(BM_ReadTenMegabytesAsString)->Unit(benchmark::kMillisecond);

void BM_ReadTenMegabytesIntoBuffer(benchmark::State& state)
{
    Tavrel::File const file{Tavrel::String(tenMegabyteFile().c_str())};
    int const chunk = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        Tavrel::FileInputStream in(file);
        // A new block per iteration, so the cost of growing it in steps set by `chunk` is measured
        // each time instead of reusing earlier memory.
        Block block;
        in.readEntireStreamIntoBuffer(block, chunk);
        benchmark::DoNotOptimize(block.data);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 10 * 1024 * 1024);
}
// 1024 is the chunk the system's one caller passes.
BENCHMARK(BM_ReadTenMegabytesIntoBuffer)->Arg(1024)->Arg(65536)->Unit(benchmark::kMillisecond);

/** An archive of `entries` deflated entries of `entryBytes` each, impulse-response-like data. */
std::string deflatedArchive(int entries, int entryBytes)
{
    std::string const p = folder().path + "/entries.zip";
    // libzip does not copy the buffers given to zip_source_buffer and reads them as late as
    // zip_close. They therefore live outside the loop and must stay unchanged until the archive is
    // closed.
    std::vector<std::vector<unsigned char>> contents(static_cast<std::size_t>(entries));
    int error = 0;
    // Both zip benchmarks use the same path; truncating drops the entries left by an earlier call.
    zip_t* archive = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int e = 0; e < entries; ++e)
    {
        std::vector<unsigned char>& data = contents[static_cast<std::size_t>(e)];
        data.resize(static_cast<std::size_t>(entryBytes));
        // A different seed per entry keeps the entries from being identical.
        std::uint32_t state = static_cast<std::uint32_t>(e) + 1;
        for (std::size_t i = 0; i < data.size(); ++i)
        {
            // Advances for each byte, though only the first two of every four bytes use it. The
            // other two hold a slow ramp from 0 to 6: with 4096 bytes, index 2 gives 14 / 4096 = 0
            // and index 4095 gives 28665 / 4096 = 6.
            state = state * 1664525u + 1013904223u;
            // A decaying signal: high bytes settle, low bytes stay noisy.
            data[i] = static_cast<unsigned char>(i % 4 < 2 ? (state >> 24) : (i * 7 / data.size()));
        }
        // The last argument 0 leaves ownership with the vector, so libzip will not free the
        // memory.
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        std::string const name = "IR/" + std::to_string(e) + ".wav";
        zip_int64_t const index = zip_file_add(archive, name.c_str(), source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // Compression and writing happen here, so the file can be read back only after this call.
    zip_close(archive);
    std::string bytes;
    FILE* f = std::fopen(p.c_str(), "rb");
    char chunk[65536];
    std::size_t n;
    // Appends by length, since archive bytes may include zeros and the last chunk is usually
    // shorter than the buffer.
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

void BM_ExtractDeflatedEntriesFromMemory(benchmark::State& state)
{
    int const entries = 32;
    int const entryBytes = static_cast<int>(state.range(0));
    std::string const bytes = deflatedArchive(entries, entryBytes);
    Block image(static_cast<std::int64_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), image.data);
    Tavrel::ZipFile const zip(image);
    // Leaves before the loop, so no index from 0 to 31 is requested from an archive that lacks it.
    if (zip.getNumEntries() != entries)
    {
        state.SkipWithError("archive not readable");
        return;
    }
    for (auto _ : state)
    {
        for (int e = 0; e < entries; ++e)
        {
            // Declared before the stream that writes to it, so the stream is destroyed first.
            Block out;
            Tavrel::MemoryOutputStream stream(out);
            Tavrel::Result const r = zip.extractEntryTo(e, stream);
            benchmark::DoNotOptimize(r.success);
            benchmark::DoNotOptimize(out.data);
        }
    }
    // Throughput counts uncompressed bytes: 32 entries of 4096 bytes make 131072 per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * entries * entryBytes);
}
BENCHMARK(BM_ExtractDeflatedEntriesFromMemory)->Arg(4096)->Arg(262144)->Unit(benchmark::kMicrosecond);

void BM_OpenArchiveFromMemory(benchmark::State& state)
{
    // Entries are kept at 256 bytes so that the entry count, 16 or 1024, is what varies between
    // the runs. Nothing is extracted in the loop.
    std::string const bytes = deflatedArchive(static_cast<int>(state.range(0)), 256);
    Block image(static_cast<std::int64_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), image.data);
    for (auto _ : state)
    {
        Tavrel::ZipFile const zip(image);
        benchmark::DoNotOptimize(zip.getNumEntries());
    }
}
BENCHMARK(BM_OpenArchiveFromMemory)->Arg(16)->Arg(1024)->Unit(benchmark::kMicrosecond);
} // namespace
