// Under test: LabDelayV2.
// The lab delay engine: delay lengths per channel with the stereo deviation, the tail length,
// parameter mappings, the neutral echo in every layout, ping-pong and cross-feedback routing,
// reverse segments and their fade window, ducking, the clipper curve and the reverse line.

#include "models/effects/LabDelayV2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Tavrel::LabDelayV2;
using P = LabDelayV2::Parameters;
using Mode = Tavrel::AudioProcessor::ProcessingMode;

/** An engine whose filter sections can be taken out of the signal (mix 0), so that the delay
    itself can be observed sample for sample. */
class ProbedLabDelay : public LabDelayV2
{
public:
    explicit ProbedLabDelay(float rate) : LabDelayV2("Lab Delay", 5.0, 2000.0, rate) {}

    void bypassFilters()
    {
        for (int c = 0; c < 2; ++c)
            for (Section* s : {&loopHighPass[c], &loopLowPass[c], &outputHighPass[c], &outputLowPass[c]})
                s->mix = 0.0f;
    }
};

/** Normalised "Delay Time" for a delay in milliseconds on the 5..2000 ms range. */
float timeValue(double ms)
{
    return static_cast<float>((ms - 5.0) / 1995.0);
}

/** Feedback, modulation, flutter and ducking off, peaks flat, drive at its minimum (the clipper
    is then linear up to 7.5), filters out of the signal, wet 0.5 on both channels. */
std::unique_ptr<ProbedLabDelay> makeNeutral(float rate = 44100.0f)
{
    auto d = std::make_unique<ProbedLabDelay>(rate);
    d->setBlockSize(256);
    for (int index :
         {int(P::Feedback), int(P::FeedbackRight), int(P::PitchModulationDepth), int(P::AmplitudeModulationDepth),
          int(P::FlutterDepth), int(P::DuckingFactor), int(P::ClipperDrive)})
        d->setParameterValue(index, 0.0f);
    d->setParameterValue(P::Spread, 1.0f);
    d->bypassFilters();
    // The amplitude smoothers start from rest: let them settle on a gain of 1.
    std::vector<double> silence(4096, 0.0), out(4096);
    d->processMono(silence.data(), out.data(), 4096);
    std::vector<double> r(4096, 0.0), outR(4096);
    d->processStereo(silence.data(), r.data(), out.data(), outR.data(), 4096);
    d->resetMemory();
    d->processStereo(silence.data(), r.data(), out.data(), outR.data(), 4096);
    return d;
}

struct Stereo
{
    std::vector<double> left, right;
};

Stereo runStereo(LabDelayV2& d, std::vector<double> inL, std::vector<double> inR)
{
    Stereo out{std::vector<double>(inL.size()), std::vector<double>(inL.size())};
    d.processStereo(inL.data(), inR.data(), out.left.data(), out.right.data(), static_cast<int>(inL.size()));
    return out;
}

std::vector<double> impulse(int length, double amplitude = 0.05)
{
    std::vector<double> x(static_cast<std::size_t>(length), 0.0);
    x[0] = amplitude;
    return x;
}

/** Every sample other than those listed is below the tolerance. */
void expectSilentExcept(std::vector<double> const& y, std::vector<int> const& at, char const* what)
{
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        if (std::find(at.begin(), at.end(), static_cast<int>(i)) == at.end())
        {
            ASSERT_LT(std::abs(y[i]), 1e-12) << what << " at " << i;
        }
    }
}

} // namespace

