#pragma once

// Support for the channel-core tests: an independent DC solver of one lane built from a netlist
// (scalar triode laws, dense Newton with finite-difference Jacobian and pivoting), a dense linear
// solver, the owner's lane forwarding and test signals.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "models/amplifier/gen1/BrevantiLumoOverdriveChannelCircuits.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"

namespace ChannelCoreTest
{

using Pack = Tavrel::PackedType<double, Tavrel::InstructionSet::AVX>;

//==============================================================================================
// Dense linear algebra.

/** Solves a·x = b (n ≤ 10) by Gaussian elimination with partial pivoting in long double. */
inline std::array<double, 10> solveDense(std::array<std::array<double, 10>, 10> a, std::array<double, 10> b, int n = 10)
{
    long double m[10][11];
    for (int r = 0; r < n; ++r)
    {
        for (int c = 0; c < n; ++c)
            m[r][c] = a[r][c];
        m[r][n] = b[r];
    }
    for (int c = 0; c < n; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        for (int k = 0; k <= n; ++k)
            std::swap(m[c][k], m[pivot][k]);
        for (int r = c + 1; r < n; ++r)
        {
            const long double factor = m[r][c] / m[c][c];
            for (int k = c; k <= n; ++k)
                m[r][k] -= factor * m[c][k];
        }
    }
    std::array<double, 10> x{};
    for (int r = n - 1; r >= 0; --r)
    {
        long double sum = m[r][n];
        for (int k = r + 1; k < n; ++k)
            sum -= m[r][k] * x[k];
        x[r] = static_cast<double>(sum / m[r][r]);
    }
    return x;
}

/** The dense Jacobian and residual of one lane of a core's Newton system. */
template <typename System>
void extractLane(const System& system, int lane, std::array<std::array<double, 10>, 10>& j, std::array<double, 10>& f)
{
    for (int r = 0; r < 10; ++r)
    {
        f[r] = system.f[r].get(lane);
        for (int c = 0; c < 10; ++c)
            j[r][c] = system.entry(r, c).get(lane);
    }
}

//==============================================================================================
// Independent DC solution of one lane from its netlist.

enum Terminal
{
    ground = -1,
    input = -2,     // the lane input, 0 V at idle
    auxiliary = -3, // the auxiliary input, 0 V at idle
    supplyA = -4,
    supplyB = -5
};

struct Resistor
{
    int a, b, index;
};

/** Where the resistors of a lane sit and which indices hold the supplies. */
struct Netlist
{
    std::vector<Resistor> resistors;
    int supplyAIndex, supplyBIndex;
};

inline Netlist leadNetlist()
{
    return {{{supplyA, 0, 1},
             {1, ground, 2},
             {0, 2, 7},
             {2, ground, 8},
             {2, 3, 9},
             {3, 4, 10},
             {4, ground, 11},
             {auxiliary, 4, 12},
             {4, 5, 13},
             {supplyB, 6, 18},
             {7, ground, 19},
             {8, ground, 23},
             {9, ground, 25}},
            0,
            17};
}

inline Netlist crunchNetlist()
{
    return {{{supplyA, 0, 1},
             {1, ground, 2},
             {0, 2, 7},
             {2, ground, 8},
             {2, 3, 9},
             {3, 4, 10},
             {4, ground, 11},
             {4, 5, 12},
             {5, ground, 13},
             {supplyB, 6, 16},
             {7, ground, 17},
             {8, ground, 21},
             {9, ground, 23}},
            0,
            15};
}

/** The DC node voltages of a lane with its input at 0 V: capacitors open, resistors above 1e8 Ω
    open, triodes by the scalar laws with the four-lane laws' parameters. Nodes with no DC path at
    all keep the given value of `floating`. Returns false when Newton did not settle. */
template <std::size_t N>
bool solveLaneDc(const Netlist& net, const double (&values)[N], const Tavrel::DualTriodeLaneVoltages& floating,
                 std::array<double, 10>& v)
{
    using namespace Tavrel;
    const TavrelTriodePlateCurrentModelV2 plate(BrevantiLumoOverdriveTriodeModels::quadTavrelModelsHiGain[0]);
    const QuadraticToLinearTriodeGridCurrentModel grid(
        BrevantiLumoOverdriveTriodeModels::quadQuadraticToLinearModels[0]);
    const double ea = values[net.supplyAIndex], eb = values[net.supplyBIndex];

    bool connected[10] = {};
    for (int terminal : {0, 1, 5, 6, 7}) // plate and cathode of both triodes, grid of B
        connected[terminal] = true;
    for (const Resistor& r : net.resistors)
    {
        if (values[r.index] > 1e8)
            continue;
        if (r.a >= 0)
            connected[r.a] = true;
        if (r.b >= 0)
            connected[r.b] = true;
    }

    auto voltage = [&](const std::array<double, 10>& x, int t) {
        switch (t)
        {
            case ground:
            case input:
            case auxiliary:
                return 0.0;
            case supplyA:
                return ea;
            case supplyB:
                return eb;
            default:
                return x[t];
        }
    };

    auto residual = [&](const std::array<double, 10>& x, std::array<double, 10>& f) {
        f.fill(0.0);
        for (const Resistor& r : net.resistors)
        {
            if (values[r.index] > 1e8)
                continue;
            const double i = (voltage(x, r.a) - voltage(x, r.b)) / values[r.index]; // a → b
            if (r.a >= 0)
                f[r.a] -= i;
            if (r.b >= 0)
                f[r.b] += i;
        }
        // Stage A: grid at the input, cathode 1, plate 0. Stage B: grid 5, cathode 7, plate 6.
        const double ipA = plate.calculatePlateCurrent(0.0, x[1], x[0]);
        const double igA = grid.calculateGridCurrent(0.0, x[1], x[0]);
        f[0] -= ipA;
        f[1] += ipA + igA;
        const double ipB = plate.calculatePlateCurrent(x[5], x[7], x[6]);
        const double igB = grid.calculateGridCurrent(x[5], x[7], x[6]);
        f[5] -= igB;
        f[6] -= ipB;
        f[7] += ipB + igB;
        for (int k = 0; k < 10; ++k)
            if (!connected[k])
                f[k] = floating[k] - x[k];
    };

    // A plain starting point: plates at half their supply, cathodes at 1 V, the rest at 0 V.
    v.fill(0.0);
    v[0] = 0.5 * ea;
    v[1] = 1.0;
    v[6] = 0.5 * eb;
    v[7] = 1.0;
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        std::array<double, 10> f, fp, fm;
        residual(v, f);
        std::array<std::array<double, 10>, 10> j{};
        for (int c = 0; c < 10; ++c)
        {
            const double h = 1e-7 * std::max(1.0, std::fabs(v[c]));
            std::array<double, 10> xp = v, xm = v;
            xp[c] += h;
            xm[c] -= h;
            residual(xp, fp);
            residual(xm, fm);
            for (int r = 0; r < 10; ++r)
                j[r][c] = (fp[r] - fm[r]) / (2.0 * h);
        }
        const std::array<double, 10> d = solveDense(j, f);
        double largest = 0.0;
        for (double dk : d)
            largest = std::max(largest, std::fabs(dk));
        const double scale = largest > 20.0 ? 20.0 / largest : 1.0; // damped far from the solution
        for (int k = 0; k < 10; ++k)
            v[k] -= scale * d[k];
        if (largest < 1e-13)
            return true;
    }
    // Converged to rounding noise when the last steps could not go below 1e-13.
    std::array<double, 10> f;
    residual(v, f);
    double worst = 0.0;
    for (double fk : f)
        worst = std::max(worst, std::fabs(fk));
    return worst < 1e-15;
}

