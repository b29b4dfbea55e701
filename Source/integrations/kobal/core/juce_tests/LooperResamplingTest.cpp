// Under test: KobalAudioProcessor.

#include "LooperFixture.h"

#include <cmath>
#include <cstdint>
#include <limits>

using namespace LooperTest;

namespace
{

/** Amplitude and phase of the component at frequency f (Hz) in x, by least squares over frames
    [from, to) at the rate fs. */
void fitSine(std::vector<float> const& x, double fs, double f, int from, int to, double& amplitude, double& phase)
{
    // The signal is modelled as a·cos(w) + b·sin(w). These are the sums of the normal equations:
    // cc, ss and cs form the symmetric 2x2 matrix, xc and xs the right-hand side.
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (int n = from; n < to; ++n)
    {
        // The angle counts from frame 0 and not from the start of the fitted range, so the phase
        // refers to the start of the signal.
        double const w = 2.0 * juce::MathConstants<double>::pi * f * n / fs;
        double const c = std::cos(w), s = std::sin(w);
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[size_t(n)] * c;
        xs += x[size_t(n)] * s;
    }
    // The determinant must not be zero. It is zero when f is 0, because every sine term vanishes
    // then.
    double const det = cc * ss - cs * cs;
    double const a = (xc * ss - xs * cs) / det;
    double const b = (xs * cc - xc * cs) / det;
    amplitude = std::sqrt(a * a + b * b);
    // A·cos(w + p) expands to A·cos(p)·cos(w) - A·sin(p)·sin(w), so a is A·cos(p) and b is
    // -A·sin(p), hence the minus sign.
    phase = std::atan2(-b, a);
}

} // namespace

TEST(LooperResampling, LengthsRoundUp)
{
    struct Case
    {
        int length;
        double from, to;
        int expected;
    };
    // The length is length · to / from, rounded up: 4411 frames give 4801.1 and so 4802, one frame
    // gives 2.18 and so 3, and 100 frames down to 44100 Hz give 45.9 and so 46. Whole results such
    // as 44100 stay as they are.
    Case const cases[] = {{4411, 44100, 48000, 4802},   {1, 44100, 96000, 3},       {44100, 44100, 48000, 48000},
                          {48000, 48000, 44100, 44100}, {4411, 44100, 88200, 8822}, {100, 96000, 44100, 46},
                          {0, 44100, 48000, 0}};
    for (auto const& c : cases)
        EXPECT_EQ(KobalAudioProcessor::resampledLength(c.length, c.from, c.to), c.expected) << c.length << " " << c.to;
}

TEST(LooperResampling, BufferConversionChangesTheLength)
{
    juce::AudioBuffer<float> buffer(2, 1);
    buffer.setSample(0, 0, 1.0f);
    buffer.setSample(1, 0, -1.0f);
    ASSERT_TRUE(KobalAudioProcessor::resample(buffer, 44100.0, 96000.0));
    EXPECT_EQ(buffer.getNumSamples(), 3);
    EXPECT_EQ(buffer.getNumChannels(), 2);

    juce::AudioBuffer<float> same(2, 100);
    // A new JUCE buffer holds undefined samples until it is cleared.
    same.clear();
    same.setSample(0, 7, 0.5f);
    ASSERT_TRUE(KobalAudioProcessor::resample(same, 48000.0, 48000.0));
    EXPECT_EQ(same.getNumSamples(), 100);
    EXPECT_EQ(same.getSample(0, 7), 0.5f);

    // Rates that make no sense leave the buffer as it was.
    EXPECT_FALSE(KobalAudioProcessor::resample(same, 0.0, 48000.0));
    EXPECT_FALSE(KobalAudioProcessor::resample(same, 48000.0, -1.0));
    EXPECT_EQ(same.getNumSamples(), 100);
}

