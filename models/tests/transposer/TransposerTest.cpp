// The transposer: semitone quantisation, routine choice, the "Algorithm" metadata, the latency it
// reports against the delay the signal really gets, any host block size, and shifted pitch.

#include "models/transposer/Transposer.h"
#include "models/tests/transposer/TransposerTestSupport.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Tavrel::Transposer;
using Tavrel::Variant;
using P = Transposer::Parameters;
using R = Transposer::Routine;
using V = Transposer::Metadata::Value;

std::unique_ptr<Transposer> make(float rate, char const* algorithm, int blockSize = 512)
{
    auto t = std::make_unique<Transposer>("Transposer", 44100.0f);
    t->setSampleRate(rate);
    t->setBlockSize(blockSize);
    EXPECT_TRUE(t->setMetadataValue(Transposer::Metadata::Algorithm, Variant(Tavrel::String(algorithm))).wasOk());
    return t;
}

std::vector<double> run(Transposer& t, std::vector<double> const& x, std::vector<int> const& sizes)
{
    std::vector<double> y(x.size());
    std::vector<double> block;
    std::size_t done = 0;
    for (std::size_t b = 0; done < x.size(); ++b)
    {
        int const n =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(sizes[b % sizes.size()]), x.size() - done));
        block.assign(x.begin() + static_cast<long>(done), x.begin() + static_cast<long>(done) + n);
        t.processMono(block.data(), block.data(), n);
        std::copy(block.begin(), block.end(), y.begin() + static_cast<long>(done));
        done += static_cast<std::size_t>(n);
    }
    return y;
}

char const* const algorithms[] = {V::AlgorithmPhaseLockedVocoderLL, V::AlgorithmPhaseLockedVocoderML,
                                  V::AlgorithmPhaseLockedVocoderHL, V::AlgorithmCorvelPitchShifterMQ};
} // namespace

TEST(Transposer, ShiftSnapsToSemitoneStepsOfOneTwentyFifthEach)
{
    struct Case
    {
        float v;
        int steps;
    };
    for (Case c : {Case{0.0f, -12}, Case{0.039f, -12}, Case{0.04f, -11}, Case{0.47f, -1}, Case{0.48f, 0}, Case{0.5f, 0},
                   Case{0.5199f, 0}, Case{0.52f, 1}, Case{0.53f, 1}, Case{0.96f, 12}, Case{1.0f, 12}})
        EXPECT_EQ(Transposer::quantiseShift(c.v), c.steps) << c.v;
}

