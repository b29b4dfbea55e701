// The TS7 overdrive processor: defaults, silence, the drive law, the "Hot" switch and the glide of
// the tone network, reset and rate changes, containment of non-finite input, large inputs, the
// knobs' effect on the running network, and an audio path that allocates nothing.

#include "models/pedals/TS7.h"
#include "models/tests/pedals/PedalTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

using Tavrel::TS7;
using P = TS7::Parameters;
using Network = Tavrel::TS7ToneLevelCircuit;
using PedalTest::decibels;
using PedalTest::digitalResponse;
using PedalTest::limited;
using PedalTest::toneLevelResponse;

constexpr double pi = 3.141592653589793;
// Product over sum gives two capacitors in series: 0.22 µF with 0.47 µF makes about 0.15 µF. The
// tests compare it with exact equality, so rewriting the expression in another order could change
// its last bit and fail them.
constexpr double hotShunt = 0.22e-6 * 0.47e-6 / (0.22e-6 + 0.47e-6);

// Builds the pedal at 44.1 kHz and then moves it to the wanted rate, so the tests that use it also
// go through setSampleRate. The glide is not settled here: a test that needs a resting network
// calls settleGlide itself.
std::unique_ptr<TS7> makePedal(float rate)
{
    auto pedal = std::make_unique<TS7>("TS7", 44100.0f);
    pedal->setSampleRate(rate);
    pedal->setBlockSize(512);
    return pedal;
}

// Feeds x in blocks of at most 512 samples, the size makePedal sets: 1200 samples go in as 512,
// 512 and 176. An empty x makes no call. y is resized first and must be a different vector from x.
void run(TS7& pedal, const std::vector<double>& x, std::vector<double>& y)
{
    y.resize(x.size());
    for (std::size_t done = 0; done < x.size(); done += 512)
    {
        const int n = static_cast<int>(std::min<std::size_t>(512, x.size() - done));
        pedal.processMono(const_cast<double*>(x.data()) + done, y.data() + done, n);
    }
}

// The output is thrown away; what counts is that the pedal has taken up waiting knob values and
// moved its glide. A count of 1 gives a block of a single sample, which lets a test look at the
// state between samples.
void runSilence(TS7& pedal, int count)
{
    std::vector<double> x(count, 0.0), y;
    run(pedal, x, y);
}

// Processes silence until the tone network's glide is over: at least one block, so that knob
// changes made since the last block have reached the network.
void settleGlide(TS7& pedal)
{
    runSilence(pedal, 512);
    // The bound of 1000 blocks, counting the one above, keeps a glide that never ends from hanging
    // the test run.
    for (int k = 1; k < 1000 && pedal.getToneLevel().isActive(); ++k)
        runSilence(pedal, 512);
    // A failed ASSERT returns from this helper only. The calling test is marked as failed but
    // carries on.
    ASSERT_FALSE(pedal.getToneLevel().isActive());
}

// The phase comes from n rather than from a running sum, so no rounding builds up. Each call
// starts at phase zero.
std::vector<double> sine(double amplitude, double frequency, double rate, int count)
{
    std::vector<double> x(count);
    for (int n = 0; n < count; ++n)
        x[n] = amplitude * std::sin(2.0 * pi * frequency * n / rate);
    return x;
}

// Largest magnitude from index `from` on, which lets callers skip the settling part; an empty
// range gives 0. A NaN sample leaves m as it was, because the comparison inside std::max is false,
// so finiteness takes a check of its own.
double peak(const std::vector<double>& y, std::size_t from = 0)
{
    double m = 0.0;
    for (std::size_t i = from; i < y.size(); ++i)
        m = std::max(m, std::fabs(y[i]));
    return m;
}

