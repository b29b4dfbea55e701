#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/juce_ext/HostParameters.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"

#include <memory>

// The bridge's construction, its juce::AudioProcessor side, the registrations and the host parameters.
// The other concerns: AudioApplicationUndo, AudioApplicationState, AudioApplicationPrograms,
// AudioApplicationBankLoading and AudioApplicationMidi.

namespace Tavrel
{
namespace juce_ext
{

char const* const AudioApplication::pluginName = "Brevanti Lumo OD";

juce::AudioProcessor::BusesProperties AudioApplication::busesFor(AudioApplicationDescriptor const& descriptor)
{
    BusesProperties buses;
    if (descriptor.getNumInputChannels() > 0)
        buses = buses.withInput("Input", juce::AudioChannelSet::canonicalChannelSet(descriptor.getNumInputChannels()),
                                true);
    if (descriptor.getNumOutputChannels() > 0)
        buses = buses.withOutput("Output",
                                 juce::AudioChannelSet::canonicalChannelSet(descriptor.getNumOutputChannels()), true);
    return buses;
}

bool AudioApplication::isBusesLayoutSupported(BusesLayout const& layouts) const
{
    auto const declared = [](int channels) {
        return channels > 0 ? juce::AudioChannelSet::canonicalChannelSet(channels) : juce::AudioChannelSet::disabled();
    };
    int const numInputs = descriptor->getNumInputChannels();
    int const numOutputs = descriptor->getNumOutputChannels();
    return layouts.inputBuses.size() == (numInputs > 0 ? 1 : 0)
           && layouts.outputBuses.size() == (numOutputs > 0 ? 1 : 0)
           && layouts.getMainInputChannelSet() == declared(numInputs)
           && layouts.getMainOutputChannelSet() == declared(numOutputs);
}

//======================================================================================================
// Standalone play head

juce::Optional<juce::AudioPlayHead::PositionInfo> AudioApplication::StandaloneBasicAudioPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm(bpm.load());
    return info;
}

//======================================================================================================
// Construction

AudioApplication::AudioApplication(AudioApplicationDescriptor const& applicationDescriptor)
    : juce::AudioProcessor(busesFor(applicationDescriptor)),
      descriptor(&applicationDescriptor),
      programBanks(&applicationDescriptor),
      undoRedoHandler(this),
      backwardCompatibilityHandler(new DummyProgramBackwardCompatibilityHandler(0)),
      persistenceManager(new JSONProgramBankPersistenceManager()),
      sessionMetadata(16, 0.75f),
      stateEncryptor(new DummyAudioApplicationStateEncryptor())
{}

AudioApplication::~AudioApplication()
{
    postedMidiCallWaker.reset(); // no posted MIDI call runs on a bridge being destroyed
    masterReference.clear();     // calls still queued for this bridge find it gone
    if (programBanksLoaderThread != nullptr)
    {
        programBanksLoaderThread->signalThreadShouldExit();
        while (programBanksLoaderThread->isThreadRunning())
            juce::Thread::sleep(100);
    }
    programBanksLoaderThread.reset();
}

//======================================================================================================
// juce::AudioProcessor

juce::String const AudioApplication::getName() const
{
    return juce::String::fromUTF8(pluginName);
}

void AudioApplication::prepareToPlay(double sampleRate, int blockSize)
{
    // Posted calls come only from blocks: the thread that wakes the message thread for them
    // runs from here until the resources are released.
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->start();
    onSampleRateChange(static_cast<float>(sampleRate));
    onBlockSizeChange(blockSize);
}

void AudioApplication::releaseResources()
{
    onReleaseResources();
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->stop(); // a call posted by the last block still gets its round
}

void AudioApplication::reset()
{
    resetMemory();
}

void AudioApplication::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    AudioThreadMark const processing;

    int const numInputs = getTotalNumInputChannels();
    int const numOutputs = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    if (!buffer.hasBeenCleared())
        for (int channel = numInputs; channel < numOutputs; ++channel)
            buffer.clear(channel, 0, buffer.getNumSamples());

