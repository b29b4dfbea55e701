// The multi-voice chorus: voice phases for each voice count, the left/right weights of the
// diffusion, tempo-synced rates, the fixed delay at depth 0, the mono path, the spread and the
// inactive voices keeping step, and the output beside a per-sample reference.

#include "models/effects/MultiChorus.h"
#include "models/tests/effects/EffectTestSupport.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using EffectTest::noise;
using Tavrel::MultiChorus;
using P = MultiChorus::Parameters;

std::unique_ptr<MultiChorus> makeChorus(float rate = 44100.0f)
{
    return EffectTest::makeStereo<MultiChorus>("Chorus", rate);
}

void set(MultiChorus& c, int index, float normalised)
{
    c.setParameterValue(index, normalised);
    c.applyPendingSettings();
}

/** "Voices" value for a count. */
float voicesValue(int n)
{
    return n == 2 ? 0.0f : n == 4 ? 0.5f : 1.0f;
}

} // namespace

TEST(MultiChorus, VoicesRunAtEvenlySpreadPhases)
{
    struct Case
    {
        int voices;
        std::vector<double> offsets;
    };
    Case const cases[] = {
        {2, {0.0, 0.5}}, {4, {0.0, 0.5, 0.75, 0.25}}, {8, {0.0, 0.25, 0.5, 0.75, 0.875, 0.625, 0.375, 0.125}}};
    for (Case const& c : cases)
    {
        auto chorus = makeChorus();
        set(*chorus, P::Voices, voicesValue(c.voices));
        ASSERT_EQ(chorus->getVoiceCount(), c.voices);
        EXPECT_NEAR(chorus->getVoiceGain(), 2.0 / std::sqrt(static_cast<double>(c.voices)), 1e-15);
        for (int k = 0; k < c.voices; ++k)
        {
            EXPECT_EQ(chorus->getVoice(k).oscillator.phaseOffset, c.offsets[static_cast<std::size_t>(k)])
                << c.voices << " " << k;
            EXPECT_EQ(chorus->getTremolo(k).oscillator.phaseOffset, c.offsets[static_cast<std::size_t>(k)]);
        }
        // Running phases differ by the offsets: the voices stay spread while they run.
        std::vector<double> l(1000, 0.0), r(1000, 0.0);
        chorus->processStereo(l.data(), r.data(), l.data(), r.data(), 1000);
        for (int k = 1; k < c.voices; ++k)
        {
            double const d = Tavrel::LFO<double>::wrap(chorus->getVoice(k).oscillator.phase
                                                       - chorus->getVoice(0).oscillator.phase + 1.0);
            double const expected = c.offsets[static_cast<std::size_t>(k)];
            EXPECT_NEAR(std::fmod(d - expected + 1.5, 1.0) - 0.5, 0.0, 1e-12) << c.voices << " " << k;
        }
    }
    EXPECT_EQ(MultiChorus::voiceCountFor(1.0f), 8);
    EXPECT_EQ(MultiChorus::voiceCountFor(0.34f), 4);
    EXPECT_EQ(MultiChorus::waveformFor(1.0f), 4);
    EXPECT_EQ(MultiChorus::waveformFor(0.9f), 4);
    EXPECT_EQ(MultiChorus::waveformFor(0.0f), 0);
}

