#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** The JUCE-free side of the resource archives (zip files of PNG pictures): what the loader
    accepts as a picture before the image decoder sees it, the extraction limits it opens the
    archives with, and the deterministic writer the stand-in art generator and the tests use. */
namespace SarvikResourceArchiveFormat
{
/** Largest inflated size of one entry of a resource archive. */
constexpr std::uint64_t maximumEntryBytes = std::uint64_t(64) << 20;
/** Largest number of bytes all extractions from one resource archive may inflate together. */
constexpr std::uint64_t maximumArchiveBytes = std::uint64_t(512) << 20;
/** Largest width or height of a picture, in pixels (a 129-frame strip of 192-pixel frames is
    24768 pixels tall). */
constexpr std::uint32_t maximumSide = 32768;
/** Largest pixel count of a picture (a decoded picture takes 4 bytes a pixel). */
constexpr std::uint64_t maximumPixels = std::uint64_t(40) << 20;

/** The stand-in pictures mark every frame of a strip in its top-left pixel, opaque: red holds
    the frame's index, green the strip's frame count (modulo 256), blue this value. A single
    picture is frame 0 of 1. */
constexpr std::uint8_t frameMarkerBlue = 0xa5;

/** The width and height that a PNG file's header gives, when the bytes start with the PNG
    signature followed by a complete IHDR chunk; false otherwise. */
bool readPngSize(unsigned char const* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) noexcept;

/** True when the bytes may be handed to the image decoder: a complete, intact PNG file of our
    kind. JUCE's PNG reader does not survive every error libpng reports in damaged data, so the
    file is checked as far as the reader would look: the signature; the chunks' lengths and CRCs;
    IHDR first, with width and height from 1 to maximumSide, at most maximumPixels pixels, 8 bits a
    sample, grey, grey with alpha, RGB or RGBA, no interlacing; no critical chunk other than IHDR,
    IDAT and IEND; the image data inflating (zlib, with its checksum) to exactly one filtered row
    of the right length per line, each starting with a filter type from 0 to 4; IEND last. */
bool isAcceptablePicture(unsigned char const* data, std::size_t size) noexcept;

/** One entry to write: its name inside the archive and its bytes. */
using Entry = std::pair<std::string, std::vector<std::uint8_t>>;

/** A zip archive holding the entries, stored uncompressed (PNG data is compressed already), in the
    given order, every entry dated 1980-01-01 00:00: the same entries give the same bytes. */
std::vector<std::uint8_t> writeStoredZip(std::vector<Entry> const& entries);
} // namespace SarvikResourceArchiveFormat
