#include "tavrel_core/zip/ZipFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <zip.h>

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

Result failed() { return Result(false, "KO", 0); }
} // namespace

ZipFile::ZipFile(File const& archiveFile) : file(archiveFile), archive(new ArchiveState())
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

ZipFile::ZipFile(HeapBlock<unsigned char, StandardAllocator> const& block)
    : file(String("IN_MEMORY_FILE"), File::VerbatimTag()), archive(new ArchiveState())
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
        if (zip_stat_index(archive->reader, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &info) != 0 ||
            (info.valid & ZIP_STAT_NAME) == 0 || info.name == nullptr)
            continue;

        auto* entry = new Entry();
        entry->owner = this;
        entry->index = static_cast<int>(i);
        entry->name = rawText(info.name, std::strlen(info.name), maximumNameBytes);
        zip_uint32_t commentLength = 0;
        char const* comment = zip_file_get_comment(archive->reader, static_cast<zip_uint64_t>(i), &commentLength, ZIP_FL_ENC_RAW);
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
    // The declared size decides the one allocation: refuse sizes the stored bytes cannot hold.
    if (!sizesArePossible(info, archive->archiveBytes) || info.size > static_cast<zip_uint64_t>(LLONG_MAX))
        return failed();

    std::size_t const size = static_cast<std::size_t>(info.size);
    unsigned char* data = nullptr;
    if (size > 0)
    {
        data = static_cast<unsigned char*>(std::malloc(size));
        if (data == nullptr)
            return failed();
    }
    zip_file_t* entryData = zip_fopen_index(archive->reader, static_cast<zip_uint64_t>(index), 0);
    if (entryData == nullptr)
    {
        std::free(data);
        return failed();
    }
    std::size_t got = 0;
    while (got < size)
    {
        zip_int64_t const n = zip_fread(entryData, data + got, size - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bool complete = got == size;
    if (complete)
    {
        // Reading on to the end is what makes the library compare the CRC and the length.
        unsigned char beyond = 0;
        complete = zip_fread(entryData, &beyond, 1) == 0;
    }
    if (zip_fclose(entryData) != 0)
        complete = false;
    if (!complete)
    {
        std::free(data);
        return failed();
    }

    static unsigned char const nothing = 0;
    bool const written = stream.write(size > 0 ? static_cast<void const*>(data) : static_cast<void const*>(&nothing),
                                      static_cast<long long>(size));
    std::free(data);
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
