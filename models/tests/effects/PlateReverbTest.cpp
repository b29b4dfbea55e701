// The plate reverb model: parameter mappings into the plate, levels, the switching-off choices
// with and without tail spill-over, rate changes and the pre-sized pre-delay.

#include "models/effects/PlateReverb.h"
#include "models/tests/effects/EffectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using EffectTest::noise;
using Tavrel::PlateReverb;
using P = PlateReverb::Parameters;
using PlateId = PlateReverb::Plate::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

std::unique_ptr<PlateReverb> makeReverb(float rate = 44100.0f)
{
    return EffectTest::makeStereo<PlateReverb>("Digital", rate);
}

/** Processes n samples of the given input (stereo) in blocks of 256; returns both outputs. */
void run(PlateReverb& r, std::vector<double> const& input, std::vector<double>& left, std::vector<double>& right)
{
    left.assign(input.size(), 0.0);
    right.assign(input.size(), 0.0);
    std::vector<double> l(256), rr(256);
    for (std::size_t done = 0; done < input.size(); done += 256)
    {
        int const n = static_cast<int>(std::min<std::size_t>(256, input.size() - done));
        std::copy(input.begin() + static_cast<long>(done), input.begin() + static_cast<long>(done) + n, l.begin());
        std::copy(l.begin(), l.begin() + n, rr.begin());
        r.processStereo(l.data(), rr.data(), left.data() + done, right.data() + done, n);
    }
}

