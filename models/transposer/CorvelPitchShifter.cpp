/*
 * Shifts pitch by splitting the input into a quadrature pair, filtering both halves through
 * matching band-pass banks, and moving each band by its own frequency offset before summing.
 * process() does this sample by sample, four bands at a time, and with tracking on also sums each
 * band's phase advance. Every 32 samples those sums set new offsets, and the oscillators of
 * neighbouring bands are then drawn together. Filter memory, oscillator phases and tracking sums
 * carry over between calls, so a stream may be cut into blocks freely. Both banks and the shifters
 * use the same group index and must stay built alike.
 */
#include "models/transposer/CorvelPitchShifter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace Tavrel
{

namespace
{
constexpr float twoPiF = 6.2831855f;
constexpr float piF = 3.1415927f;
} // namespace

template <typename T>
float const HilbertTransformer<T>::chain1Coefficients[HilbertTransformer<T>::sectionCount] = {
    0.9995336f, 0.9970231f, 0.99118406f, 0.9755971f, 0.93388945f, 0.82755935f, 0.59095794f, 0.21985206f};

template <typename T>
float const HilbertTransformer<T>::chain2Coefficients[HilbertTransformer<T>::sectionCount] = {
    0.9984784f, 0.9947861f, 0.9852872f, 0.9597163f, 0.8924666f, 0.72967243f, 0.41320083f, 0.06199008f};

// Each section computes y[n] = x[n−2] − c·(x[n] − y[n−2]), an all-pass in steps of two samples.
// With c = 0.5, an impulse of 1 gives −0.5, 0, 0.75. The magnitude stays flat and only the phase
// differs between the chains.
template <typename T>
void HilbertTransformer<T>::transform(T const* in, T* outA, T* outB, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Read before either output is written, so the input array may also be an output array.
        T const x = in[i];
        T a = x;
        for (int k = 0; k < sectionCount; ++k)
        {
            T const c = static_cast<T>(chain1Coefficients[k]);
            T const y = state1[k][1] - c * a;
            // The state is a two-sample delay of c·y + a: the newer value must move to slot 1
            // before slot 0 is overwritten.
            state1[k][1] = state1[k][0];
            state1[k][0] = c * y + a;
            a = y;
        }
        T b = x;
        for (int k = 0; k < sectionCount; ++k)
        {
            T const c = static_cast<T>(chain2Coefficients[k]);
            T const y = state2[k][1] - c * b;
            state2[k][1] = state2[k][0];
            state2[k][0] = c * y + b;
            b = y;
        }
        // Emits chain 1's result from the previous sample, then stores the current one; without
        // this delay the two outputs would not be in quadrature.
        outA[i] = delayed;
        delayed = a;
        outB[i] = b;
    }
}

template <typename T>
void HilbertTransformer<T>::reset() noexcept
{
    std::memset(state1, 0, sizeof(state1));
    std::memset(state2, 0, sizeof(state2));
    delayed = T(0);
}

// The member definitions live in this source, so another sample type needs its own instantiation
// here.
template class HilbertTransformer<float>;

// The centre is the geometric mean of the edges, so 100 and 400 Hz give 200 Hz; both edges must be
// positive for the logarithms. The sample rate, centres and widths must be set before
// refreshCoefficients() reads them.
void ButterworthFilter::buildBandpass(float const* lowerEdges, float const* upperEdges, float rate)
{
    sampleRate = rate;
    for (int k = 0; k < 4; ++k)
    {
        centre[k] = std::exp((std::log(lowerEdges[k]) + std::log(upperEdges[k])) * 0.5f);
        bandwidth[k] = std::fabs(upperEdges[k] - lowerEdges[k]);
    }
    refreshCoefficients();
    reset();
}

// Works only from the stored centre, width and rate, leaving w1 and w2 alone, so a rate change
// keeps the filter memory. Widths must lie above 0 and below half the sample rate. A 100 Hz band
// at 44100 Hz gives C ≈ 140.4, gain ≈ 0.0071 and a2 ≈ 0.986.
void ButterworthFilter::refreshCoefficients()
{
    for (int k = 0; k < 4; ++k)
    {
        float const C = 1.0f / std::tan(piF * bandwidth[k] / sampleRate);
        float const g = 1.0f / (C + 1.0f);
        gain[k] = g;
        // process() folds b1 = 0 and b2 = −gain into gain·(w − w2), so a numerator of another
        // shape would need a change there too.
        b1[k] = 0.0f;
        b2[k] = -g;
        a1[k] = -C * 2.0f * std::cos(twoPiF * centre[k] / sampleRate) * g;
        a2[k] = (C - 1.0f) * g;
    }
}

