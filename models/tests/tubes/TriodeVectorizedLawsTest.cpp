// Under test: VectorizedTriodeModel.
// Four-lane triode laws: lane-by-lane agreement with the scalar laws, per-lane parameter sets,
// cut-off and non-finite lanes confined to themselves, finite-difference derivatives, and the
// shipped packs.

#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"
#include "models/tubes/VectorizedTriodeModels.h"
#include "tavrel_dsp/Simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace
{

using namespace Tavrel;
namespace Models = Tavrel::BrevantiLumoOverdriveTriodeModels;
using Pack = PackedType<double, InstructionSet::AVX>;
using PlateLaw4 = VectorizedTavrelTriodePlateCurrentModelV2<double, InstructionSet::AVX>;
using GridLaw4 = VectorizedQuadraticToLinearTriodeGridCurrentModel<double, InstructionSet::AVX>;

constexpr TavrelTriodePlateCurrentModelV2Parameters standardSet{79.334984, 2.202666576e-07, 0.42,
                                                                1.6743249000000001e-06, 14.645};
constexpr TavrelTriodePlateCurrentModelV2Parameters hiGainSet{95.2019808, 2.202666576e-07, 0.42, 1.6743249000000001e-06,
                                                              14.645};
// Two further sets so that every lane has parameters of its own.
constexpr TavrelTriodePlateCurrentModelV2Parameters softSet{35.0, 4.1e-07, 1.1, 2.9e-06, 6.5};
constexpr TavrelTriodePlateCurrentModelV2Parameters steepSet{100.0, 1.3e-07, 0.2, 9.0e-07, 22.0};
// Each lane gets a different set, so a law that broadcast one lane's parameters or mixed up their
// order would disagree with the scalar results.
constexpr TavrelTriodePlateCurrentModelV2Parameters mixedPlateSets[4] = {standardSet, hiGainSet, softSet, steepSet};

// The fields are a, b, c and vt: the quadratic, linear and constant coefficients, then the
// grid-to-cathode voltage at which the curve turns into a straight line.
constexpr QuadraticToLinearTriodeGridCurrentModelParameters shippedGrid{0.0002152147111422227, 0.0, 0.0, 5.0};
constexpr QuadraticToLinearTriodeGridCurrentModelParameters mixedGridSets[4] = {
    shippedGrid, {3e-4, 2e-5, 1e-9, 2.0}, {1e-4, 0.0, 0.0, 8.0}, {5e-4, 1e-5, 0.0, 1.0}};

// Lane 0 takes the first argument and lane 3 the last. The source is an ordinary double array with
// no special alignment.
Pack pack(double a, double b, double c, double d)
{
    const double values[4] = {a, b, c, d};
    return Pack::load(values);
}

// Relative comparison, symmetric in its two values. The equality test comes first so that equal
// infinities pass, as their difference is NaN. If one value is zero the other must be zero too for
// the small tolerances used here, so cut-off lanes have to match exactly. A NaN on either side
// gives false.
bool relativelyNear(double expected, double actual, double relative)
{
    if (expected == actual)
        return true;
    return std::fabs(expected - actual) <= relative * std::max(std::fabs(expected), std::fabs(actual));
}

// Current and its three derivatives for four lanes. The grid law's results use the same struct, so
// there ip holds the grid current.
struct PlateResult
{
    Pack ip, dg, dk, dp;
};

PlateResult evaluate(const PlateLaw4& law, const Pack& vg, const Pack& vk, const Pack& vp)
{
    PlateResult r;
    law.calculatePlateCurrentAndDerivatives(vg, vk, vp, r.ip, r.dg, r.dk, r.dp);
    return r;
}

// Overload for the grid law; the argument type selects it, which lets the tests call both laws
// alike.
PlateResult evaluate(const GridLaw4& law, const Pack& vg, const Pack& vk, const Pack& vp)
{
    PlateResult r;
    law.calculateGridCurrentAndDerivatives(vg, vk, vp, r.ip, r.dg, r.dk, r.dp);
    return r;
}

TEST(TriodeVectorizedLaws, PackIsFourDoublesOnA32ByteBoundary)
{
    static_assert(sizeof(Pack) == 32, "four doubles");
    static_assert(alignof(Pack) == 32, "one 256-bit vector");
    static_assert(Pack::size == 4, "four lanes");
    // Three in a row, because a size that was not a multiple of the alignment would show up from
    // the second element on.
    Pack packs[3];
    for (const auto& p : packs)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) % 32, 0u);
    // 32 bytes is more than the 16 that plain heap allocation commonly guarantees, so this checks
    // that new honours the type's larger alignment.
    auto* heap = new Pack[3];
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap) % 32, 0u);
    delete[] heap;
}

