#pragma once

// Newton solver of four dual-triode circuits ("lanes") side by side, one sample at a time, shared
// by the amplifier's Lead and Crunch channel cores.
//
// A lane is a driven triode (stage A), the passive network behind its plate and a second triode
// (stage B) that loads it, ten node voltages in all:
//
//   0 plate A            3 middle of the interstage network    6 plate B
//   1 cathode A          4 interstage tap (auxiliary input)    7 cathode B
//   2 behind A's         5 grid B                              8 behind B's cathode capacitor
//     coupling capacitor                                       9 behind B's output capacitor
//
// The lane input drives grid A directly (an ideal source). Capacitors are trapezoidal companions,
// a capacitor j from terminal a to terminal b carrying
//     i_j = g_j·((V_a − V'_a) − (V_b − V'_b)) − h_j,   g_j = 2·C_j·fs,
// with h_j its current of the previous sample and V' the previous sample's solution. Newton's
// method solves the ten nodal residuals of all four lanes at once with the four-lane triode laws,
// so a sample costs as many iterations as its slowest lane.
//
// The cores do not connect their lanes: the owner writes the lane inputs (`inputs`, lanes 1 to 3;
// lane 0 is process()'s argument) and, in the Lead core, `auxiliaryInputs`, then reads
// `nodeVoltages` and forwards the node `outputNodes` names from each lane to the next lane's input
// for the following sample.
//
// Iteration schedule per sample: the initial iterate is the linear extrapolation 2·V' − V'' (or,
// with predictorOrder 2, the quadratic one 3·(V' − V'') + V'''); an
// attempt that has not converged after iterationLimit + 1 iterations restarts from V' with the
// step scaled by restartStepFactor and twice the limit, giving attempts of 10, 19, 37, 73, 145,
// 289 and 577 iterations and a last single iteration at 0.72^7: at most 1151 iterations. The step
// is taken, converged or not; convergence holds when every unscaled step component of every lane
// is within `tolerance` volts. Whatever the last iterate is, it becomes the sample's solution.
// A solution with a plate beyond its plate law's knee pole (more than p2 below its cathode, where
// the law conducts again) is refused once: the sample runs the schedule a second time with every
// iterate kept on the physical side of the pole (see keepPlatesRightOfTheKnee), so such a sample
// takes at most twice the iterations.
//
// A non-finite step can only repeat until the attempt restarts from V', so an attempt that meets
// one restarts at once; the solution is the same as when the attempt ran out, in far fewer
// iterations. A non-finite solution stays in the state (the next samples then end after one
// iteration per attempt) until resetState(); hasNonFiniteState() tells the owner.
//
// Two builds of the per-sample solver exist in every program: the baseline one (SSE2) and, on
// x86 with GCC or Clang, a copy compiled for AVX2 (256-bit registers, no fused multiply-add),
// taken at run time when the processor has AVX2. Both do the same IEEE operations in the same
// order, so they give identical results; setWideInstructions() chooses one (for tests and
// benchmarks). The conductances, the companion conductances, every Jacobian entry that does not
// depend on the iterate and the folds of the linear nodes (2, 3, 4, 8 and 9: their pivots and
// multipliers hold conductances only) are kept between samples and recomputed when a component or
// the rate changes; an iteration divides only for stage B's nodes and the 2 × 2 system of stage A.
// A resistor and a capacitor in parallel between two nodes form one branch current per iteration,
// added to one node and taken from the other (so rounding never creates or loses current between
// nodes); the branches to ground and to the sources are the constant Jacobian entries times the
// node voltage plus terms formed once per sample.
//
// Nothing here allocates, locks or blocks. No two operations on one core may run at the same time.

#include "models/tubes/PackedType.h"
#include "models/tubes/VectorizedTriodeModels.h"
#include "tavrel_dsp/Simd.h"

#include <cstddef>
#include <type_traits>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The AVX2 copy of the solver: compiled with the target attribute and everything it calls inlined
// into it (flatten), so no out-of-line function is ever built for AVX2 and shared with the
// baseline code. What is not inlined (everything at -O0, where the copy is just a call of the
// baseline processSample<32>; the laws' virtual calls) runs as baseline code. Such a call must not
// take or return a pack by value: GCC passes a 32-byte vector in a ymm register in AVX code and in
// memory in baseline code, so the two sides would disagree. Keep packs behind references there.
#define TAVREL_PARVEX_WIDE_KERNEL 1
#define TAVREL_PARVEX_WIDE_FUNCTION __attribute__((target("avx2"), flatten))
#else
#define TAVREL_PARVEX_WIDE_KERNEL 0
#endif

// The per-node and per-capacitor loops of a sample run in full (ten or eleven packs): unrolled,
// their packs stay in registers instead of going through the stack.
#if defined(__clang__)
#define TAVREL_PARVEX_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define TAVREL_PARVEX_UNROLL _Pragma("GCC unroll 16")
#else
#define TAVREL_PARVEX_UNROLL
#endif

namespace Tavrel
{

/** The voltages of the ten nodes of one lane, node 0 first (volts). */
struct DualTriodeLaneVoltages
{
    double values[10];

    double operator[](int node) const { return values[node]; }
    double& operator[](int node) { return values[node]; }
};

namespace ParvexDetail
{
// The auxiliary input exists only in circuits that have one.
template <typename Pack, bool Present>
struct AuxiliaryInput
{};

template <typename Pack>
struct AuxiliaryInput<Pack, true>
{
    /** A second voltage per lane, injected at node 4; written by the owner. */
    Pack auxiliaryInputs = Pack::zero();

protected:
    Pack workingAuxiliaryInput = Pack::zero();
    Pack previousAuxiliaryInput = Pack::zero();
};

/** How many of the component indices are present (not −1). */
template <std::size_t N>
constexpr int countPresent(const int (&indices)[N])
{
    int n = 0;
    for (int index : indices)
        n += index >= 0 ? 1 : 0;
    return n;
}

/** An observer that ignores every iteration. */
struct NoIterationObserver
{
    template <typename Iteration>
    void operator()(const Iteration&) const
    {}
};
} // namespace ParvexDetail

/** Circuit describes where the components of one lane sit: for every element of the lane circuit
    the index of its value in the component table, or −1 when the circuit lacks it (see the two
    channel cores). */
template <typename T, InstructionSet Set, typename Circuit>
class ParvexDualTriodeCore : public ParvexDetail::AuxiliaryInput<PackedType<T, Set>, Circuit::hasAuxiliaryInput>
{
public:
    using Pack = PackedType<T, Set>;
    using SingleStageVoltageState = DualTriodeLaneVoltages;

    static constexpr int numLanes = 4;
    static constexpr int numNodes = 10;
    static constexpr int numComponents = Circuit::numComponents;
    static constexpr bool hasAuxiliaryInput = Circuit::hasAuxiliaryInput;

    static_assert(std::is_same<T, double>::value && Pack::size == numLanes,
                  "the channel cores exist for four double lanes only");

    /** The capacitors of the lane circuit, each with a fixed orientation from terminal a to b. */
    enum Capacitor
    {
        gridPlateA, ///< input → 0
        plateA,     ///< ground → 0
        coupling,   ///< 0 → 2
        cathodeA,   ///< 1 → ground
        node2To3,   ///< 2 → 3
        node3To4,   ///< 3 → 4
        auxiliary,  ///< auxiliary input → 4
        gridPlateB, ///< 5 → 6
        plateB,     ///< ground → 6
        output,     ///< 6 → 9
        cathodeB,   ///< 7 → 8
        numCapacitorRoles
    };

