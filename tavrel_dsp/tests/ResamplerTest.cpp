// Under test: R8BrainResampler.

#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{

using Tavrel::R8BrainResampler;

// Besides fixing the sample types, the wrapper keeps the comma of the template argument list out
// of the gtest macros, which would take it for an argument separator.
bool resampleToFloat(float const* in, int inLength, float* out, int outLength, float from, float to)
{
    return R8BrainResampler::resample<float, float>(in, inLength, out, outLength, from, to);
}

bool resampleToDouble(float const* in, int inLength, double* out, int outLength, float from, float to)
{
    return R8BrainResampler::resample<float, double>(in, inLength, out, outLength, from, to);
}

// The phase comes from the index, not from a running sum, so no error builds up, and sines made at
// different rates all start at phase 0 at time 0. That makes them comparable sample by sample
// after a conversion.
std::vector<float> sine(int n, double frequency, double rate, double amplitude = 0.5)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
    return v;
}

// Truncates the scaled length and adds one: 20000 samples from 44100 to 48000 give 21768.7, so
// 21769. An exact ratio still gets the extra sample: 2205 samples become 2400 + 1.
int callerLength(int inLength, float sourceRate, float targetRate)
{
    return static_cast<int>(static_cast<float>(inLength) * targetRate / sourceRate) + 1;
}

// Least-squares fit of a·sin + b·cos at the frequency over [from, to): amplitude and phase.
template <typename T>
void fitSine(std::vector<T> const& y, double frequency, double rate, int from, int to, double& amplitude, double& phase)
{
    // Sums for the 2 × 2 normal equations: ss, cc and sc describe the two basis waves, ys and yc
    // their products with the signal.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int i = from; i < to; ++i)
    {
        double const w = 2.0 * M_PI * frequency * i / rate;
        double const s = std::sin(w), c = std::cos(w), v = static_cast<double>(y[static_cast<std::size_t>(i)]);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += v * s;
        yc += v * c;
    }
    // Cramer's rule. The determinant is zero for an empty range or a single sample, so the range
    // has to cover enough samples to tell sine from cosine; the callers pass many whole periods.
    double const det = ss * cc - sc * sc;
    double const a = (ys * cc - yc * sc) / det;
    double const b = (yc * ss - ys * sc) / det;
    // a·sin(w) + b·cos(w) equals A·sin(w + phase) with A = hypot(a, b), so a positive phase means
    // the signal runs ahead of the pure sine.
    amplitude = std::hypot(a, b);
    phase = std::atan2(b, a);
}

struct RatePair
{
    float from, to;
};

class ResamplerRates : public ::testing::TestWithParam<RatePair>
{};

TEST_P(ResamplerRates, SineKeepsGainAndAlignment)
{
    auto const rates = GetParam();
    int const inLength = 20000;
    double const amplitude = 0.5;
    auto const x = sine(inLength, 1000.0, rates.from, amplitude);
    int const outLength = callerLength(inLength, rates.from, rates.to);

    // Sixteen guard samples follow the requested length. A sine of amplitude 0.5 cannot produce
    // 777, so a changed guard means a write past the end.
    std::vector<float> y(static_cast<std::size_t>(outLength) + 16, 777.0f);
    ASSERT_TRUE(resampleToFloat(x.data(), inLength, y.data(), outLength, rates.from, rates.to));
    for (int i = outLength; i < outLength + 16; ++i)
        ASSERT_EQ(y[static_cast<std::size_t>(i)], 777.0f) << "wrote past outLength";

    // Away from both ends, the 1 kHz sine keeps its amplitude within 0.01 dB and its phase.
    int const from = outLength / 10, to = outLength - outLength / 10;
    double a = 0, phase = 0;
    fitSine(y, 1000.0, rates.to, from, to, a, phase);
    // 0.01 dB is a gain error of about 0.115 %, so the amplitude must stay between roughly 0.4994
    // and 0.5006.
    EXPECT_LE(std::fabs(20.0 * std::log10(a / amplitude)), 0.01) << rates.from << " -> " << rates.to;
    // Divides by the phase advance per output sample. At 48 kHz that is 2π/48, about 0.131 rad, so
    // the limit of 0.01 samples allows about 0.0013 rad.
    double const lagSamples = phase / (2.0 * M_PI * 1000.0 / rates.to);
    EXPECT_LE(std::fabs(lagSamples), 0.01) << rates.from << " -> " << rates.to;

    // Cross-correlation with the ideal sine at the target rate peaks at lag 0.
    auto const ideal = sine(outLength, 1000.0, rates.to, amplitude);
    int bestLag = 999;
    double best = -1e300;
    // The range stays below one period at the lowest target rate, 22.05 samples at 22050 Hz, so no
    // second peak a whole period away can compete. The cut ends also keep i − lag inside the ideal
    // signal: the shortest output has 9188 samples, so from is 918.
    for (int lag = -20; lag <= 20; ++lag)
    {
        double acc = 0;
        for (int i = from; i < to; ++i)
            acc += static_cast<double>(y[static_cast<std::size_t>(i)]) * ideal[static_cast<std::size_t>(i - lag)];
        if (acc > best)
        {
            best = acc;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 0) << rates.from << " -> " << rates.to;

    // The double-output form gives the same signal.
    std::vector<double> yd(static_cast<std::size_t>(outLength));
    ASSERT_TRUE(resampleToDouble(x.data(), inLength, yd.data(), outLength, rates.from, rates.to));
    for (int i = 0; i < outLength; ++i)
        ASSERT_NEAR(yd[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)], 1e-6) << i;
}

