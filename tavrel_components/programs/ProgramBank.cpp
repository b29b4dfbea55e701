#include "tavrel_components/programs/ProgramBank.h"

#include "tavrel_components/parameters/ParameterNameIndex.h"
#include "tavrel_components/programs/ApplicationDescriptor.h"
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/text/Encoding.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Tavrel
{

namespace
{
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
        static Keys const keys;
        return keys;
    }
};

Program makePrototype(ApplicationDescriptor const* descriptor)
{
    if (descriptor == nullptr)
        return Program(Keys::get().defaultPrototypeName, 0, String::null, String::null);
    return Program(Keys::get().defaultPrototypeName, descriptor->getNumParameters(), descriptor->getInternalName(),
                   String::null);
}

/** A byte range of a text. */
struct Span
{
    std::size_t begin = 0;
    std::size_t end = 0;
    bool present() const noexcept { return end > begin; }
};

/** What the outline of one "Programs" element needs: where it lies, and where its members
    that are read at once lie (the last of each name, as the parser keeps it). */
struct ElementOutline
{
    Span whole;
    bool isObject = false;
    Span name, model, author, attributes, parameters, metadata;
};

/** Follows the layout of a bank file without building its values: the members of the root
    object (each with the range of its value) and, for the "Programs" array, the range of each
    element and of the element's own members. It accepts only a plain form whose layout it is
    sure the parser reads the same way (names without doubled quotes, a colon right after each
    name, no NUL byte, moderate nesting); for anything else it gives up and the caller parses the
    text whole. Scalars and the escapes of strings are not checked here: the parser checks them
    when the element is read. */
class OutlineReader
{
public:
    struct Member
    {
        Span name;
        Span value;
    };

    OutlineReader(char const* bytes, std::size_t size) noexcept : base(bytes), p(bytes), end(bytes + size) {}

    /** False when the text is not in the plain form. */
    bool read()
    {
        whitespace();
        if (p >= end || *p != '{')
            return false;
        ++p;
        bool programsSeen = false;
        for (;;)
        {
            whitespace();
            if (p >= end)
                return false;
            if (*p == '}')
                return true; // the text after the root is not read, as the parser does
            Member member;
            if (!memberName(member.name))
                return false;
            whitespace();
            member.value.begin = offset();
            bool const isPrograms = equals(member.name, "Programs");
            if (isPrograms)
            {
                if (programsSeen || p >= end || *p != '[')
                    return false;
                programsSeen = true;
                ++p;
                if (!programElements())
                    return false;
            }
            else if (!value(1))
                return false;
            member.value.end = offset();
            if (!isPrograms)
                members.push_back(member);
            whitespace();
            if (p >= end)
                return false;
            if (*p == ',')
                ++p;
            else if (*p != '}')
                return false;
        }
    }

    /** The root's members other than "Programs", in order. */
    std::vector<Member> members;
    std::vector<ElementOutline> elements;

private:
    static constexpr int maximumDepth = 128;

    std::size_t offset() const noexcept { return static_cast<std::size_t>(p - base); }

    bool equals(Span const& span, char const* text) const noexcept
    {
        std::size_t const length = std::strlen(text);
        return span.end - span.begin == length && std::memcmp(base + span.begin, text, length) == 0;
    }

    void whitespace() noexcept
    {
        while (p < end && (*p == ' ' || (*p >= 9 && *p <= 13)))
            ++p;
    }

