#pragma once

#include "tavrel_dsp/filters/VicanekFilter.h"
#include "tavrel_dsp/modulation/Oscillator.h"

#include <cmath>

namespace Tavrel
{

/** An oscillator whose value is sampled and held for a number of samples and then smoothed by a
    low-pass section: the random flutter of the lab delay's read positions.

    Every `holdSamples` samples (every sample when that is 0) the held value takes the
    oscillator's next value; with keepRunning the oscillator also advances while a value is
    held, so a held value is the sequence's value at the moment it is sampled. The smoother
    (mix 0 passes the held value unchanged) runs every sample. No allocation. */
template <typename T>
class OscillatorWithSampleAndHold : public Oscillator<T>
{
public:
    OscillatorWithSampleAndHold() = default;
    ~OscillatorWithSampleAndHold() override = default;

    /** Rate of the oscillator and of the smoother; the hold length keeps its time. */
    void setSampleRate(float fs) override
    {
        Oscillator<T>::setSampleRate(fs);
        smoother.sampleRate = fs;
        smoother.updateCoefficients();
        refreshHoldSamples();
    }

    /** The oscillator's reset, a cleared smoother, and a new value taken at the next call. */
    void resetMemory() override
    {
        Oscillator<T>::resetMemory();
        smoother.resetMemory();
        holdCounter = holdSamples + 1;
        heldValue = 0.0;
    }

    /** The smoothed held value (see the class comment). */
    T generateNextValue() override
    {
        if (holdCounter >= holdSamples)
        {
            holdCounter = 0;
            heldValue = static_cast<double>(Oscillator<T>::generateNextValue());
        }
        else if (keepRunning)
        {
            Oscillator<T>::generateNextValue();
        }
        ++holdCounter;
        VicanekFilter<double>& s = smoother;
        double const y = s.b0 * heldValue + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = heldValue;
        s.y2 = s.y1;
        s.y1 = y;
        return static_cast<T>(heldValue * static_cast<double>(1.0f - s.mix) + y * static_cast<double>(s.mix));
    }

    /** Hold time in milliseconds; the hold length in samples follows at the oscillator's rate. */
    void setHoldTime(double ms)
    {
        holdTime = ms;
        refreshHoldSamples();
    }

    int holdSamples = 0;
    double holdTime = 0.0; ///< milliseconds
    int holdCounter = 0;
    bool keepRunning = false;
    VicanekFilter<double> smoother;
    double heldValue = 0.0;

protected:
    /** ⌈rate × hold time / 1000⌉, 0 when not a positive int. */
    void refreshHoldSamples()
    {
        double const exact = std::ceil(static_cast<double>(this->sampleRate) * holdTime / 1000.0);
        holdSamples = exact > 0.0 && exact <= 2147483647.0 ? static_cast<int>(exact) : 0;
    }
};

/** The sample-and-hold oscillator as the delays hold it: a 45-sample (1 ms) hold that keeps the
    oscillator running, an unsmoothed 1000 Hz smoother, and a new value taken at the first call. */
template <typename T>
class LFOWithSampleAndHold : public OscillatorWithSampleAndHold<T>
{
public:
    LFOWithSampleAndHold()
    {
        this->holdSamples = 45;
        this->holdTime = 1.0;
        this->keepRunning = true;
        this->smoother.frequency = 1000.0f;
        this->smoother.q = 0.70710677f;
        this->smoother.mix = 0.0f;
        this->smoother.type = VicanekFilter<double>::Type::LowPass;
        this->smoother.updateCoefficients();
        this->heldValue = 0.0;
        this->holdCounter = this->holdSamples + 1;
    }

    ~LFOWithSampleAndHold() override = default;
};

} // namespace Tavrel
