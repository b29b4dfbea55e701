// Rattus distortion: the parameter table and the knob laws the circuit and the output network
// receive, the output network's fixed denominator and high-frequency gain, the op-amp's rail law,
// silence, a full-level sweep that every "Distortion" setting solves without a failure, the
// volume glide, rate changes and resets, non-finite input and an allocation-free audio path.

#include "models/pedals/ProcoRat.h"
#include "models/diodes/PedalDiodeModels.h"
#include "models/tests/AmplifierTestSignals.h"
#include "models/tests/pedals/PedalTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{

using namespace Tavrel;
using P = ProcoRat::Parameters;
using Mode = AudioProcessor::ProcessingMode;

std::vector<double> run(ProcoRat& pedal, std::vector<double> x)
{
    pedal.processMono(x.data(), x.data(), static_cast<int>(x.size()));
    return x;
}

/** Applies pending knob changes without disturbing the circuit (a block of one silent sample at
    rest keeps the rest state). */
void settle(ProcoRat& pedal)
{
    double z = 0.0;
    pedal.processMono(&z, &z, 1);
}

/** Logarithmic sweep of amplitude a from f0 to f1 Hz over the given time. */
std::vector<double> sweep(double rate, double seconds, double f0, double f1, double a)
{
    std::vector<double> x(static_cast<std::size_t>(rate * seconds));
    const double k = std::log(f1 / f0) / seconds;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        x[i] = a * std::sin(2.0 * M_PI * f0 * (std::exp(k * t) - 1.0) / k);
    }
    return x;
}

/** |H(e^jω)| of a digital order-2 filter. */
double magnitude(const double* a, const double* b, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate);
    const std::complex<double> num = b[0] + b[1] * z1 + b[2] * z1 * z1;
    const std::complex<double> den = a[0] + a[1] * z1 + a[2] * z1 * z1;
    return std::abs(num / den);
}

TEST(ProcoRat, ParameterTableAndConstructionDefaults)
{
    ProcoRat pedal("Rattus", 44100.0f);
    EXPECT_EQ(pedal.getNumInputChannels(), 1);
    EXPECT_EQ(pedal.getNumOutputChannels(), 1);
    const char* const names[] = {"Status", "Distortion", "Filter", "Volume"};
    const float defaults[] = {1.0f, 0.5f, 0.5f, 0.5f};
    PedalTest::expectUnitKnobs(pedal, names, defaults);
    EXPECT_EQ(pedal.getProcessingMode(), Mode::Normal);
    EXPECT_EQ(pedal.getCircuit().Gg, 1.0 / 10001.0);
    EXPECT_EQ(pedal.getCircuit().inputGain, 1.0);
    EXPECT_EQ(pedal.getCircuit().Gf, 1.0 / 11500.0);
    EXPECT_EQ(pedal.getOutputFilter().getTarget(0), 0.5f);
    EXPECT_TRUE(pedal.getOutputFilter().isActive());
    EXPECT_EQ(pedal.getCircuit().rail, &ProcoRatDiodeModels::railModel);
    EXPECT_EQ(pedal.getCircuit().diodes, &ProcoRatDiodeModels::diodeModel);
}

