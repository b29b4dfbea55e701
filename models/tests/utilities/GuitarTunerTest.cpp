// The tuner: its note table and names, the position and note read for a pitch, the state after
// real analyses of sines and of a plucked string, calibration, the Status and Mute modes, the
// needle's smoothing across a rate change, and processing without allocation.

#include "models/utilities/GuitarTuner.h"
#include "tavrel_core/tests/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Tavrel;

namespace
{

constexpr double pi = 3.14159265358979323846;
using Mode = AudioProcessor::ProcessingMode;

std::vector<double> sine(int n, double hz, double rate, double amplitude = 0.5, double phase = 0.3)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = amplitude * std::sin(2.0 * pi * hz * i / rate + phase);
    return x;
}

// A plucked string: a short noise burst for the pick, then 16 harmonics shaped by the pluck
// position (a fifth of the string from the bridge), each decaying faster than the one below.
std::vector<double> pluckedString(int n, double hz, double rate, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> phases(17);
    for (double& p : phases)
        p = uniform(random) * pi;
    std::vector<double> x(static_cast<size_t>(n));
    int const burst = static_cast<int>(0.004 * rate);
    for (int i = 0; i < n; ++i)
    {
        double const t = i / rate;
        double s = 0.0;
        for (int k = 1; k <= 16 && k * hz < 0.45 * rate; ++k)
        {
            double const amplitude = std::fabs(std::sin(k * pi * 0.2)) / (k * 0.6 + 0.4);
            double const decay = 1.5 + 0.8 * k * k * hz / 400.0;
            s += amplitude * std::exp(-decay * t) * std::sin(2.0 * pi * k * hz * t + phases[size_t(k)]);
        }
        if (i < burst)
            s += 0.3 * uniform(random) * (1.0 - double(i) / burst);
        x[size_t(i)] = 0.4 * s;
    }
    return x;
}

double cents(double measured, double expected)
{
    return 1200.0 * std::log2(measured / expected);
}

// Feeds x in blocks of `block` samples through the stereo layout and calls `afterBlock` with the
// tuner and the number of samples fed so far.
template <typename F>
void feed(GuitarTuner& tuner, std::vector<double> const& x, int block, F afterBlock)
{
    auto const size = static_cast<size_t>(block);
    std::vector<double> left(size), right(size), outL(size), outR(size);
    for (int offset = 0; offset + block <= int(x.size()); offset += block)
    {
        std::copy(x.begin() + offset, x.begin() + offset + block, left.begin());
        std::copy(x.begin() + offset, x.begin() + offset + block, right.begin());
        tuner.processStereo(left.data(), right.data(), outL.data(), outR.data(), block);
        afterBlock(offset + block);
    }
}

GuitarTuner::State stateAfterBlocksOf(GuitarTuner& tuner, std::vector<double> const& x, int block)
{
    std::vector<double> in(x), out(x.size());
    for (size_t done = 0; done < x.size(); done += size_t(block))
    {
        int const n = int(std::min(x.size() - done, size_t(block)));
        tuner.processMono(in.data() + done, out.data() + done, n);
    }
    GuitarTuner::State s;
    tuner.getCurrentState(s);
    return s;
}

GuitarTuner::State stateAfter(GuitarTuner& tuner, std::vector<double> const& x)
{
    feed(tuner, x, 256, [](int) {});
    GuitarTuner::State s;
    tuner.getCurrentState(s);
    return s;
}

/** The session rates and the rig's oversampled ones. */
float const allRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f};

} // namespace

TEST(Note, NamesFollowTheUsualOctaveNumbering)
{
    String const* names = Note::getNames();
    struct Case
    {
        int index;
        char const* name;
    };
    Case const cases[] = {{0, "A-1"}, {1, "A-1#"}, {2, "B-1"}, {3, "C0"},   {4, "C0#"}, {15, "C1"}, {36, "A2"},
                          {48, "A3"}, {51, "C4"},  {60, "A4"}, {61, "A4#"}, {74, "B5"}, {86, "B6"}, {87, "C7"}};
    for (Case const& c : cases)
        EXPECT_STREQ(names[c.index].getCharPointer(), c.name) << "index " << c.index;
    EXPECT_EQ(Note::getNames(), names); // built once
}

