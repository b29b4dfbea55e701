// Under test: ImpulseResponseLoader.
// Checking and preparing impulse-response files: the validation messages, the 20000-frame window,
// resampling lengths, first channel only, normalisation and polarity, and the files that must
// fall back to the unit impulse or silence.

#include "models/cabinet/ImpulseResponseLoader.h"
#include "models/tests/cabinet/IrTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

using Tavrel::ImpulseResponseLoader;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using Kind = ImpulseResponseLoader::Kernel::Kind;
using namespace IrTest;
using namespace AudioFileImages;

namespace
{

// Drives the loader through its three entry points: validate and prepare take a file path wrapped
// in a Variant, while prepareSamples takes raw samples and both rates. Each test that needs files
// builds its own Files object and writes its inputs there, so no test depends on another. A
// returned Kernel is judged by its kind first, and its samples are read where the kind is samples.
// The helper below adds up magnitudes because a usable kernel is scaled until that sum is 4,
// whatever its length or rate.
float absoluteSum(Tavrel::Vector<float> const& v)
{
    double s = 0.0;
    for (int i = 0; i < v.size; ++i)
        s += std::fabs(v.data[i]);
    return static_cast<float>(s);
}

} // namespace

TEST(IrLoader, ValidationMessages)
{
    Files files;
    std::string const good = files.floatWav("good.wav", decayingNoise(500, 1), 44100);
    std::string const text = files.write("notes.wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // The header is well formed and the data part has no bytes, so the file counts as audio and
    // must be reported as empty, not as an invalid format.
    std::string const noFrames = files.write("empty.wav", wav(fmtBody(1, 1, 44100, 16), Bytes{}));
    std::string const noSound = files.write("empty.aif", aiff(commBody(2, 0, 16, 48000.0), Bytes{}));
    // 300 frames are far below the 20000-frame window, so it is the duration that gets this file
    // refused.
    std::string const slow = files.floatWav("slow.wav", decayingNoise(300, 2), 100); // 3 s
    std::string const fifo = files.path("pipe.wav");
    // The pipe exists but has no writer, so a plain blocking open for reading would hang the test
    // instead of failing it. The assertion stops here if the pipe can't be made, since the case
    // would then test a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string const missing = files.path("missing.wav");

    struct Case
    {
        std::string path;
        char const* suffix; // null: success
    };
    std::vector<Case> const cases = {
        {good, nullptr},
        {missing, " does not exist"},
        {text, " is not a valid audio format"},
        {files.root(), " is not a valid audio format"},
        {fifo, " is not a valid audio format"},
        {noFrames, " is empty"},
        {noSound, " is empty"},
        {slow, " is too long for an impulse response"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.path);
        Result const r = ImpulseResponseLoader::validate(pathValue(c.path));
        // The code stays 0 for refused files too, so callers have to look at success to tell the
        // outcomes apart.
        EXPECT_EQ(r.code, 0);
        if (c.suffix == nullptr)
        {
            EXPECT_TRUE(r.success);
            EXPECT_STREQ(r.message.getCharPointer(), "OK");
        }
        else
        {
            EXPECT_FALSE(r.success);
            EXPECT_EQ(std::string(r.message.getCharPointer()), "File: " + c.path + c.suffix);
        }
    }

    // Clearing the slot is always allowed.
    EXPECT_TRUE(ImpulseResponseLoader::validate(Variant()).success);
    EXPECT_TRUE(ImpulseResponseLoader::validate(Variant(String::empty)).success);
    EXPECT_STREQ(ImpulseResponseLoader::validate(Variant(String::empty)).message.getCharPointer(), "OK");

    // A slow file that fits within the limit is accepted: 20000 frames at 8000 Hz last 2.5 s.
    std::string const limit = files.floatWav("limit.wav", decayingNoise(20000, 3, 0.9995f), 8000);
    EXPECT_TRUE(ImpulseResponseLoader::validate(pathValue(limit)).success);
}

TEST(IrLoader, WindowAndResampledLengths)
{
    Files files;
    // 30000 frames at 44100 Hz last about 0.68 s, so the duration is accepted and the window does
    // the shortening.
    std::string const long44 = files.floatWav("long.wav", decayingNoise(30000, 4, 0.9998f), 44100);
    std::string const short48 = files.floatWav("short.wav", decayingNoise(1000, 5), 48000);
    struct Case
    {
        std::string path;
        float rate;
        int length;
    };
    // The window is cut in source frames before resampling, so a kernel can end up longer than
    // 20000. A resampled length is the whole part of frames * rate / fileRate, plus one: 20000 *
    // 48000 / 44100 = 21768.7 gives 21769, and 1000 * 44100 / 48000 = 918.75 gives 919. At 44100.9
    // the file counts as having the same rate; resampling would have given 20001.
    for (Case const& c : {Case{long44, 44100.0f, 20000},
                          {long44, 48000.0f, 21769},
                          {long44, 44100.9f, 20000},
                          {long44, 96000.0f, 43538},
                          {short48, 48000.0f, 1000},
                          {short48, 44100.0f, 919}})
    {
        SCOPED_TRACE(testing::Message() << c.path << " at " << c.rate);
        ImpulseResponseLoader::Kernel const k = ImpulseResponseLoader::prepare(pathValue(c.path), c.rate);
        ASSERT_EQ(k.kind, Kind::samples);
        EXPECT_EQ(k.samples.size, c.length);
        // The sum is taken over the finished kernel, so scaling has to hold after resampling as
        // well. The tolerance leaves room for rounding over up to 43538 samples.
        EXPECT_NEAR(absoluteSum(k.samples), 4.0f, 1e-3f);
    }
}

TEST(IrLoader, CopiesAtTheSameRateAndResamplesOtherwise)
{
    // A click at frame 100 with a smaller negative one at 400.
    std::vector<float> ir(1000, 0.0f);
    ir[100] = 0.8f;
    ir[400] = -0.2f;
    Files files;
    std::string const path = files.floatWav("click.wav", ir, 44100);

    ImpulseResponseLoader::Kernel const same = ImpulseResponseLoader::prepare(pathValue(path), 44100.0f);
    ASSERT_EQ(same.kind, Kind::samples);
    // The magnitudes add up to 0.8 + 0.2 = 1, so the gain is 4. Exact comparison works because
    // equal rates copy the samples without interpolation.
    EXPECT_EQ(same.samples.data[100], 0.8f * 4.0f);
    EXPECT_EQ(same.samples.data[400], -0.2f * 4.0f);

    ImpulseResponseLoader::Kernel const up = ImpulseResponseLoader::prepare(pathValue(path), 88200.0f);
    ASSERT_EQ(up.kind, Kind::samples);
    // 1000 * 88200 / 44100 is exactly 2000, and the extra sample is still added.
    ASSERT_EQ(up.samples.size, 2001);
    // The click keeps its time: at twice the rate it sits at 200, the second at 800.
    int peak = 0;
    for (int i = 0; i < up.samples.size; ++i)
        if (std::fabs(up.samples.data[i]) > std::fabs(up.samples.data[peak]))
            peak = i;
    EXPECT_EQ(peak, 200);
    EXPECT_GT(up.samples.data[200], 0.0f);
    // The source ratio is -0.25; asking for a tenth checks sign and position while leaving room
    // for the interpolation to change the height.
    EXPECT_LT(up.samples.data[800], -0.1f * up.samples.data[200]);
}

TEST(IrLoader, FirstChannelOnly)
{
    // Different seeds make the channels differ, so mixing in the right one, or counting it in the
    // normalisation, would break the exact match with the mono file.
    std::vector<float> const left = decayingNoise(600, 6), right = decayingNoise(600, 7);
    Files files;
    std::string const stereo = files.floatWav("stereo.wav", interleave({left, right}), 48000, 2);
    std::string const mono = files.floatWav("mono.wav", left, 48000);
    ImpulseResponseLoader::Kernel const a = ImpulseResponseLoader::prepare(pathValue(stereo), 48000.0f);
    ImpulseResponseLoader::Kernel const b = ImpulseResponseLoader::prepare(pathValue(mono), 48000.0f);
    ASSERT_EQ(a.kind, Kind::samples);
    ASSERT_EQ(a.samples.size, 600);
    ASSERT_EQ(b.samples.size, 600);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(a.samples.data[i], b.samples.data[i]);
}

TEST(IrLoader, NormalisationAndPolarity)
{
    struct Case
    {
        char const* name;
        std::vector<float> samples;
        std::vector<float> expected;
    };
    // The gain is 4 divided by the sum of magnitudes, and the sign flips when the first minimum
    // lies strictly before the first maximum. For {-2, 1} the sum is 3 and the minimum leads,
    // giving 8/3 and -4/3. A lone -0.5 has both extremes at index 0, so it keeps its sign and
    // becomes -4. In the last case the minimum at 0 precedes the maximum at 1, so all four samples
    // flip.
    std::vector<Case> const cases = {
        {"positive peak first", {1.0f, -2.0f}, {4.0f / 3.0f, -8.0f / 3.0f}},
        {"negative peak first: inverted", {-2.0f, 1.0f}, {8.0f / 3.0f, -4.0f / 3.0f}},
        {"one sample", {0.5f}, {4.0f}},
        {"one negative sample (both extremes at 0)", {-0.5f}, {-4.0f}},
        {"first of equal peaks counts",
         {0.5f, -0.25f, 0.5f, -0.5f},
         {8.0f / 7.0f, -4.0f / 7.0f, 8.0f / 7.0f, -8.0f / 7.0f}},
        {"tie broken by the first minimum", {-0.5f, 0.5f, -0.5f, 0.5f}, {1.0f, -1.0f, 1.0f, -1.0f}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        ImpulseResponseLoader::Kernel const k = ImpulseResponseLoader::prepareSamples(
            c.samples.data(), static_cast<int>(c.samples.size()), 44100, 44100.0f);
        ASSERT_EQ(k.kind, Kind::samples);
        ASSERT_EQ(k.samples.size, static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(k.samples.data[i], c.expected[i]) << i;
        EXPECT_NEAR(absoluteSum(k.samples), 4.0f, 1e-5f);
    }

    // A realistic response whose largest negative excursion comes first comes out with a positive
    // first extreme.
    std::vector<float> ir = decayingNoise(2000, 8);
    ir[3] = -1.5f;
    ir[10] = 1.2f;
    ImpulseResponseLoader::Kernel const k = ImpulseResponseLoader::prepareSamples(ir.data(), 2000, 48000, 48000.0f);
    // Equal rates keep the indices in place, so a changed sign at 3 and 10 shows the inversion
    // directly.
    EXPECT_GT(k.samples.data[3], 0.0f);
    EXPECT_LT(k.samples.data[10], 0.0f);
    EXPECT_NEAR(absoluteSum(k.samples), 4.0f, 1e-4f);
}

TEST(IrLoader, FilesThatCannotBeUsed)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    Files files;
    struct Case
    {
        char const* name;
        std::string path;
        Kind kind;
    };
    // Unusable files give the unit impulse, while readable files of zeros give silence: their sum
    // is 0, so no gain could bring it to 4. One NaN or infinite sample rejects the whole file, as
    // it would spoil the sum and with it every scaled sample. The second file of zeros has another
    // rate, so it covers the resampling path.
    std::vector<Case> const cases = {
        {"missing", files.path("missing.wav"), Kind::unitImpulse},
        {"not audio", files.write("text.wav", Bytes{'R', 'I', 'F', 'F', 1, 2}), Kind::unitImpulse},
        {"no frames", files.write("empty.wav", wav(fmtBody(1, 1, 44100, 16), Bytes{})), Kind::unitImpulse},
        {"truncated",
         files.write("cut.wav",
                     [] {
                         // 2000 bytes make 1000 mono 16-bit frames. The header is built before the
                         // last 100 bytes are cut, so it promises more data than the file holds,
                         // and the frames that remain are not used.
                         Bytes b = wav(fmtBody(1, 1, 44100, 16), Bytes(2000, 1));
                         b.resize(b.size() - 100);
                         return b;
                     }()),
         Kind::unitImpulse},
        {"too long", files.floatWav("slow.wav", decayingNoise(400, 9), 50), Kind::unitImpulse},
        {"NaN sample", files.floatWav("nan.wav", {0.5f, nan, 0.25f}, 44100), Kind::unitImpulse},
        {"infinite sample", files.floatWav("inf.wav", {0.5f, -inf}, 44100), Kind::unitImpulse},
        {"all zeros", files.floatWav("zeros.wav", std::vector<float>(300, 0.0f), 44100), Kind::silence},
        {"all zeros, resampled", files.floatWav("zeros48.wav", std::vector<float>(300, 0.0f), 48000), Kind::silence},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImpulseResponseLoader::prepare(pathValue(c.path), 44100.0f).kind, c.kind);
    }
    EXPECT_EQ(ImpulseResponseLoader::prepare(Variant(), 44100.0f).kind, Kind::unitImpulse);
    EXPECT_EQ(ImpulseResponseLoader::prepare(Variant(String::empty), 44100.0f).kind, Kind::unitImpulse);

    // Processing rates that cannot be used.
    float const one[1] = {1.0f};
    // The sample itself is valid, so the rate alone causes the fallback. NaN needs its own check,
    // because a test such as rate <= 0 is false for it.
    for (float rate : {0.0f, -44100.0f, nan, inf})
        EXPECT_EQ(ImpulseResponseLoader::prepareSamples(one, 1, 44100, rate).kind, Kind::unitImpulse) << rate;
    EXPECT_EQ(ImpulseResponseLoader::prepareSamples(one, 1, 0, 44100.0f).kind, Kind::unitImpulse);
    // The count claims one sample, so the pointer has to be checked before anything is read.
    EXPECT_EQ(ImpulseResponseLoader::prepareSamples(nullptr, 1, 44100, 44100.0f).kind, Kind::unitImpulse);
}
