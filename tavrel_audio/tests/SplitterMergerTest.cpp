/*
 * Tests a two-branch splitter-merger, which feeds one input block to two processors and sums their
 * outputs, each scaled by its own gain. Each gain change chooses between mixing, where both
 * branches run, and solo, where one runs and the other is left alone. The mixing tests build a
 * Fixture with two unequal branches, process a block and compare it with values worked out from
 * each branch's map, while call counters show which branch ran. The other tests cover defaults,
 * forwarded settings, an empty branch slot and allocations.
 */
#include "tavrel_audio/processors/SplitterMerger.h"

#include "GraphTestProcessors.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

using GraphTestProcessors::AffineProcessor;
using Branch = AffineProcessor<float>;
using Splitter = Tavrel::SpecializedAudioProcessorSplitterMerger<float, 2>;

// The splitter is given plain pointers to the branches, so it is declared after them: members are
// destroyed in reverse order, and the splitter goes before the processors it points to. The
// branches have different numbers, so swapped branches or gains change the result.
struct Fixture
{
    Branch first{"Cabinet 1", 2.0f, 1.0f, 2, 2};
    Branch second{"Cabinet 2", -1.0f, 0.5f, 2, 2};
    Splitter splitter{2, 2, 44100.0f};

    Fixture()
    {
        splitter.setProcessor(0, &first);
        splitter.setProcessor(1, &second);
        second.rightExtra = 3.0f;
        // Called after both slots are filled, so that the block size can reach both branches.
        splitter.setBlockSize(64);
    }
};

TEST(SplitterMerger, StartsMixingAtHalfGains)
{
    Splitter splitter(2, 2, 44100.0f);
    EXPECT_EQ(0.5f, splitter.getGain(0));
    EXPECT_EQ(0.5f, splitter.getGain(1));
    EXPECT_FALSE(splitter.isSolo());
    EXPECT_EQ(0, splitter.getSoloBranch());
    EXPECT_EQ(512, splitter.getWorkBufferCapacity());
    EXPECT_EQ(nullptr, splitter.getProcessor(0));
}

TEST(SplitterMerger, GainsChooseMixingOrSolo)
{
    struct Case
    {
        // NaN counts as a non-zero gain: beside 0.2 it mixes, and beside 0 it makes its own branch
        // the solo one.
        float g0, g1;
        bool solo;
        int soloBranch;
    };
    // Applied in order, gain 0 first: each setGain chooses again, and the 0/0 cases keep the solo
    // branch chosen before them.
    Case const cases[] = {
        {0.5f, 0.5f, false, 0}, {1.0f, 0.0f, true, 0},           {0.0f, 1.0f, true, 1},
        {0.0f, 0.0f, true, 1},  {0.7f, 0.3f, false, 0},          {1.0f, 0.0f, true, 0},
        {0.0f, 0.0f, true, 0},  {std::nanf(""), 0.2f, false, 0}, {0.0f, std::nanf(""), true, 1},
    };
    // One splitter serves all rows, so each starts from the gains of the row before. The first
    // 0.7/0.3 row starts at 0/0 with branch 1 chosen: setting gain 0 gives 0.7/0, a solo of branch
    // 0, and setting gain 1 then returns to mixing with branch 0 still recorded.
    Splitter splitter(2, 2, 44100.0f);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.g0 << ", " << c.g1);
        splitter.setGain(0, c.g0);
        splitter.setGain(1, c.g1);
        EXPECT_EQ(c.solo, splitter.isSolo());
        EXPECT_EQ(c.soloBranch, splitter.getSoloBranch());
    }
}

