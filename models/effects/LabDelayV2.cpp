/*
 * Runs a two-channel feedback delay one sample at a time. The tail of each line goes through the
 * feedback path, is mixed with the other channel's tail and the input, then clipped, filtered and
 * amplitude-modulated before it is written back; a separate modulated read feeds the output
 * filters, ducking, stereo width, panning and dry mix. Parameter changes arrive in
 * onParameterValueChange(), which turns them into the coefficients, gains and delay lengths that
 * the process methods read. The lines are sized for the longest delay before any delay is set,
 * both at construction and on a rate change. The forward lines hold the authoritative delays, and
 * the reverse lines copy them.
 */
#include "models/effects/LabDelayV2.h"
#include "models/effects/FilterSections.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{

using P = LabDelayV2::Parameters;

/** The pitch smoothers scale the smoothed LFO by 10^0.05 (+1 dB). */
float const pitchSmootherGain = std::pow(10.0f, 0.05f);
/** The largest "Stereo Delay Time Deviation", milliseconds. */
constexpr double maximumDeviationMs = 15.0;

/** A rounded-up sample count: 0 when not positive (or NaN) or beyond the int range. */
int toSampleCount(double exact)
{
    // The negated comparison is what catches NaN, since NaN fails every ordering test. The upper
    // bound matters because converting a double beyond the int range is undefined behaviour.
    if (!(exact > 0.0) || exact > 2147483647.0)
        return 0;
    // The cast truncates, so the rounding up happens in the callers, which apply std::ceil first:
    // 220.5 must arrive here as 221.0.
    return static_cast<int>(exact);
}

/** One step of a section: the input and output terms of each delay are paired, so a section
    whose numerator equals its denominator passes its input bit for bit. */
inline double step(VicanekFilter<double>& s, double u)
{
    // With b1 == a1 and x1 == y1 the first bracket is exactly 0, and likewise the second, so b0 =
    // 1 returns u without rounding error. Summing the terms in another order would lose that.
    double const y = s.b0 * u + (s.b1 * s.x1 - s.a1 * s.y1) + (s.b2 * s.x2 - s.a2 * s.y2);
    // The older slot is filled before the newer one is overwritten. The history takes the unmixed
    // y, so the mix has no influence on the recursion.
    s.x2 = s.x1;
    s.x1 = u;
    s.y2 = s.y1;
    s.y1 = y;
    // The mix blends input and filtered signal: a mix of 0.25 gives 0.75 of u plus 0.25 of y.
    return u * static_cast<double>(1.0f - s.mix) + y * static_cast<double>(s.mix);
}

/** A section as the signal paths run it: one that the settings leave out (mix 0) passes its input
    untouched and keeps its state for later; one that passes its input unchanged (numerator equal
    to denominator, input and output history alike, as a flat peak keeps them) only moves its
    history. Either way the output is the full step's. */
inline double run(VicanekFilter<double>& s, double u)
{
    if (s.mix == 0.0f)
        return u;
    // Equal coefficients alone are not enough for the shortcut. After a peak has just become flat,
    // x1 and y1 still differ, and that difference has to die away through step(); skipping it
    // would cut the remainder off with a jump.
    if (s.mix == 1.0f && s.b0 == 1.0 && s.b1 == s.a1 && s.b2 == s.a2 && s.x1 == s.y1 && s.x2 == s.y2)
    {
        // The input goes into both histories, so they remain equal and the test above holds again
        // for the next sample.
        s.x2 = s.x1;
        s.x1 = u;
        s.y2 = s.y1;
        s.y1 = u;
        return u;
    }
    return step(s, u);
}

/** Whether a section has no memory (fed zeros, it gives zeros). */
inline bool atRest(VicanekFilter<double> const& s)
{
    // The comparison is exact: a filter whose tail is still decaying, however quietly, does not
    // count as being at rest.
    return s.x1 == 0.0 && s.x2 == 0.0 && s.y1 == 0.0 && s.y2 == 0.0;
}

/** An oscillator's value when its depth is 0: the offset, the phase moving on as it would. */
inline double flatValue(Oscillator<double>& o)
{
    o.phase = Oscillator<double>::wrap(o.phase + o.increment);
    return o.offset;
}

// Storing the frequency alone changes nothing audible, because step() reads only the b and a
// coefficients; the update has to follow each write.
void setFrequency(VicanekFilter<double>& s, float hz)
{
    s.frequency = hz;
    s.updateCoefficients();
}

// The corner stays stored in hertz, so recomputing the coefficients at the new rate keeps it at
// the same frequency.
void setRate(VicanekFilter<double>& s, float rate)
{
    s.sampleRate = rate;
    s.updateCoefficients();
}

/** The framework's rate rule for an LFO whose owner keeps its period itself. */
void setLfoRate(LFO<double>& lfo, float rate)
{
    lfo.setSampleRate(rate);
}

// Splits the range 0 to 1 into five equal steps numbered 0 to 4. A value of 0.5 gives 2.5 and so
// 2, while exactly 1.0 gives 5 and needs the limit of 4; negative values end at 0.
int waveformFor(float value)
{
    int w = static_cast<int>(value * 5.0f);
    if (w > 4)
        w = 4;
    return std::max(w, 0);
}

} // namespace

//==================================================================================================
void LabDelayV2::Clipper::setKnee(double k)
{
    // Both halves get the same knee. For k = 0.75 the square is 0.5625, the denominator is -0.5
    // and each threshold lies at three quarters of its ceiling.
    upperKnee = lowerKnee = k;
    upperKneeSquared = lowerKneeSquared = k * k;
    upperDenominator = lowerDenominator = 1.0 - 2.0 * k;
    upperThreshold = upperCeiling * upperKnee;
    lowerThreshold = lowerCeiling * lowerKnee;
}

// The thresholds depend on ceiling and knee, not on the drive; they are derived again here so that
// they agree with the current fields whichever setter ran last.
void LabDelayV2::Clipper::setDrive(double d)
{
    drive = d;
    upperThreshold = upperCeiling * upperKnee;
    lowerThreshold = lowerCeiling * lowerKnee;
    // The reciprocal is computed in single precision and then widened, so a drive of 3 stores the
    // float nearest to one third. The drive must not be 0; the registered range starts at 0.1.
    inverseDrive = static_cast<double>(1.0f / static_cast<float>(d));
}

