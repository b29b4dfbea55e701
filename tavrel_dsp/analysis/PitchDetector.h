#pragma once

#include "tavrel_core/containers/Uncopyable.h"
#include "tavrel_dsp/fft/OouraFFTProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace Tavrel
{

/** Estimates the fundamental frequency of one analysis window of N samples from its
    autocorrelation. The lags the rules read (up to N/2 + 1) come from real FFTs of size N: the
    window's halves a and b, each zero-padded to N, give r = a⋆x + b⋆b without the wrap-around a
    single transform of size N would add (windows below 16 samples use one transform of size 2N).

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
    state between calls and allocates nothing. A stream of windows that follow each other by a
    fixed hop dividing N/2 can go through `detectFollowing` instead, which reuses the spectrum of
    the second half of the window N/2 samples back as the first half's (one transform less per
    window, the same results to the bit). One object serves one thread at a time. */
template <typename T>
class PitchDetector : private Uncopyable
{
    static_assert(std::is_same<T, double>::value, "the detector works on the FFT's packed double forms");

public:
    struct PitchInfo
    {
        T frequency = T(0); ///< cycles per sample
        T clarity = T(0);   ///< 0 to 1
        T energy = T(0);    ///< the window's energy about its mean, Σ (x − x̄)²: 0 for a constant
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
        : sampleRate(sampleRateToUse),
          n(windowLength > 0 ? windowLength : 0)
    {
        if (n < 2 || (n & (n - 1)) != 0)
            return;
        int const half = n / 2;
        fft.initialize(static_cast<unsigned long>(splitsWindow() ? n : 2 * n));
        workLength = std::max(4 * n, 2 * n + 2 + 2 * (half + 3));
        work = new T[static_cast<std::size_t>(workLength)]();
        if (splitsWindow())
            secondHalf = new T[static_cast<std::size_t>(n + 2)]();
        headEnergies = new T[static_cast<std::size_t>(half + 2)]();
        tailEnergies = new T[static_cast<std::size_t>(half + 2)]();
        pendingWindow = new T[static_cast<std::size_t>(n)]();
    }

    virtual ~PitchDetector()
    {
        delete[] work;
        delete[] secondHalf;
        delete[] headEnergies;
        delete[] tailEnergies;
        delete[] pendingWindow;
        for (T* spectrum : keptSpectra)
            delete[] spectrum;
    }

    /** Prepares `detectFollowing` for windows `hop` samples apart: keeps the last N/2 / hop
        second-half spectra. A hop that does not divide N/2 (or a window too short to be split)
        keeps none, and `detectFollowing` then works like `detect`. Allocates: not on the audio
        thread. */
    void setFollowingHop(int hop)
    {
        for (T* spectrum : keptSpectra)
            delete[] spectrum;
        keptSpectra.clear();
        forgetPreviousWindows();
        int const half = n / 2;
        if (work == nullptr || !splitsWindow() || hop < 1 || hop > half || half % hop != 0)
            return;
        for (int i = 0; i < half / hop; ++i)
            keptSpectra.push_back(new T[static_cast<std::size_t>(n + 2)]());
    }

    /** The number of second-half spectra kept for `detectFollowing` (0: none are reused). */
    int getKeptSpectrumCount() const noexcept { return static_cast<int>(keptSpectra.size()); }

    /** The next window of the stream counts as the first: nothing earlier is reused. */
    void forgetPreviousWindows() noexcept
    {
        followingCount = 0;
        followingSlot = 0;
        stage = Stage::idle;
    }

    int getWindowLength() const noexcept { return n; }
    float getSampleRate() const noexcept { return sampleRate; }

    /** Analyses window[0 .. N−1] with the given rule and fills result (dropping a stepped
        analysis under way). */
    void detect(T const* window, Algorithm algorithm, PitchInfo& result) { analyse(window, algorithm, result, false); }

    /** As `detect`, for the next window of a stream whose windows follow each other by the hop
        given to `setFollowingHop` (the first after construction, that call or
        `forgetPreviousWindows` is analysed from scratch). */
    void detectFollowing(T const* window, Algorithm algorithm, PitchInfo& result)
    {
        analyse(window, algorithm, result, !keptSpectra.empty());
    }

    /** As `detectFollowing`, in steps: copies the window and prepares its analysis, which
        `runStep` then carries out one bounded piece at a time (a transform, the energies, a
        stretch of lags), with the same results to the bit. A stepped analysis still running is
        dropped. `forgetPreviousWindows` drops it too. Allocates nothing. */
    void beginFollowing(T const* window, Algorithm algorithm)
    {
        stage = Stage::idle;
        stepAlgorithm = algorithm;
        stepFollowing = !keptSpectra.empty();
        stepWeight = 0;
        if (work == nullptr || algorithm < correlationOverEnergySum || algorithm > cumulativeMeanNormalisedDifference)
        {
            stage = Stage::refused;
            return;
        }
        std::memcpy(pendingWindow, window, sizeof(T) * static_cast<std::size_t>(n));
        if (!splitsWindow())
        {
            stage = Stage::whole;
            stepWeight = wholeWeight;
            return;
        }
        stage = Stage::firstTransform;
        int const half = n / 2;
        bool const reuses = stepFollowing && followingCount >= static_cast<int>(keptSpectra.size());
        int const search =
            algorithm == cumulativeMeanNormalisedDifference
                ? differenceWeight * pieceCount(half, differencePiece) + searchWeight * pieceCount(half, searchPiece)
                : correlationSearchWeight;
        stepWeight = (reuses ? 0 : transformWeight) + 2 * transformWeight + combineWeight + energiesWeight + search;
    }

    /** Whether a stepped analysis is under way. */
    bool isStepping() const noexcept { return stage != Stage::idle; }

    /** The weight of the stepped analysis begun last, in the units `getNextStepWeight` counts
        (in proportion to the work of each step; a transform counts most). */
    int getSteppedWeight() const noexcept { return stepWeight; }

    /** The weight of the next step (0 when idle). */
    int getNextStepWeight() const noexcept
    {
        switch (stage)
        {
            case Stage::idle:
            case Stage::refused:
                return 0;
            case Stage::whole:
                return wholeWeight;
            case Stage::firstTransform:
                return stepFollowing && followingCount >= static_cast<int>(keptSpectra.size()) ? 0 : transformWeight;
            case Stage::secondTransform:
                return transformWeight;
            case Stage::combine:
                return combineWeight;
            case Stage::inverse:
                return transformWeight;
            case Stage::energies:
                return energiesWeight;
            case Stage::difference:
                return differenceWeight;
            case Stage::dipSearch:
                return searchWeight;
            case Stage::correlationSearch:
                return correlationSearchWeight;
        }
        return 0;
    }

    /** Carries out the next step of the stepped analysis; returns true, with result filled, when
        it was the last. Idle, it returns false. */
    bool runStep(PitchInfo& result)
    {
        int const half = n / 2;
        switch (stage)
        {
            case Stage::idle:
                return false;
            case Stage::refused:
                result = PitchInfo();
                forgetPreviousWindows();
                return true;
            case Stage::whole:
                stage = Stage::idle;
                analyse(pendingWindow, stepAlgorithm, result, stepFollowing);
                return true;
            case Stage::firstTransform:
                transformFirstHalf(pendingWindow, stepFollowing);
                stage = Stage::secondTransform;
                return false;
            case Stage::secondTransform:
                transformSecondHalf(pendingWindow);
                stage = Stage::combine;
                return false;
            case Stage::combine:
                combineSpectra(pendingWindow);
                stage = Stage::inverse;
                return false;
            case Stage::inverse:
                invert(stepFollowing);
                stage = Stage::energies;
                return false;
            case Stage::energies:
                computeEnergies(pendingWindow);
                // Split windows have at least 16 samples: the dip search always has lags.
                dip.begin();
                stage =
                    stepAlgorithm == cumulativeMeanNormalisedDifference ? Stage::difference : Stage::correlationSearch;
                return false;
            case Stage::difference:
                buildDifference(dip, std::min(dip.built + differencePiece, std::max(half, 2)));
                if (dip.built >= std::max(half, 2))
                {
                    dip.startSearch(half);
                    stage = Stage::dipSearch;
                }
                return false;
            case Stage::dipSearch:
                if (searchDip(dip, dip.tau + searchPiece))
                    return false;
                finishDip(dip, result);
                stage = Stage::idle;
                return true;
            case Stage::correlationSearch:
                finishCorrelation(searchCorrelationPeak(stepAlgorithm), result);
                stage = Stage::idle;
                return true;
        }
        return false;
    }

private:
    enum class Stage : int
    {
        idle,
        refused,
        whole,
        firstTransform,
        secondTransform,
        combine,
        inverse,
        energies,
        difference,
        dipSearch,
        correlationSearch
    };

    // Step weights in proportion to their cost as measured for N = 4096 (a transform, forward or
    // inverse, is the largest step: about 12 stretches of the difference).
    static constexpr int transformWeight = 24;
    static constexpr int combineWeight = 5;
    static constexpr int energiesWeight = 10;
    static constexpr int differenceWeight = 2;
    static constexpr int searchWeight = 2;
    static constexpr int correlationSearchWeight = 8;
    static constexpr int wholeWeight = 1;
    static constexpr int differencePiece = 256; // lags per difference step
    static constexpr int searchPiece = 512;     // lags per dip-search step

    static int pieceCount(int lags, int piece) noexcept { return std::max(1, (lags + piece - 1) / piece); }

    // The state of the cumulative mean normalised difference and of the search for its dip, kept
    // between steps.
    struct DipState
    {
        T x = T(0);
        T sum = T(0);
        int built = 0; // lags of d and d′ built so far
        T best = T(1);
        int bestLag = 1;
        int limit = 0;
        int tau = 1; // the next lag to search

        void begin() noexcept
        {
            x = T(0);
            sum = T(0);
            built = 0;
            best = T(1);
            bestLag = 1;
            limit = 0;
            tau = 1;
        }

        void startSearch(int half) noexcept
        {
            best = T(1);
            bestLag = 1;
            limit = half - 1;
            tau = 1;
        }
    };

    void analyse(T const* window, Algorithm algorithm, PitchInfo& result, bool following)
    {
        stage = Stage::idle; // a whole analysis takes the buffers of a stepped one
        result = PitchInfo();
        if (work == nullptr || algorithm < correlationOverEnergySum || algorithm > cumulativeMeanNormalisedDifference)
        {
            forgetPreviousWindows(); // the stream skipped a window: nothing kept fits the next one
            return;
        }

        computeAutocorrelation(window, following);
        computeEnergies(window);
        if (algorithm == cumulativeMeanNormalisedDifference)
        {
            DipState state;
            state.bestLag = searchDifferenceDip(state);
            finishDip(state, result);
        }
        else
        {
            finishCorrelation(searchCorrelationPeak(algorithm), result);
        }
    }

    void finishDip(DipState const& state, PitchInfo& result) const
    {
        T const* d = weightedDifference();
        int const bestLag = state.bestLag;
        T minimum;
        T const delta = parabolicOffset(d[bestLag - 1], d[bestLag], d[bestLag + 1], minimum);
        finish(bestLag, delta, T(1) - state.best, result);
    }

    void finishCorrelation(int bestLag, PitchInfo& result) const
    {
        T minimum;
        T const delta = parabolicOffset(difference(bestLag - 1), difference(bestLag), difference(bestLag + 1), minimum);
        T const m = headEnergies[bestLag] + tailEnergies[bestLag];
        T const clarity = m >= T(std::numeric_limits<float>::min()) ? T(1) - minimum / m : T(0);
        finish(bestLag, delta, clarity, result);
    }

    void finish(int bestLag, T delta, T clarity, PitchInfo& result) const
    {
        result.frequency = T(1) / (T(bestLag) + delta);
        result.energy = energyAboutMean;
        result.clarity = std::isnan(clarity) ? T(0) : std::min(T(1), std::max(T(0), clarity));
    }

    // Windows of 16 samples and more are split into a = x[0 .. N/2−1] and b = x[N/2 .. N−1], each
    // zero-padded to N. With x = a + b shifted by N/2 (X = A + (−1)^k·B),
    //     r(τ) = Σ_{j<N/2} a[j]·x[j+τ] + Σ_{j≥N/2} x[j]·x[j+τ]  ↔  conj(A)·X + |B|²,
    // and neither term wraps round for τ ≤ N/2. Lag N/2 + 1 (read only by the final refinement) is
    // summed directly. Smaller windows take one transform of the window zero-padded to 2N.
    // Either way r(τ) = Σ x[j]·x[j+τ] ends in work[0 .. N/2 + 1].
    bool splitsWindow() const noexcept { return n >= 16; }

    // In a stream (`following`), the first half's spectrum is the second half's of the window N/2
    // samples back when the stream has come that far; the second half's is kept for later.
    void computeAutocorrelation(T const* x, bool following)
    {
        T* const a = work;
        if (!splitsWindow())
        {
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
            return;
        }

        transformFirstHalf(x, following);
        transformSecondHalf(x);
        combineSpectra(x);
        invert(following);
    }

    void transformFirstHalf(T const* x, bool following)
    {
        T* const a = work;
        int const half = n / 2;
        int const kept = static_cast<int>(keptSpectra.size());
        if (following && followingCount >= kept)
        {
            firstHalfSpectrum = keptSpectra[static_cast<std::size_t>(followingSlot)];
        }
        else
        {
            std::memcpy(a, x, sizeof(T) * static_cast<std::size_t>(half));
            std::fill(a + half, a + n + 2, T(0));
            fft.fft(a);
            firstHalfSpectrum = a;
        }
    }

    void transformSecondHalf(T const* x)
    {
        int const half = n / 2;
        T* const b = secondHalf;
        std::memcpy(b, x + half, sizeof(T) * static_cast<std::size_t>(half));
        std::fill(b + half, b + n + 2, T(0));
        fft.fft(b);
    }

    // The spectrum of r in work; lag N/2 + 1, summed directly, waits beside it.
    void combineSpectra(T const* x)
    {
        T* const a = work;
        int const half = n / 2;
        T const* const firstHalf = firstHalfSpectrum;
        T const* const b = secondHalf;
        for (int k = 0; k <= half; ++k)
        {
            T const ar = firstHalf[2 * k], ai = firstHalf[2 * k + 1];
            T const br = b[2 * k], bi = b[2 * k + 1];
            // conj(A)·B, negated on odd bins, plus |A|² and |B|².
            T crossRe = ar * br + ai * bi;
            T crossIm = ar * bi - ai * br;
            if ((k & 1) != 0)
            {
                crossRe = -crossRe;
                crossIm = -crossIm;
            }
            a[2 * k] = ar * ar + ai * ai + br * br + bi * bi + crossRe;
            a[2 * k + 1] = crossIm;
        }
        a[1] = T(0);
        a[n + 1] = T(0);

        T last = T(0);
        for (int j = 0; j + half + 1 < n; ++j)
            last += x[j] * x[j + half + 1];
        lastLagCorrelation = last;
    }

    void invert(bool following)
    {
        T* const a = work;
        int const half = n / 2;
        int const kept = static_cast<int>(keptSpectra.size());
        fft.ifft(a);

        if (following)
        {
            // The slot just read (or due) takes this window's second half.
            std::swap(keptSpectra[static_cast<std::size_t>(followingSlot)], secondHalf);
            followingSlot = followingSlot + 1 < kept ? followingSlot + 1 : 0;
            if (followingCount < kept)
                ++followingCount;
        }
        a[half + 1] = lastLagCorrelation;
    }

    // head(τ): energy of x[0 .. N−1−τ]; tail(τ): energy of x[τ .. N−1]; by running subtraction from
    // the total. Built up to lag N/2 + 1, one and two lags past the searched range, because the
    // final refinement reads the lags next to the best one.
    void computeEnergies(T const* x)
    {
        // Four partial sums: no chain of dependent additions over the whole window.
        T e0 = T(0), e1 = T(0), e2 = T(0), e3 = T(0);
        T s0 = T(0), s1 = T(0), s2 = T(0), s3 = T(0);
        int j = 0;
        for (; j + 4 <= n; j += 4)
        {
            e0 += x[j] * x[j];
            e1 += x[j + 1] * x[j + 1];
            e2 += x[j + 2] * x[j + 2];
            e3 += x[j + 3] * x[j + 3];
            s0 += x[j];
            s1 += x[j + 1];
            s2 += x[j + 2];
            s3 += x[j + 3];
        }
        for (; j < n; ++j)
        {
            e0 += x[j] * x[j];
            s0 += x[j];
        }
        T const energy = (e0 + e1) + (e2 + e3);
        T const sum = (s0 + s1) + (s2 + s3);
        energyAboutMean = std::max(T(0), energy - sum * sum / T(n));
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
    int searchDifferenceDip(DipState& state) const
    {
        int const half = n / 2;
        state.begin();
        if (n < 4)
        {
            // No lag to search: the neighbours read by the final refinement are plain zeros.
            T* const d = weightedDifference();
            T* const dn = normalisedDifference();
            d[0] = T(0);
            dn[0] = T(1);
            d[1] = d[2] = T(0);
            dn[1] = dn[2] = T(1);
            state.best = T(1);
            return 1;
        }
        buildDifference(state, std::max(half, 2));
        state.startSearch(half);
        searchDip(state, state.tau + half);
        return state.bestLag;
    }

    // d and d′ for the lags after those built so far up to `upTo`. Lags 1 .. N/2 − 1 are
    // searched; lag N/2 is only read by the final refinement (N = 4).
    void buildDifference(DipState& state, int upTo) const
    {
        int const half = n / 2;
        T* const d = weightedDifference();
        T* const dn = normalisedDifference();
        if (state.built == 0)
        {
            d[0] = T(0);
            dn[0] = T(1);
        }
        T const c1 = static_cast<T>(0.5528f);
        T const c2 = static_cast<T>(-0.0152f);
        T const c3 = static_cast<T>(0.4624f);
        T const step = T(1) / T(half);
        T x = state.x;
        T sum = state.sum;
        for (int tau = state.built + 1; tau <= upTo; ++tau)
        {
            x += step;
            d[tau] = difference(tau) * (T(1) + c1 * x + c2 * x * x + c3 * x * x * x);
            sum += d[tau];
            dn[tau] = d[tau] * T(tau) / sum;
        }
        state.x = x;
        state.sum = sum;
        state.built = std::max(state.built, upTo);
    }

    // The first dip of d′ below 0.1 (or the deepest one), searched from state.tau up to (not
    // including) `end`; returns true while lags remain to be searched.
    bool searchDip(DipState& state, int end) const
    {
        T const* const dn = normalisedDifference();
        T const threshold = static_cast<T>(0.1f);
        int tau = state.tau;
        while (tau < state.limit && tau < end)
        {
            if (dn[tau - 1] > dn[tau] && dn[tau + 1] >= dn[tau])
            {
                T const v = refine(dn[tau - 1], dn[tau], dn[tau + 1]);
                if (v < state.best)
                {
                    state.best = v;
                    state.bestLag = tau;
                    if (v < threshold)
                        state.limit = std::min(state.limit, tau + 1 + tau / 5);
                }
                tau += 2;
            }
            else
            {
                ++tau;
            }
        }
        state.tau = tau;
        return tau < state.limit;
    }

    OouraFFTProcessor fft;
    float sampleRate = 0.0f;
    int n = 0;
    int workLength = 0;
    T* work = nullptr;           // spectrum and autocorrelation, then d and d′
    T* secondHalf = nullptr;     // the second half's spectrum (split windows)
    T energyAboutMean = T(0);    // of the window being analysed
    std::vector<T*> keptSpectra; // second-half spectra of the last windows of a stream, a ring
    int followingSlot = 0;       // the ring's slot of the window N/2 samples back
    int followingCount = 0;      // windows of the stream so far, up to the ring's size
    T* headEnergies = nullptr;   // lags 0 .. N/2 + 1
    T* tailEnergies = nullptr;
    T const* firstHalfSpectrum = nullptr; // the first half's spectrum of the window being analysed
    T lastLagCorrelation = T(0);          // r(N/2 + 1) of the window being analysed

    // The stepped analysis: a copy of its window and where it has come.
    T* pendingWindow = nullptr;
    Stage stage = Stage::idle;
    Algorithm stepAlgorithm = cumulativeMeanNormalisedDifference;
    bool stepFollowing = false;
    int stepWeight = 0;
    DipState dip;
};

} // namespace Tavrel
