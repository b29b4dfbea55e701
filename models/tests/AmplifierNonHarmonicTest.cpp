// How much of a steady sine's power the amplifier puts away from the sine's harmonics, per
// channel, at the rate the rig runs it (4x of 48 kHz) and above: Blackman-Harris window, ±10 bins
// around each harmonic counted as harmonic, 20 Hz to 24 kHz. Aliasing of the clipped waveform
// makes some, and it falls as the rate rises; a solver that lands on a spurious solution of the
// device laws makes far more, at some levels only, and it does not fall with the rate.
//
// The optimised build measures 1.365 s windows over the full table of tones and levels; the
// unoptimised (sanitizer) build measures shorter windows (a quarter) on the level where the fault
// showed, and the fall with the rate on the Crunch channel only.

#include "models/amplifier/gen1/BrevantiLumoOverdriveAmplifier.h"
#include "models/tests/AmplifierTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Amp = Tavrel::BrevantiLumoOverdrive;
using AmplifierTestSignals::nonHarmonicDb;

#if defined(NDEBUG)
constexpr bool fullLength = true;
#else
constexpr bool fullLength = false;
#endif

constexpr float hostRate = 48000.0f;
constexpr double frequencies[] = {700.0, 1318.5, 1400.0};

/** The amplifier's controls in the factory's default program (Crunch, Extra Boost on). */
constexpr float defaultProgramControls[Amp::numParameters] = {1.0f,   0.0f,   1.0f,   1.0f, 0.652f, 0.596f, 1.0f,
                                                              0.564f, 0.556f, 0.492f, 0.2f, 0.2f,   0.396f, 0.492f,
                                                              0.404f, 1.0f,   1.0f,   0.8f, 1.0f,   0.05f,  0.0f};

/** Window length in samples at a rate: 1.365 s at 48 kHz (or a quarter), scaled with the rate. */
std::size_t windowLength(float rate, bool full)
{
    const std::size_t at48k = full ? 65536 : 16384;
    return at48k * static_cast<std::size_t>(std::lround(rate / hostRate));
}

/** The non-harmonic share of the amplifier's output (dB) for a sine of `dbfs` at `rate`. */
double measure(float channel, float rate, double frequency, double dbfs, bool full = fullLength)
{
    auto amp = std::make_unique<Amp>("Amp", hostRate);
    amp->setSampleRate(rate);
    amp->setBlockSize(512);
    for (int i = 0; i < Amp::numParameters; ++i)
        amp->setParameterValue(i, defaultProgramControls[i]);
    amp->setParameterValue(Amp::Parameters::Channel, channel);

    const std::size_t length = windowLength(rate, full);
    const std::size_t settle = static_cast<std::size_t>(rate * (full ? 0.3 : 0.2));
    std::vector<double> x = AmplifierTestSignals::sine(rate, static_cast<double>(settle + length) / rate, frequency,
                                                       std::pow(10.0, dbfs / 20.0));
    x.resize(settle + length, 0.0);
    for (std::size_t i = 0; i < x.size(); i += 512)
        amp->processMono(x.data() + i, x.data() + i, static_cast<int>(std::min<std::size_t>(512, x.size() - i)));
    return nonHarmonicDb(x, settle, length, rate, frequency);
}

struct Case
{
    double frequency;
    double dbfs;
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    if (fullLength)
    {
        for (double f : frequencies)
            for (double level : {-24.0, -18.0, -12.0, -6.0, 0.0})
                all.push_back({f, level});
    }
    else
    {
        all = {{1400.0, -6.0}};
    }
    return all;
}

} // namespace

