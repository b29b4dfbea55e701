#pragma once

namespace Tavrel
{

/** Interface of a real-input FFT of a fixed size.

    Two spectrum layouts exist for a transform of size n (bins k = 0 .. n/2):
    - packed (n + 2 values): element 2k is the real part of bin k, element 2k+1 its imaginary part,
      with bin k = sum x[j]·cos(2πjk/n) + i·sum x[j]·sin(2πjk/n);
    - split (two arrays of n/2 + 1 values): bin k = sum x[j]·e^(−2πijk/n), the conventional sign.
    Forward transforms are unscaled; every inverse multiplies by 2/n, so a forward transform followed by
    the inverse of the same layout returns the input. */
class BaseFFTProcessor
{
public:
    virtual ~BaseFFTProcessor() = default;

    virtual void initialize(unsigned long n) = 0;

    virtual void fft(float* data) = 0;
    virtual void fft(float const* in, float* out) = 0;
    virtual void fft(float const* in, float* re, float* im) = 0;
    virtual void ifft(float* out, float const* re, float const* im) = 0;

    virtual void fft(double* data) = 0;
    virtual void fft(double const* in, double* out) = 0;
    virtual void fft(double const* in, double* re, double* im) = 0;
    virtual void ifft(double* out, double const* re, double const* im) = 0;
};

} // namespace Tavrel
