// The metronome and its sample players: the built-in click images, where the clicks start and
// which are accents, the beat length for tempo, rate and signature, the signature texts that are
// accepted, the click length after resampling, the level, hostile tempos, long blocks, and
// processing without allocation.

#include "models/utilities/Metronome.h"
#include "models/utilities/MetronomeAudioData.h"
#include "tavrel_audio/audiofile/AudioFile.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tavrel;

namespace
{

using Mode = AudioProcessor::ProcessingMode;

// Turns a built-in click image into the reference samples that rendered clicks are compared with,
// one by one. The result is empty when GetSafePt gives null. The const_cast is there because
// LoadFromMemory takes a non-const pointer.
std::vector<double> decode(unsigned char const* image)
{
    AudioFile file;
    EXPECT_EQ(file.LoadFromMemory(const_cast<unsigned char*>(image), MetronomeAudioData::wavSize, 0, 0, false), 0);
    std::vector<double> x;
    if (float const* s = file.GetSafePt(0, false))
        x.assign(s, s + file.GetSize());
    return x;
}

// The clicks of a fresh player at `rate`, played until `length` samples.
std::vector<double> playerOutput(unsigned char const* image, float rate, int length)
{
    // The player starts at 44100 Hz and is moved to `rate` only after loading, the same order in
    // which the metronomes below change their rate, so its output can serve as the reference for
    // resampled clicks.
    AudioPlayerMono<double> player(44100.0f, false);
    EXPECT_TRUE(player.setAudioFileFromMemory(image, MetronomeAudioData::wavSize, true, true).wasOk());
    player.setSampleRate(rate);
    player.resetMemory();
    // Filled with 7.0 so that a sample the player leaves unwritten shows up as a mismatch and
    // cannot pass for silence.
    std::vector<double> out(size_t(length), 7.0);
    player.getAndAdvance(out.data(), length);
    return out;
}

// Renders n samples of clicks over silence in blocks of `block`, through the stereo layout; checks
// that both channels carry the same click.
std::vector<double> render(Metronome& m, int n, int block)
{
    // The metronome keeps its count between calls, so two renders in a row form one continuous
    // signal. Several tests append the second result to the first and give click positions from
    // the start of the first.
    std::vector<double> out(static_cast<size_t>(n));
    auto const size = static_cast<size_t>(block);
    std::vector<double> inL(size), inR(size), outL(size), outR(size);
    for (int offset = 0; offset < n; offset += block)
    {
        // The last block may be shorter: n = 30000 with block = 512 gives 58 full blocks (29696
        // samples) and one of 304.
        int const len = std::min(block, n - offset);
        std::fill(inL.begin(), inL.end(), 0.0);
        std::fill(inR.begin(), inR.end(), 0.0);
        m.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), len);
        for (int i = 0; i < len; ++i)
        {
            EXPECT_EQ(outL[size_t(i)], outR[size_t(i)]);
            out[size_t(offset + i)] = outL[size_t(i)];
        }
    }
    return out;
}

// Takes the half-open range [from, to). `to` must be greater than `from`, because the sum is
// divided by their difference.
double rms(std::vector<double> const& x, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += x[size_t(i)] * x[size_t(i)];
    return std::sqrt(s / (to - from));
}

// Counts sign changes between neighbours within [from, to). Zero counts as not negative, so -1, 0,
// 1 is one crossing and 1, 0, 1 is none.
int zeroCrossings(std::vector<double> const& x, int from, int to)
{
    int count = 0;
    for (int i = from + 1; i < to; ++i)
        count += (x[size_t(i - 1)] < 0.0) != (x[size_t(i)] < 0.0);
    return count;
}