TEST(LabDelay, ChannelDelaysFollowTimeDeviationAndTempo)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    // Built with sync off although the program default of "BPM Sync" is on.
    EXPECT_FALSE(d.isBpmSyncOn());
    EXPECT_FLOAT_EQ(d.getParameterDefaultValue(P::BpmSync), 1.0f);
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 44211); // ceil(1002.5 ms × 44.1)
    EXPECT_EQ(d.getDelayLine(1).getDelayInSamples(), 44211);

    d.setParameterValue(P::StereoDelayTimeDeviation, 1.0f); // 15 ms = 662 samples
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 44211 - 662);
    EXPECT_EQ(d.getDelayLine(1).getDelayInSamples(), 44211 + 662);

    d.setParameterValue(P::DelayTime, 0.0f); // 5 ms is shorter than the deviation
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 1);
    d.setParameterValue(P::StereoDelayTimeDeviation, 0.0f);
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 221);

    // Sync on: both channels take their note values; time changes are ignored until sync is off.
    d.setParameterValue(P::DelayTempoRight, 1.0f); // dotted double whole: 6000 ms at 120 BPM
    d.setParameterValue(P::BpmSync, 1.0f);
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 22050);
    EXPECT_EQ(d.getDelayLine(1).getDelayInSamples(), 264600);
    d.setParameterValue(P::DelayTime, 1.0f);
    d.setParameterValue(P::DelayTimeRight, 0.0f);
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 22050);
    d.setBpm(60.0f);
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 44100);
    d.setParameterValue(P::BpmSync, 0.0f);
    EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), 88200);
    EXPECT_EQ(d.getDelayLine(1).getDelayInSamples(), 221);

    // The reverse lines mirror the forward lines, with a window of twice the delay.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(d.getReverseLine(c).getDelayInSamples(), d.getDelayLine(c).getDelayInSamples());
        EXPECT_EQ(d.getReverseLine(c).getSize(), 2 * d.getDelayLine(c).getDelayInSamples());
    }
}

TEST(LabDelay, TailLengthTakesTheLoudestFeedbackPath)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    d.setParameterValue(P::DelayTime, timeValue(500.0));
    d.setParameterValue(P::Feedback, 0.5f);
    d.setParameterValue(P::FeedbackRight, 0.5f);
    d.setParameterValue(P::WetLevel, 0.5f);
    EXPECT_FLOAT_EQ(d.computeLabTailMs(), 40000.0f);
    EXPECT_EQ(d.getTemporaryLength(), static_cast<int>(std::ceil(40000.0f * 44100.0f / 1000.0f)));

    d.setParameterValue(P::Feedback, 0.0f);
    d.setParameterValue(P::FeedbackRight, 0.0f);
    EXPECT_FLOAT_EQ(d.computeLabTailMs(), 4000.0f);
    d.setParameterValue(P::CrossFeedbackRightToLeft, 0.5f); // a cross path rings as long
    EXPECT_FLOAT_EQ(d.computeLabTailMs(), 40000.0f);
    d.setParameterValue(P::CrossFeedbackRightToLeft, 1.0f);
    d.setParameterValue(P::WetLevel, 1.0f);
    EXPECT_FLOAT_EQ(d.computeLabTailMs(), 120000.0f);
}

TEST(LabDelay, ParameterMappings)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    d.setParameterValue(P::PitchModulationWaveform, 1.0f);
    EXPECT_EQ(d.getPitchLfo(0).waveform, 4);
    EXPECT_EQ(d.getPitchLfo(1).waveform, 4);
    d.setParameterValue(P::AmplitudeModulationWaveform, 0.99f);
    EXPECT_EQ(d.getAmplitudeLfo(0).waveform, 4);

    struct
    {
        float inRange;
        int exponent;
    } const fades[] = {{15.9f, 16}, {3.0f, 4}, {0.0f, 0}, {32.0f, 32}, {0.5f, 0}};
    for (auto const& f : fades)
    {
        d.setParameterValueInRange(P::ReverseFadingMode, f.inRange);
        EXPECT_EQ(d.getReverseLine(0).getFadeExponent(), f.exponent) << f.inRange;
        EXPECT_EQ(d.getReverseLine(1).getFadeExponent(), f.exponent) << f.inRange;
    }

    d.setParameterValue(P::DuckingFactor, 0.0f);
    EXPECT_EQ(d.getDucker().getRatio(), 1.0);
    d.setParameterValue(P::DuckingFactor, 1.0f);
    EXPECT_DOUBLE_EQ(d.getDucker().getRatio(), 1.0 / 1.75);

    d.setSampleRate(1000.0f); // half the rate (500 Hz) is below the smoothing maximum
    d.setParameterValue(P::AmplitudeModulationSmoothing, 1.0f);
    EXPECT_FLOAT_EQ(d.getAmplitudeSmoother(0).frequency, 500.0f);

    // The right pitch LFO runs half a cycle after the left.
    EXPECT_DOUBLE_EQ(d.getPitchLfo(1).phaseOffset, 0.5);
    EXPECT_EQ(d.getPitchLfo(0).phaseOffset, 0.0);
    // Maximum modulation keeps its 4 ms over rate changes (floor of the rescaled count).
    LabDelayV2 e("Lab Delay", 5.0, 2000.0, 44100.0f);
    EXPECT_EQ(e.getMaximumModulation(), 177);
    e.setSampleRate(88200.0f);
    EXPECT_EQ(e.getMaximumModulation(), 354);
}

