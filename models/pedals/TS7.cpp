/*
 * Runs the overdrive's stages in series for each sample and carries knob changes from the
 * parameter hook to those stages. The hook only posts values, apart from the processing mode;
 * applyPendingSettings drains them in the constructor and at the start of each block, before the
 * first sample is computed. The 4.5 V bias is removed after the input buffer and added again
 * before the output buffer, so the clipper and tone network work around 0 V.
 */
#include "models/pedals/TS7.h"

#include "models/diodes/PedalDiodeModels.h"
#include "models/pedals/PotTapers.h"

#include <memory>

namespace Tavrel
{

namespace
{
constexpr double gainResistorMinimum = 51000.0;
constexpr double gainPotResistance = 500000.0;
constexpr double hpfResistor = 4700.0, hpfCapacitor = 47e-9;
constexpr double hotHpfResistor = 1000.0, hotHpfCapacitor = 470e-9;
constexpr double feedbackCapacitor = 51e-12;
constexpr double bias = TS7Transistor::biasVoltage;
} // namespace

TS7::TS7(const String& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      inputBuffer(sampleRate),
      clipper(TS7DiodeModels::shockleyModel, gainResistorMinimum, hpfResistor, hpfCapacitor, feedbackCapacitor,
              sampleRate),
      toneLevel(std::unique_ptr<TS7ToneLevelCircuit>(new TS7ToneLevelCircuit(0.0, sampleRate)), glideTolerance,
                glideCoefficient),
      outputBuffer(sampleRate),
      dcBlocker(dcBlockerFrequency, sampleRate)
{
    // Primes the blocker with the 4.5 V that the input buffer gives at rest, the same values
    // onMemoryReset uses; the two calls must stay in step.
    dcBlocker.setMemory(bias, 0.0, true);

    const Range<float> unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    registerParameter(Parameters::Status, "Status", 1.0f, unit);
    registerParameter(Parameters::Drive, "Drive", 0.0f, unit);
    registerParameter(Parameters::Tone, "Tone", 0.5f, unit);
    registerParameter(Parameters::Level, "Level", 0.5f, unit);
    registerParameter(Parameters::Hot, "Hot", 0.0f, unit);
    reloadProgram();
    // Drains whatever has been posted during construction, so the stages do not wait for the first
    // block to receive it.
    applyPendingSettings();
}

double TS7::gainResistorForDrive(float drive)
{
    // A taper result of 0.1 gives 51000 + 50000 = 101000 Ω.
    return gainResistorMinimum + gainPotResistance * PotTapers::taper10(drive);
}

void TS7::onParameterValueChange(int index, float value)
{
    if (index == Parameters::Status)
    {
        setProcessingMode(value >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
        return;
    }
    pending.post(index, value);
}

void TS7::applyPendingSettings()
{
    pending.drain([this](int index, float value) {
        switch (index)
        {
            case Parameters::Drive:
                clipper.setGainResistor(gainResistorForDrive(value));
                break;
            case Parameters::Tone:
                toneLevel.setTarget(TS7ToneLevelCircuit::Parameters::Tone, value);
                break;
            case Parameters::Level:
                toneLevel.setTarget(TS7ToneLevelCircuit::Parameters::Level, value);
                break;
            case Parameters::Hot:
                if (value >= 0.5f)
                {
                    // Both parts change before the block's first sample, so no sample sees a mixed
                    // pair. The leg's RC corner moves from about 720 Hz to about 339 Hz.
                    clipper.setHPFCap(hotHpfCapacitor);
                    clipper.setHPFRes(hotHpfResistor);
                }
                else
                {
                    clipper.setHPFCap(hpfCapacitor);
                    clipper.setHPFRes(hpfResistor);
                }
                // The raw value is passed on and glides, so going from 0 to 1 passes 0.5 after
                // about 69 steps of 1 %, later than the clipper's switch.
                toneLevel.setTarget(TS7ToneLevelCircuit::Parameters::Hot, value);
                break;
            default:
                break;
        }
    });
}

void TS7::onSampleRateChange(float rate)
{
    inputBuffer.setSampleRate(rate);
    clipper.setSampleRate(rate);
    toneLevel.setSampleRate(rate);
    outputBuffer.setSampleRate(rate);
    dcBlocker.setSampleRate(rate);
}

void TS7::onMemoryReset()
{
    inputBuffer.resetToRest();
    clipper.resetMemory();
    toneLevel.resetMemory();
    outputBuffer.resetToRest();
    dcBlocker.setMemory(bias, 0.0, true);
}

void TS7::onProcessMono(double* in, double* out, int n)
{
    // Runs even when n is 0.
    applyPendingSettings();
    for (int i = 0; i < n; ++i)
    {
        const double u1 = inputBuffer.process(in[i]);
        const double u2 = dcBlocker.process(u1);
        const double u3 = clipper.process(u2);
        const double u4 = toneLevel.process(u3);
        // The input sample is read before this write, so in and out may be the same buffer.
        out[i] = outputBuffer.process(u4 + bias);
    }
}

} // namespace Tavrel