//==================================================================================================
LabDelayV2::DummyFeedbackProcessor::DummyFeedbackProcessor()
    : ProgrammableSpecializedAudioProcessor<double>("LabDelayV2 Dummy Feedback Processor", 1, 2, 2, 44100.0f)
{}

LabDelayV2::DummyFeedbackProcessor::~DummyFeedbackProcessor() = default;

void LabDelayV2::DummyFeedbackProcessor::onProcessMono(double* input, double* output, int n)
{
    // Processing in place needs no copy, and memmove also allows buffers that partly overlap. The
    // test for n > 0 keeps a negative count from turning into a huge size_t.
    if (n > 0 && input != output)
        std::memmove(output, input, sizeof(double) * static_cast<std::size_t>(n));
}

void LabDelayV2::DummyFeedbackProcessor::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight,
                                                               int n)
{
    for (int i = 0; i < n; ++i)
    {
        // The sample is read before either output is written, so one of the outputs may be the
        // input buffer itself.
        double const x = input[i];
        outputLeft[i] = x;
        outputRight[i] = x;
    }
}

void LabDelayV2::DummyFeedbackProcessor::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft,
                                                         double* outputRight, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are read before either output is written, so the call also works in place
        // and even when the output buffers are the input buffers swapped.
        double const l = inputLeft[i];
        double const r = inputRight[i];
        outputLeft[i] = l;
        outputRight[i] = r;
    }
}

