#pragma once

// Closed-form transfer functions of the amplifier's power stage.
//
// The power stage is one linear circuit: a long-tailed-pair phase inverter (the "inner network"),
// an output stage reduced to the transconductance RX, an ideal output transformer (turns ratio
// 25, impedance ratio 625), the speaker load, and a global negative-feedback branch shaped by the
// Presence and Depth controls:
//
//   nodeOut ── Zload, RP/625 to ground; 25·RX·V(nodeDrive) injected by the output stage
//   nodeOut ── Rfb ── (Rdp ∥ 4.7 nF) ── 1 µF ── nodeFb          (the 1 µF is shorted in tap 1)
//   nodeFb  ── Rpr ── 0.1 µF ── ground                            (Presence)
//   source  ── Rin ── nodeIn; the inner network joins nodeIn, nodeFb and nodeDrive
//
// Three transfer functions ("taps") of that circuit are available:
//   tap 0  V(nodeDrive) / Vsrc, loop closed                           order 10
//   tap 1  V(nodeOut)   / Vsrc, loop closed, 1 µF and 0.1 µF grid
//          coupling shorted, triode B's plate resistance 62500 Ω      order 8
//   tap 2  V(nodeOut)   / V(nodeDrive), drive imposed, source grounded order 10
//
// Every coefficient array has the form  Dplate·F(Rfb → Rfb + Zout) + RP·Nload·(RX·W + K),  where
// F is the feedback side's polynomial (linear in Rfb), Zout = (RP/625) ∥ Zload the load side seen
// from the output node, W the loop through the output stage and K the feed-through of the
// feedback branch. The inner network enters only through a few polynomials in s (its determinant
// with nodeFb open or grounded, and its transmissions), which depend on Rin alone and are
// precomputed in the implementation.
//
// All arithmetic is double precision, straight-line sums and products with no division and no
// branch on values; nothing allocates.

#include "models/amplifier/gen1/PowerStagePolynomial.h"
#include "models/amplifier/gen1/SpeakerReactiveLoad.h"

