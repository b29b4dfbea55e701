#include "models/pedals/AnalogManKingOfToneStages.h"

#include "models/diodes/PedalDiodeModels.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{

enum class Step
{
    Converged,
    Continue,
    Failed
};

/** Applies u −= Δ and classifies the step: converged when every |Δ| ≤ tolerance, failed when
    any update is not finite (a singular system or a NaN anywhere in the solve). */
template <int N>
Step newtonStep(const double (&delta)[N], double (&u)[N], double tolerance)
{
    bool converged = true;
    for (int i = 0; i < N; ++i)
    {
        if (!std::isfinite(delta[i]))
            return Step::Failed;
        u[i] -= delta[i];
        if (!(std::fabs(delta[i]) <= tolerance))
            converged = false;
    }
    return converged ? Step::Converged : Step::Continue;
}

template <int N>
void extrapolate(double (&u)[N], const double (&u1)[N], const double (&u2)[N])
{
    for (int i = 0; i < N; ++i)
        u[i] = 2.0 * u1[i] - u2[i];
}

template <int N>
void shift(const double (&u)[N], double (&u1)[N], double (&u2)[N])
{
    for (int i = 0; i < N; ++i)
    {
        u2[i] = u1[i];
        u1[i] = u[i];
    }
}

template <int N>
void clear(double (&u)[N])
{
    for (int i = 0; i < N; ++i)
        u[i] = 0.0;
}

} // namespace

AnalogManKingOfToneInputFilter::AnalogManKingOfToneInputFilter(double sourceResistanceToUse, float rate)
    : IIRFilter<double, 1>(rate),
      sourceResistance(sourceResistanceToUse)
{
    analogDenominator[0] = sourceResistance + 1000000.01;
    analogDenominator[1] = 0.0200000002 * sourceResistance + 10000.0002;
    analogNumerator[0] = 0.0;
    analogNumerator[1] = 10000.0002;
    updateDigitalCoefficients();
}

// ---------------------------------------------------------------------------------------------
// Input stage

AnalogManKingOfToneInputStage::AnalogManKingOfToneInputStage(double rate)
    : sampleRate(rate),
      rail(&AnalogManKingOfToneDiodeModels::railModel)
{}

void AnalogManKingOfToneInputStage::resetState()
{
    clear(u1);
    clear(u2);
    iC1 = iC2 = iC3 = 0.0;
}

