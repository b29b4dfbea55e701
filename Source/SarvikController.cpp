#include "Source/SarvikController.h"

#include "Source/PluginProperties.h"
#include "Source/SarvikAudioApplication.h"
#include "Source/SarvikAudioApplicationEditor.h"
#include "Source/SarvikModuleEditor.h"
#include "Source/core/SarvikAudioProcessor.h"
#include "Source/core/SarvikModelFactory.h"
#include "tavrel_audio/processors/SpecializedAudioProcessorCrossfader.h"
#include "tavrel_components/midi/MidiBinding.h"
#include "tavrel_core/runtime/Singleton.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using Tavrel::Program;
using Tavrel::Result;
using Tavrel::String;
using Tavrel::Variant;
using Parameter = SarvikAudioApplicationDefinitions::Parameter;

namespace
{

char const* const moduleEditorCategory = "SarvikModuleEditor";

/** Keeps the application's blocks out for the length of a short change of the chain (a move, a
    program or a default applied to placed processors), so that each block runs either before or
    after the whole change. It holds the callback lock, which the plug-in wrapper holds over each
    block; blocks are never suspended, because the wrapper renders silence while they are. What
    takes long (building programs, clearing the memory of processors outside the chain) is done
    before one is made.

    The lock is tried first: a thread that queued for it would be handed it as the block ends, and
    the next block would then wait until that thread is scheduled, which on a busy machine takes
    milliseconds. Trying instead never makes a block wait for more than the change itself. The
    wait for a free moment is bounded: where blocks run back to back (an offline render, a busy
    test) the caller queues for the lock after 2 ms. Null: nothing is held. */
class BlockExclusion
{
public:
    explicit BlockExclusion(juce::AudioProcessor* processor)
        : lock(processor != nullptr ? &processor->getCallbackLock() : nullptr)
    {
        if (lock == nullptr)
            return;
        auto const queueAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
        bool held = lock->tryEnter();
        while (!held && std::chrono::steady_clock::now() < queueAt)
        {
            std::this_thread::yield();
            held = lock->tryEnter();
        }
        if (!held)
            lock->enter();
    }

    ~BlockExclusion()
    {
        if (lock != nullptr)
            lock->exit();
    }

    BlockExclusion(BlockExclusion const&) = delete;
    BlockExclusion& operator=(BlockExclusion const&) = delete;

private:
    juce::CriticalSection const* lock;
};

PluginProperties const& properties()
{
    return Tavrel::Singleton<PluginProperties const>::getInstance();
}

String slotName(int slot)
{
    return String(Sarvik::Slot::getName(slot));
}

String catalogueName(int model)
{
    return String(Sarvik::Model::getName(Sarvik::Model::fromId(model)).toStdString());
}

/** Processor 0's current program in its JSON object form. */
Variant programOf(SarvikModule::Instance const& instance)
{
    Variant json(Variant::Type::Object);
    instance.getProcessor(0)->getProgram().toJSON(json);
    return json;
}

void setProgramOnBoth(SarvikModule::Instance& instance, Program const& program, bool throughSetters)
{
    instance.getProcessor(0)->setProgram(program, throughSetters);
    instance.getProcessor(1)->setProgram(program, throughSetters);
}

} // namespace

//==================================================================================================
// The process-wide model defaults

SarvikController::DefaultModelSettingsCache& SarvikController::DefaultModelSettingsCache::getInstance()
{
    static DefaultModelSettingsCache cache;
    return cache;
}

bool SarvikController::DefaultModelSettingsCache::get(int model, Program& out) const
{
    std::lock_guard<std::mutex> const guard(lock);
    Program const* held = const_cast<Tavrel::HashMap<int, Program>&>(programs).getIfPresent(model);
    if (held == nullptr)
        return false;
    out = *held;
    return true;
}

bool SarvikController::DefaultModelSettingsCache::contains(int model) const
{
    std::lock_guard<std::mutex> const guard(lock);
    return programs.containsKey(model);
}

void SarvikController::DefaultModelSettingsCache::put(int model, Program const& program)
{
    std::lock_guard<std::mutex> const guard(lock);
    programs.put(model, program);
}

//==================================================================================================
// Setup