TEST(LabDelay, NeutralImpulseReturnsOnceAfterTheDelayTimesWet)
{
    for (double ms : {5.0, 100.0, 1000.0})
    {
        auto d = makeNeutral();
        d->setParameterValue(P::DelayTime, timeValue(ms));
        d->setParameterValue(P::DelayTimeRight, timeValue(ms * 0.5));
        int const n = d->getDelayLine(0).getDelayInSamples();
        int const nR = d->getDelayLine(1).getDelayInSamples();
        double const wet = d->getWetLevel();

        // Mono: dry at 0, one echo n − 1 samples later.
        std::vector<double> x = impulse(3 * n + 8), y(x.size());
        d->processMono(x.data(), y.data(), static_cast<int>(x.size()));
        EXPECT_NEAR(y[0], 0.05, 1e-12);
        EXPECT_NEAR(y[static_cast<std::size_t>(n - 1)], 0.05 * wet, 1e-9) << ms;
        y[0] = y[static_cast<std::size_t>(n - 1)] = 0.0;
        expectSilentExcept(y, {}, "mono");

        // Stereo: each channel's echo after its own delay, on its own side.
        d->resetMemory();
        int const length = 3 * std::max(n, nR) + 8;
        Stereo out = runStereo(*d, impulse(length), impulse(length, -0.03));
        EXPECT_NEAR(out.left[static_cast<std::size_t>(n - 1)], 0.05 * wet, 1e-9);
        EXPECT_NEAR(out.right[static_cast<std::size_t>(nR - 1)], -0.03 * d->getWetLevelRight(), 1e-9);
        out.left[0] = out.right[0] = 0.0;
        expectSilentExcept(out.left, {n - 1}, "stereo left");
        expectSilentExcept(out.right, {nR - 1}, "stereo right");
    }
}

int constexpr nL = 300, nR = 500;

