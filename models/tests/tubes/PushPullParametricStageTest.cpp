// Under test: ParametricPushPullPentodeCoupledStages.
// The parametric push-pull power stage: control mappings, the types it builds and their +-2.5 %
// tube values, silence at idle, the bias step, the per-type bias offsets, the pull-side gain,
// types without curves, rate and reset of every pair, NaN recovery and allocation-free processing.

#include "models/tubes/BrevantiLumoOverdriveCurves.h"
#include "models/tubes/ParametricPushPullPentodeStages.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace Tavrel;
using Stages = ParametricPushPullPentodeCoupledStages;

// Every stage in these tests takes its circuit from the class that holds the EL34 tables, so
// stages with loaded tables and stages that sweep their own curves are built from the same
// component values.
const PushPullPentodeCoupledStagesComponents& components()
{
    return BrevantiLumoOverdriveCurves::powerStageComponents;
}

// As the amplifier builds it: all seven types without sweeps, the EL34 tables loaded into the
// listed types (type 0 unless told otherwise), idle state refreshed.
std::unique_ptr<Stages> amplifierStage(double bias = -36.0, std::vector<int> withTables = {0}, double pullGain = -1.06)
{
    // The last two flags are the sweep switch and the switch that limits construction to the
    // requested type. With both false all seven pairs exist but have no plate curves, and a pair
    // stays silent until tables are loaded into it.
    auto stage = std::make_unique<Stages>(components(), PentodeType::EL34, bias, pullGain, 44100.0, false, false);
    for (const int t : withTables)
        BrevantiLumoOverdriveCurves::get().loadInto(*stage->getPushPullPentodeCoupledStages(PentodeType::Value(t)));
    // The refresh has to follow the loading, because the idle output is the difference of the two
    // plate curves at the bias. Without it the first block would start with a decaying step
    // instead of silence.
    stage->refreshIdleState();
    return stage;
}

// A 110 Hz sine that decays by exp(-2t), plus uniform noise of up to 0.2 that does not decay, both
// scaled by `peak`. Samples therefore stay within 1.2 times `peak`: a peak of 25 reaches at most
// 30 V.
std::vector<double> guitarLike(int n, double peak, unsigned seed = 1)
{
    // The generator is seeded on each call, so equal arguments give the same signal and two stages
    // can be compared on it within a run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            peak
            * (std::sin(2.0 * 3.141592653589793 * 110.0 * i / 44100.0) * std::exp(-2.0 * i / 44100.0) + noise(rng));
    return x;
}