SarvikController::SarvikController()
    : store(properties().getModelSettingsFolder(), properties().getModelBlocksSettingsRootFolder()),
      aliveToken(std::make_shared<std::atomic<SarvikController*>>(this))
{
    initialize();
}

SarvikController::~SarvikController()
{
    aliveToken->store(nullptr);
    // The cached instances go first, then the placed ones. The chain is not told: it is destroyed
    // before the controller, or has been emptied by its owner.
    for (Instance* instance : cache)
        delete instance;
    cache.clear();
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
    {
        delete slots[slot];
        slots.set(slot, nullptr);
    }
}

void SarvikController::initialize()
{
    for (int model = 0; model < Sarvik::Model::count; ++model)
        registerModule(Sarvik::Model::fromId(model), Sarvik::Model::getModuleType(model),
                       Sarvik::ModelFactory::getBuilder(model));

    SarvikModule::ModelNameCaseInsensitiveComparator const comparator;
    for (auto& list : modules)
        std::stable_sort(list.begin(), list.end(), [&comparator](SarvikModule const& a, SarvikModule const& b) {
            return comparator.compare(a, b) < 0;
        });
}

void SarvikController::registerModule(Sarvik::Model::Value model, SlotType::Value type, SarvikModule::Builder builder)
{
    if (type < SlotType::Stompbox || type > SlotType::Effect)
        return;
    Sarvik::Model::Descriptor const* descriptor = Sarvik::Model::getDescriptor(model);
    if (descriptor == nullptr || !descriptor->isAvailable())
        return;
    modules[type].emplace_back(model, type, String(descriptor->getName().toStdString()), builder);
}

void SarvikController::setAudioApplication(SarvikAudioApplication* app)
{
    application = app;
    if (application != nullptr)
        application->attachListener(this);
}

void SarvikController::setAudioProcessor(SarvikAudioProcessor* processor)
{
    audioProcessor = processor;
}

void SarvikController::setAudioApplicationEditor(SarvikAudioApplicationEditor* newEditor)
{
    {
        // A host thread rebuilding the slots reads the editor and walks the slots under this lock.
        auto const guard = lockParameterSetters();
        editor = newEditor;
        // Every panel, placed or cached, works through the window (or does nothing without one).
        giveEveryPanelTheMasterEditor();
    }
    // Instances a host made on its own thread (a restored state) show their own panels from the
    // first refresh on.
    buildAwaitedPanels();
    if (editor == nullptr)
        return;
    editor->attachListener(this);
    editor->refreshAllViews();
}

void SarvikController::setPresetManager(Tavrel::MessageBroadcaster* manager)
{
    presetManager = manager;
    if (presetManager != nullptr)
        presetManager->attachListener(this);
}

//==================================================================================================
// Queries

SarvikModule const* SarvikController::findModule(Sarvik::Model::Value model) const
{
    for (auto const& list : modules)
        for (SarvikModule const& entry : list)
            if (entry.getModel() == model)
                return &entry;
    return nullptr;
}

bool SarvikController::isModuleRegistered(Sarvik::Model::Value model) const
{
    return findModule(model) != nullptr;
}

SarvikModule const* SarvikController::getModuleByName(String const& name) const
{
    for (auto const& list : modules)
        for (SarvikModule const& entry : list)
            if (entry.getName().equals(name))
                return &entry;
    return nullptr;
}

std::vector<SarvikModule> const& SarvikController::getModules(SlotType::Value type) const
{
    static std::vector<SarvikModule> const none;
    return type >= SlotType::Stompbox && type <= SlotType::Effect ? modules[type] : none;
}

bool SarvikController::isSameModel(Instance const* instance, String const& modelName)
{
    return instance != nullptr && catalogueName(instance->getModel()).equals(modelName);
}

Program* SarvikController::currentProgram() const
{
    if (application == nullptr)
        return nullptr;
    return &application->getProgramBanks().getDefaultProgramBank().getDefaultProgram();
}

std::unique_lock<std::recursive_mutex> SarvikController::lockParameterSetters() const
{
    if (application == nullptr)
        return {};
    return application->lockParameterSetters();
}

std::unique_lock<std::recursive_mutex> SarvikController::tryHoldSlots() const
{
    if (application == nullptr)
        return {};
    return application->tryLockParameterSetters();
}

//==================================================================================================
// Placement