TEST(LabDelay, PingPongAndCrossFeedbackRouteTheRepeats)
{
    auto setDelays = [](ProbedLabDelay& d) {
        d.setParameterValue(P::DelayTime, timeValue(1000.0 * nL / 44100.0));
        d.setParameterValue(P::DelayTimeRight, timeValue(1000.0 * nR / 44100.0));
        ASSERT_EQ(d.getDelayLine(0).getDelayInSamples(), nL);
        ASSERT_EQ(d.getDelayLine(1).getDelayInSamples(), nR);
    };

    {
        // Stereo ping-pong: the right input comes out on the left, dry and wet; the right line
        // stays silent.
        auto d = makeNeutral();
        setDelays(*d);
        d->setParameterValue(P::PingPongMode, 1.0f);
        std::vector<double> silent(2000, 0.0);
        Stereo out = runStereo(*d, silent, impulse(2000));
        EXPECT_NEAR(out.left[0], 0.05, 1e-12);
        EXPECT_NEAR(out.left[nL - 1], 0.05 * d->getWetLevel(), 1e-9);
        out.left[0] = 0.0;
        expectSilentExcept(out.left, {nL - 1}, "ping-pong left");
        expectSilentExcept(out.right, {}, "ping-pong right");
    }
    {
        // Cross feedback both ways with no plain feedback: the repeats alternate between the
        // lines, left after nL − 1, right nR later, left again nL after that.
        auto d = makeNeutral();
        setDelays(*d);
        d->setParameterValue(P::PingPongMode, 1.0f);
        d->setParameterValue(P::CrossFeedbackLeftToRight, 1.0f);
        d->setParameterValue(P::CrossFeedbackRightToLeft, 1.0f);
        std::vector<double> silent(2 * (nL + nR) + 100, 0.0);
        Stereo out = runStereo(*d, impulse(static_cast<int>(silent.size())), silent);
        double const wL = 0.05 * d->getWetLevel();
        double const wR = 0.05 * d->getWetLevelRight();
        int const first = nL - 1, second = nL + nR - 1, third = 2 * nL + nR - 1, fourth = 2 * (nL + nR) - 1;
        EXPECT_NEAR(out.left[first], wL, 1e-8);
        EXPECT_NEAR(out.right[second], wR, 1e-8);
        EXPECT_NEAR(out.left[third], wL, 1e-8);
        EXPECT_NEAR(out.right[fourth], wR, 1e-8);
        out.left[0] = 0.0;
        expectSilentExcept(out.left, {first, third}, "cross left");
        expectSilentExcept(out.right, {second, fourth}, "cross right");
    }
    {
        // Mono to stereo, ping-pong, no cross feedback: the right line gets nothing, so the
        // right output is the left echo's share (1 − spread) / 2.
        auto d = makeNeutral();
        setDelays(*d);
        d->setParameterValue(P::PingPongMode, 1.0f);
        d->setParameterValue(P::Spread, 0.5f);
        std::vector<double> x = impulse(1000), l(1000), r(1000);
        d->processMonoToStereo(x.data(), l.data(), r.data(), 1000);
        double const yL = 0.05;
        EXPECT_NEAR(l[nL - 1], 0.75 * yL * d->getWetLevel(), 1e-9);
        EXPECT_NEAR(r[nL - 1], 0.25 * yL * d->getWetLevelRight(), 1e-9);
        l[0] = r[0] = 0.0;
        expectSilentExcept(r, {nL - 1}, "mono to stereo right");
    }
    {
        // Swapped pans swap the channels.
        auto d = makeNeutral();
        setDelays(*d);
        d->setParameterValue(P::PanLeft, 1.0f);
        d->setParameterValue(P::PanRight, 0.0f);
        std::vector<double> silent(1000, 0.0);
        Stereo out = runStereo(*d, impulse(1000), silent);
        EXPECT_NEAR(out.right[nL - 1], 0.05 * d->getWetLevel(), 1e-9);
        out.left[0] = 0.0;
        expectSilentExcept(out.left, {}, "swapped left");
    }
}

int constexpr n = 400;
double constexpr step = 1e-6;

