// Under test: SarvikAudioProcessor.

#include "Source/core/tests/MainChainTestSupport.h"

#include "Source/core/SarvikModelFactory.h"
#include "models/effects/DualDelay.h"
#include "models/effects/MultiChorus.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"

#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace MainChainTest;
using Chain = SarvikAudioProcessor;
using Mode = Tavrel::AudioProcessor::ProcessingMode;
using Tavrel::String;
using Tavrel::Variant;

namespace
{

// At 48 kHz this is about 2.67 ms, well over the 0.75 ms up to which the chain staggers its fades,
// so tests on the default block size and rate see fades start in the block of the change. The
// staggering tests set a size of their own.
constexpr int blockSize = 128;

// Bundles a chain with its cabinet source, the modules placed in it and signal buffers, so that a
// test body only places modules, runs blocks and looks at the result. The buffers hold one block:
// after run() they show the last block processed, not the whole run.
struct ChainFixture
{
    // The chain is built first and then told its rate and block size, so a test body starts with a
    // chain ready to process. A test that wants another block size calls setBlockSize() again and
    // feeds the chain with runStereo().
    explicit ChainFixture(float rate = 48000.0f) : chain(cabinets, 44100.0f)
    {
        chain.setSampleRate(rate);
        chain.setBlockSize(blockSize);
    }

    /** One block of a 0.1-amplitude sine through the routing (0 mono, 2 mono to stereo, 3 stereo). */
    void run(int routing, int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // The phase carries over from block to block and from call to call, so the sine
                // has no step at a block's edge. At 0.05 radians per sample it is a tone of about
                // 382 Hz at 48 kHz.
                inL[i] = inR[i] = 0.1 * std::sin(0.05 * (phase + i));
            }
            phase += blockSize;
            // Mono leaves outR as it was, which is zeros in a fresh fixture, so a test must not
            // judge the right side after routing 0. A routing other than 0 and 2 takes the stereo
            // path; the tests pass 3 for it.
            if (routing == 0)
                chain.processMono(inL.data(), outL.data(), blockSize);
            else if (routing == 2)
                chain.processMonoToStereo(inL.data(), outL.data(), outR.data(), blockSize);
            else
                chain.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
        }
    }

    /** Blocks of `block` samples (any size the chain was given) of the same sine, stereo. */
    void runStereo(int block, int blocks)
    {
        // The buffers are made anew on each call and the output is dropped: this serves tests that
        // watch the crossfaders, not the signal. It also allocates, so it does not belong inside a
        // scope that counts allocations.
        auto const n = static_cast<std::size_t>(block);
        std::vector<double> left(n), right(n), outLeft(n), outRight(n);
        for (int b = 0; b < blocks; ++b)
        {
            for (std::size_t i = 0; i < n; ++i)
                left[i] = right[i] = 0.1 * std::sin(0.05 * static_cast<double>(phase + static_cast<int>(i)));
            phase += block;
            chain.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), block);
        }
    }

    // Root mean square over the whole vector, which must not be empty, as the sum is divided by
    // its size. One block of the test sine spans 128 * 0.05 = 6.4 radians, just over one period,
    // so an amplitude of 0.1 reads close to 0.07 whatever the phase.
    static double rms(std::vector<double> const& x)
    {
        double s = 0.0;
        for (double v : x)
            s += v * v;
        return std::sqrt(s / static_cast<double>(x.size()));
    }

    /** Keeps a module alive as long as the chain (which does not own its modules). */
    TestInstance* adopt(std::unique_ptr<TestInstance> module)
    {
        // Growing the vector moves the unique_ptrs but not the modules they point to, so pointers
        // returned earlier, and those the chain holds, stay valid.
        modules.push_back(std::move(module));
        return modules.back().get();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // chain goes before the modules it points to and before the cabinet source it was given by
    // reference.
    TestCabinets cabinets;
    std::vector<std::unique_ptr<TestInstance>> modules;
    Chain chain;
    std::vector<double> inL = std::vector<double>(blockSize), inR = std::vector<double>(blockSize);
    std::vector<double> outL = std::vector<double>(blockSize), outR = std::vector<double>(blockSize);
    // Samples generated so far, shared by run() and runStereo(), so that the two can be mixed
    // without a jump in the sine.
    long phase = 0;
};

/** Where a slot's two processors run: 'p' pre-stages, 'o' oversampled stage, '-' nowhere. */
char placeOf(Chain& chain, int slot, TestInstance const& instance)
{
    // Both sides must hold the instance's matching processor: index 0 in the left graph, index 1
    // in the right one. A module present on one side alone, or with its sides swapped, comes out
    // as '-' and so fails the caller's comparison.
    bool const pre = chain.getPreStage(0).getProcessorAt(slot) == instance.getProcessor(0)
                     && chain.getPreStage(1).getProcessorAt(slot) == instance.getProcessor(1);
    bool const over = chain.getOversampledStage(0).getProcessorAt(slot) == instance.getProcessor(0)
                      && chain.getOversampledStage(1).getProcessorAt(slot) == instance.getProcessor(1);
    // A module in both stages would be processed twice. The check does not end the function, so
    // the letter is still returned, 'p' in that case.
    EXPECT_FALSE(pre && over);
    return pre ? 'p' : over ? 'o' : '-';
}

} // namespace

// Linear modules in slots 0 to 3 run at the host rate as long as no non-linear module comes before
// them; the rest goes to the oversampled stage. In "NL......N" the linear module of slot 1 follows
// a non-linear one, so it is oversampled as well.
TEST(MainChain, SlotsAreDistributedFromTheFirstNonLinearModuleOn)
{
    struct Case
    {
        char const* layout; // per stomp slot 0..7 then the amplifier: 'L' linear, 'N' non-linear, '.' empty
        char const* expected;
    };
    Case const cases[] = {
        {"..N.....N", "--o-----o"}, // the first non-linear module is in slot 2: nothing at the host rate
        {"L.N.....N", "p-o-----o"}, // a linear module ahead of it runs at the host rate
        {"LL.L....N", "pp-p----o"}, // the amplifier is the first non-linear module
        {".....LN.N", "-----oo-o"}, // slots 4 to 7 never run at the host rate
        {"NL......N", "oo------o"}, {".........", "---------"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.layout);
        // Declared ahead of the fixture so that the chain is destroyed first and does not outlive
        // the modules placed in it.
        std::vector<std::unique_ptr<TestInstance>> modules;
        ChainFixture f;
        for (int k = 0; k <= 8; ++k)
        {
            char const kind = c.layout[k];
            // An empty slot still adds a null entry, which keeps the index in the vector equal to
            // the slot number for the checks below.
            modules.push_back(kind == '.' ? nullptr : makeModule(kind == 'N'));
            if (modules.back())
                f.chain.setProcessor(k, modules.back().get());
        }
        for (int k = 0; k <= 8; ++k)
            EXPECT_EQ(modules[k] ? placeOf(f.chain, k, *modules[k]) : '-', c.expected[k]) << "slot " << k;
        // placeOf() looks at the slots in use one by one; the totals also catch an entry left
        // behind in a graph under an empty slot. For "LL.L....N" they are 3 at the host rate and 1
        // oversampled.
        int expectedPre = 0;
        int expectedOver = 0;
        for (int k = 0; k <= 8; ++k)
        {
            expectedPre += c.expected[k] == 'p';
            expectedOver += c.expected[k] == 'o';
        }
        // One graph is counted on the left and the other on the right, since placeOf() has already
        // compared both sides slot by slot.
        EXPECT_EQ(f.chain.getPreStage(0).getNumProcessors(), expectedPre);
        EXPECT_EQ(f.chain.getOversampledStage(1).getNumProcessors(), expectedOver);
        // The signal is not judged here: the blocks show that the graphs just built can be
        // processed in this layout.
        f.run(3);
    }
}

