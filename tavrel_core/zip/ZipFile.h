#pragma once

#include "tavrel_core/containers/HeapBlock.h"
#include "tavrel_core/containers/OwnedPointersArray.h"
#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/runtime/OptionalPointer.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_core/text/String.h"

#include <cstdint>

namespace Tavrel
{

/** A zip archive opened for reading, from a file or from an archive image in memory: its
    entries in central-directory order, each extracted whole into an output stream.

    Entry names are only compared with the names callers look up; they are never used as paths.
    Opening failures leave an archive without entries. Extraction refuses (with "KO") an entry
    whose sizes cannot be right for its compression method or the archive's length, a method
    other than stored (0) and deflate (8), encryption, and any inflate, size or CRC failure.
    Each archive also has limits, chosen by whoever opens it, on how many bytes one entry and
    all extractions together may inflate to; an extraction that would pass one is refused with
    entryTooLargeMessage or archiveTooLargeMessage, having inflated and held at most the limit.
    One thread at a time. */
class ZipFile : private Uncopyable
{
public:
    /** One entry's facts, as the central directory gives them. Owned by its archive. */
    struct Entry
    {
        ZipFile* owner = nullptr;
        /** The entry's index in the archive (0 upwards in central-directory order). */
        int index = 0;
        /** The path inside the archive as stored (directories end with "/"); at most 259 bytes. */
        String name;
        /** At most 255 bytes. */
        String comment;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t crc32 = 0;
        /** 0 stored, 8 deflate. */
        std::uint32_t method = 0;
        /** Seconds since the epoch, from the entry's DOS date and time read as local time. */
        std::int64_t time = 0;
    };

    /** How much extraction may inflate. */
    struct Limits
    {
        /** Largest inflated size of one entry, in bytes. */
        std::uint64_t maximumEntryBytes = std::uint64_t(256) << 20;
        /** Largest number of bytes all extractions from this archive may inflate together. */
        std::uint64_t maximumArchiveBytes = std::uint64_t(1) << 30;
    };

    static constexpr int maximumNameBytes = 259;
    static constexpr int maximumCommentBytes = 255;

    /** The failure message of an entry that inflates, or says it inflates, past its limit. */
    static constexpr char const* entryTooLargeMessage = "Zip entry is larger than allowed";
    /** The failure message of an extraction that would take the archive past its limit. */
    static constexpr char const* archiveTooLargeMessage = "Zip archive inflates to more than allowed";

    /** Opens the archive file (a regular file only) and lists its entries; default limits. */
    explicit ZipFile(File const& file);
    ZipFile(File const& file, Limits const& limits);

    /** Opens the archive image held in the block, in place: the block is not copied and must
        stay alive and unchanged for the life of the archive. Default limits. */
    explicit ZipFile(HeapBlock<unsigned char, StandardAllocator> const& block);
    ZipFile(HeapBlock<unsigned char, StandardAllocator> const& block, Limits const& limits);

    virtual ~ZipFile();

    int getNumEntries() const noexcept { return entries.size(); }

    /** The entry at that position of the list; null outside 0 … getNumEntries() − 1. */
    Entry* getEntry(int position) const;

    /** The first entry whose name has exactly these bytes; null (OptionalPointer's empty value)
        when none has. */
    Entry* getEntry(String const& name) const;

    /** Extracts the entry with that archive index in one write; a copy of the stream's result,
        "KO", or one of the two limit messages. The entry is inflated in bounded chunks into a
        buffer that never passes the entry's declared size, which must itself be within the
        limits; past its first 4 MiB the buffer grows only as the data arrives. */
    Result extractEntryTo(int index, OutputStream& stream) const;

    /** Extracts the entry found by name; "File not found" when there is none. */
    Result extractEntryTo(String const& name, OutputStream& stream) const;

    /** The archive file; for an archive in memory the path "IN_MEMORY_FILE". */
    File const& getFile() const noexcept { return file; }

    Limits const& getLimits() const noexcept { return limits; }

    /** Bytes inflated by all extractions so far, counted against Limits::maximumArchiveBytes. */
    std::uint64_t getInflatedBytes() const noexcept { return inflatedBytes; }

private:
    struct ArchiveState;

    void listEntries();

    File file;
    Limits limits;
    mutable std::uint64_t inflatedBytes = 0;
    OwnedPointersArray<Entry> entries;
    ScopedPointer<ArchiveState> archive;
};

} // namespace Tavrel