TEST(LabDelay, ReverseModePlaysSegmentsBackwardsUnderTheFadeWindow)
{
    auto run = [](float fadeInRange) {
        auto d = makeNeutral();
        d->setParameterValue(P::DelayTime, timeValue(1000.0 * n / 44100.0));
        EXPECT_EQ(d->getDelayLine(0).getDelayInSamples(), n);
        d->setParameterValueInRange(P::ReverseFadingMode, fadeInRange);
        d->setParameterValue(P::ReverseMode, 1.0f);
        EXPECT_TRUE(d->isReversing());
        std::vector<double> x(6 * n);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = step * static_cast<double>(i + 1);
        std::vector<double> y(x.size());
        d->processMono(x.data(), y.data(), static_cast<int>(x.size()));
        for (std::size_t i = 0; i < x.size(); ++i)
            y[i] = (y[i] - x[i]) / d->getWetLevel(); // the wet part alone
        return y;
    };

    // Flat window: inside each segment the ramp runs backwards one input step per sample, and
    // every sample heard is an input sample of the last two delay periods.
    std::vector<double> const flat = run(0.0f);
    int descending = 0;
    for (int k = 2 * n; k < 6 * n - 1; ++k)
    {
        double const v = flat[static_cast<std::size_t>(k)];
        double const written = std::round(v / step);
        ASSERT_NEAR(v, step * written, 1e-9) << k;
        ASSERT_LE(written, k + 1) << k;
        ASSERT_GE(written, k + 1 - 2 * n) << k;
        if (std::abs(v - flat[static_cast<std::size_t>(k + 1)] - step) < 1e-9)
            ++descending;
    }
    EXPECT_GE(descending, 4 * n - 8); // all but the joins between segments

    // Fade exponent 4: the same samples under a window that closes at the joins and is open
    // half a segment away.
    std::vector<double> const faded = run(4.0f);
    double minimumRatio = 1.0, maximumRatio = 0.0;
    for (int k = 2 * n + 1; k < 6 * n; ++k)
    {
        double const ratio = faded[static_cast<std::size_t>(k)] / flat[static_cast<std::size_t>(k)];
        ASSERT_GE(ratio, -1e-9) << k;
        ASSERT_LE(ratio, 1.0 + 1e-9) << k;
        minimumRatio = std::min(minimumRatio, ratio);
        maximumRatio = std::max(maximumRatio, ratio);
        bool const join =
            std::abs(flat[static_cast<std::size_t>(k)] - flat[static_cast<std::size_t>(k - 1)]) > 10 * step;
        if (join)
        {
            EXPECT_LT(ratio, 0.05) << k;
        }
    }
    EXPECT_LT(minimumRatio, 0.02);
    EXPECT_GT(maximumRatio, 0.99);
}

TEST(LabDelay, DuckingAtZeroLeavesTheWetSignalUntouched)
{
    for (float factor : {0.0f, 1.0f})
    {
        auto d = makeNeutral();
        auto e = makeNeutral();
        for (auto* p : {d.get(), e.get()})
        {
            p->setParameterValue(P::DelayTime, timeValue(10.0));
            p->setParameterValue(P::DuckingFactor, factor);
            p->setParameterValue(P::DuckingAttack, 0.0f);
        }
        // A loud, steady input: the engine is linear when nothing ducks.
        std::vector<double> x(4000), x2(4000), zeros(4000, 0.0);
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            x[i] = 0.4 * std::sin(0.05 * static_cast<double>(i));
            x2[i] = 2.0 * x[i];
        }
        Stereo a = runStereo(*d, x, zeros);
        Stereo b = runStereo(*e, x2, zeros);
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::abs(b.left[i] - 2.0 * a.left[i]));
        if (factor == 0.0f)
        {
            EXPECT_LT(worst, 1e-9);
            EXPECT_EQ(d->getDucker().getCurrentGainReductionFactor(), 1.0);
        }
        else
        {
            EXPECT_GT(worst, 1e-3); // the check can see ducking
        }
    }
}

TEST(LabDelay, ClipperCurveIsContinuousWithUnitSlopeAtTheKnee)
{
    struct
    {
        double knee, drive;
    } const cases[] = {{0.75, 1.0}, {0.75, 10.05}, {1.0, 1.3935}, {0.0, 0.1}, {0.3, 20.0}};
    for (auto const& c : cases)
    {
        LabDelayV2::Clipper clip;
        clip.setKnee(c.knee);
        clip.setDrive(c.drive);
        double const inverse = clip.inverseDrive;
        for (double sign : {1.0, -1.0})
        {
            double const edge = sign * c.knee / c.drive; // the input at the knee
            double const eps = 1e-9;
            double const inside = clip.process(edge - sign * eps);
            double const outside = clip.process(edge + sign * eps);
            EXPECT_NEAR(inside, outside, 1e-7) << c.knee << " " << c.drive;
            // Slope 1 (drive × inverse drive) just beyond the knee; a knee of 1 clips hard.
            double const slope = (clip.process(edge + sign * 2e-6) - clip.process(edge + sign * 1e-6)) / (sign * 1e-6);
            EXPECT_NEAR(slope, c.knee < 1.0 ? c.drive * inverse : 0.0, 1e-3);
            // Monotonic and bounded by the ceiling over drive.
            double previous = clip.process(0.0);
            for (int i = 1; i <= 2000; ++i)
            {
                double const u = sign * i * 0.01 * (1.0 + 1.0 / c.drive);
                double const v = clip.process(u);
                ASSERT_GE(sign * (v - previous), -1e-12) << u;
                ASSERT_LE(std::abs(v), inverse + 1e-12) << u;
                previous = v;
            }
            EXPECT_NEAR(std::abs(clip.process(sign * 1e9)), inverse, 1e-6);
        }
    }
}