TEST(TS7, ConstructionRegistersTheControlsAndAppliesTheirDefaults)
{
    // Built directly rather than with makePedal, so that what is checked is the work of the
    // constructor alone.
    TS7 pedal("Scream", 44100.0f);
    // The row order is the parameter index order, since the loop below uses i for both.
    const struct
    {
        const char* name;
        float defaultValue;
    } table[] = {{"Status", 1.0f}, {"Drive", 0.0f}, {"Tone", 0.5f}, {"Level", 0.5f}, {"Hot", 0.0f}};
    // ASSERT rather than EXPECT: with another count the loop would ask for parameters that do not
    // exist or leave some unchecked.
    ASSERT_EQ(pedal.getNumParameters(), 5);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(table[i].name);
        EXPECT_STREQ(pedal.getParameterName(i).getCharPointer(), table[i].name);
        EXPECT_EQ(pedal.getParameterDefaultValue(i), table[i].defaultValue);
        EXPECT_EQ(pedal.getParameterValue(i), table[i].defaultValue);
        EXPECT_EQ(pedal.getParameterRange(i),
                  Tavrel::Range<float>(0.0f, 1.0f, Tavrel::ScaleType::Linear, 0.0f, 0.0f, true, true));
    }
    EXPECT_EQ(pedal.getProcessingMode(), Tavrel::AudioProcessor::ProcessingMode::Normal);
    // The clipper already holds its Drive 0 and "Hot" off values here, while the network below
    // still has to glide to its own.
    EXPECT_EQ(pedal.getClipper().getGainResistor(), 51000.0);
    EXPECT_EQ(pedal.getClipper().getHPFCap(), 47e-9);
    EXPECT_EQ(pedal.getClipper().getHPFRes(), 4700.0);
    EXPECT_EQ(pedal.getClipper().getFeedbackCap(), 51e-12);

    // The network starts at 0.5 everywhere and glides its "Hot" value towards 0 from the first sample.
    const auto& glide = pedal.getToneLevel();
    EXPECT_TRUE(glide.isActive());
    EXPECT_EQ(glide.getTarget(Network::Parameters::Tone), 0.5f);
    EXPECT_EQ(glide.getTarget(Network::Parameters::Level), 0.5f);
    EXPECT_EQ(glide.getTarget(Network::Parameters::Hot), 0.0f);
    EXPECT_EQ(glide.getFilter().getParameter(Network::Parameters::Hot), 0.5f);
    // A "Hot" value of exactly 0.5 counts as on, so the network starts with the series value. A
    // single glide step below 0.5 is enough to bring the shunt to 0.22 µF.
    EXPECT_EQ(glide.getFilter().getShuntCapacitance(), hotShunt);
    runSilence(pedal, 1);
    EXPECT_LT(glide.getFilter().getParameter(Network::Parameters::Hot), 0.5f);
    EXPECT_EQ(glide.getFilter().getShuntCapacitance(), 0.22e-6);
}

