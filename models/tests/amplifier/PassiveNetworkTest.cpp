// Under test: BrevantiLumoOverdriveInputFilter, BrevantiLumoOverdriveInterstage12Crunch and
// BrevantiLumoOverdriveInterstage23Crunch.
// The amplifier's input network and the two interstage networks of the bleed path: their closed
// forms, DC gains, the Drive pot's limits, the switches (Brite off keeping the order), the
// recomputation on every parameter change and the digital mapping at a rate.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdrivePassiveNetworks.h"

using namespace Tavrel;

namespace
{

// Makes a recomputation visible even when the coefficients come out equal: each callback raises
// count, and lastOrder keeps the order it was given. The start value −1 cannot be mistaken for the
// order 2 that the test expects.
struct CountingListener : BaseIIRFilter<double>::CoefficentsChangeListener
{
    void onCoefficientsChange(BaseIIRFilter<double>*, const double*, const double*, const double*, const double*,
                              int order) override
    {
        ++count;
        lastOrder = order;
    }
    int count = 0;
    int lastOrder = -1;
};

// Gain of the digital filter at DC: H(z = 1).
template <typename Filter>
double digitalDcGain(const Filter& f)
{
    // At z = 1 every power of z is 1, so the gain is the sum of the numerator over the sum of the
    // denominator. The leading denominator coefficient is taken as 1; the stored element 0 is not
    // read, here or in digitalResponse.
    double b = 0.0, a = 0.0;
    for (int i = 0; i <= Filter::order; ++i)
    {
        b += f.digitalNumerator[i];
        a += i == 0 ? 1.0 : f.digitalDenominator[i];
    }
    return b / a;
}

// Coefficient i belongs to s^i, constant term first. p starts at 1 and the loop header multiplies
// it by s after each pass, so numerator and denominator use the same powers.
template <typename Filter>
std::complex<double> analogResponse(const Filter& f, double hz)
{
    const std::complex<double> s(0.0, 2.0 * 3.14159265358979323846 * hz);
    std::complex<double> n = 0.0, d = 0.0, p = 1.0;
    for (int i = 0; i <= Filter::order; ++i, p *= s)
    {
        n += f.analogNumerator[i] * p;
        d += f.analogDenominator[i] * p;
    }
    return n / d;
}

// The digital response at hz; the bilinear transform maps it from the analog response at the
// warped frequency 2·fs·tan(π·hz/fs)/(2π).
template <typename Filter>
std::complex<double> digitalResponse(const Filter& f, double hz, double fs)
{
    // u is z⁻¹ on the unit circle, so coefficient i weights a delay of i samples. With the
    // opposite sign of the angle the result would be the complex conjugate and would miss the
    // analog response in phase.
    const std::complex<double> u = std::polar(1.0, -2.0 * 3.14159265358979323846 * hz / fs);
    std::complex<double> n = 0.0, d = 0.0, p = 1.0;
    for (int i = 0; i <= Filter::order; ++i, p *= u)
    {
        n += f.digitalNumerator[i] * p;
        d += (i == 0 ? 1.0 : f.digitalDenominator[i]) * p;
    }
    return n / d;
}

// Compares complex values, so phase counts as well as magnitude. The error is relative to the
// analog response, which must not be zero at these frequencies, and fs must exceed 30 kHz to keep
// 15 kHz below half the rate.
template <typename Filter>
void expectDigitalIsBilinearImage(const Filter& f, double fs)
{
    for (double hz : {20.0, 200.0, 1000.0, 5000.0, 15000.0})
    {
        // The factor 2 in 2·fs and in 2π has cancelled. At 44100 Hz, 15000 Hz maps to about 25560
        // Hz, while 20 Hz hardly moves.
        const double warped = fs * std::tan(3.14159265358979323846 * hz / fs) / 3.14159265358979323846;
        const std::complex<double> a = analogResponse(f, warped), d = digitalResponse(f, hz, fs);
        EXPECT_NEAR(std::abs(d - a) / std::abs(a), 0.0, 1e-7) << hz << " Hz at " << fs;
    }
}

// Constants of the closed form of interstage 1-2. Their ratio, about 470000.01, acts as the source
// resistance in the DC gain; the pot test also depends on their absolute size, since it compares
// the coefficients themselves.
constexpr double k1 = 179769633422.132, k2 = 382488.573611161;

} // namespace

//==============================================================================================
// Input network

