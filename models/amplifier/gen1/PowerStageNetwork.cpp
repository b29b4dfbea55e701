/*
 * Turns control positions, a speaker load and a source impedance into the s-domain numerator b and
 * denominator a of the power stage's three transfer functions. makeElements limits the raw inputs
 * and yields element values; each computeTap function then builds the load and branch factors from
 * them, evaluates its inner-network polynomials at Rin and combines the three. Fractions stay
 * multiplied through, so no element value is ever a divisor, and b and a are meaningful only as a
 * pair made from the same Elements. The compute functions check nothing themselves. Only constant
 * tables are shared, so calls do not affect each other.
 */
#include "models/amplifier/gen1/PowerStageNetwork.h"

#include <cmath>

namespace Tavrel
{
namespace PowerStage
{

namespace
{

//==============================================================================================
// Tapers

constexpr int taperPoints = 5;
// Must stay strictly ascending: lookUp bisects on these values and divides by the difference of
// neighbours.
constexpr float taperAbscissae[taperPoints] = {0.0f, 0.2f, 0.5f, 0.8f, 1.0f};
constexpr float depthOrdinates[taperPoints] = {0.0f, 0.055f, 0.173f, 0.483f, 1.0f};
constexpr float feedbackOrdinates[taperPoints] = {0.0f, 0.04f, 0.12f, 0.672f, 1.0f};

// Offsets of the two exact-match shortcut points from the first and from the last table point.
constexpr int firstShortcut = 0;
constexpr int lastShortcut = taperPoints - 1 - 0;

// Piecewise-linear interpolation in a taper table. For v = 0.65 the bisection ends at lo = 2, t is
// 0.5, and the depth table gives 0.173 + 0.31 × 0.5 = 0.328. Outside 0..1 the first or last
// segment is extended, not held.
float lookUp(float const (&y)[taperPoints], float v)
{
    float const(&x)[taperPoints] = taperAbscissae;
    // The end points return their table values exactly, without interpolation rounding.
    if (v == x[firstShortcut])
        return y[firstShortcut];
    if (v == x[lastShortcut])
        return y[lastShortcut];

    // Keeps lo below hi and stops when they are neighbours, so lo is at most taperPoints - 2 and
    // lo + 1 stays inside the table. A v equal to an inner point ends with lo on that point and t
    // = 0.
    int lo = 0;
    int hi = taperPoints - 1;
    while (hi - lo > 1)
    {
        int const mid = (lo + hi) / 2;
        if (x[mid] > v)
            hi = mid;
        else
            lo = mid; // also for NaN, which then propagates below
    }

    float const t = (v - x[lo]) / (x[lo + 1] - x[lo]);
    return y[lo] + (y[lo + 1] - y[lo]) * t;
}

//==============================================================================================
// Inner-network polynomials. Each is the multiplied-through determinant (or cofactor) of the
// phase inverter's nodal admittance matrix, scaled by the product of its ten resistances so that
// the coefficients are polynomial; where Rin appears the value is constant + Rin × perOhm.

template <int Degree>
struct RinLinear
{
    double constant[Degree + 1];
    double perOhm[Degree + 1];

