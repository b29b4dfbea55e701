// The phase-locked vocoder: fixed band boundaries, peak climbing and merging, peak interpolation,
// region moves and phase locking, and the shift of real signals.

#include "models/transposer/PhaseLockedVocoder.h"
#include "models/tests/transposer/TransposerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using Tavrel::ComplexVector;
using Vocoder = Tavrel::PhaseLockedVocoder<double>;

// Opens the spectrum hook so that spectra can be fed directly.
class OpenVocoder : public Vocoder
{
public:
    using Vocoder::processFrequencySpectrum;
    using Vocoder::Vocoder;
};

// A spectrum of B bins with the given magnitudes (zero phase), and room for the output.
struct Spectra
{
    explicit Spectra(int bins)
        : inRe(static_cast<std::size_t>(bins)),
          inIm(static_cast<std::size_t>(bins)),
          outRe(static_cast<std::size_t>(bins)),
          outIm(static_cast<std::size_t>(bins))
    {
        in = {inRe.data(), inIm.data(), bins};
        out = {outRe.data(), outIm.data(), bins};
    }
    std::vector<double> inRe, inIm, outRe, outIm;
    ComplexVector in, out;
};

// Power array with two zero guards on each side, for analyze().
struct GuardedPower
{
    explicit GuardedPower(int bins) : store(static_cast<std::size_t>(bins) + 4, 0.0) {}
    double* p() { return store.data() + 2; }
    std::vector<double> store;
};
} // namespace

TEST(PhaseLockedVocoder, FixedBoundariesRiseLogarithmicallyAndAtLeastOneBin)
{
    OpenVocoder v(1024, 128, 4, 44100.0f);
    EXPECT_EQ(v.getBinCount(), 2049);
    EXPECT_EQ(v.getRegionCount(), 499);
    EXPECT_EQ(v.bandCount, 499);
    auto const& f = v.getFixedBoundaries();
    ASSERT_EQ(f.size(), 499u);
    EXPECT_EQ(f[0], 2);
    EXPECT_EQ(f[1], 3);
    EXPECT_EQ(f[2], 4);
    for (std::size_t i = 1; i < f.size(); ++i)
        ASSERT_GT(f[i], f[i - 1]);
    EXPECT_LT(f.back(), 2049);
    // Away from the forced steps they sit at B·1100^(k/n − 1).
    EXPECT_EQ(f[399], static_cast<int>(std::trunc(2049 * std::pow(1100.0, 400.0 / 500.0 - 1.0) + 0.5)));
    EXPECT_DOUBLE_EQ(v.getPhaseStep(), 2.0 * TransposerTestSupport::pi / 32.0);

    OpenVocoder big(2048, 256, 4, 44100.0f);
    EXPECT_EQ(big.getBinCount(), 4097);
    EXPECT_EQ(big.getFixedBoundaries().size(), 499u);
    EXPECT_EQ(big.getFixedBoundaries()[0], 4);
    EXPECT_EQ(big.getFixedBoundaries()[1], 5);
    EXPECT_EQ(big.getFixedBoundaries()[2], 6);
}

