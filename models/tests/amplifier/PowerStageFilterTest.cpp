// Under test: BrevantiLumoOverdrivePowerAmpReactive.
// The reactive power-stage filter as an IIR filter: construction, the recomputation cycle, its
// listeners, rate changes, the unused coefficients of tap 1 and the digital mapping.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "models/amplifier/gen1/BrevantiLumoOverdrivePowerAmpReactive.h"
#include "tavrel_core/tests/AllocationCounter.h"

using namespace Tavrel;
using PowerAmp = BrevantiLumoOverdrivePowerAmpReactive;
using Tap = PowerAmp::OutputTap;

namespace
{

// Source impedance handed to each filter built here; the construction test reads it back through
// getSourceImpedance().
constexpr double source = 60000.0;
// A load that differs from the default one, used to prove that speakerLoad reaches the
// coefficients. It is filled by position, so reordering the fields of SpeakerReactiveLoad would
// silently change what these tests measure.
constexpr SpeakerReactiveLoad applicationLoad{32.0,   4.1,    117.5,    117.5,  1e-12, 14382.0,
                                              0.0105, 0.0002, 0.000135, 0.0135, 1.0};

/** Records every coefficient notification. */
struct RecordingListener : BaseIIRFilter<double>::CoefficentsChangeListener
{
    // Keeps the addresses the filter passed, not the coefficient values, so a test can check that
    // the listener was shown the filter's own arrays. Read later, these pointers give the current
    // contents, not those at the time of the call.
    struct Call
    {
        const BaseIIRFilter<double>* filter;
        const double *analogDenominator, *analogNumerator, *digitalDenominator, *digitalNumerator;
        int order;
    };
    void onCoefficientsChange(BaseIIRFilter<double>* filter, const double* ad, const double* an, const double* dd,
                              const double* dn, int order) override
    {
        // Recording stops once the reserved space is full, so push_back never reallocates.
        // RecomputationAllocatesNothing depends on this, because the listener runs inside the span
        // in which no allocation may happen.
        if (calls.size() < calls.capacity())
            calls.push_back({filter, ad, an, dd, dn, order});
        // Counted even when the record is full, so count stays exact where calls.size() would not.
        ++count;
    }
    // The one allocation of this listener, made at construction. The allocation test also uses it
    // as proof that its counter works.
    RecordingListener() { calls.reserve(64); }
    std::vector<Call> calls;
    int count = 0;
};

// Copies entries 0 to 10 of the four coefficient arrays, so a later recomputation cannot alter
// what was captured. Tests take one before an action and compare it with a fresh one afterwards.
struct Snapshot
{
    double a[11], b[11], az[11], bz[11];

    explicit Snapshot(const PowerAmp& f)
    {
        for (int k = 0; k <= 10; ++k)
        {
            a[k] = f.analogDenominator[k];
            b[k] = f.analogNumerator[k];
            az[k] = f.digitalDenominator[k];
            bz[k] = f.digitalNumerator[k];
        }
    }
    // Compares exactly, without a tolerance, since equal settings must give identical doubles. A
    // NaN on either side makes the result false, because NaN equals nothing, not even itself.
    bool analogEquals(const Snapshot& o) const
    {
        for (int k = 0; k <= 10; ++k)
            if (!(a[k] == o.a[k] && b[k] == o.b[k]))
                return false;
        return true;
    }
    bool digitalEquals(const Snapshot& o) const
    {
        for (int k = 0; k <= 10; ++k)
            if (!(az[k] == o.az[k] && bz[k] == o.bz[k]))
                return false;
        return true;
    }
};

// Compares ratios because the coefficients run from about 1e38 down to 1e-9, where no single
// absolute tolerance would fit. Reference entries must be non-zero, and only as many coefficients
// are checked as the reference holds.
void expectNear(const char* what, const double* got, const std::vector<double>& reference, double tolerance)
{
    for (size_t k = 0; k < reference.size(); ++k)
        EXPECT_NEAR(got[k] / reference[k], 1.0, tolerance) << what << " [" << k << "]";
}

// Repeats the bilinear transform on the filter's present analog arrays and demands exact equality.
// This holds only if the filter runs the same arithmetic, at order 10 for every tap and with the
// given rate.
void expectTransformOf(const PowerAmp& f, float rate)
{
    double az[11], bz[11];
    ZTransform::bilinearTransform<double, 16>(rate, f.analogDenominator, f.analogNumerator, az, bz, 10);
    for (int k = 0; k <= 10; ++k)
    {
        EXPECT_EQ(f.digitalDenominator[k], az[k]) << k;
        EXPECT_EQ(f.digitalNumerator[k], bz[k]) << k;
    }
}

// Horner evaluation with c[k] as the factor of x^k. For c = {1, 2, 3}, n = 2 and x = 2, v becomes
// 3, then 3·2 + 2 = 8, then 8·2 + 1 = 17. It serves both arrays: x is s for the analog ones and
// 1/z for the digital ones.
std::complex<double> polynomialAt(const double* c, int n, std::complex<double> x)
{
    std::complex<double> v = 0.0;
    for (int k = n; k >= 0; --k)
        v = v * x + c[k];
    return v;
}

} // namespace