double AnalogManKingOfToneInputStage::process(double x)
{
    const double g1 = 2.0 * sampleRate * C1;
    const double g2 = 2.0 * sampleRate * C2;
    const double g3 = 2.0 * sampleRate * C3;
    // Companion history of each capacitor: i = g·v − (g·v[n−1] + i[n−1]).
    const double h1 = g1 * u1[P] + iC1;
    const double h2 = g2 * (u1[Q] - u1[P]) + iC2;
    const double h3 = g3 * (u1[O] - u1[N]) + iC3;

    // The Jacobian is constant per sample except for the rail diodes' slope at O. P and Q hang
    // on N only: their 2×2 block is eliminated once, leaving a 2×2 system in N and O.
    const double jNN = -Gf - g3 - Ga - Gb, jNP = Ga, jNQ = Gb, jNO = Gf + g3;
    const double jPN = Ga, jPP = -g2 - Ga - g1, jPQ = g2;
    const double jQN = Gb, jQP = g2, jQQ = -Gb - g2;
    const double jON = -Gd * A + Gf + g3;
    const double inverseDetPQ = 1.0 / (jPP * jQQ - jPQ * jQP);
    const double betaP = -(jQQ * jPN - jPQ * jQN) * inverseDetPQ;
    const double betaQ = -(jPP * jQN - jQP * jPN) * inverseDetPQ;
    const double jNNReduced = jNN + jNP * betaP + jNQ * betaQ;
    const bool railsConnected = rail != &AnalogManKingOfToneDiodeModels::railModelDisconnected;

    double u[numNodes];
    extrapolate(u, u1, u2);
    ++statistics.solves;

    for (int iteration = 0; iteration < AnalogManKingOfToneSolver::maxIterations; ++iteration)
    {
        ++statistics.iterations;
        double Iup = 0.0, dUpVi = 0.0, dUpVo = 0.0, Idown = 0.0, dDownVi = 0.0, dDownVo = 0.0;
        if (railsConnected)
        {
            rail->calculateCurrentAndDerivatives(railVoltage, u[O], Iup, dUpVi, dUpVo);
            rail->calculateCurrentAndDerivatives(u[O], -railVoltage, Idown, dDownVi, dDownVo);
        }

        const double i1 = g1 * u[P] - h1;
        const double i2 = g2 * (u[Q] - u[P]) - h2;
        const double i3 = g3 * (u[O] - u[N]) - h3;

        const double fO = Gd * (A * (x - u[N]) - u[O]) - Gf * (u[O] - u[N]) - i3 - Iup + Idown;
        const double fN = Gf * (u[O] - u[N]) + i3 - Ga * (u[N] - u[P]) - Gb * (u[N] - u[Q]);
        const double fP = i2 + Ga * (u[N] - u[P]) - i1;
        const double fQ = Gb * (u[N] - u[Q]) - i2;
        const double jOO = -Gd - Gf - g3 - dUpVo + dDownVi;

        const double alphaP = (jQQ * fP - jPQ * fQ) * inverseDetPQ;
        const double alphaQ = (jPP * fQ - jQP * fP) * inverseDetPQ;
        const double rN = fN - jNP * alphaP - jNQ * alphaQ;
        const double inverseDet = 1.0 / (jNNReduced * jOO - jNO * jON);
        double delta[numNodes];
        delta[N] = (rN * jOO - jNO * fO) * inverseDet;
        delta[O] = (jNNReduced * fO - jON * rN) * inverseDet;
        delta[P] = alphaP + betaP * delta[N];
        delta[Q] = alphaQ + betaQ * delta[N];

        const Step step = newtonStep(delta, u, AnalogManKingOfToneSolver::tolerance);
        if (step == Step::Failed)
            break;
        if (step == Step::Converged)
        {
            iC1 = g1 * u[P] - h1;
            iC2 = g2 * (u[Q] - u[P]) - h2;
            iC3 = g3 * (u[O] - u[N]) - h3;
            shift(u, u1, u2);
            return u[O];
        }
    }
    ++statistics.failures;
    resetState();
    return 0.0;
}

// ---------------------------------------------------------------------------------------------
// Gain stage

AnalogManKingOfToneGainStage::AnalogManKingOfToneGainStage(double rate)
    : sampleRate(rate),
      feedbackDiodes(&AnalogManKingOfToneDiodeModels::diodeModelDisconnected),
      rail(&AnalogManKingOfToneDiodeModels::railModel)
{}

void AnalogManKingOfToneGainStage::resetState()
{
    clear(u1);
    clear(u2);
    iC1 = iC2 = xPrevious = 0.0;
}