    // Evaluates the polynomial at one Rin in ohms. For a0Open at 1 MΩ, c[0] is -2.2687e22 -
    // 2.3007e17 × 1e6, about -2.5275e23, so the perOhm part dominates there.
    SPolynomial<Degree> at(double rin) const
    {
        SPolynomial<Degree> p;
        for (int k = 0; k <= Degree; ++k)
            p.c[k] = constant[k] + rin * perOhm[k];
        return p;
    }
};

template <int Degree>
constexpr SPolynomial<Degree> fixed(double const (&c)[Degree + 1])
{
    SPolynomial<Degree> p;
    for (int k = 0; k <= Degree; ++k)
        p.c[k] = c[k];
    return p;
}

// Tap 0 denominator (full network).
constexpr RinLinear<3> a0Open{
    {-2.2687107366135567e22, -3.512906487249937e21, -1.0810099699568188e16, -781245618.6531875},
    {-2.3006616664938282e17, -3.668681450185709e16, -296240569875.96625, -62441.41937828001}};
constexpr RinLinear<3> a0Short{
    {-7.677792957584428e25, -1.3495583338746588e25, -4.1681511204206854e19, -3003755494995.824},
    {-7.82235728573672e20, -1.4222055270694106e20, -1290431286174963.0, -265941200.15340474}};
constexpr RinLinear<3> a0Gain{{-6.0769231641204e18, -1.39021611465075e19, 340645714625.81104, 0.0},
                              {-60610900041403.97, -139135915774176.08, -27996783.51207429, 5.68600258408248}};

// Tap 0 numerator: the transmission from nodeIn to nodeDrive, so nodeIn's row is gone and Rin
// does not enter.
constexpr double b0Open[4] = {-4.33669302961577e22, -7.43628239641286e22, 1.40375860440345e15, -7.81245618653186e8};
constexpr double b0Short[4] = {-1.88496065946e26, -3.479577910102e26, 6.828219089706e18, -3.003755494996e12};

// Tap 2 denominator (nodeDrive grounded).
constexpr RinLinear<3> a2Open{{-7.70638019021425e26, -1.62292586938872e26, -3.42141254977548e20, 0.0},
                              {-7.838576413588552e21, -1.721182585514957e21, -1.528910683145408e16, -781245618.653186}};
constexpr RinLinear<3> a2Short{
    {-2.63450717618402e30, -6.630364624129369e29, -1.315474480964482e24, 0.0},
    {-2.693829949231779e25, -7.089329864265532e24, -6.846556972063861e19, -3003755494995.828}};

// Tap 2 numerator feed-through, in factored form Kw·(1 + τw·s)·(1 + τ0·s + Rin·(a0 + a1·s + a2·s²)).
// τw is 0.1 µF times the 1010000.01 Ω of grid leak and tail resistor; a0 = 1/100 kΩ + 1/1 MΩ.
constexpr double b2FeedScale = -6.33326405533374e15;
constexpr double b2FeedTauW = 0.101000001;
constexpr double b2FeedTau0 = 2.951020639427e-6;
constexpr double b2FeedPerOhm[3] = {1.099999999e-5, 1.534236103081e-10, 3.555642350528e-16};

// Tap 1 (both coupling capacitors shorted, triode B's plate resistance 62500 Ω).
constexpr RinLinear<2> a1Open{{-3.51283732535451e28, -1.08100931628025e23, -7.81245494362496e15},
                              {-3.66857771086127e23, -2.96240025646839e18, -6.24414094638744e11}};
constexpr RinLinear<2> a1Short{{-1.34953488619052e32, -4.16814885061483e26, -3.00375501668678e19},
                               {-1.42216688159456e27, -1.29042901556582e22, -2.65941157918250e15}};
constexpr RinLinear<2> a1Gain{{-1.39021814544219e32, 3.40645663991794e24, 0.0},
                              {-1.39136123486279e27, -2.79968349775743e20, 5.68600168316150e13}};
constexpr double b1Short[3] = {-1.39183312997689e32, 2.73129366138192e24, -1.20150200667471e18};
constexpr double b1Open[3] = {-2.97451712197435e28, 5.61505286787185e20, -3.12498197744999e14};
constexpr double b1Feed[3] = {-1.00711531851752e25, -3.04860208996173e19, -2.2744006732646e12};

// Branch constants.
constexpr double presenceCapacitance = 1e-7; // in series with Rpr
constexpr double depthCapacitance = 4.7e-9;  // across Rdp
// Also built into the behaviour of the constant loop and feed-through tables, which do not read
// it; changing it here alone alters only the branch factors and feedbackSide.
constexpr double couplingCapacitance = 1e-6; // in series in the feedback branch (taps 0 and 2)
// Square of the 25:1 voltage ratio below; the two constants must change together.
constexpr double impedanceRatio = 625.0;     // transformer, primary to secondary
constexpr double voltageRatio = 0.04;        // 1/25

bool isFinite(double v)
{
    return std::isfinite(v);
}

} // namespace

//==============================================================================================

float depthTaper(float v)
{
    return lookUp(depthOrdinates, v);
}
float feedbackTaper(float v)
{
    return lookUp(feedbackOrdinates, v);
}

// Clamps a control to 0..1, infinities included. NaN fails both comparisons of the clamp and would
// pass through it, so it is caught first and becomes mid-position.
float limitControl(float v)
{
    if (v != v)
        return 0.5f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// NaN and both infinities give the fallback, while a finite negative value becomes 0, not the
// fallback.
double limitLoadValue(double v, double fallback)
{
    if (!isFinite(v))
        return fallback;
    return v < 0.0 ? 0.0 : v;
}

// Reads parameters[1] to parameters[5], so the array needs at least six entries; entry 0 is not
// used. Each unusable load value is replaced on its own, leaving the rest of the load as given.
Elements makeElements(float const* parameters, SpeakerReactiveLoad const& load, double sourceImpedance)
{
    SpeakerReactiveLoad const& d = defaultSpeakerLoad;
    double const p1 = limitControl(parameters[1]);
    float const p2 = limitControl(parameters[2]);
    float const p3 = limitControl(parameters[3]);
    double const p4 = limitControl(parameters[4]);
    double const p5 = limitControl(parameters[5]);
    // The comparison alone would let +infinity through, hence the finite test; anything unusable
    // counts as an ideal source of 0 Ω.
    double const source = isFinite(sourceImpedance) && sourceImpedance > 0.0 ? sourceImpedance : 0.0;

    Elements e;
    e.R1 = limitLoadValue(load.R1, d.R1);
    e.R2m = limitLoadValue(load.R2, d.R2) * p5;
    e.R3m = limitLoadValue(load.R3, d.R3) * p4;
    e.R4 = limitLoadValue(load.R4, d.R4);
    e.RP = limitLoadValue(load.RP, d.RP);
    e.RX = limitLoadValue(load.RX, d.RX);
    e.C1 = limitLoadValue(load.C1, d.C1);
    e.L1 = limitLoadValue(load.L1, d.L1);
    e.L2 = limitLoadValue(load.L2, d.L2);
    e.L3 = limitLoadValue(load.L3, d.L3);
    // Runs backwards: control 0 gives 25001 Ω and control 1 gives 1 Ω. The added ohm keeps the
    // resistance above zero.
    e.Rpr = ((1.0 - p1) * 25000.0) + 1.0;
    // Control 0.5 gives 0.173 × 400000 + 1, about 69201 Ω.
    e.Rdp = static_cast<double>(depthTaper(p2)) * 400000.0 + 1.0;
    // Control 0.5 gives 0.12 × 100000 + 15000, about 27000 Ω; the range is 15 kΩ to 115 kΩ.
    e.Rfb = static_cast<double>(feedbackTaper(p3)) * 100000.0 + 15000.0;
    e.Rin = source + 1000000.0;
    return e;
}

// Writes the load impedance as nload / dload: R1 in series with three parallel sections. Because
// the sections are never divided out, a control that brings R2m or R3m to zero just removes that
// section's term from nload.
LoadFactors makeLoadFactors(Elements const& e)
{
    // The three parallel sections' multiplied-through denominators.
    SPolynomial<1> const section2 = linear(e.R2m, e.L1);
    SPolynomial<2> section3;
    // R3m, L2 and C1 in parallel have the impedance s·L2·R3m / (R3m + s·L2 + s²·R3m·L2·C1); this
    // is its denominator.
    section3.c[0] = e.R3m;
    section3.c[1] = e.L2;
    section3.c[2] = e.R3m * e.L2 * e.C1;
    SPolynomial<1> const section4 = linear(e.R4, e.L3);

    SPolynomial<3> const sections23 = section2 * section3;
    SPolynomial<2> const sections24 = section2 * section4;
    SPolynomial<3> const sections34 = section3 * section4;

    LoadFactors f;
    f.dload = sections23 * section4;
    // Over the common denominator dload, each section's numerator is multiplied by the
    // denominators of the other two.
    f.nload = e.R1 * f.dload + timesS(e.L1 * e.R2m, sections34) + timesS(e.L2 * e.R3m, sections24)
              + timesS(e.L3 * e.R4, sections23);
    // Load in series with RP seen from the secondary, so nload / dplate is the voltage divider
    // between them.
    f.dplate = f.nload + (e.RP / impedanceRatio) * f.dload;
    return f;
}

BranchFactors makeBranchFactors(Elements const& e)
{
    BranchFactors f;
    f.epr = linear(1.0, presenceCapacitance * e.Rpr);
    f.edp = linear(1.0, depthCapacitance * e.Rdp);
    f.nfb.c[0] = 1.0;
    // The branch is Rfb, Rdp parallel to its capacitor, and the coupling capacitor, all in series.
    // Its admittance is s·couplingCapacitance·edp / nfb, and multiplying that out gives these
    // coefficients.
    f.nfb.c[1] = depthCapacitance * e.Rdp + couplingCapacitance * (e.Rdp + e.Rfb);
    f.nfb.c[2] = couplingCapacitance * depthCapacitance * e.Rdp * e.Rfb;
    // The same branch with the coupling capacitor shorted, as tap 1 needs it: the admittance
    // becomes edp / nfb1.
    f.nfb1 = linear(e.Rdp + e.Rfb, depthCapacitance * e.Rdp * e.Rfb);
    return f;
}

InnerNetwork<3> tap0NumeratorNetwork()
{
    // The transmission stays empty because feedbackSide reads only open and shorted.
    return {fixed<3>(b0Open), fixed<3>(b0Short), {}};
}

InnerNetwork<3> tap0DenominatorNetwork(double rin)
{
    return {a0Open.at(rin), a0Short.at(rin), a0Gain.at(rin)};
}

InnerNetwork<3> tap2Network(double rin)
{
    SPolynomial<2> rinFactor;
    rinFactor.c[0] = 1.0 + rin * b2FeedPerOhm[0];
    rinFactor.c[1] = b2FeedTau0 + rin * b2FeedPerOhm[1];
    rinFactor.c[2] = rin * b2FeedPerOhm[2];
    SPolynomial<3> const feed = b2FeedScale * (linear(1.0, b2FeedTauW) * rinFactor);
    return {a2Open.at(rin), a2Short.at(rin), feed};
}

InnerNetwork<2> tap1NumeratorNetwork()
{
    return {fixed<2>(b1Open), fixed<2>(b1Short), fixed<2>(b1Feed)};
}

InnerNetwork<2> tap1DenominatorNetwork(double rin)
{
    return {a1Open.at(rin), a1Short.at(rin), a1Gain.at(rin)};
}

// Adds the presence and feedback branch admittances to the inner network: f is open + (sum of both
// admittances) × shorted, multiplied through by epr·nfb.
FeedbackSide<6> feedbackSide(BranchFactors const& branch, InnerNetwork<3> const& inner)
{
    FeedbackSide<6> side;
    side.f = branch.epr * (inner.open * branch.nfb + timesS(couplingCapacitance, branch.edp * inner.shorted))
             + timesS(presenceCapacitance, branch.nfb * inner.shorted);
    // Exact derivative of f, since only nfb contains Rfb and its derivative is
    // s·couplingCapacitance·edp. f is linear in Rfb, so f + Z × dfdRfb is f with Z added in
    // series. Any change to f must be carried over here.
    side.dfdRfb = timesS(couplingCapacitance,
                         branch.edp * (branch.epr * inner.open + timesS(presenceCapacitance, inner.shorted)));
    return side;
}

FeedbackSide<4> feedbackSideTap1(BranchFactors const& branch, SPolynomial<2> const& open, SPolynomial<2> const& shorted)
{
    FeedbackSide<4> side;
    side.f =
        branch.epr * (open * branch.nfb1 + branch.edp * shorted) + timesS(presenceCapacitance, branch.nfb1 * shorted);
    // Here the derivative of nfb1 with respect to Rfb is edp, without the factor s.
    side.dfdRfb = branch.edp * (branch.epr * open + timesS(presenceCapacitance, shorted));
    return side;
}

Tap0 computeTap0(Elements const& e)
{
    LoadFactors const load = makeLoadFactors(e);
    BranchFactors const branch = makeBranchFactors(e);
    double const reflected = e.RP / impedanceRatio;
    InnerNetwork<3> const denominatorNetwork = tap0DenominatorNetwork(e.Rin);

    Tap0 t;
    t.numeratorSide = feedbackSide(branch, tap0NumeratorNetwork());
    t.denominatorSide = feedbackSide(branch, denominatorNetwork);
    // The factor s comes from the series coupling capacitor in the feedback admittance; tap 1,
    // where it is shorted, has none.
    t.loop = timesS(1.0, branch.epr * branch.edp * denominatorNetwork.transmission);

    // The feedback branch starts at the speaker, whose source impedance, reflected parallel to the
    // load, is reflected·nload / dplate. This adds it to Rfb through dfdRfb and multiplies through
    // by dplate.
    t.b = load.dplate * t.numeratorSide.f + reflected * (load.nload * t.numeratorSide.dfdRfb);
    // The denominator gets the same correction plus the loop term, which closes the feedback
    // through the output stage.
    t.a = load.dplate * t.denominatorSide.f + reflected * (load.nload * t.denominatorSide.dfdRfb)
          + (e.RX * e.RP) * (load.nload * t.loop);
    return t;
}

Tap1 computeTap1(Elements const& e)
{
    LoadFactors const load = makeLoadFactors(e);
    BranchFactors const branch = makeBranchFactors(e);
    double const reflected = e.RP / impedanceRatio;
    InnerNetwork<2> const numeratorNetwork = tap1NumeratorNetwork();
    InnerNetwork<2> const denominatorNetwork = tap1DenominatorNetwork(e.Rin);

    Tap1 t;
    // Only f is used from the numerator side; its derivative is dropped.
    t.wb1 = feedbackSideTap1(branch, numeratorNetwork.open, numeratorNetwork.shorted).f;
    t.kb1 = branch.epr * branch.edp * numeratorNetwork.transmission;
    t.t1 = e.RX * t.wb1 + t.kb1;
    // Load factors of degree 4 times a side of degree 4 give order 8; taps 0 and 2 reach 4 + 6 =
    // 10.
    t.b = e.RP * (load.nload * t.t1);

    t.denominatorSide = feedbackSideTap1(branch, denominatorNetwork.open, denominatorNetwork.shorted);
    t.loop = branch.epr * branch.edp * denominatorNetwork.transmission;
    t.a = load.dplate * t.denominatorSide.f + reflected * (load.nload * t.denominatorSide.dfdRfb)
          + (e.RX * e.RP) * (load.nload * t.loop);
    return t;
}

// One inner network serves both b and a, so t.side is computed once and shared.
Tap2 computeTap2(Elements const& e)
{
    LoadFactors const load = makeLoadFactors(e);
    BranchFactors const branch = makeBranchFactors(e);
    double const reflected = e.RP / impedanceRatio;

    Tap2 t;
    t.inner = tap2Network(e.Rin);
    t.side = feedbackSide(branch, t.inner);
    t.kb2 = timesS(1.0, branch.epr * branch.edp * t.inner.transmission);
    // Sum of the path through the output stage and the direct feed-through along the feedback
    // branch.
    t.t2 = (voltageRatio * e.RX) * t.side.f + t.kb2;
    t.b = e.RP * (load.nload * t.t2);
    // No loop term as in the other taps, because the drive is imposed and feedback cannot change
    // it.
    t.a = load.dplate * t.side.f + reflected * (load.nload * t.side.dfdRfb);
    return t;
}

} // namespace PowerStage
} // namespace Tavrel
