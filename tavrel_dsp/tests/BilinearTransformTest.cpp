// Under test: ZTransform.

#include "tavrel_dsp/filters/ZTransform.h"

#include "IirTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using Tavrel::ZTransform;
using namespace IirTestSupport;

namespace
{

template <typename T>
class BilinearTransformTyped : public ::testing::Test
{};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(BilinearTransformTyped, SampleTypes);

// Exact to the last place: the examples' ratios are those of small integers.
template <typename T>
void expectUlpEqual(T expected, T actual, const char* what, int index)
{
    const T tolerance = std::abs(expected) * std::numeric_limits<T>::epsilon();
    EXPECT_NEAR(expected, actual, tolerance) << what << "[" << index << "]";
}

struct Example
{
    const char* name;
    int order;
    std::array<double, 3> as;
    std::array<double, 3> bs;
    std::array<double, 3> az;
    std::array<double, 3> bz;
};

const Example examples[] = {
    {"first order lowpass", 1, {1, 1, 0}, {1, 0, 0}, {1, -1.0 / 3, 0}, {1.0 / 3, 1.0 / 3, 0}},
    {"second order lowpass", 2, {1, 1, 1}, {1, 0, 0}, {1, -6.0 / 7, 3.0 / 7}, {1.0 / 7, 2.0 / 7, 1.0 / 7}},
    {"second order highpass", 2, {1, 1, 1}, {0, 0, 1}, {1, -6.0 / 7, 3.0 / 7}, {4.0 / 7, -8.0 / 7, 4.0 / 7}},
    // Trailing degree zero in both: effective order 1, no pole and zero pair at z = −1.
    {"dropped trailing degree", 2, {1, 1, 0}, {1, 0, 0}, {1, -1.0 / 3, 0}, {1.0 / 3, 1.0 / 3, 0}},
};

} // namespace

TYPED_TEST(BilinearTransformTyped, FirstAndSecondOrderSectionsAtRateOneAreExact)
{
    using T = TypeParam;
    for (const Example& e : examples)
    {
        SCOPED_TRACE(e.name);
        T as[3], bs[3], az[3] = {9, 9, 9}, bz[3] = {9, 9, 9};
        for (int i = 0; i < 3; ++i)
        {
            as[i] = static_cast<T>(e.as[i]);
            bs[i] = static_cast<T>(e.bs[i]);
        }
        ZTransform::transform<T>(1.0f, as, bs, az, bz, e.order);
        for (int i = 0; i <= e.order; ++i)
        {
            expectUlpEqual(static_cast<T>(e.az[i]), az[i], "a_z", i);
            expectUlpEqual(static_cast<T>(e.bz[i]), bz[i], "b_z", i);
        }
        for (int i = e.order + 1; i < 3; ++i)
        {
            EXPECT_EQ(T(9), az[i]) << "entry beyond the order must not be written";
            EXPECT_EQ(T(9), bz[i]);
        }
    }
}

TYPED_TEST(BilinearTransformTyped, TrailingZeroInNumeratorAloneKeepsZeroAtNyquist)
{
    using T = TypeParam;
    const T as[3] = {1, 1, 1};
    const T bs[3] = {1, 1, 0};
    T az[3], bz[3];
    ZTransform::transform<T>(1.0f, as, bs, az, bz, 2);
    // B(z) evaluated at z = −1: b0 − b1 + b2.
    EXPECT_NEAR(0.0, static_cast<double>(bz[0] - bz[1] + bz[2]), 1e-6);
    EXPECT_NE(T(0), bz[2]);
    // The denominator is the full second-order one of the second order lowpass above.
    expectUlpEqual(static_cast<T>(-6.0 / 7), az[1], "a_z", 1);
    expectUlpEqual(static_cast<T>(3.0 / 7), az[2], "a_z", 2);
}

TYPED_TEST(BilinearTransformTyped, OrderZeroIsThePlainGain)
{
    using T = TypeParam;
    const T as[1] = {4};
    const T bs[1] = {3};
    T az[1], bz[1];
    ZTransform::transform<T>(48000.0f, as, bs, az, bz, 0);
    EXPECT_EQ(T(1), az[0]);
    EXPECT_EQ(T(0.75), bz[0]);
}

