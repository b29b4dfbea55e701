#pragma once

// The "Brevanti Lumo Overdrive" amplifier: a circuit-level model of a two-channel tube head, one
// channel of double samples treated as volts. The rig runs two independent instances, one per
// stereo side.
//
// Signal path
//   preamplifier, sample by sample:
//     input network → Crunch: four triodes (Crunch core, lanes 0 to 2)
//                   → Lead:   five triodes (Lead core, lanes 0 to 3), with a bleed path taken
//                             behind the first triode's coupling capacitor through the Crunch
//                             circuit's first interstage network, one triode stage and the second
//                             interstage network, injected back at lane 2's interstage tap
//     → the channel's tone stack and volume (factorised) → cathode-output triode stage
//   power amplifier, block by block:
//     driver triode → power-stage filter at its input tap (factorised) → EL34 push-pull stage
//     → power-stage filter at its output tap, with the loudspeaker load (factorised)
//
// Lane forwarding: the cores do not connect their lanes; after each sample the amplifier writes
// the node outputNodes names of lane k into the input of lane k+1 for the next sample, so the
// Crunch cascade's output lags the input network by two samples and the Lead cascade's by three.
// The bleed path is read two samples back, which lines it up with the cascade at lane 2 (its
// delay control moves that distance; see "Bleed Delay").
//
// Controls (normalised 0..1; values outside are limited to 0..1 and a NaN is ignored):
//    0 Status       ≥ 0.5 processing, otherwise bypassed
//    1 Channel      < 0.5 Crunch, otherwise Lead
//    2 Brite        switch: bright capacitor of the Crunch cascade and the bleed network
//    3 Boost        switch: boost network of the Crunch cascade and the bleed network
//    4 Drive        Crunch gain pot (500 kΩ, tapered)
//    5 Overdrive    Lead gain pot (500 kΩ, tapered)
//    6 Extra Boost  switch: second Crunch triode's cathode bypass and interstage values
//    7 Bass, 8 Middle, 9 Treble   both tone stacks
//   10 Volume1      Crunch volume;  11 Volume2  Lead volume
//   12 Depth, 13 Feedback, 14 Presence   both power-stage filters
//   15 Load Mix Lo  factor on the load's resonance resistance R3 (power-stage parameter 4)
//   16 Load Mix Hi  factor on the load's high-frequency resistance R2 (power-stage parameter 5)
//   17 Bias         power tubes' bias, 30·v − 60 V
//   18 Bleed Level  bleed injection gain 2·(v − 0.5)
//   19 Bleed Delay  bleed read distance 1 + 20·v samples, rounded (2 at the default)
//   20 Circuit      < 1/3 head, < 2/3 preamplifier only, otherwise power amplifier only
// A switch is on from 0.5. Controls act at the start of the next block: core components from its
// first sample, filter changes through the factorisers (which switch or crossfade at their next
// block).
//
// Threads: construction (which builds the power-tube tables on first use, tens of milliseconds)
// runs off the audio thread. Parameter and speaker-load changes may come from another thread: they
// only hand the value over, lock-free ("Status" through the processor's own mode hand-over), and
// the audio thread applies it when its next block starts. Processing, rate changes and resets
// touch the same members and must not overlap; none of them locks. Processing, the parameter and
// speaker-load changes and the reset allocate nothing. A rate change may grow the bleed buffer.

#include "models/amplifier/gen1/AmpSimulatorProcessor.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveChannelCircuits.h"
#include "models/amplifier/gen1/BrevantiLumoOverdrivePassiveNetworks.h"
#include "models/amplifier/gen1/BrevantiLumoOverdrivePowerAmpReactive.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveStagePasses.h"
#include "models/amplifier/gen1/BrevantiLumoOverdriveTonestack.h"
#include "models/amplifier/gen1/HeapAlignedAVX.h"
#include "models/amplifier/gen1/SpeakerReactiveLoad.h"
#include "models/common/PendingParameterChanges.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"
#include "models/tubes/TriodeStage.h"
#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/factorizer/FilterFactorizerWrapper.h"

#include <atomic>
#include <memory>

namespace Tavrel
{

class BrevantiLumoOverdrive : public AmpSimulatorProcessor<double>, public HeapAlignedAVX
{
public:
    using HeapAlignedAVX::operator new;
    using HeapAlignedAVX::operator delete;

    using TonestackWrapper = FilterFactorizerWrapper<double, BrevantiLumoOverdriveTonestack, 5>;
    using PowerAmpWrapper = FilterFactorizerWrapper<double, BrevantiLumoOverdrivePowerAmpReactive, 10>;
    using CrunchCore = BrevantiLumoOverdriveCrunchParvexCore<double, InstructionSet::AVX>;
    using LeadCore = BrevantiLumoOverdriveLeadParvexCore<double, InstructionSet::AVX>;