// An effect's processor 0 serves the mono routing, while its processor 1 sits in both the
// mono-to-stereo and the stereo graph. Placing and removing a module must therefore keep three
// graphs in step.
TEST(MainChain, EffectSlotsRunProcessorZeroInMonoAndProcessorOneInTheStereoGraphs)
{
    ChainFixture f;
    auto* first = f.adopt(makeEffect());
    auto* second = f.adopt(makeEffect());
    f.chain.setProcessor(10, first);
    f.chain.setProcessor(15, second);
    EXPECT_EQ(f.chain.getMonoEffects().getProcessorAt(10), first->getProcessor(0));
    EXPECT_EQ(f.chain.getMonoToStereoEffects().getProcessorAt(10), first->getProcessor(1));
    EXPECT_EQ(f.chain.getStereoEffects().getProcessorAt(15), second->getProcessor(1));
    EXPECT_EQ(f.chain.getMonoEffects().getNumProcessors(), 2);
    // Removal has to reach the other graphs too: the mono graph loses slot 10, and the stereo
    // graph is left with the module of slot 15 as its single entry.
    f.chain.removeProcessor(10);
    EXPECT_EQ(f.chain.getMonoEffects().getProcessorAt(10), nullptr);
    EXPECT_EQ(f.chain.getStereoEffects().getNumProcessors(), 1);
}

// The moved module lands in the target slot, and the modules from there towards the source make
// room by one slot each until an empty slot takes up the shift. In "ABCD" from 0 to 3 the slot A
// left is the first empty one, so B, C and D all move down by one.
TEST(MainChain, MovingShiftsOnlyTheEntriesUpToTheNearestGap)
{
    struct Case
    {
        char const* before;
        int from;
        int to;
        char const* after;
    };
    Case const cases[] = {
        {"AB.C", 0, 3, ".BCA"}, // the gap at 2 absorbs the shift; the source ends empty
        {"ABCD", 0, 3, "BCDA"}, // no gap: everything in between shifts
        {"ABCD", 3, 0, "DABC"},
        {"A.BC", 3, 0, "CAB."}, // A shifts into the gap; B stays; the source ends empty
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.before) + " " + std::to_string(c.from) + "->" + std::to_string(c.to));
        std::vector<std::unique_ptr<TestInstance>> modules(4);
        ChainFixture f;
        // Maps a module's address back to its letter, so that the slots can be read out as a
        // string and compared with the expected layout.
        std::map<TestInstance const*, char> names;
        for (int k = 0; k < 4; ++k)
        {
            if (c.before[k] == '.')
                continue;
            // Non-linear modules run in the oversampled stage whatever their order, so the check
            // of the graph below can look in that one stage after every move.
            modules[k] = makeModule(true);
            names[modules[k].get()] = c.before[k];
            f.chain.setProcessor(k, modules[k].get());
        }
        f.chain.moveProcessor(c.from, c.to);
        std::string after;
        for (int k = 0; k < 4; ++k)
        {
            // The chain hands back its base type; the downcast holds because this test places
            // nothing but TestInstance modules. An empty slot gives null and is written as '.'.
            TestInstance const* at = static_cast<TestInstance const*>(f.chain.getInstance(k));
            after += at == nullptr ? '.' : names[at];
            // The graphs follow the slots.
            Processor const* expected = at == nullptr ? nullptr : at->getProcessor(0);
            EXPECT_EQ(f.chain.getOversampledStage(0).getProcessorAt(k), expected) << "slot " << k;
        }
        EXPECT_EQ(after, c.after);
    }
}

// Parameters 0 to 3 switch the stomp boxes, the amplifier, the effects and the cabinets. The
// amplifier's switch is forced and cuts a temporary mode short, whereas the stomp boxes wait for
// theirs to end.
TEST(MainChain, SectionSwitchesBypassTheirSectionsWithTheirForceFlags)
{
    ChainFixture f;
    auto* stomp = f.adopt(makeModule(true, 2.0));
    auto* amp = f.adopt(makeAmplifier());
    auto* effect = f.adopt(makeEffect(2.0));
    f.chain.setProcessor(0, stomp);
    f.chain.setProcessor(8, amp);
    f.chain.setProcessor(10, effect);

    // A temporary mode that runs long: a non-forced switch lets it finish, a forced one does not.
    for (Processor* p : {stomp->getProcessor(0), amp->getProcessor(0)})
    {
        // The settings go in before the mode is entered. Processor 0 of the stomp box and of the
        // amplifier gets this treatment; their processors 1 stay in a plain mode, so their bypass
        // can be read directly.
        p->setTemporaryProcessingModeSettings(60000.0f, Mode::Normal, true);
        p->setProcessingMode(Mode::TemporaryPostMute);
    }
    for (int section = 0; section < 4; ++section)
        f.chain.setParameterValue(section, 0.0f);
    // The block lets the switches take effect. One mono block is enough, although the checks below
    // also look at processors that this routing does not run.
    f.run(0);

    // The output starts at -1, which is neither expected value: 0 means the temporary mode still
    // mutes, 1 means the input came through unchanged in bypass.
    std::vector<double> ones(8, 1.0), out(8, -1.0);
    // The processor is called directly, past the chain, to hear the mode it is in. The master mode
    // alone would not tell whether the temporary mode is still running.
    stomp->getProcessor(0)->processMono(ones.data(), out.data(), 8);
    EXPECT_EQ(out[0], 0.0) << "stomp boxes switch only once the temporary mode has ended";
    amp->getProcessor(0)->processMono(ones.data(), out.data(), 8);
    EXPECT_EQ(out[0], 1.0) << "the amplifier is bypassed at once";
    EXPECT_EQ(stomp->getProcessor(1)->getMasterProcessingMode(), Mode::Bypass);
    EXPECT_EQ(effect->getProcessor(0)->getMasterProcessingMode(), Mode::Bypass);
    EXPECT_EQ(effect->getProcessor(1)->getMasterProcessingMode(), Mode::Bypass);
    EXPECT_EQ(f.chain.getCabinetStage(0).getMasterProcessingMode(), Mode::Bypass);
    EXPECT_EQ(f.chain.getCabinetStage(1).getMasterProcessingMode(), Mode::Bypass);

    // A module placed into a switched-off section follows the switch before it runs.
    auto* late = f.adopt(makeEffect());
    // No block runs between placing the module and the check, so the bypass must come from the
    // placement itself and not from the next block.
    f.chain.setProcessor(12, late);
    EXPECT_EQ(late->getProcessor(1)->getMasterProcessingMode(), Mode::Bypass);

    // A value of exactly 0.5 counts as on.
    for (int section = 0; section < 4; ++section)
        f.chain.setParameterValue(section, 0.5f);
    f.run(0);
    EXPECT_EQ(amp->getProcessor(1)->getMasterProcessingMode(), Mode::Normal);
    EXPECT_EQ(late->getProcessor(0)->getMasterProcessingMode(), Mode::Normal);
    EXPECT_EQ(f.chain.getCabinetStage(0).getMasterProcessingMode(), Mode::Normal);
}

