/*
 * Upgrades a bank by passing each program to the virtual per-program update and then stamping the
 * bank with the handler's version; the per-program functions here change nothing.
 */
#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"

#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBank.h"

namespace Tavrel
{

Result ProgramBackwardCompatibilityHandler::updateProgramToLatestVersion(Program&) const
{
    return Result(true, "OK", 0);
}

Result ProgramBackwardCompatibilityHandler::updateProgramBankToLatestVersion(ProgramBank& bank) const
{
    if (bank.getVersion() == version)
        return Result(true, "OK", 0);

    // setVersion is ignored on a read-only bank, so the flag is lifted for the upgrade and put
    // back afterwards.
    bool const wasReadOnly = bank.isReadOnly();
    bank.setReadOnly(false);
    if (bank.size() == 0)
    {
        bank.setVersion(version);
    }
    else
    {
        // The version is stamped only after this loop, so an override can still ask the bank for
        // its old one.
        for (int i = 0; i < bank.size(); ++i)
            updateProgramToLatestVersion(bank.getProgram(i));
        // setVersion also gives every program the bank's name and the new version.
        bank.setVersion(version);
    }
    bank.setReadOnly(wasReadOnly);
    return Result(true, "OK", 0);
}

void ProgramBackwardCompatibilityHandler::onParameterMissing(Program&, ParametricComponent::Parameter const&) const {}

void ProgramBackwardCompatibilityHandler::onMetadataMissing(Program&, ParametricComponent::Metadata const&) const {}

} // namespace Tavrel
