#include "tavrel_core/zip/ZipFile.h"

#include <zip.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace Tavrel
{

/** The zip library's reader and what bounds it. */
struct ZipFile::ArchiveState
{
    zip_t* reader = nullptr;
    /** Bytes of the archive file or image: no entry's stored data can be longer. */
    std::uint64_t archiveBytes = 0;
    /** Number of file indices the reader has. */
    std::int64_t numFiles = 0;

    ~ArchiveState()
    {
        if (reader != nullptr)
            zip_discard(reader);
    }
};

namespace
{
/** Deflate produces at most 258 bytes from each pair of one-bit codes: 1032 bytes per input byte,
    plus what one block header can add. */
constexpr std::uint64_t maximumDeflateRatio = 1032;
constexpr std::uint64_t deflateSlack = 1024;

bool sizesArePossible(zip_stat_t const& info, std::uint64_t archiveBytes)
{
    zip_uint64_t const needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
    if ((info.valid & needed) != needed)
        return false;
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && info.encryption_method != ZIP_EM_NONE)
        return false;
    if (info.comp_size > archiveBytes)
        return false;
    switch (info.comp_method)
    {
        case ZIP_CM_STORE:
            return info.size == info.comp_size;
        case ZIP_CM_DEFLATE:
            return info.size <= info.comp_size * maximumDeflateRatio + deflateSlack;
        default:
            return false;
    }
}

String rawText(char const* bytes, std::size_t length, std::size_t limit)
{
    String text;
    if (bytes == nullptr)
        return String::empty;
    text.parseRawData(bytes, 0, static_cast<long long>(length < limit ? length : limit));
    return text;
}

Result failed()
{
    return Result(false, "KO", 0);
}

/** Inflated bytes asked of the library at a time. */
constexpr std::size_t inflateChunkBytes = 64 * 1024;
/** The first buffer holds the whole of an entry up to this size: one allocation for the usual
    entries, while a declared size larger than this is only believed as the data arrives. */
constexpr std::size_t firstBufferBytes = 4 * 1024 * 1024;

/** A buffer that grows with the data, up to a fixed ceiling, and frees itself. */
struct GrowingBuffer
{
    unsigned char* data = nullptr;
    std::size_t capacity = 0;

    ~GrowingBuffer() { std::free(data); }

    /** Room for at least `needed` bytes, doubling, never past `ceiling` (needed ≤ ceiling). */
    bool reserve(std::size_t needed, std::size_t ceiling)
    {
        if (needed <= capacity)
            return true;
        std::size_t grown = capacity < firstBufferBytes ? firstBufferBytes : capacity;
        while (grown < needed && grown <= ceiling / 2)
            grown *= 2;
        if (grown < needed || grown > ceiling)
            grown = ceiling;
        auto* bigger = static_cast<unsigned char*>(std::realloc(data, grown));
        if (bigger == nullptr)
            return false;
        data = bigger;
        capacity = grown;
        return true;
    }
};
} // namespace

ZipFile::ZipFile(File const& archiveFile) : ZipFile(archiveFile, Limits()) {}

ZipFile::ZipFile(HeapBlock<unsigned char, StandardAllocator> const& block) : ZipFile(block, Limits()) {}

ZipFile::ZipFile(File const& archiveFile, Limits const& extractionLimits)
    : file(archiveFile),
      limits(extractionLimits),
      archive(new ArchiveState())
{
    char const* path = file.getFullPath().getCharPointer();
    struct stat info;
    // Only regular files: opening a pipe would wait for a writer, a device would never end.
    if (path == nullptr || ::stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    int error = 0;
    archive->reader = zip_open(path, ZIP_RDONLY, &error);
    if (archive->reader == nullptr)
        return;
    archive->archiveBytes = static_cast<std::uint64_t>(info.st_size);
    listEntries();
}

ZipFile::ZipFile(HeapBlock<unsigned char, StandardAllocator> const& block, Limits const& extractionLimits)
    : file(String("IN_MEMORY_FILE"), File::VerbatimTag()),
      limits(extractionLimits),
      archive(new ArchiveState())
{
    if (block.capacity < 0 || (block.data == nullptr && block.capacity > 0))
        return;
    zip_error_t error;
    zip_error_init(&error);
    // The library reads the caller's bytes in place and never frees them (last argument 0).
    zip_source_t* source = zip_source_buffer_create(block.data, static_cast<zip_uint64_t>(block.capacity), 0, &error);
    if (source == nullptr)
    {
        zip_error_fini(&error);
        return;
    }
    archive->reader = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive->reader == nullptr)
    {
        zip_source_free(source);
        return;
    }
    archive->archiveBytes = static_cast<std::uint64_t>(block.capacity);
    listEntries();
}

ZipFile::~ZipFile() = default;