TEST(Note, ClassesAndTheirNames)
{
    char const* const expected[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int c = 0; c < 12; ++c)
        EXPECT_STREQ(Note::Class::toString(Note::Class::Value(c)).getCharPointer(), expected[c]);
    EXPECT_STREQ(Note::Class::toString(Note::Class::Value(12)).getCharPointer(), "Error");
    EXPECT_STREQ(Note::Class::toString(Note::Class::Value(-1)).getCharPointer(), "Error");

    EXPECT_EQ(Note::Class::fromNote(0), Note::Class::A);
    EXPECT_EQ(Note::Class::fromNote(3), Note::Class::C);
    EXPECT_EQ(Note::Class::fromNote(60), Note::Class::A);
    EXPECT_EQ(Note::Class::fromNote(74), Note::Class::B);
    EXPECT_EQ(Note::Class::fromNote(87), Note::Class::C);
    EXPECT_EQ(Note::Class::fromNote(88), Note::Class::C);
    EXPECT_EQ(Note::Class::fromNote(-1), Note::Class::C);
    // Every name starts with its class's letter and carries the sharp when the class has one.
    for (int i = 0; i < Note::numNotes; ++i)
    {
        String const cls = Note::Class::toString(Note::Class::fromNote(i));
        std::string const name = Note::getNames()[i].toStdString();
        EXPECT_EQ(name[0], cls.getCharPointer()[0]);
        EXPECT_EQ(name.back() == '#', cls.getCharPointer()[1] == '#') << name;
    }
}

TEST(GuitarTuner, NoteTableAtTheDefaultCalibration)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    auto const& table = tuner.getTuner().getNoteTable();
    ASSERT_EQ(table.size(), 88);
    EXPECT_EQ(tuner.getCalibrationFrequency(), 440.0);
    for (int i = 0; i < table.size(); ++i)
    {
        auto const& r = table[i];
        EXPECT_TRUE(r.name.equals(Note::getNames()[i]));
        EXPECT_EQ(r.reference, 13.75);
        EXPECT_NEAR(r.centre, 13.75 * std::pow(2.0, i / 12.0), 1e-4 * r.centre);
        EXPECT_NEAR(r.frequencyRange.min, r.centre * std::pow(2.0, -1.0 / 24.0), 1e-4 * r.centre);
        EXPECT_TRUE(r.frequencyRange.includesMin);
        EXPECT_FALSE(r.frequencyRange.includesMax);
        EXPECT_DOUBLE_EQ(r.exponentRange.min, (i - 0.5) / 12.0);
        EXPECT_DOUBLE_EQ(r.exponentRange.max, (i + 0.5) / 12.0);
        if (i + 1 < table.size())
        {
            EXPECT_EQ(r.frequencyRange.max, table[i + 1].frequencyRange.min) << "bands touch at " << i;
        }
    }
    EXPECT_EQ(table[60].centre, 440.0);
    EXPECT_EQ(table[36].centre, 110.0);
    EXPECT_NEAR(table[0].frequencyRange.min, 13.36, 0.01);
    EXPECT_NEAR(table[87].frequencyRange.max, 2154.0, 1.0);
}

TEST(GuitarTuner, PositionAndNoteOfAPitch)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    Tuner<double> const& t = tuner.getTuner();
    auto const& table = t.getNoteTable();
    struct Case
    {
        double hz;
        int note;
        double position;
        double tolerance;
    };
    Case const cases[] = {
        {110.0, 36, 0.5, 1e-6},
        {440.0, 60, 0.5, 1e-6},
        {1000.0, 74, 0.7135, 1e-3},
        {13.0, 0, 0.0, 0.0},    // below the table
        {3000.0, 87, 1.0, 0.0}, // above it
        {table[87].frequencyRange.max, 87, 1.0, 0.0},
        {440.0 * std::pow(2.0, 0.40 / 12.0), 60, 0.905, 0.001}, // 40 cents sharp: linear in hertz over the band
        {440.0 * std::pow(2.0, 0.497 / 12.0), 60, 1.0, 0.0},    // the top 0.7 % of a band reads 1
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        EXPECT_EQ(t.getNoteForFrequency(float(c.hz)), c.note);
        EXPECT_NEAR(t.getPositionForFrequency(c.hz), c.position, c.tolerance);
    }
    // A band's minimum belongs to it (the bottom of its scale), its maximum to the next note.
    for (int i : {1, 40, 86})
    {
        double const lo = table[i].frequencyRange.min;
        EXPECT_NEAR(t.getPositionForFrequency(lo), 0.0072, 0.0005) << i;
        EXPECT_NEAR(t.getPositionForFrequency(std::nextafter(lo, 0.0)), 1.0, 1e-9) << i; // top of note i - 1
        float const inside = std::nextafter(float(lo), 1e9f);
        EXPECT_EQ(t.getNoteForFrequency(std::nextafter(inside, 1e9f)), i);
        EXPECT_EQ(t.getNoteForFrequency(std::nextafter(float(lo), 0.0f)), i - 1);
    }
    EXPECT_EQ(t.getPositionForFrequency(std::nan("")), 0.0);
    EXPECT_EQ(t.getNoteForFrequency(std::nanf("")), 0);
}