TEST(TS7, SilenceStaysBelowAMicrovoltAtEveryRateAndAfterAReset)
{
    for (float rate : {44100.0f, 88200.0f, 176400.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        auto pedal = makePedal(rate);
        // Full drive gives the largest gain resistor, 551 kΩ, so this is the setting at which
        // leftovers in the stages are amplified most.
        pedal->setParameterValue(P::Drive, 1.0f);
        pedal->setParameterValue(P::Hot, 1.0f);
        std::vector<double> x(static_cast<std::size_t>(rate), 0.0), y;
        run(*pedal, x, y);
        EXPECT_LT(peak(y), 1e-6);

        // Loud playing, then a reset: the stages are back at rest, and silence is silent again.
        run(*pedal, sine(2.0, 220.0, rate, static_cast<int>(rate / 4)), y);
        // Shows that the loud signal really got through; otherwise the reset would have nothing to
        // clear and the last check would prove little.
        EXPECT_GT(peak(y), 0.1);
        pedal->resetMemory();
        run(*pedal, x, y);
        EXPECT_LT(peak(y), 1e-6);
    }
}

TEST(TS7, DriveSetsTheGainResistorThroughTheTenPercentTaper)
{
    auto pedal = makePedal(176400.0f);
    // The rows follow 51000 + 500000 t ohms, where t rises to 0.1 over the first half of the knob
    // and from 0.1 to 1 over the second. Drive 0.25 gives t = 0.05 and 76000; drive 0.75 gives t =
    // 0.1 + 0.9 / 2 = 0.55 and 326000.
    const struct
    {
        float drive;
        double ohms;
    } table[] = {{0.0f, 51000.0},   {0.1f, 61000.0},  {0.25f, 76000.0}, {0.5f, 101000.0},
                 {0.75f, 326000.0}, {0.9f, 461000.0}, {1.0f, 551000.0}};
    for (const auto& row : table)
    {
        pedal->setParameterValue(P::Drive, row.drive);
        // The knob value reaches the clipper with the next processed block, and one sample is
        // enough of a block.
        runSilence(*pedal, 1);
        EXPECT_NEAR(pedal->getClipper().getGainResistor(), row.ohms, row.ohms * 1e-6) << row.drive;
    }
}

TEST(TS7, DriveRaisesTheGainOfSmallSignals)
{
    // Small signals stay clear of the diodes: the pedal's gain at 1 kHz grows with the gain resistor.
    const float rate = 176400.0f;
    // Starting from zero, the first drive setting only has to give some gain; each later one must
    // beat the setting before it by half.
    double previous = 0.0;
    for (float drive : {0.0f, 0.5f, 1.0f})
    {
        auto pedal = makePedal(rate);
        pedal->setParameterValue(P::Drive, drive);
        settleGlide(*pedal);
        std::vector<double> y;
        run(*pedal, sine(1e-3, 1000.0, rate, static_cast<int>(rate / 2)), y);
        // Measured over the second quarter of a second, once the start of the tone has died away,
        // and divided by the input amplitude.
        const double gain = peak(y, y.size() / 2) / 1e-3;
        EXPECT_GT(gain, previous * 1.5) << drive;
        previous = gain;
    }
}

// Number of glide steps taken while the sample counter went from `before` to `after`.
long stepsBetween(std::uint64_t before, std::uint64_t after, int interval)
{
    // Steps fall on counter values that are multiples of the interval, and this counts those below
    // c, zero included. With interval 4, going from 6 to 13 gives 4 - 2 = 2 steps, at 8 and 12.
    auto multiplesBelow = [interval](std::uint64_t c) { return static_cast<long>((c + interval - 1) / interval); };
    return multiplesBelow(after) - multiplesBelow(before);
}

TEST(TS7, HotSwitchesTheClipperAtTheNextBlockAndTheNetworkAfter69GlideSteps)
{
    for (float rate : {44100.0f, 176400.0f})
    {
        SCOPED_TRACE(rate);
        auto pedal = makePedal(rate);
        // The glide has to be at rest with "Hot" at 0, or the count of steps would begin part of
        // the way along.
        settleGlide(*pedal);
        const auto& glide = pedal->getToneLevel();
        // Above 100 kHz a step is taken every fourth sample, so 69 steps last about 1.6 ms at both
        // rates: 69 samples at 44.1 kHz, about 276 at 176.4 kHz.
        EXPECT_EQ(glide.getUpdateInterval(), rate > 100000.0f ? 4 : 1);

        const struct
        {
            float hot;
            double clipperCap, clipperRes, shunt;
        } switches[] = {{1.0f, 470e-9, 1000.0, hotShunt}, {0.0f, 47e-9, 4700.0, 0.22e-6}};
        // On comes first because the pedal starts off. Each row must differ from the state left by
        // the row before, or the checks made ahead of the switch would fail.
        for (const auto& s : switches)
        {
            SCOPED_TRACE(s.hot);
            const double capBefore = pedal->getClipper().getHPFCap();
            pedal->setParameterValue(P::Hot, s.hot);
            EXPECT_EQ(pedal->getClipper().getHPFCap(), capBefore) << "the switch waits for the next block";
            EXPECT_NE(glide.getFilter().getShuntCapacitance(), s.shunt);

            // Read before the first block, so that a step taken in that block is counted too.
            const std::uint64_t start = glide.getSampleCounter();
            runSilence(*pedal, 1);
            EXPECT_EQ(pedal->getClipper().getHPFCap(), s.clipperCap);
            EXPECT_EQ(pedal->getClipper().getHPFRes(), s.clipperRes);
            int samples = 1;
            // One sample at a time, so the loop stops right after the step that crosses the
            // threshold. The limit of 10000 ends it if the shunt never changes.
            while (glide.getFilter().getShuntCapacitance() != s.shunt && samples < 10000)
            {
                runSilence(*pedal, 1);
                ++samples;
            }
            EXPECT_EQ(stepsBetween(start, glide.getSampleCounter(), glide.getUpdateInterval()), 69);
            // Lets "Hot" reach its end value. From a point just past the threshold, the way back
            // would take fewer than 69 steps.
            settleGlide(*pedal);
        }
    }
}

TEST(TS7, ResetRestoresTheRestStatesAndKeepsTheGlide)
{
    auto pedal = makePedal(176400.0f);
    settleGlide(*pedal);
    pedal->setParameterValue(P::Drive, 0.8f);
    std::vector<double> y;
    run(*pedal, sine(1.0, 330.0, 176400.0, 20000), y);
    pedal->setParameterValue(P::Tone, 1.0f);
    // 100 samples are 25 glide steps at this rate: enough to set Tone moving, too few to finish,
    // so the reset lands in the middle of a glide.
    runSilence(*pedal, 100);
    const float toneBefore = pedal->getToneLevel().getFilter().getParameter(Network::Parameters::Tone);

    pedal->resetMemory();

    const auto& in = pedal->getInputBuffer().getState();
    const auto inRest = pedal->getInputBuffer().getRestState();
    EXPECT_EQ(in.emitterVoltage, inRest.emitterVoltage);
    EXPECT_EQ(in.outputVoltage, 4.5);
    EXPECT_EQ(in.c1Voltage, -4.5);
    EXPECT_EQ(in.c2Current, 0.0);
    // The blocker's remembered input equals the input buffer's rest output of 4.5, so the first
    // silent sample after a reset brings it no step.
    EXPECT_EQ(pedal->getDCBlocker().getLastInput(), 4.5);
    EXPECT_EQ(pedal->getDCBlocker().getLastOutput(), 0.0);
    EXPECT_EQ(pedal->getClipper().getState().yPrevious, 0.0);
    EXPECT_EQ(pedal->getClipper().getState().highPassCurrent, 0.0);
    for (double m : pedal->getToneLevel().getFilter().getStructure().memory)
        EXPECT_EQ(m, 0.0);
    const auto& out = pedal->getOutputBuffer().getState();
    EXPECT_EQ(out.outputVoltage, 0.0);
    EXPECT_EQ(out.capacitorCurrent, 0.0);
    // With the output at 0, the coupling capacitor carries the whole emitter voltage.
    EXPECT_EQ(out.capacitorVoltage, out.emitterVoltage);

    // The glide goes on towards the target set before the reset.
    EXPECT_TRUE(pedal->getToneLevel().isActive());
    EXPECT_EQ(pedal->getToneLevel().getTarget(Network::Parameters::Tone), 1.0f);
    runSilence(*pedal, 400);
    EXPECT_GT(pedal->getToneLevel().getFilter().getParameter(Network::Parameters::Tone), toneBefore);
}

TEST(TS7, RateChangeKeepsTheStateAndTheSmallSignalResponse)
{
    // The same 1 kHz tone through the pedal at four rates: the level is the same within the
    // bilinear transform's warping, and a rate change in mid-stream does not click.
    double reference = 0.0;
    for (float rate : {44100.0f, 88200.0f, 176400.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        auto pedal = makePedal(rate);
        pedal->setParameterValue(P::Drive, 0.5f);
        settleGlide(*pedal);
        std::vector<double> y;
        run(*pedal, sine(1e-3, 1000.0, rate, static_cast<int>(rate / 2)), y);
        const double level = peak(y, y.size() / 2);
        // The first rate sets the reference and so compares with itself; the other three are held
        // against 44.1 kHz.
        if (reference == 0.0)
            reference = level;
        EXPECT_NEAR(20.0 * std::log10(level / reference), 0.0, 0.3);
    }

    auto pedal = makePedal(44100.0f);
    settleGlide(*pedal);
    std::vector<double> y;
    run(*pedal, sine(1e-3, 1000.0, 44100.0, 22050), y);
    const double before = pedal->getOutputBuffer().getState().outputVoltage;
    const double emitter = pedal->getInputBuffer().getState().emitterVoltage;
    // Nothing is processed between the two readings, so the voltages must match exactly, while
    // each stage must already report the new rate.
    pedal->setSampleRate(176400.0f);
    EXPECT_EQ(pedal->getOutputBuffer().getState().outputVoltage, before);
    EXPECT_EQ(pedal->getInputBuffer().getState().emitterVoltage, emitter);
    EXPECT_EQ(pedal->getToneLevel().getUpdateInterval(), 4);
    EXPECT_EQ(pedal->getToneLevel().getFilter().getSampleRate(), 176400.0f);
    EXPECT_EQ(pedal->getClipper().getSampleRate(), 176400.0);
    EXPECT_EQ(pedal->getDCBlocker().getSampleRate(), 176400.0);
}

TEST(TS7, NonFiniteInputIsContainedAtTheInputBuffer)
{
    const float rate = 176400.0f;
    auto pedal = makePedal(rate);
    pedal->setParameterValue(P::Drive, 1.0f);
    auto reference = makePedal(rate);
    reference->setParameterValue(P::Drive, 1.0f);

    std::vector<double> x = sine(1.0, 200.0, rate, static_cast<int>(rate / 2));
    const std::vector<double> clean = x;
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::signaling_NaN()};
    // The bad samples sit at 10000, 13000, 16000 and 19000, far enough apart to be followed one by
    // one.
    for (int k = 0; k < 4; ++k)
        x[10000 + k * 3000] = bad[k];

    std::vector<double> y, yClean;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double out = 0.0;
        // Blocks of one sample make the input buffer's state visible straight after each bad
        // value.
        pedal->processMono(&x[i], &out, 1);
        ASSERT_TRUE(std::isfinite(out)) << i;
        ASSERT_LT(std::fabs(out), 5.0) << i;
        if (!std::isfinite(x[i]))
        {
            // The input buffer went back to its rest point for that sample.
            const auto& s = pedal->getInputBuffer().getState();
            EXPECT_EQ(s.input, 0.0);
            EXPECT_EQ(s.outputVoltage, 4.5);
            EXPECT_EQ(s.c1Voltage, -4.5);
        }
        y.push_back(out);
    }
    run(*reference, clean, yClean);

    // Well after the last bad sample the pedal plays as if nothing had happened.
    double worst = 0.0;
    // The window starts at sample 68200 of 88200, about 0.28 s after the last bad sample.
    for (std::size_t i = x.size() - 20000; i < x.size(); ++i)
        worst = std::max(worst, std::fabs(y[i] - yClean[i]));
    EXPECT_LT(worst, 0.01 * peak(yClean));
}

