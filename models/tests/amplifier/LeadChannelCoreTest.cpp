// Under test: BrevantiLumoOverdriveTriodeModels.
// The Lead channel's Newton core: construction, component storage, the idle operating points
// against an independent DC solve, silence, the iteration schedule and its restarts, the linear
// solve against a dense one, the Jacobian against the residuals, open circuits and the auxiliary
// input, the owner's pipelining, rate changes, large and non-finite inputs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "models/tests/amplifier/ChannelCoreTestSupport.h"

using namespace Tavrel;
using namespace Tavrel::BrevantiLumoOverdriveTriodeModels;
using namespace ChannelCoreTest;

namespace
{

constexpr float rate = 176400.0f;

const double (&leadComponents(int lane))[26]
{
    static const double(*tables[4])[26] = {&dualStageComponentsLead1, &dualStageComponentsLead2,
                                           &dualStageComponentsLead3, &dualStageComponentsLead4};
    return *tables[lane];
}

const DualTriodeLaneVoltages* const leadIdle[4] = {&dualStageIdleStateLead1, &dualStageIdleStateLead2,
                                                   &dualStageIdleStateLead3, &dualStageIdleStateLead4};

std::unique_ptr<LeadCore> makeCore(float sampleRate = rate)
{
    auto core = std::make_unique<LeadCore>(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, sampleRate);
    setUpLeadCore(*core);
    return core;
}

const std::vector<double>& guitar()
{
    static const std::vector<double> signal = pluckedGuitar(rate, 2.0, 0.3);
    return signal;
}

void runSignal(LeadCore& core, std::size_t from, std::size_t to)
{
    for (std::size_t n = from; n < to; ++n)
    {
        forwardLanes(core, 3);
        core.process(guitar()[n]);
    }
}

} // namespace

TEST(LeadChannelCore, ConstructionLeavesEverythingZeroButTheTubeCapacitancesAndSolverSettings)
{
    const LeadCore core(vectorizedTriodeModelDualLeadA, vectorizedTriodeModelDualLeadB, 48000.0f);
    EXPECT_EQ(core.getSampleRate(), 48000.0f);
    EXPECT_EQ(core.getStageA(), &vectorizedTriodeModelDualLeadA);
    EXPECT_EQ(core.getStageB(), &vectorizedTriodeModelDualLeadB);
    for (int lane = 0; lane < 4; ++lane)
    {
        for (int i = 0; i < 26; ++i)
            EXPECT_EQ(core.getComponent(lane, i), i == 4 || i == 21 ? 2.4e-12 : 0.0) << "component " << i;
        for (int k = 0; k < 10; ++k)
        {
            EXPECT_EQ(core.nodeVoltages[k].get(lane), 0.0);
            EXPECT_EQ(core.getIdleState(lane)[k], 0.0);
        }
        EXPECT_EQ(core.inputs.get(lane), 0.0);
        EXPECT_EQ(core.auxiliaryInputs.get(lane), 0.0);
        EXPECT_EQ(core.restartStepFactor.get(lane), 0.72);
        EXPECT_EQ(core.outputNodes[lane], 5);
    }
    EXPECT_EQ(core.iterationLimit, 9);
    EXPECT_EQ(static_cast<double>(core.tolerance), 0.0010000000474974513);
    EXPECT_EQ(LeadCore::numCapacitors, 11);
}

TEST(LeadChannelCore, ResistorsAreStoredAsConductancesOpenAbove1e8Ohms)
{
    const bool resistor[26] = {false, true,  true,  false, false, false, false, true,  true,  true,  true, true,  true,
                               true,  false, false, false, false, true,  true,  false, false, false, true, false, true};
    struct Case
    {
        double value;
        double asResistor;
    };
    const Case cases[] = {{220000.0, 1.0 / 220000.0}, {1.0, 1.0},         {1e8, 1e-8},
                          {1.0000001e8, 0.0},         {999000000.0, 0.0}, {2.4e-12, 1.0 / 2.4e-12}};

    auto core = makeCore();
    for (int i = 0; i < 26; ++i)
    {
        EXPECT_EQ(LeadCore::isResistor(i), resistor[i]) << "component " << i;
        for (const Case& c : cases)
        {
            core->setComponent(2, i, c.value);
            EXPECT_EQ(core->getComponent(2, i), resistor[i] ? c.asResistor : c.value) << "component " << i;
        }
        for (int lane : {0, 1, 3})
            EXPECT_EQ(core->getComponent(lane, i), LeadCore::storedValue(i, leadComponents(lane)[i]));
    }

    // The whole-lane form follows the same rule.
    for (int lane = 0; lane < 4; ++lane)
    {
        core->setComponents(lane, leadComponents(lane));
        for (int i = 0; i < 26; ++i)
        {
            const double r = leadComponents(lane)[i];
            EXPECT_EQ(core->getComponent(lane, i), resistor[i] ? (r > 1e8 ? 0.0 : 1.0 / r) : r);
        }
    }
}

