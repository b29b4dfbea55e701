// Under test: PolyphaseIIRDesigner and PolyphaseIIR2XResampler.
// Half-band stage design: coefficients, derived section counts, the expanded transfer function and
// the stage latency, and the agreement of the instruction-set variants.

#include "tavrel_dsp/oversampling/PolyphaseIIR2XResampler.h"
#include "tavrel_dsp/oversampling/PolyphaseIIRDesigner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace Tavrel;

namespace
{

constexpr double pi = 3.14159265358979323846;

struct StageCase
{
    double transition;
    int sections;
    double firstA; // approximate first coefficients of the application's stages
    double firstB;
    double latency; // approximate delay in samples of the stage's higher rate
};

// The application's three stages: base rate → 2x, 2x → 4x, 4x → 8x.
StageCase const applicationStages[] = {
    {0.01, 8, 0.0213, 0.0816, 5.242},
    {0.025, 4, 0.0518, 0.1875, 3.234},
    {0.05, 2, 0.1207, 0.3904, 1.983},
};

struct Design
{
    std::vector<double> a, b;
};

Design design(int n, double transition)
{
    Design d{std::vector<double>(static_cast<size_t>(n)), std::vector<double>(static_cast<size_t>(n))};
    PolyphaseIIRDesigner::computeCoefficients(n, d.a.data(), d.b.data(), transition);
    return d;
}

// |H(f)|/2 of the half-band filter A0(z²) + z⁻¹·A1(z²), f in cycles per sample of the higher rate.
double halfBandMagnitude(Design const& d, double f)
{
    using C = ComplexNumber<double>;
    double const w = 2.0 * pi * f;
    C const z2(std::cos(2.0 * w), -std::sin(2.0 * w)); // z⁻²
    C const z1(std::cos(w), -std::sin(w));             // z⁻¹
    C a0(1.0), a1(1.0);
    for (size_t i = 0; i < d.a.size(); ++i)
    {
        a0 = a0 * ((C(d.a[i]) + z2) / (C(1.0) + z2 * d.a[i]));
        a1 = a1 * ((C(d.b[i]) + z2) / (C(1.0) + z2 * d.b[i]));
    }
    return (a0 + z1 * a1).magnitude() * 0.5;
}

double stopBandAttenuationDb(Design const& d, double transition)
{
    double worst = 0.0;
    for (double f = 0.25 + transition / 2.0; f <= 0.5; f += 1e-5)
        worst = std::max(worst, halfBandMagnitude(d, f));
    return -20.0 * std::log10(worst);
}

} // namespace

TEST(PolyphaseIIRDesign, ApplicationStagesHaveTheirCoefficients)
{
    for (StageCase const& s : applicationStages)
    {
        SCOPED_TRACE(s.transition);
        Design const d = design(s.sections, s.transition);
        EXPECT_NEAR(d.a[0], s.firstA, 5e-5);
        EXPECT_NEAR(d.b[0], s.firstB, 5e-5);

        // Interleaved a0 < b0 < a1 < b1 < … inside (0, 1), rising towards 1.
        double previous = 0.0;
        for (int i = 0; i < s.sections; ++i)
        {
            EXPECT_GT(d.a[size_t(i)], previous);
            EXPECT_GT(d.b[size_t(i)], d.a[size_t(i)]);
            previous = d.b[size_t(i)];
        }
        EXPECT_LT(previous, 1.0);
        EXPECT_GT(previous, 0.85);
    }
}

TEST(PolyphaseIIRDesign, CoefficientIsTheClosedFormOfItsIndex)
{
    // computeCoefficients interleaves the single-coefficient form: a[i] = coef(2i), b[i] = coef(2i+1).
    auto const tp = PolyphaseIIRDesigner::computeTransitionParameters(0.025);
    Design const d = design(4, 0.025);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(d.a[size_t(i)], PolyphaseIIRDesigner::computeCoefficient(2 * i, tp.k, tp.q, 17));
        EXPECT_EQ(d.b[size_t(i)], PolyphaseIIRDesigner::computeCoefficient(2 * i + 1, tp.k, tp.q, 17));
    }
}

TEST(PolyphaseIIRDesign, IntegerPowerBySquaring)
{
    for (int e : {0, 1, 2, 3, 6, 7, 12, 30, 49})
        EXPECT_NEAR(PolyphaseIIRDesigner::integerPower(0.9, e), std::pow(0.9, e), 1e-14 * std::pow(0.9, e)) << e;
    EXPECT_EQ(PolyphaseIIRDesigner::integerPower(3.0, 5), 243.0);
}