FilterBank::FilterBank(float lowest, float highest, int bands, int sectionCount, float minimumBandwidth, float rate)
{
    // Bands come in whole vectors of four: a request for 10 gives 2 groups and 8 bands, and zero
    // or fewer gives none.
    groupCount = bands > 0 ? bands / 4 : 0;
    bandCount = groupCount * 4;
    sectionsPerBand = sectionCount > 0 ? sectionCount : 0;
    centres.resize(static_cast<std::size_t>(bandCount));
    lowerEdges.resize(static_cast<std::size_t>(bandCount));
    upperEdges.resize(static_cast<std::size_t>(bandCount));
    float l = std::log(lowest);
    float const L = std::log(highest);
    for (int i = 0; i < bandCount; ++i)
    {
        float const lower = std::exp(l);
        // Each band takes an equal logarithmic share of what is left, so widening one narrows the
        // shares of those above. From 100 to 1600 Hz in four bands with a 150 Hz minimum, the
        // first would end at 200, is widened to 250, and the second then ends near 464.
        float r = l + (L - l) / static_cast<float>(bandCount - i);
        float upper = std::exp(r);
        // Should widened bands pass the highest frequency, the step turns negative and this test
        // catches it, so with a positive minimum the edges keep rising beyond the range.
        if (upper - lower < minimumBandwidth)
        {
            upper = lower + minimumBandwidth;
            r = std::log(upper);
        }
        lowerEdges[static_cast<std::size_t>(i)] = lower;
        upperEdges[static_cast<std::size_t>(i)] = upper;
        centres[static_cast<std::size_t>(i)] = std::exp((l + r) * 0.5f);
        l = r;
        // The fourth band completes a group; its edges lie at i − 3 to i, contiguous as
        // buildBandpass() expects.
        if (i % 4 == 3)
        {
            std::unique_ptr<ButterworthFilter[]> group(
                sectionsPerBand > 0 ? new ButterworthFilter[static_cast<std::size_t>(sectionsPerBand)] : nullptr);
            for (int s = 0; s < sectionsPerBand; ++s)
                group[static_cast<std::size_t>(s)].buildBandpass(&lowerEdges[static_cast<std::size_t>(i - 3)],
                                                                 &upperEdges[static_cast<std::size_t>(i - 3)], rate);
            sections.push_back(std::move(group));
        }
    }
}

void FilterBank::setSampleRate(float rate)
{
    for (auto& group : sections)
        for (int s = 0; s < sectionsPerBand; ++s)
            group[static_cast<std::size_t>(s)].setSampleRate(rate);
}

void FilterBank::reset() noexcept
{
    for (auto& group : sections)
        for (int s = 0; s < sectionsPerBand; ++s)
            group[static_cast<std::size_t>(s)].reset();
}

FrequencyShifter::FrequencyShifter(float rate, int block) : sampleRate(rate), blockSize(block) {}

// Derives the sign masks, phase step and sines from shift, so it must run after shift or
// sampleRate is changed directly.
void FrequencyShifter::refreshShift()
{
    for (int k = 0; k < 4; ++k)
    {
        float const s = shift[k];
        bool const flips = (s < 0.0f && negative[k] == 0.0f) || (s >= 0.0f && negative[k] != 0.0f);
        // shiftSample() forms a·cos + b·sin for upward shifts and b·cos + a·sin for downward ones.
        // Swapping sine and cosine through the phase on a sign change therefore keeps the output
        // continuous. Before the first refresh both are zero and there is no phase to convert.
        if (flips && !(sinPhase[k] == 0.0f && cosPhase[k] == 0.0f))
            phase[k] = std::atan2(cosPhase[k], sinPhase[k]);
        negative[k] = s < 0.0f ? 1.0f : 0.0f;
        nonNegative[k] = s < 0.0f ? 0.0f : 1.0f;
        delta[k] = std::fabs(s) * twoPiF / sampleRate;
        sinPhase[k] = std::sin(phase[k]);
        cosPhase[k] = std::cos(phase[k]);
        sinDelta[k] = std::sin(delta[k]);
        cosDelta[k] = std::cos(delta[k]);
    }
}