// Covers both directions, exact factors of two as well as fractional ratios. The lowest rate is
// 22050 Hz, so the 1 kHz tone stays far below half of either rate and must pass unfiltered. A new
// pair must keep that, and a target rate under 20 kHz would also need a narrower lag search.
INSTANTIATE_TEST_SUITE_P(SessionRates, ResamplerRates,
                         ::testing::Values(RatePair{22050, 44100}, RatePair{44100, 48000}, RatePair{48000, 44100},
                                           RatePair{22050, 48000}, RatePair{48000, 22050}, RatePair{32000, 44100},
                                           RatePair{44100, 22050}, RatePair{48000, 32000}));

TEST(Resampler, ImpulseStaysAtItsTime)
{
    // A band-limited click at sample 1000 of 44.1 kHz lands at 1000 × 48000/44100 at 48 kHz.
    std::vector<float> x(4000, 0.0f);
    x[1000] = 1.0f;
    int const outLength = callerLength(4000, 44100.0f, 48000.0f);
    std::vector<double> y(static_cast<std::size_t>(outLength));
    ASSERT_TRUE(resampleToDouble(x.data(), 4000, y.data(), outLength, 44100.0f, 48000.0f));
    std::size_t peak = 0;
    // Compares magnitudes, since ringing around the click can be negative. The expected position
    // is 1088.4, between two samples, hence the tolerance of one sample.
    for (std::size_t i = 1; i < y.size(); ++i)
        if (std::fabs(y[i]) > std::fabs(y[peak]))
            peak = i;
    EXPECT_NEAR(static_cast<double>(peak), 1000.0 * 48000.0 / 44100.0, 1.0);
}

TEST(Resampler, OutputBeyondTheInputComesFromSilence)
{
    int const inLength = 2205; // 50 ms at 44.1 kHz
    auto const x = sine(inLength, 1000.0, 44100.0);
    int const converted = callerLength(inLength, 44100.0f, 48000.0f);
    // Asks for three times what the input can fill: 2401 samples are converted and 7203 requested,
    // so the check for silence starts at sample 4401.
    int const outLength = converted * 3;
    std::vector<float> y(static_cast<std::size_t>(outLength), 5.0f);
    ASSERT_TRUE(resampleToFloat(x.data(), inLength, y.data(), outLength, 44100.0f, 48000.0f));
    // Well after the converted input only the (decayed) filter ringing of its end remains.
    for (int i = converted + 2000; i < outLength; ++i)
        ASSERT_NEAR(y[static_cast<std::size_t>(i)], 0.0f, 1e-6f) << i;
    // The whole output was written.
    for (int i = 0; i < outLength; ++i)
        ASSERT_NE(y[static_cast<std::size_t>(i)], 5.0f) << i;
}

