// Under test: OouraFFTProcessor.

#include "tavrel_dsp/fft/OouraFFTProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{

using Tavrel::OouraFFTProcessor;
using LComplex = std::complex<long double>;

// Exact twiddles cos(2πi/n), sin(2πi/n) in long double, indexed by (j·k) mod n.
struct TwiddleTable
{
    std::vector<long double> c, s;

    // Both tables cover one full turn, so an index reduced mod n is enough for any product j·k.
    // For n = 4, c holds about 1, 0, −1, 0 and s holds 0, 1, 0, −1.
    explicit TwiddleTable(std::size_t n) : c(n), s(n)
    {
        long double const pi = 3.141592653589793238462643383279502884L;
        for (std::size_t i = 0; i < n; ++i)
        {
            c[i] = std::cos(2.0L * pi * static_cast<long double>(i) / static_cast<long double>(n));
            s[i] = std::sin(2.0L * pi * static_cast<long double>(i) / static_cast<long double>(n));
        }
    }
};

// Reference DFT in long double with the conventional sign e^(−2πijk/n), bins 0 .. n/2.
std::vector<LComplex> naiveDft(std::vector<double> const& x)
{
    std::size_t const n = x.size();
    TwiddleTable const t(n);
    std::vector<LComplex> out(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        long double re = 0, im = 0;
        // idx follows (j·k) mod n by adding k per sample. As k ≤ n/2 < n, one subtraction brings
        // it back into range. For n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
        std::size_t idx = 0;
        for (std::size_t j = 0; j < n; ++j)
        {
            re += x[j] * t.c[idx];
            im -= x[j] * t.s[idx];
            idx += k;
            if (idx >= n)
                idx -= n;
        }
        out[k] = LComplex(re, im);
    }
    return out;
}

// Reference inverse: real signal from bins 0 .. n/2 (Hermitian), (1/n)·sum over all n bins.
std::vector<long double> naiveInverse(std::vector<LComplex> const& bins, std::size_t n)
{
    TwiddleTable const t(n);
    std::vector<long double> out(n);
    for (std::size_t j = 0; j < n; ++j)
    {
        // DC and Nyquist have no mirrored partner, so they count once, and only their real parts
        // enter. The Nyquist factor is (−1)^j. For n = 2 the loop below does not run, and the
        // result is (b0 + b1)/2 and (b0 − b1)/2.
        long double sum = bins[0].real() + ((j % 2 == 0) ? 1 : -1) * bins[n / 2].real();
        std::size_t idx = 0;
        for (std::size_t k = 1; k < n / 2; ++k)
        {
            // The step comes before the use because the loop starts at k = 1, which needs index j.
            // Both idx and j are below n here, so the sum stays below 2n.
            idx += j;
            if (idx >= n)
                idx %= n;
            // Bins k and n − k are conjugates, so their two terms add up to twice the real part of
            // bin k times its twiddle. That is why bins above n/2 are not needed as input.
            sum += 2.0L * (bins[k].real() * t.c[idx] - bins[k].imag() * t.s[idx]);
        }
        out[j] = sum / static_cast<long double>(n);
    }
    return out;
}

std::vector<double> randomSignal(std::size_t n, unsigned seed)
{
    // The generator is seeded from the argument alone, so a failing size sees the same signal
    // again on the next run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = dist(rng);
    return x;
}

// Gives the divisor that turns absolute bin errors into relative ones, so one bound can serve all
// sizes. An empty list gives 0, which must not be used as a divisor.
long double maxMagnitude(std::vector<LComplex> const& bins)
{
    long double m = 0;
    for (auto const& b : bins)
        m = std::max(m, std::abs(b));
    return m;
}

std::vector<unsigned long> sizesUsed()
{
    // Every power of two from 2 up to 16384: the convolvers use 2B for block sizes B = 1 .. 8192,
    // the pitch detector and the spectrum processor sizes up to 8192.
    std::vector<unsigned long> sizes;
    for (unsigned long n = 2; n <= 16384; n *= 2)
        sizes.push_back(n);
    return sizes;
}

