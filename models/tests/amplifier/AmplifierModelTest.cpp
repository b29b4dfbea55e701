// Under test: BrevantiLumoOverdrive.
// The two-channel amplifier model: construction, control mapping, signal path timing, channel and
// circuit switching, rate changes, silence, non-finite recovery and the gain structure.

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/tests/AmplifierTestSignals.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Tavrel::BrevantiLumoOverdrive;
using Amp = BrevantiLumoOverdrive;
using P = Amp::Parameters;
using Mode = Amp::CircuitMode;
using ProcessingMode = Tavrel::AudioProcessor::ProcessingMode;
using namespace AmplifierTestSignals;

// Rate at which the tests construct an amplifier. Fade lengths in samples follow from it: 10 ms is
// 441 samples and 150 ms is 6615, the two numbers that the construction test expects.
constexpr float baseRate = 44100.0f;
constexpr float oversampledRate = 176400.0f; // 4x of 44.1 kHz, as the rig runs it

// Builds at the base rate and then switches, so an amplifier from here has been through one rate
// change. That change leaves new filter coefficients waiting to be taken by the next blocks. A
// test that looks at pending updates or compares settled output has to run some blocks first.
std::unique_ptr<Amp> makeAmp(float rate = oversampledRate)
{
    auto amp = std::make_unique<Amp>("Amp", baseRate);
    amp->setSampleRate(rate);
    return amp;
}

// Takes the signal by value and processes that copy in place, so the caller's signal can be reused
// for a second amplifier. State stays in the amplifier, so two calls in a row act as one longer
// run. The block length must be positive, since the loop advances by it.
std::vector<double> render(Amp& amp, std::vector<double> x, int block = 256)
{
    for (std::size_t i = 0; i < x.size(); i += static_cast<std::size_t>(block))
    {
        // The last block is cut to what is left: 17640 samples in blocks of 256 give 68 full
        // blocks and one of 232.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - i));
        amp.processMono(x.data() + i, x.data() + i, n);
    }
    return x;
}

// Lets the amplifier take waiting coefficients and run its fades without a signal. The sample
// count comes from its present rate, so 0.2 s is 35280 samples at 176.4 kHz, longer than the 150
// ms power-stage fade of 26460 samples. The output is dropped.
void processSilence(Amp& amp, double seconds)
{
    std::vector<double> z(static_cast<std::size_t>(amp.getSampleRate() * seconds), 0.0);
    render(amp, z);
}

/** Sets a control and applies it at once, as the next block would. */
void setAndApply(Amp& amp, int parameter, float value)
{
    // Setting a value leaves it pending. Without the second call the getters would still show the
    // old state until a block is processed.
    amp.setParameterValue(parameter, value);
    amp.applyPendingParameters();
}

// The cores store resistors as conductances. A value above 1e8 ohms stands for an open connection
// and must be stored as exactly 0, so the 1e12 of the Boost case becomes 0 and not 1e-12. The
// largest real resistor in the table is 2.5e6, far below the limit.
double conductance(double ohms)
{
    return ohms > 1e8 ? 0.0 : 1.0 / ohms;
}

} // namespace

//==================================================================================================
// Construction

TEST(AmplifierModel, ConstructionDefaults)
{
    auto amp = std::make_unique<Amp>("Left", baseRate);
    // A plain heap allocation need not give 32-byte alignment, so this depends on the class having
    // its own operator new.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(amp.get()) % 32, 0u);
    EXPECT_TRUE(amp->getName().equals("Left"));
    EXPECT_EQ(amp->getNumParameters(), 21);
    EXPECT_EQ(amp->getNumInputChannels(), 1);
    EXPECT_EQ(amp->getNumOutputChannels(), 1);
    EXPECT_EQ(amp->getSampleRate(), baseRate);

    EXPECT_EQ(amp->getChannel(), Amp::ChannelIndex::Lead);
    EXPECT_EQ(amp->getCircuitMode(), Mode::Head);
    EXPECT_EQ(amp->getProcessingMode(), ProcessingMode::Normal);
    // The start state must agree with the control defaults. Bias defaults to 0.8, and on a line
    // between the end points -60 and -30 that is -60 + 0.8 * 30 = -36.
    EXPECT_EQ(amp->getPowerTubes().getBias(), -36.0);
    EXPECT_EQ(amp->getPowerTubes().getPullGain(), -1.06);
    EXPECT_EQ(amp->getPowerTubes().getType(), Tavrel::PentodeType::EL34);
    EXPECT_EQ(amp->getBleedGain(), 1.0);
    // Bleed Delay defaults to 0.05, and 1 + 20 * 0.05 = 2 samples. The whole-number read distance
    // below is what the path uses to index its delay line.
    EXPECT_EQ(amp->getBleedDelay(), 2.0);
    EXPECT_EQ(amp->getBleedReadDistance(), 2);
    EXPECT_EQ(amp->getTonestackCrunch().getFilter().getParameter(3), 0.2f);
    EXPECT_EQ(amp->getTonestackLead().getFilter().getParameter(3), 0.2f);
    EXPECT_FALSE(amp->hasNonFiniteState());

    EXPECT_EQ(amp->getOutputScalingFactor(Mode::Head), 0.0003);
    EXPECT_EQ(amp->getOutputScalingFactor(Mode::Preamp), 0.25);
    EXPECT_EQ(amp->getOutputScalingFactor(Mode::Poweramp), 0.0005);

    // Lane wiring, networks and stages.
    const int lead[4] = {5, 5, 5, 8}, crunch[4] = {5, 5, 8, 8};
    // The output node differs by lane because the chains have different lengths. The tone stack is
    // fed from node 8, which is lane 2 in Crunch and lane 3 in Lead, so a change here also moves
    // the nodes that the timing tests watch.
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(amp->getLeadCore().outputNodes[lane], lead[lane]);
        EXPECT_EQ(amp->getCrunchCore().outputNodes[lane], crunch[lane]);
    }
    EXPECT_EQ(amp->getInputFilter().getSourceResistance(), 5000.0);
    EXPECT_EQ(amp->getTonestackCrunch().getFilter().getSourceResistance(), 500.0);
    // The second interstage network is driven by the bleed stage, so it must be built with that
    // stage's output impedance. If the stage's components change, this value has to follow.
    EXPECT_EQ(amp->getInterstage23().getDrivingImpedance(), amp->getBleedStage().getOutputImpedance());
    EXPECT_EQ(amp->getBleedStage().getOutputNode(), Tavrel::BaseUnbypassedCathodeTriodeStage::OutputNode::Plate);
    EXPECT_EQ(amp->getPreampOutputStage().getOutputNode(),
              Tavrel::BaseUnbypassedCathodeTriodeStage::OutputNode::Cathode);
    EXPECT_EQ(amp->getDriverStage().getOutputNode(), Tavrel::BaseUnbypassedCathodeTriodeStage::OutputNode::Plate);
    EXPECT_EQ(amp->getPreampOutputStage().getComponents().Rg, 40000.0);
    EXPECT_EQ(amp->getBleedStage().getComponents().Rp, 100000.0);
    EXPECT_EQ(amp->getDriverStage().getComponents().RLp, 1e6);

    // The bleed buffer: 400 slots, a configured delay of 200 samples.
    EXPECT_EQ(amp->getBleedDelayLine().getSize(), 400);
    // The line's own indices sit 200 apart, its configured delay. That is separate from the read
    // distance of 2 checked above, which counts back from the newest sample.
    EXPECT_EQ(amp->getBleedDelayLine().getReadIndex(), 0);
    EXPECT_EQ(amp->getBleedDelayLine().getWriteIndex(), 200);

    // Factorisers: tone stacks 10 ms linear at threshold 1000, power stage 150 ms curved at 2.
    using Policies = Amp::PowerAmpWrapper;
    for (const Amp::TonestackWrapper* w : {&amp->getTonestackCrunch(), &amp->getTonestackLead()})
    {
        // 10 ms at 44.1 kHz is 441 samples. The length is counted in samples, so it has to be
        // worked out again at a rate change.
        EXPECT_EQ(w->getCrossfadeLength(), 441);
        EXPECT_EQ(w->getRootsMagnitudeThreshold(), 1000.0);
        EXPECT_EQ(w->getCrossfadePolicy(), Amp::TonestackWrapper::CrossfadePolicy::Linear);
        EXPECT_EQ(w->getFilterMemoryResetPolicy(), Amp::TonestackWrapper::FilterMemoryResetPolicy::Inherit);
    }
    const Amp::PowerAmpWrapper* power[2] = {&amp->getPowerAmpInput(), &amp->getPowerAmpOutput()};
    // The two power-stage filters have the same source impedance, speaker load and fade settings
    // and differ in the tap they read. A control or load change must therefore reach both, or they
    // would describe different circuits.
    EXPECT_EQ(power[0]->getFilter().getOutputTap(), 0);
    EXPECT_EQ(power[1]->getFilter().getOutputTap(), 2);
    for (const Amp::PowerAmpWrapper* w : power)
    {
        EXPECT_EQ(w->getFilter().getSourceImpedance(), 60000.0);
        EXPECT_EQ(w->getCrossfadeLength(), 6615);
        EXPECT_EQ(w->getRootsMagnitudeThreshold(), 2.0);
        EXPECT_EQ(w->getCrossfadePolicy(), Policies::CrossfadePolicy::Curved);
        EXPECT_EQ(w->getFilterMemoryResetPolicy(), Policies::FilterMemoryResetPolicy::InheritAndClearOnCrossfade);
        const Tavrel::SpeakerReactiveLoad& load = w->getFilter().speakerLoad;
        for (int i = 0; i < Tavrel::SpeakerReactiveLoad::numValues; ++i)
            EXPECT_EQ(load[i], Amp::defaultSpeakerLoad[i]) << i;
    }
    // The loop above compares the filters with the constant itself and would accept a changed
    // constant. These three literals pin some of its values.
    EXPECT_EQ(Amp::defaultSpeakerLoad.R1, 4.1);
    EXPECT_EQ(Amp::defaultSpeakerLoad.R4, 1e-12);
    EXPECT_EQ(Amp::defaultSpeakerLoad.L3, 1.0);
}

