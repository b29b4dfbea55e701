/*
 * Connects a module's panel of sliders and buttons to the processors it controls. A user's change
 * looks up the control's parameter index, is set on the controlled processors under the setter
 * lock, and is then broadcast as a message once the lock is released. In the other direction,
 * idle() copies parameter values back into the controls without notifying. Changes are passed on
 * only while the panel is live. The code also makes the panel for each model and registers that
 * maker with the model factory; panels that could not be built on the calling thread are made
 * later through makeAwaitedPanel().
 */
#include "Source/SarvikModuleEditor.h"

#include "Source/core/SarvikModelFactory.h"
#include "Source/graphics/modules/amplifiers/BrevantiLumoOverdriveComponent.h"
#include "Source/graphics/modules/effects/BrevantiReverbComponent.h"
#include "Source/graphics/modules/effects/DualDelayComponent.h"
#include "Source/graphics/modules/effects/MultiChorusComponent.h"
#include "Source/graphics/modules/stompboxes/AnalogManKingOfToneComponent.h"
#include "Source/graphics/modules/stompboxes/BasicCompressorComponent.h"
#include "Source/graphics/modules/stompboxes/IbanezTS9Component.h"
#include "Source/graphics/modules/stompboxes/ProcoRatComponent.h"
#include "tavrel_components/parameters/ParameterBinder.h"
#include "tavrel_gui_basics/midi_aware/ConfigurableControl.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>

namespace
{
using Tavrel::ProgrammableComponent;
using Tavrel::Result;

// The module controller reads type 0 and 1 records as the application's own records.
static_assert(std::is_same_v<decltype(SarvikModuleEditor::Message::ParameterChange::index), int>);
static_assert(std::is_same_v<decltype(SarvikModuleEditor::Message::ParameterChange::value), float>);
// The metadata record holds references, not copies, so a listener that wants to keep the key or
// the value must copy them.
static_assert(std::is_same_v<decltype(SarvikModuleEditor::Message::MetadataChange::key), Tavrel::String const&>);
static_assert(std::is_same_v<decltype(SarvikModuleEditor::Message::MetadataChange::value), Tavrel::Variant const&>);

// Valid indices run from 0 to the count less one. Processors of one panel are checked one by one,
// since their programs may differ in length.
bool hasParameter(ProgrammableComponent const& processor, int index)
{
    return index >= 0 && index < processor.getProgram().getNumParameters();
}

/** The value a button shows and sends. */
bool isOn(float value)
{
    // Exactly 0.5 counts as on.
    return value >= 0.5f;
}
} // namespace

/** Holds the plug-in's setter lock while the panel writes or reads its processors, so a host
    thread that automates the same slot does not run at the same time. Nothing when the master
    editor's application is not the plug-in (a test bridge). */
class SarvikModuleEditor::SetterLock
{
public:
    explicit SetterLock(SarvikModuleEditor const& panel)
    {
        if (auto* master = panel.getMasterEditor())
            if (auto* application = dynamic_cast<SarvikAudioApplication*>(&master->getAudioApplication()))
                lock = application->lockParameterSetters();
    }

private:
    // Stays empty when there is no master editor or its application is of another type, and then
    // unlocks nothing on destruction. The mutex is recursive, so a thread that already holds it
    // can take it again without deadlock.
    std::unique_lock<std::recursive_mutex> lock;
};

char const* SarvikModuleEditor::Message::getCategory() noexcept
{
    static char const category[] = "SarvikModuleEditor";
    return category;
}

SarvikModuleEditor::SarvikModuleEditor(Tavrel::juce_ext::AudioApplicationEditor* master, int numParameters,
                                       Tavrel::ParameterBinder* binder)
    : AudioProcessorEditor(master, numParameters, binder)
{
    // The panel's own surface lets clicks through, while its child controls still receive them.
    setInterceptsMouseClicks(false, true);
}

SarvikModuleEditor::~SarvikModuleEditor() = default;

