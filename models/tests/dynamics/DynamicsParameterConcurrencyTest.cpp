// Under test: NoiseGate and SimpleCompressor.
// Dynamics processors: a thread that moves the threshold, times, ratio and make-up gain while the
// audio thread processes blocks. Run under ThreadSanitizer in CI: the settings reach the audio
// thread without a data race, every block's output stays finite and bounded, and once the moves
// stop the processor settles on the last values.

#include "models/dynamics/NoiseGate.h"
#include "models/dynamics/SimpleCompressor.h"
#include "models/tests/AmplifierTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;

template <typename Processor>
void moveSettingsWhileProcessing(Processor& p, double maximumGain)
{
    p.setSampleRate(48000.0f);
    p.setBlockSize(128);
    std::vector<double> const x = AmplifierTestSignals::pluckedGuitar(48000.0, 0.5, 0.9);
    std::atomic<bool> stop{false};

    std::thread mover([&] {
        float v = 0.0f;
        while (!stop.load())
        {
            for (int i = 1; i < p.getNumParameters(); ++i)
                p.setParameterValue(i, v);
            v = v >= 1.0f ? 0.0f : v + 0.125f;
        }
    });

    std::vector<double> y(128);
    bool allBounded = true;
    for (int round = 0; round < 40; ++round)
        for (std::size_t done = 0; done + 128 <= x.size(); done += 128)
        {
            p.processMono(const_cast<double*>(x.data()) + done, y.data(), 128);
            for (std::size_t i = 0; i < 128; ++i)
                allBounded =
                    allBounded && std::isfinite(y[i]) && std::fabs(y[i]) <= std::fabs(x[done + i]) * maximumGain;
        }
    stop.store(true);
    mover.join();
    EXPECT_TRUE(allBounded);
}

TEST(DynamicsParameterConcurrency, GateSettingsMoveWhileItProcesses)
{
    NoiseGate gate("Noise Gate", 44100.0f);
    moveSettingsWhileProcessing(gate, 1.0);

    // Settled on the last values at the next block.
    gate.setParameterValue(NoiseGate::Parameters::Threshold, 0.25f);
    gate.setParameterValue(NoiseGate::Parameters::Decay, 0.75f);
    double sample = 0.0;
    gate.processMono(&sample, &sample, 1);
    EXPECT_EQ(gate.getGate().getThreshold(),
              static_cast<double>(gate.getParameterValueInRange(NoiseGate::Parameters::Threshold)));
    EXPECT_EQ(gate.getGate().getRelease(),
              static_cast<double>(gate.getParameterValueInRange(NoiseGate::Parameters::Decay)));
}

TEST(DynamicsParameterConcurrency, CompressorSettingsMoveWhileItProcesses)
{
    SimpleCompressor pedal("Comp", 44100.0f);
    // The compressor never raises a sample; the make-up gain does, by at most 18 dB.
    moveSettingsWhileProcessing(pedal, 7.95);

    pedal.setParameterValue(SimpleCompressor::Parameters::Ratio, 1.0f);
    pedal.setParameterValue(SimpleCompressor::Parameters::Release, 0.5f);
    double sample = 0.0;
    pedal.processMono(&sample, &sample, 1);
    EXPECT_EQ(pedal.getCompressor().getRatio(), 0.25);
    EXPECT_EQ(pedal.getCompressor().getRelease(), 275.0);
}

} // namespace
