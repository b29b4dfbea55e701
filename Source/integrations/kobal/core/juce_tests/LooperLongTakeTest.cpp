// Under test: KobalAudioProcessor.

#include "LooperProjectFixture.h"

#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <array>

using namespace LooperTest;

namespace
{

/** A 100 Hz sine at 16 kHz in 16-bit steps: one period is 160 frames. */
struct SineTable
{
    SineTable()
    {
        for (size_t n = 0; n < values.size(); ++n)
            values[n] = static_cast<std::int16_t>(
                std::lround(16000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * double(n) / 160.0)));
    }
    std::int16_t at(std::int64_t n) const { return values[static_cast<size_t>(n % 160)]; }
    /** As the WAV reader gives it. */
    float sample(std::int64_t n) const { return float(at(n)) / 32768.0f; }
    /** The sine itself at frame n of the given rate. */
    static double ideal(double n, double rate)
    {
        return 16000.0 / 32768.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * n / rate);
    }
    std::array<std::int16_t, 160> values{};
};

} // namespace

// A take longer than the one-shot converter takes (2^24 frames) loads at another rate, saves and
// loads back at its own rate with every frame at its place and the recording itself kept.
TEST(LooperLongTakes, RoundTripAtAnotherRateKeepsEveryFrameCountAndPosition)
{
    ScratchFolder dir;
    juce::File const song = dir / "Long.kbp";
    juce::File const folder = dir / "Long_files";
    ASSERT_TRUE(folder.createDirectory());
    juce::File const wav = folder.getChildFile("audio_take_0_0.wav");
    std::int64_t const frames = (std::int64_t(1) << 24) + 1600;
    int const start = 16777218;
    SineTable const sine;
    ASSERT_TRUE(writeMono16(wav, frames, 16000, [&](std::int64_t n) { return sine.at(n); }));
    ASSERT_GT(frames, Tavrel::R8BrainResampler::maxLength);
    song.replaceWithText(juce::JSON::toString(
        projectJson(16000.0, {{{wav.getFullPathName(), start, start + frames - 1, 3200, -1600}}}, 32000, 63999)));
    juce::int64 const size = wav.getSize();
    juce::Time const modified = wav.getLastModificationTime();

    juce::StringArray shown;
    auto show = [&](juce::String const& title, juce::String const& text) { shown.add(title + "|" + text); };

    // At half the rate: half the frames, every index halved.
    KobalAudioProcessor half;
    half.showMessage = show;
    half.setSampleRate(8000.0f);
    ASSERT_TRUE(half.loadProject(song).wasOk());
    EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");
    ASSERT_EQ(half.tracks[0]->getAudioTakes().size(), 1);
    AudioTake const* take = half.tracks[0]->getAudioTakes()[0];
    EXPECT_EQ(take->getNumFrames(), frames / 2);
    EXPECT_EQ(take->startIndex, start / 2);
    EXPECT_EQ(std::int64_t(take->endIndex), start / 2 + frames / 2 - 1);
    EXPECT_EQ(take->startIndexOffset, 1600);
    EXPECT_EQ(take->endIndexOffset, -800);
    EXPECT_TRUE(AudioTrack::isPlayable(*take));
    EXPECT_EQ(half.loopStartIndex.load(), 16000);
    EXPECT_EQ(half.loopEndIndex.load(), 31999);
    for (std::int64_t n : {std::int64_t(4000), frames / 4, (std::int64_t(1) << 23) + 77, frames / 2 - 4000})
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(take->buffer->getSample(c, int(n)), SineTable::ideal(double(n), 8000.0), 2e-3) << n;

    // Saved at that rate: the recording's file is named again, untouched.
    ASSERT_TRUE(half.saveProject(song).wasOk());
    EXPECT_EQ(wav.getSize(), size);
    EXPECT_EQ(wav.getLastModificationTime(), modified);
    EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1);
    juce::var const saved = juce::JSON::parse(projectText(song));
    EXPECT_EQ(double(saved["project_sample_rate"]), 8000.0);
    EXPECT_EQ(saved["tracks"][0]["takes"][0]["file"].toString(), wav.getFullPathName());
    EXPECT_EQ(juce::int64(saved["tracks"][0]["takes"][0]["start_index"]), start / 2);

    // Back at the recording's rate: every frame, bit for bit, at its first place.
    {
        KobalAudioProcessor full;
        full.showMessage = show;
        full.setSampleRate(16000.0f);
        ASSERT_TRUE(full.loadProject(song).wasOk());
        EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");
        ASSERT_EQ(full.tracks[0]->getAudioTakes().size(), 1);
        AudioTake const* back = full.tracks[0]->getAudioTakes()[0];
        ASSERT_EQ(back->getNumFrames(), frames);
        EXPECT_EQ(back->startIndex, start);
        EXPECT_EQ(std::int64_t(back->endIndex), start + frames - 1);
        EXPECT_EQ(back->startIndexOffset, 3200);
        EXPECT_EQ(back->endIndexOffset, -1600);
        EXPECT_EQ(full.loopStartIndex.load(), 32000);
        EXPECT_EQ(full.loopEndIndex.load(), 63999);
        std::int64_t wrong = 0;
        for (int n = 0; n < back->getNumFrames(); ++n)
            wrong +=
                (back->buffer->getSample(0, n) != sine.sample(n) || back->buffer->getSample(1, n) != sine.sample(n))
                    ? 1
                    : 0;
        EXPECT_EQ(wrong, 0);
    }

    // A rate change converts the long take in memory, beyond the one-shot limit too.
    half.setSampleRate(16000.0f);
    EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");
    take = half.tracks[0]->getAudioTakes()[0];
    EXPECT_EQ(take->getNumFrames(), frames);
    EXPECT_EQ(take->startIndex, start);
    EXPECT_EQ(take->startIndexOffset, 3200);
    EXPECT_EQ(take->endIndexOffset, -1600);
    EXPECT_TRUE(AudioTrack::isPlayable(*take));
    for (std::int64_t n : {std::int64_t(8000), frames / 2, frames - 8000})
        EXPECT_NEAR(take->buffer->getSample(0, int(n)), SineTable::ideal(double(n), 16000.0), 2e-3) << n;
    // Still the same recording: saving names its file, which stays as it was.
    ASSERT_TRUE(half.saveProject(song).wasOk());
    EXPECT_EQ(wav.getSize(), size);
    EXPECT_EQ(wav.getLastModificationTime(), modified);
    EXPECT_EQ(juce::JSON::parse(projectText(song))["tracks"][0]["takes"][0]["file"].toString(), wav.getFullPathName());
}