// Each part's delay is counted in samples at the host rate. Whatever runs in the oversampled stage
// is divided by the factor first, and what runs in the pre-stage counts as it is.
TEST(MainChain, LatencyIsTheSumOfPreStageOversamplerCabinetStageAndEffects)
{
    ChainFixture f(44100.0f);
    float const empty = f.chain.getLatency();
    // The cabinet stage's own latency is read from the stage rather than written down, so the
    // expected sums hold whatever the cabinets report.
    float const cabinet = f.chain.getCabinetStage(0).getLatency();
    EXPECT_NEAR(empty, 6.86f + cabinet, 0.01f); // 4x stages alone

    // Linear and ahead of the amplifier, so it runs in the pre-stage and its 3 samples count in
    // full. In the oversampled stage they would add 0.75.
    auto* pre = f.adopt(makeModule(false, 1.0, 1, 3.0f));
    auto* amp = f.adopt(makeModule(true, 1.0, 1, 8.0f));
    auto* effect = f.adopt(makeEffect(1.0, 5.0f));
    f.chain.setProcessor(0, pre);
    f.chain.setProcessor(8, amp);
    f.chain.setProcessor(10, effect);
    // The amplifier's latency counts at the host rate: 8 samples at 4x are 2.
    EXPECT_NEAR(f.chain.getLatency(), 3.0f + 6.86f + 2.0f + cabinet + 5.0f, 0.01f);
}

// Rates from 44.1 to 64 kHz run at 4x, those around 88.2 and 96 kHz at 2x and the highest at 1x.
// Lower rates get 8x and no more: 8000 Hz reaches just 64 kHz.
TEST(MainChain, OversamplingFactorFollowsTheSampleRate)
{
    struct Case
    {
        float rate;
        int factor;
    };
    Case const cases[] = {{44100, 4},  {48000, 4}, {64000, 4}, {88200, 2}, {96000, 2}, {176400, 1},
                          {192000, 1}, {32000, 8}, {22050, 8}, {11025, 8}, {8000, 8}};
    // One chain goes through the whole table, so each rate is set on a chain still laid out for
    // the one before, with the factor both falling and rising on the way.
    TestCabinets cabinets;
    Chain chain(cabinets, 44100.0f);
    chain.setBlockSize(64);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(Chain::Oversampling::factorForSampleRate(c.rate), c.factor);
        chain.setSampleRate(c.rate);
        EXPECT_EQ(chain.getOversamplingFactor(), c.factor);
        // The oversampled stage works on scaled figures, the equalizer and the cabinets on the
        // host's. At 96 kHz the stage runs at 192 kHz with blocks of 128 samples for the host's
        // 64.
        EXPECT_FLOAT_EQ(chain.getOversampledStage(0).getSampleRate(), c.rate * static_cast<float>(c.factor));
        EXPECT_EQ(chain.getOversampledStage(1).getBlockSize(), 64 * c.factor);
        EXPECT_FLOAT_EQ(chain.getEqualizer(1).getSampleRate(), c.rate);
        EXPECT_FLOAT_EQ(chain.getCabinetStage(0).getSampleRate(), c.rate);
    }
}

TEST(MainChain, MonoRoutingUsesOnlyTheLeftPath)
{
    ChainFixture f;
    auto* pre = f.adopt(makeModule(false));
    auto* amp = f.adopt(makeModule(true));
    auto* effect = f.adopt(makeEffect());
    f.chain.setProcessor(0, pre);
    f.chain.setProcessor(8, amp);
    f.chain.setProcessor(10, effect);
    f.run(0, 3);
    // Three host blocks give exactly three calls in the graphs that run at the host rate. For the
    // amplifier in the oversampled stage the test asks only that it was called, not how the stage
    // divides its blocks.
    EXPECT_EQ(pre->affine(0).monoCalls, 3);
    EXPECT_GT(amp->affine(0).monoCalls, 0);
    EXPECT_EQ(effect->affine(0).monoCalls, 3);
    // The three kinds of call are added up, so a right-hand processor run in the wrong way is
    // noticed as well as one run in the expected way.
    for (Affine* idle : {&pre->affine(1), &amp->affine(1), &effect->affine(1)})
        EXPECT_EQ(idle->monoCalls + idle->stereoCalls + idle->monoToStereoCalls, 0);
    // The effects get the dry input as side-chain input.
    EXPECT_GT(effect->affine(0).sidechainCalls, 0);
}

