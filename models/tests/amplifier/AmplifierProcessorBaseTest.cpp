// Under test: AmpSimulatorProcessor.
// The amplifier processor base: circuit-mode dispatch, per-mode output factors, the head chain.

#include "models/amplifier/gen1/AmpSimulatorProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Tavrel::AmpSimulatorProcessor;
using Base = AmpSimulatorProcessor<double>;
using Mode = Base::CircuitMode;

// Samples start at -0.75 and rise by 0.25, so index 3 is exactly 0 and 16 samples end at 3.0.
// Multiples of 0.25 are exact in a double, and the mix of signs exposes a circuit that loses the
// sign.
std::vector<double> ramp(int n)
{
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = 0.25 * (i + 1) - 1.0;
    return x;
}

/** Records every call of the circuit operations and makes each one's effect recognisable:
    the preamplifier adds 1, the power amplifier multiplies by 10. */
class Probe : public Base
{
public:
    // One recorded circuit call. The pointers are kept to compare addresses with the test's
    // buffers; they own nothing and say nothing about the contents at call time.
    struct Call
    {
        char what;
        double* input;
        double* output;
        int n;
    };

    Probe() : Base("Probe", 0, 1, 1, 44100.0f) {}

    std::vector<Call> calls;
    // Copy of the samples the preamplifier last received. Each call replaces it, whereas calls
    // keeps growing until a test clears it.
    std::vector<double> preampInputSeen;

protected:
    // Adding here and multiplying in the power amplifier makes the order visible: an input of 1
    // gives (1 + 1) * 10 = 20, while the reverse order would give 1 * 10 + 1 = 11.
    void onProcessPreamp(double* input, double* output, int n) override
    {
        calls.push_back({'p', input, output, n});
        // The copy must come before the loop below, because input and output may be the same
        // buffer. A negative n is treated as an empty range, which keeps the end pointer from
        // preceding the start.
        preampInputSeen.assign(input, input + (n > 0 ? n : 0));
        for (int i = 0; i < n; ++i)
            output[i] = input[i] + 1.0;
    }

    void onProcessPoweramp(double* input, double* output, int n) override
    {
        calls.push_back({'P', input, output, n});
        for (int i = 0; i < n; ++i)
            output[i] = input[i] * 10.0;
    }
};

} // namespace

TEST(AmplifierProcessorBase, ConstructionDefaults)
{
    Base base("Amp", 3, 1, 1, 48000.0f);
    EXPECT_EQ(base.getCircuitMode(), Mode::Head);
    EXPECT_EQ(base.getOutputScalingFactor(Mode::Head), 0.001);
    EXPECT_EQ(base.getOutputScalingFactor(Mode::Preamp), 1.0);
    EXPECT_EQ(base.getOutputScalingFactor(Mode::Poweramp), 0.001);
    EXPECT_EQ(base.getNumParameters(), 3);
    EXPECT_EQ(base.getNumInputChannels(), 1);
    EXPECT_EQ(base.getNumOutputChannels(), 1);
    EXPECT_EQ(base.getSampleRate(), 48000.0f);
    EXPECT_TRUE(base.getName().equals("Amp"));
}

// With no overrides the circuits leave the signal unchanged, so the output is the input times the
// factor of the selected mode, whether or not the two buffers are the same.
TEST(AmplifierProcessorBase, BaseInstancePassesThroughWithEachModesFactor)
{
    struct Case
    {
        Mode::Value mode;
        double factor;
    };
    const Case cases[] = {{Mode::Head, 0.001}, {Mode::Preamp, 1.0}, {Mode::Poweramp, 0.001}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Base base("Amp", 0, 1, 1, 44100.0f);
        base.setCircuitMode(c.mode);
        EXPECT_EQ(base.getCircuitMode(), c.mode);
        const std::vector<double> x = ramp(16);
        // The prefill of -7.0 lies outside the possible results, which run from -0.75 to 3.0, so a
        // sample that was never written fails the comparison.
        std::vector<double> separate(16, -7.0);
        std::vector<double> inPlace = x;
        std::vector<double> in = x;
        base.processMono(in.data(), separate.data(), 16);
        base.processMono(inPlace.data(), inPlace.data(), 16);
        for (int i = 0; i < 16; ++i)
        {
            // Exact equality is justified because both sides are the same single multiplication of
            // the same doubles.
            EXPECT_EQ(separate[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)] * c.factor);
            EXPECT_EQ(inPlace[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)] * c.factor);
        }
        EXPECT_EQ(in, x) << "the input buffer is not written";
    }
}