TEST(TriodeVectorizedLaws, LaneTestsOfAMaskAgreeAtEveryWidth)
{
    // Every pattern of set lanes, from comparisons (NaN lanes compare false), read by the
    // lane-by-lane tests and by those for 16- and 32-byte code (the latter only where it can run).
    const bool wide = Tavrel::processorSupports(Tavrel::ProcessorFeature::AVX);
    for (int pattern = 0; pattern < 16; ++pattern)
    {
        Pack a = Pack::zero();
        // Bit number lane of the pattern decides the lane: set gives -1, which is below zero, and
        // clear gives 1, or NaN in lane 2. Pattern 11 (binary 1011) thus has lanes 0, 1 and 3 true
        // and a NaN in lane 2.
        for (int lane = 0; lane < 4; ++lane)
            a.set(lane, (pattern >> lane & 1) != 0 ? -1.0 : (lane == 2 ? std::nan("") : 1.0));
        const auto mask = a < Pack::zero();
        const bool all = pattern == 15;
        const bool any = pattern != 0;
        EXPECT_EQ(Tavrel::allLanes(mask), all) << pattern;
        EXPECT_EQ(Tavrel::anyLane(mask), any) << pattern;
        EXPECT_EQ(Tavrel::allLanes<16>(mask), all) << pattern;
        EXPECT_EQ(Tavrel::anyLane<16>(mask), any) << pattern;
        // The 32-byte forms use AVX instructions, which would stop the program on a processor
        // without them, so they run only after the check above.
        if (wide)
        {
            EXPECT_EQ(Tavrel::allLanes<32>(mask), all) << pattern;
            EXPECT_EQ(Tavrel::anyLane<32>(mask), any) << pattern;
        }
    }
}

TEST(TriodeVectorizedLaws, PlateLawEqualsTheScalarLawLaneByLane)
{
    const PlateLaw4 law(mixedPlateSets);
    const TavrelTriodePlateCurrentModelV2 scalar[4] = {
        TavrelTriodePlateCurrentModelV2(mixedPlateSets[0]), TavrelTriodePlateCurrentModelV2(mixedPlateSets[1]),
        TavrelTriodePlateCurrentModelV2(mixedPlateSets[2]), TavrelTriodePlateCurrentModelV2(mixedPlateSets[3])};
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(1234);
    // The grid and plate draws are offsets from the cathode, not absolute voltages, because the
    // law works on the differences. The plate range starts slightly below the cathode to include
    // that side of the knee.
    std::uniform_real_distribution<double> grid(-6.0, 8.0), cathode(-1.0, 4.0), plate(-0.3, 400.0);
    int conducting = 0, cutOff = 0;
    for (int trial = 0; trial < 2000; ++trial)
    {
        double vg[4], vk[4], vp[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            vk[lane] = cathode(random);
            vg[lane] = vk[lane] + grid(random);
            vp[lane] = vk[lane] + plate(random);
        }
        // The four lanes are evaluated in one call and then compared one at a time with the scalar
        // law built from the same lane's set.
        const PlateResult r = evaluate(law, Pack::load(vg), Pack::load(vk), Pack::load(vp));
        for (int lane = 0; lane < 4; ++lane)
        {
            double ip, dg, dk, dp;
            scalar[lane].calculatePlateCurrentAndDerivatives(vg[lane], vk[lane], vp[lane], ip, dg, dk, dp);
            ASSERT_TRUE(relativelyNear(ip, r.ip[lane], 1e-12)) << "lane " << lane << " trial " << trial;
            ASSERT_TRUE(relativelyNear(dg, r.dg[lane], 1e-12)) << "lane " << lane << " trial " << trial;
            ASSERT_TRUE(relativelyNear(dk, r.dk[lane], 1e-12)) << "lane " << lane << " trial " << trial;
            ASSERT_TRUE(relativelyNear(dp, r.dp[lane], 1e-12)) << "lane " << lane << " trial " << trial;
            (ip > 0.0 ? conducting : cutOff) += 1;
        }
    }
    // The draw covers both regions.
    EXPECT_GT(conducting, 1000);
    // 2000 trials of four lanes give 8000 results, so each kind must make up at least an eighth.
    // The second counter takes every result that is not positive, so it also includes lanes with
    // the plate at or below the cathode.
    EXPECT_GT(cutOff, 1000);
}