double AnalogManKingOfToneGainStage::process(double x)
{
    const double g1 = 2.0 * sampleRate * C1;
    const double g2 = 2.0 * sampleRate * C2;
    const double h1 = g1 * (xPrevious - u1[a]) + iC1;
    const double h2 = g2 * (u1[D] - u1[W]) + iC2;

    // Constant rows a and M are eliminated first (a hangs on M only, M on a, D and W), leaving a
    // 2×2 system in D and W, where the diode pair and the rails act.
    const double jaa = -g1 - G3, jaM = G3;
    const double jMa = G3, jMD = G2, jMW = G1;
    const double inverseAA = 1.0 / jaa;
    const double jMMReduced = (-G1 - G2 - G3) - jMa * jaM * inverseAA;
    const double inverseMM = 1.0 / jMMReduced;
    const double jDM = G2, jWM = -Gd * A + G1;
    const bool pairConnected = feedbackDiodes != &AnalogManKingOfToneDiodeModels::diodeModelDisconnected;
    const bool railsConnected = rail != &AnalogManKingOfToneDiodeModels::railModelDisconnected;

    double u[numNodes];
    extrapolate(u, u1, u2);
    ++statistics.solves;

    for (int iteration = 0; iteration < AnalogManKingOfToneSolver::maxIterations; ++iteration)
    {
        ++statistics.iterations;
        if (railsConnected)
            u[W] = std::min(railIterateLimit, std::max(-railIterateLimit, u[W]));
        double Id = 0.0, dIdVi = 0.0, dIdVo = 0.0;
        if (pairConnected)
            feedbackDiodes->calculateSymmetricCurrentAndDerivatives(u[W], u[D], Id, dIdVi, dIdVo);
        double Iup = 0.0, dUpVi = 0.0, dUpVo = 0.0, Idown = 0.0, dDownVi = 0.0, dDownVo = 0.0;
        if (railsConnected)
        {
            rail->calculateCurrentAndDerivatives(railVoltage, u[W], Iup, dUpVi, dUpVo);
            rail->calculateCurrentAndDerivatives(u[W], -railVoltage, Idown, dDownVi, dDownVo);
        }

        const double i1 = g1 * (x - u[a]) - h1;
        const double i2 = g2 * (u[D] - u[W]) - h2;

        const double fa = i1 - G3 * (u[a] - u[M]);
        const double fM = G1 * (u[W] - u[M]) + G2 * (u[D] - u[M]) + G3 * (u[a] - u[M]);
        const double fW = Gd * (A * (0.0 - u[M]) - u[W]) + G1 * (u[M] - u[W]) + i2 + Id + Idown - Iup;
        const double jWD = g2 + dIdVo, jWW = -Gd - G1 - g2 + dIdVi + dDownVi - dUpVo;

        // dM = (rM − jMD·dD − jMW·dW) / jMMReduced leaves rows D and W in dD and dW. The pair
        // sits between D and W, so its slope enters both rows with opposite signs; once it
        // conducts hard (slopes of 1e20 S are met on the way down its exponential), the direct
        // 2×2 determinant would be a difference of two nearly equal squares of that slope.
        // Row D is therefore replaced by the sum of rows D and W, formed analytically, in which
        // the pair and C2 cancel exactly.
        const double rM = fM - jMa * fa * inverseAA;
        const double kD = jDM * inverseMM, kW = jWM * inverseMM, kS = kD + kW;
        const double fS = G2 * (u[M] - u[D]) + Gd * (A * (0.0 - u[M]) - u[W]) + G1 * (u[M] - u[W]) + Idown - Iup;
        const double s1 = -G2 - kS * jMD;
        const double s2 = (-Gd - G1 + dDownVi - dUpVo) - kS * jMW;
        const double rS = fS - kS * rM;
        const double w1 = jWD - kW * jMD, w2 = jWW - kW * jMW, rW = fW - kW * rM;
        const double inverseDet = 1.0 / (s1 * w2 - s2 * w1);
        double delta[numNodes];
        delta[D] = (rS * w2 - s2 * rW) * inverseDet;
        delta[W] = (s1 * rW - w1 * rS) * inverseDet;
        delta[M] = (rM - jMD * delta[D] - jMW * delta[W]) * inverseMM;
        delta[a] = (fa - jaM * delta[M]) * inverseAA;

        const Step step = newtonStep(delta, u, AnalogManKingOfToneSolver::tolerance);
        if (step == Step::Failed)
            break;
        if (step == Step::Converged)
        {
            iC1 = g1 * (x - u[a]) - h1;
            iC2 = g2 * (u[D] - u[W]) - h2;
            xPrevious = x;
            shift(u, u1, u2);
            return u[W];
        }
    }
    ++statistics.failures;
    resetState();
    return 0.0;
}

