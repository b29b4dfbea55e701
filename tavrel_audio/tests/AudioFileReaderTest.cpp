// Under test: AudioFile.
// Decoding of every supported WAV and AIFF/AIFC layout, windows and header-only loads, the
// extended-float rate and loading from files.

#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_audio/tests/AudioFileImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include <sys/stat.h>

using namespace AudioFileImages;
using Tavrel::AudioFile;

namespace
{

// Taking the image by value hands the load a writable copy, so the caller's bytes stay the same
// for later loads and comparisons. Start and count are in frames, and a count of 0 means up to the
// end.
int loadBytes(AudioFile& file, Bytes bytes, unsigned start = 0, unsigned count = 0, bool headerOnly = false)
{
    return file.LoadFromMemory(bytes.data(), static_cast<unsigned>(bytes.size()), start, count, headerOnly);
}

/** All decoded samples, channel after channel. */
std::vector<float> decoded(AudioFile const& file)
{
    std::vector<float> out;
    for (unsigned c = 0; c < file.GetChannels(); ++c)
    {
        // Passing false asks for the pointer without leaving the in-use flag up, so a later load
        // of the same object does not wait.
        float const* p = file.GetSafePt(c, false);
        // A missing channel empties the whole result, so partly available samples cannot be
        // mistaken for a complete decode.
        if (p == nullptr)
            return {};
        out.insert(out.end(), p, p + file.GetSize());
    }
    return out;
}

// One image and what it must decode to. `channels` must not be 0, because the expected frame count
// is the number of samples divided by it.
struct FormatCase
{
    char const* name;
    Bytes image;
    unsigned channels;
    unsigned rate;
    std::vector<float> expected; // channel-major
};

std::vector<FormatCase> formatCases()
{
    // Integers are divided by the size of the negative half, so -32768 gives exactly -1 and the
    // positive end stays one step below 1. Both fractions are exact in a float, which allows
    // comparison without a tolerance.
    float const max16 = 32767.0f / 32768.0f;
    float const max24 = 8388607.0f / 8388608.0f;
    std::vector<FormatCase> cases;

    // 8-bit WAV samples are unsigned with 0x80 as zero: 0xC0 is 192, and (192 - 128) / 128 = 0.5.
    cases.push_back({"wav u8 mono",
                     wav(fmtBody(1, 1, 8000, 8), Bytes{0x80, 0x00, 0xFF, 0xC0}),
                     1,
                     8000,
                     {0.0f, -1.0f, 127.0f / 128.0f, 0.5f}});
    // The input is interleaved and the expectation is not: the left values 0x4000, 32767 and
    // -16384 come first, then the right values -32768, 0 and 1.
    cases.push_back({"wav s16 stereo",
                     wav(fmtBody(1, 2, 44100, 16), le16({0x4000, -32768, 32767, 0, -16384, 1})),
                     2,
                     44100,
                     {0.5f, max16, -0.5f, -1.0f, 0.0f, 1.0f / 32768.0f}});
    // The low byte comes first, so 00 00 80 is 0x800000, or -1 after sign extension. FF FF FF is
    // the integer -1, the smallest negative step.
    cases.push_back(
        {"wav s24 mono",
         wav(fmtBody(1, 1, 48000, 24), Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF}),
         1,
         48000,
         {-1.0f, max24, 0.5f, -1.0f / 8388608.0f}});
    cases.push_back({"wav s32 mono",
                     wav(fmtBody(1, 1, 96000, 32), le32({0x80000000u, 0x40000000u, 0xC0000000u})),
                     1,
                     96000,
                     {-1.0f, 0.5f, -0.5f}});
    // The sample is scaled by its three-byte container and not by 20 bits: 0xC00000 is -4194304,
    // and divided by 8388608 that is -0.5.
    cases.push_back(
        {"wav 20-bit in 3 bytes", wav(fmtBody(1, 1, 44100, 20, 3), Bytes{0x00, 0x00, 0xC0}), 1, 44100, {-0.5f}});
    // Values outside -1 to 1 must come through unchanged, as float samples are not clipped.
    cases.push_back(
        {"wav float stereo",
         wav(fmtBody(3, 2, 44100, 32), le32({floatBits(0.25f), floatBits(-2.0f), floatBits(1.5f), floatBits(-0.125f)})),
         2,
         44100,
         {0.25f, 1.5f, -2.0f, -0.125f}});
    // The outer format code only says that the header is extensible; the float encoding has to be
    // taken from the sub-format.
    cases.push_back({"wav extensible float",
                     wav(fmtExtensibleBody(3, 2, 48000, 32, 0x3), le32({floatBits(0.75f), floatBits(-0.75f)})),
                     2,
                     48000,
                     {0.75f, -0.75f}});
    cases.push_back({"wav extensible pcm24",
                     wav(fmtExtensibleBody(1, 1, 44100, 24, 0x4), Bytes{0x00, 0x00, 0x40}),
                     1,
                     44100,
                     {0.5f}});
    // Unlike 8-bit WAV, AIFF bytes are signed: 0x80 is -1 here and 0x00 is silence.
    cases.push_back({"aiff s8",
                     aiff(commBody(1, 3, 8, 22050.0), ssndBody(Bytes{0x80, 0x7F, 0x00})),
                     1,
                     22050,
                     {-1.0f, 127.0f / 128.0f, 0.0f}});
    cases.push_back({"aiff s16 stereo",
                     aiff(commBody(2, 2, 16, 44100.0), ssndBody(be16({0x4000, -32768, 32767, 0}))),
                     2,
                     44100,
                     {0.5f, max16, -1.0f, 0.0f}});
    // The same extremes as in the 24-bit WAV case, with the high byte first.
    cases.push_back({"aiff s24",
                     aiff(commBody(1, 2, 24, 48000.0), ssndBody(Bytes{0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF})),
                     1,
                     48000,
                     {-1.0f, max24}});
    cases.push_back({"aiff s32",
                     aiff(commBody(1, 2, 32, 44100.0), ssndBody(be32({0xC0000000u, 0x20000000u}))),
                     1,
                     44100,
                     {-0.5f, 0.25f}});
    // The offset of 6 puts six filler bytes of 0xEE ahead of the samples. Decoding from the start
    // of the sound data would return them in place of 0.25 and -0.25.
    cases.push_back({"aiff sound offset",
                     aiff(commBody(1, 2, 16, 44100.0), ssndBody(be16({0x2000, -8192}), 6)),
                     1,
                     44100,
                     {0.25f, -0.25f}});
    cases.push_back({"aifc NONE",
                     aiff(commBody(1, 2, 16, 32000.0, "NONE"), ssndBody(be16({-16384, 16384})), true),
                     1,
                     32000,
                     {-0.5f, 0.5f}});
    cases.push_back({"aifc fl32 stereo",
                     aiff(commBody(2, 2, 32, 44100.0, "fl32"),
                          ssndBody(be32({floatBits(0.5f), floatBits(-0.25f), floatBits(3.0f), floatBits(0.0f)})), true),
                     2,
                     44100,
                     {0.5f, 3.0f, -0.25f, 0.0f}});
    // The upper-case spelling of the compression type must select the same float decoding as
    // "fl32".
    cases.push_back({"aifc FL32",
                     aiff(commBody(1, 1, 32, 88200.0, "FL32"), ssndBody(be32({floatBits(-1.25f)})), true),
                     1,
                     88200,
                     {-1.25f}});
    return cases;
}

} // namespace

