// Under test: AudioFile.
// Malformed and hostile images: each fails with its code, reads nothing outside the image and
// allocates nothing that the image could not fill.

#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_audio/tests/AudioFileImages.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace AudioFileImages;
using Tavrel::AudioFile;

namespace
{

/** Loads from an exact-size heap copy, so that AddressSanitizer sees any read past the image. */
int loadExact(AudioFile& file, Bytes const& bytes, unsigned start = 0, unsigned count = 0, bool headerOnly = false)
{
    // An empty image still gets one byte of storage, so the load receives a valid pointer together
    // with size 0 and the size alone decides the result.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[bytes.empty() ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return file.LoadFromMemory(copy.get(), static_cast<unsigned>(bytes.size()), start, count, headerOnly);
}

// One image with the error code it must produce. The name goes into the failure trace, as all
// cases run in the same loop.
struct BadCase
{
    char const* name;
    Bytes image;
    int code;
    /** Whether a header-only load fails with the same code (false: it succeeds). */
    bool headerFails = true;
};

// Builds a WAV whose data chunk header claims `stated` bytes while only `actual` follows. The size
// in the outer RIFF header still matches the bytes really present, so the data chunk is the only
// false statement.
Bytes withStatedDataSize(std::uint32_t stated, Bytes const& actual, unsigned channels = 1, unsigned bits = 16)
{
    return container("RIFF", "WAVE", {{"fmt ", fmtBody(1, channels, 44100, bits)}, {"data", actual, stated}});
}

std::vector<BadCase> badCases()
{
    using E = AudioFile::ErrorCode;
    double const infinity = std::numeric_limits<double>::infinity();
    std::vector<BadCase> cases;

    // Identity.
    cases.push_back({"not RIFF or FORM", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, E::unknownFormat});
    // The container and its fmt chunk are well formed, so only the form type can cause the
    // failure.
    cases.push_back(
        {"RIFF but not WAVE", container("RIFF", "AVI ", {{"fmt ", fmtBody(1, 1, 44100, 16)}}), E::unknownFormat});
    cases.push_back({"FORM neither AIFF nor AIFC", container("FORM", "8SVX", {}), E::unknownFormat});
    cases.push_back({"three bytes", Bytes{'R', 'I', 'F'}, E::unknownFormat});

    // Unsupported encodings.
    cases.push_back({"ADPCM", wav(fmtBody(2, 1, 44100, 4, 1), Bytes(16, 0)), E::unsupportedEncoding});
    cases.push_back(
        {"extensible ADPCM", wav(fmtExtensibleBody(2, 1, 44100, 16, 4), Bytes(16, 0)), E::unsupportedEncoding});
    // Two channels of 16 bits need 4 bytes per frame, but the header states 2.
    cases.push_back({"block alignment", wav(fmtBody(1, 2, 44100, 16, 2), Bytes(16, 0)), E::unsupportedEncoding});
    // 65535 channels of 2 bytes make 131070 bytes per frame, which wraps to 65534 in 16 bits. The
    // stated alignment is that wrapped value, so a comparison done in 16 bits would accept it.
    cases.push_back(
        {"65535 channels of 16 bits", wav(fmtBody(1, 65535, 44100, 16, 65534), Bytes(16, 0)), E::unsupportedEncoding});
    cases.push_back(
        {"AIFC ulaw", aiff(commBody(1, 2, 16, 44100.0, "ulaw"), ssndBody(Bytes(4, 0)), true), E::unsupportedEncoding});

    // Header values that cannot be used.
    cases.push_back({"WAV rate 0", wav(fmtBody(1, 1, 0, 16), Bytes(4, 0)), E::badData});
    cases.push_back({"WAV 0 channels", wav(fmtBody(1, 0, 44100, 16, 0), Bytes(4, 0)), E::badData});
    cases.push_back({"WAV 0 bits", wav(fmtBody(1, 1, 44100, 0, 0), Bytes(4, 0)), E::badData});
    cases.push_back({"AIFF rate 0", aiff(commBody(1, 2, 16, 0.0), ssndBody(Bytes(4, 0))), E::badData});
    // A positive rate can still be unusable: 0.4 rounds to 0.
    cases.push_back({"AIFF rate 0.4", aiff(commBody(1, 2, 16, 0.4), ssndBody(Bytes(4, 0))), E::badData});
    cases.push_back({"AIFF rate infinite", aiff(commBody(1, 2, 16, infinity), ssndBody(Bytes(4, 0))), E::badData});
    cases.push_back({"AIFF rate negative", aiff(commBody(1, 2, 16, -44100.0), ssndBody(Bytes(4, 0))), E::badData});
    cases.push_back({"AIFF rate 1e300", aiff(commBody(1, 2, 16, 1e300), ssndBody(Bytes(4, 0))), E::badData});
    // 2^32 is one more than the largest 32-bit rate, 4294967295, which must still load.
    cases.push_back({"AIFF rate 2^32", aiff(commBody(1, 2, 16, 4294967296.0), ssndBody(Bytes(4, 0))), E::badData});
    cases.push_back({"AIFF 0 channels", aiff(commBody(0, 2, 16, 44100.0), ssndBody(Bytes(4, 0))), E::badData});
    cases.push_back({"AIFF 0 bits", aiff(commBody(1, 2, 0, 44100.0), ssndBody(Bytes(4, 0))), E::badData});

    // Chunk sizes.
    cases.push_back(
        {"0xFFFFFFFF chunk before fmt",
         container("RIFF", "WAVE", {{"LIST", Bytes(8, 0), 0xFFFFFFFFu}, {"fmt ", fmtBody(1, 1, 44100, 16)}}),
         E::badData});
    // Skipping the middle chunk by its stated size leads far past the end, so the data chunk
    // behind it must not be found by searching on.
    cases.push_back(
        {"huge chunk between fmt and data",
         container("RIFF", "WAVE",
                   {{"fmt ", fmtBody(1, 1, 44100, 16)}, {"LIST", Bytes(8, 0), 0x7FFFFFF0u}, {"data", Bytes(4, 0)}}),
         E::badData});
    cases.push_back({"0xFFFFFFFF data", withStatedDataSize(0xFFFFFFFFu, Bytes(64, 0)), E::badData});
    cases.push_back({"huge data", withStatedDataSize(0x7FFFFFFEu, Bytes(64, 0)), E::badData});
    // The oversized chunk stands ahead of COMM. Adding its size to a 32-bit position would wrap
    // round to a place near the start, so the failure also covers that arithmetic.
    cases.push_back(
        {"0xFFFFFFFF COMM",
         container("FORM", "AIFF", {{"XXXX", Bytes(2, 0), 0xFFFFFFFFu}, {"COMM", commBody(1, 1, 16, 44100.0)}}),
         E::badData});
    // Six bytes end in the middle of the sample rate field, whereas a plain fmt body has 16.
    cases.push_back({"fmt cut short", container("RIFF", "WAVE", {{"fmt ", Bytes(6, 0)}}), E::badData});
    cases.push_back({"no fmt", container("RIFF", "WAVE", {{"data", Bytes(8, 0)}}), E::badData});
    cases.push_back({"no data", container("RIFF", "WAVE", {{"fmt ", fmtBody(1, 1, 44100, 16)}}), E::badData});
    cases.push_back({"no COMM", container("FORM", "AIFF", {{"SSND", ssndBody(Bytes(4, 0))}}), E::badData});
    cases.push_back({"no SSND", container("FORM", "AIFF", {{"COMM", commBody(1, 2, 16, 44100.0)}}), E::badData});
    // The body is written by hand because ssndBody would insert as many filler bytes as the offset
    // states, here about 2 GiB. Only the offset and block size fields are present, with no sample
    // after them.
    cases.push_back({"SSND offset past the end",
                     aiff(commBody(1, 2, 16, 44100.0),
                          [] {
                              Bytes b;
                              putBE32(b, 0x7FFFFFFFu);
                              putBE32(b, 0);
                              return b;
                          }()),
                     E::badData});

    // Sample data shorter than the header says.
    Bytes truncated = wav(fmtBody(1, 2, 44100, 16), Bytes(400, 0));
    // 400 bytes are 100 stereo frames of 4 bytes. Removing 3 leaves 397, so the last frame is
    // incomplete while both size fields still describe the full image.
    truncated.resize(truncated.size() - 3);
    cases.push_back({"truncated WAV data", truncated, E::badData});
    // The header promises 4 frames of 65535 bytes, 262140 in all, but there are not even enough
    // bytes for one sample per channel.
    cases.push_back({"65535 channels of 8 bits, 4 bytes of data",
                     withStatedDataSize(65535u * 4u, Bytes(4, 0x80), 65535, 8), E::badData});
    // 65535 channels, 1000 frames and 2 bytes per sample call for 131070000 bytes, against 64
    // present. The comparison has to come before any buffer of that size is requested.
    cases.push_back(
        {"AIFF 65535 channels", aiff(commBody(65535, 1000, 16, 44100.0), ssndBody(Bytes(64, 0))), E::badData});
    // 0xFFFFFFFF frames of 6 bytes exceed 32 bits, so the needed size must be computed in a wider
    // type. The 12 bytes present hold just two frames.
    cases.push_back({"AIFF frames beyond the file", aiff(commBody(2, 0xFFFFFFFFu, 24, 44100.0), ssndBody(Bytes(12, 0))),
                     E::badData});
    // The sound chunk holds 4 frames but the file goes on with another chunk of 64 bytes: those
    // bytes are not samples.
    cases.push_back({"AIFF frames beyond the sound chunk",
                     container("FORM", "AIFF",
                               {{"COMM", commBody(1, 20, 16, 44100.0)},
                                {"SSND", ssndBody(be16({1, 2, 3, 4}))},
                                {"APPL", Bytes(64, 0x55)}}),
                     E::badData});
    return cases;
}

} // namespace