    /** Component index of every capacitor role (−1: the circuit has none). */
    static constexpr int capacitorIndex[numCapacitorRoles] = {
        Circuit::gridPlateCapacitanceA, Circuit::plateCapacitorA,       Circuit::couplingCapacitor,
        Circuit::cathodeCapacitorA,     Circuit::node23Capacitor,       Circuit::node34Capacitor,
        Circuit::auxiliaryCapacitor,    Circuit::gridPlateCapacitanceB, Circuit::plateCapacitorB,
        Circuit::outputCapacitor,       Circuit::cathodeCapacitorB};

    /** Resistor components are stored as conductances. */
    static constexpr bool isResistor(int index)
    {
        const int resistors[] = {Circuit::plateResistorA, Circuit::cathodeResistorA,  Circuit::couplingResistor,
                                 Circuit::node2Resistor,  Circuit::node23Resistor,    Circuit::node34Resistor,
                                 Circuit::node4Resistor,  Circuit::auxiliaryResistor, Circuit::node45Resistor,
                                 Circuit::node5Resistor,  Circuit::plateResistorB,    Circuit::cathodeResistorB,
                                 Circuit::node8Resistor,  Circuit::node9Resistor};
        for (int r : resistors)
            if (r >= 0 && r == index)
                return true;
        return false;
    }

    /** A resistance above this many ohms is an open circuit (conductance 0). */
    static constexpr double openCircuitResistance = 1e8;

    static constexpr double storedValue(int index, double value)
    {
        return isResistor(index) ? (value > openCircuitResistance ? 0.0 : 1.0 / value) : value;
    }

    //==========================================================================================
    // The Newton system of one iteration, for inspection and checks.

    /** Residuals F (net current into each node) and the non-zero entries jRC = ∂F_R/∂V_C of the
        Jacobian; the pattern is fixed by the lane circuit. */
    struct System
    {
        Pack f[numNodes];
        Pack j00, j01, j02, j10, j11, j20, j22, j23, j32, j33, j34, j43, j44, j45, j54, j55, j56, j57, j65, j66, j67,
            j69, j75, j76, j77, j78, j87, j88, j96, j99;

        static constexpr bool isInPattern(int row, int column)
        {
            switch (row * numNodes + column)
            {
                case 0:
                case 1:
                case 2:
                case 10:
                case 11:
                case 20:
                case 22:
                case 23:
                case 32:
                case 33:
                case 34:
                case 43:
                case 44:
                case 45:
                case 54:
                case 55:
                case 56:
                case 57:
                case 65:
                case 66:
                case 67:
                case 69:
                case 75:
                case 76:
                case 77:
                case 78:
                case 87:
                case 88:
                case 96:
                case 99:
                    return true;
                default:
                    return false;
            }
        }

        /** The Jacobian entry, zero outside the pattern. */
        Pack entry(int row, int column) const
        {
            switch (row * numNodes + column)
            {
                case 0:
                    return j00;
                case 1:
                    return j01;
                case 2:
                    return j02;
                case 10:
                    return j10;
                case 11:
                    return j11;
                case 20:
                    return j20;
                case 22:
                    return j22;
                case 23:
                    return j23;
                case 32:
                    return j32;
                case 33:
                    return j33;
                case 34:
                    return j34;
                case 43:
                    return j43;
                case 44:
                    return j44;
                case 45:
                    return j45;
                case 54:
                    return j54;
                case 55:
                    return j55;
                case 56:
                    return j56;
                case 57:
                    return j57;
                case 65:
                    return j65;
                case 66:
                    return j66;
                case 67:
                    return j67;
                case 69:
                    return j69;
                case 75:
                    return j75;
                case 76:
                    return j76;
                case 77:
                    return j77;
                case 78:
                    return j78;
                case 87:
                    return j87;
                case 88:
                    return j88;
                case 96:
                    return j96;
                case 99:
                    return j99;
                default:
                    return Pack::zero();
            }
        }
    };

    /** What an iteration observer is shown, once per iteration, before the step is taken. */
    struct Iteration
    {
        int attempt;                     ///< 0 for the first attempt, 1 after the first restart ...
        int indexInAttempt;              ///< i of the schedule: 0 at the start of every attempt
        int limit;                       ///< the attempt's limit L
        const Pack& stepScale;           ///< s
        const Pack (&iterate)[numNodes]; ///< the iterate the system was formed at
        const Pack (&step)[numNodes];    ///< the unscaled step Δ
        /** The iterate the step's Jacobian was formed at: `iterate` for a Newton step, the
            previous iteration's iterate for a chord step (see chordStepBound). */
        const Pack (&jacobianIterate)[numNodes];
    };

    //==========================================================================================

    /** stageA: laws and tube records of the first triode of every lane, stageB of the second;
        neither is owned, both must outlive the core. All components, idle voltages and state are
        zero; the grid-to-plate capacitances of both stages come from the tube records. */
    ParvexDualTriodeCore(const VectorizedTriodeModel& firstStage, const VectorizedTriodeModel& secondStage, float rate)
        : stageA(&firstStage),
          stageB(&secondStage),
          sampleRate(rate)
    {
        for (Pack& c : components)
            c = Pack::zero();
        for (Pack& v : idleState)
            v = Pack::zero();
        for (int lane = 0; lane < numLanes; ++lane)
        {
            components[Circuit::gridPlateCapacitanceA].set(lane, stageA->components[lane].cgp);
            components[Circuit::gridPlateCapacitanceB].set(lane, stageB->components[lane].cgp);
            outputNodes[lane] = 5;
        }
        clearDynamicState(Pack::zero());
        for (Pack& v : nodeVoltages)
            v = Pack::zero();
        knownLaws.plateA = dynamic_cast<const PlateLaw*>(stageA->plateModel);
        knownLaws.gridA = dynamic_cast<const GridLaw*>(stageA->gridModel);
        knownLaws.plateB = dynamic_cast<const PlateLaw*>(stageB->plateModel);
        knownLaws.gridB = dynamic_cast<const GridLaw*>(stageB->gridModel);
        wideInstructions = wideInstructionsSupported();
    }

    /** Stores all values of one lane: resistors (see isResistor) as conductances, 0 above 1e8 Ω;
        capacitances in farads and supplies in volts as given. Other lanes are untouched. */
    template <typename V>
    void setComponents(int lane, const V (&values)[numComponents])
    {
        for (int i = 0; i < numComponents; ++i)
            components[i].set(lane, storedValue(i, static_cast<double>(values[i])));
        linearTermsValid = false;
    }

    /** One value of one lane, with the same rule. Takes effect from the next sample. */
    void setComponent(int lane, int index, double value)
    {
        components[index].set(lane, storedValue(index, value));
        linearTermsValid = false;
    }

    /** The stored value (a conductance for a resistor). */
    double getComponent(int lane, int index) const { return components[index].get(lane); }

    /** Stores the lane's idle voltages; with reset, then resetState(). */
    void setIdleState(int lane, const SingleStageVoltageState& state, bool reset)
    {
        for (int node = 0; node < numNodes; ++node)
            idleState[node].set(lane, state[node]);
        if (reset)
            resetState();
    }

    SingleStageVoltageState getIdleState(int lane) const
    {
        SingleStageVoltageState s;
        for (int node = 0; node < numNodes; ++node)
            s[node] = idleState[node].get(lane);
        return s;
    }

    /** Every lane back to its idle voltages (current, previous and the one before), no capacitor
        current, previous inputs, `inputs` and `nodeVoltages` zero. Components, rate, output nodes
        and the iteration settings stay. */
    void resetState()
    {
        clearDynamicState(Pack::zero());
        for (Pack& v : nodeVoltages)
            v = Pack::zero();
        nonFiniteState = false;
        lastIterationCount = 0;
    }