TEST(PhaseLockedVocoder, PeaksClimbToTheNearestMaximumAndSharedPeaksMerge)
{
    // A small vocoder (B = 65) with hand-made powers.
    OpenVocoder v(64, 16, 2, 44100.0f);
    v.boundaryMode = 0; // detected peaks: regions are the peaks themselves
    int const B = v.getBinCount();
    ASSERT_EQ(B, 65);
    GuardedPower power(B);
    double* P = power.p();
    for (int k = 0; k < B; ++k)
        P[k] = 1e-6;
    P[10] = 4.0; // peaks at 10, 30 (with a flat top of three) and 50
    P[9] = P[11] = 1.0;
    P[29] = P[30] = P[31] = 2.0;
    P[50] = 3.0;
    P[49] = 1.0;
    P[51] = 2.0;
    Spectra s(B);
    v.analyze(&s.in, P);
    // The floor rises above the zero guards at bin 0, and a flat top peaks at its first bin.
    ASSERT_EQ(v.getRegionCount(), 4);
    EXPECT_EQ(v.getPeakBins()[0], 0);
    EXPECT_EQ(v.getPeakBins()[1], 10);
    EXPECT_EQ(v.getPeakBins()[2], 29);
    EXPECT_EQ(v.getPeakBins()[3], 50);
    // Boundary on the lower bin of the quietest pair between the peaks.
    EXPECT_EQ(v.getRegionBoundaries()[1], 12);
    // Parabolic interpolation in dB: symmetric neighbours give the bin, a flat top of three gives
    // the bin itself, asymmetric neighbours lean.
    EXPECT_DOUBLE_EQ(v.getPeakPositions()[1], 10.0);
    double const a = 0.0, b = 10.0 * std::log10(3.0), c = 10.0 * std::log10(2.0);
    EXPECT_DOUBLE_EQ(v.getPeakPositions()[3], 50.0 + 0.5 * (a - c) / (a - 2.0 * b + c));
    // A bin next to a zero guard reads it as −100 dB.
    double const floorDb = 10.0 * std::log10(1e-6);
    EXPECT_DOUBLE_EQ(v.getPeakPositions()[0], 0.5 * (-100.0 - floorDb) / (-100.0 - 2.0 * floorDb + floorDb));

    // Fixed bands: every band climbs to a peak; bands that reach the same peak are merged into the
    // band that owns it.
    OpenVocoder fixed(64, 16, 2, 44100.0f);
    fixed.analyze(&s.in, P);
    auto const& peaks = fixed.getPeakBins();
    auto const& bounds = fixed.getRegionBoundaries();
    int const R = fixed.getRegionCount();
    ASSERT_GT(R, 4);
    for (int i = 0; i < R; ++i)
    {
        int const lo = i == 0 ? 0 : bounds[static_cast<std::size_t>(i - 1)];
        int const hi = i == R - 1 ? B - 1 : bounds[static_cast<std::size_t>(i)];
        if (hi <= lo)
            continue; // absorbed into a neighbour
        int const peak = peaks[static_cast<std::size_t>(i)];
        bool const isMaximum = (P[peak] > P[peak - 1] && P[peak] >= P[peak + 1]) || P[peak - 1] == P[peak + 1];
        EXPECT_TRUE(isMaximum) << "region " << i << " peak " << peak;
    }
    // Exactly one non-empty region holds bin 10 and owns the peak there.
    int owners = 0;
    for (int i = 0; i < R; ++i)
    {
        int const lo = i == 0 ? 0 : bounds[static_cast<std::size_t>(i - 1)];
        int const hi = i == R - 1 ? B - 1 : bounds[static_cast<std::size_t>(i)];
        if (hi > lo && lo <= 10 && 10 < hi)
        {
            ++owners;
            EXPECT_EQ(peaks[static_cast<std::size_t>(i)], 10);
        }
    }
    EXPECT_EQ(owners, 1);
}

TEST(PhaseLockedVocoder, RatioOnePassesBinsAndRatioZeroSilences)
{
    OpenVocoder v(256, 32, 2, 44100.0f);
    int const B = v.getBinCount();
    Spectra s(B);
    auto const noise = TransposerTestSupport::noise(2 * B, 1.0, 99);
    for (int k = 0; k < B; ++k)
    {
        s.inRe[static_cast<std::size_t>(k)] = noise[static_cast<std::size_t>(2 * k)];
        s.inIm[static_cast<std::size_t>(k)] = k == 0 || k == B - 1 ? 0.0 : noise[static_cast<std::size_t>(2 * k + 1)];
    }
    auto const re = s.inRe, im = s.inIm;

    v.pitchRatio = 1.0;
    v.processFrequencySpectrum(&s.in, &s.out, B);
    int const firstRegionEnd = v.getRegionBoundaries()[0];
    double const firstPeak = v.getPeakPositions()[0];
    for (int k = 0; k < B; ++k)
    {
        bool const dropped = k < firstRegionEnd && !(firstPeak > 0.0);
        if (dropped)
            continue;
        ASSERT_NEAR(s.outRe[static_cast<std::size_t>(k)], re[static_cast<std::size_t>(k)], 1e-12) << k;
        ASSERT_NEAR(s.outIm[static_cast<std::size_t>(k)], im[static_cast<std::size_t>(k)], 1e-12) << k;
    }
    for (int k = 0; k < B; ++k)
    {
        ASSERT_EQ(v.getPhasorsReal()[k], 1.0);
        ASSERT_EQ(v.getPhasorsImag()[k], 0.0);
    }

    s.inRe = re;
    s.inIm = im;
    v.pitchRatio = 0.0;
    v.processFrequencySpectrum(&s.in, &s.out, B);
    for (int k = 0; k < B; ++k)
        ASSERT_EQ(s.outRe[static_cast<std::size_t>(k)], 0.0);

    // A spectrum of zeros gives zeros.
    std::fill(s.inRe.begin(), s.inRe.end(), 0.0);
    std::fill(s.inIm.begin(), s.inIm.end(), 0.0);
    v.pitchRatio = 1.5;
    v.processFrequencySpectrum(&s.in, &s.out, B);
    for (int k = 0; k < B; ++k)
    {
        ASSERT_EQ(s.outRe[static_cast<std::size_t>(k)], 0.0);
        ASSERT_EQ(s.outIm[static_cast<std::size_t>(k)], 0.0);
    }
}

