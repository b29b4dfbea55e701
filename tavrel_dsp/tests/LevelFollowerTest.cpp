// Under test: EnvelopeDetector and PeakDetector.
// Level following: the one-pole envelope follower, the meters' peak detector (instant attack,
// one-pole release) and the peak holder of the calibration display.

#include "tavrel_dsp/analysis/EnvelopeDetector.h"
#include "tavrel_dsp/analysis/PeakDetector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace Tavrel;

TEST(EnvelopeDetector, CoefficientFollowsTheTimeConstantAndRate)
{
    struct Case
    {
        double ms;
        float rate;
    };
    Case const cases[] = {{10.0, 44100.0f}, {100.0, 44100.0f}, {1.0, 48000.0f}, {250.0, 96000.0f}};
    for (Case const& c : cases)
    {
        EnvelopeDetector<double> d(c.ms, c.rate);
        EXPECT_EQ(d.getCoefficient(), 1.0 - std::exp(-1000.0 / (double(c.rate) * c.ms))) << c.ms;
        EnvelopeDetector<float> f(float(c.ms), c.rate);
        EXPECT_EQ(f.getCoefficient(), 1.0f - std::exp(-1000.0f / (c.rate * float(c.ms)))) << c.ms; // single precision
        EXPECT_EQ(d.getMemory(), 0.0);
    }

    // The dynamics cores' defaults at 44100 Hz: 10 ms attack and 100 ms release.
    EXPECT_DOUBLE_EQ(EnvelopeDetector<double>(10.0).getCoefficient(), 0.002265004693079553);
    EXPECT_DOUBLE_EQ(EnvelopeDetector<double>(100.0).getCoefficient(), 0.00022673166210529505);

    EnvelopeDetector<double> d(10.0);
    EXPECT_EQ(d.getSampleRate(), 44100.0f);
    d.setSampleRate(88200.0f);
    EXPECT_EQ(d.getSampleRate(), 88200.0f);
    EXPECT_EQ(d.getCoefficient(), EnvelopeDetector<double>(10.0, 88200.0f).getCoefficient());
    EXPECT_EQ(d.getTimeConstant(), 10.0);
}

TEST(EnvelopeDetector, StepReachesOneMinusOneOverEAfterTheTimeConstant)
{
    EnvelopeDetector<double> d(5.0, 48000.0f); // 240 samples
    double y = 0.0;
    for (int i = 0; i < 240; ++i)
        y = d.process(1.0);
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 2e-3);
    EXPECT_EQ(d.getMemory(), y);
}

TEST(EnvelopeDetector, BlockAndRectifyingForms)
{
    std::vector<double> const in = {0.5, -1.0, 0.25, -0.75, 0.0, 2.0};
    int const n = int(in.size());

    EnvelopeDetector<double> single(2.0), block(2.0), rectified(2.0), rectifiedSingle(2.0), finalOnly(2.0);
    std::vector<double> expected, expectedRectified;
    for (double x : in)
    {
        expected.push_back(single.process(x));
        expectedRectified.push_back(rectifiedSingle.rectifyAndProcess(x));
    }
    std::vector<double> copy = in, out(in.size()), outRectified(in.size());
    block.process(copy.data(), out.data(), n);
    EXPECT_EQ(out, expected);
    rectified.rectifyAndProcess(in.data(), outRectified.data(), n);
    EXPECT_EQ(outRectified, expectedRectified);
    finalOnly.rectifyAndProcess(in.data(), n);
    EXPECT_EQ(finalOnly.getMemory(), expectedRectified.back());

    // |x| is followed, not x.
    EnvelopeDetector<double> plain(2.0);
    EXPECT_LT(plain.process(-1.0), 0.0);
    EXPECT_GT(rectifiedSingle.rectifyAndProcess(-1.0), 0.0);

    // Zero or negative lengths do nothing.
    EnvelopeDetector<double> untouched(2.0);
    untouched.process(copy.data(), out.data(), 0);
    untouched.rectifyAndProcess(in.data(), -3);
    EXPECT_EQ(untouched.getMemory(), 0.0);
}

TEST(EnvelopeDetector, CallerHeldMemoryAndMemorySetters)
{
    EnvelopeDetector<float> d(1.0f);
    float m = 0.0f;
    float const r = d.process(1.0f, m);
    EXPECT_EQ(r, m);
    EXPECT_EQ(m, d.getCoefficient());
    EXPECT_EQ(d.getMemory(), 0.0f);

    d.setMemory(0.75f);
    EXPECT_EQ(d.getMemory(), 0.75f);
    d.resetMemory();
    EXPECT_EQ(d.getMemory(), 0.0f);
}

namespace
{

// A follower whose step squares its input: the base's block forms must go through it.
struct SquaringFollower : EnvelopeDetector<double>
{
    using EnvelopeDetector::EnvelopeDetector;
    double process(double x) override { return EnvelopeDetector::process(x * x); }
    using EnvelopeDetector::process;
};

} // namespace

TEST(EnvelopeDetector, BlockFormsUseTheVirtualStep)
{
    SquaringFollower viaBlock(3.0), viaSingle(3.0);
    std::vector<double> in = {0.5, -2.0, 1.0}, out(3);
    viaBlock.process(in.data(), out.data(), 3);
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(out[i], viaSingle.process(in[i])) << i;
    EXPECT_EQ(viaBlock.rectifyAndProcess(-3.0), viaSingle.process(3.0));
}