//==================================================================================================
LabDelayV2::LabDelayV2(String const& name, double minimumDelayMs, double maximumDelayMs, float sampleRate,
                       bool withReverseMode)
    : Base(name, P::count, minimumDelayMs, maximumDelayMs, sampleRate),
      ducker(-80.0, sampleRate, 1.0),
      currentLines{&delayLines[0], &delayLines[1]},
      feedbackProcessor(&SharedFeedbackProcessor::getInstance()),
      feedbackPassesThrough(true),
      minimumDelay(minimumDelayMs),
      maximumDelay(maximumDelayMs),
      reverseModeAvailable(withReverseMode)
{
    // Every section, oscillator and line takes the construction rate, so that an engine built at
    // any rate is consistent before its first rate change.
    maximumModulation = toSampleCount(static_cast<double>(std::ceil(4.0f * sampleRate / 1000.0f)));

    // This equals what the "Clipper Knee" default gives: 0.75 on a range from 0 to 1.
    for (Clipper& c : clippers)
        c.setKnee(0.75);

    for (int c = 0; c < 2; ++c)
    {
        setUpSection(pitchSmoother[c], sampleRate, Section::Type::LowPass, 1000.0f);
        // The fields are written directly and the coefficients computed once afterwards; until
        // that update the section would still run with its 1000 Hz set-up.
        pitchSmoother[c].frequency = 22000.0f;
        pitchSmoother[c].gain = pitchSmootherGain;
        pitchSmoother[c].outputGain = pitchSmootherGain;
        pitchSmoother[c].updateCoefficients();
    }

    // The reverse lines take the construction rate; reserveLongestDelay() below makes room for
    // every delay the parameters can set, and the final reload gives them the forward delays.
    for (ReverseDelayLine<double>& line : reverseLines)
        line.setSampleRate(sampleRate);

    for (int c = 0; c < 2; ++c)
    {
        // The high-pass and low-pass filters exist twice per channel, once inside the feedback
        // loop and once after the read. The mode parameters choose which copy is heard.
        setUpSection(loopHighPass[c], sampleRate, Section::Type::HighPass, 1000.0f);
        setUpSection(outputHighPass[c], sampleRate, Section::Type::HighPass, 1000.0f);
        setUpSection(loopLowPass[c], sampleRate, Section::Type::LowPass, 1000.0f);
        setUpSection(outputLowPass[c], sampleRate, Section::Type::LowPass, 1000.0f);
        setUpSection(peak1[c], sampleRate, Section::Type::SymmetricPeak, 1000.0f);
        setUpSection(peak2[c], sampleRate, Section::Type::SymmetricPeak, 1000.0f);

        LFO<double>& pitch = pitchLfo[c];
        setLfoRate(pitch, sampleRate);
        // With a waveform between -1 and 1, an amplitude and offset of 0.5 give values from 0 to
        // 1, so the modulation shortens the delay and does not lengthen it.
        pitch.amplitude = 0.5;
        pitch.offset = 0.5;
        // The right LFO is shifted in phase against the left, so the two read positions do not
        // move together. The amplitude LFOs below get no such shift.
        pitch.setPhaseOffset(c == 0 ? 0.0 : 0.5);
        pitch.resetMemory();

        LFO<double>& amplitude = amplitudeLfo[c];
        setLfoRate(amplitude, sampleRate);
        amplitude.amplitude = 0.5;
        amplitude.offset = 0.5;
        amplitude.resetMemory();
        setUpSection(amplitudeSmoother[c], sampleRate, Section::Type::LowPass, 1000.0f);
        setFrequency(amplitudeSmoother[c], 22000.0f);

        LFOWithSampleAndHold<double>& f = flutter[c];
        for (double& p : f.initialPhases)
            p = 0.0;
        f.phase = 0.0;
        f.setSampleRate(sampleRate);
        f.waveform = Oscillator<double>::Waveform::Random;
        f.resetMemory();
        f.smoother.mix = 1.0f;
    }

    setUpSection(sidechainHighPass, sampleRate, Section::Type::HighPass, 1000.0f);
    // One hertz is the bottom of this filter's registered range, so the side chain at first hears
    // practically the whole signal.
    setFrequency(sidechainHighPass, 1.0f);

    ducker.setAttackAndRelease(2.5, 500.0);

    // This depends on the delay limits and the rate, not on parameter values, so it can run before
    // the table is registered. It must come before the reload, which sets the first delays.
    reserveLongestDelay(sampleRate);

    // Parameters 8 to 47.
    auto linear = [](float lo, float hi) { return Range<float>(lo, hi, ScaleType::Linear, 0.0f, 0.0f, true, true); };
    // The SlowStart curve spends more of the control's travel on the low end, which suits
    // frequencies and Q; the linear ranges serve levels, times and depths.
    auto tapered = [](float lo, float hi) {
        return Range<float>(lo, hi, ScaleType::SlowStart, 9.0f, 0.0f, true, true);
    };
    Range<float> const unit = linear(0.0f, 1.0f);
    // The right delay time uses the same range as the left one, so equal values give equal
    // milliseconds on both sides before the deviation is applied.
    Range<float> const time = getParameterRange(P::DelayTime);
    // The third argument is a position within the range, not a value in the parameter's unit. A
    // default of 0.5 on -12 to 12 dB is 0 dB, and 0.25 on 0.1 to 10 Hz is 2.575 Hz.
    registerParameter(P::HpfFrequency, "HPF Frequency", 0.0f, tapered(1.0f, 24000.0f));
    registerParameter(P::LpfFrequency, "LPF Frequency", 1.0f, tapered(1.0f, 24000.0f));
    registerParameter(P::HpfMode, "HPF Mode", 0.0f, unit);
    registerParameter(P::LpfMode, "LPF Mode", 0.0f, unit);
    registerParameter(P::Peak1Gain, "Peak1 Gain", 0.5f, linear(-12.0f, 12.0f));
    registerParameter(P::Peak1Frequency, "Peak1 Frequency", 1.0f, tapered(1.0f, 24000.0f));
    registerParameter(P::Peak1Q, "Peak1 Q", 1.0f, tapered(0.1f, 20.0f));
    registerParameter(P::Peak2Gain, "Peak2 Gain", 0.5f, linear(-12.0f, 12.0f));
    registerParameter(P::Peak2Frequency, "Peak2 Frequency", 1.0f, tapered(1.0f, 24000.0f));
    registerParameter(P::Peak2Q, "Peak2 Q", 1.0f, tapered(0.1f, 20.0f));
    registerParameter(P::DelayTimeRight, "Delay Time Right", 0.5f, time);
    registerParameter(P::DelayTempoRight, "Delay Tempo Right", 0.5f, unit);
    registerParameter(P::FeedbackRight, "Feedback Right", 0.5f, unit);
    registerParameter(P::WetLevelRight, "Wet Level Right", 0.5f, unit);
    registerParameter(P::CrossFeedbackLeftToRight, "Cross Feedback Left to Right", 0.0f, unit);
    registerParameter(P::CrossFeedbackRightToLeft, "Cross Feedback Right to Left", 0.0f, unit);
    registerParameter(P::PingPongMode, "Mono to Stereo Ping Pong Mode", 0.0f, unit);
    registerParameter(P::PitchModulationWaveform, "Pitch Modulation Waveform", 0.0f, unit);
    registerParameter(P::PitchModulationRate, "Pitch Modulation Rate", 0.25f, linear(0.1f, 10.0f));
    registerParameter(P::PitchModulationDepth, "Pitch Modulation Depth", 0.25f, unit);
    registerParameter(P::PitchModulationSmoothing, "Pitch Modulation Smoothing", 1.0f, linear(0.1f, 1000.0f));
    registerParameter(P::AmplitudeModulationWaveform, "Amplitude Modulation Waveform", 0.0f, unit);
    registerParameter(P::AmplitudeModulationRate, "Amplitude Modulation Rate", 0.25f, linear(0.1f, 10.0f));
    registerParameter(P::AmplitudeModulationDepth, "Amplitude Modulation Depth", 0.25f, unit);
    registerParameter(P::AmplitudeModulationSmoothing, "Amplitude Modulation Smoothing", 1.0f, linear(0.1f, 1000.0f));
    registerParameter(P::FlutterSmoothing, "Flutter Smoothing", 0.25f, linear(0.1f, 500.0f));
    registerParameter(P::FlutterDepth, "Flutter Depth", 0.25f, unit);
    registerParameter(P::FlutterHoldTime, "Flutter S&H Time", 0.0f, linear(0.0f, 1000.0f));
    registerParameter(P::Spread, "Spread", 0.5f, unit);
    registerParameter(P::ClipperDrive, "Clipper Drive", 0.5f, linear(0.1f, 20.0f));
    registerParameter(P::ClipperKnee, "Clipper Knee", 0.75f, unit);
    registerParameter(P::DuckingFactor, "Ducking Factor", 0.1f, unit);
    registerParameter(P::DuckingAttack, "Ducking Attack", 0.1f, linear(0.1f, 2000.0f));
    registerParameter(P::DuckingRelease, "Ducking Release", 0.1f, linear(0.1f, 3500.0f));
    registerParameter(P::DuckingSidechainHpf, "Ducking Sidechain HPF", 0.0f, tapered(1.0f, 10000.0f));
    registerParameter(P::ReverseMode, "Reverse Mode", 0.0f, unit);
    registerParameter(P::ReverseFadingMode, "Reverse Fading Mode", 0.5f, linear(0.0f, 32.0f));
    registerParameter(P::StereoDelayTimeDeviation, "Stereo Delay Time Deviation", 0.0f, linear(0.0f, 15.0f));
    registerParameter(P::PanLeft, "Pan Left", 0.0f, unit);
    registerParameter(P::PanRight, "Pan Right", 1.0f, unit);

    // The program's "BPM Sync" default is on; the current value stays off until the owner sets it.
    setParameterDefaultValue(P::BpmSync, 1.0f);
    // The reload comes last because it needs the whole table and the sized lines. Virtual calls
    // made from a constructor reach this class's overrides, not those of a class derived from it.
    reloadProgram();
}

LabDelayV2::~LabDelayV2() = default;

//==================================================================================================
int LabDelayV2::longestDelaySamplesAt(float sampleRate) const
{
    double const rate = static_cast<double>(sampleRate);
    // Time and tempo settings drive the same lines, so the longer of the two limits counts, plus
    // the largest deviation, which is added to the right channel. For 2000 ms at 44100 Hz this
    // gives 88861.5, rounded up to 88862, plus one: 88863 samples.
    double const longestMs = std::max(maximumDelay, longestTempoDelayMs);
    // One sample more than the rounded-up count, for the single-precision rounding of the
    // parameter paths.
    return toSampleCount(std::ceil(rate * (longestMs + maximumDeviationMs) / 1000.0) + 1.0);
}

// Only the forward lines share their rings, channel by channel. The reverse lines stay this
// engine's own, and currentLines keeps pointing at this engine's line objects.
void LabDelayV2::shareLinesWith(LabDelayV2& owner)
{
    for (int c = 0; c < 2; ++c)
        delayLines[c].shareRingWith(owner.delayLines[c]);
}

