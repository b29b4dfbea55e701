// Under test: BrevantiLumoOverdriveTonestack.
// The tone stack: its control tapers, the closed form against a direct nodal solution of the
// network across frequency, the reference values of three coefficients, the load's zero, the
// recomputation on every parameter change (without allocating), the extreme Volume settings and
// the digital mapping at a rate.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdriveTonestack.h"
#include "tavrel_core/tests/AllocationCounter.h"

using namespace Tavrel;
using Tonestack = BrevantiLumoOverdriveTonestack;
using Complex = std::complex<double>;

namespace
{

// Checks the tone stack step by step along its path: control positions become resistances,
// resistances become fifth-order analog coefficients, and these become digital ones. nodalResponse
// solves the same network from the same resistances without any polynomial, which makes it an
// independent reference for the closed form. closedFormResponse and digitalResponse evaluate the
// two sets of coefficients, and isStable judges the digital denominator. One table of settings,
// extremes included, serves the network, coefficient and stability tests.
constexpr double pi = 3.14159265358979323846;

/** The network solved directly: nodal analysis of all eight nodes at s = jω, the source entering
    as a Norton equivalent through Rx, complex Gaussian elimination with partial pivoting. Returns
    the volume wiper's voltage per source volt. */
Complex nodalResponse(const Tonestack::Resistances& r, double hz)
{
    enum
    {
        in,
        top,
        cap,
        bottom,
        middle,
        wiper,
        out,
        series,
        count
    };
    Complex y[count][count] = {};
    Complex j[count] = {};
    const Complex s(0.0, 2.0 * pi * hz);
    // Adds one two-terminal element to the symmetric admittance matrix. Ground has no row, so an
    // element to ground touches only the diagonal. Contributions accumulate, so the repeated calls
    // for out to ground below place those elements in parallel.
    auto branch = [&](int a, int b, Complex admittance) { // b < 0: to ground
        y[a][a] += admittance;
        if (b >= 0)
        {
            y[b][b] += admittance;
            y[a][b] -= admittance;
            y[b][a] -= admittance;
        }
    };
    branch(in, -1, 1.0 / r.source);
    // 1 V behind r.source equals a current of 1 / r.source into the node with the same conductance
    // to ground; 500 Ω gives 2 mA and 2 mS. With a 1 V source, v[out] is already the gain.
    j[in] = 1.0 / r.source;
    branch(in, top, s * 470e-12);
    branch(top, wiper, 1.0 / r.treblePotUpper);
    branch(wiper, bottom, 1.0 / r.treblePotLower);
    branch(in, cap, 1.0 / 47000.01);
    branch(cap, bottom, s * 22e-9);
    branch(cap, middle, s * 22e-9);
    branch(bottom, middle, 1.0 / r.bassAndMiddle);
    branch(middle, -1, 1.0 / r.middlePotLower);
    branch(wiper, -1, 1.0 / 970000.01);
    branch(wiper, out, 1.0 / r.volumePotUpper);
    branch(out, -1, 1.0 / r.volumePotLower);
    branch(out, -1, s * 2.397384671e-12);
    // This resistor and the next capacitor form a series branch across the output. Their product
    // sets the zero that the coefficient test looks for, so the values there must change together
    // with these.
    branch(out, series, 1.0 / 9835993.627);
    branch(series, -1, s * 4.092829479e-11);

    for (int c = 0; c < count; ++c)
    {
        // Admittances differ by many orders: at 1 Hz the 2.4 pF load gives about 1.5e-11 S, while
        // a pot at its end gives 1 S. Taking the largest entry as pivot keeps the factors f at or
        // below 1 in magnitude and limits rounding error.
        int p = c;
        for (int k = c + 1; k < count; ++k)
            if (std::abs(y[k][c]) > std::abs(y[p][c]))
                p = k;
        // Only rows are exchanged, together with their source terms, never columns. The unknowns
        // keep their node order, so v[out] is still the output at the end.
        for (int k = 0; k < count; ++k)
            std::swap(y[c][k], y[p][k]);
        std::swap(j[c], j[p]);
        for (int k = c + 1; k < count; ++k)
        {
            const Complex f = y[k][c] / y[c][c];
            for (int m = c; m < count; ++m)
                y[k][m] -= f * y[c][m];
            j[k] -= f * j[c];
        }
    }
    Complex v[count];
    // Back substitution has to run from the last node upward, as each voltage needs those with
    // higher indices.
    for (int c = count - 1; c >= 0; --c)
    {
        Complex sum = j[c];
        for (int k = c + 1; k < count; ++k)
            sum -= y[c][k] * v[k];
        v[c] = sum / y[c][c];
    }
    return v[out];
}

// The denominator comes first, as in computeCoefficients, and both arrays are in ascending powers
// of s.
Complex closedFormResponse(const double (&a)[6], const double (&b)[6], Complex s)
{
    Complex n = 0.0, d = 0.0, p = 1.0;
    for (int i = 0; i <= 5; ++i, p *= s)
    {
        n += b[i] * p;
        d += a[i] * p;
    }
    return n / d;
}

Complex digitalResponse(const Tonestack& f, double hz, double fs)
{
    const Complex u = std::polar(1.0, -2.0 * pi * hz / fs);
    Complex n = 0.0, d = 0.0, p = 1.0;
    for (int i = 0; i <= 5; ++i, p *= u)
    {
        n += f.digitalNumerator[i] * p;
        // Takes the leading denominator coefficient as 1 without reading the stored element.
        // isStable leaves it out of its arithmetic too, so both rely on a normalized denominator.
        d += (i == 0 ? 1.0 : f.digitalDenominator[i]) * p;
    }
    return n / d;
}

/** Schur–Cohn step-down of a digital denominator 1 + a1·z⁻¹ + … + a5·z⁻⁵: all poles lie inside the
    unit circle when every reflection coefficient is below 1 in magnitude. */
bool isStable(const double (&denominator)[6])
{
    long double a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = denominator[i];
    for (int m = 5; m >= 1; --m)
    {
        const long double k = a[m];
        // Written as a negated comparison so that a NaN coefficient also counts as unstable. It
        // also keeps the divisor 1 - k * k below from reaching zero.
        if (!(std::fabs(k) < 1.0L))
            return false;
        // Each new value needs both a[i] and a[m - i] of the old order, so overwriting a in place
        // would mix two orders.
        long double next[6];
        for (int i = 1; i < m; ++i)
            next[i] = (a[i] - k * a[m - i]) / (1.0L - k * k);
        for (int i = 1; i < m; ++i)
            a[i] = next[i];
    }
    return true;
}

struct Setting
{
    float bass, middle, treble, volume;
};

const Setting settings[] = {
    {0.5f, 0.5f, 0.5f, 0.2f}, {0.0f, 0.0f, 0.0f, 0.0f},  {1.0f, 1.0f, 1.0f, 1.0f},   {0.1f, 0.9f, 0.3f, 0.7f},
    {1.0f, 0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.0f, 0.55f}, {0.8f, 0.2f, 0.65f, 0.35f}, {0.5f, 0.5f, 0.5f, 0.0f},
};

// Does nothing but store two integers, so it adds no allocation of its own to the count taken
// while it is registered.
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

} // namespace

