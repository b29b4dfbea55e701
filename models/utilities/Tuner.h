#pragma once

#include "models/utilities/Note.h"
#include "tavrel_components/parameters/Range.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/text/String.h"
#include "tavrel_dsp/analysis/PitchAccumulator.h"

#include <atomic>
#include <cmath>
#include <type_traits>

namespace Tavrel
{

/** Pitch follower with a table of 88 equal-tempered notes.

    The accumulator analyses the latest `windowLength` samples every `hop` samples; the detected
    frequency (cycles per sample) is published for readers on other threads in a relaxed atomic,
    so the user interface can poll it while the audio thread accumulates. The note table is read
    and rewritten by the polling side only. */
template <typename T>
class Tuner
{
public:
    using Algorithm = typename PitchDetector<T>::Algorithm;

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
        : table(16), accumulator(windowLength, hop, sampleRateToUse, algorithm), sampleRate(sampleRateToUse)
    {
        float const r = reference * 0.0625f;
        String const* const names = Note::getNames();
        for (int i = 0; i < Note::numNotes; ++i)
        {
            TunerRange record;
            record.name = names[i];
            record.exponentRange = Range<double>((i - 0.5) / 12.0, (i + 0.5) / 12.0, ScaleType::Linear, 0.0f, 0.0f, true, false);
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

    /** Audio side: takes n samples, analysing whenever a hop completes. */
    void accumulate(T const* in, int n)
    {
        if (n <= 0)
            return;
        accumulator.accumulate(in, n);
        T value;
        accumulator.getCurrentValue(value);
        current.store(static_cast<double>(value), std::memory_order_relaxed);
    }

    /** Empties the window and forgets the detected pitch. */
    void reset()
    {
        accumulator.reset();
        current.store(0.0, std::memory_order_relaxed);
    }

    void setSampleRate(float rate) noexcept { sampleRate.store(rate, std::memory_order_relaxed); }
    float getSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }

    /** The last detected frequency in cycles per sample (0 before the first analysis). */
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
};

} // namespace Tavrel
