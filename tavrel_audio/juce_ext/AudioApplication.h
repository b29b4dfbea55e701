#pragma once

#include "tavrel_audio/host/AbstractUndoRedoHandler.h"
#include "tavrel_audio/host/AudioApplicationDescriptor.h"
#include "tavrel_audio/host/AudioApplicationStateEncryptor.h"
#include "tavrel_audio/host/Event.h"
#include "tavrel_audio/tempo/TapTempoCalculator.h"
#include "tavrel_components/midi/MidiLearnHandler.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_components/programs/ProgramBankAggregator.h"
#include "tavrel_components/programs/ProgramBankPersistenceManager.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/runtime/ScopedPointer.h"
#include "tavrel_core/runtime/Singleton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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
    only ever tries that lock, never waits for it and renders its block either way (the block's
    processing reads no program: the values reach the processors through the application's own
    hand-over). Without the lock the block leaves the programs alone: the values its MIDI
    dispatch sets wait for the holder, and a program change toggle starts from the host
    parameter's value. A host may set parameters from threads of
    its own too: a value set while a block (or another such setter) holds the lock is kept, and
    the holder writes it to the current program (the block at its end).

    MIDI: the audio thread dispatches control and program changes through the bindings of the
    registered MIDI learn handler, reading them from the handler's immutable snapshots.
    Special functions (preset selection) and taps are posted to the message thread through a
    fixed queue that takes no lock and allocates nothing; the first call posted after the last
    round wakes the message thread (through a thread of the bridge that sleeps on a semaphore
    until then, and runs only from prepareToPlay to releaseResources: no thread starts with the
    bridge), which runs them in posting order and completes learning. Readers of the current
    program's values off the audio thread (the state chunk, reloading) take them under
    `programsLock` too. */