//==============================================================================================
// The owner's pipelining: lane k's chosen node becomes lane k+1's input for the next sample.

template <typename Core>
void forwardLanes(Core& core, int lastLane)
{
    for (int k = 0; k < lastLane; ++k)
        core.inputs.set(k + 1, core.nodeVoltages[core.outputNodes[k]].get(k));
}

/** A plucked-string test signal: decaying harmonic notes between 82 and 330 Hz, peak about
    `peak` volts, a new note every `noteSeconds`. Deterministic. */
inline std::vector<double> pluckedGuitar(double rate, double seconds, double peak, double noteSeconds = 0.25)
{
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 164.81, 123.47};
    const int total = static_cast<int>(seconds * rate);
    std::vector<double> out(static_cast<std::size_t>(total), 0.0);
    const int noteLength = static_cast<int>(noteSeconds * rate);
    const double pi = 3.14159265358979323846;
    for (int start = 0, note = 0; start < total; start += noteLength, ++note)
    {
        const double f0 = notes[note % 8];
        for (int n = start; n < std::min(total, start + noteLength); ++n)
        {
            const double t = (n - start) / rate;
            double x = 0.0;
            for (int h = 1; h <= 6; ++h)
                x += std::exp(-t * (3.0 + 2.0 * h)) * std::sin(2.0 * pi * f0 * h * t) / h;
            out[static_cast<std::size_t>(n)] = x;
        }
    }
    double largest = 0.0;
    for (double x : out)
        largest = std::max(largest, std::fabs(x));
    for (double& x : out)
        x *= peak / largest;
    return out;
}

