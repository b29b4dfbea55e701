// Under test: Ombrel4.
// The positional cabinet with microphone moves set on another thread while the audio thread
// processes and the rebuild thread builds the responses: each fade's outgoing core is cleared over
// the blocks after it, reading which convolvers the rebuild thread has published, and is never
// heard before that clearing is complete.

#include "models/cabinet/Ombrel4.h"
#include "models/tests/cabinet/CabinetGridTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using Table = Ombrel4ParameterTable;
using CabinetTest::makeNoiseGrid;

constexpr float rate = 48000.0f;
constexpr int block = 64;

TEST(PositionalCabinet, MovesFromAnotherThreadClearTheOutgoingCoreBeforeItIsHeardAgain)
{
    auto grid = makeNoiseGrid(3, 4, 2, 2, 256, rate);
    Ombrel4 cabinet(&grid->grid, rate);
    cabinet.setBlockSize(block); // starts the rebuild thread
    cabinet.setParameterValue(Table::LateReflections, 0.5f);
    auto& crossfader = cabinet.getCrossfader();

    // Moves at irregular distances in blocks: some wait for the fade under way, some come right
    // after a fade has ended, some long after.
    int const moveAt[] = {5, 40, 157, 160, 330, 470, 475, 640, 700, 1100, 1260, 1262, 1500};
    constexpr int blocks = 1800;
    std::atomic<int> processed{0};
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        int next = 0;
        while (!stop.load() && next < static_cast<int>(sizeof(moveAt) / sizeof(moveAt[0])))
        {
            if (processed.load() < moveAt[next])
            {
                std::this_thread::yield();
                continue;
            }
            float const v = static_cast<float>((next * 37) % 100) / 100.0f;
            cabinet.setParameterValue(Table::X, v);
            cabinet.setParameterValue(Table::W, 1.0f - v);
            ++next;
        }
    });

    std::vector<float> in(block), left(block), right(block);
    int spreadResets = 0;
    bool wasResetting = false;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < block; ++i)
            in[static_cast<std::size_t>(i)] = 0.4f * std::sin(0.031f * static_cast<float>(b * block + i));
        cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
        processed.store(b + 1);
        // A fade under way hears the standby core: its clearing is complete by then.
        ASSERT_FALSE(crossfader.isCrossfading() && crossfader.isResettingStandby()) << "block " << b;
        bool const resetting = crossfader.isResettingStandby();
        spreadResets += resetting && !wasResetting ? 1 : 0;
        wasResetting = resetting;
        for (int i = 0; i < block; ++i)
        {
            ASSERT_TRUE(std::isfinite(left[static_cast<std::size_t>(i)])) << "block " << b;
            ASSERT_LT(std::fabs(left[static_cast<std::size_t>(i)]), 64.0f) << "block " << b;
            ASSERT_LT(std::fabs(right[static_cast<std::size_t>(i)]), 64.0f) << "block " << b;
        }
    }
    stop = true;
    mover.join();
    EXPECT_GE(spreadResets, 3); // fades ended, and their outgoing cores were cleared in steps
}

} // namespace