TEST(ProcoRat, DistortionAndFilterKnobsSetTheirComponents)
{
    struct Row
    {
        float x;
        double feedbackResistance, inputGain, filterResistance;
    };
    // taper10: 0.2·x to half travel, then 0.1 + 1.8·(x − 0.5).
    const Row rows[] = {
        {0.0f, 1.0, 1.0, 1500.0},       {0.25f, 5001.0, 1.0, 6500.0},    {0.5f, 10001.0, 1.0, 11500.0},
        {0.75f, 55001.0, 1.5, 56500.0}, {1.0f, 100001.0, 2.0, 101500.0},
    };
    ProcoRat pedal("Rattus", 44100.0f);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.x);
        pedal.setParameterValue(P::Distortion, row.x);
        pedal.setParameterValue(P::Filter, row.x);
        settle(pedal);
        EXPECT_NEAR(1.0 / pedal.getCircuit().Gg, row.feedbackResistance, 1e-6 * row.feedbackResistance);
        EXPECT_EQ(pedal.getCircuit().inputGain, row.inputGain);
        EXPECT_NEAR(1.0 / pedal.getCircuit().Gf, row.filterResistance, 1e-6 * row.filterResistance);
    }
    // Exact ends: 1 Ω of feedback at 0, and the boost exactly 2 at full travel.
    EXPECT_EQ(ProcoRat::feedbackConductanceFor(0.0f), 1.0);
    EXPECT_EQ(ProcoRat::inputGainFor(1.0f), 2.0);
    EXPECT_EQ(ProcoRat::inputGainFor(0.5f), 1.0);
    EXPECT_EQ(ProcoRat::inputGainFor(0.4999f), 1.0);
}

TEST(ProcoRat, OutputNetworkKeepsItsPolesAndScalesOnlyItsGain)
{
    double den0[3], num0[3];
    ProcoRatOutputFilter::designFor(0.5f, den0, num0);
    EXPECT_NEAR(den0[0], 201.2002002, 1e-12);
    EXPECT_NEAR(den0[1], 24.55642447866404, 1e-12);
    EXPECT_NEAR(den0[2], 0.44286044508860395, 1e-14);

    struct Row
    {
        float volume;
        double potFraction;
    };
    // Volume 0 and 1 stay inside the pot's 0.5 % .. 99.5 % travel.
    const Row rows[] = {{0.0f, 0.005}, {0.1f, 0.02}, {0.5f, 0.1}, {0.75f, 0.55}, {1.0f, 0.995}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.volume);
        double den[3], num[3];
        ProcoRatOutputFilter::designFor(row.volume, den, num);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(den[i], den0[i], 1e-13 * std::fabs(den0[i]));
        EXPECT_EQ(num[0], 0.0);
        EXPECT_EQ(num[1], 0.0);
        const double rv = 100000.0 * row.potFraction;
        EXPECT_NEAR(num[2] / den[2], 0.82 * rv / 100650.0, 1e-4 * 0.82 * rv / 100650.0);
    }

    // The digital filter: poles near 1.6 Hz and 7.2 Hz, so the gain is flat from a few hundred
    // hertz up, at 0.82·Rv/100650 (0.8107 at full volume), and 0 at DC.
    ProcoRat pedal("Rattus", 48000.0f);
    pedal.setParameterValue(P::Volume, 1.0f);
    std::vector<double> x(48000, 0.0);
    run(pedal, x); // the glide ends within a second
    EXPECT_FALSE(pedal.getOutputFilter().isActive());
    const ProcoRatOutputFilter& filter = pedal.getOutputFilter().getFilter();
    const double hf = 0.82 * 99500.0 / 100650.0;
    EXPECT_NEAR(magnitude(filter.digitalDenominator, filter.digitalNumerator, 2000.0, 48000.0), hf, 2e-3 * hf);
    EXPECT_NEAR(magnitude(filter.digitalDenominator, filter.digitalNumerator, 200.0, 48000.0), hf, 2e-3 * hf);
    EXPECT_LT(magnitude(filter.digitalDenominator, filter.digitalNumerator, 1.0, 48000.0), 0.5 * hf);
    EXPECT_NEAR(filter.digitalNumerator[0] + filter.digitalNumerator[1] + filter.digitalNumerator[2], 0.0, 1e-12);
}