// Runs the five combinations of routing and cabinet mode on a fresh chain each, and then compares
// the levels across them. Mono has no pan variant of its own, so it appears once.
TEST(MainChain, EveryPathVariantRunsItsStagesAndPanModeKeepsTheLevel)
{
    struct Case
    {
        int routing;
        bool pan;
    };
    // Indexed like the cases: 1 and 2 are mono to stereo in blend and pan mode, 3 and 4 are stereo
    // in blend and pan mode. Reordering the table would change which levels the closing checks
    // compare.
    std::vector<double> left[5], right[5];
    Case const cases[] = {{0, false}, {2, false}, {2, true}, {3, false}, {3, true}};
    for (int c = 0; c < 5; ++c)
    {
        SCOPED_TRACE(c);
        ChainFixture f;
        f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, cases[c].pan ? 1.0f : 0.0f);
        EXPECT_EQ(f.chain.isPanMode(), cases[c].pan);
        auto* amp = f.adopt(makeModule(true));
        auto* effect = f.adopt(makeEffect());
        f.chain.setProcessor(8, amp);
        f.chain.setProcessor(10, effect);
        // Of the 20 blocks only the last stays in the buffers, by which time the start of the
        // signal, including the delay of the stages, lies well behind.
        f.run(cases[c].routing, 20);
        left[c] = f.outL;
        right[c] = f.outR;
        for (double v : f.outL)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(ChainFixture::rms(f.outL), 0.001);
        // The mono path writes no right output and does use the effect's processor 0, so the
        // checks below would not hold for it.
        if (cases[c].routing == 0)
            continue;
        EXPECT_GT(ChainFixture::rms(f.outR), 0.001);
        // The call counted depends on the routing, mono to stereo or stereo, and the sum accepts
        // either. Processor 0 must stay idle, as it belongs to the mono graph.
        EXPECT_GT(effect->affine(1).monoToStereoCalls + effect->affine(1).stereoCalls, 0);
        EXPECT_EQ(effect->affine(0).monoCalls, 0);
        // Only stereo input needs the amplifier's right side. From a mono input the left one runs
        // alone and the signal becomes stereo after it.
        bool const rightPath = cases[c].routing == 3;
        EXPECT_EQ(amp->affine(1).monoCalls > 0, rightPath);
    }
    // With the same signal on both inputs, the stereo and the mono-to-stereo pan paths agree.
    // (The cabinet stage runs in single precision and builds its kernels on another thread.)
    double const level = ChainFixture::rms(left[2]);
    // The tolerance is a thousandth of the level itself, so the check is equally strict whatever
    // level the chain gives.
    EXPECT_NEAR(ChainFixture::rms(left[4]), level, level * 1e-3);
    EXPECT_NEAR(ChainFixture::rms(right[4]), ChainFixture::rms(right[2]), level * 1e-3);
    // In blend mode each side carries the cabinets at unity too.
    EXPECT_NEAR(ChainFixture::rms(left[1]), level, level * 1e-3);
    EXPECT_NEAR(ChainFixture::rms(left[3]), level, level * 1e-3);
}

// Pan mode changes how the two cabinets are fed to the sides, which means nothing to a mono
// output: there, a chain in pan mode must sound like one in blend mode.
TEST(MainChain, ProcessingModeParameterSwitchesTheVariantButNotMonoRouting)
{
    ChainFixture blend;
    ChainFixture pan;
    // The switch is a host parameter between 0 and 1: 0.75 reads as pan mode, and 0.25 further
    // down as blend mode.
    pan.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, 0.75f);
    blend.run(0, 5);
    pan.run(0, 5);
    // The cabinets build their kernels on a background thread: the two chains agree closely, not
    // bit for bit.
    double const level = ChainFixture::rms(blend.outL);
    // Without this, two silent chains would pass: the tolerance would be zero and so would every
    // difference.
    ASSERT_GT(level, 0.001);
    for (int i = 0; i < blockSize; ++i)
        EXPECT_NEAR(blend.outL[i], pan.outL[i], level * 1e-3);
    pan.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, 0.25f);
    EXPECT_FALSE(pan.chain.isPanMode());
}

// In blend mode the gains are 1 - balance and balance, so 0.25 gives 0.75 and 0.25. At either end
// one gain is zero, and the stage runs just the other branch. In pan mode both stay at 0.5 and
// both cabinets run, even with the balance at an end.
TEST(MainChain, BalanceLawBetweenTheTwoCabinets)
{
    struct Case
    {
        float balance;
        bool pan;
        float gain0;
        float gain1;
        bool solo;
        int soloBranch;
    };
    Case const cases[] = {
        {0.0f, false, 1.0f, 0.0f, true, 0},                                         // only cabinet 1 runs
        {1.0f, false, 0.0f, 1.0f, true, 1},                                         // only cabinet 2 runs
        {0.5f, false, 0.5f, 0.5f, false, 0},                                        // both at half gain
        {0.25f, false, 0.75f, 0.25f, false, 0}, {0.0f, true, 0.5f, 0.5f, false, 0}, // pan mode ignores the balance
        {1.0f, true, 0.5f, 0.5f, false, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.balance << (c.pan ? " pan" : " blend"));
        ChainFixture f;
        // The balance is set before the mode. For the pan cases at 0 and 1 the stage is thus
        // already solo when pan mode arrives, and the switch must bring the second cabinet back.
        f.chain.setParameterValue(Chain::Parameters::CabsBalance, c.balance);
        f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, c.pan ? 1.0f : 0.0f);
        for (int side = 0; side < 2; ++side)
        {
            auto& stage = f.chain.getCabinetStage(side);
            EXPECT_FLOAT_EQ(stage.getGain(0), c.gain0);
            EXPECT_FLOAT_EQ(stage.getGain(1), c.gain1);
            EXPECT_EQ(stage.isSolo(), c.solo);
            // The branch means something only in solo; in the other cases the table's 0 is a
            // filler.
            if (c.solo)
                EXPECT_EQ(stage.getSoloBranch(), c.soloBranch);
        }
    }
}

// In pan mode the amplifier's left side drives cabinet 1 and its right side cabinet 2, so each
// gets that cabinet's load. In blend mode both sides feed a mix of the two, and a fixed default
// load stands for it.
TEST(MainChain, AmplifierReceivesTheDefaultLoadInBlendModeAndEachCabinetsLoadInPanMode)
{
    ChainFixture f;
    auto* amp = f.adopt(makeAmplifier());
    f.chain.setProcessor(8, amp);
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 0).load, Chain::defaultSpeakerLoad()));
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 1).load, Chain::defaultSpeakerLoad()));

    EXPECT_TRUE(f.chain.setMetadataValue(Chain::Metadata::Cab1Model, Variant("Alpha")).wasOk());
    EXPECT_TRUE(sameLoad(f.chain.getCabinetSpeakerLoad(0), TestCabinets::alphaLoad()));
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 0).load, Chain::defaultSpeakerLoad())); // still blend

    f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, 1.0f);
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 0).load, TestCabinets::alphaLoad()));
    // Cabinet 2 has no model in this test, so its side gets the transparent cabinet's load and not
    // the default one.
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 1).load, SarvikCabinetSource::transparentLoad()));

    f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, 0.0f);
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 0).load, Chain::defaultSpeakerLoad()));
    EXPECT_TRUE(sameLoad(amplifierSide(*amp, 1).load, Chain::defaultSpeakerLoad()));

    // A new amplifier gets the current load at once.
    f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, 1.0f);
    auto* other = f.adopt(makeAmplifier());
    f.chain.setProcessor(8, other);
    EXPECT_TRUE(sameLoad(amplifierSide(*other, 0).load, TestCabinets::alphaLoad()));
}

