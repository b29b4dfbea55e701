#pragma once

#include "tavrel_components/parameters/ParametricComponent.h"
#include "tavrel_core/runtime/Result.h"

namespace Tavrel
{

class Program;
class ProgramBank;

/** Brings programs and banks written by older versions up to the application's current format
    version. The base rewrites no program; an application derives from it to do so. */
class ProgramBackwardCompatibilityHandler
{
public:
    explicit ProgramBackwardCompatibilityHandler(int currentVersion) : version(currentVersion) {}
    virtual ~ProgramBackwardCompatibilityHandler() = default;

    int getVersion() const noexcept { return version; }

    /** Rewrites one program to the current format. Does nothing here: success "OK". */
    virtual Result updateProgramToLatestVersion(Program& program) const;

    /** Nothing when the bank is already at the current version. Otherwise every program is
        updated (their results are ignored) and the bank, with every program's bank reference,
        takes the current version; a read-only bank is upgraded like any other and stays
        read-only. Success "OK". */
    virtual Result updateProgramBankToLatestVersion(ProgramBank& bank) const;

    /** Called by Program::fromJSON for a parameter name the program lacks. Does nothing here. */
    virtual void onParameterMissing(Program& program, ParametricComponent::Parameter const& parameter) const;

    /** Called by Program::fromJSON for a metadata key the program lacks. Does nothing here. */
    virtual void onMetadataMissing(Program& program, ParametricComponent::Metadata const& metadata) const;

protected:
    /** The format version current for the running application. */
    int version;
};

/** The handler used until an application registers its own: the base behaviour. */
class DummyProgramBackwardCompatibilityHandler : public ProgramBackwardCompatibilityHandler
{
public:
    explicit DummyProgramBackwardCompatibilityHandler(int currentVersion = 0)
        : ProgramBackwardCompatibilityHandler(currentVersion)
    {}
};

} // namespace Tavrel
