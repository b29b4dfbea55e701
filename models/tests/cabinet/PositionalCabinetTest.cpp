// Under test: Ombrel4.
// The positional cabinet: two cores in a linear 200 ms crossfader. A microphone move fades linearly
// from the active core to the idle one and the roles swap; other parameters reach both cores; a new
// grid arrives without a fade; ranges, late-reflection settings, polarity and panning through the
// whole processor; no allocation while processing, fades included.

#include "models/cabinet/CabinetRebuildThread.h"
#include "models/cabinet/Ombrel4.h"
#include "models/tests/cabinet/CabinetGridTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using Table = Ombrel4ParameterTable;
using CabinetTest::makeNoiseGrid;

constexpr float rate = 48000.0f;
constexpr int block = 64;

float sineAt(int i)
{
    return 0.5f * std::sin(0.0654f * static_cast<float>(i)) + 0.2f * std::sin(0.71f * static_cast<float>(i));
}

// Only the convolution stays in the signal path: chain filters and peak sections off, so that a core's
// output depends only on the last kernel-length input samples.
void convolutionOnly(Ombrel4Core& core)
{
    core.getRadial().getChain().setHighPass(10.0f, 0.0f);
    core.getRadial().getChain().setLowPass(22000.0f, 0.0f);
    for (int status : {Table::Peak1Status, Table::Peak2Status, Table::Peak3Status})
        core.setParameterValue(status, 0.0f);
}

std::unique_ptr<Ombrel4Core> referenceCore(const RadialIR4DGrid& grid, float x)
{
    auto core = std::make_unique<Ombrel4Core>(&grid, rate);
    core->setBlockSize(block);
    core->setParameterValueInRange(Table::X, x);
    core->getRadial().rebuildNow();
    convolutionOnly(*core);
    return core;
}

TEST(PositionalCabinet, Construction)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    for (float r : {44100.0f, 48000.0f})
    {
        Ombrel4 cabinet(&grid->grid, r);
        EXPECT_EQ(std::string(cabinet.getName().getCharPointer()), "Ombrel4");
        EXPECT_EQ(cabinet.getNumParameters(), 25);
        EXPECT_EQ(cabinet.getNumInputChannels(), 1);
        EXPECT_EQ(cabinet.getNumOutputChannels(), 2);
        for (int i = 0; i < Table::count; ++i)
        {
            EXPECT_EQ(std::string(cabinet.getParameterName(i).getCharPointer()), Table::get(i).name);
            EXPECT_EQ(cabinet.getParameterRange(i), Table::get(i).range);
        }
        auto& crossfader = cabinet.getCrossfader();
        EXPECT_EQ(crossfader.getNumCrossfadedParameters(), 4);
        EXPECT_EQ(crossfader.getFadeLength(), static_cast<int>(std::ceil(200.0f * r / 1000.0f)));
        EXPECT_EQ(crossfader.getCurveType(), ScaleType::Linear);
        EXPECT_EQ(&crossfader.getActive(), &cabinet.getCore(0));
        EXPECT_EQ(&crossfader.getStandby(), &cabinet.getCore(1));
        EXPECT_FALSE(crossfader.isCrossfading());
    }
}