TEST(PolyphaseIIRDesign, HalfBandResponseOfTheApplicationStages)
{
    // Power-complementary half-band: a flat pass band up to 0.25 − t/2 of the higher rate and a
    // deep stop band from 0.25 + t/2; exactly −6 dB at a quarter of the rate.
    for (StageCase const& s : applicationStages)
    {
        SCOPED_TRACE(s.transition);
        Design const d = design(s.sections, s.transition);
        double const attenuation = stopBandAttenuationDb(d, s.transition);
        EXPECT_GT(attenuation, 50.0);
        // The section count the designer derives for this attenuation is the stage's own.
        EXPECT_LE(PolyphaseIIRDesigner::computeNumberOfCoefficients(attenuation - 0.5, s.transition), s.sections);

        // The branches are all-passes, so |H|² + |H(f + 1/2)|² = 1: the pass-band ripple is half the
        // stop band's power.
        double const ripple = 0.5 * std::pow(10.0, -attenuation / 10.0) * 1.01 + 1e-12;
        for (double f = 0.0; f <= 0.25 - s.transition / 2.0; f += 1e-4)
            ASSERT_NEAR(halfBandMagnitude(d, f), 1.0, ripple) << f;
        EXPECT_NEAR(halfBandMagnitude(d, 0.25), std::sqrt(0.5), 1e-9);
    }
}

TEST(PolyphaseIIRDesign, DerivedSectionCountMeetsTheAttenuation)
{
    struct Case
    {
        double attenuation, transition;
    };
    Case const cases[] = {{60, 0.01}, {96, 0.01}, {120, 0.01}, {80, 0.05}, {120, 0.05}, {100, 0.1}, {60, 0.2}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.attenuation << " dB, transition " << c.transition);
        int const n = PolyphaseIIRDesigner::computeNumberOfCoefficients(c.attenuation, c.transition);
        EXPECT_GE(n, 2);
        EXPECT_EQ(n % 2, 0);
        EXPECT_GE(stopBandAttenuationDb(design(n, c.transition), c.transition), c.attenuation - 0.5);
    }

    // A wider transition band or less attenuation never needs more sections.
    EXPECT_LE(PolyphaseIIRDesigner::computeNumberOfCoefficients(120.0, 0.05),
              PolyphaseIIRDesigner::computeNumberOfCoefficients(120.0, 0.01));
    EXPECT_LE(PolyphaseIIRDesigner::computeNumberOfCoefficients(60.0, 0.01),
              PolyphaseIIRDesigner::computeNumberOfCoefficients(120.0, 0.01));
}

TEST(PolyphaseIIRDesign, DerivedSectionCountOfImpossibleRequestsStaysFinite)
{
    // 0 dB makes the attenuation ratio infinite and NaN has no order at all: both give a small,
    // valid design instead of an undefined conversion.
    for (double attenuation : {0.0, -10.0, std::nan(""), 1e300})
    {
        int const n = PolyphaseIIRDesigner::computeNumberOfCoefficients(attenuation, 0.01);
        EXPECT_GE(n, 2) << attenuation;
        EXPECT_LE(n, 256) << attenuation;
        EXPECT_EQ(n % 2, 0) << attenuation;
    }
}

TEST(PolyphaseIIRDesign, StageLatencyIsThePhaseDelayNearDc)
{
    for (StageCase const& s : applicationStages)
    {
        SCOPED_TRACE(s.transition);
        Design const d = design(s.sections, s.transition);
        PolyphaseIIR2XUpsampler<double> const up(d.a.data(), d.b.data(), s.sections);
        PolyphaseIIR2XDownsampler<double> const down(d.a.data(), d.b.data(), s.sections);
        EXPECT_NEAR(up.getLatency(), s.latency, 1e-3);
        EXPECT_EQ(up.getLatency(), down.getLatency());
    }
}