double peakOf(std::vector<double> const& x)
{
    double p = 0.0;
    for (double v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

} // namespace

TEST(PlateReverb, DefaultsReachThePlate)
{
    auto r = makeReverb();
    auto const& plate = r->getPlate();
    EXPECT_EQ(r->getInputGain(), 1.0);
    EXPECT_EQ(r->getOutputGain(), 1.0);
    EXPECT_EQ(plate.getParameter(PlateId::PreDelay), 5.0);
    EXPECT_EQ(plate.getParameter(PlateId::EarlyReflectionsLevel), 0.0);
    EXPECT_EQ(plate.getParameter(PlateId::Damping), 0.5);
    EXPECT_NEAR(plate.getParameter(PlateId::Density), 0.7, 1e-7);
    EXPECT_NEAR(plate.getParameter(PlateId::Decay), 0.6, 1e-7);
    EXPECT_EQ(plate.getParameter(PlateId::ModulationDepth), 0.0);
    EXPECT_EQ(plate.getParameter(PlateId::ModulationRate), 0.0);
    EXPECT_EQ(plate.getParameter(PlateId::HighPassFrequency), 10.0);
    EXPECT_EQ(plate.getParameter(PlateId::LowPassFrequency), 22050.0);
    EXPECT_EQ(plate.getParameter(PlateId::DryGain), 1.0);
    EXPECT_EQ(plate.getParameter(PlateId::WetGain), 0.5);
    EXPECT_EQ(plate.getParameter(PlateId::TimeScale), 1.0);
    EXPECT_EQ(r->getProcessingMode(), Mode::Normal);
    // The default density lies beyond the tank's stability limit for the default decay: the
    // modulated stages run at the limit instead.
    EXPECT_NEAR(plate.getAllPass(4).getGain(), -(1.0 - 0.36 / 0.8), 1e-6);
}

TEST(PlateReverb, ParameterValuesMapOntoTheirRanges)
{
    auto r = makeReverb();
    struct Case
    {
        int index;
        float normalised;
        int plateId; // -1: input gain, -2: output gain
        double expected;
        double tolerance;
    };
    Case const cases[] = {
        {P::InputLevel, 1.0f, -1, std::pow(10.0, 0.9), 1e-5},
        {P::InputLevel, 0.0f, -1, std::pow(10.0, -0.9), 1e-6},
        {P::OutputLevel, 1.0f, -2, std::pow(10.0, 0.9), 1e-5},
        {P::Time, 0.0f, PlateId::Decay, 0.45, 1e-7},
        {P::Time, 1.0f, PlateId::Decay, 0.75, 1e-7},
        {P::PreDelay, 1.0f, PlateId::PreDelay, 200.0, 0.0},
        {P::PreDelay, 0.5f, PlateId::PreDelay, 102.5, 0.0},
        {P::HpfFrequency, 1.0f, PlateId::HighPassFrequency, 1000.0, 0.0},
        {P::LpfFrequency, 0.0f, PlateId::LowPassFrequency, 100.0, 0.0},
        {P::ModulationRate, 0.5f, PlateId::ModulationRate, 0.5, 0.0},
        {P::DryLevel, 0.25f, PlateId::DryGain, 0.25, 0.0},
        {P::WetLevel, 0.75f, PlateId::WetGain, 0.75, 0.0},
        // A normalised value beyond 1 cannot push the pre-delay past the reserved line.
        {P::PreDelay, 3.0f, PlateId::PreDelay, 200.0, 0.0},
    };
    for (Case const& c : cases)
    {
        r->setParameterValue(c.index, c.normalised);
        r->applyPendingSettings();
        double const got = c.plateId == -1   ? r->getInputGain()
                           : c.plateId == -2 ? r->getOutputGain()
                                             : r->getPlate().getParameter(c.plateId);
        EXPECT_NEAR(got, c.expected, c.tolerance) << c.index << " " << c.normalised;
    }
    EXPECT_EQ(r->getPlate().getParameter(PlateId::TimeScale), 1.0);
}

TEST(PlateReverb, LevelsScaleTheInputInPlaceAndTheOutput)
{
    auto r = makeReverb();
    r->setParameterValue(P::InputLevel, 1.0f);
    r->setParameterValue(P::OutputLevel, 0.0f);
    r->setParameterValue(P::WetLevel, 0.0f);
    std::vector<double> l(256, 0.1), rr(256, -0.2), ol(256), orr(256);
    r->processStereo(l.data(), rr.data(), ol.data(), orr.data(), 256);
    double const gin = r->getInputGain(), gout = r->getOutputGain();
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_EQ(l[i], 0.1 * gin);
        ASSERT_EQ(rr[i], -0.2 * gin);
        ASSERT_EQ(ol[i], l[i] * gout); // dry 1, wet 0: the dry path exactly
        ASSERT_EQ(orr[i], rr[i] * gout);
    }
}

TEST(PlateReverb, SwitchingOffClearsOrRingsOutAsTailSpilloverSays)
{
    std::vector<double> const x = noise(8192, 1);
    std::vector<double> const silence(8192, 0.0);
    std::vector<double> l, rr;

    {
        // Without spill-over: bypassed and cleared; switched on again, it starts from silence.
        auto r = makeReverb();
        r->setParameterValue(P::DryLevel, 0.0f);
        run(*r, x, l, rr);
        r->setParameterValue(P::Status, 0.0f);
        EXPECT_EQ(r->getProcessingMode(), Mode::Bypass);
        r->setParameterValue(P::Status, 1.0f);
        EXPECT_EQ(r->getProcessingMode(), Mode::Normal);
        run(*r, silence, l, rr);
        EXPECT_EQ(peakOf(l) + peakOf(rr), 0.0);
    }
    {
        // With spill-over: 30 s of tail on silence while the dry signal passes, then bypass.
        auto r = makeReverb(48000.0f);
        r->setParameterValue(P::TailSpillover, 1.0f);
        r->setParameterValue(P::DryLevel, 0.0f);
        run(*r, x, l, rr);
        r->setParameterValue(P::Status, 0.0f);
        EXPECT_EQ(r->getProcessingMode(), Mode::TemporaryTail);
        run(*r, silence, l, rr);
        EXPECT_GT(peakOf(l), 0.0); // the tail on top of the (silent) dry input
        std::vector<double> const rest(static_cast<std::size_t>(48000 * 30) - 8192 - 256, 0.0);
        run(*r, rest, l, rr);
        EXPECT_EQ(r->getProcessingMode(), Mode::TemporaryTail);
        run(*r, std::vector<double>(512, 0.0), l, rr);
        EXPECT_EQ(r->getProcessingMode(), Mode::Bypass);
    }
}