TEST(GuitarTuner, StateBeforeAnyAnalysisReadsZero)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    GuitarTuner::State s;
    s.position = s.frequency = -1.0;
    s.note = -1;
    s.hasPitch = true;
    tuner.getCurrentState(s);
    EXPECT_FALSE(s.hasPitch);
    EXPECT_EQ(s.position, 0.0);
    EXPECT_EQ(s.frequency, 0.0);
    EXPECT_EQ(s.note, 0);
    EXPECT_EQ(s.noteClass, Note::Class::A);
    EXPECT_EQ(tuner.getProcessingMode(), Mode::Normal);
}

TEST(GuitarTuner, StateOfSinesAt110And440And1000Hz)
{
    struct Case
    {
        double hz;
        int note;
        Note::Class::Value cls;
        double position;
    };
    Case const cases[] = {
        {110.0, 36, Note::Class::A, 0.5}, {440.0, 60, Note::Class::A, 0.5}, {1000.0, 74, Note::Class::B, 0.7135}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz");
        GuitarTuner tuner("Guitar Tuner", 44100.0f);
        GuitarTuner::State const s = stateAfter(tuner, sine(4096 + 1024, c.hz, 44100.0));
        EXPECT_EQ(s.note, c.note);
        EXPECT_EQ(s.noteClass, c.cls);
        EXPECT_NEAR(s.frequency, c.hz, c.hz * 1e-4);
        EXPECT_NEAR(s.position, c.position, 0.002);
    }
}

TEST(GuitarTuner, FirstAnalysisAfterAFullWindowThenEveryHop)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    std::vector<double> const x = sine(4096 + 3 * 1024, 440.0, 44100.0);
    std::vector<std::int64_t> updatesAt;
    std::int64_t seen = 0;
    feed(tuner, x, 128, [&](int fed) {
        std::int64_t const u = tuner.getTuner().getAccumulator().getNumUpdates();
        if (u != seen)
        {
            updatesAt.push_back(fed);
            seen = u;
        }
    });
    EXPECT_EQ(updatesAt, (std::vector<std::int64_t>{4096, 5120, 6144, 7168}));

    // One long block runs every analysis it completes.
    GuitarTuner other("Guitar Tuner", 44100.0f);
    std::vector<double> in = x, out(x.size());
    other.processMono(in.data(), out.data(), int(in.size()));
    EXPECT_EQ(other.getTuner().getAccumulator().getNumUpdates(), 4);
    EXPECT_EQ(out, x);
}

TEST(GuitarTuner, SinesAcrossTheGuitarRangeReadWithinOneCentAtEveryRate)
{
    // Open strings of six-string guitar and five-string bass, fretted notes up to the 24th fret of
    // the top string, and pitches between notes, at the usual session rates and the rig's
    // oversampled ones. Above 80 kHz the analysis runs on a decimated signal, so the first
    // analysis comes after 4096 analysed samples and the next ones every 1024 (each D inputs),
    // each within half a hop of its window: nine analyses with a hop to spare.
    double const pitches[] = {41.2,   46.25, 55.0,   73.42,  82.41,  98.0,   110.0,   146.83, 196.0, 246.94, 261.63,
                              329.63, 440.0, 523.25, 659.26, 783.99, 987.77, 1174.66, 1318.5, 87.3,  333.3,  1234.5};
    for (float rate : allRates)
        for (double hz : pitches)
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            tuner.setSampleRate(rate);
            int const d = tuner.getTuner().getDecimation();
            double worst = 0.0;
            int analyses = 0;
            bool alwaysPitched = true;
            std::int64_t seen = 0;
            feed(tuner, sine((4096 + 9 * 1024) * d, hz, rate, 0.3, hz), 256, [&](int) {
                std::int64_t const u = tuner.getTuner().getAccumulator().getNumAnalyses();
                if (u == seen)
                    return;
                seen = u;
                ++analyses;
                GuitarTuner::State s;
                tuner.getCurrentState(s);
                alwaysPitched = alwaysPitched && s.hasPitch;
                worst = std::max(worst, std::fabs(cents(s.frequency, hz)));
            });
            EXPECT_EQ(analyses, 9);
            EXPECT_TRUE(alwaysPitched);
            EXPECT_LE(worst, 1.0);
        }
}