TEST(MultiChorus, DiffusionSharesEachGroupBetweenTheSides)
{
    // Depth 0 gives every voice the same fixed delay and no tremolo a constant gain, so an
    // impulse on one input comes out on both sides in the ratio of the summed weights.
    struct Case
    {
        int voices;
        float diffusion;
        double leftWeight, rightWeight; // of the left group, for a left impulse
    };
    Case const cases[] = {{2, 1.0f, 1.0, 0.0},     {2, 0.3f, 1.0, 0.0},   {4, 1.0f, 1.0 + 0.75, 0.0 + 0.25},
                          {4, 0.5f, 1.875, 0.125}, {8, 1.0f, 3.25, 0.75}, {4, 0.0f, 2.0, 0.0}};
    for (Case const& c : cases)
        for (bool fromLeft : {true, false})
        {
            auto chorus = makeChorus();
            set(*chorus, P::Voices, voicesValue(c.voices));
            set(*chorus, P::Depth, 0.0f);
            set(*chorus, P::Diffusion, c.diffusion);
            set(*chorus, P::Dry, 0.0f);
            set(*chorus, P::Wet, 1.0f);
            int const n = 4096;
            std::vector<double> l(n, 0.0), r(n, 0.0), ol(n), orr(n);
            chorus->processStereo(l.data(), r.data(), ol.data(), orr.data(), n); // the tremolo smoothing settles
            (fromLeft ? l : r)[0] = 1.0;
            chorus->processStereo(l.data(), r.data(), ol.data(), orr.data(), n);
            // The right group mirrors the left one.
            double const near = c.leftWeight;
            double const far = c.rightWeight;
            std::vector<double> const& mine = fromLeft ? ol : orr;
            std::vector<double> const& other = fromLeft ? orr : ol;
            // The output sections are the same on both sides, so the ratio holds at every sample.
            ASSERT_GT(std::fabs(mine[1323]), 0.5);
            for (int i = 1300; i < 1400; ++i)
                EXPECT_NEAR(other[static_cast<std::size_t>(i)] * near, mine[static_cast<std::size_t>(i)] * far, 1e-12)
                    << c.voices << " " << c.diffusion << " " << i;
        }
}

TEST(MultiChorus, DepthZeroIsAFixedThirtyMillisecondDelay)
{
    for (float rate : {44100.0f, 88200.0f})
    {
        auto chorus = makeChorus(rate);
        chorus->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Mono);
        set(*chorus, P::Depth, 0.0f);
        set(*chorus, P::Dry, 0.0f);
        set(*chorus, P::Wet, 1.0f);
        int const n = 16384;
        std::vector<double> x(n, 0.0), y(n);
        chorus->processMono(x.data(), y.data(), n); // the tremolo smoothing settles
        for (int at : {0, 5000})
            x[static_cast<std::size_t>(at)] = 1.0;
        chorus->processMono(x.data(), y.data(), n);
        int const delay = rate == 44100.0f ? 1323 : 2647;
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ(y[static_cast<std::size_t>(i)], 0.0) << rate << " " << i;
        EXPECT_GT(y[static_cast<std::size_t>(delay)], 1.0);
        // The second impulse comes the same delay later: the delay does not move.
        // The response is linear and fixed, so the second onset jumps by what the first does.
        double const first = y[static_cast<std::size_t>(delay)];
        double const jump = y[static_cast<std::size_t>(5000 + delay)] - y[static_cast<std::size_t>(5000 + delay - 1)];
        EXPECT_NEAR(jump, first, 1e-3 * first) << rate;
    }
}

TEST(MultiChorus, SyncedRatesFollowTheNoteValueAndTheTempo)
{
    auto chorus = makeChorus();
    double const freeRate = chorus->getVoice(0).oscillator.frequency;
    EXPECT_NEAR(freeRate, 1.002, 1e-3);
    set(*chorus, P::BpmSync, 1.0f);
    struct Case
    {
        float bpm, tempo;
        double hz;
    };
    Case const cases[] = {{120.0f, 0.5f, 2.0},                   // a quarter note
                          {120.0f, 16.5f / 21.0f, 0.5},          // a whole note
                          {120.0f, 8.5f / 21.0f, 8.0 / 3.0},     // a dotted eighth
                          {120.0f, 1.0f, 1.0 / 6.0},             // three whole notes
                          {60.0f, 0.5f, 1.0},                    // a quarter note at half the tempo
                          {90.0f, 0.0f, 90.0 / (240.0 / 48.0)}}; // a thirty-second triplet
    for (Case const& c : cases)
    {
        chorus->setBpm(c.bpm);
        set(*chorus, P::Tempo, c.tempo);
        for (int k = 0; k < MultiChorus::maximumVoices; ++k)
        {
            EXPECT_NEAR(chorus->getVoice(k).oscillator.frequency, c.hz, 1e-5 * c.hz) << c.bpm << " " << c.tempo;
            EXPECT_NEAR(chorus->getTremolo(k).oscillator.frequency, 10.0 * c.hz, 1e-4 * c.hz);
        }
    }
    // "Rate" is ignored while synced; switching sync off brings it back for both oscillators.
    set(*chorus, P::Rate, 1.0f);
    EXPECT_NEAR(chorus->getVoice(0).oscillator.frequency, 90.0 / 5.0, 1e-4);
    set(*chorus, P::BpmSync, 0.0f);
    EXPECT_NEAR(chorus->getVoice(3).oscillator.frequency, 5.0, 1e-6);
    EXPECT_NEAR(chorus->getTremolo(3).oscillator.frequency, 50.0, 1e-5);
    chorus->setBpm(150.0f);
    chorus->applyPendingSettings();
    EXPECT_NEAR(chorus->getVoice(3).oscillator.frequency, 5.0, 1e-6);
}

