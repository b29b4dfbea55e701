/*
 * Keeps an ordered list of heap-allocated programs for one application, with a prototype, metadata
 * and the index of a default program. Programs enter the list as copies, stamped with the bank's
 * name and version; setName and setVersion stamp them again. Removing and sorting adjust the
 * default index to the new positions. toJSON writes the whole bank, while fromJSON replaces the
 * programs only once its checks have passed, filling one prototype copy per element. The read-only
 * flag blocks setName and setVersion, but not changes to the list.
 */
#include "tavrel_components/programs/ProgramBank.h"

#include "tavrel_components/parameters/ParameterNameIndex.h"
#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"

#include <utility>

namespace Tavrel
{

namespace
{
// Starting size only; the list is grown with ensureCapacity before programs are copied or read in
// bulk.
constexpr int initialProgramCapacity = 16;
constexpr int initialMetadataBuckets = 16;
constexpr float metadataLoadFactor = 0.75f;

/** Member names of the bank's JSON form. */
struct Keys
{
    String const name{"Name"};
    String const application{"Application"};
    String const vendor{"Vendor"};
    String const version{"Version"};
    String const attributes{"Attributes"};
    String const readOnly{"Read Only"};
    String const metadata{"Metadata"};
    String const programs{"Programs"};
    String const defaultProgram{"Default Program"};
    String const defaultPrototypeName{"Default"};

