/*
 * Runs pitch detection on the first input channel while the audio passes through or is silenced,
 * and smooths the result for a display. Status and Mute select the processing mode: normal and
 * muted callbacks accumulate samples in the tuner, bypassed ones only advance it. The polling side
 * reads the latest frequency and moves the needle one step per call. Smoothing coefficient and
 * needle position are atomics because parameter, rate and reset callbacks write them too.
 */
#include "models/utilities/GuitarTuner.h"

#include "tavrel_audio/processors/SampleBlocks.h"

#include <cstring>

namespace Tavrel
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

Range<float> linearRange(float minimum, float maximum)
{
    return Range<float>(minimum, maximum, ScaleType::Linear, 0.0f, 0.0f, true, true);
}

// The n > 0 test guards the cast, since a negative count would become a huge size. memmove also
// copes with partly overlapping buffers.
void copyUnlessSame(double* out, double const* in, int n)
{
    if (out != in && n > 0)
        std::memmove(out, in, sizeof(double) * static_cast<std::size_t>(n));
}
} // namespace

GuitarTuner::GuitarTuner(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, 3, 2, 2, sampleRate),
      tuner(PitchDetector<double>::cumulativeMeanNormalisedDifference, windowLength, sampleRate, hop, 220.0f),
      smoothingSampleRate(sampleRate)
{
    setSmoothingFrequency(800.0);
    registerParameter(Parameters::Status, "Status", 1.0f, linearRange(0.0f, 1.0f));
    registerParameter(Parameters::Mute, "Mute", 0.0f, linearRange(0.0f, 1.0f));
    registerParameter(Parameters::Sensitivity, "Sensitivity", 0.5f, linearRange(200.0f, 800.0f));
    reloadProgram();
}

// Inverse of setCalibrationFrequency(), which divides A4 by 32 (0.5 times 0.0625): 440 Hz is
// stored as 13.75 and read back as 13.75 * 16 / 0.5. An empty table gives 0.
double GuitarTuner::getCalibrationFrequency() const
{
    auto const& table = tuner.getNoteTable();
    if (table.size() == 0)
        return 0.0;
    return static_cast<double>(static_cast<float>(table[0].reference * 16.0)) / calibrationScale;
}

void GuitarTuner::setCalibrationFrequency(double f)
{
    if (tuner.getNoteTable().size() == 0)
        return;
    float const r = static_cast<float>(f * calibrationScale) * 0.0625f;
    tuner.setReference(r);
}

// One-pole low-pass with smoothedPosition as its state. Each call covers the fraction b of the
// remaining distance, so the polling rate affects the needle's speed: with b = 0.5 and a target of
// 0.5 it goes 0, 0.25, 0.375.
double GuitarTuner::getCurrentPitchSmoothed()
{
    double const b = coefficient.load(std::memory_order_relaxed);
    double const y = b * tuner.getCurrentPitch() + (1.0 - b) * smoothedPosition.load(std::memory_order_relaxed);
    smoothedPosition.store(y, std::memory_order_relaxed);
    return y;
}

// Loads the frequency once and derives every field from that copy, so they agree even if the audio
// thread publishes a new reading meanwhile.
void GuitarTuner::getCurrentState(State& s) const
{
    double const frequency = tuner.getCurrentFrequency();
    s.position = tuner.getPositionForFrequency(frequency);
    s.frequency = frequency;
    s.note = tuner.getNoteForFrequency(static_cast<float>(frequency));
    s.noteClass = Note::Class::fromNote(s.note);
    s.hasPitch = frequency > 0.0;
}

// Works from the stored parameters, not from the value argument, so the new value must be stored
// before this runs. Status outranks Mute: Status 0 with Mute 1 gives Bypass.
void GuitarTuner::onParameterValueChange(int index, float value)
{
    float const mute = getParameterValue(Parameters::Mute);
    float const status = getParameterValue(Parameters::Status);
    if (index == Parameters::Status || index == Parameters::Mute)
    {
        if (status < 0.5f)
            setProcessingMode(ProcessingMode::Bypass);
        else if (mute >= 0.5f)
            setProcessingMode(ProcessingMode::Mute);
        else
            setProcessingMode(ProcessingMode::Normal);
    }
    else if (index == Parameters::Sensitivity)
    {
        setSmoothingFrequency(static_cast<double>(getParameterValueInRange(Parameters::Sensitivity)));
    }
}