TEST(Resampler, RefusedAndEmptyCalls)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    std::vector<float> const x(100, 0.25f);
    struct Case
    {
        const char* what;
        float const* in;
        int inLength;
        int outLength;
        float from, to;
        bool accepted;
    };
    // The rows with lengths above maxLength point at much smaller buffers, so they must be refused
    // before any sample is touched. The ratio limit works both ways: 96000 to 300 is 1/320. An
    // output length of 0 is the one accepted row, and it too leaves the buffer as it was.
    Case const cases[] = {
        {"source rate 0", x.data(), 100, 50, 0.0f, 48000.0f, false},
        {"target rate 0", x.data(), 100, 50, 44100.0f, 0.0f, false},
        {"negative rate", x.data(), 100, 50, -44100.0f, 48000.0f, false},
        {"NaN rate", x.data(), 100, 50, nan, 48000.0f, false},
        {"infinite rate", x.data(), 100, 50, 44100.0f, inf, false},
        {"negative input length", x.data(), -1, 50, 44100.0f, 48000.0f, false},
        {"absurd output length", x.data(), 100, R8BrainResampler::maxLength + 1, 44100.0f, 48000.0f, false},
        {"absurd input length", x.data(), R8BrainResampler::maxLength + 1, 50, 44100.0f, 48000.0f, false},
        {"missing input", nullptr, 100, 50, 44100.0f, 48000.0f, false},
        {"negative output length", x.data(), 100, -5, 44100.0f, 48000.0f, false},
        {"rate ratio beyond 256", x.data(), 100, 50, 1.0f, 1.0e9f, false},
        {"rate ratio below 1/256", x.data(), 100, 50, 96000.0f, 300.0f, false},
        {"output length 0", x.data(), 100, 0, 44100.0f, 48000.0f, true},
    };
    for (auto const& c : cases)
    {
        std::vector<float> out(64, 3.0f);
        bool const ok = resampleToFloat(c.in, c.inLength, out.data(), c.outLength, c.from, c.to);
        EXPECT_EQ(ok, c.accepted) << c.what;
        for (float v : out)
            ASSERT_EQ(v, 3.0f) << c.what << ": nothing may be written";
    }
    std::vector<double> outD(8, 3.0);
    EXPECT_FALSE(resampleToDouble(x.data(), 100, outD.data(), 8, 44100.0f, nan));
    EXPECT_EQ(outD, std::vector<double>(8, 3.0));
    // A null output is refused when samples are requested.
    EXPECT_FALSE(resampleToFloat(x.data(), 100, nullptr, 8, 44100.0f, 48000.0f));
}

TEST(Resampler, EmptyInputGivesSilence)
{
    std::vector<float> out(50, 3.0f);
    // A null input is allowed here because its length is 0; with length 100 the same pointer is
    // refused above.
    ASSERT_TRUE(resampleToFloat(nullptr, 0, out.data(), 50, 44100.0f, 48000.0f));
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

//==================================================================================================
// Conversion in pieces

TEST(ResamplerPieces, MatchTheOneShotConversionForEveryChannel)
{
    int const inLength = 200000; // several pieces
    auto const left = sine(inLength, 1000.0, 44100.0);
    auto const right = sine(inLength, 3000.0, 44100.0, 0.25);
    // The extra 500 frames reach past the end of the input, so the pieces must also match the
    // one-shot result in the tail after it.
    int const outLength = callerLength(inLength, 44100.0f, 48000.0f) + 500;
    std::vector<float> oneShot(static_cast<std::size_t>(outLength));
    ASSERT_TRUE(resampleToFloat(left.data(), inLength, oneShot.data(), outLength, 44100.0f, 48000.0f));

    std::vector<float> pieceLeft(static_cast<std::size_t>(outLength), 7.0f), pieceRight(pieceLeft);
    // Each holds the end of the previous piece. Comparing them with the next position catches
    // gaps, overlaps and reordering.
    std::int64_t nextRead = 0, nextWrite = 0;
    bool inOrder = true;
    auto const read = [&](float* const* channels, int frames, std::int64_t at) {
        // The flag stays false after the first violation. It is checked after the conversion,
        // since the fatal gtest assertions need a function returning void and this callback
        // returns bool.
        inOrder = inOrder && at == nextRead && frames <= R8BrainResampler::pieceFrames;
        nextRead = at + frames;
        std::copy_n(left.data() + at, frames, channels[0]);
        std::copy_n(right.data() + at, frames, channels[1]);
        return true;
    };
    auto const write = [&](float const* const* channels, int frames, std::int64_t at) {
        inOrder = inOrder && at == nextWrite && frames <= R8BrainResampler::pieceFrames;
        nextWrite = at + frames;
        std::copy_n(channels[0], frames, pieceLeft.data() + at);
        std::copy_n(channels[1], frames, pieceRight.data() + at);
        return true;
    };
    ASSERT_TRUE(R8BrainResampler::resampleInPieces(2, inLength, outLength, 44100.0, 48000.0, read, write));
    EXPECT_TRUE(inOrder);
    // The final positions show that the input was read to its end, not beyond, and that all
    // requested frames were delivered.
    EXPECT_EQ(nextRead, inLength);
    EXPECT_EQ(nextWrite, outLength);
    float worst = 0.0f;
    for (int i = 0; i < outLength; ++i)
        worst =
            std::max(worst, std::fabs(pieceLeft[static_cast<std::size_t>(i)] - oneShot[static_cast<std::size_t>(i)]));
    EXPECT_LE(worst, 1e-6f);
    double amplitude = 0, phase = 0;
    // The right channel carries another frequency and amplitude, so swapped or mixed channels
    // would fail this fit. It skips 4800 frames, 100 ms at 48 kHz, at each end.
    fitSine(pieceRight, 3000.0, 48000.0, 4800, outLength - 4800, amplitude, phase);
    EXPECT_NEAR(amplitude, 0.25, 0.25 * 1e-3);
}

TEST(ResamplerPieces, ConvertAudioLongerThanTheOneShotLimit)
{
    // A sine longer than the one-shot limit, made and checked piece by piece: no buffer of either
    // length is ever held.
    std::int64_t const inLength = std::int64_t(R8BrainResampler::maxLength) + 12345;
    std::int64_t const outLength = (inLength + 1) / 2;
    double const f = 50.0;
    // Each sample is computed from its absolute position, so the reader needs no state between
    // pieces.
    auto const read = [&](float* const* channels, int frames, std::int64_t at) {
        for (int i = 0; i < frames; ++i)
            channels[0][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * f * double(at + i) / 8000.0));
        return true;
    };
    double worst = 0.0;
    std::int64_t written = 0;
    auto const write = [&](float const* const* channels, int frames, std::int64_t at) {
        for (int i = 0; i < frames; ++i)
        {
            std::int64_t const n = at + i;
            if (n < 2000 || n > outLength - 2000)
                continue; // the ends see the silence around the input
            // Output sample n lies at time n/4000, the time of input sample 2n, so the same sine
            // formula gives the expected value without storing the input.
            double const expected = 0.5 * std::sin(2.0 * M_PI * f * double(n) / 4000.0);
            worst = std::max(worst, std::fabs(double(channels[0][i]) - expected));
        }
        // Keeps the end of the latest piece; after the last one it must equal the requested
        // length.
        written = at + frames;
        return true;
    };
    ASSERT_TRUE(R8BrainResampler::resampleInPieces(1, inLength, outLength, 8000.0, 4000.0, read, write));
    EXPECT_EQ(written, outLength);
    EXPECT_LE(worst, 1e-4);
}