TEST(AmplifierModel, ParametersAreRegisteredWithTheirNamesDefaultsAndUnitRange)
{
    auto amp = std::make_unique<Amp>("Amp", baseRate);
    const char* names[21] = {"Status",      "Channel",     "Brite",    "Boost",       "Drive",       "Overdrive",
                             "Extra Boost", "Bass",        "Middle",   "Treble",      "Volume1",     "Volume2",
                             "Depth",       "Feedback",    "Presence", "Load Mix Lo", "Load Mix Hi", "Bias",
                             "Bleed Level", "Bleed Delay", "Circuit"};
    const float defaults[21] = {1,    1,    1,    1,    0.5f, 0.5f, 0,    0.5f, 0.5f,  0.5f, 0.2f,
                                0.2f, 0.5f, 0.5f, 0.5f, 1,    1,    0.8f, 1,    0.05f, 0};
    // The position in these arrays is the parameter index, so inserting or reordering a control
    // shows up as a wrong name or default. The current value must equal the default right after
    // construction, before a host has set anything.
    for (int i = 0; i < 21; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(amp->getParameterName(i).equals(names[i]));
        EXPECT_EQ(amp->getParameterDefaultValue(i), defaults[i]);
        EXPECT_EQ(amp->getParameterValue(i), defaults[i]);
        const Tavrel::Range<float>& r = amp->getParameterRange(i);
        EXPECT_EQ(r.min, 0.0f);
        EXPECT_EQ(r.max, 1.0f);
        EXPECT_EQ(r.scaleType, Tavrel::ScaleType::Linear);
        EXPECT_TRUE(r.includesMin);
        EXPECT_TRUE(r.includesMax);
    }
}

TEST(AmplifierModel, HeapAllocationIsAlignedAndZeroFilled)
{
    // A freed block is usually handed out again: dirty one first.
    const std::size_t size = sizeof(Amp);
    void* dirty = Amp::operator new(size);
    // Fresh memory from the system is often zero already, which would hide an operator new that
    // does not clear. Filling the block with a non-zero byte before it is freed makes leftovers
    // visible if the allocator hands the same block out again.
    std::memset(dirty, 0xA5, size);
    Amp::operator delete(dirty);
    void* p = Amp::operator new(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 32, 0u);
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    // No constructor has run on this memory, so the zeros can come from operator new alone.
    // Counting first gives one failure with a total instead of one for each byte.
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < size; ++i)
        nonZero += bytes[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonZero, 0u);
    Amp::operator delete(p);

    // Deleting through the processor base releases through the same allocator.
    Tavrel::AudioProcessor* base = new Amp("Amp", baseRate);
    // There is nothing to compare here. A release through the wrong allocator would show as a
    // crash or a sanitizer report.
    delete base;
}

//==================================================================================================
// Control mapping

TEST(AmplifierModel, TapersAndSelectorFormulas)
{
    struct TaperCase
    {
        float v;
        double drive, overdrive;
    };
    // The breakpoints are compared exactly, so the taper has to return its table values at 0.2,
    // 0.5 and 0.8 without interpolation error. The last two rows lie outside the range and must
    // give the end values.
    const TaperCase tapers[] = {{0.0f, 0.0, 0.0}, {0.2f, 0.03, 0.02}, {0.5f, 0.094, 0.076}, {0.8f, 0.484, 0.4},
                                {1.0f, 1.0, 1.0}, {-0.5f, 0.0, 0.0},  {1.5f, 1.0, 1.0}};
    for (const TaperCase& c : tapers)
    {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Amp::driveTaper(c.v), c.drive);
        EXPECT_EQ(Amp::overdriveTaper(c.v), c.overdrive);
    }
    // Between the points: linear.
    EXPECT_NEAR(Amp::driveTaper(0.35f), 0.5 * (0.03 + 0.094), 1e-7);
    // Halfway between 0.8 and 1.0 the result is halfway between 0.4 and 1.0, which is 0.7. The
    // check above does the same for Drive at 0.35: halfway between 0.03 and 0.094, so 0.062. The
    // small tolerance covers the float input.
    EXPECT_NEAR(Amp::overdriveTaper(0.9f), 0.5 * (0.4 + 1.0), 1e-7);
    EXPECT_NEAR(Amp::driveTaper(0.1f), 0.015, 1e-9);

    struct SelectorCase
    {
        float v;
        int channel, mode;
    };
    // The channel switches at 0.5, and that value itself belongs to channel 1. The circuit mode
    // takes thirds of the range: 0.34 * 3 = 1.02 gives mode 1, while 1.0 * 3 = 3 has to be held at
    // 2. Rows next to the borders fix the side on which each border falls.
    const SelectorCase selectors[] = {{0.0f, 0, 0},    {0.3f, 0, 0},  {0.3333f, 0, 0}, {0.34f, 0, 1},
                                      {0.4999f, 0, 1}, {0.5f, 1, 1},  {0.66f, 1, 1},   {0.67f, 1, 2},
                                      {1.0f, 1, 2},    {-2.0f, 0, 0}, {7.0f, 1, 2}};
    for (const SelectorCase& c : selectors)
    {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Amp::channelFor(c.v), c.channel);
        EXPECT_EQ(Amp::circuitModeFor(c.v), c.mode);
    }
}

