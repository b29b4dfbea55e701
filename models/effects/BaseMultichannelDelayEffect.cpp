/*
 * Keeps one delay line per channel at a common length, worked out from either a time in
 * milliseconds or a note value at the current tempo, and tells the framework how long the echoes
 * ring on. Changes that affect the length end in setDelay(), which sets the lines, recomputes the
 * tail from them and then notifies the derived class. BPM sync decides which of the two sources is
 * live; the other's parameter value is read when sync is switched over. Feedback and wet level
 * refresh the tail as well, since both decide how many repeats count.
 */
#include "models/effects/BaseMultichannelDelayEffect.h"
#include "models/effects/LazilyClearedDelayLine.h"
#include "models/effects/StatusSwitch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Tavrel
{

namespace
{

/** A rounded-up sample count: 0 when not positive (or NaN) or beyond the int range. */
int toSampleCount(double exact)
{
    // Written as a negated comparison so that NaN is rejected too. Casting NaN or a value beyond
    // the int range would be undefined behaviour.
    if (!(exact > 0.0) || exact > 2147483647.0)
        return 0;
    return static_cast<int>(exact);
}

} // namespace

template <typename T, int N, template <typename> class Line>
BaseMultichannelDelayEffect<T, N, Line>::BaseMultichannelDelayEffect(String const& name, int parameterCount,
                                                                     double minimumDelay, double maximumDelay,
                                                                     float sampleRate)
    : ProgrammableSpecializedAudioProcessor<T>(name, parameterCount, N, N, sampleRate),
      minimumDelayMs(minimumDelay),
      maximumDelayMs(maximumDelay)
{
    // The lines start at 44.1 kHz with room for two seconds; they take the processor's rate
    // first, so that their delays in milliseconds hold from the start.
    int const maximumSamples = toSampleCount(std::ceil(static_cast<double>(sampleRate) * maximumDelayMs / 1000.0));
    for (Line<T>& line : delayLines)
    {
        line.setSampleRate(sampleRate);
        line.setDelayInSamples(maximumSamples);
    }

    Range<float> const unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    Range<float> const time(static_cast<float>(minimumDelayMs), static_cast<float>(maximumDelayMs), ScaleType::Linear,
                            0.0f, 0.0f, true, true);
    this->registerParameter(Parameters::Status, "Status", 1.0f, unit);
    this->registerParameter(Parameters::DelayTime, "Delay Time", 0.5f, time);
    this->registerParameter(Parameters::DelayTempo, "Delay Tempo", 0.5f, unit);
    this->registerParameter(Parameters::BpmSync, "BPM Sync", 0.0f, unit);
    // The defaults of the three levels are the member initialisers passed as normalised values.
    // That works because the range is 0 to 1, where normalised and real values coincide.
    this->registerParameter(Parameters::Feedback, "Feedback", static_cast<float>(feedback), unit);
    this->registerParameter(Parameters::DryLevel, "Dry Level", static_cast<float>(dryLevel), unit);
    this->registerParameter(Parameters::WetLevel, "Wet Level", static_cast<float>(wetLevel), unit);
    this->registerParameter(Parameters::TailSpillover, "Tail Spillover", 0.0f, unit);
    // Virtual calls made during this constructor reach this class's versions, not a derived
    // class's, so derived hooks do not see this pass over the parameters.
    this->reloadProgram();
}

template <typename T, int N, template <typename> class Line>
BaseMultichannelDelayEffect<T, N, Line>::~BaseMultichannelDelayEffect() = default;

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::setDelay(int samples)
{
    int const clamped = std::max(0, samples);
    for (Line<T>& line : delayLines)
        line.setDelayInSamples(clamped);
    refreshTailSpilloverLength();
    onDelayChanged(samples);
}

template <typename T, int N, template <typename> class Line>
float BaseMultichannelDelayEffect<T, N, Line>::computeTailSpilloverMs() const
{
    // The factor 0.99 makes full feedback count as a loop gain just below 1, so the estimated
    // level still falls with each repeat.
    return tailMsForLoopGain(this->getParameterValue(Parameters::Feedback) * 0.99f);
}

template <typename T, int N, template <typename> class Line>
float BaseMultichannelDelayEffect<T, N, Line>::tailMsForLoopGain(float gain) const
{
    float const period =
        std::max(0.0f, static_cast<float>(delayLines[0].getDelayInSamples()) / this->getSampleRate() * 1000.0f);
    // A wet level of 1e-6 or less skips the loop and leaves the count at 1, which gives a tail of
    // four periods.
    float level = static_cast<float>(wetLevel);
    int repeats = 1;
    // Counting stops once the tail reaches its cap (further repeats cannot change the result) or
    // when the period is 0 (the tail is 0 whatever the count), so that a feedback gain of 1 or
    // more, which a normalised value above 1 gives, cannot keep the loop running.
    if (level > 1e-6f && period > 0.0f)
    {
        // For example, 22050 samples at 44.1 kHz are a period of 500 ms. With a wet level of 0.5
        // and a gain of 0.495 the level drops below 1e-6 after 19 passes, so repeats ends at 20
        // and the tail is 500 × 20 × 4 = 40000 ms.
        do
        {
            level *= gain;
            ++repeats;
        } while (level > 1e-6f && period * static_cast<float>(repeats) * 4.0f < maximumTailMs);
    }
    return std::min(maximumTailMs, period * static_cast<float>(repeats) * 4.0f);
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::refreshTailSpilloverLength()
{
    this->setTemporaryProcessingModeSettings(computeTailSpilloverMs(), ProcessingMode::Bypass, false);
}

template <typename T, int N, template <typename> class Line>
int BaseMultichannelDelayEffect<T, N, Line>::tempoDelaySamples(float normalised) const
{
    // Four beats make a whole note: 2000 ms at 120 BPM. A table entry of 0.25 would then give 500
    // ms, or 22050 samples at 44.1 kHz.
    float const wholeNoteMs = 60000.0f / this->getBpm() * 4.0f;
    double const ms = static_cast<double>(wholeNoteMs) * static_cast<double>(tempoFractions[tempoIndex(normalised)]);
    return toSampleCount(std::ceil(static_cast<double>(this->getSampleRate()) * ms / 1000.0));
}

template <typename T, int N, template <typename> class Line>
int BaseMultichannelDelayEffect<T, N, Line>::timeDelaySamples(float normalised) const
{
    // Maps the value passed in rather than the stored one. With a range of 10 to 1000 ms, 0.5
    // gives 505 ms, which is 24240 samples at 48 kHz.
    Range<float> const& range = this->getParameterRange(Parameters::DelayTime);
    float const ms =
        range.min
        + Math::Curves::linearizeFromCurve(normalised, range.scaleType, range.curveParameter1, range.curveParameter2)
              * (range.max - range.min);
    return toSampleCount(static_cast<double>(std::ceil(ms * this->getSampleRate() / 1000.0f)));
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onParameterValueChange(int index, float value)
{
    if (onBaseParameterValueChange(index, value))
        return;
    switch (index)
    {
        case Parameters::Status:
            applyStatusSwitch(*this, value, Parameters::TailSpillover);
            break;
        case Parameters::DelayTime:
            // While sync is on the new time leaves the lines alone; the BpmSync case picks it up
            // when sync is switched off.
            if (!bpmSync)
                setDelay(timeDelaySamples(value));
            break;
        case Parameters::DelayTempo:
            if (bpmSync)
                setDelay(tempoDelaySamples(value));
            break;
        case Parameters::BpmSync:
            // The flag is set before setDelay(), so a derived class asking isBpmSyncOn() from
            // onDelayChanged() sees the new state.
            bpmSync = value >= 0.5f;
            if (bpmSync)
                setDelay(tempoDelaySamples(this->getParameterValue(Parameters::DelayTempo)));
            else
                setDelay(timeDelaySamples(this->getParameterValue(Parameters::DelayTime)));
            break;
        case Parameters::Feedback:
            feedback = static_cast<double>(this->getParameterValueInRange(Parameters::Feedback));
            refreshTailSpilloverLength();
            break;
        case Parameters::DryLevel:
            dryLevel = static_cast<double>(this->getParameterValueInRange(Parameters::DryLevel));
            break;
        case Parameters::WetLevel:
            // Stored before the refresh, because the tail count starts from wetLevel. The dry
            // level has no part in the tail and needs no refresh.
            wetLevel = static_cast<double>(this->getParameterValueInRange(Parameters::WetLevel));
            refreshTailSpilloverLength();
            break;
        default:
            // "Tail Spillover" is read when the status or the master mode changes.
            break;
    }
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onBpmChange(float bpm)
{
    // The length is derived from getBpm(), not from the argument, so the processor's tempo must
    // already be the new one when this hook runs. Without sync the tempo has no influence on the
    // delay.
    if (bpmSync)
        setDelay(tempoDelaySamples(this->getParameterValue(Parameters::DelayTempo)));
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onMasterProcessingModeAboutToChange(typename ProcessingMode::Value mode,
                                                                                  bool immediate)
{
    if (mode == ProcessingMode::Bypass)
    {
        // The tail is allowed only when spillover is on and the change need not be immediate.
        // Otherwise the lines are cleared, so that old repeats do not sound when the section comes
        // back.
        if (this->getParameterValue(Parameters::TailSpillover) >= 0.5f && !immediate)
            this->setProcessingMode(ProcessingMode::TemporaryTail);
        else
            this->resetMemory();
    }
    else if (mode == ProcessingMode::Normal && this->getParameterValue(Parameters::Status) >= 0.5f)
    {
        // A tail started when the section was bypassed ends with the own mode at bypass: a
        // delay that is switched on comes back with its section.
        this->setProcessingMode(ProcessingMode::Normal);
    }
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::reserveMaximumDelay()
{
    for (Line<T>& line : delayLines)
    {
        // Uses the line's own rate, not the processor's, so each line must have its rate set
        // before this is called.
        double const exact = std::ceil(static_cast<double>(line.getSampleRate()) * maximumDelayMs / 1000.0);
        line.ensureBufferSize(toSampleCount(exact));
    }
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onSampleRateChange(float rate)
{
    // Each line keeps its time, not its sample count: 500 ms goes from 22050 samples at 44.1 kHz
    // to 24000 at 48 kHz.
    for (Line<T>& line : delayLines)
        line.setSampleRate(rate);
    // Comes after the loop because the room needed depends on the new rate; 2000 ms need 88200
    // samples at 44.1 kHz but 96000 at 48 kHz.
    reserveMaximumDelay();
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onMemoryReset()
{
    for (Line<T>& line : delayLines)
        line.resetMemory();
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onMemoryCopy(AudioComponent const& other)
{
    // The cast is unchecked: the other component must be the same instantiation of this template.
    // Channels are copied pairwise.
    auto const& source = static_cast<BaseMultichannelDelayEffect const&>(other);
    for (int c = 0; c < N; ++c)
        delayLines[c].copyMemory(source.delayLines[c], true);
}

template <typename T, int N, template <typename> class Line>
void BaseMultichannelDelayEffect<T, N, Line>::onMemoryCopyForCrossfade(AudioComponent const& other)
{
    auto const& source = static_cast<BaseMultichannelDelayEffect const&>(other);
    for (int c = 0; c < N; ++c)
        delayLines[c].copyMemory(source.delayLines[c], false);
}

template <typename T, int N, template <typename> class Line>
bool BaseMultichannelDelayEffect<T, N, Line>::onMemoryCopyForCrossfadeStep(AudioComponent const& other, bool first,
                                                                           int samples)
{
    // The branch not taken is discarded at compile time, so a plain DelayLine does not need a
    // copyMemoryForCrossfadeStep().
    if constexpr (std::is_same_v<Line<T>, LazilyClearedDelayLine<T>>)
    {
        auto const& source = static_cast<BaseMultichannelDelayEffect const&>(other);
        bool complete = true;
        // The step call stands to the left of && so that every channel advances, even after an
        // earlier one has reported that it is not finished.
        for (int c = 0; c < N; ++c)
            complete = delayLines[c].copyMemoryForCrossfadeStep(source.delayLines[c], first, samples) && complete;
        return complete;
    }
    else
    {
        // These lines are copied whole on the first step, and later steps have nothing left to do,
        // so each call reports completion.
        if (first)
            onMemoryCopyForCrossfade(other);
        return true;
    }
}

// The member definitions live in this source file, so another sample type, channel count or line
// type needs its own instantiation here to link.
template class BaseMultichannelDelayEffect<double, 2, DelayLine>;
template class BaseMultichannelDelayEffect<double, 2, LazilyClearedDelayLine>;

} // namespace Tavrel