// Checks that out holds exactly the given clicks at the given positions and silence elsewhere.
void expectClicksAt(std::vector<double> const& out, std::vector<int> const& positions, std::vector<bool> const& accents,
                    std::vector<double> const& accent, std::vector<double> const& beat, double gain = 1.0)
{
    // Marks each sample that belongs to an expected click. Whatever stays unmarked must be exactly
    // zero, which is how a click too many or a tail too long is found.
    std::vector<bool> covered(out.size(), false);
    for (size_t k = 0; k < positions.size(); ++k)
    {
        std::vector<double> const& click = accents[k] ? accent : beat;
        // A click is compared only up to the next start or the end of the output. With 22050 * 9 +
        // 100 samples, the click at 198450 is checked over its first 100 samples only.
        int const next = k + 1 < positions.size() ? positions[k + 1] : int(out.size());
        int const length = std::min(int(click.size()), next - positions[k]);
        // Differences are counted and reported once per click, so a shifted click gives one
        // message with its position and not thousands.
        int mismatches = 0;
        for (int j = 0; j < length && positions[k] + j < int(out.size()); ++j)
        {
            // The comparison is exact, without tolerance. A caller with a level must pass the very
            // gain the metronome uses, not a value computed separately.
            mismatches += out[size_t(positions[k] + j)] != click[size_t(j)] * gain;
            covered[size_t(positions[k] + j)] = true;
        }
        EXPECT_EQ(mismatches, 0) << "click " << k << " at " << positions[k] << (accents[k] ? " (accent)" : "");
    }
    int stray = 0;
    for (size_t i = 0; i < out.size(); ++i)
        stray += !covered[i] && out[i] != 0.0;
    EXPECT_EQ(stray, 0);
}

} // namespace

TEST(MetronomeAudioData, ClickImagesAreShortDecayingMonoWavs)
{
    for (unsigned char const* image :
         {MetronomeAudioData::metronomeprimary_wav, MetronomeAudioData::metronomesecondary_wav})
    {
        // The fixed header: RIFF 8858, WAVE, 16-byte PCM mono 44100 Hz 16-bit, data 8822.
        unsigned char const header[44] = {'R', 'I', 'F',  'F',  0x9A, 0x22, 0,    0,    'W',  'A', 'V',
                                          'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                          1,   0,   0x44, 0xAC, 0,    0,    0x88, 0x58, 1,    0,   2,
                                          0,   16,  0,    'd',  'a',  't',  'a',  0x76, 0x22, 0,   0};
        EXPECT_EQ(std::memcmp(image, header, 44), 0);
        AudioFile file;
        // ASSERT and not EXPECT, since the size, rate and channel checks below mean nothing for a
        // file that did not load.
        ASSERT_EQ(file.LoadFromMemory(const_cast<unsigned char*>(image), MetronomeAudioData::wavSize, 0, 0, false), 0);
        // The 8822 data bytes hold 4411 samples of two bytes, about 100 ms at 44100 Hz. The click
        // lengths expected in the other tests rest on this number.
        EXPECT_EQ(file.GetSize(), 4411u);
        EXPECT_EQ(file.GetRate(), 44100u);
        EXPECT_EQ(file.GetChannels(), 1u);
    }
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    for (std::vector<double> const* click : {&accent, &beat})
    {
        std::vector<double> const& x = *click;
        // Finds the index of the largest magnitude. The strict comparison keeps the earliest one
        // when several are equal.
        size_t peakAt = 0;
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > std::fabs(x[peakAt]))
                peakAt = i;
        EXPECT_LT(peakAt, 44u * 3);                           // peak within the first 3 ms
        EXPECT_GT(std::fabs(x[peakAt]), 0.85);                // close to full scale
        // Compares the level from 50 ms to the end with that of the first 10 ms; it must have
        // dropped by more than a factor of 100, or 40 dB.
        EXPECT_LT(rms(x, 2205, 4411), 0.01 * rms(x, 0, 441)); // decayed by the second half
        EXPECT_EQ(x.back(), 0.0);                             // ends in silence
    }
    // The beat click keeps a longer body through the second 10 ms; the accent is higher.
    EXPECT_GT(rms(beat, 441, 882), 4.0 * rms(accent, 441, 882));
    // Over the first 10 ms the number of sign changes stands in for pitch: the accent must have
    // more than 1.4 times as many as the beat click.
    EXPECT_GT(zeroCrossings(accent, 0, 441), 1.4 * zeroCrossings(beat, 0, 441));
}

