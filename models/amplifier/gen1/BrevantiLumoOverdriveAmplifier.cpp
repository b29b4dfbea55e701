#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"

#include "models/tubes/BrevantiLumoOverdriveCurves.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"
#include "tavrel_components/parameters/Range.h"

#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{
namespace Models = BrevantiLumoOverdriveTriodeModels;

using Stage = UnbypassedCathodeTriodeStage;
using OutputNode = BaseUnbypassedCathodeTriodeStage::OutputNode;
namespace Policies = FilterFactorizerPolicies;
using PowerTap = BrevantiLumoOverdrivePowerAmpReactive::Base::OutputTap;

// Triode stages: supply, grid resistor, plate resistor, cathode resistor, plate load, cathode
// load, extra grid-plate capacitance, two further capacitances.
const UnbypassedCathodeTriodeStageComponents bleedStageComponents = {330.0, 1000.0, 100000.0, 2200.0, 2.5e6,
                                                                     1e12,  0.0,    2.2e-8,   0.0};
const UnbypassedCathodeTriodeStageComponents preampOutputStageComponents = {355.0, 40000.0, 220000.0, 10000.0, 9.99e8,
                                                                            1e12,  0.0,     1.15e-6,  2.2e-9};
const UnbypassedCathodeTriodeStageComponents driverStageComponents = {355.0, 1000.0, 220000.0, 2200.0, 1e6,
                                                                      1e12,  0.0,    2.2e-8,   0.0};

// Component indices of the channel cores that the controls rewrite.
namespace CrunchLane
{
constexpr int node23Resistor = 9;
constexpr int node34Resistor = 10;
constexpr int node4Resistor = 11;
constexpr int node45Resistor = 12;
constexpr int node5Resistor = 13;
constexpr int node34Capacitor = 14;
constexpr int cathodeCapacitorA = 5;
constexpr int cathodeCapacitorB = 20;
constexpr int node9Resistor = 23;
} // namespace CrunchLane

namespace LeadLane
{
constexpr int node34Resistor = 10;
constexpr int node4Resistor = 11;
} // namespace LeadLane

/** A resistance no solver lane treats as a connection (above the cores' open-circuit limit). */
constexpr double openCircuit = 1e12;

bool isOn(float v)
{
    return v >= 0.5f;
}

/** Piecewise-linear taper through (0, 0), (0.2, a), (0.5, b), (0.8, c), (1, 1). The fraction is
    formed from the float break points, and the weights make every break point exact. */