TEST(AudioFileReaderMalformed, EachImageFailsWithItsCode)
{
    for (BadCase const& c : badCases())
    {
        SCOPED_TRACE(c.name);
        AudioFile file;
        // All three loads use the same object, so a failed load must also leave it fit for the
        // next one.
        EXPECT_EQ(loadExact(file, c.image), c.code);
        // Images with too little sample data fail here as well: the data size is checked even when
        // no sample will be decoded.
        EXPECT_EQ(loadExact(file, c.image, 0, 0, true), c.headerFails ? c.code : 0);
        // The window of 20000 frames matters for the oversized data chunks. At 2 bytes per frame
        // it needs 40000 bytes and only 64 exist, so limiting the count does not rescue the load.
        EXPECT_EQ(loadExact(file, c.image, 0, 20000, false), c.code);
        // The object was new before these failures, so it must still look empty, with no channel
        // count left over from a header that was read and then rejected.
        EXPECT_EQ(file.GetChannels(), 0u);
        EXPECT_EQ(file.GetSize(), 0u);
        EXPECT_EQ(file.GetSafePt(0, false), nullptr);
    }
}

TEST(AudioFileReaderMalformed, AWindowInsideALyingDataChunkStillDecodes)
{
    // A data chunk that claims 0xFFFFFFFF bytes (as some streaming writers leave it) decodes when
    // the requested window is really there.
    AudioFile file;
    Bytes const image = withStatedDataSize(0xFFFFFFFFu, le16({16384, -16384, 8192}));
    // Three frames of 2 bytes use exactly the 6 bytes present, so the false size in the chunk
    // header does no harm.
    EXPECT_EQ(loadExact(file, image, 0, 3), 0);
    EXPECT_EQ(file.GetSize(), 3u);
    // Frames 1 to 4 would end at byte 10, past the 6 available. The window is limited by the
    // stated size, not shortened to what is there, so the load fails.
    EXPECT_EQ(loadExact(file, image, 1, 4), AudioFile::ErrorCode::badData);

    // A well-formed 65535-channel file of one 8-bit frame is decoded, channel after channel.
    Bytes frame(65535, 0x80);
    // In unsigned 8-bit samples 0x80 is silence and 0x00 is -1. Marking just the last channel
    // shows that index 65534 reaches its own sample.
    frame[65534] = 0x00;
    AudioFile wide;
    ASSERT_EQ(loadExact(wide, wav(fmtBody(1, 65535, 44100, 8), frame)), 0);
    EXPECT_EQ(wide.GetChannels(), 65535u);
    EXPECT_EQ(wide.GetSize(), 1u);
    EXPECT_EQ(*wide.GetSafePt(0, false), 0.0f);
    EXPECT_EQ(*wide.GetSafePt(65534, false), -1.0f);
}