TEST(Metronome, ClickStartsAndAccentsAt120BpmInFourFour)
{
    // Nothing is set here, so these are the defaults: 120 BPM in 4/4, which gives 44100 * 60 / 120
    // = 22050 samples a beat.
    Metronome m("Metronome", 44100.0f);
    EXPECT_EQ(m.getBeatLength(), 22050);
    EXPECT_EQ(m.getBeatsPerBar(), 4);
    EXPECT_EQ(m.getBeatUnit(), 4);
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    // The sizes put the clicks in different places within a block: 512 and 1000 do not divide
    // 22050, so starts fall inside blocks; 22050 puts each start on the first sample of a block;
    // 30000 can hold two starts and 65536 three.
    for (int block : {512, 1000, 22050, 30000, 1 << 16})
    {
        SCOPED_TRACE(testing::Message() << "block " << block);
        Metronome metronome("Metronome", 44100.0f);
        metronome.setBlockSize(block);
        // Nine beats and 100 samples, so the tenth click has just begun. The accents fall on beats
        // 0, 4 and 8, which shows the bar wrapping twice.
        std::vector<double> const out = render(metronome, 22050 * 9 + 100, block);
        std::vector<int> positions;
        std::vector<bool> accents;
        for (int k = 0; k < 10; ++k)
        {
            positions.push_back(22050 * k);
            accents.push_back(k % 4 == 0);
        }
        expectClicksAt(out, positions, accents, accent, beat);
    }
}

TEST(Metronome, BeatLengthForTempoRateAndSignature)
{
    struct Case
    {
        float rate;
        double bpm;
        char const* signature;
        int length;
        // What is left of the beat length after the whole samples: 96000 * 60 / 77 is 74805.1948,
        // so 74805 and 0.1948.
        double fraction;
    };
    // The tempo counts quarter notes, and the lower number of the signature sets the length of a
    // beat. At 120 BPM and 44100 Hz a quarter is 22050 samples, an eighth (7/8) is 11025 and a
    // half (3/2) is 44100. The upper number has no influence on the length.
    Case const cases[] = {
        {44100.0f, 120.0, "4/4", 22050, 0.0}, {44100.0f, 100.0, "4/4", 26460, 0.0},
        {44100.0f, 135.0, "4/4", 19600, 0.0}, {48000.0f, 90.0, "4/4", 32000, 0.0},
        {44100.0f, 120.0, "7/8", 11025, 0.0}, {44100.0f, 120.0, "3/2", 44100, 0.0},
        {44101.0f, 120.0, "4/4", 22050, 0.5}, {96000.0f, 77.0, "4/4", 74805, 0.1948},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.bpm << " BPM, " << c.signature);
        Metronome m("Metronome", 44100.0f);
        m.setSampleRate(c.rate);
        // The signature goes in before the tempo, so the tempo change has to work out the beat
        // with the beat unit already in force and not fall back to quarters.
        EXPECT_TRUE(m.setMetadataValue(Metronome::Metadata::Signature, Variant(c.signature)).wasOk());
        EXPECT_TRUE(m.setMetadataValue(Metronome::Metadata::Bpm, Variant(c.bpm)).wasOk());
        EXPECT_EQ(m.getBeatLength(), c.length);
        EXPECT_NEAR(m.getBeatLengthFraction(), c.fraction, 1e-4);
    }
    // The framework's tempo reaches the metronome too, and an integer tempo is a tempo.
    Metronome m("Metronome", 44100.0f);
    m.setBpm(60.0f);
    EXPECT_EQ(m.getBeatLength(), 44100);
    m.setMetadataValue(Metronome::Metadata::Bpm, Variant(90));
    EXPECT_EQ(m.getBeatLength(), 29400);
}

TEST(Metronome, FractionalBeatsAlternateAndKeepTheirAverage)
{
    // 44101 Hz at 120 BPM: 22050.5 samples a beat, so the clicks come 22050 and 22051 apart.
    float const rate = 44101.0f;
    Metronome m("Metronome", 44100.0f);
    m.setSampleRate(rate);
    m.setBlockSize(700);
    // 4500 samples are more than the resampled click of about 4412, so the reference holds the
    // whole click and some silence after it, which the comparison then covers as well.
    std::vector<double> const accent = playerOutput(MetronomeAudioData::metronomeprimary_wav, rate, 4500);
    std::vector<double> const beat = playerOutput(MetronomeAudioData::metronomesecondary_wav, rate, 4500);
    std::vector<int> positions;
    std::vector<bool> accents;
    int position = 0;
    for (int k = 0; k < 9; ++k)
    {
        positions.push_back(position);
        accents.push_back(k % 4 == 0);
        // The half sample left by one beat is carried into the next, which makes every second beat
        // one sample longer. The starts are 0, 22050, 44101, 66151, 88202 and so on; dropping the
        // fraction would put the fifth at 88200.
        position += k % 2 == 0 ? 22050 : 22051;
    }
    // The 5000 samples after the last start leave room for the whole last click and the silence
    // behind it.
    expectClicksAt(render(m, positions.back() + 5000, 700), positions, accents, accent, beat);
}

