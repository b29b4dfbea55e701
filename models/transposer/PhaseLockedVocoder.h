#pragma once

#include "models/transposer/FrequencySpectrumProcessor.h"

#include <vector>

namespace Tavrel
{

/** Spectral pitch shifter with phase locking.

    Every analysed spectrum is split into regions around its peaks; each region moves up or down
    so that its peak lands at pitchRatio × its old position, all its bins turn by one common phase
    rotation accumulated from frame to frame at the peak, and the magnitudes at the new positions
    are interpolated from the analysed magnitude spectrum.

    Region boundaries come from fixed, logarithmically spaced bands refined to the spectral valleys
    (boundaryMode 1) or from the peaks detected in each frame (boundaryMode 0). Nothing here
    allocates per frame: initialize() sizes every array. */
template <typename T>
class PhaseLockedVocoder : public FrequencySpectrumProcessor<T>
{
public:
    PhaseLockedVocoder(int windowSize, int hopSize, int padding, float sampleRate);
    ~PhaseLockedVocoder() override = default;

    /** Sizes the arrays for the current bin count and computes the fixed band boundaries. */
    void initialize();

    /** Regions, peak bins and peak positions from a power spectrum of B values that has two zero
        guard entries before and after it (power[−2] … power[B + 1] readable). */
    void analyze(ComplexVector* in, T const* power);
    void synthesize(ComplexVector* in, ComplexVector* out);
    void fillPeaks();
    void mergePeaks();
    void fillHardBounds();

    /** Output frequency over input frequency; read at every frame. */
    double pitchRatio = 0.5;
    /** 1: fixed bands refined to valleys; 0: detected peaks. */
    int boundaryMode = 1;
    /** Fixed-band mode: regions that climb to the same peak are merged. */
    bool mergeRegions = true;
    /** Fixed-band mode: nominal number of bands; detected-peak mode: most peaks kept. Replaced by
        the number of fixed boundaries at every initialisation. */
    int bandCount = 500;

    double getPhaseStep() const noexcept { return phaseStep; }
    int getRegionCount() const noexcept { return regionCount; }
    int getFrameCounter() const noexcept { return frameCounter; }
    /** The band powers of the last frame, with two zero guards at each end: index −2 … B + 1. */
    T const* getPower() const noexcept { return power; }
    std::vector<int> const& getFixedBoundaries() const noexcept { return fixedBoundaries; }
    std::vector<int> const& getRegionBoundaries() const noexcept { return regionBoundaries; }
    std::vector<int> const& getPeakBins() const noexcept { return peakBins; }
    std::vector<double> const& getPeakPositions() const noexcept { return peakPositions; }
    T const* getPhasorsReal() const noexcept { return phasorReal.data(); }
    T const* getPhasorsImag() const noexcept { return phasorImag.data(); }

    using FrequencySpectrumProcessor<T>::getBinCount;

protected:
    void processFrequencySpectrum(ComplexVector* in, ComplexVector* out, int bins) override;
    void onMemoryReset() override;
    void onProcessingConfigChange(int windowSize, int hopSize, int padding) override;

private:
    int regionLow(int i) const noexcept { return i == 0 ? 0 : regionBoundaries[static_cast<std::size_t>(i - 1)]; }
    int regionHigh(int i, int top) const noexcept
    {
        return i == regionCount - 1 ? top : regionBoundaries[static_cast<std::size_t>(i)];
    }
    void boundariesFromFixedBands();
    void boundariesFromDetectedPeaks();
    void fillPeakPositions();

    double phaseStep = 0.0;
    int regionCount = 0;
    int frameCounter = 0;
    std::vector<T> powerStore;   // B + 4 entries
    T* power = nullptr;          // powerStore + 2
    T const* analysed = nullptr; // the spectrum the current analysis reads
    std::vector<int> peakBins;   // B entries
    std::vector<int> fixedBoundaries;
    std::vector<int> regionBoundaries;
    std::vector<double> peakPositions;
    std::vector<T> phasorReal;
    std::vector<T> phasorImag;
};

extern template class PhaseLockedVocoder<double>;

} // namespace Tavrel
