#pragma once

#include "tavrel_components/programs/ProgramBackwardCompatibilityHandler.h"

/** Brings programs and banks written by another version of the plug-in to the current format
    version (the plug-in's integer version, 1000 for "1.0.0").

    A program from another version keeps every value; its current values become its defaults
    (read-only factory presets included) and its bank reference takes the current version under
    its own bank name. A bank from another version upgrades each of its programs that way (they
    keep naming their own banks) and takes the current version; read-only flags survive. Neither
    upgrade fails. Holds nothing that changes: one instance serves every thread, but one program
    or bank must not be upgraded from two threads at once. */
class SarvikBackwardCompatibilityHandler : public Tavrel::ProgramBackwardCompatibilityHandler
{
public:
    /** The application passes its properties' version (1000). */
    explicit SarvikBackwardCompatibilityHandler(int currentVersion = 1000);
    ~SarvikBackwardCompatibilityHandler() override = default;

    Tavrel::Result updateProgramToLatestVersion(Tavrel::Program& program) const override;
    Tavrel::Result updateProgramBankToLatestVersion(Tavrel::ProgramBank& bank) const override;
};
