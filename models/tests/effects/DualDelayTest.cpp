// The dual delay: parameter routing into its two engines, the model voicings and feedback
// scale, engine switching, switching off with and without tail spill-over (also across a
// preset load), master bypass, memory copies and unknown model names.

#include "models/effects/DualDelay.h"
#include "models/tests/effects/EffectTestSupport.h"

#include "tavrel_components/programs/Program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Tavrel::DualDelay;
using Tavrel::LabDelayV2;
using P = DualDelay::Parameters;
using E = LabDelayV2::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

std::unique_ptr<DualDelay> makeDelay(float rate = 44100.0f)
{
    return EffectTest::makeStereo<DualDelay>("Dual Delay", rate);
}

/** Runs blocks of the given input level (an impulse at the first sample of each block when
    pulse is set); returns the summed magnitude of out − in, the wet part. */
double run(DualDelay& d, long samples, double level, bool pulse = false)
{
    std::vector<double> l(256), r(256), outL(256), outR(256);
    double wet = 0.0;
    for (long done = 0; done < samples; done += 256)
    {
        for (int i = 0; i < 256; ++i)
            l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = pulse ? (i == 0 ? level : 0.0) : level;
        d.processStereo(l.data(), r.data(), outL.data(), outR.data(), 256);
        for (int i = 0; i < 256; ++i)
            wet += std::abs(outL[static_cast<std::size_t>(i)] - l[static_cast<std::size_t>(i)])
                   + std::abs(outR[static_cast<std::size_t>(i)] - r[static_cast<std::size_t>(i)]);
    }
    return wet;
}

/** Parameter and model changes reach the engines at the next block: runs one block of a single
    silent sample. */
void settle(DualDelay& d)
{
    double l = 0.0, r = 0.0, outL = 0.0, outR = 0.0;
    d.processStereo(&l, &r, &outL, &outR, 1);
}

bool lineIsSilent(Tavrel::DelayLine<double> const& line)
{
    for (int d = 1; d <= line.getSize(); ++d)
        if (line.get(d) != 0.0)
            return false;
    return true;
}

bool engineIsSilent(LabDelayV2 const& e)
{
    return lineIsSilent(e.getDelayLine(0)) && lineIsSilent(e.getDelayLine(1));
}

} // namespace

TEST(DualDelay, DefaultsRouteIntoBothEngines)
{
    auto d = makeDelay();
    LabDelayV2& a = d->getEngineA();
    LabDelayV2& b = d->getEngineB();
    EXPECT_EQ(&d->getActiveEngine(), &a);
    EXPECT_EQ(d->getMetadataValue(DualDelay::Metadata::Model).stringValue().equals("Analog"), true);

    // Feedback 0.5 × 0.75 on every engine line.
    for (LabDelayV2* e : {&a, &b})
    {
        EXPECT_FLOAT_EQ(e->getParameterValue(E::Feedback), 0.375f);
        EXPECT_FLOAT_EQ(e->getParameterValue(E::FeedbackRight), 0.375f);
        EXPECT_FLOAT_EQ(e->getParameterValue(E::WetLevel), 0.5f);
        EXPECT_FLOAT_EQ(e->getParameterValue(E::DelayTime), 0.5f);
        EXPECT_EQ(e->getParameterValue(E::PanLeft), 0.0f);
        EXPECT_EQ(e->getParameterValue(E::PanRight), 1.0f);
        EXPECT_FALSE(e->isBpmSyncOn());
        // The engines' own switches stay at their defaults: on, dry 1, no spill-over.
        EXPECT_EQ(e->getParameterValue(E::Status), 1.0f);
        EXPECT_EQ(e->getDryLevel(), 1.0);
        EXPECT_EQ(e->getParameterValue(E::TailSpillover), 0.0f);
        EXPECT_EQ(e->getProcessingMode(), Mode::Normal);
        // Halfway along 5..2000 ms.
        EXPECT_EQ(e->getDelayLine(0).getDelayInSamples(), 44211);
    }
    EXPECT_DOUBLE_EQ(a.getFeedback(), 0.375);

    // Delay B reaches only engine A's right line; single mode carries A on both lines.
    d->setParameterValue(P::DelayTimeB, 0.0f);
    d->setParameterValue(P::MixB, 0.25f);
    d->setParameterValue(P::FeedbackB, 1.0f);
    settle(*d);
    EXPECT_EQ(a.getDelayLine(1).getDelayInSamples(), 221);
    EXPECT_FLOAT_EQ(a.getParameterValue(E::WetLevelRight), 0.25f);
    EXPECT_FLOAT_EQ(a.getParameterValue(E::FeedbackRight), 0.75f);
    EXPECT_EQ(b.getDelayLine(1).getDelayInSamples(), 44211);
    EXPECT_FLOAT_EQ(b.getParameterValue(E::WetLevelRight), 0.5f);
    EXPECT_FLOAT_EQ(b.getParameterValue(E::FeedbackRight), 0.375f);
    d->setParameterValue(P::DelayTimeA, 1.0f);
    settle(*d);
    EXPECT_EQ(b.getDelayLine(0).getDelayInSamples(), 88200);
    EXPECT_EQ(b.getDelayLine(1).getDelayInSamples(), 88200);
    EXPECT_EQ(a.getDelayLine(1).getDelayInSamples(), 221);

    // Shared controls reach both engines.
    d->setParameterValue(P::Offset, 1.0f);
    d->setParameterValue(P::PanA, 0.3f);
    d->setParameterValue(P::BpmSync, 1.0f);
    settle(*d);
    for (LabDelayV2* e : {&a, &b})
    {
        EXPECT_EQ(e->getStereoDeviationMs(), 15.0);
        EXPECT_FLOAT_EQ(e->getParameterValue(E::PanLeft), 0.3f);
        EXPECT_TRUE(e->isBpmSyncOn());
    }
}