int LabDelayV2::getLongestDelaySamples() const
{
    return longestDelaySamplesAt(getSampleRate());
}

// This reach leaves out the stereo deviation. channelDelayFromTempo() limits the note to it first
// and adds the deviation afterwards, and the reserved length has room for both.
int LabDelayV2::getLongestTempoDelaySamples() const
{
    return toSampleCount(std::ceil(static_cast<double>(getSampleRate()) * longestTempoDelayMs / 1000.0));
}

void LabDelayV2::reserveLongestDelay(float sampleRate)
{
    // The rate is an argument, so the result does not depend on what getSampleRate() returns while
    // a rate change is under way. A rate that yields no usable count leaves the lines at their
    // present size.
    int const longest = longestDelaySamplesAt(sampleRate);
    if (longest <= 0)
        return;
    // Exactly the longest delay (and the sample after it for the interpolated read): the lines
    // never need to grow while the engine runs, and hold no more than they can use.
    for (LazilyClearedDelayLine<double>& line : delayLines)
        line.setRingSize(longest + 1);
    // Without reverse mode these lines can never be selected, so a capacity of one sample is
    // enough for them.
    for (ReverseDelayLine<double>& line : reverseLines)
    {
        if (reverseModeAvailable)
            line.setCapacity(longest);
        else
            line.setCapacity(1);
    }
}

// Turns a position in the range into milliseconds, then samples, and moves the two channels apart
// by the deviation. At 44100 Hz, 500 ms is 22050 samples and a deviation of 10 ms is 441, so the
// left gets 21609 and the right 22491: the distance between them is twice the deviation.
int LabDelayV2::channelDelayFromTime(int index, float value) const
{
    Range<float> const& range = getParameterRange(index);
    float const ms =
        range.min
        + Math::Curves::linearizeFromCurve(value, range.scaleType, range.curveParameter1, range.curveParameter2)
              * (range.max - range.min);
    int const s = toSampleCount(static_cast<double>(std::ceil(ms * getSampleRate() / 1000.0f)));
    int const d = toSampleCount(std::ceil(static_cast<double>(getSampleRate()) * stereoDeviation / 1000.0));
    int const delay = index == P::DelayTimeRight ? s + d : s - d;
    // A deviation larger than the delay would make the left channel negative. At 44100 Hz, 5 ms
    // with a deviation of 15 ms gives 221 - 662, which is held at 1 sample.
    return std::max(delay, 1);
}

// 60000 / BPM is a quarter note in milliseconds, and four of them make the whole note that the
// fraction divides. At 120 BPM a fraction of 0.25 gives 500 ms, or 22050 samples at 44100 Hz.
int LabDelayV2::channelDelayFromTempo(float value, bool right) const
{
    float const fraction = tempoFractions[tempoIndex(value)];
    float const exact = std::ceil(60000.0f / getBpm() * 4.0f * fraction * getSampleRate() / 1000.0f);
    // A note longer than the lines reach (the longest notes at slow tempos) is held at that reach.
    int s = toSampleCount(static_cast<double>(exact));
    // The limit applies to the note alone, before the deviation, so a right channel at full reach
    // still keeps its offset from the left.
    int const reach = getLongestTempoDelaySamples();
    if (s > reach)
        s = reach;
    int const d = toSampleCount(std::ceil(static_cast<double>(getSampleRate()) * stereoDeviation / 1000.0));
    int const delay = right ? s + d : s - d;
    return std::max(delay, 1);
}

// The order matters: the forward line must have its new length before onDelayChanged() copies it
// to the reverse line. The tail length is refreshed on the same occasion.
void LabDelayV2::setChannelDelay(int channel, int samples)
{
    delayLines[channel].setDelayInSamples(samples);
    refreshTailSpilloverLength();
    onDelayChanged(samples);
}

// Reloads both channels from whichever source is in force. The handler ignores the source that is
// not, so bpmSync must already have its new value when this is called.
void LabDelayV2::refreshActiveDelaySources()
{
    refreshParameterValue(bpmSync ? P::DelayTempo : P::DelayTime, true, true);
    refreshParameterValue(bpmSync ? P::DelayTempoRight : P::DelayTimeRight, true, true);
}

float LabDelayV2::computeLabTailMs() const
{
    // The largest of the four loop gains stands for the whole network: 0.5, 0.7, 0.2 and 0 give
    // 0.7. The cap of 0.99 is needed because a loop with gain 1 never decays and has no finite
    // tail.
    float const loudest = std::max({getParameterValueInRange(P::Feedback), getParameterValueInRange(P::FeedbackRight),
                                    getParameterValueInRange(P::CrossFeedbackLeftToRight),
                                    getParameterValueInRange(P::CrossFeedbackRightToLeft)});
    return tailMsForLoopGain(std::min(0.99f, loudest));
}

void LabDelayV2::refreshTailSpilloverLength()
{
    setTemporaryProcessingModeSettings(computeLabTailMs(), ProcessingMode::Bypass, false);
}

// Copies the forward delays to the reverse lines. The argument is ignored and both channels are
// compared, so a caller may pass anything, as the rate change does with 0.
void LabDelayV2::onDelayChanged(int)
{
    if (!reverseModeAvailable)
        return;
    for (int c = 0; c < 2; ++c)
    {
        // A reverse line that already has the right length is left alone, so a change on one
        // channel does not disturb the other.
        int const n = std::max(0, delayLines[c].getDelayInSamples());
        if (n != reverseLines[c].getDelayInSamples())
            reverseLines[c].setDelayInSamples(n);
    }
}