    /** At the opening quote of a member name; leaves the position after its colon. */
    bool memberName(Span& name)
    {
        if (p >= end || *p != '"')
            return false;
        ++p;
        name.begin = offset();
        auto const* const quote = static_cast<char const*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr || quote == p || (quote + 1 < end && quote[1] == '"'))
            return false;
        p = quote;
        name.end = offset();
        ++p;
        whitespace();
        if (p >= end || *p != ':')
            return false;
        ++p;
        return true;
    }

    /** After the opening quote of a string value; leaves the position after its closing quote. */
    bool stringValue() noexcept
    {
        while (p < end)
        {
            char const c = *p;
            if (c == '"')
            {
                ++p;
                return true;
            }
            if (c == '\\' && end - p < 2)
                return false;
            p += c == '\\' ? 2 : 1;
        }
        return false;
    }

    static bool endsScalar(char c) noexcept
    {
        return c == ',' || c == '}' || c == ']' || c == ' ' || (c >= 9 && c <= 13) || c == '"' || c == '{' || c == '['
               || c == ':';
    }

    /** At the first character of a value. */
    bool value(int depth)
    {
        if (p >= end)
            return false;
        char const c = *p;
        if (c == '"')
        {
            ++p;
            return stringValue();
        }
        if (c == '{' || c == '[')
        {
            if (depth >= maximumDepth)
                return false;
            ++p;
            return c == '{' ? objectMembers(depth + 1, nullptr) : arrayElements(depth + 1);
        }
        char const* const start = p;
        while (p < end && !endsScalar(*p))
            ++p;
        return p > start;
    }

    /** After the opening brace; with `outline`, the ranges of the program's own members. */
    bool objectMembers(int depth, ElementOutline* outline)
    {
        for (;;)
        {
            whitespace();
            if (p >= end)
                return false;
            if (*p == '}')
            {
                ++p;
                return true;
            }
            Span name;
            if (!memberName(name))
                return false;
            whitespace();
            Span valueSpan;
            valueSpan.begin = offset();
            if (!value(depth))
                return false;
            valueSpan.end = offset();
            if (outline != nullptr)
            {
                if (equals(name, "Name"))
                    outline->name = valueSpan;
                else if (equals(name, "Model"))
                    outline->model = valueSpan;
                else if (equals(name, "Author"))
                    outline->author = valueSpan;
                else if (equals(name, "Attributes"))
                    outline->attributes = valueSpan;
                else if (equals(name, "Parameters"))
                    outline->parameters = valueSpan;
                else if (equals(name, "Metadata"))
                    outline->metadata = valueSpan;
            }
            whitespace();
            if (p >= end)
                return false;
            if (*p == ',')
                ++p;
            else if (*p != '}')
                return false;
        }
    }

    bool arrayElements(int depth)
    {
        for (;;)
        {
            whitespace();
            if (p >= end)
                return false;
            if (*p == ']')
            {
                ++p;
                return true;
            }
            if (!value(depth))
                return false;
            whitespace();
            if (p >= end)
                return false;
            if (*p == ',')
                ++p;
            else if (*p != ']')
                return false;
        }
    }

    /** After the opening bracket of "Programs". */
    bool programElements()
    {
        for (;;)
        {
            whitespace();
            if (p >= end)
                return false;
            if (*p == ']')
            {
                ++p;
                return true;
            }
            ElementOutline element;
            element.whole.begin = offset();
            if (*p == '{')
            {
                element.isObject = true;
                ++p;
                if (!objectMembers(3, &element))
                    return false;
            }
            else if (!value(2))
                return false;
            element.whole.end = offset();
            elements.push_back(element);
            whitespace();
            if (p >= end)
                return false;
            if (*p == ',')
                ++p;
            else if (*p != ']')
                return false;
        }
    }

    char const* const base;
    char const* p;
    char const* const end;
};

void appendMember(std::string& text, char const* base, char const* name, Span const& value)
{
    if (!value.present())
        return;
    if (text.size() > 1)
        text += ',';
    text += '"';
    text += name;
    text += "\":";
    text.append(base + value.begin, value.end - value.begin);
}

/** A stored index limited to 0 … count - 1; -1 when there is nothing to point at. */
int limitIndex(int stored, int count)
{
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
    return a->getName().compareToIgnoreCase(b->getName());
}

bool ProgramBank::ProgramComparator::equals(Program* const& a, Program* const& b) const
{
    return a->getName().equalsIgnoreCase(b->getName());
}

