#pragma once

#include "Source/SarvikModel.h"
#include "Source/core/SarvikModuleInstance.h"
#include "Source/core/SarvikModuleSettingsStore.h"
#include "Source/core/SarvikSlot.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/PointersArray.h"
#include "tavrel_core/runtime/MessageBroadcaster.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class SarvikAudioApplication;
class SarvikAudioApplicationEditor;
class SarvikAudioProcessor;

/** Places model instances into the 18 slots of the main chain and keeps, whenever a slot changes,
    its own slot table, the chain's slot table, the current program's slot entries and the slot's
    host parameters in step. Instances that leave a slot are parked in a cache and reused for the
    next placement of the same model; they are destroyed only with the controller.

    It follows the messages of the application (program reloaded, state requested, host parameter
    changed, tuner, metronome, banks), of the editor window, of the preset manager and of the
    module panels, and it reads and writes the board and rack programs and the model defaults.

    Threads: everything runs on the message thread except the forwarding of host-parameter changes
    (application message 7), which runs on the thread that changed the parameter. Every operation
    that changes the slots or sets parameters and programs on slot processors holds the
    application's `parameterSetterLock`, so it never overlaps a host thread's forwarding; the audio
    thread sees slot changes only through the chain's own hand-over. A move, and a program or
    default applied to a placed instance, hold the application's callback lock for the change
    itself, so that it falls between two blocks; processing is never suspended (the plug-in
    wrapper would render those blocks silent). */
class SarvikController : public Tavrel::MessageListener
{
public:
    using Instance = SarvikModule::Instance;
    using SlotType = Sarvik::Slot::Type;

    /** The model defaults of this process, shared by every plug-in instance in it: filled by
        resets that read a ".default" file and by saving a default, never emptied. */
    class DefaultModelSettingsCache
    {
    public:
        static DefaultModelSettingsCache& getInstance();

        /** Copies the program of a model into `out`; false when none is cached. */
        bool get(int model, Tavrel::Program& out) const;
        bool contains(int model) const;
        /** Adds or replaces the program of a model. */
        void put(int model, Tavrel::Program const& program);

    private:
        DefaultModelSettingsCache() = default;

        mutable std::mutex lock;
        Tavrel::HashMap<int, Tavrel::Program> programs{16, 0.75f};
    };

    SarvikController();
    ~SarvikController() override;

    SarvikController(SarvikController const&) = delete;
    SarvikController& operator=(SarvikController const&) = delete;

    /** Registers the eight models and sorts each type's list by name. */
    void initialize();
    /** Adds an entry under the model's catalogue name to the list of its type, when the catalogue
        marks the model available; a type outside 0 … 3 is ignored. */
    void registerModule(Sarvik::Model::Value model, SlotType::Value type, SarvikModule::Builder builder);

    /** Stores the application and listens to its messages. */
    void setAudioApplication(SarvikAudioApplication* application);
    void setAudioProcessor(SarvikAudioProcessor* processor);
    /** Stores the open editor (or null), listens to it and asks it to refresh its views; the
        panel of every placed and cached instance (and of every instance made from then on) gets
        it as master editor. */
    void setAudioApplicationEditor(SarvikAudioApplicationEditor* editor);
    /** Puts its model's own panel in place of every stand-in panel (see
        `SarvikModuleEditor::awaitsOwnPanel`) of a placed or cached instance, linked as the panels
        built with their instances are (this controller listens, the editor is master, the slot id
        is told); the open editor's views then show them and the stand-ins are deleted. Returns how
        many were replaced. Message thread only (elsewhere it does nothing); the panels are built
        without the setter lock and swapped in under it. Instances made on another thread have it
        posted to the message thread; opening the editor runs it too. */
    int buildAwaitedPanels();

    /** Stores the editor's preset manager (or null) and listens to it. */
    void setPresetManager(Tavrel::MessageBroadcaster* presetManager);

    SarvikAudioApplication* getAudioApplication() const noexcept { return application; }
    SarvikAudioApplicationEditor* getAudioApplicationEditor() const noexcept { return editor; }
    Tavrel::MessageBroadcaster* getPresetManager() const noexcept { return presetManager; }