TEST(AmplifierNonHarmonic, ArithmeticOfTheMeasureOnKnownSignals)
{
    // A pure harmonic series measures far down; the same with a tone between harmonics at a
    // known share of the power measures that share.
    const double rate = 192000.0;
    const std::size_t length = 1u << 15;
    std::vector<double> clean(length), mixed(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        clean[i] = std::sin(2.0 * M_PI * 700.0 * t) + 0.3 * std::sin(2.0 * M_PI * 2100.0 * t + 1.0);
        mixed[i] = clean[i] + 0.01 * std::sin(2.0 * M_PI * 1050.0 * t);
    }
    EXPECT_LT(nonHarmonicDb(clean, 0, length, rate, 700.0), -85.0); // the window's side lobes
    const double share = 10.0 * std::log10(0.01 * 0.01 / (1.0 + 0.09 + 0.01 * 0.01));
    EXPECT_NEAR(nonHarmonicDb(mixed, 0, length, rate, 700.0), share, 0.2);
}

TEST(AmplifierNonHarmonic, BothChannelsStayMostlyHarmonicAt192kHzOverTonesAndLevels)
{
    for (const float channel : {0.0f, 1.0f})
        for (const Case& c : cases())
        {
            const double db = measure(channel, 192000.0f, c.frequency, c.dbfs);
            RecordProperty(channel < 0.5f ? "crunch" : "lead", std::to_string(db));
            // Before the plate law kept its knee pole out of the solve, the Crunch channel gave
            // -29 to -32 dB at -6 dBFS.
            EXPECT_LT(db, -38.0) << (channel < 0.5f ? "Crunch" : "Lead") << " " << c.frequency << " Hz at " << c.dbfs
                                 << " dBFS";
        }
}

TEST(AmplifierNonHarmonic, CrunchFallsWithTheRateAsLeadDoes)
{
    const std::vector<float> rates =
        fullLength ? std::vector<float>{192000.0f, 384000.0f, 768000.0f} : std::vector<float>{192000.0f, 384000.0f};
    const std::vector<float> channels = fullLength ? std::vector<float>{0.0f, 1.0f} : std::vector<float>{0.0f};
    const std::vector<double> tones = fullLength ? std::vector<double>{700.0, 1400.0} : std::vector<double>{1400.0};
    for (const float channel : channels)
        for (const double f : tones)
        {
            double previous = 0.0;
            for (std::size_t k = 0; k < rates.size(); ++k)
            {
                const double db = measure(channel, rates[k], f, -6.0);
                if (k > 0)
                {
                    EXPECT_LT(db, previous - 9.0)
                        << (channel < 0.5f ? "Crunch" : "Lead") << " " << f << " Hz at " << rates[k] << " Hz";
                }
                previous = db;
            }
        }
}

TEST(AmplifierNonHarmonic, NoPlateEverSettlesBeyondItsKneeWhenTheThirdTriodeSaturates)
{
    // At -6 dBFS the Crunch channel's third triode is driven from cut-off into saturation within
    // a few samples; its plate falls 80 V a sample there. The solution keeps every plate less
    // than the plate law's knee voltage (0.42 V) below its cathode.
    auto amp = std::make_unique<Amp>("Amp", hostRate);
    const float rate = 192000.0f;
    amp->setSampleRate(rate);
    amp->setBlockSize(1);
    for (int i = 0; i < Amp::numParameters; ++i)
        amp->setParameterValue(i, defaultProgramControls[i]);
    const double knee = 0.42;
    double lowest = 1e9;
    for (int n = 0; n < static_cast<int>(rate * 0.05); ++n)
    {
        double x = std::pow(10.0, -6.0 / 20.0) * std::sin(2.0 * M_PI * 700.0 * n / rate);
        amp->processMono(&x, &x, 1);
        const auto& core = amp->getCrunchCore();
        for (int lane = 0; lane < 3; ++lane)
        {
            lowest = std::min(lowest, core.nodeVoltages[0].get(lane) - core.nodeVoltages[1].get(lane));
            lowest = std::min(lowest, core.nodeVoltages[6].get(lane) - core.nodeVoltages[7].get(lane));
        }
    }
    EXPECT_GT(lowest, -knee);
    EXPECT_LT(lowest, 10.0) << "the third triode saturates";
}