// A program reload sends every chain value again: a load the amplifier has already is not given
// to it again (each new load makes it redesign its power stage's filters in its next block).
TEST(MainChain, TheAmplifierIsGivenOnlySpeakerLoadsItDoesNotHaveYet)
{
    ChainFixture f;
    auto* amp = f.adopt(makeAmplifier());
    f.chain.setProcessor(8, amp);
    // Placing the amplifier gives each side its load once; the steps below count from there.
    ASSERT_EQ(amplifierSide(*amp, 0).loads.load(), 1);
    ASSERT_EQ(amplifierSide(*amp, 1).loads.load(), 1);

    struct Step
    {
        char const* what;
        std::function<void()> change;
        int newLoads[2]; // loads given to each side by the change
    };
    // Each helper returns a function to be called later, so the value is captured by copy while
    // the fixture, which outlives the steps, is captured by reference.
    auto mode = [&](float v) {
        return [&f, v] { f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, v); };
    };
    auto balance = [&](float v) { return [&f, v] { f.chain.setParameterValue(Chain::Parameters::CabsBalance, v); }; };
    auto model = [&](char const* m) {
        return [&f, m] { (void)f.chain.setMetadataValue(Chain::Metadata::Cab1Model, Variant(m)); };
    };
    // The steps build on one another and must stay in this order. Alpha, chosen in blend mode,
    // reaches the amplifier only with the change to pan mode, when side 0 goes from the default to
    // Alpha's load and side 1 from the default to the transparent one.
    std::vector<Step> const steps = {
        {"the same blend mode again", mode(0.0f), {0, 0}},
        {"a balance move in blend mode", balance(0.3f), {0, 0}},
        {"a cabinet chosen in blend mode", model("Alpha"), {0, 0}},
        {"pan mode", mode(1.0f), {1, 1}},
        {"pan mode again", mode(1.0f), {0, 0}},
        {"the balance in pan mode", balance(0.7f), {0, 0}},
        {"the same cabinet again in pan mode", model("Alpha"), {0, 0}},
        {"no cabinet in pan mode: cabinet 1's side changes", model(""), {1, 0}},
        {"back to blend mode", mode(0.0f), {1, 1}},
        {"a placed amplifier is always given the load", [&] { f.chain.setProcessor(8, amp); }, {1, 1}},
        {"as is one placed again after its removal",
         [&] {
             f.chain.removeProcessor(8);
             f.chain.setProcessor(8, amp);
         },
         {1, 1}},
    };
    for (Step const& step : steps)
    {
        // The counters keep running over the whole test, so a step is judged by the difference it
        // makes.
        int const before[2] = {amplifierSide(*amp, 0).loads.load(), amplifierSide(*amp, 1).loads.load()};
        step.change();
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(amplifierSide(*amp, side).loads.load() - before[side], step.newLoads[side])
                << step.what << ", side " << side;
        // Counting alone would let a skipped but needed load pass unnoticed, so side 0 must also
        // hold the load that fits the current mode.
        Tavrel::SpeakerReactiveLoad const expected =
            f.chain.isPanMode() ? f.chain.getCabinetSpeakerLoad(0) : Chain::defaultSpeakerLoad();
        EXPECT_TRUE(sameLoad(amplifierSide(*amp, 0).load, expected)) << step.what;
    }
}

