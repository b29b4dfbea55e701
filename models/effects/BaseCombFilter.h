#pragma once

// Delay-line building blocks of the reverbs: a comb filter base that owns its line, and the
// all-pass made from it. Lengths are given in milliseconds and kept across rate changes.

#include "tavrel_dsp/delay/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

/** Sample counts of the reverbs' lines. */
struct DelayLengths
{
    /** ceil(ms × rate / 1000); 0 when that is not in 1 … 2³¹ − 1 (or not a number). */
    static int forMillis(double ms, float rate) noexcept
    {
        return toSampleCount(std::ceil(ms * static_cast<double>(rate) / 1000.0));
    }

    /** The length a line of `samples` samples at `oldRate` takes at `newRate`: its time in
        milliseconds at the new rate, rounded up. Computed as samples × newRate / oldRate, so that an
        exact multiple (44.1 to 88.2 kHz) stays exact instead of picking up the rounding of the
        intermediate milliseconds. */
    static int forRateChange(int samples, float oldRate, float newRate) noexcept
    {
        return toSampleCount(
            std::ceil(static_cast<double>(samples) * static_cast<double>(newRate) / static_cast<double>(oldRate)));
    }

    static int toSampleCount(double exact) noexcept
    {
        if (!(exact >= 1.0) || exact > 2147483647.0)
            return 0;
        return static_cast<int>(exact);
    }

    /** Moves a line to a new rate keeping its time: the length follows forRateChange(); a longer
        length than the ring holds grows (and clears) the ring, otherwise only the read position
        moves. Nothing when the rate is the line's. */
    template <typename T>
    static void changeRate(DelayLine<T>& line, float rate)
    {
        float const oldRate = line.getSampleRate();
        if (rate == oldRate)
            return;
        int const samples = forRateChange(line.getDelayInSamples(), oldRate, rate);
        line.setSampleRate(rate);
        line.setDelayInSamples(samples);
    }
};

/** The length a line was given and the rate it was given at, so that rate changes start from it
    instead of from the previous rate: a length carried from rate to rate picks up each step's
    rounding up (1324 samples at 44.1 kHz, through 48 kHz and back, would become 1325). A length
    set on the line directly, by other code, becomes the new reference at the next rate change. */
struct NominalDelayLength
{
    int samples = 0;
    float rate = 44100.0f;
    /** The length the line had when this was last brought up to date. */
    int current = 0;

    template <typename T>
    void take(DelayLine<T> const& line) noexcept
    {
        samples = current = line.getDelayInSamples();
        rate = line.getSampleRate();
    }

    /** Moves the line to the rate with the length of the reference at that rate. */
    template <typename T>
    void changeRate(DelayLine<T>& line, float newRate)
    {
        if (line.getDelayInSamples() != current)
            take(line);
        if (newRate == line.getSampleRate())
            return;
        int const length = newRate == rate ? samples : DelayLengths::forRateChange(samples, rate, newRate);
        line.setSampleRate(newRate);
        line.setDelayInSamples(length);
        current = line.getDelayInSamples();
    }

    /** As changeRate(), with the line's own rounding of its time in milliseconds
        (DelayLine::setSampleRate), taken from the reference instead of from the previous rate. */
    template <typename T>
    void changeRateKeepingMillis(DelayLine<T>& line, float newRate)
    {
        if (line.getDelayInSamples() != current)
            take(line);
        if (newRate == line.getSampleRate())
            return;
        double const ms = std::max(0.0, static_cast<double>(samples) / static_cast<double>(rate) * 1000.0);
        int const length = newRate == rate
                               ? samples
                               : DelayLengths::toSampleCount(std::ceil(static_cast<double>(newRate) * ms / 1000.0));
        line.setSampleRate(newRate);
        line.setDelayInSamples(length);
        current = line.getDelayInSamples();
    }
};

/** A feedback comb filter's state: the delay line it owns, its own rate, the feedback gain g and
    the gains of the direct and the delayed path (both 1 in every filter of this system). The
    processing lives in the derived filters. */
template <typename T>
class BaseCombFilter
{
public:
    /** A line of N = ceil(lengthMs × rate / 1000) samples at rate in a zeroed ring of 2N (at least
        one sample), gain g. */
    BaseCombFilter(double lengthMs, double g, float rate)
        : line(rate, 2 * DelayLengths::forMillis(lengthMs, rate), DelayLengths::forMillis(lengthMs, rate)),
          sampleRate(rate),
          gain(g)
    {
        nominal.take(line);
    }

    BaseCombFilter(BaseCombFilter const&) = delete;
    BaseCombFilter& operator=(BaseCombFilter const&) = delete;
    virtual ~BaseCombFilter() = default;

    /** Stores the rate and moves the line to it, keeping its time: the length is the one last
        given (at construction or by setLengthInMillis()) taken to the rate, whatever rates came
        between. */
    virtual void setSampleRate(float rate)
    {
        sampleRate = rate;
        nominal.changeRate(line, rate);
    }

    virtual double getGain() const { return gain; }
    virtual double getDirectGain() const { return directGain; }
    virtual void setGain(double g) { gain = g; }
    virtual void setDirectGain(double g) { directGain = g; }

    /** Zeroes the whole ring; read position 0, write position at the length. */
    virtual void resetMemory() { line.resetMemory(); }

    /** Takes the other filter's positions and ring (both filters have the same ring size). */
    virtual void copyMemory(BaseCombFilter<T> const& other) { line.copyMemory(other.line, true); }

    /** Length ceil(ms × rate / 1000) at the line's rate. A longer length than the ring holds grows
        and clears the ring (this allocates); otherwise only the read position moves. */
    void setLengthInMillis(double ms)
    {
        line.setDelayInSamples(DelayLengths::forMillis(ms, line.getSampleRate()));
        nominal.take(line);
    }

    int getLength() const noexcept { return line.getDelayInSamples(); }
    float getSampleRate() const noexcept { return sampleRate; }
    double getDelayedGain() const noexcept { return delayedGain; }
    DelayLine<T>& getDelayLine() noexcept { return line; }
    DelayLine<T> const& getDelayLine() const noexcept { return line; }

protected:
    DelayLine<T> line;
    float sampleRate;
    double gain;
    double directGain = 1.0;
    double delayedGain = 1.0;

private:
    NominalDelayLength nominal;
};

/** The Schroeder all-pass (g + z^−N) / (1 + g z^−N) on a line of N samples:
    w = x − g × line output, the line takes w, the output is the line output + g × w. */
template <typename T>
class AllPassFilter : public BaseCombFilter<T>
{
public:
    using BaseCombFilter<T>::BaseCombFilter;
    ~AllPassFilter() override = default;

    virtual T process(T x)
    {
        T const d = this->line.get();
        T const w = x - static_cast<T>(this->gain) * d;
        // The line returns its oldest sample after the write: d itself unless the length is 0.
        T const delayed = this->line.process(w);
        return delayed * static_cast<T>(this->delayedGain) + static_cast<T>(this->gain) * w;
    }

    /** process(T) for each sample in order; input and output may be the same array. */
    virtual void process(T* input, T* output, int n)
    {
        for (int i = 0; i < n; ++i)
            output[i] = process(input[i]);
    }
};

} // namespace Tavrel
