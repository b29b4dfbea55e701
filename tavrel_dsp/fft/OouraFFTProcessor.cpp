// Real FFT after Takuya Ooura's general-purpose FFT package (fft4g, radix-4), rewritten in C++.
// The arithmetic of every butterfly and of the real-split steps follows the package, so the results
// equal its rdft; the tables are built once in initialize() instead of on first use.

#include "tavrel_dsp/fft/OouraFFTProcessor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Tavrel
{

namespace
{

// The indices count doubles, not complex values, so i and j must be even: each names a real part
// with its imaginary part right after it.
inline void swapComplex(double* a, int i, int j) noexcept
{
    double const xr = a[i];
    double const xi = a[i + 1];
    a[i] = a[j];
    a[i + 1] = a[j + 1];
    a[j] = xr;
    a[j + 1] = xi;
}

// Bit-reversal permutation of n/2 complex values held interleaved in a[0 .. n-1]; ip is the work area.
void bitReverse(int n, int* ip, double* a) noexcept
{
    // The loop fills ip[0 .. m-1] with bit-reversed offsets, doubling the list while halving l.
    // For n = 16 it stops with ip = {0, 8}, m = 2 and l = 8. The list is rebuilt on each call, so
    // even a transform writes to the work area.
    ip[0] = 0;
    int l = n;
    int m = 1;
    while ((m << 3) < l)
    {
        l >>= 1;
        for (int j = 0; j < m; ++j)
            ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    int const m2 = 2 * m;
    // This case is n = 8m², where the complex count 4m² is a power of four, such as n = 8 or 32.
    // The other branch is n = 4m², with 2m² complex values.
    if ((m << 3) == l)
    {
        for (int k = 0; k < m; ++k)
        {
            // Stopping at j < k visits each pair of positions once; running over all j would swap
            // the pairs back.
            for (int j = 0; j < k; ++j)
            {
                int j1 = 2 * j + ip[k];
                int k1 = 2 * k + ip[j];
                swapComplex(a, j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swapComplex(a, j1, k1);
                j1 += m2;
                k1 -= m2;
                swapComplex(a, j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swapComplex(a, j1, k1);
            }
            // On the diagonal j = k just one exchange is left, as the other positions map to
            // themselves. For n = 8 this is the whole permutation: complex values 1 and 2 trade
            // places through swapComplex(a, 2, 4).
            int const j1 = 2 * k + m2 + ip[k];
            swapComplex(a, j1, j1 + m2);
        }
    }
    else
    {
        // For n = 16 the single pass k = 1, j = 0 swaps doubles 2 and 8, then 6 and 12, which are
        // complex values 1 with 4 and 3 with 6. Diagonal positions are already in place.
        for (int k = 1; k < m; ++k)
        {
            for (int j = 0; j < k; ++j)
            {
                int const j1 = 2 * j + ip[k];
                int const k1 = 2 * k + ip[j];
                swapComplex(a, j1, k1);
                swapComplex(a, j1 + m2, k1 + m2);
            }
        }
    }
}

// The four inputs of a radix-4 butterfly at a[j], a[j + l], a[j + 2l], a[j + 3l] combined into
// x0 = a0 + a1, x1 = a0 − a1, x2 = a2 + a3, x3 = a2 − a3.
struct Quad
{
    double x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;

    Quad(double const* a, int j, int l) noexcept
    {
        int const j1 = j + l;
        int const j2 = j1 + l;
        int const j3 = j2 + l;
        x0r = a[j] + a[j1];
        x0i = a[j + 1] + a[j1 + 1];
        x1r = a[j] - a[j1];
        x1i = a[j + 1] - a[j1 + 1];
        x2r = a[j2] + a[j3];
        x2i = a[j2 + 1] + a[j3 + 1];
        x3r = a[j2] - a[j3];
        x3i = a[j2 + 1] - a[j3 + 1];
    }
};

// Radix-4 butterfly without twiddle factors (forward sign).
inline void butterflyPlain(double* a, int j, int l) noexcept
{
    // The sums and differences are copied out before anything is stored, which lets the butterfly
    // overwrite its own inputs.
    Quad const q(a, j, l);
    int const j1 = j + l;
    int const j2 = j1 + l;
    int const j3 = j2 + l;
    a[j] = q.x0r + q.x2r;
    a[j + 1] = q.x0i + q.x2i;
    a[j2] = q.x0r - q.x2r;
    a[j2 + 1] = q.x0i - q.x2i;
    // The odd outputs are x1 + i·x3 here and x1 − i·x3 at j3; multiplying by i turns (x3r, x3i)
    // into (−x3i, x3r).
    a[j1] = q.x1r - q.x3i;
    a[j1 + 1] = q.x1i + q.x3r;
    a[j3] = q.x1r + q.x3i;
    a[j3 + 1] = q.x1i - q.x3r;
}

// Radix-4 butterfly whose twiddles are e^(iπ/4), i and e^(i3π/4); c45 = cos(π/4).
inline void butterflyEighth(double* a, int j, int l, double c45) noexcept
{
    Quad const q(a, j, l);
    int const j1 = j + l;
    int const j2 = j1 + l;
    int const j3 = j2 + l;
    a[j] = q.x0r + q.x2r;
    a[j + 1] = q.x0i + q.x2i;
    // This is i·(x0 − x2), done by exchanging the parts and negating one instead of multiplying.
    a[j2] = q.x2i - q.x0i;
    a[j2 + 1] = q.x0r - q.x2r;
    double yr = q.x1r - q.x3i;
    double yi = q.x1i + q.x3r;
    a[j1] = c45 * (yr - yi);
    a[j1 + 1] = c45 * (yr + yi);
    yr = q.x3i + q.x1r;
    // yi holds the negated imaginary part of x1 − i·x3, so that the product with c45·(−1 + i)
    // comes out as the plain difference and sum below.
    yi = q.x3r - q.x1i;
    a[j3] = c45 * (yi - yr);
    a[j3 + 1] = c45 * (yi + yr);
}

// Radix-4 butterfly with twiddles w1, w3 on the odd outputs and (w2r, w2i) on the middle one.
inline void butterflyTwiddled(double* a, int j, int l, double w1r, double w1i, double w2r, double w2i, double w3r,
                              double w3i) noexcept
{
    Quad const q(a, j, l);
    int const j1 = j + l;
    int const j2 = j1 + l;
    int const j3 = j2 + l;
    a[j] = q.x0r + q.x2r;
    a[j + 1] = q.x0i + q.x2i;
    double yr = q.x0r - q.x2r;
    double yi = q.x0i - q.x2i;
    a[j2] = w2r * yr - w2i * yi;
    a[j2 + 1] = w2r * yi + w2i * yr;
    yr = q.x1r - q.x3i;
    yi = q.x1i + q.x3r;
    a[j1] = w1r * yr - w1i * yi;
    a[j1 + 1] = w1r * yi + w1i * yr;
    yr = q.x1r + q.x3i;
    yi = q.x1i - q.x3r;
    a[j3] = w3r * yr - w3i * yi;
    a[j3 + 1] = w3r * yi + w3i * yr;
}

// One middle radix-4 stage of butterfly span l (the first stage is the span 2).
void middleStage(int n, int l, double* a, double const* w) noexcept
{
    // A group of four spans covers m doubles. The first group needs no twiddles, the second uses
    // the eighth-turn ones, and the rest are handled in pairs of groups, 2m doubles at a time.
    // Callers keep 4l < n, so the second group exists.
    int const m = l << 2;
    for (int j = 0; j < l; j += 2)
        butterflyPlain(a, j, l);
    // The twiddle table is stored in bit-reversed order, which puts cos(π/4) at index 2.
    double const c45 = w[2];
    for (int j = m; j < l + m; j += 2)
        butterflyEighth(a, j, l, c45);

    int k1 = 0;
    int const m2 = 2 * m;
    for (int k = m2; k < n; k += m2)
    {
        // Each pair of groups uses one entry at k1 and two at 2·k1. With n = 32 and l = 2, the
        // only pair reads w[2..3] = e^(iπ/4) as the squared twiddle, and w[4..5] = e^(iπ/8) and
        // w[6..7] = e^(i3π/8) as the first twiddles.
        k1 += 2;
        int const k2 = 2 * k1;
        double const wk2r = w[k1];
        double const wk2i = w[k1 + 1];
        double wk1r = w[k2];
        double wk1i = w[k2 + 1];
        // The third twiddle is the cube of the first and is not stored. With w1 = e^(it) and w2 =
        // e^(2it), cos 3t = cos t − 2·sin 2t·sin t and sin 3t = 2·sin 2t·cos t − sin t.
        double wk3r = wk1r - 2 * wk2i * wk1i;
        double wk3i = 2 * wk2i * wk1r - wk1i;
        for (int j = k; j < l + k; j += 2)
            butterflyTwiddled(a, j, l, wk1r, wk1i, wk2r, wk2i, wk3r, wk3i);

        // The second group's squared twiddle is i times the first group's, (−wk2i, wk2r). Its sine
        // is therefore wk2r, which is why wk2r replaces wk2i in the cube formula.
        wk1r = w[k2 + 2];
        wk1i = w[k2 + 3];
        wk3r = wk1r - 2 * wk2r * wk1i;
        wk3i = 2 * wk2r * wk1r - wk1i;
        for (int j = k + m; j < l + (k + m); j += 2)
            butterflyTwiddled(a, j, l, wk1r, wk1i, -wk2i, wk2r, wk3r, wk3i);
    }
}

// Butterfly stages shared by both directions, up to the last one; returns the span of the last stage.
int earlyStages(int n, double* a, double const* w) noexcept
{
    // Spans grow by four per stage, and the caller finishes with radix-4 if 4l equals n and
    // radix-2 otherwise. For example, n = 32 returns 8 and ends in radix-4, n = 64 returns 32 and
    // ends in radix-2, and n = 4 and n = 8 run no stage here and return 2.
    int l = 2;
    if (n > 8)
    {
        middleStage(n, 2, a, w);
        l = 8;
        while ((l << 2) < n)
        {
            middleStage(n, l, a, w);
            l <<= 2;
        }
    }
    return l;
}

// Complex transform of n/2 bit-reversed values, sign e^(+i...).
void complexForward(int n, double* a, double const* w) noexcept
{
    // The last stage consists of a single group, so neither ending needs twiddles.
    int const l = earlyStages(n, a, w);
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += 2)
            butterflyPlain(a, j, l);
    }
    else
    {
        for (int j = 0; j < l; j += 2)
        {
            int const j1 = j + l;
            double const x0r = a[j] - a[j1];
            double const x0i = a[j + 1] - a[j1 + 1];
            a[j] += a[j1];
            a[j + 1] += a[j1 + 1];
            a[j1] = x0r;
            a[j1 + 1] = x0i;
        }
    }
}

// Conjugate of the forward transform of the (already conjugated) values: the backward transform.
void complexBackward(int n, double* a, double const* w) noexcept
{
    int const l = earlyStages(n, a, w);
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += 2)
        {
            int const j1 = j + l;
            int const j2 = j1 + l;
            int const j3 = j2 + l;
            double const x0r = a[j] + a[j1];
            // The negated imaginary parts build the final conjugation into this stage, saving a
            // separate pass. x2i and x3i keep their sign, and the stores below subtract or add
            // them accordingly.
            double const x0i = -a[j + 1] - a[j1 + 1];
            double const x1r = a[j] - a[j1];
            double const x1i = -a[j + 1] + a[j1 + 1];
            double const x2r = a[j2] + a[j3];
            double const x2i = a[j2 + 1] + a[j3 + 1];
            double const x3r = a[j2] - a[j3];
            double const x3i = a[j2 + 1] - a[j3 + 1];
            a[j] = x0r + x2r;
            a[j + 1] = x0i - x2i;
            a[j2] = x0r - x2r;
            a[j2 + 1] = x0i + x2i;
            a[j1] = x1r - x3i;
            a[j1 + 1] = x1i - x3r;
            a[j3] = x1r + x3i;
            a[j3 + 1] = x1i + x3r;
        }
    }
    else
    {
        for (int j = 0; j < l; j += 2)
        {
            int const j1 = j + l;
            // Both differences must be taken before a[j] and a[j + 1] are overwritten.
            double const x0r = a[j] - a[j1];
            double const x0i = -a[j + 1] + a[j1 + 1];
            a[j] += a[j1];
            a[j + 1] = -a[j + 1] - a[j1 + 1];
            a[j1] = x0r;
            a[j1 + 1] = x0i;
        }
    }
}

// Real-split step after the forward complex transform.
void realSplitForward(int n, double* a, int nc, double const* c) noexcept
{
    // Elements j and n − j are the mirrored bins k and n/2 − k, updated together. Bin 0 is left to
    // rdft, and the middle bin at element m needs no change.
    int const m = n >> 1;
    // With the tables built by initialize(), nc = n/4 and the step is 1, so kk equals the bin
    // number and stays within 1 .. nc − 1. That range never touches c[0], which does not follow
    // the pattern of the other entries.
    int const ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        int const k = n - j;
        kk += ks;
        // With θ = 2πkk/n the weight is (1 − sin θ)/2 + i·(cos θ)/2, both parts coming from the
        // one half-cosine table read from opposite ends. For n = 8 and kk = 1 this gives about
        // 0.146 + 0.354i.
        double const wkr = 0.5 - c[nc - kk];
        double const wki = c[kk];
        double const xr = a[j] - a[k];
        double const xi = a[j + 1] + a[k + 1];
        double const yr = wkr * xr - wki * xi;
        double const yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

// Real-split step before the backward complex transform; it leaves the values conjugated.
void realSplitBackward(int n, double* a, int nc, double const* c) noexcept
{
    // The loop conjugates only the mirrored pairs, so the imaginary parts of bin 0 here and of the
    // middle bin at the end are negated separately.
    a[1] = -a[1];
    int const m = n >> 1;
    int const ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        int const k = n - j;
        kk += ks;
        double const wkr = 0.5 - c[nc - kk];
        double const wki = c[kk];
        double const xr = a[j] - a[k];
        double const xi = a[j + 1] + a[k + 1];
        // The signs of wki are opposite to those in realSplitForward, which makes this the
        // conjugate rotation and undoes the forward split.
        double const yr = wkr * xr + wki * xi;
        double const yi = wkr * xi - wki * xr;
        a[j] -= yr;
        a[j + 1] = yi - a[j + 1];
        a[k] += yr;
        a[k + 1] = yi - a[k + 1];
    }
    a[m + 1] = -a[m + 1];
}

// The trailing () zero-fills the array, so table entries that the builders skip at small sizes are
// 0 rather than indeterminate.
template <typename T>
T* allocateArray(std::size_t count)
{
    return new T[count]();
}

} // namespace

