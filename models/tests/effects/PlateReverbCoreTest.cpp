// Under test: GriesingerPlateReverb, BaseCombFilter and FractionalTappedDelayLine.
// The plate reverberator and its building blocks: line lengths from milliseconds at 44.1 and
// 88.2 kHz, the decay and pre-delay mappings, the dry path at wet 0, the mono and stereo feeds,
// the time scale, memory copies and resets, and a tank that keeps decaying for every setting.

#include "models/effects/BaseCombFilter.h"
#include "models/effects/FractionalTappedDelayLine.h"
#include "models/effects/GriesingerPlateReverb.h"
#include "models/effects/LfoStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{

using Plate = Tavrel::GriesingerPlateReverb<double>;
using P = Plate::Parameters;

// The literal sample counts in the tests, such as 441 for the pre-delay, belong to the default
// 44.1 kHz.
std::unique_ptr<Plate> makePlate(float rate = 44100.0f)
{
    return std::make_unique<Plate>(Plate::Properties(), rate);
}

// A fixed seed repeats the same sequence on every run, but the standard leaves the distribution's
// algorithm to the library. Tests should therefore compare two renderings of one sequence and not
// expect particular sample values.
std::vector<double> noise(int n, unsigned seed, double level = 0.5)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-level, level);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x)
        v = u(gen);
    return x;
}

// Sums over the half-open range from..to, so adjoining windows share no sample. The end must not
// lie beyond the vector's size, and an empty range gives 0.
double energy(std::vector<double> const& x, std::size_t from, std::size_t to)
{
    double e = 0.0;
    for (std::size_t i = from; i < to; ++i)
        e += x[i] * x[i];
    return e;
}

/** Every sample the line holds is 0. */
bool isSilent(Tavrel::DelayLine<double> const& line)
{
    // Reads back over the whole ring and not just the current delay, so old content that a later,
    // longer delay would expose counts as well.
    for (int d = 1; d <= line.getSize(); ++d)
        if (line.get(d) != 0.0)
            return false;
    return true;
}

} // namespace

TEST(PlateReverbCore, LineLengthsFollowTheirMillisecondsAndDoubleAt88200)
{
    auto plate = makePlate();
    struct Case
    {
        char const* what;
        int samples;
        int at44100;
    };
    // Reads the plate anew on each call, so the same table serves before and after a rate change.
    // The indices show the layout: all-passes 0 to 3 are the input diffusers, 4 and 5 belong to
    // the left branch, 6 and 7 to the right, and the tank delays come two to a branch.
    auto cases = [&] {
        return std::vector<Case>{{"pre-delay", plate->getPreDelayLine().getDelayInSamples(), 441},
                                 {"left modulated", plate->getAllPass(4).getLength(), 1020},
                                 {"right modulated", plate->getAllPass(6).getLength(), 1370},
                                 {"diffuser 1", plate->getAllPass(0).getLength(), 211},
                                 {"diffuser 2", plate->getAllPass(1).getLength(), 159},
                                 {"diffuser 3", plate->getAllPass(2).getLength(), 562},
                                 {"diffuser 4", plate->getAllPass(3).getLength(), 411},
                                 {"left decay diffusion", plate->getAllPass(5).getLength(), 2668},
                                 {"right decay diffusion", plate->getAllPass(7).getLength(), 3936},
                                 {"left first", plate->getTankDelay(0).getDelayInSamples(), 6599},
                                 {"left second", plate->getTankDelay(1).getDelayInSamples(), 5513},
                                 {"right first", plate->getTankDelay(2).getDelayInSamples(), 6249},
                                 {"right second", plate->getTankDelay(3).getDelayInSamples(), 4687}};
    };
    for (Case const& c : cases())
        EXPECT_EQ(c.samples, c.at44100) << c.what;
    // A centre lies one excursion below its stage's length, 1020 - 24 = 996 and 1370 - 24 = 1346,
    // so a full swing upwards ends at the length itself.
    EXPECT_EQ(plate->getExcursion(), 24);
    EXPECT_EQ(plate->getLeftCentre(), 996);
    EXPECT_EQ(plate->getRightCentre(), 1346);

    // Copied out before the rate changes, because the getters give the positions for the current
    // rate. Taps are fractional, for example 19.7 ms = 868.77 samples, so they are compared as
    // doubles.
    double taps[14];
    for (int k = 0; k < 14; ++k)
        taps[k] = plate->getOutputTap(k);
    double early[2][5];
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 5; ++k)
            early[side][k] = plate->getEarlyReflections(side).getTapPosition(k);
    EXPECT_NEAR(early[0][0], 19.7 * 44.1, 1e-9);

    plate->setSampleRate(88200.0f);
    for (Case const& c : cases())
        EXPECT_EQ(c.samples, 2 * c.at44100) << c.what;
    for (int k = 0; k < 14; ++k)
        EXPECT_DOUBLE_EQ(plate->getOutputTap(k), 2.0 * taps[k]) << k;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 5; ++k)
            EXPECT_DOUBLE_EQ(plate->getEarlyReflections(side).getTapPosition(k), 2.0 * early[side][k]);
    EXPECT_EQ(plate->getExcursion(), 48);

    // And back: the lengths of the first rate again.
    plate->setSampleRate(44100.0f);
    for (Case const& c : cases())
        EXPECT_EQ(c.samples, c.at44100) << c.what;
}