TEST(PlateReverb, MasterBypassRingsOutOnlyWhenNotForced)
{
    std::vector<double> const x = noise(8192, 2);
    std::vector<double> const silence(4096, 0.0);
    std::vector<double> l, rr;
    for (bool forced : {false, true})
    {
        auto r = makeReverb();
        r->setParameterValue(P::TailSpillover, 1.0f);
        r->setParameterValue(P::DryLevel, 0.0f);
        run(*r, x, l, rr);
        r->setMasterProcessingMode(Mode::Bypass, forced);
        EXPECT_EQ(r->getProcessingMode(), forced ? Mode::Normal : Mode::TemporaryTail) << forced;
        r->setMasterProcessingMode(Mode::Normal, true);
        r->setProcessingMode(Mode::Normal);
        run(*r, silence, l, rr);
        if (forced)
        {
            EXPECT_EQ(peakOf(l) + peakOf(rr), 0.0);
        }
        else
        {
            EXPECT_GT(peakOf(l), 0.0);
        }
    }
}

TEST(PlateReverb, RateChangesReachThePlateWithRoomForTheLongestPreDelay)
{
    for (float rate : {48000.0f, 96000.0f, 192000.0f})
    {
        auto r = makeReverb(rate);
        auto const& plate = r->getPlate();
        EXPECT_EQ(plate.getLFO().sampleRate, rate);
        EXPECT_GT(plate.getPreDelayLine().getSize(), static_cast<int>(std::ceil(rate * 0.2f)));
        // 5 ms, as its 221 samples at 44.1 kHz last.
        EXPECT_EQ(plate.getPreDelayLine().getDelayInSamples(), static_cast<int>(std::ceil(221.0 * rate / 44100.0)));
    }
    // A model built at another rate than 44.1 kHz carries its own rate.
    PlateReverb direct("Digital", 48000.0f);
    EXPECT_EQ(direct.getPlate().getLFO().sampleRate, 48000.0f);
    EXPECT_EQ(direct.getPlate().getPreDelayLine().getDelayInSamples(), 241);
}

TEST(PlateReverb, ASwitchedOnReverbComesBackWithItsSectionAfterATail)
{
    // The section is bypassed (unforced) with spill-over on: the tail rings out, its follow-up
    // mode is bypass. When the section comes back the reverb, still switched on, processes again.
    auto r = makeReverb();
    r->setParameterValue(P::TailSpillover, 1.0f);
    r->setParameterValue(P::DryLevel, 0.0f);
    std::vector<double> l, rr;
    run(*r, noise(4096, 3), l, rr);
    r->setMasterProcessingMode(Mode::Bypass, false);
    run(*r, std::vector<double>(44100 * 30 + 512, 0.0), l, rr);
    EXPECT_EQ(r->getProcessingMode(), Mode::Bypass);
    r->setMasterProcessingMode(Mode::Normal, false);
    EXPECT_EQ(r->getProcessingMode(), Mode::Normal);
    run(*r, noise(4096, 4), l, rr);
    EXPECT_GT(peakOf(l), 0.0);

    // Switched off, it stays off when the section comes back.
    r->setParameterValue(P::TailSpillover, 0.0f);
    r->setParameterValue(P::Status, 0.0f);
    r->setMasterProcessingMode(Mode::Bypass, false);
    r->setMasterProcessingMode(Mode::Normal, false);
    EXPECT_EQ(r->getProcessingMode(), Mode::Bypass);
}
