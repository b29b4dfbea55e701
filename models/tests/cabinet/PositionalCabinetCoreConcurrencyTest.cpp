// Under test: Ombrel4Core.
// One core of the positional cabinet with its parameters set on another thread while the audio
// thread processes.

#include "models/tests/cabinet/PositionalCabinetCoreTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Tavrel;
using Core = Ombrel4Core;
using Table = Ombrel4ParameterTable;
using CabinetTest::burst;
using CabinetTest::makeCore;
using CabinetTest::makeNoiseGrid;
using CabinetTest::makeUniformGrid;

constexpr float rate = CabinetTest::coreRate;
constexpr int block = CabinetTest::coreBlock;

// The moment at which a parameter change meets a block is left to chance, so no sample value can
// be predicted. The test asks only that the output stays finite while settings change in the
// middle of processing.
TEST(PositionalCabinetCore, ParameterThreadWhileTheAudioThreadProcessesStress)
{
    auto grid = makeNoiseGrid(2, 2, 2, 2, 512, 44100.0f);
    auto core = makeCore(grid->grid);
    std::atomic<bool> stop{false};
    std::thread parameters([&] {
        // Everything but X, Y, Z and W, which the crossfader applies on the audio thread.
        for (int i = 0; !stop.load(); ++i)
        {
            // Sweeps 0, 0.01 up to 0.99 and starts again. Each sweep takes the switches to both of
            // their states, and LateReflections comes back to 0, where its stage is not run, so
            // stages come and go during the blocks.
            float const v = static_cast<float>(i % 100) / 100.0f;
            core->setParameterValue(Table::Peak1Gain, v);
            core->setParameterValue(Table::Peak2Frequency, 1.0f - v);
            core->setParameterValue(Table::Peak3Status, v);
            core->setParameterValue(Table::Level, v);
            core->setParameterValue(Table::Panning, v);
            core->setParameterValue(Table::Phase, v);
            core->setParameterValue(Table::LateReflections, v);
            core->setParameterValue(Table::Resonance, v);
            core->setParameterValue(Table::Delay, v);
            core->setParameterValue(Table::HighPassFrequency, v);
        }
    });
    std::vector<float> in = burst(block, 0.5f), left(block), right(block);
    for (int b = 0; b < 3000; ++b)
    {
        core->processMonoToStereo(in.data(), left.data(), right.data(), block);
        for (int i = 0; i < block; ++i)
            ASSERT_TRUE(std::isfinite(left[static_cast<std::size_t>(i)])
                        && std::isfinite(right[static_cast<std::size_t>(i)]));
    }
    // The flag has to be set before the join, as the parameter loop has no other end. The thread
    // uses `core` and `stop` by reference, so it must be finished before they are destroyed.
    stop = true;
    parameters.join();
}

} // namespace
