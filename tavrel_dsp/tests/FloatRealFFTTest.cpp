/*
 * Measures the single-precision real FFT against slow transforms computed directly from the
 * definition in long double. Random signals or spectra go through both, and the largest difference
 * is judged against the largest reference value. The size-parameterised tests cover the forward
 * transform, its half-block form, the inverse and the round trip for powers of two from 2 to 8192.
 * Separate tests cover rejected sizes and a change of size. Spectra are held as two arrays, real
 * and imaginary, of n/2 + 1 bins.
 */
#include "tavrel_dsp/fft/FloatRealFFT.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{

using Tavrel::FloatRealFFT;
using LComplex = std::complex<long double>;

long double const pi = 3.141592653589793238462643383279502884L;

// cos(2πi/n) and sin(2πi/n) in long double, indexed by (j·k) mod n.
struct Twiddles
{
    std::vector<long double> c, s;

    // Each angle is computed from its index and not by repeated rotation, so errors do not build
    // up along the table.
    explicit Twiddles(std::size_t n) : c(n), s(n)
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            c[i] = std::cos(2.0L * pi * static_cast<long double>(i) / static_cast<long double>(n));
            s[i] = std::sin(2.0L * pi * static_cast<long double>(i) / static_cast<long double>(n));
        }
    }
};

// Reference DFT in long double, bins 0 .. n/2, bin k = sum x[j]·e^(−2πijk/n).
std::vector<LComplex> naiveDft(std::vector<float> const& x)
{
    std::size_t const n = x.size();
    Twiddles const t(n);
    std::vector<LComplex> out(n / 2 + 1);
    // The bins above n/2 are left out because for a real signal they are the conjugates of those
    // below.
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        long double re = 0, im = 0;
        for (std::size_t j = 0; j < n; ++j)
        {
            // The factor repeats every n steps, so the index can be reduced exactly: for n = 8, j
            // = 5 and k = 3, the product 15 becomes 7. Taking the cosine of a large angle would
            // lose precision instead.
            std::size_t const i = (j * k) % n;
            re += x[j] * t.c[i];
            // Subtracted because the exponent of the forward transform is negative.
            im -= x[j] * t.s[i];
        }
        out[k] = LComplex(re, im);
    }
    return out;
}

// Reference inverse: the real signal of the Hermitian spectrum with bins 0 .. n/2 (the imaginary
// parts of the first and last taken as 0), (1/n)·sum over all n bins.
std::vector<long double> naiveInverse(std::vector<float> const& re, std::vector<float> const& im, std::size_t n)
{
    Twiddles const t(n);
    std::vector<long double> out(n);
    for (std::size_t j = 0; j < n; ++j)
    {
        // The first and last bins have no mirror partner and enter once. At bin n/2 the factor is
        // e^(iπj), which is 1 for even j and -1 for odd j.
        long double sum = re[0] + ((j % 2 == 0) ? 1 : -1) * static_cast<long double>(re[n / 2]);
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            std::size_t const i = (j * k) % n;
            // Bin k and its conjugate at n - k add up to twice the real part of their product with
            // the factor. For n = 2 the loop does not run, and the result is (re[0] ± re[1]) / 2.
            sum += 2.0L * (re[k] * t.c[i] - im[k] * t.s[i]);
        }
        out[j] = sum / static_cast<long double>(n);
    }
    return out;
}

// The fixed seed makes a failing case repeatable. Values lie between -1 and 1, which the absolute
// tolerance of the round-trip test relies on.
std::vector<float> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// Exactly n/2 + 1 bins: the transforms read and write nothing beyond (an address-sanitised run
// sees any overrun).
std::vector<float> binsStorage(std::size_t n)
{
    return std::vector<float>(n / 2 + 1, 0.0f);
}

class FloatRealFFTSize : public ::testing::TestWithParam<unsigned long>
{};

// Single precision: the error of a transform of n points stays within a few parts in 10^7 of the
// largest bin for every size the convolvers use.
constexpr long double relativeTolerance = 1e-6L;

TEST_P(FloatRealFFTSize, ForwardMatchesTheExactTransform)
{
    unsigned long const n = GetParam();
    FloatRealFFT fft(n);
    ASSERT_EQ(fft.getSize(), n);
    for (unsigned seed : {1u, 2u})
    {
        auto const x = randomSignal(n, seed + static_cast<unsigned>(n));
        auto const ref = naiveDft(x);
        long double largest = 0;
        for (auto const& b : ref)
            largest = std::max(largest, std::abs(b));
        auto re = binsStorage(n), im = binsStorage(n);
        fft.fft(x.data(), re.data(), im.data());
        // The error is scaled by the largest bin and not by the bin itself, since rounding errors
        // come from the whole signal and a bin near zero would fail a relative test of its own.
        for (std::size_t k = 0; k <= n / 2; ++k)
            EXPECT_LE(std::abs(LComplex(re[k], im[k]) - ref[k]), relativeTolerance * largest)
                << "n " << n << " bin " << k;
        // The first and last bins of a real signal are purely real, and they must be written as
        // exact zeros, not as small rounding residues.
        EXPECT_EQ(im[0], 0.0f);
        EXPECT_EQ(im[n / 2], 0.0f);
    }
}

