// Under test: RadialIR4DGrid, RadialIR4DKernelBuilder and RadialIR4DPosition.
// Radial impulse-response grid: table layout, bracketing on the four axes, the 16 weights, the
// blended kernel (filter IR, resampling and its scaling), distance delay and gain, and grids that
// break the usual limits.

#include "models/cabinet/RadialIR4DGrid.h"
#include "models/cabinet/RadialIR4DKernelBuilder.h"
#include "models/cabinet/RadialIR4DPosition.h"
#include "models/tests/cabinet/CabinetGridTestSupport.h"
#include "tavrel_dsp/resampling/R8BrainResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace
{

using namespace Tavrel;
using CabinetTest::makeMarkerGrid;
using CabinetTest::makeNoiseGrid;
using CabinetTest::makeUniformGrid;
using CabinetTest::markerId;
using CabinetTest::SyntheticGrid;

// A quiet NaN fails each ordered comparison, so a clamp written with plain < and > can let it
// through. The cases below feed both values in as axis positions, coordinates and sample rates,
// and expect a valid fallback rather than a bad index.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The area is 400 wide with its corner at the origin, so its centre is (200, 200) and plane
// coordinates of ±1 reach its edges. z and w have to be set before refresh, which works out the
// neighbour pairs, cells and weights from the position as it stands then.
RadialIR4DPosition positionAt(const RadialIR4DGrid& grid, float planeX, float planeY, float z = 0, float w = 0)
{
    RadialIR4DPosition p(400.0f, 0.0f, 0.0f);
    p.setPlanePosition(planeX, planeY);
    p.z = z;
    p.w = w;
    p.refresh(grid);
    return p;
}

// Rate and gain are written after fillRequest, so the caller's values stand whatever the position
// put there. The grid is passed by address and has to stay alive until the build is done.
RadialIR4DKernelRequest requestFor(const RadialIR4DGrid& grid, const RadialIR4DPosition& p, float rate, float gain = 1)
{
    RadialIR4DKernelRequest r;
    p.fillRequest(&grid, r);
    r.sampleRate = rate;
    r.gain = gain;
    return r;
}

// The kernel is copied out because the builder that owns the buffer dies on return. Each call
// starts with a fresh builder, so no buffer size carries over from one call to the next; tests
// about buffer growth keep a builder of their own.
std::vector<float> buildKernel(const RadialIR4DGrid& grid, const RadialIR4DPosition& p, float rate, float gain = 1)
{
    RadialIR4DKernelBuilder builder;
    builder.build(requestFor(grid, p, rate, gain));
    return std::vector<float>(builder.getKernel(), builder.getKernel() + builder.getKernelLength());
}

// Total weight per axis side: the sum of the weights of the neighbours that take the upper index on
// the axis of `bit` (0 ring, 1 sector, 2 Z, 3 W).
float upperShare(const RadialIR4DPosition& p, int bit)
{
    float sum = 0;
    // A set bit in k means the upper neighbour on that axis. For bit 1 the sum runs over k = 2, 3,
    // 6, 7, 10, 11, 14 and 15. As the 16 weights add up to 1, the result is the fraction between
    // the two indices of that axis.
    for (int k = 0; k < 16; ++k)
        if ((k >> bit) & 1)
            sum += p.weights[k];
    return sum;
}

// ---- the grid itself ----------------------------------------------------------------------------

TEST(CabinetGrid, CellTableLayoutAndCentreRing)
{
    // The four counts all differ, so an index formula that swaps two axes gives a wrong number
    // here instead of passing by luck.
    SyntheticGrid g(3, 4, 2, 5, 16, 44100.0f);
    RadialIR4DGrid& grid = g.grid;
    ASSERT_EQ(grid.cellCount(), 3 * 4 * 2 * 5);
    EXPECT_EQ(grid.cellIndex(0, 0, 0, 0), 0);
    // W runs fastest, then Z, sector and ring. The last cell works out as 2 * 4 + 3 = 11, 11 * 2 +
    // 1 = 23, 23 * 5 + 4 = 119, which is one less than the 120 cells.
    EXPECT_EQ(grid.cellIndex(2, 3, 1, 4), ((2 * 4 + 3) * 2 + 1) * 5 + 4);
    EXPECT_EQ(grid.cellIndex(1, 2, 0, 3), ((1 * 4 + 2) * 2 + 0) * 5 + 3);
    EXPECT_EQ(grid.filterIR, nullptr);
    EXPECT_FALSE(grid.distanceDelayEnabled);
    EXPECT_EQ(grid.globalGainDb, 0.0f);
    EXPECT_FALSE(grid.isComplete());

    // The table keeps the caller's pointers and copies no samples, as the pointer comparisons
    // below show. The arrays must therefore outlive each use of the grid.
    std::vector<float> centre(16, 0.5f), outer(16, 0.25f);
    // Ring 0 is one point: the IR goes into every sector, whatever sector is named.
    ASSERT_TRUE(grid.setIR(centre.data(), 0, 3, 1, 2));
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(grid.irs[grid.cellIndex(0, s, 1, 2)], centre.data()) << s;
    ASSERT_TRUE(grid.setIR(outer.data(), 2, 1, 1, 2));
    EXPECT_EQ(grid.irs[grid.cellIndex(2, 1, 1, 2)], outer.data());
    // Only ring 0 is spread over the sectors; on an outer ring the neighbouring sector stays empty
    // until it gets an IR of its own.
    EXPECT_EQ(grid.irs[grid.cellIndex(2, 0, 1, 2)], nullptr);

    // Indices outside an axis store nothing.
    for (auto const& bad : std::vector<std::vector<int>>{
             {3, 0, 0, 0}, {1, 4, 0, 0}, {1, 0, 2, 0}, {1, 0, 0, 5}, {-1, 0, 0, 0}, {1, -1, 0, 0}})
        EXPECT_FALSE(grid.setIR(outer.data(), bad[0], bad[1], bad[2], bad[3]));

    // Up to here only 5 of the 120 cells hold an IR: four from the centre ring and one from the
    // outer ring. The grid counts as complete only when no cell is empty.
    g.fill([](int, int, int, int, int) { return 1.0f; });
    EXPECT_TRUE(grid.isComplete());
}

TEST(CabinetGrid, CountsWithoutTable)
{
    // A zero or negative count on one axis is enough to leave the grid without a table. The last
    // entry multiplies out to 10^20, which overflows even a 64-bit integer, so the size has to be
    // rejected and not wrapped into a small count that looks valid.
    for (auto const& counts : std::vector<std::vector<int>>{
             {0, 1, 2, 2}, {2, 0, 2, 2}, {2, 1, -3, 2}, {2, 1, 2, 0}, {100000, 100000, 100000, 100000}})
    {
        RadialIR4DGrid grid(counts[0], counts[1], counts[2], counts[3], 64, 48000.0f);
        EXPECT_EQ(grid.cellCount(), 0);
        EXPECT_EQ(grid.irs, nullptr);
        EXPECT_FALSE(grid.isUsable());
        // Without a table the index is -1, so a caller must check it before using it on irs, which
        // is null here.
        EXPECT_EQ(grid.cellIndex(0, 0, 0, 0), -1);
        std::vector<float> ir(64, 1.0f);
        EXPECT_FALSE(grid.setIR(ir.data(), 1, 0, 0, 0));
    }
}

// ---- bracketing ---------------------------------------------------------------------------------

TEST(CabinetGrid, BracketingOnNonWrappingAxes)
{
    struct Case
    {
        int count;
        float p;
        int lower, upper;
    };
    // The pairs follow from p * (count - 1), rounded down and capped at count - 2, so that the
    // upper index still exists. For 5 and 0.3 that is 1.2, giving 1 and 2; for 5 and 1.0 it is 4,
    // capped to 3 and 4. Values out of range are clamped, NaN falls to the lowest pair, and an
    // axis of one or no entries uses index 0 twice.
    for (Case const& c : std::vector<Case>{{2, 0.0f, 0, 1},
                                           {2, 0.5f, 0, 1},
                                           {2, 1.0f, 0, 1},
                                           {3, 0.0f, 0, 1},
                                           {3, 0.49f, 0, 1},
                                           {3, 0.5f, 1, 2},
                                           {3, 1.0f, 1, 2},
                                           {5, 0.3f, 1, 2},
                                           {5, 0.75f, 3, 4},
                                           {5, 1.0f, 3, 4},
                                           {2, 1.5f, 0, 1},
                                           {4, -0.5f, 0, 1},
                                           {4, nan, 0, 1},
                                           {4, inf, 2, 3},
                                           {1, 0.7f, 0, 0},
                                           {0, 0.5f, 0, 0}})
    {
        RadialIR4DPosition::Pair const pair = RadialIR4DPosition::bracket(c.count, c.p);
        EXPECT_EQ(pair.lower, c.lower) << c.count << " " << c.p;
        EXPECT_EQ(pair.upper, c.upper) << c.count << " " << c.p;
    }
}

TEST(CabinetGrid, BracketingOnTheWrappingSectorAxis)
{
    struct Case
    {
        int count;
        float angle;
        int lower, upper;
    };
    // Here the angle is multiplied by the full count, since the last sector has the first as its
    // neighbour. For 4 and 0.8 that is 3.2, giving 3 and 0. An angle of exactly 1 would give
    // sector 4, so it is held at the last sector with 0 above it. A single sector is its own
    // neighbour.
    for (Case const& c : std::vector<Case>{{2, 0.0f, 0, 1},
                                           {2, 0.25f, 0, 1},
                                           {2, 0.4999f, 0, 1},
                                           {2, 0.5f, 1, 0},
                                           {2, 0.9f, 1, 0},
                                           {2, 1.0f, 1, 0},
                                           {4, 0.8f, 3, 0},
                                           {4, 0.3f, 1, 2},
                                           {4, 1.0f, 3, 0},
                                           {1, 0.0f, 0, 0},
                                           {1, 0.7f, 0, 0},
                                           {1, 1.0f, 0, 0},
                                           {3, nan, 0, 1}})
    {
        RadialIR4DPosition::Pair const pair = RadialIR4DPosition::bracketSectors(c.count, c.angle);
        EXPECT_EQ(pair.lower, c.lower) << c.count << " " << c.angle;
        EXPECT_EQ(pair.upper, c.upper) << c.count << " " << c.angle;
    }
}

// ---- positions in the plane ---------------------------------------------------------------------

TEST(CabinetGrid, PlanePositionsGiveRadiusAndAngle)
{
    auto g = makeMarkerGrid(2, 4, 2, 2);
    struct Case
    {
        float planeX, planeY, radius, angle;
    };
    // The angle is a fraction of a full turn, growing from the positive x axis towards positive
    // plane y, so (0, 1) is 0.25. At the centre it has no meaning and is 0. The point (1, 1) has a
    // length of about 1.41, which is cut to 1, while its angle of an eighth turn is kept.
    for (Case const& c : std::vector<Case>{{0, 0, 0, 0},
                                           {1, 0, 1, 0},
                                           {0, 1, 1, 0.25f},
                                           {-1, 0, 1, 0.5f},
                                           {0, -1, 1, 0.75f},
                                           {0.5f, 0, 0.5f, 0},
                                           {0, 0.25f, 0.25f, 0.25f},
                                           {1, 1, 1, 0.125f}}) // outside the inscribed circle: radius 1
    {
        RadialIR4DPosition const p = positionAt(g->grid, c.planeX, c.planeY);
        EXPECT_NEAR(p.radius, c.radius, 1e-6f) << c.planeX << " " << c.planeY;
        EXPECT_NEAR(p.angle, c.angle, 1e-6f) << c.planeX << " " << c.planeY;
    }
    // The centre of the area is where a new position starts.
    RadialIR4DPosition fresh(400.0f, 10.0f, 20.0f);
    // The constructor takes the size and then the corner: 10 + 400 / 2 = 210 across and 20 + 400 /
    // 2 = 220 down.
    EXPECT_EQ(fresh.x, 210.0f);
    EXPECT_EQ(fresh.y, 220.0f);
}

TEST(CabinetGrid, CentreUsesOnlyRingZeroAndIgnoresTheAngle)
{
    auto g = makeMarkerGrid(2, 2, 2, 2);
    RadialIR4DGrid const& grid = g->grid;
    RadialIR4DPosition p = positionAt(grid, 0, 0, 0.3f, 0.6f);
    ASSERT_EQ(p.radius, 0.0f);
    EXPECT_EQ(p.ringPair.lower, 0);
    EXPECT_FLOAT_EQ(upperShare(p, 0), 0.0f);

    // In a marker grid the kernel sample at a cell's marker id shows the total weight that cell's
    // IR received. Building at the grid's own rate keeps this readable, as resampling would smear
    // the markers.
    std::vector<float> const reference = buildKernel(grid, p, grid.irSampleRate);
    ASSERT_EQ(reference.size(), 64u);
    for (int r = 0; r < 2; ++r)
        for (int z = 0; z < 2; ++z)
            for (int w = 0; w < 2; ++w)
            {
                // Ring 0 shares one IR among its sectors, so the marker read through sector 1
                // carries the weight of both sectors. With Z at 0.3 and W at 0.6, the cell at z =
                // 1, w = 1 gets 0.3 * 0.6 = 0.18 and the one at z = 0, w = 0 gets 0.7 * 0.4 =
                // 0.28.
                float const expected = r != 0 ? 0.0f : (z ? 0.3f : 0.7f) * (w ? 0.6f : 0.4f);
                EXPECT_NEAR(reference[static_cast<std::size_t>(markerId(grid, r, 1, z, w))], expected, 1e-6f);
            }

    // Ring 0 holds the same IR in every sector: whatever the angle, the kernel is the same.
    for (float angle : {0.1f, 0.4f, 0.5f, 0.77f, 1.0f})
    {
        // The angle and its pair are set by hand because refresh would derive the angle from x and
        // y again and return it to 0. The pair must be updated before refreshWeights, otherwise
        // the weights would be computed for the old sectors.
        p.angle = angle;
        p.sectorPair = RadialIR4DPosition::bracketSectors(grid.sectorCount, angle);
        p.refreshWeights(grid);
        std::vector<float> const k = buildKernel(grid, p, grid.irSampleRate);
        for (std::size_t i = 0; i < k.size(); ++i)
            EXPECT_NEAR(k[i], reference[i], 1e-6f) << angle << " " << i;
    }
}

TEST(CabinetGrid, OutsideTheCircleOnlyTheOuterRingContributes)
{
    for (int rings : {2, 3})
    {
        auto g = makeMarkerGrid(rings, 2, 2, 2);
        RadialIR4DGrid const& grid = g->grid;
        for (auto const& xy : std::vector<std::pair<float, float>>{{1, 1}, {-1, 0.9f}, {0.8f, -0.8f}, {2, 0}})
        {
            RadialIR4DPosition const p = positionAt(grid, xy.first, xy.second, 0.5f, 0.5f);
            EXPECT_EQ(p.radius, 1.0f);
            // Even at full radius the lower index stays one below the last ring, so with 3 rings
            // the pair is 1 and 2. The outer ring wins through a weight of 1 on the upper index,
            // not through a pair of its own.
            EXPECT_EQ(p.ringPair.lower, rings - 2);
            EXPECT_EQ(p.ringPair.upper, rings - 1);
            EXPECT_FLOAT_EQ(upperShare(p, 0), 1.0f);
            std::vector<float> const k = buildKernel(grid, p, grid.irSampleRate);
            // The sum covers both sectors and all Z and W cells of the outer ring, since the other
            // axes still share the weight among themselves.
            float outer = 0;
            for (int s = 0; s < 2; ++s)
                for (int z = 0; z < 2; ++z)
                    for (int w = 0; w < 2; ++w)
                        outer += k[static_cast<std::size_t>(markerId(grid, rings - 1, s, z, w))];
            EXPECT_NEAR(outer, 1.0f, 1e-6f);
        }
    }
}

TEST(CabinetGrid, AngleOfExactlyOneGivesAllSectorWeightToSectorZero)
{
    for (int sectors : {2, 4})
    {
        auto g = makeMarkerGrid(2, sectors, 2, 2);
        RadialIR4DGrid const& grid = g->grid;
        // Just below the positive x axis: atan2 is a tiny negative angle that comes back as 2π.
        RadialIR4DPosition p(400.0f, 0.0f, 0.0f);
        p.x = 400.0f;
        // This is the next float above 200, about 0.000015 further. Screen y grows downwards, so
        // it lies just below the axis, at an angle of about -7.6e-8. That is less than half a
        // float step at 2π, so adding a full turn rounds to exactly 2π and the angle becomes 1,
        // not a value just under it.
        p.y = std::nextafter(200.0f, 300.0f);
        p.refresh(grid);
        ASSERT_EQ(p.angle, 1.0f);
        // With 2 sectors, 1.0 * 2 = 2 is held at lower sector 1 with a fraction of 1, so the full
        // weight goes to the upper index, which has wrapped to 0. If the lower index were not
        // capped, it would point one sector past the end.
        EXPECT_EQ(p.sectorPair.lower, sectors - 1);
        EXPECT_EQ(p.sectorPair.upper, 0);
        EXPECT_NEAR(upperShare(p, 1), 1.0f, 1e-6f);

        std::vector<float> const k = buildKernel(grid, p, grid.irSampleRate);
        float onSectorZero = 0, onLastSector = 0;
        for (int z = 0; z < 2; ++z)
            for (int w = 0; w < 2; ++w)
            {
                onSectorZero += k[static_cast<std::size_t>(markerId(grid, 1, 0, z, w))];
                onLastSector += k[static_cast<std::size_t>(markerId(grid, 1, sectors - 1, z, w))];
            }
        EXPECT_NEAR(onSectorZero, 1.0f, 1e-6f);
        EXPECT_NEAR(onLastSector, 0.0f, 1e-6f);
    }
}

TEST(CabinetGrid, AxisEndsPutAllWeightOnOneIndex)
{
    struct Case
    {
        int count;
        float p;
        int lower, upper;
        float upperWeight;
    };
    // At p = 1 the pair stays inside the axis and the fraction reaches 1. For a count of 3, the
    // position 2 becomes the pair 1 and 2 with all weight on 2. At p = 0 the upper index is still
    // named but has weight 0.
    for (Case const& c : std::vector<Case>{{2, 0.0f, 0, 1, 0.0f},
                                           {2, 1.0f, 0, 1, 1.0f},
                                           {3, 0.0f, 0, 1, 0.0f},
                                           {3, 1.0f, 1, 2, 1.0f},
                                           {4, 1.0f, 2, 3, 1.0f}})
    {
        // Z and W directly; the radius through the position (X = p on the positive x axis).
        auto g = makeMarkerGrid(c.count, 2, c.count, c.count, c.count * c.count * c.count * 2 + 1);
        RadialIR4DGrid const& grid = g->grid;
        RadialIR4DPosition const zEnd = positionAt(grid, 0.5f, 0, c.p, 0.5f);
        EXPECT_EQ(zEnd.zPair.lower, c.lower);
        EXPECT_EQ(zEnd.zPair.upper, c.upper);
        EXPECT_NEAR(upperShare(zEnd, 2), c.upperWeight, 1e-6f) << "Z " << c.count << " " << c.p;

        RadialIR4DPosition const wEnd = positionAt(grid, 0.5f, 0, 0.5f, c.p);
        EXPECT_EQ(wEnd.wPair.lower, c.lower);
        EXPECT_EQ(wEnd.wPair.upper, c.upper);
        EXPECT_NEAR(upperShare(wEnd, 3), c.upperWeight, 1e-6f) << "W " << c.count << " " << c.p;

        RadialIR4DPosition const rEnd = positionAt(grid, c.p, 0, 0.5f, 0.5f);
        EXPECT_EQ(rEnd.ringPair.lower, c.lower);
        EXPECT_EQ(rEnd.ringPair.upper, c.upper);
        EXPECT_NEAR(upperShare(rEnd, 0), c.upperWeight, 1e-6f) << "radius " << c.count << " " << c.p;
    }
}

TEST(CabinetGrid, WeightsAreTheProductOfTheAxisFractions)
{
    auto g = makeMarkerGrid(3, 4, 3, 2, 3 * 4 * 3 * 2 + 1);
    RadialIR4DGrid const& grid = g->grid;
    // radius 0.75 lies between rings 1 and 2 at 0.5; angle 0.3 between sectors 1 and 2 at 0.2;
    // Z 0.25 between 0 and 1 at 0.5; W 0.25 between 0 and 1 at 0.25.
    RadialIR4DPosition p(400.0f, 0.0f, 0.0f);
    // setPlanePosition takes Cartesian coordinates, so the wanted radius and angle are turned into
    // x and y first, and refresh has to recover them.
    float const a = 0.3f * RadialIR4DPosition::twoPi;
    p.setPlanePosition(0.75f * std::cos(a), 0.75f * std::sin(a));
    p.z = 0.25f;
    p.w = 0.25f;
    p.refresh(grid);
    ASSERT_NEAR(p.radius, 0.75f, 1e-6f);
    ASSERT_NEAR(p.angle, 0.3f, 1e-6f);
    // Each fraction is what is left after rounding down: 0.75 * 2 = 1.5 for the ring, 0.3 * 4 =
    // 1.2 for the sector, 0.25 * 2 = 0.5 for Z and 0.25 * 1 = 0.25 for W.
    float const fr = 0.5f, fa = 0.2f, fz = 0.5f, fw = 0.25f;
    for (int k = 0; k < 16; ++k)
    {
        // For k = 10 the sector and W take their upper index, so the weight is 0.5 * 0.2 * 0.5 *
        // 0.25 = 0.0125. For k = 0 it is 0.5 * 0.8 * 0.5 * 0.75 = 0.15.
        float const expected =
            ((k & 1) ? fr : 1 - fr) * ((k & 2) ? fa : 1 - fa) * ((k & 4) ? fz : 1 - fz) * ((k & 8) ? fw : 1 - fw);
        // The tolerance leaves room for the float rounding picked up on the way through cosine,
        // sine and the recovered angle, which the multiplication by the sector count enlarges.
        EXPECT_NEAR(p.weights[k], expected, 2e-5f) << k;
        // cells[k] and weights[k] must describe the same neighbour, or the blend would weight the
        // wrong IR. Here k = 0 is cell ((1 * 4 + 1) * 3 + 0) * 2 + 0 = 30 and k = 15 is ((2 * 4 +
        // 2) * 3 + 1) * 2 + 1 = 63.
        int const cell = grid.cellIndex((k & 1) ? 2 : 1, (k & 2) ? 2 : 1, (k & 4) ? 1 : 0, (k & 8) ? 1 : 0);
        EXPECT_EQ(p.cells[k], cell) << k;
    }
}

TEST(CabinetGrid, WeightsSumToOneEverywhere)
{
    // The seed is fixed, so a failing trial comes back on the next run.
    std::mt19937 random(3);
    // The plane range goes past 1 on purpose, so some points fall outside the circle and go
    // through the radius limit.
    std::uniform_real_distribution<float> plane(-1.2f, 1.2f), unit(0.0f, 1.0f);
    for (auto const& counts : std::vector<std::vector<int>>{{2, 2, 2, 2}, {3, 4, 3, 2}, {4, 1, 2, 5}, {2, 7, 6, 3}})
    {
        // The cells hold no IRs here: positions need only the counts. In the grid with one sector
        // both sector neighbours are the same cell, and the weights must still add up to 1.
        SyntheticGrid g(counts[0], counts[1], counts[2], counts[3], 8, 48000.0f);
        for (int trial = 0; trial < 200; ++trial)
        {
            RadialIR4DPosition const p = positionAt(g.grid, plane(random), plane(random), unit(random), unit(random));
            float sum = 0;
            for (float weight : p.weights)
            {
                EXPECT_GE(weight, 0.0f);
                EXPECT_LE(weight, 1.0f);
                sum += weight;
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f);
            for (int cell : p.cells)
            {
                EXPECT_GE(cell, 0);
                EXPECT_LT(cell, g.grid.cellCount());
            }
        }
    }
}

// ---- the kernel ---------------------------------------------------------------------------------

TEST(CabinetGrid, UniformGridYieldsItsIRFilteredAtEveryPosition)
{
    // When all cells hold the same IR and the weights sum to 1, the blend is that IR at any
    // position, so each deviation comes from the weights or the filter.
    std::vector<float> ir(256);
    for (std::size_t i = 0; i < ir.size(); ++i)
        ir[i] = std::exp(-static_cast<float>(i) / 40.0f) * std::cos(0.3f * static_cast<float>(i));
    auto g = makeUniformGrid(2, 2, 2, 2, ir, 48000.0f);
    // Only the first 90 samples are non-zero, and the last of them is still about 0.0003, well
    // above the trimming threshold. Trimming may therefore drop the zeros but none of the filter
    // itself.
    std::vector<float> filter(256, 0.0f);
    for (int i = 0; i < 90; ++i)
        filter[static_cast<std::size_t>(i)] = 0.5f * std::exp(-static_cast<float>(i) / 12.0f) * (i % 2 ? -1.0f : 1.0f);

    // The reference keeps only the first 256 samples of the convolution, because the kernel keeps
    // the length of the grid's IR and the tail of the filtering is cut off.
    std::vector<double> const filtered = CabinetTest::convolveFirst(ir.data(), 256, filter.data(), 256, 256);
    for (bool withFilter : {false, true})
    {
        // The filter is optional: a null pointer means the plain blend. The grid only points at
        // the array, which therefore has to live as long as the builds below.
        g->grid.filterIR = withFilter ? filter.data() : nullptr;
        for (auto const& xy : std::vector<std::pair<float, float>>{{0, 0}, {0.3f, -0.7f}, {1, 1}, {-0.2f, 0.1f}})
        {
            RadialIR4DPosition const p = positionAt(g->grid, xy.first, xy.second, 0.4f, 0.9f);
            std::vector<float> const k = buildKernel(g->grid, p, 48000.0f);
            ASSERT_EQ(k.size(), ir.size());
            for (std::size_t i = 0; i < k.size(); ++i)
            {
                double const expected = withFilter ? filtered[i] : ir[i];
                EXPECT_NEAR(k[i], expected, 1e-5) << withFilter << " " << i;
            }
        }
    }
}

TEST(CabinetGrid, FilterIRTrimming)
{
    struct Case
    {
        int length;
        int lastSignificant; // index of the last sample at or above 1e-6, -1 for none
        float tailLevel;     // level of the samples after it
        int expected;
    };
    // The length ends just after the last sample of at least 1e-6, but is no shorter than 64 and
    // no longer than the filter itself. With the last such sample at 64 the length is 65; at 10 it
    // is raised to 64; a filter of 40 samples stays at 40 because there is nothing more to read.
    for (Case const& c : std::vector<Case>{{256, 100, 1e-7f, 101},
                                           {256, 255, 0.0f, 256},
                                           {256, 10, 0.0f, 64},
                                           {256, -1, 0.0f, 64},
                                           {256, 63, 9e-7f, 64},
                                           {256, 64, 0.0f, 65},
                                           {40, 5, 0.0f, 40},
                                           {64, 3, 0.0f, 64}})
    {
        // The whole filter starts at the tail level and the loop then overwrites the head. With
        // lastSignificant at -1 the loop does not run, which leaves a filter without a significant
        // sample.
        std::vector<float> f(static_cast<std::size_t>(c.length), c.tailLevel);
        for (int i = 0; i <= c.lastSignificant; ++i)
            f[static_cast<std::size_t>(i)] = 0.5f;
        EXPECT_EQ(RadialIR4DKernelBuilder::filterKernelLengthFor(f.data(), c.length), c.expected)
            << c.length << " " << c.lastSignificant;
    }
    // A sample exactly at the threshold is kept.
    std::vector<float> f(300, 0.0f);
    f[0] = 1.0f;
    f[200] = 1e-6f;
    EXPECT_EQ(RadialIR4DKernelBuilder::filterKernelLengthFor(f.data(), 300), 201);
    // A missing filter has length 0 and not the minimum of 64, so there is nothing to convolve
    // with.
    EXPECT_EQ(RadialIR4DKernelBuilder::filterKernelLengthFor(nullptr, 300), 0);

    // The builder uses the trimmed length.
    auto g = makeMarkerGrid(2, 2, 2, 2, 300);
    g->setFilter(f);
    RadialIR4DKernelBuilder builder;
    builder.build(requestFor(g->grid, positionAt(g->grid, 0.2f, 0.2f), 48000.0f));
    EXPECT_EQ(builder.getFilterKernelLength(), 201);
}

TEST(CabinetGrid, KernelAtTheGridRateIsTheBlend)
{
    auto g = makeNoiseGrid(2, 2, 2, 2, 64, 44100.0f);
    RadialIR4DPosition const p = positionAt(g->grid, 0.35f, -0.6f, 0.2f, 0.7f);
    std::vector<float> const k = buildKernel(g->grid, p, 44100.0f);
    ASSERT_EQ(k.size(), 64u);
    for (int i = 0; i < 64; ++i)
    {
        float expected = 0;
        // The comparison below is exact, so the float additions must run in the same order as in
        // the builder. A change in how the builder sums its 16 neighbours can fail this test even
        // when the result is just as accurate.
        for (int n = 0; n < 16; ++n)
            expected += p.weights[n] * g->grid.irs[p.cells[n]][i];
        EXPECT_EQ(k[static_cast<std::size_t>(i)], expected) << i;
    }
    // The gain scales the whole kernel.
    std::vector<float> const louder = buildKernel(g->grid, p, 44100.0f, -2.0f);
    // Multiplying a float by -2 is exact, so equality holds without a tolerance. The negative
    // value also shows that the gain is a plain linear factor that may invert the polarity.
    for (std::size_t i = 0; i < k.size(); ++i)
        EXPECT_EQ(louder[i], k[i] * -2.0f);
}

TEST(CabinetGrid, DoubleRateKernelHasTwiceTheLengthPlusOneScaledByOneHalf)
{
    auto g = makeNoiseGrid(2, 2, 2, 2, 64, 24000.0f);
    RadialIR4DPosition const p = positionAt(g->grid, -0.4f, 0.3f, 0.6f, 0.1f);
    // Built at the grid's own rate, this is the blend before resampling, which serves as the input
    // for the reference below.
    std::vector<float> const blend = buildKernel(g->grid, p, 24000.0f);
    std::vector<float> const k = buildKernel(g->grid, p, 48000.0f);
    ASSERT_EQ(k.size(), 2 * 64 + 1u);

    // The reference comes from the same resampler, so the test checks what the builder adds around
    // it: the input, the output length of 129 and the scaling.
    std::vector<float> resampled(k.size());
    bool const converted = R8BrainResampler::resample<float, float>(
        blend.data(), 64, resampled.data(), static_cast<int>(resampled.size()), 24000.0f, 48000.0f);
    ASSERT_TRUE(converted);
    // Twice as many samples would double the sum of the kernel and with it the loudness, so the
    // builder scales by the source rate over the target rate, here 0.5.
    for (std::size_t i = 0; i < k.size(); ++i)
        EXPECT_EQ(k[i], 0.5f * resampled[i]) << i;
}

TEST(CabinetGrid, ResampledKernelKeepsTheIRGain)
{
    // A smooth pulse, well inside the pass band at every rate below.
    std::vector<float> ir(512);
    for (std::size_t i = 0; i < ir.size(); ++i)
    {
        // The pulse is a Gaussian centred on sample 120 with a width of 10 samples. It has faded
        // to practically nothing at both ends, so cutting the IR there adds no step that would
        // spread over the spectrum.
        float const t = (static_cast<float>(i) - 120.0f) / 10.0f;
        ir[i] = std::exp(-0.5f * t * t);
    }
    // The sum of the samples is the gain at zero frequency, which can be compared between kernels
    // of different lengths.
    double const sourceSum = std::accumulate(ir.begin(), ir.end(), 0.0);
    auto g = makeUniformGrid(2, 2, 2, 2, ir, 44100.0f);
    RadialIR4DPosition const p = positionAt(g->grid, 0.1f, 0.1f);
    struct Case
    {
        float rate;
        int length;
    };
    // A resampled length is 512 times the rate ratio, rounded down, plus one: 557.28 gives 558 for
    // 48000, and 371.5 gives 372 for 32000. At the grid's own rate no resampling takes place and
    // the extra sample is absent.
    for (Case const& c : std::vector<Case>{{44100.0f, 512},
                                           {48000.0f, static_cast<int>(512.0f * (48000.0f / 44100.0f)) + 1},
                                           {88200.0f, 1025},
                                           {96000.0f, static_cast<int>(512.0f * (96000.0f / 44100.0f)) + 1},
                                           {32000.0f, static_cast<int>(512.0f * (32000.0f / 44100.0f)) + 1}})
    {
        std::vector<float> const k = buildKernel(g->grid, p, c.rate);
        EXPECT_EQ(static_cast<int>(k.size()), c.length) << c.rate;
        double const sum = std::accumulate(k.begin(), k.end(), 0.0);
        EXPECT_NEAR(sum / sourceSum, 1.0, 1e-3) << c.rate;
    }
}

TEST(CabinetGrid, LargeUpsamplingGrowsTheResampleBuffer)
{
    auto g = makeNoiseGrid(2, 2, 2, 2, 64, 1500.0f);
    RadialIR4DKernelBuilder builder;
    // No resampling is needed at this rate, yet the resample buffer already has 16 times the IR
    // length, so ordinary ratios fit later without growing it.
    builder.build(requestFor(g->grid, positionAt(g->grid, 0, 0), 1500.0f));
    EXPECT_EQ(builder.getBufferCapacity(), 64);
    EXPECT_EQ(builder.getResampleCapacity(), 16 * 64);

    // r = 32: L = 2048 is beyond 16 × 64, so the buffer becomes the smallest power of two above L.
    builder.build(requestFor(g->grid, positionAt(g->grid, 0, 0), 48000.0f));
    // The kernel has 64 * 32 + 1 = 2049 samples. A buffer of 2048 would be one sample too small,
    // which is why the power of two has to lie above L and not merely reach it.
    EXPECT_EQ(builder.getKernelLength(), 2049);
    EXPECT_EQ(builder.getResampleCapacity(), 4096);
    for (int i = 0; i < builder.getKernelLength(); ++i)
        ASSERT_TRUE(std::isfinite(builder.getKernel()[i]));

    // Buffers never shrink.
    auto small = makeNoiseGrid(2, 2, 2, 2, 16, 48000.0f);
    builder.build(requestFor(small->grid, positionAt(small->grid, 0, 0), 48000.0f));
    EXPECT_EQ(builder.getBufferCapacity(), 64);
    EXPECT_EQ(builder.getResampleCapacity(), 4096);
    // The kernel length follows the current grid although the buffers keep their larger size.
    // Readers must stop at getKernelLength, since the samples beyond it do not belong to this
    // kernel.
    EXPECT_EQ(builder.getKernelLength(), 16);
}

// ---- delay and gain -----------------------------------------------------------------------------

TEST(CabinetGrid, DistanceDelayIsTheTimeOfFlight)
{
    struct Case
    {
        bool enabled;
        float minimum, maximum, z;
        float expectedMs;
    };
    float const perMetre = 1000.0f / 343.1f; // about 2.9146 ms
    // The distance runs linearly from minimum to maximum with z. From 0 to 3.431 m at z = 0.5 it
    // is 1.7155 m, or 5 ms at 343.1 m/s. From -1 to 1 at 0.25 it would be -0.5 m, and a negative
    // distance gives no delay. With the switch off the distances have no effect.
    for (Case const& c : std::vector<Case>{{true, 1.0f, 1.0f, 0.0f, perMetre},
                                           {true, 0.0f, 3.431f, 0.5f, 5.0f},
                                           {true, 0.5f, 2.5f, 1.0f, 2.5f * perMetre},
                                           {true, 0.5f, 2.5f, 0.0f, 0.5f * perMetre},
                                           {true, 0.0f, 0.0f, 0.7f, 0.0f},
                                           {true, -2.0f, -1.0f, 0.5f, 0.0f},
                                           {true, -1.0f, 1.0f, 0.25f, 0.0f},
                                           {false, 1.0f, 3.0f, 0.5f, 0.0f}})
    {
        SyntheticGrid g(2, 1, 2, 2, 8, 48000.0f);
        g.grid.distanceDelayEnabled = c.enabled;
        g.grid.distanceMin = c.minimum;
        g.grid.distanceMax = c.maximum;
        RadialIR4DPosition p(400.0f, 0.0f, 0.0f);
        // The position keeps its own copy of the delay switch and distances, so they must be on
        // the grid before this call. No refresh follows the change of z below, because the delay
        // reads z when it is asked for.
        p.copyRenderSettings(g.grid);
        p.z = c.z;
        EXPECT_NEAR(p.getDelayInMillis(), c.expectedMs, 1e-4f) << c.minimum << " " << c.maximum << " " << c.z;
        EXPECT_GE(p.getDelayInMillis(), 0.0f);
    }
}

TEST(CabinetGrid, GainFollowsRadiusZAndW)
{
    struct Case
    {
        float global, ring, zg, wg;
        float planeX, z, w;
        float expectedDb;
    };
    // The ring, Z and W values are losses at the far end of their axis, scaled by the position and
    // subtracted from the global gain. The last case gives 2 - (6 * 1 + 4 * 0.5 + 10 * 0.5) = -11
    // dB, and a radius of 0.5 with a ring value of 6 gives -3 dB.
    for (Case const& c : std::vector<Case>{{0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0},
                                           {3, 0, 0, 0, 0.0f, 0.0f, 0.0f, 3},
                                           {0, 6, 0, 0, 0.5f, 0.0f, 0.0f, -3},
                                           {0, 0, 4, 0, 0.0f, 0.25f, 0.0f, -1},
                                           {0, 0, 0, 10, 0.0f, 0.0f, 1.0f, -10},
                                           {2, 6, 4, 10, 1.0f, 0.5f, 0.5f, 2 - (6 + 2 + 5)}})
    {
        SyntheticGrid g(2, 2, 2, 2, 8, 48000.0f);
        g.grid.globalGainDb = c.global;
        g.grid.ringGainDb = c.ring;
        g.grid.zGainDb = c.zg;
        g.grid.wGainDb = c.wg;
        RadialIR4DPosition p = positionAt(g.grid, c.planeX, 0, c.z, c.w);
        p.copyRenderSettings(g.grid);
        // getGain returns a linear factor, so it is turned back into decibels for the comparison.
        EXPECT_NEAR(20.0f * std::log10(p.getGain()), c.expectedDb, 1e-4f);
    }
}

// ---- grids that break the limits ----------------------------------------------------------------

TEST(CabinetGrid, MalformedGridsNeverReadOutOfBounds)
{
    struct Case
    {
        const char* name;
        int rings, sectors, zs, ws, length;
        float gridRate, rate;
        int removeEvery; // empty every n-th cell (0: none)
        int shortLength; // store IRs of this many samples (0: full length)
        int expectedLength;
    };
    // When either rate is zero, negative or not finite, or the resampler refuses the ratio, the
    // kernel keeps the length of the grid's IR. Otherwise the usual rule holds: 64 * 48000 / 44100
    // = 69.7 gives 70, and 64 * 400 / 48000 = 0.53 gives 0 + 1 = 1, so even extreme downsampling
    // leaves one sample.
    int const atGridRate = 64;
    for (Case const& c :
         std::vector<Case>{{"missing cells", 2, 2, 2, 2, 64, 48000.0f, 48000.0f, 3, 0, atGridRate},
                           {"all cells missing", 2, 2, 2, 2, 64, 48000.0f, 48000.0f, 1, 0, atGridRate},
                           {"short IRs", 2, 2, 2, 2, 64, 48000.0f, 48000.0f, 0, 10, atGridRate},
                           {"short IRs resampled", 2, 2, 2, 2, 64, 44100.0f, 48000.0f, 0, 10, 70},
                           {"one ring", 1, 2, 2, 2, 64, 48000.0f, 48000.0f, 0, 0, atGridRate},
                           {"one Z and one W", 2, 3, 1, 1, 64, 48000.0f, 48000.0f, 0, 0, atGridRate},
                           {"no table", 0, 2, 2, 2, 64, 48000.0f, 48000.0f, 0, 0, 64},
                           {"no samples", 2, 2, 2, 2, 0, 48000.0f, 48000.0f, 0, 0, 64},
                           {"grid rate zero", 2, 2, 2, 2, 64, 0.0f, 48000.0f, 0, 0, atGridRate},
                           {"grid rate negative", 2, 2, 2, 2, 64, -44100.0f, 48000.0f, 0, 0, atGridRate},
                           {"grid rate NaN", 2, 2, 2, 2, 64, nan, 48000.0f, 0, 0, atGridRate},
                           {"grid rate infinite", 2, 2, 2, 2, 64, inf, 48000.0f, 0, 0, atGridRate},
                           {"rate zero", 2, 2, 2, 2, 64, 48000.0f, 0.0f, 0, 0, atGridRate},
                           {"rate NaN", 2, 2, 2, 2, 64, 48000.0f, nan, 0, 0, atGridRate},
                           {"ratio the resampler refuses", 2, 2, 2, 2, 64, 48.0f, 48000.0f, 0, 0, atGridRate},
                           {"tiny downsampling", 2, 2, 2, 2, 64, 48000.0f, 400.0f, 0, 0, 1}})
    {
        auto g = std::make_unique<SyntheticGrid>(c.rings, c.sectors, c.zs, c.ws, c.length, c.gridRate);
        // The table holds only pointers to these samples, so the storage is declared outside the
        // block that fills it and lives until the builds below are done.
        std::vector<std::vector<float>> storage;
        if (g->grid.cellCount() > 0)
        {
            storage.resize(static_cast<std::size_t>(g->grid.cellCount()));
            for (int cell = 0; cell < g->grid.cellCount(); ++cell)
            {
                // Skipped cells keep their null pointer. With 3, the cells 0, 3, 6, 9, 12 and 15
                // of 16 are empty; with 1, none is filled.
                if (c.removeEvery > 0 && cell % c.removeEvery == 0)
                    continue;
                int const n = c.shortLength > 0 ? c.shortLength : c.length;
                // Exactly n samples, so that ASan sees any read past them.
                storage[static_cast<std::size_t>(cell)].assign(static_cast<std::size_t>(n), 0.25f);
                g->grid.irs[cell] = storage[static_cast<std::size_t>(cell)].data();
                // Each cell has its own length, which may be below the grid's: 10 of 64 in the
                // short cases. The builder must stop at this length and treat the rest as silence.
                g->grid.irLengths[cell] = n;
            }
        }
        for (auto const& xy : std::vector<std::pair<float, float>>{{0, 0}, {1, 1}, {-0.3f, 0.6f}})
        {
            RadialIR4DPosition const p = positionAt(g->grid, xy.first, xy.second, 1.0f, 0.0f);
            RadialIR4DKernelBuilder builder;
            builder.build(requestFor(g->grid, p, c.rate));
            EXPECT_EQ(builder.getKernelLength(), c.expectedLength) << c.name;
            for (int i = 0; i < builder.getKernelLength(); ++i)
                ASSERT_TRUE(std::isfinite(builder.getKernel()[i])) << c.name << " " << i;
            // Only an unresampled kernel has to be exactly zero behind the short IRs, since
            // resampling spreads the signal past its old end.
            if (c.shortLength > 0 && c.rate == c.gridRate)
            {
                for (int i = c.shortLength; i < builder.getKernelLength(); ++i)
                    EXPECT_EQ(builder.getKernel()[i], 0.0f) << c.name << " " << i;
            }
            // A table whose cells are all empty renders as silence, unlike a grid without a table,
            // which gives a unit impulse.
            if (c.removeEvery == 1)
            {
                for (int i = 0; i < builder.getKernelLength(); ++i)
                    EXPECT_EQ(builder.getKernel()[i], 0.0f) << c.name;
            }
        }
    }
}

TEST(CabinetGrid, UnusableGridsRenderAsTheUnitImpulse)
{
    RadialIR4DGrid noTable(0, 0, 0, 0, 64, 48000.0f);
    RadialIR4DKernelBuilder builder;
    // One builder serves both cases, so the second build also has to replace what the first one
    // left in the buffer.
    for (const RadialIR4DGrid* grid : std::vector<const RadialIR4DGrid*>{nullptr, &noTable})
    {
        RadialIR4DKernelRequest request;
        request.grid = grid;
        request.gain = 0.5f;
        builder.build(request);
        ASSERT_EQ(builder.getKernelLength(), 64);
        // The impulse is scaled by the gain, so with an unusable grid the signal passes unchanged
        // apart from its level and is not muted.
        EXPECT_EQ(builder.getKernel()[0], 0.5f);
        for (int i = 1; i < 64; ++i)
            EXPECT_EQ(builder.getKernel()[i], 0.0f);
    }
}

TEST(CabinetGrid, CountsChangedAfterConstructionStayInsideTheTable)
{
    auto g = makeMarkerGrid(2, 2, 2, 2);
    // The counts are public fields, but the table was allocated for 2 * 2 * 2 * 2 = 16 cells.
    // Taken at face value, 9 rings and 7 Z steps would put the far corner in sector 0 at ((8 * 2 +
    // 0) * 7 + 6) * 2 + 1 = 237.
    g->grid.ringCount = 9;
    g->grid.zCount = 7;
    for (auto const& xy : std::vector<std::pair<float, float>>{{1, 0}, {0.9f, 0.9f}})
    {
        RadialIR4DPosition const p = positionAt(g->grid, xy.first, xy.second, 1.0f, 1.0f);
        for (int cell : p.cells)
            EXPECT_LT(cell, g->grid.cellCount());
        RadialIR4DKernelBuilder builder;
        builder.build(requestFor(g->grid, p, 48000.0f));
        EXPECT_EQ(builder.getKernelLength(), 64);
    }
}

TEST(CabinetGrid, DegeneratePositionsStayFinite)
{
    auto g = makeMarkerGrid(2, 2, 2, 2);
    struct Case
    {
        float areaSize, x, y, z, w;
    };
    // The cases cover coordinates that are not finite, an area of size zero, where scaling by the
    // half size would be 0 / 0, and Z and W values that are out of range or NaN.
    for (Case const& c : std::vector<Case>{{400, nan, 200, 0.5f, 0.5f},
                                           {400, 200, inf, 0.5f, 0.5f},
                                           {0, 0, 0, 0.5f, 0.5f},
                                           {400, 100, 100, 2.0f, -1.0f},
                                           {400, 100, 100, nan, nan}})
    {
        RadialIR4DPosition p(c.areaSize, 0.0f, 0.0f);
        // The fields are written directly, since setPlanePosition would compute x and y itself and
        // these raw values could not be set through it.
        p.x = c.x;
        p.y = c.y;
        p.z = c.z;
        p.w = c.w;
        p.refresh(g->grid);
        // A NaN radius fails both comparisons, so these two lines also prove that the radius is a
        // number. The sum below does the same for the weights, as a single NaN among them would
        // make it NaN.
        EXPECT_GE(p.radius, 0.0f);
        EXPECT_LE(p.radius, 1.0f);
        float sum = 0;
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_GE(p.cells[k], 0);
            EXPECT_LT(p.cells[k], g->grid.cellCount());
            sum += p.weights[k];
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
    }
}

} // namespace