TEST(PhaseLockedVocoder, ARegionMovesWithItsPeakAndKeepsItsShape)
{
    // One isolated peak: its region moves by (ratio − 1) × its position, bins beyond the top drop.
    OpenVocoder v(1024, 128, 4, 44100.0f);
    v.boundaryMode = 0;
    int const B = v.getBinCount();
    Spectra s(B);
    double const shape[5] = {0.25, 0.5, 1.0, 0.5, 0.25};
    for (int j = 0; j < 5; ++j)
        s.inRe[static_cast<std::size_t>(98 + j)] = shape[j];
    v.pitchRatio = 2.0;
    v.processFrequencySpectrum(&s.in, &s.out, B);
    ASSERT_EQ(v.getRegionCount(), 1);
    EXPECT_DOUBLE_EQ(v.getPeakPositions()[0], 100.0);
    // Shift d = 100 bins; the phase turns by −d × phase step at every bin of the region.
    double const angle = -100.0 * v.getPhaseStep();
    for (int j = 0; j < 5; ++j)
    {
        std::size_t const o = static_cast<std::size_t>(198 + j);
        double const m = std::hypot(s.outRe[o], s.outIm[o]);
        EXPECT_NEAR(m, shape[j], 1e-12) << j;
        // Output is conjugated back: the phase is +angle after the round trip through the
        // conjugated domain.
        EXPECT_NEAR(std::atan2(s.outIm[o], s.outRe[o]), std::remainder(-angle, 2.0 * TransposerTestSupport::pi), 1e-9);
    }
    for (int k = 0; k < B; ++k)
    {
        if (k >= 198 && k <= 202)
            continue;
        ASSERT_NEAR(std::hypot(s.outRe[static_cast<std::size_t>(k)], s.outIm[static_cast<std::size_t>(k)]), 0.0, 1e-12)
            << k;
    }

    // Phase locking: the phasor accumulates frame after frame at the region's bins.
    v.processFrequencySpectrum(&s.in, &s.out, B);
    double const accumulated = std::atan2(v.getPhasorsImag()[100], v.getPhasorsReal()[100]);
    EXPECT_NEAR(accumulated, std::remainder(2.0 * angle, 2.0 * TransposerTestSupport::pi), 1e-9);
}

TEST(PhaseLockedVocoder, ShiftsASineByTheRatio)
{
    // Driven through the frame processor: an octave up and a fifth down.
    struct Case
    {
        double ratio, input;
    };
    for (Case c : {Case{2.0, 440.0}, Case{std::pow(2.0, -7.0 / 12.0), 440.0}})
    {
        Vocoder v(2048, 256, 4, 44100.0f);
        v.pitchRatio = c.ratio;
        auto x = TransposerTestSupport::sine(c.input, 44100.0, 110000);
        v.process(x.data(), x.data(), static_cast<int>(x.size()));
        double const f = TransposerTestSupport::strongestFrequency(x, 20000, 44100.0);
        EXPECT_NEAR(TransposerTestSupport::cents(f, c.input * c.ratio), 0.0, 5.0) << c.ratio;
    }
}