TEST(SplitterMerger, MixesOrSolosInEveryLayout)
{
    struct Case
    {
        float g0, g1;
        bool firstRuns, secondRuns;
    };
    // The gains need not add up to 1: 0.25 and 2.0 must be applied as they are, neither normalized
    // nor capped.
    Case const cases[] = {
        {0.5f, 0.5f, true, true}, {1.0f, 0.0f, true, false}, {0.0f, 1.0f, false, true},
        {0.7f, 0.3f, true, true}, {0.25f, 2.0f, true, true},
    };
    for (Case const& c : cases)
    {
        for (int layout = 0; layout < 5; ++layout)
        {
            SCOPED_TRACE(testing::Message() << c.g0 << ", " << c.g1 << ", layout " << layout);
            // A new fixture for each layout starts the call counters at zero, so the counts below
            // belong to a single block.
            Fixture f;
            f.splitter.setGain(0, c.g0);
            f.splitter.setGain(1, c.g1);
            float inL[8], inR[8], outL[8] = {}, outR[8] = {};
            for (int i = 0; i < 8; ++i)
            {
                inL[i] = 0.25f * static_cast<float>(i) - 1.0f;
                inR[i] = 0.5f - 0.125f * static_cast<float>(i);
            }
            float expectedL[8], expectedR[8];
            bool twoOutputs = layout != 0;
            for (int i = 0; i < 8; ++i)
            {
                float const left = inL[i];
                // Layouts 0 to 2 have one input, which feeds both sides; only 3 and 4 read inR.
                // Layout 0 has no right output, so its expectedR is computed but not compared.
                float const right = layout >= 3 ? inR[i] : inL[i];
                // Branch 1 adds rightExtra to the right output in mono to stereo only.
                float const extra = layout == 2 ? 3.0f : 0.0f;
                float const a = f.first.map(left), b = f.second.map(left);
                float const aR = f.first.map(right), bR = f.second.map(right) + extra;
                if (!c.secondRuns)
                {
                    expectedL[i] = a * c.g0;
                    expectedR[i] = aR * c.g0;
                }
                else if (!c.firstRuns)
                {
                    expectedL[i] = b * c.g1;
                    expectedR[i] = bR * c.g1;
                }
                else
                {
                    expectedL[i] = a * c.g0 + c.g1 * b;
                    expectedR[i] = aR * c.g0 + c.g1 * bR;
                }
            }
            switch (layout)
            {
                case 0:
                    f.splitter.processMono(inL, outL, 8);
                    break;
                case 1:
                    f.splitter.processMonoToDualMono(inL, outL, outR, 8);
                    break;
                case 2:
                    f.splitter.processMonoToStereo(inL, outL, outR, 8);
                    break;
                case 3:
                    f.splitter.processStereo(inL, inR, outL, outR, 8);
                    break;
                default:
                    f.splitter.processStereoToDualMono(inL, inR, outL, outR, 8);
                    break;
            }
            for (int i = 0; i < 8; ++i)
            {
                EXPECT_FLOAT_EQ(expectedL[i], outL[i]) << i;
                if (twoOutputs)
                {
                    EXPECT_FLOAT_EQ(expectedR[i], outR[i]) << i;
                }
            }
            // The three counters are summed because the test does not fix which entry point a
            // layout uses on a branch, only that a running branch is called once and a silent one
            // not at all.
            int const firstCalls = f.first.monoCalls + f.first.monoToStereoCalls + f.first.stereoCalls;
            int const secondCalls = f.second.monoCalls + f.second.monoToStereoCalls + f.second.stereoCalls;
            EXPECT_EQ(c.firstRuns ? 1 : 0, firstCalls);
            EXPECT_EQ(c.secondRuns ? 1 : 0, secondCalls);
        }
    }
}

TEST(SplitterMerger, HalfGainsAverageAndSoloPassesUnchanged)
{
    Fixture f;
    float in[4] = {1, 2, 3, 4}, out[4] = {};
    f.splitter.processMono(in, out, 4);
    // Exact comparison works here because scaling by 0.5 only changes the exponent, so halving
    // before or after the sum gives the same float.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((f.first.map(in[i]) + f.second.map(in[i])) * 0.5f, out[i]);

    f.splitter.setGain(0, 1.0f);
    f.splitter.setGain(1, 0.0f);
    float const secondMemory = f.second.memory;
    f.splitter.processMono(in, out, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.first.map(in[i]), out[i]) << "bit for bit";
    EXPECT_EQ(secondMemory, f.second.memory) << "the silent branch keeps its memory";

    // Both zero: the last solo branch runs, the output is silence.
    f.splitter.setGain(0, 0.0f);
    // Gain 1 is already 0, so this block runs at 0/0 and branch 0 stays chosen. It is that
    // branch's third call, after the mixed and the solo block; branch 1 still has one.
    f.splitter.processMono(in, out, 4);
    for (float y : out)
        EXPECT_EQ(0.0f, y);
    EXPECT_EQ(3, f.first.monoCalls);
    EXPECT_EQ(1, f.second.monoCalls);

    // From solo to mixing at the next block.
    f.splitter.setGain(0, 0.7f);
    f.splitter.setGain(1, 0.3f);
    f.splitter.processMono(in, out, 4);
    EXPECT_EQ(2, f.second.monoCalls);
    EXPECT_FLOAT_EQ(f.first.map(in[1]) * 0.7f + 0.3f * f.second.map(in[1]), out[1]);
}