// The parameter is the transform size. Each TEST_P below runs once per entry of sizesUsed() and
// builds its own processor.
class FftSizeTest : public ::testing::TestWithParam<unsigned long>
{};

// Checks each layout against the reference DFT and inverse rather than against another layout, so
// an error shared by the forward and inverse transforms cannot cancel out.
TEST_P(FftSizeTest, ForwardAndInverseMatchNaiveDft)
{
    std::size_t const n = GetParam();
    std::size_t const half = n / 2;
    auto const x = randomSignal(n, static_cast<unsigned>(n));
    auto const ref = naiveDft(x);
    long double const scale = maxMagnitude(ref);
    OouraFFTProcessor fft(n);

    // Double, split layout.
    std::vector<double> re(half + 1), im(half + 1);
    fft.fft(x.data(), re.data(), im.data());
    long double errSplit = 0;
    for (std::size_t k = 0; k <= half; ++k)
        errSplit = std::max(errSplit, std::abs(LComplex(re[k], im[k]) - ref[k]));
    EXPECT_LE(errSplit / scale, 1e-9L) << "double split, n = " << n;

    // Double, packed layout (package sign: imaginary parts negated).
    std::vector<double> packed(n + 2, 123.0);
    fft.fft(x.data(), packed.data());
    long double errPacked = 0;
    for (std::size_t k = 0; k <= half; ++k)
        errPacked = std::max(errPacked, std::abs(LComplex(packed[2 * k], -packed[2 * k + 1]) - ref[k]));
    EXPECT_LE(errPacked / scale, 1e-9L) << "double packed, n = " << n;
    // The buffer was filled with 123 beforehand, so an exact 0 here shows that the transform wrote
    // the imaginary slots of DC and Nyquist itself. For n = 2 these are elements 1 and 3 of 4.
    EXPECT_EQ(packed[1], 0.0);
    EXPECT_EQ(packed[n + 1], 0.0);

    // Float, split and packed layouts.
    std::vector<float> xf(x.begin(), x.end());
    // The rounded float samples are widened again for the reference, so it describes exactly the
    // signal the float transform receives. Otherwise the rounding of the input would count as
    // transform error.
    std::vector<double> xfd(xf.begin(), xf.end());
    auto const reff = naiveDft(xfd);
    std::vector<float> ref_(half + 1), imf(half + 1), packedf(n + 2, 55.0f);
    fft.fft(xf.data(), ref_.data(), imf.data());
    fft.fft(xf.data(), packedf.data());
    long double errFloatSplit = 0, errFloatPacked = 0;
    for (std::size_t k = 0; k <= half; ++k)
    {
        errFloatSplit = std::max(errFloatSplit, std::abs(LComplex(ref_[k], imf[k]) - reff[k]));
        errFloatPacked = std::max(errFloatPacked, std::abs(LComplex(packedf[2 * k], -packedf[2 * k + 1]) - reff[k]));
    }
    // The scale comes from the double reference. The two inputs differ only by float rounding, so
    // it fits this spectrum as well.
    EXPECT_LE(errFloatSplit / scale, 1e-5L) << "float split, n = " << n;
    EXPECT_LE(errFloatPacked / scale, 1e-5L) << "float packed, n = " << n;
    EXPECT_EQ(packedf[1], 0.0f);
    EXPECT_EQ(packedf[n + 1], 0.0f);

    // Inverses of an arbitrary Hermitian spectrum against the naive inverse: the 2/n scale of the
    // package's half-scaled backward transform makes them exact inverses.
    std::vector<LComplex> bins(half + 1);
    // Two values are drawn per bin, n + 2 in all. The imaginary draws for DC and Nyquist are
    // replaced by 0 below, since a real signal has none there.
    auto const rb = randomSignal(2 * (half + 1), static_cast<unsigned>(n) + 7u);
    for (std::size_t k = 0; k <= half; ++k)
        bins[k] = LComplex(rb[2 * k], (k == 0 || k == half) ? 0.0 : rb[2 * k + 1]);
    auto const refInv = naiveInverse(bins, n);
    long double invScale = 0;
    for (auto v : refInv)
        invScale = std::max(invScale, std::abs(v));

    std::vector<double> bre(half + 1), bim(half + 1), outSplit(n), pk(n + 2);
    for (std::size_t k = 0; k <= half; ++k)
    {
        bre[k] = static_cast<double>(bins[k].real());
        bim[k] = static_cast<double>(bins[k].imag());
        pk[2 * k] = bre[k];
        // The packed layout carries the opposite imaginary sign, so the same spectrum has to be
        // negated here to give the same signal as the split arrays.
        pk[2 * k + 1] = -bim[k];
    }
    fft.ifft(outSplit.data(), bre.data(), bim.data());
    // Works in place: n + 2 spectrum values go in, and the first n elements come back as samples.
    // The last two elements are not compared.
    fft.ifft(pk.data());
    std::vector<float> fre(bre.begin(), bre.end()), fim(bim.begin(), bim.end()), outFloat(n);
    fft.ifft(outFloat.data(), fre.data(), fim.data());
    long double errInv = 0, errInvPacked = 0, errInvFloat = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
        errInv = std::max(errInv, std::abs(outSplit[j] - refInv[j]));
        errInvPacked = std::max(errInvPacked, std::abs(pk[j] - refInv[j]));
        // The reference inverse comes from the unrounded bins, so this error also includes
        // rounding the spectrum to float. The 1e-5 bound has to cover both.
        errInvFloat = std::max(errInvFloat, std::abs(outFloat[j] - refInv[j]));
    }
    EXPECT_LE(errInv / invScale, 1e-9L) << "double split inverse, n = " << n;
    EXPECT_LE(errInvPacked / invScale, 1e-9L) << "double packed inverse, n = " << n;
    EXPECT_LE(errInvFloat / invScale, 1e-5L) << "float split inverse, n = " << n;
}

