// King overdrive: the parameter tables of the channel and the dual, the knob laws that reach the
// stages (conductances, volume factor, output gain, diode choices), silence, the input coupling
// filter, rail limiting, failed solves, the dual's per-channel on/off switches, rate changes,
// non-finite input and an allocation-free audio path.

#include "models/pedals/AnalogManKingOfTone.h"
#include "models/diodes/PedalDiodeModels.h"
#include "models/tests/AmplifierTestSignals.h"
#include "models/tests/pedals/PedalTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{

using namespace Tavrel;
using P = AnalogManKingOfTone::Parameters;
using DP = AnalogManKingOfToneDual::Parameters;
using Mode = AudioProcessor::ProcessingMode;
namespace Laws = AnalogManKingOfToneDiodeModels;

// Takes the signal by value and processes that copy in place, so the caller's input stays intact
// for the next pedal. The whole signal goes through as one block, and the pedal keeps its state
// between calls.
template <typename Pedal>
std::vector<double> run(Pedal& pedal, std::vector<double> x)
{
    pedal.processMono(x.data(), x.data(), static_cast<int>(x.size()));
    return x;
}

/** Applies pending knob changes (one silent sample from rest leaves the rest state). */
template <typename Pedal>
void settle(Pedal& pedal)
{
    double z = 0.0;
    pedal.processMono(&z, &z, 1);
}

std::vector<double> guitar(double rate, double peak = 0.5)
{
    return AmplifierTestSignals::pluckedGuitar(rate, 0.5, peak);
}

