#pragma once

#include "Source/SarvikAudioApplication.h"
#include "Source/core/SarvikModuleInstance.h"
#include "tavrel_audio/juce_ext/AudioProcessorEditor.h"
#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <utility>
#include <vector>

/** The base of every model's control panel. A panel edits one module instance, whose two
    processors (left and right) must always hold the same values: it binds its knobs, sliders and
    switches to parameters of the model by index and keeps them and the processors in step.

    - A user change goes to both processors or to neither: when one refuses, the ones that took
      it get their former value back and the change fails. A change that took is announced to the
      listeners (the module controller), which mark the preset modified and write the slot's
      host parameter.
    - Every idle tick reads the bound controls back from the left processor, without
      notification, so automation, MIDI and program loads show up.
    - MIDI learn requests from a bound control's menu and metadata changes are announced too.

    Messages have the category `Message::getCategory()` ("SarvikModuleEditor"); the record that
    `data` points to lives only during the delivery:
    type 0 `Message::ParameterChange` {index, normalised value}; type 1 `Message::MetadataChange`
    {key, value}; type 2 (preset scope) and 3 (global scope) `Tavrel::MidiLearnRequest::Data`.

    The panel is live once it has its instance and a master editor; until then (the model factory
    builds panels without a master editor) control input does nothing and every setter and the
    reset answer "KO". Values reach the processors only through their own setters, under the
    application's setter lock when the master editor's application is the plug-in's.

    The bound controls belong to the subclass; the panel holds plain pointers to them and never
    deletes them. Message thread only. */