SarvikModule::Instance* SarvikController::insertModule(Sarvik::Model::Value model, int slot, Program const* program)
{
    SarvikModule const* module = findModule(model);
    if (module == nullptr)
        return nullptr;
    return insertModuleInternal(*module, slot, program);
}

SarvikModule::Instance* SarvikController::insertModuleFromProgram(Program const& program, int slot)
{
    juce::String const model = program.getModel().toJuceString<juce::String>();
    if (!Sarvik::Model::hasOneNamed(model))
        return nullptr;
    return insertModule(Sarvik::Model::fromName(model), slot, &program);
}

SarvikModule::Instance* SarvikController::insertModuleInternal(SarvikModule const& module, int slot,
                                                               Program const* program)
{
    Instance* instance = nullptr;
    Variant entryValue;
    {
        auto const guard = lockParameterSetters();
        instance = placeModule(module, slot, program);
        entryValue = slotEntryValue(slot);
    }
    writeSlotEntry(slot, entryValue);
    return instance;
}

SarvikModule::Instance* SarvikController::placeModule(SarvikModule const& module, int slot, Program const* program)
{
    Instance* instance = slots[slot];
    if (isSameModel(instance, module.getName()))
    {
        if (program != nullptr)
            applyProgram(*instance, *program, false);
        else
            resetInstanceToDefault(*instance);
    }
    else
    {
        if (instance != nullptr)
        {
            slots.set(slot, nullptr);
            moveInstanceToCache(instance);
        }
        instance = createModule(Sarvik::Model::fromId(module.getModel()));
        instance->setSlotId(slot);
        slots.set(slot, instance);
        if (program != nullptr)
            setProgramOnIdleInstance(*instance, *program);
        if (audioProcessor != nullptr)
            audioProcessor->setProcessor(slot, instance);
    }
    synchronizeAutomatableParameters(slot, instance);
    return instance;
}

SarvikModule::Instance* SarvikController::createModule(Sarvik::Model::Value model)
{
    Instance* instance = nullptr;
    for (auto it = cache.begin(); it != cache.end(); ++it)
    {
        if ((*it)->getModel() == model)
        {
            instance = *it;
            cache.erase(it);
            break;
        }
    }
    if (instance == nullptr)
        instance = findModule(model)->createInstance();
    wirePanel(*instance);
    resetInstanceToDefault(*instance);
    if (awaitsOwnPanel(*instance))
        postPanelBuildAndRefresh();
    return instance;
}

bool SarvikController::awaitsOwnPanel(Instance const& instance)
{
    SarvikModuleEditor const* const panel = SarvikModuleEditor::of(&instance);
    return panel != nullptr && panel->awaitsOwnPanel();
}

void SarvikController::postPanelBuildAndRefresh()
{
    if (panelBuildPosted.exchange(true))
        return;
    std::shared_ptr<std::atomic<SarvikController*>> token = aliveToken;
    bool const posted = juce::MessageManager::callAsync([token]() {
        if (SarvikController* controller = token->load())
        {
            controller->panelBuildPosted.store(false);
            // A build refreshes the views itself.
            if (controller->buildAwaitedPanels() == 0)
            {
                auto const guard = controller->lockParameterSetters();
                controller->refreshViewsLocked();
            }
        }
    });
    if (!posted)
        panelBuildPosted.store(false); // no message loop: the next one asks again
}

void SarvikController::refreshViewsLocked()
{
    if (editor != nullptr)
        editor->refreshAllViews();
}