TEST(AnalogManKingOfTone, ChannelParameterTableAndConstructionDefaults)
{
    AnalogManKingOfTone pedal("KOT", 44100.0f);
    EXPECT_EQ(pedal.getNumInputChannels(), 1);
    EXPECT_EQ(pedal.getNumOutputChannels(), 1);
    const char* const names[] = {"Status", "Gain", "Tone", "Presence", "Volume", "Switch 1", "Switch 2", "HiGain Mode"};
    const float defaults[] = {1.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    PedalTest::expectUnitKnobs(pedal, names, defaults);
    EXPECT_EQ(pedal.getProcessingMode(), Mode::Normal);
    // The stages hold conductances. With the gain knob at 0.5 the feedback is 1 kΩ + 0.5 × 100 kΩ
    // = 51 kΩ, and the input resistance is 110 kΩ - 0.5 × 100 kΩ = 60 kΩ.
    EXPECT_EQ(pedal.getInputStage().Gf, 1.0 / 51000.0);
    EXPECT_EQ(pedal.getGainStage().G3, 1.0 / 60000.0);
    // Tone at 0.5 splits 25 kΩ evenly, and each half has 1 Ω in series: 12500 + 1 = 12501 Ω.
    EXPECT_EQ(pedal.getClippingStage().Gt1, 1.0 / 12501.0);
    EXPECT_EQ(pedal.getClippingStage().Gt2, 1.0 / 12501.0);
    EXPECT_EQ(pedal.getClippingStage().Gp, 1.0);
    EXPECT_NEAR(pedal.getClippingStage().volumeFactor, 0.190845, 1e-6);
    // A diode pair is taken out by pointing the stage at a disconnected model, so the stage has a
    // model in either position and the tests can compare addresses.
    EXPECT_EQ(pedal.getGainStage().feedbackDiodes, &Laws::diodeModelDisconnected);
    EXPECT_EQ(pedal.getGainStage().rail, &Laws::railModel);
    EXPECT_EQ(pedal.getClippingStage().diodes, &Laws::diodeModelDisconnected);
    EXPECT_EQ(pedal.getInputStage().rail, &Laws::railModel);
    // The expected value is computed in float and then widened, because the exact comparison would
    // fail against a power taken in double. It is about 0.851, or -1.4 dB.
    EXPECT_EQ(pedal.getOutputGain(), static_cast<double>(std::pow(10.0f, -0.07f)));
}

// The sixteen parameters are two runs of the channel's eight, first A and then B. The defaults of
// the two differ only at index 5, "Switch 1 A".
TEST(AnalogManKingOfTone, DualParameterTableAndChannelDefaults)
{
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    ASSERT_EQ(pedal.getNumParameters(), 16);
    const char* stems[] = {"Status", "Gain", "Tone", "Presence", "Volume", "Switch 1", "Switch 2", "HiGain Mode"};
    const float defaults[] = {1.0f, 0.5f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f,
                              1.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 16; ++i)
    {
        // The remainder picks the stem and the half picks the channel: index 11 is 11 % 8 = 3,
        // giving "Presence B".
        const std::string name = std::string(stems[i % 8]) + (i < 8 ? " A" : " B");
        SCOPED_TRACE(name);
        EXPECT_TRUE(pedal.getParameterName(i).equals(name.c_str()));
        EXPECT_EQ(pedal.getParameterRange(i).min, 0.0f);
        EXPECT_EQ(pedal.getParameterRange(i).max, 1.0f);
        EXPECT_EQ(pedal.getParameterDefaultValue(i), defaults[i]);
    }
    EXPECT_TRUE(pedal.getChannelA().getName().equals("KOT Stage A"));
    EXPECT_TRUE(pedal.getChannelB().getName().equals("KOT Stage B"));
    // "Switch 1 A" is on: channel A starts with its gain-stage diodes in and its rails out.
    EXPECT_EQ(pedal.getChannelA().getParameterValue(P::Switch1), 1.0f);
    EXPECT_EQ(pedal.getChannelA().getGainStage().feedbackDiodes, &Laws::diodeModelGainStage);
    EXPECT_EQ(pedal.getChannelA().getGainStage().rail, &Laws::railModelDisconnected);
    // Switch 1 alone raises the output gain to 10^0.09, about 1.23. Channel B, with both switches
    // off, stays at 10^-0.07.
    EXPECT_EQ(pedal.getChannelA().getOutputGain(), static_cast<double>(std::pow(10.0f, 0.09f)));
    EXPECT_EQ(pedal.getChannelB().getGainStage().feedbackDiodes, &Laws::diodeModelDisconnected);
    EXPECT_EQ(pedal.getChannelB().getGainStage().rail, &Laws::railModel);
    EXPECT_EQ(pedal.getChannelB().getOutputGain(), static_cast<double>(std::pow(10.0f, -0.07f)));
}

TEST(AnalogManKingOfTone, GainKnobSetsBothGangsAndHiGainModeRaisesTheFeedbackBase)
{
    struct Row
    {
        float gain, hiGain;
        // Feedback is a base plus 100 kΩ × gain, with a base of 1 kΩ, or 100 kΩ in high gain mode.
        // A gain of 0.25 gives 26 kΩ or 125 kΩ. The input resistance is 110 kΩ - 100 kΩ × gain, so
        // 85 kΩ in both modes. The mode counts as on from 0.5.
        double feedbackResistance, inputResistance;
    };
    const Row rows[] = {
        {0.0f, 0.0f, 1000.0, 110000.0},  {1.0f, 0.0f, 101000.0, 10000.0}, {0.0f, 1.0f, 100000.0, 110000.0},
        {1.0f, 1.0f, 200000.0, 10000.0}, {0.25f, 0.0f, 26000.0, 85000.0}, {0.25f, 0.5f, 125000.0, 85000.0},
    };
    AnalogManKingOfTone pedal("KOT", 44100.0f);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "gain " << row.gain << " hi " << row.hiGain);
        // Either knob recomputes both values from the current settings of the two.
        pedal.setParameterValue(P::Gain, row.gain);
        // Settling after each knob makes the two changes arrive separately. The first is computed
        // with the mode left over from the previous row, and the second has to correct that.
        settle(pedal);
        pedal.setParameterValue(P::HiGainMode, row.hiGain);
        settle(pedal);
        EXPECT_DOUBLE_EQ(1.0 / pedal.getInputStage().Gf, row.feedbackResistance);
        EXPECT_DOUBLE_EQ(1.0 / pedal.getGainStage().G3, row.inputResistance);
    }
}

