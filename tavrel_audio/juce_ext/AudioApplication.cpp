#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/host/StateChunk.h"
#include "tavrel_audio/juce_ext/HostParameters.h"
#include "tavrel_components/parameters/Curves.h"
#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"
#include "tavrel_core/json/JSONSerializer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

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

/** The most threads that read bank files at once (the calling thread among them). */
constexpr size_t maxBankReadingThreads = 16;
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

bool AudioApplication::isBusesLayoutSupported(BusesLayout const& layouts) const
{
    auto const declared = [](int channels) {
        return channels > 0 ? juce::AudioChannelSet::canonicalChannelSet(channels) : juce::AudioChannelSet::disabled();
    };
    int const numInputs = descriptor->getNumInputChannels();
    int const numOutputs = descriptor->getNumOutputChannels();
    return layouts.inputBuses.size() == (numInputs > 0 ? 1 : 0) && layouts.outputBuses.size() == (numOutputs > 0 ? 1 : 0)
        && layouts.getMainInputChannelSet() == declared(numInputs) && layouts.getMainOutputChannelSet() == declared(numOutputs);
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
    : juce::Thread("AsyncProgramBanksLoaderThread"), bridge(owner), target(&owner), generation(++owner.programBanksLoaderGeneration), folder(banksFolder), extension(banksExtension),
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

    juce::WeakReference<AudioApplication> const reference = target;
    std::uint64_t const loader = generation;
    juce::MessageManager::callAsync([reference, loader]() {
        // The bridge may be gone by now, or may have started another loader.
        if (auto* application = reference.get())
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
    postedMidiCallWaker.reset(); // no posted MIDI call runs on a bridge being destroyed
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

void AudioApplication::reset() { resetMemory(); }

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
    juce::SpinLock::ScopedTryLockType programs(programsLock);
    if (!programs.isLocked())
    {
        onProcessBlock(buffer, midi);
        return;
    }
    // The lock is not reentrant: parameter values set inside the block (MIDI dispatch) are let
    // through by the holder's identity; those other threads set meanwhile are kept for the end.
    struct BlockThreadMark
    {
        std::atomic<juce::Thread::ThreadID>& mark;
        explicit BlockThreadMark(std::atomic<juce::Thread::ThreadID>& m) : mark(m)
        {
            mark.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
        }
        ~BlockThreadMark() { mark.store(nullptr, std::memory_order_release); }
    } const holding(blockThread);
    onProcessBlock(buffer, midi);
    // Values other threads set while this block held the programs reach the program now.
    applyPendingParameterValues();
}

bool AudioApplication::isProgramsLockHeldByThisThreadsBlock() const noexcept
{
    juce::Thread::ThreadID const holder = blockThread.load(std::memory_order_acquire);
    return holder != nullptr && holder == juce::Thread::getCurrentThreadId();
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
    {
        // Values kept while a block ran and not yet written (no block since) belong in the state.
        juce::SpinLock::ScopedLockType const programs(programsLock);
        applyPendingParameterValues();
    }
    onCurrentStateRequested();

    // The program as it stands now: the audio thread writes its parameter values (automation
    // arriving with a block, MIDI bindings) while it holds the programs, so they are read under
    // the programs too, and written out from the copy.
    Program const snapshot = snapshotOfCurrentProgram();
    Variant root(Variant::Type::Object);
    snapshot.toJSON(root);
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
    // Held throughout: the banks and the session values change here, and a program selected
    // on the message thread meanwhile (a posted preset function) waits.
    juce::ScopedLock const lock(stateLock);
    String text;
    StateChunk::Extraction const extraction = StateChunk::extractText(data, sizeInBytes, *stateEncryptor, text);
    if (extraction == StateChunk::Extraction::ignored)
        return;
    if (extraction == StateChunk::Extraction::transformerFailed)
    {
        Program const prototype = programBanks.getDefaultProgramBank().getPrototypeProgram();
        {
            BankShapeChange const programs(*this);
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
        refreshProgramBanksRetainingState(program);
        reloadCurrentProgram();
    }
    onCurrentStateProvided();
}

//======================================================================================================
// Programs and banks

void AudioApplication::setCurrentProgram(int bankIndex, int programIndex, bool force)
{
    {
        juce::ScopedLock const state(stateLock); // a state saved or restored meanwhile
        if (!force && bankIndex == programBanks.getDefaultProgramBankIndex()
            && programIndex == programBanks.getDefaultProgramBank().getDefaultProgramIndex())
            return;
        BankShapeChange const programs(*this); // blocks and setters read the current program
        programBanks.setDefaultProgramBankIndex(bankIndex);
        programBanks.getDefaultProgramBank().setDefaultProgramIndex(programIndex);
    }
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::setCurrentProgram(int programIndex, bool force)
{
    {
        juce::ScopedLock const state(stateLock);
        ProgramBank& bank = programBanks.getDefaultProgramBank();
        if (!force && programIndex == bank.getDefaultProgramIndex())
            return;
        BankShapeChange const programs(*this);
        bank.setDefaultProgramIndex(programIndex);
    }
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::setCurrentBank(int bankIndex)
{
    {
        juce::ScopedLock const state(stateLock);
        if (bankIndex == programBanks.getDefaultProgramBankIndex())
            return;
        BankShapeChange const programs(*this);
        programBanks.setDefaultProgramBankIndex(bankIndex);
    }
    reloadCurrentProgram();
    onCurrentProgramChange();
}

ProgramBankAggregator& AudioApplication::getProgramBanks() { return programBanks; }

bool AudioApplication::readCurrentProgramParameterValue(int parameterIndex, float& value) noexcept
{
    if (isProgramsLockHeldByThisThreadsBlock())
    {
        value = currentProgram().getParameterValue(parameterIndex);
        return true;
    }
    juce::SpinLock::ScopedTryLockType const programs(programsLock);
    if (!programs.isLocked())
        return false;
    value = currentProgram().getParameterValue(parameterIndex);
    return true;
}

AudioApplication::ScopedProgramBanksLock::ScopedProgramBanksLock(AudioApplication& owner)
    : bridge(owner), lock(owner.programsLock)
{
}

AudioApplication::ScopedProgramBanksLock::~ScopedProgramBanksLock()
{
    // Values set while the programs were held go to the program current now.
    bridge.applyPendingParameterValues();
}

bool AudioApplication::isLoadingProgramBanks() const
{
    return programBanksLoaderThread != nullptr && programBanksLoaderThread->isThreadRunning();
}

Program AudioApplication::snapshotOfCurrentProgram()
{
    juce::SpinLock::ScopedLockType const programs(programsLock);
    applyPendingParameterValues();
    return currentProgram();
}

void AudioApplication::reloadCurrentProgram()
{
    // A state saved or restored meanwhile on a host thread waits for the whole reload (the
    // program, its metadata and the session values are read here).
    juce::ScopedLock const state(stateLock);
    discardPendingParameterValues(); // they were set on the program being replaced
    Program& program = currentProgram();
    auto const& parameters = getParameters();

    // The values are read under the programs, which the audio thread may write meanwhile (a
    // value set after the copy reaches the hooks through its own change).
    int const count = juce::jmin(program.getNumParameters(), parameters.size());
    std::vector<float> values(static_cast<size_t>(juce::jmax(count, 0)));
    {
        juce::SpinLock::ScopedLockType const programs(programsLock);
        for (int i = 0; i < count; ++i)
            values[static_cast<size_t>(i)] = program.getParameterValue(i);
    }
    for (int i = 0; i < count; ++i)
    {
        float const v = values[static_cast<size_t>(i)];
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
        // A program saved without preset bindings carries an object with neither list (what the
        // handler writes for none): it clears them, as a null entry does, rather than leaving the
        // previous program's bindings in force.
        bool const holdsNoBinding = bindings.isObject() && bindings.objectValue().get(String("CC")).isNull()
                                    && bindings.objectValue().get(String("PC")).isNull();
        if (bindings.isNull() || holdsNoBinding)
            midiLearnHandler->clearPresetBindings();
        else
            midiLearnHandler->importPresetBindingsFromJSON(bindings);
    }

    undoRedoHandler.resetHistory();
}

void AudioApplication::refreshProgramBanksRetainingState(Program& program)
{
    BankShapeChange const programs(*this);

    int const bankIndex = programBanks.getProgramBankIndex(program.getBankName());
    if (bankIndex < 0)
    {
        program.setTemporary(true);
        program.setReadOnly(false);
        putStandInProgram(program);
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

void AudioApplication::putStandInProgram(Program& program)
{
    // One stand-in per missing bank: a state of that bank restored again takes the place of the
    // one made before, as long as that one is still a temporary program of the bank it went to.
    String const& missingBank = program.getBankName();
    auto const sameBank = [&missingBank](String const& name) {
        return (name.isNull() && missingBank.isNull()) || name.equalsIgnoreCase(missingBank);
    };
    StandIn* record = nullptr;
    for (StandIn& standIn : standIns)
        if (sameBank(standIn.missingBank))
            record = &standIn;

    int hostIndex = programBanks.getDefaultProgramBankIndex();
    int reused = -1;
    if (record != nullptr)
    {
        int const host = programBanks.getProgramBankIndex(record->hostBank);
        int const place = host >= 0 ? programBanks[host].getProgramIndex(record->programName) : -1;
        if (place >= 0 && programBanks[host].getProgram(place).isTemporary()
            && !programBanks[host].getProgram(place).isReadOnly())
        {
            hostIndex = host;
            reused = place;
        }
    }

    ProgramBank& bank = programBanks[hostIndex];
    // A name no other program of the bank has: " 2" is appended until none has it.
    auto const takenByAnother = [&bank, reused](String const& name) {
        int const found = bank.getProgramIndex(name);
        if (found < 0)
            return false;
        if (found != reused)
            return true;
        for (int i = found + 1; i < bank.size(); ++i)
            if (bank.getProgram(i).getName().equalsIgnoreCase(name))
                return true;
        return false;
    };
    while (takenByAnother(program.getName()))
        program.setName(program.getName() + " 2");
    if (reused >= 0)
        bank.getProgram(reused).setName(program.getName()); // replaced in its place below
    programBanks.setDefaultProgramBankIndex(hostIndex);
    bank.addProgram(program, true);

    if (record == nullptr)
    {
        standIns.push_back(StandIn());
        record = &standIns.back();
        record->missingBank = missingBank;
    }
    record->hostBank = bank.getName();
    record->programName = program.getName();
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
    std::vector<File> files;
    for (auto const& entry : entries)
        if (entry.getFileExtension(withDot).equals(extension))
            files.push_back(entry);

    // Reading a bank (parsing its file, building every program from the prototype) is nearly all
    // the cost of registering, and the files are independent: they are read on several threads,
    // each file by one thread into a bank of its own, then added in their order here. Reading
    // stops between files when the calling thread is asked to exit.
    juce::Thread* const caller = juce::Thread::getCurrentThread();
    auto const askedToExit = [caller] { return caller != nullptr && caller->threadShouldExit(); };
    std::vector<std::unique_ptr<ProgramBank>> read(files.size());
    std::atomic<size_t> next{0};
    auto const readFiles = [&] {
        for (size_t i = next.fetch_add(1); i < files.size() && !askedToExit(); i = next.fetch_add(1))
        {
            auto bank = std::make_unique<ProgramBank>("Default", prototype, applicationDescriptor);
            if (manager.updateFileFormatToLatestVersion(files[i], prototype, handler).failed()
                || manager.loadFromFile(files[i], *bank, handler).failed())
                continue;
            bank->sortProgramsByName();
            read[i] = std::move(bank);
        }
    };
    size_t const cores = std::max(1u, std::thread::hardware_concurrency());
    size_t const helpers = std::min({cores, files.size(), maxBankReadingThreads}) - (files.empty() ? 0 : 1);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t)
    {
        try
        {
            threads.emplace_back(readFiles);
        }
        catch (std::system_error const&)
        {
            break; // no thread to be had: the calling thread reads the rest
        }
    }
    readFiles();
    for (auto& thread : threads)
        thread.join();

    int added = 0;
    for (auto& bank : read)
    {
        if (isThreadAskedToExit())
            return added;
        if (bank == nullptr)
            continue;
        // What addProgramBank does, without copying the programs: a bank of the same name takes
        // the contents in place, a new one is appended (the default only when there is none).
        int index = banks.getProgramBankIndex(bank->getName());
        if (index < 0)
        {
            banks.addProgramBank(ProgramBank(bank->getName(), bank->getPrototypeProgram(), applicationDescriptor), false);
            index = banks.getProgramBankIndex(bank->getName());
        }
        if (index >= 0)
            banks[index].swapContents(*bank);
        ++added;
    }
    return added;
}

int AudioApplication::addProgramBanksFromFolder(File const& folder, String const& extension, Program const& prototype)
{
    BankShapeChange const programs(*this);
    return loadBanksFromFolder(programBanks, descriptor, *persistenceManager, backwardCompatibilityHandler.get(),
                               folder, extension, prototype);
}

void AudioApplication::registerProgramBanks(File const& folder, String const& extension,
                                            String const& defaultBankName, Program const& prototype,
                                            bool createDefaultBank)
{
    addProgramBanksFromFolder(folder, extension, prototype);
    {
        BankShapeChange const programs(*this);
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
        BankShapeChange const programs(*this);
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
        BankShapeChange const programs(*this);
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
    if (postedMidiCallWaker == nullptr)
        postedMidiCallWaker = std::make_unique<PostedMidiCallWaker>(*this);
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
        float const v = fromCurrent ? currentProgram().getParameterValue(i)
                                    : prototype.getParameterDefaultValueInRange(i);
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
        storeCurrentProgramMetadata(key, value);
        onMetadataValueChanged(key, value);
    }
    return verdict;
}

void AudioApplication::storeCurrentProgramMetadata(String const& key, Variant const& value)
{
    // The current program is written by blocks and host threads too: one writer at a time.
    if (isProgramsLockHeldByThisThreadsBlock())
    {
        currentProgram().setMetadataValue(key, value);
        return;
    }
    if (AudioThreadMark::isCurrentThreadProcessing())
    {
        // Never waits on the audio thread; no caller sets metadata there today.
        juce::SpinLock::ScopedTryLockType const programs(programsLock);
        if (programs.isLocked())
            currentProgram().setMetadataValue(key, value);
        return;
    }
    ScopedProgramBanksLock const programs(*this);
    currentProgram().setMetadataValue(key, value);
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
Result AudioApplication::onCustomEventReceived(Event event)
{
    return Result::failure(String("Unsupported event") + event.getText());
}
void AudioApplication::onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster*, MidiBinding const&,
                                                  MidiBindingChangeType::Value)
{
}

//======================================================================================================
// MIDI dispatch and learn

namespace
{
String const bankMemberName("Bank");
String const presetMemberName("Preset");

/** Whether the banks have a current program to read and write. */
bool hasCurrentProgram(ProgramBankAggregator const& banks) noexcept
{
    int const bankIndex = banks.getDefaultProgramBankIndex();
    if (bankIndex < 0 || bankIndex >= banks.size())
        return false;
    ProgramBank const& bank = banks[bankIndex];
    int const programIndex = bank.getDefaultProgramIndex();
    return programIndex >= 0 && programIndex < bank.size();
}
} // namespace

void AudioApplication::onPresetMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const&,
                                                  MidiBindingChangeType::Value)
{
    if (midiLearnHandler.isNull() || broadcaster != midiLearnHandler.get() || !hasCurrentProgram(programBanks))
        return;
    midiLearnHandler->copyPresetBindingsIntoProgram(currentProgram());
}

void AudioApplication::onMidiLearn(MidiLearnRequest const& request)
{
    if (midiLearnHandler.isNull()
        || (request.type != MidiBinding::Type::Preset && request.type != MidiBinding::Type::Global))
        return;
    enableMidiLearn(static_cast<MidiBinding::Type::Value>(request.type), request.data.parameterIndex,
                    request.data.min, request.data.max, request.data.data, request.data.tap, nullptr);
}

void AudioApplication::enableMidiLearn(MidiBinding::Type::Value type, int parameterIndex, float min, float max,
                                       Variant const& data, bool tap, MidiMessageReference const* replace)
{
    if (midiLearnHandler.isNull())
        return;
    midiLearnHandler->startLearningLoop(
        MidiBinding(type, parameterIndex, MidiMessageType::None, -1, min, max, data, tap), replace);
}

void AudioApplication::disableMidiLearn()
{
    if (!midiLearnHandler.isNull())
        midiLearnHandler->stopLearningLoop();
}

void AudioApplication::commitMidiLearn(juce::MidiMessage message, bool stopLearning)
{
    MidiLearnHandler* const handler = midiLearnHandler.get();
    if (handler == nullptr)
        return;
    MidiLearnMessage learnt;
    if (message.isController())
    {
        learnt.messageType = MidiMessageType::ControlChange;
        learnt.messageNumber = static_cast<std::uint8_t>(message.getControllerNumber());
        learnt.value = static_cast<float>(message.getControllerValue()) / 127.0f;
        learnt.velocity = message.getFloatVelocity();
    }
    else if (message.isProgramChange())
    {
        learnt.messageType = MidiMessageType::ProgramChange;
        learnt.messageNumber = static_cast<std::uint8_t>(message.getProgramChangeNumber());
    }
    else
        return; // not a message a binding can listen to: learning goes on
    // Stored on the message thread (processPostedMidiCalls): storing writes a file and tells
    // the listeners.
    if (handler->postLearntMessage(learnt, stopLearning) && postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wake();
}

void AudioApplication::routeMidiMessages(juce::MidiBuffer const& midi)
{
    for (auto const metadata : midi)
    {
        // Longer messages (system exclusive) concern neither learning nor dispatch, and would
        // need memory of their own.
        if (metadata.numBytes < 1 || metadata.numBytes > 3)
            continue;
        juce::MidiMessage const message(metadata.data, metadata.numBytes,
                                        static_cast<double>(metadata.samplePosition));
        MidiLearnHandler const* const handler = midiLearnHandler.get();
        if (handler != nullptr && handler->isLearning())
            commitMidiLearn(message, true);
        else
            onMidiMessage(message);
    }
}

void AudioApplication::onMidiMessage(juce::MidiMessage message)
{
    MidiLearnHandler const* const handler = midiLearnHandler.get();
    if (handler == nullptr)
        return;
    bool const controlChange = message.isController();
    if (!controlChange && !message.isProgramChange())
        return;

    // One snapshot for the whole message: every binding of it acts on the same set, and a
    // change made meanwhile on the message thread applies from the next message on.
    MidiLearnHandler::ReadAccess const view(*handler);
    if (controlChange)
    {
        auto const number = static_cast<unsigned char>(message.getControllerNumber());
        if (!view->hasCCBinding(number))
            return;
        float const v = juce::jlimit(0.0f, 1.0f, static_cast<float>(message.getControllerValue()) / 127.0f);
        MidiBindingsSnapshot::Bindings const& bindings = view->getCCBindings(number);
        for (int i = 0; i < bindings.size(); ++i)
            dispatchBinding(bindings[i], v, false);
    }
    else
    {
        auto const number = static_cast<unsigned char>(message.getProgramChangeNumber());
        if (!view->hasPCBinding(number))
            return;
        MidiBindingsSnapshot::Bindings const& bindings = view->getPCBindings(number);
        for (int i = 0; i < bindings.size(); ++i)
            dispatchBinding(bindings[i], 0.0f, true);
    }
}

void AudioApplication::dispatchBinding(MidiBinding const& binding, float v, bool programChange)
{
    if (binding.isSpecial())
    {
        onMidiMessageSpecialBinding(binding);
        return;
    }
    if (binding.tap)
    {
        onMidiMessageTap(binding);
        return;
    }

    auto const& parameters = getParameters();
    int const index = binding.parameterIndex;
    if (index < 0 || index >= parameters.size())
        return;
    float const lo = juce::jmin(binding.min, binding.max);
    float const hi = juce::jmax(binding.min, binding.max);
    float value = hi;
    if (programChange)
    {
        // Toggles between the ends of the range, from the value the current program holds. The
        // program is read only by a block holding the programs; otherwise (another thread holds
        // them) the host parameter's value stands in, which every change of the program's value
        // sets too.
        bool const programReadable = isProgramsLockHeldByThisThreadsBlock() || !AudioThreadMark::isCurrentThreadProcessing();
        float const stored = programReadable && hasCurrentProgram(programBanks)
                                     && index < currentProgram().getNumParameters()
                                 ? currentProgram().getParameterValue(index)
                                 : parameters[index]->getValue();
        value = stored >= hi ? lo : hi;
    }
    else
    {
        float x = binding.min > binding.max ? 1.0f - v : v;
        x = Math::Curves::linearizeFromCurve(x, ScaleType::Linear, 0.0f, 0.0f);
        value = lo + x * (hi - lo);
    }
    parameters[index]->setValueNotifyingHost(value);
}

void AudioApplication::onMidiMessageSpecialBinding(MidiBinding const& binding)
{
    if (midiLearnHandler.isNull())
        return;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    postedMidiCallFifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 < 1)
        return; // the message thread is far behind: the call is dropped
    PostedMidiCall& call = postedMidiCalls[static_cast<size_t>(start1)];
    call.kind = PostedMidiCall::Kind::Special;
    call.parameterIndex = binding.parameterIndex;
    call.min = binding.min;
    call.max = binding.max;
    call.timeMs = 0;
    call.namesPreset = false;
    if (binding.parameterIndex == MidiBinding::SpecialParameterId::PresetUserSelected && binding.data.isObject())
    {
        // Lookups by name compare without allocating; the copies share the names' buffers.
        Variant const& bank = binding.data.objectValue().get(bankMemberName);
        Variant const& preset = binding.data.objectValue().get(presetMemberName);
        if (bank.isString() && preset.isString())
        {
            call.namesPreset = true;
            call.bankName = bank.stringValue();
            call.presetName = preset.stringValue();
        }
    }
    postedMidiCallFifo.finishedWrite(1);
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wake();
}

void AudioApplication::onMidiMessageTap(MidiBinding const& binding)
{
    postMidiTap(binding, TapTempoCalculator::currentTimeMillis());
}

void AudioApplication::postMidiTap(MidiBinding const& binding, long long timeMs) noexcept
{
    if (midiLearnHandler.isNull())
        return;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    postedMidiCallFifo.prepareToWrite(1, start1, size1, start2, size2);
    if (size1 < 1)
        return;
    PostedMidiCall& call = postedMidiCalls[static_cast<size_t>(start1)];
    call.kind = PostedMidiCall::Kind::Tap;
    call.parameterIndex = binding.parameterIndex;
    call.min = binding.min;
    call.max = binding.max;
    call.timeMs = timeMs;
    call.namesPreset = false;
    postedMidiCallFifo.finishedWrite(1);
    if (postedMidiCallWaker != nullptr)
        postedMidiCallWaker->wake();
}

AudioApplication::PostedMidiCallWaker::PostedMidiCallWaker(AudioApplication& owner)
    : juce::Thread("Posted MIDI"), bridge(owner)
{
    sem_init(&event, 0, 0);
}

AudioApplication::PostedMidiCallWaker::~PostedMidiCallWaker()
{
    stop();
    cancelPendingUpdate();
    sem_destroy(&event);
}

void AudioApplication::PostedMidiCallWaker::start()
{
    if (!isThreadRunning())
        startThread();
}

void AudioApplication::PostedMidiCallWaker::stop()
{
    if (!isThreadRunning())
        return;
    signalThreadShouldExit();
    sem_post(&event);
    stopThread(-1);
}

void AudioApplication::PostedMidiCallWaker::wake() noexcept
{
    if (!roundAsked.exchange(true, std::memory_order_acq_rel))
        sem_post(&event);
}

void AudioApplication::PostedMidiCallWaker::run()
{
    while (!threadShouldExit())
    {
        if (sem_wait(&event) != 0)
            continue; // interrupted by a signal
        if (threadShouldExit())
            break;
        triggerAsyncUpdate();
    }
}

void AudioApplication::PostedMidiCallWaker::handleAsyncUpdate()
{
    // Asked again from here on: a call posted during the round gets a round of its own.
    roundAsked.store(false, std::memory_order_release);
    ++bridge.postedMidiCallRounds;
    bridge.processPostedMidiCalls();
}

int AudioApplication::processPostedMidiCalls()
{
    if (!midiLearnHandler.isNull())
    {
        if (midiLearnHandler->hasPendingLearning())
            midiLearnHandler->applyPendingLearning();
        midiLearnHandler->releaseOldSnapshots();
    }

    // Only the calls posted before the drain started; a call posted meanwhile waits for the
    // next round, so a busy audio thread cannot keep the message thread here.
    int ran = 0;
    for (int ready = postedMidiCallFifo.getNumReady(); ready > 0; --ready)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        postedMidiCallFifo.prepareToRead(1, start1, size1, start2, size2);
        if (size1 < 1)
            break;
        PostedMidiCall& slot = postedMidiCalls[static_cast<size_t>(start1)];
        PostedMidiCall const call = slot;
        // The slot gives its names back here, so that the audio thread never drops the last
        // holder of a text buffer (which would free it) when it reuses the slot.
        slot.bankName = String();
        slot.presetName = String();
        postedMidiCallFifo.finishedRead(1);

        if (call.kind == PostedMidiCall::Kind::Tap)
            runTap(call);
        else
            runSpecialFunction(call);
        ++ran;
    }
    return ran;
}

void AudioApplication::runSpecialFunction(PostedMidiCall const& call)
{
    switch (call.parameterIndex)
    {
        case MidiBinding::SpecialParameterId::PresetNext:
            selectNeighbourProgram(true);
            break;
        case MidiBinding::SpecialParameterId::PresetPrevious:
            selectNeighbourProgram(false);
            break;
        case MidiBinding::SpecialParameterId::PresetUserSelected:
            if (call.namesPreset)
                selectUserProgram(call.bankName, call.presetName);
            break;
        default:
            break; // the application's functions
    }
}

void AudioApplication::selectNeighbourProgram(bool next)
{
    {
        // The lookup, the reset of the program being left and the change are one step for the
        // other threads: a state saved or restored on the host's threads (under the state lock)
        // and the blocks and host setters (under the programs) see the selection whole or not.
        juce::ScopedLock const state(stateLock);
        BankShapeChange const programs(*this);
        if (!hasCurrentProgram(programBanks))
            return;
        ProgramBank& bank = programBanks.getDefaultProgramBank();
        int const size = bank.size();
        int const i = bank.getDefaultProgramIndex();
        int const target = next ? (i < size - 1 ? i + 1 : 0) : (i < 1 ? size - 1 : i - 1);
        if (target == i)
            return;
        // Unsaved edits of the program being left are discarded.
        currentProgram().resetParametersToDefaultValue(true);
        bank.setDefaultProgramIndex(target);
    }
    // Outside the state lock: an application's reload takes its own lock first (see stateLock).
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::selectUserProgram(String const& bankName, String const& presetName)
{
    {
        // As above: a state restored meanwhile cannot move the bank or the program between the
        // lookup by name and the change.
        juce::ScopedLock const state(stateLock);
        BankShapeChange const programs(*this);
        int const bankIndex = programBanks.getProgramBankIndex(bankName);
        if (bankIndex < 0)
            return;
        int const programIndex = programBanks[bankIndex].getProgramIndex(presetName);
        if (programIndex < 0)
            return;
        if (hasCurrentProgram(programBanks))
            currentProgram().resetParametersToDefaultValue(true);
        programBanks.setDefaultProgramBankIndex(bankIndex);
        programBanks.getDefaultProgramBank().setDefaultProgramIndex(programIndex);
    }
    // Loaded even when it already was the current program.
    reloadCurrentProgram();
    onCurrentProgramChange();
}

void AudioApplication::runTap(PostedMidiCall const& call)
{
    TapTempoCalculator& history = getMidiTapHistory();
    if (!history.tapAsync(call.timeMs))
        return;
    auto const& parameters = getParameters();
    if (call.parameterIndex < 0 || call.parameterIndex >= parameters.size())
        return;
    double const f = history.getTapRateMillis();
    double const min = call.min;
    double const max = call.max;
    double value = 0.0;
    if (f > max)
        value = 1.0;
    else if (f >= min && max > min)
        value = (f - min) / (max - min);
    // else: below the minimum, or an empty range (min = max = f), which would divide by zero
    parameters[call.parameterIndex]->setValueNotifyingHost(static_cast<float>(value));
}

TapTempoCalculator& AudioApplication::getMidiTapHistory()
{
    static TapTempoCalculator history(3, 3000, 2.0, 960.0);
    return history;
}

} // namespace juce_ext
} // namespace Tavrel
