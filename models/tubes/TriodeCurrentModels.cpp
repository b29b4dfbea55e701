/*
 * Evaluates a triode's plate and grid currents with their analytic partial derivatives, and solves
 * in closed form for a grid fed through a resistor. The single-derivative functions run the
 * combined routine and return one of its results, so they cannot drift from it; the plate current
 * alone has a shorter copy of the formula, which must change together with the combined one. Both
 * laws see only voltage differences, so the derivatives by grid, cathode and plate sum to zero.
 */
#include "models/tubes/TriodeCurrentModels.h"

#include <cmath>

namespace Tavrel
{

// ---------------------------------------------------------------------------------------------
// Plate law
//
// The expressions below are written in the same operation order as the four-lane form, so that
// both give identical results lane by lane.

TavrelTriodePlateCurrentModelV2::TavrelTriodePlateCurrentModelV2(TavrelTriodePlateCurrentModelV2Parameters const& p)
    : params(p)
{}

void TavrelTriodePlateCurrentModelV2::calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double& ip,
                                                                          double& dIpdVg, double& dIpdVk,
                                                                          double& dIpdVp) const
{
    double const u = vg - vk;
    double const w = vp - vk;
    double const c = params.p0 * u + w + params.p4;
    // Returning here also keeps the square root off negative values. With p0 = 10, p4 = 0, u = -20
    // and w = 150, c is -50 and all outputs are 0. A NaN fails the test and carries on into the
    // results.
    if (c <= 0.0)
    {
        ip = dIpdVg = dIpdVk = dIpdVp = 0.0;
        return;
    }

    double const s = std::sqrt(c);
    double const threeHalves = c * s;
    double const gridFactor = params.p1 * u + params.p3;
    double const h = 1.0 / (params.p2 + w);

    ip = w * threeHalves * gridFactor * h;
    double const wh = w * h;
    // The part of the derivative that comes through c^(3/2). c changes by 1 per volt of plate, p0
    // per volt of grid and -(1 + p0) per volt of cathode, which is how this term is weighted
    // below.
    double const shared = 1.5 * w * h * gridFactor * s;
    // Equals threeHalves * gridFactor * (1 - w*h); one more factor h makes it the derivative of
    // the knee quotient w / (p2 + w). For p2 = 50 and w = 150 that quotient's slope is (1 - 0.75)
    // / 200 = 0.00125.
    double const plateTerm = threeHalves * gridFactor - ip;
    dIpdVg = wh * (1.5 * params.p0 * s * gridFactor + threeHalves * params.p1);
    dIpdVp = plateTerm * h + shared;
    // Raising the cathode lowers u and w together, so this is minus the sum of the other two
    // derivatives.
    dIpdVk = -h * (w * params.p1 * threeHalves + plateTerm) - (1.0 + params.p0) * shared;
}

double TavrelTriodePlateCurrentModelV2::calculatePlateCurrent(double vg, double vk, double vp) const
{
    double const u = vg - vk;
    double const w = vp - vk;
    double const c = params.p0 * u + w + params.p4;
    if (c <= 0.0)
        return 0.0;
    double const threeHalves = c * std::sqrt(c);
    // Multiplies by the reciprocal, as the combined routine does, so that both round alike.
    return w * threeHalves * (params.p1 * u + params.p3) * (1.0 / (params.p2 + w));
}

double TavrelTriodePlateCurrentModelV2::calculatePlateCurrent1stDerivativeByVp(double vg, double vk, double vp) const
{
    double ip, dIpdVg, dIpdVk, dIpdVp;
    calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dIpdVg, dIpdVk, dIpdVp);
    return dIpdVp;
}

double TavrelTriodePlateCurrentModelV2::calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double vp) const
{
    double ip, dIpdVg, dIpdVk, dIpdVp;
    calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dIpdVg, dIpdVk, dIpdVp);
    return dIpdVg;
}

double TavrelTriodePlateCurrentModelV2::calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double vp) const
{
    double ip, dIpdVg, dIpdVk, dIpdVp;
    calculatePlateCurrentAndDerivatives(vg, vk, vp, ip, dIpdVg, dIpdVk, dIpdVp);
    return dIpdVk;
}

// ---------------------------------------------------------------------------------------------
// Grid law

