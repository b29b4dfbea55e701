#pragma once

// A delay line that mixes its delayed signal with the dry input, reading the delay either at a whole
// number of samples or at a fractional position (the mixer delay, kept in milliseconds so that it
// keeps its time across rate changes). Its numbered parameters make it a DSP object for the
// processor crossfader: 0 the delay in milliseconds, 1 the delay in samples, 2 the mix (0 dry only,
// 1 delayed only).
//
// The crossfader sets the delay parameters on the audio thread, so they never grow the ring: a
// delay longer than the ring holds is cut to the longest it holds. The ring is sized when the mixer
// is made, by setMaximumDelayInMillis() when it is prepared (kept across rate changes) and by rate
// changes, which keep the delay in milliseconds; none of these may run while the mixer processes.

#include "tavrel_dsp/delay/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

template <typename T>
class DelayMixer : public DelayLine<T>
{
public:
    using ProcessFunction = T (DelayMixer::*)(T);

    struct Parameters
    {
        enum : int
        {
            DelayMilliseconds = 0,
            DelaySamples = 1,
            Mix = 2
        };
    };

    /** A delay line of one second at 44.1 kHz, dry only, integer read. */
    DelayMixer() : DelayLine<T>() { mixerDelay = mixerDelayFor(this->delaySamples); }

    /** A zeroed ring of `ringSize` samples holding `delay` samples at `rate`; dry only, integer read. */
    DelayMixer(float rate, int ringSize, int delay) : DelayLine<T>(rate, ringSize, delay)
    {
        mixerDelay = mixerDelayFor(this->delaySamples);
    }

    /** Ids 0 (milliseconds) and 1 (samples) set the delay of both reads, at most the longest delay
        the ring holds; id 2 sets the mix; other ids change nothing. Allocates nothing. */
    void setParameter(int id, float value)
    {
        if (id == Parameters::Mix)
        {
            mix = value;
            return;
        }
        if (id != Parameters::DelayMilliseconds && id != Parameters::DelaySamples)
            return;
        int const asked = id == Parameters::DelayMilliseconds ? samplesForMillis(value) : truncated(value);
        int const n = std::min(asked, this->getLongestDelayInRing());
        int const d = std::max(n, 0);
        if (d != this->delaySamples)
            this->applyDelaySamples(d);
        this->delayMillis = std::max(0.0, static_cast<double>(n) / static_cast<double>(this->sampleRate) * 1000.0);
        float const oneOrMore = static_cast<float>(std::max(n, 1));
        mixerDelay = std::max(0.0f, oneOrMore / this->sampleRate * 1000.0f);
    }

    /** Id 0: the mixer delay in ms; id 1: that delay in whole samples (rounded up); id 2: the mix;
        0 for any other id. */
    float getParameter(int id) const
    {
        switch (id)
        {
            case Parameters::DelayMilliseconds:
                return mixerDelay;
            case Parameters::DelaySamples:
                return static_cast<float>(samplesForMillis(mixerDelay));
            case Parameters::Mix:
                return mix;
            default:
                return 0.0f;
        }
    }

    /** The running state of another mixer: ring content and both positions. */
    void copyMemory(DelayMixer const& other) { DelayLine<T>::copyMemory(other, true); }
    using DelayLine<T>::copyMemory;

    /** The whole-sample read: the delayed sample is the one written `delaySamples` ago (the input
        itself for a delay of 0). */
    T processIntegerDelay(T x)
    {
        T const dry = (T(1) - static_cast<T>(mix)) * x;
        this->buffer[this->writeIndex] = x;
        T const y = this->buffer[this->readIndex];
        advance();
        return y * static_cast<T>(mix) + dry;
    }

    /** The fractional read at the mixer delay (at least one sample's worth). */
    T processFractionalDelay(T x)
    {
        this->buffer[this->writeIndex] = x;
        advance();
        T const y = DelayLine<T>::getFractional(static_cast<T>(mixerDelay * this->sampleRate * 0.001f));
        return y * static_cast<T>(mix) + x * (T(1) - static_cast<T>(mix));
    }

    /** Chooses the read: processIntegerDelay (the default) or processFractionalDelay. */
    void setProcessFunction(ProcessFunction function) { processFunction = function; }
    void setFractionalDelay(bool fractional)
    {
        processFunction = fractional ? &DelayMixer::processFractionalDelay : &DelayMixer::processIntegerDelay;
    }
    bool isFractionalDelay() const { return processFunction == &DelayMixer::processFractionalDelay; }

    /** One sample through the chosen read. */
    T process(T x) override { return (this->*processFunction)(x); }

    void process(T* input, T* output, int count) override
    {
        // The two reads the system uses get their own loops; any other function goes through the
        // selector sample by sample.
        ProcessFunction const function = processFunction;
        if (function == &DelayMixer::processIntegerDelay)
        {
            for (int i = 0; i < count; ++i)
                output[i] = DelayMixer::processIntegerDelay(input[i]);
        }
        else if (function == &DelayMixer::processFractionalDelay)
        {
            for (int i = 0; i < count; ++i)
                output[i] = DelayMixer::processFractionalDelay(input[i]);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                output[i] = (this->*function)(input[i]);
        }
    }

    float getMix() const { return mix; }
    float getMixerDelay() const { return mixerDelay; }

private:
    void advance()
    {
        if (++this->readIndex == this->size)
            this->readIndex = 0;
        if (++this->writeIndex == this->size)
            this->writeIndex = 0;
    }

    /** ceil(ms × rate / 1000) in single precision; 0 outside 1..2147483647. */
    int samplesForMillis(float ms) const
    {
        return DelayLine<T>::toSampleCount(std::ceil(ms * this->sampleRate / 1000.0f));
    }

    /** The value truncated towards zero, limited to the int range (0 for NaN). */
    static int truncated(float value)
    {
        if (!(value == value))
            return 0;
        if (value >= 2147483647.0f)
            return 2147483647;
        if (value <= -2147483648.0f)
            return -2147483647 - 1;
        return static_cast<int>(value);
    }

    float mixerDelayFor(int n) const
    {
        return std::max(0.0f, static_cast<float>(std::max(n, 1)) / this->sampleRate * 1000.0f);
    }

    float mix = 0.0f;
    float mixerDelay = 0.0f;
    ProcessFunction processFunction = &DelayMixer::processIntegerDelay;
};

} // namespace Tavrel