TEST(GuitarTuner, DecimationKeepsTheWindowsDurationAtEveryRate)
{
    struct Case
    {
        float rate;
        int decimation;
    };
    Case const cases[] = {{44100.0f, 1},  {48000.0f, 1},  {88200.0f, 2}, {96000.0f, 2},
                          {176400.0f, 4}, {192000.0f, 4}, {22050.0f, 1}, {384000.0f, 9}};
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.rate);
        tuner.setSampleRate(c.rate);
        EXPECT_EQ(tuner.getTuner().getDecimation(), c.decimation);
        EXPECT_EQ(tuner.getTuner().getSampleRate(), c.rate);
        // A rate change empties the analysis; the first one comes a full window later, in input
        // samples 4096 × D, whatever the block size.
        EXPECT_EQ(tuner.getTuner().getAccumulator().getNumUpdates(), 0);
        std::vector<double> const x = sine(4096 * c.decimation - 1, 196.0, c.rate);
        GuitarTuner::State s = stateAfterBlocksOf(tuner, x, 100);
        EXPECT_EQ(tuner.getTuner().getAccumulator().getNumUpdates(), 0);
        EXPECT_FALSE(s.hasPitch);
        std::vector<double> const rest =
            sine(1, 196.0, c.rate, 0.5, 0.3 + 2.0 * pi * 196.0 * double(x.size()) / c.rate);
        s = stateAfterBlocksOf(tuner, rest, 1);
        EXPECT_EQ(tuner.getTuner().getAccumulator().getNumUpdates(), 1);
        // Its reading comes within the next hop.
        std::vector<double> const hop =
            sine(1024 * c.decimation, 196.0, c.rate, 0.5, 0.3 + 2.0 * pi * 196.0 * double(x.size() + 1) / c.rate);
        s = stateAfterBlocksOf(tuner, hop, 100);
        EXPECT_EQ(tuner.getTuner().getAccumulator().getNumAnalyses(), 1);
        EXPECT_TRUE(s.hasPitch);
        EXPECT_LE(std::fabs(cents(s.frequency, 196.0)), 1.0);
    }
}

TEST(GuitarTuner, NoPitchForSilenceNoiseAndWhatNoStringPlaysAtEveryRate)
{
    // Each of these fills the window with something that has no pitch a string could give: the
    // reading is "no pitch" (frequency 0, note 0, no note shown), not the sample rate or a note
    // pinned at the top of the table.
    struct Case
    {
        char const* what;
        std::vector<double> (*make)(int n, double rate);
    };
    Case const cases[] = {
        {"silence", [](int n, double) { return std::vector<double>(size_t(n), 0.0); }},
        {"white noise at -20 dBFS",
         [](int n, double) {
             std::mt19937 random(11);
             std::normal_distribution<double> gauss(0.0, 0.1);
             std::vector<double> x(static_cast<size_t>(n));
             for (double& v : x)
                 v = gauss(random);
             return x;
         }},
        {"a constant offset", [](int n, double) { return std::vector<double>(size_t(n), 0.25); }},
        {"a string 110 dB down", [](int n, double rate) { return sine(n, 110.0, rate, 3e-6); }},
        {"the Nyquist frequency",
         [](int n, double) {
             std::vector<double> x(static_cast<size_t>(n));
             for (int i = 0; i < n; ++i)
                 x[size_t(i)] = (i & 1) != 0 ? -0.5 : 0.5;
             return x;
         }},
        {"NaN throughout", [](int n, double) { return std::vector<double>(size_t(n), std::nan("")); }},
    };
    for (float rate : allRates)
        for (Case const& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << " at " << rate);
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            tuner.setSampleRate(rate);
            int const d = tuner.getTuner().getDecimation();
            // A note first, so that a stale reading would show.
            GuitarTuner::State s = stateAfter(tuner, sine((4096 + 1024) * d, 220.0, rate));
            ASSERT_TRUE(s.hasPitch);
            int analyses = 0;
            bool anyPitch = false;
            std::int64_t seen = tuner.getTuner().getAccumulator().getNumAnalyses();
            feed(tuner, c.make(6 * 1024 * d, rate), 256, [&](int fed) {
                std::int64_t const u = tuner.getTuner().getAccumulator().getNumAnalyses();
                if (u == seen)
                    return;
                seen = u;
                if (fed < 4096 * d + 8 * d + 1024 * d)
                    return; // the window (and the decimation filter) still hold some of the note
                ++analyses;
                tuner.getCurrentState(s);
                anyPitch = anyPitch || s.hasPitch || s.frequency != 0.0 || s.note != 0 || s.position != 0.0;
            });
            EXPECT_GE(analyses, 1);
            EXPECT_FALSE(anyPitch);
        }
}