SarvikModuleEditor* SarvikModuleEditor::of(SarvikModule::Instance const* instance)
{
    // Null also results when the instance has no editor or its panel is of another class, so
    // callers must test the result.
    return instance != nullptr ? dynamic_cast<SarvikModuleEditor*>(instance->getEditor()) : nullptr;
}

SarvikModule::Panel* SarvikModuleEditor::makePanel(int model)
{
    // A model's own panel is made of JUCE widgets, which post to the message thread as they are
    // built: only the message thread builds one. An instance made on another thread (a host
    // restoring a state from its own thread) gets the bare base, which posts nothing, until the
    // module controller builds the own panel on the message thread.
    bool const onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    if (onMessageThread)
    {
        // Each panel starts with a null master. A number without a case falls through to the bare
        // base below.
        switch (model)
        {
            case Sarvik::Model::King:
                return new AnalogManKingOfToneComponent(nullptr);
            case Sarvik::Model::Comp:
                return new BasicCompressorComponent(nullptr);
            case Sarvik::Model::Scream:
                return new IbanezTS9Component(nullptr);
            case Sarvik::Model::Rattus:
                return new ProcoRatComponent(nullptr);
            case Sarvik::Model::BrevantiLumoOverdrive:
                return new BrevantiLumoOverdriveComponent(nullptr);
            case Sarvik::Model::DualDelay:
                return new DualDelayComponent(nullptr);
            case Sarvik::Model::Reverb:
                return new BrevantiReverbComponent(nullptr);
            case Sarvik::Model::Chorus:
                return new MultiChorusComponent(nullptr);
            default:
                break;
        }
    }
    // The model panels pass their own parameter counts; the base keeps none.
    auto* const bare = new SarvikModuleEditor(nullptr, 0, &Tavrel::FalseParameterBinder::getInstance());
    // Only a panel made off the message thread remembers its model. On the message thread a bare
    // base means that the number has no panel of its own, and trying again would give the same.
    if (!onMessageThread)
        bare->awaitedModel = model;
    return bare;
}

SarvikModule::Panel* SarvikModuleEditor::makeAwaitedPanel() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (awaitedModel < 0 || !juce::MessageManager::existsAndIsCurrentThread())
        return nullptr;
    // Goes back through the factory, whose registered maker is makePanel(). This time the message
    // thread is current, so the switch there is reached. The unique_ptr destroys the new panel if
    // it is rejected below.
    std::unique_ptr<SarvikModule::Panel> made(Sarvik::ModelFactory::makePanel(awaitedModel));
    // Another bare base, or a panel of no editor at all, would be no better than this one.
    auto const* own = dynamic_cast<SarvikModuleEditor const*>(made.get());
    // The null test must come first, because typeid throws on a dereferenced null pointer. typeid
    // compares the exact class, where a dynamic_cast would also accept the model panels derived
    // from it.
    if (own == nullptr || typeid(*own) == typeid(SarvikModuleEditor))
        return nullptr;
    // Ownership passes to the caller.
    return made.release();
}

void SarvikModuleEditor::registerWithModelFactory() noexcept
{
    Sarvik::ModelFactory::setPanelMaker(&SarvikModuleEditor::makePanel);
}

namespace
{
/** Any program that links the panels gets them from the factory from the start (the factory's
    maker is constant-initialised, so the order of static initialisation does not matter). */
struct PanelRegistration
{
    PanelRegistration() noexcept { SarvikModuleEditor::registerWithModelFactory(); }
};
PanelRegistration const panelRegistration;
} // namespace

bool SarvikModuleEditor::isLive() const noexcept
{
    // All three conditions gate the user's changes, so a panel that is detached, or in another
    // control mode, neither writes to processors nor broadcasts.
    return moduleInstance != nullptr && getMasterEditor() != nullptr
           && AudioProcessorEditor::getControlMode() == instanceControlMode;
}

Tavrel::ProgrammableComponent* SarvikModuleEditor::getControlledInstance(int index) const
{
    int i = 0;
    // Counts from the tail backwards, the same order in which setOnEveryProcessor() visits the
    // processors. An index outside the list gives null.
    for (auto const* node = controlledInstances.getTail(); node != nullptr; node = node->previous, ++i)
        if (i == index)
            return node->value;
    return nullptr;
}