void FrequencyShifter::retune(float ratio, float const* centres) noexcept
{
    float const factor = ratio - 1.0f;
    for (int k = 0; k < 4; ++k)
    {
        float frequency = centres[k];
        measured[k] = -1.0f;
        float const energy = sumEnergy[k];
        measuredEnergy[k] = energy;
        // The sums hold z[n] times the conjugate of z[n−1]. For a steady tone their magnitude
        // nearly equals the energy; for noise or mixed tones the terms partly cancel.
        float const coherence = std::sqrt(sumRe[k] * sumRe[k] + sumIm[k] * sumIm[k]);
        // Near-silent or incoherent bands use their centre instead, and so does a NaN sum, since
        // it fails these comparisons.
        if (energy > 1e-14f * static_cast<float>(trackedSamples) && coherence >= 0.5f * energy)
        {
            // The angle is the mean phase advance per sample: 0.0627 rad at 44100 Hz is about 440
            // Hz.
            float const f = std::atan2(sumIm[k], sumRe[k]) * sampleRate / twoPiF;
            if (f > 0.0f)
            {
                frequency = f;
                measured[k] = f;
            }
        }
        float const s = factor * frequency;
        if ((s < 0.0f) != (negative[k] != 0.0f))
            continue; // a sign change goes through refreshShift() with the owner's shifts
        if (s == shift[k])
            continue;
        shift[k] = s;
        delta[k] = std::fabs(s) * twoPiF / sampleRate;
        sinDelta[k] = std::sin(delta[k]);
        cosDelta[k] = std::cos(delta[k]);
    }
    // lastA and lastB are kept, so the first sample of the next interval still measures its
    // advance across the boundary.
    sumRe = PitchShifterLanes{};
    sumIm = PitchShifterLanes{};
    sumEnergy = PitchShifterLanes{};
    trackedSamples = 0;
}

// Sine and cosine must move with the phase: shiftSample() rotates them on their own and reads the
// phase back only when its countdown runs out.
void FrequencyShifter::setPhase(int lane, float value) noexcept
{
    phase[lane] = std::remainder(value, twoPiF);
    sinPhase[lane] = std::sin(phase[lane]);
    cosPhase[lane] = std::cos(phase[lane]);
}

// Clearing lastA and lastB as well keeps the next sample from being compared with one from before
// the break.
void FrequencyShifter::clearTracking() noexcept
{
    lastA = PitchShifterLanes{};
    lastB = PitchShifterLanes{};
    sumRe = PitchShifterLanes{};
    sumIm = PitchShifterLanes{};
    sumEnergy = PitchShifterLanes{};
    trackedSamples = 0;
}

// The range is narrowed so that both a band and its shifted copy fit within 3 to 11757 Hz: ratio 2
// stops at 5878.5 Hz, and ratio 0.5 starts at 6 Hz. The ratio must be positive.
CorvelPitchShifter::CorvelPitchShifter(float r, int bands, int sectionsPerBand, float minimumBandwidth, float rate)
    : ratio(r),
      bandCount(bands),
      bank1(3.0f / std::min(1.0f, r), 11757.0f / std::max(1.0f, r), bands, sectionsPerBand, minimumBandwidth, rate),
      bank2(3.0f / std::min(1.0f, r), 11757.0f / std::max(1.0f, r), bands, sectionsPerBand, minimumBandwidth, rate)
{
    shifterCount = bank1.getGroupCount();
    for (int g = 0; g < shifterCount; ++g)
    {
        auto shifter = std::make_unique<FrequencyShifter>(rate, blockSize);
        for (int k = 0; k < 4; ++k)
        {
            float const c = bank1.getCentreFrequency(4 * g + k);
            // The offset is (ratio − 1) times the centre: ratio 1.5 moves a 440 Hz band up by 220
            // Hz.
            shifter->shift[k] = r * c - c;
        }
        shifter->refreshShift();
        shifters.push_back(std::move(shifter));
    }
    bufferA = Vector<float>(blockSize);
    bufferB = Vector<float>(blockSize);
    accumulator = Vector<float>(blockSize);
    resetMemory();
}

