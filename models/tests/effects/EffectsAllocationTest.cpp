// Under test: BrevantiGEQ9, BaseMultichannelDelayEffect, MultiChorus and PlateReverb.
// Once prepared, the graphic EQ, the delay base, the oscillator, the chorus and the plate reverb
// allocate nothing: blocks, parameter changes across their whole ranges (the pre-delay and the
// voice count included), delay-time changes within the range at every rate, tempo and mode
// changes and memory resets. (Outside sanitizer builds the counter sees the C
// allocator too.)

#include "models/effects/BrevantiGEQ9.h"
#include "models/effects/MultiChorus.h"
#include "models/effects/PlateReverb.h"
#include "models/tests/effects/DelayEffectTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"
#include "tavrel_dsp/modulation/Oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using DelayEffectTest::FeedbackDelay;
using P = DelayEffectTest::P;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

} // namespace

TEST(EffectsAllocation, GraphicEqAllocatesNothingOnceBuilt)
{
    auto eq = std::make_unique<Tavrel::BrevantiGEQ9>("GEQ", 44100.0f);
    eq->setSampleRate(48000.0f);
    eq->setBlockSize(256);
    std::vector<double> x(256, 0.25);
    std::vector<float> xf(256, 0.25f);

    // The scope opens only after the EQ is prepared and both buffers exist, so their own
    // allocations stay out of the count. Anything moved below this line is counted.
    TestAllocations::Scope scope;
    for (int k = 0; k < 40; ++k)
    {
        // Since 7 and 11 share no factor, each parameter steps through all of 0, 0.1 .. 1.0 within
        // eleven passes. Status is swept too: k = 1 gives it 0.7 and k = 2 gives it 0.3, so both
        // normal and bypassed blocks are run.
        for (int i = 0; i < Tavrel::BrevantiGEQ9::Parameters::count; ++i)
            eq->setParameterValue(i, static_cast<float>((k * 7 + i) % 11) / 10.0f);
        // The double and the float overloads are separate paths, so both run, in place.
        eq->processMono(x.data(), x.data(), 256);
        eq->processMono(xf.data(), xf.data(), 256);
    }
    eq->resetMemory();
    EXPECT_EQ(scope.allocations(), 0);
}

TEST(EffectsAllocation, DelayTimeChangesWithinTheRangeNeverAllocateAtAnyRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        // Built at 44.1 kHz and then moved to the tested rate, so any buffer growth the new rate
        // needs has to happen during preparation, before the scope opens.
        auto delay = std::make_unique<FeedbackDelay>(44100.0f, 1.0, 2000.0);
        delay->setSampleRate(rate); // the host's prepare
        delay->setBlockSize(128);
        delay->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
        delay->setParameterValue(P::TailSpillover, 1.0f);
        std::vector<double> l(128, 0.1), r(128, -0.1);

        TestAllocations::Scope scope;
        for (int k = 0; k <= 200; ++k)
        {
            // Sweeps the whole "Delay Time" range, ends included, in both directions.
            float const v = static_cast<float>(k <= 100 ? k : 200 - k) / 100.0f;
            delay->setParameterValue(P::DelayTime, v);
            // Feedback runs against the delay time: it is full at the shortest delay and zero at
            // the longest.
            delay->setParameterValue(P::Feedback, 1.0f - v);
            delay->setParameterValue(P::WetLevel, v);
            delay->processStereo(l.data(), r.data(), l.data(), r.data(), 128);
            // True at k = 25, 75, 125 and 175, so the effect is switched off twice on the way up
            // and twice on the way down, at v = 0.25 and 0.75.
            if (k % 50 == 25)
            {
                delay->setParameterValue(P::Status, 0.0f); // rings out
                delay->processStereo(l.data(), r.data(), l.data(), r.data(), 128);
                delay->setParameterValue(P::Status, 1.0f);
            }
        }
        // The sweep ends at v = 0, so this is one jump across the whole range, and it sets the
        // delay checked below.
        delay->setParameterValue(P::DelayTime, 1.0f);
        delay->setBpm(60.0f);
        delay->setMasterProcessingMode(Mode::Bypass, true);
        delay->setMasterProcessingMode(Mode::Normal, true);
        delay->resetMemory();
        EXPECT_EQ(scope.allocations(), 0) << rate;
        // Shows that the last time change really took effect, so a zero count cannot come from an
        // ignored parameter. At 44.1 kHz, 2000 ms is 88200 samples; the tempo of 60 BPM must not
        // alter it.
        EXPECT_EQ(delay->getDelayLine(0).getDelayInSamples(), static_cast<int>(std::ceil(rate * 2000.0f / 1000.0f)));
    }
}