TEST(AudioFileReaderMalformed, EveryPrefixOfAValidImageFails)
{
    // The last chunk of each image has an even length, so its final byte is sample data and not
    // padding. Therefore even the prefix that lacks a single byte is missing part of a sample.
    Bytes const images[] = {
        wav(fmtBody(1, 2, 44100, 16), le16({1, 2, 3, 4, 5, 6})),
        wav(fmtExtensibleBody(3, 1, 48000, 32, 4), le32({floatBits(0.5f), floatBits(0.25f)})),
        aiff(commBody(2, 2, 24, 44100.0), ssndBody(Bytes(12, 0x40))),
        aiff(commBody(1, 3, 32, 44100.0, "fl32"), ssndBody(be32({1, 2, 3})), true),
    };
    for (Bytes const& image : images)
    {
        AudioFile whole;
        // The full image must load first, or the failures of its prefixes would prove nothing
        // about the cut.
        ASSERT_EQ(loadExact(whole, image), 0);
        for (std::size_t length = 0; length < image.size(); ++length)
        {
            SCOPED_TRACE(length);
            Bytes const prefix(image.begin(), image.begin() + static_cast<long>(length));
            // No byte at all counts as nothing to open, and one to three bytes cannot hold the
            // four-byte magic. From four bytes on the magic is recognised, so whatever is missing
            // later is bad data, even when the form type itself is cut off.
            int const expected = length == 0  ? AudioFile::ErrorCode::cannotOpen
                                 : length < 4 ? AudioFile::ErrorCode::unknownFormat
                                              : AudioFile::ErrorCode::badData;
            AudioFile file;
            EXPECT_EQ(loadExact(file, prefix), expected);
        }
    }
}

TEST(AudioFileReaderMalformed, MemoryArguments)
{
    AudioFile file;
    unsigned char zero[16] = {};
    unsigned char riff[4] = {'R', 'I', 'F', 'F'};
    EXPECT_EQ(file.LoadFromMemory(nullptr, 100, 0, 0, false), AudioFile::ErrorCode::cannotOpen);
    // Sixteen zero bytes are reported as cannotOpen and not as unknownFormat, which sets a blank
    // buffer apart from one with unfamiliar contents.
    EXPECT_EQ(file.LoadFromMemory(zero, sizeof zero, 0, 0, false), AudioFile::ErrorCode::cannotOpen);
    EXPECT_EQ(file.LoadFromMemory(riff, 0, 0, 0, false), AudioFile::ErrorCode::cannotOpen);
    // The magic alone is enough to recognise the container, so the error concerns the missing
    // rest.
    EXPECT_EQ(file.LoadFromMemory(riff, 4, 0, 0, false), AudioFile::ErrorCode::badData);
}