//==============================================================================================

TEST(PowerStageFilter, ConstructionHoldsTheReferenceArraysOfItsTap)
{
    struct Case
    {
        Tap::Value tap;
        std::vector<double> b, a;
        double aTolerance;
    };
    // Coefficients are listed from s^0 upwards. SourceToOutput has nine instead of eleven because
    // its order is 8; Tap1StaysOfOrderEight covers the two that remain. Its denominator is written
    // with more digits than the others and can be held to 1e-12, while a ten-digit reference may
    // already be off by 5e-10.
    const Case cases[] = {
        {Tap::SourceToDrive,
         {-5.482668434e+26, -9.972930179e+26, -9.855303476e+25, -3.374888322e+23, -4.947960673e+20, -4.723048936e+17,
          -2.368496218e+14, -2.519863004e+10, -588221.4519, 0.01101965675, -5.794626883e-09},
         {-3.369952583e+27, -8.891621481e+26, -6.893863556e+25, -3.05585606e+23, -5.175375193e+20, -5.026065927e+17,
          -2.819090196e+14, -5.411474583e+10, -3261676.778, -3.040690873, -4.073803654e-07},
         1e-9},
        {Tap::SourceToOutput,
         {-2.254099735e+38, -2.221178823e+36, -4.852807604e+33, -4.398241972e+30, -2.739541702e+27, -4.52821005e+23,
          -2.179947333e+19, 4.128990199e+11, -214660.4249},
         {-6.576769305132785e+38, -3.006768709608277e+36, -5.126657945286321e+33, -4.999125271119557e+30,
          -2.814157609879132e+27, -5.40978096438495e+23, -3.261588776265284e+19, -3.04067039094177e+13,
          -4.073803006379282e+06},
         1e-12},
        {Tap::DriveToOutput,
         {-2.728185832e+31, -8.960084773e+30, -6.859543808e+29, -6.071462542e+27, -1.287822151e+25, -1.167160677e+22,
          -7.198016318e+18, -1.22578558e+15, -6.573266783e+10, -477927.9636, -0.02275400867},
         {-1.147880350e+32, -3.696975125e+31, -2.651799134e+30, -8.902924795e+27, -1.302303921e+25, -1.239485135e+22,
          -6.210966905e+18, -6.980622360e+14, -2.058310811e+10, -129150.4452, -0.006142304496},
         1e-9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "tap " << c.tap);
        // The same analog references serve all three rates: the rate enters only through the
        // transform, which expectTransformOf checks for each one.
        for (float rate : {44100.0f, 48000.0f, 176400.0f})
        {
            const PowerAmp f(source, c.tap, rate);
            EXPECT_EQ(f.getOutputTap(), c.tap);
            EXPECT_EQ(f.getSampleRate(), rate);
            EXPECT_EQ(f.getSourceImpedance(), source);
            for (int i = 0; i < 18; ++i)
                EXPECT_EQ(f.getParameter(i), 0.5f);
            EXPECT_EQ(f.speakerLoad.R1, 0.9425);
            EXPECT_EQ(f.speakerLoad.L3, 0.003);
            expectNear("B", f.analogNumerator, c.b, 1e-9);
            expectNear("A", f.analogDenominator, c.a, c.aTolerance);
            expectTransformOf(f, rate);
            // The transform scales the arrays so that the leading denominator coefficient is 1;
            // 1e-15 leaves room for a few rounding steps.
            EXPECT_NEAR(f.digitalDenominator[0], 1.0, 1e-15);
            for (double m : f.getStructure().memory)
                EXPECT_EQ(m, 0.0);
        }
    }
}