TEST(TriodeVectorizedLaws, CutOffLaneGivesZeroBesideConductingLanes)
{
    const PlateLaw4 law(Models::quadTavrelModelsHiGain);
    const TavrelTriodePlateCurrentModelV2 scalar(hiGainSet);
    // Lane 2 is cut off (u = -50 V, w = 100 V); the other lanes conduct.
    const Pack vg = pack(0.0, -1.0, -50.0, 2.0);
    const Pack vk = pack(0.0, 1.2, 0.0, 1.0);
    const Pack vp = pack(150.0, 200.0, 100.0, 80.0);
    const PlateResult r = evaluate(law, vg, vk, vp);
    EXPECT_EQ(r.ip[2], 0.0);
    EXPECT_EQ(r.dg[2], 0.0);
    EXPECT_EQ(r.dk[2], 0.0);
    EXPECT_EQ(r.dp[2], 0.0);
    // Negative zero compares equal to 0.0, so the checks above would let it pass; the sign bit is
    // tested separately.
    EXPECT_FALSE(std::signbit(r.ip[2]));
    // The zeroing of lane 2 must be done by a per-lane mask. A branch on the whole pack would
    // either wipe out these lanes or leave lane 2 with a meaningless value.
    for (int lane : {0, 1, 3})
    {
        double ip, dg, dk, dp;
        scalar.calculatePlateCurrentAndDerivatives(vg[lane], vk[lane], vp[lane], ip, dg, dk, dp);
        EXPECT_GT(r.ip[lane], 0.0);
        EXPECT_TRUE(relativelyNear(ip, r.ip[lane], 1e-12)) << lane;
        EXPECT_TRUE(relativelyNear(dg, r.dg[lane], 1e-12)) << lane;
        EXPECT_TRUE(relativelyNear(dk, r.dk[lane], 1e-12)) << lane;
        EXPECT_TRUE(relativelyNear(dp, r.dp[lane], 1e-12)) << lane;
    }
}

TEST(TriodeVectorizedLaws, PlateAtCathodeGivesZeroCurrentAndThePlateSlope)
{
    const PlateLaw4 law(mixedPlateSets);
    const Pack vg = pack(0.0, 1.0, 2.0, -0.1);
    const Pack vk = pack(0.0, 1.0, 1.5, 0.0);
    const Pack vp = vk; // w = 0 in every lane
    const PlateResult r = evaluate(law, vg, vk, vp);
    for (int lane = 0; lane < 4; ++lane)
    {
        const auto& p = mixedPlateSets[lane];
        const double u = vg[lane] - vk[lane];
        const double c = p.p0 * u + p.p4;
        // The square root below and the expected slope are only valid in the conducting region.
        // Lane 3, for example, has 100 * -0.1 + 22 = 12.
        ASSERT_GT(c, 0.0);
        EXPECT_EQ(r.ip[lane], 0.0);
        // The current contains the knee factor w / (p2 + w), which is 0 at w = 0 and has the slope
        // 1 / p2 there. Only that term of the derivative survives. In lane 0, u is 0 and C is
        // 14.645, giving 56.04 * 1.674e-6 / 0.42, about 2.23e-4 A/V.
        EXPECT_TRUE(relativelyNear(c * std::sqrt(c) * (p.p1 * u + p.p3) / p.p2, r.dp[lane], 1e-14)) << lane;
    }
}