TEST(LabDelay, ModulationBelowOneSampleFallsBackToTheTap)
{
    // 5 ms (221 samples) with full pitch depth and full flutter: the read position can fall
    // below 1; the output stays finite and bounded.
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    d.setParameterValue(P::DelayTime, 0.0f);
    d.setParameterValue(P::PitchModulationDepth, 1.0f);
    d.setParameterValue(P::PitchModulationRate, 1.0f);
    d.setParameterValue(P::FlutterDepth, 1.0f);
    d.setParameterValue(P::Feedback, 0.0f);
    d.setParameterValue(P::FeedbackRight, 0.0f);
    std::vector<double> l(20000), r(20000);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = 0.5 * std::sin(0.01 * static_cast<double>(i));
    Stereo out = runStereo(d, l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(out.left[i]));
        ASSERT_LT(std::abs(out.left[i]), 2.0);
    }
}

TEST(LabDelay, FlutterIsEqualOnBothChannelsAfterReset)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    d.setParameterValue(P::FlutterDepth, 1.0f);
    d.setParameterValue(P::FlutterHoldTime, 0.01f);
    d.resetMemory();
    std::vector<double> x(3000, 0.0);
    runStereo(d, x, x);
    EXPECT_EQ(d.getFlutter(0).heldValue, d.getFlutter(1).heldValue);
    EXPECT_NE(d.getFlutter(0).heldValue, 0.0);
    EXPECT_EQ(d.getFlutter(0).smoother.y1, d.getFlutter(1).smoother.y1);
}

TEST(ReverseDelayLine, WindowAndTailFollowTheIndices)
{
    Tavrel::ReverseDelayLine<double> line;
    line.setDelayInSamples(4);
    ASSERT_EQ(line.getSize(), 8);
    EXPECT_EQ(line.getReadIndex(), 7);
    EXPECT_EQ(line.getWriteIndex(), 0);
    line.setFadeExponent(2);
    EXPECT_DOUBLE_EQ(line.window(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(line.window(4, 0), 1.0);
    EXPECT_DOUBLE_EQ(line.window(6, 0), 0.75);
    line.setFadeExponent(0);
    for (int a = 0; a < 8; ++a)
        EXPECT_EQ(line.window(a, 0), 1.0);

    // The tap is the forward sample one delay behind the write index.
    for (int i = 1; i <= 10; ++i)
        line.process(static_cast<double>(i));
    EXPECT_EQ(line.getBufferTailSample(), 7.0);
    EXPECT_EQ(line.getFractional(3.5), line.get());

    // A shorter window keeps its buffer; growing back within it allocates nothing and clears the
    // samples it gains.
    int const allocated = line.getAllocatedSize();
    line.setDelayInSamples(2);
    EXPECT_EQ(line.getSize(), 4);
    line.setDelayInSamples(4);
    EXPECT_EQ(line.getAllocatedSize(), allocated);
    EXPECT_EQ(line.getSize(), 8);
    line.resetMemory();
    EXPECT_EQ(line.get(), 0.0);
}

TEST(LabDelay, BuiltAtAnotherRateEverySectionAndOscillatorRunsAtIt)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 96000.0f);
    for (int c = 0; c < 2; ++c)
    {
        for (auto const* s :
             {&d.getLoopHighPass(c), &d.getLoopLowPass(c), &d.getOutputHighPass(c), &d.getOutputLowPass(c),
              &d.getPeak1(c), &d.getPeak2(c), &d.getPitchSmoother(c), &d.getAmplitudeSmoother(c)})
            EXPECT_EQ(s->sampleRate, 96000.0f);
        EXPECT_EQ(d.getPitchLfo(c).sampleRate, 96000.0f);
        EXPECT_EQ(d.getAmplitudeLfo(c).sampleRate, 96000.0f);
        EXPECT_EQ(d.getFlutter(c).sampleRate, 96000.0f);
        EXPECT_EQ(d.getReverseLine(c).getDelayInSamples(), d.getDelayLine(c).getDelayInSamples());
    }
    EXPECT_EQ(d.getSidechainHighPass().sampleRate, 96000.0f);
    EXPECT_EQ(d.getDucker().getSampleRate(), 96000.0f);
    EXPECT_EQ(d.getMaximumModulation(), 384);
    // The flutter depth in samples is at the built rate: 0.25 ms → 24 samples, half as offset.
    EXPECT_DOUBLE_EQ(d.getFlutter(0).offset, 12.0);
}