TEST(AudioFileReader, DecodesEveryFormat)
{
    for (FormatCase const& c : formatCases())
    {
        SCOPED_TRACE(c.name);
        AudioFile file;
        ASSERT_EQ(loadBytes(file, c.image), 0);
        EXPECT_EQ(file.GetChannels(), c.channels);
        EXPECT_EQ(file.GetRate(), c.rate);
        // The size counts frames, not samples: six expected values in two channels make 3.
        EXPECT_EQ(file.GetSize(), c.expected.size() / c.channels);
        EXPECT_EQ(decoded(file), c.expected);
    }
}

TEST(AudioFileReader, ChunksBeforeAndAfterAndOddPadding)
{
    // "LIST" before "fmt ", an odd-sized chunk with its pad byte between "fmt " and "data", and
    // another "LIST" after "data".
    Bytes const list{'I', 'N', 'F', 'O', 'x', 'y'};
    // Three bytes need a pad byte that the chunk's size field does not count. A reader that
    // ignored it would look for the next chunk id one byte too early.
    Bytes const odd{1, 2, 3};
    Bytes const image = container("RIFF", "WAVE",
                                  {{"LIST", list},
                                   {"fmt ", fmtBody(1, 2, 44100, 16)},
                                   {"junk", odd},
                                   {"data", le16({100, -100, 200, -200, 300, -300})},
                                   {"LIST", list}});
    AudioFile file;
    ASSERT_EQ(loadBytes(file, image), 0);
    EXPECT_EQ(decoded(file), (std::vector<float>{100 / 32768.0f, 200 / 32768.0f, 300 / 32768.0f, -100 / 32768.0f,
                                                 -200 / 32768.0f, -300 / 32768.0f}));

    // An odd data chunk drops its partial frame; its pad byte is there.
    AudioFile partial;
    // Three bytes hold one 16-bit sample, 0x4000 or 0.5, and one byte left over.
    ASSERT_EQ(loadBytes(partial, wav(fmtBody(1, 1, 44100, 16), Bytes{0x00, 0x40, 0x12})), 0);
    EXPECT_EQ(decoded(partial), std::vector<float>{0.5f});

    // AIFF with a chunk of odd size before "COMM" and one before "SSND".
    Bytes const aiffImage = container(
        "FORM", "AIFF",
        {{"NAME", odd}, {"COMM", commBody(1, 1, 16, 44100.0)}, {"ANNO", odd}, {"SSND", ssndBody(be16({-16384}))}});
    AudioFile a;
    ASSERT_EQ(loadBytes(a, aiffImage), 0);
    EXPECT_EQ(decoded(a), std::vector<float>{-0.5f});
}

