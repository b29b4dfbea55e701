#include "tavrel_dsp/convolution/SteppedRealFFT.h"

#include "tavrel_dsp/fft/FloatLanes.h"

#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{

using FloatLanes::Float4;
using FloatLanes::load4;
using FloatLanes::store4;

using FloatLanes::reverse4;

// Lanes in reverse order: the values at p[3], p[2], p[1], p[0].
inline Float4 loadReversed4(float const* p) noexcept
{
    return reverse4(load4(p));
}

inline void storeReversed4(float* p, Float4 v) noexcept
{
    store4(p, reverse4(v));
}

int log2Of(int n) noexcept
{
    int log = 0;
    while ((1 << log) < n)
        ++log;
    return log;
}

long long transformWork(int points) noexcept
{
    return 3ll * (points / 2) * log2Of(points);
}

struct Complex
{
    float re, im;
};

inline Complex mul(float ar, float ai, float br, float bi) noexcept
{
    return {ar * br - ai * bi, ar * bi + ai * br};
}

} // namespace

void SteppedRealFFT::Spectra::allocate(int n, int binCount)
{
    count = n;
    bins = binCount;
    stride = (binCount + 3) & ~3;
    real = Vector<float>(n * stride);
    imag = Vector<float>(n * stride);
}

void SteppedRealFFT::Twiddles::build(int n)
{
    int const count = n / 2 + 1;
    double const step = -2.0 * 3.14159265358979323846 / (4.0 * n);
    for (int q = 1; q <= 3; ++q)
    {
        real[q - 1] = Vector<float>((count + 3) & ~3);
        imag[q - 1] = Vector<float>((count + 3) & ~3);
        for (int k = 0; k < count; ++k)
        {
            // q k modulo 4n keeps the argument small for the exact values at the quarter turns.
            long long const turn = (static_cast<long long>(q) * k) % (4ll * n);
            real[q - 1][k] = static_cast<float>(std::cos(step * static_cast<double>(turn)));
            imag[q - 1][k] = static_cast<float>(std::sin(step * static_cast<double>(turn)));
        }
        real[q - 1][0] = 1.0f;
        imag[q - 1][0] = 0.0f;
    }
}

void SteppedRealFFT::prepare(int points, int maxSubSize)
{
    int d = 1;
    while (d < maxDepth && (points >> (2 * d)) > maxSubSize && (points >> (2 * (d + 1))) >= 16)
        ++d;
    depth = d;
    ways = 1 << (2 * d);
    size = points;
    subSize = points / ways;
    subFft.initialize(static_cast<unsigned long>(subSize));
    subBuffer = Vector<float>(subSize + 2);
    for (int s = 0; s < maxDepth; ++s)
    {
        if (s < depth)
        {
            int const n = subSize << (2 * s);
            forwardSpectra[s].allocate(ways >> (2 * s), n / 2 + 1);
            inverseSpectra[s].allocate(ways >> (2 * s), n / 2 + 1);
            twiddles[s].build(n);
        }
        else
        {
            forwardSpectra[s] = Spectra();
            inverseSpectra[s] = Spectra();
            twiddles[s] = Twiddles();
        }
    }
    int const steps = getForwardSteps();
    order.reset(new Step[static_cast<std::size_t>(steps)]);
    int count = 0;
    addSteps(depth - 1, 0, count);
    forwardWorkBefore.reset(new long long[static_cast<std::size_t>(steps + 1)]);
    inverseWorkBefore.reset(new long long[static_cast<std::size_t>(steps + 1)]);
    forwardWorkBefore[0] = 0;
    inverseWorkBefore[0] = 0;
    for (int i = 0; i < steps; ++i)
    {
        forwardWorkBefore[i + 1] = forwardWorkBefore[i] + getStepWork(i);
        inverseWorkBefore[i + 1] = inverseWorkBefore[i] + getStepWork(steps - 1 - i);
    }
}

void SteppedRealFFT::addSteps(int pass, int output, int& count) noexcept
{
    // Output g of pass s combines outputs g + q G of pass s - 1 (G = ways / 4^(s+1)); those of
    // pass -1 are the sub-transforms.
    if (pass < 0)
    {
        order[count++] = Step{-1, output};
        return;
    }
    int const outputs = ways >> (2 * (pass + 1));
    for (int q = 0; q < 4; ++q)
        addSteps(pass - 1, output + q * outputs, count);
    int const pieces = 1 << (2 * pass);
    for (int piece = 0; piece < pieces; ++piece)
        order[count++] = Step{pass, output * pieces + piece};
}