TEST(AmplifierModel, ControlsRewriteTheirCoreComponents)
{
    auto amp = std::make_unique<Amp>("Amp", baseRate);
    const auto& crunch = amp->getCrunchCore();
    const auto& lead = amp->getLeadCore();

    struct Write
    {
        bool leadCore;
        int lane, index;
        double value; // ohms for resistors, farads for capacitors
        bool resistor;
    };
    struct Case
    {
        int parameter;
        float value;
        std::vector<Write> writes;
    };
    // A pot is two resistors whose taper share moves from one to the other. Drive at 0.8 has taper
    // 0.484, giving 258001 ohms above the wiper and 242001 below. Overdrive at 0.2 has taper 0.02,
    // giving 490001 and 10001. The extra ohm keeps the conductance finite at both ends of travel.
    const double td = Amp::driveTaper(0.8f), to = Amp::overdriveTaper(0.2f);
    // The rows run in this order on one amplifier, so a row starts from what the earlier ones
    // left. Opposite settings follow each other so that a write which did not happen leaves a
    // visibly wrong value. Boost at 0.5 and 0.49 fixes its switching point.
    const std::vector<Case> cases = {
        {P::Brite, 1.0f, {{false, 0, 14, 4.7e-10, false}}},
        {P::Brite, 0.0f, {{false, 0, 14, 0.0, false}}},
        {P::Boost, 0.5f, {{false, 0, 9, 1.0, true}, {false, 0, 11, 1e12, true}}},
        {P::Boost, 0.49f, {{false, 0, 9, 500000.0, true}, {false, 0, 11, 39000.0, true}}},
        {P::Drive, 0.8f, {{false, 0, 12, (1 - td) * 500000 + 1, true}, {false, 0, 13, td * 500000 + 1, true}}},
        {P::Drive, 0.0f, {{false, 0, 12, 500001.0, true}, {false, 0, 13, 1.0, true}}},
        {P::Drive, 1.0f, {{false, 0, 12, 1.0, true}, {false, 0, 13, 500001.0, true}}},
        {P::Overdrive, 0.2f, {{true, 0, 10, (1 - to) * 500000 + 1, true}, {true, 0, 11, to * 500000 + 1, true}}},
        {P::ExtraBoost,
         1.0f,
         {{false, 0, 20, 2.2e-5, false},
          {false, 0, 23, 1.4e6, true},
          {false, 1, 5, 2.2e-5, false},
          {false, 1, 14, 4.5e-10, false},
          {false, 1, 10, 1.1e6, true}}},
        {P::ExtraBoost,
         0.0f,
         {{false, 0, 20, 1e-9, false},
          {false, 0, 23, 2.5e6, true},
          {false, 1, 5, 1e-9, false},
          {false, 1, 14, 1.2e-10, false},
          {false, 1, 10, 2.2e6, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "parameter " << c.parameter << " = " << c.value);
        // Lanes 2 and 3 of the Crunch core and lanes 1 to 3 of the Lead core keep their values.
        double untouched[2][4][26];
        for (int lane = 0; lane < 4; ++lane)
            for (int i = 0; i < 26; ++i)
            {
                // The Crunch core is read up to component 23 and the Lead core up to 25. The array
                // is sized for the larger one, and the zeros that fill the Crunch rows are not
                // compared later.
                untouched[0][lane][i] = i < 24 ? crunch.getComponent(lane, i) : 0.0;
                untouched[1][lane][i] = lead.getComponent(lane, i);
            }
        setAndApply(*amp, c.parameter, c.value);
        for (const Write& w : c.writes)
        {
            const double stored =
                w.leadCore ? lead.getComponent(w.lane, w.index) : crunch.getComponent(w.lane, w.index);
            // Expected values are in ohms or farads as in a schematic. Resistors are turned into
            // conductances here, and capacitors are compared as they are.
            const double expected = w.resistor ? conductance(w.value) : w.value;
            EXPECT_DOUBLE_EQ(stored, expected) << "lane " << w.lane << " component " << w.index;
        }
        // Lanes hold different gain stages side by side, so a control that writes through to a
        // neighbouring lane would change another stage. These lanes must keep their values
        // exactly, with no rounding allowed.
        for (int lane = 2; lane < 4; ++lane)
            for (int i = 0; i < 24; ++i)
                EXPECT_EQ(crunch.getComponent(lane, i), untouched[0][lane][i]);
        for (int lane = 1; lane < 4; ++lane)
            for (int i = 0; i < 26; ++i)
                EXPECT_EQ(lead.getComponent(lane, i), untouched[1][lane][i]);
    }
}

TEST(AmplifierModel, FilterControlsReachTheirFilters)
{
    auto amp = std::make_unique<Amp>("Amp", baseRate);
    struct Target
    {
        enum Which
        {
            TonestackCrunch,
            TonestackLead,
            PowerInput,
            PowerOutput,
            Interstage12
        } which;
        int k;
    };
    struct Case
    {
        int parameter;
        std::vector<Target> targets;
    };
    using T = Target;
    // The second number is the index inside the filter, which is not the amplifier's parameter
    // index. Bass, Middle and Treble go to both channels' stacks, each volume to one. Drive, Brite
    // and Boost also reach the first interstage network of the bleed path, besides the Crunch
    // components they rewrite.
    const std::vector<Case> cases = {
        {P::Bass, {{T::TonestackCrunch, 0}, {T::TonestackLead, 0}}},
        {P::Middle, {{T::TonestackCrunch, 1}, {T::TonestackLead, 1}}},
        {P::Treble, {{T::TonestackCrunch, 2}, {T::TonestackLead, 2}}},
        {P::Volume1, {{T::TonestackCrunch, 3}}},
        {P::Volume2, {{T::TonestackLead, 3}}},
        {P::Presence, {{T::PowerInput, 1}, {T::PowerOutput, 1}}},
        {P::Depth, {{T::PowerInput, 2}, {T::PowerOutput, 2}}},
        {P::Feedback, {{T::PowerInput, 3}, {T::PowerOutput, 3}}},
        {P::LoadMixLo, {{T::PowerInput, 4}, {T::PowerOutput, 4}}},
        {P::LoadMixHi, {{T::PowerInput, 5}, {T::PowerOutput, 5}}},
        {P::Drive, {{T::Interstage12, 0}}},
        {P::Brite, {{T::Interstage12, 1}}},
        {P::Boost, {{T::Interstage12, 2}}},
    };
    auto read = [&](const Target& t) {
        switch (t.which)
        {
            case T::TonestackCrunch:
                return amp->getTonestackCrunch().getFilter().getParameter(t.k);
            case T::TonestackLead:
                return amp->getTonestackLead().getFilter().getParameter(t.k);
            case T::PowerInput:
                return amp->getPowerAmpInput().getFilter().getParameter(t.k);
            case T::PowerOutput:
                return amp->getPowerAmpOutput().getFilter().getParameter(t.k);
            default:
                return amp->getInterstage12().getParameter(t.k);
        }
    };
    // The value grows by 0.05 for each row, from 0.187 to 0.787 over the 13 rows. It stays inside
    // the range and does not land on a default of these controls, so a filter that kept its old
    // value cannot pass.
    float value = 0.137f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        value += 0.05f;
        setAndApply(*amp, c.parameter, value);
        for (const Target& t : c.targets)
            EXPECT_EQ(read(t), value) << "the raw control value";
    }
    // Parameter 0 of the power-stage filters is set by no control.
    EXPECT_EQ(amp->getPowerAmpInput().getFilter().getParameter(0), 0.5f);

    // Each volume control reaches its own channel's stack only.
    auto fresh = std::make_unique<Amp>("Amp", baseRate);
    // The two volumes get different values, 0.9 and 0.7, so a volume that wrote to both stacks
    // would overwrite the other one visibly.
    setAndApply(*fresh, P::Volume1, 0.9f);
    EXPECT_EQ(fresh->getTonestackLead().getFilter().getParameter(3), 0.2f);
    setAndApply(*fresh, P::Volume2, 0.7f);
    EXPECT_EQ(fresh->getTonestackCrunch().getFilter().getParameter(3), 0.9f);
    EXPECT_EQ(fresh->getTonestackLead().getFilter().getParameter(3), 0.7f);
}

TEST(AmplifierModel, CoefficientsAreHandedOverOnlyWhenTheyChangeExceptForTheLoad)
{
    auto amp = makeAmp();
    // Take the construction hand-overs (a tone stack takes its own only while its channel runs).
    processSilence(*amp, 0.01);
    // The Crunch stack runs while Crunch is selected, so its construction coefficients stay
    // pending until the channel is switched and a few blocks pass. Without this detour the first
    // assertion below would fail.
    setAndApply(*amp, P::Channel, 0.0f);
    processSilence(*amp, 0.01);
    setAndApply(*amp, P::Channel, 1.0f);
    ASSERT_FALSE(amp->getTonestackCrunch().isUpdatePending());
    ASSERT_FALSE(amp->getTonestackLead().isUpdatePending());
    ASSERT_FALSE(amp->getPowerAmpInput().isUpdatePending());

    // The same values again: recomputed, unchanged, nothing handed over.
    setAndApply(*amp, P::Bass, amp->getParameterValue(P::Bass));
    // Both kinds of filter are tried: Bass recomputes the two tone stacks and Presence the two
    // power-stage filters. Handing over equal coefficients would start a needless fade on every
    // repeated control message.
    setAndApply(*amp, P::Presence, amp->getParameterValue(P::Presence));
    EXPECT_FALSE(amp->getTonestackCrunch().isUpdatePending());
    EXPECT_FALSE(amp->getTonestackLead().isUpdatePending());
    EXPECT_FALSE(amp->getPowerAmpInput().isUpdatePending());
    EXPECT_FALSE(amp->getPowerAmpOutput().isUpdatePending());

    // A change reaches exactly the affected factorisers.
    setAndApply(*amp, P::Volume2, 0.7f);
    EXPECT_FALSE(amp->getTonestackCrunch().isUpdatePending());
    EXPECT_TRUE(amp->getTonestackLead().isUpdatePending());
    setAndApply(*amp, P::Feedback, 0.9f);
    EXPECT_TRUE(amp->getPowerAmpInput().isUpdatePending());
    EXPECT_TRUE(amp->getPowerAmpOutput().isUpdatePending());
    // 35280 samples are longer than the power-stage fade of 26460, so the flags are read after a
    // fade started by Feedback has had time to end.
    processSilence(*amp, 0.2);
    EXPECT_FALSE(amp->getTonestackLead().isUpdatePending());
    EXPECT_FALSE(amp->getPowerAmpInput().isUpdatePending());

    // Setting the same load twice still hands both power-stage filters over.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // A new load bypasses the comparison with the old coefficients, so equal values must still
        // mark both power-stage filters. The silence at the end of the round takes the hand-over.
        // Without it the flag of round 0 would still be set and round 1 would prove nothing.
        amp->setSpeakerLoad(Amp::defaultSpeakerLoad);
        amp->applyPendingParameters(); // as the next block does
        EXPECT_TRUE(amp->getPowerAmpInput().isUpdatePending());
        EXPECT_TRUE(amp->getPowerAmpOutput().isUpdatePending());
        EXPECT_FALSE(amp->getTonestackLead().isUpdatePending());
        processSilence(*amp, 0.2);
        EXPECT_FALSE(amp->getPowerAmpInput().isUpdatePending());
    }
}