TEST(DualDelay, ModelVoicingLandsInTheEngineParameters)
{
    struct Row
    {
        int parameter;
        float analog, digital;
    };
    Row const rows[] = {
        {E::HpfMode, 0.0f, 1.0f},
        {E::LpfMode, 0.0f, 1.0f},
        {E::Peak1Gain, 0.54f, 0.5f},
        {E::Peak1Frequency, 0.0975f, 0.5f},
        {E::Peak1Q, 0.11f, 0.5f},
        {E::Peak2Gain, 0.54f, 0.5f},
        {E::Peak2Frequency, 0.2f, 0.5f},
        {E::Peak2Q, 0.16f, 0.5f},
        {E::PitchModulationWaveform, 1.0f, 1.0f},
        {E::AmplitudeModulationRate, 0.0f, 0.5f},
        {E::Spread, 0.75f, 0.5f},
        {E::ClipperDrive, 0.065f, 0.0f},
        {E::ClipperKnee, 1.0f, 0.0f},
        {E::DuckingFactor, 0.0f, 0.0f},
        {E::FlutterDepth, 0.0f, 0.0f},
        {E::ReverseMode, 0.0f, 0.0f},
        {E::ReverseFadingMode, 0.0f, 0.0f},
        {E::AmplitudeModulationDepth, 0.0f, 0.0f},
    };
    auto d = makeDelay();
    for (char const* model : {"Digital", "Analog", "Digital"})
    {
        ASSERT_TRUE(d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant(model)).wasOk());
        settle(*d);
        bool const analog = Tavrel::String(model).equals("Analog");
        for (LabDelayV2* e : {&d->getEngineA(), &d->getEngineB()})
            for (Row const& r : rows)
                EXPECT_EQ(e->getParameterValue(r.parameter), analog ? r.analog : r.digital)
                    << model << " " << r.parameter;
        EXPECT_FLOAT_EQ(d->getEngineA().getParameterValue(E::Feedback), analog ? 0.375f : 0.5f);
    }
    // The physical values follow: the analog peaks at +0.96 dB around 286 Hz, the clipper drive
    // at 1.3935 with a hard knee.
    d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant("Analog"));
    settle(*d);
    LabDelayV2 const& a = d->getEngineA();
    EXPECT_NEAR(20.0 * std::log10(a.getPeak1(0).gain), 0.96, 1e-4);
    EXPECT_NEAR(a.getPeak1(0).frequency, 285.7, 0.1);
    EXPECT_NEAR(a.getClipper(1).drive, 1.3935, 1e-5);
    EXPECT_EQ(a.getClipper(1).upperKnee, 1.0);
    EXPECT_EQ(a.getLoopLowPass(0).mix, 1.0f);
    EXPECT_EQ(a.getOutputLowPass(0).mix, 0.0f);
}

