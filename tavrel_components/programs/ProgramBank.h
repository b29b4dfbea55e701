#pragma once

#include "tavrel_components/programs/Program.h"
#include "tavrel_core/containers/Allocators.h"
#include "tavrel_core/containers/Comparator.h"
#include "tavrel_core/containers/HashMap.h"
#include "tavrel_core/containers/Set.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

namespace Tavrel
{

class ApplicationDescriptor;
class ProgramBackwardCompatibilityHandler;

/** A named, versioned list of presets with a default (current) program, the prototype from
    which new programs are made and programs are read, free bank metadata and the application
    the bank belongs to. Each bank is one file.

    Every program held carries the bank's name and version as its bank reference; inserting a
    program or renaming or re-versioning the bank sets it again. Program names, and bank names,
    compare without regard to case; a bank never gains two programs of the same name through
    addProgram (reading a file keeps same-named programs as they are stored).

    The JSON form:

        { "Name" : ...,
          "Application" : { "Name" : internal name, "Vendor" : ..., "Version" : "A.B.C" },
          "Attributes" : { "Read Only" : bool, "Version" : int },
          "Metadata" : { ... },                 only when the bank has metadata
          "Programs" : [ program, ... ],
          "Default Program" : int }

    A bank read with fromJSONText holds its programs in outline at first: each keeps its name,
    model, author and attributes, and its element of the file's text; the parameters and the
    metadata are read from that text the first time the program is asked for (getProgram,
    operator[], the default program, copies of the program, toJSON). peekProgram and
    getProgramName give the outline without reading. Copies of the bank share the text and
    keep the outlines. A program whose text turns out damaged when it is read stays a copy of
    the prototype under its name; loadProgram reports it, and toJSONChecked refuses to write a
    bank that holds one, so its file is never replaced by a bank that has lost a preset.

    Index-based access is unchecked. No lock: the owner serialises access (the first reading of
    an outlined program is serialised by the bank itself, so two readers may ask at once). */
class ProgramBank
{
public:
    using TavrelRelocatable = std::true_type;
    using MetadataMap = HashMap<String, Variant, DefaultHashGenerator>;

    /** The most programs a bank read from JSON may hold; more is refused ("Too many programs in bank."). */
    static constexpr int maxPrograms = 1024;

    /** Orders programs by name without regard to case. */
    class ProgramComparator : public AbstractComparator<Program*>
    {
    public:
        int compare(Program* const& a, Program* const& b) const override;
        bool equals(Program* const& a, Program* const& b) const override;
    };

    /** Version = the descriptor's version; the prototype is Program("Default", the descriptor's
        parameter count, its internal name, no author); one copy of it is the default program. */
    ProgramBank(String const& bankName, ApplicationDescriptor const* descriptor);

    /** The same with a copy of the given prototype. */
    ProgramBank(String const& bankName, Program const& prototype, ApplicationDescriptor const* descriptor);

    ProgramBank(ProgramBank const& other);

    /** A copy of `other` in which the program at `index` is a copy of `replacement` instead; the
        program of `other` at that index is never read (another thread may be writing it). */
    ProgramBank(ProgramBank const& other, int index, Program const& replacement);
    ProgramBank& operator=(ProgramBank const& other);

    /** Exchanges everything with `other`: the programs change hands without being copied (each
        keeps the bank reference of the bank it came from, which goes with it). */
    void swapContents(ProgramBank& other);
    virtual ~ProgramBank();

    /** Names equal without regard to case. */
    bool operator==(ProgramBank const& other) const;
    bool operator!=(ProgramBank const& other) const { return !(*this == other); }

    String const& getName() const noexcept { return name; }
    int getVersion() const noexcept { return version; }
    bool isReadOnly() const noexcept { return readOnly; }
    void setReadOnly(bool shouldBeReadOnly) noexcept { readOnly = shouldBeReadOnly; }
    int size() const noexcept { return programs.size(); }
    ApplicationDescriptor const* getApplicationDescriptor() const noexcept { return applicationDescriptor; }
    Program& getPrototypeProgram() noexcept { return prototypeProgram; }
    Program const& getPrototypeProgram() const noexcept { return prototypeProgram; }
    MetadataMap& getMetadata() noexcept { return metadata; }
    MetadataMap const& getMetadata() const noexcept { return metadata; }

    /** Ignored when read-only; otherwise also every program's bank reference. */
    void setName(String const& newName);
    void setVersion(int newVersion);

    /** The program, read from its text first when it is still in outline. */
    Program& getProgram(int index) noexcept { return *readIfOutlined(programs[index]); }
    Program const& getProgram(int index) const noexcept { return *readIfOutlined(programs[index]); }
    Program& operator[](int index) noexcept { return getProgram(index); }
    Program const& operator[](int index) const noexcept { return getProgram(index); }

