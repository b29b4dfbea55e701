#pragma once

// Include JUCE (juce_audio_processors) before this header.

#include "tavrel_audio/host/AbstractUndoRedoHandler.h"
#include "tavrel_audio/host/AudioApplicationDescriptor.h"
#include "tavrel_audio/host/AudioApplicationStateEncryptor.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"
#include "tavrel_components/programs/ProgramBankPersistenceManager.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_core/runtime/Singleton.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Tavrel
{
namespace juce_ext
{

/** The plug-in processor the host sees. It owns the program banks and with them the current
    program (the default program of the default bank), publishes one host parameter per program
    parameter, keeps the session metadata, saves and restores the state chunk and records undo
    and redo. The application subclass supplies the descriptor, the block processing and the
    editor, and does the real work in the hooks.

    Threads: the host's audio thread runs processBlock and delivers automation to
    parameterValueChanged; the message thread runs everything else. Structural changes of the
    banks (bank loading, putting a restored program back) hold `programsLock`; the audio thread
    only ever tries that lock and never waits for it. */
class AudioApplication : public juce::AudioProcessor,
                         public juce::AudioProcessorParameter::Listener,
                         public MidiBindingChangeListener
{
public:
    //==================================================================================================
    /** Undo history of host parameter gestures and program metadata changes. */
    class UndoRedoHandler : public AbstractUndoRedoHandler
    {
    public:
        explicit UndoRedoHandler(AudioApplication* bridge);
        ~UndoRedoHandler() override;

        /** A pending "Parameter" action holding the parameter's current value as old value. A
            second start on the same parameter replaces the pending one. */
        void beginRecordParameterValueChange(int parameterIndex);
        /** Completes and records the pending action with the parameter's current value; nothing
            without a pending action. */
        void endRecordParameterValueChange(int parameterIndex);
        void recordMetadataValueChange(Variant const& key, Variant const& oldValue, Variant const& newValue);

        static char const* const parameterActionType; // "Parameter"
        static char const* const metadataActionType;  // "Metadata"

    protected:
        void onUndo(Action const& action) override;
        void onRedo(Action const& action) override;

    private:
        void apply(Action const& action, Variant const& value);

        AudioApplication* bridge;
        HashMap<int, Action> pendingGestures;
    };

    //==================================================================================================
    /** The play head of the standalone holder: a tempo and nothing else. One per process. */
    class StandaloneBasicAudioPlayHead : public juce::AudioPlayHead,
                                         public Singleton<StandaloneBasicAudioPlayHead>
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;
        void setBpm(double newBpm) noexcept { bpm.store(newBpm); }

    private:
        std::atomic<double> bpm{120.0};
    };

    //==================================================================================================
    /** Loads the bank files of a folder off the message thread into banks of its own; the
        bridge takes them over on the message thread. */
    class AsyncProgramBanksLoaderThread : public juce::Thread
    {
    public:
        AsyncProgramBanksLoaderThread(AudioApplication& bridge, File const& folder, String const& extension,
                                      String const& defaultBankName, Program const& prototype);
        ~AsyncProgramBanksLoaderThread() override;

        void run() override;

    private:
        friend class AudioApplication;

        AudioApplication& bridge;
        /** Which registration this loader serves; a call it posts is dropped once it is replaced. */
        std::uint64_t generation;
        File folder;
        String extension;
        String defaultBankName;
        Program prototype;
        ProgramBankAggregator loadedBanks;
    };

    //==================================================================================================
    explicit AudioApplication(AudioApplicationDescriptor const& descriptor);
    ~AudioApplication() override;

    // juce::AudioProcessor
    juce::String const getName() const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    juce::String const getProgramName(int index) override;
    void changeProgramName(int index, juce::String const& newName) override;
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(void const* data, int sizeInBytes) override;

    //==================================================================================================
    virtual AudioApplicationDescriptor const& getProperties() const = 0;

    /** Makes program `programIndex` of bank `bankIndex` current and reloads it; nothing when it
        already is and `force` is false. Indices are not checked. */
    virtual void setCurrentProgram(int bankIndex, int programIndex, bool force);
    virtual void setCurrentProgram(int programIndex, bool force);
    /** The bank's own default program becomes current; nothing for the current bank. */
    virtual void setCurrentBank(int bankIndex);

    /** The current program's value (the restored program's while banks load in the
        background). The key must be registered. */
    virtual Variant const& getMetadataValue(String const& key) const;
    /** Vetoable; an accepted change is recorded for undo. */
    virtual Result setMetadataValue(String const& key, Variant const& value);
    /** Variant::null for a key never registered or set. */
    virtual Variant const& getSessionMetadataValue(String const& key) const;
    virtual Result setSessionMetadataValue(String const& key, Variant const& value);
    virtual ProgramBankAggregator& getProgramBanks();
    virtual void resetMemory();
    virtual juce::Result canQuit();

    /** One host parameter per parameter of the prototype, in order. Called once. */
    virtual void registerParameters(Program const& prototype);
    virtual void registerProgramBanks(File const& folder, String const& extension, String const& defaultBankName,
                                      Program const& prototype, bool createDefaultBank);
    virtual void registerProgramBanksAsync(File const& folder, String const& extension,
                                           String const& defaultBankName, Program const& prototype,
                                           bool createDefaultBank);
    virtual void registerSessionMetadata(String const& key, Variant const& defaultValue);
    virtual void registerMidiLearnHandler(AutoPointer<MidiLearnHandler, ObjectAllocator> handler);
    virtual void registerProgramBankPersistenceManager(
        AutoPointer<ProgramBankPersistenceManager, ObjectAllocator> manager);
    virtual void registerProgramBackwardCompatibilityHandler(
        AutoPointer<ProgramBackwardCompatibilityHandler, ObjectAllocator> handler);

    // juce::AudioProcessorParameter::Listener
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    /** Vetoable, not recorded for undo. */
    virtual Result setMetadataValueInternal(String const& key, Variant const& value);
    virtual void updateProgramBanksToLatestVersion() const;
    /** Pushes every parameter, program metadata and session metadata entry of the current
        program through the hooks, applies its preset MIDI bindings and clears the undo history. */
    virtual void reloadCurrentProgram();
    /** Makes `program`'s bank and program current, keeping `program`'s values. */
    virtual void refreshProgramBanksRetainingState(Program& program);
    virtual juce::Optional<juce::AudioPlayHead::PositionInfo> updateAndGetCurrentPositionInfo();

    // Hooks.
    virtual void onParameterValueChanged(int index, float value);
    virtual Result onMetadataValueChangeRequested(String const& key, Variant const& value) const;
    virtual Result onSessionMetadataValueChangeRequested(String const& key, Variant const& value) const;
    virtual void onMetadataValueChanged(String const& key, Variant const& value);
    virtual void onSessionMetadataValueChanged(String const& key, Variant const& value);
    virtual void onCurrentStateRequested();
    virtual void onCurrentStateProvided();
    virtual void onCurrentProgramChange();
    virtual void onMemoryReset();
    virtual void onSampleRateChange(float sampleRate);
    virtual void onBlockSizeChange(int blockSize);
    virtual void onProgramBanksRegistered();
    virtual void onReleaseResources();
    virtual void onProcessBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;

    // MidiBindingChangeListener: the dispatch of bindings is the application's.
    void onPresetMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const& binding,
                                    MidiBindingChangeType::Value change) override;
    void onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const& binding,
                                    MidiBindingChangeType::Value change) override;

    //==================================================================================================
    /** Loads the bank files of `folder` into the banks; the number of banks added. */
    int addProgramBanksFromFolder(File const& folder, String const& extension, Program const& prototype);

    /** The file of a bank in the descriptor's banks folder (extension ".bank"); File::null with
        the refusal in `outcome` for a name that would leave the folder. */
    File getProgramBankFile(String const& bankName, Result& outcome) const;

    UndoRedoHandler& getUndoRedoHandler() noexcept { return undoRedoHandler; }
    MidiLearnHandler* getMidiLearnHandler() const noexcept { return midiLearnHandler.get(); }
    bool isLoadingProgramBanks() const;
    Program const* getRestoredProgram() const noexcept { return restoredProgram.get(); }
    HashMap<String, Variant> const& getSessionMetadata() const noexcept { return sessionMetadata; }
    juce::Optional<juce::AudioPlayHead::PositionInfo> const& getCurrentPositionInfo() const noexcept
    {
        return currentPositionInfo;
    }

    /** The name the host sees. */
    static char const* const pluginName;

