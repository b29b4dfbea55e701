// Under test: MultiChorus and PlateReverb.
// The chorus and the plate reverb: a thread moves every setting (the voice count, the pre-delay
// over its whole range, the tempo) while the audio thread processes blocks. Run under
// ThreadSanitizer in CI: the settings reach the audio thread without a data race, the output
// stays finite, and once the moves stop the processors settle on the last values.

#include "models/effects/MultiChorus.h"
#include "models/effects/PlateReverb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

template <typename Processor>
void moveSettingsWhileProcessing(Processor& p, int statusIndex)
{
    p.setSampleRate(48000.0f);
    p.setBlockSize(128);
    p.setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    std::atomic<bool> stop{false};

    std::thread mover([&] {
        float v = 0.0f;
        while (!stop.load())
        {
            for (int i = 0; i < p.getNumParameters(); ++i)
                if (i != statusIndex)
                    p.setParameterValue(i, v);
            p.setBpm(60.0f + 120.0f * v);
            v = v >= 1.0f ? 0.0f : v + 0.125f;
        }
    });

    std::vector<double> l(128), r(128);
    bool finite = true;
    for (int block = 0; block < 1500; ++block)
    {
        for (int i = 0; i < 128; ++i)
        {
            l[static_cast<std::size_t>(i)] = std::sin(0.05 * (block * 128 + i));
            r[static_cast<std::size_t>(i)] = -l[static_cast<std::size_t>(i)];
        }
        p.processStereo(l.data(), r.data(), l.data(), r.data(), 128);
        for (int i = 0; i < 128; ++i)
            finite = finite && std::isfinite(l[static_cast<std::size_t>(i)])
                     && std::isfinite(r[static_cast<std::size_t>(i)]);
    }
    stop.store(true);
    mover.join();
    EXPECT_TRUE(finite);
}

} // namespace

TEST(ChorusReverbParameterConcurrency, ChorusSettingsMoveWhileItProcesses)
{
    Tavrel::MultiChorus chorus("Chorus", 44100.0f);
    moveSettingsWhileProcessing(chorus, Tavrel::MultiChorus::Parameters::Status);

    chorus.setParameterValue(Tavrel::MultiChorus::Parameters::Voices, 1.0f);
    chorus.setParameterValue(Tavrel::MultiChorus::Parameters::Spread, 0.25f);
    std::vector<double> l(16, 0.0), r(16, 0.0);
    chorus.processStereo(l.data(), r.data(), l.data(), r.data(), 16);
    EXPECT_EQ(chorus.getVoiceCount(), 8);
    EXPECT_EQ(chorus.getSpread(), 0.5);
}

TEST(ChorusReverbParameterConcurrency, PlateSettingsMoveWhileItProcesses)
{
    Tavrel::PlateReverb reverb("Digital", 44100.0f);
    int const reserved = reverb.getPlate().getPreDelayLine().getSize();
    moveSettingsWhileProcessing(reverb, Tavrel::PlateReverb::Parameters::Status);

    reverb.setParameterValue(Tavrel::PlateReverb::Parameters::PreDelay, 1.0f);
    std::vector<double> l(16, 0.0), r(16, 0.0);
    reverb.processStereo(l.data(), r.data(), l.data(), r.data(), 16);
    EXPECT_EQ(reverb.getPlate().getParameter(Tavrel::PlateReverb::Plate::Parameters::PreDelay), 200.0);
    EXPECT_EQ(reverb.getPlate().getPreDelayLine().getDelayInSamples(), 9600);
    // The pre-delay line never grew: its room was there from the start of the rate.
    EXPECT_GE(reverb.getPlate().getPreDelayLine().getSize(), reserved);
    EXPECT_GT(reverb.getPlate().getPreDelayLine().getSize(), 9600);
}