// ---------------------------------------------------------------------------------------------
// Clipping, tone and presence network

AnalogManKingOfToneClippingStage::AnalogManKingOfToneClippingStage(double rate)
    : sampleRate(rate),
      diodes(&AnalogManKingOfToneDiodeModels::diodeModelDisconnected)
{}

void AnalogManKingOfToneClippingStage::resetState()
{
    clear(u);
    clear(u1);
    clear(u2);
    iCt = iCp = 0.0;
}

double AnalogManKingOfToneClippingStage::process(double x)
{
    const double gt = 2.0 * sampleRate * Ct;
    const double gp = 2.0 * sampleRate * Cp;
    const double ht = gt * u1[U] + iCt;
    const double hp = gp * u1[Z] + iCp;

    // A ladder: U hangs on T, Z on Y, Y on T; eliminating them leaves a 2×2 system in K (where
    // the diodes act) and T.
    const double jKT = Gt1;
    const double jTK = Gt1, jTT = -Gt1 - Gt2 - Gs, jTU = Gt2, jTY = Gs;
    const double jUT = Gt2, jUU = -Gt2 - gt;
    const double jYT = Gs, jYZ = Gp;
    const double jZY = Gp, jZZ = -Gp - gp;
    const double inverseZZ = 1.0 / jZZ, inverseUU = 1.0 / jUU;
    const double jYYReduced = (-Gs - Gp - Gl) - jYZ * jZY * inverseZZ;
    const double inverseYY = 1.0 / jYYReduced;
    const double jTTReduced = jTT - jTU * jUT * inverseUU - jTY * jYT * inverseYY;
    const bool diodesConnected = diodes != &AnalogManKingOfToneDiodeModels::diodeModelDisconnected;

    extrapolate(u, u1, u2);
    ++statistics.solves;

    for (int iteration = 0; iteration < AnalogManKingOfToneSolver::maxIterations; ++iteration)
    {
        ++statistics.iterations;
        double Ic = 0.0, dIcVi = 0.0, dIcVo = 0.0;
        if (diodesConnected)
            diodes->calculateSymmetricCurrentAndDerivatives(0.0, u[K], Ic, dIcVi, dIcVo);

        const double it = gt * u[U] - ht;
        const double ip = gp * u[Z] - hp;

        const double fK = Gi * (x - u[K]) - Ic - Gt1 * (u[K] - u[T]);
        const double fT = Gt1 * (u[K] - u[T]) - Gt2 * (u[T] - u[U]) - Gs * (u[T] - u[Y]);
        const double fU = Gt2 * (u[T] - u[U]) - it;
        const double fY = Gs * (u[T] - u[Y]) - Gp * (u[Y] - u[Z]) - Gl * u[Y];
        const double fZ = Gp * (u[Y] - u[Z]) - ip;
        const double jKK = -Gi - dIcVo - Gt1;

        const double rY = fY - jYZ * fZ * inverseZZ;
        const double rT = fT - jTU * fU * inverseUU - jTY * rY * inverseYY;
        const double inverseDet = 1.0 / (jKK * jTTReduced - jKT * jTK);
        double delta[numNodes];
        delta[K] = (fK * jTTReduced - jKT * rT) * inverseDet;
        delta[T] = (jKK * rT - jTK * fK) * inverseDet;
        delta[U] = (fU - jUT * delta[T]) * inverseUU;
        delta[Y] = (rY - jYT * delta[T]) * inverseYY;
        delta[Z] = (fZ - jZY * delta[Y]) * inverseZZ;

        const Step step = newtonStep(delta, u, AnalogManKingOfToneSolver::tolerance);
        if (step == Step::Failed)
            break;
        if (step == Step::Converged)
        {
            iCt = gt * u[U] - ht;
            iCp = gp * u[Z] - hp;
            shift(u, u1, u2);
            return volumeFactor * u[Y];
        }
    }
    ++statistics.failures;
    resetState();
    return 0.0;
}

} // namespace Tavrel