//======================================================================================================
/** The programs still in outline, each with its element of the bank's text. */
struct ProgramBank::Outlines
{
    struct Entry
    {
        std::shared_ptr<std::string const> text;
        Span element;
        ProgramBackwardCompatibilityHandler const* handler = nullptr;
        /** Read and found damaged: kept, so that the failure is reported again. */
        bool damaged = false;
        String failure;
    };

    /** Serialises the reading of outlines (and the copying of them). */
    mutable std::mutex lock;
    std::unordered_map<Program const*, Entry> entries;
    /** Entries not yet read; read without the lock, so that a read bank costs one load. */
    std::atomic<int> unread{0};
};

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
    std::unique_lock<std::mutex> guard;
    if (other.outlines != nullptr)
        guard = std::unique_lock<std::mutex>(other.outlines->lock);
    programs.ensureCapacity(other.programs.size());
    for (int i = 0; i < other.programs.size(); ++i)
    {
        Program* const copy = new Program(*other.programs[i]);
        applyBankReference(*copy);
        programs.add(copy);
        copyOutline(other, other.programs[i], copy);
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
    std::unique_lock<std::mutex> guard;
    if (other.outlines != nullptr)
        guard = std::unique_lock<std::mutex>(other.outlines->lock);
    programs.ensureCapacity(other.programs.size());
    for (int i = 0; i < other.programs.size(); ++i)
    {
        Program* const copy = new Program(i == index ? replacement : *other.programs[i]);
        applyBankReference(*copy);
        programs.add(copy);
        if (i != index)
            copyOutline(other, other.programs[i], copy);
    }
}

ProgramBank& ProgramBank::operator=(ProgramBank const& other)
{
    if (&other == this)
        return *this;
    outlines.reset();
    programs.clear();
    metadata.clear();
    name = other.name;
    version = other.version;
    prototypeProgram = other.prototypeProgram;
    defaultProgramIndex = other.defaultProgramIndex;
    metadata = other.metadata;
    applicationDescriptor = other.applicationDescriptor;
    readOnly = other.readOnly;
    std::unique_lock<std::mutex> guard;
    if (other.outlines != nullptr)
        guard = std::unique_lock<std::mutex>(other.outlines->lock);
    programs.ensureCapacity(other.programs.size());
    for (int i = 0; i < other.programs.size(); ++i)
    {
        Program* const copy = new Program(*other.programs[i]);
        applyBankReference(*copy);
        programs.add(copy);
        copyOutline(other, other.programs[i], copy);
    }
    return *this;
}

void ProgramBank::swapContents(ProgramBank& other)
{
    if (&other == this)
        return;
    std::swap(name, other.name);
    std::swap(version, other.version);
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
    std::swap(outlines, other.outlines);
}

ProgramBank::~ProgramBank() = default;

void ProgramBank::copyOutline(ProgramBank const& other, Program const* from, Program const* to)
{
    if (other.outlines == nullptr)
        return;
    auto const found = other.outlines->entries.find(from);
    if (found == other.outlines->entries.end())
        return;
    if (outlines == nullptr)
        outlines = std::make_unique<Outlines>();
    outlines->entries[to] = found->second;
    if (!found->second.damaged)
        outlines->unread.fetch_add(1, std::memory_order_release);
}

void ProgramBank::forgetOutline(Program const* program)
{
    if (outlines == nullptr)
        return;
    std::lock_guard<std::mutex> const guard(outlines->lock);
    auto const found = outlines->entries.find(program);
    if (found == outlines->entries.end())
        return;
    if (!found->second.damaged)
        outlines->unread.fetch_sub(1, std::memory_order_release);
    outlines->entries.erase(found);
}