TEST(Metronome, SignatureTexts)
{
    struct Case
    {
        char const* text;
        bool accepted;
        int beatsPerBar;
        int beatUnit;
    };
    // Spaces around the numbers are ignored, and numbers out of range are clamped to 1..64 and
    // still accepted: 0/4 becomes 1/4, 100/4 becomes 64/4 and 5/128 becomes 5/64. Text that is not
    // exactly two whole numbers around one slash is refused.
    Case const cases[] = {
        {"7/8", true, 7, 8},    {"3 / 4", true, 3, 4},  {" 6/8 ", true, 6, 8}, {"0/4", true, 1, 4},
        {"100/4", true, 64, 4}, {"5/128", true, 5, 64}, {"-3/4", true, 1, 4},  {"3/4/4", false, 0, 0},
        {"3", false, 0, 0},     {"a/4", false, 0, 0},   {"/4", false, 0, 0},   {"4/", false, 0, 0},
        {"", false, 0, 0},      {"3//4", false, 0, 0},  {"3/4x", false, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
        Metronome m("Metronome", 44100.0f);
        // Starts from 2/2, which differs from the 4/4 default and from each accepted case, so a
        // refused text can be seen to leave the signature as it was, neither half changed nor
        // reset to the default.
        m.setMetadataValue(Metronome::Metadata::Signature, Variant("2/2"));
        Result const r = m.setMetadataValue(Metronome::Metadata::Signature, Variant(c.text));
        EXPECT_EQ(r.wasOk(), c.accepted);
        EXPECT_STREQ(r.message.getCharPointer(), c.accepted ? "OK" : "KO");
        EXPECT_EQ(m.getBeatsPerBar(), c.accepted ? c.beatsPerBar : 2);
        EXPECT_EQ(m.getBeatUnit(), c.accepted ? c.beatUnit : 2);
        if (c.accepted)
        {
            // The default tempo of 120 BPM is still in force. The cast drops the fraction: a unit
            // of 8 gives 11025, and a unit of 64 gives 1378.125, so 1378.
            EXPECT_EQ(m.getBeatLength(), int(44100.0 * 60.0 / (c.beatUnit * 120.0 * 0.25)));
        }
    }
    Metronome m("Metronome", 44100.0f);
    // A signature has to be text; a number is refused, even a whole one.
    EXPECT_FALSE(m.setMetadataValue(Metronome::Metadata::Signature, Variant(4.0)).wasOk());
    EXPECT_TRUE(m.setMetadataValue(Metronome::Metadata::Signature, Variant("6/8")).wasOk());
    EXPECT_STREQ(m.getSignatureAsString("/").getCharPointer(), "6/8");
    EXPECT_STREQ(m.getSignatureAsString(" over ").getCharPointer(), "6 over 8");
    // Other keys are not checked.
    EXPECT_TRUE(m.setMetadataValue(Metronome::Metadata::Bpm, Variant("fast")).wasOk());
    // The tempo text "fast" is answered with OK but has no effect: 11025 is still the eighth note
    // of 6/8 at 120 BPM.
    EXPECT_EQ(m.getBeatLength(), 11025);
}

TEST(Metronome, SignatureChangeKeepsTheCountdownAndTempoChangeRestartsTheBar)
{
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    {
        // 3/4 from the middle of the second beat: the countdown runs on (the beat unit is still a
        // quarter), the bar now has three beats, so the next accent comes at 66150.
        Metronome m("Metronome", 44100.0f);
        m.setBlockSize(512);
        // 30000 samples end 7950 into the second beat, with 14100 left until the next click.
        std::vector<double> out = render(m, 30000, 512);
        m.setMetadataValue(Metronome::Metadata::Signature, Variant("3/4"));
        // Makes 88300 samples in all, so the click at 88200 shows its first 100 samples. In 4/4
        // that click would have been the accent; in 3/4 it is the second beat of the second bar.
        std::vector<double> const rest = render(m, 22050 * 4 - 30000 + 100, 512);
        out.insert(out.end(), rest.begin(), rest.end());
        expectClicksAt(out, {0, 22050, 44100, 66150, 88200}, {true, false, false, true, false}, accent, beat);
    }
    {
        // 4/4 to 4/8 at 30000: the countdown (14100 left) is longer than the new beat (11025):
        // it is cut to the new beat length, then the clicks follow every 11025 samples.
        Metronome m("Metronome", 44100.0f);
        m.setBlockSize(4096);
        std::vector<double> out = render(m, 30000, 4096);
        m.setMetadataValue(Metronome::Metadata::Signature, Variant("4/8"));
        // Blocks of 40000 are far longer than the announced 4096, so the shortened countdown also
        // has to come out right when one call covers several beats.
        std::vector<double> const rest = render(m, 60000, 40000);
        out.insert(out.end(), rest.begin(), rest.end());
        // The cut countdown puts the next click at 30000 + 11025 = 41025. The beat count goes on
        // through the change, so 41025 and 52050 are the third and fourth beats and the accent
        // falls on 63075.
        expectClicksAt(out, {0, 22050, 41025, 52050, 63075, 74100, 85125},
                       {true, false, false, false, true, false, false}, accent, beat);
    }
    {
        // A tempo change restarts the bar with the accent on the next sample.
        Metronome m("Metronome", 44100.0f);
        m.setBlockSize(512);
        std::vector<double> out = render(m, 30000, 512);
        m.setMetadataValue(Metronome::Metadata::Bpm, Variant(120.0)); // unchanged tempo restarts too
        std::vector<double> const rest = render(m, 30000, 512);
        out.insert(out.end(), rest.begin(), rest.end());
        // The click from 22050 is over at 26461, well before the restart. The accent comes at
        // 30000, the first sample after the change, and the next beat a full 22050 samples later.
        expectClicksAt(out, {0, 22050, 30000, 52050}, {true, false, true, false}, accent, beat);
    }
}

TEST(Metronome, ClicksAreResampledForTheRate)
{
    // 4411 samples at 44100 Hz play as 4802 at 48000 Hz, then silence.
    Metronome m("Metronome", 44100.0f);
    m.setSampleRate(48000.0f);
    // 90 BPM at 48000 Hz makes a beat of exactly 32000 samples, so no fraction shifts the starts
    // checked below.
    m.setMetadataValue(Metronome::Metadata::Bpm, Variant(90.0));
    m.setBlockSize(480);
    std::vector<double> const out = render(m, 64000 + 4802, 480); // both players take the new clicks
    for (AudioPlayerMono<double> const* player : {&m.getAccentPlayer(), &m.getBeatPlayer()})
    {
        SamplePlayer<double> const& p = player->getReadingPlayer();
        // 4411 * 48000 / 44100 is 4801.09, rounded up to 4802. `end` is the index of the last
        // sample and not one past it, hence 4801.
        EXPECT_EQ(p.getSize(), 4802);
        EXPECT_EQ(p.start, 0);
        EXPECT_EQ(p.end, 4801);
        EXPECT_EQ(player->getLength().count, 4802);
        EXPECT_EQ(player->getLength().rate, 48000.0f);
    }
    // Looks for the last sample that is not zero within the first beat. It must lie past 4000, so
    // the click was not cut short, and below 4802, so nothing sounds after it.
    int lastSound = 0;
    for (int i = 0; i < 32000; ++i)
        if (out[size_t(i)] != 0.0)
            lastSound = i;
    EXPECT_GT(lastSound, 4000);
    EXPECT_LT(lastSound, 4802);
    std::vector<double> const accent = playerOutput(MetronomeAudioData::metronomeprimary_wav, 48000.0f, 4802);
    std::vector<double> const beat = playerOutput(MetronomeAudioData::metronomesecondary_wav, 48000.0f, 4802);
    expectClicksAt(out, {0, 32000, 64000}, {true, false, false}, accent, beat);
    // The resampled click keeps its shape and level.
    std::vector<double> const original = decode(MetronomeAudioData::metronomeprimary_wav);
    double peak = 0.0, originalPeak = 0.0;
    for (double v : accent)
        peak = std::max(peak, std::fabs(v));
    for (double v : original)
        originalPeak = std::max(originalPeak, std::fabs(v));
    // Resampling moves the sample points, so the highest one need not fall on the very top of the
    // peak; the level is therefore compared with a tolerance.
    EXPECT_NEAR(peak, originalPeak, 0.05);

    // Back to 44100 Hz: the original samples again (the length, rounded up at each change, may
    // keep one more sample of silence).
    m.setSampleRate(44100.0f);
    // A block has to be rendered before the player is looked at, because the players take new
    // clicks while the metronome is processing.
    render(m, 100, 100);
    SamplePlayer<double> const& back = m.getAccentPlayer().getReadingPlayer();
    EXPECT_GE(back.getSize(), 4411);
    // The length follows from the previous one: 4802 * 44100 / 48000 is 4411.85, rounded up to
    // 4412.
    EXPECT_LE(back.getSize(), 4412);
    // Compares only as many samples as the decoded click has, so an extra sample at the end does
    // not matter. Exact equality means that the way to 48000 Hz and back left no resampling error
    // behind.
    EXPECT_TRUE(std::equal(original.begin(), original.end(), back.data()));
}

TEST(Metronome, LevelScalesTheClickOnly)
{
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    struct Case
    {
        float normalised;
        double db;
    };
    // The normalised level runs linearly in decibels from -18 to 0: 0.5 gives -9 dB, and 2/3 gives
    // -18 + 12 = -6 dB.
    for (Case c : {Case{1.0f, 0.0}, Case{0.0f, -18.0}, Case{0.5f, -9.0}, Case{2.0f / 3.0f, -6.0}})
    {
        SCOPED_TRACE(testing::Message() << c.db << " dB");
        Metronome m("Metronome", 44100.0f);
        m.setParameterValue(Metronome::Parameters::Level, c.normalised);
        double const gain = std::pow(10.0, c.db / 20.0);
        EXPECT_NEAR(m.getLevelGain(), gain, 1e-6);
        std::vector<double> const out = render(m, 30000, 512);
        // The gain is asked from the metronome, since the samples are compared exactly and the
        // computed one agrees only to 1e-6. The level was set before the first block, so it must
        // hold from the first sample, without a ramp.
        expectClicksAt(out, {0, 22050}, {true, false}, accent, beat, m.getLevelGain());
        // The input passes at unity under the click.
        std::vector<double> in(512, 0.25), o(512);
        // A new instance, because `m` is already 30000 samples into its count; this one sounds its
        // accent on the first sample of the block.
        Metronome quiet("Metronome", 44100.0f);
        quiet.setParameterValue(Metronome::Parameters::Level, c.normalised);
        quiet.processMono(in.data(), o.data(), 512);
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(o[size_t(i)], 0.25 + accent[size_t(i)] * m.getLevelGain());
    }
}

TEST(Metronome, StatusOffPassesTheInputAndPausesTheCount)
{
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    Metronome m("Metronome", 44100.0f);
    std::vector<double> out = render(m, 10000, 500);
    m.setParameterValue(Metronome::Parameters::Status, 0.0f);
    EXPECT_EQ(m.getProcessingMode(), Mode::Bypass);
    // The off period lasts 100 * 500 = 50000 samples, more than two beats, so a count that ran on
    // would be clearly out of place afterwards.
    std::vector<double> in(500, 0.5), o(500);
    for (int i = 0; i < 100; ++i)
    {
        m.processMono(in.data(), o.data(), 500);
        ASSERT_EQ(o, in);
    }
    m.setParameterValue(Metronome::Parameters::Status, 1.0f);
    std::vector<double> const rest = render(m, 40000, 500);
    out.insert(out.end(), rest.begin(), rest.end());
    // The 50000 samples in bypass are not part of `out`. The second click is still at 22050, so
    // the 12050 samples left at the switch were kept, and the beat number with them.
    expectClicksAt(out, {0, 22050, 44100}, {true, false, false}, accent, beat);
}

TEST(Metronome, HostileTemposNeverHang)
{
    // Every block returns, whatever the tempo; the output stays finite.
    double const tempos[] = {0.0, -120.0, std::nan(""), INFINITY, -INFINITY, 1e-30, 1e30, 3e38, 1e9, 1e7};
    for (double bpm : tempos)
    {
        SCOPED_TRACE(testing::Message() << bpm << " BPM");
        Metronome m("Metronome", 44100.0f);
        m.setBlockSize(4096);
        m.setMetadataValue(Metronome::Metadata::Bpm, Variant(bpm));
        // The reported length stays within bounds where the formula does not: 1e9 BPM would give
        // about 0.003 samples a beat, and 1e-30 BPM about 2.6e36, far more than an int can hold.
        EXPECT_GE(m.getBeatLength(), 1);
        EXPECT_LE(m.getBeatLength(), Metronome::maximumBeatLength);
        std::vector<double> const out = render(m, 4096 * 20, 4096);
        for (double v : out)
            ASSERT_TRUE(std::isfinite(v));
        // The same tempos through the float entry. Each survives the cast: 3e38 is just below the
        // float limit of about 3.4e38, and NaN and the infinities stay what they are.
        m.setBpm(float(bpm));
        render(m, 4096, 4096);
        // 64/64 is the shortest beat unit that is accepted; it makes the beat 16 times shorter
        // than a quarter, on top of the extreme tempo.
        m.setMetadataValue(Metronome::Metadata::Signature, Variant("64/64"));
        render(m, 4096, 4096);
    }
    // A tempo that is not positive sounds the restart click and then nothing.
    Metronome m("Metronome", 44100.0f);
    m.setMetadataValue(Metronome::Metadata::Bpm, Variant(0.0));
    // 200000 samples would hold ten clicks at the default of 120 BPM, so a metronome that ignored
    // the zero tempo would be noticed.
    std::vector<double> const out = render(m, 200000, 512);
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    expectClicksAt(out, {0}, {true}, accent, beat);
}

TEST(Metronome, BlocksLongerThanAnnouncedRenderInPieces)
{
    Metronome reference("Metronome", 44100.0f);
    reference.setBlockSize(64);
    std::vector<double> const expected = render(reference, 100000, 64);
    for (int block : {65, 1000, 50000, 100000})
    {
        Metronome m("Metronome", 44100.0f);
        m.setBlockSize(64);
        EXPECT_EQ(m.getClickBufferCapacity(), 512); // never shrinks below its first size
        // The whole output must be equal to the reference rendered in blocks of 64, so cutting a
        // long block into pieces may not move or change a single sample.
        EXPECT_EQ(render(m, 100000, block), expected) << "block " << block;
        // Float blocks and the mono layouts take the same path.
        Metronome f("Metronome", 44100.0f);
        f.setBlockSize(64);
        std::vector<float> in(100000, 0.0f), outL(100000), outR(100000);
        // One call of 100000 samples after announcing 64. The input is silent, so each channel
        // must hold the double result narrowed to float.
        f.processMonoToStereo(in.data(), outL.data(), outR.data(), 100000);
        // A step of 97 has no common factor with 64, so the checked samples fall on every position
        // within a block of 64.
        for (int i = 0; i < 100000; i += 97)
        {
            ASSERT_EQ(outL[size_t(i)], float(expected[size_t(i)]));
            ASSERT_EQ(outR[size_t(i)], float(expected[size_t(i)]));
        }
    }
    // Announcing a larger size grows the click buffer.
    Metronome m("Metronome", 44100.0f);
    m.setBlockSize(2048);
    EXPECT_EQ(m.getClickBufferCapacity(), 2048);
}

TEST(Metronome, EmptyBlocksChangeNothingAndResetRestarts)
{
    std::vector<double> const accent = decode(MetronomeAudioData::metronomeprimary_wav);
    std::vector<double> const beat = decode(MetronomeAudioData::metronomesecondary_wav);
    Metronome m("Metronome", 44100.0f);
    std::vector<double> out = render(m, 10000, 1000);
    // One variable serves as input and output, so the pointers are valid although the length is
    // zero.
    double dummy = 0.0;
    for (int i = 0; i < 10; ++i)
        m.processMono(&dummy, &dummy, 0);
    std::vector<double> rest = render(m, 20000, 1000);
    out.insert(out.end(), rest.begin(), rest.end());
    m.resetMemory();
    rest = render(m, 30000, 1000);
    out.insert(out.end(), rest.begin(), rest.end());
    // The click at 22050 shows that the ten empty calls did not move the count. The reset comes
    // 7950 samples into the second beat and puts an accent on the very next sample, 30000.
    expectClicksAt(out, {0, 22050, 30000, 52050}, {true, false, true, false}, accent, beat);
}

TEST(Metronome, ProcessingDoesNotAllocate)
{
    Metronome m("Metronome", 44100.0f);
    m.setBlockSize(256);
    // The buffers are created before the counting scope opens, so their own allocations are not
    // counted.
    std::vector<double> l(4096), r(4096);
    std::vector<float> f(4096);
    TestAllocations::Scope scope;
    // Processes in place, with blocks 16 times the announced 256. The 819200 samples cover about
    // 37 beats, so both players start many times and the cutting into pieces is counted too. The
    // sample values are not checked here.
    for (int i = 0; i < 200; ++i)
        m.processStereo(l.data(), r.data(), l.data(), r.data(), 4096);
    m.processMono(f.data(), f.data(), 4096);
    // Changing tempo and level lies within the counted scope as well, so these two calls may not
    // allocate either.
    m.setBpm(140.0f);
    m.setParameterValue(Metronome::Parameters::Level, 0.3f);
    m.processStereo(l.data(), r.data(), l.data(), r.data(), 4096);
    EXPECT_EQ(scope.allocations(), 0);
}

TEST(AudioPlayerMono, OneShotAndLoopPlayback)
{
    std::vector<double> const click = decode(MetronomeAudioData::metronomesecondary_wav);
    AudioPlayerMono<double> player(44100.0f, false);
    // Begins like a WAV file, but the remaining bytes are zero, so loading has to fail on the
    // contents.
    unsigned char broken[64] = {'R', 'I', 'F', 'F'};
    Result const failed = player.setAudioFileFromMemory(broken, sizeof broken, true, true);
    EXPECT_FALSE(failed.wasOk());
    EXPECT_STREQ(failed.message.getCharPointer(), "Error loading file");
    // The 3.0 makes sure that silence is really written; a player that returned early would leave
    // it in place.
    std::vector<double> out(100, 3.0);
    player.getAndAdvance(out.data(), 100);
    EXPECT_EQ(out, std::vector<double>(100, 0.0)); // nothing loaded: silence

    ASSERT_TRUE(
        player
            .setAudioFileFromMemory(MetronomeAudioData::metronomesecondary_wav, MetronomeAudioData::wavSize, true, true)
            .wasOk());
    SamplePlayer<double> const& p = player.getReadingPlayer();
    EXPECT_EQ(p.getSize(), 4411);
    EXPECT_EQ(p.end, 4410);
    out.assign(5000, 3.0);
    // Two calls of unequal length: the second must go on at sample 1000, and the click ends inside
    // it, with zeros from sample 4411 on.
    player.getAndAdvance(out.data(), 1000);
    player.getAndAdvance(out.data() + 1000, 4000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(out[size_t(i)], i < 4411 ? click[size_t(i)] : 0.0) << i;
    player.getAndAdvance(out.data(), 10);
    EXPECT_EQ(out[0], 0.0); // a finished one-shot keeps writing silence
    // The reset takes the finished one-shot back to its start, so it can play again without
    // loading the file anew.
    player.resetMemory();
    player.getAndAdvance(out.data(), 10);
    EXPECT_EQ(out[5], click[5]);

    AudioPlayerMono<double> loop(44100.0f, true);
    ASSERT_TRUE(
        loop.setAudioFileFromMemory(MetronomeAudioData::metronomesecondary_wav, MetronomeAudioData::wavSize, true, true)
            .wasOk());
    // Three full turns and 5 samples, 13238 in all. The second call covers 10238 of them and wraps
    // at 4411, 8822 and 13233, so one call has to handle several wraps.
    out.assign(3 * 4411 + 5, 0.0);
    loop.getAndAdvance(out.data(), 3000);
    loop.getAndAdvance(out.data() + 3000, int(out.size()) - 3000);
    // The first sample follows the last directly: a gap or a repeated sample at the seam would
    // shift everything after it.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], click[i % 4411]) << i;
    EXPECT_EQ(loop.getReadingPlayer().position, 5);
}
