// Diode laws: values and slopes at the documented points, symmetry, agreement of the single-value
// and combined operations, dI/dVi = -dI/dVo, finite-difference derivatives, the strict threshold of
// the rail law, switched-out laws and the shipped parameter sets.

#include "models/diodes/DiodeCurrentModels.h"
#include "models/diodes/PedalDiodeModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{

using namespace Tavrel;

// Both Shockley sets share one Gp; Is and k differ, k by more than a factor of two.
// ShippedParameterSets compares these digits with the shipped records by exact equality, so
// rounding a literal here makes that test fail.
constexpr ShockleyDiodeCurrentModelParameters siliconA{2.2282239999999998e-08, 17.691988579516337, 1.92e-07};
constexpr ShockleyDiodeCurrentModelParameters siliconSoft{2.2727884799999996e-08, 7.941737095694001, 1.92e-07};
// With b and c at zero only the squared term is left, which lets FormulasOfEveryLaw state the rail
// current as a * d * d.
constexpr QuadraticDiodeCurrentModelParameters railSet{80000.0, 0.0, 0.0, 1.8};

// Scales the allowed error by the larger magnitude. With the default absolute of 0 an expected 0
// is met only by an exact 0. A NaN on either side makes the comparison false, and so do two equal
// infinities, because their difference is NaN; the overflow test therefore uses isinf.
bool relativelyNear(double expected, double actual, double relative, double absolute = 0.0)
{
    return std::fabs(expected - actual) <= absolute + relative * std::max(std::fabs(expected), std::fabs(actual));
}

// Every law as a DiodeCurrentModel, including the two pairs of the bundle.
struct NamedLaw
{
    std::string name;
    // Not owned: it points at the namespace-scope constants below, or at pairs held by the bundle,
    // which outlive every test.
    const DiodeCurrentModel* law;
};

const ShockleyDiodeCurrentModel singleDiode(siliconA);
const ShockleyAntiparallelDiodesCurrentModel bundle(siliconSoft);
const ShockleySymmetricAntiparallelDiodesCurrentModel symmetricPair(siliconA);
const ShockleyAsymmetricAntiparallelDiodesCurrentModel asymmetricPair(siliconA);
const QuadraticDiodeCurrentModel railLaw(railSet);
// The b and c terms are non-zero here, unlike in railSet, so the agreement and finite-difference
// tests exercise them too.
const QuadraticDiodeCurrentModel railWithLinearTerm(QuadraticDiodeCurrentModelParameters{50.0, 0.3, 1e-6, 0.5});

// The agreement and finite-difference tests loop over this list, so a law added here is covered by
// both.
std::vector<NamedLaw> allLaws()
{
    return {{"single", &singleDiode},
            {"symmetric", &symmetricPair},
            {"asymmetric", &asymmetricPair},
            {"bundle symmetric", &bundle.getSymmetricPair()},
            {"bundle asymmetric", &bundle.getAsymmetricPair()},
            {"rail", &railLaw},
            {"rail with linear term", &railWithLinearTerm}};
}

// (Vi, Vo) pairs across both polarities, with a non-zero input node.
const std::pair<double, double> voltagePairs[] = {{0.0, 0.3},  {0.0, -0.3}, {1.0, 1.65}, {2.0, 1.4},  {-0.5, 0.2},
                                                  {0.0, 0.75}, {0.0, 2.3},  {1.0, 3.1},  {0.0, -0.9}, {0.25, 0.25}};

// At v = 0 a single diode has slope p = Is * k + Gp, about 5.86e-7 for siliconA. The symmetric
// pair has two such branches, hence 2p. The asymmetric pair's reverse branch sees half the
// exponent and adds only half a slope, hence 1.5p.
TEST(DiodeLaws, ZeroVoltageGivesZeroCurrentAndTheDocumentedSlopes)
{
    const double p = siliconA.Is * siliconA.k + siliconA.Gp;
    struct Case
    {
        const DiodeCurrentModel* law;
        double slope;
    };
    for (const Case& c : {Case{&singleDiode, p}, Case{&symmetricPair, 2.0 * p}, Case{&asymmetricPair, 1.5 * p}})
    {
        // Equal node voltages of 1.3 must act like 0, since only the difference Vo - Vi may
        // matter.
        for (double node : {0.0, 1.3})
        {
            // Exact equality is justified: exp(0) is exactly 1, so the subtraction leaves no
            // residue.
            EXPECT_EQ(c.law->calculateCurrent(node, node), 0.0);
            double i, dVi, dVo;
            c.law->calculateCurrentAndDerivatives(node, node, i, dVi, dVo);
            EXPECT_EQ(i, 0.0);
            EXPECT_TRUE(relativelyNear(c.slope, dVo, 1e-15));
            EXPECT_TRUE(relativelyNear(c.slope, c.law->calculateCurrent1stDerivativeByVo(node, node), 1e-15));
        }
    }
    // The bundle has its own entry points for the two pairs, so they are checked separately, with
    // the softer set's slopes.
    double i, dVi, dVo;
    bundle.calculateSymmetricCurrentAndDerivatives(0.0, 0.0, i, dVi, dVo);
    EXPECT_EQ(i, 0.0);
    EXPECT_TRUE(relativelyNear(2.0 * (siliconSoft.Is * siliconSoft.k + siliconSoft.Gp), dVo, 1e-15));
    bundle.calculateAsymmetricCurrentAndDerivatives(0.0, 0.0, i, dVi, dVo);
    EXPECT_EQ(i, 0.0);
    EXPECT_TRUE(relativelyNear(1.5 * (siliconSoft.Is * siliconSoft.k + siliconSoft.Gp), dVo, 1e-15));
}

