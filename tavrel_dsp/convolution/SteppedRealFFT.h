#pragma once

#include "tavrel_dsp/fft/FloatRealFFT.h"
#include "tavrel_dsp/memory/AlignedVector.h"

#include <memory>

namespace Tavrel
{

/** The real transform of m points (a power of two) of a block of m / 2 samples followed by m / 2
    zeros, and the inverse real transform of m points, each taken in steps of bounded work, so that
    an owner can spread one transform over many calls.

    The m points are taken as ways = 4^depth interleaved sequences x[p], x[p + ways], ... of
    subSize = m / ways points. A forward transform is ways transforms of subSize points (one step
    each) and then depth passes of radix-4 butterflies, each pass combining four half spectra of
    the sequences of one pass into the half spectrum of the sequence four times as long; an inverse
    transform runs the same passes backwards and ends with ways inverse transforms of subSize
    points. The butterfly passes are cut into steps of subSize / 2 butterflies. The steps run depth
    first: each combination as soon as its four inputs are done, so that its inputs are still in
    the cache (the inverse runs the same order backwards).

    Layouts and scaling are those of FloatRealFFT's split forms: the forward transform writes
    m / 2 + 1 bins, with 0 in the imaginary parts of the first and last; the inverse is scaled so
    that it undoes the forward one.

    The steps of one transform run in order (forward steps 0 .. getForwardSteps() - 1 on one block,
    inverse steps likewise on one spectrum); the input must stay unchanged until the last step. A
    forward and an inverse transform may be under way at the same time: each keeps its own buffers
    between its steps.
    All buffers are sized by prepare(); the steps allocate nothing. One thread uses an object at a
    time. */
class SteppedRealFFT
{
public:
    /** The most butterfly passes: a transform is taken as at most 4^maxDepth = 256 sequences. */
    static constexpr int maxDepth = 4;

    SteppedRealFFT() = default;
    SteppedRealFFT(SteppedRealFFT const&) = delete;
    SteppedRealFFT& operator=(SteppedRealFFT const&) = delete;

    /** Transforms of `points` points (a power of two of at least 64) as interleaved sequences of at
        most maxSubSize points (a power of two, at least 16), in as few ways as that allows
        (at least four). Allocates. */
    void prepare(int points, int maxSubSize);

    int getSize() const noexcept { return size; }
    int getWays() const noexcept { return ways; }
    int getSubSize() const noexcept { return subSize; }
    int getForwardSteps() const noexcept { return ways + depth * ways / 4; }
    int getInverseSteps() const noexcept { return getForwardSteps(); }

    /** Work of forward step s (the inverse steps, in reverse order, cost the same), in units of one
        complex product of a bin: a transform of n points counts 3 (n / 2) log2 n, a butterfly 12
        (three products, and the four bins it reads and writes elsewhere). */
    long long getStepWork(int forwardStep) const noexcept;
    /** Work of all forward steps before step s (0 ≤ s ≤ getForwardSteps()). */
    long long getForwardWorkBefore(int step) const noexcept { return forwardWorkBefore[step]; }
    /** Work of all inverse steps before step s. */
    long long getInverseWorkBefore(int step) const noexcept { return inverseWorkBefore[step]; }

    /** Forward step s of the transform of `block` (size / 2 samples), into re and im (size / 2 + 1
        bins each, writable up to the next multiple of four). */
    void forwardStep(int step, float const* block, float* re, float* im) noexcept;

    /** Inverse step s of the transform of the spectrum re, im (size / 2 + 1 bins; the imaginary
        parts of the first and last are taken as 0) into out (size samples). */
    void inverseStep(int step, float const* re, float const* im, float* out) noexcept;

    /** The whole forward or inverse transform in one call (for tests and for owners that do not
        spread it). */
    void forward(float const* block, float* re, float* im) noexcept;
    void inverse(float const* re, float const* im, float* out) noexcept;

private:
    /** Half spectra of one pass's sequences: count spectra of bins bins each, one allocation. */
    struct Spectra
    {
        int count = 0;
        int bins = 0;
        int stride = 0;
        Vector<float> real, imag;

        void allocate(int n, int binCount);
        float* re(int i) noexcept { return real.data + i * stride; }
        float* im(int i) noexcept { return imag.data + i * stride; }
    };

    /** The twiddles of the butterflies combining sequences of n points: exp(-2 pi i q k / 4n) for
        q = 1, 2, 3 and k ≤ n / 2. */
    struct Twiddles
    {
        Vector<float> real[3], imag[3];
        void build(int n);
    };

    /** One step: a sub-transform (pass -1, index the sequence) or a piece of a butterfly pass
        (index: output × pieces per output + piece). */
    struct Step
    {
        int pass = 0;
        int index = 0;
    };

    void addSteps(int pass, int output, int& count) noexcept;
    void combineStep(int pass, int index, float* finalRe, float* finalIm) noexcept;
    void splitStep(int pass, int index, float const* firstRe, float const* firstIm) noexcept;

    int size = 0;
    int ways = 0;
    int depth = 0;
    int subSize = 0;
    FloatRealFFT subFft;
    Vector<float> subBuffer;
    // Forward: the sub-transforms' spectra, then each pass's output but the last (which goes to the
    // caller). Inverse: the same shapes, filled from the caller's spectrum down to the smallest.
    Spectra forwardSpectra[maxDepth];
    Spectra inverseSpectra[maxDepth];
    Twiddles twiddles[maxDepth]; // for pass s (0-based), sequences of subSize 4^s points
    // The forward steps in the order they run, depth first (each output as soon as its inputs
    // are there, while they are still in the cache); the inverse runs them backwards.
    std::unique_ptr<Step[]> order;
    std::unique_ptr<long long[]> forwardWorkBefore;
    std::unique_ptr<long long[]> inverseWorkBefore;
};

} // namespace Tavrel