    /** Changes the companion conductances from the next sample on; resets nothing. */
    void setSampleRate(float rate)
    {
        sampleRate = rate;
        linearTermsValid = false;
    }
    float getSampleRate() const { return sampleRate; }

    /** True when this processor can run the AVX2 build of the solver. */
    static bool wideInstructionsSupported()
    {
#if TAVREL_PARVEX_WIDE_KERNEL
        return processorSupports(ProcessorFeature::AVX2);
#else
        return false;
#endif
    }

    /** Chooses the AVX2 build of the solver (where the processor has AVX2; the default there) or
        the baseline build. Returns the build in use: true for AVX2. Results do not depend on it. */
    bool setWideInstructions(bool enable)
    {
        wideInstructions = enable && wideInstructionsSupported();
        return wideInstructions;
    }

    bool usesWideInstructions() const
    {
        return wideInstructions;
    }

    /** Solves one sample of all four lanes; x becomes lane 0 of `inputs`. The owner must have
        written lanes 1 to 3 of `inputs` (and `auxiliaryInputs`). Results in `nodeVoltages`.
        Defined outside the class: the channel cores' explicit instantiations then hold the one
        copy of the solver that every caller runs, built with the flags of their unit. */
    void process(double x);

    /** The same, showing every iteration to observer(const Iteration&). */
    template <typename Observer>
    void process(double x, Observer&& observer)
    {
#if TAVREL_PARVEX_WIDE_KERNEL
        if (wideInstructions)
        {
            processWide(x, observer);
            return;
        }
#endif
        processSample<PackedDetail::nativeBytes>(x, observer);
    }

    /** The Newton system and step that the next process() call would form at the given iterate,
        taking the current `inputs` (all four lanes, lane 0 included) and auxiliary inputs as the
        sample's inputs. Changes nothing. The step comes from solve() on the whole system. */
    void computeStep(const Pack (&iterate)[numNodes], System& system, Pack (&step)[numNodes]) const
    {
        LinearTerms c;
        computeLinearTerms(c);
        SampleTerms terms;
        terms.in = inputs;
        if constexpr (hasAuxiliaryInput)
            terms.ax = this->auxiliaryInputs;
        else
            terms.ax = Pack::zero();
        fillHistoryTerms(c, terms);
        formSystem(c, currentLaws(), terms, iterate, system);
        System work = system;
        solve(work, step);
    }

    /** The chord step the next process() call would take at iterate with the Jacobian formed at
        jacobianAt: system holds that Jacobian and the residuals at iterate, step is solve() on it.
        Changes nothing. */
    void computeChordStep(const Pack (&jacobianAt)[numNodes], const Pack (&iterate)[numNodes], System& system,
                          Pack (&step)[numNodes]) const
    {
        Pack unused[numNodes];
        System residuals;
        computeStep(iterate, residuals, unused);
        computeStep(jacobianAt, system, unused);
        for (int k = 0; k < numNodes; ++k)
            system.f[k] = residuals.f[k];
        System work = system;
        solve(work, step);
    }

    /** Solves J·Δ = F by elimination fixed to the pattern: nodes 9 and 8 fold into 6 and 7, the
        interstage nodes 2, 3, 4 (whose pivots hold only linear conductances) fold into nodes 0
        and 5, then stage B's nodes 7, 6, 5 fold into node 0, and the 2 × 2 system of nodes 0 and 1
        is solved directly; back substitution gives the rest. No pivoting: every pivot is a node's
        own (negative) total conductance after the folds. The system is used up (overwritten).
        The per-sample solver runs the same operations in the same order, with the folds of the
        linear nodes computed once per component or rate change. */
    static void solve(System& sys, Pack (&d)[numNodes])
    {
        Condensation k;
        condense(sys.j02, sys.j20, sys.j22, sys.j23, sys.j32, sys.j33, sys.j34, sys.j43, sys.j44, sys.j45, sys.j54,
                 sys.j69, sys.j96, sys.j99, sys.j78, sys.j87, sys.j88, k);
        eliminate(k, sys, d);
    }

    /** Iterations the latest sample took (0 after a reset). */
    int getLastIterationCount() const
    {
        return lastIterationCount;
    }

    /** True once a sample's solution held a non-finite voltage in any lane; cleared by
        resetState(), which is the way back. */
    bool hasNonFiniteState() const
    {
        return nonFiniteState;
    }

    const VectorizedTriodeModel* getStageA() const
    {
        return stageA;
    }
    const VectorizedTriodeModel* getStageB() const
    {
        return stageB;
    }

    //==========================================================================================
    // Fields the owner reads and writes directly.

    /** Lane input voltages; lane 0 is written by process(), lanes 1 to 3 by the owner. */
    Pack inputs = Pack::zero();

    /** The solved node voltages of the latest sample, node 0 to 9. */
    Pack nodeVoltages[numNodes];

    /** Per lane, the node the owner forwards. */
    int outputNodes[numLanes];

    /** Step scale applied at every restart. */
    Pack restartStepFactor = Pack::broadcast(T(0.72));

    /** Limit of the first attempt (it runs iterationLimit + 1 iterations); must be positive. */
    int iterationLimit = 9;

    /** Convergence bound on every step component, volts (compared in double precision). */
    float tolerance = 0.001f;

    /** When the first step of a sample's first attempt is within this many volts in every
        component of every lane, the second step is a chord step: the residuals at the new iterate
        solved with the Jacobian (and its elimination) of the first. 0 turns chord steps off. */
    double chordStepBound = 0.5;

    /** The initial iterate of a sample: 1 (the default) the linear extrapolation 2·V' − V'';
        2 the quadratic one through the last three solutions, 3·(V' − V'') + V'''. On a smooth
        signal the second starts much closer (its error is third order in the sample step instead
        of second), so far more samples converge after one iteration; the restart from V' and the
        rest of the schedule are the same. Read at every sample. */
    int predictorOrder = 1;

private:
    using PlateLaw = VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>;
    using GridLaw = VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>;

    /** The stages' laws where they are the shipped four-lane laws (called directly, so that the
        solver builds inline them); null otherwise. */
    struct KnownLaws
    {
        const PlateLaw* plateA = nullptr;
        const GridLaw* gridA = nullptr;
        const PlateLaw* plateB = nullptr;
        const GridLaw* gridB = nullptr;
    };

    /** The folds of the nodes whose rows hold only linear conductances (2, 3, 4, 8 and 9): their
        pivots' reciprocals, the multipliers that carry their residuals into nodes 0 and 5, the
        fill-ins they leave (between nodes 0 and 3, 0 and 4, 0 and 5) and what they take off the
        pivots of nodes 0, 5, 6 and 7. */
    struct Condensation
    {
        Pack r99, r88, fold69, fold78; // node 9 into 6, node 8 into 7
        Pack r22, m02, m32;            // node 2 into 0 and 3
        Pack j30, r33, m03, m43;       // node 3 into 0 and 4
        Pack j40, r44, m04, m54;       // node 4 into 0 and 5
        Pack j05, j50, c00, c55;       // fill-ins between 0 and 5; off the pivots of 0 and 5
        Pack j0550;                    // j05·j50
        // Back substitution of the linear nodes straight from Δ0 and Δ5:
        // Δk = (what the residuals give) + pk·Δ0 + qk·Δ5 for k = 4, 3, 2.
        Pack p4, q4, p3, q3, p2, q2;
        Pack j20, j23, j34, j45, j69, j78, j87, j96; // entries back substitution and the folds read
    };