TEST(PowerStageFilter, Tap1StaysOfOrderEight)
{
    PowerAmp f(source, Tap::SourceToOutput, 48000.0f);
    RecordingListener listener;
    f.addCoefficientsChangeListener(&listener);
    // Exact zeros are needed here. Putting an order-8 fraction through an order-10 substitution
    // would multiply both polynomials by (1 + 1/z)², filling entries 9 and 10 and adding a pole
    // and zero pair at z = −1. The transform therefore has to work with the true order.
    auto expectTopZero = [&f](const char* when) {
        for (int k : {9, 10})
        {
            EXPECT_EQ(f.analogNumerator[k], 0.0) << when;
            EXPECT_EQ(f.analogDenominator[k], 0.0) << when;
            EXPECT_EQ(f.digitalNumerator[k], 0.0) << when;
            EXPECT_EQ(f.digitalDenominator[k], 0.0) << when;
        }
        // Guards the other side: the order must not fall below 8 either.
        EXPECT_NE(f.digitalDenominator[8], 0.0) << when;
    };
    expectTopZero("construction");
    for (int i = 0; i < 18; ++i)
    {
        // Walks the parameters through different values, from 0 for the first to 0.85 for the
        // last. Earlier settings stay in place, so the zeros are checked under accumulating
        // changes.
        f.setParameter(i, 0.05f * static_cast<float>(i), true);
        expectTopZero("parameter change");
    }
    f.speakerLoad = applicationLoad;
    f.onParameterValueChange();
    expectTopZero("load change");
    f.setSampleRate(96000.0f);
    expectTopZero("rate change");
    // The reported order is the fixed 10, not this tap's effective 8, so a listener has to expect
    // zero top coefficients. At most 20 notifications arise here, which fits the reserved record.
    for (const RecordingListener::Call& c : listener.calls)
        EXPECT_EQ(c.order, 10);
}

TEST(PowerStageFilter, RecomputationCycle)
{
    PowerAmp f(source, Tap::SourceToDrive, 44100.0f);
    RecordingListener listener;
    ASSERT_TRUE(f.addCoefficientsChangeListener(&listener));
    const Snapshot initial(f);

    // A stored value without notification changes nothing and tells nobody...
    f.setParameter(1, 0.9f, false);
    EXPECT_EQ(listener.count, 0);
    EXPECT_TRUE(Snapshot(f).analogEquals(initial));
    EXPECT_TRUE(Snapshot(f).digitalEquals(initial));

    // ...until a recomputation, for any reason, picks it up: here an unused parameter, which
    // recomputes everything (and tells the listeners) all the same.
    f.setParameter(7, 0.1f, true);
    EXPECT_EQ(listener.count, 1);
    const Snapshot deferred(f);
    EXPECT_FALSE(deferred.analogEquals(initial));
    {
        // A fresh filter given only parameter 1 must match the one that picked it up late.
        // Parameter 7 differs between the two (0.5 against 0.1), so equality also shows that it
        // has no influence.
        PowerAmp direct(source, Tap::SourceToDrive, 44100.0f);
        direct.setParameter(1, 0.9f, true);
        EXPECT_TRUE(Snapshot(direct).analogEquals(deferred));
        EXPECT_TRUE(Snapshot(direct).digitalEquals(deferred));
    }

    // Unused parameters recompute bit for bit the same coefficients and tell the listeners again.
    for (int i : {0, 6, 11, 17})
    {
        // Read anew for each index, so every change must cause exactly one notification, not
        // merely some.
        const int before = listener.count;
        f.setParameter(i, 0.77f, true);
        EXPECT_EQ(listener.count, before + 1) << i;
        EXPECT_TRUE(Snapshot(f).analogEquals(deferred)) << i;
        EXPECT_TRUE(Snapshot(f).digitalEquals(deferred)) << i;
    }

    // Each control moves the coefficients.
    for (int i = 1; i <= 5; ++i)
    {
        // Taken inside the loop so each control is judged alone, against the result of the one
        // before it. The value 0.25 differs from the 0.9 held by control 1 and from the 0.5 held
        // by the others.
        const Snapshot before(f);
        f.setParameter(i, 0.25f, true);
        EXPECT_FALSE(Snapshot(f).analogEquals(before)) << i;
    }

    // The listener sees the filter's own arrays and the order 10.
    ASSERT_FALSE(listener.calls.empty());
    for (const RecordingListener::Call& c : listener.calls)
    {
        EXPECT_EQ(c.filter, &f);
        EXPECT_EQ(c.analogDenominator, f.analogDenominator);
        EXPECT_EQ(c.analogNumerator, f.analogNumerator);
        EXPECT_EQ(c.digitalDenominator, f.digitalDenominator);
        EXPECT_EQ(c.digitalNumerator, f.digitalNumerator);
        EXPECT_EQ(c.order, 10);
    }
}