//======================================================================================================
// Bindings

namespace
{
template <typename Control>
void bind(std::vector<std::pair<Control*, int>>& bindings, Control* control, int index)
{
    // A control has at most one binding: binding a knob to 2 and later to 5 leaves it on 5.
    // Several controls may share one index.
    for (auto& binding : bindings)
        if (binding.first == control)
        {
            binding.second = index;
            return;
        }
    bindings.emplace_back(control, index);
}

// The result points into the vector, so it is valid only until a later bind() adds an entry.
template <typename Control>
std::pair<Control*, int> const* findBinding(std::vector<std::pair<Control*, int>> const& bindings,
                                            Control const* control) noexcept
{
    for (auto const& binding : bindings)
        if (binding.first == control)
            return &binding;
    return nullptr;
}
} // namespace

void SarvikModuleEditor::addControlAndBind(juce::Slider* slider, int index, bool shown, bool midiLearn)
{
    if (slider == nullptr)
        return;
    // Only the raw pointer is stored, and adding the slider as a child does not take ownership
    // either. The slider must therefore outlive its use through the binding.
    bind(sliderBindings, slider, index);
    // A hidden slider is still a child with a binding, so it is refreshed like the others.
    if (shown)
        addAndMakeVisible(slider);
    else
        addChildComponent(slider);
    // JUCE keeps a listener once, so binding the same slider again does not double the callbacks.
    slider->addListener(this);
    // A slider that is not MIDI configurable is bound all the same, just without MIDI learn.
    if (auto* learnable = dynamic_cast<MidiConfigurableControl*>(slider); learnable != nullptr && midiLearn)
        learnable->setMidiLearn(this, Tavrel::MidiLearnRequest::Data{index, 0.0f, 1.0f, {}, false}, nullptr);
}

void SarvikModuleEditor::addControlAndBind(juce::Button* button, int index, bool shown, bool midiLearn)
{
    if (button == nullptr)
        return;
    // Follows the same steps and ownership rule as the slider overload.
    bind(buttonBindings, button, index);
    if (shown)
        addAndMakeVisible(button);
    else
        addChildComponent(button);
    button->addListener(this);
    if (auto* learnable = dynamic_cast<MidiConfigurableControl*>(button); learnable != nullptr && midiLearn)
        learnable->setMidiLearn(this, Tavrel::MidiLearnRequest::Data{index, 0.0f, 1.0f, {}, false}, nullptr);
}

int SarvikModuleEditor::getBoundIndex(juce::Slider const* slider) const noexcept
{
    auto const* binding = findBinding(sliderBindings, slider);
    return binding != nullptr ? binding->second : -1;
}

int SarvikModuleEditor::getBoundIndex(juce::Button const* button) const noexcept
{
    auto const* binding = findBinding(buttonBindings, button);
    return binding != nullptr ? binding->second : -1;
}

//======================================================================================================
// User changes

void SarvikModuleEditor::sliderValueChanged(juce::Slider* slider)
{
    // Dropped here, before the lookup, so neither the processors nor the hook see a change made
    // while the panel is not live.
    if (!isLive())
        return;
    auto const* binding = findBinding(sliderBindings, slider);
    if (binding == nullptr)
        return;
    auto const value = static_cast<float>(slider->getValue());
    // The slider's value goes out unscaled, matching refreshBoundControls(), which sets it
    // unscaled from the parameter.
    setAudioProcessorParameterValue(binding->second, value, true);
    onBoundParameterValueChanged(binding->second, value);
}

void SarvikModuleEditor::buttonClicked(juce::Button* button)
{
    if (!isLive())
        return;
    auto const* binding = findBinding(buttonBindings, button);
    if (binding == nullptr)
        return;
    // Sends just the two end values, and isOn() turns them back into the same states on refresh.
    float const value = button->getToggleState() ? 1.0f : 0.0f;
    setAudioProcessorParameterValue(binding->second, value, true);
    onBoundParameterValueChanged(binding->second, value);
}