TEST(Transposer, RoutineAndRatioFollowShiftModeStatusAndAlgorithm)
{
    Transposer t("Transposer", 44100.0f);
    EXPECT_EQ(t.getRoutine(), R::NoShift);
    EXPECT_EQ(t.getVocoderLL().pitchRatio, 1.0);
    EXPECT_EQ(t.getLatency(), static_cast<float>(t.getFilterBankLatency())) << "on, with the filter bank's delay";
    EXPECT_EQ(t.getMetadataValue(Transposer::Metadata::Algorithm),
              Variant(Tavrel::String(V::AlgorithmCorvelPitchShifterMQ)));

    struct Case
    {
        float shift, semitoneMode, status;
        R routine;
        double ratio;
    };
    float const continuous = 0.0f;
    for (Case c :
         {Case{0.53f, 1.0f, 1.0f, R::FilterBank, std::pow(2.0, 1.0 / 12.0)}, Case{1.0f, 1.0f, 1.0f, R::FilterBank, 2.0},
          Case{0.0f, 1.0f, 1.0f, R::FilterBank, 0.5}, Case{0.51f, 1.0f, 1.0f, R::NoShift, 1.0},
          Case{0.75f, continuous, 1.0f, R::FilterBank, std::sqrt(2.0)}, Case{0.5f, continuous, 1.0f, R::NoShift, 1.0},
          Case{0.5001f, continuous, 1.0f, R::FilterBank, std::pow(2.0, 0.0024 / 12.0)},
          Case{1.0f, 1.0f, 0.0f, R::NoShift, 2.0}})
    {
        t.setParameterValue(P::Status, c.status);
        t.setParameterValue(P::SemitoneMode, c.semitoneMode);
        t.setParameterValue(P::Shift, c.shift);
        EXPECT_EQ(t.getRoutine(), c.routine) << c.shift << " " << c.semitoneMode << " " << c.status;
        EXPECT_NEAR(t.getVocoderHL().pitchRatio, c.ratio, 2e-6) << c.shift;
        EXPECT_EQ(t.getFilterBankShifter().ratio, static_cast<float>(t.getVocoderHL().pitchRatio));
        // Every band shift is the ratio's move of its centre.
        float const centre = t.getFilterBankShifter().getFilterBank1().getCentreFrequency(17);
        EXPECT_FLOAT_EQ(t.getFilterBankShifter().getShifter(4).shift[1],
                        static_cast<float>(t.getVocoderHL().pitchRatio) * centre - centre);
    }

    t.setParameterValue(P::Status, 1.0f);
    t.setParameterValue(P::SemitoneMode, 1.0f);
    t.setParameterValue(P::Shift, 1.0f);
    EXPECT_EQ(t.getLatency(), static_cast<float>(t.getFilterBankLatency()));
    EXPECT_TRUE(
        t.setMetadataValue(Transposer::Metadata::Algorithm, Variant(Tavrel::String(V::AlgorithmPhaseLockedVocoderML)))
            .wasOk());
    EXPECT_EQ(t.getRoutine(), R::VocoderML);
    EXPECT_EQ(t.getLatency(), 2048.0f);

    // A string that names no algorithm is accepted, changes nothing, and the latency stays that of
    // the algorithm still in use.
    EXPECT_TRUE(t.setMetadataValue(Transposer::Metadata::Algorithm, Variant(Tavrel::String("Unknown"))).wasOk());
    EXPECT_EQ(t.getRoutine(), R::VocoderML);
    EXPECT_EQ(t.getLatency(), 2048.0f);

    // Anything but a string, or another key, is refused with "KO".
    auto const number = t.setMetadataValue(Transposer::Metadata::Algorithm, Variant(3));
    EXPECT_FALSE(number.wasOk());
    EXPECT_TRUE(number.message.equals("KO"));
    EXPECT_EQ(t.getRoutine(), R::VocoderML);
}

TEST(Transposer, ReportedLatencyIsTheWindowAtEveryRateWhateverTheShiftAndZeroWhenOff)
{
    struct Case
    {
        float rate;
        int ll, ml, hl;
    };
    for (Case c : {Case{44100.0f, 1024, 2048, 4096}, Case{48000.0f, 1024, 2048, 4096}, Case{88200.0f, 2048, 4096, 8192},
                   Case{96000.0f, 2048, 4096, 8192}, Case{192000.0f, 4096, 8192, 16384}})
    {
        int const expected[3] = {c.ll, c.ml, c.hl};
        for (int a = 0; a < 4; ++a)
        {
            auto t = make(c.rate, algorithms[a]);
            float const unshifted = t->getLatency();
            t->setParameterValue(P::Shift, 0.9f);
            if (a < 3)
                EXPECT_EQ(t->getLatency(), static_cast<float>(expected[a])) << c.rate << " " << algorithms[a];
            else // the filter bank's narrow bands delay by about 27 ms at every rate
                EXPECT_NEAR(t->getLatency() / c.rate, 0.0272, 0.0008) << c.rate;
            EXPECT_EQ(unshifted, t->getLatency()) << "a shift of 0 keeps the delay " << c.rate << " " << algorithms[a];
            t->setParameterValue(P::SemitoneMode, 0.0f);
            t->setParameterValue(P::Shift, 0.5f);
            EXPECT_EQ(unshifted, t->getLatency()) << "the exact centre keeps it too";
            t->setParameterValue(P::Status, 0.0f);
            EXPECT_EQ(t->getLatency(), 0.0f) << "off";
        }
    }
}