TEST(LooperResampling, TakeIndicesFollowTheRateAndComeBack)
{
    auto take = AudioTake::make(0, rampAudio(44100, 0.0f), 44100);
    // The address is kept to show that equal rates leave the very same buffer in place, not an
    // equal copy.
    auto* original = take->buffer.get();
    ASSERT_TRUE(KobalAudioProcessor::resample(take.get(), 44100.0, 44100.0, true));
    EXPECT_EQ(take->buffer.get(), original);
    EXPECT_EQ(take->startIndex, 44100);
    EXPECT_EQ(take->endIndex, 88199);

    // With rescale the start moves with the rate, 44100 to 48000, and the inclusive end follows
    // from the new length: 48000 + 48000 - 1 = 95999.
    ASSERT_TRUE(KobalAudioProcessor::resample(take.get(), 44100.0, 48000.0, true));
    EXPECT_EQ(take->getNumFrames(), 48000);
    EXPECT_EQ(take->startIndex, 48000);
    EXPECT_EQ(take->endIndex, 95999);
    ASSERT_TRUE(KobalAudioProcessor::resample(take.get(), 48000.0, 44100.0, true));
    EXPECT_EQ(take->getNumFrames(), 44100);
    EXPECT_EQ(take->startIndex, 44100);
    EXPECT_EQ(take->endIndex, 88199);

    // Without rescale the start stays and the end follows the audio.
    ASSERT_TRUE(KobalAudioProcessor::resample(take.get(), 44100.0, 48000.0, false));
    EXPECT_EQ(take->startIndex, 44100);
    EXPECT_EQ(take->endIndex, 44100 + 48000 - 1);
}

TEST(LooperResampling, TrimsScaleWhileTheSpanStaysNonEmpty)
{
    auto take = AudioTake::make(0, rampAudio(1000, 0.0f), 0);
    take->startIndexOffset = 100;
    take->endIndexOffset = -100;
    // The file and the imported flag are set so that the checks below can show they survive the
    // conversion.
    take->file = juce::File("/tmp/take.wav");
    take->imported = true;
    ASSERT_TRUE(KobalAudioProcessor::resample(take.get(), 44100.0, 88200.0, true));
    EXPECT_EQ(take->startIndexOffset, 200);
    EXPECT_EQ(take->endIndexOffset, -200);
    EXPECT_EQ(take->getNumFrames(), 2000);
    EXPECT_EQ(take->file, juce::File("/tmp/take.wav"));
    EXPECT_TRUE(take->imported);

    // Trims that would empty the span keep their old values.
    auto narrow = AudioTake::make(0, rampAudio(10, 0.0f), 0);
    narrow->startIndexOffset = 4;
    narrow->endIndexOffset = -4;
    ASSERT_TRUE(KobalAudioProcessor::resample(narrow.get(), 44100.0, 4410.0, true));
    EXPECT_EQ(narrow->getNumFrames(), 1);
    EXPECT_EQ(narrow->startIndexOffset, 4);
    EXPECT_EQ(narrow->endIndexOffset, -4);
}

TEST(LooperResampling, PassBandIsFlatAndAligned)
{
    double const from = 44100.0, to = 48000.0;
    int const frames = 44100;
    // Up to 0.9 of the lower rate's Nyquist frequency.
    for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 19845.0})
    {
        SCOPED_TRACE(f);
        juce::AudioBuffer<float> buffer(2, frames);
        for (int n = 0; n < frames; ++n)
        {
            float const v = float(0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * f * n / from));
            buffer.setSample(0, n, v);
            // The second channel is the first one negated, so mixed-up or differently filtered
            // channels would break the symmetry checked at the end.
            buffer.setSample(1, n, -v);
        }
        ASSERT_TRUE(KobalAudioProcessor::resample(buffer, from, to));
        ASSERT_EQ(buffer.getNumSamples(), 48000);
        std::vector<float> left(buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
        double amplitude = 0, phase = 0;
        // The fit skips 4800 frames, a tenth of a second, at each end, where the filter reaches
        // past the audio and the sine is not steady.
        fitSine(left, to, f, 4800, 43200, amplitude, phase); // away from the ends
        double const db = 20.0 * std::log10(amplitude / 0.5);
        // 0.01 dB is a deviation of about 0.1 percent in amplitude.
        EXPECT_LE(std::abs(db), 0.01);
        // No filter delay: the cosine keeps phase 0 (one sample at 48 kHz is 2π f / 48000).
        EXPECT_LE(std::abs(phase), 0.01 * 2.0 * juce::MathConstants<double>::pi * f / to);
        EXPECT_NEAR(buffer.getSample(1, 24000), -buffer.getSample(0, 24000), 1e-6f);
    }
}

