/*
 * Solves the six node equations of the distortion circuit one input sample at a time, and designs
 * the volume-dependent filter. process builds history terms from the stored voltages and capacitor
 * currents, and writes both back only after convergence; otherwise it goes through resetState. It
 * reads the public component values afresh on each call, so the owner may change them between
 * samples. The filter shares no state with the circuit: its constructor and parameter hook both go
 * through designFor.
 */
#include "models/pedals/ProcoRatStages.h"

#include "models/diodes/PedalDiodeModels.h"
#include "models/pedals/PotTapers.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

ProcoRatFullCircuit::ProcoRatFullCircuit(double rate)
    : sampleRate(rate),
      rail(&ProcoRatDiodeModels::railModel),
      diodes(&ProcoRatDiodeModels::diodeModel)
{}

void ProcoRatFullCircuit::resetState()
{
    // Zero voltages also make the next starting guess 0 V at each node. Component values and
    // statistics are kept, so a failure counted by process survives the reset.
    for (int i = 0; i < numNodes; ++i)
        u1[i] = u2[i] = 0.0;
    iCg = iC560 = iC47 = iCf = 0.0;
}

double ProcoRatFullCircuit::process(double x)
{
    // The conductances follow sampleRate at each call, so a rate change needs no setup step. At
    // 48000 Hz, gg = 2·48000·5e-9 = 4.8e-4 S.
    const double gg = 2.0 * sampleRate * Cg;
    const double g560 = 2.0 * sampleRate * C560;
    const double g47 = 2.0 * sampleRate * C47;
    const double gf = 2.0 * sampleRate * Cf;
    // Companion histories: i = g·v − (g·v[n−1] + i[n−1]).
    const double hg = gg * (u1[O] - u1[N]) + iCg;
    const double h560 = g560 * u1[P1] + iC560;
    const double h47 = g47 * u1[P2] + iC47;
    const double hf = gf * u1[Y] + iCf;
    const double xin = x * inputGain;

    // Constant Jacobian entries (everything except the rail and diode slopes).
    const double jNO = Gg + gg, jNP1 = G560, jNP2 = G47;
    // Eliminating P1 leaves its leg as one series conductance at N, since −G560 + G560²/(G560 +
    // g560) = −G560·g560/(G560 + g560); P2 works the same way.
    const double jNNReduced = (-Gg - gg - G560 - G47) - G560 * G560 / (-G560 - g560) - G47 * G47 / (-G47 - g47);
    const double jP1N = G560, inverseP1P1 = 1.0 / (-G560 - g560);
    const double jP2N = G47, inverseP2P2 = 1.0 / (-G47 - g47);
    const double inverseNN = 1.0 / jNNReduced;
    const double jON = -Gd * A + Gg + gg, jOD = G1k;
    const double jDO = G1k, jDY = Gf;
    const double jYD = Gf, inverseYY = 1.0 / (-Gf - gf);

    double u[numNodes];
    // Extends a straight line through the last two solutions: 0.9 V then 1.0 V predicts 1.1 V.
    for (int i = 0; i < numNodes; ++i)
        u[i] = 2.0 * u1[i] - u2[i];
    ++statistics.solves;

    for (int iteration = 0; iteration < maxIterations; ++iteration)
    {
        ++statistics.iterations;
        // The limit applies where the currents are evaluated, not to the result of the step, so a
        // converged Y can pass 2 V, but by less than the 1e-4 V tolerance.
        u[D] = std::min(nodeLimit, std::max(-nodeLimit, u[D]));
        u[Y] = std::min(nodeLimit, std::max(-nodeLimit, u[Y]));

        double Iup, dUpVi, dUpVo, Ilow, dLowVi, dLowVo, Id, dIdVi, dIdVo;
        // The rail references are constants, so only the slope with respect to u[O] enters jOO:
        // dUpVo from this call, dLowVi from the next.
        rail->calculateCurrentAndDerivatives(upperRailReference, u[O], Iup, dUpVi, dUpVo);
        rail->calculateCurrentAndDerivatives(u[O], lowerRailReference, Ilow, dLowVi, dLowVo);
        diodes->calculateSymmetricCurrentAndDerivatives(0.0, u[D], Id, dIdVi, dIdVo);

        const double ig = gg * (u[O] - u[N]) - hg;
        const double i560 = g560 * u[P1] - h560;
        const double i47 = g47 * u[P2] - h47;
        const double iF = gf * u[Y] - hf;

        double F[numNodes];
        // Each residual sums the currents flowing into its node. A term changed here needs the
        // matching change in the Jacobian entries.
        F[N] = Gg * (u[O] - u[N]) + ig - G560 * (u[N] - u[P1]) - G47 * (u[N] - u[P2]);
        F[P1] = G560 * (u[N] - u[P1]) - i560;
        F[P2] = G47 * (u[N] - u[P2]) - i47;
        F[O] = Gd * (A * (xin - u[N]) - u[O]) - Gg * (u[O] - u[N]) - ig - G1k * (u[O] - u[D]) - Iup + Ilow;
        F[D] = G1k * (u[O] - u[D]) - Id - Gf * (u[D] - u[Y]);
        F[Y] = Gf * (u[D] - u[Y]) - iF;

        // P1 and P2 hang on N, Y on D: eliminating them leaves a tridiagonal system in N, O, D.
        const double jOO = -Gd - Gg - gg - G1k - dUpVo + dLowVi;
        const double inverseDD = 1.0 / (-G1k - dIdVo - Gf - jDY * jYD * inverseYY);
        const double rN = F[N] - jNP1 * F[P1] * inverseP1P1 - jNP2 * F[P2] * inverseP2P2;
        const double rD = F[D] - jDY * F[Y] * inverseYY;
        const double inverseOO = 1.0 / (jOO - jON * jNO * inverseNN - jOD * jDO * inverseDD);
        double delta[numNodes];
        // N and D couple only through O, so O comes first. P1 and P2 then need delta[N], and Y
        // needs delta[D].
        delta[O] = (F[O] - jON * rN * inverseNN - jOD * rD * inverseDD) * inverseOO;
        delta[N] = (rN - jNO * delta[O]) * inverseNN;
        delta[D] = (rD - jDO * delta[O]) * inverseDD;
        delta[P1] = (F[P1] - jP1N * delta[N]) * inverseP1P1;
        delta[P2] = (F[P2] - jP2N * delta[N]) * inverseP2P2;
        delta[Y] = (F[Y] - jYD * delta[D]) * inverseYY;

        bool converged = true;
        bool finite = true;
        for (int i = 0; i < numNodes; ++i)
        {
            if (!std::isfinite(delta[i]))
                finite = false;
            u[i] -= delta[i];
            if (!(std::fabs(delta[i]) < tolerance))
                converged = false;
        }
        if (!finite)
            break;
        if (converged)
        {
            iCg = gg * (u[O] - u[N]) - hg;
            iC560 = g560 * u[P1] - h560;
            iC47 = g47 * u[P2] - h47;
            iCf = gf * u[Y] - hf;
            for (int i = 0; i < numNodes; ++i)
            {
                u2[i] = u1[i];
                u1[i] = u[i];
            }
            return u[Y];
        }
    }
    ++statistics.failures;
    resetState();
    return 0.0;
}