    // The block renders whatever the other threads do: the processors never read the programs
    // (their values reach them through the application's hand-over), so the programs are only
    // tried, for the parameter values the block's MIDI dispatch writes. While another thread
    // holds them (a state being saved, a preset being copied, the banks changing shape) the block
    // runs all the same, and the values it sets wait for the holder like any other thread's.
    // While another thread waits for them the block does not even try: blocks that follow one
    // another closely would otherwise keep them from that thread for as long as they run.
    if (programsWanted.load(std::memory_order_acquire) > 0)
    {
        onProcessBlock(buffer, midi);
        return;
    }
    juce::SpinLock::ScopedTryLockType programs(programsLock);
    if (!programs.isLocked())
    {
        onProcessBlock(buffer, midi);
        return;
    }
    // The lock is not reentrant: parameter values set inside the block (MIDI dispatch) are let
    // through by the thread's record of what its block holds; those other threads set meanwhile
    // are kept for the end.
    AudioThreadRecord::BlockLock const holding(&programsLock);
    onProcessBlock(buffer, midi);
    // Values other threads set while this block held the programs reach the program now.
    applyPendingParameterValues();
}

bool AudioApplication::isProgramsLockHeldByThisThreadsBlock() const noexcept
{
    return AudioThreadRecord::ofCallingThread().blockHolds(&programsLock);
}

double AudioApplication::getTailLengthSeconds() const
{
    return 0.0;
}
bool AudioApplication::acceptsMidi() const
{
    return true;
}
bool AudioApplication::producesMidi() const
{
    return false;
}
int AudioApplication::getNumPrograms()
{
    return 1;
}
int AudioApplication::getCurrentProgram()
{
    return 0;
}
void AudioApplication::setCurrentProgram(int) {}
juce::String const AudioApplication::getProgramName(int)
{
    return "Default";
}
void AudioApplication::changeProgramName(int, juce::String const&) {}

//======================================================================================================
// Registration

void AudioApplication::registerSessionMetadata(String const& key, Variant const& defaultValue)
{
    sessionMetadata.put(key, defaultValue);
}

void AudioApplication::registerMidiLearnHandler(AutoPointer<MidiLearnHandler, ObjectAllocator> handler)
{
    if (handler.isNull())
        return;
    MidiLearnHandler* const incoming = handler.release();
    midiLearnHandler.reset(incoming);
    midiLearnHandler->attachListener(this);
    useHandOverThread();
}

void AudioApplication::useHandOverThread()
{
    if (postedMidiCallWaker == nullptr)
        postedMidiCallWaker = std::make_unique<PostedMidiCallWaker>(*this);
}

void AudioApplication::startHandOverThread()
{
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->start();
}

void AudioApplication::stopHandOverThread()
{
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->stop();
}

void AudioApplication::wakeHandOverThread() noexcept
{
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wakeForHandOver();
}

void AudioApplication::onHandOverRound() {}

void AudioApplication::registerProgramBankPersistenceManager(
    AutoPointer<ProgramBankPersistenceManager, ObjectAllocator> manager)
{
    if (manager.isNull() || manager.get() == persistenceManager.get())
    {
        manager.release(); // the registered object stays with its owner
        return;
    }
    persistenceManager.reset(manager.release());
}

void AudioApplication::registerProgramBackwardCompatibilityHandler(
    AutoPointer<ProgramBackwardCompatibilityHandler, ObjectAllocator> handler)
{
    if (handler.isNull() || handler.get() == backwardCompatibilityHandler.get())
    {
        handler.release();
        return;
    }
    backwardCompatibilityHandler.reset(handler.release());
}

void AudioApplication::registerStateEncryptor(AutoPointer<AudioApplicationStateEncryptor, ObjectAllocator> encryptor)
{
    juce::ScopedLock const lock(stateLock); // never while a chunk is being written or read
    if (encryptor.isNull() || encryptor.get() == stateEncryptor.get())
    {
        encryptor.release(); // the registered object stays with its owner
        return;
    }
    stateEncryptor.reset(encryptor.release());
}

void AudioApplication::registerParameters(Program const& prototype)
{
    int const count = prototype.getNumParameters();
    bool const fromCurrent = programBanks.getDefaultProgramBankIndex() >= 0;
    for (int i = 0; i < count; ++i)
    {
        auto const& descriptorOfParameter = prototype.getParameterDescriptor(i);
        float const v =
            fromCurrent ? currentProgram().getParameterValue(i) : prototype.getParameterDefaultValueInRange(i);
        auto parameter = HostParameters::create(prototype.getParameterName(i), descriptorOfParameter, v);
        parameter->addListener(this);
        addParameter(parameter.release());
    }
    // Made before any block runs, once for all parameters.
    numPendingParameterValues = 0;
    pendingParameterValues = std::make_unique<PendingParameterValue[]>(static_cast<size_t>(getParameters().size()));
    numPendingParameterValues = getParameters().size();
}