void ZipFile::listEntries()
{
    zip_int64_t const count = zip_get_num_entries(archive->reader, 0);
    archive->numFiles = count < 0 ? 0 : (count > INT_MAX ? INT_MAX : count);
    for (std::int64_t i = 0; i < archive->numFiles; ++i)
    {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive->reader, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &info) != 0
            || (info.valid & ZIP_STAT_NAME) == 0 || info.name == nullptr)
            continue;

        auto* entry = new Entry();
        entry->owner = this;
        entry->index = static_cast<int>(i);
        entry->name = rawText(info.name, std::strlen(info.name), maximumNameBytes);
        zip_uint32_t commentLength = 0;
        char const* comment =
            zip_file_get_comment(archive->reader, static_cast<zip_uint64_t>(i), &commentLength, ZIP_FL_ENC_RAW);
        entry->comment = rawText(comment, comment != nullptr ? commentLength : 0, maximumCommentBytes);
        entry->uncompressedSize = (info.valid & ZIP_STAT_SIZE) != 0 ? info.size : 0;
        entry->compressedSize = (info.valid & ZIP_STAT_COMP_SIZE) != 0 ? info.comp_size : 0;
        entry->crc32 = (info.valid & ZIP_STAT_CRC) != 0 ? info.crc : 0;
        entry->method = (info.valid & ZIP_STAT_COMP_METHOD) != 0 ? info.comp_method : 0;
        entry->time = (info.valid & ZIP_STAT_MTIME) != 0 ? static_cast<std::int64_t>(info.mtime) : 0;
        entries.add(entry);
    }
}

ZipFile::Entry* ZipFile::getEntry(int position) const
{
    if (position < 0 || position >= entries.size())
        return OptionalPointer<Entry>::empty.get();
    return entries[position];
}

ZipFile::Entry* ZipFile::getEntry(String const& name) const
{
    for (int i = 0; i < entries.size(); ++i)
    {
        if (entries[i]->name.equals(name))
            return entries[i];
    }
    return OptionalPointer<Entry>::empty.get();
}

Result ZipFile::extractEntryTo(int index, OutputStream& stream) const
{
    if (archive.isNull() || archive->reader == nullptr || index < 0 || index >= archive->numFiles)
        return failed();
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive->reader, static_cast<zip_uint64_t>(index), 0, &info) != 0)
        return failed();
    // The declared size bounds the buffer: refuse sizes the stored bytes cannot hold.
    if (!sizesArePossible(info, archive->archiveBytes) || info.size > static_cast<zip_uint64_t>(LLONG_MAX))
        return failed();

    // An entry that says it is larger than allowed is not inflated at all.
    if (info.size > limits.maximumEntryBytes)
        return Result(false, entryTooLargeMessage, 0);
    std::uint64_t const archiveRoom =
        inflatedBytes < limits.maximumArchiveBytes ? limits.maximumArchiveBytes - inflatedBytes : 0;
    if (info.size > archiveRoom)
        return Result(false, archiveTooLargeMessage, 0);
    if (info.size > static_cast<zip_uint64_t>(SIZE_MAX / 2))
        return failed();

    std::size_t const size = static_cast<std::size_t>(info.size);
    zip_file_t* entryData = zip_fopen_index(archive->reader, static_cast<zip_uint64_t>(index), 0);
    if (entryData == nullptr)
        return failed();

    // Inflate in chunks into a buffer that never passes the declared size (and, beyond the first
    // few MiB, grows only with what really arrives); one byte more is asked for at the end, which must find the end of the data
    // (it is also what makes the library compare the CRC and the length).
    GrowingBuffer buffer;
    std::size_t got = 0;
    bool complete = true;
    while (got < size)
    {
        std::size_t const wanted = size - got < inflateChunkBytes ? size - got : inflateChunkBytes;
        if (!buffer.reserve(got + wanted, size))
        {
            complete = false;
            break;
        }
        zip_int64_t const n = zip_fread(entryData, buffer.data + got, wanted);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    inflatedBytes += got;
    complete = complete && got == size;
    bool longerThanAllowed = false;
    if (complete)
    {
        unsigned char beyond = 0;
        zip_int64_t const more = zip_fread(entryData, &beyond, 1);
        if (more != 0)
            complete = false;
        // Data that runs on past a declared size at the limit is past the limit too.
        longerThanAllowed = more > 0 && (size >= limits.maximumEntryBytes || size >= archiveRoom);
    }
    if (zip_fclose(entryData) != 0)
        complete = false;
    if (!complete)
    {
        if (longerThanAllowed)
            return Result(false, size >= limits.maximumEntryBytes ? entryTooLargeMessage : archiveTooLargeMessage, 0);
        return failed();
    }

    static unsigned char const nothing = 0;
    bool const written =
        stream.write(size > 0 ? static_cast<void const*>(buffer.data) : static_cast<void const*>(&nothing),
                     static_cast<long long>(size));
    // Not every refused write leaves a failure in the stream's result.
    if (!written && stream.getResult().success)
        return failed();
    return stream.getResult();
}

Result ZipFile::extractEntryTo(String const& name, OutputStream& stream) const
{
    Entry const* entry = getEntry(name);
    if (entry == nullptr)
        return Result(false, "File not found", 0);
    return extractEntryTo(entry->index, stream);
}

} // namespace Tavrel