TEST(MultiChorus, MonoIgnoresDiffusionAndSpread)
{
    std::vector<double> const x = noise(8192, 1);
    std::vector<double> outputs[2];
    for (int variant = 0; variant < 2; ++variant)
    {
        auto chorus = makeChorus();
        chorus->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Mono);
        set(*chorus, P::Voices, 1.0f);
        set(*chorus, P::Tremolo, 0.5f);
        set(*chorus, P::Diffusion, variant == 0 ? 0.0f : 1.0f);
        set(*chorus, P::Spread, variant == 0 ? 0.5f : 0.0f);
        std::vector<double> in(x), out(x.size());
        chorus->processMono(in.data(), out.data(), static_cast<int>(x.size()));
        outputs[variant] = out;
        for (int s : {1, 3})
        {
            auto const& section = chorus->getOutputSection(s);
            EXPECT_TRUE(section.x1 == 0.0 && section.x2 == 0.0 && section.y1 == 0.0 && section.y2 == 0.0);
        }
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(MultiChorus, SpreadZeroGivesTheSameWetSignalOnBothSides)
{
    std::vector<double> const xl = noise(4096, 2), xr = noise(4096, 3);
    for (float spread : {0.0f, 0.5f, 1.0f})
    {
        auto chorus = makeChorus();
        set(*chorus, P::Spread, spread);
        set(*chorus, P::Dry, 0.0f);
        std::vector<double> l(xl), r(xr), ol(4096), orr(4096);
        chorus->processStereo(l.data(), r.data(), ol.data(), orr.data(), 4096);
        if (spread == 0.0f)
        {
            EXPECT_EQ(ol, orr);
        }
        else
        {
            EXPECT_NE(ol, orr);
        }
    }
}

TEST(MultiChorus, InactiveVoicesKeepStepWithTheRunningOnes)
{
    // One chorus runs 8 voices throughout, the other runs 2 and then switches to 8: the voices
    // that were idle join at the phase the always-running ones have.
    auto always = makeChorus();
    auto joining = makeChorus();
    set(*always, P::Voices, 1.0f);
    set(*joining, P::Voices, 0.0f);
    set(*joining, P::Voices, 1.0f);
    set(*joining, P::Voices, 0.0f); // offsets of 8 voices, then 2 running
    std::vector<double> l(300, 0.0), r(300, 0.0), ol(300), orr(300);
    for (int block = 0; block < 50; ++block)
    {
        int const n = 1 + (block * 37) % 300;
        always->processStereo(l.data(), r.data(), ol.data(), orr.data(), n);
        joining->processStereo(l.data(), r.data(), ol.data(), orr.data(), n);
    }
    set(*joining, P::Voices, 1.0f);
    for (int k = 0; k < MultiChorus::maximumVoices; ++k)
        EXPECT_NEAR(joining->getVoice(k).oscillator.phase, always->getVoice(k).oscillator.phase, 1e-9) << k;
    // Zero-length blocks move nothing.
    double const before = joining->getVoice(7).oscillator.phase;
    set(*joining, P::Voices, 0.0f);
    joining->processStereo(l.data(), r.data(), ol.data(), orr.data(), 0);
    EXPECT_EQ(joining->getVoice(7).oscillator.phase, before);
}

TEST(MultiChorus, DryOffAndWetOnGiveOnlyTheFilteredVoices)
{
    auto chorus = makeChorus();
    set(*chorus, P::Dry, 0.0f);
    set(*chorus, P::Wet, 1.0f);
    std::vector<double> l(2048, 0.0), r(2048, 0.0), ol(2048), orr(2048);
    l[0] = 1.0;
    r[0] = 1.0;
    chorus->processStereo(l.data(), r.data(), ol.data(), orr.data(), 2048);
    // Nothing arrives before the shortest swept delay (depth 0.1: 90 % of 30 ms).
    for (int i = 0; i < 1100; ++i)
        ASSERT_TRUE(ol[static_cast<std::size_t>(i)] == 0.0 && orr[static_cast<std::size_t>(i)] == 0.0) << i;
    double e = 0.0;
    for (int i = 1100; i < 2048; ++i)
        e += ol[static_cast<std::size_t>(i)] * ol[static_cast<std::size_t>(i)];
    EXPECT_GT(e, 0.1);
}

TEST(MultiChorus, VoiceCountChangesFadeInsideTheCrossfadingWrapper)
{
    // As the rack holds it: two instances in the framework's crossfader, the voice count
    // crossfaded. The standby instance takes the new count; after the fade it is the one heard.
    using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
    using Instance = Crossfader::Instance;
    Crossfader crossfader(Tavrel::AutoPointer<Instance>(new MultiChorus("Chorus", 44100.0f)),
                          Tavrel::AutoPointer<Instance>(new MultiChorus("Chorus", 44100.0f)), 50.0f,
                          Tavrel::ScaleType::Linear);
    crossfader.addCrossfadedParameter(P::Voices);
    crossfader.setSampleRate(48000.0f);
    crossfader.setBlockSize(128);
    crossfader.setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);

    std::vector<double> l(128), r(128);
    for (int block = 0; block < 200; ++block)
    {
        if (block == 50)
            crossfader.setParameterValue(P::Voices, 1.0f);
        for (int i = 0; i < 128; ++i)
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.01 * (block * 128 + i));
        crossfader.processStereo(l.data(), r.data(), l.data(), r.data(), 128);
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE(std::isfinite(l[static_cast<std::size_t>(i)]));
        if (block == 51)
        {
            EXPECT_TRUE(crossfader.isCrossfading());
        }
    }
    EXPECT_FALSE(crossfader.isCrossfading());
    auto const& heard = static_cast<MultiChorus&>(crossfader.getActive());
    auto const& idle = static_cast<MultiChorus&>(crossfader.getStandby());
    EXPECT_EQ(heard.getVoiceCount(), 8);
    EXPECT_EQ(heard.getVoiceGain(), 2.0 / std::sqrt(8.0));
    // Both instances share every other setting and their sweeps at the same rate.
    EXPECT_EQ(heard.getVoice(0).oscillator.frequency, idle.getVoice(0).oscillator.frequency);
    EXPECT_EQ(heard.getVoice(0).oscillator.sampleRate, 48000.0f);
}

