#pragma once

// IIR filters that keep their analog prototype.
//
// A filter stores its analog transfer function (denominator and numerator in ascending powers of
// s), maps it to the digital domain with the bilinear transform whenever the sample rate changes
// or the prototype is redesigned, and runs the digital filter in transposed direct form II. A
// redesign keeps the filter memory, so the state carries over into the new coefficients; only
// resetMemory() clears it. A non-finite input stays in the memory until resetMemory().
//
// BaseIIRFilter          abstract interface: sample rate and coefficient-change listeners
// TDFII                  the delay memory of transposed direct form II
// IIRFilter              fixed order N, analog and digital coefficients
// ParametricIIRFilter    an IIRFilter with P float parameters and two redesign hooks
//
// Nothing here allocates, locks or blocks: processing and redesigns may run on the audio thread.

#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/filters/ZTransform.h"

namespace Tavrel
{

template <typename T, InstructionSet Set = DefaultInstructionSet>
class BaseIIRFilter
{
public:
    using SampleType = T;
    static constexpr InstructionSet instructionSet = Set;

    /** Told after every transform of a filter's coefficients. The arrays are the filter's own and
        are valid during the call only. (The class name is spelled so throughout the library.) */
    class CoefficentsChangeListener
    {
    public:
        virtual ~CoefficentsChangeListener() = default;
        virtual void onCoefficientsChange(BaseIIRFilter* filter, const T* analogDenominator, const T* analogNumerator,
                                          const T* digitalDenominator, const T* digitalNumerator, int order) = 0;
    };

    /** Room for listeners; the list lives inside the filter so that registering never allocates. */
    static constexpr int maxListeners = 16;

    explicit BaseIIRFilter(float rate) : sampleRate(rate) {}
    BaseIIRFilter(const BaseIIRFilter&) = default;
    BaseIIRFilter& operator=(const BaseIIRFilter&) = default;
    virtual ~BaseIIRFilter() = default;

    virtual float getSampleRate() const { return sampleRate; }
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int) {}
    virtual void resetMemory() = 0;
    virtual T process(T x) = 0;

    /** Filters count samples in order; input and output may be the same array. */
    virtual void process(T* input, T* output, int count)
    {
        for (int i = 0; i < count; ++i)
            output[i] = process(input[i]);
    }

    /** Writes the first count samples of the digital impulse response at the given rate, from a
        zeroed memory of its own; the filter itself is not changed. */
    virtual void getDigitalImpulseResponse(T* out, int count, float rate) const = 0;

    /** Appends a listener (not owned). Returns false when it is already registered or the list
        is full. */
    bool addCoefficientsChangeListener(CoefficentsChangeListener* listener)
    {
        if (listener == nullptr || numListeners >= maxListeners)
            return false;
        for (int i = 0; i < numListeners; ++i)
            if (listeners[i] == listener)
                return false;
        listeners[numListeners++] = listener;
        return true;
    }

    /** Removes a listener; nothing when it is absent. A listener may remove itself (or any other)
        during its own notification: the listeners after it are still told, once each. */
    void removeCoefficientsChangeListener(CoefficentsChangeListener* listener)
    {
        for (int i = 0; i < numListeners; ++i)
        {
            if (listeners[i] != listener)
                continue;
            for (int j = i + 1; j < numListeners; ++j)
                listeners[j - 1] = listeners[j];
            listeners[--numListeners] = nullptr;
            if (i <= notifyingIndex)
                --notifyingIndex;
            return;
        }
    }

    int getNumCoefficientsChangeListeners() const { return numListeners; }

protected:
    void notifyCoefficientsChange(const T* analogDenominator, const T* analogNumerator, const T* digitalDenominator,
                                  const T* digitalNumerator, int order)
    {
        const int outerIndex = notifyingIndex; // a listener may trigger another redesign
        for (notifyingIndex = 0; notifyingIndex < numListeners; ++notifyingIndex)
            listeners[notifyingIndex]->onCoefficientsChange(this, analogDenominator, analogNumerator,
                                                            digitalDenominator, digitalNumerator, order);
        notifyingIndex = outerIndex;
    }

private:
    CoefficentsChangeListener* listeners[maxListeners] = {};
    int numListeners = 0;
    int notifyingIndex = -1;

protected:
    float sampleRate;
};

/** Delay memory of a transposed direct form II filter of order N, with the state that
    resetMemory() restores. Both are zero at construction. */
template <typename T, int N>
class TDFII
{
public:
    static_assert(N >= 1, "a filter structure needs at least one memory cell");

    TDFII() = default;
    TDFII(const TDFII&) = default;
    TDFII& operator=(const TDFII&) = default;
    virtual ~TDFII() = default;

    void resetMemory()
    {
        for (int i = 0; i < N; ++i)
            memory[i] = defaultMemory[i];
    }

    /** One step with the digital coefficients b (numerator) and a (denominator, a[0] taken as 1
        and never read). */
    T process(T x, const T* b, const T* a)
    {
        const T y = b[0] * x + memory[0];
        for (int i = 1; i < N; ++i)
            memory[i - 1] = b[i] * x + memory[i] - a[i] * y;
        memory[N - 1] = b[N] * x - a[N] * y;
        return y;
    }