long long SteppedRealFFT::getStepWork(int step) const noexcept
{
    if (order[step].pass < 0)
        return transformWork(subSize);
    // A step of a pass: subSize / 2 butterflies (the last of a combination one more).
    return 12ll * (subSize / 2 + 1);
}

void SteppedRealFFT::forwardStep(int step, float const* block, float* re, float* im) noexcept
{
    Step const s = order[step];
    if (s.pass < 0)
    {
        // Sequence p: x[p], x[p + ways], ...; its second half lies in the zeros after the block.
        int const p = s.index;
        int const half = subSize / 2;
        float* __restrict gathered = subBuffer.data;
        for (int j = 0; j < half; ++j)
            gathered[j] = block[p + ways * j];
        subFft.fftOfHalf(subBuffer.data, forwardSpectra[0].re(p), forwardSpectra[0].im(p));
        return;
    }
    combineStep(s.pass, s.index, re, im);
}

void SteppedRealFFT::combineStep(int pass, int index, float* finalRe, float* finalIm) noexcept
{
    // Pass s joins sequences of n points into ones of 4n: output g of the G = ways / 4^(s+1) is
    // the sequence whose every fourth sample, from the q-th on, is input g + q G. Its spectrum
    // X[k + r n] = sum_q w^(q k) W4^(q r) X_q[k] (w = exp(-2 pi i / 4n), W4 = -i), for k ≤ n / 2
    // gives the bins k and n + k directly and 2n - k, n - k as the conjugates of 2n + k, 3n + k.
    int const n = subSize << (2 * pass);
    int const chunks = 1 << (2 * pass); // steps per output, subSize / 2 butterflies each
    int const g = index / chunks;
    int const chunk = index % chunks;
    int const outputs = ways >> (2 * (pass + 1));
    Spectra& in = forwardSpectra[pass];
    // Every array apart from the others (and from the objects holding the pointers).
    float* __restrict outRe = pass + 1 < depth ? forwardSpectra[pass + 1].re(g) : finalRe;
    float* __restrict outIm = pass + 1 < depth ? forwardSpectra[pass + 1].im(g) : finalIm;
    float const* __restrict r0 = in.re(g);
    float const* __restrict i0 = in.im(g);
    float const* __restrict r1 = in.re(g + outputs);
    float const* __restrict i1 = in.im(g + outputs);
    float const* __restrict r2 = in.re(g + 2 * outputs);
    float const* __restrict i2 = in.im(g + 2 * outputs);
    float const* __restrict r3 = in.re(g + 3 * outputs);
    float const* __restrict i3 = in.im(g + 3 * outputs);
    Twiddles const& t = twiddles[pass];
    float const* __restrict t1r = t.real[0].data;
    float const* __restrict t1i = t.imag[0].data;
    float const* __restrict t2r = t.real[1].data;
    float const* __restrict t2i = t.imag[1].data;
    float const* __restrict t3r = t.real[2].data;
    float const* __restrict t3i = t.imag[2].data;
    int const per = subSize / 2;
    int const from = chunk * per;
    int const to = from + per;
    for (int k = from; k < to; k += 4)
    {
        Float4 const a0r = load4(r0 + k), a0i = load4(i0 + k);
        Float4 const x1r = load4(r1 + k), x1i = load4(i1 + k);
        Float4 const x2r = load4(r2 + k), x2i = load4(i2 + k);
        Float4 const x3r = load4(r3 + k), x3i = load4(i3 + k);
        Float4 const w1r = load4(t1r + k), w1i = load4(t1i + k);
        Float4 const w2r = load4(t2r + k), w2i = load4(t2i + k);
        Float4 const w3r = load4(t3r + k), w3i = load4(t3i + k);
        Float4 const a1r = x1r * w1r - x1i * w1i, a1i = x1r * w1i + x1i * w1r;
        Float4 const a2r = x2r * w2r - x2i * w2i, a2i = x2r * w2i + x2i * w2r;
        Float4 const a3r = x3r * w3r - x3i * w3i, a3i = x3r * w3i + x3i * w3r;
        Float4 const s02r = a0r + a2r, s02i = a0i + a2i;
        Float4 const d02r = a0r - a2r, d02i = a0i - a2i;
        Float4 const s13r = a1r + a3r, s13i = a1i + a3i;
        Float4 const d13r = a1r - a3r, d13i = a1i - a3i;
        store4(outRe + k, s02r + s13r);
        store4(outIm + k, s02i + s13i);
        store4(outRe + n + k, d02r + d13i);
        store4(outIm + n + k, d02i - d13r);
        storeReversed4(outRe + 2 * n - k - 3, s02r - s13r);
        storeReversed4(outIm + 2 * n - k - 3, s13i - s02i);
        storeReversed4(outRe + n - k - 3, d02r - d13i);
        storeReversed4(outIm + n - k - 3, -(d02i + d13r));
    }
    if (chunk == 0)
    {
        // The first and last bins' imaginary parts, zero (the first butterflies wrote them).
        outIm[0] = 0.0f;
        outIm[2 * n] = 0.0f;
    }
    if (chunk == chunks - 1)
    {
        // The butterfly at k = n / 2 (bins n / 2 and 3n / 2).
        int const k = n / 2;
        Complex const a0{r0[k], i0[k]};
        Complex const a1 = mul(r1[k], i1[k], t1r[k], t1i[k]);
        Complex const a2 = mul(r2[k], i2[k], t2r[k], t2i[k]);
        Complex const a3 = mul(r3[k], i3[k], t3r[k], t3i[k]);
        Complex const s02{a0.re + a2.re, a0.im + a2.im}, d02{a0.re - a2.re, a0.im - a2.im};
        Complex const s13{a1.re + a3.re, a1.im + a3.im}, d13{a1.re - a3.re, a1.im - a3.im};
        outRe[k] = s02.re + s13.re;
        outIm[k] = s02.im + s13.im;
        outRe[n + k] = d02.re + d13.im;
        outIm[n + k] = d02.im - d13.re;
    }
}

