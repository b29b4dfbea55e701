/*
 * Runs a mono compressor whose detector input is the signal itself, then scales the block by a
 * make-up gain. Core settings are posted by the change hook and drained by applySettings() before
 * the first sample of a block is compressed. The make-up gain lives outside the core, so it goes
 * through an atomic instead of the mailbox, and status sets the processing mode directly.
 */
#include "models/dynamics/SimpleCompressor.h"

#include <cmath>

namespace Tavrel
{

SimpleCompressor::SimpleCompressor(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate),
      compressor(0.0, sampleRate, 0.25)
{
    registerParameter(Parameters::Status, "Status", 1.0f, Range<float>(0.0f, 1.0f));
    registerParameter(Parameters::Threshold, "Threshold", 1.0f, Range<float>(-24.0f, 6.0f));
    registerParameter(Parameters::Ratio, "Ratio", 0.5f, Range<float>(1.0f, 4.0f));
    registerParameter(Parameters::Attack, "Attack", 1.0f, Range<float>(1.0f, 20.0f));
    registerParameter(Parameters::Release, "Release", 1.0f, Range<float>(50.0f, 500.0f));
    registerParameter(Parameters::MakeupGain, "Makeup Gain", 0.5f, Range<float>(-18.0f, 18.0f));
    reloadProgram();
    // Drains what the reload has just posted, so the core leaves the constructor with its defaults
    // rather than the values in the initialiser list.
    applySettings();
}

void SimpleCompressor::onParameterValueChange(int index, float normalisedValue)
{
    if (index == Parameters::Status)
    {
        setProcessingMode(normalisedValue >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
        return;
    }
    float const v = getParameterValueInRange(index);
    switch (index)
    {
        case Parameters::Threshold:
        case Parameters::Attack:
        case Parameters::Release:
            pending.post(index, v);
            break;
        case Parameters::Ratio:
            // The core takes a slope, so the reciprocal is posted: a normalised 0.5 is a ratio of
            // 2.5 and arrives as 0.4. The range starts at 1, which keeps the divisor away from
            // zero.
            pending.post(index, 1.0f / v);
            break;
        case Parameters::MakeupGain:
            // Decibels to a linear factor, 10^(dB / 20): 0 dB gives 1, 18 dB about 7.94 and −18 dB
            // about 0.126.
            makeupGain.store(static_cast<double>(std::pow(10.0f, v * 0.05f)), std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void SimpleCompressor::onSampleRateChange(float sampleRate)
{
    compressor.setSampleRate(sampleRate);
}

void SimpleCompressor::applySettings()
{
    pending.drain([this](int index, float value) {
        double const v = static_cast<double>(value);
        switch (index)
        {
            case Parameters::Threshold:
                if (v != compressor.getThreshold())
                    compressor.setThreshold(v);
                break;
            case Parameters::Ratio:
                // Both sides are slopes here, because the posted value was already inverted.
                if (v != compressor.getRatio())
                    compressor.setRatio(v);
                break;
            case Parameters::Attack:
                if (v != compressor.getAttack())
                    compressor.setAttack(v);
                break;
            case Parameters::Release:
                if (v != compressor.getRelease())
                    compressor.setRelease(v);
                break;
            default:
                break;
        }
    });
}

void SimpleCompressor::onProcessMono(double* in, double* out, int n)
{
    if (n <= 0)
        return;
    applySettings();
    for (int i = 0; i < n; ++i)
        out[i] = compressor.process(in[i], in[i]);
    // Read once, so the whole block gets the same gain even if the parameter changes meanwhile.
    double const makeup = makeupGain.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
        out[i] *= makeup;
}

void SimpleCompressor::onMemoryReset()
{
    compressor.resetMemory();
}

} // namespace Tavrel