    // Queries ------------------------------------------------------------------------------------

    bool isModuleRegistered(Sarvik::Model::Value model) const;
    /** The first entry whose name equals the text exactly, stomp boxes first, then amplifier,
        cabinet and effects; null when none. */
    SarvikModule const* getModuleByName(Tavrel::String const& name) const;
    /** The registered entries of a module type, sorted by name ignoring case. */
    std::vector<SarvikModule> const& getModules(SlotType::Value type) const;
    /** The instance in a slot, or null. Off the thread that changes the slots, read it with the
        setters' lock held (lockParameterSetters, or tryHoldSlots). */
    Instance* getInstance(int slot) const { return slots[slot]; }
    /** For a reader that must never wait, such as the editor's tick: a lock that owns the
        parameter setters' lock when it was free (then no thread changes the slots until the lock
        goes), or owns nothing while another thread holds it (a host thread restoring a state
        rebuilds the slots under it): the reader then skips its read. Reentrant on a thread that
        holds the setters already; owns nothing without an application. */
    std::unique_lock<std::recursive_mutex> tryHoldSlots() const;
    int getNumCachedInstances() const noexcept { return static_cast<int>(cache.size()); }
    /** The cached instances, oldest first. */
    Instance* getCachedInstance(int index) const { return cache[static_cast<std::size_t>(index)]; }

    // Placement (message thread; slots 0 … 17, not checked) ----------------------------------------

    /** Puts the model into the slot: an instance of the same model already there stays and takes
        the program (or its model defaults without one); otherwise a cached or new instance takes
        the slot and the old one goes to the cache. Null, with nothing changed, when the model is
        not registered. */
    Instance* insertModule(Sarvik::Model::Value model, int slot, Tavrel::Program const* program);
    /** insertModule with the model the program names; null when it names none. */
    Instance* insertModuleFromProgram(Tavrel::Program const& program, int slot);
    /** Parks the slot's instance in the cache and writes the slot entry as null; the slot's host
        parameters keep their values. */
    void removeModule(int slot);
    /** Moves a slot's module to `to`; the modules between shift by one into the nearest empty slot
        between the two (all of them, towards `from`, when there is none). Every slot entry is
        rewritten and every occupied slot's host parameters pushed. */
    void moveModule(int from, int to);
    /** The slot's module returns to its model defaults and its host parameters are pushed. */
    void resetModuleProgramToDefault(int slot);

    // Synchronisation and messages ------------------------------------------------------------------

    void onMessage(Tavrel::MessageBroadcaster* sender, Tavrel::Message const& message) override;
    /** Rebuilds the 18 slots from the current program's slot entries. */
    void synchronizeModules();
    /** Writes the 18 slot entries of the current program from the live modules. */
    void synchronizeState();
    /** Pushes processor 0's values to the slot's host parameters, without them coming back as
        message 7. */
    void synchronizeAutomatableParameters(int slot, Instance* instance);

    // Host parameter display names ---------------------------------------------------------------

    /** What a host parameter controls now: "Comp/Threshold" for a slot parameter with a module
        behind it, "Unused" for one without, the host's name for the others, "-" out of range. */
    Tavrel::String resolveParameterName(int index) const;

    // Board and rack programs, model defaults -----------------------------------------------------

    /** Writes the slot module's program as its model's default ("OK" without writing for an empty
        slot) and caches it for this process. */
    Tavrel::Result saveModuleProgramAsDefault(int slot);
    Tavrel::Result saveModuleBlockProgramBySlotType(SlotType::Value type, Tavrel::String const& name);
    bool hasModuleBlockProgramWithName(SlotType::Value type, Tavrel::String const& name) const;
    /** Puts the block's slot entries into the current program and rebuilds the slots. */
    Tavrel::Result loadModuleBlockProgramBySlotType(SlotType::Value type, Tavrel::String const& name);
    Tavrel::Result deleteModuleBlockProgramBySlotType(SlotType::Value type, Tavrel::String const& name);
    Tavrel::Result renameModuleBlockProgramBySlotType(SlotType::Value type, Tavrel::String const& oldName,
                                                      Tavrel::String const& newName, bool overwrite);
    Tavrel::Array<Tavrel::String> getModuleBlockProgramNamesBySlotType(SlotType::Value type) const;
    Tavrel::Array<Sarvik::Model::Value> getModelsInModuleBlockProgramBySlotType(SlotType::Value type,
                                                                                Tavrel::String const& name) const;