TEST(AudioFileReader, WindowsOfFrames)
{
    // The right channel is the negated left one, so swapped channels or a window that starts
    // between two samples of a frame would show up at once.
    Bytes const wavImage = wav(fmtBody(1, 2, 44100, 16), le16({1, -1, 2, -2, 3, -3, 4, -4, 5, -5}));
    Bytes const aiffImage = aiff(commBody(2, 5, 16, 44100.0), ssndBody(be16({1, -1, 2, -2, 3, -3, 4, -4, 5, -5})));
    struct Window
    {
        unsigned start, count;
        std::vector<int> left; // expected left channel in 16-bit units; right is its negation
    };
    // A count that is too large is cut to what remains, so start 3 with count 10 gives two of the
    // five frames. A start at or past the end is an empty window and no error. In the last entry
    // the sum of start and count wraps in 32 bits, and the result must still be empty.
    std::vector<Window> const windows = {{0, 0, {1, 2, 3, 4, 5}},
                                         {0, 2, {1, 2}},
                                         {1, 2, {2, 3}},
                                         {3, 10, {4, 5}},
                                         {4, 0, {5}},
                                         {5, 0, {}},
                                         {9, 3, {}},
                                         {0xFFFFFFFFu, 0xFFFFFFFFu, {}}};
    for (Bytes const* image : {&wavImage, &aiffImage})
    {
        for (Window const& w : windows)
        {
            SCOPED_TRACE(testing::Message()
                         << (image == &wavImage ? "wav" : "aiff") << " start " << w.start << " count " << w.count);
            AudioFile file;
            // Empty windows must succeed too, and the channel count is still reported for them.
            ASSERT_EQ(loadBytes(file, *image, w.start, w.count), 0);
            EXPECT_EQ(file.GetSize(), w.left.size());
            EXPECT_EQ(file.GetChannels(), 2u);
            if (w.left.empty())
            {
                EXPECT_EQ(file.GetSafePt(0, false), nullptr);
                continue;
            }
            std::vector<float> expected;
            for (int v : w.left)
                expected.push_back(v / 32768.0f);
            for (int v : w.left)
                expected.push_back(-v / 32768.0f);
            EXPECT_EQ(decoded(file), expected);
        }
    }
}