TEST(LeadChannelCore, IdleTableIsTheDcSolutionOfEveryLane)
{
    for (int lane = 0; lane < 4; ++lane)
    {
        std::array<double, 10> v;
        ASSERT_TRUE(solveLaneDc(leadNetlist(), leadComponents(lane), *leadIdle[lane], v)) << "lane " << lane;
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(v[k], (*leadIdle[lane])[k], 5e-9) << "lane " << lane << " node " << k;
    }
}

TEST(LeadChannelCore, NeighbouringLanesShareTheirMiddleTriode)
{
    // Stage B of lane k (supply, plate and cathode resistors, plate and cathode capacitors) is
    // stage A of lane k+1, at the same idle plate and cathode voltages.
    const int stageB[] = {17, 18, 19, 20, 22};
    const int stageA[] = {0, 1, 2, 3, 5};
    for (int lane = 0; lane < 3; ++lane)
    {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(leadComponents(lane)[stageB[i]], leadComponents(lane + 1)[stageA[i]]) << "lane " << lane;
        EXPECT_NEAR((*leadIdle[lane])[6], (*leadIdle[lane + 1])[0], 1e-9);
        EXPECT_NEAR((*leadIdle[lane])[7], (*leadIdle[lane + 1])[1], 1e-9);
    }
}

TEST(LeadChannelCore, SilenceStaysAtIdleForTenThousandSamplesConvergingAtOnce)
{
    auto core = makeCore();
    runSignal(*core, 0, 5000); // leave some history behind first
    expectSilenceHoldsIdle(*core, 3, leadIdle, 10000);
}

TEST(LeadChannelCore, ResetStateRestoresIdleAndClearsInputsButKeepsTheCircuit)
{
    auto core = makeCore();
    core->auxiliaryInputs = Pack::broadcast(0.5);
    runSignal(*core, 0, 3000);
    core->setComponent(0, 10, 123456.0);
    core->resetState();
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(core->inputs.get(lane), 0.0);
        EXPECT_EQ(core->auxiliaryInputs.get(lane), 0.0);
        for (int k = 0; k < 10; ++k)
            EXPECT_EQ(core->nodeVoltages[k].get(lane), 0.0);
        EXPECT_EQ(core->outputNodes[lane], leadOutputNodes[lane]);
    }
    EXPECT_EQ(core->getComponent(0, 10), 1.0 / 123456.0);
    EXPECT_EQ(core->getLastIterationCount(), 0);

    // The first sample starts from the idle voltages (extrapolated from idle twice) and the
    // capacitors carry no current, so it converges at once and stays there.
    core->process(0.0);
    EXPECT_EQ(core->getLastIterationCount(), 1);
    for (int lane = 0; lane < 4; ++lane)
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(core->nodeVoltages[k].get(lane), (*leadIdle[lane])[k], 1e-8);
}

