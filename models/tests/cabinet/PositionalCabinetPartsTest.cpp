// Under test: Ombrel4ParameterTable and Ombrel4PeakSections.
// Positional cabinet building blocks: the 25-parameter table (names, ranges, curves, defaults) and the
// three peak sections (series processing, status off passes the input while the state runs).

#include "models/cabinet/Ombrel4ParameterTable.h"
#include "models/cabinet/Ombrel4PeakSections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

namespace
{

using namespace Tavrel;
using Table = Ombrel4ParameterTable;

// The rows below are written out by hand instead of being derived from the table, so a change to a
// name, range, curve or default has to be made in both places.
TEST(PositionalCabinetParameters, TheTwentyFiveParameterTable)
{
    struct Row
    {
        int index;
        const char* name;
        float minimum, maximum;
        float defaultValue;   // normalised
        float defaultInRange; // mapped through the range
    };
    // The last two columns are tied together by the linear mapping min + normalised * (max - min).
    // For Peak 1 Freq this is 40 + 0.5 * 3960 = 2020, and for a Q it is 0.1 + 0.045 * 19.9 =
    // 0.9955.
    std::vector<Row> const rows = {
        {0, "Status", 0, 1, 1, 1},
        {1, "X", -1, 1, 0.5f, 0},
        {2, "Y", -1, 1, 0.5f, 0},
        {3, "Z", 0, 1, 0, 0},
        {4, "W", 0, 1, 0, 0},
        {5, "Resonance", 0, 1, 0, 0},
        {6, "HPF", 10, 400, 0, 10},
        {7, "Peak 1 Status", 0, 1, 1, 1},
        {8, "Peak 1 Freq", 40, 4000, 0.5f, 2020},
        {9, "Peak 1 Gain", -18, 18, 0.5f, 0},
        {10, "Peak 1 Q", 0.1f, 20, 0.045f, 0.9955f},
        {11, "Peak 2 Status", 0, 1, 1, 1},
        {12, "Peak 2 Freq", 1000, 10000, 0.5f, 5500},
        {13, "Peak 2 Gain", -18, 18, 0.5f, 0},
        {14, "Peak 2 Q", 0.1f, 20, 0.045f, 0.9955f},
        {15, "Peak 3 Status", 0, 1, 1, 1},
        {16, "Peak 3 Freq", 4000, 22000, 0.5f, 13000},
        {17, "Peak 3 Gain", -18, 18, 0.5f, 0},
        {18, "Peak 3 Q", 0.1f, 20, 0.045f, 0.9955f},
        {19, "LPF", 6000, 22050, 1, 22050},
        {20, "Delay", 0, 20, 0, 0},
        {21, "Phase", 0, 1, 0, 0},
        {22, "Level", -18, 18, 0.5f, 0},
        {23, "Panning", 0, 1, 0.5f, 0.5f},
        {24, "Late Reflections", 0, 1, 0, 0},
    };
    // A fatal check, because the loop looks entries up by the rows' own indices: an entry without
    // a row would go untested, and a row without an entry would be looked up beyond the table.
    ASSERT_EQ(static_cast<int>(rows.size()), static_cast<int>(Table::count));
    for (Row const& row : rows)
    {
        Table::Entry const& e = Table::get(row.index);
        // Wrapped in std::string so that the characters are compared and not the addresses of two
        // literals.
        EXPECT_EQ(std::string(e.name), row.name) << row.index;
        EXPECT_EQ(e.range.min, row.minimum) << row.name;
        EXPECT_EQ(e.range.max, row.maximum) << row.name;
        EXPECT_TRUE(e.range.includesMin && e.range.includesMax) << row.name;
        EXPECT_EQ(e.defaultValue, row.defaultValue) << row.name;
        // The tolerance leaves room for rounding in the mapping. Near 22050 neighbouring floats
        // are about 0.002 apart, so there the LPF default has to land exactly on its maximum.
        EXPECT_NEAR(e.range.toPhysical(e.defaultValue), row.defaultInRange, 1e-3f) << row.name;
        // Delay is the one curved parameter; its curve parameter 9 sets the shape that the next
        // test checks point by point.
        if (row.index == Table::Delay)
        {
            EXPECT_EQ(e.range.scaleType, ScaleType::SlowStart);
            EXPECT_EQ(e.range.curveParameter1, 9.0f);
        }
        else
        {
            EXPECT_EQ(e.range.scaleType, ScaleType::Linear) << row.name;
            EXPECT_EQ(e.range.curveParameter1, 0.0f) << row.name;
        }
        EXPECT_EQ(e.range.curveParameter2, 0.0f) << row.name;
    }
}

TEST(PositionalCabinetParameters, DelayCurveAndPeakRoles)
{
    Range<float> const& delay = Table::get(Table::Delay).range;
    struct Point
    {
        float normalised, ms;
    };
    // With curve parameter 9 the mapping is 20 * x / (9 - 8 * x). Half way gives 10 / 5 = 2 ms,
    // 0.9 gives 18 / 1.8 = 10 ms, and the ends stay at 0 and 20 ms.
    for (Point const& p : std::vector<Point>{{0, 0}, {0.5f, 2}, {1, 20}, {0.9f, 20 * 0.9f / (9 - 8 * 0.9f)}})
        EXPECT_NEAR(delay.toPhysical(p.normalised), p.ms, 1e-4f) << p.normalised;

    struct Role
    {
        int index, section, role;
    };
    // Peak parameters lie in groups of four from index 7, in the order status, frequency, gain, Q.
    // Index 14 is 7 past the start, hence section 1, role 3. Indices 6 and 19 are the neighbours
    // just outside the groups.
    for (Role const& r : std::vector<Role>{{7, 0, 0},
                                           {8, 0, 1},
                                           {9, 0, 2},
                                           {10, 0, 3},
                                           {11, 1, 0},
                                           {14, 1, 3},
                                           {15, 2, 0},
                                           {18, 2, 3},
                                           {6, -1, -1},
                                           {19, -1, -1},
                                           {0, -1, -1}})
    {
        // Starts at a value that no row expects, so the -1 rows also prove that the role is
        // written for parameters outside the peak sections.
        int role = 99;
        EXPECT_EQ(Table::peakSectionOf(r.index, role), r.section) << r.index;
        EXPECT_EQ(role, r.role) << r.index;
    }
}

// Magnitude of one section at a frequency, from its coefficients.
double magnitudeAt(VicanekFilter<float> const& s, double hz)
{
    // One sample of delay at this frequency, as a point on the unit circle. At 1000 Hz and 48 kHz
    // it turns by -7.5 degrees.
    std::complex<double> const z1 = std::polar(1.0, -2.0 * M_PI * hz / s.sampleRate);
    std::complex<double> const num = s.b0 + s.b1 * z1 + s.b2 * z1 * z1;
    std::complex<double> const den = 1.0 + s.a1 * z1 + s.a2 * z1 * z1;
    return std::abs(num / den);
}

// Two sines plus a 0.5 step on every 37th sample, which adds wide-band content. It depends on the
// index alone, so repeated calls give identical samples and a shorter signal is the start of a
// longer one.
std::vector<float> testSignal(int n)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            0.3f * std::sin(0.05f * i) + 0.2f * std::sin(0.71f * i) + (i % 37 == 0 ? 0.5f : 0.0f);
    return x;
}

