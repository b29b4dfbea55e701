/*
 * Shifts pitch in the frequency domain, one spectrum at a time. Each frame is conjugated, turned
 * into a power spectrum and split into regions with one peak bin each; synthesis then moves each
 * region by its peak's displacement and turns it by one phasor. Analysis must run before
 * synthesis, which reads the regions, peak positions and power pointer that analysis leaves in
 * members. Only the phasors and the frame counter carry meaning from one frame to the next.
 */
#include "models/transposer/PhaseLockedVocoder.h"

#include "tavrel_core/containers/ArrayAlgorithms.h"

#include <algorithm>
#include <cmath>

namespace Tavrel
{

namespace
{
constexpr double twoPi = 6.283185307179586;
// Start of every running minimum: 1e30 as a single-precision constant.
constexpr double minimumStart = static_cast<double>(1e30f);

// p is a power, hence the factor 10: p = 0.01 gives −20 dB.
inline double decibels(double p)
{
    double const db = 10.0 * std::log10(p);
    return db > -100.0 ? db : -100.0; // also maps log10(0) = −inf and NaN-free zero powers to −100
}
} // namespace

// Virtual calls made by a base constructor do not reach this class, so the arrays are sized here.
template <typename T>
PhaseLockedVocoder<T>::PhaseLockedVocoder(int window, int hop, int pad, float rate)
    : FrequencySpectrumProcessor<T>(window, hop, pad, rate)
{
    initialize();
}

// Reads the bin count, padding and overlap from the base class, so those must be current before
// the call. It also sets the phasors back to 1, which drops the accumulated phase.
template <typename T>
void PhaseLockedVocoder<T>::initialize()
{
    int const B = this->binCount;
    powerStore.assign(static_cast<std::size_t>(B) + 4, T(0));
    power = powerStore.data() + 2;
    peakBins.assign(static_cast<std::size_t>(B), 0);
    // Has to come before the region arrays are sized, because it replaces bandCount.
    fillHardBounds();
    // Detected-peak mode keeps at most bandCount regions, fixed-band mode exactly bandCount.
    std::size_t const regions = static_cast<std::size_t>(std::max(bandCount, 1));
    regionBoundaries.assign(regions, 0);
    peakPositions.assign(regions, 0.0);
    phasorReal.resize(static_cast<std::size_t>(B), T(0));
    phasorImag.resize(static_cast<std::size_t>(B), T(0));
    std::fill(phasorReal.begin(), phasorReal.end(), T(1));
    std::fill(phasorImag.begin(), phasorImag.end(), T(0));
    int const overlap = this->overlapFactor;
    // Phase turn per frame for a shift of one bin. With padding 4 and overlapFactor 8 it is 2π /
    // 32, so a shift of 8 bins turns by a quarter circle each frame.
    phaseStep = this->padding * overlap > 0 ? twoPi / (this->padding * overlap) : 0.0;
}

// Spaces boundaries evenly in log frequency with bin B standing for high. The ratio cancels in e /
// high, so apart from rounding the result does not depend on pitchRatio and a later pitch change
// needs no refill.
template <typename T>
void PhaseLockedVocoder<T>::fillHardBounds()
{
    int const B = this->binCount;
    double const ratio = pitchRatio > 0.0 ? pitchRatio : 1.0;
    double const low = 20.0 / ratio;
    double const high = 22000.0 / ratio;
    int const n = std::max(bandCount, 1);
    double const logLow = std::log(low);
    double const logStep = (std::log(high) - logLow) / n;
    fixedBoundaries.clear();
    int previous = 0;
    for (int k = 1;; ++k)
    {
        double const e = std::exp(logLow + k * logStep);
        int const b = static_cast<int>(std::trunc(B * e / high + 0.5));
        // Boundaries must strictly increase, though low bands are narrower than a bin. With B =
        // 2048 and n = 500, k = 1 gives 1.89, rounded to 2; k = 2 gives 1.91, also 2, and is
        // pushed up to 3.
        int const boundary = b > previous ? b : previous + 1;
        if (boundary >= B)
            break;
        fixedBoundaries.push_back(boundary);
        previous = boundary;
    }
    regionCount = static_cast<int>(fixedBoundaries.size());
    bandCount = regionCount;
}

// Powers and regions need no clearing, since each frame rewrites them before they are read.
template <typename T>
void PhaseLockedVocoder<T>::onMemoryReset()
{
    std::fill(phasorReal.begin(), phasorReal.end(), T(1));
    std::fill(phasorImag.begin(), phasorImag.end(), T(0));
    frameCounter = 0;
}

template <typename T>
void PhaseLockedVocoder<T>::onProcessingConfigChange(int, int, int)
{
    initialize();
}

// Conjugates in on entry, in place and without turning it back, and out on exit. The phase
// rotation in synthesize() therefore acts with the opposite sign on the real output.
template <typename T>
void PhaseLockedVocoder<T>::processFrequencySpectrum(ComplexVector* in, ComplexVector* out, int bins)
{
    int const B = std::min(bins, this->binCount);
    for (int k = 0; k < B; ++k)
        in->imag[k] = -in->imag[k];
    for (int k = 0; k < B; ++k)
        power[k] = in->real[k] * in->real[k] + in->imag[k] * in->imag[k];
    analyze(in, power);
    synthesize(in, out);
    // Runs from 0 to 19. The phasors are renormalised at 0, so in the first frame after a reset
    // and every twentieth from there.
    frameCounter = (frameCounter + 1) % 20;
    for (int k = 0; k < B; ++k)
        out->imag[k] = -out->imag[k];
}

// Keeps the pointer p rather than a copy, so the powers must stay valid and unchanged until
// synthesize() is done.
template <typename T>
void PhaseLockedVocoder<T>::analyze(ComplexVector*, T const* p)
{
    analysed = p;
    if (boundaryMode == 1)
    {
        boundariesFromFixedBands();
        fillPeaks();
        if (mergeRegions)
            mergePeaks();
    }
    else
    {
        boundariesFromDetectedPeaks();
    }
    fillPeakPositions();
}

// Moves each fixed boundary to the quietest pair of bins nearby. R regions need R − 1 boundaries,
// so the last fixed one is not used.
template <typename T>
void PhaseLockedVocoder<T>::boundariesFromFixedBands()
{
    T const* const P = analysed;
    int const B = this->binCount;
    int const R = static_cast<int>(fixedBoundaries.size());
    regionCount = R;
    for (int i = 0; i + 1 < R; ++i)
    {
        int const F = fixedBoundaries[static_cast<std::size_t>(i)];
        // The search spans meet halfway between neighbours without overlapping, which keeps the
        // results increasing. For 10, 20, 30 the middle boundary searches k = 16 to 25 and the
        // next one starts at 26.
        int const lo = i == 0 ? 1 : (fixedBoundaries[static_cast<std::size_t>(i - 1)] + F + 1) / 2;
        int const hi = i == R - 2 ? B - 2 : (F + fixedBoundaries[static_cast<std::size_t>(i + 1)]) / 2;
        int best = F;
        if (lo < hi)
        {
            double minimum = minimumStart;
            for (int k = lo + 1; k <= hi; ++k)
            {
                // Boundary k separates bins k − 1 and k, and k belongs to the upper region. If no
                // sum is below the start value, the fixed boundary stays.
                double const sum = P[k - 1] + P[k];
                if (sum < minimum)
                {
                    minimum = sum;
                    best = k;
                }
            }
        }
        regionBoundaries[static_cast<std::size_t>(i)] = best;
    }
}

// The region arrays hold as many entries as bandCount had at initialisation, so raising bandCount
// needs initialize() before this runs.
template <typename T>
void PhaseLockedVocoder<T>::boundariesFromDetectedPeaks()
{
    T const* const P = analysed;
    int const B = this->binCount;
    int found = 0;
    // Strict on the left and not on the right, so a run of equal powers gives one peak: in 1, 5,
    // 5, 1 only the first 5 passes.
    for (int k = 0; k < B; ++k)
        if (P[k] > P[k - 1] && P[k] > P[k - 2] && P[k] >= P[k + 1] && P[k] >= P[k + 2])
            peakBins[static_cast<std::size_t>(found++)] = k;
    // Ordering by power decides which peaks survive the cut to bandCount.
    if (found > 1)
        Arrays::Sorting::ShellSort::sort(peakBins.data(), P, found);
    int const kept = std::min(found, std::max(bandCount, 0));
    // The boundary search below walks from each peak up to the next, so the kept bins have to be
    // back in frequency order.
    if (kept > 1)
        Arrays::Sorting::QuickSort::sort(peakBins.data(), kept, 0, kept - 1, true);
    regionCount = kept;
    for (int i = 0; i + 1 < kept; ++i)
    {
        int const a = peakBins[static_cast<std::size_t>(i)];
        int const b = peakBins[static_cast<std::size_t>(i + 1)];
        int best = (a + b) / 2;
        double minimum = minimumStart;
        for (int k = a; k < b; ++k)
        {
            double const sum = P[k] + P[k + 1];
            if (sum < minimum)
            {
                minimum = sum;
                best = k;
            }
        }
        regionBoundaries[static_cast<std::size_t>(i)] = best;
    }
}

// Takes the strongest bin of each region, then follows the slope, possibly out of the region. If
// region 10–20 still rises at bin 19 towards a peak at 22, it gets peak 22, and that is how
// mergePeaks() recognises it as part of a neighbour.
template <typename T>
void PhaseLockedVocoder<T>::fillPeaks()
{
    T const* const P = analysed;
    int const B = this->binCount;
    for (int i = 0; i < regionCount; ++i)
    {
        int const lo = regionLow(i);
        int const hi = regionHigh(i, B - 1);
        int b = 0;
        if (lo >= hi)
        {
            b = (lo + hi) / 2;
        }
        else
        {
            b = lo;
            for (int k = lo + 1; k < hi; ++k)
                if (P[k] > P[b])
                    b = k;
        }
        // Climb to the nearest local maximum; every step goes uphill, the cap only guards the loop.
        for (int steps = 0; steps < B && P[b - 1] != P[b + 1] && !(P[b] > P[b - 1] && P[b] >= P[b + 1]); ++steps)
        {
            if (P[b - 1] > P[b + 1])
            {
                if (b == 0)
                    break;
                --b;
            }
            else
            {
                if (b == B - 1)
                    break;
                ++b;
            }
        }
        peakBins[static_cast<std::size_t>(i)] = b;
    }
}

// Merges by moving boundaries; regionCount stays. A region holding its own peak absorbs neighbours
// that climbed to the same bin, and these become empty, which synthesize() skips. The first pass
// absorbs upwards, the second downwards.
template <typename T>
void PhaseLockedVocoder<T>::mergePeaks()
{
    int const B = this->binCount;
    int const R = regionCount;
    auto commit = [this](int from, int to, int value) {
        for (int k = from; k < to; ++k)
            regionBoundaries[static_cast<std::size_t>(k)] = value;
    };

    {
        bool haveStart = false, haveValue = false, havePeak = false;
        int start = 0, value = 0, lastPeak = 0;
        for (int i = 0; i < R; ++i)
        {
            int const lo = regionLow(i);
            int const hi = regionHigh(i, B - 1);
            if (hi <= lo)
                continue;
            int const peak = peakBins[static_cast<std::size_t>(i)];
            if (lo <= peak && peak < hi)
            {
                // Closes the run before this region. With boundaries 10, 20, 30, region 1 holding
                // peak 15 and region 2 climbing to it, commit(1, 3, 30) makes region 1 span 10–30
                // and region 2 span 30–30.
                if (haveStart && haveValue && start < i)
                    commit(start, i, value);
                haveValue = false;
                haveStart = true;
                start = i;
                havePeak = true;
                lastPeak = peak;
            }
            else if (havePeak && peak == lastPeak)
            {
                haveValue = true;
                value = hi;
            }
            else
            {
                // This region climbed to some other peak, so the run ends here. If that peak lies
                // above, the downward pass picks the region up.
                if (haveStart && haveValue && start < i)
                    commit(start, i, value);
                haveStart = false;
            }
        }
        if (haveStart && haveValue && start < R - 1)
            commit(start, R - 1, value);
    }
    {
        bool haveEnd = false, haveValue = false, havePeak = false;
        int end = 0, value = 0, lastPeak = 0;
        for (int j = R - 1; j >= 0; --j)
        {
            int const lo = regionLow(j);
            int const hi = regionHigh(j, B - 1);
            if (hi <= lo)
                continue;
            int const peak = peakBins[static_cast<std::size_t>(j)];
            if (lo <= peak && peak < hi)
            {
                if (haveEnd && haveValue && end > j)
                    commit(j, end, value);
                haveValue = false;
                haveEnd = true;
                end = j;
                havePeak = true;
                lastPeak = peak;
            }
            else if (havePeak && peak == lastPeak)
            {
                haveValue = true;
                value = lo;
            }
            else
            {
                if (haveEnd && haveValue && end > j)
                    commit(j, end, value);
                haveEnd = false;
            }
        }
        if (haveEnd && end > 0 && haveValue)
            commit(0, end, value);
    }
}

// Fits a parabola through the decibel values around the peak to place it between bins. Values −6,
// 0, −3 give k + 0.17, towards the louder side. Three equal values give 0 / 0, and the bin itself
// is used.
template <typename T>
void PhaseLockedVocoder<T>::fillPeakPositions()
{
    T const* const P = analysed;
    for (int i = 0; i < regionCount; ++i)
    {
        int const k = peakBins[static_cast<std::size_t>(i)];
        double const a = decibels(P[k - 1]);
        double const b = decibels(P[k]);
        double const c = decibels(P[k + 1]);
        double const position = k + 0.5 * (a - c) / (a - 2.0 * b + c);
        peakPositions[static_cast<std::size_t>(i)] = std::isfinite(position) ? position : static_cast<double>(k);
    }
}

// in and out must be different buffers, because out is zeroed before in is read.
template <typename T>
void PhaseLockedVocoder<T>::synthesize(ComplexVector* in, ComplexVector* out)
{
    T const* const P = analysed;
    int const B = this->binCount;
    std::fill(out->real, out->real + B, T(0));
    std::fill(out->imag, out->imag + B, T(0));
    double const ratio = pitchRatio;
    for (int i = 0; i < regionCount; ++i)
    {
        int const lo = regionLow(i);
        int const hi = regionHigh(i, B);
        if (hi <= lo)
            continue;
        double const p = peakPositions[static_cast<std::size_t>(i)];
        // Written as a negation so that NaN is skipped too. A skipped region leaves its phasors as
        // they were.
        if (!(ratio * p > 0.0))
            continue;
        double const d = ratio * p - p;
        // Negative because the spectra are conjugated here: in the real output an upward shift
        // turns the phase forward.
        double const angle = -d * phaseStep;
        double const c = std::cos(angle);
        double const s = std::sin(angle);
        int const peak = std::clamp(peakBins[static_cast<std::size_t>(i)], 0, B - 1);
        // Continuing from the phasor stored at the peak bin keeps the phase continuous when
        // boundaries move between frames.
        double phiRe = phasorReal[static_cast<std::size_t>(peak)] * c - phasorImag[static_cast<std::size_t>(peak)] * s;
        double phiIm = phasorReal[static_cast<std::size_t>(peak)] * s + phasorImag[static_cast<std::size_t>(peak)] * c;
        // Repeated products let the length drift by rounding. A zero length divides to NaN here,
        // which the check below turns into 1, so that check has to come second.
        if (frameCounter == 0)
        {
            double const magnitude = std::sqrt(phiRe * phiRe + phiIm * phiIm);
            phiRe /= magnitude;
            phiIm /= magnitude;
        }
        // A phasor worn down to nothing (or made non-finite by non-finite input) starts again at 1.
        if (!std::isfinite(phiRe) || !std::isfinite(phiIm) || (phiRe == 0.0 && phiIm == 0.0))
        {
            phiRe = 1.0;
            phiIm = 0.0;
        }
        for (int j = lo; j < hi; ++j)
        {
            int const o = static_cast<int>(std::trunc(j + d + 0.5));
            if (o < 0 || o >= B)
                continue;
            double zr = in->real[j] * phiRe - in->imag[j] * phiIm;
            double zi = in->real[j] * phiIm + in->imag[j] * phiRe;
            double const size = std::sqrt(zr * zr + zi * zi);
            if (size > 0.0)
            {
                // Source position of output bin o. With d = −50.3, bin 101 goes to 51 and x =
                // 101.3, so the magnitude is 0.7 of bin 101 plus 0.3 of bin 102. Rescaling to m
                // also keeps phasor length drift out of the result.
                double const x = o - d;
                int const t = std::clamp(static_cast<int>(std::trunc(x)), 0, B - 1);
                double const low = std::sqrt(static_cast<double>(P[t]));
                double const m = low + (x - t) * (std::sqrt(static_cast<double>(P[t + 1])) - low);
                zr *= m / size;
                zi *= m / size;
            }
            // Added, not assigned, since regions with different shifts can land on the same bins.
            out->real[o] += zr;
            out->imag[o] += zi;
        }
        for (int j = lo; j < hi; ++j)
        {
            phasorReal[static_cast<std::size_t>(j)] = phiRe;
            phasorImag[static_cast<std::size_t>(j)] = phiIm;
        }
    }
}

// The member definitions are in this source file, so another T needs its own instantiation here.
template class PhaseLockedVocoder<double>;

} // namespace Tavrel