TEST(AmplifierModel, SelectorsSwitchesAndStoredValues)
{
    auto amp = std::make_unique<Amp>("Amp", baseRate);
    struct Case
    {
        int parameter;
        float value;
        int channel, mode;
        ProcessingMode::Value processing;
        double bleedGain;
        int readDistance;
        double bias;
    };
    // Each case lists the state after its value was set, following the previous cases.
    const Case cases[] = {
        {P::Channel, 0.0f, 0, 0, ProcessingMode::Normal, 1.0, 2, -36.0},
        {P::Channel, 0.5f, 1, 0, ProcessingMode::Normal, 1.0, 2, -36.0},
        {P::Circuit, 0.5f, 1, 1, ProcessingMode::Normal, 1.0, 2, -36.0},
        {P::Circuit, 1.0f, 1, 2, ProcessingMode::Normal, 1.0, 2, -36.0},
        {P::Circuit, 0.2f, 1, 0, ProcessingMode::Normal, 1.0, 2, -36.0},
        {P::Status, 0.49f, 1, 0, ProcessingMode::Bypass, 1.0, 2, -36.0},
        {P::Status, 0.5f, 1, 0, ProcessingMode::Normal, 1.0, 2, -36.0},
        {P::BleedLevel, 0.5f, 1, 0, ProcessingMode::Normal, 0.0, 2, -36.0},
        {P::BleedLevel, 0.0f, 1, 0, ProcessingMode::Normal, -1.0, 2, -36.0},
        {P::BleedLevel, 0.75f, 1, 0, ProcessingMode::Normal, 0.5, 2, -36.0},
        {P::BleedDelay, 0.0f, 1, 0, ProcessingMode::Normal, 0.5, 1, -36.0},
        {P::BleedDelay, 1.0f, 1, 0, ProcessingMode::Normal, 0.5, 21, -36.0},
        {P::BleedDelay, 0.1f, 1, 0, ProcessingMode::Normal, 0.5, 3, -36.0},
        {P::Bias, 0.0f, 1, 0, ProcessingMode::Normal, 0.5, 3, -60.0},
        {P::Bias, 1.0f, 1, 0, ProcessingMode::Normal, 0.5, 3, -30.0},
    };
    // The bleed gain is 2 * v - 1, so 0.75 gives 0.5, 0.5 gives 0 and 0 inverts the signal at full
    // level. The read distance is 1 + 20 * v, from 1 to 21 samples. Checking the whole state after
    // each row also catches a control that disturbs a setting it does not own.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "parameter " << c.parameter << " = " << c.value);
        setAndApply(*amp, c.parameter, c.value);
        EXPECT_EQ(amp->getChannel(), c.channel);
        EXPECT_EQ(amp->getCircuitMode(), c.mode);
        EXPECT_EQ(amp->getProcessingMode(), c.processing);
        EXPECT_DOUBLE_EQ(amp->getBleedGain(), c.bleedGain);
        EXPECT_EQ(amp->getBleedReadDistance(), c.readDistance);
        EXPECT_DOUBLE_EQ(amp->getPowerTubes().getBias(), c.bias);
    }
    // The delay is kept as a real number, and 0.1f is not exactly 0.1, hence the tolerance. The
    // read distance in the table is the whole number taken from it.
    EXPECT_NEAR(amp->getBleedDelay(), 3.0, 1e-6);
}

TEST(AmplifierModel, OutOfRangeAndNonFiniteControlValuesAreContained)
{
    auto amp = makeAmp();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN changes nothing at all.
    setAndApply(*amp, P::Channel, nan);
    setAndApply(*amp, P::Circuit, nan);
    setAndApply(*amp, P::Bias, nan);
    setAndApply(*amp, P::Overdrive, nan);
    setAndApply(*amp, P::Treble, nan);
    EXPECT_EQ(amp->getChannel(), Amp::ChannelIndex::Lead);
    EXPECT_EQ(amp->getCircuitMode(), Mode::Head);
    EXPECT_EQ(amp->getPowerTubes().getBias(), -36.0);
    EXPECT_EQ(amp->getTonestackLead().getFilter().getParameter(2), 0.5f);
    // The taper at the default 0.5 is 0.076, so the upper part of the pot must still be 0.924 *
    // 500000 + 1 = 462001 ohms.
    const double t = Amp::overdriveTaper(0.5f);
    EXPECT_DOUBLE_EQ(amp->getLeadCore().getComponent(0, 10), 1.0 / ((1 - t) * 500000 + 1));

    // Values beyond the range act as its ends.
    setAndApply(*amp, P::Channel, 7.0f);
    EXPECT_EQ(amp->getChannel(), Amp::ChannelIndex::Lead);
    setAndApply(*amp, P::Circuit, 2.5f);
    EXPECT_EQ(amp->getCircuitMode(), Mode::Poweramp);
    setAndApply(*amp, P::Circuit, -4.0f);
    EXPECT_EQ(amp->getCircuitMode(), Mode::Head);
    setAndApply(*amp, P::Overdrive, 3.0f);
    EXPECT_DOUBLE_EQ(amp->getLeadCore().getComponent(0, 10), 1.0); // upper part of the pot: 1 Ω
    setAndApply(*amp, P::Drive, -3.0f);
    // The taper is held at 0, which leaves the lower part of the pot at its 1 ohm minimum, stored
    // as conductance 1.
    EXPECT_DOUBLE_EQ(amp->getCrunchCore().getComponent(0, 13), 1.0);
    setAndApply(*amp, P::Treble, 9.0f);
    EXPECT_EQ(amp->getTonestackLead().getFilter().getParameter(2), 1.0f);
    setAndApply(*amp, P::BleedDelay, 100.0f);
    // 100 acts as 1, so the distance is 1 + 20 = 21. Without the limit it would be 2001 samples,
    // beyond the 400 slots of the delay line.
    EXPECT_EQ(amp->getBleedReadDistance(), 21);
    // Indices just below and just above the valid range 0 to 20, passed straight to the handler.
    // They must be ignored, and the render below shows that the amplifier still plays afterwards.
    amp->onParameterValueChange(-1, 0.3f);
    amp->onParameterValueChange(21, 0.3f);

    setAndApply(*amp, P::Circuit, 0.0f);
    const std::vector<double> y = render(*amp, pluckedGuitar(oversampledRate, 0.2, 0.3));
    EXPECT_TRUE(allFinite(y));
    EXPECT_GT(rms(y), 1e-3);
}

//==================================================================================================
// Timing of the signal path

namespace
{
/** Per sample, how far the node that the channel's tone stack reads (and, for the bleed, a lane-2
    node of the Lead core) moves away from where it is without input, for an impulse of 1 V at
    sample 0. The amplifier runs in preamplifier mode, one sample per call. */
struct Departure
{
    // Size of the move at node 8, which is lane 2 for Crunch and lane 3 for Lead.
    std::vector<double> toneStackInput;
    // Largest move among the ten nodes of lane 2. It is filled for Lead and stays empty for
    // Crunch.
    std::vector<double> leadLane2;
};

// Runs two amplifiers with the same settings, one on silence and one on the impulse, and subtracts
// their node voltages. Whatever both do on their own, such as settling after the reset, cancels
// out, so what remains comes from the impulse. This lets a threshold as low as 1e-7 mark the
// arrival.
Departure departure(int channel, float bleedLevel, float bleedDelay, int samples)
{
    Departure d;
    auto quiet = makeAmp();
    auto hit = makeAmp();
    for (Amp* a : {quiet.get(), hit.get()})
    {
        a->setParameterValue(P::Channel, channel == 0 ? 0.0f : 1.0f);
        a->setParameterValue(P::Circuit, 0.5f);
        a->setParameterValue(P::BleedLevel, bleedLevel);
        a->setParameterValue(P::BleedDelay, bleedDelay);
        // The settings and coefficients are taken here and the cores left running for 50 ms. The
        // reset afterwards gives both amplifiers the same start, so that index 0 of the results is
        // the first sample after it.
        processSilence(*a, 0.05);
        a->resetMemory();
    }
    for (int i = 0; i < samples; ++i)
    {
        // Both amplifiers advance one sample per call, so the node voltages can be read between
        // samples. In a longer block only the final sample would be visible.
        double q = 0.0, h = i == 0 ? 1.0 : 0.0;
        quiet->processMono(&q, &q, 1);
        hit->processMono(&h, &h, 1);
        if (channel == 0)
        {
            const auto& a = quiet->getCrunchCore();
            const auto& b = hit->getCrunchCore();
            d.toneStackInput.push_back(std::fabs(a.nodeVoltages[8].get(2) - b.nodeVoltages[8].get(2)));
        }
        else
        {
            const auto& a = quiet->getLeadCore();
            const auto& b = hit->getLeadCore();
            d.toneStackInput.push_back(std::fabs(a.nodeVoltages[8].get(3) - b.nodeVoltages[8].get(3)));
            double lane2 = 0.0;
            for (int node = 0; node < 10; ++node)
                lane2 = std::fmax(lane2, std::fabs(a.nodeVoltages[node].get(2) - b.nodeVoltages[node].get(2)));
            d.leadLane2.push_back(lane2);
        }
    }
    return d;
}

// Returns -1 when nothing crosses the threshold, which cannot equal an expected sample index, so a
// signal that does not arrive fails the comparison.
int firstAbove(const std::vector<double>& x, double threshold)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] > threshold)
            return static_cast<int>(i);
    return -1;
}
} // namespace

