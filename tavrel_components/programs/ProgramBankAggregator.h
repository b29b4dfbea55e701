#pragma once

#include "tavrel_components/programs/JSONConvertible.h"
#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/containers/Set.h"

namespace Tavrel
{

class ApplicationDescriptor;

/** All program banks of an application, with a default (current) bank. Bank names are unique
    without regard to case.

    The JSON form: { "Program Banks" : [ bank, ... ], "Default Program Bank" : int }.

    Index-based access is unchecked. No lock: the owner serialises access. */
class ProgramBankAggregator : public JSON::Convertible
{
public:
    /** No banks; no default bank (-1). */
    explicit ProgramBankAggregator(ApplicationDescriptor const* descriptor);
    ~ProgramBankAggregator() override;

    int size() const noexcept { return banks.size(); }
    ProgramBank& getProgramBank(int index) noexcept { return banks[index]; }
    ProgramBank const& getProgramBank(int index) const noexcept { return banks[index]; }
    ProgramBank& operator[](int index) noexcept { return banks[index]; }
    ProgramBank const& operator[](int index) const noexcept { return banks[index]; }
    ApplicationDescriptor const* getApplicationDescriptor() const noexcept { return applicationDescriptor; }

    int getDefaultProgramBankIndex() const noexcept { return defaultProgramBankIndex; }
    void setDefaultProgramBankIndex(int index) noexcept { defaultProgramBankIndex = index; }
    /** The bank at the default index, which must be valid. */
    ProgramBank& getDefaultProgramBank() noexcept { return banks[defaultProgramBankIndex]; }
    ProgramBank const& getDefaultProgramBank() const noexcept { return banks[defaultProgramBankIndex]; }

    /** Without regard to case; -1 (false) for a null name or no match. */
    int getProgramBankIndex(String const& bankName) const;
    bool containsProgramBank(String const& bankName) const { return getProgramBankIndex(bankName) >= 0; }

    /** Whether the program is the default program of the default bank. */
    bool isDefaultProgram(int bankIndex, int programIndex) const;

    /** A bank of the same name is assigned from `bank` in place; otherwise a copy is appended.
        It becomes the default with `makeDefault`, and an appended one also when there was no
        default bank. */
    void addProgramBank(ProgramBank const& bank, bool makeDefault);

    /** Destroys the bank; a default after it moves one down. Removing the default bank itself
        leaves the index as it is (callers choose a new default first). An index outside the list
        changes nothing. */
    void removeProgramBank(int index);

    /** Destroys every bank; the default index stays. */
    void removeAllProgramBanks();

    void toJSON(Variant& out) const override;

    /** "JSON root is not an Object." or "Program Banks not found." (nothing changed); otherwise
        every bank is replaced by the banks read (each into a fresh bank of this application,
        without upgrade handler; unreadable ones and later banks with a name already read are
        dropped), and the default index is the stored "Default Program Bank" limited to the banks
        read (0 when not an integer, -1 without banks). */
    Result fromJSON(Variant const& json) override;

private:
    Set<ProgramBank> banks;
    int defaultProgramBankIndex = -1;
    ApplicationDescriptor const* applicationDescriptor;
};

} // namespace Tavrel
