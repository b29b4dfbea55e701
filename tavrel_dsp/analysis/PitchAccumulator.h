#pragma once

#include "tavrel_dsp/analysis/Accumulator.h"
#include "tavrel_dsp/analysis/PitchDetector.h"

namespace Tavrel
{

/** Follows the pitch of a stream: every hop it runs the pitch detector on the latest window and
    keeps the frequency (cycles per sample; 0 after a reset) as its value, with the clarity and the
    energy of that window beside it for owners that judge whether the window held a pitch at all. */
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
    }

    void getCurrentValue(T& out) const override { out = currentValue; }
    /** Clarity and energy of the latest analysis (0 before the first and after a reset). */
    T getCurrentClarity() const noexcept { return currentClarity; }
    T getCurrentEnergy() const noexcept { return currentEnergy; }

    Algorithm getAlgorithm() const noexcept { return algorithm; }
    PitchDetector<T> const& getDetector() const noexcept { return detector; }

    /** Detects the pitch of a full window (called by accumulate) and keeps its frequency. */
    void update(T const* window, int) override
    {
        typename PitchDetector<T>::PitchInfo info;
        detector.detectFollowing(window, algorithm, info);
        currentValue = info.frequency;
        currentClarity = info.clarity;
        currentEnergy = info.energy;
    }

    void onReset() override
    {
        detector.forgetPreviousWindows();
        currentValue = T(0);
        currentClarity = T(0);
        currentEnergy = T(0);
    }

private:
    PitchDetector<T> detector;
    Algorithm algorithm;
    T currentValue = T(0);
    T currentClarity = T(0);
    T currentEnergy = T(0);
};

} // namespace Tavrel
