#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include "tavrel_audio/host/AudioThreadMark.h"
#include "tavrel_audio/host/StateChunk.h"
#include "tavrel_core/json/JSONSerializer.h"

// The bridge's state chunk (saving and restoring) and the program and session metadata.

namespace Tavrel
{
namespace juce_ext
{

//======================================================================================================
// State chunk

void AudioApplication::getStateInformation(juce::MemoryBlock& destination)
{
    juce::ScopedLock const lock(stateLock);
    {
        // Values kept while a block ran and not yet written (no block since) belong in the state.
        ProgramsHold const programs(*this);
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

} // namespace juce_ext
} // namespace Tavrel
