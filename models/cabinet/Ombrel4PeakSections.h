#pragma once

#include "tavrel_dsp/filters/VicanekFilter.h"

namespace Tavrel
{

/** The positional cabinet's three peak filters in series. Each section is a matched second-order peak
    (type 4) whose mix is its status: 1 filters, 0 passes the input unchanged while the section's own
    state keeps running, so that switching it back on does not start from silence. */
struct Ombrel4PeakSections
{
    static constexpr int count = 3;
    static constexpr int peakType = 4;

    VicanekFilter<float> sections[count];

    /** Every section at the rate, 1000 Hz, Q 0.70710677, gain 1, status on, coefficients computed. */
    explicit Ombrel4PeakSections(float sampleRate);

    /** The rate of every section, coefficients recomputed (state kept). */
    void setSampleRate(float rate);

    void setStatus(int section, bool on) noexcept;
    void setFrequency(int section, float hz);
    void setGainDb(int section, float db);
    void setQ(int section, float q);

    /** Section 1 from in to out, sections 2 and 3 in place on out (in and out may be the same). Per
        sample, in double precision, y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2; the output is
        (1 − m)·x + m·y for the mix m; the state always advances with the section's own output y. */
    void process(const float* in, float* out, int n) noexcept;

    /** Zeroes the four state values of every section. */
    void resetMemory() noexcept;
};

} // namespace Tavrel
