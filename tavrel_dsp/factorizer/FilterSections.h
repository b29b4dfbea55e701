#pragma once

// The small filters a factorised cascade is built from: a constant gain, a first-order section
// and a second-order section.
//
// Each section carries its transfer function twice: as analog coefficients in ascending powers
// of s (what the factorizer computes from the roots) and as digital coefficients in ascending
// powers of z^-1 (what it runs). The digital denominator is kept normalised so that its entry 0
// is 1; the recurrences never read it. Both sections keep the last two input and output samples
// (the first-order one reads only the latest), so that the memory of two cascaded first-order
// sections can be merged into one second-order section and split back again.
//
// Sections are built once by their owner and reused: between uses their coefficients are
// overwritten and their memory cleared, copied or rebuilt; nothing is reallocated. Processing
// allocates nothing and divides nothing.

#include "tavrel_dsp/Simd.h"
#include "tavrel_dsp/factorizer/ComplexNumber.h"
#include "tavrel_dsp/factorizer/FilterSectionText.h"
#include "tavrel_dsp/factorizer/PolynomialRootFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Tavrel
{

/** A transfer function's coefficient set: analog and digital, denominator before numerator, each
    order + 1 entries. An order below 0 means no arrays at all. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class TFilterCoefficients
{
public:
    using SampleType = T;
    static constexpr InstructionSet instructionSet = Set;

    explicit TFilterCoefficients(int orderToUse) : order(orderToUse)
    {
        if (order < 0)
            return;

        // One zero-filled block holds the four arrays.
        auto const n = (size_t)(order + 1);
        storage = static_cast<T*>(std::calloc(4 * n, sizeof(T)));
        analogDenominator = storage;
        analogNumerator = storage + n;
        digitalDenominator = storage + 2 * n;
        digitalNumerator = storage + 3 * n;
    }

    TFilterCoefficients(TFilterCoefficients const&) = delete;
    TFilterCoefficients& operator=(TFilterCoefficients const&) = delete;

    /** Sets every entry of the four arrays to 0. */
    virtual void resetCoefficients()
    {
        for (int k = 0; k <= order; ++k)
        {
            analogDenominator[k] = T(0);
            analogNumerator[k] = T(0);
            digitalDenominator[k] = T(0);
            digitalNumerator[k] = T(0);
        }
    }

    /** The digital transfer function as text: numerator over a rule over denominator. */
    virtual FilterSectionText::TextType toStringZeta() const
    {
        return FilterSectionText::describe<T>(FilterSectionText::Form::digital, digitalNumerator, digitalDenominator,
                                              order, nullptr);
    }

    /** The analog transfer function as text, without a gain. */
    virtual FilterSectionText::TextType toStringLaplace() const
    {
        return toStringLaplace(FilterSectionText::TextType());
    }

    virtual ~TFilterCoefficients() { std::free(storage); }

    /** The analog transfer function as text; a non-empty gain text is appended to the rule line. */
    virtual FilterSectionText::TextType toStringLaplace(FilterSectionText::TextType const& gain) const
    {
        return FilterSectionText::describe<T>(FilterSectionText::Form::analog, analogNumerator, analogDenominator,
                                              order, &gain);
    }

    int order;
    T* analogDenominator = nullptr;  ///< a_s[k], coefficient of s^k
    T* analogNumerator = nullptr;    ///< b_s[k], coefficient of s^k
    T* digitalDenominator = nullptr; ///< a_z[i], coefficient of z^-i (a_z[0] = 1)
    T* digitalNumerator = nullptr;   ///< b_z[i], coefficient of z^-i

private:
    T* storage = nullptr;
};

