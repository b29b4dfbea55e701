#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavrel
{

/** The small PNG writer behind the compiled-in stand-in images: 8-bit RGBA images, rows filtered
    with "up", compressed with the deflate encoder below. Deterministic: the same pixels give the
    same bytes. */
namespace PngEncoder
{
/** CRC-32 (polynomial 0xEDB88320) as PNG chunks and zip entries use it. */
std::uint32_t crc32(std::uint8_t const* data, std::size_t size, std::uint32_t crc = 0);

/** Adler-32 as the zlib container uses it. */
std::uint32_t adler32(std::uint8_t const* data, std::size_t size);

/** A raw deflate stream (one block with the fixed codes, greedy matches in a 32 KiB window). */
std::vector<std::uint8_t> deflate(std::uint8_t const* data, std::size_t size);

/** The PNG file of `width` × `height` pixels given row by row as R, G, B, A bytes. */
std::vector<std::uint8_t> encodeRgba(int width, int height, std::uint8_t const* pixels);
} // namespace PngEncoder

} // namespace Tavrel
