// Under test: Ombrel4.
// Every delay parameter of the cabinet models, swept over its whole range while the model
// processes at the highest session rate: the delay rings were sized when the model was prepared, so
// no change (nor the crossfades it starts) allocates on the processing thread.

#include "models/cabinet/Ombrel4.h"
#include "models/tests/cabinet/CabinetGridTestSupport.h"
#include "models/tests/cabinet/IrTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr float highestRate = 384000.0f;
constexpr int block = 256;

/** 0, 0.05 … 1 and back down to 0: the whole normalised range in both directions. */
std::vector<float> sweepUpAndDown()
{
    std::vector<float> values;
    for (int i = 0; i <= 20; ++i)
        values.push_back(0.05f * static_cast<float>(i));
    for (int i = 19; i >= 0; --i)
        values.push_back(0.05f * static_cast<float>(i));
    return values;
}

} // namespace

TEST(CabinetDelaySweep, ImpulseResponseMixerDelayOverItsRange)
{
    using Mixer = IrTest::Mixer;
    using P = Mixer::Parameters;
    Mixer mixer("Convolver1L", highestRate);
    mixer.setBlockSize(block);
    std::vector<float> in = IrTest::noise(block, 5), left(block), right(block);
    mixer.processMonoToStereo(in.data(), left.data(), right.data(), block);

    long allocations = 0;
    {
        std::vector<float> const values = sweepUpAndDown();
        TestAllocations::Scope scope;
        for (float v : values)
        {
            mixer.setParameterValue(P::Delay, v);
            // Longer than the chains' 10 ms delay fade.
            for (int k = 0; k < 20; ++k)
                mixer.processMonoToStereo(in.data(), left.data(), right.data(), block);
            if (v == 1.0f)
            {
                EXPECT_NEAR(mixer.getSlotProcessor(0).firstChain.getDelayInMillis(), 20.0f, 1e-4f);
            }
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    for (float x : left)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(CabinetDelaySweep, PositionalCabinetDelayAndDistanceOverTheirRanges)
{
    using Table = Tavrel::Ombrel4ParameterTable;
    auto grid = CabinetTest::makeNoiseGrid(2, 2, 2, 2, 256, 44100.0f);
    Tavrel::Ombrel4 cabinet(&grid->grid, highestRate);
    cabinet.setBlockSize(block);
    std::vector<float> in(block, 0.05f), left(block), right(block);
    cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);

    long allocations = 0;
    {
        std::vector<float> const values = sweepUpAndDown();
        TestAllocations::Scope scope;
        // The user delay reaches both cores at once; the microphone distance moves through the
        // cabinet's crossfader (a fade of 200 ms) and changes the time of flight.
        for (float v : values)
        {
            cabinet.setParameterValue(Table::Delay, v);
            for (int k = 0; k < 20; ++k)
                cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
        }
        for (float z : {0.0f, 1.0f, 0.5f})
        {
            cabinet.setParameterValue(Table::Delay, 1.0f);
            cabinet.setParameterValue(Table::Z, z);
            for (int k = 0; k < 320; ++k)
                cabinet.processMonoToStereo(in.data(), left.data(), right.data(), block);
        }
        allocations = scope.allocations();
    }
    EXPECT_EQ(allocations, 0);
    for (float x : left)
        ASSERT_TRUE(std::isfinite(x));
}