QuadraticToLinearTriodeGridCurrentModel::QuadraticToLinearTriodeGridCurrentModel(
    QuadraticToLinearTriodeGridCurrentModelParameters const& p)
    : params(p),
      slope(2.0 * p.a * p.vt + p.b),
      it(p.a * p.vt * p.vt + p.b * p.vt + p.c)
{}

void QuadraticToLinearTriodeGridCurrentModel::calculateGridCurrentAndDerivatives(double vg, double vk, double,
                                                                                 double& ig, double& dIgdVg,
                                                                                 double& dIgdVk, double& dIgdVp) const
{
    double const v = vg - vk;
    dIgdVp = 0.0;
    if (v <= 0.0)
    {
        // The quadratic also gives c at v = 0, so the current has no step here, though its slope
        // changes from 0 to b.
        ig = params.c;
        dIgdVg = 0.0;
        dIgdVk = 0.0;
    }
    else if (v < params.vt)
    {
        ig = params.a * v * v + params.b * v + params.c;
        dIgdVg = 2.0 * params.a * v + params.b;
        dIgdVk = -dIgdVg;
    }
    else
    {
        // Both slope and it are the quadratic's values at vt, so current and derivative run on
        // without a jump. With a = 1e-4, b = c = 0 and vt = 0.5, slope is 1e-4 and it is 2.5e-5; v
        // = 1.5 gives 1.25e-4 A.
        ig = (v - params.vt) * slope + it;
        dIgdVg = slope;
        dIgdVk = -slope;
    }
}

double QuadraticToLinearTriodeGridCurrentModel::calculateGridCurrent(double vg, double vk, double vp) const
{
    double ig, dIgdVg, dIgdVk, dIgdVp;
    calculateGridCurrentAndDerivatives(vg, vk, vp, ig, dIgdVg, dIgdVk, dIgdVp);
    return ig;
}

double QuadraticToLinearTriodeGridCurrentModel::calculateGridCurrent1stDerivativeByVp(double, double, double) const
{
    return 0.0;
}

double QuadraticToLinearTriodeGridCurrentModel::calculateGridCurrent1stDerivativeByVg(double vg, double vk,
                                                                                      double vp) const
{
    double ig, dIgdVg, dIgdVk, dIgdVp;
    calculateGridCurrentAndDerivatives(vg, vk, vp, ig, dIgdVg, dIgdVk, dIgdVp);
    return dIgdVg;
}

double QuadraticToLinearTriodeGridCurrentModel::calculateGridCurrent1stDerivativeByVk(double vg, double vk,
                                                                                      double vp) const
{
    double ig, dIgdVg, dIgdVk, dIgdVp;
    calculateGridCurrentAndDerivatives(vg, vk, vp, ig, dIgdVg, dIgdVk, dIgdVp);
    return dIgdVk;
}

double QuadraticToLinearTriodeGridCurrentModel::calculateGridCurrentDirect(double& v, double vk, double r,
                                                                           double g) const
{
    // The region is chosen by the source voltage relative to the cathode.
    double const source = v;
    double const d = source - vk;
    double grid;
    if (d <= 0.0)
    {
        grid = source - r * params.c;
    }
    else if (d >= params.vt)
    {
        // Solves (source - grid) / r = (grid - vk - vt) * slope + it for the grid. With the values
        // above, r = 1e4, vk = 0 and source = 4, this is (0.25 + 0 + 4) / 2 = 2.125 V.
        grid = ((params.vt * slope - it) * r + vk * slope * r + source) / (slope * r + 1.0);
    }
    else
    {
        // Positive root of a*R*x^2 + (b*R + 1)*x + (R*c - d) = 0, shifted by the cathode voltage.
        double const a = params.a;
        double const b = params.b;
        double const discriminant =
            (b * b - 4.0 * a * params.c) * r * r + 4.0 * a * r * (source - vk) + 2.0 * b * r + 1.0;
        // Needs a and r non-zero, as both are in the divisor. For a*r = 1, b = c = vk = 0 and
        // source = 0.24 the discriminant is 1.96 and the grid settles at (1.4 - 1) / 2 = 0.2 V.
        grid = (2.0 * a * r * vk + std::sqrt(discriminant) - b * r - 1.0) / (2.0 * a * r);
    }
    v = grid;
    // The current comes from the drop across the resistor, so g has to be the reciprocal of the
    // same r.
    return (source - grid) * g;
}

} // namespace Tavrel