inline bool allFinite(const Pack (&v)[10], int lane)
{
    for (const Pack& p : v)
        if (!std::isfinite(p.get(lane)))
            return false;
    return true;
}

//==============================================================================================
// Checks shared by both channel cores.

/** Every iterate the observer is shown is re-formed with computeStep() (computeChordStep() for a
    chord step, at the iterate its Jacobian came from): the step must be the same bit for bit, and each lane's step must agree with a dense pivoted solve of the same system.
    Returns the number of systems compared. */
template <typename Core>
int compareStepsWithDenseSolve(Core& core, int lastLane, const std::vector<double>& signal, int every, double tolerance,
                               double& worst)
{
    int compared = 0;
    worst = 0.0;
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        forwardLanes(core, lastLane);
        if (n % static_cast<std::size_t>(every) != 0)
        {
            core.process(signal[n]);
            continue;
        }
        core.process(signal[n], [&](const typename Core::Iteration& it) {
            typename Core::System system;
            Pack step[10];
            bool chord = false;
            for (int k = 0; k < 10; ++k)
                for (int lane = 0; lane < 4; ++lane)
                    chord = chord || it.jacobianIterate[k].get(lane) != it.iterate[k].get(lane);
            if (chord)
                core.computeChordStep(it.jacobianIterate, it.iterate, system, step);
            else
                core.computeStep(it.iterate, system, step);
            for (int lane = 0; lane < 4; ++lane)
            {
                std::array<std::array<double, 10>, 10> j;
                std::array<double, 10> f;
                extractLane(system, lane, j, f);
                const std::array<double, 10> dense = solveDense(j, f);
                for (int k = 0; k < 10; ++k)
                {
                    EXPECT_EQ(step[k].get(lane), it.step[k].get(lane)) << "computeStep differs, node " << k;
                    const double error = std::fabs(dense[k] - it.step[k].get(lane));
                    worst = std::max(worst, error);
                    EXPECT_LE(error, tolerance) << "sample " << n << " lane " << lane << " node " << k;
                }
            }
            ++compared;
        });
    }
    return compared;
}

/** The Jacobian entries of the core's system against central differences of its residuals, at
    the given iterate (all lanes); entries outside the pattern must vanish. */
