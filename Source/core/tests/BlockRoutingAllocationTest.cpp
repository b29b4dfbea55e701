// Under test: SarvikBlockRouting and SarvikAudioProcessor.

#include "Source/core/SarvikAudioProcessor.h"
#include "Source/core/SarvikBlockRouting.h"
#include "models/dynamics/NoiseGate.h"
#include "models/transposer/Transposer.h"
#include "models/utilities/GuitarTuner.h"
#include "models/utilities/Metronome.h"
#include "tavrel_audio/processors/StereoWrappers.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using Pair = Tavrel::SynchronizedSpecializedAudioProcessorStereoWrapper<double>;

// Every call makes a new instance, so the left and right halves of a wrapper, and the wrappers
// before and after the chain, share no state. The 44100 is only a starting rate; the test sets its
// own.
Tavrel::AutoPointer<Pair::Instance, Tavrel::ObjectAllocator> transposer()
{
    return Tavrel::AutoPointer<Pair::Instance, Tavrel::ObjectAllocator>(new Tavrel::Transposer("Transposer", 44100.0f));
}

} // namespace

// The real front and back end around an empty chain: no block allocates on the audio thread.
TEST(BlockRoutingAllocation, RealStagesAllocateNothingPerBlock)
{
    constexpr float rate = 48000.0f;
    constexpr int block = 128;
    SarvikTransparentCabinetSource cabinets;
    SarvikAudioProcessor chain(cabinets, 44100.0f);
    Tavrel::GuitarTuner tuner("Guitar Tuner", 44100.0f);
    Tavrel::NoiseGate gateL("Noise Gate", 44100.0f), gateR("Noise Gate", 44100.0f);
    Tavrel::Metronome metronome("Metronome", 44100.0f);
    Pair pre(transposer(), transposer(), false);
    Pair post(transposer(), transposer(), false);
    Tavrel::PeakHolder<float> peak;
    Tavrel::PeakDetector<float> meters[4];
    // Rate and block size are set on every processor before any counting starts, because preparing
    // buffers may allocate while processing may not.
    for (Tavrel::AudioProcessor* p :
         std::initializer_list<Tavrel::AudioProcessor*>{&chain, &tuner, &gateL, &gateR, &metronome, &pre, &post})
    {
        p->setSampleRate(rate);
        p->setBlockSize(block);
    }
    SarvikBlockRouting::Stages stages;
    stages.inputPeakHolder = &peak;
    stages.inputMeterLeft = &meters[0];
    stages.inputMeterRight = &meters[1];
    stages.outputMeterLeft = &meters[2];
    stages.outputMeterRight = &meters[3];
    stages.tuner = &tuner;
    stages.preTransposer = &pre;
    stages.noiseGateLeft = &gateL;
    stages.noiseGateRight = &gateR;
    stages.chain = &chain;
    stages.postTransposer = &post;
    stages.metronome = &metronome;

    // The buffers are allocated once, outside the counted scope.
    std::vector<float> L(block), R(block);
    long k = 0;
    // The same processors run through all three routings without being rebuilt, so a change of
    // routing is also held to zero allocations.
    for (int routing : {0, 1, 2})
    {
        // 400 blocks of 128 samples are 51200 samples, a little over one second at 48000 for each
        // routing.
        for (int b = 0; b < 400; ++b)
        {
            // The step of 0.0144 radians is about 110 Hz at 48000. Wrapping k at 48000 keeps the
            // float argument below 692, where it is still precise, and falls almost on a whole
            // number of periods, so the sine has no audible jump.
            for (int i = 0; i < block; ++i, ++k)
                L[i] = R[i] = 0.2f * std::sin(0.0144f * static_cast<float>(k % 48000));
            // The scope opens after the input is written, so it covers the processing call. The
            // assertion ends the test at the first block that allocates and names it.
            TestAllocations::Scope scope;
            SarvikBlockRouting::process(stages, routing, 2.0f, 1.0f, L.data(), R.data(), 2, block, rate);
            ASSERT_EQ(TestAllocations::count, 0) << "routing " << routing << " block " << b;
        }
    }
}