int SarvikController::buildAwaitedPanels()
{
    if (!juce::MessageManager::existsAndIsCurrentThread())
        return 0;
    // Only this thread replaces panels, and instances live as long as the controller: the ones
    // found waiting still wait after the lock is let go.
    std::vector<Instance*> waiting;
    {
        auto const guard = lockParameterSetters();
        for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
            if (Instance* const instance = slots[slot]; instance != nullptr && awaitsOwnPanel(*instance))
                waiting.push_back(instance);
        for (Instance* const instance : cache)
            if (instance != nullptr && awaitsOwnPanel(*instance))
                waiting.push_back(instance);
    }
    // Widgets are built without the lock, so a host thread that sets parameters meanwhile does not
    // wait for them.
    std::vector<std::pair<Instance*, std::unique_ptr<SarvikModule::Panel>>> built;
    std::vector<SarvikModuleEditor*> kept; // models without a panel of their own
    for (Instance* const instance : waiting)
    {
        SarvikModuleEditor* const standIn = SarvikModuleEditor::of(instance);
        if (SarvikModule::Panel* const own = standIn->makeAwaitedPanel())
            built.emplace_back(instance, own);
        else
            kept.push_back(standIn);
    }
    if (built.empty() && kept.empty())
        return 0;

    std::vector<std::unique_ptr<SarvikModule::Panel>> standIns;
    {
        auto const guard = lockParameterSetters();
        for (SarvikModuleEditor* const standIn : kept)
            standIn->stopAwaitingOwnPanel();
        if (built.empty())
            return 0;
        for (auto& [instance, own] : built)
        {
            std::unique_ptr<SarvikModule::Panel> standIn(instance->replaceEditor(own.release()));
            if (auto* broadcaster = dynamic_cast<Tavrel::MessageBroadcaster*>(standIn.get()))
                broadcaster->detachListener(this);
            wirePanel(*instance);
            standIns.push_back(std::move(standIn));
        }
        // The views let go of the stand-ins before they are deleted.
        refreshViewsLocked();
    }
    standIns.clear();
    return static_cast<int>(built.size());
}

void SarvikController::wirePanel(Instance& instance)
{
    SarvikModule::Panel* panel = instance.getEditor();
    if (panel == nullptr)
        return;
    panel->setControlMode(SarvikModule::Panel::instanceControlMode);
    if (auto* broadcaster = dynamic_cast<Tavrel::MessageBroadcaster*>(panel))
        broadcaster->attachListener(this);
    giveMasterEditor(instance);
}

void SarvikController::giveMasterEditor(Instance& instance)
{
    if (SarvikModuleEditor* const panel = SarvikModuleEditor::of(&instance))
        if (panel->getMasterEditor() != editor)
            panel->setMasterEditor(editor);
}

void SarvikController::giveEveryPanelTheMasterEditor()
{
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        if (Instance* const instance = slots[slot])
            giveMasterEditor(*instance);
    for (Instance* const instance : cache)
        if (instance != nullptr)
            giveMasterEditor(*instance);
}

void SarvikController::setProgramOnIdleInstance(Instance& instance, Program const& program)
{
    // Nothing of the instance has been heard since its memory was cleared: a fade from its
    // defaults to the program's values (a delay time, a chorus depth) would play the defaults'
    // echoes and voices over the first fade after the switch. The crossfader applies the values
    // it was handed to both its instances here, as a memory reset would.
    using Crossfader = Tavrel::SpecializedAudioProcessorCrossfader<double>;
    setProgramOnBoth(instance, program, false);
    for (int side = 0; side < 2; ++side)
        if (auto* const fader = dynamic_cast<Crossfader*>(instance.getProcessor(side)))
            fader->settle();
}

void SarvikController::moveInstanceToCache(Instance* instance)
{
    instance->setSlotId(-1);
    cache.push_back(instance);
}

void SarvikController::removeModule(int slot)
{
    {
        auto const guard = lockParameterSetters();
        Instance* instance = slots[slot];
        if (instance == nullptr)
            return;
        slots.set(slot, nullptr);
        // The chain lets go of the processors before the instance is parked.
        if (audioProcessor != nullptr)
            audioProcessor->removeProcessor(slot);
        moveInstanceToCache(instance);
    }
    writeSlotEntry(slot, Variant());
}

void SarvikController::moveModule(int from, int to)
{
    std::vector<Variant> entries(Sarvik::Slot::count);
    {
        auto const guard = lockParameterSetters();
        moveSlots(from, to, entries);
    }
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        writeSlotEntry(slot, entries[static_cast<std::size_t>(slot)]);
}

void SarvikController::moveSlots(int from, int to, std::vector<Variant>& entries)
{
    slots.move(from, to, true);

    if (audioProcessor != nullptr)
    {
        // The chain rearranges its graphs in one step between two blocks.
        BlockExclusion const betweenBlocks(application);
        audioProcessor->moveProcessor(from, to);
    }

    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
    {
        if (Instance* instance = slots[slot])
        {
            instance->setSlotId(slot);
            entries[static_cast<std::size_t>(slot)] = slotEntryValue(slot);
            synchronizeAutomatableParameters(slot, instance);
        }
    }
}

