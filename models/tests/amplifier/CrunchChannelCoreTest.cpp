// Under test: BrevantiLumoOverdriveTriodeModels.
// The Crunch channel's Newton core: its circuit (components, no auxiliary input), the idle
// operating points against an independent DC solve, silence, the unused lane 3, the offset held by
// lane 1's floating output node, the owner's pipelining, the shared schedule, the linear solve and
// Jacobian, large and non-finite inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <vector>

#include "models/tests/amplifier/ChannelCoreTestSupport.h"

using namespace Tavrel;
using namespace Tavrel::BrevantiLumoOverdriveTriodeModels;
using namespace ChannelCoreTest;

namespace
{

// Passed both to cores, which take a float, and to signal helpers, which take a double; 176400 is
// exact in either type, so both work at the same rate.
constexpr float rate = 176400.0f;

// Returns a reference to the whole 24-element array, not a pointer, so solveLaneDc() can deduce
// its size. Lane 3 has no table of its own and repeats lane 2's. The index is not range-checked
// and must be 0 to 3.
const double (&crunchComponents(int lane))[24]
{
    static const double(*tables[4])[24] = {&dualStageComponentsCrunch1, &dualStageComponentsCrunch2,
                                           &dualStageComponentsCrunch3, &dualStageComponentsCrunch3};
    return *tables[lane];
}

// Indexed by lane like crunchComponents(), with the same repetition for lane 3; the two must stay
// in step, since the idle voltages belong to those component values.
const DualTriodeLaneVoltages* const crunchIdle[4] = {&dualStageIdleStateCrunch1, &dualStageIdleStateCrunch2,
                                                     &dualStageIdleStateCrunch3, &dualStageIdleStateCrunch3};

// Every call gives a separate core, so tests share no solver state. Setup must follow
// construction: a bare core has zero components apart from two small ones, and output node 5 in
// every lane.
std::unique_ptr<CrunchCore> makeCore(float sampleRate = rate)
{
    auto core =
        std::make_unique<CrunchCore>(vectorizedTriodeModelDualCrunchA, vectorizedTriodeModelDualCrunchB, sampleRate);
    setUpCrunchCore(*core);
    return core;
}

// Built once on the first call and then shared read-only by the tests. It holds 2 s · 176400 =
// 352800 samples; at the default 0.25 s a note, that is eight notes of 44100 samples, scaled to a
// peak of 0.3 V.
const std::vector<double>& guitar()
{
    static const std::vector<double> signal = pluckedGuitar(rate, 2.0, 0.3);
    return signal;
}

// The fallback answer. The specialisation below is viable only when T has an accessible
// auxiliaryInputs member; otherwise substitution fails silently and this one is chosen.
template <typename T, typename = void>
struct HasAuxiliaryInputs : std::false_type
{};
template <typename T>
struct HasAuxiliaryInputs<T, std::void_t<decltype(std::declval<T&>().auxiliaryInputs)>> : std::true_type
{};

} // namespace

TEST(CrunchChannelCore, ConstructionAndCircuitShape)
{
    static_assert(!HasAuxiliaryInputs<CrunchCore>::value, "the Crunch core has no auxiliary input");
    static_assert(HasAuxiliaryInputs<LeadCore>::value, "the detection itself works");

    const CrunchCore core(vectorizedTriodeModelDualCrunchA, vectorizedTriodeModelDualCrunchB, 96000.0f);
    EXPECT_EQ(CrunchCore::numComponents, 24);
    EXPECT_EQ(CrunchCore::numCapacitors, 9);
    EXPECT_EQ(core.getSampleRate(), 96000.0f);
    for (int lane = 0; lane < 4; ++lane)
    {
        // Checks the state before any setup. Components 4 and 19 are not resistors, so their
        // 2.4e-12 reads back unconverted.
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(core.getComponent(lane, i), i == 4 || i == 19 ? 2.4e-12 : 0.0) << "component " << i;
        EXPECT_EQ(core.restartStepFactor.get(lane), 0.72);
        EXPECT_EQ(core.outputNodes[lane], 5);
    }
    EXPECT_EQ(core.iterationLimit, 9);
    EXPECT_EQ(core.tolerance, 0.001f);

    auto loaded = makeCore();
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(loaded->outputNodes[lane], crunchOutputNodes[lane]);
    EXPECT_EQ(crunchOutputNodes[0], 5);
    EXPECT_EQ(crunchOutputNodes[2], 8);
}