void CorvelPitchShifter::setSampleRate(float rate)
{
    bank1.setSampleRate(rate);
    bank2.setSampleRate(rate);
    for (auto& shifter : shifters)
        if (shifter->sampleRate != rate)
            shifter->setSampleRate(rate);
}

// Keeps the buffers at least blockSize long, which process() relies on when it clamps n. A smaller
// size keeps the larger buffers, and sizes below 1 change nothing.
void CorvelPitchShifter::setBlockSize(int size)
{
    if (size > blockSize)
    {
        bufferA = Vector<float>(size);
        bufferB = Vector<float>(size);
        accumulator = Vector<float>(size);
    }
    if (size < 1)
        return;
    blockSize = size;
    for (auto& shifter : shifters)
        shifter->blockSize = size;
}

void CorvelPitchShifter::resetMemory()
{
    bufferA.clear();
    bufferB.clear();
    accumulator.clear();
    hilbert.reset();
    bank1.reset();
    bank2.reset();
    // Nothing heard before the reset survives it: each band's shift goes back to the one of its
    // centre (the tracked frequencies are forgotten) and its oscillator to phase 0 (the phases
    // moved with time and with the neighbour alignment).
    for (int g = 0; g < shifterCount; ++g)
    {
        FrequencyShifter& shifter = *shifters[static_cast<size_t>(g)];
        // Restarts the recomputation cycle too, so equal input after a reset meets the same
        // rounding.
        shifter.countdown = FrequencyShifter::recomputeInterval;
        shifter.clearTracking();
        for (int k = 0; k < 4; ++k)
        {
            float const c = bank1.getCentreFrequency(4 * g + k);
            shifter.shift[k] = ratio * c - c;
            shifter.measured[k] = -1.0f;
            shifter.measuredEnergy[k] = 0.0f;
        }
        shifter.refreshShift();
        // Has to follow refreshShift(), which turns phase 0 into π/2 when the shift's sign flips.
        for (int k = 0; k < 4; ++k)
            shifter.setPhase(k, 0.0f);
    }
    trackedSamples = 0;
}

void CorvelPitchShifter::alignNeighbourPhases() noexcept
{
    // Neighbouring bands that hold the same partial both move it to the same frequency; their
    // outputs add up as at ratio 1 only when their oscillators also agree in phase. Each such pair
    // glides towards its energy-weighted mean phase, so the stronger band barely moves. Bands
    // holding different partials are left alone.
    FrequencyShifter* lowerShifter = nullptr;
    // The lower neighbour is carried across groups, so lane 3 of one shifter pairs with lane 0 of
    // the next.
    int lowerLane = 0;
    for (int g = 0; g < shifterCount; ++g)
    {
        FrequencyShifter& shifter = *shifters[static_cast<std::size_t>(g)];
        for (int k = 0; k < 4; ++k)
        {
            if (lowerShifter != nullptr)
            {
                float const f1 = lowerShifter->measured[lowerLane];
                float const f2 = shifter.measured[k];
                // Unclear bands hold −1 and are skipped. The tolerance is 0.2 %, or 0.88 Hz at 440
                // Hz.
                if (f1 > 0.0f && f2 > 0.0f && std::fabs(f2 - f1) <= 0.002f * f2)
                {
                    float const e1 = lowerShifter->measuredEnergy[lowerLane];
                    float const e2 = shifter.measuredEnergy[k];
                    // Takes the short way round the circle: phases 3.0 and −3.0 differ by 0.28,
                    // not by 6.
                    float const d = std::remainder(shifter.phase[k] - lowerShifter->phase[lowerLane], twoPiF);
                    float const total = e1 + e2;
                    if (total > 0.0f)
                    {
                        // Each pass closes half the gap. With d = 0.2, e1 = 3 and e2 = 1, the
                        // lower phase rises by 0.025 and the upper falls by 0.075, leaving 0.1.
                        lowerShifter->setPhase(lowerLane, lowerShifter->phase[lowerLane] + 0.5f * d * (e2 / total));
                        shifter.setPhase(k, shifter.phase[k] - 0.5f * d * (e1 / total));
                    }
                }
            }
            lowerShifter = &shifter;
            lowerLane = k;
        }
    }
}