TEST(TS7, ANonFiniteSampleInSilenceLeavesNoClick)
{
    // The input buffer gives its rest output for the bad sample, so the stages after it see no
    // step: the pedal's output stays what silence gives, whatever the drive, the switch and the rate.
    struct Case
    {
        float rate;
        float drive;
        float hot;
    };
    const Case cases[] = {{44100.0f, 0.0f, 0.0f},
                          {48000.0f, 0.5f, 0.0f},
                          {96000.0f, 1.0f, 0.0f},
                          {176400.0f, 1.0f, 1.0f},
                          {192000.0f, 0.3f, 1.0f}};
    // 1e300 is finite, yet it must be contained in the same way as NaN and infinity.
    for (const Case& c : cases)
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
        {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, drive " << c.drive << ", hot " << c.hot << ", " << bad);
            auto pedal = makePedal(c.rate);
            auto reference = makePedal(c.rate);
            // Both pedals get the same knobs and the same settling, so any difference in output
            // comes from the one bad sample.
            for (TS7* p : {pedal.get(), reference.get()})
            {
                p->setParameterValue(P::Drive, c.drive);
                p->setParameterValue(P::Hot, c.hot);
                settleGlide(*p);
            }
            std::vector<double> x(static_cast<std::size_t>(c.rate / 10), 0.0), y, yClean;
            const std::vector<double> clean = x;
            // The shortest run, at 44.1 kHz, has 4410 samples, so index 1000 exists at each rate
            // and falls inside the second block.
            x[1000] = bad;
            run(*pedal, x, y);
            run(*reference, clean, yClean);
            double worst = 0.0;
            for (std::size_t i = 0; i < y.size(); ++i)
            {
                // Checked before the maximum is taken, because std::max would pass over a NaN
                // difference.
                ASSERT_TRUE(std::isfinite(y[i])) << i;
                worst = std::max(worst, std::fabs(y[i] - yClean[i]));
            }
            EXPECT_LT(worst, 1e-6); // a microvolt: no click
        }
}