TEST(CrunchChannelCore, ResistorsAreStoredAsConductancesOpenAbove1e8Ohms)
{
    // Written out here rather than taken from the core, so that isResistor() is checked against an
    // independent list. The 13 true entries are the resistor indices of crunchNetlist(); the 11
    // others are the two supplies, 0 and 15, and the nine capacitors.
    const bool resistor[24] = {false, true, true,  false, false, false, false, true,  true,  true, true,  true,
                               true,  true, false, false, true,  true,  false, false, false, true, false, true};
    auto core = makeCore();
    for (int lane = 0; lane < 4; ++lane)
        for (int i = 0; i < 24; ++i)
        {
            EXPECT_EQ(CrunchCore::isResistor(i), resistor[i]) << "component " << i;
            const double r = crunchComponents(lane)[i];
            EXPECT_EQ(core->getComponent(lane, i), resistor[i] ? (r > 1e8 ? 0.0 : 1.0 / r) : r)
                << "lane " << lane << " component " << i;
        }
    // Pins the edge of the open-circuit rule: exactly 1e8 still becomes 1e-8, while 2e8 becomes 0.
    // Other components come back as given. This overwrites lane 1, so it has to come after the
    // table comparison.
    for (int i = 0; i < 24; ++i)
    {
        core->setComponent(1, i, 1e8);
        EXPECT_EQ(core->getComponent(1, i), resistor[i] ? 1e-8 : 1e8);
        core->setComponent(1, i, 2e8);
        EXPECT_EQ(core->getComponent(1, i), resistor[i] ? 0.0 : 2e8);
    }
}

TEST(CrunchChannelCore, IdleTableIsTheDcSolutionOfEveryLane)
{
    // Three lanes suffice because lane 3 uses the same component and idle tables as lane 2.
    for (int lane = 0; lane < 3; ++lane)
    {
        std::array<double, 10> v;
        // The idle table also serves as the floating voltages, so a node without a DC path takes
        // its value from the table and matches by construction; the check bears on the remaining
        // nodes. The assertion stops the test when Newton fails, as v would then be no solution.
        ASSERT_TRUE(solveLaneDc(crunchNetlist(), crunchComponents(lane), *crunchIdle[lane], v)) << "lane " << lane;
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(v[k], (*crunchIdle[lane])[k], 5e-9) << "lane " << lane << " node " << k;
    }
}

TEST(CrunchChannelCore, NeighbouringLanesShareTheirMiddleTriode)
{
    // Paired by position: 15 with 0 is the supply, 16 with 1 the plate resistor, 17 with 2 the
    // cathode resistor. The same triode is solved twice, as stage B of one lane and stage A of the
    // next, so nodes 6 and 7 must idle at the next lane's nodes 0 and 1.
    const int stageB[] = {15, 16, 17, 18, 20};
    const int stageA[] = {0, 1, 2, 3, 5};
    for (int lane = 0; lane < 2; ++lane)
    {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(crunchComponents(lane)[stageB[i]], crunchComponents(lane + 1)[stageA[i]]) << "lane " << lane;
        EXPECT_NEAR((*crunchIdle[lane])[6], (*crunchIdle[lane + 1])[0], 1e-9);
        EXPECT_NEAR((*crunchIdle[lane])[7], (*crunchIdle[lane + 1])[1], 1e-9);
    }
}