TEST(ParametricPushPull, ControlsMapAsDocumented)
{
    struct Case
    {
        int index;
        float value;
        double bias, pushOffset, pullOffset;
        int type;
    };
    // Starting from bias -36 V, no offsets, type 0; each case is applied on a fresh stage.
    const Case cases[] = {
        {0, 0.8f, -36.0, 0.0, 0.0, 0},
        {0, 0.0f, -60.0, 0.0, 0.0, 0},
        {0, 1.0f, -30.0, 0.0, 0.0, 0},
        {0, 0.5f, -45.0, 0.0, 0.0, 0},
        {1, 0.0f, -36.0, -10.0, 0.0, 0},
        {1, 1.0f, -36.0, 10.0, 0.0, 0},
        {1, 0.5f, -36.0, 0.0, 0.0, 0},
        {2, 0.25f, -36.0, 0.0, -5.0, 0},
        {2, 1.0f, -36.0, 0.0, 10.0, 0},
        {3, 1.0f, -36.0, 0.0, 0.0, 6},
        {3, 0.5f, -36.0, 0.0, 0.0, 3},
        {3, 0.0f, -36.0, 0.0, 0.0, 0},
        {3, 0.3f, -36.0, 0.0, 0.0, 2},
        {3, 0.99f, -36.0, 0.0, 0.0, 6},
        {3, 1.0f / 7.0f, -36.0, 0.0, 0.0, 1},
        // A value outside 0 ... 1 selects the nearest existing type; NaN changes nothing.
        {3, 1.5f, -36.0, 0.0, 0.0, 6},
        {3, -0.2f, -36.0, 0.0, 0.0, 0},
        {3, std::numeric_limits<float>::quiet_NaN(), -36.0, 0.0, 0.0, 0},
        // Other indices do nothing.
        {4, 0.3f, -36.0, 0.0, 0.0, 0},
        {-1, 0.3f, -36.0, 0.0, 0.0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        // A fresh stage per case keeps one control's effect out of the next, so the fields a case
        // does not touch must still hold their starting values.
        Stages stage(components(), PentodeType::EL34, -36.0, -1.06, 44100.0, false, true);
        stage.setParameter(c.index, c.value);
        // The comparison is exact although 0.8f is slightly more than 0.8. Worked out in double,
        // -60 + 30 * 0.8f misses -36 by about 4e-7, so the mapping has to round to single
        // precision for this to hold.
        EXPECT_EQ(stage.getBias(), c.bias);
        EXPECT_EQ(stage.getPushOffset(), c.pushOffset);
        EXPECT_EQ(stage.getPullOffset(), c.pullOffset);
        EXPECT_EQ(stage.getType(), c.type);
        EXPECT_EQ(stage.getPullGain(), -1.06);
    }
}

TEST(ParametricPushPull, BuildsTheRequestedTypes)
{
    for (int t = 0; t < PentodeType::count; ++t)
    {
        const Stages only(components(), PentodeType::Value(t), -36.0, -1.06, 44100.0, false, true);
        EXPECT_EQ(only.getType(), t);
        // Looking up a type that was not built gives null, so callers must check the pointer
        // before using a pair.
        for (int u = 0; u < PentodeType::count; ++u)
            EXPECT_EQ(only.getPushPullPentodeCoupledStages(PentodeType::Value(u)) != nullptr, u == t) << t << " " << u;
    }
    const Stages all(components(), PentodeType::Type5, -36.0, -1.06, 44100.0, false, false);
    for (int u = 0; u < PentodeType::count; ++u)
    {
        const auto* pair = all.getPushPullPentodeCoupledStages(PentodeType::Value(u));
        ASSERT_NE(pair, nullptr);
        EXPECT_FALSE(pair->hasPlateVoltageCurves());
    }
    // Indices just outside the range on either side must give null as well. The lookup does not
    // clamp, unlike the constructor, which turns 9 into 6 and -3 into 0.
    EXPECT_EQ(all.getPushPullPentodeCoupledStages(PentodeType::Value(7)), nullptr);
    EXPECT_EQ(all.getPushPullPentodeCoupledStages(PentodeType::Value(-1)), nullptr);

    // A type outside 0 ... 6 is brought into the range.
    const Stages high(components(), PentodeType::Value(9), -36.0, -1.06, 44100.0, false, true);
    EXPECT_EQ(high.getType(), 6);
    EXPECT_NE(high.getPushPullPentodeCoupledStages(PentodeType::Type6), nullptr);
    const Stages low(components(), PentodeType::Value(-3), -36.0, -1.06, 44100.0, false, true);
    EXPECT_EQ(low.getType(), 0);

    // Offsets per type.
    for (int u = 0; u < PentodeType::count; ++u)
        EXPECT_EQ(all.getBiasOffset(PentodeType::Value(u)), u == 2 ? -12.0 : u == 3 ? 8.0 : 0.0);
}

// Push values are 2.5 % above nominal and pull values 2.5 % below, so the two sides differ from
// each other by about 5 % (1.025 / 0.975 = 1.051).
TEST(ParametricPushPull, PushAndPullTubesAreTwoAndAHalfPercentApart)
{
    const Stages all(components(), PentodeType::EL34, -36.0, -1.06, 44100.0, false, false);
    const auto& grid = Stages::nominalGridParameters;
    for (int t = 0; t < PentodeType::count; ++t)
    {
        SCOPED_TRACE(t);
        const PentodeTypeParameters& n = Stages::nominalParameters[t];
        const auto* pair = all.getPushPullPentodeCoupledStages(PentodeType::Value(t));
        for (const bool push : {true, false})
        {
            // Exact equality below works because each expected value is one nominal value times
            // one factor, rounded once. Computing the tube values by another route, such as adding
            // 2.5 % of the nominal, could change the last bit and fail here.
            const double f = push ? 1.025 : 0.975;
            const PentodeModel& m = push ? pair->getPushStage().getModel() : pair->getPullStage().getModel();
            // The parameters come back as an untyped pointer, so nothing checks these casts. Each
            // one must name the parameter struct that belongs to the model it is read from.
            const auto* p = static_cast<const KorenPentodePlateCurrentModelParameters*>(m.plateModel.getParameters());
            const auto* s = static_cast<const KorenPentodeScreenCurrentModelParameters*>(m.screenModel.getParameters());
            const auto* g = static_cast<const ZoelzerPentodeGridCurrentModelParameters*>(m.gridModel.getParameters());
            EXPECT_EQ(p->mu, n.mu * f);
            EXPECT_EQ(p->X, n.X * f);
            EXPECT_EQ(p->kg1, n.kg1 * f);
            EXPECT_EQ(p->kg2, n.kg2 * f);
            EXPECT_EQ(p->kp, n.kp * f);
            EXPECT_EQ(p->kvb, n.kvb * f);
            EXPECT_EQ(p->Voff, 0.0);
            EXPECT_EQ(s->mu, n.mu * f);
            EXPECT_EQ(s->X, n.X * f);
            EXPECT_EQ(s->kg2, n.kg2 * f);
            EXPECT_EQ(g->a, grid.a * f);
            EXPECT_EQ(g->k, grid.k * f);
            EXPECT_EQ(g->E, grid.E * f);
            EXPECT_EQ(g->c, 0.0);
            EXPECT_EQ(m.rp, n.rp * f);
            EXPECT_EQ(m.cgk, n.cgk * f);
            EXPECT_EQ(m.cgp, n.cgp * f);
            EXPECT_EQ(m.cpk, n.cpk * f);
        }
    }
    // The EL34 pair's amplification factors, as the double products give them.
    const auto& el34 = *all.getPushPullPentodeCoupledStages(PentodeType::EL34);
    // Reading through a plain double pointer relies on `mu` being the first member of the plate
    // parameters. The literal is not 11.275 because the product of 11 and 1.025 rounds to a
    // neighbouring double.
    EXPECT_EQ(*static_cast<const double*>(el34.getPushStage().getModel().plateModel.getParameters()),
              11.274999999999999);
    EXPECT_EQ(*static_cast<const double*>(el34.getPullStage().getModel().plateModel.getParameters()), 10.725);
}

// Zero is expected exactly, not within a tolerance: the filter's remembered input must be the very
// same double as the plate voltage difference at idle, so that their difference cancels
// completely.
TEST(ParametricPushPull, SilentInputGivesSilenceAtEveryRefreshedSetting)
{
    auto stage = amplifierStage();
    std::vector<double> buffer(512, 0.0);
    stage->process(buffer.data(), buffer.data(), 512);
    for (const double y : buffer)
        ASSERT_EQ(y, 0.0);

    const float settings[][3] = {{0.8f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, {1.0f, 0.3f, 0.9f}, {0.37f, 1.0f, 0.0f}};
    for (const auto& s : settings)
    {
        stage->setParameter(0, s[0]);
        stage->setParameter(1, s[1]);
        stage->setParameter(2, s[2]);
        // New bias and offsets move the idle difference away from what the filter remembers, hence
        // the refresh before silence is expected. The third setting, for example, gives a bias of
        // -30 V with offsets of about -4 V and +8 V, so the sides idle near -34 V and -22 V.
        stage->refreshIdleState();
        // The output starts at 1.0 so that a call which wrote nothing would fail the check for
        // zeros.
        std::vector<double> zeros(1024, 0.0), out(1024, 1.0);
        stage->process(zeros.data(), out.data(), 1024);
        for (const double y : out)
            ASSERT_EQ(y, 0.0) << s[0];
        // A signal, then a reset: silent again.
        const auto signal = guitarLike(2048, 20.0);
        stage->process(signal.data(), out.data(), 1024);
        // Reset alone must bring back the idle state of the current setting; no second refresh
        // follows it.
        stage->resetMemory();
        stage->process(zeros.data(), out.data(), 1024);
        for (const double y : out)
            ASSERT_EQ(y, 0.0) << s[0];
    }
}

TEST(ParametricPushPull, BiasChangeWithoutRefreshGivesADecayingStep)
{
    auto stage = amplifierStage();
    stage->setParameter(0, 0.5f); // -45 V
    std::vector<double> zeros(44100, 0.0), out(44100);
    stage->process(zeros.data(), out.data(), 44100);
    // Both sides move together from -36 V to -45 V, so a step appears only because the push and
    // pull curves differ. With identical curves the difference would be zero at every bias.
    EXPECT_GT(std::fabs(out[0]), 1.0);
    // The pair's 10 Hz output filter removes the step within a fraction of a second.
    EXPECT_LT(std::fabs(out[4410]), 0.01 * std::fabs(out[0]));
    // A first-order 10 Hz high-pass decays roughly as exp(-2 pi * 10 * t). After 0.1 s (sample
    // 4410) about 0.2 % of the step is left, and after one second about 5e-28 of it, far below
    // both limits.
    EXPECT_LT(std::fabs(out[44099]), 1e-9 * std::fabs(out[0]));
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LE(std::fabs(out[i]), std::fabs(out[i - 1])) << i;
}

TEST(ParametricPushPull, TypesTwoAndThreeAreDrivenTwelveVoltsLowerAndEightVoltsHigher)
{
    // The same EL34 tables in types 0, 2 and 3: a type-2 stage at bias B behaves as a type-0 stage
    // at B - 12, a type-3 stage as one at B + 8.
    struct Case
    {
        int type;
        float typeValue;
        double bias, equivalentBias;
    };
    const Case cases[] = {{2, 0.3f, -36.0, -48.0}, {3, 0.5f, -50.0, -42.0}, {2, 0.3f, -30.0, -42.0}};
    const auto input = guitarLike(4096, 25.0, 7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Types 2 and 3 get the type 0 tables, so the only difference left between the two stages
        // is the bias offset per type. With -36 V and type 2 the idle drive is -48 V, which is the
        // bias of the plain stage.
        auto shifted = amplifierStage(c.bias, {0, 2, 3});
        auto plain = amplifierStage(c.equivalentBias, {0});
        shifted->setParameter(3, c.typeValue);
        ASSERT_EQ(shifted->getType(), c.type);
        // The type was changed after the helper had refreshed the stage, so the idle state is
        // taken again. A different starting state would show up as a decaying difference above the
        // 1e-8 limit.
        shifted->refreshIdleState();
        std::vector<double> a(input.size()), b(input.size());
        shifted->process(input.data(), a.data(), static_cast<int>(input.size()));
        plain->process(input.data(), b.data(), static_cast<int>(input.size()));
        double level = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            // The two drives are summed from different terms, for example x - 36 - 12 against x -
            // 48, and may differ in their last bits. That is why this compares within a tolerance.
            ASSERT_NEAR(a[i], b[i], 1e-8) << i;
            level = std::max(level, std::fabs(b[i]));
        }
        // Two silent stages would agree perfectly, so the test also demands a real output level.
        EXPECT_GT(level, 10.0);
    }
}

TEST(ParametricPushPull, PullSideGetsTheScaledInvertedInput)
{
    // A gain of 1.0 drives both sides with the same signal and leaves only the difference between
    // their curves. With -1.06 an input of 10 V drives push at -26 V and pull at -46.6 V.
    for (const double pullGain : {-1.06, -1.0, 1.0})
    {
        SCOPED_TRACE(pullGain);
        auto stage = amplifierStage(-36.0, {0}, pullGain);
        const auto& pair = *stage->getPushPullPentodeCoupledStages(PentodeType::EL34);
        const double b = -36.0;
        DCFilter reference(10.0, 44100.0);
        // The reference filter must start from the idle difference and a zero output, as the
        // refreshed stage does; otherwise the two would differ by a decaying step from the first
        // sample.
        reference.setMemory(pair.getPushStage().getPlateVoltage(b) - pair.getPullStage().getPlateVoltage(b), 0.0, true);

        const auto input = guitarLike(3000, 30.0, 3);
        std::vector<double> out(input.size());
        stage->process(input.data(), out.data(), static_cast<int>(input.size()));
        for (size_t i = 0; i < input.size(); ++i)
        {
            const double x = input[i];
            // The filter carries state, so it has to be run exactly once per sample and in order.
            const double expected = reference.process(pair.getPushStage().getPlateVoltage(x + b)
                                                      - pair.getPullStage().getPlateVoltage(pullGain * x + b));
            ASSERT_NEAR(out[i], expected, 1e-12 * (1.0 + std::fabs(expected))) << i;
        }
    }
}

TEST(ParametricPushPull, TypesWithoutCurvesAreSilentAndTypeChangesApplyPerBlock)
{
    auto stage = amplifierStage();
    const auto input = guitarLike(1024, 20.0);
    std::vector<double> out(1024, 1.0);

    // Only type 0 has tables here, so selecting type 4 must overwrite the buffer with zeros rather
    // than pass the input through or leave the old contents.
    stage->setParameter(3, 0.6f); // type 4: built, no curves
    ASSERT_EQ(stage->getType(), 4);
    stage->process(input.data(), out.data(), 1024);
    for (const double y : out)
        ASSERT_EQ(y, 0.0);

    stage->setParameter(3, 0.0f);
    stage->process(input.data(), out.data(), 1024);
    double level = 0.0;
    for (const double y : out)
        level = std::max(level, std::fabs(y));
    EXPECT_GT(level, 1.0);

    // A stage built for one other type only: type 0 does not exist and is silent too.
    Stages single(components(), PentodeType::Type1, -36.0, -1.06, 44100.0, false, true);
    // This selects a type whose pair is null, the second way to end up silent, and it must not be
    // dereferenced.
    single.setParameter(3, 0.0f);
    std::fill(out.begin(), out.end(), 1.0);
    single.process(input.data(), out.data(), 1024);
    for (const double y : out)
        ASSERT_EQ(y, 0.0);
    // n <= 0 writes nothing.
    out[0] = 5.0;
    single.process(input.data(), out.data(), 0);
    EXPECT_EQ(out[0], 5.0);
}

TEST(ParametricPushPull, RateAndResetReachEveryPair)
{
    auto stage = amplifierStage();
    stage->setSampleRate(176400.0);
    EXPECT_EQ(stage->getSampleRate(), 176400.0);
    // Unselected pairs must get the new rate too, because a later type change can bring any of
    // them into use without another rate call.
    for (int t = 0; t < PentodeType::count; ++t)
    {
        const auto* pair = stage->getPushPullPentodeCoupledStages(PentodeType::Value(t));
        EXPECT_EQ(pair->getSampleRate(), 176400.0) << t;
        EXPECT_EQ(pair->getPushStage().getSampleRate(), 176400.0) << t;
        EXPECT_EQ(pair->getPullStage().getSampleRate(), 176400.0) << t;
    }

    // Reset returns the selected pair to its idle state.
    const auto input = guitarLike(4096, 30.0);
    // Signal runs through the pair at the new rate first, so the filter holds a non-idle state
    // that the reset has to clear.
    std::vector<double> out(4096);
    stage->process(input.data(), out.data(), 4096);
    stage->resetMemory();
    std::vector<double> zeros(256, 0.0);
    stage->process(zeros.data(), out.data(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], 0.0);
}

TEST(ParametricPushPull, NanInputRecoversAfterReset)
{
    auto stage = amplifierStage();
    std::vector<double> block(64, 0.0);
    block[10] = std::numeric_limits<double>::quiet_NaN();
    // Samples before the NaN stay zero. The NaN then enters the filter's memory and, through its
    // recursion, spoils every later sample up to the end of the block, although their inputs are
    // zero.
    stage->process(block.data(), block.data(), 64); // in place
    EXPECT_EQ(block[9], 0.0);
    EXPECT_TRUE(std::isnan(block[10]));
    EXPECT_TRUE(std::isnan(block[63]));
    // Clean input alone would not bring the output back, since the filter feeds on its own past
    // values; the reset replaces them.
    stage->resetMemory();
    std::fill(block.begin(), block.end(), 0.0);
    stage->process(block.data(), block.data(), 64);
    for (const double y : block)
        ASSERT_EQ(y, 0.0);
}

TEST(ParametricPushPull, ProcessingAllocatesNothing)
{
    auto stage = amplifierStage();
    const auto input = guitarLike(4096, 30.0);
    std::vector<double> out(4096);
    long allocations = 0;
    {
        // Building the stage and the buffers allocates, so it is done before the counting scope
        // opens.
        TestAllocations::Scope scope;
        for (int block = 0; block < 8; ++block)
        {
            stage->process(input.data() + block * 512, out.data() + block * 512, 512);
            // Controls change after each block and so act on the next one. Blocks 2, 4 and 6 run
            // on a type without curves and the others on type 0, which covers both the silent and
            // the sounding path.
            stage->setParameter(0, 0.1f * block);
            stage->setParameter(3, block % 2 == 0 ? 0.0f : 0.9f);
        }
        stage->resetMemory();
        // The count is read inside the scope but checked after it, so anything the test framework
        // allocates is not counted.
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
}

TEST(ParametricPushPull, SweptStageIsSilentAtIdle)
{
    // With the sweep flag every built pair has its own curves and is preset to the bias.
    Stages swept(components(), PentodeType::Type3, -40.0, -1.06, 44100.0, true, true);
    const auto* pair = swept.getPushPullPentodeCoupledStages(PentodeType::Type3);
    ASSERT_NE(pair, nullptr);
    EXPECT_TRUE(pair->hasPlateVoltageCurves());
    // The value 0.5 selects type 3, which is already active. Selecting it again must not disturb
    // the idle state set at construction, since no refresh follows.
    swept.setParameter(3, 0.5f);
    std::vector<double> zeros(512, 0.0), out(512, 1.0);
    swept.process(zeros.data(), out.data(), 512);
    for (const double y : out)
        ASSERT_EQ(y, 0.0);
}

} // namespace

TEST(ParametricPushPull, BlocksGiveThePairDrivenOneSampleAtATime)
{
    // Blocks of several lengths, alternately in place and into another buffer, from a drive that
    // swings into grid current and cut-off, against the selected pair driven sample by sample
    // with the documented drives: the same values bit for bit.
    auto blocks = amplifierStage();
    // Two equal stages are needed because processing changes the filter state. Neither is
    // refreshed after the offsets change, so both carry the same step at the start and still have
    // to match.
    auto samples = amplifierStage();
    for (Stages* s : {blocks.get(), samples.get()})
    {
        s->setParameter(1, 0.6f);
        s->setParameter(2, 0.45f);
    }
    PushPullPentodeCoupledStages& pair = *samples->getPushPullPentodeCoupledStages(PentodeType::EL34);
    const std::vector<double> x = guitarLike(3000, 60.0);
    std::vector<double> y(x.size());
    // In-place blocks overwrite their input, so they work on a copy; `x` must stay intact for the
    // sample-by-sample pass below.
    std::vector<double> work = x;
    size_t position = 0;
    int length = 1;
    bool inPlace = true;
    while (position < x.size())
    {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(length), x.size() - position));
        if (inPlace)
        {
            blocks->process(work.data() + position, work.data() + position, n);
            std::copy(work.begin() + position, work.begin() + position + n, y.begin() + position);
        }
        else
            blocks->process(x.data() + position, y.data() + position, n);
        position += static_cast<size_t>(n);
        // Lengths stay between 1 and 131 and run 1, 8, 57, 7, 50, 89, 100 and so on, mixing short
        // and long blocks. The last block is cut to what remains.
        length = length * 7 % 131 + 1;
        inPlace = !inPlace;
    }
    const double b = samples->getBias(), typeOffset = samples->getBiasOffset(PentodeType::EL34);
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The order of these additions matters: floating-point sums depend on grouping, and the
        // comparison is bit for bit. Reordering the terms here or in the block code could break
        // the equality.
        const double push = x[i] + b + samples->getPushOffset() + typeOffset;
        const double pull = samples->getPullGain() * x[i] + b + samples->getPullOffset() + typeOffset;
        ASSERT_EQ(y[i], pair.process(push, pull)) << i;
    }
}
