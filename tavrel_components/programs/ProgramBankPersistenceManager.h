#pragma once

#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Result.h"

namespace Tavrel
{

class Program;
class ProgramBank;
class ProgramBackwardCompatibilityHandler;

/** Storage of program banks: how a bank reaches a file and comes back. */
class ProgramBankPersistenceManager
{
public:
    virtual ~ProgramBankPersistenceManager() = default;

    /** Brings a stored file up to the current format before it is read. Nothing to do here:
        success "OK". */
    virtual Result updateFileFormatToLatestVersion(File const& file, Program const& prototype,
                                                   ProgramBackwardCompatibilityHandler const* handler) const
    {
        return Result(true, "OK", 0);
    }

    /** Fills `bank` from the file. */
    virtual Result loadFromFile(File const& file, ProgramBank& bank,
                                ProgramBackwardCompatibilityHandler const* handler) const = 0;

    /** Fills `bank` from the file as loadFromFile does, where the storage can, with the programs
        left in outline until they are first asked for (see ProgramBank::fromJSONText). Here
        it is loadFromFile. */
    virtual Result loadFromFileOnDemand(File const& file, ProgramBank& bank,
                                        ProgramBackwardCompatibilityHandler const* handler) const
    {
        return loadFromFile(file, bank, handler);
    }

    /** Stores `bank` in the file. */
    virtual Result saveToFile(File const& file, ProgramBank const& bank) const = 0;
};

} // namespace Tavrel