TEST(LeadChannelCore, ANonConvergingSampleRunsTheWholeScheduleAndKeepsItsLastIterate)
{
    auto core = makeCore();
    runSignal(*core, 0, 1000);

    // An ordinary sample starts from the extrapolation 2·V' − V'' of the two solutions before it.
    Pack beforePrevious[10], previous[10];
    for (int k = 0; k < 10; ++k)
        beforePrevious[k] = core->nodeVoltages[k];
    runSignal(*core, 1000, 1001);
    for (int k = 0; k < 10; ++k)
        previous[k] = core->nodeVoltages[k];
    bool first = true;
    forwardLanes(*core, 3);
    core->process(guitar()[1001], [&](const LeadCore::Iteration& it) {
        if (first)
        {
            for (int k = 0; k < 10; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    EXPECT_EQ(it.iterate[k].get(lane), 2.0 * previous[k].get(lane) - beforePrevious[k].get(lane));
        }
        first = false;
    });

    expectWholeScheduleWhenNothingConverges(*core, 3, guitar()[1002], guitar()[1003]);
}

TEST(LeadChannelCore, TheEleventhIterationRestartsFromThePreviousSolutionWithAScaledStep)
{
    // Note onsets of the plucked signal make a few samples miss the first attempt.
    auto core = makeCore();
    int restarted = 0;
    for (std::size_t n = 0; n < guitar().size(); ++n)
    {
        Pack previous[10];
        for (int k = 0; k < 10; ++k)
            previous[k] = core->nodeVoltages[k];
        forwardLanes(*core, 3);
        int count = 0;
        core->process(guitar()[n], [&](const LeadCore::Iteration& it) {
            ++count;
            if (count == 11)
            {
                EXPECT_EQ(it.attempt, 1);
                EXPECT_EQ(it.indexInAttempt, 0);
                EXPECT_EQ(it.stepScale.get(2), 0.72);
                for (int k = 0; k < 10; ++k)
                    for (int lane = 0; lane < 4; ++lane)
                        EXPECT_EQ(it.iterate[k].get(lane), previous[k].get(lane));
            }
            else
                EXPECT_EQ(it.attempt, count <= 10 ? 0 : 1);
        });
        if (count > 10)
            ++restarted;
        EXPECT_EQ(count, core->getLastIterationCount());
    }
    EXPECT_GT(restarted, 0) << "the signal no longer exercises a restart";
}

TEST(LeadChannelCore, SpecialisedEliminationAgreesWithADenseSolve)
{
    auto core = makeCore();
    double worst = 0.0;
    const int compared = compareStepsWithDenseSolve(*core, 3, guitar(), 61, 1e-9, worst);
    EXPECT_GT(compared, 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%.3g V", worst);
    RecordProperty("worstDifference", text);

    // Also far from any solution: the idle state with large offsets on every node. The steps are
    // then a hundred volts and more, and the bound is relative: the 1 Ω links between nodes 2 and
    // 3 and between 4 and 5 leave folded pivots a millionth of the entries they came from, so the
    // elimination keeps about eleven digits.
    core->resetState();
    Pack iterate[10];
    for (int k = 0; k < 10; ++k)
        for (int lane = 0; lane < 4; ++lane)
            iterate[k].set(lane, (*leadIdle[lane])[k] + 7.0 * std::sin(1.3 * k + 0.7 * lane));
    core->inputs = Pack::broadcast(0.8);
    LeadCore::System system;
    Pack step[10];
    core->computeStep(iterate, system, step);
    for (int lane = 0; lane < 4; ++lane)
    {
        std::array<std::array<double, 10>, 10> j;
        std::array<double, 10> f;
        extractLane(system, lane, j, f);
        const std::array<double, 10> dense = solveDense(j, f);
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(step[k].get(lane), dense[k], 1e-9 + 1e-11 * std::fabs(dense[k]))
                << "lane " << lane << " node " << k;
    }
}

TEST(LeadChannelCore, JacobianIsTheDerivativeOfTheResiduals)
{
    auto core = makeCore();
    core->auxiliaryInputs = Pack::broadcast(0.3);
    for (std::size_t until : {300u, 4000u, 20000u, 44100u})
    {
        runSignal(*core, until - 300, until);
        Pack iterate[10];
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
                iterate[k].set(lane, core->nodeVoltages[k].get(lane) + 0.05 * std::cos(k + 2.0 * lane));
        expectJacobianMatchesResiduals(*core, iterate);
    }
}

TEST(LeadChannelCore, OnlyLaneTwoHearsItsAuxiliaryInput)
{
    // Lanes 0, 1 and 3 have the auxiliary resistor open and no auxiliary capacitor: driving their
    // auxiliary inputs changes nothing at all.
    auto plain = makeCore();
    auto driven = makeCore();
    for (std::size_t n = 0; n < 20000; ++n)
    {
        forwardLanes(*plain, 3);
        forwardLanes(*driven, 3);
        const double a = 2.0 * std::sin(0.01 * static_cast<double>(n));
        driven->auxiliaryInputs = Pack::load(std::array<double, 4>{a, -a, 0.0, 3.0 * a}.data());
        plain->process(guitar()[n]);
        driven->process(guitar()[n]);
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_EQ(plain->nodeVoltages[k].get(lane), driven->nodeVoltages[k].get(lane)) << "sample " << n;
    }

    // Lane 2 takes it through 2.2 MΩ ∥ 120 pF into node 4. A step shows at once through the
    // capacitor, with its sign, and settles to the resistive divider: node 4 sees 330 kΩ to ground
    // in parallel with 1 Ω + 390 Ω + 2.2 MΩ through nodes 3 and 2 (the coupling capacitor and the
    // grid behind node 5 carry no DC).
    // The lanes are not forwarded here, so every lane input stays at 0 V.
    auto core = makeCore(44100.0f);
    const double idle4 = core->getIdleState(2)[4];
    core->auxiliaryInputs.set(2, 1.0);
    core->process(0.0);
    const double jump = core->nodeVoltages[4].get(2) - idle4;
    EXPECT_GT(jump, 0.0);
    EXPECT_LT(jump, 1.0);
    for (int n = 0; n < 88200; ++n)
        core->process(0.0);
    const double load = 1.0 / (1.0 / 330000.0 + 1.0 / (1.0 + 390.0 + 2200000.0));
    EXPECT_NEAR(core->nodeVoltages[4].get(2), load / (2200000.0 + load), 1e-6);
    for (int lane : {0, 1, 3})
        EXPECT_NEAR(core->nodeVoltages[4].get(lane), (*leadIdle[lane])[4], 1e-8);
}

TEST(LeadChannelCore, PipeliningDelaysAnImpulseOneSamplePerLane)
{
    // Against a silent run of another core: the difference is the impulse's alone, free of the
    // slow settling of the idle state (up to about 1e-9 V over the first hundred samples).
    auto core = makeCore();
    auto silent = makeCore();
    std::vector<double> laneInput[4], output;
    for (int n = 0; n < 200; ++n)
    {
        forwardLanes(*core, 3);
        forwardLanes(*silent, 3);
        core->process(n == 100 ? 0.2 : 0.0);
        silent->process(0.0);
        for (int lane = 0; lane < 4; ++lane)
            laneInput[lane].push_back(core->inputs.get(lane) - silent->inputs.get(lane));
        output.push_back(core->nodeVoltages[core->outputNodes[3]].get(3)
                         - silent->nodeVoltages[silent->outputNodes[3]].get(3));
    }
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(firstDeparture(laneInput[lane], 1e-9), 100 + lane) << "input of lane " << lane;
    EXPECT_EQ(firstDeparture(output, 1e-9), 103);
}

TEST(LeadChannelCore, ARateChangeActsFromTheNextSampleAndResetsNothing)
{
    auto reference = makeCore();
    auto changed = makeCore();
    auto restored = makeCore();
    for (LeadCore* core : {reference.get(), changed.get(), restored.get()})
        runSignal(*core, 0, 2000);

    changed->setSampleRate(88200.0f);
    restored->setSampleRate(88200.0f);
    restored->setSampleRate(rate);
    EXPECT_EQ(changed->getSampleRate(), 88200.0f);
    for (int k = 0; k < 10; ++k)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(changed->nodeVoltages[k].get(lane), reference->nodeVoltages[k].get(lane));

    bool differs = false;
    for (std::size_t n = 2000; n < 2200; ++n)
    {
        for (LeadCore* core : {reference.get(), changed.get(), restored.get()})
        {
            forwardLanes(*core, 3);
            core->process(guitar()[n]);
        }
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane < 4; ++lane)
            {
                differs = differs || changed->nodeVoltages[k].get(lane) != reference->nodeVoltages[k].get(lane);
                ASSERT_EQ(restored->nodeVoltages[k].get(lane), reference->nodeVoltages[k].get(lane));
            }
    }
    EXPECT_TRUE(differs);
}

TEST(LeadChannelCore, PluckedSignalConvergesQuicklyOnAverage)
{
    auto core = makeCore();
    long total = 0;
    int slowest = 0;
    for (std::size_t n = 0; n < guitar().size(); ++n)
    {
        forwardLanes(*core, 3);
        core->process(guitar()[n]);
        total += core->getLastIterationCount();
        slowest = std::max(slowest, core->getLastIterationCount());
    }
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(guitar().size()), 3.0);
    EXPECT_LT(slowest, 73); // well inside the third attempt
    EXPECT_FALSE(core->hasNonFiniteState());
}