    struct Parameters
    {
        enum Index : int
        {
            Status = 0,
            Channel,
            Brite,
            Boost,
            Drive,
            Overdrive,
            ExtraBoost,
            Bass,
            Middle,
            Treble,
            Volume1,
            Volume2,
            Depth,
            Feedback,
            Presence,
            LoadMixLo,
            LoadMixHi,
            Bias,
            BleedLevel,
            BleedDelay,
            Circuit,
            count
        };
    };

    struct ChannelIndex
    {
        enum Value : int
        {
            Crunch = 0,
            Lead = 1
        };
    };

    static constexpr int numParameters = Parameters::count;

    /** Name and default of every control, in index order. */
    static const char* const parameterNames[numParameters];
    static const float parameterDefaults[numParameters];

    static constexpr double inputSourceResistance = 5000.0;
    static constexpr double tonestackSourceResistance = 500.0;
    static constexpr double powerStageSourceImpedance = 60000.0;
    static constexpr double potResistance = 500000.0;
    static constexpr double powerTubesInitialBias = -36.0;
    static constexpr double powerTubesPullGain = -1.06;
    static constexpr int bleedDelaySlots = 400;
    static constexpr int bleedDelayInitialDelay = 200;
    static constexpr float powerStageCrossfadeMs = 150.0f;

    static constexpr double headScalingFactor = 0.0003;
    static constexpr double preampScalingFactor = 0.25;
    static constexpr double powerampScalingFactor = 0.0005;

    /** The load the amplifier drives when no cabinet supplies one. */
    static const SpeakerReactiveLoad defaultSpeakerLoad;

    /** The complete amplifier at the given rate, with every control at its default (Lead channel,
        head mode, processing). Allocate it with new (32-byte aligned, see HeapAlignedAVX). */
    BrevantiLumoOverdrive(String const& name, float sampleRate);
    ~BrevantiLumoOverdrive() override;

    /** Hands the load over, lock-free: the next block (or applyPendingParameters()) copies it
        into both power-stage filters, recomputes them and hands both to their factorisers (also
        when the load is the same as before). */
    void setSpeakerLoad(SpeakerReactiveLoad const& load) override;

    /** True once a channel core has solved to a non-finite voltage (a non-finite input, for
        instance); resetMemory() clears it together with the state it poisoned. */
    bool hasNonFiniteState() const { return crunchCore.hasNonFiniteState() || leadCore.hasNonFiniteState(); }

    /** Runs both channel cores on the AVX2 build of their solver and the tube stages' curve
        lookups four samples a step (where the processor has AVX2; the default there), or both on
        the baseline build; the output is the same. Returns true when the AVX2 build is in use.
        For tests and benchmarks. */
    bool setWideInstructions(bool enable)
    {
        wideStagePasses = enable && BrevantiLumoOverdriveStagePasses::wideLookupsSupported();
        crunchCore.setWideInstructions(enable);
        return leadCore.setWideInstructions(enable);
    }

    // Read-only views of the parts and the derived settings, for inspection.
    int getChannel() const { return channel; }
    double getBleedGain() const { return bleedGain; }
    double getBleedDelay() const { return bleedDelay; }
    /** Samples between the bleed path's output and its injection into the Lead cascade. */
    int getBleedReadDistance() const { return bleedReadDistance; }
    CrunchCore const& getCrunchCore() const { return crunchCore; }
    LeadCore const& getLeadCore() const { return leadCore; }
    TonestackWrapper const& getTonestackCrunch() const { return *tonestackCrunch; }
    TonestackWrapper const& getTonestackLead() const { return *tonestackLead; }
    PowerAmpWrapper const& getPowerAmpInput() const { return *powerAmpInput; }
    PowerAmpWrapper const& getPowerAmpOutput() const { return *powerAmpOutput; }
    BrevantiLumoOverdriveInputFilter const& getInputFilter() const { return *inputFilter; }
    BrevantiLumoOverdriveInterstage12Crunch const& getInterstage12() const { return *interstage12; }
    BrevantiLumoOverdriveInterstage23Crunch const& getInterstage23() const { return *interstage23; }
    UnbypassedCathodeTriodeStage const& getBleedStage() const { return *bleedStage; }
    UnbypassedCathodeTriodeStage const& getPreampOutputStage() const { return *preampOutputStage; }
    UnbypassedCathodeTriodeStage const& getDriverStage() const { return *driverStage; }
    ParametricPushPullPentodeCoupledStages const& getPowerTubes() const { return *powerTubes; }
    DelayLine<double> const& getBleedDelayLine() const { return bleedDelayLine; }

    /** Pot position of the Drive and Overdrive controls: piecewise linear through (0, 0),
        (0.2, a), (0.5, b), (0.8, c), (1, 1), exact at those points, held at the ends outside
        0..1. */
    static double driveTaper(float v);
    static double overdriveTaper(float v);

    /** The channel and circuit a control value selects (limited to 0..1 first). */
    static int channelFor(float v);
    static int circuitModeFor(float v);