void SarvikController::resetModuleProgramToDefault(int slot)
{
    auto const guard = lockParameterSetters();
    Instance* instance = slots[slot];
    if (instance == nullptr)
        return;
    resetInstanceToDefault(*instance);
    synchronizeAutomatableParameters(slot, instance);
}

void SarvikController::applyProgram(Instance& instance, Program const& program, bool throughSetters)
{
    // A placed instance runs in the chain: its parameters' state is rewritten between two blocks.
    bool const live = instance.getSlotId() >= 0 && application != nullptr;
    BlockExclusion const betweenBlocks(live ? application : nullptr);
    setProgramOnBoth(instance, program, throughSetters);
}

void SarvikController::applyDefault(Instance& instance, Program const& program)
{
    // A placed instance runs in the chain: its memory is cleared between two blocks (a component
    // with long memory leaves that to its next block). One outside the chain (a module taken from
    // the cache for a preset) has its memory cleared on this thread, so that the first block after
    // a preset switch does not pay for it.
    bool const live = instance.getSlotId() >= 0 && application != nullptr;
    BlockExclusion const betweenBlocks(live ? application : nullptr);
    for (int side = 0; side < 2; ++side)
    {
        instance.getProcessor(side)->setProgram(program, false);
        if (live)
            instance.getProcessor(side)->resetMemory();
        else
            instance.getProcessor(side)->resetMemoryWhileIdle();
    }
}

void SarvikController::resetInstanceToDefault(Instance& instance)
{
    DefaultModelSettingsCache& defaults = DefaultModelSettingsCache::getInstance();
    Program program(String("Default"), 0, String(), String());
    if (defaults.get(instance.getModel(), program))
    {
        applyDefault(instance, program);
        return;
    }
    Variant json;
    if (store.readModelDefault(catalogueName(instance.getModel()), json).wasOk())
    {
        Program const read = Program::buildFromJSON(json);
        defaults.put(instance.getModel(), read);
        applyDefault(instance, read);
        return;
    }
    resetInstanceToPrototype(instance);
}

void SarvikController::resetInstanceToPrototype(Instance& instance)
{
    bool const live = instance.getSlotId() >= 0 && application != nullptr;
    BlockExclusion const betweenBlocks(live ? application : nullptr);
    for (int side = 0; side < 2; ++side)
    {
        instance.getProcessor(side)->resetToPrototypeProgram();
        if (live)
            instance.getProcessor(side)->resetMemory();
        else
            instance.getProcessor(side)->resetMemoryWhileIdle();
    }
}

Variant SarvikController::slotEntryValue(int slot) const
{
    // The cabinet slot holds no module: its entry stays null.
    Instance const* instance = slot == Sarvik::Slot::Cabinet ? nullptr : slots[slot];
    return instance != nullptr ? programOf(*instance) : Variant();
}

void SarvikController::writeSlotEntry(int slot, Variant const& value)
{
    Program* program = currentProgram();
    if (program == nullptr)
        return;
    String const key = slotName(slot);
    // The current program is stored into under the setter lock, because host threads store their
    // parameter values into it under that lock; the change is announced after the lock is let go,
    // because the application announces it under its message lock, which a message handler of
    // this controller may hold while it waits for the setter lock.
    {
        auto const guard = lockParameterSetters();
        if (!program->containsMetadata(key) || application->onMetadataValueChangeRequested(key, value).failed())
            return;
        program->setMetadataValue(key, value);
    }
    application->onMetadataValueChanged(key, value);
}

//==================================================================================================
// Synchronisation

void SarvikController::synchronizeAutomatableParameters(int slot, Instance* instance)
{
    if (instance == nullptr || slot == Sarvik::Slot::Cabinet || slot < 0 || slot >= Sarvik::Slot::count
        || application == nullptr)
        return;
    auto const guard = lockParameterSetters();
    Instance::Processor const* processor = instance->getProcessor(0);
    int const n = std::min(Parameter::getQuota(slot), processor->getNumParameters());
    auto const& parameters = application->getParameters();
    {
        // Only this thread's changes are the module's own: a host thread or the audio thread
        // automating meanwhile still reaches the modules.
        SarvikAudioApplication::ModuleValuesPush const pushing;
        for (int i = 0; i < n; ++i)
        {
            int const index = Parameter::from(slot, i);
            if (index >= 0 && index < parameters.size())
                parameters[index]->setValueNotifyingHost(processor->getParameterValue(i));
        }
    }
    application->parameterBroadcastEnabled.store(true);
}