TEST(TS7, InputsWithinTwentyVoltsNeverGiveNaN)
{
    for (float rate : {44100.0f, 176400.0f})
        for (float drive : {0.0f, 1.0f})
            for (float hot : {0.0f, 1.0f})
            {
                SCOPED_TRACE(testing::Message() << rate << " drive " << drive << " hot " << hot);
                auto pedal = makePedal(rate);
                pedal->setParameterValue(P::Drive, drive);
                pedal->setParameterValue(P::Hot, hot);
                pedal->setParameterValue(P::Level, 1.0f);
                pedal->setParameterValue(P::Tone, 1.0f);
                std::vector<double> x, y;
                // The amplitudes are joined into one stream, so each louder part meets the state
                // left by the part before it rather than a pedal at rest.
                for (double amplitude : {0.1, 1.0, 5.0, 20.0})
                {
                    const std::vector<double> s = sine(amplitude, 110.0, rate, static_cast<int>(rate / 10));
                    x.insert(x.end(), s.begin(), s.end());
                    // Full-scale steps and a square wave.
                    x.insert(x.end(), static_cast<std::size_t>(rate / 50), amplitude);
                    x.insert(x.end(), static_cast<std::size_t>(rate / 50), -amplitude);
                    // The sign flips every 200 samples, a period of 400: about 110 Hz at 44.1 kHz
                    // and 441 Hz at 176.4 kHz.
                    for (int n = 0; n < static_cast<int>(rate / 10); ++n)
                        x.push_back((n / 200) % 2 == 0 ? amplitude : -amplitude);
                }
                run(*pedal, x, y);
                for (std::size_t i = 0; i < y.size(); ++i)
                    ASSERT_TRUE(std::isfinite(y[i])) << i;
            }
}