TEST(GuitarTuner, ReadsAgainOnceANaNBurstHasLeftTheWindow)
{
    for (float rate : allRates)
    {
        SCOPED_TRACE(rate);
        GuitarTuner tuner("Guitar Tuner", 44100.0f);
        tuner.setSampleRate(rate);
        int const d = tuner.getTuner().getDecimation();
        std::vector<double> x = sine(4096 * d * 4, 146.83, rate);
        for (int i = 0; i < 64 * d; ++i)
            x[size_t(4096 * d + i)] = std::nan("");
        // Two hops after the window is clean: one for the window, one for its analysis.
        int const clearFrom = 4096 * d + 64 * d + 4096 * d + 8 * d + 2 * 1024 * d;
        double worst = 0.0;
        int late = 0;
        feed(tuner, x, 128, [&](int fed) {
            GuitarTuner::State s;
            tuner.getCurrentState(s);
            EXPECT_TRUE(std::isfinite(s.frequency));
            EXPECT_TRUE(std::isfinite(tuner.getCurrentPitchSmoothed()));
            if (fed < clearFrom)
                return;
            ++late;
            EXPECT_TRUE(s.hasPitch) << fed;
            worst = std::max(worst, std::fabs(cents(s.frequency, 146.83)));
        });
        EXPECT_GT(late, 0);
        EXPECT_LE(worst, 1.0);
    }
}

TEST(GuitarTuner, PluckedStringsReadWithinThreeCentsFromTheFirstAnalysis)
{
    double const pitches[] = {41.2, 55.0, 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 440.0, 659.26, 987.77, 1318.5};
    for (double hz : pitches)
        for (unsigned seed : {1u, 2u, 3u})
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz, seed " << seed);
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            double worst = 0.0;
            int analyses = 0;
            std::int64_t seen = 0;
            feed(tuner, pluckedString(4096 + 17 * 1024, hz, 44100.0, seed), 512, [&](int) {
                std::int64_t const u = tuner.getTuner().getAccumulator().getNumAnalyses();
                if (u == seen)
                    return;
                seen = u;
                ++analyses;
                GuitarTuner::State s;
                tuner.getCurrentState(s);
                worst = std::max(worst, std::fabs(cents(s.frequency, hz)));
            });
            EXPECT_EQ(analyses, 17);
            EXPECT_LE(worst, 3.0);
        }
}

TEST(GuitarTuner, PluckedStringsReadWithinThreeCentsAtEveryRate)
{
    // The pick's noise and the harmonics up to 0.45 × the rate pass the decimation filter.
    double const pitches[] = {41.2, 82.41, 146.83, 246.94, 440.0, 1318.5};
    for (float rate : allRates)
        for (double hz : pitches)
        {
            SCOPED_TRACE(testing::Message() << hz << " Hz at " << rate);
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            tuner.setSampleRate(rate);
            int const d = tuner.getTuner().getDecimation();
            double worst = 0.0;
            int analyses = 0;
            bool alwaysPitched = true;
            std::int64_t seen = 0;
            feed(tuner, pluckedString((4096 + 9 * 1024) * d, hz, rate, 4), 256, [&](int) {
                std::int64_t const u = tuner.getTuner().getAccumulator().getNumAnalyses();
                if (u == seen)
                    return;
                seen = u;
                ++analyses;
                GuitarTuner::State s;
                tuner.getCurrentState(s);
                alwaysPitched = alwaysPitched && s.hasPitch;
                worst = std::max(worst, std::fabs(cents(s.frequency, hz)));
            });
            EXPECT_EQ(analyses, 9);
            EXPECT_TRUE(alwaysPitched);
            EXPECT_LE(worst, 3.0);
        }
}

TEST(GuitarTuner, CalibrationRoundTripAndItsEffectOnTheReading)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    for (double f : {432.0, 440.0, 415.3, 466.16, 200.0, 600.0})
    {
        tuner.setCalibrationFrequency(f);
        // The value passes through single precision.
        EXPECT_EQ(tuner.getCalibrationFrequency(), double(float(f * 0.5) * 0.0625f * 16.0f) / 0.5) << f;
        EXPECT_NEAR(tuner.getCalibrationFrequency(), f, f * 1e-7);
    }
    tuner.setCalibrationFrequency(432.0);
    EXPECT_EQ(tuner.getCalibrationFrequency(), 432.0);
    auto const& table = tuner.getTuner().getNoteTable();
    EXPECT_EQ(table[60].centre, 432.0);
    EXPECT_EQ(table[0].reference, 13.5);
    EXPECT_TRUE(table[60].name.equals("A4"));
    EXPECT_DOUBLE_EQ(table[60].exponentRange.min, 59.5 / 12.0);

    // A 432 Hz string now reads in tune; 440 Hz reads sharp within the same note.
    GuitarTuner::State s = stateAfter(tuner, sine(4096 + 1024, 432.0, 44100.0));
    EXPECT_EQ(s.note, 60);
    EXPECT_NEAR(s.position, 0.5, 0.005);
    tuner.resetMemory();
    s = stateAfter(tuner, sine(4096 + 1024, 440.0, 44100.0));
    EXPECT_EQ(s.note, 60);
    EXPECT_NEAR(s.position, 0.5 + cents(440.0, 432.0) / 100.0, 0.01);
}