// Fills w with nw/2 complex values e^(iδj) covering a quarter turn, then puts them in the
// bit-reversed order middleStage reads. For nw ≤ 2 no values are written, and none are needed
// because the middle stages run only for n > 8.
void OouraFFTProcessor::makeTwiddleTable(int nw, int* ip, double* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw > 2)
    {
        int const nwh = nw >> 1;
        double const delta = std::atan(1.0) / nwh;
        w[0] = 1;
        w[1] = 0;
        w[nwh] = std::cos(delta * nwh);
        w[nwh + 1] = w[nwh];
        if (nwh > 2)
        {
            for (int j = 2; j < nwh; j += 2)
            {
                double const x = std::cos(delta * j);
                double const y = std::sin(delta * j);
                w[j] = x;
                w[j + 1] = y;
                // Angles above π/4 come from their mirror image by exchanging cosine and sine. For
                // nw = 8, j = 2 gives (0.924, 0.383) at w[2..3] and (0.383, 0.924) at w[6..7].
                w[nw - j] = y;
                w[nw - j + 1] = x;
            }
            // The work area starts at ip + 2 because ip[0] and ip[1] hold the table sizes that
            // rdft reads back.
            bitReverse(nw, ip + 2, w);
        }
    }
}

// Stores c[j] = cos(πj/(2·nc))/2 for j = 1 .. nc − 1, the upper half being written as sines of the
// mirrored angle. It must run after makeTwiddleTable, which resets ip[1] to 1.
void OouraFFTProcessor::makeCosineTable(int nc, int* ip, double* c)
{
    ip[1] = nc;
    if (nc > 1)
    {
        int const nch = nc >> 1;
        double const delta = std::atan(1.0) / nch;
        c[0] = std::cos(delta * nch);
        c[nch] = 0.5 * c[0];
        for (int j = 1; j < nch; ++j)
        {
            c[j] = 0.5 * std::cos(delta * j);
            c[nc - j] = 0.5 * std::sin(delta * j);
        }
    }
}