template <typename State, typename Save, typename Set, typename Restore>
bool SarvikModuleEditor::setOnEveryProcessor(int index, Save&& save, Set&& set, Restore&& restore)
{
    // Remembers what a processor held before it was changed, so a refusal further along can be
    // undone. State is a float for parameters and a Variant for metadata.
    struct Done
    {
        ProgrammableComponent* processor;
        State before;
    };
    std::vector<Done> done;
    done.reserve(static_cast<std::size_t>(controlledInstances.size()));
    for (auto const* node = controlledInstances.getTail(); node != nullptr; node = node->previous)
    {
        ProgrammableComponent* const processor = node->value;
        // A processor without this parameter is passed over and does not count as a refusal, so
        // the result is true even when no processor was set. A negative index switches the check
        // off.
        if (index >= 0 && !hasParameter(*processor, index))
            continue;
        // Read before the set, since the old value is gone afterwards.
        State before = save(*processor);
        // The refusing processor is not in the done list, so its setter must leave it unchanged.
        // If processors hold 0.2, 0.4 and 0.6 and the third refuses 0.9, the second returns to 0.4
        // and then the first to 0.2.
        if (!set(*processor))
        {
            // Newest first, so each processor gets back exactly what it held.
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                restore(*it->processor, it->before);
            return false;
        }
        done.push_back(Done{processor, std::move(before)});
    }
    return true;
}

Result SarvikModuleEditor::setAudioProcessorParameterValue(int index, float value, bool)
{
    if (!isLive())
        return Result::KO;
    bool accepted = false;
    {
        // The inner block ends the lock before the broadcast, so listeners do not run while this
        // method holds it.
        SetterLock const lock(*this);
        accepted = setOnEveryProcessor<float>(
            index, [index](ProgrammableComponent& p) { return p.getParameterValue(index); },
            [index, value](ProgrammableComponent& p) { return p.setParameterValue(index, value); },
            [index](ProgrammableComponent& p, float before) { p.setParameterValue(index, before); });
    }
    if (!accepted)
        return Result::KO;
    // The message carries a pointer to this local record, which is gone once the method returns.
    Message::ParameterChange change{index, value};
    broadcastMessage(Tavrel::Message(Message::ParameterChanged, Message::getCategory(), &change));
    return Result::OK;
}

Result SarvikModuleEditor::setAudioProcessorParameterValueInRange(int index, float value, bool)
{
    if (!isLive())
        return Result::KO;
    bool accepted = false;
    float normalised = 0.0f;
    {
        SetterLock const lock(*this);
        // Saves and restores through the normalised getter and setter, though the new value is
        // given in the parameter's range, so a rollback needs no conversion.
        accepted = setOnEveryProcessor<float>(
            index, [index](ProgrammableComponent& p) { return p.getParameterValue(index); },
            [index, value](ProgrammableComponent& p) { return p.setParameterValueInRange(index, value); },
            [index](ProgrammableComponent& p, float before) { p.setParameterValue(index, before); });
        // Read back under the same lock, so a host thread that takes it cannot change the value
        // between the set and the read. The message then carries a normalised value, as it does
        // from the plain setter.
        if (accepted)
            normalised = getAudioProcessorParameterValue(index);
    }
    if (!accepted)
        return Result::KO;
    Message::ParameterChange change{index, normalised};
    broadcastMessage(Tavrel::Message(Message::ParameterChanged, Message::getCategory(), &change));
    return Result::OK;
}

Result SarvikModuleEditor::setAudioProcessorMetadataValue(Tavrel::String const& key, Tavrel::Variant const& value, bool)
{
    if (!isLive())
        return Result::KO;
    bool accepted = false;
    {
        SetterLock const lock(*this);
        // The -1 turns off the parameter check, as metadata is addressed by key. The setter
        // returns a Result, which is reduced to the bool that the helper expects.
        accepted = setOnEveryProcessor<Tavrel::Variant>(
            -1, [&key](ProgrammableComponent& p) { return p.getMetadataValue(key); },
            [&key, &value](ProgrammableComponent& p) { return p.setMetadataValue(key, value).wasOk(); },
            [&key](ProgrammableComponent& p, Tavrel::Variant const& before) { p.setMetadataValue(key, before); });
    }
    if (!accepted)
        return Result::KO;
    // Copies, so a listener that changes the processors' metadata does not change the record.
    Tavrel::String const keyCopy(key);
    Tavrel::Variant const valueCopy(value);
    Message::MetadataChange change{keyCopy, valueCopy};
    broadcastMessage(Tavrel::Message(Message::MetadataChanged, Message::getCategory(), &change));
    return Result::OK;
}

