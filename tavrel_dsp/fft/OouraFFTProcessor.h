#pragma once

#include "tavrel_dsp/fft/BaseFFTProcessor.h"

#include <cstdint>
#include <memory>

namespace Tavrel
{

/** Real-input FFT after Takuya Ooura's general-purpose FFT package (radix-4 variant), in double
    precision, with the size fixed at initialisation and all tables built there.

    Layouts, signs and scaling are those of BaseFFTProcessor. The packed forms write 0 into the
    imaginary parts of the DC and Nyquist bins (elements 1 and n + 1); the split forms write 0 into
    im[0] and im[n/2]. Inverses ignore those entries.

    All transforms of one object share its work buffer: one object serves one thread at a time.
    No transform allocates. */
class OouraFFTProcessor : public BaseFFTProcessor
{
public:
    OouraFFTProcessor() = default;
    explicit OouraFFTProcessor(unsigned long n);
    ~OouraFFTProcessor() override;

    OouraFFTProcessor(OouraFFTProcessor const&) = delete;
    OouraFFTProcessor& operator=(OouraFFTProcessor const&) = delete;

    /** Sets the transform size, a power of two of at least 2. The same size again keeps the tables.
        Any other value leaves the processor uninitialised (size 0); its transforms then do nothing. */
    void initialize(unsigned long n) override;

    /** In place, packed: data holds n samples and has room for n + 2 values. */
    void fft(float* data) override;
    /** Out of place, packed: in holds n samples (unchanged), out receives n + 2 values. */
    void fft(float const* in, float* out) override;
    /** Forward, split: re and im receive n/2 + 1 values each. */
    void fft(float const* in, float* re, float* im) override;
    /** Inverse, split: out receives n samples. */
    void ifft(float* out, float const* re, float const* im) override;

    void fft(double* data) override;
    void fft(double const* in, double* out) override;
    void fft(double const* in, double* re, double* im) override;
    void ifft(double* out, double const* re, double const* im) override;

    /** Inverse, packed, in place: data holds n + 2 values and receives the n samples. */
    void ifft(double* data);

    unsigned long getSize() const noexcept { return static_cast<unsigned long>(size); }
    float getInverseScale() const noexcept { return inverseScale; }
    /** Twiddle table (first n/4 entries) followed by the real-split cosine table (n/4 entries). */
    double const* getCosSinTable() const noexcept { return cosSinTable; }
    /** Element 0: twiddle length, element 1: cosine length, then the bit-reversal work area. */
    int const* getBitReversalTable() const noexcept { return bitReversalTable; }

    /** The package's real DFT of n values in a: sign +1 forward, −1 inverse (unscaled, halved
        Nyquist convention of the package). It never builds tables: it reads the twiddle length from
        ip[0], the cosine length from ip[1] and the cosine table at w + ip[0]. */
    static void rdft(int n, int sign, double* a, int* ip, double* w);

    /** Table builders: twiddle table of length nw and real-split cosine table of length nc. */
    static void makeTwiddleTable(int nw, int* ip, double* w);
    static void makeCosineTable(int nc, int* ip, double* c);

private:
    void release() noexcept;

    std::uint64_t size = 0;
    int* bitReversalTable = nullptr; // (int)sqrt(n) + 2 entries
    double* cosSinTable = nullptr;   // n/2 entries
    double* work = nullptr;          // n entries
    float inverseScale = 0.0f;       // 2 / n
};

} // namespace Tavrel