template <typename Core>
void expectJacobianMatchesResiduals(const Core& core, const Pack (&iterate)[10])
{
    typename Core::System system;
    Pack step[10];
    core.computeStep(iterate, system, step);
    for (int c = 0; c < 10; ++c)
    {
        Pack up[10], down[10];
        double h[4];
        for (int k = 0; k < 10; ++k)
            up[k] = down[k] = iterate[k];
        for (int lane = 0; lane < 4; ++lane)
        {
            h[lane] = 1e-5 * std::max(1.0, std::fabs(iterate[c].get(lane)));
            up[c].set(lane, iterate[c].get(lane) + h[lane]);
            down[c].set(lane, iterate[c].get(lane) - h[lane]);
        }
        typename Core::System sUp, sDown;
        core.computeStep(up, sUp, step);
        core.computeStep(down, sDown, step);
        for (int r = 0; r < 10; ++r)
            for (int lane = 0; lane < 4; ++lane)
            {
                double rowScale = 0.0;
                for (int k = 0; k < 10; ++k)
                    rowScale = std::max(rowScale, std::fabs(system.entry(r, k).get(lane)));
                const double numeric = (sUp.f[r].get(lane) - sDown.f[r].get(lane)) / (2.0 * h[lane]);
                const double analytic = system.entry(r, c).get(lane);
                EXPECT_NEAR(analytic, numeric, 1e-6 * rowScale + 1e-10)
                    << "d F" << r << " / d V" << c << " lane " << lane;
                if (!Core::System::isInPattern(r, c))
                {
                    EXPECT_EQ(analytic, 0.0);
                }
            }
    }
}

/** Silence from the idle state: every sample converges in one iteration and every lane stays at
    its idle voltages. */
template <typename Core>
void expectSilenceHoldsIdle(Core& core, int lastLane, const Tavrel::DualTriodeLaneVoltages* const (&idle)[4],
                            int samples)
{
    core.resetState();
    int slowest = 0;
    for (int n = 0; n < samples; ++n)
    {
        forwardLanes(core, lastLane);
        core.process(0.0);
        slowest = std::max(slowest, core.getLastIterationCount());
    }
    EXPECT_EQ(slowest, 1);
    for (int lane = 0; lane < 4; ++lane)
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(core.nodeVoltages[k].get(lane), (*idle[lane])[k], 1e-8) << "lane " << lane << " node " << k;
}

/** A non-finite input sample: flagged, lane 0 holds it, later samples cost at most one iteration
    per attempt, and resetState() brings every lane back to idle and one iteration per sample. */
template <typename Core>
void expectNonFiniteInputIsContained(Core& core, int lastLane, double bad, const std::vector<double>& signal)
{
    core.resetState();
    for (std::size_t n = 0; n < 200; ++n)
    {
        forwardLanes(core, lastLane);
        core.process(signal[n]);
    }
    ASSERT_FALSE(core.hasNonFiniteState());

    forwardLanes(core, lastLane);
    core.process(bad);
    EXPECT_TRUE(core.hasNonFiniteState());
    EXPECT_FALSE(allFinite(core.nodeVoltages, 0));
    EXPECT_LE(core.getLastIterationCount(), 8);

    int slowest = 0;
    for (std::size_t n = 200; n < 1200; ++n)
    {
        forwardLanes(core, lastLane);
        core.process(signal[n]);
        slowest = std::max(slowest, core.getLastIterationCount());
    }
    EXPECT_LE(slowest, 8) << "a poisoned state must not run the whole schedule on every sample";
    EXPECT_TRUE(core.hasNonFiniteState());

    core.resetState();
    EXPECT_FALSE(core.hasNonFiniteState());
    slowest = 0;
    for (int n = 0; n < 1000; ++n)
    {
        forwardLanes(core, lastLane);
        core.process(0.0);
        slowest = std::max(slowest, core.getLastIterationCount());
        EXPECT_FALSE(core.hasNonFiniteState());
    }
    EXPECT_EQ(slowest, 1);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_TRUE(allFinite(core.nodeVoltages, lane));
}