class AudioApplication : public juce::AudioProcessor,
                         public juce::AudioProcessorParameter::Listener,
                         public MidiLearnListener,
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
    class StandaloneBasicAudioPlayHead : public juce::AudioPlayHead, public Singleton<StandaloneBasicAudioPlayHead>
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
        /** Made on the constructing (message) thread: the bridge's weak-reference master is not
            safe to set up from this thread while the bridge may be destroyed. */
        juce::WeakReference<AudioApplication> target;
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
    /** The host's request to end every tail and sound left running (VST3: processing switched off):
        the memory reset. Hosts call it between blocks, never during one. */
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Only the layout the descriptor declares: one main input bus and one main output bus of
        its channel counts (none for a count of 0). A host that offers another layout (a mono
        track) is refused and keeps that one, converting as it does for any such plug-in. */
    bool isBusesLayoutSupported(BusesLayout const& layouts) const override;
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
    virtual void registerProgramBanksAsync(File const& folder, String const& extension, String const& defaultBankName,
                                           Program const& prototype, bool createDefaultBank);
    virtual void registerSessionMetadata(String const& key, Variant const& defaultValue);
    virtual void registerMidiLearnHandler(AutoPointer<MidiLearnHandler, ObjectAllocator> handler);
    virtual void
    registerProgramBankPersistenceManager(AutoPointer<ProgramBankPersistenceManager, ObjectAllocator> manager);
    virtual void registerProgramBackwardCompatibilityHandler(
        AutoPointer<ProgramBackwardCompatibilityHandler, ObjectAllocator> handler);
    /** Replaces the state transformer (the pass-through one until then), under the same rules as
        the other registrations: takes ownership; an empty pointer or the object already
        registered is ignored. The application keeps the pass-through transformer; tests install
        failing ones to reach the fallbacks of saving and restoring. */
    virtual void registerStateEncryptor(AutoPointer<AudioApplicationStateEncryptor, ObjectAllocator> encryptor);

    // juce::AudioProcessorParameter::Listener
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    /** Vetoable, not recorded for undo. */
    virtual Result setMetadataValueInternal(String const& key, Variant const& value);
    virtual void updateProgramBanksToLatestVersion() const;
    /** Pushes every parameter, program metadata and session metadata entry of the current
        program through the hooks, applies its preset MIDI bindings and clears the undo history. */
    virtual void reloadCurrentProgram();
    /** Makes `program`'s bank and program current, keeping `program`'s values. A program whose
        bank is not installed goes into the current bank as a temporary stand-in, under a name
        no other program there has (" 2" appended until then); there is one stand-in per missing
        bank: the next program of that bank takes its place (and its bank) while it is still a
        temporary program there, under its own name made unique the same way. */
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

    // MIDI (MidiLearnListener and MidiBindingChangeListener). Without a registered MIDI learn
    // handler every one of these does nothing.

    /** Arms learning for a MIDI-aware control: scope 0 (preset) or 1 (global), other scopes are
        ignored. Message thread. */
    void onMidiLearn(MidiLearnRequest const& request) override;
    /** Dispatches one message through the bindings (audio thread): a control change sets every
        parameter bound to it within its binding's range (a reversed range runs backwards); a
        program change toggles its parameters between the ends of their ranges. Special targets
        and tap bindings are handed to the two operations below. Allocates nothing. */
    virtual void onMidiMessage(juce::MidiMessage message);
    /** Posts the special function to the message thread (audio thread); there "Preset - Next",
        "Preset - Previous" and "Preset - User selected" change the current program. An
        application handling the other functions calls this version first. */
    virtual void onMidiMessageSpecialBinding(MidiBinding const& binding);
    /** Posts a tap at the current time of the tap clock (audio thread); see postMidiTap. */
    virtual void onMidiMessageTap(MidiBinding const& binding);
    /** From the registered handler, whatever the change: its preset bindings are copied into the
        current program, which carries them from then on (to disk when the preset is saved). */
    void onPresetMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const& binding,
                                    MidiBindingChangeType::Value change) override;
    /** Nothing: the handler writes the global bindings file itself. */
    void onGlobalMidiBindingChanged(MidiBindingChangeBroadcaster* broadcaster, MidiBinding const& binding,
                                    MidiBindingChangeType::Value change) override;
    /** An event the application raises for itself; the bridge handles none: "Unsupported event"
        followed by the event's text. */
    virtual Result onCustomEventReceived(Event event);

    /** Arms learning for a target, with the message of the target's existing binding that the
        learnt one replaces, if any. Message thread. */
    void enableMidiLearn(MidiBinding::Type::Value type, int parameterIndex, float min, float max, Variant const& data,
                         bool tap, MidiMessageReference const* replace);
    void disableMidiLearn();
    /** Offers a message to the running learning loop (audio thread): a control change or program
        change ends it (with `stopLearning`) and is stored when the message thread next runs the
        posted calls; any other message leaves learning armed. No lock, no allocation. */
    void commitMidiLearn(juce::MidiMessage message, bool stopLearning);

    /** The block hook's MIDI routing, for the application's onProcessBlock: every message of the
        buffer in order goes to commitMidiLearn(message, true) while learning is armed, otherwise
        to onMidiMessage, so the first control or program change ends learning and the rest of
        the block is dispatched. System-exclusive messages are skipped (neither can use them). */
    void routeMidiMessages(juce::MidiBuffer const& midi);

    /** Posts a tap of the binding at `timeMs` on the tap clock (TapTempoCalculator's monotonic
        milliseconds). On the message thread the process-wide tap history records it; once it
        accepts a series with mean interval f, the parameter gets 1 above `max`, 0 below `min`,
        else (f - min) / (max - min). */
    void postMidiTap(MidiBinding const& binding, long long timeMs) noexcept;

    /** Message thread: completes learning recorded by the audio thread, then runs every call
        posted so far, once each, in posting order. A round the audio thread asked for calls
        this; returns the number of posted calls run. */
    int processPostedMidiCalls();

    /** How many times the message thread has run the posted calls of its own accord. */
    int getPostedMidiCallRounds() const noexcept { return postedMidiCallRounds.load(); }

    /** The tap history of every MIDI tap binding of the process: 3 taps, at most 3000 ms apart,
        2 to 960 BPM. Message thread. */
    static TapTempoCalculator& getMidiTapHistory();

    /** Size of the queue of posted calls: it holds one call less before the message thread runs
        them (one slot tells a full queue from an empty one); later calls are dropped. */
    static constexpr int postedMidiCallCapacity = 256;

    //==================================================================================================
    /** Loads the bank files of `folder` into the banks; the number of banks added. */
    int addProgramBanksFromFolder(File const& folder, String const& extension, Program const& prototype);

    /** The file of a bank in the descriptor's banks folder (extension ".bank"); File::null with
        the refusal in `outcome` for a name that would leave the folder. */
    File getProgramBankFile(String const& bankName, Result& outcome) const;

    UndoRedoHandler& getUndoRedoHandler() noexcept { return undoRedoHandler; }
    MidiLearnHandler* getMidiLearnHandler() const noexcept { return midiLearnHandler.get(); }
    /** The registered bank-file persistence manager (the JSON one until another is registered;
        there always is one). */
    ProgramBankPersistenceManager& getProgramBankPersistenceManager() const noexcept
    {
        return *persistenceManager.get();
    }
    /** The registered backward-compatibility handler (the pass-through one until another is
        registered; there always is one). */
    ProgramBackwardCompatibilityHandler& getProgramBackwardCompatibilityHandler() const noexcept
    {
        return *backwardCompatibilityHandler.get();
    }

    /** Any thread, never waits: the current program's value of a parameter (index not checked),
        false with nothing read while another thread holds the programs. */
    bool readCurrentProgramParameterValue(int parameterIndex, float& value) noexcept;