Program* ProgramBank::readIfOutlined(Program* program) const noexcept
{
    // A program that was read is handed out without the lock (the audio thread asks for the
    // current one): only an outline takes it.
    if (outlines == nullptr || !program->outlined.load(std::memory_order_acquire)
        || outlines->unread.load(std::memory_order_acquire) == 0)
        return program;
    std::lock_guard<std::mutex> const guard(outlines->lock);
    auto const found = outlines->entries.find(program);
    if (found == outlines->entries.end() || found->second.damaged)
        return program;
    Outlines::Entry& entry = found->second;

    // The element is read into a copy of the prototype, as reading the whole bank does; the
    // outline keeps its bank reference and flags, which the bank may have changed since.
    String const bankName = program->getBankName();
    int const bankVersion = program->getBankVersion();
    bool const temporary = program->isTemporary();
    Variant json;
    Result outcome =
        JSONParser::parse(entry.text->data() + entry.element.begin, entry.element.end - entry.element.begin, json);
    Program read(prototypeProgram);
    if (outcome.success)
    {
        ParameterNameIndex const names(prototypeProgram);
        outcome = read.fromJSON(json, entry.handler, names);
    }
    if (outcome.success)
    {
        outlines->entries.erase(found);
    }
    else
    {
        // A damaged element: the program stays usable (the prototype's values under its name)
        // and remembers why, so that nothing writes it back as if it had been read.
        Program standIn = Program::buildFromPrototype(program->getName(), prototypeProgram);
        standIn.setReadOnly(program->isReadOnly());
        standIn.setCopyable(program->isCopyable());
        read = standIn;
        entry.damaged = true;
        entry.failure = String("The preset '") + program->getName() + "' cannot be read: " + outcome.message;
        entry.text.reset();
    }
    // Everything is set on the copy first: the assignment's last store, of the cleared flag,
    // publishes the program whole to the threads that ask without the lock.
    read.setBankReference(bankName, bankVersion);
    read.setTemporary(temporary);
    read.outlined.store(false, std::memory_order_relaxed);
    *program = read;
    outlines->unread.fetch_sub(1, std::memory_order_release);
    return program;
}

bool ProgramBank::isProgramRead(int index) const
{
    if (outlines == nullptr)
        return true;
    std::lock_guard<std::mutex> const guard(outlines->lock);
    auto const found = outlines->entries.find(programs[index]);
    return found == outlines->entries.end() || found->second.damaged;
}

Result ProgramBank::loadProgram(int index) const
{
    Program const* const program = readIfOutlined(programs[index]);
    if (outlines != nullptr)
    {
        std::lock_guard<std::mutex> const guard(outlines->lock);
        auto const found = outlines->entries.find(program);
        if (found != outlines->entries.end() && found->second.damaged)
            return Result(false, found->second.failure, 0);
    }
    return Result(true, "OK", 0);
}

int ProgramBank::getNumOutlinedPrograms() const
{
    return outlines == nullptr ? 0 : outlines->unread.load(std::memory_order_acquire);
}

bool ProgramBank::operator==(ProgramBank const& other) const
{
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
    applyBankReferenceToAll();
}

void ProgramBank::setVersion(int newVersion)
{
    if (readOnly)
        return;
    version = newVersion;
    applyBankReferenceToAll();
}

//======================================================================================================
int ProgramBank::getProgramIndex(String const& programName) const
{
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
    int const existing = getProgramIndex(program.getName());
    Program* const copy = new Program(program);
    applyBankReference(*copy);
    if (existing >= 0)
    {
        forgetOutline(programs[existing]);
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
    forgetOutline(programs[index]);
    programs.remove(index);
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
    if (defaultProgramIndex < 0 || defaultProgramIndex >= programs.size())
        return;
    forgetOutline(programs[defaultProgramIndex]);
    programs.remove(defaultProgramIndex);
    if (defaultProgramIndex != 0)
        --defaultProgramIndex;
}

void ProgramBank::sortProgramsByName()
{
    Program* const remembered =
        defaultProgramIndex >= 0 && defaultProgramIndex < programs.size() ? programs[defaultProgramIndex] : nullptr;
    if (programs.size() > 1)
        programs.sort(ProgramComparator(), 0, programs.size() - 1, true);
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
        applicationSet.set(keys.name, Variant());
        applicationSet.set(keys.vendor, Variant());
        applicationSet.set(keys.version, Variant());
    }
    object.set(keys.application, std::move(application));

    Variant attributes(Variant::Type::Object);
    attributes.objectValue().set(keys.readOnly, Variant(readOnly));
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
        elements.add(Variant(Variant::Type::Object));
        getProgram(i).toJSON(elements[i]);
    }
    object.set(keys.programs, std::move(programArray));

    object.set(keys.defaultProgram, Variant(defaultProgramIndex));
}