TEST(CrunchChannelCore, SilenceStaysAtIdleForTenThousandSamplesConvergingAtOnce)
{
    auto core = makeCore();
    // Moves the core away from idle first, so the reset inside the silence check has something to
    // undo.
    for (std::size_t n = 0; n < 5000; ++n)
    {
        forwardLanes(*core, 2);
        core->process(guitar()[n]);
    }
    expectSilenceHoldsIdle(*core, 2, crunchIdle, 10000);
}

TEST(CrunchChannelCore, UnusedLaneStaysIdleWhileTheOthersCarrySignal)
{
    // The owner forwards lanes 0 → 1 → 2 only; lane 3 keeps input 0 and is solved alongside.
    auto core = makeCore();
    double swing[3] = {};
    double lane3Drift = 0.0;
    for (std::size_t n = 0; n < guitar().size(); ++n)
    {
        forwardLanes(*core, 2);
        core->process(guitar()[n]);
        ASSERT_EQ(core->inputs.get(3), 0.0);
        // Node 0 is the plate of a lane's first triode. Without this swing, a still lane 3 would
        // prove nothing.
        for (int lane = 0; lane < 3; ++lane)
            swing[lane] = std::max(swing[lane], std::fabs(core->nodeVoltages[0].get(lane) - (*crunchIdle[lane])[0]));
        for (int k = 0; k < 10; ++k)
            lane3Drift = std::max(lane3Drift, std::fabs(core->nodeVoltages[k].get(3) - (*crunchIdle[3])[k]));
    }
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_GT(swing[lane], 0.5) << "lane " << lane << " should carry the signal";
    EXPECT_LE(lane3Drift, 0.001);
}

TEST(CrunchChannelCore, LaneOnesFloatingOutputNodeHoldsItsIdleOffset)
{
    // Node 9 of lane 1 hangs on the output capacitor alone, so it follows node 6 volt for volt.
    auto core = makeCore();
    // About 177.018 V. With no resistive path at node 9 no current can flow through the capacitor,
    // so its voltage cannot change.
    const double offset = (*crunchIdle[1])[6] - (*crunchIdle[1])[9];
    EXPECT_NEAR(offset, 186.22929004627363 - 9.211268892252109, 1e-12);
    double plateSwing = 0.0, worst = 0.0;
    for (std::size_t n = 0; n < guitar().size(); ++n)
    {
        forwardLanes(*core, 2);
        core->process(guitar()[n]);
        plateSwing = std::max(plateSwing, std::fabs(core->nodeVoltages[6].get(1) - (*crunchIdle[1])[6]));
        worst = std::max(worst, std::fabs(core->nodeVoltages[6].get(1) - core->nodeVoltages[9].get(1) - offset));
    }
    EXPECT_GT(plateSwing, 1.0);
    EXPECT_LE(worst, 1e-6);
}

TEST(CrunchChannelCore, PipeliningDelaysAnImpulseOneSamplePerLane)
{
    // Against a silent run of another core: the difference is the impulse's alone, free of the
    // slow settling of the idle state (up to about 1e-9 V over the first hundred samples).
    auto core = makeCore();
    auto silent = makeCore();
    std::vector<double> laneInput[3], output;
    for (int n = 0; n < 200; ++n)
    {
        forwardLanes(*core, 2);
        forwardLanes(*silent, 2);
        core->process(n == 100 ? 0.2 : 0.0);
        silent->process(0.0);
        // Read after process(), when lane 0 holds the current sample and lanes 1 and 2 hold what
        // forwardLanes() took from the previous solution. The impulse at sample 100 therefore
        // reaches them at 101 and 102, and lane 2's output responds within sample 102.
        for (int lane = 0; lane < 3; ++lane)
            laneInput[lane].push_back(core->inputs.get(lane) - silent->inputs.get(lane));
        output.push_back(core->nodeVoltages[core->outputNodes[2]].get(2)
                         - silent->nodeVoltages[silent->outputNodes[2]].get(2));
    }
    for (int lane = 0; lane < 3; ++lane)
        EXPECT_EQ(firstDeparture(laneInput[lane], 1e-9), 100 + lane) << "input of lane " << lane;
    EXPECT_EQ(firstDeparture(output, 1e-9), 102); // node 8 of lane 2: the channel's output
}

