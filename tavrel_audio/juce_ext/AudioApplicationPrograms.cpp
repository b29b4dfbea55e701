#include <juce_audio_processors/juce_audio_processors.h>

#include "tavrel_audio/juce_ext/AudioApplication.h"

#include <vector>

// The bridge's current program: selecting, reading, reloading, and programs of missing banks.

namespace Tavrel
{
namespace juce_ext
{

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

ProgramBankAggregator& AudioApplication::getProgramBanks()
{
    return programBanks;
}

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

AudioApplication::ProgramsHold::ProgramsHold(AudioApplication& owner) : lock(owner.programsLock)
{
    owner.programsWanted.fetch_add(1, std::memory_order_seq_cst);
    lock.enter();
    owner.programsWanted.fetch_sub(1, std::memory_order_release);
}

AudioApplication::ProgramsHold::~ProgramsHold()
{
    lock.exit();
}

AudioApplication::ScopedProgramBanksLock::ScopedProgramBanksLock(AudioApplication& owner) : bridge(owner), lock(owner)
{}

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
    ProgramsHold const programs(*this);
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
        ProgramsHold const programs(*this);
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
            if (bank.getProgramName(i).equalsIgnoreCase(name))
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

} // namespace juce_ext
} // namespace Tavrel