TEST(PlateReverbCore, RateChangeKeepsFilterCornersAndLeavesThePlateSilent)
{
    auto plate = makePlate();
    plate->setParameter(P::HighPassFrequency, 200.0);
    plate->setParameter(P::LowPassFrequency, 5000.0);
    // Fills the tank with noise at the old rate, so that content surviving the rate change would
    // be heard in the silent run below.
    std::vector<double> x = noise(20000, 1), y(x.size());
    plate->process(x.data(), y.data(), static_cast<int>(x.size()));

    plate->setSampleRate(88200.0f);
    double const twoPi = 6.283185307179586;
    // At 88.2 kHz the 200 Hz corner gives 1 / (0.01425 + 1) = 0.98595. The 5000 Hz corner gives F
    // = 0.35619 and a weight of 0.26264; a weight left over from 44.1 kHz would be about 0.416.
    EXPECT_NEAR(plate->getHighPassCoefficient(), 1.0 / (twoPi * 200.0 / 88200.0 + 1.0), 1e-6);
    double const F = twoPi * 5000.0 / 88200.0;
    for (int i : {0, 3, 4})
        EXPECT_NEAR(plate->getLowPassWeight(i), F / (F + 1.0), 1e-6) << i;

    // The output starts at 1.0, so a sample that process() left unwritten would fail too. 50000
    // samples outlast the longest tank delay, which is 13198 samples at this rate.
    std::vector<double> silence(50000, 0.0), out(silence.size(), 1.0);
    plate->process(silence.data(), out.data(), static_cast<int>(out.size()));
    for (double v : out)
        ASSERT_EQ(v, 0.0);
}

TEST(PlateReverbCore, DecayMapsToTheDiffusionGainWithinItsBounds)
{
    auto plate = makePlate();
    struct Case
    {
        double decay, gain;
    };
    for (Case c :
         {Case{0.0, 0.25}, Case{0.2, 0.35}, Case{0.3, 0.45}, Case{0.5, 0.5}, Case{0.75, 0.5}, Case{-1.0, 0.25}})
    {
        // The gain is decay + 0.15 held within 0.25 to 0.5: 0.2 gives 0.35, 0.5 would give 0.65
        // and stops at 0.5, and -1 stops at 0.25. The stored parameter keeps the value as it was
        // given, even outside the range.
        plate->setParameter(P::Decay, c.decay);
        EXPECT_NEAR(plate->getAllPass(5).getGain(), c.gain, 1e-15) << c.decay;
        EXPECT_NEAR(plate->getAllPass(7).getGain(), c.gain, 1e-15) << c.decay;
        EXPECT_EQ(plate->getParameter(P::Decay), c.decay);
    }
}

