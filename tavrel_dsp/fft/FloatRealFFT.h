#pragma once

#include "tavrel_dsp/fft/OouraFFTProcessor.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <memory>

namespace Tavrel
{

/** Real-input FFT in single precision, four lanes at a time, with the split layout, signs and
    scaling of OouraFFTProcessor's split forms: the forward transform writes n/2 + 1 bins
    (bin k = sum x[j]·e^(−2πijk/n), unscaled, 0 in the imaginary parts of the first and last); the
    inverse ignores those two imaginary parts and multiplies by 2/n, so that it undoes the forward
    one.

    The n real points are taken as n/2 complex ones (even samples real, odd imaginary), transformed
    by a radix-2 decimation in time on split real and imaginary arrays (the input gathered in
    bit-reversed order with the first two passes, the later passes on four butterflies at once)
    and separated into the real transform's bins. Sizes below 16 points use the double-precision
    transform.

    For the small transforms of the convolvers: its error is that of single precision, a few parts
    in 10^7 of the spectrum's magnitude. All buffers and tables are built by initialize(); no
    transform allocates. One object serves one thread at a time. */
class FloatRealFFT
{
public:
    FloatRealFFT() = default;
    explicit FloatRealFFT(unsigned long n) { initialize(n); }
    FloatRealFFT(FloatRealFFT const&) = delete;
    FloatRealFFT& operator=(FloatRealFFT const&) = delete;

    /** Sets the size, a power of two of at least 2 (the same size again keeps the tables); any
        other value leaves the object uninitialised (size 0), its transforms then do nothing.
        Allocates. */
    void initialize(unsigned long n);

    /** Forward: in holds n samples (unchanged); re and im receive n/2 + 1 values each. */
    void fft(float const* in, float* re, float* im) noexcept;
    /** Forward of n/2 samples followed by n/2 zeros: in holds the n/2 samples (the zeros are not
        read), re and im as fft(). The same bins as fft() of the zero-padded block, for less work. */
    void fftOfHalf(float const* in, float* re, float* im) noexcept;
    /** Inverse: out receives n samples; re and im hold n/2 + 1 values each. */
    void ifft(float* out, float const* re, float const* im) noexcept;

    unsigned long getSize() const noexcept { return static_cast<unsigned long>(size); }

private:
    /** The complex transform of the points in work (in bit-reversed order after gather()). */
    void gather(float const* sourceRe, float const* sourceIm, int stride) noexcept;
    /** gather() of the points whose second half is zero. */
    void gatherFirstHalf(float const* source) noexcept;
    void butterflies() noexcept;
    void separate(float* re, float* im) noexcept;

    int size = 0;
    int half = 0; // complex points
    std::unique_ptr<int[]> reversed;
    Vector<float> workRe, workIm;       // half + 4 each
    Vector<float> tempRe, tempIm;       // half + 4 each
    Vector<float> twiddleRe, twiddleIm; // pass of span h (h ≥ 4): entries [h, 2h)
    Vector<float> splitRe, splitIm;     // e^(−2πik/n), k < half
    std::unique_ptr<OouraFFTProcessor> small;
};

} // namespace Tavrel
