/*
 * Turns RGBA pixels into a complete PNG in memory. encodeRgba filters the rows, compresses them
 * with deflate, wraps the result as a zlib stream and emits it in chunks that carry a CRC-32.
 * deflate finds repeats through hash chains and sends literals and matches to a BitWriter, which
 * packs them into bytes. Only the CRC table, built on first use, outlives a call.
 */
#include "tavrel_core/resources/PngEncoder.h"

#include <array>
#include <cstring>

namespace Tavrel
{
namespace PngEncoder
{

namespace
{
// Each entry is the remainder of one byte value after eight shifts, so crc32 can take a whole byte
// per lookup. Value 128 shifts down to 1 in seven steps and becomes 0xEDB88320 on the eighth.
std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n)
    {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

/** Bits in deflate order: least significant bit first. */
class BitWriter
{
public:
    std::vector<std::uint8_t> bytes;

    // Places the low `count` bits above those still pending, then moves out whole bytes, so at
    // most 7 bits wait between calls. count must stay below 32 because the mask shifts a 32-bit
    // one by it; a count of 0 writes nothing.
    void bits(std::uint32_t value, int count)
    {
        pending |= static_cast<std::uint64_t>(value & ((1u << count) - 1u)) << used;
        used += count;
        while (used >= 8)
        {
            bytes.push_back(static_cast<std::uint8_t>(pending & 0xFF));
            pending >>= 8;
            used -= 8;
        }
    }

    /** A Huffman code, which deflate stores most significant bit first. */
    void code(std::uint32_t value, int length)
    {
        // Mirrors the code so that bits(), which sends the lowest bit first, sends its top bit
        // first: 00001 in 5 bits is passed on as 10000.
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((value >> i) & 1u) << (length - 1 - i);
        bits(reversed, length);
    }

    /** The last partial byte, zero-padded. */
    std::vector<std::uint8_t> finish()
    {
        if (used > 0)
            bytes.push_back(static_cast<std::uint8_t>(pending & 0xFF));
        pending = 0;
        used = 0;
        return std::move(bytes);
    }

private:
    std::uint64_t pending = 0;
    int used = 0;
};

/** The fixed literal/length code of symbol 0 … 287. */
void writeFixedSymbol(BitWriter& out, int symbol)
{
    // The ranges use 8, 9, 7 and 8 bits. Literal 65 becomes 0x71 in 8 bits; symbol 256, the end of
    // the block, becomes seven zero bits.
    if (symbol < 144)
        out.code(static_cast<std::uint32_t>(0x30 + symbol), 8);
    else if (symbol < 256)
        out.code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
    else if (symbol < 280)
        out.code(static_cast<std::uint32_t>(symbol - 256), 7);
    else
        out.code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
}

// Smallest match length of symbols 257 to 285; lengthExtra gives how many plain bits then carry
// the offset from that base.
constexpr int lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int distanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768; smaller values would run the scans off
// the front of the tables. Length 20 at distance 100 stops at base 19, giving symbol 269 and
// offset 1 in 2 bits, then at base 97, giving distance code 13 and offset 3 in 5 bits.
void writeMatch(BitWriter& out, int length, int distance)
{
    int l = 28;
    while (lengthBase[l] > length)
        --l;
    writeFixedSymbol(out, 257 + l);
    out.bits(static_cast<std::uint32_t>(length - lengthBase[l]), lengthExtra[l]);
    int d = 29;
    while (distanceBase[d] > distance)
        --d;
    out.code(static_cast<std::uint32_t>(d), 5);
    out.bits(static_cast<std::uint32_t>(distance - distanceBase[d]), distanceExtra[d]);
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

void appendChunk(std::vector<std::uint8_t>& png, char const* type, std::vector<std::uint8_t> const& data)
{
    // The length counts the data alone, while the CRC covers type and data; typeStart marks where
    // the CRC begins.
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    std::size_t const typeStart = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    appendBigEndian(png, crc32(png.data() + typeStart, png.size() - typeStart));
}
} // namespace

std::uint32_t crc32(std::uint8_t const* data, std::size_t size, std::uint32_t crc)
{
    static std::array<std::uint32_t, 256> const table = makeCrcTable();
    // The inversions on entry and exit cancel between calls, so passing an earlier result as crc
    // continues it over the next piece of data.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// b sums the running values of a, which makes the result depend on byte order. The single byte 1
// gives a = 2 and b = 2, so 0x00020002; empty input gives 1.
std::uint32_t adler32(std::uint8_t const* data, std::size_t size)
{
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the reduction.
    while (size > 0)
    {
        std::size_t const run = size < 5552 ? size : 5552;
        for (std::size_t i = 0; i < run; ++i)
        {
            a += data[i];
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
        data += run;
        size -= run;
    }
    return (b << 16) | a;
}

std::vector<std::uint8_t> deflate(std::uint8_t const* data, std::size_t size)
{
    constexpr int window = 32768;
    constexpr int hashBits = 15;
    constexpr int maximumChain = 48;
    // head holds the newest position for each hash, and previous links a position to the one
    // before it with the same hash; -1 ends a chain. Positions are stored as int, so the input
    // size must fit in one.
    std::vector<int> head(1u << hashBits, -1);
    std::vector<int> previous(window, -1);
    // Reads three bytes, so i + 2 must lie inside the data. Keeping the top 15 bits of the product
    // keeps the index within head.
    auto hashAt = [data](std::size_t i) {
        std::uint32_t const v =
            static_cast<std::uint32_t>(data[i]) << 16 | static_cast<std::uint32_t>(data[i + 1]) << 8 | data[i + 2];
        return static_cast<int>((v * 2654435761u) >> (32 - hashBits));
    };
    auto insert = [&](std::size_t i) {
        if (i + 2 >= size)
            return;
        int const h = hashAt(i);
        previous[i % window] = head[static_cast<std::size_t>(h)];
        head[static_cast<std::size_t>(h)] = static_cast<int>(i);
    };

    BitWriter out;
    out.bytes.reserve(size / 8 + 64);
    out.bits(1, 1); // the final block
    out.bits(1, 2); // fixed codes
    std::size_t i = 0;
    while (i < size)
    {
        int bestLength = 0;
        int bestDistance = 0;
        if (i + 2 < size)
        {
            int candidate = head[static_cast<std::size_t>(hashAt(i))];
            int chain = 0;
            std::size_t const limit = size - i < 258 ? size - i : 258;
            while (candidate >= 0 && chain++ < maximumChain && static_cast<int>(i) - candidate <= window)
            {
                // A candidate only shares the hash, so its bytes are compared from the start. The
                // comparison may run past i into the match itself: in five equal bytes, the first
                // is a literal and the other four are one match at distance 1.
                std::size_t const from = static_cast<std::size_t>(candidate);
                std::size_t length = 0;
                while (length < limit && data[from + length] == data[i + length])
                    ++length;
                // Candidates come newest first, so on equal lengths the strict test keeps the
                // nearest, whose distance never needs more extra bits.
                if (static_cast<int>(length) > bestLength)
                {
                    bestLength = static_cast<int>(length);
                    bestDistance = static_cast<int>(i - from);
                    if (length == limit)
                        break;
                }
                int const next = previous[from % window];
                if (next >= candidate)
                    break;
                candidate = next;
            }
        }
        // Deflate has no code for matches under 3 bytes, so shorter finds go out as a literal.
        if (bestLength >= 3)
        {
            writeMatch(out, bestLength, bestDistance);
            // Long matches are runs of repeated rows or colours: indexing their every position
            // costs time and finds nothing better than their ends will.
            if (bestLength <= 32)
            {
                for (int k = 0; k < bestLength; ++k)
                    insert(i + static_cast<std::size_t>(k));
            }
            else
            {
                // Lengths above 32 keep the two groups apart: for 40, offsets 0 to 3 and 36 to 39
                // are indexed.
                for (int k = 0; k < 4; ++k)
                    insert(i + static_cast<std::size_t>(k));
                for (int k = bestLength - 4; k < bestLength; ++k)
                    insert(i + static_cast<std::size_t>(k));
            }
            i += static_cast<std::size_t>(bestLength);
        }
        else
        {
            writeFixedSymbol(out, data[i]);
            insert(i);
            ++i;
        }
    }
    // The end symbol is needed even for empty input, which gives 10 bits in all: the bytes 0x03
    // and 0x00.
    writeFixedSymbol(out, 256);
    return out.finish();
}

std::vector<std::uint8_t> encodeRgba(int width, int height, std::uint8_t const* pixels)
{
    std::size_t const rowBytes = static_cast<std::size_t>(width) * 4;
    // Each row gains one leading byte naming its filter: 2 × 3 pixels take (8 + 1) × 3 = 27 bytes.
    std::vector<std::uint8_t> filtered((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
    {
        std::uint8_t const* row = pixels + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* out = filtered.data() + (rowBytes + 1) * static_cast<std::size_t>(y);
        if (y == 0)
        {
            out[0] = 0; // no filter
            std::memcpy(out + 1, row, rowBytes);
            continue;
        }
        out[0] = 2; // up: each byte minus the one above
        // Differences are taken against the original row above, not its filtered form. They wrap
        // modulo 256, so 5 minus 10 is stored as 251 and adding 10 restores 5. Identical rows
        // become zeros, which compress well.
        std::uint8_t const* above = row - rowBytes;
        for (std::size_t x = 0; x < rowBytes; ++x)
            out[x + 1] = static_cast<std::uint8_t>(row[x] - above[x]);
    }

    // The zlib header announces deflate with a 32 KiB window, matching the one used in deflate;
    // read as one big-endian number it must divide by 31 (30721 = 31 × 991).
    std::vector<std::uint8_t> zlib{0x78, 0x01};
    std::vector<std::uint8_t> const compressed = deflate(filtered.data(), filtered.size());
    zlib.insert(zlib.end(), compressed.begin(), compressed.end());
    // The checksum covers the filtered bytes before compression, since a reader checks it after
    // inflating.
    appendBigEndian(zlib, adler32(filtered.data(), filtered.size()));

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    // Chunk order matters: IHDR must come first and IEND, which is empty, last.
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace PngEncoder
} // namespace Tavrel