TEST(AudioFileReader, HeaderOnlyReportsTheWindowAndReleasesSamples)
{
    // 3 bytes, 2 channels and 10 frames make 60 bytes, so the later window of 5 frames from frame
    // 2 lies fully inside.
    Bytes const image = wav(fmtBody(1, 2, 48000, 24), Bytes(3 * 2 * 10, 0x11));
    AudioFile file;
    // Samples must exist first; otherwise the null pointers after the header-only load would not
    // prove that it released them.
    ASSERT_EQ(loadBytes(file, wav(fmtBody(1, 1, 44100, 16), le16({1, 2}))), 0);
    ASSERT_NE(file.GetSafePt(0, false), nullptr);

    ASSERT_EQ(loadBytes(file, image, 2, 5, true), 0);
    EXPECT_EQ(file.GetRate(), 48000u);
    EXPECT_EQ(file.GetChannels(), 2u);
    EXPECT_EQ(file.GetSize(), 5u);
    EXPECT_EQ(file.GetSafePt(0, false), nullptr);
    EXPECT_EQ(file.GetSafePt(1, false), nullptr);

    // 64-bit floats are readable as a header but not decodable.
    Bytes const doubles = wav(fmtBody(3, 1, 44100, 64), Bytes(8 * 4, 0));
    AudioFile d;
    EXPECT_EQ(loadBytes(d, doubles, 0, 0, true), 0);
    EXPECT_EQ(d.GetSize(), 4u);
    // The header-only load before this one succeeded, so the encoding is judged only when samples
    // are really wanted.
    EXPECT_EQ(loadBytes(d, doubles), AudioFile::ErrorCode::unsupportedEncoding);

    // The same for an AIFF whose samples are five bytes wide, and an fl32 AIFC stating 16 bits.
    Bytes const wide = aiff(commBody(1, 2, 40, 44100.0), ssndBody(Bytes(10, 0)));
    EXPECT_EQ(loadBytes(d, wide, 0, 0, true), 0);
    EXPECT_EQ(loadBytes(d, wide), AudioFile::ErrorCode::unsupportedEncoding);
    // Four frames of 2 bytes fill the 8 bytes exactly, so the sizes agree and only the pairing of
    // a 32-bit float type with 16-bit samples stands in the way of decoding.
    Bytes const narrowFloats = aiff(commBody(1, 4, 16, 44100.0, "fl32"), ssndBody(Bytes(8, 0)), true);
    EXPECT_EQ(loadBytes(d, narrowFloats, 0, 0, true), 0);
    EXPECT_EQ(loadBytes(d, narrowFloats), AudioFile::ErrorCode::unsupportedEncoding);
}

TEST(AudioFileReader, ExtendedFloatRates)
{
    struct RateCase
    {
        double stored;
        unsigned expected;
    };
    // The rate is rounded to the nearest integer. 22050.5 must become 22051, which rules out both
    // truncation and rounding halves to the even number, as either would give 22050. The last
    // value is the largest that fits the 32-bit result.
    for (RateCase c : {RateCase{44100.0, 44100u},
                       {48000.0, 48000u},
                       {8000.0, 8000u},
                       {192000.0, 192000u},
                       {22050.4, 22050u},
                       {22050.5, 22051u},
                       {1.0, 1u},
                       {4294967295.0, 4294967295u}})
    {
        SCOPED_TRACE(c.stored);
        AudioFile file;
        ASSERT_EQ(loadBytes(file, aiff(commBody(1, 1, 16, c.stored), ssndBody(be16({0})))), 0);
        EXPECT_EQ(file.GetRate(), c.expected);
    }

    // The reader itself, including infinity for the all-ones exponent and the sign bit.
    for (double v : {44100.0, -3.5, 0.0, 1e-300, std::numeric_limits<double>::infinity()})
    {
        // The extended format has more mantissa and exponent bits than a double, so these values
        // survive the round trip exactly and can be compared with ==.
        Bytes bytes = extended(v);
        FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(stream, nullptr);
        // The starting value matches none of the inputs, so a read that reported success without
        // storing anything would be noticed, also for 0.0.
        double read = 12345.0;
        EXPECT_TRUE(AudioFile::ReadExtFloat(stream, read));
        EXPECT_EQ(read, v);
        double untouched = 7.0;
        // The stream holds exactly ten bytes, so the second read meets the end. It must return
        // false and leave its output argument as it was.
        EXPECT_FALSE(AudioFile::ReadExtFloat(stream, untouched)); // nothing left
        EXPECT_EQ(untouched, 7.0);
        std::fclose(stream);
    }
    // 0xFFFF is the sign bit plus the all-ones exponent. The mantissa is entirely zero here, while
    // `extended` sets its top bit for infinity, so both forms must read as infinite.
    Bytes negativeInfinity{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    FILE* stream = fmemopen(negativeInfinity.data(), negativeInfinity.size(), "rb");
    double read = 0.0;
    ASSERT_TRUE(AudioFile::ReadExtFloat(stream, read));
    EXPECT_EQ(read, -std::numeric_limits<double>::infinity());
    std::fclose(stream);
}

TEST(AudioFileReader, FailedLoadKeepsThePreviousHeaderAndSamples)
{
    AudioFile file;
    ASSERT_EQ(loadBytes(file, wav(fmtBody(1, 1, 44100, 16), le16({16384, -16384}))), 0);
    float const* before = file.GetSafePt(0, false);
    ASSERT_NE(before, nullptr);

    // Truncated sample data, an unsupported format and an unknown image all fail before anything
    // is released.
    Bytes truncated = wav(fmtBody(1, 2, 96000, 24), Bytes(60, 0));
    // Ten stereo frames of 6 bytes are announced, but only 50 of the 60 bytes remain.
    truncated.resize(truncated.size() - 10);
    EXPECT_EQ(loadBytes(file, truncated), AudioFile::ErrorCode::badData);
    EXPECT_EQ(loadBytes(file, wav(fmtBody(2, 1, 22050, 4), Bytes(4, 0))), AudioFile::ErrorCode::unsupportedEncoding);
    EXPECT_EQ(loadBytes(file, Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0}), AudioFile::ErrorCode::unknownFormat);

    // The rejected WAV headers carried other rates, and one also another channel count, so any
    // value taken over before the failure would be visible here.
    EXPECT_EQ(file.GetRate(), 44100u);
    EXPECT_EQ(file.GetChannels(), 1u);
    EXPECT_EQ(file.GetSize(), 2u);
    EXPECT_EQ(decoded(file), (std::vector<float>{0.5f, -0.5f}));
}