void CorvelPitchShifter::process(float* in, float* out, int n)
{
    n = std::min(n, blockSize);
    if (n <= 0)
        return;
    float* const A = bufferA.data;
    float* const B = bufferB.data;
    // Consumes the whole input before out is written, which is what lets in and out be the same
    // array.
    hilbert.transform(in, A, B, n);
    int const sections = bank1.getSectionsPerBand();
    bool const tracking = frequencyTracking && ratio != 1.0f;
    float const* const centres = bank1.getCentreFrequencies();
    bool finite = true;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int g = 0; g < shifterCount; ++g)
        {
            // The banks share coefficients but not memory, so A and B undergo the same phase
            // change and stay in quadrature.
            ButterworthFilter* const s1 = bank1.getSections(g);
            ButterworthFilter* const s2 = bank2.getSections(g);
            FrequencyShifter& shifter = *shifters[static_cast<std::size_t>(g)];
            PitchShifterLanes a, b;
            a.v = PitchShifterLanes::Vector4{A[i], A[i], A[i], A[i]};
            b.v = PitchShifterLanes::Vector4{B[i], B[i], B[i], B[i]};
            for (int s = 0; s < sections; ++s)
            {
                ButterworthFilter& f = s1[s];
                ButterworthFilter& h = s2[s];
                // Direct form II: one pair of delayed values per section serves both the poles and
                // the zeros.
                PitchShifterLanes::Vector4 const wa = a.v - f.a1.v * f.w1.v - f.a2.v * f.w2.v;
                a.v = f.gain.v * (wa - f.w2.v);
                f.w2.v = f.w1.v;
                f.w1.v = wa;
                PitchShifterLanes::Vector4 const wb = b.v - h.a1.v * h.w1.v - h.a2.v * h.w2.v;
                b.v = h.gain.v * (wb - h.w2.v);
                h.w2.v = h.w1.v;
                h.w1.v = wb;
            }
            // Measures the filtered pair before it is shifted, since the offset is derived from
            // the incoming frequency.
            if (tracking)
                shifter.trackSample(a, b);
            PitchShifterLanes y;
            shifter.shiftSample(a, b, y);
            sum += y[0] + y[1] + y[2] + y[3];
        }
        out[i] = 1.4f * sum;
        // Written as <= so that NaN fails as well as infinity.
        finite = finite && std::fabs(sum) <= FLT_MAX;
        // The counter is a member, so the interval runs on across blocks of any length.
        if (tracking && ++trackedSamples == FrequencyShifter::trackingInterval)
        {
            // All groups are retuned first, because the alignment compares measurements across
            // group boundaries.
            for (int g = 0; g < shifterCount; ++g)
                shifters[static_cast<std::size_t>(g)]->retune(ratio, centres + 4 * g);
            alignNeighbourPhases();
            trackedSamples = 0;
        }
    }
    if (!finite)
        recoverFromNonFiniteInput(out, n);
}

void CorvelPitchShifter::recoverFromNonFiniteInput(float* out, int n) noexcept
{
    // A non-finite input reached the recursive filters, whose memory would keep it for ever: the
    // block's non-finite samples become silence, and the splitter, the filters and the frequency
    // tracking start again from rest (the shifts and the oscillators' phases stay, unless they are
    // no longer finite either). The next finite input plays as after a reset.
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(out[i]) <= FLT_MAX))
            out[i] = 0.0f;
    hilbert.reset();
    bank1.reset();
    bank2.reset();
    for (auto& shifter : shifters)
    {
        shifter->clearTracking();
        // The rotation feeds sine and cosine back into themselves, so a NaN there would last until
        // the next exact recomputation, and a NaN phase would outlast even that.
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(shifter->phase[k]) || !std::isfinite(shifter->sinPhase[k])
                || !std::isfinite(shifter->cosPhase[k]))
                shifter->setPhase(k, 0.0f);
    }
    // Kept in step with the shifters' own counts, which clearTracking() has just zeroed.
    trackedSamples = 0;
}

} // namespace Tavrel