TEST(PlateReverbCore, DensityIsKeptWithinTheStabilityLimitOfTheDecay)
{
    auto plate = makePlate();
    struct Case
    {
        double decay, density, stageGain;
    };
    // decay² / (1 − density) at most 0.8 on each branch.
    for (Case c : {Case{0.5, 0.7, -0.6875}, Case{0.6, 0.7, -0.55}, Case{0.75, 0.25, -0.25}, Case{0.45, 0.7, -0.7},
                   Case{0.75, 1.0, -(1.0 - 0.5625 / 0.8)}, Case{2.0, 0.5, 0.0}, Case{0.0, -3.0, 1.0}})
    {
        plate->setParameter(P::Decay, c.decay);
        plate->setParameter(P::Density, c.density);
        // The gain is the negated density, cut to 1 - decay² / 0.8 where that is smaller. Decay
        // 0.6 allows 1 - 0.36 / 0.8 = 0.55, so a density of 0.7 becomes -0.55, while decay 0.45
        // allows 0.7469 and leaves 0.7 alone. At decay 2 no density is left and the gain is 0; a
        // density of -3 is held at -1, which gives a gain of 1.
        EXPECT_NEAR(plate->getAllPass(4).getGain(), c.stageGain, 1e-12) << c.decay << " " << c.density;
        EXPECT_NEAR(plate->getAllPass(6).getGain(), c.stageGain, 1e-12) << c.decay << " " << c.density;
        // The cut applies to the stage gain alone. The parameter still reads back as given, for
        // example 0.7 while the stage runs at 0.55.
        EXPECT_EQ(plate->getParameter(P::Density), c.density);
    }
}

TEST(PlateReverbCore, TankKeepsDecayingForEverySetting)
{
    // A noise burst, then silence: for every combination, including the plate model's own
    // defaults (decay 0.6 with density 0.7, beyond the unbounded tank's limit) and values outside
    // every range, the output stays finite and its energy falls.
    int const rate = 22050;
    for (double decay : {0.45, 0.6, 0.75, 0.99, 1.5})
        for (double density : {0.0, 0.7, 1.0})
            for (double damping : {0.0, 0.5, 1.0, 1.5})
            {
                // A new plate for each of the 60 combinations, so no tail from one setting counts
                // in the energy of the next.
                auto plate = makePlate(static_cast<float>(rate));
                plate->setParameter(P::Decay, decay);
                plate->setParameter(P::Density, density);
                plate->setParameter(P::Damping, damping);
                plate->setParameter(P::ModulationDepth, 1.0);
                plate->setParameter(P::ModulationRate, 1.0);
                plate->setParameter(P::DryGain, 0.0);
                plate->setParameter(P::WetGain, 1.0);
                // Eight seconds with noise in the first quarter second. The early window covers
                // 0.5 to 1.5 s and the late one the last second, both well after the input has
                // stopped.
                std::vector<double> x(static_cast<std::size_t>(rate * 8), 0.0);
                std::vector<double> const burst = noise(rate / 4, 7);
                std::copy(burst.begin(), burst.end(), x.begin());
                std::vector<double> y(x.size());
                plate->process(x.data(), y.data(), static_cast<int>(x.size()));
                bool finite = true;
                for (double v : y)
                    finite = finite && std::isfinite(v);
                ASSERT_TRUE(finite) << decay << " " << density << " " << damping;
                double const early =
                    energy(y, static_cast<std::size_t>(rate / 2), static_cast<std::size_t>(rate * 3 / 2));
                double const late = energy(y, static_cast<std::size_t>(rate * 7), y.size());
                // The late energy has to be at least 20 dB below the early energy. The comparison
                // is strict, so a plate that gave no output at all would fail as well, with 0 not
                // less than 0.
                EXPECT_LT(late, 0.01 * early) << decay << " " << density << " " << damping;
            }
}

