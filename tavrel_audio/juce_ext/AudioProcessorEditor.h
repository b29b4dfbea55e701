#pragma once

#include "tavrel_audio/juce_ext/AudioApplicationEditor.h"
#include "tavrel_audio/juce_ext/ComponentResizeHelper.h"
#include "tavrel_audio/processors/AudioProcessor.h"
#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_components/programs/ProgrammableComponent.h"
#include "tavrel_core/containers/LinkedList.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace Tavrel
{
namespace juce_ext
{

/** Base of a panel that edits one processor, such as a model's control panel.

    The control mode decides where the panel's setters and reads go:
    - `hostControlMode` (0, the default): host parameters and program metadata of the bridge,
      through the parameter binder's reverse bindings (panel index → host parameter index,
      panel key → program metadata key);
    - `instanceControlMode` (1): the controlled processor instances, oldest first;
    - any other value: every setter fails with "KO" and the reads answer "Unknown", 0 and null.

    The idle tick, driven by the parent view, compares the bridge's sample rate, block size,
    latency and tail length with the values of the last tick and calls a hook for each change.

    Message thread only. */
class AudioProcessorEditor : public juce::Component,
                             public juce::Slider::Listener,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             public MidiLearnListener
{
public:
    static constexpr std::int32_t hostControlMode = 0;
    static constexpr std::int32_t instanceControlMode = 1;

    /** The integer (the subclasses' model identifier) is not used here. Master editor and binder
        are not owned and may be null. With a master editor the processor values of the last
        tick are taken from its bridge. */
    AudioProcessorEditor(AudioApplicationEditor* masterEditor, int modelIdentifier, ParameterBinder* binder);
    /** Deletes the resize helper and forgets the controlled instances without the removal hook. */
    ~AudioProcessorEditor() override;

    /** Unless forced, nothing while the panel is not showing; nothing without a master editor.
        Otherwise, when the tick counter reaches a multiple of the divider (every tick): the
        change hooks for sample rate, block size, latency and tail length (in this order, each
        only when it differs from the last tick), for routing mode (Mono) and processing mode
        (Normal) when the last values were others, then onIdle. */
    virtual void idle(bool force);

    // Listener callbacks: nothing here.
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* comboBox) override;

    /** Normalised value `value` for panel parameter `index`. Host mode: with `notifyHost`,
        inside a change gesture and through setValueNotifyingHost; without, through the
        parameter's plain setValue (neither host nor listeners hear of it). */
    virtual Result setAudioProcessorParameterValue(int index, float value, bool notifyHost);
    /** `value` in the parameter's own units; instance mode only (host mode: "Not supported"). */
    virtual Result setAudioProcessorParameterValueInRange(int index, float value, bool notifyHost);
    virtual Result setAudioProcessorMetadataValue(String const& key, Variant const& value, bool notifyHost);
    /** Instance mode: every instance back to its prototype program. Host mode: every bound host
        parameter back to its own default. */
    virtual Result resetAudioProcessorToDefaultSettings(bool notifyHost);

    // Hooks: nothing here.
    virtual void onControlledInstanceAdded(ProgrammableComponent* instance);
    virtual void onControlledInstanceRemoved(ProgrammableComponent* instance);
    virtual void onSampleRateChange(float sampleRate);
    virtual void onBlockSizeChange(int blockSize);
    virtual void onLatencyChange(int latency);
    virtual void onTailLengthChange(int tailLength);
    virtual void onRoutingModeChange(Tavrel::AudioProcessor::RoutingMode::Value mode);
    virtual void onProcessingModeChange(Tavrel::AudioProcessor::ProcessingMode::Value mode);
    virtual void onIdle();
    virtual void onResize();

    /** Attaches the panel; with a master editor the processor values are taken again from its
        bridge, without any hook. */
    void setMasterEditor(AudioApplicationEditor* masterEditor);
    AudioApplicationEditor* getMasterEditor() const noexcept { return masterEditor; }
    ParameterBinder* getParameterBinder() const noexcept { return parameterBinder; }

    /** Makes the panel's resize helper with that reference size (replacing an earlier one). */
    void setResizable(int width, int height);
    /** Sizes the panel to the helper's reference size; nothing without a helper. */
    void resizeToReferenceSize();
    ComponentResizeHelper* getResizeHelper() const noexcept { return resizeHelper.get(); }

    /** Puts the instance in front (newest) and calls onControlledInstanceAdded. Not owned. */
    void addControlledInstance(ProgrammableComponent* instance);
    /** Empties the list, then calls onControlledInstanceRemoved for each former instance,
        oldest first. */
    void resetControlledInstances();
    int getNumControlledInstances() const noexcept { return controlledInstances.size(); }

    void setControlMode(std::int32_t mode) noexcept { controlMode = mode; }
    std::int32_t getControlMode() const noexcept { return controlMode; }

    /** Instance mode: the oldest instance's; host mode: the bridge's current program's, for the
        bound host parameter. "Unknown" when there is nothing to read. */
    String getAudioProcessorParameterName(int index) const;
    /** Normalised; 0 when there is nothing to read. */
    float getAudioProcessorParameterValue(int index) const;
    /** Null when there is nothing to read. */
    Variant getAudioProcessorMetadataValue(String const& key) const;

    /** True when the next tick would not pass the divider (never, with the divider at 1). */
    bool isSkippingNextIdleCall() const noexcept;
    std::uint64_t getIdleTickCount() const noexcept { return idleTickCounter; }

    /** onResize(). */
    void resized() override;

protected:
    /** The processor values as seen on the last tick. */
    struct ProcessorSnapshot
    {
        float sampleRate = 44100.0f;
        std::int32_t blockSize = 0;
        float latency = 0.0f;
        std::int32_t tailLength = 0;
        std::int32_t processingMode = Tavrel::AudioProcessor::ProcessingMode::Normal;
        std::int32_t routingMode = Tavrel::AudioProcessor::RoutingMode::Mono;
    };

    ProcessorSnapshot const& getProcessorSnapshot() const noexcept { return snapshot; }

    /** The instances, oldest first when visited with forEach. */
    LinkedList<ProgrammableComponent*> controlledInstances;
    std::int32_t controlMode = hostControlMode;

private:
    /** The bridge's current values (routing and processing modes as Mono and Normal). */
    ProcessorSnapshot readProcessor() const;
    AudioApplication* bridge() const noexcept;
    /** The host parameter bound in reverse to panel index `index`, or null. */
    juce::AudioProcessorParameter* boundHostParameter(int index, int* hostIndex) const;
    /** The oldest controlled instance, or null. */
    ProgrammableComponent* firstInstance() const;
    void setHostParameter(juce::AudioProcessorParameter& parameter, float value, bool notifyHost) const;

    ProcessorSnapshot snapshot;
    AudioApplicationEditor* masterEditor;
    ParameterBinder* parameterBinder;
    std::unique_ptr<ComponentResizeHelper> resizeHelper;
    std::int32_t idleDivider = 1;
    std::uint64_t idleTickCounter = 0;

    JUCE_DECLARE_NON_COPYABLE(AudioProcessorEditor)
};

} // namespace juce_ext
} // namespace Tavrel