//==================================================================================================
void LabDelayV2::onParameterValueChange(int index, float value)
{
    // The value is a position from 0 to 1. Cases that need a unit ask getParameterValueInRange(),
    // which relies on the new value being stored before this handler runs; cases whose range is 0
    // to 1 anyway can use the value directly.
    switch (index)
    {
        case P::DelayTime:
        case P::DelayTimeRight:
            // While the tempo is in charge, a new time is not applied to the line;
            // refreshActiveDelaySources() brings it in when sync is switched off.
            if (!bpmSync)
                setChannelDelay(index == P::DelayTime ? 0 : 1, channelDelayFromTime(index, value));
            break;
        case P::DelayTempo:
        case P::DelayTempoRight:
            if (bpmSync)
                setChannelDelay(index == P::DelayTempo ? 0 : 1,
                                channelDelayFromTempo(value, index == P::DelayTempoRight));
            break;
        case P::BpmSync:
            // The flag must change first, because the refresh comes back into this handler, where
            // the delay cases test it.
            bpmSync = value >= 0.5f;
            refreshActiveDelaySources();
            break;
        case P::Feedback:
        case P::FeedbackRight:
            feedback = static_cast<double>(getParameterValueInRange(P::Feedback));
            feedbackRight = static_cast<double>(getParameterValueInRange(P::FeedbackRight));
            refreshTailSpilloverLength();
            break;
        case P::WetLevel:
        case P::WetLevelRight:
            wetLevel = static_cast<double>(getParameterValueInRange(P::WetLevel));
            wetLevelRight = static_cast<double>(getParameterValueInRange(P::WetLevelRight));
            refreshTailSpilloverLength();
            break;
        case P::HpfFrequency:
        {
            float const hz = getParameterValueInRange(index);
            // Both copies of the filter are tuned, including the one left out, so a later mode
            // change finds the right corner already set.
            for (int c = 0; c < 2; ++c)
            {
                setFrequency(loopHighPass[c], hz);
                setFrequency(outputHighPass[c], hz);
            }
            break;
        }
        case P::LpfFrequency:
        {
            float const hz = getParameterValueInRange(index);
            for (int c = 0; c < 2; ++c)
            {
                setFrequency(loopLowPass[c], hz);
                setFrequency(outputLowPass[c], hz);
            }
            break;
        }
        case P::HpfMode:
        case P::LpfMode:
        {
            Section* loop = index == P::HpfMode ? loopHighPass : loopLowPass;
            Section* output = index == P::HpfMode ? outputHighPass : outputLowPass;
            // Below 0.5 the filter sits in the loop and acts again on each repeat, so the echoes
            // grow steadily thinner or duller. From 0.5 up it sits after the read and each repeat
            // is filtered just once.
            bool const inLoop = value < 0.5f;
            for (int c = 0; c < 2; ++c)
            {
                // A section left out keeps no state while it is out: it comes back from rest.
                Section& engaged = inLoop ? loop[c] : output[c];
                if (engaged.mix == 0.0f)
                    engaged.resetMemory();
                // The mixes are exactly 0 or 1, since run() tests for those two values to take its
                // short paths.
                loop[c].mix = inLoop ? 1.0f : 0.0f;
                output[c].mix = inLoop ? 0.0f : 1.0f;
            }
            break;
        }
        case P::Peak1Gain:
        case P::Peak2Gain:
        {
            Section* peak = index == P::Peak1Gain ? peak1 : peak2;
            // Converts decibels to a linear factor: 6 dB gives about 1.995, and 0 dB gives exactly
            // 1, the flat peak that run() can pass through.
            float const gain = std::pow(10.0f, getParameterValueInRange(index) * 0.05f);
            for (int c = 0; c < 2; ++c)
            {
                peak[c].gain = gain;
                peak[c].updateCoefficients();
            }
            break;
        }
        case P::Peak1Frequency:
        case P::Peak2Frequency:
        {
            Section* peak = index == P::Peak1Frequency ? peak1 : peak2;
            float const hz = getParameterValueInRange(index);
            for (int c = 0; c < 2; ++c)
                setFrequency(peak[c], hz);
            break;
        }
        case P::Peak1Q:
        case P::Peak2Q:
        {
            Section* peak = index == P::Peak1Q ? peak1 : peak2;
            float const q = getParameterValueInRange(index);
            for (int c = 0; c < 2; ++c)
            {
                peak[c].q = q;
                peak[c].updateCoefficients();
            }
            break;
        }
        case P::CrossFeedbackLeftToRight:
            crossFeedbackLeftToRight = static_cast<double>(value);
            refreshTailSpilloverLength();
            break;
        case P::CrossFeedbackRightToLeft:
            crossFeedbackRightToLeft = static_cast<double>(value);
            refreshTailSpilloverLength();
            break;
        case P::PingPongMode:
            // A factor of 0 means ping-pong is on: the right line then gets no input of its own
            // and is fed only through the left-to-right cross-feedback.
            pingPongFactor = value >= 0.5f ? 0.0 : 1.0;
            break;
        case P::PitchModulationWaveform:
        case P::AmplitudeModulationWaveform:
        {
            LFO<double>* lfos = index == P::PitchModulationWaveform ? pitchLfo : amplitudeLfo;
            int const w = waveformFor(value);
            for (int c = 0; c < 2; ++c)
            {
                // Both channels are reset together, so the new waveform starts with the phase
                // relation between left and right intact.
                lfos[c].waveform = w;
                lfos[c].resetMemory();
            }
            break;
        }
        case P::PitchModulationRate:
        case P::AmplitudeModulationRate:
        {
            LFO<double>* lfos = index == P::PitchModulationRate ? pitchLfo : amplitudeLfo;
            double const hz = static_cast<double>(getParameterValueInRange(index));
            for (int c = 0; c < 2; ++c)
                lfos[c].setFrequency(hz);
            break;
        }
        case P::PitchModulationDepth:
        {
            double const depth = static_cast<double>(getParameterValueInRange(index));
            // At depth 0 the smoothers rest; modulation that starts again starts them from the
            // LFOs' current values, as if they had followed them all along.
            if (pitchModulationDepth == 0.0 && depth != 0.0)
                for (int c = 0; c < 2; ++c)
                    primePitchSmoother(c);
            pitchModulationDepth = depth;
            break;
        }
        case P::PitchModulationSmoothing:
        {
            float const hz = getParameterValueInRange(index);
            for (int c = 0; c < 2; ++c)
                setFrequency(pitchSmoother[c], hz);
            break;
        }
        case P::AmplitudeModulationDepth:
        {
            // The gain swings between 1 - depth and 1, so modulation only lowers the level and
            // cannot raise the loop gain. A depth of 0.25 gives amplitude 0.125 and offset 0.875,
            // hence 0.75 to 1; depth 0 is a constant 1.
            float const a = getParameterValueInRange(index) * 0.5f;
            for (int c = 0; c < 2; ++c)
            {
                amplitudeLfo[c].amplitude = static_cast<double>(a);
                amplitudeLfo[c].offset = 1.0 - static_cast<double>(a);
            }
            break;
        }
        case P::AmplitudeModulationSmoothing:
        {
            float const hz = getParameterValueInRange(index);
            for (int c = 0; c < 2; ++c)
            {
                Section& s = amplitudeSmoother[c];
                // The corner stays above 0 and at or below half the section's rate. As the range
                // ends at 1000 Hz, the upper limit acts only at rates under 2000 Hz.
                setFrequency(s, std::max(1e-6f, std::min(hz, 0.5f * s.sampleRate)));
            }
            break;
        }
        case P::FlutterSmoothing:
        {
            float const hz = getParameterValueInRange(index);
            for (int c = 0; c < 2; ++c)
                setFrequency(flutter[c].smoother, hz);
            break;
        }
        case P::FlutterDepth:
        {
            // The depth is in milliseconds and becomes a whole number of samples. At 44100 Hz,
            // 0.25 ms is 11.025, rounded up to 12, so amplitude and offset are 6 each and the
            // flutter spans 0 to 12 samples.
            float const exact = std::ceil(getParameterValueInRange(index) * getSampleRate() / 1000.0f);
            double const s = static_cast<double>(toSampleCount(static_cast<double>(exact)));
            for (int c = 0; c < 2; ++c)
            {
                flutter[c].amplitude = s / 2.0;
                flutter[c].offset = s / 2.0;
            }
            break;
        }
        case P::FlutterHoldTime:
        {
            double const ms = static_cast<double>(getParameterValueInRange(index));
            for (int c = 0; c < 2; ++c)
            {
                flutter[c].setHoldTime(ms);
                flutter[c].resetMemory();
            }
            break;
        }
        case P::Spread:
            spread = static_cast<double>(getParameterValueInRange(index));
            break;
        case P::ClipperDrive:
        {
            double const d = static_cast<double>(getParameterValueInRange(index));
            for (Clipper& c : clippers)
                c.setDrive(d);
            break;
        }
        case P::ClipperKnee:
        {
            double const k = static_cast<double>(getParameterValueInRange(index));
            for (Clipper& c : clippers)
                c.setKnee(k);
            break;
        }
        case P::DuckingFactor:
        {
            // Maps 0 to 1 onto ratios from 1 down to about 0.571. Only a value of 0 gives exactly
            // 1.0, which the process methods test to skip the ducker altogether.
            double const ratio = 1.0 / (0.75 * static_cast<double>(value) + 1.0);
            // At ratio 1 the ducker and its side-chain filter rest (the gain is exactly 1); ducking
            // that starts again starts from rest.
            if (ducker.getRatio() == 1.0 && ratio != 1.0)
            {
                ducker.resetMemory();
                sidechainHighPass.resetMemory();
            }
            ducker.setRatio(ratio);
            break;
        }
        case P::DuckingAttack:
            ducker.setAttack(static_cast<double>(getParameterValueInRange(index)));
            break;
        case P::DuckingRelease:
            ducker.setRelease(static_cast<double>(getParameterValueInRange(index)));
            break;
        case P::DuckingSidechainHpf:
            setFrequency(sidechainHighPass, getParameterValueInRange(index));
            break;
        case P::ReverseMode:
        {
            bool const reverse = reverseModeAvailable && value >= 0.5f;
            // Only the pointers change. Both kinds of line already have the same delay, because
            // onDelayChanged() keeps the reverse lines in step.
            for (int c = 0; c < 2; ++c)
                currentLines[c] = reverse ? static_cast<DelayLine<double>*>(&reverseLines[c]) : &delayLines[c];
            break;
        }
        case P::ReverseFadingMode:
            for (ReverseDelayLine<double>& line : reverseLines)
            {
                float const inRange = getParameterValueInRange(index);
                // The bound of 1e6 keeps the cast within int. The result is cut to a whole number
                // and rounded up to an even one, so 7.9 becomes 7 and then 8, before the final
                // limit is applied.
                int e = inRange > 0.0f ? static_cast<int>(std::min(inRange, 1.0e6f)) : 0;
                e += e % 2;
                line.setFadeExponent(std::min(std::max(e, 0), maximumFadeExponent));
            }
            break;
        case P::StereoDelayTimeDeviation:
            stereoDeviation = static_cast<double>(getParameterValueInRange(index));
            // The deviation moves the channels in opposite directions, so both delays must be
            // computed again, from the value stored just above.
            refreshActiveDelaySources();
            break;
        case P::PanLeft:
            panLeft = static_cast<double>(getParameterValueInRange(index));
            break;
        case P::PanRight:
            panRight = static_cast<double>(getParameterValueInRange(index));
            break;
        default:
            // "Status", "Dry Level", "Tail Spillover" and anything beyond the table.
            Base::onParameterValueChange(index, value);
            break;
    }
}