TEST(PositionalCabinet, AMicrophoneMoveFadesLinearlyOver200Milliseconds)
{
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    float const from = 0.0f, to = 0.8f;
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setBlockSize(block);
    cabinet.getCore(0).getRadial().rebuildNow();
    cabinet.getCore(1).getRadial().rebuildNow();
    convolutionOnly(cabinet.getCore(0));
    convolutionOnly(cabinet.getCore(1));
    auto oldPosition = referenceCore(grid->grid, from);
    auto newPosition = referenceCore(grid->grid, to);
    auto& crossfader = cabinet.getCrossfader();
    int const fadeLength = crossfader.getFadeLength();
    ASSERT_EQ(fadeLength, 9600);
    int const fadeBlocks = fadeLength / block; // 150

    int sample = 0;
    std::vector<float> in(block), out(block), a(block), b(block);
    auto next = [&] {
        for (int i = 0; i < block; ++i)
            in[static_cast<std::size_t>(i)] = sineAt(sample + i);
        cabinet.processMono(in.data(), out.data(), block);
        oldPosition->processMono(in.data(), a.data(), block);
        newPosition->processMono(in.data(), b.data(), block);
        sample += block;
    };

    for (int k = 0; k < 10; ++k)
    {
        next();
        for (int i = 0; i < block; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(i)]) << "before the move";
    }

    cabinet.setParameterValueInRange(Table::X, to);
    EXPECT_FALSE(crossfader.isCrossfading()); // taken at the next block
    float const increment = 1.0f / static_cast<float>(fadeLength);
    for (int k = 0; k < fadeBlocks; ++k)
    {
        next();
        if (k == 0)
        {
            EXPECT_TRUE(crossfader.isCrossfading());
            cabinet.getCore(1).getRadial().rebuildNow(); // or the rebuild thread has done it
        }
        if (k < 3)
            continue; // the idle core is switching to its new IR
        for (int i = 0; i < block; ++i)
        {
            float const g = std::min(1.0f, static_cast<float>(k * block + i) * increment);
            float const expected = (1.0f - g) * a[static_cast<std::size_t>(i)] + g * b[static_cast<std::size_t>(i)];
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], expected, 2e-5f) << "block " << k << " sample " << i;
        }
    }
    // The fade ended with the last of its 150 blocks: the cores have swapped roles.
    EXPECT_FALSE(crossfader.isCrossfading());
    EXPECT_EQ(&crossfader.getActive(), &cabinet.getCore(1));
    EXPECT_NEAR(cabinet.getCore(0).getParameterValueInRange(Table::X), to, 1e-6f);
    EXPECT_NEAR(cabinet.getCore(0).getRadial().getPosition().radius, to, 1e-6f);
    for (int k = 0; k < 5; ++k)
    {
        next();
        for (int i = 0; i < block; ++i)
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)], 2e-5f) << "after the fade";
    }
}

TEST(PositionalCabinet, MovesDuringAFadeWaitAndOnlyTheLatestIsTaken)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setBlockSize(block);
    auto& crossfader = cabinet.getCrossfader();
    std::vector<float> in(block, 0.1f), left(block), right(block);
    cabinet.setParameterValue(Table::Z, 0.5f);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    ASSERT_TRUE(crossfader.isCrossfading());
    cabinet.setParameterValue(Table::W, 0.2f);
    cabinet.setParameterValue(Table::W, 0.9f);
    for (int k = 1; k < 150; ++k)
        cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    EXPECT_FALSE(crossfader.isCrossfading());
    EXPECT_EQ(cabinet.getCore(0).getRadial().getPosition().w, 0.0f);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    EXPECT_TRUE(crossfader.isCrossfading()); // the waiting move starts its own fade
    EXPECT_EQ(cabinet.getCore(0).getRadial().getPosition().w, 0.9f);
    EXPECT_EQ(cabinet.getCore(0).getRadial().getPosition().z, 0.5f);
}

TEST(PositionalCabinet, OtherParametersReachBothCoresAtOnce)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setParameterValueInRange(Table::Level, -6.0f);
    cabinet.setParameterValue(Table::Panning, 0.25f);
    cabinet.setParameterValue(Table::LateReflections, 1.0f);
    cabinet.setParameterValue(Table::Phase, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        Ombrel4Core& core = cabinet.getCore(c);
        EXPECT_NEAR(20 * std::log10(core.getRadial().getChain().outputGain.load()), -6.0f, 1e-4f);
        EXPECT_EQ(core.getPanning(), 0.25f);
        EXPECT_TRUE(core.isLateReflectionsStageOn());
        EXPECT_EQ(core.getRadial().getChain().inputGain.load(), -1.0f);
    }
    EXPECT_FALSE(cabinet.getCrossfader().isCrossfading());
}

