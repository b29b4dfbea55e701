#pragma once

// Circuit parts of the Rattus distortion (ProcoRat):
//
//   ProcoRatFullCircuit   the non-inverting op-amp gain stage (gain pot with 5 nF across it,
//                         560 Ω + 4.7 µF and 47 Ω + 2.2 µF to ground), 1 kΩ into a diode pair to
//                         ground, and the variable low-pass (filter pot + 1.5 kΩ into 3.3 nF),
//                         solved together per sample: six nodes, Newton iteration with the exact
//                         Jacobian from 2·u[n−1] − u[n−2]. Each step first limits the diode and
//                         filter nodes to ±2 V. Converged when every update is below 1e-4 V; a
//                         solve that meets a non-finite value or has not converged within 39
//                         steps clears the whole state and outputs 0 for that sample. The op-amp
//                         is a source A·(v+ − v−), A = 1e6, behind 100 Ω, its output pulled back
//                         above 3.2 V and below −2.8 V by a quadratic rail law.
//   ProcoRatOutputFilter  output coupling and volume network, an order-2 analog high-pass whose
//                         denominator does not depend on the volume pot (Ru + Rv = 100 kΩ) and
//                         whose gain at high frequencies is 0.82·Rv / 100650.
//
// Volts and amperes; capacitors are trapezoidal companions. No allocation, no locks.

#include "models/diodes/DiodeCurrentModels.h"
#include "models/pedals/CircuitSolveStatistics.h"
#include "tavrel_dsp/filters/IIRFilter.h"

namespace Tavrel
{

class ProcoRatFullCircuit
{
public:
    static constexpr int numNodes = 6;
    enum Node : int
    {
        N = 0,
        P1 = 1,
        P2 = 2,
        O = 3,
        D = 4,
        Y = 5
    };

    static constexpr int maxIterations = 39;
    static constexpr double tolerance = 1e-4;
    static constexpr double nodeLimit = 2.0;

    explicit ProcoRatFullCircuit(double sampleRate);

    double process(double x);
    void resetState();

    // Variable components, written by the owning model.
    double sampleRate;
    double Gg = 1e-5;          // distortion pot (feedback)
    double Gf = 1.0 / 11500.0; // filter pot + 1.5 kΩ
    double inputGain = 1.0;
    const DiodeCurrentModel* rail;
    const AntiparallelDiodesCurrentModel* diodes;

    static constexpr double G560 = 1.0 / 560.0, G47 = 1.0 / 47.0, Gd = 0.01, G1k = 1.0 / 1000.0;
    static constexpr double C560 = 4.7e-6, C47 = 2.2e-6, Cg = 5e-9, Cf = 3.3e-9;
    static constexpr double A = 1000000.0;
    static constexpr double upperRailReference = 1.4, lowerRailReference = -1.0;

    // State: previous two converged node voltages and the capacitor currents (Cg: O to N, C560:
    // P1 to ground, C47: P2 to ground, Cf: Y to ground).
    double u1[numNodes] = {}, u2[numNodes] = {};
    double iCg = 0.0, iC560 = 0.0, iC47 = 0.0, iCf = 0.0;

    CircuitSolveStatistics statistics;
};

/** One parameter, the volume pot position (0.5 until set); the coefficients follow it at every
    redesign. */
class ProcoRatOutputFilter : public ParametricIIRFilter<double, 2, 1>
{
public:
    explicit ProcoRatOutputFilter(float sampleRate);

    /** Analog coefficients for a volume position, ascending powers of s. */
    static void designFor(float volume, double (&denominator)[3], double (&numerator)[3]);

    using ParametricIIRFilter<double, 2, 1>::onParameterValueChange;
    void onParameterValueChange() override;
};

} // namespace Tavrel