// Transforms in place. A sign ≥ 0 goes from samples to bins, with the real last bin n/2 kept in
// a[1], where bin 0 would have its zero imaginary part; a negative sign goes back, unscaled,
// giving n/2 times the samples. The tables must have been built for the same n.
void OouraFFTProcessor::rdft(int n, int sign, double* a, int* ip, double* w)
{
    int const nw = ip[0];
    int const nc = ip[1];
    if (sign >= 0)
    {
        if (n > 4)
        {
            bitReverse(n, ip + 2, a);
            complexForward(n, a, w);
            realSplitForward(n, a, nc, w + nw);
        }
        else if (n == 4)
        {
            complexForward(n, a, w);
        }
        // Bin 0 and bin n/2 are the sum and the difference of the even and odd sample totals. For
        // n = 2, {3, 1} becomes {4, 2}.
        double const xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    }
    else
    {
        // Undoes the sum and difference: {4, 2} gives a[1] = 1, then a[0] = 4 − 1 = 3. The second
        // line relies on the a[1] just computed.
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4)
        {
            realSplitBackward(n, a, nc, w + nw);
            bitReverse(n, ip + 2, a);
            complexBackward(n, a, w);
        }
        else if (n == 4)
        {
            // A two-point complex transform is the same in both directions.
            complexForward(n, a, w);
        }
    }
}