private:
    /** Holds `programsLock` for a thread other than the audio thread. It says so before it waits:
        the blocks leave the programs alone meanwhile (as when they find them taken), so the
        holder gets them once the block running now ends, however closely the blocks follow one
        another (an offline render), instead of catching the instant between two blocks. */
    class ProgramsHold
    {
    public:
        explicit ProgramsHold(AudioApplication& owner);
        ~ProgramsHold();

    private:
        juce::SpinLock& lock;
        JUCE_DECLARE_NON_COPYABLE(ProgramsHold)
    };

public:
    /** Held on the message thread by whoever changes the banks or their programs from outside
        the bridge: adds, removes or replaces a bank or a program, or writes a program's values.
        Keep it short (never across a dialog or a file write; copy one preset under it, never a
        bank): host threads and the blocks only try the programs, and keep the values they set
        meanwhile, which reach the current program when the hold ends. Not reentrant: within the hold call
        nothing of the bridge that takes the programs itself (setting or reloading the current
        program, the state chunk, metadata setters). */
    class ScopedProgramBanksLock
    {
    public:
        explicit ScopedProgramBanksLock(AudioApplication& owner);
        ~ScopedProgramBanksLock();

    private:
        AudioApplication& bridge;
        ProgramsHold const lock;
        JUCE_DECLARE_NON_COPYABLE(ScopedProgramBanksLock)
    };
    bool isLoadingProgramBanks() const;
    Program const* getRestoredProgram() const noexcept { return restoredProgram.get(); }
    HashMap<String, Variant> const& getSessionMetadata() const noexcept { return sessionMetadata; }
    juce::Optional<juce::AudioPlayHead::PositionInfo> const& getCurrentPositionInfo() const noexcept
    {
        return currentPositionInfo;
    }

    /** The name the host sees. */
    static char const* const pluginName;