    static void condense(const Pack& j02, const Pack& j20, const Pack& j22, const Pack& j23, const Pack& j32,
                         const Pack& j33, const Pack& j34, const Pack& j43, const Pack& j44, const Pack& j45,
                         const Pack& j54, const Pack& j69, const Pack& j96, const Pack& j99, const Pack& j78,
                         const Pack& j87, const Pack& j88, Condensation& k)
    {
        const Pack one = Pack::broadcast(T(1));
        k.r99 = one / j99;
        k.fold69 = j69 * j96 * k.r99;
        k.r88 = one / j88;
        k.fold78 = j78 * j87 * k.r88;

        // Row 2: j20·Δ0 + j22·Δ2 + j23·Δ3 = f2.
        k.r22 = one / j22;
        k.m02 = j02 * k.r22;
        k.m32 = j32 * k.r22;
        const Pack j03 = -(k.m02 * j23);
        k.j30 = -(k.m32 * j20);
        // Row 3: j30·Δ0 + j33'·Δ3 + j34·Δ4 = f3'.
        k.r33 = one / (j33 - k.m32 * j23);
        k.m03 = j03 * k.r33;
        k.m43 = j43 * k.r33;
        const Pack j04 = -(k.m03 * j34);
        k.j40 = -(k.m43 * k.j30);
        // Row 4: j40·Δ0 + j44'·Δ4 + j45·Δ5 = f4'.
        k.r44 = one / (j44 - k.m43 * j34);
        k.m04 = j04 * k.r44;
        k.m54 = j54 * k.r44;
        k.j05 = -(k.m04 * j45);
        k.j50 = -(k.m54 * k.j40);
        k.j0550 = k.j05 * k.j50;
        k.c00 = k.m02 * j20 + k.m03 * k.j30 + k.m04 * k.j40;
        k.c55 = k.m54 * j45;
        k.p4 = -(k.j40 * k.r44);
        k.q4 = -(j45 * k.r44);
        k.p3 = -((k.j30 + j34 * k.p4) * k.r33);
        k.q3 = -(j34 * k.q4 * k.r33);
        k.p2 = -((j20 + j23 * k.p3) * k.r22);
        k.q2 = -(j23 * k.q3 * k.r22);

        k.j20 = j20;
        k.j23 = j23;
        k.j34 = j34;
        k.j45 = j45;
        k.j69 = j69;
        k.j78 = j78;
        k.j87 = j87;
        k.j96 = j96;
    }

    /** What the elimination of one iteration leaves besides the step: the reduced pivots'
        reciprocals and the entries the residuals are carried with. With them, substitute() solves
        the same Jacobian for other residuals (a chord step) without dividing. */
    struct Factors
    {
        Pack j67, j57, r77, j56, r66, r55, j00, j01, j10, j11, rd, j65, j75, j76;
        // Back substitution of stage B's nodes and nodes 8 and 9 straight from Δ5:
        // Δ6 = a6 − b6·Δ5, Δ7 = a7 − b7·Δ5, Δ8 = a8 + b8·Δ5, Δ9 = a9 + b9·Δ5.
        Pack b6, b7, b8, b9;
    };

    // The elimination of solve() on a system whose entries of the linear rows are those k was
    // condensed from; only the varying entries (rows 0, 1, 5, 6, 7) and the residuals are read.
    // The factors of the varying rows are kept in q.
    static void eliminate(const Condensation& k, System& sys, Pack (&d)[numNodes], Factors& q)
    {
        const Pack one = Pack::broadcast(T(1));

        sys.j66 = sys.j66 - k.fold69;
        sys.j77 = sys.j77 - k.fold78;
        const Pack j00 = sys.j00 - k.c00;
        const Pack j55 = sys.j55 - k.c55;

        // Rows 7, 6, 5 and 0 fold one into the next; each fold's pivot is a ratio of the
        // leading minors of the remaining rows (p66 = j77·j66' − j67·j76 and so on), so the
        // four reciprocals are formed from products and divided side by side instead of one
        // after the other:
        //   1/j77,  1/j66' = j77/p66,  1/j55' = j77·p66/p55,  1/det = p55/(p00·j11 − j01·j10·p55).
        const Pack a7 = sys.j77;
        const Pack p66 = sys.j66 * a7 - sys.j67 * sys.j76;
        const Pack q65 = sys.j65 * a7 - sys.j67 * sys.j75;
        const Pack q56 = sys.j56 * a7 - sys.j57 * sys.j76;
        const Pack q55 = j55 * a7 - sys.j57 * sys.j75;
        const Pack p55 = q55 * p66 - q56 * q65;
        const Pack a7p66 = a7 * p66;
        const Pack p00 = j00 * p55 - k.j0550 * a7p66;
        const Pack det = p00 * sys.j11 - sys.j01 * sys.j10 * p55;

        q.r77 = one / a7;    // row 7: j75·Δ5 + j76·Δ6 + j77·Δ7 = f7
        q.r66 = a7 / p66;    // row 6: j65·Δ5 + j66·Δ6 = f6
        q.r55 = a7p66 / p55; // row 5: j50·Δ0 + j55·Δ5 = f5
        q.rd = p55 / det;    // rows 0 and 1 in Δ0 and Δ1
        q.j65 = sys.j65 - sys.j67 * sys.j75 * q.r77;
        q.j56 = sys.j56 - sys.j57 * sys.j76 * q.r77;
        q.j00 = j00 - k.j0550 * q.r55;

        q.j67 = sys.j67;
        q.j57 = sys.j57;
        q.j01 = sys.j01;
        q.j10 = sys.j10;
        q.j11 = sys.j11;
        q.j75 = sys.j75;
        q.j76 = sys.j76;
        q.b6 = q.j65 * q.r66;
        q.b7 = (q.j75 - q.j76 * q.b6) * q.r77;
        q.b8 = k.j87 * q.b7 * k.r88;
        q.b9 = k.j96 * q.b6 * k.r99;
        substitute(k, q, sys.f, d);
    }

    static void eliminate(const Condensation& k, System& sys, Pack (&d)[numNodes])
    {
        Factors q;
        eliminate(k, sys, d, q);
    }

    // Forward elimination of the residuals f (used up) and back substitution with the factors of
    // an elimination: the same operations in the same order as solve() on that elimination's
    // Jacobian.
    static void substitute(const Condensation& k, const Factors& q, Pack* f, Pack (&d)[numNodes])
    {
        f[6] = f[6] - k.j69 * f[9] * k.r99;
        f[7] = f[7] - k.j78 * f[8] * k.r88;

        f[0] = f[0] - k.m02 * f[2];
        f[3] = f[3] - k.m32 * f[2];
        f[0] = f[0] - k.m03 * f[3];
        f[4] = f[4] - k.m43 * f[3];
        f[0] = f[0] - k.m04 * f[4];
        f[5] = f[5] - k.m54 * f[4];

        f[6] = f[6] - q.j67 * f[7] * q.r77;
        f[5] = f[5] - q.j57 * f[7] * q.r77;
        f[5] = f[5] - q.j56 * f[6] * q.r66;
        f[0] = f[0] - k.j05 * f[5] * q.r55;

        d[0] = (f[0] * q.j11 - q.j01 * f[1]) * q.rd;
        d[1] = (q.j00 * f[1] - q.j10 * f[0]) * q.rd;

        // Every other component is Δ0 and Δ5 put into a form the residuals give while the
        // reciprocals are formed, so that each waits for Δ5 by one product and one sum instead
        // of following the chain of the nodes behind it.
        const Pack a6 = f[6] * q.r66;
        const Pack a7 = (f[7] - q.j76 * a6) * q.r77;
        const Pack a8 = (f[8] - k.j87 * a7) * k.r88;
        const Pack a9 = (f[9] - k.j96 * a6) * k.r99;
        const Pack a4 = f[4] * k.r44;
        const Pack a3 = (f[3] - k.j34 * a4) * k.r33;
        const Pack a2 = (f[2] - k.j23 * a3) * k.r22;

        d[5] = (f[5] - k.j50 * d[0]) * q.r55;
        d[6] = a6 - q.b6 * d[5];
        d[7] = a7 - q.b7 * d[5];
        d[4] = (a4 + k.p4 * d[0]) + k.q4 * d[5];
        d[3] = (a3 + k.p3 * d[0]) + k.q3 * d[5];
        d[2] = (a2 + k.p2 * d[0]) + k.q2 * d[5];
        d[8] = a8 + q.b8 * d[5];
        d[9] = a9 + q.b9 * d[5];
    }