TEST(PassiveNetworkInput, DcGainIsTheSourceAgainstTheGridResistor)
{
    // The expected gains are 1, 1/1.005, 1/1.068 and 0.5.
    for (double r : {0.0, 5000.0, 68000.0, 1e6})
    {
        const BrevantiLumoOverdriveInputFilter f(r, 44100.0f);
        EXPECT_DOUBLE_EQ(f.analogNumerator[0] / f.analogDenominator[0], 1.0 / (1.0 + r / 1e6)) << r;
        EXPECT_NEAR(digitalDcGain(f), 1.0 / (1.0 + r / 1e6), 1e-12) << r;
        EXPECT_EQ(f.getSourceResistance(), r);
    }

    // In the amplifier: 1/1.005, and a held input settles there.
    BrevantiLumoOverdriveInputFilter f(5000.0, 44100.0f);
    double y = 0.0;
    // One second of a constant 1. y keeps the last output, by which time the start-up transient
    // must have died away to within 1e-9.
    for (int n = 0; n < 44100; ++n)
        y = f.process(1.0);
    EXPECT_NEAR(y, 1.0 / 1.005, 1e-9);
}

TEST(PassiveNetworkInput, CoefficientsFollowTheSourceResistanceAndNeverChange)
{
    // The denominator is linear in the source resistance and the numerator does not contain it.
    // The comparison is exact, so the expressions below must round just as the class's own do;
    // regrouping them could break the test.
    BrevantiLumoOverdriveInputFilter f(5000.0, 44100.0f);
    const double expectedA[3] = {375331846940.807 + 375331.846940807 * 5000.0,
                                 350633844.985446 + 382.982284683897 * 5000.0,
                                 3941.4220497645 + 0.0613832375069774 * 5000.0};
    const double expectedB[3] = {375331846940.807, 348434151.085951, 35.3785986740179};
    auto expectAnalog = [&] {
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(f.analogDenominator[i], expectedA[i]);
            EXPECT_EQ(f.analogNumerator[i], expectedB[i]);
        }
    };
    expectAnalog();
    expectDigitalIsBilinearImage(f, 44100.0);

    std::vector<double> noise(256);
    // The phase grows with i², which gives an irregular but repeatable signal within ±1. The call
    // below passes the same buffer twice, so the block is processed in place.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::sin(0.37 * static_cast<double>(i * i));
    f.process(noise.data(), noise.data(), 256);
    f.setSampleRate(96000.0f);
    expectAnalog();
    expectDigitalIsBilinearImage(f, 96000.0);
    f.resetMemory();
    expectAnalog();
    // A filter built directly at 96 kHz is the reference. Exact equality means that the rate
    // change leaves no trace of the earlier 44.1 kHz mapping.
    const BrevantiLumoOverdriveInputFilter fresh(5000.0, 96000.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.digitalDenominator[i], fresh.digitalDenominator[i]);
}

//==============================================================================================
// Interstage 1-2

TEST(PassiveNetworkInterstage12, DrivePotPositionAndItsLimits)
{
    // The cases follow q = 0.2·drive up to one half and q = 1.8·(drive − 0.5) + 0.1 above it,
    // limited to 0.005..0.995. Both pieces give 0.1 at one half, and 0.75 gives 1.8·0.25 + 0.1 =
    // 0.55. The double(0.3f) form matters: 0.3f exceeds 0.3 by about 1.2e-8, which moves the tap
    // by 0.0012 Ω against a tolerance of 1e-9.
    struct Case
    {
        float drive;
        double q;
    };
    // Positions from the float control values; 0.2·0.02 and 1.8·0.4983 + 0.1 fall outside the
    // limits.
    const Case cases[] = {{0.0f, 0.005},
                          {0.02f, 0.005},
                          {0.025f, 0.2 * double(0.025f)},
                          {0.3f, 0.2 * double(0.3f)},
                          {0.5f, 0.1},
                          {0.75f, 0.55},
                          {0.99f, 1.8 * (double(0.99f) - 0.5) + 0.1},
                          {0.9983f, 0.995},
                          {1.0f, 0.995}};
    BrevantiLumoOverdriveInterstage12Crunch f(44100.0f);
    f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::boost, 0.0f, true); // r = 39 kΩ, v = 470 kΩ
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.drive);
        f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::drive, c.drive, true);
        const auto n = f.getNetwork();
        EXPECT_NEAR(n.lower, c.q * 500000.0, 1e-9);
        EXPECT_NEAR(n.upper, (1.0 - c.q) * 500000.0, 1e-9);

        // The coefficients are those of this pot split.
        const double m = c.q * 500000.0, u = (1.0 - c.q) * 500000.0, r = 39000.0, v = 470000.0;
        // s2 equals v·(u + m + r) + r·(u + m). Dividing both coefficients by k2 therefore gives
        // the divider of the next test, with k1/k2 as source resistance.
        const double s1 = u + m + r, s2 = u * r + u * v + m * r + m * v + r * v;
        EXPECT_NEAR(f.analogNumerator[0], k2 * m * r, 1e-12 * k2 * m * r);
        EXPECT_NEAR(f.analogDenominator[0], k1 * s1 + k2 * s2, 1e-12 * (k1 * s1 + k2 * s2));
    }
    EXPECT_EQ(f.getNetwork().lower, 0.995 * 500000.0);
    // Coming back from full drive, the split must follow the new value alone. The lower limit
    // leaves 0.005·500000 = 2500 Ω, so the DC numerator, which is proportional to it, does not
    // reach zero.
    f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::drive, 0.0f, true);
    EXPECT_EQ(f.getNetwork().lower, 2500.0);
    EXPECT_EQ(f.getNetwork().upper, 0.995 * 500000.0);
}