TEST(AnalogManKingOfTone, ToneVolumeAndPresenceLaws)
{
    AnalogManKingOfTone pedal("KOT", 44100.0f);
    struct ToneRow
    {
        float x;
        // The 25 kΩ pot is split by the knob with 1 Ω added on each side, so neither conductance
        // can become infinite. At 0.2 the parts are 25000 × 0.8 + 1 = 20001 Ω and 25000 × 0.2 + 1
        // = 5001 Ω.
        double r1, r2;
    };
    for (const ToneRow& row :
         {ToneRow{0.0f, 25001.0, 1.0}, ToneRow{0.2f, 20001.0, 5001.0}, ToneRow{1.0f, 1.0, 25001.0}})
    {
        SCOPED_TRACE(row.x);
        pedal.setParameterValue(P::Tone, row.x);
        settle(pedal);
        // The stage holds a conductance, so it is inverted back, and the tolerance is in ohms.
        EXPECT_NEAR(1.0 / pedal.getClippingStage().Gt1, row.r1, 1e-3);
        EXPECT_NEAR(1.0 / pedal.getClippingStage().Gt2, row.r2, 1e-3);
    }
    struct Row
    {
        float x;
        double value;
        double tolerance;
    };
    // Presence: 1 Ω at the bottom, 50 kΩ·taper10 + 1 Ω above.
    for (const Row& row : {Row{0.0f, 1.0, 1e-12}, Row{0.5f, 5001.0, 1e-6}, Row{1.0f, 50001.0, 1e-6}})
    {
        SCOPED_TRACE(row.x);
        pedal.setParameterValue(P::Presence, row.x);
        settle(pedal);
        // The taper gives 0.1 at half travel, hence 50000 × 0.1 + 1 = 5001 Ω.
        EXPECT_NEAR(1.0 / pedal.getClippingStage().Gp, row.value, row.tolerance);
    }
    // Volume: the 100 kΩ pot at taper20 with its wiper loaded by 333.33 kΩ.
    for (const Row& row : {Row{0.0f, 1.0e-5, 2e-7}, Row{0.5f, 0.190845, 1e-6}, Row{1.0f, 0.99999, 1e-5}})
    {
        SCOPED_TRACE(row.x);
        pedal.setParameterValue(P::Volume, row.x);
        settle(pedal);
        // At half travel the taper gives 0.2. The lower 20 kΩ in parallel with the load is about
        // 18.87 kΩ, and 18.87 / (18.87 + 80) is about 0.1908. Without the load it would be 0.2.
        EXPECT_NEAR(pedal.getClippingStage().volumeFactor, row.value, row.tolerance);
    }
    // Even at the end stops the factor stays strictly between 0 and 1, so the volume knob never
    // mutes the channel completely.
    EXPECT_LT(AnalogManKingOfTone::volumeFactorFor(1.0f), 1.0);
    EXPECT_GT(AnalogManKingOfTone::volumeFactorFor(0.0f), 0.0);
}

TEST(AnalogManKingOfTone, SwitchesChooseTheDiodesAndLevelTheOutput)
{
    struct Row
    {
        float s1, s2;
        // The four gains correspond to -1.4, 1.8, -1.3 and 0 dB. Switch 1 and switch 2 together do
        // not simply multiply their separate effects, so each combination needs its own row.
        double outputGain;
        const AntiparallelDiodesCurrentModel* feedback;
        const DiodeCurrentModel* rail;
        const AntiparallelDiodesCurrentModel* clipping;
    };
    // Switch 1 moves two things at once: the feedback diodes go in as the rails go out. Switch 2
    // affects only the clipping pair. The last two rows pin the threshold, 0.5 being on and 0.49
    // off, and the final row also shows that the first models come back.
    const Row rows[] = {
        {0.0f, 0.0f, 0.8511381, &Laws::diodeModelDisconnected, &Laws::railModel, &Laws::diodeModelDisconnected},
        {1.0f, 0.0f, 1.2302688, &Laws::diodeModelGainStage, &Laws::railModelDisconnected,
         &Laws::diodeModelDisconnected},
        {0.0f, 1.0f, 0.8609937, &Laws::diodeModelDisconnected, &Laws::railModel, &Laws::diodeModelClippingStage},
        {0.5f, 0.5f, 1.0, &Laws::diodeModelGainStage, &Laws::railModelDisconnected, &Laws::diodeModelClippingStage},
        {0.49f, 0.0f, 0.8511381, &Laws::diodeModelDisconnected, &Laws::railModel, &Laws::diodeModelDisconnected},
    };
    AnalogManKingOfTone pedal("KOT", 44100.0f);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "switch 1 " << row.s1 << " switch 2 " << row.s2);
        pedal.setParameterValue(P::Switch1, row.s1);
        pedal.setParameterValue(P::Switch2, row.s2);
        settle(pedal);
        EXPECT_NEAR(pedal.getOutputGain(), row.outputGain, 1e-7);
        EXPECT_EQ(pedal.getGainStage().feedbackDiodes, row.feedback);
        EXPECT_EQ(pedal.getGainStage().rail, row.rail);
        EXPECT_EQ(pedal.getClippingStage().diodes, row.clipping);
        // The input stage's rails never switch.
        EXPECT_EQ(pedal.getInputStage().rail, &Laws::railModel);
    }
}

