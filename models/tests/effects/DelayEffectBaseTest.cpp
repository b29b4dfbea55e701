// Under test: BaseMultichannelDelayEffect.
// The delay effects' base: its parameters, the tempo table, delay lengths in time and tempo,
// tail lengths, rate changes, the switching-off choices and the memory operations, through a
// small feedback delay built on it.

#include "models/tests/effects/DelayEffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using DelayEffectTest::Base;
using DelayEffectTest::FeedbackDelay;
using P = DelayEffectTest::P;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

std::unique_ptr<FeedbackDelay> makeDelay(float rate = 44100.0f)
{
    auto d = std::make_unique<FeedbackDelay>(44100.0f);
    d->setSampleRate(rate);
    d->setBlockSize(256);
    d->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    return d;
}

/** Normalised "Delay Time" for a delay in milliseconds on the 0..2000 ms range. */
float timeValue(double ms)
{
    return static_cast<float>(ms / 2000.0);
}

bool isSilent(Tavrel::DelayLine<double> const& line)
{
    for (int d = 1; d <= line.getSize(); ++d)
        if (line.get(d) != 0.0)
            return false;
    return true;
}

/** Feeds a few blocks of a ramp so that both lines hold something. */
void fill(FeedbackDelay& delay, int blocks = 12)
{
    std::vector<double> l(256), r(256);
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 256; ++i)
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.001 * (i + 1);
        delay.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
    }
}

/** Runs blocks of silence for at least that many samples; returns the summed output magnitude. */
double runSilence(FeedbackDelay& delay, long samples)
{
    std::vector<double> l(256), r(256);
    double sum = 0.0;
    for (long done = 0; done < samples; done += 256)
    {
        std::fill(l.begin(), l.end(), 0.0);
        std::fill(r.begin(), r.end(), 0.0);
        delay.processStereo(l.data(), r.data(), l.data(), r.data(), 256);
        for (int i = 0; i < 256; ++i)
            sum += std::abs(l[static_cast<std::size_t>(i)]) + std::abs(r[static_cast<std::size_t>(i)]);
    }
    return sum;
}

} // namespace

TEST(DelayEffectBase, AsBuiltRegistersTheSharedParametersAndAppliesThem)
{
    FeedbackDelay delay(44100.0f, 10.0, 2000.0);
    struct Expected
    {
        char const* name;
        float defaultValue;
        float min, max;
    };
    Expected const expected[] = {{"Status", 1.0f, 0, 1},    {"Delay Time", 0.5f, 10, 2000}, {"Delay Tempo", 0.5f, 0, 1},
                                 {"BPM Sync", 0.0f, 0, 1},  {"Feedback", 0.5f, 0, 1},       {"Dry Level", 1.0f, 0, 1},
                                 {"Wet Level", 0.5f, 0, 1}, {"Tail Spillover", 0.0f, 0, 1}};
    for (int i = 0; i < P::count; ++i)
    {
        EXPECT_TRUE(delay.getParameterName(i).equals(expected[i].name)) << i;
        EXPECT_EQ(delay.getParameterValue(i), expected[i].defaultValue) << i;
        EXPECT_EQ(delay.getParameterRange(i).min, expected[i].min) << i;
        EXPECT_EQ(delay.getParameterRange(i).max, expected[i].max) << i;
    }
    EXPECT_EQ(delay.getNumInputChannels(), 2);
    EXPECT_EQ(delay.getNumOutputChannels(), 2);
    EXPECT_EQ(delay.getFeedback(), 0.5);
    EXPECT_EQ(delay.getDryLevel(), 1.0);
    EXPECT_EQ(delay.getWetLevel(), 0.5);
    EXPECT_FALSE(delay.isBpmSyncOn());
    EXPECT_EQ(delay.getProcessingMode(), Mode::Normal);
    // 10 + 0.5 × 1990 = 1005 ms.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(delay.getDelayLine(c).getDelayInSamples(), 44321) << c;
        EXPECT_GT(delay.getDelayLine(c).getSize(), 88200) << c; // room for the maximum delay
    }
    EXPECT_EQ(delay.getLatency(), 0.0f);
}