TEST(DiodeLaws, SymmetricPairIsOddAndAsymmetricPairIsNot)
{
    for (double v : {0.05, 0.3, 0.6, 0.9})
    {
        EXPECT_TRUE(
            relativelyNear(-symmetricPair.calculateCurrent(0.0, v), symmetricPair.calculateCurrent(0.0, -v), 1e-14));
        // The combined operation computes sinh by another route than calculateCurrent, so its
        // oddness needs its own check. d1 and d2 only receive the unused slopes.
        double iPlus, iMinus, d1, d2;
        symmetricPair.calculateCurrentAndDerivatives(0.0, v, iPlus, d1, d2);
        symmetricPair.calculateCurrentAndDerivatives(0.0, -v, iMinus, d1, d2);
        EXPECT_TRUE(relativelyNear(-iPlus, iMinus, 1e-14));
    }
    // At 0.6 V the exponent k * v is about 10.6 forward but only 5.3 in reverse, giving roughly
    // 9.1e-4 against -4.7e-6.
    const double forward = asymmetricPair.calculateCurrent(0.0, 0.6);
    const double backward = asymmetricPair.calculateCurrent(0.0, -0.6);
    EXPECT_GT(forward, 0.0);
    EXPECT_LT(backward, 0.0);
    EXPECT_LT(std::fabs(backward), std::fabs(forward));
}

TEST(DiodeLaws, FormulasOfEveryLaw)
{
    for (const auto& [vi, vo] : voltagePairs)
    {
        SCOPED_TRACE(testing::Message() << "Vi " << vi << " Vo " << vo);
        const double v = vo - vi;
        const auto& p = siliconA;
        EXPECT_TRUE(
            relativelyNear(p.Is * (std::exp(p.k * v) - 1.0) + p.Gp * v, singleDiode.calculateCurrent(vi, vo), 1e-14));
        // Two opposed diodes give Is * (exp(kv) - 1) - Is * (exp(-kv) - 1); the ones cancel and 2
        // * Is * sinh(kv) remains.
        EXPECT_TRUE(relativelyNear(2.0 * (p.Is * std::sinh(p.k * v) + p.Gp * v), symmetricPair.calculateCurrent(vi, vo),
                                   1e-14));
        // The halved exponent is the reverse branch with the voltage split over two junctions; its
        // leakage is likewise Gp / 2, which makes 1.5 * Gp in total.
        EXPECT_TRUE(relativelyNear(p.Is * (std::exp(p.k * v) - std::exp(-p.k * v / 2.0)) + 1.5 * p.Gp * v,
                                   asymmetricPair.calculateCurrent(vi, vo), 1e-14));
        // Only two of the voltage pairs exceed 1.8 V: a difference of 2.3 gives d = 0.5 and 20000,
        // and 2.1 gives d = 0.3 and about 7200.
        const double d = v - railSet.Vt;
        EXPECT_TRUE(relativelyNear(d > 0.0 ? railSet.a * d * d : 0.0, railLaw.calculateCurrent(vi, vo), 1e-14));
    }
}