void SarvikController::synchronizeState()
{
    if (application == nullptr)
        return;
    std::vector<Variant> entries(Sarvik::Slot::count);
    {
        auto const guard = lockParameterSetters();
        // Another program became current and its reload, which rebuilds the slots from its
        // entries, is still to come: the modules are those of the program before, and writing
        // them would overwrite the new program's entries.
        if (currentProgram() != modulesProgram)
            return;
        for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
            entries[static_cast<std::size_t>(slot)] = slotEntryValue(slot);
    }
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        writeSlotEntry(slot, entries[static_cast<std::size_t>(slot)]);
}

void SarvikController::synchronizeModules()
{
    Program* program = currentProgram();
    if (program == nullptr)
        return;
    auto const guard = lockParameterSetters();
    // The host values pushed below follow the slot entries of the program just loaded: they are no
    // change of the user's, so a program that was not modified stays so (one whose stored host
    // values lag its entries would otherwise show as modified after every load and revert).
    bool const wasModified = program->isModified();
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
    {
        String const key = slotName(slot);
        Variant const value = program->containsMetadata(key) ? program->getMetadataValue(key) : Variant();
        Instance* instance = slots[slot];

        auto empty = [&]() {
            if (instance != nullptr)
            {
                slots.set(slot, nullptr);
                if (audioProcessor != nullptr)
                    audioProcessor->removeProcessor(slot);
                moveInstanceToCache(instance);
                instance = nullptr;
            }
            else if (audioProcessor != nullptr && audioProcessor->getInstance(slot) != nullptr)
            {
                // The chain's slot is emptied too; an empty one is left alone, because every
                // removal waits for the running block.
                audioProcessor->removeProcessor(slot);
            }
        };

        if (value.isNull())
        {
            empty();
            continue;
        }

        String modelName;
        if (value.isObject())
        {
            Variant const& model = value.objectValue().get("Model");
            if (model.isString())
                modelName = model.stringValue();
        }
        SarvikModule const* module = modelName.isNullOrEmpty() ? nullptr : getModuleByName(modelName);

        if (module != nullptr && isSameModel(instance, modelName))
        {
            applyProgram(*instance, Program::buildFromJSON(value), true);
            synchronizeAutomatableParameters(slot, instance);
            continue;
        }
        empty();
        if (module == nullptr)
            continue;

        instance = createModule(Sarvik::Model::fromId(module->getModel()));
        instance->setSlotId(slot);
        setProgramOnIdleInstance(*instance, Program::buildFromJSON(value));
        slots.set(slot, instance);
        if (audioProcessor != nullptr)
            audioProcessor->setProcessor(slot, instance);
        synchronizeAutomatableParameters(slot, instance);
    }
    if (!wasModified)
        program->clearModified();
    modulesProgram = program;
    // A host restoring a state on its own thread has the views refreshed on the message thread.
    if (editor != nullptr)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            editor->refreshAllViews();
        else
            postPanelBuildAndRefresh();
    }
}

//==================================================================================================
// Messages