TEST(TS7, KnobsGlideTheRunningNetworkOntoTheAnalogResponse)
{
    const float rate = 176400.0f;
    auto pedal = makePedal(rate);
    // A reference to the running network, so the responses read below follow the knobs as they
    // move. One pedal goes through all 18 settings, each reached by gliding from the one before.
    const Network& network = pedal->getToneLevel().getFilter();
    for (float hot : {0.0f, 1.0f})
        for (float tone : {0.0f, 0.5f, 1.0f})
            for (float level : {0.0f, 0.5f, 1.0f})
            {
                SCOPED_TRACE(testing::Message() << "tone " << tone << " level " << level << " hot " << hot);
                pedal->setParameterValue(P::Tone, tone);
                pedal->setParameterValue(P::Level, level);
                pedal->setParameterValue(P::Hot, hot);
                settleGlide(*pedal);
                double worst = 0.0;
                for (int k = 0; k <= 40; ++k)
                {
                    // 41 points evenly spaced on a logarithmic scale from 20 Hz to 5 kHz; the
                    // middle one, k = 20, is about 316 Hz.
                    const double f = 20.0 * std::pow(250.0, k / 40.0);
                    const double analog = decibels(toneLevelResponse(f, limited(tone), limited(level), hot >= 0.5f));
                    worst = std::max(worst, std::fabs(decibels(digitalResponse(network, f, rate)) - analog));
                }
                EXPECT_LT(worst, 0.1);
            }
}

TEST(TS7, BypassPassesTheInputUnchanged)
{
    auto pedal = makePedal(176400.0f);
    // 0.49 and 0.5 pin the threshold from both sides. Unlike the "Hot" switch, the mode changes at
    // once, without waiting for a block.
    pedal->setParameterValue(P::Status, 0.49f);
    EXPECT_EQ(pedal->getProcessingMode(), Tavrel::AudioProcessor::ProcessingMode::Bypass);
    const std::vector<double> x = sine(0.5, 440.0, 176400.0, 2048);
    std::vector<double> y;
    run(*pedal, x, y);
    // Exact equality: bypass may not scale or round a single sample.
    EXPECT_EQ(y, x);
    pedal->setParameterValue(P::Status, 0.5f);
    EXPECT_EQ(pedal->getProcessingMode(), Tavrel::AudioProcessor::ProcessingMode::Normal);
}

TEST(TS7, TheAudioPathAllocatesNothing)
{
    auto pedal = makePedal(176400.0f);
    // The input is built before the measurement, since filling a vector allocates memory itself.
    const std::vector<double> x = sine(1.0, 200.0, 176400.0, 4096);
    EXPECT_EQ(PedalTest::audioPathAllocations(*pedal, x, 4096), 0);
}

} // namespace