TEST(ProcoRat, RailLawPullsTheOpAmpBackOnlyBeyondItsLimits)
{
    const DiodeCurrentModel& rail = ProcoRatDiodeModels::railModel;
    struct Row
    {
        double o, up, down;
    };
    // Upper law: vi = 1.4, vo = O, conducts above 3.2 V; lower law: vi = O, vo = −1, conducts
    // below −2.8 V; 80000·(excess)² amperes.
    const Row rows[] = {{0.0, 0.0, 0.0},           {3.2, 0.0, 0.0},  {3.3, 80000.0 * 0.01, 0.0},
                        {4.2, 80000.0 * 1.0, 0.0}, {-2.8, 0.0, 0.0}, {-2.9, 0.0, 80000.0 * 0.01},
                        {-3.8, 0.0, 80000.0 * 1.0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.o);
        double I, dVi, dVo;
        rail.calculateCurrentAndDerivatives(ProcoRatFullCircuit::upperRailReference, row.o, I, dVi, dVo);
        EXPECT_NEAR(I, row.up, 1e-9 * (1.0 + row.up));
        rail.calculateCurrentAndDerivatives(row.o, ProcoRatFullCircuit::lowerRailReference, I, dVi, dVo);
        EXPECT_NEAR(I, row.down, 1e-9 * (1.0 + row.down));
    }

    // In the circuit, full distortion and a 1 V input would ask the op-amp for thousands of
    // volts. The rail law holds its output a few hundred millivolts past 3.2 V and −2.8 V (where
    // 80000·excess² balances the op-amp's drive current), the same excess on both sides; a law
    // that never conducts lets it run off.
    const std::vector<double> x = AmplifierTestSignals::sine(176400.0, 0.05, 500.0, 1.0);
    auto extremes = [&x](const DiodeCurrentModel& law, double& highest, double& lowest) {
        ProcoRatFullCircuit circuit(176400.0);
        circuit.rail = &law;
        circuit.Gg = ProcoRat::feedbackConductanceFor(1.0f);
        circuit.inputGain = ProcoRat::inputGainFor(1.0f);
        highest = -1e9;
        lowest = 1e9;
        for (double v : x)
        {
            circuit.process(v);
            highest = std::fmax(highest, circuit.u1[ProcoRatFullCircuit::O]);
            lowest = std::fmin(lowest, circuit.u1[ProcoRatFullCircuit::O]);
            ASSERT_LE(std::fabs(circuit.u1[ProcoRatFullCircuit::D]), 2.0 + ProcoRatFullCircuit::tolerance);
            ASSERT_LE(std::fabs(circuit.u1[ProcoRatFullCircuit::Y]), 2.0 + ProcoRatFullCircuit::tolerance);
        }
        EXPECT_EQ(circuit.statistics.failures, 0u);
    };
    double highest, lowest;
    extremes(rail, highest, lowest);
    EXPECT_GT(highest, 3.2);
    EXPECT_LT(highest, 3.8);
    EXPECT_LT(lowest, -2.8);
    EXPECT_GT(lowest, -3.4);
    EXPECT_NEAR(highest - 3.2, -2.8 - lowest, 0.05);

    const QuadraticDiodeCurrentModel open(QuadraticDiodeCurrentModelParameters{0.0, 0.0, 0.0, 1.8});
    extremes(open, highest, lowest);
    EXPECT_GT(highest, 100.0);
    EXPECT_LT(lowest, -100.0);
}

TEST(ProcoRat, SilenceGivesExactlyZero)
{
    for (float distortion : {0.0f, 0.5f, 1.0f})
    {
        ProcoRat pedal("Rattus", 44100.0f);
        pedal.setParameterValue(P::Distortion, distortion);
        pedal.setParameterValue(P::Volume, 1.0f);
        const std::vector<double> y = run(pedal, std::vector<double>(4096, 0.0));
        for (double v : y)
            ASSERT_EQ(v, 0.0);
    }
}