TEST(PositionalCabinetPeaks, NewSectionsAreNeutralPeaksAt1kHz)
{
    Ombrel4PeakSections peaks(48000.0f);
    for (auto const& s : peaks.sections)
    {
        EXPECT_EQ(s.type, 4);
        EXPECT_EQ(s.frequency, 1000.0f);
        EXPECT_EQ(s.q, 0.70710677f);
        // The gain is held as a linear factor: 1 means 0 dB.
        EXPECT_EQ(s.gain, 1.0f);
        EXPECT_EQ(s.mix, 1.0f);
        // Below, at and far above the centre, since a peak with the wrong gain would still look
        // neutral far from its centre.
        for (double hz : {50.0, 1000.0, 9000.0})
            EXPECT_NEAR(magnitudeAt(s, hz), 1.0, 1e-9);
    }
    std::vector<float> const x = testSignal(512);
    std::vector<float> y(x.size());
    peaks.process(x.data(), y.data(), 512);
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR(y[i], x[i], 1e-5f);
}

TEST(PositionalCabinetPeaks, SectionsRunInSeries)
{
    Ombrel4PeakSections peaks(48000.0f);
    float const gains[3] = {6.0f, -4.0f, 3.0f};
    float const freqs[3] = {500.0f, 3000.0f, 12000.0f};
    for (int k = 0; k < 3; ++k)
    {
        peaks.setFrequency(k, freqs[k]);
        peaks.setGainDb(k, gains[k]);
        peaks.setQ(k, 2.0f);
    }
    // At its centre a peak section has exactly its set gain, whatever the Q, so this checks the
    // conversion from decibels.
    EXPECT_NEAR(20 * std::log10(magnitudeAt(peaks.sections[0], 500.0)), 6.0, 1e-3);

    // The cascade equals the three sections run one after the other.
    std::vector<float> const x = testSignal(1000);
    std::vector<float> cascade(x);
    peaks.process(cascade.data(), cascade.data(), 1000); // in place
    // A second bank is needed because the first one's state has already advanced; the hand-run
    // filters must start from zero memory.
    Ombrel4PeakSections reference(48000.0f);
    for (int k = 0; k < 3; ++k)
    {
        reference.setFrequency(k, freqs[k]);
        reference.setGainDb(k, gains[k]);
        reference.setQ(k, 2.0f);
    }
    std::vector<float> chained(x);
    for (auto& s : reference.sections)
        for (auto& v : chained)
        {
            double const in = v;
            // The difference equation is evaluated in double in this order of terms. The
            // comparison below is exact, so regrouping the sum here or in process can break it by
            // a rounding step.
            double const y = s.b0 * in + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
            // The older value is moved on before the newer one is overwritten; the other way round
            // both delays would hold the same sample.
            s.x2 = s.x1;
            s.x1 = in;
            s.y2 = s.y1;
            s.y1 = y;
            // Rounding to float between sections is part of what is expected: the next section
            // reads the rounded value.
            v = static_cast<float>(y);
        }
    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ(cascade[i], chained[i]) << i;
}

