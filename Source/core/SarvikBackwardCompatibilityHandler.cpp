/*
 * Raises programs and banks to the format number held in `version`. The bank upgrade runs the
 * program upgrade on each of its programs before stamping itself, so the program method is both an
 * entry point and a step of the other. Both lift the read-only flag for their writes and then put
 * back the value they found.
 */
#include "Source/core/SarvikBackwardCompatibilityHandler.h"

#include "tavrel_components/programs/Program.h"
#include "tavrel_components/programs/ProgramBank.h"

#include <vector>

SarvikBackwardCompatibilityHandler::SarvikBackwardCompatibilityHandler(int currentVersion)
    : Tavrel::ProgramBackwardCompatibilityHandler(currentVersion)
{}

Tavrel::Result SarvikBackwardCompatibilityHandler::updateProgramToLatestVersion(Tavrel::Program& program) const
{
    // Any difference counts, a higher number as well as a lower one. A program already at the
    // version keeps its defaults, so a second call changes nothing.
    if (program.getBankVersion() == version)
        return Tavrel::Result(true, "OK", 0);
    bool const readOnly = program.isReadOnly();
    program.setReadOnly(false);
    program.setCurrentParametersAsDefaultValue();
    program.setBankReference(program.getBankName(), version);
    program.setReadOnly(readOnly);
    return Tavrel::Result(true, "OK", 0);
}

Tavrel::Result SarvikBackwardCompatibilityHandler::updateProgramBankToLatestVersion(Tavrel::ProgramBank& bank) const
{
    if (bank.getVersion() == version)
        return Tavrel::Result(true, "OK", 0);
    bool const readOnly = bank.isReadOnly();
    bank.setReadOnly(false);
    // Must come before setVersion(), which rewrites the programs' bank references: a program that
    // already shows the current version returns early and would keep its old defaults.
    for (int i = 0; i < bank.size(); ++i)
        updateProgramToLatestVersion(bank.getProgram(i));
    // The bank's version setter also points every program at the bank's own name; each program
    // keeps the bank it names.
    std::vector<Tavrel::String> names;
    names.reserve(static_cast<std::size_t>(bank.size()));
    for (int i = 0; i < bank.size(); ++i)
        names.push_back(bank.getProgram(i).getBankName());
    bank.setVersion(version);
    for (int i = 0; i < bank.size(); ++i)
        bank.getProgram(i).setBankReference(names[static_cast<std::size_t>(i)], version);
    bank.setReadOnly(readOnly);
    return Tavrel::Result(true, "OK", 0);
}