TEST(ProcoRat, FullLevelSweepSolvesAtEveryDistortionSetting)
{
    for (float rate : {44100.0f, 192000.0f})
    {
        const std::vector<double> x = sweep(rate, 0.5, 100.0, 5000.0, 1.0);
        for (int step = 0; step <= 10; ++step)
        {
            for (float filter : {0.0f, 1.0f})
            {
                const float distortion = 0.1f * static_cast<float>(step);
                SCOPED_TRACE(testing::Message()
                             << "rate " << rate << " distortion " << distortion << " filter " << filter);
                ProcoRat pedal("Rattus", 44100.0f);
                pedal.setSampleRate(rate);
                pedal.setParameterValue(P::Distortion, distortion);
                pedal.setParameterValue(P::Filter, filter);
                const std::vector<double> y = run(pedal, x);
                EXPECT_EQ(pedal.getCircuit().statistics.failures, 0u);
                EXPECT_TRUE(AmplifierTestSignals::allFinite(y));
                EXPECT_GT(AmplifierTestSignals::rms(y), 0.01);
            }
        }
    }
}

TEST(ProcoRat, VolumeGlidesOnePercentPerStepAtTheDecimatedRate)
{
    ProcoRat pedal("Rattus", 44100.0f);
    pedal.setSampleRate(176400.0f); // four samples per glide step
    std::vector<double> x(48000, 0.0);
    run(pedal, x); // the construction glide (already at its target) ends
    ASSERT_FALSE(pedal.getOutputFilter().isActive());
    EXPECT_EQ(pedal.getOutputFilter().getUpdateInterval(), 4);

    pedal.setParameterValue(P::Volume, 1.0f);
    EXPECT_EQ(pedal.getOutputFilter().getFilter().getParameter(0), 0.5f); // not before the next block
    std::vector<double> block(8, 0.0);
    run(pedal, block); // two glide steps
    float expected = 0.5f;
    for (int step = 0; step < 2; ++step)
        expected = (1.0f - 0.01f) * expected + 0.01f * 1.0f;
    EXPECT_EQ(pedal.getOutputFilter().getFilter().getParameter(0), expected);
    EXPECT_TRUE(pedal.getOutputFilter().isActive());
    double den[3], num[3];
    ProcoRatOutputFilter::designFor(expected, den, num);
    EXPECT_EQ(pedal.getOutputFilter().getFilter().analogNumerator[2], num[2]);

    run(pedal, x);
    EXPECT_FALSE(pedal.getOutputFilter().isActive());
    EXPECT_NEAR(pedal.getOutputFilter().getFilter().getParameter(0), 1.0f, 0.001f);
}

TEST(ProcoRat, RateChangeKeepsStateAndResetClearsIt)
{
    ProcoRat pedal("Rattus", 44100.0f);
    run(pedal, AmplifierTestSignals::sine(44100.0, 0.05, 200.0, 0.3));
    const double before = pedal.getCircuit().u1[ProcoRatFullCircuit::O];
    ASSERT_NE(before, 0.0);
    pedal.setSampleRate(192000.0f);
    EXPECT_EQ(pedal.getCircuit().sampleRate, 192000.0);
    EXPECT_EQ(pedal.getOutputFilter().getSampleRate(), 192000.0f);
    EXPECT_EQ(pedal.getOutputFilter().getUpdateInterval(), 4);
    EXPECT_EQ(pedal.getCircuit().u1[ProcoRatFullCircuit::O], before);

    pedal.resetMemory();
    for (int i = 0; i < ProcoRatFullCircuit::numNodes; ++i)
    {
        EXPECT_EQ(pedal.getCircuit().u1[i], 0.0);
        EXPECT_EQ(pedal.getCircuit().u2[i], 0.0);
    }
    EXPECT_EQ(pedal.getCircuit().iCg, 0.0);
    EXPECT_EQ(pedal.getCircuit().iC560, 0.0);
    EXPECT_EQ(pedal.getCircuit().iC47, 0.0);
    EXPECT_EQ(pedal.getCircuit().iCf, 0.0);
}