TEST(LabDelay, LinesHoldExactlyTheLongestDelayAtTheRateWhateverTheTempo)
{
    // 2015 ms would do for the free times; the tempo-synced times reach 6000 ms (three whole
    // notes at 120 BPM), the deviation adds 15 ms, and one sample more for the rounding.
    struct Case
    {
        float rate;
        int ring;
    };
    for (Case const c :
         {Case{44100.0f, 265264}, Case{48000.0f, 288722}, Case{96000.0f, 577442}, Case{192000.0f, 1154882}})
    {
        LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
        d.setSampleRate(c.rate);
        d.setParameterValue(P::BpmSync, 1.0f);
        for (float bpm : {120.0f, 40.0f, 2.0f, 960.0f})
        {
            d.setBpm(bpm);
            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ(d.getDelayLine(ch).getSize(), c.ring) << c.rate << " " << bpm;
                EXPECT_EQ(d.getReverseLine(ch).getAllocatedSize(), 2 * (c.ring - 1)) << c.rate << " " << bpm;
            }
        }
    }
}

TEST(LabDelay, TempoNotesBeyondTheReachAreHeldAtItAndShorterOnesKeepTheirLength)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    d.setParameterValue(P::BpmSync, 1.0f);
    int const reach = d.getLongestTempoDelaySamples();
    EXPECT_EQ(reach, 264600); // 6000 ms at 44.1 kHz
    struct Case
    {
        float bpm;
        float tempo; ///< normalised "Delay Tempo"
        int samples;
    };
    Case const cases[] = {
        {120.0f, 1.0f, 264600}, // three whole notes: exactly the reach
        {100.0f, 1.0f, 264600}, // 7200 ms: held
        {2.0f, 1.0f, 264600},   // 360 s: held
        {2.0f, 0.0f, 110250},   // a triplet sixteenth at 2 BPM: 2500 ms, kept
        {60.0f, 0.5f, 44100},   // a quarter: 1000 ms
        {40.0f, 0.77f, 264600}, // a whole note at 40 BPM: exactly 6000 ms
        {30.0f, 0.77f, 264600}, // 8000 ms: held
    };
    for (Case const& c : cases)
    {
        d.setBpm(c.bpm);
        d.setParameterValue(P::DelayTempo, c.tempo);
        d.setParameterValue(P::DelayTempoRight, c.tempo);
        EXPECT_EQ(d.getDelayLine(0).getDelayInSamples(), c.samples) << c.bpm << " " << c.tempo;
        EXPECT_EQ(d.getDelayLine(1).getDelayInSamples(), c.samples) << c.bpm << " " << c.tempo;
    }
    // The deviation goes on top of the held note, inside the line.
    d.setParameterValue(P::StereoDelayTimeDeviation, 1.0f);
    d.setBpm(2.0f);
    d.setParameterValue(P::DelayTempoRight, 1.0f);
    EXPECT_EQ(d.getDelayLine(1).getDelayInSamples(), 264600 + 662);
    EXPECT_LT(d.getDelayLine(1).getDelayInSamples(), d.getDelayLine(1).getSize());
}