TEST(TriodeVectorizedLaws, NonFiniteLaneStaysInItsLane)
{
    const PlateLaw4 law(Models::quadTavrelModelsHiGain);
    // Lane 1: C > 0 with the plate p2 below the cathode, so the knee factor divides by zero.
    const Pack vg = pack(0.0, 1.0, -1.0, 0.0);
    const Pack vk = pack(0.0, 0.0, 0.0, 0.0);
    const Pack vp = pack(150.0, -0.42, 200.0, std::nan(""));
    const PlateResult r = evaluate(law, vg, vk, vp);
    // Accepts infinity or NaN, since only the spread to other lanes matters here.
    EXPECT_FALSE(std::isfinite(r.ip[1]));
    // A NaN plate voltage must stay visible as NaN and not be turned into the zero of a cut-off
    // lane by the comparison that selects it.
    EXPECT_TRUE(std::isnan(r.ip[3]));
    for (int lane : {0, 2})
    {
        EXPECT_TRUE(std::isfinite(r.ip[lane]));
        EXPECT_TRUE(std::isfinite(r.dg[lane]));
        EXPECT_TRUE(std::isfinite(r.dk[lane]));
        EXPECT_TRUE(std::isfinite(r.dp[lane]));
        EXPECT_GT(r.ip[lane], 0.0);
    }
}

TEST(TriodeVectorizedLaws, PlateDerivativesMatchCentralFiniteDifferences)
{
    const PlateLaw4 law(mixedPlateSets);
    const Pack vg = pack(0.0, 0.0, 3.0, 1.0);
    const Pack vk = pack(0.0, 1.1, 1.0, 0.5);
    const Pack vp = pack(150.0, 180.0, 40.0, 2.0);
    const PlateResult r = evaluate(law, vg, vk, vp);
    // A central difference has an error that shrinks with h squared, while rounding grows as h
    // gets smaller. This step keeps both within the relative tolerance of 1e-6.
    constexpr double h = 1e-5;
    const Pack step = Pack::broadcast(h);
    // One pair of calls shifts the same voltage in all lanes at once, which works because no lane
    // influences another.
    const PlateResult gPlus = evaluate(law, vg + step, vk, vp), gMinus = evaluate(law, vg - step, vk, vp);
    const PlateResult kPlus = evaluate(law, vg, vk + step, vp), kMinus = evaluate(law, vg, vk - step, vp);
    const PlateResult pPlus = evaluate(law, vg, vk, vp + step), pMinus = evaluate(law, vg, vk, vp - step);
    for (int lane = 0; lane < 4; ++lane)
    {
        ASSERT_GT(r.ip[lane], 0.0);
        EXPECT_TRUE(relativelyNear((gPlus.ip[lane] - gMinus.ip[lane]) / (2 * h), r.dg[lane], 1e-6)) << lane;
        EXPECT_TRUE(relativelyNear((kPlus.ip[lane] - kMinus.ip[lane]) / (2 * h), r.dk[lane], 1e-6)) << lane;
        EXPECT_TRUE(relativelyNear((pPlus.ip[lane] - pMinus.ip[lane]) / (2 * h), r.dp[lane], 1e-6)) << lane;
        // The law sees only vg - vk and vp - vk, so moving all three voltages together changes
        // nothing and the three derivatives add up to zero.
        EXPECT_TRUE(relativelyNear(-(r.dg[lane] + r.dp[lane]), r.dk[lane], 1e-12)) << lane;
    }
}

