#include "tavrel_components/programs/JSONProgramBankPersistenceManager.h"

#include "tavrel_components/programs/ProgramBank.h"
#include "tavrel_core/files/FileNames.h"
#include "tavrel_core/files/ReplacingFileOutputStream.h"
#include "tavrel_core/files/Streams.h"
#include "tavrel_core/json/JSONParser.h"
#include "tavrel_core/json/JSONSerializer.h"
#include "tavrel_core/json/Variant.h"

namespace Tavrel
{

Result JSONProgramBankPersistenceManager::loadFromFile(File const& file, ProgramBank& bank,
                                                       ProgramBackwardCompatibilityHandler const* handler) const
{
    // A file that cannot be opened reads as the empty text, which the bank then refuses.
    String text;
    {
        FileInputStream input(file);
        // A real bank is a few megabytes; a file far beyond that is refused before it is read.
        if (input.getTotalLength() > maxBankFileBytes)
            return Result(false, "Bank file too large.", 0);
        text = input.readEntireStreamAsString();
    }

    Variant document(Variant::Type::Object);
    Result const parsed = JSONParser::parse(text, document);
    if (!parsed.success)
        return parsed;
    return bank.fromJSON(document, handler);
}

Result JSONProgramBankPersistenceManager::saveToFile(File const& file, ProgramBank const& bank) const
{
    Variant document(Variant::Type::Object);
    bank.toJSON(document);
    String const text = JSONSerializer::serialize(document);

    ReplacingFileOutputStream output(file, writeBufferSize);
    if (!output.getResult().success)
        return output.getResult(); // the temporary file could not be made: the platform's text

    bool written = output.write(text);
    if (written)
    {
        output.flush();
        written = output.getResult().success;
    }
    if (!written)
        return Result(false, "Error writing file", 0); // the stream removes the temporary file

    return output.commit();
}

File JSONProgramBankPersistenceManager::getBankFile(File const& folder, String const& bankName, String const& extension,
                                                    Result& outcome)
{
    return FileNames::getConfinedChild(folder, bankName, extension, outcome);
}

} // namespace Tavrel
