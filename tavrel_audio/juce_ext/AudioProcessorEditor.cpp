/*
 * Carries a panel's edits and reads to one of two targets, chosen by the control mode. In instance
 * mode, setters run over the controlled instances while reads ask the oldest one. In host mode, an
 * index or key first passes through the binder's reverse bindings; setters then act on the
 * bridge's host parameters or metadata, while reads come from the bridge's current program. The
 * bridge is reached through the master editor, so without one host mode has no target. The idle
 * tick shares a snapshot with construction and attachment, which set the baseline that later ticks
 * compare against.
 */
#include "tavrel_audio/juce_ext/AudioProcessorEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>

namespace Tavrel
{
namespace juce_ext
{

namespace
{
/** The whole part of rate × seconds, saturating at the ends of the int range (0 for NaN). */
std::int32_t tailLengthInSamples(double sampleRate, double seconds)
{
    // At 48000 Hz, 2.5 seconds gives 120000 samples.
    double const samples = sampleRate * seconds;
    // NaN is the one value unequal to itself. It can arise here from a rate of 0 times an infinite
    // tail, and it would pass both range tests below.
    if (!(samples == samples))
        return 0;
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined. An infinite tail at a positive rate ends here.
    if (samples >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (samples <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(samples);
}

/** The program the bridge treats as current, or null while it has no bank. */
Program const* currentProgramOf(AudioApplication& bridge)
{
    // A restored program takes precedence only while the banks are still loading; after that the
    // banks decide.
    if (bridge.getRestoredProgram() != nullptr && bridge.isLoadingProgramBanks())
        return bridge.getRestoredProgram();
    ProgramBankAggregator& banks = bridge.getProgramBanks();
    // A negative index means there is no default bank, so this test must come before the bank is
    // asked for. The pointer returned below is borrowed: callers read from it at once and do not
    // keep it.
    if (banks.getDefaultProgramBankIndex() < 0)
        return nullptr;
    return &banks.getDefaultProgramBank().getDefaultProgram();
}

String const& unknownName()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static String const text("Unknown");
    return text;
}
} // namespace

AudioProcessorEditor::AudioProcessorEditor(AudioApplicationEditor* master, int, ParameterBinder* binder)
    : masterEditor(master),
      parameterBinder(binder)
{
    // Dragging on the panel's controls never scrolls an enclosing board.
    setViewportIgnoreDragFlag(true);
    // Taking the baseline now means the first tick reports only what changed after construction.
    // Without a master editor the snapshot keeps its member defaults, such as 44100 and a block
    // size of 0.
    if (masterEditor != nullptr)
        snapshot = readProcessor();
}

AudioProcessorEditor::~AudioProcessorEditor()
{
    // The helper's destructor stops listening to the components still registered. Children deleted
    // earlier have already been dropped from it through componentBeingDeleted.
    resizeHelper.reset();
    // Cleared directly rather than through resetControlledInstances, because a virtual hook called
    // from this destructor would no longer reach a subclass's override.
    controlledInstances.clear();
}

AudioApplication* AudioProcessorEditor::bridge() const noexcept
{
    return masterEditor != nullptr ? &masterEditor->getAudioApplication() : nullptr;
}

AudioProcessorEditor::ProcessorSnapshot AudioProcessorEditor::readProcessor() const
{
    ProcessorSnapshot values;
    AudioApplication* const application = bridge();
    if (application == nullptr)
        return values;
    // The rate stays a double for the tail computation; only the stored copy is narrowed to float.
    double const rate = application->getSampleRate();
    values.sampleRate = static_cast<float>(rate);
    values.blockSize = application->getBlockSize();
    values.latency = static_cast<float>(application->getLatencySamples());
    values.tailLength = tailLengthInSamples(rate, application->getTailLengthSeconds());
    values.routingMode = Tavrel::AudioProcessor::RoutingMode::Mono;
    values.processingMode = Tavrel::AudioProcessor::ProcessingMode::Normal;
    return values;
}

void AudioProcessorEditor::setMasterEditor(AudioApplicationEditor* master)
{
    masterEditor = master;
    // The new baseline keeps the next tick from reporting the difference between two bridges as a
    // change. On detaching, the old snapshot stays as it was.
    if (masterEditor != nullptr)
        snapshot = readProcessor();
}

//======================================================================================================
// Idle tick

void AudioProcessorEditor::idle(bool force)
{
    // Leaves before the counter moves, so unforced ticks of a hidden panel do not count towards
    // the divider.
    if (!force && !isShowing())
        return;
    if (masterEditor == nullptr)
        return;
    ++idleTickCounter;
    // With a divider of 4, ticks 4, 8 and 12 pass. A divider of 0 or less lets no tick through,
    // and testing it first also avoids a modulo by zero. Forcing a tick bypasses the visibility
    // test but not this one.
    if (idleDivider <= 0 || idleTickCounter % static_cast<std::uint64_t>(idleDivider) != 0)
        return;

    // One reading serves every comparison below and becomes the next baseline, so a hook cannot
    // make the tick mix old and new bridge values.
    ProcessorSnapshot const now = readProcessor();
    if (now.sampleRate != snapshot.sampleRate)
        onSampleRateChange(now.sampleRate);
    if (now.blockSize != snapshot.blockSize)
        onBlockSizeChange(now.blockSize);
    if (now.latency != snapshot.latency)
        onLatencyChange(static_cast<int>(now.latency));
    if (now.tailLength != snapshot.tailLength)
        onTailLengthChange(now.tailLength);
    if (snapshot.routingMode != now.routingMode)
        onRoutingModeChange(static_cast<Tavrel::AudioProcessor::RoutingMode::Value>(now.routingMode));
    if (snapshot.processingMode != now.processingMode)
        onProcessingModeChange(static_cast<Tavrel::AudioProcessor::ProcessingMode::Value>(now.processingMode));
    // Stored after the change hooks and before onIdle: a change hook still finds the previous
    // values in getProcessorSnapshot, while onIdle finds the current ones.
    snapshot = now;
    onIdle();
}

bool AudioProcessorEditor::isSkippingNextIdleCall() const noexcept
{
    if (idleDivider <= 0)
        return true;
    // Looks one tick ahead without counting it. With a divider of 4, a counter of 2 gives 3 % 4,
    // so the next tick is skipped; a counter of 3 gives 4 % 4, so it passes.
    return (idleTickCounter + 1) % static_cast<std::uint64_t>(idleDivider) != 0;
}

//======================================================================================================
// Listeners and hooks

void AudioProcessorEditor::sliderValueChanged(juce::Slider*) {}
void AudioProcessorEditor::buttonClicked(juce::Button*) {}
void AudioProcessorEditor::comboBoxChanged(juce::ComboBox*) {}
void AudioProcessorEditor::onControlledInstanceAdded(ProgrammableComponent*) {}
void AudioProcessorEditor::onControlledInstanceRemoved(ProgrammableComponent*) {}
void AudioProcessorEditor::onSampleRateChange(float) {}
void AudioProcessorEditor::onBlockSizeChange(int) {}
void AudioProcessorEditor::onLatencyChange(int) {}
void AudioProcessorEditor::onTailLengthChange(int) {}
void AudioProcessorEditor::onRoutingModeChange(Tavrel::AudioProcessor::RoutingMode::Value) {}
void AudioProcessorEditor::onProcessingModeChange(Tavrel::AudioProcessor::ProcessingMode::Value) {}
void AudioProcessorEditor::onIdle() {}
void AudioProcessorEditor::onResize() {}

void AudioProcessorEditor::resized()
{
    onResize();
}

//======================================================================================================
// Layout

void AudioProcessorEditor::setResizable(int width, int height)
{
    // The new helper starts with no registrations, so children must be registered again and their
    // bounds at that time become their reference. Pointers obtained earlier from getResizeHelper
    // are invalid after this.
    resizeHelper = std::make_unique<ComponentResizeHelper>(this, width, height);
}

void AudioProcessorEditor::resizeToReferenceSize()
{
    if (resizeHelper != nullptr)
        setSize(resizeHelper->getReferenceWidth(), resizeHelper->getReferenceHeight());
}

//======================================================================================================
// Controlled instances

void AudioProcessorEditor::addControlledInstance(ProgrammableComponent* instance)
{
    // Added before the hook runs, so the hook already finds the instance in the list and in the
    // count.
    controlledInstances.add(instance);
    onControlledInstanceAdded(instance);
}

void AudioProcessorEditor::resetControlledInstances()
{
    if (controlledInstances.isEmpty())
        return;
    LinkedList<ProgrammableComponent*> former;
    // The list is emptied before any hook runs. A hook therefore sees no controlled instances, and
    // may add new ones without disturbing the traversal of the former list.
    former.swapWith(controlledInstances);
    former.forEach([this](ProgrammableComponent* instance) { onControlledInstanceRemoved(instance); });
}

ProgrammableComponent* AudioProcessorEditor::firstInstance() const
{
    // New instances go in at the front, so the tail is the oldest.
    auto const* oldest = controlledInstances.getTail();
    return oldest != nullptr ? oldest->value : nullptr;
}

//======================================================================================================
// Setters

juce::AudioProcessorParameter* AudioProcessorEditor::boundHostParameter(int index, int* hostIndex) const
{
    AudioApplication* const application = bridge();
    if (application == nullptr || !ParameterBinder::hasReverseBinding(parameterBinder, index))
        return nullptr;
    int const h = parameterBinder->getReverseBinding(index);
    auto const& parameters = application->getParameters();
    // A binding may name an index the bridge does not have: with 8 parameters, 0 to 7 pass and 8
    // gives null.
    if (h < 0 || h >= parameters.size())
        return nullptr;
    // Written only on success, so a caller's initial value survives every null return.
    if (hostIndex != nullptr)
        *hostIndex = h;
    return parameters[h];
}

void AudioProcessorEditor::setHostParameter(juce::AudioProcessorParameter& parameter, float value,
                                            bool notifyHost) const
{
    if (notifyHost)
    {
        // The gesture pair tells the host where the edit starts and ends. Each call forms a
        // gesture of its own.
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost(value);
        parameter.endChangeGesture();
    }
    else
    {
        parameter.setValue(value);
    }
}

Result AudioProcessorEditor::setAudioProcessorParameterValue(int index, float value, bool notifyHost)
{
    if (controlMode == instanceControlMode)
    {
        bool accepted = true;
        controlledInstances.forEach([&](ProgrammableComponent* instance) {
            // An instance without this index is passed over and does not count as a failure, so an
            // empty list also gives OK. The setter stands left of && so that one refusal does not
            // stop the remaining instances from getting the value.
            if (index >= 0 && index < instance->getProgram().getNumParameters())
                accepted = instance->setParameterValue(index, value) && accepted;
        });
        return accepted ? Result::OK : Result::KO;
    }
    if (controlMode != hostControlMode)
        return Result::KO;

    // Tested apart from the lookup below so that a missing binding gets its own message, while the
    // other causes give a plain KO.
    if (!ParameterBinder::hasReverseBinding(parameterBinder, index))
        return Result::failure(String("Parameter binding not found for index: ") + index);
    juce::AudioProcessorParameter* const parameter = boundHostParameter(index, nullptr);
    if (parameter == nullptr)
        return Result::KO; // bound, but no bridge or no such host parameter
    setHostParameter(*parameter, value, notifyHost);
    return Result::OK;
}

Result AudioProcessorEditor::setAudioProcessorParameterValueInRange(int index, float value, bool)
{
    if (controlMode == instanceControlMode)
    {
        bool accepted = true;
        controlledInstances.forEach([&](ProgrammableComponent* instance) {
            // Same rule as in the normalised setter: instances lacking the index are skipped, and
            // each of the others is tried even after a refusal.
            if (index >= 0 && index < instance->getProgram().getNumParameters())
                accepted = instance->setParameterValueInRange(index, value) && accepted;
        });
        return accepted ? Result::OK : Result::KO;
    }
    if (controlMode != hostControlMode)
        return Result::KO;

    // Both host mode outcomes are failures; the message tells a bound index from an unbound one.
    if (ParameterBinder::hasReverseBinding(parameterBinder, index))
        return Result::failure("Not supported");
    return Result::failure(String("Parameter binding not found for index: ") + index);
}

Result AudioProcessorEditor::setAudioProcessorMetadataValue(String const& key, Variant const& value, bool)
{
    if (controlMode == instanceControlMode)
    {
        bool accepted = true;
        controlledInstances.forEach([&](ProgrammableComponent* instance) {
            // Every instance gets the value, even after an earlier one has refused it.
            accepted = instance->setMetadataValue(key, value).wasOk() && accepted;
        });
        return accepted ? Result::OK : Result::KO;
    }
    if (controlMode != hostControlMode)
        return Result::KO;

    if (!ParameterBinder::hasMetadataReverseBinding(parameterBinder, key))
        return Result::failure(String("Metadata binding not found for key: ") + key);
    AudioApplication* const application = bridge();
    if (application == nullptr)
        return Result::KO; // bound, but not attached to a bridge
    // The panel's key is translated to the bound key, and the bridge's own result is passed on
    // unchanged.
    return application->setMetadataValue(parameterBinder->getMetadataReverseBinding(key), value);
}

Result AudioProcessorEditor::resetAudioProcessorToDefaultSettings(bool notifyHost)
{
    if (controlMode == instanceControlMode)
    {
        controlledInstances.forEach([](ProgrammableComponent* instance) { instance->resetToPrototypeProgram(); });
        return Result::OK;
    }
    if (controlMode != hostControlMode)
        return Result::KO;

    if (parameterBinder != nullptr)
    {
        // Walks panel indices, not host indices. Those without a usable host parameter are
        // skipped, and a null binder leaves nothing to do; the result is OK either way.
        int const count = parameterBinder->size();
        for (int i = 0; i < count; ++i)
        {
            if (juce::AudioProcessorParameter* const parameter = boundHostParameter(i, nullptr))
                setHostParameter(*parameter, parameter->getDefaultValue(), notifyHost);
        }
    }
    return Result::OK;
}

//======================================================================================================
// Reads

String AudioProcessorEditor::getAudioProcessorParameterName(int index) const
{
    if (controlMode == instanceControlMode)
    {
        // Only the oldest instance answers, although the setters write to all of them.
        ProgrammableComponent const* const instance = firstInstance();
        if (instance == nullptr || index < 0 || index >= instance->getNumParameters())
            return unknownName();
        return instance->getParameterName(index);
    }
    if (controlMode == hostControlMode)
    {
        int h = -1;
        // A non-null result proves that the bridge exists, which makes the dereference on the next
        // line valid. It also sets h to an index of 0 or more.
        if (boundHostParameter(index, &h) != nullptr)
            if (Program const* const program = currentProgramOf(*bridge()))
                if (h < program->getNumParameters())
                    return program->getParameterName(h);
    }
    return unknownName();
}

float AudioProcessorEditor::getAudioProcessorParameterValue(int index) const
{
    if (controlMode == instanceControlMode)
    {
        ProgrammableComponent const* const instance = firstInstance();
        if (instance == nullptr || index < 0 || index >= instance->getProgram().getNumParameters())
            return 0.0f;
        return instance->getParameterValue(index);
    }
    if (controlMode == hostControlMode)
    {
        int h = -1;
        // The value is read from the current program, not from the host parameter; that one only
        // confirms the binding. The program may have fewer parameters than the bridge, hence the
        // separate check of h.
        if (boundHostParameter(index, &h) != nullptr)
            if (Program const* const program = currentProgramOf(*bridge()))
                if (h < program->getNumParameters())
                    return program->getParameterValue(h);
    }
    return 0.0f;
}

Variant AudioProcessorEditor::getAudioProcessorMetadataValue(String const& key) const
{
    if (controlMode == instanceControlMode)
    {
        ProgrammableComponent const* const instance = firstInstance();
        return instance != nullptr ? instance->getMetadataValue(key) : Variant::null;
    }
    if (controlMode == hostControlMode)
    {
        AudioApplication* const application = bridge();
        // The bridge is tested first because currentProgramOf takes it by reference.
        if (application != nullptr && ParameterBinder::hasMetadataReverseBinding(parameterBinder, key))
            if (Program const* const program = currentProgramOf(*application))
                return program->getMetadataValue(parameterBinder->getMetadataReverseBinding(key));
    }
    return Variant::null;
}

} // namespace juce_ext
} // namespace Tavrel
