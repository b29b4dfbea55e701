#pragma once

#include "tavrel_components/programs/ProgramBankPersistenceManager.h"
#include "tavrel_core/files/File.h"
#include "tavrel_core/runtime/Result.h"
#include "tavrel_core/text/String.h"

namespace Tavrel
{

/** Stores a program bank as one JSON text file: the bank's JSON form written on one line, UTF-8,
    without byte-order mark, terminating zero or final line break.

    Saving never damages the existing file: the text goes to a temporary file in the same
    folder, which replaces the target only after a complete, flushed and synced write. A failure
    leaves the old file as it was.

    No shared state: any thread may use the manager, but not on the same file from two threads
    at once. */
class JSONProgramBankPersistenceManager : public ProgramBankPersistenceManager
{
public:
    /** Bank files larger than this are refused ("Bank file too large.") before they are read. */
    static constexpr long long maxBankFileBytes = 32LL * 1024 * 1024;

    JSONProgramBankPersistenceManager() = default;
    ~JSONProgramBankPersistenceManager() override = default;

    /** Reads and parses the whole file, then fills the bank with its fromJSON. A missing or empty
        file reads as no document, which the bank refuses ("JSON root is not an Object.") without
        changing. A parse failure returns the parser's message and leaves the bank as it was; a
        bank-level failure the bank's message. */
    Result loadFromFile(File const& file, ProgramBank& bank,
                        ProgramBackwardCompatibilityHandler const* handler) const override;

    /** The same outcome as loadFromFile, the file read once into memory and its programs left in
        outline: each is read from that text when first asked for. */
    Result loadFromFileOnDemand(File const& file, ProgramBank& bank,
                                ProgramBackwardCompatibilityHandler const* handler) const override;

    /** A bank holding a program whose text is damaged is not written (the program's message):
        the file keeps the preset as it is. The file is created when missing; its folder must exist. Failures: the platform's error
        text when the temporary file cannot be made (missing folder, no permission) or cannot be
        renamed over the target; "Error writing file" when the text cannot be written completely
        (full disk). Success "OK". */
    Result saveToFile(File const& file, ProgramBank const& bank) const override;

    /** The file for a bank called `bankName` directly inside `folder`, with `extension` (such as
        ".bank", may be empty) appended. Bank names come from users and from files: a name with a
        path separator, "." or "..", or a leading "~" is refused (File::null, with the reason in
        `outcome`), so a bank never lands outside its folder. */
    static File getBankFile(File const& folder, String const& bankName, String const& extension, Result& outcome);

    /** Size of the write buffer. */
    static constexpr long long writeBufferSize = 16384;
};

} // namespace Tavrel
