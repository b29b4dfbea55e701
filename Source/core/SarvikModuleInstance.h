#pragma once

#include "Source/core/SarvikModelTable.h"
#include "Source/core/SarvikSlot.h"
#include "tavrel_audio/processors/ProgrammableSpecializedAudioProcessor.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/text/String.h"

#include <cstdint>

/** A model that can be placed into a slot of the main chain: its catalogue value, its module kind,
    its display name and the builder that makes its instances. A plain copyable value; two entries
    are the same module when they are for the same model. */
class SarvikModule
{
public:
    class Instance;
    class Panel;
    class PlainPanel;

    using Model = int;
    using Type = Sarvik::Slot::Type;
    using Builder = Instance* (*)(Tavrel::String const& name);

    SarvikModule(Model model, Type::Value type, Tavrel::String const& name, Builder builder);

    Model getModel() const noexcept { return model; }
    Type::Value getType() const noexcept { return type; }
    Tavrel::String const& getName() const noexcept { return name; }
    Builder getBuilder() const noexcept { return builder; }

    /** Same model (the names are not compared). */
    bool operator==(SarvikModule const& other) const noexcept { return model == other.model; }
    bool operator!=(SarvikModule const& other) const noexcept { return !(*this == other); }

    /** A new instance built under the entry's name; the caller owns it. */
    Instance* createInstance() const;

    /** Orders entries by name ignoring case; equal when for the same model. */
    class ModelNameCaseInsensitiveComparator : public Tavrel::AbstractComparator<SarvikModule>
    {
    public:
        int compare(SarvikModule const& a, SarvikModule const& b) const override;
        bool equals(SarvikModule const& a, SarvikModule const& b) const override;
    };

private:
    Model model;
    Type::Value type;
    Tavrel::String name;
    Builder builder;
};

/** What an instance needs of its control panel: the panel's controls act on the processors it
    is given, and it learns its instance and its slot. The editor's model panels implement it
    (`SarvikModuleEditor`, which keeps this state in its editor base); JUCE-free builds and tests
    use `SarvikModule::PlainPanel`, which only keeps what it is told. */
class SarvikModule::Panel
{
public:
    /** The panel's controls act on its controlled processors, not on host parameters. */
    static constexpr std::int32_t instanceControlMode = 1;

    virtual ~Panel() = default;

    virtual void setControlMode(std::int32_t mode) = 0;
    virtual std::int32_t getControlMode() const = 0;

    virtual void clearControlledInstances() = 0;
    /** A control movement from now on also sets the parameter on `instance`. */
    virtual void addControlledInstance(Tavrel::ProgrammableComponent* instance) = 0;
    virtual int getNumControlledInstances() const = 0;
    /** The controlled instance at `index` (oldest first), or null. */
    virtual Tavrel::ProgrammableComponent* getControlledInstance(int index) const = 0;

    /** The instance this panel edits; not owned. */
    virtual void setModuleInstance(Instance const* instance) = 0;
    virtual Instance const* getModuleInstance() const = 0;

    /** The instance was placed into slot `slotId`, or went to the cache (-1). */
    virtual void onSlotIdChanged(int slotId) = 0;
};

/** A panel without controls that keeps what it is told: the model factory's default where no
    editor registered its panels. */
class SarvikModule::PlainPanel : public SarvikModule::Panel
{
public:
    void setControlMode(std::int32_t mode) override { controlMode = mode; }
    std::int32_t getControlMode() const override { return controlMode; }

    void clearControlledInstances() override;
    /** Keeps the first two; later ones are ignored. */
    void addControlledInstance(Tavrel::ProgrammableComponent* instance) override;
    int getNumControlledInstances() const override { return numControlled; }
    Tavrel::ProgrammableComponent* getControlledInstance(int index) const override;

    void setModuleInstance(Instance const* instance) override { moduleInstance = instance; }
    Instance const* getModuleInstance() const override { return moduleInstance; }

    void onSlotIdChanged(int id) override { slotId = id; }
    /** The id of the last onSlotIdChanged; -1 before any. */
    int getSlotId() const noexcept { return slotId; }

private:
    static constexpr int maxControlled = 2;

    std::int32_t controlMode = 0;
    Tavrel::ProgrammableComponent* controlled[maxControlled] = {nullptr, nullptr};
    int numControlled = 0;
    Instance const* moduleInstance = nullptr;
    int slotId = -1;
};

/** One placed or cached module: its model, its control panel and its two processors (0 runs in the
    left path and the mono effects, 1 in the right path and the mono-to-stereo and stereo effects).
    It owns all three; the main chain and the views only borrow it. */
class SarvikModule::Instance
{
public:
    using Processor = Tavrel::ProgrammableSpecializedAudioProcessor<double>;

    /** Takes ownership of the panel (may be null: a module without controls) and of both
        processors, switches the panel to act on the two processors and tells it its instance. The
        slot id starts at -1. */
    Instance(Model model, Panel* panel, Processor* left, Processor* right);
    virtual ~Instance();

    Instance(Instance const&) = delete;
    Instance& operator=(Instance const&) = delete;

    Panel* getEditor() const noexcept { return editor; }
    /** Puts another panel in place of the instance's one and hands the former one back (the caller
        deletes it). The new panel takes the former one's control mode (or the instance mode when
        there was none), acts on the two processors and learns the instance and its slot id; the
        former one is left acting on nothing. Null, with nothing changed, for the panel in place. The
        thread that owns the panels, under whatever lock guards the instance's other readers. */
    Panel* replaceEditor(Panel* panel);
    /** 0 or 1 (not checked). Processor 0's values are the ones read back and stored. */
    Processor* getProcessor(int index) const noexcept { return processors[index]; }
    Model getModel() const noexcept { return model; }
    /** Whether the model is non-linear (it then runs oversampled). */
    bool isNonLinear() const noexcept { return Sarvik::ModelTable::isNonLinear(model); }

    int getSlotId() const noexcept { return slotId; }
    /** Stores the slot (-1: parked in the cache) and tells the panel. */
    void setSlotId(int id);

private:
    Panel* editor;
    Processor* processors[2];
    Model model;
    int slotId = -1;
};