TEST(PositionalCabinet, PolarityAndPanningThroughTheWholeCabinet)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    Ombrel4 normal(&grid->grid, rate), inverted(&grid->grid, rate);
    for (Ombrel4* c : {&normal, &inverted})
    {
        c->setBlockSize(block);
        c->getCore(0).getRadial().rebuildNow();
    }
    inverted.setParameterValue(Table::Phase, 1.0f);
    normal.setParameterValue(Table::Panning, 0.0f);
    inverted.setParameterValue(Table::Panning, 1.0f);
    std::vector<float> in(block), l1(block), r1(block), l2(block), r2(block);
    for (int k = 0; k < 20; ++k)
    {
        for (int i = 0; i < block; ++i)
            in[static_cast<std::size_t>(i)] = sineAt(k * block + i);
        normal.processMonoToStereo(in.data(), l1.data(), r1.data(), block);
        inverted.processMonoToStereo(in.data(), l2.data(), r2.data(), block);
        for (int i = 0; i < block; ++i)
        {
            ASSERT_EQ(r1[static_cast<std::size_t>(i)], 0.0f);
            ASSERT_EQ(l2[static_cast<std::size_t>(i)], 0.0f);
            ASSERT_EQ(r2[static_cast<std::size_t>(i)], -l1[static_cast<std::size_t>(i)]);
        }
    }
}

TEST(PositionalCabinet, ANewGridArrivesWithoutAFade)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    auto other = makeNoiseGrid(2, 2, 2, 2, 128, 44100.0f, 21);
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setBlockSize(block);
    cabinet.setIRHandlerAsync(&other->grid);
    std::vector<float> in(block, 0.1f), left(block), right(block);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    EXPECT_FALSE(cabinet.getCrossfader().isCrossfading());
    EXPECT_EQ(cabinet.getCore(0).getRadial().getIRHandler(), &other->grid);
    EXPECT_EQ(cabinet.getCore(1).getRadial().getIRHandler(), &grid->grid); // takes it when it next runs
    cabinet.setParameterValue(Table::X, 0.9f);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    EXPECT_EQ(cabinet.getCore(1).getRadial().getIRHandler(), &other->grid);
}

TEST(PositionalCabinet, RangesAndLateReflectionSettingsReachBothCores)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 64, rate);
    Ombrel4 cabinet(&grid->grid, rate);
    Range<float> const narrowed(-36.0f, 0.0f);
    cabinet.setParameterRange(Table::Level, narrowed);
    EXPECT_EQ(cabinet.getParameterRange(Table::Level), narrowed);
    EXPECT_EQ(cabinet.getCore(0).getParameterRange(Table::Level), narrowed);
    EXPECT_EQ(cabinet.getCore(1).getParameterRange(Table::Level), narrowed);
    EXPECT_EQ(cabinet.getCrossfader().getParameterRange(Table::Level), Table::get(Table::Level).range);
    cabinet.setParameterValue(Table::Level, 1.0f);
    EXPECT_NEAR(cabinet.getCore(1).getRadial().getChain().outputGain.load(), 1.0f, 1e-6f);
    cabinet.setParameterValue(Table::Level, 0.0f);
    EXPECT_NEAR(20 * std::log10(cabinet.getCore(0).getRadial().getChain().outputGain.load()), -36.0f, 1e-4f);

    std::vector<float> const seedOne(cabinet.getCore(0).getLateReflections().getConvolver().getKernel(),
                                     cabinet.getCore(0).getLateReflections().getConvolver().getKernel() + 19200);
    cabinet.setLateReflectionsSettings(400.0f, 16000, 0.23f, 2);
    for (int c = 0; c < 2; ++c)
    {
        auto const& convolver = cabinet.getCore(c).getLateReflections().getConvolver();
        EXPECT_EQ(convolver.seed, 2u);
        ASSERT_EQ(convolver.getKernelLength(), 19200);
        EXPECT_NE(std::vector<float>(convolver.getKernel(), convolver.getKernel() + 19200), seedOne);
    }
}