TEST(SplitterMerger, InPlaceMixingAndLongBlocks)
{
    Fixture f;
    f.splitter.setGain(0, 0.75f);
    f.splitter.setGain(1, 0.25f);
    // Longer than the work buffers (64 announced, 512 held): mixed in pieces.
    std::vector<float> l(1500), r(1500), refL(1500), refR(1500);
    for (int i = 0; i < 1500; ++i)
    {
        l[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i);
        r[static_cast<std::size_t>(i)] = -0.002f * static_cast<float>(i);
        // The reference is computed before processing, because the call below writes its output
        // over l and r. Branch 1 must still get the original input, not what branch 0 has written.
        refL[static_cast<std::size_t>(i)] =
            f.first.map(l[static_cast<std::size_t>(i)]) * 0.75f + 0.25f * f.second.map(l[static_cast<std::size_t>(i)]);
        refR[static_cast<std::size_t>(i)] =
            f.first.map(r[static_cast<std::size_t>(i)]) * 0.75f + 0.25f * f.second.map(r[static_cast<std::size_t>(i)]);
    }
    f.splitter.processStereo(l.data(), r.data(), l.data(), r.data(), 1500);
    for (int i = 0; i < 1500; ++i)
    {
        // Compared bit for bit, so the reference keeps the form a * g0 + g1 * b; regrouping it
        // could round differently.
        ASSERT_EQ(refL[static_cast<std::size_t>(i)], l[static_cast<std::size_t>(i)]) << i;
        ASSERT_EQ(refR[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]) << i;
    }
}

TEST(SplitterMerger, SettingsReachBothBranchesAndLatencyIsTheFirst)
{
    Fixture f;
    f.first.latency = 7.0f;
    // With latencies 7 and 30, a maximum would give 30 and a sum 37, so 7 can only come from
    // branch 0.
    f.second.latency = 30.0f;
    f.splitter.setSampleRate(48000.0f);
    f.splitter.setBlockSize(2048);
    f.splitter.setBpm(100.0f);
    f.splitter.resetMemory();
    for (Branch* b : {&f.first, &f.second})
    {
        EXPECT_EQ(48000.0f, b->getSampleRate());
        EXPECT_EQ(2048, b->getBlockSize());
        EXPECT_EQ(100.0f, b->getBpm());
        EXPECT_EQ(1, b->resets);
    }
    EXPECT_EQ(2048, f.splitter.getWorkBufferCapacity());
    EXPECT_EQ(7.0f, f.splitter.getLatency());
    f.splitter.setGain(0, 0.0f);
    EXPECT_EQ(7.0f, f.splitter.getLatency()) << "branch 0's, whatever the gains";

    // Modes stay on the splitter.
    f.splitter.setProcessingMode(GraphTestProcessors::Mode::Bypass);
    EXPECT_EQ(GraphTestProcessors::Mode::Normal, f.first.getProcessingMode());
}

TEST(SplitterMerger, MissingBranchGivesSilenceInsteadOfACrash)
{
    Branch only{"Only", 1.0f, 0.0f, 2, 2};
    Splitter splitter(2, 2, 44100.0f);
    splitter.setProcessor(0, &only);
    float in[4] = {1, 1, 1, 1}, out[4] = {};
    splitter.processMono(in, out, 4);
    EXPECT_EQ(0.5f, out[0]);
    splitter.setGain(0, 0.0f);
    splitter.setGain(1, 1.0f);
    splitter.processMono(in, out, 4);
    // The previous block left 0.5 here, so reading 0 shows that the output was overwritten with
    // silence and not merely skipped.
    EXPECT_EQ(0.0f, out[0]);
}

TEST(SplitterMerger, ProcessingAllocatesNothing)
{
    Fixture f;
    std::vector<float> l(64, 0.5f), r(64, 0.25f);
    // Opened after the fixture and the vectors exist, so that their own allocations are not
    // counted.
    TestAllocations::Scope scope;
    for (int i = 0; i < 100; ++i)
    {
        // Gains go from 0.5/0.5 to 0.5/0, so the loop covers mixing, the switch itself and solo on
        // branch 0.
        if (i == 50)
            f.splitter.setGain(1, 0.0f);
        f.splitter.processStereo(l.data(), r.data(), l.data(), r.data(), 64);
        f.splitter.processMonoToStereo(l.data(), l.data(), r.data(), 64);
    }
    EXPECT_EQ(0, scope.allocations());
}

} // namespace
