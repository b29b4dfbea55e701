#pragma once

#include "tavrel_dsp/memory/AlignedVector.h"

#include <cmath>
#include <memory>
#include <vector>

namespace Tavrel
{

/** Four float lanes in one 128-bit vector (portable GCC vector extension). */
struct PitchShifterLanes
{
    typedef float Vector4 __attribute__((vector_size(16)));
    Vector4 v = {0.0f, 0.0f, 0.0f, 0.0f};
    float& operator[](int i) noexcept { return reinterpret_cast<float*>(&v)[i]; }
    float operator[](int i) const noexcept { return v[i]; }
};

/** 90° phase splitter: two chains of eight second-order all-pass sections. Output B leads output A
    (chain 1 delayed by one sample) by 90° within 0.02° from 20 Hz to 20 kHz at 44.1 kHz. */
template <typename T>
class HilbertTransformer
{
public:
    static constexpr int sectionCount = 8;
    static float const chain1Coefficients[sectionCount];
    static float const chain2Coefficients[sectionCount];

    void transform(T const* in, T* outA, T* outB, int n) noexcept;
    void reset() noexcept;

private:
    T state1[sectionCount][2] = {};
    T state2[sectionCount][2] = {};
    T delayed = T(0);
};

/** Second-order band-pass sections for four bands at once. */
class ButterworthFilter
{
public:
    /** Lower and upper band edges (Hz) of the four bands; state cleared. */
    void buildBandpass(float const* lowerEdges, float const* upperEdges, float sampleRate);
    void refreshCoefficients();
    void setSampleRate(float rate)
    {
        sampleRate = rate;
        refreshCoefficients();
    }
    void reset() noexcept
    {
        w1 = PitchShifterLanes{};
        w2 = PitchShifterLanes{};
    }

    float sampleRate = 44100.0f;
    float centre[4] = {};
    float bandwidth[4] = {};
    PitchShifterLanes gain, b1, b2, a1, a2, w1, w2;
};

/** Band-pass filters splitting a signal into bands of equal logarithmic share of what remains of
    the range, but at least a minimum bandwidth, grouped by four. */
class FilterBank
{
public:
    FilterBank(float lowest, float highest, int bands, int sectionsPerBand, float minimumBandwidth, float sampleRate);
    virtual ~FilterBank() = default;

    int getBandCount() const noexcept { return bandCount; }
    int getGroupCount() const noexcept { return groupCount; }
    int getSectionsPerBand() const noexcept { return sectionsPerBand; }
    float getCentreFrequency(int band) const noexcept { return centres[static_cast<std::size_t>(band)]; }
    float getLowerEdge(int band) const noexcept { return lowerEdges[static_cast<std::size_t>(band)]; }
    float getUpperEdge(int band) const noexcept { return upperEdges[static_cast<std::size_t>(band)]; }
    float const* getCentreFrequencies() const noexcept { return centres.data(); }
    float const* getLowerEdges() const noexcept { return lowerEdges.data(); }
    float const* getUpperEdges() const noexcept { return upperEdges.data(); }
    ButterworthFilter* getSections(int group) noexcept { return sections[static_cast<std::size_t>(group)].get(); }

    void setSampleRate(float rate);
    void reset() noexcept;

private:
    int bandCount = 0;
    int sectionsPerBand = 0;
    int groupCount = 0;
    std::vector<float> centres;
    std::vector<float> lowerEdges;
    std::vector<float> upperEdges;
    std::vector<std::unique_ptr<ButterworthFilter[]>> sections;
};

/** Single-sideband frequency shift of four bands, each by its own amount (Hz, signed). */
class FrequencyShifter
{
public:
    /** Samples between exact recomputations of the oscillators from their phase; in between they
        advance by rotation, whose single-precision rounding would otherwise let their amplitude
        drift over a long session. */
    static constexpr int recomputeInterval = 4096;

    FrequencyShifter(float sampleRate, int blockSize);
    virtual ~FrequencyShifter() = default;

    void refreshShift();
    void setSampleRate(float rate)
    {
        sampleRate = rate;
        refreshShift();
    }

    /** Samples between two re-estimates of the bands' frequencies. */
    static constexpr int trackingInterval = 32;

    float sampleRate;
    int blockSize;
    int countdown = recomputeInterval;
    PitchShifterLanes shift, delta, phase, sinPhase, cosPhase, sinDelta, cosDelta, negative, nonNegative;

    // Frequency tracking: the filtered pair of a lane is an analytic signal z = b + j·a, whose
    // phase advance per sample, summed over an interval, gives the frequency of what the band
    // holds. The shift then moves that frequency to ratio × itself instead of moving the band by
    // (ratio − 1) × its centre, which would leave a partial off its band centre out of tune.
    PitchShifterLanes lastA, lastB, sumRe, sumIm, sumEnergy;
    /** Frequency measured by the last retune(), or −1 where the band held no clear tone. */
    PitchShifterLanes measured;
    /** Band energy over the last tracking interval. */
    PitchShifterLanes measuredEnergy;
    int trackedSamples = 0;

