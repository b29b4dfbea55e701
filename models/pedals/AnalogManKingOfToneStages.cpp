#include "models/pedals/AnalogManKingOfToneStages.h"

#include "models/diodes/PedalDiodeModels.h"
#include "models/pedals/SmallLinearSystem.h"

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
    the system was singular or any update or value is not finite. */
template <int N>
Step newtonStep(double (&J)[N][N], double (&F)[N], double (&u)[N], double tolerance)
{
    if (!SmallLinearSystem::solve<N>(J, F))
        return Step::Failed;
    bool converged = true;
    for (int i = 0; i < N; ++i)
    {
        if (!std::isfinite(F[i]))
            return Step::Failed;
        u[i] -= F[i];
        if (!(std::fabs(F[i]) <= tolerance))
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
    : IIRFilter<double, 1>(rate), sourceResistance(sourceResistanceToUse)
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
    : sampleRate(rate), rail(&AnalogManKingOfToneDiodeModels::railModel)
{
}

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

    double u[numNodes];
    extrapolate(u, u1, u2);
    ++statistics.solves;

    for (int iteration = 0; iteration < AnalogManKingOfToneSolver::maxIterations; ++iteration)
    {
        ++statistics.iterations;
        double Iup, dUpVi, dUpVo, Idown, dDownVi, dDownVo;
        rail->calculateCurrentAndDerivatives(railVoltage, u[O], Iup, dUpVi, dUpVo);
        rail->calculateCurrentAndDerivatives(u[O], -railVoltage, Idown, dDownVi, dDownVo);

        const double i1 = g1 * u[P] - h1;
        const double i2 = g2 * (u[Q] - u[P]) - h2;
        const double i3 = g3 * (u[O] - u[N]) - h3;

        double F[numNodes];
        F[O] = Gd * (A * (x - u[N]) - u[O]) - Gf * (u[O] - u[N]) - i3 - Iup + Idown;
        F[N] = Gf * (u[O] - u[N]) + i3 - Ga * (u[N] - u[P]) - Gb * (u[N] - u[Q]);
        F[P] = i2 + Ga * (u[N] - u[P]) - i1;
        F[Q] = Gb * (u[N] - u[Q]) - i2;

        double J[numNodes][numNodes] = {};
        J[O][N] = -Gd * A + Gf + g3;
        J[O][O] = -Gd - Gf - g3 - dUpVo + dDownVi;
        J[N][N] = -Gf - g3 - Ga - Gb;
        J[N][P] = Ga;
        J[N][Q] = Gb;
        J[N][O] = Gf + g3;
        J[P][N] = Ga;
        J[P][P] = -g2 - Ga - g1;
        J[P][Q] = g2;
        J[Q][N] = Gb;
        J[Q][P] = g2;
        J[Q][Q] = -Gb - g2;

        const Step step = newtonStep(J, F, u, AnalogManKingOfToneSolver::tolerance);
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
{
}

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

    double u[numNodes];
    extrapolate(u, u1, u2);
    ++statistics.solves;

    for (int iteration = 0; iteration < AnalogManKingOfToneSolver::maxIterations; ++iteration)
    {
        ++statistics.iterations;
        double Id, dIdVi, dIdVo;
        feedbackDiodes->calculateSymmetricCurrentAndDerivatives(u[W], u[D], Id, dIdVi, dIdVo);
        double Iup, dUpVi, dUpVo, Idown, dDownVi, dDownVo;
        rail->calculateCurrentAndDerivatives(railVoltage, u[W], Iup, dUpVi, dUpVo);
        rail->calculateCurrentAndDerivatives(u[W], -railVoltage, Idown, dDownVi, dDownVo);

        const double i1 = g1 * (x - u[a]) - h1;
        const double i2 = g2 * (u[D] - u[W]) - h2;

        double F[numNodes];
        F[a] = i1 - G3 * (u[a] - u[M]);
        F[M] = G1 * (u[W] - u[M]) + G2 * (u[D] - u[M]) + G3 * (u[a] - u[M]);
        F[D] = G2 * (u[M] - u[D]) - Id - i2;
        F[W] = Gd * (A * (0.0 - u[M]) - u[W]) + G1 * (u[M] - u[W]) + i2 + Id + Idown - Iup;

        double J[numNodes][numNodes] = {};
        J[a][a] = -g1 - G3;
        J[a][M] = G3;
        J[M][a] = G3;
        J[M][M] = -G1 - G2 - G3;
        J[M][D] = G2;
        J[M][W] = G1;
        J[D][M] = G2;
        J[D][D] = -G2 - dIdVo - g2;
        J[D][W] = -dIdVi + g2;
        J[W][M] = -Gd * A + G1;
        J[W][D] = g2 + dIdVo;
        J[W][W] = -Gd - G1 - g2 + dIdVi + dDownVi - dUpVo;

        const Step step = newtonStep(J, F, u, AnalogManKingOfToneSolver::tolerance);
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
    : sampleRate(rate), diodes(&AnalogManKingOfToneDiodeModels::diodeModelDisconnected)
{
}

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

    extrapolate(u, u1, u2);
    ++statistics.solves;

    for (int iteration = 0; iteration < AnalogManKingOfToneSolver::maxIterations; ++iteration)
    {
        ++statistics.iterations;
        double Ic, dIcVi, dIcVo;
        diodes->calculateSymmetricCurrentAndDerivatives(0.0, u[K], Ic, dIcVi, dIcVo);

        const double it = gt * u[U] - ht;
        const double ip = gp * u[Z] - hp;

        double F[numNodes];
        F[K] = Gi * (x - u[K]) - Ic - Gt1 * (u[K] - u[T]);
        F[T] = Gt1 * (u[K] - u[T]) - Gt2 * (u[T] - u[U]) - Gs * (u[T] - u[Y]);
        F[U] = Gt2 * (u[T] - u[U]) - it;
        F[Y] = Gs * (u[T] - u[Y]) - Gp * (u[Y] - u[Z]) - Gl * u[Y];
        F[Z] = Gp * (u[Y] - u[Z]) - ip;

        double J[numNodes][numNodes] = {};
        J[K][K] = -Gi - dIcVo - Gt1;
        J[K][T] = Gt1;
        J[T][K] = Gt1;
        J[T][T] = -Gt1 - Gt2 - Gs;
        J[T][U] = Gt2;
        J[T][Y] = Gs;
        J[U][T] = Gt2;
        J[U][U] = -Gt2 - gt;
        J[Y][T] = Gs;
        J[Y][Y] = -Gs - Gp - Gl;
        J[Y][Z] = Gp;
        J[Z][Y] = Gp;
        J[Z][Z] = -Gp - gp;

        const Step step = newtonStep(J, F, u, AnalogManKingOfToneSolver::tolerance);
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
