/*
 * Evaluates the current and slope of four diode laws as functions of the voltage across the
 * element, vo minus vi. Each law comes in two forms: separate functions that work out one value
 * each, and a combined function that shares intermediate results between the current and both
 * slopes. Slopes are differentiated by hand for the output node and negated for the input node, so
 * changing a current formula means changing the output-node slope and the combined function too.
 * Calls read only values fixed at construction, so they may come in any order.
 */
#include "models/diodes/DiodeCurrentModels.h"

#include <cmath>

namespace Tavrel
{

// ---------------------------------------------------------------------------------------------
// Single exponential diode

ShockleyDiodeCurrentModel::ShockleyDiodeCurrentModel(const ShockleyDiodeCurrentModelParameters& parameters)
    : params(parameters)
{}

double ShockleyDiodeCurrentModel::calculateCurrent(double vi, double vo) const
{
    const double v = vo - vi;
    // Subtracting 1 makes the current exactly 0 at v = 0; far in reverse the exponential vanishes
    // and -Is + Gp * v remains.
    return params.Is * (std::exp(params.k * v) - 1.0) + params.Gp * v;
}

double ShockleyDiodeCurrentModel::calculateCurrent1stDerivativeByVi(double vi, double vo) const
{
    return -calculateCurrent1stDerivativeByVo(vi, vo);
}

double ShockleyDiodeCurrentModel::calculateCurrent1stDerivativeByVo(double vi, double vo) const
{
    const double v = vo - vi;
    // With positive parameters the slope never falls below Gp, so a solver still sees a nonzero
    // slope deep in reverse.
    return params.Is * params.k * std::exp(params.k * v) + params.Gp;
}

void ShockleyDiodeCurrentModel::calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                               double& dIdVo) const
{
    const double v = vo - vi;
    const double e = std::exp(params.k * v);
    current = params.Is * (e - 1.0) + params.Gp * v;
    dIdVo = params.Is * params.k * e + params.Gp;
    dIdVi = -dIdVo;
}

// ---------------------------------------------------------------------------------------------
// Symmetric antiparallel pair

ShockleySymmetricAntiparallelDiodesCurrentModel::ShockleySymmetricAntiparallelDiodesCurrentModel(
    const ShockleyDiodeCurrentModelParameters& parameters)
    : params(parameters)
{}

double ShockleySymmetricAntiparallelDiodesCurrentModel::calculateCurrent(double vi, double vo) const
{
    const double v = vo - vi;
    // The opposed diodes carry Is * (exp(k*v) - 1) and -Is * (exp(-k*v) - 1); the ones cancel, the
    // exponentials join into 2 * Is * sinh(k*v), and the two leakages add.
    return 2.0 * (params.Is * std::sinh(params.k * v) + params.Gp * v);
}

double ShockleySymmetricAntiparallelDiodesCurrentModel::calculateCurrent1stDerivativeByVi(double vi, double vo) const
{
    return -calculateCurrent1stDerivativeByVo(vi, vo);
}

double ShockleySymmetricAntiparallelDiodesCurrentModel::calculateCurrent1stDerivativeByVo(double vi, double vo) const
{
    const double v = vo - vi;
    return 2.0 * (params.Is * params.k * std::cosh(params.k * v) + params.Gp);
}

void ShockleySymmetricAntiparallelDiodesCurrentModel::calculateCurrentAndDerivatives(double vi, double vo,
                                                                                     double& current, double& dIdVi,
                                                                                     double& dIdVo) const
{
    const double v = vo - vi;
    // The exponential and its reciprocal replace separate sinh and cosh calls. For k*v = ln 2, e
    // is 2 and inverse 0.5, so sinhKv is 0.75, coshKv 1.25 and the current 1.5 * Is + 2 * Gp * v.
    // If e overflows, inverse is 0, and if e underflows to 0, inverse is infinite, so the
    // difference never becomes infinity minus infinity for a finite v.
    const double e = std::exp(params.k * v);
    const double inverse = 1.0 / e;
    const double sinhKv = (e - inverse) * 0.5;
    const double coshKv = (e + inverse) * 0.5;
    current = 2.0 * (params.Is * sinhKv + params.Gp * v);
    dIdVo = 2.0 * (params.Is * params.k * coshKv + params.Gp);
    dIdVi = -dIdVo;
}

// ---------------------------------------------------------------------------------------------
// Asymmetric antiparallel pair