Result ProgramBank::toJSONChecked(Variant& out) const
{
    for (int i = 0; i < programs.size(); ++i)
    {
        Result const read = loadProgram(i);
        if (read.failed())
            return read;
    }
    toJSON(out);
    return Result(true, "OK", 0);
}

Result ProgramBank::readHeader(Variant const& json, int& versionToApply)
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
    if (applicationDescriptor == nullptr
        || !applicationName.stringValue().equals(applicationDescriptor->getInternalName()))
        return Result(false, "Application name doesn't match.", 0);

    versionToApply = 0;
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
        for (int i = 0; i < members.size(); ++i)
            metadata.put(members.getNameAt(i), members.getVariantAt(i));
    }
    return Result(true, "OK", 0);
}

Result ProgramBank::fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler)
{
    Keys const& keys = Keys::get();
    int versionToApply = 0;
    Result const header = readHeader(json, versionToApply);
    if (header.failed())
        return header;
    NamedVariantSet const& object = json.objectValue();
    Variant const& nameValue = object.get(keys.name);

    Variant const& programsValue = object.get(keys.programs);
    if (!programsValue.isNull() && !programsValue.isArray())
        return Result(false, "Error parsing programs array.", 0);

    // Every program becomes a full copy of the prototype: a bank file may not ask for an
    // unbounded number of them.
    if (programsValue.isArray() && programsValue.arrayValue().size() > maxPrograms)
        return Result(false, "Too many programs in bank.", 0);

    name = nameValue.stringValue();
    version = versionToApply;
    outlines.reset();
    programs.clear();

    if (programsValue.isNull() || programsValue.arrayValue().size() == 0)
    {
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
        if (!element.isObject() || !element.objectValue().contains(keys.name))
            continue;
        Program* const program = new Program(prototypeProgram);
        if (program->fromJSON(element, handler, names).success)
        {
            applyBankReference(*program);
            programs.add(program);
        }
        else
        {
            delete program;
        }
    }

    Variant const& defaultValue = object.get(keys.defaultProgram);
    defaultProgramIndex = limitIndex(defaultValue.isInteger() ? defaultValue.intValue() : 0, programs.size());
    return Result(true, "OK", 0);
}

