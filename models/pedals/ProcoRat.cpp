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
    for (auto& v : values)
        v.store(0.0f, std::memory_order_relaxed);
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
    const float resistance = 100.0f * PotTapers::taper10(distortion);
    return 1.0 / (1000.0 * static_cast<double>(resistance) + 1.0);
}

double ProcoRat::inputGainFor(float distortion)
{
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
    if (index <= Parameters::Status || index >= Parameters::count)
        return;
    values[index].store(value, std::memory_order_relaxed);
    pending.fetch_or(1u << index, std::memory_order_release);
}

void ProcoRat::applyPendingSettings()
{
    const unsigned changed = pending.exchange(0u, std::memory_order_acquire);
    if (changed == 0u)
        return;
    if ((changed & (1u << Parameters::Distortion)) != 0u)
    {
        const float x = values[Parameters::Distortion].load(std::memory_order_relaxed);
        circuit.Gg = feedbackConductanceFor(x);
        circuit.inputGain = inputGainFor(x);
    }
    if ((changed & (1u << Parameters::Filter)) != 0u)
        circuit.Gf = filterConductanceFor(values[Parameters::Filter].load(std::memory_order_relaxed));
    if ((changed & (1u << Parameters::Volume)) != 0u)
        outputFilter.setTarget(0, values[Parameters::Volume].load(std::memory_order_relaxed));
}

void ProcoRat::onSampleRateChange(float sampleRate)
{
    circuit.sampleRate = static_cast<double>(sampleRate);
    outputFilter.setSampleRate(sampleRate);
}

void ProcoRat::onMemoryReset()
{
    circuit.resetState();
    outputFilter.resetMemory();
}

void ProcoRat::onProcessMono(double* in, double* out, int n)
{
    if (n <= 0)
        return;
    applyPendingSettings();
    for (int i = 0; i < n; ++i)
        out[i] = circuit.process(in[i]);
    outputFilter.process(out, out, n);
}

} // namespace Tavrel