    /** The program as it is now, never read from its text: its name, model, author, flags and
        bank reference are right; parameters and metadata only once it has been read. */
    Program const& peekProgram(int index) const noexcept { return *programs[index]; }
    String const& getProgramName(int index) const noexcept { return programs[index]->getName(); }

    /** False while the program is in outline (its text not yet read). */
    bool isProgramRead(int index) const;

    /** Reads the program when it is in outline. Fails, naming the program and the reason, when
        its text is damaged (then and on every later call): the program is a copy of the
        prototype under its name. */
    Result loadProgram(int index) const;

    /** How many programs are still in outline. */
    int getNumOutlinedPrograms() const;

    /** The first program whose name matches without regard to case; -1 for none or a null name. */
    int getProgramIndex(String const& programName) const;
    bool containsProgram(String const& programName) const { return getProgramIndex(programName) >= 0; }

    /** A copy carrying the bank reference replaces the program of the same name (without
        regard to case) or is appended; with `makeDefault` it becomes the default program. */
    void addProgram(Program const& program, bool makeDefault);

    /** Deletes the program; a default at or after it moves one down (never below 0). An index
        outside the bank changes nothing. */
    void removeProgram(int index);

    /** Deletes the default program; the default moves one down unless it is 0. */
    void removeDefaultProgram();

    void setDefaultProgramIndex(int index) noexcept { defaultProgramIndex = index; }
    int getDefaultProgramIndex() const noexcept { return defaultProgramIndex; }
    /** The program at the default index, which must be valid. */
    Program& getDefaultProgram() noexcept { return getProgram(defaultProgramIndex); }
    Program const& getDefaultProgram() const noexcept { return getProgram(defaultProgramIndex); }

    /** Sorts by name, ascending, without regard to case (not stable); the default index follows
        the default program (-1 for an empty bank or when there was no valid default). */
    void sortProgramsByName();

    /** Sets the bank's members into `out`, which becomes an object when it is not one. Every
        program in outline is read first; a damaged one is written as the prototype copy it has
        become (toJSONChecked refuses instead). */
    void toJSON(Variant& out) const;

    /** toJSON, failing with loadProgram's message when a program's text is damaged (`out` is
        then not to be used). */
    Result toJSONChecked(Variant& out) const;

    /** Reads a bank of this bank's application; `handler` (may be null) is passed to every
        program read. Failures, in the order checked, with what has changed by then:

        not an object                      "JSON root is not an Object."
        "Name" not a string                "Program Bank Name not valid."
        "Application" not an object        "Application object not present."
        its "Name" not a string            "Application name not valid."
        another application's name         "Application name doesn't match."
        "Metadata" not null or an object   "Metadata object not valid."          read-only flag
        "Programs" not null or an array    "Error parsing programs array."       read-only flag, metadata

        On success the bank takes the read name and version and holds exactly the programs read
        (each a copy of the prototype filled from its element; elements that are not objects
        with a "Name", or fail to read, are skipped). The default index is the stored "Default
        Program" limited to the programs read, 0 when not an integer, -1 without programs. */
    Result fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler);

    /** The same result as parsing `text` (a bank file's bytes) and calling fromJSON, with the
        programs left in outline: only each program's name, model, author and attributes are
        read now, the rest when the program is first asked for (with `handler`, which must live
        as long as the bank and its copies). Text whose layout the outline reader does not
        follow is parsed whole and read as fromJSON does. A parse failure returns the parser's
        message and leaves the bank as it was. */
    Result fromJSONText(std::shared_ptr<std::string const> text, ProgramBackwardCompatibilityHandler const* handler);

private:
    struct Outlines;

    void applyBankReference(Program& program) const;
    void applyBankReferenceToAll();
    /** The bank's fields from the JSON form up to the programs; "OK" when they are valid. */
    Result readHeader(Variant const& json, int& versionToApply);
    Program* readIfOutlined(Program* program) const noexcept;
    /** Gives the copy `to` the outline of `from` when `from` is in outline (`other`'s). */
    void copyOutline(ProgramBank const& other, Program const* from, Program const* to);
    void forgetOutline(Program const* program);

    String name;
    int version = 0;
    OwnedPointersSet<Program, ObjectAllocator> programs;
    Program prototypeProgram;
    int defaultProgramIndex = 0;
    MetadataMap metadata;
    ApplicationDescriptor const* applicationDescriptor = nullptr;
    bool readOnly = false;
    /** The programs in outline and their texts; null when there are none. */
    std::unique_ptr<Outlines> outlines;
};

} // namespace Tavrel