TEST(AmplifierModel, AnImpulseReachesTheToneStackTwoSamplesLaterInCrunchAndThreeInLead)
{
    // A lane works on what the previous lane gave one sample earlier. Lane 2 therefore moves at
    // sample 2 and lane 3 at sample 3. The second check of each pair shows that the first move is
    // real signal and not a trace just over the threshold.
    const double threshold = 1e-7;
    const Departure crunch = departure(0, 1.0f, 0.05f, 8);
    EXPECT_EQ(firstAbove(crunch.toneStackInput, threshold), 2);
    EXPECT_GT(crunch.toneStackInput[2], 1e-3);
    // Bleed Level 0.5 is gain 0, so the arrival is timed through the cascade alone.
    const Departure lead = departure(1, 0.5f, 0.05f, 8);
    EXPECT_EQ(firstAbove(lead.toneStackInput, threshold), 3);
    EXPECT_GT(lead.toneStackInput[3], 1e-3);
}

TEST(AmplifierModel, TheBleedPathJoinsLaneTwoAlignedWithTheCascade)
{
    // The bleed's own contribution: lane 2 with bleed minus lane 2 without (gain 0).
    struct Case
    {
        float bleedDelay;
        int firstSample;
    };
    // The first sample equals the read distance 1 + 20 * v: 0.05 gives 2, 0.1 gives 3 and 0 gives
    // 1.
    const Case cases[] = {{0.05f, 2}, {0.1f, 3}, {0.0f, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bleedDelay);
        // Both runs use the same delay and differ in bleed gain, 0 against 1. The cascade's share
        // is the same until the bleed arrives, so the first difference marks its arrival.
        const Departure without = departure(1, 0.5f, c.bleedDelay, 8);
        const Departure with = departure(1, 1.0f, c.bleedDelay, 8);
        std::vector<double> bleedOnly;
        for (std::size_t i = 0; i < with.leadLane2.size(); ++i)
            bleedOnly.push_back(std::fabs(with.leadLane2[i] - without.leadLane2[i]));
        EXPECT_EQ(firstAbove(bleedOnly, 1e-9), c.firstSample);
    }
    // The cascade itself reaches lane 2 at sample 2: the default distance lines the two up.
    const Departure cascade = departure(1, 0.5f, 0.05f, 8);
    EXPECT_EQ(firstAbove(cascade.leadLane2, 1e-7), 2);
}

TEST(AmplifierModel, LeadBlocksOfAnyLengthGiveTheSamplesOfSingleSampleBlocksAtEveryBleedDelay)
{
    // Bleed Delay values for the read distances 1, 2, 3, 11 and 21 samples; the second of each
    // pair takes over halfway through (at a sample where every block length starts a block).
    struct Case
    {
        float firstDelay;
        float secondDelay;
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.05f, 0.05f}, {0.1f, 0.1f},  {0.5f, 0.5f},
                          {1.0f, 1.0f}, {0.05f, 0.0f},  {0.0f, 0.05f}, {0.1f, 1.0f}};
    const int blocks[] = {2, 7, 64, 384};
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 0.8);
    // 8064 is a common multiple of the block lengths: 4032 blocks of 2, 1152 of 7, 126 of 64 and
    // 21 of 384. The first half thus ends on a full block at each length and the new delay takes
    // over at the same sample.
    const std::size_t half = 2 * 7 * 64 * 3 * 3;
    ASSERT_LT(half, x.size());
    const std::vector<double> first(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<double> second(x.begin() + static_cast<std::ptrdiff_t>(half), x.end());
    // Each run starts from a new amplifier. After the samples it appends the pending injection,
    // the newest bleed sample and the write index, so a wrong final state is found even when it
    // has not yet reached the output.
    auto run = [&](const Case& c, int block) {
        auto amp = makeAmp();
        setAndApply(*amp, P::Channel, 1.0f);
        setAndApply(*amp, P::BleedDelay, c.firstDelay);
        std::vector<double> y = render(*amp, first, block);
        setAndApply(*amp, P::BleedDelay, c.secondDelay);
        const std::vector<double> z = render(*amp, second, block);
        y.insert(y.end(), z.begin(), z.end());
        y.push_back(amp->getLeadCore().auxiliaryInputs.get(2));
        y.push_back(amp->getBleedDelayLine().get(1));
        y.push_back(static_cast<double>(amp->getBleedDelayLine().getWriteIndex()));
        return y;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "delay " << c.firstDelay << " then " << c.secondDelay);
        const std::vector<double> reference = run(c, 1);
        ASSERT_GT(rms(reference), 1e-3);
        for (const int block : blocks)
        {
            SCOPED_TRACE(block);
            const std::vector<double> y = run(c, block);
            ASSERT_EQ(y.size(), reference.size());
            // The size stands for no difference. The loop stops at the first mismatch, so a
            // failure prints one index and not thousands. Writing the test as a negated equality
            // makes a NaN count as a mismatch.
            std::size_t firstDifference = y.size();
            for (std::size_t i = 0; i < y.size() && firstDifference == y.size(); ++i)
                if (!(y[i] == reference[i]))
                    firstDifference = i;
            EXPECT_EQ(firstDifference, y.size()) << "samples and the final bleed state bit for bit";
        }
    }
}

TEST(AmplifierModel, TheBleedPathFollowsItsNetworksAndTriodeStageWithinRounding)
{
    // The bleed line's newest sample against the two networks and the triode stage built on their
    // own and run one after the other on the tap (lane 0, node 2), sample by sample, through a
    // memory reset halfway; at the default read distance (the path run ahead of the next solve)
    // and at one sample (run at once), with Brite and Boost both ways. The amplifier forms the
    // stage's output filter in another order, which differs by rounding (a few parts in 1e10 of the peak).
    struct Case
    {
        float bleedDelay;
        float brite;
        float boost;
    };
    // The read distances are 2, 1, 2 and 7 samples.
    const Case cases[] = {{0.05f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {0.05f, 0.0f, 0.0f}, {0.3f, 0.0f, 1.0f}};
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.12, 0.8);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "delay " << c.bleedDelay << " brite " << c.brite << " boost " << c.boost);
        auto amp = makeAmp();
        setAndApply(*amp, P::Channel, 1.0f);
        setAndApply(*amp, P::BleedDelay, c.bleedDelay);
        setAndApply(*amp, P::Brite, c.brite);
        setAndApply(*amp, P::Boost, c.boost);

        Tavrel::BrevantiLumoOverdriveInterstage12Crunch first(oversampledRate);
        // Copied after the controls were applied, so the separate network has the same Drive,
        // Brite and Boost values as the one inside the amplifier. Copying earlier would leave it
        // at the old settings.
        for (int k = 0; k < 3; ++k)
            first.setParameter(k, amp->getInterstage12().getParameter(k), true);
        Tavrel::BrevantiLumoOverdriveInterstage23Crunch second(amp->getInterstage23().getDrivingImpedance(),
                                                               oversampledRate);
        const Tavrel::UnbypassedCathodeTriodeStage& bleed = amp->getBleedStage();
        // Model, components and output node come from the amplifier's own stage, so a change of
        // its circuit values needs no change here.
        Tavrel::UnbypassedCathodeTriodeStage stage(bleed.getModel(), bleed.getComponents(), bleed.getOutputNode(),
                                                   oversampledRate);

        double worst = 0.0, peak = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // The three separate parts must be reset at the same sample as the amplifier and
            // before that sample is processed. Otherwise their filter memories would run apart
            // from here on.
            if (i == x.size() / 2)
            {
                amp->resetMemory();
                first.resetMemory();
                second.resetMemory();
                stage.resetMemory();
            }
            double y = x[i];
            amp->processMono(&y, &y, 1);
            // Read after the call, so this is the tap voltage solved for the present sample. The
            // line's newest entry must belong to the same sample, even where the amplifier runs
            // the path ahead of the next solve.
            const double tap = amp->getLeadCore().nodeVoltages[2].get(0);
            const double expected = second.process(stage.process(first.process(tap)));
            worst = std::fmax(worst, std::fabs(amp->getBleedDelayLine().get(1) - expected));
            peak = std::fmax(peak, std::fabs(expected));
        }
        // A path that stayed silent would match perfectly, so the peak must first show a real
        // signal. The limit is relative: with a peak of 1 V the error may reach 1e-8 V.
        EXPECT_GT(peak, 0.1);
        EXPECT_LT(worst, 1e-8 * peak);
    }
}

