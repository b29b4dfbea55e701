#include "models/effects/PlateReverb.h"
#include "models/effects/StatusSwitch.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{

double decibelsToGain(float decibels)
{
    return static_cast<double>(std::pow(10.0f, 0.05f * decibels));
}

void scale(double* x, int n, double gain)
{
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
}

} // namespace

PlateReverb::PlateReverb(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 2, 2, sampleRate),
      plate(std::make_unique<Plate>(Plate::Properties(), 44100.0f))
{
    plate->reservePreDelay(maximumPreDelayMs);
    setTemporaryProcessingModeSettings(tailSpilloverMs, ProcessingMode::Bypass, false);

    Range<float> const unit(0.0f, 1.0f);
    Range<float> const level(-18.0f, 18.0f);
    registerParameter(Parameters::Status, "Status", 1.0f, unit);
    registerParameter(Parameters::InputLevel, "Input Level", 0.5f, level);
    registerParameter(Parameters::OutputLevel, "Output Level", 0.5f, level);
    registerParameter(Parameters::DryLevel, "Dry Level", 1.0f, unit);
    registerParameter(Parameters::WetLevel, "Wet Level", 0.5f, unit);
    registerParameter(Parameters::PreDelay, "Pre Delay", 0.0f, Range<float>(5.0f, 200.0f));
    registerParameter(Parameters::EarlyReflections, "Early Reflections", 0.0f, unit);
    registerParameter(Parameters::Damping, "Damping", 0.5f, unit);
    registerParameter(Parameters::Density, "Density", 0.7f, unit);
    registerParameter(Parameters::Time, "Time", 0.5f, Range<float>(0.45f, 0.75f));
    registerParameter(Parameters::ModulationDepth, "Modulation Depth", 0.0f, unit);
    registerParameter(Parameters::ModulationRate, "Modulation Rate", 0.0f, unit);
    registerParameter(Parameters::HpfFrequency, "HPF Frequency", 0.0f, Range<float>(10.0f, 1000.0f));
    registerParameter(Parameters::LpfFrequency, "LPF Frequency", 1.0f, Range<float>(100.0f, 22050.0f));
    registerParameter(Parameters::TailSpillover, "Tail Spillover", 0.0f, unit);
    reloadProgram();
    applyPendingSettings();
    // The plate is built for 44.1 kHz; a processor built at another rate gets no rate change for
    // it from the framework, so the plate is brought to it here.
    if (sampleRate != 44100.0f)
        onSampleRateChange(sampleRate);
}

PlateReverb::~PlateReverb() = default;

void PlateReverb::onParameterValueChange(int index, float value)
{
    if (index == Parameters::Status)
    {
        applyStatusSwitch(*this, value, Parameters::TailSpillover);
        return;
    }
    // "Tail Spillover" is read when the processor is switched off.
    if (index != Parameters::TailSpillover)
        pending.post(index, value);
}

void PlateReverb::applySetting(int index, float normalised)
{
    // The ranges are fixed at construction: reading them here does not race with the setter.
    float const v = getParameterRange(index).toPhysical(normalised);
    double const d = static_cast<double>(v);
    switch (index)
    {
        case Parameters::InputLevel:
            inputGain = decibelsToGain(v);
            break;
        case Parameters::OutputLevel:
            outputGain = decibelsToGain(v);
            break;
        case Parameters::DryLevel:
            plate->setParameter(Plate::Parameters::DryGain, d);
            break;
        case Parameters::WetLevel:
            plate->setParameter(Plate::Parameters::WetGain, d);
            break;
        case Parameters::PreDelay:
            // The line holds the range's longest pre-delay: a value beyond it (a normalised value
            // above 1) would grow the line on the audio thread.
            plate->setParameter(Plate::Parameters::PreDelay, std::min(d, maximumPreDelayMs));
            break;
        case Parameters::EarlyReflections:
            plate->setParameter(Plate::Parameters::EarlyReflectionsLevel, d);
            break;
        case Parameters::Damping:
            plate->setParameter(Plate::Parameters::Damping, d);
            break;
        case Parameters::Density:
            plate->setParameter(Plate::Parameters::Density, d);
            break;
        case Parameters::Time:
            plate->setParameter(Plate::Parameters::Decay, d);
            break;
        case Parameters::ModulationDepth:
            plate->setParameter(Plate::Parameters::ModulationDepth, d);
            break;
        case Parameters::ModulationRate:
            plate->setParameter(Plate::Parameters::ModulationRate, d);
            break;
        case Parameters::HpfFrequency:
            plate->setParameter(Plate::Parameters::HighPassFrequency, d);
            break;
        case Parameters::LpfFrequency:
            plate->setParameter(Plate::Parameters::LowPassFrequency, d);
            break;
        default:
            break;
    }
}

void PlateReverb::applyPendingSettings()
{
    // A pre-delay change only moves the read position unless its ring has to grow.
    int const ringBefore = plate->getPreDelayLine().getSize();
    pending.drain([this](int index, float value) { applySetting(index, value); });
    if (plate->getPreDelayLine().getSize() != ringBefore)
        markMemoryWritten();
    if (resetPending.exchange(false, std::memory_order_acq_rel))
        clearPlate();
}

void PlateReverb::clearPlate()
{
    if (memoryClean.load(std::memory_order_acquire))
        return;
    plate->resetMemory();
    memoryClean.store(true, std::memory_order_release);
}

void PlateReverb::onSampleRateChange(float sampleRate)
{
    applyPendingSettings();
    markMemoryWritten();
    plate->setSampleRate(sampleRate);
    plate->reservePreDelay(maximumPreDelayMs);
}

void PlateReverb::resetMemoryWhileIdle()
{
    resetPending.store(false, std::memory_order_relaxed);
    applyPendingSettings();
    clearPlate();
}

void PlateReverb::onMemoryReset()
{
    // Asked for from any thread (a switch-off arrives on the parameter's thread): the plate is
    // cleared by the audio thread before it next processes.
    resetPending.store(true, std::memory_order_release);
}

void PlateReverb::onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate)
{
    if (mode == ProcessingMode::Bypass)
    {
        if (getParameterValue(Parameters::TailSpillover) >= 0.5f && !immediate)
            setProcessingMode(ProcessingMode::TemporaryTail);
        else
            resetMemory();
    }
    else if (mode == ProcessingMode::Normal && getParameterValue(Parameters::Status) >= 0.5f)
    {
        // A tail started when the section was bypassed ends with the own mode at bypass: a
        // reverb that is switched on comes back with its section.
        setProcessingMode(ProcessingMode::Normal);
    }
}

void PlateReverb::onProcessMono(double* input, double* output, int n)
{
    applyPendingSettings();
    markMemoryWritten();
    scale(input, n, inputGain);
    plate->process(input, output, n);
    scale(output, n, outputGain);
}

void PlateReverb::onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n)
{
    applyPendingSettings();
    markMemoryWritten();
    scale(input, n, inputGain);
    plate->process(input, outputLeft, outputRight, n);
    scale(outputLeft, n, outputGain);
    scale(outputRight, n, outputGain);
}

void PlateReverb::onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight, int n)
{
    applyPendingSettings();
    markMemoryWritten();
    scale(inputLeft, n, inputGain);
    scale(inputRight, n, inputGain);
    plate->process(inputLeft, inputRight, outputLeft, outputRight, n);
    scale(outputLeft, n, outputGain);
    scale(outputRight, n, outputGain);
}

} // namespace Tavrel