    static Keys const& get()
    {
        // Built once, on the first call, which C++ makes thread-safe; later calls share the same
        // strings.
        static Keys const keys;
        return keys;
    }
};

// Without a descriptor the prototype has no parameters and a null model. With one it gets as many
// placeholder parameters as the descriptor reports and takes the internal name as its model.
Program makePrototype(ApplicationDescriptor const* descriptor)
{
    if (descriptor == nullptr)
        return Program(Keys::get().defaultPrototypeName, 0, String::null, String::null);
    return Program(Keys::get().defaultPrototypeName, descriptor->getNumParameters(), descriptor->getInternalName(),
                   String::null);
}

/** A stored index limited to 0 … count - 1; -1 when there is nothing to point at. */
int limitIndex(int stored, int count)
{
    // With 3 programs a stored 7 becomes 2 and a stored -1 becomes 0; with no programs the result
    // is -1 whatever was stored.
    if (count <= 0)
        return -1;
    if (stored < 0)
        return 0;
    return stored < count ? stored : count - 1;
}
} // namespace

//======================================================================================================
int ProgramBank::ProgramComparator::compare(Program* const& a, Program* const& b) const
{
    // Case is ignored here as in getProgramIndex, so names that differ only in case rank as equal.
    return a->getName().compareToIgnoreCase(b->getName());
}

bool ProgramBank::ProgramComparator::equals(Program* const& a, Program* const& b) const
{
    return a->getName().equalsIgnoreCase(b->getName());
}

//======================================================================================================
ProgramBank::ProgramBank(String const& bankName, ApplicationDescriptor const* descriptor)
    : ProgramBank(bankName, makePrototype(descriptor), descriptor)
{}

ProgramBank::ProgramBank(String const& bankName, Program const& prototype, ApplicationDescriptor const* descriptor)
    : name(bankName),
      version(descriptor != nullptr ? descriptor->getVersion() : 0),
      programs(initialProgramCapacity),
      prototypeProgram(prototype),
      defaultProgramIndex(0),
      metadata(initialMetadataBuckets, metadataLoadFactor),
      applicationDescriptor(descriptor),
      readOnly(false)
{
    // A new bank starts with one copy of the prototype, so default index 0 points at a program.
    // Only the copy is stamped; the prototype keeps the bank reference it came with.
    Program* const first = new Program(prototypeProgram);
    applyBankReference(*first);
    programs.add(first);
}

ProgramBank::ProgramBank(ProgramBank const& other)
    : name(other.name),
      version(other.version),
      programs(initialProgramCapacity),
      prototypeProgram(other.prototypeProgram),
      defaultProgramIndex(other.defaultProgramIndex),
      metadata(other.metadata),
      applicationDescriptor(other.applicationDescriptor),
      readOnly(other.readOnly)
{
    programs.ensureCapacity(other.programs.size());
    for (int i = 0; i < other.programs.size(); ++i)
    {
        // The order matches the source, so the copied default index still points at the
        // corresponding program. Copying a Program clears its modified flag, so the new bank
        // starts with unmodified programs.
        Program* const copy = new Program(*other.programs[i]);
        applyBankReference(*copy);
        programs.add(copy);
    }
}

ProgramBank::ProgramBank(ProgramBank const& other, int index, Program const& replacement)
    : name(other.name),
      version(other.version),
      programs(initialProgramCapacity),
      prototypeProgram(other.prototypeProgram),
      defaultProgramIndex(other.defaultProgramIndex),
      metadata(other.metadata),
      applicationDescriptor(other.applicationDescriptor),
      readOnly(other.readOnly)
{
    programs.ensureCapacity(other.programs.size());
    for (int i = 0; i < other.programs.size(); ++i)
    {
        // The replacement goes straight into its slot, so the program it stands in for is not
        // copied at all. An index outside the list matches no slot and gives a plain copy of the
        // other bank.
        Program* const copy = new Program(i == index ? replacement : *other.programs[i]);
        applyBankReference(*copy);
        programs.add(copy);
    }
}

ProgramBank& ProgramBank::operator=(ProgramBank const& other)
{
    // On self-assignment the clears below would empty the very lists that are to be copied.
    if (&other == this)
        return *this;
    programs.clear();
    metadata.clear();
    name = other.name;
    version = other.version;
    prototypeProgram = other.prototypeProgram;
    defaultProgramIndex = other.defaultProgramIndex;
    metadata = other.metadata;
    applicationDescriptor = other.applicationDescriptor;
    readOnly = other.readOnly;
    programs.ensureCapacity(other.programs.size());
    for (int i = 0; i < other.programs.size(); ++i)
    {
        Program* const copy = new Program(*other.programs[i]);
        // Reads the bank's name and version, which is why both are assigned before this loop.
        applyBankReference(*copy);
        programs.add(copy);
    }
    return *this;
}

void ProgramBank::swapContents(ProgramBank& other)
{
    if (&other == this)
        return;
    std::swap(name, other.name);
    std::swap(version, other.version);
    // The programs travel together with the name and version swapped above, so their bank
    // references stay right without being applied again.
    programs.swapContents(other.programs);
    Program const prototype(prototypeProgram);
    prototypeProgram = other.prototypeProgram;
    other.prototypeProgram = prototype;
    std::swap(defaultProgramIndex, other.defaultProgramIndex);
    MetadataMap const entries(metadata);
    metadata = other.metadata;
    other.metadata = entries;
    std::swap(applicationDescriptor, other.applicationDescriptor);
    std::swap(readOnly, other.readOnly);
}

ProgramBank::~ProgramBank() = default;

bool ProgramBank::operator==(ProgramBank const& other) const
{
    // Banks count as equal when their names match, ignoring case; version, programs and metadata
    // play no part.
    return name.equalsIgnoreCase(other.name);
}

void ProgramBank::applyBankReference(Program& program) const
{
    program.setBankReference(name, version);
}

void ProgramBank::applyBankReferenceToAll()
{
    for (int i = 0; i < programs.size(); ++i)
        applyBankReference(*programs[i]);
}

void ProgramBank::setName(String const& newName)
{
    if (readOnly)
        return;
    name = newName;
    // Every program holds its own bank name, so a rename has to reach them all.
    applyBankReferenceToAll();
}

void ProgramBank::setVersion(int newVersion)
{
    // A read-only bank keeps its version and its programs' references. Callers that must change
    // them, such as the compatibility handler, lift the flag first.
    if (readOnly)
        return;
    version = newVersion;
    applyBankReferenceToAll();
}

//======================================================================================================
int ProgramBank::getProgramIndex(String const& programName) const
{
    // A null name finds nothing. Otherwise the first match in list order wins, which matters
    // because fromJSON does not reject programs with the same name.
    if (programName.isNull())
        return -1;
    for (int i = 0; i < programs.size(); ++i)
    {
        if (programs[i]->getName().equalsIgnoreCase(programName))
            return i;
    }
    return -1;
}

void ProgramBank::addProgram(Program const& program, bool makeDefault)
{
    // A name already in the bank, ignoring case, is replaced in place: adding "LEAD" when "Lead"
    // is at index 2 puts the copy at 2 and the size stays the same. Without makeDefault the
    // default index is untouched, so replacing the default program makes the new copy the default.
    int const existing = getProgramIndex(program.getName());
    // The argument is not used after this copy, so it may be one of the bank's own programs, even
    // the one about to be replaced.
    Program* const copy = new Program(program);
    applyBankReference(*copy);
    if (existing >= 0)
    {
        programs.set(existing, copy);
        if (makeDefault)
            defaultProgramIndex = existing;
        return;
    }
    programs.add(copy);
    if (makeDefault)
        defaultProgramIndex = programs.size() - 1;
}

void ProgramBank::removeProgram(int index)
{
    if (index < 0 || index >= programs.size())
        return;
    programs.remove(index);
    // With default 3, removing program 1 shifts the default program down to 2, and the index
    // follows. Removing program 3 itself hands the default to its predecessor at 2. When program 0
    // is the default and is removed, the index stays 0 and the next program moves up into it.
    if (index == defaultProgramIndex)
    {
        if (defaultProgramIndex != 0)
            --defaultProgramIndex;
    }
    else if (index < defaultProgramIndex)
    {
        --defaultProgramIndex;
    }
}

void ProgramBank::removeDefaultProgram()
{
    // An index of -1 means that there is no default, as after reading an empty bank; nothing is
    // removed then.
    if (defaultProgramIndex < 0 || defaultProgramIndex >= programs.size())
        return;
    programs.remove(defaultProgramIndex);
    if (defaultProgramIndex != 0)
        --defaultProgramIndex;
}

void ProgramBank::sortProgramsByName()
{
    // Sorting rearranges pointers, not the programs themselves, so the address still identifies
    // the default program afterwards. Its name would not do, since two programs may share one.
    Program* const remembered =
        defaultProgramIndex >= 0 && defaultProgramIndex < programs.size() ? programs[defaultProgramIndex] : nullptr;
    if (programs.size() > 1)
        programs.sort(ProgramComparator(), 0, programs.size() - 1, true);
    // Stays -1 when there was no valid default before the sort.
    defaultProgramIndex = -1;
    if (remembered == nullptr)
        return;
    for (int i = 0; i < programs.size(); ++i)
    {
        if (programs[i] == remembered)
        {
            defaultProgramIndex = i;
            return;
        }
    }
}

//======================================================================================================
void ProgramBank::toJSON(Variant& out) const
{
    Keys const& keys = Keys::get();
    if (!out.isObject())
        out = Variant(Variant::Type::Object);
    NamedVariantSet& object = out.objectValue();

    object.set(keys.name, Variant(name));

    Variant application(Variant::Type::Object);
    NamedVariantSet& applicationSet = application.objectValue();
    if (applicationDescriptor != nullptr)
    {
        applicationSet.set(keys.name, Variant(applicationDescriptor->getInternalName()));
        applicationSet.set(keys.vendor, Variant(applicationDescriptor->getVendor()));
        applicationSet.set(keys.version, Variant(applicationDescriptor->getVersionAsString(false)));
    }
    else
    {
        // The members are written as nulls without a descriptor, so the object has the same shape
        // either way.
        applicationSet.set(keys.name, Variant());
        applicationSet.set(keys.vendor, Variant());
        applicationSet.set(keys.version, Variant());
    }
    object.set(keys.application, std::move(application));

    Variant attributes(Variant::Type::Object);
    attributes.objectValue().set(keys.readOnly, Variant(readOnly));
    // This integer is the version that fromJSON reads back; the "Version" text under "Application"
    // is not read there.
    attributes.objectValue().set(keys.version, Variant(version));
    object.set(keys.attributes, std::move(attributes));

    if (!metadata.isEmpty())
    {
        Variant metadataObject(Variant::Type::Object);
        NamedVariantSet& members = metadataObject.objectValue();
        for (auto const& entry : metadata)
            members.set(entry.key, entry.value);
        object.set(keys.metadata, std::move(metadataObject));
    }

    Variant programArray(Variant::Type::Array);
    Array<Variant>& elements = programArray.arrayValue();
    elements.ensureCapacity(programs.size());
    for (int i = 0; i < programs.size(); ++i)
    {
        // The element must exist as an object before the program writes its members straight into
        // it. The array starts empty, so element i belongs to program i.
        elements.add(Variant(Variant::Type::Object));
        programs[i]->toJSON(elements[i]);
    }
    object.set(keys.programs, std::move(programArray));

    object.set(keys.defaultProgram, Variant(defaultProgramIndex));
}

Result ProgramBank::fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler)
{
    Keys const& keys = Keys::get();
    if (!json.isObject())
        return Result(false, "JSON root is not an Object.", 0);
    NamedVariantSet const& object = json.objectValue();

    Variant const& nameValue = object.get(keys.name);
    if (!nameValue.isString())
        return Result(false, "Program Bank Name not valid.", 0);

    Variant const& application = object.get(keys.application);
    if (!application.isObject())
        return Result(false, "Application object not present.", 0);
    Variant const& applicationName = application.objectValue().get(keys.name);
    if (!applicationName.isString())
        return Result(false, "Application name not valid.", 0);
    // A bank without a descriptor accepts no JSON, because there is no internal name to compare
    // with.
    if (applicationDescriptor == nullptr
        || !applicationName.stringValue().equals(applicationDescriptor->getInternalName()))
        return Result(false, "Application name doesn't match.", 0);

    // Held back until the remaining checks have passed; it stays 0 when there is no integer
    // version among the attributes.
    int versionToApply = 0;
    Variant const& attributes = object.get(keys.attributes);
    if (attributes.isObject())
    {
        Variant const& readOnlyValue = attributes.objectValue().get(keys.readOnly);
        if (readOnlyValue.isBoolean())
            readOnly = readOnlyValue.boolValue();
        Variant const& versionValue = attributes.objectValue().get(keys.version);
        if (versionValue.isInteger())
            versionToApply = versionValue.intValue();
    }

    Variant const& metadataValue = object.get(keys.metadata);
    if (!metadataValue.isNull())
    {
        if (!metadataValue.isObject())
            return Result(false, "Metadata object not valid.", 0);
        NamedVariantSet const& members = metadataValue.objectValue();
        // Members are put into the existing map, which is not cleared first, so entries under
        // other keys stay.
        for (int i = 0; i < members.size(); ++i)
            metadata.put(members.getNameAt(i), members.getVariantAt(i));
    }

    Variant const& programsValue = object.get(keys.programs);
    if (!programsValue.isNull() && !programsValue.isArray())
        return Result(false, "Error parsing programs array.", 0);

    // Every program becomes a full copy of the prototype: a bank file may not ask for an
    // unbounded number of them.
    if (programsValue.isArray() && programsValue.arrayValue().size() > maxPrograms)
        return Result(false, "Too many programs in bank.", 0);

    // The fields are written directly because setName and setVersion do nothing once the JSON has
    // made the bank read-only. Both must be set before the loop below, where applyBankReference
    // copies them into each program.
    name = nameValue.stringValue();
    version = versionToApply;
    programs.clear();

    if (programsValue.isNull() || programsValue.arrayValue().size() == 0)
    {
        // A bank without programs is a success, with -1 as its default index.
        defaultProgramIndex = -1;
        return Result(true, "OK", 0);
    }

    // Every element is read into a copy of the prototype, so one name index serves them all.
    ParameterNameIndex const names(prototypeProgram);
    Array<Variant> const& elements = programsValue.arrayValue();
    programs.ensureCapacity(elements.size());
    for (int i = 0; i < elements.size(); ++i)
    {
        Variant const& element = elements[i];
        // An element that is no object or has no name is passed over, as is one whose own reading
        // fails; the bank still loads and the result is "OK".
        if (!element.isObject() || !element.objectValue().contains(keys.name))
            continue;
        // Starting from the prototype supplies the ranges and flags, which the JSON does not
        // store, and the values of parameters it does not name.
        Program* const program = new Program(prototypeProgram);
        if (program->fromJSON(element, handler, names).success)
        {
            applyBankReference(*program);
            programs.add(program);
        }
        else
        {
            // This program never entered the list, so it has to be freed here.
            delete program;
        }
    }

    Variant const& defaultValue = object.get(keys.defaultProgram);
    // Limited by the programs actually read, not by the number of elements: a stored 5 with 3
    // programs read gives 2. A missing or non-integer value counts as 0, and the result is -1 when
    // no element could be read.
    defaultProgramIndex = limitIndex(defaultValue.isInteger() ? defaultValue.intValue() : 0, programs.size());
    return Result(true, "OK", 0);
}

} // namespace Tavrel