    /** Everything of a sample that depends only on the components and the rate: conductances,
        supplies, companion conductances 2·C·fs, the Jacobian entries that do not depend on the
        iterate (n00, n55, n66: j00, j55 and j66 before their tube terms) and the constant parts of
        the elimination. Each value is computed with the same operations as in solve(). */
    struct LinearTerms
    {
        Pack supplyA, supplyB;
        Pack gPlateA, gCathodeA, g02, g2, g23, g34, g4, gAux, g45, g5, gPlateB, gCathodeB, g8, g9;
        Pack g[numCapacitorRoles];
        Pack n00, j02, j20, j22, j23, j32, j33, j34, j43, j44, j45, j54, n55, y56, n66, j69, j78, j87, j88, j96, j99;
        Pack n11, n77;           // j11 and j77 before their tube terms
        Pack n0g, n4g, n6g, n7g; // the branches from nodes 0, 4, 6 and 7 to ground and to the sources
        Pack supplyCurrentA;     // gPlateA·supplyA
        Pack supplyCurrentB;     // gPlateB·supplyB
        Pack auxiliaryInputG;    // what the auxiliary input drives node 4 with: its capacitor and resistor
        Condensation condensed;  // the folds of the linear nodes
    };

    struct SampleTerms
    {
        Pack in, ax;
        Pack k[numCapacitorRoles]; // history terms: i = g·(V_a − V_b) − k
        // What the branches to ground and to the sources of nodes 0, 1, 4 and 6 carry at 0 V.
        Pack b0, b1, b4, b6;
    };

    const Pack* previousNodes() const
    {
        return nodeHistory[previousSlot];
    }
    const Pack* earlierNodes() const
    {
        return nodeHistory[previousSlot == 0 ? historySlots - 1 : previousSlot - 1];
    }
    const Pack* earliestNodes() const
    {
        return nodeHistory[previousSlot == historySlots - 1 ? 0 : previousSlot + 1];
    }

    template <int Index>
    Pack element() const
    {
        if constexpr (Index >= 0)
            return components[Index];
        else
            return Pack::zero();
    }

    /** The laws to call directly this sample; all null unless the stages still hold the laws the
        core was built with and those are the shipped ones. */
    KnownLaws currentLaws() const
    {
        const bool known = knownLaws.plateA != nullptr && knownLaws.gridA != nullptr && knownLaws.plateB != nullptr
                           && knownLaws.gridB != nullptr && stageA->plateModel == knownLaws.plateA
                           && stageA->gridModel == knownLaws.gridA && stageB->plateModel == knownLaws.plateB
                           && stageB->gridModel == knownLaws.gridB;
        return known ? knownLaws : KnownLaws{};
    }

    /** Where the plate laws' knee factor 1/(p2 + w) has its pole (w = −p2, w the plate-to-cathode
        voltage) for stage A and stage B of every lane. The four-lane plate laws keep their
        parameters in the record of the plate law with the knee factor (the only such law), so the
        pole is read from there, again whenever a stage is pointed at another law. */
    struct KneePoles
    {
        Pack a, b;
    };

    const KneePoles& currentKneePoles()
    {
        if (stageA->plateModel != kneePoleLawA || stageB->plateModel != kneePoleLawB)
        {
            kneePoleLawA = stageA->plateModel;
            kneePoleLawB = stageB->plateModel;
            for (int lane = 0; lane < numLanes; ++lane)
            {
                kneePoles.a.set(lane, -static_cast<const TavrelTriodePlateCurrentModelV2Parameters*>(
                                           kneePoleLawA->getParameters(lane))
                                           ->p2);
                kneePoles.b.set(lane, -static_cast<const TavrelTriodePlateCurrentModelV2Parameters*>(
                                           kneePoleLawB->getParameters(lane))
                                           ->p2);
            }
        }
        return kneePoles;
    }

    // Beyond the knee pole (the plate more than p2 below its cathode) the plate law conducts
    // again, as if the plate were positive: a second, unphysical solution of the sample, which a
    // steep edge's extrapolated start or a long Newton step can fall into and then stay on for
    // many samples (a plate at minus several volts). An iterate that would cross the pole goes
    // only halfway from where it was to the pole instead, so every iterate stays on the physical
    // side; an iterate that does not reach the pole is left exactly as it is. fromA and fromB are
    // the plate-to-cathode voltages of stage A and B the iterate came from. The common path only
    // tests whether any lane has crossed.
    template <std::size_t Native>
    static bool crossedTheKnee(const KneePoles& poles, const Pack (&v)[numNodes])
    {
        return anyLane<Native>(lessEqual<Native>(v[0] - v[1], poles.a) | lessEqual<Native>(v[6] - v[7], poles.b));
    }

    template <std::size_t Native>
    static void keepPlatesRightOfTheKnee(const KneePoles& poles, const Pack& fromA, const Pack& fromB,
                                         Pack (&v)[numNodes])
    {
        const T half = T(0.5);
        v[0] = select(lessEqual<Native>(v[0] - v[1], poles.a), v[1] + half * (fromA + poles.a), v[0]);
        v[6] = select(lessEqual<Native>(v[6] - v[7], poles.b), v[7] + half * (fromB + poles.b), v[6]);
    }

#if TAVREL_PARVEX_WIDE_KERNEL
    template <typename Observer>
    TAVREL_PARVEX_WIDE_FUNCTION void processWide(double x, Observer& observer)
    {
        processSample<32>(x, observer);
    }
#endif

    // A pack the owner has just written. Baseline code writes a pack as two 16-byte halves, and a
    // 32-byte load of them cannot take its value from the stores still in flight: it waits until
    // they are written out. Read as two halves joined in registers, each load is served by its
    // own store.
    template <std::size_t Native>
    static Pack loadWrittenPack(const Pack& p)
    {
        if constexpr (Native >= 32)
        {
            using Half = typename PackedDetail::Chunk<T, 16>::type;
            Pack r;
            PackedDetail::joinHalves(r.v, PackedDetail::loadChunk<Half>(p.v, 0), PackedDetail::loadChunk<Half>(p.v, 1));
            return r;
        }
        else
            return p;
    }