// Exact zero is asked for, not just a small value: with no input the solvers must stay at rest,
// without an offset or a rounding residue growing through the full gain of two channels.
TEST(AnalogManKingOfTone, SilenceGivesExactlyZeroInEverySwitchSetting)
{
    // The three bits are switch 1, switch 2 and the high gain mode of channel A. Combination 5,
    // for example, is switch 1 and high gain with switch 2 off. The lowest bit also sets switch 2
    // of channel B.
    for (int combination = 0; combination < 8; ++combination)
    {
        SCOPED_TRACE(combination);
        AnalogManKingOfToneDual pedal("King", 44100.0f);
        pedal.setParameterValue(DP::Switch1A, (combination & 1) ? 1.0f : 0.0f);
        pedal.setParameterValue(DP::Switch2A, (combination & 2) ? 1.0f : 0.0f);
        pedal.setParameterValue(DP::HiGainModeA, (combination & 4) ? 1.0f : 0.0f);
        pedal.setParameterValue(DP::Switch2B, (combination & 1) ? 1.0f : 0.0f);
        pedal.setParameterValue(DP::GainA, 1.0f);
        pedal.setParameterValue(DP::GainB, 1.0f);
        pedal.setParameterValue(DP::VolumeB, 1.0f);
        const std::vector<double> y = run(pedal, std::vector<double>(2048, 0.0));
        // Asserting ends the test at the first bad sample instead of reporting up to 2048 of them.
        for (double v : y)
            ASSERT_EQ(v, 0.0);
    }
}

TEST(AnalogManKingOfTone, InputFilterIsAHighPassNear16HzWithAlmostUnityPassBand)
{
    AnalogManKingOfToneInputFilter filter(5000.0, 48000.0f);
    // Index 0 is the constant term and index 1 the factor of s. The constructor's first argument,
    // 5000, enters only the factor of s in the denominator, which becomes about 10100.
    EXPECT_DOUBLE_EQ(filter.analogDenominator[0], 1005000.01);
    EXPECT_DOUBLE_EQ(filter.analogDenominator[1], 0.0200000002 * 5000.0 + 10000.0002);
    EXPECT_EQ(filter.analogNumerator[0], 0.0);
    EXPECT_EQ(filter.analogNumerator[1], 10000.0002);
    // Evaluates the digital filter on the unit circle at the given frequency. The leading
    // denominator coefficient is part of the quotient, so the result does not depend on the
    // coefficients being normalised.
    auto gain = [&filter](double f) {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / 48000.0);
        return std::abs((filter.digitalNumerator[0] + filter.digitalNumerator[1] * z1)
                        / (filter.digitalDenominator[0] + filter.digitalDenominator[1] * z1));
    };
    // 10000 / 10100 is about 0.990, the small loss in the pass band.
    const double passBand = 10000.0002 / (0.0200000002 * 5000.0 + 10000.0002);
    EXPECT_NEAR(gain(5000.0), passBand, 1e-3);
    // The pole lies at 1005000 / 10100, about 99.5 rad/s, which over 2π is 15.8 Hz.
    const double corner = 1005000.01 / (0.0200000002 * 5000.0 + 10000.0002) / (2.0 * M_PI);
    EXPECT_NEAR(corner, 15.8, 0.1);
    // A first-order high-pass is down by √2 at its corner. So far below the sample rate, the
    // digital response is close enough to the analog one for the analog corner to be used.
    EXPECT_NEAR(gain(corner), passBand / std::sqrt(2.0), 1e-3);
    // At 0 Hz the two numerator coefficients are added directly, so an exact 0 means that they
    // cancel completely and no direct voltage gets through.
    EXPECT_EQ(gain(0.0), 0.0);
}