    SarvikModuleSettingsStore const& getSettingsStore() const noexcept { return store; }

private:
    /** Tests park instances of their own (panels that record) in the cache. */
    friend struct SarvikControllerTestAccess;

    SarvikModule const* findModule(Sarvik::Model::Value model) const;
    Instance* insertModuleInternal(SarvikModule const& module, int slot, Tavrel::Program const* program);
    Instance* createModule(Sarvik::Model::Value model);
    void moveInstanceToCache(Instance* instance);
    /** Sets the program on both processors of an instance outside the chain (taken for a slot):
        a crossfading processor takes its crossfaded values at once, without a fade. */
    static void setProgramOnIdleInstance(Instance& instance, Tavrel::Program const& program);
    void resetInstanceToDefault(Instance& instance);
    void resetInstanceToPrototype(Instance& instance);
    /** Sets the program on both processors; a placed instance's between two blocks. */
    void applyProgram(Instance& instance, Tavrel::Program const& program, bool throughSetters);
    /** Applies a model default to both processors and clears their memory. */
    void applyDefault(Instance& instance, Tavrel::Program const& program);
    void wirePanel(Instance& instance);
    /** The instance's panel gets the linked editor (or null) as master editor. */
    void giveMasterEditor(Instance& instance);
    void giveEveryPanelTheMasterEditor();
    /** Whether the instance's panel is a stand-in for its model's own. */
    static bool awaitsOwnPanel(Instance const& instance);
    /** Has the message thread build the awaited panels and refresh the open editor's views
        (at most one such call waits at a time). */
    void postPanelBuildAndRefresh();
    /** Refreshes the open editor's views; message thread, setter lock held (the views read the
        slots, which a host thread may be rebuilding otherwise). */
    void refreshViewsLocked();
    void forwardHostParameterChange(int index, float value);
    void onPanelMessage(Tavrel::MessageBroadcaster* sender, Tavrel::Message const& message);
    /** The slot whose placed instance's panel is `sender`, or -1. */
    int findSlotOfPanel(Tavrel::MessageBroadcaster const* sender) const;
    /** The slot entry of a slot now: processor 0's program, or null (setter lock held). */
    Tavrel::Variant slotEntryValue(int slot) const;
    /** Stores a slot entry into the current program and announces it through the application's
        metadata hook (called without the setter lock held). */
    void writeSlotEntry(int slot, Tavrel::Variant const& value);
    Instance* placeModule(SarvikModule const& module, int slot, Tavrel::Program const* program);
    void moveSlots(int from, int to, std::vector<Tavrel::Variant>& entries);
    Tavrel::Program* currentProgram() const;
    std::unique_lock<std::recursive_mutex> lockParameterSetters() const;

    static bool isSameModel(Instance const* instance, Tavrel::String const& modelName);

    SarvikAudioApplication* application = nullptr;
    SarvikAudioApplicationEditor* editor = nullptr;
    SarvikAudioProcessor* audioProcessor = nullptr;
    Tavrel::MessageBroadcaster* presetManager = nullptr;

    std::vector<SarvikModule> modules[4];
    /** Owned: index = slot, null = empty. */
    Tavrel::PointersArray<Instance> slots{Sarvik::Slot::count};
    /** Owned, oldest first, each with slot id -1. */
    std::vector<Instance*> cache;
    /** The program whose entries the slots were last rebuilt from (setters' lock held). */
    Tavrel::Program const* modulesProgram = nullptr;

    SarvikModuleSettingsStore store;

    /** Calls posted to the message thread hold this; it is cleared first in the destructor. */
    std::shared_ptr<std::atomic<SarvikController*>> aliveToken;
    /** A posted panel build and refresh has not run yet. */
    std::atomic<bool> panelBuildPosted{false};
};