class SarvikModuleEditor : public Tavrel::juce_ext::AudioProcessorEditor,
                           public Tavrel::MessageBroadcaster,
                           public SarvikModule::Panel
{
public:
    static constexpr std::int32_t instanceControlMode = AudioProcessorEditor::instanceControlMode;
    static_assert(instanceControlMode == SarvikModule::Panel::instanceControlMode);

    struct Message
    {
        enum Type : int
        {
            ParameterChanged = 0, // ParameterChange
            MetadataChanged = 1,  // MetadataChange
            PresetMidiLearn = 2,  // MidiLearn
            GlobalMidiLearn = 3   // MidiLearn
        };

        using ParameterChange = SarvikAudioApplication::Message::ParameterChange;
        using MetadataChange = SarvikAudioApplication::Message::MetadataChange;
        using MidiLearn = Tavrel::MidiLearnRequest::Data;

        /** The one constant text "SarvikModuleEditor"; listeners compare the pointer. */
        static char const* getCategory() noexcept;
    };

    /** Master editor (may be null) and binder as for the editor base; the model's parameter count
        is not kept. The panel lets clicks through to its children only. */
    SarvikModuleEditor(Tavrel::juce_ext::AudioApplicationEditor* masterEditor, int numParameters,
                       Tavrel::ParameterBinder* binder);
    /** Neither detaches listeners nor touches the bound controls. */
    ~SarvikModuleEditor() override;

    /** Binds the control to parameter `index` (binding it again replaces the index), adds it on
        top of the children, visible when `shown`, and listens to it. A MIDI-aware control bound
        with `midiLearn` offers MIDI learn of {index, 0, 1, null, not tap} to this panel. */
    void addControlAndBind(juce::Slider* slider, int index, bool shown, bool midiLearn);
    void addControlAndBind(juce::Button* button, int index, bool shown, bool midiLearn);

    /** The parameter index a control is bound to, or -1. */
    int getBoundIndex(juce::Slider const* slider) const noexcept;
    int getBoundIndex(juce::Button const* button) const noexcept;

    /** With an instance and a master editor, in instance mode. */
    bool isLive() const noexcept;

    /** The panel of an instance, when it is one of these. */
    static SarvikModuleEditor* of(SarvikModule::Instance const* instance);

    /** Makes the model factory build a `SarvikModuleEditor` for every model from now on. Done
        once when the program starts, in any program that links this class. */
    static void registerWithModelFactory() noexcept;
    /** The factory's panel maker: a panel without master editor over the binder that binds
        nothing; every model's own panel (stomp boxes, amplifier, dual delay, reverb, chorus), the
        bare base for the others. A model's own panel is built on the message thread only:
        elsewhere the bare base stands in for it (see `awaitsOwnPanel`). */
    static SarvikModule::Panel* makePanel(int model);

    /** Whether this bare base stands in for its model's own panel, because it was made off the
        message thread; the module controller puts the own panel in its place on that thread. */
    bool awaitsOwnPanel() const noexcept { return awaitedModel >= 0; }
    /** For a stand-in: the model's own panel from the model factory, not yet tied to an instance
        (the caller owns it). Null for a model without a panel of its own and for a panel that is
        no stand-in. Message thread only. */
    SarvikModule::Panel* makeAwaitedPanel() const;
    /** The stand-in stays: its model has no panel of its own. Under the lock that guards the
        instance's readers. */
    void stopAwaitingOwnPanel() noexcept { awaitedModel = -1; }

    //==================================================================================================
    // The instance's view of its panel (the state lives in the editor base).
    void setControlMode(std::int32_t mode) override { AudioProcessorEditor::setControlMode(mode); }
    std::int32_t getControlMode() const override { return AudioProcessorEditor::getControlMode(); }
    void clearControlledInstances() override { resetControlledInstances(); }
    void addControlledInstance(Tavrel::ProgrammableComponent* instance) override
    {
        AudioProcessorEditor::addControlledInstance(instance);
    }
    int getNumControlledInstances() const override { return AudioProcessorEditor::getNumControlledInstances(); }
    Tavrel::ProgrammableComponent* getControlledInstance(int index) const override;
    void setModuleInstance(SarvikModule::Instance const* instance) override { moduleInstance = instance; }
    SarvikModule::Instance const* getModuleInstance() const override { return moduleInstance; }

    //==================================================================================================
    // The editor base's operations.

    /** Refreshes the bound controls from the left processor (when live), then the base's idle. */
    void idle(bool force) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    /** Normalised value on both processors or neither; type 0 with `value` when it took. */
    Tavrel::Result setAudioProcessorParameterValue(int index, float value, bool notifyHost) override;
    /** The same in the parameter's own units; type 0 with the left processor's normalised value. */
    Tavrel::Result setAudioProcessorParameterValueInRange(int index, float value, bool notifyHost) override;
    /** Both processors or neither; type 1 when it took. */
    Tavrel::Result setAudioProcessorMetadataValue(Tavrel::String const& key, Tavrel::Variant const& value,
                                                  bool notifyHost) override;
    /** The base's reset, under the setter lock; "KO" while not live. */
    Tavrel::Result resetAudioProcessorToDefaultSettings(bool notifyHost) override;
    /** Double-click values from the processor's defaults and accessible titles from the names. */
    void onControlledInstanceAdded(Tavrel::ProgrammableComponent* instance) override;

    //==================================================================================================
    // Hooks.

    /** After a user change of a bound control, whatever the processors answered. Empty here. */
    virtual void onBoundParameterValueChanged(int index, float value);
    /** The instance was placed into a slot (0 … 17) or went to the cache (-1). Empty here. */
    void onSlotIdChanged(int slotId) override;
    /** From a bound control's menu: type 2 for preset scope, 3 for global scope. */
    void onMidiLearn(Tavrel::MidiLearnRequest const& request) override;

private:
    class SetterLock;

    /** Sets both processors or neither through `set(processor)`; `save` and `restore` keep and
        give back a processor's former state. Processors without parameter `index` are skipped
        (index < 0: none is). */
    template <typename State, typename Save, typename Set, typename Restore>
    bool setOnEveryProcessor(int index, Save&& save, Set&& set, Restore&& restore);

    void refreshBoundControls();

    std::vector<std::pair<juce::Slider*, int>> sliderBindings;
    std::vector<std::pair<juce::Button*, int>> buttonBindings;
    SarvikModule::Instance const* moduleInstance = nullptr;
    /** The model whose own panel this stand-in waits for; -1 when it waits for none. */
    int awaitedModel = -1;

    JUCE_DECLARE_NON_COPYABLE(SarvikModuleEditor)
};
