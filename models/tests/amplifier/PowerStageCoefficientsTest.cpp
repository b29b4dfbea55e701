// Under test: namespace PowerStage.
// Closed-form power-stage coefficients: tapers, element values, shared factors and the numerator
// and denominator of each output tap against reference values computed independently.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "models/amplifier/gen1/PowerStageNetwork.h"

using namespace Tavrel;
using namespace Tavrel::PowerStage;

namespace
{

// Adds to a fixed 1 MΩ in Rin, giving the 1060000 Ω checked below; an ideal source leaves 1 MΩ.
constexpr double defaultSource = 60000.0;
// A second load record, far from the default one. Its R4 is 1e-12 and not 0, so the fourth section
// is nearly shorted while products such as R1·R2m·R3m·R4 remain nonzero and can be compared as
// ratios.
constexpr SpeakerReactiveLoad applicationLoad{32.0,   4.1,    117.5,    117.5,  1e-12, 14382.0,
                                              0.0105, 0.0002, 0.000135, 0.0135, 1.0};

// Wraps the control array so that it can be returned and copied by value. Index 1 sets Rpr, 2 Rdp,
// 3 Rfb, 4 scales R3m and 5 scales R2m; the remaining indices have no effect on the elements.
struct Parameters
{
    float p[18];
};

Parameters uniform(float v)
{
    Parameters p;
    for (float& x : p.p)
        x = v;
    return p;
}

// Indices 4 and 5 stay at 0.5, so R2m and R3m keep their default values and only the three branch
// resistances move.
Parameters withControls(float presence, float depth, float feedback)
{
    Parameters p = uniform(0.5f);
    p.p[1] = presence;
    p.p[2] = depth;
    p.p[3] = feedback;
    return p;
}

// Rebuilds every element from scratch, so results from different settings share nothing. Tests
// that need a value the controls cannot reach change the returned copy instead.
Elements elementsAt(const Parameters& p, const SpeakerReactiveLoad& load = defaultSpeakerLoad,
                    double source = defaultSource)
{
    return makeElements(p.p, load, source);
}

/** Element-wise relative comparison; a reference of exactly 0 must come out exactly 0. */
template <int D>
void expectCoefficients(const std::string& what, const SPolynomial<D>& got, const std::vector<double>& reference,
                        double tolerance)
{
    // The assertion leaves this helper only; the calling test goes on with its next table. A
    // reference may be shorter than the polynomial, in which case the loop at the end demands
    // exact zeros for the rest.
    ASSERT_LE(reference.size(), static_cast<size_t>(D + 1)) << what;
    for (size_t k = 0; k < reference.size(); ++k)
    {
        const double r = reference[k];
        // A ratio to zero is undefined, so a 0.0 in a table is a stricter claim: the coefficient
        // must vanish without any rounding residue. Otherwise the ratio to the reference must be
        // near 1, which also checks the sign and suits coefficients that range from about 1e40
        // down to 1e-15.
        if (r == 0.0)
            EXPECT_EQ(got.c[k], 0.0) << what << " [" << k << "]";
        else
            EXPECT_NEAR(got.c[k] / r, 1.0, tolerance) << what << " [" << k << "] = " << got.c[k] << ", expected " << r;
    }
    for (size_t k = reference.size(); k <= static_cast<size_t>(D); ++k)
        EXPECT_EQ(got.c[k], 0.0) << what << " [" << k << "] beyond the reference";
}

// Rounding to 10 digits shifts a value by at most 5 parts in 1e10, the worst case being a mantissa
// near 1, so this bound leaves a factor of two.
constexpr double printed = 1e-9; // tables printed to 10 significant digits

// Horner's scheme from the highest power down, with index k holding the coefficient of s^k. n is
// the degree, so both arrays need n + 1 entries.
std::complex<double> responseAt(const double* b, const double* a, int n, double hertz)
{
    const std::complex<double> s(0.0, 2.0 * M_PI * hertz);
    std::complex<double> nb = 0.0, na = 0.0;
    for (int k = n; k >= 0; --k)
    {
        nb = nb * s + b[k];
        na = na * s + a[k];
    }
    return nb / na;
}

// Numerator and denominator must have the same degree D. That holds for each tap, with 10 for taps
// 0 and 2 and 8 for tap 1.
template <int D>
std::complex<double> responseAt(const SPolynomial<D>& b, const SPolynomial<D>& a, double hertz)
{
    return responseAt(b.c, a.c, D, hertz);
}

/** |p(s)| relative to the sum of its terms' magnitudes at s = 2π·f (f complex, in Hz). */
template <int D>
double relativeResidual(const SPolynomial<D>& p, std::complex<double> hertz)
{
    // Dividing by the sum of the term magnitudes makes the measure independent of the polynomial's
    // scale: it is 1 when all terms point the same way and near 0 when they cancel. At a root
    // printed with few digits it stays about as small as the relative error of that root.
    const std::complex<double> s = 2.0 * M_PI * hertz;
    double scale = 0.0;
    for (int k = 0; k <= D; ++k)
        scale += std::abs(p.c[k]) * std::pow(std::abs(s), k);
    return std::abs(evaluate(p, s)) / scale;
}

} // namespace

//==============================================================================================
// Tapers and element values

