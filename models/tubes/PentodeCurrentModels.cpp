/*
 * Evaluates the plate, screen and control-grid currents of a pentode from its four electrode
 * voltages, with the partial derivatives that a Newton solver needs. Each law reduces the voltages
 * to differences, so raising all four by the same amount leaves the current unchanged and the four
 * derivatives of a law sum to zero up to rounding. The single-value operations recompute their
 * intermediate terms on every call and depend only on their arguments and the parameters stored at
 * construction, so they can run in any order. The combined operations call them one after another
 * and add no mathematics of their own.
 */
#include "models/tubes/PentodeCurrentModels.h"

#include <cmath>

namespace Tavrel
{

// ---------------------------------------------------------------------------------------------
// Plate law (Koren)
//
// With u = Vg - Vk + Voff, s = Vs - Vk, w = Vp - Vk, z = exp(kp*(1/mu + u/s)), L = ln(1 + z),
// A = s/kp and E1 = A*L. ln(1 + z) is evaluated as log1p(z), which keeps its accuracy deep in
// cut-off where z is tiny. The derivative operations form E1^X as A^X * L^X.

namespace
{
// Intermediate values at one operating point, shared by the current and its derivatives so that
// they agree on cut-off. L is never negative, so with positive kp the sign of E1 follows s: a
// screen below the cathode gives E1 <= 0, which the callers answer with 0.
struct KorenPlateTerms
{
    double u, s, w, z, L, A, E1;
};

// Example with mu = 10, kp = 50, Voff = 0, s = 250 and u = -10: the exponent is 50*(0.1 - 0.04) =
// 3, z = 20.1, L = 3.05, A = 5 and E1 = 15.2, close to the straight line s/mu + u = 15. At u = -30
// that line gives -5, but E1 is still about 1.6: cut-off is a soft knee.
KorenPlateTerms korenPlateTerms(KorenPentodePlateCurrentModelParameters const& p, double vg, double vk, double vs,
                                double vp)
{
    KorenPlateTerms t;
    t.u = vg - vk + p.Voff;
    t.s = vs - vk;
    t.w = vp - vk;
    t.z = std::exp(p.kp * (1.0 / p.mu + t.u / t.s));
    t.L = std::log1p(t.z);
    t.A = t.s / p.kp;
    t.E1 = t.A * t.L;
    return t;
}

// 2 * X * kp * A^X * L^(X-1) * z * atan(w/kvb) / (s * kg1 * (1 + z)): the grid derivative, and the
// shared factor of the screen derivative's second term.
double korenGridTerm(KorenPentodePlateCurrentModelParameters const& p, KorenPlateTerms const& t)
{
    // kp/s equals 1/A, so this is X * E1^(X-1) times z/(1 + z), the slope of E1 by Vg, times
    // 2*atan(w/kvb)/kg1. It needs E1 > 0, which the callers test first: A and L are then both
    // positive, as pow requires for a fractional X.
    return 2.0 * p.X * p.kp * std::pow(t.A, p.X) * std::pow(t.L, p.X - 1.0) * t.z * std::atan(t.w / p.kvb)
           / (t.s * p.kg1 * (1.0 + t.z));
}
} // namespace

KorenPentodePlateCurrentModel::KorenPentodePlateCurrentModel(KorenPentodePlateCurrentModelParameters const& p)
    : params(p)
{}

double KorenPentodePlateCurrentModel::calculatePlateCurrent(double vg, double vk, double vs, double vp) const
{
    KorenPlateTerms const t = korenPlateTerms(params, vg, vk, vs, vp);
    // A negative E1 raised to a fractional X would give NaN. An E1 that is already NaN fails this
    // test and carries on into the result.
    if (t.E1 <= 0.0)
        return 0.0;
    // For positive kvb, atan levels off at pi/2, so the current saturates at pi * E1^X / kg1; at w
    // = kvb it has reached half of that.
    return 2.0 * std::pow(t.E1, params.X) * std::atan(t.w / params.kvb) / params.kg1;
}

double KorenPentodePlateCurrentModel::calculatePlateCurrent1stDerivativeByVp(double vg, double vk, double vs,
                                                                             double vp) const
{
    KorenPlateTerms const t = korenPlateTerms(params, vg, vk, vs, vp);
    if (t.E1 <= 0.0)
        return 0.0;
    // The plate voltage enters through atan alone, whose slope is 1/(kvb*(1 + r*r)): largest at w
    // = 0 and down to a tenth of that at w = 3*kvb.
    double const r = t.w / params.kvb;
    return 2.0 * std::pow(t.A, params.X) * std::pow(t.L, params.X) / (params.kg1 * params.kvb * (1.0 + r * r));
}

double KorenPentodePlateCurrentModel::calculatePlateCurrent1stDerivativeByVg(double vg, double vk, double vs,
                                                                             double vp) const
{
    KorenPlateTerms const t = korenPlateTerms(params, vg, vk, vs, vp);
    if (t.E1 <= 0.0)
        return 0.0;
    return korenGridTerm(params, t);
}

double KorenPentodePlateCurrentModel::calculatePlateCurrent1stDerivativeByVs(double vg, double vk, double vs,
                                                                             double vp) const
{
    KorenPlateTerms const t = korenPlateTerms(params, vg, vk, vs, vp);
    if (t.E1 <= 0.0)
        return 0.0;
    // Vs acts on E1 twice: as the factor s/kp, which gives the term E1/s, and inside the exponent
    // as u/s, which gives -(u/s) * z/(1 + z). The second part is the grid derivative scaled by
    // -u/s, so a negative u makes it add to the first.
    double const e1x = std::pow(t.A, params.X) * std::pow(t.L, params.X);
    return 2.0 * params.X * e1x * std::atan(t.w / params.kvb) / (params.kg1 * t.s)
           - korenGridTerm(params, t) * t.u / t.s;
}

// Negates the sum of the other three derivatives, so a change to one of them carries over here,
// including their 0 at E1 <= 0.
double KorenPentodePlateCurrentModel::calculatePlateCurrent1stDerivativeByVk(double vg, double vk, double vs,
                                                                             double vp) const
{
    // Every argument of the law is a difference to the cathode voltage.
    return -(calculatePlateCurrent1stDerivativeByVg(vg, vk, vs, vp)
             + calculatePlateCurrent1stDerivativeByVs(vg, vk, vs, vp)
             + calculatePlateCurrent1stDerivativeByVp(vg, vk, vs, vp));
}

void KorenPentodePlateCurrentModel::calculatePlateCurrentAndDerivatives(double vg, double vk, double vp, double vs,
                                                                        double& ip, double& dIpdVg, double& dIpdVk,
                                                                        double& dIpdVp, double& dIpdVs) const
{
    // Vs and Vp change places in these calls: this operation receives the plate first, the
    // single-value ones take the screen first. All are doubles, so the compiler would not notice a
    // mix-up.
    ip = calculatePlateCurrent(vg, vk, vs, vp);
    dIpdVg = calculatePlateCurrent1stDerivativeByVg(vg, vk, vs, vp);
    dIpdVk = calculatePlateCurrent1stDerivativeByVk(vg, vk, vs, vp);
    dIpdVp = calculatePlateCurrent1stDerivativeByVp(vg, vk, vs, vp);
    dIpdVs = calculatePlateCurrent1stDerivativeByVs(vg, vk, vs, vp);
}

// ---------------------------------------------------------------------------------------------
// Screen law (Koren), with e = (Vs - Vk)/mu + (Vg - Vk)

KorenPentodeScreenCurrentModel::KorenPentodeScreenCurrentModel(KorenPentodeScreenCurrentModelParameters const& p)
    : params(p)
{}

namespace
{
// Example with mu = 10, Vs - Vk = 250 and Vg - Vk = -10: e = 25 - 10 = 15. The current ends where
// Vg - Vk falls to -25.
double screenControlVoltage(KorenPentodeScreenCurrentModelParameters const& p, double vg, double vk, double vs)
{
    return (vs - vk) / p.mu + (vg - vk);
}

// X * e^(X-1) / kg2, the derivative of the current by e (0 at and below e = 0).
double screenSlope(KorenPentodeScreenCurrentModelParameters const& p, double e)
{
    // Matches the cut-off test of the current itself, and keeps pow away from a negative base and,
    // for X below 1, from an infinite slope at 0.
    if (e <= 0.0)
        return 0.0;
    return p.X * std::pow(e, p.X - 1.0) / p.kg2;
}
} // namespace

double KorenPentodeScreenCurrentModel::calculateScreenCurrent(double vg, double vk, double vs, double) const
{
    double const e = screenControlVoltage(params, vg, vk, vs);
    if (e <= 0.0)
        return 0.0;
    // This is e^X written through the logarithm, so it depends on the test above having removed e
    // <= 0.
    return std::exp(params.X * std::log(e)) / params.kg2;
}

double KorenPentodeScreenCurrentModel::calculateScreenCurrent1stDerivativeByVp(double, double, double, double) const
{
    // The plate voltage does not enter e; the zero fills the plate column of the solver's
    // Jacobian.
    return 0.0;
}

double KorenPentodeScreenCurrentModel::calculateScreenCurrent1stDerivativeByVs(double vg, double vk, double vs,
                                                                               double) const
{
    // Chain rule: e changes by 1/mu per volt on the screen.
    return screenSlope(params, screenControlVoltage(params, vg, vk, vs)) / params.mu;
}

double KorenPentodeScreenCurrentModel::calculateScreenCurrent1stDerivativeByVk(double vg, double vk, double vs,
                                                                               double) const
{
    // The cathode voltage occurs in both parts of e, which gives -1/mu and -1.
    return -(1.0 + 1.0 / params.mu) * screenSlope(params, screenControlVoltage(params, vg, vk, vs));
}

double KorenPentodeScreenCurrentModel::calculateScreenCurrent1stDerivativeByVg(double vg, double vk, double vs,
                                                                               double) const
{
    return screenSlope(params, screenControlVoltage(params, vg, vk, vs));
}

void KorenPentodeScreenCurrentModel::calculateScreenCurrentAndDerivatives(double vg, double vk, double vs, double vp,
                                                                          double& is, double& dIsdVg, double& dIsdVk,
                                                                          double& dIsdVs, double& dIsdVp) const
{
    is = calculateScreenCurrent(vg, vk, vs, vp);
    // Here the screen comes before the plate, unlike in the plate law's combined operation.
    dIsdVg = calculateScreenCurrent1stDerivativeByVg(vg, vk, vs, vp);
    dIsdVk = calculateScreenCurrent1stDerivativeByVk(vg, vk, vs, vp);
    dIsdVs = calculateScreenCurrent1stDerivativeByVs(vg, vk, vs, vp);
    dIsdVp = calculateScreenCurrent1stDerivativeByVp(vg, vk, vs, vp);
}

// ---------------------------------------------------------------------------------------------
// Grid law (softplus raised to a power), with v = Vg - Vk and q = exp(k*v). ln(1 + q) is evaluated
// as log1p(q), accurate also where q is tiny (a strongly negative grid).

ZoelzerPentodeGridCurrentModel::ZoelzerPentodeGridCurrentModel(ZoelzerPentodeGridCurrentModelParameters const& p)
    : params(p)
{}

double ZoelzerPentodeGridCurrentModel::calculateGridCurrent(double vg, double vk, double, double) const
{
    double const q = std::exp(params.k * (vg - vk));
    // At v = 0, q is 1 and the base of the power is 0.693/k, so the grid already conducts at zero
    // bias. When q underflows to 0 the current is exactly c, given a positive E.
    return params.a * std::pow(std::log1p(q) / params.k, params.E) + params.c;
}

double ZoelzerPentodeGridCurrentModel::calculateGridCurrent1stDerivativeByVp(double, double, double, double) const
{
    return 0.0;
}

double ZoelzerPentodeGridCurrentModel::calculateGridCurrent1stDerivativeByVs(double, double, double, double) const
{
    return 0.0;
}

double ZoelzerPentodeGridCurrentModel::calculateGridCurrent1stDerivativeByVg(double vg, double vk, double, double) const
{
    double const q = std::exp(params.k * (vg - vk));
    // The slope of ln(1 + q)/k by v is q/(1 + q), one half at v = 0. The k^(1-E) comes from taking
    // 1/k out of the power; c drops out.
    return params.a * params.E * std::pow(params.k, 1.0 - params.E) * q * std::pow(std::log1p(q), params.E - 1.0)
           / (1.0 + q);
}

double ZoelzerPentodeGridCurrentModel::calculateGridCurrent1stDerivativeByVk(double vg, double vk, double vs,
                                                                             double vp) const
{
    // The law sees only Vg - Vk, so the cathode derivative mirrors the grid one.
    return -calculateGridCurrent1stDerivativeByVg(vg, vk, vs, vp);
}

void ZoelzerPentodeGridCurrentModel::calculateGridCurrentAndDerivatives(double vg, double vk, double vs, double vp,
                                                                        double& ig, double& dIgdVg, double& dIgdVk,
                                                                        double& dIgdVs, double& dIgdVp) const
{
    ig = calculateGridCurrent(vg, vk, vs, vp);
    dIgdVg = calculateGridCurrent1stDerivativeByVg(vg, vk, vs, vp);
    dIgdVk = calculateGridCurrent1stDerivativeByVk(vg, vk, vs, vp);
    dIgdVs = calculateGridCurrent1stDerivativeByVs(vg, vk, vs, vp);
    dIgdVp = calculateGridCurrent1stDerivativeByVp(vg, vk, vs, vp);
}

} // namespace Tavrel
