#include "models/dynamics/NoiseGate.h"

namespace Tavrel
{

NoiseGate::NoiseGate(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      gate(0.0, sampleRate),
      thresholdDb(gate.getThreshold()),
      attackMs(gate.getAttack()),
      decayMs(gate.getRelease())
{
    registerParameter(Parameters::Status, "Status", 1.0f, Range<float>(0.0f, 1.0f));
    registerParameter(Parameters::Threshold, "Threshold", 0.4f, Range<float>(-90.0f, 0.0f));
    registerParameter(Parameters::Attack, "Attack", 0.1f, Range<float>(0.01f, 50.0f));
    registerParameter(Parameters::Decay, "Decay", 0.25f, Range<float>(1.0f, 200.0f));
    reloadProgram();
    applySettings();
}

void NoiseGate::onParameterValueChange(int index, float normalisedValue)
{
    switch (index)
    {
        case Parameters::Status:
            setProcessingMode(normalisedValue >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
            break;
        case Parameters::Threshold:
            thresholdDb.store(static_cast<double>(getParameterValueInRange(index)), std::memory_order_relaxed);
            break;
        case Parameters::Attack:
            attackMs.store(static_cast<double>(getParameterValueInRange(index)), std::memory_order_relaxed);
            break;
        case Parameters::Decay:
            decayMs.store(static_cast<double>(getParameterValueInRange(index)), std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void NoiseGate::onSampleRateChange(float sampleRate)
{
    gate.setSampleRate(sampleRate);
}

void NoiseGate::applySettings()
{
    double const threshold = thresholdDb.load(std::memory_order_relaxed);
    if (threshold != gate.getThreshold())
        gate.setThreshold(threshold);
    double const attack = attackMs.load(std::memory_order_relaxed);
    if (attack != gate.getAttack())
        gate.setAttack(attack);
    double const decay = decayMs.load(std::memory_order_relaxed);
    if (decay != gate.getRelease())
        gate.setRelease(decay);
}

void NoiseGate::onProcessMono(double* in, double* out, int n)
{
    if (n <= 0)
        return;
    applySettings();
    for (int i = 0; i < n; ++i)
        out[i] = gate.process(in[i]);
}

void NoiseGate::onMemoryReset()
{
    gate.resetMemory();
}

} // namespace Tavrel