TEST(Transposer, TheSignalIsDelayedByExactlyTheReportedLatency)
{
    // Broadband noise through every algorithm, with the smallest shift there is (so that the vocoders
    // run but the content is not noticeably time-scaled), at two rates and with odd block sizes;
    // and the unshifted path.
    for (float rate : {44100.0f, 96000.0f})
        for (int a = 0; a < 4; ++a)
            for (float shift : {0.5f, std::nextafter(0.5f, 1.0f)})
            {
                auto t = make(rate, algorithms[a], 1000);
                t->setParameterValue(P::SemitoneMode, 0.0f);
                t->setParameterValue(P::Shift, shift);
                int const latency = static_cast<int>(t->getLatency());
                auto const x = TransposerTestSupport::noise(latency + 24000);
                auto const y = run(*t, x, {441, 1000, 480, 7});
                int const lag = TransposerTestSupport::bestLag(x, y, latency + 600, 20000);
                // The filter bank is dispersive: its broadband delay lies within 2 % of where its
                // impulse response peaks.
                if (a == 3)
                    EXPECT_NEAR(lag, latency, 0.02 * latency + 1) << rate << " shift " << shift;
                else
                    EXPECT_EQ(lag, latency) << rate << " " << algorithms[a] << " shift " << shift;
            }
}

TEST(Transposer, AnyBlockSizeGivesAContinuousOutput)
{
    // A steady sine shifted a fifth up: after the latency (and the filters' settling) no stretch
    // of the output falls silent, whatever the block sizes.
    std::vector<std::vector<int>> const schedules = {{441}, {480}, {1000}, {64}, {3, 512, 441, 1, 2048, 100}};
    for (int a = 0; a < 4; ++a)
        for (auto const& sizes : schedules)
        {
            auto t = make(48000.0f, algorithms[a], 1000);
            t->setParameterValue(P::Shift, 0.5f + 7.0f / 25.0f);
            auto const x = TransposerTestSupport::sine(220.0, 48000.0, 30000, 0.3);
            auto const y = run(*t, x, sizes);
            int const start = static_cast<int>(t->getLatency()) + 4800;
            int quiet = 0, longestQuiet = 0;
            for (std::size_t i = static_cast<std::size_t>(start); i < y.size(); ++i)
            {
                quiet = std::fabs(y[i]) < 1e-4 ? quiet + 1 : 0;
                longestQuiet = std::max(longestQuiet, quiet);
            }
            EXPECT_LT(longestQuiet, 40) << algorithms[a] << " first block " << sizes[0];
        }
}

TEST(Transposer, ShiftedSinesLandOnTheirNewPitch)
{
    struct Case
    {
        double input;
        int steps;
        double toleranceCents;
    };
    // An octave up within 1 %, a fifth up within 5 cents.
    for (Case c : {Case{440.0, 12, 17.2}, Case{220.0, 7, 5.0}})
        for (int a = 0; a < 4; ++a)
        {
            auto t = make(44100.0f, algorithms[a]);
            t->setParameterValue(P::Shift, (c.steps + 12) / 25.0f + 0.02f);
            auto const x = TransposerTestSupport::sine(c.input, 44100.0, 110000, 0.3);
            auto const y = run(*t, x, {512});
            double const f = TransposerTestSupport::strongestFrequency(y, 30000, 44100.0);
            EXPECT_NEAR(TransposerTestSupport::cents(f, c.input * std::pow(2.0, c.steps / 12.0)), 0.0, c.toleranceCents)
                << algorithms[a] << " " << c.input << " +" << c.steps;
        }
}

TEST(Transposer, ProcessingAllocatesNothing)
{
    for (int a = 0; a < 4; ++a)
    {
        auto t = make(48000.0f, algorithms[a], 512);
        t->setParameterValue(P::Shift, 0.9f);
        auto x = TransposerTestSupport::sine(330.0, 48000.0, 512, 0.3);
        long allocations = 0;
        {
            TestAllocations::Scope scope;
            for (int n : {512, 441, 7, 512, 300, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512})
                t->processMono(x.data(), x.data(), n);
            t->resetMemory();
            t->processMono(x.data(), x.data(), 512);
            allocations = scope.allocations();
        }
        EXPECT_EQ(allocations, 0) << algorithms[a];
    }
}

