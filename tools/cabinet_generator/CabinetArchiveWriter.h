#pragma once

// Writing cabinet archives: 32-bit float WAV images and zip archives of named entries. Used by the
// stand-in cabinet generator and by the tests, benchmarks and fuzz seeds that need archives.

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace CabinetArchiveWriter
{

struct Entry
{
    std::string name;
    std::string data;
};

inline void appendLittle(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

/** A RIFF WAVE image of 32-bit float samples, channel-interleaved frames. */
inline std::string floatWav(std::vector<float> const& interleaved, int channels, std::uint32_t rate)
{
    std::uint32_t const dataBytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    appendLittle(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    appendLittle(out, 16, 4);
    appendLittle(out, 3, 2); // IEEE float
    appendLittle(out, static_cast<std::uint32_t>(channels), 2);
    appendLittle(out, rate, 4);
    appendLittle(out, rate * 4u * static_cast<std::uint32_t>(channels), 4);
    appendLittle(out, 4u * static_cast<std::uint32_t>(channels), 2);
    appendLittle(out, 32, 2);
    out += "data";
    appendLittle(out, dataBytes, 4);
    out.append(reinterpret_cast<char const*>(interleaved.data()), dataBytes);
    return out;
}

/** The grid entry name of (ring, sector, z, w): "PZ_zz__Srr_Www.wav", where S is "C" for the
    centre (ring 0, the same in every direction), "R" for sector 0 and "L" for sector 1. */
inline std::string gridEntryName(int ring, int sector, int z, int w)
{
    char name[64];
    char const side = ring == 0 ? 'C' : (sector == 0 ? 'R' : 'L');
    std::snprintf(name, sizeof name, "PZ_%02d__%c%02d_W%02d.wav", z, side, ring, w);
    return name;
}

/** Writes the entries, in order, into a new archive at `path` (deflated); false on failure. */
inline bool writeZip(std::string const& path, std::vector<Entry> const& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (Entry const& entry : entries)
    {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        zip_int64_t const index =
            source != nullptr ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
        {
            if (source != nullptr)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        // A fixed time, so that the archives are the same on every build.
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1577836800, 0);
    }
    return zip_close(archive) == 0;
}

/** The archive image of the entries, in order (stored, so that it is quick to make); empty on failure. */
inline std::string zipImage(std::vector<Entry> const& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* image = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (image == nullptr)
        return {};
    zip_source_keep(image);
    zip_t* archive = zip_open_from_source(image, ZIP_TRUNCATE, &error);
    std::string bytes;
    bool written = archive != nullptr;
    for (std::size_t i = 0; written && i < entries.size(); ++i)
    {
        zip_source_t* source = zip_source_buffer(archive, entries[i].data.data(), entries[i].data.size(), 0);
        zip_int64_t const index =
            source != nullptr ? zip_file_add(archive, entries[i].name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0)
        {
            if (source != nullptr)
                zip_source_free(source);
            written = false;
        }
        else
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (archive != nullptr)
    {
        if (!written || entries.empty())
            zip_discard(archive);
        else if (zip_close(archive) != 0)
        {
            zip_discard(archive);
            written = false;
        }
    }
    if (written && !entries.empty() && zip_source_open(image) == 0)
    {
        char buffer[65536];
        for (zip_int64_t n; (n = zip_source_read(image, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        zip_source_close(image);
    }
    zip_source_free(image);
    zip_error_fini(&error);
    return bytes;
}

/** The bytes of a file; empty when it cannot be read. */
inline std::string readFile(std::string const& path)
{
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

} // namespace CabinetArchiveWriter
