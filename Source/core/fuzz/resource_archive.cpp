// Resource archives from the installed resources folder, read as the image loader reads them: the
// zip directory, every entry extracted under the loader's limits, and the picture check that
// decides whether the bytes reach the image decoder. Nothing may crash, hang, read outside the
// input or let a picture through whose header claims more pixels than allowed.

#include "Source/core/ResourceArchiveFormat.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/zip/ZipFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    namespace Format = SarvikResourceArchiveFormat;
    // The input is read both as an archive and as a picture on its own.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (Format::isAcceptablePicture(data, size))
    {
        if (!Format::readPngSize(data, size, width, height) || width == 0 || height == 0 || width > Format::maximumSide
            || height > Format::maximumSide || std::uint64_t(width) * height > Format::maximumPixels)
            __builtin_trap();
    }

    Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> image(static_cast<std::int64_t>(size));
    if (size > 0)
        std::memcpy(image.data, data, size);
    Tavrel::ZipFile::Limits limits;
    limits.maximumEntryBytes = std::uint64_t(1) << 20;
    limits.maximumArchiveBytes = std::uint64_t(4) << 20;
    Tavrel::ZipFile const zip(image, limits);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        Tavrel::ZipFile::Entry const* entry = zip.getEntry(i);
        if (entry == nullptr || zip.getEntry(entry->name) == nullptr)
            __builtin_trap();
        Tavrel::HeapBlock<unsigned char, Tavrel::StandardAllocator> out;
        Tavrel::MemoryOutputStream stream(out);
        if (!zip.extractEntryTo(entry->name, stream).success)
            continue;
        auto const extracted = static_cast<std::size_t>(stream.getPosition());
        if (extracted > static_cast<std::size_t>(out.capacity))
            __builtin_trap();
        Format::isAcceptablePicture(out.data, extracted);
    }
    return 0;
}