TEST(PassiveNetworkInterstage12, DcGainIsTheResistiveDividerAheadOfTheGrid)
{
    // At DC the network is the source (k1/k2 ≈ 470 kΩ) and v in series, r to ground, then the
    // Drive pot: H(0) = r·m / ((Rs + v)·(u + m + r) + r·(u + m)).
    const double rs = k1 / k2;
    // With drive 0.5 and boost off, m = 50 kΩ, u = 450 kΩ, r = 39 kΩ and v = 470 kΩ, so the gain
    // is 1.95e9 / 5.2616e11 ≈ 0.0037. With boost on, r = 10 MΩ and v = 1 Ω raise it to about
    // 0.050.
    for (float drive : {0.0f, 0.5f, 0.8f, 1.0f})
        for (float boost : {0.0f, 1.0f})
        {
            BrevantiLumoOverdriveInterstage12Crunch f(44100.0f);
            f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::boost, boost, true);
            f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::drive, drive, true);
            const auto n = f.getNetwork();
            const double expected =
                n.shunt * n.lower / ((rs + n.series) * (n.upper + n.lower + n.shunt) + n.shunt * (n.upper + n.lower));
            EXPECT_NEAR(f.analogNumerator[0] / f.analogDenominator[0], expected, 1e-12 * expected);
            // The bilinear transform maps s = 0 to z = 1, so both gains are the same number. The
            // wider tolerance covers the rounding of the mapped coefficients and their sums.
            EXPECT_NEAR(digitalDcGain(f), expected, 1e-9 * expected);
        }
}

TEST(PassiveNetworkInterstage12, SwitchesTurnOnAtOneHalf)
{
    struct Case
    {
        float brite, boost;
        double h, r, v;
    };
    // Brite selects the bright value alone and boost selects shunt and series together; the two
    // mixed rows show that neither switch affects the other. Exactly 0.5 counts as on.
    const Case cases[] = {{1.0f, 1.0f, 4.7e-10, 1e7, 1.0},
                          {0.5f, 0.5f, 4.7e-10, 1e7, 1.0},
                          {0.4999f, 0.4999f, 1e-15, 39000.0, 470000.0},
                          {0.0f, 1.0f, 1e-15, 1e7, 1.0},
                          {1.0f, 0.0f, 4.7e-10, 39000.0, 470000.0}};
    for (const Case& c : cases)
    {
        const auto n = BrevantiLumoOverdriveInterstage12Crunch::networkFor(0.5f, c.brite, c.boost);
        EXPECT_EQ(n.bright, c.h) << c.brite;
        EXPECT_EQ(n.shunt, c.r) << c.boost;
        EXPECT_EQ(n.series, c.v) << c.boost;
    }
}

TEST(PassiveNetworkInterstage12, BriteOffKeepsTheSecondOrderAndLowersTheTop)
{
    // The two filters differ in brite alone. Off stands for 1e-15 and not 0, which is what keeps
    // the second-order coefficients above zero and the filter order unchanged.
    BrevantiLumoOverdriveInterstage12Crunch on(44100.0f), off(44100.0f);
    on.setParameter(BrevantiLumoOverdriveInterstage12Crunch::brite, 1.0f, true);
    off.setParameter(BrevantiLumoOverdriveInterstage12Crunch::brite, 0.0f, true);
    for (auto* f : {&on, &off})
    {
        EXPECT_GT(f->analogDenominator[2], 0.0);
        EXPECT_GT(f->analogNumerator[2], 0.0);
        EXPECT_NE(f->digitalDenominator[2], 0.0);
        EXPECT_NE(f->digitalNumerator[2], 0.0);
    }
    // The bright capacitor passes the treble around the series resistance.
    EXPECT_GT(std::abs(digitalResponse(on, 8000.0, 44100.0)), 1.5 * std::abs(digitalResponse(off, 8000.0, 44100.0)));
    // At 5 Hz a capacitor of 4.7e-10 F has about 68 MΩ and carries next to nothing; at 8 kHz it
    // has about 42 kΩ.
    EXPECT_NEAR(std::abs(digitalResponse(on, 5.0, 44100.0)), std::abs(digitalResponse(off, 5.0, 44100.0)), 1e-3);
}

