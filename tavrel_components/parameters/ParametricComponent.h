#pragma once

#include "tavrel_components/parameters/Range.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/Array.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/Set.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/text/String.h"

#include <cstdint>

namespace Tavrel
{

/** The parameter and metadata store under every program and processor.

    Parameters form an ordered list; a parameter's index is its position, from 0 without gaps.
    Each holds a normalised value and default (0..1 by convention; nothing clamps them), a
    physical range with its curve, and flags. Metadata entries are named Variant values with a
    default and flags, kept in a hash map whose iteration order is the order of every loop over
    them (and so of the documents written from them).

    A component is built with its final parameter count; subclasses register the real parameters
    into those placeholder slots and register their metadata keys. After that only values,
    defaults, ranges and flags change.

    This class is only the store: it validates nothing, notifies nobody and takes no lock.
    Index-based access is unchecked and constant-time (usable on the audio thread); name-based
    lookups scan the parameters and take the first match in index order. */
class ParametricComponent
{
public:
    /** Flag bits shared by parameters and metadata entries. Other bits are stored and carried
        without meaning. Flags are only ever added to. */
    struct Flags
    {
        /** Left out of the program's JSON form. */
        static constexpr std::uint64_t NotSaved = 0x2;
        /** The programmable component refuses value changes. */
        static constexpr std::uint64_t Locked = 0x4;
    };

    class Parameter;

    /** A metadata entry: the key, the current value, the default and the flags. */
    struct Metadata
    {
        Metadata() = default;
        Metadata(String const& key, Variant const& entryValue, Variant const& entryDefault, std::uint64_t entryFlags)
            : name(key),
              value(entryValue),
              defaultValue(entryDefault),
              flags(entryFlags)
        {}

        String name;
        Variant value;
        Variant defaultValue;
        std::uint64_t flags = 0;
    };

    using MetadataMap = HashMap<String, Metadata, DefaultHashGenerator>;

    /** A parameter: its name, normalised value and default, and its descriptor. */
    class Parameter
    {
    public:
        /** How the parameter is shown and what its range is. */
        struct Descriptor
        {
            /** Type of a continuous parameter (every descriptor made from a range). Types of 2
                or more mark a parameter with a list of labelled choices. */
            static constexpr std::int32_t continuousType = 1;

            /** A continuous descriptor: type 1, 2 decimals, empty unit, no labels, flags 0. */
            Descriptor() : labels(0) {}
            explicit Descriptor(Range<float> const& parameterRange) : range(parameterRange), labels(0) {}

            Descriptor(Descriptor const&) = default;
            Descriptor& operator=(Descriptor const&) = default;

            /** The parameter holding this descriptor; set on registration. */
            Parameter* parameter = nullptr;
            Range<float> range;
            std::int32_t type = continuousType;
            std::int32_t numDecimals = 2;
            String unit = String::empty;
            Array<String> labels;
            std::uint64_t flags = 0;
        };

        /** value = default; the descriptor copy points back at this parameter. */
        Parameter(String const& parameterName, float defaultParameterValue, Descriptor const& parameterDescriptor)
            : name(parameterName),
              value(defaultParameterValue),
              defaultValue(defaultParameterValue),
              descriptor(parameterDescriptor)
        {
            descriptor.parameter = this;
        }

        /** A deep copy whose descriptor points at the copy. */
        Parameter(Parameter const& other)
            : name(other.name),
              value(other.value),
              defaultValue(other.defaultValue),
              descriptor(other.descriptor)
        {
            descriptor.parameter = this;
        }

        Parameter& operator=(Parameter const& other)
        {
            if (&other != this)
            {
                name = other.name;
                value = other.value;
                defaultValue = other.defaultValue;
                descriptor = other.descriptor;
                descriptor.parameter = this;
            }
            return *this;
        }

        ~Parameter() = default;

        String name;
        float value;
        float defaultValue;
        Descriptor descriptor;
    };

    //==================================================================================================
    /** `count` parameters named "Parameter 0", "Parameter 1", ..., each with value and default
        `defaultValue`, range 0..1 and a default descriptor. No metadata. */
    ParametricComponent(int count, float defaultValue);

    /** Deep copies of every parameter (in order) and metadata entry. */
    ParametricComponent(ParametricComponent const& other);
    ParametricComponent& operator=(ParametricComponent const& other);

    virtual ~ParametricComponent();

    //==================================================================================================
    // Registration

    /** Registers with a default descriptor around the range. */
    void registerParameter(int index, String const& name, float defaultValue, Range<float> const& range);