protected:
    // The hand-over thread: the one thread that the audio thread wakes without a lock or an
    // allocation. It asks the message thread for a round of the posted MIDI calls, and runs the
    // application's own hand-over round (onHandOverRound). It runs from prepareToPlay (or
    // startHandOverThread) until releaseResources (or stopHandOverThread); nothing starts it with
    // the bridge. It exists once a MIDI learn handler is registered or useHandOverThread is called.

    /** Makes the hand-over thread (not started) unless it exists. Not on the audio thread. */
    void useHandOverThread();
    /** Starts the hand-over thread unless it runs; host threads. */
    void startHandOverThread();
    /** Stops the hand-over thread and waits for it; host threads. An application stops it before
        what its rounds use goes (its destructor, its release of the resources). */
    void stopHandOverThread();
    /** Any thread, real-time safe: onHandOverRound runs on the hand-over thread soon after (once
        for any number of calls), at the latest when the thread next starts. */
    void wakeHandOverThread() noexcept;
    /** The application's hand-over round, on the hand-over thread; nothing here. The thread asks
        juce::Thread::currentThreadShouldExit() whether it is being stopped. */
    virtual void onHandOverRound();
    /** Message thread: a preset function posted by a block, the selection of a program and its
        reload, runs inside this (here: it just runs). An application whose reload and state saves
        take a lock of its own before the state lock holds that lock around the call, so that no
        state is saved between a program becoming current and its reload. */
    virtual void runPostedProgramSelection(std::function<void()> const& selectAndReload);