//==================================================================================================
void LabDelayV2::onSampleRateChange(float rate)
{
    // Must be read before the loop below gives the LFO its new rate; it is the rate that
    // maximumModulation still belongs to.
    float const oldRate = pitchLfo[0].sampleRate;
    // The lines take their size for the new rate first, so that the rate change itself finds
    // room for every delay and does not grow them on the way.
    reserveLongestDelay(rate);
    Base::onSampleRateChange(rate);
    for (int c = 0; c < 2; ++c)
    {
        for (Section* s : {&loopHighPass[c], &loopLowPass[c], &outputHighPass[c], &outputLowPass[c], &peak1[c],
                           &peak2[c], &pitchSmoother[c]})
            setRate(*s, rate);
        setLfoRate(pitchLfo[c], rate);
        if (reverseModeAvailable)
            reverseLines[c].setSampleRate(rate);
        setLfoRate(amplitudeLfo[c], rate);
        setRate(amplitudeSmoother[c], rate);
        flutter[c].setSampleRate(rate);
    }
    // Keeps the modulation range constant in time: 177 samples at 44100 Hz become 192.65 and so
    // 192 at 48000 Hz. The two comparisons also turn an infinite or NaN quotient, as from an old
    // rate of 0, into 0.
    float const scaled = static_cast<float>(maximumModulation) * rate / oldRate;
    maximumModulation = scaled > 0.0f && scaled < 2147483647.0f ? static_cast<int>(scaled) : 0;
    setRate(sidechainHighPass, rate);
    ducker.setSampleRate(rate);
    // The flutter depth is held in samples, so it has to be derived again from its milliseconds.
    // This comes after the base class has handled the new rate, because the handler reads
    // getSampleRate().
    refreshParameterValue(P::FlutterDepth, true, true);
    // Both kinds of line keep their time; the reverse lines take the forward lines' delays.
    onDelayChanged(0);
}