    // One sample; comparisons work on Native bytes at a time (the widest vector the calling
    // build may use).
    template <std::size_t Native, typename Observer>
    void processSample(double x, Observer& observer)
    {
        // Lane 0 goes in in registers (a single-lane store read back at once as a whole pack
        // would wait for the store to be written out).
        Pack in = loadWrittenPack<Native>(inputs);
        in.set(0, x);
        inputs = in;
        workingInput = in;
        if constexpr (hasAuxiliaryInput)
            this->workingAuxiliaryInput = loadWrittenPack<Native>(this->auxiliaryInputs);

        if (!linearTermsValid)
        {
            computeLinearTerms(linearTerms);
            linearTermsValid = true;
        }
        const LinearTerms& c = linearTerms;
        const KnownLaws laws = currentLaws();

        SampleTerms terms;
        prepareSample(c, terms);

        // The iterate lives in nodeVoltages, which holds the solution once the sample is done.
        Pack(&v)[numNodes] = nodeVoltages;
        const Pack* previous = previousNodes();
        const Pack* earlier = earlierNodes();
        const KneePoles& poles = currentKneePoles();
        System system;

        // Almost every sample is solved in one pass that checks the knee only at its end. A pass
        // that ends beyond the knee is solved again from the start, with the start and every
        // iterate kept on the physical side.
        bool converged = false;
        int count = iterateSample<Native, false>(c, laws, terms, poles, previous, earlier, system, converged, observer);
        if (crossedTheKnee<Native>(poles, v))
            count += iterateSample<Native, true>(c, laws, terms, poles, previous, earlier, system, converged, observer);

        finishSample<Native>(c, terms, v, converged);
        lastIterationCount = count;
    }

    // One pass of the iteration schedule from the extrapolated start; the iterate and then the
    // solution are in nodeVoltages. Returns the iterations it took; converged tells whether its
    // last step was within the tolerance. Guarded: every iterate is kept on the physical side of
    // the plate laws' knee.
    template <std::size_t Native, bool Guarded, typename Observer>
    int iterateSample(const LinearTerms& c, const KnownLaws& laws, const SampleTerms& terms, const KneePoles& poles,
                      const Pack* previous, const Pack* earlier, System& system, bool& converged, Observer& observer)
    {
        Pack(&v)[numNodes] = nodeVoltages;
        if (predictorOrder >= 2)
        {
            const Pack* earliest = earliestNodes();
            TAVREL_PARVEX_UNROLL
            for (int k = 0; k < numNodes; ++k)
                v[k] = T(3) * (previous[k] - earlier[k]) + earliest[k];
        }
        else
        {
            TAVREL_PARVEX_UNROLL
            for (int k = 0; k < numNodes; ++k)
                v[k] = T(2) * previous[k] - earlier[k];
        }
        if constexpr (Guarded)
        {
            if (crossedTheKnee<Native>(poles, v))
                keepPlatesRightOfTheKnee<Native>(poles, previous[0] - previous[1], previous[6] - previous[7], v);
        }

        const Pack tol = Pack::broadcast(static_cast<T>(tolerance));
        Pack s = Pack::broadcast(T(1));
        int i = 0;
        int limit = iterationLimit;
        int attempt = 0;
        int count = 0;
        Pack step[numNodes];
        Pack jacobianIterate[numNodes];
        Factors factors;
        bool chordNext = false;
        const bool chordSteps = chordStepBound > 0.0;
        const Pack chordBound = Pack::broadcast(static_cast<T>(chordStepBound));

        for (;;)
        {
            if (i > limit)
            {
                s = s * restartStepFactor;
                TAVREL_PARVEX_UNROLL
                for (int k = 0; k < numNodes; ++k)
                    v[k] = previous[k];
                limit = 2 * limit;
                i = 0;
                ++attempt;
                chordNext = false;
            }

            // The second iteration of the first attempt, after a small first step, reuses that
            // step's Jacobian (a chord step): near the solution the Jacobian hardly changes, and
            // the reuse saves the derivatives and the divisions of the elimination. Every other
            // step is a full Newton step.
            const bool chord = chordNext;
            if (chord)
            {
                formVaryingSystem<Native, false>(c, laws, terms, v, system);
                substitute(c.condensed, factors, system.f, step);
            }
            else
            {
                formVaryingSystem<Native>(c, laws, terms, v, system);
                eliminate(c.condensed, system, step, factors);
                TAVREL_PARVEX_UNROLL
                for (int k = 0; k < numNodes; ++k)
                    jacobianIterate[k] = v[k];
            }
            observer(Iteration{attempt, i, limit, s, v, step, jacobianIterate});

            // The first attempt's scale is 1, and 1·x is x: its updates leave the product out.
            if (attempt == 0)
            {
                TAVREL_PARVEX_UNROLL
                for (int k = 0; k < numNodes; ++k)
                    v[k] = v[k] - step[k];
            }
            else
            {
                TAVREL_PARVEX_UNROLL
                for (int k = 0; k < numNodes; ++k)
                    v[k] = v[k] - s * step[k];
            }
            if constexpr (Guarded)
            {
                if (crossedTheKnee<Native>(poles, v))
                {
                    // The iterate before this update, rebuilt from the step.
                    const Pack fromA = (v[0] + s * step[0]) - (v[1] + s * step[1]);
                    const Pack fromB = (v[6] + s * step[6]) - (v[7] + s * step[7]);
                    keepPlatesRightOfTheKnee<Native>(poles, fromA, fromB, v);
                }
            }

            auto within = lessEqual<Native>(magnitude(step[0]), tol);
            TAVREL_PARVEX_UNROLL
            for (int k = 1; k < numNodes; ++k)
                within = within & lessEqual<Native>(magnitude(step[k]), tol);
            converged = allLanes<Native>(within);
            // Whether the next step may be a chord step matters only after an unconverged first
            // step of the first attempt.
            chordNext = false;
            if (chordSteps && attempt == 0 && i == 0 && !converged)
            {
                auto small = lessEqual<Native>(magnitude(step[0]), chordBound);
                TAVREL_PARVEX_UNROLL
                for (int k = 1; k < numNodes; ++k)
                    small = small & lessEqual<Native>(magnitude(step[k]), chordBound);
                chordNext = allLanes<Native>(small);
            }

            ++count;
            if (limit > 999)
                break;
            ++i;
            if (converged)
                break;
            if (!isFinite<Native>(step))
                i = limit + 1; // the rest of this attempt could not change anything
        }
        return count;
    }

    // |a| by clearing the sign bits: for the bounds on the step it compares as abs() does (−0 and
    // +0 alike, NaN never within a bound), in one operation.
    static Pack magnitude(const Pack& a)
    {
        using Bits = typename Pack::MaskVector;
        Pack r;
        r.v = (typename Pack::Vector)((Bits)a.v & static_cast<typename Pack::MaskElementType>(0x7fffffffffffffffLL));
        return r;
    }

    template <std::size_t Native>
    static bool isFinite(const Pack (&values)[numNodes])
    {
        // x·0 is 0 for every finite x and NaN for an infinite or NaN one.
        Pack z = values[0] * T(0);
        TAVREL_PARVEX_UNROLL
        for (int k = 1; k < numNodes; ++k)
            z = z + values[k] * T(0);
        return allLanes<Native>(lessEqual<Native>(z, Pack::zero()));
    }

    void clearDynamicState(const Pack& zero)
    {
        TAVREL_PARVEX_UNROLL
        for (int k = 0; k < numNodes; ++k)
            nodeHistory[0][k] = nodeHistory[1][k] = nodeHistory[2][k] = idleState[k];
        previousSlot = 0;
        for (Pack& h : capacitorCurrents)
            h = zero;
        workingInput = previousInput = inputs = zero;
        if constexpr (hasAuxiliaryInput)
            this->workingAuxiliaryInput = this->previousAuxiliaryInput = this->auxiliaryInputs = zero;
    }

    void prepareSample(const LinearTerms& c, SampleTerms& t) const
    {
        t.in = workingInput;
        if constexpr (hasAuxiliaryInput)
            t.ax = this->workingAuxiliaryInput;
        else
            t.ax = Pack::zero();
        fillHistoryTerms(c, t);
    }