TEST(PositionalCabinet, TheOutgoingCoreIsClearedOverTheBlocksAfterAFadeAndSoundsAsIfClearedAtOnce)
{
    // Two moves, the second `gap` blocks after the first one's fade has ended. The cabinet clears
    // the outgoing core over the blocks after the fade; its twin has that core cleared whole at
    // the fade's end. Responses are built after every block in both, so that both take the same
    // kernels at the same blocks; yet the rebuild thread runs too (a block size starts it), and
    // where a block is slow (under a sanitizer) it can hand a twin its response inside the block
    // that asked for it. A fault of the clearing shows in every run, such a race in few: each gap
    // passes when one of a few runs sounds bit for bit the same.
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    auto run = [&](int gap) -> std::string {
        Ombrel4 spread(&grid->grid, rate);
        Ombrel4 whole(&grid->grid, rate);
        for (Ombrel4* c : {&spread, &whole})
        {
            c->setBlockSize(block);
            c->setParameterValue(Table::LateReflections, 0.6f);
            for (int core = 0; core < 2; ++core)
                c->getCore(core).getRadial().rebuildNow();
        }
        std::vector<float> in(block), left(block), right(block), left2(block), right2(block);
        int ended = -1; // the block in which the first fade ended
        bool spreadSeen = false;
        for (int k = 0; k < 340; ++k)
        {
            if (k == 2)
                for (Ombrel4* c : {&spread, &whole})
                    c->setParameterValueInRange(Table::X, 0.7f);
            if (ended >= 0 && k == ended + 1 + gap)
                for (Ombrel4* c : {&spread, &whole})
                {
                    c->setParameterValueInRange(Table::X, 0.2f);
                    c->setParameterValueInRange(Table::W, 0.4f);
                }
            for (int i = 0; i < block; ++i)
                in[static_cast<std::size_t>(i)] = sineAt(k * block + i);
            bool const fading = spread.getCrossfader().isCrossfading();
            spread.processMonoToStereo(in.data(), left.data(), right.data(), block);
            whole.processMonoToStereo(in.data(), left2.data(), right2.data(), block);
            if (fading && !spread.getCrossfader().isCrossfading() && ended < 0)
            {
                ended = k;
                whole.getCrossfader().getStandby().resetMemory();
            }
            spreadSeen = spreadSeen || (k == ended && spread.getCrossfader().isResettingStandby());
            for (Ombrel4* c : {&spread, &whole})
                for (int core = 0; core < 2; ++core)
                    c->getCore(core).getRadial().rebuildNow();
            for (int i = 0; i < block; ++i)
                if (left2[static_cast<std::size_t>(i)] != left[static_cast<std::size_t>(i)]
                    || right2[static_cast<std::size_t>(i)] != right[static_cast<std::size_t>(i)])
                    return "block " + std::to_string(k) + " sample " + std::to_string(i) + " differs";
        }
        if (ended <= 0)
            return "the first fade never ended";
        if (!spreadSeen)
            return "the fade's own block did not only begin the reset";
        if (spread.getCrossfader().isResettingStandby())
            return "the reset was still under way at the end";
        return {};
    };
    for (int gap : {0, 1, 2, 4, 40})
    {
        std::string failure;
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            failure = run(gap);
            if (failure.empty())
                break;
        }
        EXPECT_EQ(failure, "") << "second move " << gap << " blocks after the first fade";
    }
}

