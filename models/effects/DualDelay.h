#pragma once

#include "models/common/PendingParameterChanges.h"
#include "models/effects/LabDelayV2.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/containers/HashMap.h"

#include <atomic>

namespace Tavrel
{

/** The rack's stereo delay: two delays, A and B, each with its own time, note value, feedback
    and mix, plus shared modulation, filters, stereo offset, panning, tempo sync and tail
    spill-over. It owns two complete lab delay engines and hands each block to one of them:

    - dual mode ("Mode" at 0.5 and above): engine A runs, its left line carrying the A settings
      and its right line the B settings;
    - single mode: engine B runs, both its lines carrying the A settings.

    Every user parameter is passed on to engine parameters; the "Model" metadata ("Analog" or
    "Digital") loads a fixed voicing into both engines and sets how strongly the feedback is
    scaled (0.75 analog, 1.0 digital). An unknown model name loads nothing and keeps the current
    voicing and feedback scale.

    | 0  | "Status"          | 1.0 | | 10 | "Pitch Mod Rate"  | 0.5 |
    | 1  | "Mode"            | 1.0 | | 11 | "Pitch Mod Depth" | 0.0 |
    | 2  | "Mix A"           | 0.5 | | 12 | "HPF Frequency"   | 0.0 |
    | 3  | "Delay Time A"    | 0.5 | | 13 | "LPF Frequency"   | 1.0 |
    | 4  | "Delay Tempo A"   | 0.5 | | 14 | "Offset"          | 0.0 |
    | 5  | "Feedback A"      | 0.5 | | 15 | "Pan A"           | 0.0 |
    | 6  | "Mix B"           | 0.5 | | 16 | "Pan B"           | 1.0 |
    | 7  | "Delay Time B"    | 0.5 | | 17 | "Bpm Sync"        | 0.0 |
    | 8  | "Delay Tempo B"   | 0.5 | | 18 | "Tail Spillover"  | 0.0 |
    | 9  | "Feedback B"      | 0.5 |

    Threads: parameter, metadata and tempo changes may come from a thread other than the audio
    thread. They only hand their values over (no engine state is touched); the audio thread
    applies them to the engines at the start of its next block (and a rate or block-size change
    or a memory copy applies them at once). Processing, rate, block-size, memory and master-mode
    changes run on the audio thread (or while it is stopped).

    The engines stay in normal mode; "Status", "Tail Spillover" and the master bypass are handled
    here, with a tail of at most 30 s. The idle engine receives every parameter, rate, block size
    and tempo change but processes nothing. The engines never play backwards (neither model
    uses the reverse mode), so they are built without it and hold no reverse lines; and since
    only one engine runs and the idle one is cleared (its lines forgotten), engine B runs its
    lines on engine A's rings. Nothing
    allocates after construction beyond what the engines do in their rate changes. */
class DualDelay : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    struct Parameters
    {
        enum : int
        {
            Status = 0,
            Mode = 1,
            MixA = 2,
            DelayTimeA = 3,
            DelayTempoA = 4,
            FeedbackA = 5,
            MixB = 6,
            DelayTimeB = 7,
            DelayTempoB = 8,
            FeedbackB = 9,
            PitchModRate = 10,
            PitchModDepth = 11,
            HpfFrequency = 12,
            LpfFrequency = 13,
            Offset = 14,
            PanA = 15,
            PanB = 16,
            BpmSync = 17,
            TailSpillover = 18,
            count = 19
        };
    };

    struct Model
    {
        enum Value : int
        {
            Analog = 0,
            Digital = 1
        };
    };

    struct Metadata
    {
        static String const Model;

        struct Value
        {
            static String const ModelAnalog;
            static String const ModelDigital;
        };
    };

    /** The engines' delay range, milliseconds. */
    static constexpr double minimumDelayMs = 5.0;
    static constexpr double maximumDelayMs = 2000.0;
    /** How long a switched-off delay rings with "Tail Spillover" on, milliseconds. */
    static constexpr float tailMs = 30000.0f;

    DualDelay(String const& name, float sampleRate);
    ~DualDelay() override;

    /** Loads a model's voicing into an engine through its parameters; an unknown model value
        sets nothing. With reset the engine's memory is cleared afterwards. */
    void loadModel(LabDelayV2& engine, Model::Value model, bool reset);

    /** Sets the four engine feedback parameters from "Feedback A" and "Feedback B" times the
        model's scale. */
    void refreshFeedback();

    LabDelayV2& getEngineA() noexcept { return engineA; }
    LabDelayV2& getEngineB() noexcept { return engineB; }
    LabDelayV2 const& getActiveEngine() const noexcept { return *active; }
    /** The feedback scale of the current model. */
    float getFeedbackScale() const noexcept { return feedbackScale; }

protected:
    void onSampleRateChange(float rate) override;
    void onBlockSizeChange(int n) override;
    void onMemoryReset() override;
    void onMemoryCopy(AudioComponent const& other) override;
    void onMemoryCopyForCrossfade(AudioComponent const& other) override;
    bool onMemoryCopyForCrossfadeStep(AudioComponent const& other, bool first, int samples) override;
    void onBpmChange(float bpm) override;
    void onMasterProcessingModeAboutToChange(ProcessingMode::Value mode, bool immediate) override;
    /** Clears the engines when "Status" switched the delay off without spill-over: the switch
        runs on the audio thread, or at once on the thread that renders. */
    void onProcessingModeChange(ProcessingMode::Value mode) override;
    void onProcessMono(double* input, double* output, int n) override;
    void onProcessMonoToStereo(double* input, double* outputLeft, double* outputRight, int n) override;
    void onProcessStereo(double* inputLeft, double* inputRight, double* outputLeft, double* outputRight,
                         int n) override;
    void onParameterValueChange(int index, float value) override;
    void onMetadataValueAboutToChange(String const& key, Variant const& value) override;

    using AudioComponent::onBlockSizeChange;
    using AudioComponent::onSampleRateChange;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMono;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessMonoToStereo;
    using ProgrammableSpecializedAudioProcessor<double>::onProcessStereo;

private:
    /** The model a metadata value names, or null when it is not a known model's name. */
    Model::Value const* findModel(Variant const& value);
    /** Applies what the setting thread handed over: a requested model, then the parameter values
        in index order, then a requested memory reset. Audio thread. */
    void applyPendingChanges();
    void applyParameter(int index, float value);

    PendingParameterChanges<Parameters::count> pending;
    /** The model asked for by the last metadata change, −1 when none is waiting. */
    std::atomic<int> requestedModel{-1};
    std::atomic<bool> resetRequested{false};
    /** The tempo last handed over, and whether the engines still have to take it. */
    std::atomic<float> handedOverBpm{120.0f};
    std::atomic<bool> bpmHandedOver{false};
    /** Whether the next switch to bypass clears the engines (set by each "Status" change). */
    std::atomic<bool> clearOnBypass{false};
    /** "Feedback A" and "Feedback B" as the engines last received them. */
    float feedbackA = 0.5f;
    float feedbackB = 0.5f;

    LabDelayV2 engineA;
    LabDelayV2 engineB;
    LabDelayV2* active;
    HashMap<String, Model::Value> models;
    float feedbackScale = 0.75f;
};

} // namespace Tavrel
