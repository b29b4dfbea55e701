// Under test: FilterParameterChangeSmoother.

#include "tavrel_dsp/filters/FilterParameterChangeSmoother.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace IirTestSupport;

namespace
{

// Goes up in the KnobFilter constructor and down in its destructor. Tests compare it with a value
// read beforehand, so filters alive elsewhere do not matter.
int liveFilters = 0;

// A second-order lowpass whose corner follows the mean of its P knobs; counts its redesigns and
// the sample index at which each happened.
template <int P>
class KnobFilter : public Tavrel::ParametricIIRFilter<double, 2, P>
{
public:
    // The first design is made directly and not through onParameterValueChange, so construction
    // does not count as a redesign.
    explicit KnobFilter(float rate) : Tavrel::ParametricIIRFilter<double, 2, P>(rate)
    {
        ++liveFilters;
        design();
    }
    ~KnobFilter() override { --liveFilters; }

    // Counts a redesign and performs it. The tests read the counter to tell how many glide steps
    // the smoother has taken.
    void onParameterValueChange() override
    {
        ++redesigns;
        design();
    }

    // Maps the mean knob value exponentially to the corner: 0 gives 200 Hz, 0.5 about 1414 Hz and
    // 1 gives 10 kHz. The constant terms of numerator and denominator are both w * w, which makes
    // the gain at DC 1. The digital update comes last because it works from the analog
    // coefficients written above it.
    void design()
    {
        double mean = 0;
        for (int i = 0; i < P; ++i)
            mean += this->parameters[i];
        mean /= P;
        const double w = 2.0 * pi * 200.0 * std::pow(50.0, mean);
        this->analogDenominator[0] = w * w;
        this->analogDenominator[1] = w * 1.2;
        this->analogDenominator[2] = 1;
        this->analogNumerator[0] = w * w;
        this->updateDigitalCoefficients();
    }

    int redesigns = 0;
};

using PedalFilter = KnobFilter<3>;
using Smoother = Tavrel::FilterParameterChangeSmoother<double, PedalFilter>;

// Builds a smoother at rest with all three parameters at one value. The parameters are set with
// false and followed by one explicit redesign, and the count is then cleared so that tests start
// from 0. The last two arguments are the tolerance at which a glide ends, 0.001, and the fraction
// of the remaining distance covered per step, 0.01.
std::unique_ptr<Smoother> makeSmoother(float rate, float initialValue)
{
    auto filter = std::make_unique<PedalFilter>(rate);
    for (int i = 0; i < 3; ++i)
        filter->setParameter(i, initialValue, false);
    filter->onParameterValueChange();
    filter->redesigns = 0;
    return std::make_unique<Smoother>(std::move(filter), 0.001f, 0.01f);
}

// Processes until the glide ends; returns the number of samples processed and records the
// counter value at which every redesign happened.
int runGlide(Smoother& smoother, std::vector<std::uint64_t>* stepCounters = nullptr, int limit = 100000)
{
    // The limit keeps a glide that never ends from hanging the test; the sample count then fails
    // the comparison in callers that check it.
    int samples = 0;
    while (smoother.isActive() && samples < limit)
    {
        const int before = smoother.getFilter().redesigns;
        // Read before processing, because the call decides on a step from the value the counter
        // has on entry and then advances it.
        const std::uint64_t counter = smoother.getSampleCounter();
        smoother.process(0.0);
        if (stepCounters != nullptr && smoother.getFilter().redesigns != before)
            stepCounters->push_back(counter);
        ++samples;
    }
    return samples;
}

} // namespace