TEST(DualDelay, ModelChangesKeepTheMemoryAndTheCurrentModelDoesNotReload)
{
    auto d = makeDelay();
    run(*d, 4096, 0.5, true);
    ASSERT_FALSE(engineIsSilent(d->getEngineA()));

    // Digital: feedback scale 1.0, no memory reset.
    d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant("Digital"));
    settle(*d);
    EXPECT_FLOAT_EQ(d->getEngineA().getParameterValue(E::Feedback), 0.5f);
    EXPECT_FALSE(engineIsSilent(d->getEngineA()));

    // Setting the current model again loads nothing: a hand-changed engine value survives.
    d->getEngineA().setParameterValue(E::Spread, 0.1f);
    d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant("Digital"));
    settle(*d);
    EXPECT_FLOAT_EQ(d->getEngineA().getParameterValue(E::Spread), 0.1f);
}

TEST(DualDelay, UnknownModelLoadsNothingAndKeepsTheScale)
{
    auto d = makeDelay();
    d->setParameterValue(P::DelayTimeA, 0.0f); // echoes within a block
    d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant("Digital"));
    for (Tavrel::Variant const& bad :
         {Tavrel::Variant("Tape"), Tavrel::Variant(1.0), Tavrel::Variant(""), Tavrel::Variant("analog")})
    {
        d->setMetadataValue(DualDelay::Metadata::Model, bad);
        settle(*d);
        EXPECT_EQ(d->getEngineA().getParameterValue(E::HpfMode), 1.0f); // still the digital voicing
        EXPECT_EQ(d->getFeedbackScale(), 1.0f);
        // A feedback change under an unknown name keeps scaling as the last known model did.
        d->setParameterValue(P::FeedbackA, 0.4f);
        settle(*d);
        EXPECT_FLOAT_EQ(d->getEngineA().getParameterValue(E::Feedback), 0.4f);
        EXPECT_GT(run(*d, 1024, 0.1, true), 0.0);
    }
    // A known name afterwards loads again.
    d->setMetadataValue(DualDelay::Metadata::Model, Tavrel::Variant("Analog"));
    settle(*d);
    EXPECT_EQ(d->getEngineA().getParameterValue(E::HpfMode), 0.0f);
    EXPECT_FLOAT_EQ(d->getEngineA().getParameterValue(E::Feedback), 0.3f);
}

TEST(DualDelay, ModeSwitchesEnginesAndClearsTheOldOne)
{
    auto d = makeDelay();
    d->setParameterValue(P::DelayTimeA, 0.0f); // 5 ms: echoes within a block
    d->setParameterValue(P::DelayTimeB, 0.0f);
    run(*d, 2048, 0.5, true);
    ASSERT_FALSE(engineIsSilent(d->getEngineA()));
    ASSERT_TRUE(engineIsSilent(d->getEngineB())); // idle: processes nothing

    d->setParameterValue(P::Mode, 0.0f);
    settle(*d);
    EXPECT_EQ(&d->getActiveEngine(), &d->getEngineB());
    EXPECT_TRUE(engineIsSilent(d->getEngineA()));
    run(*d, 2048, 0.5, true);
    EXPECT_FALSE(engineIsSilent(d->getEngineB()));

    // Back to dual mode: engine A starts from silence, engine B is cleared.
    d->setParameterValue(P::Mode, 1.0f);
    settle(*d);
    EXPECT_EQ(&d->getActiveEngine(), &d->getEngineA());
    EXPECT_TRUE(engineIsSilent(d->getEngineB()));
    EXPECT_EQ(run(*d, 2048, 0.0), 0.0);

    // The same mode again changes nothing.
    run(*d, 2048, 0.5, true);
    d->setParameterValue(P::Mode, 0.9f);
    settle(*d);
    EXPECT_FALSE(engineIsSilent(d->getEngineA()));
}