void LabDelayV2::onBlockSizeChange(int)
{
    // The shared pass-through keeps no state that depends on the block size.
}

void LabDelayV2::onBpmChange(float)
{
    // The lines hold every note at every tempo (up to their reach): nothing is resized here.
    if (bpmSync)
    {
        // The note fractions stay the same but their length in samples depends on the tempo, so
        // both channels are computed again. With sync off the delays do not depend on the tempo.
        refreshParameterValue(P::DelayTempo, true, true);
        refreshParameterValue(P::DelayTempoRight, true, true);
    }
}

void LabDelayV2::onMemoryReset()
{
    Base::onMemoryReset();
    for (int c = 0; c < 2; ++c)
    {
        for (Section* s : {&loopHighPass[c], &loopLowPass[c], &outputHighPass[c], &outputLowPass[c], &peak1[c],
                           &peak2[c], &pitchSmoother[c]})
            s->resetMemory();
        pitchLfo[c].resetMemory();
        // Cleared whether or not the reverse lines are selected, so that switching to them later
        // does not bring back sound from before the reset.
        reverseLines[c].resetMemory();
        amplitudeLfo[c].resetMemory();
        flutter[c].resetMemory();
    }
    ducker.resetMemory();
    sidechainHighPass.resetMemory();
}

//==================================================================================================
inline double LabDelayV2::loopChain(int c, double u)
{
    // The clipper comes first, so the filters after it also shape the harmonics it adds. Whatever
    // this chain does is applied again on each trip round the loop.
    u = clippers[c].process(u);
    u = run(peak2[c], u);
    u = run(peak1[c], u);
    u = run(loopLowPass[c], u);
    return run(loopHighPass[c], u);
}

inline double LabDelayV2::outputChain(int c, double y)
{
    // These sections lie outside the loop: they colour what is heard, but the signal that feeds
    // back does not pass through them.
    y = run(outputLowPass[c], y);
    return run(outputHighPass[c], y);
}

inline double LabDelayV2::amplitudeGain(int c)
{
    LFO<double>& lfo = amplitudeLfo[c];
    // Without depth the LFO's value is its offset, whatever the waveform (a random one draws on).
    double const v = lfo.amplitude == 0.0 && lfo.waveform != Oscillator<double>::Waveform::Random
                         ? flatValue(lfo)
                         : lfo.generateNextValue();
    // The smoother runs even without depth, so when modulation starts it moves from its settled
    // value and not from rest.
    return step(amplitudeSmoother[c], v);
}

void LabDelayV2::primePitchSmoother(int c)
{
    // The smoother runs over the LFO's values of the recent past (the phase wound back), long
    // enough for its memory of anything earlier to have died away: about thirty time constants,
    // at most 4096 samples (a smoother slower than about 60 Hz keeps a little of the difference).
    Section& s = pitchSmoother[c];
    // A copy is run, so the real LFO keeps its phase.
    LFO<double> probe = pitchLfo[c];
    double const rate = static_cast<double>(getSampleRate());
    double const hz = std::max(static_cast<double>(s.frequency), 1e-3);
    // At 44100 Hz a 1000 Hz smoother gives 220.5, rounded up to 221 samples, while one at 0.1 Hz
    // would need over two million and is held at 4096. The floor on the frequency above keeps the
    // division finite.
    int const n = static_cast<int>(std::min(4096.0, std::max(64.0, std::ceil(5.0 * rate / hz))));
    // Winding back by exactly n steps makes the probe arrive at the LFO's present phase after the
    // loop, so the smoother continues without a gap.
    probe.phase = Oscillator<double>::wrap(probe.phase - static_cast<double>(n) * probe.increment);
    // The smoother may still hold values from when the depth was last above 0, and these must not
    // leak into the new run.
    s.resetMemory();
    for (int k = 0; k < n; ++k)
        step(s, probe.generateNextValue());
}

inline double LabDelayV2::flutterOffset(int c)
{
    LFOWithSampleAndHold<double>& f = flutter[c];
    // When the depth goes to 0 the smoother still has to run down; returning 0 at once would make
    // the read position jump. The short path is taken only when nothing is left in it.
    if (f.amplitude != 0.0 || f.offset != 0.0 || !atRest(f.smoother))
        return f.generateNextValue();
    // No depth and a smoother at rest: the value is 0, and the random source stands still until
    // the flutter has depth again.
    return 0.0;
}

inline double LabDelayV2::readPosition(int c)
{
    // Starts from the set delay and subtracts both modulations. With a delay of 22050, a range of
    // 177, a smoothed LFO value of 0.5 and a depth of 0.25, 22.125 samples come off and the read
    // is at 22027.875.
    double p = static_cast<double>(currentLines[c]->getDelayInSamples());
    if (pitchModulationDepth != 0.0 || pitchLfo[c].waveform == Oscillator<double>::Waveform::Random)
    {
        double const m = step(pitchSmoother[c], pitchLfo[c].generateNextValue());
        p -= static_cast<double>(maximumModulation) * (m * pitchModulationDepth);
    }
    else
        flatValue(pitchLfo[c]);
    p -= flutterOffset(c);
    return p;
}

inline double LabDelayV2::readLine(int c, double position) const
{
    if (currentLines[c] == &delayLines[c])
    {
        // The forward line, called as what it is. A read at a whole sample is that sample (the
        // interpolation's second term is 0).
        LazilyClearedDelayLine<double> const& line = delayLines[c];
        // A short delay with strong modulation can push the position below 1 or even below 0. Such
        // a position, or NaN, falls back to the line's own set delay; the negated test is what
        // includes NaN.
        if (!(position >= 1.0))
            return line.get();
        int const whole = static_cast<int>(position);
        return static_cast<double>(whole) == position ? line.get(whole) : line.getFractional(position);
    }
    DelayLine<double> const& line = *currentLines[c];
    return position >= 1.0 ? line.getFractional(position) : line.get();
}