double taper(float v, double a, double b, double c)
{
    static const float xs[5] = {0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
    const double ys[5] = {0.0, a, b, c, 1.0};
    if (!(v > 0.0f))
        return 0.0;
    if (v >= 1.0f)
        return 1.0;
    int j = 0;
    while (j < 3 && v >= xs[j + 1])
        ++j;
    const double x0 = xs[j];
    const double x1 = xs[j + 1];
    const double f = (static_cast<double>(v) - x0) / (x1 - x0);
    return ys[j] * (1.0 - f) + ys[j + 1] * f;
}

float limitToUnit(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

template <typename Wrapper, typename Filter>
std::unique_ptr<Wrapper> makeFactorizer(std::unique_ptr<Filter> filter)
{
    return std::make_unique<Wrapper>(
        std::move(filter), Policies::RootsAssociationPolicy::FF, Policies::RootsSortingPolicy::Ascending,
        Policies::FilterMemoryResetPolicy::Inherit, Policies::CrossfadePolicy::Linear, 1000.0, false);
}
} // namespace

//==================================================================================================

const char* const BrevantiLumoOverdrive::parameterNames[numParameters] = {
    "Status",   "Channel",     "Brite",       "Boost",   "Drive",       "Overdrive",   "Extra Boost",
    "Bass",     "Middle",      "Treble",      "Volume1", "Volume2",     "Depth",       "Feedback",
    "Presence", "Load Mix Lo", "Load Mix Hi", "Bias",    "Bleed Level", "Bleed Delay", "Circuit"};

const float BrevantiLumoOverdrive::parameterDefaults[numParameters] = {
    1.0f, 1.0f, 1.0f,  1.0f, 0.5f, 0.5f, // Status .. Overdrive
    0.0f, 0.5f, 0.5f,  0.5f, 0.2f, 0.2f, // Extra Boost .. Volume2
    0.5f, 0.5f, 0.5f,  1.0f, 1.0f,       // Depth .. Load Mix Hi
    0.8f, 1.0f, 0.05f, 0.0f};            // Bias .. Circuit

const SpeakerReactiveLoad BrevantiLumoOverdrive::defaultSpeakerLoad = {32.0,   4.1,  117.5,   117.5,  1e-12, 14382.0,
                                                                       0.0105, 2e-4, 1.35e-4, 0.0135, 1.0};

BrevantiLumoOverdrive::BrevantiLumoOverdrive(String const& name, float sampleRate)
    : AmpSimulatorProcessor<double>(name, numParameters, 1, 1, sampleRate),
      crunchCore(Models::vectorizedTriodeModelDualCrunchA, Models::vectorizedTriodeModelDualCrunchB, sampleRate),
      leadCore(Models::vectorizedTriodeModelDualLeadA, Models::vectorizedTriodeModelDualLeadB, sampleRate),
      bleedDelayLine(sampleRate, bleedDelaySlots, bleedDelayInitialDelay)
{
    bleedGain = 1.0;
    bleedDelay = 2.0;
    bleedReadDistance = 2;

    createTriodes();
    createInterstageFilters();
    createTonestacks();
    channel = ChannelIndex::Crunch;
    registerParameters();

    Models::setUpLeadCore(leadCore);
    Models::setUpCrunchCore(crunchCore);
    // Both cascades start every sample from the quadratic extrapolation of their last three
    // solutions: most samples then converge after one iteration (the solution within the same
    // tolerance).
    leadCore.predictorOrder = 2;
    crunchCore.predictorOrder = 2;

    setSpeakerLoad(defaultSpeakerLoad);

    setOutputScalingFactor(CircuitMode::Head, headScalingFactor);
    setOutputScalingFactor(CircuitMode::Preamp, preampScalingFactor);
    setOutputScalingFactor(CircuitMode::Poweramp, powerampScalingFactor);

    reloadProgram();
    applyPendingParameters();
}

BrevantiLumoOverdrive::~BrevantiLumoOverdrive() = default;

void BrevantiLumoOverdrive::createTriodes()
{
    const double rate = getSampleRate();
    bleedStage = std::make_unique<Stage>(Models::compositeModel, bleedStageComponents, OutputNode::Plate, rate);
    bleedStageLastInput = bleedStage->getIdleStatus().Vp;
    bleedStageLastOutput = 0.0;
    preampOutputStage =
        std::make_unique<Stage>(Models::compositeModel, preampOutputStageComponents, OutputNode::Cathode, rate);
    driverStage = std::make_unique<Stage>(Models::compositeModel, driverStageComponents, OutputNode::Plate, rate);

    // The seven tube types are built without sweeping their curves; the EL34 pair (type 0) gets
    // the amplifier's swept tables, then every pair is brought to its idle state.
    powerTubes = std::make_unique<ParametricPushPullPentodeCoupledStages>(
        BrevantiLumoOverdriveCurves::powerStageComponents, PentodeType::EL34, powerTubesInitialBias, powerTubesPullGain,
        rate, false, false);
    BrevantiLumoOverdriveCurves::get().loadInto(*powerTubes->getPushPullPentodeCoupledStages(PentodeType::EL34));
    powerTubes->refreshIdleState();
    seedStageMemories();
}

void BrevantiLumoOverdrive::seedStageMemories()
{
    const auto memoryOf = [](DCFilter const& filter) {
        return BrevantiLumoOverdriveStagePasses::FilterMemory{filter.getLastInput(), filter.getLastOutput()};
    };
    preampOutputMemory = memoryOf(preampOutputStage->getOutputFilter());
    driverMemory = memoryOf(driverStage->getOutputFilter());
    const PushPullPentodeCoupledStages* pair = powerTubes->getPushPullPentodeCoupledStages(powerTubes->getType());
    powerTubesMemory =
        pair != nullptr ? memoryOf(pair->getOutputFilter()) : BrevantiLumoOverdriveStagePasses::FilterMemory{};
}

void BrevantiLumoOverdrive::createInterstageFilters()
{
    const float rate = getSampleRate();
    inputFilter = std::make_unique<BrevantiLumoOverdriveInputFilter>(inputSourceResistance, rate);
    interstage12 = std::make_unique<BrevantiLumoOverdriveInterstage12Crunch>(rate);
    interstage23 = std::make_unique<BrevantiLumoOverdriveInterstage23Crunch>(bleedStage->getOutputImpedance(), rate);

    powerAmpInput = makeFactorizer<PowerAmpWrapper>(std::make_unique<BrevantiLumoOverdrivePowerAmpReactive>(
        powerStageSourceImpedance, PowerTap::SourceToDrive, rate));
    powerAmpOutput = makeFactorizer<PowerAmpWrapper>(std::make_unique<BrevantiLumoOverdrivePowerAmpReactive>(
        powerStageSourceImpedance, PowerTap::DriveToOutput, rate));

    // The power-stage filters move their poles a long way under the controls and the load: a long
    // curved crossfade with the new sections cleared, and only for large root movements.
    for (PowerAmpWrapper* wrapper : {powerAmpInput.get(), powerAmpOutput.get()})
    {
        wrapper->setCrossfadeTime(powerStageCrossfadeMs);
        wrapper->setFilterMemoryResetPolicy(Policies::FilterMemoryResetPolicy::InheritAndClearOnCrossfade);
        wrapper->setCrossfadePolicy(Policies::CrossfadePolicy::Curved);
        wrapper->setRootsMagnitudeThreshold(2.0);
    }
}

void BrevantiLumoOverdrive::createTonestacks()
{
    const float rate = getSampleRate();
    tonestackCrunch = makeFactorizer<TonestackWrapper>(
        std::make_unique<BrevantiLumoOverdriveTonestack>(tonestackSourceResistance, rate));
    tonestackLead = makeFactorizer<TonestackWrapper>(
        std::make_unique<BrevantiLumoOverdriveTonestack>(tonestackSourceResistance, rate));
}

void BrevantiLumoOverdrive::registerParameters()
{
    const Range<float> unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    for (int i = 0; i < numParameters; ++i)
        registerParameter(i, String(parameterNames[i]), parameterDefaults[i], unit);
}

//==================================================================================================
// Controls

double BrevantiLumoOverdrive::driveTaper(float v)
{
    return taper(v, 0.03, 0.094, 0.484);
}

double BrevantiLumoOverdrive::overdriveTaper(float v)
{
    return taper(v, 0.02, 0.076, 0.4);
}

int BrevantiLumoOverdrive::channelFor(float v)
{
    const int k = static_cast<int>(2.0f * limitToUnit(v));
    return k - (k > 1 ? 1 : 0);
}

int BrevantiLumoOverdrive::circuitModeFor(float v)
{
    const int k = static_cast<int>(3.0f * limitToUnit(v));
    return k - (k > 2 ? 1 : 0);
}

template <typename Wrapper>
void BrevantiLumoOverdrive::setFilterParameter(Wrapper& wrapper, int k, float v)
{
    auto& filter = wrapper.getFilter();
    constexpr int n = Wrapper::order + 1;
    double numerator[n];
    double denominator[n];
    for (int i = 0; i < n; ++i)
    {
        numerator[i] = filter.analogNumerator[i];
        denominator[i] = filter.analogDenominator[i];
    }
    filter.setParameter(k, v, true);
    bool changed = false;
    for (int i = 0; i < n; ++i)
        changed =
            changed || !(filter.analogNumerator[i] == numerator[i]) || !(filter.analogDenominator[i] == denominator[i]);
    if (changed)
        wrapper.updateCoefficients();
}

template <typename Core>
void BrevantiLumoOverdrive::setPot(Core& core, int lane, int upperIndex, int lowerIndex, double t)
{
    core.setComponent(lane, upperIndex, (1.0 - t) * potResistance + 1.0);
    core.setComponent(lane, lowerIndex, t * potResistance + 1.0);
}

void BrevantiLumoOverdrive::onParameterValueChange(int index, float value)
{
    if (index < 0 || index >= numParameters || std::isnan(value))
        return;
    // The on/off switch is the processor's own mode; every circuit control is handed over to
    // the audio thread, which applies it at its next block.
    if (index == Parameters::Status)
        applyParameter(index, value);
    else
        pending.post(index, value);
}

void BrevantiLumoOverdrive::applyPendingParameters()
{
    if (loadPending.exchange(false, std::memory_order_acquire))
    {
        SpeakerReactiveLoad load{};
        for (int i = 0; i < SpeakerReactiveLoad::numValues; ++i)
            load[i] = pendingLoad[i].load(std::memory_order_relaxed);
        applySpeakerLoad(load);
    }
    pending.drain([this](int index, float value) { applyParameter(index, value); });
}

void BrevantiLumoOverdrive::onProcessMono(double* input, double* output, int numSamples)
{
    applyPendingParameters();
    AmpSimulatorProcessor<double>::onProcessMono(input, output, numSamples);
}

void BrevantiLumoOverdrive::applyParameter(int index, float value)
{
    if (index < 0 || index >= numParameters || std::isnan(value))
        return;
    const float v = limitToUnit(value);

    switch (index)
    {
        case Parameters::Status:
            setProcessingMode(isOn(v) ? ProcessingMode::Normal : ProcessingMode::Bypass);
            break;

        case Parameters::Channel:
            channel = channelFor(v);
            break;

        case Parameters::Brite:
            crunchCore.setComponent(0, CrunchLane::node34Capacitor, isOn(v) ? 4.7e-10 : 0.0);
            interstage12->setParameter(BrevantiLumoOverdriveInterstage12Crunch::brite, v, true);
            break;

        case Parameters::Boost:
            crunchCore.setComponent(0, CrunchLane::node23Resistor, isOn(v) ? 1.0 : 500000.0);
            crunchCore.setComponent(0, CrunchLane::node4Resistor, isOn(v) ? openCircuit : 39000.0);
            interstage12->setParameter(BrevantiLumoOverdriveInterstage12Crunch::boost, v, true);
            break;

        case Parameters::Drive:
            setPot(crunchCore, 0, CrunchLane::node45Resistor, CrunchLane::node5Resistor, driveTaper(v));
            interstage12->setParameter(BrevantiLumoOverdriveInterstage12Crunch::drive, v, true);
            break;

        case Parameters::Overdrive:
            setPot(leadCore, 0, LeadLane::node34Resistor, LeadLane::node4Resistor, overdriveTaper(v));
            break;

        case Parameters::ExtraBoost:
        {
            // Lane 0's second triode and lane 1's first are the same tube: its cathode capacitor
            // is written in both lanes.
            const bool on = isOn(v);
            crunchCore.setComponent(0, CrunchLane::cathodeCapacitorB, on ? 2.2e-5 : 1e-9);
            crunchCore.setComponent(0, CrunchLane::node9Resistor, on ? 1.4e6 : 2.5e6);
            crunchCore.setComponent(1, CrunchLane::cathodeCapacitorA, on ? 2.2e-5 : 1e-9);
            crunchCore.setComponent(1, CrunchLane::node34Capacitor, on ? 4.5e-10 : 1.2e-10);
            crunchCore.setComponent(1, CrunchLane::node34Resistor, on ? 1.1e6 : 2.2e6);
            break;
        }

        case Parameters::Bass:
        case Parameters::Middle:
        case Parameters::Treble:
        {
            const int k = index - Parameters::Bass; // tone stack parameters 0, 1, 2
            setFilterParameter(*tonestackCrunch, k, v);
            setFilterParameter(*tonestackLead, k, v);
            break;
        }

        case Parameters::Volume1:
            setFilterParameter(*tonestackCrunch, BrevantiLumoOverdriveTonestack::volume, v);
            break;

        case Parameters::Volume2:
            setFilterParameter(*tonestackLead, BrevantiLumoOverdriveTonestack::volume, v);
            break;

        case Parameters::Presence:
        case Parameters::Depth:
        case Parameters::Feedback:
        case Parameters::LoadMixLo:
        case Parameters::LoadMixHi:
        {
            // Power-stage filter parameters: 1 presence, 2 depth, 3 feedback, 4 factor on the
            // load's R3 (the resonance), 5 factor on its R2 (the high-frequency rise).
            int k = 0;
            switch (index)
            {
                case Parameters::Presence:
                    k = 1;
                    break;
                case Parameters::Depth:
                    k = 2;
                    break;
                case Parameters::Feedback:
                    k = 3;
                    break;
                case Parameters::LoadMixLo:
                    k = 4;
                    break;
                default:
                    k = 5;
                    break;
            }
            setFilterParameter(*powerAmpInput, k, v);
            setFilterParameter(*powerAmpOutput, k, v);
            break;
        }

        case Parameters::Bias:
            powerTubes->setParameter(0, v);
            break;

        case Parameters::BleedLevel:
            bleedGain = 2.0 * (static_cast<double>(v) - 0.5);
            break;

        case Parameters::BleedDelay:
            bleedDelay = static_cast<double>(1.0f + 20.0f * v); // single precision: 2 at the default
            bleedReadDistance = static_cast<int>(std::lround(bleedDelay));
            break;

        case Parameters::Circuit:
            setCircuitMode(static_cast<CircuitMode::Value>(circuitModeFor(v)));
            break;

        default:
            break;
    }
}

void BrevantiLumoOverdrive::setSpeakerLoad(SpeakerReactiveLoad const& load)
{
    // The chain sets the load from the message thread: the power stage's filters, which the block
    // reads, take it at the start of the next block.
    for (int i = 0; i < SpeakerReactiveLoad::numValues; ++i)
        pendingLoad[i].store(load[i], std::memory_order_relaxed);
    loadPending.store(true, std::memory_order_release);
}

void BrevantiLumoOverdrive::applySpeakerLoad(SpeakerReactiveLoad const& load)
{
    for (PowerAmpWrapper* wrapper : {powerAmpInput.get(), powerAmpOutput.get()})
    {
        BrevantiLumoOverdrivePowerAmpReactive& filter = wrapper->getFilter();
        filter.speakerLoad = load;
        filter.onParameterValueChange();
        wrapper->updateCoefficients();
    }
}

//==================================================================================================
// Rate and memory

void BrevantiLumoOverdrive::onSampleRateChange(float rate)
{
    applyPendingParameters();
    inputFilter->setSampleRate(rate);
    interstage12->setSampleRate(rate);
    interstage23->setSampleRate(rate);

    // Each factoriser re-maps its prototype, keeps its crossfade duration and re-factorises at
    // its next block.
    tonestackCrunch->setSampleRate(rate);
    tonestackLead->setSampleRate(rate);
    powerAmpInput->setSampleRate(rate);
    powerAmpOutput->setSampleRate(rate);

    crunchCore.setSampleRate(rate);
    leadCore.setSampleRate(rate);

    bleedStage->setSampleRate(rate);
    preampOutputStage->setSampleRate(rate);
    driverStage->setSampleRate(rate);
    powerTubes->setSampleRate(rate);

    bleedDelayLine.setSampleRate(rate);
}

void BrevantiLumoOverdrive::onMemoryReset()
{
    inputFilter->resetMemory();
    interstage12->resetMemory();
    interstage23->resetMemory();

    tonestackCrunch->resetMemory();
    tonestackLead->resetMemory();
    powerAmpInput->resetMemory();
    powerAmpOutput->resetMemory();

    crunchCore.resetState();
    leadCore.resetState();

    bleedStage->resetMemory();
    bleedStageLastInput = bleedStage->getIdleStatus().Vp;
    bleedStageLastOutput = 0.0;
    preampOutputStage->resetMemory();
    driverStage->resetMemory();
    powerTubes->resetMemory();
    seedStageMemories();

    bleedDelayLine.resetMemory();
}

//==================================================================================================
// Processing

// The preamplifier runs the input network over the block, the channel's cascade sample by sample
// (the lanes and the bleed path depend on the previous sample), then the tone stack and the
// output stage over the block. Each of these is a per-sample recursion on its own input only, so
// this gives the same samples as running the whole chain one sample at a time.

namespace
{
// A pack of four lanes built in registers and stored whole: the core loads its inputs as whole
// packs right after they are written, and a load that finds only single-lane stores in flight
// waits until they have been written out.
template <typename Pack>
Pack lanes(double a, double b, double c, double d)
{
    Pack p;
    p.v = typename Pack::Vector{a, b, c, d};
    return p;
}

/** A triode stage's transfer curve at x as the curve itself gives it, except for the arithmetic
    after the interval search: the position within the interval is the grid position less the
    interval's index (no load of the interval's start on the way), and the cubic is evaluated as
    (c0 + c1·t) + t²·(c2 + c3·t), which waits on t through three operations instead of six. The
    two forms differ by rounding only. */
double transferCurveValue(UnbypassedCathodeTriodeStage::Curve const& curve, double x)
{
    const auto& spline = curve.getInterpolator();
    const double* xs = spline.getXs();
    const int count = spline.getCount();
    if (x <= xs[0])
        return curve.getLeftExtrapolation().getValue(x);
    if (x >= xs[count - 1])
        return curve.getRightExtrapolation().getValue(x);
    const double inverseStep = spline.getInverseStep();
    const double position = (x - xs[0]) * inverseStep;
    const int lastInterval = count - 2;
    int j = 0;
    if (position >= 1.0)
        j = position >= static_cast<double>(lastInterval) ? lastInterval : static_cast<int>(position);
    const double t = position - static_cast<double>(j);
    const double* c = spline.getCoefficients() + 4 * j;
    return (c[1] * t + c[0]) + (t * t) * (c[3] * t + c[2]);
}

typedef double Pair __attribute__((vector_size(2 * sizeof(double))));

Pair loadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void storePair(double* p, Pair v)
{
    std::memcpy(p, &v, sizeof v);
}

/** One step of a transposed direct form II of even order N (b the numerator, a the denominator,
    m the memory), its memory cells updated two at a time: each cell gets its own product and sum
    in the filter's own order, (b[i]·x + m[i]) − a[i]·y. The last cell has no memory term: it adds
    −0, which leaves every value as it is (the sign of a zero included), so the output and memory
    are the filter's own. */
template <int N>
double transposedDirectFormStep(double x, const double* b, const double* a, double* m)
{
    static_assert(N % 2 == 0, "cells are updated in pairs");
    const double y = b[0] * x + m[0];
    const Pair xx = {x, x};
    const Pair yy = {y, y};
    for (int i = 1; i + 2 <= N; i += 2)
        storePair(m + i - 1, (loadPair(b + i) * xx + loadPair(m + i)) - loadPair(a + i) * yy);
    storePair(m + N - 2, (loadPair(b + N - 1) * xx + Pair{m[N - 1], -0.0}) - loadPair(a + N - 1) * yy);
    return y;
}

template <typename Filter>
double networkStep(Filter& filter, double x)
{
    return transposedDirectFormStep<Filter::order>(x, filter.digitalNumerator, filter.digitalDenominator,
                                                   filter.getStructure().memory);
}
} // namespace

double BrevantiLumoOverdrive::processPreampCrunch(double u)
{
    crunchCore.process(u);

    // Forwarding for the next sample; lane 3 is never driven and never read.
    const int* nodes = crunchCore.outputNodes;
    const CrunchCore::Pack& in = crunchCore.inputs;
    crunchCore.inputs = lanes<CrunchCore::Pack>(in.get(0), crunchCore.nodeVoltages[nodes[0]].get(0),
                                                crunchCore.nodeVoltages[nodes[1]].get(1), in.get(3));

    return crunchCore.nodeVoltages[nodes[2]].get(2);
}

void BrevantiLumoOverdrive::runBleedPath(double tap)
{
    // The triode stage's output filter y = k·((x − x1) + y1) and its loading factor g, run as
    // z = g·y = c·x + (k·z1 − c·x1) with c = g·k: the new curve value then waits for one product
    // and one sum instead of four operations; the bracket is ready from the last sample. The
    // stage's own filter memory is not used (its coefficient and factor are read as they stand).
    const double k = bleedStage->getOutputFilter().getCoefficient();
    const double c = k * bleedStage->getLoadingFactor();
    const double x = transferCurveValue(bleedStage->getTransferCurve(), networkStep(*interstage12, tap));
    const double z = c * x + (k * bleedStageLastOutput - c * bleedStageLastInput);
    bleedStageLastInput = x;
    bleedStageLastOutput = z;
    bleedDelayLine.process(networkStep(*interstage23, z));
}

template <bool deferBleed>
double BrevantiLumoOverdrive::processPreampLead(double u, double& tap)
{
    leadCore.process(u);

    // Bleed path from behind the first triode's coupling capacitor (lane 0, node 2). Deferred, its
    // output for this tap is not in the line yet, so the same sample is one place closer.
    tap = leadCore.nodeVoltages[2].get(0);
    double d;
    if (deferBleed)
    {
        d = bleedDelayLine.get(bleedReadDistance - 1);
    }
    else
    {
        runBleedPath(tap);
        d = bleedDelayLine.get(bleedReadDistance);
    }

    // Forwarding for the next sample, with the bleed injected at lane 2's interstage tap.
    const int* nodes = leadCore.outputNodes;
    leadCore.inputs =
        lanes<LeadCore::Pack>(leadCore.inputs.get(0), leadCore.nodeVoltages[nodes[0]].get(0),
                              leadCore.nodeVoltages[nodes[1]].get(1), leadCore.nodeVoltages[nodes[2]].get(2));
    const LeadCore::Pack& aux = leadCore.auxiliaryInputs;
    leadCore.auxiliaryInputs = lanes<LeadCore::Pack>(aux.get(0), aux.get(1), bleedGain * d, aux.get(3));

    return leadCore.nodeVoltages[nodes[3]].get(3);
}

void BrevantiLumoOverdrive::onProcessPreamp(double* input, double* output, int numSamples)
{
    if (numSamples <= 0 || (channel != ChannelIndex::Crunch && channel != ChannelIndex::Lead))
        return;
    inputFilter->process(input, output, numSamples);
    if (channel == ChannelIndex::Crunch)
    {
        for (int i = 0; i < numSamples; ++i)
            output[i] = processPreampCrunch(output[i]);
        tonestackCrunch->process(output, output, numSamples);
    }
    else
    {
        double tap = 0.0;
        if (bleedReadDistance > 1)
        {
            // The next solve reads the bleed line at least one sample further back than the tap
            // just taken, so the bleed path of each tap runs ahead of the following sample's
            // solve, where the two overlap; the block's last tap runs after the loop, which
            // leaves every state at the block's end as sample-by-sample processing leaves it.
            output[0] = processPreampLead<true>(output[0], tap);
            for (int i = 1; i < numSamples; ++i)
            {
                runBleedPath(tap);
                output[i] = processPreampLead<true>(output[i], tap);
            }
            runBleedPath(tap);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                output[i] = processPreampLead<false>(output[i], tap);
        }
        tonestackLead->process(output, output, numSamples);
    }
    runTriodeStage(*preampOutputStage, preampOutputMemory, output, output, numSamples);
}

void BrevantiLumoOverdrive::runTriodeStage(UnbypassedCathodeTriodeStage const& stage,
                                           BrevantiLumoOverdriveStagePasses::FilterMemory& m, double const* in,
                                           double* out, int n) const
{
    BrevantiLumoOverdriveStagePasses::triodeStage(stage.getTransferCurve(), stage.getOutputFilter().getCoefficient(),
                                                  stage.getLoadingFactor(), m, in, out, n, wideStagePasses);
}

void BrevantiLumoOverdrive::runPowerTubes(double const* in, double* out, int n)
{
    // As the power tubes' own block: the selected type's pair, silence from a pair that was not
    // built or holds no plate-voltage curves.
    if (n <= 0)
        return;
    const PentodeType::Value type = powerTubes->getType();
    const PushPullPentodeCoupledStages* pair = powerTubes->getPushPullPentodeCoupledStages(type);
    if (pair == nullptr || !pair->hasPlateVoltageCurves())
    {
        for (int i = 0; i < n; ++i)
            out[i] = 0.0;
        return;
    }
    const BrevantiLumoOverdriveStagePasses::PushPullDrives drives = {
        powerTubes->getBias(), powerTubes->getPushOffset(), powerTubes->getPullOffset(),
        powerTubes->getBiasOffset(type), powerTubes->getPullGain()};
    BrevantiLumoOverdriveStagePasses::pushPullStage(
        *pair->getPushStage().getPlateVoltageCurve(), *pair->getPullStage().getPlateVoltageCurve(), drives,
        pair->getOutputFilter().getCoefficient(), powerTubesMemory, in, out, n, wideStagePasses);
}

void BrevantiLumoOverdrive::onProcessPoweramp(double* input, double* output, int numSamples)
{
    runTriodeStage(*driverStage, driverMemory, input, output, numSamples);
    powerAmpInput->process(output, output, numSamples);
    runPowerTubes(output, output, numSamples);
    powerAmpOutput->process(output, output, numSamples);
}

} // namespace Tavrel