    /** process() over count samples from input to output (the same array allowed), with the
        memory held in registers for the run: the same operations in the same order. */
    void process(const T* input, T* output, int count, const T* b, const T* a)
    {
        T m[N];
        T bb[N + 1];
        T aa[N + 1];
        for (int i = 0; i < N; ++i)
            m[i] = memory[i];
        for (int i = 0; i <= N; ++i)
        {
            bb[i] = b[i];
            aa[i] = a[i];
        }
        for (int k = 0; k < count; ++k)
        {
            const T x = input[k];
            const T y = bb[0] * x + m[0];
            for (int i = 1; i < N; ++i)
                m[i - 1] = bb[i] * x + m[i] - aa[i] * y;
            m[N - 1] = bb[N] * x - aa[N] * y;
            output[k] = y;
        }
        for (int i = 0; i < N; ++i)
            memory[i] = m[i];
    }

    static constexpr int order = N;
    T memory[N] = {};
    T defaultMemory[N] = {};
};

/** A filter of fixed order N that keeps its analog coefficients. A concrete filter writes its
    analog denominator and numerator in its constructor (and in every redesign) and then calls
    updateDigitalCoefficients(). */
template <typename T, int N, template <typename, int> class Structure = TDFII,
          ZTransformMethod Method = ZTransformMethod::Bilinear, InstructionSet Set = DefaultInstructionSet>
class IIRFilter : public BaseIIRFilter<T, Set>
{
public:
    static_assert(N >= 1 && N <= ZTransform::maxOrder, "unsupported filter order");
    static constexpr int order = N;

    explicit IIRFilter(float rate) : BaseIIRFilter<T, Set>(rate) {}

    /** Stores a new rate and recomputes the digital coefficients; nothing when the rate is the
        stored one (exact comparison: a NaN differs from everything). The memory is kept. */
    void setSampleRate(float rate) override
    {
        if (rate == this->sampleRate)
            return;
        this->sampleRate = rate;
        updateDigitalCoefficients();
    }

    void resetMemory() override { structure.resetMemory(); }

    T process(T x) override { return structure.process(x, digitalNumerator, digitalDenominator); }

    void process(T* input, T* output, int count) override
    {
        structure.process(input, output, count, digitalNumerator, digitalDenominator);
    }

    void getDigitalImpulseResponse(T* out, int count, float rate) const override
    {
        T denominator[N + 1];
        T numerator[N + 1];
        const T* a = digitalDenominator;
        const T* b = digitalNumerator;
        if (!(rate == this->sampleRate))
        {
            transformPrototype(rate, denominator, numerator);
            a = denominator;
            b = numerator;
        }

        Structure<T, N> scratch;
        for (int i = 0; i < count; ++i)
            out[i] = scratch.process(i == 0 ? T(1) : T(0), b, a);
    }

    const Structure<T, N>& getStructure() const { return structure; }
    Structure<T, N>& getStructure() { return structure; }

    // Coefficients, read directly by the owners and by the factorizer. Analog arrays: entry k is
    // the coefficient of s^k. Digital arrays: entry i is the coefficient of z^-i, and the
    // denominator's entry 0 is 1.
    T analogDenominator[N + 1] = {};
    T analogNumerator[N + 1] = {};
    T digitalDenominator[N + 1] = {};
    T digitalNumerator[N + 1] = {};

protected:
    /** Maps the analog coefficients at getSampleRate() into the digital ones and tells the
        listeners. */
    void updateDigitalCoefficients()
    {
        transformPrototype(this->getSampleRate(), digitalDenominator, digitalNumerator);
        this->notifyCoefficientsChange(analogDenominator, analogNumerator, digitalDenominator, digitalNumerator, N);
    }

    Structure<T, N> structure;

private:
    void transformPrototype(float rate, T* denominator, T* numerator) const
    {
        static_assert(Method == ZTransformMethod::Bilinear, "only the bilinear transform exists");
        ZTransform::bilinearTransform<T, (N <= 6 ? N : ZTransform::maxOrder)>(rate, analogDenominator, analogNumerator,
                                                                              denominator, numerator, N);
    }
};

/** An IIRFilter whose analog prototype is computed from P float parameters (conventionally
    normalised knob positions). A concrete filter overrides onParameterValueChange() to compute
    its analog coefficients from the stored parameters and then call updateDigitalCoefficients().
    Every parameter is 0.5 until set. */
template <typename T, int N, int P, template <typename, int> class Structure = TDFII,
          ZTransformMethod Method = ZTransformMethod::Bilinear, InstructionSet Set = DefaultInstructionSet>
class ParametricIIRFilter : public IIRFilter<T, N, Structure, Method, Set>
{
public:
    static_assert(P >= 1, "a parametric filter needs at least one parameter");
    static constexpr int numParameters = P;

    explicit ParametricIIRFilter(float rate) : IIRFilter<T, N, Structure, Method, Set>(rate)
    {
        for (int i = 0; i < P; ++i)
            parameters[i] = 0.5f;
    }

    /** Stores value at index (0..P − 1). With notify, the per-parameter hook runs first, while the
        store still holds the previous value, and the redesign hook runs after the store. */
    virtual void setParameter(int index, float value, bool notify)
    {
        if (notify)
            onParameterValueChange(index, value);
        parameters[index] = value;
        if (notify)
            onParameterValueChange();
    }

    /** Redesign hook: computes the analog prototype from the stored parameters. */
    virtual void onParameterValueChange() {}

    /** Per-parameter hook, called before the value is stored. */
    virtual void onParameterValueChange(int index, float value) {}

    /** Replays every stored parameter through the per-parameter hook, then redesigns once. */
    void reloadCurrentParameters()
    {
        for (int i = 0; i < P; ++i)
            onParameterValueChange(i, parameters[i]);
        onParameterValueChange();
    }

    float getParameter(int index) const { return parameters[index]; }

protected:
    float parameters[P];
};

} // namespace Tavrel