// One probe serves the three modes, so this also shows that a factor set for one mode survives
// switching to another. The negative factor must be stored and applied as given, not clamped.
TEST(AmplifierProcessorBase, FactorsAreReplacedPerModeAndAppliedPerBlock)
{
    Probe probe;
    probe.setOutputScalingFactor(Mode::Head, 0.5);
    probe.setOutputScalingFactor(Mode::Preamp, 2.0);
    probe.setOutputScalingFactor(Mode::Poweramp, -3.0);
    EXPECT_EQ(probe.getOutputScalingFactor(Mode::Head), 0.5);
    EXPECT_EQ(probe.getOutputScalingFactor(Mode::Preamp), 2.0);
    EXPECT_EQ(probe.getOutputScalingFactor(Mode::Poweramp), -3.0);

    struct Case
    {
        Mode::Value mode;
        double expectedForOne; // output for an input sample of 1
        const char* sequence;
    };
    // For an input of 1 the results are 20 * 0.5 = 10 for Head, 2 * 2 = 4 for Preamp and 10 * -3 =
    // -30 for Poweramp. They differ, so a factor taken from the wrong mode is noticed.
    const Case cases[] = {{Mode::Head, (1.0 + 1.0) * 10.0 * 0.5, "pP"},
                          {Mode::Preamp, (1.0 + 1.0) * 2.0, "p"},
                          {Mode::Poweramp, 10.0 * -3.0, "P"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sequence);
        // The record spans blocks, so it is emptied here to leave only this mode's calls in the
        // sequence.
        probe.calls.clear();
        probe.setCircuitMode(c.mode);
        std::vector<double> in(8, 1.0), out(8, 0.0);
        probe.processMono(in.data(), out.data(), 8);
        std::string seen;
        for (const Probe::Call& call : probe.calls)
            seen += call.what;
        EXPECT_EQ(seen, c.sequence);
        for (double y : out)
            EXPECT_EQ(y, c.expectedForOne);
    }
}

// No mode is set, so the test relies on Head being the default.
TEST(AmplifierProcessorBase, HeadFeedsThePowerAmplifierInPlaceFromThePreamplifiersOutput)
{
    Probe probe;
    std::vector<double> in = ramp(12);
    const std::vector<double> original = in;
    std::vector<double> out(12, 0.0);
    probe.processMono(in.data(), out.data(), 12);

    // A fatal check, since the lines below index both entries.
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[0].what, 'p');
    EXPECT_EQ(probe.calls[0].input, in.data());
    EXPECT_EQ(probe.calls[0].output, out.data());
    EXPECT_EQ(probe.calls[1].what, 'P');
    EXPECT_EQ(probe.calls[1].input, out.data()) << "the power amplifier reads the preamplifier's output";
    EXPECT_EQ(probe.calls[1].output, out.data());
    EXPECT_EQ(probe.preampInputSeen, original);
    EXPECT_EQ(in, original) << "only the preamplifier reads the input, nothing writes it";
    // Compared with a few units of rounding tolerance, because 0.001 has no exact binary form and
    // several operations are chained. The first sample gives (-0.75 + 1) * 10 * 0.001 = 0.0025.
    for (int i = 0; i < 12; ++i)
        EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(i)],
                         (original[static_cast<std::size_t>(i)] + 1.0) * 10.0 * 0.001);
}