TEST(PlateReverbCore, WetZeroGivesExactlyTheDryInputInEveryForm)
{
    auto plate = makePlate();
    std::vector<double> const xl = noise(4000, 2), xr = noise(4000, 3);
    std::vector<double> l(xl), r(xr), o(4000), p(4000);
    int const n = 4000;
    plate->process(l.data(), r.data(), o.data(), p.data(), n); // the tank rings
    plate->setParameter(P::WetGain, 0.0);
    plate->setParameter(P::DryGain, 0.7);
    // With the early reflections at full level, the equalities below also show that wet 0 silences
    // the reflections and not just the tank.
    plate->setParameter(P::EarlyReflectionsLevel, 1.0);

    l = xl;
    plate->process(l.data(), o.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(o[i], 0.7 * xl[i]);
    plate->process(l.data(), o.data(), p.data(), n);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(o[i] == 0.7 * xl[i] && p[i] == 0.7 * xl[i]);
    r = xr;
    // The outputs overwrite the inputs here, so the comparison goes to the untouched constants xl
    // and xr. A version that wrote one side before reading the other's sample for it would fail.
    plate->process(l.data(), r.data(), l.data(), r.data(), n); // in place
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(l[i] == 0.7 * xl[i] && r[i] == 0.7 * xr[i]);
}

TEST(PlateReverbCore, MonoFeedsTheTankHalfAndSumsBothOutputs)
{
    // The mono form feeds the tank x / 2, the mono-to-stereo form (x + x) / 2: twice the input in
    // mono runs the same tank as the input in mono to stereo, and the mono output is the sum of
    // both outputs.
    auto mono = makePlate();
    auto stereo = makePlate();
    for (Plate* p : {mono.get(), stereo.get()})
    {
        p->setParameter(P::DryGain, 0.0);
        p->setParameter(P::WetGain, 1.0);
        p->setParameter(P::LowPassFrequency, 8000.0);
    }
    // Doubling and halving are exact in binary floating point. 2x / 2 and (x + x) / 2 therefore
    // feed both tanks identical values, and the outputs can be compared without a tolerance.
    std::vector<double> x = noise(30000, 4), x2(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x2[i] = 2.0 * x[i];
    std::vector<double> m(x.size()), l(x.size()), r(x.size());
    int const n = static_cast<int>(x.size());
    mono->process(x2.data(), m.data(), n);
    stereo->process(x.data(), l.data(), r.data(), n);
    double peak = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ(m[i], l[i] + r[i]) << i;
        peak = std::max(peak, std::fabs(m[i]));
    }
    // Two silent plates would satisfy the sums above, so this makes sure that the tank was heard.
    EXPECT_GT(peak, 0.01);

    // Early reflections: both sides, each fed the input, are added in mono.
    auto early = makePlate();
    early->setParameter(P::DryGain, 0.0);
    early->setParameter(P::WetGain, 1.0);
    early->setParameter(P::EarlyReflectionsLevel, 1.0);
    std::vector<double> impulse(4000, 0.0), e(4000);
    impulse[0] = 1.0;
    early->process(impulse.data(), e.data(), 4000);
    // The first reflection is the right side's at 13.3 ms (586.53 samples at 44.1 kHz, so its
    // interpolation starts at 586), before any tank output (pre-delay and modulated stage alone
    // are longer).
    int first = -1;
    for (int i = 0; i < 4000 && first < 0; ++i)
        if (e[static_cast<std::size_t>(i)] != 0.0)
            first = i;
    EXPECT_EQ(first, 586);
}

TEST(PlateReverbCore, PreDelayHasAFloorAndGrowsItsLineClearedWhenLonger)
{
    auto plate = makePlate();
    // 2 ms is raised to the floor of 5 ms, and unlike decay the parameter reads back as the raised
    // value. 5 ms is 220.5 samples, which becomes 221.
    plate->setParameter(P::PreDelay, 2.0);
    EXPECT_EQ(plate->getParameter(P::PreDelay), 5.0);
    EXPECT_EQ(plate->getPreDelayLine().getDelayInSamples(), 221);

    std::vector<double> x = noise(2000, 5), y(x.size());
    plate->process(x.data(), y.data(), static_cast<int>(x.size()));
    EXPECT_FALSE(isSilent(plate->getPreDelayLine()));
    // The size of the ring before the longer pre-delay. 100 ms needs 4410 samples, more than it
    // holds, and the larger ring must come up empty so that no old samples are heard at wrong
    // times.
    int const capacity = plate->getPreDelayLine().getSize();
    plate->setParameter(P::PreDelay, 100.0);
    EXPECT_EQ(plate->getPreDelayLine().getDelayInSamples(), 4410);
    EXPECT_GT(plate->getPreDelayLine().getSize(), capacity);
    EXPECT_TRUE(isSilent(plate->getPreDelayLine()));

    // Reserved room: later pre-delays within it keep the ring and its content.
    plate->reservePreDelay(200.0);
    int const reserved = plate->getPreDelayLine().getSize();
    EXPECT_GT(reserved, 8820);
    // The growth to 100 ms emptied the line, so it is filled again. Otherwise the last check could
    // not tell content that was kept from content that was never there.
    plate->process(x.data(), y.data(), static_cast<int>(x.size()));
    // 200 ms is 8820 samples and fits the reserved ring, so the delay changes without replacing
    // it.
    plate->setParameter(P::PreDelay, 200.0);
    EXPECT_EQ(plate->getPreDelayLine().getSize(), reserved);
    EXPECT_FALSE(isSilent(plate->getPreDelayLine()));
}

TEST(PlateReverbCore, TimeScaleScalesTheAllPassesAndTapsOnly)
{
    auto plate = makePlate();
    int lengths[8];
    for (int i = 0; i < 8; ++i)
        lengths[i] = plate->getAllPass(i).getLength();
    double const tap0 = plate->getOutputTap(0);
    // A scale of 1 is what a new plate already has, so setting it must not shift a length by
    // rounding.
    plate->setTimeScale(1.0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plate->getAllPass(i).getLength(), lengths[i]);

    plate->setTimeScale(0.5);
    // Half of 211 is 105.5, which becomes 106. The modulated stage goes from 1020 to 510 and its
    // excursion from 24 to 12, so its centre lands at 498; the tank delays and the pre-delay keep
    // their lengths.
    EXPECT_EQ(plate->getAllPass(0).getLength(), 106);
    EXPECT_DOUBLE_EQ(plate->getOutputTap(0), tap0 / 2.0);
    EXPECT_EQ(plate->getTankDelay(0).getDelayInSamples(), 6599);
    EXPECT_EQ(plate->getPreDelayLine().getDelayInSamples(), 441);
    EXPECT_EQ(plate->getExcursion(), 12);
    EXPECT_EQ(plate->getLeftCentre(), 510 - 12);
}

TEST(PlateReverbCore, CopiedMemoryContinuesIdenticallyAndResetSilences)
{
    auto a = makePlate();
    auto b = makePlate();
    // Both plates get equal settings before any audio runs, so a difference after the copy can
    // come only from memory that was not carried over. Full modulation depth makes the
    // oscillator's phase part of that memory.
    for (Plate* p : {a.get(), b.get()})
    {
        p->setParameter(P::ModulationDepth, 1.0);
        p->setParameter(P::ModulationRate, 0.4);
        p->setParameter(P::EarlyReflectionsLevel, 0.5);
    }
    std::vector<double> x = noise(10000, 6), l(x.size()), r(x.size()), l2(x.size()), r2(x.size());
    int const n = static_cast<int>(x.size());
    a->process(x.data(), l.data(), r.data(), n);
    // b has processed nothing so far, so its lines, filters and oscillator all have to take over
    // a's state for the next block to match exactly.
    b->copyMemory(*a);
    a->process(x.data(), l.data(), r.data(), n);
    b->process(x.data(), l2.data(), r2.data(), n);
    EXPECT_EQ(l, l2);
    EXPECT_EQ(r, r2);

    a->resetMemory();
    std::vector<double> silence(20000, 0.0);
    l.resize(20000);
    r.resize(20000);
    a->process(silence.data(), l.data(), r.data(), 20000);
    for (int i = 0; i < 20000; ++i)
        ASSERT_TRUE(l[i] == 0.0 && r[i] == 0.0);
    // The reset puts the phase at 0.75, and it then moves one increment per sample even when the
    // input is silent. fmod brings the sum back below 1, and the tolerance covers the rounding of
    // 20000 additions.
    EXPECT_NEAR(a->getLFO().phase, std::fmod(0.75 + 20000 * a->getLFO().increment, 1.0), 1e-9);
}

TEST(PlateReverbCore, RendersAfterRateChangesAndAResetAsWhenFreshlyPreparedAtTheRate)
{
    // Line lengths, taps and filter corners after rate changes are made from what the plate was
    // given and the current rate, not carried from rate to rate with each step's rounding.
    struct Case
    {
        std::vector<float> rates; // the last one is the rate compared at
    };
    Case const cases[] = {{{48000.0f, 44100.0f}},
                          {{88200.0f, 44100.0f}},
                          {{96000.0f, 48000.0f}},
                          {{32000.0f, 22050.0f, 44100.0f}},
                          {{192000.0f, 48000.0f, 88200.0f}}};
    // Runs before the rate changes, so the filter corners and the oscillator settings have to
    // survive them.
    auto configure = [](Plate& p) {
        p.setParameter(P::HighPassFrequency, 200.0);
        p.setParameter(P::LowPassFrequency, 5000.0);
        p.setParameter(P::ModulationDepth, 1.0);
        p.setParameter(P::EarlyReflectionsLevel, 0.5);
    };
    int const n = 20000;
    std::vector<double> const x = noise(n, 92);
    // Returns the left output followed by the right, so one loop over the result compares both
    // sides. The input is copied because x is const and process() is given a mutable pointer.
    auto render = [&](Plate& p) {
        std::vector<double> in(x), l(n), r(n);
        p.process(in.data(), l.data(), r.data(), n);
        l.insert(l.end(), r.begin(), r.end());
        return l;
    };
    for (Case const& c : cases)
    {
        float const rate = c.rates.back();
        auto tripped = makePlate();
        configure(*tripped);
        for (float r : c.rates)
        {
            // Rendering before each change leaves sound in the lines and the oscillator away from
            // its start, which the reset after the last rate has to clear.
            render(*tripped);
            tripped->setSampleRate(r);
        }
        tripped->resetMemory();
        auto fresh = makePlate();
        configure(*fresh);
        // Also built at 44.1 kHz and then moved once, so both plates start from the same given
        // lengths and differ only in the rates between.
        fresh->setSampleRate(rate);
        fresh->resetMemory();
        std::vector<double> const a = render(*tripped);
        std::vector<double> const b = render(*fresh);
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        // Makes sure that the reference gives real output, since two silent renderings would also
        // differ by 0.
        ASSERT_GT(energy(b, 0, b.size()), 1.0);
        EXPECT_EQ(worst, 0.0) << "trip ending at " << rate << " Hz";
    }
}

TEST(PlateBuildingBlocks, AllPassIsTheSchroederAllPass)
{
    // (g + z^−N) / (1 + g z^−N): the impulse response is g, then (1 − g²)(−g)^k at multiples of N.
    Tavrel::AllPassFilter<double> ap(5.0, 0.6, 1000.0f);
    // At 1000 Hz one millisecond is one sample, so 5 ms gives N = 5. The response is 0.6, then
    // 0.64 at sample 5 and -0.384 at sample 10, and 31 samples reach the sixth echo at sample 30.
    ASSERT_EQ(ap.getLength(), 5);
    std::vector<double> y(31);
    for (int i = 0; i < 31; ++i)
        y[static_cast<std::size_t>(i)] = ap.process(i == 0 ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(y[0], 0.6);
    for (int k = 1; k <= 6; ++k)
        EXPECT_NEAR(y[static_cast<std::size_t>(5 * k)], (1.0 - 0.36) * std::pow(-0.6, k - 1), 1e-15) << k;
    for (int i = 1; i < 31; ++i)
    {
        if (i % 5 != 0)
        {
            EXPECT_EQ(y[static_cast<std::size_t>(i)], 0.0) << i;
        }
    }
}

TEST(PlateBuildingBlocks, TappedLineSumsItsTapsAndGrowsItsTapStorage)
{
    // At 1000 Hz positions in milliseconds and in samples are the same number, so the taps can be
    // read straight off the impulse response.
    Tavrel::FractionalTappedDelayLine<double> line(100, 1000.0f);
    for (int k = 0; k < 20; ++k) // beyond the initial 16 taps
        line.addTap(1.0 + k, 0.5);
    line.addTap(2.5, 1.0);
    ASSERT_EQ(line.getTapCount(), 21);
    std::vector<double> y(30);
    for (int i = 0; i < 30; ++i)
        y[static_cast<std::size_t>(i)] = line.process(i == 0 ? 1.0 : 0.0);
    // Tap k at 1 + k samples, the extra tap halfway between 2 and 3 samples.
    EXPECT_EQ(y[0], 0.0);
    EXPECT_DOUBLE_EQ(y[1], 0.5);
    // Samples 2 and 3 each hold the 0.5 of their own tap plus half of the extra tap at 2.5, whose
    // gain of 1 is split evenly between its neighbours.
    EXPECT_DOUBLE_EQ(y[2], 1.0);
    EXPECT_DOUBLE_EQ(y[3], 1.0);
    EXPECT_DOUBLE_EQ(y[20], 0.5);
    EXPECT_EQ(y[21], 0.0);

    line.setSampleRate(2000.0f);
    // Index 20 is the extra tap, added last: 2.5 samples become 5 at twice the rate, and the
    // line's 100 become 200.
    EXPECT_DOUBLE_EQ(line.getTapPosition(20), 5.0);
    EXPECT_EQ(line.getDelayLine().getDelayInSamples(), 200);
}

TEST(PlateBuildingBlocks, LinesAndTapsAfterRateChangesAreTheirGivenLengthsAtTheRate)
{
    // After any rates, an all-pass and a tapped line have what one moved from its construction rate
    // straight to the last rate has: lengths are not carried from rate to rate with each rounding.
    struct Case
    {
        std::vector<float> rates; // the last one is the rate compared at
    };
    Case const cases[] = {{{48000.0f, 44100.0f}},
                          {{88200.0f, 44100.0f}},
                          {{48000.0f, 96000.0f, 32000.0f, 48000.0f}},
                          {{22050.0f, 192000.0f}}};
    double const ms = 30.02; // 1324 samples at 44.1 kHz, 1442 from there at 48 kHz
    for (Case const& c : cases)
    {
        // Carried from rate to rate, the 1442 samples at 48 kHz would come back as 1324.84 at 44.1
        // kHz and be rounded to 1325 in place of 1324.
        float const rate = c.rates.back();
        Tavrel::AllPassFilter<double> tripped(ms, 0.5, 44100.0f), direct(ms, 0.5, 44100.0f);
        Tavrel::FractionalTappedDelayLine<double> trippedLine(1324, 44100.0f), directLine(1324, 44100.0f);
        // A third of the time falls between two samples, so a tap position that was rounded or
        // scaled step by step would show up in the exact comparison below.
        for (auto* l : {&trippedLine, &directLine})
            l->addTap(ms / 3.0, 0.5);
        for (float r : c.rates)
        {
            tripped.setSampleRate(r);
            trippedLine.setSampleRate(r);
        }
        direct.setSampleRate(rate);
        directLine.setSampleRate(rate);
        EXPECT_EQ(tripped.getLength(), direct.getLength()) << rate;
        EXPECT_EQ(trippedLine.getDelayLine().getDelayInSamples(), directLine.getDelayLine().getDelayInSamples())
            << rate;
        EXPECT_EQ(trippedLine.getTapPosition(0), directLine.getTapPosition(0)) << rate;
    }
    // A length given at another rate is the new reference; one set on the line directly is too.
    Tavrel::AllPassFilter<double> given(ms, 0.5, 44100.0f);
    given.setSampleRate(48000.0f);
    // 10 ms replaces the 30.02 ms from construction, so the trip to 44.1 kHz and back has to end
    // at 480 samples.
    given.setLengthInMillis(10.0); // 480 samples
    given.setSampleRate(44100.0f);
    given.setSampleRate(48000.0f);
    EXPECT_EQ(given.getLength(), 480);
    // Set on the line itself while the rate is 48 kHz. Doubling the rate gives 200; had the 10 ms
    // stayed the reference, it would be 960.
    given.getDelayLine().setDelayInSamples(100);
    given.setSampleRate(96000.0f);
    EXPECT_EQ(given.getLength(), 200);
}

TEST(PlateBuildingBlocks, LfoStepWithoutDepthMatchesTheOscillatorExactly)
{
    for (int waveform = 0; waveform <= 6; ++waveform)
        for (double amplitude : {0.0, 0.25})
        {
            Tavrel::LFO<double> a, b;
            for (Tavrel::LFO<double>* o : {&a, &b})
            {
                o->waveform = waveform;
                o->amplitude = amplitude;
                o->offset = 0.5;
                o->setSampleRate(48000.0f);
                o->setFrequency(3.7);
                o->resetMemory();
            }
            // 30000 samples at 3.7 Hz and 48 kHz are about 2.3 cycles, so the wrap of the phase is
            // passed at least twice for each waveform.
            for (int i = 0; i < 30000; ++i)
            {
                double const fast = Tavrel::nextLfoValue(a);
                // Each oscillator advances once per pass, one through the function under test and
                // one through its own method, so a single extra or missing step shows at that
                // sample.
                double const plain = b.generateNextValue();
                ASSERT_EQ(fast, plain) << waveform << " " << amplitude << " " << i;
                ASSERT_EQ(a.phase, b.phase);
                ASSERT_EQ(a.randomState, b.randomState);
            }
        }
}