TEST(FilterSmoother, UpdateIntervalFollowsTheRate)
{
    struct Case
    {
        float rate;
        int interval;
    };
    // The expected interval is roughly the rate divided by 44100, and at least 1. For example,
    // 192000 / 44100 is about 4.35 and gives 4, which keeps the number of redesigns per second
    // nearly the same at all these rates. A rate of 0 or NaN must still give a usable interval of
    // 1.
    const Case cases[] = {{22050.0f, 1},  {44100.0f, 1}, {48000.0f, 1},
                          {88200.0f, 2},  {96000.0f, 2}, {176400.0f, 4},
                          {192000.0f, 4}, {0.0f, 1},     {std::numeric_limits<float>::quiet_NaN(), 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        Smoother built(std::make_unique<PedalFilter>(c.rate), 0.001f, 0.01f);
        EXPECT_EQ(c.interval, built.getUpdateInterval());

        // The interval has to come out the same whether the rate is given at construction or
        // changed later.
        auto changed = makeSmoother(44100.0f, 0.5f);
        changed->setSampleRate(c.rate);
        EXPECT_EQ(c.interval, changed->getUpdateInterval());
        // NaN compares unequal to itself, so the rate checks would fail for that case whatever was
        // stored.
        if (!std::isnan(c.rate))
        {
            EXPECT_EQ(c.rate, changed->getSampleRate());
            EXPECT_EQ(c.rate, changed->getFilter().getSampleRate());
        }
    }
}

TEST(FilterSmoother, JumpFromZeroToOneGlidesIn688Steps)
{
    struct Case
    {
        float rate;
        int interval;
    };
    for (const Case& c : {Case{44100.0f, 1}, Case{96000.0f, 2}, Case{192000.0f, 4}})
    {
        SCOPED_TRACE(c.rate);
        auto smoother = makeSmoother(c.rate, 0.0f);
        smoother->setTarget(0, 1.0f);
        std::vector<std::uint64_t> steps;
        const int samples = runGlide(*smoother, &steps);

        EXPECT_FALSE(smoother->isActive());
        // Each step leaves 0.99 of the distance. After 687 steps about 0.001003 is left, still
        // above the tolerance of 0.001, and after 688 about 0.000993, so the glide ends there
        // whatever the sample rate.
        EXPECT_EQ(688, smoother->getFilter().redesigns) << "one redesign per glide step";
        ASSERT_EQ(688u, steps.size());
        // The first step falls on the first sample and the last one ends the glide at once, so
        // there are 687 full intervals plus one sample: 688, 1375 and 2749 samples for intervals
        // 1, 2 and 4.
        EXPECT_EQ((688 - 1) * c.interval + 1, samples);
        for (std::size_t k = 0; k < steps.size(); ++k)
            ASSERT_EQ(k * static_cast<std::uint64_t>(c.interval), steps[k])
                << "steps fall on multiples of the interval";

        // Not snapped onto the target: the last value lies just within the tolerance.
        const float last = smoother->getFilter().getParameter(0);
        EXPECT_LT(last, 1.0f);
        EXPECT_LE(1.0f - last, 0.001f);
        // The untouched parameters stay where they were.
        EXPECT_EQ(0.0f, smoother->getFilter().getParameter(1));
        EXPECT_EQ(0.0f, smoother->getFilter().getParameter(2));
    }
}

TEST(FilterSmoother, GlideValuesFollowTheOnePoleRuleInSinglePrecision)
{
    auto smoother = makeSmoother(44100.0f, 0.2f);
    smoother->setTarget(1, 0.9f);
    smoother->setTarget(2, 0.1f);
    float v1 = 0.2f, v2 = 0.2f;
    for (int i = 0; i < 50; ++i)
    {
        smoother->process(0.0);
        // Written in float and in this form on purpose: the comparison is exact, and an equivalent
        // such as v + 0.01f * (target - v) could round differently. The first step takes 0.2 to
        // about 0.207 here and to about 0.199 for the other parameter.
        v1 = (1.0f - 0.01f) * v1 + 0.01f * 0.9f;
        v2 = (1.0f - 0.01f) * v2 + 0.01f * 0.1f;
        ASSERT_EQ(v1, smoother->getFilter().getParameter(1)) << i;
        ASSERT_EQ(v2, smoother->getFilter().getParameter(2)) << i;
        // Applying the rule to a parameter already at its target could still move it by a rounding
        // error, so the value must stay bit for bit the same.
        ASSERT_EQ(0.2f, smoother->getFilter().getParameter(0)) << "a parameter at its target stays";
    }
    EXPECT_EQ(50, smoother->getFilter().redesigns) << "one redesign per step for all parameters";

    // The glide lasts until the slowest parameter has arrived.
    runGlide(*smoother);
    EXPECT_LE(std::abs(smoother->getFilter().getParameter(1) - 0.9f), 0.001f);
    EXPECT_LE(std::abs(smoother->getFilter().getParameter(2) - 0.1f), 0.001f);
}

TEST(FilterSmoother, TargetWithinToleranceEndsAfterOneRedesign)
{
    auto smoother = makeSmoother(44100.0f, 0.5f);
    // The distance of 0.0005 is already inside the tolerance of 0.001, yet the smoother becomes
    // active and takes one step, so the filter is still redesigned for the small change.
    smoother->setTarget(0, 0.5005f);
    EXPECT_TRUE(smoother->isActive());
    EXPECT_EQ(0, smoother->getFilter().redesigns) << "nothing is redesigned before the next step";
    smoother->process(0.0);
    EXPECT_FALSE(smoother->isActive());
    EXPECT_EQ(1, smoother->getFilter().redesigns);
}

TEST(FilterSmoother, CounterRunsOnlyWhileGlidingAndKeepsItsPhase)
{
    // At 96000 the interval is 2, which makes the phase of the counter visible; with an interval
    // of 1 every sample would be a step.
    auto smoother = makeSmoother(96000.0f, 0.5f);
    for (int i = 0; i < 10; ++i)
        smoother->process(0.0);
    EXPECT_EQ(0u, smoother->getSampleCounter()) << "idle samples do not advance the counter";

    smoother->setTarget(0, 0.5f); // arrives at the first step
    smoother->process(0.0);
    EXPECT_EQ(1u, smoother->getSampleCounter());
    EXPECT_EQ(1, smoother->getFilter().redesigns);

    // The counter is odd now: the next step waits for the next multiple of the interval.
    smoother->setTarget(0, 0.6f);
    // The counter goes from 1 to 2 here without a step, and the following call finds it at 2 and
    // redesigns.
    smoother->process(0.0);
    EXPECT_EQ(1, smoother->getFilter().redesigns);
    smoother->process(0.0);
    EXPECT_EQ(2, smoother->getFilter().redesigns);
}

TEST(FilterSmoother, ResetMemoryDuringAGlideKeepsGliding)
{
    auto smoother = makeSmoother(44100.0f, 0.0f);
    smoother->setTarget(0, 1.0f);
    // A nonzero input fills the filter memory, so the reset below has something to clear.
    for (int i = 0; i < 100; ++i)
        smoother->process(1.0);
    smoother->resetMemory();
    EXPECT_TRUE(smoother->isActive());
    EXPECT_EQ(1.0f, smoother->getTarget(0));
    for (double cell : smoother->getFilter().getStructure().memory)
        EXPECT_EQ(0.0, cell);
    // The 100 steps before the reset count towards the usual 688, so resetting the memory must not
    // restart the glide or disturb the parameters.
    EXPECT_EQ(688, 100 + runGlide(*smoother));
}

TEST(FilterSmoother, JumpingToTheTargetsEndsTheGlideWhereverItHadComeAndFiltersLikeAFilterDesignedThere)
{
    // Glides stopped at different points (none, part way, ended within the tolerance) all land on
    // the targets themselves and then filter exactly as a bare filter designed at the targets.
    for (int samples : {0, 40, 5000})
    {
        SCOPED_TRACE(samples);
        auto smoother = makeSmoother(44100.0f, 0.0f);
        smoother->setTarget(0, 1.0f);
        smoother->setTarget(2, 0.5f);
        for (int i = 0; i < samples; ++i)
            smoother->process(1.0);
        smoother->jumpToTargets();
        smoother->resetMemory();
        EXPECT_FALSE(smoother->isActive());
        EXPECT_EQ(smoother->getSampleCounter(), 0u);
        EXPECT_EQ(smoother->getFilter().getParameter(0), 1.0f);
        EXPECT_EQ(smoother->getFilter().getParameter(1), 0.0f);
        EXPECT_EQ(smoother->getFilter().getParameter(2), 0.5f);

        // Used just to build the reference filter, which it owns; it has to stay alive as long as
        // the reference is in use.
        auto const bare = makeSmoother(44100.0f, 0.0f);
        PedalFilter& reference = bare->getFilter();
        reference.setParameter(0, 1.0f, false);
        reference.setParameter(2, 0.5f, false);
        // The parameters were set with false, so the redesign has to be asked for before the
        // filter is used.
        reference.onParameterValueChange();
        for (int i = 0; i < 64; ++i)
        {
            double const x = i == 0 ? 1.0 : 0.25;
            // Exact equality holds because both filters have the same coefficients and start from
            // cleared memory. The impulse followed by a constant input exercises both the
            // transient and the settled response.
            ASSERT_EQ(smoother->process(x), reference.process(x)) << "sample " << i;
        }
    }
}

TEST(FilterSmoother, ANewTargetDuringAGlideMovesTheGoal)
{
    auto smoother = makeSmoother(44100.0f, 0.0f);
    smoother->setTarget(0, 1.0f);
    for (int i = 0; i < 20; ++i)
        smoother->process(0.0);
    const float reached = smoother->getFilter().getParameter(0);
    smoother->setTarget(0, 0.0f);
    smoother->process(0.0);
    // With a target of 0 the second term of the glide rule vanishes, leaving 0.99 times the value
    // reached, which is about 0.18 after 20 steps.
    EXPECT_EQ((1.0f - 0.01f) * reached, smoother->getFilter().getParameter(0)) << "continues from the current value";
    runGlide(*smoother);
    EXPECT_LE(smoother->getFilter().getParameter(0), 0.001f);
}

TEST(FilterSmoother, IdleSmootherFiltersLikeTheBareFilter)
{
    auto smoother = makeSmoother(48000.0f, 0.3f);
    PedalFilter bare(48000.0f);
    for (int i = 0; i < 3; ++i)
        bare.setParameter(i, 0.3f, false);
    bare.onParameterValueChange();

    std::vector<double> input(300), output(300);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::cos(0.11 * static_cast<double>(i));
    // Goes through the base class, so the smoother must work as a drop-in filter. Its block call
    // is compared with sample-by-sample calls on the bare filter.
    Tavrel::BaseIIRFilter<double>& asFilter = *smoother;
    asFilter.process(input.data(), output.data(), 300);
    for (std::size_t i = 0; i < input.size(); ++i)
        EXPECT_EQ(bare.process(input[i]), output[i]) << i;

    double fromSmoother[64], fromFilter[64];
    // The response is requested at 96000 although both filters run at 48000, so the rate passed in
    // must have the same effect through the smoother.
    asFilter.getDigitalImpulseResponse(fromSmoother, 64, 96000.0f);
    bare.getDigitalImpulseResponse(fromFilter, 64, 96000.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(fromFilter[i], fromSmoother[i]) << i;
}

TEST(FilterSmoother, OwnsAndDeletesTheFilter)
{
    const int before = liveFilters;
    {
        auto filter = std::make_unique<PedalFilter>(44100.0f);
        filter->setParameter(2, 0.8f, false);
        Smoother smoother(std::move(filter), 0.001f, 0.01f);
        EXPECT_EQ(nullptr, filter.get()) << "the caller's pointer is left empty";
        EXPECT_EQ(before + 1, liveFilters);
        // Parameter 0 was not touched and has its initial 0.5. Parameter 2 was set without a
        // redesign, and the smoother must still take its target from the stored value.
        EXPECT_EQ(0.5f, smoother.getTarget(0)) << "targets start at the filter's values";
        EXPECT_EQ(0.8f, smoother.getTarget(2));
        EXPECT_FALSE(smoother.isActive());
    }
    EXPECT_EQ(before, liveFilters);
}

TEST(FilterSmoother, NaNInputIsClearedByResettingMemory)
{
    auto smoother = makeSmoother(44100.0f, 0.5f);
    smoother->process(std::numeric_limits<double>::quiet_NaN());
    // The recursion feeds the NaN back through the memory, so later outputs stay NaN even for a
    // zero input until the memory is cleared.
    EXPECT_TRUE(std::isnan(smoother->process(0.0)));
    smoother->resetMemory();
    EXPECT_EQ(0.0, smoother->process(0.0));
}

TEST(FilterSmoother, GlidingDoesNotAllocate)
{
    auto smoother = makeSmoother(44100.0f, 0.0f);
    std::vector<double> buffer(1024, 0.5);
    // Created after the smoother and the buffer, so that their own allocations are not counted.
    AllocationCounter counter;
    smoother->setTarget(0, 1.0f);
    smoother->setTarget(1, 0.7f);
    // The 1024 samples cover both glides, which take 688 and about 652 steps, as well as their end
    // and some idle samples.
    smoother->process(buffer.data(), buffer.data(), 1024);
    smoother->setSampleRate(96000.0f);
    smoother->process(buffer.data(), buffer.data(), 1024);
    EXPECT_EQ(0, counter.count());
}