private:
    /** A call posted from the audio thread, with copies of what it needs from the binding. */
    struct PostedMidiCall
    {
        enum class Kind : std::int32_t
        {
            Special,
            Tap
        };

        Kind kind = Kind::Special;
        std::int32_t parameterIndex = -1;
        float min = 0.0f;
        float max = 1.0f;
        long long timeMs = 0;
        /** "Preset - User selected": whether the binding's data named a bank and a preset, and
            the names (copies share the text buffers: taking them allocates nothing). */
        bool namesPreset = false;
        String bankName;
        String presetName;
    };

    /** The hand-over thread. It wakes the message thread for posted calls and learning: the
        audio thread posts a semaphore (no lock, no allocation) for the first call after the last
        round; this thread, which otherwise sleeps on it, asks the message thread for a round.
        Woken for the application's hand-over, it runs onHandOverRound. Nothing wakes while
        nothing is posted. */
    class PostedMidiCallWaker final : public juce::Thread, private juce::AsyncUpdater
    {
    public:
        explicit PostedMidiCallWaker(AudioApplication& owner);
        ~PostedMidiCallWaker() override;

        /** Any thread, real-time safe: a round follows (once for any number of calls), at the
            latest when the thread next starts. */
        void wake() noexcept;
        /** The same for the application's hand-over round. */
        void wakeForHandOver() noexcept;
        /** Starts the thread unless it runs (nothing starts it before). */
        void start();
        /** Stops the thread and waits for it; a round it has asked for still runs. */
        void stop();

    private:
        void run() override;
        void handleAsyncUpdate() override;

        AudioApplication& bridge;
        sem_t event;
        std::atomic<bool> roundAsked{false};
        /** A message-thread round to ask for, set with the post that roundAsked lets through. */
        std::atomic<bool> roundToAsk{false};
        std::atomic<bool> handOverAsked{false};
        /** Start and stop (host threads). */
        std::mutex startStopLock;
    };

    /** Holds `programsLock` for a change of the banks' shape, and says so to parameter setters
        that find the lock taken. */
    struct BankShapeChange
    {
        explicit BankShapeChange(AudioApplication& owner) : lock(owner), flag(owner.changingBankShape)
        {
            flag.store(true, std::memory_order_release);
        }
        ~BankShapeChange() { flag.store(false, std::memory_order_release); }
        ProgramsHold const lock;
        std::atomic<bool>& flag;
    };

    /** A parameter value set while another thread held `programsLock` (not for a bank change),
        waiting for the holder to write it to the current program. */
    struct PendingParameterValue
    {
        std::atomic<float> value{0.0f};
        std::atomic<bool> waiting{false};
    };

    /** Any thread, no lock, no allocation: keeps the newest value of the parameter. */
    void keepParameterValue(int parameterIndex, float newValue) noexcept;
    /** With `programsLock` held: writes the kept values to the current program. */
    void applyPendingParameterValues() noexcept;
    void discardPendingParameterValues() noexcept;
    /** Stores a metadata value in the current program, under the programs. */
    void storeCurrentProgramMetadata(String const& key, Variant const& value);

    /** Audio thread; false (the call dropped) when the queue is full. */
    bool postMidiCall(PostedMidiCall const& call) noexcept;
    void runSpecialFunction(PostedMidiCall const& call);
    void runTap(PostedMidiCall const& call);
    void dispatchBinding(MidiBinding const& binding, float v, bool programChange);
    /** Message thread, the posted preset functions: the lookup, the reset of the program being
        left and the change happen under `stateLock` and `programsLock` in one step, then the
        program is reloaded. */
    void selectNeighbourProgram(bool next);
    void selectUserProgram(String const& bankName, String const& presetName);

    static BusesProperties busesFor(AudioApplicationDescriptor const& descriptor);
    /** Whether `programsLock` is taken by a block running on the calling thread (its MIDI
        dispatch sets parameters). */
    bool isProgramsLockHeldByThisThreadsBlock() const noexcept;
    Program& currentProgram() { return programBanks.getDefaultProgramBank().getDefaultProgram(); }
    /** A copy of the current program with the values kept for it, taken under `programsLock`. */
    Program snapshotOfCurrentProgram();
    void writeFallbackState(juce::MemoryBlock& destination);
    /** With the banks changing shape: puts a program of a missing bank in as that bank's stand-in
        and makes it current (see refreshProgramBanksRetainingState). */
    void putStandInProgram(Program& program);
    void takeOverLoadedBanks(std::uint64_t loaderGeneration);
    /** Adds the banks of the folder's bank files in their order, as addProgramBank would (a bank
        of an existing name takes its place), without copying them: the files are read on up to
        16 threads at once (no more than the processor has cores), each into a bank of its own,
        before any is added. */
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
    /** Where the stand-in of each missing bank went (message thread, the banks changing shape). */
    struct StandIn
    {
        String missingBank;
        String hostBank;
        String programName;
    };
    std::vector<StandIn> standIns;
    /** Held while a state is saved or restored, while the current program is reloaded and while
        a program becomes current (the lookup, a posted selection's reset of the program being
        left and the change of the indices). Lock order: an application's own lock (taken in its
        overrides of the state calls, the program changes and the reload, before calling these),
        then this one, then `programsLock`; JUCE's parameter listener lock may be taken under it
        (a reload notifying the host) and this one is never taken under that. A program change
        releases it before the reload, which an application overrides to take its own lock.
        Recursive: a state restored reloads the current program (reloadCurrentProgram, which an
        application overrides) and a state saved whose encryption fails writes the fallback and
        reloads too, both with this lock held, and the reload takes it for its own callers. */
    juce::CriticalSection stateLock;
    /** Held by the message thread while the banks change shape; the audio thread only tries it.
        A block holding it says so in its thread's AudioThreadRecord (see
        isProgramsLockHeldByThisThreadsBlock). */
    juce::SpinLock programsLock;
    /** How many threads wait for `programsLock` in a ProgramsHold: while any does, blocks do not
        try it. */
    std::atomic<int> programsWanted{0};
    /** Set while the message thread holds `programsLock` to change the banks' shape. */
    std::atomic<bool> changingBankShape{false};
    /** One slot per host parameter (made with the parameters), and whether any slot waits. */
    std::unique_ptr<PendingParameterValue[]> pendingParameterValues;
    int numPendingParameterValues = 0;
    std::atomic<bool> parameterValuesPending{false};

    /** Calls from the audio thread (single producer) to the message thread (single consumer). */
    juce::AbstractFifo postedMidiCallFifo{postedMidiCallCapacity};
    std::array<PostedMidiCall, postedMidiCallCapacity> postedMidiCalls;
    /** Has the posted calls run; made when a MIDI learn handler is registered, its thread runs
        from prepareToPlay to releaseResources. */
    std::unique_ptr<PostedMidiCallWaker> postedMidiCallWaker;
    std::atomic<int> postedMidiCallRounds{0};

    JUCE_DECLARE_WEAK_REFERENCEABLE(AudioApplication)
    JUCE_DECLARE_NON_COPYABLE(AudioApplication)
};

} // namespace juce_ext
} // namespace Tavrel
