/*
 * Turns three knob values into circuit components and runs each mono block first through the
 * nonlinear circuit, sample by sample, then through the output filter. Knob changes are only
 * posted by the parameter hook; applyPendingSettings later collects them at the start of a block,
 * on a memory reset or at the end of construction. Status bypasses that queue and switches the
 * processing mode directly.
 */
#include "models/pedals/ProcoRat.h"

#include "models/pedals/PotTapers.h"

#include <memory>

namespace Tavrel
{

ProcoRat::ProcoRat(const String& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      circuit(sampleRate),
      outputFilter(std::unique_ptr<ProcoRatOutputFilter>(new ProcoRatOutputFilter(sampleRate)), glideTolerance,
                   glideCoefficient)
{
    const Range<float> unit(0.0f, 1.0f, ScaleType::Linear, 0.0f, 0.0f, true, true);
    registerParameter(Parameters::Status, "Status", 1.0f, unit);
    registerParameter(Parameters::Distortion, "Distortion", 0.5f, unit);
    registerParameter(Parameters::Filter, "Filter", 0.5f, unit);
    registerParameter(Parameters::Volume, "Volume", 0.5f, unit);
    reloadProgram();
    applyPendingSettings();
}

double ProcoRat::feedbackConductanceFor(float distortion)
{
    // Computed in kilohms in single precision. At 0.5 the taper gives 0.1, so 10 kΩ + 1 Ω, about
    // 1e-4 S; at 0 the extra ohm keeps the division finite.
    const float resistance = 100.0f * PotTapers::taper10(distortion);
    return 1.0 / (1000.0 * static_cast<double>(resistance) + 1.0);
}

double ProcoRat::inputGainFor(float distortion)
{
    // Both branches meet at 0.5, where 0.5 + 0.5 = 1, so the gain has no jump there.
    return distortion >= 0.5f ? static_cast<double>(distortion + distortion) : 1.0;
}

double ProcoRat::filterConductanceFor(float filter)
{
    const float resistance = 100.0f * PotTapers::taper10(filter);
    return 1.0 / (1000.0 * static_cast<double>(resistance) + 1500.0);
}

void ProcoRat::onParameterValueChange(int index, float value)
{
    if (index == Parameters::Status)
    {
        setProcessingMode(value >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
        return;
    }
    // Only indices 1 to 3 get past this point.
    if (index <= Parameters::Status || index >= Parameters::count)
        return;
    pending.post(index, value);
}

void ProcoRat::applyPendingSettings()
{
    const auto changed = pending.take();
    if (!changed.any())
        return;
    if (changed.has(Parameters::Distortion))
    {
        const float x = pending.latest(Parameters::Distortion);
        circuit.Gg = feedbackConductanceFor(x);
        circuit.inputGain = inputGainFor(x);
    }
    if (changed.has(Parameters::Filter))
        circuit.Gf = filterConductanceFor(pending.latest(Parameters::Filter));
    // Sets only the glide target; the filter moves towards it while processing.
    if (changed.has(Parameters::Volume))
        outputFilter.setTarget(0, pending.latest(Parameters::Volume));
}

void ProcoRat::onSampleRateChange(float sampleRate)
{
    circuit.sampleRate = static_cast<double>(sampleRate);
    outputFilter.setSampleRate(sampleRate);
}

void ProcoRat::onMemoryReset()
{
    circuit.resetState();
    // A reset starts the network at the "Volume" setting itself: a glide ends within its tolerance,
    // wherever the settings' history left it, and would carry that into the reset pedal.
    applyPendingSettings();
    // Must follow applyPendingSettings, or a volume still pending would glide in after the reset.
    outputFilter.jumpToTargets();
    outputFilter.resetMemory();
}

void ProcoRat::onProcessMono(double* in, double* out, int n)
{
    if (n <= 0)
        return;
    applyPendingSettings();
    // Each input is read before its output is written, so both may share one buffer.
    for (int i = 0; i < n; ++i)
        out[i] = circuit.process(in[i]);
    outputFilter.process(out, out, n);
}

} // namespace Tavrel