    /** The control hook (public, as the programmable component's hooks are): hands one control
        over; the next block (or rate change) maps it onto the circuit. Indices outside 0..20 and
        NaN are ignored. */
    void onParameterValueChange(int index, float value) override;
    using AmpSimulatorProcessor<double>::onParameterValueChange;

    /** Applies the speaker load and every control handed over since the last call, each once
        with its latest value; every block starts with it. Audio thread, or while it is stopped. */
    void applyPendingParameters();

protected:
    void onSampleRateChange(float rate) override;
    void onMemoryReset() override;
    /** Applies the controls handed over since the previous block, then renders the block. */
    void onProcessMono(double* input, double* output, int numSamples) override;
    using AmpSimulatorProcessor<double>::onProcessMono;

    void onProcessPreamp(double* input, double* output, int numSamples) override;
    void onProcessPoweramp(double* input, double* output, int numSamples) override;

    using AmpSimulatorProcessor<double>::onSampleRateChange;

private:
    /** Maps one control onto the circuit (audio thread, or while it is stopped). */
    void applyParameter(int index, float value);
    void createTriodes();
    void createInterstageFilters();
    void createTonestacks();
    void registerParameters();

    /** One sample of a channel's cascade from the input network's output u; returns the node
        the channel's tone stack reads. */
    double processPreampCrunch(double u);
    /** One sample of the Lead cascade. The bleed path's own sample for the tap this solve gives
        is left to the caller when the injection reads at least two samples back (tap receives
        the value and the injection reads the line one place closer); otherwise it runs here. */
    template <bool deferBleed>
    double processPreampLead(double u, double& tap);
    /** The bleed path for one tap voltage, its output written into the bleed line. */
    void runBleedPath(double tap);

    /** setParameter(k, v, true) on a factorised filter's prototype; the new coefficients are
        handed over only when some coefficient changed. */
    template <typename Wrapper>
    static void setFilterParameter(Wrapper& wrapper, int k, float v);

    /** Writes a pot split into two components of one lane of a core. */
    template <typename Core>
    static void setPot(Core& core, int lane, int upperIndex, int lowerIndex, double t);

    PendingParameterChanges<numParameters> pending;
    /** The speaker load set from another thread waits here for the next block (a load replaced
        while the block reads it is read again whole at the block after). */
    std::atomic<double> pendingLoad[SpeakerReactiveLoad::numValues] = {};
    std::atomic<bool> loadPending{false};
    void applySpeakerLoad(SpeakerReactiveLoad const& load);
    int channel = ChannelIndex::Crunch;
    std::unique_ptr<BrevantiLumoOverdriveInputFilter> inputFilter;
    std::unique_ptr<BrevantiLumoOverdriveInterstage12Crunch> interstage12;
    std::unique_ptr<BrevantiLumoOverdriveInterstage23Crunch> interstage23;
    std::unique_ptr<TonestackWrapper> tonestackCrunch;
    std::unique_ptr<TonestackWrapper> tonestackLead;
    std::unique_ptr<PowerAmpWrapper> powerAmpInput;
    std::unique_ptr<PowerAmpWrapper> powerAmpOutput;
    CrunchCore crunchCore;
    LeadCore leadCore;
    std::unique_ptr<UnbypassedCathodeTriodeStage> bleedStage;
    /** The bleed stage's output filter memory (its curve's last value, its last scaled output). */
    double bleedStageLastInput = 0.0;
    double bleedStageLastOutput = 0.0;
    std::unique_ptr<UnbypassedCathodeTriodeStage> preampOutputStage;
    std::unique_ptr<UnbypassedCathodeTriodeStage> driverStage;
    std::unique_ptr<ParametricPushPullPentodeCoupledStages> powerTubes;
    /** The output filter memories of the preamplifier's output stage, the driver stage and the
        power tubes: the amplifier runs these stages as passes over the block (see
        BrevantiLumoOverdriveStagePasses), reading their curves, filter coefficients and factors
        as they stand; the stages' own filter memories stay at their idle values and seed these. */
    BrevantiLumoOverdriveStagePasses::FilterMemory preampOutputMemory;
    BrevantiLumoOverdriveStagePasses::FilterMemory driverMemory;
    BrevantiLumoOverdriveStagePasses::FilterMemory powerTubesMemory;
    bool wideStagePasses = BrevantiLumoOverdriveStagePasses::wideLookupsSupported();
    /** Seeds the three memories above from the stages' own (after construction or a reset). */
    void seedStageMemories();
    /** One stage's block as its process(in, out, n) gives it, on the amplifier's memory. */
    void runTriodeStage(UnbypassedCathodeTriodeStage const& stage, BrevantiLumoOverdriveStagePasses::FilterMemory& m,
                        double const* in, double* out, int n) const;
    void runPowerTubes(double const* in, double* out, int n);
    double bleedGain = 1.0;
    double bleedDelay = 2.0;
    DelayLine<double> bleedDelayLine;
    int bleedReadDistance = 2;
};

} // namespace Tavrel
