#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace Tavrel
{

/** Decodes an uncompressed WAV or AIFF/AIFC image, from a file or from bytes in memory, into 32-bit
    float samples stored channel after channel (all frames of channel 0, then channel 1, ...).

    Understood: PCM of 8, 16, 24 and 32 bits and 32-bit floats (WAV format 1, 3 and the extensible
    header; AIFF integers; AIFC "NONE", "FL32" and "fl32"). A load can decode a window of frames
    (first frame, largest count) or the header alone. Failures are negative codes (see ErrorCode).

    The reader takes its input from outside: every chunk size, count and rate is checked against the
    bytes that are really there, so a truncated or lying file fails with a code instead of reading
    outside its data or allocating more than the image could hold. Only regular files are opened
    (a FIFO or a device would block or never end).

    Hand-over between threads: a reader that keeps the samples across a reload calls
    GetSafePt(channel, true), which raises the in-use flag, and later GetSafePt(channel, false); the
    loader clears the valid flag before it frees or replaces the samples and yields until the in-use
    flag is down. Loading itself belongs to one thread at a time. */
class AudioFile
{
public:
    /** The codes that Load and LoadFromMemory return. */
    struct ErrorCode
    {
        enum Value : int
        {
            /** Success, also for a header-only load and for an empty window. */
            ok = 0,
            /** No path, empty path or no bytes; the file or the memory stream cannot be opened. */
            cannotOpen = -1,
            /** A seek fails or the data ends early; a header states 0 channels, 0 bits or an unusable
                sample rate; the sample data is shorter than the header says. */
            badData = -2,
            /** Neither "RIFF"/"WAVE" nor "FORM" with "AIFF" or "AIFC". */
            unknownFormat = -6,
            /** An encoding this reader does not decode. */
            unsupportedEncoding = -7,
            /** The buffer for the raw sample bytes cannot be allocated. */
            rawBufferAllocation = -10,
            /** The float sample buffer cannot be allocated (frames is then 0, old samples gone). */
            sampleBufferAllocation = -11
        };
    };

    AudioFile() = default;
    ~AudioFile();

    AudioFile(AudioFile const&) = delete;
    AudioFile& operator=(AudioFile const&) = delete;

    /** Loads from a file. `start` is the first frame to decode, `count` the largest number of frames
        (0: up to the end); `headerOnly` reads the header fields and the window's frame count and
        decodes nothing. */
    int Load(char const* path, unsigned int start, unsigned int count, bool headerOnly);

    /** The same over `size` bytes in memory, which are only read and must outlive the call. */
    int LoadFromMemory(unsigned char* bytes, unsigned int size, unsigned int start, unsigned int count,
                       bool headerOnly);

    /** The start of one channel's samples, or null (see the class comment for the flag). */
    float* GetSafePt(unsigned int channel, bool lock) const;

    /** Frames per channel actually decoded (for a header-only load: the window's frame count). */
    unsigned int GetSize() const noexcept { return frames.load(std::memory_order_relaxed); }
    unsigned int GetRate() const noexcept { return rate.load(std::memory_order_relaxed); }
    unsigned int GetChannels() const noexcept { return channels.load(std::memory_order_relaxed); }

    /** Parsers, called with `file` open and positioned after the four-byte form identifier. */
    int LoadWave(unsigned int start, unsigned int count, bool headerOnly);
    int LoadAiff(unsigned int start, unsigned int count, bool headerOnly);

    /** Reads a big-endian 80-bit extended float from `stream`: sign and 15-bit exponent, then the
        high and low 32-bit mantissa words. An exponent of 0x7FFF gives infinity. False (and
        `value` untouched) when the ten bytes are not there. */
    static bool ReadExtFloat(FILE* stream, double& value);

private:
    /** Which conversion turns the raw bytes into floats. */
    enum class Decoding
    {
        unsigned8,
        signed8,
        little16,
        little24,
        little32,
        littleFloat,
        big16,
        big24,
        big32,
        bigFloat
    };

    /** The header fields of one load, stored into the object only when the load succeeds. */
    struct Header
    {
        std::uint32_t frames = 0;
        std::uint32_t rate = 0;
        std::uint32_t channelMask = 0;
        std::uint16_t bits = 0;
        std::uint16_t channels = 0;
    };

    int parse(unsigned int start, unsigned int count, bool headerOnly);
    int findChunk(char const (&id)[5], bool bigEndian, std::uint32_t& size);
    int decode(Header const& header, std::uint64_t frameCount, unsigned int bytesPerSample, Decoding decoding);
    void releaseSamples();
    void store(Header const& header);
    std::int64_t remainingBytes() const;

    FILE* file = nullptr;
    float* samples = nullptr;
    std::atomic<bool> valid{false};
    mutable std::atomic<bool> inUse{false};
    // Header fields of the last successful load. Readers on other threads may ask for them while a
    // load runs, so they are atomics (each read on its own; the flags order the samples).
    std::atomic<std::uint32_t> frames{0};
    std::atomic<std::uint32_t> rate{0};
    std::atomic<std::uint32_t> channelMask{0};
    std::atomic<std::uint16_t> bits{0};
    std::atomic<std::uint16_t> channels{0};
    /** Length of the open stream in bytes (known for every stream this class opens). */
    std::int64_t streamSize = 0;
};

} // namespace Tavrel
