// Under test: AnalogManKingOfTone, ProcoRat and TS7.
// King, Rattus and TS7 pedals: a thread that turns every knob and switch while the audio thread
// processes blocks. Run under ThreadSanitizer in CI: the settings reach the audio thread without
// a data race, every output stays finite and within a few volts, and once the moves stop the
// circuits settle on the last values at the next block.

#include "models/diodes/PedalDiodeModels.h"
#include "models/pedals/AnalogManKingOfTone.h"
#include "models/pedals/ProcoRat.h"
#include "models/pedals/TS7.h"
#include "models/tests/AmplifierTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;

/** Moves every parameter except the on/off switches given in skip (a bit per index). */
template <typename Processor>
void moveSettingsWhileProcessing(Processor& p, unsigned skip, double bound)
{
    // Rate and block size are set before the second thread exists, so setParameterValue is the
    // only call that runs against processMono.
    p.setSampleRate(176400.0f);
    p.setBlockSize(128);
    const std::vector<double> x = AmplifierTestSignals::pluckedGuitar(176400.0, 0.25, 0.5);
    std::atomic<bool> stop{false};

    // The thread holds p, skip and stop by reference, so it has to be joined before this function
    // returns.
    std::thread mover([&] {
        float v = 0.0f;
        while (!stop.load())
        {
            // A set bit leaves that index alone. The shift needs parameter indices below 32.
            for (int i = 0; i < p.getNumParameters(); ++i)
                if ((skip & (1u << i)) == 0u)
                    p.setParameterValue(i, v);
            // Steps of 1/8 are exact in binary, so v reaches exactly 1.0 after eight steps and
            // then wraps to 0. Both ends of every knob are visited.
            v = v >= 1.0f ? 0.0f : v + 0.125f;
        }
    });

    std::vector<double> y(128);
    // Results are gathered in a flag rather than asserted in the loop: a fatal assertion would
    // return with the thread still joinable, and its destructor would end the program.
    bool allBounded = true;
    for (int round = 0; round < 4; ++round)
        for (std::size_t done = 0; done + 128 <= x.size(); done += 128)
        {
            // The output goes to its own buffer, so x stays intact for the next round. A tail
            // shorter than 128 samples is dropped.
            p.processMono(const_cast<double*>(x.data()) + done, y.data(), 128);
            for (std::size_t i = 0; i < 128; ++i)
                allBounded = allBounded && std::isfinite(y[i]) && std::fabs(y[i]) <= bound;
        }
    // Joining here orders the mover's last write before any setting the caller makes next.
    stop.store(true);
    mover.join();
    EXPECT_TRUE(allBounded);
}

TEST(PedalParameterConcurrency, KingSettingsMoveWhileItProcesses)
{
    using P = AnalogManKingOfToneDual::Parameters;
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    moveSettingsWhileProcessing(pedal, (1u << P::StatusA) | (1u << P::StatusB), 10.0);

    // Only values set here can be checked. The other knobs, such as channel A's volume, stay
    // wherever the mover happened to stop.
    pedal.setParameterValue(P::GainA, 1.0f);
    pedal.setParameterValue(P::HiGainModeA, 0.0f);
    pedal.setParameterValue(P::Switch1A, 1.0f);
    pedal.setParameterValue(P::Switch2A, 0.0f);
    pedal.setParameterValue(P::VolumeB, 0.5f);
    pedal.setParameterValue(P::PresenceB, 0.0f);
    // One silent sample makes a whole block, enough for the pending settings to be taken over.
    double sample = 0.0;
    pedal.processMono(&sample, &sample, 1);
    const AnalogManKingOfTone& a = pedal.getChannelA();
    const AnalogManKingOfTone& b = pedal.getChannelB();
    EXPECT_EQ(a.getInputStage().Gf, 1.0 / 101000.0);
    EXPECT_EQ(a.getGainStage().G3, 1.0 / 10000.0);
    EXPECT_EQ(a.getGainStage().feedbackDiodes, &AnalogManKingOfToneDiodeModels::diodeModelGainStage);
    EXPECT_EQ(a.getClippingStage().diodes, &AnalogManKingOfToneDiodeModels::diodeModelDisconnected);
    EXPECT_EQ(a.getOutputGain(), AnalogManKingOfTone::outputGainFor(1.0f, 0.0f));
    EXPECT_EQ(b.getClippingStage().volumeFactor, AnalogManKingOfTone::volumeFactorFor(0.5f));
    EXPECT_EQ(b.getClippingStage().Gp, 1.0);
}

TEST(PedalParameterConcurrency, RattusSettingsMoveWhileItProcesses)
{
    using P = ProcoRat::Parameters;
    ProcoRat pedal("Rattus", 44100.0f);
    moveSettingsWhileProcessing(pedal, 1u << P::Status, 5.0);

    pedal.setParameterValue(P::Distortion, 1.0f);
    pedal.setParameterValue(P::Filter, 0.0f);
    pedal.setParameterValue(P::Volume, 0.25f);
    double sample = 0.0;
    pedal.processMono(&sample, &sample, 1);
    // The expected value comes from the same static function the pedal's knob law is tested with,
    // so exact equality is fair.
    EXPECT_EQ(pedal.getCircuit().Gg, ProcoRat::feedbackConductanceFor(1.0f));
    EXPECT_EQ(pedal.getCircuit().inputGain, 2.0);
    EXPECT_EQ(pedal.getCircuit().Gf, 1.0 / 1500.0);
    // Volume glides over many samples, so after one sample only the target can equal 0.25.
    EXPECT_EQ(pedal.getOutputFilter().getTarget(0), 0.25f);
}

TEST(PedalParameterConcurrency, TS7SettingsMoveWhileItProcesses)
{
    using P = TS7::Parameters;
    using Network = TS7ToneLevelCircuit::Parameters;
    TS7 pedal("TS7", 44100.0f);
    moveSettingsWhileProcessing(pedal, 1u << P::Status, 10.0);

    pedal.setParameterValue(P::Drive, 1.0f);
    pedal.setParameterValue(P::Tone, 0.25f);
    pedal.setParameterValue(P::Level, 0.75f);
    pedal.setParameterValue(P::Hot, 1.0f);
    double sample = 0.0;
    pedal.processMono(&sample, &sample, 1);
    EXPECT_EQ(pedal.getClipper().getGainResistor(), TS7::gainResistorForDrive(1.0f));
    EXPECT_EQ(pedal.getClipper().getHPFCap(), 470e-9);
    EXPECT_EQ(pedal.getClipper().getHPFRes(), 1000.0);
    // Network numbers the circuit's own parameters, separate from the pedal's P. These are glide
    // targets, not the values reached, and all three are exact floats.
    EXPECT_EQ(pedal.getToneLevel().getTarget(Network::Tone), 0.25f);
    EXPECT_EQ(pedal.getToneLevel().getTarget(Network::Level), 0.75f);
    EXPECT_EQ(pedal.getToneLevel().getTarget(Network::Hot), 1.0f);
}

} // namespace