// A forward transform followed by its inverse must return the input with no scaling by the caller.
// The samples lie within −1 to 1, so absolute tolerances suffice, and ASSERT stops at the first
// bad sample instead of reporting thousands.
TEST_P(FftSizeTest, RoundTripsReproduceInput)
{
    std::size_t const n = GetParam();
    auto const x = randomSignal(n, 99u + static_cast<unsigned>(n));
    OouraFFTProcessor fft(n);

    std::vector<double> re(n / 2 + 1), im(n / 2 + 1), back(n), packed(n + 2);
    fft.fft(x.data(), re.data(), im.data());
    fft.ifft(back.data(), re.data(), im.data());
    for (std::size_t j = 0; j < n; ++j)
        ASSERT_NEAR(back[j], x[j], 1e-12) << "split, n = " << n << ", j = " << j;

    // Only n samples are copied. The two extra elements give the in-place forward transform room
    // for the Nyquist bin.
    std::copy(x.begin(), x.end(), packed.begin());
    fft.fft(packed.data());
    fft.ifft(packed.data());
    for (std::size_t j = 0; j < n; ++j)
        ASSERT_NEAR(packed[j], x[j], 1e-12) << "packed, n = " << n << ", j = " << j;

    std::vector<float> xf(x.begin(), x.end()), fre(n / 2 + 1), fim(n / 2 + 1), fback(n);
    fft.fft(xf.data(), fre.data(), fim.data());
    fft.ifft(fback.data(), fre.data(), fim.data());
    for (std::size_t j = 0; j < n; ++j)
        ASSERT_NEAR(fback[j], xf[j], 1e-5f) << "float split, n = " << n << ", j = " << j;
}