private:
    static BusesProperties busesFor(AudioApplicationDescriptor const& descriptor);
    Program& currentProgram() { return programBanks.getDefaultProgramBank().getDefaultProgram(); }
    void writeFallbackState(juce::MemoryBlock& destination);
    void takeOverLoadedBanks(std::uint64_t loaderGeneration);
    static int loadBanksFromFolder(ProgramBankAggregator& banks, ApplicationDescriptor const* descriptor,
                                   ProgramBankPersistenceManager const& manager,
                                   ProgramBackwardCompatibilityHandler const* handler, File const& folder,
                                   String const& extension, Program const& prototype);

    AudioApplicationDescriptor const* descriptor;
    ProgramBankAggregator programBanks;
    UndoRedoHandler undoRedoHandler;
    ScopedPointer<ProgramBackwardCompatibilityHandler> backwardCompatibilityHandler;
    ScopedPointer<ProgramBankPersistenceManager> persistenceManager;
    ScopedPointer<MidiLearnHandler> midiLearnHandler;
    HashMap<String, Variant> sessionMetadata;
    juce::Optional<juce::AudioPlayHead::PositionInfo> currentPositionInfo;
    ScopedPointer<AudioApplicationStateEncryptor> stateEncryptor;
    std::unique_ptr<AsyncProgramBanksLoaderThread> programBanksLoaderThread;
    std::uint64_t programBanksLoaderGeneration = 0;
    ScopedPointer<Program> restoredProgram;
    juce::CriticalSection stateLock;
    /** Held by the message thread while the banks change shape; the audio thread only tries it. */
    juce::SpinLock programsLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioApplication)
    JUCE_DECLARE_NON_COPYABLE(AudioApplication)
};

} // namespace juce_ext
} // namespace Tavrel
