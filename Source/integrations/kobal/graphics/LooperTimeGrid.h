#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

/** The looper's musical grid, shared by the position labels and the lane and time-bar grids: a
    beat is one note of the signature's note value (the denominator) at a tempo counted in quarter
    notes, as the engine's metronome and click bar count it, so a label, a grid line and the click's
    accent always name the same bar. */
namespace LooperTimeGrid
{
/** Samples in one beat of the signature's note value: rate × 60 / (denominator × bpm / 4), with
    the product of denominator and tempo in single precision as the click bar makes it. 0 when the
    tempo, denominator or rate is not above 0. */
inline double beatLengthSamples(double sampleRate, float bpm, int denominator) noexcept
{
    float const units = static_cast<float>(denominator) * bpm;
    if (!(units > 0.0f) || !(sampleRate > 0.0))
        return 0.0;
    return sampleRate * (60.0 / (static_cast<double>(units) * 0.25));
}

/** Samples in one bar of the signature. */
inline double barLengthSamples(double sampleRate, float bpm, int numerator, int denominator) noexcept
{
    return std::max(0, numerator) * beatLengthSamples(sampleRate, bpm, denominator);
}

/** "m:ss.mmm" of a sample position, from whole samples: milliseconds = position × 1000 ÷ rate
    (integer division, the rate rounded to whole hertz), so a position that is exact in
    milliseconds prints exactly. Negative positions and rates below 1 Hz print as 0. */
inline juce::String formatTime(int position, double sampleRate)
{
    auto const rate = static_cast<std::int64_t>(std::llround(std::isfinite(sampleRate) ? sampleRate : 0.0));
    std::int64_t const ms = rate >= 1 ? static_cast<std::int64_t>(std::max(0, position)) * 1000 / rate : 0;
    auto const minutes = ms / 60000;
    auto const seconds = (ms / 1000) % 60;
    auto const millis = ms % 1000;
    return juce::String(minutes) + ":" + juce::String(seconds).paddedLeft('0', 2) + "."
           + juce::String(millis).paddedLeft('0', 3);
}

/** "bar.beat.hundredths" of a sample position, bars and beats counted from 1 in the signature's
    note value; "1.1.00" when the grid has no length. */
inline juce::String formatBars(int position, double sampleRate, float bpm, int numerator, int denominator)
{
    double const beat = beatLengthSamples(sampleRate, bpm, denominator);
    if (!(beat > 0.0) || numerator < 1)
        return "1.1.00";
    // In hundredths of a beat at once, so a position on a hundredth is not printed one below it.
    auto const total = static_cast<std::int64_t>(std::floor(std::max(0, position) * 100.0 / beat));
    auto const beats = total / 100;
    auto const bar = beats / numerator + 1;
    auto const beatInBar = beats % numerator + 1;
    auto const hundredths = static_cast<int>(total % 100);
    return juce::String(bar) + "." + juce::String(beatInBar) + "." + juce::String(hundredths).paddedLeft('0', 2);
}
} // namespace LooperTimeGrid
