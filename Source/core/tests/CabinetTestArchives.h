/*
 * Builds cabinet archives in memory as lists of named entries and puts them into a folder that
 * lasts as long as its object. A test starts from the complete entry list, derives a variant by
 * replacing, dropping or appending an entry, and hands it to the folder, which writes it as a file
 * or returns its bytes. The list helpers take their list by value, so one base list can serve
 * several variants. Nothing here asserts, so the calling test has to check the results.
 */
#pragma once

// Small cabinet archives for the cabinet tests: a 2 × 2 × 2 × 2 grid of 64-sample responses whose
// first sample tells which entry it came from, written into a temporary folder.

#include "Source/core/cabinet/SarvikCabinet.h"
#include "tools/cabinet_generator/CabinetArchiveWriter.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace CabinetTest
{

using CabinetArchiveWriter::Entry;

inline std::string const defaultIRs = R"("IRs":{"nc":2,"na":2,"nd":2,"nr":2,"ns":64,"sr":48000})";
inline std::string const defaultLoad =
    R"("Load":{"R0":1,"R1":2,"R2":3,"R3":4,"R4":5,"RP":6,"RX":7.5,"C1":0.25,"L1":9,"L2":10,"L3":11})";
inline std::string const defaultRender =
    R"("Render":{"sdd":true,"zmin":0.05,"zmax":0.5,"rgl":1.5,"zgl":2,"wgl":3,"ggv":-4})";

// An empty string leaves its section out: config("") holds only Load and Render, and three empty
// strings give {}.
inline std::string config(std::string const& irs = defaultIRs, std::string const& load = defaultLoad,
                          std::string const& render = defaultRender)
{
    std::string text = "{";
    // A text longer than the opening brace already holds a section, so commas fall only between
    // sections, whichever are left out.
    for (std::string const* part : {&irs, &load, &render})
        if (!part->empty())
            text += (text.size() > 1 ? "," : "") + *part;
    return text + "}";
}

/** A mono float WAV of `length` samples, the first one `marker`, the rest a small ramp. */
inline std::string wav(float marker, int length = 64)
{
    // A zero or negative length gives an empty list instead of wrapping to a huge unsigned size;
    // the marker is then skipped as well.
    std::vector<float> samples(static_cast<std::size_t>(length > 0 ? length : 0), 0.0f);
    for (int i = 1; i < length; ++i)
        samples[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i);
    if (length > 0)
        samples[0] = marker;
    return CabinetArchiveWriter::floatWav(samples, 1, 48000);
}

/** Marker of a grid position. */
inline float marker(int ring, int sector, int z, int w)
{
    // With indices below 9 each one keeps its own decimal digit, and the + 1 keeps the centre
    // apart from silence: ring 1, sector 1, z 0, w 1 gives 1102.
    return static_cast<float>(1000 * ring + 100 * sector + 10 * z + w + 1);
}

/** "Config.json" and every position of a rings × 2 × 2 × 2 grid (the centre written once). */
inline std::vector<Entry> completeEntries(std::string const& configText = config(), int rings = 2)
{
    std::vector<Entry> entries{{"Config.json", configText}};
    // Ring 0 has one sector, so two rings give 4 + 8 = 12 responses, 13 entries with the
    // configuration.
    for (int ring = 0; ring < rings; ++ring)
        for (int sector = 0; sector < (ring == 0 ? 1 : 2); ++sector)
            for (int z = 0; z < 2; ++z)
                for (int w = 0; w < 2; ++w)
                    entries.push_back(
                        {CabinetArchiveWriter::gridEntryName(ring, sector, z, w), wav(marker(ring, sector, z, w))});
    return entries;
}

// A name that is not in the list changes nothing and is not reported.
inline std::vector<Entry> replaced(std::vector<Entry> entries, std::string const& name, std::string const& data)
{
    for (Entry& e : entries)
        if (e.name == name)
            e.data = data;
    return entries;
}

// Removes every entry of that name and keeps the others in order.
inline std::vector<Entry> without(std::vector<Entry> entries, std::string const& name)
{
    std::vector<Entry> kept;
    for (Entry& e : entries)
        if (e.name != name)
            kept.push_back(e);
    return kept;
}

// Appends without looking at the name, so a name already listed ends up in the list twice.
inline std::vector<Entry> with(std::vector<Entry> entries, Entry const& extra)
{
    entries.push_back(extra);
    return entries;
}

/** A temporary folder, removed with its files (one level of sub-folders) at the end. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array; on failure
        // the path stays empty.
        char pattern[] = "/tmp/sarvik-cabinet-XXXXXX";
        char* made = ::mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~TemporaryFolder()
    {
        // The error_code overload reports failure without throwing a filesystem error out of the
        // destructor.
        std::error_code e;
        if (!path.empty())
            std::filesystem::remove_all(path, e);
    }
    std::string const& getPath() const { return path; }
    std::string file(std::string const& name) const { return path + "/" + name; }

    // A file that cannot be opened is skipped silently.
    void write(std::string const& name, std::string const& bytes) const
    {
        FILE* f = std::fopen(file(name).c_str(), "wb");
        if (f == nullptr)
            return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    bool writeArchive(std::string const& name, std::vector<Entry> const& entries) const
    {
        return CabinetArchiveWriter::writeZip(file(name), entries);
    }

    // Goes through a real file, image.zip, which is removed again; a test should not keep its own
    // file under that name.
    std::string archiveBytes(std::vector<Entry> const& entries) const
    {
        std::string const name = "image.zip";
        if (!writeArchive(name, entries))
            return {};
        std::string bytes = CabinetArchiveWriter::readFile(file(name));
        ::unlink(file(name).c_str());
        return bytes;
    }

private:
    std::string path;
};

} // namespace CabinetTest