TEST(DiodeLaws, SingleValueAndCombinedOperationsAgreeAndInputSlopeIsMinusOutputSlope)
{
    for (const auto& named : allLaws())
    {
        for (const auto& [vi, vo] : voltagePairs)
        {
            SCOPED_TRACE(testing::Message() << named.name << " Vi " << vi << " Vo " << vo);
            const DiodeCurrentModel& law = *named.law;
            double i, dVi, dVo;
            law.calculateCurrentAndDerivatives(vi, vo, i, dVi, dVo);
            // The combined pair operations form sinh and cosh from one exponential; near v = 0 that
            // costs a few digits relative to the current but nothing absolute.
            EXPECT_TRUE(relativelyNear(law.calculateCurrent(vi, vo), i, 1e-12, 1e-22));
            EXPECT_TRUE(relativelyNear(law.calculateCurrent1stDerivativeByVo(vi, vo), dVo, 1e-12));
            EXPECT_TRUE(relativelyNear(law.calculateCurrent1stDerivativeByVi(vi, vo), dVi, 1e-12));
            // Exact, because negating a double never rounds. On the flat part of a rail law the
            // two zeros may differ in sign and still compare equal.
            EXPECT_EQ(dVi, -dVo);
            EXPECT_EQ(law.calculateCurrent1stDerivativeByVi(vi, vo), -law.calculateCurrent1stDerivativeByVo(vi, vo));
        }
    }
}

// Each node is moved on its own, so the sign of dVi is confirmed independently of the identity dVi
// = -dVo. The voltage pairs must stay more than h away from a rail threshold (1.8 or 0.5),
// otherwise the difference would straddle the kink; the nearest now is 0.65 against 0.5.
TEST(DiodeLaws, DerivativesMatchCentralFiniteDifferences)
{
    // A compromise: the truncation error shrinks with h squared, while the rounding error of the
    // subtraction grows as 1 / h.
    constexpr double h = 1e-7;
    for (const auto& named : allLaws())
    {
        for (const auto& [vi, vo] : voltagePairs)
        {
            SCOPED_TRACE(testing::Message() << named.name << " Vi " << vi << " Vo " << vo);
            const DiodeCurrentModel& law = *named.law;
            double i, dVi, dVo;
            law.calculateCurrentAndDerivatives(vi, vo, i, dVi, dVo);
            // Shockley laws do not reach this skip, since positive Is, k and Gp keep their slope
            // above zero.
            if (dVo == 0.0)
                continue; // flat part of the rail law, checked below
            const double byVo = (law.calculateCurrent(vi, vo + h) - law.calculateCurrent(vi, vo - h)) / (2 * h);
            const double byVi = (law.calculateCurrent(vi + h, vo) - law.calculateCurrent(vi - h, vo)) / (2 * h);
            EXPECT_TRUE(relativelyNear(byVo, dVo, 1e-6)) << byVo << " vs " << dVo;
            EXPECT_TRUE(relativelyNear(byVi, dVi, 1e-6)) << byVi << " vs " << dVi;
        }
    }
}

TEST(DiodeLaws, RailLawHasAStrictThresholdAndAStiffLimit)
{
    struct Case
    {
        double vi, vo, current, slope;
    };
    // At 1.9 V, d = 0.1 gives 80000 * 0.01 = 800 and a slope of 2 * 80000 * 0.1 = 16000. The
    // subtraction 1.9 - 1.8 is not exactly 0.1 in doubles, so those rows need a tolerance, while
    // the zero rows still demand exact zeros.
    const Case cases[] = {
        {0.0, -5.0, 0.0, 0.0},      {0.0, 1.8, 0.0, 0.0},       {1.0, 2.8, 0.0, 0.0},
        {0.0, 1.9, 800.0, 16000.0}, {0.5, 2.4, 800.0, 16000.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "Vi " << c.vi << " Vo " << c.vo);
        double i, dVi, dVo;
        railLaw.calculateCurrentAndDerivatives(c.vi, c.vo, i, dVi, dVo);
        EXPECT_TRUE(relativelyNear(c.current, i, 1e-9));
        EXPECT_TRUE(relativelyNear(c.slope, dVo, 1e-9));
        EXPECT_EQ(dVi, -dVo);
    }
    // At the threshold exactly the constant branch applies, with a non-zero c as well.
    const QuadraticDiodeCurrentModel offset(QuadraticDiodeCurrentModelParameters{2.0, 0.5, 0.125, 0.7});
    // In doubles 1.0 - 0.3 rounds to the same value as 0.7, so v equals Vt exactly. Other node
    // voltages could land one rounding step to either side and miss the case.
    double i, dVi, dVo;
    offset.calculateCurrentAndDerivatives(0.3, 1.0, i, dVi, dVo);
    EXPECT_EQ(i, 0.125);
    EXPECT_EQ(dVo, 0.0);
    EXPECT_EQ(dVi, 0.0);
    EXPECT_EQ(offset.calculateCurrent(0.3, 1.0), 0.125);
    EXPECT_EQ(offset.calculateCurrent1stDerivativeByVo(0.3, 1.0), 0.0);
}