TEST(LabDelay, PitchModulationThatStartsAgainContinuesAsIfItHadNeverStopped)
{
    // Two engines in step; one has no pitch depth while only silence passes (its LFOs and
    // smoothers rest), then gets the other's depth: from there on both sound the same.
    for (float smoothing : {1.0f, 0.2f})
    {
        SCOPED_TRACE(smoothing);
        LabDelayV2 resting("Lab Delay", 5.0, 2000.0, 44100.0f);
        LabDelayV2 running("Lab Delay", 5.0, 2000.0, 44100.0f);
        for (LabDelayV2* d : {&resting, &running})
        {
            d->setBlockSize(512);
            d->setParameterValue(P::DelayTime, timeValue(40.0));
            d->setParameterValue(P::DelayTimeRight, timeValue(55.0));
            d->setParameterValue(P::PitchModulationRate, 0.6f);
            d->setParameterValue(P::PitchModulationSmoothing, smoothing);
        }
        resting.setParameterValue(P::PitchModulationDepth, 0.0f);
        running.setParameterValue(P::PitchModulationDepth, 0.7f);
        std::vector<double> silence(512, 0.0), outL(512), outR(512), outL2(512), outR2(512);
        for (int b = 0; b < 60; ++b)
        {
            resting.processStereo(silence.data(), silence.data(), outL.data(), outR.data(), 512);
            running.processStereo(silence.data(), silence.data(), outL2.data(), outR2.data(), 512);
        }
        resting.setParameterValue(P::PitchModulationDepth, 0.7f);
        std::vector<double> l(512), r(512);
        double worst = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                l[static_cast<std::size_t>(i)] = 0.4 * std::sin(0.031 * (b * 512 + i));
                r[static_cast<std::size_t>(i)] = 0.3 * std::sin(0.017 * (b * 512 + i));
            }
            resting.processStereo(l.data(), r.data(), outL.data(), outR.data(), 512);
            running.processStereo(l.data(), r.data(), outL2.data(), outR2.data(), 512);
            for (int i = 0; i < 512; ++i)
                worst =
                    std::max({worst, std::fabs(outL[static_cast<std::size_t>(i)] - outL2[static_cast<std::size_t>(i)]),
                              std::fabs(outR[static_cast<std::size_t>(i)] - outR2[static_cast<std::size_t>(i)])});
        }
        EXPECT_LT(worst, 1e-9);
    }
}

TEST(LabDelay, AFilterMovedIntoTheSignalStartsFromRest)
{
    LabDelayV2 d("Lab Delay", 5.0, 2000.0, 44100.0f);
    d.setParameterValue(P::DelayTime, timeValue(20.0));
    d.setParameterValue(P::DelayTimeRight, timeValue(20.0));
    d.setParameterValue(P::HpfFrequency, 0.3f);
    d.setParameterValue(P::HpfMode, 1.0f); // on the wet output: the loop section is out
    std::vector<double> x(4096);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.02 * static_cast<double>(i));
    runStereo(d, x, x);
    EXPECT_EQ(d.getLoopHighPass(0).mix, 0.0f);
    EXPECT_NE(d.getOutputHighPass(0).y1, 0.0);
    d.setParameterValue(P::HpfMode, 0.0f); // into the loop
    EXPECT_EQ(d.getLoopHighPass(0).mix, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        LabDelayV2::Section const& s = d.getLoopHighPass(c);
        EXPECT_EQ(s.x1, 0.0);
        EXPECT_EQ(s.x2, 0.0);
        EXPECT_EQ(s.y1, 0.0);
        EXPECT_EQ(s.y2, 0.0);
    }
    Stereo const out = runStereo(d, x, x);
    for (double y : out.left)
        ASSERT_TRUE(std::isfinite(y));
}
