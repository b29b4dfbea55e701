// Under test: LabDelayV2 and DualDelay.
// Once prepared (rate, block size, tempo), the lab delay and the dual delay allocate nothing:
// blocks in every layout, every parameter across its range (delay times, note values with tempo
// sync, the stereo deviation, reverse mode), tempo changes down to the slowest tempo, engine and
// model switches, switching off and on, and memory resets. (Outside sanitizer builds the counter sees the C allocator too.)

#include "models/effects/DualDelay.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using Tavrel::DualDelay;
using Tavrel::LabDelayV2;

/** A value sweep that visits both ends and points in between, differently per parameter. */
float sweepValue(int k, int index)
{
    return static_cast<float>((k * 7 + index * 3) % 11) / 10.0f;
}

} // namespace

TEST(DelayEffectsAllocation, LabDelayAllocatesNothingOncePrepared)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        auto d = std::make_unique<LabDelayV2>("Lab Delay", 5.0, 2000.0, 44100.0f);
        d->setSampleRate(rate);
        d->setBlockSize(128);
        d->setBpm(90.0f);
        std::vector<double> l(128, 0.1), r(128, -0.1), outL(128), outR(128);

        TestAllocations::Scope scope;
        for (int k = 0; k < 60; ++k)
        {
            for (int i = 0; i < LabDelayV2::Parameters::count; ++i)
                d->setParameterValue(i, sweepValue(k, i));
            // Tempo sync with the longest notes on both channels, and the widest deviation.
            d->setParameterValue(LabDelayV2::Parameters::BpmSync, 1.0f);
            d->setParameterValue(LabDelayV2::Parameters::DelayTempo, 1.0f);
            d->setParameterValue(LabDelayV2::Parameters::DelayTempoRight, 1.0f);
            d->setParameterValue(LabDelayV2::Parameters::StereoDelayTimeDeviation, 1.0f);
            // Any tempo the application passes on, the slowest among them.
            d->setBpm(k % 3 == 0 ? 2.0f : (k % 3 == 1 ? 960.0f : 40.0f + static_cast<float>(k)));
            d->processStereo(l.data(), r.data(), outL.data(), outR.data(), 128);
            d->processMonoToStereo(l.data(), outL.data(), outR.data(), 128);
            d->processMono(l.data(), outL.data(), 128);
            if (k % 10 == 0)
                d->resetMemory();
        }
        EXPECT_EQ(scope.allocations(), 0) << rate;
    }
}

TEST(DelayEffectsAllocation, DualDelayAllocatesNothingOncePrepared)
{
    auto d = std::make_unique<DualDelay>("Dual Delay", 44100.0f);
    d->setSampleRate(48000.0f);
    d->setBlockSize(256);
    d->setBpm(100.0f);
    d->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    std::vector<double> l(256, 0.2), r(256, 0.1), outL(256), outR(256);
    // The framework's metadata path builds result texts; a model change itself (the voicing
    // loads and the feedback rescale) is counted here.
    d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant("Digital"));

    TestAllocations::Scope scope;
    for (int k = 0; k < 60; ++k)
    {
        for (int i = 0; i < DualDelay::Parameters::count; ++i)
            d->setParameterValue(i, sweepValue(k, i));
        auto const model = k % 2 == 0 ? DualDelay::Model::Analog : DualDelay::Model::Digital;
        d->loadModel(d->getEngineA(), model, false);
        d->loadModel(d->getEngineB(), model, false);
        d->refreshFeedback();
        d->setBpm(k % 3 == 0 ? 2.0f : (k % 3 == 1 ? 960.0f : 40.0f + static_cast<float>(k)));
        d->processStereo(l.data(), r.data(), outL.data(), outR.data(), 256);
        d->processMonoToStereo(l.data(), outL.data(), outR.data(), 256);
    }
    d->resetMemory();
    EXPECT_EQ(scope.allocations(), 0);
}