/** A running section: coefficients plus input and output memory. Entry k of a memory holds the
    sample k steps back; entry 0 is not used. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class TBaseFilter : public TFilterCoefficients<T, Set>
{
public:
    /** A negative memoryOrder makes the memory as deep as the order. */
    TBaseFilter(int orderToUse, int memoryOrderToUse)
        : TFilterCoefficients<T, Set>(orderToUse),
          memoryOrder(memoryOrderToUse < 0 ? orderToUse : memoryOrderToUse)
    {
        if (memoryOrder < 0)
            return;
        auto const n = (size_t)(memoryOrder + 1);
        memoryStorage = static_cast<T*>(std::calloc(2 * n, sizeof(T)));
        inputMemory = memoryStorage;
        outputMemory = memoryStorage + n;
    }

    ~TBaseFilter() override { std::free(memoryStorage); }

    using TFilterCoefficients<T, Set>::toStringLaplace;

    /** The analog transfer function as text, with the section's gain estimate. */
    FilterSectionText::TextType toStringLaplace() const override
    {
        return this->toStringLaplace(FilterSectionText::formatCoefficient(getGain()));
    }

    /** Clears both memories. */
    virtual void resetMemory()
    {
        for (int k = 0; k <= memoryOrder; ++k)
        {
            inputMemory[k] = T(0);
            outputMemory[k] = T(0);
        }
    }

    /** Copies both memories from another section. Sections of equal depth are what the factorizer
        pairs; should the depths differ, only the common entries are copied and the rest cleared. */
    virtual void copyMemoryFrom(TBaseFilter const& other)
    {
        int const common = std::min(memoryOrder, other.memoryOrder);
        for (int k = 0; k <= memoryOrder; ++k)
        {
            inputMemory[k] = k <= common ? other.inputMemory[k] : T(0);
            outputMemory[k] = k <= common ? other.outputMemory[k] : T(0);
        }
    }

    /** An estimate of the section's gain from its analog coefficients, used to spread a cascade's
        overall gain over its sections. */
    virtual T getGain() const = 0;

    /** Magnitude of the digital response at the normalised angular frequency omega (radians per
        sample, 2π·f/fs), in decibels when asked. Sections without a formula answer 0. */
    virtual T getGainAtFrequency(T omega, bool inDecibels) const { return T(0); }

    /** One sample through the section. */
    virtual T process(T x) = 0;

    /** count samples through the section in order; input and output may be the same array. */
    virtual void process(T const* input, T* output, int count)
    {
        for (int i = 0; i < count; ++i)
            output[i] = process(input[i]);
    }

    T* inputMemory = nullptr;  ///< x[n − k] at entry k
    T* outputMemory = nullptr; ///< y[n − k] at entry k
    int memoryOrder;

private:
    T* memoryStorage = nullptr;
};

/** A constant gain: y = b_z[0]·x. The factorizer runs a filter without poles through it. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class TZeroOrderFilter : public TBaseFilter<T, Set>
{
public:
    TZeroOrderFilter() : TBaseFilter<T, Set>(0, -1) {}

    T getGain() const override { return this->digitalNumerator[0]; }

    T process(T x) override { return this->digitalNumerator[0] * x; }

    void process(T const* input, T* output, int count) override
    {
        T const g = this->digitalNumerator[0];
        for (int i = 0; i < count; ++i)
            output[i] = g * input[i];
    }
};

/** Common part of the first-order sections: their gain estimate and their response. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class TBilinearFilter : public TBaseFilter<T, Set>
{
public:
    /** The ratio b_s[k]/a_s[k] of largest magnitude, with its sign (0 for a negative order). For
        a_s = {−p, 1} that is the larger of the DC and the high-frequency gain. */
    T getGain() const override
    {
        T gain = T(0);
        for (int k = 0; k <= this->order; ++k)
        {
            T const ratio = this->analogNumerator[k] / this->analogDenominator[k];
            if (std::fabs(ratio) > std::fabs(gain))
                gain = ratio;
        }
        return gain;
    }

    T getGainAtFrequency(T omega, bool inDecibels) const override
    {
        T const a0 = this->digitalDenominator[0];
        T const b0 = this->digitalNumerator[0] / a0;
        T const b1 = this->digitalNumerator[1] / a0;
        T const a1 = this->digitalDenominator[1] / a0;
        T const cosine = std::cos(omega);
        T const n = b0 * b0 + b1 * b1 + T(2) * b0 * b1 * cosine;
        T const d = T(1) + a1 * a1 + T(2) * a1 * cosine;
        T const r = n / d;
        T g = std::sqrt(std::fabs(r));
        if (r < T(0))
            g = -g;
        return inDecibels ? T(20) * std::log10(g) : g;
    }

protected:
    TBilinearFilter(int orderToUse, int memoryOrderToUse) : TBaseFilter<T, Set>(orderToUse, memoryOrderToUse) {}
};

