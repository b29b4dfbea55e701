#pragma once

// General-purpose second-order section with matched designs.
//
// Lowpass, highpass, bandpass and peaking designs place the poles at the exact images of the
// analog poles under z = e^(sT) and choose the numerator from the analog magnitude, so that the
// digital response keeps the analog gain at DC and at the centre frequency without the cramping
// of the bilinear transform near the Nyquist frequency (Vicanek, "Matched second order digital
// filters", 2016). Two first-order shelves use the matched one-pole design; the two second-order
// shelves are the audio EQ cookbook's shelving filters.
//
// A plain structure: the owner sets the fields, calls updateCoefficients() after every change of
// sampleRate, frequency, q, gain or type, and runs process() per sample. Coefficients and memory
// are double for both sample types. updateCoefficients() calls transcendental functions and is
// meant for parameter and rate changes, not for every sample.

#include "tavrel_dsp/Simd.h"

namespace Tavrel
{

template <typename T, InstructionSet Set = DefaultInstructionSet>
struct VicanekFilter
{
    struct Type
    {
        enum Value : int
        {
            LowPass = 0,             ///< gain 1 at DC, q at the corner frequency
            HighPass = 1,            ///< gain 0 at DC, q at the corner frequency
            BandPass = 2,            ///< gain 1 at the centre frequency
            Peak = 3,                ///< gain G at the centre, damping from q and G
            SymmetricPeak = 4,       ///< as Peak, with q corrected so that boost and cut mirror
            FirstOrderHighShelf = 5, ///< 1 at DC, close to G at Nyquist
            FirstOrderLowShelf = 6,  ///< G at DC, close to 1 at Nyquist
            HighShelf = 7,           ///< 1 at DC, G at Nyquist, √G at the corner
            LowShelf = 8             ///< G at DC, 1 at Nyquist, √G at the corner
        };
    };

    float sampleRate = 44100.0f;
    float frequency = 1000.0f;
    float q = 0.70710677f;
    float gain = 1.0f;       ///< linear gain of the peaking and shelving types
    float outputGain = 1.0f; ///< factor applied to the numerator
    float mix = 1.0f;        ///< wet share of the output
    double a0 = 1.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    int type = Type::LowPass; ///< 0..8; a larger type keeps the numerator already stored
    bool flag = false;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    /** Sets the design fields, clears the memory and computes the coefficients. outputGain and
        mix return to 1. */
    void initialize(float rate, float frequencyHz, float quality, float linearGain, int designType)
    {
        sampleRate = rate;
        frequency = frequencyHz;
        q = quality;
        gain = linearGain;
        outputGain = 1.0f;
        mix = 1.0f;
        a0 = 1.0;
        a1 = a2 = b0 = b1 = b2 = 0.0;
        type = designType;
        flag = false;
        resetMemory();
        updateCoefficients();
    }

    /** Recomputes a1, a2, b0, b1, b2 (and a0 for the second-order shelves) from the fields. The
        corner is limited to 0.7 × sampleRate for types 0 to 6 and to 22000 Hz for types 7 and 8. */
    void updateCoefficients();

    T process(T x)
    {
        const double in = static_cast<double>(x);
        const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        return static_cast<T>(in * static_cast<double>(1.0f - mix) + y * static_cast<double>(mix));
    }

    /** process() for count samples in order; input and output may be the same array. */
    void process(const T* input, T* output, int count)
    {
        for (int i = 0; i < count; ++i)
            output[i] = process(input[i]);
    }

    void resetMemory() { x1 = x2 = y1 = y2 = 0.0; }
};

extern template struct VicanekFilter<float, InstructionSet::Scalar>;
extern template struct VicanekFilter<float, InstructionSet::SSE>;
extern template struct VicanekFilter<float, InstructionSet::AVX>;
extern template struct VicanekFilter<double, InstructionSet::Scalar>;
extern template struct VicanekFilter<double, InstructionSet::SSE>;
extern template struct VicanekFilter<double, InstructionSet::AVX>;

} // namespace Tavrel