TEST(AudioFileReader, LoadsFromFilesAndRefusesWhatIsNotARegularFile)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Two stereo frames of big-endian 24-bit samples: 0x400000 and 0xC00000 are 0.5 and -0.5, then
    // 0x200000 and 0 are 0.25 and 0.
    Bytes const image = aiff(commBody(2, 2, 24, 44100.0), ssndBody(Bytes{0x40, 0, 0, 0xC0, 0, 0, 0x20, 0, 0, 0, 0, 0}));
    std::string const path = folder / "ir.aif";
    ASSERT_TRUE(writeFile(path, image));

    AudioFile fromFile, fromMemory;
    ASSERT_EQ(fromFile.Load(path.c_str(), 0, 0, false), 0);
    ASSERT_EQ(loadBytes(fromMemory, image), 0);
    EXPECT_EQ(decoded(fromFile), decoded(fromMemory));
    EXPECT_EQ(decoded(fromFile), (std::vector<float>{0.5f, 0.25f, -0.5f, 0.0f}));

    // Opening a pipe for reading normally blocks until a writer appears. None ever does here, so
    // the load has to refuse the pipe without waiting, or the test would hang.
    std::string const fifo = folder / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(writeFile(folder / "empty.wav", Bytes{}));
    for (std::string const& bad : {folder.path(), fifo, folder / "missing.wav", folder / "empty.wav"})
    {
        SCOPED_TRACE(bad);
        AudioFile file;
        // An empty file can be opened but has no magic, hence the different code; an empty memory
        // image gives cannotOpen instead. The choice depends on "empty" appearing in the path, so
        // no other entry may contain that word.
        int const expected = bad.find("empty") != std::string::npos ? AudioFile::ErrorCode::unknownFormat
                                                                    : AudioFile::ErrorCode::cannotOpen;
        EXPECT_EQ(file.Load(bad.c_str(), 0, 0, false), expected);
        EXPECT_EQ(file.Load(bad.c_str(), 0, 0, true), expected);
    }
    AudioFile file;
    EXPECT_EQ(file.Load(nullptr, 0, 0, false), AudioFile::ErrorCode::cannotOpen);
    EXPECT_EQ(file.Load("", 0, 0, false), AudioFile::ErrorCode::cannotOpen);
}

TEST(AudioFileReader, SafePointerFlags)
{
    AudioFile file;
    EXPECT_EQ(file.GetSafePt(0, true), nullptr); // nothing decoded: the flag goes down again
    ASSERT_EQ(loadBytes(file, wav(fmtBody(1, 2, 44100, 16), le16({16384, -16384}))), 0);

    float* left = file.GetSafePt(0, true);
    ASSERT_NE(left, nullptr);
    // With one frame per channel, channel 1 starts one float after channel 0, which shows that the
    // channels lie back to back in a single buffer.
    EXPECT_EQ(file.GetSafePt(1, true), left + 1);
    EXPECT_EQ(file.GetSafePt(2, true), nullptr); // bad channel: null, flag down
    // The bad channel request just before lowered the flag but released nothing, so the samples
    // are still at the same address.
    EXPECT_EQ(file.GetSafePt(1, false), left + 1);
    EXPECT_EQ(file.GetSafePt(7, false), nullptr);
}