TEST(AmplifierProcessorBase, ZeroSampleBlockCallsTheOperationAndScalesNothing)
{
    for (Mode::Value mode : {Mode::Head, Mode::Preamp, Mode::Poweramp})
    {
        SCOPED_TRACE(mode);
        Probe probe;
        probe.setCircuitMode(mode);
        double sentinel[2] = {5.0, 6.0};
        probe.processMono(sentinel, sentinel, 0);
        // Without this check an empty record would let the loop below pass without testing
        // anything.
        ASSERT_FALSE(probe.calls.empty());
        for (const Probe::Call& call : probe.calls)
            EXPECT_EQ(call.n, 0);
        EXPECT_EQ(sentinel[0], 5.0);
        EXPECT_EQ(sentinel[1], 6.0);
    }
}

TEST(AmplifierProcessorBase, ModeChangeSwitchesCircuitsAtTheBlockBoundary)
{
    Probe probe;
    // Silence separates the circuits: the preamplifier turns 0 into 1, the power amplifier keeps
    // it at 0. Any remainder of the old circuit in the second block would therefore be nonzero.
    std::vector<double> in(4, 0.0), out(4, 0.0);
    probe.setCircuitMode(Mode::Preamp);
    probe.processMono(in.data(), out.data(), 4);
    for (double y : out)
        EXPECT_EQ(y, 1.0);
    probe.setCircuitMode(Mode::Poweramp);
    EXPECT_EQ(probe.getCircuitMode(), Mode::Poweramp);
    probe.processMono(in.data(), out.data(), 4);
    for (double y : out)
        EXPECT_EQ(y, 0.0) << "no crossfade: the first sample of the next block is the new circuit's";
    ASSERT_EQ(probe.calls.size(), 2u);
    EXPECT_EQ(probe.calls[0].what, 'p');
    EXPECT_EQ(probe.calls[1].what, 'P');
}

TEST(AmplifierProcessorBase, ValuesThatNameNoModeChangeNothing)
{
    Probe probe;
    // Preamp is chosen because it is not the default, so a bad value that reset the mode to Head
    // would be caught.
    probe.setCircuitMode(Mode::Preamp);
    for (int bad : {-1, 3, 4, 1000})
    {
        SCOPED_TRACE(bad);
        probe.setCircuitMode(static_cast<Mode::Value>(bad));
        EXPECT_EQ(probe.getCircuitMode(), Mode::Preamp);
        // The write is dropped and reading such a mode yields 0.0, not the 99.0 just passed in.
        probe.setOutputScalingFactor(static_cast<Mode::Value>(bad), 99.0);
        EXPECT_EQ(probe.getOutputScalingFactor(static_cast<Mode::Value>(bad)), 0.0);
    }
    // The valid factors still hold their defaults, so no rejected write landed in another mode's
    // slot.
    EXPECT_EQ(probe.getOutputScalingFactor(Mode::Head), 0.001);
    EXPECT_EQ(probe.getOutputScalingFactor(Mode::Preamp), 1.0);
    EXPECT_EQ(probe.getOutputScalingFactor(Mode::Poweramp), 0.001);
    // Processing confirms what the getter reported: 2 + 1 = 3 with factor 1.0 is the
    // preamplifier's result.
    std::vector<double> in(3, 2.0), out(3, 0.0);
    probe.processMono(in.data(), out.data(), 3);
    for (double y : out)
        EXPECT_EQ(y, 3.0);
}

TEST(AmplifierProcessorBase, SpeakerLoadIsIgnoredByTheBaseAndBypassSkipsTheCircuit)
{
    Probe probe;
    Tavrel::SpeakerReactiveLoad load{};
    probe.setSpeakerLoad(load);
    // Bypass is separate from the circuit mode, which stays at Head. If the chain still ran, the
    // first sample would be 0.0025 instead of -0.75.
    probe.setProcessingMode(Tavrel::AudioProcessor::ProcessingMode::Bypass);
    std::vector<double> in = ramp(5), out(5, 0.0);
    probe.processMono(in.data(), out.data(), 5);
    EXPECT_TRUE(probe.calls.empty());
    EXPECT_EQ(out, in) << "bypassed: neither circuit nor factor";
}
