#pragma once

#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_components/midi/MidiBindingChangeBroadcaster.h"
#include "tavrel_components/midi/MidiBindingsJSON.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/CriticalSection.h"
#include "tavrel_core/runtime/Result.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace Tavrel
{

/** An immutable copy of every binding, as the audio thread reads it. */
class MidiBindingsSnapshot
{
public:
    using Bindings = MidiBindingMaps::Bindings;

    /** A non-empty preset set on that number, else a non-empty global one. */
    bool hasCCBinding(unsigned char number) const noexcept;
    bool hasPCBinding(unsigned char number) const noexcept;

    /** The set to act on: the preset set when it is non-empty, otherwise the global set (an
        empty set when neither exists). Valid while the snapshot is held. */
    Bindings const& getCCBindings(unsigned char number) const noexcept;
    Bindings const& getPCBindings(unsigned char number) const noexcept;

    MidiBindingMaps preset;
    MidiBindingMaps global;

private:
    Bindings const& select(std::int32_t messageType, unsigned char number) const noexcept;
};

/** Keeps every MIDI assignment of the plug-in and runs MIDI learn.

    Preset bindings belong to the current program (stored in its metadata under the preset
    bindings key); global bindings belong to the user and live in the global bindings file,
    which is rewritten whenever learning, a range edit or a removal changes them.

    Threads. Every operation except the four marked for the audio thread runs on the message
    thread (any one thread at a time is fine: a short lock serialises them). After each change
    the handler publishes a new immutable snapshot of all bindings; the audio thread reads the
    newest one through ReadAccess, which takes no lock and allocates nothing, and so sees either
    the old or the new bindings of a message, never a half-changed set. A message that ends a
    learning loop on the audio thread is only recorded there (postLearntMessage); the binding is
    stored, the listeners told and the global file written when the message thread calls
    applyPendingLearning(). */
class MidiLearnHandler : public MidiBindingChangeBroadcaster
{
public:
    using Bindings = MidiBindingMaps::Bindings;

    /** "GlobalMidiBindings.vqmb", the global bindings file in the presets folder. */
    static String const globalBindingsFileName;
    /** "MIDI Bindings", the metadata key under which programs keep their bindings. */
    static String const presetBindingsMetadataKey;

    static File getGlobalBindingsFile(File const& presetsFolder);

    /** Copies the arguments and reads the global bindings file; a missing or unreadable file
        leaves the global bindings empty. */
    MidiLearnHandler(Program const& prototype, File const& globalBindingsFile, String const& presetBindingsKey);
    /** Writes nothing. No ReadAccess may outlive the handler. */
    ~MidiLearnHandler() override;

    //==================================================================================================
    // Learning

    /** Arms learning for the binding's target. With `replace`, the message that the target's
        existing binding has: that binding goes when the new one is stored. Learning
        "Tap Tempo" always makes a tap binding. */
    void startLearningLoop(MidiBinding binding, MidiMessageReference const* replace);
    void stopLearningLoop() noexcept;
    /** Any thread. */
    bool isLearning() const noexcept { return learning.load(std::memory_order_acquire); }

    /** Stores the learnt message as the learning binding's message (message thread). Nothing
        while no loop runs, and nothing for a message that is neither a control change nor a
        program change, or whose number is above 127 (learning goes on). */
    std::optional<MidiBinding> saveCurrentLearning(MidiLearnMessage message, bool stopLearning);

    /** Audio thread: records a control change or program change for the running learning loop
        and, with `stopLearning`, ends the loop at once, so that the next message of the block is
        dispatched normally. True when the message was taken. No lock, no allocation. */
    bool postLearntMessage(MidiLearnMessage const& message, bool stopLearning) noexcept;
    /** Whether a message recorded by postLearntMessage waits for applyPendingLearning. */
    bool hasPendingLearning() const noexcept { return pending.load(std::memory_order_acquire) != 0; }
    /** Message thread: stores the recorded message as saveCurrentLearning does. Nothing when no
        message waits, or when learning was re-armed for another target since it was recorded. */
    std::optional<MidiBinding> applyPendingLearning();

    //==================================================================================================
    // Lookups (message thread; the audio thread uses ReadAccess)

    bool hasCCBinding(unsigned char number) const;
    bool hasPCBinding(unsigned char number) const;
    /** Copies of the set to act on (see MidiBindingsSnapshot). */
    Bindings getCCBindings(unsigned char number) const;
    Bindings getPCBindings(unsigned char number) const;
    /** The binding of that target on that message in that scope. */
    std::optional<MidiBinding> getBinding(MidiBinding::Type::Value type, MidiMessageType::Value messageType,
                                          int parameterIndex, unsigned char number) const;

    //==================================================================================================
    // Editing

    void setPresetBindingMinValue(int parameterIndex, float value)
    {
        setBindingMinOrMaxValue(parameterIndex, value, true, false);
    }
    void setPresetBindingMaxValue(int parameterIndex, float value)
    {
        setBindingMinOrMaxValue(parameterIndex, value, true, true);
    }
    void setGlobalBindingMinValue(int parameterIndex, float value)
    {
        setBindingMinOrMaxValue(parameterIndex, value, false, false);
    }
    void setGlobalBindingMaxValue(int parameterIndex, float value)
    {
        setBindingMinOrMaxValue(parameterIndex, value, false, true);
    }
    /** The first binding of that target (CC map, then PC map) takes the value as its minimum or
        maximum; listeners are told; a global change rewrites the global file. */
    void setBindingMinOrMaxValue(int parameterIndex, float value, bool preset, bool max);

    /** Remove the target's binding on that message, tell the listeners and return it; the empty
        binding (and no notification, no file write) when there is none. */
    MidiBinding removePresetBinding(int parameterIndex, MidiMessageReference const& reference);
    MidiBinding removeGlobalBinding(int parameterIndex, MidiMessageReference const& reference);
    /** The shared step, without notification (a global removal rewrites the file). */
    MidiBinding removeBinding(int parameterIndex, MidiMessageReference const& reference, bool preset);

    /** Removes every special-target binding of that global message and rewrites the global file.
        No listener is told. */
    void removeSpecialParameterBindingsByMessageReference(MidiMessageReference const& reference);

    //==================================================================================================
    // The JSON form and files

    void exportBindingsToJSON(Variant& object, bool preset) const;
    /** Replaces the scope's bindings on success; tells no listener and writes no file. */
    Result importBindingsFromJSON(Variant const& json, bool preset);
    Result importPresetBindingsFromJSON(Variant const& json) { return importBindingsFromJSON(json, true); }

    /** Replaces the global bindings by a file's on success; the global file is not rewritten. */
    Result importGlobalBindingsFromFile(File const& file);
    Result exportGlobalBindingsToFile(File const& file) const;
    /** Rewrites the global bindings file (its folder is created when missing). */
    Result persistGlobalBindings() const;

    /** Puts the preset bindings into the program's bindings entry when it has one. */
    bool copyPresetBindingsIntoProgram(Program& program) const;
    void clearPresetBindings();

    Program const& getPrototype() const noexcept { return prototype; }
    File const& getGlobalBindingsFile() const noexcept { return globalFile; }
    String const& getPresetBindingsKey() const noexcept { return presetKey; }

    //==================================================================================================
    /** The audio thread's view of the newest bindings for as long as it lives: no lock, no
        allocation. Several may exist at once, on any threads. */
    class ReadAccess
    {
    public:
        explicit ReadAccess(MidiLearnHandler const& handler) noexcept;
        ~ReadAccess();
        ReadAccess(ReadAccess const&) = delete;
        ReadAccess& operator=(ReadAccess const&) = delete;

        MidiBindingsSnapshot const& operator*() const noexcept { return *snapshot; }
        MidiBindingsSnapshot const* operator->() const noexcept { return snapshot; }

    private:
        MidiLearnHandler const& owner;
        MidiBindingsSnapshot const* snapshot;
    };

    /** Frees snapshots that no reader can hold any more; also happens after every change. */
    void releaseOldSnapshots();

private:
    struct ReplaceTarget
    {
        std::int32_t parameterIndex = -1;
        std::int32_t messageType = MidiMessageType::None;
        std::int32_t messageNumber = -1;
    };

    MidiBindingMaps& mapsFor(bool preset) noexcept { return preset ? presetMaps : globalMaps; }
    MidiBindingMaps const& mapsFor(bool preset) const noexcept { return preset ? presetMaps : globalMaps; }

    std::optional<MidiBinding> store(MidiLearnMessage const& message);
    bool removeSpecialBindingsLocked(std::int32_t messageType, unsigned char number);
    MidiBinding removeBindingLocked(int parameterIndex, MidiMessageReference const& reference, bool preset);
    void publishLocked();
    void releaseOldSnapshotsLocked();
    void persistIgnoringFailure() const;

    Program const prototype;
    File const globalFile;
    String const presetKey;

    mutable CriticalSection lock;
    MidiBindingMaps presetMaps;
    MidiBindingMaps globalMaps;
    MidiBinding learningBinding;
    ReplaceTarget replaceTarget;

    std::atomic<bool> learning{false};
    /** Counts learning loops, so that a message recorded for one loop never completes another. */
    std::atomic<std::uint32_t> learningGeneration{0};
    /** A recorded learn message: bit 63 set, generation in bits 16-47, kind in 8-15, number in 0-7. */
    std::atomic<std::uint64_t> pending{0};

    std::atomic<MidiBindingsSnapshot const*> published{nullptr};
    mutable std::atomic<int> readers{0};
    Array<MidiBindingsSnapshot const*> retired;
};

} // namespace Tavrel