OouraFFTProcessor::OouraFFTProcessor(unsigned long n)
{
    initialize(n);
}

OouraFFTProcessor::~OouraFFTProcessor()
{
    release();
}

// Nulling the pointers makes a repeated call harmless, as happens when initialize() rejects a size
// and the destructor runs later.
void OouraFFTProcessor::release() noexcept
{
    delete[] bitReversalTable;
    delete[] cosSinTable;
    delete[] work;
    bitReversalTable = nullptr;
    cosSinTable = nullptr;
    work = nullptr;
}

void OouraFFTProcessor::initialize(unsigned long n)
{
    if (n == size)
        return;

    release();
    size = 0;
    inverseScale = 0.0f;
    // Only powers of two of at least 2 are valid sizes; anything else leaves the processor
    // uninitialised, and its transforms then do nothing.
    if (n < 2 || (n & (n - 1)) != 0 || n > (1ul << 30))
        return;
    // The upper limit tested above keeps n within int, to which the transforms convert it.
    size = n;
    std::size_t const count = static_cast<std::size_t>(n);
    // Two entries hold the table sizes and the rest is bit-reversal work area, of which bitReverse
    // uses at most √n/2 entries.
    bitReversalTable = allocateArray<int>(static_cast<std::size_t>(std::sqrt(static_cast<double>(n))) + 2);
    // The twiddles take the first n/4 values and the cosine table the next n/4. For n = 2 both are
    // empty and a single element is allocated.
    cosSinTable = allocateArray<double>(count / 2 > 0 ? count / 2 : 1);
    work = allocateArray<double>(count + 2);
    // n is a power of two, so 2/n is exact in float and widening it to double for the inverse
    // loses nothing.
    inverseScale = 2.0f / static_cast<float>(n);

    int const quarter = static_cast<int>(n / 4);
    makeTwiddleTable(quarter, bitReversalTable, cosSinTable);
    makeCosineTable(quarter, bitReversalTable, cosSinTable + quarter);
}

