// Under test: BrevantiLumoOverdriveTriodeModels.
// The channel cores' two builds of their solver (baseline SSE2 and AVX2, chosen at run time): both
// give the same solution bit for bit, sample by sample, on ordinary, loud and non-finite input and
// across component and rate changes; the terms the cores keep between samples follow every change;
// laws of a type the cores do not know are still called; the whole amplifier renders alike on both.
// The chord steps of the solver land where Newton steps throughout do; so does the quadratic
// predictor's start, from the last three solutions.
// The AVX2 comparisons skip on a processor without AVX2; the baseline build is checked everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/tests/AmplifierTestSignals.h"
#include "models/tests/amplifier/ChannelCoreTestSupport.h"

using namespace Tavrel;
using namespace Tavrel::BrevantiLumoOverdriveTriodeModels;
using namespace ChannelCoreTest;

namespace
{

constexpr float rate = 176400.0f;

std::uint64_t bitsOf(double x)
{
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

/** How a test builds and drives each core. */
template <typename Core>
struct CoreKind;

template <>
struct CoreKind<LeadCore>
{
    static constexpr const char* name = "Lead";
    static constexpr int lastLane = 3;
    static const VectorizedTriodeModel& stageA() { return vectorizedTriodeModelDualLeadA; }
    static const VectorizedTriodeModel& stageB() { return vectorizedTriodeModelDualLeadB; }
    static void setUp(LeadCore& core) { setUpLeadCore(core); }
    static const double (&lane(int k))[26]
    {
        static const double(*tables[4])[26] = {&dualStageComponentsLead1, &dualStageComponentsLead2,
                                               &dualStageComponentsLead3, &dualStageComponentsLead4};
        return *tables[k];
    }
    // A pot (Overdrive) and a switched capacitor of lane 0, as the amplifier's controls write them.
    static void moveControls(LeadCore& core, double t)
    {
        core.setComponent(0, BrevantiLumoOverdriveLeadLaneCircuit::node34Resistor, 1.0 + 450000.0 * t);
        core.setComponent(0, BrevantiLumoOverdriveLeadLaneCircuit::node4Resistor, 1.0 + 450000.0 * (1.0 - t));
        core.setComponent(2, BrevantiLumoOverdriveLeadLaneCircuit::auxiliaryCapacitor, 1.2e-10 * (1.0 + t));
        core.auxiliaryInputs.set(2, 0.05 * t);
    }
};

template <>
struct CoreKind<CrunchCore>
{
    static constexpr const char* name = "Crunch";
    static constexpr int lastLane = 2;
    static const VectorizedTriodeModel& stageA() { return vectorizedTriodeModelDualCrunchA; }
    static const VectorizedTriodeModel& stageB() { return vectorizedTriodeModelDualCrunchB; }
    static void setUp(CrunchCore& core) { setUpCrunchCore(core); }
    static const double (&lane(int k))[24]
    {
        static const double(*tables[4])[24] = {&dualStageComponentsCrunch1, &dualStageComponentsCrunch2,
                                               &dualStageComponentsCrunch3, &dualStageComponentsCrunch3};
        return *tables[k];
    }
    // The Drive pot and the Boost capacitor of lane 0.
    static void moveControls(CrunchCore& core, double t)
    {
        core.setComponent(0, BrevantiLumoOverdriveCrunchLaneCircuit::node45Resistor, 1.0 + 1e6 * t);
        core.setComponent(0, BrevantiLumoOverdriveCrunchLaneCircuit::node5Resistor, 1.0 + 1e6 * (1.0 - t));
        core.setComponent(0, BrevantiLumoOverdriveCrunchLaneCircuit::node34Capacitor, t > 0.5 ? 4.7e-10 : 0.0);
    }
};

template <typename Core>
std::unique_ptr<Core> makeCore(bool wide, const VectorizedTriodeModel& a = CoreKind<Core>::stageA(),
                               const VectorizedTriodeModel& b = CoreKind<Core>::stageB())
{
    auto core = std::make_unique<Core>(a, b, rate);
    CoreKind<Core>::setUp(*core);
    core->setWideInstructions(wide);
    return core;
}

/** One step of the input script shared by the comparisons: the sample at n, and the changes made
    before it (controls, components of a whole lane, the rate, a reset). */
template <typename Core>
double scriptedSample(Core& core, std::size_t n, const std::vector<double>& guitar)
{
    using Kind = CoreKind<Core>;
    const std::size_t length = guitar.size();
    if (n % 997 == 0)
        Kind::moveControls(core, static_cast<double>(n % 5) / 4.0);
    if (n == length / 3)
        core.setSampleRate(88200.0f);
    if (n == length / 2)
    {
        core.setSampleRate(rate);
        core.setComponents(1, Kind::lane(2)); // lane 1 as a copy of lane 2 for a while
    }
    if (n == 2 * length / 3)
        core.setComponents(1, Kind::lane(1));
    if (n == length - 200)
        core.resetState();

    double x = guitar[n];
    if (n > length / 4 && n < length / 4 + 2000)
        x *= 100.0; // a loud stretch: restarts and long attempts
    if (n == length - 300)
        x = std::nan(""); // poisons the state until the reset 100 samples later
    if (n == length - 250)
        x = HUGE_VAL;
    return x;
}

const std::vector<double>& guitarSignal()
{
    static const std::vector<double> signal = pluckedGuitar(rate, 0.6, 0.3);
    return signal;
}

template <typename Core>
void expectBothBuildsAgree()
{
    SCOPED_TRACE(CoreKind<Core>::name);
    auto baseline = makeCore<Core>(false);
    auto wide = makeCore<Core>(true);
    ASSERT_FALSE(baseline->usesWideInstructions());
    ASSERT_TRUE(wide->usesWideInstructions());

    const std::vector<double>& guitar = guitarSignal();
    int mismatches = 0;
    bool sawNonFinite = false, sawRestart = false;
    for (std::size_t n = 0; n < guitar.size() && mismatches < 5; ++n)
    {
        for (Core* core : {baseline.get(), wide.get()})
        {
            const double x = scriptedSample(*core, n, guitar);
            forwardLanes(*core, CoreKind<Core>::lastLane);
            core->process(x);
        }
        sawNonFinite = sawNonFinite || baseline->hasNonFiniteState();
        sawRestart = sawRestart || baseline->getLastIterationCount() > baseline->iterationLimit + 1;
        bool same = baseline->getLastIterationCount() == wide->getLastIterationCount()
                    && baseline->hasNonFiniteState() == wide->hasNonFiniteState();
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
                same = same && bitsOf(baseline->nodeVoltages[k].get(lane)) == bitsOf(wide->nodeVoltages[k].get(lane));
        if (!same)
        {
            ++mismatches;
            ADD_FAILURE() << "the builds differ at sample " << n << " (iterations " << baseline->getLastIterationCount()
                          << " / " << wide->getLastIterationCount() << ")";
        }
    }
    // The script reached the paths it is meant to reach.
    EXPECT_TRUE(sawNonFinite);
    EXPECT_TRUE(sawRestart);
    EXPECT_FALSE(baseline->hasNonFiniteState()); // the reset cleared it
}

/** Every iteration's step equals computeStep()'s (computeChordStep()'s for a chord step), which
    forms the system from scratch (no terms kept between samples) and solves it with solve() on
    the whole system. */
template <typename Core>
void expectKeptTermsFollowChanges(bool wideBuild)
{
    SCOPED_TRACE(CoreKind<Core>::name);
    auto core = makeCore<Core>(wideBuild);
    ASSERT_EQ(core->usesWideInstructions(), wideBuild);
    const std::vector<double>& guitar = guitarSignal();
    long compared = 0;
    int mismatches = 0;
    for (std::size_t n = 0; n < guitar.size() - 400; n += 1) // ends before the non-finite input
    {
        const double x = scriptedSample(*core, n, guitar);
        forwardLanes(*core, CoreKind<Core>::lastLane);
        const bool check = n % 7 == 0 || n % 997 < 3 || (n >= guitar.size() / 3 && n < guitar.size() / 3 + 3)
                           || (n >= guitar.size() / 2 && n < guitar.size() / 2 + 3);
        if (!check)
        {
            core->process(x);
            continue;
        }
        core->process(x, [&](const typename Core::Iteration& it) {
            typename Core::System system;
            Pack step[10];
            bool chord = false;
            for (int k = 0; k < 10; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    chord = chord || bitsOf(it.jacobianIterate[k].get(lane)) != bitsOf(it.iterate[k].get(lane));
            if (chord)
                core->computeChordStep(it.jacobianIterate, it.iterate, system, step);
            else
                core->computeStep(it.iterate, system, step);
            for (int k = 0; k < 10; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    if (bitsOf(step[k].get(lane)) != bitsOf(it.step[k].get(lane)) && ++mismatches <= 5)
                        ADD_FAILURE() << "sample " << n << " node " << k << " lane " << lane << ": "
                                      << it.step[k].get(lane) << " instead of " << step[k].get(lane);
            ++compared;
        });
    }
    EXPECT_GT(compared, 10000);
}

/** Laws that forward to the shipped ones through the abstract interface, counting the calls. */
class ForwardingPlateLaw final : public VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>
{
public:
    explicit ForwardingPlateLaw(const VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>& law) : inner(law)
    {}
    const void* getParameters(int lane) const override { return inner.getParameters(lane); }
    void calculatePlateCurrentAndDerivatives(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ip, Pack& dg,
                                             Pack& dk, Pack& dp) const override
    {
        ++calls;
        inner.calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dg, dk, dp);
    }
    mutable long calls = 0;

private:
    const VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>& inner;
};

class ForwardingGridLaw final : public VectorizedTriodeGridCurrentModel<double, InstructionSet::AVX>
{
public:
    explicit ForwardingGridLaw(const VectorizedTriodeGridCurrentModel<double, InstructionSet::AVX>& law) : inner(law) {}
    const void* getParameters(int lane) const override { return inner.getParameters(lane); }
    void calculateGridCurrentAndDerivatives(const Pack& vg, const Pack& vk, const Pack& vp, Pack& ig, Pack& dg,
                                            Pack& dk, Pack& dp) const override
    {
        ++calls;
        inner.calculateGridCurrentAndDerivatives(vg, vk, vp, ig, dg, dk, dp);
    }
    mutable long calls = 0;

private:
    const VectorizedTriodeGridCurrentModel<double, InstructionSet::AVX>& inner;
};

template <typename Core>
void expectOtherLawsAreCalled(bool wideBuild)
{
    SCOPED_TRACE(CoreKind<Core>::name);
    const VectorizedTriodeModel& a = CoreKind<Core>::stageA();
    const VectorizedTriodeModel& b = CoreKind<Core>::stageB();
    ForwardingPlateLaw plateA(*a.plateModel), plateB(*b.plateModel);
    ForwardingGridLaw gridA(*a.gridModel), gridB(*b.gridModel);
    VectorizedTriodeModel otherA = a, otherB = b;
    otherA.plateModel = &plateA;
    otherA.gridModel = &gridA;
    otherB.plateModel = &plateB;
    otherB.gridModel = &gridB;

    auto shipped = makeCore<Core>(false);
    auto other = makeCore<Core>(wideBuild, otherA, otherB);
    const std::vector<double>& guitar = guitarSignal();
    long iterations = 0;
    int mismatches = 0;
    for (std::size_t n = 0; n < 20000 && mismatches < 5; ++n)
    {
        for (Core* core : {shipped.get(), other.get()})
        {
            forwardLanes(*core, CoreKind<Core>::lastLane);
            core->process(guitar[n] * 10.0);
        }
        iterations += other->getLastIterationCount();
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
                if (bitsOf(shipped->nodeVoltages[k].get(lane)) != bitsOf(other->nodeVoltages[k].get(lane)))
                {
                    ++mismatches;
                    ADD_FAILURE() << "sample " << n << " node " << k << " lane " << lane;
                }
    }
    for (long calls : {plateA.calls, plateB.calls, gridA.calls, gridB.calls})
        EXPECT_EQ(calls, iterations);

    // A stage record that held the shipped laws when the core was built and is pointed at other
    // laws later: those are the ones called from then on.
    VectorizedTriodeModel laterA = a;
    auto swapped = makeCore<Core>(wideBuild, laterA, b);
    forwardLanes(*swapped, CoreKind<Core>::lastLane);
    swapped->process(0.1);
    laterA.plateModel = &plateA;
    const long before = plateA.calls;
    forwardLanes(*swapped, CoreKind<Core>::lastLane);
    swapped->process(0.2);
    EXPECT_GT(swapped->getLastIterationCount(), 0);
    EXPECT_EQ(plateA.calls, before + swapped->getLastIterationCount());
}

} // namespace

/** Chord steps (after a first step within 0.5 V, the default) against Newton steps throughout on
    the plucked signal, at its level and ten times louder: chord steps are taken on a good share of
    the samples and only as the second iteration, and the solutions stay within bound volts of
    each other (a few times the convergence tolerance: the Lead cascade amplifies what each lane
    leaves within it). How many samples take more iterations is printed. */
template <typename Core>
void expectChordStepsLandWhereNewtonStepsDo(double gain, double bound)
{
    SCOPED_TRACE(CoreKind<Core>::name);
    SCOPED_TRACE(gain);
    auto chord = makeCore<Core>(true);
    auto newton = makeCore<Core>(true);
    chord->chordStepBound = 0.5;
    newton->chordStepBound = 0.0;
    const std::vector<double>& guitar = guitarSignal();
    long chordSteps = 0, newtonChordSteps = 0, longer = 0;
    double worst = 0.0;
    const auto isChord = [](const typename Core::Iteration& it) {
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
                if (bitsOf(it.jacobianIterate[k].get(lane)) != bitsOf(it.iterate[k].get(lane)))
                    return true;
        return false;
    };
    for (std::size_t n = 0; n < guitar.size(); ++n)
    {
        forwardLanes(*chord, CoreKind<Core>::lastLane);
        forwardLanes(*newton, CoreKind<Core>::lastLane);
        chord->process(gain * guitar[n], [&](const typename Core::Iteration& it) {
            if (isChord(it))
            {
                ++chordSteps;
                EXPECT_EQ(it.attempt, 0);
                EXPECT_EQ(it.indexInAttempt, 1);
            }
        });
        newton->process(gain * guitar[n],
                        [&](const typename Core::Iteration& it) { newtonChordSteps += isChord(it) ? 1 : 0; });
        longer += chord->getLastIterationCount() > newton->getLastIterationCount() ? 1 : 0;
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane <= CoreKind<Core>::lastLane; ++lane)
                worst =
                    std::max(worst, std::fabs(chord->nodeVoltages[k].get(lane) - newton->nodeVoltages[k].get(lane)));
    }
    std::printf("%s x%g: chord steps on %.1f%% of the samples, largest difference %.3g V, %ld samples longer\n",
                CoreKind<Core>::name, gain, 100.0 * chordSteps / guitar.size(), worst, longer);
    EXPECT_GT(chordSteps, static_cast<long>(guitar.size() / 10));
    EXPECT_EQ(newtonChordSteps, 0);
    EXPECT_LE(worst, bound);
}

/** The quadratic predictor (predictorOrder 2) against the linear one on the plucked signal, at
    gain times its level, with a reset half-way: every sample's first iterate is exactly
    3·(V' − V'') + V''' of the core's own last three solutions (the idle voltages after a reset),
    the solutions stay within bound volts of the linear predictor's, and the samples take fewer
    iterations in all. Both run the baseline build, so the test holds on every processor. */
template <typename Core>
void expectQuadraticPredictorStartsFromThreeSolutions(double gain, double bound)
{
    SCOPED_TRACE(CoreKind<Core>::name);
    SCOPED_TRACE(gain);
    auto linear = makeCore<Core>(false);
    auto quadratic = makeCore<Core>(false);
    EXPECT_EQ(linear->predictorOrder, 1); // the default
    quadratic->predictorOrder = 2;
    const std::vector<double>& guitar = guitarSignal();
    using Pack = typename Core::Pack;
    Pack history[3][10]; // V', V'', V''' of the quadratic core
    const auto resetHistory = [&] {
        for (auto& solution : history)
            for (int k = 0; k < 10; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    solution[k].set(lane, quadratic->getIdleState(lane)[k]);
    };
    resetHistory();
    long linearIterations = 0, quadraticIterations = 0, wrongStarts = 0;
    double worst = 0.0;
    for (std::size_t n = 0; n < guitar.size(); ++n)
    {
        if (n == guitar.size() / 2)
        {
            linear->resetState();
            quadratic->resetState();
            resetHistory();
        }
        forwardLanes(*linear, CoreKind<Core>::lastLane);
        forwardLanes(*quadratic, CoreKind<Core>::lastLane);
        linear->process(gain * guitar[n]);
        bool first = true;
        quadratic->process(gain * guitar[n], [&](const typename Core::Iteration& it) {
            if (!first)
                return;
            first = false;
            for (int k = 0; k < 10; ++k)
                for (int lane = 0; lane < 4; ++lane)
                {
                    const double expected =
                        3.0 * (history[0][k].get(lane) - history[1][k].get(lane)) + history[2][k].get(lane);
                    wrongStarts += bitsOf(it.iterate[k].get(lane)) != bitsOf(expected) ? 1 : 0;
                }
        });
        linearIterations += linear->getLastIterationCount();
        quadraticIterations += quadratic->getLastIterationCount();
        for (int k = 0; k < 10; ++k)
        {
            history[2][k] = history[1][k];
            history[1][k] = history[0][k];
            history[0][k] = quadratic->nodeVoltages[k];
            for (int lane = 0; lane <= CoreKind<Core>::lastLane; ++lane)
                worst = std::max(worst,
                                 std::fabs(quadratic->nodeVoltages[k].get(lane) - linear->nodeVoltages[k].get(lane)));
        }
    }
    std::printf("%s x%g: %.3f iterations per sample from the quadratic start, %.3f from the linear one, "
                "largest difference %.3g V\n",
                CoreKind<Core>::name, gain, static_cast<double>(quadraticIterations) / guitar.size(),
                static_cast<double>(linearIterations) / guitar.size(), worst);
    EXPECT_EQ(wrongStarts, 0);
    EXPECT_LT(quadraticIterations, linearIterations);
    EXPECT_LE(worst, bound);
    EXPECT_FALSE(quadratic->hasNonFiniteState());
}

TEST(ChannelCoreInstructionSets, ABuildIsChosenPerCoreAndOnlyWhereTheProcessorHasIt)
{
    const bool supported = LeadCore::wideInstructionsSupported();
    EXPECT_EQ(CrunchCore::wideInstructionsSupported(), supported);
    auto lead = makeCore<LeadCore>(supported);
    LeadCore fresh(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, rate);
    EXPECT_EQ(fresh.usesWideInstructions(), supported); // the default where available
    EXPECT_FALSE(lead->setWideInstructions(false));
    EXPECT_FALSE(lead->usesWideInstructions());
    EXPECT_EQ(lead->setWideInstructions(true), supported);
    EXPECT_EQ(lead->usesWideInstructions(), supported);
}

TEST(ChannelCoreInstructionSets, BothBuildsSolveEverySampleAlike)
{
    if (!LeadCore::wideInstructionsSupported())
        GTEST_SKIP() << "this processor has no AVX2";
    expectBothBuildsAgree<LeadCore>();
    expectBothBuildsAgree<CrunchCore>();
}

TEST(ChannelCoreInstructionSets, KeptTermsFollowComponentAndRateChangesInTheBaselineBuild)
{
    expectKeptTermsFollowChanges<LeadCore>(false);
    expectKeptTermsFollowChanges<CrunchCore>(false);
}

TEST(ChannelCoreInstructionSets, KeptTermsFollowComponentAndRateChangesInTheWideBuild)
{
    if (!LeadCore::wideInstructionsSupported())
        GTEST_SKIP() << "this processor has no AVX2";
    expectKeptTermsFollowChanges<LeadCore>(true);
    expectKeptTermsFollowChanges<CrunchCore>(true);
}

TEST(ChannelCoreInstructionSets, LawsOfAnotherTypeAreCalledAndSolveAlike)
{
    expectOtherLawsAreCalled<LeadCore>(false);
    expectOtherLawsAreCalled<CrunchCore>(false);
    if (!LeadCore::wideInstructionsSupported())
        GTEST_SKIP() << "this processor has no AVX2 (baseline build checked)";
    expectOtherLawsAreCalled<LeadCore>(true);
    expectOtherLawsAreCalled<CrunchCore>(true);
}

TEST(ChannelCoreInstructionSets, TheAmplifierRendersAlikeOnBothBuilds)
{
    if (!LeadCore::wideInstructionsSupported())
        GTEST_SKIP() << "this processor has no AVX2";
    using Amp = BrevantiLumoOverdrive;
    using P = Amp::Parameters;
    const std::vector<double> di = AmplifierTestSignals::pluckedGuitar(rate, 1.2, 0.3);
    std::vector<double> outputs[2];
    for (int build = 0; build < 2; ++build)
    {
        auto amp = std::make_unique<Amp>("Amp", 44100.0f);
        amp->setSampleRate(rate);
        ASSERT_EQ(amp->setWideInstructions(build == 1), build == 1);
        std::vector<double>& y = outputs[build];
        y = di;
        const std::size_t block = 512;
        for (std::size_t i = 0; i < y.size(); i += block)
        {
            const std::size_t part = i / (y.size() / 4); // a quarter each: Lead, Crunch, both moved
            amp->setParameterValue(P::Channel, part % 2 == 0 ? 1.0f : 0.0f);
            if (part >= 2)
            {
                const float t = static_cast<float>(i % 20480) / 20480.0f;
                amp->setParameterValue(P::Drive, t);
                amp->setParameterValue(P::Overdrive, 1.0f - t);
                amp->setParameterValue(P::Boost, t > 0.5f ? 1.0f : 0.0f);
            }
            const int n = static_cast<int>(std::min(block, y.size() - i));
            amp->processMono(y.data() + i, y.data() + i, n);
        }
    }
    int differing = 0;
    for (std::size_t i = 0; i < di.size(); ++i)
        differing += bitsOf(outputs[0][i]) != bitsOf(outputs[1][i]) ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_GT(AmplifierTestSignals::rms(outputs[0], 0), 0.01);
}

TEST(ChannelCoreChordSteps, LandWhereNewtonStepsDo)
{
    if (!LeadCore::wideInstructionsSupported())
        GTEST_SKIP() << "no AVX2";
    expectChordStepsLandWhereNewtonStepsDo<LeadCore>(1.0, 5e-3);
    expectChordStepsLandWhereNewtonStepsDo<LeadCore>(10.0, 5e-3);
    expectChordStepsLandWhereNewtonStepsDo<CrunchCore>(1.0, 5e-3);
    expectChordStepsLandWhereNewtonStepsDo<CrunchCore>(10.0, 5e-3);
}

TEST(ChannelCorePredictor, TheQuadraticStartComesFromTheLastThreeSolutionsAndLandsWhereTheLinearOneDoes)
{
    expectQuadraticPredictorStartsFromThreeSolutions<LeadCore>(1.0, 5e-3);
    expectQuadraticPredictorStartsFromThreeSolutions<LeadCore>(10.0, 5e-3);
    expectQuadraticPredictorStartsFromThreeSolutions<CrunchCore>(1.0, 5e-3);
    expectQuadraticPredictorStartsFromThreeSolutions<CrunchCore>(10.0, 5e-3);
}
