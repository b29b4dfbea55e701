#pragma once

// Circuit stages of the King overdrive channel (AnalogManKingOfTone), in signal order:
//
//   AnalogManKingOfToneInputFilter    input coupling network, a first-order analog high-pass run
//                                     as a digital filter (bilinear transform, no prewarping)
//   AnalogManKingOfToneInputStage     non-inverting op-amp stage, output held inside ±2 V rails
//                                     by diodes
//   AnalogManKingOfToneGainStage      inverting op-amp stage with a switchable diode pair in its
//                                     feedback path, or rail limiting when the pair is out
//   AnalogManKingOfToneClippingStage  passive network: switchable diodes to ground, tone pot,
//                                     presence control and load; the output is scaled by the
//                                     volume factor
//
// The three solved stages compute in volts around the bias point and amperes. Each sample, their
// node voltages start from the linear extrapolation 2·u[n−1] − u[n−2] and are solved by Newton
// iteration with the exact Jacobian; capacitors are trapezoidal companions (g = 2·fs·C, current
// g·(v − v[n−1]) − i[n−1], updated after every converged sample). A solve converges when every
// update is at most 1e-4 V. One that meets a non-finite value or has not converged within 199
// steps clears the stage's whole state and outputs 0 for that sample, so no NaN leaves a stage.
// The op-amps are voltage sources A·(v+ − v−), A = 1e6, behind 100 Ω.
//
// The owning model writes the variable components (public fields below) between two samples;
// every rate-dependent term is formed during the solve, so a rate change only stores the rate.
// No allocation, no locks.

#include "models/diodes/DiodeCurrentModels.h"
#include "models/pedals/CircuitSolveStatistics.h"
#include "tavrel_dsp/filters/IIRFilter.h"

namespace Tavrel
{

/** Source resistance R into node X; 1.00000001 MΩ from X to ground; 10 nF from X to Y;
    1.00000001 MΩ from Y to ground; the output is V(Y). */
class AnalogManKingOfToneInputFilter : public IIRFilter<double, 1>
{
public:
    AnalogManKingOfToneInputFilter(double sourceResistance, float sampleRate);

    double getSourceResistance() const { return sourceResistance; }

private:
    double sourceResistance;
};

class AnalogManKingOfToneInputStage
{
public:
    static constexpr int numNodes = 4;
    enum Node : int
    {
        N = 0,
        P = 1,
        Q = 2,
        O = 3
    };

    explicit AnalogManKingOfToneInputStage(double sampleRate);

    double process(double x);
    void resetState();

    // Variable components, written by the owning model.
    double sampleRate;
    double Gf = 1e-4;              // feedback conductance (in parallel with C3)
    const DiodeCurrentModel* rail; // rail diodes (fixed)

    // Fixed components.
    static constexpr double Ga = 1.0 / 27000.0, Gb = 1.0 / 33000.0, Gd = 0.01;
    static constexpr double C1 = 10e-9, C2 = 10e-9, C3 = 1e-10;
    static constexpr double A = 1000000.0, railVoltage = 2.0;

    // State: previous two converged node voltages and the capacitor currents (C1: P to ground,
    // C2: Q to P, C3: O to N).
    double u1[numNodes] = {}, u2[numNodes] = {};
    double iC1 = 0.0, iC2 = 0.0, iC3 = 0.0;

    CircuitSolveStatistics statistics;
};

class AnalogManKingOfToneGainStage
{
public:
    static constexpr int numNodes = 4;
    enum Node : int
    {
        a = 0,
        M = 1,
        D = 2,
        W = 3
    };

    explicit AnalogManKingOfToneGainStage(double sampleRate);

    double process(double x);
    void resetState();

    double sampleRate;
    double G3 = 1e-5;                                     // input conductance (gain pot)
    const AntiparallelDiodesCurrentModel* feedbackDiodes; // D to W
    const DiodeCurrentModel* rail;

    static constexpr double G1 = 1.0 / 220000.0, G2 = 1.0 / 6800.0, Gd = 0.01;
    static constexpr double C1 = 1e-7, C2 = 2e-11;
    static constexpr double A = 1000000.0, railVoltage = 2.0;

    /** While the rails are in, each Newton step starts with the output iterate held within
        ±5 V. A solution lies well inside (3 V past a rail the rail diode would carry about
        1e15 A), so converged values are those of the plain iteration; the bound only keeps the
        first steps, which ignore the rails, from landing tens of volts out on the diode's
        exponential, where the iteration would crawl back or overflow and the sample fail. */
    static constexpr double railIterateLimit = 5.0;

    // State: previous node voltages, capacitor currents (C1: input to a, C2: D to W), previous input.
    double u1[numNodes] = {}, u2[numNodes] = {};
    double iC1 = 0.0, iC2 = 0.0, xPrevious = 0.0;

    CircuitSolveStatistics statistics;
};

class AnalogManKingOfToneClippingStage
{
public:
    static constexpr int numNodes = 5;
    enum Node : int
    {
        K = 0,
        T = 1,
        U = 2,
        Y = 3,
        Z = 4
    };

    explicit AnalogManKingOfToneClippingStage(double sampleRate);

    double process(double x);
    void resetState();

    double sampleRate;
    const AntiparallelDiodesCurrentModel* diodes; // K to ground
    double Gt1 = 8e-5, Gt2 = 8e-5;                // tone pot halves
    double Gp = 2e-4;                             // presence
    double volumeFactor = static_cast<double>(0.1f);

    static constexpr double Gi = 1.0 / 1000.0, Gs = 1.0 / 6800.0, Gl = 1e-5;
    static constexpr double Ct = 10e-9, Cp = 10e-9;

    // State: the current iterate, the previous two converged node voltages and the capacitor
    // currents (Ct: U to ground, Cp: Z to ground).
    double u[numNodes] = {}, u1[numNodes] = {}, u2[numNodes] = {};
    double iCt = 0.0, iCp = 0.0;

    CircuitSolveStatistics statistics;
};

/** Newton limits of the three solved stages. */
struct AnalogManKingOfToneSolver
{
    static constexpr int maxIterations = 199;
    static constexpr double tolerance = 1e-4;
};

} // namespace Tavrel