TEST(GuitarTuner, StatusAndMuteModes)
{
    struct Case
    {
        float status;
        float mute;
        Mode::Value mode;
        bool silent;
        bool analyses;
    };
    Case const cases[] = {
        {1.0f, 0.0f, Mode::Normal, false, true},   {1.0f, 1.0f, Mode::Mute, true, true},
        {1.0f, 0.5f, Mode::Mute, true, true},      {0.0f, 0.0f, Mode::Bypass, false, false},
        {0.0f, 1.0f, Mode::Bypass, false, false}, // Mute has no effect while off
        {0.49f, 1.0f, Mode::Bypass, false, false},
    };
    std::vector<double> const x = sine(8192, 220.0, 44100.0);
    for (Case const& c : cases)
        for (bool stereo : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << "status " << c.status << ", mute " << c.mute << (stereo ? ", stereo" : ", mono"));
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            // Both switches decide together whichever changes last.
            tuner.setParameterValue(GuitarTuner::Parameters::Mute, c.mute);
            tuner.setParameterValue(GuitarTuner::Parameters::Status, c.status);
            EXPECT_EQ(tuner.getProcessingMode(), c.mode);
            tuner.setParameterValue(GuitarTuner::Parameters::Mute, c.mute);
            EXPECT_EQ(tuner.getProcessingMode(), c.mode);

            std::vector<double> inL = x, inR(x.size()), outL(x.size(), 9.0), outR(x.size(), 9.0);
            for (size_t i = 0; i < x.size(); ++i)
                inR[i] = -x[i];
            if (stereo)
                tuner.processStereo(inL.data(), inR.data(), outL.data(), outR.data(), int(x.size()));
            else
                tuner.processMono(inL.data(), outL.data(), int(x.size()));
            bool silent = true, passes = true;
            for (size_t i = 0; i < x.size(); ++i)
            {
                silent = silent && outL[i] == 0.0 && (!stereo || outR[i] == 0.0);
                passes = passes && outL[i] == x[i] && (!stereo || outR[i] == -x[i]);
            }
            EXPECT_EQ(silent, c.silent);
            EXPECT_EQ(passes, !c.silent);
            GuitarTuner::State s;
            tuner.getCurrentState(s);
            EXPECT_EQ(s.frequency != 0.0, c.analyses);
            if (c.analyses)
            {
                EXPECT_NEAR(s.frequency, 220.0, 0.05);
            }
        }
}

TEST(GuitarTuner, StatusOffFreezesTheReadingAndResetEmptiesTheWindow)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    GuitarTuner::State s = stateAfter(tuner, sine(4096 + 1024, 330.0, 44100.0));
    EXPECT_NEAR(s.frequency, 330.0, 0.05);
    tuner.setParameterValue(GuitarTuner::Parameters::Status, 0.0f);
    s = stateAfter(tuner, sine(8192, 550.0, 44100.0));
    EXPECT_NEAR(s.frequency, 330.0, 0.05);
    tuner.setParameterValue(GuitarTuner::Parameters::Status, 1.0f);

    tuner.getCurrentPitchSmoothed();
    tuner.resetMemory();
    tuner.getCurrentState(s);
    EXPECT_EQ(s.frequency, 0.0);
    EXPECT_EQ(tuner.getTuner().getAccumulator().getNumUpdates(), 0);
    // The next analysis comes a full window later, its reading within the hop after it.
    s = stateAfter(tuner, sine(4096 - 256, 550.0, 44100.0));
    EXPECT_EQ(s.frequency, 0.0);
    s = stateAfter(tuner, sine(256 + 1024, 550.0, 44100.0));
    EXPECT_NE(s.frequency, 0.0);
}