TEST(DelayEffectBase, TempoValuesSelectTheirNoteAndClampAtTheTop)
{
    struct Case
    {
        float value;
        int index;
    };
    Case const cases[] = {
        {0.0f, 0},  {0.05f, 1}, {0.5f, 10},  {0.75f, 15}, {0.999f, 20},
        {1.0f, 20}, {2.0f, 20}, {1e30f, 20}, {-0.5f, 0},  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (Case const& c : cases)
        EXPECT_EQ(Base::tempoIndex(c.value), c.index) << c.value;

    EXPECT_EQ(Base::tempoFractions[12], 0.33333334f);
    EXPECT_LT(Base::tempoFractions[3], Base::tempoFractions[2]); // 1/24 is shorter than 3/64

    auto delay = makeDelay();
    delay->setParameterValue(P::BpmSync, 1.0f);
    EXPECT_TRUE(delay->isBpmSyncOn());
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 22050); // a quarter at 120 BPM
    EXPECT_DOUBLE_EQ(delay->getDelayLine(0).getDelayInMillis(), 500.0);

    // Three whole notes at 120 BPM: beyond the 2000 ms "Delay Time" range; the lines grow.
    delay->setParameterValue(P::DelayTempo, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(delay->getDelayLine(c).getDelayInSamples(), 264600);
        EXPECT_GT(delay->getDelayLine(c).getSize(), 264600);
    }

    // Each entry at 90 BPM: ceil(rate × 60000 / 90 × 4 × fraction / 1000).
    delay->setBpm(90.0f);
    for (int i = 0; i < Base::tempoTableSize; ++i)
    {
        float const v = (static_cast<float>(i) + 0.5f) / 21.0f;
        double const ms = static_cast<double>(60000.0f / 90.0f * 4.0f) * static_cast<double>(Base::tempoFractions[i]);
        EXPECT_EQ(delay->tempoDelaySamples(v), static_cast<int>(std::ceil(44100.0 * ms / 1000.0))) << i;
    }
}

TEST(DelayEffectBase, SyncChoosesWhichParameterAndTempoChangesApply)
{
    auto delay = makeDelay();
    delay->setParameterValue(P::DelayTime, timeValue(250.0));
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 11025);

    // Without sync a tempo or "Delay Tempo" change does nothing.
    delay->setBpm(60.0f);
    delay->setParameterValue(P::DelayTempo, 0.0f);
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 11025);

    // With sync: the tempo note now, "Delay Time" ignored, tempo changes followed.
    delay->setParameterValue(P::DelayTempo, 0.5f);
    delay->setParameterValue(P::BpmSync, 0.5f);
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 44100); // a quarter at 60 BPM
    delay->setParameterValue(P::DelayTime, timeValue(100.0));
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 44100);
    delay->setBpm(120.0f);
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 22050);
    EXPECT_EQ(delay->getDelayLine(1).getDelayInSamples(), 22050);

    // Sync off applies the current "Delay Time" at once.
    delay->setParameterValue(P::BpmSync, 0.49f);
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 4410);
    EXPECT_EQ(delay->getDelayLine(1).getDelayInSamples(), 4410);
    EXPECT_EQ(delay->lastDelayChange, 4410);
}

TEST(DelayEffectBase, DelayIsClampedAtZeroAndReportedAsGiven)
{
    auto delay = makeDelay();
    int const before = delay->delayChanges;
    delay->setDelay(-5);
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 0);
    EXPECT_EQ(delay->getDelayLine(0).getDelayInMillis(), 0.0);
    EXPECT_EQ(delay->lastDelayChange, -5);
    EXPECT_EQ(delay->delayChanges, before + 1);
    EXPECT_EQ(delay->computeTailSpilloverMs(), 0.0f);
}

TEST(DelayEffectBase, TailLastsFourPeriodsPerAudibleRepeatUpToTwoMinutes)
{
    struct Case
    {
        double delayMs;
        float feedback;
        float wet;
        float tailMs;
    };
    Case const cases[] = {
        {500.0, 0.5f, 0.5f, 40000.0f},  // 20 repeats
        {500.0, 0.0f, 0.5f, 4000.0f},   // 2
        {500.0, 0.5f, 0.0f, 2000.0f},   // 1: a silent wet signal still gives four periods
        {500.0, 1.0f, 1.0f, 120000.0f}, // 1376 repeats, capped
        {20.0, 1.0f, 1.0f, 110080.0f},  // 1376 × 4 × 20 ms
        {0.0, 1.0f, 1.0f, 0.0f},        {500.0, 1.5f, 1.0f, 120000.0f}, // a feedback gain of 1 or more ends at the cap
        {0.0, 1.5f, 1.0f, 0.0f},
    };
    for (Case const& c : cases)
    {
        auto delay = makeDelay();
        delay->setParameterValue(P::DelayTime, timeValue(c.delayMs));
        delay->setParameterValue(P::Feedback, c.feedback);
        delay->setParameterValue(P::WetLevel, c.wet);
        EXPECT_EQ(delay->computeTailSpilloverMs(), c.tailMs) << c.delayMs << " " << c.feedback << " " << c.wet;
        EXPECT_EQ(delay->getTemporaryLength(), static_cast<int>(std::ceil(c.tailMs * 44100.0f / 1000.0f)));
        EXPECT_EQ(delay->getTemporaryNextMode(), Mode::Bypass);
    }
    // The dry level plays no part.
    auto delay = makeDelay();
    delay->setParameterValue(P::DelayTime, timeValue(500.0));
    int const length = delay->getTemporaryLength();
    delay->setParameterValue(P::DryLevel, 0.1f);
    EXPECT_EQ(delay->getTemporaryLength(), length);
    EXPECT_EQ(delay->getDryLevel(), static_cast<double>(0.1f));
}