TEST(ToneStack, ControlsMapToThePotResistances)
{
    struct Case
    {
        Setting setting;
        // Expected ohms, in the order of the comparisons below. The 1 Ω left at the ends of the
        // pots keeps the divisions by these resistances in nodalResponse finite.
        double rtl, rtu, rml, rbm, rvl, rvu;
    };
    // The default volume is written as double(0.2f) because the control is a float. Its error of
    // about 3e-9 is scaled by 100000 to 3e-4 Ω, far beyond the 1e-6 tolerance.
    const Case cases[] = {
        // Defaults: bass taper 0.113, volume position 0.04.
        {{0.5f, 0.5f, 0.5f, 0.2f},
         125001.0,
         125001.0,
         12501.0,
         113000.0 + 12500.0 + 1.0,
         500000.0 * 0.2 * double(0.2f) + 1.0,
         500000.0 * (1.0 - 0.2 * double(0.2f)) + 470000.0},
        // Volume 0: the wiper at the bottom. Middle 0: the whole middle pot above the wiper.
        {{0.0f, 0.0f, 0.0f, 0.0f}, 1.0, 250001.0, 1.0, 25001.0, 1.0, 970000.0},
        // Volume 1: position 1, the upper part only the fixed 470 kΩ.
        {{1.0f, 1.0f, 1.0f, 1.0f}, 250001.0, 1.0, 25001.0, 1000001.0, 500001.0, 470000.0},
        // The taper's third point and the volume's upper branch.
        {{0.5f, 0.0f, 0.5f, 0.75f},
         125001.0,
         125001.0,
         1.0,
         113000.0 + 25001.0,
         500000.0 * 0.55 + 1.0,
         500000.0 * 0.45 + 470000.0},
    };
    for (const Case& c : cases)
    {
        const auto r =
            Tonestack::resistancesFor(c.setting.bass, c.setting.middle, c.setting.treble, c.setting.volume, 500.0);
        EXPECT_NEAR(r.treblePotLower, c.rtl, 1e-6);
        EXPECT_NEAR(r.treblePotUpper, c.rtu, 1e-6);
        EXPECT_NEAR(r.middlePotLower, c.rml, 1e-6);
        EXPECT_NEAR(r.bassAndMiddle, c.rbm, 1e-6);
        EXPECT_NEAR(r.volumePotLower, c.rvl, 1e-6);
        EXPECT_NEAR(r.volumePotUpper, c.rvu, 1e-6);
        EXPECT_EQ(r.source, 500.0);
    }

    // The bass taper passes through its five points and is linear between them.
    const double points[5][2] = {{0.0, 0.0}, {0.2, 0.043}, {0.5, 0.113}, {0.8, 0.524}, {1.0, 1.0}};
    for (int i = 0; i < 5; ++i)
    {
        const float v = static_cast<float>(points[i][0]);
        // With middle at 1 no part of the middle pot is added, so bassAndMiddle is 1e6 times the
        // taper plus 1 Ω. Position 0.5 gives 113001 Ω and hence 0.113.
        const double w = (Tonestack::resistancesFor(v, 1.0f, 0.5f, 0.5f, 500.0).bassAndMiddle - 1.0) / 1e6;
        // The tolerance covers the float rounding: 0.8f is about 1.2e-8 too high, which the
        // steepest segment, with slope 2.38, turns into about 2.8e-8.
        EXPECT_NEAR(w, points[i][1], 5e-8) << v; // v is the nearest float
        if (i > 0)
        {
            // Halfway between two points a linear taper gives their mean: position 0.65 must give
            // (0.113 + 0.524) / 2 = 0.3185.
            const double mid = 0.5 * (points[i - 1][0] + points[i][0]);
            const double wm =
                (Tonestack::resistancesFor(static_cast<float>(mid), 1.0f, 0.5f, 0.5f, 500.0).bassAndMiddle - 1.0) / 1e6;
            EXPECT_NEAR(wm, 0.5 * (points[i - 1][1] + points[i][1]), 1e-7) << mid;
        }
    }
}

