/*
 * Holds a component's parameters as an ordered list of heap objects and its metadata as a hash map
 * from key to entry. Calls by name resolve the name to an index first and do nothing, or return a
 * fallback, when it is unknown; calls by index make no range check of their own, so the caller
 * must pass an existing index. Slots are created by construction or copying, and registration then
 * replaces them in place, so an index keeps its position. Values and defaults are normalised, and
 * each parameter's range converts them to physical units.
 */
#include "tavrel_components/parameters/ParametricComponent.h"

namespace Tavrel
{

namespace
{
constexpr int initialParameterCapacity = 16;
constexpr int initialMetadataBuckets = 16;
constexpr float metadataLoadFactor = 0.75f;

String placeholderName(int index)
{
    return String("Parameter ") + index;
}
} // namespace

// Takes a new object and gives it the index size(). The same pointer must not be passed twice, as
// nothing here would notice the duplicate.
void ParametricComponent::appendParameter(Parameter* parameter)
{
    // A freshly made parameter is in no set yet: the base insertion skips the set's linear
    // membership test, which would make building a component quadratic in its size.
    parameters.Array<Parameter*>::insert(parameters.size(), parameter);
}

void ParametricComponent::deleteAllParameters() noexcept
{
    // One pass from the end instead of repeated removal from the front.
    parameters.removeFrom(0);
}

// Fills every slot with a placeholder, because registerParameter replaces existing slots and does
// not extend a non-empty list.
ParametricComponent::ParametricComponent(int count, float defaultValue)
    : parameters(count > initialParameterCapacity ? count : initialParameterCapacity),
      metadata(initialMetadataBuckets, metadataLoadFactor)
{
    Parameter::Descriptor const descriptor;
    parameters.ensureCapacity(count);
    for (int i = 0; i < count; ++i)
        appendParameter(new Parameter(placeholderName(i), defaultValue, descriptor));
}

ParametricComponent::ParametricComponent(ParametricComponent const& other)
    : parameters(other.parameters.size() > initialParameterCapacity ? other.parameters.size()
                                                                    : initialParameterCapacity),
      metadata(other.metadata)
{
    copyParametersFrom(other);
}

ParametricComponent& ParametricComponent::operator=(ParametricComponent const& other)
{
    // Without this test, self-assignment would delete the parameters it is about to copy.
    if (&other == this)
        return *this;
    // Must come before the copy, which appends: otherwise the copies would land behind the old
    // parameters and every index would be shifted.
    deleteAllParameters();
    copyParametersFrom(other);
    metadata = other.metadata;
    return *this;
}

ParametricComponent::~ParametricComponent()
{
    deleteAllParameters();
}

// Makes a separate object for each parameter in source order, so index i means the same parameter
// in both components while later changes to one stay out of the other.
void ParametricComponent::copyParametersFrom(ParametricComponent const& other)
{
    parameters.ensureCapacity(other.parameters.size());
    for (int i = 0; i < other.parameters.size(); ++i)
        appendParameter(new Parameter(*other.parameters[i]));
}

//======================================================================================================
void ParametricComponent::registerParameter(int index, String const& name, float defaultValue,
                                            Range<float> const& range)
{
    registerParameter(index, name, defaultValue, Parameter::Descriptor(range));
}

void ParametricComponent::registerParameter(int index, String const& name, float defaultValue,
                                            Parameter::Descriptor const& descriptor)
{
    // With 4 parameters, index 3 is replaced and index 4 is ignored. With none, index 0 is
    // appended, after which index 1 is still ignored because the count is 1.
    int const count = parameters.size();
    if (index < 0)
        return;
    if (count == 0)
    {
        // Only a first parameter keeps the indices gap-free.
        if (index == 0)
            appendParameter(new Parameter(name, defaultValue, descriptor));
        return;
    }
    if (index >= count)
        return;
    // The whole object is exchanged, so values, range or flags set on this slot earlier are lost;
    // register before adjusting them.
    parameters.set(index, new Parameter(name, defaultValue, descriptor));
}

void ParametricComponent::registerMetadata(String const& key, Variant const& value)
{
    // The value is passed as both current and default value, so a reset straight after
    // registration changes nothing.
    metadata.put(key, Metadata(key, value, value, 0));
}

//======================================================================================================
int ParametricComponent::getParameterIndex(String const& name) const noexcept
{
    if (name.isNull())
        return -1;
    // A linear scan in which the lowest index wins among equal names; ParameterNameIndex follows
    // the same rule.
    for (int i = 0; i < parameters.size(); ++i)
    {
        if (parameters[i]->name.equals(name))
            return i;
    }
    return -1;
}

float ParametricComponent::getParameterValue(String const& name) const noexcept
{
    int const index = getParameterIndex(name);
    // An unknown name gives 0, which cannot be told from a stored 0; getParameterIndex tells them
    // apart.
    return index >= 0 ? parameters[index]->value : 0.0f;
}

float ParametricComponent::getParameterDefaultValueInRange(int index) const noexcept
{
    return getParameterRange(index).toPhysical(parameters[index]->defaultValue);
}

ParametricComponent::Metadata const* ParametricComponent::findMetadata(String const& key) const noexcept
{
    // The plain map's read hook does nothing, so this lookup does not change the map.
    return const_cast<MetadataMap&>(metadata).getIfPresent(key);
}

ParametricComponent::Metadata const& ParametricComponent::getMetadata(String const& key) const noexcept
{
    // Static so that the returned reference outlives the call; all components share this one
    // entry.
    static Metadata const missing;
    Metadata const* const entry = findMetadata(key);
    return entry != nullptr ? *entry : missing;
}

Variant const& ParametricComponent::getMetadataValue(String const& key) const noexcept
{
    Metadata const* const entry = findMetadata(key);
    return entry != nullptr ? entry->value : Variant::null;
}

//======================================================================================================
void ParametricComponent::setParameterValue(int index, float value)
{
    parameters[index]->value = value;
}

void ParametricComponent::setParameterValue(String const& name, float value)
{
    int const index = getParameterIndex(name);
    if (index >= 0)
        parameters[index]->value = value;
}

void ParametricComponent::setParameterDefaultValue(int index, float value)
{
    parameters[index]->defaultValue = value;
}

void ParametricComponent::setParameterDefaultValue(String const& name, float value)
{
    int const index = getParameterIndex(name);
    if (index >= 0)
        parameters[index]->defaultValue = value;
}

void ParametricComponent::setParameterRange(int index, Range<float> const& range)
{
    // The stored value and default stay normalised and are not converted: on a linear range, 0.5
    // reads as 5 over 0..10 and as 50 once the range is 0..100.
    parameters[index]->descriptor.range = range;
}

void ParametricComponent::setParameterRange(String const& name, Range<float> const& range)
{
    int const index = getParameterIndex(name);
    if (index >= 0)
        parameters[index]->descriptor.range = range;
}

void ParametricComponent::setParameterValueInRange(int index, float physical)
{
    // Writes the field directly instead of going through setParameterValue.
    parameters[index]->value = parameters[index]->descriptor.range.toNormalised(physical);
}

void ParametricComponent::setParameterValueInRange(String const& name, float physical)
{
    int const index = getParameterIndex(name);
    if (index >= 0)
        setParameterValueInRange(index, physical);
}

void ParametricComponent::setParameterFlags(int index, std::uint64_t flags)
{
    // Flags are only added: 1 followed by 4 leaves 5, and passing 0 clears nothing.
    parameters[index]->descriptor.flags |= flags;
}

void ParametricComponent::setParameterFlags(String const& name, std::uint64_t flags)
{
    int const index = getParameterIndex(name);
    if (index >= 0)
        parameters[index]->descriptor.flags |= flags;
}

void ParametricComponent::setMetadataValue(String const& key, Variant const& value)
{
    // An unregistered key is ignored, not created, so registerMetadata has to come first.
    if (Metadata* const entry = findMetadata(key))
        entry->value = value;
}

void ParametricComponent::setMetadataDefaultValue(String const& key, Variant const& value)
{
    if (Metadata* const entry = findMetadata(key))
        entry->defaultValue = value;
}

void ParametricComponent::setMetadataFlags(String const& key, std::uint64_t flags)
{
    if (Metadata* const entry = findMetadata(key))
        entry->flags |= flags;
}

void ParametricComponent::resetParametersToDefaultValue(bool reapply)
{
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->value = parameters[i]->defaultValue;
    // Each bucket is the head of a chain linked through next, and an empty bucket is null.
    for (auto& entry : metadata.buckets)
    {
        for (MetadataMap::Entry* e = entry; e != nullptr; e = e->next)
            e->value.value = e->value.defaultValue;
    }
    if (!reapply)
        return;
    // Runs after everything is reset, so a setter that looks at other parameters or metadata finds
    // defaults there, not a mixture.
    for (int i = 0; i < parameters.size(); ++i)
        setParameterValue(i, parameters[i]->value);
    for (auto& entry : metadata.buckets)
    {
        // The setter looks the key up again while this loop walks the chains, so it must not add
        // or remove entries.
        for (MetadataMap::Entry* e = entry; e != nullptr; e = e->next)
            setMetadataValue(e->key, e->value.value);
    }
}

// The counterpart of the reset: current values stay and become what a later
// resetParametersToDefaultValue returns to. Ranges and flags are untouched.
void ParametricComponent::setCurrentParametersAsDefaultValue()
{
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->defaultValue = parameters[i]->value;
    for (auto& entry : metadata.buckets)
    {
        for (MetadataMap::Entry* e = entry; e != nullptr; e = e->next)
            e->value.defaultValue = e->value.value;
    }
}

} // namespace Tavrel
