/*
 * Runs a component's parameters and metadata on two programs: one holds the current values, the
 * other is the prototype that supplies names, defaults, ranges and flags. A value change passes
 * the lock test and the request hook, then the about-to-change hook, the store, the change hook
 * and last the listeners. Registration, flags and ranges are written to both programs, so that an
 * index or key means the same in each. Loading a whole program either copies it at once and
 * replays the change hooks, or sends each value through the ordinary setters.
 */
#include "tavrel_components/programs/ProgrammableComponent.h"

#include "tavrel_components/parameters/ParameterNameIndex.h"

namespace Tavrel
{

namespace
{
String const& defaultProgramName()
{
    static String const text("Default");
    return text;
}
} // namespace

// Empty, so a listener that follows only parameters has nothing to write for metadata.
void ProgrammableComponent::ParameterChangeListener::onListenedMetadataValueChange(ProgrammableComponent const*,
                                                                                   String const&, Variant const&)
{}

//======================================================================================================
ProgrammableComponent::ProgrammableComponent(String const& componentName, int parameterCount)
    : name(componentName),
      program(defaultProgramName(), parameterCount, componentName, String::null),
      prototypeProgram(defaultProgramName(), parameterCount, componentName, String::null)
{}

ProgrammableComponent::~ProgrammableComponent()
{
    listeners.clear();
}

// Asks the hook alone and does not look at the lock flag, so true here does not promise that
// setParameterValue will accept a locked parameter.
bool ProgrammableComponent::isParameterValueChangeAllowed(int index, float value) const
{
    return onParameterValueChangeRequested(index, value);
}

Result ProgrammableComponent::isMetadataValueChangeAllowed(String const& key, Variant const& value) const
{
    return onMetadataValueChangeRequested(key, value);
}

void ProgrammableComponent::attachParameterChangeListener(ParameterChangeListener* listener)
{
    // A listener already in the list is not added again, so each change reaches it once.
    for (int i = 0; i < listeners.size(); ++i)
    {
        if (listeners[i] == listener)
            return;
    }
    listeners.add(listener);
}

void ProgrammableComponent::detachParameterChangeListener(ParameterChangeListener* listener)
{
    // Runs from the end because removing an entry shifts the later ones down; the entries still to
    // be visited keep their indexes.
    for (int i = listeners.size() - 1; i >= 0; --i)
    {
        if (listeners[i] == listener)
            listeners.remove(i);
    }
}

//======================================================================================================
void ProgrammableComponent::announceParameterValue(int index, float value, bool notifyListeners)
{
    // The order matters to overriding hooks. If a parameter moves from 0.2 to 0.7, the
    // about-to-change hook runs while the program still holds 0.2 and is passed 0.7; the change
    // hook and the listeners run after the store. No lock or request test is made here, so callers
    // must have made theirs first.
    onParameterValueAboutToChange(index, value);
    program.setParameterValue(index, value);
    onParameterValueChange(index, value);
    if (!notifyListeners)
        return;
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->onListenedParameterValueChange(this, index, value);
}

bool ProgrammableComponent::setParameterValue(int index, float value)
{
    // The lock is tested before the hook, so a locked parameter is refused without the hook being
    // asked. The flag comes from the prototype, which is why setParameterFlags has to write both
    // programs.
    if ((getParameterFlags(index) & ParametricComponent::Flags::Locked) != 0)
        return false;
    if (!onParameterValueChangeRequested(index, value))
        return false;
    announceParameterValue(index, value, true);
    return true;
}

bool ProgrammableComponent::refreshParameterValue(int index, bool force, bool notifyListeners)
{
    // Sends the present value through the whole announcement again, for instance to bring a
    // subclass back in step with the program. Without force, a locked or refused parameter is left
    // out and the result is false; with force both tests are skipped. The hooks run in either
    // case, and notifyListeners decides only about the listeners.
    float const value = getParameterValue(index);
    if (!force)
    {
        if ((getParameterFlags(index) & ParametricComponent::Flags::Locked) != 0)
            return false;
        if (!onParameterValueChangeRequested(index, value))
            return false;
    }
    // The value is stored already: the store leaves it (and the modified mark) as it is.
    announceParameterValue(index, value, notifyListeners);
    return true;
}

bool ProgrammableComponent::setParameterValueInRange(int index, float physical)
{
    // The range turns the physical value into the normalised one that the program stores; the lock
    // and request tests then see the normalised value. getParameterValueInRange converts the other
    // way with the same prototype range.
    return setParameterValue(index, prototypeProgram.getParameterRange(index).toNormalised(physical));
}

bool ProgrammableComponent::setParameterDefaultValue(int index, float value)
{
    // The same request hook as for a value change decides here, but the lock flag is not consulted
    // and listeners are not called.
    if (!onParameterValueChangeRequested(index, value))
        return false;
    if (!program.isReadOnly())
        program.setParameterDefaultValue(index, value);
    if (!prototypeProgram.isReadOnly())
        prototypeProgram.setParameterDefaultValue(index, value);
    // The prototype's value has to follow its default, since resetToPrototypeProgram copies the
    // prototype. With a value of 0.5 and a new default of 0.8, the value becomes 0.8 and the
    // prototype is marked as modified; if 0.8 is there already, neither step runs.
    ParametricComponent::Parameter& prototypeParameter = prototypeProgram.getParameter(index);
    if (!(prototypeParameter.value == value))
    {
        prototypeParameter.value = value;
        prototypeProgram.markAsModified();
    }
    onParameterDefaultValueChange(index, value);
    return true;
}

void ProgrammableComponent::setParameterFlags(int index, std::uint64_t flags)
{
    // Both programs get the flags: lock tests read the prototype's, while the current program
    // carries its own copy.
    program.setParameterFlags(index, flags);
    prototypeProgram.setParameterFlags(index, flags);
    onParameterFlagsChange(index, flags);
}

Result ProgrammableComponent::setMetadataValue(String const& key, Variant const& value)
{
    if ((getMetadataFlags(key) & ParametricComponent::Flags::Locked) != 0)
        return Result(false, "Metadata locked", 0);
    // The hook's own result is what the caller receives, on refusal and on success alike, so a
    // subclass can explain its decision in the message.
    Result allowed = onMetadataValueChangeRequested(key, value);
    if (!allowed.success)
        return allowed;
    onMetadataValueAboutToChange(key, value);
    program.setMetadataValue(key, value);
    onMetadataValueChange(key, value);
    for (int i = 0; i < listeners.size(); ++i)
        listeners[i]->onListenedMetadataValueChange(this, key, value);
    return allowed;
}

void ProgrammableComponent::setMetadataFlags(String const& key, std::uint64_t flags)
{
    program.setMetadataFlags(key, flags);
    prototypeProgram.setMetadataFlags(key, flags);
    onMetadataFlagsChange(key, flags);
}

//======================================================================================================
String const& ProgrammableComponent::getParameterName(int index) const
{
    return prototypeProgram.getParameterName(index);
}

float ProgrammableComponent::getParameterDefaultValue(int index) const
{
    return prototypeProgram.getParameterDefaultValue(index);
}

float ProgrammableComponent::getParameterValue(int index) const
{
    return program.getParameterValue(index);
}

float ProgrammableComponent::getParameterValueInRange(int index) const
{
    return prototypeProgram.getParameterRange(index).toPhysical(getParameterValue(index));
}

std::uint64_t ProgrammableComponent::getParameterFlags(int index) const
{
    return prototypeProgram.getParameterFlags(index);
}

Range<float> const& ProgrammableComponent::getParameterRange(int index) const
{
    return prototypeProgram.getParameterRange(index);
}

ProgrammableComponent::MetadataMap const& ProgrammableComponent::getMetadata() const
{
    return program.getMetadata();
}

Variant const& ProgrammableComponent::getMetadataValue(String const& key) const
{
    return program.getMetadataValue(key);
}

std::uint64_t ProgrammableComponent::getMetadataFlags(String const& key) const
{
    return prototypeProgram.getMetadata(key).flags;
}

//======================================================================================================
void ProgrammableComponent::setCurrentParametersAsDefaultValue()
{
    // This must come before the prototype is updated, because the loops below take their defaults
    // from the current program.
    if (!program.isReadOnly())
    {
        // The program's own operation: defaults become values, not modified.
        program.setCurrentParametersAsDefaultValue();
    }
    if (!prototypeProgram.isReadOnly())
    {
        int const count = prototypeProgram.getNumParameters();
        int const available = program.getNumParameters();
        // Stops at the shorter program: with 8 prototype parameters and 6 in the current program,
        // the first 6 get new defaults and the last 2 keep theirs.
        for (int i = 0; i < count && i < available; ++i)
            prototypeProgram.setParameterDefaultValue(i, program.getParameterValue(i));
        for (auto const& entry : program.getMetadata())
        {
            // Keys that the prototype does not have are passed over, so this step adds no metadata
            // to it.
            if (prototypeProgram.containsMetadata(entry.key))
                prototypeProgram.setMetadataDefaultValue(entry.key, entry.value.value);
        }
    }
    // Runs after the new defaults are in, so the prototype's values take them over. The qualified
    // name calls the base class version directly, whatever Program defines under that name. The
    // modified mark is cleared last because the reset may set it.
    prototypeProgram.ParametricComponent::resetParametersToDefaultValue(true);
    prototypeProgram.clearModified();
    onCurrentParametersSetAsDefaultValue();
}

void ProgrammableComponent::reloadProgram()
{
    // Replays only the change hooks, so a subclass can rebuild its state from the program. The
    // request and about-to-change hooks are not called, nothing is stored, and this method does
    // not notify listeners.
    for (int i = 0; i < program.getNumParameters(); ++i)
        onParameterValueChange(i, program.getParameterValue(i));
    for (auto const& entry : program.getMetadata())
        onMetadataValueChange(entry.key, entry.value.value);
}

void ProgrammableComponent::resetToPrototypeProgram()
{
    setProgram(prototypeProgram, false);
}

void ProgrammableComponent::setProgram(Program const& source, bool throughSetters)
{
    // The direct path replaces the settings in one copy before any hook runs, so the first change
    // hook already sees the whole new program. It asks no request hook and calls no listener; use
    // the setters path where locks and refusals must count.
    if (!throughSetters)
    {
        program.copySettingsFrom(source);
        reloadProgram();
        return;
    }
    if (source.getNumParameters() > 0)
    {
        // Parameters are matched by name, because the source may order them differently: if its
        // parameter 0 has the name found at index 3 here, its value goes to index 3. The index is
        // built once for the whole loop.
        ParameterNameIndex const names(program);
        for (int i = 0; i < source.getNumParameters(); ++i)
        {
            int const index = names.find(source.getParameterName(i));
            // The result is ignored on purpose of the loop: a locked or refused parameter keeps
            // its value and the rest still go through.
            if (index >= 0)
                setParameterValue(index, source.getParameterValue(i));
        }
    }
    for (auto const& entry : source.getMetadata())
    {
        // Metadata unknown to the current program is skipped, so this path changes values but adds
        // no keys.
        if (program.containsMetadata(entry.key))
            setMetadataValue(entry.key, entry.value.value);
    }
}

void ProgrammableComponent::setParameterRange(int index, Range<float> const& range)
{
    program.setParameterRange(index, range);
    prototypeProgram.setParameterRange(index, range);
    onParameterRangeChange(index, range);
}

void ProgrammableComponent::registerParameter(int index, String const& parameterName, float defaultValue,
                                              Range<float> const& range)
{
    // Both programs must register the same index with the same name, default and range, since
    // values are read from one and ranges from the other.
    program.registerParameter(index, parameterName, defaultValue, range);
    prototypeProgram.registerParameter(index, parameterName, defaultValue, range);
}

void ProgrammableComponent::registerMetadata(String const& key, Variant const& value)
{
    program.registerMetadata(key, value);
    prototypeProgram.registerMetadata(key, value);
}

//======================================================================================================
bool ProgrammableComponent::onParameterValueChangeRequested(int, float) const
{
    // Accepts every change, so without an override only the lock flag can stop setParameterValue.
    return true;
}

Result ProgrammableComponent::onMetadataValueChangeRequested(String const&, Variant const&) const
{
    return Result(true, "OK", 0);
}

// The notification hooks do nothing by default; a subclass overrides those it needs and has no
// base work to call.
void ProgrammableComponent::onParameterValueAboutToChange(int, float) {}
void ProgrammableComponent::onParameterValueChange(int, float) {}
void ProgrammableComponent::onParameterDefaultValueChange(int, float) {}
void ProgrammableComponent::onParameterRangeChange(int, Range<float> const&) {}
void ProgrammableComponent::onParameterFlagsChange(int, std::uint64_t) {}
void ProgrammableComponent::onCurrentParametersSetAsDefaultValue() {}
void ProgrammableComponent::onMetadataValueAboutToChange(String const&, Variant const&) {}
void ProgrammableComponent::onMetadataValueChange(String const&, Variant const&) {}
void ProgrammableComponent::onMetadataFlagsChange(String const&, std::uint64_t) {}

} // namespace Tavrel