// ---- packed layout ----

void OouraFFTProcessor::fft(float* data)
{
    // Works in place because the input is copied to work before any output is written. data must
    // have room for n + 2 values.
    fft(data, data);
}

void OouraFFTProcessor::fft(float const* in, float* out)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    for (int j = 0; j < n; ++j)
        work[j] = static_cast<double>(in[j]);
    rdft(n, 1, work, bitReversalTable, cosSinTable);
    for (int j = 0; j < n; ++j)
        out[j] = static_cast<float>(work[j]);
    // rdft leaves bin n/2 in element 1. It has to be moved to its own slot before that element is
    // cleared.
    out[n] = out[1];
    out[1] = 0.0f;
    out[n + 1] = 0.0f;
}

void OouraFFTProcessor::fft(double* data)
{
    fft(data, data);
}

void OouraFFTProcessor::fft(double const* in, double* out)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    std::memcpy(work, in, sizeof(double) * size);
    rdft(n, 1, work, bitReversalTable, cosSinTable);
    std::memcpy(out, work, sizeof(double) * size);
    out[n] = out[1];
    out[1] = 0.0;
    out[n + 1] = 0.0;
}

void OouraFFTProcessor::ifft(double* data)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    std::memcpy(work, data, sizeof(double) * size);
    // Puts bin n/2 where rdft expects it, replacing the copied imaginary part of bin 0. data[1]
    // and data[n + 1] thus have no effect on the result, and only the first n elements are
    // overwritten.
    work[1] = data[n];
    rdft(n, -1, work, bitReversalTable, cosSinTable);
    double const scale = static_cast<double>(inverseScale);
    for (int j = 0; j < n; ++j)
        data[j] = scale * work[j];
}