/** First-order section: y = b0·x + b1·x1 − a1·y1. Its memory is two samples deep and shifts like
    the second-order one, so entries 2 always hold the samples two steps back. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class TBilinearFilterExtended : public TBilinearFilter<T, Set>
{
public:
    TBilinearFilterExtended() : TBilinearFilter<T, Set>(1, 2) {}

    T process(T x) override
    {
        T* const xm = this->inputMemory;
        T* const ym = this->outputMemory;
        T const* const b = this->digitalNumerator;
        T const* const a = this->digitalDenominator;
        T const y = b[0] * x + b[1] * xm[1] - a[1] * ym[1];
        xm[2] = xm[1];
        xm[1] = x;
        ym[2] = ym[1];
        ym[1] = y;
        return y;
    }

    void process(T const* input, T* output, int count) override
    {
        if (count <= 0)
            return;
        T* const xm = this->inputMemory;
        T* const ym = this->outputMemory;
        T const b0 = this->digitalNumerator[0];
        T const b1 = this->digitalNumerator[1];
        T const a1 = this->digitalDenominator[1];
        T x1 = xm[1], x2 = xm[2];
        T y1 = ym[1], y2 = ym[2];
        for (int i = 0; i < count; ++i)
        {
            T const x = input[i];
            T const y = b0 * x + b1 * x1 - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            output[i] = y;
        }
        xm[1] = x1;
        xm[2] = x2;
        ym[1] = y1;
        ym[2] = y2;
    }
};

/** Second-order section: y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2. */
template <typename T, InstructionSet Set = DefaultInstructionSet>
class TBiquadraticFilter : public TBaseFilter<T, Set>
{
public:
    TBiquadraticFilter() : TBaseFilter<T, Set>(2, -1) {}

    /** With a constant numerator, b_s[0]/a_s[0]. Otherwise, from the zeros z and poles p in the
        root finder's order: max(1, |z0|/|p0|), times max(1, |z1|/|p1|) and b_s[2] when the
        numerator is of second order. Allocates nothing. */
    T getGain() const override
    {
        T const* const bs = this->analogNumerator;
        T const* const as = this->analogDenominator;
        if (bs[2] == T(0) && bs[1] == T(0))
            return bs[0] / as[0];

        bool const secondOrderNumerator = !(bs[2] == T(0));
        T numerator[3] = {bs[0], bs[1], bs[2]};
        T denominator[3] = {as[0], as[1], as[2]};
        T scratch[4];
        ComplexNumber<T> zeros[2];
        ComplexNumber<T> poles[2];
        PolynomialRootFinder::findRootsInto(numerator, secondOrderNumerator ? 2 : 1, scratch, zeros);
        PolynomialRootFinder::findRootsInto(denominator, this->order, scratch, poles);

        T g = std::max(T(1), zeros[0].magnitude() / poles[0].magnitude());
        if (secondOrderNumerator)
        {
            g = g * std::max(T(1), zeros[1].magnitude() / poles[1].magnitude());
            g = g * bs[2];
        }
        return g;
    }

    T getGainAtFrequency(T omega, bool inDecibels) const override
    {
        T const a0 = this->digitalDenominator[0];
        T const b0 = this->digitalNumerator[0] / a0;
        T const b1 = this->digitalNumerator[1] / a0;
        T const b2 = this->digitalNumerator[2] / a0;
        T const a1 = this->digitalDenominator[1] / a0;
        T const a2 = this->digitalDenominator[2] / a0;
        T const s = std::sin(omega / T(2));
        T const phi = T(4) * s * s;
        T const sb = b0 + b1 + b2;
        T const sa = T(1) + a1 + a2;
        T const n = sb * sb + phi * (b0 * b2 * phi - b1 * (b0 + b2) - T(4) * b0 * b2);
        T const d = sa * sa + phi * (a2 * phi - a1 * (T(1) + a2) - T(4) * a2);
        T const level = T(10) * std::log10(n) - T(10) * std::log10(d);
        return inDecibels ? level : std::pow(T(10), T(0.05) * level);
    }

    T process(T x) override
    {
        T* const xm = this->inputMemory;
        T* const ym = this->outputMemory;
        T const* const b = this->digitalNumerator;
        T const* const a = this->digitalDenominator;
        T const y = b[0] * x + b[1] * xm[1] + b[2] * xm[2] - a[1] * ym[1] - a[2] * ym[2];
        xm[2] = xm[1];
        xm[1] = x;
        ym[2] = ym[1];
        ym[1] = y;
        return y;
    }

    void process(T const* input, T* output, int count) override
    {
        if (count <= 0)
            return;
        T* const xm = this->inputMemory;
        T* const ym = this->outputMemory;
        T const b0 = this->digitalNumerator[0];
        T const b1 = this->digitalNumerator[1];
        T const b2 = this->digitalNumerator[2];
        T const a1 = this->digitalDenominator[1];
        T const a2 = this->digitalDenominator[2];
        T x1 = xm[1], x2 = xm[2];
        T y1 = ym[1], y2 = ym[2];
        for (int i = 0; i < count; ++i)
        {
            T const x = input[i];
            T const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            output[i] = y;
        }
        xm[1] = x1;
        xm[2] = x2;
        ym[1] = y1;
        ym[2] = y2;
    }
};

} // namespace Tavrel
