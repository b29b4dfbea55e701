#pragma once

#include "models/effects/BaseCombFilter.h"
#include "tavrel_dsp/delay/DelayLine.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <algorithm>

namespace Tavrel
{

/** A delay line read at several fractional taps, each with its gain: the output of a step is the
    weighted sum of the taps, read before the step's input is written, so a tap at p samples lies
    p samples behind the input (linear interpolation between whole samples). Tap positions are
    held in samples and follow rate changes; they must stay below the ring size.

    Allocates when built, when a rate change grows the ring and when added taps outgrow their
    storage (16 taps at first, doubling); never in process(). */
template <typename T>
class FractionalTappedDelayLine
{
public:
    /** A line of lengthSamples at sampleRate in a zeroed ring of twice that, no taps. */
    FractionalTappedDelayLine(int lengthSamples, float sampleRate)
        : line(sampleRate, 2 * std::max(lengthSamples, 0), std::max(lengthSamples, 0)),
          positions(16),
          gains(16),
          times(16)
    {
        nominal.take(line);
    }

    FractionalTappedDelayLine(FractionalTappedDelayLine const&) = delete;
    FractionalTappedDelayLine& operator=(FractionalTappedDelayLine const&) = delete;
    virtual ~FractionalTappedDelayLine() = default;

    /** A tap ms milliseconds behind the input (at least 0) with its gain. */
    void addTap(double ms, double gain)
    {
        if (count == positions.size)
        {
            positions.resize(2 * positions.size);
            gains.resize(2 * gains.size);
            times.resize(2 * times.size);
        }
        times[count] = std::max(0.0, ms);
        positions[count] = positionFor(times[count], line.getSampleRate());
        gains[count] = gain;
        ++count;
    }

    /** The weighted sum of the taps, then the line takes x. */
    T process(T x)
    {
        T sum = T(0);
        for (int k = 0; k < count; ++k)
            sum += static_cast<T>(gains[k]) * line.getFractional(static_cast<T>(positions[k]));
        line.process(x);
        return sum;
    }

    /** Tap positions keep their time and the line its length (NominalDelayLength), both made
        from what they were given, not from the previous rate. */
    void setSampleRate(float rate)
    {
        for (int k = 0; k < count; ++k)
            positions[k] = positionFor(times[k], rate);
        nominal.changeRate(line, rate);
    }

    /** Zeroes the ring; read position 0, write position at the length. Taps stay. */
    void resetMemory() { line.resetMemory(); }

    /** Takes the other line's positions and ring (both have the same ring size). */
    void copyMemory(FractionalTappedDelayLine<T> const& other) { line.copyMemory(other.line, true); }

    int getTapCount() const noexcept { return count; }
    double getTapPosition(int k) const noexcept { return positions[k]; }
    double getTapGain(int k) const noexcept { return gains[k]; }
    DelayLine<T> const& getDelayLine() const noexcept { return line; }

private:
    static double positionFor(double ms, float rate) { return std::max(0.0, static_cast<double>(rate) * ms / 1000.0); }

    DelayLine<T> line;
    Vector<double> positions;
    Vector<double> gains;
    Vector<double> times; ///< milliseconds, as added
    int count = 0;
    NominalDelayLength nominal;
};

} // namespace Tavrel
