#pragma once

#include "tavrel_components/parameters/ParametricComponent.h"
#include "tavrel_components/programs/Program.h"
#include "tavrel_core/containers/PointersArray.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

#include <cstdint>

namespace Tavrel
{

/** Parameters and metadata of a processing component, with hooks that the component overrides
    to react to changes, vetoes that may refuse a change and listeners that follow changes.

    Two programs are kept: the current program holds the live values (presets are loaded into
    and saved from it), the prototype program holds the registered definition (names, ranges,
    curves, flags, defaults) and is the template for new presets. Queries of values and metadata
    read the current program; the count, names, defaults, flags and ranges come from the
    prototype.

    A value change runs, in this order: the lock test (getParameterFlags / getMetadataFlags),
    the veto (onParameterValueChangeRequested / onMetadataValueChangeRequested), the
    about-to-change hook, the store into the current program (marking it modified when the value
    differs), the change hook (also when the value was unchanged) and the listeners in
    attachment order. A lock or a veto stops the change before any hook runs.

    Subclasses register their parameters (into the placeholder slots, by index) and metadata
    keys in their constructors. Metadata keys are declared as static constants of a nested
    `Metadata` struct of the subclass, so that every user spells a key the same way:

        struct Metadata { static String const Model; };      // Model = "Model"

    No lock: the owner serialises calls. setParameterValue allocates nothing apart from what
    the hooks do, so it may run on the audio thread. Listeners must not attach or detach
    listeners of the same component from inside a callback. */
class ProgrammableComponent
{
public:
    /** Follows the value changes of components it is attached to. */
    class ParameterChangeListener
    {
    public:
        virtual ~ParameterChangeListener() = default;
        virtual void onListenedParameterValueChange(ProgrammableComponent const* component, int index, float value) = 0;
        virtual void onListenedMetadataValueChange(ProgrammableComponent const* component, String const& key,
                                                   Variant const& value);
    };

    using MetadataEntry = ParametricComponent::Metadata;
    using MetadataMap = ParametricComponent::MetadataMap;

    /** Both programs are named "Default", with `parameterCount` placeholders "Parameter 0"
        onwards (default 0.5, range 0..1), the component's name as model and no author. */
    ProgrammableComponent(String const& componentName, int parameterCount);

    ProgrammableComponent(ProgrammableComponent const&) = delete;
    ProgrammableComponent& operator=(ProgrammableComponent const&) = delete;

    /** Forgets the listeners (they are not told), then destroys both programs. */
    virtual ~ProgrammableComponent();

    String const& getName() const noexcept { return name; }
    Program& getProgram() noexcept { return program; }
    Program const& getProgram() const noexcept { return program; }
    /** The registered definition. Read-only here: it changes through the registration, range,
        flag and default setters. */
    Program const& getPrototypeProgram() const noexcept { return prototypeProgram; }
    int getNumParameters() const noexcept { return prototypeProgram.getNumParameters(); }

    /** The parameter veto's answer, without changing anything. */
    bool isParameterValueChangeAllowed(int index, float value) const;
    /** The metadata veto's answer, without changing anything. */
    Result isMetadataValueChangeAllowed(String const& key, Variant const& value) const;

    /** Appends the listener unless it is attached already. */
    void attachParameterChangeListener(ParameterChangeListener* listener);
    /** Removes every occurrence; nothing when absent. */
    void detachParameterChangeListener(ParameterChangeListener* listener);
    int getNumParameterChangeListeners() const noexcept { return listeners.size(); }

    //==================================================================================================
    /** False, with nothing done, when the parameter is locked or vetoed; otherwise the change
        runs as described above and the result is true. */
    virtual bool setParameterValue(int index, float value);

    /** Re-announces the stored value through the about-to-change and change hooks. Unless
        `force`, the lock and the veto apply first; listeners are called only when
        `notifyListeners`. */
    virtual bool refreshParameterValue(int index, bool force, bool notifyListeners);