TEST(Transposer, WhenNothingIsShiftedTheInputPassesUnchanged)
{
    auto const x = TransposerTestSupport::noise(5000);
    for (int a = 0; a < 4; ++a)
    {
        auto off = make(44100.0f, algorithms[a], 512);
        off->setParameterValue(P::Shift, 1.0f);
        off->setParameterValue(P::Status, 0.0f);
        EXPECT_EQ(run(*off, x, {512}), x) << algorithms[a];
        // On with a shift of 0: the same samples, as late as a shift would make them.
        auto centred = make(44100.0f, algorithms[a], 512);
        std::size_t const delay = static_cast<std::size_t>(centred->getLatency());
        ASSERT_GT(delay, 0u);
        auto const y = run(*centred, x, {441});
        for (std::size_t i = 0; i < delay; ++i)
            ASSERT_EQ(y[i], 0.0) << algorithms[a] << " " << i;
        for (std::size_t i = delay; i < x.size(); ++i)
            ASSERT_EQ(y[i], x[i - delay]) << algorithms[a] << " " << i;
    }
}

TEST(Transposer, ShiftCrossingZeroKeepsTheDelayAndCrossfades)
{
    // A sine shifted, unshifted and shifted again while it plays: the reported latency never moves,
    // the unshifted stretches are the input exactly that late, and no change clicks (no sample
    // around a change steps further than the signals on either side of it do).
    for (int a = 0; a < 4; ++a)
    {
        auto t = make(48000.0f, algorithms[a], 256);
        float const latency = t->getLatency();
        auto const x = TransposerTestSupport::sine(196.0, 48000.0, 96000, 0.3);
        std::vector<double> y(x.size());
        std::vector<double> block(256);
        for (std::size_t done = 0; done < x.size(); done += 256)
        {
            std::size_t const second = done / 12000;
            t->setParameterValue(P::Shift, second % 2 == 1 ? 0.5f + 4.0f / 25.0f : 0.5f);
            ASSERT_EQ(t->getLatency(), latency) << algorithms[a] << " at " << done;
            std::copy(x.begin() + static_cast<long>(done), x.begin() + static_cast<long>(done) + 256, block.begin());
            t->processMono(block.data(), block.data(), 256);
            std::copy(block.begin(), block.end(), y.begin() + static_cast<long>(done));
        }
        std::size_t const delay = static_cast<std::size_t>(latency);
        // The first unshifted stretch, and the one after a shifted stretch once its fade is over.
        for (std::size_t i = delay; i < 12000; ++i)
            ASSERT_EQ(y[i], x[i - delay]) << algorithms[a] << " " << i;
        for (std::size_t i = 24064 + 240; i < 36000; ++i) // the block at 24064 is the first unshifted one
            ASSERT_EQ(y[i], x[i - delay]) << algorithms[a] << " " << i;
        // The steepest step of y over [from, to).
        auto steepest = [&y](std::size_t from, std::size_t to) {
            double m = 0.0;
            for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
                m = std::max(m, std::fabs(y[i] - y[i - 1]));
            return m;
        };
        double const sineStep = 0.3 * 2.0 * M_PI * 196.0 / 48000.0;
        // Until the shifter is heard in full (the filter bank waits four times its delay), and a
        // margin.
        std::size_t const settled = (a == 3 ? 4 : 1) * delay + 240 + 2000;
        for (std::size_t k = 1; k < 8; k += 2)
        {
            // A shifted stretch: the change (its first block is at 12000 k + 32 at the latest)
            // steps no further than the shifter's own steady output; the stretch after it,
            // which holds the fade back to the copy, no further than either signal.
            std::size_t const start = 12000 * k, end = start + 12000;
            double const steady = steepest(start + settled, end);
            EXPECT_LE(steepest(start, start + settled), 1.25 * steady)
                << algorithms[a] << " into the shift at " << start;
            EXPECT_LE(steepest(end, std::min(end + 12000, y.size())), 1.25 * std::max(steady, sineStep))
                << algorithms[a] << " back from the shift at " << end;
        }
    }
}