TEST(MultiChorus, SweepStaysInsideTheVoiceLineAndUnitsTakeTheConstructionRate)
{
    // A normalised depth beyond 1 (nothing clamps normalised values) sweeps no further than the
    // full depth, so the read never leaves the line.
    auto chorus = makeChorus();
    for (float depth : {2.0f, -1.0f})
    {
        set(*chorus, P::Depth, depth);
        double const expected = depth > 1.0f ? 0.5 : 0.0;
        EXPECT_EQ(chorus->getVoice(0).oscillator.amplitude, expected);
        EXPECT_EQ(chorus->getVoice(0).oscillator.offset, expected);
        std::vector<double> l(2048, 0.25), r(2048, -0.25);
        chorus->processStereo(l.data(), r.data(), l.data(), r.data(), 2048);
        for (double v : l)
            ASSERT_TRUE(std::isfinite(v));
    }

    // Built at 48 kHz without a later rate change, every unit runs at 48 kHz.
    MultiChorus direct("Chorus", 48000.0f);
    EXPECT_EQ(direct.getVoice(0).oscillator.sampleRate, 48000.0f);
    EXPECT_EQ(direct.getVoice(0).line.getDelayInSamples(), 1442);
    EXPECT_EQ(direct.getTremolo(0).smoothing.sampleRate, 48000.0f);
    EXPECT_EQ(direct.getOutputSection(3).sampleRate, 48000.0f);
}