TEST(DualDelay, TailLengthIsThirtySecondsAtEveryRate)
{
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
    {
        auto d = makeDelay(rate);
        // The framework rescales the length it holds (to within a few samples of rounding).
        EXPECT_NEAR(d->getTemporaryLength(), std::ceil(30000.0 * rate / 1000.0), 4.0) << rate;
        EXPECT_EQ(d->getTemporaryNextMode(), Mode::Bypass);
        EXPECT_EQ(d->getEngineA().getSampleRate(), rate);
        EXPECT_EQ(d->getEngineB().getSampleRate(), rate);
    }
}

TEST(DualDelay, SwitchingOffRingsOutOnlyWithTailSpillover)
{
    // Spill-over on: the repeats continue over the dry signal, then bypass after 30 s.
    {
        auto d = makeDelay();
        d->setParameterValue(P::TailSpillover, 1.0f);
        d->setParameterValue(P::FeedbackA, 1.0f);
        d->setParameterValue(P::FeedbackB, 1.0f);
        run(*d, 44100, 0.5, true);
        d->setParameterValue(P::Status, 0.0f);
        EXPECT_EQ(d->getProcessingMode(), Mode::TemporaryTail);
        EXPECT_GT(run(*d, 88200, 0.0), 1.0);
        run(*d, 30 * 44100, 0.0);
        EXPECT_EQ(d->getProcessingMode(), Mode::Bypass);
        EXPECT_EQ(run(*d, 4096, 0.25), 0.0);
        // Switched on again: running.
        d->setParameterValue(P::Status, 1.0f);
        EXPECT_EQ(d->getProcessingMode(), Mode::Normal);
    }
    // Spill-over off: immediate bypass and cleared memory.
    {
        auto d = makeDelay();
        run(*d, 44100, 0.5, true);
        d->setParameterValue(P::Status, 0.0f);
        EXPECT_EQ(d->getProcessingMode(), Mode::Bypass);
        EXPECT_TRUE(engineIsSilent(d->getEngineA()));
        EXPECT_EQ(run(*d, 4096, 0.25), 0.0);
    }
    // Spill-over turned off while the tail rings: the tail is cut.
    {
        auto d = makeDelay();
        d->setParameterValue(P::TailSpillover, 1.0f);
        run(*d, 44100, 0.5, true);
        d->setParameterValue(P::Status, 0.0f);
        run(*d, 4096, 0.0);
        d->setParameterValue(P::TailSpillover, 0.0f);
        EXPECT_EQ(d->getProcessingMode(), Mode::Bypass);
        EXPECT_EQ(run(*d, 44100, 0.0), 0.0);
        // The memory is cleared before the next block the delay renders: switched on again, it
        // plays no trace of the cut tail.
        d->setParameterValue(P::Status, 1.0f);
        settle(*d);
        EXPECT_TRUE(engineIsSilent(d->getEngineA()));
        EXPECT_EQ(run(*d, 44100, 0.0), 0.0);
    }
}

TEST(DualDelay, PresetLoadLetsATailRingOnlyWhenItKeepsSpillover)
{
    for (bool spillover : {true, false})
    {
        auto d = makeDelay();
        d->setParameterValue(P::TailSpillover, 1.0f);
        d->setParameterValue(P::DelayTimeA, 0.2f);
        run(*d, 44100, 0.5, true);

        // The next preset has the delay switched off, with or without spill-over.
        Tavrel::Program next(d->getProgram());
        next.setParameterValue(P::Status, 0.0f);
        next.setParameterValue(P::TailSpillover, spillover ? 1.0f : 0.0f);
        next.setParameterValue(P::DelayTimeA, 0.7f);
        d->setProgram(next, true);

        double const wet = run(*d, 44100, 0.0);
        if (spillover)
        {
            EXPECT_EQ(d->getProcessingMode(), Mode::TemporaryTail);
            EXPECT_GT(wet, 1.0);
        }
        else
        {
            EXPECT_EQ(d->getProcessingMode(), Mode::Bypass);
            EXPECT_EQ(wet, 0.0);
        }
    }
}