ShockleyAsymmetricAntiparallelDiodesCurrentModel::ShockleyAsymmetricAntiparallelDiodesCurrentModel(
    const ShockleyDiodeCurrentModelParameters& parameters)
    : params(parameters),
      halfK(parameters.k / 2.0),
      totalLeak(1.5 * parameters.Gp)
{}

double ShockleyAsymmetricAntiparallelDiodesCurrentModel::calculateCurrent(double vi, double vo) const
{
    const double v = vo - vi;
    // Both exponentials are 1 at v = 0 and cancel, so no -1 terms are needed.
    return params.Is * (std::exp(params.k * v) - std::exp(-halfK * v)) + totalLeak * v;
}

double ShockleyAsymmetricAntiparallelDiodesCurrentModel::calculateCurrent1stDerivativeByVi(double vi, double vo) const
{
    return -calculateCurrent1stDerivativeByVo(vi, vo);
}

double ShockleyAsymmetricAntiparallelDiodesCurrentModel::calculateCurrent1stDerivativeByVo(double vi, double vo) const
{
    const double v = vo - vi;
    // The minus sign of the backward term meets its inner derivative -k/2 and gives +k/2; with k
    // factored out, 0.5 is left.
    return params.Is * params.k * (std::exp(params.k * v) + 0.5 * std::exp(-halfK * v)) + totalLeak;
}

void ShockleyAsymmetricAntiparallelDiodesCurrentModel::calculateCurrentAndDerivatives(double vi, double vo,
                                                                                      double& current, double& dIdVi,
                                                                                      double& dIdVo) const
{
    // One exponential: e = exp(k*v/2), exp(k*v) = e^2 and exp(-k*v/2) = 1/e.
    const double v = vo - vi;
    // For k*v = 2 ln 2, e is 2, forward 4 and backward 0.5, giving a current of 3.5 * Is +
    // totalLeak * v and a slope of 4.25 * Is * k + totalLeak.
    const double e = std::exp(halfK * v);
    const double forward = e * e;
    const double backward = 1.0 / e;
    current = params.Is * (forward - backward) + totalLeak * v;
    dIdVo = params.Is * params.k * (forward + 0.5 * backward) + totalLeak;
    dIdVi = -dIdVo;
}

// ---------------------------------------------------------------------------------------------
// Bundle

ShockleyAntiparallelDiodesCurrentModel::ShockleyAntiparallelDiodesCurrentModel(
    const ShockleyDiodeCurrentModelParameters& parameters)
    : symmetric(parameters),
      asymmetric(parameters)
{}

// ---------------------------------------------------------------------------------------------
// Piecewise quadratic rail law

QuadraticDiodeCurrentModel::QuadraticDiodeCurrentModel(const QuadraticDiodeCurrentModelParameters& parameters)
    : params(parameters)
{}

double QuadraticDiodeCurrentModel::calculateCurrent(double vi, double vo) const
{
    const double d = (vo - vi) - params.Vt;
    // The polynomial also equals c at d = 0, so the current has no step here. A NaN difference
    // fails this test and reaches the polynomial, so it shows up in the result instead of being
    // hidden as c.
    if (d <= 0.0)
        return params.c;
    return params.a * d * d + params.b * d + params.c;
}

double QuadraticDiodeCurrentModel::calculateCurrent1stDerivativeByVi(double vi, double vo) const
{
    return -calculateCurrent1stDerivativeByVo(vi, vo);
}

double QuadraticDiodeCurrentModel::calculateCurrent1stDerivativeByVo(double vi, double vo) const
{
    const double d = (vo - vi) - params.Vt;
    // The slope jumps from 0 to b just above the threshold, and is continuous only when b is 0.
    if (d <= 0.0)
        return 0.0;
    return 2.0 * params.a * d + params.b;
}

void QuadraticDiodeCurrentModel::calculateCurrentAndDerivatives(double vi, double vo, double& current, double& dIdVi,
                                                                double& dIdVo) const
{
    const double d = (vo - vi) - params.Vt;
    // The early exit must fill all three outputs, or the caller would keep values from its
    // previous evaluation.
    if (d <= 0.0)
    {
        current = params.c;
        dIdVo = 0.0;
        dIdVi = 0.0;
        return;
    }
    current = params.a * d * d + params.b * d + params.c;
    dIdVo = 2.0 * params.a * d + params.b;
    dIdVi = -dIdVo;
}

} // namespace Tavrel