    /** The position of a physical value over the prototype's range (1 at or above max, 0 at or
        below min), set through setParameterValue. */
    virtual bool setParameterValueInRange(int index, float physical);

    /** Subject to the veto (not to the lock): the default of both programs (each unless
        read-only) and the prototype's value become `value`. */
    virtual bool setParameterDefaultValue(int index, float value);

    /** ORs the bits into the parameter of both programs, then onParameterFlagsChange. */
    virtual void setParameterFlags(int index, std::uint64_t flags);

    /** Fails with "Metadata locked" for a locked key and with the veto's result when vetoed;
        otherwise stores the value through the program's setter, runs the hooks and listeners
        and returns the veto's successful result. */
    virtual Result setMetadataValue(String const& key, Variant const& value);

    /** ORs the bits into the entry of both programs, then onMetadataFlagsChange. The key must
        be registered. */
    virtual void setMetadataFlags(String const& key, std::uint64_t flags);

    virtual String const& getParameterName(int index) const;
    virtual float getParameterDefaultValue(int index) const;
    virtual float getParameterValue(int index) const;
    /** The current value mapped through the prototype's range and curve. */
    virtual float getParameterValueInRange(int index) const;
    virtual std::uint64_t getParameterFlags(int index) const;
    virtual Range<float> const& getParameterRange(int index) const;
    virtual MetadataMap const& getMetadata() const;
    virtual Variant const& getMetadataValue(String const& key) const;
    virtual std::uint64_t getMetadataFlags(String const& key) const;

    /** The current values become the defaults of both programs (each unless read-only); the
        prototype is then reset to its defaults through its own setters; then
        onCurrentParametersSetAsDefaultValue. */
    virtual void setCurrentParametersAsDefaultValue();

    /** onParameterValueChange for every parameter of the current program, then
        onMetadataValueChange for every entry: the component re-derives its state. No lock, veto,
        about-to-change hook or listener. */
    virtual void reloadProgram();

    /** setProgram(prototype, false). */
    virtual void resetToPrototypeProgram();

    /** Without `throughSetters`: the current program copies the settings of `source` (values
        by name, metadata by key), then reloadProgram. With it: every parameter of `source` that
        the current program has by name goes through setParameterValue, then every entry whose
        key it has through setMetadataValue (locked or vetoed ones keep their values). */
    virtual void setProgram(Program const& source, bool throughSetters);

    /** Replaces the range in both programs, then onParameterRangeChange. */
    virtual void setParameterRange(int index, Range<float> const& range);

    /** Registers into the current program, then into the prototype. */
    virtual void registerParameter(int index, String const& parameterName, float defaultValue,
                                   Range<float> const& range);
    virtual void registerMetadata(String const& key, Variant const& value);

    //==================================================================================================
    // Vetoes and hooks for subclasses.

    /** The parameter veto: true here. */
    virtual bool onParameterValueChangeRequested(int index, float value) const;
    /** The metadata veto: success "OK" here. */
    virtual Result onMetadataValueChangeRequested(String const& key, Variant const& value) const;

    virtual void onParameterValueAboutToChange(int index, float value);
    virtual void onParameterValueChange(int index, float value);
    virtual void onParameterDefaultValueChange(int index, float value);
    virtual void onParameterRangeChange(int index, Range<float> const& range);
    virtual void onParameterFlagsChange(int index, std::uint64_t flags);
    virtual void onCurrentParametersSetAsDefaultValue();
    virtual void onMetadataValueAboutToChange(String const& key, Variant const& value);
    virtual void onMetadataValueChange(String const& key, Variant const& value);
    virtual void onMetadataFlagsChange(String const& key, std::uint64_t flags);

protected:
    /** The prototype for subclasses that adjust their own definition (read-only flag, labels,
        units) beyond what the registration setters cover. */
    Program& getEditablePrototypeProgram() noexcept { return prototypeProgram; }

private:
    void announceParameterValue(int index, float value, bool notifyListeners);

    String name;
    Program program;
    Program prototypeProgram;
    PointersArray<ParameterChangeListener> listeners;
};

} // namespace Tavrel