TEST(CrunchChannelCore, ANonConvergingSampleRunsTheWholeScheduleAndKeepsItsLastIterate)
{
    auto core = makeCore();
    // Brings the core into the middle of a note, so that restarts return to a solution other than
    // idle. Samples 3000 and 3001 then continue the signal without a jump.
    for (std::size_t n = 0; n < 3000; ++n)
    {
        forwardLanes(*core, 2);
        core->process(guitar()[n]);
    }
    expectWholeScheduleWhenNothingConverges(*core, 2, guitar()[3000], guitar()[3001]);
}

TEST(CrunchChannelCore, SpecialisedEliminationAgreesWithADenseSolve)
{
    auto core = makeCore();
    double worst = 0.0;
    // Compares every iterate of each 61st sample, 5784 samples in all. The count below guards
    // against a pass in which the observer was hardly called.
    const int compared = compareStepsWithDenseSolve(*core, 2, guitar(), 61, 1e-9, worst);
    EXPECT_GT(compared, 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%.3g V", worst);
    RecordProperty("worstDifference", text);
}

TEST(CrunchChannelCore, JacobianIsTheDerivativeOfTheResiduals)
{
    auto core = makeCore();
    // Each pass runs only the 300 samples before its mark, with the state carried over the gaps;
    // 44100 is the end of the first note. A mark below 300 would wrap the unsigned subtraction.
    for (std::size_t until : {300u, 4000u, 20000u, 44100u})
    {
        for (std::size_t n = until - 300; n < until; ++n)
        {
            forwardLanes(*core, 2);
            core->process(guitar()[n]);
        }
        // Moves the iterate off the solution by up to 0.05 V, varying with node and lane: node 0
        // gets 0.05 V in lane 0 and about -0.021 V in lane 1. The derivatives are thus checked
        // where the residuals are not already near zero.
        Pack iterate[10];
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
                iterate[k].set(lane, core->nodeVoltages[k].get(lane) + 0.05 * std::cos(k + 2.0 * lane));
        expectJacobianMatchesResiduals(*core, iterate);
    }
}

TEST(CrunchChannelCore, PluckedSignalConvergesQuicklyOnAverage)
{
    auto core = makeCore();
    long total = 0;
    int slowest = 0;
    for (std::size_t n = 0; n < guitar().size(); ++n)
    {
        forwardLanes(*core, 2);
        core->process(guitar()[n]);
        total += core->getLastIterationCount();
        slowest = std::max(slowest, core->getLastIterationCount());
    }
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(guitar().size()), 3.0);
    EXPECT_LE(slowest, 10); // within the first attempt
}

TEST(CrunchChannelCore, LargeInputsStayFiniteAndConverge)
{
    auto core = makeCore();
    // One core serves all amplitudes, because the helper resets it before each run.
    for (double amplitude : {3.0, 30.0, 100.0})
    {
        SCOPED_TRACE(amplitude);
        expectLargeInputsConverge(*core, 2, amplitude, rate);
    }
}

TEST(CrunchChannelCore, NonFiniteInputIsFlaggedContainedAndClearedByReset)
{
    auto core = makeCore();
    // Each value starts from a reset core, and the helper reads the first 1200 samples of the
    // signal.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    {
        SCOPED_TRACE(bad);
        expectNonFiniteInputIsContained(*core, 2, bad, guitar());
    }
}

// The lambda is needed because a plain pointer to makeCore would lose the default sample rate, and
// the helper calls it without arguments, once per signal. The 2e-6 V bound is nearly three times
// the measured error.
TEST(CrunchChannelCore, LoudSignalsSolveEachSampleCloseToItsExactSolution)
{
    // Measured: at most 7e-7 V from the exact solve of a sample.
    expectSolutionsNearTheExactSolveOnLoudSignals([] { return makeCore(); }, 2, rate, 2e-6);
}
