/*
 * Adds a name, author, bank reference and state flags to the parameter store, and converts the
 * whole to and from a JSON tree. Value setters raise the modified flag when something really
 * changes, while copying, resetting and a successful load clear it. Read-only protects the name
 * and the defaults, but not the current values. Reading JSON comes in two forms: one builds a new
 * program whose parameters are those of the document, the other fills an existing program by name
 * and hands unknown entries to a compatibility handler.
 */
#include "tavrel_components/programs/Program.h"

#include "tavrel_components/parameters/ParameterNameIndex.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"

#include <cmath>
#include <limits>
#include <utility>

namespace Tavrel
{

namespace
{
constexpr float placeholderDefault = 0.5f;

/** Member names of the program's JSON form. */
struct Keys
{
    String const model{"Model"};
    String const name{"Name"};
    String const author{"Author"};
    String const attributes{"Attributes"};
    String const readOnly{"Read Only"};
    String const copyable{"Copyable"};
    String const bank{"Bank"};
    String const version{"Version"};
    String const parameters{"Parameters"};
    String const metadata{"Metadata"};
    String const error{"Error"};

    // The function-local static is built on the first call, and its initialisation is thread-safe,
    // so the strings are made once and do not depend on the order in which global objects are
    // constructed.
    static Keys const& get()
    {
        static Keys const keys;
        return keys;
    }
};

/** A JSON number as a float. Magnitudes beyond the float range become infinities, as the
    hardware conversion gives, without the undefined behaviour of an out-of-range cast. */
float toFloat(Variant const& number) noexcept
{
    // Integers are converted directly and may round: 16777217 becomes 16777216. A NaN double fails
    // both range tests below and stays NaN.
    if (number.isInteger())
        return static_cast<float>(number.intValue());
    double const d = number.doubleValue();
    if (d > static_cast<double>(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (d < -static_cast<double>(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

/** Whether a "Parameters" element qualifies: an object whose first member has a name and a
    numeric value. */
bool readParameterElement(Variant const& element, String& elementName, float& elementValue)
{
    if (!element.isObject())
        return false;
    NamedVariantSet const& members = element.objectValue();
    if (members.size() == 0)
        return false;
    // Later members of the element are ignored, so {"Gain": 0.5, "Tone": 1} counts as Gain alone.
    // The output arguments are written only once the element has qualified.
    String const& memberName = members.getNameAt(0);
    Variant const& memberValue = members.getVariantAt(0);
    if (memberName.isNull() || !memberValue.isNumeric())
        return false;
    elementName = memberName;
    elementValue = toFloat(memberValue);
    return true;
}

/** Step 4 of reading: the attributes, when present as an object. */
void readAttributes(Variant const& json, bool& readOnly, bool& copyable, String& bankName, int& bankVersion)
{
    // The caller must have checked that json is an object. Without an attributes object the four
    // outputs keep what they held; with one, a missing or mistyped flag or version is set to its
    // fallback (false, true, 0) rather than kept.
    Keys const& keys = Keys::get();
    Variant const& attributes = json.objectValue().get(keys.attributes);
    if (!attributes.isObject())
        return;
    NamedVariantSet const& set = attributes.objectValue();
    Variant const& readOnlyValue = set.get(keys.readOnly);
    readOnly = readOnlyValue.isBoolean() ? readOnlyValue.boolValue() : false;
    Variant const& copyableValue = set.get(keys.copyable);
    copyable = copyableValue.isBoolean() ? copyableValue.boolValue() : true;
    Variant const& bankValue = set.get(keys.bank);
    // Unlike the other three attributes, the bank name has no fallback: when it is missing or not
    // a string, the current one stays.
    if (bankValue.isString())
        bankName = bankValue.stringValue();
    Variant const& versionValue = set.get(keys.version);
    bankVersion = versionValue.isInteger() ? versionValue.intValue() : 0;
}

// Appends an empty slot and swaps the element into it, so its subtree is not copied. The caller's
// element is left holding the empty Variant.
void appendMoved(Array<Variant>& array, Variant& element)
{
    array.add(Variant());
    array[array.size() - 1].swapWith(element);
}
} // namespace

//======================================================================================================
Program::Program(String const& programName, int parameterCount, String const& programModel, String const& programAuthor)
    : ParametricComponent(parameterCount, placeholderDefault),
      model(programModel),
      name(programName),
      author(programAuthor)
{}

// A copy starts unmodified whatever the source's state, but it inherits the read-only, temporary
// and copyable flags.
Program::Program(Program const& other)
    : ParametricComponent(other),
      model(other.model),
      name(other.name),
      author(other.author),
      modified(false),
      readOnly(other.readOnly),
      temporary(other.temporary),
      copyable(other.copyable),
      bankName(other.bankName),
      bankVersion(other.bankVersion)
{}

Program& Program::operator=(Program const& other)
{
    // Without this check, assigning a program to itself would clear its modified flag.
    if (&other == this)
        return *this;
    ParametricComponent::operator=(other);
    model = other.model;
    name = other.name;
    author = other.author;
    modified = false;
    readOnly = other.readOnly;
    temporary = other.temporary;
    copyable = other.copyable;
    bankName = other.bankName;
    bankVersion = other.bankVersion;
    return *this;
}

Program::~Program() = default;

void Program::setName(String const& newName)
{
    if (!readOnly)
        name = newName;
}

// Works on read-only programs too, and does not count as a modification.
void Program::setBankReference(String const& newBankName, int newBankVersion)
{
    bankName = newBankName;
    bankVersion = newBankVersion;
}

// Copies current values by name; defaults, ranges and flags stay, and names this program lacks are
// skipped. When the other program repeats a name, each occurrence lands on the same first match
// here, so the last one wins: Gain 0.2 followed by Gain 0.7 leaves 0.7.
void Program::copySettingsFrom(Program const& other)
{
    if (other.getNumParameters() > 0)
    {
        // The first parameter of each name, found once through the index; setting it by index is
        // what the name setter does after its own search.
        ParameterNameIndex const names(*this);
        for (int i = 0; i < other.getNumParameters(); ++i)
        {
            int const index = names.find(other.getParameterName(i));
            if (index >= 0)
                setParameterValue(index, other.getParameterValue(i));
        }
    }
    for (auto const& entry : other.getMetadata())
    {
        if (containsMetadata(entry.key))
            setMetadataValue(entry.key, entry.value.value);
    }
}

//======================================================================================================
void Program::setParameterValue(int index, float value)
{
    Parameter& parameter = getParameter(index);
    // Writing an equal value leaves the modified flag alone. NaN equals nothing, itself included,
    // so storing NaN always counts as a change.
    if (!(parameter.value == value))
    {
        parameter.value = value;
        modified = true;
    }
}

void Program::setParameterValue(String const& parameterName, float value)
{
    int const index = getParameterIndex(parameterName);
    // The qualified call bypasses virtual dispatch: a subclass's override of the index overload is
    // not run from here.
    if (index >= 0)
        Program::setParameterValue(index, value);
}

// Refused silently on a read-only program. Changing a default does not raise the modified flag.
void Program::setParameterDefaultValue(int index, float value)
{
    if (!readOnly)
        ParametricComponent::setParameterDefaultValue(index, value);
}

void Program::setParameterDefaultValue(String const& parameterName, float value)
{
    if (!readOnly)
        ParametricComponent::setParameterDefaultValue(parameterName, value);
}

void Program::setMetadataValue(String const& key, Variant const& value)
{
    Metadata* const entry = findMetadata(key);
    if (entry == nullptr)
        return;
    // As with parameters, only a differing value is stored and marks the program modified. An
    // unregistered key has already returned above.
    if (entry->value != value)
    {
        entry->value = value;
        modified = true;
    }
}

void Program::setMetadataDefaultValue(String const& key, Variant const& value)
{
    if (!readOnly)
        ParametricComponent::setMetadataDefaultValue(key, value);
}

void Program::resetParametersToDefaultValue(bool reapply)
{
    ParametricComponent::resetParametersToDefaultValue(reapply);
    // Cleared after the base call, because with reapply that call runs the virtual setters, which
    // may raise the flag again. Read-only is not checked, since defaults are only read here.
    modified = false;
}

void Program::setCurrentParametersAsDefaultValue()
{
    if (readOnly)
        return;
    ParametricComponent::setCurrentParametersAsDefaultValue();
    modified = false;
}

//======================================================================================================
Program Program::buildFromPrototype(String const& programName, Program const& prototype)
{
    Program program(prototype);
    // The copy constructor carried over the prototype's flags; they are reset so that the new
    // program can be renamed and edited even when the prototype is read-only.
    program.readOnly = false;
    program.temporary = false;
    program.copyable = true;
    program.name = programName;
    // The prototype's current values become the new program's defaults, so a later reset returns
    // to them: a Gain with value 0.8 and default 0.5 starts here with 0.8 for both.
    program.ParametricComponent::setCurrentParametersAsDefaultValue();
    program.modified = false;
    return program;
}

Program Program::buildFromPrototypeForBank(String const& programName, Program const& prototype,
                                           String const& programBankName, int programBankVersion)
{
    Program program = buildFromPrototype(programName, prototype);
    program.setBankReference(programBankName, programBankVersion);
    return program;
}

// Failure is reported through the result itself: a program named "Error" without parameters,
// returned when the root is not an object, the name is not a string or the parameters are not an
// array. A missing model or author is accepted and becomes null.
Program Program::buildFromJSON(Variant const& json)
{
    Keys const& keys = Keys::get();
    if (!json.isObject())
        return Program(keys.error, 0, String::null, String::null);
    NamedVariantSet const& object = json.objectValue();
    Variant const& nameValue = object.get(keys.name);
    Variant const& parametersValue = object.get(keys.parameters);
    if (!nameValue.isString() || !parametersValue.isArray())
        return Program(keys.error, 0, String::null, String::null);

    Variant const& modelValue = object.get(keys.model);
    Variant const& authorValue = object.get(keys.author);
    Array<Variant> const& elements = parametersValue.arrayValue();
    Program program(nameValue.stringValue(), elements.size(),
                    modelValue.isString() ? modelValue.stringValue() : String::null,
                    authorValue.isString() ? authorValue.stringValue() : String::null);

    readAttributes(json, program.readOnly, program.copyable, program.bankName, program.bankVersion);

    String elementName;
    float elementValue = 0.0f;
    // The program was built with one slot per element, and an element's position is its parameter
    // index. An element that does not qualify leaves its placeholder in place: in [{"Gain": 0.8},
    // 5, {"Tone": 0.2}] index 1 stays "Parameter 1" at 0.5, and Tone is still index 2.
    for (int j = 0; j < elements.size(); ++j)
    {
        if (readParameterElement(elements[j], elementName, elementValue))
            program.registerParameter(j, elementName, elementValue, Range<float>());
    }

    Variant const& metadataValue = object.get(keys.metadata);
    if (metadataValue.isObject())
    {
        NamedVariantSet const& members = metadataValue.objectValue();
        for (int i = 0; i < members.size(); ++i)
            program.registerMetadata(members.getNameAt(i), members.getVariantAt(i));
    }
    // Returning through the copy constructor ensures that the result is unmodified.
    return Program(program);
}

//======================================================================================================
void Program::toJSON(Variant& out) const
{
    Keys const& keys = Keys::get();
    // An object passed in is reused, so members it already has under other names survive next to
    // the program's own.
    if (!out.isObject())
        out = Variant(Variant::Type::Object);
    NamedVariantSet& object = out.objectValue();

    object.set(keys.model, Variant(model));
    object.set(keys.name, Variant(name));
    object.set(keys.author, Variant(author));

    Variant attributes(Variant::Type::Object);
    NamedVariantSet& attributeSet = attributes.objectValue();
    attributeSet.set(keys.readOnly, Variant(readOnly));
    attributeSet.set(keys.copyable, Variant(copyable));
    attributeSet.set(keys.bank, Variant(bankName));
    attributeSet.set(keys.version, Variant(bankVersion));
    // attributeSet refers into the variant moved from here and must not be used after this line.
    object.set(keys.attributes, std::move(attributes));

    Variant parameterArray(Variant::Type::Array);
    Array<Variant>& elements = parameterArray.arrayValue();
    elements.ensureCapacity(getNumParameters());
    for (int i = 0; i < getNumParameters(); ++i)
    {
        Parameter const& parameter = getParameter(i);
        // Skipped parameters leave no gap, so an array position in the document can be lower than
        // the parameter's index. Reading into an existing program therefore matches by name.
        if ((parameter.descriptor.flags & Flags::NotSaved) != 0)
            continue;
        Variant element(Variant::Type::Object);
        // Widening a float to double is exact, so converting the same double back yields the same
        // float. The default is not written; a load sets it equal to the value.
        element.objectValue().set(parameter.name, Variant(static_cast<double>(parameter.value)));
        appendMoved(elements, element);
    }
    object.set(keys.parameters, std::move(parameterArray));

    // A program without metadata writes no such member, but one whose entries are all marked
    // NotSaved still writes an empty object.
    if (!getMetadata().isEmpty())
    {
        Variant metadataObject(Variant::Type::Object);
        NamedVariantSet& members = metadataObject.objectValue();
        for (auto const& entry : getMetadata())
        {
            if ((entry.value.flags & Flags::NotSaved) == 0)
                members.set(entry.key, entry.value.value);
        }
        object.set(keys.metadata, std::move(metadataObject));
    }
}

// Builds a name index for this single load. The overload below takes the index from the caller, so
// that one index can serve several loads.
Result Program::fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler)
{
    ParameterNameIndex const names(*this);
    return fromJSON(json, handler, names);
}

// A failed load is not rolled back. A bad root or name changes nothing, but a bad parameters array
// is found after the model, author and attributes have been taken over, and bad metadata after the
// parameters have been written too. In those cases the modified flag keeps its earlier state.
Result Program::fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler,
                         ParameterNameIndex const& names)
{
    Keys const& keys = Keys::get();
    if (!json.isObject())
        return Result(false, "JSON root is not an Object.", 0);
    NamedVariantSet const& object = json.objectValue();

    Variant const& nameValue = object.get(keys.name);
    if (!nameValue.isString())
        return Result(false, "Program Name not valid.", 0);
    // Held back until the parameters array has been checked, so a document refused for that reason
    // does not rename the program.
    String const heldName = nameValue.stringValue();

    Variant const& modelValue = object.get(keys.model);
    if (modelValue.isString())
        model = modelValue.stringValue();
    Variant const& authorValue = object.get(keys.author);
    if (authorValue.isString())
        author = authorValue.stringValue();

    readAttributes(json, readOnly, copyable, bankName, bankVersion);

    Variant const& parametersValue = object.get(keys.parameters);
    if (!parametersValue.isArray())
        return Result(false, "Parameters array not valid.", 0);

    name = heldName;

    Array<Variant> const& elements = parametersValue.arrayValue();
    String elementName;
    float elementValue = 0.0f;
    for (int j = 0; j < elements.size(); ++j)
    {
        if (!readParameterElement(elements[j], elementName, elementValue))
            continue;
        int index = names.find(elementName);
        // The bound is tested first because getParameterName does not check its index. A hit is
        // then confirmed by name, and a mismatch falls back to a scan of the current parameters.
        if (index >= getNumParameters() || (index >= 0 && !getParameterName(index).equals(elementName)))
            index = getParameterIndex(elementName); // the index no longer matches (a handler registered)
        if (index >= 0)
        {
            // Written directly rather than through the setters, so neither read-only, which the
            // document may just have switched on, nor a subclass's override stands in the way.
            Parameter& parameter = getParameter(index);
            parameter.value = elementValue;
            parameter.defaultValue = elementValue;
        }
        else if (handler != nullptr)
        {
            // Describes the unknown parameter as a continuous one with range 0..1 and the
            // document's value as its default. It is a local object that ends with this block, so
            // the handler must copy whatever it wants to keep.
            Parameter const missing(elementName, elementValue, Parameter::Descriptor(Range<float>()));
            handler->onParameterMissing(*this, missing);
        }
    }

    Variant const& metadataValue = object.get(keys.metadata);
    // A missing or null metadata member is accepted and leaves the entries as they are; another
    // type that is not an object fails the load.
    if (!metadataValue.isNull())
    {
        if (!metadataValue.isObject())
            return Result(false, "Metadata object not valid.", 0);
        NamedVariantSet const& members = metadataValue.objectValue();
        for (int i = 0; i < members.size(); ++i)
        {
            String const& key = members.getNameAt(i);
            Variant const& value = members.getVariantAt(i);
            if (Metadata* const entry = findMetadata(key))
            {
                // Value and default are set together, as for parameters, so a later reset returns
                // to the loaded state. Registered keys the document does not mention keep their
                // values.
                entry->value = value;
                entry->defaultValue = value;
            }
            else if (handler != nullptr)
            {
                handler->onMetadataMissing(*this, Metadata(key, value, value, 0));
            }
        }
    }

    // Comes last because a handler receives this program and may have raised the flag through its
    // setters.
    modified = false;
    return Result(true, "OK", 0);
}

} // namespace Tavrel
