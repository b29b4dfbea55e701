/*
 * Checks that PNG data is well formed and within size limits, and packs named byte blocks into an
 * uncompressed zip archive held in memory. The picture check reads the size from the header, then
 * walks the chunks in order and inflates the image data into a one-row buffer, so no decoded
 * picture is kept. The zip writer builds the entries and their directory side by side and joins
 * them at the end. The two halves keep no state between calls and call each other nowhere; both
 * take their CRC-32 from PngEncoder.
 */
#include "Source/core/ResourceArchiveFormat.h"

#include "tavrel_core/resources/PngEncoder.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace SarvikResourceArchiveFormat
{
namespace
{
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow
// int. The bytes 00 00 01 2C give 300. The caller makes sure that four bytes are readable.
std::uint32_t readBigEndian32(unsigned char const* p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

// Low half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" mark that opens a zip entry.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void putBytes(std::vector<std::uint8_t>& out, void const* data, std::size_t size)
{
    auto const* p = static_cast<std::uint8_t const*>(data);
    out.insert(out.end(), p, p + size);
}
} // namespace

// Looks at the first 24 bytes only and checks no CRC. On false, width and height keep the caller's
// values.
bool readPngSize(unsigned char const* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) noexcept
{
    static unsigned char const signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature (8), IHDR length (4) and type (4), width (4), height (4).
    if (data == nullptr || size < 24 || std::memcmp(data, signature, 8) != 0)
        return false;
    if (readBigEndian32(data + 8) != 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    width = readBigEndian32(data + 16);
    height = readBigEndian32(data + 20);
    return true;
}

bool isAcceptablePicture(unsigned char const* data, std::size_t size) noexcept
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The whole header chunk: signature (8), length and type (8), 13 bytes of fields, CRC (4).
    if (size < 33 || !readPngSize(data, size, width, height))
        return false;
    // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the
    // pixel limit.
    if (width == 0 || height == 0 || width > maximumSide || height > maximumSide
        || std::uint64_t(width) * std::uint64_t(height) > maximumPixels)
        return false;
    unsigned char const bitDepth = data[24];
    unsigned char const colourType = data[25];
    int channels = 0;
    // Samples per pixel by PNG colour type: grey, RGB, grey with alpha, RGBA. Type 3 (palette)
    // falls to the default and is refused.
    switch (colourType)
    {
        case 0:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            return false;
    }
    // Compression 0, filter method 0, no interlacing.
    if (bitDepth != 8 || data[26] != 0 || data[27] != 0 || data[28] != 0)
        return false;
    std::uint64_t const rowBytes = std::uint64_t(width) * std::uint64_t(channels);

    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return false;
    // Declared only after inflateInit succeeded, so every return below releases zlib's state
    // exactly once.
    struct End
    {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } const end{inflater};

    // The inflated data is checked row by row as it arrives, through a window of one row.
    std::vector<unsigned char> row;
    // The function is noexcept, so a failed allocation must be caught here or it would end the
    // program. The extra byte is the filter type before each row: 100 RGBA pixels need 401 bytes.
    try
    {
        row.resize(static_cast<std::size_t>(rowBytes + 1));
    }
    catch (...)
    {
        return false;
    }
    std::uint64_t rowsDone = 0;
    std::size_t rowFill = 0;
    bool streamEnded = false;
    bool sawData = false;
    bool lastWasData = false;

    std::size_t position = 8;
    bool first = true;
    while (true)
    {
        // A chunk takes at least 12 bytes: length, type and CRC. The length check below keeps
        // position from passing size, so this subtraction cannot wrap. Data that runs out before
        // IEND is refused here.
        if (size - position < 12)
            return false;
        std::uint32_t const length = readBigEndian32(data + position);
        if (length > 0x7fffffffu || length > size - position - 12)
            return false;
        unsigned char const* type = data + position + 4;
        unsigned char const* body = type + 4;
        std::uint32_t const crc = readBigEndian32(body + length);
        // The CRC covers the type and the body but not the length field. The length limit above
        // keeps length + 4 within 32 bits.
        if (Tavrel::PngEncoder::crc32(type, length + 4) != crc)
            return false;
        bool const isHeader = std::memcmp(type, "IHDR", 4) == 0;
        bool const isData = std::memcmp(type, "IDAT", 4) == 0;
        bool const isEnd = std::memcmp(type, "IEND", 4) == 0;
        // The header chunk must come first and only once.
        if (first != isHeader)
            return false;
        first = false;
        if (!isHeader && !isData && !isEnd && (type[0] & 0x20) == 0)
            return false; // an unknown critical chunk (PLTE included: no palette pictures)
        if (isData)
        {
            if (sawData && !lastWasData)
                return false; // image data must be consecutive
            sawData = true;
            inflater.next_in = const_cast<unsigned char*>(body);
            inflater.avail_in = length;
            // zlib's state and rowFill outlive the chunk, so a row may straddle two IDAT chunks:
            // with a 401-byte row, 300 bytes from the first leave room for 101 from the next.
            while (inflater.avail_in > 0 && !streamEnded)
            {
                // Past the last line only the stream's end may follow: one spare byte shows more.
                unsigned char spare = 0;
                // The last row can be full while the stream's closing checksum is still unread, so
                // inflate has to run again with some room for output.
                bool const allLinesDone = rowsDone == height;
                inflater.next_out = allLinesDone ? &spare : row.data() + rowFill;
                inflater.avail_out = allLinesDone ? 1u : static_cast<uInt>(row.size() - rowFill);
                int const status = inflate(&inflater, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                    return false;
                if (allLinesDone)
                {
                    if (inflater.avail_out == 0)
                        return false; // more data than lines
                }
                else
                {
                    rowFill = row.size() - inflater.avail_out;
                }
                if (!allLinesDone && rowFill == row.size())
                {
                    // PNG defines the row filters 0 to 4.
                    if (row[0] > 4)
                        return false;
                    ++rowsDone;
                    rowFill = 0;
                }
                if (status == Z_STREAM_END)
                    streamEnded = true;
                else if (status == Z_BUF_ERROR)
                    break;
            }
            if (inflater.avail_in > 0)
                return false; // bytes after the end of the compressed stream
        }
        lastWasData = isData;
        position += std::size_t(length) + 12;
        // Accepts only if the stream ended exactly at the last row; a missing or partial row
        // fails.
        if (isEnd)
            return length == 0 && streamEnded && rowsDone == height && rowFill == 0;
    }
}

// An entry named "a" with 3 bytes takes 34 bytes, its directory record 47 and the end record 22,
// 103 in all. Throws std::length_error when a count or size does not fit the plain format.
std::vector<std::uint8_t> writeStoredZip(std::vector<Entry> const& entries)
{
    // DOS date 1980-01-01 (day 1, month 1, year 0), time 00:00:00.
    constexpr std::uint32_t dosTime = 0;
    constexpr std::uint32_t dosDate = (1u << 5) | 1u;
    if (entries.size() > 0xffff)
        throw std::length_error("too many zip entries");

    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> directory;
    for (Entry const& entry : entries)
    {
        std::string const& name = entry.first;
        std::vector<std::uint8_t> const& bytes = entry.second;
        if (name.size() > 0xffff || bytes.size() >= 0xffffffffu || out.size() >= 0xffffffffu)
            throw std::length_error("zip entry too large for a plain zip archive");
        std::uint32_t const crc = Tavrel::PngEncoder::crc32(bytes.data(), bytes.size());
        // Taken before the entry's header is appended, because the directory must point at that
        // header.
        auto const offset = static_cast<std::uint32_t>(out.size());
        auto const size = static_cast<std::uint32_t>(bytes.size());
        auto const nameSize = static_cast<std::uint32_t>(name.size());

        put32(out, 0x04034b50);
        put16(out, 10); // version needed: 1.0
        put16(out, 0);  // flags
        put16(out, 0);  // stored
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, crc);
        // Compressed and uncompressed size, equal because the data is stored as it is.
        put32(out, size);
        put32(out, size);
        put16(out, nameSize);
        put16(out, 0);
        putBytes(out, name.data(), name.size());
        putBytes(out, bytes.data(), bytes.size());

        put32(directory, 0x02014b50);
        put16(directory, 10); // made by: 1.0, MS-DOS attributes
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, dosTime);
        put16(directory, dosDate);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, nameSize);
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        putBytes(directory, name.data(), name.size());
    }
    // Bounds both the directory's offset and its size, so the casts below lose nothing.
    if (out.size() + directory.size() >= 0xffffffffu)
        throw std::length_error("zip archive too large for a plain zip archive");
    auto const directoryOffset = static_cast<std::uint32_t>(out.size());
    putBytes(out, directory.data(), directory.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Entries on this disk, then in total; the limit at the top keeps the count within 16 bits.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}
} // namespace SarvikResourceArchiveFormat