/** Large sine inputs: the solution stays finite and no sample runs out of iterations. */
template <typename Core>
void expectLargeInputsConverge(Core& core, int lastLane, double amplitude, double rate)
{
    core.resetState();
    int slowest = 0;
    for (int n = 0; n < 20000; ++n)
    {
        forwardLanes(core, lastLane);
        core.process(amplitude * std::sin(2.0 * 3.14159265358979323846 * 440.0 * n / rate));
        slowest = std::max(slowest, core.getLastIterationCount());
    }
    EXPECT_FALSE(core.hasNonFiniteState());
    EXPECT_LT(slowest, 1151);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_TRUE(allFinite(core.nodeVoltages, lane));
}

/** With a tolerance no step can meet, one sample runs the whole schedule: attempts of 10, 19, 37,
    73, 145, 289, 577 and 1 iterations with limits 9 to 1152 and step scales 0.72^a, every restart
    from the previous sample's solution, and the last iterate minus its scaled step becomes the
    solution. The next sample, at the normal tolerance, converges as usual. */
template <typename Core>
void expectWholeScheduleWhenNothingConverges(Core& core, int lastLane, double x, double next)
{
    Pack previous[10];
    for (int k = 0; k < 10; ++k)
        previous[k] = core.nodeVoltages[k];

    struct Attempt
    {
        int iterations;
        double scale;
        int limit;
    };
    std::vector<Attempt> attempts;
    Pack lastIterate[10], lastStep[10], lastScale = Pack::zero();
    const float tolerance = core.tolerance;
    core.tolerance = -1.0f;
    forwardLanes(core, lastLane);
    core.process(x, [&](const typename Core::Iteration& it) {
        if (it.indexInAttempt == 0)
        {
            attempts.push_back({0, it.stepScale.get(0), it.limit});
            if (it.attempt > 0) // every restart goes back to the previous sample's solution
            {
                for (int k = 0; k < 10; ++k)
                    for (int lane = 0; lane < 4; ++lane)
                        EXPECT_EQ(it.iterate[k].get(lane), previous[k].get(lane));
            }
        }
        EXPECT_EQ(it.attempt, static_cast<int>(attempts.size()) - 1);
        ++attempts.back().iterations;
        for (int k = 0; k < 10; ++k)
        {
            lastIterate[k] = it.iterate[k];
            lastStep[k] = it.step[k];
        }
        lastScale = it.stepScale;
    });
    core.tolerance = tolerance;

    const int lengths[] = {10, 19, 37, 73, 145, 289, 577, 1};
    const int limits[] = {9, 18, 36, 72, 144, 288, 576, 1152};
    ASSERT_EQ(attempts.size(), 8u);
    double scale = 1.0;
    for (int a = 0; a < 8; ++a)
    {
        EXPECT_EQ(attempts[a].iterations, lengths[a]) << "attempt " << a;
        EXPECT_EQ(attempts[a].limit, limits[a]) << "attempt " << a;
        EXPECT_EQ(attempts[a].scale, scale) << "attempt " << a;
        scale *= 0.72;
    }
    EXPECT_EQ(core.getLastIterationCount(), 1151);
    for (int k = 0; k < 10; ++k)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(core.nodeVoltages[k].get(lane),
                      lastIterate[k].get(lane) - lastScale.get(lane) * lastStep[k].get(lane));
    EXPECT_FALSE(core.hasNonFiniteState());

    forwardLanes(core, lastLane);
    core.process(next);
    EXPECT_LT(core.getLastIterationCount(), 20);
}

/** Index of the first sample at which a recorded series leaves its starting value by more than
    threshold; −1 when it never does. */
inline int firstDeparture(const std::vector<double>& series, double threshold)
{
    for (std::size_t n = 0; n < series.size(); ++n)
        if (std::fabs(series[n] - series[0]) > threshold)
            return static_cast<int>(n);
    return -1;
}

//==============================================================================================
// How far a core's solution of each sample lies from that sample's exact solution.

struct SolveError
{
    double worst = 0.0;       // largest distance of any node of any lane in use, volts
    long iterations = 0;      // the core's iterations over the signal
    int worstSample = -1;     // where the largest distance was
    int unsettledSamples = 0; // samples whose exact solve did not settle (left out)
};