TEST(AmplifierModel, TheFirstBleedInjectionAfterAResetIsZero)
{
    auto amp = makeAmp();
    setAndApply(*amp, P::Circuit, 0.5f);
    render(*amp, pluckedGuitar(oversampledRate, 0.05, 0.3));
    // The injection must be non-zero before the reset, or the zero found afterwards would say
    // nothing about it.
    EXPECT_NE(amp->getLeadCore().auxiliaryInputs.get(2), 0.0);
    amp->resetMemory();
    double x = 0.5;
    amp->processMono(&x, &x, 1);
    // The default distance is 2 and one sample has been written since the reset. The read lands on
    // the slot before it, so the zero depends on the reset clearing the line's contents.
    EXPECT_EQ(amp->getLeadCore().auxiliaryInputs.get(2), 0.0) << "the delay read a cleared slot";
    x = 0.5;
    amp->processMono(&x, &x, 1);
    // Now two samples have been written and the same read finds the first of them. The later
    // comparison uses get(2) for that reason: the newest entry, get(1), has not been injected yet.
    EXPECT_NE(amp->getLeadCore().auxiliaryInputs.get(2), 0.0);
    // The injection is the bleed gain times the bleed path's output of the previous sample.
    EXPECT_EQ(amp->getLeadCore().auxiliaryInputs.get(2), amp->getBleedGain() * amp->getBleedDelayLine().get(2));
    // The bleed enters at lane 2. A value in another lane would add it to a different gain stage.
    for (int lane : {0, 1, 3})
        EXPECT_EQ(amp->getLeadCore().auxiliaryInputs.get(lane), 0.0);
}

//==================================================================================================
// Channels and circuit modes keep what does not run

namespace
{
// Works for both core types. The first 40 values are node voltages, four lanes for each of ten
// nodes, and the last 4 are the lane inputs. Comparisons that need voltages alone rely on this
// order.
template <typename Core>
std::vector<double> snapshot(const Core& core)
{
    std::vector<double> s;
    for (int node = 0; node < 10; ++node)
        for (int lane = 0; lane < 4; ++lane)
            s.push_back(core.nodeVoltages[node].get(lane));
    for (int lane = 0; lane < 4; ++lane)
        s.push_back(core.inputs.get(lane));
    return s;
}
} // namespace

TEST(AmplifierModel, TheOtherChannelIsFrozenAndResumesWhereItWasLeft)
{
    auto amp = makeAmp();
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 0.3);

    // Lead first, then Crunch: the Lead core and the bleed path do not move while Crunch plays.
    render(*amp, x);
    // Captured before the switch. The bleed tail and write index are kept too, because the delay
    // line is state outside the core and a path that went on running would advance it.
    const std::vector<double> lead = snapshot(amp->getLeadCore());
    const double leadAux = amp->getLeadCore().auxiliaryInputs.get(2);
    const double bleedTail = amp->getBleedDelayLine().get(1);
    const int bleedWrite = amp->getBleedDelayLine().getWriteIndex();
    const std::vector<double> crunchBefore = snapshot(amp->getCrunchCore());
    setAndApply(*amp, P::Channel, 0.0f);
    render(*amp, x);
    EXPECT_EQ(snapshot(amp->getLeadCore()), lead);
    EXPECT_EQ(amp->getLeadCore().auxiliaryInputs.get(2), leadAux);
    EXPECT_EQ(amp->getBleedDelayLine().get(1), bleedTail);
    EXPECT_EQ(amp->getBleedDelayLine().getWriteIndex(), bleedWrite);
    // Shows that the second render really ran the Crunch core. Otherwise a frozen Lead core could
    // just mean that nothing was processed.
    EXPECT_NE(snapshot(amp->getCrunchCore()), crunchBefore);
    for (const double v : snapshot(amp->getCrunchCore()))
        EXPECT_TRUE(std::isfinite(v));

    // Back to Lead: no reset, the cascade continues from the kept state.
    const std::vector<double> crunch = snapshot(amp->getCrunchCore());
    setAndApply(*amp, P::Channel, 1.0f);
    EXPECT_FALSE(amp->hasNonFiniteState());
    // A single sample barely moves the state, so it still tells a resumed core from one that was
    // restarted.
    double silence = 0.0;
    amp->processMono(&silence, &silence, 1);
    const std::vector<double> resumed = snapshot(amp->getLeadCore());
    // After one sample of silence the Lead core is still near where it was (not at idle).
    const std::vector<double> idleAmpState = [&] {
        // A new amplifier after the same one sample serves as the idle state.
        auto fresh = makeAmp();
        double z = 0.0;
        fresh->processMono(&z, &z, 1);
        return snapshot(fresh->getLeadCore());
    }();
    double fromKept = 0.0, fromIdle = 0.0;
    // Just the 40 node voltages are compared and the lane inputs left out. The largest distance to
    // the kept state must be smaller than the largest distance to idle. Equality is not asked for,
    // as the one sample has moved the nodes a little.
    for (std::size_t i = 0; i < 40; ++i)
    {
        fromKept = std::fmax(fromKept, std::fabs(resumed[i] - lead[i]));
        fromIdle = std::fmax(fromIdle, std::fabs(resumed[i] - idleAmpState[i]));
    }
    EXPECT_LT(fromKept, fromIdle);
    EXPECT_EQ(snapshot(amp->getCrunchCore()), crunch) << "and now Crunch is frozen";
}

TEST(AmplifierModel, InCrunchLaneThreeIsNeverDriven)
{
    auto amp = makeAmp();
    setAndApply(*amp, P::Channel, 0.0f);
    std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 1.0);
    // One sample per call, so the lane input can be looked at after every solve. Crunch takes its
    // output from lane 2, so lane 3 has no work, and an input of exactly 0 keeps it at rest.
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        amp->processMono(&x[i], &x[i], 1);
        ASSERT_EQ(amp->getCrunchCore().inputs.get(3), 0.0) << i;
    }
    EXPECT_GT(rms(x), 1e-3);
}

TEST(AmplifierModel, CircuitsThatDoNotRunKeepTheirState)
{
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 0.3);
    // The power amplifier alone, with and without a preamplifier-only block before it.
    auto a = makeAmp();
    auto b = makeAmp();
    // The second amplifier plays the signal through its preamplifier first. If that block touched
    // the power stage's filters, tubes or fades, the two renders after it could not match exactly.
    a->setParameterValue(P::Circuit, 1.0f);
    b->setParameterValue(P::Circuit, 0.5f);
    render(*b, x);
    b->setParameterValue(P::Circuit, 1.0f);
    EXPECT_EQ(render(*a, x), render(*b, x));

    // And the preamplifier does not move while only the power amplifier runs.
    auto c = makeAmp();
    auto d = makeAmp();
    // The same in the other direction: one amplifier has run its power stage and must then give
    // the preamplifier output of one that has not.
    c->setParameterValue(P::Circuit, 0.5f);
    d->setParameterValue(P::Circuit, 1.0f);
    render(*d, x);
    d->setParameterValue(P::Circuit, 0.5f);
    EXPECT_EQ(render(*c, x), render(*d, x));
}

TEST(AmplifierModel, ModesScaleTheirCircuitsOutput)
{
    // Head output = power amplifier on the preamplifier's output, with the head factor.
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 0.3);
    auto head = makeAmp();
    auto pre = makeAmp();
    auto power = makeAmp();
    pre->setParameterValue(P::Circuit, 0.5f);
    power->setParameterValue(P::Circuit, 1.0f);
    const std::vector<double> h = render(*head, x);
    std::vector<double> chained = render(*pre, x);
    // The mode factors have to be taken out before the stages are chained. A preamplifier output
    // of 0.5 is 0.5 / 0.25 = 2 V inside, which is what the power amplifier gets in head mode. Its
    // result is then moved from the factor 0.0005 to 0.0003.
    for (double& v : chained)
        v /= 0.25;
    chained = render(*power, chained);
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(h[i], chained[i] / 0.0005 * 0.0003, 1e-12 + 1e-9 * std::fabs(h[i])) << i;
}

//==================================================================================================
// Every control has an effect

