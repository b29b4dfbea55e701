#include "models/effects/BrevantiGEQ9.h"
#include "models/effects/FilterSections.h"

#include <cmath>

namespace Tavrel
{

namespace
{

char const* const bandNames[BrevantiGEQ9::numBands] = {"Gain 50",   "Gain 100",  "Gain 200",  "Gain 400", "Gain 800",
                                                       "Gain 1600", "Gain 3200", "Gain 6400", "Gain 8000"};

int bandType(int band)
{
    using Type = VicanekFilter<double>::Type;
    if (band == 0)
        return Type::LowShelf;
    if (band == BrevantiGEQ9::numBands - 1)
        return Type::HighShelf;
    return Type::SymmetricPeak;
}

float decibelsToGain(float decibels)
{
    return std::pow(10.0f, 0.05f * decibels);
}

/** One section over a block, its state held in locals for the loop (the output buffer may be
    the input buffer). The input and output terms of each delay are paired: a flat band, whose
    numerator equals its denominator, then cancels exactly and passes its input bit for bit,
    where the plain left-to-right sum leaves rounding that the poles near z = 1 of the low bands
    amplify at high rates. */
void runSection(VicanekFilter<double>& s, double const* input, double* output, int n)
{
    double const b0 = s.b0, b1 = s.b1, b2 = s.b2, a1 = s.a1, a2 = s.a2;
    double const dry = static_cast<double>(1.0f - s.mix);
    double const wet = static_cast<double>(s.mix);
    double x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
    for (int i = 0; i < n; ++i)
    {
        double const x = input[i];
        double const y = b0 * x + (b1 * x1 - a1 * y1) + (b2 * x2 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        output[i] = dry * x + wet * y;
    }
    s.x1 = x1;
    s.x2 = x2;
    s.y1 = y1;
    s.y2 = y2;
}

} // namespace

BrevantiGEQ9::BrevantiGEQ9(String const& name, float sampleRate)
    : ProgrammableSpecializedAudioProcessor<double>(name, Parameters::count, 1, 1, sampleRate)
{
    for (int b = 0; b < numBands; ++b)
    {
        setUpSection(bands[b], sampleRate, bandType(b), bandFrequencies[b]);
    }

    registerParameter(Parameters::Status, "Status", 1.0f, Range<float>(0.0f, 1.0f));
    Range<float> const decibels(-12.0f, 12.0f);
    for (int b = 0; b < numBands; ++b)
        registerParameter(Parameters::FirstGain + b, bandNames[b], 0.5f, decibels);
    registerParameter(Parameters::Level, "Level", 0.5f, decibels);
    reloadProgram();
    applyPendingSettings();
}

BrevantiGEQ9::~BrevantiGEQ9() = default;

void BrevantiGEQ9::onSampleRateChange(float rate)
{
    applyPendingSettings();
    for (Section& s : bands)
    {
        s.sampleRate = rate;
        s.updateCoefficients();
    }
}

void BrevantiGEQ9::onMemoryReset()
{
    for (Section& s : bands)
        s.resetMemory();
}

void BrevantiGEQ9::onProcessMono(double* input, double* output, int n)
{
    applyPendingSettings();
    if (n < 1)
        return;
    runSection(bands[0], input, output, n);
    for (int b = 1; b < numBands; ++b)
        runSection(bands[b], output, output, n);
    double const level = outputLevel;
    for (int i = 0; i < n; ++i)
        output[i] *= level;
}

void BrevantiGEQ9::onParameterValueChange(int index, float value)
{
    if (index == Parameters::Status)
    {
        setProcessingMode(value >= 0.5f ? ProcessingMode::Normal : ProcessingMode::Bypass);
    }
    else if (index >= Parameters::FirstGain && index <= Parameters::Level)
    {
        pending.post(index, getParameterValueInRange(index));
    }
}

void BrevantiGEQ9::applyPendingSettings()
{
    pending.drain([this](int index, float decibels) { applySetting(index, decibels); });
}

void BrevantiGEQ9::applySetting(int index, float decibels)
{
    if (index >= Parameters::FirstGain && index < Parameters::FirstGain + numBands)
    {
        Section& s = bands[index - Parameters::FirstGain];
        float const gain = decibelsToGain(decibels);
        // The coefficients follow from the band's fields alone: a program that sets a band to the
        // gain it has (most bands, when presets switch) leaves them as they are.
        if (gain == s.gain)
            return;
        s.gain = gain;
        s.updateCoefficients();
    }
    else if (index == Parameters::Level)
    {
        outputLevel = static_cast<double>(decibelsToGain(decibels));
    }
}

} // namespace Tavrel