TEST(ToneStack, ClosedFormMatchesANodalSolutionOfTheNetworkAcrossFrequency)
{
    double worst = 0.0;
    for (double rx : {500.0, 38000.0})
        for (const Setting& st : settings)
        {
            const auto r = Tonestack::resistancesFor(st.bass, st.middle, st.treble, st.volume, rx);
            double a[6], b[6];
            Tonestack::computeCoefficients(r, a, b);
            // Geometric steps give each octave equal weight, with 55 frequencies for each setting
            // and source resistance.
            for (double hz = 1.0; hz < 200000.0; hz *= 1.25)
            {
                const Complex direct = nodalResponse(r, hz);
                const Complex closed = closedFormResponse(a, b, Complex(0.0, 2.0 * pi * hz));
                // Relative to the direct solution, since at volume 0 the output is so small that
                // an absolute limit would hardly test it.
                const double error = std::abs(closed - direct) / std::abs(direct);
                worst = std::max(worst, error);
                EXPECT_LT(error, 1e-9) << hz << " Hz, Rx " << rx << ", setting " << st.bass << " " << st.middle << " "
                                       << st.treble << " " << st.volume;
            }
        }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    RecordProperty("worstRelativeError", text);
}

TEST(ToneStack, CoefficientsHaveTheAmplifiersScaleAndShape)
{
    for (const Setting& st : settings)
    {
        const auto r = Tonestack::resistancesFor(st.bass, st.middle, st.treble, st.volume, 500.0);
        double a[6], b[6];
        Tonestack::computeCoefficients(r, a, b);
        const double rbm = r.bassAndMiddle, rml = r.middlePotLower, rtl = r.treblePotLower, rtu = r.treblePotUpper,
                     rvl = r.volumePotLower;
        const double t = rbm + rml + rtl, v = rvl + r.volumePotUpper;

        const double a0 = 1261607426448.67 * (t + v) + 1300626.19942516 * t * v;
        // The wiper's lower resistance is a common factor of the numerator, so the volume control
        // scales these terms directly.
        const double b1 = rvl * (28348.3188723016 * rbm + 56103.6822541723 * rml + 592.955490430874 * rtl);
        const double b4 =
            rvl * (5.43009335672721e-12 * rbm * (rml + rtl) + 1.15533876625286e-16 * rbm * rml * (rtl + rtu));
        EXPECT_NEAR(a[0], a0, 1e-12 * a0);
        EXPECT_NEAR(b[1], b1, 1e-12 * b1);
        EXPECT_NEAR(b[4], b4, 1e-10 * b4);

        // No constant term, because every path from the source to the wiper passes through a
        // capacitor and blocks DC. No fifth-order term, because the capacitor across the output
        // shorts it at infinite frequency.
        EXPECT_EQ(b[0], 0.0);
        EXPECT_EQ(b[5], 0.0);
        for (int i = 0; i <= 5; ++i)
            EXPECT_GT(a[i], 0.0);
        for (int i = 1; i <= 4; ++i)
            EXPECT_GT(b[i], 0.0);

        // The numerator vanishes at the load's zero s = −1/τ.
        const double s = -1.0 / (9835993.627 * 4.092829479e-11);
        double n = 0.0, magnitude = 0.0, p = 1.0;
        for (int i = 0; i <= 5; ++i, p *= s)
        {
            n += b[i] * p;
            // The sum of the absolute terms is the scale for the cancellation. The limit then
            // means the same for each setting, though the coefficients differ widely in size.
            magnitude += std::fabs(b[i] * p);
        }
        EXPECT_LT(std::fabs(n), 1e-12 * magnitude);
    }
}