    // Conductances, supplies, companion conductances and the constant Jacobian terms.
    void computeLinearTerms(LinearTerms& c) const
    {
        c.supplyA = element<Circuit::supplyA>();
        c.supplyB = element<Circuit::supplyB>();
        c.gPlateA = element<Circuit::plateResistorA>();
        c.gCathodeA = element<Circuit::cathodeResistorA>();
        c.g02 = element<Circuit::couplingResistor>();
        c.g2 = element<Circuit::node2Resistor>();
        c.g23 = element<Circuit::node23Resistor>();
        c.g34 = element<Circuit::node34Resistor>();
        c.g4 = element<Circuit::node4Resistor>();
        c.gAux = element<Circuit::auxiliaryResistor>();
        c.g45 = element<Circuit::node45Resistor>();
        c.g5 = element<Circuit::node5Resistor>();
        c.gPlateB = element<Circuit::plateResistorB>();
        c.gCathodeB = element<Circuit::cathodeResistorB>();
        c.g8 = element<Circuit::node8Resistor>();
        c.g9 = element<Circuit::node9Resistor>();

        const T twiceRate = T(2) * static_cast<T>(sampleRate);
        for (int role = 0; role < numCapacitorRoles; ++role)
            c.g[role] = capacitorIndex[role] >= 0 ? components[capacitorIndex[role]] * twiceRate : Pack::zero();

        // Branch admittances between nodes: a resistor and a companion conductance in parallel.
        const Pack y02 = c.g02 + c.g[coupling];
        const Pack y23 = c.g23 + c.g[node2To3];
        const Pack y34 = c.g34 + c.g[node3To4];
        const Pack y56 = c.g[gridPlateB];
        const Pack y69 = c.g[output];
        const Pack y78 = c.g[cathodeB];

        c.n00 = -(c.g[gridPlateA] + c.g[plateA] + c.gPlateA + y02);
        c.j02 = y02;
        c.j20 = y02;
        c.j22 = -(y02 + c.g2 + y23);
        c.j23 = y23;
        c.j32 = y23;
        c.j33 = -(y23 + y34);
        c.j34 = y34;
        c.j43 = y34;
        c.j44 = -(y34 + c.g[auxiliary] + c.gAux + c.g4 + c.g45);
        c.j45 = c.g45;
        c.j54 = c.g45;
        c.n55 = -(c.g45 + c.g5 + y56);
        c.y56 = y56;
        c.n66 = -(c.g[plateB] + c.gPlateB + y56 + y69);
        c.j69 = y69;
        c.j78 = y78;
        c.j87 = y78;
        c.j88 = -(y78 + c.g8);
        c.j96 = y69;
        c.j99 = -(y69 + c.g9);
        c.n11 = -(c.gCathodeA + c.g[cathodeA]);
        c.n77 = -(c.gCathodeB + c.g[cathodeB]);
        c.n0g = -(c.g[gridPlateA] + c.g[plateA] + c.gPlateA);
        c.n4g = -(c.g[auxiliary] + c.gAux + c.g4);
        c.n6g = -(c.g[plateB] + c.gPlateB);
        c.n7g = -c.gCathodeB;
        c.supplyCurrentA = c.gPlateA * c.supplyA;
        c.supplyCurrentB = c.gPlateB * c.supplyB;
        c.auxiliaryInputG = c.g[auxiliary] + c.gAux;

        condense(c.j02, c.j20, c.j22, c.j23, c.j32, c.j33, c.j34, c.j43, c.j44, c.j45, c.j54, c.j69, c.j96, c.j99,
                 c.j78, c.j87, c.j88, c.condensed);
    }

    // The companion history terms of the sample from the stored state.
    void fillHistoryTerms(const LinearTerms& c, SampleTerms& t) const
    {
        Pack previousAux = Pack::zero();
        if constexpr (hasAuxiliaryInput)
            previousAux = this->previousAuxiliaryInput;

        const Pack* p = previousNodes();
        const Pack zero = Pack::zero();
        // Previous voltage difference across every capacitor, in its orientation a → b.
        const Pack previousAcross[numCapacitorRoles] = {
            previousInput - p[0], zero - p[0], p[0] - p[2], p[1],        p[2] - p[3], p[3] - p[4],
            previousAux - p[4],   p[5] - p[6], zero - p[6], p[6] - p[9], p[7] - p[8]};

        int slot = 0;
        TAVREL_PARVEX_UNROLL
        for (int role = 0; role < numCapacitorRoles; ++role)
        {
            if (capacitorIndex[role] >= 0)
            {
                t.k[role] = c.g[role] * previousAcross[role] + capacitorCurrents[slot];
                ++slot;
            }
            else
                t.k[role] = zero;
        }

        // The residuals' constant terms: the sources (inputs and supplies through their
        // branches) and the history terms, each into the nodes its capacitor joins.
        const Pack* k = t.k;
        t.b0 = c.g[gridPlateA] * t.in + c.supplyCurrentA - k[gridPlateA] - k[plateA];
        t.b1 = k[cathodeA];
        if constexpr (hasAuxiliaryInput)
            t.b4 = c.auxiliaryInputG * t.ax - k[auxiliary];
        else
            t.b4 = Pack::zero();
        t.b6 = c.supplyCurrentB - k[plateB];
    }

    // Companion currents at the iterate v, each in its orientation a → b.
    static void companionCurrents(const LinearTerms& c, const SampleTerms& t, const Pack (&v)[numNodes],
                                  Pack (&i)[numCapacitorRoles])
    {
        i[gridPlateA] = c.g[gridPlateA] * (t.in - v[0]) - t.k[gridPlateA];
        i[plateA] = -(c.g[plateA] * v[0]) - t.k[plateA];
        i[coupling] = c.g[coupling] * (v[0] - v[2]) - t.k[coupling];
        i[cathodeA] = c.g[cathodeA] * v[1] - t.k[cathodeA];
        i[node2To3] = c.g[node2To3] * (v[2] - v[3]) - t.k[node2To3];
        i[node3To4] = c.g[node3To4] * (v[3] - v[4]) - t.k[node3To4];
        i[auxiliary] = c.g[auxiliary] * (t.ax - v[4]) - t.k[auxiliary];
        i[gridPlateB] = c.g[gridPlateB] * (v[5] - v[6]) - t.k[gridPlateB];
        i[plateB] = -(c.g[plateB] * v[6]) - t.k[plateB];
        i[output] = c.g[output] * (v[6] - v[9]) - t.k[output];
        i[cathodeB] = c.g[cathodeB] * (v[7] - v[8]) - t.k[cathodeB];
    }