namespace Tavrel
{
namespace PowerStage
{

/** The fourteen element values every coefficient is computed from. */
struct Elements
{
    double R1;  ///< load: series resistance
    double R2m; ///< load: R2 scaled by parameter 5
    double R3m; ///< load: R3 scaled by parameter 4
    double R4;  ///< load
    double RP;  ///< resistance across the transformer primary
    double RX;  ///< output-stage transconductance, siemens
    double C1;  ///< load capacitance, farads
    double L1;  ///< load inductances, henries
    double L2;
    double L3;
    double Rpr; ///< Presence resistance
    double Rdp; ///< Depth resistance (across 4.7 nF in the feedback branch)
    double Rfb; ///< feedback resistance
    double Rin; ///< source impedance plus the 1 MΩ grid stopper
};

/** The load record the power-stage filter starts with. */
constexpr SpeakerReactiveLoad defaultSpeakerLoad{32.0,   0.9425,  63.685,    8.84,    3.75, 14382.0,
                                                 0.0105, 0.00044, 0.0004875, 0.00275, 0.003};

/** Number of parameters the element values are formed from (indices 1 to 5 are read). */
constexpr int numControlParameters = 6;

/** The Depth and Feedback tapers: five-point piecewise-linear tables over 0, 0.2, 0.5, 0.8, 1,
    looked up in single precision. Inputs outside 0..1 extrapolate the end segments; NaN gives
    NaN. */
float depthTaper(float v);
float feedbackTaper(float v);

/** A control position as the element values use it: NaN becomes the mid position 0.5, anything
    else is limited to 0..1, so that no resistance turns negative or NaN. */
float limitControl(float v);

/** A load value as the element values use it: a non-finite value is replaced by the default
    record's value, a negative one by 0 (every element of the record is a non-negative quantity). */
double limitLoadValue(double v, double fallback);

/** Element values from parameters[1..5], the load record and the source impedance. Every input is
    limited first (limitControl, limitLoadValue; a negative or non-finite source impedance counts
    as 0), so the element values are always finite and non-negative:
        Rpr = (1 − p1)·25000 + 1,  Rdp = depthTaper(p2)·400000 + 1,
        Rfb = feedbackTaper(p3)·100000 + 15000,  R2m = R2·p5,  R3m = R3·p4,
        Rin = sourceImpedance + 1000000. */
Elements makeElements(float const* parameters, SpeakerReactiveLoad const& load, double sourceImpedance);

//==============================================================================================
// Shared factors

struct LoadFactors
{
    SPolynomial<4> nload;  ///< numerator of Zload
    SPolynomial<4> dload;  ///< denominator of Zload (= ∂Nload/∂R1)
    SPolynomial<4> dplate; ///< Nload + (RP/625)·Dload
};

struct BranchFactors
{
    SPolynomial<1> epr;  ///< 1 + 1e-7·Rpr·s
    SPolynomial<1> edp;  ///< 1 + 4.7e-9·Rdp·s
    SPolynomial<2> nfb;  ///< Edp + 1e-6·s·(Rdp + Rfb·Edp): branch impedance Nfb / (1e-6·s·Edp)
    SPolynomial<1> nfb1; ///< Rdp + Rfb·Edp: the branch without its 1 µF, impedance Nfb1 / Edp
};

LoadFactors makeLoadFactors(Elements const& e);
BranchFactors makeBranchFactors(Elements const& e);

/** The inner network's polynomials for one coefficient array: with nodeFb open, with nodeFb
    grounded, and the transmission that array needs (the forward gain of a loop, or a
    feed-through; zero where the array has none). Hshort / Hopen is the network's impedance from
    nodeFb to ground. */
template <int Degree>
struct InnerNetwork
{
    SPolynomial<Degree> open;
    SPolynomial<Degree> shorted;
    SPolynomial<Degree> transmission;
};

InnerNetwork<3> tap0NumeratorNetwork();             ///< Hopen, Hshort (no Rin)
InnerNetwork<3> tap0DenominatorNetwork(double rin); ///< Hopen, Hshort, Hgain
InnerNetwork<3> tap2Network(double rin);            ///< Hopen, Hshort of the denominator, Hfeed of the numerator
InnerNetwork<2> tap1NumeratorNetwork();             ///< Hopen, Hshort, Hfeed (no Rin)
InnerNetwork<2> tap1DenominatorNetwork(double rin); ///< Hopen, Hshort, Hgain

/** A feedback-side polynomial F and its coefficient of Rfb (F is linear in Rfb). */
template <int Degree>
struct FeedbackSide
{
    SPolynomial<Degree> f;
    SPolynomial<Degree> dfdRfb;
};

/** F = Epr·(Hopen·Nfb + 1e-6·s·Edp·Hshort) + 1e-7·s·Nfb·Hshort (feedback branch with its 1 µF). */
FeedbackSide<6> feedbackSide(BranchFactors const& branch, InnerNetwork<3> const& inner);

/** F = Epr·(Hopen·Nfb1 + Edp·Hshort) + 1e-7·s·Nfb1·Hshort (tap 1: the 1 µF shorted). */
FeedbackSide<4> feedbackSideTap1(BranchFactors const& branch, SPolynomial<2> const& open,
                                 SPolynomial<2> const& shorted);

//==============================================================================================
// The three taps, with the intermediate polynomials they are built from.

struct Tap0
{
    FeedbackSide<6> numeratorSide;   ///< FB0 and ∂FB0/∂Rfb
    FeedbackSide<6> denominatorSide; ///< FA0 and ∂FA0/∂Rfb
    SPolynomial<6> loop;             ///< WA0 = s·Epr·Edp·Hgain
    SPolynomial<10> b;
    SPolynomial<10> a;
};

struct Tap1
{
    SPolynomial<4> wb1;              ///< coefficient of RX in T1
    SPolynomial<4> kb1;              ///< Epr·Edp·Hfeed
    SPolynomial<4> t1;               ///< RX·WB1 + KB1
    FeedbackSide<4> denominatorSide; ///< FA1 and ∂FA1/∂Rfb
    SPolynomial<4> loop;             ///< WA1 = Epr·Edp·Hgain
    SPolynomial<8> b;
    SPolynomial<8> a;
};

struct Tap2
{
    InnerNetwork<3> inner;
    FeedbackSide<6> side; ///< FA2 and ∂FA2/∂Rfb, shared by numerator and denominator
    SPolynomial<6> kb2;   ///< s·Epr·Edp·Hfeed
    SPolynomial<6> t2;    ///< 0.04·RX·FA2 + KB2
    SPolynomial<10> b;
    SPolynomial<10> a;
};

Tap0 computeTap0(Elements const& e);
Tap1 computeTap1(Elements const& e);
Tap2 computeTap2(Elements const& e);

} // namespace PowerStage
} // namespace Tavrel
