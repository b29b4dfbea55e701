#pragma once

// Zip archives made for the zip tests with the zip library's writing API, and the byte patches
// that damage them.

#include <zip.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace TavrelTest
{

struct FixtureEntry
{
    std::string name;
    std::string data;
    /** ZIP_CM_STORE or ZIP_CM_DEFLATE. */
    int method = ZIP_CM_DEFLATE;
    bool directory = false;
    std::string comment;
    std::time_t modified = 0;
};

/** Writes the entries, in order, into a new archive at `path`; false when the library refuses.
    An archive without entries is written by hand (the library writes no file for it). */
inline bool writeZipArchive(std::string const& path, std::vector<FixtureEntry> const& fixtureEntries)
{
    if (fixtureEntries.empty())
    {
        std::string const endRecord("PK\x05\x06" + std::string(18, '\0'), 22);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr)
            return false;
        std::fwrite(endRecord.data(), 1, endRecord.size(), f);
        std::fclose(f);
        return true;
    }
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return false;
    for (FixtureEntry const& item : fixtureEntries)
    {
        zip_int64_t index;
        if (item.directory)
            index = zip_dir_add(archive, item.name.c_str(), ZIP_FL_ENC_UTF_8);
        else
        {
            zip_source_t* source = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
            index = source != nullptr ? zip_file_add(archive, item.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0 && source != nullptr)
                zip_source_free(source);
            if (index >= 0)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), item.method, 0);
        }
        if (index < 0)
        {
            zip_discard(archive);
            return false;
        }
        if (!item.comment.empty())
            zip_file_set_comment(archive, static_cast<zip_uint64_t>(index), item.comment.data(),
                                 static_cast<zip_uint16_t>(item.comment.size()), 0);
        if (item.modified != 0)
            zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), item.modified, 0);
    }
    return zip_close(archive) == 0;
}

inline std::uint32_t readLittle32(std::string const& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
           | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8
           | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16
           | static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

inline void writeLittle32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

/** Offsets of every record with this signature ("PK\x01\x02" central, "PK\x03\x04" local). */
inline std::vector<std::size_t> findRecords(std::string const& bytes, char const* signature)
{
    std::vector<std::size_t> offsets;
    for (std::size_t at = bytes.find(signature, 0, 4); at != std::string::npos; at = bytes.find(signature, at + 1, 4))
        offsets.push_back(at);
    return offsets;
}

/** Sets the uncompressed size of entry `which` in its local header and its central record. */
inline void patchUncompressedSize(std::string& bytes, std::size_t which, std::uint32_t size)
{
    writeLittle32(bytes, findRecords(bytes, "PK\x03\x04").at(which) + 22, size);
    writeLittle32(bytes, findRecords(bytes, "PK\x01\x02").at(which) + 24, size);
}

/** Sets the compressed size of entry `which` in its central record only. */
inline void patchCompressedSize(std::string& bytes, std::size_t which, std::uint32_t size)
{
    writeLittle32(bytes, findRecords(bytes, "PK\x01\x02").at(which) + 20, size);
}

} // namespace TavrelTest