TEST(PolyphaseIIRDesign, ExpandedCoefficientsAreTheHalfBandFilter)
{
    // N(z)/G(z) in ascending powers of z⁻¹ is A0(z²) + z⁻¹·A1(z²), that is twice the half-band.
    for (StageCase const& s : applicationStages)
    {
        SCOPED_TRACE(s.transition);
        Design const d = design(s.sections, s.transition);
        PolyphaseIIR2XUpsampler<double> const up(d.a.data(), d.b.data(), s.sections);

        int const size = 4 * s.sections + 2;
        std::vector<double> den(static_cast<size_t>(size)), num(static_cast<size_t>(size));
        up.getExpandedFilterCoefficients(s.sections, d.a.data(), d.b.data(), den.data(), num.data());
        EXPECT_EQ(den[0], 1.0);
        EXPECT_EQ(den[1], 0.0); // G is a polynomial in z⁻² lifted by (1 + 0·z⁻¹)
        EXPECT_EQ(den[size_t(size - 1)], 0.0);

        // Near DC, where the latency is read, the expanded form is exact to rounding; around the band
        // edge the expanded polynomials of the long stage lose accuracy (clustered roots), so only
        // the short stages are compared there.
        for (double f : {0.0, 1e-4, 0.01, 0.05, 0.1, 0.24, 0.25, 0.26, 0.3, 0.45, 0.5})
        {
            if (s.sections > 4 && f > 0.1)
                continue;
            auto const h =
                IIRFilterAnalyzer::getDiscreteTimeFrequencyResponse<double>(den.data(), num.data(), size - 1, f, 1.0);
            EXPECT_NEAR(h.magnitude() * 0.5, halfBandMagnitude(d, f), 1e-10) << f;
        }
    }
}

TEST(PolyphaseIIRDesign, ExpandedCoefficientsGiveTheUpsamplersImpulseResponse)
{
    // Zero-stuffing then filtering with N(z)/G(z) is what the upsampler computes in polyphase form.
    // (Only the short stages: the direct form of the 33rd-order stage is too ill-conditioned to
    // serve as a reference.)
    for (StageCase const& s : {applicationStages[1], applicationStages[2]})
    {
        SCOPED_TRACE(s.transition);
        Design const d = design(s.sections, s.transition);
        PolyphaseIIR2XUpsampler<double> up(d.a.data(), d.b.data(), s.sections);

        int const size = 4 * s.sections + 2;
        std::vector<double> den(static_cast<size_t>(size)), num(static_cast<size_t>(size));
        up.getExpandedFilterCoefficients(s.sections, d.a.data(), d.b.data(), den.data(), num.data());

        int const length = 200;
        std::vector<double> impulse(length, 0.0), upsampled(2 * length);
        impulse[0] = 1.0;
        up.upsample(impulse.data(), upsampled.data(), length);

        std::vector<double> y(2 * length, 0.0);
        for (int k = 0; k < 2 * length; ++k)
        {
            double acc = k < size ? num[size_t(k)] : 0.0; // the zero-stuffed impulse is 1 at k = 0 only
            for (int j = 1; j < size && j <= k; ++j)
                acc -= den[size_t(j)] * y[size_t(k - j)];
            y[size_t(k)] = acc;
        }
        for (int k = 0; k < 2 * length; ++k)
            ASSERT_NEAR(upsampled[size_t(k)], y[size_t(k)], 1e-10) << k;
    }
}

TEST(PolyphaseIIRDesign, InstructionSetVariantsAgreeBitForBit)
{
    Design const d = design(8, 0.01);
    PolyphaseIIR2XUpsampler<double, InstructionSet::Scalar> upScalar(d.a.data(), d.b.data(), 8);
    PolyphaseIIR2XUpsampler<double, InstructionSet::SSE> upSse(d.a.data(), d.b.data(), 8);
    PolyphaseIIR2XUpsampler<double, InstructionSet::AVX> upAvx(d.a.data(), d.b.data(), 8);
    PolyphaseIIR2XDownsampler<double, InstructionSet::Scalar> downScalar(d.a.data(), d.b.data(), 8);
    PolyphaseIIR2XDownsampler<double, InstructionSet::SSE> downSse(d.a.data(), d.b.data(), 8);
    PolyphaseIIR2XDownsampler<double, InstructionSet::AVX> downAvx(d.a.data(), d.b.data(), 8);

    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int block : {1, 7, 64})
    {
        std::vector<double> in(static_cast<size_t>(block));
        for (double& x : in)
            x = uniform(random);
        std::vector<double> s(static_cast<size_t>(2 * block)), v(s), w(s);
        upScalar.upsample(in.data(), s.data(), block);
        upSse.upsample(in.data(), v.data(), block);
        upAvx.upsample(in.data(), w.data(), block);
        ASSERT_EQ(s, v);
        ASSERT_EQ(s, w);

        std::vector<double> os(static_cast<size_t>(block)), ov(os), ow(os);
        downScalar.downsample(s.data(), os.data(), block);
        downSse.downsample(v.data(), ov.data(), block);
        downAvx.downsample(w.data(), ow.data(), block);
        ASSERT_EQ(os, ov);
        ASSERT_EQ(os, ow);
    }
}

