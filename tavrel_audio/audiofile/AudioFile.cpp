/*
 * Turns WAV and AIFF/AIFC input, from a disk file or a memory block, into float samples grouped by
 * channel. Load and LoadFromMemory both open a stream, record its length and hand it to parse,
 * which picks LoadWave or LoadAiff by the first four bytes. Those find the format and sound
 * chunks, check the requested window against the bytes left and leave the stream at the window's
 * first sample byte, where decode takes over. Old samples stay in place until these checks have
 * passed and, when decoding, the raw bytes have been read. The valid and inUse flags then order
 * the exchange of the sample buffer against readers in GetSafePt.
 */
#include "tavrel_audio/audiofile/AudioFile.h"

#include "tavrel_core/files/CFileUtils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavrel
{

namespace
{

// The element size is 1, so fread returns a byte count and a short read at the end of the data
// shows up as false.
bool readBytes(FILE* stream, void* into, std::size_t count)
{
    return std::fread(into, 1, count, stream) == count;
}

bool readU16(FILE* stream, bool bigEndian, std::uint16_t& value)
{
    unsigned char b[2];
    if (!readBytes(stream, b, 2))
        return false;
    // Assembling the value from single bytes makes the result independent of the host's byte
    // order: 0x12 0x34 gives 0x1234 when bigEndian is set and 0x3412 otherwise.
    value = bigEndian ? static_cast<std::uint16_t>((b[0] << 8) | b[1]) : static_cast<std::uint16_t>((b[1] << 8) | b[0]);
    return true;
}

std::uint32_t bigEndian32(unsigned char const* b)
{
    // Each byte is widened before the shift. As a promoted int, a first byte of 0x80 or more
    // shifted by 24 would not fit the signed type.
    return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16)
           | (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

std::uint32_t littleEndian32(unsigned char const* b)
{
    return (static_cast<std::uint32_t>(b[3]) << 24) | (static_cast<std::uint32_t>(b[2]) << 16)
           | (static_cast<std::uint32_t>(b[1]) << 8) | static_cast<std::uint32_t>(b[0]);
}

bool readU32(FILE* stream, bool bigEndian, std::uint32_t& value)
{
    unsigned char b[4];
    if (!readBytes(stream, b, 4))
        return false;
    value = bigEndian ? bigEndian32(b) : littleEndian32(b);
    return true;
}

bool readId(FILE* stream, char (&id)[4])
{
    return readBytes(stream, id, 4);
}

bool idIs(char const (&id)[4], char const* expected)
{
    // The identifiers read from the stream have no terminating zero, so exactly four bytes are
    // compared; expected must hold at least four characters.
    return std::memcmp(id, expected, 4) == 0;
}

float floatFromBits(std::uint32_t bits)
{
    float value;
    // Copying the bits with memcpy avoids the undefined behaviour of reading an integer through a
    // float pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

/** A signed 24-bit sample from its low, middle and high byte, scaled to [-1, 1). */
float from24(unsigned char lo, unsigned char mid, unsigned char hi)
{
    std::int32_t v =
        static_cast<std::int32_t>(lo) | (static_cast<std::int32_t>(mid) << 8) | (static_cast<std::int32_t>(hi) << 16);
    // The three bytes form a value from 0 to 0xFFFFFF, so the sign bit has to be applied by hand:
    // 0x800000 is 8388608, less 16777216 is -8388608, which scales to -1.0.
    if ((hi & 0x80) != 0)
        v -= 1 << 24;
    return static_cast<float>(v) * 0x1p-23f;
}

/** Sample i of channel c of the interleaved raw bytes goes to out[c × frames + i]. */
template <typename Convert>
void deinterleave(unsigned char const* raw, float* out, std::size_t channels, std::size_t frames,
                  std::size_t bytesPerSample, Convert convert)
{
    // The stride is one whole frame. For 16-bit stereo it is 4 bytes: channel 1 starts at raw + 2,
    // takes every fourth byte position from there and fills out from index frames onward.
    std::size_t const stride = channels * bytesPerSample;
    for (std::size_t c = 0; c < channels; ++c)
    {
        float* const channel = out + c * frames;
        unsigned char const* in = raw + c * bytesPerSample;
        for (std::size_t i = 0; i < frames; ++i, in += stride)
            channel[i] = convert(in);
    }
}

/** Bytes per sample for a stated bit depth (bits ≥ 1). */
unsigned int bytesPerSampleOf(std::uint16_t bits)
{
    // Rounds up to whole bytes: 8 bits give 1, 12 give 2, 24 give 3. With 0 bits the unsigned
    // subtraction would wrap, so both parsers refuse that depth before calling.
    return (static_cast<unsigned int>(bits) - 1u) / 8u + 1u;
}

/** Opens a regular file for reading without blocking on FIFOs or devices; null otherwise. */
FILE* openRegularFile(char const* path, std::int64_t& size)
{
    // O_NONBLOCK matters for the open itself, which would otherwise wait on a FIFO until a writer
    // appears.
    int const fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    // The check runs on the open descriptor, not on the path, so it describes the very file that
    // will be read. Directories, which can be opened read-only, are turned away here too.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return nullptr;
    }
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here on the stream owns the descriptor, and fclose in Load closes both. Only when
    // fdopen fails must the descriptor be closed separately.
    FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr)
    {
        ::close(fd);
        return nullptr;
    }
    size = static_cast<std::int64_t>(info.st_size);
    return stream;
}

} // namespace

AudioFile::~AudioFile()
{
    // Does not wait for inUse as releaseSamples does, so no reader may still be using a channel
    // pointer when the object is destroyed.
    std::free(samples);
}

int AudioFile::Load(char const* path, unsigned int start, unsigned int count, bool headerOnly)
{
    if (path == nullptr || path[0] == 0)
        return ErrorCode::cannotOpen;
    std::int64_t size = 0;
    file = openRegularFile(path, size);
    if (file == nullptr)
        return ErrorCode::cannotOpen;
    // Must be set before parse, because remainingBytes measures every skip and window against it.
    streamSize = size;
    int const code = parse(start, count, headerOnly);
    // Every exit of the parsers returns through parse to this point, so they can leave early
    // without closing the stream themselves.
    std::fclose(file);
    file = nullptr;
    return code;
}

int AudioFile::LoadFromMemory(unsigned char* bytes, unsigned int size, unsigned int start, unsigned int count,
                              bool headerOnly)
{
    // An empty block has no first byte to look at.
    if (bytes == nullptr || size == 0 || bytes[0] == 0)
        return ErrorCode::cannotOpen;
    file = CFileUtils::openFileInMemory(bytes, size);
    if (file == nullptr)
        return ErrorCode::cannotOpen;
    streamSize = static_cast<std::int64_t>(size);
    int const code = parse(start, count, headerOnly);
    std::fclose(file);
    file = nullptr;
    return code;
}

int AudioFile::parse(unsigned int start, unsigned int count, bool headerOnly)
{
    // Input shorter than four bytes is reported as an unknown format, not as bad data, since
    // nothing has identified it yet.
    char form[4];
    if (!readId(file, form))
        return ErrorCode::unknownFormat;
    if (idIs(form, "RIFF"))
        return LoadWave(start, count, headerOnly);
    if (idIs(form, "FORM"))
        return LoadAiff(start, count, headerOnly);
    return ErrorCode::unknownFormat;
}

std::int64_t AudioFile::remainingBytes() const
{
    off_t const position = ::ftello(file);
    // A failed position query or a position past the end counts as nothing left, so callers refuse
    // any further skip or sample window that needs bytes.
    if (position < 0 || static_cast<std::int64_t>(position) > streamSize)
        return 0;
    return streamSize - static_cast<std::int64_t>(position);
}

// Walks the chunks from the current position, which must be at a chunk header. On success the
// stream stands at the first byte of the chunk's content and size holds its stated length, which
// is not yet checked against the bytes present; the callers do that for sample data.
int AudioFile::findChunk(char const (&id)[5], bool bigEndian, std::uint32_t& size)
{
    for (;;)
    {
        char current[4];
        std::uint32_t length = 0;
        if (!readId(file, current) || !readU32(file, bigEndian, length))
            return ErrorCode::badData;
        if (std::memcmp(current, id, 4) == 0)
        {
            size = length;
            return ErrorCode::ok;
        }
        // Chunks are padded to an even length; the sum is done in 64 bits so 0xFFFFFFFF cannot wrap.
        std::int64_t const skip = static_cast<std::int64_t>(length) + (length & 1u);
        // The length is compared first because seeking past the end of a file can succeed. An odd
        // length of 5 skips 6 bytes; a length of 0 just moves on to the next header, so each round
        // consumes at least 8 bytes and the loop ends.
        if (skip > remainingBytes() || ::fseeko(file, static_cast<off_t>(skip), SEEK_CUR) != 0)
            return ErrorCode::badData;
    }
}

void AudioFile::releaseSamples()
{
    // The order is essential. A reader raises inUse and then looks at valid, while this side
    // clears valid and then looks at inUse, so with sequentially consistent atomics at least one
    // of them notices the other. The wait has no time limit: a loading thread that holds the flag
    // itself would never get past it.
    valid.store(false);
    while (inUse.load())
        std::this_thread::yield();
    std::free(samples);
    samples = nullptr;
}

void AudioFile::store(Header const& header)
{
    // Relaxed stores suffice because each field is read on its own. In decode the later store to
    // valid publishes them together with the samples; a reader that does not check valid may see a
    // mix of old and new fields.
    frames.store(header.frames, std::memory_order_relaxed);
    rate.store(header.rate, std::memory_order_relaxed);
    channelMask.store(header.channelMask, std::memory_order_relaxed);
    bits.store(header.bits, std::memory_order_relaxed);
    channels.store(header.channels, std::memory_order_relaxed);
}

int AudioFile::LoadWave(unsigned int start, unsigned int count, bool headerOnly)
{
    std::uint32_t riffSize = 0;
    char formType[4];
    // The stated RIFF size is read only to move past it; the limits come from the real stream
    // length.
    if (!readU32(file, false, riffSize) || !readId(file, formType))
        return ErrorCode::badData;
    if (!idIs(formType, "WAVE"))
        return ErrorCode::unknownFormat;

    std::uint32_t chunkSize = 0;
    if (int const code = findChunk("fmt ", false, chunkSize); code != ErrorCode::ok)
        return code;

    Header header;
    std::uint16_t format = 0, blockAlign = 0;
    std::uint32_t byteRate = 0;
    if (!readU16(file, false, format) || !readU16(file, false, header.channels) || !readU32(file, false, header.rate)
        || !readU32(file, false, byteRate) || !readU16(file, false, blockAlign) || !readU16(file, false, header.bits))
        return ErrorCode::badData;
    if (format == 0xFFFE)
    {
        // In the extensible header the real format code comes later. This read passes over the
        // four bytes in front of the channel mask, and the first two bytes of the sub-format then
        // take the place of 0xFFFE.
        std::uint32_t extension = 0;
        std::uint16_t subFormat = 0;
        if (!readU32(file, false, extension) || !readU32(file, false, header.channelMask)
            || !readU16(file, false, subFormat))
            return ErrorCode::badData;
        format = subFormat;
    }

    if (format != 1 && format != 3)
        return ErrorCode::unsupportedEncoding;
    // Has to precede the arithmetic below: zero bits would wrap in bytesPerSampleOf, and zero
    // channels would divide by zero when the frames are counted.
    if (header.channels == 0 || header.bits == 0 || header.rate == 0)
        return ErrorCode::badData;
    unsigned int const bytesPerSample = bytesPerSampleOf(header.bits);
    // Only tightly packed frames are accepted, since deinterleave derives its stride from the same
    // product. 16-bit stereo must state a block of 4 bytes.
    if (static_cast<unsigned int>(header.channels) * bytesPerSample != blockAlign)
        return ErrorCode::unsupportedEncoding;

    std::uint32_t dataSize = 0;
    // Offset 12 is the first chunk header, after the form identifier, size and type. Searching
    // from there again finds the data chunk even when it stands before the format chunk.
    if (::fseeko(file, 12, SEEK_SET) != 0)
        return ErrorCode::badData;
    if (int const code = findChunk("data", false, dataSize); code != ErrorCode::ok)
        return code;

    std::uint64_t const frameBytes = static_cast<std::uint64_t>(header.channels) * bytesPerSample;
    // The divisions drop an incomplete last frame: 1003 bytes of 16-bit stereo give 501 samples
    // and then 250 frames. With start 100 and count 60, 400 bytes are skipped, 150 frames remain
    // and the cap leaves 60.
    std::uint64_t available = dataSize / bytesPerSample / header.channels;
    if (start < available)
    {
        std::int64_t const skip = static_cast<std::int64_t>(start * frameBytes);
        if (skip > remainingBytes() || ::fseeko(file, static_cast<off_t>(skip), SEEK_CUR) != 0)
            return ErrorCode::badData;
        available -= start;
    }
    else
        available = 0;
    if (count != 0 && available > count)
        available = count;
    // The window's sample bytes must really follow, whether they are decoded or not.
    if (available * frameBytes > static_cast<std::uint64_t>(remainingBytes()))
        return ErrorCode::badData;
    header.frames = static_cast<std::uint32_t>(available);

    if (available == 0 || headerOnly)
    {
        // A header-only load or an empty window also gives up the earlier samples and leaves valid
        // false, so the new header is never paired with old sample data.
        releaseSamples();
        store(header);
        return ErrorCode::ok;
    }

    Decoding decoding;
    // Other depths follow their container width, so 12 bits decode as little16 and 20 bits as
    // little24. Widths above four bytes are refused only here, after the header-only return, which
    // therefore still reports such files.
    if (format == 3 && bytesPerSample == 4)
        decoding = Decoding::littleFloat;
    else if (header.bits <= 8)
        decoding = Decoding::unsigned8;
    else if (bytesPerSample == 2)
        decoding = Decoding::little16;
    else if (bytesPerSample == 3)
        decoding = Decoding::little24;
    else if (bytesPerSample == 4)
        decoding = Decoding::little32;
    else
        return ErrorCode::unsupportedEncoding;

    return decode(header, available, bytesPerSample, decoding);
}

int AudioFile::LoadAiff(unsigned int start, unsigned int count, bool headerOnly)
{
    std::uint32_t formSize = 0;
    char formType[4];
    if (!readU32(file, true, formSize) || !readId(file, formType))
        return ErrorCode::badData;
    bool const compressed = idIs(formType, "AIFC");
    if (!compressed && !idIs(formType, "AIFF"))
        return ErrorCode::unknownFormat;

    std::uint32_t chunkSize = 0;
    if (int const code = findChunk("COMM", true, chunkSize); code != ErrorCode::ok)
        return code;

    Header header;
    std::uint32_t frameCount = 0;
    double extendedRate = 0.0;
    if (!readU16(file, true, header.channels) || !readU32(file, true, frameCount) || !readU16(file, true, header.bits)
        || !ReadExtFloat(file, extendedRate))
        return ErrorCode::badData;

    bool floats = false;
    if (compressed)
    {
        char compression[4];
        // AIFC continues the common chunk with a compression identifier; plain AIFF has none and
        // is read as big-endian integers.
        if (!readId(file, compression))
            return ErrorCode::badData;
        if (idIs(compression, "FL32") || idIs(compression, "fl32"))
            floats = true;
        else if (!idIs(compression, "NONE"))
            return ErrorCode::unsupportedEncoding;
    }

    if (header.channels == 0 || header.bits == 0)
        return ErrorCode::badData;
    // The rate is rounded to an integer; it must be a real, representable rate of at least 1 Hz.
    double const roundedRate = std::floor(extendedRate + 0.5);
    // Written as a negated range so that a value failing either comparison is refused, infinity
    // included. A rate of 0.4 rounds to 0 and fails, while 44100.5 becomes 44101.
    if (!(roundedRate >= 1.0 && roundedRate <= 4294967295.0))
        return ErrorCode::badData;
    header.rate = static_cast<std::uint32_t>(roundedRate);

    unsigned int const bytesPerSample = bytesPerSampleOf(header.bits);
    std::uint64_t const frameBytes = static_cast<std::uint64_t>(header.channels) * bytesPerSample;
    // Sample bytes that the sound chunk holds after its offset.
    std::uint64_t soundBytes = 0;
    // With no frames the sound chunk may be absent, so it is not searched for; available then
    // stays 0 and the load ends as an empty one.
    if (frameCount != 0)
    {
        std::uint32_t soundSize = 0, offset = 0, blockSize = 0;
        if (::fseeko(file, 12, SEEK_SET) != 0)
            return ErrorCode::badData;
        if (int const code = findChunk("SSND", true, soundSize); code != ErrorCode::ok)
            return code;
        if (!readU32(file, true, offset) || !readU32(file, true, blockSize))
            return ErrorCode::badData;
        if (static_cast<std::int64_t>(offset) > remainingBytes()
            || ::fseeko(file, static_cast<off_t>(offset), SEEK_CUR) != 0)
            return ErrorCode::badData;
        // The chunk's size counts the offset and block size fields, 8 bytes, as well as the offset
        // gap. A size of 1008 with offset 0 leaves 1000 sample bytes; a size smaller than the
        // overhead leaves 0 instead of wrapping.
        std::uint64_t const used = 8ull + offset;
        soundBytes = soundSize > used ? soundSize - used : 0;
    }

    std::uint64_t available = frameCount;
    std::uint64_t skipped = 0;
    if (start < available)
    {
        // The product fits in 64 bits even for extreme headers: a frame is below 2^29 bytes (65535
        // channels of at most 8192 bytes) and start is below 2^32, giving less than 2^61.
        skipped = start * frameBytes;
        if (static_cast<std::int64_t>(skipped) > remainingBytes()
            || ::fseeko(file, static_cast<off_t>(skipped), SEEK_CUR) != 0)
            return ErrorCode::badData;
        available -= start;
    }
    else
        available = 0;
    if (count != 0 && available > count)
        available = count;
    // A frame count beyond the sound chunk, or beyond the end of the data, is refused.
    std::uint64_t const needed = available * frameBytes;
    // The two limits count from different places. soundBytes starts at frame 0, so the skipped
    // part is added; remainingBytes is measured after the seek, so only the window itself counts.
    if (available != 0 && (skipped + needed > soundBytes || needed > static_cast<std::uint64_t>(remainingBytes())))
        return ErrorCode::badData;
    header.frames = static_cast<std::uint32_t>(available);

    if (available == 0 || headerOnly)
    {
        releaseSamples();
        store(header);
        return ErrorCode::ok;
    }

    Decoding decoding;
    if (floats)
    {
        // Floats are four bytes whatever else the header says.
        if (bytesPerSample != 4)
            return ErrorCode::unsupportedEncoding;
        // The "fl32" and "FL32" identifiers both lead to big-endian floats.
        decoding = Decoding::bigFloat;
    }
    else if (header.bits <= 8)
        decoding = Decoding::signed8;
    else if (bytesPerSample == 4)
        decoding = Decoding::big32;
    else if (bytesPerSample == 3)
        decoding = Decoding::big24;
    else if (bytesPerSample == 2)
        decoding = Decoding::big16;
    else
        return ErrorCode::unsupportedEncoding;

    return decode(header, available, bytesPerSample, decoding);
}

// Expects the stream at the window's first sample and a window of at least one frame whose bytes
// the caller has checked to be present. That check also bounds both allocations by the input's
// size.
int AudioFile::decode(Header const& header, std::uint64_t frameCount, unsigned int bytesPerSample, Decoding decoding)
{
    std::size_t const channelCount = header.channels;
    std::size_t const sampleCount = static_cast<std::size_t>(frameCount) * channelCount;
    std::size_t const rawSize = sampleCount * bytesPerSample;

    auto* raw = static_cast<unsigned char*>(std::malloc(rawSize));
    if (raw == nullptr)
        return ErrorCode::rawBufferAllocation;
    // The raw bytes are read before releaseSamples, so a failed allocation or read up to here
    // leaves the previous samples and header usable.
    if (!readBytes(file, raw, rawSize))
    {
        std::free(raw);
        return ErrorCode::badData;
    }

    releaseSamples();
    samples = static_cast<float*>(std::malloc(sampleCount * sizeof(float)));
    if (samples == nullptr)
    {
        std::free(raw);
        // The old buffer is already gone and valid is down, so the frame count must not go on
        // describing it. The other header fields keep their previous values.
        frames.store(0, std::memory_order_relaxed);
        return ErrorCode::sampleBufferAllocation;
    }

    std::size_t const frameTotal = static_cast<std::size_t>(frameCount);
    switch (decoding)
    {
        case Decoding::unsigned8:
            // Unsigned 8-bit samples have their zero at 128: 0 gives -1.0, 128 gives 0 and 255
            // gives 127/128.
            deinterleave(raw, samples, channelCount, frameTotal, 1, [](unsigned char const* in) {
                return static_cast<float>(static_cast<int>(in[0]) - 128) * 0x1p-7f;
            });
            break;
        case Decoding::signed8:
            deinterleave(raw, samples, channelCount, frameTotal, 1, [](unsigned char const* in) {
                return static_cast<float>(static_cast<signed char>(in[0])) * 0x1p-7f;
            });
            break;
        case Decoding::little16:
            // The cast to 16 bits restores the sign: bytes 0x00 0x80 form 0x8000, which becomes
            // -32768 and scales to -1.0.
            deinterleave(raw, samples, channelCount, frameTotal, 2, [](unsigned char const* in) {
                return static_cast<float>(static_cast<std::int16_t>(in[0] | (in[1] << 8))) * 0x1p-15f;
            });
            break;
        case Decoding::big16:
            deinterleave(raw, samples, channelCount, frameTotal, 2, [](unsigned char const* in) {
                return static_cast<float>(static_cast<std::int16_t>((in[0] << 8) | in[1])) * 0x1p-15f;
            });
            break;
        case Decoding::little24:
            deinterleave(raw, samples, channelCount, frameTotal, 3,
                         [](unsigned char const* in) { return from24(in[0], in[1], in[2]); });
            break;
        case Decoding::big24:
            // from24 takes the low byte first, so the big-endian case passes the bytes in reverse.
            deinterleave(raw, samples, channelCount, frameTotal, 3,
                         [](unsigned char const* in) { return from24(in[2], in[1], in[0]); });
            break;
        case Decoding::little32:
            // A float holds 24 significant bits, so 32-bit samples are rounded; the largest,
            // 0x7FFFFFFF, comes out as exactly 1.0.
            deinterleave(raw, samples, channelCount, frameTotal, 4, [](unsigned char const* in) {
                return static_cast<float>(static_cast<std::int32_t>(littleEndian32(in))) * 0x1p-31f;
            });
            break;
        case Decoding::big32:
            deinterleave(raw, samples, channelCount, frameTotal, 4, [](unsigned char const* in) {
                return static_cast<float>(static_cast<std::int32_t>(bigEndian32(in))) * 0x1p-31f;
            });
            break;
        // Float samples are passed on as they are, neither scaled nor clipped, so values beyond
        // 1.0 and NaN reach the reader.
        case Decoding::littleFloat:
            deinterleave(raw, samples, channelCount, frameTotal, 4,
                         [](unsigned char const* in) { return floatFromBits(littleEndian32(in)); });
            break;
        case Decoding::bigFloat:
            deinterleave(raw, samples, channelCount, frameTotal, 4,
                         [](unsigned char const* in) { return floatFromBits(bigEndian32(in)); });
            break;
    }
    std::free(raw);

    store(header);
    // Must come last: a reader that sees valid set is then sure to see the finished samples and
    // the header fields stored before it.
    valid.store(true);
    return ErrorCode::ok;
}

bool AudioFile::ReadExtFloat(FILE* stream, double& value)
{
    unsigned char b[10];
    if (stream == nullptr || !readBytes(stream, b, sizeof b))
        return false;
    int const exponent = ((b[0] & 0x7F) << 8) | b[1];
    bool const negative = (b[0] & 0x80) != 0;
    double result;
    if (exponent == 0x7FFF)
        result = HUGE_VAL;
    else
    {
        std::uint32_t const hi = bigEndian32(b + 2);
        std::uint32_t const lo = bigEndian32(b + 6);
        // The exponent is biased by 16383 and the mantissa carries its integer bit explicitly, so
        // the high word is weighted by 2^-31 and the low by 2^-63. For 44100 the exponent is 16398
        // and the high word 0xAC440000: that word times 2^(15-31) is 44100.
        result = std::ldexp(static_cast<double>(hi), exponent - 16383 - 31)
                 + std::ldexp(static_cast<double>(lo), exponent - 16383 - 63);
    }
    value = negative ? -result : result;
    return true;
}

float* AudioFile::GetSafePt(unsigned int channel, bool lock) const
{
    if (lock)
    {
        // The flag is raised before valid is read, the counterpart of the order in releaseSamples.
        // If it was up already, a waiting loader has not freed the samples yet, so the holder may
        // go on fetching channels although valid is down.
        bool const alreadyHeld = inUse.exchange(true);
        if (channel < GetChannels() && (valid.load() || alreadyHeld) && samples != nullptr)
            return samples + static_cast<std::size_t>(channel) * GetSize();
        // A refused request lowers the flag even if it was up before the call, so a null result
        // means that nothing is held and a loader can proceed.
        inUse.store(false);
        return nullptr;
    }
    // The pointer is formed before the flag goes down: after that the loader may replace the samples.
    float* const pointer = channel < GetChannels() && valid.load() && samples != nullptr
                               ? samples + static_cast<std::size_t>(channel) * GetSize()
                               : nullptr;
    // The returned pointer is no longer protected by the flag; it stays good only until the next
    // load, or the object's end.
    inUse.store(false);
    return pointer;
}

} // namespace Tavrel