TYPED_TEST(BilinearTransformTyped, DroppedDegreesGiveTheLowerOrderFilterPaddedWithZeros)
{
    using T = TypeParam;
    // A third-order prototype stored in an order-6 array.
    const T as[7] = {2, 3, 0.5, 0.25, 0, 0, 0};
    const T bs[7] = {1, 0, 1, 0, 0, 0, 0};
    T az6[7], bz6[7], az3[4], bz3[4];
    ZTransform::transform<T>(10.0f, as, bs, az6, bz6, 6);
    ZTransform::transform<T>(10.0f, as, bs, az3, bz3, 3);
    for (int i = 0; i <= 3; ++i)
    {
        EXPECT_EQ(az3[i], az6[i]) << i;
        EXPECT_EQ(bz3[i], bz6[i]) << i;
    }
    for (int i = 4; i <= 6; ++i)
    {
        EXPECT_EQ(T(0), az6[i]) << i;
        EXPECT_EQ(T(0), bz6[i]) << i;
    }
}

TYPED_TEST(BilinearTransformTyped, NaNCountsAsNonZeroDegree)
{
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T as[3] = {1, 1, 0};
    const T bs[3] = {1, 0, nan};
    T az[3], bz[3];
    ZTransform::transform<T>(1.0f, as, bs, az, bz, 2);
    // Degree 2 is kept, so the NaN reaches the numerator instead of being dropped.
    EXPECT_TRUE(std::isnan(bz[0]) || std::isnan(bz[1]) || std::isnan(bz[2]));
}

TYPED_TEST(BilinearTransformTyped, OutputsMayAliasInputs)
{
    using T = TypeParam;
    const T as[5] = {3, 2.5, 1.25, 0.5, 0.125};
    const T bs[5] = {1, -0.5, 0.75, 0, 0.0625};
    T az[5], bz[5];
    ZTransform::transform<T>(8.0f, as, bs, az, bz, 4);

    T a[5], b[5];
    for (int i = 0; i < 5; ++i)
    {
        a[i] = as[i];
        b[i] = bs[i];
    }
    ZTransform::transform<T>(8.0f, a, b, a, b, 4);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(az[i], a[i]) << i;
        EXPECT_EQ(bz[i], b[i]) << i;
    }
}

TYPED_TEST(BilinearTransformTyped, EveryCapacityGivesTheSameResult)
{
    using T = TypeParam;
    const T as[7] = {1, 1.5, 0.75, 0.25, 0.05, 0.01, 0.002};
    const T bs[7] = {0.5, 0, 0.3, 0, 0.02, 0, 0.001};
    for (int order = 1; order <= 6; ++order)
    {
        SCOPED_TRACE(order);
        T az[7], bz[7], az16[7], bz16[7];
        ZTransform::transform<T>(3.0f, as, bs, az, bz, order);
        ZTransform::bilinearTransform<T, 16>(3.0f, as, bs, az16, bz16, order);
        for (int i = 0; i <= order; ++i)
        {
            EXPECT_EQ(az16[i], az[i]) << i;
            EXPECT_EQ(bz16[i], bz[i]) << i;
        }
    }
}

// A transfer function that is zero throughout has no defined response; it maps to a filter
// that outputs silence instead of to non-finite coefficients.
TYPED_TEST(BilinearTransformTyped, AllZeroPrototypeGivesZeroCoefficients)
{
    using T = TypeParam;
    const T zeros[5] = {};
    T az[5] = {7, 7, 7, 7, 7}, bz[5] = {7, 7, 7, 7, 7};
    ZTransform::transform<T>(44100.0f, zeros, zeros, az, bz, 4);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(T(0), az[i]) << i;
        EXPECT_EQ(T(0), bz[i]) << i;
    }
}

// The work polynomials cannot hold an order beyond 16: nothing is written, nothing is overrun.
TYPED_TEST(BilinearTransformTyped, OrdersBeyondTheCapacityLeaveOutputsUntouched)
{
    using T = TypeParam;
    std::vector<T> as(30, T(1)), bs(30, T(1));
    for (int order : {-1, 17, 29})
    {
        SCOPED_TRACE(order);
        std::vector<T> az(30, T(5)), bz(30, T(5));
        ZTransform::transform<T>(44100.0f, as.data(), bs.data(), az.data(), bz.data(), order);
        for (int i = 0; i < 30; ++i)
        {
            EXPECT_EQ(T(5), az[i]);
            EXPECT_EQ(T(5), bz[i]);
        }
    }
    std::vector<T> az(30, T(5)), bz(30, T(5));
    ZTransform::bilinearTransform<T, 2>(44100.0f, as.data(), bs.data(), az.data(), bz.data(), 3);
    EXPECT_EQ(T(5), az[0]);
}