TEST(LooperResampling, EngineRateChangeConvertsEveryTakeAndItPlays)
{
    KobalAudioProcessor engine;
    AudioTake* take = rampTake(*engine.tracks[1], 44100, 44100, 0.0f);
    // Copied before the rate change, to show that converting the engine's take does not reach the
    // audio of another take object.
    AudioTake copy(*take);
    take->startIndexOffset = 100;
    engine.tracks[1]->publishAudioTakes();
    engine.setSampleRate(48000.0f);
    EXPECT_EQ(take->startIndex, 48000);
    EXPECT_EQ(take->getNumFrames(), 48000);
    // The trim is rounded down: 100 · 48000 / 44100 is 108.8.
    EXPECT_EQ(take->startIndexOffset, 108);
    EXPECT_EQ(copy.getNumFrames(), 44100); // the copy's audio is its own
    EXPECT_EQ(engine.primaryClickBuffer.getNumSamples(), 4802);
    EXPECT_EQ(engine.metronomeBarBuffer->getNumSamples(), 96000);
    // The converted take plays at its new place: a ramp stays a ramp.
    EXPECT_EQ(engine.tracks[1]->processAudio(0.0f, 48000 + 107, 0), 0.0f);
    // Each frame of the ramp held its own index, so frame 24000 at 48000 Hz must read 24000 ·
    // 44100 / 48000 = 22050.
    EXPECT_NEAR(engine.tracks[1]->processAudio(0.0f, 48000 + 24000, 0), 22050.0f, 1.0f);
}

TEST(LooperResampling, IndicesScaleExactlyBeyondSinglePrecision)
{
    struct Case
    {
        std::int64_t index;
        double from, to;
        bool up;
        std::int64_t expected;
    };
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The expected values use
    // integer arithmetic: plain division rounds down, and adding the divisor less one first rounds
    // up. Rounding down means towards minus infinity, so -7 halved gives -4 where C++ integer
    // division would give -3.
    Case const cases[] = {
        {16777217, 44100, 44100, false, 16777217},
        {16777217, 48000, 48000, true, 16777217},
        {16777217, 44100, 48000, false, 16777217LL * 48000 / 44100},
        {16777217, 44100, 48000, true, (16777217LL * 48000 + 44099) / 44100},
        {48000, 48000, 44100, false, 44100}, // whole quotients stay whole
        {96000, 48000, 44100, true, 88200},
        {2147483647, 96000, 44100, false, 2147483647LL * 44100 / 96000},
        {2147483647, 8000, 96000, false, 2147483647LL * 12},
        {-7, 2, 1, false, -4},
    };
    for (auto const& c : cases)
        EXPECT_EQ(KobalAudioProcessor::scaleIndex(c.index, c.from, c.to, c.up), c.expected)
            << c.index << " " << c.from << " " << c.to;
    EXPECT_EQ(KobalAudioProcessor::resampledLength(16777217, 44100, 44100), 16777217);
    // A length that does not fit an int comes back as 0, so callers have to tell that apart from
    // an empty take; the 64-bit variant below returns the full value.
    EXPECT_EQ(KobalAudioProcessor::resampledLength(std::numeric_limits<int>::max(), 44100, 48000), 0); // beyond a take
    EXPECT_EQ(KobalAudioProcessor::resampledLength64(std::numeric_limits<int>::max(), 8000, 16000),
              2 * std::int64_t(std::numeric_limits<int>::max()));
}

TEST(LooperResampling, TakesLongerThanTheOneShotLimitConvert)
{
    // This is 16777219 frames, just above 2^24 and odd, so halving the rate also exercises the
    // rounding.
    int const frames = (1 << 24) + 3;
    auto audio = std::make_shared<juce::AudioBuffer<float>>(2, frames);
    audio->clear();
    audio->setSample(0, frames - 10, 1.0f);
    auto take = AudioTake::make(0, std::move(audio), 17);
    // The start is rounded down, 17 / 2 to 8, while the length is rounded up, 16777219 / 2 to
    // 8388610.
    ASSERT_TRUE(KobalAudioProcessor::resample(take.get(), 8000.0, 4000.0, true));
    EXPECT_EQ(take->getNumFrames(), (frames + 1) / 2);
    EXPECT_EQ(take->startIndex, 8);
    EXPECT_EQ(take->endIndex, 8 + (frames + 1) / 2 - 1);
    // The click near the end is still there, at its time.
    int peak = 0;
    for (int i = 0; i < take->getNumFrames(); ++i)
        if (std::abs(take->buffer->getSample(0, i)) > std::abs(take->buffer->getSample(0, peak)))
            peak = i;
    // The click's exact place is 8388604.5, between two frames, so the loudest one may be either
    // neighbour.
    EXPECT_NEAR(peak, (frames - 10) / 2, 1);
}
