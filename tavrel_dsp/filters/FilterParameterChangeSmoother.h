#pragma once

// Click-free parameter changes of a parametric IIR filter.
//
// The smoother owns one parametric filter, takes new parameter values as targets and glides the
// filter's parameters toward them with a one-pole rule: each glide step covers the share
// `smoothingCoefficient` of the remaining distance and redesigns the filter once. Steps come once
// per sample at rates up to 44.1 kHz and once every floor(rate / 44100) samples above, so the
// redesign cost per second stays bounded. The glide ends at the first step that finds every
// parameter within `tolerance` of its target; the last values are not snapped onto the targets.
//
// The smoother is itself an IIR filter: its owner processes through it as through the bare one.
// Targets and the glide flag are plain fields, written by the owner between two process calls.

#include "tavrel_dsp/filters/IIRFilter.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

namespace Tavrel
{

template <typename T, typename F>
class FilterParameterChangeSmoother : public BaseIIRFilter<T, F::instructionSet>
{
public:
    static constexpr int P = F::numParameters;

    /** Takes ownership of the filter from an owning pointer (anything with release(); the
        pointer is left empty) and deletes it with the smoother. The targets start at the
        filter's current parameter values. */
    template <typename OwningPointer>
    FilterParameterChangeSmoother(OwningPointer filterToOwn, float toleranceToUse, float smoothingCoefficientToUse)
        : BaseIIRFilter<T, F::instructionSet>(44100.0f),
          filter(filterToOwn.release()),
          tolerance(toleranceToUse),
          smoothingCoefficient(smoothingCoefficientToUse)
    {
        updateInterval = intervalForRate(filter->getSampleRate());
        for (int i = 0; i < P; ++i)
            targets[i] = filter->getParameter(i);
    }

    /** Sets the value parameter index glides to; the glide starts at the next step. */
    void setTarget(int index, float value)
    {
        targets[index] = value;
        active = true;
    }

    float getTarget(int index) const { return targets[index]; }
    bool isActive() const { return active; }
    int getUpdateInterval() const { return updateInterval; }
    std::uint64_t getSampleCounter() const { return sampleCounter; }

    F& getFilter() { return *filter; }
    const F& getFilter() const { return *filter; }

    float getSampleRate() const override { return filter->getSampleRate(); }

    void setSampleRate(float rate) override
    {
        filter->setSampleRate(rate);
        updateInterval = intervalForRate(filter->getSampleRate());
    }

    void setBlockSize(int) override {}

    /** Clears the filter's memory; a glide in progress goes on. */
    void resetMemory() override { filter->resetMemory(); }

    /** Ends a glide at its targets: the parameters take them, the filter is redesigned once and
        the step count starts over, so that what follows depends on the targets alone, not on how
        far an earlier glide had come. */
    void jumpToTargets()
    {
        for (int i = 0; i < P; ++i)
            filter->setParameter(i, targets[i], false);
        filter->onParameterValueChange();
        active = false;
        sampleCounter = 0;
    }

    T process(T x) override
    {
        if (active)
        {
            if (sampleCounter % static_cast<std::uint64_t>(updateInterval) == 0)
                glideStep();
            ++sampleCounter;
        }
        return filter->process(x);
    }

    void process(T* input, T* output, int count) override
    {
        for (int i = 0; i < count; ++i)
            output[i] = FilterParameterChangeSmoother::process(input[i]);
    }

    void getDigitalImpulseResponse(T* out, int count, float rate) const override
    {
        filter->getDigitalImpulseResponse(out, count, rate);
    }

private:
    /** max(1, floor(rate / 44100)), the quotient in single precision; rates that are not finite
        or not positive take one step per sample. */
    static int intervalForRate(float rate)
    {
        const float ratio = rate / 44100.0f;
        if (!(ratio >= 1.0f))
            return 1;
        if (!(ratio < 1.0e9f))
            return 1000000000;
        return static_cast<int>(ratio);
    }

    void glideStep()
    {
        bool arrived = true;
        for (int i = 0; i < P; ++i)
        {
            const float current = filter->getParameter(i);
            const float v = (1.0f - smoothingCoefficient) * current + smoothingCoefficient * targets[i];
            filter->setParameter(i, v, false);
            if (arrived && std::abs(v - targets[i]) > tolerance)
                arrived = false;
        }
        filter->onParameterValueChange();
        if (arrived)
            active = false;
    }

    std::unique_ptr<F> filter;
    bool active = false;
    std::uint64_t sampleCounter = 0;
    int updateInterval = 1;
    float tolerance;
    float smoothingCoefficient;
    alignas(16) float targets[P];
};

} // namespace Tavrel