TEST(TriodeVectorizedLaws, GridLawEqualsTheScalarLawAboveTheCathode)
{
    const GridLaw4 law(mixedGridSets);
    std::mt19937_64 random(99);
    // The offsets start just above zero to stay clear of the cathode itself. They reach 15 V,
    // beyond the largest threshold of 8 V, so each lane meets both its quadratic and its linear
    // part.
    std::uniform_real_distribution<double> above(1e-6, 15.0), cathode(-1.0, 4.0);
    for (int trial = 0; trial < 2000; ++trial)
    {
        double vg[4], vk[4], vp[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            vk[lane] = cathode(random);
            vg[lane] = vk[lane] + above(random);
            // The plate voltages differ from lane to lane, yet dp must be exactly zero, because
            // the grid law takes no account of the plate.
            vp[lane] = 100.0 * lane;
        }
        const PlateResult r = evaluate(law, Pack::load(vg), Pack::load(vk), Pack::load(vp));
        for (int lane = 0; lane < 4; ++lane)
        {
            const QuadraticToLinearTriodeGridCurrentModel scalar(mixedGridSets[lane]);
            double ig, dg, dk, dp;
            scalar.calculateGridCurrentAndDerivatives(vg[lane], vk[lane], vp[lane], ig, dg, dk, dp);
            ASSERT_TRUE(relativelyNear(ig, r.ip[lane], 1e-12)) << lane;
            ASSERT_TRUE(relativelyNear(dg, r.dg[lane], 1e-12)) << lane;
            ASSERT_TRUE(relativelyNear(dk, r.dk[lane], 1e-12)) << lane;
            ASSERT_EQ(r.dp[lane], 0.0);
        }
    }
}

TEST(TriodeVectorizedLaws, GridLawRegionsPerLane)
{
    const GridLaw4 law(mixedGridSets);
    // Lane 0 below the cathode, lane 1 exactly at the cathode, lane 2 exactly at its threshold,
    // lane 3 above its threshold.
    const Pack vk = pack(2.0, 1.0, 0.5, 0.0);
    // The grid-to-cathode voltages are -5, 0, 8 and 4 V against thresholds of 5, 2, 8 and 1 V.
    const Pack vg = pack(-3.0, 1.0, 8.5, 4.0);
    const PlateResult r = evaluate(law, vg, vk, pack(100, 100, 100, 100));

    // Grid at or below the cathode: ig = c and dIg/dVg = b.
    EXPECT_EQ(r.ip[0], mixedGridSets[0].c);
    EXPECT_EQ(r.dg[0], mixedGridSets[0].b);
    // Lane 1's set has nonzero b and c, so this tells a lane that returns its own constants from
    // one that is merely set to zero.
    EXPECT_EQ(r.ip[1], mixedGridSets[1].c);
    EXPECT_EQ(r.dg[1], mixedGridSets[1].b);
    EXPECT_EQ(r.dk[1], -mixedGridSets[1].b);

    const QuadraticToLinearTriodeGridCurrentModel lane2(mixedGridSets[2]), lane3(mixedGridSets[3]);
    // At exactly vt both parts meet. For this set the current is 1e-4 * 64 = 6.4e-3 A and the
    // slope 2 * 1e-4 * 8 = 1.6e-3 A/V.
    EXPECT_EQ(r.ip[2], lane2.getThresholdCurrent());
    EXPECT_EQ(r.dg[2], lane2.getSlope());
    // The straight part starts at the threshold current: 3 V * 1.01e-3 + 5.1e-4 = 3.54e-3 A. The
    // comparison is exact, so rewriting this expression in another order could break it through
    // rounding alone.
    EXPECT_EQ(r.ip[3], (4.0 - mixedGridSets[3].vt) * lane3.getSlope() + lane3.getThresholdCurrent());
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(r.dp[lane], 0.0);
        EXPECT_EQ(r.dk[lane], -r.dg[lane]);
    }

    // Finite differences away from the kinks.
    const Pack at = pack(0.7, 1.4, 3.0, 6.0), zeroes = Pack::zero();
    // With the cathode at zero, lanes 0 to 2 lie below their thresholds on the quadratic part and
    // lane 3 lies above its own on the straight part.
    const PlateResult g = evaluate(law, at, zeroes, zeroes);
    constexpr double h = 1e-6;
    const PlateResult plus = evaluate(law, at + Pack::broadcast(h), zeroes, zeroes);
    const PlateResult minus = evaluate(law, at - Pack::broadcast(h), zeroes, zeroes);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_TRUE(relativelyNear((plus.ip[lane] - minus.ip[lane]) / (2 * h), g.dg[lane], 1e-6)) << lane;
}

