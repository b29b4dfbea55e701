#include "models/amplifier/gen1/BrevantiLumoOverdriveTonestack.h"

namespace Tavrel
{

namespace
{

// Bass pot taper: piecewise linear through five points.
double bassTaper(double v)
{
    constexpr double x[5] = {0.0, 0.2, 0.5, 0.8, 1.0};
    constexpr double y[5] = {0.0, 0.043, 0.113, 0.524, 1.0};
    if (v <= x[0])
        return y[0];
    for (int i = 1; i < 5; ++i)
        if (v <= x[i])
            return v == x[i] ? y[i] : y[i - 1] + (v - x[i - 1]) * (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    return v > x[4] ? y[4] : v; // above the table, or NaN (kept)
}

// r = x·y for polynomials of degrees nx − 1 and ny − 1 (ascending powers).
template <int NX, int NY>
void multiply(const double (&x)[NX], const double (&y)[NY], double (&r)[NX + NY - 1])
{
    for (double& c : r)
        c = 0.0;
    for (int i = 0; i < NX; ++i)
        for (int j = 0; j < NY; ++j)
            r[i + j] += x[i] * y[j];
}

} // namespace

BrevantiLumoOverdriveTonestack::BrevantiLumoOverdriveTonestack(double resistance, float sampleRate)
    : ParametricIIRFilter(sampleRate),
      sourceResistance(resistance)
{
    parameters[bass] = 0.5f;
    parameters[middle] = 0.5f;
    parameters[treble] = 0.5f;
    parameters[volume] = 0.2f;
    onParameterValueChange();
    reloadCurrentParameters();
}

BrevantiLumoOverdriveTonestack::~BrevantiLumoOverdriveTonestack() = default;

BrevantiLumoOverdriveTonestack::Resistances BrevantiLumoOverdriveTonestack::resistancesFor(float bassValue,
                                                                                           float middleValue,
                                                                                           float trebleValue,
                                                                                           float volumeValue, double rx)
{
    const double p0 = bassValue, p1 = middleValue, p2 = trebleValue, p3 = volumeValue;
    const double w = bassTaper(p0);
    const double g = p3 <= 0.5 ? 0.2 * p3 : 1.8 * (p3 - 0.5) + 0.1;

    Resistances r;
    r.treblePotLower = 250000.0 * p2 + 1.0;
    r.treblePotUpper = 250000.0 * (1.0 - p2) + 1.0;
    r.middlePotLower = 25000.0 * p1 + 1.0;
    r.bassAndMiddle = 1000000.0 * w + 25000.0 * (1.0 - p1) + 1.0;
    r.volumePotLower = 500000.0 * g + 1.0;
    r.volumePotUpper = 500000.0 * (1.0 - g) + 470000.0;
    r.source = rx;
    return r;
}

// Derivation, by nodal analysis of the network in the header.
//
// 1. The volume branch. Seen from the treble wiper it is RvU in series with the output node,
//    whose admittance to ground is Yo = 1/RvL + s·CL + s·Cs/(1 + s·τ), τ = Rs·Cs the time
//    constant of the load's series branch. With
//        Q(s) = RvL·(1 + s·τ)·Yo = 1 + (τ + (CL + Cs)·RvL)·s + τ·CL·RvL·s²
//        P(s) = RvL·(1 + s·τ) + RvU·Q(s)
//    the branch admits Q/P and divides the wiper voltage by P/(RvL·(1 + s·τ)).
//
// 2. The three-knob network from the source to the wiper, with an admittance Y from the wiper to
//    ground. Y enters only the wiper's diagonal entry of the nodal matrix, so its determinant is
//    affine in Y and the wiper voltage per source volt is N/(D0 + Y·D1): D0 with the wiper open,
//    D1 with the wiper grounded (both scaled by the product of the network's resistances, which
//    makes every coefficient a sum of resistance products), N the cofactor of the source. All
//    three are cubic in s; N has no constant term (no DC path from the input).
//
// 3. With Y = 1/RL + Q/P (RL the 970000.01 Ω wiper load):
//        H(s) = RL·RvL·(1 + s·τ)·N / (RL·P·D0 + (P + RL·Q)·D1)
//    a numerator of degree 4 with the load's factor (1 + s·τ) and every term carrying RvL, over
//    a denominator of degree 5. Every term is positive, so the evaluation has no cancellation.
//
// Abbreviations below: Rt = RtL + RtU (the whole treble pot), T = RbM + RmL + RtL (the DC path
// from the wiper to ground), Rp = R1 + Rx (slope resistor and source), X = RtL·RtU + Rt·Rx.
void BrevantiLumoOverdriveTonestack::computeCoefficients(const Resistances& r, double (&a)[6], double (&b)[6])
{
    const double rtl = r.treblePotLower, rtu = r.treblePotUpper, rml = r.middlePotLower, rbm = r.bassAndMiddle,
                 rvl = r.volumePotLower, rvu = r.volumePotUpper, rx = r.source;

    constexpr double ct = trebleCapacitor, cb = bassCapacitor, cm = middleCapacitor, r1 = slopeResistor;
    constexpr double rl = wiperLoad, cl = loadCapacitor, cs = loadSeriesCapacitor;
    constexpr double tau = loadSeriesResistor * loadSeriesCapacitor;

    const double rt = rtl + rtu;
    const double t = rbm + rml + rtl;
    const double rp = r1 + rx;
    const double x = rtl * rtu + rt * rx;
    const double ctcb = ct * cb, ctcm = ct * cm, cbcm = cb * cm, ctcbcm = ct * cb * cm;

    // Step 2: the three-knob network.
    const double d0[4] = {
        1.0,
        ct * (rbm + rml + rt + rx) + cb * (rp + rbm + rml) + cm * (rp + rml),
        ctcb * (r1 * (rbm + rml + rt + rx) + rt * (rbm + rml + rx))
            + ctcm * (r1 * (rbm + rml + rt + rx) + rbm * (rml + rx) + rt * (rml + rx)) + cbcm * rbm * (rp + rml),
        ctcbcm * rbm * (r1 * (rml + rt + rx) + rt * (rml + rx)),
    };
    const double d1[4] = {
        t,
        ct * (rtu + rx) * t + cb * (rp * t + rtl * (rbm + rml)) + cm * (rp * t + rml * (rbm + rtl)),
        ctcb * (r1 * (rtu + rx) * t + (rbm + rml) * x + rtl * rtu * rx)
            + ctcm * (r1 * (rtu + rx) * t + rbm * (rml * (rtu + rx) + rtu * rx) + rml * x + rtl * rtu * rx)
            + cbcm * rbm * (rp * (rml + rtl) + rml * rtl),
        ctcbcm * rbm * (r1 * (rml + rtl) * (rtu + rx) + rml * x + rtl * rtu * rx),
    };
    const double n[4] = {
        0.0,
        ct * t + cb * (rbm + rml) + cm * rml,
        ctcb * (r1 * t + rt * (rbm + rml)) + ctcm * (r1 * t + rml * (rbm + rt)) + cbcm * rbm * rml,
        ctcbcm * rbm * (r1 * (rml + rtl) + rml * rt),
    };

    // Step 1: the volume branch.
    const double v = rvl + rvu;
    const double q[3] = {1.0, tau + (cl + cs) * rvl, tau * cl * rvl};
    const double p[3] = {v, tau * v + (cl + cs) * rvl * rvu, tau * cl * rvl * rvu};
    const double pPlusRlQ[3] = {p[0] + rl * q[0], p[1] + rl * q[1], p[2] + rl * q[2]};
    const double loadZero[2] = {1.0, tau};

    // Step 3: the whole transfer function.
    double pd0[6], pd1[6], zn[5];
    multiply(p, d0, pd0);
    multiply(pPlusRlQ, d1, pd1);
    multiply(loadZero, n, zn);

    constexpr double k = coefficientScale;
    for (int i = 0; i < 6; ++i)
        a[i] = k * (rl * pd0[i] + pd1[i]);
    for (int i = 0; i < 5; ++i)
        b[i] = k * rl * rvl * zn[i];
    b[5] = 0.0;
}

void BrevantiLumoOverdriveTonestack::onParameterValueChange()
{
    computeCoefficients(getResistances(), analogDenominator, analogNumerator);
    updateDigitalCoefficients();
}

} // namespace Tavrel