    /** Replaces the parameter at `index` by a new one (value = default, a copy of the
        descriptor). Registration never grows the list: an index at or above the count, or a
        negative one, changes nothing. A component with no parameters accepts only index 0, which
        becomes its first parameter. */
    void registerParameter(int index, String const& name, float defaultValue, Parameter::Descriptor const& descriptor);

    /** Puts {key, value, value, flags 0}, replacing an entry of that key (its flags are lost). */
    void registerMetadata(String const& key, Variant const& value);

    //==================================================================================================
    // Access. Indices must lie in 0..count-1.

    int getNumParameters() const noexcept { return parameters.size(); }
    Parameter& getParameter(int index) noexcept { return *parameters[index]; }
    Parameter const& getParameter(int index) const noexcept { return *parameters[index]; }
    String const& getParameterName(int index) const noexcept { return parameters[index]->name; }
    float getParameterValue(int index) const noexcept { return parameters[index]->value; }
    float getParameterDefaultValue(int index) const noexcept { return parameters[index]->defaultValue; }
    Range<float> const& getParameterRange(int index) const noexcept { return parameters[index]->descriptor.range; }
    Parameter::Descriptor const& getParameterDescriptor(int index) const noexcept
    {
        return parameters[index]->descriptor;
    }
    std::uint64_t getParameterFlags(int index) const noexcept { return parameters[index]->descriptor.flags; }

    /** Index of the first parameter whose name equals `name` exactly; -1 when none does (always
        for a null name). */
    int getParameterIndex(String const& name) const noexcept;

    /** Value of the first parameter of that name; 0 when there is none. */
    float getParameterValue(String const& name) const noexcept;

    /** The default mapped into the physical range through the curve. */
    float getParameterDefaultValueInRange(int index) const noexcept;

    MetadataMap& getMetadata() noexcept { return metadata; }
    MetadataMap const& getMetadata() const noexcept { return metadata; }

    /** The entry of a registered key; an empty entry (null values, flags 0) for any other. */
    Metadata const& getMetadata(String const& key) const noexcept;

    /** The value of a registered key; Variant::null for any other. */
    Variant const& getMetadataValue(String const& key) const noexcept;

    bool containsMetadata(String const& key) const { return metadata.containsKey(key); }

    //==================================================================================================
    // Mutators. Name overloads act on the first parameter of that name and do nothing when there
    // is none; key-based ones do nothing for an unregistered key.

    /** Stores the value as given: no clamping, no range check. */
    virtual void setParameterValue(int index, float value);
    virtual void setParameterValue(String const& name, float value);
    virtual void setParameterDefaultValue(int index, float value);
    virtual void setParameterDefaultValue(String const& name, float value);
    /** Replaces all seven fields of the range. */
    virtual void setParameterRange(int index, Range<float> const& range);
    virtual void setParameterRange(String const& name, Range<float> const& range);
    /** Stores the position of a physical value: 1 at or above max (tested first), 0 at or below
        min, else the reverse curve of the linear fraction. The bound flags play no part. */
    virtual void setParameterValueInRange(int index, float physical);
    /** Calls the index overload through the virtual table. */
    virtual void setParameterValueInRange(String const& name, float physical);
    /** ORs the bits into the parameter's flags. */
    virtual void setParameterFlags(int index, std::uint64_t flags);
    virtual void setParameterFlags(String const& name, std::uint64_t flags);
    virtual void setMetadataValue(String const& key, Variant const& value);
    virtual void setMetadataDefaultValue(String const& key, Variant const& value);
    /** ORs the bits into the entry's flags. */
    virtual void setMetadataFlags(String const& key, std::uint64_t flags);

    /** Values become defaults (parameters in index order, then metadata in map order). With
        `reapply`, the virtual setParameterValue(int, float) then runs for every parameter and
        the virtual setMetadataValue for every entry, so that a subclass sees the reset. */
    virtual void resetParametersToDefaultValue(bool reapply);

    /** Defaults become values, for every parameter and metadata entry. */
    virtual void setCurrentParametersAsDefaultValue();

protected:
    Metadata* findMetadata(String const& key) noexcept { return metadata.getIfPresent(key); }
    Metadata const* findMetadata(String const& key) const noexcept;

    /** Ordered, owned parameters; a parameter's index is its position. */
    OwnedPointersSet<Parameter, ObjectAllocator> parameters;
    /** Metadata by exact key. */
    MetadataMap metadata;

private:
    void copyParametersFrom(ParametricComponent const& other);
    void appendParameter(Parameter* parameter);
    void deleteAllParameters() noexcept;
};

} // namespace Tavrel