TEST(PowerStageFilter, SpeakerLoadTakesEffectAtTheNextRecomputation)
{
    PowerAmp f(source, Tap::DriveToOutput, 48000.0f);
    RecordingListener listener;
    f.addCoefficientsChangeListener(&listener);
    const Snapshot initial(f);

    // A plain field assignment that nothing observes. The caller has to follow it with
    // onParameterValueChange(), or the old coefficients stay in use.
    f.speakerLoad = applicationLoad;
    EXPECT_TRUE(Snapshot(f).analogEquals(initial));
    EXPECT_EQ(listener.count, 0);

    f.onParameterValueChange();
    EXPECT_EQ(listener.count, 1);
    const Snapshot loaded(f);
    EXPECT_FALSE(loaded.analogEquals(initial));
    // Spot checks at both ends of the polynomials, so the new load must lead to the right values
    // and not just to different ones.
    EXPECT_NEAR(f.analogNumerator[1] / -7.76124681e+32, 1.0, 1e-9);
    EXPECT_NEAR(f.analogDenominator[10] / -24.25021793, 1.0, 1e-9);
    expectTransformOf(f, 48000.0f);

    // R0 takes part in nothing.
    f.speakerLoad.R0 = 8.0;
    f.onParameterValueChange();
    EXPECT_TRUE(Snapshot(f).analogEquals(loaded));
    EXPECT_TRUE(Snapshot(f).digitalEquals(loaded));
}

TEST(PowerStageFilter, SampleRateChangesOnlyTheDigitalArrays)
{
    PowerAmp f(source, Tap::SourceToDrive, 44100.0f);
    RecordingListener listener;
    f.addCoefficientsChangeListener(&listener);

    // Leave some state in the memory, and a parameter stored without notification.
    for (int i = 0; i < 64; ++i)
        f.process(std::sin(0.1 * i));
    // Non-zero state is needed for the comparisons below; with a silent filter, a cleared memory
    // would look the same as a kept one.
    double memory[10];
    for (int i = 0; i < 10; ++i)
        memory[i] = f.getStructure().memory[i];
    // A pending value acts as a probe: if a rate change also rebuilt the analog arrays, this
    // parameter would show up in them.
    f.setParameter(3, 0.9f, false);
    const Snapshot before(f);

    // Setting the rate already in use must return early, without a transform or a notification.
    f.setSampleRate(44100.0f);
    EXPECT_EQ(listener.count, 0);
    EXPECT_TRUE(Snapshot(f).digitalEquals(before));

    f.setSampleRate(96000.0f);
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(f.getSampleRate(), 96000.0f);
    EXPECT_TRUE(Snapshot(f).analogEquals(before)); // the stored parameter still has no effect
    EXPECT_FALSE(Snapshot(f).digitalEquals(before));
    expectTransformOf(f, 96000.0f);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f.getStructure().memory[i], memory[i]);

    // A recomputation keeps the memory too; only resetMemory clears it.
    f.setParameter(2, 0.3f, true);
    // The change of parameter 2 also brought in the pending parameter 3, so the coefficients have
    // moved while the state stays as it was.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f.getStructure().memory[i], memory[i]);
    f.resetMemory();
    for (double m : f.getStructure().memory)
        EXPECT_EQ(m, 0.0);
}

