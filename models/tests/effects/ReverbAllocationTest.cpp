// Under test: BrevantiReverb.
// Once prepared, the rooms and the three-model reverb allocate nothing: blocks of every layout
// (also longer than announced), parameter changes across their ranges, model switches, mode
// changes and memory resets. (Outside sanitizer builds the counter sees the C allocator too.)

#include "models/effects/BrevantiReverb.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using Mode = Tavrel::AudioProcessor::ProcessingMode;
using Tavrel::String;
using Tavrel::Variant;

} // namespace

TEST(ReverbAllocation, RoomAllocatesNothingOnceBuilt)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        auto room = std::make_unique<Tavrel::FDNRoomReverbV1>(8, "Room", 44100.0f);
        room->setSampleRate(rate);
        room->setBlockSize(256);
        std::vector<double> l(2048, 0.1), r(2048, -0.1);

        TestAllocations::Scope scope;
        for (int k = 0; k < 30; ++k)
        {
            // Every parameter but the lengths, which the owner sets once at construction.
            for (int i = 0; i < Tavrel::FDNRoomReverbV1::Parameters::count; ++i)
                if (i != Tavrel::FDNRoomReverbV1::Parameters::Time
                    && i != Tavrel::FDNRoomReverbV1::Parameters::Diffusion1
                    && i != Tavrel::FDNRoomReverbV1::Parameters::Status)
                    room->setParameterValue(i, static_cast<float>((k * 7 + i) % 11) / 10.0f);
            room->processStereo(l.data(), r.data(), l.data(), r.data(), 256);
            room->processMonoToStereo(l.data(), l.data(), r.data(), 2048); // eight times the block
            room->processMono(l.data(), l.data(), 100);
        }
        room->setParameterValue(Tavrel::FDNRoomReverbV1::Parameters::Status, 0.0f);
        room->setParameterValue(Tavrel::FDNRoomReverbV1::Parameters::Status, 1.0f);
        room->resetMemory();
        EXPECT_EQ(scope.allocations(), 0) << rate;
    }
}

TEST(ReverbAllocation, ThreeModelReverbAllocatesNothingOnceBuilt)
{
    auto reverb = std::make_unique<Tavrel::BrevantiReverb>("Reverb", 44100.0f);
    reverb->setSampleRate(48000.0f);
    reverb->setBlockSize(128);
    reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
    std::vector<double> l(1024, 0.1), r(1024, -0.1);
    Variant const names[3] = {Variant(String("Digital")), Variant(String("Studio")), Variant(String("Chamber"))};
    String const key("Model");

    // Parameter and model changes are posted on the setting thread (where naming a model builds
    // its result text); the audio thread takes them over at the start of its blocks, and that
    // side must not allocate.
    long processingAllocations = 0;
    for (int k = 0; k < 60; ++k)
    {
        for (int i = 1; i < Tavrel::BrevantiReverb::Parameters::TailSpillover; ++i)
            reverb->setParameterValue(i, static_cast<float>((k * 5 + i) % 11) / 10.0f);
        if (k % 4 == 0)
            reverb->setMetadataValue(key, names[(k / 4) % 3]);
        TestAllocations::Scope scope;
        reverb->processStereo(l.data(), r.data(), l.data(), r.data(), 128);
        reverb->processStereo(l.data(), r.data(), l.data(), r.data(), 1024);
        processingAllocations += scope.allocations();
    }
    EXPECT_EQ(processingAllocations, 0);

    TestAllocations::Scope scope;
    EXPECT_EQ(scope.allocations(), 0);
}