// A model the chain cannot use is no error to the caller: the call reports success and the cabinet
// turns transparent. The first three values are turned down before a load is requested, while
// "Broken" is requested once and fails to load.
TEST(MainChain, CabinetModelsThatAreNullUnknownOrBrokenGiveTheTransparentCabinet)
{
    struct Case
    {
        char const* label;
        Variant value;
        // Whether the source knows the model, in which case exactly one load request is expected.
        bool catalogued;
    };
    Case const cases[] = {
        {"null", Variant(), false},
        {"number", Variant(3), false},
        {"unknown", Variant("Gamma"), false},
        {"broken", Variant("Broken"), true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.label);
        ChainFixture f;
        // Starting from a cabinet that works makes the change visible: with no model chosen, the
        // load would be the transparent one before the value under test is set.
        f.chain.setMetadataValue(Chain::Metadata::Cab2Model, Variant("Alpha"));
        ASSERT_TRUE(sameLoad(f.chain.getCabinetSpeakerLoad(1), TestCabinets::alphaLoad()));
        // Taken after Alpha has been loaded, so that its own request is not counted.
        int const requests = f.cabinets.loadRequests;
        EXPECT_TRUE(f.chain.setMetadataValue(Chain::Metadata::Cab2Model, c.value).wasOk());
        EXPECT_TRUE(sameLoad(f.chain.getCabinetSpeakerLoad(1), SarvikCabinetSource::transparentLoad()));
        EXPECT_EQ(f.cabinets.loadRequests - requests, c.catalogued ? 1 : 0);
        f.run(3, 2);
        for (double v : f.outR)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(MainChain, MetadataDefaultsAndCabinetTypeSwitching)
{
    ChainFixture f;
    EXPECT_TRUE(f.chain.getMetadataValue(Chain::Metadata::Cab1Model).isNull());
    EXPECT_TRUE(f.chain.getMetadataValue(Chain::Metadata::Cab2IRPath).isNull());
    // Both cabinets use the same two type values, "Cab1TypeInternal" and "Cab1TypeExternal", so
    // cabinet 2's default names cabinet 1 as well.
    EXPECT_TRUE(f.chain.getMetadataValue(Chain::Metadata::Cab2Type).stringValue().equals("Cab1TypeInternal"));
    EXPECT_TRUE(f.chain.getParameterName(45).equals("Cabs Processing Mode"));
    // Parameter 7 has no name of its own in the chain and gets one made from its index.
    EXPECT_TRUE(f.chain.getParameterName(7).equals("Parameter 7"));
    EXPECT_EQ(f.chain.getParameterDefaultValue(45), 0.0f);
    EXPECT_EQ(f.chain.getParameterDefaultValue(44), 0.5f);
    // Resonance has no host parameter: it keeps the chain's default.
    EXPECT_FLOAT_EQ(f.chain.getPositionalCabinet(0, 0).getParameterValue(5), 0.5f);
    EXPECT_FLOAT_EQ(f.chain.getLoader(1, 1).getParameterValue(2), 0.5f);

    for (int side = 0; side < 2; ++side)
    {
        // A stage's branch is the cabinet's number: branch 0 holds cabinet 1 and branch 1 cabinet
        // 2, on the left and the right side alike. With the internal type, the branch holds the
        // positional processor.
        EXPECT_EQ(f.chain.getCabinetStage(side).getProcessor(0), &f.chain.getPositionalCabinet(0, side));
        EXPECT_EQ(f.chain.getCabinetStage(side).getProcessor(1), &f.chain.getPositionalCabinet(1, side));
    }
    f.chain.setMetadataValue(Chain::Metadata::Cab2Type, Variant("Cab1TypeExternal"));
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ(f.chain.getCabinetStage(side).getProcessor(1), &f.chain.getLoader(1, side));
        // Switching cabinet 2 must leave cabinet 1's branch alone.
        EXPECT_EQ(f.chain.getCabinetStage(side).getProcessor(0), &f.chain.getPositionalCabinet(0, side));
        // A loader placed into the stage takes its rate and block size.
        EXPECT_FLOAT_EQ(f.chain.getLoader(1, side).getSampleRate(), 48000.0f);
        EXPECT_EQ(f.chain.getLoader(1, side).getBlockSize(), blockSize);
    }
    EXPECT_TRUE(f.chain.getLoader(1, 0).getName().equals("Convolver2L"));
    EXPECT_TRUE(f.chain.getLoader(1, 1).getName().equals("Convolver2R"));
    f.run(3, 2);

    // A value naming cabinet 2 is not one of the two values: nothing changes.
    f.chain.setMetadataValue(Chain::Metadata::Cab2Type, Variant("Cab2TypeInternal"));
    // The loader is still in place, so the unknown value was ignored and not taken for the
    // internal type.
    EXPECT_EQ(f.chain.getCabinetStage(0).getProcessor(1), &f.chain.getLoader(1, 0));
    f.chain.setMetadataValue(Chain::Metadata::Cab2Type, Variant("Cab1TypeInternal"));
    EXPECT_EQ(f.chain.getCabinetStage(1).getProcessor(1), &f.chain.getPositionalCabinet(1, 1));
}

// Three files fail at three different points: one is not there, one cannot be read as audio and
// one is audio without a single frame. The chain passes the loader's message on word for word and
// keeps the path it had.
TEST(MainChain, ImpulseResponsePathsAreCheckedByTheLoaderAndRefusedWithItsMessage)
{
    ChainFixture f;
    std::string const dir = testing::TempDir();
    std::string const missing = dir + "chain-missing-ir.wav";
    // A file left over from an earlier run would turn the missing-file case into another one.
    std::remove(missing.c_str());
    std::string const garbage = dir + "chain-garbage-ir.wav";
    std::string const empty = dir + "chain-empty-ir.wav";
    {
        std::FILE* file = std::fopen(garbage.c_str(), "wb");
        std::fputs("this is not audio at all", file);
        std::fclose(file);
    }
    {
        // A PCM WAV header of one 16-bit channel at 44100 Hz with no frames.
        unsigned char const header[44] = {'R',  'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                          ' ',  16,  0,   0,   0,  1, 0,   1,   0,   0x44, 0xAC, 0,   0,   0x88, 0x58,
                                          0x01, 0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
        // The header on its own is well formed, so this file gets past the format check and is
        // refused for having no frames.
        std::FILE* file = std::fopen(empty.c_str(), "wb");
        std::fwrite(header, 1, sizeof header, file);
        std::fclose(file);
    }
    struct Case
    {
        String key;
        std::string path;
        std::string message;
    };
    Case const cases[] = {
        {Chain::Metadata::Cab1IRPath, missing, "File: " + missing + " does not exist"},
        {Chain::Metadata::Cab2IRPath, garbage, "File: " + garbage + " is not a valid audio format"},
        {Chain::Metadata::Cab1IRPath, empty, "File: " + empty + " is empty"},
    };
    // The chain is shared by the cases, and two of them use cabinet 1's key. A refused path that
    // was stored all the same would be found by the null check of its own case.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.path);
        Tavrel::Result const result = f.chain.setMetadataValue(c.key, Variant(c.path.c_str()));
        EXPECT_TRUE(result.failed());
        EXPECT_EQ(result.message.toStdString(), c.message);
        EXPECT_TRUE(f.chain.getMetadataValue(c.key).isNull()) << "the stored path stays as it was";
    }
    // An empty path names no file and is accepted without the checks above; a key the chain does
    // not know is accepted as well.
    EXPECT_TRUE(f.chain.setMetadataValue(Chain::Metadata::Cab1IRPath, Variant("")).wasOk());
    EXPECT_TRUE(f.chain.setMetadataValue("SomethingElse", Variant(1)).wasOk());
    std::remove(garbage.c_str());
    std::remove(empty.c_str());
}

// Cabinet 1 has chain parameters 4 to 23 and 46 to 48, cabinet 2 has 24 to 43 and 49 to 51, and
// the equalizers have 52 to 62. A value set on the chain must arrive on both sides, since either
// may be heard depending on the routing.
TEST(MainChain, ChainParametersFanOutToBothProcessorsOfEachPair)
{
    struct Target
    {
        int chainParameter;
        int positional; // parameter of both positional processors of the cabinet, −1 none
        int loader;     // parameter of both loaders of the cabinet, −1 none
        int equalizer;  // parameter of both graphic EQs, −1 none
    };
    std::vector<Target> targets;
    // Entry i belongs to chain parameter 4 + i for cabinet 1 and 24 + i for cabinet 2. Entry 9,
    // for example, is chain parameter 13 or 33 and drives positional parameter 22 and, in the next
    // table, loader parameter 1.
    int const positional[20] = {1, 2, 3, 4, 5, 24, 6, 19, 21, 22, 23, 8, 12, 16, 9, 13, 17, 10, 14, 18};
    int const loader[20] = {-1, -1, -1, -1, 2, -1, 3, 4, 8, 1, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    for (int cabinet = 0; cabinet < 2; ++cabinet)
        for (int i = 0; i < 20; ++i)
            targets.push_back({4 + 20 * cabinet + i, positional[i], loader[i], -1});
    // The remaining three positional parameters lie four apart: chain parameters 46, 47 and 48
    // drive 7, 11 and 15 of cabinet 1, and 49 to 51 drive the same three of cabinet 2.
    for (int i = 0; i < 3; ++i)
    {
        targets.push_back({46 + i, 7 + 4 * i, -1, -1});
        targets.push_back({49 + i, 7 + 4 * i, -1, -1});
    }
    for (int i = 0; i <= 10; ++i)
        targets.push_back({52 + i, -1, -1, i});

    ChainFixture f;
    float value = 0.1f;
    for (Target const& t : targets)
    {
        SCOPED_TRACE(t.chainParameter);
        // Steps through 0.17, 0.24 and so on, and starts again at 0.13 once above 0.8.
        // Neighbouring parameters thus get different values, and one that was wired to its
        // neighbour's target would show.
        value = value > 0.8f ? 0.13f : value + 0.07f;
        f.chain.setParameterValue(t.chainParameter, value);
        // True counts as index 1, cabinet 2: chain parameter 30 gives 1 and 47 gives 0. For the
        // equalizer's parameters the result is 0 and goes unused.
        int const cabinet =
            (t.chainParameter >= 24 && t.chainParameter < 44) || (t.chainParameter >= 49 && t.chainParameter < 52);
        for (int side = 0; side < 2; ++side)
        {
            if (t.positional >= 0)
                EXPECT_FLOAT_EQ(f.chain.getPositionalCabinet(cabinet, side).getParameterValue(t.positional), value);
            if (t.loader >= 0)
                EXPECT_FLOAT_EQ(f.chain.getLoader(cabinet, side).getParameterValue(t.loader), value);
            if (t.equalizer >= 0)
                EXPECT_FLOAT_EQ(f.chain.getEqualizer(side).getParameterValue(t.equalizer), value);
        }
    }
    // The level drives the positional level (−36 to 0 dB) and the loaders' input level (−18 to
    // +18 dB) together, whatever the cabinet type.
    f.chain.setMetadataValue(Chain::Metadata::Cab1Type, Variant("Cab1TypeExternal"));
    // A quarter of the way up is -36 + 0.25 * 36 = -27 dB for the positional level and -18 + 0.25
    // * 36 = -9 dB for the loader's.
    f.chain.setParameterValue(13, 0.25f);
    EXPECT_FLOAT_EQ(f.chain.getPositionalCabinet(0, 1).getParameterValueInRange(22), -27.0f);
    EXPECT_FLOAT_EQ(f.chain.getLoader(0, 1).getParameterValueInRange(1), -9.0f);
}

TEST(MainChain, ThePositionalCabinetsFadesStartOneABlockApartWhileBlocksAreShort)
{
    // Both cabinets' microphones move in one block (as a program change moves them); the block in
    // which each positional processor's fade first runs (its idle core heard), by cabinet and side.
    // Blocks up to 0.75 ms start the four fades in the four blocks after the move, the left sides
    // first (the routings with one cabinet path run only those); longer ones in the block of the
    // move.
    struct Case
    {
        float rate;
        int block;
        bool staggered;
    };
    // What decides is the block's length in time, not in samples: 128 samples are 0.67 ms at 192
    // kHz and are staggered, but 1.33 ms at 96 kHz and are not. 32 samples at 44.1 kHz, 0.73 ms,
    // come closest to the limit.
    Case const cases[] = {
        {192000.0f, 32, true}, {192000.0f, 128, true}, {48000.0f, 32, true},   {44100.0f, 32, true},
        {96000.0f, 64, true},  {48000.0f, 64, false},  {96000.0f, 128, false}, {44100.0f, 256, false},
    };
    for (Case const& c : cases)
    {
        ChainFixture f(c.rate);
        // Must come before the first block, because the fixture has set 128 samples and one case
        // sends 256.
        f.chain.setBlockSize(c.block);
        auto process = [&](int blocks) { f.runStereo(c.block, blocks); };
        // Past any fade of the chain's set-up.
        process(static_cast<int>(0.25 * static_cast<double>(c.rate)) / c.block + 1);
        // The index packs cabinet and side: i / 2 is the cabinet and i % 2 the side, so 1 is
        // cabinet 1's right side and 2 is cabinet 2's left. A fade still running here would be
        // mistaken for the one under test.
        for (int i = 0; i < 4; ++i)
            ASSERT_FALSE(f.chain.getPositionalCabinet(i / 2, i % 2).getCrossfader().isCrossfading());
        // Both values change between two blocks, so the next block, number 0 below, is the block
        // of the move.
        f.chain.setParameterValue(Chain::Parameters::Cab1First, 0.8f);
        f.chain.setParameterValue(Chain::Parameters::Cab2First, 0.3f);
        int firstFaded[4] = {-1, -1, -1, -1};
        for (int b = 0; b < 8; ++b)
        {
            process(1);
            for (int i = 0; i < 4; ++i)
            {
                auto const& fader = f.chain.getPositionalCabinet(i / 2, i % 2).getCrossfader();
                // Keeps the first block after which the fade has moved. A fade that does not start
                // within the eight blocks leaves -1, which matches no expected value.
                if (firstFaded[i] < 0 && fader.getFadePosition() > 0)
                    firstFaded[i] = b;
            }
        }
        // Staggered, cabinet 1 left starts in block 1, cabinet 2 left in 2, cabinet 1 right in 3
        // and cabinet 2 right in 4. Block 0, the one of the move itself, has no fade start.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.staggered ? 1 + i / 2 + 2 * (i % 2) : 0, firstFaded[i])
                << c.rate << " Hz, " << c.block << " samples, cabinet " << i / 2 << ", side " << i % 2;
    }
}

TEST(MainChain, TheCrossfadingEffectsFadesStartOneABlockAfterTheCabinetsWhileBlocksAreShort)
{
    // A chorus and a dual delay among the effects (a plain effect between them) change their
    // crossfaded values in one block, as a program change does; the block in which each one's fade
    // starts. Blocks up to 0.75 ms start them one a block after the cabinets' four, in slot order
    // (also once a move has changed the order); longer ones in the block of the change.
    using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
    struct Case
    {
        float rate;
        int block;
        bool staggered;
    };
    Case const cases[] = {
        {192000.0f, 32, true}, {48000.0f, 32, true},    {96000.0f, 64, true},
        {48000.0f, 64, false}, {192000.0f, 256, false},
    };
    for (Case const& c : cases)
    {
        ChainFixture f(c.rate);
        f.chain.setBlockSize(c.block);
        // These two are destroyed before the fixture, as they are declared after it, so unlike
        // adopted modules they have to be taken out of the chain at the end of the round of the
        // table.
        std::unique_ptr<SarvikModule::Instance> chorus(Sarvik::ModelFactory::multiChorusBuilder("Chorus"));
        std::unique_ptr<SarvikModule::Instance> delay(Sarvik::ModelFactory::dualDelayBuilder("Dual Delay"));
        auto* plain = f.adopt(makeEffect());
        f.chain.setProcessor(Sarvik::Slot::Effect1 + 1, chorus.get());
        f.chain.setProcessor(Sarvik::Slot::Effect1 + 2, plain);
        f.chain.setProcessor(Sarvik::Slot::Effect1 + 4, delay.get());
        auto process = [&](int blocks) { f.runStereo(c.block, blocks); };
        // The crossfader is a base of these two effects' processors but not of the plain one's, so
        // this helper must not be used on the plain effect: the cast would give null.
        auto fader = [](SarvikModule::Instance& instance, int side) -> Crossfader& {
            return *dynamic_cast<Crossfader*>(instance.getProcessor(side));
        };
        for (int move = 0; move < 2; ++move)
        {
            // The second round with the dual delay moved ahead of the chorus.
            if (move == 1)
                f.chain.moveProcessor(Sarvik::Slot::Effect1 + 4, Sarvik::Slot::Effect1);
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.block << " samples, round " << move);
            // Past any fade of the chain's set-up or of the round before.
            process(static_cast<int>(0.5 * static_cast<double>(c.rate)) / c.block + 1);
            ASSERT_FALSE(fader(*chorus, 1).isCrossfading());
            ASSERT_FALSE(fader(*delay, 1).isCrossfading());
            // In the first round the chorus comes first and the delay one block later; after the
            // move they trade places. The plain effect between them has no crossfade and takes up
            // no offset.
            int const chorusOffset = c.staggered ? Chain::firstEffectFadeOffset + move : 0;
            int const delayOffset = c.staggered ? Chain::firstEffectFadeOffset + 1 - move : 0;
            // Both sides carry the same offset, although the stereo blocks of this test run only
            // side 1.
            for (int side = 0; side < 2; ++side)
            {
                EXPECT_EQ(fader(*chorus, side).getFadeStartOffset(), chorusOffset);
                EXPECT_EQ(fader(*delay, side).getFadeStartOffset(), delayOffset);
            }
            // The values differ between the rounds, so the second one is a real change as well and
            // starts a new fade.
            for (int side = 0; side < 2; ++side)
            {
                chorus->getProcessor(side)->setParameterValue(Tavrel::MultiChorus::Parameters::Depth,
                                                              move == 0 ? 0.9f : 0.2f);
                delay->getProcessor(side)->setParameterValue(Tavrel::DualDelay::Parameters::DelayTimeA,
                                                             move == 0 ? 0.3f : 0.6f);
            }
            int chorusStart = -1;
            int delayStart = -1;
            for (int b = 0; b < 16; ++b)
            {
                process(1);
                // A fade held back by its offset is not counted as started; without the second
                // condition the waiting blocks would be taken for the start.
                auto started = [](Crossfader const& x) { return x.isCrossfading() && !x.isWaitingToStartFade(); };
                if (chorusStart < 0 && started(fader(*chorus, 1)))
                    chorusStart = b;
                if (delayStart < 0 && started(fader(*delay, 1)))
                    delayStart = b;
            }
            EXPECT_EQ(chorusStart, chorusOffset);
            EXPECT_EQ(delayStart, delayOffset);
        }
        // The chain lets go of the modules before they are deleted.
        ASSERT_EQ(f.chain.getInstance(Sarvik::Slot::Effect1), delay.get());
        ASSERT_EQ(f.chain.getInstance(Sarvik::Slot::Effect1 + 1), chorus.get());
        f.chain.removeProcessor(Sarvik::Slot::Effect1);
        f.chain.removeProcessor(Sarvik::Slot::Effect1 + 1);
    }
}

// Memory may be allocated while modules are placed and parameters set, but not while a block runs,
// since the audio thread must not wait for the allocator.
TEST(MainChain, ProcessingAllocatesNothingInAnyRouting)
{
    ChainFixture f;
    auto* stomp = f.adopt(makeModule(true));
    auto* amp = f.adopt(makeAmplifier());
    auto* effect = f.adopt(makeEffect());
    f.chain.setProcessor(1, stomp);
    f.chain.setProcessor(8, amp);
    f.chain.setProcessor(11, effect);
    for (float mode : {0.0f, 1.0f})
    {
        f.chain.setParameterValue(Chain::Parameters::CabsProcessingMode, mode);
        for (int routing : {0, 2, 3})
        {
            f.run(routing); // warm-up
            // Section switches are applied by the next block, inside the counted scope.
            f.chain.setParameterValue(Chain::Parameters::StompsStatus, routing == 2 ? 0.0f : 1.0f);
            // Effects and cabinets are off in the blend round and on in the pan round, so the
            // processing is counted in both states, with the stomp boxes off in the mono-to-stereo
            // routing.
            f.chain.setParameterValue(Chain::Parameters::EffectsStatus, mode);
            f.chain.setParameterValue(Chain::Parameters::CabinetStatus, mode);
            TestAllocations::Scope scope;
            // The first of the four blocks applies the switches, and the others run with them in
            // place.
            f.run(routing, 4);
            EXPECT_EQ(TestAllocations::count, 0) << "routing " << routing << " mode " << mode;
        }
    }
    // Side-chain input is copied, in either sample type.
    std::vector<float> dry(blockSize, 0.5f);
    // The samples and the buffer's description are set up ahead of the scope, so that only the
    // chain's own copying is counted.
    Tavrel::AudioProcessor::SidechainBuffer buffer;
    buffer.data = dry.data();
    buffer.numSamples = blockSize;
    buffer.sampleRate = 48000.0f;
    TestAllocations::Scope scope;
    f.chain.setSidechainInput(0, buffer);
    EXPECT_EQ(TestAllocations::count, 0);
}

// Clearing everything in one call and clearing it part by part, which spreads the work over
// several calls, must have the same effect: each processor is reset once, even if it sits in two
// graphs.
TEST(MainChain, MemoryResetClearsEachProcessorOnceWholeOrPartByPart)
{
    for (bool byParts : {false, true})
    {
        SCOPED_TRACE(byParts ? "part by part" : "whole");
        ChainFixture f;
        // The linear module goes to the pre-stage and the non-linear one to the oversampled stage;
        // with the effects, the reset has to reach several graphs at both rates.
        auto* stomp = f.adopt(makeModule(false));
        auto* drive = f.adopt(makeModule(true));
        auto* effectA = f.adopt(makeEffect());
        auto* effectB = f.adopt(makeEffect());
        f.chain.setProcessor(0, stomp);
        f.chain.setProcessor(2, drive);
        f.chain.setProcessor(10, effectA);
        f.chain.setProcessor(17, effectB);
        f.run(2);
        TestInstance* const all[] = {stomp, drive, effectA, effectB};
        // Processors may have been reset already when they were placed, so the counts are compared
        // with what they were just before.
        int before[4][2];
        for (int m = 0; m < 4; ++m)
            for (int side = 0; side < 2; ++side)
                before[m][side] = all[m]->affine(side).resets;

        int parts = 0;
        if (byParts)
        {
            // The index runs up from 0 until the chain reports that there is no such part, which
            // leaves the number of parts in the counter.
            while (f.chain.resetMemoryPart(parts))
                ++parts;
            // The effect slots' stereo sides sit in two graphs each and count once.
            EXPECT_EQ(parts, 7 + 4);
        }
        else
            f.chain.resetMemory();

        // A difference of 0 is a processor the reset missed, and 2 is one reached through both
        // graphs that hold it.
        for (int m = 0; m < 4; ++m)
            for (int side = 0; side < 2; ++side)
                EXPECT_EQ(all[m]->affine(side).resets - before[m][side], 1) << "module " << m << " side " << side;
        // The chain must still process after the reset, whichever way it was done.
        f.run(2);
    }
}