TEST(PowerStageFilter, UnknownTapGivesSilence)
{
    for (int tap : {3, -1, 1000})
    {
        PowerAmp f(source, static_cast<Tap::Value>(tap), 48000.0f);
        RecordingListener listener;
        f.addCoefficientsChangeListener(&listener);
        f.setParameter(1, 0.2f, true);
        f.speakerLoad = applicationLoad;
        f.onParameterValueChange();
        // One notification comes from setParameter and one from onParameterValueChange();
        // assigning the load adds none.
        EXPECT_EQ(listener.count, 2) << tap; // the transform and the listeners still run
        // Even the leading digital denominator is 0 here, so the transform may not divide by it;
        // 0/0 would fill the arrays with NaN.
        for (int k = 0; k <= 10; ++k)
        {
            EXPECT_EQ(f.analogNumerator[k], 0.0);
            EXPECT_EQ(f.analogDenominator[k], 0.0);
            EXPECT_EQ(f.digitalNumerator[k], 0.0);
            EXPECT_EQ(f.digitalDenominator[k], 0.0);
        }
        for (double x : {1.0, -0.5, 0.25, 3.0})
            EXPECT_EQ(f.process(x), 0.0);
    }
}

TEST(PowerStageFilter, GainAtHalfTheSampleRateIsTheTopCoefficientRatio)
{
    // The alternating sums of the digital arrays give the gain at z = −1, which the bilinear
    // transform maps to s → ∞: B[n]/A[n]. (Plain sums, the 0 Hz gain, are ill-conditioned in the
    // order-10 direct form and are not checked here.)
    for (Tap::Value tap : {Tap::SourceToDrive, Tap::SourceToOutput, Tap::DriveToOutput})
    {
        for (float rate : {44100.0f, 48000.0f})
        {
            const PowerAmp f(source, tap, rate);
            // For SourceToOutput, entries 9 and 10 are zero, so B[10]/A[10] would be 0/0. Its
            // ratio at n = 8 is about −214660/−4073803 = 0.0527.
            const int n = tap == Tap::SourceToOutput ? 8 : 10;
            double nb = 0.0, na = 0.0;
            for (int k = 0; k <= 10; ++k)
            {
                // At z = −1 the factor z^−k is +1 for even k and −1 for odd k.
                const double sign = k % 2 == 0 ? 1.0 : -1.0;
                nb += sign * f.digitalNumerator[k];
                na += sign * f.digitalDenominator[k];
            }
            const double expected = f.analogNumerator[n] / f.analogDenominator[n];
            EXPECT_NEAR((nb / na) / expected, 1.0, 1e-12) << "tap " << tap << " at " << rate;
        }
    }
}

TEST(PowerStageFilter, DigitalResponseIsTheWarpedAnalogResponse)
{
    // H(z = e^jω) = H(s = j·2fs·tan(ω/2)), checked from 2 kHz up: towards low frequencies the
    // order-10 direct form loses digits (about 6e-6 relative at 500 Hz, worse towards 0 Hz).
    for (Tap::Value tap : {Tap::SourceToDrive, Tap::SourceToOutput, Tap::DriveToOutput})
    {
        for (const SpeakerReactiveLoad& load : {PowerStage::defaultSpeakerLoad, applicationLoad})
        {
            PowerAmp f(source, tap, 48000.0f);
            f.speakerLoad = load;
            f.onParameterValueChange();
            for (double hz : {2000.0, 8000.0, 20000.0})
            {
                // At 8 kHz w is π/3, so s below becomes j·96000·tan(π/6), about j·55426, while the
                // unwarped 2π·8000 is about 50265. Comparing at the unwarped value would fail.
                const double w = 2.0 * M_PI * hz / 48000.0;
                const std::complex<double> zInverse = std::polar(1.0, -w);
                const std::complex<double> digital =
                    polynomialAt(f.digitalNumerator, 10, zInverse) / polynomialAt(f.digitalDenominator, 10, zInverse);
                const std::complex<double> s(0.0, 2.0 * 48000.0 * std::tan(w / 2.0));
                // Order 10 is fine for each tap: where the top coefficients are zero, they add
                // nothing to the sum.
                const std::complex<double> analog =
                    polynomialAt(f.analogNumerator, 10, s) / polynomialAt(f.analogDenominator, 10, s);
                // The error is taken on the complex difference, so a phase error counts as much as
                // one in magnitude.
                EXPECT_LT(std::abs(digital - analog) / std::abs(analog), 1e-6)
                    << "tap " << tap << " at " << hz << " Hz";
            }
        }
    }
}