TEST(GuitarTuner, NeedleSmoothingFollowsTheSensitivity)
{
    GuitarTuner tuner("Guitar Tuner", 44100.0f);
    auto coefficientFor = [](double hz, double rate) {
        double const w = 2.0 * pi * hz / rate;
        return w / (w + 1.0);
    };
    EXPECT_NEAR(tuner.getSmoothingCoefficient(), coefficientFor(500.0, 44100.0), 1e-12);
    EXPECT_NEAR(tuner.getSmoothingCoefficient(), 0.0665, 1e-4);
    tuner.setParameterValue(GuitarTuner::Parameters::Sensitivity, 0.0f);
    EXPECT_NEAR(tuner.getSmoothingCoefficient(), 0.0277, 1e-4);
    tuner.setParameterValue(GuitarTuner::Parameters::Sensitivity, 1.0f);
    EXPECT_NEAR(tuner.getSmoothingCoefficient(), 0.1023, 1e-4);
    tuner.setParameterValue(GuitarTuner::Parameters::Sensitivity, 0.5f);

    // A rate change keeps 500 Hz: the coefficient is recomputed for the new rate, repeatedly.
    for (float rate : {48000.0f, 96000.0f, 44100.0f, 48000.0f})
    {
        tuner.setSampleRate(rate);
        EXPECT_NEAR(tuner.getSmoothingCoefficient(), coefficientFor(500.0, rate), 1e-7) << rate;
        EXPECT_EQ(tuner.getSmoothingSampleRate(), rate);
        EXPECT_EQ(tuner.getTuner().getSampleRate(), rate);
    }

    // Each poll moves the needle by b of the remaining way towards the position.
    stateAfter(tuner, sine(4096 + 1024, 440.0 * std::pow(2.0, 0.25 / 12.0), 48000.0));
    double const target = tuner.getTuner().getCurrentPitch();
    EXPECT_NEAR(target, 0.75, 0.01);
    double const b = tuner.getSmoothingCoefficient();
    double y = 0.0;
    for (int i = 0; i < 5; ++i)
    {
        y = b * target + (1.0 - b) * y;
        EXPECT_DOUBLE_EQ(tuner.getCurrentPitchSmoothed(), y);
    }
    tuner.resetMemory();
    EXPECT_EQ(tuner.getCurrentPitchSmoothed(), 0.0); // reset needle, no pitch
}

TEST(GuitarTuner, ReadingsComeInOrderWithinHalfAHopAtEveryRateAndBlockSize)
{
    // Blocks of one sample see every analysis's reading. Every other block size, odd ones and
    // ones longer than the hop included, shows after each call the reading of the latest analysis
    // done, exactly, and has done at least those whose window ended half a hop (in analysed
    // samples) before, and none whose window has not ended.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
    {
        std::vector<double> x = pluckedString(0, 110.0, rate, 1);
        std::vector<double> const a = pluckedString(int(0.25 * rate), 110.0, rate, 1);
        std::vector<double> const b = pluckedString(int(0.25 * rate), 329.63, rate, 2);
        x.insert(x.end(), a.begin(), a.end());
        x.insert(x.end(), b.begin(), b.end());
        std::vector<double> readings;
        {
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            tuner.setSampleRate(rate);
            std::int64_t seen = 0;
            feed(tuner, x, 1, [&](int) {
                std::int64_t const done = tuner.getTuner().getAccumulator().getNumAnalyses();
                if (done != seen)
                    readings.push_back(tuner.getTuner().getCurrentValue());
                ASSERT_LE(done, seen + 1);
                seen = done;
            });
        }
        ASSERT_GE(readings.size(), 8u);
        for (int block : {7, 32, 64, 128, 333, 1500, 5000})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
            GuitarTuner tuner("Guitar Tuner", 44100.0f);
            tuner.setSampleRate(rate);
            tuner.setBlockSize(block);
            int const d = tuner.getTuner().getDecimation();
            auto windowsUpTo = [](long long analysed) {
                return analysed < GuitarTuner::windowLength
                           ? 0
                           : (analysed - GuitarTuner::windowLength) / GuitarTuner::hop + 1;
            };
            int wrong = 0, outOfTime = 0;
            feed(tuner, x, block, [&](int fed) {
                std::int64_t const done = tuner.getTuner().getAccumulator().getNumAnalyses();
                long long const analysed = fed / d;
                outOfTime += done > windowsUpTo(analysed) || done < windowsUpTo(analysed - GuitarTuner::hop / 2);
                double const expected = done == 0 ? 0.0 : readings[size_t(done - 1)];
                wrong += tuner.getTuner().getCurrentValue() != expected;
            });
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(outOfTime, 0);
        }
    }
}