/** Runs the signal through the core (lanes 0 to lastLane in use, forwarded as the owner does) and
    compares every sample's solution with the exact solution of the same sample from the same
    state: Newton steps by computeStep() from the core's previous solution until no component of
    a lane in use moves more than 1e-11 V. */
template <typename Core>
SolveError solveErrorAgainstExactNewton(Core& core, int lastLane, const std::vector<double>& signal)
{
    SolveError e;
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        forwardLanes(core, lastLane);
        Pack in = core.inputs;
        in.set(0, signal[n]);
        core.inputs = in;
        Pack exact[10];
        for (int k = 0; k < 10; ++k)
            exact[k] = core.nodeVoltages[k];
        bool settled = false;
        for (int iteration = 0; iteration < 60 && !settled; ++iteration)
        {
            typename Core::System system;
            Pack step[10];
            core.computeStep(exact, system, step);
            double largest = 0.0;
            for (int k = 0; k < 10; ++k)
            {
                exact[k] = exact[k] - step[k];
                for (int lane = 0; lane <= lastLane; ++lane)
                    largest = std::max(largest, std::fabs(step[k].get(lane)));
            }
            settled = largest <= 1e-11;
        }
        core.process(signal[n]);
        e.iterations += core.getLastIterationCount();
        if (!settled)
        {
            ++e.unsettledSamples;
            continue;
        }
        for (int k = 0; k < 10; ++k)
            for (int lane = 0; lane <= lastLane; ++lane)
            {
                const double d = std::fabs(core.nodeVoltages[k].get(lane) - exact[k].get(lane));
                if (!(d <= e.worst))
                {
                    e.worst = d;
                    e.worstSample = static_cast<int>(n);
                }
            }
    }
    return e;
}

/** A sine of the given peak and frequency. */
inline std::vector<double> sineSignal(double rate, double seconds, double peak, double frequency)
{
    std::vector<double> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = peak * std::sin(2.0 * 3.14159265358979323846 * frequency * static_cast<double>(n) / rate);
    return out;
}

/** Plucks and sines from -24 to 0 dBFS (1 V peak) with the amplifier's predictor: every sample's
    solution within `bound` volts of that sample's exact solution in every node of every lane in
    use. Prints the worst distance and the iterations a sample of each signal. */
template <typename MakeCore>
void expectSolutionsNearTheExactSolveOnLoudSignals(MakeCore makeCore, int lastLane, double rate, double bound)
{
    struct Signal
    {
        const char* name;
        bool pluck;
        double dBFS;
    };
    const Signal signals[] = {{"pluck", true, -24.0}, {"pluck", true, -12.0}, {"pluck", true, -6.0},
                              {"pluck", true, 0.0},   {"sine", false, -24.0}, {"sine", false, -12.0},
                              {"sine", false, -6.0},  {"sine", false, 0.0}};
    const double seconds = 0.1;
    for (const Signal& s : signals)
    {
        const double peak = std::pow(10.0, s.dBFS / 20.0);
        const std::vector<double> signal =
            s.pluck ? pluckedGuitar(rate, seconds, peak, 0.05) : sineSignal(rate, seconds, peak, 330.0);
        auto core = makeCore();
        core->predictorOrder = 2;
        const SolveError e = solveErrorAgainstExactNewton(*core, lastLane, signal);
        std::printf("%s %+.0f dBFS: worst %.3g V (sample %d), %.4f iterations a sample\n", s.name, s.dBFS, e.worst,
                    e.worstSample, static_cast<double>(e.iterations) / static_cast<double>(signal.size()));
        EXPECT_EQ(e.unsettledSamples, 0) << s.name << " " << s.dBFS << " dBFS";
        EXPECT_LE(e.worst, bound) << s.name << " " << s.dBFS << " dBFS, sample " << e.worstSample;
        EXPECT_FALSE(core->hasNonFiniteState());
    }
}

} // namespace ChannelCoreTest