TEST(PowerStageFilter, OutOfRangeInputsNeverGiveNonFiniteCoefficients)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (Tap::Value tap : {Tap::SourceToDrive, Tap::SourceToOutput, Tap::DriveToOutput})
    {
        PowerAmp f(source, tap, 48000.0f);
        const Snapshot defaults(f);

        // A NaN control counts as the mid position, which is where every control already is.
        for (int i = 1; i <= 5; ++i)
        {
            // Earlier controls keep their NaN, so by the last pass all five are NaN at once.
            f.setParameter(i, nan, true);
            EXPECT_TRUE(Snapshot(f).analogEquals(defaults)) << "NaN parameter " << i;
        }
        EXPECT_TRUE(std::isnan(f.getParameter(3))); // stored as given

        // Presence beyond its end stays at its end instead of a negative resistance.
        PowerAmp end(source, tap, 48000.0f);
        // Only control 1 is set here, while f still holds NaN in controls 2 to 5. The two can
        // match because NaN counts as the mid position.
        end.setParameter(1, 1.0f, true);
        f.setParameter(1, 1.5f, true);
        EXPECT_TRUE(Snapshot(f).analogEquals(Snapshot(end)));

        // Negative and NaN load values.
        f.speakerLoad.R1 = -4.0;
        f.speakerLoad.RP = std::numeric_limits<double>::quiet_NaN();
        f.speakerLoad.L2 = -std::numeric_limits<double>::infinity();
        // All three bad values are active together, on top of the out-of-range controls left from
        // above.
        f.onParameterValueChange();
        for (int k = 0; k <= 10; ++k)
        {
            EXPECT_TRUE(std::isfinite(f.analogNumerator[k]) && std::isfinite(f.analogDenominator[k])) << k;
            EXPECT_TRUE(std::isfinite(f.digitalNumerator[k]) && std::isfinite(f.digitalDenominator[k])) << k;
        }
        // Feeds a unit impulse and then zeros, so later outputs come from the filter's own state
        // and would expose a growth to infinity within 256 samples.
        for (int i = 0; i < 256; ++i)
            EXPECT_TRUE(std::isfinite(f.process(i == 0 ? 1.0 : 0.0)));
    }
}

TEST(PowerStageFilter, RecomputationAllocatesNothing)
{
    // The filters are built before the counting scope opens, since only recomputation and
    // processing have to be free of allocations.
    PowerAmp f(source, Tap::SourceToDrive, 44100.0f);
    PowerAmp g(source, Tap::SourceToOutput, 44100.0f);
    PowerAmp h(source, Tap::DriveToOutput, 44100.0f);
    TestAllocations::Scope allocations;
    RecordingListener listener; // its record is reserved up front
    // The listener's reserve must have been counted by now. Without this check, a counter stuck at
    // zero would let the final comparison pass.
    ASSERT_GT(allocations.allocations(), 0) << "the allocation counter is not in place";
    f.addCoefficientsChangeListener(&listener);

    // Read after the listener is registered, so any allocation made by the registration is left
    // out.
    const long before = allocations.allocations();
    for (PowerAmp* p : {&f, &g, &h})
    {
        p->setParameter(1, 0.3f, true);
        p->setParameter(2, 0.7f, true);
        p->speakerLoad = applicationLoad;
        p->onParameterValueChange();
        p->setSampleRate(96000.0f);
        // The first sample is 1 and the other 63 are zero. Input and output are the same buffer,
        // so block processing is run in place.
        double block[64] = {1.0};
        p->process(block, block, 64);
    }
    EXPECT_EQ(allocations.allocations(), before);
}