TEST(GuitarTuner, AResetOrARateChangeDropsTheAnalysisUnderWay)
{
    // A window of a note has just completed and its analysis runs when the memory is reset or the
    // rate changes: the reading is "no pitch" at once, and stays so over silence, also after the
    // time the dropped analysis would have taken.
    enum class Change
    {
        reset,
        rate
    };
    for (Change change : {Change::reset, Change::rate})
        for (int block : {1, 16, 100})
        {
            SCOPED_TRACE(testing::Message()
                         << (change == Change::reset ? "reset" : "rate change") << ", blocks of " << block);
            GuitarTuner tuner("Guitar Tuner", 48000.0f);
            tuner.setSampleRate(48000.0f);
            // The first window's reading has come; the second window has just completed.
            GuitarTuner::State s = stateAfterBlocksOf(tuner, sine(4096 + 1024, 440.0, 48000.0), block);
            ASSERT_TRUE(s.hasPitch);
            ASSERT_TRUE(tuner.getTuner().getAccumulator().isAnalysing());
            if (change == Change::reset)
                tuner.resetMemory();
            else
                tuner.setSampleRate(96000.0f);
            EXPECT_FALSE(tuner.getTuner().getAccumulator().isAnalysing());
            tuner.getCurrentState(s);
            EXPECT_FALSE(s.hasPitch);
            int const d = tuner.getTuner().getDecimation();
            bool anyPitch = false;
            feed(tuner, std::vector<double>(size_t(2048 * d), 0.0), block, [&](int) {
                tuner.getCurrentState(s);
                anyPitch = anyPitch || s.hasPitch || tuner.getTuner().getAccumulator().getNumAnalyses() != 0;
            });
            EXPECT_FALSE(anyPitch);
        }
}

TEST(GuitarTuner, StatusOffWhileAnAnalysisRunsKeepsItsReading)
{
    // Switched off right after a window completes, the tuner analyses nothing new, but the
    // analysis of that window still finishes and its reading is the one that stays: here the
    // window holds only silence after a note, so the note's reading gives way to "no pitch" as it
    // does with the tuner left on.
    std::vector<double> x = sine(4096 + 1024, 330.0, 44100.0);
    x.resize(x.size() + 4096, 0.0);
    std::vector<double> const later = sine(2048, 220.0, 44100.0);
    GuitarTuner on("Guitar Tuner", 44100.0f), off("Guitar Tuner", 44100.0f);
    for (GuitarTuner* tuner : {&on, &off})
    {
        GuitarTuner::State const s = stateAfterBlocksOf(*tuner, x, 32);
        ASSERT_TRUE(tuner->getTuner().getAccumulator().isAnalysing());
        ASSERT_TRUE(s.hasPitch) << "the last finished window still held some of the note";
    }
    off.setParameterValue(GuitarTuner::Parameters::Status, 0.0f);
    GuitarTuner::State const frozen = stateAfterBlocksOf(off, later, 32);
    GuitarTuner::State const reference =
        stateAfterBlocksOf(on, std::vector<double>(later.begin(), later.begin() + 512), 32);
    EXPECT_FALSE(off.getTuner().getAccumulator().isAnalysing());
    EXPECT_EQ(off.getTuner().getAccumulator().getNumAnalyses(), on.getTuner().getAccumulator().getNumAnalyses());
    EXPECT_EQ(off.getTuner().getAccumulator().getNumUpdates(), 6);
    EXPECT_FALSE(frozen.hasPitch);
    EXPECT_EQ(frozen.frequency, reference.frequency);
}

TEST(GuitarTuner, ProcessingDoesNotAllocate)
{
    for (float rate : {44100.0f, 192000.0f})
    {
        SCOPED_TRACE(rate);
        GuitarTuner tuner("Guitar Tuner", 44100.0f);
        tuner.setSampleRate(rate);
        tuner.setBlockSize(512);
        int const half = 8192 * tuner.getTuner().getDecimation();
        std::vector<double> x = sine(2 * half, 196.0, rate), y(x.size()), z(x.size());
        std::vector<float> f(512, 0.25f), g(512);
        TestAllocations::Scope scope;
        tuner.processMono(x.data(), y.data(), half);
        tuner.setParameterValue(GuitarTuner::Parameters::Mute, 1.0f);
        tuner.processStereo(x.data() + half, x.data() + half, y.data(), z.data(), half);
        tuner.processMono(f.data(), g.data(), 512);
        GuitarTuner::State s;
        tuner.getCurrentState(s);
        tuner.getCurrentPitchSmoothed();
        EXPECT_EQ(scope.allocations(), 0);
        EXPECT_GT(tuner.getTuner().getAccumulator().getNumUpdates(), 10);
    }
}