TEST_P(FftSizeTest, SpecialSignals)
{
    std::size_t const n = GetParam();
    std::size_t const half = n / 2;
    OouraFFTProcessor fft(n);
    // The tolerance grows with n because the largest expected bin does too: the alternating signal
    // reaches n itself. For n = 16384 it is about 1.6e-5.
    double const tol = 1e-9 * static_cast<double>(n);

    // Unit impulse: flat spectrum.
    std::vector<double> impulse(n, 0.0);
    impulse[0] = 1.0;
    std::vector<double> re(half + 1), im(half + 1), packed(n + 2);
    fft.fft(impulse.data(), re.data(), im.data());
    fft.fft(impulse.data(), packed.data());
    for (std::size_t k = 0; k <= half; ++k)
    {
        EXPECT_NEAR(re[k], 1.0, tol);
        EXPECT_NEAR(im[k], 0.0, tol);
        EXPECT_NEAR(packed[2 * k], 1.0, tol);
        EXPECT_NEAR(packed[2 * k + 1], 0.0, tol);
    }

    // Alternating signal: everything in the Nyquist bin, element 1 of the packed layout stays 0.
    std::vector<double> alt(n);
    // At bin n/2 the twiddle is also (−1)^j, so each product is 1 and the bin sums to n. For n = 8
    // that gives re[4] = 8 and packed[8] = 8.
    for (std::size_t j = 0; j < n; ++j)
        alt[j] = (j % 2 == 0) ? 1.0 : -1.0;
    fft.fft(alt.data(), re.data(), im.data());
    fft.fft(alt.data(), packed.data());
    EXPECT_NEAR(re[half], static_cast<double>(n), tol);
    EXPECT_NEAR(packed[n], static_cast<double>(n), tol);
    EXPECT_EQ(packed[1], 0.0);
    if (n > 2)
    {
        EXPECT_NEAR(re[0], 0.0, tol);
    }

    // One period of a sine: split im[1] = −n/2, packed element 3 = +n/2.
    if (n >= 4)
    {
        // A sine puts −i·n/2 into bin 1, so n = 8 gives im[1] = −4 and packed[3] = +4. Size 2 is
        // left out because its bin 1 is the Nyquist bin and both sine samples would be practically
        // 0.
        std::vector<double> sine(n);
        for (std::size_t j = 0; j < n; ++j)
            sine[j] = std::sin(2.0 * M_PI * static_cast<double>(j) / static_cast<double>(n));
        fft.fft(sine.data(), re.data(), im.data());
        fft.fft(sine.data(), packed.data());
        EXPECT_NEAR(im[1], -static_cast<double>(n) / 2, tol);
        EXPECT_NEAR(packed[3], static_cast<double>(n) / 2, tol);
        EXPECT_NEAR(re[1], 0.0, tol);
    }
}

// Two inverses of spectra that differ only in those imaginary parts must agree exactly, not just
// within a tolerance, so the values may not enter the arithmetic at all.
TEST_P(FftSizeTest, InversesIgnoreImaginaryPartsOfDcAndNyquist)
{
    std::size_t const n = GetParam();
    std::size_t const half = n / 2;
    OouraFFTProcessor fft(n);
    auto const x = randomSignal(n, 5u);
    std::vector<double> re(half + 1), im(half + 1), clean(n), dirty(n);
    fft.fft(x.data(), re.data(), im.data());
    fft.ifft(clean.data(), re.data(), im.data());
    // Changed only after the first inverse has run. The second one reuses re and the rest of im,
    // so the comparison also depends on the split inverse leaving its input arrays unchanged.
    im[0] = 17.0;
    im[half] = -3.5;
    fft.ifft(dirty.data(), re.data(), im.data());
    EXPECT_EQ(clean, dirty);

    std::vector<float> xf(x.begin(), x.end()), fre(half + 1), fim(half + 1), fclean(n), fdirty(n);
    fft.fft(xf.data(), fre.data(), fim.data());
    fft.ifft(fclean.data(), fre.data(), fim.data());
    fim[0] = 2.0f;
    fim[half] = 9.0f;
    fft.ifft(fdirty.data(), fre.data(), fim.data());
    EXPECT_EQ(fclean, fdirty);

    std::vector<double> packedA(n + 2), packedB(n + 2);
    fft.fft(x.data(), packedA.data());
    // The copy must be taken before the inverse, which overwrites packedA with samples. Only the
    // first n elements are compared afterwards, as the last two are not samples.
    packedB = packedA;
    packedB[1] = 42.0;
    packedB[n + 1] = -42.0;
    fft.ifft(packedA.data());
    fft.ifft(packedB.data());
    EXPECT_TRUE(std::equal(packedA.begin(), packedA.begin() + static_cast<long>(n), packedB.begin()));
}