namespace
{

/** A control moved on one of two amplifiers set alike: the renders differ. */
struct ControlCase
{
    // Also used to form the test name, where letters and digits alone remain. Two names must
    // differ in those, because test names in a suite have to be unique.
    const char* name;
    int parameter;
    float value;
    float channel;                              // control value of "Channel" for the render
    float circuit;                              // control value of "Circuit"
    std::vector<std::pair<int, float>> setting; // further controls set before the render
    // Rows for weak controls lower this to 1e-3.
    double minimumChange = 0.01;                // relative RMS change of the output
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as the
// struct. Without it a failing case is printed as raw bytes.
void PrintTo(const ControlCase& c, std::ostream* out)
{
    *out << c.name;
}

// The value in each row must differ from the control's default. Brite and Drive rewrite Crunch
// components, so in Lead they can act through the bleed path's network alone. Their Lead rows
// check that route in preamplifier mode. A new control needs at least one row with a channel and
// circuit in which it is part of the signal path.
const std::vector<ControlCase> controlCases = {
    {"Status", P::Status, 0.0f, 1.0f, 0.0f, {}},
    {"Channel", P::Channel, 0.0f, 1.0f, 0.0f, {}},
    {"Brite", P::Brite, 0.0f, 0.0f, 0.0f, {}},
    {"Brite (Lead bleed)", P::Brite, 0.0f, 1.0f, 0.5f, {}, 1e-3},
    {"Boost", P::Boost, 0.0f, 0.0f, 0.0f, {}},
    {"Drive", P::Drive, 0.9f, 0.0f, 0.0f, {}},
    {"Drive (Lead bleed)", P::Drive, 0.9f, 1.0f, 0.5f, {}},
    {"Overdrive", P::Overdrive, 0.1f, 1.0f, 0.0f, {}},
    {"Extra Boost", P::ExtraBoost, 1.0f, 0.0f, 0.0f, {}},
    {"Bass", P::Bass, 1.0f, 1.0f, 0.5f, {}},
    {"Middle", P::Middle, 0.0f, 0.0f, 0.5f, {}},
    {"Treble", P::Treble, 1.0f, 1.0f, 0.5f, {}},
    {"Volume1", P::Volume1, 0.6f, 0.0f, 0.0f, {}},
    {"Volume2", P::Volume2, 0.6f, 1.0f, 0.0f, {}},
    {"Depth", P::Depth, 1.0f, 1.0f, 0.0f, {}},
    {"Feedback", P::Feedback, 0.0f, 1.0f, 0.0f, {}},
    {"Presence", P::Presence, 1.0f, 1.0f, 0.0f, {}},
    {"Load Mix Lo", P::LoadMixLo, 0.2f, 1.0f, 0.0f, {}},
    {"Load Mix Hi", P::LoadMixHi, 0.1f, 1.0f, 0.0f, {}, 1e-3},
    {"Bias", P::Bias, 0.4f, 1.0f, 0.0f, {}},
    {"Bleed Level", P::BleedLevel, 0.0f, 1.0f, 0.5f, {}},
    {"Bleed Delay", P::BleedDelay, 0.5f, 1.0f, 0.5f, {}, 1e-3},
    {"Circuit", P::Circuit, 1.0f, 1.0f, 0.0f, {}},
};

// One test per control, so that the renders run side by side.
class EveryControl : public ::testing::TestWithParam<ControlCase>
{};

} // namespace

TEST_P(EveryControl, ChangesTheOutput)
{
    const ControlCase& c = GetParam();
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.35, 0.3);
    // 0.2 s is sample 35280 of 61740. The comparison starts there, so it measures the settled
    // effect and not the fade from the old setting to the new one.
    const std::size_t from = static_cast<std::size_t>(0.2 * oversampledRate); // after the 150 ms fades
    auto reference = makeAmp();
    auto changed = makeAmp();
    for (Amp* a : {reference.get(), changed.get()})
    {
        // Both amplifiers get the same surroundings, and the control under test is moved
        // afterwards on one of them. The order matters for Channel, Circuit and Status, which
        // would otherwise be overwritten here.
        a->setParameterValue(P::Channel, c.channel);
        a->setParameterValue(P::Circuit, c.circuit);
        for (const auto& s : c.setting)
            a->setParameterValue(s.first, s.second);
    }
    ASSERT_NE(changed->getParameterValue(c.parameter), c.value) << "the case must move the control";
    changed->setParameterValue(c.parameter, c.value);
    const std::vector<double> r = render(*reference, x);
    const std::vector<double> y = render(*changed, x);
    ASSERT_TRUE(allFinite(y));
    // Relative to the reference level, so loud and quiet modes share one scale: a difference of
    // 0.002 on a level of 0.1 is 0.02 and passes the usual 0.01.
    const double change = rmsDifference(r, y, from) / rms(r, from);
    EXPECT_GT(change, c.minimumChange) << "relative RMS change " << change;
}

INSTANTIATE_TEST_SUITE_P(AmplifierModel, EveryControl, ::testing::ValuesIn(controlCases),
                         [](const ::testing::TestParamInfo<ControlCase>& param) {
                             std::string name;
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // so spaces and brackets are dropped: "Brite (Lead bleed)" becomes
                             // BriteLeadbleed. The cast is needed because isalnum is undefined for
                             // negative char values.
                             for (const char* p = param.param.name; *p != 0; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

//==================================================================================================
// Silence, non-finite input, rates, gain structure

TEST(AmplifierModel, SilenceGivesSilenceInEveryChannelAndMode)
{
    for (float channel : {0.0f, 1.0f})
        for (float circuit : {0.0f, 0.5f, 1.0f})
        {
            SCOPED_TRACE(::testing::Message() << "channel " << channel << " circuit " << circuit);
            auto amp = makeAmp();
            setAndApply(*amp, P::Channel, channel);
            setAndApply(*amp, P::Circuit, circuit);
            const std::vector<double> y =
                render(*amp, std::vector<double>(static_cast<std::size_t>(oversampledRate), 0.0));
            // One second of zeros may leave a tiny residue, larger while the fades run at the
            // start. The second half, long after the 150 ms, has a limit a hundred times lower, so
            // a slow drift or a self-oscillation would be noticed.
            EXPECT_LT(peakAbs(y), 1e-9);
            EXPECT_LT(peakAbs(y, y.size() / 2), 1e-11);
        }
}

TEST(AmplifierModel, NonFiniteInputIsReportedAndRecoversAfterReset)
{
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 0.3);
    for (float channel : {0.0f, 1.0f})
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        {
            SCOPED_TRACE(::testing::Message() << "channel " << channel << " input " << bad);
            auto clean = makeAmp();
            auto poisoned = makeAmp();
            for (Amp* a : {clean.get(), poisoned.get()})
            {
                a->setParameterValue(P::Channel, channel);
                // Both amplifiers finish their first hand-overs and fades before the bad sample,
                // so the later comparison does not depend on where a fade stood.
                processSilence(*a, 0.2);
            }
            std::vector<double> block = x;
            // Sample 100 lies inside the first block of 256, so the rest of that block and the
            // later ones run on the damaged state.
            block[100] = bad;
            block = render(*poisoned, block);
            // The bad value must show in the output and in the query. The amplifier does not
            // replace it by itself; recovery takes the reset below.
            EXPECT_FALSE(allFinite(block));
            EXPECT_TRUE(poisoned->hasNonFiniteState());

            // The other amplifier is reset as well, so both start alike. It has not played the
            // signal, so exact equality below also means that the ordinary part of the signal left
            // no trace.
            clean->resetMemory();
            poisoned->resetMemory();
            EXPECT_FALSE(poisoned->hasNonFiniteState());
            const std::vector<double> expected = render(*clean, x);
            const std::vector<double> recovered = render(*poisoned, x);
            ASSERT_TRUE(allFinite(recovered));
            EXPECT_EQ(recovered, expected) << "a reset leaves nothing of the poisoned state";
            EXPECT_FALSE(poisoned->hasNonFiniteState());
        }
}

TEST(AmplifierModel, RateChangesReachEveryPart)
{
    auto amp = std::make_unique<Amp>("Amp", baseRate);
    const std::vector<double> x44 = pluckedGuitar(baseRate, 0.4, 0.3);
    // The level is taken from the second half, 0.2 s onward, which is past the 150 ms fade. The
    // other rates use the same window of the same duration, so the levels can be compared.
    const double level44 = rms(render(*amp, x44), x44.size() / 2);

    // One amplifier goes through the rates in turn, up to 352.8 kHz and then down to 48 kHz, so
    // values kept from a higher rate would be noticed too.
    for (float rate : {88200.0f, 176400.0f, 352800.0f, 48000.0f})
    {
        SCOPED_TRACE(rate);
        amp->setSampleRate(rate);
        amp->resetMemory();
        EXPECT_EQ(amp->getLeadCore().getSampleRate(), rate);
        EXPECT_EQ(amp->getCrunchCore().getSampleRate(), rate);
        EXPECT_EQ(amp->getInputFilter().getSampleRate(), rate);
        EXPECT_EQ(amp->getInterstage12().getSampleRate(), rate);
        EXPECT_EQ(amp->getInterstage23().getSampleRate(), rate);
        EXPECT_EQ(amp->getTonestackLead().getSampleRate(), rate);
        EXPECT_EQ(amp->getPowerAmpOutput().getFilter().getSampleRate(), rate);
        EXPECT_EQ(amp->getBleedStage().getSampleRate(), rate);
        EXPECT_EQ(amp->getDriverStage().getSampleRate(), rate);
        EXPECT_EQ(amp->getPowerTubes().getSampleRate(), rate);
        EXPECT_EQ(amp->getBleedDelayLine().getSampleRate(), rate);
        // The coefficients depend on the rate, so a change must queue new ones for the filters.
        // They are still pending because no block has run since.
        EXPECT_TRUE(amp->getTonestackCrunch().isUpdatePending());
        EXPECT_TRUE(amp->getPowerAmpInput().isUpdatePending());
        // Crossfades keep their duration: 10 ms and 150 ms.
        EXPECT_EQ(amp->getTonestackCrunch().getCrossfadeLength(), static_cast<int>(std::ceil(rate * 0.010)));
        // Lengths are counted in samples and rounded up, so 150 ms is 13230 samples at 88.2 kHz
        // and 7200 at 48 kHz. A length kept from the old rate would change how long the fade
        // lasts.
        EXPECT_EQ(amp->getPowerAmpOutput().getCrossfadeLength(), static_cast<int>(std::ceil(rate * 0.150)));

        const std::vector<double> x = pluckedGuitar(rate, 0.4, 0.3);
        const std::vector<double> y = render(*amp, x);
        ASSERT_TRUE(allFinite(y));
        const double level = rms(y, y.size() / 2);
        // A wide band of a factor of two either way: the rates differ a little in sound, but a
        // part left at the old rate or an unstable solve would move the level further.
        EXPECT_GT(level, 0.5 * level44);
        EXPECT_LT(level, 2.0 * level44);
    }
}

TEST(AmplifierModel, LeadIsLouderAndMoreSaturatedThanCrunchAndNothingIsDC)
{
    struct Result
    {
        double level, h3, dc;
    };
    auto measure = [](float channel) {
        auto amp = makeAmp();
        setAndApply(*amp, P::Channel, channel);
        const std::vector<double> y = render(*amp, pluckedGuitar(oversampledRate, 1.5, 0.3));
        // A second amplifier for the sine, so that the decaying pluck and the operating point it
        // leaves do not colour the harmonic measurement.
        auto sineAmp = makeAmp();
        sineAmp->setParameterValue(P::Channel, channel);
        const std::vector<double> s = render(*sineAmp, sine(oversampledRate, 0.5, 220.0, 0.05));
        // The second half is 0.25 s, which holds 55 whole cycles of 220 Hz and 165 of 660 Hz.
        // Whole cycles keep the strong fundamental from leaking into the third harmonic's reading.
        const std::size_t from = s.size() / 2;
        const double f1 = toneAmplitude(s, from, oversampledRate, 220.0);
        const double f3 = toneAmplitude(s, from, oversampledRate, 660.0);
        // The harmonic is given as a ratio to the fundamental, so the higher gain of Lead does not
        // count as saturation. Level and mean skip the first quarter, 0.375 s, where the fades
        // run.
        return Result{rms(y, y.size() / 4), f3 / f1, mean(y, y.size() / 4)};
    };
    const Result crunch = measure(0.0f);
    const Result lead = measure(1.0f);
    EXPECT_GT(lead.level, 1.3 * crunch.level);
    EXPECT_GT(lead.h3, 5.0 * crunch.h3) << "third harmonic of a quiet 220 Hz tone";
    for (const Result& r : {crunch, lead})
        EXPECT_LT(std::fabs(r.dc), 0.01 * r.level);
}

TEST(AmplifierModel, FloatBlocksRunThroughTheConversionBuffers)
{
    auto amp = makeAmp();
    // The announced size sets the chunk length: the 17640 samples passed in one call below make 34
    // chunks of 512 and one of 232.
    amp->setBlockSize(512);
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.1, 0.3);
    std::vector<float> xf(x.begin(), x.end());
    // A block longer than the announced size is worked in chunks.
    amp->processMono(xf.data(), xf.data(), static_cast<int>(xf.size()));
    auto reference = makeAmp();
    // The reference runs in doubles with blocks of 512, so both amplifiers see the same block
    // borders.
    const std::vector<double> y = render(*reference, x, 512);
    double worst = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(xf[i]));
        worst = std::fmax(worst, std::fabs(xf[i] - y[i]));
    }
    // The float path rounds on the way in and out, so equality cannot be asked for. The relative
    // part covers that rounding, and the small constant covers a quiet signal.
    EXPECT_LT(worst, 1e-5 * peakAbs(y) + 1e-6);
    EXPECT_GT(rms(y), 1e-3);
}