TEST(AnalogManKingOfTone, RailsHoldTheGainStageWhenItsDiodesAreOut)
{
    // Full gain (10 kΩ in, 220 kΩ feedback: about 22×) with a 1 V signal.
    auto peak = [](const DiodeCurrentModel& rail, const AntiparallelDiodesCurrentModel& pair) {
        // Drives the gain stage alone, without the input stage before it, so its level is set only
        // by the sine, the gain and the models chosen here.
        AnalogManKingOfToneGainStage stage(176400.0);
        stage.G3 = AnalogManKingOfTone::gainStageInputConductanceFor(1.0f);
        stage.rail = &rail;
        stage.feedbackDiodes = &pair;
        double highest = 0.0;
        for (double v : AmplifierTestSignals::sine(176400.0, 0.1, 200.0, 1.0))
            highest = std::fmax(highest, std::fabs(stage.process(v)));
        // A failed solve puts out 0, which could make the peak look limited. Without this check a
        // low peak would prove nothing about the rails or the diodes.
        EXPECT_EQ(stage.statistics.failures, 0u);
        return highest;
    };
    const double railed = peak(Laws::railModel, Laws::diodeModelDisconnected);
    // The op-amp model has no current limit, so the rail diodes carry amperes when it is driven
    // hard: the output settles about a volt and a half past the rail, never near the ~22 V
    // the gain would ask for.
    EXPECT_GT(railed, 2.2);
    EXPECT_LT(railed, 4.0);
    // With neither rails nor diodes the stage is free to follow its gain, which asks for about 22
    // V. This is the reference that shows the limiting above comes from the rails.
    const double free = peak(Laws::railModelDisconnected, Laws::diodeModelDisconnected);
    EXPECT_GT(free, 15.0);
    // Now the diodes work alone, with the rails out. The bound is relative: if the free peak were
    // 21 V, the diodes would have to keep it under 7 V.
    const double clipped = peak(Laws::railModelDisconnected, Laws::diodeModelGainStage);
    EXPECT_LT(clipped, free / 3.0);
}

TEST(AnalogManKingOfTone, FullLevelSweepSolvesInEverySettingAtTheOversampledRates)
{
    // 1 V from 100 Hz to 5 kHz at full gain saturates the input stage, so the gain stage sees
    // ±3.5 V edges at up to 22× gain: its diode pair conducts amperes on the way and, with the
    // rails in, the first Newton steps aim tens of volts past them. The pedal runs in the
    // oversampled stage, at 176.4 kHz or more.
    for (float rate : {176400.0f, 192000.0f})
    {
        // Half a second of signal is 88200 samples at the lower rate and 96000 at the higher one.
        std::vector<double> x(static_cast<std::size_t>(rate * 0.5));
        // The frequency grows as 100 × exp(kt), with k = ln(50) / 0.5, about 7.82, so it reaches
        // 5000 Hz at the end of the half second.
        const double k = std::log(5000.0 / 100.0) / 0.5;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const double t = static_cast<double>(i) / rate;
            // The phase is the integral of that frequency over time. Putting the momentary
            // frequency straight into the sine would sweep faster and well beyond 5 kHz.
            x[i] = std::sin(2.0 * M_PI * 100.0 * (std::exp(k * t) - 1.0) / k);
        }
        // Eight settings from three bits, each on a new pedal, so that a failure or a leftover
        // state cannot carry over into the next one.
        for (int setting = 0; setting < 8; ++setting)
        {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " switches " << setting);
            AnalogManKingOfTone pedal("KOT", 44100.0f);
            // The pedal is built at 44100 and moved to the high rate before any audio, so the rate
            // has to reach each stage for the solves to succeed there.
            pedal.setSampleRate(rate);
            pedal.setParameterValue(P::Gain, 1.0f);
            pedal.setParameterValue(P::Switch1, (setting & 1) ? 1.0f : 0.0f);
            pedal.setParameterValue(P::Switch2, (setting & 2) ? 1.0f : 0.0f);
            pedal.setParameterValue(P::HiGainMode, (setting & 4) ? 1.0f : 0.0f);
            const std::vector<double> y = run(pedal, x);
            // The counters are needed beside the check on the output, since a failed solve gives a
            // finite 0 and would pass that check unnoticed.
            EXPECT_EQ(pedal.getInputStage().statistics.failures, 0u);
            EXPECT_EQ(pedal.getGainStage().statistics.failures, 0u);
            EXPECT_EQ(pedal.getClippingStage().statistics.failures, 0u);
            EXPECT_TRUE(AmplifierTestSignals::allFinite(y));
            // Rails or diodes hold the gain stage's output to a few volts throughout.
            EXPECT_LT(std::fabs(pedal.getGainStage().u1[AnalogManKingOfToneGainStage::W]), 4.0);
        }
    }
}