namespace
{

// A stage's arithmetic as its documentation states it, written out lane by lane and section by
// section, each section over the whole block: section i of lane 0 (branch A) or lane 1 (branch B)
// maps x to y = (x − y1)·c + x1. The stages must give the same samples bit for bit, whatever
// they run side by side.
struct SectionBySectionStage
{
    std::vector<double> coefficient[2];
    std::vector<double> x1[2], y1[2];

    explicit SectionBySectionStage(Design const& d)
    {
        coefficient[0] = d.a;
        coefficient[1] = d.b;
        for (int lane = 0; lane < 2; ++lane)
        {
            x1[lane].assign(d.a.size(), 0.0);
            y1[lane].assign(d.a.size(), 0.0);
        }
    }

    void runSections(std::vector<double> (&lanes)[2])
    {
        for (size_t i = 0; i < coefficient[0].size(); ++i)
            for (int lane = 0; lane < 2; ++lane)
                for (double& x : lanes[lane])
                {
                    double const y = (x - y1[lane][i]) * coefficient[lane][i] + x1[lane][i];
                    x1[lane][i] = x;
                    y1[lane][i] = y;
                    x = y;
                }
    }

    // Every input sample enters both lanes; lane 0 gives the even output, lane 1 the odd one.
    std::vector<double> upsample(std::vector<double> const& in)
    {
        std::vector<double> lanes[2] = {in, in};
        runSections(lanes);
        std::vector<double> out(2 * in.size());
        for (size_t k = 0; k < in.size(); ++k)
        {
            out[2 * k] = lanes[0][k];
            out[2 * k + 1] = lanes[1][k];
        }
        return out;
    }

    // Pair k enters both lanes; out[k] = lane 0's output of pair k and lane 1's of pair k − 1,
    // each halved.
    std::vector<double> downsample(std::vector<double> const& in)
    {
        size_t const m = in.size() / 2;
        std::vector<double> lanes[2] = {std::vector<double>(m), std::vector<double>(m)};
        for (size_t k = 0; k < m; ++k)
        {
            lanes[0][k] = in[2 * k];
            lanes[1][k] = in[2 * k + 1];
        }
        double previous = y1[1].back() * 0.5;
        runSections(lanes);
        std::vector<double> out(m);
        for (size_t k = 0; k < m; ++k)
        {
            out[k] = lanes[0][k] * 0.5 + previous;
            previous = lanes[1][k] * 0.5;
        }
        return out;
    }
};

std::vector<double> noise(std::mt19937& random, int length)
{
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(length));
    for (double& v : x)
        v = uniform(random);
    return x;
}

} // namespace