Result SarvikModuleEditor::resetAudioProcessorToDefaultSettings(bool notifyHost)
{
    if (!isLive())
        return Result::KO;
    // Unlike in the setters above, the lock is held until the base class has finished, and no
    // message is broadcast from here.
    SetterLock const lock(*this);
    return AudioProcessorEditor::resetAudioProcessorToDefaultSettings(notifyHost);
}

//======================================================================================================
// Idle refresh and set-up

void SarvikModuleEditor::refreshBoundControls()
{
    // One lock spans the whole pass, so the controls show a single state rather than a mix from
    // before and after a host's change.
    SetterLock const lock(*this);
    // Without dontSendNotification each refresh would come back through sliderValueChanged() and
    // be written to the processors as a user's change.
    for (auto const& binding : sliderBindings)
        binding.first->setValue(getAudioProcessorParameterValue(binding.second), juce::dontSendNotification);
    for (auto const& binding : buttonBindings)
        binding.first->setToggleState(isOn(getAudioProcessorParameterValue(binding.second)),
                                      juce::dontSendNotification);
}

void SarvikModuleEditor::idle(bool force)
{
    // Only the refresh depends on these conditions; the base class gets its idle call regardless.
    if (!isSkippingNextIdleCall() && isLive())
        refreshBoundControls();
    AudioProcessorEditor::idle(force);
}

void SarvikModuleEditor::onControlledInstanceAdded(ProgrammableComponent* instance)
{
    if (instance == nullptr)
        return;
    for (auto const& binding : sliderBindings)
    {
        juce::Slider& slider = *binding.first;
        int const index = binding.second;
        // An instance without this parameter leaves the slider's earlier return value in place.
        if (hasParameter(*instance, index))
        {
            // The default is a fraction of the range and is mapped onto the slider's own limits:
            // with limits 0 and 10, a default of 0.25 gives 2.5. A double click returns to it, and
            // so does a single click with Alt held.
            double const minimum = slider.getMinimum();
            double const maximum = slider.getMaximum();
            double const d = instance->getParameterDefaultValue(index);
            slider.setDoubleClickReturnValue(true, minimum + (maximum - minimum) * d,
                                             juce::ModifierKeys(juce::ModifierKeys::altModifier));
        }
        // JUCE passes a component's title to accessibility clients such as screen readers.
        slider.setTitle(getAudioProcessorParameterName(index).toJuceString());
    }
    // Buttons have no return value to set, so they only need their titles.
    for (auto const& binding : buttonBindings)
        binding.first->setTitle(getAudioProcessorParameterName(binding.second).toJuceString());
}

//======================================================================================================
// Hooks

void SarvikModuleEditor::onBoundParameterValueChanged(int, float) {}

void SarvikModuleEditor::onSlotIdChanged(int) {}

void SarvikModuleEditor::onMidiLearn(Tavrel::MidiLearnRequest const& request)
{
    if (!isLive())
        return;
    // Stays -1 for a binding that is neither global nor preset, and such a request is dropped
    // without a message.
    int type = -1;
    if (request.type == Tavrel::MidiBinding::Type::Global)
        type = Message::GlobalMidiLearn;
    else if (request.type == Tavrel::MidiBinding::Type::Preset)
        type = Message::PresetMidiLearn;
    if (type < 0)
        return;
    // Copied because the request is const, so listeners get a record of their own and cannot alter
    // the caller's.
    Message::MidiLearn data = request.data;
    broadcastMessage(Tavrel::Message(type, Message::getCategory(), &data));
}