    // Residuals and the Jacobian entries that depend on the iterate v. Triode A is evaluated at
    // (in, V1, V0), triode B at (V5, V7, V6); grid current flows from grid to cathode, plate
    // current from plate to cathode.
    // Without WithJacobian only the residuals are formed (for a chord step).
    template <std::size_t Native, bool WithJacobian = true>
    void formVaryingSystem(const LinearTerms& c, const KnownLaws& laws, const SampleTerms& t, const Pack (&v)[numNodes],
                           System& sys) const
    {
        Pack igA, dIgAg, dIgAk, dIgAp, ipA, dIpAg, dIpAk, dIpAp;
        Pack igB, dIgBg, dIgBk, dIgBp, ipB, dIpBg, dIpBk, dIpBp;
        if (laws.plateA != nullptr)
        {
            laws.gridA->template evaluate<Native>(t.in, v[1], v[0], igA, dIgAg, dIgAk, dIgAp);
            laws.plateA->template evaluate<Native>(t.in, v[1], v[0], ipA, dIpAg, dIpAk, dIpAp);
            laws.gridB->template evaluate<Native>(v[5], v[7], v[6], igB, dIgBg, dIgBk, dIgBp);
            laws.plateB->template evaluate<Native>(v[5], v[7], v[6], ipB, dIpBg, dIpBk, dIpBp);
        }
        else
        {
            stageA->gridModel->calculateGridCurrentAndDerivatives(t.in, v[1], v[0], igA, dIgAg, dIgAk, dIgAp);
            stageA->plateModel->calculatePlateCurrentAndDerivatives(t.in, v[1], v[0], ipA, dIpAg, dIpAk, dIpAp);
            stageB->gridModel->calculateGridCurrentAndDerivatives(v[5], v[7], v[6], igB, dIgBg, dIgBk, dIgBp);
            stageB->plateModel->calculatePlateCurrentAndDerivatives(v[5], v[7], v[6], ipB, dIpBg, dIpBk, dIpBp);
        }

        // Net current into each node. The branches between nodes, each a resistor and a
        // capacitor companion in parallel (admittance j02 = g02 + g_coupling ...), carry
        // y·(V_a − V_b) − k from a to b; the tube currents come last (they take longest to form).
        const Pack* k = t.k;
        const Pack i02 = c.j02 * (v[0] - v[2]) - k[coupling];
        Pack i23 = c.j23 * (v[2] - v[3]);
        if constexpr (capacitorIndex[node2To3] >= 0)
            i23 = i23 - k[node2To3];
        Pack i34 = c.j34 * (v[3] - v[4]);
        if constexpr (capacitorIndex[node3To4] >= 0)
            i34 = i34 - k[node3To4];
        const Pack i45 = c.j45 * (v[4] - v[5]);
        const Pack i56 = c.y56 * (v[5] - v[6]) - k[gridPlateB];
        const Pack i69 = c.j69 * (v[6] - v[9]) - k[output];
        const Pack i78 = c.j78 * (v[7] - v[8]) - k[cathodeB];

        Pack* f = sys.f;
        f[0] = c.n0g * v[0] + t.b0 - i02 - ipA;
        f[1] = c.n11 * v[1] + t.b1 + igA + ipA;
        f[2] = i02 - c.g2 * v[2] - i23;
        f[3] = i23 - i34;
        if constexpr (hasAuxiliaryInput)
            f[4] = c.n4g * v[4] + t.b4 + i34 - i45;
        else
            f[4] = c.n4g * v[4] + i34 - i45;
        if constexpr (Circuit::node5Resistor >= 0)
            f[5] = i45 - c.g5 * v[5] - i56 - igB;
        else
            f[5] = i45 - i56 - igB;
        f[6] = c.n6g * v[6] + t.b6 + i56 - i69 - ipB;
        f[7] = c.n7g * v[7] - i78 + igB + ipB;
        f[8] = i78 - c.g8 * v[8];
        f[9] = i69 - c.g9 * v[9];

        if constexpr (!WithJacobian)
            return;
        sys.j00 = c.n00 - dIpAp;
        sys.j01 = -dIpAk;
        sys.j10 = dIpAp + dIgAp;
        sys.j11 = dIpAk + dIgAk + c.n11;
        sys.j55 = c.n55 - dIgBg;
        sys.j56 = c.y56 - dIgBp;
        sys.j57 = -dIgBk;
        sys.j65 = c.y56 - dIpBg;
        sys.j66 = c.n66 - dIpBp;
        sys.j67 = -dIpBk;
        sys.j75 = dIpBg + dIgBg;
        sys.j76 = dIpBp + dIgBp;
        sys.j77 = dIpBk + dIgBk + c.n77;
    }

    // The whole system at the iterate v: the varying entries and the constant ones.
    void formSystem(const LinearTerms& c, const KnownLaws& laws, const SampleTerms& t, const Pack (&v)[numNodes],
                    System& sys) const
    {
        formVaryingSystem<PackedDetail::nativeBytes>(c, laws, t, v, sys);
        sys.j02 = c.j02;
        sys.j20 = c.j20;
        sys.j22 = c.j22;
        sys.j23 = c.j23;
        sys.j32 = c.j32;
        sys.j33 = c.j33;
        sys.j34 = c.j34;
        sys.j43 = c.j43;
        sys.j44 = c.j44;
        sys.j45 = c.j45;
        sys.j54 = c.j54;
        sys.j69 = c.j69;
        sys.j78 = c.j78;
        sys.j87 = c.j87;
        sys.j88 = c.j88;
        sys.j96 = c.j96;
        sys.j99 = c.j99;
    }

    // solve() on a system of which only the varying entries were formed: the constant entries
    // and the folds of the linear nodes come from c. The same operations in the same order as
    // solve(), so the same step.
    static void solveVarying(const LinearTerms& c, System& sys, Pack (&d)[numNodes])
    {
        eliminate(c.condensed, sys, d);
    }

    // The sample's solution (already in nodeVoltages) becomes the state: capacitor currents at
    // the final iterate, node history (V'' := V', V' := V by swapping the two slots) and previous
    // inputs.
    // A solution whose last step converged is finite: a step within the tolerance is finite, and
    // a non-finite voltage of the iterate it was taken from makes that node's step non-finite
    // (its own residual holds it).
    template <std::size_t Native>
    void finishSample(const LinearTerms& c, const SampleTerms& t, const Pack (&v)[numNodes], bool converged)
    {
        Pack i[numCapacitorRoles];
        companionCurrents(c, t, v, i);
        int slot = 0;
        TAVREL_PARVEX_UNROLL
        for (int role = 0; role < numCapacitorRoles; ++role)
            if (capacitorIndex[role] >= 0)
                capacitorCurrents[slot++] = i[role];

        previousSlot = previousSlot == historySlots - 1 ? 0 : previousSlot + 1;
        TAVREL_PARVEX_UNROLL
        for (int k = 0; k < numNodes; ++k)
            nodeHistory[previousSlot][k] = v[k];
        previousInput = workingInput;
        if constexpr (hasAuxiliaryInput)
            this->previousAuxiliaryInput = this->workingAuxiliaryInput;
        if (!converged && !isFinite<Native>(v))
            nonFiniteState = true;
    }

public:
    static constexpr int numCapacitors = ParvexDetail::countPresent(capacitorIndex);
    static_assert(numCapacitors == Circuit::numCapacitors, "the circuit's capacitor count does not match its table");

private:
    const VectorizedTriodeModel* stageA;
    const VectorizedTriodeModel* stageB;
    float sampleRate;
    Pack components[numComponents];
    Pack idleState[numNodes];
    Pack workingInput;
    Pack previousInput;
    // Solutions of the previous sample (V', slot previousSlot) and of the two before it (V'' in
    // the slot before that one, V''' in the slot before V'', cyclically).
    // The current Newton iterate V is nodeVoltages.
    static constexpr int historySlots = 3;
    Pack nodeHistory[historySlots][numNodes];
    int previousSlot = 0;
    Pack capacitorCurrents[numCapacitors];
    // Derived from components and sampleRate; recomputed before the next sample once stale.
    LinearTerms linearTerms;
    bool linearTermsValid = false;
    KnownLaws knownLaws;
    // The knee poles and the plate laws they were read from.
    KneePoles kneePoles;
    const VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>* kneePoleLawA = nullptr;
    const VectorizedTriodePlateCurrentModel<double, InstructionSet::AVX>* kneePoleLawB = nullptr;
    bool wideInstructions = false;
    int lastIterationCount = 0;
    bool nonFiniteState = false;
};

template <typename T, InstructionSet Set, typename Circuit>
void ParvexDualTriodeCore<T, Set, Circuit>::process(double x)
{
    ParvexDetail::NoIterationObserver observer;
    process(x, observer);
}

} // namespace Tavrel