// These records are all zeros, and k = 0 matters as much as Is = 0. With a k of 17.7 the exponent
// at 100 V would be about 1770, the exponential would overflow, and zero times infinity would be
// NaN instead of 0.
TEST(DiodeLaws, SwitchedOutLawsConductNothing)
{
    const auto& single = AnalogManKingOfToneDiodeModels::railModelDisconnected;
    const auto& pair = AnalogManKingOfToneDiodeModels::diodeModelDisconnected;
    for (double v : {-100.0, -0.6, 0.0, 0.6, 100.0})
    {
        double i, dVi, dVo;
        single.calculateCurrentAndDerivatives(0.0, v, i, dVi, dVo);
        EXPECT_EQ(i, 0.0);
        EXPECT_EQ(dVo, 0.0);
        EXPECT_EQ(single.calculateCurrent(0.0, v), 0.0);
        pair.calculateSymmetricCurrentAndDerivatives(0.0, v, i, dVi, dVo);
        EXPECT_EQ(i, 0.0);
        EXPECT_EQ(dVo, 0.0);
        pair.calculateAsymmetricCurrentAndDerivatives(0.0, v, i, dVi, dVo);
        EXPECT_EQ(i, 0.0);
        EXPECT_EQ(dVo, 0.0);
    }
}

TEST(DiodeLaws, OverflowGivesAnInfiniteCurrent)
{
    // k*v above about 709: the exponential overflows; the current is infinite with the sign of v,
    // never NaN.
    for (double v : {45.0, -45.0})
    {
        // Here k * v is about ±796.
        double i, dVi, dVo;
        symmetricPair.calculateCurrentAndDerivatives(0.0, v, i, dVi, dVo);
        EXPECT_TRUE(std::isinf(i));
        EXPECT_EQ(std::signbit(i), v < 0.0);
        EXPECT_TRUE(std::isinf(dVo));
    }
    EXPECT_TRUE(std::isinf(singleDiode.calculateCurrent(0.0, 45.0)));
    double i, dVi, dVo;
    // At 90 V the forward exponent is about 1592 and overflows, while exp(-796) underflows to 0.
    // The difference is then infinity minus zero, not infinity minus infinity, which would be NaN.
    asymmetricPair.calculateCurrentAndDerivatives(0.0, 90.0, i, dVi, dVo);
    EXPECT_TRUE(std::isinf(i));
}

TEST(DiodeLaws, ShippedParameterSets)
{
    struct Case
    {
        const char* name;
        // Untyped, so the compiler cannot check the cast in the loop: only laws whose record is a
        // ShockleyDiodeCurrentModelParameters may be listed in this table.
        const void* parameters;
        ShockleyDiodeCurrentModelParameters expected;
    };
    const Case cases[] = {
        {"TS7DiodeModels::shockleyModel", TS7DiodeModels::shockleyModel.getParameters(), siliconA},
        {"railModel", AnalogManKingOfToneDiodeModels::railModel.getParameters(), siliconA},
        {"railModelDisconnected", AnalogManKingOfToneDiodeModels::railModelDisconnected.getParameters(), {0, 0, 0}},
        {"diodeModelGainStage", AnalogManKingOfToneDiodeModels::diodeModelGainStage.getParameters(), siliconSoft},
        {"diodeModelClippingStage",
         AnalogManKingOfToneDiodeModels::diodeModelClippingStage.getParameters(),
         {2.2727884799999996e-08, 17.868908465311502, 1.92e-07}},
        {"diodeModelDisconnected", AnalogManKingOfToneDiodeModels::diodeModelDisconnected.getParameters(), {0, 0, 0}},
        {"ProcoRatDiodeModels::diodeModel",
         ProcoRatDiodeModels::diodeModel.getParameters(),
         {2.2727884799999996e-08, 17.868908465311502, 1.92e-07}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto* p = static_cast<const ShockleyDiodeCurrentModelParameters*>(c.parameters);
        // Exact comparison on purpose: a shipped constant that changes in its last digit has to
        // show up here.
        EXPECT_EQ(p->Is, c.expected.Is);
        EXPECT_EQ(p->k, c.expected.k);
        EXPECT_EQ(p->Gp, c.expected.Gp);
    }
    // This railModel holds a quadratic record, whereas the railModel in
    // AnalogManKingOfToneDiodeModels holds a Shockley one. It therefore needs its own cast and
    // stays out of the table above.
    const auto* rail =
        static_cast<const QuadraticDiodeCurrentModelParameters*>(ProcoRatDiodeModels::railModel.getParameters());
    EXPECT_EQ(rail->a, 80000.0);
    EXPECT_EQ(rail->b, 0.0);
    EXPECT_EQ(rail->c, 0.0);
    EXPECT_EQ(rail->Vt, 1.8);
    // The bundle's record is its symmetric pair's.
    EXPECT_EQ(bundle.getParameters(), bundle.getSymmetricPair().getParameters());
}

} // namespace