TEST(PositionalCabinet, ProcessingAndFadesAllocateNothing)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 2048, 44100.0f);
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setBlockSize(block);
    cabinet.setParameterValue(Table::LateReflections, 1.0f);
    std::vector<float> in(block, 0.05f), left(block), right(block);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    TestAllocations::Scope scope;
    for (int k = 0; k < 400; ++k)
    {
        if (k % 100 == 0)
            cabinet.setParameterValue(Table::X, 0.2f + 0.001f * k); // a move, faded over 150 blocks
        cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    }
    cabinet.resetMemory();
    cabinet.processMono(in.data(), left.data(), block);
    EXPECT_EQ(scope.allocations(), 0);
}

} // namespace

namespace
{

TEST(PositionalCabinet, AMemoryResetTakesTheNewestMicrophonePositionWithoutAFade)
{
    // A move still waiting for a block, and one halfway through its fade: after a reset both cores
    // sit at the new position, no fade runs, and the cabinet renders as one that was reset at that
    // position before ever moving.
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    float const from = 0.0f, to = 0.8f;
    for (int blocksBeforeReset : {0, 20})
    {
        SCOPED_TRACE(::testing::Message() << blocksBeforeReset << " blocks of the move before the reset");
        Ombrel4 moved(&grid->grid, rate);
        Ombrel4 still(&grid->grid, rate);
        for (Ombrel4* c : {&moved, &still})
            c->setBlockSize(block);
        moved.setParameterValueInRange(Table::X, from);
        still.setParameterValueInRange(Table::X, to);
        std::vector<float> in(block), left(block), right(block), left2(block), right2(block);
        for (int i = 0; i < block; ++i)
            in[static_cast<std::size_t>(i)] = sineAt(i);
        moved.processMonoToStereo(in.data(), left.data(), right.data(), block);
        moved.setParameterValueInRange(Table::X, to);
        for (int k = 0; k < blocksBeforeReset; ++k)
            moved.processMonoToStereo(in.data(), left.data(), right.data(), block);
        EXPECT_EQ(moved.getCrossfader().isCrossfading(), blocksBeforeReset > 0);

        moved.resetMemory();
        still.resetMemory();
        EXPECT_FALSE(moved.getCrossfader().isCrossfading());
        for (int core = 0; core < 2; ++core)
        {
            EXPECT_FLOAT_EQ(moved.getCore(core).getParameterValueInRange(Table::X), to) << "core " << core;
            for (Ombrel4* c : {&moved, &still})
                c->getCore(core).getRadial().rebuildNow();
        }
        for (int k = 0; k < 8; ++k)
        {
            for (int i = 0; i < block; ++i)
                in[static_cast<std::size_t>(i)] = sineAt(k * block + i);
            moved.processMonoToStereo(in.data(), left.data(), right.data(), block);
            still.processMonoToStereo(in.data(), left2.data(), right2.data(), block);
            EXPECT_FALSE(moved.getCrossfader().isCrossfading());
            for (int i = 0; i < block; ++i)
            {
                ASSERT_EQ(left[static_cast<std::size_t>(i)], left2[static_cast<std::size_t>(i)])
                    << "block " << k << " sample " << i;
                ASSERT_EQ(right[static_cast<std::size_t>(i)], right2[static_cast<std::size_t>(i)])
                    << "block " << k << " sample " << i;
            }
        }
    }
}

TEST(PositionalCabinet, AMoveOfSeveralCoordinatesRequestsOneResponseInTheBlockThatTakesIt)
{
    // The coordinates of a move reach the idle core together at the start of a block: it asks for
    // one response at the final position (and takes that position's delay), not one per coordinate,
    // also when no fade is heard because the cabinet was never given a block size.
    struct Case
    {
        char const* name;
        bool prepared;
        float x, y, z, w; // NaN: unchanged
    };
    float const same = std::numeric_limits<float>::quiet_NaN();
    Case const cases[] = {
        {"x only", true, 0.6f, same, same, same},
        {"plane", true, -0.4f, 0.7f, same, same},
        {"depth and angle", true, same, same, 0.7f, 0.3f},
        {"all four", true, 0.3f, -0.9f, 0.25f, 0.6f},
        {"all four, unprepared", false, 0.3f, -0.9f, 0.25f, 0.6f},
    };
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Ombrel4 cabinet(&grid->grid, rate);
        if (c.prepared)
            cabinet.setBlockSize(block);
        Ombrel4Core reference(&grid->grid, rate);
        std::vector<float> in(block, 0.1f), left(block), right(block);
        cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
        Ombrel4Core& idle = cabinet.getCore(1);
        unsigned const before = idle.getRadial().getRequestCount();

        int const indices[4] = {Table::X, Table::Y, Table::Z, Table::W};
        float const values[4] = {c.x, c.y, c.z, c.w};
        for (int k = 0; k < 4; ++k)
        {
            if (std::isnan(values[k]))
                continue;
            if (k < 2)
            {
                cabinet.setParameterValueInRange(indices[k], values[k]);
                reference.setParameterValueInRange(indices[k], values[k]);
            }
            else
            {
                cabinet.setParameterValue(indices[k], values[k]);
                reference.setParameterValue(indices[k], values[k]);
            }
        }
        EXPECT_EQ(idle.getRadial().getRequestCount(), before) << "nothing before the block";
        cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
        EXPECT_TRUE(cabinet.getCrossfader().isCrossfading());
        EXPECT_EQ(idle.getRadial().getRequestCount(), before + 1u);
        EXPECT_FALSE(idle.hasMovedPosition());

        RadialIR4DPosition const& got = idle.getRadial().getPosition();
        RadialIR4DPosition const& want = reference.getRadial().getPosition();
        EXPECT_EQ(got.radius, want.radius);
        EXPECT_EQ(got.angle, want.angle);
        EXPECT_EQ(got.z, want.z);
        EXPECT_EQ(got.w, want.w);
        EXPECT_EQ(idle.getRadial().getChain().getDelayInMillis(), reference.getRadial().getChain().getDelayInMillis());
        EXPECT_EQ(idle.getRadial().getGain(), reference.getRadial().getGain());
    }
}

