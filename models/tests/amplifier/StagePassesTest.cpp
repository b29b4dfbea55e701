// Under test: BrevantiLumoOverdriveStagePasses (curveValues, triodeStage, pushPullStage).
// The amplifier's block passes over its tube stages against the stages' own lookups and blocks,
// bit for bit, in the four-sample form and in the sample form: inputs on and beside the grid's
// ends, beyond them, non-finite ones, every block length about a group of four, in place and
// out of place, the filter memory carried from block to block.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdriveStagePasses.h"
#include "models/tubes/BrevantiLumoOverdriveCurves.h"
#include "models/tubes/BrevantiLumoOverdriveTriodeModels.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"
#include "models/tubes/TriodeStage.h"

using namespace Tavrel;
namespace Passes = BrevantiLumoOverdriveStagePasses;

namespace
{

// Runs the block passes beside the tube stages they must reproduce and compares the outputs by bit
// pattern, not by tolerance. The stage tests copy the last input and output of a new stage's
// output filter into a FilterMemory, then hand the stage and the pass the same blocks in the same
// order. Each side advances its own memory, so the copy has to be made before the first block is
// processed. The curve test needs no memory and checks single lookups. Every check is repeated for
// each form that forms() returns, and for separate and shared buffers.
constexpr double rate = 176400.0;

// memcpy reads the representation without breaking the aliasing rules that a pointer cast would.
// Integers also tell 0.0 from -0.0, which compare equal as doubles.
std::uint64_t bitsOf(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/** Equal bit for bit, or both NaN. */
::testing::AssertionResult same(double expected, double got)
{
    // The sign of a zero counts, so same(0.0, -0.0) fails. NaNs are matched by kind only, because
    // their sign and payload bits can depend on the instructions and operand order that produced
    // them.
    if (bitsOf(expected) == bitsOf(got) || (std::isnan(expected) && std::isnan(got)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << got;
}

std::vector<bool> forms()
{
    std::vector<bool> w = {false};
    // Where the wide lookups are not supported the callers' loops run the sample form alone, so
    // the wide form is never requested there.
    if (Passes::wideLookupsSupported())
        w.push_back(true);
    return w;
}

/** Inputs across a curve: the grid's ends and their neighbours, grid points, points between,
    values far beyond either end, infinities and NaN, in an order that mixes them within groups
    of four. */
std::vector<double> probes(Passes::Curve const& curve)
{
    // Needs a curve of at least two points, since the second and the last but one are read below.
    const double first = curve.getX(0);
    const double last = curve.getX(curve.getCount() - 1);
    const double inf = std::numeric_limits<double>::infinity();
    // nextafter gives the adjacent double, so a range test that confuses < with <= at either end
    // shows up. In blocks of four, NaN shares its group with the two largest finite values and
    // 0.0, which shows whether one lane's special case leaks into its neighbours.
    std::vector<double> x = {first,
                             std::nextafter(first, -inf),
                             std::nextafter(first, inf),
                             last,
                             std::nextafter(last, -inf),
                             std::nextafter(last, inf),
                             curve.getX(1),
                             curve.getX(curve.getCount() - 2),
                             first - 1000.0,
                             last + 1000.0,
                             -inf,
                             inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::max(),
                             0.0,
                             -0.0};
    const int steps = 997;
    for (int i = 0; i <= steps; ++i)
    {
        const double f = static_cast<double>(i) / steps;
        // Sweeps from 5 % of the span below the first point (f = 0) to 5 % above the last (f = 1:
        // -0.05 + 1.1 = 1.05 spans), so both ends are crossed by ordinary values too.
        x.push_back(first - 0.05 * (last - first) + 1.1 * (last - first) * f);
    }
    // Exact hits on grid points inside the curve, where a lookup has to choose between two
    // segments.
    for (int i = 0; i < curve.getCount(); i += 7)
        x.push_back(curve.getX(i));
    return x;
}

/** A plucked-like drive that swings from small signals into both ends of a stage's curve. */
std::vector<double> swing(int count, double peak)
{
    std::vector<double> x(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n)
    {
        const double t = n / rate;
        // The weights 0.7 and 0.3 add up to 1, so the drive stays within ±peak. The envelope falls
        // to exp(-0.12), about 0.89, and jumps back every 0.02 s. That is 3528 samples at this
        // rate, so a run of 6000 samples contains one such jump.
        x[static_cast<std::size_t>(n)] = peak * std::exp(-6.0 * std::fmod(t, 0.02))
                                         * (0.7 * std::sin(2.0 * 3.141592653589793 * 220.0 * t)
                                            + 0.3 * std::sin(2.0 * 3.141592653589793 * 1330.0 * t));
    }
    return x;
}

/** Block lengths about one, two and several groups of four. */
const std::vector<int> blockLengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16, 31, 64, 127, 512};

std::unique_ptr<UnbypassedCathodeTriodeStage> triodeStage(UnbypassedCathodeTriodeStage::OutputNode::Value node,
                                                          double plateResistor)
{
    const UnbypassedCathodeTriodeStageComponents components = {355.0, 1000.0, plateResistor, 2200.0, 1e6,
                                                               1e12,  0.0,    2.2e-8,        0.0};
    return std::make_unique<UnbypassedCathodeTriodeStage>(BrevantiLumoOverdriveTriodeModels::compositeModel, components,
                                                          node, rate);
}

std::unique_ptr<ParametricPushPullPentodeCoupledStages> powerTubes(double bias)
{
    auto stage = std::make_unique<ParametricPushPullPentodeCoupledStages>(
        BrevantiLumoOverdriveCurves::powerStageComponents, PentodeType::EL34, bias, -1.06, rate, false, false);
    BrevantiLumoOverdriveCurves::get().loadInto(*stage->getPushPullPentodeCoupledStages(PentodeType::EL34));
    // Kept after loadInto, so that the idle state is taken with the loaded curves in place.
    stage->refreshIdleState();
    return stage;
}

} // namespace

TEST(StagePasses, CurveLookupsGiveTheCurvesOwnValuesBitForBit)
{
    auto plate = triodeStage(UnbypassedCathodeTriodeStage::OutputNode::Plate, 220000.0);
    auto cathode = triodeStage(UnbypassedCathodeTriodeStage::OutputNode::Cathode, 100000.0);
    auto tubes = powerTubes(-36.0);
    const PushPullPentodeCoupledStages& pair = *tubes->getPushPullPentodeCoupledStages(PentodeType::EL34);
    struct Case
    {
        const char* name;
        // Points into a stage built above, so plate, cathode and tubes have to outlive the loop.
        Passes::Curve const* curve;
    };
    for (const Case c :
         {Case{"plate transfer", &plate->getTransferCurve()}, Case{"cathode transfer", &cathode->getTransferCurve()},
          Case{"push plate voltage", pair.getPushStage().getPlateVoltageCurve()},
          Case{"pull plate voltage", pair.getPullStage().getPlateVoltageCurve()}})
    {
        const std::vector<double> x = probes(*c.curve);
        // At each length a remainder shorter than one block is left out. No probe is lost, because
        // length 1 visits them all.
        for (const bool wide : forms())
            for (const int length : blockLengths)
                for (const bool inPlace : {false, true})
                    for (std::size_t start = 0; start + static_cast<std::size_t>(length) <= x.size();
                         start += static_cast<std::size_t>(length))
                    {
                        // Each block is a fresh copy, so a pass in place overwrites y while x
                        // keeps the inputs from which the expected values are looked up.
                        std::vector<double> y(x.begin() + static_cast<std::ptrdiff_t>(start),
                                              x.begin() + static_cast<std::ptrdiff_t>(start) + length);
                        std::vector<double> out(y.size());
                        Passes::curveValues(*c.curve, y.data(), inPlace ? y.data() : out.data(), length, wide);
                        const std::vector<double>& got = inPlace ? y : out;
                        for (int i = 0; i < length; ++i)
                            ASSERT_TRUE(same(c.curve->getValue(x[start + static_cast<std::size_t>(i)]), got[i]))
                                << c.name << ", wide " << wide << ", length " << length << ", x "
                                << x[start + static_cast<std::size_t>(i)];
                    }
    }
}

TEST(StagePasses, TriodeStagePassGivesTheStagesOwnBlocksBitForBit)
{
    for (const auto node :
         {UnbypassedCathodeTriodeStage::OutputNode::Plate, UnbypassedCathodeTriodeStage::OutputNode::Cathode})
        for (const double peak : {0.5, 20.0, 400.0})
            for (const bool wide : forms())
                for (const bool inPlace : {false, true})
                {
                    // A new stage for each combination, so that no filter state is left over from
                    // the run before.
                    auto stage = triodeStage(node, 220000.0);
                    const UnbypassedCathodeTriodeStage& view = *stage;
                    // Taken before the first process() call. Later the stage's filter has moved
                    // on, and the pass would start from a different state than the stage did.
                    Passes::FilterMemory m{view.getOutputFilter().getLastInput(),
                                           view.getOutputFilter().getLastOutput()};
                    const std::vector<double> x = swing(6000, peak);
                    // got starts as a copy of the input. In place the pass reads it and overwrites
                    // it block by block; out of place it reads x and the copy is simply
                    // overwritten.
                    std::vector<double> expected(x.size()), got = x;
                    std::size_t at = 0;
                    for (std::size_t b = 0; at < x.size(); ++b)
                    {
                        // The lengths add up to 831, so seven full rounds cover 5817 of the 6000
                        // samples, and the last block is cut from 64 to the 55 that remain. As 831
                        // is not a multiple of four, the blocks start at shifting offsets from
                        // round to round.
                        const int length =
                            std::min(blockLengths[b % blockLengths.size()], static_cast<int>(x.size() - at));
                        stage->process(x.data() + at, expected.data() + at, length);
                        Passes::triodeStage(view.getTransferCurve(), view.getOutputFilter().getCoefficient(),
                                            view.getLoadingFactor(), m, inPlace ? got.data() + at : x.data() + at,
                                            got.data() + at, length, wide);
                        at += static_cast<std::size_t>(length);
                    }
                    for (std::size_t i = 0; i < x.size(); ++i)
                        ASSERT_TRUE(same(expected[i], got[i])) << "peak " << peak << ", wide " << wide << ", " << i;
                    // Equal outputs do not prove equal state after the last sample, so the memory
                    // that a next block would start from is compared as well.
                    EXPECT_TRUE(same(view.getOutputFilter().getLastInput(), m.lastInput));
                    EXPECT_TRUE(same(view.getOutputFilter().getLastOutput(), m.lastOutput));
                }
}

TEST(StagePasses, PushPullPassGivesThePowerTubesOwnBlocksBitForBit)
{
    struct Case
    {
        double bias, peak;
        float pushOffset, pullOffset;
    };
    for (const Case c : {Case{-36.0, 5.0, 0.5f, 0.5f},
                         {-36.0, 60.0, 0.5f, 0.5f},
                         {-52.0, 120.0, 0.8f, 0.3f},
                         {-30.0, 300.0, 0.2f, 0.6f}})
        for (const bool wide : forms())
            for (const bool inPlace : {false, true})
            {
                auto tubes = powerTubes(c.bias);
                tubes->setParameter(1, c.pushOffset);
                tubes->setParameter(2, c.pullOffset);
                const ParametricPushPullPentodeCoupledStages& view = *tubes;
                const PushPullPentodeCoupledStages& pair = *view.getPushPullPentodeCoupledStages(PentodeType::EL34);
                // Read after both setParameter calls, so that the drives hold the offsets of this
                // case. The values are matched to the members by position and must keep the order
                // of PushPullDrives.
                const Passes::PushPullDrives drives = {view.getBias(), view.getPushOffset(), view.getPullOffset(),
                                                       view.getBiasOffset(PentodeType::EL34), view.getPullGain()};
                Passes::FilterMemory m{pair.getOutputFilter().getLastInput(), pair.getOutputFilter().getLastOutput()};
                std::vector<double> x = swing(6000, c.peak);
                // Five rounds of block lengths end at 4155, and sample 4321 falls at offset 38 of
                // a 64-sample block. Finite samples therefore stand before and after it within one
                // call. The 4321 samples before it are still compared bit for bit.
                x[4321] = std::numeric_limits<double>::quiet_NaN(); // from here on both give NaN
                std::vector<double> expected(x.size()), got = x;
                std::size_t at = 0;
                for (std::size_t b = 0; at < x.size(); ++b)
                {
                    const int length = std::min(blockLengths[b % blockLengths.size()], static_cast<int>(x.size() - at));
                    tubes->process(x.data() + at, expected.data() + at, length);
                    Passes::pushPullStage(*pair.getPushStage().getPlateVoltageCurve(),
                                          *pair.getPullStage().getPlateVoltageCurve(), drives,
                                          pair.getOutputFilter().getCoefficient(), m,
                                          inPlace ? got.data() + at : x.data() + at, got.data() + at, length, wide);
                    at += static_cast<std::size_t>(length);
                }
                for (std::size_t i = 0; i < x.size(); ++i)
                    ASSERT_TRUE(same(expected[i], got[i])) << "peak " << c.peak << ", wide " << wide << ", " << i;
                // The drive is finite again after sample 4321, so a NaN at the very end can only
                // have come through the filter memory carried across the later blocks.
                EXPECT_TRUE(std::isnan(got.back()));
                EXPECT_TRUE(same(pair.getOutputFilter().getLastOutput(), m.lastOutput));
            }
}