TEST(ResamplerPieces, RefusedCallsAndStopsReadNothingMore)
{
    int reads = 0, writes = 0;
    auto const read = [&](float* const* channels, int frames, std::int64_t) {
        ++reads;
        std::fill_n(channels[0], frames, 0.5f);
        // The counter has already been raised: the first call returns true (1 < 2), the second
        // false (2 < 2).
        return reads < 2;
    };
    auto const write = [&](float const* const*, int, std::int64_t) {
        ++writes;
        return true;
    };
    struct Case
    {
        char const* what;
        int channels;
        std::int64_t inLength, outLength;
        double from, to;
    };
    // Each row breaks one rule and is otherwise valid; the last has a ratio of 384.
    Case const cases[] = {
        {"no channel", 0, 100, 100, 44100.0, 48000.0},
        {"too many channels", 9, 100, 100, 44100.0, 48000.0},
        {"negative input", 1, -1, 100, 44100.0, 48000.0},
        {"negative output", 1, 100, -1, 44100.0, 48000.0},
        {"rate 0", 1, 100, 100, 0.0, 48000.0},
        {"NaN rate", 1, 100, 100, 44100.0, std::nan("")},
        {"ratio beyond 256", 1, 100, 100, 1000.0, 384000.0},
    };
    for (auto const& c : cases)
    {
        // Both callbacks capture the counters by reference, so they are cleared before every call.
        reads = writes = 0;
        EXPECT_FALSE(R8BrainResampler::resampleInPieces(c.channels, c.inLength, c.outLength, c.from, c.to, read, write))
            << c.what;
        EXPECT_EQ(reads + writes, 0) << c.what;
    }
    // A reader that stops ends the conversion with false.
    reads = writes = 0;
    // Four pieces of input leave more to read after the second call, so a count of exactly 2 shows
    // that the reader's false ended the reading.
    std::int64_t const long_ = 4 * std::int64_t(R8BrainResampler::pieceFrames);
    EXPECT_FALSE(R8BrainResampler::resampleInPieces(1, long_, long_, 44100.0, 48000.0, read, write));
    EXPECT_EQ(reads, 2);
}

} // namespace
