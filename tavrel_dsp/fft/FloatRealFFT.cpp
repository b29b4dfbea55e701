#include "tavrel_dsp/fft/FloatRealFFT.h"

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

/** Lanes 3..0 of the four values that end at p: element l of the result is p[-l]. */
inline Float4 loadReflected(float const* p) noexcept
{
    return reverse4(load4(p - 3));
}

constexpr int smallestVectorSize = 16;

} // namespace

void FloatRealFFT::initialize(unsigned long n)
{
    if (n == static_cast<unsigned long>(size) && size != 0)
        return;
    bool const powerOfTwo = n >= 2 && n <= (1ul << 30) && (n & (n - 1)) == 0;
    size = 0;
    half = 0;
    small.reset();
    if (!powerOfTwo)
        return;

    int const points = static_cast<int>(n);
    if (points < smallestVectorSize)
    {
        small.reset(new OouraFFTProcessor(n));
        size = points;
        half = points / 2;
        return;
    }

    int const m = points / 2;
    int bits = 0;
    while ((1 << bits) < m)
        ++bits;
    std::unique_ptr<int[]> order(new int[static_cast<std::size_t>(m)]);
    for (int p = 0; p < m; ++p)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if ((p >> b) & 1)
                r |= 1 << (bits - 1 - b);
        order[p] = r;
    }

    double const pi = 3.14159265358979323846;
    Vector<float> passRe(m), passIm(m);
    for (int h = 4; h < m; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            double const angle = -pi * j / h;
            passRe.data[h + j] = static_cast<float>(std::cos(angle));
            passIm.data[h + j] = static_cast<float>(std::sin(angle));
        }
    Vector<float> rotationRe(m), rotationIm(m);
    for (int k = 0; k < m; ++k)
    {
        double const angle = -2.0 * pi * k / points;
        rotationRe.data[k] = static_cast<float>(std::cos(angle));
        rotationIm.data[k] = static_cast<float>(std::sin(angle));
    }

    reversed = std::move(order);
    workRe = Vector<float>(m + 4);
    workIm = Vector<float>(m + 4);
    tempRe = Vector<float>(m + 4);
    tempIm = Vector<float>(m + 4);
    twiddleRe.swapWith(passRe);
    twiddleIm.swapWith(passIm);
    splitRe.swapWith(rotationRe);
    splitIm.swapWith(rotationIm);
    size = points;
    half = m;
}

void FloatRealFFT::gather(float const* sourceRe, float const* sourceIm, int stride) noexcept
{
    // The points in bit-reversed order, four at a time through the first two passes (their
    // twiddles are 1 and −i).
    int const* order = reversed.get();
    float* __restrict re = workRe.data;
    float* __restrict im = workIm.data;
    for (int p = 0; p < half; p += 4)
    {
        int const i0 = order[p] * stride;
        int const i1 = order[p + 1] * stride;
        int const i2 = order[p + 2] * stride;
        int const i3 = order[p + 3] * stride;
        float const b0r = sourceRe[i0] + sourceRe[i1];
        float const b0i = sourceIm[i0] + sourceIm[i1];
        float const b1r = sourceRe[i0] - sourceRe[i1];
        float const b1i = sourceIm[i0] - sourceIm[i1];
        float const b2r = sourceRe[i2] + sourceRe[i3];
        float const b2i = sourceIm[i2] + sourceIm[i3];
        float const b3r = sourceRe[i2] - sourceRe[i3];
        float const b3i = sourceIm[i2] - sourceIm[i3];
        re[p] = b0r + b2r;
        im[p] = b0i + b2i;
        re[p + 2] = b0r - b2r;
        im[p + 2] = b0i - b2i;
        re[p + 1] = b1r + b3i;
        im[p + 1] = b1i - b3r;
        re[p + 3] = b1r - b3i;
        im[p + 3] = b1i + b3r;
    }
}

void FloatRealFFT::gatherFirstHalf(float const* source) noexcept
{
    // In bit-reversed order the points of the second half (the zeros) are the odd positions: the
    // first pass only copies, the second combines two points.
    int const* order = reversed.get();
    float* __restrict re = workRe.data;
    float* __restrict im = workIm.data;
    for (int p = 0; p < half; p += 4)
    {
        int const i0 = 2 * order[p];
        int const i2 = 2 * order[p + 2];
        float const a0r = source[i0];
        float const a0i = source[i0 + 1];
        float const a2r = source[i2];
        float const a2i = source[i2 + 1];
        re[p] = a0r + a2r;
        im[p] = a0i + a2i;
        re[p + 2] = a0r - a2r;
        im[p + 2] = a0i - a2i;
        re[p + 1] = a0r + a2i;
        im[p + 1] = a0i - a2r;
        re[p + 3] = a0r - a2i;
        im[p + 3] = a0i + a2r;
    }
}