ProcoRatOutputFilter::ProcoRatOutputFilter(float rate) : ParametricIIRFilter<double, 2, 1>(rate)
{
    // Virtual dispatch in the base constructor cannot reach this class's override, so the first
    // design is made here.
    onParameterValueChange();
}

void ProcoRatOutputFilter::designFor(float volume, double (&denominator)[3], double (&numerator)[3])
{
    // The limits keep Rv between 500 and 99500 Ω. With e = 0.5, numerator[2] is about 0.1804 and
    // denominator[2] about 0.4429, a high-frequency gain near 0.407.
    const float e = std::min(0.995f, std::max(0.005f, PotTapers::taper10(volume)));
    const double Rv = 100000.0 * static_cast<double>(e);
    const double Ru = 100000.0 * (1.0 - static_cast<double>(e));
    numerator[0] = 0.0;
    numerator[1] = 0.0;
    numerator[2] = 0.82 * 4.40000444400004e-6 * Rv;
    denominator[0] = 201.2002002;
    denominator[1] = 0.0002012002002 * Ru + (0.0002012002002 * Rv + 4.43640445866404);
    denominator[2] = 4.42640444866404e-6 * Ru + (4.42640444866404e-6 * Rv + 0.000220000222200002);
}

void ProcoRatOutputFilter::onParameterValueChange()
{
    designFor(parameters[0], analogDenominator, analogNumerator);
    updateDigitalCoefficients();
}

} // namespace Tavrel