TEST(PeakDetector, MeterSettings)
{
    // The meters: 44100 Hz, 1 ms release, memory 0.
    PeakDetector<float> meter(1.0f, 44100.0f);
    EXPECT_EQ(double(meter.getCoefficient()), 0.02242058515548706);
    EXPECT_EQ(meter.getMemory(), 0.0f);
    EXPECT_EQ(meter.getTimeConstant(), 1.0f);
}

TEST(PeakDetector, InstantAttackAndOnePoleRelease)
{
    PeakDetector<float> meter(1.0f, 44100.0f);
    EXPECT_EQ(meter.process(0.8f), 0.8f); // jumps to a rising input at once
    EXPECT_EQ(meter.process(0.9f), 0.9f);

    // Each silent sample keeps 1 − c of the value: about 10.4 % after 100 samples.
    float expected = 0.9f;
    float value = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        expected = expected + (0.0f - expected) * meter.getCoefficient();
        value = meter.process(0.0f);
    }
    EXPECT_EQ(value, expected);
    EXPECT_NEAR(value / 0.9f, 0.104, 1e-3);

    // An input just below the memory is approached, not taken.
    meter.setMemory(0.5f);
    float const below = meter.process(0.4f);
    EXPECT_GT(below, 0.4f);
    EXPECT_LT(below, 0.5f);
    // An equal input leaves the memory where it is.
    meter.setMemory(0.5f);
    EXPECT_EQ(meter.process(0.5f), 0.5f);
}

TEST(PeakDetector, ProcessDoesNotRectifyTheRectifyingFormsDo)
{
    PeakDetector<float> plain(1.0f), rectifying(1.0f);
    plain.setMemory(0.5f);
    rectifying.setMemory(0.5f);

    // −1 lies below the memory: process draws the memory towards it at the release rate.
    float const drawn = plain.process(-1.0f);
    EXPECT_EQ(drawn, 0.5f + (-1.0f - 0.5f) * plain.getCoefficient());
    // |−1| lies above: the rectifying form jumps to it.
    EXPECT_EQ(rectifying.rectifyAndProcess(-1.0f), 1.0f);
}

TEST(PeakDetector, BlockFormsMatchTheSingleSampleStep)
{
    std::vector<float> const in = {0.1f, -0.9f, 0.3f, 0.0f, 0.0f, -0.2f, 0.7f, 0.0f};
    int const n = int(in.size());

    PeakDetector<float> reference(1.0f), block(1.0f), rectified(1.0f), finalOnly(1.0f), rectifiedReference(1.0f);
    std::vector<float> expected, expectedRectified;
    for (float x : in)
    {
        expected.push_back(reference.process(x));
        expectedRectified.push_back(rectifiedReference.process(std::fabs(x)));
    }

    std::vector<float> copy = in, out(in.size());
    block.process(copy.data(), out.data(), n); // writes the memory after every sample
    EXPECT_EQ(out, expected);
    EXPECT_EQ(block.getMemory(), expected.back());

    rectified.rectifyAndProcess(in.data(), out.data(), n);
    EXPECT_EQ(out, expectedRectified);

    finalOnly.rectifyAndProcess(in.data(), n);
    EXPECT_EQ(finalOnly.getMemory(), expectedRectified.back());

    // The same step through the base interface.
    EnvelopeDetector<float>& asBase = block;
    block.resetMemory();
    EXPECT_EQ(asBase.process(0.6f), 0.6f);
}

TEST(PeakDetector, CallerHeldMemoryLeavesTheOwnOneAlone)
{
    PeakDetector<float> meter(1.0f);
    meter.setMemory(0.25f);
    float held = 0.0f;
    EXPECT_EQ(meter.process(0.7f, held), 0.7f);
    EXPECT_EQ(held, 0.7f);
    float const released = meter.process(0.0f, held);
    EXPECT_EQ(released, 0.7f - 0.7f * meter.getCoefficient());
    EXPECT_EQ(held, released);
    EXPECT_EQ(meter.getMemory(), 0.25f);
}

TEST(PeakDetector, FollowsTheRateItIsGiven)
{
    PeakDetector<float> meter(1.0f, 44100.0f);
    meter.setSampleRate(96000.0f);
    EXPECT_EQ(meter.getCoefficient(), PeakDetector<float>(1.0f, 96000.0f).getCoefficient());
    EXPECT_LT(meter.getCoefficient(), 0.02242058515548706f);
}

TEST(PeakHolder, KeepsTheLargestMagnitudeUntilCleared)
{
    PeakHolder<float> holder;
    EXPECT_EQ(holder.getPeak(), 0.0f);
    holder.hold(0.3f);
    holder.hold(-0.6f);
    holder.hold(0.5f);
    holder.hold(std::nanf(""));
    EXPECT_EQ(holder.getPeak(), 0.6f);

    std::vector<float> const block = {0.1f, -0.2f, 0.9f, -0.95f, 0.4f};
    holder.hold(block.data(), int(block.size()));
    EXPECT_EQ(holder.getPeak(), 0.95f);
    holder.hold(block.data(), 0);
    EXPECT_EQ(holder.getPeak(), 0.95f);

    holder.setPeak(0.0f); // the display clears it
    EXPECT_EQ(holder.getPeak(), 0.0f);
    holder.hold(block.data(), 3);
    EXPECT_EQ(holder.getPeak(), 0.9f);
}