TEST(TriodeVectorizedLaws, ShippedGridPackAtTheThresholdAndBelowTheCathode)
{
    const auto& law = Models::quadVectorizedQuadraticToLinearTriodeGridCurrentModel;
    const Pack vk = pack(0.0, 1.0, 0.0, 3.0);
    // Differences of 5, 5, -2 and 0 V: two lanes exactly at the threshold, reached with different
    // cathode voltages, one below the cathode and one level with it.
    const Pack vg = pack(5.0, 6.0, -2.0, 3.0);
    const PlateResult r = evaluate(law, vg, vk, Pack::broadcast(250.0));
    for (int lane : {0, 1})
    {
        // With b and c zero, the current at the threshold is a * 25 and the slope 2 * a * 5.
        EXPECT_DOUBLE_EQ(r.ip[lane], 0.005380367778555568);
        EXPECT_DOUBLE_EQ(r.dg[lane], 0.002152147111422227);
    }
    for (int lane : {2, 3})
    {
        EXPECT_EQ(r.ip[lane], 0.0);
        EXPECT_EQ(r.dg[lane], 0.0);
    }
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_DOUBLE_EQ(law.getSlope()[lane], 0.002152147111422227);
        EXPECT_DOUBLE_EQ(law.getThresholdCurrent()[lane], 0.005380367778555568);
    }
}

TEST(TriodeVectorizedLaws, ShippedObjectsAndDualStageRecords)
{
    const auto& plate = Models::quadVectorizedTavrelTriodePlateCurrentModelHiGain;
    const auto& grid = Models::quadVectorizedQuadraticToLinearTriodeGridCurrentModel;
    for (int lane = 0; lane < 4; ++lane)
    {
        // getParameters() returns an untyped pointer to one lane's set. The cast is valid only for
        // the parameter struct that this law was built from.
        const auto* p = static_cast<const TavrelTriodePlateCurrentModelV2Parameters*>(plate.getParameters(lane));
        EXPECT_EQ(p->p0, 95.2019808);
        EXPECT_EQ(p->p1, 2.202666576e-07);
        EXPECT_EQ(p->p2, 0.42);
        EXPECT_EQ(p->p3, 1.6743249000000001e-06);
        EXPECT_EQ(p->p4, 14.645);
        const auto* g = static_cast<const QuadraticToLinearTriodeGridCurrentModelParameters*>(grid.getParameters(lane));
        EXPECT_EQ(g->a, 0.0002152147111422227);
        EXPECT_EQ(g->b, 0.0);
        EXPECT_EQ(g->c, 0.0);
        EXPECT_EQ(g->vt, 5.0);
    }
    for (const VectorizedTriodeModel* record :
         {&Models::vectorizedTriodeModelDualLeadA, &Models::vectorizedTriodeModelDualLeadB,
          &Models::vectorizedTriodeModelDualCrunchA, &Models::vectorizedTriodeModelDualCrunchB})
    {
        // Compares addresses, not values: the four records share one grid law and one plate law,
        // so a change to either object affects all of them.
        EXPECT_EQ(record->gridModel, &grid);
        EXPECT_EQ(record->plateModel, &plate);
        for (const auto& c : record->components)
        {
            EXPECT_EQ(c.rp, 62500.0);
            EXPECT_EQ(c.cgk, 2.3e-12);
            EXPECT_EQ(c.cgp, 2.4e-12);
            EXPECT_EQ(c.cpk, 9e-13);
        }
    }
    // The high-gain law equals the scalar law with the high-gain set.
    const TavrelTriodePlateCurrentModelV2 scalar(hiGainSet);
    // The cathode is at 0 and the plate at 150 V in each lane, so only the grid voltage sets the
    // lanes apart.
    const double grids[4] = {0.0, -1.0, 0.5, -2.0};
    const PlateResult r = evaluate(plate, Pack::load(grids), Pack::zero(), Pack::broadcast(150.0));
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_TRUE(relativelyNear(scalar.calculatePlateCurrent(grids[lane], 0.0, 150.0), r.ip[lane], 1e-12));
}

} // namespace