TEST(PolyphaseIIRDesign, StagesGiveTheSectionBySectionResultsBitForBit)
{
    // Section counts below, at and beyond what one pass runs side by side (several passes), in
    // blocks of changing length, mono (on either channel's memories) and stereo.
    int const sectionCounts[] = {1, 2, 3, 4, 7, 8, 9, 12, 16, 19};
    int const blocks[] = {1, 2, 3, 17, 64, 5, 128, 1, 31};
    std::mt19937 random(11);
    for (int sections : sectionCounts)
    {
        Design const d = design(sections, 0.01);
        PolyphaseIIR2XUpsampler<double> up(d.a.data(), d.b.data(), sections);
        PolyphaseIIR2XDownsampler<double> down(d.a.data(), d.b.data(), sections);
        SectionBySectionStage upLeft(d), upRight(d), downLeft(d), downRight(d);
        for (int block : blocks)
        {
            // Mono, alternating between the channels' memories; then both channels at once.
            for (int channel : {0, 1, 2})
            {
                std::vector<double> const inL = noise(random, block);
                std::vector<double> const inR = noise(random, block);
                std::vector<double> upL(static_cast<size_t>(2 * block)), upR(upL);
                if (channel == 2)
                    up.upsample(inL.data(), inR.data(), upL.data(), upR.data(), block);
                else
                    up.upsample(channel == 0 ? inL.data() : inR.data(), channel == 0 ? upL.data() : upR.data(), block,
                                channel);
                if (channel != 1)
                {
                    ASSERT_EQ(upL, upLeft.upsample(inL)) << sections << " sections, block " << block;
                }
                if (channel != 0)
                {
                    ASSERT_EQ(upR, upRight.upsample(inR)) << sections << " sections, block " << block;
                }

                // The downsamplers take other signals than the upsamplers gave, so that their
                // memories hold values of their own.
                std::vector<double> const highL = noise(random, 2 * block);
                std::vector<double> const highR = noise(random, 2 * block);
                std::vector<double> workL = highL, workR = highR;
                std::vector<double> outL(static_cast<size_t>(block)), outR(outL);
                if (channel == 2)
                    down.downsample(workL.data(), workR.data(), outL.data(), outR.data(), block);
                else
                    down.downsample(channel == 0 ? workL.data() : workR.data(),
                                    channel == 0 ? outL.data() : outR.data(), block, channel);
                if (channel != 1)
                {
                    ASSERT_EQ(outL, downLeft.downsample(highL)) << sections << " sections, block " << block;
                }
                if (channel != 0)
                {
                    ASSERT_EQ(outR, downRight.downsample(highR)) << sections << " sections, block " << block;
                }
            }
        }
    }
}

TEST(PolyphaseIIRDesign, GroupedPassesGiveTheSectionBySectionResultsForEveryShortBlock)
{
    // A full pass of one channel runs its sections in groups a pair apart, with steps of their own
    // at the block's edges: every block length up to well past the groups' spread, on either
    // channel's memories, out of place and (downsampling) in place, for one full pass, a full pass
    // before a shorter one and two full passes.
    std::mt19937 random(23);
    for (int sections : {8, 11, 16})
    {
        Design const d = design(sections, 0.01);
        PolyphaseIIR2XUpsampler<double> up(d.a.data(), d.b.data(), sections);
        PolyphaseIIR2XDownsampler<double> down(d.a.data(), d.b.data(), sections);
        SectionBySectionStage upReference[2] = {SectionBySectionStage(d), SectionBySectionStage(d)};
        SectionBySectionStage downReference[2] = {SectionBySectionStage(d), SectionBySectionStage(d)};
        for (int block = 1; block <= 24; ++block)
            for (int channel : {0, 1})
            {
                std::vector<double> const in = noise(random, block);
                std::vector<double> upsampled(static_cast<size_t>(2 * block));
                up.upsample(in.data(), upsampled.data(), block, channel);
                ASSERT_EQ(upsampled, upReference[channel].upsample(in)) << sections << " sections, block " << block;

                std::vector<double> const high = noise(random, 2 * block);
                std::vector<double> work = high;
                bool const inPlace = (block + channel) % 2 == 0;
                std::vector<double> out(static_cast<size_t>(block));
                down.downsample(work.data(), inPlace ? work.data() : out.data(), block, channel);
                if (inPlace)
                    out.assign(work.begin(), work.begin() + block);
                ASSERT_EQ(out, downReference[channel].downsample(high))
                    << sections << " sections, block " << block << (inPlace ? ", in place" : "");
            }
    }
}