TEST(PassiveNetworkInterstage12, EverySetParameterRecomputesEvenWithoutAChange)
{
    BrevantiLumoOverdriveInterstage12Crunch f(44100.0f);
    EXPECT_EQ(f.getParameter(0), 0.5f);
    EXPECT_EQ(f.getParameter(1), 0.5f);
    EXPECT_EQ(f.getParameter(2), 0.5f);
    CountingListener listener;
    f.addCoefficientsChangeListener(&listener);
    // Each control is set to the value it already has, so the count shows that the callback does
    // not wait for a real change.
    for (int i = 0; i < 3; ++i)
    {
        f.setParameter(i, f.getParameter(i), true);
        EXPECT_EQ(listener.count, i + 1);
        EXPECT_EQ(listener.lastOrder, 2);
    }

    // Without notify the value is only stored; the next recomputation uses it.
    const double before = f.analogNumerator[0];
    // The stored drive must stay without effect until brite is set to its unchanged 0.5 with
    // notify on; the DC numerator then moves, which the brite value could not have caused.
    f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::drive, 1.0f, false);
    EXPECT_EQ(listener.count, 3);
    EXPECT_EQ(f.analogNumerator[0], before);
    f.setParameter(BrevantiLumoOverdriveInterstage12Crunch::brite, 0.5f, true);
    EXPECT_EQ(listener.count, 4);
    EXPECT_NE(f.analogNumerator[0], before);
    expectDigitalIsBilinearImage(f, 44100.0);
    f.setSampleRate(88200.0f);
    expectDigitalIsBilinearImage(f, 88200.0);
}

//==============================================================================================
// Interstage 2-3

TEST(PassiveNetworkInterstage23, DenominatorFollowsTheDrivingImpedanceAndDcIsBlocked)
{
    for (double z : {0.0, 38000.0, 60000.0})
    {
        SCOPED_TRACE(z);
        // Each denominator coefficient above the constant one is linear in z, while the numerator
        // entries checked are the same for all three impedances. At z = 0 the top coefficients
        // agree, so the gain tends to 1 at high frequency.
        BrevantiLumoOverdriveInterstage23Crunch f(z, 44100.0f);
        EXPECT_EQ(f.getDrivingImpedance(), z);
        EXPECT_EQ(f.analogDenominator[0], 465763.567159161);
        EXPECT_EQ(f.analogDenominator[1], 26142.4880788656 + 0.0102467984775015 * z);
        EXPECT_EQ(f.analogDenominator[2], 30.2048770493409 + 1.45012052602795e-05 * z);
        EXPECT_EQ(f.analogDenominator[3], 0.00339952792286077 + 4.19767919749107e-09 * z);
        EXPECT_EQ(f.analogDenominator[4], 3.56773306549162e-08 + 2.8604977354305e-13 * z);
        EXPECT_EQ(f.analogNumerator[0], 0.0);
        EXPECT_EQ(f.analogNumerator[4], 3.56773306549162e-08);
        // The digital zero at z = 1 is exact up to the rounding of the mapped coefficients.
        EXPECT_LT(std::fabs(digitalDcGain(f)), 1e-9 * std::abs(digitalResponse(f, 1000.0, 44100.0)));
        expectDigitalIsBilinearImage(f, 44100.0);

        // Stable: the impulse response dies away.
        double tail = 0.0;
        for (int n = 0; n < 44100; ++n)
        {
            const double y = f.process(n == 0 ? 1.0 : 0.0);
            // Needed before std::max: a NaN compares false there and would be dropped, leaving
            // tail small and the decay check satisfied.
            ASSERT_TRUE(std::isfinite(y));
            if (n > 40000)
                tail = std::max(tail, std::fabs(y));
        }
        EXPECT_LT(tail, 1e-9);
    }
}

TEST(PassiveNetworkInterstage23, HigherDrivingImpedanceLowersTheTreble)
{
    // Compared on the analog side, so the mapping to a sample rate plays no part in the result.
    const BrevantiLumoOverdriveInterstage23Crunch low(1000.0, 44100.0f), high(60000.0, 44100.0f);
    EXPECT_LT(std::abs(analogResponse(high, 10000.0)), std::abs(analogResponse(low, 10000.0)));
}