TEST(EffectsAllocation, OscillatorAllocatesNothing)
{
    Tavrel::LFO<double> lfo;
    double sum = 0.0;
    TestAllocations::Scope scope;
    for (int w = 0; w < 7; ++w)
    {
        lfo.waveform = w;
        // The frequency goes from 0 for the first waveform to 3.0 for the last, so a standing
        // oscillator is covered as well.
        lfo.setFrequency(0.5 * w);
        lfo.setSampleRate(48000.0f);
        lfo.resetMemory();
        for (int i = 0; i < 1000; ++i)
            sum += lfo.generateNextValue();
    }
    EXPECT_EQ(scope.allocations(), 0);
    // One NaN or infinity among the 7000 values would stay in the sum, so this single check covers
    // them all.
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(EffectsAllocation, ChorusAllocatesNothingOncePrepared)
{
    for (float rate : {48000.0f, 96000.0f})
    {
        auto chorus = std::make_unique<Tavrel::MultiChorus>("Chorus", 44100.0f);
        chorus->setSampleRate(rate);
        chorus->setBlockSize(256);
        chorus->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
        std::vector<double> l(256, 0.1), r(256, -0.1);

        TestAllocations::Scope scope;
        for (int k = 0; k <= 60; ++k)
        {
            for (int i = 0; i < Tavrel::MultiChorus::Parameters::count; ++i)
                chorus->setParameterValue(i, static_cast<float>((k * 7 + i * 3) % 11) / 10.0f);
            // The sweep above also writes Status, so it is set back to 1 before the blocks run.
            chorus->setParameterValue(Tavrel::MultiChorus::Parameters::Status, 1.0f);
            chorus->setBpm(60.0f + static_cast<float>(k));
            chorus->processStereo(l.data(), r.data(), l.data(), r.data(), 256);
            // The mono path is driven as well, although the routing was prepared as stereo.
            chorus->processMono(l.data(), l.data(), 256);
        }
        chorus->resetMemory();
        EXPECT_EQ(scope.allocations(), 0) << rate;
    }
}

TEST(EffectsAllocation, PlateReverbAllocatesNothingOncePrepared)
{
    for (float rate : {44100.0f, 48000.0f, 192000.0f})
    {
        auto reverb = std::make_unique<Tavrel::PlateReverb>("Digital", 44100.0f);
        reverb->setSampleRate(rate);
        reverb->setBlockSize(256);
        reverb->setRoutingMode(Tavrel::AudioProcessor::RoutingMode::Stereo);
        reverb->setParameterValue(Tavrel::PlateReverb::Parameters::TailSpillover, 1.0f);
        std::vector<double> l(256, 0.1), r(256, -0.1);

        TestAllocations::Scope scope;
        for (int k = 0; k <= 100; ++k)
        {
            // The pre-delay sweeps its whole range, ends included, in both directions.
            float const v = static_cast<float>(k <= 50 ? k : 100 - k) / 50.0f;
            // Stops short of TailSpillover, which keeps its value of 1 so that the switch-off
            // below rings out. Index 0 is left out as well.
            for (int i = 1; i < Tavrel::PlateReverb::Parameters::TailSpillover; ++i)
                reverb->setParameterValue(i, v);
            reverb->processStereo(l.data(), r.data(), l.data(), r.data(), 256);
            reverb->processMonoToStereo(l.data(), l.data(), r.data(), 256);
            // True at k = 10, 35, 60 and 85, where v is 0.2, 0.7, 0.8 and 0.3.
            if (k % 25 == 10)
            {
                reverb->setParameterValue(Tavrel::PlateReverb::Parameters::Status, 0.0f); // rings out
                reverb->processStereo(l.data(), r.data(), l.data(), r.data(), 256);
                reverb->setParameterValue(Tavrel::PlateReverb::Parameters::Status, 1.0f);
            }
        }
        reverb->setMasterProcessingMode(Mode::Bypass, true);
        reverb->setMasterProcessingMode(Mode::Normal, true);
        reverb->resetMemory();
        // One more block inside the scope, so that work put off until the first block after a
        // reset would be counted too.
        reverb->processStereo(l.data(), r.data(), l.data(), r.data(), 256);
        EXPECT_EQ(scope.allocations(), 0) << rate;
    }
}