TEST(Transposer, EveryAlgorithmRecoversFromANonFiniteBurstWithoutAReset)
{
    // A burst of NaN in the middle of a note: once the burst and the algorithm's own window have
    // passed, the output is finite again and as loud as that of a transposer that never saw the
    // burst. The filter-bank shifter also at a high rate, where its bands are narrowest in samples.
    struct Case
    {
        float rate;
        char const* algorithm;
    };
    Case const cases[] = {{44100.0f, algorithms[0]},
                          {44100.0f, algorithms[1]},
                          {44100.0f, algorithms[2]},
                          {44100.0f, algorithms[3]},
                          {96000.0f, algorithms[3]}};
    for (Case const& c : cases)
    {
        float const rate = c.rate;
        char const* const algorithm = c.algorithm;
        SCOPED_TRACE(testing::Message() << algorithm << " at " << rate);
        auto t = make(rate, algorithm, 256);
        auto clean = make(rate, algorithm, 256);
        for (Transposer* p : {t.get(), clean.get()})
            p->setParameterValue(P::Shift, (7 + 12) / 25.0f + 0.02f);
        int const length = static_cast<int>(rate * 1.2f);
        std::vector<double> x = TransposerTestSupport::sine(220.0, rate, length, 0.3);
        std::vector<double> const reference = run(*clean, x, {256});
        std::size_t const burst = static_cast<std::size_t>(rate * 0.3f);
        for (std::size_t i = burst; i < burst + 100; ++i)
            x[i] = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> const y = run(*t, x, {256});
        // Recovered within the latency plus two windows (at most 8192 samples at 96 kHz) and 0.1 s.
        std::size_t const from =
            burst + 100 + static_cast<std::size_t>(t->getLatency()) + 2 * 8192 + static_cast<std::size_t>(rate / 10);
        ASSERT_LT(from, y.size());
        double e = 0.0, eReference = 0.0;
        for (std::size_t i = from; i < y.size(); ++i)
        {
            ASSERT_TRUE(std::isfinite(y[i])) << i;
            e += y[i] * y[i];
            eReference += reference[i] * reference[i];
        }
        EXPECT_GT(eReference, 0.0);
        EXPECT_NEAR(10.0 * std::log10(e / eReference), 0.0, 1.0); // dB
    }
}

// A reset clears only the routine in use; a routine engaged later is cleared as it engages. Either
// way nothing a routine held before the reset is heard after it: two transposers whose routines
// heard different signals sound the same after a reset, sample for sample.
TEST(Transposer, NothingHeardBeforeAResetReachesTheOutputAfterItAlsoWhenTheAlgorithmChanges)
{
    auto const noise = TransposerTestSupport::noise(6000);
    auto const x = TransposerTestSupport::sine(330.0, 48000.0, 6000, 0.3);
    auto const setAlgorithm = [](Transposer& t, int a) {
        ASSERT_TRUE(
            t.setMetadataValue(Transposer::Metadata::Algorithm, Variant(Tavrel::String(algorithms[a]))).wasOk());
    };
    struct Case
    {
        int before, after; // the algorithm at the reset, then the one after it
    };
    // The vocoders (the filter bank keeps a remainder of what it heard through its own reset).
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{0, 2}, Case{2, 1}, Case{1, 0}})
    {
        std::vector<double> outputs[2];
        for (int k = 0; k < 2; ++k)
        {
            auto t = make(48000.0f, algorithms[c.before]);
            t->setParameterValue(P::Shift, 0.9f);
            // Every routine runs and keeps state: noise in one transposer, the sine in the other.
            for (int a = 0; a < 4; ++a)
            {
                setAlgorithm(*t, a);
                (void)run(*t, k == 0 ? noise : x, {512});
            }
            setAlgorithm(*t, c.before);
            (void)run(*t, k == 0 ? noise : x, {512});
            t->resetMemory();
            setAlgorithm(*t, c.after);
            outputs[k] = run(*t, x, {512});
        }
        EXPECT_EQ(outputs[0], outputs[1]) << algorithms[c.before] << " -> " << algorithms[c.after];
    }
}
