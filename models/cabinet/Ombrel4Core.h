#pragma once

#include "models/cabinet/Ombrel4ParameterTable.h"
#include "models/cabinet/Ombrel4PeakSections.h"
#include "models/cabinet/RadialIR4DCabinetProcessor.h"
#include "models/cabinet/VelvetNoiseReverbProcessor.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_dsp/memory/ConcurrentObject.h"

#include <atomic>

namespace Tavrel
{

/** One core of the positional cabinet: the radial cabinet processor (microphone position, IR chain
    with resonance, delay, polarity, high-pass, low-pass and level), then the late reflections, then
    three peak filters, then a linear pan of the mono result into two outputs. It has the cabinet's 25
    parameters (Ombrel4ParameterTable).

    Threads: X, Y, Z and W (parameters 1 to 4) are applied on the thread that sets them and only post
    an IR request, so the positional cabinet's crossfader may set them on the audio thread. The other
    parameters may come from another thread while the audio thread processes: they reach it through
    atomics and latest-value cells, taken at the start of a block. Rate, block size and late-reflection
    settings must come while no block is processed. */
class Ombrel4Core : public ProgrammableSpecializedAudioProcessor<float>
{
public:
    using IRHandler = RadialIR4DGrid;
    using Parameters = Ombrel4ParameterTable;

    static constexpr float areaSize = 400.0f;

    /** Builds the radial processor (area 400 with corner (0, 0)), the late reflections (400 ms, 16000
        pulses per second, decay 0.23, seed 1) and the peak sections at the rate, registers the 25
        parameters and reloads the program, which applies every parameter. */
    Ombrel4Core(const IRHandler* grid, float sampleRate);
    ~Ombrel4Core() override;

    /** Publishes a grid; taken at the start of the next processed block, without a fade. */
    void setIRHandlerAsync(const IRHandler* grid) { radial.setIRHandlerAsync(grid); }

    /** Stores the four settings in the late-reflection convolver and rebuilds its kernel. */
    void setLateReflectionsSettings(float lengthMs, int density, float decay, unsigned int seed);

    RadialIR4DCabinetProcessor& getRadial() noexcept { return radial; }
    VelvetNoiseReverbProcessor<float>& getLateReflections() noexcept { return lateReflections; }
    /** The peak sections as the audio thread runs them (read while no block runs). */
    Ombrel4PeakSections const& getPeaks() const noexcept { return peaks; }
    float getPanning() const noexcept { return panning.load(std::memory_order_relaxed); }
    bool isLateReflectionsStageOn() const noexcept { return lateStageOn.load(std::memory_order_relaxed); }
    bool isPeakStageOn() const noexcept { return peakStageOn.load(std::memory_order_relaxed); }

    /** While on, a microphone move (X, Y, Z or W) only stores the position, and the response and
        the distance delay are requested once for all the moves that arrived since: at the start of
        the next block, at a memory reset, or at applyMovedPosition(). The owner turns it on around
        the blocks in which it hands several moves over at once, so that a block carries one
        request instead of one per coordinate. Off, every move is applied at once. */
    void setCoalescingMoves(bool on) noexcept { coalescingMoves.store(on, std::memory_order_relaxed); }
    /** Applies the moves stored while coalescing, if any. The thread that runs the blocks (or
        while none runs). */
    void applyMovedPosition();
    bool hasMovedPosition() const noexcept { return positionMoved; }

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    /** Step 0 takes the moved position and clears the filters (the radial processor's step 0),
        step 1 the late reflections; the radial processor's later steps follow. */
    bool onMemoryResetStep(int step) override;
    void onProcessMono(float* in, float* out, int n) override;
    void onProcessMonoToStereo(float* in, float* outLeft, float* outRight, int n) override;
    void onParameterValueChange(int index, float value) override;

private:
    /** What the audio thread needs of the three peak sections. */
    struct PeakCoefficients
    {
        double b0[Ombrel4PeakSections::count] = {};
        double b1[Ombrel4PeakSections::count] = {};
        double b2[Ombrel4PeakSections::count] = {};
        double a1[Ombrel4PeakSections::count] = {};
        double a2[Ombrel4PeakSections::count] = {};
        float mix[Ombrel4PeakSections::count] = {};
    };

    void publishPeaks();
    void takePeaks() noexcept;
    void applyPlanePosition();
    void refreshMovedState();

    RadialIR4DCabinetProcessor radial;
    VelvetNoiseReverbProcessor<float> lateReflections;
    Ombrel4PeakSections peaks;      // audio side: coefficients in use and the running state
    Ombrel4PeakSections peakDesign; // setter side: where new coefficients are computed
    ConcurrentObject<PeakCoefficients> peakCell;
    std::atomic<bool> lateStageOn{false};
    std::atomic<bool> peakStageOn{false};
    std::atomic<float> panning{0.5f};
    std::atomic<bool> coalescingMoves{false};
    bool positionMoved = false; // moves stored while coalescing, not applied yet
};

} // namespace Tavrel
