#pragma once

#include "tavrel_components/parameters/ParametricComponent.h"
#include "tavrel_core/json/Variant.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

#include <atomic>

namespace Tavrel
{

class ParameterNameIndex;
class ProgramBackwardCompatibilityHandler;

/** A preset: a named set of parameter and metadata values for one model (or the whole
    application), with an author, a few attributes and a reference to its bank.

    Programs are saved and loaded everywhere through their JSON form:

        { "Model" : ..., "Name" : ..., "Author" : ... (null when none),
          "Attributes" : { "Read Only" : bool, "Copyable" : bool, "Bank" : string or null, "Version" : int },
          "Parameters" : [ { "<name>" : <normalised value> }, ... ],     in index order
          "Metadata" : { "<key>" : <any value>, ... } }                  only when there is metadata

    Parameters and entries flagged NotSaved are left out. Only values are stored: defaults,
    ranges, flags and everything else come from the program the JSON is read into, which is why
    readers fill a copy of the right prototype.

    `modified` turns true when a value setter actually changes a value; copies, successful
    reads, resets and the builders clear it. While `readOnly` is set, the name and the defaults
    are protected; values still change. */
class Program : public ParametricComponent
{
public:
    /** `parameterCount` placeholders "Parameter 0" onwards, default 0.5, range 0..1. */
    Program(String const& name, int parameterCount, String const& model, String const& author);

    /** Everything but `modified`, which is false in the copy. */
    Program(Program const& other);
    Program& operator=(Program const& other);
    ~Program() override;

    String const& getName() const noexcept { return name; }
    String const& getModel() const noexcept { return model; }
    String const& getAuthor() const noexcept { return author; }
    String const& getBankName() const noexcept { return bankName; }
    int getBankVersion() const noexcept { return bankVersion; }
    bool isModified() const noexcept { return modified; }
    bool isReadOnly() const noexcept { return readOnly; }
    bool isTemporary() const noexcept { return temporary; }
    bool isCopyable() const noexcept { return copyable; }

    /** Ignored when read-only. */
    void setName(String const& newName);
    void setReadOnly(bool shouldBeReadOnly) noexcept { readOnly = shouldBeReadOnly; }
    void setTemporary(bool shouldBeTemporary) noexcept { temporary = shouldBeTemporary; }
    void setCopyable(bool shouldBeCopyable) noexcept { copyable = shouldBeCopyable; }
    void markAsModified() noexcept { modified = true; }
    void clearModified() noexcept { modified = false; }
    /** Also when read-only. */
    void setBankReference(String const& newBankName, int newBankVersion);

    /** For every parameter of `other` (in index order) that this program has by name, the
        virtual setParameterValue(name, value); then for every metadata entry of `other` (map
        order) whose key this program has, the virtual setMetadataValue. Everything else keeps
        its value. */
    void copySettingsFrom(Program const& other);

    //==================================================================================================
    using ParametricComponent::setParameterValue;

    /** Stores the value and marks the program modified only when it differs (a NaN always
        differs). */
    void setParameterValue(int index, float value) override;
    /** The same for the first parameter of that name; nothing when there is none. */
    void setParameterValue(String const& name, float value) override;
    /** Ignored when read-only. */
    void setParameterDefaultValue(int index, float value) override;
    void setParameterDefaultValue(String const& name, float value) override;
    /** Stores and marks modified only when the value differs (Variant comparison, under which a
        null value differs from everything). */
    void setMetadataValue(String const& key, Variant const& value) override;
    /** Ignored when read-only. */
    void setMetadataDefaultValue(String const& key, Variant const& value) override;
    /** The store's reset, then not modified. */
    void resetParametersToDefaultValue(bool reapply) override;
    /** Ignored when read-only; otherwise defaults become values and the program is not
        modified. */
    void setCurrentParametersAsDefaultValue() override;

    //==================================================================================================
    /** A copy of the prototype under a new name, writable, not temporary, copyable, remembering
        its current values as defaults, not modified. */
    static Program buildFromPrototype(String const& name, Program const& prototype);

    /** The same, carrying the given bank reference. */
    static Program buildFromPrototypeForBank(String const& name, Program const& prototype, String const& bankName,
                                             int bankVersion);

    /** A program whose parameters and metadata keys are those of the JSON: element j of
        "Parameters" becomes parameter j (a malformed element leaves placeholder "Parameter j"),
        range 0..1; every "Metadata" member becomes a key. Input that is not a program object
        gives a program named "Error" with no parameters. Never fails. */
    static Program buildFromJSON(Variant const& json);

    //==================================================================================================
    /** Sets the program's members into `out`, which becomes an object when it is not one;
        members already present are replaced in place. */
    void toJSON(Variant& out) const;

    /** Fills this program from its JSON form; `handler` may be null. A failure leaves the
        fields changed by the steps before it (no rollback):

        not an object                     "JSON root is not an Object."         nothing changed
        "Name" not a string               "Program Name not valid."             nothing changed
        "Parameters" not an array         "Parameters array not valid."         model, author, attributes changed
        "Metadata" neither null nor
        an object                         "Metadata object not valid."          also name and parameters changed

        A parameter named in the JSON takes the number as value and default; names that the
        program lacks go to the handler's onParameterMissing, keys to onMetadataMissing. */
    Result fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler);

    /** fromJSON with a name index that answers for this program's names (built from this
        program or from the prototype it was copied from). */
    Result fromJSON(Variant const& json, ProgramBackwardCompatibilityHandler const* handler,
                    ParameterNameIndex const& names);

private:
    String model;
    String name;
    String author;
    /** Atomic: a processor's own block may change a value of its program (a crossfade taking
        over) while a setter thread changes another value of the same program. */
    std::atomic<bool> modified{false};
    bool readOnly = false;
    bool temporary = false;
    bool copyable = true;
    String bankName;
    int bankVersion = 0;
    /** Set while the program is a bank's outline of a preset not yet read (ProgramBank): asked
        without a lock, so that a program that was read, the current one among them, is handed
        out without taking the bank's lock. Copies take it over. */
    std::atomic<bool> outlined{false};

    friend class ProgramBank;
};

} // namespace Tavrel
