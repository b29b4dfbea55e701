// Under test: SarvikBlockRouting.

#include "Source/core/SarvikBlockRouting.h"

#include "tavrel_audio/tests/GraphTestProcessors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using Affine = GraphTestProcessors::AffineProcessor<double>;
// Block length used for the buffers, the stages' block size and the call itself, which have to
// agree.
constexpr int n = 16;

/** Records how it was called and marks the right output. */
class TestLooper : public SarvikBlockRouting::Looper
{
public:
    void process(float* inL, float* inR, float* outL, float* outR, int count) override
    {
        ++calls;
        // The pointers are compared, not the samples: mono hands the looper one buffer as both
        // inputs, the other two-output routings hand it two.
        sameInputs = inL == inR;
        (void)outL;
        // Only the right output gets the 0.5, so a test sees on R[0] whether the looper ran, and
        // L[0] stays the plain product of the gains.
        for (int i = 0; i < count; ++i)
            outR[i] += 0.5f;
    }
    int calls = 0;
    bool sameInputs = false;
};

/** Stages that each multiply by their own gain, so the output shows which ran. */
struct Rig
{
    Rig()
    {
        for (auto* m : {&inL, &inR, &outL, &outR})
            m->setSampleRate(48000.0f);
        // The second argument sets both the input and the output channel count; each gate serves
        // one channel, so it is made with one.
        auto make = [](double gain, int channels) {
            auto p = std::make_unique<Affine>("Stage", gain, 0.0, channels, channels);
            p->setBlockSize(n);
            return p;
        };
        tuner = make(1.5, 2);
        pre = make(1.25, 2);
        gateL = make(0.5, 1);
        gateR = make(0.25, 1);
        chain = make(2.0, 2);
        // With no extra on the right, the expected right sample consists of the stage gains and
        // the looper's 0.5 alone.
        chain->rightExtra = 0.0;
        // These two have a gain of 1 and leave no trace in the output, so the tests check them
        // through their call counters.
        post = make(1.0, 2);
        metronome = make(1.0, 2);
        stages.inputPeakHolder = &peak;
        stages.inputMeterLeft = &inL;
        stages.inputMeterRight = &inR;
        stages.outputMeterLeft = &outL;
        stages.outputMeterRight = &outR;
        stages.tuner = tuner.get();
        stages.preTransposer = pre.get();
        stages.noiseGateLeft = gateL.get();
        stages.noiseGateRight = gateR.get();
        stages.chain = chain.get();
        stages.postTransposer = post.get();
        stages.metronome = metronome.get();
        stages.looper = &looper;
    }

    // Refills both buffers, then processes one block with input gain 2 and output gain 0.5, which
    // cancel out. The result is true when the block held non-finite samples and a reset is wanted.
    bool run(int routing, int outputs, float left = 0.1f, float right = -0.2f)
    {
        L.assign(n, left);
        R.assign(n, right);
        return SarvikBlockRouting::process(stages, routing, 2.0f, 0.5f, L.data(), R.data(), outputs, n, 48000.0f);
    }

    Tavrel::PeakHolder<float> peak;
    Tavrel::PeakDetector<float> inL, inR, outL, outR;
    std::unique_ptr<Affine> tuner, pre, gateL, gateR, chain, post, metronome;
    TestLooper looper;
    // Holds raw pointers to the members above, so a Rig must stay where it was built; a moved one
    // would still point into the old object.
    SarvikBlockRouting::Stages stages;
    std::vector<float> L, R;
};

} // namespace

TEST(BlockRouting, MonoRunsTheLeftPathAndCopiesItToTheRight)
{
    Rig rig;
    // A leftover level is planted so that the later zero proves mono clears the unused right input
    // meter.
    rig.inR.setMemory(0.7f);
    EXPECT_FALSE(rig.run(0, 2));
    // 0.1 × input gain 2 × tuner 1.5 × pre 1.25 × gate 0.5 × chain 2 × output gain 0.5
    float const left = 0.1f * 2.0f * 1.5f * 1.25f * 0.5f * 2.0f * 0.5f;
    // The product is 0.1875, so the right channel should read 0.6875.
    EXPECT_NEAR(rig.L[0], left, 1e-6f);
    EXPECT_NEAR(rig.R[0], left + 0.5f, 1e-6f); // a copy of L plus the looper
    EXPECT_TRUE(rig.looper.sameInputs);
    EXPECT_EQ(rig.gateR->monoCalls, 0);
    EXPECT_EQ(rig.chain->monoCalls, 1);
    EXPECT_EQ(rig.inR.getMemory(), 0.0f);
    // The meters agree although R ends 0.5 above L: the right one takes the left level, not the
    // looper's addition.
    EXPECT_EQ(rig.outR.getMemory(), rig.outL.getMemory());
    EXPECT_GT(rig.outL.getMemory(), 0.0f);
    EXPECT_EQ(rig.metronome->stereoCalls, 1);
    EXPECT_FLOAT_EQ(rig.peak.getPeak(), 0.1f); // raw left input, before the gain
}