TEST(ToneStack, ConstructionUsesTheDefaultsAndTheSourceResistance)
{
    const Tonestack f(500.0, 44100.0f);
    EXPECT_EQ(f.getSourceResistance(), 500.0);
    EXPECT_EQ(f.getParameter(Tonestack::bass), 0.5f);
    EXPECT_EQ(f.getParameter(Tonestack::middle), 0.5f);
    EXPECT_EQ(f.getParameter(Tonestack::treble), 0.5f);
    EXPECT_EQ(f.getParameter(Tonestack::volume), 0.2f);
    double a[6], b[6];
    Tonestack::computeCoefficients(Tonestack::resistancesFor(0.5f, 0.5f, 0.5f, 0.2f, 500.0), a, b);
    for (int i = 0; i <= 5; ++i)
    {
        // Exact equality is meant: the filter has to hold the very doubles that the static
        // functions give for the same float settings.
        EXPECT_EQ(f.analogDenominator[i], a[i]);
        EXPECT_EQ(f.analogNumerator[i], b[i]);
    }
}

TEST(ToneStack, EverySetParameterRecomputesFromAllFourWithoutAllocating)
{
    Tonestack f(500.0, 44100.0f);
    CountingListener listener;
    f.addCoefficientsChangeListener(&listener);

    // Opened after the filter is built and the listener is registered, so that only the parameter
    // changes are counted.
    TestAllocations::Scope allocations;
    for (int i = 0; i < 4; ++i)
    {
        f.setParameter(i, f.getParameter(i), true); // unchanged value: still recomputed
        EXPECT_EQ(listener.count, i + 1);
        EXPECT_EQ(listener.lastOrder, 5);
    }

    // Values stored without notify enter the next recomputation, whichever parameter triggers it.
    f.setParameter(Tonestack::bass, 0.9f, false);
    f.setParameter(Tonestack::treble, 0.1f, false);
    // Still the four calls of the loop: the two silent changes reached no listener.
    EXPECT_EQ(listener.count, 4);
    f.setParameter(Tonestack::volume, 0.6f, true);
    EXPECT_EQ(allocations.allocations(), 0);
    EXPECT_EQ(listener.count, 5);
    double a[6], b[6];
    Tonestack::computeCoefficients(Tonestack::resistancesFor(0.9f, 0.5f, 0.1f, 0.6f, 500.0), a, b);
    for (int i = 0; i <= 5; ++i)
    {
        EXPECT_EQ(f.analogDenominator[i], a[i]);
        EXPECT_EQ(f.analogNumerator[i], b[i]);
    }
}

