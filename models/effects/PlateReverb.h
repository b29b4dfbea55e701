#pragma once

#include "models/common/PendingParameterChanges.h"
#include "models/effects/GriesingerPlateReverb.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>
#include <memory>

namespace Tavrel
{

/** The plate reverb as a model processor: two inputs, two outputs, an input level, the plate
    (GriesingerPlateReverb<double>, built at 44100 Hz and brought to the running rate by the
    processor's rate changes) and an output level. Parameters (linear, both ends included):

    | 0  | "Status"            | 0 … 1        | 1.0 | on at 0.5 and above                        |
    | 1  | "Input Level"       | −18 … 18 dB  | 0.5 |                                            |
    | 2  | "Output Level"      | −18 … 18 dB  | 0.5 |                                            |
    | 3  | "Dry Level"         | 0 … 1        | 1.0 |                                            |
    | 4  | "Wet Level"         | 0 … 1        | 0.5 |                                            |
    | 5  | "Pre Delay"         | 5 … 200 ms   | 0   |                                            |
    | 6  | "Early Reflections" | 0 … 1        | 0   |                                            |
    | 7  | "Damping"           | 0 … 1        | 0.5 |                                            |
    | 8  | "Density"           | 0 … 1        | 0.7 | within the plate's stability limit         |
    | 9  | "Time"              | 0.45 … 0.75  | 0.5 | tank decay                                 |
    | 10 | "Modulation Depth"  | 0 … 1        | 0   |                                            |
    | 11 | "Modulation Rate"   | 0 … 1        | 0   | of 5 Hz                                    |
    | 12 | "HPF Frequency"     | 10 … 1000 Hz | 0   |                                            |
    | 13 | "LPF Frequency"     | 100 … 22050  | 1.0 |                                            |
    | 14 | "Tail Spillover"    | 0 … 1        | 0   | ring out for 30 s when switched off        |

    Switching off ("Status" below 0.5, or the master mode about to become bypass without being
    forced) with "Tail Spillover" on lets the plate ring out for 30 s on silence while the dry
    signal passes; otherwise the plate is cleared (at the start of the next block it processes).

    Threads: parameter hooks may run on any thread. Levels and plate settings go through a
    lock-free hand-over and reach the plate at the start of the next block, on the audio thread,
    so no setting changes the plate while it processes. The pre-delay line holds the longest
    "Pre Delay" from construction and from every rate change on, so no pre-delay change
    allocates. Processing allocates and locks nothing.

    A clear is skipped when nothing may have written the plate since the last one: every block
    marks it written (a flag store), and so do rate changes and a pre-delay change that grows its
    ring. */
class PlateReverb : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            InputLevel = 1,
            OutputLevel = 2,
            DryLevel = 3,
            WetLevel = 4,
            PreDelay = 5,
            EarlyReflections = 6,
            Damping = 7,
            Density = 8,
            Time = 9,
            ModulationDepth = 10,
            ModulationRate = 11,
            HpfFrequency = 12,
            LpfFrequency = 13,
            TailSpillover = 14,
            count = 15
        };
    };

    using Plate = GriesingerPlateReverb<double>;

    static constexpr double maximumPreDelayMs = 200.0;
    static constexpr float tailSpilloverMs = 30000.0f;

    PlateReverb(String const& name, float sampleRate);
    ~PlateReverb() override;

    /** The plate as the audio thread last configured it. */
    Plate const& getPlate() const noexcept { return *plate; }
    double getInputGain() const noexcept { return inputGain; }
    double getOutputGain() const noexcept { return outputGain; }

    /** Hands waiting settings (and a waiting memory reset) to the plate now. The audio thread does
        this at the start of every block; call it from elsewhere only while no block is processed. */
    void applyPendingSettings();

    /** Clears the plate now, on the calling thread (no block may run meanwhile). */
    void resetMemoryWhileIdle() override;

    /** True while the plate is as a clear leaves it: cleared, and neither processed nor resized
        since (a clear only asked for does not count until it is done). Read it only where no
        block of this processor runs. */
    bool isMemoryClean() const noexcept { return memoryClean.load(std::memory_order_acquire); }

protected:
    void onSampleRateChange(float sampleRate) override;
    void onMemoryReset() override;
    void onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate) override;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void onParameterValueChange(int index, float value) override;

    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;

private:
    void applySetting(int index, float normalised);
    /** Clears the plate unless nothing wrote it since its last clear. */
    void clearPlate();
    void markMemoryWritten() noexcept
    {
        if (memoryClean.load(std::memory_order_relaxed))
            memoryClean.store(false, std::memory_order_release);
    }

    std::unique_ptr<Plate> plate;
    double inputGain = 1.0;
    double outputGain = 1.0;
    PendingParameterChanges<Parameters::count> pending;
    /** A memory reset asked for outside the audio thread, done at the start of the next block. */
    std::atomic<bool> resetPending{false};
    /** Cleared and not written since (see isMemoryClean()). */
    std::atomic<bool> memoryClean{false};
};

} // namespace Tavrel