TEST(BlockRouting, OneOutputRunsMonoWhateverTheRoutingWithoutTheLooper)
{
    for (int routing : {0, 1, 2})
    {
        Rig rig;
        EXPECT_FALSE(rig.run(routing, 1));
        EXPECT_EQ(rig.looper.calls, 0);
        EXPECT_EQ(rig.metronome->monoCalls, 1);
        EXPECT_EQ(rig.metronome->stereoCalls, 0);
        EXPECT_EQ(rig.chain->monoCalls, 1);
        EXPECT_EQ(rig.R[0], -0.2f) << "the right channel is not touched";
    }
}

TEST(BlockRouting, MonoToStereoIgnoresTheRightInputAndTheChainMakesTheImage)
{
    Rig rig;
    // The right input of 123 would swamp every expectation if any of it reached the signal or the
    // meter.
    EXPECT_FALSE(rig.run(1, 2, 0.1f, 123.0f));
    EXPECT_EQ(rig.chain->monoToStereoCalls, 1);
    EXPECT_EQ(rig.post->stereoCalls, 1);
    float const left = 0.1f * 2.0f * 1.5f * 1.25f * 0.5f * 2.0f * 0.5f;
    EXPECT_NEAR(rig.L[0], left, 1e-6f);
    EXPECT_NEAR(rig.R[0], left + 0.5f, 1e-6f);
    EXPECT_EQ(rig.inR.getMemory(), 0.0f);
    EXPECT_FALSE(rig.looper.sameInputs);
}

TEST(BlockRouting, StereoRunsBothPathsWithTheirOwnGates)
{
    Rig rig;
    EXPECT_FALSE(rig.run(2, 2, 0.1f, -0.2f));
    EXPECT_EQ(rig.tuner->stereoCalls, 1);
    EXPECT_EQ(rig.gateL->monoCalls, 1);
    EXPECT_EQ(rig.gateR->monoCalls, 1);
    EXPECT_EQ(rig.chain->stereoCalls, 1);
    // −0.2 × 2 × 1.5 × 1.25 × 0.25 × 2 × 0.5 is −0.1875, and the looper lifts it to 0.3125. The
    // left gate's 0.5 would give a different figure.
    EXPECT_NEAR(rig.R[0], -0.2f * 2.0f * 1.5f * 1.25f * 0.25f * 2.0f * 0.5f + 0.5f, 1e-6f);
    EXPECT_GT(rig.inR.getMemory(), 0.0f);
    EXPECT_FLOAT_EQ(rig.peak.getPeak(), 0.1f); // the left input only
    EXPECT_EQ(rig.chain->sidechainCalls, 2);
}

TEST(BlockRouting, NonFiniteOutputIsZeroedOnBothChannelsAndAsksForAReset)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.5f, nan, -inf, 0.25f};
    // The guard repairs the buffer while it reports: false means samples were replaced by zero, so
    // a second pass over the same buffer returns true.
    EXPECT_FALSE(SarvikBlockRouting::passesNonFiniteGuard(x.data(), 4));
    EXPECT_EQ(x, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.25f}));
    EXPECT_TRUE(SarvikBlockRouting::passesNonFiniteGuard(x.data(), 4));

    Rig rig;
    // A NaN offset in the chain spoils both channels. The block call then returns true, the
    // opposite sense of the guard's own result.
    rig.chain->offset = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(rig.run(2, 2));
    for (int i = 0; i < n; ++i)
    {
        EXPECT_TRUE(std::isfinite(rig.L[i]));
        EXPECT_TRUE(std::isfinite(rig.R[i])) << "the right channel is cleaned as well";
    }
}