TEST(MultiChorus, VoicesFollowTheirOscillatorsSampleBySampleInAnyBlockSize)
{
    // The chorus beside a per-sample reference built from copies of its oscillators, smoothers and
    // output sections: each voice reads its line at D − (D − 1) × sweep by linear interpolation,
    // scaled by the voice gain, the wet gain and the smoothed tremolo, every oscillator value taken
    // as nextLfoValue() gives it (a sine from the sine of its phase).
    struct Case
    {
        float waveform, tremolo, voices, rate;
        int block;
    };
    Case const cases[] = {
        {0.0f, 0.3f, 1.0f, 0.67f, 128}, {0.0f, 1.0f, 1.0f, 1.0f, 1000}, {0.9f, 0.3f, 1.0f, 0.67f, 37},
        {0.9f, 0.0f, 0.5f, 0.2f, 128},  {0.5f, 0.7f, 0.0f, 1.0f, 300},  {1.0f, 0.5f, 1.0f, 0.5f, 64},
    };
    constexpr int length = 12000;
    std::vector<double> const x = noise(length, 7);
    for (Case const& c : cases)
    {
        auto chorus = makeChorus(48000.0f);
        chorus->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Mono);
        set(*chorus, P::Waveform, c.waveform);
        set(*chorus, P::Tremolo, c.tremolo);
        set(*chorus, P::Voices, c.voices);
        set(*chorus, P::Rate, c.rate);
        set(*chorus, P::Depth, 0.6f);
        set(*chorus, P::HpfFrequency, 0.2f);
        set(*chorus, P::LpfFrequency, 0.7f);
        int const count = chorus->getVoiceCount();
        std::vector<Tavrel::LFO<double>> sweeps, tremolos;
        std::vector<MultiChorus::Section> smoothers;
        for (int k = 0; k < count; ++k)
        {
            sweeps.push_back(chorus->getVoice(k).oscillator);
            tremolos.push_back(chorus->getTremolo(k).oscillator);
            smoothers.push_back(chorus->getTremolo(k).smoothing);
        }
        MultiChorus::Section highPass = chorus->getOutputSection(0);
        MultiChorus::Section lowPass = chorus->getOutputSection(2);
        double const d = static_cast<double>(chorus->getVoice(0).line.getDelayInSamples());
        auto back = [&x](int n, int samples) {
            return n - samples + 1 >= 0 ? x[static_cast<std::size_t>(n - samples + 1)] : 0.0;
        };

        std::vector<double> expected(length);
        double peak = 0.0;
        for (int n = 0; n < length; ++n)
        {
            double sum = 0.0;
            for (int k = 0; k < count; ++k)
            {
                double const position = d - (d - 1.0) * Tavrel::nextLfoValue(sweeps[static_cast<std::size_t>(k)]);
                int const whole = static_cast<int>(position);
                double const p = back(n, whole);
                double const y = p + (back(n, whole + 1) - p) * (position - static_cast<double>(whole));
                double const t = smoothers[static_cast<std::size_t>(k)].process(
                    Tavrel::nextLfoValue(tremolos[static_cast<std::size_t>(k)]));
                sum += y * chorus->getVoiceGain() * chorus->getWetGain() * t;
            }
            expected[static_cast<std::size_t>(n)] =
                lowPass.process(highPass.process(sum)) + chorus->getDryGain() * x[static_cast<std::size_t>(n)];
            peak = std::max(peak, std::abs(expected[static_cast<std::size_t>(n)]));
        }

        std::vector<double> in(x), out(length);
        for (int start = 0; start < length; start += c.block)
        {
            int const n = std::min(c.block, length - start);
            chorus->processMono(in.data() + start, out.data() + start, n);
        }
        double worst = 0.0;
        for (int n = 0; n < length; ++n)
            worst = std::max(worst, std::abs(out[static_cast<std::size_t>(n)] - expected[static_cast<std::size_t>(n)]));
        ASSERT_GT(peak, 0.1);
        // 220 dB below the peak: a rotated sweep sine within 1e-14 of the sine of its phase moves
        // the read position by about 1e-11 samples.
        EXPECT_LT(worst, 1e-11 * peak) << c.waveform << " " << c.tremolo << " " << c.block << " worst " << worst;
        for (int k = 0; k < count; ++k)
        {
            EXPECT_EQ(chorus->getVoice(k).oscillator.phase, sweeps[static_cast<std::size_t>(k)].phase);
            EXPECT_EQ(chorus->getTremolo(k).oscillator.phase, tremolos[static_cast<std::size_t>(k)].phase);
        }
    }
}