Result ProgramBank::fromJSONText(std::shared_ptr<std::string const> text,
                                 ProgramBackwardCompatibilityHandler const* handler)
{
    if (text == nullptr)
        text = std::make_shared<std::string const>();
    char const* const base = text->data();
    // The parser ends its input at the first NUL byte: so does the outline.
    std::size_t size = text->size();
    if (auto const* const nul = static_cast<char const*>(std::memchr(base, 0, size)))
        size = static_cast<std::size_t>(nul - base);

    // Read whole exactly as a bank file's text is read: decoded as text from outside (which
    // keeps canonical UTF-8 as it is and re-encodes anything else), then parsed.
    auto const readWhole = [&]() {
        Variant document(Variant::Type::Object);
        Result const parsed = JSONParser::parse(String(base), document);
        if (!parsed.success)
            return parsed;
        return fromJSON(document, handler);
    };

    // The outline works on the bytes themselves: only text that decoding leaves as it is.
    if (Encoding<UTF8>::lengthIfCanonical(base) != static_cast<long long>(size))
        return readWhole();
    OutlineReader reader(base, size);
    if (!reader.read())
        return readWhole();

    // The root without its programs goes through the parser and the header checks, so that a
    // bank is refused, or takes its fields, exactly as when it is read whole.
    std::string headerText("{");
    for (auto const& member : reader.members)
    {
        if (headerText.size() > 1)
            headerText += ',';
        headerText += '"';
        headerText.append(base + member.name.begin, member.name.end - member.name.begin);
        headerText += "\":";
        headerText.append(base + member.value.begin, member.value.end - member.value.begin);
    }
    headerText += '}';
    Variant header;
    if (!JSONParser::parse(headerText.data(), headerText.size(), header).success)
        return readWhole();
    int versionToApply = 0;
    Result const checked = readHeader(header, versionToApply);
    if (checked.failed())
        return checked;
    if (reader.elements.size() > static_cast<std::size_t>(maxPrograms))
        return Result(false, "Too many programs in bank.", 0);

    // Each element's outline: the members read now go through the parser on their own (with an
    // empty parameter list), into a program without parameters that carries the prototype's
    // flags. Elements the whole reading skips are skipped here too.
    Keys const& keys = Keys::get();
    std::vector<Program*> outlined;
    std::vector<Span> spans;
    auto const discard = [&outlined] {
        for (Program* program : outlined)
            delete program;
    };
    outlined.reserve(reader.elements.size());
    spans.reserve(reader.elements.size());
    for (auto const& element : reader.elements)
    {
        if (!element.isObject || !element.name.present())
            continue;
        if (element.metadata.present())
        {
            char const first = base[element.metadata.begin];
            bool const isNull = element.metadata.end - element.metadata.begin == 4
                                && std::memcmp(base + element.metadata.begin, "null", 4) == 0;
            if (first != '{' && !isNull)
            {
                discard();
                return readWhole();
            }
        }
        if (!element.parameters.present() || base[element.parameters.begin] != '[')
            continue; // "Parameters array not valid.": the whole reading skips it as well
        std::string outlineText("{");
        appendMember(outlineText, base, "Name", element.name);
        appendMember(outlineText, base, "Model", element.model);
        appendMember(outlineText, base, "Author", element.author);
        appendMember(outlineText, base, "Attributes", element.attributes);
        outlineText += ",\"Parameters\":[]}";
        Variant json;
        if (!JSONParser::parse(outlineText.data(), outlineText.size(), json).success)
        {
            discard();
            return readWhole();
        }
        if (!json.objectValue().get(keys.name).isString())
            continue; // "Program Name not valid."
        auto* const program =
            new Program(prototypeProgram.getName(), 0, prototypeProgram.getModel(), prototypeProgram.getAuthor());
        program->setReadOnly(prototypeProgram.isReadOnly());
        program->setCopyable(prototypeProgram.isCopyable());
        program->setTemporary(prototypeProgram.isTemporary());
        (void)program->fromJSON(json, nullptr);
        outlined.push_back(program);
        spans.push_back(element.whole);
    }

    NamedVariantSet const& object = header.objectValue();
    name = object.get(keys.name).stringValue();
    version = versionToApply;
    outlines.reset();
    programs.clear();
    if (!outlined.empty())
    {
        outlines = std::make_unique<Outlines>();
        programs.ensureCapacity(static_cast<int>(outlined.size()));
        for (std::size_t i = 0; i < outlined.size(); ++i)
        {
            Program* const program = outlined[i];
            program->outlined.store(true, std::memory_order_release);
            applyBankReference(*program);
            programs.add(program);
            Outlines::Entry& entry = outlines->entries[program];
            entry.text = text;
            entry.element = spans[i];
            entry.handler = handler;
        }
        outlines->unread.store(static_cast<int>(outlined.size()), std::memory_order_release);
    }
    Variant const& defaultValue = object.get(keys.defaultProgram);
    defaultProgramIndex = limitIndex(defaultValue.isInteger() ? defaultValue.intValue() : 0, programs.size());
    return Result(true, "OK", 0);
}

} // namespace Tavrel
