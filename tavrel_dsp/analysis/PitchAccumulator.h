#pragma once

#include "tavrel_dsp/analysis/Accumulator.h"
#include "tavrel_dsp/analysis/PitchDetector.h"

namespace Tavrel
{

/** Follows the pitch of a stream: every hop it runs the pitch detector on the latest window and
    keeps the frequency (cycles per sample; 0 after a reset). The clarity is not kept. */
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
    }

    void getCurrentValue(T& out) const override { out = currentValue; }

    Algorithm getAlgorithm() const noexcept { return algorithm; }
    PitchDetector<T> const& getDetector() const noexcept { return detector; }

    /** Detects the pitch of a full window (called by accumulate) and keeps its frequency. */
    void update(T const* window, int) override
    {
        typename PitchDetector<T>::PitchInfo info;
        detector.detect(window, algorithm, info);
        currentValue = info.frequency;
    }

    void onReset() override { currentValue = T(0); }

private:
    PitchDetector<T> detector;
    Algorithm algorithm;
    T currentValue = T(0);
};

} // namespace Tavrel