INSTANTIATE_TEST_SUITE_P(AllSizes, FftSizeTest, ::testing::ValuesIn(sizesUsed()),
                         [](::testing::TestParamInfo<unsigned long> const& param) {
                             // Gives test names such as n2 or n16384, so a single size can be
                             // picked with a filter.
                             return "n" + std::to_string(param.param);
                         });

TEST(FftTables, InitialiseWithSameSizeKeepsTables)
{
    OouraFFTProcessor fft;
    EXPECT_EQ(fft.getSize(), 0u);
    fft.initialize(1024);
    // The addresses are kept so that the second initialize(1024) can be shown to reuse the tables,
    // not merely to rebuild equal ones.
    double const* table = fft.getCosSinTable();
    int const* bits = fft.getBitReversalTable();
    ASSERT_NE(table, nullptr);
    // The first two entries both hold n/4: 1024/4 = 256 here, and 64/4 = 16 after the change of
    // size below.
    EXPECT_EQ(bits[0], 256);
    EXPECT_EQ(bits[1], 256);
    EXPECT_FLOAT_EQ(fft.getInverseScale(), 2.0f / 1024.0f);
    fft.initialize(1024);
    EXPECT_EQ(fft.getCosSinTable(), table);
    EXPECT_EQ(fft.getBitReversalTable(), bits);

    fft.initialize(64);
    // After a change of size the tables are fetched again through the getters, since the pointers
    // saved above belong to the former size.
    EXPECT_EQ(fft.getSize(), 64u);
    EXPECT_EQ(fft.getBitReversalTable()[0], 16);
    EXPECT_EQ(fft.getBitReversalTable()[1], 16);
}

// Zero, one and sizes that are not powers of two must leave the size at 0, and the transforms must
// then return without writing.
TEST(FftTables, InvalidSizesLeaveTheProcessorInert)
{
    for (unsigned long n : {0ul, 1ul, 3ul, 100ul, 1000ul})
    {
        OouraFFTProcessor fft(n);
        EXPECT_EQ(fft.getSize(), 0u) << n;
        // These buffers are far too small for a size such as 1000. The calls are valid only
        // because an inert processor does not touch them, and the fill values 1 and 7 make a stray
        // write visible.
        std::vector<double> data(4, 1.0), re(3, 7.0), im(3, 7.0);
        fft.fft(data.data());
        fft.fft(data.data(), re.data(), im.data());
        fft.ifft(data.data());
        EXPECT_EQ(data, std::vector<double>(4, 1.0)) << n;
        EXPECT_EQ(re, std::vector<double>(3, 7.0)) << n;
    }
}

TEST(FftTables, ReinitialisingChangesTheTransform)
{
    // Starts with a different valid size, so tables or a length left over from 16 would show as
    // wrong bins against the 32-point reference. The 17 outputs are bins 0 to 16.
    OouraFFTProcessor fft(16);
    fft.initialize(32);
    auto const x = randomSignal(32, 3u);
    auto const ref = naiveDft(x);
    std::vector<double> re(17), im(17);
    fft.fft(x.data(), re.data(), im.data());
    for (std::size_t k = 0; k <= 16; ++k)
        EXPECT_LE(std::abs(LComplex(re[k], im[k]) - ref[k]), 1e-12L);
}

} // namespace
