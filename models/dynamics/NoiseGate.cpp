/*
 * Feeds normalised parameter values to a mono gate and runs each block through it sample by
 * sample. Threshold, attack and decay are posted in real units by the change hook and wait in a
 * mailbox until applySettings() drains them at the start of a block. Status takes no such detour:
 * it sets the processing mode directly.
 */
#include "models/dynamics/NoiseGate.h"

namespace Tavrel
{

NoiseGate::NoiseGate(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      gate(0.0, sampleRate)
{
    registerParameter(Parameters::Status, "Status", 1.0f, Range<float>(0.0f, 1.0f));
    registerParameter(Parameters::Threshold, "Threshold", 0.4f, Range<float>(-90.0f, 0.0f));
    registerParameter(Parameters::Attack, "Attack", 0.1f, Range<float>(0.01f, 50.0f));
    registerParameter(Parameters::Decay, "Decay", 0.25f, Range<float>(1.0f, 200.0f));
    // The reload has to come before applySettings(): it posts the defaults, and the drain then
    // hands them to the gate, so getGate() shows them before the first block.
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
        case Parameters::Attack:
        case Parameters::Decay:
            pending.post(index, getParameterValueInRange(index));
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
    pending.drain([this](int index, float value) {
        double const v = static_cast<double>(value);
        switch (index)
        {
            case Parameters::Threshold:
                // Widening float to double is exact, so posting an unchanged value compares equal
                // and skips the setter.
                if (v != gate.getThreshold())
                    gate.setThreshold(v);
                break;
            case Parameters::Attack:
                if (v != gate.getAttack())
                    gate.setAttack(v);
                break;
            case Parameters::Decay:
                if (v != gate.getRelease())
                    gate.setRelease(v);
                break;
            default:
                break;
        }
    });
}

void NoiseGate::onProcessMono(double* in, double* out, int n)
{
    // An empty block returns before the drain, leaving posted settings for the next block with
    // samples.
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