TEST(PolyphaseIIRDesign, StereoBlocksInPacksOfEitherWidthGiveTheSectionBySectionResults)
{
    // Stereo blocks run both channels in four-lane packs where the processor has AVX (every
    // section count up to eight, the full pass in groups a pair apart) and in two-lane packs
    // otherwise: both give each channel's section-by-section samples, for every block length up
    // to well past the groups' spread, downsampling out of place and in place.
    std::mt19937 random(29);
    for (bool wide : {false, true})
        for (int sections : {1, 2, 3, 4, 5, 6, 7, 8, 9})
        {
            Design const d = design(sections, 0.025);
            PolyphaseIIR2XUpsampler<double> up(d.a.data(), d.b.data(), sections);
            PolyphaseIIR2XDownsampler<double> down(d.a.data(), d.b.data(), sections);
            bool const supported = PolyphaseIIR2XUpsampler<double>::wideStereoSupported();
            ASSERT_EQ(up.setWideStereo(wide), wide && supported);
            ASSERT_EQ(down.setWideStereo(wide), wide && supported);
            SectionBySectionStage upLeft(d), upRight(d), downLeft(d), downRight(d);
            std::vector<int> blocks;
            for (int b = 1; b <= 24; ++b)
                blocks.push_back(b);
            blocks.push_back(64);
            blocks.push_back(129);
            for (int block : blocks)
            {
                std::string const where = std::to_string(sections) + " sections, block " + std::to_string(block)
                                          + (wide ? ", wide" : ", narrow");
                std::vector<double> const inL = noise(random, block);
                std::vector<double> const inR = noise(random, block);
                std::vector<double> upL(static_cast<size_t>(2 * block)), upR(upL);
                up.upsample(inL.data(), inR.data(), upL.data(), upR.data(), block);
                ASSERT_EQ(upL, upLeft.upsample(inL)) << where;
                ASSERT_EQ(upR, upRight.upsample(inR)) << where;

                std::vector<double> const highL = noise(random, 2 * block);
                std::vector<double> const highR = noise(random, 2 * block);
                std::vector<double> workL = highL, workR = highR;
                std::vector<double> outL(static_cast<size_t>(block)), outR(outL);
                if (block % 2 == 0)
                {
                    down.downsample(workL.data(), workR.data(), workL.data(), workR.data(), block);
                    outL.assign(workL.begin(), workL.begin() + block);
                    outR.assign(workR.begin(), workR.begin() + block);
                }
                else
                {
                    down.downsample(workL.data(), workR.data(), outL.data(), outR.data(), block);
                }
                ASSERT_EQ(outL, downLeft.downsample(highL)) << where;
                ASSERT_EQ(outR, downRight.downsample(highR)) << where;
            }
        }
}

TEST(PolyphaseIIRDesign, DownsamplingInPlaceGivesTheSameSamples)
{
    // out may be the input buffer: each output sample is written after its pair was read.
    for (int sections : {2, 8, 11})
    {
        Design const d = design(sections, 0.025);
        PolyphaseIIR2XDownsampler<double> apart(d.a.data(), d.b.data(), sections);
        PolyphaseIIR2XDownsampler<double> inPlace(d.a.data(), d.b.data(), sections);
        std::mt19937 random(3);
        for (int block : {1, 9, 64})
        {
            std::vector<double> const high = noise(random, 2 * block);
            std::vector<double> work = high, out(static_cast<size_t>(block));
            apart.downsample(work.data(), out.data(), block);
            std::vector<double> same = high;
            inPlace.downsample(same.data(), same.data(), block);
            same.resize(static_cast<size_t>(block));
            ASSERT_EQ(same, out) << sections << " sections, block " << block;
        }
    }
}

TEST(PolyphaseIIRDesign, ResamplerResets)
{
    Design const d = design(2, 0.05);
    PolyphaseIIR2XDownsampler<double> down(d.a.data(), d.b.data(), 2);
    EXPECT_EQ(down.getNumSections(), 2);
    EXPECT_EQ(down.getCoefficient(1, 0), d.a[1]);
    EXPECT_EQ(down.getCoefficient(1, 1), d.b[1]);

    std::vector<double> in{1.0, -0.5, 0.25, 0.75}, out(2), fresh(2);
    std::vector<double> work = in;
    down.downsample(work.data(), out.data(), 2);
    down.resetMemory();
    work = in;
    down.downsample(work.data(), fresh.data(), 2);
    EXPECT_EQ(out, fresh); // a cleared memory behaves like a new stage

    // Zero coefficients turn each section into a one-pair delay, which exposes how the lanes are
    // combined: out[k] = 0.5·(x[2(k−2)] + x[2(k−2)−1]) through two sections.
    down.resetCoeffs();
    EXPECT_EQ(down.getCoefficient(0, 0), 0.0);
    EXPECT_EQ(down.getCoefficient(1, 1), 0.0);
    down.resetMemory();
    std::vector<double> x(16);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = double(i + 1);
    std::vector<double> delayed(8);
    work = x;
    down.downsample(work.data(), delayed.data(), 8);
    for (int k = 0; k < 8; ++k)
    {
        int const even = 2 * (k - 2);
        double const expected =
            0.5 * (even >= 0 ? x[size_t(even)] : 0.0) + 0.5 * (even - 1 >= 0 ? x[size_t(even - 1)] : 0.0);
        EXPECT_EQ(delayed[size_t(k)], expected) << k;
    }
}