    inline void trackSample(PitchShifterLanes const& a, PitchShifterLanes const& b) noexcept
    {
        sumRe.v += b.v * lastB.v + a.v * lastA.v;
        sumIm.v += a.v * lastB.v - b.v * lastA.v;
        sumEnergy.v += a.v * a.v + b.v * b.v;
        lastA.v = a.v;
        lastB.v = b.v;
        ++trackedSamples;
    }

    /** Sets each lane's shift to (ratio − 1) × the frequency measured since the last call when
        the band held a clear tone (whether it lies in the band or leaks into it from a
        neighbour), else to (ratio − 1) × the band's centre; a lane whose shift would change sign
        keeps its shift. */
    void retune(float ratio, float const* centres) noexcept;
    void clearTracking() noexcept;
    /** Moves a lane's oscillator to a phase (wrapped), with its sine and cosine. */
    void setPhase(int lane, float value) noexcept;

    /** One sample: combines the filtered quadrature pair of each lane and advances the oscillators. */
    inline void shiftSample(PitchShifterLanes const& a, PitchShifterLanes const& b, PitchShifterLanes& y) noexcept;
};

inline void FrequencyShifter::shiftSample(PitchShifterLanes const& a, PitchShifterLanes const& b,
                                          PitchShifterLanes& y) noexcept
{
    typedef PitchShifterLanes::Vector4 V;
    V const p = nonNegative.v;
    V const q = negative.v;
    y.v = (a.v * p + b.v * q) * cosPhase.v + (b.v * p + a.v * q) * sinPhase.v;
    V next = phase.v + delta.v;
    V const pi = {3.1415927f, 3.1415927f, 3.1415927f, 3.1415927f};
    V const twoPi = {6.2831855f, 6.2831855f, 6.2831855f, 6.2831855f};
    // Lanes past π wrap back by 2π (the comparison gives −1 where true).
    auto const over = next > pi;
    next = next - twoPi * __builtin_convertvector(-over, V);
    phase.v = next;
    if (countdown > 0)
    {
        V const s = cosPhase.v * sinDelta.v + sinPhase.v * cosDelta.v;
        V const c = cosPhase.v * cosDelta.v - sinPhase.v * sinDelta.v;
        sinPhase.v = s;
        cosPhase.v = c;
        --countdown;
    }
    else
    {
        for (int k = 0; k < 4; ++k)
        {
            float f = std::fmod(phase[k], 6.2831855f);
            if (f > 3.1415927f)
                f -= 6.2831855f;
            if (f < -3.1415927f)
                f += 6.2831855f;
            phase[k] = f;
            sinPhase[k] = std::sin(f);
            cosPhase[k] = std::cos(f);
        }
        countdown = recomputeInterval;
    }
}

/** Pitch shifter without look-ahead: a 90° splitter, two banks of band-pass filters and a
    single-sideband shift per band of (ratio − 1) × its centre frequency; the shifted bands are
    summed and scaled by 1.4. Single precision, four bands per vector. */
class CorvelPitchShifter
{
public:
    CorvelPitchShifter(float ratio, int bands, int sectionsPerBand, float minimumBandwidth, float sampleRate);
    virtual ~CorvelPitchShifter() = default;

    void setSampleRate(float sampleRate);
    void setBlockSize(int blockSize);
    void resetMemory();
    /** At most getBlockSize() samples; in and out may be the same array. A block whose output
        is not finite (non-finite input) gives silence from there on and puts the signal memory
        back at rest, so the shifter plays again from the next block without a reset. */
    void process(float* in, float* out, int n);

    int getBlockSize() const noexcept { return blockSize; }
    int getBandCount() const noexcept { return bandCount; }
    int getShifterCount() const noexcept { return shifterCount; }
    FilterBank& getFilterBank1() noexcept { return bank1; }
    FilterBank& getFilterBank2() noexcept { return bank2; }
    FrequencyShifter& getShifter(int group) noexcept { return *shifters[static_cast<std::size_t>(group)]; }

    /** The current pitch ratio, kept by the owner. */
    float ratio;
    /** Each band's shift follows the frequency it holds (see FrequencyShifter); off, every band
        moves by the fixed amount its owner set. */
    bool frequencyTracking = true;

private:
    void alignNeighbourPhases() noexcept;
    void recoverFromNonFiniteInput(float* out, int n) noexcept;

    int bandCount;
    int shifterCount = 0;
    int trackedSamples = 0;
    int blockSize = 256;
    HilbertTransformer<float> hilbert;
    FilterBank bank1;
    FilterBank bank2;
    std::vector<std::unique_ptr<FrequencyShifter>> shifters;
    Vector<float> bufferA;
    Vector<float> bufferB;
    Vector<float> accumulator;
};

extern template class HilbertTransformer<float>;

} // namespace Tavrel