TEST(LeadChannelCore, LargeInputsStayFiniteAndConverge)
{
    auto core = makeCore();
    for (double amplitude : {3.0, 30.0, 100.0})
    {
        SCOPED_TRACE(amplitude);
        expectLargeInputsConverge(*core, 3, amplitude, rate);
    }
}

TEST(LeadChannelCore, NonFiniteInputIsFlaggedContainedAndClearedByReset)
{
    auto core = makeCore();
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    {
        SCOPED_TRACE(bad);
        expectNonFiniteInputIsContained(*core, 3, bad, guitar());
    }

    // A non-finite auxiliary input reaches lane 2's solution and is flagged the same way.
    core->resetState();
    core->auxiliaryInputs.set(2, std::nan(""));
    core->process(0.0);
    EXPECT_TRUE(core->hasNonFiniteState());
    EXPECT_FALSE(allFinite(core->nodeVoltages, 2));
    EXPECT_LE(core->getLastIterationCount(), 8);
}

TEST(LeadChannelCore, LoudSignalsSolveEachSampleCloseToItsExactSolution)
{
    // Measured: at most 1.6e-3 V from the exact solve of a sample.
    expectSolutionsNearTheExactSolveOnLoudSignals([] { return makeCore(); }, 3, rate, 3e-3);
}