// w / (w + 1) stays between 0 and 1 for a positive frequency: 800 Hz at 48 kHz gives w = 0.105 and
// a coefficient of 0.095.
void GuitarTuner::setSmoothingFrequency(double hz)
{
    double const w = hz * twoPi / static_cast<double>(smoothingSampleRate);
    coefficient.store(w / (w + 1.0), std::memory_order_relaxed);
}

void GuitarTuner::onSampleRateChange(float newRate)
{
    tuner.setSampleRate(newRate);
    // Derive the smoothing frequency back from the coefficient at the old rate, then recompute
    // the coefficient for the new rate: the sensitivity survives the change.
    double b = coefficient.load(std::memory_order_relaxed);
    // Keeps 1 - b above zero for the division below; the negated test also catches NaN.
    if (!(b < 1.0))
        b = 0.999999;
    float const sensitivity = static_cast<float>(b / ((1.0 - b) * twoPi / static_cast<double>(smoothingSampleRate)));
    // The line above needs the old rate and the call below the new one. At 800 Hz, going from 48
    // to 96 kHz lowers the coefficient from 0.095 to 0.050.
    smoothingSampleRate = newRate;
    setSmoothingFrequency(static_cast<double>(sensitivity));
}

// The needle restarts from 0, not from the in-tune 0.5; the coefficient is kept.
void GuitarTuner::onMemoryReset()
{
    tuner.reset();
    smoothedPosition.store(0.0, std::memory_order_relaxed);
}

void GuitarTuner::onProcessMono(double* input, double* output, int n)
{
    tuner.accumulate(input, n);
    copyUnlessSame(output, input, n);
}

void GuitarTuner::onProcessMonoMute(double* input, double* output, int n)
{
    // Must precede the clear, which would wipe the input when both share one buffer.
    tuner.accumulate(input, n);
    SampleBlocks::clear(output, n);
}

// onProcessMono() already feeds the tuner; accumulating here as well would count the samples
// twice.
void GuitarTuner::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    onProcessMono(input, outputLeft, n);
    copyUnlessSame(outputRight, outputLeft, n);
}

void GuitarTuner::onProcessMonoToStereoMute(double* input, double* outputLeft, double* outputRight, int n)
{
    // Analyses like the other muted layouts.
    tuner.accumulate(input, n);
    SampleBlocks::clear(outputLeft, n);
    SampleBlocks::clear(outputRight, n);
}

void GuitarTuner::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
{
    tuner.accumulate(inputLeft, n);
    copyUnlessSame(outputLeft, inputLeft, n);
    copyUnlessSame(outputRight, inputRight, n);
}

void GuitarTuner::onProcessStereoMute(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                      int n)
{
    tuner.accumulate(inputLeft, n);
    SampleBlocks::clear(outputLeft, n);
    SampleBlocks::clear(outputRight, n);
}

// The base class produces the output. advance() gets only the block length, so no new samples
// enter the analysis; the other bypass layouts work alike.
void GuitarTuner::onProcessMonoBypass(double* input, double* output, int n)
{
    ProgrammableSpecializedAudioProcessor<double>::onProcessMonoBypass(input, output, n);
    tuner.advance(n);
}

void GuitarTuner::onProcessMonoToDualMonoBypass(double* input, double* outputLeft, double* outputRight, int n)
{
    ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToDualMonoBypass(input, outputLeft, outputRight, n);
    tuner.advance(n);
}

void GuitarTuner::onProcessMonoToStereoBypass(double* input, double* outputLeft, double* outputRight, int n)
{
    ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereoBypass(input, outputLeft, outputRight, n);
    tuner.advance(n);
}

void GuitarTuner::onProcessStereoBypass(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                                        int n)
{
    ProgrammableSpecializedAudioProcessor<double>::onProcessStereoBypass(inputLeft, inputRight, outputLeft, outputRight,
                                                                         n);
    tuner.advance(n);
}

void GuitarTuner::onProcessStereoToDualMonoBypass(double* inputLeft, double* inputRight, double* outputLeft,
                                                  double* outputRight, int n)
{
    ProgrammableSpecializedAudioProcessor<double>::onProcessStereoToDualMonoBypass(inputLeft, inputRight, outputLeft,
                                                                                   outputRight, n);
    tuner.advance(n);
}

} // namespace Tavrel