inline double LabDelayV2::lineTail(int c) const
{
    // The tail is taken at the set delay, without modulation. It feeds the loop, so pitch
    // modulation and flutter affect what is heard but do not build up from repeat to repeat.
    return currentLines[c] == &delayLines[c] ? delayLines[c].get() : currentLines[c]->getBufferTailSample();
}

inline void LabDelayV2::writeLine(int c, double x)
{
    if (currentLines[c] == &delayLines[c])
        delayLines[c].process(x);
    else
        currentLines[c]->process(x);
}

inline void LabDelayV2::runLines(double feedL, double feedR, double& yL, double& yR)
{
    // Both tails are read before either line is written, so each channel's cross-feedback comes
    // from the same moment. Writing first would move a line on and shift its loop by a sample.
    double tails[2] = {lineTail(0), lineTail(1)};
    // The tails serve as the feedback signal unchanged unless a processor is in use, which then
    // overwrites them one sample at a time.
    double f[2] = {tails[0], tails[1]};
    if (!feedbackPassesThrough)
        feedbackProcessor->processStereo(&tails[0], &tails[1], &f[0], &f[1], 1);

    // With feedback 0.5, right-to-left 0.25, tails of 0.4 and 0.2 and an input of 0.1, the left
    // line is fed 0.2 + 0.05 + 0.1 = 0.35 before the loop chain.
    double uL = crossFeedbackRightToLeft * f[1] + feedback * f[0] + feedL;
    uL = loopChain(0, uL);
    double uR = f[0] * crossFeedbackLeftToRight + f[1] * feedbackRight + feedR;
    uR = loopChain(1, uR);

    // The gain is applied before the write, inside the loop, so a repeat carries the modulation of
    // each pass it has made.
    double const gL = amplitudeGain(0);
    writeLine(0, uL * gL);
    double const gR = amplitudeGain(1);
    writeLine(1, uR * gR);

    // The audible reads come after the writes, at positions that the modulation has moved.
    double const pL = readPosition(0);
    double const pR = readPosition(1);
    yL = outputChain(0, readLine(0, pL));
    yR = outputChain(1, readLine(1, pR));
}

void LabDelayV2::onProcessMono(double* input, double* output, int n)
{
    for (int i = 0; i < n; ++i)
    {
        double const x = input[i];
        // In mono only the left line, filters and settings are used; there is no cross-feedback,
        // spread or panning.
        double tail = lineTail(0);
        double f = tail;
        if (!feedbackPassesThrough)
            feedbackProcessor->processMono(&tail, &f, 1);
        double u = f * feedback + x;
        u = loopChain(0, u);
        double const g = amplitudeGain(0);
        writeLine(0, u * g);
        double const p = readPosition(0);
        // The right pitch LFO keeps in step with the left one.
        pitchLfo[1].phase = Oscillator<double>::wrap(pitchLfo[1].phase + pitchLfo[1].increment);
        double y = outputChain(0, readLine(0, p));
        if (ducker.getRatio() != 1.0)
        {
            // The ducker is keyed by the dry input and acts on the delayed signal, so the echoes
            // give way while the source is playing.
            double const s = step(sidechainHighPass, x);
            y = ducker.process(s, y);
        }
        output[i] = y * wetLevel + x * dryLevel;
    }
}

void LabDelayV2::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    for (int i = 0; i < n; ++i)
    {
        double const x = input[i];
        double yL, yR;
        // With ping-pong off both lines receive the input; with it on the factor is 0 and the
        // right line gets silence here.
        runLines(x, pingPongFactor * x, yL, yR);
        if (ducker.getRatio() != 1.0)
        {
            double const s = step(sidechainHighPass, x);
            double g = 1.0;
            yL = ducker.processAndTrackGainReduction(s, yL, g);
            // The right channel takes the gain reduction found for the left, so ducking does not
            // shift the stereo image, and the ducker's state advances once per sample.
            yR *= g;
        }
        double const mid = (yL + yR) * 0.5;
        // Spread scales the difference between the channels: 1 leaves them as they are and 0 makes
        // the wet signal mono. With yL = 1, yR = 0 and spread 0.5, mid is 0.5 and side 0.25,
        // giving 0.75 and 0.25 before the wet levels.
        double const side = (yL - yR) * spread * 0.5;
        double const wL = (mid + side) * wetLevel;
        double const wR = (mid - side) * wetLevelRight;
        double const dry = x * dryLevel;
        // Panning is linear and concerns only the wet signals; 0 is hard left and 1 hard right.
        // The defaults, 0 for left and 1 for right, keep each wet channel on its own side.
        outputLeft[i] = dry + (1.0 - panLeft) * wL + (1.0 - panRight) * wR;
        outputRight[i] = dry + panLeft * wL + panRight * wR;
    }
}

void LabDelayV2::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
{
    double const q = pingPongFactor;
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are read before the outputs are written, so the buffers may be the same.
        double const xL = inputLeft[i];
        double const xR = inputRight[i];
        // With the factor at 1 the channels stay separate. At 0 the right input is added to the
        // left and eR is 0, so the whole signal enters through the left line.
        double const eL = (1.0 - q) * xR + xL;
        double const eR = q * xR;
        double yL, yR;
        runLines(eL, eR, yL, yR);
        if (ducker.getRatio() != 1.0)
        {
            // One key serves both channels: the larger magnitude, so inputs of -0.6 and 0.4 give
            // 0.6. The echoes are ducked whichever side is playing.
            double const s = step(sidechainHighPass, std::max(std::fabs(eL), std::fabs(eR)));
            double g = 1.0;
            yL = ducker.processAndTrackGainReduction(s, yL, g);
            yR *= g;
        }
        double const mid = (yL + yR) * 0.5;
        double const side = (yL - yR) * spread * 0.5;
        double const wL = (mid + side) * wetLevel;
        double const wR = (mid - side) * wetLevelRight;
        outputLeft[i] = eL * dryLevel + (1.0 - panLeft) * wL + (1.0 - panRight) * wR;
        outputRight[i] = eR * dryLevel + panLeft * wL + panRight * wR;
    }
}

} // namespace Tavrel