TEST(ToneStack, DigitalFilterIsTheBilinearImageAtItsRate)
{
    Tonestack f(500.0, 44100.0f);
    f.setParameter(Tonestack::middle, 0.3f, true);
    for (float fs : {44100.0f, 96000.0f, 176400.0f})
    {
        f.setSampleRate(fs);
        for (double hz : {30.0, 100.0, 400.0, 1000.0, 3000.0, 10000.0, 18000.0})
        {
            // The bilinear transform compresses the frequency axis, so the digital response at hz
            // equals the analog one at this higher frequency. At 44100 Hz, 18000 Hz corresponds to
            // about 47.3 kHz, while 30 Hz hardly moves. The test frequencies must stay below fs /
            // 2, where the tangent has its pole.
            const double warped = fs * std::tan(pi * hz / fs) / pi;
            // Uses the filter's own analog coefficients, so a failure here points to the digital
            // mapping and not to the circuit formulas.
            const Complex analog =
                closedFormResponse(f.analogDenominator, f.analogNumerator, Complex(0.0, 2.0 * pi * warped));
            const Complex digital = digitalResponse(f, hz, fs);
            EXPECT_LT(std::abs(digital - analog) / std::abs(analog), 1e-7) << hz << " Hz at " << fs;
        }
    }
    // The analog coefficients did not move with the rate.
    double a[6], b[6];
    Tonestack::computeCoefficients(f.getResistances(), a, b);
    for (int i = 0; i <= 5; ++i)
        EXPECT_EQ(f.analogDenominator[i], a[i]);
}

TEST(ToneStack, VolumeZeroIsNearlySilentButStable)
{
    // The stability test itself: a pole at 1.01 (with one at −0.5 beside it) fails, at 0.99 passes.
    EXPECT_FALSE(isStable({1.0, -0.51, -0.505, 0.0, 0.0, 0.0}));
    EXPECT_TRUE(isStable({1.0, -0.49, -0.495, 0.0, 0.0, 0.0}));

    for (float fs : {44100.0f, 176400.0f})
    {
        Tonestack quiet(500.0, fs), loud(500.0, fs);
        quiet.setParameter(Tonestack::volume, 0.0f, true);
        loud.setParameter(Tonestack::volume, 1.0f, true);
        EXPECT_LT(std::abs(digitalResponse(quiet, 1000.0, fs)), 1e-4 * std::abs(digitalResponse(loud, 1000.0, fs)));

        // With RvL = 1 Ω against the 2.4 pF load one pole lies near −4e11 rad/s and maps just inside
        // z = −1; the filter stays stable.
        EXPECT_TRUE(isStable(quiet.digitalDenominator)) << fs;
        EXPECT_TRUE(isStable(loud.digitalDenominator)) << fs;

        // One second of the impulse response. Its first sample must remain the largest, so a
        // slowly growing mode fails here even while its values are still finite.
        double peak = 0.0, largest = 0.0;
        for (int i = 0; i < static_cast<int>(fs); ++i)
        {
            const double y = std::fabs(quiet.process(i == 0 ? 1.0 : 0.0));
            ASSERT_TRUE(std::isfinite(y));
            if (i == 0)
                peak = y;
            largest = std::max(largest, y);
        }
        EXPECT_EQ(largest, peak);
    }

    // Every setting of the table, at the amplifier's rates.
    for (float fs : {44100.0f, 88200.0f, 176400.0f})
        for (const Setting& st : settings)
        {
            Tonestack f(500.0, fs);
            f.setParameter(Tonestack::bass, st.bass, false);
            f.setParameter(Tonestack::middle, st.middle, false);
            f.setParameter(Tonestack::treble, st.treble, false);
            // The first three values are stored silently and this call recomputes from all four,
            // so it has to come last.
            f.setParameter(Tonestack::volume, st.volume, true);
            EXPECT_TRUE(isStable(f.digitalDenominator)) << fs;
        }
}