TEST(PowerStageTapers, LookUpInSinglePrecision)
{
    // Both tapers are straight lines between the positions 0, 0.2, 0.5, 0.8 and 1. For depth, 0.35
    // lies halfway between 0.055 and 0.173 and gives 0.114. At 1.1 the last slope continues: 1 +
    // 0.1·(1 − 0.483)/0.2 = 1.2585.
    struct Case
    {
        float v;
        double depth;
        double feedback;
    };
    const Case cases[] = {
        {0.0f, 0.0, 0.0},
        {0.1f, 0.027499999850988388, 0.019999999552965164},
        {0.2f, double(0.055f), double(0.04f)},
        {0.35f, 0.11399999260902405, 0.07999999821186066},
        {0.5f, double(0.173f), double(0.12f)},
        {0.65f, 0.32799994945526123, 0.395999938249588},
        {0.8f, double(0.483f), double(0.672f)},
        {0.9f, 0.7414999008178711, 0.8359999656677246},
        {1.0f, 1.0, 1.0},
        {-0.1f, -0.027499999850988388, -0.019999999552965164}, // first segment extrapolated
        {1.1f, 1.2584999799728394, 1.1640000343322754},        // last segment extrapolated
    };
    for (const Case& c : cases)
    {
        // Widening the float result to double keeps it exact, so a taper evaluated in double
        // precision would fail at positions such as 0.35.
        EXPECT_EQ(double(depthTaper(c.v)), c.depth) << "depth at " << c.v;
        EXPECT_EQ(double(feedbackTaper(c.v)), c.feedback) << "feedback at " << c.v;
    }
    // The tapers themselves pass NaN and positions beyond 0..1 through. Limiting takes place when
    // the elements are built, as OutOfRangeInputsAreLimited checks.
    EXPECT_TRUE(std::isnan(depthTaper(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(feedbackTaper(std::numeric_limits<float>::quiet_NaN())));
}

TEST(PowerStageElements, DefaultsUseTheSinglePrecisionTapers)
{
    // Rpr is 1 + 25000·(1 − 0.5) = 12501. Rdp is 1 + 400000·depthTaper, and since the float
    // nearest 0.173 lies about 7e-9 below it, the result is about 0.003 Ω short of 69201. Rfb is
    // 15000 + 100000·feedbackTaper and falls short of 27000 in the same way.
    const Elements e = elementsAt(uniform(0.5f));
    EXPECT_EQ(e.R1, 0.9425);
    EXPECT_EQ(e.R2m, 31.8425);
    EXPECT_EQ(e.R3m, 4.42);
    EXPECT_EQ(e.R4, 3.75);
    EXPECT_EQ(e.RP, 14382.0);
    EXPECT_EQ(e.RX, 0.0105);
    EXPECT_EQ(e.C1, 0.00044);
    EXPECT_EQ(e.L1, 0.0004875);
    EXPECT_EQ(e.L2, 0.00275);
    EXPECT_EQ(e.L3, 0.003);
    EXPECT_EQ(e.Rpr, 12501.0);
    EXPECT_EQ(e.Rin, 1060000.0);
    EXPECT_EQ(e.Rdp, 69200.99718666077); // not 69201
    EXPECT_EQ(e.Rfb, 26999.9997317791);  // not 27000

    // Changing the load moves only the load elements: 117.5·0.5 gives 58.75 for R2m and R3m, while
    // Rdp stays as it was.
    const Elements a = elementsAt(uniform(0.5f), applicationLoad);
    EXPECT_EQ(a.R1, 4.1);
    EXPECT_EQ(a.R2m, 58.75);
    EXPECT_EQ(a.R3m, 58.75);
    EXPECT_EQ(a.R4, 1e-12);
    EXPECT_EQ(a.L3, 1.0);
    EXPECT_EQ(a.Rdp, e.Rdp);
}

TEST(PowerStageElements, ControlEndsAndFloatPositions)
{
    // At the ends the branch resistances stay above zero, with 1 Ω left in Rpr at full and in Rdp
    // at zero, but R2m and R3m do reach 0. At 0.2f, which is slightly more than 0.2, Rpr is 25001
    // − 25000·0.2f, just under 20001.
    struct Case
    {
        float v;
        double rpr, rdp, rfb, r2m, r3m;
    };
    const Case cases[] = {
        {0.0f, 25001.0, 1.0, 15000.0, 0.0, 0.0},
        {1.0f, 1.0, 400001.0, 115000.0, 63.685, 8.84},
        {0.2f, 20000.999925494194, 22000.99988079071, 18999.999910593033, 12.73700018979609, 1.7680000263452529},
    };
    for (const Case& c : cases)
    {
        const Elements e = elementsAt(uniform(c.v));
        EXPECT_EQ(e.Rpr, c.rpr) << c.v;
        EXPECT_EQ(e.Rdp, c.rdp) << c.v;
        EXPECT_EQ(e.Rfb, c.rfb) << c.v;
        EXPECT_EQ(e.R2m, c.r2m) << c.v;
        EXPECT_EQ(e.R3m, c.r3m) << c.v;
    }
}

TEST(PowerStageElements, OnlyParametersOneToFiveAndNotR0Matter)
{
    const Elements reference = elementsAt(uniform(0.5f));
    Parameters p = uniform(0.5f);
    // Changes the controls at index 0 and from 6 upward, and R0 below, all at once. A single exact
    // comparison then covers them together.
    p.p[0] = 0.9f;
    for (int i = 6; i < 18; ++i)
        p.p[i] = 0.1f;
    SpeakerReactiveLoad load = defaultSpeakerLoad;
    load.R0 = 1234.0;
    const Elements e = elementsAt(p, load);
    const Tap0 a = computeTap0(reference);
    const Tap0 b = computeTap0(e);
    for (int k = 0; k <= 10; ++k)
    {
        // Mind the names: the outer a and b are the two results, while the member b is a numerator
        // and the member a a denominator.
        EXPECT_EQ(a.b.c[k], b.b.c[k]);
        EXPECT_EQ(a.a.c[k], b.a.c[k]);
    }
}

TEST(PowerStageElements, OutOfRangeInputsAreLimited)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Controls: limited to 0..1, NaN counts as the mid position.
    struct ControlCase
    {
        float given;
        float used;
    };
    // The value 1.00004 is just far enough outside to matter: unlimited, it would bring Rpr = 1 +
    // 25000·(1 − v) to about 0, and 7 would make it −149999. Both must act as 1. Infinities go to
    // the end they point to, and only NaN takes the middle.
    const ControlCase controls[] = {{nan, 0.5f},  {-0.3f, 0.0f}, {1.00004f, 1.0f},
                                    {7.0f, 1.0f}, {inf, 1.0f},   {-inf, 0.0f}};
    for (const ControlCase& c : controls)
    {
        for (int index = 1; index <= 5; ++index)
        {
            // Both sets start from the same middle position and differ at one index, so a mismatch
            // points to the limiting of that control.
            Parameters given = uniform(0.5f);
            Parameters used = uniform(0.5f);
            given.p[index] = c.given;
            used.p[index] = c.used;
            const Elements g = elementsAt(given);
            const Elements u = elementsAt(used);
            EXPECT_EQ(g.Rpr, u.Rpr) << "parameter " << index << " = " << c.given;
            EXPECT_EQ(g.Rdp, u.Rdp) << "parameter " << index << " = " << c.given;
            EXPECT_EQ(g.Rfb, u.Rfb) << "parameter " << index << " = " << c.given;
            EXPECT_EQ(g.R2m, u.R2m) << "parameter " << index << " = " << c.given;
            EXPECT_EQ(g.R3m, u.R3m) << "parameter " << index << " = " << c.given;
            // The 1 Ω in series is the smallest value Rpr can take once the control is limited to
            // 1.
            EXPECT_GE(g.Rpr, 1.0);
        }
    }

    // Load values: a negative value counts as 0, a non-finite one as the default record's value.
    const double dnan = std::numeric_limits<double>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    for (int field = 1; field < SpeakerReactiveLoad::numValues; ++field)
    {
        // Negative infinity belongs with the non-finite values and not with the negative ones: it
        // yields the default record's entry, while −5 yields 0.
        for (double bad : {dnan, dinf, -dinf, -5.0})
        {
            SpeakerReactiveLoad load = applicationLoad;
            load[field] = bad;
            SpeakerReactiveLoad expected = applicationLoad;
            // The replacement comes from the default record although the rest of the load is the
            // application one. Fields whose values differ between the two records would reveal a
            // fallback to the wrong source.
            expected[field] = std::isfinite(bad) ? 0.0 : defaultSpeakerLoad[field];
            const Elements g = elementsAt(uniform(0.5f), load);
            const Elements u = elementsAt(uniform(0.5f), expected);
            const Tap0 t0 = computeTap0(g), r0 = computeTap0(u);
            const Tap1 t1 = computeTap1(g), r1 = computeTap1(u);
            const Tap2 t2 = computeTap2(g), r2 = computeTap2(u);
            for (int k = 0; k <= 10; ++k)
            {
                // Finiteness is asserted first because two equal infinities would satisfy the
                // comparisons below. Tap 1 has its own loop, as its polynomials end at power 8.
                ASSERT_TRUE(std::isfinite(t0.a.c[k]) && std::isfinite(t0.b.c[k])) << field << " " << bad;
                ASSERT_TRUE(std::isfinite(t2.a.c[k]) && std::isfinite(t2.b.c[k])) << field << " " << bad;
                EXPECT_EQ(t0.a.c[k], r0.a.c[k]);
                EXPECT_EQ(t0.b.c[k], r0.b.c[k]);
                EXPECT_EQ(t2.a.c[k], r2.a.c[k]);
                EXPECT_EQ(t2.b.c[k], r2.b.c[k]);
            }
            for (int k = 0; k <= 8; ++k)
            {
                ASSERT_TRUE(std::isfinite(t1.a.c[k]) && std::isfinite(t1.b.c[k])) << field << " " << bad;
                EXPECT_EQ(t1.a.c[k], r1.a.c[k]);
                EXPECT_EQ(t1.b.c[k], r1.b.c[k]);
            }
        }
    }

    // Source impedance: negative or non-finite counts as an ideal source.
    for (double bad : {dnan, dinf, -1e7})
        EXPECT_EQ(elementsAt(uniform(0.5f), defaultSpeakerLoad, bad).Rin, 1000000.0) << bad;
}

//==============================================================================================
// Shared factors

TEST(PowerStageFactors, AtTheDefaults)
{
    // The factors are tied together by Dplate = Nload + (RP/625)·Dload. In the constant terms,
    // Dload has R2m·R3m·R4 = 527.789, and 497.44 + 23.0112·527.789 ≈ 12642.51, the first Dplate
    // entry.
    const Elements e = elementsAt(uniform(0.5f));
    const LoadFactors load = makeLoadFactors(e);
    expectCoefficients("Nload", load.nload,
                       {497.4415448, 4.007149721, 0.003418977413, 2.882659749e-06, 2.857673622e-10}, printed);
    expectCoefficients("Dplate", load.dplate,
                       {12642.50985, 21.46546283, 0.02442400204, 1.495661864e-05, 4.657550433e-10}, printed);

    // Dload is ∂Nload/∂R1, and its top coefficient R3m·C1·L1·L2·L3.
    Elements shifted = e;
    // Nload is linear in R1, so a step of 1 Ω gives the derivative without any truncation error.
    // The tolerance follows the size of Nload because the subtraction loses the digits that the
    // two values share.
    shifted.R1 += 1.0;
    const LoadFactors other = makeLoadFactors(shifted);
    for (int k = 0; k <= 4; ++k)
        EXPECT_NEAR(other.nload.c[k] - load.nload.c[k], load.dload.c[k], 1e-12 * std::abs(other.nload.c[k]));
    EXPECT_DOUBLE_EQ(load.dload.c[4], e.R3m * e.C1 * e.L1 * e.L2 * e.L3);
    EXPECT_DOUBLE_EQ(load.nload.c[0], e.R1 * e.R2m * e.R3m * e.R4);

    // The checked entries satisfy Nfb = (1 + 4.7e-9·Rdp·s) + 1e-6·s·Nfb1. This explains the sum in
    // the middle coefficient and the product Rdp·Rfb in the last one. A change to one factor has
    // to keep this relation to the others.
    const BranchFactors branch = makeBranchFactors(e);
    EXPECT_EQ(branch.epr.c[1], 1e-7 * e.Rpr);
    EXPECT_EQ(branch.edp.c[1], 4.7e-9 * e.Rdp);
    EXPECT_EQ(branch.nfb.c[0], 1.0);
    EXPECT_EQ(branch.nfb.c[1], 4.7e-9 * e.Rdp + 1e-6 * (e.Rdp + e.Rfb));
    EXPECT_EQ(branch.nfb.c[2], 1e-6 * 4.7e-9 * e.Rdp * e.Rfb);
    EXPECT_EQ(branch.nfb1.c[0], e.Rdp + e.Rfb);
    EXPECT_EQ(branch.nfb1.c[1], 4.7e-9 * e.Rdp * e.Rfb);
}

TEST(PowerStageFactors, RootsOfTheLoadAndBranchFactors)
{
    // Roots in Hz, printed to 6 significant digits: residuals well below 1e-4 of the terms.
    const LoadFactors defaults = makeLoadFactors(elementsAt(uniform(0.5f)));
    // One member of each complex pair is enough: the coefficients are real, so its conjugate is a
    // root as well. Counted that way, each list below covers all four roots of a fourth-degree
    // polynomial.
    for (std::complex<double> r : {std::complex<double>(-22.0667), {-81.8735, 170.145}, {-1419.65}})
        EXPECT_LT(relativeResidual(defaults.nload, r), 1e-4) << "Nload " << r;
    for (std::complex<double> r : {std::complex<double>(-40.9181, 138.78), {-198.944}, {-10395.7}})
        EXPECT_LT(relativeResidual(defaults.dload, r), 1e-4) << "Dload " << r;
    for (std::complex<double> r : {std::complex<double>(-48.3918, 137.296), {-169.645}, {-4844.46}})
        EXPECT_LT(relativeResidual(defaults.dplate, r), 1e-4) << "Dplate " << r;

    // These lists account for three of the four roots. The remaining one is so close to zero that
    // the sum of terms at it is dominated by two tiny numbers, so it is checked through c0/c1
    // instead.
    const LoadFactors application = makeLoadFactors(elementsAt(uniform(0.5f), applicationLoad));
    for (std::complex<double> r : {std::complex<double>(-64.2601), {-152.419}, {-4327.8}})
        EXPECT_LT(relativeResidual(application.nload, r), 1e-4) << "Nload (application record) " << r;
    for (std::complex<double> r : {std::complex<double>(-21.4682, 94.4952), {-21849.7}})
        EXPECT_LT(relativeResidual(application.dplate, r), 1e-4) << "Dplate (application record) " << r;
    // The nearly shorted fourth section: Nload, Dload and Dplate each have a root at about
    // −R4/L3 = −1e-12 rad/s (−1.6e-13 Hz), far below all others, so its value is −c0/c1.
    for (const SPolynomial<4>* p : {&application.nload, &application.dload, &application.dplate})
        EXPECT_NEAR(-p->c[0] / p->c[1], -1e-12, 1e-20);

    const BranchFactors branch = makeBranchFactors(elementsAt(uniform(0.5f)));
    // A factor 1 + c·s has its root at −1/c rad/s, and dividing by 2π gives Hz: 1e-7·12501 leads
    // to −127.314 Hz. Nfb1 has a constant term other than 1, so its root is −c0/c1.
    EXPECT_NEAR(-1.0 / branch.epr.c[1] / (2.0 * M_PI), -127.314, 1e-3);
    EXPECT_NEAR(-1.0 / branch.edp.c[1] / (2.0 * M_PI), -489.339, 1e-3);
    EXPECT_NEAR(-branch.nfb1.c[0] / branch.nfb1.c[1] / (2.0 * M_PI), -1743.52, 1e-2);
    for (double r : {-1.65038, -1747.76})
        EXPECT_LT(relativeResidual(branch.nfb, r), 1e-5) << "Nfb " << r;
}

//==============================================================================================
// The coefficient arrays of every tap

namespace
{

enum class Array
{
    B,
    A
};

// One printed table with everything needed to reproduce it. The values run from the constant term
// upward, 11 for taps 0 and 2 and 9 for tap 1; a tap or array that does not match them would be
// compared with the wrong polynomial.
struct ReferenceCase
{
    const char* name;
    int tap;
    Parameters parameters;
    SpeakerReactiveLoad load;
    Array array;
    std::vector<double> values;
    double tolerance;
};

// Moves a single control from the middle. Index 4 at 0 makes R3m zero and index 5 at 0 makes R2m
// zero, the two cases that put exact zeros into the arrays.
Parameters withParameter(int index, float v)
{
    Parameters p = uniform(0.5f);
    p.p[index] = v;
    return p;
}

// RX = 0 exposes terms that are otherwise buried. In tap 1's numerator the constant term falls
// from 2.25e38 to 7.2e31, so an error in the smaller part would not show at the default RX.
SpeakerReactiveLoad withRX(double rx)
{
    SpeakerReactiveLoad load = defaultSpeakerLoad;
    load.RX = rx;
    return load;
}

std::vector<ReferenceCase> referenceCases()
{
    const SpeakerReactiveLoad d = defaultSpeakerLoad;
    // In the application-load rows the first two entries share their leading digits and differ by
    // 1e12, the ratio L3/R4. The rows with R2m and R3m both at zero start with two exact zeros,
    // one for each missing resistance, and end with one, because the top power carries R3m.
    // Entries that change sign along a row are intended and are checked with their sign.
    return {
        // Tap 0 numerator
        {"B0 defaults",
         0,
         uniform(0.5f),
         d,
         Array::B,
         {-5.482668434e+26, -9.972930179e+26, -9.855303476e+25, -3.374888322e+23, -4.947960673e+20, -4.723048936e+17,
          -2.368496218e+14, -2.519863004e+10, -588221.4519, 0.01101965675, -5.794626883e-09},
         printed},
        {"B0 all 0.2",
         0,
         uniform(0.2f),
         d,
         Array::B,
         {-8.772269756e+25, -1.54854809e+26, -7.678591248e+24, -3.677395972e+22, -6.728349552e+19, -6.080323406e+16,
          -2.469434959e+13, -2180650702, -54710.49144, 0.00102509445, -5.419460294e-10},
         printed},
        {"B0 application load",
         0,
         uniform(0.5f),
         applicationLoad,
         Array::B,
         {-4.058103924e+15, -4.058103924e+27, -7.377761727e+27, -7.223796737e+26, -1.813440432e+24, -2.98715067e+21,
          -3.524055747e+18, -3.443920428e+14, -2317670381, 41.09514588, -2.287756408e-05},
         printed},
        {"B0 presence 1, depth 0, feedback 0",
         0,
         withControls(1.0f, 0.0f, 0.0f),
         d,
         Array::B,
         {-5.482668434e+26, -9.519101e+26, -2.056211578e+25, -4.06129816e+22, -4.894189316e+19, -3.520760437e+16,
          -8.509364752e+12, -243281595.8, 3.558926725, -2.079224454e-06, -9.875559391e-15},
         printed},
        // Tap 0 denominator
        {"A0 defaults",
         0,
         uniform(0.5f),
         d,
         Array::A,
         {-3.369952583e+27, -8.891621481e+26, -6.893863556e+25, -3.05585606e+23, -5.175375193e+20, -5.026065927e+17,
          -2.819090196e+14, -5.411474583e+10, -3261676.778, -3.040690873, -4.073803654e-07},
         printed},
        {"A0 all 0.2",
         0,
         uniform(0.2f),
         d,
         Array::A,
         {-5.391924293e+26, -1.133028952e+26, -6.365338268e+24, -4.216206902e+22, -9.640506219e+19, -9.582744021e+16,
          -4.594981849e+13, -6681100166, -314663.8879, -0.2852027216, -3.759041416e-08},
         printed},
        {"A0 all 1",
         0,
         uniform(1.0f),
         d,
         Array::A,
         {-1.347981033e+28, -9.201804742e+27, -1.184183131e+27, -2.948411182e+24, -4.254237328e+21, -3.819772656e+18,
          -1.941537479e+15, -2.948138674e+11, -7093680.942, -43.98760893, -8.809256404e-06},
         printed},
        {"A0 application load",
         0,
         uniform(0.5f),
         applicationLoad,
         Array::A,
         {-2.494336100e+16, -2.494336100e+28, -6.668537712e+27, -7.595819039e+26, -2.779686446e+24, -4.692506919e+21,
          -3.931126577e+18, -6.325328424e+14, -1.612911627e+10, -12600.08657, -0.001527812740},
         printed},
        {"A0 all 0",
         0,
         uniform(0.0f),
         d,
         Array::A,
         {0.0, 0.0, -3.209975201e+19, -5.86790439e+18, -2.339617389e+17, -1.125063287e+15, -1.403449726e+12,
          -2202207.085, -0.3742869479, -1.710547357e-09, 0.0},
         printed},
        {"A0 RX 0",
         0,
         uniform(0.5f),
         withRX(0.0),
         Array::A,
         {-3.369952583e+27, -8.838794335e+26, -5.676456268e+25, -1.887210632e+23, -2.753117974e+20, -2.612717431e+17,
          -1.303312242e+14, -1.455025905e+10, -422825.7281, -2.527441205, -5.13132488e-07},
         printed},
        // Tap 2 numerator
        {"B2 defaults",
         2,
         uniform(0.5f),
         d,
         Array::B,
         {-2.728185832e+31, -8.960084773e+30, -6.859543808e+29, -6.071462542e+27, -1.287822151e+25, -1.167160677e+22,
          -7.198016318e+18, -1.22578558e+15, -6.573266783e+10, -477927.9636, -0.02275400867},
         printed},
        {"B2 all 0.2",
         2,
         uniform(0.2f),
         d,
         Array::B,
         {-4.365097461e+30, -1.199139713e+30, -5.646577078e+28, -5.325725242e+26, -1.480656787e+24, -1.541234183e+21,
          -7.822001507e+17, -1.12871275e+14, -4562946125, -31279.31102, -0.001494907606},
         printed},
        {"B2 application load",
         2,
         uniform(0.5f),
         applicationLoad,
         Array::B,
         {-7.76124681e+20, -7.76124681e+32, -2.514090271e+32, -1.839269031e+31, -9.294633825e+28, -1.572761112e+26,
          -9.386332259e+22, -1.112817925e+19, -3.511337611e+14, -2252901252, -107.1657428},
         printed},
        // Tap 2 denominator
        {"A2 defaults",
         2,
         uniform(0.5f),
         d,
         Array::A,
         {-1.147880350e+32, -3.696975125e+31, -2.651799134e+30, -8.902924795e+27, -1.302303921e+25, -1.239485135e+22,
          -6.210966905e+18, -6.980622360e+14, -2.058310811e+10, -129150.4452, -0.006142304496},
         printed},
        {"A2 all 1",
         2,
         uniform(1.0f),
         d,
         Array::A,
         {-4.591521401e+32, -3.401655034e+32, -5.303958033e+31, -1.174050127e+29, -1.561889242e+26, -1.459722244e+23,
          -6.823810124e+19, -1.221477895e+16, -3.575171471e+11, -2289240.520, -0.09845436134},
         printed},
        {"A2 all 0.2",
         2,
         uniform(0.2f),
         d,
         Array::A,
         {-1.836608615e+31, -4.928614771e+30, -2.064042296e+29, -9.702402229e+26, -1.76633878e+24, -1.59555218e+21,
          -6.526708867e+17, -6.166581898e+13, -1884872488, -12026.49537, -0.0005744627912},
         printed},
        {"A2 application load",
         2,
         uniform(0.5f),
         applicationLoad,
         Array::A,
         {-8.496260187e+20, -8.496260187e+32, -2.728229323e+32, -1.93668626e+31, -4.765529213e+28, -7.924127229e+25,
          -9.156864167e+22, -9.590351392e+18, -1.349197995e+14, -512449597.7, -24.25021793},
         printed},
        {"A2 parameter 4 at 0",
         2,
         withParameter(4, 0.0f),
         d,
         Array::A,
         {0.0, -7.141789510e+28, -2.294890874e+28, -1.632876811e+27, -4.308332066e+24, -2.978515606e+21,
          -3.529684344e+17, -1.054697543e+13, -66406341.22, -3.158321934, 0.0},
         printed},
        // Tap 1 numerator
        {"B1 defaults",
         1,
         uniform(0.5f),
         d,
         Array::B,
         {-2.254099735e+38, -2.221178823e+36, -4.852807604e+33, -4.398241972e+30, -2.739541702e+27, -4.52821005e+23,
          -2.179947333e+19, 4.128990199e+11, -214660.4249},
         printed},
        {"B1 all 0.2",
         1,
         uniform(0.2f),
         d,
         Array::B,
         {-1.633109532e+37, -1.875693615e+35, -5.503723307e+32, -5.80007787e+29, -2.956792041e+26, -4.111032321e+22,
          -1.423992865e+18, 2.682535433e+10, -14102.8997},
         printed},
        {"B1 application load",
         1,
         uniform(0.5f),
         applicationLoad,
         Array::B,
         {-6.412548652e+27, -6.412548652e+39, -3.434642501e+37, -5.952327262e+34, -3.576966018e+31, -4.028935815e+27,
          -1.026340446e+23, 1.925982599e+15, -1010997413},
         printed},
        {"B1 RX 0",
         1,
         uniform(0.5f),
         withRX(0.0),
         Array::B,
         {-7.20510874e+31, -6.941322907e+29, -1.440955791e+27, -1.438013182e+24, -9.048406931e+20, -2.376965513e+17,
          -1.754077457e+13, -50996428.05, -3.800614768},
         printed},
        {"B1 presence 1, depth 0",
         1,
         withControls(1.0f, 0.0f, 0.5f),
         d,
         Array::B,
         {-7.078729688e+37, -5.984649093e+35, -7.139891673e+32, -6.042800233e+29, -2.042923584e+26, -1.621871065e+22,
          2.402787225e+14, -138553306.7, -0.658167377},
         printed},
        {"B1 presence 0, depth 1, feedback 1",
         1,
         withControls(0.0f, 1.0f, 1.0f),
         d,
         Array::B,
         {-1.161190032e+39, -1.329824961e+37, -4.123694967e+34, -4.578375426e+31, -3.371570917e+28, -1.085889734e+25,
          -8.517099675e+20, 1.608873313e+13, -8653990.122},
         printed},
        // Tap 1 denominator: the defaults are printed to 16 digits and must hold to 1e-12.
        {"A1 defaults",
         1,
         uniform(0.5f),
         d,
         Array::A,
         {-6.576769305132785e+38, -3.006768709608277e+36, -5.126657945286321e+33, -4.999125271119557e+30,
          -2.814157609879132e+27, -5.40978096438495e+23, -3.261588776265284e+19, -3.04067039094177e+13,
          -4.073803006379282e+06},
         1e-12},
        {"A1 all 1",
         1,
         uniform(1.0f),
         d,
         Array::A,
         {-1.161043976e+40, -2.916317150e+37, -4.222960880e+34, -3.803074483e+31, -1.938159435e+28, -2.947188988e+24,
          -7.093161294e+19, -4.398745716e+14, -8.809255005e+07},
         printed},
        {"A1 all 0",
         1,
         uniform(0.0f),
         d,
         Array::A,
         {0.0, 0.0, -2.118546354e+30, -1.109243045e+28, -1.403338323e+25, -2.202181600e+19, -3.742867728e+12,
          -1.710547085e+04, 0.0},
         printed},
    };
}

// Recomputes the elements for each table, so a case does not depend on those before it. Any tap
// number other than 0 and 1 is treated as tap 2.
void checkCase(const ReferenceCase& c)
{
    const Elements e = elementsAt(c.parameters, c.load);
    // The three result types differ, so each branch holds its own object. Within one tap b and a
    // have the same type, which lets the conditional pick either and the helper deduce its degree.
    switch (c.tap)
    {
        case 0:
        {
            const Tap0 t = computeTap0(e);
            expectCoefficients(c.name, c.array == Array::B ? t.b : t.a, c.values, c.tolerance);
            break;
        }
        case 1:
        {
            const Tap1 t = computeTap1(e);
            expectCoefficients(c.name, c.array == Array::B ? t.b : t.a, c.values, c.tolerance);
            break;
        }
        default:
        {
            const Tap2 t = computeTap2(e);
            expectCoefficients(c.name, c.array == Array::B ? t.b : t.a, c.values, c.tolerance);
            break;
        }
    }
}

} // namespace

TEST(PowerStageTaps, MatchEveryReferenceTable)
{
    for (const ReferenceCase& c : referenceCases())
    {
        // Names the failing table in the output, as the checks report from inside a shared helper.
        SCOPED_TRACE(c.name);
        checkCase(c);
    }
}

TEST(PowerStageTaps, Tap0IntermediatesAtTheDefaults)
{
    // FB0 and FA0 have degree 6 and meet the load factors of degree 4, which gives the degree 10
    // of the tap. For the constant term, Dplate[0]·FB0[0] = 12642.51·(−4.33669e22) ≈ −5.48267e26,
    // the first entry of the B0 table.
    const Tap0 t = computeTap0(elementsAt(uniform(0.5f)));
    expectCoefficients("FB0", t.numeratorSide.f,
                       {-4.336693030e+22, -7.881042943e+22, -7.661407281e+21, -1.353363046e+19, -1.263126753e+15,
                        24047992.51, -12.43549747},
                       printed);
    // Rfb enters Nfb from the first power of s on, through 1e-6·(Rdp + Rfb). The derivative
    // therefore starts with an exact 0, and its second entry is FB0[0]·1e-6.
    expectCoefficients(
        "dFB0/dRfb", t.numeratorSide.dfdRfb,
        {0.0, -4.336693030e+16, -7.444999143e+16, -1.519652182e+14, -4.154930918e+10, 791.3050322, -0.0004153409443},
        printed);
    expectCoefficients("FA0", t.denominatorSide.f,
                       {-2.66557244e+23, -6.946046459e+22, -4.371484472e+21, -7.370348281e+18, -7.34373224e+14,
                        -5388664435, -1101.206544},
                       printed);
    expectCoefficients(
        "dFA0/dRfb", t.denominatorSide.dfdRfb,
        {0.0, -2.66557244e+17, -4.291144418e+16, -8.368368614e+13, -2.323458131e+10, -178048.5998, -0.03649514603},
        printed);
    // WA0 and dFA0/dRfb both vanish at s = 0, so A0's constant term is Dplate[0]·FA0[0] alone:
    // 12642.51·(−2.66557e23) ≈ −3.36995e27.
    expectCoefficients(
        "WA0", t.loop,
        {0.0, -7.032447721e+19, -1.614970172e+20, -2.54296872e+17, -6.566397524e+13, -11918159.5, 2.450574352},
        printed);
}

TEST(PowerStageTaps, Tap1IntermediatesAtTheDefaults)
{
    // B1 is RP·Nload·(RX·WB1 + KB1). In the constant term, 0.0105·(−3.0007e33) − 1.0071e25 ≈
    // −3.1507e31, and multiplying by 14382·497.44 gives the −2.2541e38 of the B1 table.
    const Tap1 t = computeTap1(elementsAt(uniform(0.5f)));
    expectCoefficients("WB1", t.wb1,
                       {-3.000698438e+33, -5.396552736e+30, -5.052517269e+26, 9.619391145e+18, -4.974198198e+12},
                       printed);
    expectCoefficients("KB1", t.kb1,
                       {-1.007115319e+25, -1.589602368e+22, -4.142842153e+18, -1.23988449e+13, -924744.8919}, printed);
    expectCoefficients("FA1", t.denominatorSide.f,
                       {-4.243144321e+34, -7.342824179e+31, -7.341766779e+27, -5.388618412e+22, -1.101206369e+16},
                       printed);
    // Unlike tap 0, neither this derivative nor WA1 vanishes at s = 0.
    expectCoefficients("dFA1/dRfb", t.denominatorSide.dfdRfb,
                       {-4.239976106e+29, -8.354356666e+26, -2.323396407e+23, -1.780482835e+18, -3.649514024e+11},
                       printed);
    // Three parts make up A1[0]: Dplate·FA1 gives −5.3644e38, RP·RX·Nload·WA1 gives −1.2123e38 and
    // (RP/625)·Nload·dFA1/dRfb only −4.9e33. Their sum is the −6.5768e38 of the A1 table. The last
    // part is small, but it is well above that table's tolerance of 1e-12.
    expectCoefficients("WA1", t.loop,
                       {-1.613864723e+33, -2.542686577e+30, -6.56640731e+26, -1.191818171e+20, 2.450573964e+13},
                       printed);
}

TEST(PowerStageTaps, Tap2IntermediatesAtTheDefaults)
{
    // At s = 0 the branches around the inner network drop out, so FA2 and Hopen start with the
    // same value, −9.0795e27.
    const Tap2 t = computeTap2(elementsAt(uniform(0.5f)));
    expectCoefficients("FA2", t.side.f,
                       {-9.079529017e+27, -2.908817274e+27, -2.047943422e+26, -3.508407589e+23, -3.528850628e+19,
                        -2.767403299e+14, -13181627.32},
                       printed);
    expectCoefficients(
        "dFA2/dRfb", t.side.dfdRfb,
        {0.0, -9.079529017e+21, -2.004168426e+21, -3.968837202e+18, -1.107223559e+15, -9133289012, -440.2614009},
        printed);
    // KB2 has no constant term, so tap 2's DC gain comes entirely from the part proportional to
    // RX.
    expectCoefficients(
        "KB2", t.kb2,
        {0.0, -8.017912287e+16, -8.225449908e+15, -1.289745457e+13, -3460113587, -43444.52449, -0.09802297407},
        printed);
    expectCoefficients("Hopen", t.inner.open, {-9.079529017e+27, -1.986746128e+27, -1.65485945e+22, -8.281203558e+14},
                       printed);
    expectCoefficients("Hshort", t.inner.shorted,
                       {-3.118910464e+31, -8.177726119e+30, -7.388897838e+25, -3.183980825e+18}, printed);
    // T2 = 0.04·RX·FA2 + KB2 exactly as stated, and B2 = RP·Nload·T2.
    const Elements e = elementsAt(uniform(0.5f));
    // Exact equality requires the product 0.04·RX to be formed first, as it is here. For the
    // constant term T2 is 0.04·0.0105·(−9.0795e27) ≈ −3.8134e24, and RP·Nload[0] times that gives
    // the −2.7282e31 at the head of the B2 table.
    for (int k = 0; k <= 6; ++k)
        EXPECT_EQ(t.t2.c[k], 0.04 * e.RX * t.side.f.c[k] + t.kb2.c[k]);
}

TEST(PowerStageTaps, ClosedFormEndCoefficients)
{
    // The lowest and highest coefficients written out term by term, over several settings.
    for (const Parameters& p : {uniform(0.5f), uniform(0.2f), uniform(0.9f), withControls(0.1f, 0.7f, 0.3f)})
    {
        for (const SpeakerReactiveLoad& load : {defaultSpeakerLoad, applicationLoad})
        {
            const Elements e = elementsAt(p, load);
            // This is the plate resistance as it appears across the load factors; the literal
            // 0.0016 in the tap 2 expressions is the same 1/625.
            const double r = e.RP / 625.0;
            // The highest coefficient of Dload. Nload's is top·sumR and Dplate's is top·(sumR +
            // r): at the defaults 7.8217e-12·36.535 ≈ 2.8577e-10 and 7.8217e-12·59.546 ≈
            // 4.6576e-10.
            const double top = e.R3m * e.C1 * e.L1 * e.L2 * e.L3;
            const double sumR = e.R1 + e.R2m + e.R4;
            // The constant term of Dload. Nload's is R1·dc and Dplate's is (R1 + r)·dc, which is
            // why these products recur in each of the low-end checks.
            const double dc = e.R2m * e.R3m * e.R4;

            const Tap0 t0 = computeTap0(e);
            // Dividing by the closed form makes the tolerance relative. The settings keep controls
            // 4 and 5 away from 0, since dc or top would then vanish and the ratio would be
            // undefined.
            EXPECT_NEAR(t0.b.c[0] / (-4.33669302961577e22 * dc * (e.R1 + r)), 1.0, 1e-13);
            EXPECT_NEAR(
                t0.b.c[10]
                    / (-top * e.Rdp
                       * ((sumR + r) * (3.67185440766997e-13 * e.Rpr * e.Rfb + 1.41176508264804e-9 * (e.Rpr + e.Rfb))
                          + r * sumR * (3.67185440766997e-13 * e.Rpr + 1.41176508264804e-9))),
                1.0, 1e-12);
            // Neither this term nor the numerator's constant term contains Rpr, Rdp or Rfb, so the
            // three controls behind them cannot move tap 0's DC gain.
            EXPECT_NEAR(t0.a.c[0] / (dc * (e.R1 + r) * (-2.2687107366135567e22 - 2.3006616664938282e17 * e.Rin)), 1.0,
                        1e-13);

            const Tap2 t2 = computeTap2(e);
            // The two constants are 0.04 times those in A2's constant term below. The common sum
            // therefore cancels in the DC gain and takes Rin with it.
            EXPECT_NEAR(t2.b.c[0] / (-e.RP * e.RX * e.R1 * dc * (3.0825520760857e25 + 3.135430565435421e20 * e.Rin)),
                        1.0, 1e-12);
            EXPECT_NEAR(t2.b.c[10]
                            / (-e.RP * top * sumR * e.Rin * e.Rdp * 1e5
                               * (5.64706033059215e-16 * e.RX * (e.Rpr + e.Rfb)
                                  + 1.46874176306799e-19 * e.RX * e.Rpr * e.Rfb + 1.06896848580751e-21 * e.Rpr)),
                        1.0, 1e-12);
            EXPECT_NEAR(t2.a.c[0]
                            / (-dc * (e.R1 + 0.0016 * e.RP) * (7.70638019021425e26 + 7.838576413588552e21 * e.Rin)),
                        1.0, 1e-13);
            EXPECT_NEAR(t2.a.c[10]
                            / (-1e5 * top * e.Rin * e.Rdp
                               * ((sumR + 0.0016 * e.RP)
                                      * (1.41176508264804e-14 * (e.Rpr + e.Rfb) + 3.67185440766997e-18 * e.Rpr * e.Rfb)
                                  + 0.0016 * e.RP * sumR * (1.41176508264804e-14 + 3.67185440766997e-18 * e.Rpr))),
                        1.0, 1e-12);

            const Tap1 t1 = computeTap1(e);
            EXPECT_NEAR(t1.b.c[0]
                            / (-e.RP * e.R1 * dc
                               * (1.39183312997689e32 * e.RX + 2.97451712197435e28 * e.RX * (e.Rfb + e.Rdp)
                                  + 1.00711531851752e25)),
                        1.0, 1e-13);
            EXPECT_NEAR(t1.b.c[8]
                            / (-e.RP * top * sumR * e.Rdp
                               * (564.705943137115 * e.RX * (e.Rpr + e.Rfb) + 0.146874152940149 * e.RX * e.Rpr * e.Rfb
                                  + 0.00106896831643436 * e.Rpr)),
                        1.0, 1e-12);
            // The entries of inner come from the code under test, so the next check covers how the
            // pieces are combined and not their values. It has the same three parts as the A1
            // tables: the side factor, its Rfb derivative and the RX term.
            const InnerNetwork<2> inner = tap1DenominatorNetwork(e.Rin);
            EXPECT_NEAR(t1.a.c[0]
                            / (dc
                               * ((e.R1 + r) * (inner.open.c[0] * (e.Rdp + e.Rfb) + inner.shorted.c[0])
                                  + r * e.R1 * inner.open.c[0] + e.RX * e.RP * e.R1 * inner.transmission.c[0])),
                        1.0, 1e-12);
        }
    }
}

TEST(PowerStageTaps, StructuralZeros)
{
    // Any of R2m, R3m, R4 zero puts a zero at s = 0 into every array; R3m or C1 (or an inductor)
    // zero removes the top power.
    struct Case
    {
        // Two flags per case state which end of the arrays must vanish. R3m sets both, as it is a
        // factor of the constant products as well as of the highest one.
        const char* name;
        Parameters parameters;
        SpeakerReactiveLoad load;
        bool zeroAtDc;
        bool topRemoved;
    };
    SpeakerReactiveLoad noR4 = defaultSpeakerLoad;
    noR4.R4 = 0.0;
    SpeakerReactiveLoad noC1 = defaultSpeakerLoad;
    noC1.C1 = 0.0;
    SpeakerReactiveLoad noL2 = defaultSpeakerLoad;
    noL2.L2 = 0.0;
    const Case cases[] = {
        {"R2m = 0", withParameter(5, 0.0f), defaultSpeakerLoad, true, false},
        {"R3m = 0", withParameter(4, 0.0f), defaultSpeakerLoad, true, true},
        {"R4 = 0", uniform(0.5f), noR4, true, false},
        {"C1 = 0", uniform(0.5f), noC1, false, true},
        {"L2 = 0", uniform(0.5f), noL2, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Elements e = elementsAt(c.parameters, c.load);
        const Tap0 t0 = computeTap0(e);
        const Tap1 t1 = computeTap1(e);
        const Tap2 t2 = computeTap2(e);
        if (c.zeroAtDc)
        {
            // Exact zeros are required, not small numbers: a residue would stand for a root near s
            // = 0 instead of at it.
            EXPECT_EQ(t0.b.c[0], 0.0);
            EXPECT_EQ(t0.a.c[0], 0.0);
            EXPECT_EQ(t1.b.c[0], 0.0);
            EXPECT_EQ(t1.a.c[0], 0.0);
            EXPECT_EQ(t2.b.c[0], 0.0);
            EXPECT_EQ(t2.a.c[0], 0.0);
        }
        else
        {
            // The counterpart for the loads that keep their DC path: it shows that the zeros above
            // come from the element removed and are not always there.
            EXPECT_NE(t0.a.c[0], 0.0);
            EXPECT_NE(t2.a.c[0], 0.0);
        }
        if (c.topRemoved)
        {
            // The top power is 10 for taps 0 and 2 and 8 for tap 1.
            EXPECT_EQ(t0.b.c[10], 0.0);
            EXPECT_EQ(t0.a.c[10], 0.0);
            EXPECT_EQ(t2.b.c[10], 0.0);
            EXPECT_EQ(t2.a.c[10], 0.0);
            EXPECT_EQ(t1.b.c[8], 0.0);
        }
        else
        {
            EXPECT_NE(t0.a.c[10], 0.0);
            EXPECT_NE(t2.a.c[10], 0.0);
        }
    }
    // R3m = 0 also removes tap 1's top denominator power.
    EXPECT_EQ(computeTap1(elementsAt(withParameter(4, 0.0f))).a.c[8], 0.0);
}

TEST(PowerStageTaps, DegenerateLoadSides)
{
    const Elements defaults = elementsAt(uniform(0.5f));

    // RP = 0: Dplate = Nload, the numerators of taps 1 and 2 vanish, every A = Nload·F.
    Elements noRP = defaults;
    // Set on the copied elements directly, which leaves everything else at the default. Without RP
    // the factor RP/625 and the RX·RP product both vanish, so one term of each denominator is
    // left.
    noRP.RP = 0.0;
    const LoadFactors load = makeLoadFactors(noRP);
    const Tap0 t0 = computeTap0(noRP);
    const Tap1 t1 = computeTap1(noRP);
    const Tap2 t2 = computeTap2(noRP);
    // The references use the same polynomial product as the taps, so they can be compared bit for
    // bit. Any leftover term would show, however small.
    const SPolynomial<10> a0 = load.nload * t0.denominatorSide.f;
    const SPolynomial<10> a2 = load.nload * t2.side.f;
    const SPolynomial<8> a1 = load.nload * t1.denominatorSide.f;
    for (int k = 0; k <= 10; ++k)
    {
        EXPECT_EQ(t0.a.c[k], a0.c[k]);
        EXPECT_EQ(t2.a.c[k], a2.c[k]);
        EXPECT_EQ(t2.b.c[k], 0.0);
    }
    for (int k = 0; k <= 8; ++k)
    {
        EXPECT_EQ(t1.a.c[k], a1.c[k]);
        EXPECT_EQ(t1.b.c[k], 0.0);
    }

    // RX = 0: tap 2's numerator is RP·Nload·KB2 with a zero at s = 0; tap 1's is RP·Nload·KB1.
    Elements noRX = defaults;
    // With RX at 0 the term 0.04·RX·FA2 contributes nothing and T2 is KB2 itself.
    noRX.RX = 0.0;
    const Tap2 u2 = computeTap2(noRX);
    EXPECT_EQ(u2.b.c[0], 0.0);
    // The grouping matters for the exact comparison: the polynomials are multiplied first and the
    // result is then scaled by RP. Another order could differ in the last bit.
    const SPolynomial<10> b2 = noRX.RP * (makeLoadFactors(noRX).nload * u2.kb2);
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(u2.b.c[k], b2.c[k]);
}

TEST(PowerStageTaps, ReferenceRatiosAndDcGains)
{
    const Elements e = elementsAt(uniform(0.5f));
    const Tap0 t0 = computeTap0(e);
    const Tap1 t1 = computeTap1(e);
    const Tap2 t2 = computeTap2(e);
    // The ratio of the constant terms is the gain at DC, and the ratio of the highest ones is the
    // gain that the response approaches at very high frequency. For tap 0 the latter is −5.7946e-9
    // / −4.0738e-7 ≈ 0.014224.
    EXPECT_NEAR(t0.b.c[0] / t0.a.c[0], 0.1626927471, 1e-10);
    EXPECT_NEAR(t0.b.c[10] / t0.a.c[10], 0.01422411922, 1e-11);
    EXPECT_NEAR(t1.b.c[0] / t1.a.c[0], 0.3427366280, 1e-10);
    EXPECT_NEAR(t1.b.c[8] / t1.a.c[8], 0.05269288294, 1e-11);
    EXPECT_NEAR(t2.b.c[0] / t2.a.c[0], 0.2376716207, 1e-10);
    EXPECT_NEAR(t2.b.c[10] / t2.a.c[10], 3.704474221, 1e-9);

    // H2(0) = 25·RX·(R1 ∥ RP/625) for any setting; H0(0) depends on Rin alone.
    for (const Parameters& p : {uniform(0.5f), uniform(0.2f), uniform(0.9f), withControls(1.0f, 0.0f, 0.0f)})
    {
        for (const SpeakerReactiveLoad& load : {defaultSpeakerLoad, applicationLoad})
        {
            const Elements x = elementsAt(p, load);
            const Tap2 u2 = computeTap2(x);
            const double r = x.RP / 625.0;
            // With the default load, R1 in parallel with 23.0112 is 0.94250·23.0112/23.9537 ≈
            // 0.90542, and 25·0.0105 times that is 0.23767. The application load's 4.1 Ω gives
            // 3.47996 and hence the 0.91349 checked below.
            EXPECT_NEAR(u2.b.c[0] / u2.a.c[0], 25.0 * x.RX * (x.R1 * r / (x.R1 + r)), 1e-12);
            const Tap0 u0 = computeTap0(x);
            // The factor (R1 + r)·dc cancels, leaving 4.33669e22 / (2.26871e22 +
            // 2.30066e17·1060000) ≈ 0.162693. The source impedance is the same in all these
            // settings, so a single number serves for each of them.
            EXPECT_NEAR(u0.b.c[0] / u0.a.c[0], 0.1626927471, 1e-10);
        }
    }
    const Elements a = elementsAt(uniform(0.5f), applicationLoad);
    EXPECT_NEAR(computeTap2(a).b.c[0] / computeTap2(a).a.c[0], 0.91348978, 1e-8);
    EXPECT_NEAR(computeTap0(a).b.c[0] / computeTap0(a).a.c[0], 0.16269275, 1e-8);
    EXPECT_NEAR(computeTap1(a).b.c[0] / computeTap1(a).a.c[0], 0.86427604, 1e-8);
}

TEST(PowerStageTaps, ResponsesAtOneKilohertz)
{
    const Elements e = elementsAt(uniform(0.5f));
    // Magnitude and phase together fix the complex value, so a conjugated or negated response
    // would not pass.
    struct Case
    {
        const char* name;
        std::complex<double> h;
        double magnitude;
        double degrees;
    };
    const Tap0 t0 = computeTap0(e);
    const Tap1 t1 = computeTap1(e);
    const Tap2 t2 = computeTap2(e);
    const Case cases[] = {
        {"H0", responseAt(t0.b, t0.a, 1000.0), 0.7377053097, -38.9407},
        {"H1", responseAt(t1.b, t1.a, 1000.0), 0.9393937762, -11.0097},
        {"H2", responseAt(t2.b, t2.a, 1000.0), 1.275882993, 27.8670},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(std::abs(c.h), c.magnitude, 1e-9) << c.name;
        EXPECT_NEAR(std::arg(c.h) * 180.0 / M_PI, c.degrees, 1e-4) << c.name;
    }

    // Above 100 Hz tap 1 differs from the product of taps 0 and 2 by less than one percent.
    for (double hz : {100.0, 1000.0, 10000.0})
    {
        // At 1 kHz the product has magnitude 0.7377·1.2759 ≈ 0.9412 against 0.9394, and phase
        // −38.94° + 27.87° = −11.07° against −11.01°. The agreement must not be assumed at DC:
        // there the product is 0.1627·0.2377 ≈ 0.039, while tap 1 gives 0.343.
        const std::complex<double> h1 = responseAt(t1.b, t1.a, hz);
        const std::complex<double> h02 = responseAt(t0.b, t0.a, hz) * responseAt(t2.b, t2.a, hz);
        EXPECT_LT(std::abs(h1 - h02) / std::abs(h1), 0.01) << hz << " Hz";
    }
}

TEST(PowerStageTaps, RootsAtTheDefaults)
{
    // Roots in Hz printed to 10 significant digits: each makes its polynomial vanish to well below
    // 1e-7 of the magnitude of its terms.
    const Elements e = elementsAt(uniform(0.5f));
    using C = std::complex<double>;
    // Counting each complex entry as a conjugate pair, the first list has the ten roots of A0 and
    // the second the ten zeros of B0. The pair near −48.39 ± 137.30j and the zeros at −169.64 and
    // −4842.28 lie close to Dplate's roots, because Dplate·FB0 dominates the numerator there.
    const Tap0 t0 = computeTap0(e);
    for (C r : {C(-1.071382844, 0.409399765), C(-68.68020715), C(-142.0001134), C(-70.30139879, 142.3314754),
                C(-1092.63994), C(-1223.176819), C(-203308.6352), C(-981956.1121)})
        EXPECT_LT(relativeResidual(t0.a, r), 1e-7) << "A0 root " << r;
    for (C r : {C(-0.09283696797), C(-1.573496047), C(-93.670001), C(-48.3933109, 137.2955274), C(-169.6400212),
                C(-1609.61295), C(-4842.27625), C(154739.5071, 1596706.397)})
        EXPECT_LT(relativeResidual(t0.b, r), 1e-7) << "B0 zero " << r;

    // Eight roots on each side once the pairs are counted twice. The roots listed for the
    // denominators all have negative real parts, while B0 and B1 each have one pair of zeros with
    // a positive real part; for a numerator that affects phase but not stability.
    const Tap1 t1 = computeTap1(e);
    for (C r : {C(-69.49043019), C(-142.178132), C(-70.12001405, 142.4635169), C(-1086.424635), C(-1230.15354),
                C(-203304.6715), C(-981953.0185)})
        EXPECT_LT(relativeResidual(t1.a, r), 1e-7) << "A1 root " << r;
    // The values −22.07, −81.87 ± 170.14j and −1419.65 are Nload's own roots. They recur unchanged
    // in B2 below, since Nload is a factor of both numerators; the remaining zeros belong to
    // RX·WB1 + KB1.
    for (C r : {C(-22.06674719), C(-81.87352986, 170.1447038), C(-93.65652866), C(-1419.651368), C(-1605.934441),
                C(154719.6806, 1596701.71)})
        EXPECT_LT(relativeResidual(t1.b, r), 1e-7) << "B1 zero " << r;

    // Several roots of A2 nearly coincide with zeros of B2, such as −0.7318520248 against
    // −0.7318519217. The printed digits are needed to tell them apart, and swapping the two lists
    // would still come close to passing.
    const Tap2 t2 = computeTap2(e);
    for (C r : {C(-0.7318520248), C(-1.573471471), C(-48.39331653, 137.2955265), C(-96.61061234), C(-169.6400179),
                C(-1621.266528), C(-4842.239887), C(-18689.5509), C(-3320934.348)})
        EXPECT_LT(relativeResidual(t2.a, r), 1e-7) << "A2 root " << r;
    for (C r : {C(-0.7318519217), C(-1.573484775), C(-22.06674719), C(-81.87352986, 170.1447038), C(-96.6105732),
                C(-1419.651368), C(-1621.23097), C(-18689.4696), C(-3320894.687)})
        EXPECT_LT(relativeResidual(t2.b, r), 1e-7) << "B2 zero " << r;
    // The zeros at −127.31 and −489.34 Hz are the roots of the two branch factors checked earlier,
    // so KB2 contains both. With the zero at s = 0, which the relative measure cannot handle,
    // these five complete its degree of 6.
    for (C r : {C(-1.5757915), C(-127.3137694), C(-489.3391024), C(-15689.18166), C(-54231.26582)})
        EXPECT_LT(relativeResidual(t2.kb2, r), 1e-7) << "KB2 zero " << r;
}