TEST(ProcoRat, NonFiniteInputRecoversAfterMemoryReset)
{
    const std::vector<double> x = AmplifierTestSignals::pluckedGuitar(44100.0, 0.5, 0.5);
    ProcoRat pedal("Rattus", 44100.0f);
    ProcoRat fresh("Rattus", 44100.0f);
    run(pedal, x);
    run(fresh, x);
    std::vector<double> bad(64, 0.1);
    bad[10] = std::numeric_limits<double>::quiet_NaN();
    bad[20] = -std::numeric_limits<double>::infinity();
    EXPECT_TRUE(AmplifierTestSignals::allFinite(run(pedal, bad)));
    EXPECT_EQ(pedal.getCircuit().statistics.failures, 2u);
    // The failed solves leave no trace: the pedal plays on by itself.
    const std::vector<double> after = run(pedal, x);
    EXPECT_TRUE(AmplifierTestSignals::allFinite(after));
    EXPECT_GT(AmplifierTestSignals::rms(after), 0.5 * AmplifierTestSignals::rms(run(fresh, x)));
    pedal.resetMemory();
    fresh.resetMemory();
    EXPECT_EQ(run(pedal, x), run(fresh, x));
}

TEST(ProcoRat, RendersAfterASettingsHistoryAndAResetAsAFreshPedalAtTheSettings)
{
    // After a reset the pedal renders what a fresh one with the same settings and rate renders,
    // whatever glides its "Volume" made before (a glide ends anywhere within its tolerance).
    struct Knobs
    {
        float distortion, filter, volume;
    };
    struct Case
    {
        float rate;
        std::vector<Knobs> history; // the last entry is the settings compared at
        int samplesBetween;
    };
    const Case cases[] = {
        {44100.0f, {{0.5f, 0.5f, 0.9f}, {0.5f, 0.5f, 0.2f}}, 700},
        {44100.0f, {{0.8f, 0.3f, 0.1f}, {0.2f, 0.9f, 0.75f}, {0.6f, 0.4f, 0.35f}}, 1500},
        {88200.0f, {{0.3f, 0.7f, 0.05f}, {0.7f, 0.2f, 0.6f}}, 2500},
        {48000.0f, {{0.9f, 0.1f, 1.0f}, {0.4f, 0.6f, 0.5f}}, 40000}, // glides that end on their own
    };
    auto setKnobs = [](ProcoRat& pedal, const Knobs& k) {
        pedal.setParameterValue(P::Distortion, k.distortion);
        pedal.setParameterValue(P::Filter, k.filter);
        pedal.setParameterValue(P::Volume, k.volume);
    };
    for (const Case& c : cases)
    {
        const std::vector<double> x = AmplifierTestSignals::pluckedGuitar(static_cast<double>(c.rate), 0.2, 0.5);
        ProcoRat played("Rattus", 44100.0f);
        played.setSampleRate(c.rate);
        for (const Knobs& k : c.history)
        {
            setKnobs(played, k);
            run(played, std::vector<double>(x.begin(), x.begin() + std::min<std::size_t>(x.size(), c.samplesBetween)));
            run(played, std::vector<double>(static_cast<std::size_t>(c.samplesBetween), 0.0));
        }
        played.resetMemory();

        ProcoRat fresh("Rattus", 44100.0f);
        fresh.setSampleRate(c.rate);
        setKnobs(fresh, c.history.back());
        fresh.resetMemory();

        EXPECT_EQ(played.getOutputFilter().getFilter().getParameter(0),
                  fresh.getOutputFilter().getFilter().getParameter(0))
            << c.rate;
        const std::vector<double> a = run(played, x);
        const std::vector<double> b = run(fresh, x);
        double worst = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        ASSERT_GT(AmplifierTestSignals::rms(b), 0.01);
        EXPECT_EQ(worst, 0.0) << c.rate << " Hz, " << c.history.size() << " settings";
    }
}

TEST(ProcoRat, AudioPathAllocatesNothing)
{
    ProcoRat pedal("Rattus", 44100.0f);
    const std::vector<double> x = AmplifierTestSignals::pluckedGuitar(44100.0, 0.1, 1.0);
    pedal.setBlockSize(4096);
    EXPECT_EQ(PedalTest::audioPathAllocations(pedal, x, 4096), 0);
}

} // namespace
