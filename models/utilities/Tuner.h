#pragma once

#include "models/utilities/Note.h"
#include "tavrel_components/parameters/Range.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/text/String.h"
#include "tavrel_dsp/analysis/PitchAccumulator.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace Tavrel
{

/** Pitch follower with a table of 88 equal-tempered notes.

    The accumulator analyses the latest `windowLength` samples every `hop` samples. Above 80 kHz the
    input is first low-passed and decimated by D = ⌊rate / 40 kHz⌋ (2 at 88.2 and 96 kHz, 4 at
    176.4 and 192 kHz), so that the window spans the same time and reaches the same lowest pitch
    (about the analysed rate / 2048) at every rate; window and hop then count analysed samples, D
    input samples each.

    An analysis reports a pitch only when the window held one: its clarity at least
    `minimumClarity`, its level about its mean at least `minimumLevelDb` (RMS, dB full scale; an
    offset is no signal) and the frequency below the analysed signal's Nyquist frequency.
    Otherwise (silence, noise, a non-finite input) the reading is 0, "no pitch". The reading
    (cycles per input sample) is published for readers on other threads in a relaxed atomic, so
    the user interface can poll it while the audio thread accumulates. The note table is read and
    rewritten by the polling side only.

    Construction and `setSampleRate` (which designs the decimation filter) belong to the preparing
    thread; `accumulate` allocates nothing. */
template <typename T>
class Tuner
{
public:
    using Algorithm = typename PitchDetector<T>::Algorithm;

    /** Analyses with a lower clarity report no pitch: noise reads below 0.25, a plucked string
        above 0.9. */
    static constexpr double minimumClarity = 0.7;
    /** Windows quieter than this (RMS, dB full scale) report no pitch. */
    static constexpr double minimumLevelDb = -90.0;
    /** The decimation factor is the rate divided by this, rounded down, from 1 to maximumDecimation. */
    static constexpr double lowestAnalysedRate = 40000.0;
    static constexpr int maximumDecimation = 16;

    /** One note of the table: the centre frequency and the half-open band [min, max) of half a
        semitone either side of it, in hertz and as exponents of 2 in octaves. */
    struct TunerRange
    {
        /** Its members (a string and plain numbers) stay valid when their bytes move. */
        using TavrelRelocatable = std::true_type;

        String name;
        double centre = 0.0;
        double reference = 0.0;
        Range<double> frequencyRange;
        Range<double> exponentRange;

        /** Records are told apart by their names. */
        bool equals(TunerRange const& other) const { return name.equals(other.name); }
    };

    /** The table is built for reference × 1/16 (single precision) as the frequency of index 0. */
    Tuner(Algorithm algorithm, int windowLength, float sampleRateToUse, int hop, float reference)
        : table(16),
          accumulator(windowLength, hop, sampleRateToUse, algorithm),
          sampleRate(sampleRateToUse)
    {
        decimator.configure(decimationFor(sampleRateToUse));
        float const r = reference * 0.0625f;
        String const* const names = Note::getNames();
        for (int i = 0; i < Note::numNotes; ++i)
        {
            TunerRange record;
            record.name = names[i];
            record.exponentRange =
                Range<double>((i - 0.5) / 12.0, (i + 0.5) / 12.0, ScaleType::Linear, 0.0f, 0.0f, true, false);
            table.insertLast(record);
        }
        setReference(r);
    }

    /** Rewrites the centres and bands for `r`, the frequency of index 0; names and exponents stay. */
    void setReference(float r)
    {
        for (int i = 0; i < table.size(); ++i)
        {
            TunerRange& record = table[i];
            record.reference = static_cast<double>(r);
            record.centre = static_cast<double>(std::pow(2.0f, static_cast<float>(i) / 12.0f) * r);
            record.frequencyRange = Range<double>(static_cast<double>(r) * std::pow(2.0, (i - 0.5) / 12.0),
                                                  static_cast<double>(r) * std::pow(2.0, (i + 0.5) / 12.0),
                                                  ScaleType::Linear, 0.0f, 0.0f, true, false);
        }
    }

    Array<TunerRange> const& getNoteTable() const noexcept { return table; }
    PitchAccumulator<T> const& getAccumulator() const noexcept { return accumulator; }

    /** Audio side: takes n samples. Each completed window is analysed over the samples after it
        (within half a hop, see PitchAccumulator), and the reading follows each analysis. */
    void accumulate(T const* in, int n)
    {
        if (n <= 0)
            return;
        std::int64_t const before = accumulator.getNumAnalyses();
        if (decimator.factor == 1)
        {
            accumulator.accumulate(in, n);
        }
        else
        {
            while (n > 0)
            {
                int const piece = std::min(n, Decimator::outputCapacity * decimator.factor);
                int const produced = decimator.process(in, piece, decimated.data());
                accumulator.accumulate(decimated.data(), produced);
                in += piece;
                n -= piece;
            }
        }
        if (accumulator.getNumAnalyses() != before)
            publish();
    }

    /** Audio side, while the input is not analysed (the owner bypassed): an analysis under way
        goes on as if n input samples had arrived, so that its reading still comes. */
    void advance(int n)
    {
        if (n <= 0 || !accumulator.isAnalysing())
            return;
        std::int64_t const before = accumulator.getNumAnalyses();
        accumulator.advance((n + decimator.factor - 1) / decimator.factor);
        if (accumulator.getNumAnalyses() != before)
            publish();
    }

    /** Empties the window and the decimation filter and forgets the detected pitch. */
    void reset()
    {
        accumulator.reset();
        decimator.clear();
        current.store(0.0, std::memory_order_relaxed);
    }

    /** A new input rate: the decimation follows it, and a change empties the analysis (what it
        holds was sampled at the old rate). */
    void setSampleRate(float rate)
    {
        if (rate == sampleRate.load(std::memory_order_relaxed))
            return;
        sampleRate.store(rate, std::memory_order_relaxed);
        decimator.configure(decimationFor(rate));
        reset();
    }
    float getSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }

    /** Input samples per analysed sample at the current rate. */
    int getDecimation() const noexcept { return decimator.factor; }

    /** The factor for an input rate. */
    static int decimationFor(float rate) noexcept
    {
        double const factor = std::floor(static_cast<double>(rate) / lowestAnalysedRate);
        if (!(factor >= 1.0))
            return 1;
        return factor > maximumDecimation ? maximumDecimation : static_cast<int>(factor);
    }

    /** The last detected frequency in cycles per input sample: 0 before the first analysis, after
        a reset, and while the last analysis found no pitch. */
    double getCurrentValue() const noexcept { return current.load(std::memory_order_relaxed); }

    /** The last detected frequency in hertz. */
    double getCurrentFrequency() const noexcept { return static_cast<double>(getSampleRate()) * getCurrentValue(); }

    /** Position of the current pitch within its note, 0 to 1 (0.5 on the centre). */
    double getCurrentPitch() const { return getPositionForFrequency(getCurrentFrequency()); }

    /** Position of p (Hz) within the note whose band holds it: 0 below the table, 1 at or above
        its top, 0 for a value in no band (NaN); otherwise linear over the band after scaling p so
        that the centre falls on the band's arithmetic middle. */
    double getPositionForFrequency(double p) const
    {
        int const count = table.size();
        if (count == 0 || table[0].frequencyRange.min > p)
            return 0.0;
        if (p >= table[count - 1].frequencyRange.max)
            return 1.0;
        int const index = findNote(p);
        if (index < 0)
            return 0.0;
        TunerRange const& record = table[index];
        double const lo = record.frequencyRange.min;
        double const hi = record.frequencyRange.max;
        double const scaled = p / (record.centre / ((lo + hi) * 0.5));
        if (scaled > hi)
            return 1.0;
        if (scaled < lo)
            return 0.0;
        return static_cast<double>(static_cast<float>((scaled - lo) / (hi - lo)));
    }

    /** The note index of p (Hz): 0 below the table, the last index at or above its top, the note
        whose band holds p otherwise, 0 when none does. */
    Note::Value getNoteForFrequency(float p) const
    {
        int const count = table.size();
        if (count == 0 || table[0].frequencyRange.min > p)
            return 0;
        if (static_cast<double>(p) >= table[count - 1].frequencyRange.max)
            return count - 1;
        int const index = findNote(static_cast<double>(p));
        return index < 0 ? 0 : index;
    }

private:
    /** Low-pass and decimation by D: a windowed-sinc filter of 8·D + 1 taps (Blackman window,
        cut-off at a quarter of the decimated rate, unity gain at DC) evaluated only at the kept
        samples. It has no feedback, so a non-finite input leaves it within a filter length. */
    struct Decimator
    {
        static constexpr int maximumTaps = 8 * maximumDecimation + 1;
        static constexpr int outputCapacity = 256;

        int factor = 1;
        int taps = 1;
        int phase = 0; // input samples since the last kept one
        int start = 0; // oldest sample of the history ring
        std::array<T, maximumTaps> coefficients{};
        std::array<T, 2 * maximumTaps> history{}; // the last `taps` inputs, kept twice over

        void configure(int d)
        {
            factor = std::max(1, std::min(d, maximumDecimation));
            taps = factor == 1 ? 1 : 8 * factor + 1;
            coefficients.fill(T(0));
            if (factor == 1)
            {
                coefficients[0] = T(1);
            }
            else
            {
                double const pi = 3.14159265358979323846;
                double const cutoff = 0.25 / factor; // cycles per input sample
                double const middle = 0.5 * (taps - 1);
                double sum = 0.0;
                for (int k = 0; k < taps; ++k)
                {
                    double const t = k - middle;
                    double const sinc = t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * t) / (pi * t);
                    double const x = 2.0 * pi * k / (taps - 1);
                    double const window = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
                    coefficients[static_cast<std::size_t>(k)] = static_cast<T>(sinc * window);
                    sum += sinc * window;
                }
                for (int k = 0; k < taps; ++k)
                    coefficients[static_cast<std::size_t>(k)] =
                        static_cast<T>(coefficients[static_cast<std::size_t>(k)] / sum);
            }
            clear();
        }

        void clear()
        {
            history.fill(T(0));
            phase = 0;
            start = 0;
        }

        // Takes n inputs; writes the kept outputs (at most n / factor + 1) and returns their count.
        int process(T const* in, int n, T* out)
        {
            int produced = 0;
            T const* const h = coefficients.data();
            for (int i = 0; i < n; ++i)
            {
                history[static_cast<std::size_t>(start)] = in[i];
                history[static_cast<std::size_t>(start + taps)] = in[i];
                if (++start == taps)
                    start = 0;
                if (++phase < factor)
                    continue;
                phase = 0;
                // The taps are symmetric: pairs of samples share a coefficient. Four partial sums
                // keep the additions from forming one long chain.
                T const* const x = history.data() + start;
                int const last = taps - 1;
                int const pairs = last / 2;
                T p0 = T(0), p1 = T(0), p2 = T(0), p3 = T(0);
                int k = 0;
                for (; k + 4 <= pairs; k += 4)
                {
                    p0 += h[k] * (x[k] + x[last - k]);
                    p1 += h[k + 1] * (x[k + 1] + x[last - k - 1]);
                    p2 += h[k + 2] * (x[k + 2] + x[last - k - 2]);
                    p3 += h[k + 3] * (x[k + 3] + x[last - k - 3]);
                }
                for (; k < pairs; ++k)
                    p0 += h[k] * (x[k] + x[last - k]);
                p1 += h[pairs] * x[pairs];
                out[produced++] = (p0 + p1) + (p2 + p3);
            }
            return produced;
        }
    };

    // After an analysis: the frequency when the window held a pitch, else 0.
    void publish()
    {
        T frequency;
        accumulator.getCurrentValue(frequency);
        T const clarity = accumulator.getCurrentClarity();
        T const energy = accumulator.getCurrentEnergy();
        double const floor = std::pow(10.0, minimumLevelDb / 10.0) * accumulator.getWindowLength();
        bool const pitched = clarity >= static_cast<T>(minimumClarity) && static_cast<double>(energy) >= floor
                             && frequency > T(0) && frequency < T(0.5);
        current.store(pitched ? static_cast<double>(frequency) / decimator.factor : 0.0, std::memory_order_relaxed);
    }

    int findNote(double p) const
    {
        for (int i = 0; i < table.size(); ++i)
        {
            Range<double> const& band = table[i].frequencyRange;
            if (p >= band.min && p < band.max)
                return i;
        }
        return -1;
    }

    Array<TunerRange> table;
    PitchAccumulator<T> accumulator;
    std::atomic<float> sampleRate;
    std::atomic<double> current{0.0};
    Decimator decimator;
    std::array<T, Decimator::outputCapacity> decimated{};
};

} // namespace Tavrel