TEST(MultiChorus, RendersAfterRateChangesAndAResetAsWhenFreshlyPreparedAtTheRate)
{
    // What a chorus renders after prepare and a memory reset depends only on the rate and the
    // settings, not on the rates it ran at before: the voice delays and the oscillators' steps are
    // made from the current rate.
    struct Case
    {
        std::vector<float> rates; // the last one is the rate compared at
        bool defaults;
    };
    Case const cases[] = {
        {{48000.0f, 44100.0f}, true},           {{88200.0f, 44100.0f}, true},
        {{96000.0f, 48000.0f}, true},           {{44100.0f, 48000.0f, 44100.0f}, false},
        {{32000.0f, 22050.0f, 44100.0f}, true}, {{192000.0f, 48000.0f}, false},
        {{48000.0f, 96000.0f, 88200.0f}, true}, {{44100.0f, 48000.0f, 44100.0f}, true},
    };
    auto configure = [](MultiChorus& c, bool defaults) {
        if (defaults)
            return;
        set(c, P::Voices, 1.0f);
        set(c, P::Waveform, 0.0f);
        set(c, P::Depth, 0.8f);
        set(c, P::Tremolo, 0.6f);
        set(c, P::Diffusion, 0.4f);
        set(c, P::HpfFrequency, 0.3f);
        set(c, P::LpfFrequency, 0.7f);
    };
    int const n = 8192;
    std::vector<double> const x = noise(n, 92);
    auto render = [&](MultiChorus& c) {
        std::vector<double> l(x), r(x.rbegin(), x.rend()), ol(n), orr(n);
        for (int start = 0; start < n; start += 256)
            c.processStereo(l.data() + start, r.data() + start, ol.data() + start, orr.data() + start,
                            std::min(256, n - start));
        ol.insert(ol.end(), orr.begin(), orr.end());
        return ol;
    };
    for (Case const& c : cases)
    {
        float const rate = c.rates.back();
        auto tripped = makeChorus(44100.0f);
        configure(*tripped, c.defaults);
        for (float r : c.rates)
        {
            render(*tripped); // memory and oscillators away from their start
            tripped->setSampleRate(r);
        }
        tripped->resetMemory();

        auto fresh = makeChorus(rate);
        configure(*fresh, c.defaults);
        fresh->resetMemory();

        EXPECT_EQ(tripped->getVoice(0).line.getDelayInSamples(), fresh->getVoice(0).line.getDelayInSamples()) << rate;
        std::vector<double> const a = render(*tripped);
        std::vector<double> const b = render(*fresh);
        double worst = 0.0;
        double peak = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            worst = std::max(worst, std::abs(a[i] - b[i]));
            peak = std::max(peak, std::abs(b[i]));
        }
        ASSERT_GT(peak, 0.1);
        EXPECT_EQ(worst, 0.0) << "trip ending at " << rate << " Hz, defaults " << c.defaults;
    }
}