void SteppedRealFFT::inverseStep(int step, float const* re, float const* im, float* out) noexcept
{
    Step const s = order[getForwardSteps() - 1 - step];
    if (s.pass >= 0)
    {
        splitStep(s.pass, s.index, re, im);
        return;
    }
    int const p = s.index;
    subFft.ifft(subBuffer.data, inverseSpectra[0].re(p), inverseSpectra[0].im(p));
    float const* __restrict sequence = subBuffer.data;
    for (int j = 0; j < subSize; ++j)
        out[p + ways * j] = sequence[j];
}

void SteppedRealFFT::splitStep(int pass, int index, float const* firstRe, float const* firstIm) noexcept
{
    // The inverse of combineStep: from the spectrum X of a 4n-point sequence, the spectra of its
    // four interleaved n-point sequences, Y_q[k] = w^(-q k) / 4 sum_r W4^(-q r) X[k + r n], where
    // X[2n + k] and X[3n + k] are the conjugates of X[2n - k] and X[n - k].
    int const n = subSize << (2 * pass);
    int const chunks = 1 << (2 * pass);
    int const g = index / chunks;
    int const chunk = index % chunks;
    int const outputs = ways >> (2 * (pass + 1));
    float const* __restrict xr = pass + 1 < depth ? inverseSpectra[pass + 1].re(g) : firstRe;
    float const* __restrict xi = pass + 1 < depth ? inverseSpectra[pass + 1].im(g) : firstIm;
    Spectra& out = inverseSpectra[pass];
    float* __restrict y0r = out.re(g);
    float* __restrict y0i = out.im(g);
    float* __restrict y1r = out.re(g + outputs);
    float* __restrict y1i = out.im(g + outputs);
    float* __restrict y2r = out.re(g + 2 * outputs);
    float* __restrict y2i = out.im(g + 2 * outputs);
    float* __restrict y3r = out.re(g + 3 * outputs);
    float* __restrict y3i = out.im(g + 3 * outputs);
    Twiddles const& t = twiddles[pass];
    float const* __restrict t1r = t.real[0].data;
    float const* __restrict t1i = t.imag[0].data;
    float const* __restrict t2r = t.real[1].data;
    float const* __restrict t2i = t.imag[1].data;
    float const* __restrict t3r = t.real[2].data;
    float const* __restrict t3i = t.imag[2].data;
    int const per = subSize / 2;
    int const from = chunk * per;
    int const to = from + per;
    Float4 const quarter = {0.25f, 0.25f, 0.25f, 0.25f};
    for (int k = from; k < to; k += 4)
    {
        Float4 const x0r = load4(xr + k), x0i = load4(xi + k);
        Float4 const x1r = load4(xr + n + k), x1i = load4(xi + n + k);
        Float4 const x2r = loadReversed4(xr + 2 * n - k - 3), x2i = -loadReversed4(xi + 2 * n - k - 3);
        Float4 const x3r = loadReversed4(xr + n - k - 3), x3i = -loadReversed4(xi + n - k - 3);
        Float4 const s02r = x0r + x2r, s02i = x0i + x2i;
        Float4 const d02r = x0r - x2r, d02i = x0i - x2i;
        Float4 const s13r = x1r + x3r, s13i = x1i + x3i;
        Float4 const d13r = x1r - x3r, d13i = x1i - x3i;
        // b0 = s02 + s13, b2 = s02 - s13, b1 = d02 + i d13, b3 = d02 - i d13; then × conj(w^(q k)) / 4.
        Float4 const b0r = (s02r + s13r) * quarter, b0i = (s02i + s13i) * quarter;
        Float4 const b1r = (d02r - d13i) * quarter, b1i = (d02i + d13r) * quarter;
        Float4 const b2r = (s02r - s13r) * quarter, b2i = (s02i - s13i) * quarter;
        Float4 const b3r = (d02r + d13i) * quarter, b3i = (d02i - d13r) * quarter;
        Float4 const w1r = load4(t1r + k), w1i = load4(t1i + k);
        Float4 const w2r = load4(t2r + k), w2i = load4(t2i + k);
        Float4 const w3r = load4(t3r + k), w3i = load4(t3i + k);
        store4(y0r + k, b0r);
        store4(y0i + k, b0i);
        store4(y1r + k, b1r * w1r + b1i * w1i);
        store4(y1i + k, b1i * w1r - b1r * w1i);
        store4(y2r + k, b2r * w2r + b2i * w2i);
        store4(y2i + k, b2i * w2r - b2r * w2i);
        store4(y3r + k, b3r * w3r + b3i * w3i);
        store4(y3i + k, b3i * w3r - b3r * w3i);
    }
    if (chunk == chunks - 1)
    {
        // k = n / 2: the last bin of each output, real (a real sequence's middle bin).
        int const k = n / 2;
        Complex const x0{xr[k], xi[k]}, x1{xr[n + k], xi[n + k]};
        Complex const x2{xr[2 * n - k], -xi[2 * n - k]}, x3{xr[n - k], -xi[n - k]};
        Complex const s02{x0.re + x2.re, x0.im + x2.im}, d02{x0.re - x2.re, x0.im - x2.im};
        Complex const s13{x1.re + x3.re, x1.im + x3.im}, d13{x1.re - x3.re, x1.im - x3.im};
        Complex const b[4] = {{(s02.re + s13.re) * 0.25f, (s02.im + s13.im) * 0.25f},
                              {(d02.re - d13.im) * 0.25f, (d02.im + d13.re) * 0.25f},
                              {(s02.re - s13.re) * 0.25f, (s02.im - s13.im) * 0.25f},
                              {(d02.re + d13.im) * 0.25f, (d02.im - d13.re) * 0.25f}};
        y0r[k] = b[0].re;
        y1r[k] = b[1].re * t1r[k] + b[1].im * t1i[k];
        y2r[k] = b[2].re * t2r[k] + b[2].im * t2i[k];
        y3r[k] = b[3].re * t3r[k] + b[3].im * t3i[k];
        y0i[k] = y1i[k] = y2i[k] = y3i[k] = 0.0f;
    }
    if (chunk == 0)
    {
        // The outputs' first bins are real; the input's first and last imaginary parts, which
        // are taken as 0, reach nothing else.
        y0i[0] = y1i[0] = y2i[0] = y3i[0] = 0.0f;
    }
}

void SteppedRealFFT::forward(float const* block, float* re, float* im) noexcept
{
    for (int s = 0; s < getForwardSteps(); ++s)
        forwardStep(s, block, re, im);
}

void SteppedRealFFT::inverse(float const* re, float const* im, float* out) noexcept
{
    for (int s = 0; s < getInverseSteps(); ++s)
        inverseStep(s, re, im, out);
}

} // namespace Tavrel
