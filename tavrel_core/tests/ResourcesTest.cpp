// Under test: BinaryData and PngEncoder.
// The compiled-in icons: lookup by resource name, and the PNG files themselves (signature,
// header, chunk CRCs, the compressed pixels decoded by the system's zlib).

#include "tavrel_core/resources/BinaryData.h"
#include "tavrel_core/resources/PngEncoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace
{
// Each byte is widened to 32 unsigned bits before the shift, because a first byte of 0x80 or more
// shifted by 24 would not fit a signed int. The bytes 00 00 02 00 give 512.
std::uint32_t bigEndian32(unsigned char const* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16
           | static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

struct Chunk
{
    std::string type;
    std::vector<unsigned char> data;
    // Recorded rather than acted on: chunksOf still returns a chunk with a wrong CRC, and the
    // caller decides.
    bool crcMatches;
};

/** The chunks of a PNG file; empty when the signature or a length is wrong. */
std::vector<Chunk> chunksOf(char const* bytes, int size)
{
    std::vector<Chunk> chunks;
    auto const* p = reinterpret_cast<unsigned char const*>(bytes);
    static unsigned char const signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(p, signature, 8) != 0)
        return chunks;
    std::size_t at = 8;
    // Twelve bytes is the smallest chunk: length, type and CRC at four bytes each, with no data.
    // Fewer bytes left at the end are ignored.
    while (at + 12 <= static_cast<std::size_t>(size))
    {
        std::uint32_t const length = bigEndian32(p + at);
        // The length comes from the file, so it is checked before anything is copied. A 13-byte
        // chunk at offset 8 needs 8 + 12 + 13 = 33 bytes, and the next chunk starts at 33.
        if (at + 12 + length > static_cast<std::size_t>(size))
            return {};
        Chunk c;
        c.type.assign(reinterpret_cast<char const*>(p + at + 4), 4);
        c.data.assign(p + at + 8, p + at + 8 + length);
        // The CRC covers the type and the data but not the length field, hence length + 4 bytes
        // from the type onwards. The stored value follows the data.
        c.crcMatches = Tavrel::PngEncoder::crc32(p + at + 4, length + 4) == bigEndian32(p + at + 8 + length);
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

/** zlib's uncompress(), from the system library; null when it cannot be loaded. */
using Uncompress = int (*)(unsigned char*, unsigned long*, unsigned char const*, unsigned long);
Uncompress systemUncompress()
{
    // The handle is left open because the returned function lives in the loaded library.
    void* const zlib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (zlib == nullptr)
        return nullptr;
    void* const symbol = ::dlsym(zlib, "uncompress");
    Uncompress function = nullptr;
    // Copying the bytes avoids a cast from an object pointer to a function pointer, which C++
    // supports only conditionally. A missing symbol leaves null, the same result as a missing
    // library.
    if (symbol != nullptr)
        std::memcpy(&function, &symbol, sizeof(function));
    return function;
}

/** The RGBA pixels of an 8-bit RGBA PNG with "none" and "up" row filters. */
std::vector<unsigned char> decodePixels(std::vector<unsigned char> const& idat, int width, int height,
                                        Uncompress inflate)
{
    std::size_t const rowBytes = static_cast<std::size_t>(width) * 4;
    // Each row is preceded by one filter byte. For 512 x 512 that is 2049 bytes per row and
    // 1049088 in all.
    std::vector<unsigned char> filtered((rowBytes + 1) * static_cast<std::size_t>(height));
    // Holds the room in the buffer on entry and the decoded size on return, so a stream that
    // decodes to too few bytes is refused as well.
    unsigned long length = static_cast<unsigned long>(filtered.size());
    if (inflate(filtered.data(), &length, idat.data(), static_cast<unsigned long>(idat.size())) != 0
        || length != filtered.size())
        return {};
    std::vector<unsigned char> pixels(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
    {
        unsigned char const filter = filtered[static_cast<std::size_t>(y) * (rowBytes + 1)];
        unsigned char const* in = filtered.data() + static_cast<std::size_t>(y) * (rowBytes + 1) + 1;
        unsigned char* out = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        for (std::size_t x = 0; x < rowBytes; ++x)
        {
            // Filter 2 stores the difference from the byte above, modulo 256: 250 stored under a
            // 10 gives 260, kept as 4. The first row has nothing above and adds 0. Other filters
            // give an empty result, which the caller's size check catches.
            if (filter == 0)
                out[x] = in[x];
            else if (filter == 2)
                out[x] = static_cast<unsigned char>(in[x] + (y > 0 ? out[x - rowBytes] : 0));
            else
                return {};
        }
    }
    return pixels;
}
} // namespace

TEST(Resources, LookupByResourceName)
{
    struct Case
    {
        char const* name;
        // Compared as an address, so the lookup must return the embedded array itself and not
        // merely equal bytes.
        char const* expectedBytes;
        int expectedSize;
    };
    Case const cases[] = {
        {"VQ_Icon_Mac_512x512_png", BinaryData::VQ_Icon_Mac_512x512_png, BinaryData::VQ_Icon_Mac_512x512_pngSize},
        {"VQ_Icon_Win_256x256_png", BinaryData::VQ_Icon_Win_256x256_png, BinaryData::VQ_Icon_Win_256x256_pngSize},
        {"VQ_Icon_Win_256x256.png", nullptr, 0},
        {"vq_icon_win_256x256_png", nullptr, 0},
        {"VQ_Icon_Win_256x256_pn", nullptr, 0},
        // Same hash as "VQ_Icon_Win_256x256_png" ('o' = 'n' + 1, 'H' = 'g' - 31): found by hash,
        // refused by the full comparison.
        {"VQ_Icon_Win_256x256_poH", nullptr, 0},
        {"", nullptr, 0},
        {nullptr, nullptr, 0},
    };
    for (Case const& c : cases)
    {
        // Starts at -1 so that a refused lookup passes only if it writes 0 itself.
        int size = -1;
        char const* bytes = BinaryData::getNamedResource(c.name, size);
        EXPECT_EQ(bytes, c.expectedBytes) << (c.name != nullptr ? c.name : "<null>");
        EXPECT_EQ(size, c.expectedSize) << (c.name != nullptr ? c.name : "<null>");
    }
    EXPECT_NE(BinaryData::VQ_Icon_Mac_512x512_png, nullptr);
    EXPECT_GT(BinaryData::VQ_Icon_Mac_512x512_pngSize, 100);

    // Stops the test on another count, since the lines below index both lists at 0 and 1.
    ASSERT_EQ(BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ(BinaryData::namedResourceList[0], "VQ_Icon_Mac_512x512_png");
    EXPECT_STREQ(BinaryData::namedResourceList[1], "VQ_Icon_Win_256x256_png");
    EXPECT_STREQ(BinaryData::originalFilenames[0], "VQ_Icon_Mac_512x512.png");
    EXPECT_STREQ(BinaryData::originalFilenames[1], "VQ_Icon_Win_256x256.png");
    EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("VQ_Icon_Win_256x256_png"), "VQ_Icon_Win_256x256.png");
    // The lookup takes the resource name, with "_png"; the file name with a dot is not accepted as
    // a key.
    EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("VQ_Icon_Win_256x256.png"), nullptr);
}

TEST(Resources, IconsAreWellFormedPngFilesOfTheirSizes)
{
    Uncompress const inflate = systemUncompress();
    struct Case
    {
        char const* name;
        int side;
    };
    for (Case const& c : {Case{"VQ_Icon_Mac_512x512_png", 512}, Case{"VQ_Icon_Win_256x256_png", 256}})
    {
        int size = 0;
        char const* bytes = BinaryData::getNamedResource(c.name, size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_LT(size, c.side * c.side) << "the stand-in compresses well below one byte per pixel";

        std::vector<Chunk> const chunks = chunksOf(bytes, size);
        // A malformed file gives an empty list and stops here. Exactly three chunks also means
        // that the pixels sit in a single IDAT, which is decoded on its own below.
        ASSERT_EQ(chunks.size(), 3u) << c.name;
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        for (Chunk const& chunk : chunks)
            EXPECT_TRUE(chunk.crcMatches) << c.name << " " << chunk.type;
        // IHDR holds the width at 0, the height at 4, the bit depth at 8 and the colour type at 9,
        // so the size must be right before these are read.
        ASSERT_EQ(chunks[0].data.size(), 13u);
        EXPECT_EQ(bigEndian32(chunks[0].data.data()), static_cast<std::uint32_t>(c.side));
        EXPECT_EQ(bigEndian32(chunks[0].data.data() + 4), static_cast<std::uint32_t>(c.side));
        EXPECT_EQ(chunks[0].data[8], 8) << "8 bits per sample";
        EXPECT_EQ(chunks[0].data[9], 6) << "RGBA";

        // Without zlib the structure of both icons is still checked; only the pixel checks are
        // passed over.
        if (inflate == nullptr)
            continue;
        std::vector<unsigned char> const pixels = decodePixels(chunks[1].data, c.side, c.side, inflate);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.side) * static_cast<std::size_t>(c.side) * 4) << c.name;
        // Takes positions as fractions of the side, so the same spots serve both sizes. Both must
        // stay below 1. With side 256, (0.1, 0.5) is x = 25, y = 128, at byte (128 * 256 + 25) * 4
        // = 131172.
        auto pixel = [&](double fx, double fy) {
            std::size_t const x = static_cast<std::size_t>(fx * c.side);
            std::size_t const y = static_cast<std::size_t>(fy * c.side);
            return pixels.data() + (y * static_cast<std::size_t>(c.side) + x) * 4;
        };
        EXPECT_EQ(pixel(0.0, 0.0)[3], 0) << "the corner outside the panel is transparent";
        EXPECT_EQ(pixel(0.1, 0.5)[3], 255) << "the panel is opaque";
        EXPECT_GT(pixel(0.1, 0.5)[0], pixel(0.1, 0.5)[2]) << "the panel is red";
        unsigned char const* knob = pixel(0.35, 0.7);
        EXPECT_GT(knob[0], 200) << "the knob is light";
        EXPECT_GT(knob[1], 180);
    }
    // Reported only after the loop, so that a missing library does not hide the structural checks.
    if (inflate == nullptr)
        GTEST_SKIP() << "the system zlib is not available to decode the pixels";
}

TEST(Resources, DeflateStreamsDecodeToTheirInput)
{
    Uncompress const inflate = systemUncompress();
    if (inflate == nullptr)
        GTEST_SKIP() << "the system zlib is not available";
    // Longer than deflate's 32 KiB window and far beyond its longest match of 258 bytes, so the
    // run has to be split into many matches.
    std::string runs(70000, 'a');
    std::string mixed;
    // A fixed seed and wrapping unsigned arithmetic give the same bytes on every run.
    std::uint32_t state = 12345;
    for (int i = 0; i < 50000; ++i)
    {
        state = state * 1103515245u + 12345u;
        // Every seventh byte is taken from the generator and the others cycle through a to e, so
        // literals alternate with short repeats.
        mixed += static_cast<char>((i % 7 == 0) ? (state >> 16) & 0xFF : 'a' + i % 5);
    }
    for (std::string const& input : {std::string(), std::string("x"), std::string("abcabcabcabc"), runs, mixed})
    {
        auto const* data = reinterpret_cast<std::uint8_t const*>(input.data());
        // deflate() returns the bare compressed data, while uncompress expects the zlib wrapping:
        // two header bytes in front and the Adler-32 of the uncompressed input behind.
        std::vector<std::uint8_t> stream{0x78, 0x01};
        std::vector<std::uint8_t> const compressed = Tavrel::PngEncoder::deflate(data, input.size());
        stream.insert(stream.end(), compressed.begin(), compressed.end());
        std::uint32_t const adler = Tavrel::PngEncoder::adler32(data, input.size());
        // The checksum goes in with its most significant byte first, as the zlib format requires.
        for (int shift = 24; shift >= 0; shift -= 8)
            stream.push_back(static_cast<std::uint8_t>((adler >> shift) & 0xFF));

        // The spare byte keeps the buffer non-empty for the empty input, and lets a stream that
        // yields one byte too many show up as a wrong length.
        std::vector<unsigned char> output(input.size() + 1);
        unsigned long length = static_cast<unsigned long>(output.size());
        ASSERT_EQ(inflate(output.data(), &length, stream.data(), static_cast<unsigned long>(stream.size())), 0)
            << input.size();
        EXPECT_EQ(length, input.size());
        EXPECT_EQ(std::string(reinterpret_cast<char const*>(output.data()), length), input);
    }
    // Known check values test the checksums on their own. chunksOf calls the same crc32, so an
    // error shared with the writer of a file would cancel out there.
    EXPECT_EQ(Tavrel::PngEncoder::crc32(reinterpret_cast<std::uint8_t const*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(Tavrel::PngEncoder::adler32(reinterpret_cast<std::uint8_t const*>("Wikipedia"), 9), 0x11E60398u);
}