TEST_P(FloatRealFFTSize, ForwardOfHalfIsTheTransformOfTheZeroPaddedBlock)
{
    unsigned long const n = GetParam();
    FloatRealFFT fft(n);
    auto padded = randomSignal(n, 13u + static_cast<unsigned>(n));
    // The reference sees the full block with its second half cleared, while the transform gets the
    // first half alone and must supply the zeros itself. For n = 2 that half is a single sample.
    std::fill(padded.begin() + static_cast<std::ptrdiff_t>(n / 2), padded.end(), 0.0f);
    auto const ref = naiveDft(padded);
    long double largest = 0;
    for (auto const& b : ref)
        largest = std::max(largest, std::abs(b));
    // Only the first half is handed over: nothing after it may be read.
    std::vector<float> const block(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(n / 2));
    auto re = binsStorage(n), im = binsStorage(n);
    fft.fftOfHalf(block.data(), re.data(), im.data());
    for (std::size_t k = 0; k <= n / 2; ++k)
        EXPECT_LE(std::abs(LComplex(re[k], im[k]) - ref[k]), relativeTolerance * largest) << "n " << n << " bin " << k;
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[n / 2], 0.0f);
}

TEST_P(FloatRealFFTSize, InverseMatchesTheExactInverseAndIgnoresTheImaginaryPartsOfTheEndBins)
{
    unsigned long const n = GetParam();
    FloatRealFFT fft(n);
    auto re = binsStorage(n), im = binsStorage(n);
    auto const a = randomSignal(n / 2 + 1, 7u + static_cast<unsigned>(n));
    auto const b = randomSignal(n / 2 + 1, 9u + static_cast<unsigned>(n));
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        re[k] = a[k];
        im[k] = b[k]; // the first and last are not zero: the inverse must not read them
    }
    // The reference leaves out im[0] and im[n/2], so a transform that used the random values
    // stored there would be off by far more than the tolerance.
    auto const ref = naiveInverse(re, im, n);
    long double largest = 0;
    for (auto v : ref)
        largest = std::max(largest, std::fabs(v));
    std::vector<float> out(n, 0.0f);
    fft.ifft(out.data(), re.data(), im.data());
    for (std::size_t j = 0; j < n; ++j)
        EXPECT_LE(std::fabs(out[j] - ref[j]), relativeTolerance * largest) << "n " << n << " sample " << j;
}

TEST_P(FloatRealFFTSize, InverseUndoesForward)
{
    unsigned long const n = GetParam();
    FloatRealFFT fft(n);
    auto const x = randomSignal(n, 11u + static_cast<unsigned>(n));
    auto re = binsStorage(n), im = binsStorage(n);
    std::vector<float> out(n, 0.0f);
    fft.fft(x.data(), re.data(), im.data());
    // Nothing is scaled between the two calls, so the factor 1/n has to be part of the inverse.
    fft.ifft(out.data(), re.data(), im.data());
    for (std::size_t j = 0; j < n; ++j)
        EXPECT_NEAR(out[j], x[j], 1e-6f) << "n " << n << " sample " << j;
}

std::vector<unsigned long> sizes()
{
    std::vector<unsigned long> s;
    for (unsigned long n = 2; n <= 8192; n *= 2)
        s.push_back(n);
    return s;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FloatRealFFTSize, ::testing::ValuesIn(sizes()));

TEST(FloatRealFFT, InvalidSizesLeaveItInert)
{
    // Covers sizes that are too small and sizes that are not powers of two; 48 and 100 are even
    // but still rejected.
    for (unsigned long n : {0ul, 1ul, 3ul, 48ul, 100ul})
    {
        FloatRealFFT fft(n);
        EXPECT_EQ(fft.getSize(), 0u) << n;
        float x[4] = {1, 2, 3, 4};
        float re[4] = {5, 5, 5, 5}, im[4] = {6, 6, 6, 6};
        // The arrays hold 4 values, fewer than a transform of 48 or 100 points would touch, so
        // these calls must return without using them. The fill values 5 and 1 show that nothing
        // was written.
        fft.fft(x, re, im);
        fft.ifft(x, re, im);
        EXPECT_EQ(re[0], 5.0f) << n;
        EXPECT_EQ(x[0], 1.0f) << n;
    }
}

TEST(FloatRealFFT, ReinitialisingChangesTheSize)
{
    FloatRealFFT fft(64);
    // Goes from a smaller size to a larger one, so tables and work space left from 64 points would
    // not be enough.
    fft.initialize(256);
    EXPECT_EQ(fft.getSize(), 256u);
    std::vector<float> x(256, 0.0f);
    x[1] = 1.0f; // bin k = e^(−2πik/256)
    auto re = binsStorage(256), im = binsStorage(256);
    fft.fft(x.data(), re.data(), im.data());
    // An impulse delayed by one sample has magnitude 1 in every bin and a phase that turns with k:
    // bin 64 is -i and bin 128 is -1. Factors kept from the old size would show up as wrong
    // angles.
    for (int k = 0; k <= 128; ++k)
    {
        EXPECT_NEAR(re[k], std::cos(2.0 * M_PI * k / 256), 1e-6) << k;
        EXPECT_NEAR(im[k], -std::sin(2.0 * M_PI * k / 256), 1e-6) << k;
    }
}

} // namespace