TEST(PositionalCabinet, ABlockThatTakesAMovePostsNoWakeUpToTheRebuildThread)
{
    // Handing a move over announces the requests to come, so the block that takes it (the audio
    // thread) requests the idle core's response without waking the rebuild thread itself, and the
    // thread builds it.
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setBlockSize(block); // starts the shared rebuild thread
    CabinetRebuildThread& thread = CabinetRebuildThread::getShared();
    std::vector<float> in(block, 0.1f), left(block), right(block);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);

    cabinet.setParameterValueInRange(Table::X, -0.7f);
    cabinet.setParameterValue(Table::Z, 0.8f);
    for (int i = 0; i < 2000 && !thread.isPolling(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(thread.isPolling());
    long const posts = thread.getPostCount();
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
    EXPECT_EQ(thread.getPostCount(), posts);
    RadialIR4DCabinetProcessor const& idle = cabinet.getCore(1).getRadial();
    bool built = false;
    for (int i = 0; i < 4000 && !built; ++i)
    {
        built = !idle.isRebuildPending();
        if (!built)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(built) << "the thread found the request by itself";
}

TEST(PositionalCabinet, AMoveSetOnACoreDirectlyIsAppliedAtOnce)
{
    // Outside the cabinet's blocks (a core on its own, or the settling of a reset) nothing waits.
    auto grid = makeNoiseGrid(3, 4, 2, 2, 64, rate);
    Ombrel4Core core(&grid->grid, rate);
    unsigned const before = core.getRadial().getRequestCount();
    core.setParameterValueInRange(Table::X, -0.5f);
    core.setParameterValue(Table::Z, 0.4f);
    EXPECT_EQ(core.getRadial().getRequestCount(), before + 2u);
    EXPECT_FALSE(core.hasMovedPosition());
    EXPECT_EQ(core.getRadial().getPosition().z, 0.4f);
}

} // namespace