// A header claiming more frames than the file holds never sizes the take.
TEST(LooperLongTakes, TakeAudioIsReadForWhatTheFileAndTheSpanHold)
{
    ScratchFolder dir;
    juce::File const song = dir / "Claims.kbp";
    juce::File const folder = dir / "Claims_files";
    ASSERT_TRUE(folder.createDirectory());
    juce::File const big = folder.getChildFile("big.wav"), small = folder.getChildFile("small.wav");
    ASSERT_TRUE(writeMono16(
        big, 1000, 8000, [](std::int64_t n) { return std::int16_t(n); }, 50000000));
    ASSERT_TRUE(writeMono16(small, 5000, 8000, [](std::int64_t n) { return std::int16_t(n); }));
    song.replaceWithText(juce::JSON::toString(
        projectJson(8000.0, {{{big.getFullPathName(), 10, 10 + 49999999}}, {{small.getFullPathName(), 0, 99}}})));

    KobalAudioProcessor engine;
    engine.setSampleRate(8000.0f);
    juce::StringArray shown;
    engine.showMessage = [&](juce::String const& title, juce::String const& text) { shown.add(title + "|" + text); };
    ASSERT_TRUE(engine.loadProject(song).wasOk());
    EXPECT_TRUE(shown.isEmpty()) << shown.joinIntoString("\n");
    ASSERT_EQ(engine.tracks[0]->getAudioTakes().size(), 1);
    AudioTake const* claimed = engine.tracks[0]->getAudioTakes()[0];
    EXPECT_EQ(claimed->getNumFrames(), 1000);
    EXPECT_EQ(claimed->endIndex, 1009);
    EXPECT_EQ(claimed->buffer->getSample(1, 999), 999.0f / 32768.0f);
    ASSERT_EQ(engine.tracks[1]->getAudioTakes().size(), 1);
    AudioTake const* cut = engine.tracks[1]->getAudioTakes()[0];
    EXPECT_EQ(cut->getNumFrames(), 100);
    EXPECT_EQ(cut->buffer->getSample(0, 99), 99.0f / 32768.0f);
}