TEST(PositionalCabinetPeaks, StatusOffPassesTheInputWhileTheStateRuns)
{
    Ombrel4PeakSections off(48000.0f), on(48000.0f);
    for (auto* p : {&off, &on})
        for (int k = 0; k < 3; ++k)
        {
            p->setGainDb(k, 9.0f);
            p->setFrequency(k, 2000.0f);
        }
    for (int k = 0; k < 3; ++k)
        off.setStatus(k, false);

    std::vector<float> const x = testSignal(700);
    std::vector<float> yOff(x.size()), yOn(x.size());
    off.process(x.data(), yOff.data(), 700);
    on.process(x.data(), yOn.data(), 700);
    // Exact equality: a section that is off hands on the input itself, not a filtered signal with
    // neutral settings.
    EXPECT_EQ(yOff, x);
    // The first section of the bypassed bank followed its input exactly as the active one did.
    EXPECT_EQ(off.sections[0].x1, on.sections[0].x1);
    EXPECT_EQ(off.sections[0].y1, on.sections[0].y1);
    // Guards the two checks above against passing merely because neither filter ran.
    EXPECT_NE(off.sections[0].y1, 0.0);

    // Switched back on, it continues from that state: the same output as a bank that ran all along
    // (the first section; the later ones were fed the unfiltered signal while off).
    off.setStatus(0, true);
    // Leaves only the first section audible in both banks, the one whose state is known to agree.
    on.setStatus(1, false);
    on.setStatus(2, false);
    off.setStatus(1, false);
    off.setStatus(2, false);
    std::vector<float> const more = testSignal(300);
    std::vector<float> a(300), b(300);
    off.process(more.data(), a.data(), 300);
    on.process(more.data(), b.data(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]) << i;

    // Sections 1 and 2 are off at this point but have kept running, so this also shows that a
    // reset clears sections whose status is off.
    off.resetMemory();
    for (auto const& s : off.sections)
        EXPECT_TRUE(s.x1 == 0 && s.x2 == 0 && s.y1 == 0 && s.y2 == 0);
}

// Coefficients depend on frequency divided by sample rate. If those for 44.1 kHz were kept at 96
// kHz, the dip set at 4000 Hz would move to about 8707 Hz.
TEST(PositionalCabinetPeaks, RateChangeKeepsTheResponseAtTheNewRate)
{
    Ombrel4PeakSections peaks(44100.0f);
    peaks.setFrequency(1, 4000.0f);
    peaks.setGainDb(1, -6.0f);
    peaks.setSampleRate(96000.0f);
    // Checked first because magnitudeAt takes the rate from the section; with a stale rate the
    // next check could pass on old coefficients.
    EXPECT_EQ(peaks.sections[1].sampleRate, 96000.0f);
    EXPECT_NEAR(20 * std::log10(magnitudeAt(peaks.sections[1], 4000.0)), -6.0, 1e-3);
}

} // namespace