TEST(AmplifierModel, TheSpeakerLoadShapesThePowerAmplifier)
{
    const std::vector<double> x = pluckedGuitar(oversampledRate, 0.4, 0.3);
    const std::size_t from = static_cast<std::size_t>(0.2 * oversampledRate);
    auto reference = makeAmp();
    auto loaded = makeAmp();
    Tavrel::SpeakerReactiveLoad cabinet = Amp::defaultSpeakerLoad;
    // Three of the load's values are changed and the rest stay at the default.
    cabinet.R3 = 20.0;
    cabinet.L2 = 0.02;
    cabinet.C1 = 3e-4;
    loaded->setSpeakerLoad(cabinet);
    loaded->applyPendingParameters(); // as the next block does
    // Both filters must hold the same load. They are two taps on one circuit, and one left on the
    // old load would no longer fit the other.
    for (int i = 0; i < Tavrel::SpeakerReactiveLoad::numValues; ++i)
    {
        EXPECT_EQ(loaded->getPowerAmpInput().getFilter().speakerLoad[i], cabinet[i]);
        EXPECT_EQ(loaded->getPowerAmpOutput().getFilter().speakerLoad[i], cabinet[i]);
    }
    const std::vector<double> r = render(*reference, x);
    const std::vector<double> y = render(*loaded, x);
    ASSERT_TRUE(allFinite(y));
    EXPECT_GT(rmsDifference(r, y, from) / rms(r, from), 0.01);

    // Back to the default load: once the 150 ms fade and the transient it leaves in the stages
    // behind it have passed, the output is the default's again.
    loaded->setSpeakerLoad(Amp::defaultSpeakerLoad);
    // The default load set above is applied by the next block, so the fade back runs at the start
    // of the second render. Both amplifiers are reset so that what they played before does not add
    // to the difference.
    reference->resetMemory();
    loaded->resetMemory();
    const std::vector<double> r2 = render(*reference, x);
    const std::vector<double> y2 = render(*loaded, x);
    // Sample 52920, which leaves the last 0.1 s for the comparison. It starts 150 ms after the end
    // of the fade, so the transient in the later stages has died down to below 1e-5 of the level.
    const std::size_t settled = static_cast<std::size_t>(0.3 * oversampledRate);
    EXPECT_LT(rmsDifference(r2, y2, settled) / rms(r2, settled), 1e-5);
}

// A memory reset forgets what the amplifier played, the fades its filters were running included:
// an amplifier that played a while and one just built, set alike and both reset, give the same
// samples, in silence and with a signal.
TEST(AmplifierModel, AMemoryResetForgetsWhatWasPlayed)
{
    struct Case
    {
        float channel, drive;
    };
    for (Case const c : {Case{0.0f, 0.3f}, {0.0f, 0.95f}, {1.0f, 0.3f}, {1.0f, 0.95f}})
    {
        auto played = makeAmp();
        auto fresh = makeAmp();
        for (Amp* a : {played.get(), fresh.get()})
        {
            setAndApply(*a, Amp::Parameters::Channel, c.channel);
            // Drive is set in Lead as well, where it acts through the bleed path, so the reset is
            // tested there with different network values.
            setAndApply(*a, Amp::Parameters::Drive, c.drive);
        }
        // 40000 samples are about 0.23 s at 176.4 kHz, longer than the 150 ms fade. The played
        // amplifier has thus taken its coefficients and finished fading, while the fresh one still
        // has them pending. The reset must bring both to the same point.
        std::vector<double> signal(40000);
        // A strong low tone of about 280 Hz with a weaker one near 10.4 kHz. The sum stays within
        // 0.9 and moves both the slow and the fast states of the circuit.
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] = 0.8 * std::sin(0.01 * static_cast<double>(i)) + 0.1 * std::sin(0.37 * static_cast<double>(i));
        render(*played, signal);
        played->resetMemory();
        fresh->resetMemory();

        std::vector<double> const silence(20000, 0.0);
        // Silence comes first because a signal could cover a small leftover. Its 20000 samples
        // last about 0.11 s, less than the 150 ms fade, so a fade that survived the reset in one
        // amplifier would still be running here and show as a difference.
        std::vector<double> const quietPlayed = render(*played, silence), quietFresh = render(*fresh, silence);
        std::vector<double> const loudPlayed = render(*played, signal), loudFresh = render(*fresh, signal);
        for (std::size_t i = 0; i < silence.size(); ++i)
            ASSERT_EQ(quietPlayed[i], quietFresh[i]) << "channel " << c.channel << ", drive " << c.drive << ", " << i;
        // The signal continues from the state the silence left. Exact equality is possible since
        // both amplifiers do the same arithmetic in the same blocks.
        for (std::size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ(loudPlayed[i], loudFresh[i]) << "channel " << c.channel << ", drive " << c.drive << ", " << i;
    }
}
