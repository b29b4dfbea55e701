#pragma once

#include "models/effects/FDNRoomReverbV1.h"
#include "models/effects/PlateReverb.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>
#include <memory>

namespace Tavrel
{

/** The rack's reverb: three complete reverb models, of which the one the "Model" metadata names
    processes the audio: "Digital" (the plate), "Studio" and "Chamber" (two eight-line rooms). The
    effect translates its own parameters into the active model's, handles "Status", "Tail
    Spillover" and the master bypass itself, and keeps the models in normal mode.

    |  0 | "Status"               | 0..1            | 1.0   | room             | plate           |
    |  1 | "Dry Level"            | 0..1            | 1.0   | "Dry Level"      | "Dry Level"     |
    |  2 | "Wet Level"            | 0..2            | 0.5   | "Wet Level"      | "Wet Level"     |
    |  3 | "Pre Delay"            | 0..200 ms       | 0.025 | "Pre Delay"      | "Pre Delay"     |
    |  4 | "Time"                 | 0.1..1 (fast 9) | 0.5   | "Regeneration"†  | "Time"          |
    |  5 | "Spread"               | 0.5..1.5        | 0.5   | "Spread"         | "Damping" 1 − x |
    |  6 | "HPF Frequency"        | 20..1000 (slow) | 0.0   | "HPF Frequency"  | "HPF Frequency" |
    |  7 | "LPF Frequency"        | 4000..22050     | 1.0   | "LPF Frequency"  | "LPF Frequency" |
    |  8 | "Pre Modulation Rate"  | 0.1..10 Hz      | 0.0   | same name        | none            |
    |  9 | "Pre Modulation Depth" | 0..1            | 0.0   | same name        | none            |
    | 10 | "Tail Spillover"       | 0..1            | 0.0   | ring out for 5 s when switched off |

    † by physical value, which the room's range limits to 0.69: from "Time" ≈ 0.175 up the rooms
    run at their largest regeneration.

    Threads: parameter and metadata changes may come from any thread. They only mark the values
    to pass on and the model to use; the audio thread hands them to the models at the start of
    the next block (and on a rate or block-size change), so a model is never changed while it
    processes; a memory reset (switching off, a master bypass) is done there too, before the
    models are heard again. Selecting another model synchronises it with the current values and clears its
    memory; the model left keeps its state until it is selected again. Processing allocates
    nothing. */
class BrevantiReverb : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            DryLevel = 1,
            WetLevel = 2,
            PreDelay = 3,
            Time = 4,
            Spread = 5,
            HpfFrequency = 6,
            LpfFrequency = 7,
            PreModulationRate = 8,
            PreModulationDepth = 9,
            TailSpillover = 10,
            count = 11
        };
    };

    struct Model
    {
        enum Value : int
        {
            Digital = 0,
            Studio = 1,
            Chamber = 2
        };

        static constexpr int count = 3;

        /** 0 "Digital", 1 "Studio", 2 "Chamber" (exact, case-sensitive); −1 for anything else. */
        static int fromName(String const& name);
    };

    struct Metadata
    {
        static String const Model;

        struct Value
        {
            static String const Digital;
            static String const Studio;
            static String const Chamber;
        };
    };

    using ProcessingMode = AudioProcessor::ProcessingMode;
    using ModelProcessor = ProgrammableSpecializedAudioProcessor<double>;

    /** How long a switched-off reverb rings with "Tail Spillover" on. */
    static constexpr float tailMs = 5000.0f;

    BrevantiReverb(String const& name, float sampleRate);
    ~BrevantiReverb() override;

    /** Copies the current values into one of the owned models through its own parameters; with
        resetMemory its memory is cleared afterwards. */
    void synchronizeModel(ModelProcessor* model, bool resetMemory);

    /** A parameter's normalised value as the models receive it. */
    float getValue(int index) const noexcept { return values[index].load(std::memory_order_relaxed); }

    /** Clears all three models and takes the pending changes now, on the calling thread (no block
        may run meanwhile). */
    void resetMemoryWhileIdle() override;

    /** True while all three models are as a clear leaves them (none processed or resized since
        its last clear); a clear skips the models that are. Read it only where no block runs. */
    bool isMemoryClean() const noexcept
    {
        return plate->isMemoryClean() && studio->isMemoryClean() && chamber->isMemoryClean();
    }

    /** The model that processes the audio. */
    ModelProcessor* getActiveModel() const noexcept { return active.load(std::memory_order_acquire); }
    /** The model with a number (null for "Digital" while the plate is not part of the build). */
    ModelProcessor* getModel(int number) const noexcept;
    FDNRoomReverbV1& getStudio() noexcept { return *studio; }
    FDNRoomReverbV1& getChamber() noexcept { return *chamber; }
    PlateReverb& getPlate() noexcept { return *plate; }

protected:
    void onParameterValueChange(int index, float value) override;
    Result onMetadataValueChangeRequested(String const& key, Variant const& value) const override;
    void onMetadataValueChange(String const& key, Variant const& value) override;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate) override;

    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;

private:
    /** On the audio thread: switches to the requested model, or passes changed values on. */
    void applyPendingChanges();

    std::unique_ptr<PlateReverb> plate;
    std::unique_ptr<FDNRoomReverbV1> studio;
    std::unique_ptr<FDNRoomReverbV1> chamber;
    std::atomic<ModelProcessor*> active{nullptr};
    std::atomic<int> requestedModel{Model::Studio};
    std::atomic<bool> valuesChanged{false};
    /** A memory reset asked for, done by the audio thread at the start of its next block (for the
        model heard: the others are cleared whenever they are selected). */
    std::atomic<bool> resetPending{false};
    /** The normalised values as the parameter hooks last received them, for the audio thread. */
    std::atomic<float> values[Parameters::count];
};

} // namespace Tavrel