TEST(DualDelay, MasterBypassStopsTheTailAndClears)
{
    auto d = makeDelay();
    d->setParameterValue(P::TailSpillover, 1.0f);
    run(*d, 44100, 0.5, true);
    d->setParameterValue(P::Status, 0.0f);
    ASSERT_EQ(d->getProcessingMode(), Mode::TemporaryTail);
    d->setMasterProcessingMode(Mode::Bypass, false);
    EXPECT_EQ(d->getProcessingMode(), Mode::Bypass);
    EXPECT_TRUE(engineIsSilent(d->getEngineA()));
}

TEST(DualDelay, MemoryCopiesTakeBothEnginesAndIgnoreOtherClasses)
{
    auto source = makeDelay();
    auto target = makeDelay();
    run(*source, 8192, 0.5, true);
    // For a crossfade the history moves, read from each line's own delay.
    target->setParameterValue(P::DelayTimeA, 0.2f);
    target->copyMemoryForCrossfade(*source);
    for (int c = 0; c < 2; ++c)
    {
        auto const& from = source->getEngineA().getDelayLine(c);
        auto const& to = target->getEngineA().getDelayLine(c);
        for (int k = 1; k < 2000; ++k)
            ASSERT_EQ(to.get(k), from.get(k));
        int const behind = (to.getWriteIndex() - to.getReadIndex() + to.getSize()) % to.getSize();
        EXPECT_EQ(behind, to.getDelayInSamples());
    }
    EXPECT_NE(target->getEngineA().getDelayLine(0).getDelayInSamples(),
              source->getEngineA().getDelayLine(0).getDelayInSamples());

    target->copyMemory(*source);
    for (int c = 0; c < 2; ++c)
    {
        auto const& from = source->getEngineA().getDelayLine(c);
        auto const& to = target->getEngineA().getDelayLine(c);
        for (int k = 1; k < 2000; ++k)
            ASSERT_EQ(to.get(k), from.get(k));
    }
    // The idle engine, on the same rings, stays silent.
    EXPECT_TRUE(engineIsSilent(target->getEngineB()));
    // Same output from here on.
    std::vector<double> l(512, 0.0), r(512, 0.0), a(512), b(512), a2(512), b2(512);
    source->processStereo(l.data(), r.data(), a.data(), b.data(), 512);
    target->processStereo(l.data(), r.data(), a2.data(), b2.data(), 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(a[static_cast<std::size_t>(i)], a2[static_cast<std::size_t>(i)], 1e-12);

    // From an engine (another class): nothing happens.
    auto other = makeDelay();
    other->copyMemory(source->getEngineA());
    EXPECT_TRUE(engineIsSilent(other->getEngineA()));
}

TEST(DualDelay, BuiltAtAnotherRateRunsItsEnginesAtThatRate)
{
    DualDelay d("Dual Delay", 48000.0f);
    for (LabDelayV2* e : {&d.getEngineA(), &d.getEngineB()})
    {
        EXPECT_EQ(e->getSampleRate(), 48000.0f);
        EXPECT_EQ(e->getPeak1(0).sampleRate, 48000.0f);
        EXPECT_EQ(e->getPitchLfo(1).sampleRate, 48000.0f);
        EXPECT_EQ(e->getFlutter(0).sampleRate, 48000.0f);
        EXPECT_EQ(e->getMaximumModulation(), 192);                // 4 ms
        EXPECT_EQ(e->getDelayLine(0).getDelayInSamples(), 48120); // 1002.5 ms
        // One set of lines for both engines (only one runs), sized for the longest delay.
        EXPECT_EQ(e->getDelayLine(0).getSize(), 288722);
        // Neither model plays backwards: the engines keep no reverse lines.
        EXPECT_FALSE(e->hasReverseMode());
        EXPECT_LE(e->getReverseLine(0).getAllocatedSize(), 2);
        EXPECT_LE(e->getReverseLine(1).getAllocatedSize(), 2);
    }
    EXPECT_FALSE(d.getEngineA().getDelayLine(0).sharesRing());
    EXPECT_TRUE(d.getEngineB().getDelayLine(0).sharesRing());
    EXPECT_TRUE(d.getEngineB().getDelayLine(1).sharesRing());
}
