// Archive images from outside, opened in memory: listing, lookup by each listed name and
// extraction of every entry must neither crash, hang, read outside the image nor allocate more
// than the image can account for.

#include "tavrel_core/files/Streams.h"
#include "tavrel_core/zip/ZipFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> image(static_cast<std::int64_t>(size));
    if (size > 0)
        std::memcpy(image.data, data, size);

    Tavrel::ZipFile const zip(image);
    int const count = zip.getNumEntries();
    for (int i = 0; i < count; ++i)
    {
        Tavrel::ZipFile::Entry const* entry = zip.getEntry(i);
        if (entry == nullptr || entry->owner != &zip)
            __builtin_trap();
        if (entry->name.getSizeInBytes(false) > Tavrel::ZipFile::maximumNameBytes
            || entry->comment.getSizeInBytes(false) > Tavrel::ZipFile::maximumCommentBytes)
            __builtin_trap();
        if (zip.getEntry(entry->name) == nullptr)
            __builtin_trap();

        Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> out;
        Tavrel::MemoryOutputStream stream(out);
        Tavrel::Result const extracted = zip.extractEntryTo(entry->index, stream);
        if (extracted.success && static_cast<std::uint64_t>(stream.getPosition()) != entry->uncompressedSize)
            __builtin_trap();
    }
    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> out;
    Tavrel::MemoryOutputStream stream(out);
    zip.extractEntryTo(count, stream);
    zip.extractEntryTo(Tavrel::String("Config.json"), stream);
    return 0;
}
