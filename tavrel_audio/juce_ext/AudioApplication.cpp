#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include "tavrel_audio/host/StateChunk.h"
#include "tavrel_audio/juce_ext/HostParameters.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_core/json/JSONSerializer.h"

namespace Tavrel
{
namespace juce_ext
{

char const* const AudioApplication::pluginName = "Brevanti Lumo OD";
char const* const AudioApplication::UndoRedoHandler::parameterActionType = "Parameter";
char const* const AudioApplication::UndoRedoHandler::metadataActionType = "Metadata";

namespace
{
bool isThreadAskedToExit()
{
    return juce::Thread::currentThreadShouldExit();
}
} // namespace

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

//======================================================================================================
// Undo and redo

AudioApplication::UndoRedoHandler::UndoRedoHandler(AudioApplication* owner) : bridge(owner), pendingGestures(16, 0.75f)
{
}

AudioApplication::UndoRedoHandler::~UndoRedoHandler() = default;

void AudioApplication::UndoRedoHandler::beginRecordParameterValueChange(int parameterIndex)
{
    auto const& parameters = bridge->getParameters();
    if (parameterIndex < 0 || parameterIndex >= parameters.size())
        return;
    double const current = static_cast<double>(parameters[parameterIndex]->getValue());
    pendingGestures.put(parameterIndex, Action(Variant(parameterActionType), Variant(parameterIndex),
                                               Variant(current), Variant(0.0)));
}

void AudioApplication::UndoRedoHandler::endRecordParameterValueChange(int parameterIndex)
{
    Action* const pending = pendingGestures.getIfPresent(parameterIndex);
    if (pending == nullptr)
        return;
    auto const& parameters = bridge->getParameters();
    if (parameterIndex < parameters.size())
        pending->setParameterNewValue(Variant(static_cast<double>(parameters[parameterIndex]->getValue())));
    recordAction(*pending);
    pendingGestures.removeEntry(parameterIndex);
}

void AudioApplication::UndoRedoHandler::recordMetadataValueChange(Variant const& key, Variant const& oldValue,
                                                                  Variant const& newValue)
{
    recordAction(Action(Variant(metadataActionType), key, oldValue, newValue));
}

void AudioApplication::UndoRedoHandler::onUndo(Action const& action) { apply(action, action.getParameterOldValue()); }

void AudioApplication::UndoRedoHandler::onRedo(Action const& action) { apply(action, action.getParameterNewValue()); }

void AudioApplication::UndoRedoHandler::apply(Action const& action, Variant const& value)
{
    Variant const& type = action.getType();
    if (!type.isString())
        return;
    if (type.stringValue().equals(parameterActionType))
    {
        Variant const& identifier = action.getParameterIdentifier();
        if (!identifier.isInteger())
            return;
        int const index = identifier.intValue();
        auto const& parameters = bridge->getParameters();
        if (index < 0 || index >= parameters.size() || !value.isNumeric())
            return;
        float const v = static_cast<float>(value.isInteger() ? value.intValue() : value.doubleValue());
        parameters[index]->setValueNotifyingHost(v);
    }
    else if (type.stringValue().equals(metadataActionType))
    {
        String const key = action.getParameterIdentifier();
        bridge->setMetadataValueInternal(key, value);
    }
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
// Bank loader thread

AudioApplication::AsyncProgramBanksLoaderThread::AsyncProgramBanksLoaderThread(AudioApplication& owner,
                                                                               File const& banksFolder,
                                                                               String const& banksExtension,
                                                                               String const& bankName,
                                                                               Program const& prototypeProgram)
    : juce::Thread("AsyncProgramBanksLoaderThread"), bridge(owner), generation(++owner.programBanksLoaderGeneration), folder(banksFolder), extension(banksExtension),
      defaultBankName(bankName), prototype(prototypeProgram), loadedBanks(owner.descriptor)
{
}

AudioApplication::AsyncProgramBanksLoaderThread::~AsyncProgramBanksLoaderThread() { stopThread(-1); }

void AudioApplication::AsyncProgramBanksLoaderThread::run()
{
    // Only the thread's own banks are touched here: the audio and message threads keep using the
    // bridge's banks until the message thread takes these over.
    loadBanksFromFolder(loadedBanks, bridge.descriptor, *bridge.persistenceManager,
                        bridge.backwardCompatibilityHandler.get(), folder, extension, prototype);
    for (int i = 0; i < loadedBanks.size() && !threadShouldExit(); ++i)
        bridge.backwardCompatibilityHandler->updateProgramBankToLatestVersion(loadedBanks[i]);
    if (threadShouldExit())
        return;

    juce::WeakReference<AudioApplication> target(&bridge);
    std::uint64_t const loader = generation;
    juce::MessageManager::callAsync([target, loader]() {
        // The bridge may be gone by now, or may have started another loader.
        if (auto* application = target.get())
            application->takeOverLoadedBanks(loader);
    });
}

//======================================================================================================
// Construction

AudioApplication::AudioApplication(AudioApplicationDescriptor const& applicationDescriptor)
    : juce::AudioProcessor(busesFor(applicationDescriptor)), descriptor(&applicationDescriptor),
      programBanks(&applicationDescriptor), undoRedoHandler(this),
      backwardCompatibilityHandler(new DummyProgramBackwardCompatibilityHandler(0)),
      persistenceManager(new JSONProgramBankPersistenceManager()), sessionMetadata(16, 0.75f),
      stateEncryptor(new DummyAudioApplicationStateEncryptor())
{
}

AudioApplication::~AudioApplication()
{
    masterReference.clear(); // calls still queued for this bridge find it gone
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

juce::String const AudioApplication::getName() const { return juce::String::fromUTF8(pluginName); }

void AudioApplication::prepareToPlay(double sampleRate, int blockSize)
{
    onSampleRateChange(static_cast<float>(sampleRate));
    onBlockSizeChange(blockSize);
}

void AudioApplication::releaseResources() { onReleaseResources(); }

void AudioApplication::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    int const numInputs = getTotalNumInputChannels();
    int const numOutputs = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
    if (!buffer.hasBeenCleared())
        for (int channel = numInputs; channel < numOutputs; ++channel)
            buffer.clear(channel, 0, buffer.getNumSamples());

    // While the banks change shape on the message thread the block is silent rather than racing.
    juce::SpinLock::ScopedTryLockType programs(programsLock);
    if (!programs.isLocked())
    {
        buffer.clear();
        return;
    }
    onProcessBlock(buffer, midi);
}

double AudioApplication::getTailLengthSeconds() const { return 0.0; }
bool AudioApplication::acceptsMidi() const { return true; }
bool AudioApplication::producesMidi() const { return false; }
int AudioApplication::getNumPrograms() { return 1; }
int AudioApplication::getCurrentProgram() { return 0; }
void AudioApplication::setCurrentProgram(int) {}
juce::String const AudioApplication::getProgramName(int) { return "Default"; }
void AudioApplication::changeProgramName(int, juce::String const&) {}

//======================================================================================================
// State chunk

void AudioApplication::getStateInformation(juce::MemoryBlock& destination)
{
    juce::ScopedLock const lock(stateLock);
    onCurrentStateRequested();

    Variant root(Variant::Type::Object);
    currentProgram().toJSON(root);
    if (!sessionMetadata.isEmpty())
    {
        Variant session(Variant::Type::Object);
        for (auto const& entry : sessionMetadata)
            session.objectValue().set(entry.key, entry.value);
        root.objectValue().set(StateChunk::sessionMetadataKey, session);
    }

    HeapBlock<unsigned char, StandardAllocator> input;
    StateChunk::toBytes(JSONSerializer::serialize(root), input);
    HeapBlock<unsigned char, StandardAllocator> output;
    if (stateEncryptor->encrypt(input, output).wasOk())
    {
        destination.append(output.data, static_cast<size_t>(output.capacity));
        return;
    }
    writeFallbackState(destination);
}

void AudioApplication::writeFallbackState(juce::MemoryBlock& destination)
{
    Program const fallback = Program::buildFromPrototypeForBank(
        "Default", programBanks.getDefaultProgramBank().getPrototypeProgram(), "Default", getProperties().getVersion());
    Variant json(Variant::Type::Object);
    fallback.toJSON(json);
    HeapBlock<unsigned char, StandardAllocator> bytes;
    StateChunk::toBytes(JSONSerializer::serialize(json), bytes);
    destination.replaceAll(bytes.data, static_cast<size_t>(bytes.capacity));
    reloadCurrentProgram();
}

void AudioApplication::setStateInformation(void const* data, int sizeInBytes)
{
    String text;
    StateChunk::Extraction const extraction = StateChunk::extractText(data, sizeInBytes, *stateEncryptor, text);
    if (extraction == StateChunk::Extraction::ignored)
        return;
    if (extraction == StateChunk::Extraction::transformerFailed)
    {
        Program const prototype = programBanks.getDefaultProgramBank().getPrototypeProgram();
        {
            juce::SpinLock::ScopedLockType const programs(programsLock);
            programBanks.removeAllProgramBanks();
            programBanks.addProgramBank(ProgramBank("Default", prototype, descriptor), true);
            programBanks.setDefaultProgramBankIndex(programBanks.getProgramBankIndex("Default"));
        }
        Variant json(Variant::Type::Object);
        Program::buildFromPrototypeForBank("Default", prototype, "Default", getProperties().getVersion()).toJSON(json);
        text = JSONSerializer::serialize(json);
    }

    Variant root;
    if (StateChunk::parse(text, root).failed())
        return;

    NamedVariantSet const& members = root.objectValue();
    if (members.contains(StateChunk::sessionMetadataKey))
    {
        NamedVariantSet const session = members.get(StateChunk::sessionMetadataKey).objectValue();
        for (int i = 0; i < session.size(); ++i)
            setSessionMetadataValue(session.getNameAt(i), session.getVariantAt(i));
    }

    Program program(programBanks.getDefaultProgramBank().getPrototypeProgram());
    if (program.fromJSON(root, backwardCompatibilityHandler.get()).failed())
        return;
    if (backwardCompatibilityHandler->updateProgramToLatestVersion(program).wasOk())
    {
        restoredProgram.reset(new Program(program));
        juce::ScopedLock const lock(stateLock);
        refreshProgramBanksRetainingState(program);
        reloadCurrentProgram();
    }
    onCurrentStateProvided();
}

//======================================================================================================
// Programs and banks

void AudioApplication::setCurrentProgram(int bankIndex, int programIndex, bool force)
{
    if (!force && bankIndex == programBanks.getDefaultProgramBankIndex()
        && programIndex == programBanks.getDefaultProgramBank().getDefaultProgramIndex())
        return;
    programBanks.setDefaultProgramBankIndex(bankIndex);
    programBanks.getDefaultProgramBank().setDefaultProgramIndex(programIndex);
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::setCurrentProgram(int programIndex, bool force)
{
    ProgramBank& bank = programBanks.getDefaultProgramBank();
    if (!force && programIndex == bank.getDefaultProgramIndex())
        return;
    bank.setDefaultProgramIndex(programIndex);
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::setCurrentBank(int bankIndex)
{
    if (bankIndex == programBanks.getDefaultProgramBankIndex())
        return;
    programBanks.setDefaultProgramBankIndex(bankIndex);
    reloadCurrentProgram();
    onCurrentProgramChange();
}

ProgramBankAggregator& AudioApplication::getProgramBanks() { return programBanks; }

bool AudioApplication::isLoadingProgramBanks() const
{
    return programBanksLoaderThread != nullptr && programBanksLoaderThread->isThreadRunning();
}

void AudioApplication::reloadCurrentProgram()
{
    Program& program = currentProgram();
    auto const& parameters = getParameters();

    int const count = juce::jmin(program.getNumParameters(), parameters.size());
    for (int i = 0; i < count; ++i)
    {
        float const v = program.getParameterValue(i);
        parameters[i]->setValue(v);
        onParameterValueChanged(i, v);
    }

    for (auto const& entry : program.getMetadata())
        if (onMetadataValueChangeRequested(entry.key, entry.value.value).wasOk())
            onMetadataValueChanged(entry.key, entry.value.value);

    for (auto const& entry : sessionMetadata)
        if (onSessionMetadataValueChangeRequested(entry.key, entry.value).wasOk())
            onSessionMetadataValueChanged(entry.key, entry.value);

    if (!midiLearnHandler.isNull() && program.containsMetadata(midiLearnHandler->getPresetBindingsKey()))
    {
        Variant const& bindings = program.getMetadataValue(midiLearnHandler->getPresetBindingsKey());
        if (bindings.isNull())
            midiLearnHandler->clearPresetBindings();
        else
            midiLearnHandler->importPresetBindingsFromJSON(bindings);
    }

    undoRedoHandler.resetHistory();
}

void AudioApplication::refreshProgramBanksRetainingState(Program& program)
{
    juce::SpinLock::ScopedLockType const programs(programsLock);

    int const bankIndex = programBanks.getProgramBankIndex(program.getBankName());
    if (bankIndex < 0)
    {
        program.setTemporary(true);
        program.setReadOnly(false);
        ProgramBank& bank = programBanks.getDefaultProgramBank();
        while (bank.containsProgram(program.getName()))
            program.setName(program.getName() + " 2");
        bank.addProgram(program, true);
        return;
    }

    programBanks.setDefaultProgramBankIndex(bankIndex);
    ProgramBank& bank = programBanks.getDefaultProgramBank();
    int const programIndex = bank.getProgramIndex(program.getName());
    if (programIndex < 0)
    {
        program.setTemporary(true);
        program.setReadOnly(false);
        bank.addProgram(program, true);
        return;
    }
    bank.setDefaultProgramIndex(programIndex);
    bank.getProgram(programIndex).copySettingsFrom(program);
}

int AudioApplication::loadBanksFromFolder(ProgramBankAggregator& banks, ApplicationDescriptor const* applicationDescriptor,
                                          ProgramBankPersistenceManager const& manager,
                                          ProgramBackwardCompatibilityHandler const* handler, File const& folder,
                                          String const& extension, Program const& prototype)
{
    if (!folder.existsAsDirectory())
        return 0;

    Array<File> entries;
    for (FileIterator it = folder.iterator(); it.hasNext();)
    {
        if (isThreadAskedToExit())
            return 0;
        File const entry = it.next();
        if (!entry.isReferenceToFolder())
            entries.add(entry);
    }
    if (entries.size() > 1)
        entries.sort(File::CaseInsensitiveTypeAndNameComparator::getInstance(), 0, entries.size() - 1, true);

    bool const withDot = extension.startsWithChar(L'.');
    int added = 0;
    for (auto const& entry : entries)
    {
        if (isThreadAskedToExit())
            return added;
        if (!entry.getFileExtension(withDot).equals(extension))
            continue;
        ProgramBank bank("Default", prototype, applicationDescriptor);
        if (manager.updateFileFormatToLatestVersion(entry, prototype, handler).failed()
            || manager.loadFromFile(entry, bank, handler).failed())
            continue;
        bank.sortProgramsByName();
        banks.addProgramBank(bank, false);
        ++added;
    }
    return added;
}

int AudioApplication::addProgramBanksFromFolder(File const& folder, String const& extension, Program const& prototype)
{
    juce::SpinLock::ScopedLockType const programs(programsLock);
    return loadBanksFromFolder(programBanks, descriptor, *persistenceManager, backwardCompatibilityHandler.get(),
                               folder, extension, prototype);
}

void AudioApplication::registerProgramBanks(File const& folder, String const& extension,
                                            String const& defaultBankName, Program const& prototype,
                                            bool createDefaultBank)
{
    addProgramBanksFromFolder(folder, extension, prototype);
    {
        juce::SpinLock::ScopedLockType const programs(programsLock);
        int const named = programBanks.getProgramBankIndex(defaultBankName);
        if (named >= 0)
            programBanks.setDefaultProgramBankIndex(named);
        if (programBanks.size() == 0 && createDefaultBank)
            programBanks.addProgramBank(ProgramBank(defaultBankName, prototype, descriptor), true);
    }
    onProgramBanksRegistered();
}

void AudioApplication::registerProgramBanksAsync(File const& folder, String const& extension,
                                                 String const& defaultBankName, Program const& prototype,
                                                 bool createDefaultBank)
{
    if (createDefaultBank)
    {
        juce::SpinLock::ScopedLockType const programs(programsLock);
        programBanks.addProgramBank(ProgramBank(defaultBankName, prototype, descriptor), true);
        programBanks.setDefaultProgramBankIndex(programBanks.getProgramBankIndex(defaultBankName));
    }
    programBanksLoaderThread.reset(); // stops a previous loader first
    programBanksLoaderThread = std::make_unique<AsyncProgramBanksLoaderThread>(*this, folder, extension,
                                                                               defaultBankName, prototype);
    programBanksLoaderThread->startThread();
}

void AudioApplication::takeOverLoadedBanks(std::uint64_t loaderGeneration)
{
    // A loader replaced since it posted this (or a bridge that no longer loads) has nothing to give.
    if (programBanksLoaderThread == nullptr || loaderGeneration != programBanksLoaderGeneration)
        return;
    // The loader posted this as its last step; once it has exited its banks are ours to read.
    programBanksLoaderThread->waitForThreadToExit(-1);
    ProgramBankAggregator& loadedBanks = programBanksLoaderThread->loadedBanks;

    Program current(currentProgram());
    {
        juce::SpinLock::ScopedLockType const programs(programsLock);
        for (int i = 0; i < loadedBanks.size(); ++i)
            programBanks.addProgramBank(loadedBanks[i], false);
    }
    refreshProgramBanksRetainingState(current);
    if (!restoredProgram.isNull())
    {
        Program restored(*restoredProgram);
        refreshProgramBanksRetainingState(restored);
    }
    onProgramBanksRegistered();
}

void AudioApplication::updateProgramBanksToLatestVersion() const
{
    for (int i = 0; i < programBanks.size(); ++i)
    {
        if (isThreadAskedToExit())
            break;
        backwardCompatibilityHandler->updateProgramBankToLatestVersion(
            const_cast<ProgramBankAggregator&>(programBanks)[i]);
    }
}

File AudioApplication::getProgramBankFile(String const& bankName, Result& outcome) const
{
    return JSONProgramBankPersistenceManager::getBankFile(getProperties().getProgramBanksFolder(), bankName, ".bank",
                                                          outcome);
}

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
}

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

void AudioApplication::registerParameters(Program const& prototype)
{
    int const count = prototype.getNumParameters();
    bool const fromCurrent = programBanks.getDefaultProgramBankIndex() >= 0;
    for (int i = 0; i < count; ++i)
    {
        auto const& descriptorOfParameter = prototype.getParameterDescriptor(i);
        float const v = fromCurrent ? currentProgram().getParameterValue(i)
                                    : prototype.getParameterDefaultValueInRange(i);
        auto parameter = HostParameters::create(prototype.getParameterName(i), descriptorOfParameter, v);
        parameter->addListener(this);
        addParameter(parameter.release());
    }
}

//======================================================================================================
// Metadata

Variant const& AudioApplication::getMetadataValue(String const& key) const
{
    if (!restoredProgram.isNull() && isLoadingProgramBanks())
        return restoredProgram->getMetadataValue(key);
    return programBanks.getDefaultProgramBank().getDefaultProgram().getMetadataValue(key);
}

Result AudioApplication::setMetadataValueInternal(String const& key, Variant const& value)
{
    Result const verdict = onMetadataValueChangeRequested(key, value);
    if (verdict.wasOk())
    {
        currentProgram().setMetadataValue(key, value);
        onMetadataValueChanged(key, value);
    }
    return verdict;
}

Result AudioApplication::setMetadataValue(String const& key, Variant const& value)
{
    Variant const oldValue = getMetadataValue(key);
    Result const verdict = setMetadataValueInternal(key, value);
    if (verdict.wasOk())
        undoRedoHandler.recordMetadataValueChange(Variant(key), oldValue, value);
    return verdict;
}

Variant const& AudioApplication::getSessionMetadataValue(String const& key) const
{
    Variant const* const value = const_cast<HashMap<String, Variant>&>(sessionMetadata).getIfPresent(key);
    return value != nullptr ? *value : Variant::null;
}

Result AudioApplication::setSessionMetadataValue(String const& key, Variant const& value)
{
    Result const verdict = onSessionMetadataValueChangeRequested(key, value);
    if (verdict.wasOk())
    {
        sessionMetadata.put(key, value);
        onSessionMetadataValueChanged(key, value);
    }
    return verdict;
}

//======================================================================================================
// Host parameters

void AudioApplication::parameterValueChanged(int parameterIndex, float newValue)
{
    // Never waits: while the banks change shape the program is not written (the reload that
    // follows sets every value anyway).
    juce::SpinLock::ScopedTryLockType const programs(programsLock);
    if (programs.isLocked())
        currentProgram().setParameterValue(parameterIndex, newValue);
    onParameterValueChanged(parameterIndex, newValue);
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

void AudioApplication::resetMemory() { onMemoryReset(); }

juce::Result AudioApplication::canQuit() { return juce::Result::ok(); }

juce::Optional<juce::AudioPlayHead::PositionInfo> AudioApplication::updateAndGetCurrentPositionInfo()
{
    if (auto* head = getPlayHead())
        currentPositionInfo = head->getPosition();
    else
        currentPositionInfo = {};
    return currentPositionInfo;
}

void AudioApplication::onParameterValueChanged(int, float) {}
Result AudioApplication::onMetadataValueChangeRequested(String const&, Variant const&) const { return Result::ok(); }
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
void AudioApplication::onPresetMidiBindingChanged(MidiBindingChangeBroadcaster*, MidiBinding const&,
                                                  MidiBindingChangeType::Value)
{
}
void AudioApplication::onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster*, MidiBinding const&,
                                                  MidiBindingChangeType::Value)
{
}

} // namespace juce_ext
} // namespace Tavrel