TEST(DelayEffectBase, DelayTimeSurvivesRateChanges)
{
    auto delay = makeDelay();
    delay->setParameterValue(P::DelayTime, timeValue(1000.0));
    EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), 44100);
    float const rates[] = {48000.0f, 96000.0f, 44100.0f, 192000.0f, 22050.0f, 48000.0f};
    int const expected[] = {48000, 96000, 44100, 192000, 22050, 48000};
    for (int k = 0; k < 6; ++k)
    {
        delay->setSampleRate(rates[k]);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ(delay->getDelayLine(c).getDelayInSamples(), expected[k]) << rates[k];
            EXPECT_DOUBLE_EQ(delay->getDelayLine(c).getDelayInMillis(), 1000.0) << rates[k];
            // Room for the longest "Delay Time" at every rate.
            EXPECT_GT(delay->getDelayLine(c).getSize(), static_cast<int>(std::ceil(rates[k] * 2.0f))) << rates[k];
        }
    }
    // The tail keeps its time: 1000 ms × 20 × 4.
    EXPECT_EQ(delay->computeTailSpilloverMs(), 80000.0f);
}

TEST(DelayEffectBase, BuiltAtAnotherRateKeepsMillisecondsRight)
{
    FeedbackDelay delay(48000.0f);
    delay.setParameterValue(P::DelayTime, timeValue(1000.0));
    EXPECT_EQ(delay.getDelayLine(0).getDelayInSamples(), 48000);
    EXPECT_DOUBLE_EQ(delay.getDelayLine(0).getDelayInMillis(), 1000.0);
    delay.setSampleRate(96000.0f);
    EXPECT_EQ(delay.getDelayLine(0).getDelayInSamples(), 96000);
}

TEST(DelayEffectBase, SwitchingOffRingsOutOrStopsAndClears)
{
    struct Case
    {
        bool spillover;
        Mode::Value mode;
        bool memoryKept;
    };
    Case const cases[] = {{true, Mode::TemporaryTail, true}, {false, Mode::Bypass, false}};
    for (Case const& c : cases)
    {
        auto delay = makeDelay();
        delay->setParameterValue(P::DelayTime, timeValue(50.0));
        delay->setParameterValue(P::TailSpillover, c.spillover ? 1.0f : 0.0f);
        EXPECT_EQ(delay->getProcessingMode(), Mode::Normal); // the switch alone changes nothing
        fill(*delay);
        delay->setParameterValue(P::Status, 0.0f);
        EXPECT_EQ(delay->getProcessingMode(), c.mode);
        EXPECT_EQ(!isSilent(delay->getDelayLine(0)), c.memoryKept);
        EXPECT_EQ(!isSilent(delay->getDelayLine(1)), c.memoryKept);
        if (c.spillover)
        {
            // The tail rings out for its length (50 ms × 20 × 4 = 4 s), then bypass follows.
            EXPECT_GT(runSilence(*delay, 4096), 0.0);
            runSilence(*delay, delay->getTemporaryLength());
            EXPECT_EQ(delay->getProcessingMode(), Mode::Bypass);
            EXPECT_EQ(runSilence(*delay, 4096), 0.0);
        }
        delay->setParameterValue(P::Status, 1.0f);
        EXPECT_EQ(delay->getProcessingMode(), Mode::Normal);
    }
}

