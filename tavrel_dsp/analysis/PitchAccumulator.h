#pragma once

#include "tavrel_dsp/analysis/Accumulator.h"
#include "tavrel_dsp/analysis/PitchDetector.h"

#include <algorithm>
#include <cstdint>

namespace Tavrel
{

/** Follows the pitch of a stream: every hop it runs the pitch detector on the latest window and
    keeps the frequency (cycles per sample; 0 after a reset) as its value, with the clarity and the
    energy of that window beside it for owners that judge whether the window held a pitch at all.

    The analysis of a window does not run in the call that completes it: the window is copied and
    analysed in steps over the samples that follow, each call doing a share in proportion to the
    samples it brings, so that all of it is done within half a hop (`getSpreadLength`) of the
    window. The value then changes up to that much later, to the same values in the same order as
    analyses run whole. A window completed while the last one's analysis still runs (a call
    bringing more than half a hop) first finishes that analysis. Nothing here allocates after
    construction. */
template <typename T>
class PitchAccumulator : public BufferedAccumulator<T, T>
{
public:
    using Algorithm = typename PitchDetector<T>::Algorithm;

    PitchAccumulator(int windowLength, int hop, float sampleRate, Algorithm algorithmToUse)
        : BufferedAccumulator<T, T>(windowLength, hop),
          detector(this->getWindowLength(), sampleRate),
          algorithm(algorithmToUse)
    {
        // Consecutive windows lie one hop apart: the detector reuses what the last ones share.
        detector.setFollowingHop(this->getHop());
        spreadLength = std::max(1, std::min(this->getHop(), this->getWindowLength()) / 2);
    }

    void getCurrentValue(T& out) const override { out = currentValue; }
    /** Clarity and energy of the latest analysis (0 before the first and after a reset). */
    T getCurrentClarity() const noexcept { return currentClarity; }
    T getCurrentEnergy() const noexcept { return currentEnergy; }

    /** Analyses completed since construction or the last reset. */
    std::int64_t getNumAnalyses() const noexcept { return analyses; }
    /** Whether the analysis of a completed window is still running. */
    bool isAnalysing() const noexcept { return detector.isStepping(); }
    /** Samples after the completion of a window within which its analysis is done. */
    int getSpreadLength() const noexcept { return spreadLength; }

    Algorithm getAlgorithm() const noexcept { return algorithm; }
    PitchDetector<T> const& getDetector() const noexcept { return detector; }

    void accumulate(T const* in, int n) override
    {
        // In pieces of at most a quarter of the spread that end where a window completes, so that
        // a long call shares its analyses out over its samples as shorter calls would, and every
        // sample after a window counts towards its analysis.
        int const quantum = std::max(1, spreadLength / 4);
        while (n > 0)
        {
            int const piece = std::min(n, std::min(quantum, std::max(1, this->getSamplesUntilUpdate())));
            advance(piece);
            BufferedAccumulator<T, T>::accumulate(in, piece);
            in += piece;
            n -= piece;
        }
    }

    /** Lets the running analysis go on as if n samples had arrived, without taking any (for an
        owner that stops feeding the stream but still wants the last window's reading). */
    void advance(int n)
    {
        if (!detector.isStepping() || n <= 0)
            return;
        elapsed += n;
        credit += static_cast<std::int64_t>(n) * detector.getSteppedWeight();
        while (detector.isStepping())
        {
            std::int64_t const cost = static_cast<std::int64_t>(detector.getNextStepWeight()) * spreadLength;
            if (elapsed < spreadLength && credit < cost)
                break;
            credit -= cost;
            step();
        }
    }

    /** Starts the analysis of a full window (called by accumulate); the value follows once its
        steps are done. */
    void update(T const* window, int) override
    {
        finishAnalysis();
        detector.beginFollowing(window, algorithm);
        credit = 0;
        elapsed = 0;
    }

    /** Runs what remains of the analysis under way, if any. */
    void finishAnalysis()
    {
        while (detector.isStepping())
            step();
    }

    void onReset() override
    {
        detector.forgetPreviousWindows();
        currentValue = T(0);
        currentClarity = T(0);
        currentEnergy = T(0);
        analyses = 0;
        credit = 0;
        elapsed = 0;
    }

private:
    void step()
    {
        typename PitchDetector<T>::PitchInfo info;
        if (!detector.runStep(info))
            return;
        currentValue = info.frequency;
        currentClarity = info.clarity;
        currentEnergy = info.energy;
        ++analyses;
    }

    PitchDetector<T> detector;
    Algorithm algorithm;
    T currentValue = T(0);
    T currentClarity = T(0);
    T currentEnergy = T(0);
    std::int64_t analyses = 0;
    int spreadLength = 1;
    std::int64_t credit = 0;  // work paid for by the samples since the window, in weight × spread
    std::int64_t elapsed = 0; // samples since the window
};

} // namespace Tavrel