// ---- split layout ----

void OouraFFTProcessor::fft(float const* in, float* re, float* im)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    int const half = n / 2;
    for (int j = 0; j < n; ++j)
        work[j] = static_cast<double>(in[j]);
    rdft(n, 1, work, bitReversalTable, cosSinTable);
    for (int k = 0; k < half; ++k)
    {
        re[k] = static_cast<float>(work[2 * k]);
        // rdft computes with e^(+i…), so the imaginary part is negated to give the split layout's
        // e^(−i…).
        im[k] = static_cast<float>(-work[2 * k + 1]);
    }
    // im[0] currently holds the negated bin n/2 from work[1], and the second negation restores it.
    // This must come before im[0] is cleared.
    re[half] = -im[0];
    im[0] = 0.0f;
    im[half] = 0.0f;
}

void OouraFFTProcessor::ifft(float* out, float const* re, float const* im)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    int const half = n / 2;
    for (int k = 0; k < half; ++k)
    {
        work[2 * k] = static_cast<double>(re[k]);
        work[2 * k + 1] = -static_cast<double>(im[k]);
    }
    // Overwrites the value the loop took from im[0], so im[0] does not influence the output;
    // im[half] is never read.
    work[1] = static_cast<double>(re[half]);
    rdft(n, -1, work, bitReversalTable, cosSinTable);
    double const scale = static_cast<double>(inverseScale);
    for (int j = 0; j < n; ++j)
        out[j] = static_cast<float>(scale * work[j]);
}

void OouraFFTProcessor::fft(double const* in, double* re, double* im)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    int const half = n / 2;
    std::memcpy(work, in, sizeof(double) * size);
    rdft(n, 1, work, bitReversalTable, cosSinTable);
    for (int k = 0; k < half; ++k)
    {
        re[k] = work[2 * k];
        im[k] = -work[2 * k + 1];
    }
    // As in the float version, bin n/2 is recovered from im[0] before both end imaginary parts are
    // set to zero.
    re[half] = -im[0];
    im[0] = 0.0;
    im[half] = 0.0;
}

void OouraFFTProcessor::ifft(double* out, double const* re, double const* im)
{
    if (size == 0)
        return;
    int const n = static_cast<int>(size);
    int const half = n / 2;
    for (int k = 0; k < half; ++k)
    {
        work[2 * k] = re[k];
        work[2 * k + 1] = -im[k];
    }
    // The real last bin takes the slot of bin 0's imaginary part, so this store must follow the
    // loop.
    work[1] = re[half];
    rdft(n, -1, work, bitReversalTable, cosSinTable);
    double const scale = static_cast<double>(inverseScale);
    for (int j = 0; j < n; ++j)
        out[j] = scale * work[j];
}

} // namespace Tavrel