//======================================================================================================
// Host parameters

void AudioApplication::parameterValueChanged(int parameterIndex, float newValue)
{
    // Never waits. The block's own dispatch writes directly. While a block or another thread's
    // setter holds the programs, the value is kept and the holder writes it (so the program is
    // written by one thread at a time); while the banks change shape the program is not written
    // (the reload that follows sets every value anyway).
    {
        juce::SpinLock::ScopedTryLockType const programs(programsLock);
        if (programs.isLocked())
        {
            applyPendingParameterValues(); // older values first: this one is the newest
            currentProgram().setParameterValue(parameterIndex, newValue);
        }
        else if (isProgramsLockHeldByThisThreadsBlock())
            currentProgram().setParameterValue(parameterIndex, newValue);
        else if (!changingBankShape.load(std::memory_order_acquire))
            keepParameterValue(parameterIndex, newValue);
    }
    onParameterValueChanged(parameterIndex, newValue);
}

void AudioApplication::keepParameterValue(int parameterIndex, float newValue) noexcept
{
    if (parameterIndex < 0 || parameterIndex >= numPendingParameterValues)
        return;
    PendingParameterValue& slot = pendingParameterValues[static_cast<size_t>(parameterIndex)];
    slot.value.store(newValue, std::memory_order_relaxed);
    slot.waiting.store(true, std::memory_order_release);
    parameterValuesPending.store(true, std::memory_order_release);
}

void AudioApplication::applyPendingParameterValues() noexcept
{
    if (!parameterValuesPending.exchange(false, std::memory_order_acq_rel))
        return;
    Program& program = currentProgram();
    int const count = juce::jmin(numPendingParameterValues, program.getNumParameters());
    for (int i = 0; i < count; ++i)
    {
        PendingParameterValue& slot = pendingParameterValues[static_cast<size_t>(i)];
        if (slot.waiting.exchange(false, std::memory_order_acq_rel))
            program.setParameterValue(i, slot.value.load(std::memory_order_relaxed));
    }
}

void AudioApplication::discardPendingParameterValues() noexcept
{
    parameterValuesPending.store(false, std::memory_order_release);
    for (int i = 0; i < numPendingParameterValues; ++i)
        pendingParameterValues[static_cast<size_t>(i)].waiting.store(false, std::memory_order_release);
}

void AudioApplication::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    if (gestureIsStarting)
        undoRedoHandler.beginRecordParameterValueChange(parameterIndex);
    else
        undoRedoHandler.endRecordParameterValueChange(parameterIndex);
}

//======================================================================================================
// Misc

void AudioApplication::resetMemory()
{
    onMemoryReset();
}

juce::Result AudioApplication::canQuit()
{
    return juce::Result::ok();
}

juce::Optional<juce::AudioPlayHead::PositionInfo> AudioApplication::updateAndGetCurrentPositionInfo()
{
    if (auto* head = getPlayHead())
        currentPositionInfo = head->getPosition();
    else
        currentPositionInfo = {};
    return currentPositionInfo;
}

void AudioApplication::onParameterValueChanged(int, float) {}
Result AudioApplication::onMetadataValueChangeRequested(String const&, Variant const&) const
{
    return Result::ok();
}
Result AudioApplication::onSessionMetadataValueChangeRequested(String const&, Variant const&) const
{
    return Result::ok();
}
void AudioApplication::onMetadataValueChanged(String const&, Variant const&) {}
void AudioApplication::onSessionMetadataValueChanged(String const&, Variant const&) {}
void AudioApplication::onCurrentStateRequested() {}
void AudioApplication::onCurrentStateProvided() {}
void AudioApplication::onCurrentProgramChange() {}
void AudioApplication::onMemoryReset() {}
void AudioApplication::onSampleRateChange(float) {}
void AudioApplication::onBlockSizeChange(int) {}
void AudioApplication::onProgramBanksRegistered() {}
void AudioApplication::onReleaseResources() {}
Result AudioApplication::onCustomEventReceived(Event event)
{
    return Result::failure(String("Unsupported event") + event.getText());
}
void AudioApplication::onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster*, MidiBinding const&,
                                                  MidiBindingChangeType::Value)
{}

} // namespace juce_ext
} // namespace Tavrel
