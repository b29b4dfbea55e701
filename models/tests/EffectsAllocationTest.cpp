// Once prepared, the graphic EQ, the delay base and the oscillator allocate nothing: blocks,
// parameter changes across their whole ranges, delay-time changes within the range at every
// rate, mode changes and memory resets. (Outside sanitizer builds the counter sees the C
// allocator too.)

#include "models/effects/BaseMultichannelDelayEffect.h"
#include "models/effects/BrevantiGEQ9.h"
#include "tavrel_core/tests/AllocationCounter.h"
#include "tavrel_dsp/modulation/Oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Base = Tavrel::BaseMultichannelDelayEffect<double, 2, Tavrel::DelayLine>;
using P = Base::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

// Each test prepares its processor and buffers first and only then opens an allocation-counting
// scope, so whatever is built before the scope is not counted. Inside it, parameters, modes and
// blocks are driven hard, and the count must still be zero at the end. The small subclass here
// gives the delay base a plain feedback loop, so that its delay lines run on real samples while
// the delay time moves.
class FeedbackDelay : public Base
{
public:
    explicit FeedbackDelay(float rate) : Base("Delay", P::count, 1.0, 2000.0, rate) {}

protected:
    void onProcessStereo(double* inL, double* inR, double* outL, double* outR, int n) override
    {
        double* const ins[2] = {inL, inR};
        double* const outs[2] = {outL, outR};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // The input is copied before the output is written, because the tests pass the
                // same buffer for both.
                double const x = ins[c][i];
                double const d = delayLines[c].get();
                delayLines[c].process(x + feedback * d);
                outs[c][i] = dryLevel * x + wetLevel * d;
            }
    }
};

} // namespace

TEST(EffectsAllocation, GraphicEqAllocatesNothingOnceBuilt)
{
    auto eq = std::make_unique<Tavrel::BrevantiGEQ9>("GEQ", 44100.0f);
    eq->setSampleRate(48000.0f);
    eq->setBlockSize(256);
    std::vector<double> x(256, 0.25);
    std::vector<float> xf(256, 0.25f);

    TestAllocations::Scope scope;
    for (int k = 0; k < 40; ++k)
    {
        // Seven and eleven share no factor, so each parameter visits all eleven values from 0.0 to
        // 1.0 within eleven blocks; parameter 0 goes 0.0, 0.7, 0.3, 1.0 and so on.
        for (int i = 0; i < Tavrel::BrevantiGEQ9::Parameters::count; ++i)
            eq->setParameterValue(i, static_cast<float>((k * 7 + i) % 11) / 10.0f);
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
        auto delay = std::make_unique<FeedbackDelay>(44100.0f);
        // Built at 44.1 kHz and moved to the tested rate before the scope opens, so any resizing
        // for that rate stays uncounted.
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
            delay->setParameterValue(P::Feedback, 1.0f - v);
            delay->setParameterValue(P::WetLevel, v);
            delay->processStereo(l.data(), r.data(), l.data(), r.data(), 128);
            // True at k = 25, 75, 125 and 175, twice on the way up and twice on the way down.
            if (k % 50 == 25)
            {
                delay->setParameterValue(P::Status, 0.0f); // rings out
                delay->processStereo(l.data(), r.data(), l.data(), r.data(), 128);
                delay->setParameterValue(P::Status, 1.0f);
            }
        }
        delay->setParameterValue(P::DelayTime, 1.0f);
        delay->setBpm(60.0f);
        delay->setMasterProcessingMode(Mode::Bypass, true);
        delay->setMasterProcessingMode(Mode::Normal, true);
        delay->resetMemory();
        EXPECT_EQ(scope.allocations(), 0) << rate;
        // At full range the line holds 2000 ms: 88200 samples at 44.1 kHz, 384000 at 192 kHz.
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
        lfo.setFrequency(0.5 * w);
        lfo.setSampleRate(48000.0f);
        lfo.resetMemory();
        // Summing keeps every value in play: one NaN or infinity leaves the sum non-finite for the
        // last check.
        for (int i = 0; i < 1000; ++i)
            sum += lfo.generateNextValue();
    }
    EXPECT_EQ(scope.allocations(), 0);
    EXPECT_TRUE(std::isfinite(sum));
}