TEST(DelayEffectBase, SectionBypassRingsOutUnlessForcedOrSpilloverOff)
{
    struct Case
    {
        bool spillover;
        bool forced;
        Mode::Value ownMode;
        bool memoryKept;
    };
    Case const cases[] = {
        {true, false, Mode::TemporaryTail, true},
        {true, true, Mode::Normal, false},
        {false, false, Mode::Normal, false},
        {false, true, Mode::Normal, false},
    };
    for (Case const& c : cases)
    {
        auto delay = makeDelay();
        delay->setParameterValue(P::DelayTime, timeValue(50.0));
        delay->setParameterValue(P::TailSpillover, c.spillover ? 1.0f : 0.0f);
        fill(*delay);
        delay->setMasterProcessingMode(Mode::Bypass, c.forced);
        EXPECT_EQ(delay->getProcessingMode(), c.ownMode) << c.spillover << c.forced;
        EXPECT_EQ(delay->getEffectiveProcessingMode(), Mode::Bypass) << c.spillover << c.forced;
        EXPECT_EQ(!isSilent(delay->getDelayLine(0)), c.memoryKept) << c.spillover << c.forced;
        // Only the tail still sounds: a plain bypass passes the silence.
        EXPECT_EQ(runSilence(*delay, 4096) > 0.0, c.memoryKept) << c.spillover << c.forced;
        if (c.ownMode == Mode::TemporaryTail)
        {
            runSilence(*delay, delay->getTemporaryLength());
            EXPECT_EQ(delay->getProcessingMode(), Mode::Bypass);
            EXPECT_EQ(delay->getEffectiveProcessingMode(), Mode::Bypass);
        }
        // The section comes back on: a delay whose status is on runs again.
        delay->setMasterProcessingMode(Mode::Normal, false);
        EXPECT_EQ(delay->getEffectiveProcessingMode(), Mode::Normal) << c.spillover << c.forced;
    }

    // A delay switched off stays off when its section comes back.
    auto off = makeDelay();
    off->setParameterValue(P::Status, 0.0f);
    off->setMasterProcessingMode(Mode::Bypass, true);
    off->setMasterProcessingMode(Mode::Normal, true);
    EXPECT_EQ(off->getEffectiveProcessingMode(), Mode::Bypass);
}

TEST(DelayEffectBase, DerivedClassesTakeTheirOwnParameters)
{
    auto delay = makeDelay();
    int const before = delay->delayChanges;
    delay->setParameterValue(P::count, 0.3f);
    // The base's reload runs before the derived class exists: only this change reaches it.
    EXPECT_EQ(delay->derivedParameterChanges, 1);
    EXPECT_EQ(delay->delayChanges, before);
}

TEST(DelayEffectBase, MemoryCopiesCarryTheLinesWithOrWithoutPositions)
{
    auto source = makeDelay();
    source->setParameterValue(P::DelayTime, timeValue(10.0));
    fill(*source, 3);

    // Same delay: a full copy continues exactly where the source is.
    auto copy = makeDelay();
    copy->setParameterValue(P::DelayTime, timeValue(10.0));
    copy->copyMemory(*source);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(copy->getDelayLine(c).getReadIndex(), source->getDelayLine(c).getReadIndex());
        EXPECT_EQ(copy->getDelayLine(c).getWriteIndex(), source->getDelayLine(c).getWriteIndex());
    }
    std::vector<double> a(256, 0.0), b(256, 0.0), a2(256, 0.0), b2(256, 0.0);
    source->processStereo(a.data(), a2.data(), a.data(), a2.data(), 256);
    copy->processStereo(b.data(), b2.data(), b.data(), b2.data(), 256);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a2, b2);

    // For a crossfade each line takes the history behind the source's write position and reads
    // it at its own delay.
    auto standby = makeDelay();
    standby->setParameterValue(P::DelayTime, timeValue(5.0));
    fill(*standby, 1);
    standby->copyMemoryForCrossfade(*source);
    for (int c = 0; c < 2; ++c)
    {
        auto const& line = standby->getDelayLine(c);
        EXPECT_EQ(line.getDelayInSamples(), 221);
        EXPECT_EQ((line.getWriteIndex() - line.getReadIndex() + line.getSize()) % line.getSize(), 221);
        for (int d = 1; d <= line.getSize(); ++d)
            ASSERT_EQ(line.get(d), source->getDelayLine(c).get(d)) << c << ": " << d;
    }

    source->resetMemory();
    EXPECT_TRUE(isSilent(source->getDelayLine(0)));
    EXPECT_TRUE(isSilent(source->getDelayLine(1)));
    EXPECT_EQ(source->getDelayLine(0).getWriteIndex(), 441);
    EXPECT_EQ(source->getDelayLine(0).getReadIndex(), 0);
}