// Covers three ways of failing: a finite value that is far too large, a NaN and an infinity. In
// each case the stage must give 0, count one failure and drop its whole history, because a broken
// state would otherwise feed the next solve.
TEST(AnalogManKingOfTone, FailedSolveOutputsZeroAndRestartsFromZeroState)
{
    const std::vector<double> x = AmplifierTestSignals::sine(44100.0, 0.02, 300.0, 0.5);
    const double blowUp = 1.0e6; // far beyond what the rail diodes' exponential can represent

    AnalogManKingOfToneInputStage input(44100.0);
    AnalogManKingOfToneGainStage gain(44100.0);
    AnalogManKingOfToneClippingStage clipping(44100.0);
    clipping.diodes = &Laws::diodeModelClippingStage;
    // Runs the stages in series, so that all three hold real signal history before the failures.
    for (double v : x)
        clipping.process(gain.process(input.process(v)));
    // Without this precondition the zero checks further down could pass on a stage that had never
    // left rest.
    ASSERT_NE(input.u1[AnalogManKingOfToneInputStage::O], 0.0);

    EXPECT_EQ(input.process(blowUp), 0.0);
    EXPECT_EQ(input.statistics.failures, 1u);
    EXPECT_EQ(clipping.process(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(clipping.statistics.failures, 1u);
    EXPECT_EQ(gain.process(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(gain.statistics.failures, 1u);
    // Both past samples of the node voltages are covered. These two stages have four nodes and the
    // clipping stage has five, which is why it gets a loop of its own.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(input.u1[i], 0.0);
        EXPECT_EQ(input.u2[i], 0.0);
        EXPECT_EQ(gain.u1[i], 0.0);
        EXPECT_EQ(gain.u2[i], 0.0);
    }
    // The stored currents are part of the history too. If only the voltages were zeroed, the first
    // sample after the failure would differ from that of a new stage.
    EXPECT_EQ(input.iC1, 0.0);
    EXPECT_EQ(input.iC2, 0.0);
    EXPECT_EQ(input.iC3, 0.0);
    EXPECT_EQ(gain.iC1, 0.0);
    EXPECT_EQ(gain.iC2, 0.0);
    EXPECT_EQ(gain.xPrevious, 0.0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(clipping.u1[i], 0.0);
    EXPECT_EQ(clipping.iCt, 0.0);
    EXPECT_EQ(clipping.iCp, 0.0);

    // From there each stage goes on exactly as a new one would.
    AnalogManKingOfToneInputStage freshInput(44100.0);
    AnalogManKingOfToneGainStage freshGain(44100.0);
    AnalogManKingOfToneClippingStage freshClipping(44100.0);
    freshClipping.diodes = &Laws::diodeModelClippingStage;
    // Each stage gets the raw signal here instead of the output of the one before, so a difference
    // points at the stage that caused it.
    for (double v : x)
    {
        ASSERT_EQ(input.process(v), freshInput.process(v));
        ASSERT_EQ(gain.process(v), freshGain.process(v));
        ASSERT_EQ(clipping.process(v), freshClipping.process(v));
    }
    // The count is still 1: restarting clears the state but not the statistics, and the run above
    // added no failure.
    EXPECT_EQ(input.statistics.failures, 1u);
}

// The dual is compared bit for bit with standalone channels, which shows that it adds nothing of
// its own and that a channel that is off passes the signal through untouched.
TEST(AnalogManKingOfTone, DualRunsEachChannelOnlyWhenItsStatusIsOn)
{
    const std::vector<double> x = guitar(44100.0);
    // A standalone channel on channel B's defaults, and one on channel A's ("Switch 1" on).
    AnalogManKingOfTone aloneB("B", 44100.0f);
    AnalogManKingOfTone aloneA("A", 44100.0f);
    aloneA.setParameterValue(P::Switch1, 1.0f);
    // Both references start from rest, as the duals below do. An exact comparison is only possible
    // between pedals with the same history.
    const std::vector<double> yB = run(aloneB, x);
    const std::vector<double> yA = run(aloneA, x);
    const std::vector<double> yAB = run(aloneB, yA);
    (void)yAB;

    AnalogManKingOfToneDual onlyB("King", 44100.0f);
    onlyB.setParameterValue(DP::StatusA, 0.0f);
    EXPECT_EQ(onlyB.getChannelA().getProcessingMode(), Mode::Bypass);
    EXPECT_EQ(run(onlyB, x), yB);

    AnalogManKingOfToneDual onlyA("King", 44100.0f);
    onlyA.setParameterValue(DP::StatusB, 0.0f);
    EXPECT_EQ(run(onlyA, x), yA);

    AnalogManKingOfToneDual both("King", 44100.0f);
    // New channels are needed because the two above already hold the state of earlier runs. They
    // are chained as A into B, the order the dual has to follow.
    AnalogManKingOfTone seriesA("A", 44100.0f), seriesB("B", 44100.0f);
    seriesA.setParameterValue(P::Switch1, 1.0f);
    EXPECT_EQ(run(both, x), run(seriesB, run(seriesA, x)));

    AnalogManKingOfToneDual neither("King", 44100.0f);
    neither.setParameterValue(DP::StatusA, 0.0f);
    // A value just under 0.5 still counts as off.
    neither.setParameterValue(DP::StatusB, 0.4999f);
    EXPECT_EQ(run(neither, x), x);
}

/** Reaches the dual's parameter hook with indices the table does not have. */
class DualWithOpenHook : public AnalogManKingOfToneDual
{
public:
    using AnalogManKingOfToneDual::AnalogManKingOfToneDual;
    // Calls the hook directly, without going through setParameterValue, so the index arrives
    // exactly as given.
    void change(int index, float value) { onParameterValueChange(index, value); }
};

TEST(AnalogManKingOfTone, DualIgnoresIndicesBeyondItsTable)
{
    const std::vector<double> x = guitar(44100.0);
    DualWithOpenHook touched("King", 44100.0f);
    AnalogManKingOfToneDual untouched("King", 44100.0f);
    // 16 is the first index past the table. A value of 0 is the telling one: if 16 were wrapped to
    // a channel's index 0, it would switch that channel off, and the mode checks below would see
    // it.
    for (int index : {16, 17, 100, -1})
        touched.change(index, 0.0f);
    EXPECT_EQ(touched.getChannelA().getProcessingMode(), Mode::Normal);
    EXPECT_EQ(touched.getChannelB().getProcessingMode(), Mode::Normal);
    EXPECT_EQ(run(touched, x), run(untouched, x));
    // Index 8 + i reaches channel B's index i.
    touched.change(DP::GainB, 0.0f);
    // The getter returns a const reference, but the pedal itself is not const, so the cast is
    // allowed. Only channel B is settled, as it is the one that was changed.
    settle(const_cast<AnalogManKingOfTone&>(touched.getChannelB()));
    EXPECT_DOUBLE_EQ(1.0 / touched.getChannelB().getInputStage().Gf, 1000.0);
    // Channel A keeps 51 kΩ, the value for its default gain, so the change to B did not spill
    // over.
    EXPECT_DOUBLE_EQ(1.0 / touched.getChannelA().getInputStage().Gf, 51000.0);
}

TEST(AnalogManKingOfTone, RateChangeStoresTheRateEverywhereAndKeepsTheState)
{
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    run(pedal, guitar(44100.0));
    const AnalogManKingOfTone& a = pedal.getChannelA();
    // Copies the number, because the reference to the channel follows its live state. It has to be
    // non-zero, or the later comparison could not tell a kept state from a cleared one.
    const double before = a.getInputStage().u1[AnalogManKingOfToneInputStage::O];
    ASSERT_NE(before, 0.0);
    pedal.setSampleRate(176400.0f);
    EXPECT_EQ(a.getInputFilter().getSampleRate(), 176400.0f);
    EXPECT_EQ(a.getInputStage().sampleRate, 176400.0);
    EXPECT_EQ(a.getGainStage().sampleRate, 176400.0);
    EXPECT_EQ(a.getClippingStage().sampleRate, 176400.0);
    EXPECT_EQ(pedal.getChannelB().getClippingStage().sampleRate, 176400.0);
    // The voltage survives the rate change exactly, so the change does not throw the signal back
    // to zero.
    EXPECT_EQ(a.getInputStage().u1[AnalogManKingOfToneInputStage::O], before);

    // At the new rate the pedal sounds as one built there: same band-limited response.
    AnalogManKingOfToneDual native("King", 176400.0f);
    // The reset is needed for the comparison, since the pedal still holds the guitar signal and
    // the native one starts from rest. Equality after it shows that no coefficient of the old rate
    // is left.
    pedal.resetMemory();
    const std::vector<double> x = AmplifierTestSignals::sine(176400.0, 0.1, 440.0, 0.1);
    EXPECT_EQ(run(pedal, x), run(native, x));
}

TEST(AnalogManKingOfTone, NonFiniteInputRecoversAfterMemoryReset)
{
    const std::vector<double> x = guitar(44100.0);
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    AnalogManKingOfToneDual fresh("King", 44100.0f);
    run(pedal, x);
    // A NaN and, ten samples later, an infinity, so the second one arrives while the stages are
    // still recovering from the first.
    std::vector<double> bad(64, 0.1);
    bad[10] = std::numeric_limits<double>::quiet_NaN();
    bad[20] = std::numeric_limits<double>::infinity();
    // Both the damaged block and the good signal after it must stay finite, still without any
    // reset.
    EXPECT_TRUE(AmplifierTestSignals::allFinite(run(pedal, bad)));
    EXPECT_TRUE(AmplifierTestSignals::allFinite(run(pedal, x)));
    pedal.resetMemory();
    // After the reset the output equals that of a new pedal bit for bit, so nothing from the bad
    // samples remains in any stage or filter.
    EXPECT_EQ(run(pedal, x), run(fresh, x));
}

TEST(AnalogManKingOfTone, ASingleNonFiniteSampleCostsOnlyThatSample)
{
    // The stages turn the bad sample into 0, so the rig sees finite output and resets nothing:
    // the channel must come back by itself.
    const std::vector<double> x = AmplifierTestSignals::sine(44100.0, 0.2, 220.0, 0.2);
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        SCOPED_TRACE(bad);
        AnalogManKingOfToneDual pedal("King", 44100.0f);
        AnalogManKingOfToneDual fresh("King", 44100.0f);
        std::vector<double> damaged = x;
        // The bad sample comes about 2.3 ms into a tone of 8820 samples. The comparison starts at
        // sample 4410, almost 100 ms later, which is about ten time constants of a 16 Hz
        // high-pass.
        damaged[100] = bad;
        const std::vector<double> y = run(pedal, damaged);
        const std::vector<double> reference = run(fresh, x);
        EXPECT_TRUE(AmplifierTestSignals::allFinite(y));
        // Both settle to the same steady tone once the disturbance has died away.
        const std::size_t from = x.size() / 2;
        EXPECT_GT(AmplifierTestSignals::rms(y, from), 0.5 * AmplifierTestSignals::rms(reference, from));
        // Equality is not asked for, because the restarted stages approach the old steady state
        // only gradually. The remaining difference must be under 5 % of the tone's level.
        EXPECT_LT(AmplifierTestSignals::rmsDifference(y, reference, from),
                  0.05 * AmplifierTestSignals::rms(reference, from));
    }
}

TEST(AnalogManKingOfTone, AudioPathAllocatesNothing)
{
    AnalogManKingOfToneDual pedal("King", 44100.0f);
    const std::vector<double> x = guitar(44100.0, 1.0);
    // The block size is announced before the measurement and matches the one given to the helper,
    // so that buffers can be sized beforehand and not in the audio path. The signal peaks at 1.0,
    // twice the level used in the other guitar tests.
    pedal.setBlockSize(4096);
    EXPECT_EQ(PedalTest::audioPathAllocations(pedal, x, 4096), 0);
}

} // namespace
