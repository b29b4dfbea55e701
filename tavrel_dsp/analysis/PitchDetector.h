#pragma once

#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_dsp/fft/OouraFFTProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Tavrel
{

/** Estimates the fundamental frequency of one analysis window of N samples from its
    autocorrelation, computed with a real FFT of size 2N.

    The frequency is reported in cycles per sample (1 / period in samples; times the sample rate for
    Hz) together with a clarity between 0 (no periodicity) and 1 (perfectly periodic). Four rules
    choose the period:
    - `correlationOverEnergySum` (0) and `squaredCorrelationOverEnergyProduct` (1) take the
      autocorrelation peak with the best normalised score over all lags up to N/2;
    - `firstClearPeak` (2) takes the first peak whose normalised correlation exceeds 0.5, then looks
      a few periods further for a clearly better one (with a weight that favours the first);
    - `cumulativeMeanNormalisedDifference` (3) takes the first deep dip of the cumulative mean
      normalised difference function (the tuner's rule).

    N is a power of two of at least 2. All buffers are allocated at construction; `detect` keeps no
    state between calls and allocates nothing. One object serves one thread at a time. */
template <typename T>
class PitchDetector : private Uncopyable
{
    static_assert(std::is_same<T, double>::value, "the detector works on the FFT's packed double forms");

public:
    struct PitchInfo
    {
        T frequency = T(0); ///< cycles per sample
        T clarity = T(0);   ///< 0 to 1
    };

    enum Algorithm : int
    {
        correlationOverEnergySum = 0,
        squaredCorrelationOverEnergyProduct = 1,
        firstClearPeak = 2,
        cumulativeMeanNormalisedDifference = 3
    };

    /** A detector for windows of N samples. The sample rate is kept for the owner; detection works
        in cycles per sample. A window length that is below 2 or not a power of two yields a detector
        that reports frequency 0 and clarity 0 for every window. */
    PitchDetector(int windowLength, float sampleRateToUse)
        : sampleRate(sampleRateToUse), n(windowLength > 0 ? windowLength : 0)
    {
        if (n < 2 || (n & (n - 1)) != 0)
            return;
        int const half = n / 2;
        fft.initialize(static_cast<unsigned long>(2 * n));
        workLength = std::max(4 * n, 2 * n + 2 + 2 * (half + 3));
        work = new T[static_cast<std::size_t>(workLength)]();
        headEnergies = new T[static_cast<std::size_t>(half + 2)]();
        tailEnergies = new T[static_cast<std::size_t>(half + 2)]();
    }

    virtual ~PitchDetector()
    {
        delete[] work;
        delete[] headEnergies;
        delete[] tailEnergies;
    }

    int getWindowLength() const noexcept { return n; }
    float getSampleRate() const noexcept { return sampleRate; }

    /** Analyses window[0 .. N−1] with the given rule and fills result. */
    void detect(T const* window, Algorithm algorithm, PitchInfo& result)
    {
        result = PitchInfo();
        if (work == nullptr || algorithm < correlationOverEnergySum || algorithm > cumulativeMeanNormalisedDifference)
            return;

        computeAutocorrelation(window);
        computeEnergies(window);

        int bestLag = 1;
        T delta = T(0);
        T clarity = T(0);
        if (algorithm == cumulativeMeanNormalisedDifference)
        {
            T best = T(1);
            bestLag = searchDifferenceDip(best);
            T const* d = weightedDifference();
            T minimum;
            delta = parabolicOffset(d[bestLag - 1], d[bestLag], d[bestLag + 1], minimum);
            clarity = T(1) - best;
        }
        else
        {
            bestLag = searchCorrelationPeak(algorithm);
            T minimum;
            delta = parabolicOffset(difference(bestLag - 1), difference(bestLag), difference(bestLag + 1), minimum);
            T const m = headEnergies[bestLag] + tailEnergies[bestLag];
            clarity = m >= T(std::numeric_limits<float>::min()) ? T(1) - minimum / m : T(0);
        }

        result.frequency = T(1) / (T(bestLag) + delta);
        result.clarity = std::isnan(clarity) ? T(0) : std::min(T(1), std::max(T(0), clarity));
    }

private:
    // a[0 .. 2N+1]: the window zero-padded to 2N, its packed spectrum, then the autocorrelation
    // r(τ) = Σ x[j]·x[j+τ] in a[0 .. 2N−1].
    void computeAutocorrelation(T const* x)
    {
        T* const a = work;
        std::memcpy(a, x, sizeof(T) * static_cast<std::size_t>(n));
        std::fill(a + n, a + 2 * n + 2, T(0));
        fft.fft(a);
        for (int k = 0; k <= n; ++k)
        {
            T const re = a[2 * k];
            T const im = a[2 * k + 1];
            a[2 * k] = re * re + im * im;
            a[2 * k + 1] = T(0);
        }
        fft.ifft(a);
    }

    // head(τ): energy of x[0 .. N−1−τ]; tail(τ): energy of x[τ .. N−1]; by running subtraction from
    // the total. Built up to lag N/2 + 1, one and two lags past the searched range, because the
    // final refinement reads the lags next to the best one.
    void computeEnergies(T const* x)
    {
        T energy = T(0);
        for (int j = 0; j < n; ++j)
            energy += x[j] * x[j];
        headEnergies[0] = energy;
        tailEnergies[0] = energy;
        int const last = n / 2 + 1;
        for (int tau = 1; tau <= last; ++tau)
        {
            headEnergies[tau] = headEnergies[tau - 1] - x[n - tau] * x[n - tau];
            tailEnergies[tau] = tailEnergies[tau - 1] - x[tau - 1] * x[tau - 1];
        }
    }

    T correlation(int tau) const { return work[tau]; }

    // D(τ) = head(τ) + tail(τ) − 2·r(τ) = Σ (x[j] − x[j+τ])².
    T difference(int tau) const { return headEnergies[tau] + tailEnergies[tau] - T(2) * correlation(tau); }

    T* weightedDifference() const { return work + 2 * n + 2; }
    T* normalisedDifference() const { return work + 2 * n + 2 + (n / 2 + 3); }

    // The value at the vertex of the parabola through (−1, p), (0, v), (1, q).
    static T refine(T p, T v, T q)
    {
        T const slope = (q - p) / T(4);
        return v - slope * slope / ((p + q) / T(2) - v);
    }

    // Offset of the vertex from the middle lag when it lies within one lag, else 0; minimum receives
    // the value there.
    static T parabolicOffset(T p, T v, T q, T& minimum)
    {
        T const l = (q - p) / T(4);
        T const t = (q + p) / T(2) - v;
        if (std::fabs(l) < std::fabs(t))
        {
            T const delta = -l / t;
            minimum = v + l * delta;
            return delta;
        }
        minimum = v;
        return T(0);
    }

    bool isCorrelationPeak(int tau) const
    {
        T const r = correlation(tau);
        return r > T(0) && r > correlation(tau - 1) && r >= correlation(tau + 1);
    }

    // Algorithms 0 to 2: the lag of the best-scoring autocorrelation peak after the first lag at
    // which the correlation turns negative.
    int searchCorrelationPeak(Algorithm algorithm) const
    {
        int const half = n / 2;
        int start = half;
        for (int tau = 1; tau < half; ++tau)
            if (!(correlation(tau) >= T(0)))
            {
                start = tau;
                break;
            }

        int bestLag = start;
        T bestScore = T(0);
        bool foundClearPeak = false;
        for (int tau = start; tau < half;)
        {
            if (!isCorrelationPeak(tau))
            {
                ++tau;
                continue;
            }
            T const h = refine(correlation(tau - 1), correlation(tau), correlation(tau + 1));
            T const energyProduct = headEnergies[tau] * tailEnergies[tau];
            T const score = algorithm == correlationOverEnergySum ? h / (headEnergies[tau] + tailEnergies[tau])
                                                                  : h * h / energyProduct;
            if (score > bestScore)
            {
                bestScore = score;
                bestLag = tau;
                if (algorithm == firstClearPeak && h * h > T(0.25) * energyProduct)
                {
                    foundClearPeak = true;
                    break;
                }
            }
            tau += 2;
        }

        if (foundClearPeak)
        {
            // A few periods further a peak may still win, against a weight falling by l per peak.
            int const first = bestLag;
            T const l = T(0.1) / T(first);
            int const end = std::min(half, first + 2 + static_cast<int>(T(0.5) / l));
            T weight = T(1);
            for (int tau = first + 2; tau < end;)
            {
                if (!isCorrelationPeak(tau))
                {
                    ++tau;
                    continue;
                }
                weight -= l;
                T const h = refine(correlation(tau - 1), correlation(tau), correlation(tau + 1));
                T const wh = weight * h;
                T const score = wh * wh / (headEnergies[tau] * tailEnergies[tau]);
                if (score > bestScore)
                {
                    bestScore = score;
                    bestLag = tau;
                }
                tau += 2;
            }
        }
        return bestLag;
    }

    // Algorithm 3: builds the weighted difference d and its cumulative mean normalised form d′, then
    // finds the first dip of d′ below 0.1 (or the deepest one); best receives its refined value.
    int searchDifferenceDip(T& best) const
    {
        int const half = n / 2;
        T* const d = weightedDifference();
        T* const dn = normalisedDifference();
        d[0] = T(0);
        dn[0] = T(1);
        if (n < 4)
        {
            // No lag to search: the neighbours read by the final refinement are plain zeros.
            d[1] = d[2] = T(0);
            dn[1] = dn[2] = T(1);
            best = T(1);
            return 1;
        }

        T const c1 = static_cast<T>(0.5528f);
        T const c2 = static_cast<T>(-0.0152f);
        T const c3 = static_cast<T>(0.4624f);
        T const step = T(1) / T(half);
        T x = T(0);
        T sum = T(0);
        // Lags 1 .. N/2 − 1 are searched; lag N/2 is only read by the final refinement (N = 4).
        int const last = std::max(half, 2);
        for (int tau = 1; tau <= last; ++tau)
        {
            x += step;
            d[tau] = difference(tau) * (T(1) + c1 * x + c2 * x * x + c3 * x * x * x);
            sum += d[tau];
            dn[tau] = d[tau] * T(tau) / sum;
        }

        T const threshold = static_cast<T>(0.1f);
        best = T(1);
        int bestLag = 1;
        int limit = half - 1;
        for (int tau = 1; tau < limit;)
        {
            if (dn[tau - 1] > dn[tau] && dn[tau + 1] >= dn[tau])
            {
                T const v = refine(dn[tau - 1], dn[tau], dn[tau + 1]);
                if (v < best)
                {
                    best = v;
                    bestLag = tau;
                    if (v < threshold)
                        limit = std::min(limit, tau + 1 + tau / 5);
                }
                tau += 2;
            }
            else
            {
                ++tau;
            }
        }
        return bestLag;
    }

    OouraFFTProcessor fft;
    float sampleRate = 0.0f;
    int n = 0;
    int workLength = 0;
    T* work = nullptr;         // spectrum and autocorrelation, then d and d′
    T* headEnergies = nullptr; // lags 0 .. N/2 + 1
    T* tailEnergies = nullptr;
};

} // namespace Tavrel