void SarvikController::onMessage(Tavrel::MessageBroadcaster* sender, Tavrel::Message const& message)
{
    if (sender == nullptr)
        return;

    if (application != nullptr && sender == static_cast<Tavrel::MessageBroadcaster*>(application))
    {
        using M = SarvikAudioApplication::Message;
        switch (message.type)
        {
            case M::ProgramReloaded:
                synchronizeModules();
                break;
            case M::StateRequested:
                synchronizeState();
                break;
            case M::HostParameterChanged:
                if (message.data != nullptr)
                {
                    auto const* change = static_cast<M::ParameterChange const*>(message.data);
                    forwardHostParameterChange(change->index, change->value);
                }
                break;
            case M::ToggleTunerView:
                if (editor != nullptr)
                    editor->changeTunerVisibility();
                break;
            case M::ToggleMetronome:
            {
                String const key(SarvikAudioApplication::Metadata::Session::MetronomeStatus);
                Variant const& status = application->getSessionMetadataValue(key);
                bool const on = status.isBoolean() && status.boolValue();
                (void)application->setSessionMetadataValue(key, Variant(!on));
                break;
            }
            case M::BanksRegistered:
            {
                std::shared_ptr<std::atomic<SarvikController*>> token = aliveToken;
                juce::MessageManager::callAsync([token]() {
                    if (SarvikController* controller = token->load())
                        if (controller->editor != nullptr)
                            controller->editor->refreshPresetSelector(true);
                });
                break;
            }
            default:
                break;
        }
        return;
    }

    if (editor != nullptr && sender == static_cast<Tavrel::MessageBroadcaster*>(editor))
    {
        if (message.type == SarvikAudioApplicationEditor::Message::Destroyed)
        {
            auto const guard = lockParameterSetters();
            editor = nullptr;
            giveEveryPanelTheMasterEditor(); // no panel keeps a window that is going away
        }
        else if (message.type == SarvikAudioApplicationEditor::Message::StateRequested)
            synchronizeState();
        return;
    }

    if (presetManager != nullptr && sender == presetManager)
    {
        if (message.type == 0 || message.type == 1 || message.type == 2)
            synchronizeState();
        else if (message.type == 13)
            presetManager = nullptr;
        return;
    }

    if (message.category != nullptr && std::strcmp(message.category, moduleEditorCategory) == 0)
        onPanelMessage(sender, message);
}

int SarvikController::findSlotOfPanel(Tavrel::MessageBroadcaster const* sender) const
{
    for (int slot = 0; slot < Sarvik::Slot::count; ++slot)
        if (Instance const* instance = slots[slot])
            if (dynamic_cast<Tavrel::MessageBroadcaster const*>(instance->getEditor()) == sender)
                return slot;
    return -1;
}

void SarvikController::onPanelMessage(Tavrel::MessageBroadcaster* sender, Tavrel::Message const& message)
{
    if (application == nullptr || message.type < 0 || message.type > 3)
        return;
    int const slot = findSlotOfPanel(sender);

    if (message.type == 0 || message.type == 1)
    {
        if (Program* program = currentProgram())
            program->markAsModified();
        if (message.type == 0 && slot >= 0 && message.data != nullptr)
        {
            auto const* change = static_cast<SarvikAudioApplication::Message::ParameterChange const*>(message.data);
            int const index = Parameter::from(slot, change->index);
            if (index >= 0 && index < application->getParameters().size())
                application->getParameters()[index]->setValueNotifyingHost(change->value);
        }
        return;
    }

    if (slot < 0 || message.data == nullptr)
        return;
    auto const* request = static_cast<Tavrel::MidiLearnRequest::Data const*>(message.data);
    int const index = Parameter::from(slot, request->parameterIndex);
    if (index < 0)
        return;
    auto const type = message.type == 2 ? Tavrel::MidiBinding::Type::Preset : Tavrel::MidiBinding::Type::Global;
    application->enableMidiLearn(type, index, request->min, request->max, request->data, request->tap, nullptr);
}

void SarvikController::forwardHostParameterChange(int index, float value)
{
    bool const moduleParameter = (index >= 6 && index <= 245) || (index >= 264 && index <= 951);
    if (!moduleParameter || application == nullptr)
        return;
    int const slot = Parameter::getSlot(index);
    int const offset = Parameter::getOffsetInSlot(index);
    if (slot < 0 || offset < 0)
        return;

    // The host's thread normally holds the setter lock already; a try keeps a thread that does not
    // from waiting on a slot change in progress (the change then wins and the value is dropped).
    std::unique_lock<std::recursive_mutex> guard = application->tryLockParameterSetters();
    if (!guard.owns_lock())
        return;
    Instance* instance = slots[slot];
    if (instance == nullptr)
        return;
    Instance::Processor* left = instance->getProcessor(0);
    if (offset >= left->getNumParameters()
        || (left->getParameterFlags(offset) & Tavrel::ParametricComponent::Flags::Locked) != 0)
        return;
    left->setParameterValue(offset, value);
    instance->getProcessor(1)->setParameterValue(offset, value);
}

//==================================================================================================
// Host parameter display names