namespace
{

struct Prototype
{
    const char* name;
    int order;
    std::vector<double> as;
    std::vector<double> bs;
};

std::vector<double> polyMultiply(const std::vector<double>& p, const std::vector<double>& q)
{
    std::vector<double> r(p.size() + q.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j)
            r[i + j] += p[i] * q[j];
    return r;
}

Prototype tenthOrder()
{
    // Five second-order sections at spread corners, a mix of lowpass and peaking numerators.
    std::vector<double> a{1}, b{1};
    const double corners[5] = {400, 1000, 2400, 6000, 16000};
    for (int i = 0; i < 5; ++i)
    {
        const double w = 2.0 * pi * corners[i];
        a = polyMultiply(a, {w * w, w / 0.8, 1});
        b = polyMultiply(b, i % 2 == 0 ? std::vector<double>{w * w, w / 0.4, 1} : std::vector<double>{w * w, 0, 0});
    }
    // Scale to keep the numbers moderate in single precision.
    const double scale = 1.0 / a[0];
    for (double& c : a)
        c *= scale;
    for (double& c : b)
        c *= scale;
    return {"tenth order cascade", 10, a, b};
}

// Analog prototypes with poles in the left half-plane and corners in the audio band, in
// ascending powers of s.
std::vector<Prototype> prototypes()
{
    const double w = 2.0 * pi * 1000.0; // 1 kHz
    const double w2 = 2.0 * pi * 200.0;
    return {
        {"one-pole lowpass", 1, {w, 1}, {w, 0}},
        {"one-pole highpass", 1, {w, 1}, {0, 1}},
        {"resonant lowpass", 2, {w * w, w / 4.0, 1}, {w * w, 0, 0}},
        {"bandpass", 2, {w * w, w / 2.0, 1}, {0, w / 2.0, 0}},
        {"shelf-like third order",
         3,
         {w * w * w2, w * w + 2 * w * w2, 2 * w + w2, 1},
         {2 * w * w * w2, w * w + 2 * w * w2, 2 * w + w2, 0.5}},
        tenthOrder(),
    };
}

} // namespace

// Through the bilinear transform, the digital response at f equals the analog response at the
// warped frequency 2·fs·tan(π·f/fs); DC maps to DC and infinity to Nyquist. Relative tolerances
// reflect the conditioning of direct-form polynomials: single precision serves the small orders
// only (K^10 overflows a float), and order 10 loses digits to its clustered poles.
TYPED_TEST(BilinearTransformTyped, DigitalResponseEqualsAnalogResponseAtWarpedFrequency)
{
    using T = TypeParam;
    const bool single = sizeof(T) == sizeof(float);
    for (const Prototype& p : prototypes())
    {
        if (single && p.order > 4)
            continue;
        SCOPED_TRACE(p.name);
        const double tolerance = single ? 1e-2 : p.order > 4 ? 1e-5 : 1e-9;
        for (float rate : {44100.0f, 96000.0f})
        {
            std::vector<T> as(p.as.begin(), p.as.end()), bs(p.bs.begin(), p.bs.end());
            std::vector<T> az(as.size()), bz(bs.size());
            ZTransform::transform<T>(rate, as.data(), bs.data(), az.data(), bz.data(), p.order);

            for (double f : {0.0, 50.0, 440.0, 1000.0, 3000.0, 10000.0, 20000.0})
            {
                const std::complex<double> hd = digitalResponse(az.data(), bz.data(), p.order, f, rate);
                const std::complex<double> ha = analogResponse(as.data(), bs.data(), p.order, warpedOmega(f, rate));
                EXPECT_NEAR(std::abs(ha), std::abs(hd), tolerance * std::max(1.0, std::abs(ha)))
                    << "f = " << f << " rate = " << rate;
            }
            // DC gain b_s[0]/a_s[0], Nyquist gain b_s[n]/a_s[n].
            const std::complex<double> dc = digitalResponse(az.data(), bz.data(), p.order, 0.0, rate);
            const std::complex<double> nyquist = digitalResponse(az.data(), bz.data(), p.order, rate / 2.0, rate);
            EXPECT_NEAR(p.bs[0] / p.as[0], dc.real(), tolerance);
            EXPECT_NEAR(p.bs[p.order] / p.as[p.order], nyquist.real(), tolerance);
        }
    }
}