void FloatRealFFT::butterflies() noexcept
{
    float* __restrict re = workRe.data;
    float* __restrict im = workIm.data;
    float const* __restrict wRe = twiddleRe.data;
    float const* __restrict wIm = twiddleIm.data;
    for (int h = 4; h < half; h *= 2)
        for (int g = 0; g < half; g += 2 * h)
            for (int j = 0; j < h; j += 4)
            {
                Float4 const wr = load4(wRe + h + j);
                Float4 const wi = load4(wIm + h + j);
                Float4 const ar = load4(re + g + j);
                Float4 const ai = load4(im + g + j);
                Float4 const br = load4(re + g + h + j);
                Float4 const bi = load4(im + g + h + j);
                Float4 const tr = br * wr - bi * wi;
                Float4 const ti = br * wi + bi * wr;
                store4(re + g + j, ar + tr);
                store4(im + g + j, ai + ti);
                store4(re + g + h + j, ar - tr);
                store4(im + g + h + j, ai - ti);
            }
}

void FloatRealFFT::fft(float const* in, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    if (small)
    {
        small->fft(in, re, im);
        return;
    }
    gather(in, in + 1, 2);
    butterflies();
    separate(re, im);
}

void FloatRealFFT::fftOfHalf(float const* in, float* re, float* im) noexcept
{
    if (size == 0)
        return;
    if (small)
    {
        // The double-precision transform reads all n points.
        float padded[smallestVectorSize] = {};
        std::memcpy(padded, in, sizeof(float) * static_cast<std::size_t>(size / 2));
        small->fft(padded, re, im);
        return;
    }
    gatherFirstHalf(in);
    butterflies();
    separate(re, im);
}

void FloatRealFFT::separate(float* re, float* im) noexcept
{
    int const m = half;
    float* const zRe = workRe.data;
    float* const zIm = workIm.data;
    zRe[m] = zRe[0];
    zIm[m] = zIm[0];

    // Bin k of the real transform from the complex bins k and m − k: the even samples' part
    // E = (Z[k] + conj Z[m − k]) / 2, the odd samples' O = (Z[k] − conj Z[m − k]) / 2i, and
    // X[k] = E + e^(−2πik/n) O.
    Float4 const halfOf = {0.5f, 0.5f, 0.5f, 0.5f};
    for (int k = 0; k < m; k += 4)
    {
        Float4 const zr = load4(zRe + k);
        Float4 const zi = load4(zIm + k);
        Float4 const rr = loadReflected(zRe + m - k);
        Float4 const ri = loadReflected(zIm + m - k);
        Float4 const er = halfOf * (zr + rr);
        Float4 const ei = halfOf * (zi - ri);
        Float4 const orr = halfOf * (zi + ri);
        Float4 const oi = halfOf * (rr - zr);
        Float4 const wr = load4(splitRe.data + k);
        Float4 const wi = load4(splitIm.data + k);
        store4(re + k, er + (wr * orr - wi * oi));
        store4(im + k, ei + (wr * oi + wi * orr));
    }
    re[0] = zRe[0] + zIm[0];
    im[0] = 0.0f;
    re[m] = zRe[0] - zIm[0];
    im[m] = 0.0f;
}

void FloatRealFFT::ifft(float* out, float const* re, float const* im) noexcept
{
    if (size == 0)
        return;
    if (small)
    {
        small->ifft(out, re, im);
        return;
    }
    int const m = half;
    // The complex bins back from the real ones: Z[k] = E + i O with E = (X[k] + conj X[m − k]) / 2
    // and O = (X[k] − conj X[m − k]) e^(2πik/n) / 2; stored with the real and imaginary parts
    // swapped, which turns the forward complex transform into the inverse one.
    Float4 const halfOf = {0.5f, 0.5f, 0.5f, 0.5f};
    float* __restrict swappedRe = tempRe.data;
    float* __restrict swappedIm = tempIm.data;
    for (int k = 0; k < m; k += 4)
    {
        Float4 const xr = load4(re + k);
        Float4 const xi = load4(im + k);
        Float4 const rr = loadReflected(re + m - k);
        Float4 const ri = loadReflected(im + m - k);
        Float4 const er = halfOf * (xr + rr);
        Float4 const ei = halfOf * (xi - ri);
        Float4 const dr = xr - rr;
        Float4 const di = xi + ri;
        Float4 const wr = load4(splitRe.data + k);
        Float4 const wi = load4(splitIm.data + k);
        Float4 const orr = halfOf * (dr * wr + di * wi);
        Float4 const oi = halfOf * (di * wr - dr * wi);
        store4(swappedIm + k, er - oi);
        store4(swappedRe + k, ei + orr);
    }
    // Bin 0 and bin m are real (their imaginary parts are not read).
    swappedIm[0] = 0.5f * (re[0] + re[m]);
    swappedRe[0] = 0.5f * (re[0] - re[m]);

    gather(swappedRe, swappedIm, 1);
    butterflies();

    float const scale = 1.0f / static_cast<float>(m);
    Float4 const s = {scale, scale, scale, scale};
    float const* __restrict yRe = workRe.data;
    float const* __restrict yIm = workIm.data;
    for (int j = 0; j < m; j += 4)
    {
        Float4 const a = s * load4(yIm + j); // the even samples
        Float4 const b = s * load4(yRe + j); // the odd samples
        store4(out + 2 * j, __builtin_shufflevector(a, b, 0, 4, 1, 5));
        store4(out + 2 * j + 4, __builtin_shufflevector(a, b, 2, 6, 3, 7));
    }
}

} // namespace Tavrel