String SarvikController::resolveParameterName(int index) const
{
    if (index < 0 || application == nullptr)
        return String("-");
    bool const moduleParameter = (index >= 6 && index <= 245) || (index >= 264 && index <= 951);
    if (moduleParameter)
    {
        int const slot = Parameter::getSlot(index);
        int const offset = Parameter::getOffsetInSlot(index);
        Instance const* instance = slot >= 0 ? slots[slot] : nullptr;
        if (instance != nullptr && offset >= 0 && offset < instance->getProcessor(0)->getNumParameters())
        {
            Instance::Processor const* processor = instance->getProcessor(0);
            return processor->getName() + "/" + processor->getParameterName(offset);
        }
        return String("Unused");
    }
    auto const& parameters = application->getParameters();
    if (index < Parameter::count && index < parameters.size())
        return String(parameters[index]->getName(36).toStdString());
    return String("-");
}

//==================================================================================================
// Board and rack programs, model defaults

Result SarvikController::saveModuleProgramAsDefault(int slot)
{
    Instance const* instance = slots[slot];
    if (instance == nullptr)
        return Result(true, "OK", 0);
    Program program(String("Default"), 0, String(), String());
    Variant json;
    {
        auto const guard = lockParameterSetters();
        program = instance->getProcessor(0)->getProgram();
        json = programOf(*instance);
    }
    Result const written = store.saveModelDefault(catalogueName(instance->getModel()), json);
    if (written.failed())
        return written;
    DefaultModelSettingsCache::getInstance().put(instance->getModel(), program);
    return Result(true, "OK", 0);
}

Result SarvikController::saveModuleBlockProgramBySlotType(SlotType::Value type, String const& name)
{
    if (SarvikModuleSettingsStore::getBlockFolderName(type) == nullptr)
        return Result(false, "KO", 0);
    synchronizeState();
    Variant block(Variant::Type::Object);
    if (Program const* program = currentProgram())
    {
        for (int slot : SarvikModuleSettingsStore::getBlockSlots(type))
        {
            String const key = slotName(slot);
            block.objectValue().set(key, program->containsMetadata(key) ? program->getMetadataValue(key) : Variant());
        }
    }
    return store.saveBlock(type, name, block);
}

bool SarvikController::hasModuleBlockProgramWithName(SlotType::Value type, String const& name) const
{
    return store.hasBlock(type, name);
}

Result SarvikController::loadModuleBlockProgramBySlotType(SlotType::Value type, String const& name)
{
    Variant block;
    Result const read = store.loadBlock(type, name, block);
    if (read.failed())
        return read;
    Program* program = currentProgram();
    if (program == nullptr)
        return read;

    // The other slots' entries are brought up to date first, so that the rebuild below gives their
    // modules the settings they have now rather than those of the last save.
    synchronizeState();
    {
        auto const guard = lockParameterSetters();
        for (int slot : SarvikModuleSettingsStore::getBlockSlots(type))
        {
            String const key = slotName(slot);
            if (program->containsMetadata(key))
                program->setMetadataValue(key, block.objectValue().get(key));
        }
    }
    synchronizeModules();
    return read;
}

Result SarvikController::deleteModuleBlockProgramBySlotType(SlotType::Value type, String const& name)
{
    return store.deleteBlock(type, name);
}

Result SarvikController::renameModuleBlockProgramBySlotType(SlotType::Value type, String const& oldName,
                                                            String const& newName, bool overwrite)
{
    return store.renameBlock(type, oldName, newName, overwrite);
}

Tavrel::Array<String> SarvikController::getModuleBlockProgramNamesBySlotType(SlotType::Value type) const
{
    return store.listBlocks(type);
}

Tavrel::Array<Sarvik::Model::Value> SarvikController::getModelsInModuleBlockProgramBySlotType(SlotType::Value type,
                                                                                              String const& name) const
{
    Tavrel::Array<Sarvik::Model::Value> models;
    for (String const& text : store.getModelNamesInBlock(type, name))
    {
        juce::String const model = text.toJuceString<juce::String>();
        // A name the catalogue does not know is left out rather than shown as the first model.
        if (Sarvik::Model::hasOneNamed(model))
            models.add(Sarvik::Model::fromName(model));
    }
    return models;
}
