/*
 * Reading goes straight to the JSON base class, handler included, with no format step called
 * first; the format step itself reports success for whatever it is given.
 */
#include "Source/SarvikPresetPersistanceManager.h"

Tavrel::Result SarvikPresetPersistanceManager::updateFileFormatToLatestVersion(
    Tavrel::File const&, Tavrel::Program const&, Tavrel::ProgramBackwardCompatibilityHandler const*) const
{
    return Tavrel::Result(true, "OK", 0);
}

Tavrel::Result
SarvikPresetPersistanceManager::loadFromFile(Tavrel::File const& file, Tavrel::ProgramBank& bank,
                                             Tavrel::ProgramBackwardCompatibilityHandler const* handler) const
{
    return Tavrel::JSONProgramBankPersistenceManager::loadFromFile(file, bank, handler);
}
