/*
 * Runs a block through three peak filters in a row, each tuned or bypassed on its own. The
 * frequency, gain and Q setters store one field and recompute that section's coefficients, which
 * process() combines with the mix and the filter state it carries from block to block until
 * resetMemory().
 */
#include "models/cabinet/Ombrel4PeakSections.h"

#include <cmath>

namespace Tavrel
{

Ombrel4PeakSections::Ombrel4PeakSections(float sampleRate)
{
    for (auto& s : sections)
        s.initialize(sampleRate, 1000.0f, 0.70710677f, 1.0f, peakType);
}

void Ombrel4PeakSections::setSampleRate(float rate)
{
    for (auto& s : sections)
    {
        s.sampleRate = rate;
        s.updateCoefficients();
    }
}

void Ombrel4PeakSections::setStatus(int section, bool on) noexcept
{
    // The mix is applied after the filter equation in process(), so no coefficients change here.
    // Section numbers outside 0 to 2 are ignored.
    if (section >= 0 && section < count)
        sections[section].mix = on ? 1.0f : 0.0f;
}

void Ombrel4PeakSections::setFrequency(int section, float hz)
{
    if (section < 0 || section >= count)
        return;
    sections[section].frequency = hz;
    sections[section].updateCoefficients();
}

void Ombrel4PeakSections::setGainDb(int section, float db)
{
    if (section < 0 || section >= count)
        return;
    // Decibels become an amplitude factor, as db * 0.05 is db / 20: 0 dB gives 1, -20 dB gives
    // 0.1.
    sections[section].gain = std::pow(10.0f, db * 0.05f);
    sections[section].updateCoefficients();
}

void Ombrel4PeakSections::setQ(int section, float q)
{
    if (section < 0 || section >= count)
        return;
    sections[section].q = q;
    sections[section].updateCoefficients();
}

void Ombrel4PeakSections::process(const float* in, float* out, int n) noexcept
{
    const float* source = in;
    for (auto& s : sections)
    {
        float const m = s.mix;
        for (int i = 0; i < n; ++i)
        {
            // The input is read before out[i] is written, because from the second section on both
            // are the same buffer.
            float const x = source[i];
            double const xd = static_cast<double>(x);
            double const y = s.b0 * xd + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
            float const dry = (1.0f - m) * x;
            out[i] = static_cast<float>(static_cast<double>(dry) + static_cast<double>(m) * y);
            s.x2 = s.x1;
            s.x1 = xd;
            s.y2 = s.y1;
            s.y1 = y;
        }
        source = out;
    }
}

void Ombrel4PeakSections::resetMemory() noexcept
{
    for (auto& s : sections)
        s.resetMemory();
}

} // namespace Tavrel
